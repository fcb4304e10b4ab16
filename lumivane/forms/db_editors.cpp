/*
 * Ties single-line text editors to one field of a data set and adds the form's keys, undo and
 * value pickers. A TEditorLink looks up the field and turns the data set's notices into callbacks;
 * through them TBaseDbEdit shows the field's text, sets its read-only state and writes typed text
 * back. FieldSetup settles from the field whether text may be typed, and UpdateReadOnly applies
 * that whenever the edit state changes. TDbMultiEdit adds a side button, TDbEditDlg opens a picker
 * that suits the field from it, and TBlobEdit loads a file. Counters raised around the editor's
 * own text changes tell them from typing, so a raised counter has to come down again, also when an
 * exception passes.
 */
#include "lumivane/forms/db_editors.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/multi_click.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// ---- TEditorLink -------------------------------------------------------------------------------

void TEditorLink::SetFieldName(const QString &name)
{
    m_fieldName = name;
    UpdateField();
    if (OnDataChange) OnDataChange();
}

// Looks the field up by name again, as the data set may have closed or rebuilt its fields. The
// result is null while the link is inactive or has no name, so callers have to test it.
void TEditorLink::UpdateField()
{
    TDataSet *ds = Active() ? DataSet() : nullptr;
    m_field = ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
}

// dsSetKey counts as editing too, so search values can be typed into the same editors. Without a
// field the answer is false, which keeps an unbound editor read-only.
bool TEditorLink::IsEditing() const
{
    if (!m_field || !DataSource()) return false;
    const TDataSetState state = DataSource()->State();
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

void TEditorLink::ActiveChanged()
{
    // The field is looked up before the callbacks run, as they read it to choose text and
    // read-only state; the other way round they would work with the field of the previous state.
    UpdateField();
    if (OnActiveChange) OnActiveChange();
    if (OnDataChange) OnDataChange();
}

void TEditorLink::EditingChanged()
{
    if (OnEditingChange) OnEditingChange();
}

void TEditorLink::LayoutChanged()
{
    UpdateField();
    if (OnDataChange) OnDataChange();
}

void TEditorLink::RecordChanged(TField *field)
{
    // A null field means that the record as a whole may have changed, so it passes on; a notice
    // about another field is dropped.
    if (field && field != m_field) return;
    if (OnDataChange) OnDataChange();
}

void TEditorLink::UpdateData()
{
    if (OnUpdateData) OnUpdateData();
}

// ---- TBaseDbEdit -------------------------------------------------------------------------------

namespace {

bool IsPrintable(const QString &text)
{
    // Return ("\r", 13), Backspace (8) and Delete (127) carry text in a key event but are no
    // characters to insert; a space (32) is the lowest code let through. Only the first character
    // is looked at.
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0) != QChar(127);
}

QString RedoTextKey()
{
    return QStringLiteral("lvRedoText");
}

} // namespace

TBaseDbEdit::TBaseDbEdit(TDutyForm *form, QWidget *parent) : QLineEdit(parent), m_form(form)
{
    m_link.OnDataChange = [this] {
        // Text typed but not yet written survives a data change, for instance when another field
        // of the record is set. Otherwise the editor follows the field.
        if (!m_link.IsEditing() || !isModified()) Reset();
    };
    m_link.OnEditingChange = [this] {
        // Entering or leaving edit also swaps the text between the field's edit form and its
        // display form, hence the Reset.
        UpdateReadOnly();
        Reset();
    };
    m_link.OnUpdateData = [this] { WriteField(); };
    m_link.OnActiveChange = [this] { UpdateReadOnly(); };
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!OwnChange())
            TextChanged();
        else
            m_form->CheckRequired(); // the record changed under the editor (a picker, a task)
    });
    connect(this, &QLineEdit::textEdited, this, [this] {
        // A typed change of a field that is not in edit state puts the record into edit, as
        // data-aware editors do.
        if (!m_link.IsEditing() && !isReadOnly()) m_link.Edit();
    });
}

TBaseDbEdit::~TBaseDbEdit()
{
    // The callbacks capture this editor, and the link outlives the destructor's body. Clearing
    // them first keeps a late notice from reaching a half-destroyed object.
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
    m_link.OnActiveChange = nullptr;
    if (TFieldExt *ext = Extension())
        if (ext->EditControl() == nullptr) ext->SetEditControl(nullptr);
}

TFieldExt *TBaseDbEdit::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

