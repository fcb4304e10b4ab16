/*
 * Keeps a memo's text or a field's picture on screen in step with the current record, and carries
 * the user's changes back to the field. The memo is driven by link hooks: data and editing changes
 * reload it through Reset, and an update request runs WriteField, which acts only when the
 * document's modified flag is set. The picture decides in LoadPicture whether to read at all, from
 * m_shown, m_forceLoad and the field's extension. Undo and redo go through the extension's undo
 * store and then reload from the field; the memo also keeps one unwritten text of its own. Key
 * presses are divided between the control, the form and the base class, so the order of the tests
 * matters.
 */
#include "lumivane/forms/field_controls.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/gui/rtf_codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include <QClipboard>
#include <QGuiApplication>

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QDropEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

namespace {

// The one argument is the field's label, which is an empty string when there is no field.
inline constexpr int kMsgBlobUnreadable = 50157;
inline constexpr int kMsgDropFileIntoMemo = 50214; // file name, field label

// Only the first character counts: a space (32) passes, while Enter (13), Esc (27), Delete (127)
// and keys without text do not.
bool IsPrintable(const QString &text)
{
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0) != QChar(127);
}

// The keys an editor hands to its form: paging and stepping with Alt or Ctrl, and F10.
bool IsFormKey(const QKeyEvent *event)
{
    // Shift is masked out, so Ctrl+Shift+PageUp counts like Ctrl+PageUp. A key without Alt or
    // Ctrl, F10 included, gives false and is not offered to the form on this path.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
    if (!mods) return false;
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_F10:
            return true;
        default:
            return false;
    }
}

} // namespace

// The editor's size goes into the field's window style unless the style fits the page.
void StoreEditorSize(TDutyForm *form, TFieldExt *ext, QWidget *control)
{
    if (!form || !ext || !control->parentWidget() || !control->parentWidget()->isVisible()) return;
    // A resize that arrives while the page layout is busy must not replace the size kept in the
    // style.
    if (form->PageLayout().Busy()) return;
    TFieldWinStyle *style = form->WindowStyleOf(ext);
    if (!style || style->FitPage()) return;
    style->SetWidth(control->width());
    style->SetHeight(control->height());
}

// Handles only EInvalidGraphic. For any other exception it shows nothing and returns false, and
// the caller has to rethrow, as LoadPicture does.
bool ReportBlobError(const std::exception &error, TField *field)
{
    if (!dynamic_cast<const EInvalidGraphic *>(&error)) return false;
    GetPrompter()->Error({kMsgBlobUnreadable, field ? field->DisplayLabel() : QString()},
                         TErrorQualifier::FormatDBErrorDetails(&error));
    return true;
}

// ---- TDFDBRichEdit -------------------------------------------------------------------------------

TDFDBRichEdit::TDFDBRichEdit(TDutyForm *form, QWidget *parent) : QTextEdit(parent), m_form(form)
{
    // Matches the initial m_plainText = true; SetPlainTextMode changes both together.
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resize(3 * 64, 64);
    m_link.OnDataChange = [this] {
        // Typed text that is not yet in the field survives a data change: the reload is skipped
        // while the record is edited and the document is modified.
        if (!IsEditing() || !document()->isModified()) Reset();
    };
    m_link.OnEditingChange = [this] {
        // The read-only state depends on IsEditing, so it is worked out again whenever editing
        // starts or ends. The Reset after it is unconditional and shows what the field now holds.
        UpdateReadOnly();
        Reset();
    };
    m_link.OnUpdateData = [this] { WriteField(); };
    m_link.OnActiveChange = [this] { UpdateReadOnly(); };
    connect(this, &QTextEdit::textChanged, this, [this] {
        // Loading a text also emits textChanged. Without this test, merely showing a record could
        // be taken for typing.
        if (m_loading) return;
        // Typing into a browsed record puts it into edit, as data-aware editors do.
        if (!IsEditing() && !isReadOnly()) m_link.Edit();
        m_form->CheckRequired();
    });
}

