/*
 * Drives TClientDataSet through its public calls on small in-memory tables and checks the state,
 * current record, visible rows and events that result. Many tests start from the rows of
 * makeFivePeople, IDs 1 to 5 named Ann, bob, Cid, Dan and eve, and their expected numbers depend
 * on that order and on Cid having no age. An edit goes from browse state through Edit, Insert or
 * Append to Post or Cancel, and a failed Post leaves the record in edit. Tables of cases build a
 * fresh data set for each case, so no position, filter or change log leaks into the next. Later
 * tests attach data sources, links and detail sets, which react to the data set they watch.
 */
#include "db_test_util.h"

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Records every event of a data set in order.
struct EventLog {
    QStringList events;
    // Overwrites handlers already set on the data set. The handlers keep the address of this log,
    // so it may be neither moved nor destroyed while the data set can still fire events.
    void attach(TDataSet &ds)
    {
        // The returned handler copies the log's address and the name pointer, so it stays usable
        // after add is gone. The names are string literals and live as long as the program.
        auto add = [this](const char *name) {
            return [this, name](TDataSet *) { events << QString::fromLatin1(name); };
        };
        ds.BeforeOpen = add("BeforeOpen");
        ds.AfterOpen = add("AfterOpen");
        ds.BeforeClose = add("BeforeClose");
        ds.AfterClose = add("AfterClose");
        ds.BeforeInsert = add("BeforeInsert");
        ds.AfterInsert = add("AfterInsert");
        ds.BeforeEdit = add("BeforeEdit");
        ds.AfterEdit = add("AfterEdit");
        ds.BeforePost = add("BeforePost");
        ds.AfterPost = add("AfterPost");
        ds.BeforeCancel = add("BeforeCancel");
        ds.AfterCancel = add("AfterCancel");
        ds.BeforeDelete = add("BeforeDelete");
        ds.AfterDelete = add("AfterDelete");
        ds.BeforeScroll = add("BeforeScroll");
        ds.AfterScroll = add("AfterScroll");
        ds.OnNewRecord = add("OnNewRecord");
    }
};

