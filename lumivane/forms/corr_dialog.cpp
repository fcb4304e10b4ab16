/*
 * Lets the user put together corrections for the fields of a data node: one list holds the fields,
 * a second the methods of the selected field, and a notebook page the parameters of the current
 * method. ShowMethod copies a method into its page and remembers it in m_current; StoreMethod
 * copies the page back into that method. The list items point at objects the corrector owns, so a
 * list must let go of a method before it is freed. EditCorrection runs the dialog in a fixed
 * order: Setup, ShowModal, Finish, and then ReleaseCorrector if a new corrector is to outlive the
 * dialog.
 */
#include "lumivane/forms/corr_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/field_view.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/field_choice.h"
#include "lumivane/views/grid_base.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int mrOk = 1;
constexpr int mrCancel = 2;
// Item role under which TMethodList keeps a method's untranslated key, apart from the caption the
// user sees.
constexpr int kMethodKeyRole = Qt::UserRole + 1;
// Column 0 shows the row's number; the user's data starts at kNumberColumn + 1, and the loops over
// a row's data begin there.
constexpr int kNumberColumn = 0;

// The page names of the notebook, in page order.
enum TPage { pgSubst, pgAutoInc, pgFill, pgDef };

// SaveSubstFile and OpenSubstFile share this section name; files saved under another name would no
// longer be found.
const char kSubstSection[] = "TStrReplace";

QString Lex(int number)
{
    return LexiconText(number);
}

QToolButton *GlyphButton(QWidget *parent, const char *name, void (TZQ::*glyph)(TBitmap *) const,
                         const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(ZQGlyphIcon(glyph));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

// The integer of the text; the fallback when it is not a number.
int IntOf(const QString &text, int fallback)
{
    // toInt clears ok for empty text, for "12a" and for a number too large for an int such as
    // 3000000000, and each of these gives the fallback; " 7 " is trimmed and gives 7.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// ---- TStrGrid ----------------------------------------------------------------------------------

TStrGrid::TStrGrid(QWidget *parent) : QTableWidget(1, 3, parent)
{
    // The grid starts with one row, and neither DeleteRow nor CurrentMoved takes the last
    // remaining one away, so code that fills the grid can count on row 0.
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(16 + 4);
    horizontalHeader()->setDefaultSectionSize(100);
    setColumnWidth(kNumberColumn, 32);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    // Moving the current cell opens no editor: typing, F2 and a double click do.
    setEditTriggers(DoubleClicked | SelectedClicked | EditKeyPressed | AnyKeyPressed);
    setShowGrid(true);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Renumber();
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                RunGuarded([&] { CurrentMoved(row, previousRow); });
            });
}

void TStrGrid::BeginUpdate()
{
    // Calls nest: only the outermost BeginUpdate stops the painting. SetSubsts raises the count to
    // 1 and ClearRows inside it to 2, so the end of ClearRows brings it back to 1 and the grid
    // stays still until SetSubsts ends too.
    if (m_updates++ == 0) setUpdatesEnabled(false);
}

void TStrGrid::EndUpdate()
{
    // A surplus call at zero is ignored, so the count cannot go negative and leave a later
    // BeginUpdate without effect.
    if (m_updates > 0 && --m_updates == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

QString TStrGrid::Cell(int column, int row) const
{
    // A row made by insertRow has no items until something is written into it; such a cell reads
    // as empty.
    const QTableWidgetItem *cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TStrGrid::SetCell(int column, int row, const QString &text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    if (QTableWidgetItem *cell = item(row, column))
        cell->setText(text);
    else
        setItem(row, column, new QTableWidgetItem(text));
}

bool TStrGrid::IsEmptyRow(int row) const
{
    // The number column is left out, because Renumber gives it text in every row and no row would
    // then count as empty.
    for (int column = kNumberColumn + 1; column < columnCount(); ++column)
        if (!Cell(column, row).isEmpty()) return false;
    return true;
}

void TStrGrid::Renumber()
{
    // Writing the numbers would otherwise fire the widget's change signals as if the user had
    // edited cells. The model's own signals stay on, so the view still repaints.
    const QSignalBlocker quiet(this);
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem *cell = item(row, kNumberColumn);
        if (!cell) {
            cell = new QTableWidgetItem;
            // Enabled alone, without the selectable and editable flags, keeps the user from typing
            // over a number.
            cell->setFlags(Qt::ItemIsEnabled);
            cell->setBackground(palette().button());
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setItem(row, kNumberColumn, cell);
        }
        // Existing cells are rewritten as well, since an insertion or removal shifts the rows
        // below it: index 2 shows 3.
        cell->setText(QString::number(row + 1));
    }
}

bool TStrGrid::AppendRow()
{
    bool allow = true;
    // With no current cell currentColumn() is -1, and on the number column it is 0; both become
    // column 1, where typing can start.
    const int column = std::max(currentColumn(), kNumberColumn + 1);
    // Asked before anything changes, with the index the new row will get; the handler refuses by
    // clearing allow.
    if (AddRowQuery) AddRowQuery(this, column, rowCount(), allow);
    if (!allow) return false;
    insertRow(rowCount());
    Renumber();
    // This makes the new, still empty row current. CurrentMoved leaves it in place because it is
    // the last row; it would go only when the current cell moves to another row.
    setCurrentCell(rowCount() - 1, column);
    if (OnAddRow) OnAddRow(this);
    return true;
}

void TStrGrid::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount()) return;
    // The cells are emptied in any case, and the row itself goes only if another one remains, so
    // deleting the only row just blanks it. takeItem hands over ownership, hence the delete.
    for (int column = kNumberColumn + 1; column < columnCount(); ++column) {
        if (QTableWidgetItem *cell = takeItem(row, column)) delete cell;
    }
    if (rowCount() > 1) {
        // The current cell moves while the row goes: that move must not drop a row of its own.
        const bool dropping = m_dropping;
        m_dropping = true;
        auto restore = qScopeGuard([this, dropping] { m_dropping = dropping; });
        const int current = currentRow();
        const bool editing = state() == EditingState;
        // Moving the current cell away closes the open editor before the row under it is removed.
        if (editing) setCurrentCell(-1, -1);
        removeRow(row);
        // The same index is made current again. With four rows and row 1 current, deleting row 1
        // selects the former row 2. When the last row was current and goes, 3 < 3 fails and the
        // choice is left to Qt.
        if (current >= 0 && current < rowCount())
            setCurrentCell(current, std::max(currentColumn(), kNumberColumn + 1));
    }
    Renumber();
    // Reported also when the only row was merely blanked.
    if (OnDelRow) OnDelRow(this);
}

