#pragma once
// Where the program keeps its files and how it handles files, folders and other processes:
// the per-user and common data folders with the fixed files in them, the self-information and
// user options files, file kinds by extension, path rebasing and searching, unique names,
// copying, moving and deleting, file versions, help files, starting processes and the
// standard open and save dialogs.
//
// Folder texts carry no trailing "/" unless said (GetTempFolder and GetSpecialFolder keep one,
// as callers join names straight to them). Extensions compare without regard to case.

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QDropEvent;
class TStrings;

// A file name that cannot be used ("Invalid filename").
LV_DECLARE_EXCEPTION(EInOutError, Exception);

// What the folder functions take from the program environment. Start-up fills it from the
// program environment (ProgramName, the switch pf, the start flags, the version) on first use;
// tests give their own folders through SetFolderEnvironment.
struct TFolderEnvironment {
    QString ProgramName;      // the program's name ("Lumivane")
    QString ProgramFile;      // full path of the running program file
    QString UserFolderSwitch; // value of the switch pf, path macros expanded; empty when absent
    bool RunsFromRemovableDrive = false;
    bool RunsFromTempFolder = false;
    QString FullVersionText;        // "3.8.7.422"
    QString HelpFileBaseName;       // "help." + interface language
    QString UserDataBase;           // per-user application data ($XDG_DATA_HOME)
    QString DocumentsBase;          // the user's documents folder
    QString CommonDataBase;         // machine-wide data shared by the users' group
    QString TempBase;               // the system temporary folder
    QString ServicesFile;           // the TCP/IP services database ("/etc/services")
    int FileMutexTimeoutMs = 10000; // how long the user files wait for another copy's mutex
    std::function<QString()> CurrentUserName;
};

// The environment now in force (defaults on first use).
const TFolderEnvironment &FolderEnvironment();
// Replaces the environment and forgets every folder computed so far.
void SetFolderEnvironment(const TFolderEnvironment &environment);
// Returns to the program environment's values (computed again on next use).
void RestoreFolderEnvironment();
// Forgets the computed folders (they are computed again on next use).
void ResetFolders();

// ---- folders (computed on first use, created when missing unless said) ----
QString GetUserDataFolder();
QString GetCommonDataFolder(); // empty when it cannot be created
QString GetPortableFolder();   // empty unless the program runs from a removable drive with room
QString GetUserTempFolder();
QString GetBackupFolder();
QString GetDataAreaFolder();
QString GetDraftsFolder();     // not created
QString GetDesignerFolder();   // not created
QString GetInetCacheFolder();  // not created
QString GetRenovationFolder(); // not created
QString GetTempFolder();       // with a trailing "/"; else the user data folder
// Linux has no Windows folder: the system configuration folder ("/etc") stands for it where a
// path was built from it.
QString GetWindowsFolder();

// ---- fixed files ----
QString GetUserDataFile();
QString GetSelfInfoFile();
QString GetMailBookXmlFile();
QString GetMailBookFile();
QString GetExamineXmlFile();
QString GetExamineFile();
QString GetTaskEditFile();
QString GetFieldEditFile();
QString GetFormatEditFile();
QString GetTextHeapXmlFile();
QString GetTextHeapFile();
QString GetCarouselFile();
QString GetUserTempFileName(const QString &name);
QString GetUserTempXmlFile(const QString &name);
QString GetBufferXmlFile();
QString GetViewXmlFile();
QString GetTestXmlFile();
QString GetViewFile();
QString GetDataAreaXmlFile(const QString &text);

// Writes [Current] and, for a higher version, [MaxVer] into the self-information file under
// its mutex; nothing when the program runs from a temporary folder. Raises on failure
// (EMutexTimeout when another copy holds the file too long).
void UpdateSelfInfo();
void SaveUserName(const QString &name);
QString GetSavedUserName();
QString ReadUserOption(const QString &key);
void WriteUserOption(const QString &key, const QString &value);
void ReadUserSection(const QString &section, TStrings *list);
void WriteUserSection(const QString &section, const TStrings *list);

