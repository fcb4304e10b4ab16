/*
 * Runs in-place editing for the record grid: a line editor with a button that opens a dialog or
 * drops a list, plus the grid methods that decide what a cell offers and store what was chosen.
 * Opened ties the editor to the current field and takes its style from GetEditStyle; the button,
 * popup, key and double-click handling then branch on that style until Closed resets it. Chosen
 * values go through the grid's SetFieldText, which checks rights and puts the record into edit
 * mode, except that a data list writes the key fields itself and some dialogs write the field
 * directly. The dropped flag is shared by the drop, close and event filter code, and it has to be
 * cleared before a popup is hidden. After a choice, and after a cancel when the navigator says so,
 * EnterAction moves on.
 */
#include "lumivane/views/mono_grid_edit.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/mono_grid_list.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/dataset.h"
#include "platform/db/field_types.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {

// Rows shown when the field has no style of its own to give a drop-down count.
constexpr int kDefaultDropDownRows = 7;

/// Fields whose value a typed or emptied text cannot stand for.
bool IsBytesOrStructure(TFieldType type)
{
    // Backspace and Delete ask this before emptying a cell: for these types an empty text is not
    // stored, and the key goes on to the base editor.
    return IsBlobFieldType(type) || type == ftBytes || type == ftVarBytes || type == ftADT ||
           type == ftArray || type == ftReference || type == ftDataSet;
}

/// The text of a chosen date in the field's own form.
QString DateValueText(TFieldType type, double value)
{
    // The value counts days, with the time of day as its fraction, so 0.75 in a time field gives
    // the text for 18:00 with no date. The result is stored as text through SetFieldText, so its
    // form has to match the field's type.
    if (type == ftDate) return DateToStr(value);
    if (type == ftTime) return TimeToStr(value);
    return DateTimeToStr(value);
}

/// Walks every record of a data set (the cursor comes back to where it was, the views are not
/// told meanwhile).
void ForEachRecord(TDataSet *ds, const std::function<void()> &visit)
{
    // The bookmark is taken before the first move, since First() already leaves the current
    // record. It can be empty, in which case there is no record to return to and the jump back is
    // skipped.
    const TBookmark mark = ds->GetBookmark();
    ds->DisableControls();
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) visit();
        if (!mark.isEmpty()) ds->GotoBookmark(mark);
    } catch (...) {
        // DisableControls has to be paired with EnableControls even when a visit or a cursor move
        // throws; otherwise the views on this data set would stay frozen. The exception then goes
        // on to the caller.
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
}

/// The look-up key fields of this data set that a data list stores into; empty when one is
/// missing.
std::vector<TField *> KeyFieldsOf(TField *lookup)
{
    // An empty result covers a null field, a field without a data set, no key names, and names
    // that GetFieldList rejects by throwing. Callers read it as "no key to compare or store", so
    // they need no error handling of their own.
    TDataSet *ds = lookup ? lookup->DataSet() : nullptr;
    if (!ds || lookup->KeyFields().isEmpty()) return {};
    std::vector<TField *> keys;
    try {
        keys = ds->GetFieldList(lookup->KeyFields());
    } catch (const std::exception &) {
        return {};
    }
    return keys;
}

} // namespace

// ---- TMonoGridEdit -----------------------------------------------------------------------------

TMonoGridEdit::TMonoGridEdit(TMonoGrid *grid) : TInplaceEdit(grid), m_monoGrid(grid)
{
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("EditButton"));
    // A child widget takes over its parent's cursor, which in a line editor is the text beam, so
    // the button sets the arrow itself.
    m_button->setCursor(Qt::ArrowCursor);
    // Clicking the button leaves the focus in the editor, which the grid relies on when it decides
    // whether the editor's text is to be used.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { ButtonAction(); }); });
}

// The extension holds a callback that captures this editor, so the tie has to be cut before the
// editor is gone.
TMonoGridEdit::~TMonoGridEdit()
{
    ReleaseField();
}

void TMonoGridEdit::ReleaseField()
{
    // The extension's edit control is cleared only if it is still this grid; another control may
    // have registered itself since, and its registration must stay.
    if (m_binding && m_binding->EditControl() == m_monoGrid) m_binding->SetEditControl(nullptr);
    m_binding = nullptr;
}

