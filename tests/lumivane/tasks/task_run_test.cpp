#include "tasks_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/script/script_value.h"
#include "lumivane/views/view_state.h"
#include "platform/classes/persistent.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QElapsedTimer>

namespace {

// The task events of the bus, of a node and of a field extension run their scripts; the
// scripts see the fields of the current record and the names of the bus.
TEST_F(TaskTest, EventTasksOfBusNodeAndFieldRunTheirScripts)
{
    TDataNode *parts = Parts();
    TTask *opened =
        AddTask(QStringLiteral("Opened"), QStringLiteral("name.asstring + ':' + Databus.Name"));
    parts->SetTaskEvent(nteAfterOpen, opened);
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    EXPECT_EQ(VarToStr(opened->ResultValue()), QStringLiteral("bolt:MainDataBus"));
    EXPECT_EQ(Started, QStringList({"Opened"}));

    TTask *closing = AddTask(QStringLiteral("Closing"), QStringLiteral("Self.Name + '!'"));
    Bus()->SetTaskEvent(bteBeforeClose, closing);
    EXPECT_TRUE(Bus()->RunEventTask(closing));
    EXPECT_EQ(VarToStr(closing->ResultValue()), QStringLiteral("Closing!"));

    parts->CreateMissingFieldExts();
    TFieldExt *qty = parts->FindFieldExtByName(QStringLiteral("qty"));
    ASSERT_NE(qty, nullptr);
    TTask *click = AddTask(QStringLiteral("Click"), QStringLiteral("qty.asinteger * 3"));
    qty->SetTask(fteOnClick, click);
    parts->DataSet()->Next();
    EXPECT_TRUE(qty->Click());
    EXPECT_EQ(click->ResultValue().AsInteger(), 60);
    // The run is over: the task left the bus's task stack and forgot its sender.
    EXPECT_FALSE(click->IsRunning());
    EXPECT_EQ(click->Sender(), nullptr);
}

// The chained tasks run in their order around the task's own action; OnTrue or OnFalse is
// chosen by the outcome.
TEST_F(TaskTest, ChainedTasksRunInOrder)
{
    struct Case {
        const char *script;
        QStringList started;
    };
    const Case cases[] = {
        {"1 = 1", {"Main", "Before", "Yes", "After", "Last"}},
        {"1 = 2", {"Main", "Before", "No", "After", "Last"}},
        {"'not a truth value'", {"Main", "Before", "No", "After", "Last"}},
    };
    TTask *before = AddTask(QStringLiteral("Before"), QStringLiteral("1"));
    TTask *yes = AddTask(QStringLiteral("Yes"), QStringLiteral("1"));
    TTask *no = AddTask(QStringLiteral("No"), QStringLiteral("1"));
    TTask *after = AddTask(QStringLiteral("After"), QStringLiteral("Self.Sender.Name"));
    TTask *last = AddTask(QStringLiteral("Last"), QStringLiteral("1"));
    TTask *main = AddTask(QStringLiteral("Main"));
    main->SetBeforeExecute(before);
    main->SetOnTrue(yes);
    main->SetOnFalse(no);
    main->SetAfterExecute(after);
    main->SetUltimately(last);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Started.clear();
        main->Script()->SetText(QString::fromLatin1(c.script));
        main->Execute(nullptr);
        EXPECT_EQ(Started, c.started);
    }
    // A chained task runs with the chaining task as its sender.
    EXPECT_EQ(VarToStr(after->ResultValue()), QStringLiteral("Main"));
    QList<IProTask *> all;
    main->GetTasks(all);
    EXPECT_EQ(all.size(), 6);
    // A removed task leaves every chain it was in.
    delete yes;
    EXPECT_EQ(main->OnTrue(), nullptr);
}

// A task whose action ends like a cancelled dialog: its run result is 2.
class TCancelledDialog : public TProTask {
public:
    explicit TCancelledDialog(TComponent *owner) : TProTask(owner) {}

protected:
    void Perform() override { SetRunResult(2); }
};

