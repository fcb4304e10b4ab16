/*
 * Shows the picture held in a data field and writes a changed one back. The link's callbacks drive
 * it: a record change clears m_loaded and then loads the new picture, or waits for the user when
 * m_autoDisplay is off, and the link's request for data stores the picture in the blob field if
 * m_modified is set. Painting depends on m_loaded too, which chooses between the picture and the
 * field's caption. Cutting, pasting and clearing touch m_picture only while the link is editing,
 * and then go through PictureChanged.
 */
#include "lumivane/forms/xdb_image.h"

#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/picture_utils.h"
#include "lumivane/model/data/drawn_fields.h"
#include "platform/db/fields.h"
#include "platform/graphics/encoded_graphics.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

#include <QKeyEvent>
#include <QPainter>

TXDBImage::TXDBImage(QWidget *parent) : QWidget(parent), m_stream(std::make_unique<TMemoryStream>())
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background with this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(105, 105);
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnEditingChange = [this] { EditingChange(); };
    m_link.OnUpdateData = [this] { UpdateData(); };
}

TXDBImage::~TXDBImage()
{
    // The callbacks capture this. Dropping them first keeps a notification sent while the members
    // are destroyed from reaching a half-destroyed object.
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
}

bool TXDBImage::IsPictureEmpty() const
{
    return ::IsPictureEmpty(&m_picture);
}

QImage TXDBImage::PictureImage() const
{
    return IsPictureEmpty() ? QImage() : m_picture.Graphic()->Image();
}

QString TXDBImage::GraphicExtension() const
{
    return ::GraphicExtension(m_picture.Graphic());
}

void TXDBImage::SaveToFile(const QString &fileName) const
{
    if (!IsPictureEmpty()) SavePictureToFile(&m_picture, fileName);
}

void TXDBImage::SetCenter(bool value)
{
    if (m_center == value) return;
    m_center = value;
    AdjustSize();
    update();
}

void TXDBImage::SetStretch(bool value)
{
    if (m_stretch == value) return;
    m_stretch = value;
    // paintEvent reads only these two flags, while AdjustSize reads m_stretch, so the three are
    // set together here.
    m_enlargeSmall = value;
    m_shrinkLarge = value;
    AdjustSize();
    update();
}

void TXDBImage::SetAutoDisplay(bool value)
{
    if (m_autoDisplay == value) return;
    m_autoDisplay = value;
    if (value) LoadPicture();
}

void TXDBImage::EditingChange()
{
    // Post and cancel both leave the record's stored picture to be shown.
    m_modified = false;
    m_loaded = false;
    if (m_autoDisplay) LoadPicture();
}

void TXDBImage::DataChange()
{
    // A picture changed in the edited record stays until it is posted or cancelled.
    if (m_updating || (m_link.IsEditing() && m_modified)) return;
    m_loaded = false;
    m_modified = false;
    if (m_autoDisplay)
        LoadPicture();
    else
        update();
}

void TXDBImage::PictureChanged()
{
    // The test must come before m_loaded is set: the first picture after m_loaded was cleared
    // counts as a load, not as an edit to be stored.
    if (m_loaded && !m_loading) m_modified = true;
    m_loaded = true;
    update();
}

void TXDBImage::LoadPicture()
{
    if (!CanLoad()) {
        m_loaded = true;
        return;
    }
    m_loading = true;
    // If the load throws, m_loading must still be reset, or PictureChanged would not mark later
    // edits as modified. The success path resets it by hand below.
    TOnFailure done([this] {
        m_loading = false;
        AdjustSize();
        update();
    });
    // The old picture goes first, so a null blob ends up as an empty picture, painted as plain
    // background because m_loaded is set.
    m_picture.SetGraphic(nullptr);
    m_modified = false;
    TField *field = Field();
    if (IsDrawnField(field)) {
        // A drawn field gives its picture by assignment.
        m_picture.Assign(field);
    } else if (auto *blob = dynamic_cast<TBlobField *>(field); blob && !blob->IsNull()) {
        LoadPictureFromBlob(m_stream.get(), &m_picture, blob);
        // Bytes that gave no picture are an error, but a blob that is not null and has no bytes
        // simply shows as empty.
        if (IsPictureEmpty() && !blob->AsBytes().isEmpty())
            throw EInvalidGraphic(QStringLiteral("The picture's format is not known."));
    }
    m_loading = false;
    PictureChanged();
    AdjustSize();
}

void TXDBImage::UpdateData()
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob || !m_modified) return;
    // Writing the field can notify the link again; while this is set, DataChange returns at once
    // and does not reload the picture being stored.
    m_updating = true;
    TOnFailure done([this] { m_updating = false; });
    if (IsPictureEmpty()) {
        blob->Clear();
    } else {
        // Written first: a picture that cannot be written leaves the field as it was.
        TMemoryStream stream;
        m_picture.Graphic()->SaveToStream(&stream);
        blob->SetAsBytes(stream.Bytes());
    }
    m_updating = false;
    m_modified = false;
}

