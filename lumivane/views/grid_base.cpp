/*
 * Shows the records of a data set as rows and its visible fields as columns, reading neighbouring
 * records by looking at them at an offset from the current one, without moving the data set. The
 * data link reports changes, which end in LayoutChanged for the columns and in DataChanged for the
 * rows; both then place the editor and repaint. m_row is the screen row of the current record and
 * m_selectedIndex the current column, and painting, mouse hits and scroll bars all reckon from
 * them. One line editor lies over the current cell; its text must reach the field before the
 * column changes. Keys go from the editor to the grid and from there to the data set or the column
 * stepping functions at the end, while TZqDbGrid also tells the data bus about focus and current
 * field.
 */
#include "lumivane/views/grid_base.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/views/roller.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kIndicatorWidth = 12;
// The cap applies before the 4 pixels of margin are added, so a default column is at most 324
// pixels wide.
constexpr int kMaxDefaultColumnWidth = 320;
// The lower limit for sizing with the mouse only; SetColumnWidth itself goes down to 1, and
// NarrowColumn has a limit of its own.
constexpr int kMinColumnWidth = 4;

// Makes the data set look at its current record again when painting ends, however it ends.
struct LookGuard {
    // May be null, in which case nothing is done at the end. The look is put back in the
    // destructor, so early returns and exceptions are covered too.
    TDataSet *DataSet;
    ~LookGuard()
    {
        if (DataSet) DataSet->LookAtRecord(0);
    }
};

} // namespace

LV_PUBLISHED(TSDbGrid, TComponent) {}
LV_PUBLISHED(TZqDbGrid, TSDbGrid) {}

/// The grid's link to its data source.
class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TSDbGrid *grid) : m_grid(grid) {}

protected:
    void ActiveChanged() override { m_grid->LinkActive(Active()); }
    void DataSetChanged() override { m_grid->DataChanged(); }
    void DataSetScrolled(int distance) override { m_grid->DataSetScrolled(distance); }
    void RecordChanged(TField *) override
    {
        // A value changed from outside is repainted and also taken into the open editor, unless
        // the user has typed there: text not yet stored must not be overwritten.
        m_grid->viewport()->update();
        if (m_grid->EditorMode() && !m_grid->EditorModified()) m_grid->ResetEditor();
    }
    void EditingChanged() override { m_grid->EditingChanged(); }
    void LayoutChanged() override { m_grid->LayoutChanged(); }
    void UpdateData() override { m_grid->UpdateData(); }

private:
    TSDbGrid *m_grid;
};

QString GridCellText(TField *field)
{
    if (!field) return {};
    // The field's extension knows value lists and scrambled fields; a field of a data set that
    // no node owns shows its own display text.
    if (TFieldExt *ext = FieldExtOf(field)) return ext->GetDisplayText();
    return field->DisplayText();
}

// --- TInplaceEdit --------------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TSDbGrid *grid) : QLineEdit(grid->viewport()), m_grid(grid)
{
    setObjectName(QStringLiteral("InplaceEditor"));
    setFrame(false);
    hide();
}

// Puts the record into edit mode before the text is touched. UpdateData stores text only in the
// edit or insert state, so each key that changes the text has to pass here first; false means that
// the change must not happen.
bool TInplaceEdit::BeginEdit()
{
    TDataSet *ds = m_grid->ActiveDataSet();
    if (!ds || !m_grid->CanEditModify()) return false;
    if (ds->State() == dsBrowse) {
        // Entering edit mode reloads the text: the user's selection is kept.
        const int start = selectionStart();
        // Starting the edit can lead to ResetEditor, which selects all the text. With the caret at
        // 2 in "abcd", the next typed letter would then replace the whole text instead of going in
        // at 2.
        const int length = int(selectedText().size());
        const int caret = cursorPosition();
        m_grid->m_link->Edit();
        // QLineEdit gives -1 as the selection start when nothing is selected; then only the caret
        // is put back.
        if (start >= 0)
            setSelection(start, length);
        else
            setCursorPosition(caret);
    }
    return m_grid->m_link->Editing();
}

// The result says whether the character is used up. True swallows it with a beep when the record
// cannot be edited; false lets the line edit insert it.
bool TInplaceEdit::CharTyped(QChar)
{
    if (BeginEdit()) return false;
    QApplication::beep();
    return true;
}

// Returns true for a key that is dealt with here and false for one the line edit should carry out.
// Keys that step rows or cells go to the grid; keys that delete, cut or paste pass to the line
// edit only after BeginEdit has succeeded.
bool TInplaceEdit::EditorKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter together with a modifier does nothing, but it is still used up and does not
            // reach the line edit.
            if (modifiers == Qt::NoModifier) m_grid->EnterAction();
            return true;
        case Qt::Key_Escape:
            m_grid->EditorEscape();
            return true;
        case Qt::Key_Tab:
            if (ctrl)
                m_grid->focusNextChild();
            else
                GridNextCell(m_grid);
            return true;
        case Qt::Key_Backtab:
            GridPriorCell(m_grid);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            m_grid->KeyDown(key, modifiers);
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
            // Without Ctrl these keys move the caret inside the text; with Ctrl they go to the
            // first or last record.
            if (!ctrl) return false;
            m_grid->KeyDown(key, modifiers);
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (BeginEdit()) return false;
            QApplication::beep();
            return true;
        case Qt::Key_V:
        case Qt::Key_X:
            if (!ctrl) return false;
            if (BeginEdit()) return false;
            QApplication::beep();
            return true;
        default:
            return false;
    }
}

bool TInplaceEdit::event(QEvent *event)
{
    // Tab and Shift+Tab step the grid's cells, they do not move the focus.
    if (event->type() == QEvent::KeyPress) {
        // Qt's own event handling would use Tab to change the focus before keyPressEvent ever saw
        // it, so both keys are passed on directly here.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TInplaceEdit::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    // Keys of the numeric keypad carry a modifier of their own; without it the keypad's Enter
    // counts as a plain Enter.
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_M && mods == Qt::ControlModifier) {
        key = Qt::Key_Return;
        mods = {};
    }
    bool handled = false;
    const bool ran = RunGuarded([&] {
        if (EditorKeyDown(key, mods)) {
            handled = true;
            return;
        }
        // Control characters (below 32) and Delete (127) are no typed text, and neither is
        // anything pressed with Ctrl.
        const QString text = event->text();
        handled = text.size() == 1 && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127 &&
                  !(mods & Qt::ControlModifier) && CharTyped(text.at(0));
    });
    // When the guarded part fails the key is used up as well, so the line edit does not change the
    // text after an action that did not succeed.
    if (handled || !ran) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TInplaceEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_grid->EditorLostFocus(event);
}

