// The small parts of the picture views: the balloon's place and tail, the thumbnail's size, the
// double-click-up, a mark that lets the mouse through, and clicks falling through the
// transparent parts of a picture control.
#include "lumivane/forms/bubble.h"

#include "tests/screenshots.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// `sendEvent` delivers at once, so results can be checked right after the call. A release reports
// no held button, since the one it names has just gone up.
void Send(QWidget &widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Click(QWidget &widget, QPoint at)
{
    Send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

// What the window system sends for a double click.
void DoubleClick(QWidget &widget, QPoint at)
{
    Click(widget, at);
    // The first release came before the double-click event and only the last one comes after it,
    // so a control can tell the two apart by their order.
    Send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

} // namespace

TEST(Bubble, BelowAndAboveTailLeftAndRight)
{
    // A text of 100 by 20 makes a window of 120 by 60.
    struct Case {
        // The window is the text plus 20 across and 40 down. The tip is counted from the window's
        // corner: 8 from the left, or 109 for a tail on the right. For the second case, 500 - 109
        // = 391 and 300 - 60 = 240. The last two cases sit at the height limit: the balloon needs
        // 60 pixels above the spot, so 60 puts it above and 59 below.
        QPoint at;
        bool below, tailLeft;
        QPoint tip;
        QRect window;
    } const cases[] = {
        {{50, 10}, true, true, {8, 0}, {42, 10, 120, 60}},
        {{500, 300}, false, false, {109, 59}, {391, 240, 120, 60}},
        {{500, 59}, true, false, {109, 0}, {391, 59, 120, 60}},
        {{119, 60}, false, true, {8, 59}, {111, 0, 120, 60}},
    };
    for (const Case &c : cases) {
        const TBubbleLayout layout = LayoutBubble(c.at, QSize(100, 20));
        EXPECT_EQ(layout.Below, c.below) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(layout.TailLeft, c.tailLeft) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(layout.Tip, c.tip) << c.at.x() << "," << c.at.y();
        // Above the spot, the tip is the window's last row, 59 of 60, so it ends one pixel over
        // the spot: 240 + 59 = 299.
        EXPECT_EQ(layout.Window, c.window) << c.at.x() << "," << c.at.y();
        // The tail's tip lands on the spot.
        EXPECT_EQ(layout.Window.topLeft() + layout.Tip, c.below ? c.at : c.at - QPoint(0, 1));
    }
    // A short text still gets a window 60 wide; a large body rounds its corners by a quarter.
    EXPECT_EQ(LayoutBubble({300, 300}, QSize(10, 10)).Window.width(), 60);
    // The shorter side counts: 100 / 4 = 25. The next case rounds 43 / 4 = 10.75 up to 11.
    EXPECT_EQ(BubbleCorner(QRect(0, 0, 200, 100)), 25);
    EXPECT_EQ(BubbleCorner(QRect(0, 0, 200, 43)), 11);
}

TEST(Bubble, ShowsAMarkTheMouseGoesThrough)
{
    QWidget area;
    area.resize(400, 300);
    // Fills the area beneath the balloon. `childAt` passes over children that are transparent for
    // the mouse, so a hit at the balloon's centre must return this widget.
    QWidget below(&area);
    below.setGeometry(area.rect());
    TBubble bubble(&area);
    area.show();
    bubble.Show(30, 20, QStringLiteral("Lamp 7: pressure too high"));
    ASSERT_TRUE(bubble.Window()->isVisible());
    EXPECT_TRUE(bubble.Layout().Below);
    EXPECT_TRUE(bubble.Layout().TailLeft);
    EXPECT_EQ(bubble.Window()->geometry().topLeft() + bubble.Layout().Tip, QPoint(30, 20));
    // The widget under the balloon gets the clicks.
    EXPECT_EQ(area.childAt(bubble.Window()->geometry().center()), &below);

    // The same balloon is shown again near the opposite corner, so both directions must be worked
    // out anew.
    bubble.Show(350, 250, QStringLiteral("Valve closed"));
    EXPECT_FALSE(bubble.Layout().Below);
    EXPECT_FALSE(bubble.Layout().TailLeft);
    QImage shot(area.size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    area.render(&shot);
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("balloon_hint.png")));
    // More than two colours inside the balloon's rectangle mean it was really drawn; a flat
    // background would not pass.
    EXPECT_GT(SampledColours(shot, 1, bubble.Window()->geometry()), 2);
}

TEST(RefImage, ThumbnailKeepsTheAspectWithTheLongerSide75)
{
    struct Case {
        // The longer side becomes 75 and the other follows, rounded: 100 x 75 / 200 = 37.5 gives
        // 38, while 1 x 75 / 300 = 0.25 gives 0. Smaller pictures are enlarged, as 50 by 50 shows.
        QSize picture, thumb;
    } const cases[] = {
        {{0, 0}, {0, 75}},    {{200, 100}, {75, 38}}, {{100, 200}, {38, 75}},
        {{50, 50}, {75, 75}}, {{300, 1}, {75, 0}},
    };
    for (const Case &c : cases) EXPECT_EQ(TRefImage::ThumbnailSize(c.picture), c.thumb);

    QWidget host;
    TRefImage thumb(&host);
    thumb.move(12, 34);
    thumb.SetPicture(QImage(200, 100, QImage::Format_RGB32));
    // Setting a picture changes only the size; the position from `move` stays.
    EXPECT_EQ(thumb.geometry(), QRect(12, 34, 75, 38));
    thumb.SetPicture(QImage()); // 0 by 0: nothing shows, and no error
    EXPECT_EQ(thumb.geometry(), QRect(12, 34, 0, 75));
}

TEST(DoubleUp, OneForADoubleClickAndReleaseNoneForAClick)
{
    TVCIShape shape(nullptr);
    TRefImage thumb;
    // Both controls carry such a helper and must behave alike, so the same steps run on each.
    for (std::pair<QWidget *, TDoubleUp *> target :
         {std::pair<QWidget *, TDoubleUp *>{&shape, shape.GetDoubleUp()},
          {&thumb, thumb.DoubleUp()}}) {
        QList<QPoint> ups;
        target.second->OnDoubleUp = [&](QWidget *control, int x, int y) {
            EXPECT_EQ(control, target.first);
            ups.append(QPoint(x, y));
        };
        Click(*target.first, QPoint(3, 4));
        // The release of a plain click reports nothing.
        EXPECT_TRUE(ups.isEmpty());
        DoubleClick(*target.first, QPoint(5, 6));
        // Exactly one report for the whole sequence, with the point of the last release; the first
        // click inside it adds none.
        EXPECT_EQ(ups, QList<QPoint>{QPoint(5, 6)});
        // The double click must not leave its mark behind, or this plain release would be reported
        // too.
        Click(*target.first, QPoint(3, 4));
        EXPECT_EQ(ups.size(), 1);
    }
}

TEST(VCIImage, ClicksOnTheCornerColourFallThrough)
{
    QWidget area;
    area.resize(200, 200);
    // This widget and the image are locals declared after `area`. They are destroyed before it and
    // so leave it in time; otherwise it would try to delete them as its children.
    QWidget background(&area);
    background.setGeometry(area.rect());
    TVCIImage image(nullptr);
    image.setParent(&area);
    image.setGeometry(50, 50, 40, 40);
    QImage bits(40, 40, QImage::Format_RGB32);
    bits.fill(Qt::white);
    // A red 20 by 20 block remains inside a white border 10 pixels wide, so the corner colour is
    // white.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) bits.setPixel(x, y, qRgb(255, 0, 0));
    TBitmap bitmap;
    bitmap.SetImage(bits);
    TPicture picture;
    picture.SetGraphic(&bitmap);
    image.SetPicture(&picture);
    area.show();

    // Opaque: the whole picture takes clicks.
    EXPECT_EQ(area.childAt(52, 52), &image);
    // Point (2, 2) of the image is (52, 52) in the area, in the white border. It counts as a hit
    // until transparency is switched on.
    EXPECT_TRUE(image.HitTest(QPoint(2, 2)));

    image.SetTransparent(true);
    EXPECT_FALSE(image.HitTest(QPoint(2, 2)));
    EXPECT_TRUE(image.HitTest(QPoint(15, 15)));
    // The same spot now reaches the widget behind, while (65, 65), which is (15, 15) in the image,
    // lies in the red block.
    EXPECT_EQ(area.childAt(52, 52), &background);
    EXPECT_EQ(area.childAt(65, 65), &image);

    // Stretched, the transparent parts follow the picture.
    image.SetStretch(true);
    image.resize(80, 80);
    // At double size, (55, 55) is (5, 5) in the control and about (2, 2) in the picture, which is
    // white; (90, 90) goes back to (20, 20), which is red.
    EXPECT_EQ(area.childAt(55, 55), &background);
    EXPECT_EQ(area.childAt(90, 90), &image);
}

TEST(ImageGuide, PositionFromThePoint)
{
    // Each axis is the point times its ratio, less 100 for the scroller. For the first case 10 x 4
    // - 100 = -60, which becomes 0; for the third 75 x 4 - 100 = 200, the end of the range.
    struct Case {
        QPoint at;
        double rx, ry;
        QPoint to;
    } const cases[] = {
        {{10, 10}, 4.0, 4.0, {0, 0}},     // before the scroller's size: the start
        {{50, 40}, 4.0, 4.0, {100, 60}},  // scaled, less the scroller's size
        {{75, 75}, 4.0, 4.0, {200, 200}}, // limited to the range
        {{33, 33}, 4.1, 4.1, {35, 35}},   // 135.3 truncated
    };
    for (const Case &c : cases)
        EXPECT_EQ(GuideScrollPosition(c.at, c.rx, c.ry, QSize(100, 100), QSize(200, 200)), c.to)
            << c.at.x();
}

TEST(ImageGuide, DraggingScrollsTheScroller)
{
    TVCIScroller scroller;
    scroller.resize(100, 100);
    auto *content = new QWidget;
    content->resize(400, 300);
    scroller.setWidget(content);
    // Hidden bars take no room from the 100 by 100 view, which leaves 300 to scroll across and 200
    // down.
    scroller.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller.show();
    int scrolls = 0;
    scroller.OnScroll = [&](TVCIScroller *s) {
        EXPECT_EQ(s, &scroller);
        ++scrolls;
    };
    TImageGuide guide;
    guide.SetScroller(&scroller);
    guide.SetPicture(QImage(400, 300, QImage::Format_RGB32));
    // 300 x 75 / 400 = 56.25, so the guide is 56 high, and the two ratios differ slightly.
    ASSERT_EQ(guide.size(), QSize(75, 56));
    // Ratios 400 / 75 and 300 / 56: the point's place in the content less the scroller's size.
    Send(guide, QEvent::MouseButtonPress, QPoint(60, 40), Qt::LeftButton);
    EXPECT_TRUE(guide.Dragging());
    // The press scrolls already, without a move: 320 - 100 = 220 across, and 214.28 cut to 214,
    // less 100, gives 114 down.
    EXPECT_EQ(scroller.horizontalScrollBar()->value(), int(60 * 400.0 / 75) - 100);
    EXPECT_EQ(scroller.verticalScrollBar()->value(), int(40 * 300.0 / 56) - 100);
    EXPECT_EQ(guide.CrossHair(), QPoint(60, 40));
    // Only checked to be above 0, because the number of reports for one press that moves two bars
    // is not fixed here.
    EXPECT_GT(scrolls, 0);
    Send(guide, QEvent::MouseMove, QPoint(80, 60), Qt::LeftButton); // past the edge
    // (80, 60) would ask for 326 and 221, so both bars stop at their ends.
    EXPECT_EQ(scroller.horizontalScrollBar()->value(), 300);
    EXPECT_EQ(scroller.verticalScrollBar()->value(), 200);
    // The cross stops 3 pixels short of the guide's size: 75 - 3 = 72 and 56 - 3 = 53.
    EXPECT_EQ(guide.CrossHair(), QPoint(72, 53)); // kept off the edges
    Send(guide, QEvent::MouseButtonRelease, QPoint(74, 55), Qt::LeftButton);
    EXPECT_FALSE(guide.Dragging());
    // A null point stands for no cross.
    EXPECT_TRUE(guide.CrossHair().isNull());
}
