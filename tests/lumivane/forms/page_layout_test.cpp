// The placing of labels and editors in the three arrangements.
#include "lumivane/forms/page_layout.h"

#include <gtest/gtest.h>

namespace {

// Feeds made-up slots to PlaceFields and compares the label positions and editor rectangles it
// writes back with sums worked out by hand. The helpers build a form of 400 by 300 with margins of
// 10 and scroll bars of 16, a one-line slot and a taller BLOB-like slot. PlaceFields changes the
// vector in place, so a test builds its slots, makes one call and reads the same slots again.
TLayoutMetrics Metrics(int width = 400, int height = 300)
{
    TLayoutMetrics m;
    m.FormWidth = width;
    m.FormHeight = height;
    m.LeftMargin = 10;
    m.TopMargin = 10;
    m.VScrollWidth = 16;
    m.HScrollHeight = 16;
    return m;
}

TLayoutSlot Plain(int labelWidth, int editorWidth, bool labelVisible = true)
{
    TLayoutSlot s;
    s.LabelVisible = labelVisible;
    s.LabelSize = QSize(labelWidth, 14);
    // The start position lies above the form, so an expected top such as 10 or 35 can only come
    // from PlaceFields.
    s.Editor = QRect(0, -40, editorWidth, 20);
    return s;
}

TLayoutSlot Memo(bool fitPage, int styleWidth = 0, int styleHeight = 0)
{
    TLayoutSlot s = Plain(40, 120);
    s.Editor.setHeight(60);
    s.BlobLike = true;
    s.ForcesNewRow = true;
    s.FitPage = fitPage;
    s.StyleWidth = styleWidth;
    s.StyleHeight = styleHeight;
    return s;
}

} // namespace

TEST(PageLayoutTest, LabelsLeftAlignToTheWidestLabel)
{
    std::vector<TLayoutSlot> items{Plain(40, 100), Plain(70, 100)};
    PlaceFields(flVLLeft, Metrics(), items);
    // Label column 70: labels end at 10 + 70, editors start after the gap.
    EXPECT_EQ(items[0].LabelPos, QPoint(40, 10));
    // The right edges line up at x = 80, so the narrower label starts further right: 10 + 70 - 40
    // = 40. The next row lies 25 lower, an editor height of 20 plus the gap of 5.
    EXPECT_EQ(items[1].LabelPos, QPoint(10, 35));
    EXPECT_EQ(items[0].Editor, QRect(85, 10, 100, 20));
    EXPECT_EQ(items[1].Editor, QRect(85, 35, 100, 20));
}

TEST(PageLayoutTest, HiddenLabelsLeaveEditorsAtTheMarginPlusGap)
{
    std::vector<TLayoutSlot> items{Plain(40, 100, false), Plain(70, 30, false)};
    PlaceFields(flVLLeft, Metrics(), items);
    // A hidden label adds nothing to the label column, whatever its size: 10 + 0 + 5 = 15.
    EXPECT_EQ(items[0].Editor.topLeft(), QPoint(15, 10));
    EXPECT_EQ(items[1].Editor.topLeft(), QPoint(15, 35));
    EXPECT_EQ(items[1].Editor.width(), 50) << "a plain editor is at least 50 wide";
}

TEST(PageLayoutTest, LabelsAboveStackOneFieldPerRow)
{
    std::vector<TLayoutSlot> items{Plain(40, 100), Plain(70, 100)};
    PlaceFields(flVLUp, Metrics(), items);
    EXPECT_EQ(items[0].LabelPos, QPoint(10, 10));
    // The editor sits below its label at 10 + 14 + 5 = 29, and the next label follows at 29 + 20 +
    // 5 = 54.
    EXPECT_EQ(items[0].Editor.topLeft(), QPoint(10, 29));
    EXPECT_EQ(items[1].LabelPos, QPoint(10, 54));
    EXPECT_EQ(items[1].Editor.topLeft(), QPoint(10, 73));
}

TEST(PageLayoutTest, FlowingRowsWrapAndAMemoStartsANewRow)
{
    // A memo first: a forced new row moves down by two gaps; the next field continues on the
    // memo's row when it fits.
    std::vector<TLayoutSlot> items{Memo(false), Plain(40, 100), Plain(40, 200)};
    PlaceFields(flHLUp, Metrics(), items);
    EXPECT_EQ(items[0].LabelPos, QPoint(10, 20));
    // The second field starts one gap right of the memo's editor: 10 + 120 + 5 = 135.
    EXPECT_EQ(items[1].LabelPos, QPoint(135, 20));
    // 400 - 20 - 16 - 5 - 240 = 119 < 200: the third wraps below the memo row (14 + 60).
    EXPECT_EQ(items[2].LabelPos, QPoint(10, 20 + 74 + 10));
    EXPECT_EQ(items[2].Editor.topLeft(), QPoint(10, 20 + 74 + 10 + 14 + 5));
}

TEST(PageLayoutTest, FlowingEditorsAreAtLeastAsWideAsTheirLabels)
{
    std::vector<TLayoutSlot> items{Plain(90, 60)};
    PlaceFields(flHLUp, Metrics(), items);
    EXPECT_EQ(items[0].Editor.width(), 90);
}

TEST(PageLayoutTest, SizingByWindowStyle)
{
    struct Case {
        const char *what;
        TLayoutSlot slot;
        int formWidth;
        int formHeight;
        QSize expected;
    };
    TLayoutSlot fitPlain = Plain(40, 100);
    fitPlain.FitPage = true;
    TLayoutSlot stored = Plain(40, 100);
    stored.StyleWidth = 222;
    // The 55 is the editor's left edge, 10 + 40 + 5. On the form 60 wide the sum is 60 - 55 - 16 -
    // 10 = -21, so the minimum of 50 wins. On the form 170 high the free height is 170 - 10 - 16 -
    // 10 = 134, so the stored 150 wins.
    const Case cases[] = {
        {"fit-page plain editor fills the row", fitPlain, 400, 300, QSize(400 - 55 - 16 - 10, 20)},
        {"fit-page plain editor on a narrow form keeps 50", fitPlain, 60, 300, QSize(50, 20)},
        {"stored width of a plain editor", stored, 400, 300, QSize(222, 20)},
        {"BLOB-like width alone is ignored", Memo(false, 300, 0), 400, 300, QSize(120, 60)},
        {"BLOB-like width and height apply", Memo(false, 300, 90), 400, 300, QSize(300, 90)},
        {"last fit-page memo fills the height", Memo(true), 400, 300,
         QSize(400 - 55 - 16 - 10, 300 - 10 - 16 - 10)},
        {"last fit-page memo never below 100", Memo(true), 400, 80, QSize(400 - 55 - 16 - 10, 100)},
        {"last fit-page memo never below its stored height", Memo(true, 0, 150), 400, 170,
         QSize(400 - 55 - 16 - 10, 150)},
    };
    for (const Case &c : cases) {
        std::vector<TLayoutSlot> items{c.slot};
        PlaceFields(flVLLeft, Metrics(c.formWidth, c.formHeight), items);
        EXPECT_EQ(items[0].Editor.size(), c.expected) << c.what;
    }
}
