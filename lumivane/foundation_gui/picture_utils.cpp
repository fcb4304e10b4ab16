/*
 * Turns raw picture bytes into graphics and works out where to draw them. LoadPictureFromBlob
 * picks a loader from the first two bytes of a field, and the loaders touch the picture only after
 * decoding has succeeded. DIBToBitmap puts a file header before an in-memory DIB, using
 * DIBPaletteSize to find where the pixels start, and lets QImage decode the result. FitPictureRect
 * scales by whichever side is the tighter limit.
 */
#include "lumivane/foundation_gui/picture_utils.h"

#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/graphics/encoded_graphics.h"
#include "platform/rtl/streams.h"

#include <QImage>
#include <QtEndian>

#include <cmath>

namespace {

// Does no bounds check: the caller makes sure that at + 4 bytes exist, which is why the DIB
// functions test the size first.
quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// A bitmap of the image, or nothing when the bytes are no image of that format.
bool loadBitmap(TPicture *picture, const QByteArray &bytes, const char *format)
{
    QImage image;
    if (!image.loadFromData(bytes, format)) return false;
    picture->Bitmap()->SetImage(image);
    return true;
}

// A JPEG or GIF keeps the bytes it was read from, so that an unchanged picture is stored as read.
template <class G>
bool loadEncoded(TPicture *picture, const QByteArray &bytes)
{
    G graphic;
    try {
        // A decoding failure arrives as EInvalidGraphic and becomes false; other exceptions pass
        // through to the caller.
        graphic.LoadFromBytes(bytes);
    } catch (const EInvalidGraphic &) {
        return false;
    }
    picture->SetGraphic(&graphic);
    return true;
}

bool loadIcon(TPicture *picture, const QByteArray &bytes)
{
    TMemoryStream stream(bytes);
    TIcon icon;
    try {
        icon.LoadFromStream(&stream);
    } catch (const EInvalidGraphic &) {
        return false;
    }
    picture->SetGraphic(&icon);
    return true;
}

} // namespace

bool IsPictureEmpty(const TPicture *picture)
{
    return !picture || !picture->Graphic() || picture->Graphic()->Empty();
}

int DIBPaletteSize(const QByteArray &header)
{
    if (header.size() < 12) return 0;
    const quint32 size = u32(header, 0);
    int bits = 0;
    if (size == 12) {
        bits = u16(header, 10);
    } else {
        // The used-colours field fills bytes 32 to 35, so a later header needs at least 36 bytes
        // before it may be read.
        if (header.size() < 36) return 0;
        bits = u16(header, 14);
        if (const quint32 used = u32(header, 32); used != 0) return int(qMin<quint32>(used, 256));
    }
    switch (bits) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

bool DIBToBitmap(const QByteArray &dib, TBitmap *bitmap)
{
    if (!bitmap || dib.size() < 12) return false;
    const quint32 headerSize = u32(dib, 0);
    if (headerSize < 12 || headerSize > quint32(dib.size())) return false;
    const qint64 entry = headerSize == 12 ? 3 : 4;
    // Pixels start after the file header, the DIB header and the colour table. With a 40-byte
    // header, 8 bits and no used-colours value that is 14 + 40 + 4 * 256 = 1078; a 12-byte header
    // with 4 bits has 3-byte entries and gives 14 + 12 + 3 * 16 = 74.
    qint64 offset = 14 + qint64(headerSize) + entry * DIBPaletteSize(dib);
    // Three colour masks follow a 40-byte header for bit-field formats.
    if (headerSize == 40 && dib.size() >= 20 && u32(dib, 16) == 3) offset += 12;
    if (offset - 14 > dib.size()) return false;
    // A file header before the DIB makes it a BMP file.
    QByteArray file("BM");
    // The resize leaves the new bytes unset; the three writes below fill 2 to 13 completely.
    file.resize(14);
    qToLittleEndian<quint32>(quint32(14 + dib.size()), file.data() + 2);
    qToLittleEndian<quint32>(0, file.data() + 6);
    qToLittleEndian<quint32>(quint32(offset), file.data() + 10);
    file += dib;
    QImage image;
    if (!image.loadFromData(file, "BMP")) return false;
    bitmap->SetImage(image);
    return true;
}

void LoadPictureFromBlob(TMemoryStream *stream, TPicture *picture, TField *field)
{
    if (!picture) return;
    // Cleared before the field is looked at, so a null field, unknown bytes or a failed load all
    // end with no picture.
    picture->SetGraphic(nullptr);
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return;
    TMemoryStream own;
    TMemoryStream *work = stream ? stream : &own;
    work->Clear();
    const QByteArray bytes = blob->AsBytes();
    work->Write(bytes.constData(), bytes.size());
    work->Seek(0, soBeginning);
    if (bytes.size() >= 3) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0x42 && b1 == 0x4D)
            loadBitmap(picture, bytes, "BMP");
        else if (b0 == 0xFF && b1 == 0xD8)
            loadEncoded<TJPEGImage>(picture, bytes);
        else if (b0 == 0x00 && b1 == 0x00)
            loadIcon(picture, bytes);
        else if (b0 == 0x47 && b1 == 0x49)
            loadEncoded<TGIFImage>(picture, bytes);
        else if (b0 == 0x01 && b1 == 0x00 && bytes.size() > 8)
            loadBitmap(picture, bytes.mid(8), "BMP");
        // D7 CD (a placeable metafile) and anything else: no picture.
    }
    work->Clear();
}

QRect FitPictureRect(const QRect &rect, int pictureWidth, int pictureHeight)
{
    const int rw = rect.width(), rh = rect.height();
    if (pictureWidth <= 0 || pictureHeight <= 0 || rw <= 0 || rh <= 0) return rect;
    const double pw = pictureWidth, ph = pictureHeight;
    auto round = [](double v) { return int(std::nearbyint(v)); }; // ties to even
    // The larger ratio is the side that limits the size. A 200 x 100 picture in a 100 x 100
    // rectangle gives 2 > 1, so it takes the full width, height 100 * 100 / 200 = 50, and moves
    // down by 25. Equal ratios go to the branch below and fill the rectangle.
    if (pw / rw > ph / rh) {
        const int h = round(rw * ph / pw);
        return QRect(rect.left(), rect.top() + round((rh - h) / 2.0), rw, h);
    }
    const int w = round(rh * pw / ph);
    return QRect(rect.left() + round((rw - w) / 2.0), rect.top(), w, rh);
}

QRect FitPictureRect(const QRect &rect, const TPicture *picture)
{
    // Must come before Width and Height, since the picture may be null here.
    if (IsPictureEmpty(picture)) return rect;
    return FitPictureRect(rect, picture->Width(), picture->Height());
}
