/*
 * Installs a packaged application from the installer's own folder, or in alias mode only writes
 * its database aliases. ReadSettings has to run first, because Install relies on the label, name,
 * source folder and database it loads. Install then copies or locates the application, adds
 * shortcuts and fonts, writes the uninstall list and the registry entry, and finishes with the
 * aliases. Log collects the created paths along the way and becomes the content of uninstall.ini,
 * so anything logged after that file is written would be missing from it.
 */
#include "installtools/pellory/package_install.h"

#include "installtools/qevcode/engine_aliases.h"
#include "installtools/qevcode/file_tree.h"
#include "installtools/qevcode/shell_install.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/system/atomic_file.h"
#include "platform/system/ini_files.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The position of each text is its meaning: Row(0), Row(14), Row(15), Row(16) and Row(17) are used
// below by number. A text inserted in the middle shifts all later ones, and the "%s" places must
// keep matching the arguments given to Format.
QStringList PelloryBuiltInMessages()
{
    return {
        QStringLiteral("Could not find settings file %s which is required to proceed with install"),
        QStringLiteral("Create database alias for \"%s\" application"),
        QStringLiteral("Create"),
        QStringLiteral("This is alias creation program. It would help you to create database alias "
                       "for \"%s\" application. Please, specify required parameters and press "
                       "\"%s\" to continue or press \"%s\" to exit."),
        QStringLiteral("\"%s\" pellory"),
        QStringLiteral("This is \"%s\" pellory program. To proceed with install please specify "
                       "required parameters and press \"%s\". To cancel install and exit press "
                       "\"%s\"."),
        QStringLiteral(
            "Database alias for application \"%s\" successfully created. Press \"%s\" to exit."),
        QStringLiteral("Application \"%s\" successfully installed. Press \"%s\" to exit."),
        QStringLiteral("Alias created"),
        QStringLiteral("Install completed"),
        QStringLiteral("Error occured while creating database alias for application \"%s\": %s"),
        QStringLiteral("Erorr occured while installing application \"%s\": %s"),
        QStringLiteral("Error creating alias"),
        QStringLiteral("Error installing application"),
        QStringLiteral("Uninstall"),
        QStringLiteral("Create database alias"),
        QStringLiteral("Could not find directory %s containing files required for installation."),
        QStringLiteral("Could not find personal directory %s, containing user files."),
        QStringLiteral("Install"),
        QStringLiteral("Database parameters"),
        QStringLiteral("On this machine"),
        QStringLiteral("Computer name"),
        QStringLiteral("Database file local name"),
        QStringLiteral("Exit"),
        QStringLiteral("Application parameters"),
        QStringLiteral("Application directory"),
        QStringLiteral("Select application directory"),
    };
}

namespace {

// The files the package's program folder holds beside the package, copied into the
// application folder; the installer's own file comes third.
QStringList CompanionFiles(const QString &programFile)
{
    // Install relies on these copies: its shortcuts point to "uninstall" and to the installer's
    // file in the application folder, and CopyApplication edits the copied setup.ini.
    return {QStringLiteral("uninstall"), QStringLiteral("uninstall.rus"), programFile,
            QStringLiteral("setup.ini"), QStringLiteral("setup.rus")};
}

// Only the first "=" separates, so "app=Title=2" gives "app" and "Title=2". A line without "="
// gives the whole line and an empty second part.
QPair<QString, QString> SplitLine(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return {line.trimmed(), QString()};
    return {line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
}

// The name gets appended to a folder, so a slash, "." or ".." would make the result point to
// something other than a file directly in it.
void RequirePlainName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw EInstallError(QStringLiteral("\"%1\" is not a file name").arg(name));
}

} // namespace

// Gives the section's lines trimmed and in order, without blank lines and ";" comments. Each
// matching header switches collecting on again, so a section that appears twice contributes both
// parts; an absent one gives an empty list.
QStringList RawSectionLines(const QString &iniFile, const QString &section)
{
    TMemIniFile ini(iniFile);
    QStringList out;
    bool inside = false;
    for (const QString &raw : ini.GetStrings()) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            // Takes the text between the brackets, so "[ Files ]" matches "files", and anything
            // after the "]" is ignored.
            inside = line.mid(1, line.indexOf(QLatin1Char(']')) - 1)
                         .trimmed()
                         .compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inside && !line.isEmpty() && !line.startsWith(QLatin1Char(';'))) out << line;
    }
    return out;
}

