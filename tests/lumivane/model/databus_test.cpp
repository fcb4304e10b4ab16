/*
 * Drives a bus through streaming, loading, opening, closing, change detection, client notification
 * and freeing of its parts, and checks the order in which things happen. Scripted tasks and
 * logging clients append to one shared log, so a test can compare the interleaving of task runs
 * and notification codes with an expected list. The base fixture empties the log, sets the global
 * mode flags and installs a prompter double; a derived one adds a form, a counting node and eight
 * event tasks. Log, flags and hooks are process-wide, so a test must put back what it changes and
 * cannot share the process with another running test.
 */
#include "lumivane/model/bus/databus.h"

#include "scripted_task.h"

#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/trust_store_double.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/script_tasks.h"
#include "platform/classes/filer.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// What tasks and clients did, in order: "task:<name>" and "code:<n>".
std::vector<std::string> g_log;

// Tasks, services, clients and the terminate hook all write to the same vector. Separate logs
// could not show that a code arrived between two tasks, which is what the sequence tests compare.
void Log(const QString &entry)
{
    g_log.push_back(entry.toStdString());
}

// A task that records its runs. Streams under the name of a task kind the bus may hold.
class TBroadcaster : public TScriptedTask {
    LV_CLASS(TBroadcaster)

public:
    explicit TBroadcaster(TComponent *owner) : TScriptedTask(owner) {}

    // Start and stop entries have prefixes of their own, so Codes() leaves them out while a
    // comparison of the whole log still shows where services begin and end.
    void StartService() override { Log(QStringLiteral("start:") + Name()); }
    void StopService() override { Log(QStringLiteral("stop:") + Name()); }

protected:
    void Ran() override { Log(QStringLiteral("task:") + Name()); }
};

// The published parent is TProTask, not the direct C++ base, and the empty body adds no streamed
// property of this class's own.
LV_PUBLISHED(TBroadcaster, TProTask) {}

// A registered class that a bus stream may not name.
class TOutsider : public TComponent {
    LV_CLASS(TOutsider)
public:
    explicit TOutsider(TComponent *owner) : TComponent(owner) {}
};

// SetUp registers this class too, so when a load rejects it the reason cannot be that the class is
// unknown.
LV_PUBLISHED(TOutsider, TComponent) {}

// A folder that counts itself among the bus's open data sets while it is open, as a data node
// does.
class TCountingNode : public TFolder {
public:
    explicit TCountingNode(TComponent *owner) : TFolder(owner) {}
    void Open() override
    {
        // The state before the call decides whether the count moves, so the bus gets one step per
        // real transition. Two Open calls in a row add 1, not 2, and an Open that leaves the
        // folder closed adds nothing.
        const bool was = IsOpen();
        TFolder::Open();
        if (!was && IsOpen()) GetNodeBus()->ChangeOpenCount(1);
    }
    void Close() override
    {
        // Read before the base call, since afterwards the node no longer tells whether it was
        // open. Closing a node that is already closed must not lower the count, or the bus would
        // count fewer open data sets than it has.
        const bool was = IsOpen();
        TFolder::Close();
        if (was) GetNodeBus()->ChangeOpenCount(-1);
    }
};

// The bus owns the task through the constructor argument, so the returned pointer is borrowed: it
// dies with the bus, with ClearContents or with an explicit delete. The name is set before any run
// because the log entries are built from it.
TBroadcaster *AddTask(TDatabus *bus, const QString &name)
{
    auto *task = new TBroadcaster(bus);
    task->SetName(name);
    task->NewGUID();
    return task;
}

// Without a master the folder goes under the root folder, so the bus must have one already.
// CreateNamed provides it; a bus made with the plain constructor needs CreateRootFolder first.
TFolder *AddFolder(TDatabus *bus, const QString &name, TProtoNode *master = nullptr)
{
    auto *folder = new TFolder(bus);
    folder->SetName(name);
    folder->NewGUID();
    folder->SetMasterNode(master ? master : bus->RootFolder());
    return folder;
}

// Constructing the client registers it, and destroying it takes it off the bus, so the caller must
// hold the result for as long as codes are to be logged.
std::unique_ptr<TBusClient> LoggingClient(TDatabus *bus)
{
    return std::make_unique<TBusClient>(
        bus, [](TDatabus *, int code, TObject *) { Log(QStringLiteral("code:%1").arg(code)); });
}

// Filters the log down to notification codes, for tests that don't care about tasks. The rfind at
// position 0 is a prefix test: a log of "task:A", "code:12", "stop:A" gives just "code:12".
std::vector<std::string> Codes()
{
    std::vector<std::string> codes;
    for (const std::string &entry : g_log)
        if (entry.rfind("code:", 0) == 0) codes.push_back(entry);
    return codes;
}

class DatabusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Class names must be known before a stream that names them is read, so this comes ahead
        // of anything a test body loads.
        RegisterClasses({TBroadcaster::StaticClassInfo(), TOutsider::StaticClassInfo()});
        g_log.clear();
        InactiveMode = false;
        DesignerMode = false;
        // Records the last step of a termination as a log entry, so tests can place it against the
        // codes and tasks around it.
        TerminateProgramService = [](TDatabus *) { Log(QStringLiteral("terminate")); };
        // Load and save failures are shown: the double records them instead of a dialog.
        m_prompts = TPrompterDouble::Install();
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a folder that was not created.
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        // Termination happens once per process and leaves this flag set. Without the reset, a
        // later test in the same process would find TerminateProgram doing nothing.
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // Must stay declared before the trust store double, whose initializer takes this folder's
    // path: members are constructed in declaration order.
    QTemporaryDir m_dir;
    TBusTestScope m_scope;
    // The buses the tests write are the user's own.
    TTrustStoreDouble m_trust{{m_dir.path()}};
    // Borrowed from the installed double, so use it between SetUp and TearDown only. Tests queue
    // replies in Answers before the call that asks, and read Records afterwards.
    TPrompterDouble *m_prompts = nullptr;
};

// ---- Streaming ---------------------------------------------------------------------------------

class DatabusRoundTrip : public DatabusTest, public ::testing::WithParamInterface<const char *> {};

