/*
 * Shows a document kept in a BLOB field as a picture or as an icon with its file name, and lets
 * the user replace, erase, copy, paste or edit it in another application. Load unpacks the field
 * into m_header, m_document and m_preview. Changes are made to those members, flagged by
 * MarkChanged, and reach the field only when Write runs. m_modified shields an unsaved change from
 * being reread, while m_loaded tells whether the members stand for the current record. The form's
 * variant adds confirmation, clipboard keys and the field extension's rules; the free functions
 * drive the same box without showing it, or choose a field's editor.
 */
#include "lumivane/forms/db_ole_box.h"

#include "lumivane/forms/default_app_launch.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/modal_trigger.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>

#include <algorithm>
#include <QThread>

// When set, this replaces the standard file dialog in InsertObjectDialog; an empty result counts
// as a cancelled choice.
std::function<QString(QWidget *)> TDBOleBox::FilePicker;
// EditInServer takes a process that ends sooner than this many milliseconds for one that passed
// the file on. With 1000, an end after 300 ms brings up the message and an end after 5 seconds
// does not.
int TDBOleBox::QuickReturnMs = 1000;

namespace {

inline constexpr int kMsgEraseQuery = 50077;
// A file name made of a caption: letters, digits, spaces, '-' and '_' only.
QString SafeStem(const QString &text)
{
    // Dots and slashes are dropped too, so a caption can add neither an extension nor a folder:
    // "Act #5/B" gives "Act 5B". The result may be empty, and EditInServer then tries its next
    // choice of name.
    QString stem;
    for (QChar ch : text)
        if (ch.isLetterOrNumber() || ch == QLatin1Char(' ') || ch == QLatin1Char('-') ||
            ch == QLatin1Char('_'))
            stem += ch;
    return stem.trimmed().left(100);
}

// A null data set counts as not being edited.
bool InEditState(TDataSet *ds)
{
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

} // namespace

TDBOleBox::TDBOleBox(QWidget *parent)
    : QWidget(parent), m_header(std::make_unique<TDocBlobHeader>())
{
    RegisterBlobHeaderClasses();
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(3 * 64, 64);
    // A change of record and a change of the link's active state both end in DataChange, which
    // decides between loading and clearing.
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnActiveChange = [this] { DataChange(); };
    m_link.OnEditingChange = [this] {
        // Post and cancel end the change; the stored document is shown again.
        if (!m_link.IsEditing()) {
            m_modified = false;
            // Load empties a box that is already marked loaded, so the flag has to be cleared
            // first. With AutoLoad off it stays cleared, and the next activation reads the field.
            m_loaded = false;
            if (m_autoLoad) Load();
        }
    };
    m_link.OnUpdateData = [this] { Write(); };
}

// The handlers capture this, and m_link is destroyed only after this body has run. Clearing them
// first keeps the link from calling into a box that is partly gone.
TDBOleBox::~TDBOleBox()
{
    m_link.OnDataChange = nullptr;
    m_link.OnActiveChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
}

void TDBOleBox::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
    DataChange();
}

// Switching the value applies it at once through DataChange: on loads the current record, off
// clears the box unless a document is already loaded, or changed, in a record being edited.
void TDBOleBox::SetAutoLoad(bool value)
{
    if (m_autoLoad == value) return;
    m_autoLoad = value;
    DataChange();
}

void TDBOleBox::DataChange()
{
    // A document changed in the edited record stays until it is posted or cancelled.
    if (m_link.IsEditing() && m_modified) return;
    // With AutoLoad off, moving through records clears the box, but a document already loaded in
    // an edited record is refreshed instead of vanishing.
    if (m_autoLoad || (m_link.IsEditing() && m_loaded)) {
        m_loaded = false;
        Load();
    } else {
        Unload();
    }
}

// Only the box is emptied here; the field keeps its value because m_modified is not set. The
// header object stays, so code that uses it has to look at m_hasDocument first.
void TDBOleBox::Unload()
{
    m_hasDocument = false;
    m_document.clear();
    m_preview = QImage();
    m_loaded = false;
    update();
}

