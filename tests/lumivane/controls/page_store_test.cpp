// The page store: pages back to back in memory or a temporary file, rewritten in place when
// the cached page changes, one page held as a picture; and the page view's frame sizes.

#include "lumivane/controls/page_store.h"
#include "lumivane/controls/paper_preview.h"
#include "platform/rtl/exceptions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

/// A page that writes the text at a place of its own.
QPicture TextPage(const QString &text, int y = 100)
{
    // A null return or an open recording would spoil the byte comparisons, so the picture is built
    // and closed here in one go; pages that differ only in text share the point (50, y).
    QPicture picture;
    QPainter painter(&picture);
    painter.drawText(QPoint(50, y), text);
    // The recording is closed before the picture is copied out, because QPicture completes its
    // data when the painter ends.
    painter.end();
    return picture;
}

// Records a drawn image after a line, so a search for images has to look past the first command.
// TextPage() records no image and serves as the opposite case.
QPicture ImagePage()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPicture picture;
    QPainter painter(&picture);
    painter.drawLine(0, 0, 100, 100);
    painter.drawImage(QPoint(10, 10), image);
    painter.end();
    return picture;
}

// Pictures have no comparison of their own, so two pages count as equal when their saved bytes are
// equal. The length is also what a page should take up in the store's stream.
QByteArray Bytes(const QPicture &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // QPicture::save() is not const, hence the cast.
    const_cast<QPicture &>(picture).save(&buffer);
    return bytes;
}

/// A store of three pages "one", "two", "three".
void FillThree(TMetafileList &store)
{
    store.Add(TextPage(QStringLiteral("one")));
    store.Add(TextPage(QStringLiteral("two")));
    store.Add(TextPage(QStringLiteral("three")));
}

// The parameter goes straight to SetUseTempFile(): false keeps the pages in memory, true in a
// file. Both must give the same offsets, sizes and bytes.
class PageStoreTest : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(PageStoreTest, PagesLieBackToBackAndReadBackAsSaved)
{
    TMetafileList store;
    store.SetUseTempFile(GetParam());
    int changes = 0;
    store.OnChange = [&] { ++changes; };
    const QPicture pages[] = {TextPage(QStringLiteral("one")), TextPage(QStringLiteral("two"))};
    EXPECT_EQ(store.Add(pages[0]), 0);
    EXPECT_EQ(store.Add(pages[1]), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store.Offset(0), 0);
    // Page 1 starts exactly where the saved bytes of page 0 end, so there is no header or padding
    // between pages.
    EXPECT_EQ(store.Offset(1), Bytes(pages[0]).size());
    EXPECT_EQ(store.StreamSize(), Bytes(pages[0]).size() + Bytes(pages[1]).size());
    // Read in reverse order, so each page has to be found by its own offset and not by reading on
    // from the last one.
    EXPECT_EQ(Bytes(store.GetMetafile(1)), Bytes(pages[1]));
    EXPECT_EQ(Bytes(store.GetMetafile(0)), Bytes(pages[0]));
    // With two pages the valid indexes are 0 and 1; 2 is the first one past the end.
    EXPECT_THROW(store.GetMetafile(2), EListError);
    EXPECT_THROW(store.GetMetafile(-1), EListError);
}

TEST_P(PageStoreTest, AGrownPageMovesTheLaterPagesAndKeepsTheirBytes)
{
    TMetafileList store;
    store.SetUseTempFile(GetParam());
    FillThree(store);
    const QByteArray third = Bytes(store.GetMetafile(2));
    const std::int64_t thirdAt = store.Offset(2);
    const std::int64_t size = store.StreamSize();
    // Fifty more characters of text are a hundred more bytes of page.
    const QPicture grown = TextPage(QStringLiteral("two") + QString(50, u'x'));
    // The checks below add exactly 100 to offset and size, so the test stops here if the growth
    // differs.
    ASSERT_EQ(Bytes(grown).size() - Bytes(TextPage(QStringLiteral("two"))).size(), 100);

    int changedIndex = -1;
    store.OnCurrentChange = [&](int index) { changedIndex = index; };
    // GetMetafile() returns a reference to the cached picture. Assigning through it changes that
    // picture, and CachedPageChanged() then writes it to the stream and reports the index.
    store.GetMetafile(1) = grown;
    store.CachedPageChanged();
    EXPECT_EQ(changedIndex, 1);
    EXPECT_EQ(store.Offset(2), thirdAt + 100);
    EXPECT_EQ(store.StreamSize(), size + 100);
    // Reading page 2 pushes page 1 out of the one-page cache, so the next line sees what was
    // written to the stream, not the picture still in hand.
    EXPECT_EQ(Bytes(store.GetMetafile(2)), third);
    EXPECT_EQ(Bytes(store.GetMetafile(1)), Bytes(grown));
}

