// The outline grid on its own: indexes and rows, expanding and collapsing, freeing nodes,
// selection, numbering and paths, row height, keys, and a very large outline.

#include "views_fixture.h"

#include "lumivane/model/settings/settings.h"

#include <QApplication>
#include <QWheelEvent>

namespace {

// An outline whose nodes expand into the children their OnExpand adds; its settings are its own.
class TestOutline : public TPolyline {
public:
    TestOutline()
    {
        // The widget is never shown, so a fixed size gives the viewport a known extent; the
        // painted pixel (5, 5) and the wheel point (20, 20) both lie inside it.
        resize(200, 200);
        // The callback gets an index, so it is turned into a node before being passed on. With no
        // ChildrenOnExpand set, expanding adds nothing.
        OnExpand = [this](TObject *, int index) {
            if (ChildrenOnExpand) ChildrenOnExpand(Items(index));
        };
    }
    // WithSetup decides on each call, so a test can take the settings away and keep the same
    // outline. Their values stay in m_ownSetup meanwhile.
    TDataTreeSetup *Setup() const override { return WithSetup ? m_ownSetup.get() : nullptr; }
    std::function<void(TPolylineNode *)> ChildrenOnExpand;
    bool WithSetup = false;

    /// Appends a child with a bus object that has child nodes (so that it can expand).
    TPolylineNode *Add(TPolylineNode *parent, const QString &text, TProtoNode *busObject)
    {
        // A null parent becomes index 0, the root; other nodes count from 1. The returned index is
        // exchanged for a pointer at once, because a later insertion ahead of the node would shift
        // it.
        const int index = AddChildObject(parent ? parent->GetIndex() : 0, text, nullptr);
        TPolylineNode *node = Items(index);
        node->BusObject = busObject;
        return node;
    }

private:
    std::unique_ptr<TDataTreeSetup> m_ownSetup = std::make_unique<TDataTreeSetup>();
};

// Each test gets a fresh bus with one folder that has a child and one that has none. Several
// outline nodes may carry the same folder, since it only serves to tell whether they can expand.
class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBusClasses();
        prompts = TPrompterDouble::Install();
        bus.reset(TDatabus::CreateNamed(nullptr));
        expandable = new TFolder(bus.get());
        expandable->SetName(QStringLiteral("Expandable"));
        expandable->SetMasterNode(bus->RootFolder());
        auto *child = new TFolder(bus.get());
        child->SetName(QStringLiteral("Child"));
        child->SetMasterNode(expandable);
        leaf = child;
    }
    void TearDown() override
    {
        // The bus goes while the prompter double is still installed, the reverse of the order in
        // SetUp.
        bus.reset();
        TPrompterDouble::Uninstall();
    }

    /// A (top), with B (children B1, B2 (child B21), B3) and C.
    void BuildSample(TestOutline &o)
    {
        // The resulting indexes are A 1, B 2, B1 3, B2 4, B21 5, B3 6 and C 7. Nothing is expanded
        // yet, so only A, B and C have rows.
        a = o.Add(nullptr, "A", expandable);
        b = o.Add(nullptr, "B", expandable);
        b1 = o.Add(b, "B1", expandable);
        b2 = o.Add(b, "B2", expandable);
        b21 = o.Add(b2, "B21", leaf);
        b3 = o.Add(b, "B3", expandable);
        c = o.Add(nullptr, "C", leaf);
    }

    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
    TFolder *expandable = nullptr;
    TProtoNode *leaf = nullptr;
    // Set by BuildSample, so only tests that call it may use these, and only while that outline
    // and the node in question live.
    TPolylineNode *a, *b, *b1, *b2, *b21, *b3, *c;
};

TEST_F(OutlineTest, EmptyOutline)
{
    TestOutline o;
    EXPECT_TRUE(o.IsEmpty());
    EXPECT_EQ(o.SelectedItem(), -1);
    EXPECT_EQ(o.RowCount(), 0);
    KeyClick(&o, Qt::Key_Down);
    KeyClick(&o, Qt::Key_End);
    EXPECT_EQ(o.SelectedItem(), -1);
    EXPECT_THROW(o.Items(0), EPolylineError);
    EXPECT_THROW(o.Items(1), EPolylineError);
    // -1 is what SelectedItem reports when nothing is selected, yet it is refused as a value to
    // assign.
    EXPECT_THROW(o.SetSelectedItem(-1), EPolylineError);
    // A new QImage has undefined contents, so the base colour can only come from the outline
    // painting its empty area.
    QImage image(o.viewport()->size(), QImage::Format_RGB32);
    o.viewport()->render(&image);
    EXPECT_EQ(image.pixelColor(5, 5), o.palette().color(QPalette::Base));
}

