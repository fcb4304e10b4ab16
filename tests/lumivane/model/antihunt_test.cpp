// The move-on rule of a data node: where the cursor goes after an edit, with and without
// marked rows.

#include "node_record_fixture.h"

#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/engine/dbtables.h"

namespace {

class AntihuntTest : public NodeRecordTest {
protected:
    /// The parts in name order: axle(3), bolt(1), cog(4), gear(5), nut(2); the node selected.
    TDataNode *OpenPartsByName(bool byName = true)
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        if (byName)
            static_cast<TMyTable *>(node->DataSet())->SetIndexFieldNames(QStringLiteral("name"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        Bus()->SelectNode(node);
        EXPECT_EQ(Bus()->SelectedNode(), node);
        return node;
    }
    void GoTo(TDataNode *node, int id)
    {
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), id));
    }
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }
    /// Renames the row of the id, which moves it to its new place in name order.
    void Rename(TDataNode *node, int id, const QString &name)
    {
        GoTo(node, id);
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(name);
        node->EndEdit(true);
        ASSERT_EQ(CurrentId(node), id);
    }
    void Mark(TDataNode *node, std::initializer_list<int> ids)
    {
        for (int id : ids) {
            GoTo(node, id);
            node->MarkCurrent(true);
        }
    }
};

} // namespace

TEST_P(AntihuntTest, StepsToTheNeighboursTheEditedRowHadBeforeItMoved)
{
    TDataNode *parts = OpenPartsByName();
    // "bolt" becomes "zz" and goes to the end; its old neighbours were axle(3) and cog(4).
    Rename(parts, 1, QStringLiteral("zz"));
    EXPECT_EQ(Names(parts), QStringLiteral("axle,cog,gear,nut,zz"));
    parts->AntihuntStep();
    EXPECT_EQ(CurrentId(parts), 4);

    Rename(parts, 4, QStringLiteral("aa")); // cog: between axle(3) and gear(5), now first
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 3);
}

TEST_P(AntihuntTest, TheLastRowStepsToTheLastRow)
{
    TDataNode *parts = OpenPartsByName();
    // "nut" was last; renamed "aa" it is first, and the step goes to the row now last.
    Rename(parts, 2, QStringLiteral("aa"));
    parts->AntihuntStep();
    EXPECT_EQ(CurrentId(parts), 5);
    // The first row mirrors it: "aa" renamed "zz" steps back to the row now first.
    Rename(parts, 2, QStringLiteral("zz"));
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 3);
}

TEST_P(AntihuntTest, WithoutRememberedRowsTheCursorMovesOnePlace)
{
    TDataNode *parts = OpenPartsByName();
    // Another node selected: nothing is remembered, and a step is a plain move.
    Bus()->SelectNode(nullptr);
    Rename(parts, 1, QStringLiteral("zz"));
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 2); // nut, before zz

    // Suspended: the same.
    Bus()->SelectNode(parts);
    parts->Antihunt()->Suspend();
    Rename(parts, 3, QStringLiteral("zzz"));
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 1);
    EXPECT_TRUE(parts->Antihunt()->Resume());
    EXPECT_FALSE(parts->Antihunt()->Resume());

    // Closing resets the suspension.
    parts->Antihunt()->Suspend();
    parts->Close();
    EXPECT_FALSE(parts->Antihunt()->IsSuspended());
}

TEST_P(AntihuntTest, NoStepWhileTheRecordIsEdited)
{
    TDataNode *parts = OpenPartsByName();
    GoTo(parts, 1);
    parts->StartEdit();
    parts->AntihuntStep();
    EXPECT_EQ(parts->DataSet()->State(), dsEdit);
    EXPECT_EQ(CurrentId(parts), 1);
    parts->CancelEdits();
}

