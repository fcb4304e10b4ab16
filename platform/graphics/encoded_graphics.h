#pragma once
// Graphics that keep the file they were read from: a JPEG or GIF picture writes back exactly the
// bytes it was read from as long as its image has not changed since, so that storing an
// unchanged picture neither re-encodes it (losing quality) nor grows it into a bitmap. A changed
// image is encoded anew; a GIF cannot be encoded here, so writing a changed one fails.
// GraphicFromBytes picks the graphic class from a file's first bytes.

#include "platform/graphics/bitmaps.h"

#include <QByteArray>
#include <QString>
#include <memory>

/// A graphic read from the bytes of a file format. Data() is the file it was read from while
/// the image is still the one read from it, else empty.
class TEncodedGraphic : public TGraphic {
public:
    QByteArray Data() const;
    /// Decodes bytes of the class's format and keeps them; throws EInvalidGraphic when they are
    /// no such image (the graphic is then unchanged).
    void LoadFromBytes(const QByteArray &bytes);
    /// The bytes read when the image is unchanged, else the image encoded anew (throws
    /// EInvalidGraphic when the format cannot be written).
    void SaveToStream(TStream *stream) const override;
    void LoadFromStream(TStream *stream) override;
    /// Another graphic of the same class passes its kept bytes on.
    void Assign(TPersistent *source) override;

protected:
    /// The Qt image format name ("JPEG", "GIF").
    virtual const char *Format() const = 0;

private:
    QByteArray m_data;
    qint64 m_dataKey = 0;
};

/// A JPEG picture.
class TJPEGImage : public TEncodedGraphic {
    LV_CLASS(TJPEGImage)

public:
    TJPEGImage() = default;
    std::unique_ptr<TGraphic> Clone() const override;

protected:
    const char *Format() const override { return "JPEG"; }
};

/// A GIF picture (its first frame is shown).
class TGIFImage : public TEncodedGraphic {
    LV_CLASS(TGIFImage)

public:
    TGIFImage() = default;
    std::unique_ptr<TGraphic> Clone() const override;

protected:
    const char *Format() const override { return "GIF"; }
};

/// The default file extension of a graphic's class, without the dot ("bmp" for none).
QString GraphicExtension(const TGraphic *graphic);

/// A graphic of the class the bytes' signature names: BMP and PNG as a bitmap, JPEG, GIF, ICO.
/// Null for empty bytes or an unknown signature; throws EInvalidGraphic when the bytes carry a
/// known signature but cannot be decoded.
std::unique_ptr<TGraphic> GraphicFromBytes(const QByteArray &bytes);

/// Reads a picture file into picture (its graphic keeps the file's format as far as the classes
/// above go). The file is read first: when it cannot be read or is no picture, EInvalidGraphic
/// (or EFOpenError) is thrown and picture is unchanged.
void LoadPictureFromFile(TPicture *picture, const QString &fileName);
/// Writes the picture's graphic in its own format; nothing for an empty picture.
void SavePictureToFile(const TPicture *picture, const QString &fileName);

/// Registers TJPEGImage and TGIFImage for streams.
void RegisterEncodedGraphicClasses();