QStringList ReplaceAliasPlaceholders(const QStringList &lines, const QString &databaseName,
                                     const QString &serverName)
{
    // The lines are joined so that the first occurrence is sought across all of them; a second one
    // stays as it is. With "srv" and "/db/a.fdb", "%ServerName%:%DatabaseName%" becomes
    // "srv:/db/a.fdb".
    QString text = lines.join(QLatin1Char('\n'));
    const auto replaceFirst = [&text](const QString &what, const QString &with) {
        const int at = text.indexOf(what, 0, Qt::CaseInsensitive);
        if (at >= 0) text.replace(at, what.size(), with);
    };
    replaceFirst(QStringLiteral("%DatabaseName%"), databaseName);
    replaceFirst(QStringLiteral("%ServerName%"), serverName);
    // Splitting an empty text would give one empty line instead of no lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// ProgramFolder is made absolute and given a closing slash because the methods append file names
// to it directly.
TPackageInstall::TPackageInstall(const QString &programFolder, const QString &programFile,
                                 const QStringList &messages)
    : ProgramFolder(QDir(programFolder).absolutePath() + QLatin1Char('/')),
      ProgramFile(programFile), Messages(messages)
{}

// A row outside the list gives an empty text, so a message list that is too short leads to blank
// captions instead of an invalid access.
QString TPackageInstall::Row(int row) const
{
    return row >= 0 && row < Messages.size() ? Messages[row] : QString();
}

void TPackageInstall::ReadSettings()
{
    if (!QFileInfo(SetupIni()).isFile()) throw EInstallError(Format(Row(0), {SetupIni()}));
    TMemIniFile ini(SetupIni());
    Label = ini.ReadString(QStringLiteral("general"), QStringLiteral("label"), QString());
    Name = ini.ReadString(QStringLiteral("general"), QStringLiteral("name"), QString());
    Source = ini.ReadString(QStringLiteral("general"), QStringLiteral("source"),
                            QStringLiteral("Application"));
    DatabaseName =
        ini.ReadString(QStringLiteral("database"), QStringLiteral("databasename"), QString());
    ServerName =
        ini.ReadString(QStringLiteral("database"), QStringLiteral("servername"), QString());
    // Without a database in the settings file, the path recorded in the registry for this
    // application is used. An empty Name leaves no key to look under, so the database stays empty.
    if (DatabaseName.isEmpty() && !Name.isEmpty()) {
        TRegistry reg(KEY_READ);
        if (reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Vantreel\\") + Name +
                                QStringLiteral("\\Database")))
            DatabaseName = reg.ReadString(QStringLiteral("FileName"));
    }
}

// Failures leave as exceptions, and the steps done before them stay done; nothing here rolls them
// back. ApplicationFolder must be set beforehand and end with "/", since names are appended to it
// as they are.
void TPackageInstall::Install()
{
    if (!AliasMode) {
        if (OnNetworkPath) {
            // On a network path nothing is copied; each computer has its own folder there, which
            // must already exist. For "/apps/x/" and computer "PC7" it is "/apps/x/PC7/".
            PersonalFolder = ApplicationFolder + ComputerName() + QLatin1Char('/');
            if (!QFileInfo(PersonalFolder).isDir())
                throw EInstallError(Format(Row(17), {PersonalFolder}));
        } else {
            CopyApplication();
        }
        TMemIniFile ini(SetupIni());
        for (const QString &line : ini.ReadSectionValues(QStringLiteral("exe"))) {
            const auto [path, name] = SplitLine(line);
            // Needs the PersonalFolder that either branch above has set. After a copy to
            // "/opt/x/", the line "app=Main" gives a shortcut to "/opt/x/Setup/app".
            const QString target = QDir::isRelativePath(path) ? PersonalFolder + path : path;
            Log << CreateProgramsShortcut(target, QString(), name, Label);
        }
        // Relative font files are taken from the package, not from the application folder, so this
        // works the same way whether or not files were copied.
        const QString packageFolder = ProgramFolder + Source + QLatin1Char('/');
        for (const QString &line : ini.ReadSectionValues(QStringLiteral("fonts"))) {
            const auto [name, file] = SplitLine(line);
            InstallFont(name, QDir::isRelativePath(file) ? packageFolder + file : file);
        }
        Log << CreateProgramsShortcut(ApplicationFolder + QStringLiteral("uninstall"), QString(),
                                      Row(14), Label);
        // Starting the installer with "/Alias" lets the user write the aliases again later without
        // a new install.
        Log << CreateProgramsShortcut(ApplicationFolder + ProgramFile, QStringLiteral("/Alias"),
                                      Row(15), Label);
        WriteUninstallEntry(Label, ApplicationFolder + QStringLiteral("uninstall"));
        const QString uninstallList = ApplicationFolder + QStringLiteral("uninstall.ini");
        // The list names itself too, so its path must be added before the text is joined.
        Log << uninstallList;
        // Code page 1251 as the uninstaller reads it; a path that does not fit it is kept
        // whole in UTF-8 (with its byte-order mark) rather than lost.
        const QString text = Log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        try {
            WriteFileAtomically(uninstallList, CodePageFits(text, 1251)
                                                   ? CodePageEncode(text, 1251)
                                                   : "\xEF\xBB\xBF" + text.toUtf8());
        } catch (const Exception &e) {
            throw EInstallError(e.Message());
        }
        // Written after the uninstall list, so an earlier failure leaves the recorded path and
        // time as they were.
        TRegistry reg;
        const QString key = QStringLiteral("\\Software\\Vantreel\\") + Name;
        try {
            if (!reg.OpenKey(key, true))
                throw EInstallError(QStringLiteral("Failed to create key %1").arg(key));
            reg.WriteString(QStringLiteral("InstPath"), ApplicationFolder);
            reg.WriteDateTime(QStringLiteral("InstTime"), Now());
            reg.WriteString(QStringLiteral("AppLabel"), Label);
        } catch (const ERegistryException &e) {
            throw EInstallError(e.Message());
        }
    }
    CreateAliases();
}

