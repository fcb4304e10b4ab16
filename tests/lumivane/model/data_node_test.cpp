// Data nodes of a bus over real SQLite and Firebird databases: binding, streaming, opening,
// refreshing in place or by reopening, closing, and how open failures are reported.

#include "scripted_task.h"
#include "model_db_fixture.h"

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "platform/classes/filer.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The log belongs to the whole program rather than to the fixture, because tasks and the terminate
// hook write to it without knowing the test. SetUp empties it for each test.
std::vector<std::string> g_log;

void Log(const QString &entry)
{
    g_log.push_back(entry.toStdString());
}

// Compares whole entries, so a task is counted by "task:" followed by its exact name.
int Count(const std::string &entry)
{
    return int(std::count(g_log.begin(), g_log.end(), entry));
}

// A task that records its runs and may fail.
class TNodeTask : public TScriptedTask {
    LV_CLASS(TNodeTask)

public:
    explicit TNodeTask(TComponent *owner) : TScriptedTask(owner) {}

protected:
    // The tests count runs whose action throws as well, for instance three for a login refused
    // three times. An entry here therefore means that the task was run, not that it succeeded.
    void Ran() override { Log(QStringLiteral("task:") + Name()); }
};

LV_PUBLISHED(TNodeTask, TProTask) {}

class DataNodeTest : public ModelDbTest {
protected:
    void SetUp() override
    {
        ModelDbTest::SetUp();
        RegisterClasses({TNodeTask::StaticClassInfo()});
        g_log.clear();
        DesignerMode = false;
        // Ending the program is replaced by an entry in the log, so a test can check that the end
        // was asked for and still go on running.
        TerminateProgramService = [](TDatabus *) { Log(QStringLiteral("terminate")); };
        m_prompts = TPrompterDouble::Install();
    }
    void TearDown() override
    {
        // The buses go first, while the prompter and the database their nodes use are still there.
        // The form owns the window bus and frees it, so that pointer is only cleared. The base
        // class comes last, when no node is left.
        m_bus.reset();
        m_formBus = nullptr;
        m_form.reset();
        TPrompterDouble::Uninstall();
        // The closing flag and the terminate hook are global: left set by a test in which the
        // program ends, they would change how later tests behave.
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
        ModelDbTest::TearDown();
    }

