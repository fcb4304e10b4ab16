#include "lumivane/foundation/checksums.h"

#include <array>
#include <cstring>

#include "platform/rtl/codepage.h"
#include "platform/rtl/streams.h"

namespace {

// Built at compile time, so the table is complete before any code (or thread) runs.
constexpr std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

QByteArray TextBytes(const QString &text)
{
    return CodePageEncode(text, 1251);
}

QString Hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

qint32 ClampLength(qsizetype size)
{
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : qint32(size);
}

} // namespace

quint32 CRC32Buffer(const void *data, qint32 length)
{
    if (data == nullptr || length <= 0) return 0;
    const auto *p = static_cast<const unsigned char *>(data);
    quint32 reg = 0xFFFFFFFFu;
    for (qint32 i = 0; i < length; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return ~reg;
}

quint32 StrCRC32(const QByteArray &text)
{
    return CRC32Buffer(text.constData(), ClampLength(text.size()));
}

quint32 StrCRC32(const QString &text)
{
    return StrCRC32(TextBytes(text));
}

quint32 StrCRC32(const char *text)
{
    return StrCRC32(QByteArray(text));
}

QString StrCRC32Hex(const QByteArray &text)
{
    return Hex8(StrCRC32(text));
}

QString StrCRC32Hex(const QString &text)
{
    return Hex8(StrCRC32(text));
}

QString StrCRC32Hex(const char *text)
{
    return Hex8(StrCRC32(text));
}

quint32 StreamCRC32(TMemoryStream &stream)
{
    const qint64 size = stream.Size();
    const auto *p = reinterpret_cast<const unsigned char *>(stream.Memory());
    if (p == nullptr || size <= 0) return 0;
    quint32 reg = 0xFFFFFFFFu;
    for (qint64 i = 0; i < size; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return ~reg;
}

QString FileCRC32Hex(const QString &fileName)
{
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    return Hex8(StreamCRC32(stream));
}

quint32 XorFold32(const void *data, qint32 length)
{
    if (data == nullptr || length <= 0) return 0;
    const auto *p = static_cast<const unsigned char *>(data);
    quint32 fold = 0;
    const qint32 words = length / 4;
    for (qint32 i = 0; i < words; ++i, p += 4)
        fold ^= quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    for (qint32 i = 0; i < length % 4; ++i) fold ^= quint32(p[i]) << (8 * i);
    return fold;
}

quint16 XorFold16(const void *data, qint32 length)
{
    const quint32 fold = XorFold32(data, length);
    return quint16((fold >> 16) ^ (fold & 0xFFFF));
}

quint32 StrXorFold32(const QByteArray &text)
{
    return XorFold32(text.constData(), ClampLength(text.size()));
}

quint32 StrXorFold32(const QString &text)
{
    return StrXorFold32(TextBytes(text));
}

quint32 StrXorFold32(const char *text)
{
    return StrXorFold32(QByteArray(text));
}

quint16 StrXorFold16(const QByteArray &text)
{
    return XorFold16(text.constData(), ClampLength(text.size()));
}

quint16 StrXorFold16(const QString &text)
{
    return StrXorFold16(TextBytes(text));
}

quint16 StrXorFold16(const char *text)
{
    return StrXorFold16(QByteArray(text));
}

QString StrXorFold32Hex(const QByteArray &text)
{
    return Hex8(StrXorFold32(text));
}

QString StrXorFold32Hex(const QString &text)
{
    return Hex8(StrXorFold32(text));
}

QString StrXorFold32Hex(const char *text)
{
    return Hex8(StrXorFold32(text));
}
