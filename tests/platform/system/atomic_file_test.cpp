/*
 * Exercises whole-file saves and copies on a real file system: what happens to mode, group and
 * symbolic links when a file is replaced, and which leftover temporaries get removed. Each test
 * works in its own temporary folder, sets up a state with plain POSIX calls, runs a save or copy,
 * then inspects bytes and stat data. The lock test also covers a holder that replaces the very
 * file it has locked.
 */
#include "platform/system/atomic_file.h"

#include "platform/system/os_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so the tests compare
// against non-empty content.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With followLinks false it describes the link itself, which is the only way to see that a link is
// still a link. A failed call is recorded as a test failure and a zeroed struct is returned.
struct stat StatOf(const QString &path, bool followLinks = true)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    EXPECT_EQ(followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st), 0)
        << name.constData();
    return st;
}

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndGroup)
{
    const QString path = Path(QStringLiteral("bus.zqm"));
    WriteFileAtomically(path, "one", 0644);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u);
    // The mode now differs from the 0644 passed below, so the check shows that the argument counts
    // only when the file is created.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    WriteFileAtomically(path, "two", 0644);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(ReadBytes(path), QByteArray("two"));

    // Skipping leaves the test here, after the mode checks have already run, so an ordinary user
    // loses only the group part.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs the superuser";
    // An owner of -1 leaves the owner unchanged, so only the group is altered.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(-1), 4242), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    WriteFileAtomically(path, "three", 0644);
    EXPECT_EQ(StatOf(path).st_gid, 4242u);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
}

TEST_F(AtomicFileTest, LinksAreWrittenThrough)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString real = Path(QStringLiteral("real/settings.ini"));
    WriteFileAtomically(real, "old", 0600);
    const QString link = Path(QStringLiteral("settings.ini"));
    const QString chain = Path(QStringLiteral("chain.ini"));
    // A relative link target is resolved from the folder holding the link, not from the working
    // directory.
    ASSERT_EQ(::symlink("real/settings.ini", QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::symlink("settings.ini", QFile::encodeName(chain).constData()), 0);

    // The save has to follow chain.ini to settings.ini to real/settings.ini and replace the last.
    // Renaming over the given path would turn the first link into a plain file and leave the real
    // one old.
    WriteFileAtomically(chain, "new", 0644);
    EXPECT_TRUE(S_ISLNK(StatOf(chain, false).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(link, false).st_mode));
    EXPECT_EQ(ReadBytes(real), QByteArray("new"));
    EXPECT_EQ(StatOf(real).st_mode & 07777, 0600u);

    // A link to a file not there yet makes that file.
    const QString dangling = Path(QStringLiteral("later.ini"));
    ASSERT_EQ(::symlink("real/later.ini", QFile::encodeName(dangling).constData()), 0);
    WriteFileAtomically(dangling, "made", 0644);
    EXPECT_TRUE(S_ISLNK(StatOf(dangling, false).st_mode));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("real/later.ini"))), QByteArray("made"));

    // A loop of links is an error, not a hang, and makes nothing.
    ASSERT_EQ(::symlink("loop-b", QFile::encodeName(Path(QStringLiteral("loop-a"))).constData()),
              0);
    ASSERT_EQ(::symlink("loop-a", QFile::encodeName(Path(QStringLiteral("loop-b"))).constData()),
              0);
    // Each link points at the other, so no final file exists to write.
    EXPECT_THROW(WriteFileAtomically(Path(QStringLiteral("loop-a")), "x"), EOSError);
}

TEST_F(AtomicFileTest, TemporariesOfKilledWritersAreRemovedAtTheNextSave)
{
    const QString path = Path(QStringLiteral("data.ini"));
    WriteFileAtomically(path, "one");
    // What a writer killed before its rename leaves, and one a live writer is still writing.
    const QString stale = Path(QStringLiteral(".data.ini.tmp-AbC123"));
    const QString live = Path(QStringLiteral(".data.ini.tmp-LiVe99"));
    const QString other = Path(QStringLiteral(".other.ini.tmp-AbC123"));
    for (const QString &name : {stale, live, other}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    // The lock belongs to this open descriptor and lasts until it is closed. It is the only thing
    // that marks the file as live, since its content equals that of the stale one.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    WriteFileAtomically(path, "two");
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other)); // another file's temporaries are not ours to judge
    EXPECT_EQ(ReadBytes(path), QByteArray("two"));
    ::close(liveFd);

    // Closing the descriptor dropped the lock, so the same file now counts as a leftover and this
    // save removes it.
    WriteFileAtomically(path, "three");
    EXPECT_FALSE(QFile::exists(live));
}

TEST_F(AtomicFileTest, ReplaceLockWaitsForTheHolderAndFollowsTheReplacedFile)
{
    const QString path = Path(QStringLiteral("locked.ini"));
    {
        // The file does not exist yet, so taking the lock creates it with the given mode.
        TReplaceLock first(path, 0600);
        EXPECT_TRUE(first.Created());
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
        // A second holder (another object, as another program would be) cannot get in.
        EXPECT_THROW(TReplaceLock(path, 0600, 50), EOSError);
        // Saving while the lock is held must not block on the holder's own lock. The path then
        // names a new file, while the lock stays on the old one.
        WriteFileAtomically(path, "replaced");
    }
    TReplaceLock again(path, 0600, 0); // the lock of the replaced file is not the new file's
    EXPECT_FALSE(again.Created());
}

} // namespace

TEST_F(AtomicFileTest, ACopyReplacesTheTargetWholeAndKeepsItsMode)
{
    const QString source = Path(QStringLiteral("source.db"));
    const QString target = Path(QStringLiteral("target.db"));
    // The distinct ending of this 300003-byte content would reveal a copy that stops early.
    QByteArray big(300000, 'x');
    big.append("end");
    WriteFileAtomically(source, big, 0640);

    // A new target takes the source's mode; an existing one keeps its own.
    CopyFileAtomically(source, target);
    EXPECT_EQ(ReadBytes(target), big);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    // Five bytes over 300003 show that no tail of the longer old content survives.
    WriteFileAtomically(source, "small", 0640);
    CopyFileAtomically(source, target);
    EXPECT_EQ(ReadBytes(target), QByteArray("small"));
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u);

    // A missing source leaves the target and no temporary behind, and names the source.
    try {
        CopyFileAtomically(Path(QStringLiteral("none.db")), target);
        ADD_FAILURE() << "a missing source is an error";
    } catch (const EOSError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("none.db")));
    }
    EXPECT_EQ(ReadBytes(target), QByteArray("small"));
    // Hidden entries must be listed, because temporaries start with a dot and would otherwise go
    // unnoticed. The list is sorted by name, which fixes the expected order.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({QStringLiteral("source.db"), QStringLiteral("target.db")}));
}

TEST_F(AtomicFileTest, ALinkNamedAsATemporaryIsNeitherFollowedNorRemoved)
{
    const QString victim = Path(QStringLiteral("victim.txt"));
    WriteFileAtomically(victim, "keep", 0644);
    // The name fits the pattern of a stale temporary of data.ini, but it is a link to a file that
    // has nothing to do with the save.
    const QString planted = Path(QStringLiteral(".data.ini.tmp-AbC123"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()),
        0);
    WriteFileAtomically(Path(QStringLiteral("data.ini")), "saved");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("data.ini"))), QByteArray("saved"));
    // Opening the link for writing would have damaged this file, so its content is checked
    // separately from the link's survival.
    EXPECT_EQ(ReadBytes(victim), QByteArray("keep"));
    EXPECT_TRUE(S_ISLNK(StatOf(planted, false).st_mode));
}
