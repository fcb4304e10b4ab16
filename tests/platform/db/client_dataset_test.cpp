/*
 * Drives TClientDataSet, an in-memory table, through its change log, indexes, clones, nested
 * tables, packets and provider. Many tests start from the five rows of makeFivePeople, change them
 * by Edit or Append, field setters and Post, and compare whole columns with expected lists. Posted
 * changes gather in a log that can be undone, reverted, cancelled, merged, or sent to a provider
 * with ApplyUpdates. Packets carry definitions, rows and change states between tables as XML or
 * binary. Expected values depend on the cursor, since Delete, Edit and UpdateStatus act on the
 * current record.
 */
#include "db_test_util.h"

#include "platform/db/data_packet.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/rtl/streams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ChangeCount counts changed records, while undo steps through single posts and deletes. Ann's row
// posted twice, Fay added and bob deleted give a count of 3 but four undo steps.
TEST(ChangeLog, CountsUndoAndMerge)
{
    auto ds = makeFivePeople();
    EXPECT_EQ(ds->ChangeCount(), 0);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Anna");
    ds->Post();
    EXPECT_EQ(ds->UpdateStatus(), usModified);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Annie");
    ds->Post();
    EXPECT_EQ(ds->ChangeCount(), 1); // one changed record
    ds->AppendRecord({6, "Fay"});
    EXPECT_EQ(ds->UpdateStatus(), usInserted);
    // Record numbers start at 1, so 2 is bob. The append had left the cursor on Fay.
    ds->SetRecNo(2);
    ds->Delete();
    EXPECT_EQ(ds->ChangeCount(), 3);
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Annie", "Cid", "Dan", "eve", "Fay"}));

    // Undo goes back one change at a time, newest first.
    const QList<QStringList> afterUndo = {
        {"Annie", "bob", "Cid", "Dan", "eve", "Fay"},
        {"Annie", "bob", "Cid", "Dan", "eve"},
        {"Anna", "bob", "Cid", "Dan", "eve"},
        {"Ann", "bob", "Cid", "Dan", "eve"},
    };
    for (const QStringList &expected : afterUndo) {
        // Each list builds on the undo before it, so a step that finds nothing to undo ends the
        // test.
        ASSERT_TRUE(ds->UndoLastChange(true));
        EXPECT_EQ(column(*ds, "NAME"), expected);
    }
    EXPECT_FALSE(ds->UndoLastChange(true));
    EXPECT_EQ(ds->ChangeCount(), 0);

    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(1);
    ds->Post();
    // Merging makes the current values the new base: the count drops to 0 and nothing is left to
    // undo, but AGE keeps the 1 just posted.
    ds->MergeChangeLog();
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
    EXPECT_FALSE(ds->UndoLastChange(true));
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 1);
}

// The three ways back differ in reach: a save point drops what came after it, RevertRecord drops
// the changes of the current record, and CancelUpdates drops the whole log.
TEST(ChangeLog, SavePointsCancelUpdatesAndRevertRecord)
{
    auto ds = makeFivePeople();
    ds->AppendRecord({6, "Fay"});
    // Fay is added before the mark, so she is still there after the return to it.
    const int point = ds->SavePoint();
    ds->First();
    ds->Delete();
    // Deleting Ann leaves the cursor on bob, so this edit changes the row that followed her. The
    // return to the save point has to undo both the delete and the edit.
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("BOB");
    ds->Post();
    ds->SetSavePoint(point);
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Ann", "bob", "Cid", "Dan", "eve", "Fay"}));
    // A mark beyond the end of the log is refused with an exception.
    EXPECT_THROW(ds->SetSavePoint(point + 5), EDatabaseError);

    ds->SetRecNo(3);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("CID");
    ds->Post();
    ds->SetRecNo(4);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("DAN");
    ds->Post();
    ds->SetRecNo(3);
    // The change to Cid is older than the one to Dan, yet it goes alone. Undo by age would have
    // taken DAN back first.
    ds->RevertRecord();
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Ann", "bob", "Cid", "DAN", "eve", "Fay"}));
    // What is left in the log is the added Fay and the edited DAN; both go, which gives the five
    // starting rows.
    ds->CancelUpdates();
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Ann", "bob", "Cid", "Dan", "eve"}));
    EXPECT_EQ(ds->ChangeCount(), 0);
}

