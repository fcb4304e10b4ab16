// Data set routines: key fields and finding records again, copies that carry the source's
// fields, record values copied between data sets, lines of export files, and tables made with
// another table's structure.

#include "model_engine.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/engine_access.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture for tests that start from a fresh engine. The temporary directory is a member, so it
// outlives TearDown: table files are removed only after the engine has been shut down.
class DataSetUtils : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The double goes in before the engine starts and comes out after it stops, so TearDown
        // has to keep the reverse order of these calls.
        prompts = TPrompterDouble::Install();
        RestartModelEngine();
        RegisterClientTableClasses();
    }
    void TearDown() override
    {
        ShutdownEngine();
        TPrompterDouble::Uninstall();
    }
    QString Path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// People: ID (auto-increment), Name, City, Born (date).
    static void MakePeople(TClientDataSet &ds)
    {
        ds.FieldDefs().Add("ID", ftAutoInc);
        ds.FieldDefs().Add("Name", ftString, 20);
        ds.FieldDefs().Add("City", ftString, 20);
        ds.FieldDefs().Add("Born", ftDate);
        ds.CreateDataSet();
        // The invalid QVariant leaves ID to the auto-increment, which numbers the rows 1, 2 and 3;
        // tests rely on O'Hara being 2. Three values are given for four fields, so Born stays null
        // in every row.
        ds.AppendRecord({QVariant(), "Ann", "Oslo"});
        ds.AppendRecord({QVariant(), "O'Hara", "Cork"});
        ds.AppendRecord({QVariant(), "Bob", "Oslo"});
    }
    // Keeps the order of the list, so comparisons made with it check the order of the fields as
    // well as their names.
    static QStringList Names(const QList<TField *> &fields)
    {
        QStringList names;
        for (const TField *f : fields) names << f->FieldName();
        return names;
    }

    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
};

TEST_F(DataSetUtils, KeyFieldsWithoutAnIndexFitIn255Bytes)
{
    struct Case {
        QList<std::pair<TFieldType, int>> Defs;
        QStringList Keys;
    };
    // Field names come from the position in Defs. Two strings of 100 make 200 and a third would
    // make 300, so F2 drops out of the first case. In the second the string of 200 is passed over
    // although it alone is below 255, and the two fields after it are taken. Memo fields are not
    // used as keys, so a table with nothing but a memo yields an empty list.
    const Case cases[] = {
        {{{ftString, 100}, {ftString, 100}, {ftString, 100}}, {"F0", "F1"}},
        {{{ftString, 200}, {ftInteger, 0}, {ftString, 20}}, {"F1", "F2"}},
        {{{ftMemo, 0}, {ftInteger, 0}}, {"F1"}},
        {{{ftInteger, 0}}, {"F0"}},
        {{{ftMemo, 0}}, {}},
    };
    for (const Case &c : cases) {
        // Each case needs its own data set, as field definitions are added and not replaced.
        TClientDataSet ds;
        for (int i = 0; i < c.Defs.size(); ++i)
            ds.FieldDefs().Add(QStringLiteral("F%1").arg(i), c.Defs[i].first, c.Defs[i].second);
        ds.CreateDataSet();
        EXPECT_EQ(Names(GetKeyFields(&ds)), c.Keys);
    }
    // Index fields win.
    TClientDataSet indexed;
    indexed.FieldDefs().Add("A", ftString, 10);
    indexed.FieldDefs().Add("B", ftInteger);
    indexed.IndexDefs().Add("ByB", "B", TIndexOptions{ixPrimary});
    indexed.CreateDataSet();
    // A is the first field and short enough for a key, so an answer of B alone can only come from
    // the active index.
    indexed.SetIndexName("ByB");
    EXPECT_EQ(Names(GetKeyFields(&indexed)), QStringList{"B"});
}

