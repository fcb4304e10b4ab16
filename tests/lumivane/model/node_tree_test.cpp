/*
 * Exercises the node tree of a bus: labels among siblings, levels and paths, moves, visibility,
 * reopening, deletion and streaming. Most tests build a few folders through the fixture, change
 * the tree through one node and then look at the others to see that master links, child lists and
 * the bus's own list still agree. The loading tests write a bus as text or as binary, in some
 * cases spoil the text or pass a limit, and read the result into a second bus, where nodes are
 * looked up by component name. Node pointers belong to one bus, so a copy's nodes are never
 * compared with the first bus's.
 */
#include "lumivane/model/nodes/node_tree.h"

#include "scripted_task.h"

#include <gtest/gtest.h>

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <memory>

namespace {

// A task whose result the test sets.
class TAnswerTask : public TScriptedTask {
    LV_CLASS(TAnswerTask)

public:
    explicit TAnswerTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TAnswerTask, TProTask) {}

class NodeTreeTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(TDatabus::CreateNamed(nullptr)); }
    // The bus is destroyed here and not left to the members' destructors: m_scope is declared
    // after bus, so it would be destroyed first and the bus would outlive it.
    void TearDown() override { bus.reset(); }

    // Makes a folder owned by the bus, so tests keep plain pointers and free nothing. Without a
    // master it goes below the root folder. Siblings stand in the order of the calls, which the
    // expected lists below count on.
    TFolder *Add(const QString &name, TProtoNode *master = nullptr)
    {
        auto *folder = new TFolder(bus.get());
        folder->SetName(name);
        folder->NewGUID();
        folder->SetMasterNode(master ? master : bus->RootFolder());
        return folder;
    }
    // Gives component names, not display labels, so an expected list stays the same when a test
    // relabels its nodes.
    static QStringList Names(const QList<TProtoNode *> &nodes)
    {
        QStringList names;
        for (const TProtoNode *node : nodes) names << node->Name();
        return names;
    }

    std::unique_ptr<TDatabus> bus;

private:
    TBusTestScope m_scope;
};

} // namespace

TEST_F(NodeTreeTest, TakenLabelsAreNumberedAmongSiblingsOnly)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B");
    TFolder *c = Add("C");
    TFolder *d = Add("D");
    a->SetDisplayLabel("Orders");
    b->SetDisplayLabel("Orders");
    c->SetDisplayLabel("orders"); // any case clashes
    EXPECT_EQ(a->DisplayLabel(), "Orders");
    EXPECT_EQ(b->DisplayLabel(), "Orders(1)");
    // Numbers are compared without regard to case as well: "orders(1)" would clash with B's
    // "Orders(1)", so C gets 2. The letters keep the case they were given in.
    EXPECT_EQ(c->DisplayLabel(), "orders(2)");
    d->SetDisplayLabel("Orders(1)"); // the numeric tail goes before numbering again
    // "Orders(1)" is B's, so the tail is cut to "Orders" and counting starts again: 1 is taken by
    // B, 2 by C, and 3 is free.
    EXPECT_EQ(d->DisplayLabel(), "Orders(3)");

    // Below another master the same label is free; moving it back numbers it again.
    TFolder *e = Add("E", a);
    TFolder *x = Add("X", e);
    x->SetDisplayLabel("Orders 2");
    TFolder *y = Add("Y", e);
    y->SetDisplayLabel("Orders 2");
    EXPECT_EQ(x->DisplayLabel(), "Orders 2");
    // The tail may also be a space and a number. "Orders 2" is X's, so it is cut to "Orders" and
    // numbered from 1, although no sibling here is called plain "Orders".
    EXPECT_EQ(y->DisplayLabel(), "Orders(1)");
    x->SetMasterNode(bus->RootFolder());
    // A numeric tail is cut only on a clash. No top-level folder is called "Orders 2", so X keeps
    // its label.
    EXPECT_EQ(x->DisplayLabel(), "Orders 2");
    y->SetMasterNode(bus->RootFolder());
    // Y arrives as "Orders(1)", which B holds; with 2 at C and 3 at D the next free number is 4.
    EXPECT_EQ(y->DisplayLabel(), "Orders(4)");

    // A blank label shows the Name; a label equal to the Name or "/" is not written.
    b->SetDisplayLabel("   ");
    EXPECT_EQ(b->DisplayLabel(), "B");
    d->SetDisplayLabel("D");
    TStringList lines;
    ComponentToTextLines(bus.get(), lines);
    const QString text = lines.Text();
    EXPECT_TRUE(text.contains("DisplayLabel = 'Orders'"));
    EXPECT_FALSE(text.contains("DisplayLabel = 'D'"));
    EXPECT_FALSE(text.contains("DisplayLabel = '/'"));
}

