#include "platform/rtl/streams.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace {

QString openError(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason);
}

QString createError(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason);
}

} // namespace

// ---- TStream ----

qint64 TStream::Position() const
{
    return GetPosition();
}

void TStream::ReadBuffer(void *buffer, qint64 count)
{
    if (count < 0 || (count > 0 && Read(buffer, count) != count))
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *buffer, qint64 count)
{
    if (count < 0 || (count > 0 && Write(buffer, count) != count))
        throw EWriteError(QStringLiteral("Stream write error"));
}

QByteArray TStream::ReadRest()
{
    const qint64 count = qMax<qint64>(0, Size() - Position());
    QByteArray bytes(count, '\0');
    if (count > 0) ReadBuffer(bytes.data(), count);
    return bytes;
}

qint64 TStream::CopyFrom(TStream &source, qint64 count)
{
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr qint64 chunk = 64 * 1024;
    QByteArray buffer(static_cast<qsizetype>(std::min(count, chunk)), Qt::Uninitialized);
    qint64 left = count;
    while (left > 0) {
        const qint64 n = std::min(left, chunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.constData(), n);
        left -= n;
    }
    return count;
}

// ---- TMemoryStream ----

qint64 TMemoryStream::Read(void *buffer, qint64 count)
{
    if (count <= 0 || m_position < 0 || m_position >= m_data.size()) return 0;
    const qint64 n = std::min(count, m_data.size() - m_position);
    std::memcpy(buffer, m_data.constData() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

qint64 TMemoryStream::Write(const void *buffer, qint64 count)
{
    if (count <= 0 || m_position < 0) return 0;
    const qint64 end = m_position + count;
    if (end > m_data.size()) SetSize(end);
    std::memcpy(m_data.data() + m_position, buffer, static_cast<size_t>(count));
    m_position = end;
    return count;
}

qint64 TMemoryStream::Seek(qint64 offset, TSeekOrigin origin)
{
    switch (origin) {
        case soBeginning:
            m_position = offset;
            break;
        case soCurrent:
            m_position += offset;
            break;
        case soEnd:
            m_position = m_data.size() + offset;
            break;
    }
    return m_position;
}

void TMemoryStream::SetSize(qint64 size)
{
    if (size < 0) throw EStreamError(QStringLiteral("Invalid stream size"));
    const qsizetype old = m_data.size();
    m_data.resize(static_cast<qsizetype>(size));
    if (size > old) std::memset(m_data.data() + old, 0, static_cast<size_t>(size - old));
    if (m_position > size) m_position = size;
}

void TMemoryStream::Clear()
{
    m_data.clear();
    m_position = 0;
}

void TMemoryStream::LoadFromStream(TStream &source)
{
    source.SetPosition(0);
    const qint64 n = source.Size();
    QByteArray data(static_cast<qsizetype>(n), Qt::Uninitialized);
    source.ReadBuffer(data.data(), n);
    m_data = data;
    m_position = 0;
}

void TMemoryStream::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(openError(fileName, f.errorString()));
    m_data = f.readAll();
    m_position = 0;
    if (f.error() != QFileDevice::NoError) throw EReadError(QStringLiteral("Stream read error"));
}

void TMemoryStream::SaveToStream(TStream &destination) const
{
    destination.WriteBuffer(m_data.constData(), m_data.size());
}

void TMemoryStream::SaveToFile(const QString &fileName) const
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---- TFileStream ----

struct TFileStream::Private {
    QFile file;
    bool writeOnly = false;
};

TFileStream::TFileStream(const QString &fileName, quint16 mode)
    : d(std::make_unique<Private>()), m_fileName(fileName)
{
    d->file.setFileName(fileName);
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        if (!d->file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EFCreateError(createError(fileName, d->file.errorString()));
        return;
    }
    QIODevice::OpenMode qmode;
    switch (mode & 0x0003) {
        case fmOpenWrite:
            // Opening for writing keeps the content (QFile would truncate a write-only file), so the
            // file is opened both ways and reading is refused here.
            qmode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
            d->writeOnly = true;
            break;
        case fmOpenReadWrite:
            qmode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
            break;
        default:
            qmode = QIODevice::ReadOnly;
            break;
    }
    if (!d->file.open(qmode)) throw EFOpenError(openError(fileName, d->file.errorString()));
}

TFileStream::~TFileStream() = default;

qint64 TFileStream::Read(void *buffer, qint64 count)
{
    if (count <= 0 || d->writeOnly) return 0;
    const qint64 n = d->file.read(static_cast<char *>(buffer), count);
    return n < 0 ? 0 : n;
}

qint64 TFileStream::Write(const void *buffer, qint64 count)
{
    if (count <= 0) return 0;
    const qint64 n = d->file.write(static_cast<const char *>(buffer), count);
    return n < 0 ? 0 : n;
}

qint64 TFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 target = offset;
    if (origin == soCurrent)
        target += d->file.pos();
    else if (origin == soEnd)
        target += d->file.size();
    if (target < 0 || !d->file.seek(target))
        throw EStreamError(QStringLiteral("Stream seek error"));
    return d->file.pos();
}

qint64 TFileStream::Size() const
{
    return d->file.size();
}

void TFileStream::SetSize(qint64 size)
{
    const qint64 pos = d->file.pos();
    if (size < 0 || !d->file.resize(size)) throw EStreamError(QStringLiteral("Stream size error"));
    d->file.seek(std::min(pos, size));
}

qint64 TFileStream::GetPosition() const
{
    return d->file.pos();
}

// ---- TStringStream ----

TStringStream::TStringStream(const QString &text, int codePage)
    : TMemoryStream(CodePageEncode(text, codePage)), m_codePage(codePage)
{}

TStringStream::TStringStream(const QByteArray &bytes, int codePage)
    : TMemoryStream(bytes), m_codePage(codePage)
{
    CodePageDecode(QByteArray(), codePage); // rejects an unknown code page now, not on first use
}

QString TStringStream::DataString() const
{
    return CodePageDecode(Bytes(), m_codePage);
}

QString TStringStream::ReadString(qint64 count)
{
    const qint64 n = std::max<qint64>(0, std::min(count, Size() - Position()));
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    bytes.resize(static_cast<qsizetype>(Read(bytes.data(), n)));
    return CodePageDecode(bytes, m_codePage);
}

void TStringStream::WriteString(const QString &text)
{
    const QByteArray bytes = CodePageEncode(text, m_codePage);
    WriteBuffer(bytes.constData(), bytes.size());
}
