#pragma once
// What the package installer does to the desktop and the system: menu shortcuts as
// freedesktop desktop entries in the user's applications folder, fonts in the user's font
// folder, the uninstall entry, and small system questions (computer name, network paths).
// Every step that fails raises EInstallError (file_tree.h) naming what failed.

#include <QString>
#include <QStringList>

/// Where shortcuts and fonts go: DataHome + "/applications/" and DataHome + "/fonts/".
/// Empty: the user's data folder ($XDG_DATA_HOME). Tests point it elsewhere.
void SetInstallDataHome(const QString &folder);
QString InstallDataHome();

/// The programs menu folder (the user's applications folder), with a trailing "/".
QString ProgramsMenuFolder();
/// The user's font folder, with a trailing "/".
QString FontsFolder();
/// The system programs folder (the server settings' ProgramsFolder), with a trailing "/".
QString ProgramFilesFolder();

/// The computer's name, cut to 15 characters; empty when it cannot be had.
QString ComputerName();

/// True when the path lies on a network file system (NFS, SMB/CIFS, AFS, 9P, Ceph, FUSE
/// network mounts) or is written as a network name ("//host/...").
bool IsNetworkPath(const QString &path);

/// `text` as one argument of a desktop entry's Exec key: quoted by the Desktop Entry rules
/// when it holds a reserved character, "%" doubled, and the key file's own escapes applied.
QString DesktopExecArgument(const QString &text);

/// Creates the desktop entry `folder` + "/" + name + ".desktop" that starts `target` in its
/// folder, with `arguments` (trimmed of quote characters) as one argument when not empty.
/// Answers the entry's path, also when nothing was made (target, name or folder empty).
/// Raises EInstallError when the name is no plain file name or the file cannot be written.
QString CreateShortcut(const QString &target, const QString &arguments, const QString &name,
                       const QString &folder);

/// CreateShortcut in the programs menu's subfolder (made when missing).
QString CreateProgramsShortcut(const QString &target, const QString &arguments, const QString &name,
                               const QString &subfolder);

/// The uninstall entry: HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<name>"
/// with DisplayName and UninstallString, when both are given. Raises EInstallError on failure.
void WriteUninstallEntry(const QString &name, const QString &command);

/// Installs the font file under the font's name: nothing when the file is missing; copied into
/// FontsFolder unless a file of that name is there; then registered (HKLM font list, value
/// `name` = the installed path) and the font cache renewed (fc-cache, when installed).
/// Raises EInstallError when a step fails.
void InstallFont(const QString &name, const QString &file);