    // Created on first use and owned by the fixture. It has no owner component and so no window,
    // which decides how a failed open is told and separates it from WindowBus.
    TDatabus *Bus()
    {
        if (!m_bus) m_bus.reset(TDatabus::CreateNamed(nullptr));
        return m_bus.get();
    }
    /// A bus owned by a form: open failures are reported as to a user at a window.
    TDatabus *WindowBus()
    {
        if (!m_formBus) {
            m_form = std::make_unique<TForm>(nullptr);
            m_formBus = TDatabus::CreateNamed(m_form.get());
        }
        return m_formBus;
    }
    // The node belongs to the bus, which frees it, so tests hold a plain pointer. The data set is
    // created from its class name, and callers cast it statically, so the name passed and the cast
    // must agree.
    static TDataNode *AddNode(TDatabus *bus, const QString &name, const QString &dataSetClass)
    {
        auto *node = new TDataNode(bus);
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(dataSetClass);
        return node;
    }
    static TDataNode *AddTable(TDatabus *bus, const QString &name, const QString &table)
    {
        TDataNode *node = AddNode(bus, name, QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        // Rows then come in id order, which the tests rely on when they expect a first row or a
        // list of names.
        t->SetIndexFieldNames(QStringLiteral("id"));
        return node;
    }
    static TDataNode *AddQuery(TDatabus *bus, const QString &name, const QString &sql)
    {
        TDataNode *node = AddNode(bus, name, QStringLiteral("TMyQuery"));
        auto *q = static_cast<TMyQuery *>(node->DataSet());
        q->SetDatabaseName(QStringLiteral("TESTDB"));
        q->SetSQLText(sql);
        return node;
    }
    // The task belongs to the bus as well, and nothing runs it until a test attaches it to an
    // event.
    static TNodeTask *AddTask(TDatabus *bus, const QString &name)
    {
        auto *task = new TNodeTask(bus);
        task->SetName(name);
        task->NewGUID();
        return task;
    }

    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TForm> m_form;
    TDatabus *m_formBus = nullptr;
    TBusTestScope m_scope;
};

QString Names(TDataSet *ds)
{
    return ColumnValues(*ds, QStringLiteral("name")).join(QLatin1Char(','));
}

// A bus with a table, a query and (on Firebird) a stored-procedure node opens, refreshes each
// the way its data set allows, and closes.
TEST_P(DataNodeTest, TableQueryAndProcedureNodesOpenRefreshAndClose)
{
    TDatabus *bus = Bus();
    // Declared before the client whose callback refers to it, so that it is destroyed after the
    // client.
    std::vector<int> codes;
    TBusClient client(bus, [&](TDatabus *, int code, TObject *) { codes.push_back(code); });
    TDataNode *table = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *query = AddQuery(bus, QStringLiteral("Big"),
                                QStringLiteral("SELECT name FROM parts WHERE "
                                               "qty > 20 ORDER BY id"));
    // Stays null on SQLite, and the later steps check it instead of the driver; the expected
    // number of open nodes follows from it too.
    TDataNode *proc = nullptr;
    if (IsFirebird()) {
        proc = AddNode(bus, QStringLiteral("Proc"), QStringLiteral("TMyStoredProc"));
        auto *sp = static_cast<TMyStoredProc *>(proc->DataSet());
        sp->SetDatabaseName(QStringLiteral("TESTDB"));
        sp->SetStoredProcName(QStringLiteral("BIG_PARTS"));
        // The parameter is looked up by name only after Prepare has been called on the procedure;
        // keep this order.
        sp->Prepare();
        sp->ParamByName(QStringLiteral("LIMIT_QTY")).SetAsInteger(30);
    }
    const std::pair<TNodeTaskEvent, const char *> events[] = {{nteBeforeOpen, "BeforeOpen"},
                                                              {nteAfterOpen, "AfterOpen"},
                                                              {nteBeforeClose, "BeforeClose"},
                                                              {nteAfterClose, "AfterClose"}};
    for (const auto &[event, name] : events)
        table->SetTaskEvent(event, AddTask(bus, QStringLiteral("Parts") + QLatin1String(name)));
    TNodeTask *beforeRefresh = AddTask(bus, QStringLiteral("PartsBeforeRefresh"));
    TNodeTask *afterRefresh = AddTask(bus, QStringLiteral("PartsAfterRefresh"));
    // The refresh tasks are attached to events of the data set, while the open and close tasks
    // above hang on events of the node.
    table->SetDataTask(dteBeforeRefresh, beforeRefresh);
    table->SetDataTask(dteAfterRefresh, afterRefresh);

    table->Open();
    query->Open();
    if (proc) proc->Open();
    EXPECT_TRUE(m_prompts->Records.empty());
    ASSERT_TRUE(table->IsOpen());
    ASSERT_TRUE(query->IsOpen());
    EXPECT_EQ(bus->OpenCount(), proc ? 3 : 2);
    EXPECT_EQ(Count("task:PartsBeforeOpen"), 1);
    EXPECT_EQ(Count("task:PartsAfterOpen"), 1);
    EXPECT_EQ(Names(query->DataSet()), QStringLiteral("axle,cog,gear"));
    if (proc) {
        EXPECT_EQ(ColumnValues(*proc->DataSet(), QStringLiteral("NAME")).size(), 2);
    }

    // Another user changes the rows.
    Exec(QStringLiteral("UPDATE parts SET name = 'pin' WHERE id = 3"));
    // These changes bypass the nodes, so each node shows them only after it has read again. Part 4
    // now falls below both limits, 20 for the query and 30 for the procedure, and part 3 gets a
    // new name.
    Exec(QStringLiteral("UPDATE parts SET qty = 5 WHERE id = 4"));

    // A table refreshes in place: no close, its place kept, its refresh tasks and codes run.
    table->DataSet()->Locate(QStringLiteral("id"), 3);
    // Emptied after the move to row 3, so that the list holds just what Requery sends. It is
    // compared as a whole: one notice before, one after, in this order.
    codes.clear();
    table->Requery();
    EXPECT_EQ(Count("task:PartsAfterClose"), 0);
    EXPECT_EQ(Count("task:PartsBeforeRefresh"), 1);
    EXPECT_EQ(Count("task:PartsAfterRefresh"), 1);
    EXPECT_EQ(table->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("pin"));
    EXPECT_EQ(codes, (std::vector<int>{bcBeforeRefresh, bcRowsChanged}));
    // Neither refresh state may remain set, or the node would look as if it were still refreshing.
    EXPECT_FALSE(table->HasNodeState(nsDataRefresh | nsTreeRefresh));

    // A query's quiet requery only marks it; the loud one reopens it.
    query->RefreshTree();
    EXPECT_TRUE(query->RefreshPending());
    // The rows shown are still the old ones, although a refresh is now pending.
    EXPECT_EQ(Names(query->DataSet()), QStringLiteral("axle,cog,gear"));
    query->Requery();
    EXPECT_TRUE(query->IsOpen());
    EXPECT_EQ(Names(query->DataSet()), QStringLiteral("pin,gear"));
    EXPECT_FALSE(query->RefreshPending());
    // A requery that closes and reopens must balance in the bus's count of open nodes, so the
    // number is the same as before.
    EXPECT_EQ(bus->OpenCount(), proc ? 3 : 2);
    if (proc) {
        proc->Requery();
        EXPECT_TRUE(proc->IsOpen());
        EXPECT_EQ(ColumnValues(*proc->DataSet(), QStringLiteral("NAME")),
                  QStringList{QStringLiteral("gear")});
    }

    table->Close();
    query->Close();
    if (proc) proc->Close();
    EXPECT_FALSE(table->IsOpen());
    EXPECT_EQ(bus->OpenCount(), 0);
    EXPECT_EQ(Count("task:PartsBeforeClose"), 1);
    // One close task for the whole test: the table was closed by the call above and not once
    // during its refresh.
    EXPECT_EQ(Count("task:PartsAfterClose"), 1);
}

// Refresh closes and reopens a node on the row it was on.
TEST_P(DataNodeTest, RefreshReopensOnTheSameRow)
{
    TDataNode *node = AddTable(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    node->Open();
    node->DataSet()->Locate(QStringLiteral("id"), 4);
    Exec(QStringLiteral("UPDATE parts SET name = 'sprocket' WHERE id = 4"));
    node->Refresh();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("sprocket"));
    // A reopen that switches the controls off has to switch them on again the same number of
    // times, or the display would stay frozen.
    EXPECT_FALSE(node->DataSet()->ControlsDisabled());
}

// A bus keeps a node's data set, its settings and its filters, never the data set's open state.
TEST_P(DataNodeTest, NodesStreamTheirDataSetsAndHiddenValues)
{
    TDatabus *bus = Bus();
    TDataNode *table = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *query =
        AddQuery(bus, QStringLiteral("Names"), QStringLiteral("SELECT name FROM parts"));
    table->SetUserFilter(QStringLiteral("qty > 10"));
    table->SetUserFilterOn(true);
    table->SetRawFilter(QStringLiteral("raw"));
    table->SetFilterState(QStringLiteral("state"));
    table->SetZoomNode(query);
    table->SetTempFilter(QStringLiteral("id = 1"));
    // Opened on purpose, so that an open state would be there to write; its absence from the
    // stream then means something.
    table->Open();

    // The bus is written twice. The plain bytes serve to look for property names, the second
    // stream is the one loaded back.
    TMemoryStream plain;
    WriteComponentToStream(&plain, bus);
    const QByteArray bytes = plain.Bytes();
    TMemoryStream stream;
    WriteComponentStream(bus, stream, QString(), false);
    for (const char *absent : {"ROEX", "TempFilter", "Active"})
        EXPECT_FALSE(bytes.contains(absent)) << absent;
    for (const char *present : {"UserFilter", "UFilterState", "RawFilter", "FilterState"})
        EXPECT_TRUE(bytes.contains(present)) << present;
    EXPECT_FALSE(query->UserFilterOn());

    // Writing left the position at the end, so loading has to start from the beginning again.
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
    copy->LoadFromStream(stream, true);
    auto *parts = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Parts")));
    auto *names = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Names")));
    ASSERT_TRUE(parts && names);
    auto *partsTable = dynamic_cast<TMyTable *>(parts->DataSet());
    ASSERT_NE(partsTable, nullptr);
    // The loaded data set belongs to the new node, and it is closed although the one it was
    // written from was open.
    EXPECT_EQ(partsTable->Owner(), parts);
    EXPECT_FALSE(partsTable->Active());
    EXPECT_EQ(partsTable->TableName(), QStringLiteral("parts"));
    EXPECT_EQ(parts->UserFilter(), QStringLiteral("qty > 10"));
    EXPECT_TRUE(parts->UserFilterOn());
    EXPECT_EQ(parts->RawFilter(), QStringLiteral("raw"));
    EXPECT_EQ(parts->FilterState(), QStringLiteral("state"));
    EXPECT_TRUE(parts->TempFilter().isEmpty());
    // The reference to the zoom node must lead to the node inside the copy, not back to the one in
    // the first bus.
    EXPECT_EQ(parts->ZoomNode(), names);
    EXPECT_TRUE(names->UserFilter().isEmpty());

    // The read data set is bound to its node: its events run the node's handlers.
    parts->SetDataTask(dteBeforePost, AddTask(copy.get(), QStringLiteral("Posting")));
    parts->Open();
    EXPECT_TRUE(parts->IsOpen());
    EXPECT_EQ(copy->OpenCount(), 1);
    // Changing and posting a row fires the data set's own event, and the task runs only if that
    // event was connected to the loaded node.
    parts->DataSet()->Edit();
    parts->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("x"));
    parts->DataSet()->Post();
    EXPECT_EQ(Count("task:Posting"), 1);
}

