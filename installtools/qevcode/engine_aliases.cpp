/*
 * Finds the engine configuration files that matter on this computer and writes database aliases
 * and driver settings into them. SetAlias drives the search: a running engine's folder comes first
 * and excludes the others, otherwise the main program's folder and the registered folder are each
 * tried. The main program is located through its desktop entry, whose Exec line is unescaped and
 * split into words here. The writing functions load the configuration, change it and save it, and
 * turn their failures into EInstallError, the type SetAlias relies on to postpone an error.
 */
#include "installtools/qevcode/engine_aliases.h"

#include "installtools/ibserver/interbase_server.h"
#include "installtools/qevcode/file_tree.h"
#include "installtools/qevcode/shell_install.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/sql_driver.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Resolves the ".." in the path text and returns the folder only if it exists: "/opt/lumivane/bin"
// gives "/opt/lumivane/Common/Bde32/". An empty program folder is refused first, because WithSlash
// would make it "/" and the search would go to the root.
QString EngineFolderOf(const QString &programFolder)
{
    if (programFolder.isEmpty()) return QString();
    const QString folder =
        QDir::cleanPath(WithSlash(programFolder) + QStringLiteral("../Common/Bde32"));
    return QFileInfo(folder).isDir() ? folder + QLatin1Char('/') : QString();
}

// The value of a key in the [Desktop Entry] group of a desktop entry file; key file escapes
// undone.
QString DesktopEntryValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    bool inGroup = false;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches the flag off, so a key of the same name in an action
            // group is not taken.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // The name must match exactly, so a localized key such as "Name[de]" does not answer for
        // "Name". The first match wins.
        if (eq < 0 || line.left(eq).trimmed() != key) continue;
        const QString value = line.mid(eq + 1).trimmed();
        QString out;
        for (int i = 0; i < value.size(); ++i) {
            // A backslash and the character after it are consumed together; an unlisted character
            // stands for itself, so a double backslash gives one. A lone backslash at the end of
            // the value is kept.
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                const QChar n = value[++i];
                out += n == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                       : n == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                       : n == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                       : n == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                                               : n;
            } else {
                out += value[i];
            }
        }
        return out;
    }
    return QString();
}

// Process-wide state: a name set through SetEngineProgramName stays in force for later searches
// until it is set again. An empty name restores the default.
QString s_engineProgram = QStringLiteral("lumivane");

QString ProgramOfRunningProcess(pid_t pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

// Walks the text once with two flags: quoted for being inside double quotes, inWord for having a
// word to deliver. The input "/opt/my app/run" in quotes followed by %U gives two words, /opt/my
// app/run and %U; field codes are not expanded. This is a second level of unescaping, after the
// one in DesktopEntryValue.
QStringList SplitDesktopExec(const QString &exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Set at the opening quote so that an empty pair of quotes still counts as a word.
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Delivers the last word, which has no blank after it; an unclosed quote also ends here, with
    // the rest of the text in its word.
    if (inWord) words << word;
    // Done after splitting, on finished words: "50%%" becomes "50%".
    for (QString &w : words) w.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return words;
}

void SetEngineProgramName(const QString &name)
{
    s_engineProgram = name.isEmpty() ? QStringLiteral("lumivane") : name;
}

// For each running process the folder beside its executable is tried before the registered one. If
// neither exists for any process the result is empty, and SetAlias then acts as if no engine were
// running.
QString FindLoadedEngineFolder()
{
    const QList<pid_t> running = FindProcesses(s_engineProgram);
    for (pid_t pid : running) {
        const QString exe = ProgramOfRunningProcess(pid);
        const QString own = EngineFolderOf(QFileInfo(exe).absolutePath());
        if (!own.isEmpty()) return own;
        const QString registered = RegisteredEngineFolder();
        if (!registered.isEmpty() && QFileInfo(registered).isDir()) return WithSlash(registered);
    }
    return QString();
}

QString MainProgramFolder()
{
    // The user's data folder is searched before the system's, so a user's own desktop entry takes
    // precedence.
    QStringList folders{InstallDataHome()};
    folders += QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &data : folders) {
        const QString entry = WithSlash(data) + QStringLiteral("applications/lumivane.desktop");
        if (!QFileInfo(entry).isFile()) continue;
        const QStringList words =
            SplitDesktopExec(DesktopEntryValue(entry, QStringLiteral("Exec")));
        // The first entry file found decides. If its Exec line names no program, the result is
        // empty and later folders are not searched.
        if (words.isEmpty() || words.first().isEmpty()) return QString();
        return WithSlash(QFileInfo(words.first()).absolutePath());
    }
    return QString();
}

