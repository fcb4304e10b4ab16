/*
 * Saves a component tree to a stream and loads it again, either bare or behind a resource header,
 * with TWriter and TReader doing the conversion. For the wrapped form, WriteResourceHeader
 * reserves a size field, the component follows, and FixupResourceHeader goes back to fill the
 * field in; the three steps must run in this order on a stream that can seek. ComponentStreamCrc
 * computes a checksum over the same bytes that the bare form writes.
 */
#include "platform/classes/filer.h"

#include "platform/rtl/codepage.h"

#include <array>

TPersistent *TFiler::Ancestor() const
{
    // Null when there is no ancestor or it is not a TPersistent.
    return dynamic_cast<TPersistent *>(m_ancestor);
}

void WriteComponentToStream(TStream *stream, TComponent *instance)
{
    WriteDescendentToStream(stream, instance, nullptr);
}

void WriteDescendentToStream(TStream *stream, TComponent *instance, TComponent *ancestor)
{
    TWriter writer(stream);
    writer.WriteDescendent(instance, ancestor);
    // FixupResourceHeader measures by stream position, so the data must have left the writer's
    // buffer by then.
    writer.FlushBuffer();
}

TComponent *ReadComponentFromStream(TStream *stream, TComponent *instance,
                                    const TReaderError &onError)
{
    TReader reader(stream);
    reader.OnError = onError;
    TComponent *result = reader.ReadRootComponent(instance);
    reader.FlushBuffer();
    return result;
}

void WriteResourceHeader(TStream *stream, const QString &resName, qint64 &fixupInfo)
{
    QByteArray header;
    header.append(char(0xFF));
    header.append(char(10));
    header.append(char(0));
    // At most 63 name bytes plus 10 fixed ones make 73, which fits the 79 bytes ReadResHeader
    // looks at.
    QByteArray name = CodePageEncode(resName, 1251).left(63);
    for (char &ch : name)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    header.append(name);
    header.append(char(0));
    header.append(char(0x30));
    header.append(char(0x10));
    // Placeholder for the data size; fixupInfo is the position just behind it.
    header.append(QByteArray(4, '\0'));
    stream->WriteBuffer(header.constData(), header.size());
    fixupInfo = stream->Position();
}

void FixupResourceHeader(TStream *stream, qint64 fixupInfo)
{
    const qint64 end = stream->Position();
    const qint32 size = qint32(end - fixupInfo);
    char b[4];
    // Lowest byte first: data from 16 to 316 has size 300, stored as 2C 01 00 00 at position 12.
    for (int i = 0; i < 4; ++i) b[i] = char((quint32(size) >> (8 * i)) & 0xFF);
    stream->SetPosition(fixupInfo - 4);
    stream->WriteBuffer(b, 4);
    // Back to the end, so that later writes do not overwrite the component.
    stream->SetPosition(end);
}

void ReadResHeader(TStream *stream)
{
    char header[80] = {};
    const qint64 start = stream->Position();
    // One byte less than the zeroed buffer, so the name search always meets a terminator.
    const qint64 count = stream->Read(header, 79);
    if (count >= 3 && static_cast<unsigned char>(header[0]) == 0xFF && header[1] == 10 &&
        header[2] == 0) {
        const qint64 nameLen = qint64(qstrnlen(header + 3, 76));
        // Three bytes before the name, its terminator, two more bytes and the four of the size
        // make 10; a six-letter name gives 16. A header cut short fails the test below.
        const qint64 headerSize = nameLen + 10;
        if (headerSize <= count) {
            stream->SetPosition(start + headerSize);
            return;
        }
    }
    // The caller gets the stream back where it was, even on failure.
    stream->SetPosition(start);
    throw EReadError(QStringLiteral("Invalid stream format"));
}

void WriteComponentRes(TStream *stream, const QString &resName, TComponent *instance)
{
    qint64 fixup = 0;
    WriteResourceHeader(stream, resName, fixup);
    WriteComponentToStream(stream, instance);
    FixupResourceHeader(stream, fixup);
}

TComponent *ReadComponentRes(TStream *stream, TComponent *instance, const TReaderError &onError)
{
    ReadResHeader(stream);
    return ReadComponentFromStream(stream, instance, onError);
}

QByteArray ComponentToBytes(TComponent *instance)
{
    TMemoryStream s;
    WriteComponentToStream(&s, instance);
    return s.Bytes();
}

quint32 ComponentStreamCrc(TComponent *instance)
{
    if (!instance) return 0;
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // CRC-32 with the low bit first, eight steps per table entry: 128 is shifted down to 1
            // in seven steps, and the eighth yields 0xEDB88320. The table is built once, on the
            // first call with a component.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const QByteArray bytes = ComponentToBytes(instance);
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
