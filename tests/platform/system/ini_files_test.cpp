/*
 * Checks INI reading and writing down to the exact bytes, for a class that holds the file in
 * memory until UpdateFile and for one that works on the file at every call. Most tests write raw
 * bytes, make changes through the class and compare the raw bytes again, so comments, order,
 * encoding and line ends count as well as values. One test runs two helper processes against the
 * same file to show that concurrent writers keep each other's keys.
 */
#include "platform/system/ini_files.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "system_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT returns only from this helper. The calling test goes on, with the failure
// recorded.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char *name) const
    {
        return dir.path() + QLatin1Char('/') + QLatin1String(name);
    }
};

// Each oddity has a use: spaces around the equals sign and after Demo for trimming, a comment
// between keys, a blank line between sections, a hexadecimal number, and CRLF line ends. Changing
// any of it means changing the expected bytes further down.
const QByteArray kSample = "; settings of the schedule viewer\r\n"
                           "[General]\r\n"
                           "Name = Demo \r\n"
                           "; the label follows\r\n"
                           "Label=Main\r\n"
                           "\r\n"
                           "[Connection]\r\n"
                           "Host=localhost\r\n"
                           "Port=0x1F90\r\n";

TEST_F(IniTest, ReadsSectionsKeysAndValues)
{
    WriteBytes(Path("a.ini"), kSample);
    TMemIniFile ini(Path("a.ini"));
    // Section and key names match without regard to case, and the spaces around the value are
    // dropped.
    EXPECT_EQ(ini.ReadString(QStringLiteral("general"), QStringLiteral("NAME"), QString()),
              QStringLiteral("Demo"));
    // The 0x prefix is understood: 0x1F90 is 4096 + 3840 + 144 = 8080.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Connection"), QStringLiteral("Port"), 0), 8080);
    // A value that exists but is no number gives the default rather than an error.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Connection"), QStringLiteral("Host"), -1), -1);
    // Label exists only under General, so a hit here would mean the search ran past the end of its
    // section.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connection"), QStringLiteral("Label"),
                             QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    EXPECT_EQ(ini.ReadSections(),
              QStringList({QStringLiteral("General"), QStringLiteral("Connection")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("General")),
              QStringList({QStringLiteral("Name"), QStringLiteral("Label")}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Connection")),
              QStringList({QStringLiteral("Host=localhost"), QStringLiteral("Port=0x1F90")}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("CONNECTION")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("General"), QStringLiteral("Host")));
    TStringList keys;
    ini.ReadSection(QStringLiteral("General"), &keys);
    EXPECT_EQ(keys.Count(), 2);
}

TEST_F(IniTest, ChangesKeepCommentsOrderAndUntouchedLines)
{
    WriteBytes(Path("a.ini"), kSample);
    {
        TMemIniFile ini(Path("a.ini"));
        // The lower-case name finds the existing Label line. Its value changes, but the file keeps
        // its own spelling of the key.
        ini.WriteString(QStringLiteral("General"), QStringLiteral("label"),
                        QStringLiteral("Other"));
        // A new key goes after the section's last key and before the blank line, so the gap
        // between sections stays where it was.
        ini.WriteString(QStringLiteral("General"), QStringLiteral("Backup"), QStringLiteral("yes"));
        // An unknown section is added at the end of the file, with a blank line in front.
        ini.WriteInteger(QStringLiteral("New"), QStringLiteral("N"), 5);
        ini.DeleteKey(QStringLiteral("Connection"), QStringLiteral("Host"));
        EXPECT_EQ(ReadBytes(Path("a.ini")), kSample); // nothing written before UpdateFile
        ini.UpdateFile();
    }
    // The untouched Name line still has its odd spacing, which shows that lines are not rebuilt
    // from parsed keys and values.
    EXPECT_EQ(ReadBytes(Path("a.ini")), QByteArray("; settings of the schedule viewer\r\n"
                                                   "[General]\r\n"
                                                   "Name = Demo \r\n"
                                                   "; the label follows\r\n"
                                                   "Label=Other\r\n"
                                                   "Backup=yes\r\n"
                                                   "\r\n"
                                                   "[Connection]\r\n"
                                                   "Port=0x1F90\r\n"
                                                   "\r\n"
                                                   "[New]\r\n"
                                                   "N=5\r\n"));
    TMemIniFile again(Path("a.ini"));
    again.EraseSection(QStringLiteral("general"));
    EXPECT_EQ(again.ReadSections(),
              QStringList({QStringLiteral("Connection"), QStringLiteral("New")}));
    // The opening comment stands before the first section header and belongs to no section, so
    // erasing General leaves it alone.
    EXPECT_EQ(again.GetStrings().first(), QStringLiteral("; settings of the schedule viewer"));
}

TEST_F(IniTest, MissingFileReadsAsEmptyAndIsMadeOnSave)
{
    // Neither the file nor its folder exists. Reading treats that as an empty file, and the save
    // has to create the folder too.
    TMemIniFile ini(Path("sub/none.ini"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini.WriteBool(QStringLiteral("A"), QStringLiteral("B"), true);
    ini.UpdateFile();
    // A new file gets CRLF line ends, and true is stored as 1.
    EXPECT_EQ(ReadBytes(Path("sub/none.ini")), QByteArray("[A]\r\nB=1\r\n"));
    EXPECT_TRUE(TMemIniFile(Path("sub/none.ini"))
                    .ReadBool(QStringLiteral("A"), QStringLiteral("B"), false));
}

TEST_F(IniTest, ValuesCannotBreakTheLineStructure)
{
    TMemIniFile ini(Path("b.ini"));
    // Each line break, CRLF or a lone LF, becomes one space. Kept as it is, this value would add a
    // section and a key of its own to the file.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Key"),
                    QStringLiteral("one\r\n[Injected]\nx=1"));
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("S")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QString()),
              QStringLiteral("one [Injected] x=1"));
}

TEST_F(IniTest, CodePagesAndByteOrderMarksRoundTrip)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QString value = QStringLiteral("Привет");
    // The rows differ in line ends as well as encoding, CRLF against a bare LF, so both traits are
    // checked by the same byte comparison.
    const Case cases[] = {
        {"1251", "[S]\r\nK=" + CodePageEncode(value, 1251) + "\r\n"},
        {"utf8-bom", "\xEF\xBB\xBF[S]\nK=" + value.toUtf8() + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        WriteBytes(path, c.bytes);
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), value);
        // Nothing was changed, so the bytes must be the same afterwards, including the byte order
        // mark.
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(path), c.bytes); // same encoding, same line ends
    }
    // OEM text read with its own code page.
    WriteBytes(Path("866"), "[S]\r\nK=" + CodePageEncode(value, 866) + "\r\n");
    // OEM bytes carry no mark that tells their code page, so the caller has to name it. Read with
    // another page, they would give different letters.
    EXPECT_EQ(TMemIniFile(Path("866"), 866)
                  .ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
              value);
}

