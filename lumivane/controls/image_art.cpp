/*
 * Turns a picture name into an image by running a small drawing routine. The first lookup builds a
 * table from names to motifs; LoadArtResource finds the motif, and Draw paints it at the size
 * given by the name's prefix and makes its pixels either solid or fuchsia. "DI" names borrow the
 * "AI" motif and pass the result through DisabledArt, while "btn" names bypass the table and are
 * painted pixel by pixel in ButtonGlyph. Pictures are drawn anew on each call, so the table is the
 * only state kept, and it does not change once built.
 */
#include "lumivane/controls/image_art.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace {

// Every motif is drawn on a 24 x 24 grid; the painter is scaled to the picture's size.
using Motif = std::function<void(QPainter &)>;

// Colours shared by the motifs. None may be exactly FF00FF, because that value means transparent:
// DisabledArt skips it and the image lists mask it out.
const QColor Green(0x1E, 0x9E, 0x3A);
const QColor DarkGreen(0x10, 0x6A, 0x24);
const QColor Blue(0x24, 0x5C, 0xC8);
const QColor DarkBlue(0x12, 0x32, 0x80);
const QColor Red(0xD0, 0x24, 0x1C);
const QColor Maroon(0x80, 0x00, 0x00);
const QColor Yellow(0xF4, 0xC8, 0x30);
const QColor Paper(0xFC, 0xFC, 0xF4);
const QColor Ink(0x30, 0x30, 0x30);
const QColor Steel(0x8C, 0x96, 0xA0);
const QColor Wood(0xA8, 0x70, 0x38);

