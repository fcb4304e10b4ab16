#include "lumivane/forms/field_controls.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"

#include <QBuffer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

namespace {

inline constexpr int kMsgBlobUnreadable = 50157;

bool IsPrintable(const QString &text)
{
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0) != QChar(127);
}

// The keys an editor hands to its form: paging and stepping with Alt or Ctrl, and F10.
bool IsFormKey(const QKeyEvent *event)
{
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

// The editor's size goes into the field's window style unless the style fits the page.
void StoreSize(TDutyForm *form, TFieldExt *ext, QWidget *control)
{
    if (!form || !ext || !control->parentWidget() || !control->parentWidget()->isVisible()) return;
    if (form->PageLayout().Busy()) return;
    TFieldWinStyle *style = form->WindowStyleOf(ext);
    if (!style || style->FitPage()) return;
    style->SetWidth(control->width());
    style->SetHeight(control->height());
}

} // namespace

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
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resize(3 * 64, 64);
    m_link.OnDataChange = [this] {
        if (!IsEditing() || !document()->isModified()) Reset();
    };
    m_link.OnEditingChange = [this] {
        UpdateReadOnly();
        Reset();
    };
    m_link.OnUpdateData = [this] { WriteField(); };
    m_link.OnActiveChange = [this] { UpdateReadOnly(); };
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_loading) return;
        // Typing into a browsed record puts it into edit, as data-aware editors do.
        if (!IsEditing() && !isReadOnly()) m_link.Edit();
        m_form->CheckRequired();
    });
}

TDFDBRichEdit::~TDFDBRichEdit()
{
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
    TFieldExt *ext = Extension();
    return IsEditing() && !m_form->IsReadOnlyView() && !(ext && ext->IsReadOnly()) &&
           !(Field() && !Field()->CanModify());
}

void TDFDBRichEdit::UpdateReadOnly()
{
    setReadOnly(!CanEdit());
}

void TDFDBRichEdit::FieldSetup()
{
    auto *blob = dynamic_cast<TBlobExt *>(Extension());
    // Without a BLOB extension the memo shows a long string: Enter belongs to the form.
    m_wantReturns = blob && blob->WantReturns();
    if (!blob) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *memo = dynamic_cast<TMemoExt *>(blob);
    setLineWrapMode(!memo || memo->WordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    UpdateReadOnly();
    Reset();
}

void TDFDBRichEdit::Reset()
{
    TField *field = Field();
    m_loading = true;
    try {
        setPlainText(field ? field->AsString() : QString());
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    document()->setModified(false);
}

void TDFDBRichEdit::WriteField()
{
    TField *field = Field();
    if (!field || !document()->isModified()) return;
    TFieldExt *ext = Extension();
    if (ext && IsEditing()) ext->GetUndo()->PushCurrent();
    field->SetAsString(toPlainText());
    document()->setModified(false);
}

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
        m_redoText = toPlainText();
        m_hasRedo = true;
        Reset();
    }
}

void TDFDBRichEdit::Redo()
{
    TFieldExt *ext = Extension();
    if (!IsEditing() || !ext) return;
    if (ext->CanRedo()) {
        ext->Redo(true);
        Reset();
    } else if (m_hasRedo) {
        setPlainText(m_redoText);
        document()->setModified(true);
        m_hasRedo = false;
    }
}

bool TDFDBRichEdit::IsModified() const
{
    TFieldExt *ext = Extension();
    return (ext && ext->CanUndo()) || document()->isModified();
}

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
        if (CanEdit()) RunGuarded([this] { ExpandAbbreviationInEdit(this); });
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && document()->isModified()) {
        Undo();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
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

void TDFDBRichEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_form->SetCurrentControl(this);
}

void TDFDBRichEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (!m_loading) StoreSize(m_form, Extension(), this);
}

void TDFDBRichEdit::insertFromMimeData(const QMimeData *source)
{
    // Only plain text goes into the memo.
    if (source->hasText()) insertPlainText(source->text());
}

// ---- TDFDBImage ----------------------------------------------------------------------------------

std::function<QString(const QString &title)> TDFDBImage::FilePicker;

TDFDBImage::TDFDBImage(TDutyForm *form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(105, 105);
    m_link.OnDataChange = [this] {
        if (m_updating || (m_link.IsEditing() && m_modified)) return;
        LoadPicture();
    };
    m_link.OnEditingChange = [this] {
        m_modified = false;
        LoadPicture();
    };
    m_link.OnUpdateData = [this] { WriteField(); };
}

TDFDBImage::~TDFDBImage()
{
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
}

TFieldExt *TDFDBImage::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

void TDFDBImage::SetCenter(bool value)
{
    m_center = value;
    if (auto *blob = dynamic_cast<TBlobExt *>(Extension())) blob->SetCenter(value);
    AdjustSize();
    update();
}

void TDFDBImage::SetStretch(bool value)
{
    m_stretch = value;
    if (auto *blob = dynamic_cast<TBlobExt *>(Extension())) blob->SetStretch(value);
    AdjustSize();
    update();
}

