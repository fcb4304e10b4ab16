/*
 * Asks for texts, passwords, lines or numbers in modal dialogs whose editors are rows of a
 * property form. The values live in a small adapter object whose published properties become the
 * rows. The form runs instant, so edits reach the adapter as they are made, and the caller's
 * variables are written only after OK. The dialog owns the adapter, so results are read before the
 * dialog is freed. The password functions add enciphering on top, and the last function puts
 * several of these dialogs into hooks that other modules call.
 */
#include "lumivane/designer/prop_inputs.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/view_adapter.h"
#include "lumivane/controls/kbd_menu.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/side_bar.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

// The form finds rows by these names, so they must match the names in the KindOf table;
// AddProperty gives null for a name it cannot find.
LV_PUBLISHED(T3StrAdapter, TComponent)
{
    c.Prop("Value1", &Self::Value1, &Self::Value1);
    c.Prop("Value2", &Self::Value2, &Self::Value2);
    c.Prop("Value3", &Self::Value3, &Self::Value3);
}
// Storing goes through SetLines, which copies the text into the adapter's own list, so the list
// object stays the same.
LV_PUBLISHED(TStrPropAdapter, TComponent)
{
    c.Prop("Lines", &Self::Lines, &Self::SetLines);
}
// Storing goes through SetValue, so a typed number is held to the adapter's limits on its way in.
LV_PUBLISHED(TIntPropAdapter, TComponent)
{
    c.Prop("Value", &Self::Value, &Self::SetValue);
}
LV_PUBLISHED(TFloatPropAdapter, TComponent)
{
    c.Prop("Value", &Self::Value, &Self::SetValue);
}

namespace {

// The ShowModal result that counts as OK; after any other result the callers' values stay as they
// were.
constexpr int kModalOk = 1;
constexpr int kMsgPasswordSet = 50350;
constexpr int kMsgPasswordChanged = 50351;
constexpr int kMsgWrongPassword = 50352;
constexpr int kLexKeyboard = 112;

// A row of an input kind: property, caption lexicon (0: the prompt, -1: the property name),
// required, masked, paired with the row before.
struct TInputRow {
    const char *Name;
    int Caption;
    bool Required;
    bool Masked;
    bool Paired;
};
struct TInputKind {
    int Caption; // 0: the given caption
    std::vector<TInputRow> Rows;
};

// The kind is the index into this table, so the order of the entries must follow the ik constants.
// The first number of an entry is the title's lexicon entry.
const TInputKind &KindOf(int kind)
{
    static const TInputKind kinds[] = {
        {0, {{"Value1", -1, false, false, false}}},
        {0, {{"Value1", 0, false, false, false}}},
        {0, {{"Value1", 275, true, false, false}, {"Value2", 276, false, false, false}}},
        {20, {{"Value1", 17, false, true, false}}},
        {20, {{"Value2", 17, true, true, false}, {"Value3", 19, true, true, true}}},
        {13, {{"Value1", 16, true, false, false}, {"Value2", 17, true, true, false}}},
        {45,
         {{"Value1", 26, true, false, false},
          {"Value2", 17, true, true, false},
          {"Value3", 19, true, true, true}}},
        {24,
         {{"Value1", 22, false, true, false},
          {"Value2", 23, false, true, false},
          {"Value3", 19, false, true, true}}},
        {21,
         {{"Value1", 16, true, false, false},
          {"Value2", 17, true, true, false},
          {"Value3", 19, true, true, true}}},
        {14,
         {{"Value1", 16, true, false, false},
          {"Value2", 17, true, true, false},
          {"Value3", 25, false, false, false}}},
    };
    // An out-of-range kind is pulled to the nearest entry: 12 gives entry 9 and -1 gives entry 0.
    // A new kind at the end needs the upper bound raised as well.
    return kinds[qBound(0, kind, 9)];
}

void Free(TPropDialog *dialog)
{
    TPropDialog *d = dialog;
    FreeFormSafely(d);
}

// Holds cipher bytes as text, one code page 1251 decoding away from the raw bytes.
// DecipherPassword turns the text back with the same page, so the two must change together.
QString StoredForm(const QByteArray &cipher)
{
    return CodePageDecode(cipher, 1251);
}

// update() only schedules the painting, which happens once events are processed again, for
// instance while the following message is open.
void RepaintForms()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->update();
}

} // namespace