void TStrGrid::ClearRows()
{
    BeginUpdate();
    TOnFailure done([this] { EndUpdate(); });
    // Going from the bottom up keeps the indexes still to come valid; the last step, row 0, only
    // empties the row, so one blank row remains.
    for (int row = rowCount() - 1; row >= 0; --row) DeleteRow(row);
    EndUpdate();
}

void TStrGrid::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount()) return;
    // The items are taken out first because removeRow deletes those it finds in the row. A cell
    // that never had an item is kept as null and stays absent after the move.
    QList<QTableWidgetItem *> cells;
    for (int column = 0; column < columnCount(); ++column) cells << takeItem(from, column);
    removeRow(from);
    // The target counts after the removal: in five rows, moving 1 to 3 first shifts the former row
    // 3 up to 2, and the moved row then lands at 3, just below it.
    insertRow(to);
    for (int column = 0; column < columnCount(); ++column)
        if (cells[column]) setItem(to, column, cells[column]);
    Renumber();
    setCurrentCell(to, kNumberColumn + 1);
}

void TStrGrid::CurrentMoved(int row, int previousRow)
{
    Q_UNUSED(previousRow);
    // Leaving an empty last row drops it.
    const int last = rowCount() - 1;
    // Nothing is dropped while another removal is running, when the grid loses its current cell,
    // when the last row is the one entered, or when it is the only row. The previous row is not
    // consulted: going from row 0 to row 1 also removes an empty last row.
    if (m_dropping || row < 0 || row == last || last < 1 || !IsEmptyRow(last)) return;
    // removeRow can move the current cell and so come back into this method; the flag makes that
    // inner call return at once.
    m_dropping = true;
    TOnFailure done([this] { m_dropping = false; });
    removeRow(last);
    Renumber();
    m_dropping = false;
}

void TStrGrid::CommitEditor()
{
    if (state() != EditingState) return;
    // The open editor is the view's focus child; its text goes into the cell first.
    QWidget *editor = focusWidget();
    // Editors are children of the viewport, so a focus widget elsewhere, or the grid itself, is no
    // cell editor and must not be committed.
    if (!editor || editor == this || !viewport()->isAncestorOf(editor)) return;
    // Closing alone would throw the typed text away, so it is committed first. NoHint keeps the
    // current cell where it is.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TStrGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        currentRow() == rowCount() - 1) {
        // Down from the last row, typed into or not, appends below a filled row.
        CommitEditor();
        // The text was committed just above, so a row whose first characters are still in the
        // editor already counts as filled. Below an empty row nothing is appended, but the key is
        // taken either way.
        if (!IsEmptyRow(currentRow())) AppendRow();
        event->accept();
        return;
    }
    // During editing Ctrl+Delete must not remove the row, so it goes on to the base class.
    if (state() != EditingState) {
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
            DeleteRow(currentRow());
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void TStrGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A row is dragged by its number from a filled current row.
    m_dragRow = -1;
    // Tested before the base handler, which makes the pressed cell current. A first press on
    // another row's number therefore only selects that row; a second press starts the drag.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == kNumberColumn &&
        index.row() == currentRow() && !IsEmptyRow(index.row()))
        m_dragRow = index.row();
    QTableWidget::mousePressEvent(event);
}

void TStrGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The drag ends here whatever follows, so a later release cannot repeat the move. Releasing on
    // the same row or beside the rows moves nothing.
    const int from = m_dragRow;
    m_dragRow = -1;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (from >= 0 && index.isValid() && index.row() != from)
        RunGuarded([&] { MoveRow(from, index.row()); });
    QTableWidget::mouseReleaseEvent(event);
}

bool TStrGrid::event(QEvent *event)
{
    if (event->type() == QEvent::Type(wmShowInInspector)) {
        if (OnShowProps) RunGuarded([&] { OnShowProps(this); });
        // The message counts as handled even when no handler is set, and does not reach the base
        // class.
        return true;
    }
    return QTableWidget::event(event);
}

// ---- TSubstGrid --------------------------------------------------------------------------------

TSubstGrid::TSubstGrid(QWidget *parent) : TStrGrid(parent)
{
    // Empty header items stop Qt from showing its default column numbers until the titles are set.
    setHorizontalHeaderLabels({QString(), QString(), QString()});
}

QString TSubstGrid::ValueTitle() const
{
    return horizontalHeaderItem(1) ? horizontalHeaderItem(1)->text() : QString();
}

void TSubstGrid::SetValueTitle(const QString &title)
{
    setHorizontalHeaderItem(1, new QTableWidgetItem(title));
}

QString TSubstGrid::SubstTitle() const
{
    return horizontalHeaderItem(2) ? horizontalHeaderItem(2)->text() : QString();
}

void TSubstGrid::SetSubstTitle(const QString &title)
{
    setHorizontalHeaderItem(2, new QTableWidgetItem(title));
}