void TDFDBImage::LoadPicture()
{
    m_picture = QImage();
    m_modified = false;
    auto *blob = dynamic_cast<TBlobField *>(Field());
    try {
        if (IsDrawnField(Field())) {
            // A drawn field gives its picture by assignment.
            TPicture picture;
            picture.Assign(Field());
            if (picture.Graphic()) m_picture = picture.Graphic()->Image();
        } else if (blob && !blob->IsNull()) {
            const QByteArray bytes = blob->AsBytes();
            if (!m_picture.loadFromData(bytes))
                throw EInvalidGraphic(QStringLiteral("The picture's format is not known."));
        }
    } catch (const std::exception &error) {
        m_picture = QImage();
        AdjustSize();
        update();
        if (!ReportBlobError(error, Field())) throw;
        return;
    }
    AdjustSize();
    update();
}

void TDFDBImage::SetPicture(const QImage &picture)
{
    if (!m_link.IsEditing()) m_link.Edit();
    if (!m_link.IsEditing()) return;
    m_picture = picture;
    m_modified = true;
    PictureChanged();
}

void TDFDBImage::PictureChanged()
{
    if (m_form->IsEditing()) AdjustSize();
    update();
    m_form->CheckRequired();
}

void TDFDBImage::Reset()
{
    m_modified = false;
    LoadPicture();
    m_form->CheckRequired();
}

void TDFDBImage::WriteField()
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob || !m_modified) return;
    m_updating = true;
    try {
        if (m_picture.isNull()) {
            blob->Clear();
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // A picture that cannot be written empties the field rather than failing the post.
            if (m_picture.save(&buffer, "BMP"))
                blob->SetAsBytes(bytes);
            else
                blob->Clear();
        }
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
    m_modified = false;
}

void TDFDBImage::EditInDialog()
{
    if (!Field() || !m_form->IsEditing() || !m_form->IsNodeReady()) return;
    const QString title = Field()->DisplayLabel();
    const QString file =
        FilePicker ? FilePicker(title)
                   : QFileDialog::getOpenFileName(this, title, QString(),
                                                  QStringLiteral("*.bmp *.png *.jpg *.jpeg *.gif"));
    if (file.isEmpty()) return;
    QImage picture(file);
    if (picture.isNull()) {
        ReportBlobError(EInvalidGraphic(QStringLiteral("The picture's format is not known.")),
                        Field());
        return;
    }
    SetPicture(picture);
    m_form->FocusNextField();
}

void TDFDBImage::AdjustSize()
{
    QWidget *box = parentWidget();
    QScrollArea *scroller = box ? ScrollAreaOf(box) : nullptr;
    const QSize area = scroller ? scroller->viewport()->size() : size();
    if (m_stretch || m_center || m_picture.isNull() || m_picture.width() == 0 ||
        m_picture.height() == 0)
        resize(area);
    else
        resize(m_picture.size());
}

void TDFDBImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (m_picture.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter,
                         QLatin1Char('(') + (Field() ? Field()->DisplayLabel() : objectName()) +
                             QLatin1Char(')'));
    } else {
        const QSize picture = m_picture.size();
        QRect target;
        const bool larger = picture.width() > width() || picture.height() > height();
        const bool smaller = picture.width() < width() || picture.height() < height();
        if (m_stretch && (larger || smaller)) {
            const QSize fitted = picture.scaled(size(), Qt::KeepAspectRatio);
            target = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                           fitted);
        } else if (m_center) {
            target =
                QRect(QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2),
                      picture);
        } else {
            target = QRect(QPoint(0, 0), picture);
        }
        painter.drawImage(target, m_picture);
    }
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TDFDBImage::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        EditInDialog();
        return;
    }
    if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
        // Only an edited record loses its picture.
        if (m_link.IsEditing() && !IsPictureEmpty()) SetPicture(QImage());
        return;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && m_modified) {
        Reset();
        return;
    }
    if (m_form->HandleFormKey(key, mods)) return;
    QWidget::keyPressEvent(event);
}

void TDFDBImage::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TDFDBImage::mouseDoubleClickEvent(QMouseEvent *)
{
    EditInDialog();
}

void TDFDBImage::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (auto *scroller = dynamic_cast<TImageScroller *>(ScrollAreaOf(parentWidget())))
        m_form->SetCurrentControl(scroller);
    update();
}

void TDFDBImage::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- TImageScroller ------------------------------------------------------------------------------

TImageScroller::TImageScroller(TDutyForm *form, QWidget *parent)
    : TBaseScroller(parent), m_form(form)
{
    resize(3 * 64, 3 * 64);
    m_image = new TDFDBImage(form, this);
    setWidget(m_image);
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TImageScroller::resizeEvent(QResizeEvent *event)
{
    TBaseScroller::resizeEvent(event);
    m_image->AdjustSize();
    StoreSize(m_form, m_image->Extension(), this);
}

void TImageScroller::focusInEvent(QFocusEvent *event)
{
    TBaseScroller::focusInEvent(event);
    // The picture takes the focus in the scroller's place.
    m_image->setFocus(event->reason());
}

void TImageScroller::mouseDoubleClickEvent(QMouseEvent *)
{
    m_image->EditInDialog();
}
