#include "lumivane/foundation/cipher.h"

#include <mutex>

#include "lumivane/foundation/checksums.h"
#include "platform/rtl/streams.h"

namespace {

// The defaults of this program. Changing any of them makes every stored cipher text (bus files
// saved with a password, remembered logins, enciphered field values) unreadable.
constexpr TCipherSettings kDefaultCipherSettings{
    0x2C9277B5u, // M: odd, so the autokey step is a bijection of the sum
    0x3C6EF372u, // A
    Q_INT64_C(7413056952893120647),
};

std::mutex settingsMutex;
TCipherSettings currentSettings = kDefaultCipherSettings;

constexpr quint32 kGolden = 0x9E3779B9u;

inline void Mix(quint32 &a, quint32 &b, quint32 &c, quint32 &d, quint32 &e, quint32 &f, quint32 &g,
                quint32 &h)
{
    a ^= b << 11;
    d += a;
    b += c;
    b ^= c >> 2;
    e += b;
    c += d;
    c ^= d << 8;
    f += c;
    d += e;
    d ^= e >> 16;
    g += d;
    e += f;
    e ^= f << 10;
    h += e;
    f += g;
    f ^= g >> 4;
    a += f;
    g += h;
    g ^= h << 8;
    b += g;
    h += a;
    h ^= a >> 9;
    c += h;
    a += b;
}

enum class Direction { Encipher, Decipher };

// The cipher over a byte range in place. Every call has its own generator and autokey.
void Transform(unsigned char *bytes, qint64 count, quint32 seed, Direction direction)
{
    if (count <= 0) return;
    const TCipherSettings settings = CipherSettings();
    const qint32 seedWord = qint32(seed);
    TIsaac isaac(std::span<const qint32>(&seedWord, 1));
    quint32 key = seed;
    for (qint64 i = 0; i < count; ++i) {
        const quint32 w = isaac.Next();
        const unsigned char in = bytes[i];
        const unsigned char out = in ^ quint8(key >> 4) ^ quint8(w);
        bytes[i] = out;
        const unsigned char cipherByte = direction == Direction::Encipher ? out : in;
        key = (key + cipherByte) * settings.Multiplier + settings.Addend;
    }
}

QByteArray TransformText(const QByteArray &text, quint32 seed, Direction direction)
{
    QByteArray result = text;
    if (!result.isEmpty())
        Transform(reinterpret_cast<unsigned char *>(result.data()), result.size(), seed, direction);
    return result;
}

void TransformStream(TMemoryStream &stream, quint32 seed, Direction direction)
{
    const qint64 position = stream.Position();
    const qint64 size = stream.Size();
    if (position < 0 || position >= size) return;
    auto *memory = reinterpret_cast<unsigned char *>(stream.Memory());
    Transform(memory + position, size - position, seed, direction);
}

quint32 BuiltInSeed()
{
    // Made when needed and dropped at once; the key text itself is never kept or shown.
    return StrCRC32(QByteArray::number(CipherSettings().BuiltInKey));
}

} // namespace

QString PasswordKey;

TIsaac::TIsaac(std::span<const qint32> seedWords)
{
    Seed(seedWords);
}

void TIsaac::Seed(std::span<const qint32> words)
{
    memory.fill(0);
    const std::size_t used = std::min<std::size_t>(words.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) results[i] = i < used ? quint32(words[i]) : 0u;
    Init(true);
}

void TIsaac::Init(bool useSeed)
{
    aa = bb = cc = 0;
    quint32 a = kGolden, b = kGolden, c = kGolden, d = kGolden;
    quint32 e = kGolden, f = kGolden, g = kGolden, h = kGolden;
    for (int i = 0; i < 4; ++i) Mix(a, b, c, d, e, f, g, h);

    auto pass = [&](const std::array<quint32, 256> *source) {
        for (int i = 0; i < 256; i += 8) {
            if (source != nullptr) {
                a += (*source)[i];
                b += (*source)[i + 1];
                c += (*source)[i + 2];
                d += (*source)[i + 3];
                e += (*source)[i + 4];
                f += (*source)[i + 5];
                g += (*source)[i + 6];
                h += (*source)[i + 7];
            }
            Mix(a, b, c, d, e, f, g, h);
            memory[i] = a;
            memory[i + 1] = b;
            memory[i + 2] = c;
            memory[i + 3] = d;
            memory[i + 4] = e;
            memory[i + 5] = f;
            memory[i + 6] = g;
            memory[i + 7] = h;
        }
    };
    if (useSeed) {
        pass(&results);
        pass(&memory);
    } else {
        pass(nullptr);
    }
    Generate();
    readIndex = 0;
}

