// The picture selection: dragged with the left button, kept when larger than 4 by 4 pixels,
// limited to the picture, left alone by a right click, shown with running dashes and copied.
#include "lumivane/forms/selection_band.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Events go straight into the band's three mouse handlers, so no event loop takes part. The
// control only supplies the 200 by 150 area and the mapping to global positions.
class SelectionBandTest : public ::testing::Test {
protected:
    SelectionBandTest() : clip(&control)
    {
        control.resize(200, 150);
        picture = QImage(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // The red 60 by 40 corner lets a test tell from single pixels which part of the picture
        // was copied.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) picture.setPixel(x, y, qRgb(200, 0, 0));
        // The callback reads the member at each call, so a test that replaces `picture` changes
        // what the band gets next.
        clip.Picture = [this] { return picture; };
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(control.mapToGlobal(at)), button, buttons,
                          Qt::NoModifier);
        if (type == QEvent::MouseButtonPress) clip.MousePress(&event);
        if (type == QEvent::MouseMove) clip.MouseMove(&event);
        if (type == QEvent::MouseButtonRelease) clip.MouseRelease(&event);
    }
    void Drag(QPoint from, QPoint to)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Qt reports no changed button for a move; the held one is only in `buttons`. On the
        // release below, the left button is no longer among the held ones.
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // Declared before `clip`, which keeps its address: the control is built first and destroyed
    // last.
    QWidget control;
    QImage picture;
    TGraphClip clip;
};

TEST_F(SelectionBandTest, SmallDragsSelectNothing)
{
    // All drags start at (10, 10). Both sides must exceed 4: (15, 14) is 5 by 4 and is dropped,
    // (15, 15) is 5 by 5 and stays. (5, 5) drags up and to the left, which counts just the same.
    const struct {
        QPoint to;
        bool kept;
    } cases[] = {
        {{14, 14}, false}, {{15, 14}, false}, {{14, 30}, false}, {{15, 15}, true}, {{5, 5}, true}};
    for (const auto &c : cases) {
        // The press alone already counts as dragging, before any movement.
        Mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(clip.Dragging());
        clip.Hide();
        Drag({10, 10}, c.to);
        EXPECT_EQ(clip.HasSelection(), c.kept) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(clip.Active(), c.kept);
        clip.Hide();
    }
}

TEST_F(SelectionBandTest, SelectionIsLimitedToThePictureAndCopiedFromIt)
{
    // Both ends lie outside the picture, and the drag runs from right to left. The corners are put
    // in order and cut to columns 0 to 119 and rows 20 to 79, which makes 120 by 60.
    Drag({150, 100}, {-20, 20});
    ASSERT_TRUE(clip.HasSelection());
    EXPECT_EQ(clip.Rect(), QRect(QPoint(0, 20), QPoint(119, 79))) << "inside the 120 x 80 picture";
    EXPECT_TRUE(clip.IsPart());
    clip.CopyToClipboard();
    EXPECT_FALSE(clip.Active()) << "copying ends the selection";
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(120, 60));
    // Row 5 of the copy is row 25 of the picture, still in the red block; (100, 50) comes from
    // (100, 70), which is white.
    EXPECT_EQ(QColor(copied.pixel(10, 5)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(copied.pixel(100, 50)), QColor(Qt::white));

    // In clip mode the control is the limit.
    clip.SetClipMode(true);
    // The start is now inside the limit, and the end stops at the control's last pixel, (199,
    // 149).
    Drag({150, 100}, {300, 300});
    EXPECT_EQ(clip.Rect(), QRect(QPoint(150, 100), QPoint(199, 149)));
}

TEST_F(SelectionBandTest, RightClickKeepsTheSelectionAndALeftClickDropsIt)
{
    Drag({10, 10}, {50, 50});
    ASSERT_TRUE(clip.HasSelection());
    Mouse(QEvent::MouseButtonPress, {30, 30}, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, {30, 30}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(clip.HasSelection()) << "the context menu works on it";
    // Press and release on one spot make a drag of no size, so the old selection goes and no new
    // one takes its place.
    Mouse(QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(clip.HasSelection());
    EXPECT_FALSE(clip.Active());
}

TEST_F(SelectionBandTest, DashesRunThroughThreePhases)
{
    Drag({10, 10}, {50, 50});
    ASSERT_TRUE(clip.HasSelection());
    // The phase grows by 2 and starts over after 4.
    std::vector<int> phases{clip.Phase()};
    for (int i = 0; i < 4; ++i) {
        clip.Tick();
        phases.push_back(clip.Phase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 2, 4, 0, 2}));
    // The fourth tick left the phase at 2. Neither hiding nor a tick without a selection changes
    // it.
    clip.Hide();
    clip.Tick();
    EXPECT_EQ(clip.Phase(), 2) << "no selection, no step";
}

TEST_F(SelectionBandTest, SelectAllTakesTheWholePictureUnlessThereIsNone)
{
    clip.SelectAll();
    ASSERT_TRUE(clip.HasSelection());
    EXPECT_EQ(clip.Rect(), QRect(0, 0, 120, 80));
    // The fixture's callback now hands out a null image, so there is no area left to select by
    // command or by drag.
    picture = QImage();
    clip.SelectAll();
    EXPECT_FALSE(clip.Active()) << "an empty picture is not selected";
    Drag({10, 10}, {50, 50});
    EXPECT_FALSE(clip.HasSelection());
}

} // namespace