TEST(DataSetEvents, OrderOfEditingOperations)
{
    struct Case {
        const char *name;
        std::function<void(TDataSet &)> act;
        QStringList expected;
    };
    // An insert moves to a new record, so its scroll events are nested inside the insert events,
    // and OnNewRecord comes before AfterInsert so that defaults are in place by then. Cancelling
    // the new record fires no second scroll pair.
    const Case cases[] = {
        {"edit+post",
         [](TDataSet &d) {
             d.Edit();
             d.FieldByName("NAME")->SetAsString("X");
             d.Post();
         },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
        {"insert+post",
         [](TDataSet &d) {
             d.Insert();
             d.FieldByName("ID")->SetAsInteger(9);
             d.Post();
         },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
          "AfterPost"}},
        {"append+cancel",
         [](TDataSet &d) {
             d.Append();
             d.Cancel();
         },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
          "BeforeCancel", "AfterCancel"}},
        {"edit+cancel",
         [](TDataSet &d) {
             d.Edit();
             d.Cancel();
         },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
        {"delete",
         [](TDataSet &d) { d.Delete(); },
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"edit+next posts",
         [](TDataSet &d) {
             // Moving away from a record in edit settles it first. Because AGE was assigned, the
             // record counts as modified and is posted, and the scroll starts only after
             // AfterPost.
             d.Edit();
             d.FieldByName("AGE")->SetAsInteger(1);
             d.Next();
         },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        {"unmodified edit+next cancels",
         [](TDataSet &d) {
             // Nothing was assigned, so the same move cancels instead of posting.
             d.Edit();
             d.Next();
         },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        {"close", [](TDataSet &d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
        {"next at eof still scrolls",
         [](TDataSet &d) {
             // The first pair of events belongs to Last, the second to Next, which reports a
             // scroll although no row is left to move to.
             d.Last();
             d.Next();
         },
         {"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"}},
    };
    for (const Case &c : cases) {
        EventLog log; // outlives the data set, whose destructor still fires close events
        auto ds = makeFivePeople();
        // Attached only after the rows are in, so opening and filling the table leave nothing in
        // the log.
        log.attach(*ds);
        c.act(*ds);
        EXPECT_EQ(log.events, c.expected) << c.name;
    }
}

TEST(DataSetEvents, OpenFiresAfterScrollOnlyWithRows)
{
    auto ds = makeFivePeople();
    const QByteArray packet = ds->Data();
    EventLog log;
    TClientDataSet other;
    log.attach(other);
    // SetData opens the closed data set by itself. AfterScroll reports the arrival on the first
    // row, but there is no BeforeScroll because no record was left.
    other.SetData(packet);
    EXPECT_EQ(log.events, QStringList({"BeforeOpen", "AfterOpen", "AfterScroll"}));
    log.events.clear();
    other.EmptyDataSet();
    other.Close();
    // Close has made the data set inactive, so the condition picks the packet and loading it opens
    // the set again.
    other.SetData(other.Active() ? QByteArray() : packet);
    EXPECT_TRUE(other.Active());
}

TEST(DataSetNavigation, BofEofRecNoMoveBy)
{
    auto ds = makeFivePeople();
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 1);
    // MoveBy returns the rows really moved, with a sign. From row 1 it reaches row 3; asking for
    // 10 more gives 2 and stops on row 5 with Eof set; asking for -10 then gives -4 and sets Bof.
    EXPECT_EQ(ds->MoveBy(2), 2);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Cid");
    EXPECT_EQ(ds->MoveBy(10), 2);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 5);
    EXPECT_EQ(ds->MoveBy(-10), -4);
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(4);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    // Last sets Eof at once, without a further Next, and a step back clears it again.
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_FALSE(ds->Bof());
    ds->Prior();
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetNavigation, EmptyDataSet)
{
    // With no rows both ends are true together and RecNo is 0. Fields can still be read and are
    // null, whereas Delete raises an error that begins with the data set's name.
    auto ds = makePeople({});
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecNo(), 0);
    EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
    try {
        ds->Delete();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "People: Cannot perform this operation on an empty dataset");
    }
    ds->Edit(); // an empty data set appends instead
    EXPECT_EQ(ds->State(), dsInsert);
}

TEST(DataSetEditing, ErrorsForWrongStates)
{
    auto ds = makeFivePeople();
    try {
        ds->FieldByName("NAME")->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "People: Dataset not in edit or insert mode");
    }
    // A read-only field does not stop the record from entering edit state; only the assignment to
    // that field is refused.
    ds->FieldByName("NAME")->SetReadOnly(true);
    ds->Edit();
    EXPECT_THROW(ds->FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    ds->Cancel();
    // ID is a required field and nothing has been assigned, so it is Post, not Append, that raises
    // the error.
    ds->Append();
    try {
        ds->Post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Field 'ID' must have a value");
    }
    EXPECT_EQ(ds->State(), dsInsert); // a failed post keeps the record being edited
    // The failed post left the new record pending. Cancel drops it, which the count of 5 confirms,
    // and returns to browse state for the read-only checks.
    ds->Cancel();
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->SetReadOnly(true);
    EXPECT_THROW(ds->Edit(), EDatabaseError);
    EXPECT_THROW(ds->Append(), EDatabaseError);
    ds->Close();
    EXPECT_THROW(ds->First(), EDatabaseError);
}

TEST(DataSetEditing, InsertGoesBeforeCurrentAppendAtEnd)
{
    auto ds = makeFivePeople();
    ds->SetRecNo(3);
    // Row 3 is Cid, so the new row takes place 3 and pushes Cid to 4. InsertRecord and
    // AppendRecord also post, so no Post call follows.
    ds->InsertRecord({10, "Ins"});
    EXPECT_EQ(ds->RecNo(), 3);
    ds->AppendRecord({11, "App"});
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Ann", "bob", "Ins", "Cid", "Dan", "eve", "App"}));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "App");
}

