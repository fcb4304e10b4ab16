// Filters, marks and quick search of data nodes over a real database and client tables: how the
// filter parts compose, marks and their bound, key and user filters, and the quick search.

#include "node_record_fixture.h"

#include "lumivane/model/settings/field_collections.h"
#include "platform/rtl/exceptions.h"

namespace {

// Puts data nodes through their filters, marks and quick search, and checks what each step leaves
// behind: the filter text on the data set, the rows still visible, the cursor, and the tasks, bus
// codes and prompts raised. The node composes its filter from separate parts, so the tests change
// one part at a time and read the whole again. Log and Codes keep growing during a test, so a test
// clears them or takes a count before the step it judges. The bookmark list feeds both the jump to
// a mark and the mark filter, and a second suite repeats that over client rows with awkward keys.
class NodeFilterTest : public NodeRecordTest {
protected:
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        node->Open();
        // A fatal ASSERT_ macro returns without a value, so it cannot stand in a helper that
        // returns a node. A failed open is recorded here and the test runs on.
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    /// The views work in the named field of the node.
    void WorkIn(TDataNode *node, const QString &field)
    {
        // The hook is called after this helper has returned, so the field name is captured by
        // value; a reference would dangle. The field is looked up anew at each call, and a node
        // other than the captured one gets null.
        NodeCurrentFieldHook = [node, field](TDataNode *asked) -> TFieldExt * {
            return asked == node ? node->FindFieldExtByName(field) : nullptr;
        };
    }
    static QString Current(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("name"))->AsString();
    }
};

TEST_P(NodeFilterTest, FilterPartsComposeInTheirOrder)
{
    // The parts are joined in a fixed order: stored filter, temporary filter, then the task's
    // text. Each stands in its own parentheses, so an "or" inside one part could not change the
    // meaning of the others.
    TDataNode *node = OpenParts();
    SetTask(node, dteOnFilterChange, QStringLiteral("FilterChange"));
    SetTask(node, dteOnSetFilterStr, QStringLiteral("SetFilterStr"));
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    node->SetTempFilter(QStringLiteral("qty < 50"));
    EXPECT_EQ(node->DataSet()->Filter(), QStringLiteral("(qty > 10) and (qty < 50)"));
    EXPECT_TRUE(node->IsFiltered());
    // The bounds are strict: bolt has a qty of exactly 10 and drops out, as does gear at the upper
    // end.
    EXPECT_EQ(Names(node), QStringLiteral("nut,axle,cog"));
    // One run for the stored text and one for the temporary text, since each of them changed the
    // composed filter.
    EXPECT_EQ(Log.count("FilterChange"), 2);

    // The same composition again changes nothing: no task, no code 24.
    Log.clear();
    Codes.clear();
    EXPECT_FALSE(node->ApplyFilters());
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_EQ(CodeCount(bcFilterChanged), 0);

    // A task adds its text last.
    SetTask(node, dteOnGetFilterStr, QStringLiteral("GetFilterStr"))->Answer =
        Variant(QStringLiteral("name <> 'cog'"));
    // The task's answer gets into the filter when the parts are composed again. ApplyFilters
    // returns true because the new text differs from the one in force; with equal texts it
    // returned false above.
    EXPECT_TRUE(node->ApplyFilters());
    EXPECT_EQ(node->DataSet()->Filter(),
              QStringLiteral("(qty > 10) and (qty < 50) and (name <> 'cog')"));
    EXPECT_EQ(Names(node), QStringLiteral("nut,axle"));
    EXPECT_EQ(CodeCount(bcFilterChanged), 1);

    // The task goes first, so that emptying the other two parts leaves nothing to compose. With no
    // part left, Filtered itself is switched off.
    node->SetDataTask(dteOnGetFilterStr, nullptr);
    node->SetTempFilter(QString());
    node->Data()->SetStoredFilter(QString());
    EXPECT_FALSE(node->DataSet()->Filtered());
    EXPECT_EQ(Names(node), QStringLiteral("bolt,nut,axle,cog,gear"));
}

// The stored filter set to its own text re-applies nothing: the filter text task is not asked
// and the views hear nothing; a new text applies at once.
TEST_P(NodeFilterTest, StoredFilterSetToItsTextReappliesNothing)
{
    TDataNode *node = OpenParts();
    SetTask(node, dteOnGetFilterStr, QStringLiteral("GetFilterStr"));
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    // The count so far is the baseline. The test needs it to stand still for the same text and to
    // grow for a new one, whatever the first text took.
    const int asked = Log.count(QStringLiteral("GetFilterStr"));
    ASSERT_GT(asked, 0);
    Codes.clear();
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    EXPECT_EQ(Log.count(QStringLiteral("GetFilterStr")), asked);
    EXPECT_TRUE(Codes.empty());
    node->Data()->SetStoredFilter(QStringLiteral("qty > 40"));
    EXPECT_GT(Log.count(QStringLiteral("GetFilterStr")), asked);
    EXPECT_EQ(node->DataSet()->Filter(), QStringLiteral("(qty > 40)"));
    EXPECT_EQ(CodeCount(bcFilterChanged), 1);
}

