/*
 * Checks TSharedMemory: who creates a block, how long its contents last, and when opening it is
 * refused. A child process creates or abandons a block while the test opens the same name and
 * looks at Created() and the bytes. Other tests change the modes, owners and locks of the
 * underlying files directly and expect EOSError, then mostly restore them and expect success. The
 * parts that change an owner need the superuser and are skipped for other users.
 */
#include "platform/system/shared_memory.h"

#include "platform/system/instance_marker.h"
#include "platform/system/named_mutex.h"
#include "platform/system/os_error.h"

#include "system_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SharedMemoryTest : public ::testing::Test {
protected:
    SystemFolders folders;
};

TEST_F(SharedMemoryTest, TwoProcessesSeeTheSameBlock)
{
    Contender other({QStringLiteral("shm"), QStringLiteral("Idle"), QStringLiteral("from child")});
    // The child prints created before ready. WaitReady compares just the next line, so this one
    // has to be read first.
    EXPECT_EQ(other.ReadLine(), QStringLiteral("created"));
    ASSERT_TRUE(other.WaitReady());
    {
        TSharedMemory shm(QStringLiteral("Idle"), 4096);
        EXPECT_FALSE(shm.Created());
        EXPECT_STREQ(static_cast<const char *>(shm.Data()), "from child");
        // Overwrites the child's text, so that the later opener can only find this one if it got
        // the same memory.
        std::strcpy(static_cast<char *>(shm.Data()), "from parent");
        other.CloseInput();
        EXPECT_EQ(other.Finish(), 0);
        // Still open here, so the block lives on.
        TSharedMemory again(QStringLiteral("Idle"), 4096);
        EXPECT_FALSE(again.Created());
        EXPECT_STREQ(static_cast<const char *>(again.Data()), "from parent");
    }
    // The last user closed it: a new opener starts afresh.
    TSharedMemory fresh(QStringLiteral("Idle"), 4096);
    EXPECT_TRUE(fresh.Created());
    EXPECT_EQ(static_cast<const char *>(fresh.Data())[0], '\0');
}

TEST_F(SharedMemoryTest, ABlockLeftByAKilledProcessStartsAfresh)
{
    Contender other({QStringLiteral("shm"), QStringLiteral("Left"), QStringLiteral("stale")});
    EXPECT_EQ(other.ReadLine(), QStringLiteral("created"));
    ASSERT_TRUE(other.WaitReady());
    ::kill(static_cast<pid_t>(other.process.processId()), SIGKILL);
    other.process.waitForFinished(5000);
    TSharedMemory shm(QStringLiteral("Left"), 4096);
    // The killed child could not clean up. The new opener must still count as the creator and get
    // cleared memory, so an object that merely exists is not taken for one in use.
    EXPECT_TRUE(shm.Created());
    EXPECT_EQ(static_cast<const char *>(shm.Data())[0], '\0');
}

// The /dev/shm file, where Linux keeps POSIX shared memory, of the block `name` of this test's
// runtime folder (the object is named by the user and a digest of folder and name).
QString ObjectFile(const QString &name)
{
    // Repeats the naming scheme of the shared memory code: a SHA-1 over folder, newline and name,
    // cut to 24 hex digits, which is 12 of its 20 bytes. If the scheme changes there, it must
    // change here too, or stat and chmod will not find the object.
    const QByteArray digest =
        QCryptographicHash::hash((SystemRuntimeFolder() + QLatin1Char('\n') + name).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(24);
    return QStringLiteral("/dev/shm/lumivane-%1-%2")
        .arg(::geteuid())
        .arg(QString::fromLatin1(digest));
}

TEST_F(SharedMemoryTest, BlocksAreOwnerOnly)
{
    TSharedMemory shm(QStringLiteral("Mode"), 64);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ObjectFile(QStringLiteral("Mode"))).constData(), &st), 0);
    // The mask removes the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SharedMemoryTest, AnObjectOpenToOthersOrOfAnotherUserIsRefused)
{
    // Keeps the block in use for the whole test, so that the later opens meet this same object.
    TSharedMemory first(QStringLiteral("Taken"), 64);
    const QByteArray objectName = QFile::encodeName(ObjectFile(QStringLiteral("Taken")));

    ASSERT_EQ(::chmod(objectName.constData(), 0666), 0);
    EXPECT_THROW(TSharedMemory(QStringLiteral("Taken"), 64), EOSError);
    ASSERT_EQ(::chmod(objectName.constData(), 0600), 0);
    // With the mode restored the same open succeeds, which shows that the mode alone caused the
    // refusal.
    EXPECT_NO_THROW(TSharedMemory(QStringLiteral("Taken"), 64));

    if (::geteuid() != 0) GTEST_SKIP() << "giving the object to another user needs the superuser";
    // A group of -1 leaves the group as it is, so only the owner changes.
    ASSERT_EQ(::chown(objectName.constData(), 4242, static_cast<gid_t>(-1)), 0);
    EXPECT_THROW(TSharedMemory(QStringLiteral("Taken"), 64), EOSError);
}

TEST_F(SharedMemoryTest, AGuardHeldForGoodEndsInAnErrorNotAHang)
{
    TSharedMemory first(QStringLiteral("Held"), 64); // makes the guard file
    const QString guard = RuntimeSubfolder(QStringLiteral("shm")) + QStringLiteral("/Held.guard");
    // A descriptor of its own is needed: flock locks belong to the open file, so this lock blocks
    // the constructor even within the same process.
    const int fd = ::open(QFile::encodeName(guard).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_THROW(TSharedMemory(QStringLiteral("Held"), 64), EOSError);
    ::close(fd);
    // Closing the descriptor gave up the lock, so the next open gets through.
    EXPECT_NO_THROW(TSharedMemory(QStringLiteral("Held"), 64));
}

// Runtime folders of another user, or open to others, are refused by everything kept there.
TEST_F(SharedMemoryTest, RuntimeFoldersNotPrivateAreRefused)
{
    const auto refusedEverywhere = [] {
        EXPECT_THROW(TSharedMemory(QStringLiteral("Any"), 64), EOSError);
        EXPECT_THROW(TInstanceMarker(QStringLiteral("Any")), EOSError);
        EXPECT_THROW(TNamedMutex(QStringLiteral("Any")), EOSError);
    };
    const QByteArray runtime = QFile::encodeName(folders.runtime);
    ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
    // The umask can take bits away from the mode given to mkdir, but not from the one given to
    // chmod.
    ASSERT_EQ(::chmod(runtime.constData(), 0777), 0);
    refusedEverywhere();
    ASSERT_EQ(::chmod(runtime.constData(), 0700), 0);
    {
        // With the folder private again the marker can be made, so the refusals above came from
        // the mode.
        TInstanceMarker fine(QStringLiteral("Any"));
    }

    // A subfolder open to others is refused as well.
    const QByteArray shm = QFile::encodeName(folders.runtime + QStringLiteral("/shm"));
    // That mkdir succeeds also shows that the refused attempts above left no shm folder behind.
    // With 0755 others can look in but not write, and that is already enough for a refusal.
    ASSERT_EQ(::mkdir(shm.constData(), 0755), 0);
    EXPECT_THROW(TSharedMemory(QStringLiteral("Any"), 64), EOSError);

    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs the superuser";
    // Now the mode is right and only the owner is wrong.
    ASSERT_EQ(::chown(runtime.constData(), 4242, static_cast<gid_t>(-1)), 0);
    refusedEverywhere();
}

} // namespace