TDFDBRichEdit::~TDFDBRichEdit()
{
    // The hooks capture this, and m_link is destroyed only after this body has run. Clearing them
    // first keeps a late notification from reaching a half destroyed editor.
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
    m_link.OnActiveChange = nullptr;
}

TFieldExt *TDFDBRichEdit::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

bool TDFDBRichEdit::CanEdit() const
{
    // A missing extension or field adds no restriction of its own; the record being edited and the
    // form not being a read-only view are required in any case.
    TFieldExt *ext = Extension();
    return IsEditing() && !m_form->IsReadOnlyView() && !(ext && ext->IsReadOnly()) &&
           !(Field() && !Field()->CanModify());
}

void TDFDBRichEdit::UpdateReadOnly()
{
    setReadOnly(!CanEdit());
    // Files are dropped on the memo only while its record is edited.
    viewport()->setAcceptDrops(CanEdit() && isEnabled());
}

// Needs the data source and field name set first, because the extension is found through the
// field. The casts give null for a missing extension, so such a field takes the long string path.
void TDFDBRichEdit::FieldSetup()
{
    auto *blob = dynamic_cast<TBlobExt *>(Extension());
    // Without a BLOB extension the memo shows a long string: Enter belongs to the form.
    m_wantReturns = blob && blob->WantReturns();
    if (!blob) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *memo = dynamic_cast<TMemoExt *>(blob);
    // Only a memo extension with word wrap off gives unwrapped lines; every other field wraps at
    // the editor's width.
    setLineWrapMode(!memo || memo->WordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    UpdateReadOnly();
    Reset();
}

// Loads the field into the document with m_loading set, so that the textChanged handler stays
// quiet. The flag is cleared on the failing path too, otherwise later typing would go unnoticed.
// An absent field shows as empty text.
void TDFDBRichEdit::Reset()
{
    TField *field = Field();
    m_loading = true;
    try {
        const QString text = field ? field->AsString() : QString();
        // Rich text shows formatted in either mode; its markup is never shown.
        m_storedRtf = IsRtfDocumentText(text);
        if (m_storedRtf)
            ReadRtf(document(), text);
        else
            setPlainText(text);
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    // From here on the modified flag means changes made since the load, which is what WriteField,
    // IsModified and Esc rely on.
    document()->setModified(false);
}

// Runs when the link asks for the data. An unmodified document is not written, so looking at a
// memo never re-encodes its stored text.
void TDFDBRichEdit::WriteField()
{
    TField *field = Field();
    if (!field || !document()->isModified()) return;
    TFieldExt *ext = Extension();
    // The undo entry has to be taken before the field is overwritten, while the old value is still
    // there.
    if (ext && IsEditing()) ext->GetUndo()->PushCurrent();
    field->SetAsString(FieldText());
    // Cleared only after the write: while it is still set, a data change raised by the assignment
    // does not reload the text.
    document()->setModified(false);
}

// Outside editing this is a plain reload. While editing, steps in the field's undo store come
// first; only when there are none is the unwritten text taken back.
void TDFDBRichEdit::Undo()
{
    TFieldExt *ext = Extension();
    if (!IsEditing() || !ext) {
        Reset();
    } else if (ext->CanUndo()) {
        ext->Undo(true);
        Reset();
    } else if (document()->isModified()) {
        // The typed text can be brought back by Redo.
        m_redoText = FieldText();
        m_hasRedo = true;
        // Must follow the saving of the typed text, since the reload replaces the document and
        // clears its modified flag.
        Reset();
    }
}

void TDFDBRichEdit::Redo()
{
    TFieldExt *ext = Extension();
    if (!IsEditing() || !ext) return;
    // The field's own redo steps take precedence over the single text kept by Undo.
    if (ext->CanRedo()) {
        ext->Redo(true);
        Reset();
    } else if (m_hasRedo) {
        ReadRtf(document(), m_redoText);
        // Marks the restored text as unwritten; WriteField would otherwise skip it.
        document()->setModified(true);
        m_hasRedo = false;
    }
}

void TDFDBRichEdit::SetPlainTextMode(bool value)
{
    // Neither converts nor reloads the document. The mode takes effect at the next paste and in
    // FieldText, where a memo loaded from RTF still yields RTF.
    m_plainText = value;
    setAcceptRichText(!value);
}

QString TDFDBRichEdit::FieldText() const
{
    // A rich memo, and a memo that held rich text, keep their formatting.
    return m_plainText && !m_storedRtf ? toPlainText() : WriteRtf(document());
}

bool TDFDBRichEdit::IsModified() const
{
    TFieldExt *ext = Extension();
    // True for changes already written to the field that can be undone, as well as for typed text
    // still waiting to be written.
    return (ext && ext->CanUndo()) || document()->isModified();
}

// Does nothing without a selection or an installed script hook. The hook gets Qt's selectedText,
// in which a paragraph break is U+2029 and not a newline. An empty result simply deletes the
// selection.
void TDFDBRichEdit::EvaluateSelection()
{
    QTextCursor cursor = textCursor();
    if (!RunScriptHook || !cursor.hasSelection()) return;
    QString result;
    try {
        result = RunScriptHook(cursor.selectedText()).AsString();
    } catch (...) {
        // Whatever the selection raises, the error text replaces it.
        result = kFieldErrorText;
    }
    cursor.insertText(result);
}

void TDFDBRichEdit::keyPressEvent(QKeyEvent *event)
{
    // Without the keypad flag, Enter on the numeric keypad passes the same tests as the main key.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_F9 && mods == Qt::NoModifier && CanEdit()) {
        EvaluateSelection();
        return;
    }
    // Ctrl+J expands the abbreviation at the caret from the text heap.
    if (IsReplaceKey(event->key(), ShiftStateOf(mods))) {
        // The key is consumed even when the memo cannot be edited, so it never reaches the text
        // editor.
        if (CanEdit()) RunGuarded([this] { ExpandAbbreviationInEdit(this); });
        return;
    }
    // On an unmodified document Esc is not handled here and goes on to the base class.
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && document()->isModified()) {
        Undo();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Plain Enter goes to the form when the memo takes no line breaks or is read-only. If the form
    // declines it, the key continues to the editor. Shift+Enter fails the modifier test and so
    // reaches the editor even when m_wantReturns is false.
    if (enter && (!m_wantReturns || isReadOnly()) && mods == Qt::NoModifier &&
        m_form->HandleFormKey(Qt::Key_Return, Qt::NoModifier))
        return;
    if (IsFormKey(event)) {
        // Paging and stepping with Alt or Ctrl move the form, not the text.
        if (m_form->HandleFormKey(event->key(), mods)) return;
    }
    // Outside editing a typed character is the form's (its host searches with it).
    if (!IsEditing() && IsPrintable(event->text()) && !(mods & Qt::ControlModifier) &&
        m_form->OnTextKey) {
        m_form->OnTextKey(m_form, event->text().at(0));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Takes the run of non-blank characters around the point, strips closing punctuation and returns
// it only if it starts with one of the listed schemes. The search stays inside one text block.
QString TDFDBRichEdit::LinkAt(const QPoint &at) const
{
    const QTextCursor cursor = cursorForPosition(at);
    const QTextBlock block = cursor.block();
    const QString text = block.text();
    const int position = cursor.position() - block.position();
    if (text.isEmpty() || position < 0 || position > text.size()) return QString();
    // U+2028 is the line break Qt keeps inside a block; it ends a word just as a space does.
    const auto isBlank = [&](int i) { return text.at(i).isSpace() || text.at(i) == QChar(0x2028); };
    // Cursor positions lie between characters, so a block of 10 characters has positions 0 to 10.
    // Position 10 is clamped to character 9, the last one that can be read.
    int start = std::min(position, int(text.size()) - 1);
    // A point just behind a word belongs to that word: in "ab cd" position 2 is the blank, so the
    // search starts at "b". After clamping there is no second step: "ab " at position 3 starts at
    // the blank 2 and gives nothing.
    if (isBlank(start) && start > 0 && start == position) --start;
    if (isBlank(start)) return QString();
    while (start > 0 && !isBlank(start - 1)) --start;
    int end = start;
    while (end < text.size() && !isBlank(end)) ++end;
    QString word = text.mid(start, end - start);
    // Punctuation after an address belongs to the sentence.
    while (!word.isEmpty() && QStringLiteral(".,;:!?)]}>\"'").contains(word.back())) word.chop(1);
    // Only web and mail addresses open; any other text (files, programs) is left alone.
    for (const char *scheme : {"http://", "https://", "mailto:"})
        if (word.startsWith(QLatin1String(scheme), Qt::CaseInsensitive) &&
            word.size() > int(qstrlen(scheme)))
            return word;
    return QString();
}

void TDFDBRichEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first so that the caret and selection are final when tested below. A
    // drag that selected text therefore does not open a link.
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier ||
        textCursor().hasSelection())
        return;
    const QString link = LinkAt(event->position().toPoint());
    if (link.isEmpty()) return;
    RunGuarded([&link] { ShellDoVerb(link, QStringLiteral("open")); });
}

void TDFDBRichEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_form->SetCurrentControl(this);
}

void TDFDBRichEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Resizes during a load are not stored. Otherwise the editor's own width and height are kept,
    // not those of its viewport.
    if (!m_loading) StoreEditorSize(m_form, Extension(), this);
}

namespace {

// The first local file among dropped or pasted URLs, or "".
QString FirstLocalFile(const QMimeData *source)
{
    if (!source->hasUrls()) return QString();
    // URLs that are not local are skipped, and local files after the first are ignored.
    for (const QUrl &url : source->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return QString();
}

} // namespace

void TDFDBRichEdit::dropEvent(QDropEvent *event)
{
    // A dropped file is loaded as a whole (after asking), not inserted at the drop point.
    const QString file = FirstLocalFile(event->mimeData());
    if (file.isEmpty()) {
        QTextEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    RunGuarded([this, &file] { LoadDroppedFile(file); });
}

bool TDFDBRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // A local file counts as insertable whatever the text mode; when it is dropped, dropEvent
    // loads it.
    return !FirstLocalFile(source).isEmpty() || QTextEdit::canInsertFromMimeData(source);
}

void TDFDBRichEdit::insertFromMimeData(const QMimeData *source)
{
    // A plain memo takes only plain text; pictures and objects never go into the text.
    if (m_plainText || !source->hasHtml()) {
        // Content without a text form is ignored here.
        if (source->hasText()) insertPlainText(source->text());
        return;
    }
    // The HTML passes through RTF and back in two scratch documents. Only formatting that the RTF
    // codec can carry reaches the memo, which is also the form a rich memo is stored in.
    QTextDocument fragment;
    fragment.setHtml(source->html());
    QString rtf = WriteRtf(&fragment);
    QTextDocument stripped;
    ReadRtf(&stripped, rtf);
    textCursor().insertFragment(QTextDocumentFragment(&stripped));
}

void TDFDBRichEdit::LoadDroppedFile(const QString &fileName)
{
    // Tested before the question, so the user is not asked about a file that could not be taken
    // anyway.
    if (!IsEditing() || isReadOnly()) return;
    if (QWidget *top = window()) top->activateWindow();
    TField *field = Field();
    if (!GetPrompter()->Confirm({kMsgDropFileIntoMemo, QFileInfo(fileName).fileName(),
                                 field ? field->DisplayLabel() : QString()}))
        return;
    QFile file(fileName);
    // A file that cannot be opened raises the error before the document is touched, so the present
    // text stays.
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\"").arg(fileName));
    // The content is decoded as UTF-8, and its text, not the file's extension, decides whether it
    // is read as RTF.
    const QString text = QString::fromUtf8(file.readAll());
    m_loading = true;
    try {
        if (IsRtfDocumentText(text))
            ReadRtf(document(), text);
        else
            setPlainText(text);
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    // The load ran with m_loading set, so the textChanged handler did nothing. The text is marked
    // as unwritten and the required fields are checked here instead.
    document()->setModified(true);
    m_form->CheckRequired();
}

