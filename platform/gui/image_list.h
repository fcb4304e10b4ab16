#pragma once

// An image list: small images of one size, addressed by index (menu and tool glyphs). It streams
// its size as published properties and its images as the hidden binary value "Bitmap".

#include "platform/classes/component.h"

#include <QColor>
#include <QImage>
#include <QList>

class TStream;

class TImageList : public TComponent {
    LV_CLASS(TImageList)

public:
    explicit TImageList(TComponent *owner) : TComponent(owner) {}

    int Width() const { return m_width; }
    void SetWidth(int value) { m_width = value; }
    int Height() const { return m_height; }
    void SetHeight(int value) { m_height = value; }
    int Count() const { return int(m_images.size()); }

    /// Adds the image scaled to Width by Height; returns its index.
    int Add(const QImage &image);
    /// Adds the image with every pixel of the mask colour made transparent; returns its index.
    int AddMasked(const QImage &image, const QColor &maskColor);
    /// Puts the image (scaled like Add) in place of the one at index; nothing out of range.
    void Replace(int index, const QImage &image);
    /// A null image for an index out of range.
    QImage Image(int index) const;
    void Clear() { m_images.clear(); }
    /// Takes size and images of another image list.
    void Assign(TPersistent *source) override;

    /// "Bitmap": the 32-bit image count, the 32-bit length of a PNG file, then that file, which
    /// holds the images side by side; only for a list with images.
    void DefineProperties(TFiler *filer) override;

private:
    QImage Fitted(const QImage &image) const;
    void ReadImages(TStream *stream);
    void WriteImages(TStream *stream) const;

    int m_width = 16;
    int m_height = 16;
    QList<QImage> m_images;
};