TEST_P(PageStoreTest, AShrunkPageCutsTheStream)
{
    // Index 1 has a page behind it that must move down; index 2 has none, so only the end is cut
    // off.
    for (int index : {1, 2}) { // in the middle and at the end
        SCOPED_TRACE(index);
        TMetafileList store;
        store.SetUseTempFile(GetParam());
        store.Add(TextPage(QStringLiteral("one")));
        store.Add(TextPage(QStringLiteral("two") + QString(50, u'x')));
        store.Add(TextPage(QStringLiteral("three") + QString(50, u'x')));
        const QByteArray first = Bytes(store.GetMetafile(0));
        const QByteArray third = Bytes(store.GetMetafile(2));
        const std::int64_t size = store.StreamSize();
        const QPicture shorter = TextPage(QStringLiteral("t"));
        // Measured before the change, since PageSize() gives the new length afterwards.
        const std::int64_t cut = store.PageSize(index) - Bytes(shorter).size();
        ASSERT_GT(cut, 0);
        store.GetMetafile(index) = shorter;
        store.CachedPageChanged();
        EXPECT_EQ(store.StreamSize(), size - cut);
        EXPECT_EQ(store.PageSize(index), Bytes(shorter).size());
        EXPECT_EQ(Bytes(store.GetMetafile(0)), first);
        // For index 2 the third page is itself the shortened one, and its old bytes no longer
        // apply.
        if (index == 1) EXPECT_EQ(Bytes(store.GetMetafile(2)), third);
        EXPECT_EQ(Bytes(store.GetMetafile(index)), Bytes(shorter));
    }
}

TEST_P(PageStoreTest, ReadingTheSamePageTwiceLoadsItOnce)
{
    TMetafileList store;
    store.SetUseTempFile(GetParam());
    FillThree(store);
    // The first read loads, the second finds page 1 cached: one load. Page 0 then replaces it and
    // page 1 must be loaded again, which makes three. Adding pages counts as no load.
    store.GetMetafile(1);
    store.GetMetafile(1);
    EXPECT_EQ(store.Loads(), 1);
    EXPECT_EQ(store.CachedIndex(), 1);
    store.GetMetafile(0);
    store.GetMetafile(1);
    EXPECT_EQ(store.Loads(), 3);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, PageStoreTest, ::testing::Bool());

TEST(PageStore, TheTemporaryFileGoesWithClearAndWithTheSwitchToMemory)
{
    TMetafileList store;
    store.SetUseTempFile(true);
    EXPECT_TRUE(store.TempFileName().isEmpty()); // made with the first page
    FillThree(store);
    const QString file = store.TempFileName();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("PP")));
    EXPECT_TRUE(QFile::exists(file));
    // The size comes from the file system, so pages must have been written out by now.
    EXPECT_EQ(QFileInfo(file).size(), store.StreamSize());

    // Set after the pages were added, so only the change made by Clear() is counted.
    int changes = 0;
    store.OnChange = [&] { ++changes; };
    store.Clear();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.CachedIndex(), -1);
    EXPECT_EQ(changes, 1);

    FillThree(store);
    const QString second = store.TempFileName();
    ASSERT_TRUE(QFile::exists(second));
    // Page 1 is cached at the switch. Page 0 is read first afterwards, so page 1 then has to come
    // from the memory stream.
    const QByteArray two = Bytes(store.GetMetafile(1));
    store.SetUseTempFile(false);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(store.TempFileName().isEmpty());
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(Bytes(store.GetMetafile(0)), Bytes(TextPage(QStringLiteral("one"))));
    EXPECT_EQ(Bytes(store.GetMetafile(1)), two);

    // And back into a new file.
    store.SetUseTempFile(true);
    EXPECT_TRUE(QFile::exists(store.TempFileName()));
    EXPECT_EQ(Bytes(store.GetMetafile(2)), Bytes(TextPage(QStringLiteral("three"))));
}

TEST(PageStore, PagesThatDrawImagesAreMarked)
{
    TMetafileList store;
    store.Add(TextPage(QStringLiteral("text only")));
    store.Add(ImagePage());
    EXPECT_FALSE(store.DrawsImages(0));
    EXPECT_TRUE(store.DrawsImages(1));
    // The mark belongs to the page's present content: rewriting the page without its image must
    // take it away.
    store.GetMetafile(1) = TextPage(QStringLiteral("no more image"));
    store.CachedPageChanged();
    EXPECT_FALSE(store.DrawsImages(1));
}

