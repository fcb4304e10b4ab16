/*
 * Builds the rows of a property form: each row class sets up one widget over a property proxy,
 * shows its value and writes edits back. CreateRowFor picks the class; CreateControl then makes
 * the widget, registers it with SetControl and ends in Load, so Load and Store can rely on the
 * widget being there. Load brackets its work with BeginLoad and EndLoad, and handlers that also
 * fire on program changes test IsLoading to tell the two apart. Store writes through GuardedStore,
 * in nearly all rows only after CanStore agrees. With the form's Instant flag set a dialog's
 * choice goes to the object at once; otherwise it mostly waits in the row until Store.
 */
#include "lumivane/designer/prop_rows.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "platform/classes/type_info.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>

namespace {

// Numbers of texts fetched with LexiconText, so each must stay in step with the lexicon's own
// entries.
constexpr int kLexSample = 383;
constexpr int kLexFiles = 114;
constexpr int kLexSelect = 121;
constexpr int kLexOpen = 122;
constexpr int kLexSaveAs = 245;
constexpr int kLexErase = 159;
constexpr int kLexBusFiles = 320;

bool IsWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The picture of an image row, shown in a label; a double click edits it.
class TImageLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QLabel::mouseDoubleClickEvent(event);
        if (OnDoubleClick) RunGuarded([this] { OnDoubleClick(); });
    }
};

// For copied text only. The values written to properties stay the untranslated "True" and "False",
// which TBoolControl::Load compares literally.
QString TranslatedBool(bool value)
{
    return GetDictionary()->Translate(value ? QStringLiteral("True") : QStringLiteral("False"));
}

// Adapts the proxies' fill-a-TStrings calls to a QStringList. The list lives only during the call,
// so fill must not keep a reference to it.
QStringList ListOf(const std::function<void(TStrings &)> &fill)
{
    TStringList list;
    fill(list);
    return list.ToStringList();
}

// Without a primary screen the height counts as 768, which makes TRadioControl::Threshold answer
// 12 in its automatic mode.
int ScreenHeight()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 768;
}

// Does nothing itself; ReloadRowLater passes its address to PostCall beside the row, while the
// real work sits in the lambda.
void ReloadRowIdentity() {}

// A row forced read-only takes no typing, but its own dialog still picks its value. While the
// dialog runs (and its choice is stored) the proxy is read-only only for the form's state and
// the property's own (no setter, no right), so a read-only form still refuses every change.
class TRowDialogAccess {
public:
    // Replaces the proxy's flag for the life of this object. For a row forced read-only on an
    // editable form the flag goes from true to false here and back to true in the destructor; on a
    // read-only form it is true throughout.
    explicit TRowDialogAccess(const TPropDef *row)
        : m_proxy(row->Proxy()), m_saved(m_proxy && m_proxy->ReadOnlyFlag)
    {
        if (m_proxy) m_proxy->ReadOnlyFlag = row->Form()->ReadOnly();
    }
    // Runs on early returns and exceptions too, so no path out of a dialog leaves the flag lifted.
    // Scopes may nest: an inner one saves what the outer one set and puts that back.
    ~TRowDialogAccess()
    {
        if (m_proxy) m_proxy->ReadOnlyFlag = m_saved;
    }
    // A copy would restore the flag a second time, perhaps after other code had changed it.
    TRowDialogAccess(const TRowDialogAccess &) = delete;
    TRowDialogAccess &operator=(const TRowDialogAccess &) = delete;

private:
    // Null for a row without a proxy; then neither the constructor nor the destructor touches
    // anything.
    TPropProxy *m_proxy;
    bool m_saved;
};

// The row's dialog may change its value.
bool DialogMayChange(const TPropDef *row)
{
    if (!row->Proxy()) return false;
    const TRowDialogAccess access(row);
    // The result is computed before access is destroyed, so IsReadOnly sees the lifted flag, yet
    // the row has its own flag back when the caller continues.
    return !row->Proxy()->IsReadOnly();
}

// Queues the reload instead of running it now, because the scale row asks for it from inside its
// edit's own change handler. The lambda holds a plain pointer, so the row has to exist when the
// call runs.
void ReloadRowLater(TPropDef *row)
{
    GetProcQueue()->PostCall(row, &ReloadRowIdentity, [row] { row->Load(); });
}

// A line edit whose focus loss runs a handler.
class TRowEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Runs after the base class has handled the focus loss; the rows store their value here.
    std::function<void()> OnExit;
    // Returning true swallows the key. Merely setting this handler also switches off the context
    // menu, so set it only on an edit that must take no text directly, as the password row does.
    std::function<bool(QKeyEvent *)> OnKey;
    /// A key the row handles before the edit (true: handled).
    std::function<bool(QKeyEvent *)> OnRowKey;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        if (OnExit) RunGuarded([this] { OnExit(); });
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // OnRowKey is asked first, then OnKey; the edit itself sees a key only if both are unset
        // or return false.
        if (OnRowKey && OnRowKey(event)) return;
        if (OnKey && OnKey(event)) return;
        QLineEdit::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (OnKey) return; // the password edit offers no clipboard commands
        QLineEdit::contextMenuEvent(event);
    }
};

// The multi-line counterpart of TRowEdit. QPlainTextEdit has no editingFinished signal, so losing
// the focus is the moment to store.
class TRowMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> OnExit;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        if (OnExit) RunGuarded([this] { OnExit(); });
    }
};

} // namespace

// ---- helper controls ------------------------------------------------------------------------

void TPropCheckBox::mousePressEvent(QMouseEvent *event)
{
    // Without the press the base class never enters its pressed state, so the release toggles
    // nothing. The box keeps its normal look, which disabling it would change.
    if (ReadOnly) return;
    QCheckBox::mousePressEvent(event);
}

void TPropCheckBox::keyPressEvent(QKeyEvent *event)
{
    // Only Space is held back, as it toggles the box; Tab and the other keys still work.
    if (ReadOnly && event->key() == Qt::Key_Space) return;
    QCheckBox::keyPressEvent(event);
}

TColorBtn::TColorBtn(QWidget *parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { RunGuarded([this] { Pick(); }); });
}

// Paints the colour as an icon 10 pixels smaller than the button each way, so 100 by 25 gives 90
// by 15; qMax keeps a tiny button from asking for an empty pixmap. The size is read at this
// moment, so resize the button first. OnChange is not called here, which lets Load set a colour
// without storing it.
void TColorBtn::SetColor(const QColor &color)
{
    m_color = color;
    QPixmap glyph(qMax(1, width() - 10), qMax(1, height() - 10));
    glyph.fill(color);
    setIcon(QIcon(glyph));
    setIconSize(glyph.size());
}

