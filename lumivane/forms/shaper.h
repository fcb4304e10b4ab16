#pragma once
// TShaper: the painter of a vector shape. Its points lie on a 10000-unit grid and are scaled to
// the figure's rectangle, rotated about its centre, and the control painted on takes the size of
// the result. The fill colour follows a status value against two thresholds (a signal lamp).
// The geometry is kept in pure functions so that it can be checked without a control.

#include "platform/classes/persistent.h"
#include "platform/graphics/graphics.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QWidget;
class TStream;
class TStrings;

enum TVCIShapeStyle {
    ssPolygon,
    ssPolyline,
    ssPolyBezier,
    ssPolyBezierTo,
    ssRectangle,
    ssSquare,
    ssRoundRect,
    ssRoundSquare,
    ssEllipse,
    ssCircle
};
LV_DECLARE_ENUM(TVCIShapeStyle);

/// The side of the grid the shape points lie on.
inline constexpr int kShapeGridSize = 10000;

/// value × numerator ÷ denominator rounded to the nearest integer (a half away from zero);
/// -1 for a zero denominator.
int ShapeMulDiv(int value, int numerator, int denominator);
/// Rounds to the nearest integer, a half to the even one.
int RoundHalfEven(double value);

/// Left, top, right and bottom (right and bottom exclusive).
struct TShapeRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TShapeRect &) const = default;
};

/// The figure's rectangle for a size: moved in by half the pen width (toward zero) plus 1.
TShapeRect ShapeFigureRect(int width, int height, int penWidth);
/// True for the styles that draw through the points.
bool IsPointStyle(TVCIShapeStyle style);

/// Where the points land and what size the control takes.
struct TShapeLayout {
    /// Empty when the shape has no screen points.
    QList<QPoint> Points;
    /// The control's new bounds, keeping its centre; only with points.
    QRect Bounds;
};
/// Scales the grid points into rect, rotates them by angle degrees about the rectangle's
/// centre, shifts them so that the smallest lands on the rectangle's top-left, and sizes the
/// control (at oldBounds) round them with the rectangle's margin on every side.
TShapeLayout LayoutShape(const std::vector<QPoint> &grid, TVCIShapeStyle style,
                         const TShapeRect &rect, double angle, const QRect &oldBounds);

/// 1 (minimum), 2 (middle) or 3 (maximum): which brush a status fills with.
int ShapeBrushIndex(int status, int min, int max);

/// The box a rectangle-like style draws in a client area, and its round corner.
struct TShapeBox {
    QRect Box; // left, top and the figure's width and height
    int Corner = 0;
};
TShapeBox ShapeBoxFor(TVCIShapeStyle style, QSize client, int penWidth);

/// "X;Y" lines to grid points; a line without ";" or with a part that is no integer raises the
/// integer conversion error.
std::vector<QPoint> ParseShapePoints(const TStrings &lines);
void FormatShapePoints(const std::vector<QPoint> &points, TStrings &lines);

/// The pen a shape outlines with.
class TPen : public TPersistent {
    LV_CLASS(TPen)

public:
    TPen() = default;
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    int Width() const { return m_width; }
    void SetWidth(int value);
    void Assign(TPersistent *source) override;
    std::function<void()> OnChange;

private:
    TColor m_color = clBlack;
    int m_width = 1;
};

/// A fill colour of a shape.
class TBrush : public TPersistent {
    LV_CLASS(TBrush)

public:
    TBrush() = default;
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    void Assign(TPersistent *source) override;
    std::function<void()> OnChange;

private:
    TColor m_color = clWhite;
};

/// What a painter paints on: the control, and whether it is being read from a stream.
class TBaseShaper : public TPersistent {
public:
    QWidget *Control() const { return m_control; }
    void SetControl(QWidget *control, std::function<bool()> isLoading);
    const TShapeRect &Rect() const { return m_rect; }

protected:
    /// The rectangle changed.
    virtual void BoundsChanged() {}
    /// The pen or the brush the figure is painted with changed.
    virtual void CanvasChanged() {}
    bool Loading() const { return m_isLoading && m_isLoading(); }

    QWidget *m_control = nullptr;
    std::function<bool()> m_isLoading;
    TShapeRect m_rect;
};

class TShaper : public TBaseShaper {
    LV_CLASS(TShaper)

public:
    TShaper();

    TPen *Pen() const { return m_pen.get(); }
    void SetPen(TPen *value) { m_pen->Assign(value); }
    TBrush *BrushMin() const { return m_brushes[0].get(); }
    TBrush *BrushMid() const { return m_brushes[1].get(); }
    TBrush *BrushMax() const { return m_brushes[2].get(); }
    void SetBrushMin(TBrush *value) { m_brushes[0]->Assign(value); }
    void SetBrushMid(TBrush *value) { m_brushes[1]->Assign(value); }
    void SetBrushMax(TBrush *value) { m_brushes[2]->Assign(value); }
    double Angle() const { return m_angle; }
    void SetAngle(double value);
    int Min() const { return m_min; }
    void SetMin(int value);
    int Max() const { return m_max; }
    void SetMax(int value);
    int Status() const { return m_status; }
    void SetStatus(int value);
    int Width() const { return m_width; }
    void SetWidth(int value);
    int Height() const { return m_height; }
    void SetHeight(int value);
    TVCIShapeStyle Style() const { return m_style; }
    void SetStyle(TVCIShapeStyle value);

    const std::vector<QPoint> &GridPoints() const { return m_grid; }
    const QList<QPoint> &ScreenPoints() const { return m_screen; }
    /// The brush the status picks.
    TBrush *CurrentBrush() const
    {
        return m_brushes[ShapeBrushIndex(m_status, m_min, m_max) - 1].get();
    }

    /// Parses "X;Y" lines into the grid points and recomputes the screen points.
    void SetPoints(const TStrings &lines);
    void GetPoints(TStrings &lines) const { FormatShapePoints(m_grid, lines); }
    void SetGridPoints(std::vector<QPoint> points);
    /// Lays the figure out again (after loading, or when the control is attached).
    void Recompute();

    void Paint(QPainter &painter, QSize client) const;
    /// The figure drawn into a new image of the control's client size.
    QImage Draw() const;

    void Assign(TPersistent *source) override;
    /// "PointArray": the 32-bit point count, then X and Y of every point (32-bit, little-endian).
    void DefineProperties(TFiler *filer) override;

    /// The rectangle follows Width, Height and the pen; the points are laid out again.
    void BoundsChanged() override;

protected:
    void CanvasChanged() override;

private:
    void SetSize(int width, int height);
    void ReadPointArray(TStream *stream);
    void WritePointArray(TStream *stream) const;

    std::unique_ptr<TPen> m_pen;
    std::unique_ptr<TBrush> m_brushes[3];
    std::vector<QPoint> m_grid;
    QList<QPoint> m_screen;
    double m_angle = 0;
    int m_min = 0;
    int m_max = 100;
    int m_status = 0;
    int m_width = 20;
    int m_height = 20;
    TVCIShapeStyle m_style = ssPolygon;
};