TEST_F(OutlineTest, IndexesRowsAndExpansion)
{
    TestOutline o;
    BuildSample(o);
    // Pre-order indexes of all nodes, shown or not.
    const QList<TPolylineNode *> order = {a, b, b1, b2, b21, b3, c};
    for (int i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i]->GetIndex(), i + 1);
        EXPECT_EQ(o.Items(i + 1), order[i]);
    }
    EXPECT_EQ(o.ItemCount(), 7);
    EXPECT_EQ(RowsOf(o), (QStringList{"A", "B", "C"}));
    b->Expand();
    b2->Expand();
    // The expected strings carry two blanks per level, so they check depth as well as order.
    EXPECT_EQ(RowsOf(o), (QStringList{"A", "B", "  B1", "  B2", "    B21", "  B3", "C"}));
    for (int r = 0; r < o.RowCount(); ++r) EXPECT_EQ(o.RowOfNode(o.NodeAtRow(r)), r);
    // The count takes in all shown descendants, not just the direct children: B1, B2, B21 and B3.
    EXPECT_EQ(b->ExpandedCount(), 4);
    b->Collapse();
    EXPECT_FALSE(b2->Expanded()) << "collapsing collapses the descendants";
    EXPECT_EQ(RowsOf(o), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(o.RowOfNode(b21), -1);

    // A node added in the middle renumbers the nodes after it.
    TPolylineNode *b4 = o.Add(b, "B4", leaf);
    // B4 is appended after B3, which has index 6, so it takes 7 and pushes C from 7 to 8.
    EXPECT_EQ(b4->GetIndex(), 7);
    EXPECT_EQ(c->GetIndex(), 8);
    EXPECT_EQ(o.Items(8), c);
    EXPECT_EQ(b->NextSiblingIndex(b3->GetIndex()), 7);
    // The argument is the index of a child, and -1 means that no sibling follows it.
    EXPECT_EQ(b->NextSiblingIndex(b4->GetIndex()), -1);
}

TEST_F(OutlineTest, ExpansionThatProducesNothingLeavesTheNodeCollapsed)
{
    TestOutline o;
    TPolylineNode *n = o.Add(nullptr, "N", expandable);
    o.Add(nullptr, "M", leaf);
    // The button depends on the bus object having children, not on the outline node having any
    // yet.
    EXPECT_TRUE(o.ShowsButton(n));
    n->Expand();
    EXPECT_FALSE(n->Expanded());
    EXPECT_TRUE(n->EmptyExpand);
    // An earlier empty expansion must not block a new try: once the callback yields a child, the
    // same node opens and the flag is cleared.
    o.ChildrenOnExpand = [&](TPolylineNode *node) { o.Add(node, "made", leaf); };
    n->Expand();
    EXPECT_TRUE(n->Expanded());
    EXPECT_FALSE(n->EmptyExpand);
    EXPECT_EQ(RowsOf(o), (QStringList{"N", "  made", "M"}));
}

