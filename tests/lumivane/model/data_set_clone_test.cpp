// Second data sets over the demo data and the count of records that share a field's value:
// the count follows the master record and the source's filter, the source keeps its place and
// filter, and a client table is counted through a second cursor.

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/data/sql_texts.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_trace.h"
#include "lumivane/foundation/component_helpers.h"
#include "tests/prepared_statements.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Runs the data set copying, value counting and column reading routines on the demo data sets and
// checks them against numbers obtained another way. Most expected counts come from the sqlite3
// command line tool, which reads the same database file in its own process; a client table is
// instead counted by walking a copy of it. A test opens its nodes, moves to a record, works out
// the expected number and then calls the routine. The prompts recorded by the fixture show what
// would have been reported.
class DataSetCloneTest : public BuiltDemoFixture {
protected:
    // One number the demo database answers.
    static int Count(const QString &sql)
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {kSamples + QStringLiteral("/business.sqlite"), sql});
        sqlite.waitForFinished();
        bool ok = false;
        // The tool prints the number followed by a line break, which is trimmed off. If it can't
        // start or the SQL fails, the output is empty and ok becomes false.
        const int count = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().toInt(&ok);
        // No real count is negative, so -1 marks a failed query and can't pass for an empty
        // result.
        return ok ? count : -1;
    }
};

TEST_F(DataSetCloneTest, CountOfAValueIsReportedAndTheSourceKeepsItsPlace)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    TDataSet *ds = customers->DataSet();
    ds->First();
    // Leaves the first record, so that a routine which rewinds the source would be caught by the
    // CustNo comparison at the end.
    ds->MoveBy(6);
    TField *country = ds->FieldByName(QStringLiteral("Country"));
    const QString value = country->AsString();
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    // The value is pasted between single quotes, so a country with an apostrophe would break the
    // statement and give -1, which the next check stops.
    const int expected =
        Count(QStringLiteral("SELECT count(*) FROM customers WHERE Country = '%1'").arg(value));
    // The two bounds make the number telling: above 1 it isn't just the current record, and below
    // the table's total it isn't a count of all rows.
    ASSERT_GT(expected, 1);
    ASSERT_LT(expected, Count(QStringLiteral("SELECT count(*) FROM customers")));

    ShowValueUniqueness(country);

    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    const QStringList args = prompts->Records.back().Arguments;
    // This has to stop the test on failure, since the lines below index the list directly.
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QString::number(expected));
    EXPECT_EQ(args[2], country->DisplayLabel());
    EXPECT_EQ(args[3], country->DisplayText());
    // The source is where it was, unfiltered.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("CustNo"))->AsInteger(), custNo);
    EXPECT_FALSE(ds->Filtered());
    EXPECT_TRUE(ds->Filter().isEmpty());
}

TEST_F(DataSetCloneTest, CountOfADetailValueStaysWithinTheMasterRecord)
{
    TDataNode *orders = OpenNode("Orders");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
    // An order one of whose products other orders hold too.
    int order = 0, product = 0, inOrder = 0, inTable = 0;
    // Both counts start at 0, so the body runs at least once. It stops at the first order whose
    // first product occurs more often in the whole table than in that order: with 1 line here and
    // 4 overall it stops, with 1 and 1 it moves on.
    for (int step = 0; step < 50 && inTable <= inOrder; ++step) {
        // The first pass stays on the current order and later passes jump three orders ahead.
        // Moving the master changes which lines the detail shows, so the lines are rewound only
        // afterwards.
        orders->DataSet()->MoveBy(step ? 3 : 0);
        lines->DataSet()->First();
        order = orders->DataSet()->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
        product = lines->DataSet()->FieldByName(QStringLiteral("ProductNo"))->AsInteger();
        inOrder = Count(QStringLiteral("SELECT count(*) FROM order_lines WHERE OrderNo = %1 AND "
                                       "ProductNo = %2")
                            .arg(order)
                            .arg(product));
        inTable = Count(
            QStringLiteral("SELECT count(*) FROM order_lines WHERE ProductNo = %1").arg(product));
    }
    ASSERT_GT(inOrder, 0);
    // If no such order turned up within 50 steps, the test ends here, because equal counts
    // couldn't tell a count within the order from one over the table.
    ASSERT_GT(inTable, inOrder);

    TField *field = lines->DataSet()->FieldByName(QStringLiteral("ProductNo"));
    ShowValueUniqueness(field);

    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    // value(0) yields an empty string when there is no argument, so a missing one fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), QString::number(inOrder));
}

