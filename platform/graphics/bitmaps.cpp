/*
 * Holds images as QImage and moves them between objects and streams. TGraphic keeps the image and
 * reports changes through OnChange; TBitmap and TIcon add their file formats by way of Encode and
 * Decode. TPicture owns one graphic of varying class and stores the class name ahead of its data,
 * so that reading can create the right object. That lookup needs the classes registered, which
 * RegisterGraphicClasses does.
 */
#include "platform/graphics/bitmaps.h"

#include "platform/graphics/encoded_graphics.h"

#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

#include <QBuffer>
#include <QtEndian>

#include <mutex>

namespace {

QByteArray Encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw EInvalidGraphic(
            QStringLiteral("Cannot write the image as %1").arg(QLatin1String(format)));
    return bytes;
}

QImage Decode(const QByteArray &bytes, const char *format)
{
    QImage image;
    // Empty input is not an error: it gives a null image, so loading from an exhausted stream
    // clears the graphic. Only bytes that cannot be decoded raise.
    if (!bytes.isEmpty() && !image.loadFromData(bytes, format))
        throw EInvalidGraphic(QStringLiteral("Invalid graphic format"));
    return image;
}

} // namespace

// ---- TGraphic ----------------------------------------------------------------------------------

LV_PUBLISHED(TGraphic, TPersistent) {}

void TGraphic::SetImage(const QImage &image)
{
    m_image = image;
    Changed();
}

void TGraphic::SetTransparent(bool value)
{
    if (value == m_transparent) return;
    m_transparent = value;
    Changed();
}

