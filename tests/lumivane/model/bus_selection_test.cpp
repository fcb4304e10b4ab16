// What a bus remembers of the user's view: the selected node, the current master and detail,
// the focused control; and the connection cache policy that closes the tables the user left so
// that no more than the table limit stay open.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "platform/gui/forms.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/dataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kPacket[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                       "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Name=\"one\"/>"
                       "</ROWDATA></DATAPACKET>\n";

class BusSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClosingFlag(false);
        m_prompts = TPrompterDouble::Install();
        RegisterBusClasses();
        QFile f(m_dir.filePath(QStringLiteral("rows.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPacket);
        f.close();
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_bus->URL()->SetFullPath(m_dir.filePath(QStringLiteral("bus.zqm")));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *) { m_codes.push_back(code); });
    }
    void TearDown() override
    {
        m_client.reset();
        m_bus.reset();
        TPrompterDouble::Uninstall();
    }

    /// A data node over the little client table, below master (the root folder when null).
    TDataNode *Node(const char *name, TProtoNode *master = nullptr)
    {
        auto *node = new TDataNode(m_bus.get());
        node->SetName(QString::fromLatin1(name));
        node->NewGUID();
        node->SetMasterNode(master ? master : m_bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        static_cast<TClientTable *>(node->DataSet())->SetURL(QStringLiteral("$DocPath$/rows.xml"));
        m_nodes[name] = node;
        return node;
    }
    TDataNode *N(const char *name) { return m_nodes.at(name); }
    /// The names of the open nodes, in node-list order.
    std::vector<std::string> OpenNames() const
    {
        std::vector<std::string> names;
        for (TProtoNode *node : m_bus->Nodes())
            if (node->AsDataNode() && node->IsOpen()) names.push_back(node->Name().toStdString());
        return names;
    }

    /// Four top-level branches and twenty tables, all open:
    /// T1 (A1 (A1x), A2 .. A6), T2 (B1 .. B5), T3 (C1 .. C4), T4.
    void BuildBranches()
    {
        TDataNode *t1 = Node("T1");
        TDataNode *a1 = Node("A1", t1);
        Node("A1x", a1);
        for (const char *name : {"A2", "A3", "A4", "A5", "A6"}) Node(name, t1);
        TDataNode *t2 = Node("T2");
        for (const char *name : {"B1", "B2", "B3", "B4", "B5"}) Node(name, t2);
        TDataNode *t3 = Node("T3");
        for (const char *name : {"C1", "C2", "C3", "C4"}) Node(name, t3);
        Node("T4");
        for (auto &[name, node] : m_nodes) node->Open();
        ASSERT_EQ(m_bus->OpenCount(), 20);
    }
    void Cache(bool enabled, int limit, TIntelligence intelligence)
    {
        TConnectionCache *cache = m_bus->ConnectionCache();
        cache->SetEnabled(enabled);
        cache->SetTableLimit(limit);
        cache->SetIntelligence(intelligence);
    }

    QTemporaryDir m_dir;
    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    std::vector<int> m_codes;
    std::map<std::string, TDataNode *> m_nodes;
};

// ---- Selection -----------------------------------------------------------------------------------

TEST_F(BusSelectionTest, SelectingAClosedNodeLeavesNoSelection)
{
    TDataNode *closed = Node("Closed");
    m_bus->SelectNode(closed);
    EXPECT_EQ(m_bus->SelectedNode(), nullptr);
    EXPECT_EQ(m_bus->LastSelected(), closed);
    EXPECT_EQ(m_codes, (std::vector<int>{bcSelectionChanged, bcHeadBar}));
    EXPECT_EQ(m_bus->GetCurrentTable(), nullptr);
    EXPECT_EQ(m_bus->GetSelectedTreePath(), QStringLiteral("Unknown"));
    EXPECT_TRUE(m_bus->GetSelectedDatabaseName().isEmpty());
}

