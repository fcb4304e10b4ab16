/*
 * Holds images fitted to the list's size and streams them as one horizontal PNG strip behind an
 * 8-byte prefix. Images enter through Fitted, except when they are read back, where the strip must
 * already match Width and Height. Those two must therefore have their stored values before the
 * strip is read.
 */
#include "platform/gui/image_list.h"

#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

LV_PUBLISHED(TImageList, TComponent)
{
    c.Prop("Width", &Self::Width, &Self::SetWidth).Default(16);
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(16);
}

// Stretches to the exact size without keeping the proportions. A null image is stored as it is, so
// it still takes up an index.
QImage TImageList::Fitted(const QImage &image) const
{
    const bool fits = image.width() == m_width && image.height() == m_height;
    return fits || image.isNull()
               ? image
               : image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int TImageList::Add(const QImage &image)
{
    m_images.append(Fitted(image));
    return int(m_images.size()) - 1;
}

int TImageList::AddMasked(const QImage &image, const QColor &maskColor)
{
    // ARGB32 gives each pixel one QRgb, which the cast of the scan line relies on. Alpha is left
    // out of the comparison: for pure red the key is 0xFF0000, so a pixel 0xFFFF0000 matches and
    // becomes 0. Masking comes before the scaling in Add, because smooth scaling blends edge
    // pixels into colours that no longer equal the key.
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = maskColor.rgb() & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return Add(masked);
}

void TImageList::Replace(int index, const QImage &image)
{
    if (index >= 0 && index < m_images.size()) m_images[index] = Fitted(image);
}

QImage TImageList::Image(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QImage();
}

void TImageList::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TImageList *>(source);
    if (!other) {
        TComponent::Assign(source);
        return;
    }
    m_width = other->m_width;
    m_height = other->m_height;
    m_images = other->m_images;
}

void TImageList::DefineProperties(TFiler *filer)
{
    TComponent::DefineProperties(filer);
    filer->DefineBinaryProperty(
        QStringLiteral("Bitmap"), [this](TStream *stream) { ReadImages(stream); },
        [this](TStream *stream) { WriteImages(stream); }, !m_images.isEmpty());
}

void TImageList::WriteImages(TStream *stream) const
{
    QImage strip(m_width * int(m_images.size()), m_height, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    {
        QPainter painter(&strip);
        // Source mode copies alpha as it is instead of blending it. Three 16 by 16 images make a
        // 48 by 16 strip, with the last at x = 32. The inner scope ends the painter before the
        // strip is saved.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < m_images.size(); ++i) painter.drawImage(i * m_width, 0, m_images.at(i));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    char prefix[8];
    qToLittleEndian<qint32>(qint32(m_images.size()), prefix);
    qToLittleEndian<qint32>(qint32(png.size()), prefix + 4);
    stream->WriteBuffer(prefix, 8);
    stream->WriteBuffer(png.constData(), png.size());
}

void TImageList::ReadImages(TStream *stream)
{
    char prefix[8];
    stream->ReadBuffer(prefix, 8);
    const qint64 count = qFromLittleEndian<qint32>(prefix);
    const qint64 size = qFromLittleEndian<qint32>(prefix + 4);
    // The length is checked against what is left in the stream before the buffer is allocated, so
    // a damaged prefix cannot ask for a huge block.
    if (count < 0 || size < 0 || size > stream->Size() - stream->Position())
        throw EReadError(QStringLiteral("Stream read error"));
    QByteArray png(size, Qt::Uninitialized);
    stream->ReadBuffer(png.data(), size);
    QImage strip;
    if (count > 0 && !strip.loadFromData(png, "PNG"))
        throw EReadError(QStringLiteral("Stream read error"));
    if (count > 0 && (strip.width() != m_width * count || strip.height() != m_height))
        throw EReadError(QStringLiteral("Stream read error"));
    // The old images go only after the checks above have passed, so a strip that is refused leaves
    // the list as it was.
    m_images.clear();
    for (int i = 0; i < count; ++i)
        m_images.append(
            strip.copy(i * m_width, 0, m_width, m_height).convertToFormat(QImage::Format_ARGB32));
}