// ---- file kinds ----
bool MatchesFileExt(const QString &extList, const QString &fileName);
// With mustExist the file must also be a web address or an existing file of more than 0 bytes.
bool IsZqmFile(const QString &fileName); // ".zqm" or ".zqx"
bool IsZqxFile(const QString &fileName);
bool IsTableFile(const QString &fileName, bool mustExist);
bool IsSqlFile(const QString &fileName, bool mustExist);
bool IsDmlFile(const QString &fileName, bool mustExist);
bool IsXmlDataFile(const QString &fileName, bool mustExist);
bool IsZqcFile(const QString &fileName, bool mustExist);
bool IsHtmlFile(const QString &fileName, bool mustExist);
bool IsTextFile(const QString &fileName, bool mustExist);
bool IsDotFile(const QString &fileName, bool mustExist);
bool IsXltFile(const QString &fileName, bool mustExist);
bool IsXlsFile(const QString &fileName, bool mustExist);
bool IsDataFile(const QString &fileName, bool mustExist);
QString ChangeExtToXml(const QString &fileName);
QString ChangeExtToZqc(const QString &fileName);
QString ChangeExtToZqm(const QString &fileName);
QString BackupFileName(const QString &fileName);

// ---- folders and paths ----
// Shell folder ids of the class library (CSIDL values) mapped to the freedesktop folders; the
// path with a trailing "/", empty for an id without a Linux counterpart.
enum : int {
    CSIDL_DESKTOP = 0x00,
    CSIDL_PROGRAMS = 0x02,
    CSIDL_PERSONAL = 0x05,
    CSIDL_STARTUP = 0x07,
    CSIDL_MYMUSIC = 0x0D,
    CSIDL_MYVIDEO = 0x0E,
    CSIDL_DESKTOPDIRECTORY = 0x10,
    CSIDL_FONTS = 0x14,
    CSIDL_TEMPLATES = 0x15,
    CSIDL_APPDATA = 0x1A,
    CSIDL_LOCAL_APPDATA = 0x1C,
    CSIDL_INTERNET_CACHE = 0x20,
    CSIDL_COMMON_APPDATA = 0x23,
    CSIDL_MYPICTURES = 0x27,
};
QString GetSpecialFolder(int folderId);
QString GetPersonalFolder();
QString GetDocumentsFolder();
QString AppendProgramName(const QString &folder);
bool EnsureFolder(QString &folder);
bool ForceFolder(const QString &folder);
bool FolderExists(const QString &folder);
void ClearFolder(const QString &folder, bool removeFolder);
bool IsFolderReadOnly(const QString &folder);
bool RebasePath(const QString &newBase, const QString &oldBase, QString &path);
bool ReplacePathPrefix(const QString &newPrefix, const QString &oldPrefix, QString &path);
QString FindFileInParents(const QString &folder, const QString &subfolder, const QString &fileName);
QString FindFileNearProgram(const QString &subfolder, const QString &fileName);
bool IsLastPathPart(const QString &path, const QString &name);
QString MakeSafeFileName(const QString &text, int maxLength);
// Drive types of the class library: what kind of device holds the path.
enum : int {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6
};
int DriveTypeOf(const QString &path);
bool IsDriveType(const QString &path, int driveType);
bool IsNetworkPath(const QString &path);
bool IsOnCdRom(const QString &path);
QString FindHelpFile(const QString &extension);
QString FindAnyHelpFile();
QString GetModulePath(const QString &moduleName);
void GetEnvironmentList(TStrings *list);
QStringList GetEnvironmentList();

// ---- unique names and temporary files ----
QString MakeUniqueFileName(const QString &name, const QString &folder, bool create,
                           bool bracketNumbers);
QString MakeUniqueFolderName(const QString &name, bool create);
QString MakeTempSubfolder(const QString &name);
QString CreateTempFileIn(const QString &folder, const QString &prefix);
QString CreateProgramTempFile(); // raises EOSError on failure