// BeforeExecute hands its run result on: a task kind that runs its script through the base
// action skips the script when it is not 1, a script task runs it all the same.
TEST_F(TaskTest, BeforeExecuteRunResultDecidesTheBaseAction)
{
    TTask *after = AddTask(QStringLiteral("After"), QStringLiteral("1"));
    auto *trap = AddTask<TErrorTrap>(QStringLiteral("Base"), QStringLiteral("'ran'"));
    trap->SetAfterExecute(after);
    // A trap's Perform is the base action: a cancelled BeforeExecute stops its script only.
    auto *cancelled = AddTask<TCancelledDialog>(QStringLiteral("Dialog"));
    trap->SetBeforeExecute(cancelled);
    trap->Execute(nullptr);
    EXPECT_EQ(trap->RunResult(), 2);
    EXPECT_TRUE(trap->ResultValue().IsEmpty());
    EXPECT_EQ(Started, QStringList({"Base", "Dialog", "After"}));
    auto *zero = cancelled;
    TTask *plain = AddTask(QStringLiteral("Plain"), QStringLiteral("'ran'"));
    plain->SetBeforeExecute(zero);
    plain->Execute(nullptr);
    EXPECT_EQ(VarToStr(plain->ResultValue()), QStringLiteral("ran"));
}

// An error of a script: without a trap the user sees it and the caller gets the silent
// abort; the ExceptionMsgs entry gives the text; with RaiseErrors the error itself reaches the
// caller.
TEST_F(TaskTest, AnErrorWithoutTrapIsShownAndEndsInTheSilentAbort)
{
    TTask *last = AddTask(QStringLiteral("Last"), QStringLiteral("1"));
    TTask *task = AddTask(QStringLiteral("Faulty"), QStringLiteral("x := 1 / 0"));
    task->SetUltimately(last);
    EXPECT_THROW(task->Execute(nullptr), EAbort);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({50046}));
    EXPECT_EQ(Prompts->Records[0].Arguments, QStringList({"Faulty"}));
    EXPECT_TRUE(task->HasError());
    EXPECT_EQ(Started, QStringList({"Faulty", "Last"}));
    EXPECT_FALSE(task->IsRunning());

    task->ExceptionMsgs()->Add(QStringLiteral("ZERO=Nothing to divide by"));
    Prompts->Records.clear();
    EXPECT_THROW(task->Execute(nullptr), EAbort);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgPassThrough}));
    EXPECT_EQ(Prompts->Records[0].Text, QStringLiteral("Nothing to divide by"));

    Prompts->Records.clear();
    task->SetRaiseErrors(true);
    EXPECT_THROW(task->Execute(nullptr), EScriptError);
    EXPECT_TRUE(Prompts->Records.empty());
    EXPECT_FALSE(task->RaiseErrors());
}

