/*
 * Composes the picture for a record drag by grabbing the grid's viewport once and copying strips
 * of it into a new pixmap. The pressed point becomes a column and a screen row, neighbouring rows
 * join it when several are marked, and the title strip and row strips are painted top down.
 * Rows(), HasTitle() and HotSpot() describe the last picture, so read them after GetDragImages().
 */
#include "lumivane/views/grid_drag.h"

#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_state.h"

#include <QPainter>

#include <algorithm>

TGridDragObject::TGridDragObject(TMonoGrid *grid, const QPoint &pressed)
    : m_grid(grid), m_pressed(pressed)
{}

QPixmap TGridDragObject::GetDragImages()
{
    m_rows.clear();
    m_hasTitle = false;
    int column = 0;
    int row = 0;
    m_grid->CellAt(m_pressed, column, row);
    if (column < 0) column = 0;
    if (row < 0) row = m_grid->CurrentScreenRow();
    QRect cell = m_grid->CellRect(column, row);
    // An empty cell gives a null pixmap, with no rows or title left over from an earlier call.
    if (cell.isEmpty()) return QPixmap();
    // The cell widened to the right edge of the next one.
    const QRect next = m_grid->CellRect(column + 1, row);
    if (!next.isEmpty()) cell.setRight(next.right());

    // Several marked rows show the rows around the pressed one.
    m_rows << row;
    TNodeViewState *state = m_grid->Node() ? ViewStateOf(m_grid->Node()) : nullptr;
    const int visible = m_grid->VisibleRowCount();
    const bool severalMarked =
        state && state->HasMarkedRows() && state->Selector().Count() != 1 && visible > 2;
    if (severalMarked) {
        int last = visible - 1;
        while (last > 0 && m_grid->CellRect(column, last).isEmpty()) --last;
        // The window of three shifts inward at the ends: with last = 9, row 0 gives 0, 1, 2, row 9
        // gives 7, 8, 9 and row 4 gives 3, 4, 5.
        if (row == 0)
            m_rows = {row, row + 1, row + 2};
        else if (row >= last)
            m_rows = {row - 2, row - 1, row};
        else
            m_rows = {row - 1, row, row + 1};
    }

    const int rowHeight = cell.height();
    int titleHeight = 0;
    QRect titleRect;
    if (m_grid->HasTitles()) {
        // The titles fill the space above screen row 0, so that row's top is their height.
        const int top = m_grid->CellRect(column, 0).top();
        titleHeight = std::max(0, top);
        titleRect = QRect(cell.left(), 0, cell.width(), titleHeight);
        m_hasTitle = titleHeight > 0;
    }
    const QPixmap canvas = m_grid->viewport()->grab();
    QPixmap picture(cell.width(), titleHeight + rowHeight * int(m_rows.size()));
    picture.fill(m_grid->palette().color(QPalette::Window));
    {
        QPainter painter(&picture);
        if (m_hasTitle) painter.drawPixmap(QPoint(0, 0), canvas.copy(titleRect));
        int y = titleHeight;
        for (int r : m_rows) {
            const QRect source(cell.left(), m_grid->CellRect(column, r).top(), cell.width(),
                               rowHeight);
            painter.drawPixmap(QPoint(0, y), canvas.copy(source));
            y += rowHeight;
        }
    }
    const int pressedAt = int(m_rows.indexOf(row));
    // With a title of 20, rows of 18 and the pressed row second, a press 5 below the cell's top
    // lands at y = 20 + 18 + 5 = 43.
    m_hotSpot =
        QPoint(std::max(2, m_pressed.x() - cell.left()),
               std::max(2, titleHeight + pressedAt * rowHeight + m_pressed.y() - cell.top()));
    return picture;
}
