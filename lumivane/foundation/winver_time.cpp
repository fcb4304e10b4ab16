/*
 * Answers questions about the system with fixed values or POSIX calls, and offers timing and UTC
 * helpers. The rights tests all come down to the effective user id. The stopwatch functions build
 * on one monotonic reading in milliseconds, and the UTC functions on one bias in minutes.
 */
#include "lumivane/foundation/winver_time.h"

#include "platform/classes/persistent.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <grp.h>
#include <netdb.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsWinNT()
{
    return true;
}

bool IsWinVista()
{
    return false;
}

bool IsVistaOrLater()
{
    return true;
}

void CheckWin2000OrLater() {}

bool IsAdminToken()
{
    return ::geteuid() == 0;
}

bool HasAdminRights()
{
    return IsAdminToken();
}

bool EnablePrivilege(const QString &machine, const QString &privilegeName)
{
    Q_UNUSED(machine);
    Q_UNUSED(privilegeName);
    return IsAdminToken();
}

bool EnableShutdownPrivilege(const QString &machine)
{
    // The chosen name does not alter the answer, since EnablePrivilege ignores both arguments.
    return EnablePrivilege(machine, machine.isEmpty()
                                        ? QStringLiteral("SeShutdownPrivilege")
                                        : QStringLiteral("SeRemoteShutdownPrivilege"));
}

QString UsersGroupName()
{
    if (::getgrnam("users")) return QStringLiteral("users");
    const struct group *own = ::getgrgid(::getegid());
    return own ? QString::fromLocal8Bit(own->gr_name) : QString();
}

void GrantUsersFullAccess(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) RaiseLastOSError(path);
    // The group changes before the mode, so that group access is not first opened to the old
    // group. The user id -1 leaves the owner as it is.
    const QByteArray group = UsersGroupName().toLocal8Bit();
    if (const struct group *g = group.isEmpty() ? nullptr : ::getgrnam(group.constData()))
        // Only root or a member may hand a file to the group; without that right the folder
        // keeps its group and still gets the group's access below.
        (void)::chown(native.constData(), static_cast<uid_t>(-1), g->gr_gid);
    const mode_t mode = S_ISDIR(st.st_mode) ? 02770 : 0660;
    if (::chmod(native.constData(), mode) != 0) RaiseLastOSError(path);
}

bool CheckOSResult(bool flag)
{
    // Call this directly after the system call, before anything else can change errno.
    if (!flag) RaiseLastOSError();
    return flag;
}

bool IsInvalidHandleError(const std::exception &e)
{
    // An EOSError is judged by its code alone; the message text is searched only for other
    // exceptions.
    if (const auto *os = dynamic_cast<const EOSError *>(&e)) return os->ErrorCode() == EBADF;
    return QString::fromUtf8(e.what()).contains(QLatin1String("(6)"));
}

bool IsServiceRegistered(const QString &service, const QString &protocol)
{
    if (service.isEmpty()) return false;
    const QByteArray name = service.toLocal8Bit();
    const QByteArray proto = protocol.toLocal8Bit();
    struct servent entry {};
    struct servent *found = nullptr;
    // The entry's strings live in this buffer, so only the found pointer is used after the lookup.
    // An empty protocol is passed as null, which matches any protocol.
    char buffer[4096];
    ::getservbyname_r(name.constData(), proto.isEmpty() ? nullptr : proto.constData(), &entry,
                      buffer, sizeof buffer, &found);
    return found != nullptr;
}

void ServiceSynchronize()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object, or outside its thread, nothing is run and the time slice is
    // not yielded.
    if (!app || QThread::currentThread() != app->thread()) return;
    // Queued calls from worker threads arrive as meta-call events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ::sched_yield();
}

long double PerfCounterNow()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500,000,000 ns give 2500 ms.
    return static_cast<long double>(ts.tv_sec) * 1000.0L +
           static_cast<long double>(ts.tv_nsec) / 1.0e6L;
}

long double PerfElapsedMs(long double start)
{
    return PerfCounterNow() - start;
}

long double PerfElapsedMsRounded(long double start)
{
    // For example, 1.23456 ms becomes 1234.56, rounds to 1235 and returns 1.235.
    return std::round(PerfElapsedMs(start) * 1000.0L) / 1000.0L;
}

void StopPerfTimer(long double &value)
{
    // The variable stops being a start value here, so a second call on it would not measure the
    // same interval.
    value = PerfElapsedMs(value);
}

int TimeZoneBias()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The sign is turned because the bias is added to local time: two hours ahead of UTC is 7200
    // s, which gives -120.
    return -now.offsetFromUtc() / 60;
}

double UtcOffset()
{
    // A day has 1440 minutes, so a bias of -120 gives about -0.0833.
    return TimeZoneBias() / 1440.0;
}

TDateTime UtcNow()
{
    return Now() + UtcOffset();
}

bool IsClassRegistered(const TPersistent *object)
{
    return object && GetClass(object->ClassName()) != nullptr;
}