void TIsaac::Generate()
{
    cc += 1;
    bb += cc;
    for (int i = 0; i < 256; ++i) {
        const quint32 x = memory[i];
        switch (i & 3) {
            case 0:
                aa ^= aa << 13;
                break;
            case 1:
                aa ^= aa >> 6;
                break;
            case 2:
                aa ^= aa << 2;
                break;
            default:
                aa ^= aa >> 16;
                break;
        }
        aa += memory[(i + 128) & 255];
        const quint32 y = memory[(x >> 2) & 255] + aa + bb;
        memory[i] = y;
        bb = memory[(y >> 10) & 255] + x;
        results[i] = bb;
    }
    readIndex = 0;
}

quint32 TIsaac::Next()
{
    const quint32 word = results[readIndex];
    ++readIndex;
    if (readIndex > 255) {
        Generate();
        readIndex = 0;
    }
    return word;
}

TCipherSettings CipherSettings()
{
    std::lock_guard lock(settingsMutex);
    return currentSettings;
}

void SetCipherSettings(const TCipherSettings &settings)
{
    std::lock_guard lock(settingsMutex);
    currentSettings = settings;
}

TCipherSettings DefaultCipherSettings()
{
    return kDefaultCipherSettings;
}

QByteArray EncipherText(const QByteArray &text, quint32 seed)
{
    return TransformText(text, seed, Direction::Encipher);
}

QByteArray DecipherText(const QByteArray &text, quint32 seed)
{
    return TransformText(text, seed, Direction::Decipher);
}

QByteArray EncryptString(const QByteArray &text, const QByteArray &keyText)
{
    return EncipherText(text, StrCRC32(keyText));
}

QByteArray EncryptString(const QByteArray &text, const QString &keyText)
{
    return EncipherText(text, StrCRC32(keyText));
}

QByteArray DecryptString(const QByteArray &text, const QByteArray &keyText)
{
    return DecipherText(text, StrCRC32(keyText));
}

QByteArray DecryptString(const QByteArray &text, const QString &keyText)
{
    return DecipherText(text, StrCRC32(keyText));
}

QByteArray EncryptStringBuiltIn(const QByteArray &text)
{
    return EncipherText(text, BuiltInSeed());
}

QByteArray DecryptStringBuiltIn(const QByteArray &text)
{
    return DecipherText(text, BuiltInSeed());
}

void EncipherStream(TMemoryStream &stream, quint32 seed)
{
    TransformStream(stream, seed, Direction::Encipher);
}

void DecipherStream(TMemoryStream &stream, quint32 seed)
{
    TransformStream(stream, seed, Direction::Decipher);
}

void EncryptStream(TMemoryStream &stream, const QString &keyText)
{
    EncipherStream(stream, StrCRC32(keyText));
}

void DecryptStream(TMemoryStream &stream, const QString &keyText)
{
    DecipherStream(stream, StrCRC32(keyText));
}

void SignAndSeal(QByteArray &sign, QByteArray &seal)
{
    const QByteArray oldSign = sign;
    const QByteArray oldSeal = seal;
    seal = EncryptString(oldSeal, oldSign);
    sign = EncryptString(oldSign, oldSeal);
}

bool CheckSignSeal(const QByteArray &sign, const QByteArray &seal, const QByteArray &expected)
{
    const QByteArray first = DecryptString(sign, expected);
    const QByteArray second = DecryptString(seal, first);
    return second == expected;
}
