// The thumbnail view of a print preview: label and cell sizes, the rows the arrow keys step
// through, the marked page when pages go, detaching, clicks and the wheel.

#include "lumivane/controls/thumbnail_preview.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

/// Thumbnails whose label font is 8 pixels wide at most and 12 high.
class TFixedFontThumbnails : public TThumbnailPreview {
protected:
    int MaxCharWidth() const override { return 8; }
    int CharHeight() const override { return 12; }
};

/// Records pages of 60 x 80 pixels, each with its number and a frame.
void RecordPages(TPrintPreview &preview, int count)
{
    preview.SetUnits(mmPixel);
    preview.SetPageSize(60, 80);
    preview.BeginDoc();
    for (int page = 1; page <= count; ++page) {
        if (page > 1) preview.NewPage();
        preview.Rectangle(2, 2, 58, 78);
        preview.Canvas()->drawText(QPoint(10, 40), QString::number(page));
    }
    preview.EndDoc();
}

void Key(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
}

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.PaperView().SetBorderWidth(0);
        view.PaperView().SetShadowWidth(0);
        view.SetZoom(100);
        view.SetMargin(6);
        view.OnChange = [this] { ++changes; };
        view.show();
    }
    /// Gives the view a client area of that width (the scroll bar may take some of the view).
    void ClientWidth(int width)
    {
        view.resize(width, 300);
        QApplication::processEvents();
        view.resize(width + (width - view.viewport()->width()), 300);
        QApplication::processEvents();
        ASSERT_EQ(view.viewport()->width(), width);
    }

    TPrintPreview preview;
    TFixedFontThumbnails view;
    int changes = 0;
};

} // namespace

TEST_F(ThumbnailTest, LabelsAreAsWideAsTheDigitsOfThePageCount)
{
    RecordPages(preview, 12);
    view.SetPrintPreview(&preview);
    ASSERT_EQ(view.ThumbnailCount(), 12);
    const TThumbnailLayout cell = view.GetThumbnailLayout();
    EXPECT_EQ(cell.Label.width(), 16); // "12": two digits of 8 pixels
    EXPECT_EQ(cell.Label.height(), 12);
    EXPECT_EQ(cell.Sheet.size(), QSize(60, 80));
    EXPECT_EQ(cell.Label.top(), 82);
    EXPECT_EQ(cell.Cell, QSize(60, 80 + 12 + 2));
    EXPECT_EQ(cell.Label.left(), (60 - 16) / 2); // centred under the sheet
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(view.Thumbnail(i)->PageNo(), i + 1);
        EXPECT_EQ(view.Thumbnail(i)->PageLabel()->text(), QString::number(i + 1));
        EXPECT_EQ(view.Thumbnail(i)->PageLabel()->width(), 16);
    }

    // A sheet narrower than its label sits centred over it, and the cell is the label's width.
    view.SetZoom(10); // 6 pixels
    const TThumbnailLayout small = view.GetThumbnailLayout();
    EXPECT_EQ(small.Sheet.width(), 6);
    EXPECT_EQ(small.Label.left(), 0);
    EXPECT_EQ(small.Sheet.left(), (16 - 6) / 2);
    EXPECT_EQ(small.Cell.width(), 16);
}

