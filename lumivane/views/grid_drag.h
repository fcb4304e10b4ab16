#pragma once
// TGridDragObject: the picture a record drag of the record grid carries. It shows the pressed
// cell (widened over the next cell), the column's title above it, and, while several rows are
// marked, the rows around the pressed one, copied from what the grid shows.

#include <QList>
#include <QPixmap>
#include <QPoint>

class TMonoGrid;

class TGridDragObject {
public:
    /// A drag of the grid starting at the viewport point `pressed` (the press on a data cell).
    TGridDragObject(TMonoGrid *grid, const QPoint &pressed);

    TMonoGrid *Grid() const { return m_grid; }
    /// Builds the drag picture anew from the grid; the hot spot is the press within it.
    QPixmap GetDragImages();
    /// The screen rows of the last picture, top down.
    const QList<int> &Rows() const { return m_rows; }
    /// Whether the last picture has the column's title on top.
    bool HasTitle() const { return m_hasTitle; }
    /// The press within the last picture, at least (2, 2).
    QPoint HotSpot() const { return m_hotSpot; }

private:
    TMonoGrid *m_grid;
    QPoint m_pressed;
    QList<int> m_rows;
    bool m_hasTitle = false;
    QPoint m_hotSpot;
};