// Returns a reference to one function-local static, so assigning to it replaces the dialog for
// every colour button in the process. A replacement returns true with the new colour in its second
// argument, or false for a cancel.
std::function<bool(QWidget *, QColor &)> &TColorBtn::PickHook()
{
    static std::function<bool(QWidget *, QColor &)> hook = [](QWidget *button, QColor &color) {
        QColorDialog dialog(color, button);
        dialog.setWindowTitle(button->toolTip());
        if (dialog.exec() != QDialog::Accepted) return false;
        color = dialog.currentColor();
        return true;
    };
    return hook;
}

// Works on a copy of the colour, so a cancelled dialog leaves m_color and the icon alone.
// Accepting the same colour again still calls OnChange.
void TColorBtn::Pick()
{
    QColor color = m_color;
    if (!PickHook()(this, color)) return;
    SetColor(color);
    if (OnChange) OnChange();
}

// ---- text rows ------------------------------------------------------------------------------

bool TTextControl::Validate() const
{
    // A row whose widget has not been created is invalid, required or not. For a required row a
    // blank counts as text, since nothing is trimmed.
    if (!Control()) return false;
    return !Required || !RowText().isEmpty();
}

QString TTextControl::GetCopyText() const
{
    return GetCaption() + QLatin1Char('=') + RowText();
}

// The cast relies on CreateControl having registered a line edit; before that the result is null.
QLineEdit *TStringControl::Edit() const
{
    return static_cast<QLineEdit *>(Control());
}

// SetControl has to come before CreateButton and Load, as both reach the widget through Edit().
// The textEdited signal fires for typing only and not for setText, so its handler needs no
// IsLoading test.
void TStringControl::CreateControl()
{
    CreateLabel();
    auto *edit = new TRowEdit(Form()->Display());
    edit->setMinimumWidth(70);
    edit->OnExit = [this] { Store(true); };
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { Changed(); });
    SetControl(edit);
    edit->show();
    CreateButton();
    Load();
}

// Shows the display text, while Store sends the edit's text to SetValue. Clearing the modified
// flag matters: it is what keeps Store from writing back a value nobody touched.
void TStringControl::Load()
{
    BeginLoad();
    Edit()->setText(Proxy() ? Proxy()->GetDisplayText() : QString());
    Edit()->setModified(false);
    EndLoad();
}

// Called on each focus loss, so tabbing through the form writes nothing unless the text was
// modified. If an exception leaves GuardedStore, the flag is not cleared and the text still counts
// as unsaved.
void TStringControl::Store(bool trigger)
{
    if (!CanStore(trigger) || !Proxy() || !Edit()->isModified()) return;
    GuardedStore([this] { Proxy()->SetValue(Edit()->text()); });
    Edit()->setModified(false);
}

// With a Partner set, both rows must hold exactly the same text, letter case included. The
// partner's own Validate is not called from here.
bool TStringControl::Validate() const
{
    if (!TTextControl::Validate()) return false;
    return !Partner || Partner->RowText() == RowText();
}

QString TStringControl::RowText() const
{
    return Control() ? Edit()->text() : QString();
}

// Gives the row the button its property calls for; the first matching test wins, so a table proxy
// is served before the property's type is looked at. A non-zero Option or a missing proxy means no
// button.
void TStringControl::CreateButton()
{
    if (Option || !Proxy()) return;
    const TPropInfo *prop = Proxy()->PropInfo();
    if (dynamic_cast<TTableProxy *>(Proxy())) {
        AddButton([this] { RunProxyDialog(); });
        // Backspace or Delete in the read-only edit of an editable form clears the table.
        static_cast<TRowEdit *>(Edit())->OnRowKey = [this](QKeyEvent *event) {
            if (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) return false;
            // Only an edit that refuses typing clears on these keys. In a writable edit the
            // handler returns false, and Backspace and Delete remove single characters as usual.
            if (!Edit()->isReadOnly() || Form()->ReadOnly() || !DialogMayChange(this)) return false;
            RunGuarded([this] { TakeChosenText(QString()); });
            return true;
        };
    } else if (dynamic_cast<TDbNameProxy *>(Proxy()) || IsDirNameProp(*prop) ||
               dynamic_cast<TDateTimeProxy *>(Proxy()))
        AddButton([this] { RunProxyDialog(); });
    else if (PropTypeIs(prop, "TEMailAddress"))
        AddButton([this] { PickAddress(); });
    else if (IsFileNameProp(*prop))
        AddButton({}, new TFileButton(this, Extra));
}

// The common end of file choice, address choice and clearing. An Instant form writes to the object
// and reloads the row; any other form only puts the text into the edit, where it waits for Store.
// An empty text is a valid choice and clears the value.
void TStringControl::TakeChosenText(const QString &text)
{
    if (!DialogMayChange(this)) return;
    if (Form()->Instant) {
        // The flag stays lifted for the write and the reload alike; the scope of DialogMayChange
        // above has already ended.
        const TRowDialogAccess access(this);
        GuardedStore([&] { Proxy()->SetValue(text); });
        ReloadAfterDialog();
        return;
    }
    // The object keeps its value until the form stores.
    Edit()->setText(text);
    // setText resets the modified flag and sends no textEdited, so both the flag and the Changed
    // call have to be made by hand. Without the flag Store would skip the chosen text.
    Edit()->setModified(true);
    Changed();
}

// Does nothing while no PickTextHook is set or when the hook returns false. An empty address
// returned with true is passed on and clears the row, unlike in TMemoControl::AppendAddress.
void TStringControl::PickAddress()
{
    QString address;
    if (!PickTextHook || !PickTextHook(address)) return;
    TakeChosenText(address);
}

// ---- file button ----------------------------------------------------------------------------

TFileButton::TFileButton(TStringControl *row, const QString &filter)
    : QPushButton(QStringLiteral("..."), row->Form()->Display()), m_row(row), m_filter(filter)
{
    // The menu is built once and reused. Its actions carry object names because UpdateItems
    // recognises them by name; the captions come from the lexicon and cannot serve for that.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("FileMenu"));
    const auto add = [this](int lexicon, const char *name, void (TFileButton::*command)()) {
        QAction *action = m_menu->addAction(LexiconText(lexicon));
        action->setObjectName(QLatin1String(name));
        // SaveAs throws when a file cannot be read or written, so the commands run inside
        // RunGuarded and not straight from the signal.
        connect(action, &QAction::triggered, this,
                [this, command] { RunGuarded([&] { (this->*command)(); }); });
    };
    add(kLexSelect, "Select", &TFileButton::Select);
    add(kLexOpen, "Open", &TFileButton::Open);
    add(kLexSaveAs, "SaveAs", &TFileButton::SaveAs);
    m_menu->addSeparator();
    add(kLexErase, "Erase", &TFileButton::Erase);
    connect(this, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            // The row's text and rights may have changed since the last click, so the items are
            // brought up to date just before each popup.
            UpdateItems();
            m_menu->popup(mapToGlobal(QPoint(0, height())));
        });
    });
}

