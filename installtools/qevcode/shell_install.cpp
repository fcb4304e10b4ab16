/*
 * Turns installer steps into desktop entries, font copies and registry values. Shortcuts and fonts
 * share the data folder that InstallDataHome answers, so an override has to be set before the
 * first of them is made. A programs shortcut resolves and makes its menu folder, then hands over
 * to CreateShortcut, which escapes the command line with DesktopExecArgument and writes the entry.
 * Uninstall entries and fonts go through WriteRegistryValues, which turns registry errors into
 * EInstallError.
 */
#include "installtools/qevcode/shell_install.h"

#include "installtools/ibserver/interbase_server.h"
#include "installtools/qevcode/file_tree.h"
#include "platform/system/atomic_file.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/vfs.h>

namespace {

QString s_dataHome;

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A value of a desktop entry's string type: backslashes and control characters escaped.
QString KeyFileString(const QString &text)
{
    // One pass over the source text, so a backslash added by an escape is not escaped again.
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool IsPlainFileName(const QString &name)
{
    // Callers join the name into a path, where a slash or ".." would lead out of the chosen
    // folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void WriteRegistryValues(HKEY root, const QString &key,
                         const QList<QPair<QString, QString>> &values)
{
    TRegistry reg;
    reg.SetRootKey(root);
    try {
        if (!reg.OpenKey(key, true))
            throw EInstallError(QStringLiteral("Failed to create key %1").arg(key));
        // Written in list order; a failure midway does not take back the values already written.
        for (const auto &v : values) reg.WriteString(v.first, v.second);
    } catch (const ERegistryException &e) {
        throw EInstallError(e.Message());
    }
}

} // namespace

void SetInstallDataHome(const QString &folder)
{
    s_dataHome = folder;
}

QString InstallDataHome()
{
    if (!s_dataHome.isEmpty()) return s_dataHome;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString ProgramsMenuFolder()
{
    const QString home = InstallDataHome();
    // An empty home must stay empty: adding the subfolder would give "/applications/" at the root,
    // and callers test for empty to see that there is no menu.
    return home.isEmpty() ? QString() : WithSlash(home) + QStringLiteral("applications/");
}

QString FontsFolder()
{
    const QString home = InstallDataHome();
    return home.isEmpty() ? QString() : WithSlash(home) + QStringLiteral("fonts/");
}

QString ProgramFilesFolder()
{
    return ServerSettings().ProgramsFolder;
}

QString ComputerName()
{
    return QHostInfo::localHostName().left(15);
}

bool IsNetworkPath(const QString &path)
{
    if (path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\")))
        return true;
    // The nearest existing folder tells the file system.
    QString probe = QFileInfo(path).absoluteFilePath();
    // A folder still to be made has no file system of its own, so the walk climbs to one that
    // exists: for /mnt/share/new/app with only /mnt/share present, /mnt/share is asked. The root
    // is its own parent, which ends the loop.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString up = QFileInfo(probe).absolutePath();
        if (up == probe) break;
        probe = up;
    }
    struct statfs fs;
    // A path that cannot be examined counts as local.
    if (statfs(QFile::encodeName(probe).constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969UL:     // NFS
        case 0x517BUL:     // SMB
        case 0xFF534D42UL: // CIFS
        case 0xFE534D42UL: // SMB2
        case 0x5346414FUL: // AFS
        case 0x01021997UL: // 9P
        case 0x00C36400UL: // Ceph
        case 0x564C0000UL: // NCP
        case 0x73757245UL: // Coda
            return true;
        default:
            return false;
    }
}

QString DesktopExecArgument(const QString &text)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = text;
    // In an Exec key "%" starts a field code, so a literal one has to be doubled. This alone does
    // not call for quotes, as "%" is not in the reserved list.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument needs quotes, or it would vanish from the command line.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) quote = true;
    if (quote) {
        QString q = QStringLiteral("\"");
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                q += QLatin1Char('\\');
            q += c;
        }
        arg = q + QLatin1Char('"');
    }
    // The order matters, because a reader undoes the key file's escapes first and the quoting
    // second. The text a$b becomes "a\$b" by quoting and "a\\$b" here.
    return KeyFileString(arg);
}

QString CreateShortcut(const QString &target, const QString &arguments, const QString &name,
                       const QString &folder)
{
    // Built before the checks because the path is also the answer when nothing is made.
    const QString link = WithSlash(folder) + name + QStringLiteral(".desktop");
    if (target.isEmpty() || name.isEmpty() || folder.isEmpty()) return link;
    if (!IsPlainFileName(name))
        throw EInstallError(
            QStringLiteral("Cannot create the shortcut \"%1\": not a file name").arg(name));
    QString exec = DesktopExecArgument(target);
    QString args = arguments;
    while (args.startsWith(QLatin1Char('"'))) args.remove(0, 1);
    while (args.endsWith(QLatin1Char('"'))) args.chop(1);
    // The untrimmed text decides: arguments made of two quote characters trim to nothing but still
    // add one empty argument, written "".
    if (!arguments.isEmpty()) exec += QLatin1Char(' ') + DesktopExecArgument(args);
    // All three texts go in with one arg call, so a name such as "Save%2" is not taken for a place
    // marker.
    const QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                       "Path=%3\nTerminal=false\n")
            .arg(KeyFileString(name), exec, KeyFileString(QFileInfo(target).absolutePath()));
    try {
        WriteFileAtomically(link, text.toUtf8());
    } catch (const Exception &e) {
        throw EInstallError(
            QStringLiteral("Cannot create the shortcut %1: %2").arg(link, e.Message()));
    }
    return link;
}

