// The bus navigator tree over a copy of the demo bus: its items and texts, check marks, caption
// edits, reordering by drops and keys, the reorder menu's commands, deleting, cloning, merging,
// the preview of a bus file and the navigator's pop-up actions.

#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/navigator_actions.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// One round may not be enough, because a queued call can itself post further events; the later
// rounds take those up.
void Settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QStringList Texts(const QList<QTreeWidgetItem *> &items)
{
    QStringList texts;
    for (QTreeWidgetItem *item : items) texts << item->text(0);
    return texts;
}

// Reads the item texts, that is, what the tree shows. Together with ChildLabels, which reads the
// nodes, it lets a test prove that display and bus agree after a move.
QStringList ChildTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

// Reads the order held by the bus itself. A tree that merely moved its items would pass ChildTexts
// and fail here.
QStringList ChildLabels(const TProtoNode *node)
{
    QStringList labels;
    for (TProtoNode *child : node->Children()) labels << child->DisplayLabel();
    return labels;
}

// Tag 1 asks for a separator in front of the action and tag 0 for none. With the tag-1 action
// first, the menu has to come out as separator, A, B.
class TTagOneFirst : public TActionBox {
public:
    TTagOneFirst() : TActionBox(nullptr)
    {
        AddAction(QStringLiteral("A"), 1, {}, {});
        AddAction(QStringLiteral("B"), 0, {}, {});
    }
};

// The tree shows the bus that the demo fixture has opened, so each test can change either side and
// check the other. Nodes are found by component name, and items are found through their node.
class BusTreeTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        // The base class comes first, since it provides the bus that the tree is attached to
        // below.
        DemoCopyFixture::SetUp();
        tree = std::make_unique<TBusTree>();
        tree->resize(320, 360);
        tree->SetDatabus(bus.get());
        tree->show();
        Settle();
    }
    void TearDown() override
    {
        // The tree points to the fixture's bus, so it is destroyed before the base class takes
        // that down.
        tree.reset();
        DemoCopyFixture::TearDown();
    }

    // Searches by component name, not by the label shown, so the lookup still works after a
    // caption edit. A node that is not there gives null, which the deletion test relies on.
    TProtoNode *Node(const char *name) const
    {
        for (TProtoNode *node : bus->Nodes())
            if (node->Name() == QLatin1String(name)) return node;
        return nullptr;
    }
    // The item is looked up anew on each call, so a test need not keep item pointers across a
    // rebuild. Null means that the node has no item, for example because it is hidden.
    QTreeWidgetItem *Item(const char *name) const { return tree->ItemOf(Node(name)); }

    std::unique_ptr<TBusTree> tree;
};

} // namespace

TEST_F(BusTreeTest, ShowsTheBusAndItsNodesUnderTheirMasters)
{
    ASSERT_NE(tree->BusItem(), nullptr);
    EXPECT_EQ(tree->BusItem()->text(0), bus->GetTitle());
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(ChildTexts(tree->BusItem()),
              (QStringList{QStringLiteral("Sales"), QStringLiteral("Catalogue"),
                           QStringLiteral("Reference"), QStringLiteral("Site")}));
    EXPECT_EQ(ChildTexts(Item("Sales")),
              (QStringList{QStringLiteral("Customers"), QStringLiteral("Orders"),
                           QStringLiteral("Best customers")}));
    EXPECT_EQ(ChildTexts(Item("Orders")), QStringList{QStringLiteral("Order lines")});
    // The bus item stands for no node, so null is the normal answer here, whereas asking for the
    // text of a null node gives the error text.
    EXPECT_EQ(tree->NodeOf(tree->BusItem()), nullptr);
    EXPECT_EQ(tree->NodeText(nullptr), QStringLiteral("<<ERROR>>"));

    // Names show the component and, for a data node, its table.
    tree->SetShowNames(true);
    // A data node shows its name, a dash and its table; a folder has no table and shows the name
    // alone, as Sales does.
    EXPECT_EQ(Item("Customers")->text(0), QStringLiteral("Customers - customers"));
    EXPECT_EQ(Item("Sales")->text(0), QStringLiteral("Sales"));
    EXPECT_EQ(Item("OrderLines")->text(0), QStringLiteral("OrderLines - order_lines"));
    tree->SetShowNames(false);
    EXPECT_EQ(Item("OrderLines")->text(0), QStringLiteral("Order lines"));

    // Without the bus item the folders are the top items.
    tree->ShowBusItem = false;
    // ShowBusItem is a plain field, so nothing changes until the tree is rebuilt. SetShowNames
    // above brings the texts up to date by itself.
    tree->Rebuild();
    EXPECT_EQ(Texts({tree->topLevelItem(0), tree->topLevelItem(1), tree->topLevelItem(2)}),
              (QStringList{QStringLiteral("Sales"), QStringLiteral("Catalogue"),
                           QStringLiteral("Reference")}));
}

TEST_F(BusTreeTest, HidesNodesWithoutViewRightUnlessInDesignerModeAndHangsOrphansOnTheFirstItem)
{
    // Only the view right of this one node is denied, so its sibling Orders has to stay.
    Node("Customers")->Permission()->View()->Deny();
    tree->Rebuild();
    EXPECT_EQ(Item("Customers"), nullptr);
    EXPECT_NE(Item("Orders"), nullptr);
    // Designer mode shows nodes regardless of the view right. It is a plain field as well, hence
    // the rebuild after it.
    tree->DesignerMode = true;
    tree->Rebuild();
    EXPECT_NE(Item("Customers"), nullptr);

    // The filter has the last say; a node whose master has no item hangs under the first one.
    tree->OnFilterNode = [](TProtoNode *node, bool &accept) {
        // The filter can turn accept off even in designer mode, which is still on here.
        if (node->Name() == QLatin1String("Orders")) accept = false;
    };
    tree->Rebuild();
    EXPECT_EQ(Item("Orders"), nullptr);
    ASSERT_NE(Item("OrderLines"), nullptr);
    // OrderLines has Orders as its master, and Orders now has no item. Rather than vanish with it,
    // the child goes to the first item of the tree, here the bus item.
    EXPECT_EQ(Item("OrderLines")->parent(), tree->BusItem());
}

