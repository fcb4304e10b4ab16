// Makes the demo bus, demo.zqx, over the demo data in the same folder (business.sqlite and
// countries.xml): folders, table nodes over the business database, a query node, a
// master/detail pair (orders and their lines) and a node over the countries client data set.
// Identities are fixed, so the same folder always gives the same file.
//
// Usage: make_demo_bus <folder>

#include "lumivane/model/bus_container.h"
#include "lumivane/model/client_table.h"
#include "lumivane/model/data_node.h"
#include "lumivane/model/data_sets.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/work_style.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

class DemoBuilder {
public:
    explicit DemoBuilder(const QString &folder) : m_folder(folder)
    {
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        Identify(m_bus.get(), QStringLiteral("{6A1F3C52-0D4E-4B8A-9C17-2E5D8B40A001}"));
        Identify(m_bus->RootFolder(), QStringLiteral("D0000000"));
        m_bus->SetTitle(QStringLiteral("Demo trading company"));
        // Both sides show their page tabs, so the record pages are a click away.
        m_bus->Style()->Tabset()->SetVisible(true);
        m_bus->Style()->Tabset2()->SetVisible(true);
    }

    TDatabus *Bus() const { return m_bus.get(); }

    TFolder *Folder(const QString &name, const QString &label, TProtoNode *master = nullptr)
    {
        auto *folder = new TFolder(m_bus.get());
        Place(folder, name, label, master);
        return folder;
    }

    TDataNode *Table(const QString &name, const QString &label, TProtoNode *master,
                     const QString &table, const QString &index)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(Database());
        t->SetTableName(table);
        t->SetIndexFieldNames(index);
        return node;
    }

    TDataNode *Query(const QString &name, const QString &label, TProtoNode *master,
                     const QString &sql)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TMyQuery"));
        auto *q = static_cast<TMyQuery *>(node->DataSet());
        q->SetDatabaseName(Database());
        q->SetSQLText(sql);
        return node;
    }

    TDataNode *ClientTable(const QString &name, const QString &label, TProtoNode *master,
                           const QString &url, const QString &index)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TClientTable"));
        auto *t = static_cast<TClientTable *>(node->DataSet());
        t->SetURL(url);
        t->SetIndexFieldNames(index);
        return node;
    }

private:
    // The business database lies beside the bus.
    QString Database() const { return m_folder + QStringLiteral("/business.sqlite"); }

    TDataNode *DataNode(const QString &name, const QString &label, TProtoNode *master,
                        const QString &dataSetClass)
    {
        auto *node = new TDataNode(m_bus.get());
        Place(node, name, label, master);
        node->CreateDataSetOfClass(dataSetClass);
        return node;
    }

    void Place(TProtoNode *node, const QString &name, const QString &label, TProtoNode *master)
    {
        node->SetName(name);
        Identify(node, QStringLiteral("D%1").arg(++m_count, 7, 10, QLatin1Char('0')));
        node->SetMasterNode(master ? master : m_bus->RootFolder());
        node->SetDisplayLabel(label);
    }

    static void Identify(TUnique *unique, const QString &guid)
    {
        unique->Assigning = true;
        unique->SetGUID(guid);
        unique->Assigning = false;
    }

    QString m_folder;
    std::unique_ptr<TDatabus> m_bus;
    int m_count = 0;
};

void MakeDemoBus(const QString &folder)
{
    DemoBuilder demo(folder);

    TFolder *sales = demo.Folder(QStringLiteral("Sales"), QStringLiteral("Sales"));
    demo.Table(QStringLiteral("Customers"), QStringLiteral("Customers"), sales,
               QStringLiteral("customers"), QStringLiteral("CustNo"));
    TDataNode *orders = demo.Table(QStringLiteral("Orders"), QStringLiteral("Orders"), sales,
                                   QStringLiteral("orders"), QStringLiteral("OrderNo"));
    TDataNode *lines =
        demo.Table(QStringLiteral("OrderLines"), QStringLiteral("Order lines"), orders,
                   QStringLiteral("order_lines"), QStringLiteral("OrderNo;LineNo"));
    static_cast<TMyTable *>(lines->DataSet())->SetMasterFields(QStringLiteral("OrderNo"));
    lines->SetMasterSource(orders);
    demo.Query(QStringLiteral("BestCustomers"), QStringLiteral("Best customers"), sales,
               QStringLiteral("SELECT c.CustNo, c.Company, c.City, c.Country,\n"
                              "       COUNT(o.OrderNo) AS Orders, SUM(o.Total) AS Revenue\n"
                              "FROM customers c JOIN orders o ON o.CustNo = c.CustNo\n"
                              "GROUP BY c.CustNo, c.Company, c.City, c.Country\n"
                              "ORDER BY Revenue DESC\n"
                              "LIMIT 50"));

    TFolder *catalogue = demo.Folder(QStringLiteral("Catalogue"), QStringLiteral("Catalogue"));
    demo.Table(QStringLiteral("Products"), QStringLiteral("Products"), catalogue,
               QStringLiteral("products"), QStringLiteral("ProductNo"));

    TFolder *reference = demo.Folder(QStringLiteral("Reference"), QStringLiteral("Reference"));
    demo.ClientTable(QStringLiteral("Countries"), QStringLiteral("Countries"), reference,
                     QStringLiteral("$DocPath$/countries.xml"), QStringLiteral("Code"));

    WriteComponentFile(folder + QStringLiteral("/demo.zqx"), demo.Bus(), QString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_bus <folder>\n");
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    try {
        QDir().mkpath(folder);
        RegisterBusClasses();
        MakeDemoBus(folder);
    } catch (const Exception &error) {
        std::fprintf(stderr, "make_demo_bus: %s\n", qUtf8Printable(error.Message()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_demo_bus: %s\n", error.what());
        return 1;
    }
    return 0;
}
