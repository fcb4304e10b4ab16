// Link collections of a bus: which components may be linked, links that never cross buses,
// links that forget freed components, links saved by name; and refresh rules that refresh
// their linked nodes over real SQLite tables.

#include "model_db_fixture.h"

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/work_style.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// A plain task under a class name the bus reads from its files.
class TRunnable : public TProTask {
    LV_CLASS(TRunnable)
public:
    explicit TRunnable(TComponent *owner) : TProTask(owner) {}
};

LV_PUBLISHED(TRunnable, TProTask) {}

class LinkCollectionTest : public ::testing::Test {
protected:
    // Two separate buses are built so that a link from one to the other can be attempted. The task
    // class is registered first because loading a saved bus has to create TRunnable objects from
    // their class name.
    void SetUp() override
    {
        RegisterClasses({TRunnable::StaticClassInfo()});
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_other.reset(TDatabus::CreateNamed(nullptr));
    }
    // The buses are freed here and not left to the member destructors: m_scope is declared last,
    // so it would be destroyed first, before the buses.
    void TearDown() override
    {
        m_other.reset();
        m_bus.reset();
    }
    // The bus is passed as the owner, so callers keep a plain pointer and need not free the task.
    // A test that deletes one itself must not use the pointer afterwards.
    static TRunnable *AddTask(TDatabus *bus, const QString &name)
    {
        auto *task = new TRunnable(bus);
        task->SetName(name);
        task->NewGUID();
        return task;
    }
    static TFolder *AddFolder(TDatabus *bus, const QString &name)
    {
        auto *folder = new TFolder(bus);
        folder->SetName(name);
        folder->NewGUID();
        folder->SetMasterNode(bus->RootFolder());
        return folder;
    }

    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TDatabus> m_other;
    TBusTestScope m_scope;
};

TEST_F(LinkCollectionTest, TaskLinksRefuseHiddenUnviewableAndOwnTasks)
{
    TRunnable *shown = AddTask(m_bus.get(), QStringLiteral("Shown"));
    TRunnable *hidden = AddTask(m_bus.get(), QStringLiteral("Hidden"));
    hidden->SetOption(toHidden, true);
    TRunnable *secret = AddTask(m_bus.get(), QStringLiteral("Secret"));
    secret->Permission()->View()->Deny();
    TRunnable *owner = AddTask(m_bus.get(), QStringLiteral("Owner"));
    // SetName is deliberately left out: this task is visible and permitted, so the missing name is
    // the one thing that keeps it out of the candidates below.
    auto *unnamed = new TRunnable(m_bus.get());

    // The collection finds its root through the component it is built on. That same component is
    // also the one it refuses to link, which is why owner fails CanLink although nothing hides it.
    TTaskCollection links(owner);
    EXPECT_EQ(links.Root(), m_bus.get());
    EXPECT_TRUE(links.CanLink(shown));
    EXPECT_FALSE(links.CanLink(hidden));
    EXPECT_FALSE(links.CanLink(secret));
    EXPECT_FALSE(links.CanLink(owner));
    EXPECT_FALSE(links.CanLink(m_bus->RootFolder())) << "not a task";
    // Five tasks exist on the bus and one remains: hidden, secret, owner and unnamed each drop out
    // for a different reason.
    EXPECT_EQ(links.GetCandidates(), (QList<TComponent *>{shown}))
        << "nor unnamed components: " << unnamed;

    // The node collection of a style takes nodes of the bus but not its own node.
    TFolder *folder = AddFolder(m_bus.get(), QStringLiteral("Folder"));
    TFolder *other = AddFolder(m_bus.get(), QStringLiteral("Other"));
    TNodeCollection nodes(folder);
    EXPECT_TRUE(nodes.CanLink(other));
    EXPECT_FALSE(nodes.CanLink(folder));
    EXPECT_FALSE(nodes.CanLink(shown));
}