void TMonoGridEdit::BindField()
{
    // The previous field's extension is let go first, because m_binding is about to be overwritten
    // and would be the last way to reach it.
    ReleaseField();
    TField *field = m_monoGrid->SelectedField();
    // A string field of size 20 limits typing to 20 characters; other types, and strings with no
    // declared size, get 32767.
    setMaxLength(field && field->DataType() == ftString && field->Size() > 0 ? field->Size()
                                                                             : 32767);
    m_binding = field ? FieldExtOf(field) : nullptr;
    setEchoMode(m_binding && m_binding->IsPassword() ? QLineEdit::Password : QLineEdit::Normal);
    // The extension receives a callback instead of a copy of the text, so it reads what the editor
    // holds at the moment it asks.
    if (m_binding) m_binding->SetEditControl(m_monoGrid, [this] { return text(); });
}

bool TMonoGridEdit::SetFieldText(const QString &value)
{
    return m_monoGrid->SetFieldText(value);
}

void TMonoGridEdit::Opened()
{
    // Binding comes before UpdateButton, and the style is fetched between them because the
    // button's look and the text margin depend on it. The style then stays fixed until the editor
    // is closed.
    BindField();
    m_style = m_monoGrid->GetEditStyle();
    UpdateButton();
}

void TMonoGridEdit::Closed()
{
    // Popup() picks the list by m_style, so the popup must be hidden before the style goes back to
    // gesSimple. Clearing m_dropped first keeps the Hide event from being taken for a cancel,
    // which could run EnterAction on an editor that is closing.
    if (m_dropped) {
        m_dropped = false;
        if (QAbstractScrollArea *popup = Popup()) popup->hide();
    }
    if (m_recordList) m_recordList->Detach();
    ReleaseField();
    m_style = gesSimple;
    UpdateButton();
}

void TMonoGridEdit::UpdateButton()
{
    const bool shown = m_style != gesSimple;
    m_button->setVisible(shown);
    if (m_style == gesEllipsis) {
        m_button->setArrowType(Qt::NoArrow);
        m_button->setText(QStringLiteral("..."));
    } else {
        m_button->setArrowType(Qt::DownArrow);
        m_button->setText(QString());
    }
    // The text stops short of the button.
    setTextMargins(0, 0, shown ? height() : 0, 0);
    // The button is a square as high as the editor, at its right edge: an editor of 120 by 20 puts
    // it at x = 100, 20 wide, and the text margin above is the same 20.
    m_button->setGeometry(width() - height(), 0, height(), height());
}

void TMonoGridEdit::resizeEvent(QResizeEvent *event)
{
    TInplaceEdit::resizeEvent(event);
    // Button position and text margin are both computed from the editor's size, so they have to be
    // worked out again here.
    UpdateButton();
}

void TMonoGridEdit::ButtonAction()
{
    // The ellipsis style has no popup and hands over to the grid's dialogs. For the list styles
    // the button is a toggle, and closing this way counts as a cancel, just like Esc.
    if (m_style == gesEllipsis) {
        m_monoGrid->EditButtonClick();
        return;
    }
    if (m_style == gesSimple) return;
    if (m_dropped)
        CloseUp(false);
    else
        DropDown();
}

void TMonoGridEdit::FillValues()
{
    // m_values and m_keys are parallel lists for a data list: row i of the popup has its key in
    // m_keys[i]. Both are emptied first, so an early exit leaves no rows from the previous cell. A
    // pick list fills m_values alone.
    m_values.clear();
    m_keys.clear();
    TField *field = m_monoGrid->SelectedField();
    if (!field) return;
    auto *plain = dynamic_cast<TPlainExt *>(m_binding);
    switch (m_style) {
        case gesPickList:
            if (plain) {
                TStringList list;
                plain->GetPickList(list);
                for (int i = 0; i < list.Count(); ++i) m_values << list.Strings(i);
            }
            break;
        case gesDataList: {
            // The result field of the look-up data set, with the key of each record.
            TDataSet *ds = field->LookupDataSet();
            if (!ds) break;
            // A closed look-up data set is opened on demand and is left open afterwards.
            if (!ds->Active()) ds->Open();
            TField *result = ds->FindField(field->LookupResultField());
            std::vector<TField *> keys;
            try {
                keys = ds->GetFieldList(field->LookupKeyFields());
            } catch (const std::exception &) {
                keys.clear();
            }
            // Without the result field or the key fields a row could not be shown or stored, so
            // the list stays empty.
            if (!result || keys.empty()) break;
            ForEachRecord(ds, [&] {
                m_values << result->DisplayText();
                QVariantList key;
                // The key values follow the order of the look-up key names; LocateValue and
                // CloseUp match them by position with the key fields of the edited record.
                for (TField *k : keys) key << k->Value();
                m_keys << key;
            });
            break;
        }
        default:
            break;
    }
}