// Sets the pen only and leaves the brush as it was. The width is in grid units and scales with the
// picture: 1.2 becomes 0.8 pixels in a 16-pixel image and 1.6 in a 32-pixel one.
void Outline(QPainter &p, const QColor &c, qreal width = 1.2)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Closes the shape from the last point back to the first. Its pen and brush stay set afterwards,
// so a caller that draws more has to choose its own.
void Poly(QPainter &p, std::initializer_list<QPointF> points, const QColor &fill,
          const QColor &line)
{
    Outline(p, line);
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// An arrow pointing right inside the box, rotated by the angle (degrees) about its centre.
void Arrow(QPainter &p, const QRectF &box, qreal angle, const QColor &fill)
{
    // The saved state covers pen and brush as well as the transform, so unlike Poly this leaves
    // the caller's settings alone.
    p.save();
    p.translate(box.center());
    // Positive angles turn clockwise because y grows downward: 90 points down and -90 up. A box
    // that is not square swaps its extents at these angles: the 12 x 14 box at (6, 5) yields an
    // arrow covering x 5 to 19 and y 6 to 18.
    p.rotate(angle);
    // Half sizes, since the origin is now the box's centre. The head fills the right half at full
    // height, and the shaft is 40% of that height.
    const qreal w = box.width() / 2, h = box.height() / 2;
    Poly(p, {{-w, -h * 0.4}, {0, -h * 0.4}, {0, -h}, {w, 0}, {0, h}, {0, h * 0.4}, {-w, h * 0.4}},
         fill, fill.darker(160));
    p.restore();
}

void Diamond(QPainter &p, const QColor &fill)
{
    Poly(p, {{12, 1}, {23, 12}, {12, 23}, {1, 12}}, fill, fill.darker(170));
}

void Page(QPainter &p, const QRectF &r, const QColor &fill = Paper)
{
    // The same length is used across and down, so the cut corner runs at 45 degrees. A page 16
    // wide at (4, 2) has a fold of 4.8, with the inner corner at (15.2, 6.8).
    const qreal fold = r.width() * 0.3;
    Poly(p,
         {r.topLeft(),
          {r.right() - fold, r.top()},
          {r.right(), r.top() + fold},
          r.bottomRight(),
          r.bottomLeft()},
         fill, Ink);
    Outline(p, Ink, 0.8);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void PageLines(QPainter &p, const QRectF &r)
{
    Outline(p, Steel, 1);
    // Starting 35% down keeps the lines below the folded corner of the pages drawn here. For the
    // page at (4, 2) sized 16 x 20 they fall at y 9, 12, 15 and 18; the next, 21, is past the
    // limit of 20.
    for (qreal y = r.top() + r.height() * 0.35; y < r.bottom() - 2; y += 3)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void Folder(QPainter &p, bool open)
{
    // The back panel with its tab goes first, because the front panel has to cover its lower part.
    // The open form differs only in a slanted front.
    Poly(p, {{2, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 20}, {2, 20}}, Yellow.darker(115), Wood);
    if (open)
        Poly(p, {{5, 11}, {23, 11}, {20, 20}, {2, 20}}, Yellow, Wood);
    else
        Poly(p, {{2, 10}, {21, 10}, {21, 20}, {2, 20}}, Yellow, Wood);
}

void CircularArrows(QPainter &p, const QRectF &r, const QColor &c)
{
    Outline(p, c, 2);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees for the
    // arrowheads.
    p.drawArc(r, 30 * 16, 150 * 16);
    p.drawArc(r, 210 * 16, 150 * 16);
    // The heads are 5 units whatever the size of the circle, and their boxes reach 2 units past it
    // on the left and right. The rectangle therefore needs that much room inside the grid.
    Arrow(p, QRectF(r.right() - 3, r.center().y() - 4, 5, 5), 90, c);
    Arrow(p, QRectF(r.left() - 2, r.center().y() - 1, 5, 5), -90, c);
}

void Cross(QPainter &p, const QRectF &r, const QColor &c, qreal width = 4)
{
    // Round caps extend the strokes by half their width, so the default width of 4 in a box from 4
    // to 20 paints from about 2 to 22.
    Outline(p, c, width);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
}

void Plus(QPainter &p, const QColor &c)
{
    // One twelve-cornered polygon, so that the dark outline follows the outer edge. Two crossing
    // bars would show outline seams in the middle.
    Poly(p,
         {{9, 3},
          {15, 3},
          {15, 9},
          {21, 9},
          {21, 15},
          {15, 15},
          {15, 21},
          {9, 21},
          {9, 15},
          {3, 15},
          {3, 9},
          {9, 9}},
         c, c.darker(160));
}

void Minus(QPainter &p, const QColor &c)
{
    // Same bar as the horizontal arm of Plus, which keeps the two signs matched.
    Poly(p, {{3, 9}, {21, 9}, {21, 15}, {3, 15}}, c, c.darker(160));
}

void Check(QPainter &p, const QRectF &r, const QColor &c)
{
    // The stroke grows with the box: 3.6 units for a width of 18, 1.8 for a width of 9, so a small
    // badge keeps its proportions.
    Outline(p, c, r.width() / 5);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(r.left(), r.center().y()),
                              QPointF(r.left() + r.width() * 0.38, r.bottom()), r.topRight()}));
}

void Pencil(QPainter &p, const QPointF &tip, qreal length)
{
    p.save();
    p.translate(tip);
    // The pencil is laid out along the x axis with its tip at the origin, then turned to point
    // down and left. With the tip at (3, 21) and a length of 24, the far end lands near (20, 4).
    // The length includes the 4-unit wedge of the tip.
    p.rotate(-45);
    Poly(p, {{0, 0}, {4, -2}, {length, -2}, {length, 2}, {4, 2}}, Yellow, Ink);
    Poly(p, {{0, 0}, {4, -2}, {4, 2}}, QColor(0xF0, 0xD8, 0xB0), Ink);
    p.restore();
}

void Magnifier(QPainter &p, const QColor &glass = QColor(0xD8, 0xEC, 0xFC))
{
    // The handle is drawn first so that the lens rim covers its round cap. The rim crosses the
    // diagonal at about 14.95, just where the handle starts.
    Outline(p, Ink, 3);
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    Outline(p, Ink, 2);
    p.setBrush(glass);
    p.drawEllipse(QPointF(10, 10), 7, 7);
}