TEST_P(AntihuntTest, MarkedRowsAreSteppedThroughInTurn)
{
    TDataNode *parts = OpenPartsByName();
    Mark(parts, {5, 3, 2}); // in name order: axle(3), gear(5), nut(2)
    GoTo(parts, 4);
    parts->Antihunt()->Reset();
    EXPECT_EQ(CurrentId(parts), 3); // the first marked row
    EXPECT_EQ(parts->Antihunt()->Marks().size(), 3);

    QList<int> visited;
    for (int i = 0; i < 4; ++i) {
        parts->AntihuntStep();
        visited << CurrentId(parts);
    }
    EXPECT_EQ(visited, (QList<int>{5, 2, 3, 5})); // wraps to the first
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 3);
    parts->AntihuntStepBack();
    EXPECT_EQ(CurrentId(parts), 2); // wraps to the last

    parts->Antihunt()->Finish();
    EXPECT_TRUE(parts->Antihunt()->Marks().isEmpty());
    EXPECT_EQ(parts->SelectedCount(), 3); // the marks themselves stay
}

// Each edit moves its row elsewhere in name order, so the post reads the rows around it again:
// the walk still goes through the marked rows in the order it started with.
TEST_P(AntihuntTest, MarkedRowsAreSteppedThroughWhenEditsMoveThem)
{
    TDataNode *parts = OpenPartsByName();
    Mark(parts, {5, 3, 2}); // axle(3), gear(5), nut(2)
    parts->Antihunt()->Reset();
    ASSERT_EQ(CurrentId(parts), 3);
    QList<int> visited;
    for (const char *name : {"zz", "aa", "mm"}) {
        Rename(parts, CurrentId(parts), QString::fromLatin1(name));
        parts->AntihuntStep();
        visited << CurrentId(parts);
    }
    EXPECT_EQ(visited, (QList<int>{5, 2, 3}));
    EXPECT_EQ(Names(parts), QStringLiteral("aa,bolt,cog,mm,zz"));
    EXPECT_EQ(parts->SelectedCount(), 3);
}

TEST_P(AntihuntTest, ASingleMarkIsDroppedWhenTheDialogTakesTheNode)
{
    TDataNode *parts = OpenPartsByName();
    Mark(parts, {5});
    GoTo(parts, 1);
    parts->Antihunt()->Reset();
    EXPECT_EQ(CurrentId(parts), 5);
    EXPECT_EQ(parts->SelectedCount(), 0);
    EXPECT_TRUE(parts->Antihunt()->Marks().isEmpty());
}

TEST_P(AntihuntTest, DeselectUnmarksEachEditedRow)
{
    TDataNode *parts = OpenPartsByName(false); // in id order
    parts->Antihunt()->SetDeselect(true);
    Mark(parts, {5, 3, 2});
    parts->Antihunt()->Reset();
    ASSERT_EQ(CurrentId(parts), 2);
    // Each edit unmarks its row and takes it off the list; the step goes to the next listed.
    // (The edits are given up: a write re-reads the rows, and their marks with them.)
    QList<int> visited;
    for (int i = 0; i < 2; ++i) {
        parts->StartEdit();
        parts->CancelEdits();
        parts->AntihuntStep();
        visited << CurrentId(parts);
    }
    EXPECT_EQ(visited, (QList<int>{3, 5}));
    EXPECT_EQ(parts->SelectedCount(), 1);
    EXPECT_EQ(parts->Antihunt()->Marks().size(), 1);
}

TEST_P(AntihuntTest, AssignedSettingsKeepTheNodeAndItsMarks)
{
    TDataNode *parts = OpenPartsByName();
    Mark(parts, {5, 3});
    parts->Antihunt()->Reset();
    TAntihunt copy;
    copy.SetEnabled(false);
    copy.SetDeselect(true);
    parts->SetAntihunt(&copy);
    EXPECT_FALSE(parts->Antihunt()->Enabled());
    EXPECT_TRUE(parts->Antihunt()->Deselect());
    EXPECT_EQ(parts->Antihunt()->Node(), parts);
    EXPECT_EQ(parts->Antihunt()->Marks().size(), 2);
    // A disabled rule takes no marks when a dialog takes the node.
    parts->Antihunt()->Finish();
    parts->Antihunt()->Reset();
    EXPECT_TRUE(parts->Antihunt()->Marks().isEmpty());
}

LV_MODEL_DB_DRIVERS(AntihuntTest);