TStrPropAdapter::TStrPropAdapter(TComponent *owner)
    : TComponent(owner), m_lines(std::make_unique<TStringList>())
{}

TStrPropAdapter::~TStrPropAdapter() = default;

// The list stays the adapter's property; callers may edit it in place but must not delete it.
TStrings *TStrPropAdapter::Lines() const
{
    return m_lines.get();
}

// Copies the content and leaves value with the caller; null changes nothing.
void TStrPropAdapter::SetLines(TStrings *value)
{
    if (value) m_lines->Assign(*value);
}

// The limits apply only when MinValue is below MaxValue: with 1 and 10, 15 becomes 10, while with
// 0 and 0 it stays 15. Changing the limits later does not touch a value already held.
void TIntPropAdapter::SetValue(int value)
{
    m_value = value;
    if (MinValue < MaxValue) m_value = qBound(MinValue, value, MaxValue);
}

// Same rule as the integer adapter: equal or reversed limits mean no limit.
void TFloatPropAdapter::SetValue(double value)
{
    m_value = value;
    if (MinValue < MaxValue) m_value = qBound(MinValue, value, MaxValue);
}

// Makes the dialog and its rows but does not show it. The adapter comes back through the
// reference, still empty; the caller fills it, calls LoadAll and later frees the dialog, which
// takes the adapter with it.
TPropDialog *CreateInputDialog(T3StrAdapter *&adapter, int kind, const QString &prompt,
                               const QString &caption)
{
    const TInputKind &k = KindOf(kind);
    QString title = caption;
    // A title from the table replaces the given caption, except for ikPassword, where the table's
    // title is only the fallback for an empty caption.
    if (k.Caption && (kind != ikPassword || title.isEmpty())) title = LexiconText(k.Caption);
    TPropDialog *dialog = CreatePropertyDialog(title, nullptr, nullptr);
    try {
        dialog->EnableKeyPreview();
        dialog->HideUndo();
        // Copying puts the rows' texts on the clipboard, so it is offered for the first two kinds
        // only; the kinds with password rows all come later in the table.
        if (kind > 1) dialog->HideCopy();
        adapter = new T3StrAdapter(dialog);
        TPropForm *form = dialog->PropForm();
        form->Instance = adapter;
        // With instant storing the adapter is up to date when OK is pressed, so no StoreAll is
        // needed afterwards.
        form->Instant = true;
        form->Margin = 30;
        // Holds the layout back until all rows exist, instead of arranging them after each one.
        form->BeginLayout();
        TPropDef *previous = nullptr;
        for (const TInputRow &row : k.Rows) {
            const QString rowCaption = row.Caption > 0    ? LexiconText(row.Caption)
                                       : row.Caption == 0 ? prompt
                                                          : QString();
            TPropDef *made = form->AddProperty(QLatin1String(row.Name), row.Required, rowCaption,
                                               {}, kind == ikValue ? 0 : 1);
            // Masking changes only what is displayed; the edit's text is still the typed one.
            if (made && row.Masked)
                if (auto *edit = qobject_cast<QLineEdit *>(made->Control()))
                    edit->setEchoMode(QLineEdit::Password);
            // The partner is the row directly before: in a password change Value3 is compared with
            // the new password in Value2, not with the old one in Value1. If the row before could
            // not be made, no pairing is set.
            if (made && row.Paired && previous) made->Partner = previous;
            previous = made;
        }
        form->EndLayout();
    } catch (...) {
        // The caller has not received the dialog yet, so it has to be freed here before the error
        // passes on.
        Free(dialog);
        throw;
    }
    return dialog;
}