TEST_F(DataSetUtils, KeysOfRecordsAndLocatingThemAgain)
{
    TClientTable people;
    MakePeople(people);
    // The index field matters further down: LocateSameRecord takes Name as the key of this table,
    // and both data sets must have a field of that name.
    people.SetIndexFieldNames("Name");
    people.Locate("Name", "O'Hara");
    // A string with an apostrophe is doubled for a client table's key.
    EXPECT_EQ(FieldLocateValue(people.FieldByName("Name")).toString(), "O''Hara");
    // Values that are not strings come through as they are; O'Hara is the second record, so its ID
    // is 2.
    EXPECT_EQ(FieldLocateValue(people.FieldByName("ID")).toInt(), 2);

    QString names;
    QVariant values;
    // An empty field list is answered with false, an empty name list and an invalid variant, so
    // callers have to check the result before they use the values.
    EXPECT_FALSE(GetKeyValues({}, names, values, false));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(values.isValid());
    ASSERT_TRUE(GetKeyValues({people.FieldByName("City"), people.FieldByName("Name")}, names,
                             values, false));
    EXPECT_EQ(names, "City;Name");
    // Names and values follow the order of the fields passed in, not that of the table. The
    // apostrophe stays single here, while FieldLocateValue above doubled it.
    EXPECT_EQ(values.toList(), (QVariantList{"Cork", "O'Hara"}));

    // Another data set finds the same record by the table's key (here: the index field).
    people.Locate("Name", "Bob");
    TClientDataSet other;
    MakePeople(other);
    // Puts the cursor on Ann, so that ending on Bob proves the call moved it.
    other.First();
    EXPECT_TRUE(LocateSameRecord(&people, &other));
    EXPECT_EQ(other.FieldByName("Name")->AsString(), "Bob");
    TClientDataSet empty;
    empty.FieldDefs().Add("Name", ftString, 20);
    empty.CreateDataSet();
    EXPECT_FALSE(LocateSameRecord(&people, &empty));
    TClientDataSet alsoEmpty;
    alsoEmpty.FieldDefs().Add("Name", ftString, 20);
    alsoEmpty.CreateDataSet();
    // Two data sets without records count as standing on the same record, whereas a record looked
    // for in an empty data set above gives false.
    EXPECT_TRUE(LocateSameRecord(&empty, &alsoEmpty));

    // Locating by fields cancels an edit first.
    other.First();
    other.Edit();
    // The pending edit is on Ann's own row. Had it been posted instead of cancelled, City would be
    // "Changed" and the search for Ann in Oslo would find nothing.
    other.FieldByName("City")->SetAsString("Changed");
    people.Locate("Name", "Ann");
    EXPECT_TRUE(LocateByFields(&other, {people.FieldByName("Name"), people.FieldByName("City")}));
    EXPECT_EQ(other.State(), dsBrowse);
    EXPECT_EQ(other.FieldByName("City")->AsString(), "Oslo");

    // A bookmark is the reference point: the record it was taken on is not another record, the
    // next one is.
    const QByteArray here = other.GetBookmark();
    EXPECT_FALSE(IsOtherRecord(&other, here));
    other.Next();
    EXPECT_TRUE(IsOtherRecord(&other, here));
}

TEST_F(DataSetUtils, CurrentRecordExistsAsksAFreshCopy)
{
    const QString file = Path("people.dbf");
    TFieldDefs defs;
    defs.Add("Name", ftString, 20);
    defs.Add("City", ftString, 20);
    CreateTableFile(file, defs);
    TMyTable table;
    table.SetDatabaseName(dir.path());
    table.SetTableName("people.dbf");
    table.Open();
    table.AppendRecord({"Ann", "Oslo"});
    table.AppendRecord({"Bob", "Rome"});
    // Stands on Bob, the row that the second table object is about to delete.
    table.Last();
    EXPECT_TRUE(CurrentRecordExists(&table));

    // Someone else deletes the record: the table's cursor still shows it, a fresh copy not.
    TMyTable other;
    other.SetDatabaseName(dir.path());
    other.SetTableName("people.dbf");
    other.Open();
    ASSERT_TRUE(other.Locate("Name", "Bob"));
    other.Delete();
    other.Close();
    // The value still comes from this table's own record buffer, so reading a field cannot tell
    // that the row is gone. That is why CurrentRecordExists has to look through a fresh copy.
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "Bob");
    EXPECT_FALSE(CurrentRecordExists(&table));

    // A closed table and a null pointer both give false instead of an exception, so callers need
    // no check of their own.
    TMyTable closed;
    EXPECT_FALSE(CurrentRecordExists(&closed));
    EXPECT_FALSE(CurrentRecordExists(nullptr));
}

TEST_F(DataSetUtils, CopiesCarryTheSourcesFieldTexts)
{
    TClientTable people;
    MakePeople(people);
    // The handler captures nothing and works on the field it is handed, so it remains valid when a
    // field of the copy calls it.
    people.FieldByName("City")->OnGetText = [](TField *f, QString &text, bool) {
        text = QStringLiteral("[") + f->AsString() + QStringLiteral("]");
    };
    // The copy is held in a unique_ptr and is therefore freed before the source, which was
    // declared earlier.
    std::unique_ptr<TDataSet> copy(CloneDataSet(&people, nullptr, false, true));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->Active());
    copy->First();
    // The first record is Ann from Oslo; the brackets can only come from the handler, as the
    // stored value is plain Oslo.
    EXPECT_EQ(copy->FieldByName("City")->DisplayText(), "[Oslo]");
    EXPECT_EQ(copy->RecordCount(), 3);
}