TEST_F(LinkCollectionTest, LinksNeverCrossBuses)
{
    TFolder *here = AddFolder(m_bus.get(), QStringLiteral("Here"));
    TFolder *there = AddFolder(m_other.get(), QStringLiteral("There"));
    TRunnable *mine = AddTask(m_bus.get(), QStringLiteral("Mine"));
    TRunnable *theirs = AddTask(m_other.get(), QStringLiteral("Theirs"));

    here->Style()->TaskBar()->AddComponent(mine);
    there->Style()->TaskBar()->AddComponent(theirs);
    // Both collections hold a link before the copy, so the check can tell a refused Assign from
    // one that empties the target (count 0) or merges the two (count 2).
    here->Style()->TaskBar()->Assign(there->Style()->TaskBar());
    ASSERT_EQ(here->Style()->TaskBar()->Count(), 1);
    EXPECT_EQ(here->Style()->TaskBar()->GetComponent(0), mine) << "target unchanged";

    // The whole refresh rule copied from another bus keeps its own links too.
    TFolder *near = AddFolder(m_bus.get(), QStringLiteral("Near"));
    here->RefreshRule()->Items()->AddComponent(near);
    there->RefreshRule()->Items()->AddComponent(AddFolder(m_other.get(), QStringLiteral("Far")));
    // Master is a plain setting without reference to a component, so it shows that Assign still
    // carries the rest of the rule over when the links are left behind.
    there->RefreshRule()->SetMaster(true);
    here->RefreshRule()->Assign(there->RefreshRule());
    EXPECT_TRUE(here->RefreshRule()->Master());
    ASSERT_EQ(here->RefreshRule()->Items()->Count(), 1);
    EXPECT_EQ(here->RefreshRule()->Items()->GetComponent(0), near);

    // Within one bus the links are copied.
    TFolder *sibling = AddFolder(m_bus.get(), QStringLiteral("Sibling"));
    sibling->Style()->SetTaskBar(here->Style()->TaskBar());
    ASSERT_EQ(sibling->Style()->TaskBar()->Count(), 1);
    EXPECT_EQ(sibling->Style()->TaskBar()->GetComponent(0), mine);
}

TEST_F(LinkCollectionTest, FreedComponentsLeaveEveryCollection)
{
    TRunnable *first = AddTask(m_bus.get(), QStringLiteral("First"));
    TRunnable *second = AddTask(m_bus.get(), QStringLiteral("Second"));
    TFolder *folder = AddFolder(m_bus.get(), QStringLiteral("Folder"));
    TTaskCollection *bar = folder->Style()->TaskBar();
    // This second collection belongs to the style of the bus and not to that of a node, so one
    // freed task has to disappear from two unrelated places.
    TTaskCollection *menu = m_bus->Style()->MainMenu()->ToolMenu()->Items();
    bar->AddComponent(first);
    bar->AddComponent(second);
    // Adding first again neither raises the count nor moves the link. It matters for the deletion
    // below, where a second entry would leave a pointer to a freed task.
    bar->AddComponent(first);
    EXPECT_EQ(bar->Count(), 2) << "a component is linked once";
    menu->AddComponent(first);

    delete first;
    ASSERT_EQ(bar->Count(), 1);
    EXPECT_EQ(bar->GetComponent(0), second);
    EXPECT_EQ(menu->Count(), 0);

    QList<TProTask *> tasks;
    folder->Style()->CollectTasks(tasks);
    EXPECT_EQ(tasks, (QList<TProTask *>{second}));

    // A removed link stops watching: freeing the task later touches nothing.
    bar->RemoveComponent(second);
    EXPECT_EQ(bar->Count(), 0);
    delete second;
    EXPECT_EQ(bar->Count(), 0);
}

