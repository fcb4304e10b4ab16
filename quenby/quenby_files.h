#pragma once
// Where the schedule viewer keeps its files, and its connection settings.
//
// The program folder holds the files shipped with the program ("top.html", "bot.html") and,
// when the program may write there, "settings.ini" and the page "task.html". When it may not
// (a system-wide installation), both written files go to the user's folder instead, and a
// "settings.ini" shipped in the program folder is still read while the user has none.
//
// "settings.ini", section [LumivaneTask]: Database, User_Name, Password and any further
// connection parameter. Database is "host:path" or "host/port:path" for a server, else the
// path of a database file opened in this process.

#include "platform/engine/sql_driver.h"

#include <QString>

/// The settings section and the connection's name.
inline constexpr const char *kScheduleConnectionName = "LumivaneTask";

struct TQuenbyFolders {
    QString ProgramFolder;
    QString UserFolder;

    /// The folder of the running program and the user's configuration folder of "quenby".
    static TQuenbyFolders Default();

    /// True when files can be made in the program folder.
    bool ProgramFolderWritable() const;
    /// The settings file to read: the program folder's when it is writable, else the user's
    /// when it exists, else the program folder's.
    QString SettingsFileToRead() const;
    /// The settings file to write: the program folder's when it is writable, else the user's.
    QString SettingsFileToWrite() const;
    /// The generated page: in the program folder when it is writable, else the user's.
    QString PageFile() const;
    /// A file shipped with the program ("top.html", "bot.html"): always the program folder's.
    QString ProgramFile(const QString &name) const;
};

/// The three values the settings dialog edits.
struct TScheduleLogin {
    QString Database;
    QString User_Name;
    QString Password;
};

/// The login values of the settings file (empty ones for a missing file or key).
TScheduleLogin ReadScheduleLogin(const QString &settingsFile);

/// Writes the three values into the settings file, keeping its other lines. The file holds a
/// password, so it is readable by its owner only (mode 0600), also when it existed before.
/// Raises EOSError or EFCreateError when it cannot be written.
void WriteScheduleLogin(const QString &settingsFile, const TScheduleLogin &login);

/// The schedule database the user's registry names (HKEY_CURRENT_USER
/// "\Software\Lumivane Group\Schedule", value Database); empty when there is none.
QString RegistryScheduleDatabase();

/// The engine's connection parameters for every line of the settings section: Database
/// becomes "SERVER NAME" for a server and "PATH" for a file, User_Name "USER NAME", Password
/// "PASSWORD"; other names are taken in upper case with "_" read as a blank.
TConnectParams ScheduleConnectParams(const QString &settingsFile);