QString CreateProgramsShortcut(const QString &target, const QString &arguments, const QString &name,
                               const QString &subfolder)
{
    const QString menu = ProgramsMenuFolder();
    const QString folder = menu + subfolder;
    // Without a data folder the empty target makes CreateShortcut answer a path and write nothing.
    if (menu.isEmpty()) return CreateShortcut(QString(), arguments, name, folder);
    // The subfolder is a single level below the menu; an empty one puts the entry directly in the
    // menu folder.
    if (!subfolder.isEmpty() && !IsPlainFileName(subfolder))
        throw EInstallError(
            QStringLiteral("Cannot create the menu folder \"%1\": not a file name").arg(subfolder));
    if (!QDir().mkpath(folder))
        throw EInstallError(QStringLiteral("Cannot create folder %1").arg(folder));
    return CreateShortcut(target, arguments, name, folder);
}

void WriteUninstallEntry(const QString &name, const QString &command)
{
    if (name.isEmpty() || command.isEmpty()) return;
    WriteRegistryValues(
        HKEY_LOCAL_MACHINE,
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name,
        {{QStringLiteral("DisplayName"), name}, {QStringLiteral("UninstallString"), command}});
}

void InstallFont(const QString &name, const QString &file)
{
    if (!QFileInfo(file).isFile()) return;
    const QString folder = FontsFolder();
    if (folder.isEmpty()) throw EInstallError(QStringLiteral("No font folder"));
    if (!QDir().mkpath(folder))
        throw EInstallError(QStringLiteral("Cannot create folder %1").arg(folder));
    const QString installed = folder + QFileInfo(file).fileName();
    // A file already there is kept as it is, but the registration and the cache renewal below
    // still run.
    if (!QFileInfo::exists(installed)) CopyFileOver(file, installed);
    WriteRegistryValues(HKEY_LOCAL_MACHINE,
                        QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
                        {{name, installed}});
    const QString fcCache = QStandardPaths::findExecutable(QStringLiteral("fc-cache"));
    if (fcCache.isEmpty()) return; // no font cache on this machine: nothing to renew
    QProcess p;
    // Merged so that what fc-cache writes to its error output reaches the exception text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(fcCache, {folder});
    // The wait also fails when the program could not be started or runs longer than 120 seconds;
    // leaving the function then destroys p, which kills a process still running.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw EInstallError(QStringLiteral("fc-cache failed for %1: %2")
                                .arg(folder, QString::fromLocal8Bit(p.readAll()).trimmed()));
}
