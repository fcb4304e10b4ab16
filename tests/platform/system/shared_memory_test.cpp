#include "platform/system/shared_memory.h"

#include "system_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

class SharedMemoryTest : public ::testing::Test {
protected:
    SystemFolders folders;
};

TEST_F(SharedMemoryTest, TwoProcessesSeeTheSameBlock)
{
    Contender other({QStringLiteral("shm"), QStringLiteral("Idle"), QStringLiteral("from child")});
    EXPECT_EQ(other.ReadLine(), QStringLiteral("created"));
    ASSERT_TRUE(other.WaitReady());
    {
        TSharedMemory shm(QStringLiteral("Idle"), 4096);
        EXPECT_FALSE(shm.Created());
        EXPECT_STREQ(static_cast<const char *>(shm.Data()), "from child");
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
    EXPECT_TRUE(shm.Created());
    EXPECT_EQ(static_cast<const char *>(shm.Data())[0], '\0');
}

TEST_F(SharedMemoryTest, BlocksAreOwnerOnly)
{
    TSharedMemory shm(QStringLiteral("Mode"), 64);
    // Find the object through /dev/shm, where Linux keeps POSIX shared memory.
    bool found = false;
    for (const QFileInfo &info : QDir(QStringLiteral("/dev/shm"))
                                     .entryInfoList({QStringLiteral("lumivane-*")}, QDir::Files)) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(info.filePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << info.fileName().toStdString();
        found = true;
    }
    EXPECT_TRUE(found);
}

} // namespace
