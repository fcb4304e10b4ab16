// The record grid towards its bus: the focused grid selects its node, its current column is the
// bus's current field, and leaving an edited record with Down or Up steps on as the node's
// move-on rule says, also when the posted record left its place.

#include "grid_fixture.h"

#include "platform/engine/dbtables.h"

#include <QLineEdit>

TEST_F(GridEditingTest, TheFocusedGridSelectsItsNodeAndItsColumnIsTheCurrentField)
{
    EXPECT_EQ(m_bus->SelectedNode(), m_node);
    EXPECT_EQ(m_bus->GetActiveControl(), m_grid.get());
    ASSERT_NE(m_bus->GetCurrentField(), nullptr);
    EXPECT_EQ(m_bus->GetCurrentField()->FieldName(), QStringLiteral("name"));
    GridSelectColumn(m_grid.get(), 2);
    EXPECT_EQ(m_bus->GetCurrentField()->FieldName(), QStringLiteral("qty"));

    // Another control of the bus has the focus: the grid's column no longer speaks for it.
    QObject other;
    m_bus->SetActiveControl(&other);
    m_grid->clearFocus();
    GridSelectColumn(m_grid.get(), 0);
    EXPECT_EQ(m_grid->SelectedField()->FieldName(), QStringLiteral("id"));
    EXPECT_EQ(m_bus->GetCurrentField()->FieldName(), QStringLiteral("qty"));
    m_bus->SetActiveControl(nullptr);
}

TEST_F(GridEditingTest, LeavingAnEditedRecordStepsToItsFormerNeighbour)
{
    // Name order: axle(3), bolt(1), cam(8), cog(4), ...
    static_cast<TMyTable *>(DataSet())->SetIndexFieldNames(QStringLiteral("name"));
    ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), 1));
    Type(QStringLiteral("zz"));
    ASSERT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Down);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(1), QStringLiteral("zz"));
    // "zz" went to the end; Down goes to the row that followed "bolt".
    EXPECT_EQ(CurrentName(), QStringLiteral("cam"));

    // "cam" renamed "a" goes first; Up goes to the row that preceded it.
    Type(QStringLiteral("a"));
    Press(Qt::Key_Up);
    EXPECT_EQ(Stored(8), QStringLiteral("a"));
    EXPECT_EQ(CurrentName(), QStringLiteral("axle"));
}