// The user filter has a text and a separate switch; the text alone hides no row. Merging moves the
// text into the stored filter, then empties the text and turns the switch off.
TEST_P(NodeFilterTest, UserFilterSwitchesMergesAndRestoresItsFlagOnABadText)
{
    TDataNode *node = OpenParts();
    node->SetUserFilter(QStringLiteral("qty < 40"));
    EXPECT_EQ(Names(node), QStringLiteral("bolt,nut,axle,cog,gear"));
    node->SetUserFilterActive(true);
    EXPECT_EQ(Names(node), QStringLiteral("bolt,nut,axle"));
    EXPECT_TRUE(node->AnyFilterActive());
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    node->SetRawFilter(QStringLiteral("raw"));
    // Filled only so that the merge can be seen to empty it.
    node->SetFilterState(QStringLiteral("state"));
    node->MergeUserFilter();
    EXPECT_EQ(node->Data()->StoredFilter(), QStringLiteral("(qty > 10) and (qty < 40)"));
    EXPECT_FALSE(node->UserFilterOn());
    EXPECT_TRUE(node->UserFilter().isEmpty());
    EXPECT_TRUE(node->FilterState().isEmpty());
    // The merged filter keeps working as stored filter: qty > 10 drops bolt, qty < 40 drops cog
    // and gear.
    EXPECT_EQ(Names(node), QStringLiteral("nut,axle"));

    // This text lacks its right operand. Storing it while the switch is off raises nothing;
    // switching it on throws, after which the switch must be off again and the rows must be those
    // of the stored filter.
    node->SetUserFilter(QStringLiteral("qty <"));
    EXPECT_ANY_THROW(node->SetUserFilterActive(true));
    EXPECT_FALSE(node->UserFilterOn());
    EXPECT_EQ(Names(node), QStringLiteral("nut,axle"));

    // The stored filter is not one that clearing removes.
    EXPECT_FALSE(node->AnyFilterActive());
    EXPECT_FALSE(node->ClearFilters());
    EXPECT_EQ(Names(node), QStringLiteral("nut,axle"));
}

TEST_P(NodeFilterTest, TheKeyFilterKeepsTheCurrentRecordOnly)
{
    TDataNode *node = OpenParts();
    ASSERT_TRUE(node->HasKeyFields());
    // The key filter is built from the record the cursor is on, so the cursor has to be placed
    // before the filter is switched on.
    node->DataSet()->Locate(QStringLiteral("id"), 3);
    node->SetKeyFilter(true);
    EXPECT_EQ(Names(node), QStringLiteral("axle"));
    EXPECT_TRUE(node->AnyFilterActive());
    EXPECT_TRUE(node->ClearFilters());
    EXPECT_EQ(Names(node), QStringLiteral("bolt,nut,axle,cog,gear"));
    // The result tells whether there was anything to clear: true the first time, false now that
    // the key filter is gone.
    EXPECT_FALSE(node->ClearFilters());

    TDataNode *other = AddTable(QStringLiteral("Copy"), QStringLiteral("parts"));
    other->Open();
    node->DataSet()->Locate(QStringLiteral("id"), 5);
    // The second node takes the key of the first node's current record, id 5, and not the first
    // node's own filter, which was cleared above. It also loses the right to insert and delete.
    other->TakeKeyFilterFrom(node);
    EXPECT_EQ(Names(other), QStringLiteral("gear"));
    EXPECT_FALSE(other->Data()->Permission()->Insert()->IsGranted());
    EXPECT_FALSE(other->Data()->Permission()->Delete()->IsGranted());
}

