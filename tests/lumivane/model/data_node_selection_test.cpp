// Marked rows of data nodes (the row selector), select-all, bookmarks as texts and moving.

#include "node_record_fixture.h"

#include "lumivane/model/nodes/row_selector.h"
#include "platform/engine/dbtables.h"

namespace {

// Rows are addressed by id throughout: GoTo moves by id, CurrentId and MarkedIds read ids back, so
// the expectations do not depend on what a bookmark looks like.
class NodeSelectionTest : public NodeRecordTest {
protected:
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    // The assertion leaves this helper, not the calling test: when an id is not found the failure
    // is recorded and the caller goes on from whatever row is current.
    void GoTo(TDataNode *node, int id)
    {
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), id));
    }
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }
    /// The ids of the marked rows, in the selector's order.
    static QList<int> MarkedIds(TDataNode *node)
    {
        TDataSet *ds = node->DataSet();
        // Reading the ids moves the node's own cursor from key to key, so the row that was current
        // is remembered first and made current again at the end. Callers may look at the current
        // row afterwards.
        const QByteArray current = ds->GetBookmark();
        QList<int> ids;
        for (const QByteArray &key : node->RowSelector()->KeyList()) {
            ds->GotoBookmark(key);
            ids << CurrentId(node);
        }
        ds->GotoBookmark(current);
        return ids;
    }
};

} // namespace

TEST_P(NodeSelectionTest, KeysStayInRecordOrder)
{
    TDataNode *parts = OpenParts();
    // The names order the rows otherwise than their bookmarks do.
    parts->DataSet()->SetIndexFieldNames(QStringLiteral("name"));
    // The marking order 2, 1, 5, 3 is neither the id order nor the name order, so the expected 3,
    // 1, 5, 2 can come only from the selector placing each key by its record's position.
    for (int id : {2, 1, 5, 3}) {
        GoTo(parts, id);
        parts->MarkCurrent(true);
    }
    GoTo(parts, 1);
    parts->MarkCurrent(true); // a second time: still one key
    EXPECT_EQ(parts->SelectedCount(), 4);
    // axle(3), bolt(1), gear(5), nut(2)
    EXPECT_EQ(MarkedIds(parts), (QList<int>{3, 1, 5, 2}));
    // Row 4 was never marked, so unmarking it must leave the list alone. Row 5 was, and taking it
    // out must keep the order of the other three.
    GoTo(parts, 4);
    parts->MarkCurrent(false); // not marked: nothing changes
    GoTo(parts, 5);
    parts->MarkCurrent(false);
    EXPECT_EQ(MarkedIds(parts), (QList<int>{3, 1, 2}));
    // Three marks remain, which is more than one row, so neither the single-row answer nor the
    // current-row-only answer may hold.
    EXPECT_TRUE(parts->MultiSelected());
    EXPECT_FALSE(parts->SingleSelected());
    EXPECT_FALSE(parts->IsCurrentRowOnly());
}

TEST_P(NodeSelectionTest, MarksAcrossTheFetchWindow)
{
    const DriverCase &c = GetParam();
    Exec(QStringLiteral("CREATE TABLE many (id %1 NOT NULL PRIMARY KEY)")
             .arg(QLatin1String(c.IntType)));
    // Both branches fill the table with the ids 1 to 3000 without a gap. In id order a row's
    // record number then equals its id, which the record numbers and ids compared below rely on.
    if (IsFirebird())
        Exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 3000) DO "
                            "BEGIN INSERT INTO many (id) VALUES (:i); i = i + 1; END END"));
    else
        Exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < 3000) INSERT INTO many (id) SELECT x FROM c"));
    TDataNode *node = AddTable(QStringLiteral("Many"), QStringLiteral("many"));
    auto *table = static_cast<TMyTable *>(node->DataSet());
    // Small packets and few blocks are set before opening, so that the table holds a small window
    // of the 3000 rows instead of all of them.
    table->SetPacketRecords(10);
    table->SetMaxBlocks(3);
    node->Open();
    // Marked in another order than the records', far apart: the first rows leave the window.
    for (int recNo : {2500, 7, 1200, 2999}) {
        table->SetRecNo(recNo);
        node->MarkCurrent(true);
    }
    // The marked rows 7, 1200, 2500 and 2999 lie hundreds of rows apart, so a window of fewer than
    // 100 rows cannot hold them together. Ordering and finding the keys therefore has to work for
    // rows outside it.
    EXPECT_LT(table->HeldCount(), 100);
    const QList<QByteArray> keys = node->RowSelector()->KeyList();
    ASSERT_EQ(keys.size(), 4);
    for (const QByteArray &key : keys) EXPECT_TRUE(node->RowSelector()->IsSelected(key));
    EXPECT_EQ(MarkedIds(node), (QList<int>{7, 1200, 2500, 2999}));
    // Row 1500 lies between marked rows but is not marked itself: a lookup by position among the
    // sorted keys must not take a neighbour for a match.
    table->SetRecNo(1500);
    EXPECT_FALSE(node->RowSelector()->IsSelected(table->GetBookmark()));
    // Emptied here so that the single search step counted below belongs to GotoFirstMarked. The
    // row reached is 7, the first in record order, although 2500 was marked first.
    Codes.clear();
    EXPECT_TRUE(node->GotoFirstMarked());
    EXPECT_EQ(CurrentId(node), 7);
    EXPECT_EQ(CodeCount(bcSearchStep), 1);
}