TFieldWinStyle *TBaseDbEdit::WindowStyle() const
{
    TFieldExt *ext = Extension();
    return ext ? ext->GetWindowStyle() : nullptr;
}

bool TBaseDbEdit::IsEditing() const
{
    return m_link.IsEditing();
}

// Writes only text marked as modified, so leaving an untouched editor does not touch the field.
// The mark is cleared after SetText succeeds: a data change raised by the write itself then finds
// the text still modified and leaves it alone. On failure the field's old text is shown again and
// the exception goes on to the caller.
void TBaseDbEdit::WriteField()
{
    TField *field = Field();
    if (!field || !isModified()) return;
    try {
        field->SetText(text());
        setModified(false);
    } catch (...) {
        Reset();
        throw;
    }
}

void TBaseDbEdit::Reset()
{
    TField *field = Field();
    // The raised count marks the setText below as the editor's own change, not typing, so showing
    // a value does not set off the fill tasks.
    ++m_changeCount;
    if (!field)
        setText(QString());
    else if (IsEditing())
        setText(field->Text());
    else
        setText(field->DisplayText());
    --m_changeCount;
    setModified(false);
}

void TBaseDbEdit::SetTextProgrammatic(const QString &value)
{
    ++m_programmatic;
    setText(value);
    // QLineEdit::setText clears the modified mark, so it has to be set afterwards; without it
    // WriteField would skip a value that came from a picker.
    setModified(true);
    try {
        // Called directly so that a picked value runs the same required check and fill or clear
        // tasks as a typed one.
        TextChanged();
    } catch (...) {
        --m_programmatic;
        throw;
    }
    --m_programmatic;
}