TEST_F(BusTreeTest, ChecksShowVisibilityAndTheLastVisibleNodeStaysChecked)
{
    tree->SetShowChecks(true);
    tree->Rebuild();
    QList<std::pair<void *, bool>> events;
    // The handler collects the node behind each changed mark, so the test can also see when no
    // change was announced.
    tree->OnCheckChanged = [&](void *data, bool checked) { events.append({data, checked}); };
    EXPECT_TRUE(TCheckTree::IsChecked(Item("Orders")));
    tree->ToggleCheck(Item("Orders"));
    EXPECT_FALSE(Node("Orders")->Visible());
    EXPECT_FALSE(TCheckTree::IsChecked(Item("Orders")));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], std::make_pair(static_cast<void *>(Node("Orders")), false));

    // Hide every node but one: that one cannot be unchecked.
    for (TProtoNode *node : bus->Nodes())
        if (!node->IsRootFolder() && node != Node("Countries")) node->SetVisible(false);
    // The loop changed the bus directly, past the tree, so the check marks have to be brought into
    // line by hand.
    tree->RefreshMarks();
    ASSERT_EQ(bus->CountVisibleNodes(), 1);
    events.clear();
    // The last visible node refuses the toggle completely: it stays visible, its mark stays set
    // and no event is sent.
    tree->ToggleCheck(Item("Countries"));
    EXPECT_TRUE(Node("Countries")->Visible());
    EXPECT_TRUE(TCheckTree::IsChecked(Item("Countries")));
    EXPECT_TRUE(events.isEmpty());

    // Show All makes every node visible again; Hide Cluster hides a subtree.
    tree->ShowAllNodes();
    // The root folder is in the node list but is not counted as visible, hence one less than the
    // size.
    EXPECT_EQ(bus->CountVisibleNodes(), bus->Nodes().size() - 1);
    tree->SelectNode(Item("Sales"));
    // Hiding works on the selected node and everything below it. OrderLines, two levels under
    // Sales, goes too, while Products in another folder stays.
    tree->ShowSubtree(false);
    for (const char *name : {"Sales", "Customers", "Orders", "OrderLines", "BestCustomers"})
        EXPECT_FALSE(TCheckTree::IsChecked(Item(name))) << name;
    EXPECT_TRUE(Node("Products")->Visible());
}

TEST_F(BusTreeTest, ACaptionEditSetsTheLabelAndAnEmptyOneRestoresIt)
{
    // The order of the two cases matters: the empty text has to restore the label Customers, which
    // the second case then replaces by Clients.
    for (const auto &[typed, expected] :
         {std::pair{"", "Customers"}, std::pair{"Clients", "Clients"}}) {
        tree->SelectNode(Item("Customers"));
        tree->EditSelected();
        ASSERT_TRUE(tree->IsEditing());
        tree->EditControl()->setText(QString::fromLatin1(typed));
        // Return ends the edit as a user would; Settle gives the tree time to take the text over
        // before the label is read.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(tree->EditControl(), &press);
        Settle();
        EXPECT_EQ(Node("Customers")->DisplayLabel(), QString::fromLatin1(expected));
        EXPECT_EQ(Item("Customers")->text(0), QString::fromLatin1(expected));
    }
    // No caption edit while names show.
    tree->SetShowNames(true);
    tree->SelectNode(Item("Customers"));
    // While names show, the item text is no label, so an edit of it would write the component name
    // into the caption.
    EXPECT_FALSE(tree->CanEditSelected());
}

TEST_F(BusTreeTest, DragsOnlyOneItemAndOutsideDesignerModeOnlyOntoSiblings)
{
    tree->SelectNode(Item("Customers"));
    // Outside designer mode a sibling is the one accepted target. The item itself, an item in
    // another folder and empty space are refused.
    EXPECT_TRUE(tree->DragAccepts(tree.get(), Item("Orders")));
    EXPECT_FALSE(tree->DragAccepts(tree.get(), Item("Customers")));
    EXPECT_FALSE(tree->DragAccepts(tree.get(), Item("Products")));
    EXPECT_FALSE(tree->DragAccepts(tree.get(), nullptr));
    tree->DesignerMode = true;
    // Products lies under another folder, so the same drop that was refused above is accepted in
    // designer mode.
    EXPECT_TRUE(tree->DragAccepts(tree.get(), Item("Products")));
    // BestCustomers would be a fine target for a single item, so the refusal that follows is due
    // to the second selected one.
    Item("Orders")->setSelected(true);
    ASSERT_EQ(tree->selectedItems().size(), 2);
    EXPECT_FALSE(tree->DragAccepts(tree.get(), Item("BestCustomers")));
}

TEST_F(BusTreeTest, ADropOntoTheLastSiblingAppendsAndCtrlArrowsMoveOnePlace)
{
    TProtoNode *sales = Node("Sales");
    tree->SelectNode(Item("Customers"));
    // A drop downwards puts the node after its target. From Customers, Orders, Best customers,
    // dropping the first onto the last gives Orders, Best customers, Customers.
    tree->DropFrom(tree.get(), Item("BestCustomers"), QPoint());
    const QStringList appended{QStringLiteral("Orders"), QStringLiteral("Best customers"),
                               QStringLiteral("Customers")};
    EXPECT_EQ(ChildTexts(Item("Sales")), appended);
    EXPECT_EQ(ChildLabels(sales), appended);
    EXPECT_EQ(tree->SelectedNode(), Node("Customers"));
    EXPECT_EQ(tree->DropItem(), nullptr);

    // Control with the up arrow moves the selected node by one place, here from third to second.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    QApplication::sendEvent(tree.get(), &up);
    const QStringList moved{QStringLiteral("Orders"), QStringLiteral("Customers"),
                            QStringLiteral("Best customers")};
    EXPECT_EQ(ChildTexts(Item("Sales")), moved);
    EXPECT_EQ(ChildLabels(sales), moved);

    // Down onto a sibling that is not the last puts it after that sibling.
    tree->SelectNode(Item("Orders"));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QApplication::sendEvent(tree.get(), &down);
    const QStringList after{QStringLiteral("Customers"), QStringLiteral("Orders"),
                            QStringLiteral("Best customers")};
    EXPECT_EQ(ChildTexts(Item("Sales")), after);
    EXPECT_EQ(ChildLabels(sales), after);

    // Dropping upwards inserts before the target; the order survives a rebuild.
    tree->SelectNode(Item("BestCustomers"));
    tree->DropFrom(tree.get(), Item("Customers"), QPoint());
    // The rebuild reads the bus afresh, so the order holds afterwards only if the drop changed the
    // nodes and not just the items.
    tree->Rebuild();
    EXPECT_EQ(ChildTexts(Item("Sales")),
              (QStringList{QStringLiteral("Best customers"), QStringLiteral("Customers"),
                           QStringLiteral("Orders")}));
}

