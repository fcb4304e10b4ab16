// The data tree's right-click menu: it opens on the tree and makes shortcuts that start the
// program on the tree's current node, named by the row's path.

#include "views_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/views/view_menus.h"
#include "tests/pdf_printer.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Drives the tree's right-click menu against a live tree: the tests trigger its items and read
// back what reaches the shortcut services, the printer, the tree's rows and the owner's handler.
// The fixture puts two recording lambdas into the shared dialog services, so a triggered shortcut
// item ends as an entry in the call list, and takes them out again afterwards. A test makes the
// tree first, then ties the menu to it; rows can be looked up once the bus is open. Where an
// item's enabled state is checked, UpdateItems() runs first.
struct TShortcutCall {
    QString Place;
    QString Target;
    QString Arguments;
    QString Name;
};

class TreeMenuTest : public ViewsBusTest {
protected:
    void SetUp() override
    {
        ViewsBusTest::SetUp();
        // A failed ASSERT here also keeps the test body from running, so no test goes on with
        // paths built on a missing directory.
        ASSERT_TRUE(m_dir.isValid());
        // The shortcut's bus file goes beside the bus's own file.
        bus->URL()->SetFullPath(m_dir.filePath(QStringLiteral("shop.zqm")));
        ASSERT_TRUE(bus->URL()->Save());
        DialogServices().CreateDesktopShortcut =
            [this](const QString &target, const QString &arguments, const QString &name) {
                calls.push_back({QStringLiteral("desktop"), target, arguments, name});
            };
        DialogServices().CreateStartMenuShortcut =
            [this](const QString &target, const QString &arguments, const QString &name) {
                calls.push_back({QStringLiteral("start menu"), target, arguments, name});
            };
    }
    void TearDown() override
    {
        // The lambdas hold this fixture's address while the services object outlives it, so they
        // have to go before the fixture does.
        DialogServices().CreateDesktopShortcut = nullptr;
        DialogServices().CreateStartMenuShortcut = nullptr;
        ViewsBusTest::TearDown();
    }

    // Holds the bus file, the shortcut's bus file and the printed PDF; its destructor removes them
    // with the directory.
    QTemporaryDir m_dir;
    std::vector<TShortcutCall> calls;
};

TEST_F(TreeMenuTest, ShortcutsToTheCurrentNode)
{
    TreeHarness h(bus);
    TDBOutlineMenu menu(nullptr);
    menu.SetDataBus(bus);
    menu.SetTree(h.tree.get());
    EXPECT_EQ(StripHotkey(menu.ShortcutItem()->Caption()), QStringLiteral("Create Shortcut"));
    EXPECT_EQ(StripHotkey(menu.StartMenuItem()->Caption()), QStringLiteral("Add to Start Menu"));

    bus->Open();
    h.tree->show();
    // This local is the row and hides the fixture's bus node of the same name for the rest of the
    // test.
    TPolylineNode *stock = RowNamed(*h.tree, QStringLiteral("Stock"));
    ASSERT_NE(stock, nullptr);
    stock->Expand();
    TPolylineNode *productsRow = RowNamed(*h.tree, QStringLiteral("Products"));
    ASSERT_NE(productsRow, nullptr);
    h.tree->SetSelectedItem(productsRow->GetIndex());
    ASSERT_EQ(h.tree->GetCurrentNode(), products);

    // A right click on the tree opens the menu.
    const QPoint point = h.tree->viewport()->rect().center();
    // The event takes the point twice, in viewport coordinates and in screen coordinates, as a
    // popup is placed on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                            h.tree->viewport()->mapToGlobal(point));
    QApplication::sendEvent(h.tree->viewport(), &event);
    QApplication::processEvents();
    ASSERT_TRUE(menu.Handle()->isVisible());
    EXPECT_TRUE(SaveScreenshot(menu.Handle()->grab(), QStringLiteral("data_tree_menu.png")));
    menu.Handle()->hide();

    // Triggering the action needs no open menu and calls the service before it returns, so the
    // call can be checked on the next line.
    menu.ShortcutItem()->Handle()->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Place, QStringLiteral("desktop"));
    EXPECT_EQ(calls[0].Name, QStringLiteral("Stock Products")) << "the path, \"\\\" as a blank";
    // QFileInfo takes the whole string as one path, so the arguments must be the bare file name: a
    // quote or a switch around it would fail here.
    EXPECT_TRUE(QFileInfo(calls[0].Arguments).isFile()) << "the bus file the shortcut opens";
    EXPECT_EQ(QFileInfo(calls[0].Arguments).path(), m_dir.path());

    menu.StartMenuItem()->Handle()->trigger();
    // The list still holds the desktop call, so a size of 2 means this trigger made exactly one
    // more.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Place, QStringLiteral("start menu"));
    EXPECT_EQ(calls[1].Name, QStringLiteral("Stock Products"));
}