// Calling this on a loaded box clears it instead of reading again, so a caller that wants a reread
// sets m_loaded to false beforehand. The same clearing happens when the link is inactive or has no
// field.
void TDBOleBox::Load()
{
    if (m_loaded || !m_link.Active() || !Field()) {
        Unload();
        return;
    }
    m_modified = false;
    auto *blob = dynamic_cast<TBlobField *>(Field());
    // A NULL field, or one that is not a BLOB, gives no bytes. The box then ends up loaded but
    // without a document, the state in which ActivationCheck may offer to insert a file.
    const QByteArray stored = blob && !blob->IsNull() ? blob->AsBytes() : QByteArray();
    Unload();
    if (!stored.isEmpty()) {
        m_reading = true;
        try {
            // A fresh header is filled for each read, so nothing from the previous record's header
            // carries over.
            m_header = std::make_unique<TDocBlobHeader>();
            m_document = UnpackBlobDocument(stored, m_header.get());
        } catch (...) {
            // Unreadable content leaves the box empty yet marked as loaded, and the error goes on
            // to the caller. As m_modified is false by now, a later Write will not replace the
            // stored bytes.
            m_reading = false;
            m_document.clear();
            m_loaded = true;
            throw;
        }
        m_reading = false;
        m_hasDocument = true;
        if (m_header->MimeType().startsWith(QLatin1String("image/")))
            m_preview.loadFromData(m_document);
    }
    m_loaded = true;
    update();
}

// Copies the box's state into the field, and does nothing unless something changed. No document
// becomes NULL, whereas a document of zero bytes is still stored with its header.
void TDBOleBox::Write()
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob || !m_modified) return;
    if (!m_hasDocument)
        blob->Clear();
    else
        blob->SetAsBytes(PackBlobDocument(m_header.get(), m_document));
    // The flag is cleared last: if setting the field triggers DataChange during an edit,
    // m_modified is still true and the document is not reread halfway through.
    m_modified = false;
}

// Ends each change to the document. Setting m_loaded as well keeps ActivationCheck from loading
// the old field value over the new content.
void TDBOleBox::MarkChanged()
{
    m_modified = true;
    m_loaded = true;
    update();
}

void TDBOleBox::CreateFromFile(const QString &fileName)
{
    // Read first: a file that cannot be read leaves the box as it was.
    const QByteArray bytes = ReadWholeFile(fileName);
    auto header = std::make_unique<TDocBlobHeader>();
    header->SetFileName(SafeBaseName(QFileInfo(fileName).fileName()));
    // The type is judged from both the name and the content, and it later decides whether a
    // preview is decoded.
    header->SetMimeType(QMimeDatabase().mimeTypeForFileNameAndData(fileName, bytes).name());
    m_header = std::move(header);
    m_document = bytes;
    m_hasDocument = true;
    m_preview = QImage();
    if (m_header->MimeType().startsWith(QLatin1String("image/"))) m_preview.loadFromData(bytes);
    MarkChanged();
}

// An existing file is overwritten, and a failed open or a short write raises EFCreateError. A box
// without a document writes an empty file.
void TDBOleBox::SaveToFile(const QString &fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(m_document) != m_document.size())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

// Starts an empty document of the given MIME type; an unknown type raises an exception before the
// box is touched. For text/plain the preferred suffix is txt, so the document is named
// document.txt.
void TDBOleBox::CreateNew(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        throw Exception(QStringLiteral("Unknown document type \"%1\"").arg(mimeType));
    auto header = std::make_unique<TDocBlobHeader>();
    const QString suffix = SafeExtension(QLatin1Char('.') + type.preferredSuffix());
    header->SetFileName(suffix.isEmpty() ? QStringLiteral("document")
                                         : QStringLiteral("document.") + suffix);
    // The name is taken from the type that was found, so an alias passed by the caller is stored
    // under its main name.
    header->SetMimeType(type.name());
    m_header = std::move(header);
    m_document.clear();
    m_preview = QImage();
    // Zero bytes still count as a document here, which is why a separate flag exists instead of a
    // test for empty m_document.
    m_hasDocument = true;
    MarkChanged();
}

void TDBOleBox::Erase()
{
    bool allow = true;
    if (OnEraseQuery) OnEraseQuery(this, allow);
    if (!allow) return;
    // Unload resets m_loaded and MarkChanged sets it again, so the order matters. The field itself
    // becomes NULL only when Write runs.
    Unload();
    MarkChanged();
}