TEST_F(LinkCollectionTest, CaptionListsForThePickingDialog)
{
    TRunnable *print = AddTask(m_bus.get(), QStringLiteral("PrintTask"));
    print->SetTitle(QStringLiteral("Print the list"));
    TRunnable *mail = AddTask(m_bus.get(), QStringLiteral("MailTask"));
    mail->SetTitle(QStringLiteral("Send by mail"));
    TRunnable *plain = AddTask(m_bus.get(), QStringLiteral("Plain"));
    TFolder *folder = AddFolder(m_bus.get(), QStringLiteral("Folder"));
    TTaskCollection links(folder);

    EXPECT_EQ(links.ComponentCaption(nullptr), QStringLiteral("Unknown"));
    EXPECT_EQ(links.ComponentCaption(print), QStringLiteral("Print the list"));
    // The caption comes from the title where the component has one and from its name otherwise.
    // The task called Plain takes the same way below, since no title was set on it.
    EXPECT_EQ(links.ComponentCaption(folder), QStringLiteral("Folder")) << "no Title: its Name";

    TStrings *candidates = links.GetCandidateCaptions();
    ASSERT_EQ(candidates->Count(), 3);
    EXPECT_EQ(candidates->Strings(0), QStringLiteral("Print the list"));
    // Each line pairs a caption with its component in Objects, so a dialog can return to the
    // component even where two captions are alike.
    EXPECT_EQ(candidates->Objects(1), mail);
    EXPECT_EQ(candidates->Strings(2), QStringLiteral("Plain"));

    links.AddComponent(mail);
    links.AddComponent(print);
    links.AddComponent(mail); // already linked: nothing changes
    ASSERT_EQ(links.Count(), 2);
    // The display text follows the order in which links were added, mail before print, and not the
    // order in which the tasks were created.
    EXPECT_EQ(links.GetDisplayText(), QStringLiteral("Send by mail;Print the list"));
    // The search ignores case and covers only linked components: Plain is a candidate at this
    // point but not linked, so the next lookup yields null.
    EXPECT_EQ(links.FindByTitle(QStringLiteral("PRINT THE LIST")), print);
    EXPECT_EQ(links.FindByTitle(QStringLiteral("Plain")), nullptr);

    // The returned list belongs to the collection. The pointer is kept because the test edits this
    // very list further down, and ApplyLinkedList reads the edits from it.
    TStrings *linked = links.GetLinkedCaptions();
    ASSERT_EQ(linked->Count(), 2);
    EXPECT_EQ(linked->Strings(0), QStringLiteral("Send by mail"));
    EXPECT_EQ(links.GetLinkedNames()->Strings(1), QStringLiteral("PrintTask"));
    // From here on the captions are built from component names, so the same two links read
    // MailTask and PrintTask instead of their titles.
    links.SetCaptionsByName(true);
    EXPECT_EQ(links.GetDisplayText(), QStringLiteral("MailTask;PrintTask"));

    // The dialog reorders the linked list and adds a candidate; applying re-links exactly those.
    std::vector<TComponent *> told;
    // The callback runs once for each link that is removed, and told collects the components in
    // whatever order that happens.
    links.OnDeleteLink = [&](TComponent *component) { told.push_back(component); };
    linked->Clear();
    linked->AddObject(QStringLiteral("Plain"), plain);
    linked->AddObject(QStringLiteral("Print the list"), print);
    // Applying drops every old link before it adds the listed ones. Print is therefore reported as
    // deleted although it stays linked, and a handler must not take the call to mean that the
    // component has left for good.
    links.ApplyLinkedList();
    ASSERT_EQ(links.Count(), 2);
    EXPECT_EQ(links.GetComponent(0), plain);
    EXPECT_EQ(links.GetComponent(1), print);
    ASSERT_EQ(told.size(), 2u) << "both old links were deleted";
    EXPECT_NE(std::find(told.begin(), told.end(), mail), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), print), told.end());
    // This empties the two caption lists but not the links. CandidateList and LinkedList return
    // the lists as they stand, whereas GetCandidateCaptions fills its list anew, as the next step
    // shows.
    links.ClearLinkCaptionLists();
    EXPECT_EQ(links.CandidateList()->Count(), 0);
    EXPECT_EQ(links.LinkedList()->Count(), 0);

    // A candidate callback replaces the root's components.
    links.OnGetCandidates = [](TStrings *list) { list->Add(QStringLiteral("Only this")); };
    ASSERT_EQ(links.GetCandidateCaptions()->Count(), 1);
    EXPECT_EQ(links.CandidateList()->Strings(0), QStringLiteral("Only this"));

    // Freeing the linked components empties the collection; the tasks are gone from the bus.
    told.clear();
    // Unlike RemoveComponent this destroys the linked tasks themselves. Plain and print dangle
    // afterwards, so told is checked by its size only and the bus is searched by name. Mail
    // survives because ApplyLinkedList had already unlinked it.
    links.FreeComponents();
    EXPECT_EQ(links.Count(), 0);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(m_bus->FindComponent(QStringLiteral("Plain")), nullptr);
    EXPECT_EQ(m_bus->FindComponent(QStringLiteral("PrintTask")), nullptr);
    EXPECT_NE(m_bus->FindComponent(QStringLiteral("MailTask")), nullptr);
}

