/*
 * Saves component trees to files and streams and reads them back, in a binary container or as
 * text. Writing goes from the root to its resource form, then compression, then the optional
 * cipher, with the header left readable in front. TMemoryLoader undoes those steps in reverse:
 * Load must run first to fill it with the expanded payload, and ReadRoot then reads the root from
 * it. Both directions can change the locale id, which is kept per thread, while the payload limit
 * is shared by all threads. The last functions convert trees to and from text lines.
 */
#include "lumivane/model/data/bus_container.h"

#include <QFile>
#include <QLocale>

#include <atomic>
#include <cstring>

#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/data/lzh_codec.h"
#include "platform/classes/component.h"
#include "platform/classes/text_form.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/system/atomic_file.h"

namespace {

// Four magic bytes, then version, kind, compression and password flag at one byte each, then a
// four-byte locale id: 4 + 4 + 4 = 12.
constexpr int kHeaderSize = 12;
constexpr char kMagic[4] = {'Z', 'Q', 'M', 'F'};
constexpr quint8 kFormatVersion = 3;
constexpr quint8 kKindWritten = 1;
constexpr quint8 kCompressionNone = 0;
constexpr quint8 kCompressionLzh = 1;

// Primary language ids of the locale identifiers and the languages they stand for; a locale
// id made here uses the default sublanguage (1).
struct LanguageId {
    int primary;
    QLocale::Language language;
};
constexpr LanguageId kLanguageIds[] = {
    {0x07, QLocale::German},  {0x09, QLocale::English},   {0x0A, QLocale::Spanish},
    {0x0C, QLocale::French},  {0x10, QLocale::Italian},   {0x15, QLocale::Polish},
    {0x19, QLocale::Russian}, {0x22, QLocale::Ukrainian}, {0x23, QLocale::Belarusian},
    {0x3F, QLocale::Kazakh},
};

qint32 SystemLocaleId()
{
    // The language alone counts, not the country: Polish gives 0x0400 | 0x15 = 0x0415, and any
    // German locale gives 0x0407.
    const QLocale::Language language = QLocale::system().language();
    for (const LanguageId &id : kLanguageIds)
        if (id.language == language) return qint32(0x0400 | id.primary);
    return 0x0409;
}

struct ThreadLocaleState {
    // Kept apart from lcid because 0 is a value SetThreadLocaleId can store, so it cannot also
    // mean "not yet looked up".
    bool known = false;
    qint32 lcid = 0;
};
thread_local ThreadLocaleState threadLocale;

// The root's published ordinal Locale property, if it has one.
const TPropInfo *LocaleProp(const TComponent *root)
{
    const TPropInfo *prop = GetPropInfo(root, QStringLiteral("Locale"));
    if (prop == nullptr) return nullptr;
    // Only ordinal kinds pass, because WriteComponentStream reads the value with GetOrdProp; a
    // Locale of another type is treated as absent.
    switch (prop->Kind()) {
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkWChar:
        case tkInt64:
            return prop;
        default:
            return nullptr;
    }
}

void PutLe32(char *at, qint32 value)
{
    const quint32 v = quint32(value);
    // Written byte by byte, lowest first, so the file does not depend on the processor: 0x0415
    // becomes 15 04 00 00.
    at[0] = char(v & 0xFF);
    at[1] = char((v >> 8) & 0xFF);
    at[2] = char((v >> 16) & 0xFF);
    at[3] = char((v >> 24) & 0xFF);
}

qint32 GetLe32(const char *at)
{
    // Bytes are read as unsigned; a plain char of 0x80 or more could be negative and would spread
    // ones into the higher bytes.
    const auto *p = reinterpret_cast<const unsigned char *>(at);
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

} // namespace

qint32 ThreadLocaleId()
{
    if (!threadLocale.known) {
        threadLocale.lcid = SystemLocaleId();
        threadLocale.known = true;
    }
    return threadLocale.lcid;
}

void SetThreadLocaleId(qint32 lcid)
{
    threadLocale.lcid = lcid;
    threadLocale.known = true;
}

// ---------------------------------------------------------------------------------------------
// Loaders

namespace {

std::atomic<qint64> payloadLimit{kDefaultBusPayloadLimit};

} // namespace

qint64 BusPayloadLimit()
{
    return payloadLimit.load();
}

void SetBusPayloadLimit(qint64 bytes)
{
    // Zero or a negative number restores the default, so the limit cannot be switched off this
    // way.
    payloadLimit.store(bytes > 0 ? bytes : kDefaultBusPayloadLimit);
}

TMemoryLoader::TMemoryLoader(TStream *source, const TReaderError &onReadError,
                             const QString &password)
    : Source(source), OnReadError(onReadError), Password(password)
{}

void TMemoryLoader::Load()
{
    TMemoryStream copy;
    Source->SetPosition(0);
    // Works on a private copy because deciphering changes the bytes in place; the source keeps its
    // content.
    copy.CopyFrom(*Source, Source->Size());

    // These values describe a headerless stream and stay in force when the source is shorter than
    // 12 bytes or its magic or version differs. Resetting them also keeps the header of an earlier
    // Load out of this one.
    Kind = 0;
    Compression = kCompressionNone;
    PasswordFlag = 0;
    LCID = 0;
    if (copy.Size() >= kHeaderSize) {
        const char *header = copy.Memory();
        if (std::memcmp(header, kMagic, 4) == 0 && quint8(header[4]) == kFormatVersion) {
            Kind = quint8(header[5]);
            Compression = quint8(header[6]);
            PasswordFlag = quint8(header[7]);
            LCID = GetLe32(header + 8);
        }
    }

    // Deciphering comes before the size check and the expansion, since the writer enciphers the
    // compressed data, stated size included.
    if (PasswordFlag == 1 && !Password.isEmpty()) {
        copy.SetPosition(kHeaderSize);
        DecryptStream(copy, Password);
    }

    Clear();
    if (Compression == kCompressionLzh) {
        // The expanded size stated in front of the bit stream, checked before expanding.
        if (copy.Size() >= kHeaderSize + 4) {
            // Read as unsigned so that a size with the top bit set counts as huge, not negative.
            // With the default limit 536870912 passes and 536870913 is refused.
            const quint32 stated = quint32(GetLe32(copy.Memory() + kHeaderSize));
            if (qint64(stated) > BusPayloadLimit())
                throw ECompressorError(
                    QStringLiteral("Stream is too large: it states %1 bytes, the limit is %2")
                        .arg(stated)
                        .arg(BusPayloadLimit()));
        }
        copy.SetPosition(kHeaderSize);
        ExpandStream(copy, *this);
    } else if (Compression == kCompressionNone) {
        copy.SetPosition(0);
        CopyFrom(copy, copy.Size());
    }
    // Any other compression leaves the loader empty; reading then fails on the missing prefix.
}

void TMemoryLoader::ReadRoot(TComponent *root)
{
    SetPosition(0);
    ReadResHeader(this);
    // The file's locale holds while its root is read; the caller's comes back afterwards,
    // also when reading fails.
    const qint32 callerLocale = ThreadLocaleId();
    struct TLocaleBack {
        qint32 lcid;
        ~TLocaleBack() { SetThreadLocaleId(lcid); }
    } back{callerLocale};
    if (LCID != 0 && LCID != callerLocale) SetThreadLocaleId(LCID);
    ReadComponentFromStream(this, root, OnReadError);
}

TInteractiveLoader::TInteractiveLoader(const QString &fileName, const TReaderError &onReadError,
                                       const QString &password)
    : TFileStream(fileName, fmOpenRead | fmShareDenyWrite), OnReadError(onReadError),
      Password(password)
{}

void TInteractiveLoader::ReadRoot(TComponent *root)
{
    TMemoryLoader loader(this, OnReadError, Password);
    loader.Load();
    loader.ReadRoot(root);
}

// ---------------------------------------------------------------------------------------------
// Files and streams

QByteArray WriteComponentFile(const QString &path, TComponent *root, const QString &password)
{
    if (path.isEmpty())
        throw EInvalidOperation(Format(QStringLiteral("Invalid file name - %s"), {path}));
    // The whole file is made first, then put in place by one rename: a reader finds the old or
    // the new file, and a failure or another save at the same time leaves no torn file.
    TMemoryStream content;
    WriteComponentStream(root, content, password, IsZqxFile(path));
    WriteFileAtomically(path, content.Bytes(), 0644);
    return content.Bytes();
}

void ReadComponentFile(const QString &path, TComponent *root, const QString &password,
                       const TReaderError &onReadError)
{
    if (path.isEmpty() || !QFile::exists(path)) return;
    if (IsZqxFile(path)) {
        TFileStream file(path, fmOpenRead | fmShareDenyWrite);
        TMemoryStream binary;
        // The text is turned into the binary component stream first, so both file forms end in the
        // same component reader.
        ObjectTextToBinary(&file, &binary);
        binary.SetPosition(0);
        ReadComponentFromStream(&binary, root);
        return;
    }
    TInteractiveLoader loader(path, onReadError, password);
    loader.ReadRoot(root);
}

void WriteComponentStream(TComponent *root, TStream &stream, const QString &password, bool textForm)
{
    // Stays 0 when the root has no Locale property, and ReadRoot takes 0 as no change of locale.
    qint32 lcid = 0;
    if (const TPropInfo *prop = LocaleProp(root)) {
        lcid = qint32(GetOrdProp(root, prop));
        // Set before either form is written, so the tree is streamed under its own locale.
        if (lcid != ThreadLocaleId()) SetThreadLocaleId(lcid);
    }

    if (textForm) {
        WriteComponentText(root, stream);
        return;
    }

    TMemoryStream resource;
    // Puts the resource prefix in front of the component, which ReadRoot expects and skips.
    WriteComponentRes(&resource, root->ClassName(), root);

    char header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    header[4] = char(kFormatVersion);
    header[5] = char(kKindWritten);
    header[6] = char(kCompressionLzh);
    header[7] = char(password.isEmpty() ? 0 : 1);
    PutLe32(header + 8, lcid);

    TMemoryStream packed;
    resource.SetPosition(0);
    CompressStream(resource, packed);
    if (!password.isEmpty()) {
        packed.SetPosition(0);
        EncryptStream(packed, password);
    }

    stream.SetPosition(0);
    stream.WriteBuffer(header, kHeaderSize);
    stream.WriteBuffer(packed.Memory(), packed.Size());
}

void ReadComponentStream(TComponent *root, TStream &stream, const TReaderError &onReadError)
{
    TMemoryLoader loader(&stream, onReadError, QString());
    loader.Load();
    loader.ReadRoot(root);
}

// ---------------------------------------------------------------------------------------------
// Text form

void WriteComponentText(TComponent *component, TStream &stream)
{
    TMemoryStream binary;
    WriteComponentToStream(&binary, component);
    binary.SetPosition(0);
    ObjectBinaryToText(&binary, &stream);
}

void ComponentToTextLines(TComponent *component, TStrings &lines)
{
    TMemoryStream text;
    WriteComponentText(component, text);
    text.SetPosition(0);
    lines.LoadFromStream(text);
}

TComponent *ReadComponentText(TStream &stream, TComponent *root)
{
    const qint64 position = stream.Position();
    TMemoryStream binary;
    {
        // Restores the position when the conversion throws; on success the line after the block
        // does it, before the component is read, so a reader error also leaves the stream where
        // the caller had it.
        TOnFailure back([&] { stream.SetPosition(position); });
        stream.SetPosition(0);
        ObjectTextToBinary(&stream, &binary);
    }
    stream.SetPosition(position);
    binary.SetPosition(0);
    return ReadComponentFromStream(&binary, root);
}

TComponent *ReadComponentFromLines(const TStrings &lines, TComponent *root)
{
    TMemoryStream text;
    lines.SaveToStream(text);
    return ReadComponentText(text, root);
}

bool StripRootFolderBlock(TStrings &lines)
{
    int folderLine = -1;
    for (int i = 1; i < lines.Count(); ++i) {
        if (lines.Strings(i).startsWith(QLatin1String("  object RootNode1: T"))) {
            folderLine = i;
            break;
        }
    }
    if (folderLine < 0) return false;
    int endLine = -1;
    for (int i = folderLine + 1; i < lines.Count(); ++i) {
        // Exactly two spaces of indent mark the folder's own end; the deeper "    end" of a nested
        // object does not match.
        if (lines.Strings(i).startsWith(QLatin1String("  end"))) {
            endLine = i;
            break;
        }
    }
    if (endLine < 0) return false;
    lines.BeginUpdate();
    {
        TOnFailure end([&] { lines.EndUpdate(); });
        // Deletes backwards so the indexes still to be deleted stay valid. If the folder opens at
        // index 3 and ends at index 8, entries 8 down to 1 go, including root properties ahead of
        // the folder, and the old entry 9 moves to index 1.
        for (int i = endLine; i >= 1; --i) lines.Delete(i);
    }
    lines.EndUpdate();
    return true;
}