TEST_F(DataSetCloneTest, CopyOfAFilteredDetailTableFiltersOnTheMasterAndItsOwnFilter)
{
    TDataNode *orders = OpenNode("Orders");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
    TDataSet *source = lines->DataSet();
    source->SetFilter(QStringLiteral("Quantity > 1"));
    source->SetFiltered(true);
    // The third argument decides whether the master link is turned into filter text; the copy made
    // further down passes false and gets the source's own filter alone. The unique_ptr deletes the
    // copy.
    std::unique_ptr<TDataSet> copy(CloneDataSet(source, nullptr, true, true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassName(), source->ClassName());
    EXPECT_FALSE(copy->Active()) << "a table copy comes closed";
    EXPECT_EQ(GetMasterSource(copy.get()), nullptr) << "the copy does not follow the master";
    // The master condition comes first and the source's own filter is joined to it with "and". As
    // the copy has no master source, this text alone keeps it to the current order.
    EXPECT_EQ(copy->Filter(), MasterLinkCondition(source) + QStringLiteral(" and Quantity > 1"));
    EXPECT_TRUE(copy->Filtered());
    // Opened, it holds the lines of the current order with more than one piece.
    const int order = orders->DataSet()->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
    copy->Open();
    // Going to the last row first means that a set which counts only the rows fetched so far would
    // still give the full number.
    copy->Last();
    EXPECT_EQ(
        copy->RecordCount(),
        Count(QStringLiteral("SELECT count(*) FROM order_lines WHERE OrderNo = %1 AND Quantity > 1")
                  .arg(order)));
    // A matching count could still hide wrong rows, so each row's order number is checked as well.
    for (copy->First(); !copy->Eof(); copy->Next())
        EXPECT_EQ(copy->FieldByName(QStringLiteral("OrderNo"))->AsInteger(), order);
    // Without the master link the copy sees every line that passes the filter.
    std::unique_ptr<TDataSet> loose(CloneDataSet(source, nullptr, false, true));
    EXPECT_EQ(loose->Filter(), QStringLiteral("Quantity > 1"));
}

TEST_F(DataSetCloneTest, ClientTableIsCountedThroughASecondCursor)
{
    TDataNode *countries = OpenNode("Countries");
    ASSERT_NE(countries, nullptr);
    TDataSet *ds = countries->DataSet();
    ds->First();
    ds->MoveBy(2);
    TField *continent = ds->FieldByName(QStringLiteral("Continent"));
    const QString value = continent->AsString();
    // The code serves as the place mark: it is compared after the call to show that the source
    // didn't move.
    const QString code = ds->FieldByName(QStringLiteral("Code"))->AsString();
    // Counted by walking a second cursor made independently of the routine.
    int expected = 0, rows = 0;
    {
        // The inner block destroys this cursor before the routine under test runs, so the routine
        // starts with only the source open.
        std::unique_ptr<TDataSet> walker(CloneDataSet(ds, nullptr, true, true));
        ASSERT_TRUE(walker->Active()) << "a cursor copy comes open";
        // rows advances in the loop header for each record, while expected grows only for records
        // with the same continent. Together they give the bounds checked below.
        for (walker->First(); !walker->Eof(); walker->Next(), ++rows)
            if (walker->FieldByName(QStringLiteral("Continent"))->AsString() == value) ++expected;
    }
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, rows);

    ShowValueUniqueness(continent);

    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), QString::number(expected));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Code"))->AsString(), code);
    EXPECT_FALSE(ds->Filtered());
}

TEST_F(DataSetCloneTest, EmptyDataSetAndUnmatchedValueReportNoRecordAndMemosAreNotCounted)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    TDataSet *ds = customers->DataSet();
    // A memo holds no plain value: nothing is reported.
    TField *notes = ds->FieldByName(QStringLiteral("Notes"));
    EXPECT_FALSE(IsScalarField(notes));
    EXPECT_TRUE(IsScalarField(ds->FieldByName(QStringLiteral("City"))));
    EXPECT_FALSE(IsScalarField(nullptr));
    // The call returns without a prompt for a field that isn't scalar, which is why the list of
    // records must still be empty.
    ShowValueUniqueness(notes);
    EXPECT_TRUE(prompts->Records.empty());
    // A value no stored record holds: the edited, unposted text.
    ds->Edit();
    // The routine looks up the field's current text, here from the edit in progress, while the
    // stored rows still hold the old city. Nothing matches, so the count is zero.
    ds->FieldByName(QStringLiteral("City"))->SetAsString(QStringLiteral("Nowhere-on-earth"));
    ShowValueUniqueness(ds->FieldByName(QStringLiteral("City")));
    // Dropping the edit puts the set back to browsing before the filter is changed.
    ds->Cancel();
    // An empty data set.
    ds->SetFilter(QStringLiteral("CustNo < 0"));
    ds->SetFiltered(true);
    ASSERT_TRUE(ds->IsEmpty());
    ShowValueUniqueness(ds->FieldByName(QStringLiteral("City")));
    // One prompt comes from the unmatched city and one from the empty set, none from the memo. The
    // extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50092, 50092}));
}