// Compares at two levels. Equal text and bytes show that the copy writes what the source writes;
// the single checks that follow catch a property that writing drops from both and that would
// therefore compare equal.
TEST_P(DatabusRoundTrip, NodesTasksAndSettingsReadBackIdentically)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *orders = AddFolder(bus.get(), "Orders");
    // The values set here differ from those of a fresh object. A default would read back correctly
    // even if it were never written, and would prove nothing.
    orders->SetDisplayLabel("Orders of 2026");
    orders->SetShortLabel("Ord");
    TFolder *archive = AddFolder(bus.get(), "Archive", orders);
    archive->SetOpenOnDemand(false);
    archive->SetHelpContext(17);
    TFolder *hidden = AddFolder(bus.get(), "Hidden");
    hidden->SetVisible(false);
    TBroadcaster *loaded = AddTask(bus.get(), "Greeting");
    TBroadcaster *doIt = AddTask(bus.get(), "DoIt");
    // Each task is held by one bus event and one node event, so references from both kinds of
    // holder have to resolve to the same task after reading.
    bus->SetTaskEvent(bteOnLoaded, loaded);
    bus->SetTaskEvent(bteOnMathError, doIt);
    archive->SetTaskEvent(nteOnDoIt, doIt);
    orders->SetTaskEvent(nteOnTerminalTest, loaded);
    bus->ConnectionCache()->SetTableLimit(5);
    bus->ConnectionCache()->SetIntelligence(intLow);
    bus->Help()->SetURL("help/sales.chm");
    bus->SetTitle("Sales");
    bus->SetLocale(1049);
    // Has no check of its own further down; the text and byte comparisons are what cover it.
    bus->Permission()->SetMaxInstance(0);
    bus->SetLoginDigest(QByteArray::fromHex("ab01ff"));

    const QString path = Path(QString("sales") + GetParam());
    WriteComponentFile(path, bus.get(), QString());

    std::unique_ptr<TDatabus> copy(TDatabus::CreateFromFile(nullptr, false, path));
    TStringList written, read;
    ComponentToTextLines(bus.get(), written);
    ComponentToTextLines(copy.get(), read);
    // The text goes first because a mismatch there prints readable property lines, while a
    // difference in the bytes is hard to interpret.
    EXPECT_EQ(read.Text().toStdString(), written.Text().toStdString());
    EXPECT_EQ(ComponentToBytes(copy.get()), ComponentToBytes(bus.get()));

    EXPECT_EQ(copy->Name(), RootBusName);
    EXPECT_EQ(copy->GetGUID(), bus->GetGUID());
    EXPECT_EQ(copy->OwnTitle(), "Sales");
    EXPECT_EQ(copy->Locale(), 1049);
    EXPECT_EQ(copy->ConnectionCache()->TableLimit(), 5);
    EXPECT_EQ(copy->ConnectionCache()->Intelligence(), intLow);
    EXPECT_EQ(copy->Help()->URL(), "help/sales.chm");
    EXPECT_EQ(copy->LoginDigest(), QByteArray::fromHex("ab01ff"));

    ASSERT_NE(copy->RootFolder(), nullptr);
    EXPECT_EQ(copy->RootFolder()->Name(), RootNodeName);
    EXPECT_FALSE(copy->RootFolder()->Visible());
    // Looked up in lower case although the node is named "Orders": finding a node by name ignores
    // case.
    TProtoNode *cOrders = copy->FindNodeByName("orders");
    TProtoNode *cArchive = copy->FindNodeByName("Archive");
    TProtoNode *cHidden = copy->FindNodeByName("Hidden");
    // Has to be fatal, since the checks that follow dereference all three pointers.
    ASSERT_TRUE(cOrders && cArchive && cHidden);
    EXPECT_EQ(cOrders->MasterNode(), copy->RootFolder());
    EXPECT_EQ(cArchive->MasterNode(), cOrders);
    // Levels count from the root folder at 0: Orders is at 1 and Archive, its child, at 2.
    EXPECT_EQ(cArchive->Level(), 2);
    EXPECT_EQ(cOrders->DisplayLabel(), "Orders of 2026");
    EXPECT_EQ(cOrders->ShortLabel(), "Ord");
    EXPECT_FALSE(cArchive->OpenOnDemand());
    EXPECT_EQ(cArchive->HelpContext(), 17);
    EXPECT_FALSE(cHidden->Visible());
    // Hidden is a child of the root but not a visible one, so the two lists differ by exactly that
    // node. Archive is in neither, being a child of Orders.
    EXPECT_EQ(copy->RootFolder()->VisibleChildList(), QList<TProtoNode *>({cOrders}));
    EXPECT_EQ(copy->RootFolder()->Children(), QList<TProtoNode *>({cOrders, cHidden}));

    TProTask *cGreeting = copy->FindTaskByName("Greeting");
    TProTask *cDoIt = copy->FindTaskByName("DoIt");
    ASSERT_TRUE(cGreeting && cDoIt);
    // The copy must refer to tasks of its own. A pointer to a task of the source bus would dangle
    // once that bus is freed.
    EXPECT_NE(cGreeting, loaded);
    EXPECT_EQ(copy->TaskEvent(bteOnLoaded), cGreeting);
    EXPECT_EQ(copy->TaskEvent(bteOnMathError), cDoIt);
    EXPECT_EQ(cArchive->TaskEvent(nteOnDoIt), cDoIt);
    EXPECT_EQ(cOrders->TaskEvent(nteOnTerminalTest), cGreeting);
    EXPECT_EQ(copy->Tasks().size(), 2);
    // Orders, Archive and Hidden, plus the root folder, which counts as a node as well.
    EXPECT_EQ(copy->Nodes().size(), 4);
    // Loading ends by taking the content hash, so a bus that was just read counts as unchanged.
    EXPECT_FALSE(copy->ContentChanged());
}

// A task made for one use is no part of the bus: the file and the content hash leave it out,
// and a reference to it reads back empty.
TEST_P(DatabusRoundTrip, TransientTasksStayOutOfTheFileAndTheHash)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *orders = AddFolder(bus.get(), "Orders");
    TBroadcaster *kept = AddTask(bus.get(), "Kept");
    orders->SetTaskEvent(nteOnDoIt, kept);
    // Makes the present content the baseline, so that each ContentChanged below answers for the
    // steps made since then.
    bus->StoreHash();

    TBroadcaster *once = AddTask(bus.get(), "Once");
    once->SetTransient(true);
    EXPECT_FALSE(bus->ContentChanged()) << "a transient task changes nothing worth saving";
    orders->SetTaskEvent(nteOnApply, once);
    EXPECT_FALSE(bus->ContentChanged()) << "nor does a reference to it";
    // Clearing the flag shows that it is the flag which keeps the task and the reference to it out
    // of the hash. It is set again before the file is written, so the file has to leave both out.
    once->SetTransient(false);
    EXPECT_TRUE(bus->ContentChanged()) << "a task that is kept is part of the bus";
    once->SetTransient(true);

    const QString path = Path(QString("once") + GetParam());
    WriteComponentFile(path, bus.get(), QString());
    // Only this form is searched for names as plain text; the checks on the copy further down
    // cover both forms.
    if (QString(GetParam()) == ".zqx") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("Kept"));
        EXPECT_FALSE(text.contains("Once"));
    }

    std::unique_ptr<TDatabus> copy(TDatabus::CreateFromFile(nullptr, false, path));
    // A reference to a task missing from the file could surface as a load error. The double would
    // have recorded the prompt, so an empty list shows that the load went through silently.
    EXPECT_TRUE(m_prompts->Records.empty());
    TProtoNode *cOrders = copy->FindNodeByName("Orders");
    ASSERT_NE(cOrders, nullptr);
    ASSERT_NE(copy->FindTaskByName("Kept"), nullptr);
    EXPECT_EQ(copy->FindTaskByName("Once"), nullptr);
    EXPECT_EQ(cOrders->TaskEvent(nteOnDoIt), copy->FindTaskByName("Kept"));
    EXPECT_EQ(cOrders->TaskEvent(nteOnApply), nullptr);
    EXPECT_EQ(copy->Tasks().size(), 1);
}

// Runs both round-trip tests once per extension. The path is all that differs between the runs, so
// the file form follows from the extension.
INSTANTIATE_TEST_SUITE_P(Forms, DatabusRoundTrip, ::testing::Values(".zqm", ".zqx"));

TEST_F(DatabusTest, TextFormWritesOnlyWhatTheSchemaStores)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *top = AddFolder(bus.get(), "Top");
    AddFolder(bus.get(), "Below", top);
    TStringList lines;
    ComponentToTextLines(bus.get(), lines);
    const QString text = lines.Text();
    // No title of its own, no digest, a root folder without label or visibility, a direct
    // child of the root without its master.
    EXPECT_FALSE(text.contains("Title =")) << qPrintable(text);
    EXPECT_FALSE(text.contains("F32 =")) << qPrintable(text); // not a GUID holding "F32"
    EXPECT_TRUE(text.contains("RootFolder = RootNode")) << qPrintable(text);
    EXPECT_FALSE(text.contains("DisplayLabel")) << qPrintable(text);
    EXPECT_FALSE(text.contains("Level")) << qPrintable(text);
    // Two folders exist but one master is written: Below names Top, while Top hangs directly under
    // the root and leaves its master out.
    EXPECT_EQ(text.count("MasterNode ="), 1) << qPrintable(text);
    EXPECT_TRUE(text.contains("MasterNode = Top")) << qPrintable(text);

    bus->SetLoginDigest(QByteArray::fromHex("0aff"));
    lines.Clear();
    ComponentToTextLines(bus.get(), lines);
    // The digest is written as quoted upper-case hex, two digits a byte: 0x0a and 0xff become
    // '0AFF', with the leading zero kept.
    EXPECT_TRUE(lines.Text().contains("F32 = '0AFF'")) << qPrintable(lines.Text());
}

