/*
 * Checks the layer beneath the data sets: field type names and ordinals, field and index
 * definitions, the in-memory cursor, and the conversion of values to the form a field type
 * expects. The cursor tests share two helpers, one giving the definitions and the other rows in
 * the same column order. A cursor is read by repeated Fetch calls that move its position on, while
 * writes go straight to its row list, which the tests inspect through Rows().
 */
#include "platform/db/cursor.h"
#include "platform/db/db_error.h"
#include "platform/db/field_defs.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Column order matters: Values[0] is ID and Values[1] is NAME throughout the cursor tests. ID is
// auto-increment so that Insert has a key to fill in.
TFieldDefs twoFields()
{
    TFieldDefs d;
    d.Add("ID", ftAutoInc);
    d.Add("NAME", ftString, 20, true);
    return d;
}

std::vector<TCursorRow> rows(int n)
{
    std::vector<TCursorRow> out;
    for (int i = 1; i <= n; ++i) out.push_back({{i, QStringLiteral("r%1").arg(i)}, {}});
    return out;
}

TEST(FieldTypes, OrdinalsAndNames)
{
    struct Case {
        TFieldType type;
        int ordinal;
        const char *name;
    };
    const Case cases[] = {{ftUnknown, 0, "ftUnknown"},    {ftString, 1, "ftString"},
                          {ftDateTime, 11, "ftDateTime"}, {ftAutoInc, 14, "ftAutoInc"},
                          {ftMemo, 16, "ftMemo"},         {ftWideString, 24, "ftWideString"},
                          {ftLargeint, 25, "ftLargeint"}, {ftDataSet, 29, "ftDataSet"},
                          {ftFMTBcd, 37, "ftFMTBcd"}};
    for (const Case &c : cases) {
        // Pins the numeric values: a type inserted in the middle of the enum would shift the
        // ordinals after it and fail here.
        EXPECT_EQ(int(c.type), c.ordinal) << c.name;
        EXPECT_EQ(FieldTypeName(c.type), QString::fromLatin1(c.name));
        // The upper-cased name must still be found, so the lookup ignores case.
        EXPECT_EQ(FieldTypeByName(QString::fromLatin1(c.name).toUpper()), c.type);
    }
    // Unknown input is answered, not thrown: an ordinal without a type gives an empty name, and an
    // unknown name gives ftUnknown.
    EXPECT_EQ(FieldTypeName(TFieldType(99)), QString());
    EXPECT_EQ(FieldTypeByName("ftNothing"), ftUnknown);
    EXPECT_TRUE(IsBlobFieldType(ftGraphic));
    EXPECT_FALSE(IsBlobFieldType(ftBytes));
}

TEST(FieldDefs, AddFindAndDuplicates)
{
    TFieldDefs d = twoFields();
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(d.IndexOf("name"), 1);
    // FieldNo counts from 1 while IndexOf counts from 0, so NAME has index 1 and number 2.
    EXPECT_EQ(d.Get("Name").FieldNo, 2);
    EXPECT_TRUE(d.Get("NAME").Required());
    EXPECT_EQ(d.Find("other"), nullptr);
    // Names are compared without case, so "id" collides with the existing "ID".
    EXPECT_THROW(d.Add("id", ftInteger), EDatabaseError);
    EXPECT_THROW(d.Add("x", ftString, -1), EDatabaseError);
    try {
        d.Get("missing");
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Field 'missing' not found");
    }
    d.Delete(0);
    // NAME has moved to the front and its number dropped from 2 to 1: FieldNo follows the
    // position.
    EXPECT_EQ(d[0].FieldNo, 1);
}

TEST(FieldDefs, NestedChildDefsCopyDeep)
{
    TFieldDefs d;
    TFieldDef &nested = d.Add("LINK", ftDataSet);
    nested.ChildDefs().Add("EMAIL", ftString, 127, true);
    TFieldDefs copy = d;
    EXPECT_TRUE(copy == d);
    // Changes the copy's nested definition alone; if the children were shared, the original's 127
    // would become 10 too.
    copy[0].ChildDefs()[0].Size = 10;
    EXPECT_FALSE(copy == d);
    EXPECT_EQ(d[0].ChildDefs()[0].Size, 127);
}

TEST(IndexDefs, FindByFieldsAndPrimary)
{
    TIndexDefs ix;
    ix.Add("BYNAME", "NAME;ID");
    ix.Add("PK", "ID", {ixPrimary, ixUnique});
    EXPECT_EQ(ix.FindPrimary()->Name, "PK");
    // Matching ignores case and the space after the semicolon.
    EXPECT_EQ(ix.FindIndexForFields("name; id")->Name, "BYNAME");
    // With true, BYNAME no longer qualifies: it was added without ixUnique.
    EXPECT_EQ(ix.FindIndexForFields("name;id", true), nullptr);
    // The whole field list must match; the leading field of "NAME;ID" is not enough.
    EXPECT_EQ(ix.FindIndexForFields("NAME"), nullptr);
    EXPECT_THROW(ix.Add("pk", "X"), EDatabaseError);
}