bool TFileButton::IsBusFileName() const
{
    return m_row->Proxy() && PropTypeIs(m_row->Proxy()->PropInfo(), "TZqmFileName");
}

// An explicit filter wins, then the bus file filter, then one made from the present file's suffix.
// "report.txt" gives "(*.txt)|*.txt" after the lexicon text, and a name without a suffix gives
// "(*.*)|*.*". Only the part after the last dot counts, so "a.tar.gz" yields ".gz".
QString TFileButton::Filter() const
{
    if (!m_filter.isEmpty()) return m_filter;
    if (IsBusFileName()) return LexiconText(kLexBusFiles);
    const QString suffix = QFileInfo(m_row->RowText()).suffix();
    const QString ext = suffix.isEmpty() ? QStringLiteral(".*") : QLatin1Char('.') + suffix;
    return LexiconText(kLexFiles) + QStringLiteral(" (*%1)|*%1").arg(ext);
}

// The row may hold path macros, which are expanded here for file access only; the row's text stays
// as typed. Empty names and web addresses come back unexpanded.
QString TFileButton::AbsolutePath() const
{
    const QString name = m_row->RowText().trimmed();
    if (name.isEmpty() || IsWebAddress(name)) return name;
    return ExpandPathMacros(name);
}

void TFileButton::UpdateItems()
{
    const QString name = m_row->RowText().trimmed();
    const QString path = AbsolutePath();
    // A web address counts as existing without being contacted, which keeps Open available for it.
    // SaveAs is then offered as well and answers with its own message.
    const bool exists = !name.isEmpty() && (IsWebAddress(name) || QFileInfo(path).isFile());
    const bool editable = DialogMayChange(m_row);
    // The separator has no object name, so it falls through all the tests untouched.
    for (QAction *action : m_menu->actions()) {
        const QString item = action->objectName();
        if (item == QLatin1String("Erase"))
            action->setEnabled(editable && !name.isEmpty());
        else if (item == QLatin1String("Open"))
            action->setEnabled(exists);
        else if (item == QLatin1String("SaveAs"))
            action->setEnabled(editable && exists);
        else if (item == QLatin1String("Select"))
            action->setEnabled(editable);
    }
}

void TFileButton::Select()
{
    // The present name is passed to the dialog and the same variable receives the choice; on a
    // cancel it is dropped and the row keeps its text.
    QString name = m_row->RowText().trimmed();
    const QString caption = m_row->GetCaption();
    const bool chosen = IsBusFileName() ? SelectBusFile(name, caption, false, false)
                                        : ExecuteOpenDialog(name, Filter(), caption);
    if (chosen) m_row->TakeChosenText(name);
}

// Hands a file or a web address to the shell. It changes no value, so UpdateItems offers it on
// read-only rows too.
void TFileButton::Open()
{
    const QString path = AbsolutePath();
    if (!path.isEmpty()) ShellDoVerb(path, QStringLiteral("open"));
}

// Copies the file behind the row to a chosen place and then makes the row refer to the copy. A
// cancel or an exception leaves the row's text as it was.
void TFileButton::SaveAs()
{
    const QString source = AbsolutePath();
    if (source.isEmpty()) return;
    if (IsWebAddress(source))
        throw Exception(
            QStringLiteral("%1 is a web address; save it from the browser.").arg(source));
    // Starts the dialog with the bare file name of the source; the dialog puts the chosen path
    // into the same variable.
    QString target = QFileInfo(source).fileName();
    if (!ExecuteSaveDialog(target, Filter(), m_row->GetCaption())) return;
    // Choosing the source itself skips the copy, yet the row still takes the chosen path below.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(source).absoluteFilePath()) {
        // The copy replaces the target only once it is whole.
        QFile in(source);
        QSaveFile out(target);
        if (!in.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
        // The whole file is read into memory. QSaveFile writes to a temporary file until commit,
        // so throwing before that leaves an existing target unchanged.
        if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit())
            throw Exception(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    }
    m_row->TakeChosenText(target);
}

// Empties the row's value; the file on disk is not deleted.
void TFileButton::Erase()
{
    m_row->TakeChosenText(QString());
}

// Lets the proxy edit the property, then undoes the write on a form that is not Instant. Say the
// object holds A and the user picks B: the reload shows B, SetText puts A back into the object,
// and the edit keeps B marked as modified, so a later Store writes B.
void TStringControl::RunProxyDialog()
{
    TPropProxy *proxy = Proxy();
    // Held to the end of the method, so that putting the old text back below also runs with the
    // lifted flag.
    const TRowDialogAccess access(this);
    const QString before = proxy->GetText();
    if (!proxy->Edit()) return;
    ReloadAfterDialog();
    if (Form()->Instant) return;
    // The chosen value waits in the edit for the commit; the object keeps its value.
    const QString chosen = Edit()->text();
    BeginLoad();
    proxy->SetText(before);
    Edit()->setText(chosen);
    Edit()->setModified(true);
    EndLoad();
    Changed();
}

// Makes the edit read-only again on each load, so the text can be selected and copied but no
// typing can mark it as modified.
void TControlFolder::Load()
{
    BeginLoad();
    Edit()->setText(Proxy() ? Proxy()->GetDisplayText() : QString());
    Edit()->setReadOnly(true);
    EndLoad();
}

// Offers a button only when the proxy edits through a dialog. Unlike RunProxyDialog nothing is put
// back afterwards, so what the dialog changed stands even on a form that is not Instant.
void TNodeControl::CreateButton()
{
    if (!Proxy() || Proxy()->GetEditKind() != TItemProxy::ekDialog) return;
    AddButton([this] {
        const TRowDialogAccess access(this);
        if (Proxy()->Edit()) ReloadAfterDialog();
    });
}

TMemoControl::TMemoControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                           const QString &extra, quint8 option, bool required,
                           const TPropInfo *prop, TObject *object)
    : TTextControl(form, parentProxy, caption, extra, option, required, prop, object)
{
    CaptionAbove = true;
}

QPlainTextEdit *TMemoControl::Memo() const
{
    return static_cast<QPlainTextEdit *>(Control());
}