// The status filter chooses which rows are visible. With usDeleted the view holds just bob, and he
// can be read as the current record although he is deleted. An empty set brings back the normal
// view of 5 - 1 = 4 rows.
TEST(ChangeLog, StatusFilterShowsDeletedRows)
{
    auto ds = makeFivePeople();
    ds->SetRecNo(2);
    ds->Delete();
    ds->SetStatusFilter({usDeleted});
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob"}));
    EXPECT_EQ(ds->UpdateStatus(), usDeleted);
    ds->SetStatusFilter({});
    EXPECT_EQ(ds->RecordCount(), 4);
}

TEST(ChangeLog, WithoutLoggingChangesAreFinal)
{
    auto ds = makeFivePeople();
    // From here on changes go straight into the rows. Ann is deleted, the cursor falls on bob, and
    // he becomes X; neither step is counted or can be taken back.
    ds->SetLogChanges(false);
    ds->Delete();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("X");
    ds->Post();
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_FALSE(ds->UndoLastChange(true));
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"X", "Cid", "Dan", "eve"}));
}

TEST(Indexes, FieldListsDescendingCaseInsensitive)
{
    struct Case {
        std::function<void(TClientDataSet &)> set;
        QStringList names;
    };
    // Plain NAME order compares case, so Ann, Cid and Dan come before bob and eve. In AGE;NAME
    // order Cid leads because his age is null and nulls sort first.
    const Case cases[] = {
        {[](TClientDataSet &d) { d.SetIndexFieldNames("NAME"); },
         {"Ann", "Cid", "Dan", "bob", "eve"}},
        {[](TClientDataSet &d) { d.SetIndexFieldNames("AGE;NAME"); },
         {"Cid", "bob", "eve", "Ann", "Dan"}},
        {[](TClientDataSet &d) {
             // Ignoring case puts bob between Ann and Cid.
             d.AddIndex("CI", "NAME", {ixCaseInsensitive});
             d.SetIndexName("CI");
         },
         {"Ann", "bob", "Cid", "Dan", "eve"}},
        {[](TClientDataSet &d) {
             // The two options combine, which gives exactly the CI order reversed.
             d.AddIndex("DESC", "NAME", {ixDescending, ixCaseInsensitive});
             d.SetIndexName("DESC");
         },
         {"eve", "Dan", "Cid", "bob", "Ann"}},
        {[](TClientDataSet &d) {
             // The last argument names the key fields that run downwards: CITY ascends, and AGE
             // descends within one city.
             d.AddIndex("MIX", "CITY;AGE", {}, "AGE");
             d.SetIndexName("MIX");
         },
         {"Dan", "Ann", "Cid", "bob", "eve"}},
        {[](TClientDataSet &d) {
             d.SetIndexFieldNames("AGE");
             d.SetIndexFieldNames("");
         },
         {"Ann", "bob", "Cid", "Dan", "eve"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new table for each case keeps an index made by one case from affecting the next.
        auto ds = makeFivePeople();
        cases[i].set(*ds);
        EXPECT_EQ(column(*ds, "NAME"), cases[i].names) << "case " << i;
    }
    auto ds = makeFivePeople();
    // Unknown index and field names are refused at once, when the index is chosen or added, and
    // not later when rows are sorted.
    EXPECT_THROW(ds->SetIndexName("NOPE"), EDatabaseError);
    EXPECT_THROW(ds->SetIndexFieldNames("NOPE"), EDatabaseError);
    EXPECT_THROW(ds->AddIndex("X", "NOPE"), EDatabaseError);
}

// With an index active, a posted record goes where its key belongs, whether it was inserted or
// appended. The second row with ID 3 lands after Cid, who has the same key and was there first.
TEST(Indexes, PostedRecordsTakeTheirPlace)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("ID");
    ds->InsertRecord({0, "Zero"});
    ds->AppendRecord({3, "Three"});
    EXPECT_EQ(column(*ds, "NAME"),
              QStringList({"Zero", "Ann", "bob", "Cid", "Three", "Dan", "eve"}));
    // The cursor is still on the row just appended, so column() has to put it back after walking
    // the table.
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Three");
    ds->Edit();
    // A key of 10 is larger than the others, so Post moves the row from place 5 to place 7, the
    // last.
    ds->FieldByName("ID")->SetAsInteger(10);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 7); // the cursor follows the record to its new place
    EXPECT_TRUE(ds->FieldByName("ID")->IsIndexField());
    EXPECT_FALSE(ds->FieldByName("NAME")->IsIndexField());
}

