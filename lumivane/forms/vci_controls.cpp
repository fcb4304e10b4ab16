/*
 * Implements small visual controls that are both Qt widgets and streamable components: a picture,
 * a shape, a panel, a label and a memo. Setters store the value and then bring about a repaint,
 * for the image also a new mask, while the shape leaves its points and drawing to a TShaper.
 * String lists owned by the shape and the memo report edits through OnChange, which the
 * destructors unhook. The image and the shape share a double-click helper that is armed by the
 * double click and fires on the following release. TVCIMetaData registers the five concrete
 * classes and lists their names.
 */
#include "lumivane/forms/vci_controls.h"

#include "platform/rtl/strings.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

// Qt sends press, release, double click, release. The first release finds m_armed false and does
// nothing; the double click arms it and the second release fires. The flag is cleared before the
// callback, so a release handled inside it cannot fire again.
void TDoubleUp::MouseUp(int x, int y)
{
    const bool armed = m_armed;
    m_armed = false;
    if (armed && OnDoubleUp) OnDoubleUp(m_control, x, y);
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TVCIControl, TComponent)
{
    c.Prop("Left", &Self::Left, &Self::SetLeft).NoDefault();
    c.Prop("Top", &Self::Top, &Self::SetTop).NoDefault();
    c.Prop("Width", &Self::Width, &Self::SetWidth).NoDefault();
    c.Prop("Height", &Self::Height, &Self::SetHeight).NoDefault();
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
}

// The widget starts without a Qt parent; the owner passed in is the component owner only.
TVCIControl::TVCIControl(TComponent *owner) : QWidget(nullptr), TComponent(owner) {}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TVCIImage, TVCIControl)
{
    c.Prop("Picture", &Self::Picture, &Self::SetPicture);
    c.Prop("Stretch", &Self::Stretch, &Self::SetStretch).Default(false);
    c.Prop("Transparent", &Self::Transparent, &Self::SetTransparent).Default(false);
}

TVCIImage::TVCIImage(TComponent *owner)
    : TVCIControl(owner), m_picture(std::make_unique<TPicture>()), m_doubleUp(this)
{
    resize(105, 105);
}

TVCIImage::~TVCIImage() = default;

// The control keeps its own TPicture and assigns into it, so the pointer passed in is not stored.
// The mask depends on the pixels and has to be renewed before the repaint.
void TVCIImage::SetPicture(TPicture *value)
{
    m_picture->Assign(value);
    UpdateMask();
    update();
}

void TVCIImage::SetStretch(bool value)
{
    if (value == m_stretch) return;
    m_stretch = value;
    UpdateMask();
    update();
}

void TVCIImage::SetTransparent(bool value)
{
    if (value == m_transparent) return;
    m_transparent = value;
    UpdateMask();
    update();
}

// Returns a null image when there is nothing to draw. Unstretched pictures keep their own size.
// Stretching uses the fast transformation, which repeats existing pixels and blends no new
// colours, so comparing with the corner colour still works at any size.
QImage TVCIImage::Shown() const
{
    const TGraphic *graphic = m_picture->Graphic();
    if (!graphic || graphic->Empty()) return {};
    if (!m_stretch) return graphic->Image();
    return graphic->Image().scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Only a transparent bitmap can miss inside the control, where a pixel equals the top-left one.
// With a 10 by 10 picture in a 105 by 105 control, point (50, 50) lies beyond the picture and
// counts as a hit.
bool TVCIImage::HitTest(QPoint point) const
{
    if (!rect().contains(point)) return false;
    if (!m_transparent || !dynamic_cast<const TBitmap *>(m_picture->Graphic())) return true;
    const QImage shown = Shown();
    if (!shown.valid(point)) return true;
    return shown.pixel(point) != shown.pixel(0, 0);
}

// A widget mask limits both painting and mouse input. It is cleared when the picture is opaque,
// not a bitmap or empty, since an earlier mask would go on clipping whatever is shown next.
void TVCIImage::UpdateMask()
{
    if (!m_transparent || !dynamic_cast<const TBitmap *>(m_picture->Graphic())) {
        clearMask();
        return;
    }
    const QImage shown = Shown();
    if (shown.isNull()) {
        clearMask();
        return;
    }
    // Pixels of the corner colour are left out; the rest of the control beyond the picture
    // still takes clicks.
    QImage keep(size(), QImage::Format_Mono);
    keep.fill(1);
    const QImage inside = shown.createMaskFromColor(shown.pixel(0, 0), Qt::MaskInColor);
    {
        QPainter painter(&keep);
        painter.drawImage(0, 0, inside);
    }
    setMask(QBitmap::fromImage(keep));
}

void TVCIImage::paintEvent(QPaintEvent *)
{
    const QImage shown = Shown();
    if (shown.isNull()) return;
    QPainter painter(this);
    if (!m_transparent) {
        painter.drawImage(0, 0, shown);
        return;
    }
    // In this format a pixel is one QRgb, which the line cast below relies on. The key is read
    // after the conversion so that both sides of the comparison have the same form, and writing to
    // the lines leaves the stored picture unchanged.
    QImage see = shown.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = see.pixel(0, 0);
    for (int y = 0; y < see.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(see.scanLine(y));
        // Every pixel of the key colour becomes fully transparent, also those enclosed by the
        // drawing.
        for (int x = 0; x < see.width(); ++x)
            if (line[x] == key) line[x] = 0;
    }
    painter.drawImage(0, 0, see);
}

void TVCIImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A stretched picture is rescaled to the control, so its mask has to follow each new size.
    if (m_stretch) UpdateMask();
}

void TVCIImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_doubleUp.Arm();
    QWidget::mouseDoubleClickEvent(event);
}

void TVCIImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    m_doubleUp.MouseUp(at.x(), at.y());
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TVCIShape, TVCIControl)
{
    c.Prop("Shape", &Self::Shape, &Self::SetShape);
    c.Prop("Points", &Self::Points, &Self::SetPoints);
    c.Prop("Status", &Self::Status, &Self::SetStatus).Default(0);
}

TVCIShape::TVCIShape(TComponent *owner)
    : TVCIControl(owner), m_shaper(std::make_unique<TShaper>()),
      m_points(std::make_unique<TStringList>()), m_doubleUp(this)
{
    resize(22, 22);
    // The shaper gets a callback instead of a flag, so it can ask at any time whether the control
    // is still loading.
    m_shaper->SetControl(this, [this] { return InState(csLoading); });
    // Lines written into the list (by a stream or by hand) become the painter's points.
    m_points->OnChange = [this](TObject *) {
        if (!m_formatting) m_shaper->SetPoints(*m_points);
    };
    // The resize above ran before the shaper knew its control, so it is told about the bounds
    // here.
    m_shaper->BoundsChanged();
}

TVCIShape::~TVCIShape()
{
    // The handler captures this control; unhooking it keeps the list from calling back while the
    // members are being destroyed.
    m_points->OnChange = nullptr;
}

// Refills the list from the shaper on each call, with m_formatting set so that the refill is not
// sent back as an edit. The list stays owned by the control, and later changes to it reach the
// shaper through OnChange.
TStrings *TVCIShape::Points() const
{
    auto *self = const_cast<TVCIShape *>(this);
    self->m_formatting = true;
    m_shaper->GetPoints(*m_points);
    self->m_formatting = false;
    return m_points.get();
}

// Goes straight to the shaper; m_points catches up at the next call of Points.
void TVCIShape::SetPoints(TStrings *value)
{
    m_shaper->SetPoints(*value);
}

void TVCIShape::Loaded()
{
    TComponent::Loaded();
    m_shaper->BoundsChanged();
}

void TVCIShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_shaper->Paint(painter, size());
}

void TVCIShape::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_doubleUp.Arm();
    QWidget::mouseDoubleClickEvent(event);
}

void TVCIShape::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    m_doubleUp.MouseUp(at.x(), at.y());
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TVCIPanel, TVCIControl)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
}

void TVCIPanel::SetCaption(const QString &value)
{
    m_caption = value;
    update();
}

void TVCIPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so a 100 by 40
    // panel draws 99 by 39 to keep its right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}

LV_PUBLISHED(TVCILabel, TVCIControl)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
}

void TVCILabel::SetCaption(const QString &value)
{
    m_caption = value;
    update();
}

// Nothing is filled first, so the background shows behind the text, and long lines are not
// wrapped.
void TVCILabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_caption);
}

LV_PUBLISHED(TVCIMemo, TVCIControl)
{
    c.Prop("Lines", &Self::Lines, &Self::SetLines);
}

TVCIMemo::TVCIMemo(TComponent *owner) : TVCIControl(owner), m_lines(std::make_unique<TStringList>())
{
    m_lines->OnChange = [this](TObject *) { update(); };
}

TVCIMemo::~TVCIMemo()
{
    m_lines->OnChange = nullptr;
}

TStrings *TVCIMemo::Lines() const
{
    return m_lines.get();
}

// Copies the lines and leaves the repaint to the list's OnChange, set in the constructor.
void TVCIMemo::SetLines(TStrings *value)
{
    m_lines->Assign(*value);
}

void TVCIMemo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     m_lines->Text());
}

// ---------------------------------------------------------------------------------------------

void TVCIMetaData::RegisterClasses()
{
    // TVCIImage stands for all five: they are registered together, so finding it means a repeated
    // call has nothing to do.
    if (GetClass(QStringLiteral("TVCIImage"))) return;
    RegisterGraphicClasses();
    ::RegisterClasses({TVCIImage::StaticClassInfo(), TVCIShape::StaticClassInfo(),
                       TVCIPanel::StaticClassInfo(), TVCILabel::StaticClassInfo(),
                       TVCIMemo::StaticClassInfo()});
}

// Replaces the list's content with six entries: a blank one at index 0, then TVCIImage at 1
// through TVCIMemo at 5. The names are written out by hand, so a class added to RegisterClasses
// has to be added here too.
void TVCIMetaData::ClassNames(TStrings &list)
{
    list.BeginUpdate();
    list.Clear();
    list.Add(QString());
    for (const char *name : {"TVCIImage", "TVCIShape", "TVCIPanel", "TVCILabel", "TVCIMemo"})
        list.Add(QString::fromLatin1(name));
    list.EndUpdate();
}
