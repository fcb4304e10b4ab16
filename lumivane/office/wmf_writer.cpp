/*
 * Turns a QImage into a 24-bit bitmap and wraps that bitmap in a metafile with a single drawing
 * record. ImageToWmf builds the bitmap first, because the sizes in its header depend on the
 * bitmap's length. All numbers go through PutU16 and PutU32, which append little-endian bytes
 * whatever the host's byte order.
 */
#include "lumivane/office/wmf_writer.h"

#include <QtEndian>

namespace {

void PutU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void PutU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

constexpr quint16 kMetaStretchDib = 0x0F43;
constexpr quint32 kSrcCopy = 0x00CC0020;

} // namespace

QByteArray ImageToDib24(const QImage &image)
{
    if (image.isNull()) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    // Each row is rounded up to a multiple of four bytes: a width of 3 has 9 bytes of pixels and a
    // stride of 12.
    const int stride = (width * 3 + 3) & ~3;
    QByteArray dib;
    dib.reserve(40 + stride * height);
    PutU32(dib, 40);
    PutU32(dib, quint32(width));
    PutU32(dib, quint32(height)); // positive: the rows run bottom-up
    PutU16(dib, 1);
    PutU16(dib, 24);
    PutU32(dib, 0); // no compression
    PutU32(dib, quint32(stride * height));
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    // One buffer serves all rows; the loop writes only the first width * 3 bytes, so the padding
    // stays zero.
    QByteArray row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        const uchar *line = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            // A DIB keeps blue, green, red.
            row[x * 3] = char(line[x * 3 + 2]);
            row[x * 3 + 1] = char(line[x * 3 + 1]);
            row[x * 3 + 2] = char(line[x * 3]);
        }
        dib.append(row);
    }
    return dib;
}

QByteArray ImageToWmf(const QImage &image)
{
    if (image.isNull() || image.width() > 32767 || image.height() > 32767) return {};
    const QByteArray dib = ImageToDib24(image);
    const qint16 w = qint16(image.width());
    const qint16 h = qint16(image.height());
    // The record: size and function (6 bytes), raster operation, colour usage, eight
    // coordinates, then the DIB; sizes count 16-bit words.
    const quint32 recordWords = quint32((6 + 4 + 2 + 16 + dib.size() + 1) / 2);
    const quint32 eofWords = 3;
    const quint32 headerWords = 9;
    QByteArray out;
    out.reserve(int(2 * (headerWords + recordWords + eofWords)));
    PutU16(out, 1);      // a metafile on disk
    PutU16(out, 9);      // header words
    PutU16(out, 0x0300); // version
    // For a 1x1 image the bitmap has 44 bytes, the record 36 words and the file 9 + 36 + 3 = 48
    // words.
    PutU32(out, headerWords + recordWords + eofWords);
    PutU16(out, 0); // objects
    PutU32(out, recordWords);
    PutU16(out, 0);

    PutU32(out, recordWords);
    PutU16(out, kMetaStretchDib);
    PutU32(out, kSrcCopy);
    PutU16(out, 0); // colours are RGB values
    // Metafile parameters are stored last first: source height, width, y, x, then the same for the
    // destination. Equal extents mean no scaling.
    for (qint16 v : {h, w, qint16(0), qint16(0), h, w, qint16(0), qint16(0)})
        PutU16(out, quint16(v));
    out.append(dib);
    if (dib.size() % 2) out.append('\0');

    PutU32(out, eofWords);
    PutU16(out, 0);
    return out;
}