TEST_F(LinkCollectionTest, FreeingTheCollectionTellsNobody)
{
    TRunnable *task = AddTask(m_bus.get(), QStringLiteral("Task"));
    int told = 0;
    {
        TTaskCollection links(nullptr);
        // A collection built on null has no component to derive its root from, so the root must be
        // set before anything is linked.
        links.SetRoot(m_bus.get());
        links.AddComponent(task);
        // The callback is installed and still in place when the block ends. The count stays at 0
        // because the destructor releases its links without reporting them, and told outlives the
        // collection that refers to it.
        links.OnDeleteLink = [&](TComponent *) { ++told; };
    }
    EXPECT_EQ(told, 0);
    delete task; // no collection watches it any more
}

TEST_F(LinkCollectionTest, LinksAreSavedByNameAndResolvedOnLoad)
{
    QTemporaryDir dir;
    TRunnable *print = AddTask(m_bus.get(), QStringLiteral("PrintAll"));
    TRunnable *mail = AddTask(m_bus.get(), QStringLiteral("MailAll"));
    TFolder *folder = AddFolder(m_bus.get(), QStringLiteral("Folder"));
    TFolder *linked = AddFolder(m_bus.get(), QStringLiteral("Linked"));
    // Mail is linked before print although print was created first. The loaded menu can then be
    // told apart from one filled in the order of the bus.
    folder->Style()->ToolMenu()->AddComponent(mail);
    folder->Style()->ToolMenu()->AddComponent(print);
    folder->RefreshRule()->Items()->AddComponent(linked);
    m_bus->Style()->TaskBar()->Items()->AddComponent(print);
    const QString path = dir.filePath(QStringLiteral("links.zqm"));
    WriteComponentFile(path, m_bus.get(), QString());

    // The file is read into a bus of its own while m_bus still exists, so the names have to
    // resolve to the reader's new components. That is why the checks below compare with what the
    // reader finds and not with print, mail or linked.
    TDatabus reader(nullptr);
    ASSERT_TRUE(reader.LoadFromFile(path));
    EXPECT_TRUE(reader.LastErrorText().isEmpty()) << qPrintable(reader.LastErrorText());
    TProtoNode *readFolder = reader.FindNodeByName(QStringLiteral("Folder"));
    ASSERT_NE(readFolder, nullptr);
    TTaskCollection *menu = readFolder->Style()->ToolMenu();
    ASSERT_EQ(menu->Count(), 2);
    EXPECT_EQ(menu->GetComponent(0), reader.FindTaskByName(QStringLiteral("MailAll")));
    EXPECT_EQ(menu->GetComponent(1), reader.FindTaskByName(QStringLiteral("PrintAll")));
    ASSERT_EQ(readFolder->RefreshRule()->Items()->Count(), 1);
    EXPECT_EQ(readFolder->RefreshRule()->Items()->GetComponent(0),
              reader.FindNodeByName(QStringLiteral("Linked")));
    ASSERT_EQ(reader.Style()->TaskBar()->Items()->Count(), 1);
    EXPECT_EQ(reader.Style()->TaskBar()->Items()->GetComponent(0),
              reader.FindTaskByName(QStringLiteral("PrintAll")));

    // The loaded links watch the loaded tasks.
    delete reader.FindTaskByName(QStringLiteral("MailAll"));
    EXPECT_EQ(menu->Count(), 1);
}

