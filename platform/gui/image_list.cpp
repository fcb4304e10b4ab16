#include "platform/gui/image_list.h"

LV_PUBLISHED(TImageList, TComponent)
{
    c.Prop("Width", &Self::Width, &Self::SetWidth).Default(16);
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(16);
}

int TImageList::Add(const QImage &image)
{
    const bool fits = image.width() == m_width && image.height() == m_height;
    m_images.append(fits || image.isNull() ? image
                                           : image.scaled(m_width, m_height, Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
    return int(m_images.size()) - 1;
}

QImage TImageList::Image(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QImage();
}
