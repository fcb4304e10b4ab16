// Whether a bus can do it now for its selected node: a look-up task that shows the bus decides
// by its pick; else the node's OnDoIt task by whether it may run; else the node must be a
// terminal data node standing on a row, with no rows marked. And what a task answers as the
// host of a window: every task can do it, only a look-up that repeats can apply.

#include "scripted_task.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/script_tasks.h"
#include "platform/db/dataset.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                       "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>";
const char kFooter[] = "</ROWDATA></DATAPACKET>\n";

class BusDoItTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClosingFlag(false);
        m_prompts = TPrompterDouble::Install();
        RegisterBusClasses();
        Write("rows.xml", "<ROW Name=\"one\"/><ROW Name=\"two\"/>");
        Write("none.xml", "");
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_bus->URL()->SetFullPath(m_dir.filePath(QStringLiteral("bus.zqm")));
    }
    void TearDown() override
    {
        m_bus.reset();
        TPrompterDouble::Uninstall();
    }
    void Write(const char *name, const char *rows)
    {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kHeader);
        f.write(rows);
        f.write(kFooter);
    }
    /// An open data node over a client table file, below master (the root folder when null).
    TDataNode *Node(const char *name, TProtoNode *master = nullptr, const char *file = "rows.xml")
    {
        auto *node = new TDataNode(m_bus.get());
        node->SetName(QString::fromLatin1(name));
        node->NewGUID();
        node->SetMasterNode(master ? master : m_bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        static_cast<TClientTable *>(node->DataSet())
            ->SetURL(QStringLiteral("$DocPath$/") + QString::fromLatin1(file));
        node->Open();
        EXPECT_TRUE(node->IsOpen()) << name;
        return node;
    }
    TScriptedTask *Task(const char *name)
    {
        auto *task = new TScriptedTask(m_bus.get());
        task->SetName(QString::fromLatin1(name));
        return task;
    }

    QTemporaryDir m_dir;
    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
};

} // namespace

TEST_F(BusDoItTest, WithoutATaskATerminalNodeOnOneRowCanDoIt)
{
    TDataNode *leaf = Node("Leaf");
    TDataNode *master = Node("Master");
    TDataNode *detail = Node("Detail", master);
    TDataNode *empty = Node("Empty", nullptr, "none.xml");
    TDataNode *closed = Node("Closed");
    closed->Close();
    auto *folder = new TFolder(m_bus.get());
    folder->SetName(QStringLiteral("Folder"));
    folder->SetMasterNode(m_bus->RootFolder());

    EXPECT_FALSE(m_bus->CanDoIt(nullptr)) << "nothing selected";
    EXPECT_TRUE(m_bus->CanDoIt(leaf));
    EXPECT_TRUE(m_bus->CanDoIt(detail));
    EXPECT_FALSE(m_bus->CanDoIt(master)) << "a node with a detail is not terminal";
    EXPECT_FALSE(m_bus->CanDoIt(empty)) << "no current row";
    EXPECT_FALSE(m_bus->CanDoIt(closed));
    EXPECT_FALSE(m_bus->CanDoIt(folder)) << "no rows at all";

    // A terminal test that says yes makes the master terminal.
    TScriptedTask *terminal = Task("Terminal");
    terminal->Answer = Variant(true);
    master->SetTaskEvent(nteOnTerminalTest, terminal);
    EXPECT_TRUE(m_bus->CanDoIt(master));

    // Marked rows are more than one pick.
    leaf->DataSet()->First();
    leaf->MarkCurrent(true);
    ASSERT_TRUE(leaf->HasSelectedRows());
    EXPECT_FALSE(m_bus->CanDoIt(leaf));
    leaf->MarkCurrent(false);
    EXPECT_TRUE(m_bus->CanDoIt(leaf));
}

TEST_F(BusDoItTest, TheNodesDoItTaskDecidesByWhetherItMayRun)
{
    TDataNode *master = Node("Master");
    Node("Detail", master);
    TDataNode *empty = Node("Empty", nullptr, "none.xml");
    m_bus->SelectNode(master);
    TScriptedTask *doIt = Task("DoIt");
    master->SetTaskEvent(nteOnDoIt, doIt);
    EXPECT_TRUE(m_bus->CanDoIt(master)) << "the task decides, not the tree";
    doIt->Runnable = false;
    EXPECT_FALSE(m_bus->CanDoIt(master));
    EXPECT_EQ(doIt->Runs, 0) << "asking runs nothing";

    // The task's node must have data.
    TScriptedTask *other = Task("Other");
    empty->SetTaskEvent(nteOnDoIt, other);
    m_bus->SelectNode(empty);
    EXPECT_FALSE(m_bus->CanDoIt(empty));
}

TEST_F(BusDoItTest, ALookUpHostDecidesByItsPick)
{
    std::unique_ptr<TDatabus> own(TDatabus::CreateNamed(nullptr));
    auto *book = new THandbook(own.get());
    book->SetName(QStringLiteral("Lookup"));
    TDataNode *master = Node("Master");
    TDataNode *detail = Node("Detail", master);
    m_bus->SetHostNode(book);
    book->SetHandbookBus(m_bus.get());
    m_bus->SelectNode(master);
    // The pick may be a node with details; the look-up's own check refuses or allows it.
    EXPECT_TRUE(m_bus->CanDoIt(master));
    auto *validate = new TOutcomeTask(m_bus.get());
    validate->Answer = Variant(false);
    book->SetOnValidate(validate);
    EXPECT_FALSE(m_bus->CanDoIt(master));
    validate->Answer = Variant(true);
    EXPECT_TRUE(m_bus->CanDoIt(master));
    // A terminal node's OnDoIt task is not asked while a look-up shows the bus.
    TScriptedTask *doIt = Task("DoIt");
    doIt->Runnable = false;
    detail->SetTaskEvent(nteOnDoIt, doIt);
    EXPECT_TRUE(m_bus->CanDoIt(detail));
    // Marked rows are a multi-pick, which a look-up without concatenation refuses.
    master->DataSet()->First();
    master->MarkCurrent(true);
    EXPECT_FALSE(m_bus->CanDoIt(master));
    book->SetHandbookBus(nullptr);
    m_bus->SetHostNode(nullptr);
}

TEST_F(BusDoItTest, HostTasksCanDoItAndOnlyRepeatingLookUpsCanApply)
{
    TTask task(m_bus.get());
    EXPECT_TRUE(task.CanDoIt());
    EXPECT_FALSE(task.CanApply());
    THandbook book(m_bus.get());
    EXPECT_TRUE(book.CanDoIt());
    const struct {
        TDlgRepetition repetition;
        bool apply;
    } cases[] = {{drpInfinite, true}, {drpAuto, true}, {drpOneShot, false}, {drpPersistent, false}};
    for (const auto &c : cases) {
        book.Dialog()->SetRepetition(c.repetition);
        const TProTask *host = &book;
        EXPECT_EQ(host->CanApply(), c.apply) << int(c.repetition);
    }
}