TEST(MemoryCursor, FetchesInBlocksAndReportsEnd)
{
    TMemoryCursor c(twoFields(), rows(5));
    std::vector<TCursorRow> out;
    EXPECT_EQ(c.Fetch(2, out), 2);
    EXPECT_EQ(c.Fetch(2, out), 2);
    // Five rows in blocks of two come as 2, 2, 1 and then 0. A short block is no error, and the
    // empty call counts in FetchCalls too.
    EXPECT_EQ(c.Fetch(2, out), 1);
    EXPECT_EQ(c.Fetch(2, out), 0);
    // Fetch appends to the vector and does not clear it, so all five rows are here.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[4].Values[1].toString(), "r5");
    EXPECT_EQ(c.FetchCalls(), 4);
    // Goes back to the first row, so a request for 10 yields all 5 again.
    c.Refresh();
    out.clear();
    EXPECT_EQ(c.Fetch(10, out), 5);
}

TEST(MemoryCursor, SeekWithAndWithoutNativeSupport)
{
    for (bool canSeek : {true, false}) {
        TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities();
        caps.CanSeek = canSeek;
        TMemoryCursor c(twoFields(), rows(3000), caps);
        // Seek takes a zero-based row: 2500 rows are passed over and the next one fetched has ID
        // 2501.
        c.Seek(2500);
        std::vector<TCursorRow> out;
        ASSERT_EQ(c.Fetch(1, out), 1);
        EXPECT_EQ(out[0].Values[0].toInt(), 2501) << canSeek;
        // Without native seek the rows before the target were read; with it they were not.
        EXPECT_EQ(c.RowsFetched() > 2500, !canSeek);
    }
}

TEST(MemoryCursor, WriteBackAndTransactions)
{
    TMemoryCursor c(twoFields(), rows(2));
    // The ID is left null. Insert takes the row by reference and writes the new ID and row key
    // back into it, and the same row then serves for Update and Delete.
    TCursorRow r{{QVariant(), QStringLiteral("new")}, {}};
    c.Insert(r);
    EXPECT_EQ(r.Values[0].toInt(), 3); // auto-increment filled in
    EXPECT_FALSE(r.RowKey.isEmpty());
    c.StartTransaction();
    TCursorRow changed = r;
    changed.Values[1] = QStringLiteral("changed");
    c.Update(r, changed);
    EXPECT_EQ(c.Rows()[2].Values[1].toString(), "changed");
    // Undoes the update but keeps the insert, which was made before the transaction began.
    c.EndTransaction(false);
    EXPECT_EQ(c.Rows()[2].Values[1].toString(), "new");
    c.Delete(r);
    EXPECT_EQ(c.Rows().size(), 2u);
    EXPECT_THROW(c.Delete(r), EDatabaseError); // already gone
    c.FailNextWrite("disk full");
    TCursorRow again{{QVariant(), QStringLiteral("x")}, {}};
    EXPECT_THROW(c.Insert(again), EDatabaseError);
    // The failed insert added nothing; the count is still 2.
    EXPECT_EQ(c.Rows().size(), 2u);
}

TEST(MemoryCursor, ReadOnlyCursorRefusesWrites)
{
    // Default-constructed capabilities, unlike DefaultCapabilities(), do not allow writing or
    // counting; -1 stands for an unknown count although one row exists.
    TCursorCapabilities caps;
    TMemoryCursor c(twoFields(), rows(1), caps);
    TCursorRow r{{1, QStringLiteral("x")}, {}};
    EXPECT_THROW(c.Insert(r), EDatabaseError);
    EXPECT_EQ(c.RecordCount(), -1);
}

TEST(NormalizeValue, TypedFormsByFieldType)
{
    struct Case {
        QVariant in;
        TFieldType type;
        QVariant expected;
    };
    // Dates become days counted from 30 December 1899: 1 January 1900 is 2.0, and noon on the base
    // day is 0.5. A null stays null whatever the field type.
    const Case cases[] = {
        {QVariant(QStringLiteral(" 42 ")), ftInteger, QVariant(42)},
        {QVariant(qint64(7)), ftSmallint, QVariant(7)},
        {QVariant(3.0), ftInteger, QVariant(3)},
        {QVariant(QStringLiteral("9000000000")), ftLargeint, QVariant(qint64(9000000000LL))},
        {QVariant(QStringLiteral("2.5")), ftFloat, QVariant(2.5)},
        {QVariant(QStringLiteral("true")), ftBoolean, QVariant(true)},
        {QVariant(0), ftBoolean, QVariant(false)},
        {QVariant(12), ftString, QVariant(QStringLiteral("12"))},
        {QVariant(QDate(1900, 1, 1)), ftDate, QVariant(2.0)},
        {QVariant(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), ftDateTime, QVariant(0.5)},
        {QVariant(QStringLiteral("ab")), ftBlob, QVariant(QByteArray("ab"))},
        {QVariant(), ftInteger, QVariant()},
    };
    for (const Case &c : cases) {
        const QVariant got = NormalizeValue(c.in, c.type);
        // The type is compared separately because QVariant treats equal numbers of different types
        // as equal; a qint64 7 left unconverted would pass the value check alone.
        EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.in.toString().toStdString();
        EXPECT_EQ(got, c.expected) << c.in.toString().toStdString();
    }
    EXPECT_THROW(NormalizeValue(QStringLiteral("abc"), ftInteger), EConvertFieldError);
    // A fraction is refused, not rounded, although 3.0 above converts to 3.
    EXPECT_THROW(NormalizeValue(QVariant(2.5), ftInteger), EConvertFieldError);
    // Above the 32-bit maximum of 2147483647, so it must throw and not wrap around.
    EXPECT_THROW(NormalizeValue(QStringLiteral("5000000000"), ftInteger), EConvertFieldError);
    EXPECT_THROW(NormalizeValue(QStringLiteral("maybe"), ftBoolean), EConvertFieldError);
}

} // namespace
