// How the print preview shows its pages: the first page as soon as it is recorded, zoom and its
// limits, the fitting modes, keys, wheel, dragging the page; and three A4 pages on paper.

#include "lumivane/controls/print_preview.h"
#include "tests/pdf_printer.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

/// Draws pages headed "Page n" with a frame and a few lines, as a printout would.
void RecordPages(TPrintPreview &preview, int count)
{
    preview.BeginDoc();
    for (int page = 1; page <= count; ++page) {
        // BeginDoc() has already opened the first page, so a NewPage() there would leave an empty
        // sheet in front.
        if (page > 1) preview.NewPage();
        QPainter *canvas = preview.Canvas();
        // Coordinates are hundredths of a millimetre. The last two numbers are width and height,
        // so the frame ends at (20000, 28700) and keeps 1 cm clear on each side of an A4 sheet.
        canvas->drawRect(1000, 1000, 19000, 27700);
        QFont big = canvas->font();
        big.setPixelSize(big.pixelSize() * 3);
        canvas->setFont(big);
        canvas->drawText(QPoint(2000, 3000), QStringLiteral("Page %1").arg(page));
        canvas->setFont(preview.PageFont());
        // Three times the size divided by three is exact in whole numbers, so this is the canvas
        // font as it was before the heading.
        big.setPixelSize(big.pixelSize() / 3);
        canvas->setFont(big);
        QStringList lines;
        for (int i = 1; i <= 20; ++i)
            lines << QStringLiteral("Line %1 of page %2\tafter a tab").arg(i).arg(page);
        // WriteStrings() opens a new page when it runs out of room. The twenty lines must
        // therefore fit below y = 4000, or more than count pages would be recorded.
        preview.WriteStrings(2000, 4000, lines);
        preview.Line(2000, 26000, 19000, 26000);
    }
    // The last page is stored only here; each NewPage() stored the one before it.
    preview.EndDoc();
}

void Key(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // sendEvent() delivers at once, so the effect can be checked on the next line. No key release
    // follows.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
}

void Wheel(QWidget *target, int delta, Qt::KeyboardModifiers mods,
           Qt::MouseButtons buttons = Qt::NoButton)
{
    // The pointer is put in the middle of the target, in both local and global coordinates.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // Only the angle is filled in, not the pixel distance. 120 is one notch of a common wheel, and
    // a negative value turns it toward the user.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), buttons, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

class PreviewDisplayTest : public ::testing::Test {
protected:
    // The handlers are attached after the window is sized and shown, so the counters start with
    // what the test itself does.
    void SetUp() override
    {
        preview.resize(500, 400);
        preview.show();
        preview.OnChange = [this] { ++changes; };
        preview.OnZoomChange = [this] { ++zoomChanges; };
    }
    TPrintPreview preview;
    int changes = 0;
    int zoomChanges = 0;
};

} // namespace

TEST_F(PreviewDisplayTest, NothingShowsBeforeTheFirstPageCloses)
{
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_FALSE(preview.PageView()->isVisible());
    preview.BeginDoc();
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_FALSE(preview.PageView()->isVisible());
    // Closes page 1 and opens page 2. Only a stored page can be shown, so this is the moment the
    // view appears.
    preview.NewPage();
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_TRUE(preview.PageView()->isVisible());
    // The first page may raise more than one change, so its count is taken as the base. After that
    // NewPage() stores page 2 and EndDoc() page 3, one change each.
    const int afterFirst = changes;
    EXPECT_GE(afterFirst, 1);
    preview.NewPage();
    preview.EndDoc();
    EXPECT_EQ(preview.CurrentPage(), 1); // stays on its page while pages are added
    EXPECT_EQ(preview.TotalPages(), 3);
    EXPECT_EQ(changes, afterFirst + 2);
    preview.Clear();
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_FALSE(preview.PageView()->isVisible());
}

TEST_F(PreviewDisplayTest, ZoomIsHeldToItsLimitsInFreeMode)
{
    RecordPages(preview, 1);
    struct Case {
        int asked;
        int zoom;
    };
    // 5 is raised to the lower limit of 10 and 900 cut to the upper limit of 500. The case of 10
    // comes last so that the repeated SetZoom(10) below changes nothing.
    for (const Case &c : {Case{5, 10}, Case{900, 500}, Case{150, 150}, Case{10, 10}}) {
        SCOPED_TRACE(c.asked);
        preview.SetZoom(c.asked);
        EXPECT_EQ(preview.Zoom(), c.zoom);
        EXPECT_EQ(preview.ZoomMode(), zmFree);
        // The border lies on both sides and the shadow on one. Neither grows with the zoom, so
        // they are taken off before the paper's height is compared.
        const int frame = 2 * preview.PageView()->BorderSize() + preview.PageView()->ShadowSize();
        EXPECT_EQ(preview.PageView()->height() - frame,
                  MulDiv(preview.PagePixelHeight(), c.zoom, 100));
    }
    const int before = zoomChanges;
    preview.SetZoom(10); // unchanged: no event
    EXPECT_EQ(zoomChanges, before);
}