TEST(Indexes, UniqueIndexRefusesDuplicates)
{
    auto ds = makeFivePeople();
    // The index is added but not chosen with SetIndexName; uniqueness is enforced all the same.
    ds->AddIndex("PK", "ID", {ixPrimary, ixUnique});
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(3);
    try {
        ds->Post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "People: Key violation");
    }
    // The failed Post leaves the new record in its insert state, so correcting the key is enough
    // and no second Append is needed. The table then has 5 + 1 = 6 rows.
    ds->FieldByName("ID")->SetAsInteger(30);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 6);
}

TEST(AutoInc, NewRowsAreNumbered)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("RID", ftAutoInc);
    ds.FieldDefs().Add("TEXT", ftString, 10);
    ds.CreateDataSet();
    // A null in the auto-increment column lets the table supply the number.
    ds.AppendRecord({QVariant(), "a"});
    ds.AppendRecord({QVariant(), "b"});
    EXPECT_EQ(column(ds, "RID"), QStringList({"1", "2"}));
    // AutoIncValue is the last number given out, not the next one: after rows 1 and 2 it is 2.
    EXPECT_EQ(ds.AutoIncValue(), 2);
    const QByteArray saved = ds.Data();
    TClientDataSet copy;
    copy.SetData(saved);
    copy.AppendRecord({QVariant(), "c"});
    EXPECT_EQ(copy.FieldByName("RID")->AsInteger(), 3); // the counter travels with the packet
}

// Definitions read from a stream are not checked as Add checks them: a clash found while the
// fields are made fails the open and leaves the data set closed and usable.
TEST(OpenFailure, BadDefinitionsFailTheOpenAndLeaveItClosed)
{
    // The second definition is broken in one way per case: "a" clashes with "A" because names
    // ignore case, and "B" is a free name with a negative size.
    struct Case {
        const char *second;
        int size;
        const char *error;
    };
    for (const Case &c :
         {Case{"a", 5, "Duplicate field name"}, Case{"B", -1, "Invalid field size"}}) {
        SCOPED_TRACE(c.second);
        TClientDataSet ds;
        ds.FieldDefs().Add("A", ftString, 5);
        // Add is given valid arguments so that its own checks pass. The bad name and size are then
        // written through the returned reference, which leaves them for the open to find.
        TFieldDef &second = ds.FieldDefs().Add("Second", ftString, 5);
        second.Name = c.second;
        second.Size = c.size;
        try {
            ds.CreateDataSet();
            // ADD_FAILURE records the problem but lets the loop go on, so the checks below and the
            // other case still run.
            ADD_FAILURE() << "the open succeeded";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(c.error)) << e.Message().toStdString();
        }
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.FieldCount(), 0);
        // The same object is used again with good definitions, which shows that the failed open
        // left no fields or state behind to block it.
        ds.FieldDefs().Clear();
        ds.FieldDefs().Add("A", ftString, 5);
        ds.CreateDataSet();
        ds.AppendRecord({"x"});
        EXPECT_EQ(ds.RecordCount(), 1);
    }
}

TEST(CloneCursor, ClonesShareRowsButNotPosition)
{
    auto ds = makeFivePeople();
    TClientDataSet clone;
    clone.CloneCursor(ds.get(), false);
    EXPECT_EQ(clone.RecordCount(), 5);
    // Moving the clone leaves the source on record 1, since each has its own cursor.
    clone.Last();
    EXPECT_EQ(ds->RecNo(), 1);
    clone.Edit();
    clone.FieldByName("NAME")->SetAsString("EVE");
    clone.Post();
    ds->Last();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "EVE");
    ds->First();
    ds->Delete();
    // The row deleted through the source is gone from the clone too, 5 - 1 = 4. The clone stays on
    // EVE although a row before it vanished.
    EXPECT_EQ(clone.RecordCount(), 4);
    EXPECT_EQ(clone.FieldByName("NAME")->AsString(), "EVE");
    EXPECT_EQ(clone.ChangeCount(), 2); // one change log for both
    // Settings are copied unless reset; a reset clone has its own order.
    ds->SetIndexFieldNames("NAME");
    TClientDataSet sorted, plain;
    // The second argument asks for a reset. Without it the clone takes over the NAME index, where
    // bob sorts last because case counts; with it the rows come in their own order.
    sorted.CloneCursor(ds.get(), false);
    plain.CloneCursor(ds.get(), true);
    EXPECT_EQ(column(sorted, "NAME"), QStringList({"Cid", "Dan", "EVE", "bob"}));
    EXPECT_EQ(column(plain, "NAME"), QStringList({"bob", "Cid", "Dan", "EVE"}));
    EXPECT_EQ(sorted.CloneSource(), ds.get());
    ds->Close();
    EXPECT_EQ(plain.RecordCount(), 4); // a clone keeps the rows it shares
}