// Returns true only when a file was taken in. Outside an edit nothing is asked, since the new
// document could not be written to the field.
bool TDBOleBox::InsertObjectDialog()
{
    update();
    if (!m_link.IsEditing()) return false;
    const QString file = FilePicker ? FilePicker(this) : QFileDialog::getOpenFileName(this);
    if (file.isEmpty()) return false;
    CreateFromFile(file);
    return true;
}

// Writes the document to a temporary file, opens it in the default application, waits, and reads
// the file back. The result is true only if the bytes differ; the change is then held in the box
// and still needs Write. The folder is deleted when the method returns, so everything must be read
// before that.
bool TDBOleBox::EditInServer(const QString &caption)
{
    if (!m_hasDocument) return false;
    // A private folder of its own, so that the file can carry the caption as its name.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lumivane-doc-XXXXXX"));
    if (!folder.isValid()) throw EFCreateError(QStringLiteral("Cannot create a temporary folder"));
    // The caption is tried first, then the stored file name, then a fixed word. With an empty
    // caption and a stored name of "plan.v2.docx", the base name "plan.v2" loses its dot and gives
    // the stem "planv2".
    QString stem = SafeStem(caption);
    if (stem.isEmpty()) stem = SafeStem(QFileInfo(m_header->FileName()).completeBaseName());
    if (stem.isEmpty()) stem = QStringLiteral("document");
    // The extension lets the system choose an application, so when the stored name has none it is
    // derived from the MIME type.
    QString extension = SafeExtension(m_header->FileName());
    if (extension.isEmpty())
        extension =
            SafeExtension(QLatin1Char('.') +
                          QMimeDatabase().mimeTypeForName(m_header->MimeType()).preferredSuffix());
    const QString path =
        folder.filePath(extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension);
    {
        // The inner block closes the file before the launch, so the application finds the complete
        // content and no handle of ours is still open on it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(m_document) != m_document.size())
            throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    }
    const TLaunchResult launched =
        LaunchDefaultApp(path.toStdString(), m_header->MimeType().toStdString());
    if (!launched.Error.empty()) throw Exception(QString::fromStdString(launched.Error));
    {
        TModalTrigger trigger(window());
        QElapsedTimer clock;
        clock.start();
        // Polling with event handling keeps the windows painted while the application runs; the
        // short sleep keeps the loop from using a whole processor core.
        while (!ProcessEnded(launched.Pid)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        // An application that returns at once has handed the file on: the user says when the
        // editing is done.
        if (clock.elapsed() < QuickReturnMs)
            GetPrompter()->InformText(
                QStringLiteral("\"%1\" is open in %2. Close this message when you have "
                               "finished editing it.")
                    .arg(QFileInfo(path).fileName(), QString::fromStdString(launched.AppName)));
    }
    const QByteArray edited = ReadWholeFile(path);
    // Comparing the bytes means that opening and closing a document, or saving it unchanged, does
    // not mark the record as modified.
    if (edited == m_document) return false;
    m_document = edited;
    if (m_header->MimeType().startsWith(QLatin1String("image/"))) m_preview.loadFromData(edited);
    MarkChanged();
    return true;
}

// Puts the bare document bytes on the clipboard under their MIME type. The header is not included,
// so the file name is lost and a paste gives the document a general name.
void TDBOleBox::CopyToClipboard() const
{
    if (!m_hasDocument) return;
    auto *data = new QMimeData;
    data->setData(m_header->MimeType(), m_document);
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

namespace {

// A clipboard format that can be a document: a MIME type, but no list of file addresses.
bool IsDocumentFormat(const QString &format)
{
    // "image/png" passes, while "text/uri-list" and names without a slash do not.
    return format.contains(QLatin1Char('/')) && !format.startsWith(QLatin1String("text/uri"));
}

} // namespace

bool ClipboardHoldsDocument()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data) return false;
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(), IsDocumentFormat);
}

// Takes the first usable format in the order the clipboard lists them. Given text/uri-list,
// image/png and text/html, it takes image/png and names the document document.png. With no usable
// format the box stays as it was.
void TDBOleBox::PasteFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !m_link.IsEditing()) return;
    for (const QString &format : data->formats()) {
        if (!IsDocumentFormat(format)) continue;
        auto header = std::make_unique<TDocBlobHeader>();
        header->SetMimeType(format);
        const QString suffix = SafeExtension(
            QLatin1Char('.') + QMimeDatabase().mimeTypeForName(format).preferredSuffix());
        header->SetFileName(suffix.isEmpty() ? QStringLiteral("document")
                                             : QStringLiteral("document.") + suffix);
        m_header = std::move(header);
        m_document = data->data(format);
        m_hasDocument = true;
        m_preview = QImage();
        if (format.startsWith(QLatin1String("image/"))) m_preview.loadFromData(m_document);
        MarkChanged();
        return;
    }
}

