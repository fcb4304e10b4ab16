// Columns sized and dragged with the mouse over the title row: the fields keep the widths and the
// order, a bus whose fields are its own sees its content changed, a dragged title sorts nothing,
// and a user without the node's Design right can do neither.

#include "grid_fixture.h"

#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"

#include <QFontMetrics>
#include <QMouseEvent>

namespace {

// A press at `from`, moves to `to` in steps, and the release there.
void Drag(TSDbGrid *grid, const QPoint &from, const QPoint &to)
{
    QWidget *port = grid->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &release);
}

// The right border of a column in the title row.
QPoint TitleBorder(TSDbGrid *grid, int column)
{
    const QRect cell = grid->CellRect(column, 0);
    return QPoint(cell.left() + grid->ColumnWidth(column), 3);
}

QPoint TitleCentre(TSDbGrid *grid, int column)
{
    return QPoint(grid->CellRect(column, 0).center().x(), 3);
}

QStringList ColumnNames(TSDbGrid *grid)
{
    QStringList names;
    for (int c = 0; c < grid->FieldCount(); ++c) names << grid->Fields(c)->FieldName();
    return names;
}

} // namespace

TEST_F(GridTest, ATitleBorderDraggedSizesTheColumnAndTheFieldKeepsTheWidth)
{
    ASSERT_TRUE(m_node->MakeFieldsPersistent());
    Settle();
    TMonoGrid *grid = FindGrid();
    m_bus->StoreHash();
    const int before = grid->ColumnWidth(1);
    Drag(grid, TitleBorder(grid, 1), TitleBorder(grid, 1) + QPoint(60, 0));
    EXPECT_EQ(grid->ColumnWidth(1), before + 60);
    // The width in characters of the grid's font, without the cell's 4 pixels of margin.
    const int zero = QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(grid->Fields(1)->DisplayWidth(), (before + 60 - 4) / zero);
    EXPECT_TRUE(m_bus->ContentChanged()) << "the bus's own fields carry the width";
    // Nothing was sorted by the press on the title row.
    EXPECT_TRUE(DataSet()->IndexFieldNames().isEmpty());

    // A column is never sized below a few pixels.
    Drag(grid, TitleBorder(grid, 1), QPoint(0, 3));
    EXPECT_GE(grid->ColumnWidth(1), 4);
    EXPECT_LT(grid->ColumnWidth(1), 10);
}

TEST_F(GridTest, ATitleDraggedOntoAnotherMovesTheFieldAndSortsNothing)
{
    ASSERT_TRUE(m_node->MakeFieldsPersistent());
    Settle();
    TMonoGrid *grid = FindGrid();
    ASSERT_EQ(ColumnNames(grid), QStringList({"id", "name", "qty"}));
    m_bus->StoreHash();
    Drag(grid, TitleCentre(grid, 0), TitleCentre(grid, 2));
    EXPECT_EQ(ColumnNames(grid), QStringList({"name", "qty", "id"}));
    EXPECT_EQ(DataSet()->Fields()[2]->FieldName(), QStringLiteral("id")) << "the field order";
    EXPECT_EQ(grid->SelectedField()->FieldName(), QStringLiteral("id"));
    EXPECT_TRUE(DataSet()->IndexFieldNames().isEmpty()) << "a dragged title is no click";
    EXPECT_TRUE(m_bus->ContentChanged());

    // Let go left of the first column, it goes first; a short move is a click that sorts.
    Drag(grid, TitleCentre(grid, 2), QPoint(1, 3));
    EXPECT_EQ(ColumnNames(grid), QStringList({"id", "name", "qty"}));
    const QPoint title = TitleCentre(grid, 1);
    Drag(grid, title, title + QPoint(1, 0));
    Settle();
    EXPECT_EQ(DataSet()->IndexFieldNames(), QStringLiteral("name;id"));
}

TEST_F(GridTest, WithoutTheDesignRightColumnsKeepTheirWidthsAndPlaces)
{
    TMonoGrid *grid = FindGrid();
    m_node->Data()->Permission()->Design()->Deny();
    const int before = grid->ColumnWidth(1);
    Drag(grid, TitleBorder(grid, 1), TitleBorder(grid, 1) + QPoint(60, 0));
    EXPECT_EQ(grid->ColumnWidth(1), before);
    Drag(grid, TitleCentre(grid, 0), TitleCentre(grid, 2));
    EXPECT_EQ(ColumnNames(grid), QStringList({"id", "name", "qty"}));
}

TEST_F(GridTest, KeysThatSizeAColumnStoreItsWidth)
{
    TMonoGrid *grid = FindGrid();
    grid->SetSelectedIndex(1);
    const int before = grid->ColumnWidth(1);
    const int zero = QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('0'));
    grid->WidenColumn();
    EXPECT_EQ(grid->ColumnWidth(1), before + 5);
    EXPECT_EQ(grid->Fields(1)->DisplayWidth(), (before + 5 - 4) / zero);
}