// ---- Refresh rules over SQLite tables -------------------------------------------------------------

class RefreshRuleTest : public ModelDbTest {
protected:
    // Builds a small tree: Owner and Master side by side under the root folder, Child below
    // Master. The tables must exist before the nodes open, and the client is attached before the
    // nodes are created so that it hears everything they send.
    void SetUp() override
    {
        ModelDbTest::SetUp();
        for (const char *table : {"owner_rows", "master_rows", "child_rows"}) {
            Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER NOT NULL PRIMARY KEY, name %2)")
                     .arg(QLatin1String(table), QLatin1String(GetParam().TextType)));
            Exec(QStringLiteral("INSERT INTO %1 (id, name) VALUES (1, 'one')")
                     .arg(QLatin1String(table)));
        }
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *subject) {
                // The code is tested before the cast because the subject is known to be a data
                // node only for this notification. An unchecked static_cast on another code could
                // yield a wrong pointer.
                if (code == bcRowsChanged) m_refreshed.append(static_cast<TDataNode *>(subject));
            });
        m_owner = AddTable(QStringLiteral("Owner"), QStringLiteral("owner_rows"), nullptr);
        m_master = AddTable(QStringLiteral("Master"), QStringLiteral("master_rows"), nullptr);
        m_child = AddTable(QStringLiteral("Child"), QStringLiteral("child_rows"), m_master);
        for (TDataNode *node : {m_owner, m_master, m_child}) {
            node->Open();
            ASSERT_TRUE(node->IsOpen()) << qPrintable(node->Name());
        }
    }
    void TearDown() override
    {
        // The client goes first because it listens to the bus and its callback writes into this
        // fixture.
        m_client.reset();
        m_bus.reset();
        ModelDbTest::TearDown();
    }
    // Only the position in the tree relates these nodes. No master source is set, so a re-read of
    // Master does not by itself make Child follow as a detail table, and each entry in m_refreshed
    // comes from the rule under test.
    TDataNode *AddTable(const QString &name, const QString &table, TProtoNode *master)
    {
        auto *node = new TDataNode(m_bus.get());
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(master ? master : m_bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        t->SetIndexFieldNames(QStringLiteral("id"));
        return node;
    }
    // The nodes that read their data again since the last call, in order.
    QList<TDataNode *> Refreshed() { return std::exchange(m_refreshed, {}); }
    void Link(std::initializer_list<TDataNode *> nodes)
    {
        // Links are added in the order given, and RefreshItems visits them in that order, so the
        // sequence of the arguments is part of each test.
        for (TDataNode *node : nodes) m_owner->RefreshRule()->Items()->AddComponent(node);
    }

    std::unique_ptr<TDatabus> m_bus;
    TDataNode *m_owner = nullptr;
    TDataNode *m_master = nullptr;
    TDataNode *m_child = nullptr;
    // The callback appends to m_refreshed, which is declared later and so would be destroyed
    // before the client. TearDown resets the client early enough to avoid that.
    std::unique_ptr<TBusClient> m_client;
    QList<TDataNode *> m_refreshed;
    TBusTestScope m_scope;
};

TEST_P(RefreshRuleTest, MasterBeforeItsNodeCoversTheNode)
{
    Link({m_master, m_child});
    // Called only to empty the list: opening the nodes in SetUp may have left entries that would
    // be mistaken for the work of the rule.
    Refreshed();
    m_owner->RefreshRule()->RefreshItems();
    // The master is re-queried; the node below it, visited after it, is skipped; the rule's
    // own node is not refreshed by its own rule.
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_master}));
}

TEST_P(RefreshRuleTest, NodeBeforeItsMasterHandlesBoth)
{
    // The child comes first, so it is refreshed before its master has been visited and cannot be
    // skipped as covered. The master still follows in its turn, and the repeated child adds no
    // third link.
    Link({m_child, m_master, m_child});
    Refreshed();
    m_owner->RefreshRule()->RefreshItems();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_child, m_master})) << "each node once";
}