// Persistent fields stream as children of the node and are bound again when read.
TEST_P(DataNodeTest, PersistentFieldsComeBackBoundToTheirDataSet)
{
    TDatabus *bus = Bus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    for (TField *field :
         std::initializer_list<TField *>{new TIntegerField(node), new TStringField(node)}) {
        // The name follows from how many fields the data set already has: the integer field comes
        // first and becomes id, the string field then finds a count of one and becomes name.
        // SetDataSet comes last, since it raises that count.
        const QString name =
            node->DataSet()->FieldCount() == 0 ? QStringLiteral("id") : QStringLiteral("name");
        field->SetName(name + QStringLiteral("Field"));
        field->SetFieldName(name);
        field->SetDataSet(node->DataSet());
    }
    TMemoryStream stream;
    WriteComponentStream(bus, stream, QString(), false);
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
    copy->LoadFromStream(stream, true);
    auto *parts = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Parts")));
    ASSERT_NE(parts, nullptr);
    // Both fields are attached as soon as the bus is loaded, before the node is opened.
    ASSERT_EQ(parts->DataSet()->FieldCount(), 2);
    EXPECT_EQ(parts->DataSet()->Fields()[0]->FieldName(), QStringLiteral("id"));
    parts->Open();
    ASSERT_TRUE(parts->IsOpen()) << (m_prompts->Records.empty()
                                         ? std::string()
                                         : m_prompts->Records[0].Detail.toStdString());
    // The table has a qty column too, but fields that already exist keep the open from adding
    // default ones for the other columns.
    EXPECT_EQ(parts->DataSet()->FieldCount(), 2) << "persistent fields, no defaults";
    EXPECT_EQ(parts->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("bolt"));
}