TEST_P(NodeSelectionTest, RangeStepsMarkAndUnmark)
{
    TDataNode *parts = OpenParts();
    // Extending a range takes two calls around each move: RangeStep with the direction while the
    // old row is still current, then RangeContinue on the new row. Swapping them with the move
    // would apply them to the wrong rows.
    TRowSelector *s = parts->RowSelector();
    TDataSet *ds = parts->DataSet();
    GoTo(parts, 2);
    // Three rows down from the anchor, then two back up.
    for (int i = 0; i < 3; ++i) {
        s->RangeStep(1);
        ds->Next();
        s->RangeContinue();
    }
    EXPECT_EQ(MarkedIds(parts), (QList<int>{2, 3, 4, 5}));
    // Going back from 5 to 4 to 3 shrinks the range toward the anchor at 2: rows 5 and 4 lose
    // their marks and 3 keeps its own.
    for (int i = 0; i < 2; ++i) {
        s->RangeStep(-1);
        ds->Prior();
        s->RangeContinue();
    }
    EXPECT_EQ(MarkedIds(parts), (QList<int>{2, 3}));
    // Up beyond the anchor marks the rows above it.
    for (int i = 0; i < 2; ++i) {
        s->RangeStep(-1);
        ds->Prior();
        s->RangeContinue();
    }
    // The first of these steps goes from 3 to 2 and unmarks 3, which brings the range back to its
    // anchor. The second goes on to 1 and marks it, so the anchor row 2 stays marked throughout.
    EXPECT_EQ(CurrentId(parts), 1);
    EXPECT_EQ(MarkedIds(parts), (QList<int>{1, 2}));
    // A plain click starts over with the row clicked.
    GoTo(parts, 5);
    // The click drops the anchor but not the marks made before it: 1 and 2 stay and 5 joins them.
    s->ClickRow();
    EXPECT_FALSE(s->HasAnchor());
    EXPECT_EQ(MarkedIds(parts), (QList<int>{1, 2, 5}));
    // There are marks already, so this call has nothing to add and the count stays at three.
    s->SelectIfEmpty(true);
    EXPECT_EQ(s->Count(), 3);
}

TEST_P(NodeSelectionTest, InvertedSelection)
{
    TDataNode *parts = OpenParts();
    TRowSelector *s = parts->RowSelector();
    parts->InvertSelection(); // nothing marked: nothing to invert
    EXPECT_FALSE(s->Inverted());
    // The selector itself refuses as well, so the rule that an empty selection cannot be inverted
    // does not rest on the node's method alone.
    s->Invert();
    EXPECT_FALSE(s->Inverted());
    GoTo(parts, 2);
    parts->MarkCurrent(true);
    GoTo(parts, 4);
    parts->MarkCurrent(true);
    // Row 4 is still current here, so this is the bookmark of a marked row; the one taken on row 1
    // belongs to an unmarked row. Inverting must swap the answers for the two.
    const QByteArray marked = parts->DataSet()->GetBookmark();
    GoTo(parts, 1);
    const QByteArray unmarked = parts->DataSet()->GetBookmark();
    Codes.clear();
    parts->InvertSelection();
    EXPECT_TRUE(s->Inverted());
    // The whole inversion is announced once, not once for each row whose answer changes.
    EXPECT_EQ(CodeCount(bcMarksChanged), 1);
    EXPECT_FALSE(s->IsSelected(marked));
    EXPECT_TRUE(s->IsSelected(unmarked));
    // The marks handed to actions are the rows the selector does not list.
    const TNodeRowMarks marks = parts->RowMarks();
    QList<int> ids;
    for (const QByteArray &b : marks.Bookmarks) {
        parts->DataSet()->GotoBookmark(b);
        ids << CurrentId(parts);
    }
    // Rows 2 and 4 are the marked ones among the five parts, which leaves 1, 3 and 5 for the
    // actions.
    EXPECT_EQ(ids, (QList<int>{1, 3, 5}));
    // Inverting twice restores the first answers, so the marks themselves must have survived the
    // inverted state.
    parts->InvertSelection();
    EXPECT_FALSE(s->Inverted());
    EXPECT_TRUE(s->IsSelected(marked));
}