TEST_F(PreviewDisplayTest, WholePageFitsATallPageByItsHeight)
{
    RecordPages(preview, 1);
    // Starting from a free zoom of 100 makes the switch to zmWholePage a real change, which must
    // raise exactly one event.
    preview.SetZoom(100);
    zoomChanges = 0;
    preview.SetZoomMode(zmWholePage);
    // This is the room without any scroll bars, and a page that fits whole needs none.
    const QSize room = preview.maximumViewportSize();
    ASSERT_LT(room.height(), preview.PagePixelHeight());
    EXPECT_EQ(preview.PageView()->height(), room.height());
    EXPECT_LE(preview.PageView()->width(), room.width());
    EXPECT_FALSE(preview.CanScrollVert());
    EXPECT_FALSE(preview.CanScrollHorz());
    const int frame = 2 * preview.PageView()->BorderSize() + preview.PageView()->ShadowSize();
    // The zoom is worked back from the fitted height. For example, a room of 400, a frame of 5 and
    // a page 1123 pixels high give 395 * 100 / 1123 = 35.2, so 35.
    EXPECT_EQ(preview.Zoom(),
              int(std::lround((room.height() - frame) * 100.0 / preview.PagePixelHeight())));
    EXPECT_EQ(zoomChanges, 1);

    // A wide window fits the width of a lying page instead.
    preview.resize(900, 300);
    preview.SetOrientation(poLandscape);
    // At 300 by 900 the window is far narrower than it is high, so the width becomes the tighter
    // limit for a lying page.
    preview.resize(300, 900);
    EXPECT_EQ(preview.PageView()->width(), preview.maximumViewportSize().width());

    preview.SetZoomMode(zmPageWidth);
    preview.resize(500, 400);
    EXPECT_TRUE(preview.CanScrollVert() || preview.PageView()->height() <= 400);
    // Fitting the width may leave the page higher than the window. The vertical bar then takes its
    // thickness from the room, which maximumViewportSize() does not allow for.
    EXPECT_EQ(preview.PageView()->width(),
              preview.maximumViewportSize().width() -
                  (preview.CanScrollVert()
                       ? preview.style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                       : 0));
}