TEST_F(DatabusTest, AStreamNamingAClassOutsideTheListIsNotRead)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    AddFolder(bus.get(), "Kept");
    auto *outsider = new TOutsider(bus.get());
    outsider->SetName("Stranger");
    const QString path = Path("outsider.zqm");
    WriteComponentFile(path, bus.get(), QString());

    TDatabus reader(nullptr);
    m_prompts->Answers.push_back({kPromptNo}); // do not go on past the unreadable component
    // Declining to go on ends the load with a false result and an error text that names the class,
    // not with an exception reaching the caller.
    EXPECT_FALSE(reader.LoadFromFile(path));
    EXPECT_TRUE(reader.LastErrorText().contains("TOutsider")) << qPrintable(reader.LastErrorText());
    EXPECT_EQ(reader.FindComponent("Stranger"), nullptr);
}

TEST_F(DatabusTest, AMissingFileFailsTheLoad)
{
    TDatabus bus(nullptr);
    EXPECT_FALSE(bus.LoadFromFile(Path("nothing.zqm")));
    EXPECT_FALSE(bus.LastErrorText().isEmpty());
    EXPECT_FALSE(bus.IsModified());
    // A bus from the plain constructor has no root folder until it is loaded, made new or given
    // one, and a failed load must not leave one behind.
    EXPECT_FALSE(bus.HasRootFolder());
}

// ---- Titles and identity -------------------------------------------------------------------------

TEST_F(DatabusTest, TitlesAndGuid)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(bus->GetGUID().size(), 38);
    EXPECT_TRUE(bus->GetGUID().startsWith('{') && bus->GetGUID().endsWith('}'));
    // The title falls back in steps: the bus's own title if it has one, else its full path, else
    // "Untitled".
    EXPECT_EQ(bus->GetTitle(), "Untitled");
    bus->URL()->SetFullPath("/data/orders.zqm");
    EXPECT_EQ(bus->GetTitle(), "/data/orders.zqm");
    bus->SetTitle(QString(40, 'x'));
    // A long title is cut to 29 characters plus three dots, 32 in all. The 40 given here lose
    // their last 11.
    EXPECT_EQ(bus->GetShortTitle(), QString(29, 'x') + "...");
    bus->SetTitle("  Short  ");
    EXPECT_EQ(bus->GetShortTitle(), "Short");
}

// A bus shown by a task node of another bus takes that node's label as its title, as a caption.
TEST_F(DatabusTest, AHostedBusIsTitledByItsHostsLabel)
{
    std::unique_ptr<TDatabus> outer(TDatabus::CreateNamed(nullptr));
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(QStringLiteral("Own title"));
    auto *host = new TTask(outer.get());
    host->SetName(QStringLiteral("Browser"));
    bus->SetHostNode(host);
    // The ampersand that marks a shortcut key is dropped, and so is a run of dots at the end:
    // "Orders.." loses both. A single final dot stays, as does one inside the text, so "Co. &Ltd."
    // becomes "Co. Ltd.". An empty label falls back to the node's name.
    const struct {
        const char *label;
        const char *title;
    } cases[] = {{"&Customers...", "Customers"},
                 {"Orders..", "Orders"},
                 {"Co. &Ltd.", "Co. Ltd."},
                 {"", "Browser"}};
    for (const auto &c : cases) {
        host->SetTitle(QString::fromUtf8(c.label));
        EXPECT_EQ(bus->GetTitle(), QString::fromUtf8(c.title)) << c.label;
    }
    // The host's label takes precedence without overwriting anything: once the host is gone, the
    // bus's own title shows again.
    bus->SetHostNode(nullptr);
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Own title"));
}

TEST_F(DatabusTest, ListDialogWithoutHandlerChoosesNothing)
{
    TDatabus bus(nullptr);
    TStringList list;
    list.Add("one");
    list.Add("two");
    int index = 1;
    EXPECT_FALSE(bus.ListDialog("Pick", list, index));
    // The index passed in was 1, so the call itself sets -1 when nobody can choose; a caller
    // cannot mistake its old value for a choice.
    EXPECT_EQ(index, -1);
    bus.OnListDialog = [](const QString &, const TStrings &items, int &chosen) {
        chosen = items.Count() - 1;
    };
    // Starts from 0 so that the 1 checked afterwards, the last of two items, can only come from
    // the handler.
    index = 0;
    EXPECT_TRUE(bus.ListDialog("Pick", list, index));
    EXPECT_EQ(index, 1);
}

// ---- After-load sequence -------------------------------------------------------------------------

// A bus on a form, saved with an AfterInstall and an OnLoaded task.
QString SaveBusWithStartupTasks(const QString &path, bool enterGranted)
{
    // The form owns the bus and frees it on return, so nothing but the written file is left for
    // the caller to use.
    TForm form(nullptr);
    TDatabus *bus = TDatabus::CreateNamed(&form);
    AddFolder(bus, "Orders");
    bus->SetTaskEvent(bteAfterInstall, AddTask(bus, "Install"));
    bus->SetTaskEvent(bteOnLoaded, AddTask(bus, "Loaded"));
    bus->SetTaskEvent(bteOnDenyAccess, AddTask(bus, "Deny"));
    // The denial is written with the bus and takes effect in whoever loads the file, not in this
    // one.
    if (!enterGranted) bus->Permission()->Enter()->Deny();
    WriteComponentFile(path, bus, QString());
    return path;
}

TEST_F(DatabusTest, AfterLoadRunsAfterInstallOnceThenOnLoadedThenReportsTheContent)
{
    const QString path = SaveBusWithStartupTasks(Path("startup.zqm"), true);
    TForm form(nullptr);
    auto *bus = new TDatabus(&form);
    // Registered before the load, or the codes sent during it would be missed.
    auto client = LoggingClient(bus);
    ASSERT_TRUE(bus->LoadFromFile(path));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"task:Install", "code:10", "task:Loaded", "code:1"}));
    // Running the install task empties its event and leaves the bus modified. The task itself
    // stays in the bus, as the three tasks counted after the second load show.
    EXPECT_TRUE(bus->IsModified());
    EXPECT_EQ(bus->TaskEvent(bteAfterInstall), nullptr);

    // The bus was saved without its AfterInstall task: the next load runs only OnLoaded.
    g_log.clear();
    // Loading into a bus that already has content sends codes 13 and 9 before the new content's
    // own sequence. The first load, into an empty bus, had neither.
    ASSERT_TRUE(bus->LoadFromFile(path));
    EXPECT_EQ(g_log, (std::vector<std::string>{"code:13", "code:9", "task:Loaded", "code:1"}));
    // The old content left every list: only the three tasks of the file are known.
    EXPECT_EQ(bus->Tasks().size(), 3);
    // The root folder and Orders; nodes of the first load would have made it four.
    EXPECT_EQ(bus->Nodes().size(), 2);
}