// --- TSDbGrid ------------------------------------------------------------------------------------

TSDbGrid::TSDbGrid(TComponent *owner, QWidget *parent)
    : QAbstractScrollArea(parent), TComponent(owner), m_link(std::make_unique<TGridDataLink>(this))
{
    m_options = TDBGridOptions::FromBits(6268);
    // A new grid only shows data; editing has to be switched on through SetOptions.
    m_options.Exclude(dgEditing);
    m_color = palette().color(QPalette::Base);
    m_fixedColor = palette().color(QPalette::Button);
    m_titleFont = font();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves have to arrive without a pressed button too, because the cursor changes over the
    // column borders of the titles.
    viewport()->setMouseTracking(true);
    // Both bars count columns and records, not pixels, hence steps of 1.
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    m_rowHeight = fontMetrics().height() + 4;
}

TSDbGrid::~TSDbGrid()
{
    // The link calls back into the grid, so it is taken off its source while the grid's members
    // still exist.
    m_link->SetDataSource(nullptr);
}

TDataSource *TSDbGrid::DataSource() const
{
    return m_link->DataSource();
}

void TSDbGrid::SetDataSource(TDataSource *source)
{
    if (source == m_link->DataSource()) return;
    // The link reports a change of its active state only; a switch between two active
    // sources is taken here as well.
    m_link->SetDataSource(source);
    // When the active state did change, this runs a second time after the link's own call, which
    // only builds the same layout again.
    LinkActive(m_link->Active());
}

TDataSet *TSDbGrid::ActiveDataSet() const
{
    return m_link->Active() ? m_link->DataSet() : nullptr;
}

void TSDbGrid::SetOptions(TDBGridOptions value)
{
    if (value == m_options) return;
    m_options = value;
    UpdateScrollBars();
    viewport()->update();
}

bool TSDbGrid::IsBrowsing() const
{
    TDataSet *ds = ActiveDataSet();
    return ds && ds->State() == dsBrowse;
}

bool TSDbGrid::IsAlwaysEditing() const
{
    return m_options.Contains(dgEditing) && m_options.Contains(dgAlwaysShowEditor);
}

void TSDbGrid::SetColor(const QColor &value)
{
    if (value == m_color) return;
    m_color = value;
    viewport()->update();
}

void TSDbGrid::SetFixedColorValue(const QColor &value)
{
    if (value == m_fixedColor) return;
    m_fixedColor = value;
    viewport()->update();
}

void TSDbGrid::SetTitleFontValue(const QFont &value)
{
    m_titleFont = value;
    // The title height follows this font and leaves more or less room for rows, so the vertical
    // range has to be worked out again.
    UpdateScrollBars();
    viewport()->update();
}

TField *TSDbGrid::Fields(int index) const
{
    return index >= 0 && index < FieldCount() ? m_columns[size_t(index)] : nullptr;
}

int TSDbGrid::ColumnWidth(int index) const
{
    return index >= 0 && index < FieldCount() ? m_widths[size_t(index)] : 0;
}