TEST_F(IniTest, TextOutsideTheCodePageSwitchesToUtf8InsteadOfLosingIt)
{
    TMemIniFile ini(Path("c.ini"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("日本"));
    ini.UpdateFile();
    // The byte order mark lets the next reader recognise UTF-8 without being told, as the fresh
    // object below does.
    EXPECT_TRUE(ReadBytes(Path("c.ini")).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(
        TMemIniFile(Path("c.ini")).ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
        QStringLiteral("日本"));
}

TEST_F(IniTest, IniFileWorksOnTheFileItself)
{
    // Both objects exist before the first write, so a copy read at construction would be out of
    // date. The value b reads back must come from the disk, without any UpdateFile call by a.
    TIniFile a(Path("shared.ini"));
    TIniFile b(Path("shared.ini"));
    a.WriteString(QStringLiteral("S"), QStringLiteral("One"), QStringLiteral("1"));
    EXPECT_EQ(b.ReadString(QStringLiteral("S"), QStringLiteral("One"), QString()),
              QStringLiteral("1"));
    b.WriteString(QStringLiteral("S"), QStringLiteral("Two"), QStringLiteral("2"));
    a.WriteString(QStringLiteral("S"), QStringLiteral("Three"),
                  QStringLiteral("3")); // re-reads first: Two stays
    EXPECT_EQ(TMemIniFile(Path("shared.ini")).ReadSection(QStringLiteral("S")),
              QStringList({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
}

TEST_F(IniTest, ProgramsWritingKeysOfOneFileAtOnceLoseNone)
{
    const QString path = Path("contended.ini");
    // The helper writes keys A0 to A149 with their index as value, and the second does the same
    // with B. Different prefixes mean that no writer may overwrite another's key.
    Contender a({QStringLiteral("ini-write"), path, QStringLiteral("A"), QStringLiteral("150")});
    Contender b({QStringLiteral("ini-write"), path, QStringLiteral("B"), QStringLiteral("150")});
    // Both helpers must be up before this process starts writing, so that the three have a chance
    // to overlap.
    ASSERT_TRUE(a.WaitReady());
    ASSERT_TRUE(b.WaitReady());
    TIniFile own(path);
    for (int i = 0; i < 60; ++i)
        own.WriteInteger(QStringLiteral("Keys"), QStringLiteral("C%1").arg(i), i);
    // Both helpers have to finish before the result is read, or keys still to come would look
    // lost. Exit code 0 also means that no write raised an error in them.
    ASSERT_EQ(a.Finish(120000), 0);
    ASSERT_EQ(b.Finish(120000), 0);

    const TMemIniFile result(path);
    // 150 + 150 + 60 = 360. A writer that saved over a version it had not re-read would drop keys
    // and lower this count.
    EXPECT_EQ(result.ReadSection(QStringLiteral("Keys")).size(), 360);
    for (const char *prefix : {"A", "B", "C"}) {
        // The values are checked too. The default of -1 is never a valid index, so a missing key
        // cannot pass as a match.
        const int count = *prefix == 'C' ? 60 : 150;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(result.ReadInteger(QStringLiteral("Keys"),
                                         QLatin1String(prefix) + QString::number(i), -1),
                      i)
                << prefix << i;
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("contended.ini")}));
}

TEST_F(IniTest, ChangingNothingLeavesNoFileBehind)
{
    // Deleting from a file that does not exist has no effect to save, so it must not create an
    // empty file.
    TIniFile ini(Path("none.ini"));
    ini.DeleteKey(QStringLiteral("S"), QStringLiteral("K"));
    ini.EraseSection(QStringLiteral("S"));
    EXPECT_FALSE(QFile::exists(Path("none.ini")));
}

TEST_F(IniTest, UnreadableAndUnwritableFilesRaise)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    // A path that exists but cannot be read as a file raises at once. Treating it as empty, like a
    // missing file, would hide the problem until the save.
    EXPECT_THROW(TMemIniFile ini(Path("folder.ini")), EFOpenError);
    WriteBytes(Path("plain"), "x");
    // Construction succeeds here, because nothing exists at that path and it reads as empty. The
    // write below only changes memory, so the error appears at UpdateFile, which cannot make a
    // folder where the file "plain" stands.
    TMemIniFile ini(Path("plain/inside.ini")); // a path under a file
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
}

} // namespace