bool MainProgramFolderExists()
{
    const QString folder = MainProgramFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

QString MainProgramEngineFolder()
{
    return EngineFolderOf(MainProgramFolder());
}

// Returns the value as stored: it may lack the closing slash or name a folder that does not exist,
// so callers that build paths from it check isDir and use WithSlash.
QString RegisteredEngineFolder()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Borland\\Database Engine")))
        return QString();
    return reg.ReadString(QStringLiteral("DllPath"));
}

bool HasRegisteredEngine()
{
    return !RegisteredEngineFolder().isEmpty();
}

void AddOrModifyAlias(const QString &configFile, const QString &name, const QString &driver,
                      const QStringList &params)
{
    // The driver name is compared without regard to case. For an unknown driver the function
    // returns before the file is opened, without an error.
    bool known = false;
    for (const QString &d : SqlDriverNames())
        if (d.compare(driver, Qt::CaseInsensitive) == 0) known = true;
    if (!known) return;
    try {
        TEngineConfig config;
        config.Load(configFile);
        // Only a new alias receives the driver, in upper case; for an existing one just the
        // parameters are handed over.
        if (config.IsAlias(name))
            config.ModifyAlias(name, params);
        else
            config.AddAlias(name, driver.toUpper(), params);
        config.Save();
    } catch (const Exception &e) {
        // Rethrown as EInstallError because SetAlias catches only that type; another type would
        // leave it before the registered engine's file was written.
        throw EInstallError(e.Message());
    }
}

void AddDriverSettings(const QString &configFile, const QString &driver, const QStringList &values)
{
    try {
        TEngineConfig config;
        config.Load(configFile);
        for (const QString &line : values) {
            const int eq = line.indexOf(QLatin1Char('='));
            // Skips lines without "=" and lines with nothing before it. Only the first "="
            // divides, so "A=b=c" sets A to "b=c".
            if (eq <= 0) continue;
            const QString key = line.left(eq).trimmed();
            // A value that is present but empty counts as missing and is filled in. Since the
            // check sees values set earlier in this loop, the first non-empty one wins when a name
            // is repeated.
            if (config.DriverInitValue(driver, key).isEmpty())
                config.SetDriverInitValue(driver, key, line.mid(eq + 1).trimmed());
        }
        config.Save();
    } catch (const Exception &e) {
        throw EInstallError(e.Message());
    }
}

// Raises nothing when neither a main program nor a registered engine is found; the alias is then
// simply not written.
void SetAlias(const QString &name, const QString &driver, const QStringList &params)
{
    const QString loaded = FindLoadedEngineFolder();
    if (!loaded.isEmpty()) {
        AddOrModifyAlias(loaded + QLatin1String(kEngineConfigName), name, driver, params);
        return;
    }
    // Holds the main program's error until the registered engine has had its turn, so that one
    // missing configuration does not keep the alias out of the other.
    QString firstError;
    if (MainProgramFolderExists()) {
        try {
            const QString folder = MainProgramEngineFolder();
            if (folder.isEmpty())
                throw EInstallError(
                    QStringLiteral("Cannot find folder %1")
                        .arg(MainProgramFolder() + QStringLiteral("../Common/Bde32/")));
            const QString file = folder + QLatin1String(kEngineConfigName);
            if (!QFileInfo(file).isFile())
                throw EInstallError(
                    QStringLiteral("BDE configuration file %1 not found.").arg(file));
            AddOrModifyAlias(file, name, driver, params);
        } catch (const EInstallError &e) {
            firstError = e.Message();
        }
    }
    const QString registered = RegisteredEngineFolder();
    if (!registered.isEmpty() && QFileInfo(registered).isDir())
        AddOrModifyAlias(WithSlash(registered) + QLatin1String(kEngineConfigName), name, driver,
                         params);
    if (!firstError.isEmpty()) throw EInstallError(firstError);
}