TEST_F(TreeMenuTest, NoCurrentNodeNoShortcut)
{
    TreeHarness h(bus);
    TDBOutlineMenu menu(nullptr);
    menu.SetTree(h.tree.get());
    menu.ShortcutItem()->Handle()->trigger();
    EXPECT_TRUE(calls.empty()) << "the tree is empty before its bus opens";

    // Without a menu the tree keeps the widget's own handling.
    menu.SetTree(nullptr);
    EXPECT_FALSE(h.tree->OnPopupMenu);
}

TEST_F(TreeMenuTest, PrintListsTheCurrentRowsPartOfTheTree)
{
    TreeHarness h(bus);
    TDBOutlineMenu menu(nullptr);
    menu.SetDataBus(bus);
    menu.SetTree(h.tree.get());
    // The title becomes the first part of the print job's name checked below, "Shop_" followed by
    // the program name.
    bus->SetTitle(QStringLiteral("Shop"));
    bus->Open();
    TPolylineNode *salesRow = RowNamed(*h.tree, QStringLiteral("Sales"));
    ASSERT_NE(salesRow, nullptr);
    salesRow->Expand();
    TPolylineNode *customersRow = RowNamed(*h.tree, QStringLiteral("Customers"));
    ASSERT_NE(customersRow, nullptr);
    customersRow->Expand();
    // Stock is opened although nothing of it may be printed: its rows would show up in the list if
    // it ran on past Sales.
    RowNamed(*h.tree, QStringLiteral("Stock"))->Expand();
    h.tree->SetSelectedItem(salesRow->GetIndex());
    ASSERT_EQ(h.tree->GetCurrentItem(), salesRow);

    // The current row and what is shown under it; the next top-level row ends the list.
    QStringList expected{QString(), QStringLiteral("   Sales"), QStringLiteral("      Customers")};
    // The indent grows by three blanks a level: 3 for Sales, 6 for Customers, 9 for the customers'
    // own rows. The list starts with an empty line.
    for (TPolylineNode *child : customersRow->Children())
        expected << QStringLiteral("         ") + child->Text();
    ASSERT_GT(expected.size(), 3) << "the customers' rows are shown";
    EXPECT_EQ(h.tree->PrintListLines(), expected);

    // Rows under a collapsed row are left out.
    customersRow->Collapse();
    // The first three entries stay: the empty line, Sales and the collapsed Customers row itself.
    EXPECT_EQ(h.tree->PrintListLines(), expected.mid(0, 3));

    // The menu's Print item prints them.
    EXPECT_EQ(StripHotkey(menu.PrintItem()->Caption()), QStringLiteral("Print"));
    TPdfPrinterScope pdf(m_dir.filePath(QStringLiteral("tree.pdf")));
    menu.PrintItem()->Handle()->trigger();
    EXPECT_EQ(pdf.Pages(), 1);
    EXPECT_EQ(pdf.Printer().docName(), QStringLiteral("Shop_") + ProgramName());
    EXPECT_TRUE(prompts->Records.empty());
}

} // namespace