void TMemoControl::CreateControl()
{
    CreateLabel();
    auto *memo = new TRowMemo(Form()->Display());
    memo->setMinimumWidth(70);
    memo->setFixedHeight(80);
    memo->OnExit = [this] { Store(true); };
    // textChanged also fires for the setPlainText in Load, so without the IsLoading test each load
    // would mark the memo as modified.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this] {
        if (IsLoading()) return;
        m_modified = true;
        Changed();
    });
    SetControl(memo);
    memo->show();
    // This button depends on the property's name, compared in any letter case, and not on its
    // type.
    if (Proxy() &&
        Proxy()->PropInfo()->Name.compare(QLatin1String("ToAddress"), Qt::CaseInsensitive) == 0)
        AddButton([this] { AppendAddress(); });
    Load();
}

// Adds the picked address as a new line at the end. An empty address is refused, since it would
// add a blank line.
void TMemoControl::AppendAddress()
{
    if (!DialogMayChange(this)) return;
    QString address;
    if (!PickTextHook || !PickTextHook(address) || address.isEmpty()) return;
    Memo()->appendPlainText(address);
    // Appending has fired textChanged, which set m_modified; Store would otherwise return without
    // writing.
    Store(true);
}

void TMemoControl::Load()
{
    auto *proxy = dynamic_cast<TObjDlgProxy *>(Proxy());
    BeginLoad();
    // The lines as the memo shows them: without the line break the list's text ends with.
    QString text = proxy ? proxy->GetStringsText() : QString();
    // Removes one line break at most: "a\r\nb\r\n" loses its last two characters, while a blank
    // line before the end survives. The two-character break is tested first, as the other test
    // would leave a stray "\r" behind.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo()->setPlainText(text);
    m_modified = false;
    EndLoad();
}

// Writes only through a TObjDlgProxy and only after an edit. With another kind of proxy the memo
// loads empty and nothing is ever stored.
void TMemoControl::Store(bool trigger)
{
    auto *proxy = dynamic_cast<TObjDlgProxy *>(Proxy());
    if (!CanStore(trigger) || !proxy || !m_modified) return;
    GuardedStore([&] { proxy->SetStringsText(Memo()->toPlainText()); });
    m_modified = false;
}

QString TMemoControl::RowText() const
{
    return Control() ? Memo()->toPlainText() : QString();
}

// ---- numbers --------------------------------------------------------------------------------

TNumericControl::TNumericControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                                 const QString &extra, quint8 option, bool required,
                                 const TPropInfo *prop, TObject *object)
    : TTextControl(form, parentProxy, caption, extra, option, required, prop, object)
{
    FixedWidth = true;
}

TFloatEdit *TNumericControl::FloatEdit() const
{
    return static_cast<TFloatEdit *>(Control());
}

void TNumericControl::CreateControl()
{
    CreateLabel();
    auto *edit = new TFloatEdit(Form()->Display());
    edit->setFixedWidth(120);
    // editingFinished comes with Return as well as on focus loss, so a number is stored on either,
    // whereas the text rows store on focus loss.
    QObject::connect(edit, &QLineEdit::editingFinished, edit,
                     [this] { RunGuarded([this] { Store(true); }); });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { Changed(); });
    SetControl(edit);
    edit->show();
    Load();
}

void TNumericControl::Load()
{
    BeginLoad();
    // Loads the proxy's plain text and not its display text, which the string rows show.
    FloatEdit()->setText(Proxy() ? Proxy()->GetText() : QString());
    FloatEdit()->setModified(false);
    EndLoad();
}

void TNumericControl::Store(bool trigger)
{
    if (!CanStore(trigger) || !Proxy() || !FloatEdit()->isModified()) return;
    // Takes the number text supplied by the edit, not the characters as typed; RowText returns the
    // latter.
    GuardedStore([this] { Proxy()->SetValue(FloatEdit()->FloatEditNumberText()); });
    FloatEdit()->setModified(false);
}

bool TNumericControl::Validate() const
{
    // The base check comes first because it fails when there is no widget, and FloatEdit() must
    // not be used then.
    return TTextControl::Validate() && FloatEdit()->IsValueValid();
}

QString TNumericControl::RowText() const
{
    return Control() ? FloatEdit()->text() : QString();
}

TScaleControl::TScaleControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                             const QString &extra, quint8 option, bool required,
                             const TPropInfo *prop, TObject *object)
    : TPropDef(form, parentProxy, caption, extra, option, required, prop, object)
{
    FixedWidth = true;
}

TIntEdit *TScaleControl::IntEdit() const
{
    return static_cast<TIntEdit *>(Control());
}

void TScaleControl::CreateControl()
{
    CreateLabel();
    auto *edit = new TIntEdit(Form()->Display());
    edit->setFixedWidth(120);
    // A non-zero Option lets the user type the number.
    edit->SetManualInput(Option != 0);
    // Steps store as they happen; the signal below covers a typed value when it is finished.
    edit->OnChange = [this] { Store(true); };
    QObject::connect(edit, &QLineEdit::editingFinished, edit,
                     [this] { RunGuarded([this] { Store(true); }); });
    SetControl(edit);
    edit->show();
    Load();
}

void TScaleControl::Load()
{
    BeginLoad();
    // Text that is not a whole number converts to 0, and so does a missing proxy.
    IntEdit()->SetValue(Proxy() ? Proxy()->GetText().toInt() : 0);
    EndLoad();
}

// Keeps no modified flag: each permitted call writes the number. Changed runs even when CanStore
// refuses, so the form still learns that the row was touched.
void TScaleControl::Store(bool trigger)
{
    if (CanStore(trigger) && Proxy()) {
        GuardedStore([this] { Proxy()->SetValue(QString::number(IntEdit()->Value())); });
        // The setter may have adjusted the number, so the row reads it again, but only after the
        // edit's running handler has returned.
        if (Form()->Instant) ReloadRowLater(this);
    }
    Changed();
}

QString TScaleControl::GetCopyText() const
{
    return GetCaption() + QLatin1Char('=') + QString::number(IntEdit()->Value());
}

// ---- lists ----------------------------------------------------------------------------------

namespace {

// A drop-down list that reads its values again before it opens.
class TRowCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Supplies the list's present texts; while it is unset, Refill leaves the entries alone.
    std::function<QStringList()> Values;
    std::function<void()> OnClosed;