int TMonoGridEdit::LocateValue() const
{
    if (m_style == gesDataList) {
        // The record whose key is the cell's key.
        QVariantList current;
        // Comparing keys instead of texts finds the right record even when two records show the
        // same result text. An empty key list means the fields could not be resolved, and no row
        // is located.
        for (TField *key : KeyFieldsOf(m_monoGrid->SelectedField())) current << key->Value();
        if (current.isEmpty()) return -1;
        for (int i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == current) return i;
        return -1;
    }
    // Pick list values are compared with the editor's present text, not the stored field value,
    // and without regard to case: "red" locates "Red". The first match wins when values repeat.
    const QString typed = text();
    for (int i = 0; i < m_values.size(); ++i)
        if (m_values[i].compare(typed, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TMonoGridEdit::DropDown()
{
    if (m_dropped || (m_style != gesPickList && m_style != gesRecordList && m_style != gesDataList))
        return;
    if (m_style == gesRecordList) {
        DropRecordList();
        return;
    }
    // The list is made on the first drop and reused. As a child of the editor it is freed with it,
    // while the popup flag makes it a window of its own that can reach beyond the grid.
    if (!m_list) {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("GridDropDown"));
        m_list->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setFocusPolicy(Qt::StrongFocus);
        m_list->installEventFilter(this);
        // The filter sits on both objects because key events reach the list itself while clicks on
        // rows reach its viewport.
        m_list->viewport()->installEventFilter(this);
    }
    FillValues();
    m_list->clear();
    m_list->addItems(m_values);
    const int located = LocateValue();
    // With no match the row is -1, so nothing is current or selected, and accepting the list
    // without picking a row stores nothing.
    m_list->setCurrentRow(located);
    if (located < 0) m_list->clearSelection();
    m_list->setFont(font());
    m_list->setPalette(palette());
    // The field's combo box style says how many rows show at once.
    int rows = kDefaultDropDownRows;
    if (m_binding && m_binding->GetStyle())
        rows = m_binding->GetStyle()->ComboBox()->DropDownCount();
    // An empty list answers -1 as its row hint, so the height of a text line plus 2 serves as the
    // lower bound.
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 2);
    const int frame = 2 * m_list->frameWidth();
    // With a limit of 7 rows, 30 values show 7, 3 values show 3 and an empty list still shows 1.
    // The inner max keeps the upper bound at 1 or more, since clamp needs bounds in order.
    const int shownRows = std::clamp(int(m_values.size()), 1, std::max(1, rows));
    const int height = shownRows * rowHeight + frame;
    // The list is at least as wide as the editor, and wider when the longest text, the frame and a
    // scroll bar need it.
    const int width = std::max(this->width(), m_list->sizeHintForColumn(0) + frame +
                                                  m_list->verticalScrollBar()->sizeHint().width());
    // Worked example: an editor from y = 700 to 720 with a list 128 high on a screen ending at
    // 799. 720 + 128 = 848 passes the end, so the list goes to 700 - 128 = 572.
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    // Above the editor when the screen has no room below it.
    if (const QScreen *screen = this->screen())
        if (at.y() + height > screen->availableGeometry().bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    m_list->setGeometry(at.x(), at.y(), width, height);
    m_dropped = true;
    m_list->show();
    m_list->setFocus(Qt::PopupFocusReason);
    if (located >= 0) m_list->scrollToItem(m_list->item(located));
}

void TMonoGridEdit::CloseUp(bool accept)
{
    // Hiding a popup sends a Hide event that leads back here, so this check together with clearing
    // m_dropped before hide() makes each drop close just once.
    if (!m_dropped) return;
    if (m_style == gesRecordList) {
        // The chosen record's text; the look-up node goes back to its own record.
        const bool chosen = accept && m_recordList->Scroller()->IsLinked() &&
                            !m_recordList->DataSource()->DataSet()->IsEmpty();
        // The text has to be read before Detach below, which takes the list off the look-up node's
        // records.
        const QString value = chosen ? m_recordList->GetFieldText() : QString();
        m_dropped = false;
        m_recordList->hide();
        m_recordList->Detach();
        setFocus(Qt::PopupFocusReason);
        update();
        // Accepting runs EnterAction even if nothing could be stored, for instance with an empty
        // record list; the editor is reset only after a store that succeeded.
        if (accept) {
            if (chosen && SetFieldText(value)) m_monoGrid->ResetEditor();
            m_monoGrid->EnterAction();
        } else if (m_monoGrid->OmitListEsc() && !IsShuttingDown()) {
            m_monoGrid->EnterAction();
        }
        return;
    }
    QListWidgetItem *current = m_list->currentItem();
    // An item can be current without being selected, so the selection decides whether a row was
    // really chosen. -1 stands for no choice and fails the range checks below.
    const int row = current && current->isSelected() ? m_list->row(current) : -1;
    m_dropped = false;
    m_list->hide();
    setFocus(Qt::PopupFocusReason);
    update();
    if (accept) {
        if (m_style == gesDataList) {
            // The key of the chosen record goes into the key fields.
            const std::vector<TField *> keys = KeyFieldsOf(m_monoGrid->SelectedField());
            // all_of answers true for an empty list, which is why the condition below also asks
            // that there are keys.
            const bool canModify =
                std::all_of(keys.begin(), keys.end(), [](TField *key) { return key->CanModify(); });
            if (row >= 0 && row < m_keys.size() && !keys.empty() && canModify &&
                int(keys.size()) == m_keys[row].size() && m_monoGrid->EditLink()) {
                // Several key fields may change together. EditLink is the last condition above, so
                // the record enters edit mode only once the row, the key count and the right to
                // change each field are settled.
                for (size_t i = 0; i < keys.size(); ++i) keys[i]->SetValue(m_keys[row][int(i)]);
                m_monoGrid->ResetEditor();
            }
        } else if (row >= 0 && row < m_values.size()) {
            if (SetFieldText(m_values[row])) m_monoGrid->ResetEditor();
        }
        m_monoGrid->EnterAction();
        return;
    }
    if (m_monoGrid->OmitListEsc() && !IsShuttingDown()) m_monoGrid->EnterAction();
}

void TMonoGridEdit::CycleValue()
{
    if (m_style == gesRecordList) {
        // The record after the one the text names (the first when none does), through the
        // record list; the look-up node keeps its own record.
        if (!m_monoGrid->CanStoreValue()) return;
        bool located = false;
        TMonoGridList *list = AttachRecordList(&located);
        if (!list) return;
        QString value;
        {
            // Detach runs on both ways out of this block, the early return for an empty node
            // included, and before SetFieldText stores the text. The value is declared outside so
            // that it outlives the block.
            const auto detach = qScopeGuard([list] { list->Detach(); });
            if (list->DataSource()->DataSet()->IsEmpty()) return;
            list->NextOrFirst(!located);
            value = list->GetFieldText();
        }
        if (!SetFieldText(value)) return;
        m_monoGrid->ResetEditor();
        selectAll();
        return;
    }
    FillValues();
    // An empty list has to stop here, since nothing would be located and index 0 would be read
    // from it.
    if (m_values.isEmpty() || !m_monoGrid->CanStoreValue()) return;
    const int located = LocateValue();
    // The step wraps around: with 3 values, row 2 leads to (2 + 1) % 3 = 0, and a text that
    // matches no value starts at row 0.
    const int next = located < 0 ? 0 : (located + 1) % int(m_values.size());
    if (!SetFieldText(m_values[next])) return;
    m_monoGrid->ResetEditor();
    selectAll();
}

bool TMonoGridEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Both popups share this filter. The record list is taken when the event comes from it or its
    // viewport; otherwise the plain list is assumed, which may not exist yet, so the next check
    // tests for null and for foreign objects.
    QAbstractScrollArea *popup =
        watched == m_recordList || (m_recordList && watched == m_recordList->viewport())
            ? static_cast<QAbstractScrollArea *>(m_recordList)
            : m_list;
    if (!popup || (watched != popup && watched != popup->viewport()))
        return TInplaceEdit::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // Keys of the number pad carry an extra modifier flag, which would make the exact
            // comparison with Alt fail.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            const bool altArrow =
                mods == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
            if (enter || altArrow || key->key() == Qt::Key_Tab) {
                RunGuarded([this] { CloseUp(true); });
                return true;
            }
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F4) {
                RunGuarded([this] { CloseUp(false); });
                return true;
            }
            // Other keys, such as plain arrows, go on to the popup, which moves its own selection.
            return false;
        }
        case QEvent::MouseButtonPress:
            // A press on the editor's button closes the list without pressing the button again.
            if (watched == popup) {
                const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
                // The attribute is set or cleared on each such press, so a press outside the
                // button gets its normal replay back.
                popup->setAttribute(
                    Qt::WA_NoMouseReplay,
                    QRect(m_button->mapToGlobal(QPoint(0, 0)), m_button->size()).contains(at));
            }
            return false;
        case QEvent::MouseButtonRelease:
            // A click on a row chooses it; a click beside the rows leaves the list open.
            if (watched == popup->viewport() &&
                (popup == m_list
                     ? m_list->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint()) !=
                           nullptr
                     : m_recordList->IsRowAt(
                           static_cast<QMouseEvent *>(event)->position().toPoint()))) {
                RunGuarded([this] { CloseUp(true); });
                return true;
            }
            return false;
        case QEvent::Hide:
            // Closed from outside (a click elsewhere): nothing is chosen.
            if (watched == popup && popup == Popup() && m_dropped)
                RunGuarded([this] { CloseUp(false); });
            return false;
        default:
            return false;
    }
}