TEST_P(NodeSelectionTest, KeysOfRowsThatAreGoneAreDropped)
{
    TDataNode *parts = OpenParts();
    for (int id : {2, 4}) {
        GoTo(parts, id);
        parts->MarkCurrent(true);
    }
    // The result tells whether a key was dropped. Both marked rows still exist, so it is false
    // here.
    EXPECT_FALSE(parts->RowSelector()->RemoveInvalidKeys());
    GoTo(parts, 4);
    // The row is deleted through the data set and not through the selector. The true result that
    // follows shows that its key was still listed until RemoveInvalidKeys looked for the row.
    parts->DataSet()->Delete();
    EXPECT_TRUE(parts->RowSelector()->RemoveInvalidKeys());
    EXPECT_EQ(MarkedIds(parts), QList<int>{2});
    // A second pass finds the remaining key valid and reports no change, so callers can use the
    // result to decide whether to announce anything.
    EXPECT_FALSE(parts->RowSelector()->RemoveInvalidKeys());
}

TEST_P(NodeSelectionTest, SelectAllAnnouncesOnlyChanges)
{
    TDataNode *parts = OpenParts();
    Codes.clear();
    parts->SetSelectAll(0); // no marks, same mode
    EXPECT_EQ(CodeCount(bcMarksChanged), 0);
    EXPECT_TRUE(parts->CanSelectAll());
    parts->SelectAllRows();
    EXPECT_TRUE(parts->AllSelected());
    EXPECT_TRUE(parts->HasSelectedRows());
    EXPECT_TRUE(parts->MultiSelected());
    EXPECT_FALSE(parts->CanSelectAll());
    // The codes were emptied before SetSelectAll(0), so this one notice covers both calls: none
    // for the call that changed nothing, one for entering select-all.
    EXPECT_EQ(CodeCount(bcMarksChanged), 1);
    // Marking a row leaves select-all.
    GoTo(parts, 3);
    parts->MarkCurrent(true);
    EXPECT_FALSE(parts->AllSelected());
    // Exactly the row just marked remains selected; leaving select-all does not turn all the rows
    // into single marks.
    EXPECT_TRUE(parts->SingleSelected());
    Codes.clear();
    parts->SetSelectAll(0); // same mode, but a row was marked
    EXPECT_EQ(CodeCount(bcMarksChanged), 1);
    EXPECT_EQ(parts->SelectedCount(), 0);
    // With no marks and no select-all, an open node with rows falls back to its current row.
    EXPECT_TRUE(parts->IsCurrentRowOnly());
    Codes.clear();
    parts->UnselectAllRows();
    EXPECT_EQ(CodeCount(bcMarksChanged), 0);
    // Applying a filter leaves select-all.
    parts->SelectAllRows();
    parts->ApplyFilters();
    EXPECT_FALSE(parts->AllSelected());
    // Without rows select-all cannot go on.
    Exec(QStringLiteral("DELETE FROM parts"));
    // The rows were deleted by a direct statement, so the node has to read again before it can
    // know that it is empty.
    parts->Requery();
    parts->SelectAllRows();
    EXPECT_FALSE(parts->AllSelected());
    EXPECT_FALSE(parts->GotoFirstMarked());
}

TEST_P(NodeSelectionTest, BookmarkTextsAndMoving)
{
    TDataNode *parts = OpenParts();
    SetTask(parts, dteAfterScroll, QStringLiteral("Scrolled"));
    GoTo(parts, 3);
    const QString text = parts->GetBookmarkText();
    EXPECT_FALSE(text.isEmpty());
    // The log is emptied after the first move, which may have run the scroll task itself. What it
    // holds afterwards comes from GotoBookmarkText.
    Log.clear();
    EXPECT_TRUE(parts->GotoBookmarkText(text));
    EXPECT_TRUE(Log.isEmpty()); // the row was current already: no move
    GoTo(parts, 5);
    EXPECT_TRUE(parts->GotoBookmarkText(text));
    EXPECT_EQ(CurrentId(parts), 3);
    // An empty text and a text that leads to no row both return false and leave row 3 current, so
    // a failed move does not lose the user's place.
    EXPECT_FALSE(parts->GotoBookmarkText(QString()));
    EXPECT_FALSE(parts->GotoBookmarkText(QStringLiteral("999999")));
    EXPECT_EQ(CurrentId(parts), 3);

    struct Step {
        int mode;
        int id;
    };
    // Each step starts from the row the step before reached, so the order of the cases matters.
    // From row 3, mode 0 goes to the first row 1, mode 2 to the next row 2, mode 3 to the last row
    // 5 and mode 1 to the prior row 4.
    for (const Step &step : {Step{0, 1}, Step{2, 2}, Step{3, 5}, Step{1, 4}}) {
        parts->Navigate(step.mode);
        EXPECT_EQ(CurrentId(parts), step.id) << step.mode;
    }
}