TEST_F(TreeMenuTest, ExpandAllWithOneTopRowExpandsItFully)
{
    // Stock and Empty under Sales: one top-level row.
    stock->SetMasterNode(sales);
    // The nodes are moved before the tree is made and the bus opened, so the rows are built from
    // the new structure.
    empty->SetMasterNode(sales);
    TreeHarness h(bus);
    TDBOutlineMenu menu(nullptr);
    menu.SetDataBus(bus);
    menu.SetTree(h.tree.get());
    bus->Open();
    h.tree->show();
    ASSERT_EQ(h.tree->Root()->Children().size(), 1u);
    menu.UpdateItems();
    ASSERT_TRUE(menu.ExpandAllItem()->Enabled());
    EXPECT_FALSE(menu.CollapseAllItem()->Enabled()) << "nothing is expanded yet";
    menu.ExpandAllItem()->Click();
    TPolylineNode *top = h.tree->Root()->Children().front();
    EXPECT_TRUE(top->Expanded());
    // Every row under it that has rows is expanded, down to the order lines.
    int depth = 0;
    // The lambda calls itself, which needs a named std::function; an auto variable can't be used
    // in its own initializer.
    std::function<void(TPolylineNode *)> check = [&](TPolylineNode *row) {
        depth = std::max(depth, row->Level());
        if (row->HasItems()) {
            EXPECT_TRUE(row->Expanded()) << row->Text().toStdString();
        }
        for (TPolylineNode *child : row->Children()) check(child);
    };
    check(top);
    EXPECT_GE(depth, 4) << "the records under the records are reached";
    ASSERT_NE(RowNamed(*h.tree, QStringLiteral("Products")), nullptr);
    // Expand All leaves the top row selected, and that is the row the toggle item works on next.
    EXPECT_EQ(h.tree->GetSelectedNode(), top);

    // The toggle item reads "Collapse" on an expanded row and collapses it.
    menu.UpdateItems();
    EXPECT_EQ(StripHotkey(menu.ToggleItem()->Caption()), QStringLiteral("Collapse"));
    EXPECT_TRUE(menu.CollapseAllItem()->Enabled());
    menu.ToggleItem()->Click();
    EXPECT_FALSE(top->Expanded());
    menu.UpdateItems();
    EXPECT_EQ(StripHotkey(menu.ToggleItem()->Caption()), QStringLiteral("Expand"));
}

TEST_F(TreeMenuTest, OpenHandsTheRequestToTheOwner)
{
    TreeHarness h(bus);
    TDBOutlineMenu menu(nullptr);
    menu.SetDataBus(bus);
    menu.SetTree(h.tree.get());
    bus->Open();
    menu.UpdateItems();
    EXPECT_FALSE(menu.OpenItem()->Enabled()) << "no owner takes it";
    std::vector<TObject *> senders;
    menu.OnOpenFolder = [&](TObject *sender) { senders.push_back(sender); };
    TPolylineNode *salesRow = RowNamed(*h.tree, QStringLiteral("Sales"));
    ASSERT_NE(salesRow, nullptr);
    salesRow->Expand();
    h.tree->SetSelectedItem(RowNamed(*h.tree, QStringLiteral("Customers"))->GetIndex());
    ASSERT_EQ(h.tree->GetCurrentNode(), customers);
    menu.UpdateItems();
    ASSERT_TRUE(menu.OpenItem()->Enabled());
    menu.OpenItem()->Click();
    ASSERT_EQ(senders.size(), 1u);
    // The handler gets the menu as sender, not the item that was clicked.
    EXPECT_EQ(senders[0], static_cast<TObject *>(&menu));
    EXPECT_EQ(StripHotkey(menu.ExpandAllItem()->Caption()), QStringLiteral("Expand All"));
    EXPECT_FALSE(menu.FormatItem()->Enabled()) << "no format editor is registered";
}