// Builds an open address table with a nested table in each record, and returns the nested one. It
// is reached through the Link field of the book and is not for the caller to delete, so the book
// must stay alive and open while it is used.
TClientDataSet *makeMailBook(TClientDataSet &book)
{
    book.FieldDefs().Add("Name", ftString, 31, true);
    // The children are added through this reference before anything else is added to the parent
    // list.
    TFieldDef &link = book.FieldDefs().Add("Link", ftDataSet);
    link.ChildDefs().Add("EMail", ftString, 127, true);
    link.ChildDefs().Add("Phone", ftString, 31);
    book.CreateDataSet();
    // The cast holds because the field was defined as ftDataSet.
    auto *field = static_cast<TDataSetField *>(book.FieldByName("Link"));
    return static_cast<TClientDataSet *>(field->NestedDataSet());
}

// One nested data set object serves all parent records: its rows change whenever the book moves.
// The test fills two parents, walks between them, and repeats the walk on copies made from
// packets.
TEST(NestedDataSets, RowsFollowTheParentRecord)
{
    TClientDataSet book;
    TClientDataSet *contacts = makeMailBook(book);
    ASSERT_NE(contacts, nullptr);
    book.AppendRecord({"Friends"});
    contacts->Open();
    contacts->AppendRecord({"a@x.org", "1"});
    // Phone is left out and stays null, which later reads as an empty string.
    contacts->AppendRecord({"b@x.org"});
    EXPECT_EQ(book.State(), dsEdit); // editing the nested table edits the parent
    book.Post();
    book.AppendRecord({"Work"});
    // A new parent record starts with no nested rows, so those of Friends must not show through.
    EXPECT_EQ(contacts->RecordCount(), 0);
    contacts->AppendRecord({"boss@x.org"});
    book.Post();
    book.First();
    EXPECT_EQ(column(*contacts, "EMail"), QStringList({"a@x.org", "b@x.org"}));
    book.Next();
    EXPECT_EQ(column(*contacts, "EMail"), QStringList({"boss@x.org"}));
    // Nested rows survive a packet round trip, in both forms.
    for (bool xml : {true, false}) {
        TClientDataSet copy;
        if (xml)
            copy.SetXMLData(book.XMLData());
        else
            copy.SetData(book.Data());
        // The copy has its own nested data set, which must be fetched from its own field and
        // opened before rows can be read.
        TDataSet *nested = static_cast<TDataSetField *>(copy.FieldByName("Link"))->NestedDataSet();
        nested->Open();
        copy.First();
        EXPECT_EQ(column(*nested, "EMail"), QStringList({"a@x.org", "b@x.org"})) << xml;
        EXPECT_EQ(column(*nested, "Phone"), QStringList({"1", ""})) << xml;
        copy.Last();
        EXPECT_EQ(column(*nested, "EMail"), QStringList({"boss@x.org"})) << xml;
        // The required flag belongs to the child definition, so the packet has to carry nested
        // definitions as well as nested rows.
        EXPECT_TRUE(nested->FieldByName("EMail")->Required());
    }
}

