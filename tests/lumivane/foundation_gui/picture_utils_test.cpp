/*
 * Checks the picture helpers: loading a graphic from a blob chosen by its leading bytes, fitting a
 * picture into a rectangle, and reading the palette size and the pixels of a device-independent
 * bitmap. Most image data is built in memory from one small green image with a single red pixel,
 * whose place and colour tell whether the pixels came through unchanged.
 */
#include "lumivane/foundation_gui/picture_utils.h"

#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QImage sampleImage()
{
    // Width and height differ so that swapped sides are noticed. The red pixel is in row 1 of 4
    // and would land in row 2 if the rows came out upside down.
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 0));
    image.setPixelColor(2, 1, QColor(255, 0, 0));
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A one-row client data set whose graphic field holds the bytes (or null).
struct BlobHolder {
    explicit BlobHolder(const QByteArray &bytes, bool null = false)
    {
        ds.FieldDefs().Add("PIC", ftGraphic);
        ds.FieldDefs().Add("NAME", ftString, 10);
        ds.CreateDataSet();
        ds.Append();
        field = static_cast<TBlobField *>(ds.FieldByName(QStringLiteral("PIC")));
        // Leaving out this call keeps the field of the new row null.
        if (!null) field->SetAsBytes(bytes);
        // The text starts like a bitmap signature, so a loader that ignored the field's type could
        // be misled by it.
        ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("BM"));
        ds.Post();
    }
    TClientDataSet ds;
    TBlobField *field = nullptr;
};

// Builds a DIB header that is zero except for its size, bit count and number of used colours. The
// 12-byte core header has its bit count at offset 10 and no colour count, so used is ignored
// there; the longer info header has them at 14 and 32.
QByteArray header(quint32 size, quint16 bits, quint32 used)
{
    QByteArray h(int(size), '\0');
    qToLittleEndian<quint32>(size, h.data());
    if (size == 12) {
        qToLittleEndian<quint16>(bits, h.data() + 10);
    } else {
        qToLittleEndian<quint16>(bits, h.data() + 14);
        qToLittleEndian<quint32>(used, h.data() + 32);
    }
    return h;
}

} // namespace

TEST(PictureUtils, BlobSignaturesChooseTheGraphic)
{
    const QImage image = sampleImage();
    const QByteArray bmp = encoded(image, "BMP");
    // Eight bytes go in front of the bitmap; the second four of them are then overwritten with the
    // bitmap's size in little-endian order.
    QByteArray own = QByteArray::fromHex("0100000000000000") + bmp;
    qToLittleEndian<quint32>(quint32(bmp.size()), own.data() + 4);
    struct {
        const char *label;
        QByteArray bytes;
        bool picture;
    } cases[] = {
        {"bitmap", bmp, true},
        {"jpeg", encoded(image, "JPEG"), true},
        {"graphic field form", own, true},
        {"two bytes", QByteArray("BM"), false},
        {"metafile", QByteArray::fromHex("d7cdc69a0000") + bmp, false},
        {"unknown", QByteArray("PK\x03\x04 zip"), false},
        {"bitmap signature, broken data", QByteArray("BM broken"), false},
    };
    for (const auto &c : cases) {
        BlobHolder blob(c.bytes);
        TPicture picture;
        picture.Bitmap()->SetImage(image); // cleared first in every case
        TMemoryStream work;
        LoadPictureFromBlob(&work, &picture, blob.field);
        EXPECT_EQ(!IsPictureEmpty(&picture), c.picture) << c.label;
        // The work stream comes back empty in each case, whether the data was loaded or refused.
        EXPECT_EQ(work.Size(), 0) << c.label;
        if (c.picture) {
            EXPECT_EQ(picture.Width(), 5) << c.label;
            EXPECT_EQ(picture.Height(), 4) << c.label;
        }
    }
    const QImage back = [&] {
        BlobHolder blob(bmp);
        TPicture picture;
        // The work stream may be null; the picture is loaded all the same.
        LoadPictureFromBlob(nullptr, &picture, blob.field);
        return picture.Graphic()->Image();
    }();
    EXPECT_EQ(back.pixelColor(2, 1), QColor(255, 0, 0));
}