TEST_F(DatabusTest, ABusTheUserMayNotEnterNeitherInstallsNorSaves)
{
    const QString path = SaveBusWithStartupTasks(Path("denied.zqm"), false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept for a byte comparison after the load. A load that ran the install task would save the
    // bus back to this file, so identical bytes show that the refusal came before that step.
    const QByteArray before = file.readAll();
    file.close();

    TForm form(nullptr);
    auto *bus = new TDatabus(&form);
    EXPECT_THROW(bus->LoadFromFile(path), EAbort);
    EXPECT_EQ(g_log, (std::vector<std::string>{"task:Deny", "terminate"}));
    // The exception leaves LoadFromFile halfway, and the loading state must be taken back on that
    // way out too: a bus stuck in it would send no structure changes.
    EXPECT_FALSE(bus->IsLoading());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(DatabusTest, TerminateProgramRunsOnceAndAbortsUnlessHandlingAnException)
{
    TDatabus bus(nullptr);
    auto client = LoggingClient(&bus);
    // In this state TerminateProgram returns normally instead of throwing EAbort, so no second
    // exception is raised while one is being handled.
    bus.SetState(bsHandlingException, true);
    EXPECT_NO_THROW(TerminateProgram(&bus));
    EXPECT_EQ(g_log, (std::vector<std::string>{"code:42", "terminate"}));
    EXPECT_TRUE(IsShuttingDown());
    g_log.clear();
    bus.SetState(bsHandlingException, false);
    // The closing flag is set by now, so the call does nothing at all. It doesn't throw either,
    // although the handling state is off.
    EXPECT_NO_THROW(TerminateProgram(&bus)); // once per program
    EXPECT_TRUE(g_log.empty());

    // Clearing the flag lets a termination run again, this time outside exception handling, where
    // it has to end in EAbort.
    SetClosingFlag(false);
    EXPECT_THROW(TerminateProgram(&bus), EAbort);
}

TEST_F(DatabusTest, StartupTasksOfABusFromOutsideRunOnlyWhenAllowed)
{
    const QString path = SaveBusWithStartupTasks(Path("outside.zqm"), true);
    TFileStream stream(path, fmOpenRead);
    for (const bool allow : {false, true}) {
        g_log.clear();
        m_prompts->Records.clear();
        // Queued before the load, which takes it as the reply to its question. The first pass
        // answers no, the second yes.
        m_prompts->Answers.push_back({allow ? kPromptYes : kPromptNo});
        TForm form(nullptr);
        auto *bus = new TDatabus(&form);
        // The same stream serves every pass, and each read leaves its position behind the data.
        stream.SetPosition(0);
        bus->LoadFromStream(stream);
        ASSERT_EQ(m_prompts->Records.size(), 1u);
        EXPECT_EQ(m_prompts->Records.at(0).Kind, pkYesNoCancel);
        if (allow)
            EXPECT_EQ(g_log, (std::vector<std::string>{"task:Install", "task:Loaded"}));
        else
            EXPECT_TRUE(g_log.empty()) << g_log.front();
        // The answer decides about the startup tasks alone; the content is loaded in both passes.
        ASSERT_NE(bus->FindNodeByName("Orders"), nullptr);
    }
    // A stream the program trusts runs them without asking.
    g_log.clear();
    m_prompts->Records.clear();
    TForm form(nullptr);
    auto *bus = new TDatabus(&form);
    stream.SetPosition(0);
    bus->LoadFromStream(stream, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"task:Install", "task:Loaded"}));
    EXPECT_TRUE(m_prompts->Records.empty());
}

TEST_F(DatabusTest, WithoutAFormTheLoadOnlyReportsTheContent)
{
    const QString path = SaveBusWithStartupTasks(Path("plain.zqm"), true);
    // Has no owner and so no form, in contrast to the other startup tests, which create the bus on
    // one.
    TDatabus bus(nullptr);
    auto client = LoggingClient(&bus);
    ASSERT_TRUE(bus.LoadFromFile(path));
    // AfterInstall runs (step 3), OnLoaded waits for a hosting form.
    EXPECT_EQ(g_log, (std::vector<std::string>{"task:Install", "code:10", "code:1"}));
}

TEST_F(DatabusTest, AnEmptyBusLoadedOutsideDesignStaysUnmodified)
{
    const QString path = Path("empty.zqm");
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        WriteComponentFile(path, bus.get(), QString());
    }
    TDatabus bus(nullptr);
    auto client = LoggingClient(&bus);
    ASSERT_TRUE(bus.LoadFromFile(path));
    EXPECT_FALSE(bus.IsModified());
    // Not even code 1 is sent: a bus that holds nothing but its root folder has no content to
    // report.
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DatabusTest, AQuietBusKeepsItsQuietBitAfterLoading)
{
    const QString path = SaveBusWithStartupTasks(Path("quiet.zqm"), true);
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, path));
    // Quiet was asked for through the second argument of CreateFromFile and belongs to the bus for
    // good, whereas the loading bits checked next concern the load alone.
    EXPECT_TRUE(bus->HasState(bsQuiet));
    EXPECT_FALSE(bus->HasState(bsConstructorLoad | bsLoading));
    EXPECT_TRUE(bus->IsQuiet());
}

TEST_F(DatabusTest, ANewBusHasARootFolderAndNoLocation)
{
    TDatabus bus(nullptr);
    auto client = LoggingClient(&bus);
    bus.URL()->SetFullPath(Path("old.zqm"));
    bus.NewBus();
    ASSERT_TRUE(bus.HasRootFolder());
    // The root folder doesn't count as content: the bus is empty although it has one.
    EXPECT_TRUE(bus.IsEmpty());
    EXPECT_FALSE(bus.IsModified());
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:3"}));
    EXPECT_FALSE(bus.HasState(bsNewBus));
    EXPECT_EQ(bus.GetGUID().size(), 38);
}

// ---- Opening and closing -------------------------------------------------------------------------

class DatabusOpenTest : public DatabusTest {
protected:
    void SetUp() override
    {
        DatabusTest::SetUp();
        m_form = std::make_unique<TForm>(nullptr);
        m_bus = TDatabus::CreateNamed(m_form.get());
        m_node = new TCountingNode(m_bus);
        m_node->SetName("Orders");
        m_node->SetMasterNode(m_bus->RootFolder());
        // The first entry spells out std::pair so that the list's element type can be deduced; the
        // plain braces after it convert to that type. The order of creation matters as well,
        // because services start and stop in it.
        for (auto [event, name] : {std::pair{bteBeforeOpen, "BusBeforeOpen"},
                                   {bteAfterOpen, "BusAfterOpen"},
                                   {bteBeforeClose, "BusBeforeClose"},
                                   {bteAfterClose, "BusAfterClose"}})
            m_bus->SetTaskEvent(event, AddTask(m_bus, name));
        for (auto [event, name] : {std::pair{nteBeforeOpen, "NodeBeforeOpen"},
                                   {nteAfterOpen, "NodeAfterOpen"},
                                   {nteBeforeClose, "NodeBeforeClose"},
                                   {nteAfterClose, "NodeAfterClose"}})
            m_node->SetTaskEvent(event, AddTask(m_bus, name));
        m_client = LoggingClient(m_bus);
        // Building the bus may already have logged something, so the log is emptied last and each
        // test starts with a clean one.
        g_log.clear();
    }
    // The client goes first, then the form together with the bus and node it owns, and the base
    // fixture last, so that its hook and prompter double are still in place while the bus is
    // destroyed.
    void TearDown() override
    {
        m_client.reset();
        m_form.reset();
        DatabusTest::TearDown();
    }

    std::unique_ptr<TForm> m_form;
    TDatabus *m_bus = nullptr;
    TCountingNode *m_node = nullptr;
    std::unique_ptr<TBusClient> m_client;
};

TEST_F(DatabusOpenTest, OpenAndCloseRunTasksAndSendCodesInOrder)
{
    // The bus's before-open task runs ahead of any code. Code 33 comes before and after the node's
    // own two tasks, and services start once code 2 is out, in the order the tasks were made. The
    // after-open task comes last and so finds every service started.
    m_bus->Open();
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "task:BusBeforeOpen", "code:11", "code:33", "task:NodeBeforeOpen",
                         "task:NodeAfterOpen", "code:33", "code:2", "start:BusBeforeOpen",
                         "start:BusAfterOpen", "start:BusBeforeClose", "start:BusAfterClose",
                         "start:NodeBeforeOpen", "start:NodeAfterOpen", "start:NodeBeforeClose",
                         "start:NodeAfterClose", "task:BusAfterOpen"}));
    EXPECT_TRUE(m_bus->IsOpened());
    EXPECT_TRUE(m_bus->IsActive());
    EXPECT_TRUE(m_node->IsOpen());

    g_log.clear();
    // Not a mirror image of opening: code 12 precedes the before-close task. Services stop before
    // the node closes, so none is running while data goes away, and code 9 follows the node's
    // tasks.
    m_bus->Close();
    EXPECT_EQ(g_log,
              (std::vector<std::string>{
                  "code:12", "task:BusBeforeClose", "stop:BusBeforeOpen", "stop:BusAfterOpen",
                  "stop:BusBeforeClose", "stop:BusAfterClose", "stop:NodeBeforeOpen",
                  "stop:NodeAfterOpen", "stop:NodeBeforeClose", "stop:NodeAfterClose",
                  "task:NodeBeforeClose", "task:NodeAfterClose", "code:9", "task:BusAfterClose"}));
    EXPECT_FALSE(m_bus->IsOpened());
    EXPECT_FALSE(m_bus->IsActive());
    EXPECT_FALSE(m_node->IsOpen());
    EXPECT_FALSE(m_bus->HasState(bsOpening | bsClosing));
}