// Error traps: the action decides whether the error goes on; a chained task without a trap of
// its own uses the trap of the task that chained it; the silent abort runs OnAbort.
TEST_F(TaskTest, ErrorTrapsDecideWhatHappensToTheError)
{
    auto *trap = AddTask<TErrorTrap>(QStringLiteral("Trap"), QStringLiteral("Self.Sender.Name"));
    TTask *last = AddTask(QStringLiteral("Last"), QStringLiteral("1"));
    TTask *task = AddTask(QStringLiteral("Faulty"), QStringLiteral("x := 1 / 0"));
    task->SetOnError(trap);
    task->SetUltimately(last);

    trap->SetAction(eraIgnore);
    EXPECT_NO_THROW(task->Execute(nullptr));
    EXPECT_TRUE(Prompts->Records.empty());
    EXPECT_EQ(Started, QStringList({"Faulty", "Trap", "Last"}));
    EXPECT_EQ(VarToStr(trap->ResultValue()), QStringLiteral("Faulty"));

    trap->SetAction(eraRaise);
    EXPECT_THROW(task->Execute(nullptr), EScriptError);

    // The trap of the chaining task handles the error of the chained one.
    TTask *outer = AddTask(QStringLiteral("Outer"), QStringLiteral("1"));
    TTask *inner = AddTask(QStringLiteral("Inner"), QStringLiteral("x := 1 / 0"));
    outer->SetOnError(trap);
    outer->SetAfterExecute(inner);
    trap->SetAction(eraIgnore);
    Started.clear();
    EXPECT_NO_THROW(outer->Execute(nullptr));
    EXPECT_EQ(Started, QStringList({"Outer", "Inner", "Trap"}));
    EXPECT_EQ(VarToStr(trap->ResultValue()), QStringLiteral("Inner"));

    // eraAbort ends in the trap's own OnAbort; nothing reaches the caller.
    TTask *aborted = AddTask(QStringLiteral("Aborted"), QStringLiteral("1"));
    trap->SetOnAbort(aborted);
    trap->SetAction(eraAbort);
    trap->SetInteractive(false);
    Started.clear();
    EXPECT_NO_THROW(task->Execute(nullptr));
    EXPECT_EQ(Started, QStringList({"Faulty", "Trap", "Aborted", "Last"}));

    // A script that aborts silently runs OnAbort and ends quietly.
    TTask *quitter = AddTask(QStringLiteral("Quitter"), QStringLiteral("abort"));
    quitter->SetOnAbort(aborted);
    Started.clear();
    Prompts->Records.clear();
    EXPECT_NO_THROW(quitter->Execute(nullptr));
    EXPECT_EQ(Started, QStringList({"Quitter", "Aborted"}));
    EXPECT_TRUE(Prompts->Records.empty());
}

// The trap's ending actions: a restart starts the program again with its own command line, a
// reconcile offers the reserve databases (none configured: message 50081), a shutdown only
// ends; each ends this program.
TEST_F(TaskTest, ErrorTrapsEndingActionsRestartReconcileOrShutDown)
{
    QStringList started;
    int terminated = 0;
    TerminateProgramService = [&](TDatabus *) { ++terminated; };
    TBusURL::StartProcessService = [&](const QString &line) { started << line; };
    const auto reset = qScopeGuard([] {
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
        TBusURL::StartProcessService = nullptr;
    });
    auto *trap = AddTask<TErrorTrap>(QStringLiteral("Trap"), QStringLiteral("1"));
    trap->SetInteractive(false);
    TTask *task = AddTask(QStringLiteral("Faulty"), QStringLiteral("x := 1 / 0"));
    task->SetOnError(trap);
    struct Case {
        TErrorAction action;
        QStringList started;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {eraRestart, {QString()}, {}},
        {eraReconcile, {}, {50081}},
        {eraShutdown, {}, {}},
    };
    for (const Case &c : cases) {
        SetClosingFlag(false); // each case ends the program anew
        started.clear();
        terminated = 0;
        Prompts->Records.clear();
        trap->SetAction(c.action);
        EXPECT_NO_THROW(task->Execute(nullptr));
        EXPECT_EQ(started, c.started) << int(c.action);
        EXPECT_EQ(terminated, 1) << int(c.action);
        EXPECT_EQ(Prompts->Numbers(), c.messages) << int(c.action);
    }
}

// The question before a run: only with a desktop; a "no" ends the run; OnGetQuestion gives
// the text.
TEST_F(TaskTest, RunQueryAsksBeforeTheRun)
{
    TTask *task = AddTask(QStringLiteral("Ask"), QStringLiteral("'done'"));
    task->SetTitle(QStringLiteral("&3 Delete all..."));
    task->SetHint(QStringLiteral("cannot be undone"));
    task->SetRunQuery(true);
    task->Execute(nullptr);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("done"));
    EXPECT_TRUE(Prompts->Records.empty());

    IsInteractive = true;
    Started.clear();
    Prompts->Answers.push_back({kPromptNo});
    task->Execute(nullptr);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({50078}));
    EXPECT_EQ(Prompts->Records[0].Arguments, QStringList({"Delete all"}));
    EXPECT_EQ(Prompts->Records[0].Detail, QStringLiteral("cannot be undone"));
    EXPECT_TRUE(task->ResultValue().IsEmpty());
    EXPECT_TRUE(Started.isEmpty());

    TTask *question = AddTask(QStringLiteral("Question"), QStringLiteral("'Really?'"));
    task->SetOnGetQuestion(question);
    Prompts->Records.clear();
    Prompts->Answers.push_back({kPromptYes});
    task->Execute(nullptr);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgPassThrough}));
    EXPECT_EQ(Prompts->Records[0].Text, QStringLiteral("Really?"));
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("done"));
}