void TSDbGrid::SetColumnWidth(int index, int width)
{
    // Widths below 1 are raised to 1. Columns to the right move along with the change, which is
    // why the open editor is placed again afterwards.
    if (index < 0 || index >= FieldCount() || width == m_widths[size_t(index)]) return;
    m_widths[size_t(index)] = std::max(1, width);
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TSDbGrid::SetSelectedIndex(int value)
{
    if (FieldCount() == 0) {
        m_selectedIndex = -1;
        return;
    }
    // Any index outside the columns is pulled to the nearest one; only a grid without columns has
    // -1.
    value = std::clamp(value, 0, FieldCount() - 1);
    if (value == m_selectedIndex) return;
    // The editor closes on the cell it leaves (its text goes into the field) and opens again on
    // the new one when the grid always shows it.
    const bool reopen = m_editorShown;
    // This has to come before the index changes: UpdateData finds the field through
    // m_selectedIndex, and the text would otherwise land in the new column's field. If storing
    // throws, the old column stays selected.
    SetEditorMode(false);
    m_selectedIndex = value;
    // The selected column comes into view.
    if (m_selectedIndex < m_leftCol) {
        m_leftCol = m_selectedIndex;
    } else {
        // With equal columns of which three fit, selecting column 5 from a left column of 0 moves
        // the left column to 3, so that 3, 4 and 5 are shown.
        while (m_leftCol < m_selectedIndex && m_selectedIndex >= m_leftCol + VisibleColCount())
            ++m_leftCol;
    }
    UpdateScrollBars();
    viewport()->update();
    ColEnter();
    if (reopen) ReopenEditor();
}

TField *TSDbGrid::SelectedField() const
{
    return Fields(m_selectedIndex);
}

int TSDbGrid::TitleHeight() const
{
    return HasTitles() ? QFontMetrics(m_titleFont).height() + 4 : 0;
}

int TSDbGrid::IndicatorWidth() const
{
    return m_options.Contains(dgIndicator) ? kIndicatorWidth : 0;
}

int TSDbGrid::DataLeft() const
{
    return IndicatorWidth();
}

// Counts a column that is cut off at the right edge as well. With an indicator of 12, a viewport
// of 250 and columns of 100, the columns start at 12, 112 and 212, so the result is 3 although the
// third shows only 38 pixels.
int TSDbGrid::VisibleColCount() const
{
    const int width = viewport()->width();
    int x = DataLeft();
    int n = 0;
    for (int c = m_leftCol; c < FieldCount() && x < width; ++c, ++n) x += ColumnWidth(c);
    return n;
}

// Counts whole rows only, and at least one even in a tiny viewport: a height of 200 less a title
// of 20 gives 10 rows of 18 pixels.
int TSDbGrid::VisibleRowCount() const
{
    return std::max(1, (viewport()->height() - TitleHeight()) / m_rowHeight);
}

QString TSDbGrid::CellText(int column, int row) const
{
    TDataSet *ds = ActiveDataSet();
    TField *field = Fields(column);
    if (!ds || !field || row < 0) return {};
    LookGuard guard{ds};
    // Screen rows become record offsets by taking off m_row: with the current record in row 3, row
    // 5 is the record 2 further on. The guard returns to the current record after the text has
    // been read.
    return ds->LookAtRecord(row - m_row) ? GridCellText(field) : QString();
}

// Gives an empty rectangle for a cell that is scrolled out to the left or starts beyond the
// viewport; PlaceEditor relies on this to hide the editor. The row is not checked against the
// number of records.
QRect TSDbGrid::CellRect(int column, int row) const
{
    if (column < m_leftCol || column >= FieldCount() || row < 0) return {};
    int x = DataLeft();
    for (int c = m_leftCol; c < column; ++c) x += ColumnWidth(c);
    const int y = TitleHeight() + row * m_rowHeight;
    if (x >= viewport()->width() || y >= viewport()->height()) return {};
    return QRect(x, y, ColumnWidth(column), m_rowHeight);
}

// A row of -1 is the title line and a column of -1 the indicator; -2 means that nothing was hit.
// The row may lie below the last record, so callers have to test that the record exists.
void TSDbGrid::CellAt(const QPoint &point, int &column, int &row) const
{
    column = -2;
    row = -2;
    if (point.x() < 0 || point.y() < 0) return;
    const int th = TitleHeight();
    row = point.y() < th ? -1 : (point.y() - th) / m_rowHeight;
    if (point.x() < DataLeft()) {
        column = -1;
        return;
    }
    int x = DataLeft();
    for (int c = m_leftCol; c < FieldCount(); ++c) {
        x += ColumnWidth(c);
        if (point.x() < x) {
            column = c;
            return;
        }
    }
    column = -2;
}

bool TSDbGrid::CanMoveColumn() const
{
    return ActiveDataSet() && FieldCount() > 1;
}

bool TSDbGrid::CanSizeColumn() const
{
    return DataSource() && isEnabled() && FieldCount() > 0 && m_selectedIndex >= 0;
}

int TSDbGrid::ColumnBorderAt(const QPoint &point) const
{
    if (!HasTitles() || point.y() < 0 || point.y() >= TitleHeight()) return -1;
    int x = DataLeft();
    for (int c = m_leftCol; c < FieldCount() && x < viewport()->width(); ++c) {
        x += ColumnWidth(c);
        // Three pixels to either side of a column's right edge count as its border: an edge at 62
        // is caught from 59 to 65.
        if (std::abs(point.x() - x) <= 3) return c;
    }
    return -1;
}

bool TSDbGrid::CanReshapeColumns() const
{
    return ActiveDataSet() && FieldCount() > 0;
}

// Returns true only when sizing begins, which ends the handling of the press. A press on a title
// merely notes the column and returns false, since it is not yet known whether it becomes a drag
// or a click.
bool TSDbGrid::StartColumnGesture(const QPoint &point)
{
    m_dragColumn = -1;
    m_columnDragging = false;
    if (!CanReshapeColumns()) return false;
    // Borders are tried before titles, because the border zone lies inside the title cells and
    // would otherwise start a drag.
    const int border = m_options.Contains(dgColumnResize) ? ColumnBorderAt(point) : -1;
    if (border >= 0) {
        m_sizingColumn = border;
        m_gestureStartX = point.x();
        m_sizingStartWidth = ColumnWidth(border);
        return true;
    }
    int column = 0;
    int row = 0;
    CellAt(point, column, row);
    if (row == -1 && column >= 0 && FieldCount() > 1) {
        m_dragColumn = column;
        m_gestureStartX = point.x();
    }
    return false;
}

// Returns true when the release ended a sizing or a real drag. A title press that never became a
// drag gives false, and mouseReleaseEvent goes on to treat it as a click.
bool TSDbGrid::FinishColumnGesture(const QPoint &point)
{
    if (m_sizingColumn >= 0) {
        m_sizingColumn = -1;
        viewport()->unsetCursor();
        // The widths were already applied while the mouse moved; this call comes once, at the end
        // of the gesture.
        ColWidthsChanged();
        return true;
    }
    const int from = m_dragColumn;
    m_dragColumn = -1;
    if (!m_columnDragging) return false;
    m_columnDragging = false;
    viewport()->unsetCursor();
    // The column goes where the mouse let it go: before the first or after the last column
    // when released beyond them.
    int to = 0;
    int row = 0;
    // The point is pulled into the data area first, so a release above the titles still finds its
    // column.
    CellAt(QPoint(std::max(point.x(), DataLeft()), std::max(point.y(), 0)), to, row);
    if (to < 0) to = point.x() < DataLeft() ? 0 : FieldCount() - 1;
    if (to != from && from >= 0 && from < FieldCount()) ColumnMoved(from, to);
    viewport()->update();
    return true;
}

void TSDbGrid::CancelColumnDrag()
{
    if (!m_columnDragging) return;
    m_dragColumn = -1;
    m_columnDragging = false;
    viewport()->unsetCursor();
    viewport()->update();
}

void TSDbGrid::ColumnMoved(int from, int to)
{
    TField *field = Fields(from);
    TField *target = Fields(to);
    if (!field || !target) return;
    // Hidden fields have an index but no column, so the target field's own index is used. With the
    // fields A, H (hidden) and B, dragging A onto column 1 gives A the index 2, not 1.
    field->SetIndex(target->Index());
    LayoutChanged();
    const auto it = std::find(m_columns.begin(), m_columns.end(), field);
    // The moved field stays selected; its new column is looked up because the layout has just been
    // built again.
    if (it != m_columns.end()) SetSelectedIndex(int(it - m_columns.begin()));
}

void TSDbGrid::WidenColumn()
{
    if (!CanSizeColumn()) return;
    const int w = ColumnWidth(m_selectedIndex) + 5;
    // A step that would make the column as wide as the viewport or wider is refused as a whole.
    if (w >= viewport()->width()) return;
    SetColumnWidth(m_selectedIndex, w);
    ColWidthsChanged();
}

void TSDbGrid::NarrowColumn()
{
    if (!CanSizeColumn()) return;
    const int w = ColumnWidth(m_selectedIndex) - 5;
    // A column of 8 pixels can still shrink to 3, while one of 7 would come to 2 and stays as it
    // is.
    if (w <= 2) return;
    SetColumnWidth(m_selectedIndex, w);
    ColWidthsChanged();
}

void TSDbGrid::ScrollToSelectedColumn()
{
    if (!CanMoveColumn()) return;
    const int first = m_leftCol;
    const int last = m_leftCol + VisibleColCount() - 1;
    if (m_selectedIndex >= first && m_selectedIndex <= last) return;
    BeginQuiet();
    const int index = m_selectedIndex;
    // SetSelectedIndex returns at once for an unchanged index, so the index is cleared to make it
    // run its scrolling. In quiet mode TZqDbGrid does not report this as a change of field.
    m_selectedIndex = -1;
    SetSelectedIndex(index);
    EndQuiet();
}

void TSDbGrid::DoTextKey(QChar &key)
{
    if (OnTextKey) OnTextKey(this, key);
}

// --- in-place editor ---------------------------------------------------------------------------

bool TSDbGrid::EditorMode() const
{
    return m_editorShown;
}

// Tells whether the editor may be shown, which does not mean that its text may be changed; that is
// what CanEditModify tests. A field that cannot be modified can therefore still be opened to read
// or copy its text.
bool TSDbGrid::CanEditShow() const
{
    return m_options.Contains(dgEditing) && !m_options.Contains(dgRowSelect) && ActiveDataSet() &&
           SelectedField() && !InState(csDestroying);
}

bool TSDbGrid::CanEditModify() const
{
    TField *field = SelectedField();
    return !m_readOnly && m_link->Active() && !m_link->ReadOnly() && field && field->CanModify();
}

TInplaceEdit *TSDbGrid::CreateEditor()
{
    return new TInplaceEdit(this);
}

void TSDbGrid::StoreEditorText(TField *field, const QString &text)
{
    field->SetText(text);
}

void TSDbGrid::SetEditorMode(bool value)
{
    if (value) {
        if (m_editorShown || !CanEditShow()) return;
        // The editor is created at its first use and kept; closing only hides it.
        if (!m_editor) m_editor = CreateEditor();
        // The flag is set before the calls below because PlaceEditor does nothing without it.
        m_editorShown = true;
        m_editor->Opened();
        ResetEditor();
        PlaceEditor();
        if (hasFocus() || isActiveWindow()) m_editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_editorShown) return;
    // The changed text goes into the field first; when the field refuses it the editor stays.
    UpdateData();
    // Cleared before the focus moves: EditorLostFocus returns at once when the flag is off, so the
    // text is not stored again and DoExit is not called.
    m_editorShown = false;
    if (m_editor->hasFocus()) setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    m_editor->Closed();
}

bool TSDbGrid::IsEditorShowing() const
{
    // m_editorShown means that the editor is open; it can still be hidden while its cell is
    // scrolled out of view, so the widget's own visibility is tested too.
    return isVisible() && m_options.Contains(dgEditing) && m_editor && m_editorShown &&
           m_editor->isVisible();
}

bool TSDbGrid::GridEditorFocused() const
{
    return IsEditorShowing() && m_editor->hasFocus();
}

void TSDbGrid::ReopenEditor()
{
    if (IsAlwaysEditing()) GridOpenEditor(this);
}

void TSDbGrid::RefreshEditor()
{
    if (!GridEditorFocused()) return;
    // Closing stores changed text in the field, and opening reads the field again.
    SetEditorMode(false);
    SetEditorMode(true);
}

bool TSDbGrid::EditorModified() const
{
    return m_editorShown && m_editor->isModified();
}

void TSDbGrid::ResetEditor()
{
    if (!m_editor) return;
    TField *field = ActiveDataSet() ? SelectedField() : nullptr;
    // The editor takes the field's Text, while the painted cell takes GridCellText, so the two can
    // differ. Clearing the modified mark keeps a freshly loaded text from being written back.
    m_editor->setText(field ? field->Text() : QString());
    m_editor->setModified(false);
    m_editor->selectAll();
}

void TSDbGrid::PlaceEditor()
{
    if (!m_editorShown) return;
    const QRect r = CellRect(m_selectedIndex, m_row);
    if (r.isEmpty()) {
        // The editor only goes out of sight here and stays open with its text; it appears again
        // once the cell is back in view.
        m_editor->hide();
        return;
    }
    m_editor->setGeometry(r.adjusted(1, 1, -1, -1));
    m_editor->show();
}

void TSDbGrid::UpdateData()
{
    if (!m_editorShown || !m_editor->isModified()) return;
    TDataSet *ds = ActiveDataSet();
    TField *field = SelectedField();
    // Text is stored only while the record is being edited or inserted; in the browse state
    // nothing is written.
    if (!ds || !field || (ds->State() != dsEdit && ds->State() != dsInsert)) return;
    // Storing can throw when the field refuses the text. The modified mark is cleared only
    // afterwards, so refused text still counts as changed.
    StoreEditorText(field, m_editor->text());
    m_editor->setModified(false);
}

void TSDbGrid::UpdateRecord()
{
    if (m_link->Editing()) m_link->UpdateRecord();
}

void TSDbGrid::EditingChanged()
{
    viewport()->update();
    // Posted or cancelled: the editor shows what the field now holds.
    if (m_editorShown && IsBrowsing()) ResetEditor();
}

void TSDbGrid::EditorEscape()
{
    // Escape works in two steps: the first press brings back the field's text, and the next one,
    // with nothing left to restore, cancels the record's edit. A grid that always shows its editor
    // keeps it open.
    if (EditorModified()) {
        ResetEditor();
        return;
    }
    CancelRecordEdit();
    if (!IsAlwaysEditing()) HideEditorQuietly();
}

void TSDbGrid::CancelRecordEdit()
{
    TDataSet *ds = ActiveDataSet();
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Cancel();
}

bool TSDbGrid::EditLink()
{
    // Unlike CanEditModify this looks at the grid and the link only, not at the selected field.
    if (m_readOnly || !m_link->Active() || m_link->ReadOnly()) return false;
    if (m_link->DataSet()->State() == dsBrowse) m_link->Edit();
    return m_link->Editing();
}

void TSDbGrid::ShowEditorChar(QChar character)
{
    GridOpenEditor(this);
    if (!m_editorShown) return;
    m_editor->selectAll();
    // The character goes through the editor's own key handling as if typed there, so BeginEdit
    // runs first and a field that cannot be modified beeps. Key code 0 matches no command key. As
    // all the text is selected, the character replaces it.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QApplication::sendEvent(m_editor, &press);
}

// Closes the editor without UpdateData: typed text that was not stored is dropped. It serves the
// cases where there is no longer a field or an edit to store into.
void TSDbGrid::HideEditorQuietly()
{
    if (!m_editorShown) return;
    m_editorShown = false;
    if (m_editor->hasFocus()) setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    m_editor->Closed();
}

void TSDbGrid::EditorLostFocus(QFocusEvent *event)
{
    // Focus that moves between the editor and its grid stays inside the control and is no reason
    // to close.
    QWidget *now = QApplication::focusWidget();
    if (now == this || now == m_editor || !m_editorShown) return;
    // Another window (a dialog, a message) leaves the edit as it is.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // If the field refuses the text, the user is brought back into the editor and it remains open.
    if (!RunGuarded([this] { UpdateData(); })) {
        m_editor->setFocus();
        return;
    }
    m_editorShown = false;
    m_editor->hide();
    m_editor->Closed();
    DoExit();
}

// --- data link ---------------------------------------------------------------------------------

void TSDbGrid::LinkActive(bool value)
{
    // The text is dropped, not stored, because a closed data set has no record to take it.
    if (!value) HideEditorQuietly();
    LayoutChanged();
    if (value) {
        // A newly opened data set starts with its current record in the top row; PlaceCurrentRow
        // then moves it down if the screen would not be filled.
        m_row = 0;
        PlaceCurrentRow();
    }
    UpdateScrollBars();
    viewport()->update();
}

void TSDbGrid::LayoutChanged()
{
    m_inLayout = true;
    // Remembered so that the same field stays selected wherever its column ends up. The old
    // pointer is only compared with the new columns and never followed, since its data set may be
    // gone.
    TField *selected = SelectedField();
    m_columns.clear();
    m_widths.clear();
    if (TDataSet *ds = ActiveDataSet()) {
        const QFontMetrics fm(font());
        const QFontMetrics tfm(m_titleFont);
        const int zero = fm.horizontalAdvance(QLatin1Char('0'));
        for (TField *f : ds->Fields()) {
            if (!f->Visible()) continue;
            m_columns.push_back(f);
            // The wider of the data width and the label counts. Ten characters of 7 pixels give
            // 70, and a label of 90 makes the column 94; sixty characters give 420, which is cut
            // to 320 and becomes 324.
            const int w =
                std::max(f->DisplayWidth() * zero, tfm.horizontalAdvance(f->DisplayLabel()));
            m_widths.push_back(std::min(w, kMaxDefaultColumnWidth) + 4);
        }
    }
    const auto it = std::find(m_columns.begin(), m_columns.end(), selected);
    // If the selected field has no column any more, the old index is kept as far as it fits: with
    // column 3 of four gone, column 2 is selected.
    m_selectedIndex = m_columns.empty() ? -1
                                        : (it != m_columns.end()
                                               ? int(it - m_columns.begin())
                                               : std::clamp(m_selectedIndex, 0, FieldCount() - 1));
    m_leftCol = std::clamp(m_leftCol, 0, std::max(0, FieldCount() - 1));
    m_inLayout = false;
    if (m_editorShown && !SelectedField()) HideEditorQuietly();
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TSDbGrid::DataChanged()
{
    PlaceCurrentRow();
    UpdateVerticalScrollBar();
    // Text the user has changed stays; otherwise the editor follows the field of what may now be
    // another record.
    if (m_editorShown && !m_editor->isModified()) ResetEditor();
    PlaceEditor();
    viewport()->update();
}

void TSDbGrid::DataSetScrolled(int distance)
{
    // Another record: the editor closes unless the grid always shows it.
    if (distance != 0 && !IsAlwaysEditing()) HideEditorQuietly();
    // The current record moves down the screen by the distance scrolled, and DataChanged brings
    // the row back into range. In the last of ten rows, one step gives row 10, which is pulled
    // back to 9, so the records move up instead.
    m_row += distance;
    DataChanged();
}

// Finds the screen row for the current record. It keeps the wanted row as far as possible, but
// leaves no empty rows above the first record, nor below the last one while earlier records could
// fill them.
void TSDbGrid::PlaceCurrentRow()
{
    TDataSet *ds = ActiveDataSet();
    if (!ds) {
        m_row = 0;
        return;
    }
    LookGuard guard{ds};
    const int visible = VisibleRowCount();
    m_row = std::clamp(m_row, 0, visible - 1);
    // Only rows the data set holds before the current one can stand above it.
    int before = 0;
    while (before < m_row && ds->LookAtRecord(-(before + 1))) ++before;
    // If row 5 is wanted but only 2 records come before the current one, it moves up to row 2.
    m_row = before;
    // With ten rows, the current record in row 4 and 2 records after it, only seven rows are used.
    // The row then goes down to 7, provided that enough earlier records can be looked at.
    int after = 0;
    while (m_row + 1 + after < visible && ds->LookAtRecord(after + 1)) ++after;
    // At the end of the data the screen is filled from above.
    while (m_row + 1 + after < visible && ds->LookAtRecord(-(m_row + 1))) ++m_row;
}

// --- scroll bars ---------------------------------------------------------------------------------

void TSDbGrid::UpdateScrollBars()
{
    // Setting a range or value makes Qt call scrollContentsBy; this flag keeps the grid's own
    // changes from being taken for the user's scrolling.
    m_settingScroll = true;
    QScrollBar *h = horizontalScrollBar();
    // The sum starts at the first column, not at m_leftCol, so that it does not depend on how far
    // the grid is scrolled.
    int total = DataLeft();
    for (int w : m_widths) total += w;
    // Columns scroll one at a time; when all of them fit there is nothing to scroll.
    h->setRange(0, total <= viewport()->width() ? 0 : std::max(0, FieldCount() - 1));
    h->setPageStep(std::max(1, VisibleColCount()));
    h->setValue(m_leftCol);
    m_settingScroll = false;
    UpdateVerticalScrollBar();
}

void TSDbGrid::UpdateVerticalScrollBar()
{
    // Counting may cost a statement: the first screen is painted before the count is asked.
    if (m_countPending) return;
    // Many calls before the next turn of the event loop end in a single update, which reads the
    // state as it is then. The grid is the timer's context, so nothing runs after it is destroyed.
    m_countPending = true;
    QTimer::singleShot(0, this, [this] {
        m_countPending = false;
        m_settingScroll = true;
        QScrollBar *v = verticalScrollBar();
        TDataSet *ds = ActiveDataSet();
        const int visible = VisibleRowCount();
        if (!ds || ds->IsEmpty()) {
            v->setRange(0, 0);
        } else if (ds->RecordCountKnown()) {
            // The bar counts records: its range stays in 32 bits whatever the row height.
            const int count = ds->RecordCount();
            // The value is the number of records above the screen. With 100 records and ten rows
            // the range is 0 to 90; with record 25 in row 4 the value is 25 - 1 - 4 = 20.
            v->setRange(0, std::max(0, count - visible));
            v->setPageStep(visible);
            const int recNo = ds->State() == dsInsert ? 0 : ds->RecNo();
            // Without a record number, as during an insert, the bar stays where it is.
            if (recNo > 0) v->setValue(std::clamp(recNo - 1 - m_row, 0, v->maximum()));
        } else {
            // While the count is not known the bar has just three places: start, somewhere
            // between, and end.
            v->setRange(0, 2);
            v->setPageStep(1);
            v->setValue(ds->Bof() ? 0 : (ds->Eof() ? 2 : 1));
        }
        m_settingScroll = false;
    });
}

void TSDbGrid::MoveToScrollPosition(int value)
{
    TDataSet *ds = ActiveDataSet();
    // A record that is being edited or inserted is not left through the scroll bar.
    if (!ds || ds->State() != dsBrowse) return;
    QScrollBar *v = verticalScrollBar();
    if (value >= v->maximum()) {
        ds->Last();
    } else if (value <= 0) {
        m_row = 0;
        ds->First();
    } else if (v->maximum() == 2 && !ds->RecordCountKnown()) {
        ds->MoveBy(VisibleRowCount());
    } else {
        // The record at the top of the screen becomes the current one.
        m_row = 0;
        // Bar values count from 0 and record numbers from 1: value 20 asks for record 21, the
        // reverse of what UpdateVerticalScrollBar sets.
        ds->SetRecNo(value + 1);
    }
}

void TSDbGrid::scrollContentsBy(int, int)
{
    if (m_settingScroll) return;
    const int h = horizontalScrollBar()->value();
    if (h != m_leftCol) {
        m_leftCol = std::clamp(h, 0, std::max(0, FieldCount() - 1));
        PlaceEditor();
        viewport()->update();
    }
    const int v = verticalScrollBar()->value();
    MoveToScrollPosition(v);
}

// --- painting ----------------------------------------------------------------------------------

void TSDbGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, m_color);
    const int th = TitleHeight();
    const int iw = IndicatorWidth();
    const QColor lineColor = palette().color(QPalette::Mid);
    // Titles.
    if (th > 0) {
        if (iw > 0) {
            const QRect corner(0, 0, iw, th);
            painter.fillRect(corner, m_fixedColor);
            painter.setPen(lineColor);
            painter.drawRect(corner.adjusted(0, 0, -1, -1));
        }
        int x = DataLeft();
        for (int c = m_leftCol; c < FieldCount() && x < area.width(); ++c) {
            const QRect r(x, 0, ColumnWidth(c), th);
            DrawTitleCell(painter, r, c, Fields(c));
            x += ColumnWidth(c);
        }
        if (x < area.width()) painter.fillRect(QRect(x, 0, area.width() - x, th), m_fixedColor);
    }
    TDataSet *ds = ActiveDataSet();
    if (!ds) return;
    LookGuard guard{ds};
    // Rounded up so that a row cut off at the bottom is painted as well: 170 pixels with rows of
    // 18 give 10, where VisibleRowCount says 9.
    const int rows = (area.height() - th + m_rowHeight - 1) / m_rowHeight;
    for (int r = 0; r < rows; ++r) {
        const int offset = r - m_row;
        if (!ds->LookAtRecord(offset)) {
            // No record at a positive offset means that the data has ended. Above the current
            // record a row may be missing while later ones exist, so only that row is skipped.
            if (offset > 0) break;
            continue;
        }
        const int y = th + r * m_rowHeight;
        const bool current = offset == 0;
        if (iw > 0) DrawIndicatorCell(painter, QRect(0, y, iw, m_rowHeight), r, current);
        int x = DataLeft();
        for (int c = m_leftCol; c < FieldCount() && x < area.width(); ++c) {
            const QRect cell(x, y, ColumnWidth(c), m_rowHeight);
            painter.save();
            // The clip keeps a cell's drawing out of its neighbours, also where DrawDataCell is
            // overridden.
            painter.setClipRect(cell);
            DrawDataCell(painter, cell, c, Fields(c), r, current);
            painter.restore();
            x += ColumnWidth(c);
        }
        painter.setPen(lineColor);
        if (m_options.Contains(dgRowLines))
            painter.drawLine(DataLeft(), y + m_rowHeight - 1, x - 1, y + m_rowHeight - 1);
        if (m_options.Contains(dgColLines)) {
            int lx = DataLeft();
            for (int c = m_leftCol; c < FieldCount() && lx < area.width(); ++c) {
                lx += ColumnWidth(c);
                painter.drawLine(lx - 1, y, lx - 1, y + m_rowHeight - 1);
            }
        }
    }
}