TEST_F(DataSetUtils, EmptyNestedTableKeepsItsIndexInTheCopy)
{
    TClientTable book;
    book.FieldDefs().Add("Name", ftString, 20);
    // Add returns a reference to the new definition, so the columns of the nested table are
    // described through it, before CreateDataSet builds the structure.
    TFieldDef &link = book.FieldDefs().Add("Links", ftDataSet);
    link.ChildDefs().Add("EMail", ftString, 40);
    book.CreateDataSet();
    book.AppendRecord({"Friends"});
    TClientTable links;
    // The nested table reads its rows through the Links field of the current book record, which is
    // why a record was appended first. The cast relies on Links being defined as ftDataSet.
    links.SetDataSetField(static_cast<TDataSetField *>(book.FieldByName("Links")));
    links.SetIndexFieldNames("EMail");
    links.Open();
    ASSERT_TRUE(links.IsEmpty());
    std::unique_ptr<TDataSet> copy(CloneDataSet(&links, nullptr, false, true));
    ASSERT_TRUE(copy);
    // The source is checked too, because cloning must not disturb its index setting.
    EXPECT_EQ(links.IndexFieldNames(), "EMail");
    EXPECT_EQ(copy->IndexFieldNames(), "EMail");
}

TEST_F(DataSetUtils, RecordValuesSkipAutoIncrementAndOtherTypes)
{
    TClientDataSet source;
    MakePeople(source);
    source.Last();
    TClientDataSet target;
    target.FieldDefs().Add("ID", ftAutoInc);
    target.FieldDefs().Add("Name", ftString, 20);
    target.FieldDefs().Add("City", ftInteger); // another type: skipped
    target.FieldDefs().Add("Born", ftDate);
    target.CreateDataSet();
    // The target has to be in insert state before values are copied, since fields cannot be
    // assigned while browsing.
    target.Append();
    // Of the four fields ID is left out as auto-increment and City for its type. Born counts
    // although the source holds null there.
    EXPECT_EQ(CopyRecordValues(&target, &source), 2); // Name and Born
    EXPECT_EQ(target.FieldByName("Name")->AsString(), "Bob");
    EXPECT_TRUE(target.FieldByName("City")->IsNull());
    target.Post();
    // The target numbers its own first record 1; Bob's number in the source is 3.
    EXPECT_EQ(target.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(DataSetUtils, FieldsLineAndLabels)
{
    TClientDataSet people;
    MakePeople(people);
    people.FieldByName("Name")->SetDisplayLabel("Full name");
    people.First();
    const QList<TField *> fields{people.FieldByName("ID"), people.FieldByName("Name"),
                                 people.FieldByName("City")};
    TMemoryStream plain;
    // Without a line end of its own the line closes with CR LF, while the call further down has
    // its "\n" written unchanged.
    WriteFieldsLine(fields, plain, false, QString(), QString(), ";", QString(), false);
    EXPECT_EQ(QByteArray(plain.Memory(), int(plain.Size())), "1;Ann;Oslo\r\n");
    TMemoryStream quoted;
    WriteFieldsLine(fields, quoted, false, "\"", "\"", ",", "\n", false);
    // The quotes go around each value whatever its type, so the number 1 is quoted as well.
    EXPECT_EQ(QByteArray(quoted.Memory(), int(quoted.Size())), "\"1\",\"Ann\",\"Oslo\"\n");
    TMemoryStream none;
    // With no fields nothing is written at all, not even the line end.
    WriteFieldsLine({}, none, false, QString(), QString(), ";", QString(), false);
    EXPECT_EQ(none.Size(), 0);

    // The label is compared without regard to case: "Full name" is found as "FULL NAME", and the
    // field name comes back instead of the label.
    EXPECT_EQ(FieldNameByLabel(&people, "FULL NAME"), "Name");
    EXPECT_EQ(FieldNameByLabel(&people, "nobody"), "");
    // The string is both input and output. Comma and semicolon both separate, the blank after the
    // comma is ignored, and Nowhere is dropped because no such field exists.
    QString names = "City, Nowhere;Name";
    QList<TField *> resolved;
    EXPECT_TRUE(ResolveFieldNames(resolved, &people, names));
    EXPECT_EQ(names, "City;Name");
    EXPECT_EQ(Names(resolved), (QStringList{"City", "Name"}));
    // Both names exist and the call still returns false, so false does not mean that a name failed
    // to resolve; the text simply was in its final form already.
    EXPECT_FALSE(ResolveFieldNames(resolved, &people, names));
}

TEST_F(DataSetUtils, TableLikeAnotherKeepsStructureKeysAndLanguageDriver)
{
    TFieldDefs defs;
    defs.Add("Code", ftString, 8);
    defs.Add("Title", ftString, 30);
    TTableCreateOptions options;
    options.LanguageDriver = "db866ru0";
    options.Indexes.Add("ByCode", "Code", TIndexOptions{ixUnique});
    CreateTableFile(Path("source.dbf"), defs, options);
    TMyTable source;
    source.SetDatabaseName(dir.path());
    source.SetTableName("source.dbf");

    TMyTable target;
    target.SetDatabaseName(dir.path());
    target.SetTableName("copy.db");
    // Each entry is the new name, then the source field: Code becomes Key and Title becomes Name.
    // Gone refers to a field the source lacks and is left out instead of raising an error.
    CreateTableLike(&source, &target, {"Key=Code", "Name=Title", "Gone=Missing"}, false);
    EXPECT_FALSE(source.Active()); // closed again as it was
    ASSERT_TRUE(target.Active());
    QStringList made;
    for (TField *f : target.Fields()) made << f->FieldName();
    EXPECT_EQ(made, (QStringList{"Key", "Name"}));
    // The source is a .dbf file, so the type follows the target's own .db name.
    EXPECT_EQ(GetTableType(&target), "PARADOX");
    // The driver's name differs from the source's "db866ru0", as the copy is of another table type
    // and cannot simply take over the name.
    EXPECT_EQ(GetTableLanguageDriver(&target), "ancyrr");
    // The key on "Code" named a field the copy does not have.
    EXPECT_EQ(target.IndexDefs().Count(), 0);

    // The plain form copies the visible data fields and the primary key.
    TMyTable same;
    same.SetDatabaseName(dir.path());
    same.SetTableName("same.db");
    CreateTableLike(&source, &same, {}, false);
    QStringList sameFields;
    for (TField *f : same.Fields()) sameFields << f->FieldName();
    EXPECT_EQ(sameFields, (QStringList{"Code", "Title"}));

    TStringList mapping;
    // CreateTableLike left the source closed, so it is opened here to have its fields available
    // for the mapping.
    source.Open();
    FieldMappingList(&source, &same, &mapping);
    EXPECT_EQ(mapping.Text(), "Code=Code\r\nTitle=Title\r\n");
}

TEST_F(DataSetUtils, AllRecordsAreDeletedAndTheTableStaysAsItWas)
{
    TClientDataSet people;
    MakePeople(people);
    // MakePeople leaves the data set open with three records; afterwards it must be empty but
    // neither closed nor rebuilt by the caller.
    DeleteAllRecords(&people);
    EXPECT_TRUE(people.IsEmpty());
    EXPECT_TRUE(people.Active());
}

TEST_F(DataSetUtils, TestValuesByFieldType)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("ID", ftAutoInc);
    ds.FieldDefs().Add("Text", ftString, 12);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.FieldDefs().Add("Day", ftDate);
    ds.FieldDefs().Add("Note", ftMemo);
    ds.CreateDataSet();
    // Values can be assigned only in an edit state, so a new record is begun before the fields are
    // filled.
    ds.Append();
    for (TField *f : ds.Fields()) FillTestValue(f);
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
    const QString text = ds.FieldByName("Text")->AsString();
    // The text fills the whole declared size of 12, beginning with "@".
    EXPECT_EQ(text.size(), 12);
    EXPECT_TRUE(text.startsWith('@'));
    // Only the bounds are checked, as the value itself is not fixed; the upper one stays below
    // 32767, the largest 16-bit signed number.
    const int small = ds.FieldByName("Small")->AsInteger();
    EXPECT_GE(small, 0);
    EXPECT_LE(small, 32766);
    // Date values count days from 30 December 1899, so 1 January 1900 would be 2. The cast drops
    // the time of day and leaves today's day number.
    EXPECT_EQ(int(ds.FieldByName("Day")->AsDateTime()),
              QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    // Memo fields get no test value and stay null, as does the auto-increment field.
    EXPECT_TRUE(ds.FieldByName("Note")->IsNull());
}

} // namespace
