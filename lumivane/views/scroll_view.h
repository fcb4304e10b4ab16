#pragma once
// Record views that place records in cells themselves. TDataScroller ties a view's scroll bar
// and one field to a data set's cursor: it keeps a window of "buffered" rows around the current
// record (the rows on screen), moves the cursor for keys and scroll bar actions, reads the
// display text of any buffered row and locates a record by a filter condition. It never holds
// the records: each row is read from the data set when it is asked for (TDataSet::LookAtRecord).
// TScrollView is a grid of cells without fixed rows or columns over its own scroller; its
// subclasses decide how cells map to buffered rows. TDbListView is a one-column list of one
// field's values.

#include "platform/classes/component.h"
#include "platform/db/data_source.h"

#include <QAbstractScrollArea>
#include <QString>
#include <functional>

class QScrollBar;
class TDataSet;
class TField;

/// Scroll bar actions, as the platform's scroll messages number them.
enum TScrollCode : int {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};

class TDataScroller : public TDataLink {
public:
    /// The control whose scroll bar the scroller drives (not owned; may be null).
    explicit TDataScroller(QAbstractScrollArea *control);

    QAbstractScrollArea *Control() const { return m_control; }
    /// The shown field; cleared when the link is activated on another data set.
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    /// The shown field of the linked data set, or null.
    TField *Field() const;
    /// A field is set and the link is active.
    bool IsLinked() const;

    /// 0 none, 1 horizontal, 2 vertical (the default).
    int ScrollBarKind() const { return m_scrollBarKind; }
    void SetScrollBarKind(int kind);
    /// Sets the bar's range, page and position from the data set: for a data set that knows its
    /// record count the record numbers, else five positions (0 first, 2 between, 4 last).
    void UpdateScrollBar();
    /// The bar the scroller drives, or null.
    QScrollBar *ScrollBar() const;

    /// Moves the cursor for PgUp, PgDn, End, Home, Up and Down (Qt key codes); other keys do
    /// nothing. Only when linked.
    void KeyMove(int key);
    /// A scroll bar action; Position is the bar's track position for scPosition and scTrack.
    void ScrollMessage(TScrollCode code, int position);

    /// Rows buffered now (at most BufferCount), and the index of the current record among them.
    int RecordCount() const { return m_count; }
    int ActiveRecord() const { return m_active; }
    /// The current record's buffered row, 0 when not linked.
    int ActiveRow() const { return IsLinked() ? m_active : 0; }
    /// Moves the cursor to buffered row Row (when linked and it is another row).
    void GoToRow(int row);
    /// Makes the fields read buffered row Index (the current record again with ActiveRecord);
    /// false when no record stands there.
    bool LookAtRow(int index) const;
    /// The display text of the field in buffered row Index, or empty.
    QString RowText(int index) const;
    /// Moves to the first record that matches the data set's filter and Condition (the filter
    /// text is restored in every case); false when none matched or Condition is empty.
    bool LocateByFilter(const QString &condition);
    /// The first record (with First, or at the end), else the next one, wrapping to the first.
    void NextOrFirst(bool first);

    std::function<void(TDataScroller *)> OnScrolled;
    std::function<void(TDataScroller *)> OnDataSetChanged;
    std::function<void(TDataScroller *)> OnLayoutChanged;
    std::function<void(TDataScroller *)> OnActiveChanged;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;

public:
    /// Places the current record in the window of buffered rows and counts them again (after
    /// the buffer count changed).
    void PlaceActive();

private:
    QAbstractScrollArea *m_control;
    QString m_fieldName;
    TDataSet *m_lastDataSet = nullptr;
    int m_scrollBarKind = 2;
    int m_active = 0;
    int m_count = 0;
    bool m_settingBar = false;
};

/// A grid of cells without fixed rows or columns that shows the records its scroller buffers.
class TScrollView : public QAbstractScrollArea, public TComponent {
    LV_CLASS(TScrollView)

public:
    explicit TScrollView(TComponent *owner, QWidget *parent = nullptr);
    ~TScrollView() override;