// Shared by all the text and password prompts. The incoming values are shown as the starting
// texts, and all three are replaced together on OK; on cancel none is touched.
bool InputValues(QString &value1, QString &value2, QString &value3, const QString &prompt,
                 const QString &caption, int kind)
{
    T3StrAdapter *adapter = nullptr;
    TPropDialog *dialog = CreateInputDialog(adapter, kind, prompt, caption);
    // Frees the dialog on every way out, including cancel and exceptions.
    struct TFree {
        TPropDialog *d;
        ~TFree() { Free(d); }
    } free{dialog};
    adapter->Value1 = value1;
    adapter->Value2 = value2;
    adapter->Value3 = value3;
    // The rows were made while the adapter was still empty, so they must be loaded again to show
    // the values just set.
    dialog->PropForm()->LoadAll();
    if (dialog->ShowModal() != kModalOk) return false;
    value1 = adapter->Value1;
    value2 = adapter->Value2;
    value3 = adapter->Value3;
    return true;
}

// Takes caption before prompt, while InputValues takes prompt before caption; both are strings, so
// the compiler would not notice a swap.
bool InputText(QString &value, const QString &caption, const QString &prompt)
{
    QString v2, v3;
    return InputValues(value, v2, v3, prompt, caption, ikString);
}

bool InputFindReplace(QString &find, QString &replace, const QString &caption)
{
    // The find box opens with the current text and the replace box opens empty, whatever replace
    // holds.
    QString text = find, with, v3;
    if (!InputValues(text, with, v3, {}, caption, ikFindReplace)) return false;
    find = text;
    replace = with;
    return true;
}

bool InputPasswordText(QString &password, const QString &caption)
{
    QString v2, v3;
    return InputValues(password, v2, v3, {}, caption, ikPassword);
}

bool InputNewPassword(QString &password, QString &confirmation)
{
    // This kind has rows for Value2 and Value3 only, so v1 merely fills the first place.
    QString v1, p, c;
    if (!InputValues(v1, p, c, {}, {}, ikNewPassword)) return false;
    password = p;
    confirmation = c;
    return true;
}

bool InputCredentials(QString &userName, QString &password)
{
    QString v3;
    return InputValues(userName, password, v3, {}, {}, ikCredentials);
}

bool InputNameAndPassword(QString &userName, QString &password, QString &confirmation)
{
    return InputValues(userName, password, confirmation, {}, {}, ikNameAndPassword);
}

bool InputPasswordChange(QString &oldPassword, QString &newPassword)
{
    // All three boxes open empty. The confirmation is dropped here because comparing it with the
    // new password is left to the row pairing.
    QString o, n, c;
    if (!InputValues(o, n, c, {}, {}, ikPasswordChange)) return false;
    oldPassword = o;
    newPassword = n;
    return true;
}

bool InputLogin(QString &userName, QString &password, QString &domain)
{
    return InputValues(userName, password, domain, {}, {}, ikLogin);
}

bool InputLines(const QString &caption, QString &text, bool readOnly, int maxLength)
{
    Q_UNUSED(maxLength);
    TPropDialog *dialog = CreatePropertyDialog(caption, nullptr, nullptr);
    struct TFree {
        TPropDialog *d;
        ~TFree() { Free(d); }
    } free{dialog};
    dialog->HideUndo();
    // Keeps the dialog at the size set below instead of one fitted to its rows.
    dialog->NoAutoSize = true;
    auto *adapter = new TStrPropAdapter(dialog);
    // The text and the read-only flag are set before AddProperty, because the row picks them up
    // while it is made and there is no LoadAll here.
    adapter->Lines()->SetText(text);
    TPropForm *form = dialog->PropForm();
    form->Instance = adapter;
    form->Margin = 7;
    form->Instant = true;
    form->SetReadOnly(readOnly);
    TPropDef *row = form->AddProperty(QStringLiteral("Lines"));
    if (row && row->Control()) {
        // The memo fills the whole client area.
        if (row->CaptionLabel()) row->CaptionLabel()->hide();
        QWidget *memo = row->Control();
        // Lifts any height limits on the memo, which would keep the layout from stretching it.
        memo->setMinimumHeight(0);
        memo->setMaximumHeight(QWIDGETSIZE_MAX);
        auto *fill = new QVBoxLayout(form->Display());
        fill->setContentsMargins(form->Margin, form->Margin, form->Margin, form->Margin);
        fill->addWidget(memo);
    }
    dialog->resize(500, 360);
    if (dialog->ShowModal() != kModalOk) return false;
    // Lines are joined by a single LF with none after the last, so the text can come back with
    // other line breaks than it had, even if nothing was edited.
    text = adapter->Lines()->ToStringList().join(QLatin1Char('\n'));
    return true;
}

