// Bitmaps stream as the hidden binary value "Data" (a 32-bit length and a BMP file); pictures
// hold one graphic of either kind.
#include "platform/classes/filer.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"

#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks how bitmaps are streamed inside a component, reduced in colour depth and copied between
// graphics and pictures. TPictureHost supplies a published bitmap property, so a test can write
// the host to bytes, inspect or damage them, and read them into a second host. The remaining tests
// work on bitmaps and pictures directly, using a sample image whose corners have known colours.
class TPictureHost : public TComponent {
    LV_CLASS(TPictureHost)

public:
    explicit TPictureHost(TComponent *owner) : TComponent(owner) {}
    TBitmap *Glyph() const { return m_glyph.get(); }
    // Copies into the bitmap the host already owns, so the caller keeps its own and pointers from
    // Glyph() stay valid.
    void SetGlyph(TBitmap *value) { m_glyph->Assign(value); }

private:
    std::unique_ptr<TBitmap> m_glyph = std::make_unique<TBitmap>();
};

LV_PUBLISHED(TPictureHost, TComponent)
{
    c.Prop("Glyph", &Self::Glyph, &Self::SetGlyph);
}

// Red top left quarter, blue bottom right, white elsewhere. Subtracting the half from the full
// size makes blue reach the edge for odd sizes: a width of 5 splits into 2 and 3.
QImage Sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::blue);
    return image;
}

} // namespace

TEST(Bitmap, StreamsAsLengthAndBmpFileAndReadsBack)
{
    RegisterGraphicClasses();
    RegisterClass<TPictureHost>();
    TPictureHost host(nullptr);
    host.SetName(QStringLiteral("Host"));
    host.Glyph()->SetImage(Sample(8, 6));
    const QByteArray bytes = ComponentToBytes(&host);
    // The property name is stored as a length byte, 10, and its ten characters, hence 11 bytes to
    // search for and skip.
    const int at = bytes.indexOf(QByteArray("\x0aGlyph.Data", 11));
    ASSERT_GE(at, 0);
    const char *p = bytes.constData() + at + 11;
    ASSERT_EQ(quint8(p[0]), 10) << "vaBinary";
    // After the type byte come the blob length at 1, the BMP length at 5 and the BMP file at 9.
    // The blob length also counts the four bytes of the inner length, and the BMP header repeats
    // the file size after "BM", at 11.
    const qint32 blob = qFromLittleEndian<qint32>(p + 1);
    const qint32 bmp = qFromLittleEndian<qint32>(p + 5);
    EXPECT_EQ(blob, bmp + 4);
    EXPECT_EQ(QByteArray(p + 9, 2), QByteArray("BM"));
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 11), bmp) << "the BMP file header's own size";

    TPictureHost back(nullptr);
    TMemoryStream s(bytes);
    ReadComponentFromStream(&s, &back);
    EXPECT_EQ(back.Glyph()->Width(), 8);
    EXPECT_EQ(back.Glyph()->Height(), 6);
    EXPECT_EQ(back.Glyph()->Image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(back.Glyph()->Image().pixelColor(7, 5), QColor(Qt::blue));
}

TEST(Bitmap, EmptyWritesNothingAndAWrongLengthIsAReadError)
{
    RegisterGraphicClasses();
    RegisterClass<TPictureHost>();
    TPictureHost host(nullptr);
    EXPECT_FALSE(ComponentToBytes(&host).contains("Glyph"));

    host.Glyph()->SetImage(Sample(4, 4));
    QByteArray bytes = ComponentToBytes(&host);
    // Skips the 11 name bytes, the type byte and the four bytes of blob length, so only the inner
    // BMP length is overwritten and the outer one stays correct.
    const int at = bytes.indexOf(QByteArray("\x0aGlyph.Data", 11)) + 11 + 5;
    qToLittleEndian<qint32>(0x7FFFFFF0, bytes.data() + at); // claims far more than is there
    TPictureHost back(nullptr);
    TMemoryStream s(bytes);
    EXPECT_THROW(ReadComponentFromStream(&s, &back), EReadError);
    EXPECT_TRUE(back.Glyph()->Empty());
}

TEST(Bitmap, ReduceTo8BitKeepsThePicture)
{
    TBitmap bitmap;
    // On an empty bitmap this does nothing, and the pixel format stays 0.
    bitmap.ReduceTo8Bit();
    EXPECT_EQ(bitmap.PixelFormat(), 0);
    bitmap.SetImage(Sample(10, 10));
    EXPECT_EQ(bitmap.PixelFormat(), 32);
    bitmap.ReduceTo8Bit();
    EXPECT_EQ(bitmap.PixelFormat(), 8);
    EXPECT_EQ(bitmap.Image().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(bitmap.Image().pixelColor(9, 9), QColor(Qt::blue));
}

TEST(Bitmap, ChangesAreReported)
{
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TObject *sender) {
        EXPECT_EQ(sender, &bitmap);
        ++changes;
    };
    bitmap.SetImage(Sample(2, 2));
    bitmap.SetTransparent(true);
    bitmap.SetTransparent(true);
    TBitmap other;
    bitmap.Assign(&other);
    // The three are SetImage, the first SetTransparent and Assign; setting the same transparency
    // again reports nothing. Assigning an empty bitmap also resets the transparent flag.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.Transparent());
}

TEST(Picture, HoldsACopyOfOneGraphic)
{
    TPicture picture;
    EXPECT_EQ(picture.Graphic(), nullptr);
    TBitmap bitmap;
    bitmap.SetImage(Sample(5, 3));
    picture.Assign(&bitmap);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_NE(picture.Graphic(), &bitmap);
    EXPECT_NE(dynamic_cast<TBitmap *>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Bitmap()->Height(), 3);

    // Icon() is more than a getter: it discards the bitmap held so far, so check the kind of
    // Graphic() first if the content matters.
    TIcon *icon = picture.Icon();
    EXPECT_TRUE(icon->Empty()) << "another kind is replaced by an empty icon";
    EXPECT_EQ(picture.Graphic(), icon);

    TPicture other;
    // Bitmap() on an empty picture creates the bitmap, so it can be filled at once.
    other.Bitmap()->SetImage(Sample(7, 7));
    picture.Assign(&other);
    EXPECT_EQ(picture.Width(), 7);
    TBitmap out;
    out.Assign(&picture);
    EXPECT_EQ(out.Width(), 7);
    picture.Assign(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
}