void TSubstGrid::GetSubsts(TStrings &list) const
{
    list.Clear();
    // A row is written as value=substitute. Rows without a value are left out even if the second
    // column is filled, while a value with an empty substitute is kept, as in "abc=".
    for (int row = 0; row < rowCount(); ++row)
        if (!Cell(1, row).isEmpty()) list.Add(Cell(1, row) + QLatin1Char('=') + Cell(2, row));
}

void TSubstGrid::SetSubsts(const TStrings &list)
{
    BeginUpdate();
    TOnFailure done([this] { EndUpdate(); });
    // Leaves exactly one blank row, which the first pair then uses.
    ClearRows();
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = list.Names(i);
        if (name.isEmpty()) continue;
        // Row 0 is empty only for the first pair. Three pairs fill row 0 and cause two appended
        // rows, so no blank row is left between or after them.
        if (!IsEmptyRow(0)) AppendRow();
        const int row = rowCount() - 1;
        SetCell(1, row, name);
        SetCell(2, row, list.Values(name));
    }
    EndUpdate();
}

int TSubstGrid::SubstCount() const
{
    int count = 0;
    for (int row = 0; row < rowCount(); ++row)
        if (!Cell(1, row).isEmpty()) ++count;
    return count;
}

// ---- TMethodList and TMethodDlg ----------------------------------------------------------------

TMethodList::TMethodList(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setIndentation(19);
    setMouseTracking(true);
    setEditTriggers(NoEditTriggers);
}

// Builds the tree from indented text, one item to a line, where a hyphen counts as a tab and the
// number of leading tabs gives the level. Blank lines are skipped.
void TMethodList::LoadCatalogue(const QString &text)
{
    clear();
    QList<QTreeWidgetItem *> parents;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        line.replace(QLatin1Char('-'), QLatin1Char('\t'));
        int depth = 0;
        while (depth < line.size() && line[depth] == QLatin1Char('\t')) ++depth;
        const QString key = line.mid(depth).trimmed();
        if (key.isEmpty()) continue;
        // parents holds the chain of items down to the last one added. After A, -B and --C the
        // line -D has depth 1, so the chain is cut to A and D becomes its child. A line indented
        // too far, say three levels below a top item, is taken as its direct child.
        depth = std::min(depth, int(parents.size()));
        parents.resize(depth);
        auto *item = depth == 0 ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parents.last());
        const QString caption = GetDictionary()->Translate(key);
        item->setText(0, caption);
        // A line without a translation gets no key and serves as a heading, which ChooseItem
        // refuses.
        if (caption != key) item->setData(0, kMethodKeyRole, key);
        parents << item;
    }
    expandAll();
    if (topLevelItemCount() > 0) scrollToItem(topLevelItem(0));
}

QString TMethodList::MethodKey(const QTreeWidgetItem *item)
{
    // Empty for null and for a heading, so callers need one test for both.
    return item ? item->data(0, kMethodKeyRole).toString() : QString();
}

LV_PUBLISHED(TMethodDlg, TForm) {}

TMethodDlg::TMethodDlg(TComponent *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("MethodDlg"));
    setWindowFlags(Qt::Dialog);
    resize(361, 204);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    m_list = new TMethodList(this);
    m_list->setObjectName(QStringLiteral("MethodList"));
    layout->addWidget(m_list);
    // Two filters are needed because a scrolling view receives its mouse events at the viewport
    // and its keys at the view itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    // Centred over a visible owner, and only after resize, as the offset comes from the final
    // size: 361 by 204 gives a centre of (180, 101), so an owner centred at (800, 500) puts the
    // dialog at (620, 399). Otherwise the window system places it.
    if (auto *form = dynamic_cast<QWidget *>(owner); form && form->isVisible())
        move(form->geometry().center() - rect().center());
}

bool TMethodDlg::ChooseItem(QTreeWidgetItem *item)
{
    // A heading leaves the dialog open. For a method the item is made current before closing,
    // because ChooseMethod reads the current item once ShowModal has returned.
    if (TMethodList::MethodKey(item).isEmpty()) return false;
    m_list->setCurrentItem(item);
    SetModalResult(mrOk);
    return true;
}

void TMethodDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    TForm::keyPressEvent(event);
}

bool TMethodDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        QTreeWidgetItem *item = m_list->itemAt(at);
        // Not on the expand button left of the caption.
        if (mouse->button() == Qt::LeftButton && item &&
            at.x() >= m_list->visualItemRect(item).left())
            ChooseItem(item);
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ChooseItem(m_list->currentItem());
            // Enter is taken even on a heading, where it does nothing, so that the tree does not
            // act on it too.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            SetModalResult(mrCancel);
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

bool ChooseMethod(const QString &catalogue, QString &methodKey, QString &caption)
{
    TMethodDlg dialog(Screen().ActiveForm());
    if (dialog.Caption().isEmpty()) dialog.SetCaption(Lex(144));
    dialog.MethodList()->LoadCatalogue(catalogue);
    // On cancel both output arguments keep what the caller had in them.
    if (dialog.ShowModal() != mrOk) return false;
    QTreeWidgetItem *item = dialog.MethodList()->currentItem();
    methodKey = TMethodList::MethodKey(item);
    caption = item ? item->text(0) : QString();
    return !methodKey.isEmpty();
}

// ---- TCorrDlg ----------------------------------------------------------------------------------

LV_PUBLISHED(TCorrDlg, TUHForm) {}