// One row per field type, with every value set, and one row of nulls.
void fillAllTypes(TClientDataSet &ds)
{
    struct Col {
        const char *name;
        TFieldType type;
        int size;
        QVariant value;
    };
    // Values are picked to break a careless format: the limits of 16- and 32-bit integers, byte
    // arrays with zero and 0xFF, line breaks and tabs, non-Latin text, and characters that XML has
    // to escape. Byte arrays with a zero in them give their length, because it would otherwise end
    // them early.
    const Col cols[] = {
        {"S", ftString, 10, "Ünïcode ‘x’"},
        {"FC", ftFixedChar, 4, "ab"},
        {"WS", ftWideString, 8, "Жук & <>\""},
        {"SI", ftSmallint, 0, -32768},
        {"I", ftInteger, 0, 2147483647},
        {"W", ftWord, 0, 65535},
        {"B", ftBoolean, 0, true},
        {"F", ftFloat, 0, 0.1},
        {"C", ftCurrency, 0, 12.34},
        {"BCD", ftBCD, 2, 5.25},
        {"D", ftDate, 0, 36526.0},
        {"T", ftTime, 0, 0.5},
        {"DT", ftDateTime, 0, 36526.25},
        {"BY", ftBytes, 4, QByteArray("\x00\x01\xFE\xFF", 4)},
        {"VB", ftVarBytes, 8, QByteArray("\x7F", 1)},
        {"AI", ftAutoInc, 0, 7},
        {"BL", ftBlob, 0, QByteArray("\x00\xFF\r\n", 4)},
        {"M", ftMemo, 0, "line1\r\nline2\ttab"},
        {"MU", ftMemo, 0, "日本"},
        {"G", ftGraphic, 0, QByteArray("GIF89a")},
        {"FM", ftFmtMemo, 0, "{\\rtf}"},
        {"LI", ftLargeint, 0, QVariant(qint64(-9000000000000LL))},
        {"GU", ftGuid, 38, "{00000000-0000-0000-0000-000000000001}"},
        {"TS", ftTimeStamp, 0, 40000.125},
        {"FB", ftFMTBcd, 4, 1.5},
        {"V", ftVariant, 0, 42},
        {"TB", ftTypedBinary, 0, QByteArray("tb")},
    };
    for (const Col &c : cols) {
        TFieldDef &d = ds.FieldDefs().Add(c.name, c.type, c.size);
        // Add is called without a precision, so it is set on the returned definition before the
        // table is created.
        if (c.type == ftBCD || c.type == ftFMTBcd) d.Precision = 10;
    }
    ds.CreateDataSet();
    ds.Append();
    // SetValue takes a variant, so one loop can fill fields of different types, the auto-increment
    // one included.
    for (const Col &c : cols) ds.FieldByName(c.name)->SetValue(c.value);
    ds.Post();
    ds.Append();
    ds.Post(); // all null except the auto-increment
}

// Saves the table in each format, loads it into an empty one, and compares definitions first and
// then each value of both rows.
TEST(Packets, EveryFieldTypeAndNullsRoundTrip)
{
    for (TDataPacketFormat format : {dfXML, dfBinary}) {
        TClientDataSet ds;
        fillAllTypes(ds);
        // Merging first makes the two appended rows plain ones, so the packet holds no pending
        // changes.
        ds.MergeChangeLog();
        TMemoryStream stream;
        ds.SaveToStream(stream, format);
        // Saving leaves the stream at its end; without the rewind the load would find nothing. The
        // load is not told the format and has to recognise it from the data.
        stream.SetPosition(0);
        TClientDataSet copy;
        copy.LoadFromStream(stream);
        // The loops below use the field positions of one table in the other, so they make sense
        // only if the definitions match.
        ASSERT_TRUE(copy.FieldDefs() == ds.FieldDefs()) << format;
        ASSERT_EQ(copy.RecordCount(), 2);
        ds.First();
        copy.First();
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < ds.FieldCount(); ++i) {
                const QVariant a = ds.Fields()[i]->Value(), b = copy.Fields()[i]->Value();
                // Types are compared apart from values because QVariant can call two numbers of
                // different types equal.
                EXPECT_EQ(a.typeId(), b.typeId())
                    << format << " " << ds.Fields()[i]->FieldName().toStdString();
                EXPECT_EQ(a, b) << format << " " << ds.Fields()[i]->FieldName().toStdString()
                                << " row " << row;
            }
            ds.Next();
            copy.Next();
        }
    }
}

