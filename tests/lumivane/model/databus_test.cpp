#include "lumivane/model/databus.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus_container.h"
#include "lumivane/model/node_tree.h"
#include "platform/classes/filer.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What tasks and clients did, in order: "task:<name>" and "code:<n>".
std::vector<std::string> g_log;

void Log(const QString &entry)
{
    g_log.push_back(entry.toStdString());
}

// A task that records its runs. Streams under the name of the plain script task.
class TTask : public TProTask {
    LV_CLASS(TTask)

public:
    explicit TTask(TComponent *owner) : TProTask(owner) {}

    QString GetTitle() const override { return Name(); }
    bool CanExecute() override { return true; }
    bool CanView() override { return true; }
    void Execute(TObject *) override
    {
        Log(QStringLiteral("task:") + Name());
        if (Answer.has_value()) m_result = *Answer;
    }
    Variant ResultValue() const override { return m_result; }
    void SetResultValue(const Variant &value) override { m_result = value; }
    Variant ParamValue(int) const override { return Variant(); }
    void SetParamValue(int, const Variant &) override {}
    bool HasOption(TTaskOption) const override { return false; }
    void SetOption(TTaskOption, bool) override {}
    void Suspend() override {}
    bool IsSuspended() const override { return false; }
    bool UsesNode(TComponent *) const override { return false; }
    void GetTasks(QList<IProTask *> &tasks) override { tasks.append(this); }
    void StartService() override { Log(QStringLiteral("start:") + Name()); }
    void StopService() override { Log(QStringLiteral("stop:") + Name()); }

    std::optional<Variant> Answer;

private:
    Variant m_result;
};

LV_PUBLISHED(TTask, TProTask) {}

// A registered class that a bus stream may not name.
class TOutsider : public TComponent {
    LV_CLASS(TOutsider)
public:
    explicit TOutsider(TComponent *owner) : TComponent(owner) {}
};

LV_PUBLISHED(TOutsider, TComponent) {}

// A folder that counts itself among the bus's open data sets while it is open, as a data node
// does.
class TCountingNode : public TFolder {
public:
    explicit TCountingNode(TComponent *owner) : TFolder(owner) {}
    void Open() override
    {
        const bool was = IsOpen();
        TFolder::Open();
        if (!was && IsOpen()) GetNodeBus()->ChangeOpenCount(1);
    }
    void Close() override
    {
        const bool was = IsOpen();
        TFolder::Close();
        if (was) GetNodeBus()->ChangeOpenCount(-1);
    }
};

TTask *AddTask(TDatabus *bus, const QString &name)
{
    auto *task = new TTask(bus);
    task->SetName(name);
    task->NewGUID();
    return task;
}

TFolder *AddFolder(TDatabus *bus, const QString &name, TProtoNode *master = nullptr)
{
    auto *folder = new TFolder(bus);
    folder->SetName(name);
    folder->NewGUID();
    folder->SetMasterNode(master ? master : bus->RootFolder());
    return folder;
}

std::unique_ptr<TBusClient> LoggingClient(TDatabus *bus)
{
    return std::make_unique<TBusClient>(
        bus, [](TDatabus *, int code, TObject *) { Log(QStringLiteral("code:%1").arg(code)); });
}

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
        RegisterBusClasses();
        RegisterClasses({TTask::StaticClassInfo(), TOutsider::StaticClassInfo()});
        g_log.clear();
        SetClosingFlag(false);
        // Rights are granted to the local applicant: the program runs on a desktop.
        m_wasInteractive = IsInteractive;
        IsInteractive = true;
        InactiveMode = false;
        DesignerMode = false;
        TerminateProgramService = [](TDatabus *) { Log(QStringLiteral("terminate")); };
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
        IsInteractive = m_wasInteractive;
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    bool m_wasInteractive = false;
};

// ---- Streaming ---------------------------------------------------------------------------------