TEST_F(BusTreeTest, TheReorderMenuEnablesByTheDraggedAndTargetItems)
{
    struct TCase {
        const char *dragged, *target;
        // The index is the command number, with cancel at 0. Command 1 is on for siblings only.
        // Command 2 is off when the target already is the master, as with Orders onto Sales.
        // Commands 4 to 6 need a dragged node with children, which Customers does not have.
        std::array<bool, 7> enabled; // cancel, then commands 1 to 6
    };
    const TCase cases[] = {
        {"Customers", "Orders", {true, true, true, true, false, false, false}},
        {"Orders", "Sales", {true, false, false, true, true, true, true}},
        {"Orders", "Products", {true, false, true, true, true, true, true}},
    };
    for (const TCase &c : cases) {
        tree->SelectNode(Item(c.dragged));
        // The menu is worked out from two pieces of state, the selected node and the drop item, so
        // both are set before it is prepared.
        tree->SetDropItem(Item(c.target));
        TReorderMenu *menu = tree->PrepareReorderMenu();
        for (int command = 1; command <= 6; ++command)
            EXPECT_EQ(menu->Item(command)->isEnabled(), c.enabled[command])
                << c.dragged << " onto " << c.target << " command " << command;
    }
    EXPECT_EQ(tree->PrepareReorderMenu()->Item(0)->text(), LexiconText(71));
}

TEST_F(BusTreeTest, TheReorderCommandsMoveAndCopyNodes)
{
    tree->DesignerMode = true;
    const qsizetype before = bus->Nodes().size();
    // 2: Orders (with its lines) goes under Products.
    tree->SelectNode(Item("Orders"));
    tree->SetDropItem(Item("Products"));
    tree->RunReorderCommand(TReorderMenu::rcMoveHere);
    EXPECT_EQ(Node("Orders")->MasterNode(), Node("Products"));
    EXPECT_EQ(Item("Orders")->parent(), Item("Products"));
    // The lines keep Orders as their master, so they move along without being touched themselves.
    EXPECT_EQ(Item("OrderLines")->parent(), Item("Orders"));
    EXPECT_EQ(tree->SelectedNode(), Node("Orders"));

    // 3: a copy of Orders alone under Reference; 4: with its subtree under Sales.
    tree->SetDropItem(Item("Reference"));
    tree->RunReorderCommand(TReorderMenu::rcCopyFolderHere);
    // After a copy the new node becomes the selection, which is how the test gets hold of it.
    TProtoNode *lone = tree->SelectedNode();
    ASSERT_NE(lone, nullptr);
    EXPECT_NE(lone, Node("Orders"));
    EXPECT_EQ(lone->MasterNode(), Node("Reference"));
    EXPECT_FALSE(lone->HasChildNodes());
    EXPECT_EQ(bus->Nodes().size(), before + 1);
    // The copy made just before is selected now, so Orders has to be selected again before it can
    // be copied a second time.
    tree->SelectNode(Item("Orders"));
    tree->SetDropItem(Item("Sales"));
    tree->RunReorderCommand(TReorderMenu::rcCopyClusterHere);
    TProtoNode *cluster = tree->SelectedNode();
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->MasterNode(), Node("Sales"));
    EXPECT_EQ(cluster->Children().size(), 1);
    EXPECT_EQ(tree->ItemOf(cluster)->childCount(), 1);
    // The lone copy counts one, and the cluster copy counts two, Orders and its lines, so three in
    // all.
    EXPECT_EQ(bus->Nodes().size(), before + 3);

    // 6: the children of Sales copied under Catalogue; 5: then moved under Reference.
    const qsizetype salesChildren = Node("Sales")->Children().size();
    tree->SelectNode(Item("Sales"));
    tree->SetDropItem(Item("Catalogue"));
    tree->RunReorderCommand(TReorderMenu::rcCopyChildrenHere);
    // Catalogue had one child of its own, so with the three copies it holds four, while Sales
    // keeps its three.
    EXPECT_EQ(Node("Catalogue")->Children().size(), 1 + salesChildren);
    EXPECT_EQ(Node("Sales")->Children().size(), salesChildren);
    EXPECT_EQ(tree->SelectedNode(), Node("Catalogue"));
    tree->SelectNode(Item("Sales"));
    tree->SetDropItem(Item("Reference"));
    tree->RunReorderCommand(TReorderMenu::rcMoveChildrenHere);
    EXPECT_FALSE(Node("Sales")->HasChildNodes());
    EXPECT_EQ(Item("Sales")->childCount(), 0);
    // Reference had one child of its own and got the lone copy of Orders, so the three moved nodes
    // bring it to five.
    EXPECT_EQ(Node("Reference")->Children().size(), 2 + salesChildren);
    EXPECT_EQ(tree->ItemOf(Node("Reference"))->childCount(), 2 + salesChildren);

    // 0 only forgets the drop item.
    tree->SetDropItem(Item("Reference"));
    tree->RunReorderCommand(TReorderMenu::rcCancel);
    EXPECT_EQ(tree->DropItem(), nullptr);
}