void TSDbGrid::DrawTitleCell(QPainter &painter, const QRect &rect, int, TField *field)
{
    painter.fillRect(rect, m_fixedColor);
    painter.setPen(palette().color(QPalette::Mid));
    // Qt draws an outline one pixel beyond the rectangle's width and height, so it is made smaller
    // to stay inside the cell.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(m_titleFont);
    const QString label = field ? field->DisplayLabel() : QString();
    painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(m_titleFont).elidedText(label, Qt::ElideRight, rect.width() - 4));
}

void TSDbGrid::DrawIndicatorCell(QPainter &painter, const QRect &rect, int, bool currentRow)
{
    painter.fillRect(rect, m_fixedColor);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    if (!currentRow) return;
    // The arrow of the current record.
    painter.setBrush(palette().color(QPalette::ButtonText));
    painter.setPen(Qt::NoPen);
    const int cy = rect.center().y();
    const QPoint arrow[3] = {QPoint(rect.left() + 3, cy - 4), QPoint(rect.left() + 3, cy + 4),
                             QPoint(rect.left() + 8, cy)};
    painter.drawPolygon(arrow, 3);
    painter.setBrush(Qt::NoBrush);
}

void TSDbGrid::DrawDataCell(QPainter &painter, const QRect &rect, int column, TField *field, int,
                            bool currentRow)
{
    const bool selected = currentRow && column == m_selectedIndex;
    // Only the selected cell fills its background; the others keep the colour that paintEvent has
    // laid under the whole area.
    if (selected) {
        painter.fillRect(rect, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        painter.setPen(palette().color(QPalette::Text));
    }
    const Qt::Alignment align = field && field->Alignment() == taRightJustify ? Qt::AlignRight
                                : field && field->Alignment() == taCenter     ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
    painter.drawText(
        rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | align,
        painter.fontMetrics().elidedText(GridCellText(field), Qt::ElideRight, rect.width() - 4));
}

void TSDbGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (TDataSet *ds = ActiveDataSet()) {
        // The link is asked for as many records as there are rows before the current row is
        // placed, since PlaceCurrentRow can only look at records the data set holds.
        m_link->SetBufferCount(VisibleRowCount());
        Q_UNUSED(ds);
        PlaceCurrentRow();
    }
    UpdateScrollBars();
    PlaceEditor();
}