bool TMonoGridEdit::CharTyped(QChar character)
{
    // A button or list cell that takes no typing offers its values instead.
    if ((m_style == gesEllipsis || m_style == gesPickList || m_style == gesRecordList) &&
        !m_monoGrid->GridCanEditCell()) {
        ButtonAction();
        return true;
    }
    // Characters the field does not take are refused, and so is a character that would make
    // the text one the field cannot store (too long, not a number, not a time).
    TFieldExt *ext = m_binding;
    // This test looks at the character alone; the test further down looks at the whole text it
    // would produce.
    if (ext && !ext->IsValidChar(character)) {
        QApplication::beep();
        return true;
    }
    if (TInplaceEdit::CharTyped(character)) return true;
    if (!ext) return false;
    // The future text is built on a copy, as the editor would change it: in "12345" with "34"
    // selected, typing x removes two characters at position 2 and inserts there, giving "12x5". A
    // refused character leaves the real text and selection untouched.
    QString value = text();
    int caret = cursorPosition();
    if (hasSelectedText()) {
        caret = selectionStart();
        value.remove(caret, int(selectedText().size()));
    }
    value.insert(caret, character);
    if (!ext->IsAcceptableText(value, true)) {
        QApplication::beep();
        return true;
    }
    return false;
}

bool TMonoGridEdit::EditorKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // F8 ends the edit (the record is posted).
    if (key == Qt::Key_F8 && modifiers == Qt::NoModifier) {
        m_monoGrid->BeforeEditToggle();
        return true;
    }
    // Alt with an arrow opens the button's dialog, or drops the list down and up.
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && modifiers == Qt::AltModifier &&
        m_style != gesSimple) {
        ButtonAction();
        return true;
    }
    // Ctrl+J expands the word or selection from the text heap and stores it.
    if (IsReplaceKey(key, ShiftStateOf(modifiers))) {
        // BeginEdit comes last in the condition, so a cell that may not be typed into does not put
        // the record into edit mode. The key is swallowed either way.
        if (GridEditingEnabled(m_monoGrid) && m_monoGrid->GridCanEditCell() && BeginEdit()) {
            TReplacer replacer(this);
            if (replacer.Expand()) {
                // The caret is noted after the expansion and set again after storing, because
                // SetFieldText also runs the extension's fill or clear task.
                const int caret = cursorPosition();
                SetFieldText(text());
                setCursorPosition(caret);
            }
        }
        return true;
    }
    // Pasting takes one line of text.
    if ((key == Qt::Key_V && modifiers == Qt::ControlModifier) ||
        (key == Qt::Key_Insert && modifiers == Qt::ShiftModifier)) {
        PasteText();
        return true;
    }
    // Copying without selected text copies the grid's current item.
    if (((key == Qt::Key_C || key == Qt::Key_Insert) && modifiers == Qt::ControlModifier) &&
        !hasSelectedText()) {
        m_monoGrid->Copy();
        return true;
    }
    // F9 evaluates the selected text in the active bus and stores the result.
    if (key == Qt::Key_F9 && modifiers == Qt::NoModifier) {
        EvaluateSelection();
        return true;
    }
    // Backspace and Delete empty a cell that takes no typing but offers values, unless its
    // field holds bytes or structures.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier &&
        m_style != gesSimple && !text().isEmpty() && !m_monoGrid->GridCanEditCell() &&
        m_monoGrid->CanStoreValue()) {
        TField *field = m_monoGrid->SelectedField();
        // Structured and byte fields are left out here, so for them the key goes on to the base
        // editor at the end.
        if (field && !IsBytesOrStructure(field->DataType())) {
            if (SetFieldText(QString())) m_monoGrid->ResetEditor();
            return true;
        }
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && (m_style == gesEllipsis || m_style == gesPickList || m_style == gesRecordList)) {
        // Enter runs the button's dialog or drops the list down; with a modifier it is only
        // swallowed.
        if (modifiers == Qt::NoModifier) ButtonAction();
        return true;
    }
    return TInplaceEdit::EditorKeyDown(key, modifiers);
}

