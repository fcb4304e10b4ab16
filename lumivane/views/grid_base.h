#pragma once
// The grid base of the record grids. TSDbGrid is the program's data-aware grid: one row per
// record and one column per visible field of the data set behind its data source, a title row
// and an indicator column, keyboard, wheel and column stepping. It draws its rows itself over a
// scroll area and never holds the table: each paint asks the data set for the records on
// screen (TDataSet::LookAtRecord), so a grid over a table of a hundred million rows holds only
// the rows it shows. The vertical scroll bar counts records, not pixels, so its range stays
// within 32 bits whatever the row height; without a cheap record count it has three positions
// (first, between, last). TZqDbGrid adds the data bus the grid works for.

#include "lumivane/model/settings/settings.h"
#include "platform/classes/component.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDataSource;
class TDatabus;
class TField;
class TGridDataLink;
class TSDbGrid;

/// The in-place editor of a grid: a line edit over the current cell. It edits the text of the
/// current field; keys that move the cell or the record go to the grid.
class TInplaceEdit : public QLineEdit {
public:
    explicit TInplaceEdit(TSDbGrid *grid);
    TSDbGrid *Grid() const { return m_grid; }
    /// Puts the record into edit mode (when the grid may change the cell); true when editing.
    bool BeginEdit();
    /// The grid opens the editor on its current cell, or closes it.
    virtual void Opened() {}
    virtual void Closed() {}

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    /// A printable character typed into the editor; true when it is consumed (refused or
    /// taken otherwise).
    virtual bool CharTyped(QChar character);
    /// A key before the editor's own handling; true when consumed.
    virtual bool EditorKeyDown(int key, Qt::KeyboardModifiers modifiers);

private:
    TSDbGrid *m_grid;
};

/// A key typed into the grid: the grid and the character, which the handler may change or clear.
using TKeyPressEvent = std::function<void(TObject *sender, QChar &key)>;

class TSDbGrid : public QAbstractScrollArea, public TComponent {
    LV_CLASS(TSDbGrid)

public:
    explicit TSDbGrid(TComponent *owner, QWidget *parent = nullptr);
    ~TSDbGrid() override;

    // ---- Data
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    /// The data set of the data source when it is active, else null.
    TDataSet *ActiveDataSet() const;

    // ---- Options and look
    virtual TDBGridOptions Options() const { return m_options; }
    virtual void SetOptions(TDBGridOptions value);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    bool HasTitles() const { return m_options.Contains(dgTitles); }
    bool IsBrowsing() const;
    bool IsAlwaysEditing() const;
    /// Background of the data cells.
    QColor Color() const { return m_color; }
    void SetColor(const QColor &value);
    QColor FixedColorValue() const { return m_fixedColor; }
    void SetFixedColorValue(const QColor &value);
    QFont TitleFontValue() const { return m_titleFont; }
    void SetTitleFontValue(const QFont &value);