TEST_F(BusTreeTest, DeletingAsksByChildrenAndMergingAsksBySelection)
{
    // One answer is queued, for the first question only. The second deletion meets no queued
    // answer and goes ahead.
    prompts->Answers.push_back({kPromptNo});
    tree->SelectNode(Item("Orders"));
    EXPECT_FALSE(tree->DeleteSelected());
    EXPECT_NE(Node("Orders"), nullptr);
    tree->SelectNode(Item("Customers"));
    EXPECT_TRUE(tree->DeleteSelected());
    EXPECT_EQ(Node("Customers"), nullptr);
    EXPECT_EQ(ChildTexts(Item("Sales")),
              (QStringList{QStringLiteral("Orders"), QStringLiteral("Best customers")}));
    // Orders has children and asks with 50021; Customers has none and asks with 50020, naming the
    // node in its argument.
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50021, 50020}));
    EXPECT_EQ(prompts->Records[1].Arguments, QStringList{QStringLiteral("Customers")});

    // Merging: 50300 with the selected node, 50251 without; "No" changes nothing.
    prompts->Records.clear();
    const qsizetype count = bus->Nodes().size();
    prompts->Answers.push_back({kPromptNo});
    tree->SelectNode(Item("Catalogue"));
    EXPECT_FALSE(tree->MergeFile(busFile));
    // Without a selection the merge is not bound to a node and asks a different question, even
    // though the file is the same.
    tree->clearSelection();
    prompts->Answers.push_back({kPromptNo});
    EXPECT_FALSE(tree->MergeFile(busFile));
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50300, 50251}));
    EXPECT_EQ(prompts->Records[0].Arguments, (QStringList{busFile, QStringLiteral("Catalogue")}));
    EXPECT_EQ(bus->Nodes().size(), count);
    tree->SelectNode(Item("Catalogue"));
    // No answer is queued this time, so the merge runs, and it puts the new nodes under the
    // selected Catalogue.
    EXPECT_TRUE(tree->MergeFile(busFile));
    EXPECT_GT(bus->Nodes().size(), count);
    EXPECT_GT(Node("Catalogue")->Children().size(), 1);
}

TEST_F(BusTreeTest, CloneNewLevelAndPropagatePropsChangeTheBus)
{
    const qsizetype before = bus->Nodes().size();
    tree->SelectNode(Item("Customers"));
    // With false the copy becomes a sibling of the original; with true, further down, it becomes a
    // child of it, a new level.
    TProtoNode *sibling = tree->Clone(false);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->MasterNode(), Node("Sales"));
    EXPECT_EQ(tree->SelectedNode(), sibling);
    // The copy needs a label of its own, as it stands beside the original under the same master.
    EXPECT_NE(sibling->DisplayLabel(), QStringLiteral("Customers"));
    EXPECT_EQ(bus->Nodes().size(), before + 1);

    tree->SelectNode(Item("Orders"));
    TProtoNode *level = tree->Clone(true);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->MasterNode(), Node("Orders"));
    EXPECT_EQ(tree->ItemOf(level)->parent(), Item("Orders"));
    EXPECT_EQ(tree->SelectedNode(), level);
    EXPECT_EQ(bus->Nodes().size(), before + 3); // the copy and its lines
    // The new level reads its master's table: it may get another level, its master no more.
    EXPECT_TRUE(level->AsDataNode()->CanAddLevel());
    EXPECT_FALSE(Node("Orders")->AsDataNode()->CanAddLevel());

    // Propagate Props: the sibling copy shares the table and takes the settings.
    auto *customers = Node("Customers")->AsDataNode();
    auto *copy = sibling->AsDataNode();
    ASSERT_TRUE(customers && copy);
    // Set after the clone was made, so the copy cannot have it yet. The check that follows makes
    // sure that a later match comes from spreading.
    customers->Style()->SetKeyboardLayout(QStringLiteral("Spread me"));
    ASSERT_NE(copy->Style()->KeyboardLayout(), QStringLiteral("Spread me"));
    tree->SelectNode(Item("Customers"));
    tree->SpreadSettings();
    EXPECT_EQ(copy->Style()->KeyboardLayout(), QStringLiteral("Spread me"));
    // Products reads another table and must keep its own setting.
    EXPECT_NE(Node("Products")->Style()->KeyboardLayout(), QStringLiteral("Spread me"));
}

TEST_F(BusTreeTest, APreviewReadsTheFileWithoutTasksAndACorruptFileGivesAnEmptyTree)
{
    TOpenZqmDialog dialog;
    dialog.Preview(busFile);
    ASSERT_NE(dialog.PreviewBus(), nullptr);
    // Design mode keeps the file's tasks from running, so looking at a file in the open dialog has
    // no effects and raises no prompt.
    EXPECT_TRUE(dialog.PreviewBus()->IsInDesignMode());
    EXPECT_FALSE(dialog.PreviewBus()->IsOpened());
    EXPECT_FALSE(dialog.Tree()->IsEmpty());
    EXPECT_TRUE(prompts->Records.empty());

    const QString corrupt = dir.filePath(QStringLiteral("corrupt.zqm"));
    {
        // The block closes the file, so its bytes are on disk before the preview reads them.
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("TPF0\x07TJunk\xff\xff\xff not a bus");
    }
    // The same dialog still shows the good file from before, so an empty tree proves that the old
    // content was removed and not merely that nothing was added.
    dialog.Preview(corrupt);
    EXPECT_TRUE(dialog.Tree()->IsEmpty());
    dialog.Preview(dir.filePath(QStringLiteral("missing.zqm")));
    EXPECT_TRUE(dialog.Tree()->IsEmpty());
    // Its menu offers only "System Names".
    TTreeActions previewActions(dialog.Tree(), true);
    std::unique_ptr<QMenu> menu(previewActions.CreatePopupMenu(nullptr));
    // Separators and hidden actions are left out, since the menu holds more actions than it shows
    // for a preview.
    QStringList shown;
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && action->isVisible()) shown << action->text();
    EXPECT_EQ(shown, QStringList{LexiconText(47)});
}