// The field editor edits the fields of a data node: the one given, else the selected one; a
// selected folder has none, and nothing opens without the designer's hook.
TEST_F(BusSelectionTest, TheFieldEditorOpensForTheSelectedDataNode)
{
    auto *folder = static_cast<TFolder *>(m_bus->AddFolder(QStringLiteral("Sales"), nullptr));
    TDataNode *orders = Node("Orders", folder);
    TDataNode *other = Node("Other", folder);
    orders->Open();
    QStringList seen;
    QList<TComponent *> owners;
    DesignerHook = [&](TComponent *itemOwner, TClass itemClass, const QString &word,
                       const QString &caption, const QString &second, const QString &file,
                       TComponent *owner) {
        owners << itemOwner << owner;
        seen << itemClass->ClassName << word << caption << second << QFileInfo(file).fileName();
    };
    folder->Open();
    m_bus->SelectNode(folder);
    ASSERT_EQ(m_bus->SelectedNode(), folder);
    m_bus->ShowFieldEditor();
    EXPECT_TRUE(seen.isEmpty()) << "a folder has no fields";
    m_bus->SelectNode(orders);
    ASSERT_EQ(m_bus->SelectedNode(), orders);
    m_bus->ShowFieldEditor();
    EXPECT_EQ(seen, QStringList({"TField", "Field", "Columns", "Field Editor", "FieldEdit.zqm"}));
    const QList<TComponent *> ordersTwice{orders, orders};
    EXPECT_EQ(owners, ordersTwice);
    owners.clear();
    m_bus->ShowFieldEditor(other);
    const QList<TComponent *> otherTwice{other, other};
    EXPECT_EQ(owners, otherTwice);
    DesignerHook = nullptr;
    owners.clear();
    m_bus->ShowFieldEditor(other);
    EXPECT_TRUE(owners.isEmpty());
}

TEST_F(BusSelectionTest, SelectingTheSelectedNodeSendsNothing)
{
    TDataNode *first = Node("First");
    TDataNode *second = Node("Second");
    first->Open();
    second->Open();
    m_bus->SelectNode(first);
    EXPECT_EQ(m_bus->SelectedNode(), first);
    m_codes.clear();
    m_bus->SelectNode(first);
    EXPECT_TRUE(m_codes.empty());

    // The previous node posts its pending edit when the selection moves on.
    TDataSet *ds = first->DataSet();
    ds->Edit();
    ds->Fields()[0]->SetAsString(QStringLiteral("changed"));
    EXPECT_TRUE(m_bus->HasPendingEdits());
    EXPECT_FALSE(m_bus->CanRunTimer());
    m_bus->SelectDataSet(second->DataSet());
    EXPECT_EQ(m_bus->SelectedNode(), second);
    EXPECT_EQ(m_bus->PrevSelected(), first);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->Fields()[0]->AsString(), QStringLiteral("changed"));
    EXPECT_FALSE(m_bus->HasPendingEdits());
    EXPECT_EQ(m_bus->GetCurrentTable(), second->DataSet());

    // A freed node leaves every reference.
    delete second;
    EXPECT_EQ(m_bus->SelectedNode(), nullptr);
    m_bus->SelectNode(first);
    m_bus->Close();
    EXPECT_EQ(m_bus->SelectedNode(), nullptr) << "closing the bus clears the selection";
}

// An agile node is remembered apart: the last selected node is always a node of the tree.
TEST_F(BusSelectionTest, AgileNodesAreRememberedApartFromTheLastSelectedNode)
{
    TDataNode *first = Node("First");
    first->Open();
    TAgileNode *agile = m_bus->GetAgileNodeA();
    ASSERT_NE(agile, nullptr);
    agile->SetContainer(m_bus->RootFolder());
    ASSERT_TRUE(agile->IsOpen());
    m_bus->SelectNode(first);
    m_bus->SelectNode(agile);
    EXPECT_EQ(m_bus->SelectedNode(), agile);
    EXPECT_EQ(m_bus->LastSelected(), first);
    EXPECT_EQ(m_bus->LastAgileSelected(), agile);
    EXPECT_EQ(m_bus->PrevSelected(), first);
    m_bus->SelectNode(first);
    EXPECT_EQ(m_bus->LastSelected(), first);
    EXPECT_EQ(m_bus->LastAgileSelected(), agile);
    m_bus->FreeAgileNodes();
    EXPECT_EQ(m_bus->LastAgileSelected(), nullptr) << "a freed agile node is forgotten";
    EXPECT_EQ(m_bus->LastSelected(), first);
}

