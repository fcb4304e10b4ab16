// The base tree: its text copy, selecting by data object, walking the selection, and the rules
// of label editing (never with Ctrl down, Enter keeps the typed text, Esc drops it).

#include "lumivane/controls/base_tree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Drives a small tree through its public calls and through events sent by hand, then checks
// selection, text and editing state. Settle runs the event loop three times, because handling one
// event can queue another. The fixture builds A with its child B, and C beside A, anew for each
// test; A and B carry data objects while C has none. Calls that change the selection are checked
// at once, but editing is checked after Settle.
void Settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class BaseTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.resize(240, 200);
        a = new QTreeWidgetItem(&tree, {QStringLiteral("A")});
        b = new QTreeWidgetItem(a, {QStringLiteral("B")});
        c = new QTreeWidgetItem(&tree, {QStringLiteral("C")});
        // Items of a QTreeWidget are not editable by default; without this flag no label editor
        // would open.
        for (QTreeWidgetItem *item : {a, b, c}) item->setFlags(item->flags() | Qt::ItemIsEditable);
        TBaseTree::SetNodeData(a, &objects[0]);
        TBaseTree::SetNodeData(b, &objects[1]);
        tree.expandAll();
        tree.show();
        tree.activateWindow();
        tree.setFocus();
        Settle();
    }

    TBaseTree tree;
    // Only the addresses matter, as node data. The third is given to no node and serves as the
    // object that cannot be found.
    int objects[3] = {};
    QTreeWidgetItem *a = nullptr, *b = nullptr, *c = nullptr;
};

} // namespace

TEST_F(BaseTreeTest, CopiesItselfAsIndentedText)
{
    EXPECT_EQ(tree.TreeAsText(), QStringLiteral("A\r\n   B\r\nC\r\n"));
    // Deleting an item takes it out of its tree, so no explicit removal is needed. The pointer is
    // dead afterwards and must not be used again in this test.
    delete c;
    EXPECT_EQ(tree.TreeAsText(), QStringLiteral("A\r\n   B\r\n"));
}

TEST_F(BaseTreeTest, SelectsByDataObjectAndKeepsTheSelectionOnAMiss)
{
    EXPECT_TRUE(tree.SelectObject(&objects[1]));
    EXPECT_EQ(tree.Selected(), b);
    EXPECT_FALSE(tree.SelectObject(&objects[2]));
    EXPECT_EQ(tree.Selected(), b);
    EXPECT_EQ(tree.GetSelectedObjects(), QList<void *>{&objects[1]});
    // An empty tree must answer false as well, with no node to compare.
    TBaseTree empty;
    EXPECT_FALSE(empty.SelectObject(&objects[0]));
}

TEST_F(BaseTreeTest, WalksTheSelectionInTreeOrder)
{
    // Without a selection the walk stays where it is.
    tree.clearSelection();
    tree.SelectFirst();
    EXPECT_EQ(tree.Selected(), nullptr);
    tree.SelectNode(b);
    tree.SelectFirst();
    EXPECT_EQ(tree.Selected(), a);
    EXPECT_TRUE(tree.IsAtTop());
    tree.SelectPrior();
    EXPECT_EQ(tree.Selected(), a);
    // Tree order goes down into children first: the node after A is its child B, not its sibling
    // C.
    tree.SelectNext();
    EXPECT_EQ(tree.Selected(), b);
    EXPECT_EQ(tree.GetParentText(), QStringLiteral("A"));
    tree.SelectLast();
    EXPECT_EQ(tree.Selected(), c);
    EXPECT_TRUE(tree.IsAtBottom());
    tree.SelectNext();
    EXPECT_EQ(tree.Selected(), c);
    EXPECT_FALSE(tree.SortSelectedSiblings()); // top level
    tree.SelectObject(&objects[1]);
    tree.SelectParent();
    EXPECT_EQ(tree.Selected(), a);
    // An end without a matching begin must leave the tree not busy.
    tree.EndBusy();
    EXPECT_FALSE(tree.IsBusy());
}

TEST_F(BaseTreeTest, NoLabelEditWithCtrlDown)
{
    tree.SelectNode(c);
    const QPoint point = tree.visualItemRect(c).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(point),
                    QPointF(tree.viewport()->mapToGlobal(point)), Qt::LeftButton, Qt::LeftButton,
                    Qt::ControlModifier);
    // Item views take mouse events on their viewport, so the event goes there and the point is in
    // viewport coordinates.
    QApplication::sendEvent(tree.viewport(), &dbl);
    Settle();
    EXPECT_FALSE(tree.IsEditing());
    // Editing the same node by call succeeds, which shows that the refusal above came from the
    // Ctrl key and not from the node.
    tree.EditSelected();
    EXPECT_TRUE(tree.IsEditing());
}

TEST_F(BaseTreeTest, EnterKeepsTheTypedLabelAndEscDropsIt)
{
    // The order of the two rounds matters: the first leaves "Kept" as the label, and the second
    // types "Dropped" and must find "Kept" again after Esc.
    for (const auto &[key, typed, expected] :
         {std::tuple{int(Qt::Key_Return), "Kept", "Kept"},
          std::tuple{int(Qt::Key_Escape), "Dropped", "Kept"}}) {
        tree.SelectNode(c);
        tree.EditSelected();
        ASSERT_TRUE(tree.IsEditing());
        QLineEdit *editor = tree.EditControl();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromLatin1(typed));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        Settle();
        EXPECT_FALSE(tree.IsEditing());
        EXPECT_EQ(c->text(0), QString::fromLatin1(expected));
        // The edited node stays known after its editor has closed.
        EXPECT_EQ(tree.EditedNode(), c);
    }
}