void Clock(QPainter &p, const QRectF &r)
{
    Outline(p, Ink, 1.4);
    p.setBrush(Paper);
    p.drawEllipse(r);
    Outline(p, Ink, 1.6);
    // The long hand points up and the short one right, showing three o'clock. In a 20-unit face
    // they are 7 and 5.6 units long.
    p.drawLine(r.center(), r.center() + QPointF(0, -r.height() * 0.35));
    p.drawLine(r.center(), r.center() + QPointF(r.width() * 0.28, 0));
}

void Printer(QPainter &p)
{
    // Painting order makes the depth: the body hides the bottom of the upper sheet, and the lower
    // sheet then lies over the body.
    Page(p, QRectF(6, 2, 12, 9));
    Poly(p, {{2, 10}, {22, 10}, {22, 18}, {2, 18}}, Steel, Ink);
    Page(p, QRectF(6, 15, 12, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    p.drawEllipse(QPointF(19, 13), 1.2, 1.2);
}

void Question(QPainter &p, const QColor &c)
{
    Outline(p, c.darker(150), 1.2);
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    QFont f(QStringLiteral("Sans"));
    // The size is set in pixels, which here means grid units, so the sign scales with the picture
    // and does not depend on the screen's resolution.
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
}

void TwoPages(QPainter &p)
{
    Page(p, QRectF(3, 2, 12, 15));
    Page(p, QRectF(9, 7, 12, 15));
}

void Gear(QPainter &p, const QColor &c)
{
    p.save();
    p.translate(12, 12);
    Outline(p, c.darker(170), 1);
    p.setBrush(c);
    // Eight turns of 45 degrees make a full circle. The teeth reach inward to radius 6, and the
    // disc of radius 8 drawn afterwards hides their inner ends.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-2, -11, 4, 5));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 8, 8);
    p.setBrush(Paper);
    p.drawEllipse(QPointF(0, 0), 3, 3);
    p.restore();
}

void Undo(QPainter &p, const QColor &c)
{
    Outline(p, c, 3);
    p.setBrush(Qt::NoBrush);
    QPainterPath path(QPointF(8, 9));
    path.cubicTo(QPointF(20, 6), QPointF(24, 20), QPointF(12, 20));
    p.drawPath(path);
    // Drawn last, since the head covers the blunt start of the thick curve at (8, 9).
    Poly(p, {{2, 9}, {9, 3}, {9, 15}}, c, c.darker(160));
}

void Form(QPainter &p)
{
    Poly(p, {{2, 3}, {20, 3}, {20, 21}, {2, 21}}, Paper, Ink);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRect(QRectF(2.5, 3.5, 17, 3));
    Outline(p, Steel, 1);
    for (qreal y = 10; y <= 18; y += 4) p.drawLine(QPointF(5, y), QPointF(17, y));
}

void Table(QPainter &p, const QRectF &r)
{
    Outline(p, Ink, 1);
    p.setBrush(Paper);
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue.lighter(150));
    // The header is a quarter of the height, so it meets the first rule below. In a table 16 high
    // with its top at 3, it fills y 3.5 to 7.5 and the rules run at 7, 11 and 15 on top of it.
    p.drawRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, r.height() / 4));
    Outline(p, Steel, 0.8);
    for (int i = 1; i < 4; ++i) {
        const qreal y = r.top() + r.height() * i / 4;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

void Window(QPainter &p, const QRectF &r)
{
    Outline(p, Ink, 1);
    p.setBrush(Paper);
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 3));
}

void Play(QPainter &p, const QColor &c)
{
    Outline(p, c.darker(160), 1.2);
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    Poly(p, {{9, 7}, {17, 12}, {9, 17}}, Qt::white, Qt::white);
}

void Emblem(QPainter &p)
{
    // A vane: a blue sail turning over a lit circle.
    QRadialGradient glow(QPointF(12, 12), 11);
    // The gradient and the disc share their centre and the radius of 11, so the orange is reached
    // just at the rim.
    glow.setColorAt(0, QColor(0xFF, 0xF4, 0xB0));
    glow.setColorAt(1, QColor(0xF0, 0xA8, 0x20));
    Outline(p, Wood, 0.8);
    p.setBrush(glow);
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.save();
    p.translate(12, 12);
    // Three blades 120 degrees apart; the second and third are lightened by 150 and 170 percent.
    for (int i = 0; i < 3; ++i) {
        Poly(p, {{0, 0}, {2, -9}, {6, -8}}, i == 0 ? Blue : Blue.lighter(130 + 20 * i), DarkBlue);
        p.rotate(120);
    }
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(12, 12), 1.6, 1.6);
}

