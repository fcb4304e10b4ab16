// Copying folder trees with their log, and telling trusted files from files others may change.

#include "installtools/qevcode/file_tree.h"
#include "installtools/qevcode/message_table.h"
#include "tests/installtools/install_test_support.h"

#include "platform/rtl/codepage.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises the file helpers behind the installers on real temporary folders: copying a tree with
// a log, checking owner, mode and links of files and the folders around them, loading message
// rows, and finding slash switches. The copy reports its work in a list that the caller passes in
// and its failures as EInstallError. The permission tests set each mode explicitly and change one
// thing at a time, so a different answer can be traced to that change.
TEST(CopyTreeTest, CopiesEverythingAndLogsWhatItMade)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    WriteTestFile(src + QStringLiteral("/a.txt"), "a");
    WriteTestFile(src + QStringLiteral("/sub/b.txt"), "b");
    WriteTestFile(src + QStringLiteral("/sub/deeper/c.txt"), "c");
    const QString dst = dir.path() + QStringLiteral("/out/app/");
    QStringList log;
    CopyTree(src, dst, &log);
    // Folders end in a slash and come before their contents, and a folder's files come before its
    // subfolders. The parent "out" is created as well but not logged; the log starts at the
    // destination itself.
    EXPECT_EQ(log,
              (QStringList{dst, dst + QStringLiteral("a.txt"), dst + QStringLiteral("sub/"),
                           dst + QStringLiteral("sub/b.txt"), dst + QStringLiteral("sub/deeper/"),
                           dst + QStringLiteral("sub/deeper/c.txt")}));
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("sub/deeper/c.txt")), "c");

    // Again over the copy: files are overwritten and logged, folders that exist are not.
    WriteTestFile(src + QStringLiteral("/a.txt"), "new");
    log.clear();
    CopyTree(src, dst, &log);
    EXPECT_EQ(log, (QStringList{dst + QStringLiteral("a.txt"), dst + QStringLiteral("sub/b.txt"),
                                dst + QStringLiteral("sub/deeper/c.txt")}));
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("a.txt")), "new");
}

TEST(CopyTreeTest, AMissingSourceDoesNothing)
{
    QTemporaryDir dir;
    QStringList log;
    // A source that is not there is no error, and not even the destination folder is made.
    CopyTree(dir.path() + QStringLiteral("/none"), dir.path() + QStringLiteral("/out"), &log);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/out")));
}

TEST(CopyTreeTest, AFailingCopyIsRaised)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    WriteTestFile(src + QStringLiteral("/a.txt"), "a");
    WriteTestFile(src + QStringLiteral("/b.txt"), "b");
    // A folder where a file should go cannot be overwritten.
    const QString dst = dir.path() + QStringLiteral("/dst/");
    // This also creates the destination, so the folder itself will not be in the log.
    QDir().mkpath(dst + QStringLiteral("b.txt"));
    QStringList log;
    try {
        CopyTree(src, dst, &log);
        FAIL() << "no error";
    } catch (const EInstallError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("b.txt"))) << e.Message().toStdString();
    }
    // a.txt was copied before b.txt failed. Its entry has to survive the exception, so that the
    // caller still knows what was made.
    EXPECT_EQ(log, QStringList{dst + QStringLiteral("a.txt")}) << "what was done stays logged";

    // A destination that cannot be made.
    WriteTestFile(dir.path() + QStringLiteral("/file"), "x");
    // The parent is a plain file, so no folder can be made in it. Without a log to fill, the error
    // must still be raised.
    EXPECT_THROW(CopyTree(src, dir.path() + QStringLiteral("/file/sub"), nullptr), EInstallError);
}

