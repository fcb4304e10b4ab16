// JPEG and GIF pictures write back the bytes they were read from while their image is
// unchanged; the class of a picture follows the signature of its bytes; reading a picture
// file leaves the picture alone when the file cannot be read.
#include "platform/graphics/encoded_graphics.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QImage Sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) image.setPixel(x, y, qRgb(200, 0, 0));
    return image;
}

QByteArray Encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A 1 by 1 GIF (Qt reads GIF but cannot write it).
QByteArray TinyGif()
{
    return QByteArray::fromHex("47494638396101000100800000ffffff0000002c0000000001000100000202"
                               "4401003b");
}

QByteArray Saved(const TGraphic &graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(&stream);
    return stream.Bytes();
}

} // namespace

TEST(EncodedGraphics, SignatureChoosesTheClass)
{
    const QImage image = Sample(6, 4);
    struct {
        const char *label;
        QByteArray bytes;
        const char *className; // null: no graphic
        QSize size;
    } cases[] = {
        {"bmp", Encoded(image, "BMP"), "TBitmap", {6, 4}},
        {"png", Encoded(image, "PNG"), "TBitmap", {6, 4}},
        {"jpeg", Encoded(image, "JPEG"), "TJPEGImage", {6, 4}},
        {"gif", TinyGif(), "TGIFImage", {1, 1}},
        {"ico", Encoded(image, "ICO"), "TIcon", {6, 4}},
        {"empty", QByteArray(), nullptr, {}},
        {"unknown", QByteArray("PK\x03\x04zip"), nullptr, {}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TGraphic> graphic = GraphicFromBytes(c.bytes);
        if (!c.className) {
            EXPECT_EQ(graphic, nullptr) << c.label;
            continue;
        }
        ASSERT_NE(graphic, nullptr) << c.label;
        EXPECT_EQ(graphic->ClassName(), QLatin1String(c.className)) << c.label;
        EXPECT_EQ(QSize(graphic->Width(), graphic->Height()), c.size) << c.label;
    }
    // A known signature over broken data is an error, not "no picture".
    EXPECT_THROW(GraphicFromBytes(QByteArray::fromHex("ffd8ffe0") + "broken"), EInvalidGraphic);
    EXPECT_THROW(GraphicFromBytes(QByteArray("GIF89a broken")), EInvalidGraphic);
}

TEST(EncodedGraphics, UnchangedPictureWritesTheBytesItWasReadFrom)
{
    // A low-quality JPEG: encoding it again at the default quality would give other bytes.
    const QByteArray jpeg = Encoded(Sample(40, 30), "JPEG", 20);
    const QByteArray gif = TinyGif();
    TJPEGImage j;
    j.LoadFromBytes(jpeg);
    TGIFImage g;
    g.LoadFromBytes(gif);
    EXPECT_EQ(Saved(j), jpeg);
    EXPECT_EQ(Saved(g), gif);
    // Copies, clones and pictures keep them too.
    EXPECT_EQ(Saved(*j.Clone()), jpeg);
    TPicture picture;
    picture.SetGraphic(&g);
    EXPECT_EQ(Saved(*picture.Graphic()), gif);
    TJPEGImage assigned;
    assigned.Assign(&j);
    EXPECT_EQ(assigned.Data(), jpeg);
}

TEST(EncodedGraphics, ChangedPictureIsEncodedAnewOrRefused)
{
    const QByteArray jpeg = Encoded(Sample(40, 30), "JPEG", 20);
    TJPEGImage j;
    j.LoadFromBytes(jpeg);
    j.SetImage(Sample(8, 8));
    EXPECT_TRUE(j.Data().isEmpty());
    const QByteArray again = Saved(j);
    EXPECT_NE(again, jpeg);
    EXPECT_EQ(again.left(2), QByteArray::fromHex("ffd8"));
    EXPECT_EQ(QImage::fromData(again).size(), QSize(8, 8));

    // GIF cannot be written: a changed GIF refuses to save rather than write something else.
    TGIFImage g;
    g.LoadFromBytes(TinyGif());
    g.SetImage(Sample(3, 3));
    TMemoryStream stream;
    EXPECT_THROW(g.SaveToStream(&stream), EInvalidGraphic);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(EncodedGraphics, PictureFilesReadFirstAndKeepTheirFormat)
{
    QTemporaryDir dir;
    const QByteArray jpeg = Encoded(Sample(10, 6), "JPEG", 30);
    const QString jpegFile = dir.filePath(QStringLiteral("p.jpg"));
    const QString textFile = dir.filePath(QStringLiteral("notes.jpg"));
    {
        QFile f(jpegFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
        QFile t(textFile);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("no picture at all");
    }
    TPicture picture;
    picture.Bitmap()->SetImage(Sample(2, 2));
    // Missing and unreadable files leave the picture as it was.
    EXPECT_THROW(LoadPictureFromFile(&picture, dir.filePath(QStringLiteral("missing.jpg"))),
                 EFOpenError);
    EXPECT_THROW(LoadPictureFromFile(&picture, textFile), EInvalidGraphic);
    ASSERT_NE(dynamic_cast<TBitmap *>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);

    LoadPictureFromFile(&picture, jpegFile);
    ASSERT_NE(dynamic_cast<TJPEGImage *>(picture.Graphic()), nullptr);
    EXPECT_EQ(GraphicExtension(picture.Graphic()), QStringLiteral("jpg"));
    const QString copy = dir.filePath(QStringLiteral("copy.jpg"));
    SavePictureToFile(&picture, copy);
    QFile back(copy);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), jpeg);
}