TEST_P(NodeSelectionTest, EmptyNodeAndFieldSteps)
{
    Exec(QStringLiteral("DELETE FROM parts"));
    TDataNode *parts = OpenParts();
    // Moving in an empty node must simply do nothing. There is no row to make a bookmark text of,
    // none to count as the current one and none to mark, which the checks after this confirm in
    // turn.
    parts->Navigate(3);
    EXPECT_TRUE(parts->GetBookmarkText().isEmpty());
    EXPECT_FALSE(parts->IsCurrentRowOnly());
    parts->MarkCurrent(true);
    EXPECT_EQ(parts->SelectedCount(), 0);

    TDataSet *ds = parts->DataSet();
    TField *id = ds->FieldByName(QStringLiteral("id"));
    TField *name = ds->FieldByName(QStringLiteral("name"));
    TField *qty = ds->FieldByName(QStringLiteral("qty"));
    // The fields stand in the order id, name, qty. A step beyond either end returns the field it
    // was given instead of null, so callers need no check for the ends.
    EXPECT_EQ(parts->NextField(id), name);
    EXPECT_EQ(parts->NextField(qty), qty);
    EXPECT_EQ(parts->PriorField(qty), name);
    EXPECT_EQ(parts->PriorField(id), id);
    // Hidden fields are stepped over: with name out of sight the field after id is qty.
    name->SetVisible(false);
    EXPECT_EQ(parts->NextField(id), qty);
}

TEST_P(NodeSelectionTest, ScrollingNoticesAndTasks)
{
    TDataNode *parts = OpenParts();
    SetTask(parts, dteBeforeScroll, QStringLiteral("Before"));
    SetTask(parts, dteAfterScroll, QStringLiteral("After"));
    bool arrowHeld = false;
    // The hook is global and captures a local by reference. Restore is declared after that local
    // and so is destroyed before it, which clears the hook on every way out of the test before the
    // reference can dangle.
    ArrowKeyHeldHook = [&] { return arrowHeld; };
    struct Restore {
        ~Restore() { ArrowKeyHeldHook = nullptr; }
    } restore;
    Codes.clear();
    Log.clear();
    parts->DataSet()->Next();
    EXPECT_EQ(Log, (QStringList{QStringLiteral("Before"), QStringLiteral("After")}));
    // A database server's rows redraw the tools at each step, unless an arrow key is held.
    EXPECT_EQ(CodeCount(bcUpdate), IsFirebird() ? 1 : 0);
    arrowHeld = true;
    Codes.clear();
    parts->DataSet()->Next();
    EXPECT_EQ(CodeCount(bcUpdate), 0);
    // With the controls disabled, or while the bus keeps its selections, no task runs.
    Log.clear();
    // Two separate conditions silence the tasks, and both moves are made before the log is
    // checked, so an entry from either one would fail the test.
    parts->DataSet()->DisableControls();
    parts->DataSet()->Next();
    parts->DataSet()->EnableControls();
    Bus()->SetState(bsKeepMarks, true);
    parts->DataSet()->Next();
    Bus()->SetState(bsKeepMarks, false);
    EXPECT_TRUE(Log.isEmpty());
}

TEST_P(NodeSelectionTest, MovingTheCurrentDetailAwayLeavesSelectAll)
{
    TDataNode *parts = OpenParts();
    TDataNode *other = AddTable(QStringLiteral("Other"), QStringLiteral("parts"));
    other->Open();
    Bus()->SetCurrentDetail(parts);
    parts->SelectAllRows();
    Bus()->SetCurrentDetailKeepingSelections(other, true);
    EXPECT_TRUE(parts->AllSelected());
    // The detail is set back to parts first, so that the next call really moves it away. The plain
    // setter leaves select-all, while the one keeping selections did not.
    Bus()->SetCurrentDetail(parts);
    Bus()->SetCurrentDetail(other);
    EXPECT_FALSE(parts->AllSelected());
}

LV_MODEL_DB_DRIVERS(NodeSelectionTest);