TEST_F(DatabusOpenTest, OnlyTheOutermostRebuildClosesAndReopens)
{
    // On an inactive bus the brackets do nothing and the end does not open it.
    m_bus->BeginRebuild();
    m_bus->BeginRebuild();
    // Brackets on an inactive bus aren't counted, so the single end that follows has nothing to
    // match and cannot open the bus.
    EXPECT_EQ(m_bus->RebuildDepth(), 0);
    m_bus->EndRebuild();
    EXPECT_TRUE(Codes().empty());
    EXPECT_FALSE(m_bus->IsOpened());

    m_bus->Open();
    g_log.clear();
    // Traced by depth: the first begin closes the bus (codes 12 and 9), the second only counts to
    // 2. The first end goes back to 1 and sends nothing; the second reaches 0 and reopens with 11,
    // 33, 33 and 2, six codes in all.
    m_bus->BeginRebuild();
    m_bus->BeginRebuild();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:12", "code:9"}));
    EXPECT_EQ(m_bus->RebuildDepth(), 2);
    m_bus->EndRebuild();
    EXPECT_EQ(Codes().size(), 2u);
    EXPECT_FALSE(m_bus->IsOpened());
    m_bus->EndRebuild();
    EXPECT_TRUE(m_bus->IsOpened());
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:12", "code:9", "code:11", "code:33",
                                                 "code:33", "code:2"}));
    m_bus->EndRebuild(); // unmatched: nothing
    EXPECT_EQ(Codes().size(), 6u);
}

TEST_F(DatabusOpenTest, StructureChangesAreSentWhenTheOutermostUpdateEnds)
{
    m_bus->EndUpdate(); // unmatched: nothing
    EXPECT_EQ(m_bus->UpdateDepth(), 0);
    EXPECT_TRUE(Codes().empty());

    m_bus->BeginUpdate();
    m_bus->BeginUpdate();
    // Creating the folder and moving it twice inside the brackets must fold into one code 37, held
    // back until the depth returns to 0.
    auto *child = new TFolder(m_bus);
    child->SetName("Child");
    child->SetMasterNode(m_node);
    child->SetMasterNode(m_bus->RootFolder());
    m_bus->EndUpdate();
    EXPECT_TRUE(Codes().empty());
    m_bus->EndUpdate();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:37"}));

    // Outside brackets every change is sent; while loading none is.
    g_log.clear();
    child->SetMasterNode(m_node);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:37"}));
    g_log.clear();
    // Sets the state by hand to stand for a load in progress. The move in between is not made up
    // for afterwards: clearing the state sends nothing either.
    m_bus->SetState(bsLoading, true);
    child->SetMasterNode(m_bus->RootFolder());
    m_bus->SetState(bsLoading, false);
    EXPECT_TRUE(Codes().empty());
}

// A node freed on its own tells the clients once, after it and its subtree left the bus.
TEST_F(DatabusOpenTest, FreeingANodeWithItsSubtreeSendsOneStructureChange)
{
    auto *parent = new TFolder(m_bus);
    parent->SetName("Parent");
    auto *child = new TFolder(m_bus);
    child->SetName("Child");
    child->SetMasterNode(parent);
    m_bus->Open();
    g_log.clear();

    // Frees the child along with its parent. Two nodes leave, yet clients hear of one change, and
    // the depth of 0 checked below shows that no update bracket stays open.
    delete parent;
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:37"}));
    EXPECT_EQ(m_bus->FindComponent("Parent"), nullptr);
    EXPECT_EQ(m_bus->FindComponent("Child"), nullptr);
    EXPECT_EQ(m_bus->UpdateDepth(), 0);
}

TEST_F(DatabusOpenTest, RequestsGoToClientsOnlyWhenTheBusHasAForm)
{
    const QString path = Path("request.zqm");
    m_bus->URL()->SetFullPath(path);
    m_bus->Open();
    m_bus->SetModified(); // an open, modified bus may be saved
    g_log.clear();
    m_bus->Reload();
    m_bus->Refresh();
    m_bus->Save();
    // Reload, Refresh and Save each become a request, 30, 31 and 32 in that order, for the clients
    // of the form to carry out.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:30", "code:31", "code:32"}));
    EXPECT_FALSE(QFile::exists(path)); // nothing was saved by the bus itself

    // Without a form the bus does the work.
    TDatabus plain(nullptr);
    // Needed because this bus comes from the plain constructor, and AddFolder puts its folder
    // under the root.
    plain.CreateRootFolder();
    AddFolder(&plain, "Only");
    plain.SetTitle("Before");
    plain.URL()->SetFullPath(path);
    plain.EnterDesign(); // a bus in design may be saved though it is not open
    auto client = LoggingClient(&plain);
    g_log.clear();
    plain.Save();
    ASSERT_TRUE(QFile::exists(path));
    // Changed in memory after the save, so that getting "Before" back proves the file was really
    // read again.
    plain.SetTitle("After");
    g_log.clear();
    plain.Reload();
    EXPECT_EQ(plain.OwnTitle(), "Before");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "code:30"), 0);
}

// ---- Change detection ----------------------------------------------------------------------------

TEST_F(DatabusTest, ContentHashFindsChangesUntilStored)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    EXPECT_FALSE(bus->ContentChanged());
    bus->SetTitle("Changed");
    EXPECT_TRUE(bus->ContentChanged());
    bus->StoreHash();
    EXPECT_FALSE(bus->ContentChanged());
    TFolder *folder = AddFolder(bus.get(), "New");
    EXPECT_TRUE(bus->ContentChanged());
    bus->StoreHash();
    // StoreHash clears this mark again, as checked below: storing means that the edits so far are
    // accounted for.
    bus->SetEditedInDesigner(true);
    folder->SetOpenOnDemand(false);
    EXPECT_TRUE(bus->ContentChanged());
    // Putting the old value back makes the bus unchanged again. The hash compares content and
    // doesn't count edits.
    folder->SetOpenOnDemand(true);
    EXPECT_FALSE(bus->ContentChanged());
    bus->StoreHash();
    EXPECT_FALSE(bus->EditedInDesigner());
    // Computing the hash leaves the state word as it was.
    EXPECT_FALSE(bus->HasState(bsHashing));
}

// A folder pattern outside the temporary folder: beside the test, or in the home folder when the
// test itself runs from a temporary folder.
static QString PermanentFolder(const char *name)
{
    const QString here = QDir::currentPath();
    // The question is asked for a path inside the folder, hence the appended "/x"; no such file is
    // made. QTemporaryDir replaces the six X at the end of the result, so "tracked" gives a folder
    // like "tracked-" plus six random characters.
    const QString base = IsInTempFolder(here + QStringLiteral("/x")) ? QDir::homePath() : here;
    return base + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("-XXXXXX");
}

TEST_F(DatabusTest, FileChangesOnDiskAreReportedWhenTracked)
{
    // A bus file in the temporary folder is never tracked: this one lies beside the test.
    QTemporaryDir local(PermanentFolder("tracked"));
    ASSERT_TRUE(local.isValid());
    const QString path = SaveBusWithStartupTasks(local.filePath("tracked.zqm"), true);
    TDatabus bus(nullptr);
    ASSERT_TRUE(bus.LoadFromFile(path));
    bus.URL()->SetFileTrack(false);
    auto client = LoggingClient(&bus);
    g_log.clear();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    // Closing flushes the appended byte, so that it is on disk when the bus looks.
    file.close();
    bus.CheckFileChanged(); // not tracked, not in design mode
    EXPECT_TRUE(Codes().empty());
    // Design mode makes the bus watch its file even with tracking off. The earlier check didn't
    // use the change up: it is still reported now.
    bus.EnterDesign();
    g_log.clear();
    bus.CheckFileChanged();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"code:44"}));
}

// ---- Clients -------------------------------------------------------------------------------------