TEST_F(BusTreeTest, TheActionMenuSeparatesTagOneActionsAndHidesNewLevel)
{
    TTreeActions actions(tree.get(), false);
    tree->OnShowInfo = [](TObject *) {};
    std::unique_ptr<QMenu> menu(actions.CreatePopupMenu(nullptr));
    // The list is a snapshot taken once; the checks below look up the place of each action and the
    // entry before it.
    const QList<QAction *> items = menu->actions();
    ASSERT_FALSE(items.isEmpty());
    // "Sort by Name" has tag 0: no separator first. Every tag-1 action follows one.
    EXPECT_FALSE(items[0]->isSeparator());
    EXPECT_EQ(items[0]->text(), LexiconText(362));
    actions.OnViewSettings = [](TBusTree *) {};
    actions.UpdateActions();
    for (const int lexicon : {360, 407, 240, 237, 400, 45}) {
        const qsizetype at = items.indexOf(actions.Find(LexiconText(lexicon)));
        // A missing action gives -1 and a first one gives 0. Both stop the test here, so the
        // access to the entry before it stays within the list.
        ASSERT_GT(at, 0) << lexicon;
        EXPECT_TRUE(items[at - 1]->isSeparator()) << lexicon;
    }
    for (const int lexicon : {384, 361, 157, 47, 239, 401, 101}) {
        const qsizetype at = items.indexOf(actions.Find(LexiconText(lexicon)));
        ASSERT_GT(at, 0) << lexicon;
        EXPECT_FALSE(items[at - 1]->isSeparator()) << lexicon;
    }
    // A set whose first action has tag 1 starts with a separator.
    TTagOneFirst first;
    std::unique_ptr<QMenu> firstMenu(first.CreatePopupMenu(nullptr));
    // One separator and two actions: B has tag 0 and gets no separator of its own.
    ASSERT_EQ(firstMenu->actions().size(), 3);
    EXPECT_TRUE(firstMenu->actions()[0]->isSeparator());
    EXPECT_EQ(firstMenu->actions()[1]->text(), QStringLiteral("A"));
    EXPECT_FALSE(firstMenu->actions()[2]->isSeparator());
    actions.AddEditorActions();

    QAction *newLevel = actions.Find(LexiconText(360));
    QAction *names = actions.Find(LexiconText(47));
    // Hidden, not disabled, on a node that cannot get a level; shown on one that can.
    tree->SelectNode(Item("Orders"));
    // Visibility, enabling and check marks are worked out from the selected node in UpdateActions,
    // so it is called again after each change of selection.
    actions.UpdateActions();
    EXPECT_FALSE(newLevel->isVisible());
    // This goes straight to the tree, past the hidden menu action, and leaves the new level
    // selected. That node can take a further level, so the action has to show up again.
    tree->Clone(true);
    ASSERT_NE(tree->SelectedNode(), Node("Orders"));
    TProtoNode *level = tree->SelectedNode();
    EXPECT_EQ(level->MasterNode(), Node("Orders"));
    actions.UpdateActions();
    EXPECT_TRUE(newLevel->isVisible());
    EXPECT_TRUE(newLevel->isEnabled());
    tree->SelectNode(tree->BusItem());
    actions.UpdateActions();
    EXPECT_FALSE(newLevel->isVisible());
    EXPECT_FALSE(names->isChecked());
    names->trigger();
    EXPECT_TRUE(tree->ShowNames());
    actions.UpdateActions();
    EXPECT_TRUE(names->isChecked());
    // The setting is changed without the action here, so the check mark shows that UpdateActions
    // reads the tree's state and keeps none of its own.
    tree->SetShowNames(false);
    actions.UpdateActions();
    EXPECT_FALSE(names->isChecked());

    // "Propagate Props" only for a data node.
    QAction *spread = actions.Find(LexiconText(368));
    ASSERT_NE(spread, nullptr);
    tree->SelectNode(Item("Sales"));
    actions.UpdateActions();
    EXPECT_FALSE(spread->isEnabled());
    tree->SelectNode(Item("Customers"));
    actions.UpdateActions();
    EXPECT_TRUE(spread->isEnabled());
}

TEST_F(BusTreeTest, TheFolderStructureDialogShowsTheBusWithChecksAndStatus)
{
    TBusTreeDlg dialog(nullptr, bus.get());
    dialog.show();
    Settle();
    EXPECT_EQ(dialog.windowTitle(), LexiconText(359));
    TBusTree *catalog = dialog.Catalog();
    // The dialog makes its own tree bold, but that must not reach the style stored in the bus,
    // which the navigator tree shares.
    EXPECT_TRUE(catalog->font().bold());
    EXPECT_FALSE(bus->Style()->BusTree()->Font()->Style().Contains(fsBold));
    EXPECT_TRUE(catalog->ShowChecks());
    // The dialog has a tree of its own, so the item is asked from that tree; the fixture's Item
    // would return one from the other tree.
    QTreeWidgetItem *orders = catalog->ItemOf(Node("Orders"));
    ASSERT_NE(orders, nullptr);
    EXPECT_TRUE(TCheckTree::IsChecked(orders));
    catalog->SelectNode(orders);
    // Selecting a node writes its path into the first panel of the status box.
    EXPECT_EQ(dialog.StatusBox()->Panel(0)->text(), Node("Orders")->GetTreePath());
    Node("BestCustomers")->SetVisible(false);
    // The node was hidden directly in the bus, so the marks are refreshed before the picture is
    // taken.
    catalog->RefreshMarks();
    Settle();
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("folder_structure_dialog.png")));
    // A window that stayed blank would yield hardly any different colours, so more than four means
    // that something was drawn.
    EXPECT_GT(SampledColours(shot), 4);
    dialog.reject();
}