// ---- TDFDBImage ----------------------------------------------------------------------------------

TDFDBImage::TDFDBImage(TDutyForm *form, QWidget *parent)
    : TXDBImage(parent), m_form(form), m_clip(new TGraphClip(this))
{
    // The clip fetches the image through this call when it needs it, so it need not be told of
    // each new picture.
    m_clip->Picture = [this] { return PictureImage(); };
}

void TDFDBImage::CopyToClipboard()
{
    if (m_clip->HasSelection())
        m_clip->CopyToClipboard();
    else
        TXDBImage::CopyToClipboard();
}

void TDFDBImage::paintEvent(QPaintEvent *event)
{
    // The picture is painted first and the selection band on top of it.
    TXDBImage::paintEvent(event);
    QPainter painter(this);
    m_clip->Paint(painter);
}

void TDFDBImage::mousePressEvent(QMouseEvent *event)
{
    TXDBImage::mousePressEvent(event);
    m_clip->MousePress(event);
}

void TDFDBImage::mouseMoveEvent(QMouseEvent *event)
{
    TXDBImage::mouseMoveEvent(event);
    m_clip->MouseMove(event);
}

void TDFDBImage::mouseReleaseEvent(QMouseEvent *event)
{
    TXDBImage::mouseReleaseEvent(event);
    m_clip->MouseRelease(event);
}