void TMonoGridEdit::EvaluateSelection()
{
    // BeginEdit is tested last, so without a hook or a selection the record does not enter edit
    // mode.
    if (!m_monoGrid->GridCanEditCell() || !RunScriptHook || !hasSelectedText() || !BeginEdit())
        return;
    QString result;
    try {
        result = RunScriptHook(selectedText()).AsString();
    } catch (...) {
        // Whatever the selection raises, the error text replaces it.
        result = kFieldErrorText;
    }
    // The result takes the place of the selected part only, and the whole resulting text is then
    // stored: selecting "2+3" in "n=2+3" would leave "n=5" when the hook answers 5.
    insert(result);
    SetFieldText(text());
}

void TMonoGridEdit::PasteText()
{
    // A table is no text for one cell unless the record is being edited already, and files
    // are handed to the window; the grid pastes those.
    if (!m_monoGrid->EditorTakesPaste()) {
        m_monoGrid->PasteWithoutEditor();
        return;
    }
    if (!BeginEdit()) {
        QApplication::beep();
        return;
    }
    // Inner line breaks refuse the text; a line break at its end is dropped.
    if (CheckSingleLinePaste())
        insert(QGuiApplication::clipboard()->text().trimmed());
    else
        paste();
}

QStringList TMonoGridEdit::ListValues() const
{
    if (m_style == gesRecordList) return m_recordList ? m_recordList->RowTexts() : QStringList();
    return m_values;
}

