// The rebar: its layout as a table, then bands dragged by the user, chevrons and the height.

#include "platform/gui/cool_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Tests the rebar in two stages. CoolBarLayout is first called on its own: band metrics and a bar
// width go in, and one rectangle per band comes out. The fixture then puts three bands on a real
// bar, lays it out and counts OnChange calls while the tests drag, resize and hide bands. Many
// expected positions are read from neighbouring bands, so the tests depend on how bands relate to
// each other more than on fixed pixels.
TEST(CoolBarLayout, RowsWidthsAndFill)
{
    using M = TCoolBandMetrics;
    // The metrics read: visible, starts a row, width, minimum width, height, and optionally fixed.
    // Rows lie 2 pixels apart, so a first row of height 30 puts the second at 32.
    const struct {
        const char *what;
        QList<M> bands;
        int width;
        // One rectangle per band in band order; a hidden band keeps its place in the list with a
        // null rectangle.
        QList<QRect> rects;
    } cases[] = {
        {"one row, the last band fills",
         {M{true, false, 100, 20, 30}, M{true, false, 50, 20, 25}},
         300,
         {QRect(0, 0, 100, 30), QRect(100, 0, 200, 30)}},
        {"a break starts a row; rows are as high as their highest band",
         {M{true, false, 100, 20, 30}, M{true, true, 50, 20, 25}, M{true, false, 60, 20, 40}},
         300,
         {QRect(0, 0, 300, 30), QRect(0, 32, 50, 40), QRect(50, 32, 250, 40)}},
        {"a hidden band takes no room; the first visible one starts the first row",
         {M{false, false, 100, 20, 30}, M{true, true, 80, 20, 25}},
         200,
         {QRect(), QRect(0, 0, 200, 25)}},
        {"too narrow: the bands give way from the right down to their minimum",
         {M{true, false, 150, 40, 30}, M{true, false, 150, 60, 30}},
         180,
         {QRect(0, 0, 120, 30), QRect(120, 0, 60, 30)}},
        {"a fixed band keeps its width: the band before it fills the row",
         {M{true, false, 100, 20, 30}, M{true, false, 40, 40, 25, true}},
         300,
         {QRect(0, 0, 260, 30), QRect(260, 0, 40, 30)}},
        {"a width of 0 takes the minimum",
         {M{true, false, 0, 40, 30}, M{true, false, 0, 40, 30}},
         200,
         {QRect(0, 0, 40, 30), QRect(40, 0, 160, 30)}},
    };
    // In the narrow case 150 + 150 is 120 too much for 180. The right band gives 90 and stops at
    // its minimum of 60, then the left one gives the other 30 and ends at 120.
    for (const auto &c : cases) EXPECT_EQ(CoolBarLayout(c.bands, c.width), c.rects) << c.what;
}

// Three bands of width 120 share the first row of a bar 600 wide: One starts at 0, Two at 120, and
// Three at 240, filling the rest.
class CoolBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"One", "Two", "Three"}) {
            auto *label = new QLabel(QString::fromLatin1(name));
            // Band() looks the label up by this object name and then asks the bar for the band
            // that holds it.
            label->setObjectName(QString::fromLatin1(name));
            label->setMinimumHeight(24);
            TCoolBand *band = bar.AddBand(label);
            bar.SetBandWidth(band, 120);
        }
        bar.resize(600, 60);
        // Connected after the bands are added, so that building the bar is not counted. The tests
        // expect exactly 1 after one drag, so Relayout must not report a change either.
        bar.OnChange = [this] { ++changes; };
        bar.Relayout();
    }
    TCoolBand *Band(const char *name) { return bar.FindBand(bar.findChild<QLabel *>(name)); }

    TCoolBar bar;
    int changes = 0;
};

TEST_F(CoolBarTest, DraggingABandBelowTheLastRowGivesItARowOfItsOwn)
{
    TCoolBand *two = Band("Two");
    // The two points are where the drag starts and ends, in the bar's coordinates. A y of 200 lies
    // below every row, so Two moves to the end of the order with a break.
    bar.DragBand(two, two->Rect().topLeft() + QPoint(2, 2), QPoint(30, 200));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(two->Break());
    EXPECT_EQ(bar.IndexOf(two), 2);
    // QRect::bottom() is the last pixel inside the rectangle, so + 1 reaches the first free line
    // and + 2 more is the gap between rows.
    EXPECT_EQ(two->Rect().topLeft(), QPoint(0, Band("One")->Rect().bottom() + 3));
    EXPECT_EQ(Band("Three")->Rect().top(), 0) << "the band after it stays in the first row";

    // Back into the first row, between One and Three.
    bar.DragBand(two, two->Rect().topLeft(), QPoint(Band("Three")->Rect().left() + 5, 5));
    EXPECT_FALSE(two->Break());
    EXPECT_EQ(bar.IndexOf(two), 1);
    EXPECT_EQ(two->Rect().top(), 0);
}