// Builds the widgets first, then the menus, then the connections, since each stage uses members
// set by the one before. It works without any data; Setup supplies the node and the corrector
// later.
TCorrDlg::TCorrDlg(TComponent *owner) : TUHForm(owner)
{
    setObjectName(QStringLiteral("CorrDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(434, 275);
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    // The tool panel.
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("ToolPanel"));
    tools->setFixedHeight(70);
    auto *toolLayout = new QHBoxLayout(tools);
    toolLayout->setContentsMargins(4, 2, 4, 2);
    m_btDoIt = GlyphButton(tools, "btDoIt", &TZQ::GetDoItGlyph, QStringLiteral("OK"));
    m_btCancel = GlyphButton(tools, "btCancel", &TZQ::GetCancelGlyph, QStringLiteral("Cancel"));
    for (QToolButton *button : {m_btDoIt, m_btCancel}) {
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(40, 40);
        toolLayout->addWidget(button);
    }
    // Makes a titled box of radio buttons and returns the group through the reference. Ids run
    // from 0 in the order of the texts, and the click handlers cast them to TDirection and
    // TTraversal while Setup looks buttons up by those values, so the texts must keep the order of
    // the enumerators.
    const auto radioGroup = [&](const char *name, int caption, std::initializer_list<int> items,
                                QButtonGroup *&group) {
        auto *box = new QGroupBox(Lex(caption), tools);
        box->setObjectName(QString::fromLatin1(name));
        auto *boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(6, 2, 6, 2);
        group = new QButtonGroup(box);
        int index = 0;
        for (int item : items) {
            auto *radio = new QRadioButton(Lex(item), box);
            radio->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(index));
            group->addButton(radio, index++);
            boxLayout->addWidget(radio);
        }
        toolLayout->addWidget(box);
        return box;
    };
    m_direction = radioGroup("Direction", 264, {267, 268}, m_directionGroup);
    m_origin = radioGroup("Origin", 265, {269, 270}, m_originGroup);
    toolLayout->addStretch(1);
    layout->addWidget(tools);

    // The lists over the notebook.
    m_hsPan = new TSplitPan(this);
    m_hsPan->setObjectName(QStringLiteral("HSPan"));
    m_hsPan->SetOrientation(orHorizontal);
    m_vsPan = new TSplitPan(m_hsPan);
    m_vsPan->setObjectName(QStringLiteral("VSPan"));
    m_vsPan->SetOrientation(orVertical);
    // Puts a header with a caption and two buttons above a list. The buttons come back through the
    // references, and the list, created as a child of the dialog, is moved into the pane.
    const auto listPane = [&](const char *name, const char *headerName, int caption,
                              QToolButton *&add, const char *addName, QToolButton *&del,
                              const char *delName, QWidget *list) {
        auto *pane = new QWidget(m_vsPan);
        pane->setObjectName(QString::fromLatin1(name));
        auto *paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->setSpacing(0);
        auto *header = new QWidget(pane);
        header->setObjectName(QString::fromLatin1(headerName));
        header->setAutoFillBackground(true);
        header->setBackgroundRole(QPalette::Button);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(4, 1, 1, 1);
        auto *label = new QLabel(Lex(caption), header);
        headerLayout->addWidget(label, 1);
        add = GlyphButton(header, addName, &TZQ::GetAddGlyph, Lex(166));
        del = GlyphButton(header, delName, &TZQ::GetDeleteGlyph, Lex(159));
        headerLayout->addWidget(add);
        headerLayout->addWidget(del);
        paneLayout->addWidget(header);
        list->setParent(pane);
        paneLayout->addWidget(list, 1);
        return pane;
    };
    m_fieldList = new TFieldView(this);
    m_fieldList->setObjectName(QStringLiteral("FieldList"));
    m_fieldList->ReadOnly = true;
    m_fieldList->ManualSort = false;
    m_fieldList->DelQuery = false;
    m_fieldList->setHeaderHidden(true);
    m_ops = new TStrView(this);
    m_ops->setObjectName(QStringLiteral("Ops"));
    m_ops->ReadOnly = true;
    m_ops->ManualSort = true;
    m_ops->DelQuery = false;
    m_ops->setHeaderHidden(true);
    m_ops->setDragDropMode(QAbstractItemView::DragDrop);
    m_ops->setDragEnabled(true);
    m_ops->setAcceptDrops(true);
    m_vsPan->SetFirstControl(listPane("MstPan", "LB", 200, m_btAddField, "btAddField", m_btDelField,
                                      "btDelField", m_fieldList));
    m_vsPan->SetSecondControl(
        listPane("DetPan", "RB", 266, m_btAddMet, "btAddMet", m_btDelMet, "btDelMet", m_ops));
    m_vsPan->SetBalance(4009);

    m_notebook = new QStackedWidget(m_hsPan);
    m_notebook->setObjectName(QStringLiteral("Notebook"));
    m_grid = new TSubstGrid(m_notebook);
    m_grid->setObjectName(QStringLiteral("SGrid"));
    m_grid->SetValueTitle(Lex(275));
    m_grid->SetSubstTitle(Lex(276));
    m_grid->setColumnWidth(0, 25);
    m_grid->setColumnWidth(1, 141);
    m_grid->setColumnWidth(2, 222);
    auto *substPage = new QWidget(m_notebook);
    substPage->setObjectName(QStringLiteral("Subst"));
    (new QVBoxLayout(substPage))->addWidget(m_grid);
    substPage->layout()->setContentsMargins(0, 0, 0, 0);
    const auto editRow = [](QWidget *page, QGridLayout *grid, int row, const char *labelName,
                            int caption, const char *editName) {
        auto *label = new QLabel(Lex(caption) + QStringLiteral(" :"), page);
        label->setObjectName(QString::fromLatin1(labelName));
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(editName));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    auto *autoPage = new QWidget(m_notebook);
    autoPage->setObjectName(QStringLiteral("AutoInc"));
    auto *autoGrid = new QGridLayout(autoPage);
    m_start = editRow(autoPage, autoGrid, 0, "FL1", 271, "Start");
    m_incVal = editRow(autoPage, autoGrid, 1, "FL2", 272, "IncVal");
    autoGrid->setRowStretch(2, 1);
    autoGrid->setColumnStretch(2, 1);
    auto *fillPage = new QWidget(m_notebook);
    fillPage->setObjectName(QStringLiteral("Fill"));
    auto *fillGrid = new QGridLayout(fillPage);
    m_repNull = editRow(fillPage, fillGrid, 0, "RL", 273, "RepNull");
    fillGrid->setRowStretch(1, 1);
    fillGrid->setColumnStretch(1, 1);
    auto *defPage = new QWidget(m_notebook);
    defPage->setObjectName(QStringLiteral("Def"));
    // The pages must be added in the order of TPage, because ShowMethod uses its values as page
    // indexes.
    for (QWidget *page : {substPage, autoPage, fillPage, defPage}) m_notebook->addWidget(page);
    // The page without fields is shown as long as there is no method to edit.
    m_notebook->setCurrentIndex(pgDef);
    m_start->installEventFilter(this);
    m_incVal->installEventFilter(this);

    m_hsPan->SetFirstControl(m_vsPan);
    m_hsPan->SetSecondControl(m_notebook);
    m_hsPan->SetBalance(6729);
    layout->addWidget(m_hsPan, 1);
    // Needs the grid and both lists, whose context menus it connects.
    BuildMenus();

    // The buttons only end the modal loop; the page still open is stored by Finish.
    connect(m_btDoIt, &QToolButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(m_btCancel, &QToolButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(m_btAddField, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { AddField(); }); });
    connect(m_btDelField, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { DeleteField(); }); });
    connect(m_btAddMet, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { AddMethod(); }); });
    connect(m_btDelMet, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { DeleteMethod(); }); });
    // idClicked comes from clicks and not from setChecked, so Setup can preset the buttons without
    // writing back into the corrector.
    connect(m_directionGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_corrector) m_corrector->SetDirection(TDirection(id));
    });
    connect(m_originGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_corrector) m_corrector->SetTraversal(TTraversal(id));
    });
    m_fieldList->OnSelectItem = [this](TStrView *list, QTreeWidgetItem *, bool selected) {
        // A change of selection also reports the item left behind; only the one entered matters,
        // and none while the list has its events off.
        if (!selected || !list->EventsEnabled()) return;
        ListMethods();
        UpdateButtons();
    };
    m_ops->OnSelectItem = [this](TStrView *list, QTreeWidgetItem *item, bool selected) {
        if (!selected || !list->EventsEnabled()) return;
        // Must come before ShowMethod, which overwrites both the page and m_current.
        StoreMethod();
        ShowMethod(dynamic_cast<TCorrMethod *>(TStrView::ItemObject(item)));
        UpdateButtons();
    };
    // The script follows the list's order.
    m_ops->AfterMove = [this](TStrView *list) {
        // Goes from the top down, so that the places before i are already final when method i is
        // put in position.
        for (int i = 0; i < list->Count(); ++i)
            if (auto *method = dynamic_cast<TCorrMethod *>(TStrView::ItemObject(list->Item(i))))
                method->SetIndex(i);
    };
    UpdateButtons();
}