// The tree is A at the top, B and D below A, and C below B.
TEST_F(NodeTreeTest, LevelsMastersAndPaths)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    TFolder *c = Add("C", b);
    TFolder *d = Add("D", a);
    c->SetDisplayLabel("Third");

    EXPECT_EQ(bus->RootFolder()->Level(), 0);
    EXPECT_EQ(a->Level(), 1);
    EXPECT_EQ(c->Level(), 3);
    EXPECT_TRUE(a->IsTopLevel());
    EXPECT_FALSE(b->IsTopLevel());
    EXPECT_EQ(c->GetTopNode(), a);
    EXPECT_EQ(a->GetTopNode(), a);
    EXPECT_TRUE(c->HasMaster(a));
    EXPECT_TRUE(a->IsMasterOf(c));
    EXPECT_FALSE(d->HasMaster(b));
    EXPECT_FALSE(c->IsMasterOf(a));

    // A top-level node has an empty path, yet its label opens the path of each node below it.
    EXPECT_EQ(a->GetTreePath(), QString());
    EXPECT_EQ(b->GetTreePath(), "A\\B");
    // Paths are made of labels: C appears as "Third", while A and B have no label and show their
    // names.
    EXPECT_EQ(c->GetTreePath(), "A\\B\\Third");

    QList<TProtoNode *> subtree;
    bus->RootFolder()->CollectSubtree(subtree);
    // The walk goes depth first, so C comes before D, which is a level higher. The starting node
    // itself is left out.
    EXPECT_EQ(Names(subtree), (QStringList{"A", "B", "C", "D"}));
    QList<TProtoNode *> chain;
    c->CollectMasterChain(chain);
    // The chain starts with the node itself and ends at the top-level node, without the root
    // folder.
    EXPECT_EQ(Names(chain), (QStringList{"C", "B", "A"}));

    // Hidden masters are skipped by the visible chain and the visible parent.
    b->SetVisible(false);
    QList<TProtoNode *> visibleChain;
    c->CollectVisibleMasterChain(visibleChain);
    EXPECT_EQ(Names(visibleChain), (QStringList{"C", "A"}));
    EXPECT_EQ(c->GetVisibleParent(), a);
    EXPECT_TRUE(c->SameVisibleParent(d));
    // C stands in for its hidden master B and takes B's place before D.
    EXPECT_EQ(Names(a->GetVisibleChildren()), (QStringList{"C", "D"}));
    // Only D counts here: B is hidden, and C is not a direct child of A. The count on the next
    // line reaches through B and so finds C as well.
    EXPECT_EQ(a->DirectVisibleCount(), 1);
    EXPECT_EQ(a->VisibleChildCount(), 2);
}

TEST_F(NodeTreeTest, ANodeCannotBePlacedBelowItself)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    TFolder *c = Add("C", b);
    EXPECT_THROW(a->SetMasterNode(c), EInvalidOperation);
    EXPECT_THROW(a->SetMasterNode(b), EInvalidOperation);
    // A refused move has to leave both sides of the link as they were: A's master and the root
    // folder's child list, and B's children too.
    EXPECT_EQ(a->MasterNode(), bus->RootFolder());
    EXPECT_EQ(b->Children(), QList<TProtoNode *>{c});
    EXPECT_TRUE(bus->RootFolder()->Children().contains(a));
    // Moving within the tree is fine.
    c->SetMasterNode(a);
    EXPECT_EQ(c->Level(), 2);
}