TEST_F(BusTreeTest, TakesItsLookFromTheBusStyleAndWritesTheUsersChangesBack)
{
    TControlInfo *info = bus->Style()->BusTree();
    // A negative height gives the letter size in pixels, so -17 in the style has to become a font
    // of 17 pixels.
    info->Font()->SetHeight(-17);
    // The bus is detached first and attached again, so that the tree takes the changed style over
    // anew.
    tree->SetDatabus(nullptr);
    tree->SetDatabus(bus.get());
    EXPECT_EQ(tree->font().pixelSize(), 17);
    EXPECT_EQ(info->Font()->Height(), -17) << "applying the style changes nothing in it";
    QFont larger = tree->font();
    larger.setPixelSize(23);
    tree->setFont(larger);
    // The absolute value is compared because the sign tells only how the height is measured; the
    // size itself has to be 23.
    EXPECT_EQ(std::abs(info->Font()->Height()), 23);
}

TEST_F(BusTreeTest, ATableDroppedFromTheExplorerBecomesANodeUnderTheDropItem)
{
    // The explorer lists databases by alias, so the demo file needs one before LoadDatabases is
    // called.
    EngineConfig().AddAlias(
        QStringLiteral("DEMODB"), QStringLiteral("SQLITE"),
        {QStringLiteral("PATH=") + dir.filePath(QStringLiteral("demo/business.sqlite"))});
    TDBExplorer explorer;
    explorer.LoadDatabases();
    QTreeWidgetItem *database = nullptr;
    for (int i = 0; i < explorer.topLevelItemCount(); ++i)
        if (explorer.topLevelItem(i)->text(0) == QLatin1String("DEMODB"))
            database = explorer.topLevelItem(i);
    ASSERT_NE(database, nullptr);
    // Nothing selected in the explorer: no drop.
    EXPECT_FALSE(tree->DragAccepts(&explorer, Item("Catalogue")));
    // The double click fills the database item; its first child then holds the tables.
    explorer.NodeDoubleClicked(database);
    QTreeWidgetItem *tables = database->child(0);
    ASSERT_NE(tables, nullptr);
    QTreeWidgetItem *products = nullptr;
    for (int i = 0; i < tables->childCount(); ++i)
        if (tables->child(i)->text(0) == QLatin1String("products")) products = tables->child(i);
    ASSERT_NE(products, nullptr);
    // The explorer's current item is what gets dropped, so the drop is accepted only once a table
    // is current.
    explorer.setCurrentItem(products);
    ASSERT_TRUE(tree->DragAccepts(&explorer, Item("Catalogue")));

    const qsizetype before = Node("Catalogue")->Children().size();
    tree->DropFrom(&explorer, Item("Catalogue"), QPoint());
    EXPECT_EQ(Node("Catalogue")->Children().size(), before) << "the node comes as a queued call";
    Settle();
    ASSERT_EQ(Node("Catalogue")->Children().size(), before + 1);
    auto *added = Node("Catalogue")->Children().last()->AsDataNode();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetTableName(), QStringLiteral("products"));
    EXPECT_EQ(tree->SelectedNode(), added);
    EXPECT_EQ(tree->ItemOf(added)->parent(), Item("Catalogue"));
    // The label is free among the siblings ("Products" is there already).
    EXPECT_EQ(added->DisplayLabel(), QStringLiteral("products(1)"));
    EXPECT_EQ(tree->ItemOf(added)->text(0), added->DisplayLabel());
}