// OnCanExecute decides whether a task may run; when it fails it is suspended.
TEST_F(TaskTest, OnCanExecuteDecidesAndIsSuspendedWhenItFails)
{
    TTask *gate = AddTask(QStringLiteral("Gate"), QStringLiteral("params(0).asboolean"));
    TTask *task = AddTask(QStringLiteral("Guarded"), QStringLiteral("'ran'"));
    task->SetOnCanExecute(gate);
    EXPECT_TRUE(gate->HasOption(toHidden));
    EXPECT_FALSE(gate->HasOption(toShowStatus));
    gate->SetParamValue(0, Variant(false));
    task->Execute(nullptr);
    EXPECT_TRUE(task->ResultValue().IsEmpty());
    gate->SetParamValue(0, Variant(true));
    task->Execute(nullptr);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("ran"));

    gate->Script()->SetText(QStringLiteral("x := 1 / 0"));
    gate->SetRaiseErrors(true);
    EXPECT_ANY_THROW(task->CanExecute());
    EXPECT_TRUE(gate->IsSuspended());

    // A disabled task never runs; enabling it again clears the suspension.
    task->SetEnabled(false);
    EXPECT_FALSE(task->CanExecute());
    gate->SetEnabled(true);
    EXPECT_FALSE(gate->IsSuspended());
}

// A deferred run ends later: AfterExecute and Ultimately wait for the worker's report.
TEST_F(TaskTest, DeferredRunEndsWhenTheWorkerReports)
{
    TTask *after = AddTask(QStringLiteral("After"), QStringLiteral("1"));
    TTask *last = AddTask(QStringLiteral("Last"), QStringLiteral("1"));
    TTask *task = AddTask(QStringLiteral("Worker"), QStringLiteral("1"));
    task->SetAfterExecute(after);
    task->SetUltimately(last);
    task->SetDeferred(true);
    task->Execute(Bus());
    EXPECT_EQ(Started, QStringList({"Worker"}));
    EXPECT_TRUE(task->IsRunning());
    EXPECT_EQ(task->Sender(), Bus());
    task->OnAsyncDone(nullptr, true);
    EXPECT_EQ(Started, QStringList({"Worker", "After", "Last"}));
    EXPECT_FALSE(task->IsRunning());

    Started.clear();
    task->Execute(Bus());
    task->OnAsyncDone(nullptr, false);
    EXPECT_EQ(Started, QStringList({"Worker", "Last"}));
    // A chained deferred task answers true at once.
    TTask *chaining = AddTask(QStringLiteral("Chaining"));
    Variant result;
    chaining->RunChained(task, nullptr, result);
    EXPECT_TRUE(result.AsBoolean());
    task->OnAsyncDone(nullptr, true);
}