TEST_F(DataSetCloneTest, PlainExtensionReportsTheCountOfItsField)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    TField *city = customers->DataSet()->FieldByName(QStringLiteral("City"));
    // The lookup returns a general extension, so the cast also checks that a plain text field gets
    // this kind; any other kind would give null.
    auto *ext = dynamic_cast<TPlainExt *>(customers->FindFieldExt(city));
    ASSERT_NE(ext, nullptr);
    const int expected = Count(
        QStringLiteral("SELECT count(*) FROM customers WHERE City = '%1'").arg(city->AsString()));
    // Goes through the extension rather than calling the counting routine directly, and must end
    // in the same prompt with the count as its first argument.
    ext->ReportValueCount();
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), QString::number(expected));
}

// The demo names its database beside the bus; a second data set opens that same file without
// the node that expands the name.
TEST_F(DataSetCloneTest, ACloneOpensTheDatabaseNamedBesideTheBus)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    auto *source = dynamic_cast<TDBDataSet *>(customers->DataSet());
    ASSERT_NE(source, nullptr);
    // The set keeps two forms of the name: the stored one with its placeholder, and the expanded
    // path used to open the file.
    EXPECT_EQ(source->StoredDatabaseName(), QStringLiteral("$DocPath$/business.sqlite"));
    EXPECT_EQ(source->DatabaseName(), kSamples + QStringLiteral("/business.sqlite"));
    EXPECT_EQ(GetPropText(source, QStringLiteral("DatabaseName")), source->StoredDatabaseName())
        << "the bus stores the relative name";

    // With both flags false the copy takes neither master condition nor filter, so its record
    // count must equal the whole table.
    std::unique_ptr<TDataSet> clone(CloneDataSet(source, nullptr, false, false));
    ASSERT_NE(clone, nullptr);
    clone->Open();
    EXPECT_EQ(static_cast<TDBDataSet *>(clone.get())->DatabaseName(), source->DatabaseName());
    EXPECT_EQ(clone->RecordCount(), Count(QStringLiteral("SELECT count(*) FROM customers")));
}

