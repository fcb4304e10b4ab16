/*
 * Exercises memory, file and string streams, which share one position that reads and writes both
 * advance. Read may return fewer bytes than asked, while ReadBuffer turns a short read into an
 * exception. The file tests work in a QTemporaryDir, which removes its folder at the end of the
 * test, and close one stream by leaving its block before the next opens the same file.
 */
#include "platform/rtl/streams.h"

#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Rewinds first, so the result does not depend on where the stream stood, and leaves the position
// at the end.
QByteArray readAll(TStream &s)
{
    s.SetPosition(0);
    QByteArray out(static_cast<qsizetype>(s.Size()), '\0');
    s.ReadBuffer(out.data(), out.size());
    return out;
}

TEST(MemoryStream, WriteReadSeek)
{
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Seek(-3, soCurrent), 2);
    char buf[3] = {};
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(QByteArray(buf, 3), QByteArray("llo"));
    // One back from size 5 is 4, so the two bytes overwrite the "o" and grow the stream to 6.
    EXPECT_EQ(s.Seek(-1, soEnd), 4);
    s.WriteBuffer("O!", 2);
    EXPECT_EQ(s.Bytes(), QByteArray("hellO!"));
    EXPECT_EQ(QByteArray(s.Memory(), 6), QByteArray("hellO!"));
}

TEST(MemoryStream, ReadPastTheEnd)
{
    TMemoryStream s(QByteArray("abc"));
    char buf[8] = {};
    s.SetPosition(1);
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("bc"));
    EXPECT_EQ(s.Read(buf, 8), 0);
    // A position beyond the end is accepted, and reading there gives 0 bytes instead of an error.
    s.SetPosition(10);
    EXPECT_EQ(s.Read(buf, 1), 0);
    // One byte is left from here, so asking ReadBuffer for two must throw.
    s.SetPosition(2);
    try {
        s.ReadBuffer(buf, 2);
        FAIL() << "ReadBuffer read past the end";
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Stream read error"));
    }
    s.SetPosition(-1);
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(MemoryStream, WritingAfterAGapFillsZeros)
{
    TMemoryStream s;
    s.SetPosition(3);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Bytes(), QByteArray("\0\0\0x", 4));
    // Shrinking pulls the position back from 4 to 2. Growing again must zero the new bytes, or the
    // old "x" at offset 3 would reappear.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(s.Size(), 2);
    s.SetSize(4);
    EXPECT_EQ(s.Bytes(), QByteArray(4, '\0'));
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(Stream, CopyFromWholeAndPart)
{
    QByteArray big(200000, '\0');
    // 7 is odd, so the pattern repeats only after 256 bytes and exposes data copied to a wrong
    // offset unless the shift is a multiple of 256.
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    TMemoryStream src(big);
    src.SetPosition(500);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(src, 0), big.size()); // 0: whole source from its start
    EXPECT_EQ(dst.Bytes(), big);

    // A nonzero count starts at the source's current position, so the source ends at 10 + 100000.
    src.SetPosition(10);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(src, 100000), 100000);
    EXPECT_EQ(part.Bytes(), big.mid(10, 100000));
    EXPECT_EQ(src.Position(), 100010);

    // Five bytes remain and six are requested: a copy that cannot be completed throws instead of
    // returning a smaller count.
    src.SetPosition(big.size() - 5);
    TMemoryStream tooMuch;
    EXPECT_THROW(tooMuch.CopyFrom(src, 6), EReadError);
}

