#pragma once
// Pictures as components publish and stream them: TGraphic over a QImage, TBitmap (streamed as
// the hidden binary value "Data": a 32-bit length and a BMP file), TIcon, and TPicture, which
// holds one graphic of either kind.

#include "platform/classes/persistent.h"

#include <QImage>
#include <functional>
#include <memory>

class TStream;

/// An image with a transparency flag. Empty when it has no pixels.
class TGraphic : public TPersistent {
    LV_CLASS(TGraphic)

public:
    TGraphic() = default;

    bool Empty() const { return m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage &Image() const { return m_image; }
    void SetImage(const QImage &image);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    /// A new graphic of the same class holding the same image.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    /// Copies another graphic's image and transparency; null empties this one.
    void Assign(TPersistent *source) override;
    /// Writes the image in the graphic's file format.
    virtual void SaveToStream(TStream *stream) const = 0;
    /// Reads the whole rest of the stream; throws EInvalidGraphic when it is no such image.
    virtual void LoadFromStream(TStream *stream) = 0;

    /// Called after every change.
    std::function<void(TObject *sender)> OnChange;

protected:
    void Changed();
    void SetImageQuietly(const QImage &image) { m_image = image; }

private:
    QImage m_image;
    bool m_transparent = false;
};

LV_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

/// A bitmap. PixelFormat is its bits per pixel (0 when empty).
class TBitmap : public TGraphic {
    LV_CLASS(TBitmap)

public:
    TBitmap() = default;

    int PixelFormat() const { return Empty() ? 0 : Image().depth(); }
    /// Reduces the colours to 8 bits per pixel (a palette); nothing for an empty bitmap or one
    /// of 8 bits or fewer.
    void ReduceTo8Bit();
    std::unique_ptr<TGraphic> Clone() const override;
    /// BMP file.
    void SaveToStream(TStream *stream) const override;
    void LoadFromStream(TStream *stream) override;
    /// "Data": the 32-bit length of the BMP file, then the file; only for a non-empty bitmap.
    void DefineProperties(TFiler *filer) override;
};

/// An icon (ICO file).
class TIcon : public TGraphic {
    LV_CLASS(TIcon)

public:
    TIcon() = default;
    std::unique_ptr<TGraphic> Clone() const override;
    void SaveToStream(TStream *stream) const override;
    void LoadFromStream(TStream *stream) override;
};

/// Holds one graphic (none at first).
class TPicture : public TPersistent {
    LV_CLASS(TPicture)

public:
    TPicture() = default;
    ~TPicture() override;

    TGraphic *Graphic() const { return m_graphic.get(); }
    /// A copy of graphic (null clears).
    void SetGraphic(TGraphic *graphic);
    /// The graphic as a bitmap; another kind of graphic is replaced by an empty bitmap.
    TBitmap *Bitmap();
    /// The graphic as an icon; another kind of graphic is replaced by an empty icon.
    TIcon *Icon();
    int Width() const { return m_graphic ? m_graphic->Width() : 0; }
    int Height() const { return m_graphic ? m_graphic->Height() : 0; }

    /// From another picture or a graphic (copied), or null (cleared).
    void Assign(TPersistent *source) override;
    /// "Data": the graphic's class name (a length byte and its characters), then the graphic
    /// (a bitmap or JPEG picture as a 32-bit length and its file, others as their file). Only a
    /// registered graphic class is made when it is read.
    void DefineProperties(TFiler *filer) override;

protected:
    void AssignTo(TPersistent *dest) override;

private:
    std::unique_ptr<TGraphic> m_graphic;
};

/// Registers TBitmap, TIcon and TPicture for streams.
void RegisterGraphicClasses();