// An appended row of a sorted data set takes its place in the order and stays current, also when
// the view grows its storage on the way (every power of two) and when a filter hides the row.
TEST(DataSetEditing, AppendToASortedViewStandsOnTheNewRow)
{
    auto ds = makePeople({});
    ds->SetIndexFieldNames(QStringLiteral("AGE"));
    for (int i = 0; i < 40; ++i) {
        // 17 and 41 share no factor, so the 40 steps give 40 different ages from 0 to 40: 0, 17,
        // 34, 10, 27 and so on, with only 24 left out.
        const int age = (i * 17) % 41; // every age once, in no order
        ds->AppendRecord({i + 1, QStringLiteral("P%1").arg(i), age});
        ASSERT_EQ(ds->FieldByName("AGE")->AsInteger(), age) << "row " << i;
        ASSERT_EQ(ds->RecordCount(), i + 1);
    }
    QList<int> ages;
    for (ds->First(); !ds->Eof(); ds->Next()) ages << ds->FieldByName("AGE")->AsInteger();
    EXPECT_EQ(ages.size(), 40);
    EXPECT_TRUE(std::is_sorted(ages.begin(), ages.end())) << "the rows stand in their order";
    // All ages from 0 to 19 occurred above, so exactly 20 rows pass. The rows appended next have
    // ages 20 to 59, and each must vanish from the view when posted without disturbing that count.
    ds->SetFilter(QStringLiteral("AGE < 20"));
    ds->SetFiltered(true);
    for (int i = 0; i < 40; ++i) {
        ds->AppendRecord({100 + i, QStringLiteral("Q%1").arg(i), 20 + i});
        EXPECT_EQ(ds->RecordCount(), 20) << "a hidden row leaves the view, row " << i;
    }
}

TEST(DataSetEditing, ErrorEventsRetryAbortFail)
{
    auto ds = makeFivePeople();
    // The unique index is what makes a repeated ID fail on posting; the handlers below need that
    // error to be called at all.
    ds->AddIndex("PK", "ID", {ixPrimary, ixUnique});
    int calls = 0;
    // With daRetry the same Post tries again using the values the handler has just changed. ID 100
    // is free, so the second try succeeds and calls stays at 1.
    ds->OnPostError = [&](TDataSet *d, EDatabaseError &, TDataAction &action) {
        ++calls;
        if (calls == 1) {
            d->FieldByName("ID")->SetAsInteger(100); // fix the key and retry
            action = daRetry;
        }
    };
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1); // duplicate key
    ds->Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 100);
    // daAbort replaces the database error with EAbort. Without a handler, as further down, the
    // original EDatabaseError reaches the caller.
    ds->OnPostError = [](TDataSet *, EDatabaseError &, TDataAction &action) { action = daAbort; };
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(2);
    EXPECT_THROW(ds->Post(), EAbort);
    // The aborted post leaves the record with the duplicate ID in insert state; it has to be
    // dropped before another Append.
    ds->Cancel();
    ds->OnPostError = nullptr;
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(3);
    EXPECT_THROW(ds->Post(), EDatabaseError);
}