// A node without a data set streams no children.
TEST_P(DataNodeTest, NodeWithoutDataSetHasNoChildren)
{
    auto *node = new TDataNode(Bus());
    node->SetName(QStringLiteral("Empty"));
    int children = 0;
    // A null child must not reach the callback, and neither may the missing data set be touched.
    node->GetChildren([&](TComponent *) { ++children; }, Bus());
    EXPECT_EQ(children, 0);
    EXPECT_FALSE(node->IsReady());
    node->Open(); // nothing to open: no failure either
    EXPECT_TRUE(m_prompts->Records.empty());
}

// In a bus with a window, one table that cannot open closes with its message; the program and
// the other nodes' unsaved work go on.
TEST_P(DataNodeTest, WindowedOpenFailureClosesOnlyThatNode)
{
    TDatabus *bus = WindowBus();
    TDataNode *good = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *bad = AddTable(bus, QStringLiteral("Gone"), QStringLiteral("no_such_table"));
    good->Open();
    // Leaves an edit unposted in the good node before the other one fails, so that a loss of it
    // would show.
    good->DataSet()->Edit();
    good->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("unsaved"));

    // The failure is told by a prompt and does not reach the caller as an exception, which lets
    // the program go on.
    EXPECT_NO_THROW(bad->Open());
    EXPECT_FALSE(bad->IsOpen());
    EXPECT_EQ(Count("terminate"), 0);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records[0].Number, 50165) << "table not found";
    EXPECT_FALSE(bus->LastErrorText().isEmpty());
    EXPECT_EQ(good->DataSet()->State(), dsEdit);
    EXPECT_EQ(good->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("unsaved"));
    EXPECT_FALSE(IsShuttingDown());
}

