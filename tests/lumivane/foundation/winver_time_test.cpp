/*
 * Covers a set of system helpers on a POSIX platform: version and rights questions, errors raised
 * from errno, the services database, a stopwatch, the time zone, class registration and access
 * rights on files. Where an answer depends on the machine, the test works out the expected value
 * from the running process, sets the condition itself, or skips. The time zone fixture changes the
 * environment of the whole process and puts it back afterwards.
 */
#include "lumivane/foundation/winver_time.h"

#include "platform/classes/persistent.h"
#include "platform/rtl/exceptions.h"
#include "platform/system/os_error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

TEST(WinVerTime, VersionAnswersTakeTheModernBranches)
{
    EXPECT_TRUE(IsWinNT());
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_FALSE(IsWinVista());
    EXPECT_NO_THROW(CheckWin2000OrLater());
    // Compared with the effective user id, so the test holds both for root and for an ordinary
    // user.
    EXPECT_EQ(HasAdminRights(), ::geteuid() == 0);
    EXPECT_EQ(EnableShutdownPrivilege(QString()), ::geteuid() == 0);
}

TEST(WinVerTime, CheckOSResultRaisesTheCurrentError)
{
    EXPECT_TRUE(CheckOSResult(true));
    // Set directly before the call, because a library call in between could change errno. ENOENT
    // is 2, which is the code in the message.
    errno = ENOENT;
    try {
        CheckOSResult(false);
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("System Error.  Code: 2.")));
    }
}

TEST(WinVerTime, InvalidHandleErrors)
{
    struct Case {
        const char *name;
        // An exception_ptr keeps the real type, so one table can hold different exceptions and the
        // function still sees an EOSError as such.
        std::exception_ptr error;
        bool expected;
    };
    // An EOSError is judged by its code alone: ENOENT gives false even though its text contains
    // (6). For another exception the text decides.
    const Case cases[] = {
        {"bad descriptor", std::make_exception_ptr(EOSError(EBADF, QStringLiteral("x"))), true},
        {"other os error", std::make_exception_ptr(EOSError(ENOENT, QStringLiteral("x (6)"))),
         false},
        {"worker text",
         std::make_exception_ptr(
             Exception(QStringLiteral("Thread Error: The handle is invalid (6)"))),
         true},
        {"other text", std::make_exception_ptr(Exception(QStringLiteral("Thread Error (5)"))),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception &e) {
            EXPECT_EQ(IsInvalidHandleError(e), c.expected);
        }
    }
}

TEST(WinVerTime, ServicesDatabase)
{
    // These two answers hold with or without a services file, so they are checked before the test
    // may skip.
    EXPECT_FALSE(IsServiceRegistered(QStringLiteral("no-such-service-lv"), QStringLiteral("tcp")));
    EXPECT_FALSE(IsServiceRegistered(QString(), QStringLiteral("tcp")));
    if (!QFileInfo::exists(QStringLiteral("/etc/services")))
        GTEST_SKIP() << "no services database on this machine";
    EXPECT_TRUE(IsServiceRegistered(QStringLiteral("smtp"), QStringLiteral("tcp")));
}

TEST(WinVerTime, StopwatchMeasuresMilliseconds)
{
    long double t = PerfCounterNow();
    QThread::msleep(30);
    // Leaves t as the starting point, so it has to run before StopPerfTimer, which replaces t with
    // the elapsed milliseconds.
    const long double rounded = PerfElapsedMsRounded(t);
    EXPECT_GE(rounded, 29.9L);
    EXPECT_LT(rounded, 5000.0L);
    // The value is rounded to thousandths of a millisecond, so a thousand times it must be close
    // to a whole number.
    EXPECT_NEAR(static_cast<double>(rounded * 1000.0L),
                std::round(static_cast<double>(rounded * 1000.0L)), 1e-6);
    StopPerfTimer(t);
    // Rounding may have raised the earlier reading slightly, hence the small allowance.
    EXPECT_GE(t, rounded - 0.001L);
}

class TimeZoneTest : public ::testing::Test {
protected:
    // The C library takes up a changed TZ for certain only after tzset.
    void SetZone(const char *tz)
    {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    void TearDown() override
    {
        // A null array means TZ was not set at all, which differs from set but empty, so the
        // variable is removed again.
        if (m_old.isNull())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.constData(), 1);
        ::tzset();
    }
    // Read while the fixture is constructed, before a test can call SetZone.
    QByteArray m_old = qgetenv("TZ");
};

TEST_F(TimeZoneTest, BiasAndOffsetFollowTheZone)
{
    struct Case {
        const char *tz;
        int bias;
    };
    // In POSIX notation the number is what must be added to local time to get UTC. So <+03>-3 lies
    // three hours ahead with a bias of -180 minutes, and UtcOffset gives -180 / 1440 = -0.125
    // days.
    const Case cases[] = {{"<+03>-3", -180}, {"UTC0", 0}, {"<-0530>5:30", 330}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        SetZone(c.tz);
        EXPECT_EQ(TimeZoneBias(), c.bias);
        EXPECT_DOUBLE_EQ(UtcOffset(), c.bias / 1440.0);
        // Times are days since 30 December 1899, with the time of day as the fraction. Five
        // seconds are allowed between the two clock readings.
        const double utc = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
                               .msecsTo(QDateTime::currentDateTimeUtc()) /
                           86400000.0;
        EXPECT_NEAR(UtcNow(), utc, 5.0 / 86400.0);
    }
}

TEST(WinVerTime, ClassRegistrationForStreaming)
{
    TPersistent object;
    EXPECT_FALSE(IsClassRegistered(nullptr));
    // Removed first, so the result does not depend on what ran earlier, and removed again at the
    // end.
    UnRegisterClass(TPersistent::StaticClassInfo());
    EXPECT_FALSE(IsClassRegistered(&object));
    RegisterClass(TPersistent::StaticClassInfo());
    EXPECT_TRUE(IsClassRegistered(&object));
    UnRegisterClass(TPersistent::StaticClassInfo());
}

TEST(WinVerTime, UsersGetASharedFolderButOthersDoNot)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/common");
    ASSERT_TRUE(QDir().mkdir(folder));
    GrantUsersFullAccess(folder);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Owner and group get full access and others none. The folder needs its execute bits to be
    // entered, while the file below gets 0660 without them.
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    EXPECT_EQ(st.st_mode & 0007, 0u);

    const QString file = folder + QStringLiteral("/f");
    QFile(file).open(QIODevice::WriteOnly);
    GrantUsersFullAccess(file);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_THROW(GrantUsersFullAccess(folder + QStringLiteral("/missing")), EOSError);
}

} // namespace