TEST(DataSetEditing, ValidateAndChangeEvents)
{
    auto ds = makeFivePeople();
    TField *age = ds->FieldByName("AGE");
    QStringList seen;
    // The handler runs while the field already shows the proposed value, which is why it can check
    // AsInteger. Throwing from it rejects the value: the field goes back to 31 and OnChange is not
    // called.
    age->OnValidate = [&](TField *f) {
        seen << "validate " + f->AsString();
        if (f->AsInteger() < 0) DatabaseError("Age must not be negative");
    };
    age->OnChange = [&](TField *f) { seen << "change " + f->AsString(); };
    ds->Edit();
    age->SetAsInteger(31);
    EXPECT_THROW(age->SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(age->AsInteger(), 31); // the rejected value is not kept
    EXPECT_EQ(seen, QStringList({"validate 31", "change 31", "validate -1"}));
    ds->Post();
}

TEST(DataSetEditing, OldAndNewValues)
{
    auto ds = makeFivePeople();
    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(99);
    EXPECT_EQ(ds->FieldByName("AGE")->OldValue().toInt(), 30);
    EXPECT_EQ(ds->FieldByName("AGE")->NewValue().toInt(), 99);
    ds->Post();
    EXPECT_EQ(ds->FieldByName("AGE")->OldValue().toInt(), 30); // the change log keeps the original
    // Merging accepts the logged changes as the new starting point and drops the originals, so
    // OldValue moves from 30 to 99 without any edit.
    ds->MergeChangeLog();
    EXPECT_EQ(ds->FieldByName("AGE")->OldValue().toInt(), 99);
}

// Bookmarks compare by the rows' places in the view, also after the view has shifted or been
// re-sorted since the rows were last compared.
TEST(DataSetBookmarks, CompareByTheViewAsItIsNow)
{
    auto ds = makeFivePeople();
    QList<TBookmark> marks;
    for (ds->First(); !ds->Eof(); ds->Next()) marks << ds->GetBookmark();
    // Compares each bookmark with every one in the list, itself included, so both directions and
    // equality are covered: -1 when the first stands earlier, 1 when later, 0 for the same row.
    const auto expectOrder = [&](const QList<TBookmark> &order, const char *when) {
        for (qsizetype i = 0; i < order.size(); ++i)
            for (qsizetype j = 0; j < order.size(); ++j)
                EXPECT_EQ(ds->CompareBookmarks(order[i], order[j]), i < j ? -1 : (i > j ? 1 : 0))
                    << when << ": " << i << " against " << j;
    };
    expectOrder(marks, "as read");

    ds->First();
    // The rows are now New, Ann, bob, Cid, Dan, eve, so record 4 is Cid. After the delete the
    // bookmarks are collected anew, because the old list still contains one for the deleted row.
    ds->InsertRecord({20, "New"}); // every row moves one place down
    ds->SetRecNo(4);
    ds->Delete(); // removes "Cid", third of the five
    QList<TBookmark> shifted;
    for (ds->First(); !ds->Eof(); ds->Next()) shifted << ds->GetBookmark();
    ASSERT_EQ(shifted.size(), 5);
    expectOrder(shifted, "after an insert and a delete");

    // New has no age and sorts first, giving New, bob, eve, Ann, Dan against the earlier New, Ann,
    // bob, Dan, eve.
    ds->SetIndexFieldNames(QStringLiteral("AGE;NAME"));
    QList<TBookmark> sorted;
    for (ds->First(); !ds->Eof(); ds->Next()) sorted << ds->GetBookmark();
    // Guards the check below: if sorting had left the order as it was, places remembered from
    // before would still give the right answers.
    ASSERT_NE(sorted, shifted);
    expectOrder(sorted, "re-sorted");
}

TEST(DataSetBookmarks, SurviveInsertsAndDeletes)
{
    auto ds = makeFivePeople();
    ds->SetRecNo(4);
    const TBookmark dan = ds->GetBookmark();
    ds->First();
    const TBookmark ann = ds->GetBookmark();
    // The current row is Ann, so New goes in front of her and bob becomes record 3. One row added
    // and one removed above Dan leave him at number 4.
    ds->InsertRecord({20, "New"});
    ds->SetRecNo(3);
    ds->Delete(); // removes "bob"
    EXPECT_TRUE(ds->BookmarkValid(dan));
    ds->GotoBookmark(dan);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Dan");
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_EQ(ds->CompareBookmarks(ann, dan), -1); // New, Ann, Cid, Dan, eve
    EXPECT_EQ(ds->CompareBookmarks(dan, ann), 1);
    EXPECT_EQ(ds->CompareBookmarks(dan, dan), 0);
    // An empty bookmark is accepted in a comparison and ranks before any row here, unlike in
    // GotoBookmark, where an unusable bookmark throws.
    EXPECT_EQ(ds->CompareBookmarks(TBookmark(), dan), -1);
    ds->GotoBookmark(ann);
    const TBookmark annAgain = ds->GetBookmark();
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(annAgain));
    EXPECT_THROW(ds->GotoBookmark(annAgain), EDatabaseError);
    EXPECT_THROW(ds->GotoBookmark("garbage"), EDatabaseError);
    // Bookmarks are texts that survive being stored.
    const QString text = QString::fromLatin1(dan);
    ds->First();
    // Latin-1 maps each byte to one character and back, so the bookmark returns from the text
    // unchanged.
    ds->GotoBookmark(text.toLatin1());
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

TEST(DataSetSearch, LocateCases)
{
    struct Case {
        const char *fields;
        QVariant values;
        TLocateOptions options;
        int expectedId; // 0: not found
    };
    // Field names ignore case but values do not unless asked: "name" finds the field, "cid" finds
    // no row. Where several rows match, the first wins, so age 25 gives bob and not eve. A null
    // value matches Cid's missing age, and "abc" for a number is simply not found.
    const Case cases[] = {
        {"NAME", "Cid", {}, 3},
        {"name", "cid", {}, 0},
        {"NAME", "cid", {loCaseInsensitive}, 3},
        {"NAME", "Da", {loPartialKey}, 4},
        {"NAME", "B", {loPartialKey, loCaseInsensitive}, 2},
        {"AGE", 25, {}, 2},
        {"AGE", "41", {}, 4}, // a text value is read as the field's type
        {"AGE", QVariant(), {}, 3},
        {"AGE;CITY", QVariantList({25, "Rome"}), {}, 2},
        {"CITY;AGE", QVariantList({"Rome", 26}), {}, 0},
        {"AGE", "abc", {}, 0},
    };
    for (const Case &c : cases) {
        auto ds = makeFivePeople();
        // Starts on row 5, which no case expects to find, so a search that fails must be seen to
        // stay there and one that succeeds must be seen to move.
        ds->SetRecNo(5);
        const bool found = ds->Locate(QString::fromLatin1(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0) << c.fields << " " << c.values.toString().toStdString();
        EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.expectedId ? c.expectedId : 5) << c.fields;
    }
    auto ds = makeFivePeople();
    EXPECT_THROW(ds->Locate("NOPE", 1), EDatabaseError);
    // Two fields need a list of two values; a single value is refused with an error instead of
    // being matched against the first field.
    EXPECT_THROW(ds->Locate("AGE;CITY", 25), EDatabaseError);
}

TEST(DataSetSearch, LookupDoesNotMove)
{
    auto ds = makeFivePeople();
    ds->SetRecNo(2);
    EXPECT_EQ(ds->Lookup("ID", 4, "NAME").toString(), "Dan");
    // Several result fields come back as a list in the order they were named. With one field the
    // value itself is returned, and without a match an invalid variant.
    const QVariantList both = ds->Lookup("ID", 5, "NAME;CITY").toList();
    EXPECT_EQ(both, QVariantList({"eve", "Rome"}));
    EXPECT_FALSE(ds->Lookup("ID", 42, "NAME").isValid());
    EXPECT_EQ(ds->RecNo(), 2);
}

TEST(DataSetFilters, FilterTextAndEvent)
{
    struct Case {
        const char *filter;
        TFilterOptions options;
        QStringList names;
    };
    // A trailing * matches any ending, and case counts unless the option is set, so 'B*' finds bob
    // only in the second of the two cases. An empty filter lets all rows through even with
    // filtering switched on.
    const Case cases[] = {
        {"CITY = 'Oslo'", {}, {"Ann", "Cid"}},
        {"AGE = 25 and NAME <> 'bob'", {}, {"eve"}},
        {"AGE is null or AGE > 40", {}, {"Cid", "Dan"}},
        {"NAME = 'B*'", {}, {}},
        {"NAME = 'B*'", {foCaseInsensitive}, {"bob"}},
        {"CITY = 'R*' and not (AGE < 20)", {}, {"bob", "eve"}},
        {"", {}, {"Ann", "bob", "Cid", "Dan", "eve"}},
    };
    for (const Case &c : cases) {
        auto ds = makeFivePeople();
        ds->SetFilterOptions(c.options);
        ds->SetFilter(QString::fromLatin1(c.filter));
        ds->SetFiltered(true);
        EXPECT_EQ(column(*ds, "NAME"), c.names) << c.filter;
        EXPECT_EQ(ds->RecordCount(), c.names.size()) << c.filter;
    }
    auto ds = makeFivePeople();
    // While the handler runs, the fields show the row being tested, not the current record, and
    // the state says so. Even IDs are accepted, which leaves bob (2) and Dan (4).
    ds->OnFilterRecord = [](TDataSet *d, bool &accept) {
        EXPECT_EQ(d->State(), dsFilter);
        accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
    };
    ds->SetFiltered(true);
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob", "Dan"}));
    EXPECT_THROW(ds->SetFilter("AGE >"), EDatabaseError);
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob", "Dan"})); // the old filter stays
}

TEST(DataSetFilters, PostedRecordLeavesFilteredView)
{
    auto ds = makeFivePeople();
    ds->SetFilter("CITY = 'Oslo'");
    ds->SetFiltered(true);
    // The current row is Ann, the first of the two Oslo rows. Posting her with another city takes
    // her out of the view only; the row itself is still counted once the filter is off.
    ds->Edit();
    ds->FieldByName("CITY")->SetAsString("Rome");
    ds->Post();
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"Cid"}));
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetFilters, FindFirstNextWithoutFiltering)
{
    auto ds = makeFivePeople();
    // Filtered stays off, so the text does not hide rows and only steers the Find calls. They step
    // between rows 2 and 5, and a search without a further match returns false and keeps the
    // position.
    ds->SetFilter("CITY = 'Rome'");
    ASSERT_TRUE(ds->FindFirst());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "bob");
    ASSERT_TRUE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "eve");
    EXPECT_FALSE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "eve");
    ASSERT_TRUE(ds->FindPrior());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "bob");
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetFields, CalculatedAndLookupFields)
{
    // Declared before ds so that it is destroyed after it: the lookup field keeps a plain pointer
    // to this data set.
    auto cities = std::make_unique<TClientDataSet>();
    cities->FieldDefs().Add("CODE", ftString, 10);
    cities->FieldDefs().Add("COUNTRY", ftString, 20);
    cities->CreateDataSet();
    cities->AppendRecord({"Oslo", "Norway"});
    cities->AppendRecord({"Rome", "Italy"});

    TClientDataSet ds;
    auto *id = new TIntegerField;
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    auto *name = new TStringField;
    name->SetFieldName("NAME");
    name->SetDataSet(&ds);
    auto *city = new TStringField;
    city->SetFieldName("CITY");
    city->SetDataSet(&ds);
    auto *label = new TStringField;
    label->SetFieldName("LABEL");
    label->SetFieldKind(fkCalculated);
    label->SetSize(40);
    label->SetDataSet(&ds);
    auto *country = new TStringField;
    country->SetFieldName("COUNTRY");
    // The lookup takes CITY from the current row, finds the row of cities with the same CODE and
    // shows its COUNTRY. "Paris" has no such row, which makes the field null and not an error.
    country->SetFieldKind(fkLookup);
    country->SetLookupDataSet(cities.get());
    country->SetKeyFields("CITY");
    country->SetLookupKeyFields("CODE");
    country->SetLookupResultField("COUNTRY");
    country->SetDataSet(&ds);
    int calcCalls = 0;
    // The state dsCalcFields is what allows this assignment: outside the handler LABEL cannot be
    // modified, and the data set need not be in edit.
    ds.OnCalcFields = [&](TDataSet *d) {
        ++calcCalls;
        EXPECT_EQ(d->State(), dsCalcFields);
        d->FieldByName("LABEL")->SetAsString(d->FieldByName("NAME")->AsString() + "#" +
                                             d->FieldByName("ID")->AsString());
    };
    ds.CreateDataSet(); // definitions come from the persistent data fields
    // Only ID, NAME and CITY are stored. The calculated and lookup fields get no definition, so
    // AppendRecord below passes three values.
    EXPECT_EQ(ds.FieldDefs().Count(), 3);
    ds.AppendRecord({1, "Ann", "Rome"});
    ds.AppendRecord({2, "Bob", "Paris"});
    ds.First();
    EXPECT_EQ(label->AsString(), "Ann#1");
    EXPECT_EQ(country->AsString(), "Italy");
    ds.Next();
    EXPECT_EQ(label->AsString(), "Bob#2");
    EXPECT_TRUE(country->IsNull());
    EXPECT_FALSE(label->CanModify());
    EXPECT_GT(calcCalls, 0);
    EXPECT_TRUE(ds.Locate("LABEL", "Ann#1")); // calculated values can be searched
    ds.SetFilter("COUNTRY = 'Italy'");
    ds.SetFiltered(true);
    EXPECT_EQ(column(ds, "NAME"), QStringList({"Ann"}));
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 5); // persistent fields stay
}