// The values of a column, read beside the set: distinct values of an SQL table come from the
// database's distinct query, limited to the master's rows for a detail, while the set keeps
// its edited record; a filtered set and a client table are walked by a second cursor.
TEST_F(DataSetCloneTest, ColumnValuesAreReadBesideTheSetAlsoWhileItEdits)
{
    PreparedStatements traced;
    // This is a reference to the live list, so statements prepared later show up in it and
    // clearing it restarts the count.
    QStringList &statements = traced.Texts();
    auto distinctRead = [&statements] {
        return std::count_if(statements.begin(), statements.end(), [](const QString &sql) {
            return sql.contains(QLatin1String("select distinct"), Qt::CaseInsensitive);
        });
    };
    // Turning a list into a set drops order and repeats. Comparing two sets checks the content
    // only, and comparing a set's size with its list's size proves that the list has no
    // duplicates.
    auto asSet = [](const QStringList &list) { return QSet<QString>(list.begin(), list.end()); };

    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    TDataSet *ds = customers->DataSet();
    ds->First();
    ds->MoveBy(3);
    // The bookmark is taken before the edit, so it can show afterwards that the set is still on
    // the same record.
    const QByteArray place = ds->GetBookmark();
    ds->Edit();
    ds->FieldByName(QStringLiteral("Country"))->SetAsString(QStringLiteral("ZZ"));
    QStringList countries;
    ASSERT_TRUE(ReadColumnValues(ds, QStringLiteral("Country"), true, countries));
    EXPECT_EQ(distinctRead(), 1) << "the database gives the distinct values";
    // COUNT(DISTINCT) skips nulls, but the routine lists a null as one more value. The second
    // query adds 1 if any country is null and 0 otherwise: 9 distinct countries plus some nulls
    // make 10.
    EXPECT_EQ(countries.size(), Count(QStringLiteral("SELECT count(DISTINCT Country) FROM "
                                                     "customers WHERE Country IS NOT NULL")) +
                                    Count(QStringLiteral("SELECT count(*) > 0 FROM customers "
                                                         "WHERE Country IS NULL")));
    EXPECT_EQ(asSet(countries).size(), countries.size());
    // Makes sure no stored row holds ZZ, as otherwise its absence from the list would prove
    // nothing.
    ASSERT_EQ(Count(QStringLiteral("SELECT count(*) FROM customers WHERE Country = 'ZZ'")), 0);
    EXPECT_FALSE(countries.contains(QStringLiteral("ZZ"))) << "stored values only";
    EXPECT_EQ(ds->State(), dsEdit) << "the edit goes on";
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Country"))->AsString(), QStringLiteral("ZZ"));
    EXPECT_EQ(ds->CompareBookmarks(place, ds->GetBookmark()), 0);
    ds->Cancel();
    // Every value, in row order, through a second cursor.
    QStringList all;
    // With false for the distinct flag, repeats are kept and the list has one entry per row.
    ASSERT_TRUE(ReadColumnValues(ds, QStringLiteral("Country"), false, all));
    EXPECT_EQ(all.size(), Count(QStringLiteral("SELECT count(*) FROM customers")));
    EXPECT_EQ(asSet(all), asSet(countries));

    // A detail's values are those of the master's current record.
    TDataNode *orders = OpenNode("Orders");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
    orders->DataSet()->MoveBy(4);
    TDataSet *source = lines->DataSet();
    // The expected values are gathered by walking the detail itself: one list for all lines of the
    // order, one for those with a quantity above 1, matching the filter set later.
    QStringList walked, walkedBig;
    for (source->First(); !source->Eof(); source->Next()) {
        const QString text = source->FieldByName(QStringLiteral("ProductNo"))->DisplayText();
        walked << text;
        if (source->FieldByName(QStringLiteral("Quantity"))->AsInteger() > 1) walkedBig << text;
    }
    ASSERT_FALSE(walked.isEmpty());
    // The order must hold fewer lines than the table, or a read that ignored the master could go
    // unnoticed.
    ASSERT_LT(walked.size(), Count(QStringLiteral("SELECT count(*) FROM order_lines")));
    QStringList products;
    // Forgets the statements prepared so far, so the count below covers this one read.
    statements.clear();
    ASSERT_TRUE(ReadColumnValues(source, QStringLiteral("ProductNo"), true, products));
    EXPECT_EQ(distinctRead(), 1);
    EXPECT_EQ(asSet(products), asSet(walked));
    EXPECT_EQ(asSet(products).size(), products.size());

    // A filtered set: the filter holds, so its rows are walked.
    source->SetFilter(QStringLiteral("Quantity > 1"));
    source->SetFiltered(true);
    products.clear();
    statements.clear();
    ASSERT_TRUE(ReadColumnValues(source, QStringLiteral("ProductNo"), true, products));
    // No distinct query may be sent here, since the rows have to come from the walk that respects
    // the filter.
    EXPECT_EQ(distinctRead(), 0);
    EXPECT_EQ(asSet(products), asSet(walkedBig));

    // A client table: a second cursor, beside an edit.
    TDataNode *countriesNode = OpenNode("Countries");
    ASSERT_NE(countriesNode, nullptr);
    TDataSet *table = countriesNode->DataSet();
    table->First();
    table->Edit();
    // The new continent stays in the edit buffer, so the second cursor must not see it.
    table->FieldByName(QStringLiteral("Continent"))->SetAsString(QStringLiteral("Atlantis"));
    QStringList continents;
    ASSERT_TRUE(ReadColumnValues(table, QStringLiteral("Continent"), true, continents));
    EXPECT_FALSE(continents.isEmpty());
    EXPECT_FALSE(continents.contains(QStringLiteral("Atlantis")));
    EXPECT_EQ(asSet(continents).size(), continents.size());
    EXPECT_EQ(table->State(), dsEdit);
    table->Cancel();

    QStringList none;
    // An unknown field and a null data set are both refused with false, and neither call adds
    // anything to the list.
    EXPECT_FALSE(ReadColumnValues(table, QStringLiteral("NoSuchField"), true, none));
    EXPECT_FALSE(ReadColumnValues(nullptr, QStringLiteral("Continent"), true, none));
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