TEST(TrustedFilesTest, OwnersModesAndLinks)
{
    QTemporaryDir dir;
    const QString f = dir.path() + QStringLiteral("/f");
    WriteTestFile(f, "x", 0755);
    EXPECT_TRUE(IsTrustedEntry(f));
    // 0775 adds the write bit for the group and 0757 the one for others; either alone is enough
    // for a refusal.
    chmod(QFile::encodeName(f).constData(), 0775);
    EXPECT_FALSE(IsTrustedEntry(f));
    chmod(QFile::encodeName(f).constData(), 0757);
    EXPECT_FALSE(IsTrustedEntry(f));
    // Takes both write bits away again, so that the link is refused for being a link and not for
    // its target's mode.
    chmod(QFile::encodeName(f).constData(), 0700);
    QFile::link(f, dir.path() + QStringLiteral("/link"));
    EXPECT_FALSE(IsTrustedEntry(dir.path() + QStringLiteral("/link")));
    EXPECT_FALSE(IsTrustedEntry(dir.path() + QStringLiteral("/none")));
    // Only root may give a file to another user, so this part runs only then. The mode is still
    // 0700, which leaves the owner as the reason for the refusal.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(f).constData(), 4242, 4242), 0);
        EXPECT_FALSE(IsTrustedEntry(f)) << "another user's file";
    }
}

TEST(TrustedFilesTest, TreesAndTheirAncestry)
{
    QTemporaryDir dir;
    const QString top = dir.path() + QStringLiteral("/top");
    WriteTestFile(top + QStringLiteral("/a/b/c"), "x", 0644);
    // New folders get their mode from the umask: with 002 they would be 0775 and fail the check,
    // so the modes are set explicitly.
    for (const char *sub : {"", "/a", "/a/b"})
        chmod(QFile::encodeName(top + QLatin1String(sub)).constData(), 0755);
    EXPECT_TRUE(IsTrustedTree(top));
    EXPECT_TRUE(IsTrustedAncestry(top + QStringLiteral("/a/b/c"))) << "/tmp is root's and sticky";
    // One folder in the middle becomes writable by its group. That fails the tree from above and
    // the ancestry of c from below.
    chmod(QFile::encodeName(top + QStringLiteral("/a")).constData(), 0775);
    EXPECT_FALSE(IsTrustedTree(top));
    EXPECT_FALSE(IsTrustedAncestry(top + QStringLiteral("/a/b/c")));
    // Ancestry looks only at the folders above the path: the mode of "a" itself does not count
    // here, though it did for the file beneath it.
    EXPECT_TRUE(IsTrustedAncestry(top + QStringLiteral("/a")));
}

TEST(MessageTableTest, LinesReplaceRowsByNumber)
{
    QTemporaryDir dir;
    const QStringList builtIn{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")};
    const QString file = dir.path() + QStringLiteral("/x.rus");
    EXPECT_EQ(LoadMessageTable(file, builtIn), builtIn) << "no file: the built-in rows";
    // Two lines replace rows 0 and 1, and row 2 keeps its built-in text. The closing line end does
    // not count as an empty third line.
    WriteTestFile(file, CodePageEncode(QStringLiteral("ноль\r\nодин\r\n"), 1251));
    EXPECT_EQ(LoadMessageTable(file, builtIn),
              (QStringList{QStringLiteral("ноль"), QStringLiteral("один"), QStringLiteral("two")}));
    // The UTF-8 mark at the start switches the decoding away from code page 1251, and plain line
    // feeds work too. The fourth line has no row to replace and is dropped, so the table keeps its
    // size.
    WriteTestFile(file, "\xEF\xBB\xBF" + QStringLiteral("ноль\nодин\nдва\nчетыре\n").toUtf8());
    EXPECT_EQ(LoadMessageTable(file, builtIn),
              (QStringList{QStringLiteral("ноль"), QStringLiteral("один"), QStringLiteral("два")}));
}

TEST(SlashSwitchTest, OnlySlashAndTheWholeName)
{
    const QString name = QStringLiteral("Alias");
    EXPECT_TRUE(SlashSwitchGiven({QStringLiteral("/alias")}, name));
    // The switch may stand anywhere among the arguments and in any case, but needs the slash and
    // the full name: "/Aliases" only begins with it and does not count.
    EXPECT_TRUE(SlashSwitchGiven({QStringLiteral("a"), QStringLiteral("/ALIAS")}, name));
    EXPECT_FALSE(SlashSwitchGiven({QStringLiteral("-Alias")}, name));
    EXPECT_FALSE(SlashSwitchGiven({QStringLiteral("/Aliases")}, name));
    EXPECT_FALSE(SlashSwitchGiven({QStringLiteral("Alias")}, name));
    EXPECT_FALSE(SlashSwitchGiven({}, name));
}

} // namespace
