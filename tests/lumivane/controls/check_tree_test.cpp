// The check tree: marks change only while they are shown, events fire only for real changes and
// allowed ones, and a click on the box, Enter or Space toggle the selected node.

#include "lumivane/controls/check_tree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

/// Refuses to check the node that carries the refused object.
class TRefusingTree : public TCheckTree {
public:
    // While this is null no node of the fixture is refused, since each carries an object.
    void *Refused = nullptr;

protected:
    bool CanCheck(QTreeWidgetItem *node, bool checked) override
    {
        // Only checking is refused; the same node may still be unchecked.
        return !(checked && NodeData(node) == Refused);
    }
};

class CheckTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.resize(240, 200);
        for (int i = 0; i < 3; ++i) {
            nodes[i] = new QTreeWidgetItem(&tree, {QStringLiteral("N%1").arg(i)});
            TBaseTree::SetNodeData(nodes[i], &objects[i]);
        }
        // The marks must be shown before they are set, because SetChecked has no effect while they
        // are hidden. The handler is attached after the initial marks, so events starts empty for
        // each test.
        tree.SetShowChecks(true);
        tree.SetChecked(nodes[0], true);
        tree.SetChecked(nodes[1], false);
        tree.SetChecked(nodes[2], false);
        tree.OnCheckChanged = [this](void *data, bool checked) {
            events.push_back({data, checked});
        };
        tree.show();
        QApplication::processEvents();
    }

    TRefusingTree tree;
    int objects[3] = {};
    QTreeWidgetItem *nodes[3] = {};
    std::vector<std::pair<void *, bool>> events;
};

} // namespace

TEST_F(CheckTreeTest, MarksChangeOnlyWhileShownAndEventsOnlyOnRealChanges)
{
    EXPECT_TRUE(TCheckTree::IsChecked(nodes[0]));
    EXPECT_EQ(TBaseTree::StateIndex(nodes[1]), 1);
    // The node is checked already, so setting it again is no change and fires nothing.
    tree.SetChecked(nodes[0], true);
    EXPECT_TRUE(events.empty());
    tree.SetShowChecks(false);
    // This call is dropped, not postponed: the node is still unchecked and no event has come.
    tree.SetChecked(nodes[1], true);
    EXPECT_FALSE(TCheckTree::IsChecked(nodes[1]));
    EXPECT_TRUE(events.empty());
    tree.SetShowChecks(true);
    tree.ToggleCheck(nodes[0]);
    EXPECT_FALSE(TCheckTree::IsChecked(nodes[0]));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(static_cast<void *>(&objects[0]), false));
    // No node means nothing to toggle, and the event count stays at one.
    tree.ToggleCheck(nullptr);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(CheckTreeTest, CheckAllAsksForEachUncheckedNode)
{
    tree.Refused = &objects[2];
    tree.CheckAll();
    EXPECT_TRUE(TCheckTree::IsChecked(nodes[0]));
    EXPECT_TRUE(TCheckTree::IsChecked(nodes[1]));
    EXPECT_FALSE(TCheckTree::IsChecked(nodes[2]));
    // One event for three nodes: the first was checked before, the third is refused, and only the
    // second changes.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(static_cast<void *>(&objects[1]), true));
}

TEST_F(CheckTreeTest, TheBoxEnterAndSpaceToggleEscapeKeepsOnlyThePrimaryNode)
{
    // A click on the label selects, a click on the box toggles.
    const QRect row = tree.visualItemRect(nodes[1]);
    // Press and release both go to the viewport, in its own coordinates, as a real click would.
    auto click = [&](QPoint point) {
        QMouseEvent press(QEvent::MouseButtonPress, point, tree.viewport()->mapToGlobal(point),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, point, tree.viewport()->mapToGlobal(point),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &release);
    };
    QPoint box;
    // The box position depends on style and indentation, so the row is searched from the left for
    // the first point that belongs to the box. Four pixels further in, the click is clear of its
    // edge.
    for (int x = row.left(); x < row.right(); ++x)
        if (tree.HitTest(QPoint(x, row.center().y())) == TBaseTree::hpState) {
            box = QPoint(x + 4, row.center().y());
            break;
        }
    // A point still at its default means that no box was found, and the clicks below would prove
    // nothing.
    ASSERT_FALSE(box.isNull());
    click(box);
    EXPECT_TRUE(TCheckTree::IsChecked(nodes[1]));
    click(QPoint(row.right() - 2, row.center().y()));
    EXPECT_TRUE(TCheckTree::IsChecked(nodes[1]));

    tree.SelectNode(nodes[2]);
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
        // The state is read anew in each round, since the first key checks the node and the second
        // unchecks it.
        const bool before = TCheckTree::IsChecked(nodes[2]);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&tree, &press);
        EXPECT_NE(TCheckTree::IsChecked(nodes[2]), before) << key;
    }

    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.SelectNode(nodes[0]);
    nodes[1]->setSelected(true);
    // The current node moves without touching the selection, so both nodes stay selected. Escape
    // must then keep the current one, not the one selected first.
    tree.setCurrentItem(nodes[1], 0, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(tree.selectedItems().size(), 2);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&tree, &escape);
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem *>{nodes[1]});
}
