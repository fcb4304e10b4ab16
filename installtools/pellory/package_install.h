#pragma once
// The package installer's work, without its window: copying the package into the
// application folder, shortcuts, fonts, the uninstall entry and list, the registry record, and
// the engine aliases of the application's database. Every failing step raises; what was done
// before it stays done.

#include <QString>
#include <QStringList>

/// The built-in English message table (27 rows).
QStringList PelloryBuiltInMessages();

class TPackageInstall {
public:
    /// `programFolder` holds setup.ini and the package; `programFile` is the installer's own
    /// file name, copied into the application folder for the alias shortcut.
    TPackageInstall(const QString &programFolder, const QString &programFile,
                    const QStringList &messages);

    QString ProgramFolder;
    QString ProgramFile;
    QStringList Messages;
    bool AliasMode = false;
    bool OnNetworkPath = false;

    // From setup.ini.
    QString Label;
    QString Name;
    QString Source = QStringLiteral("Application");
    QString DatabaseName;
    QString ServerName;

    // Set by the window before Install.
    QString ApplicationFolder; // with a trailing "/"
    QString PersonalFolder;

    /// What was made, in order (written as uninstall.ini).
    QStringList Log;

    QString SetupIni() const { return ProgramFolder + QStringLiteral("setup.ini"); }
    /// Reads the [general] and [database] values; a missing setup.ini raises the error of
    /// row 0. An empty databasename proposes the database recorded for the application.
    void ReadSettings();

    void Install();
    void CopyApplication();
    void CreateAliases();
    void InstallDriverFiles(const QString &driver);

private:
    QString Row(int row) const;
};

/// The lines of an INI section as written (blank and ";" lines left out), for sections that
/// list names without values.
QStringList RawSectionLines(const QString &iniFile, const QString &section);

/// The parameter lines with the first "%DatabaseName%" and the first "%ServerName%" of the
/// whole text (any case) replaced.
QStringList ReplaceAliasPlaceholders(const QStringList &lines, const QString &databaseName,
                                     const QString &serverName);
