// The main window with its navigation tree over a bus of SQLite tables: the split panel with the
// tree on the left, rows that open their nodes into the detail source, and a picture.

#include "shop_bus_fixture.h"
#include "tests/screenshots.h"

#include "lumivane/model/nodes/agile_node.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTabBar>

namespace {
using KestromTreeTest = ShopBusTest;

// The tree renews its status (and the window's bars) through the program's call queue, whose
// timer ticks every millisecond.
void RunTreeStatusUpdate()
{
    QDeadlineTimer deadline(50);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

// The window shows the bus as the tree on the left of its split panel; a row opens its node
// into the detail source, which the detail area's views follow.
TEST_F(KestromTreeTest, ShowsTheBusAsTheNavigationTree)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    EXPECT_TRUE(prompts->Records.empty());
    auto *tree = window->findChild<TDataTree *>(QStringLiteral("DataTree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree, window->DataTree());
    auto *split = window->findChild<TSplitPan *>(QStringLiteral("MainSplitPan"));
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->isVisible());
    EXPECT_EQ(split->Orientation(), orVertical);
    EXPECT_EQ(split->FirstControl()->objectName(), QStringLiteral("MasterPanel"));
    EXPECT_EQ(split->SecondControl()->objectName(), QStringLiteral("DetailPanel"));
    EXPECT_LT(tree->mapTo(window, QPoint(0, 0)).x(),
              window->DetailFrame()->mapTo(window, QPoint(0, 0)).x())
        << "the tree lies left of the detail area";
    EXPECT_EQ(window->DetailFrame()->objectName(), QStringLiteral("DetailFrame"));

    // The first data node is selected at start, its folder opened.
    EXPECT_EQ(Rows(tree), (QStringList{"Sales", "  Customers", "Stock", "Archive"}));
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    RowNamed(tree, "Sales")->Expand();
    RowNamed(tree, "Customers")->Expand();
    EXPECT_EQ(Rows(tree),
              (QStringList{"Sales", "  Customers", "    Alder & Sons", "    Birch Trading",
                           "    Cedar Works", "    Dogwood Ltd", "Stock", "Archive"}));
    tree->SetSelectedItem(RowNamed(tree, "Birch Trading")->GetIndex());
    TDataSet *detail = window->DetailSource()->DataSet();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(ColumnValues(*detail, QStringLiteral("item")), (QStringList{"nuts", "cogs"}));
    EXPECT_EQ(window->MasterSource()->DataSet()->FieldByName("name")->AsString(),
              QStringLiteral("Birch Trading"));
    auto *detailBar = window->findChild<TFocusPan *>(QStringLiteral("DetailBar"));
    RunTreeStatusUpdate();
    EXPECT_EQ(detailBar->Caption(), QStringLiteral(" Orders - Birch Trading"));

    // The tree follows the bus: a relabelled node, then the bus closing with the window.
    window->MainDataBus()->RootFolder()->Children().at(1)->SetDisplayLabel(QStringLiteral("Goods"));
    EXPECT_NE(RowNamed(tree, "Goods"), nullptr);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(tree->IsEmpty());
}

TEST_F(KestromTreeTest, PictureOfTheMainWindowWithTheTree)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    TDataTree *tree = window->DataTree();
    RowNamed(tree, "Sales")->Expand();
    RowNamed(tree, "Customers")->Expand();
    tree->SetSelectedItem(RowNamed(tree, "Alder & Sons")->GetIndex());
    tree->setFocus();
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The tree draws its rows: the tree's area holds more than its background colour.
    const QRect area(tree->mapTo(window, QPoint(0, 0)), tree->size());
    EXPECT_GT(SampledColours(picture, 2, area), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_tree.png")));
}

// The demo bus the build makes: the window opens a copy of it and shows its folders and nodes.
TEST_F(KestromTreeTest, PictureOfTheDemoBus)
{
    const QString demo = QStringLiteral(LV_BUILD_DIR "/samples/demo.zqx");
    if (!QFile::exists(demo)) GTEST_SKIP() << "the build makes the demo bus";
    // The bus names its data beside it: the copy takes the data along.
    for (const char *file : {"demo.zqx", "business.sqlite", "countries.xml"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_BUILD_DIR "/samples/") + QLatin1String(file),
                                Root("docs/") + QLatin1String(file)));
    const QString copy = Root("docs/demo.zqx");
    Arguments({copy});
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    TDataTree *tree = window->DataTree();
    ASSERT_FALSE(tree->IsEmpty());
    const QStringList top = Rows(tree);
    EXPECT_TRUE(top.contains(QStringLiteral("Sales"))) << top.join(',').toStdString();
    TPolylineNode *sales = RowNamed(tree, "Sales");
    ASSERT_NE(sales, nullptr);
    sales->Expand();
    TPolylineNode *orders = RowNamed(tree, "Orders");
    ASSERT_NE(orders, nullptr);
    orders->Expand();
    EXPECT_GT(orders->Children().size(), 0u) << "orders have lines: a row per order";
    TPolylineNode *customers = RowNamed(tree, "Customers");
    ASSERT_NE(customers, nullptr);
    tree->SetSelectedItem(customers->GetIndex());
    EXPECT_EQ(window->DetailSource()->DataSet(),
              window->MainDataBus()->FindDataNodeByName(QStringLiteral("Customers"))->DataSet());
    if (TPolylineNode *catalogue = RowNamed(tree, "Catalogue")) catalogue->Expand();
    tree->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        SaveScreenshot(window->grab().toImage(), QStringLiteral("main_window_demo_tree.png")));
}