TEST_F(BusTreeTest, SortingSiblingsOrdersTheNodesAndBusChangesRebuildTheTree)
{
    TTreeActions actions(tree.get(), false);
    // Sorting acts on the siblings of the selected node, so Orders stands for all three children
    // of Sales.
    tree->SelectNode(Item("Orders"));
    actions.UpdateActions();
    QAction *sort = actions.Find(LexiconText(362));
    ASSERT_TRUE(sort->isEnabled());
    sort->trigger();
    const QStringList sorted{QStringLiteral("Best customers"), QStringLiteral("Customers"),
                             QStringLiteral("Orders")};
    EXPECT_EQ(ChildTexts(Item("Sales")), sorted);
    EXPECT_EQ(ChildLabels(Node("Sales")), sorted);
    // A lone child cannot be sorted.
    tree->SelectNode(Item("OrderLines"));
    actions.UpdateActions();
    EXPECT_FALSE(sort->isEnabled());

    // A node the bus gets elsewhere shows once the structure change is announced (a bus
    // without a window, as here, announces nothing by itself) and the events are through.
    TProtoNode *added = bus->AddFolder(QStringLiteral("Archive"), Node("Reference"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(tree->ItemOf(added), nullptr);
    // The announcement only queues the rebuild. Several changes in a row can therefore be made
    // before the tree reads the bus again.
    bus->NotifyClients(bcStructureChanged);
    EXPECT_EQ(tree->ItemOf(added), nullptr) << "the rebuild is a queued call";
    Settle();
    ASSERT_NE(tree->ItemOf(added), nullptr);
    EXPECT_EQ(tree->ItemOf(added)->parent(), Item("Reference"));
}

TEST_F(BusTreeTest, ANodeMovedUnderADataNodeGoesToTheProgramsDetailBinder)
{
    tree->DesignerMode = true;
    QList<TDataNode *> bound;
    // The hook belongs to the whole program and its handler refers to a local list, so it has to
    // be reset before this test ends.
    TBusTree::DetailBinderHook() = [&](TDataNode *node) { bound << node; };
    // Under a folder nothing is bound; under a data node the moved node is.
    tree->SelectNode(Item("Orders"));
    // Reference is a folder, which has no fields to bind details to, so the move alone must not
    // call the hook.
    tree->SetDropItem(Item("Reference"));
    tree->RunReorderCommand(TReorderMenu::rcMoveHere);
    EXPECT_TRUE(bound.isEmpty());
    tree->SelectNode(Item("Orders"));
    tree->SetDropItem(Item("Products"));
    tree->RunReorderCommand(TReorderMenu::rcMoveHere);
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(static_cast<TProtoNode *>(bound.first()), Node("Orders"));
    // The tree's own handler, when set, takes the place of the program's.
    int own = 0;
    tree->OnBindDetailFields = [&](TDataNode *) { ++own; };
    tree->SelectNode(Item("Orders"));
    tree->SetDropItem(Item("Customers"));
    tree->RunReorderCommand(TReorderMenu::rcMoveHere);
    EXPECT_EQ(own, 1);
    // The count stays at one, the call from the move before, so the program's hook was not called
    // in addition.
    EXPECT_EQ(bound.size(), 1);
    TBusTree::DetailBinderHook() = nullptr;
}

// "Create Replicator" asks for the source folder and chains one replicator per data node of the
// selected node's subtree, each filling its node; a cancelled question makes none.
TEST_F(BusTreeTest, CreateReplicatorChainsAReplicatorPerDataNodeBelowTheSelection)
{
    RegisterReplicatorClasses();
    TTreeActions actions(tree.get(), false);
    actions.AddEditorActions();
    QAction *create = actions.Find(QStringLiteral("Create Replicator"));
    ASSERT_NE(create, nullptr);
    // Collects from the bus's components at each call, so the same helper serves before and after
    // the command.
    const auto replicators = [this] {
        QList<TReplicator *> found;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (auto *task = dynamic_cast<TReplicator *>(bus->Components(i))) found << task;
        return found;
    };
    QString asked;
    // The hook fills in a text even when it answers no, so the empty result shows that the return
    // value decides and not the text.
    bool answer = false;
    InputStringHook() = [&](const QString &caption, const QString &prompt, QString &text,
                            QWidget *) {
        asked = caption + QLatin1Char('|') + prompt;
        text = QStringLiteral("/backup");
        return answer;
    };
    tree->SelectNode(Item("Sales"));
    actions.UpdateActions();
    EXPECT_TRUE(create->isEnabled());
    create->trigger();
    EXPECT_EQ(asked, QStringLiteral("Replicator Chain|Source Alias"));
    EXPECT_TRUE(replicators().isEmpty());

    answer = true;
    create->trigger();
    // The hook refers to locals of this test and is cleared as soon as the last question has been
    // asked.
    InputStringHook() = nullptr;
    const QList<TReplicator *> made = replicators();
    ASSERT_FALSE(made.isEmpty());
    int heads = 0;
    for (TReplicator *task : made) {
        ASSERT_NE(task->Target(), nullptr);
        bool below = false;
        // Climbs from the target through its masters until Sales or the top is reached, so nodes
        // at any depth below Sales count.
        for (TProtoNode *m = task->Target(); m && !below; m = m->MasterNode())
            below = m == Node("Sales");
        EXPECT_TRUE(below) << task->Target()->Name().toStdString();
        EXPECT_TRUE(task->SourcePath().startsWith(QStringLiteral("/backup/")));
        bool followed = false;
        // A replicator that no other names as its next task is the head of a chain. With three in
        // a row, A to B to C, only A is unnamed and the count is 1; two separate chains would give
        // 2.
        for (TReplicator *other : made) followed |= other->AfterExecute() == task;
        heads += followed ? 0 : 1;
    }
    EXPECT_EQ(heads, 1) << "one chain";
}

// Import Props: the selected data node takes the settings of a node the user picks in the
// node choice, which offers the bus's nodes.
TEST_F(BusTreeTest, ImportPropsTakesTheSettingsOfTheNodeChosenInTheNodeChoice)
{
    auto *customers = Node("Customers")->AsDataNode();
    ASSERT_NE(customers, nullptr);
    // The clone reads the same table as Customers, which is what lets it take over those settings.
    tree->SelectNode(Item("Customers"));
    auto *copy = tree->Clone(false)->AsDataNode();
    ASSERT_NE(copy, nullptr);
    // Set on the original after cloning, so the copy starts without it and can get it only through
    // the import.
    customers->Style()->SetKeyboardLayout(QStringLiteral("Imported"));
    ASSERT_NE(copy->Style()->KeyboardLayout(), QStringLiteral("Imported"));
    tree->SelectNode(tree->ItemOf(copy));

    TTreeActions actions(tree.get(), false);
    actions.AddEditorActions();
    actions.UpdateActions();
    QAction *import = actions.Find(LexiconText(369));
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(import->isEnabled());

    TDatabus *shown = nullptr;
    bool okBeforeChoice = true;
    auto *timer = new QTimer;
    timer->setInterval(5);
    // Triggering the action blocks in a modal dialog, so the choice is made from a timer that the
    // dialog's event loop serves. The timer pointer is captured by value, since the handler also
    // stops and deletes it.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *dialog = dynamic_cast<TOpenTableDlg *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the dialog is touched, so a later tick cannot act on it a second time.
        timer->stop();
        timer->deleteLater();
        shown = dialog->Bus();
        // The dialog may open with a node already selected; clearing it first shows whether the
        // button demands a choice.
        dialog->BusTree()->clearSelection();
        okBeforeChoice = dialog->DoItButton()->isEnabled();
        dialog->BusTree()->SelectNodeItem(customers);
        dialog->DoItButton()->click();
    });
    timer->start();
    import->trigger();
    // The trigger returned only after the dialog had closed, so the values noted by the timer are
    // complete. The dialog works on the same bus object, not on a copy.
    EXPECT_EQ(shown, bus.get());
    EXPECT_FALSE(okBeforeChoice) << "a node must be chosen";
    EXPECT_EQ(copy->Style()->KeyboardLayout(), QStringLiteral("Imported"));
    EXPECT_NE(Node("Products")->AsDataNode()->Style()->KeyboardLayout(), QStringLiteral("Imported"))
        << "only the selected node takes them";
}