TEST_P(NodeFilterTest, QuickSearchFindsTypedTextOrStaysWhereItWas)
{
    TDataNode *node = OpenParts();
    WorkIn(node, QStringLiteral("name"));
    // The search starts away from the first row, so a failed search that moved the cursor would
    // show.
    node->DataSet()->Locate(QStringLiteral("id"), 2);
    Codes.clear();
    EXPECT_FALSE(node->QuickSearchFirst(QStringLiteral("zzz")));
    EXPECT_EQ(Current(node), QStringLiteral("nut"));
    EXPECT_EQ(Codes.back(), int(bcSearchFailed));
    EXPECT_TRUE(node->QuickSearchFirst(QStringLiteral("cog")));
    EXPECT_EQ(Current(node), QStringLiteral("cog"));
    EXPECT_EQ(Codes.back(), int(bcSearchFound));
    // The search must leave no filter text of its own behind, whether it failed or succeeded.
    EXPECT_TRUE(node->DataSet()->Filter().isEmpty());

    // In a filtered node only the rows it shows are searched.
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    // Bolt exists in the table, but its qty of 10 fails qty > 10, so the search must not reach it.
    EXPECT_FALSE(node->QuickSearchFirst(QStringLiteral("bolt")));
    EXPECT_TRUE(node->QuickSearchFirst(QStringLiteral("gear")));
    EXPECT_EQ(Current(node), QStringLiteral("gear"));
    EXPECT_EQ(node->DataSet()->Filter(), QStringLiteral("(qty > 10)"));

    // Without a field to search in the search fails with 50145.
    NodeCurrentFieldHook = nullptr;
    EXPECT_THROW(node->QuickSearchFirst(QStringLiteral("cog")), EAbort);
    EXPECT_EQ(m_prompts->Numbers().back(), 50145);
}