bool TSDbGrid::viewportEvent(QEvent *event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

void TSDbGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TSDbGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --- keys, wheel, mouse ------------------------------------------------------------------------

void TSDbGrid::keyPressEvent(QKeyEvent *event)
{
    // Commands are tried first, typed text second. What neither uses goes on to the scroll area.
    int key = event->key();
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+M is a plain Enter.
    if (key == Qt::Key_M && mods == Qt::ControlModifier) {
        key = Qt::Key_Return;
        mods = {};
    }
    bool handled = true;
    const bool ran = RunGuarded([&] {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (mods == Qt::NoModifier) EnterAction();
        } else if (key == Qt::Key_F2 && mods == Qt::NoModifier && m_options.Contains(dgEditing)) {
            // F2 opens the editor on the current cell.
            GridOpenEditor(this);
        } else {
            handled = HandleKey(key, mods);
        }
    });
    // A failed command counts as used too, so its key is not taken for typed text afterwards.
    if (handled || !ran) {
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.size() == 1) {
        QChar ch = text.at(0);
        if ((ch == QLatin1Char('+') || ch == QLatin1Char('-'))) {
            if (!m_options.Contains(dgEditing)) {
                if (ch == QLatin1Char('+'))
                    WidenColumn();
                else
                    NarrowColumn();
            }
            event->accept();
            return;
        }
        // A key held with Alt, Ctrl or Meta is a command (a menu mnemonic, a short cut), never
        // text: it neither searches nor starts an edit.
        const bool printable = ch.unicode() >= 32 && ch.unicode() != 127 &&
                               !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if ((!m_options.Contains(dgEditing) || m_options.Contains(dgRowSelect)) && printable &&
            IsBrowsing()) {
            DoTextKey(ch);
            event->accept();
            return;
        }
        // With editing on, a typed character opens the editor and replaces the cell's text.
        if (m_options.Contains(dgEditing) && printable) {
            RunGuarded([&] { ShowEditorChar(ch); });
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TSDbGrid::KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    HandleKey(key, modifiers);
}

bool TSDbGrid::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Without an active data set the row keys do nothing but still count as handled.
    TDataSet *ds = ActiveDataSet();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Up:
            if (ds) ds->Prior();
            return true;
        case Qt::Key_Down:
            if (ds) ds->Next();
            return true;
        case Qt::Key_PageUp:
            if (ds) ds->MoveBy(-VisibleRowCount());
            return true;
        case Qt::Key_PageDown:
            if (ds) ds->MoveBy(VisibleRowCount());
            return true;
        case Qt::Key_Home:
            if (ctrl) {
                if (ds) ds->First();
            } else {
                GridSelectFirstColumn(this);
            }
            return true;
        case Qt::Key_End:
            if (ctrl) {
                if (ds) ds->Last();
            } else {
                GridSelectLastColumn(this);
            }
            return true;
        case Qt::Key_Left:
            GridSelectPriorColumn(this);
            return true;
        case Qt::Key_Right:
            GridSelectNextColumn(this);
            return true;
        case Qt::Key_Tab:
            // False leaves the key to Qt, so Tab moves the focus on when the grid does not claim
            // it.
            if (!m_options.Contains(dgTabs) || ctrl) return false;
            GridNextCell(this);
            return true;
        case Qt::Key_Backtab:
            if (!m_options.Contains(dgTabs) || ctrl) return false;
            GridPriorCell(this);
            return true;
        case Qt::Key_Escape:
            // Esc drops the record's edit.
            if (!ds || (ds->State() != dsEdit && ds->State() != dsInsert)) return false;
            CancelRecordEdit();
            return true;
        default:
            return false;
    }
}