TEST_P(RefreshRuleTest, InvisibleNodesRefreshOnlyWithLowIntelligence)
{
    Link({m_child});
    m_child->SetVisible(false);
    Refreshed();
    m_owner->RefreshRule()->RefreshItems();
    EXPECT_TRUE(Refreshed().isEmpty()) << "hidden, and its own rule is intHigh";
    // The level that decides is the one in the hidden node's own rule, not in the rule that links
    // it. The middle level is still too high; only intLow lets the refresh through.
    m_child->RefreshRule()->SetIntelligence(intMiddle);
    m_owner->RefreshRule()->RefreshItems();
    EXPECT_TRUE(Refreshed().isEmpty());
    m_child->RefreshRule()->SetIntelligence(intLow);
    m_owner->RefreshRule()->RefreshItems();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_child}));
}

TEST_P(RefreshRuleTest, NodesAboveAndBelowTheOwner)
{
    // The owner below the master: the master above it refreshes as a tree.
    m_owner->SetMasterNode(m_master);
    Link({m_master});
    Refreshed();
    m_owner->RefreshRule()->RefreshItems();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_master}));

    // A node below the owner that could expand is left to the owner's own refresh.
    TDataNode *grandChild =
        AddTable(QStringLiteral("GrandChild"), QStringLiteral("child_rows"), m_child);
    grandChild->Open();
    // The two rules now name each other. Started from the master, the child is left alone because
    // it has a node below it, so nothing is re-read and the call cannot go round in a circle.
    m_child->RefreshRule()->Items()->AddComponent(m_master);
    m_master->RefreshRule()->Items()->AddComponent(m_child);
    Refreshed();
    m_master->RefreshRule()->RefreshItems();
    EXPECT_TRUE(Refreshed().isEmpty());
}

TEST_P(RefreshRuleTest, TheSelectedNodesRefreshRefreshesItsItems)
{
    Link({m_master});
    Refreshed();
    // No node has been selected by the test yet, so the requery reads the owner's own rows and
    // stops before the linked items.
    m_owner->Requery();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_owner}))
        << "only the bus's selected node refreshes its items";

    m_bus->SelectNode(m_owner);
    ASSERT_EQ(m_bus->SelectedNode(), m_owner);
    Refreshed();
    // The selected node reads its own rows first and its items after that, which the order of the
    // expected list fixes.
    m_owner->Requery();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_owner, m_master}));

    // A linked node that is freed leaves the rule.
    delete m_master;
    m_master = nullptr;
    m_child = nullptr; // freed with its master
    EXPECT_EQ(m_owner->RefreshRule()->Items()->Count(), 0);
    Refreshed();
    m_owner->Requery();
    EXPECT_EQ(Refreshed(), (QList<TDataNode *>{m_owner}));
}

TEST_P(RefreshRuleTest, TheRuleGivesTheNodeItsTriggers)
{
    // The node and its rule show one and the same set of triggers. SetThis replaces the whole set,
    // so naming rtAfterDelete alone switches rtAfterEdit off, and a change made through the node
    // is read back from the rule.
    EXPECT_EQ(m_owner->RefreshTriggers(), TRefreshRule::DefaultTriggers());
    EXPECT_TRUE(m_owner->RefreshByRule(rtAfterEdit));
    m_owner->RefreshRule()->SetThis({rtAfterDelete});
    EXPECT_FALSE(m_owner->RefreshByRule(rtAfterEdit));
    EXPECT_TRUE(m_owner->RefreshByRule(rtAfterDelete));
    m_owner->SetRefreshTriggers({rtByTimer});
    EXPECT_EQ(m_owner->RefreshRule()->This(), TRefreshTriggers{rtByTimer});
}

// ---- The chain refresh: masters re-read with the node the user works in -------------------------