TEST(MemoryStream, LoadAndSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("m.bin"));
    // The length is given because the array holds a zero byte, at which a plain C string would
    // end.
    TMemoryStream s(QByteArray("\x01\x02\x00\x03", 4));
    s.SaveToFile(name);
    TMemoryStream t;
    t.LoadFromFile(name);
    EXPECT_EQ(t.Bytes(), s.Bytes());
    EXPECT_EQ(t.Position(), 0);

    TMemoryStream u;
    // LoadFromStream must take the whole source in spite of this position.
    s.SetPosition(2);
    u.LoadFromStream(s);
    EXPECT_EQ(u.Bytes(), s.Bytes());
    TMemoryStream v(QByteArray("AB"));
    // SaveToStream writes at the target's position, so moving past "AB" makes it append.
    v.SetPosition(2);
    s.SaveToStream(v);
    EXPECT_EQ(v.Bytes(), QByteArray("AB\x01\x02\x00\x03", 6));

    EXPECT_THROW(t.LoadFromFile(dir.filePath(QStringLiteral("missing"))), EFOpenError);
}

TEST(FileStream, CreateWriteReopenRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("f.bin"));
    {
        TFileStream f(name, fmCreate | fmShareExclusive);
        f.WriteBuffer("0123456789", 10);
        EXPECT_EQ(f.Size(), 10);
        f.SetPosition(2);
        char buf[3];
        f.ReadBuffer(buf, 3);
        EXPECT_EQ(QByteArray(buf, 3), QByteArray("234"));
    }
    {
        TFileStream f(name, fmOpenReadWrite);
        EXPECT_EQ(f.Size(), 10);
        // The write runs from 8 to 12. Cutting the file to 11 then drops the "D" and moves the
        // position back with the end.
        EXPECT_EQ(f.Seek(-2, soEnd), 8);
        f.WriteBuffer("ABCD", 4);
        f.SetSize(11);
        EXPECT_EQ(f.Position(), 11);
        EXPECT_EQ(f.FileName(), name);
    }
    {
        // Opening for writing keeps the content and starts at the beginning.
        TFileStream f(name, fmOpenWrite);
        EXPECT_EQ(f.Position(), 0);
        f.WriteBuffer("x", 1);
        char c;
        // A stream opened for writing alone reports 0 bytes read, with no exception.
        EXPECT_EQ(f.Read(&c, 1), 0);
    }
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    // The leading "x" comes from the write-only pass, "1" to "7" from the first block and "ABC"
    // from the second.
    EXPECT_EQ(readAll(f), QByteArray("x1234567ABC"));
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
}

TEST(FileStream, OpenErrorsNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("none.bin"));
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError &e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)))
            << e.what();
    }
    // Qt's own ReadWrite mode would create the missing file, so the stream has to refuse before
    // that happens.
    EXPECT_THROW(TFileStream(missing, fmOpenReadWrite), EFOpenError);
    EXPECT_FALSE(QFile::exists(missing));
    try {
        TFileStream f(dir.filePath(QStringLiteral("no/such/dir.bin")), fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \""))) << e.what();
    }
}

TEST(StringStream, TextInACodePage)
{
    TStringStream s(QStringLiteral("Жук"));
    EXPECT_EQ(s.Bytes(), QByteArray("\xC6\xF3\xEA"));
    EXPECT_EQ(s.Position(), 0);
    // This page uses one byte per letter, so two bytes give two letters. The next call asks for 10
    // and gets the single letter left.
    EXPECT_EQ(s.ReadString(2), QStringLiteral("Жу"));
    EXPECT_EQ(s.ReadString(10), QStringLiteral("к"));
    EXPECT_EQ(s.ReadString(10), QString());
    // The reads have brought the position to the end, which is why this write appends.
    s.WriteString(QStringLiteral("!"));
    EXPECT_EQ(s.DataString(), QStringLiteral("Жук!"));

    TStringStream oem(QByteArray("\x86"), 866);
    EXPECT_EQ(oem.DataString(), QStringLiteral("Ж"));
    EXPECT_THROW(TStringStream(QByteArray("a"), 1), EConvertError);
}

} // namespace

namespace {

TEST(FileStream, AFolderIsNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);
    // The requested mode picks the exception type: the same folder gives a create error here and
    // an open error above.
    EXPECT_THROW(TFileStream(dir.path(), fmCreate), EFCreateError);
    TMemoryStream m;
    EXPECT_THROW(m.LoadFromFile(dir.path()), EStreamError);
}

} // namespace