TEST_F(CoolBarTest, DraggingToTheStartOfARowTakesItsBreak)
{
    TCoolBand *three = Band("Three");
    TCoolBand *two = Band("Two");
    bar.DragBand(two, QPoint(), QPoint(10, 200)); // Two: a row of its own
    // Dropped at x = 2, Three goes in front of Two and takes over the break, which Two must lose
    // or it would start another row. The order is now One, Three, Two.
    bar.DragBand(three, QPoint(), QPoint(2, two->Rect().top() + 2));
    EXPECT_TRUE(three->Break());
    EXPECT_FALSE(two->Break());
    EXPECT_EQ(bar.IndexOf(three), 1);
    EXPECT_EQ(bar.IndexOf(two), 2);
    EXPECT_EQ(three->Rect().left(), 0);
    EXPECT_EQ(two->Rect().top(), three->Rect().top());
}

TEST_F(CoolBarTest, DraggingSidewaysResizesTheBandBefore)
{
    TCoolBand *two = Band("Two");
    const QPoint grip = two->Rect().topLeft() + QPoint(3, 3);
    // The 40 pixels go to the band on the left: One grows from 120 to 160 and Two starts where it
    // ends.
    bar.DragBand(two, grip, grip + QPoint(40, 0));
    EXPECT_EQ(Band("One")->Width(), 160);
    EXPECT_EQ(two->Rect().left(), 160);
    bar.DragBand(two, grip, grip - QPoint(500, 0));
    EXPECT_EQ(Band("One")->Width(), Band("One")->MinWidth()) << "never below the minimum";
}

TEST_F(CoolBarTest, TheUsersMouseDragsByTheGrip)
{
    bar.show();
    TCoolBand *one = Band("One");
    QWidget *frame = one->Frame();
    const QPointF at(3, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, frame->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so no event loop is needed, and a press and a release without
    // moves between them make a whole drag.
    QCoreApplication::sendEvent(frame, &press);
    // Still in the frame's coordinates; 150 is well below the single row, so One gets a row of its
    // own.
    const QPointF below(3, 150);
    QMouseEvent release(QEvent::MouseButtonRelease, below, frame->mapToGlobal(below),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &release);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar.IndexOf(one), 2);
    EXPECT_TRUE(one->Break());
    EXPECT_TRUE(Band("Two")->Break()) << "Two now starts the first row";
}

TEST_F(CoolBarTest, ChevronWhileNarrowerThanTheIdealWidth)
{
    TCoolBand *one = Band("One");
    TCoolBand *pushed = nullptr;
    bar.OnChevron = [&](TCoolBand *band) { pushed = band; };
    // One is 120 wide: an ideal width of 200 is more than it has and brings the chevron, while 100
    // below is met and removes it.
    bar.SetBandIdealWidth(one, 200);
    EXPECT_TRUE(one->ChevronShown());
    one->Chevron()->click();
    EXPECT_EQ(pushed, one);
    bar.SetBandIdealWidth(one, 100);
    EXPECT_FALSE(one->ChevronShown());
    // A plain comparison would show the chevron here, as 65535 is far more than 120; this value
    // counts as having no ideal width.
    bar.SetBandIdealWidth(one, 0xFFFF);
    EXPECT_FALSE(one->ChevronShown());
}

TEST_F(CoolBarTest, FitHeightIsTheLowestBandBottomPlusFour)
{
    TCoolBand *three = Band("Three");
    bar.SetBandMinHeight(three, 40);
    // The break moves Three to a second row, which makes its bottom the lowest one.
    bar.SetBandBreak(three, true);
    bar.FitHeight();
    EXPECT_EQ(bar.height(), three->Rect().bottom() + 1 + 4);
    // Hidden bands still count in BandCount, so the index reaches each band while the loop hides
    // them.
    for (int i = 0; i < bar.BandCount(); ++i) bar.SetBandVisible(bar.Bands(i), false);
    bar.FitHeight();
    // With no visible band the extra 4 pixels are dropped too.
    EXPECT_EQ(bar.height(), 0);
}

} // namespace