// A transient task is made for one use: the bus's stream leaves it out.
TEST_F(TaskTest, TransientTasksAreNotStoredWithTheBus)
{
    TTask *kept = AddTask(QStringLiteral("Kept"), QStringLiteral("1"));
    TTask *once = AddTask(QStringLiteral("Once"), QStringLiteral("2"));
    once->SetTransient(true);
    EXPECT_TRUE(once->HasParent());
    TMemoryStream stream;
    WriteComponentToStream(&stream, Bus());
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(new TDatabus(nullptr));
    ReadComponentFromStream(&stream, copy.get());
    EXPECT_NE(copy->FindTaskByName(QStringLiteral("Kept")), nullptr);
    EXPECT_EQ(copy->FindTaskByName(QStringLiteral("Once")), nullptr);
    TProTask *read = copy->FindTaskByName(QStringLiteral("Kept"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Script()->Text(), kept->Script()->Text());
    // The read task runs its script in the copy.
    read->Execute(nullptr);
    EXPECT_EQ(read->ResultValue().AsInteger(), 1);
}

// LazyExecute queues the run; it happens when the deferred-call queue runs, after the current
// event.
TEST_F(TaskTest, LazyExecuteRunsTheTaskLater)
{
    TTask *later = AddTask(QStringLiteral("Later"), QStringLiteral("Self.Sender.Name"));
    TTask *task = AddTask(QStringLiteral("Main"), QStringLiteral("Later.LazyExecute"));
    task->Execute(Bus());
    EXPECT_EQ(Started, QStringList({"Main"}));
    EXPECT_EQ(task->ResultValue().AsBoolean(), true);
    QElapsedTimer clock;
    clock.start();
    while (Started.size() < 2 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Started, QStringList({"Main", "Later"}));
    EXPECT_EQ(VarToStr(later->ResultValue()), QStringLiteral("MainDataBus"));
}

// With the selector on, the task runs once per marked row, in the edit state with AutoMark.
TEST_F(TaskTest, SelectorWalksTheMarkedRows)
{
    InstallTaskViewHooks();
    TDataNode *parts = Parts();
    parts->Open();
    TDataSet *set = parts->DataSet();
    TNodeViewState *state = ViewStateOf(parts);
    QList<QByteArray> marks;
    set->First();
    marks << set->GetBookmark();
    set->Next();
    set->Next();
    marks << set->GetBookmark();
    for (const QByteArray &mark : marks) {
        set->GotoBookmark(mark);
        state->Selector().ToggleCurrent();
    }
    set->First();

    TTask *task =
        AddTask(QStringLiteral("Bump"), QStringLiteral("qty.asinteger := qty.asinteger + 1"));
    task->Selector()->SetEnabled(true);
    task->Selector()->SetAutoMark(true);
    task->Selector()->SetAutoClear(true);
    task->SetCurrent(parts);
    task->Execute(nullptr);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT group_concat(qty, ',') FROM (SELECT qty FROM parts "
                                     "ORDER BY id)"))
                  .toString(),
              QStringLiteral("11,20,31,40,50"));
    EXPECT_EQ(state->Selector().Count(), 0);
    // Without marks the task runs once, on the current row.
    task->SetCurrent(parts);
    set->Last();
    set->Edit();
    task->SetRuntimeState(dcDefault);
    task->Execute(nullptr);
    set->Post();
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = 5")).toInt(), 51);
}

// The selection verbs of a script mark rows of the node; a task with the selector then walks
// them.
TEST_F(TaskTest, SelectionVerbsMarkRowsForTheSelector)
{
    InstallTaskViewHooks();
    TDataNode *parts = Parts();
    parts->Open();
    TNodeViewState *state = ViewStateOf(parts);
    TTask *mark = AddTask(QStringLiteral("Mark"));
    mark->Script()->SetText(
        QStringLiteral("DataSet.selectrow; DataSet.next; DataSet.next; DataSet.selectrow"));
    mark->SetCurrent(parts);
    mark->Execute(nullptr);
    EXPECT_EQ(state->Selector().Count(), 2);
    mark->Script()->SetText(QStringLiteral("DataSet.deselectrow"));
    mark->SetCurrent(parts);
    mark->Execute(nullptr);
    EXPECT_EQ(state->Selector().Count(), 1);

    TTask *count = AddTask(QStringLiteral("Count"), QStringLiteral("qty.asinteger := 0"));
    count->Selector()->SetEnabled(true);
    count->Selector()->SetAutoMark(true);
    count->SetCurrent(parts);
    count->Execute(nullptr);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT group_concat(qty, ',') FROM (SELECT qty FROM parts "
                                     "ORDER BY id)"))
                  .toString(),
              QStringLiteral("0,20,30,40,50"));

    mark->Script()->SetText(QStringLiteral("DataSet.selectall"));
    mark->SetCurrent(parts);
    mark->Execute(nullptr);
    EXPECT_TRUE(state->AllSelected());
    count->SetCurrent(parts);
    count->Execute(nullptr);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT SUM(qty) FROM parts")).toInt(), 0);
    mark->Script()->SetText(QStringLiteral("DataSet.deselectall"));
    mark->SetCurrent(parts);
    mark->Execute(nullptr);
    EXPECT_FALSE(state->AllSelected());
}

