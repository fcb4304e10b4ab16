/*
 * Ties a decoded image to the file bytes it came from, and moves such pictures between files and
 * TPicture. The link is QImage's cache key: the kept bytes count only while the key noted at
 * loading is still the key of the current image. Loading runs from LoadPictureFromFile through
 * GraphicFromBytes, which picks the class by signature, to that class's decoder, and the picture
 * is touched last. Saving encodes into memory before the target file is opened, so a failed
 * encoding leaves an existing file as it was.
 */
#include "platform/graphics/encoded_graphics.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <mutex>

namespace {

// A picture file bigger than this is refused rather than read whole.
constexpr qint64 kMaxPictureFile = qint64(512) * 1024 * 1024;

// Stored bytes are compared as unsigned char because plain char may be signed: 0xFF would then
// read as -1 and not match. Bytes shorter than the signature do not match, so empty input matches
// no signature.
bool StartsWith(const QByteArray &bytes, std::initializer_list<unsigned char> signature)
{
    if (bytes.size() < qsizetype(signature.size())) return false;
    qsizetype at = 0;
    for (unsigned char b : signature)
        if (static_cast<unsigned char>(bytes[at++]) != b) return false;
    return true;
}

} // namespace

// ---- TEncodedGraphic --------------------------------------------------------------------------

QByteArray TEncodedGraphic::Data() const
{
    // A QImage gets a new cache key when its pixels are modified, and copies that share the pixels
    // keep the key. A stale m_data therefore needs no clearing: the comparison hides it.
    return !Empty() && Image().cacheKey() == m_dataKey ? m_data : QByteArray();
}

void TEncodedGraphic::LoadFromBytes(const QByteArray &bytes)
{
    // Decoding goes into a local image, so a throw leaves the members untouched. Empty bytes skip
    // the decoder and empty the graphic instead of throwing.
    QImage image;
    if (!bytes.isEmpty() && !image.loadFromData(bytes, Format()))
        throw EInvalidGraphic(QStringLiteral("Invalid graphic format"));
    // Bytes and key are stored before SetImage, so Data() already fits the new image when the
    // change is reported.
    m_data = image.isNull() ? QByteArray() : bytes;
    m_dataKey = image.cacheKey();
    SetImage(image);
}

void TEncodedGraphic::SaveToStream(TStream *stream) const
{
    if (Empty()) return;
    QByteArray bytes = Data();
    // No kept bytes for a non-empty image means that it has changed or was not read from a file,
    // so it is encoded here into the same array.
    if (bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!Image().save(&buffer, Format()))
            throw EInvalidGraphic(
                QStringLiteral("Cannot write the image as %1").arg(QLatin1String(Format())));
    }
    stream->WriteBuffer(bytes.constData(), bytes.size());
}

void TEncodedGraphic::LoadFromStream(TStream *stream)
{
    LoadFromBytes(stream->ReadRest());
}

void TEncodedGraphic::Assign(TPersistent *source)
{
    // The exact class must match, not just the base: JPEG bytes handed to a GIF graphic would
    // later be written out as a GIF file.
    auto *same = source && source != this && typeid(*source) == typeid(*this)
                     ? static_cast<TEncodedGraphic *>(source)
                     : nullptr;
    TGraphic::Assign(source);
    // The base copies the image, which keeps its cache key, so the source's key stays valid here.
    // If the source's bytes were already stale, they stay stale in the copy.
    if (same) {
        m_data = same->m_data;
        m_dataKey = same->m_dataKey;
    }
}

// ---- TJPEGImage, TGIFImage ----------------------------------------------------------------------

LV_PUBLISHED(TJPEGImage, TGraphic) {}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    // Assign takes a non-const source, hence the cast. Going through Assign also carries the kept
    // bytes over, so a clone of an unchanged picture saves without encoding it again.
    copy->Assign(const_cast<TJPEGImage *>(this));
    return copy;
}

LV_PUBLISHED(TGIFImage, TGraphic) {}

std::unique_ptr<TGraphic> TGIFImage::Clone() const
{
    auto copy = std::make_unique<TGIFImage>();
    copy->Assign(const_cast<TGIFImage *>(this));
    return copy;
}

// ---- files ----------------------------------------------------------------------------------------

QString GraphicExtension(const TGraphic *graphic)
{
    // A dynamic_cast of null gives null, so a null graphic falls through to "bmp".
    if (dynamic_cast<const TJPEGImage *>(graphic)) return QStringLiteral("jpg");
    if (dynamic_cast<const TGIFImage *>(graphic)) return QStringLiteral("gif");
    if (dynamic_cast<const TIcon *>(graphic)) return QStringLiteral("ico");
    return QStringLiteral("bmp");
}

std::unique_ptr<TGraphic> GraphicFromBytes(const QByteArray &bytes)
{
    std::unique_ptr<TGraphic> graphic;
    if (StartsWith(bytes, {0xFF, 0xD8})) {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromBytes(bytes);
        graphic = std::move(jpeg);
    } else if (StartsWith(bytes, {'G', 'I', 'F', '8'})) {
        auto gif = std::make_unique<TGIFImage>();
        gif->LoadFromBytes(bytes);
        graphic = std::move(gif);
    } else if (StartsWith(bytes, {0x00, 0x00, 0x01, 0x00})) {
        graphic = std::make_unique<TIcon>();
        TMemoryStream stream(bytes);
        graphic->LoadFromStream(&stream);
    } else if (StartsWith(bytes, {'B', 'M'}) || StartsWith(bytes, {0x89, 'P', 'N', 'G'})) {
        // The format is left for Qt to detect because this branch serves both BMP and PNG. A
        // bitmap does not keep the source bytes, so a PNG loaded here is saved as BMP.
        QImage image;
        if (!image.loadFromData(bytes))
            throw EInvalidGraphic(QStringLiteral("Invalid graphic format"));
        graphic = std::make_unique<TBitmap>();
        graphic->SetImage(image);
    }
    return graphic;
}

void LoadPictureFromFile(TPicture *picture, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // Checked before readAll, so that an oversized file is not read into memory. A file of exactly
    // the limit still passes.
    if (file.size() > kMaxPictureFile)
        throw EInvalidGraphic(QStringLiteral("The picture file is too large"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    std::unique_ptr<TGraphic> graphic = GraphicFromBytes(bytes);
    if (!graphic || graphic->Empty())
        throw EInvalidGraphic(
            QStringLiteral("Unknown picture file extension or format (%1)").arg(fileName));
    // SetGraphic makes its own copy, and the local graphic is freed on return. With a null picture
    // the file is still read and checked.
    if (picture) picture->SetGraphic(graphic.get());
}

void SavePictureToFile(const TPicture *picture, const QString &fileName)
{
    if (!picture || !picture->Graphic() || picture->Graphic()->Empty()) return;
    TMemoryStream stream;
    picture->Graphic()->SaveToStream(&stream);
    // QSaveFile writes to a temporary file and replaces the target at commit. If the write comes
    // up short, commit is not called and the old file remains.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = stream.Bytes();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void RegisterEncodedGraphicClasses()
{
    static std::once_flag once;
    // Repeated calls, also from several threads, register the classes once.
    std::call_once(once, [] {
        RegisterClasses({TJPEGImage::StaticClassInfo(), TGIFImage::StaticClassInfo()});
    });
}