class ChainRefreshTest : public ModelDbTest {
protected:
    // Builds three levels joined by keys: top row 1, mid row 10 pointing to it, and low rows 100
    // to 102 pointing to 10. The nodes open from the top down so that each detail finds its master
    // already on a row, and Low ends as the selected node.
    void SetUp() override
    {
        ModelDbTest::SetUp();
        Exec(QStringLiteral("CREATE TABLE top_rows (id INTEGER NOT NULL PRIMARY KEY, name %1)")
                 .arg(QLatin1String(GetParam().TextType)));
        Exec(QStringLiteral("CREATE TABLE mid_rows (id INTEGER NOT NULL PRIMARY KEY, top_id "
                            "INTEGER, name %1)")
                 .arg(QLatin1String(GetParam().TextType)));
        Exec(QStringLiteral("CREATE TABLE low_rows (id INTEGER NOT NULL PRIMARY KEY, mid_id "
                            "INTEGER, name %1)")
                 .arg(QLatin1String(GetParam().TextType)));
        Exec(QStringLiteral("INSERT INTO top_rows (id, name) VALUES (1, 'top')"));
        Exec(QStringLiteral("INSERT INTO mid_rows (id, top_id, name) VALUES (10, 1, 'mid')"));
        for (int id : {100, 101, 102})
            Exec(QStringLiteral("INSERT INTO low_rows (id, mid_id, name) VALUES (%1, 10, 'low')")
                     .arg(id));
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *subject) {
                // A checked cast is used because other notifications may carry a subject that is
                // no data node; the null result then keeps them out of the list.
                auto *node = dynamic_cast<TDataNode *>(subject);
                if (node && code == bcRowsChanged) m_heard << node->Name();
                // The prefix lets a single list hold both kinds of message, so their order
                // relative to each other is kept.
                if (node && code == bcBranchChanged)
                    m_heard << QStringLiteral("22:") + node->Name();
            });
        m_top = AddTable(QStringLiteral("Top"), QStringLiteral("top_rows"), nullptr, nullptr);
        m_mid = AddTable(QStringLiteral("Mid"), QStringLiteral("mid_rows"), m_top, "top_id");
        m_low = AddTable(QStringLiteral("Low"), QStringLiteral("low_rows"), m_mid, "mid_id");
        for (TDataNode *node : {m_top, m_mid, m_low}) {
            node->Open();
            ASSERT_TRUE(node->IsOpen()) << qPrintable(node->Name());
        }
        ASSERT_EQ(m_low->MasterSource(), m_mid);
        ASSERT_EQ(m_low->DataSet()->RecordCount(), 3);
        m_bus->SelectNode(m_low);
        ASSERT_EQ(m_bus->SelectedNode(), m_low);
        // The middle one of the three rows is chosen: a re-read that lost the place and landed on
        // the first or last row would show up as 100 or 102.
        ASSERT_TRUE(m_low->DataSet()->Locate("id", 101));
    }
    void TearDown() override
    {
        m_client.reset();
        m_bus.reset();
        ModelDbTest::TearDown();
    }
    TDataNode *AddTable(const QString &name, const QString &table, TDataNode *master,
                        const char *linkField)
    {
        auto *node = new TDataNode(m_bus.get());
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(master ? static_cast<TProtoNode *>(master) : m_bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        // The link field has to lead the index because it is matched with the master's id. For Low
        // this gives "mid_id;id", which selects the rows of one master and sorts them by id;
        // without a master the index is just "id".
        t->SetIndexFieldNames(linkField ? QLatin1String(linkField) + QStringLiteral(";id")
                                        : QStringLiteral("id"));
        if (master) {
            node->SetMasterSource(master);
            node->SetMasterFields(QStringLiteral("id"));
        }
        return node;
    }
    // What the clients heard since the last call: the nodes that re-read their rows, and
    // "22:" with the node of a chain refresh.
    QStringList Heard() { return std::exchange(m_heard, {}); }
    int CurrentLow() const
    {
        return m_low->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }

    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    TDataNode *m_top = nullptr;
    TDataNode *m_mid = nullptr;
    TDataNode *m_low = nullptr;
    QStringList m_heard;
    TBusTestScope m_scope;
};