TEST_F(NodeTreeTest, AStreamedMasterCycleIsBrokenOnLoad)
{
    TFolder *a = Add("A");
    Add("B", a);
    TStringList lines;
    ComponentToTextLines(bus.get(), lines);
    // A names B as its master while B names A: the masters go round in a circle.
    const int at = lines.IndexOf("  object A: TFolder");
    ASSERT_GE(at, 0) << qPrintable(lines.Text());
    lines.Insert(at + 1, "    MasterNode = B");

    TDatabus copy(nullptr);
    ReadComponentFromLines(lines, &copy);
    auto *ca = dynamic_cast<TProtoNode *>(copy.FindComponent("A"));
    auto *cb = dynamic_cast<TProtoNode *>(copy.FindComponent("B"));
    ASSERT_TRUE(ca && cb);
    // Whichever node was loaded first left the circle: each now reaches the root folder.
    for (TProtoNode *node : {ca, cb}) {
        // Which of the two ends up on top is left open: one is at level 1 and the other at 2, so
        // both stay within 2.
        EXPECT_LE(node->Level(), 2) << qPrintable(node->Name());
        EXPECT_EQ(node->GetTopNode()->MasterNode(), copy.RootFolder());
    }
    EXPECT_TRUE(ca->HasMaster(copy.RootFolder()));
    // The load mends the tree and does not throw; the error text is the only notice of it.
    EXPECT_TRUE(copy.LastErrorText().contains("cycle")) << qPrintable(copy.LastErrorText());
    QList<TProtoNode *> all;
    copy.RootFolder()->CollectSubtree(all);
    EXPECT_EQ(all.size(), 2);
}

TEST_F(NodeTreeTest, SortMoveAndInsertLevel)
{
    TFolder *top = Add("Top");
    TFolder *c = Add("C", top);
    TFolder *a = Add("A", top);
    TFolder *b = Add("B", top);
    c->SetDisplayLabel("cherry");
    a->SetDisplayLabel("Apple");
    b->SetDisplayLabel("banana");
    top->SortChildren();
    // The children were added as C, A, B. Sorting has to reorder the visible list and the bus's
    // node list along with the child list.
    EXPECT_EQ(Names(top->Children()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(Names(top->VisibleChildList()), (QStringList{"A", "B", "C"}));
    EXPECT_LT(bus->Nodes().indexOf(a), bus->Nodes().indexOf(c));

    TProtoNode::MoveNodeBefore(c, a, true);
    EXPECT_EQ(Names(top->Children()), (QStringList{"C", "A", "B"}));
    EXPECT_LT(c->ComponentIndex(), a->ComponentIndex());

    // B becomes the level between Top and its other children.
    top->InsertLevel(b);
    // C and A go below B in the order they had, which takes A from level 2 to 3.
    EXPECT_EQ(Names(top->Children()), (QStringList{"B"}));
    EXPECT_EQ(Names(b->Children()), (QStringList{"C", "A"}));
    EXPECT_EQ(a->Level(), 3);
}

TEST_F(NodeTreeTest, VisibilityRightsAndTemporaryHiding)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    // Without the View right a node cannot be shown.
    b->Permission()->View()->Deny();
    b->SetVisible(false);
    b->SetVisible(true);
    EXPECT_FALSE(b->Visible());
    b->Permission()->View()->Grant();
    b->SetVisible(true);
    EXPECT_TRUE(b->Visible());

    // A temporary hide is not written: a reload shows the node again.
    EXPECT_TRUE(a->SetTempVisible(false));
    EXPECT_FALSE(a->Visible());
    TStringList lines;
    ComponentToTextLines(bus.get(), lines);
    // B was shown again above, so a hidden flag anywhere in the text could only come from A's
    // temporary hide.
    EXPECT_FALSE(lines.Text().contains("Visible = False")) << qPrintable(lines.Text());

    a->ShowTree();
    EXPECT_TRUE(a->Visible() && b->Visible());
    a->HideTree();
    EXPECT_FALSE(a->Visible() || b->Visible());

    a->ConcealTree();
    EXPECT_FALSE(b->Permission()->View()->IsGranted());
    EXPECT_TRUE(b->OpenOnDemand());
    // Called on the root folder, this clears the mark on the whole tree below it.
    bus->RootFolder()->ClearOpenOnDemand();
    EXPECT_FALSE(a->OpenOnDemand() || b->OpenOnDemand());
}

TEST_F(NodeTreeTest, ReopenBracketsAndRequery)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    // A closed node stays closed.
    a->BeginReopen();
    EXPECT_FALSE(a->IsReopenPending());
    a->EndReopen();
    EXPECT_FALSE(a->IsOpen());

    a->Open();
    b->Open();
    a->BeginReopen(); // a folder closes for the reopen, with its children
    // The brackets nest: two begins need two ends, and the reopen stays pending after the first
    // end.
    a->BeginReopen();
    EXPECT_TRUE(a->IsReopenPending());
    EXPECT_FALSE(a->IsOpen() || b->IsOpen());
    a->EndReopen();
    EXPECT_TRUE(a->IsReopenPending());
    a->EndReopen();
    EXPECT_FALSE(a->IsReopenPending());
    EXPECT_FALSE(a->IsOpen()); // a folder does not open again by itself

    a->Open();
    EXPECT_TRUE(a->CanRefresh());
    const TDateTime before = a->LastOpenTime();
    a->SetNodeState(nsTreeRefresh, true);
    EXPECT_FALSE(a->CanRefresh());
    a->Requery(); // refused while refreshing
    EXPECT_EQ(a->LastOpenTime(), before);
    a->SetNodeState(nsTreeRefresh, false);
    a->TaskRequery();
    EXPECT_FALSE(a->HasNodeState(nsTaskRequery | nsTreeRefresh));
}

