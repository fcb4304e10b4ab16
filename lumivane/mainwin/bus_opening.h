#pragma once
// The checks a loaded bus passes before a main window shows it: the file version against the
// program's, the number of running instances, the bus's own login, and the database aliases
// the command line replaces.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class TDatabus;

/// A bus file of that version may be opened by a program of that version: only the first three
/// parts count; an empty file version always may.
bool BusVersionSupported(const QString &fileVersion, const QString &programVersion);

/// The login dialog of a bus: gets the bus's short title, returns true with a user name and a
/// password, or false when cancelled. Empty until the program installs it.
extern std::function<bool(const QString &title, QString &user, QString &password)>
    BusLoginDialogHook;
/// Checks a user name and password against the bus's login digest. Empty until the model
/// installs it; while it is empty no login is accepted.
extern std::function<bool(TDatabus *bus, const QString &user, const QString &password)>
    BusLoginCheckHook;

/// The bus's own login: true at once for a bus without a login digest. A bus with one is
/// refused when there is no login dialog or no way to check the login. Otherwise up to three
/// attempts: the dialog (cancelled: false), the check, and between failed attempts message 50079
/// asks whether to try again (not after the third attempt, after a user break or without a
/// desktop). The result is that of the last check.
bool LoginToBus(TDatabus *bus);

/// Installs the program's logins: the database login procedures in the engine, the login
/// dialog, the bus login hooks above (the dialog and the bus's digest check), and the main
/// window's answer to a worker thread's login request (message 0x807E to the main form).
void InstallLoginServices();

/// Replaces the database name old (any case) by new on every data node of the bus; old "*"
/// replaces every database name. Answers how many data sets changed.
int ReplaceDatabaseName(TDatabus *bus, const QString &oldName, const QString &newName);

/// Splits the value of switch als at CR, LF, "," and ";" and replaces each old=new pair in
/// order (both sides trimmed; a part without "=" or with an empty left side is skipped); a part
/// whose left side is "*" replaces every name and ends the list. Answers the pairs applied.
QList<QPair<QString, QString>> ApplyAliasSwitch(TDatabus *bus, const QString &value);