// Returns true only when a loaded document is ready to be opened. Otherwise the activation is
// spent on the missing step: loading the record, asking for a file when the field is NULL, or
// rereading a field that has content but shows none. The user then activates again to open the
// document.
bool TDBOleBox::ActivationCheck()
{
    if (!m_link.Active()) return false;
    if (!m_loaded) {
        Load();
        return false;
    }
    if (!m_hasDocument) {
        if (Field() && Field()->IsNull())
            InsertObjectDialog();
        else {
            // Without this reset Load would only clear the box. A field that could not be read
            // before is tried again here, so its error can be reported again.
            m_loaded = false;
            Load();
        }
        return false;
    }
    return true;
}

void TDBOleBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_hasDocument) {
        if (!m_preview.isNull()) {
            // The picture is scaled to fit, keeping its proportions, and centred. A 200 x 100
            // picture in a 192 x 64 box becomes 128 x 64, drawn from x = 32 and y = 0.
            const QSize fitted = m_preview.size().scaled(size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                      fitted),
                m_preview);
        } else {
            const QMimeType type = QMimeDatabase().mimeTypeForName(m_header->MimeType());
            QIcon icon = QIcon::fromTheme(
                type.iconName(), QIcon::fromTheme(type.genericIconName(),
                                                  style()->standardIcon(QStyle::SP_FileIcon)));
            // The icon shrinks in low boxes to leave a small margin. At a height of 64 it is 32
            // pixels wide and starts at y = 16, and the text starts at x = 42.
            const int side = qMin(32, height() - 4);
            icon.paint(&painter, QRect(4, (height() - side) / 2, side, side));
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect().adjusted(side + 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             m_header->FileName());
        }
    }
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
        // without the adjustment the right and bottom edges would be cut off.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TDBOleBox::keyPressEvent(QKeyEvent *event)
{
    if (!m_link.Active()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Dropping the keypad flag makes the numeric pad's keys act like the main ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    int key = event->key();
    // Ctrl+M stands for Enter. The original key is looked at again below because Enter itself
    // counts only without modifiers, while this combination carries Ctrl.
    if (key == Qt::Key_M && mods == Qt::ControlModifier) key = Qt::Key_Return;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    TDataSet *ds = m_link.DataSet();
    RunGuarded([&] {
        if (m_link.IsEditing()) {
            if (enter && (mods == Qt::NoModifier || event->key() == Qt::Key_M)) {
                if (ActivationCheck()) EditInServer(DocumentName());
            } else if (key == Qt::Key_Delete) {
                Erase();
            }
            // While the record is edited the navigation keys below are not reached, so paging
            // cannot leave the record from here.
            return;
        }
        if ((key == Qt::Key_PageUp || key == Qt::Key_Home) && mods == Qt::ControlModifier)
            ds->First();
        else if ((key == Qt::Key_PageDown || key == Qt::Key_End) && mods == Qt::ControlModifier)
            ds->Last();
        else if (key == Qt::Key_Insert && mods == Qt::ControlModifier && !ds->IsEmpty())
            CopyToClipboard();
        else if (key == Qt::Key_PageUp && mods == Qt::NoModifier)
            ds->Prior();
        else if (key == Qt::Key_PageDown && mods == Qt::NoModifier)
            ds->Next();
    });
}

void TDBOleBox::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
}

void TDBOleBox::mouseDoubleClickEvent(QMouseEvent *)
{
    RunGuarded([this] {
        // ActivationCheck comes first so that a double click also loads the document of a record
        // that is only being viewed; opening it for editing still needs the link to be editing.
        if (ActivationCheck() && m_link.IsEditing()) EditInServer(DocumentName());
    });
}

void TDBOleBox::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TDBOleBox::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- TDFDBOle -------------------------------------------------------------------------------------

TDFDBOle::TDFDBOle(TDutyForm *form, QWidget *parent) : TDBOleBox(parent), m_form(form)
{
    // The user's answer replaces the preset allow value, so Erase, and with it a cut, stops when
    // the question is declined.
    OnEraseQuery = [this](QObject *, bool &allow) {
        allow =
            GetPrompter()->Confirm({kMsgEraseQuery, Field() ? Field()->DisplayLabel() : QString()});
    };
}