TEST_F(DatabusTest, AClientRegisteredTwiceHearsEachCodeOnce)
{
    TDatabus bus(nullptr);
    int heard = 0;
    TBusClient client(&bus, [&heard](TDatabus *, int, TObject *) { ++heard; });
    // The constructor has registered the client already, so this is the second registration.
    // Without the check for duplicates, each code would arrive twice.
    bus.AddClient(&client);
    EXPECT_EQ(bus.ClientCount(), 1);
    bus.NotifyClients(bcUpdate);
    EXPECT_EQ(heard, 1);
}

TEST_F(DatabusTest, CodesArriveAsTheirLowByteWithTheSubject)
{
    TDatabus bus(nullptr);
    int code = -1;
    TObject *subject = nullptr;
    TBusClient client(&bus, [&](TDatabus *sender, int c, TObject *s) {
        EXPECT_EQ(sender, &bus);
        code = c;
        subject = s;
    });
    // 300 in all; the low byte, 300 minus 256, is 44.
    bus.NotifyClients(256 + 44, &bus);
    EXPECT_EQ(code, 44);
    EXPECT_EQ(subject, &bus);
}

TEST_F(DatabusTest, ClientsThatLeaveOrFreeOthersDuringAPass)
{
    TDatabus bus(nullptr);
    std::vector<std::string> heard;
    std::unique_ptr<TBusClient> first, second, third, fourth;
    first = std::make_unique<TBusClient>(&bus, [&](TDatabus *, int, TObject *) {
        heard.push_back("first");
        // Keep this last in the callback: the client holds the callback, so the captured
        // references may be gone once it is freed.
        first.reset(); // frees itself
    });
    second = std::make_unique<TBusClient>(&bus, [&](TDatabus *, int, TObject *) {
        heard.push_back("second");
        third.reset(); // frees a client later in the pass
        // A client made during the pass at any address does not join it.
        if (!fourth)
            fourth = std::make_unique<TBusClient>(
                &bus, [&](TDatabus *, int, TObject *) { heard.push_back("fourth"); });
    });
    third = std::make_unique<TBusClient>(
        &bus, [&](TDatabus *, int, TObject *) { heard.push_back("third"); });
    // Four clients get made and two are freed. "third" is gone before its turn and "fourth" came
    // too late for this pass, so two calls are logged and two clients remain.
    bus.NotifyClients(bcUpdate);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(bus.ClientCount(), 2);

    heard.clear();
    // On this pass "second" resets an already empty pointer, which does nothing, and finds
    // "fourth" in place, so the list of clients stays as it is.
    bus.NotifyClients(bcUpdate);
    EXPECT_EQ(heard, (std::vector<std::string>{"second", "fourth"}));
}

TEST_F(DatabusTest, ClientsOutliveTheirBusAndAFreedBusStopsThePass)
{
    auto bus = std::make_unique<TDatabus>(nullptr);
    std::vector<std::string> heard;
    TBusClient killer(bus.get(), [&](TDatabus *, int code, TObject *) {
        heard.push_back("killer:" + std::to_string(code));
        // Frees the bus from inside its own NotifyClients, which then has to stop without touching
        // the bus or its client list again.
        if (code == bcUpdate) bus.reset();
    });
    TBusClient after(bus.get(), [&](TDatabus *, int code, TObject *) {
        heard.push_back("after:" + std::to_string(code));
    });
    bus->NotifyClients(bcUpdate);
    // The bus sent nothing while it was destroyed, and the second client was not called.
    EXPECT_EQ(heard, (std::vector<std::string>{"killer:0"}));
    EXPECT_EQ(killer.Bus(), nullptr);
    EXPECT_EQ(after.Bus(), nullptr);
    after.Unregister(); // nothing to leave
}

// ---- Bookkeeping -------------------------------------------------------------------------------

TEST_F(DatabusTest, AFreedTaskIsClearedFromEveryEventThatHeldIt)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *folder = AddFolder(bus.get(), "Orders");
    TBroadcaster *task = AddTask(bus.get(), "Shared");
    TBroadcaster *other = AddTask(bus.get(), "Other");
    bus->SetTaskEvent(bteOnDeviceAttach, task);
    bus->SetTaskEvent(bteOnExit, other);
    folder->SetTaskEvent(nteOnShare, task);
    ASSERT_EQ(bus->Tasks().size(), 2);
    // Both holders, the bus and a node, have to drop the pointer, while the event holding the
    // other task keeps it. A missed one would dangle and be run at the next event.
    delete task;
    EXPECT_EQ(bus->TaskEvent(bteOnDeviceAttach), nullptr);
    EXPECT_EQ(folder->TaskEvent(nteOnShare), nullptr);
    EXPECT_EQ(bus->TaskEvent(bteOnExit), other);
    EXPECT_EQ(bus->Tasks(), QList<TProTask *>({other}));
    EXPECT_EQ(bus->FindTaskByName("Shared"), nullptr);
}

TEST_F(DatabusTest, FreeingAFolderFreesItsSubtree)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *top = AddFolder(bus.get(), "Top");
    TFolder *middle = AddFolder(bus.get(), "Middle", top);
    AddFolder(bus.get(), "Leaf", middle);
    TFolder *sibling = AddFolder(bus.get(), "Sibling");
    // The root folder, Top, Middle, Leaf and Sibling. Deleting Top takes three of them, including
    // Leaf two levels down.
    ASSERT_EQ(bus->Nodes().size(), 5);
    delete top;
    EXPECT_EQ(bus->Nodes(), QList<TProtoNode *>({bus->RootFolder(), sibling}));
    EXPECT_EQ(bus->RootFolder()->Children(), QList<TProtoNode *>({sibling}));
    EXPECT_EQ(bus->FindComponent("Leaf"), nullptr);
    // Sibling alone: the root folder is still there but is not visible.
    EXPECT_EQ(bus->CountVisibleNodes(), 1);
}

TEST_F(DatabusTest, NameAndNodePropertiesAreExemptFromTheRightsCheck)
{
    TDatabus bus(nullptr);
    EXPECT_TRUE(bus.IsPropertyExempt(GetPropInfo(&bus, "Name")));
    EXPECT_TRUE(bus.IsPropertyExempt(GetPropInfo(&bus, "RootFolder")));
    EXPECT_FALSE(bus.IsPropertyExempt(GetPropInfo(&bus, "Title")));
    // This property refers to a component as well, but to a task: it is nodes that are exempt, not
    // component references in general.
    EXPECT_FALSE(bus.IsPropertyExempt(GetPropInfo(&bus, "OnLoaded")));
}

TEST_F(DatabusTest, FormEventsRunTheFormTasks)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTaskEvent(bteOnFormShow, AddTask(bus.get(), "Shown"));
    bus->SetTaskEvent(bteOnFormActivate, AddTask(bus.get(), "Active"));
    // Three events arrive but only two tasks are assigned, so an event without a task must pass
    // quietly.
    for (int event : {1, 2, 3}) bus->FormEvent(event);
    EXPECT_EQ(g_log, (std::vector<std::string>{"task:Shown", "task:Active"}));
}

TEST_F(DatabusTest, SavingQuestionsFollowTheContentAndTheLocation)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->EnterDesign();                    // a bus in design may be saved though it is not open
    EXPECT_FALSE(bus->ShouldSaveOnExit()); // no location yet
    // A bus file in the temporary folder is no permanent location: this one lies beside the
    // test.
    QTemporaryDir local(PermanentFolder("saved"));
    ASSERT_TRUE(local.isValid());
    bus->URL()->SetFullPath(local.filePath("saved.zqm"));
    EXPECT_TRUE(bus->ShouldSaveOnExit());
    AddFolder(bus.get(), "Changed");
    EXPECT_FALSE(bus->ShouldAskSave()); // changed, but not in the designer
    bus->SetEditedInDesigner(true);
    EXPECT_TRUE(bus->ShouldAskSave());
    bus->StoreHash();
    // Set again because StoreHash cleared it. Otherwise the answer below would be false for want
    // of the mark, not because the content is unchanged.
    bus->SetEditedInDesigner(true);
    EXPECT_FALSE(bus->ShouldAskSave()); // edited, but nothing changed
}