    // Rebuilds the entries only if they differ and finds the selection again by its text. With A
    // and B shown and B selected, new values B and C leave B selected, now at index 0. If the text
    // is gone, findText gives -1 and nothing is selected.
    void Refill()
    {
        if (!Values) return;
        const QStringList values = Values();
        QStringList shown;
        for (int i = 0; i < count(); ++i) shown << itemText(i);
        if (shown == values) return;
        const QString current = currentText();
        // Clearing and refilling would otherwise send currentIndexChanged and mark the row as
        // changed just for opening the list.
        const QSignalBlocker block(this);
        clear();
        addItems(values);
        setCurrentIndex(findText(current));
    }

protected:
    void showPopup() override
    {
        Refill();
        QComboBox::showPopup();
    }
    // Runs OnClosed after the list has closed, even if the user closed it without choosing.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (OnClosed) RunGuarded([this] { OnClosed(); });
    }
};

} // namespace

QComboBox *TComboControl::Combo() const
{
    return static_cast<QComboBox *>(Control());
}

void TComboControl::CreateControl()
{
    CreateLabel();
    auto *combo = new TRowCombo(Form()->Display());
    combo->setMinimumWidth(70);
    combo->Values = [this] {
        return Proxy() ? ListOf([this](TStrings &l) { Proxy()->GetValues(l); }) : QStringList();
    };
    // The entries have to be there before Load, which finds the current value among them.
    combo->Refill();
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this] {
        if (!IsLoading()) Changed();
    });
    // On an Instant form closing the list stores the choice and reloads all rows, since one
    // property can alter what others show. On other forms the choice stays in the combo box until
    // Store.
    combo->OnClosed = [this] {
        if (!Form()->Instant || IsLoading()) return;
        Store(true);
        Form()->LoadAll();
    };
    SetControl(combo);
    combo->show();
    Load();
}

void TComboControl::Load()
{
    BeginLoad();
    // A value missing from the list gives -1, which leaves the box without a selection.
    Combo()->setCurrentIndex(Proxy() ? Combo()->findText(Proxy()->GetText()) : -1);
    EndLoad();
    // Called explicitly because the index handler stays silent while the row is loading.
    Changed();
}

void TComboControl::Store(bool trigger)
{
    if (!CanStore(trigger) || !Proxy()) return;
    GuardedStore([this] { Proxy()->SetValue(Combo()->currentText()); });
}

bool TComboControl::Validate() const
{
    return Control() && (!Required || !Combo()->currentText().isEmpty());
}

QString TComboControl::GetCopyText() const
{
    return GetCaption() + QLatin1Char('=') + Combo()->currentText();
}

// Returns the largest number of values still shown as radio buttons. Mode 0 goes by screen height:
// 599 gives 3, 600 gives 5, 768 gives 12 and 1080 gives 20. Mode 2 gives 0, so one value is enough
// for a drop-down list; the other modes allow 512.
int TRadioControl::Threshold(int choiceMode, int screenHeight)
{
    if (choiceMode == 0) {
        if (screenHeight < 600) return 3;
        if (screenHeight < 700) return 5;
        if (screenHeight >= 800) return 20;
        return 12;
    }
    return choiceMode == 2 ? 0 : 512;
}

// Creates either a combo box or a group of radio buttons and sets only the matching members, which
// the other methods test to tell the two forms apart. At a limit of 12, twelve values become
// buttons and thirteen a list. In both forms an entry's position is the ordinal that Load and
// Store use, so the display values must come in ordinal order.
void TRadioControl::CreateControl()
{
    auto *proxy = dynamic_cast<TEnumProxy *>(Proxy());
    const int count = proxy ? proxy->ValueCount() : 0;
    const QStringList values =
        proxy ? ListOf([proxy](TStrings &l) { proxy->GetDisplayValues(l); }) : QStringList();
    if (count > Threshold(Form()->ChoiceMode, ScreenHeight())) {
        CreateLabel();
        m_combo = new QComboBox(Form()->Display());
        m_combo->setMinimumWidth(70);
        m_combo->addItems(values);
        // activated, like idClicked below, fires for the user's choice only, so the selection made
        // by Load does not store.
        QObject::connect(m_combo, &QComboBox::activated, m_combo,
                         [this] { RunGuarded([this] { Store(true); }); });
        SetControl(m_combo);
    } else {
        m_group = new QGroupBox(GetCaption(), Form()->Display());
        m_buttons = new QButtonGroup(m_group);
        for (int i = 0; i < values.size(); ++i) {
            auto *radio = new QRadioButton(values[i], m_group);
            // Buttons stand 25 pixels apart from 20 down. With three values the last one ends at
            // 70 + 22 = 92, inside the group's height of 3 * 25 + 22 = 97.
            radio->setGeometry(10, 20 + 25 * i, 300, 22);
            m_buttons->addButton(radio, i);
        }
        m_group->resize(200, count < 2 ? 30 : 25 * count + 10 + 12);
        QObject::connect(m_buttons, &QButtonGroup::idClicked, m_group,
                         [this] { RunGuarded([this] { Store(true); }); });
        SetControl(m_group);
    }
    Control()->show();
    Load();
}

// Gives -1 when nothing is selected; Store takes any negative index as nothing to write.
int TRadioControl::ItemIndex() const
{
    if (m_combo) return m_combo->currentIndex();
    return m_buttons ? m_buttons->checkedId() : -1;
}

void TRadioControl::Load()
{
    auto *proxy = dynamic_cast<TEnumProxy *>(Proxy());
    BeginLoad();
    const int index = proxy ? int(proxy->GetOrdValue()) : -1;
    if (m_combo) m_combo->setCurrentIndex(index);
    // An ordinal without a button leaves the present check mark where it is.
    if (m_buttons)
        if (QAbstractButton *button = m_buttons->button(index)) button->setChecked(true);
    EndLoad();
}

void TRadioControl::Store(bool trigger)
{
    auto *proxy = dynamic_cast<TEnumProxy *>(Proxy());
    if (!CanStore(trigger) || !proxy || ItemIndex() < 0) return;
    GuardedStore([&] {
        proxy->SetOrdValue(ItemIndex());
        proxy->Changed();
    });
    // Shows what the property holds after the write, which may differ from the choice if the
    // setter adjusted it.
    Load();
}

// Uses the text on screen; with nothing selected the part after the equals sign is empty.
QString TRadioControl::GetCopyText() const
{
    QString text;
    if (m_combo) text = m_combo->currentText();
    if (m_buttons && m_buttons->checkedButton()) text = m_buttons->checkedButton()->text();
    return GetCaption() + QLatin1Char('=') + text;
}

// ---- check boxes and colours ----------------------------------------------------------------

TPropCheckBox *TBoolControl::CheckBox() const
{
    return static_cast<TPropCheckBox *>(Control());
}