TFieldExt *TDFDBOle::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

// Reads only when the field has an extension that asks for it; otherwise the box is left exactly
// as it was, its flags included.
void TDFDBOle::Load()
{
    TFieldExt *ext = Extension();
    if (!ext || !ext->NeedsReread()) return;
    try {
        // On a read error the base method has already emptied the box and left m_modified false,
        // so the stored bytes survive a later Write. Other exceptions pass on.
        TDBOleBox::Load();
    } catch (const EReadError &) {
        // A field in another layout (an OLE storage) is kept as it is and shown empty.
        update();
    }
}

void TDFDBOle::focusInEvent(QFocusEvent *event)
{
    TDBOleBox::focusInEvent(event);
    m_form->SetCurrentControl(this);
}

// Needs an edited record, a document, and a field that neither itself nor its extension makes
// read-only. A field without an extension is judged by its own flag alone.
bool TDFDBOle::CanCut()
{
    TField *field = Field();
    TFieldExt *ext = Extension();
    return m_link.IsEditing() && !IsEmpty() && field && !field->ReadOnly() &&
           !(ext && ext->IsReadOnly());
}

bool TDFDBOle::CanPaste()
{
    return m_link.IsEditing() && ClipboardHoldsDocument();
}

void TDFDBOle::CutToClipboard()
{
    if (!CanCut()) return;
    // The copy must come before the erase, which empties m_document. If the user declines the
    // erase, the copy stays on the clipboard and the document stays in the box.
    CopyToClipboard();
    Erase();
}

void TDFDBOle::Paste()
{
    if (!m_link.IsEditing()) return;
    PasteFromClipboard();
    m_form->CheckRequired();
}

void TDFDBOle::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool cut = (mods == Qt::ControlModifier && key == Qt::Key_X) ||
                     (mods == Qt::ShiftModifier && key == Qt::Key_Delete);
    const bool copy = (mods == Qt::ControlModifier && key == Qt::Key_C) ||
                      (mods == Qt::ControlModifier && key == Qt::Key_Insert);
    const bool paste = (mods == Qt::ControlModifier && key == Qt::Key_V) ||
                       (mods == Qt::ShiftModifier && key == Qt::Key_Insert);
    // These keys are handled before the base class sees them. Its Delete ignores modifiers, so
    // Shift+Delete would otherwise erase the document without copying it.
    if (cut || copy || paste) {
        RunGuarded([&] {
            if (cut)
                CutToClipboard();
            else if (copy)
                CopyToClipboard();
            else
                Paste();
        });
        return;
    }
    if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
        TFieldExt *ext = Extension();
        if (ext && ext->HasHandBook()) {
            RunGuarded([ext] { ext->RunHandBook(); });
            return;
        }
    }
    // The form's own keys: paging and stepping with Alt or Ctrl.
    const bool formKey = (mods & (Qt::AltModifier | Qt::ControlModifier)) &&
                         (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up ||
                          key == Qt::Key_Down || key == Qt::Key_F10);
    // The form is asked first; when it does not use the key, the box still gets it, for example
    // Ctrl+PageUp to go to the first record.
    if (formKey && m_form->HandleFormKey(key, mods)) return;
    TDBOleBox::keyPressEvent(event);
}

// ---- TDbOleForm and the program-wide operations ----------------------------------------------------

TDbOleForm::TDbOleForm(TDataSet *dataSet, const QString &fieldName)
    : m_source(std::make_unique<TDataSource>())
{
    setAttribute(Qt::WA_DontShowOnScreen);
    m_box = new TDBOleBox(this);
    // Switched off before the box is bound, so that binding does not read the field. Callers load
    // it themselves, or skip that when the content is to be replaced anyway.
    m_box->SetAutoLoad(false);
    m_source->SetDataSet(dataSet);
    m_box->SetDataSource(m_source.get());
    m_box->SetDataField(fieldName);
    if (!m_box->Field()) throw Exception(QStringLiteral("Field '%1' not found").arg(fieldName));
}

TDbOleForm::~TDbOleForm()
{
    // The box leaves the data set before the source goes; the data set stays its owner's.
    delete m_box;
    m_box = nullptr;
}