    TDataScroller *Scroller() const { return m_scroller.get(); }
    TDataSource *DataSource() const { return m_scroller->DataSource(); }
    /// Another source clears the field and links the source.
    void SetDataSource(TDataSource *source);
    QString DataField() const { return m_scroller->FieldName(); }
    /// Another name (compared exactly) sets the field, rebuilds and calls FieldChanged.
    void SetDataField(const QString &name);
    /// The field's display text at the current record; empty when not linked.
    QString GetFieldText() const;
    /// True when the current text equals Text (ignoring case); else the scroller locates the
    /// first record of Condition.
    bool LocateText(const QString &text, const QString &condition);
    void NextOrFirst(bool first) { m_scroller->NextOrFirst(first); }

    // ---- the grid
    int ColCount() const { return m_colCount; }
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int value);
    int DefaultRowHeight() const { return m_rowHeight; }
    int DefaultColWidth() const { return m_colWidth; }
    int Row() const { return m_row; }
    int Col() const { return m_col; }
    /// Makes the cell current when SelectCell allows it; repaints.
    void SetCell(int col, int row);
    /// Rows that fit wholly in the view (at least 1).
    int VisibleRowCount() const;
    bool LinesVertValue() const { return m_linesVert; }
    bool LinesHorzValue() const { return m_linesHorz; }
    /// The cell under a viewport point (-1 for none).
    void MouseToCell(const QPoint &point, int &col, int &row) const;
    QRect CellRect(int col, int row) const;
    QRect CellRectAt(const QPoint &point) const;
    /// How many rebuilds ran (a rebuild lays the cells out again).
    int RebuildCount() const { return m_rebuilds; }
    /// Lays the cells out again for the data (skipped while one runs).
    void Rebuild();
    /// Selects the cell of the scroller's current record and repaints.
    void SyncRow();

protected:
    virtual void SetRowHeight();
    virtual void FieldChanged() {}
    /// Sets the row count and the scroller's buffer count for the view's size.
    virtual void Relayout() = 0;
    virtual void SetCurrentRow(int index) { SetCell(m_col, index); }
    virtual int GetCurrentRow() const { return m_row; }
    virtual void DataActiveChanged() { Rebuild(); }
    /// Whether the cell may become current.
    virtual bool SelectCell(int /*col*/, int /*row*/) { return true; }
    /// Paints one cell.
    virtual void DrawCell(QPainter &painter, int col, int row, const QRect &rect,
                          bool selected) = 0;
    void SetColCount(int value);
    void SetDefaultColWidth(int value) { m_colWidth = std::max(1, value); }
    void SetDefaultRowHeight(int value) { m_rowHeight = std::max(1, value); }
    void SetLines(bool vert, bool horz);
    bool InRebuild() const { return m_layoutLock > 0; }
    /// The font-based row height: the point size in pixels × 1.2 + 2 (+1 with horizontal lines).
    int FontRowHeight() const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    void ScrollBarAction(QScrollBar *bar, int action);

    std::unique_ptr<TDataScroller> m_scroller;
    int m_layoutLock = 0;
    bool m_mouseDown = false;
    int m_colCount = 1;
    int m_rowCount = 1;
    int m_rowHeight = 18;
    int m_colWidth = 64;
    int m_row = 0;
    int m_col = 0;
    bool m_linesVert = true;
    bool m_linesHorz = true;
    int m_rebuilds = 0;
};

/// A one-column list of one field's values of the records on screen.
class TDbListView : public TScrollView {
    LV_CLASS(TDbListView)

public:
    explicit TDbListView(TComponent *owner, QWidget *parent = nullptr);
    /// Fired on every data change of the scroller.
    std::function<void(TDbListView *)> OnDataChange;

protected:
    void Relayout() override;
    void DrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected) override;
    void keyPressEvent(QKeyEvent *event) override;
};
