#pragma once
// A small Windows metafile writer for pictures placed into RTF documents: the metafile holds
// the header, one stretch-DIB record with the image as a 24-bit device-independent bitmap
// drawn at the image's own size, and the end record.

#include <QByteArray>
#include <QImage>

/// The metafile bytes of `image` (empty for a null image or one larger than a metafile's
/// 16-bit coordinates allow).
QByteArray ImageToWmf(const QImage &image);

/// The 24-bit DIB (BITMAPINFOHEADER and bottom-up rows padded to four bytes) of `image`.
QByteArray ImageToDib24(const QImage &image);