QAbstractScrollArea *TMonoGridEdit::Popup() const
{
    // Null until the list for this style has been dropped once, so callers test the result.
    if (m_style == gesRecordList) return m_recordList;
    return m_list;
}

TMonoGridList *TMonoGridEdit::AttachRecordList(bool *located)
{
    *located = false;
    // Null comes back when the extension is not a plain one, names no look-up node, or names a
    // field the opened node does not have. On success the caller has to see to Detach: CycleValue
    // does so by its guard, a dropped list in CloseUp or Closed.
    auto *plain = dynamic_cast<TPlainExt *>(m_binding);
    TDataNode *node = plain ? plain->Editor()->LookupNode() : nullptr;
    if (!node) return nullptr;
    // The node is opened on demand, before its data set is asked for, and is not closed here
    // again.
    if (!node->IsOpen()) node->Open();
    TDataSet *ds = node->DataSet();
    TField *shown = ds && ds->Active() ? ds->FindField(plain->Editor()->LookupField()) : nullptr;
    if (!shown) return nullptr;
    if (!m_recordList) {
        m_recordList = new TMonoGridList(nullptr, this);
        m_recordList->setObjectName(QStringLiteral("GridRecordList"));
        m_recordList->installEventFilter(this);
        m_recordList->viewport()->installEventFilter(this);
    }
    m_recordList->Attach(node->DataSource(), shown->FieldName());
    // The condition the shown field's extension makes of the typed text (a string field
    // matches the values that begin with it).
    const QString typed = text();
    TFieldExt *ext = FieldExtOf(shown);
    QString condition = ext ? ext->GetFilterCondition(typed) : QString();
    // An extension that gives no condition, or a field without one, falls back to plain equality
    // with the typed text; the last argument says whether the field is a string.
    if (condition.isEmpty())
        condition = FieldEqualsCondition(QString(), shown, typed,
                                         shown->DataType() == ftString ||
                                             shown->DataType() == ftWideString);
    *located = m_recordList->Locate(typed, condition);
    return m_recordList;
}