void TDFDBImage::focusOutEvent(QFocusEvent *event)
{
    TXDBImage::focusOutEvent(event);
    m_clip->Hide();
    // A menu of the picture opening is no leaving.
    if (event->reason() == Qt::PopupFocusReason || !Link().IsEditing()) return;
    RunGuarded([this] {
        // The picture goes into its field; when the record refuses it, the picture keeps the
        // focus and the error is shown.
        TOnFailure back([this] { setFocus(Qt::OtherFocusReason); });
        // If this throws, Dismiss is not reached and the guard returns the focus to the picture as
        // the lambda unwinds. On success Dismiss lets the focus move on.
        Link().UpdateRecord();
        back.Dismiss();
    });
}

bool TDFDBImage::FieldMayChange() const
{
    TField *field = Field();
    TFieldExt *ext = Extension();
    // Without a field nothing may change; a missing extension adds no restriction.
    return field && !field->ReadOnly() && !ReadOnly() && !(ext && ext->IsReadOnly());
}

bool TDFDBImage::CanCut()
{
    return m_form->IsEditing() && Link().IsEditing() && !IsPictureEmpty() && !m_clip->Dragging() &&
           FieldMayChange();
}

bool TDFDBImage::CanPaste()
{
    // The clipboard may have no MIME data at all, hence the null test before hasImage.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage() && m_form->IsEditing() && Link().IsEditing() &&
           FieldMayChange();
}

bool TDFDBImage::Deselect()
{
    // The result tells the caller whether there was a selection to remove.
    if (!m_clip->HasSelection()) return false;
    m_clip->Hide();
    return true;
}

void TDFDBImage::resizeEvent(QResizeEvent *event)
{
    TXDBImage::resizeEvent(event);
    // The band was drawn for the old size, so it is dropped and not rescaled.
    m_clip->Hide();
}

TFieldExt *TDFDBImage::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

void TDFDBImage::SetCenter(bool value)
{
    m_clip->Hide();
    TXDBImage::SetCenter(value);
    // Comes after the base call because Center() must already return the new value. Either setting
    // is enough: turning Center off while Stretch is on leaves the clip mode on.
    m_clip->SetClipMode(Center() || Stretch());
    if (auto *blob = dynamic_cast<TBlobExt *>(Extension())) blob->SetCenter(value);
}

void TDFDBImage::SetStretch(bool value)
{
    m_clip->Hide();
    TXDBImage::SetStretch(value);
    m_clip->SetClipMode(Center() || Stretch());
    if (auto *blob = dynamic_cast<TBlobExt *>(Extension())) blob->SetStretch(value);
}