TEST_F(ThumbnailTest, ArrowKeysStepByTheThumbnailsInARow)
{
    RecordPages(preview, 12);
    view.SetPrintPreview(&preview);
    ClientWidth(200);
    // (200 - 6) div (6 + 60) = 2 in a row.
    EXPECT_EQ(view.PerRow(), 2);
    EXPECT_EQ(view.PerColumn(), 6);
    EXPECT_EQ(view.Thumbnail(1)->PageView()->pos(), QPoint(6 + 66, 6));
    EXPECT_EQ(view.Thumbnail(2)->PageView()->pos(), QPoint(6, 6 + 94 + 6));
    ASSERT_EQ(preview.CurrentPage(), 1);
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int page;
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 3},   {Qt::Key_Down, Qt::NoModifier, 5},
        {Qt::Key_Right, Qt::NoModifier, 6},  {Qt::Key_Up, Qt::NoModifier, 4},
        {Qt::Key_Left, Qt::NoModifier, 3},   {Qt::Key_PageDown, Qt::NoModifier, 4},
        {Qt::Key_PageUp, Qt::NoModifier, 3}, {Qt::Key_PageDown, Qt::ControlModifier, 12},
        {Qt::Key_Down, Qt::NoModifier, 12},  {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_Up, Qt::NoModifier, 1},
    };
    for (const Step &step : steps) {
        Key(&view, step.key, step.mods);
        EXPECT_EQ(preview.CurrentPage(), step.page) << "key " << step.key;
        ASSERT_NE(view.Current(), nullptr);
        EXPECT_EQ(view.Current()->PageNo(), step.page);
    }

    // In a horizontal strip the rows are columns: Right steps a whole column.
    view.SetOrientation(sbHorizontal);
    view.resize(400, 220);
    QApplication::processEvents();
    const int perColumn = view.PerColumn();
    EXPECT_EQ(perColumn, std::max(1, (view.viewport()->height() - 6) / (6 + 94)));
    Key(&view, Qt::Key_Right);
    EXPECT_EQ(preview.CurrentPage(), 1 + perColumn);
    Key(&view, Qt::Key_Down);
    EXPECT_EQ(preview.CurrentPage(), 2 + perColumn);
}

TEST_F(ThumbnailTest, TheMarkedThumbnailIsClearedBeforeItGoes)
{
    RecordPages(preview, 12);
    view.SetPrintPreview(&preview);
    preview.SetCurrentPage(12);
    ASSERT_NE(view.Current(), nullptr);
    ASSERT_EQ(view.Current()->PageNo(), 12);

    TPrintPreview shorter;
    RecordPages(shorter, 5);
    shorter.SetCurrentPage(4);
    bool clearedFirst = false;
    QObject::connect(view.Current()->PageView(), &QObject::destroyed,
                     [&] { clearedFirst = view.Current() == nullptr; });
    QPointer<QLabel> lastLabel = view.Thumbnail(11)->PageLabel();
    const int before = changes;
    view.SetPrintPreview(&shorter);
    EXPECT_TRUE(clearedFirst);
    EXPECT_TRUE(lastLabel.isNull());
    EXPECT_EQ(view.ThumbnailCount(), 5);
    ASSERT_NE(view.Current(), nullptr);
    EXPECT_EQ(view.Current()->PageNo(), 4);
    EXPECT_GT(changes, before);
}

TEST_F(ThumbnailTest, DetachingFreesEveryThumbnail)
{
    RecordPages(preview, 3);
    view.SetPrintPreview(&preview);
    ASSERT_EQ(view.ThumbnailCount(), 3);
    QPointer<TPaperPreview> page = view.Thumbnail(0)->PageView();
    view.SetPrintPreview(nullptr);
    EXPECT_EQ(view.ThumbnailCount(), 0);
    EXPECT_EQ(view.Current(), nullptr);
    EXPECT_EQ(view.PerRow(), 0);
    EXPECT_TRUE(page.isNull());
    // The preview no longer reports to the view.
    RecordPages(preview, 2);
    EXPECT_EQ(view.ThumbnailCount(), 0);

    // A preview that is destroyed lets go of the view as well.
    auto *gone = new TPrintPreview;
    RecordPages(*gone, 2);
    view.SetPrintPreview(gone);
    ASSERT_EQ(view.ThumbnailCount(), 2);
    delete gone;
    EXPECT_EQ(view.PrintPreview(), nullptr);
    EXPECT_EQ(view.ThumbnailCount(), 0);
}

TEST_F(ThumbnailTest, ThumbnailsFollowTheRecordedPages)
{
    view.SetPrintPreview(&preview);
    RecordPages(preview, 4);
    EXPECT_EQ(view.ThumbnailCount(), 4);
    ASSERT_NE(view.Current(), nullptr);
    EXPECT_EQ(view.Current()->PageNo(), 1);
    // A new document clears the pages first: every thumbnail goes, then the new ones come.
    RecordPages(preview, 2);
    EXPECT_EQ(view.ThumbnailCount(), 2);
    EXPECT_EQ(view.Current()->PageNo(), 1);
}