namespace {

bool IsDateTimeField(TField *field)
{
    const TFieldType t = field ? field->DataType() : ftUnknown;
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

} // namespace

void TBaseDbEdit::FieldSetup()
{
    TField *field = Field();
    TFieldExt *ext = Extension();
    if (field && field->DataType() == ftString && field->Size() > 0) setMaxLength(field->Size());
    // A field without an extension can be typed into. With one, typing is left to plain extensions
    // whose editor setting allows it, and to plain date and time fields; others take values from
    // their button or list.
    m_manualInput = true;
    if (ext) {
        auto *plain = dynamic_cast<TPlainExt *>(ext);
        // A date or time is typed as the user means it; its calendar opens from the button.
        m_manualInput = plain && (plain->Editor()->ManualInput() || IsDateTimeField(field));
        if (ext->IsPassword()) setEchoMode(QLineEdit::Password);
    }
    // Needs m_manualInput as set above, so it comes after the choice.
    UpdateReadOnly();
    Reset();
}

void TBaseDbEdit::DefaultWidth()
{
    TField *field = Field();
    if (!field) return;
    int c = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    if (c <= 0) c = 8;
    // Room for DisplayWidth digits plus one, held between 50 pixels and half the screen. With
    // 8-pixel digits a display width of 20 gives 8 + 160 - 3 = 165; a width of 3 gives 29 and is
    // raised to 50. The upper limit is applied last and wins.
    int w = c + c * field->DisplayWidth() - 3;
    const int half = QGuiApplication::primaryScreen()
                         ? QGuiApplication::primaryScreen()->geometry().width() / 2
                         : 512;
    resize(std::min(std::max(w, 50), half), height());
}

void TBaseDbEdit::UpdateReadOnly()
{
    TField *field = Field();
    TFieldExt *ext = Extension();
    // Look-up and calculated fields, and those of a data set that cannot write them, are only
    // shown.
    const bool writable = IsEditing() && m_manualInput && !(ext && ext->IsReadOnly()) &&
                          !(field && !field->CanModify());
    setReadOnly(!writable);
}

void TBaseDbEdit::DefaultSize()
{
    DefaultWidth();
    if (TFieldWinStyle *style = WindowStyle()) {
        // The stored size is zeroed after the resize, so a width that resizeEvent may have saved
        // on the way does not stay.
        style->SetWidth(0);
        style->SetHeight(0);
    }
}

// Takes back one of two things: a change the extension has recorded, which it undoes itself, or
// else text that differs from the field's, which is set aside for Redo. Outside edit state, or
// without an extension, the field's value is just shown again.
void TBaseDbEdit::Undo()
{
    TFieldExt *ext = Extension();
    TField *field = Field();
    if (!IsEditing() || !ext || !field) {
        Reset();
    } else if (ext->CanUndo()) {
        ext->Undo(true);
        Reset();
    } else if (text() != field->Text()) {
        // The typed text can be brought back by Redo.
        setProperty(qPrintable(RedoTextKey()), text());
        Reset();
    }
    selectAll();
}

void TBaseDbEdit::Redo()
{
    TFieldExt *ext = Extension();
    if (!IsEditing() || !ext) return;
    const QVariant typed = property(qPrintable(RedoTextKey()));
    // The extension's own redo goes first; the text set aside by Undo is used only when there is
    // none.
    if (ext->CanRedo()) {
        ext->Redo(true);
        Reset();
    } else if (typed.isValid()) {
        setText(typed.toString());
        setModified(true);
        // Setting an invalid QVariant removes the dynamic property, so the same text comes back
        // only once.
        setProperty(qPrintable(RedoTextKey()), QVariant());
    }
    selectAll();
}

bool TBaseDbEdit::IsTextModified() const
{
    TFieldExt *ext = Extension();
    TField *field = Field();
    return (ext && ext->CanUndo()) || (field && text() != field->Text());
}

void TBaseDbEdit::MakeBold()
{
    if (m_bold || !(Extension() == nullptr || m_form->BoldSelect())) return;
    QFont f = font();
    // The font's own weight is remembered, so that Unbold leaves a font bold that was bold before.
    m_wasBold = f.bold();
    f.setBold(true);
    // The flag marks the font change as the editor's own; TDbMultiEdit would otherwise close its
    // open drop-down on the FontChange event.
    m_settingFont = true;
    setFont(f);
    m_settingFont = false;
    m_bold = true;
}

void TBaseDbEdit::Unbold()
{
    if (!m_bold) return;
    if (!m_wasBold) {
        QFont f = font();
        f.setBold(false);
        m_settingFont = true;
        setFont(f);
        m_settingFont = false;
    }
    m_bold = false;
}

void TBaseDbEdit::RefreshBold()
{
    if (Extension() == nullptr || m_form->BoldSelect()) {
        // MakeBold returns at once while the editor is already bold, so it is unbolded first. That
        // makes it start again from the current font.
        Unbold();
        MakeBold();
    } else {
        Unbold();
    }
}

void TBaseDbEdit::SendEnterToParent()
{
    // Goes straight to the form and not through KeyDown, where TDbMultiEdit would take Enter as
    // the order to open its picker again.
    m_form->HandleFormKey(Qt::Key_Return, Qt::NoModifier);
}

void TBaseDbEdit::EvaluateSelection()
{
    if (!RunScriptHook || !hasSelectedText()) return;
    QString result;
    try {
        result = RunScriptHook(selectedText()).AsString();
    } catch (...) {
        // Whatever the selection raises, the error text replaces it.
        result = kFieldErrorText;
    }
    // QLineEdit::insert replaces the selection, so the result stands where the expression stood
    // and the text around it is kept.
    insert(result);
}

void TBaseDbEdit::TextChanged()
{
    // The required check runs for each change, also when the field has no fill or clear task and
    // the method ends below.
    m_form->CheckRequired();
    TFieldExt *ext = Extension();
    if (!ext || !IsEditing() || !ext->CanEdit()) return;
    if (!ext->Task(fteOnFill) && !ext->Task(fteOnClear)) return;
    const int caret = cursorPosition();
    const QString before = text();
    // The tasks may reload the text from a field that drops trailing blanks, which would swallow
    // the space typed between two words. The blanks are counted here and the missing ones added
    // back: "abc  " has 2, and if "abc" comes back, 2 are appended; if "abc " comes back, 1.
    int blanks = 0;
    while (blanks < before.size() && before.at(before.size() - 1 - blanks) == QLatin1Char(' '))
        ++blanks;
    ++m_changeCount;
    try {
        ext->FireFillOrClear();
    } catch (...) {
        // Without this step an exception would leave the count raised, and later typing would pass
        // for the editor's own change.
        --m_changeCount;
        throw;
    }
    --m_changeCount;
    QString after = text();
    int kept = 0;
    while (kept < after.size() && after.at(after.size() - 1 - kept) == QLatin1Char(' ')) ++kept;
    if (kept < blanks) {
        ++m_changeCount;
        setText(after + QString(blanks - kept, QLatin1Char(' ')));
        --m_changeCount;
    }
    // setText puts the caret at the end, so it goes back to where the user was typing, or to the
    // end if the text has become shorter.
    if (cursorPosition() != caret) setCursorPosition(std::min(caret, int(text().size())));
}

// Returns true when the key is used up. The order matters: the keys above the HandleFormKey call
// belong to the editor, then the form may take the key, and only what it leaves reaches Escape,
// clearing, F9 and undo. The keypad modifier is masked out so that keypad keys match too.
bool TBaseDbEdit::KeyDown(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        selectAll();
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_T) {
        // How many records share the field's value.
        if (TField *field = Field()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                ShowValueUniqueness(field);
            } catch (...) {
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
        }
        return true;
    }
    // Ctrl+J expands the abbreviation at the caret from the text heap.
    if (IsReplaceKey(key, ShiftStateOf(mods))) {
        if (IsEditing() && !isReadOnly()) ExpandAbbreviationInEdit(this);
        return true;
    }
    if (m_form->HandleFormKey(key, mods)) return true;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
    // Esc reverts a changed field; on an unchanged one it goes on to the window (a dialog
    // closes on it).
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (!IsTextModified()) return false;
        Undo();
        return true;
    }
    // A value that cannot be typed can still be emptied: either key clears all of it, not one
    // character. clear() drops the modified mark, so it is set again for WriteField.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && IsEditing() && !m_manualInput) {
        TFieldExt *ext = Extension();
        TField *field = Field();
        if (field && field->CanModify() && !(ext && ext->IsReadOnly())) {
            ++m_programmatic;
            clear();
            setModified(true);
            --m_programmatic;
            TextChanged();
        }
        return true;
    }
    if (key == Qt::Key_F9 && !isReadOnly()) {
        EvaluateSelection();
        return true;
    }
    if (mods == Qt::ControlModifier && (key == Qt::Key_Z || key == Qt::Key_Y)) {
        if (key == Qt::Key_Z)
            Undo();
        else
            Redo();
        return true;
    }
    return false;
}