TEST_F(NodeTreeTest, TaskResultsAndDefaults)
{
    TFolder *a = Add("A");
    auto *task = new TAnswerTask(bus.get());
    task->SetName("Answer");
    EXPECT_TRUE(a->TaskResult(nullptr).IsEmpty());
    EXPECT_EQ(a->TaskResultOr(nullptr, Variant(QStringLiteral("dflt"))).AsString(), "dflt");
    // The task has no answer yet, so the default is returned, but the task does run.
    EXPECT_EQ(a->TaskResultOr(task, Variant(QStringLiteral("dflt"))).AsString(), "dflt");
    task->Answer = Variant(QStringLiteral("given"));
    EXPECT_EQ(a->TaskResultOr(task, Variant(QStringLiteral("dflt"))).AsString(), "given");
    // Two of the calls named this task, one before and one after it had an answer. The calls with
    // a null task ran nothing.
    EXPECT_EQ(task->Runs, 2);
    EXPECT_EQ(task->LastSender, a);
}

TEST_F(NodeTreeTest, FreeingAFolderFreesItsSubtree)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    Add("C", b);
    Add("D");
    // The bus owns all four folders, so it is the master link and not ownership that takes B and C
    // along. D hangs below the root folder and stays.
    delete a;
    QList<TProtoNode *> all;
    bus->RootFolder()->CollectSubtree(all);
    EXPECT_EQ(Names(all), (QStringList{"D"}));
    EXPECT_EQ(bus->FindComponent("C"), nullptr);
}

TEST_F(NodeTreeTest, ALongerCycleWithBranchesIsBrokenOnceOnLoad)
{
    TFolder *a = Add("A");
    TFolder *b = Add("B", a);
    Add("C", b);
    Add("D", b);
    Add("E");
    TStringList lines;
    ComponentToTextLines(bus.get(), lines);
    // A below C closes the circle A, B, C; D hangs off it, E stands apart.
    const int at = lines.IndexOf("  object A: TFolder");
    ASSERT_GE(at, 0) << qPrintable(lines.Text());
    lines.Insert(at + 1, "    MasterNode = C");

    TDatabus copy(nullptr);
    ReadComponentFromLines(lines, &copy);
    QList<TProtoNode *> all;
    copy.RootFolder()->CollectSubtree(all);
    EXPECT_EQ(all.size(), 5) << "every node reaches the root folder";
    int underRoot = 0;
    for (const char *name : {"A", "B", "C"}) {
        auto *node = dynamic_cast<TProtoNode *>(copy.FindComponent(name));
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->HasMaster(copy.RootFolder())) << name;
        if (node->MasterNode() == copy.RootFolder()) ++underRoot;
    }
    // Moving all three to the root folder would also break the circle but lose the structure; here
    // one node moves and the other two keep their masters.
    EXPECT_EQ(underRoot, 1) << "the circle is cut at one place only";
    auto *d = dynamic_cast<TProtoNode *>(copy.FindComponent("D"));
    EXPECT_EQ(d->MasterNode(), copy.FindComponent("B"));
}

namespace {

// The binary form of a bus whose folders stand each below the one before, `depth` of them.
QByteArray NestedBus(int depth)
{
    std::unique_ptr<TDatabus> nested(TDatabus::CreateNamed(nullptr));
    TProtoNode *master = nested->RootFolder();
    for (int i = 0; i < depth; ++i) {
        auto *folder = new TFolder(nested.get());
        folder->SetName(QStringLiteral("F%1").arg(i));
        folder->SetMasterNode(master);
        master = folder;
    }
    TMemoryStream stream;
    WriteComponentStream(nested.get(), stream, QString(), false);
    return stream.Bytes();
}

// Loads the bytes into a new bus and returns the exception's message, or an empty string when the
// load succeeds. The node count is written only on success, so a caller should set it beforehand.
QString LoadError(const QByteArray &bytes, int *nodes = nullptr)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), bytes.size());
    // Writing leaves the position at the end; without the rewind the load would find nothing to
    // read.
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
    try {
        copy->LoadFromStream(stream, true);
    } catch (const Exception &e) {
        return e.Message();
    }
    if (nodes) *nodes = int(copy->Nodes().size());
    return QString();
}

} // namespace