void TMonoGridEdit::DropRecordList()
{
    bool located = false;
    TMonoGridList *list = AttachRecordList(&located);
    if (!list) return;
    list->setFont(font());
    list->setPalette(palette());
    // The field's combo box style says how many rows show at once.
    int rows = kDefaultDropDownRows;
    if (m_binding && m_binding->GetStyle())
        rows = m_binding->GetStyle()->ComboBox()->DropDownCount();
    TDataSet *ds = list->DataSource()->DataSet();
    // The same row rule as for the plain list: between 1 and the style's limit, so an empty node
    // still shows one row's height.
    const int shownRows = std::clamp(ds->RecordCount(), 1, std::max(1, rows));
    const int rowHeight = std::max(list->DefaultRowHeight(), fontMetrics().height() + 2);
    const int height = shownRows * rowHeight + 2 * list->frameWidth();
    // Column texts are not measured here; the list takes the editor's width but at least 80
    // pixels, so a very narrow column still gives a usable list.
    const int width = std::max(this->width(), 80);
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    // Above the editor when the screen has no room below it.
    if (const QScreen *screen = this->screen())
        if (at.y() + height > screen->availableGeometry().bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    list->setGeometry(at.x(), at.y(), width, height);
    m_dropped = true;
    list->show();
    list->Rebuild();
    list->SyncRow();
    list->setFocus(Qt::PopupFocusReason);
}

void TMonoGridEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click steps a list cell to the value after its own.
    if (m_style == gesPickList || m_style == gesRecordList) {
        RunGuarded([this] { CycleValue(); });
        event->accept();
        return;
    }
    TInplaceEdit::mouseDoubleClickEvent(event);
}

// ---- the grid's side of the editor --------------------------------------------------------------

bool TMonoGrid::OmitListEsc() const
{
    // Without a setup there is no navigator to ask, and a cancelled list then lets the Enter
    // action follow.
    if (!m_setup) return true;
    TGridNavigator *nav = m_setup->Navigator();
    return m_node && m_node->IsInserting() ? nav->InsOmitListEsc() : nav->EditOmitListEsc();
}

bool TMonoGrid::OmitDlgEsc() const
{
    if (!m_setup) return true;
    TGridNavigator *nav = m_setup->Navigator();
    return m_node && m_node->IsInserting() ? nav->InsOmitDlgEsc() : nav->EditOmitDlgEsc();
}

namespace {

// Database, table and address pickers belong to other windows, which offer them once the
// program runs; until then such a cell has no button that would do nothing.
bool PickerMissing(TFieldExt *ext)
{
    auto *str = dynamic_cast<TStrExt *>(ext);
    // A field with its own look-up task does not need these pickers, since EditButtonClick tries
    // that task before it looks at the string kind.
    if (!str || ext->HasHandBook()) return false;
    switch (str->DataKind()) {
        case sdkDatabase:
            return !SelectDatabaseNameHook;
        case sdkTableName:
            return !SelectTableNameHook;
        case sdkEMail:
            return !PickTextHook;
        default:
            return false;
    }
}

} // namespace

TGridEditStyle TMonoGrid::GetEditStyle() const
{
    TField *field = SelectedField();
    if (!field) return gesSimple;
    TFieldExt *ext = FieldExtOf(field);
    // Worked out once because it blocks both the extension's edit kinds and the look-up list
    // further down.
    const bool columnReadOnly = ext && ext->GetStyle() && ext->GetStyle()->Column()->ReadOnly();
    if (ext && !columnReadOnly && ext->CanEdit()) {
        switch (ext->GetEditKind()) {
            case 2:
                // The break leaves just the switch: the field can still get a data list or the
                // reference ellipsis from the checks below.
                if (PickerMissing(ext)) break;
                return gesEllipsis;
            case 3:
                return gesRecordList;
            case 4:
                return gesPickList;
            default:
                break;
        }
    }
    if (field->Lookup() && field->LookupDataSet()) {
        const std::vector<TField *> keys = KeyFieldsOf(field);
        const bool keysWritable =
            !keys.empty() &&
            std::all_of(keys.begin(), keys.end(), [](TField *key) { return key->CanModify(); });
        if (keysWritable && !columnReadOnly && !field->ReadOnly() && !ReadOnly() && ActiveDataSet())
            return gesDataList;
    }
    if (field->DataType() == ftReference || field->DataType() == ftDataSet) return gesEllipsis;
    return gesSimple;
}

bool TMonoGrid::CanStoreValue() const
{
    TField *field = SelectedField();
    if (!field || !m_node || !m_node->IsReady() || !m_node->CanEdit()) return false;
    // The base class is called by name to pass over this grid's own override. A cell may refuse
    // typing and still take a value chosen from a list or dialog, so the typing rule must not be
    // applied here.
    if (!TZqDbGrid::CanEditModify()) return false;
    TFieldExt *ext = FieldExtOf(field);
    return !ext || ext->CanEdit();
}