TEST(DataSetControls, DisableControlsIsCounted)
{
    // Counts both kinds of notification in one number, so a scroll that slips through while
    // controls are disabled shows whichever way it is reported.
    struct Link : TDataLink {
        int changes = 0;
        void DataSetChanged() override { ++changes; }
        void RecordChanged(TField *) override { ++changes; }
    };
    auto ds = makeFivePeople();
    TDataSource src;
    src.SetDataSet(ds.get());
    Link link;
    link.SetDataSource(&src);
    EXPECT_TRUE(link.Active());
    // Two calls need two EnableControls calls. The first only lowers the count, so the moves stay
    // unreported; the second brings it to zero and sends a single notification for both moves.
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->Last();
    ds->EnableControls();
    EXPECT_EQ(link.changes, 0);
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->EnableControls();
    EXPECT_EQ(link.changes, 1); // one summary change
    EXPECT_FALSE(ds->ControlsDisabled());
    ds->Edit();
    EXPECT_TRUE(link.Editing());
    ds->Cancel();
    EXPECT_FALSE(link.Editing());
    // Disabling the source cuts the link off although the data set itself stays open.
    src.SetEnabled(false);
    EXPECT_FALSE(link.Active());
}

TEST(DataSetControls, DataLinkUpdatesPendingTextOnPost)
{
    struct EditLink : TDataLink {
        QString pending;
        // Post asks its links for pending input before it stores the record, so text still held by
        // a control is saved. The emptiness check keeps a link without input from overwriting
        // NAME.
        void UpdateData() override
        {
            if (!pending.isEmpty()) DataSet()->FieldByName("NAME")->SetAsString(pending);
        }
    };
    auto ds = makeFivePeople();
    TDataSource src;
    src.SetDataSet(ds.get());
    EditLink link;
    link.SetDataSource(&src);
    EXPECT_TRUE(link.Edit());
    link.pending = "Typed";
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Typed");
}