// With FullChain the top-most master re-reads first and the direct master last; the node stays
// on its row and the clients hear code 22 once.
TEST_P(ChainRefreshTest, FullChainRereadsTheMastersTopDown)
{
    m_low->RefreshRule()->SetMaster(true);
    m_low->RefreshRule()->SetFullChain(true);
    // The row is written by plain SQL, past the open data set, so Top can count 2 rows only if it
    // really reads its table again.
    Exec(QStringLiteral("INSERT INTO top_rows (id, name) VALUES (2, 'new top')"));
    Heard();
    m_low->Requery();
    const QStringList heard = Heard();
    // The anchors keep out "22:Low" and Low's own entry, so only messages about the two masters
    // are left to compare.
    const QStringList masters = heard.filter(QRegularExpression(QStringLiteral("^(Top|Mid)$")));
    // A master's detail may follow it on its own: what counts is who comes first and last.
    ASSERT_GE(masters.size(), 2) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_EQ(masters.first(), QStringLiteral("Top")) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_EQ(masters.last(), QStringLiteral("Mid")) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_EQ(heard.count(QStringLiteral("22:Low")), 1) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_EQ(m_top->DataSet()->RecordCount(), 2) << "the top master read the new row";
    EXPECT_EQ(CurrentLow(), 101) << "back on its row";
}

// Without FullChain only the master source re-reads.
TEST_P(ChainRefreshTest, WithoutFullChainOnlyTheMasterSource)
{
    m_low->RefreshRule()->SetMaster(true);
    Heard();
    m_low->Requery();
    const QStringList heard = Heard();
    EXPECT_FALSE(heard.contains(QStringLiteral("Top"))) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_TRUE(heard.contains(QStringLiteral("Mid"))) << qPrintable(heard.join(QLatin1Char(',')));
    EXPECT_EQ(heard.count(QStringLiteral("22:Low")), 1);
    EXPECT_EQ(CurrentLow(), 101);
}

// No chain refresh without Master, in the brute mode, or for a node the user does not work in.
TEST_P(ChainRefreshTest, OnlyTheSelectedNodeWithMasterSetRefreshesItsChain)
{
    // Reports whether a requery of Low set off the chain. Low's own entry is ignored, since it
    // reads its rows again in either case.
    const auto chainHeard = [this] {
        Heard();
        m_low->Requery();
        const QStringList heard = Heard();
        return heard.contains(QStringLiteral("Mid")) || heard.contains(QStringLiteral("22:Low"));
    };
    EXPECT_FALSE(chainHeard()) << "Master is off";
    m_low->RefreshRule()->SetMaster(true);
    m_low->RefreshRule()->SetMode(rrmBrute);
    Heard();
    // RefreshChain is called directly because a requery may do more than the chain, and its other
    // messages would hide whether the chain itself stayed silent.
    m_low->RefreshRule()->RefreshChain();
    EXPECT_TRUE(Heard().isEmpty()) << "the brute mode refreshes the bus instead";
    // The mode is put back first, so that the next refusal can come only from the selection.
    m_low->RefreshRule()->SetMode(rrmDefault);
    m_bus->SelectNode(m_top);
    ASSERT_EQ(m_bus->SelectedNode(), m_top);
    EXPECT_FALSE(chainHeard()) << "not the selected node";
    m_bus->SelectNode(m_low);
    // With Low selected again the same helper reports a chain, which shows that the refusals above
    // came from the condition being tried and not from a broken setup.
    EXPECT_TRUE(chainHeard());
    // A node without a master source has no chain.
    m_top->RefreshRule()->SetMaster(true);
    m_bus->SelectNode(m_top);
    Heard();
    m_top->Requery();
    const QStringList heard = Heard();
    // Top still reads its own rows although Master is set and it is selected. Only the branch
    // message is missing, because there is no master to go up to.
    EXPECT_TRUE(heard.contains(QStringLiteral("Top")));
    EXPECT_FALSE(heard.contains(QStringLiteral("22:Top")));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ChainRefreshTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Sqlite, RefreshRuleTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