// Builds the name table. In the numbered lists a motif's position is its number in the name, so
// inserting or reordering an entry changes the picture behind the later names. New entries belong
// at the end, and the last index passed by TZQ::LoadImageResources has to follow.
QHash<QString, Motif> BuildMotifs()
{
    QHash<QString, Motif> m;
    // 24 and 20 pixel tool-bar images, indexes fixed by the actions that use them.
    const QList<Motif> bar24 = {
        [](QPainter &p) { Gear(p, Steel); },
        [](QPainter &p) { Check(p, QRectF(3, 5, 18, 14), Green); },
        [](QPainter &p) {
            Diamond(p, Blue);
            Arrow(p, QRectF(6, 6, 12, 12), -90, Qt::white);
        },
        [](QPainter &p) {
            Diamond(p, Blue);
            Arrow(p, QRectF(6, 6, 12, 12), 90, Qt::white);
        },
        [](QPainter &p) { Arrow(p, QRectF(2, 4, 20, 16), 180, Green); },
        [](QPainter &p) {
            // The clock takes only the upper left of the grid, leaving the corner for the arrow
            // that is painted over it. Other combined motifs use the same layering.
            Clock(p, QRectF(2, 2, 16, 16));
            Arrow(p, QRectF(12, 14, 10, 8), 0, Green);
        },
        [](QPainter &p) { Arrow(p, QRectF(2, 4, 20, 16), 0, Green); },
        [](QPainter &p) {
            Folder(p, true);
            Arrow(p, QRectF(12, 1, 10, 9), 0, Green);
        },
        [](QPainter &p) {
            Page(p, QRectF(3, 2, 16, 20));
            CircularArrows(p, QRectF(7, 8, 10, 10), Green);
        },
        [](QPainter &p) {
            Page(p, QRectF(3, 2, 16, 20));
            Cross(p, QRectF(8, 9, 9, 9), Red, 3);
        },
        [](QPainter &p) {
            Poly(p, {{12, 2}, {23, 12}, {20, 12}, {20, 22}, {4, 22}, {4, 12}, {1, 12}},
                 QColor(0xE8, 0xD8, 0xB8), Wood);
            Poly(p, {{10, 15}, {14, 15}, {14, 22}, {10, 22}}, Wood, Wood.darker(150));
        },
        [](QPainter &p) { Plus(p, Green); },
        [](QPainter &p) {
            Page(p, QRectF(3, 2, 15, 20));
            PageLines(p, QRectF(3, 2, 15, 20));
            Pencil(p, QPointF(10, 21), 14);
        },
        [](QPainter &p) { Minus(p, Red); },
        [](QPainter &p) {
            Form(p);
            Pencil(p, QPointF(8, 17), 12);
            Check(p, QRectF(13, 13, 9, 8), Green);
        },
        [](QPainter &p) { Undo(p, Blue); },
        [](QPainter &p) { Printer(p); },
        [](QPainter &p) { Cross(p, QRectF(4, 4, 16, 16), Red); },
        [](QPainter &p) { Question(p, Blue); },
        [](QPainter &p) { Page(p, QRectF(4, 2, 16, 20)); },
        [](QPainter &p) { TwoPages(p); },
        [](QPainter &p) { Arrow(p, QRectF(6, 5, 12, 14), -90, Blue); },
        [](QPainter &p) { Arrow(p, QRectF(6, 5, 12, 14), 90, Blue); },
        [](QPainter &p) { Magnifier(p); },
        [](QPainter &p) {
            Poly(p, {{4, 2}, {20, 2}, {20, 22}, {4, 22}}, Steel.lighter(130), Ink);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xC8, 0xE0, 0xC0));
            p.drawRect(QRectF(6, 4, 12, 5));
            p.setBrush(Ink);
            // Nine keys in steps of 4 across and 3.6 down. They span x 6.5 to 17.5 and y 11 to
            // 20.6, which stays inside the case.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) p.drawRect(QRectF(6.5 + c * 4, 11 + r * 3.6, 3, 2.4));
        },
        [](QPainter &p) {
            // The two leaves share the spine at x 12 and mirror each other around it.
            Poly(p, {{12, 6}, {2, 3}, {2, 19}, {12, 21}}, Paper, Ink);
            Poly(p, {{12, 6}, {22, 3}, {22, 19}, {12, 21}}, Paper, Ink);
            PageLines(p, QRectF(3, 4, 8, 14));
            PageLines(p, QRectF(13, 4, 8, 14));
        },
    };
    // The 26 entries become "AI24_0" to "AI24_25". The matching "DI24_" names need no entries, as
    // LoadArtResource derives them.
    for (int i = 0; i < bar24.size(); ++i) m.insert(QStringLiteral("AI24_%1").arg(i), bar24[i]);

    const QList<Motif> bar20 = {
        [](QPainter &p) {
            Poly(p, {{2, 2}, {22, 2}, {22, 22}, {2, 22}}, Green, DarkGreen);
            Arrow(p, QRectF(5, 6, 14, 12), 0, Qt::white);
        },
        [](QPainter &p) {
            Poly(p, {{2, 3}, {22, 3}, {14, 12}, {14, 21}, {10, 18}, {10, 12}}, Steel.lighter(140),
                 Ink);
        },
        [](QPainter &p) { Page(p, QRectF(4, 2, 16, 20), Yellow.lighter(130)); },
        [](QPainter &p) {
            Page(p, QRectF(3, 2, 18, 20));
            Table(p, QRectF(5, 9, 13, 11));
        },
        [](QPainter &p) { Cross(p, QRectF(4, 4, 16, 16), Blue); },
        [](QPainter &p) { Play(p, Green); },
        [](QPainter &p) {
            Folder(p, false);
            QFont f(QStringLiteral("Monospace"));
            // Six grid units come to 5 pixels at the 20-pixel size of this picture.
            f.setPixelSize(6);
            p.setFont(f);
            p.setPen(Ink);
            p.drawText(QRectF(3, 11, 18, 8), Qt::AlignCenter, QStringLiteral("1011"));
            Arrow(p, QRectF(12, 0, 10, 8), -90, Blue);
        },
        [](QPainter &p) {
            Folder(p, true);
            Arrow(p, QRectF(12, 1, 10, 9), 0, Green);
        },
        [](QPainter &p) {
            Diamond(p, Green);
            Arrow(p, QRectF(6, 6, 12, 12), 180, Qt::white);
        },
        [](QPainter &p) {
            Diamond(p, Green);
            Arrow(p, QRectF(6, 6, 12, 12), 0, Qt::white);
        },
    };
    // Ten entries, "AI20_0" to "AI20_9".
    for (int i = 0; i < bar20.size(); ++i) m.insert(QStringLiteral("AI20_%1").arg(i), bar20[i]);

    m.insert(QStringLiteral("AI16_0"), [](QPainter &p) {
        Window(p, QRectF(2, 3, 20, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawRect(QRectF(6, 16, 12, 3));
    });
    m.insert(QStringLiteral("AI16_1"), [](QPainter &p) {
        Window(p, QRectF(2, 2, 14, 12));
        Window(p, QRectF(8, 9, 14, 12));
    });
    m.insert(QStringLiteral("AI16_2"), [](QPainter &p) { Cross(p, QRectF(4, 4, 16, 16), Blue); });
    // Names without a numbered size prefix, like this one, are drawn at 16 pixels by SizeOfName.
    m.insert(QStringLiteral("FOLDER"), [](QPainter &p) { Folder(p, false); });
    // The record picture of a leaf node: a written page.
    m.insert(QStringLiteral("MGI_1"), [](QPainter &p) {
        Page(p, QRectF(4, 2, 16, 20));
        PageLines(p, QRectF(4, 2, 16, 20));
    });
    m.insert(QStringLiteral("FOLDEROPEN"), [](QPainter &p) { Folder(p, true); });
    m.insert(QStringLiteral("PLINK"), [](QPainter &p) {
        Table(p, QRectF(2, 3, 18, 16));
        // The box centre is (17, 18), so at -45 degrees the tip points up and right, ending near
        // (21.2, 13.8) over the table's lower right part.
        Arrow(p, QRectF(11, 13, 12, 10), -45, Blue);
    });

    const QList<Motif> menu = {
        [](QPainter &p) { Plus(p, Green); },
        [](QPainter &p) { Pencil(p, QPointF(3, 21), 24); },
        [](QPainter &p) { Minus(p, Red); },
        [](QPainter &p) {
            Form(p);
            Check(p, QRectF(11, 12, 11, 10), Green);
        },
        [](QPainter &p) { Undo(p, Blue); },
        [](QPainter &p) {
            Page(p, QRectF(3, 2, 16, 20));
            CircularArrows(p, QRectF(7, 8, 10, 10), Green);
        },
        [](QPainter &p) { Clock(p, QRectF(2, 2, 20, 20)); },
        [](QPainter &p) {
            Outline(p, Ink, 3);
            p.setBrush(Qt::NoBrush);
            QPainterPath path(QPointF(20, 20));
            path.cubicTo(QPointF(20, 6), QPointF(12, 6), QPointF(8, 8));
            p.drawPath(path);
            Poly(p, {{2, 9}, {10, 3}, {10, 14}}, Ink, Ink);
        },
        [](QPainter &p) {
            Poly(p, {{2, 2}, {19, 2}, {22, 5}, {22, 22}, {2, 22}}, Blue, DarkBlue);
            p.setPen(Qt::NoPen);
            p.setBrush(Paper);
            p.drawRect(QRectF(6, 3, 12, 7));
            p.setBrush(Steel);
            p.drawRect(QRectF(6, 14, 12, 7));
        },
        [](QPainter &p) {
            Outline(p, Steel.darker(150), 3);
            p.drawLine(QPointF(5, 19), QPointF(17, 7));
            p.setBrush(Steel);
            p.drawEllipse(QPointF(18, 6), 3, 3);
            CircularArrows(p, QRectF(3, 3, 8, 8), Blue);
        },
        [](QPainter &p) {
            Outline(p, Steel.darker(140), 1.6);
            p.drawLine(QPointF(4, 3), QPointF(16, 17));
            p.drawLine(QPointF(20, 3), QPointF(8, 17));
            p.setBrush(Qt::NoBrush);
            Outline(p, Red, 2);
            p.drawEllipse(QPointF(6, 19), 3, 3);
            p.drawEllipse(QPointF(18, 19), 3, 3);
        },
        [](QPainter &p) { TwoPages(p); },
        [](QPainter &p) {
            Poly(p, {{4, 4}, {20, 4}, {20, 22}, {4, 22}}, Wood, Wood.darker(150));
            Page(p, QRectF(6, 7, 12, 13));
            Poly(p, {{8, 2}, {16, 2}, {16, 6}, {8, 6}}, Steel, Ink);
        },
        [](QPainter &p) { Page(p, QRectF(4, 2, 16, 20), Green.lighter(170)); },
        [](QPainter &p) { Magnifier(p); },
        [](QPainter &p) {
            Window(p, QRectF(2, 2, 18, 16));
            Arrow(p, QRectF(10, 12, 12, 10), 45, Green);
        },
        [](QPainter &p) { Printer(p); },
        [](QPainter &p) { Question(p, Blue); },
        [](QPainter &p) {
            Outline(p, DarkBlue, 1.2);
            p.setBrush(Blue.lighter(140));
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(7, 2, 10, 20));
            // The chords end inside the circle: 5 units above or below its centre the circle spans
            // x 3.3 to 20.7, and the lines drawn there run from 4 to 20.
            p.drawLine(QPointF(2, 12), QPointF(22, 12));
            p.drawLine(QPointF(4, 7), QPointF(20, 7));
            p.drawLine(QPointF(4, 17), QPointF(20, 17));
        },
        [](QPainter &p) {
            Outline(p, Ink, 2.5);
            p.drawLine(QPointF(3, 21), QPointF(15, 9));
            // Four outer points 5 units from (17, 7) alternate with four inner ones, and the star
            // covers the upper end of the stick.
            Poly(p, {{17, 2}, {18, 6}, {22, 7}, {18, 8}, {17, 12}, {16, 8}, {12, 7}, {16, 6}},
                 Yellow, Wood);
        },
        [](QPainter &p) {
            Folder(p, true);
            Arrow(p, QRectF(12, 1, 10, 9), 0, Green);
        },
        [](QPainter &p) { Play(p, Green); },
        [](QPainter &p) {
            Folder(p, false);
            Arrow(p, QRectF(12, 0, 10, 9), 90, Red);
        },
        [](QPainter &p) {
            Magnifier(p);
            Outline(p, Ink, 1.6);
            // Centred on the lens at (10, 10) and 3 units long each way, which leaves clear glass
            // inside the radius of 7.
            p.drawLine(QPointF(7, 10), QPointF(13, 10));
            p.drawLine(QPointF(10, 7), QPointF(10, 13));
        },
        [](QPainter &p) {
            Magnifier(p);
            Outline(p, Ink, 1.6);
            p.drawLine(QPointF(7, 10), QPointF(13, 10));
        },
        [](QPainter &p) {
            Outline(p, Wood.darker(130), 3);
            p.drawLine(QPointF(6, 22), QPointF(14, 8));
            Poly(p, {{8, 4}, {20, 10}, {18, 14}, {6, 8}}, Steel, Ink);
        },
        [](QPainter &p) {
            Outline(p, Steel.darker(140), 3);
            p.drawLine(QPointF(4, 20), QPointF(16, 8));
            p.setBrush(Steel);
            Outline(p, Ink, 1);
            p.drawEllipse(QPointF(17, 7), 4, 4);
            Outline(p, Red, 2.5);
            p.drawLine(QPointF(20, 20), QPointF(8, 8));
            Outline(p, Ink, 1.2);
            p.drawLine(QPointF(8, 8), QPointF(5, 5));
        },
        [](QPainter &p) { Cross(p, QRectF(4, 4, 16, 16), Red); },
        [](QPainter &p) {
            Outline(p, Ink, 1);
            p.setBrush(QColor(0xF0, 0xC8, 0xA0));
            p.drawEllipse(QPointF(12, 7), 5, 5);
            p.setBrush(Blue);
            // Half a turn from three o'clock gives the upper half of the circle: centre (12, 22),
            // radius 9, with its flat edge at y 22.
            p.drawChord(QRectF(3, 13, 18, 18), 0, 180 * 16);
        },
    };
    // The 29 entries become "MI_0" to "MI_28", the range that the 16-pixel menu list loads.
    for (int i = 0; i < menu.size(); ++i) m.insert(QStringLiteral("MI_%1").arg(i), menu[i]);

    m.insert(QStringLiteral("AI32_0"), Emblem);
    return m;
}