// The handlers are taken off first, since clearing a list can change its selection and would run
// them during destruction. Waiting for the base class to delete the child widgets would be too
// late: the member m_own is destroyed before that.
TCorrDlg::~TCorrDlg()
{
    // The lists hold pointers into the corrector: they go first.
    m_ops->OnSelectItem = nullptr;
    m_fieldList->OnSelectItem = nullptr;
    m_ops->Clear();
    m_fieldList->Clear();
}

void TCorrDlg::BuildMenus()
{
    m_substMenu = new QMenu(this);
    m_substMenu->setObjectName(QStringLiteral("SubstPM"));
    m_miOpen = m_substMenu->addAction(Lex(122));
    m_miOpen->setObjectName(QStringLiteral("mi_Open"));
    m_miSave = m_substMenu->addAction(Lex(126));
    m_miSave->setObjectName(QStringLiteral("mi_Save"));
    // Copied into both handlers below, which run long after this method has returned.
    const QString filter = Lex(329);
    connect(m_miOpen, &QAction::triggered, this, [this, filter] {
        RunGuarded([&] {
            QString fileName;
            if (ExecuteOpenDialog(fileName, filter, StripHotkey(Lex(122)))) OpenSubstFile(fileName);
        });
    });
    connect(m_miSave, &QAction::triggered, this, [this, filter] {
        RunGuarded([&] {
            QString fileName;
            if (ExecuteSaveDialog(fileName, filter, StripHotkey(Lex(126)))) SaveSubstFile(fileName);
        });
    });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Checked on each opening, because the pairs change while the menu lies idle.
        m_miSave->setEnabled(m_grid->SubstCount() > 0);
        m_substMenu->popup(m_grid->viewport()->mapToGlobal(at));
    });

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("PM"));
    m_miClear = m_listMenu->addAction(Lex(159));
    m_miClear->setObjectName(QStringLiteral("mi_Clear"));
    m_listMenu->addSeparator();
    m_miProps = m_listMenu->addAction(Lex(45));
    m_miProps->setObjectName(QStringLiteral("mi_Props"));
    connect(m_miClear, &QAction::triggered, this,
            [this] { RunGuarded([this] { ClearList(m_menuList); }); });
    connect(m_miProps, &QAction::triggered, this, [this] {
        if (m_menuList == m_fieldList) PostWindowMessage(m_fieldList, wmShowInInspector);
    });
    // Both lists share one menu. popup returns at once and the action fires later, so the list it
    // was opened for is kept in m_menuList.
    for (TStrView *list : {static_cast<TStrView *>(m_fieldList), m_ops}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
            list->setFocus();
            m_menuList = list;
            m_miClear->setEnabled(!list->IsEmpty());
            // Properties exist only for a selected field, never for the list of methods.
            m_miProps->setEnabled(list == m_fieldList && m_fieldList->SelectedField());
            m_listMenu->popup(list->viewport()->mapToGlobal(at));
        });
    }
}