// Without a window the failure is told with the node's place in the tree.
TEST_P(DataNodeTest, OpenFailureWithoutWindowIsToldWithTheTreePath)
{
    TDataNode *bad = AddTable(Bus(), QStringLiteral("Gone"), QStringLiteral("no_such_table"));
    bad->SetDisplayLabel(QStringLiteral("Lost parts"));
    // The guard runs the operation, tells the failure and returns its kind instead of throwing, so
    // the kind can be checked directly.
    EXPECT_EQ(bad->GuardedDataSetOp([&] { bad->DataSet()->Open(); }), ofTableNotFound);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records[0].Number, 50047);
    // The node hangs directly under the root folder, so its path is a single entry, and that entry
    // is the display label and not the name "Gone".
    EXPECT_EQ(m_prompts->Records[0].Arguments, QStringList{QStringLiteral("Lost parts")});
    EXPECT_EQ(Count("terminate"), 0);

    // A quiet bus tells nothing.
    m_prompts->Records.clear();
    Bus()->SetState(bsQuiet, true);
    bad->Open();
    EXPECT_TRUE(m_prompts->Records.empty());
}

// A silent abort during an open ends that open: one attempt, no message, no program end.
TEST_P(DataNodeTest, SilentAbortEndsTheOpenOnly)
{
    TDatabus *bus = WindowBus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TNodeTask *stop = AddTask(bus, QStringLiteral("Stop"));
    // Abort raises an exception that by convention carries no message for the user. Coming from
    // the task before opening, it must stop this open without being taken for a failure.
    stop->Action = [] { Abort(); };
    node->SetTaskEvent(nteBeforeOpen, stop);
    EXPECT_NO_THROW(node->Open());
    EXPECT_FALSE(node->IsOpen());
    EXPECT_EQ(Count("task:Stop"), 1);
    EXPECT_EQ(Count("terminate"), 0);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_FALSE(IsShuttingDown());
    // The opening state has to be cleared on this way out too, or the node would seem to be
    // opening for good.
    EXPECT_FALSE(node->HasNodeState(nsOpening));
}

// A refused login is retried while the user confirms, at most three attempts without login
// tasks; then the bad-password task runs and the program ends.
TEST_P(DataNodeTest, RefusedLoginRetriesThenEndsTheProgram)
{
    TDatabus *bus = WindowBus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TNodeTask *login = AddTask(bus, QStringLiteral("Refuse"));
    // The task run before opening throws the engine's refusal, so each attempt fails like a
    // refused login without a real password being involved.
    login->Action = [] {
        throw EDBEngineError(ecInvalidPassword, QStringLiteral("Your user name and password "
                                                               "are not defined"));
    };
    node->SetTaskEvent(nteBeforeOpen, login);
    TNodeTask *bad = AddTask(bus, QStringLiteral("BadPassword"));
    bus->SetTaskEvent(bteOnBadPassword, bad);

    // Three attempts leave room for two questions. The first and second refusal each ask whether
    // to retry, the third ends the attempts without asking, runs the bad-password task and leaves
    // through EAbort.
    EXPECT_THROW(node->Open(), EAbort) << "the program ends";
    EXPECT_EQ(Count("task:Refuse"), 3);
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{50079, 50079}));
    EXPECT_EQ(Count("task:BadPassword"), 1);
    EXPECT_EQ(Count("terminate"), 1);
    EXPECT_FALSE(node->IsOpen());
}

TEST_P(DataNodeTest, DeclinedLoginRetryEndsWithoutMessage)
{
    TDatabus *bus = WindowBus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TNodeTask *login = AddTask(bus, QStringLiteral("Refuse"));
    login->Action = [] { throw EDBEngineError(ecInvalidPassword, QStringLiteral("refused")); };
    node->SetTaskEvent(nteBeforeOpen, login);
    // The queued answer is No, so the first refusal is also the last: one attempt, one question,
    // and then the same end of the program.
    m_prompts->Answers.push_back({kPromptNo});
    EXPECT_THROW(node->Open(), EAbort);
    EXPECT_EQ(Count("task:Refuse"), 1);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50079});
    EXPECT_EQ(Count("terminate"), 1);
}

