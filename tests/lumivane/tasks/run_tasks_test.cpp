// The drag, program, task roll and task menu tasks over the parts bus: programs are small
// scripts the tests write, which record the arguments and the folder they got.
#include "lumivane/tasks/run_tasks.h"

#include "tasks_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/settings/link_collections.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "tests/platform/rtl/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

class RunTasksTest : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_savedBeep = DialogServices().Beep;
        DialogServices().Beep = [this] { ++Beeps; };
        Bus()->OnListDialog = [this](const QString &title, const TStrings &list, int &index) {
            ListTitles << title;
            QStringList items;
            for (int i = 0; i < list.Count(); ++i) items << list.Strings(i);
            Lists << items;
            PresetIndexes << index;
            index = Choice;
        };
    }
    void TearDown() override
    {
        DialogServices().Beep = m_savedBeep;
        TaskTest::TearDown();
    }

    QString Dir() const { return m_dir.path(); }
    /// A stand-in program in the test folder: it writes each argument it got, NUL-ended, to
    /// "<name>.args" and its working folder to "<name>.cwd" beside itself.
    QString StandIn(const QString &name)
    {
        const QString path = Dir() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/$(basename \"$0\")\"\n"
                   ": > \"$out.args\"\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.args\"; done\n"
                   "pwd > \"$out.cwd\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }
    /// The arguments the stand-in program recorded; null when it did not run.
    std::optional<QStringList> Recorded(const QString &name)
    {
        QFile file(Dir() + QLatin1Char('/') + name + QStringLiteral(".args"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QStringList args;
        const QByteArray data = file.readAll();
        for (const QByteArray &part : data.split('\0')) args << QString::fromUtf8(part);
        args.removeLast(); // after the last NUL
        file.remove();
        return args;
    }
    /// Writes text into the name field of the Parts row with that id.
    void SetName(int id, const QString &text)
    {
        TDataSet *ds = Parts()->DataSet();
        Parts()->Open();
        ASSERT_TRUE(ds->Locate(QStringLiteral("id"), id));
        ds->Edit();
        ds->FieldByName(QStringLiteral("name"))->SetAsString(text);
        ds->Post();
    }
    TRunnable *Runnable(const QString &program)
    {
        auto *task = AddTask<TRunnable>(QStringLiteral("Run"));
        task->SetTitle(QStringLiteral("Run"));
        task->SetURL(program);
        task->SetWaitForProgram(true);
        task->SetCurrent(Parts());
        return task;
    }

    int Beeps = 0;
    int Choice = -1;
    QStringList ListTitles;
    QList<QStringList> Lists;
    QList<int> PresetIndexes;

private:
    QTemporaryDir m_dir;
    std::function<void()> m_savedBeep;
};

// ---- Runnable -----------------------------------------------------------------------------------

// The program gets Parameters split as a shell splits words, and the parameter field's text as
// one argument of its own, whatever it holds; no shell ever reads it.
TEST_F(RunTasksTest, RunnableCommandTable)
{
    const QString program = StandIn(QStringLiteral("stand_in.sh"));
    // The program runs in its own folder: "pwned" would be made beside it.
    const QString hostile = QStringLiteral("n;touch pwned $(id)'x'\\ y");
    struct Case {
        QString parameters;
        bool withField;
        TParamCatRule rule;
        QStringList expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("-a \"b c\" 'd $HOME' e\\ f \"g\\\"h\""),
         false,
         pcrParamAfter,
         {"-a", "b c", "d $HOME", "e f", "g\"h"}},
        {QStringLiteral("  "), false, pcrParamAfter, {}},
        {QStringLiteral("-x --y=1"), true, pcrParamAfter, {"-x", "--y=1", hostile}},
        {QStringLiteral("-x --y=1"), true, pcrParamBefore, {hostile, "-x", "--y=1"}},
        {QString(), true, pcrParamAfter, {hostile}},
        {QStringLiteral("''"), true, pcrParamAfter, {"", hostile}},
    };
    SetName(2, hostile);
    TRunnable *task = Runnable(program);
    Parts()->DataSet()->Locate(QStringLiteral("id"), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameters.toStdString());
        task->SetParameters(c.parameters);
        task->SetParamField(c.withField ? QStringLiteral("name") : QString());
        task->SetParamCatRule(c.rule);
        task->Execute(Parts());
        EXPECT_EQ(Recorded(QStringLiteral("stand_in.sh")), std::optional<QStringList>(c.expected));
        EXPECT_FALSE(task->HasError()) << task->ErrorMessage().toStdString();
    }
    EXPECT_FALSE(QFile::exists(Dir() + QStringLiteral("/pwned")));
    // An open quote runs nothing and says why.
    task->SetParameters(QStringLiteral("-a 'open"));
    EXPECT_THROW(task->Execute(Parts()), EAbort);
    EXPECT_FALSE(Recorded(QStringLiteral("stand_in.sh")).has_value());
    ASSERT_EQ(Prompts->Records.size(), 1u);
    EXPECT_TRUE(Prompts->Records[0].Detail.contains(QStringLiteral("Unclosed quote")))
        << Prompts->Records[0].Detail.toStdString();
}

// The program: the file field's text of the current row, else the URL; a relative name is
// found beside the bus file; the program runs in Directory; OnActivate runs once it started.
TEST_F(RunTasksTest, ProgramComesFromTheFileFieldElseTheUrl)
{
    const QString fromField = StandIn(QStringLiteral("from_field.sh"));
    StandIn(QStringLiteral("from_url.sh"));
    ASSERT_TRUE(QDir(Dir()).mkpath(QStringLiteral("work")));
    Bus()->URL()->SetFullPath(Dir() + QStringLiteral("/parts.zqm"));
    TRunnable *task = Runnable(QStringLiteral("from_url.sh"));
    // Stored relative to the bus file, started from beside it.
    EXPECT_EQ(task->URL(), QStringLiteral("from_url.sh"));
    task->SetDirectory(Dir() + QStringLiteral("/work"));
    task->SetParameters(QStringLiteral("one"));
    task->SetFileField(QStringLiteral("name"));
    TTask *activated = AddTask(QStringLiteral("Activated"), QStringLiteral("1"));
    activated->SetTitle(QStringLiteral("Activated"));
    task->SetOnActivate(activated);
    SetName(1, fromField);
    SetName(2, QString());

    Parts()->DataSet()->Locate(QStringLiteral("id"), 1);
    task->Execute(Parts());
    EXPECT_EQ(Recorded(QStringLiteral("from_field.sh")),
              std::optional<QStringList>(QStringList{"one"}));
    EXPECT_FALSE(Recorded(QStringLiteral("from_url.sh")).has_value());

    Parts()->DataSet()->Locate(QStringLiteral("id"), 2);
    task->Execute(Parts());
    EXPECT_EQ(Recorded(QStringLiteral("from_url.sh")),
              std::optional<QStringList>(QStringList{"one"}));
    QFile cwd(Dir() + QStringLiteral("/from_url.sh.cwd"));
    ASSERT_TRUE(cwd.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(cwd.readAll()).trimmed(),
              QDir(Dir() + QStringLiteral("/work")).canonicalPath());
    EXPECT_EQ(Started, QStringList({"Run", "Activated", "Run", "Activated"}));
    EXPECT_TRUE(Prompts->Records.empty());
}

// Without a URL and with an empty file field nothing starts (the first argument never becomes
// the document to open): message 50055.
TEST_F(RunTasksTest, NoProgramStartsNothing)
{
    StandIn(QStringLiteral("stand_in.sh"));
    TRunnable *task = Runnable(QString());
    task->SetParameters(Dir() + QStringLiteral("/stand_in.sh"));
    task->Execute(Parts());
    EXPECT_FALSE(Recorded(QStringLiteral("stand_in.sh")).has_value());
    EXPECT_EQ(Prompts->Numbers(), std::vector<int>({50055}));
    EXPECT_FALSE(task->IsRunning());
}

// The field names are shown by label and kept by name in the bus file (hidden "FFN", "PFN").
TEST_F(RunTasksTest, FieldNamesTravelWithTheBusFile)
{
    Parts()->Open();
    Parts()
        ->DataSet()
        ->FieldByName(QStringLiteral("qty"))
        ->SetDisplayLabel(QStringLiteral("Amount"));
    TRunnable *task = Runnable(QStringLiteral("/bin/true"));
    task->SetFileField(QStringLiteral("name"));
    task->SetParamField(QStringLiteral("Amount"));
    task->SetParamCatRule(pcrParamBefore);
    EXPECT_EQ(task->ParamField(), QStringLiteral("Amount"));
    Parts()->SetTaskEvent(nteOnDblClick, task);
    const QString path = Dir() + QStringLiteral("/saved.zqm");
    ASSERT_TRUE(Bus()->URL()->SaveTo(path));

    std::unique_ptr<TDatabus> copy(TDatabus::CreateFromFile(nullptr, true, path));
    auto *loaded = dynamic_cast<TRunnable *>(copy->FindTaskByName(QStringLiteral("Run")));
    ASSERT_NE(loaded, nullptr);
    loaded->SetCurrent(copy->FindDataNode(Parts()->GetGUID()));
    EXPECT_EQ(loaded->FileField(), QStringLiteral("name"));
    EXPECT_EQ(loaded->ParamCatRule(), pcrParamBefore);
    loaded->SetCurrent(nullptr);
}

// ---- Drag task ----------------------------------------------------------------------------------

TEST_F(RunTasksTest, DragTaskRunsItsScriptOnlyAsUserDefinedMethod)
{
    auto *drag = AddTask<TDragTask>(QStringLiteral("Drag"), QStringLiteral("42"));
    EXPECT_TRUE(drag->IsHidden());
    EXPECT_EQ(drag->Method(), dtmMove);
    drag->SetTitle(QStringLiteral("Dragging"));
    drag->SetTitle(QString());
    EXPECT_EQ(drag->GetTitle(), QStringLiteral("Dragging"));
    drag->Execute(Bus());
    EXPECT_TRUE(drag->ResultValue().IsEmpty());
    drag->SetMethod(dtmUDF);
    drag->Execute(Bus());
    EXPECT_EQ(drag->ResultValue().AsInteger(), 42);

    // The node it serves: directly as OnDrag, or inside a task menu as OnDrop.
    EXPECT_EQ(drag->OwnerNodeOf(false), nullptr);
    Parts()->SetDataTask(dteOnDrag, drag);
    EXPECT_EQ(drag->OwnerNodeOf(false), Parts());
    EXPECT_EQ(drag->OwnerNodeOf(true), nullptr);
    Parts()->SetDataTask(dteOnDrag, nullptr);
    auto *menu = AddTask<TTaskMenu>(QStringLiteral("Menu"));
    menu->AddTask(drag);
    Parts()->SetDataTask(dteOnDrop, menu);
    EXPECT_EQ(drag->OwnerNodeOf(true), Parts());
}

// ---- Task roll and task menu --------------------------------------------------------------------

class TaskMenuTest : public RunTasksTest {
protected:
    TTask *Item(const QString &name, bool enabled = true)
    {
        TTask *task = AddTask(name, QStringLiteral("'%1'").arg(name));
        task->SetTitle(name);
        task->SetEnabled(enabled);
        return task;
    }
    TTaskMenu *Menu(const QList<TProTask *> &items)
    {
        auto *menu = AddTask<TTaskMenu>(QStringLiteral("Menu"));
        menu->SetTitle(QStringLiteral("Choose"));
        for (TProTask *item : items) menu->AddTask(item);
        return menu;
    }
};

// No runnable item: a beep and nothing runs; one: it runs without asking.
TEST_F(TaskMenuTest, NoneBeepsAndOneRunsWithoutAsking)
{
    TTask *a = Item(QStringLiteral("A"), false);
    TTask *b = Item(QStringLiteral("B"), false);
    TTaskMenu *menu = Menu({a, b});
    menu->Execute(Bus());
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(Lists.isEmpty());
    EXPECT_EQ(Started, QStringList({"Choose"}));

    b->SetEnabled(true);
    Started.clear();
    menu->Execute(Bus());
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(Lists.isEmpty());
    EXPECT_EQ(Started, QStringList({"Choose", "B"}));
    EXPECT_EQ(menu->LastChoice(), 0);
    EXPECT_FALSE(menu->IsRunning());
}

// Several: the bus's list dialog gets the title, the items and the last choice; a negative
// answer beeps.
TEST_F(TaskMenuTest, SeveralAskTheListDialogStartingAtTheLastChoice)
{
    TTaskMenu *menu = Menu({Item(QStringLiteral("A")), Item(QStringLiteral("Off"), false),
                            Item(QStringLiteral("B")), Item(QStringLiteral("C"))});
    Choice = 2;
    menu->Execute(Bus());
    EXPECT_EQ(ListTitles, QStringList({"Choose"}));
    ASSERT_EQ(Lists.size(), 1);
    EXPECT_EQ(Lists[0], QStringList({"A", "B", "C"}));
    EXPECT_EQ(PresetIndexes, QList<int>({0}));
    EXPECT_EQ(Started, QStringList({"Choose", "C"}));
    EXPECT_EQ(menu->LastChoice(), 2);

    Started.clear();
    Choice = -1;
    menu->Execute(Bus());
    EXPECT_EQ(PresetIndexes, QList<int>({0, 2}));
    EXPECT_EQ(Started, QStringList({"Choose"}));
    EXPECT_EQ(Beeps, 1);
    // A choice beyond the list is no choice either.
    Choice = 3;
    menu->Execute(Bus());
    EXPECT_EQ(Beeps, 2);
    EXPECT_EQ(Started, QStringList({"Choose", "Choose"}));
}

// Record-made: the tasks named (any case) in the item field of the item node's rows stand in
// for Items; rows that name no task add nothing; with none named Items stay.
TEST_F(TaskMenuTest, RecordMadeItemsReplaceTheItems)
{
    TTask *other = Item(QStringLiteral("Other"));
    TTask *bolt = Item(QStringLiteral("Bolt"));
    TTask *cog = Item(QStringLiteral("COG"));
    Item(QStringLiteral("Unnamed"));
    TTaskMenu *menu = Menu({other});
    menu->SetItemNode(Parts());
    menu->SetItemField(QStringLiteral("name"));
    Choice = 1;
    menu->Execute(Bus());
    ASSERT_EQ(Lists.size(), 1);
    EXPECT_EQ(Lists[0], QStringList({"Bolt", "COG"}));
    EXPECT_EQ(Started, QStringList({"Choose", "COG"}));
    EXPECT_EQ(menu->RecordItems()->Count(), 2);
    (void)bolt;
    (void)cog;

    // The rows change: the last choice is not carried into the new list.
    SetName(1, QStringLiteral("other"));
    Choice = 0;
    menu->Execute(Bus());
    EXPECT_EQ(Lists[1], QStringList({"Other", "COG"}));
    EXPECT_EQ(PresetIndexes, QList<int>({0, 0}));

    // No row names a task: the menu offers its own items, here one, run at once.
    for (int id = 1; id <= 5; ++id) SetName(id, QStringLiteral("none"));
    Started.clear();
    menu->Execute(Bus());
    EXPECT_EQ(Lists.size(), 2);
    EXPECT_EQ(Started, QStringList({"Choose", "Other"}));
    // Another node clears the field.
    menu->SetItemNode(nullptr);
    EXPECT_TRUE(menu->ItemField().isEmpty());
}

// A freed item leaves the roll; the roll stays where it is used.
TEST_F(TaskMenuTest, FreedItemLeavesTheRoll)
{
    TTask *a = Item(QStringLiteral("A"));
    TTask *b = Item(QStringLiteral("B"));
    TTaskMenu *menu = Menu({a, b, nullptr});
    menu->AddTask(menu);
    EXPECT_EQ(menu->Items()->Count(), 2);
    Parts()->SetDataTask(dteOnPrint, menu);
    delete a;
    EXPECT_EQ(menu->Items()->Count(), 1);
    EXPECT_EQ(Parts()->DataTask(dteOnPrint), menu);
    QList<IProTask *> tasks;
    menu->GetTasks(tasks);
    EXPECT_TRUE(tasks.contains(b));
    menu->FreeItemTasks();
    EXPECT_EQ(menu->Items()->Count(), 0);
    EXPECT_EQ(Bus()->FindTaskByName(QStringLiteral("B")), nullptr);
}

// A second task for one event gathers both into a task menu titled as asked; a third joins it.
TEST_F(TaskMenuTest, GatheringTasksOfOneEventMakesOneMenu)
{
    TTask *a = Item(QStringLiteral("A"));
    TTask *b = Item(QStringLiteral("B"));
    TTask *c = Item(QStringLiteral("C"));
    EXPECT_EQ(GatherTasks(nullptr, a, QStringLiteral("Reports")), a);
    EXPECT_EQ(GatherTasks(a, a, QStringLiteral("Reports")), a);
    auto *menu = dynamic_cast<TTaskMenu *>(GatherTasks(a, b, QStringLiteral("Reports")));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Owner(), Bus());
    EXPECT_EQ(menu->GetTitle(), QStringLiteral("Reports"));
    EXPECT_EQ(GatherTasks(menu, c, QStringLiteral("Reports")), menu);
    ASSERT_EQ(menu->Items()->Count(), 3);
    EXPECT_EQ(menu->Items()->GetComponent(2), c);
    // Printing the node offers the gathered tasks.
    Parts()->SetDataTask(dteOnPrint, menu);
    Choice = 1;
    Parts()->DoPrint();
    EXPECT_EQ(Lists.value(0), QStringList({"A", "B", "C"}));
    EXPECT_EQ(Started, QStringList({"Reports", "B"}));
    // Another event's menu gets a title of its own.
    auto *other = dynamic_cast<TTaskMenu *>(GatherTasks(b, c, QStringLiteral("Reports")));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetTitle(), menu->GetTitle());
}

} // namespace