// Entering design mode posts the selected node's pending edit first.
TEST_F(BusSelectionTest, EnteringDesignPostsThePendingEdit)
{
    TDataNode *first = Node("First");
    first->Open();
    m_bus->SelectNode(first);
    TDataSet *ds = first->DataSet();
    ds->Edit();
    ds->Fields()[0]->SetAsString(QStringLiteral("designed"));
    m_codes.clear();
    m_bus->EnterDesign();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->Fields()[0]->AsString(), QStringLiteral("designed"));
    EXPECT_TRUE(m_bus->IsInDesignMode());
    ASSERT_FALSE(m_codes.empty());
    EXPECT_EQ(m_codes.back(), bcDesignEntered);
    m_bus->LeaveDesign();
}

// A node that becomes selected or the current detail is read again later when its refresh
// rule asks for it on entering, or when a refresh of it was put off, while the bus's form
// shows; the mark goes in any case.
TEST_F(BusSelectionTest, EnteringANodeReadsItAgainWhenItsRuleOrMarkAsks)
{
    TForm form(nullptr);
    form.InsertComponent(m_bus.get());
    auto release = qScopeGuard([&] { form.RemoveComponent(m_bus.get()); });
    std::vector<TObject *> reread;
    TBusClient watcher(m_bus.get(), [&](TDatabus *, int code, TObject *subject) {
        if (code == bcBeforeRefresh) reread.push_back(subject);
    });
    TDataNode *rule = Node("Rule");
    rule->RefreshRule()->SetThis(TRefreshTriggers{rtOnEnter});
    TDataNode *plain = Node("Plain");
    TDataNode *marked = Node("Marked");
    for (TDataNode *node : {rule, plain, marked}) node->Open();

    // While the form does not show, nothing is read again, and the mark goes all the same.
    m_bus->SelectNode(rule);
    marked->SetRefreshPending(true);
    m_bus->SetCurrentDetail(marked);
    EXPECT_FALSE(marked->RefreshPending());
    m_bus->SelectNode(plain);

    form.show();
    m_bus->SetCurrentDetail(plain);
    m_bus->SelectNode(marked);
    marked->SetRefreshPending(true);
    m_bus->SetCurrentDetail(marked);
    EXPECT_FALSE(marked->RefreshPending());
    m_bus->SelectNode(rule);
    EXPECT_TRUE(reread.empty()) << "the reads wait for the queue";
    QElapsedTimer clock;
    clock.start();
    while (reread.size() < 2 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(reread, (std::vector<TObject *>{marked, rule}));
    form.hide();
}

TEST_F(BusSelectionTest, MasterAndDetailSelection)
{
    TDataNode *master = Node("Master");
    TDataNode *detail = Node("Detail", master);
    master->Open();
    detail->Open();
    m_bus->SetCurrentMaster(master);
    m_bus->SetCurrentDetail(detail);
    m_bus->SelectCurrent(true);
    EXPECT_TRUE(m_bus->IsMasterSelected());
    EXPECT_FALSE(m_bus->IsDetailSelected());
    m_bus->SelectCurrent(false);
    EXPECT_EQ(m_bus->SelectedNode(), detail);
    EXPECT_TRUE(m_bus->IsDetailSelected());
    EXPECT_FALSE(m_bus->IsTerminalNode(nullptr));
    EXPECT_TRUE(m_bus->IsTerminalNode(detail));
    EXPECT_FALSE(m_bus->IsTerminalNode(master)) << "a node with children and no terminal test";
}

TEST_F(BusSelectionTest, FocusReferencesClearThemselves)
{
    auto control = std::make_unique<QObject>();
    m_bus->SetActiveControl(control.get());
    m_bus->SetActiveControl(control.get());
    EXPECT_EQ(std::count(m_codes.begin(), m_codes.end(), bcActiveControl), 1);
    EXPECT_EQ(m_bus->GetActiveControl(), control.get());
    control.reset();
    EXPECT_EQ(m_bus->GetActiveControl(), nullptr);

    auto *focus = new TComponent(nullptr);
    m_bus->SetFocusObjectA(focus);
    m_bus->SetFocusObjectB(focus);
    EXPECT_EQ(m_bus->FocusObjectB(), focus);
    delete focus;
    EXPECT_EQ(m_bus->FocusObjectA(), nullptr);
    EXPECT_EQ(m_bus->FocusObjectB(), nullptr);
}

// ---- Table limit ---------------------------------------------------------------------------------

// The new node's children close first, then its own branch from the deepest last node (never
// the node or its masters) until the limit holds.
TEST_F(BusSelectionTest, TableLimitClosesTheBranchFromItsEnd)
{
    BuildBranches();
    Cache(true, 16, intLow);
    m_bus->SetCurrentDetail(N("B1"));
    EXPECT_EQ(m_bus->OpenCount(), 20) << "no node was left yet";
    m_bus->SetCurrentDetail(N("A1"));
    EXPECT_EQ(m_bus->OpenCount(), 16);
    EXPECT_FALSE(N("A1x")->IsOpen());
    for (const char *closed : {"A4", "A5", "A6"}) EXPECT_FALSE(N(closed)->IsOpen()) << closed;
    for (const char *open : {"T1", "A1", "A2", "A3", "T2", "B5", "T3", "T4"})
        EXPECT_TRUE(N(open)->IsOpen()) << open;
}

// When its own branch is not enough, other top-level branches close from the last.
TEST_F(BusSelectionTest, TableLimitThenClosesOtherBranchesFromTheLast)
{
    BuildBranches();
    Cache(true, 8, intLow);
    m_bus->SetCurrentDetail(N("B1"));
    m_bus->SetCurrentDetail(N("A1"));
    EXPECT_EQ(m_bus->OpenCount(), 8);
    EXPECT_EQ(OpenNames(),
              (std::vector<std::string>{"T1", "A1", "T2", "B1", "B2", "B3", "B4", "B5"}));
}

TEST_F(BusSelectionTest, MiddleIntelligenceClosesTheBranchTheUserLeft)
{
    BuildBranches();
    Cache(true, 16, intMiddle);
    m_bus->SetCurrentDetail(N("A1x"));
    m_bus->SetCurrentDetail(N("B1"));
    EXPECT_FALSE(N("T1")->IsOpen());
    EXPECT_FALSE(N("A3")->IsOpen()) << "the whole branch closes with its top";
    EXPECT_EQ(m_bus->OpenCount(), 12);
    // Moving up to a master closes the node left; moving down from a master closes nothing.
    m_bus->SetCurrentDetail(N("T2"));
    EXPECT_FALSE(N("B1")->IsOpen());
    EXPECT_EQ(m_bus->OpenCount(), 11);
    m_bus->SetCurrentDetail(N("B2"));
    EXPECT_EQ(m_bus->OpenCount(), 11);
}

TEST_F(BusSelectionTest, HighIntelligenceKeepsSiblingsAndLimitsTopLevelMoves)
{
    BuildBranches();
    Cache(true, 16, intHigh);
    m_bus->SetCurrentDetail(N("B1"));
    m_bus->SetCurrentDetail(N("B2"));
    EXPECT_EQ(m_bus->OpenCount(), 20) << "siblings under the same parent stay open";
    m_bus->SetCurrentDetail(N("T3"));
    EXPECT_FALSE(N("T2")->IsOpen()) << "a move to another branch closes the branch left";
    EXPECT_EQ(m_bus->OpenCount(), 14);
    Cache(true, 10, intHigh);
    m_bus->SetCurrentDetail(N("T4"));
    EXPECT_EQ(m_bus->OpenCount(), 9) << "between top-level nodes the table limit rules";
    EXPECT_FALSE(N("T3")->IsOpen());
    EXPECT_TRUE(N("T1")->IsOpen());
    EXPECT_TRUE(N("T4")->IsOpen());
}

TEST_F(BusSelectionTest, NothingClosesWhileTheCacheIsOffOrSelectionsAreKept)
{
    BuildBranches();
    Cache(false, 1, intLow);
    m_bus->SetCurrentDetail(N("B1"));
    m_bus->SetCurrentDetail(N("A1"));
    EXPECT_EQ(m_bus->OpenCount(), 20);
    Cache(true, 1, intLow);
    m_bus->SetCurrentDetailKeepingSelections(N("C1"), true);
    EXPECT_EQ(m_bus->OpenCount(), 20);
    EXPECT_FALSE(m_bus->HasState(bsKeepMarks));
    Cache(true, 0, intLow);
    m_bus->SetCurrentDetail(N("A2"));
    EXPECT_EQ(m_bus->OpenCount(), 20) << "a limit of 0 limits nothing";
}

} // namespace