// Returns true for a character that must not reach QLineEdit: one the extension refuses, with a
// beep, or one typed outside edit state that the form's OnTextKey takes. False lets QLineEdit
// insert it.
bool TBaseDbEdit::KeyPress(QKeyEvent *event)
{
    const QString typed = event->text();
    if (!IsPrintable(typed) || (event->modifiers() & Qt::ControlModifier)) return false;
    TFieldExt *ext = Extension();
    if (ext && !ext->IsValidChar(typed.at(0))) {
        QApplication::beep();
        return true;
    }
    if (!IsEditing() && m_form->OnTextKey) {
        m_form->OnTextKey(m_form, typed.at(0));
        return true;
    }
    return false;
}

void TBaseDbEdit::keyPressEvent(QKeyEvent *event)
{
    // A handler may open a dialog with its own event loop; keys that arrive here meanwhile are
    // dropped, so that a second picker cannot start inside the first.
    if (m_inKey) return;
    m_inKey = true;
    bool consumed = false;
    const bool ran = RunGuarded([&] { consumed = KeyDown(event) || KeyPress(event); });
    m_inKey = false;
    if (!ran) return;
    if (consumed) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TBaseDbEdit::focusInEvent(QFocusEvent *event)
{
    ++m_changeCount;
    QLineEdit::focusInEvent(event);
    if (IsEditing() && Extension()) {
        Unbold();
        MakeBold();
    }
    // Reaching the field by keyboard or from code selects the text so that typing replaces it;
    // after a mouse click the caret stays where the user put it.
    if (event->reason() != Qt::MouseFocusReason) selectAll();
    --m_changeCount;
    m_form->SetCurrentControl(this);
}

void TBaseDbEdit::focusOutEvent(QFocusEvent *event)
{
    // The editor's own drop-down taking the focus is not leaving the editor.
    if (event->reason() == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    ++m_changeCount;
    // Shows the start of a text longer than the editor once it is left.
    setCursorPosition(0);
    Unbold();
    --m_changeCount;
    QLineEdit::focusOutEvent(event);
    if (IsEditing() && isModified()) {
        RunGuarded([this] {
            // The field keeps its previous value.
            TOnFailure keep([this] {
                if (TFieldExt *ext = Extension(); ext && ext->CanUndo()) ext->Undo(false);
                Reset();
            });
            try {
                m_link.UpdateRecord();
            } catch (const EConvertError &error) {
                // A value the field cannot take is refused in the field's own words, not as an
                // unexpected failure.
                GetPrompter()->ShowException(&error, QString::fromUtf8(error.what()));
                // The message has been shown by now; leaving by an exception is what makes the
                // guard above roll the field and the text back.
                Abort();
            } catch (const EConvertFieldError &error) {
                GetPrompter()->ShowException(&error, QString::fromUtf8(error.what()));
                Abort();
            }
        });
    }
    // The current control is cleared only if it is still this editor and the focus has not come
    // back, for instance after a message was closed.
    if (m_form->CurrentEditor() == this && !hasFocus()) m_form->SetCurrentControl(nullptr);
}

void TBaseDbEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    TFieldWinStyle *style = WindowStyle();
    if (!style || style->FitPage() || !parentWidget() || !parentWidget()->isVisible()) return;
    // Sizes set by a layout pass or a rebuild are not the user's.
    if (m_form->PageLayout().Busy() || !m_form->IsHandResizing(this)) return;
    style->SetWidth(width());
}

// ---- TDutyEdit ---------------------------------------------------------------------------------

TDutyEdit::TDutyEdit(TDutyForm *form, QWidget *parent)
    : TBaseDbEdit(form, parent), m_multiClick(CreateMultiClick([this] { selectAll(); }))
{}

TDutyEdit::~TDutyEdit() = default;

void TDutyEdit::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first: its press handling places the caret and drops the selection,
    // which would undo a selectAll from the multi-click.
    TBaseDbEdit::mousePressEvent(event);
    m_multiClick->MouseDown(event);
}