// A data context of edit or insert puts the node into that state for the run and posts
// afterwards; a failing run cancels it.
TEST_F(TaskTest, DataContextEditsAndPostsOrCancels)
{
    TDataNode *parts = Parts();
    parts->Open();
    TTask *task = AddTask(QStringLiteral("Rename"), QStringLiteral("name.asstring := 'pin'"));
    task->SetRuntimeState(dcEdit);
    task->SetCurrent(parts);
    task->Execute(nullptr);
    EXPECT_EQ(parts->DataSet()->State(), dsBrowse);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("pin"));

    task->Script()->SetText(QStringLiteral("name.asstring := 'lost'; x := 1 / 0"));
    task->SetRaiseErrors(true);
    task->SetCurrent(parts);
    EXPECT_THROW(task->Execute(nullptr), EScriptError);
    EXPECT_EQ(parts->DataSet()->State(), dsBrowse);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("pin"));
}

// Properties: the language "Glue" in any case reads back as "Glue" and is not stored; an alias
// is made unique among the bus's tasks.
TEST_F(TaskTest, LanguageAndAlias)
{
    TTask *a = AddTask(QStringLiteral("A"));
    TTask *b = AddTask(QStringLiteral("B"));
    TTask *c = AddTask(QStringLiteral("C"));
    a->SetLanguage(QStringLiteral("gLUE"));
    EXPECT_EQ(a->Language(), QStringLiteral("Glue"));
    EXPECT_FALSE(GetPropInfo(a, QStringLiteral("Language"))->IsStored(a));
    a->SetLanguage(QStringLiteral("JScript"));
    EXPECT_TRUE(GetPropInfo(a, QStringLiteral("Language"))->IsStored(a));

    a->SetAlias(QStringLiteral("Report"));
    b->SetAlias(QStringLiteral("REPORT"));
    c->SetAlias(QStringLiteral("report"));
    EXPECT_EQ(b->Alias(), QStringLiteral("REPORT(2)"));
    EXPECT_EQ(c->Alias(), QStringLiteral("report(3)"));

    // A language without an engine fails the run.
    a->Script()->SetText(QStringLiteral("1"));
    a->SetRaiseErrors(true);
    EXPECT_THROW(a->Execute(nullptr), Exception);
}

// The debugger key starts the debugger instead of the script, only for tasks that show their
// status and for a user who may set the task up.
TEST_F(TaskTest, DebugKeyOpensTheDebuggerInstead)
{
    IsInteractive = true;
    TaskViewHooks().DebugKeyDown = [] { return true; };
    TObject *debugged = nullptr;
    Bus()->OnNeedDebugger = [&debugged](TObject *sender) { debugged = sender; };
    TTask *task = AddTask(QStringLiteral("Debugged"), QStringLiteral("'ran'"));
    task->Execute(nullptr);
    EXPECT_EQ(debugged, task);
    EXPECT_TRUE(task->ResultValue().IsEmpty());
    task->SetOption(toShowStatus, false);
    debugged = nullptr;
    task->Execute(nullptr);
    EXPECT_EQ(debugged, nullptr);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("ran"));
    // Without the setup right the key changes nothing either.
    task->SetOption(toShowStatus, true);
    task->Permission()->Setup()->Deny();
    task->SetResultValue(Variant());
    task->Execute(nullptr);
    EXPECT_EQ(debugged, nullptr);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("ran"));
}

} // namespace
