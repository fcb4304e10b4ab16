/*
 * Turns grid points into screen points and control bounds, paints the figure and streams its
 * points. Changes to the geometry (points, angle, size) end in Recompute, which runs LayoutShape
 * and resizes the control; changes that affect the look alone (colours, thresholds, status) end in
 * CanvasChanged, which asks for a repaint. The pen and the brushes report to the shaper through
 * OnChange. Layout waits until a control is attached and loading is over, so Recompute has to be
 * called once both hold. Paint then draws the stored screen points, or a box computed from the
 * client size for the other styles.
 */
#include "lumivane/forms/shaper.h"

#include "platform/classes/filer.h"
#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QtEndian>

#include <climits>
#include <cmath>

LV_DEFINE_ENUM(TVCIShapeStyle, ssPolygon, ssPolyline, ssPolyBezier, ssPolyBezierTo, ssRectangle,
               ssSquare, ssRoundRect, ssRoundSquare, ssEllipse, ssCircle);

// The product is taken in 64 bits so that it can't overflow. The division truncates, and the
// quotient moves one away from zero when twice the remainder reaches the denominator: 2500 × 30 ÷
// 10000 gives 7 with rest 5000, so 8; with -2500 it gives -8.
int ShapeMulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    const qint64 product = qint64(value) * numerator;
    qint64 quotient = product / denominator;
    const qint64 rest = product % denominator;
    if (2 * std::llabs(rest) >= std::llabs(qint64(denominator)))
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    return int(quotient);
}

// 2.5 becomes 2 and 3.5 becomes 4, whereas ShapeMulDiv takes halves away from zero. Exchanging the
// two would shift some points by a pixel.
int RoundHalfEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode goes to the even neighbour
}

// The size is kept and the origin moves: 20 by 20 with a pen of 3 gives d = 2 and the rectangle 2,
// 2, 22, 22. LayoutShape uses the left and top as the margin round the figure.
TShapeRect ShapeFigureRect(int width, int height, int penWidth)
{
    const int d = penWidth / 2 + 1;
    return {d, d, width + d, height + d};
}

// Relies on the order of the enumeration, where the point styles stand together at the start.
bool IsPointStyle(TVCIShapeStyle style)
{
    return style >= ssPolygon && style <= ssPolyBezierTo;
}

TShapeLayout LayoutShape(const std::vector<QPoint> &grid, TVCIShapeStyle style,
                         const TShapeRect &rect, double angle, const QRect &oldBounds)
{
    TShapeLayout layout;
    // An empty layout tells Recompute to leave the control's bounds alone.
    if (!IsPointStyle(style) || grid.size() < 2 || rect.Width() < 1 || rect.Height() < 1)
        return layout;
    const int cx = (rect.Left + rect.Right) / 2;
    const int cy = (rect.Top + rect.Bottom) / 2;
    const double a = angle * M_PI / 180;
    int minX = INT_MAX, minY = INT_MAX, maxX = 0, maxY = 0;
    for (const QPoint &g : grid) {
        // With a width of 20 and a left of 1, grid 5000 lands on 10 + 1 = 11.
        int x = ShapeMulDiv(g.x(), rect.Width(), kShapeGridSize) + rect.Left;
        int y = ShapeMulDiv(g.y(), rect.Height(), kShapeGridSize) + rect.Top;
        if (angle != 0) {
            // Y grows downwards on the screen, so a positive angle turns the figure clockwise. The
            // new position goes into separate variables because both lines need the unrotated x
            // and y.
            const int rx = cx + RoundHalfEven(std::cos(a) * (x - cx) - std::sin(a) * (y - cy));
            const int ry = RoundHalfEven(std::sin(a) * (x - cx) + std::cos(a) * (y - cy)) + cy;
            x = rx;
            y = ry;
        }
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        layout.Points.append(QPoint(x, y));
    }
    // Rotation can push points past the rectangle's corner; the shift brings the smallest x and y
    // back to its left and top.
    const QPoint shift(rect.Left - minX, rect.Top - minY);
    for (QPoint &p : layout.Points) p += shift;
    const int width = maxX - minX + 2 * rect.Left;
    const int height = maxY - minY + 2 * rect.Top;
    // The halves are truncated separately, so a layout that keeps its size also keeps its position
    // and repeated layouts don't drift. An old span of 0 to 100 and a new width of 22 give a left
    // of 50 - 11 = 39.
    layout.Bounds = QRect(oldBounds.left() + oldBounds.width() / 2 - width / 2,
                          oldBounds.top() + oldBounds.height() / 2 - height / 2, width, height);
    return layout;
}