// ---- TDbMultiEdit ------------------------------------------------------------------------------

TDbMultiEdit::TDbMultiEdit(TDutyForm *form, QWidget *parent) : TBaseDbEdit(form, parent)
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ButtonPanel"));
    m_button = new QToolButton(m_panel);
    m_button->setObjectName(QStringLiteral("SideButton"));
    m_button->setAutoRaise(true);
    // The button never takes the focus; a press gives it to the editor, so a click on it does not
    // count as leaving the field.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setArrowType(Qt::DownArrow);
    connect(m_button, &QToolButton::pressed, this, [this] { setFocus(); });
    connect(m_button, &QToolButton::clicked, this, [this] { SetDropped(!IsDropped()); });
    m_panel->hide();
    PlaceButton();
}

void TDbMultiEdit::PlaceButton()
{
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    m_panel->setGeometry(width() - w, 0, w, height());
    m_button->setGeometry(0, 0, w, height());
    // The margin keeps text from running under the button: with a scroll bar extent of 16, the
    // panel takes the last 18 pixels. isHidden() is asked and not isVisible(), which is also false
    // while a parent window is not shown yet.
    setTextMargins(0, 0, m_panel->isHidden() ? 0 : w, 0);
}

void TDbMultiEdit::resizeEvent(QResizeEvent *event)
{
    TBaseDbEdit::resizeEvent(event);
    PlaceButton();
}

void TDbMultiEdit::DefaultWidth()
{
    TBaseDbEdit::DefaultWidth();
    // Adds the button's width on top, so the text keeps the room the base class worked out.
    resize(width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2, height());
}

void TDbMultiEdit::UpdateReadOnly()
{
    TBaseDbEdit::UpdateReadOnly();
    // The button goes by edit state alone, not by the read-only flag, because a value that cannot
    // be typed is chosen through it.
    m_panel->setVisible(IsEditing() && isEnabled());
    m_button->setEnabled(isEnabled());
    PlaceButton();
}

bool TDbMultiEdit::IsDropped() const
{
    return m_dropDown && m_dropDown->isVisible();
}

void TDbMultiEdit::SetDropped(bool value)
{
    if (value)
        ButtonAction();
    else
        CloseUp(false);
}

void TDbMultiEdit::CloseUp(bool)
{
    // Both are null while another application is active; the focus is then left alone.
    if (QApplication::activeWindow() || QApplication::activePopupWidget()) setFocus();
}

bool TDbMultiEdit::event(QEvent *event)
{
    if (event->type() == QEvent::Wheel && IsDropped()) {
        // The wheel scrolls the open list even with the mouse over the editor.
        QApplication::sendEvent(m_dropDown, event);
        return true;
    }
    if (event->type() == QEvent::FontChange && IsDropped() && !SettingFont()) CloseUp(false);
    return TBaseDbEdit::event(event);
}