// A field whose name is no plain identifier is searched as well as any other.
TEST_P(NodeFilterTest, QuickSearchFindsTextInAFieldWhoseNameHasABlank)
{
    Exec(QStringLiteral("CREATE TABLE docs (id INTEGER NOT NULL PRIMARY KEY, \"Doc Name\" "
                        "VARCHAR(20), \"Doc Size\" INTEGER)"));
    Exec(
        QStringLiteral("INSERT INTO docs (id, \"Doc Name\", \"Doc Size\") VALUES (1, 'alpha', 5)"));
    Exec(QStringLiteral("INSERT INTO docs (id, \"Doc Name\", \"Doc Size\") VALUES (2, 'beta', 7)"));
    // A row with neither name nor size, so the searches also pass over null values.
    Exec(QStringLiteral("INSERT INTO docs (id) VALUES (3)"));
    TDataNode *node = AddTable(QStringLiteral("Docs"), QStringLiteral("docs"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    const auto id = [node] {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    };
    // "bet" finds beta, so the start of a value is enough; "5" shows that typed text is matched
    // against an integer column too.
    const struct {
        const char *field;
        const char *text;
        int found;
    } cases[] = {{"Doc Name", "bet", 2}, {"Doc Name", "alpha", 1}, {"Doc Size", "5", 1}};
    for (const auto &c : cases) {
        WorkIn(node, QLatin1String(c.field));
        // Each case starts from the first row, not from where the case before it left the cursor.
        node->DataSet()->First();
        EXPECT_TRUE(node->QuickSearchFirst(QLatin1String(c.text))) << c.field << " " << c.text;
        EXPECT_EQ(id(), c.found) << c.field << " " << c.text;
    }
    WorkIn(node, QStringLiteral("Doc Name"));
    EXPECT_FALSE(node->QuickSearchFirst(QStringLiteral("gamma")));
}

TEST_P(NodeFilterTest, MarksAreBoundedAndMakeTheMarkFilter)
{
    TDataNode *node = OpenParts();
    // Marks whose filter is empty switch the mark filter off.
    node->Data()->Bookmarks()->Add(QStringLiteral("nothing="));
    node->Data()->SetMarkFilterActive(true);
    EXPECT_FALSE(node->Data()->MarkFilterActive());
    EXPECT_FALSE(node->DataSet()->Filtered());

    TStrings *marks = node->Data()->Bookmarks();
    marks->Clear();
    // A mark is a line of label, equals sign and filter text. These 1024 lines ask for ids 100 to
    // 1123, which no row of the table has.
    for (int i = 0; i < 1024; ++i)
        marks->Add(QStringLiteral("old%1=[id] = %2").arg(i).arg(100 + i));
    node->DataSet()->Locate(QStringLiteral("id"), 2);
    // A newly added mark gives -1, while a record already marked gives the index of its line. This
    // one is the 1025th line, index 1024, and fills the list to its bound.
    EXPECT_EQ(node->AddMark(), -1);
    EXPECT_EQ(marks->Count(), 1025);
    EXPECT_EQ(node->AddMark(), 1024); // the same record is there already
    node->DataSet()->Locate(QStringLiteral("id"), 4);
    node->AddMark();
    EXPECT_EQ(marks->Count(), 1025);
    // The mark for id 4 went in at the end and the oldest line, old0, was dropped, so every other
    // line moved down by one.
    EXPECT_TRUE(marks->Strings(0).startsWith(QStringLiteral("old1=")));

    node->DataSet()->First();
    // The mark of nut, added at index 1024, now stands at 1023.
    EXPECT_TRUE(node->GotoMark(1023));
    EXPECT_EQ(Current(node), QStringLiteral("nut"));
    EXPECT_FALSE(node->GotoMark(0)); // no such row
    EXPECT_EQ(Current(node), QStringLiteral("nut"));

    marks->Clear();
    node->DataSet()->Locate(QStringLiteral("id"), 1);
    node->AddMark();
    node->DataSet()->Locate(QStringLiteral("id"), 5);
    node->AddMark();
    node->Data()->SetMarkFilterActive(true);
    // The marks are alternatives: a row shows when it matches one of them, here id 1 or id 5.
    EXPECT_EQ(Names(node), QStringLiteral("bolt,gear"));
}

// Setting the stored filter to the text it holds composes nothing again; a new text does.
// A new record label format is announced as a change of the bus's structure.
TEST_P(NodeFilterTest, UnchangedSettingsReapplyNothing)
{
    TDataNode *node = OpenParts();
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    SetTask(node, dteOnGetFilterStr, QStringLiteral("GetFilterStr"));
    Log.clear();
    node->Data()->SetStoredFilter(QStringLiteral("qty > 10"));
    // The mark filter is off already, so switching it off again must not compose the filter
    // either.
    node->Data()->SetMarkFilterActive(false);
    EXPECT_TRUE(Log.isEmpty()) << qPrintable(Log.join(QLatin1Char(',')));
    node->Data()->SetStoredFilter(QStringLiteral("qty > 20"));
    EXPECT_EQ(Log.count(QStringLiteral("GetFilterStr")), 1);

    Codes.clear();
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    EXPECT_EQ(CodeCount(bcStructureChanged), 1);
}

LV_MODEL_DB_DRIVERS(NodeFilterTest);

// The same fixture under another suite name, so that these cases can be run with kSqliteCase
// alone.
class ClientFilterTest : public NodeRecordTest {};

TEST_P(ClientFilterTest, AMarkIsFoundAgainWhateverItsLabelAndKeyHold)
{
    TDataNode *node =
        AddClientTable(QStringLiteral("Book"), {{QString(), QStringLiteral("a=b"), 1},
                                                {QStringLiteral("k"), QStringLiteral("x"), 2},
                                                {QStringLiteral("*"), QStringLiteral("star"), 3},
                                                {QStringLiteral("k*"), QStringLiteral("it's"), 4}});
    // Makes code the key field of the node. The marks and the key filter need one, and the node
    // without it at the end of this test is refused.
    node->Anchor()->AddField(node->DataSet()->FieldByName(QStringLiteral("code")));
    ASSERT_TRUE(node->HasKeyFields());
    NodeCurrentFieldHook = [node](TDataNode *) {
        return node->FindFieldExtByName(QStringLiteral("name"));
    };
    TDataSet *ds = node->DataSet();
    // The loop relies on AddMark leaving the cursor where it is; otherwise rows would be skipped
    // or marked twice.
    for (ds->First(); !ds->Eof(); ds->Next()) node->AddMark();
    ASSERT_EQ(node->Data()->Bookmarks()->Count(), 4);
    const QStringList expected{"a=b", "x", "star", "it's"};
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        ds->First();
        // The jump has to start on another row than its target. First() already stands on the
        // target of mark 0, so that case starts from the last row.
        if (i == 0) ds->Last();
        EXPECT_TRUE(node->GotoMark(i));
        EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), expected[i]);
    }
    node->Data()->SetMarkFilterActive(true);
    EXPECT_EQ(Names(node), QStringLiteral("a=b,x,star,it's"));
    // Removes the mark of x, whose key is "k". The marks for keys "*" and "k*" stay, and x would
    // still show if their star were read as a wildcard.
    node->Data()->Bookmarks()->Delete(1);
    node->ApplyFilters();
    EXPECT_EQ(Names(node), QStringLiteral("a=b,star,it's"));

    // A node without key fields cannot filter by its record's key.
    TDataNode *plain =
        AddClientTable(QStringLiteral("Plain"), {{QStringLiteral("a"), QStringLiteral("one"), 1}});
    plain->SetKeyFilter(true);
    // The whole list is compared, so this refusal must also be the only prompt raised during the
    // test.
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50220});
    EXPECT_TRUE(plain->KeyFilterPart().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Client, ClientFilterTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
