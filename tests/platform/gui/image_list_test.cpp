// Image lists: masking, replacing, copying and the round trip through the component stream.
#include "platform/classes/filer.h"
#include "platform/classes/persistent.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/streams.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Tests an image list's pixels and its streaming. Solid makes images of one colour, so a single
// pixel read back identifies the image and its place in the list. The stream tests write a list to
// memory, go back to the start and read it into another list, which may already hold images or be
// given damaged bytes.
QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ImageList, AddMaskedClearsOnlyTheMaskColour)
{
    TImageList list(nullptr);
    QImage image = Solid(16, 16, QColor(255, 0, 255));
    image.setPixel(3, 4, qRgb(10, 20, 30));
    list.AddMasked(image, QColor(255, 0, 255));
    const QImage stored = list.Image(0);
    // Only the alpha is checked, as the colour beneath a masked pixel does not matter.
    EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);
    // qRgb sets alpha to 255, so this also shows that the pixel stayed opaque.
    EXPECT_EQ(stored.pixel(3, 4), qRgb(10, 20, 30));
}

TEST(ImageList, ReplaceScalesAndIgnoresBadIndexes)
{
    TImageList list(nullptr);
    list.SetWidth(8);
    list.SetHeight(8);
    list.Add(Solid(8, 8, Qt::red));
    list.Replace(0, Solid(32, 32, Qt::blue));
    // Index 5 does not exist in a list of one: the call neither fails nor appends, and the count
    // stays 1.
    list.Replace(5, Solid(8, 8, Qt::green));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Image(0).size(), QSize(8, 8));
    EXPECT_EQ(QColor(list.Image(0).pixel(4, 4)), QColor(Qt::blue));
}

TEST(ImageList, StreamsSizeAndImagesInOrder)
{
    RegisterClass<TImageList>();
    TImageList list(nullptr);
    list.SetWidth(20);
    list.SetHeight(20);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    for (const QColor &c : colours) list.Add(Solid(20, 20, c));
    // One opaque pixel on a transparent image shows that alpha is stored per pixel.
    QImage seeThrough = Solid(20, 20, Qt::transparent);
    seeThrough.setPixel(1, 1, qRgb(1, 2, 3));
    list.Add(seeThrough);

    TMemoryStream stream;
    WriteComponentToStream(&stream, &list);
    // Writing leaves the position at the end, and reading starts from the current position.
    stream.SetPosition(0);
    TImageList copy(nullptr);
    ReadComponentFromStream(&stream, &copy);

    EXPECT_EQ(copy.Width(), 20);
    EXPECT_EQ(copy.Height(), 20);
    ASSERT_EQ(copy.Count(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QColor(copy.Image(i).pixel(10, 10)), colours[i]) << i;
    EXPECT_EQ(qAlpha(copy.Image(3).pixel(5, 5)), 0);
    EXPECT_EQ(copy.Image(3).pixel(1, 1), qRgb(1, 2, 3));
}

TEST(ImageList, EmptyListWritesNoImagesAndReadsEmpty)
{
    TImageList list(nullptr);
    list.SetWidth(24);
    TMemoryStream stream;
    WriteComponentToStream(&stream, &list);
    stream.SetPosition(0);
    TImageList copy(nullptr);
    // An image already in the target shows that a stream without an image value leaves the list as
    // it was, while the width is still read.
    copy.Add(Solid(16, 16, Qt::red));
    ReadComponentFromStream(&stream, &copy);
    EXPECT_EQ(copy.Width(), 24);
    EXPECT_EQ(copy.Count(), 1) << "a list without images stores no image value";
}

TEST(ImageList, DamagedImageValueIsAReadError)
{
    TImageList list(nullptr);
    list.Add(Solid(16, 16, Qt::red));
    TMemoryStream stream;
    WriteComponentToStream(&stream, &list);
    QByteArray bytes = stream.Bytes();
    const int at = bytes.indexOf("\x89PNG");
    // indexOf gives -1 when nothing is found, and 0 would mean that no component data precedes the
    // image.
    ASSERT_GT(at, 0);
    // One byte is replaced and none added, so the lengths in the stream still fit and the error
    // comes from the image itself.
    bytes[at + 1] = 'X'; // no longer a PNG file
    TMemoryStream damaged(bytes);
    TImageList copy(nullptr);
    EXPECT_THROW(ReadComponentFromStream(&damaged, &copy), EReadError);
}