TEST_F(ThumbnailTest, AClickShowsThePageAndTheMarkerOutlinesIt)
{
    RecordPages(preview, 6);
    view.SetPrintPreview(&preview);
    ClientWidth(200);
    for (QWidget *target : {static_cast<QWidget *>(view.Thumbnail(4)->PageLabel()),
                            static_cast<QWidget *>(view.Thumbnail(2)->PageView())}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3),
                          target->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    EXPECT_EQ(preview.CurrentPage(), 3);
    EXPECT_TRUE(view.hasFocus() || !view.isActiveWindow());
    TPaperPreview *marked = view.Current()->PageView();
    marked->UpdateBitmap();
    const QRect sheet = marked->GetPageRect();
    EXPECT_EQ(QColor(marked->Bitmap().pixel(sheet.topLeft())), QColor(Qt::blue));
    EXPECT_EQ(QColor(marked->Bitmap().pixel(sheet.left(), sheet.center().y())), QColor(Qt::blue));
    TPaperPreview *other = view.Thumbnail(0)->PageView();
    other->UpdateBitmap();
    EXPECT_NE(QColor(other->Bitmap().pixel(other->GetPageRect().topLeft())), QColor(Qt::blue));
    // The page's drawing reaches the thumbnail.
    EXPECT_GT(SampledColours(marked->Bitmap(), 1), 2);

    view.SetMarkerColor(Qt::red);
    marked->UpdateBitmap();
    EXPECT_EQ(QColor(marked->Bitmap().pixel(sheet.topLeft())), QColor(Qt::red));
    SaveScreenshot(view.grab(), QStringLiteral("thumbnail_preview.png"));
}

TEST_F(ThumbnailTest, ThreeWheelNotchesAwayScrollBackThreeIncrements)
{
    RecordPages(preview, 40);
    view.SetPrintPreview(&preview);
    ClientWidth(200);
    QScrollBar *bar = view.verticalScrollBar();
    bar->setSingleStep(42);
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(300);
    const QPointF at(50, 50);
    auto wheel = [&](int delta) {
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    wheel(3 * 120);
    EXPECT_EQ(bar->value(), 300 - 3 * 42);
    // Half notches add up; the rest keeps its sign.
    wheel(-60);
    EXPECT_EQ(bar->value(), 300 - 3 * 42);
    wheel(-60);
    EXPECT_EQ(bar->value(), 300 - 2 * 42);
}

TEST_F(ThumbnailTest, TheSheetsLookAndTheLabelFontResizeTheCells)
{
    RecordPages(preview, 3);
    view.SetPrintPreview(&preview);
    view.PaperView().SetShadowWidth(5);
    view.PaperView().SetBorderWidth(2);
    EXPECT_EQ(view.GetThumbnailLayout().Sheet.size(), QSize(60 + 4 + 5, 80 + 4 + 5));
    for (int i = 0; i < view.ThumbnailCount(); ++i) {
        EXPECT_EQ(view.Thumbnail(i)->PageView()->ShadowSize(), 5);
        EXPECT_EQ(view.Thumbnail(i)->PageView()->BorderSize(), 2);
        EXPECT_EQ(view.Thumbnail(i)->PageView()->size(), QSize(69, 89));
    }

    // The labels take the height of the view's own font.
    TThumbnailPreview plain;
    plain.SetPrintPreview(&preview);
    QFont big = plain.font();
    big.setPixelSize(30);
    plain.setFont(big);
    const QFontMetrics metrics(big);
    EXPECT_EQ(plain.GetThumbnailLayout().Label.height(), metrics.height() + metrics.leading());
    EXPECT_EQ(plain.Thumbnail(0)->PageLabel()->height(), metrics.height() + metrics.leading());
    EXPECT_EQ(plain.Thumbnail(0)->PageLabel()->width(), metrics.maxWidth());
}