// A packet taken with changes pending must carry the log, not just the visible rows. One edit, one
// delete and one insert give three changes, and the copy must be able to cancel them without the
// source.
TEST(Packets, ChangeStatesTravelWithThePacket)
{
    for (TDataPacketFormat format : {dfXML, dfBinary}) {
        auto ds = makeFivePeople();
        ds->Edit();
        ds->FieldByName("AGE")->Clear(); // a change to null must survive too
        ds->FieldByName("NAME")->SetAsString("Anna");
        ds->Post();
        ds->SetRecNo(2);
        ds->Delete();
        ds->AppendRecord({6, "Fay"});
        TClientDataSet copy;
        if (format == dfXML)
            copy.SetXMLData(ds->XMLData());
        else
            copy.SetData(ds->Data());
        EXPECT_EQ(copy.ChangeCount(), 3) << format;
        EXPECT_EQ(column(copy, "NAME"), QStringList({"Anna", "Cid", "Dan", "eve", "Fay"}))
            << format;
        copy.First();
        EXPECT_EQ(copy.UpdateStatus(), usModified);
        EXPECT_TRUE(copy.FieldByName("AGE")->IsNull()) << format;
        // The old value travels beside the new one: AGE is null now and was 30.
        EXPECT_EQ(copy.FieldByName("AGE")->OldValue().toInt(), 30) << format;
        // Cancelling in the copy restores Ann and her age, brings back bob and drops Fay, so the
        // original rows were in the packet too.
        copy.CancelUpdates();
        EXPECT_EQ(column(copy, "NAME"), QStringList({"Ann", "bob", "Cid", "Dan", "eve"})) << format;
        EXPECT_EQ(copy.FieldByName("AGE")->AsInteger(), 30);
    }
}

TEST(Packets, HandWrittenXmlPacketIsRead)
{
    // Field types are named in METADATA, and a row gives values as attributes. An attribute left
    // out means null, as Count in the second row. Nested rows sit in an element named after their
    // field. RowState="4" marks a pending insert, and PRIMARY_KEY="1" refers to the first field.
    const QByteArray xml = R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0">
 <METADATA>
  <FIELDS>
   <FIELD attrname="Abbreviation" fieldtype="string" WIDTH="31" required="true"/>
   <FIELD attrname="Count" fieldtype="i4"/>
   <FIELD attrname="Price" fieldtype="r8" SUBTYPE="Money"/>
   <FIELD attrname="When" fieldtype="datetime"/>
   <FIELD attrname="Done" fieldtype="boolean"/>
   <FIELD attrname="Text" fieldtype="bin.hex" SUBTYPE="Text"/>
   <FIELD attrname="Items" fieldtype="nested">
    <FIELDS><FIELD attrname="Item" fieldtype="string" WIDTH="10"/></FIELDS>
    <PARAMS/>
   </FIELD>
  </FIELDS>
  <PARAMS PRIMARY_KEY="1" LCID="1049"/>
 </METADATA>
 <ROWDATA>
  <ROW Abbreviation="ab" Count="3" Price="1.5" When="20240229T13:45:30500" Done="TRUE" Text="aGVsbG8=">
   <Items><ROWItems Item="x"/><ROWItems Item="y"/></Items>
  </ROW>
  <ROW Abbreviation="cd &amp; ef" Done="FALSE"/>
  <ROW RowState="4" Abbreviation="new"/>
 </ROWDATA>
</DATAPACKET>)";
    TClientDataSet ds;
    ds.SetXMLData(QString::fromUtf8(xml));
    ASSERT_EQ(ds.FieldCount(), 7);
    EXPECT_EQ(ds.FieldByName("Abbreviation")->Size(), 31);
    EXPECT_TRUE(ds.FieldByName("Abbreviation")->Required());
    EXPECT_EQ(ds.FieldByName("Price")->DataType(), ftCurrency);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("Count")->AsInteger(), 3);
    EXPECT_DOUBLE_EQ(ds.FieldByName("Price")->AsFloat(), 1.5);
    // The day part is 45351 and the time is a fraction of a day. The last five digits, 30500, are
    // 30.5 seconds without a separator, so the fraction is 49530.5 / 86400, about 0.5733. The
    // tolerance is under a tenth of a millisecond.
    EXPECT_NEAR(ds.FieldByName("When")->AsDateTime(),
                45351.0 + (13 * 3600 + 45 * 60 + 30.5) / 86400.0, 1e-9);
    EXPECT_TRUE(ds.FieldByName("Done")->AsBoolean());
    EXPECT_EQ(ds.FieldByName("Text")->AsString(), "hello");
    TDataSet *items = static_cast<TDataSetField *>(ds.FieldByName("Items"))->NestedDataSet();
    items->Open();
    EXPECT_EQ(column(*items, "Item"), QStringList({"x", "y"}));
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Abbreviation")->AsString(), "cd & ef");
    EXPECT_TRUE(ds.FieldByName("Count")->IsNull());
    // The nested set moved with the parent, and a row without an Items element has no nested rows.
    EXPECT_EQ(items->RecordCount(), 0);
    ds.Next();
    EXPECT_EQ(ds.UpdateStatus(), usInserted);
    // Of the three rows one has a row state, so the log holds one change.
    EXPECT_EQ(ds.ChangeCount(), 1);
    ASSERT_NE(ds.IndexDefs().FindPrimary(), nullptr);
    // The key position from the packet becomes a primary index on the field name, with positions
    // counted from 1.
    EXPECT_EQ(ds.IndexDefs().FindPrimary()->Fields, "Abbreviation");
}