// The caption is the box's own text, so no label is created. The clicked signal comes from the
// user only, so setChecked in Load does not store.
void TBoolControl::CreateControl()
{
    auto *box = new TPropCheckBox(GetCaption(), Form()->Display());
    box->adjustSize();
    QObject::connect(box, &QCheckBox::clicked, box,
                     [this] { RunGuarded([this] { Store(true); }); });
    SetControl(box);
    box->show();
    Load();
}

void TBoolControl::Load()
{
    BeginLoad();
    // Only the exact text "True" checks the box; any other text, or no proxy, leaves it clear.
    CheckBox()->setChecked(Proxy() && Proxy()->GetText() == QLatin1String("True"));
    EndLoad();
}

void TBoolControl::Store(bool trigger)
{
    if (!CanStore(trigger) || !Proxy()) return;
    GuardedStore([this] {
        Proxy()->SetValue(CheckBox()->isChecked() ? QStringLiteral("True")
                                                  : QStringLiteral("False"));
    });
}

QString TBoolControl::GetCopyText() const
{
    return GetCaption() + QLatin1Char('=') + TranslatedBool(CheckBox()->isChecked());
}

// A check box bound to a plain bool instead of a property: proxy, property and object are all
// null. The row keeps just the pointer, so the variable has to outlive it; a null target loads as
// unchecked and is never written.
TBoolPhantom::TBoolPhantom(TPropForm *form, bool *target, const QString &caption)
    : TBoolControl(form, nullptr, caption, {}, 0, false, nullptr, nullptr), Target(target)
{}

void TBoolPhantom::Load()
{
    BeginLoad();
    CheckBox()->setChecked(Target && *Target);
    EndLoad();
}

// Writes to the variable at once, whatever the trigger or the form's Instant flag, because there
// is no property to commit later.
void TBoolPhantom::Store(bool trigger)
{
    Q_UNUSED(trigger);
    if (!IsLoading() && Target) *Target = CheckBox()->isChecked();
}

void TBoolPhantom::SetReadOnly(bool flag)
{
    // With no proxy to carry the state, the flag goes straight to the box, which then ignores
    // presses and Space.
    CheckBox()->ReadOnly = flag;
}

TColorControl::TColorControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                             const QString &extra, quint8 option, bool required,
                             const TPropInfo *prop, TObject *object)
    : TPropDef(form, parentProxy, caption, extra, option, required, prop, object)
{
    FixedWidth = true;
}

TColorBtn *TColorControl::ColorButton() const
{
    return static_cast<TColorBtn *>(Control());
}

void TColorControl::CreateControl()
{
    CreateLabel();
    auto *button = new TColorBtn(Form()->Display());
    // Comes before Load, because SetColor sizes the colour patch from the button's size.
    button->resize(100, 25);
    button->setToolTip(GetCaption());
    button->OnChange = [this] { Store(true); };
    SetControl(button);
    button->show();
    Load();
}

void TColorControl::Load()
{
    auto *proxy = dynamic_cast<TColorProxy *>(Proxy());
    BeginLoad();
    // SetColor does not call OnChange, so showing the property's colour cannot write it back.
    ColorButton()->SetColor(proxy ? ColorToQColor(TColor(proxy->GetOrdValue())) : QColor());
    EndLoad();
}

void TColorControl::Store(bool trigger)
{
    auto *proxy = dynamic_cast<TColorProxy *>(Proxy());
    if (!CanStore(trigger) || !proxy) return;
    GuardedStore([&] {
        proxy->SetOrdValue(qint64(QColorToColor(ColorButton()->Color())));
        proxy->Changed();
    });
}

// Shortens the colour's text: "clRed" is copied as "Red", and a leading "$" is dropped from a
// numeric colour. Texts of one or two characters stay whole, so "cl" alone would not become empty.
QString TColorControl::GetCopyText() const
{
    QString name = Proxy() ? Proxy()->GetText() : QString();
    if (name.size() > 2) {
        if (name.startsWith(QLatin1Char('$')))
            name.remove(0, 1);
        else if (name.startsWith(QLatin1String("cl")))
            name.remove(0, 2);
    }
    return GetCaption() + QLatin1Char('=') + name;
}

TFontControl::TFontControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                           const QString &extra, quint8 option, bool required,
                           const TPropInfo *prop, TObject *object)
    : TPropDef(form, parentProxy, caption, extra, option, required, prop, object)
{
    FixedWidth = true;
    CaptionAbove = true;
}

void TFontControl::CreateControl()
{
    CreateLabel();
    auto *panel = new QLabel(LexiconText(kLexSample), Form()->Display());
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->resize(200, 38);
    SetControl(panel);
    panel->show();
    // The panel's own font is both the preview and the pending value: the dialog starts from it,
    // and Store reads it back. A cancel leaves it alone.
    AddButton([this, panel] {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, panel->font(), panel);
        if (!ok) return;
        panel->setFont(font);
        Store(true);
    });
    Load();
}

void TFontControl::Load()
{
    auto *proxy = dynamic_cast<TFontProxy *>(Proxy());
    BeginLoad();
    // If the proxy offers no font, the panel keeps the one it has.
    if (proxy && proxy->GetFont()) Control()->setFont(proxy->GetFont()->ToQFont());
    EndLoad();
}

void TFontControl::Store(bool trigger)
{
    auto *proxy = dynamic_cast<TFontProxy *>(Proxy());
    if (!CanStore(trigger) || !proxy) return;
    GuardedStore([&] {
        // A local object, valid only until the lambda ends, so SetFont and Changed both have to
        // run within it.
        TFont font;
        font.AssignQFont(Control()->font());
        proxy->SetFont(&font);
        proxy->Changed();
    });
}

// ---- field lists and sets -------------------------------------------------------------------

void TFieldListControl::CreateControl()
{
    auto *list = new QListWidget(Form()->Display());
    list->resize(200, 100);
    list->setToolTip(GetCaption());
    SetControl(list);
    list->show();
    // Store(false) first hands over a choice still waiting in Value, so the dialog starts from it
    // where CanStore allows. On a form that is not Instant the accepted text moves into Value and
    // the earlier text goes back to the proxy; Value then differs from the property, and that
    // difference makes the later Store write it.
    AddButton([this] {
        TPropProxy *proxy = Proxy();
        const TRowDialogAccess access(this);
        const QString before = proxy->GetText();
        Store(false);
        if (!proxy->Edit()) return;
        ReloadAfterDialog();
        if (!Form()->Instant) {
            // Must be read before SetText puts the earlier text back.
            Value = proxy->GetText();
            BeginLoad();
            proxy->SetText(before);
            EndLoad();
        }
    });
    Load();
}