    // ---- Columns
    /// The columns: the visible fields of the data set in field order.
    int FieldCount() const { return int(m_columns.size()); }
    TField *Fields(int index) const;
    int ColumnWidth(int index) const;
    void SetColumnWidth(int index, int width);
    /// The current data column; -1 without columns.
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int value);
    TField *SelectedField() const;
    /// 1 with the indicator column, else 0 (columns are counted with the fixed one).
    int FixedCols() const { return m_options.Contains(dgIndicator) ? 1 : 0; }
    /// First visible column, counted with the fixed column.
    int LeftCol() const { return m_leftCol + FixedCols(); }
    /// Data columns that are at least partly visible.
    int VisibleColCount() const;
    /// The whole data rows the grid has room for (at least 1).
    int VisibleRowCount() const;
    int DefaultRowHeight() const { return m_rowHeight; }
    /// The screen row (0 for the top data row) of the current record.
    int CurrentScreenRow() const { return m_row; }
    /// The text the cell of data column `column` and screen row `row` shows; empty when no
    /// record stands there.
    QString CellText(int column, int row) const;
    /// The cell rectangle of data column `column` and screen row `row` (viewport coordinates);
    /// empty when not visible.
    QRect CellRect(int column, int row) const;
    /// The data column and screen row under a viewport point; -1 for the fixed column or title
    /// row, -2 outside any cell.
    void CellAt(const QPoint &point, int &column, int &row) const;

    // ---- Column stepping and editing state
    bool CanMoveColumn() const;
    bool CanSizeColumn() const;
    /// The data column whose right border lies under a viewport point of the title row (3
    /// pixels either side); -1 for none.
    int ColumnBorderAt(const QPoint &point) const;
    /// The user may size and drag columns with the mouse (columns exist; sizing also needs
    /// dgColumnResize).
    virtual bool CanReshapeColumns() const;
    /// The user sizes a column, or drags one over the titles, now.
    bool ColumnGestureActive() const { return m_sizingColumn >= 0 || m_columnDragging; }
    /// The column whose title is being dragged over the titles (-1 when none).
    int DraggedColumn() const { return m_columnDragging ? m_dragColumn : -1; }
    /// Ends a column drag over the titles without moving the column.
    void CancelColumnDrag();
    void WidenColumn();
    void NarrowColumn();
    void ScrollToSelectedColumn();
    /// The in-place editor is shown.
    bool EditorMode() const;
    /// Shows the editor over the current cell (when the grid may show it) or hides it; hiding
    /// first stores the editor's changed text into the field.
    void SetEditorMode(bool value);
    /// The in-place editor; null until it is first shown.
    TInplaceEdit *InplaceEditor() const { return m_editor; }
    bool IsEditorShowing() const;
    bool GridEditorFocused() const;
    virtual bool IsCellEditing() const { return GridEditorFocused(); }
    /// Opens the editor again when the grid always shows it.
    void ReopenEditor();
    /// Hides and shows the editor again, so that it takes the current cell's rules anew.
    void RefreshEditor();
    /// The editor may be shown: editing is on, rows are not selected whole, the link is active
    /// and a field is selected.
    virtual bool CanEditShow() const;
    /// The current cell may be changed: the grid is not read-only, the link is active and not
    /// read-only, and the field can be modified.
    virtual bool CanEditModify() const;
    /// The editor shows text the user changed that the field does not hold yet.
    bool EditorModified() const;
    /// The editor shows the field's text again (the user's change is dropped).
    void ResetEditor();
    /// The link's data (the editor's changed text) goes into the field; the record must be in
    /// edit. The data set calls it before it posts.
    void UpdateRecord();
    /// Esc in the editor: a changed text is reset; an unchanged one cancels the record's edit.
    virtual void EditorEscape();
    /// Drops the record's edit or insert.
    virtual void CancelRecordEdit();
    /// Puts the record into edit mode when the grid may change records at all (it is not
    /// read-only, the link is active and writable), whether or not the current cell takes
    /// typing; true when the record is being edited.
    bool EditLink();

    void BeginQuiet() { ++m_quiet; }
    void EndQuiet() { m_quiet = std::max(0, m_quiet - 1); }
    bool IsQuiet() const { return m_quiet > 0; }
    bool InLayout() const { return m_inLayout; }

    TKeyPressEvent OnTextKey;
    void DoTextKey(QChar &key);

    /// Runs the grid's key handling as for a pressed key (the roller and the wheel use it).
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    /// One wheel step: Delta +1 up, -1 down; with Ctrl the grid's WheelWithCtrl instead.
    void WheelStep(int delta, bool ctrl);

    // Enter action chain and hooks that subclasses refine.
    virtual void EnterAction();
    virtual void NextCell();
    virtual void StepRow(bool down);
    virtual void BeforeEditToggle() {}
    virtual void WheelWithCtrl(int /*delta*/) {}
    /// Picks the screen position of the current record again and repaints; the data link
    /// calls it after the data set changed.
    void DataChanged();
    /// Rebuilds the columns from the data set's fields.
    virtual void LayoutChanged();