// While the drop-down is open, Enter accepts, Escape or F4 cancels, and other keys go to the list
// as a copy of the event, so neither the form nor the text sees them. While it is closed, plain
// Enter or F4 starts the button's action; Ctrl+M counts as Enter only for closing.
bool TDbMultiEdit::KeyDown(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter ||
                       (key == Qt::Key_M && mods == Qt::ControlModifier);
    if (mods == Qt::AltModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        SetDropped(!IsDropped());
        return true;
    }
    if (key == Qt::Key_F5) {
        RefreshList();
        return true;
    }
    if (IsDropped()) {
        if (enter) {
            CloseUp(true);
            return true;
        }
        if (key == Qt::Key_Escape || key == Qt::Key_F4) {
            CloseUp(false);
            return true;
        }
        QKeyEvent copy(event->type(), key, event->modifiers(), event->text());
        QApplication::sendEvent(m_dropDown, &copy);
        return true;
    }
    if ((enter || key == Qt::Key_F4) && mods == Qt::NoModifier && m_panel->isVisible()) {
        ButtonAction();
        return true;
    }
    return TBaseDbEdit::KeyDown(event);
}

// ---- TDbEditDlg --------------------------------------------------------------------------------

std::function<bool(const QString &title, double &value)> &TDbEditDlg::DatePicker = FieldDatePicker;
// Like DatePicker, this is a reference to the picker function and not a copy, so assigning to
// either name replaces the picker for both.
std::function<QString(const QString &title, bool folder)> &TDbEditDlg::PathPicker = FieldPathPicker;

namespace {

bool RunDateDialog(QWidget *parent, const QString &title, TFieldType type, double &value)
{
    return RunFieldDateDialog(parent, title, type, value);
}

QString RunPathDialog(QWidget *parent, const QString &title, bool folder, const QString &filter)
{
    return RunFieldPathDialog(parent, title, folder, filter);
}

// The kinds this editor has a picker for.
bool HasPicker(TFieldExt *ext, TField *field)
{
    if (!ext) return false;
    if (ext->HasHandBook() || IsDateTimeField(field)) return true;
    auto *str = dynamic_cast<TStrExt *>(ext);
    if (!str) return false;
    switch (str->DataKind()) {
        case sdkDirectory:
        case sdkFileName:
        case sdkPassword:
        case sdkComputer:
            return true;
        // These pickers belong to other windows, which offer them once the program runs.
        case sdkDatabase:
            // Without a hook there is no window to open, so the button is left out.
            return bool(SelectDatabaseNameHook);
        case sdkTableName:
            return bool(SelectTableNameHook);
        case sdkEMail:
            return bool(PickTextHook);
        default:
            return false;
    }
}

} // namespace

// The button's own visibility tells whether the field has a picker, that of its panel whether the
// record is being edited. Button()->isVisible() therefore holds only when both are true, which the
// double click and KeyPress below rely on.
void TDbEditDlg::FieldSetup()
{
    TDbMultiEdit::FieldSetup();
    TFieldExt *ext = Extension();
    // Pickers of kinds this program does not offer leave the button out.
    Button()->setVisible(HasPicker(ext, Field()));
    Button()->setArrowType(Qt::NoArrow);
    Button()->setText(QStringLiteral("..."));
    if (ext) Button()->setToolTip(ext->GetHandBookHint());
}