// Value keeps the raw text for storing, while the list shows the display text cut at semicolons.
// Empty parts are dropped, so "a;;b" gives two entries.
void TFieldListControl::Load()
{
    BeginLoad();
    Value = Proxy() ? Proxy()->GetText() : QString();
    auto *list = static_cast<QListWidget *>(Control());
    list->clear();
    if (Proxy())
        for (const QString &item :
             Proxy()->GetDisplayText().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            list->addItem(item);
    EndLoad();
}

void TFieldListControl::Store(bool trigger)
{
    // Comparing with the property takes the place of a modified flag.
    if (!CanStore(trigger) || !Proxy() || Value == Proxy()->GetText()) return;
    GuardedStore([this] { Proxy()->SetValue(Value); });
}

QString TFieldListControl::GetCopyText() const
{
    auto *list = static_cast<QListWidget *>(Control());
    // An empty list copies as an empty text, without even the caption.
    if (list->count() == 0) return {};
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return GetCaption() + QStringLiteral(":\r\n") + lines.join(QStringLiteral("\r\n"));
}

QListWidget *TSetControl::List() const
{
    return static_cast<QListWidget *>(Control());
}

void TSetControl::CreateControl()
{
    auto *list = new QListWidget(Form()->Display());
    list->setToolTip(GetCaption());
    auto *proxy = dynamic_cast<TSetProxy *>(Proxy());
    // Extra lists the permitted element numbers, separated by commas; an empty Extra permits all
    // of them. The comma added here, and the one put in front at the test, let whole numbers be
    // matched: with "11" the search for ",1," fails, as it should.
    const QString allowed = Extra.isEmpty() ? QString() : Extra + QLatin1Char(',');
    if (proxy) {
        int number = 0;
        for (const auto &element : proxy->Items()) {
            // The count advances before the filter can skip an element, so numbers remain
            // positions in Items().
            const QString key = QString::number(number++) + QLatin1Char(',');
            if (!allowed.isEmpty() &&
                !(QLatin1Char(',') + allowed).contains(QLatin1Char(',') + key))
                continue;
            auto *item = new QListWidgetItem(element->GetDisplayName(), list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // number has already moved on, hence the minus one. The position is kept with the item
            // because list rows shift under the filter: with Extra "0,2" the second row stands for
            // element 2.
            item->setData(Qt::UserRole, number - 1);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // Makes the list tall enough to show all its rows at once. An empty list has no row to
    // measure, so 20 stands in, and the height never falls below 30.
    const int rowHeight = list->count() ? list->sizeHintForRow(0) : 20;
    list->resize(200, qMax(30, rowHeight * list->count() + 2 * list->frameWidth() + 4));
    SetControl(list);
    list->show();
    Load();
}

void TSetControl::Load()
{
    auto *proxy = dynamic_cast<TSetProxy *>(Proxy());
    BeginLoad();
    for (int i = 0; i < List()->count(); ++i) {
        QListWidgetItem *item = List()->item(i);
        // proxy is not null here: the list has items only if CreateControl found a TSetProxy, and
        // without one the loop does not run.
        const auto &element = proxy->Items().at(size_t(item->data(Qt::UserRole).toInt()));
        item->setCheckState(element->IsMember() ? Qt::Checked : Qt::Unchecked);
    }
    EndLoad();
    // Connected once, after the first load, since a second connection would store each tick twice.
    // Later loads are kept out by the IsLoading test.
    if (!m_hooked) {
        m_hooked = true;
        QObject::connect(List(), &QListWidget::itemChanged, List(), [this] {
            if (!IsLoading()) RunGuarded([this] { Store(true); });
        });
    }
}

void TSetControl::Store(bool trigger)
{
    auto *proxy = dynamic_cast<TSetProxy *>(Proxy());
    if (!CanStore(trigger) || !proxy) return;
    GuardedStore([&] {
        for (int i = 0; i < List()->count(); ++i) {
            QListWidgetItem *item = List()->item(i);
            const auto &element = proxy->Items().at(size_t(item->data(Qt::UserRole).toInt()));
            const bool checked = item->checkState() == Qt::Checked;
            // Only elements whose state differs are written, so one tick normally sets one element
            // instead of the entire set.
            if (checked != element->IsMember())
                element->SetValue(checked ? QStringLiteral("True") : QStringLiteral("False"));
        }
    });
    if (Form()->Instant) Form()->LoadAll();
}

void TSetControl::SetReadOnly(bool flag)
{
    TPropDef::SetReadOnly(flag);
    // Asks the proxy after the base class has run, so the list also stays disabled when the
    // property itself is read-only.
    if (Proxy()) List()->setEnabled(!Proxy()->IsReadOnly());
}

QString TSetControl::GetCopyText() const
{
    QStringList lines{GetCaption() + QLatin1Char(':')};
    for (int i = 0; i < List()->count(); ++i)
        lines << List()->item(i)->text() + QLatin1Char('=') +
                     TranslatedBool(List()->item(i)->checkState() == Qt::Checked);
    return lines.join(QStringLiteral("\r\n"));
}

// ---- passwords ------------------------------------------------------------------------------

QLineEdit *TPwdControl::Edit() const
{
    return static_cast<QLineEdit *>(Control());
}

void TPwdControl::CreateControl()
{
    CreateLabel();
    auto *edit = new TRowEdit(Form()->Display());
    edit->setMinimumWidth(70);
    QFont bold = edit->font();
    bold.setBold(true);
    edit->setFont(bold);
    edit->OnExit = [this] { Store(true); };
    // Every key, and pasting, opens the dialog: the edit itself never takes a text.
    edit->OnKey = [this](QKeyEvent *event) {
        const int key = event->key();
        // Navigation, confirming and modifier keys go on to the edit, so the user can leave the
        // field without opening the dialog.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape ||
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Shift ||
            key == Qt::Key_Control || key == Qt::Key_Alt)
            return false;
        const bool printable = !event->text().isEmpty() && event->text().at(0).isPrint();
        if (printable || key == Qt::Key_Insert || key == Qt::Key_Delete || key == Qt::Key_F4 ||
            event->matches(QKeySequence::Paste) || key == Qt::Key_Backspace)
            RunGuarded([this] { RunDialog(); });
        // Swallows the remaining keys too, including those that open nothing, such as the arrows.
        return true;
    };
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    SetControl(edit);
    edit->show();
    AddButton([this] { RunDialog(); });
    Load();
}

void TPwdControl::Load()
{
    BeginLoad();
    // Reads the property itself rather than the proxy's text, because Value has to hold what Store
    // will later write.
    Value = Proxy() ? GetStrProp(Proxy()->Instance(), Proxy()->PropInfo()) : QString();
    // The mask has a fixed length, so it tells whether a password is set but not how long it is.
    Edit()->setText(Value.isEmpty() ? QString() : QStringLiteral("*****"));
    m_modified = false;
    EndLoad();
}

// Either dialog works on Value directly and reports whether it changed. An Instant form writes
// Value straight away; otherwise the mask is refreshed and m_modified lets the next Store write
// it. The edit's own text is never read.
void TPwdControl::RunDialog()
{
    if (!DialogMayChange(this)) return;
    const bool changed = IsPassword2Prop(*Proxy()->PropInfo()) ? SetPassword(Value)
                                                               : ChangePassword(Value, true, true);
    if (!changed) return;
    if (Form()->Instant) {
        const TRowDialogAccess access(this);
        GuardedStore([this] { Proxy()->SetValue(Value); });
        ReloadAfterDialog();
        return;
    }
    Edit()->setText(Value.isEmpty() ? QString() : QStringLiteral("*****"));
    m_modified = true;
    Changed();
}

void TPwdControl::Store(bool trigger)
{
    if (!CanStore(trigger) || !Proxy() || !m_modified) return;
    GuardedStore([this] { Proxy()->SetValue(Value); });
    m_modified = false;
}

// ---- pictures --------------------------------------------------------------------------------

TImageControl::TImageControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                             const QString &extra, quint8 option, bool required,
                             const TPropInfo *prop, TObject *object)
    : TPropDef(form, parentProxy, caption, extra, option, required, prop, object)
{
    FixedWidth = true;
}

QLabel *TImageControl::ImageLabel() const
{
    return static_cast<QLabel *>(Control());
}

void TImageControl::CreateControl()
{
    CreateLabel();
    auto *image = new TImageLabel(Form()->Display());
    image->setFixedSize(32, 32);
    image->setAlignment(Qt::AlignCenter);
    image->OnDoubleClick = [this] { EditPicture(); };
    SetControl(image);
    image->show();
    AddButton([this] { EditPicture(); });
    Load();
}

void TImageControl::Load()
{
    BeginLoad();
    // m_picture is the row's own working copy. Emptying it first means that no earlier picture
    // remains when there is no proxy.
    m_picture.Assign(nullptr);
    if (Proxy()) Proxy()->AssignObjectTo(&m_picture);
    Dirty = false;
    ShowPicture();
    EndLoad();
    Form()->RefreshDisplay();
}

// Shrinks large pictures in proportion to fit 32 by 32, so 64 by 16 is shown as 32 by 8. Smaller
// ones keep their size. Only the preview is scaled; m_picture is left as it is.
void TImageControl::ShowPicture()
{
    const TGraphic *graphic = m_picture.Graphic();
    if (!graphic || graphic->Empty()) {
        ImageLabel()->clear();
        return;
    }
    QImage image = graphic->Image();
    if (image.width() > 32 || image.height() > 32)
        image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImageLabel()->setPixmap(QPixmap::fromImage(image));
}

// Edits the working copy and marks it Dirty. An Instant form stores and reloads at once; otherwise
// Dirty stays set and a later Store writes the picture.
void TImageControl::EditPicture()
{
    if (!DialogMayChange(this)) return;
    if (!EditPictureInDialog(&m_picture)) return;
    Dirty = true;
    ShowPicture();
    if (Form()->Instant) {
        Store(false);
        ReloadAfterDialog();
    }
    Form()->RefreshDisplay();
    Changed();
}

// Ignores the trigger and does not ask CanStore; Dirty alone decides. EditPicture sets it only
// after DialogMayChange has agreed, so keep that check ahead of any new code that sets Dirty.
void TImageControl::Store(bool)
{
    if (!Dirty || !Proxy()) return;
    // A bitmap property takes the graphic itself, a picture property the whole picture.
    const TTypeInfo *type = Proxy()->PropInfo()->PropType();
    // Types without a ClassType function give null here and are handed the whole picture. The row
    // goes on owning m_picture, and SetObject gets only a pointer to it or to its graphic.
    const TClass declared = type->ClassType ? type->ClassType() : nullptr;
    const bool graphic = declared && declared->InheritsFrom(TGraphic::StaticClassInfo());
    GuardedStore([&] {
        Proxy()->SetObject(graphic ? static_cast<TObject *>(m_picture.Graphic())
                                   : static_cast<TObject *>(&m_picture));
    });
    Dirty = false;
}

// ---- the choice -----------------------------------------------------------------------------

std::unique_ptr<TPropDef> CreateRowFor(ERowClass rowClass, TPropForm *form, TPropProxy *parentProxy,
                                       const QString &caption, const QString &extra, quint8 option,
                                       bool required, const TPropInfo *prop, TObject *object)
{
    // The row classes share one constructor signature, which a new class must also offer to be
    // made here. The class is a template argument of the lambda's call operator, hence the
    // explicit operator() calls below.
    auto make = [&]<class R>() -> std::unique_ptr<TPropDef> {
        return std::make_unique<R>(form, parentProxy, caption, extra, option, required, prop,
                                   object);
    };
    // There is no default branch, so a compiler can warn when a new ERowClass value has no case.
    switch (rowClass) {
        case ERowClass::Color:
            return make.operator()<TColorControl>();
        case ERowClass::Scale:
            return make.operator()<TScaleControl>();
        case ERowClass::Bool:
            return make.operator()<TBoolControl>();
        case ERowClass::Radio:
            return make.operator()<TRadioControl>();
        case ERowClass::String:
            return make.operator()<TStringControl>();
        case ERowClass::Numeric:
            return make.operator()<TNumericControl>();
        case ERowClass::Combo:
            return make.operator()<TComboControl>();
        case ERowClass::FieldList:
            return make.operator()<TFieldListControl>();
        case ERowClass::Password:
            return make.operator()<TPwdControl>();
        case ERowClass::Set:
            return make.operator()<TSetControl>();
        case ERowClass::Font:
            return make.operator()<TFontControl>();
        case ERowClass::Memo:
            return make.operator()<TMemoControl>();
        case ERowClass::Node:
            return make.operator()<TNodeControl>();
        case ERowClass::Folder:
            return make.operator()<TControlFolder>();
        case ERowClass::Image:
            return make.operator()<TImageControl>();
        case ERowClass::None:
            // No row is made for None, so callers have to expect a null pointer.
            return nullptr;
    }
    // Reached only for a value outside the named enumerators.
    return nullptr;
}