// Replaces the field's content with the file. Neither Edit nor Post is called here, so opening and
// finishing the edit is up to the caller.
void SaveFileToOleField(TDataSet *dataSet, const QString &fieldName, const QString &fileName)
{
    TDbOleForm form(dataSet, fieldName);
    form.Box()->CreateFromFile(fileName);
    form.Box()->Write();
}

QString SaveOleFieldToFile(TDataSet *dataSet, const QString &fieldName, const QString &fileName)
{
    TDbOleForm form(dataSet, fieldName);
    // The hidden box does not load by itself; without this call the saved file would be empty.
    form.Box()->Load();
    form.Box()->SaveToFile(fileName);
    return form.Box()->ClassName();
}

// Opens the field's document in its application and posts the result. A file name wins over a
// class name, which is used as a MIME type for a new document; with neither, the stored document
// is opened. An edit the caller had already begun is posted too, even if the document did not
// change, and is cancelled if posting fails.
void EditOleFieldInServer(TDataSet *dataSet, const QString &fieldName, const QString &caption,
                          const QString &className, const QString &fileName)
{
    TDbOleForm form(dataSet, fieldName);
    TDBOleBox *box = form.Box();
    if (!fileName.isEmpty() || !className.isEmpty()) {
        // The data set is put into edit state before Write stores the new document in the field.
        if (!InEditState(dataSet)) dataSet->Edit();
        if (!fileName.isEmpty())
            box->CreateFromFile(fileName);
        else
            box->CreateNew(className);
        box->Write();
    } else {
        box->Load();
    }
    const bool changed = box->EditInServer(caption);
    // A stored document opens an edit only after it really changed, so merely viewing it posts
    // nothing. The box's m_modified flag keeps the edited content from being reread when the edit
    // begins.
    if (changed && !InEditState(dataSet)) dataSet->Edit();
    if (InEditState(dataSet)) {
        ShowHourglass();
        try {
            dataSet->Post();
        } catch (...) {
            RestoreCursor();
            dataSet->Cancel();
            throw;
        }
        RestoreCursor();
    }
    // The other application may have taken the focus, so the program's window is brought forward
    // again.
    if (QWidget *active = QApplication::activeWindow()) active->activateWindow();
}

// Creates the player or document box for a field, or returns null when the field is of neither
// kind. The media type is tested before the field's data type, so a multimedia extension on an OLE
// field gets the player. ext and field must not be null. The page owns the returned editor as its
// parent.
QWidget *CreateDocumentEditor(TDutyForm *form, QWidget *page, TFieldExt *ext, TField *field,
                              TDataSource *source)
{
    auto *blob = dynamic_cast<TBlobExt *>(ext);
    const TBlobMediaType media = blob ? blob->MediaType() : bmtUnknown;
    const bool oleType = field->DataType() == ftParadoxOle || field->DataType() == ftDBaseOle;
    QWidget *editor = nullptr;
    if (media == bmtMMedia) {
        auto *player = new TDFDBMPlayer(form, page);
        player->setObjectName(QStringLiteral("Media_") + field->FieldName());
        // Set before the field is bound, so the first data change already follows the extension's
        // choice.
        if (blob) player->SetAutoLoad(blob->AutoLoad());
        editor = player;
    } else if (media == bmtOle || oleType) {
        auto *box = new TDFDBOle(form, page);
        box->setObjectName(QStringLiteral("Ole_") + field->FieldName());
        if (blob) box->SetAutoLoad(blob->AutoLoad());
        editor = box;
    } else {
        return nullptr;
    }
    try {
        // The editor starts above the page's top edge until it is given its place: a box 64 high
        // goes to y = -128.
        editor->move(0, -2 * editor->height());
        TFieldWinStyle *style = ext->GetWindowStyle();
        if (style && style->Width() > 0 && style->Height() > 0)
            editor->resize(style->Width(), style->Height());
        if (auto *player = dynamic_cast<TDBMPlayer *>(editor)) {
            player->SetDataSource(source);
            player->SetDataField(field->FieldName());
        } else if (auto *box = dynamic_cast<TDBOleBox *>(editor)) {
            box->SetDataSource(source);
            box->SetDataField(field->FieldName());
        }
    } catch (...) {
        // Binding may load the record and raise an error. Deleting the editor also takes it off
        // the page, so no half-bound control remains there.
        delete editor;
        throw;
    }
    return editor;
}
