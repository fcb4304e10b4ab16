/*
 * Stores recorded pages one after another in a single stream, in memory or in a temporary file,
 * and finds them by their start offsets. A page ends where the next one starts, or at the end of
 * the stream, so offsets and stream must change together. One page at a time is held decoded:
 * GetMetafile loads it, the caller may draw into it, and CachedPageChanged writes it back. A
 * replay into a paint engine that draws nothing tells whether a page contains images.
 */
#include "lumivane/controls/page_store.h"

#include "platform/rtl/exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTemporaryFile>

namespace {

/// A paint engine that draws nothing and only notes whether an image or pixmap came by.
class TImageProbeEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating some of them with other drawing calls,
    // which could blur what the probe sees.
    TImageProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { found = true; }
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        found = true;
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override
    {
        found = true;
    }
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override {}
    Type type() const override { return QPaintEngine::User; }

    bool found = false;
};

class TImageProbe : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    bool Found() const { return m_engine.found; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 1 << 20;
            case PdmWidthMM:
            case PdmHeightMM:
                // Millimetres at 96 dpi: 25.4 / 96 is written as 254 / 960 to stay in integers,
                // and the product still fits in an int.
                return (1 << 20) * 254 / 960;
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const but has to hand out a pointer the painter can change.
    mutable TImageProbeEngine m_engine;
};

QByteArray SavedBytes(const QPicture &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // QPicture::save is not a const function, hence the cast.
    if (!const_cast<QPicture &>(picture).save(&buffer))
        throw Exception(QStringLiteral("A page could not be stored"));
    return bytes;
}

} // namespace

bool PictureDrawsImages(const QPicture &picture)
{
    TImageProbe probe;
    QPainter painter(&probe);
    painter.drawPicture(0, 0, picture);
    painter.end();
    return probe.Found();
}

TMetafileList::TMetafileList() = default;

TMetafileList::~TMetafileList()
{
    DropStream();
}

void TMetafileList::CreateStream()
{
    if (m_useTempFile) {
        auto file =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/PPXXXXXX.tmp"));
        file->setAutoRemove(true);
        // The file must be open before its name is asked for, as the placeholder letters are
        // filled in only then.
        if (!file->open()) throw EFCreateError(QStringLiteral("Cannot create a temporary file"));
        m_tempFileName = file->fileName();
        m_stream = std::move(file);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        m_stream = std::move(buffer);
        m_tempFileName.clear();
    }
}

void TMetafileList::DropStream()
{
    // A temporary file removes itself when it is freed.
    m_stream.reset();
    m_tempFileName.clear();
}

std::int64_t TMetafileList::StreamSize() const
{
    return m_stream ? m_stream->size() : 0;
}

std::int64_t TMetafileList::PageSize(int index) const
{
    const size_t i = size_t(index);
    // The last page has no following offset and runs to the end of the stream.
    const std::int64_t end = i + 1 < m_offsets.size() ? m_offsets[i + 1] : StreamSize();
    return end - m_offsets.at(i);
}

int TMetafileList::Add(const QPicture &page)
{
    const QByteArray bytes = SavedBytes(page);
    if (!m_stream) CreateStream();
    // Reading a page moves the stream position, so each new page first seeks to the end.
    const std::int64_t at = m_stream->size();
    if (!m_stream->seek(at) || m_stream->write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("A page could not be stored"));
    m_offsets.push_back(at);
    m_images.push_back(PictureDrawsImages(page));
    if (OnChange) OnChange();
    return Count() - 1;
}

QByteArray TMetafileList::ReadBytes(std::int64_t from, std::int64_t count)
{
    if (!m_stream->seek(from)) throw EReadError(QStringLiteral("A page could not be read"));
    QByteArray bytes = m_stream->read(count);
    // A short read counts as a failure, so no cut-off page gets to the decoder.
    if (bytes.size() != count) throw EReadError(QStringLiteral("A page could not be read"));
    return bytes;
}

QPicture &TMetafileList::GetMetafile(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    if (index == m_cachedIndex) return m_cachedPage;
    // The cache is marked empty before loading, so a failure cannot leave the old index paired
    // with other contents. The returned reference is to the one cached page, which the next call
    // for another index overwrites.
    m_cachedIndex = -1;
    QByteArray bytes = ReadBytes(Offset(index), PageSize(index));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ++m_loads;
    if (!m_cachedPage.load(&buffer)) {
        m_cachedPage = QPicture();
        throw EReadError(QStringLiteral("A page could not be read"));
    }
    m_cachedIndex = index;
    return m_cachedPage;
}

void TMetafileList::Truncate(std::int64_t size)
{
    if (auto *buffer = dynamic_cast<QBuffer *>(m_stream.get()))
        buffer->buffer().truncate(qsizetype(size));
    else if (auto *file = dynamic_cast<QFileDevice *>(m_stream.get()))
        file->resize(size);
}

void TMetafileList::CachedPageChanged()
{
    const int i = m_cachedIndex;
    if (i < 0) return;
    const QByteArray bytes = SavedBytes(m_cachedPage);
    const std::int64_t newSize = bytes.size();
    // Taken before the offsets move, since the size is worked out from them.
    const std::int64_t oldSize = PageSize(i);
    const bool last = i + 1 == Count();
    QByteArray tail;
    if (newSize != oldSize && !last) {
        const std::int64_t from = m_offsets[size_t(i) + 1];
        // The following pages are read before writing, because a longer page would overwrite them.
        tail = ReadBytes(from, StreamSize() - from);
    }
    if (!m_stream->seek(Offset(i)) || m_stream->write(bytes) != newSize)
        throw EWriteError(QStringLiteral("A page could not be stored"));
    if (!tail.isEmpty()) {
        // With sizes 100, 50 and 30, page 1 growing to 70 moves the last offset from 150 to 170.
        // The write position is then already 170, so the tail follows without a seek.
        for (size_t k = size_t(i) + 1; k < m_offsets.size(); ++k) m_offsets[k] += newSize - oldSize;
        if (m_stream->write(tail) != tail.size())
            throw EWriteError(QStringLiteral("A page could not be stored"));
    }
    // A shorter page leaves old bytes at the end: if page 1 shrinks from 50 to 20, the stream of
    // 180 is cut to 150. Left there, they would count as part of the last page.
    if (newSize < oldSize) Truncate(StreamSize() - (oldSize - newSize));
    m_images[size_t(i)] = PictureDrawsImages(m_cachedPage);
    if (OnCurrentChange) OnCurrentChange(i);
}

void TMetafileList::Clear()
{
    m_cachedPage = QPicture();
    m_cachedIndex = -1;
    m_offsets.clear();
    m_images.clear();
    // The next Add creates a new stream of the kind then chosen.
    DropStream();
    if (OnChange) OnChange();
}

void TMetafileList::SetUseTempFile(bool value)
{
    if (m_useTempFile == value) return;
    m_useTempFile = value;
    if (!m_stream) return;
    // The old stream stays alive until its bytes are copied. They keep their order and positions,
    // so the offsets and the cached page remain valid.
    std::unique_ptr<QIODevice> old = std::move(m_stream);
    CreateStream();
    old->seek(0);
    constexpr qint64 kChunk = 1 << 20;
    while (!old->atEnd()) {
        const QByteArray chunk = old->read(kChunk);
        if (chunk.isEmpty() || m_stream->write(chunk) != chunk.size())
            throw EWriteError(QStringLiteral("The pages could not be moved"));
    }
    // Freeing the old temporary file deletes it.
    old.reset();
}
