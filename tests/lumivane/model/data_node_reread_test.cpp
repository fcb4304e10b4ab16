// What a data node keeps and refreshes when its rows are read again: the whole bus for a brute
// refresh rule, the marked rows, and the look-up copy.

#include "node_record_fixture.h"

#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/engine/dbtables.h"

namespace {

class NodeRereadTest : public NodeRecordTest {
protected:
    TDataNode *OpenParts(const QString &name = QStringLiteral("Parts"))
    {
        TDataNode *node = AddTable(name, QStringLiteral("parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    static void GoTo(TDataNode *node, int id)
    {
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), id));
    }
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }
    static void Mark(TDataNode *node, std::initializer_list<int> ids)
    {
        for (int id : ids) {
            GoTo(node, id);
            node->MarkCurrent(true);
        }
    }
    /// The ids of the rows the selector lists, in its order; -1 for a key that finds no row.
    static QList<int> MarkedIds(TDataNode *node)
    {
        TDataSet *ds = node->DataSet();
        const QByteArray current = ds->GetBookmark();
        QList<int> ids;
        for (const QByteArray &key : node->RowSelector()->KeyList()) {
            if (!ds->BookmarkValid(key)) {
                ids << -1;
                continue;
            }
            ds->GotoBookmark(key);
            ids << CurrentId(node);
        }
        ds->GotoBookmark(current);
        return ids;
    }
    static void Rename(TDataNode *node, int id, const QString &name)
    {
        GoTo(node, id);
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(name);
        node->EndEdit(true);
    }
    static int RowCount(TDataSet *ds)
    {
        int count = 0;
        ds->First();
        while (!ds->Eof()) {
            ++count;
            ds->Next();
        }
        return count;
    }
};

} // namespace

// A brute refresh rule re-reads the whole bus: every node sees what another user changed, and
// the node's own refresh tasks run around it.
TEST_P(NodeRereadTest, ABruteRuleRefreshesTheWholeBus)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *other = AddTable(QStringLiteral("Other"), QStringLiteral("parts"));
    parts->SetOpenOnDemand(false);
    other->SetOpenOnDemand(false);
    Bus()->Open();
    ASSERT_TRUE(parts->IsOpen());
    ASSERT_TRUE(other->IsOpen());
    SetTask(parts, dteBeforeRefresh, QStringLiteral("BeforeRefresh"));
    SetTask(parts, dteAfterRefresh, QStringLiteral("AfterRefresh"));
    SetTask(parts, dteOnFull, QStringLiteral("Full"));
    SetTask(parts, dteOnEmpty, QStringLiteral("Empty"));
    SetTask(other, dteBeforeRefresh, QStringLiteral("OtherBeforeRefresh"));
    parts->RefreshRule()->SetMode(rrmBrute);

    Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (6, 'pin', 60)"));
    Log.clear();
    Codes.clear();
    parts->Requery();
    EXPECT_EQ(CodeCount(bcClosed), 1) << "the bus closed and opened again";
    ASSERT_TRUE(parts->IsOpen());
    ASSERT_TRUE(other->IsOpen());
    EXPECT_EQ(Names(other), QStringLiteral("bolt,nut,axle,cog,gear,pin"));
    EXPECT_EQ(Names(parts), QStringLiteral("bolt,nut,axle,cog,gear,pin"));
    EXPECT_EQ(Log, (QStringList{"BeforeRefresh", "AfterRefresh", "Full"}));
    EXPECT_FALSE(parts->HasNodeState(nsDataRefresh | nsTreeRefresh));

    // A quiet re-read keeps to the node itself.
    Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (7, 'rod', 70)"));
    Codes.clear();
    parts->RefreshTree();
    EXPECT_EQ(CodeCount(bcClosed), 0);
    EXPECT_EQ(Names(other), QStringLiteral("bolt,nut,axle,cog,gear,pin"));

    // The default rule re-reads the node alone.
    parts->RefreshRule()->SetMode(rrmDefault);
    Log.clear();
    parts->Requery();
    EXPECT_EQ(CodeCount(bcClosed), 0);
    EXPECT_EQ(Names(parts), QStringLiteral("bolt,nut,axle,cog,gear,pin,rod"));
    EXPECT_EQ(Names(other), QStringLiteral("bolt,nut,axle,cog,gear,pin"));
    EXPECT_EQ(Log, (QStringList{"BeforeRefresh", "AfterRefresh", "Full"}));
}

// Marked rows stay marked when a post reads the rows again; a row another user deleted loses
// its mark.
TEST_P(NodeRereadTest, MarksOutliveAPostThatRereadsTheRows)
{
    TDataNode *parts = OpenParts();
    parts->SetRefreshTriggers(TRefreshTriggers{rtAfterEdit});
    SetTask(parts, dteBeforeRefresh, QStringLiteral("Reread"));
    Mark(parts, {4, 2, 5});
    ASSERT_EQ(MarkedIds(parts), (QList<int>{2, 4, 5}));

    Log.clear();
    Rename(parts, 3, QStringLiteral("pin"));
    ASSERT_EQ(Log, QStringList{"Reread"}) << "the post read the rows again";
    EXPECT_EQ(CurrentId(parts), 3) << "the cursor stays on the row posted";
    EXPECT_EQ(parts->SelectedCount(), 3);
    EXPECT_EQ(MarkedIds(parts), (QList<int>{2, 4, 5}));
    EXPECT_EQ(CurrentId(parts), 3);
    EXPECT_EQ(Names(parts), QStringLiteral("bolt,nut,pin,cog,gear"));
    for (int id : {2, 4, 5}) {
        GoTo(parts, id);
        EXPECT_TRUE(parts->RowSelector()->IsCurrentInList()) << id;
    }

    // Another user deletes a marked row: the next re-read drops only that mark.
    Exec(QStringLiteral("DELETE FROM parts WHERE id = 4"));
    Rename(parts, 1, QStringLiteral("bolt2"));
    EXPECT_EQ(MarkedIds(parts), (QList<int>{2, 5}));
    EXPECT_EQ(CurrentId(parts), 1);

    // Inverted, the list names the unmarked rows: they too are found again.
    parts->InvertSelection();
    ASSERT_TRUE(parts->RowSelector()->Inverted());
    Rename(parts, 3, QStringLiteral("axle"));
    EXPECT_TRUE(parts->RowSelector()->Inverted());
    EXPECT_EQ(MarkedIds(parts), (QList<int>{2, 5}));
}

