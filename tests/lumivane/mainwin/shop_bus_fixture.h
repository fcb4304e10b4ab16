/*
 * Lays a small SQLite database and a bus file over it into the test's own folder, then names the
 * bus file as the program's argument. The bus built here serves only to write that file; whatever
 * a test looks at later has been read back from it. The derived fixture creates the main window
 * and keeps plain pointers into its bus, so they are good only until the window's owner is reset.
 * Tear-down runs the other way round: window first, then the program, and the engine last.
 */
#pragma once
// A program whose main window opens a small shop bus over SQLite tables: folders Sales (data
// node Customers with its detail Orders), Stock (Products) and Archive.

#include "mainwin_fixture.h"

#include "tests/lumivane/model/model_engine.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/side_bar.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <functional>

class ShopBusTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        RestartModelEngine();
        InstallConfiguration();
        ASSERT_TRUE(OpenPersonalServices(host));
        ASSERT_TRUE(OpenConfiguration());
        QDir().mkpath(Root("docs"));
        const QString data = Root("docs/shop.sqlite");
        TConnectParams params;
        params[QStringLiteral("PATH")] = data;
        TSqlDriver *driver = FindSqlDriver(QStringLiteral("SQLITE"));
        // The database has to exist before the connection below can create its tables.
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
        // VALUES is positional, so the arguments follow the column order name, id, city. Ids run
        // from 1 to 4.
        for (int i = 0; i < 4; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO customers VALUES (?, ?, ?)"),
                          {QString::fromLatin1(names[i]), i + 1, QString::fromLatin1(cities[i])});
        const char *items[] = {"bolts", "nuts", "axles", "cogs", "gears"};
        // The customer id is i % 2 + 1, so the orders alternate: customer 1 gets bolts, axles and
        // gears (10, 30, 50), customer 2 gets nuts and cogs (20, 40), and customers 3 and 4 have
        // none.
        for (int i = 0; i < 5; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO orders VALUES (?, ?, ?, ?)"),
                          {QString::fromLatin1(items[i]), i + 1, i % 2 + 1, (i + 1) * 10});
        conn->ExecSql(QStringLiteral("INSERT INTO products VALUES ('cog', 1)"));
        // The set-up lets go of its own connection before the bus over the same file is built.
        conn.reset();

        busFile = Root("docs/shop.zqm");
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        // Hangs a new folder under the root. It is created with the bus as owner, which is why the
        // plain pointer is not deleted here.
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
            // The cast is unchecked and relies on the class name given in the line above; change
            // both together.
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
        // The master's id is matched with the detail's index field customer_id, so with Customers
        // on id 1 the Orders node holds three records.
        orders->DataSet()->SetMasterFields(QStringLiteral("id"));
        TFolder *stock = folder(QStringLiteral("Stock"));
        table(QStringLiteral("Products"), QStringLiteral("products"), stock, "id");
        folder(QStringLiteral("Archive"));
        bus->SetTitle(QStringLiteral("Shop"));
        WriteComponentFile(busFile, bus.get(), QString());
        // The bus object dies at the end of this function; the path is what carries it on to the
        // program.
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
            // Level 1 gets no indent and each further level two blanks, so a row at level 3 starts
            // with four.
            out << QString(2 * (node->Level() - 1), QLatin1Char(' ')) + node->Text();
        }
        return out;
    }
    // Compares the caption alone: of two rows with the same text the upper one is returned, and
    // null if there is none.
    static TPolylineNode *RowNamed(TDataTree *tree, const QString &caption)
    {
        for (int r = 0; r < tree->RowCount(); ++r)
            if (tree->NodeAtRow(r)->Text() == caption) return tree->NodeAtRow(r);
        return nullptr;
    }

    QString busFile;
};

// The shop bus in a shown main window, its Customers node selected on its first record.
class ShopWindowTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        // The window is created under this owner, so resetting it in TearDown is what frees the
        // window.
        owner = std::make_unique<TComponent>(nullptr);
        window = new TKestrom(owner.get());
        window->resize(900, 600);
        window->show();
        bus = window->MainDataBus();
        customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
        ASSERT_NE(customers, nullptr);
        ds = customers->DataSet();
        ds->First();
    }
    void TearDown() override
    {
        // The window and its bus must go while the engine still runs, since the base tear-down
        // shuts it down.
        owner.reset();
        ShopBusTest::TearDown();
    }
    /// While the next modal window runs, work gets it; the window must be closed by then.
    void InModal(const std::function<void(TKestrom *)> &work)
    {
        m_reached = false;
        // The timer fires once an event loop runs, which is the modal window's own, so call this
        // before the call that blocks. The work is copied into the timer because the caller's
        // object may be gone by then.
        QTimer::singleShot(0, [this, work] {
            auto *modal = dynamic_cast<TKestrom *>(QApplication::activeModalWidget());
            if (!modal) {
                ADD_FAILURE() << "no modal window";
                return;
            }
            m_reached = true;
            work(modal);
            if (modal->isVisible()) {
                ADD_FAILURE() << "the window is still open";
                // Closing a window left open lets the blocked call return, so the test fails
                // instead of hanging.
                modal->close();
            }
        });
    }

    std::unique_ptr<TComponent> owner;
    TKestrom *window = nullptr;
    TDatabus *bus = nullptr;
    TDataNode *customers = nullptr;
    TDataSet *ds = nullptr;
    bool m_reached = false; // InModal's work ran
};
