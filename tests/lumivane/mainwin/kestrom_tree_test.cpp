// The main window with its navigation tree over a bus of SQLite tables: the split panel with the
// tree on the left, rows that open their nodes into the detail source, and a picture.

#include "mainwin_fixture.h"

#include "tests/platform/engine/engine_test_util.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/model/bus_container.h"
#include "lumivane/model/data_node.h"
#include "lumivane/model/data_sets.h"
#include "lumivane/model/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/side_bar.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"

#include <QStackedWidget>

namespace {

class KestromTreeTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ShutdownEngine();
        StartEngine(QString());
        RegisterDbClasses();
        RegisterEngineClasses();
        RegisterDataSetClasses();
        InstallConfiguration();
        ASSERT_TRUE(OpenPersonalServices(host));
        ASSERT_TRUE(OpenConfiguration());
        QDir().mkpath(Root("docs"));
        const QString data = Root("docs/shop.sqlite");
        TConnectParams params;
        params[QStringLiteral("PATH")] = data;
        TSqlDriver *driver = FindSqlDriver(QStringLiteral("SQLITE"));
        driver->CreateDatabase(params);
        auto conn = driver->Connect(params);
        conn->ExecSql(QStringLiteral("CREATE TABLE customers (name VARCHAR(40), id INTEGER "
                                     "PRIMARY KEY, city VARCHAR(40))"));
        conn->ExecSql(QStringLiteral("CREATE TABLE orders (item VARCHAR(40), id INTEGER PRIMARY "
                                     "KEY, customer_id INTEGER, qty INTEGER)"));
        conn->ExecSql(QStringLiteral("CREATE TABLE products (name VARCHAR(40), id INTEGER "
                                     "PRIMARY KEY)"));
        const char *names[] = {"Alder & Sons", "Birch Trading", "Cedar Works", "Dogwood Ltd"};
        const char *cities[] = {"Oslo", "Turku", "Tartu", "Riga"};
        for (int i = 0; i < 4; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO customers VALUES (?, ?, ?)"),
                          {QString::fromLatin1(names[i]), i + 1, QString::fromLatin1(cities[i])});
        const char *items[] = {"bolts", "nuts", "axles", "cogs", "gears"};
        for (int i = 0; i < 5; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO orders VALUES (?, ?, ?, ?)"),
                          {QString::fromLatin1(items[i]), i + 1, i % 2 + 1, (i + 1) * 10});
        conn->ExecSql(QStringLiteral("INSERT INTO products VALUES ('cog', 1)"));
        conn.reset();

        busFile = Root("docs/shop.zqm");
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        auto folder = [&](const QString &name) {
            auto *f = new TFolder(bus.get());
            f->SetName(name);
            f->NewGUID();
            f->SetMasterNode(bus->RootFolder());
            return f;
        };
        auto table = [&](const QString &name, const QString &tableName, TProtoNode *master,
                         const QString &index) {
            auto *node = new TDataNode(bus.get());
            node->SetName(name);
            node->NewGUID();
            node->SetMasterNode(master);
            node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
            auto *t = static_cast<TMyTable *>(node->DataSet());
            t->SetDatabaseName(data);
            t->SetTableName(tableName);
            t->SetIndexFieldNames(index);
            return node;
        };
        TFolder *sales = folder(QStringLiteral("Sales"));
        TDataNode *customers =
            table(QStringLiteral("Customers"), QStringLiteral("customers"), sales, "id");
        TDataNode *orders =
            table(QStringLiteral("Orders"), QStringLiteral("orders"), customers, "customer_id");
        orders->SetMasterSource(customers);
        orders->DataSet()->SetMasterFields(QStringLiteral("id"));
        TFolder *stock = folder(QStringLiteral("Stock"));
        table(QStringLiteral("Products"), QStringLiteral("products"), stock, "id");
        folder(QStringLiteral("Archive"));
        bus->SetTitle(QStringLiteral("Shop"));
        WriteComponentFile(busFile, bus.get(), QString());
        Arguments({busFile});
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ShutdownEngine();
    }

    static QStringList Rows(TDataTree *tree)
    {
        QStringList out;
        for (int r = 0; r < tree->RowCount(); ++r) {
            TPolylineNode *node = tree->NodeAtRow(r);
            out << QString(2 * (node->Level() - 1), QLatin1Char(' ')) + node->Text();
        }
        return out;
    }
    static TPolylineNode *RowNamed(TDataTree *tree, const QString &caption)
    {
        for (int r = 0; r < tree->RowCount(); ++r)
            if (tree->NodeAtRow(r)->Text() == caption) return tree->NodeAtRow(r);
        return nullptr;
    }

    QString busFile;
};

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

    EXPECT_EQ(Rows(tree), (QStringList{"Sales", "Stock", "Archive"}));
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
    QCoreApplication::processEvents();
    EXPECT_EQ(detailBar->Caption(), QStringLiteral("Orders"));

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
    QSet<QRgb> colours;
    for (int y = area.top(); y < area.bottom(); y += 2)
        for (int x = area.left(); x < area.right(); x += 2) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
    EXPECT_TRUE(picture.save(QStringLiteral(LV_BUILD_DIR "/screenshots/main_window_tree.png")));
}

// The demo bus the build makes: the window opens a copy of it and shows its folders and nodes.
TEST_F(KestromTreeTest, PictureOfTheDemoBus)
{
    const QString demo = QStringLiteral(LV_BUILD_DIR "/samples/demo.zqx");
    if (!QFile::exists(demo)) GTEST_SKIP() << "the build makes the demo bus";
    const QString copy = Root("docs/demo.zqx");
    ASSERT_TRUE(QFile::copy(demo, copy));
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
    QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
    EXPECT_TRUE(window->grab().toImage().save(
        QStringLiteral(LV_BUILD_DIR "/screenshots/main_window_demo_tree.png")));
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
    QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
    EXPECT_TRUE(window->grab().toImage().save(
        QStringLiteral(LV_BUILD_DIR "/screenshots/main_window_grid.png")));
    EXPECT_TRUE(window->close());
}