TEST_F(BusTreeTest, LabelsGoToTheSameNamedFieldsOfOtherNodes)
{
    auto *customers = Node("Customers")->AsDataNode();
    ASSERT_NE(customers, nullptr);
    tree->SelectNode(Item("Customers"));
    auto *copy = tree->Clone(false)->AsDataNode();
    ASSERT_NE(copy, nullptr);
    ASSERT_FALSE(customers->FieldExts().isEmpty());
    TField *field = customers->FieldExts().first()->Field();
    ASSERT_NE(field, nullptr);
    // Finds the field of a node that has the same name as the given one. Entries without a field
    // are skipped, and null means that the node has no such field.
    auto sameNamed = [](TDataNode *node, TField *like) -> TField * {
        for (TFieldExt *ext : node->FieldExts())
            if (ext->Field() && ext->Field()->FieldName() == like->FieldName()) return ext->Field();
        return nullptr;
    };
    TField *copied = sameNamed(copy, field);
    ASSERT_NE(copied, nullptr);

    field->SetDisplayLabel(QStringLiteral("Spread label"));
    // The copy is one certain receiver, but other tables may have a field of that name too, so the
    // number is only bounded from below.
    EXPECT_GE(SpreadLabels(bus.get(), customers), 1);
    EXPECT_EQ(copied->DisplayLabel(), QStringLiteral("Spread label"));
    // Each other node that has a field of that name must have received the label as well, whatever
    // its table.
    for (TProtoNode *node : bus->Nodes())
        if (TDataNode *data = node->AsDataNode(); data && data != customers && data != copy)
            if (TField *other = sameNamed(data, field))
                EXPECT_EQ(other->DisplayLabel(), QStringLiteral("Spread label"));

    // Import Labels goes the other way, into the selected node only.
    copied->SetDisplayLabel(QStringLiteral("Imported label"));
    // The first argument receives and the second gives. The spreading before made the labels
    // equal, so the one changed since is the only difference and the result is 1.
    EXPECT_EQ(ImportLabels(customers, copy), 1);
    EXPECT_EQ(field->DisplayLabel(), QStringLiteral("Imported label"));
    // A node compared with itself has no differing label, so nothing is counted.
    EXPECT_EQ(ImportLabels(customers, customers), 0);

    // Both commands are on the editor's navigator menu, for a selected data node.
    TTreeActions actions(tree.get(), false);
    actions.AddEditorActions();
    actions.UpdateActions();
    ASSERT_NE(actions.Find(QStringLiteral("Import Labels")), nullptr);
    ASSERT_NE(actions.Find(QStringLiteral("Propagate Labels")), nullptr);
    EXPECT_TRUE(actions.Find(QStringLiteral("Propagate Labels"))->isEnabled());
    tree->SelectNode(Item("Sales"));
    actions.UpdateActions();
    EXPECT_FALSE(actions.Find(QStringLiteral("Propagate Labels"))->isEnabled()) << "a folder";
}

// "Import Props" and "Import Labels" ask for the node in the node choice dialog; a node over
// the same table gives its settings, another table none, and a cancelled choice changes nothing.
TEST_F(BusTreeTest, ImportPropsAndImportLabelsTakeFromTheNodeChosenInTheDialog)
{
    tree->SelectNode(Item("Customers"));
    auto *copy = tree->Clone(false)->AsDataNode();
    ASSERT_NE(copy, nullptr);
    auto *customers = Node("Customers")->AsDataNode();
    auto *products = Node("Products")->AsDataNode();
    copy->Style()->SetKeyboardLayout(QStringLiteral("From the copy"));
    products->Style()->SetKeyboardLayout(QStringLiteral("From products"));

    TTreeActions actions(tree.get(), false);
    actions.AddEditorActions();
    QAction *importProps = actions.Find(LexiconText(369));
    QAction *importLabels = actions.Find(QStringLiteral("Import Labels"));
    ASSERT_TRUE(importProps && importLabels);
    // Has to be called before the action is triggered, because the trigger does not return until
    // the dialog is closed. A null node stands for a cancelled choice. The captures are by value,
    // as the timer fires after this function has returned.
    const auto choose = [](TProtoNode *node) {
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, node] {
            auto *dialog = dynamic_cast<TOpenTableDlg *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            if (!node) {
                dialog->reject();
                return;
            }
            dialog->BusTree()->SelectNodeItem(node);
            dialog->DoItButton()->click();
        });
        timer->start();
    };
    const struct {
        TProtoNode *chosen;
        const char *expected;
    } cases[] = {
        {nullptr, ""},           // cancelled
        {products, ""},          // another table
        {copy, "From the copy"}, // the same table
    };
    for (const auto &c : cases) {
        // Cleared before each case, so an empty result means that nothing was taken and cannot be
        // left over from the case before.
        customers->Style()->SetKeyboardLayout(QString());
        tree->SelectNode(Item("Customers"));
        actions.UpdateActions();
        ASSERT_TRUE(importProps->isEnabled());
        choose(c.chosen);
        importProps->trigger();
        EXPECT_EQ(customers->Style()->KeyboardLayout(), QString::fromLatin1(c.expected))
            << (c.chosen ? c.chosen->Name().toStdString() : "cancel");
    }
    // Choosing Products as the source must leave its own setting alone, even though nothing was
    // taken from it.
    EXPECT_EQ(products->Style()->KeyboardLayout(), QStringLiteral("From products"));

    // Labels: the chosen node's same-named fields give theirs to the selected node.
    TField *field = customers->FieldExts().first()->Field();
    TField *copied = nullptr;
    for (TFieldExt *ext : copy->FieldExts())
        if (ext->Field() && ext->Field()->FieldName() == field->FieldName()) copied = ext->Field();
    ASSERT_TRUE(field && copied);
    // Only the copy has this label now, so it can reach the field of Customers through the import
    // alone.
    copied->SetDisplayLabel(QStringLiteral("Chosen label"));
    tree->SelectNode(Item("Customers"));
    actions.UpdateActions();
    ASSERT_TRUE(importLabels->isEnabled());
    // The cancelled choice comes first: after a successful import the label would already be
    // there, and the check could no longer tell the two apart.
    choose(nullptr);
    importLabels->trigger();
    EXPECT_NE(field->DisplayLabel(), QStringLiteral("Chosen label")) << "cancelled";
    choose(copy);
    importLabels->trigger();
    EXPECT_EQ(field->DisplayLabel(), QStringLiteral("Chosen label"));
}
