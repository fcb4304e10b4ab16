// Pictures of controls: a scrolled form is rendered whole from its origin, hidden panels are left
// out, and what a control shows is saved as a JPEG file.

#include "lumivane/controls/control_pictures.h"
#include "platform/graphics/bitmaps.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The panel is a child of `parent`, which deletes it. A plain child widget leaves its background
// to its parent, so auto fill is switched on; without it the Window colour in the palette would
// not be painted and the pixel checks would have nothing to find.
QWidget *Panel(QWidget *parent, const QRect &place, const QColor &colour)
{
    auto *panel = new QWidget(parent);
    panel->setGeometry(place);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, colour);
    panel->setPalette(pal);
    return panel;
}

// A form of 400 × 900 pixels in a scroll area of 300 × 200: a red panel at its top, a green
// one at its bottom, a blue one hidden in the middle with a yellow one on it.
class ControlPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        area.resize(300, 200);
        auto *form = new QWidget;
        form->resize(400, 900);
        Panel(form, QRect(10, 10, 100, 50), Qt::red);
        Panel(form, QRect(10, 820, 100, 50), Qt::green);
        hidden = Panel(form, QRect(10, 400, 200, 100), Qt::blue);
        Panel(hidden, QRect(10, 10, 50, 50), Qt::yellow);
        // Hidden explicitly, so showing the scroll area later does not bring this panel back. The
        // yellow panel was not hidden itself; it is missing only because its parent is.
        hidden->hide();
        area.setWidget(form);
        area.show();
        // Pending layout and show events run first, so that the scroll bars have their ranges.
        // With a maximum still at zero the form would stay at its origin and no test would start
        // from a scrolled form.
        QApplication::processEvents();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
        area.horizontalScrollBar()->setValue(50);
    }

    // The area owns the form given to setWidget, and through it the panels, so `hidden` is a
    // borrowed pointer that dies with the area.
    QScrollArea area;
    QWidget *hidden = nullptr;
};

TEST_F(ControlPicturesTest, AScrolledFormIsRenderedWholeFromItsOrigin)
{
    const QImage picture = TControlPrinter(&area).Render();
    SaveScreenshot(picture, QStringLiteral("control_picture.png"));
    EXPECT_EQ(picture.size(), QSize(400, 900));
    // Red covers rows 10 to 59 and green rows 820 to 869. An area 200 pixels high cannot show both
    // at once, so finding both proves more than the visible part was rendered.
    EXPECT_EQ(picture.pixelColor(50, 30), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(50, 840), QColor(Qt::green));
    EXPECT_EQ(area.verticalScrollBar()->value(), 0) << "the form is left at its origin";
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0);
}

TEST_F(ControlPicturesTest, AHiddenPanelAndWhatLiesOnItAreMissing)
{
    const QImage before = TControlPrinter(&area).Render();
    // In form coordinates the yellow panel covers x 20 to 69 and y 410 to 459, as its place is
    // relative to the blue one. Point (100, 450) is therefore blue alone, and (30, 430) is yellow
    // on blue.
    EXPECT_NE(before.pixelColor(100, 450), QColor(Qt::blue));
    EXPECT_NE(before.pixelColor(30, 430), QColor(Qt::yellow));
    hidden->show();
    const QImage after = TControlPrinter(&area).Render();
    EXPECT_EQ(after.pixelColor(100, 450), QColor(Qt::blue));
    EXPECT_EQ(after.pixelColor(30, 430), QColor(Qt::yellow));
}

TEST_F(ControlPicturesTest, PicturesGoToGraphicsAndTheClipboard)
{
    TBitmap bitmap;
    CopyControlImage(&area, &bitmap);
    EXPECT_EQ(bitmap.Width(), 400);
    EXPECT_EQ(bitmap.Height(), 900);
    PrintControlImage(&area);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(400, 900));
}

TEST_F(ControlPicturesTest, SaveAsJpegWritesThePictureOfTheWindow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("form.") + GetJpegExtension());
    // The empty name is tried first, while the folder holds nothing; after the real save the
    // emptiness check would be meaningless.
    SaveControlAsJpeg(QString(), &area, 80);
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing for an empty name";
    SaveControlAsJpeg(file, &area, 80);
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    ASSERT_FALSE(saved.isNull());
    // Unlike Render, which gives the form's 400 × 900, the file has the size of the scroll area's
    // own window.
    EXPECT_EQ(saved.size(), area.frameGeometry().size()) << "the window with its frame";
    EXPECT_TRUE(GetJpegFilter().contains(QStringLiteral("*.jpg")));
}

} // namespace