namespace {

// One body for both number types: A is the adapter and V its value type. A minimum not below the
// maximum means no limits, and the prompt then goes without the range suffix.
template <class A, class V>
bool InputNumber(const QString &caption, const QString &prompt, V &value, V minimum, V maximum,
                 const QString &suffix)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, nullptr, nullptr);
    struct TFree {
        TPropDialog *d;
        ~TFree() { Free(d); }
    } free{dialog};
    dialog->EnableKeyPreview();
    dialog->HideUndo();
    auto *adapter = new A(dialog);
    // Limits come before the value because SetValue applies them at once: 150 with limits 1 and
    // 100 opens as 100.
    adapter->MinValue = minimum;
    adapter->MaxValue = maximum;
    adapter->SetValue(value);
    TPropForm *form = dialog->PropForm();
    form->Instance = adapter;
    form->Instant = true;
    form->Margin = 30;
    TPropDef *row = form->AddProperty(QStringLiteral("Value"), false,
                                      minimum < maximum ? prompt + suffix : prompt, {}, 1);
    if (row) {
        // Both casts are compiled for either number type; the one that does not fit the row's
        // control gives null and is skipped.
        if (auto *ints = dynamic_cast<TIntEdit *>(row->Control()))
            ints->SetRange(int(minimum), int(maximum));
        if (auto *floats = dynamic_cast<TFloatEdit *>(row->Control())) {
            floats->SetMinValue(double(minimum));
            floats->SetMaxValue(double(maximum));
        }
    }
    if (dialog->ShowModal() != kModalOk) return false;
    value = adapter->Value();
    return true;
}

} // namespace

// With the prompt "Copies" and limits 1 and 99 the row reads "Copies (1 - 99)".
bool RunIntegerDialog(const QString &caption, const QString &prompt, int &value, int minimum,
                      int maximum)
{
    return InputNumber<TIntPropAdapter>(caption, prompt, value, minimum, maximum,
                                        QStringLiteral(" (%1 - %2)").arg(minimum).arg(maximum));
}

// Only the limits in the caption are rounded to two decimals: 0.001 reads as 0.00 but still
// applies as 0.001.
bool InputFloat(const QString &caption, const QString &prompt, double &value, double minimum,
                double maximum)
{
    return InputNumber<TFloatPropAdapter>(
        caption, prompt, value, minimum, maximum,
        QStringLiteral(" (%1 - %2)").arg(minimum, 0, 'f', 2).arg(maximum, 0, 'f', 2));
}

// Returns a reference, so assigning to it replaces the key source for the whole program.
// PasswordKey is read at each call, not once at the start.
std::function<QString()> &PasswordRunTimeKey()
{
    static std::function<QString()> key = [] { return PasswordKey; };
    return key;
}

// The built-in cipher is used when runTimeKey is false, when no key source is set or when the
// source returns an empty key.
QString EncipherPassword(const QString &password, bool runTimeKey)
{
    const QByteArray bytes = CodePageEncode(password, 1251);
    // Without a key of the installation's own the run-time key is the built-in one.
    const QString key = runTimeKey && PasswordRunTimeKey() ? PasswordRunTimeKey()() : QString();
    if (!key.isEmpty()) return StoredForm(EncryptString(bytes, key));
    return StoredForm(EncryptStringBuiltIn(bytes));
}