void TXDBImage::CutToClipboard()
{
    if (!m_link.IsEditing() || IsPictureEmpty()) return;
    BeginEdit();
    // Tested again because the picture may be changed only if the link is still editing after
    // BeginEdit.
    if (!m_link.IsEditing()) return;
    CutPictureToClipboard(&m_picture);
    PictureChanged();
}

void TXDBImage::CopyToClipboard()
{
    CopyPictureToClipboard(&m_picture);
}

void TXDBImage::PasteFromClipboard()
{
    if (!m_link.IsEditing()) return;
    BeginEdit();
    if (!m_link.IsEditing()) return;
    if (PastePictureFromClipboard(&m_picture)) {
        PictureChanged();
        AdjustSize();
    }
}

void TXDBImage::ClearPicture()
{
    if (!m_link.IsEditing()) return;
    BeginEdit();
    if (!m_link.IsEditing()) return;
    m_picture.SetGraphic(nullptr);
    PictureChanged();
    AdjustSize();
}

void TXDBImage::Reset()
{
    // Both flags are cleared before loading, so the edit is dropped and PictureChanged takes the
    // stored picture as a fresh load.
    m_modified = false;
    m_loaded = false;
    LoadPicture();
}

QSize TXDBImage::FillSize() const
{
    // Without a parent the result is the present size, which makes the resize in AdjustSize change
    // nothing.
    return parentWidget() ? parentWidget()->contentsRect().size() : size();
}

QString TXDBImage::CaptionText() const
{
    return Field() ? Field()->DisplayLabel() : objectName();
}

void TXDBImage::AdjustSize()
{
    if (!Field()) return;
    // Stretched, centred and empty pictures take the parent's whole area, leaving paintEvent room
    // to place them; otherwise the widget shrinks or grows to the picture's own size.
    if (m_stretch || m_center || m_picture.Width() == 0 || m_picture.Height() == 0)
        resize(FillSize());
    else
        resize(m_picture.Width(), m_picture.Height());
}

void TXDBImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = palette().color(QPalette::Base);
    painter.fillRect(rect(), color);
    if (m_loaded && !IsPictureEmpty()) {
        const int pw = m_picture.Width(), ph = m_picture.Height();
        // One side is enough to decide: with m_shrinkLarge, a 200 x 50 picture in a 105 x 105
        // widget is fitted because 200 > 105, though its height would fit.
        const bool stretch = (m_shrinkLarge && (ph > height() || pw > width())) ||
                             (m_enlargeSmall && (ph < height() || pw < width()));
        QRect target;
        if (stretch)
            target = FitPictureRect(rect(), pw, ph);
        else if (m_center)
            target = QRect((width() - pw) / 2, (height() - ph) / 2, pw, ph);
        else
            target = QRect(0, 0, pw, ph);
        painter.drawImage(target, m_picture.Graphic()->Image());
    } else if (!m_loaded) {
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter,
                         QLatin1Char('(') + CaptionText() + QLatin1Char(')'));
    }
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // A one-pixel outline is drawn on the rectangle's far edges, so it is made one smaller to
        // keep the right and bottom lines inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TXDBImage::keyPressEvent(QKeyEvent *event)
{
    // Without the keypad flag, Insert, Delete and Enter on the keypad match the same tests as the
    // main keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    RunGuarded([&] {
        if (key == Qt::Key_Insert && mods == Qt::ShiftModifier) {
            PasteFromClipboard();
        } else if (key == Qt::Key_Insert && mods == Qt::ControlModifier) {
            CopyToClipboard();
        } else if (key == Qt::Key_Delete && mods == Qt::ShiftModifier) {
            CutToClipboard();
        } else if (key == Qt::Key_Delete) {
            // Shift+Delete was taken by the cut above; Delete with any other modifiers, or none,
            // clears the picture.
            ClearPicture();
        } else if (mods == Qt::ControlModifier && key == Qt::Key_C) {
            CopyToClipboard();
        } else if (mods == Qt::ControlModifier && key == Qt::Key_V) {
            PasteFromClipboard();
        } else if (mods == Qt::ControlModifier && key == Qt::Key_X) {
            CutToClipboard();
        } else if ((mods == Qt::ControlModifier && key == Qt::Key_Z) || key == Qt::Key_Escape) {
            Reset();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LoadPicture();
        } else {
            // An ignored key goes on to the parent widget.
            event->ignore();
            return;
        }
        event->accept();
    });
}

void TXDBImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TXDBImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) RunGuarded([this] { LoadPicture(); });
}

void TXDBImage::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus frame is part of paintEvent, so gaining or losing the focus needs a repaint.
    update();
}

void TXDBImage::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