TEST_F(DatabusTest, TheTaskEditorOpensThroughTheDesignerHookWhenOneIsInstalled)
{
    TDatabus bus(nullptr);
    bus.ShowTaskEditor(); // no hook: nothing happens
    QStringList seen;
    DesignerHook = [&](TComponent *itemOwner, TClass itemClass, const QString &word,
                       const QString &caption, const QString &second, const QString &file,
                       TComponent *owner) {
        EXPECT_EQ(itemOwner, &bus);
        EXPECT_EQ(owner, &bus);
        // Only the file name is kept, since the folder in front of it depends on the installation.
        seen << itemClass->ClassName << word << caption << second << QFileInfo(file).fileName();
    };
    bus.ShowTaskEditor();
    // The hook is global and captures locals of this test by reference, so it must be gone before
    // they are.
    DesignerHook = nullptr;
    EXPECT_EQ(seen, QStringList({"TProTask", "Task", "Tasks", "Task Editor", "TaskEdit.zqm"}));
}

TEST_F(DatabusTest, DestroyingABusRunsNoTaskAndSendsNoCode)
{
    auto *bus = TDatabus::CreateNamed(nullptr);
    auto *node = new TCountingNode(bus);
    node->SetName("Orders");
    node->SetMasterNode(bus->RootFolder());
    bus->SetTaskEvent(bteBeforeClose, AddTask(bus, "BusBeforeClose"));
    bus->SetTaskEvent(bteAfterClose, AddTask(bus, "BusAfterClose"));
    node->SetTaskEvent(nteAfterClose, AddTask(bus, "NodeAfterClose"));
    // Opened first, so that the close tasks would have a reason to run. If destruction went
    // through the ordinary close, they would appear in the log.
    bus->Open();
    ASSERT_TRUE(bus->IsActive());
    auto client = LoggingClient(bus);
    g_log.clear();
    delete bus;
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    EXPECT_EQ(client->Bus(), nullptr);
}

TEST_F(DatabusTest, FreeNamesAndComponentsOfNodes)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *one = AddFolder(bus.get(), "One");
    TFolder *two = AddFolder(bus.get(), "Two");
    (new TComponent(one))->SetName("Table1");
    auto *second = new TComponent(two);
    second->SetName("Table2");
    // Digits and blanks at the end are stripped to get the stem "Table", and numbering restarts at
    // 1. Table1 and Table2 are taken, though by components of different nodes, so the names are
    // unique across the whole bus.
    EXPECT_EQ(bus->MakeFreeNodeComponentName("Table 7"), "Table3");
    // Underscore, brackets and digit all go, leaving "Query", whose first number is free.
    EXPECT_EQ(bus->MakeFreeNodeComponentName("Query_(2)"), "Query1");
    EXPECT_EQ(bus->FindNodeComponent("table2"), second);
    EXPECT_EQ(bus->FindNodeComponent(""), nullptr);
    EXPECT_EQ(bus->GetFirstDataNode(), nullptr); // folders only
    EXPECT_EQ(bus->FindDataNodeByName("One"), nullptr);
}

TEST_F(DatabusTest, RightsAndKindQueries)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    EXPECT_TRUE(bus->CanExportData());
    bus->Permission()->DataExport()->Deny();
    EXPECT_FALSE(bus->CanExportData());
    EXPECT_TRUE(bus->CanMakeDataCard());
    // A global flag, kept and put back so that later tests see it as it was.
    const bool wasTemp = RunFromTempFolder;
    RunFromTempFolder = true;
    EXPECT_FALSE(bus->CanMakeDataCard());
    RunFromTempFolder = wasTemp;

    EXPECT_FALSE(bus->IsConfigBus());
    // What makes a configuration bus is its location: the answer changes with the path while the
    // content stays the same.
    bus->URL()->SetFullPath(AppConfigFileName());
    EXPECT_TRUE(bus->IsConfigBus());
    EXPECT_FALSE(bus->IsClassBrowserBus());
}

// ---- Form, help and files ----------------------------------------------------------------------

// A task kind that names files in its properties.
class TFileTask : public TScriptedTask {
    LV_CLASS(TFileTask)

public:
    explicit TFileTask(TComponent *owner) : TScriptedTask(owner) {}
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString Note() const { return m_note; }
    void SetNote(const QString &value) { m_note = value; }

private:
    QString m_fileName, m_note;
};

// Not registered in SetUp, because no test here reads this class from a stream.
LV_PUBLISHED(TFileTask, TProTask)
{
    // Both properties are strings, but the bus collects files from this one and not from Note, as
    // the file list test checks.
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("Note", &Self::Note, &Self::SetNote);
}

TEST_F(DatabusTest, ABusFloatsUnlessItsFormIsDockedIntoAnotherWindow)
{
    std::unique_ptr<TDatabus> loose(TDatabus::CreateNamed(nullptr));
    EXPECT_TRUE(loose->IsFloating()) << "no form";
    TForm form(nullptr);
    TDatabus *bus = TDatabus::CreateNamed(&form);
    ASSERT_EQ(bus->GetForm(), &form);
    EXPECT_TRUE(bus->IsFloating()) << "a window of its own";
    QWidget host;
    form.setParent(&host);
    EXPECT_FALSE(bus->IsFloating()) << "docked";
    // Has to happen before the test ends: the host is declared later and so destroyed first, and a
    // Qt parent deletes its children, which here would be a form living on the stack.
    form.setParent(nullptr);
    EXPECT_TRUE(bus->IsFloating());
}

