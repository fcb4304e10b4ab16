/*
 * Picks the paths of the settings and page files and reads the schedule's connection data from the
 * settings file or the registry, writing it back only to the file. Whether the program folder is
 * writable decides the paths, and it is tested afresh on each call. The login and parameter
 * functions take the file's path from their caller and share one ini section, so a saved login
 * also feeds the connection parameters.
 */
#include "quenby/quenby_files.h"

#include "platform/system/ini_files.h"
#include "platform/system/os_error.h"
#include "platform/system/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSettingsName = QStringLiteral("settings.ini");
const QString kPageName = QStringLiteral("task.html");

QString section()
{
    return QString::fromLatin1(kScheduleConnectionName);
}

// "host:path" and "host/port:path" name a server, as the Firebird client reads them.
bool namesServer(const QString &database)
{
    static const QRegularExpression re(QStringLiteral("^[^/:]+(/\\d+)?:"));
    // A plain path such as /data/a.fdb fails at its first character, because the host part must be
    // non-empty and hold no slash.
    return re.match(database).hasMatch();
}

// Makes the file private before a password goes into it: a new file is made with mode 0600,
// an existing one loses every right of others (the atomic replace keeps the mode).
void makePrivate(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    // O_EXCL tells a new file, which has mode 0600 from its first moment, from an existing one,
    // which fails with EEXIST and goes on to chmod.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) RaiseLastOSError(file);
    if (::chmod(path.constData(), 0600) != 0) RaiseLastOSError(file);
}

} // namespace

TQuenbyFolders TQuenbyFolders::Default()
{
    TQuenbyFolders f;
    f.ProgramFolder = QCoreApplication::applicationDirPath();
    f.UserFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/quenby");
    return f;
}

bool TQuenbyFolders::ProgramFolderWritable() const
{
    // Making a file in a folder takes both write and search permission, so both are asked for; a
    // missing folder gives false.
    return ::access(QFile::encodeName(ProgramFolder).constData(), W_OK | X_OK) == 0;
}

QString TQuenbyFolders::SettingsFileToRead() const
{
    if (ProgramFolderWritable()) return ProgramFile(kSettingsName);
    const QString user = QDir(UserFolder).filePath(kSettingsName);
    return QFileInfo::exists(user) ? user : ProgramFile(kSettingsName);
}

// With a read-only program folder the first save goes to the user's folder even if the settings
// were read from the program's copy; from then on SettingsFileToRead finds the user's file.
QString TQuenbyFolders::SettingsFileToWrite() const
{
    return ProgramFolderWritable() ? ProgramFile(kSettingsName)
                                   : QDir(UserFolder).filePath(kSettingsName);
}

QString TQuenbyFolders::PageFile() const
{
    return ProgramFolderWritable() ? ProgramFile(kPageName) : QDir(UserFolder).filePath(kPageName);
}

QString TQuenbyFolders::ProgramFile(const QString &name) const
{
    return QDir(ProgramFolder).filePath(name);
}

TScheduleLogin ReadScheduleLogin(const QString &settingsFile)
{
    TMemIniFile ini(settingsFile);
    TScheduleLogin login;
    login.Database = ini.ReadString(section(), QStringLiteral("Database"), QString());
    login.User_Name = ini.ReadString(section(), QStringLiteral("User_Name"), QString());
    login.Password = ini.ReadString(section(), QStringLiteral("Password"), QString());
    return login;
}

void WriteScheduleLogin(const QString &settingsFile, const TScheduleLogin &login)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (!QDir().mkpath(folder)) RaiseOSError(EACCES);
    makePrivate(settingsFile);
    TMemIniFile ini(settingsFile);
    ini.WriteString(section(), QStringLiteral("Database"), login.Database);
    ini.WriteString(section(), QStringLiteral("User_Name"), login.User_Name);
    ini.WriteString(section(), QStringLiteral("Password"), login.Password);
    ini.UpdateFile();
}

QString RegistryScheduleDatabase()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    // A missing key and a missing value both give an empty result, so callers cannot tell them
    // apart.
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Lumivane Group\\Schedule")))
        return QString();
    return reg.ReadString(QStringLiteral("Database"));
}

TConnectParams ScheduleConnectParams(const QString &settingsFile)
{
    TMemIniFile ini(settingsFile);
    TConnectParams params;
    for (const QString &key : ini.ReadSection(section())) {
        const QString value = ini.ReadString(section(), key, QString());
        const QString name = key.toUpper();
        if (name == QLatin1String("DATABASE")) {
            params[namesServer(value) ? QStringLiteral("SERVER NAME") : QStringLiteral("PATH")] =
                value;
        } else {
            // User_Name=ann becomes USER NAME with the value ann: the key is upper-cased and its
            // underscores turn into spaces, while the value stays as written.
            params[QString(name).replace(QLatin1Char('_'), QLatin1Char(' '))] = value;
        }
    }
    return params;
}