// Both thresholds are inclusive and the minimum is tested first. With 0 and 100, status 0 gives 1,
// 50 gives 2 and 100 gives 3; a status equal to both thresholds gives 1.
int ShapeBrushIndex(int status, int min, int max)
{
    if (status <= min) return 1;
    if (status >= max) return 3;
    return 2;
}

// The box is moved in by half the pen so that the outline fits the client area. Square styles take
// the shorter side and are centred along the longer: a 30 by 20 client with a pen of 1 gives a 20
// by 20 box at x 5. The corner is a quarter of the shorter side.
TShapeBox ShapeBoxFor(TVCIShapeStyle style, QSize client, int penWidth)
{
    const int p = penWidth;
    int w = client.width() - p + (p != 0 ? 1 : 0);
    int h = client.height() - p + (p != 0 ? 1 : 0);
    const int m = std::min(w, h);
    int x0 = p / 2;
    int y0 = p / 2;
    if (style == ssSquare || style == ssRoundSquare || style == ssCircle) {
        x0 += (w - m) / 2;
        y0 += (h - m) / 2;
        w = h = m;
    }
    return {QRect(x0, y0, w, h), m / 4};
}

std::vector<QPoint> ParseShapePoints(const TStrings &lines)
{
    std::vector<QPoint> points;
    points.reserve(lines.Count());
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        // The split is at the first semicolon, so "1;2;3" leaves "2;3" as the Y part, which is no
        // integer.
        const int semicolon = line.indexOf(QLatin1Char(';'));
        // Without a ";" the whole line is the X part and the Y part is empty: no integer.
        const QString x = semicolon < 0 ? line : line.left(semicolon);
        const QString y = semicolon < 0 ? QString() : line.mid(semicolon + 1);
        points.emplace_back(StrToInt(x), StrToInt(y));
    }
    return points;
}

void FormatShapePoints(const std::vector<QPoint> &points, TStrings &lines)
{
    lines.BeginUpdate();
    lines.Clear();
    for (const QPoint &p : points)
        lines.Add(QString::number(p.x()) + QLatin1Char(';') + QString::number(p.y()));
    lines.EndUpdate();
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TPen, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(clBlack);
    c.Prop("Width", &Self::Width, &Self::SetWidth).Default(1);
}

void TPen::SetColor(TColor value)
{
    if (value == m_color) return;
    m_color = value;
    if (OnChange) OnChange();
}

void TPen::SetWidth(int value)
{
    if (value == m_width) return;
    m_width = value;
    if (OnChange) OnChange();
}

void TPen::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TPen *>(source);
    // A null source or one of another class fails the cast and is left to the base class.
    if (!other) return TPersistent::Assign(source);
    // The fields are copied directly so that the listener is called once and not once for each
    // property.
    m_color = other->m_color;
    m_width = other->m_width;
    if (OnChange) OnChange();
}

LV_PUBLISHED(TBrush, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(clWhite);
}

void TBrush::SetColor(TColor value)
{
    if (value == m_color) return;
    m_color = value;
    if (OnChange) OnChange();
}

void TBrush::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TBrush *>(source);
    if (!other) return TPersistent::Assign(source);
    m_color = other->m_color;
    if (OnChange) OnChange();
}

// Stores the control without laying out the figure; the caller follows with Recompute.
void TBaseShaper::SetControl(QWidget *control, std::function<bool()> isLoading)
{
    m_control = control;
    m_isLoading = std::move(isLoading);
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TShaper, TPersistent)
{
    // Status has no entry here, and the points are streamed by DefineProperties.
    c.Prop("Pen", &Self::Pen, &Self::SetPen);
    c.Prop("BrushMin", &Self::BrushMin, &Self::SetBrushMin);
    c.Prop("BrushMid", &Self::BrushMid, &Self::SetBrushMid);
    c.Prop("BrushMax", &Self::BrushMax, &Self::SetBrushMax);
    c.Prop("Angle", &Self::Angle, &Self::SetAngle);
    c.Prop("Min", &Self::Min, &Self::SetMin).Default(0);
    c.Prop("Max", &Self::Max, &Self::SetMax).Default(100);
    c.Prop("Width", &Self::Width, &Self::SetWidth).NoDefault();
    c.Prop("Height", &Self::Height, &Self::SetHeight).NoDefault();
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(ssPolygon);
}