TEST_F(DatabusTest, TheHelpFileIsBesideTheBusOrInAHelpFolderAbove)
{
    const auto touch = [this](const QString &name) {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QFile f(Path(name));
        // A fatal failure leaves the lambda only, which returns nothing; the test itself goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("work/help/guide.html"));
    touch(QStringLiteral("work/sub/manual.pdf"));
    touch(QStringLiteral("work/sub/bus.zqm"));
    // The test folder lies in the system's temporary folder: another one is named for the test,
    // so that the bus file counts as a permanent location.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Asked separately because qgetenv gives an empty value both for a variable set to nothing and
    // for one not set.
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    QDir().mkpath(Path(QStringLiteral("sys-tmp")));
    qputenv("TMPDIR", Path(QStringLiteral("sys-tmp")).toLocal8Bit());
    // Restores the variable from a destructor, so it also happens when a fatal assertion leaves
    // the test early.
    struct RestoreTemp {
        QByteArray value;
        bool had;
        ~RestoreTemp()
        {
            if (had)
                qputenv("TMPDIR", value);
            else
                qunsetenv("TMPDIR");
        }
    } restoreTemp{oldTemp, hadTemp};
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->Help()->SetURL(QStringLiteral("guide.html"));
    EXPECT_TRUE(bus->GetHelpFile().isEmpty()) << "a bus without a location has none";

    bus->URL()->SetFullPath(Path(QStringLiteral("work/sub/bus.zqm")));
    ASSERT_TRUE(bus->URL()->HasPermanentLocation());
    // The bus lies in work/sub, which holds no guide.html. The search climbs to work and looks in
    // its help folder.
    EXPECT_EQ(bus->GetHelpFile(), Path(QStringLiteral("work/help/guide.html")))
        << "found in the help folder of a folder above";
    bus->Help()->SetURL(QStringLiteral("$DocPath$/manual.pdf"));
    // Canonical paths are compared, so a symbolic link or a redundant separator in the temporary
    // path makes no difference.
    EXPECT_EQ(QFileInfo(bus->GetHelpFile()).canonicalFilePath(),
              QFileInfo(Path(QStringLiteral("work/sub/manual.pdf"))).canonicalFilePath());
    bus->Help()->SetURL(QStringLiteral("missing.html"));
    EXPECT_TRUE(bus->GetHelpFile().isEmpty());

    // The file list: the bus file, the help file and the files its tasks name, sorted, once.
    bus->Help()->SetURL(QStringLiteral("guide.html"));
    auto *report = new TFileTask(bus.get());
    report->SetName(QStringLiteral("Report"));
    // No such file is created in this test: a task's file is listed by name whether or not it
    // exists.
    report->SetFileName(QStringLiteral("$DocPath$/report.rtf"));
    report->SetNote(QStringLiteral("/not/a/file/name.txt"));
    auto *again = new TFileTask(bus.get());
    again->SetName(QStringLiteral("Again"));
    // The same file as the first task names, which must appear once. The third task names none and
    // must not add an empty entry.
    again->SetFileName(QStringLiteral("$DocPath$/report.rtf"));
    auto *none = new TFileTask(bus.get());
    none->SetName(QStringLiteral("None"));
    QStringList expected{Path(QStringLiteral("work/sub/bus.zqm")),
                         Path(QStringLiteral("work/help/guide.html")),
                         bus->URL()->ExpandPath(QStringLiteral("$DocPath$/report.rtf"))};
    // Sorted the way the list is, without regard to case, so the order in which the entries are
    // spelled above doesn't matter.
    expected.sort(Qt::CaseInsensitive);
    const QStringList files = bus->GetFileList();
    EXPECT_EQ(files, expected);
    // The pattern must match a whole entry, hence the leading ".*". With no match the index is -1
    // and value() gives an empty string, so the check fails instead of reading out of range.
    EXPECT_EQ(QDir::cleanPath(
                  files.value(files.indexOf(QRegularExpression(QStringLiteral(".*report\\.rtf"))))),
              Path(QStringLiteral("work/sub/report.rtf")))
        << "the task's macro is expanded";
}

// ---- Layout presets ----------------------------------------------------------------------------

TEST_F(DatabusTest, TheFormLayoutShowsOnlyTheTreeAndTheRecordForm)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    EXPECT_FALSE(bus->IsFormOnlyLayout());
    EXPECT_TRUE(bus->Permission()->Reshape()->IsGranted());
    bus->SetFormLayoutNoReshape();
    EXPECT_TRUE(bus->IsFormOnlyLayout());
    EXPECT_FALSE(bus->Permission()->Reshape()->IsGranted());
    EXPECT_FALSE(bus->Style()->ToolBar()->Visible());
    EXPECT_FALSE(bus->Style()->MasterBar()->Visible());
    EXPECT_FALSE(bus->Style()->DetailBar()->Visible());

    // Each of the four settings counts.
    bus->Style()->FolderGuide()->SetVisible(true);
    EXPECT_FALSE(bus->IsFormOnlyLayout());
    // Each setting is put back before the next is changed, so one at a time is off and each
    // failure belongs to that one.
    bus->Style()->FolderGuide()->SetVisible(false);
    bus->Style()->MainPanel()->SetDetailPages({dpgDetailForm, dpgDetailGrid});
    EXPECT_FALSE(bus->IsFormOnlyLayout());
    bus->Style()->MainPanel()->SetDetailPages({dpgDetailForm});
    bus->Style()->MainPanel()->SetMasterPages({mpgDataTree, mpgMasterGrid});
    EXPECT_FALSE(bus->IsFormOnlyLayout());
    bus->Style()->MainPanel()->SetMasterPages({mpgDataTree});
    EXPECT_TRUE(bus->IsFormOnlyLayout());
    bus->Style()->MainPanel()->SetPanels(spBoth);
    EXPECT_FALSE(bus->IsFormOnlyLayout());
}

// ---- The default task --------------------------------------------------------------------------

TEST_F(DatabusTest, TheDefaultTaskIsMadeOnceAndNeverStreamed)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    AddFolder(bus.get(), QStringLiteral("Folder"));
    bus->StoreHash();
    const quint32 hash = bus->ComputeContentHash();
    TProTask *task = bus->GetDefaultTask();
    ASSERT_NE(task, nullptr);
    // A second call must return the same task; a new one each time would pile up hidden tasks in
    // the bus.
    EXPECT_EQ(bus->GetDefaultTask(), task);
    EXPECT_TRUE(task->IsHidden());
    EXPECT_EQ(task->Bus(), bus.get());
    EXPECT_EQ(bus->ComputeContentHash(), hash) << "the file does not change";
    EXPECT_FALSE(bus->ContentChanged());

    // Emptying the bus frees it; the next use makes a new one.
    bus->ClearContents();
    // The earlier pointer dangles from here on. The new one isn't compared with it, since the new
    // task may get the same address.
    TProTask *fresh = bus->GetDefaultTask();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(bus->Tasks().contains(fresh));
}

// ---- Emptying --------------------------------------------------------------------------------

// Records the end of the components it watches.
class TEndWatcher : public TComponent {
public:
    TEndWatcher() : TComponent(nullptr) {}
    std::vector<TComponent *> Ended;

protected:
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // The component is on its way out when this arrives, so the stored pointers serve for
        // counting and must not be dereferenced.
        if (operation == opRemove) Ended.push_back(component);
    }
};

TEST_F(DatabusTest, EmptyingTheBusForgetsEveryComponentAndTellsOutsideWatchers)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *top = AddFolder(bus.get(), QStringLiteral("Top"));
    TFolder *inner = AddFolder(bus.get(), QStringLiteral("Inner"), top);
    TBroadcaster *task = AddTask(bus.get(), QStringLiteral("Exit"));
    bus->SetTaskEvent(bteOnExit, task);
    // Puts the task on the stack as well, a further place that has to forget it when the bus is
    // emptied.
    bus->PushTask(task);
    TEndWatcher watcher;
    inner->FreeNotification(&watcher);
    task->FreeNotification(&watcher);

    bus->ClearContents();
    EXPECT_EQ(bus->ComponentCount(), 0);
    EXPECT_TRUE(bus->Nodes().isEmpty());
    EXPECT_TRUE(bus->Tasks().isEmpty());
    EXPECT_TRUE(bus->TaskStack().isEmpty());
    EXPECT_EQ(bus->RootFolder(), nullptr);
    EXPECT_EQ(bus->TaskEvent(bteOnExit), nullptr);
    // The inner folder and the task. Top ended too, but the watcher never asked to hear about it.
    EXPECT_EQ(watcher.Ended.size(), 2u) << "a watcher outside the bus hears of each end";

    // The emptied bus lists what is made in it next as before.
    bus->CreateRootFolder();
    TFolder *again = AddFolder(bus.get(), QStringLiteral("Again"));
    EXPECT_EQ(bus->Nodes().size(), 2);
    EXPECT_TRUE(bus->Nodes().contains(again));
    delete again;
    EXPECT_EQ(bus->Nodes().size(), 1) << "a node freed on its own leaves the list again";
}

TEST_F(DatabusTest, ABusReadWithoutItsLoadingStepsTakesItsHashWhenRead)
{
    std::unique_ptr<TDatabus> source(TDatabus::CreateNamed(nullptr));
    AddFolder(source.get(), QStringLiteral("Folder"));
    TMemoryStream stream;
    WriteComponentStream(source.get(), stream, QString(), false);

    // Through its loading steps: the hash is taken once they are done.
    std::unique_ptr<TDatabus> loaded(TDatabus::CreateNamed(nullptr));
    // Writing left the position at the end of the data.
    stream.SetPosition(0);
    loaded->LoadFromStream(stream, true);
    EXPECT_FALSE(loaded->ContentChanged());
    loaded->SetTitle(QStringLiteral("Changed"));
    EXPECT_TRUE(loaded->ContentChanged());

    // Read as a plain component stream: the hash is taken as the bus is read.
    std::unique_ptr<TDatabus> read(new TDatabus(nullptr));
    stream.SetPosition(0);
    // Bypasses LoadFromStream and with it the steps that run after a load, so the hash has to be
    // taken by the reading itself.
    ReadComponentStream(read.get(), stream, nullptr);
    // The root folder and Folder. Makes sure that the content arrived, so "unchanged" below isn't
    // the answer of an empty bus.
    ASSERT_EQ(read->Nodes().size(), 2);
    EXPECT_FALSE(read->ContentChanged());
    AddFolder(read.get(), QStringLiteral("More"));
    EXPECT_TRUE(read->ContentChanged());
}

} // namespace