void TDFDBImage::LoadPicture()
{
    TFieldExt *ext = Extension();
    if (!ext) return;
    // While the record is edited its picture is read once; later changes of the record are
    // not read again unless the extension asks for it (or the stored picture is asked back).
    const bool force = std::exchange(m_forceLoad, false);
    // A picture already shown is read again in three cases: Reset has set m_forceLoad,
    // EditingChange has cleared m_shown, or the extension asks for it. The force flag is used up
    // by the exchange above, so it serves one load.
    if (m_shown && !force && !ext->NeedsReread()) return;
    try {
        TXDBImage::LoadPicture();
        m_shown = Loaded();
    } catch (const std::exception &error) {
        // The control is emptied before the message appears, so no earlier picture stays on view
        // behind it. Errors that ReportBlobError does not recognise are passed on.
        Picture()->SetGraphic(nullptr);
        AdjustSize();
        update();
        if (!ReportBlobError(error, Field())) throw;
    }
}

void TDFDBImage::Reset()
{
    // Set before the base Reset, so that the load it leads to gets past the m_shown test.
    m_forceLoad = true;
    TXDBImage::Reset();
    m_form->CheckRequired();
}

void TDFDBImage::EditingChange()
{
    // Starting or ending an edit makes the next LoadPicture read the field again.
    m_shown = false;
    TXDBImage::EditingChange();
}

void TDFDBImage::BeginEdit()
{
    if (!Link().IsEditing()) Link().Edit();
}

// Inside a scroll area the space to fill is the viewport, without frame or scroll bars. The
// const_cast is there only because ScrollAreaOf takes a non-const widget.
QSize TDFDBImage::FillSize() const
{
    QScrollArea *scroller = ScrollAreaOf(const_cast<TDFDBImage *>(this));
    return scroller ? scroller->viewport()->size() : size();
}

void TDFDBImage::PictureChanged()
{
    m_clip->Hide();
    TXDBImage::PictureChanged();
    // A picture arriving from the record is no change by the user, so the resizing and the
    // required check are left out.
    if (Loading()) return;
    if (m_form->IsEditing()) AdjustSize();
    m_form->CheckRequired();
}

void TDFDBImage::SetPicture(const QImage &picture)
{
    BeginEdit();
    // BeginEdit may leave the record in browse mode; the picture is then left as it was.
    if (!Link().IsEditing()) return;
    if (picture.isNull())
        Picture()->SetGraphic(nullptr);
    else
        Picture()->Bitmap()->SetImage(picture);
    PictureChanged();
}

void TDFDBImage::EditInDialog()
{
    if (!Field() || !DataSource() || !DataSource()->DataSet()) return;
    if (!m_form->IsNodeReady() || !m_form->IsEditing() || !Link().IsEditing()) return;
    TFieldExt *ext = Extension();
    // The dialog edits a copy; the control's picture changes only on OK.
    TPicture work;
    work.Assign(Picture());
    // The callback puts the control's own picture, not the working copy, into the undo store. That
    // picture is still the old one, since it is replaced only after the dialog has returned.
    const bool accepted = EditPictureInDialog(&work, [&](TObject *) {
        if (ext) ext->GetUndo()->PushGraphic(Picture()->Graphic());
    });
    if (accepted) {
        // An empty graphic is treated like none, so clearing the picture in the dialog empties the
        // control.
        if (work.Graphic() && !work.Graphic()->Empty())
            Picture()->Assign(&work);
        else
            Picture()->SetGraphic(nullptr);
        PictureChanged();
        AdjustSize();
    }
    TDataNode *node = m_form->Node();
    // The focus moves on after OK; after a cancelled dialog it does so only when the node's
    // OmitDlgEsc is set.
    if (accepted || (node && node->OmitDlgEsc())) m_form->FocusNextField();
}

