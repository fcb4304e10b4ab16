#pragma once
// An image list: small images of one size, addressed by index (menu and tool glyphs).

#include "platform/classes/component.h"

#include <QImage>
#include <QList>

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
    /// A null image for an index out of range.
    QImage Image(int index) const;
    void Clear() { m_images.clear(); }

private:
    int m_width = 16;
    int m_height = 16;
    QList<QImage> m_images;
};