TEST_F(OutlineTest, FreeingNodesReselects)
{
    TestOutline o;
    BuildSample(o);
    b->Expand();
    o.SetSelectedItem(b3->GetIndex());
    // Deleting the object is enough to take the node out of the outline, its rows and its indexes.
    delete b3; // the selected last child: the new last sibling
    EXPECT_EQ(o.GetSelectedNode(), b2);
    EXPECT_EQ(o.RowOfNode(b2), o.CurrentRow());
    delete b1; // not selected: the selection stays
    EXPECT_EQ(o.GetSelectedNode(), b2);
    delete b2; // the only child: the parent, collapsed
    EXPECT_EQ(o.GetSelectedNode(), b);
    EXPECT_FALSE(b->Expanded());
    EXPECT_EQ(RowsOf(o), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(c->GetIndex(), 3);
    o.SetSelectedItem(1);
    // A leaves row 0 and B moves up into it, so the selection passes to B.
    delete a; // the row that takes its place
    EXPECT_EQ(o.GetSelectedNode(), b);
}

TEST_F(OutlineTest, SelectingAHiddenNodeSelectsItsVisibleAncestor)
{
    TestOutline o;
    BuildSample(o);
    // B and B2 are both collapsed, so the nearest ancestor with a row is B, in row 1. SelectedItem
    // then reports B's index, not the one assigned.
    o.SetSelectedItem(b21->GetIndex());
    EXPECT_EQ(o.GetSelectedNode(), b);
    EXPECT_EQ(o.CurrentRow(), 1);
    EXPECT_EQ(o.SelectedItem(), b->GetIndex());
    b21->ExpandPath();
    o.SetSelectedItem(b21->GetIndex());
    EXPECT_EQ(o.GetSelectedNode(), b21);
}

TEST_F(OutlineTest, NumberingAndPaths)
{
    TestOutline o;
    o.WithSetup = true;
    TPolylineNode *first = o.Add(nullptr, "First", expandable);
    TPolylineNode *x = o.Add(first, "X", expandable);
    TPolylineNode *y = o.Add(first, "Y", expandable);
    o.Add(y, "Y1", leaf);
    o.Add(y, "Y2", leaf);
    TPolylineNode *y3 = o.Add(y, "Y3", leaf);
    Q_UNUSED(x);
    o.SetNumeration(numFull);
    // First is node 1 of the top level, Y is its second child and Y3 is the third child of Y,
    // hence 1.2.3.
    EXPECT_EQ(y3->GetDisplayText(), QStringLiteral("1.2.3) Y3"));
    o.SetNumeration(numSimple);
    EXPECT_EQ(y3->GetDisplayText(), QStringLiteral("3) Y3"));
    // The numbers shown in the display text are not part of the path, even while numbering is on.
    EXPECT_EQ(y->GetPath(false), QStringLiteral("First") + QChar(1) + QStringLiteral("Y"));
    o.SetPathSep(QStringLiteral("/"));
    EXPECT_EQ(y3->GetPath(true), QStringLiteral("First/Y/Y3"));
    // The root adds no name of its own, so its path is empty and other paths start at the top
    // level.
    EXPECT_EQ(o.Root()->GetPath(true), QString());
    // Without the settings both the numbering and the "/" separator are gone, and a backslash
    // takes its place.
    o.WithSetup = false;
    EXPECT_EQ(y3->GetDisplayText(), QStringLiteral("Y3")) << "without a bus: no numbering";
    EXPECT_EQ(y3->GetPath(true), QStringLiteral("First\\Y\\Y3"));
}

TEST_F(OutlineTest, RowHeightFollowsTheFont)
{
    QFont font;
    font.setPointSize(8);
    // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, which rounds to 11.
    EXPECT_EQ(TCustomPolyline::FontHeightFor(font, 96), 11);
    EXPECT_EQ(TCustomPolyline::ItemHeightFor(11), 16);
    font.setPointSize(20);
    EXPECT_EQ(TCustomPolyline::ItemHeightFor(TCustomPolyline::FontHeightFor(font, 96)), 32);
    TestOutline o;
    QFont big = o.font();
    big.setPixelSize(30);
    o.setFont(big);
    EXPECT_EQ(o.ItemHeight(), 36);
    o.SetItemHeight(18);
    EXPECT_EQ(o.ItemHeight(), 36) << "the assigned height gives way to the font's";
}

TEST_F(OutlineTest, CtrlWheelZoomsTheFontOneVisibleStep)
{
    TestOutline o;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    o.setFont(font);
    const int rowHeight = o.ItemHeight();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(20, 20), o.mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(o.viewport(), &event);
    };
    // The step up is judged by the measured width, so the test does not fix how many points it
    // takes; the step down must then return to exactly 10.
    const int width = QFontMetrics(o.font()).maxWidth();
    wheel(120, Qt::ControlModifier);
    EXPECT_GT(QFontMetrics(o.font()).maxWidth(), width) << "one step the eye can see";
    EXPECT_GT(o.ItemHeight(), rowHeight) << "and the rows follow";
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(o.font().pointSize(), 10);
    // Eight points is the smallest a step down reaches.
    font.setPointSize(8);
    o.setFont(font);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(o.font().pointSize(), 8);
}