// Tries the hand book first, then the date picker, then the picker of the string kind. The hand
// book changes the value itself, so the text is only reloaded; the others hand their result to
// SetTextProgrammatic, which marks it to be written when the focus leaves.
void TDbEditDlg::ButtonAction()
{
    setFocus();
    TField *field = Field();
    TFieldExt *ext = Extension();
    if (!field || !DataSource() || !DataSource()->DataSet()) return;
    bool accepted = false;
    if (ext && ext->HasHandBook()) {
        accepted = ext->RunHandBook();
        Reset();
    } else if (IsDateTimeField(field)) {
        QString start = text();
        // Display text may be in a format that does not parse as a date, so the field's edit text
        // is used in its place.
        if (!ManualInput() && start == field->DisplayText()) start = field->Text();
        // The picker starts on the text if it parses, else on the field's value, and for a null
        // field on the current time.
        double value = field->IsNull() ? Now() : field->AsDateTime();
        // Typed text that is no date leaves the picker on the field's value.
        if (TDateTime typed = 0;
            !start.isEmpty() && TryStrToDateTime(start, typed, FormatSettings()))
            value = typed;
        TField *f = field;
        if (RunDateDialog(this, f->DisplayLabel(), f->DataType(), value)) {
            QString shown;
            if (f->DataType() == ftDate)
                shown = DateToStr(value);
            else if (f->DataType() == ftTime)
                shown = TimeToStr(value);
            else
                shown = DateTimeToStr(value);
            SetTextProgrammatic(shown);
            selectAll();
            accepted = true;
        }
    } else if (auto *str = dynamic_cast<TStrExt *>(ext)) {
        if (str->DataKind() == sdkDirectory || str->DataKind() == sdkFileName) {
            const bool folder = str->DataKind() == sdkDirectory;
            const QString path =
                RunPathDialog(this, field->DisplayLabel(), folder, ext->GetFileFilter());
            if (!path.isEmpty()) {
                SetTextProgrammatic(ext->ExpandPath(path));
                accepted = true;
            }
        } else if (str->DataKind() == sdkComputer) {
            QString name = text();
            if (TFolderDialog::BrowseForComputer(field->DisplayLabel(), name)) {
                SetTextProgrammatic(name);
                accepted = true;
            }
        } else if (str->DataKind() == sdkDatabase || str->DataKind() == sdkTableName ||
                   str->DataKind() == sdkEMail) {
            QString chosen = text();
            bool picked = false;
            if (str->DataKind() == sdkEMail)
                picked = PickTextHook && PickTextHook(chosen);
            else if (str->DataKind() == sdkDatabase)
                picked =
                    SelectDatabaseNameHook && SelectDatabaseNameHook(chosen, field->DisplayLabel());
            else
                picked = SelectTableNameHook && SelectTableNameHook(chosen, field->DisplayLabel());
            if (picked) {
                SetTextProgrammatic(chosen);
                accepted = true;
            }
        } else if (str->DataKind() == sdkPassword) {
            QString password;
            if (RunNewPasswordDialog(this, field->DisplayLabel(), password)) {
                SetTextProgrammatic(password);
                accepted = true;
            }
        }
    }
    TFormNavigator *navigator = FormNavigatorOf(Form()->Node());
    // The form gets Enter after a choice, as if the user had confirmed the field; with OmitDlgEsc
    // it also gets it after a cancelled picker.
    if (accepted || (navigator && navigator->OmitDlgEsc())) SendEnterToParent();
}

void TDbEditDlg::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (IsEditing() && Button()->isVisible()) {
        ButtonAction();
        return;
    }
    TDbMultiEdit::mouseDoubleClickEvent(event);
}

bool TDbEditDlg::KeyPress(QKeyEvent *event)
{
    // Where typing is not possible, the first printable character opens the picker and is itself
    // dropped.
    if (!ManualInput() && IsEditing() && IsPrintable(event->text()) && Button()->isVisible()) {
        ButtonAction();
        return true;
    }
    return TDbMultiEdit::KeyPress(event);
}

// ---- TBlobEdit ---------------------------------------------------------------------------------

TBlobEdit::TBlobEdit(TDutyForm *form, QWidget *parent) : TDbMultiEdit(form, parent)
{
    // The text is a description of the BLOB; it is never written back.
    Link().OnUpdateData = nullptr;
    Button()->setArrowType(Qt::NoArrow);
    Button()->setText(QStringLiteral("..."));
}

// The extension loads the file into the field directly, so nothing waits to be written when the
// focus leaves; Reset then shows the new description. A cancelled dialog gives an empty path and
// changes nothing.
void TBlobEdit::ButtonAction()
{
    TField *field = Field();
    TFieldExt *ext = Extension();
    if (!field || !ext || !IsEditing()) return;
    const QString path = RunPathDialog(this, field->DisplayLabel(), false, ext->GetFileFilter());
    if (path.isEmpty()) return;
    ext->LoadFromFile(path);
    Reset();
    SendEnterToParent();
}

void TBlobEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (IsEditing()) {
        ButtonAction();
        return;
    }
    TDbMultiEdit::mouseDoubleClickEvent(event);
}

bool TBlobEdit::KeyPress(QKeyEvent *event)
{
    // The description cannot be typed over, so a printable character opens the file dialog. Ctrl
    // with a letter yields a control code and goes on to the base class.
    if (IsEditing() && IsPrintable(event->text())) {
        ButtonAction();
        return true;
    }
    return TDbMultiEdit::KeyPress(event);
}