// Takes the image from a graphic of another class too, so a bitmap can be assigned from an icon. A
// null source clears the image but keeps the transparency setting.
void TGraphic::Assign(TPersistent *source)
{
    if (source == this) return;
    if (!source) {
        m_image = QImage();
        Changed();
        return;
    }
    if (auto *graphic = dynamic_cast<TGraphic *>(source)) {
        m_image = graphic->m_image;
        m_transparent = graphic->m_transparent;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TGraphic::Changed()
{
    if (OnChange) OnChange(this);
}

// ---- TBitmap -----------------------------------------------------------------------------------

LV_PUBLISHED(TBitmap, TGraphic) {}

void TBitmap::ReduceTo8Bit()
{
    // Images of 8 bits or less are left alone, which also avoids a needless change notice.
    if (Empty() || Image().depth() <= 8) return;
    SetImage(Image().convertToFormat(QImage::Format_Indexed8));
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    // The cast is needed because Assign takes a non-const source, though it only reads this one.
    // OnChange is not copied, so the handler stays with the original.
    copy->Assign(const_cast<TBitmap *>(this));
    return copy;
}

void TBitmap::SaveToStream(TStream *stream) const
{
    if (Empty()) return;
    const QByteArray bytes = Encode(Image(), "BMP");
    stream->WriteBuffer(bytes.constData(), bytes.size());
}

void TBitmap::LoadFromStream(TStream *stream)
{
    // Takes everything up to the end of the stream, so the image must be the last thing in it.
    // Data with something behind it has to be cut out by its length first.
    SetImage(Decode(stream->ReadRest(), "BMP"));
}

// The property is a four-byte little-endian length followed by the BMP file, and is written only
// when there is an image.
void TBitmap::DefineProperties(TFiler *filer)
{
    TGraphic::DefineProperties(filer);
    filer->DefineBinaryProperty(
        QStringLiteral("Data"),
        [this](TStream *stream) {
            char prefix[4];
            stream->ReadBuffer(prefix, 4);
            const qint64 size = qFromLittleEndian<qint32>(prefix);
            // Checked before the buffer is allocated: a negative length, or 100 with only 60 bytes
            // left, raises instead of reserving memory for it.
            if (size < 0 || size > stream->Size() - stream->Position())
                throw EReadError(QStringLiteral("Stream read error"));
            QByteArray bytes(size, Qt::Uninitialized);
            stream->ReadBuffer(bytes.data(), size);
            SetImage(Decode(bytes, "BMP"));
        },
        [this](TStream *stream) {
            const QByteArray bytes = Encode(Image(), "BMP");
            char prefix[4];
            qToLittleEndian<qint32>(qint32(bytes.size()), prefix);
            stream->WriteBuffer(prefix, 4);
            stream->WriteBuffer(bytes.constData(), bytes.size());
        },
        !Empty());
}

// ---- TIcon -------------------------------------------------------------------------------------

LV_PUBLISHED(TIcon, TGraphic) {}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    auto copy = std::make_unique<TIcon>();
    copy->Assign(const_cast<TIcon *>(this));
    return copy;
}

void TIcon::SaveToStream(TStream *stream) const
{
    if (Empty()) return;
    const QByteArray bytes = Encode(Image(), "ICO");
    stream->WriteBuffer(bytes.constData(), bytes.size());
}

void TIcon::LoadFromStream(TStream *stream)
{
    SetImage(Decode(stream->ReadRest(), "ICO"));
}

// ---- TPicture ----------------------------------------------------------------------------------

LV_PUBLISHED(TPicture, TPersistent) {}

TPicture::~TPicture() = default;

// Keeps a clone, so the caller still owns `graphic` and later changes to it do not reach the
// picture.
void TPicture::SetGraphic(TGraphic *graphic)
{
    if (graphic == m_graphic.get()) return;
    m_graphic = graphic ? graphic->Clone() : nullptr;
}

// Never answers null: a missing graphic, or one of another class, is replaced by an empty bitmap.
// Asking a picture that holds an icon for its bitmap thus discards the icon and leaves earlier
// pointers to it dangling.
TBitmap *TPicture::Bitmap()
{
    auto *bitmap = dynamic_cast<TBitmap *>(m_graphic.get());
    if (!bitmap) {
        m_graphic = std::make_unique<TBitmap>();
        bitmap = static_cast<TBitmap *>(m_graphic.get());
    }
    return bitmap;
}

// Replaces a graphic of another class just as Bitmap() does.
TIcon *TPicture::Icon()
{
    auto *icon = dynamic_cast<TIcon *>(m_graphic.get());
    if (!icon) {
        m_graphic = std::make_unique<TIcon>();
        icon = static_cast<TIcon *>(m_graphic.get());
    }
    return icon;
}

void TPicture::Assign(TPersistent *source)
{
    if (source == this) return;
    if (!source)
        SetGraphic(nullptr);
    else if (auto *picture = dynamic_cast<TPicture *>(source))
        SetGraphic(picture->Graphic());
    else if (auto *graphic = dynamic_cast<TGraphic *>(source))
        SetGraphic(graphic);
    else
        TPersistent::Assign(source);
}

void TPicture::AssignTo(TPersistent *dest)
{
    // The destination keeps its own class and takes over image and transparency. A picture without
    // a graphic has nothing to give and leaves the request to the base class.
    if (auto *graphic = dynamic_cast<TGraphic *>(dest); graphic && m_graphic) {
        graphic->Assign(m_graphic.get());
        return;
    }
    TPersistent::AssignTo(dest);
}

namespace {

// Bitmaps and JPEG pictures carry their file's length before it; the others fill the rest.
bool HasLengthPrefix(const TGraphic *graphic)
{
    return dynamic_cast<const TBitmap *>(graphic) || dynamic_cast<const TJPEGImage *>(graphic);
}

} // namespace

// The data is one byte with the length of the class name, the name in Latin-1, then the graphic.
// For a TBitmap that is the byte 7, seven letters, a four-byte length and the BMP file.
void TPicture::DefineProperties(TFiler *filer)
{
    TPersistent::DefineProperties(filer);
    filer->DefineBinaryProperty(
        QStringLiteral("Data"),
        [this](TStream *stream) {
            unsigned char length = 0;
            stream->ReadBuffer(&length, 1);
            QByteArray name(length, Qt::Uninitialized);
            stream->ReadBuffer(name.data(), length);
            const QString className = QString::fromLatin1(name);
            TClass cls = GetClass(className);
            // The name comes from the stream, so the class must be known, descend from TGraphic
            // and be able to create objects. The static_cast below relies on this.
            if (!cls || !cls->InheritsFrom(TGraphic::StaticClassInfo()) || !cls->NewObject)
                throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
            std::unique_ptr<TGraphic> graphic(static_cast<TGraphic *>(cls->NewObject()));
            if (HasLengthPrefix(graphic.get())) {
                char prefix[4];
                stream->ReadBuffer(prefix, 4);
                const qint64 size = qFromLittleEndian<qint32>(prefix);
                if (size < 0 || size > stream->Size() - stream->Position())
                    throw EReadError(QStringLiteral("Stream read error"));
                if (size > 0) {
                    // Copied into a stream of its own because LoadFromStream may read to the end,
                    // past this graphic's data. The copy leaves the position at the end, hence the
                    // rewind.
                    TMemoryStream file;
                    file.CopyFrom(*stream, size);
                    file.SetPosition(0);
                    graphic->LoadFromStream(&file);
                }
            } else {
                graphic->LoadFromStream(stream);
            }
            // Replaced only after loading has succeeded, so an exception on the way leaves the
            // previous graphic in place.
            m_graphic = std::move(graphic);
        },
        [this](TStream *stream) {
            // Cut to 255 characters because the length has a single byte. m_graphic is used
            // untested, as the condition passed last says there is data only when a graphic
            // exists.
            const QByteArray name = m_graphic->ClassName().toLatin1().left(255);
            const auto length = static_cast<unsigned char>(name.size());
            stream->WriteBuffer(&length, 1);
            stream->WriteBuffer(name.constData(), length);
            if (!HasLengthPrefix(m_graphic.get())) {
                m_graphic->SaveToStream(stream);
                return;
            }
            // The length goes before the file but is known only once the file is written, so it is
            // saved to memory first.
            TMemoryStream file;
            m_graphic->SaveToStream(&file);
            char prefix[4];
            qToLittleEndian<qint32>(qint32(file.Size()), prefix);
            stream->WriteBuffer(prefix, 4);
            file.SetPosition(0);
            if (file.Size() > 0) stream->CopyFrom(file, file.Size());
        },
        m_graphic && !m_graphic->Empty());
}

void RegisterGraphicClasses()
{
    static std::once_flag once;
    // Repeated calls, also from several threads, register the classes once. It has to run before a
    // picture is read, since the reader finds the class by name.
    std::call_once(once, [] {
        RegisterClasses(
            {TBitmap::StaticClassInfo(), TIcon::StaticClassInfo(), TPicture::StaticClassInfo()});
        RegisterEncodedGraphicClasses();
    });
}