// The detail area's record grid shows the records of the row the tree selects.
TEST_F(KestromTreeTest, SelectingARowShowsItsRecordsInTheGrid)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    auto *grid = window->findChild<TMonoGrid *>(QStringLiteral("DetailGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid, window->DetailGrid());
    EXPECT_TRUE(window->DetailFrame()->isAncestorOf(grid));
    TDataTree *tree = window->DataTree();
    RowNamed(tree, "Sales")->Expand();
    RowNamed(tree, "Customers")->Expand();
    tree->SetSelectedItem(RowNamed(tree, "Birch Trading")->GetIndex());
    QCoreApplication::processEvents();
    ASSERT_EQ(grid->FieldCount(), 4);
    EXPECT_EQ(grid->CellText(0, 0), QStringLiteral("nuts"));
    EXPECT_EQ(grid->CellText(0, 1), QStringLiteral("cogs"));
    EXPECT_TRUE(grid->CellText(0, 2).isEmpty());
    tree->SetSelectedItem(RowNamed(tree, "Alder & Sons")->GetIndex());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->CellText(0, 0), QStringLiteral("bolts"));
    // The grid copies through the window's clipboard manager.
    EXPECT_EQ(grid->ClipMan(), window->ClipMan());
    grid->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(window->grab().toImage(), QStringLiteral("main_window_grid.png")));
    EXPECT_TRUE(window->close());
}

// The detail bar names the detail node and the current row; on a node row the master is the list
// of nodes, whose detail label is left out.
TEST_F(KestromTreeTest, DetailBarFollowsTheCurrentRow)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    auto *detailBar = window->findChild<TFocusPan *>(QStringLiteral("DetailBar"));
    ASSERT_NE(detailBar, nullptr);
    TDataTree *tree = window->DataTree();
    TDatabus *bus = window->MainDataBus();
    QCoreApplication::processEvents();
    ASSERT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    ASSERT_NE(dynamic_cast<TAgileNode *>(bus->CurrentMaster()), nullptr);
    ASSERT_NE(bus->CurrentDetail(), nullptr);
    EXPECT_EQ(detailBar->Caption().toStdString(), " Customers");

    RowNamed(tree, "Sales")->Expand();
    RowNamed(tree, "Customers")->Expand();
    tree->SetSelectedItem(RowNamed(tree, "Cedar Works")->GetIndex());
    RunTreeStatusUpdate();
    EXPECT_EQ(detailBar->Caption().toStdString(), " Orders - Cedar Works");
    tree->SetSelectedItem(RowNamed(tree, "Dogwood Ltd")->GetIndex());
    RunTreeStatusUpdate();
    EXPECT_EQ(detailBar->Caption().toStdString(), " Orders - Dogwood Ltd");

    // A relabelled detail node renews the caption at once.
    bus->FindDataNodeByName(QStringLiteral("Orders"))
        ->SetDisplayLabel(QStringLiteral("Sales orders"));
    EXPECT_EQ(detailBar->Caption().toStdString(), " Sales orders - Dogwood Ltd");

    // Closing the bus clears it.
    bus->Close();
    EXPECT_TRUE(detailBar->Caption().isEmpty());
    EXPECT_TRUE(window->close());
}

// The master bar names the current master page, whatever row the tree is on.
TEST_F(KestromTreeTest, MasterBarNamesTheCurrentMasterPage)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    auto *masterBar = window->findChild<TFocusPan *>(QStringLiteral("MasterBar"));
    ASSERT_NE(masterBar, nullptr);
    TDataTree *tree = window->DataTree();
    RunTreeStatusUpdate();
    EXPECT_EQ(masterBar->Caption().toStdString(), " Folders");
    RowNamed(tree, "Sales")->Expand();
    RowNamed(tree, "Customers")->Expand();
    tree->SetSelectedItem(RowNamed(tree, "Cedar Works")->GetIndex());
    RunTreeStatusUpdate();
    EXPECT_EQ(masterBar->Caption().toStdString(), " Folders") << "not the row's path";

    // Page changes rename it, through the tab set as well.
    window->SetMasterPage(mpgMasterForm);
    EXPECT_EQ(masterBar->Caption().toStdString(), " Form");
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(masterBar->Caption().toStdString(), " Folders");
    EXPECT_TRUE(window->close());
}

// A window whose bus could not open still names its master page once it shows.
TEST_F(KestromTreeTest, MasterBarIsNamedWhenTheWindowShowsWithoutABus)
{
    QFile::remove(busFile);
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    auto *masterBar = window->findChild<TFocusPan *>(QStringLiteral("MasterBar"));
    ASSERT_NE(masterBar, nullptr);
    ASSERT_FALSE(window->MainDataBus()->IsActive());
    EXPECT_TRUE(masterBar->Caption().isEmpty());
    window->show();
    EXPECT_EQ(masterBar->Caption().toStdString(), " Folders");
}