TEST(PaperView, FrameSizesKeepThePaperSize)
{
    TPaperPreview view;
    EXPECT_EQ(view.PaperWidth(), 105);
    EXPECT_EQ(view.PaperHeight(), 148);
    // The paper's 105, a border of 1 on both sides and a shadow of 3 on one side give 110. A
    // border of 3 makes it 105 + 6 + 3 = 114, with the paper starting at (3, 3).
    EXPECT_EQ(view.width(), 105 + 2 + 3);
    view.SetBorderSize(3);
    EXPECT_EQ(view.PaperWidth(), 105);
    EXPECT_EQ(view.width(), 105 + 6 + 3);
    EXPECT_EQ(view.GetPageRect(), QRect(3, 3, 105, 148));
    view.SetShadowSize(0);
    EXPECT_EQ(view.PaperHeight(), 148);
    EXPECT_EQ(view.height(), 148 + 6);
}

TEST(PaperView, PaintsFrameShadowAndContentIntoItsPicture)
{
    TPaperPreview view;
    view.SetPaperSize(40, 30);
    view.resize(view.size()); // a hidden widget gets its picture when it is sized
    // Resizing to the size it already has brings no event by itself, so one is sent by hand.
    QResizeEvent resize(view.size(), QSize());
    QCoreApplication::sendEvent(&view, &resize);
    int paints = 0;
    view.OnPaint = [&](TPaperPreview *, QPainter &canvas, const QRect &page) {
        ++paints;
        // The page is 40 by 30 at (1, 1), so the blue covers x 11 to 30 and y 11 to 20. Point (20,
        // 15) lies inside it, while (2, 2) is still bare paper.
        canvas.fillRect(page.adjusted(10, 10, -10, -10), Qt::blue);
    };
    view.UpdateBitmap();
    ASSERT_TRUE(view.BitmapValid());
    const QImage &picture = view.Bitmap();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));                   // border
    // The view is 40 + 2 + 3 = 45 wide, so x = 44 is the last column of the shadow.
    EXPECT_EQ(picture.pixel(view.width() - 1, 10), view.ShadowColor().rgb()); // shadow
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));                   // paper
    EXPECT_EQ(picture.pixelColor(20, 15), QColor(Qt::blue));                  // content
    view.UpdateBitmap();
    EXPECT_EQ(paints, 1); // the content is cached until refreshed
    view.Refresh();
    view.UpdateBitmap();
    EXPECT_EQ(paints, 2);
}

TEST(PaperView, OptionsFireOnChangeOnlyForNewValuesAndReachTheView)
{
    TPaperPreviewOptions options;
    int changes = 0;
    options.OnChange = [&] { ++changes; };
    // 1 is already the border width, so nothing fires; the two new values below fire once each.
    options.SetBorderWidth(1);
    EXPECT_EQ(changes, 0);
    options.SetBorderWidth(2);
    options.SetPaperColor(Qt::yellow);
    EXPECT_EQ(changes, 2);
    TPaperPreviewOptions copy;
    copy.Assign(options);
    EXPECT_EQ(copy.BorderWidth(), 2);
    EXPECT_EQ(copy.PaperColor(), QColor(Qt::yellow));
    TPaperPreview view;
    options.AssignTo(view);
    EXPECT_EQ(view.BorderSize(), 2);
    EXPECT_EQ(view.PaperColor(), QColor(Qt::yellow));
    EXPECT_EQ(view.PaperWidth(), 105);
}

TEST(PageStore, AThousandPagesInAFileKeepOnlyOnePageAsAPicture)
{
    TMetafileList store;
    store.SetUseTempFile(true);
    std::int64_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        const QPicture page = TextPage(QStringLiteral("page %1").arg(i));
        total += Bytes(page).size();
        store.Add(page);
    }
    // Offsets must stay 64 bits wide, or a stream past 2 GB could not be addressed.
    static_assert(std::is_same_v<decltype(store.Offset(0)), std::int64_t>);
    EXPECT_EQ(store.Count(), 1000);
    EXPECT_EQ(store.StreamSize(), total);
    EXPECT_EQ(QFileInfo(store.TempFileName()).size(), total); // the pages are in the file
    // Adding writes a page without caching it, so no picture is held yet.
    EXPECT_EQ(store.CachedIndex(), -1);
    // Last, first, then middle: each read replaces the page before it, which makes three loads and
    // leaves 500 cached.
    EXPECT_EQ(Bytes(store.GetMetafile(999)), Bytes(TextPage(QStringLiteral("page 999"))));
    EXPECT_EQ(Bytes(store.GetMetafile(0)), Bytes(TextPage(QStringLiteral("page 0"))));
    EXPECT_EQ(Bytes(store.GetMetafile(500)), Bytes(TextPage(QStringLiteral("page 500"))));
    EXPECT_EQ(store.Loads(), 3);
    EXPECT_EQ(store.CachedIndex(), 500);
}