// With an OnLoginRetry task its answer alone decides, up to eight attempts.
TEST_P(DataNodeTest, LoginRetryTaskDecides)
{
    TDatabus *bus = Bus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    int refusals = 0;
    TNodeTask *login = AddTask(bus, QStringLiteral("Refuse"));
    login->Action = [&] {
        // The counter rises before it is compared, so runs one to four throw and the fifth lets
        // the open go through. Between five attempts the retry task is asked four times.
        if (++refusals < 5) throw EDBEngineError(ecInvalidPassword, QStringLiteral("refused"));
    };
    node->SetTaskEvent(nteBeforeOpen, login);
    TNodeTask *retry = AddTask(bus, QStringLiteral("Retry"));
    // The task gives its answer through its result value; true asks for another attempt.
    retry->Action = [retry] { retry->SetResultValue(Variant(true)); };
    bus->SetTaskEvent(bteOnLoginRetry, retry);
    bus->SetTaskEvent(bteOnLogin, AddTask(bus, QStringLiteral("Login")));
    node->Open();
    EXPECT_TRUE(node->IsOpen()) << "opened at the fifth attempt";
    EXPECT_EQ(Count("task:Retry"), 4);
}

// A failure of the engine is classified by the first matching rule.
TEST(OpenErrorClassification, KindsFromEngineCodes)
{
    struct Case {
        QList<TDBError> Errors;
        TOpenFailure Kind;
    };
    // Gives one engine error with a filler message, since the code alone decides in most cases.
    // The general SQL error is the exception and passes a text of its own.
    const auto err = [](int code, const char *message = "x") {
        return TDBError::Make(code, 0, QString::fromLatin1(message));
    };
    // Code 11265 appears three times with a different second error, and that second error decides
    // the kind. The general SQL error counts as a shutdown only through its message; with any
    // other text, like a key violation, it falls through to ofOther.
    const Case cases[] = {
        {{err(ecSystemError)}, ofSystem},
        {{err(ecCorruptFile)}, ofCorrupt},
        {{err(10014)}, ofUnknownDatabase},
        {{err(ecTableNotFound)}, ofTableNotFound},
        {{err(10504)}, ofNoTableRights},
        {{err(ecNetworkError)}, ofConnection},
        {{err(11265), err(11013)}, ofNetDirAccessDenied},
        {{err(11265), err(11011)}, ofNetDirPathMissing},
        {{err(11265), err(11109)}, ofNetDirOsError},
        {{err(ecGeneralSql, "Database is in SHUTDOWN mode")}, ofServerShutdown},
        {{err(ecGeneralSql, "syntax error")}, ofOther},
        {{err(ecKeyViolation)}, ofOther},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyOpenError(EDBEngineError(c.Errors)), c.Kind)
            << c.Errors.first().ErrorCode;
    // An error that does not come from the engine has no codes to go by. It is classified as
    // ofOther and, whatever its text says, is not an authentication error.
    EXPECT_EQ(ClassifyOpenError(EDatabaseError(QStringLiteral("plain"))), ofOther);
    EXPECT_TRUE(IsAuthenticationError(EDBEngineError(ecInvalidPassword, QStringLiteral("no"))));
    EXPECT_FALSE(IsAuthenticationError(EDatabaseError(QStringLiteral("no"))));
}

// Forgetting what the node points to when it goes.
TEST_P(DataNodeTest, FreedTasksAndNodesAreForgotten)
{
    TDatabus *bus = Bus();
    TDataNode *node = AddTable(bus, QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *other = AddTable(bus, QStringLiteral("Other"), QStringLiteral("parts"));
    TNodeTask *task = AddTask(bus, QStringLiteral("Shared"));
    // One task on two events and one node in two references: clearing only the first match when
    // the object is freed would leave a dangling pointer in the second.
    node->SetDataTask(dteBeforePost, task);
    node->SetDataTask(dteAfterPost, task);
    node->SetZoomNode(other);
    node->SetFoliage(other);
    delete task;
    EXPECT_EQ(node->DataTask(dteBeforePost), nullptr);
    EXPECT_EQ(node->DataTask(dteAfterPost), nullptr);
    delete other;
    EXPECT_EQ(node->ZoomNode(), nullptr) << "every reference to the freed node goes";
    EXPECT_EQ(node->Foliage(), nullptr);
    // A clone source must hold a client data set.
    TDataNode *third = AddTable(bus, QStringLiteral("Third"), QStringLiteral("parts"));
    // The third node holds a database table, so the setter ignores it and the source stays null
    // instead of failing later.
    node->SetCloneSource(third);
    EXPECT_EQ(node->CloneSource(), nullptr);
}

LV_MODEL_DB_DRIVERS(DataNodeTest);

} // namespace
