#include "lumivane/foundation/cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lumivane/foundation/checksums.h"
#include "platform/rtl/streams.h"

namespace {

QByteArray AllBytes(int length)
{
    QByteArray text(length, '\0');
    for (int i = 0; i < length; ++i) text[i] = char(i & 0xFF);
    return text;
}

QByteArray StreamBytes(TMemoryStream &stream)
{
    return QByteArray(static_cast<const char *>(stream.Memory()), int(stream.Size()));
}

void Fill(TMemoryStream &stream, const QByteArray &bytes)
{
    stream.SetSize(0);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

TEST(Isaac, PublishedOutputOfTheZeroSeed)
{
    // The published test output is the block made by one more step after initialisation.
    const qint32 zero = 0;
    TIsaac isaac(std::span<const qint32>(&zero, 1));
    isaac.Generate();
    const quint32 expected[] = {0xf650e4c8u, 0xe448e96du, 0x98db2fb4u, 0xf5fad54fu,
                                0x433f1afbu, 0xedec154au, 0xd8370487u, 0x46ca4f9au};
    std::vector<quint32> words;
    for (int i = 0; i < 512; ++i) words.push_back(isaac.Next());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[std::size_t(i)], expected[i]) << "word " << i;
    // The last word of the following block: words are handed out from index 0 upward and a new
    // block is made after index 255.
    EXPECT_EQ(words[511], 0x4bb5af29u);
}

TEST(Isaac, SeedingAgainRestartsTheSequence)
{
    const qint32 seed[] = {123456, -7};
    TIsaac a(seed);
    std::vector<quint32> first;
    for (int i = 0; i < 300; ++i) first.push_back(a.Next());
    a.Seed(seed);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(a.Next(), first[std::size_t(i)]) << i;
    const qint32 other[] = {123457, -7};
    TIsaac b(other);
    EXPECT_NE(b.Next(), first[0]);
}

TEST(Cipher, KnownCipherTextWithDefaultConstants)
{
    // Pins the construction and the default constants: stored cipher texts depend on both.
    SetCipherSettings(DefaultCipherSettings());
    const QByteArray plain("The quick brown fox jumps over the lazy dog");
    const QByteArray expected = QByteArray::fromHex(
        "1324525E59825FC607ED3F42EE02C31EA6B81F4EE8E015634122458A1D7C6E1397B24F914D4B29006DCB37");
    EXPECT_EQ(StrCRC32(QByteArray("lumivane")), 0xBD991100u);
    EXPECT_EQ(EncryptString(plain, QByteArray("lumivane")), expected);
    EXPECT_EQ(EncipherText(plain, 0xBD991100u), expected);
    EXPECT_EQ(DecryptString(expected, QStringLiteral("lumivane")), plain);
    EXPECT_EQ(EncryptStringBuiltIn(QByteArray("secret")), QByteArray::fromHex("78F650D767E0"));
}

TEST(Cipher, RoundTripsEveryByteAcrossBlockChanges)
{
    for (int length : {0, 1, 255, 256, 257, 511, 512, 513, 1500}) {
        SCOPED_TRACE(length);
        const QByteArray plain = AllBytes(length);
        const QByteArray cipher = EncryptString(plain, QStringLiteral("key text"));
        EXPECT_EQ(cipher.size(), plain.size());
        if (length > 16) {
            EXPECT_NE(cipher, plain);
        }
        EXPECT_EQ(DecryptString(cipher, QStringLiteral("key text")), plain);
        EXPECT_EQ(DecipherText(EncipherText(plain, 0xFFFFFFFFu), 0xFFFFFFFFu), plain);
        EXPECT_EQ(DecryptStringBuiltIn(EncryptStringBuiltIn(plain)), plain);
    }
}

TEST(Cipher, WrongKeyDoesNotDecipher)
{
    const QByteArray plain("remembered login");
    const QByteArray cipher = EncryptString(plain, QStringLiteral("right"));
    EXPECT_NE(DecryptString(cipher, QStringLiteral("wrong")), plain);
    EXPECT_NE(cipher, EncryptString(plain, QStringLiteral("wrong")));
}

TEST(Cipher, SharedPrefixGivesSharedCipherPrefix)
{
    const QByteArray a("common prefix, then one ending");
    const QByteArray b("common prefix, then another ending entirely");
    const QByteArray ca = EncryptString(a, QStringLiteral("k"));
    const QByteArray cb = EncryptString(b, QStringLiteral("k"));
    const int shared = int(QByteArray("common prefix, then ").size());
    EXPECT_EQ(ca.left(shared), cb.left(shared));
    EXPECT_NE(ca.mid(shared, 3), cb.mid(shared, 3));
}

TEST(Cipher, KeysWithTheSameCrcAreTheSameKey)
{
    ASSERT_EQ(StrCRC32(QByteArray("plumless")), StrCRC32(QByteArray("buckeroo")));
    const QByteArray plain("texts kept by a latch");
    EXPECT_EQ(EncryptString(plain, QByteArray("plumless")),
              EncryptString(plain, QByteArray("buckeroo")));
}

TEST(Cipher, StreamFormsWorkFromThePositionInPlace)
{
    const QByteArray plain = AllBytes(700);
    TMemoryStream stream;
    Fill(stream, plain);
    stream.SetPosition(100);
    EncryptStream(stream, QStringLiteral("password"));
    EXPECT_EQ(stream.Position(), 100);
    const QByteArray after = StreamBytes(stream);
    EXPECT_EQ(after.left(100), plain.left(100));
    EXPECT_EQ(after.mid(100), EncryptString(plain.mid(100), QStringLiteral("password")));

    DecryptStream(stream, QStringLiteral("password"));
    EXPECT_EQ(stream.Position(), 100);
    EXPECT_EQ(StreamBytes(stream), plain);

    stream.SetPosition(0);
    EncipherStream(stream, 42u);
    EXPECT_EQ(StreamBytes(stream), EncipherText(plain, 42u));
    DecipherStream(stream, 42u);
    EXPECT_EQ(StreamBytes(stream), plain);
}

TEST(Cipher, StreamAtItsEndIsUnchanged)
{
    const QByteArray plain("unchanged");
    TMemoryStream stream;
    Fill(stream, plain);
    EXPECT_EQ(stream.Position(), plain.size());
    EncryptStream(stream, QStringLiteral("password"));
    EXPECT_EQ(StreamBytes(stream), plain);
    EXPECT_EQ(stream.Position(), plain.size());

    TMemoryStream empty;
    EncipherStream(empty, 7u);
    EXPECT_EQ(empty.Size(), 0);
}

TEST(Cipher, SignAndSealChecksAgainstTheSeal)
{
    QByteArray sign("signed by anna");
    QByteArray seal("order 4711 approved");
    const QByteArray originalSign = sign;
    const QByteArray originalSeal = seal;
    SignAndSeal(sign, seal);
    EXPECT_EQ(seal, EncryptString(originalSeal, originalSign));
    EXPECT_EQ(sign, EncryptString(originalSign, originalSeal));
    EXPECT_TRUE(CheckSignSeal(sign, seal, originalSeal));
    EXPECT_FALSE(CheckSignSeal(sign, seal, QByteArray("order 4712 approved")));
    EXPECT_FALSE(CheckSignSeal(seal, sign, originalSeal));
}

TEST(Cipher, ConstantsAreSettings)
{
    const TCipherSettings defaults = DefaultCipherSettings();
    const QByteArray plain("same text, other installation");
    const QByteArray withDefaults = EncryptStringBuiltIn(plain);
    EXPECT_EQ(EncryptStringBuiltIn(plain),
              EncryptString(plain, QByteArray::number(defaults.BuiltInKey)));

    struct Change {
        const char *what;
        TCipherSettings settings;
    };
    const Change changes[] = {
        {"multiplier", {defaults.Multiplier + 2, defaults.Addend, defaults.BuiltInKey}},
        {"addend", {defaults.Multiplier, defaults.Addend + 1, defaults.BuiltInKey}},
        {"built-in key", {defaults.Multiplier, defaults.Addend, defaults.BuiltInKey + 1}},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        SetCipherSettings(change.settings);
        const QByteArray other = EncryptStringBuiltIn(plain);
        EXPECT_NE(other, withDefaults);
        EXPECT_EQ(DecryptStringBuiltIn(other), plain);
    }
    SetCipherSettings(defaults);
    EXPECT_EQ(EncryptStringBuiltIn(plain), withDefaults);
}

} // namespace