TShaper::TShaper() : m_pen(std::make_unique<TPen>())
{
    const TColor colors[3] = {clRed, 0x00FFFF /* clYellow */, clLime};
    for (int i = 0; i < 3; ++i) {
        m_brushes[i] = std::make_unique<TBrush>();
        // The colour is set before OnChange is connected, so construction notifies nobody.
        m_brushes[i]->SetColor(colors[i]);
        m_brushes[i]->OnChange = [this] { CanvasChanged(); };
    }
    m_pen->OnChange = [this] { CanvasChanged(); };
    m_rect = {0, 0, m_width, m_height};
}

void TShaper::SetAngle(double value)
{
    if (value == m_angle) return;
    m_angle = value;
    Recompute();
}

void TShaper::SetMin(int value)
{
    if (value == m_min) return;
    m_min = value;
    CanvasChanged();
}

void TShaper::SetMax(int value)
{
    if (value == m_max) return;
    m_max = value;
    CanvasChanged();
}

void TShaper::SetStatus(int value)
{
    if (value == m_status) return;
    m_status = value;
    CanvasChanged();
}

void TShaper::SetWidth(int value)
{
    // A negative width counts as 0. With a zero width LayoutShape yields no points, so a point
    // style draws nothing and the control keeps its size.
    SetSize(std::max(value, 0), m_height);
}

void TShaper::SetHeight(int value)
{
    SetSize(m_width, std::max(value, 0));
}

void TShaper::SetSize(int width, int height)
{
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    m_rect = {0, 0, width, height};
    BoundsChanged();
}

