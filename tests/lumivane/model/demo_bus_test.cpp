// The demo bus the build makes in build/samples: it reads as a bus, every data node opens over
// the demo data, order lines follow their order, and the generator gives the same file each time.

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Loads the built demo bus afresh for each test through the base fixture and compares its nodes,
// rows and field settings with what the demo is meant to hold. A test finds or opens nodes by name
// and then walks their data sets; OrderLines is read as the detail of Orders, so its rows depend
// on where Orders stands. Messages turns the prompter double's records into failure text, and Read
// fetches file bytes for comparison. The generator test works only in temporary folders, because
// the built samples are shared by the other tests.
class DemoBusTest : public BuiltDemoFixture {
protected:
    // OpenNode answers a failed open with a bare null, so the assertions stream this text to show
    // what was reported meanwhile. Each record gives one line, its text followed by its detail.
    std::string Messages() const
    {
        std::string text;
        for (const auto &record : prompts->Records)
            text +=
                (record.Text + QLatin1Char(' ') + record.Detail + QLatin1Char('\n')).toStdString();
        return text;
    }

    // A file that can't be opened gives the same empty array as an empty file, so equality of two
    // reads proves nothing unless the content is checked as well.
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(DemoBusTest, FoldersAndNodesFormTheTree)
{
    ASSERT_TRUE(bus->HasRootFolder());
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Demo trading company"));
    QStringList top;
    for (TProtoNode *node : bus->RootFolder()->Children()) top << node->DisplayLabel();
    EXPECT_EQ(top, (QStringList{"Sales", "Catalogue", "Reference", "Site"}));
    TDataNode *lines = bus->FindDataNodeByName(QStringLiteral("OrderLines"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->MasterNode()->Name(), QStringLiteral("Orders"));
    // Compares pointers, not names: the master source has to be the very node the bus finds as
    // Orders.
    EXPECT_EQ(lines->MasterSource(), bus->FindDataNodeByName(QStringLiteral("Orders")));
    EXPECT_EQ(lines->DisplayLabel(), QStringLiteral("Order lines"));
}

TEST_F(DemoBusTest, EveryDataNodeOpensOverTheDemoData)
{
    struct Case {
        const char *node;
        int minRows;
        const char *field;
    };
    // The row numbers are lower bounds, so the demo data can grow without breaking the test.
    // OrderLines asks for just 1 because it holds only the lines of the current order, however
    // many there are in the whole table.
    const Case cases[] = {{"Customers", 100, "Company"}, {"Orders", 1000, "OrderDate"},
                          {"Products", 20, "UnitPrice"}, {"BestCustomers", 50, "Revenue"},
                          {"Countries", 15, "Capital"},  {"OrderLines", 1, "Quantity"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        TDataNode *node = OpenNode(c.node);
        ASSERT_NE(node, nullptr) << Messages();
        EXPECT_NE(node->DataSet()->FindField(QString::fromLatin1(c.field)), nullptr);
        // Moving to the last record first keeps the count from depending on how many rows have
        // been fetched so far.
        node->DataSet()->Last();
        EXPECT_GE(node->DataSet()->RecordCount(), c.minRows);
    }
    EXPECT_TRUE(dynamic_cast<TClientTable *>(
        bus->FindDataNodeByName(QStringLiteral("Countries"))->DataSet()));
}

TEST_F(DemoBusTest, OrderLinesFollowTheCurrentOrder)
{
    TDataNode *orders = OpenNode("Orders");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
    // Orders moves 7 records after each pass, so the orders checked are the starting one and those
    // 7 and 14 records further on. The lines are never reopened; they have to follow the master's
    // move by themselves.
    for (int step = 0; step < 3; ++step) {
        const int order = orders->DataSet()->FieldByName("OrderNo")->AsInteger();
        int count = 0;
        for (lines->DataSet()->First(); !lines->DataSet()->Eof(); lines->DataSet()->Next()) {
            EXPECT_EQ(lines->DataSet()->FieldByName("OrderNo")->AsInteger(), order);
            ++count;
        }
        // With no lines at all the loop above would compare nothing and pass, so an empty detail
        // set has to fail here.
        EXPECT_GT(count, 0) << "order " << order;
        orders->DataSet()->MoveBy(7);
    }
}

TEST_F(DemoBusTest, GeneratorMakesTheSameFileEachTime)
{
    QTemporaryDir dir;
    const QString tool = QStringLiteral(LV_BUILD_DIR "/lumivane/make_demo_bus");
    const QString file = MakeDemoCopy(dir.path());
    ASSERT_FALSE(file.isEmpty());
    // Read before the generator runs again, since the second run writes to the same file name.
    // MakeDemoCopy has already run it once.
    const QByteArray first = Read(file);
    ASSERT_EQ(QProcess::execute(tool, {dir.path()}), 0);
    EXPECT_EQ(Read(file), first);
    // The tables name the database beside the bus relative to it, not by where it was made.
    EXPECT_TRUE(first.contains("$DocPath$/business.sqlite"));
    // The temporary folder has a different name on each run, so its path in the file would also
    // make the output differ from build to build.
    EXPECT_FALSE(first.contains(dir.path().toUtf8()));
    // The exit codes tell the failures apart: 2 for a call without a folder, 1 for a folder
    // without the demo data.
    EXPECT_EQ(QProcess::execute(tool, {}), 2);
    // The fields are read from the tables: without the demo data there is no bus.
    QTemporaryDir empty;
    EXPECT_EQ(QProcess::execute(tool, {empty.path()}), 1);
    EXPECT_FALSE(QFile::exists(empty.path() + QStringLiteral("/demo.zqx")));
}

TEST_F(DemoBusTest, TableNodesKeepTheirFieldSettings)
{
    TDataNode *customers = OpenNode("Customers");
    TDataNode *orders = OpenNode("Orders");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_TRUE(customers && orders && lines) << Messages();
    for (TDataNode *node : {customers, orders, lines}) {
        SCOPED_TRACE(node->Name().toStdString());
        EXPECT_FALSE(node->UsesDefaultFields());
        // There must be one field extension for each field of the open data set. A column added to
        // a table without a matching extension makes the two counts differ.
        EXPECT_EQ(node->FieldExts().size(), node->DataSet()->FieldCount());
    }
    EXPECT_EQ(customers->DataSet()->FieldByName("CreditLimit")->DisplayLabel(),
              QStringLiteral("Credit limit"));
    auto *email = dynamic_cast<TStrExt *>(customers->FindFieldExtByName(QStringLiteral("Email")));
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->DataKind(), sdkEMail);

    struct LookUp {
        TDataNode *node;
        const char *field;
        const char *source;
        const char *sourceField;
    };
    // Each row reads as node, its field, the lookup node and the field matched there. The names on
    // the two sides may differ: a customer's Country is looked up in Countries by Code, while an
    // order's CustNo matches CustNo in Customers.
    const LookUp lookUps[] = {{customers, "Country", "Countries", "Code"},
                              {orders, "CustNo", "Customers", "CustNo"},
                              {lines, "ProductNo", "Products", "ProductNo"}};
    for (const LookUp &l : lookUps) {
        SCOPED_TRACE(l.field);
        auto *ext = dynamic_cast<TPlainExt *>(l.node->FindFieldExtByName(l.field));
        // Both pointers are checked with an assertion because the lines below go through the
        // editor; a field of another extension class gives null from the cast.
        ASSERT_TRUE(ext && ext->Editor());
        ASSERT_TRUE(ext->Editor()->HasLookup());
        EXPECT_EQ(ext->Editor()->LookupNode()->Name(), QString::fromLatin1(l.source));
        EXPECT_EQ(ext->Editor()->LookupField(), QString::fromLatin1(l.sourceField));
    }

    auto *status = dynamic_cast<TPlainExt *>(orders->FindFieldExtByName(QStringLiteral("Status")));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->HasPickList());
    // Filled once and used twice: for the exact values in their order, and then as the set that
    // the order statuses must belong to. That last check samples every 97th order instead of
    // reading them all.
    TStringList offered;
    status->GetPickList(offered);
    QStringList values;
    for (int i = 0; i < offered.Count(); ++i) values << offered.Strings(i);
    EXPECT_EQ(values, (QStringList{"Open", "Shipped", "Cancelled"}));
    // Every status in the data is one the list offers.
    for (orders->DataSet()->First(); !orders->DataSet()->Eof(); orders->DataSet()->MoveBy(97))
        EXPECT_TRUE(offered.IndexOf(orders->DataSet()->FieldByName("Status")->AsString()) >= 0);
}

} // namespace