TEST_F(OutlineTest, KeysMoveExpandAndClimb)
{
    TestOutline o;
    BuildSample(o);
    o.SetSelectedItem(b->GetIndex());
    int beeps = 0;
    // Replacing the beep with a counter shows which keys were refused.
    o.Beep = [&] { ++beeps; };
    // One press on a collapsed node both opens it and moves to its first child.
    KeyClick(&o, Qt::Key_Right);
    EXPECT_TRUE(b->Expanded());
    EXPECT_EQ(o.GetSelectedNode(), b1);
    KeyClick(&o, Qt::Key_Down);
    EXPECT_EQ(o.GetSelectedNode(), b2);
    // Left climbs from a collapsed node to its parent but first closes an expanded one, so B needs
    // one press to close and the next finds no parent.
    KeyClick(&o, Qt::Key_Left);
    EXPECT_EQ(o.GetSelectedNode(), b);
    KeyClick(&o, Qt::Key_Left);
    EXPECT_FALSE(b->Expanded());
    KeyClick(&o, Qt::Key_Left);
    EXPECT_EQ(beeps, 1) << "nowhere to climb from the top level";
    KeyClick(&o, Qt::Key_End);
    EXPECT_EQ(o.GetSelectedNode(), c);
    KeyClick(&o, Qt::Key_Right);
    EXPECT_EQ(beeps, 2) << "a node without children";
    KeyClick(&o, Qt::Key_Home);
    EXPECT_EQ(o.GetSelectedNode(), a);
    o.SetSelectedItem(b->GetIndex());
    // The key code is 0, so the outline must recognise the asterisk by its text.
    KeyClick(&o, 0, {}, QStringLiteral("*"));
    EXPECT_TRUE(b->Expanded());
    EXPECT_TRUE(b2->Expanded()) << "full expansion of the selected node";
    EXPECT_EQ(o.GetSelectedNode(), b);
}

TEST_F(OutlineTest, ClearingAndCamouflage)
{
    TestOutline o;
    BuildSample(o);
    b->Expand();
    // The calls nest: one End after two Begins leaves the camouflage on, while Drop ends it
    // whatever the depth.
    o.BeginCamouflage();
    o.BeginCamouflage();
    EXPECT_TRUE(o.IsCamouflaged());
    o.EndCamouflage();
    EXPECT_TRUE(o.IsCamouflaged());
    o.DropCamouflage();
    EXPECT_FALSE(o.IsCamouflaged());
    o.ClearOutline();
    EXPECT_TRUE(o.IsEmpty());
    EXPECT_EQ(o.RowCount(), 0);
    EXPECT_EQ(o.SelectedItem(), -1);
}

// Hundreds of thousands of rows under one node: appended under an update bracket, found by row
// and by index, drawn a screen at a time.
TEST_F(OutlineTest, VeryManyRows)
{
    TestOutline o;
    TPolylineNode *big = o.Add(nullptr, "Big", expandable);
    TPolylineNode *after = o.Add(nullptr, "After", leaf);
    constexpr int kRows = 300000;
    o.ChildrenOnExpand = [&](TPolylineNode *node) {
        o.BeginUpdate();
        for (int i = 0; i < kRows; ++i)
            o.AddChildObject(node->GetIndex(), QString::number(i), nullptr);
        o.EndUpdate();
    };
    big->Expand();
    EXPECT_EQ(o.RowCount(), kRows + 2);
    // Big takes row 0, so row r shows the number r - 1.
    EXPECT_EQ(o.NodeAtRow(250001)->Text(), QStringLiteral("250000"));
    EXPECT_EQ(o.RowOfNode(o.NodeAtRow(250001)), 250001);
    EXPECT_EQ(o.NodeAtRow(kRows + 1), after);
    // Indexes start at 1 and Big has the first, so index i holds the number i - 2: 123457 gives
    // 123455.
    EXPECT_EQ(o.Items(123457)->Text(), QStringLiteral("123455"));
    EXPECT_EQ(after->GetIndex(), kRows + 2);
    o.SetSelectedItem(after->GetIndex());
    EXPECT_EQ(o.CurrentRow(), kRows + 1);
    EXPECT_EQ(o.TopRow() + o.VisibleRowCount() - 1, kRows + 1) << "scrolled into view";
    QImage image(o.viewport()->size(), QImage::Format_RGB32);
    o.viewport()->render(&image);
    // The selection follows the node, not the row: After moves from row 300001 to row 1 and stays
    // selected.
    big->Collapse();
    EXPECT_EQ(o.RowCount(), 2);
    EXPECT_EQ(o.GetSelectedNode(), after);
    EXPECT_EQ(o.CurrentRow(), 1);
}

} // namespace