void TShaper::SetStyle(TVCIShapeStyle value)
{
    if (value == m_style) return;
    m_style = value;
    if (IsPointStyle(value)) {
        Recompute();
    } else if (m_control) {
        // Recompute fixes the control's size for the point styles. The other styles fill whatever
        // size the control has, so the lock is lifted here.
        m_control->setMinimumSize(0, 0);
        m_control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (m_control) m_control->update();
}

void TShaper::BoundsChanged()
{
    m_rect = ShapeFigureRect(m_width, m_height, m_pen->Width());
    Recompute();
}

void TShaper::CanvasChanged()
{
    if (m_control && !Loading()) m_control->update();
}

void TShaper::SetPoints(const TStrings &lines)
{
    SetGridPoints(ParseShapePoints(lines));
}

void TShaper::SetGridPoints(std::vector<QPoint> points)
{
    m_grid = std::move(points);
    Recompute();
}

void TShaper::Recompute()
{
    if (m_control && !Loading()) {
        const TShapeLayout layout =
            LayoutShape(m_grid, m_style, m_rect, m_angle, m_control->geometry());
        m_screen = layout.Points;
        if (!m_screen.isEmpty()) {
            // The size fixed by the previous layout would limit setGeometry, so the constraints
            // are opened first and closed again on the new size.
            m_control->setMinimumSize(0, 0);
            m_control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            m_control->setGeometry(layout.Bounds);
            m_control->setFixedSize(layout.Bounds.size());
            m_control->update();
        }
    }
    // Also reached with an empty layout, where the repaint removes the old figure.
    CanvasChanged();
}

void TShaper::Paint(QPainter &painter, QSize client) const
{
    painter.save();
    const int penWidth = m_pen->Width();
    // A Qt pen of width 0 still draws a one-pixel line, so no outline needs an explicit NoPen.
    if (penWidth > 0)
        painter.setPen(QPen(ColorToQColor(m_pen->Color()), penWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(ColorToQColor(CurrentBrush()->Color()));
    switch (m_style) {
        case ssPolygon:
            if (!m_screen.isEmpty())
                painter.drawPolygon(m_screen.constData(), int(m_screen.size()));
            break;
        case ssPolyline:
            if (!m_screen.isEmpty())
                painter.drawPolyline(m_screen.constData(), int(m_screen.size()));
            break;
        case ssPolyBezier:
        case ssPolyBezierTo: {
            // Béziers: a start point then three points a curve; PolyBezierTo starts at the pen's
            // position, which is the origin of a fresh canvas.
            if (m_screen.isEmpty()) break;
            int i = 0;
            QPainterPath path;
            if (m_style == ssPolyBezier)
                path.moveTo(m_screen.at(i++));
            else
                path.moveTo(0, 0);
            // Points that don't fill up a group of three are ignored: with six points ssPolyBezier
            // draws one curve from the first four and stops.
            for (; i + 2 < m_screen.size(); i += 3)
                path.cubicTo(m_screen.at(i), m_screen.at(i + 1), m_screen.at(i + 2));
            // Filling would close the open curve with a straight edge, so the brush is turned off.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
            break;
        }
        default: {
            // Corner is the full width of the rounding, and drawRoundedRect takes a radius, hence
            // the halves: a side of 40 gives a corner of 10 and a radius of 5.
            const TShapeBox box = ShapeBoxFor(m_style, client, penWidth);
            if (m_style == ssRectangle || m_style == ssSquare)
                painter.drawRect(box.Box);
            else if (m_style == ssRoundRect || m_style == ssRoundSquare)
                painter.drawRoundedRect(box.Box, box.Corner / 2.0, box.Corner / 2.0);
            else
                painter.drawEllipse(box.Box);
        }
    }
    painter.restore();
}

QImage TShaper::Draw() const
{
    const QSize size = m_control ? m_control->size() : QSize();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without a control the size is invalid and the image null, and a painter can't be opened on a
    // null image.
    if (!image.isNull()) {
        QPainter painter(&image);
        Paint(painter, size);
    }
    return image;
}

void TShaper::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TShaper *>(source);
    if (!other) return TPersistent::Assign(source);
    m_pen->Assign(other->m_pen.get());
    for (int i = 0; i < 3; ++i) m_brushes[i]->Assign(other->m_brushes[i].get());
    m_grid = other->m_grid;
    m_angle = other->m_angle;
    m_min = other->m_min;
    m_max = other->m_max;
    m_status = other->m_status;
    m_style = other->m_style;
    m_width = other->m_width;
    m_height = other->m_height;
    // The fields above were copied without their setters, so the rectangle and the screen points
    // are rebuilt once here. The control itself isn't copied.
    BoundsChanged();
}

void TShaper::DefineProperties(TFiler *filer)
{
    TPersistent::DefineProperties(filer);
    // The points count as data when there are some and they differ from the ancestor's. An
    // ancestor that is no TShaper counts as different.
    bool hasData = !m_grid.empty();
    if (hasData && filer->AncestorObject()) {
        auto *ancestor = dynamic_cast<TShaper *>(filer->AncestorObject());
        hasData = !ancestor || ancestor->m_grid != m_grid;
    }
    filer->DefineBinaryProperty(
        QStringLiteral("PointArray"), [this](TStream *stream) { ReadPointArray(stream); },
        [this](TStream *stream) { WritePointArray(stream); }, hasData);
}

void TShaper::ReadPointArray(TStream *stream)
{
    char prefix[4];
    stream->ReadBuffer(prefix, 4);
    const qint64 count = qFromLittleEndian<qint32>(prefix);
    // The count is checked against the bytes left, 8 for each point, before memory is reserved, so
    // a damaged count raises a read error and not a huge allocation. The 64-bit count keeps the
    // product from overflowing.
    if (count < 0 || count * 8 > stream->Size() - stream->Position())
        throw EReadError(QStringLiteral("Stream read error"));
    std::vector<QPoint> points;
    points.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        char xy[8];
        stream->ReadBuffer(xy, 8);
        points.emplace_back(qFromLittleEndian<qint32>(xy), qFromLittleEndian<qint32>(xy + 4));
    }
    // The points are handed over once the whole array has been read; a failed read leaves the
    // former ones in place.
    SetGridPoints(std::move(points));
}

// Has to match ReadPointArray byte for byte: three points take 4 + 3 × 8 = 28 bytes.
void TShaper::WritePointArray(TStream *stream) const
{
    char buffer[8];
    qToLittleEndian<qint32>(qint32(m_grid.size()), buffer);
    stream->WriteBuffer(buffer, 4);
    for (const QPoint &p : m_grid) {
        qToLittleEndian<qint32>(p.x(), buffer);
        qToLittleEndian<qint32>(p.y(), buffer + 4);
        stream->WriteBuffer(buffer, 8);
    }
}