TEST(PictureUtils, NoFieldOrNullLeavesNoPicture)
{
    TPicture picture;
    picture.Bitmap()->SetImage(sampleImage());
    LoadPictureFromBlob(nullptr, &picture, nullptr);
    EXPECT_TRUE(IsPictureEmpty(&picture));

    picture.Bitmap()->SetImage(sampleImage());
    BlobHolder null(QByteArray(), true);
    LoadPictureFromBlob(nullptr, &picture, null.field);
    EXPECT_TRUE(IsPictureEmpty(&picture));

    picture.Bitmap()->SetImage(sampleImage());
    LoadPictureFromBlob(nullptr, &picture, null.ds.FieldByName(QStringLiteral("NAME")));
    EXPECT_TRUE(IsPictureEmpty(&picture));
}

TEST(PictureUtils, FitPictureRect)
{
    // The scale is the smaller of the two side ratios, and the spare room is halved. 200x100 in
    // 100x100 gives min(0.5, 1) = 0.5, so 100x50 with (100 - 50) / 2 = 25 above it. Small pictures
    // are enlarged, halves round to the even number, and an empty picture or rectangle gives the
    // rectangle back unchanged.
    struct {
        QRect rect;
        QSize picture;
        QRect fitted;
    } cases[] = {
        {QRect(0, 0, 100, 100), {200, 100}, QRect(0, 25, 100, 50)},
        {QRect(0, 0, 100, 100), {100, 200}, QRect(25, 0, 50, 100)},
        {QRect(10, 20, 100, 50), {100, 50}, QRect(10, 20, 100, 50)},
        {QRect(0, 0, 10, 10), {4, 1}, QRect(0, 4, 10, 2)},  // 2.5 rounds to 2, offset 4
        {QRect(0, 0, 10, 10), {4, 3}, QRect(0, 1, 10, 8)},  // 7.5 rounds to 8, offset 1
        {QRect(0, 0, 10, 10), {0, 3}, QRect(0, 0, 10, 10)}, // no area
        {QRect(0, 0, 0, 10), {4, 3}, QRect(0, 0, 0, 10)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitPictureRect(c.rect, c.picture.width(), c.picture.height()), c.fitted)
            << c.picture.width() << "x" << c.picture.height();
}

TEST(PictureUtils, DibPaletteSizes)
{
    // Without a colour count the palette has 2 to the power of the bit count: 2, 16 and 256
    // entries for 1, 4 and 8 bits. A count takes precedence, as with 12 and 5, and 24 bits without
    // one have no palette.
    EXPECT_EQ(DIBPaletteSize(header(12, 1, 0)), 2);
    EXPECT_EQ(DIBPaletteSize(header(12, 8, 0)), 256);
    EXPECT_EQ(DIBPaletteSize(header(40, 4, 0)), 16);
    EXPECT_EQ(DIBPaletteSize(header(40, 8, 12)), 12);
    EXPECT_EQ(DIBPaletteSize(header(40, 24, 0)), 0);
    EXPECT_EQ(DIBPaletteSize(header(40, 24, 5)), 5);
    // Six bytes are fewer than the smallest header, so there is no bit count to read.
    EXPECT_EQ(DIBPaletteSize(QByteArray(6, '\0')), 0);
}

TEST(PictureUtils, DibToBitmap)
{
    // The DIB is a BMP file without its 14-byte file header.
    const QImage image = sampleImage().convertToFormat(QImage::Format_Indexed8);
    // The 8-bit image carries a colour table, which the conversion has to step over to reach the
    // pixels.
    const QByteArray dib = encoded(image, "BMP").mid(14);
    TBitmap bitmap;
    ASSERT_TRUE(DIBToBitmap(dib, &bitmap));
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Image().pixelColor(2, 1), QColor(255, 0, 0));
    EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(0, 128, 0));

    TBitmap untouched;
    // Neither eight zero bytes nor the first twenty bytes of a real DIB make up a usable header;
    // both are refused before the target is changed.
    EXPECT_FALSE(DIBToBitmap(QByteArray(8, '\0'), &untouched));
    EXPECT_FALSE(DIBToBitmap(dib.left(20), &untouched));
    EXPECT_TRUE(untouched.Empty());
}