// Marks on rows far outside the rows the data set holds stay on their rows through a post that
// reads the rows again, and the cursor reaches them.
TEST_P(NodeRereadTest, MarksBeyondTheFetchWindowOutliveAPost)
{
    const QString numbers =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 %1 UNION ALL SELECT x + 1 FROM c WHERE "
                       "x < 59) SELECT a.x * 50 + b.x + 6 AS n FROM c a CROSS JOIN c b WHERE "
                       "b.x < 50")
            .arg(IsFirebird() ? QStringLiteral("FROM rdb$database") : QString());
    Exec(QStringLiteral("INSERT INTO parts (id, name, qty) SELECT n, 'p' || n, n FROM (%1) nums")
             .arg(numbers));
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    auto *table = static_cast<TMyTable *>(parts->DataSet());
    table->SetPacketRecords(50);
    table->SetMaxBlocks(3);
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    parts->SetRefreshTriggers(TRefreshTriggers{rtAfterEdit});
    SetTask(parts, dteBeforeRefresh, QStringLiteral("Reread"));
    table->SetRecNo(10);
    parts->MarkCurrent(true);
    table->SetRecNo(2900);
    parts->MarkCurrent(true);
    table->SetRecNo(1500);
    Log.clear();
    parts->StartEdit();
    table->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("posted"));
    parts->EndEdit(true);
    ASSERT_EQ(Log, QStringList{"Reread"}) << "the post read the rows again";
    EXPECT_LT(table->HeldCount(), 400) << "the marked rows are not held";
    EXPECT_EQ(CurrentId(parts), 1500);
    EXPECT_EQ(parts->SelectedCount(), 2);
    EXPECT_EQ(MarkedIds(parts), (QList<int>{10, 2900}));
    ASSERT_TRUE(parts->GotoFirstMarked());
    EXPECT_EQ(CurrentId(parts), 10);
    table->SetRecNo(2900);
    EXPECT_TRUE(parts->RowSelector()->IsCurrentInList());
}

// A post that places its row elsewhere in the order reads the rows around it again: the marks
// stay on their rows, the edited row's own mark too.
TEST_P(NodeRereadTest, MarksOutliveAPostThatPlacesTheRowAnew)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    static_cast<TMyTable *>(parts->DataSet())->SetIndexFieldNames(QStringLiteral("name"));
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    Mark(parts, {5, 3});                    // axle(3), gear(5)
    Rename(parts, 1, QStringLiteral("zz")); // bolt goes to the end
    EXPECT_EQ(CurrentId(parts), 1);
    EXPECT_EQ(MarkedIds(parts), (QList<int>{3, 5}));
    Rename(parts, 5, QStringLiteral("aa")); // a marked row goes to the top
    EXPECT_EQ(MarkedIds(parts), (QList<int>{5, 3}));
    for (int id : {1, 2, 3, 4, 5}) {
        GoTo(parts, id);
        EXPECT_EQ(parts->RowSelector()->IsCurrentInList(), id == 3 || id == 5) << id;
    }
}

// A loud re-read of a node that another user changed refreshes the look-up copy too, so a
// look-up shows the rows the node shows.
TEST_P(NodeRereadTest, TheLookupCopyFollowsTheNodesReread)
{
    TDataNode *parts = OpenParts();
    TDataSet *copy = parts->OpenLookupDataSet(nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, parts->DataSet()) << "a visible node looks up in a copy";
    ASSERT_TRUE(copy->Active());
    EXPECT_EQ(RowCount(copy), 5);
    copy->Locate(QStringLiteral("id"), 2);

    Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (6, 'pin', 60)"));
    Exec(QStringLiteral("UPDATE parts SET name = 'washer' WHERE id = 2"));
    parts->Requery();
    EXPECT_EQ(Names(parts), QStringLiteral("bolt,washer,axle,cog,gear,pin"));
    ASSERT_TRUE(copy->Active());
    EXPECT_EQ(copy->FieldByName(QStringLiteral("id"))->AsInteger(), 2) << "the copy's row kept";
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("washer"));
    EXPECT_EQ(RowCount(copy), 6);

    // A quiet re-read refreshes it as well.
    Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (7, 'rod', 70)"));
    parts->RefreshTree();
    EXPECT_EQ(RowCount(copy), 7);

    // A closed copy is opened again by the re-read.
    copy->Close();
    parts->Requery();
    EXPECT_TRUE(copy->Active());
    EXPECT_EQ(RowCount(copy), 7);
}

LV_MODEL_DB_DRIVERS(NodeRereadTest);