std::function<TField *(TDataNode *, const QList<TField *> &)> &TCorrDlg::ChooseFieldHook()
{
    // One hook serves all dialogs. It is returned by reference so that callers can assign it; when
    // set, AddField asks it instead of showing ChooseNodeField.
    static std::function<TField *(TDataNode *, const QList<TField *> &)> hook;
    return hook;
}

QString TCorrDlg::FieldKindKey(const TField *field)
{
    // The first match wins, so a class must be asked for before any class it derives from; that is
    // why the date and time kinds stand ahead of TDateTimeField. Null or another kind gives an
    // empty key.
    if (dynamic_cast<const TStringField *>(field)) return QStringLiteral("TStringField");
    if (dynamic_cast<const TNumericField *>(field)) return QStringLiteral("TNumericField");
    if (dynamic_cast<const TDateField *>(field)) return QStringLiteral("TDateField");
    if (dynamic_cast<const TTimeField *>(field)) return QStringLiteral("TTimeField");
    if (dynamic_cast<const TDateTimeField *>(field)) return QStringLiteral("TDateTimeField");
    if (dynamic_cast<const TBooleanField *>(field)) return QStringLiteral("TBooleanField");
    return QString();
}

QString TCorrDlg::MethodCatalogue(const QString &kindKey)
{
    // An empty catalogue gives an empty method list, from which nothing can be chosen.
    if (kindKey.isEmpty() || !ConfigMemoHook) return QString();
    return ConfigMemoHook(kindKey, AppendUILanguage(QStringLiteral("Resources")) +
                                       QStringLiteral(",TDataCorrector"));
}

// Called once before the dialog is shown. The node and the corrector are set first because the
// methods called further down read them from the members.
void TCorrDlg::Setup(TDataNode *node, TDataCorrector *corrector, TField *currentField)
{
    m_node = node;
    m_currentField = currentField;
    m_corrector = corrector;
    // Without a corrector from the caller the dialog makes and owns one; m_own being set is from
    // then on the sign of that.
    if (!m_corrector) {
        m_own = std::make_unique<TDataCorrector>();
        m_corrector = m_own.get();
    }
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    // A corrector that already has a data set keeps it.
    if (!m_corrector->DataSet()) m_corrector->SetDataSet(dataSet);
    // The fields of a corrector passed in, then the current field of a new one.
    for (int i = 0; i < m_corrector->Count(); ++i)
        if (TField *field =
                dataSet ? dataSet->FindField(m_corrector->Corrector(i)->DataField()) : nullptr)
            AppendFieldItem(field);
    // A new corrector starts with the current field, provided the field allows mass editing. One
    // passed in is shown with just the fields it has.
    if (m_own && currentField && node)
        if (TFieldExt *ext = node->FindFieldExt(currentField); ext && ext->CanMassEdit())
            AddFieldOf(currentField);
    m_directionGroup->button(int(m_corrector->Direction()))->setChecked(true);
    // With selected rows the start from the cursor is not offered, and the corrector is switched
    // before its traversal is read for the button below.
    if (node && node->HasSelectedRows()) {
        m_originGroup->button(trFromCursor)->setEnabled(false);
        m_corrector->SetTraversal(trEntireScope);
    }
    m_originGroup->button(int(m_corrector->Traversal()))->setChecked(true);
    // Fields of a corrector passed in were listed without selecting any; the last one is chosen,
    // as after an addition.
    if (m_fieldList->ItemIndex() < 0 && !m_fieldList->IsEmpty())
        m_fieldList->SetItemIndex(m_fieldList->Count() - 1);
    ListMethods();
    UpdateButtons();
}

TDataCorrector *TCorrDlg::ReleaseCorrector()
{
    // Ownership goes to the caller. The result is null when the corrector was passed in, as the
    // caller owns that one already.
    return m_own.release();
}

QRadioButton *TCorrDlg::DirectionItem(int index) const
{
    return static_cast<QRadioButton *>(m_directionGroup->button(index));
}

QRadioButton *TCorrDlg::OriginItem(int index) const
{
    return static_cast<QRadioButton *>(m_originGroup->button(index));
}

TFieldCorrector *TCorrDlg::SelectedCorrector() const
{
    TField *field = m_fieldList->SelectedField();
    // The link between the two lists is the field's name; null when no field is selected or the
    // corrector has no entry for it.
    return field && m_corrector ? m_corrector->FindCorrector(field->FieldName()) : nullptr;
}

TCorrMethod *TCorrDlg::SelectedMethod() const
{
    return dynamic_cast<TCorrMethod *>(m_ops->GetSelectedObject());
}

void TCorrDlg::UpdateButtons()
{
    const bool field = m_fieldList->SelectedField() != nullptr;
    m_btDelField->setEnabled(field);
    // Without a selected field there is nothing to carry out, so OK is disabled together with the
    // field's other buttons.
    m_btDoIt->setEnabled(field);
    m_btAddMet->setEnabled(field);
    m_btDelMet->setEnabled(SelectedMethod() != nullptr);
}

// Only lists the field and leaves the corrector alone. A field without an extension in the node,
// or one already listed, is ignored.
void TCorrDlg::AppendFieldItem(TField *field)
{
    TFieldExt *ext = m_node ? m_node->FindFieldExt(field) : nullptr;
    if (!ext) return;
    for (int i = 0; i < m_fieldList->Count(); ++i)
        if (m_fieldList->FieldAt(i) == field) return;
    m_fieldList->AddFieldItem(ext);
}