// Picks the key by the same rule as EncipherPassword, so it needs the same runTimeKey, and an
// unchanged key, to get the password back.
QString DecipherPassword(const QString &stored, bool runTimeKey)
{
    const QByteArray bytes = CodePageEncode(stored, 1251);
    const QString key = runTimeKey && PasswordRunTimeKey() ? PasswordRunTimeKey()() : QString();
    if (!key.isEmpty()) return CodePageDecode(DecryptString(bytes, key), 1251);
    return CodePageDecode(DecryptStringBuiltIn(bytes), 1251);
}

// Always enciphers with the run-time key, so a later ChangePassword on this value must be called
// with runTimeKey true.
bool SetPassword(QString &stored)
{
    QString password, confirmation;
    if (!InputNewPassword(password, confirmation)) return false;
    RepaintForms();
    stored = EncipherPassword(password, true);
    GetPrompter()->Inform({kMsgPasswordSet});
    return true;
}

bool ChangePassword(QString &stored, bool runTimeKey, bool successMessage)
{
    QString oldPassword, newPassword;
    if (!InputPasswordChange(oldPassword, newPassword)) return false;
    RepaintForms();
    // The typed old password is enciphered and compared with the stored text, which works only as
    // long as the same password and key always give the same result.
    if (EncipherPassword(oldPassword, runTimeKey) != stored) {
        // Beep is an optional slot and may be empty, hence the test before the call.
        if (DialogServices().Beep) DialogServices().Beep();
        GetPrompter()->Error({kMsgWrongPassword});
        return false;
    }
    stored = EncipherPassword(newPassword, runTimeKey);
    GetPrompter()->Inform({successMessage ? kMsgPasswordSet : kMsgPasswordChanged});
    return true;
}

// Fills the hooks through which other modules open these dialogs without calling them directly.
// Calling it again simply sets the same handlers anew.
void InstallPropertyDialogs()
{
    TDialogServiceSlots &services = DialogServices();
    services.InputPassword = [](QString &text, const QString &caption) {
        return InputPasswordText(text, caption);
    };
    services.ShowPropertyDialog = [](const QString &caption, TObject *object, bool &applyToAll) {
        applyToAll = false;
        return ShowPropertyDialog(caption, object, false, false, nullptr, false, nullptr);
    };
    services.EditViewSettingsDialog = [](TObject *adapter, bool offerBottomBar) {
        // An object that is not a TViewAdapter, or null, gives false and opens no dialog.
        auto *view = dynamic_cast<TViewAdapter *>(adapter);
        return view && EditViewLayout(view, offerBottomBar);
    };
    TFocusPan::FrameBarDialog() = [](const QString &caption, TFrameBarSetup *setup,
                                     bool offerBoth) {
        return setup && EditFrameBar(caption, setup, offerBoth);
    };
    TWeekGrid::CalendarStyleEditor = [](TCalendarStyle *style, const std::function<void()> &apply) {
        return style && EditCalendarLook(style, apply);
    };
    TKBDMenu::SettingsDialog() = [](TKBDAdapter &settings) {
        return EditKeyboardSettings(LexiconText(kLexKeyboard), settings);
    };
    // The title is ignored, and the password is written only after OK.
    FieldNewPasswordPicker = [](const QString &, QString &password) {
        QString typed, confirmation;
        if (!InputNewPassword(typed, confirmation)) return false;
        password = typed;
        return true;
    };
    FieldLinesPicker = [](const QString &title, QString &text) { return InputLines(title, text); };
    InputIntegerHook() = RunIntegerDialog;
    // The hook passes caption, prompt and text, while InputText wants the text first; the widget
    // argument is not used.
    InputStringHook() = [](const QString &caption, const QString &prompt, QString &text,
                           QWidget *) { return InputText(text, caption, prompt); };
}