TEST(DataSetMasterDetail, DetailFollowsMaster)
{
    auto master =
        makePeople({{1, "Ann", 30, "Oslo"}, {2, "Bob", 25, "Rome"}, {3, "Cid", 20, "Oslo"}});
    TClientDataSet detail;
    detail.FieldDefs().Add("OWNER", ftInteger);
    detail.FieldDefs().Add("ITEM", ftString, 20);
    detail.CreateDataSet();
    // The owners are mixed on purpose of the checks below: the three rows of owner 1 do not stand
    // together, and within one owner the rows keep the order in which they were added.
    for (auto [owner, item] : {std::pair{1, "pen"}, {2, "cup"}, {1, "hat"}, {3, "map"}, {1, "box"}})
        detail.AppendRecord({owner, item});
    TDataSource src;
    src.SetDataSet(master.get());
    detail.SetIndexFieldNames("OWNER");
    // Index fields and master fields pair up by position, here OWNER with ID. The detail then
    // shows only rows whose OWNER equals the ID of the master's current record.
    detail.SetMasterFields("ID");
    detail.SetMasterSource(&src);
    struct Step {
        int masterRecNo;
        QStringList items;
    };
    const Step steps[] = {
        {1, {"pen", "hat", "box"}}, {2, {"cup"}}, {3, {"map"}}, {1, {"pen", "hat", "box"}}};
    for (const Step &s : steps) {
        master->SetRecNo(s.masterRecNo);
        EXPECT_EQ(column(detail, "ITEM"), s.items) << s.masterRecNo;
    }
    // A new detail record takes the master's key.
    master->SetRecNo(2);
    detail.Append();
    detail.FieldByName("ITEM")->SetAsString("mug");
    detail.Post();
    EXPECT_EQ(detail.FieldByName("OWNER")->AsInteger(), 2);
    EXPECT_EQ(column(detail, "ITEM"), QStringList({"cup", "mug"}));
    // A detail edit (of "mug", the current detail record) is posted before the master moves.
    detail.Edit();
    detail.FieldByName("ITEM")->SetAsString("glass");
    // The master's move forces the pending detail edit to be posted first. Otherwise "glass" would
    // be lost, or the edited row would be left open in a view that now belongs to another owner.
    master->Next();
    EXPECT_EQ(detail.State(), dsBrowse);
    master->Prior();
    EXPECT_EQ(column(detail, "ITEM"), QStringList({"cup", "glass"}));
    // Without the master source the detail shows everything.
    detail.SetMasterSource(nullptr);
    // Six rows are the five from the start plus "mug", which was renamed and not added again.
    EXPECT_EQ(detail.RecordCount(), 6);
    // Circular links are refused.
    TDataSource detailSrc;
    detailSrc.SetDataSet(&detail);
    // The detail depends on the master once more, so making the master depend on the detail would
    // close a loop in which each move triggers the other.
    detail.SetMasterSource(&src);
    EXPECT_THROW(master->SetMasterSource(&detailSrc), EDatabaseError);
}