void TSDbGrid::EnterAction()
{
    if (IsShuttingDown() || InState(csDestroying)) return;
    // Enter inside a cell being edited stores it and goes on to the next cell. Otherwise Enter
    // opens or closes the editor, and a grid that always shows the editor only makes sure that it
    // is open.
    if (IsCellEditing()) {
        UpdateRecord();
        NextCell();
        return;
    }
    if (!m_options.Contains(dgEditing)) return;
    if (IsAlwaysEditing()) {
        GridOpenEditor(this);
        return;
    }
    BeforeEditToggle();
    if (m_editorShown)
        SetEditorMode(false);
    else
        GridOpenEditor(this);
}

void TSDbGrid::NextCell()
{
    // After the last column the next record's first column follows. The step can throw, and then
    // the column stays where it was.
    if (m_selectedIndex >= FieldCount() - 1) {
        StepRow(true);
        GridSelectFirstColumn(this);
    } else {
        GridSelectNextColumn(this);
    }
}

void TSDbGrid::StepRow(bool down)
{
    HandleKey(down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
}

void TSDbGrid::WheelStep(int delta, bool ctrl)
{
    // Moving a record can run further events; a wheel turn that arrives meanwhile is dropped, so
    // steps do not nest. TRestore clears the flag at the end, whatever happens.
    if (m_wheelRunning) return;
    TRestore<bool> running(m_wheelRunning, true);
    if (ctrl)
        WheelWithCtrl(delta);
    else
        HandleKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
}

void TSDbGrid::wheelEvent(QWheelEvent *event)
{
    // One row per wheel event, however far the wheel turned.
    const QPoint d = event->angleDelta();
    if (d.y() != 0) WheelStep(d.y() > 0 ? 1 : -1, event->modifiers() & Qt::ControlModifier);
    event->accept();
}

void TSDbGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressOnCurrentCell = false;
    // Any press first closes the editor (its text goes into the field).
    if (!RunGuarded([this] { SetEditorMode(false); })) return;
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        ShowRoller(this, event->position().toPoint().x(), event->position().toPoint().y(), false);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (StartColumnGesture(event->position().toPoint())) return;
    int column = 0;
    int row = 0;
    CellAt(event->position().toPoint(), column, row);
    // A title is clicked at its release, unless the column was dragged meanwhile.
    if (row == -1 && column >= 0) return;
    TDataSet *ds = ActiveDataSet();
    if (!ds || row < 0) return;
    if (row != m_row) {
        // Only rows on screen can be clicked: they exist.
        LookGuard guard{ds};
        // This guard ends with its block, so the data set looks at its current record again before
        // MoveBy counts from it.
        if (!ds->LookAtRecord(row - m_row)) return;
    }
    // Noted before the selection changes: the first click on a cell only selects it, and a further
    // click on it opens the editor at the release.
    m_pressOnCurrentCell = row == m_row && column >= 0 && column == m_selectedIndex;
    if (column >= 0) SetSelectedIndex(column);
    if (row != m_row) ds->MoveBy(row - m_row);
}

void TSDbGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_sizingColumn >= 0) {
        // Reckoned from the width at the press, not from the last move. A column of 80 gripped at
        // 200 is 30 wide with the mouse at 150; at 100 it would be -20 and gets the minimum of 4.
        SetColumnWidth(m_sizingColumn,
                       std::max(kMinColumnWidth, m_sizingStartWidth + point.x() - m_gestureStartX));
        return;
    }
    if (m_dragColumn >= 0 && (event->buttons() & Qt::LeftButton)) {
        // Small movements below the system's drag distance leave the press a click on the title.
        if (!m_columnDragging &&
            std::abs(point.x() - m_gestureStartX) >= QApplication::startDragDistance()) {
            m_columnDragging = true;
            viewport()->setCursor(Qt::ClosedHandCursor);
        }
        return;
    }
    // Over a column border of the titles the cursor tells that the column can be sized.
    if (event->buttons() == Qt::NoButton) {
        if (m_options.Contains(dgColumnResize) && CanReshapeColumns() && ColumnBorderAt(point) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else if (viewport()->cursor().shape() == Qt::SplitHCursor)
            viewport()->unsetCursor();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TSDbGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        // FinishColumnGesture clears m_dragColumn, so the pressed title is remembered first. A
        // click needs the release on the same title.
        const int titleColumn = m_dragColumn;
        if (FinishColumnGesture(event->position().toPoint())) return;
        int column = 0;
        int row = 0;
        CellAt(event->position().toPoint(), column, row);
        if (titleColumn >= 0 && row == -1 && column == titleColumn) {
            TitleClick(column);
            return;
        }
    }
    // A click on the current cell opens the editor; a grid that always shows it shows it again.
    const bool onCurrent = m_pressOnCurrentCell;
    m_pressOnCurrentCell = false;
    if (event->button() != Qt::LeftButton || !m_options.Contains(dgEditing)) return;
    int column = 0;
    int row = 0;
    CellAt(event->position().toPoint(), column, row);
    if ((onCurrent && row == m_row && column == m_selectedIndex) || IsAlwaysEditing())
        GridOpenEditor(this);
}