const QHash<QString, Motif> &Motifs()
{
    // Built on the first call and only once, even when several threads arrive together. Callers
    // receive a reference to the constant table, so later lookups need no lock.
    static const QHash<QString, Motif> motifs = BuildMotifs();
    return motifs;
}

QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(ArtMaskColor);
    return image;
}

QImage Draw(const Motif &motif, int size)
{
    // Drawn on a clear ground, then every pixel is made either solid or the mask colour, so
    // that masking leaves no fringe of the ground's colour.
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the alpha test below needs untouched ones to be
    // fully clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid to the requested size: a factor of 0.667 for 16 pixels and 1.333 for
    // 32.
    p.scale(size / 24.0, size / 24.0);
    motif(p);
    // Painting has to be finished before the pixels are read and rewritten directly.
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            // An edge pixel a quarter covered has an alpha near 64 and becomes fuchsia; one half
            // covered, near 128, becomes solid. The limit lies between 95 and 96. This format does
            // not premultiply colours by alpha, so setting alpha to 255 gives the full colour and
            // not a darkened one.
            line[x] = qAlpha(c) < 96 ? ArtMaskColor.rgb() : (c | 0xFF000000);
        }
    }
    return image;
}

// The small glyphs of the field edit buttons.
QImage ButtonGlyph(const QString &name)
{
    // These glyphs are given in real pixels without antialiasing, so they need neither scaling nor
    // the alpha step of Draw. The star is 5 x 8; the others share a 10 x 10 canvas.
    if (name == QLatin1String("btnStar")) {
        QImage image = Canvas(5, 8);
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawPolygon(
            QPolygon({QPoint(2, 1), QPoint(4, 3), QPoint(3, 6), QPoint(1, 6), QPoint(0, 3)}));
        return image;
    }
    QImage image = Canvas(10, 10);
    QPainter p(&image);
    if (name == QLatin1String("btnFolder")) {
        p.setPen(Wood);
        p.setBrush(Yellow);
        // With a one-pixel pen, drawRect covers one pixel more than the given width and height: 9
        // x 6 at (0, 3) reaches column 9 and row 9, the last of the canvas.
        p.drawRect(0, 3, 9, 6);
        p.drawRect(0, 1, 4, 2);
    } else if (name == QLatin1String("btnHandBook")) {
        p.setPen(Ink);
        p.setBrush(Blue);
        p.drawRect(1, 0, 7, 9);
        p.setPen(Paper);
        p.drawLine(3, 2, 6, 2);
        p.drawLine(3, 4, 6, 4);
    } else if (name == QLatin1String("btnCalendar")) {
        p.setPen(Ink);
        p.setBrush(Paper);
        p.drawRect(0, 1, 9, 8);
        // fillRect uses no pen and covers exactly the given area, columns 1 to 8 and rows 2 to 3,
        // so the frame around it survives.
        p.fillRect(1, 2, 8, 2, Red);
        p.drawPoint(3, 6);
        p.drawPoint(6, 6);
    } else {
        // A "btn" name that is not listed fails here without a look at the motif table.
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    }
    return image;
}