class DatabusRoundTrip : public DatabusTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(DatabusRoundTrip, NodesTasksAndSettingsReadBackIdentically)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TFolder *orders = AddFolder(bus.get(), "Orders");
    orders->SetDisplayLabel("Orders of 2026");
    orders->SetShortLabel("Ord");
    TFolder *archive = AddFolder(bus.get(), "Archive", orders);
    archive->SetOpenOnDemand(false);
    archive->SetHelpContext(17);
    TFolder *hidden = AddFolder(bus.get(), "Hidden");
    hidden->SetVisible(false);
    TTask *loaded = AddTask(bus.get(), "Greeting");
    TTask *doIt = AddTask(bus.get(), "DoIt");
    bus->SetTaskEvent(bteOnLoaded, loaded);
    bus->SetTaskEvent(bteOnMathError, doIt);
    archive->SetTaskEvent(nteOnDoIt, doIt);
    orders->SetTaskEvent(nteOnTerminalTest, loaded);
    bus->ConnectionCache()->SetTableLimit(5);
    bus->ConnectionCache()->SetIntelligence(intLow);
    bus->Help()->SetURL("help/sales.chm");
    bus->SetTitle("Sales");
    bus->SetLocale(1049);
    bus->Permission()->SetMaxInstance(0);
    bus->SetLoginDigest(QByteArray::fromHex("ab01ff"));

    const QString path = Path(QString("sales") + GetParam());
    WriteComponentFile(path, bus.get(), QString());

    std::unique_ptr<TDatabus> copy(TDatabus::CreateFromFile(nullptr, false, path));
    TStringList written, read;
    ComponentToTextLines(bus.get(), written);
    ComponentToTextLines(copy.get(), read);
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
    TProtoNode *cOrders = copy->FindNodeByName("orders");
    TProtoNode *cArchive = copy->FindNodeByName("Archive");
    TProtoNode *cHidden = copy->FindNodeByName("Hidden");
    ASSERT_TRUE(cOrders && cArchive && cHidden);
    EXPECT_EQ(cOrders->MasterNode(), copy->RootFolder());
    EXPECT_EQ(cArchive->MasterNode(), cOrders);
    EXPECT_EQ(cArchive->Level(), 2);
    EXPECT_EQ(cOrders->DisplayLabel(), "Orders of 2026");
    EXPECT_EQ(cOrders->ShortLabel(), "Ord");
    EXPECT_FALSE(cArchive->OpenOnDemand());
    EXPECT_EQ(cArchive->HelpContext(), 17);
    EXPECT_FALSE(cHidden->Visible());
    EXPECT_EQ(copy->RootFolder()->VisibleChildList(), QList<TProtoNode *>({cOrders}));
    EXPECT_EQ(copy->RootFolder()->Children(), QList<TProtoNode *>({cOrders, cHidden}));

    TProTask *cGreeting = copy->FindTaskByName("Greeting");
    TProTask *cDoIt = copy->FindTaskByName("DoIt");
    ASSERT_TRUE(cGreeting && cDoIt);
    EXPECT_NE(cGreeting, loaded);
    EXPECT_EQ(copy->TaskEvent(bteOnLoaded), cGreeting);
    EXPECT_EQ(copy->TaskEvent(bteOnMathError), cDoIt);
    EXPECT_EQ(cArchive->TaskEvent(nteOnDoIt), cDoIt);
    EXPECT_EQ(cOrders->TaskEvent(nteOnTerminalTest), cGreeting);
    EXPECT_EQ(copy->Tasks().size(), 2);
    EXPECT_EQ(copy->Nodes().size(), 4);
    EXPECT_FALSE(copy->ContentChanged());
}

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
    EXPECT_FALSE(text.contains("F32")) << qPrintable(text);
    EXPECT_TRUE(text.contains("RootFolder = RootNode")) << qPrintable(text);
    EXPECT_FALSE(text.contains("DisplayLabel")) << qPrintable(text);
    EXPECT_FALSE(text.contains("Level")) << qPrintable(text);
    EXPECT_EQ(text.count("MasterNode ="), 1) << qPrintable(text);
    EXPECT_TRUE(text.contains("MasterNode = Top")) << qPrintable(text);

    bus->SetLoginDigest(QByteArray::fromHex("0aff"));
    lines.Clear();
    ComponentToTextLines(bus.get(), lines);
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
    EXPECT_FALSE(bus.HasRootFolder());
}

// ---- Titles and identity -------------------------------------------------------------------------

TEST_F(DatabusTest, TitlesAndGuid)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    EXPECT_EQ(bus->GetGUID().size(), 38);
    EXPECT_TRUE(bus->GetGUID().startsWith('{') && bus->GetGUID().endsWith('}'));
    EXPECT_EQ(bus->GetTitle(), "Untitled");
    bus->URL()->SetFullPath("/data/orders.zqm");
    EXPECT_EQ(bus->GetTitle(), "/data/orders.zqm");
    bus->SetTitle(QString(40, 'x'));
    EXPECT_EQ(bus->GetShortTitle(), QString(29, 'x') + "...");
    bus->SetTitle("  Short  ");
    EXPECT_EQ(bus->GetShortTitle(), "Short");
}

TEST_F(DatabusTest, ListDialogWithoutHandlerChoosesNothing)
{
    TDatabus bus(nullptr);
    TStringList list;
    list.Add("one");
    list.Add("two");
    int index = 1;
    EXPECT_FALSE(bus.ListDialog("Pick", list, index));
    EXPECT_EQ(index, -1);
    bus.OnListDialog = [](const QString &, const TStrings &items, int &chosen) {
        chosen = items.Count() - 1;
    };
    index = 0;
    EXPECT_TRUE(bus.ListDialog("Pick", list, index));
    EXPECT_EQ(index, 1);
}

} // namespace