TEST(DataSetFields, ConversionsAndTexts)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("S", ftString, 5);
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("W", ftSmallint);
    ds.FieldDefs().Add("M", ftMemo);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("S")->SetAsString("abcdefgh");
    EXPECT_EQ(ds.FieldByName("S")->AsString(), "abcde"); // cut to the field size
    ds.FieldByName("I")->SetAsString("42");
    EXPECT_EQ(ds.FieldByName("I")->AsFloat(), 42.0);
    // Text that is not a number is an error, while an empty text is a valid way to clear the field
    // to null.
    EXPECT_THROW(ds.FieldByName("I")->SetAsString("4x2"), EConvertFieldError);
    ds.FieldByName("I")->SetAsString("");
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    ds.FieldByName("F")->SetAsFloat(1234.5);
    // The format affects DisplayText only; AsString keeps the plain form, so formatted separators
    // do not get into values that are read back.
    static_cast<TFloatField *>(ds.FieldByName("F"))->SetDisplayFormat("#,##0.00");
    EXPECT_EQ(ds.FieldByName("F")->DisplayText(), "1,234.50");
    EXPECT_EQ(ds.FieldByName("F")->AsString(), "1234.5");
    // The text before the semicolon stands for true, the one after it for false. Input is matched
    // without regard to case, and output uses the spelling given here.
    static_cast<TBooleanField *>(ds.FieldByName("B"))->SetDisplayValues("Yes;No");
    ds.FieldByName("B")->SetAsString("yes");
    EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
    EXPECT_EQ(ds.FieldByName("B")->DisplayText(), "Yes");
    ds.FieldByName("D")->SetAsString("2000-01-02");
    // Day 0 is 1899-12-30, which makes 2000-01-01 day 36526 and the day after it 36527.
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), 36527.0);
    // 70000 is above 32767, the largest 16-bit signed value, and must be refused, not wrapped
    // around to 4464.
    EXPECT_THROW(ds.FieldByName("W")->SetAsInteger(70000), EConvertFieldError);
    // The placeholder tells by its case whether the memo has content: lower case while it is null,
    // upper case once it holds text. The text itself is read through AsString.
    EXPECT_EQ(ds.FieldByName("M")->DisplayText(), "(memo)");
    ds.FieldByName("M")->SetAsString("long text");
    EXPECT_EQ(ds.FieldByName("M")->DisplayText(), "(MEMO)");
    EXPECT_EQ(ds.FieldByName("M")->AsString(), "long text");
    // DisplayText calls the handler with display set and Text calls it without. AsString has to
    // bypass the handler, or reading it in here would call the handler again without end.
    ds.FieldByName("S")->OnGetText = [](TField *f, QString &text, bool display) {
        text = display ? "<" + f->AsString() + ">" : f->AsString();
    };
    EXPECT_EQ(ds.FieldByName("S")->DisplayText(), "<abcde>");
    EXPECT_EQ(ds.FieldByName("S")->Text(), "abcde");
    ds.Post();
}

} // namespace