void TCorrDlg::AddField()
{
    if (!m_node) return;
    QList<TField *> listed;
    for (int i = 0; i < m_fieldList->Count(); ++i) listed << m_fieldList->FieldAt(i);
    TField *chosen = nullptr;
    if (ChooseFieldHook()) {
        chosen = ChooseFieldHook()(m_node, listed);
    } else if (!ChooseNodeField(m_node, StripHotkey(Lex(200)), {}, nullptr, chosen, listed)) {
        // Whatever the dialog wrote before it was cancelled is discarded.
        chosen = nullptr;
    }
    if (chosen) AddFieldOf(chosen);
}

// Adds the field to the corrector and to the list. All refusals come before the first change, so a
// refused field leaves both as they were.
void TCorrDlg::AddFieldOf(TField *field)
{
    if (!field || !m_corrector) return;
    for (int i = 0; i < m_fieldList->Count(); ++i)
        if (m_fieldList->FieldAt(i) == field) return;
    if (!m_node || !m_node->FindFieldExt(field)) return;
    // Stored first, because ListMethods below resets m_current and the page could then no longer
    // be written back.
    StoreMethod();
    // The corrector's entry must exist before the field is selected, since ListMethods finds the
    // methods through it.
    m_corrector->AddCorrector(field->FieldName(), field->DataType());
    AppendFieldItem(field);
    m_fieldList->SetItemIndex(m_fieldList->Count() - 1);
    ListMethods();
    UpdateButtons();
}

void TCorrDlg::DeleteField()
{
    TField *field = m_fieldList->SelectedField();
    if (!field) return;
    // The lists let go of the methods before they are freed.
    m_current = nullptr;
    m_ops->Clear();
    if (TFieldCorrector *corrector = m_corrector->FindCorrector(field->FieldName()))
        m_corrector->Delete(corrector->Index());
    m_fieldList->DeleteSelected();
    // DeleteField leaves a selection as long as fields remain, which keeps the buttons usable for
    // repeated deletion.
    if (!m_fieldList->IsEmpty()) m_fieldList->SetItemIndex(m_fieldList->Count() - 1);
    ListMethods();
    UpdateButtons();
}

void TCorrDlg::ListMethods()
{
    m_current = nullptr;
    // Keeps the selection handler quiet while items are added. The flag is cleared before an item
    // is selected below, so that this selection does reach the handler and shows the method.
    m_ops->Busy |= TStrView::bsFilling;
    {
        TOnFailure done([this] { m_ops->Busy &= ~unsigned(TStrView::bsFilling); });
        m_ops->Clear();
        if (TFieldCorrector *corrector = SelectedCorrector()) {
            TCorrScript *script = corrector->Script();
            for (int i = 0; i < script->Count(); ++i) {
                TCorrMethod *method = script->Method(i);
                // The item shows the translated class name and carries the method itself, which
                // SelectedMethod and the handlers get back from it.
                m_ops->AddItem(GetDictionary()->Translate(method->ClassName()), method);
            }
        }
    }
    m_ops->Busy &= ~unsigned(TStrView::bsFilling);
    // An empty list selects nothing and so fires no event; the blank page has to be shown
    // directly.
    if (!m_ops->IsEmpty())
        m_ops->SetItemIndex(0);
    else
        ShowMethod(nullptr);
}

void TCorrDlg::AddMethod()
{
    TField *field = m_fieldList->SelectedField();
    if (!field) return;
    QString key;
    QString caption;
    // The chosen key is the class name from which AddMethodOf creates the method. Cancelling adds
    // nothing.
    if (ChooseMethod(MethodCatalogue(FieldKindKey(field)), key, caption)) AddMethodOf(key, caption);
}

// Appends a method to the selected field's script and shows it. Returns null when no field is
// selected.
TCorrMethod *TCorrDlg::AddMethodOf(const QString &className, const QString &caption)
{
    TFieldCorrector *corrector = SelectedCorrector();
    if (!corrector) return nullptr;
    StoreMethod();
    TCorrMethod *method = AddCorrMethodByName(corrector->Script(), className);
    {
        // The old flags are saved and put back instead of just clearing bsFilling, so that a
        // filling already in progress around this call stays marked.
        const unsigned busy = m_ops->Busy;
        m_ops->Busy |= TStrView::bsFilling;
        m_ops->AddItem(caption, method);
        m_ops->Busy = busy;
    }
    // The page was stored above; with m_current null the selection handler does not store it a
    // second time.
    m_current = nullptr;
    m_ops->SetItemIndex(m_ops->Count() - 1);
    ShowMethod(method);
    UpdateButtons();
    return method;
}

void TCorrDlg::DeleteMethod()
{
    TCorrMethod *method = SelectedMethod();
    if (!method) return;
    // Removing the item can select a neighbour, and the handler would then store the page into the
    // method being deleted.
    m_current = nullptr;
    m_ops->DeleteSelected();
    // Freed only after the list item that points at it is gone.
    method->Collection()->Delete(method->Index());
    if (m_ops->IsEmpty()) ShowMethod(nullptr);
    UpdateButtons();
}