// ---- file operations ----
void CopyFileTo(const QString &source, const QString &target, bool setArchive);
// Renames over an existing target in one step (rename(2)); raises EOSError on failure.
void MoveFileReplacing(const QString &oldName, const QString &newName);
// Copies files (wildcards allowed in the file part) into the target folder, making folders as
// needed. False on failure, or with raiseOnError EInOutError / EOSError.
bool ShellCopyFiles(const QString &sources, const QString &target, bool raiseOnError);
// Moves an existing file to the desktop's trash (nothing for a missing one).
void RecycleFile(const QString &fileName);
bool DeleteFileIfExists(const QString &fileName);
// The size in bytes (64-bit); -1 for an empty or missing name.
std::int64_t FileSizeByName(const QString &fileName);
// The modification time as a date-time value (days since 1899-12-30, local time); -1 for an
// empty name or a missing file.
TDateTime FileDateTime(const QString &fileName);
QString FileNameInFolder(const QString &path, const QString &folder);
QString ReadFileText(const QString &fileName);
void AppendLineToFile(const QString &fileName, const QString &line, bool create);
void AddLineToFile(const QString &fileName, const QString &line);
QString GetServicesFile();
void AddServicesLine(const QString &line);
QString IniReadString(const QString &fileName, const QString &section, const QString &key,
                      const QString &defaultValue);
void IniWriteString(const QString &fileName, const QString &section, const QString &key,
                    const QString &value);
// Fills the list with the local files of a drop (and the point with its position); true when
// there was at least one.
bool GetDroppedFiles(const QDropEvent *event, QPoint &point, QStringList &files);

// ---- file versions ----
struct TFileVersion {
    quint16 Major = 0, Minor = 0, Release = 0, Build = 0;
};
// Linux files carry no version resource: only the program's own file has a version (its
// FullVersionText); every other file answers "none".
bool GetFileVersionParts(const QString &fileName, TFileVersion &version);
QString FileVersionText(const QString &fileName);
int FileMajorVersion(const QString &fileName);
QString GetVersionValue(const QString &fileName, const QString &valueName, bool mustExist);
QString GetOwnVersionValue(const QString &valueName);
QString GetOwnFileVersion();
QString GetFileVersionText(const QString &fileName, bool mustExist);
int CompareVersionText(const QString &a, const QString &b, int parts);
int CompareVersionNumbers(const TFileVersion &a, const TFileVersion &b, int parts);

// ---- processes and the desktop ----
QString QuoteParam(const QString &argument);
// Starts an executable file with the parameters (split as a command line, no shell), or
// opens any other file or address with the desktop's handler. Returns 2 for an empty name,
// else 42; raises EOSError when nothing could be started.
int ShellExecuteFile(const QString &fileName, const QString &parameters,
                     const QString &workingFolder, int showState = 1);
void RunSelf(const QStringList &arguments);
// "open" (also "explore" and "edit") hands the file to the desktop's handler, "print" to the
// print spooler (lp). Raises EOSError on failure.
void ShellDoVerb(const QString &fileName, const QString &verb);
void ShellMailTo(const QString &address);
void ShellPrint(const QString &fileName);
void OpenUserDataFolder();
// The desktop offers no common "open with" dialog: the file is opened with its default
// handler, so the user can go on from there.
void ShowOpenWithDialog(const QString &fileName);
// Starts the command line (default: the program's own) as a new process, split into program
// and arguments without a shell. Raises EOSError on failure.
void LaunchCommandLine(const QString &commandLine = QString());
// Starts the command line (default: the program's own) as another user, with that user's home
// and login names. Linux lets only root do this (the password is not needed then); elsewhere
// it fails with EPERM. On success: waits as asked, calls the callback. Returns success; raises
// EOSError on failure with raiseOnError.
bool RunAsUser(const QString &user, const QString &domain, const QString &password,
               const std::function<void()> &callback, bool raiseOnError, bool waitForEnd,
               bool waitUntilIdle, const QString &commandLine = QString());
// The filter in Qt's form ("Text (*.ext);;Text (*.e1 *.e2)").
QString QtFileFilter(const QString &filter);
