#pragma once
// Pictures: emptiness, device-independent bitmaps held in memory, pictures kept in BLOB fields
// (chosen by the signature of their first bytes) and fitting a picture into a rectangle.

#include <QByteArray>
#include <QRect>

class TBitmap;
class TField;
class TMemoryStream;
class TPicture;

// True for null, no graphic, or an empty graphic.
bool IsPictureEmpty(const TPicture *picture);

// The number of colour table entries of a DIB header (a 12-byte core header or a later one):
// the used-colours field when set, else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0.
int DIBPaletteSize(const QByteArray &header);
// A DIB (header, colour table and pixels, as the clipboard holds it) into the bitmap; false
// and the bitmap untouched when it cannot be read.
bool DIBToBitmap(const QByteArray &dib, TBitmap *bitmap);

// Clears the picture, then loads the field's BLOB into it when its first bytes are those of a
// bitmap ("BM"), an icon (00 00), a JPEG (FF D8) or GIF ("GI") image, or a graphic field's own
// form (01 00: an 8-byte header before a bitmap). stream is the work stream, left empty.
void LoadPictureFromBlob(TMemoryStream *stream, TPicture *picture, TField *field);

// The largest rectangle of the picture's proportions inside rect, centred; rect itself when
// the picture or rect has no area.
QRect FitPictureRect(const QRect &rect, int pictureWidth, int pictureHeight);
QRect FitPictureRect(const QRect &rect, const TPicture *picture);