void TCorrDlg::ClearList(TStrView *list)
{
    if (list == m_fieldList) {
        // Each round selects the last field and lets DeleteField remove it with its methods, since
        // DeleteField works on the selection.
        while (!m_fieldList->IsEmpty()) {
            m_fieldList->SetItemIndex(m_fieldList->Count() - 1);
            DeleteField();
        }
    } else if (list == m_ops) {
        m_current = nullptr;
        // The pointers are collected before the list is cleared, as they are reachable only
        // through its items. Each is then deleted by its index at that moment, from the end: three
        // methods go at 2, 1 and 0.
        QList<TCorrMethod *> methods;
        for (int i = 0; i < m_ops->Count(); ++i)
            if (auto *method = dynamic_cast<TCorrMethod *>(TStrView::ItemObject(m_ops->Item(i))))
                methods << method;
        m_ops->Clear();
        for (auto it = methods.rbegin(); it != methods.rend(); ++it)
            (*it)->Collection()->Delete((*it)->Index());
        ShowMethod(nullptr);
        UpdateButtons();
    }
}

void TCorrDlg::ShowMethod(TCorrMethod *method)
{
    m_current = method;
    // The first matching class decides the page. StoreMethod tests the classes in the same order,
    // so it reads back the page that was filled here; a new kind of method has to be added to
    // both.
    if (auto *replace = dynamic_cast<TStrReplace *>(method)) {
        m_grid->SetSubsts(*replace->Substs());
        m_notebook->setCurrentIndex(pgSubst);
    } else if (auto *autoInc = dynamic_cast<TAutoIncFill *>(method)) {
        m_start->setText(QString::number(autoInc->StartValue()));
        m_incVal->setText(QString::number(autoInc->Step()));
        m_notebook->setCurrentIndex(pgAutoInc);
    } else if (auto *fill = dynamic_cast<TFillMethod *>(method)) {
        m_repNull->setText(fill->Value());
        m_notebook->setCurrentIndex(pgFill);
    } else {
        // Null and methods without parameters of their own end up here.
        m_notebook->setCurrentIndex(pgDef);
    }
}

void TCorrDlg::StoreMethod()
{
    if (!m_current) return;
    try {
        if (auto *replace = dynamic_cast<TStrReplace *>(m_current)) {
            TStringList substs;
            m_grid->GetSubsts(substs);
            replace->SetSubsts(&substs);
        } else if (auto *autoInc = dynamic_cast<TAutoIncFill *>(m_current)) {
            // Unreadable text becomes a start of 0 and a step of 1, so an emptied field still
            // gives a usable sequence.
            autoInc->SetStartValue(IntOf(m_start->text(), 0));
            autoInc->SetStep(IntOf(m_incVal->text(), 1));
        } else if (auto *fill = dynamic_cast<TFillMethod *>(m_current)) {
            fill->SetValue(m_repNull->text());
        }
    } catch (...) {
        // A value that cannot be stored keeps the method as it was.
    }
}

void TCorrDlg::SaveSubstFile(const QString &fileName)
{
    TStringList substs;
    // Taken from the grid and not from the method, so unsaved edits on the page go into the file
    // too.
    m_grid->GetSubsts(substs);
    WriteIniSection(fileName, QString::fromLatin1(kSubstSection), substs.Text());
}

void TCorrDlg::OpenSubstFile(const QString &fileName)
{
    TStringList substs;
    substs.SetText(ReadIniSection(fileName, QString::fromLatin1(kSubstSection)));
    // Fills only the grid; the method receives the pairs at the next StoreMethod.
    m_grid->SetSubsts(substs);
}

// Ends the session once; a second call does nothing. It must run while the corrector still exists,
// because it stores the page first.
void TCorrDlg::Finish(bool ok)
{
    if (m_finished) return;
    m_finished = true;
    StoreMethod();
    // A cancelled dialog frees only a corrector it made itself, after both lists have let go of
    // it. m_corrector is then null, which EditCorrection checks before it counts the entries.
    if (!ok && m_own) {
        m_current = nullptr;
        m_ops->Clear();
        m_fieldList->Clear();
        m_own.reset();
        m_corrector = nullptr;
    }
}

void TCorrDlg::closeEvent(QCloseEvent *event)
{
    TUHForm::closeEvent(event);
    // Asked after the base class, which may refuse to close; the page then stays open and is not
    // stored.
    if (event->isAccepted()) StoreMethod();
}

bool TCorrDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the edit handle the key, returning true swallows it. Pasted text passes
    // unchecked, which is why StoreMethod reads both fields through IntOf.
    if ((watched == m_start || watched == m_incVal) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only digits and Backspace are typed; keys without a character move and select.
        if (key->key() == Qt::Key_Backspace || text.isEmpty() || !text[0].isPrint()) return false;
        // Compared with the plain characters 0 to 9, since isDigit would also accept the digits of
        // other scripts. A minus sign is refused with a beep.
        if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))
            return false;
        QApplication::beep();
        return true;
    }
    return TUHForm::eventFilter(watched, event);
}

// Edits the corrector passed in, or makes one if it is null. A new one is handed to the caller
// only after OK with at least one field; otherwise the argument stays null and the new object is
// freed.
bool EditCorrection(const QString &caption, TDataNode *node, TDataCorrector *&corrector,
                    TField *currentField)
{
    bool result = false;
    {
        TCorrDlg dialog(Screen().ActiveForm());
        dialog.SetCaption(caption);
        // Asked before the dialog is shown, while the grid the user came from still has the focus.
        if (auto *grid = dynamic_cast<TSDbGrid *>(QApplication::focusWidget()))
            dialog.FieldList()->SetLinkedGrid(grid);
        dialog.Setup(node, corrector, currentField);
        const bool ok = dialog.ShowModal() == mrOk;
        dialog.Finish(ok);
        // OK with an empty corrector counts as no result, so the caller never starts a correction
        // that has no fields.
        result = ok && dialog.Corrector() && dialog.Corrector()->Count() > 0;
        if (result && dialog.CreatedHere()) corrector = dialog.ReleaseCorrector();
    }
    Screen().RepaintVisibleForms();
    return result;
}