protected:
    // What subclasses paint and hook.
    /// Paints one data cell; the data set looks at the cell's record meanwhile.
    virtual void DrawDataCell(QPainter &painter, const QRect &rect, int column, TField *field,
                              int screenRow, bool currentRow);
    /// Paints the title cell of a column.
    virtual void DrawTitleCell(QPainter &painter, const QRect &rect, int column, TField *field);
    /// Paints the indicator cell of a row.
    virtual void DrawIndicatorCell(QPainter &painter, const QRect &rect, int screenRow,
                                   bool currentRow);
    virtual void LinkActive(bool value);
    virtual void ColEnter() {}
    virtual void TitleClick(int /*column*/) {}
    /// The user changed column widths with the mouse.
    virtual void ColWidthsChanged() {}
    /// The user dragged column `from` onto the place of column `to`: the field takes the place
    /// of the other in the data set's field order, and stays the selected column.
    virtual void ColumnMoved(int from, int to);
    /// A left press in the title row: sizing starts on a column border (true: the press is
    /// taken), a press on a title arms dragging that column.
    bool StartColumnGesture(const QPoint &point);
    /// The release that ends a sizing or a drag (true: the release is taken).
    bool FinishColumnGesture(const QPoint &point);
    /// The grid's own handling of a key; true when it used the key.
    virtual bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    virtual void DataSetScrolled(int distance);
    virtual TInplaceEdit *CreateEditor();
    /// Leaving the grid (or its editor) for another control of the window.
    virtual void DoExit() {}
    /// Stores a text the user typed into the field (its edit text).
    virtual void StoreEditorText(TField *field, const QString &text);
    /// The record's edit state changed (posted, cancelled or begun).
    virtual void EditingChanged();
    /// Moves the editor over the current cell, or hides it when the cell is out of view.
    void PlaceEditor();
    /// A character typed into the grid while editing is on: the editor opens with it.
    void ShowEditorChar(QChar character);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

    QColor m_color;
    QColor m_fixedColor;
    QFont m_titleFont;
    TDBGridOptions m_options;

private:
    friend class TGridDataLink;
    friend class TInplaceEdit;
    void UpdateData();
    void EditorLostFocus(QFocusEvent *event);
    /// Hides the editor without storing its text.
    void HideEditorQuietly();
    void UpdateScrollBars();
    void UpdateVerticalScrollBar();
    void PlaceCurrentRow();
    void MoveToScrollPosition(int value);
    int TitleHeight() const;
    int IndicatorWidth() const;
    int DataLeft() const;

    std::unique_ptr<TGridDataLink> m_link;
    TInplaceEdit *m_editor = nullptr;
    bool m_editorShown = false;
    bool m_pressOnCurrentCell = false;
    // Column sizing and dragging by the mouse.
    int m_sizingColumn = -1;
    int m_gestureStartX = 0;
    int m_sizingStartWidth = 0;
    int m_dragColumn = -1;
    bool m_columnDragging = false;
    std::vector<TField *> m_columns;
    std::vector<int> m_widths;
    int m_selectedIndex = -1;
    int m_leftCol = 0; // first visible data column
    int m_row = 0;     // screen row of the current record
    int m_rowHeight = 18;
    int m_quiet = 0;
    bool m_inLayout = false;
    bool m_readOnly = false;
    bool m_wheelRunning = false;
    bool m_settingScroll = false;
    bool m_countPending = false;
};

/// A grid that works for a data bus.
class TZqDbGrid : public TSDbGrid {
    LV_CLASS(TZqDbGrid)

public:
    explicit TZqDbGrid(TComponent *owner, QWidget *parent = nullptr) : TSDbGrid(owner, parent) {}

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus) { m_dataBus = bus; }
    void LayoutChanged() override;
    /// While the grid has the focus: it becomes the bus's active control and the bus selects
    /// the grid's data set.
    void NotifyBusFocus();
    /// The bus's current field follows the grid's selected column (unless another control of
    /// the bus has the focus); then the CurrentFieldChanged hook runs.
    void NotifyCurrentField();

protected:
    /// The grid or its in-place editor has the focus.
    bool IsGridFocused() const;
    virtual void CurrentFieldChanged() {}
    void ColEnter() override;

private:
    TDatabus *m_dataBus = nullptr;
};

// Column stepping on any grid; each answers true when the selection really moved.
bool GridSelectColumn(TSDbGrid *grid, int index);
bool GridSelectFirstColumn(TSDbGrid *grid);
bool GridSelectLastColumn(TSDbGrid *grid);
bool GridMoveColumn(TSDbGrid *grid, int delta);
bool GridSelectNextColumn(TSDbGrid *grid);
bool GridSelectPriorColumn(TSDbGrid *grid);
bool GridNextCell(TSDbGrid *grid);
bool GridPriorCell(TSDbGrid *grid);
/// Opens the editor with all its text selected when it is not shown.
void GridOpenEditor(TSDbGrid *grid);
bool GridEditorFocused(const TSDbGrid *grid);
bool GridEditingEnabled(const TSDbGrid *grid);

/// The text a grid cell shows for a field of the record the data set looks at.
QString GridCellText(TField *field);