bool TMonoGrid::SetFieldText(const QString &text)
{
    TField *field = SelectedField();
    // CanStoreValue also covers a null field, and it comes before EditLink so that a refusal does
    // not put the record into edit mode.
    if (!CanStoreValue() || !EditLink()) return false;
    field->SetText(text);
    // The task runs after SetText, so it sees the new value of the field.
    if (TFieldExt *ext = FieldExtOf(field)) ext->FireFillOrClear();
    return true;
}

void TMonoGrid::EditButtonClick()
{
    TField *field = SelectedField();
    TFieldExt *ext = field ? FieldExtOf(field) : nullptr;
    if (!field || !ext || !m_node || !m_node->IsReady()) return;
    // Editing starts before the dialog opens; a node that is already editing or inserting is left
    // in its state.
    if (m_node->IsBrowsing()) m_node->StartEdit();
    const QString title = field->DisplayLabel();
    bool chosen = false;
    // The branches go from the most specific to the most general, and the first that fits wins: a
    // look-up task comes before the field's kind, and loading a file is the last resort.
    if (ext->HasHandBook()) {
        chosen = ext->RunHandBook();
        ext->FireFillOrClear();
    } else if (ext->UsesDatePicker() && IsDateTimeFieldType(field->DataType())) {
        // An empty field opens the dialog at the current date and time instead of at day zero.
        double value = field->IsNull() ? double(Now()) : double(field->AsDateTime());
        if (RunFieldDateDialog(this, title, field->DataType(), value))
            chosen = SetFieldText(DateValueText(field->DataType(), value));
    } else if (auto *str = dynamic_cast<TStrExt *>(ext)) {
        // The pickers get the present text to start from and write their choice into the same
        // variable, which is stored only when picked is true.
        QString value = field->AsString();
        bool picked = false;
        switch (str->DataKind()) {
            case sdkComputer:
                picked = TFolderDialog::BrowseForComputer(title, value);
                break;
            case sdkDatabase:
                picked = SelectDatabaseNameHook && SelectDatabaseNameHook(value, title);
                break;
            case sdkDirectory:
            case sdkFileName: {
                const bool folder = str->DataKind() == sdkDirectory;
                const QString path = RunFieldPathDialog(this, title, folder, ext->GetFileFilter());
                // The path dialog reports a cancel as an empty path, so a cancel does not empty
                // the field.
                picked = !path.isEmpty();
                if (picked) value = ext->ExpandPath(path);
                break;
            }
            case sdkPassword:
                picked = RunNewPasswordDialog(this, title, value);
                break;
            case sdkTableName:
                picked = SelectTableNameHook && SelectTableNameHook(value, title);
                break;
            case sdkEMail:
                picked = PickTextHook && PickTextHook(value);
                break;
            default:
                break;
        }
        if (picked) chosen = SetFieldText(value);
    } else if (ext->IsMemo() && !ext->IsRichText()) {
        QString value = field->AsString();
        // The right to store is asked again after the dialog, and EditLink is reached only when
        // the user accepted, so a cancel does not call it.
        if (RunFieldLinesDialog(this, title, value) && CanStoreValue() && EditLink()) {
            field->SetAsString(value);
            chosen = true;
        }
    } else if (auto *graphic = dynamic_cast<TBlobField *>(field);
               graphic &&
               (dynamic_cast<TGraphicField *>(field) || field->DataType() == ftGraphic)) {
        TBitmap bitmap;
        if (!graphic->IsNull()) {
            TMemoryStream in(graphic->AsBytes());
            try {
                bitmap.LoadFromStream(&in);
            } catch (const EInvalidGraphic &) {
                // A value that is no picture is edited from an empty one.
            }
        }
        if (EditPictureInDialog(&bitmap, true) && CanStoreValue() && EditLink()) {
            // A picture emptied in the dialog is stored as a null field, not as the bytes of an
            // empty bitmap, so IsNull skips the loading step next time.
            if (bitmap.Empty()) {
                field->Clear();
            } else {
                TMemoryStream out;
                bitmap.SaveToStream(&out);
                graphic->SetAsBytes(out.Bytes());
            }
            chosen = true;
        }
    } else if (ext->HasEditButton()) {
        const QString path = RunFieldPathDialog(this, title, false, ext->GetFileFilter());
        if (!path.isEmpty() && CanStoreValue() && EditLink()) {
            ext->LoadFromFile(path);
            chosen = true;
        }
    }
    // A chosen value moves on unconditionally. A cancelled dialog does so only if the navigator
    // allows it and the program is not closing, as a dialog may also end because of the shutdown.
    if (chosen || (OmitDlgEsc() && !IsShuttingDown())) EnterAction();
}
