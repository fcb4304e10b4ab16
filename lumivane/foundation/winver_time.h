#pragma once
// Questions the program asks of the operating system before it uses a newer feature, tests of
// system-call results, a stopwatch on the monotonic clock and the time zone's offset from UTC.
//
// On Linux the version tests answer as the newest system the program knows (an NT-family
// system of version 6 or later), so callers take their modern branches; "administrator" means
// the effective user is root.

#include "platform/rtl/datetime.h"

#include <QString>

#include <exception>

class TPersistent;

bool IsWinNT();             // true
bool IsWinVista();          // false: the exact version 6 does not exist here
bool IsVistaOrLater();      // true
void CheckWin2000OrLater(); // never raises here
bool IsAdminToken();        // the effective user id is 0
bool HasAdminRights();      // IsAdminToken
// Linux grants no privileges on request: true only when the process runs as root (which holds
// them all). The machine name is accepted for remote shutdown as for local.
bool EnablePrivilege(const QString &machine, const QString &privilegeName);
bool EnableShutdownPrivilege(const QString &machine);

// Opens a shared folder to the users' group: the folder gets the group named by
// `UsersGroupName()` (when the process may give it) and mode 2770 (group members read, write
// and keep the group on new files; others nothing, never world-writable); a file gets mode
// 0660. Raises EOSError when the mode cannot be set.
void GrantUsersFullAccess(const QString &path);
// The group that stands for "Users": "users" when the system has it, else the process's group.
QString UsersGroupName();

// The flag itself when true; false raises EOSError for the current errno.
bool CheckOSResult(bool flag);
// True for an EOSError with the invalid-descriptor code (EBADF), or another error whose message
// holds "(6)", the code a worker reports for an invalid handle.
bool IsInvalidHandleError(const std::exception &e);
// True when the services database knows the service name with the protocol ("tcp", "udp").
bool IsServiceRegistered(const QString &service, const QString &protocol);
// True when the object's class is registered for streaming (a stream naming it can be read).
bool IsClassRegistered(const TPersistent *object);
// In the main thread: runs the calls that worker threads queued for it, else yields the rest
// of the time slice. Nothing in other threads.
void ServiceSynchronize();

// Stopwatch in milliseconds on the monotonic clock (so midnight and clock changes do not
// disturb it).
long double PerfCounterNow();
long double PerfElapsedMs(long double start);
long double PerfElapsedMsRounded(long double start); // rounded to 3 decimals
void StopPerfTimer(long double &value);              // start value -> elapsed milliseconds

// Minutes to add to local time to get UTC, with daylight saving as it is in force now.
int TimeZoneBias();
// TimeZoneBias in days.
double UtcOffset();
// The current UTC date and time.
TDateTime UtcNow();