void TPackageInstall::CopyApplication()
{
    const QString packageFolder = ProgramFolder + Source + QLatin1Char('/');
    if (!QFileInfo(packageFolder).isDir()) throw EInstallError(Format(Row(16), {packageFolder}));
    PersonalFolder = ApplicationFolder + QStringLiteral("Setup/");
    // Entries from an earlier attempt with this object would otherwise be listed again.
    Log.clear();
    CopyTree(packageFolder, ApplicationFolder, &Log);
    for (const QString &file : CompanionFiles(ProgramFile)) {
        CopyFileOver(ProgramFolder + file, ApplicationFolder + file);
        Log << ApplicationFolder + file;
    }
    // The chosen server and database go into the installed copy only, and the package's own file
    // keeps its values. An installer later started from the application folder reads them back
    // through ReadSettings. Changes stay in memory until UpdateFile writes them.
    try {
        TMemIniFile installed(ApplicationFolder + QStringLiteral("setup.ini"));
        installed.WriteString(QStringLiteral("database"), QStringLiteral("servername"), ServerName);
        installed.WriteString(QStringLiteral("database"), QStringLiteral("databasename"),
                              DatabaseName);
        installed.UpdateFile();
    } catch (const Exception &e) {
        throw EInstallError(e.Message());
    }
}

void TPackageInstall::CreateAliases()
{
    TMemIniFile ini(SetupIni());
    // Each line has the form "alias=driver", and the alias is also the name of the section that
    // holds its parameters. Placeholders are replaced separately for each alias.
    for (const QString &line : ini.ReadSectionValues(QStringLiteral("aliases"))) {
        const auto [alias, driver] = SplitLine(line);
        const QStringList params =
            ReplaceAliasPlaceholders(ini.ReadSectionValues(alias), DatabaseName, ServerName);
        // The driver is set up first, so that its files and settings are in place when the alias
        // refers to it.
        InstallDriverFiles(driver);
        SetAlias(alias, driver, params);
    }
}

void TPackageInstall::InstallDriverFiles(const QString &driver)
{
    const QString driverIni = ProgramFolder + driver + QStringLiteral(".ini");
    const QString engine = RegisteredEngineFolder();
    // A driver without its own settings file beside the installer, or a machine without an engine
    // folder, is no error: nothing is copied and the alias is still written.
    if (!QFileInfo(driverIni).isFile() || engine.isEmpty() || !QFileInfo(engine).isDir()) return;
    const QString engineFolder =
        engine.endsWith(QLatin1Char('/')) ? engine : engine + QLatin1Char('/');
    // The engine configuration keeps a driver's start-up settings (its INIT subkey).
    for (const QString &line : RawSectionLines(driverIni, QStringLiteral("keys"))) {
        // The "keys" section lists names of further sections; the one called INIT, in whatever
        // case, is looked up by that name and handed on, and the others are skipped.
        const QString subkey = SplitLine(line).first;
        if (subkey.compare(QLatin1String("INIT"), Qt::CaseInsensitive) != 0) continue;
        AddDriverSettings(engineFolder + QLatin1String(kEngineConfigName), driver,
                          RawSectionLines(driverIni, subkey));
    }
    for (const QString &line : RawSectionLines(driverIni, QStringLiteral("files"))) {
        const QString file = SplitLine(line).first;
        // Checked before the name is joined to either folder; a bad name ends the install with
        // EInstallError, while files copied before it remain.
        RequirePlainName(file);
        // A file the engine folder already has is kept, whatever its version, because other
        // programs may be using the same engine.
        if (!QFileInfo::exists(engineFolder + file))
            CopyFileOver(ProgramFolder + file, engineFolder + file);
    }
}