TEST_F(PreviewDisplayTest, PagesMoveByKeysAndStopAtTheEnds)
{
    RecordPages(preview, 3);
    changes = 0;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int page;
        int changes;
    };
    // Each case goes on from the page the one before it reached, and the change counts are running
    // totals. Ctrl+PageUp goes from 3 to 1 in a single change.
    const Case cases[] = {
        {Qt::Key_PageUp, Qt::NoModifier, 1, 0},   // already on the first
        {Qt::Key_PageDown, Qt::NoModifier, 2, 1}, //
        {Qt::Key_PageDown, Qt::ControlModifier, 3, 2},
        {Qt::Key_PageDown, Qt::NoModifier, 3, 2},    // the last: nothing
        {Qt::Key_PageDown, Qt::ShiftModifier, 3, 2}, // not in the table
        {Qt::Key_PageUp, Qt::ControlModifier, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.mods));
        Key(&preview, c.key, c.mods);
        EXPECT_EQ(preview.CurrentPage(), c.page);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(PreviewDisplayTest, KeysScrollAndZoomByTheTable)
{
    RecordPages(preview, 1);
    preview.SetZoom(300);
    ASSERT_TRUE(preview.CanScrollHorz());
    ASSERT_TRUE(preview.CanScrollVert());
    // The bars need room for a whole viewport beyond the starting point of (400, 600). Otherwise
    // they would stop at their maximum and the expected moves would be wrong.
    ASSERT_GT(preview.horizontalScrollBar()->maximum(), 400 + preview.viewport()->width());
    ASSERT_GT(preview.verticalScrollBar()->maximum(), 600 + preview.viewport()->height());
    QScrollBar *h = preview.horizontalScrollBar();
    QScrollBar *v = preview.verticalScrollBar();
    const int hStep = h->singleStep();
    const int vStep = v->singleStep();
    const QSize client = preview.viewport()->size();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int dh, dv; // expected moves from (400, 600)
    };
    // Plain arrows move by a single step, Shift by one pixel and Ctrl by the size of the viewport.
    // Home and End go to the ends across, and with Ctrl to the ends up and down.
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, -hStep, 0},
        {Qt::Key_Right, Qt::NoModifier, hStep, 0},
        {Qt::Key_Left, Qt::ShiftModifier, -1, 0},
        {Qt::Key_Right, Qt::ShiftModifier, 1, 0},
        {Qt::Key_Right, Qt::ControlModifier, client.width(), 0},
        {Qt::Key_Up, Qt::NoModifier, 0, -vStep},
        {Qt::Key_Down, Qt::NoModifier, 0, vStep},
        {Qt::Key_Up, Qt::ShiftModifier, 0, -1},
        {Qt::Key_Down, Qt::ControlModifier, 0, client.height()},
        {Qt::Key_Up, Qt::ControlModifier, 0, -client.height()},
        {Qt::Key_Home, Qt::NoModifier, -400, 0},
        {Qt::Key_Home, Qt::ControlModifier, 0, -600},
        {Qt::Key_End, Qt::NoModifier, h->maximum() - 400, 0},
        {Qt::Key_End, Qt::ControlModifier, 0, v->maximum() - 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.mods));
        // Both bars go back to the start, so no case depends on the one before it.
        h->setValue(400);
        v->setValue(600);
        Key(&preview, c.key, c.mods);
        EXPECT_EQ(h->value(), 400 + c.dh);
        EXPECT_EQ(v->value(), 600 + c.dv);
    }
    // One step is 10: 300 goes to 310, and two steps down make 290.
    Key(&preview, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(preview.Zoom(), 310);
    Key(&preview, Qt::Key_Minus, Qt::KeypadModifier);
    Key(&preview, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(preview.Zoom(), 290);
    Key(&preview, Qt::Key_Plus, Qt::NoModifier); // only the keypad's
    EXPECT_EQ(preview.Zoom(), 290);
}

TEST_F(PreviewDisplayTest, TheWheelZoomsScrollsAndTurnsPages)
{
    RecordPages(preview, 3);
    preview.SetZoom(100);
    zoomChanges = 0;
    // Three notches toward the user with Ctrl, one of them in two halves.
    Wheel(preview.viewport(), -120, Qt::ControlModifier);
    // A notch and a half have been turned, but only the whole notch counts: 100 goes to 90. The
    // half is kept, and the next half completes it to 80.
    Wheel(preview.viewport(), -60, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 90);
    Wheel(preview.viewport(), -60, Qt::ControlModifier);
    Wheel(preview.viewport(), -120, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 70);
    // Three full notches, three events; the first half notch raised none.
    EXPECT_EQ(zoomChanges, 3);
    // 240 is two notches in one event, so the zoom goes from 70 to 90.
    Wheel(preview.viewport(), 240, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 90);

    // With Shift, or with the middle button held, a notch turns the page: toward the user is
    // forward, away is back.
    Wheel(preview.viewport(), -120, Qt::ShiftModifier);
    EXPECT_EQ(preview.CurrentPage(), 2);
    Wheel(preview.viewport(), 120, Qt::NoModifier, Qt::MiddleButton);
    EXPECT_EQ(preview.CurrentPage(), 1);
    Wheel(preview.viewport(), -120, Qt::AltModifier); // no step
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_EQ(preview.Zoom(), 90);

    preview.SetZoom(300);
    QScrollBar *v = preview.verticalScrollBar();
    v->setValue(100);
    Wheel(preview.viewport(), -120, Qt::NoModifier);
    EXPECT_EQ(v->value(), 100 + v->singleStep());
}

TEST_F(PreviewDisplayTest, DraggingThePageScrollsIt)
{
    RecordPages(preview, 1);
    preview.SetZoom(300);
    QScrollBar *h = preview.horizontalScrollBar();
    QScrollBar *v = preview.verticalScrollBar();
    h->setValue(100);
    v->setValue(100);
    QWidget *page = preview.PageView();
    EXPECT_EQ(page->cursor().shape(), preview.PaperView().HandCursor());
    const QPointF from(300, 300);
    // The events go to the page widget and not to the preview, with positions local to the page.
    QMouseEvent press(QEvent::MouseButtonPress, from, page->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &press);
    EXPECT_TRUE(preview.Panning());
    EXPECT_EQ(page->cursor().shape(), preview.PaperView().GrabCursor());
    // The pointer moves 20 left and 50 up and the paper follows it, so the bars grow by the same
    // amounts: 100 + 20 and 100 + 50.
    const QPointF to(280, 250);
    // No button causes a move, so the button is NoButton, while the held left button is in the
    // list of pressed ones. The release below is the other way round.
    QMouseEvent move(QEvent::MouseMove, to, page->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(page, &move);
    EXPECT_EQ(h->value(), 120);
    EXPECT_EQ(v->value(), 150);
    QMouseEvent release(QEvent::MouseButtonRelease, to, page->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page, &release);
    EXPECT_FALSE(preview.Panning());
    EXPECT_EQ(page->cursor().shape(), preview.PaperView().HandCursor());
}

TEST_F(PreviewDisplayTest, ThumbnailViewsFollowThePages)
{
    // Writes down the calls in order: a full update as "rebuild", a light one as "mark", and a
    // single repaint with its index.
    struct TViewLog : IThumbnailView {
        QStringList calls;
        void UpdateThumbnails(bool rebuild) override
        {
            calls << (rebuild ? QStringLiteral("rebuild") : QStringLiteral("mark"));
        }
        void RepaintThumbnail(int index) override { calls << QStringLiteral("paint%1").arg(index); }
    } log;
    preview.AttachThumbnailView(&log);
    // A second entry for the same view would double each call in the log.
    preview.AttachThumbnailView(&log); // once
    RecordPages(preview, 2);
    // Starting the document clears the pages, then each page arrives.
    EXPECT_EQ(log.calls, (QStringList{"rebuild", "rebuild", "rebuild"}));
    preview.SetCurrentPage(2);
    // The store counts from 0 and the preview from 1, so index 1 is the current page 2. Its
    // rewrite repaints that one thumbnail and rebuilds nothing.
    preview.Pages().GetMetafile(1);
    preview.Pages().CachedPageChanged();
    EXPECT_EQ(log.calls, (QStringList{"rebuild", "rebuild", "rebuild", "mark", "paint1"}));
    // The log is a local that dies before the fixture's preview, so it must be detached before the
    // test ends.
    preview.DetachThumbnailView(&log);
    preview.SetCurrentPage(1);
    EXPECT_EQ(log.calls.size(), 5);
}

TEST_F(PreviewDisplayTest, AnAnnotationIsDrawnOverTheShownPage)
{
    RecordPages(preview, 2);
    QList<int> annotated;
    // The handler gets the page number counted from 1 and a canvas in paper units, so this
    // rectangle covers the whole A4 sheet.
    preview.OnAnnotation = [&](int pageNo, QPainter &canvas) {
        annotated << pageNo;
        canvas.fillRect(QRect(0, 0, 21000, 29700), Qt::red);
    };
    preview.SetAnnotation(true);
    preview.SetCurrentPage(2);
    // Switching the annotation on draws page 1 anew, and moving to page 2 draws that one: one call
    // each.
    EXPECT_EQ(annotated, (QList<int>{1, 2}));
    // Paints the picture now, without waiting for a paint event, so its pixels can be read.
    preview.PageView()->UpdateBitmap();
    const QImage &shown = preview.PageView()->Bitmap();
    const QRect sheet = preview.PageView()->GetPageRect();
    EXPECT_EQ(shown.pixelColor(sheet.center()), QColor(Qt::red));
    preview.SetAnnotation(false);
    preview.PageView()->UpdateBitmap();
    EXPECT_NE(preview.PageView()->Bitmap().pixelColor(sheet.center()), QColor(Qt::red));
}

TEST_F(PreviewDisplayTest, ThreeA4PagesOnPaperAndOnScreen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("three.pdf"));
    TPdfPrinterScope pdf(file);
    RecordPages(preview, 3);
    preview.Print();
    ASSERT_EQ(pdf.Pages(), 3);

    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    ASSERT_FALSE(pdfinfo.isEmpty()) << "pdfinfo (poppler-utils) is needed";
    QProcess info;
    // The page range makes pdfinfo print a size line for each page, and the loop below counts
    // those lines.
    info.start(pdfinfo, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                         QStringLiteral("3"), file});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))))
        << out.toStdString();
    const QRegularExpression sizes(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    int pages = 0;
    for (auto match = sizes.globalMatch(out); match.hasNext(); ++pages) {
        const auto m = match.next();
        // A4 is about 595.28 by 841.89 points, hence the rounding.
        EXPECT_EQ(std::lround(m.captured(1).toDouble()), 595);
        EXPECT_EQ(std::lround(m.captured(2).toDouble()), 842);
    }
    EXPECT_EQ(pages, 3) << out.toStdString();

    // Each page's text is on its own sheet.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty());
    QProcess text;
    // Only page 2 is taken out, and the dash sends the text to standard output.
    text.start(pdftotext, {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                           QStringLiteral("2"), file, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString second = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(second.contains(QStringLiteral("Page 2"))) << second.toStdString();
    // The last line of the page, so the text was not cut off on the way.
    EXPECT_TRUE(second.contains(QStringLiteral("Line 20 of page 2")));
    // The lines say "page" in small letters, so only a stray heading could match.
    EXPECT_FALSE(second.contains(QStringLiteral("Page 1")));

    preview.SetCurrentPage(2);
    // Lets pending layout and painting finish before the window is grabbed.
    QApplication::processEvents();
    const QImage shot = preview.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("print_preview_page2.png")));
    EXPECT_GT(SampledColours(shot, 2, preview.PageView()->geometry()), 2);
}