// --- TZqDbGrid -----------------------------------------------------------------------------------

void TZqDbGrid::ColEnter()
{
    TSDbGrid::ColEnter();
    NotifyCurrentField();
}

void TZqDbGrid::LayoutChanged()
{
    TSDbGrid::LayoutChanged();
    if (ActiveDataSet()) NotifyCurrentField();
}

bool TZqDbGrid::IsGridFocused() const
{
    // The editor is a widget with a focus of its own, so its focus counts as the grid's.
    return hasFocus() || (InplaceEditor() && InplaceEditor()->hasFocus());
}

void TZqDbGrid::NotifyBusFocus()
{
    // Only the grid the user is in becomes the bus's active control and chooses its data set.
    if (!m_dataBus || !IsGridFocused()) return;
    m_dataBus->SetActiveControl(this);
    m_dataBus->SelectDataSet(ActiveDataSet());
}

void TZqDbGrid::NotifyCurrentField()
{
    if (IsQuiet()) return;
    // The grid keeps its own column choice whether or not it speaks for the bus now.
    const bool speaks = m_dataBus && (IsGridFocused() || !m_dataBus->GetActiveControl() ||
                                      m_dataBus->GetActiveControl() == this);
    // The bus has one current field. This grid may set it when it has the focus, when it is the
    // active control, or when there is none; otherwise it would replace the field of the control
    // in use.
    if (speaks) m_dataBus->SetCurrentField(SelectedField());
    CurrentFieldChanged();
}

// --- column stepping -----------------------------------------------------------------------------

bool GridSelectColumn(TSDbGrid *grid, int index)
{
    if (!grid || !grid->CanMoveColumn()) return false;
    // Choosing the column that is already selected also gives false: the result tells whether the
    // selection moved.
    if (index < 0 || index >= grid->FieldCount() || index == grid->SelectedIndex()) return false;
    grid->SetSelectedIndex(index);
    return grid->SelectedIndex() == index;
}

bool GridSelectFirstColumn(TSDbGrid *grid)
{
    return GridSelectColumn(grid, 0);
}

bool GridSelectLastColumn(TSDbGrid *grid)
{
    return grid && GridSelectColumn(grid, grid->FieldCount() - 1);
}

bool GridMoveColumn(TSDbGrid *grid, int delta)
{
    if (!grid || !grid->CanMoveColumn()) return false;
    const int old = grid->SelectedIndex();
    const int wanted = old + delta;
    // A step beyond either end is refused rather than clamped, so the selection does not wrap
    // here; GridNextCell and GridPriorCell do the wrapping.
    if (wanted < 0 || wanted >= grid->FieldCount()) return false;
    grid->SetSelectedIndex(wanted);
    return grid->SelectedIndex() == old + delta;
}

bool GridSelectNextColumn(TSDbGrid *grid)
{
    return GridMoveColumn(grid, 1);
}

bool GridSelectPriorColumn(TSDbGrid *grid)
{
    return GridMoveColumn(grid, -1);
}

bool GridNextCell(TSDbGrid *grid)
{
    if (!grid || !grid->CanMoveColumn()) return false;
    if (grid->SelectedIndex() >= grid->FieldCount() - 1) {
        // Of five columns, index 4 leads to index 0 one record further down. The record moves
        // first, so the editor, if it reopens, opens on the new record.
        grid->StepRow(true);
        return GridSelectFirstColumn(grid);
    }
    return GridSelectNextColumn(grid);
}

void GridOpenEditor(TSDbGrid *grid)
{
    // An editor that is already open is left alone, so the caret and selection in it survive.
    if (!grid || grid->EditorMode()) return;
    grid->SetEditorMode(true);
    // SetEditorMode may decline, for instance when editing is off, so the mode is asked again
    // before the text is selected.
    if (grid->InplaceEditor() && grid->EditorMode()) grid->InplaceEditor()->selectAll();
}

bool GridEditorFocused(const TSDbGrid *grid)
{
    return grid && grid->GridEditorFocused();
}

bool GridEditingEnabled(const TSDbGrid *grid)
{
    return grid && grid->Options().Contains(dgEditing);
}

bool GridPriorCell(TSDbGrid *grid)
{
    if (!grid || !grid->CanMoveColumn()) return false;
    // The mirror of GridNextCell: from the first column it goes one record up and to the last
    // column.
    if (grid->SelectedIndex() <= 0) {
        grid->StepRow(false);
        return GridSelectLastColumn(grid);
    }
    return GridSelectPriorColumn(grid);
}