int SizeOfName(const QString &name)
{
    // Expects the enabled name: a "DI24_" name would fall through to 16, which is why
    // LoadArtResource converts it first.
    if (name.startsWith(QLatin1String("AI24_"))) return 24;
    if (name.startsWith(QLatin1String("AI20_"))) return 20;
    if (name.startsWith(QLatin1String("AI32_"))) return 32;
    return 16;
}

} // namespace

QImage DisabledArt(const QImage &image)
{
    // The argument stays unchanged: if the format already matches, the two images share data until
    // scanLine makes this one detach.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = ArtMaskColor.rgb() & 0xFFFFFF;
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            // The comparison ignores alpha, so fuchsia is left alone at any opacity, and fully
            // clear pixels keep their value.
            if ((c & 0xFFFFFF) == key || qAlpha(c) == 0) continue;
            // Lightened grey of the same brightness.
            const int g = 128 + qGray(c) / 2;
            // The result lies between 128 for black and 255 for white; the palette's Green has a
            // grey value of 98 and gives 177. Equal components can never form the mask colour, so
            // no picture pixel turns transparent.
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
    return grey;
}

QImage LoadArtResource(const QString &name)
{
    if (name.startsWith(QLatin1String("btn"))) return ButtonGlyph(name);
    if (name.startsWith(QLatin1String("DI"))) {
        // "DI24_3" becomes "AI24_3". If no such motif exists, control falls through to the general
        // lookup, and the error then names the "DI" picture that was asked for.
        const QString enabled = QLatin1String("AI") + name.mid(2);
        if (Motifs().contains(enabled))
            return DisabledArt(Draw(Motifs().value(enabled), SizeOfName(enabled)));
    }
    if (name == QLatin1String("PLINK")) return Draw(Motifs().value(name), 16);
    const auto it = Motifs().constFind(name);
    if (it == Motifs().constEnd())
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    return Draw(it.value(), SizeOfName(name));
}