namespace {

// The hourglass while a picture is replayed.
struct THourglass {
    THourglass() { ShowHourglass(); }
    ~THourglass() { RestoreCursor(); }
    // A copy would restore the cursor a second time. The destructor restores it on exceptions as
    // well.
    THourglass(const THourglass &) = delete;
    THourglass &operator=(const THourglass &) = delete;
};

} // namespace

void TDFDBImage::Undo()
{
    TFieldExt *ext = Extension();
    if (!Link().IsEditing() || !ext || !ext->CanUndo()) return;
    THourglass hourglass;
    // The picture shown goes to redo; the field takes the remembered one and the picture is
    // read from there.
    ext->GetUndo()->PushGraphicToRedo(Picture()->Graphic());
    // False, in contrast to the memo's Undo(true): the redo entry was pushed just above from the
    // picture on screen. Reset then forces a read although a picture is already shown.
    ext->Undo(false);
    Reset();
}

void TDFDBImage::Redo()
{
    TFieldExt *ext = Extension();
    if (!Link().IsEditing() || !ext || !ext->CanRedo()) return;
    THourglass hourglass;
    // The mirror of Undo: the picture on screen is saved for undo before Reset replaces it from
    // the field.
    ext->GetUndo()->PushGraphic(Picture()->Graphic());
    ext->Redo(false);
    Reset();
}

void TDFDBImage::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_M) {
        RunGuarded([this] { EditInDialog(); });
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        RunGuarded([this] { EditInDialog(); });
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        m_clip->SelectAll();
        return;
    }
    // Esc first drops a selection.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && m_clip->Active()) {
        m_clip->Hide();
        return;
    }
    // Follows the selection test, so with a selection the first Esc drops it and a second one
    // reaches the form. An event the form declines is ignored, which lets Qt offer it to the
    // parent widget.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && !Modified()) {
        // Nothing to bring back: Esc is the form's.
        if (!m_form->HandleFormKey(key, mods)) event->ignore();
        return;
    }
    if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
        TFieldExt *ext = Extension();
        // Without a handbook F4 continues like other keys, to the form and then to the base class.
        if (ext && ext->HasHandBook()) {
            RunGuarded([ext] { ext->RunHandBook(); });
            return;
        }
    }
    // Everything not taken above is offered to the form before the base class, including Esc on a
    // modified picture.
    if (m_form->HandleFormKey(key, mods)) return;
    TXDBImage::keyPressEvent(event);
}

void TDFDBImage::mouseDoubleClickEvent(QMouseEvent *)
{
    RunGuarded([this] { EditInDialog(); });
}

void TDFDBImage::focusInEvent(QFocusEvent *event)
{
    TXDBImage::focusInEvent(event);
    // The form is given the scroller as its current control, not the picture inside it.
    if (auto *scroller = dynamic_cast<TImageScroller *>(ScrollAreaOf(this)))
        m_form->SetCurrentControl(scroller);
}

// ---- TImageScroller ------------------------------------------------------------------------------

TImageScroller::TImageScroller(TDutyForm *form, QWidget *parent)
    : TBaseScroller(parent), m_form(form)
{
    resize(3 * 64, 3 * 64);
    m_image = new TDFDBImage(form, this);
    setWidget(m_image);
    // The picture sets its own size through AdjustSize; a resizable widget would be fitted to the
    // viewport by the scroll area.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TImageScroller::resizeEvent(QResizeEvent *event)
{
    // The base class comes first, so the picture is adjusted to the new size. What is stored is
    // the scroller's size, under the extension of the picture's field.
    TBaseScroller::resizeEvent(event);
    m_image->AdjustSize();
    StoreEditorSize(m_form, m_image->Extension(), this);
}

void TImageScroller::focusInEvent(QFocusEvent *event)
{
    TBaseScroller::focusInEvent(event);
    // The picture takes the focus in the scroller's place.
    m_image->setFocus(event->reason());
}

void TImageScroller::mouseDoubleClickEvent(QMouseEvent *)
{
    // Covers double clicks beside a picture that is smaller than the box.
    RunGuarded([this] { m_image->EditInDialog(); });
}
