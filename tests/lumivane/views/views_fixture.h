#pragma once
// A bus over a fresh SQLite database, reached through the alias "TESTDB", owned by a form as a
// window's bus is:
//
//   Sales (folder)
//     Customers   customers(name, id): Alpha, Beta, Gamma
//       Orders    orders(item, id, customer_id): bolt, nut for Alpha; axle for Beta
//         Lines   lines(note, id, order_id): two for bolt, one for axle
//   Stock (folder)
//     Products    products(name, id): cog, gear
//   Empty (folder)

#include "tests/key_input.h"
#include "tests/lumivane/model/model_engine.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/gui/forms.h"
#include "platform/gui/guarded.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

/// A left click (press and release) at a point of the widget.
inline void MouseClick(QWidget *widget, const QPoint &point,
                       Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(point), global(widget->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

/// Lets the event loop run for a while (timers fire).
inline void Wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// The captions of the rows shown, one level deeper indented by two blanks.
inline QStringList RowsOf(TCustomPolyline &outline)
{
    QStringList out;
    for (int r = 0; r < outline.RowCount(); ++r) {
        TPolylineNode *node = outline.NodeAtRow(r);
        out << QString(2 * (node->Level() - 1), QLatin1Char(' ')) + node->Text();
    }
    return out;
}

class ViewsBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        SetClosingFlag(false);
        // Rights are granted to the local user at a desktop.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        prompts = TPrompterDouble::Install();
        InstallGuiExceptionReport();
        db = std::make_unique<TempDatabase>(kSqliteCase);
        EngineConfig().AddAlias(QStringLiteral("TESTDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + db->Path()});
        auto conn = db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE customers (name VARCHAR(40), id INTEGER "
                                     "PRIMARY KEY)"));
        conn->ExecSql(QStringLiteral("CREATE TABLE orders (item VARCHAR(40), id INTEGER PRIMARY "
                                     "KEY, customer_id INTEGER)"));
        conn->ExecSql(QStringLiteral("CREATE TABLE lines (note VARCHAR(40), id INTEGER PRIMARY "
                                     "KEY, order_id INTEGER)"));
        conn->ExecSql(QStringLiteral("CREATE TABLE products (name VARCHAR(40), id INTEGER "
                                     "PRIMARY KEY)"));
        for (const char *sql :
             {"INSERT INTO customers VALUES ('Alpha', 1)",
              "INSERT INTO customers VALUES ('Beta', 2)",
              "INSERT INTO customers VALUES ('Gamma', 3)",
              "INSERT INTO orders VALUES ('bolt', 1, 1)", "INSERT INTO orders VALUES ('nut', 2, 1)",
              "INSERT INTO orders VALUES ('axle', 3, 2)",
              "INSERT INTO lines VALUES ('bolt first', 1, 1)",
              "INSERT INTO lines VALUES ('bolt second', 2, 1)",
              "INSERT INTO lines VALUES ('axle only', 3, 3)",
              "INSERT INTO products VALUES ('cog', 1)", "INSERT INTO products VALUES ('gear', 2)"})
            conn->ExecSql(QString::fromLatin1(sql));
        form = std::make_unique<TForm>(nullptr);
        bus = TDatabus::CreateNamed(form.get());
        sales = AddFolder(QStringLiteral("Sales"), nullptr);
        customers = AddTable(QStringLiteral("Customers"), QStringLiteral("customers"), sales,
                             QStringLiteral("id"));
        orders = AddTable(QStringLiteral("Orders"), QStringLiteral("orders"), customers,
                          QStringLiteral("customer_id"));
        LinkDetail(orders, customers, QStringLiteral("id"));
        lines = AddTable(QStringLiteral("Lines"), QStringLiteral("lines"), orders,
                         QStringLiteral("order_id"));
        LinkDetail(lines, orders, QStringLiteral("id"));
        stock = AddFolder(QStringLiteral("Stock"), nullptr);
        products = AddTable(QStringLiteral("Products"), QStringLiteral("products"), stock,
                            QStringLiteral("id"));
        empty = AddFolder(QStringLiteral("Empty"), nullptr);
    }

    void TearDown() override
    {
        form.reset();
        GuiExceptionHandler = nullptr;
        TPrompterDouble::Uninstall();
        IsInteractive = wasInteractive;
        ShutdownEngine();
    }

    TFolder *AddFolder(const QString &name, TProtoNode *master)
    {
        auto *folder = new TFolder(bus);
        folder->SetName(name);
        folder->NewGUID();
        folder->SetMasterNode(master ? master : bus->RootFolder());
        return folder;
    }

    TDataNode *AddTable(const QString &name, const QString &table, TProtoNode *master,
                        const QString &index)
    {
        auto *node = new TDataNode(bus);
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(master);
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        t->SetIndexFieldNames(index);
        return node;
    }

    static void LinkDetail(TDataNode *detail, TDataNode *master, const QString &masterFields)
    {
        detail->SetMasterSource(master);
        detail->DataSet()->SetMasterFields(masterFields);
    }

    static QStringList Rows(TCustomPolyline &outline) { return RowsOf(outline); }

    static TPolylineNode *RowNamed(TCustomPolyline &outline, const QString &caption)
    {
        for (int r = 0; r < outline.RowCount(); ++r)
            if (outline.NodeAtRow(r)->Text() == caption) return outline.NodeAtRow(r);
        return nullptr;
    }

    bool wasInteractive = false;
    std::unique_ptr<TempDatabase> db;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TForm> form;
    TDatabus *bus = nullptr;
    TFolder *sales = nullptr, *stock = nullptr, *empty = nullptr;
    TDataNode *customers = nullptr, *orders = nullptr, *lines = nullptr, *products = nullptr;
};

/// A data tree wired to a bus as the main window wires it: sources, bus notifications.
class TreeHarness {
public:
    explicit TreeHarness(TDatabus *bus)
        : client(bus, [this](TDatabus *, int code, TObject *subject) {
              if (tree) tree->BusNotification(code, subject);
          })
    {
        tree = std::make_unique<TDataTree>();
        tree->resize(300, 400);
        tree->SetDataSource(&master);
        tree->SetDetailSource(&detail);
        tree->SetDataBus(bus);
    }
    ~TreeHarness() { tree.reset(); }

    TMyDataSource master;
    TMyDataSource detail;
    std::unique_ptr<TDataTree> tree;
    TBusClient client;
};