TEST_F(NodeTreeTest, NodesNestedAsDeepAsTheLimitLoad)
{
    int nodes = 0;
    EXPECT_EQ(LoadError(NestedBus(TProtoNode::kMaxNodeDepth), &nodes), QString());
    EXPECT_EQ(nodes, TProtoNode::kMaxNodeDepth + 1) << "the root folder and every level";
}

TEST_F(NodeTreeTest, NodesNestedDeeperThanTheLimitAreRefused)
{
    const QString error = LoadError(NestedBus(TProtoNode::kMaxNodeDepth + 1));
    EXPECT_TRUE(error.contains(QStringLiteral("more than 10000 levels deep"))) << qPrintable(error);
}

TEST_F(NodeTreeTest, ABusWithMoreNodesThanTheSettingIsRefused)
{
    // Built before the limit is lowered, so that only the load can meet it. The bus has 21 nodes:
    // 20 folders and the root folder.
    const QByteArray bytes = NestedBus(20);
    // The limit is static and shared by every bus. The destructor puts the default back even if
    // the test is left early, so later tests don't run with a limit of 10.
    struct Restore {
        ~Restore() { TDatabus::SetMaxNodeCount(0); }
    } restore;
    TDatabus::SetMaxNodeCount(10);
    const QString error = LoadError(bytes);
    EXPECT_TRUE(error.contains(QStringLiteral("more than 10 nodes"))) << qPrintable(error);
    // The limit is inclusive and counts the root folder: 21 nodes load under a limit of 21.
    TDatabus::SetMaxNodeCount(21);
    int nodes = 0;
    EXPECT_EQ(LoadError(bytes, &nodes), QString());
    EXPECT_EQ(nodes, 21);
    // Zero is not a limit of none but brings back the default.
    TDatabus::SetMaxNodeCount(0);
    EXPECT_EQ(TDatabus::MaxNodeCount(), TDatabus::kDefaultMaxNodeCount);
}

TEST_F(NodeTreeTest, StylePartsAreMadeWhenUsedAndStreamAsBefore)
{
    // Plain keeps its default style and Styled changes several parts, so one round trip covers
    // both kinds.
    TFolder *plain = Add("Plain");
    TFolder *styled = Add("Styled", plain);
    styled->Style()->Tree()->SetAllRow(true);
    styled->Style()->HeadBar()->SetEnabled(true);
    styled->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("%s items"));
    styled->Style()->SetExpandInNewWindow(true);
    TMemoryStream first;
    WriteComponentStream(bus.get(), first, QString(), false);

    // The load reads from a stream of its own, which leaves the first one untouched for the
    // comparison at the end.
    TMemoryStream in;
    in.WriteBuffer(first.Bytes().constData(), first.Bytes().size());
    in.SetPosition(0);
    std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
    copy->LoadFromStream(in, true);
    auto *plainCopy = dynamic_cast<TProtoNode *>(copy->FindComponent("Plain"));
    auto *styledCopy = dynamic_cast<TProtoNode *>(copy->FindComponent("Styled"));
    ASSERT_TRUE(plainCopy && styledCopy);
    // The task collections are not streamed while empty, so reading made none.
    EXPECT_EQ(plainCopy->Style()->TaskBarIfMade(), nullptr);
    EXPECT_EQ(plainCopy->Style()->ToolMenuIfMade(), nullptr);
    EXPECT_TRUE(styledCopy->Style()->Tree()->AllRow());
    EXPECT_TRUE(styledCopy->Style()->HeadBar()->Enabled());
    EXPECT_EQ(styledCopy->Style()->HeadBar()->DisplayFormat(), QStringLiteral("%s items"));
    EXPECT_TRUE(styledCopy->Style()->ExpandInNewWindow());
    EXPECT_FALSE(plainCopy->Style()->Tree()->AllRow());

    // What was read writes the same bytes again, made parts or not.
    TMemoryStream second;
    WriteComponentStream(copy.get(), second, QString(), false);
    EXPECT_EQ(second.Bytes(), first.Bytes());
    TStringList firstText, secondText;
    ComponentToTextLines(bus.get(), firstText);
    ComponentToTextLines(copy.get(), secondText);
    EXPECT_EQ(secondText.Text(), firstText.Text());
}