TEST(Packets, FilesByExtensionAndDamagedInput)
{
    QTemporaryDir dir;
    auto ds = makeFivePeople();
    const QString xmlName = dir.filePath("people.xml"), cdsName = dir.filePath("people.cds");
    // The extension chooses the format: .xml gives XML text and .cds the binary packet. The raw
    // bytes are read back below to prove it.
    ds->SaveToFile(xmlName);
    ds->SaveToFile(cdsName);
    QFile xf(xmlName), cf(cdsName);
    ASSERT_TRUE(xf.open(QIODevice::ReadOnly) && cf.open(QIODevice::ReadOnly));
    const QByteArray xmlBytes = xf.readAll(), cdsBytes = cf.readAll();
    EXPECT_TRUE(xmlBytes.contains("<DATAPACKET Version=\"2.0\">"));
    EXPECT_TRUE(cdsBytes.startsWith("LVCDS"));
    TClientDataSet byName;
    byName.SetFileName(cdsName);
    // Opening a table that has a file name and no definitions loads both definitions and rows from
    // that file.
    byName.Open();
    EXPECT_EQ(column(byName, "NAME"), column(*ds, "NAME"));

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    QByteArray flipped = cdsBytes;
    // One bit changes and the length stays the same, so a size check alone can't find this damage.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    // The damage ranges from cut or empty files to well-formed XML with an unknown field type, a
    // value that is no number, a column that was never defined, or a different root element.
    const Case bad[] = {
        {"truncated.cds", cdsBytes.left(cdsBytes.size() - 9)},
        {"flipped.cds", flipped},
        {"empty.cds", QByteArray()},
        {"cut.xml", xmlBytes.left(xmlBytes.size() / 2)},
        {"wrongtype.xml",
         QByteArray(
             R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="A" fieldtype="weird"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>)")},
        {"badvalue.xml",
         QByteArray(
             R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS></METADATA><ROWDATA><ROW A="x1"/></ROWDATA></DATAPACKET>)")},
        {"unknownfield.xml",
         QByteArray(
             R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS></METADATA><ROWDATA><ROW B="1"/></ROWDATA></DATAPACKET>)")},
        {"other.xml", QByteArray("<html/>")},
    };
    for (const Case &c : bad) {
        const QString name = dir.filePath(QString::fromLatin1(c.name));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing flushes the bytes to disk before the table reads the same file.
        f.close();
        // The loaded table stays as it was when the new file is damaged.
        try {
            byName.LoadFromFile(name);
            ADD_FAILURE() << c.name;
        } catch (const EDatabaseError &e) {
            // The message has to name the file as well as the fault, so that a user can tell which
            // one is damaged.
            EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("Invalid data packet")) << e.Message().toStdString();
        }
        EXPECT_TRUE(byName.Active()) << c.name;
        EXPECT_EQ(byName.RecordCount(), 5) << c.name;
    }
    TClientDataSet missing;
    missing.SetFileName(dir.filePath("missing.cds"));
    EXPECT_THROW(missing.Open(), EDatabaseError);
    EXPECT_FALSE(missing.Active());
}

// Each shorter prefix, from 0 bytes up to one byte less than the whole, must be refused; the whole
// packet must pass. The second row has nulls, so cuts around missing values are covered too. Two
// rows keep it quick, as the packet is read once per byte of its length.
TEST(Packets, EveryTruncationOfABinaryPacketIsRefused)
{
    auto ds = makePeople({{1, "Ann", 30, "Oslo"}, {2, "Bob", QVariant(), nullptr}});
    const QByteArray full = ds->Data();
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_THROW(ReadBinaryPacket(full.left(n)), EDatabaseError) << n;
    EXPECT_NO_THROW(ReadBinaryPacket(full));
}

TEST(ClientDataSetProvider, LoadsFromACursorAndAppliesChanges)
{
    TFieldDefs defs;
    defs.Add("ID", ftAutoInc);
    defs.Add("NAME", ftString, 20);
    std::vector<TCursorRow> rows;
    for (int i = 1; i <= 3; ++i) rows.push_back({{i, QStringLiteral("n%1").arg(i)}, {}});
    // Hands out a cursor over its own copy of the rows. Ownership goes to the caller, while a
    // plain pointer stays behind so the test can look at the stored rows. That pointer is good
    // only as long as the data set keeps the cursor.
    struct Provider : TCursorProvider {
        TMemoryCursor *cursor = nullptr;
        TFieldDefs defs;
        std::vector<TCursorRow> rows;
        std::unique_ptr<TCursor> OpenCursor() override
        {
            auto c = std::make_unique<TMemoryCursor>(defs, rows);
            cursor = c.get();
            kept = c.get();
            return c;
        }
        TMemoryCursor *kept = nullptr;
    } provider;
    provider.defs = defs;
    provider.rows = rows;
    // Declared after the provider and so destroyed before it, which matters because the data set
    // is given just a pointer.
    TClientDataSet ds;
    ds.SetProvider(&provider);
    ds.Open();
    EXPECT_EQ(column(ds, "NAME"), QStringList({"n1", "n2", "n3"}));
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("changed");
    ds.Post();
    ds.Last();
    ds.Delete();
    ds.AppendRecord({QVariant(), "added"});
    EXPECT_EQ(ds.ChangeCount(), 3);
    // The changes go to the cursor and leave the log. The result is the number of errors, here 0.
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    const auto &stored = provider.kept->Rows();
    // Three rows less the deleted n3 plus the added one make 3 again, so the new row is at index
    // 2.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].Values[1].toString(), "changed");
    EXPECT_EQ(stored[2].Values[1].toString(), "added");
    // A failing write stays in the change log and is reported.
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("again");
    ds.Post();
    // Just one write fails, which is why the same change succeeds when it is applied again below.
    provider.kept->FailNextWrite("disk full");
    int reported = 0;
    ds.OnUpdateError = [&](TDataSet *, EDatabaseError &e, TUpdateKind kind, TUpdateAction &action) {
        ++reported;
        EXPECT_EQ(e.Message(), "disk full");
        EXPECT_EQ(kind, ukModify);
        // Skipping keeps the change in the log without counting it as an error: the handler runs
        // once, ApplyUpdates returns 0, and ChangeCount stays 1.
        action = uaSkip;
    };
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(ds.ChangeCount(), 1);
    ds.OnUpdateError = nullptr;
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(provider.kept->Rows()[0].Values[1].toString(), "again");
}

TEST(Indexes, LocateOnAnIndexFindsTheFirstMatchInIndexOrder)
{
    struct Case {
        const char *index;
        TIndexOptions options;
        const char *field;
        QVariant value;
        TLocateOptions locate;
        int expectedId; // 0: not found
    };
    // A value between two ages, 26, must not match a neighbour. A null finds Cid, whose age is
    // null. EVE finds eve only when case is ignored, and Da finds Dan because a partial key is
    // allowed.
    const Case cases[] = {
        {"AGE", {}, "AGE", 25, {}, 2},
        {"AGE", {ixDescending}, "AGE", 25, {}, 2},
        {"AGE", {}, "AGE", 26, {}, 0},
        {"AGE", {}, "AGE", QVariant(), {}, 3},
        {"NAME", {ixCaseInsensitive}, "NAME", "EVE", {loCaseInsensitive}, 5},
        {"NAME", {}, "NAME", "EVE", {}, 0},
        {"NAME", {}, "NAME", "Da", {loPartialKey}, 4},
        {"ID", {}, "ID", 4, {}, 4},
    };
    for (const Case &c : cases) {
        auto ds = makeFivePeople();
        ds->AddIndex("IX", QString::fromLatin1(c.index), c.options);
        ds->SetIndexName("IX");
        // The same answer with and without the index.
        for (bool useIndex : {true, false}) {
            // The indexed pass has to come first, since this drops the index for the rest of the
            // case.
            if (!useIndex) ds->SetIndexName(QString());
            // The second search starts with the cursor on the row found by the first and must find
            // it again, so Locate can't begin after the current record.
            const bool found = ds->Locate(QString::fromLatin1(c.field), c.value, c.locate);
            EXPECT_EQ(found, c.expectedId != 0) << c.index << " " << useIndex;
            if (found) {
                EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.expectedId)
                    << c.index << " " << useIndex;
            }
        }
    }
}
} // namespace
