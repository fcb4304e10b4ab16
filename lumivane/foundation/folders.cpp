/*
 * Works out where the program keeps its files and carries out the file, version and process
 * operations built on those places. Lookups draw on one environment record, built on first use or
 * set by a caller; the user and common data folders derived from it are kept beside it under one
 * lock until they are reset. The fixed file names and the subfolders hang below the user data
 * folder. Options and self-information go through ini files guarded by a mutex per file. Depending
 * on the method, failure shows as an empty string, as false or as an operating system exception.
 */
#include "lumivane/foundation/folders.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/sync_util.h"
#include "lumivane/foundation/winver_time.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/system/atomic_file.h"
#include "platform/system/ini_files.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kBusExt = QStringLiteral(".zqm");

// The environment as the program environment gives it.
TFolderEnvironment DefaultEnvironment()
{
    TFolderEnvironment e;
    e.ProgramName = ProgramName();
    const QStringList args = CommandLineArguments();
    e.ProgramFile =
        QFileInfo(args.isEmpty() ? QCoreApplication::applicationFilePath() : args.first())
            .absoluteFilePath();
    QString userFolder;
    // The value after pf goes through macro expansion, so "$ExePath$Data" names a folder Data
    // beside the program. Without the switch the field stays empty, and GetUserDataFolder moves on
    // to its next candidate.
    if (FindSwitchValue(QStringLiteral("pf"), userFolder))
        e.UserFolderSwitch = ExpandPathMacros(userFolder);
    e.RunsFromRemovableDrive = RunFromRemovableDrive;
    e.RunsFromTempFolder = RunFromTempFolder;
    e.FullVersionText = FullVersionText();
    e.HelpFileBaseName = HelpFileBaseName();
    e.UserDataBase = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    e.DocumentsBase = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The environment variable replaces the fixed base folder when it is set and not empty.
    const QString common = QString::fromLocal8Bit(qgetenv("LUMIVANE_COMMON_DATA_DIR"));
    e.CommonDataBase = common.isEmpty() ? QStringLiteral("/var/lib/lumivane") : common;
    e.TempBase = QDir::tempPath();
    e.ServicesFile = QStringLiteral("/etc/services");
    // Held as a function, so the login name is looked up when GetSavedUserName falls back on it
    // and not when the record is built.
    e.CurrentUserName = [] { return CurrentUserName(); };
    return e;
}

// The environment and the folders found from it. An empty string means "not known yet", so a
// lookup that failed is tried again on the next call and is not remembered as a failure.
struct FolderState {
    std::optional<TFolderEnvironment> environment;
    QString userData;
    QString commonData;
};

// Guards g_state. QMutex is not recursive, so code that holds it must not call Env or a folder
// getter: that would block the thread for good.
QMutex g_lock;
FolderState g_state;

// Returns a reference into g_state that outlives the lock. It stays good until
// SetFolderEnvironment or RestoreFolderEnvironment replaces the state, so do not keep it across
// those calls. DefaultEnvironment runs with the lock held and therefore must not come back here.
const TFolderEnvironment &Env()
{
    QMutexLocker lock(&g_lock);
    if (!g_state.environment) g_state.environment = DefaultEnvironment();
    return *g_state.environment;
}

// Joins with a single slash: "/a" and "/a/" with "b" both give "/a/b". An empty folder yields the
// bare name, which is then relative to the current directory.
QString Join(const QString &folder, const QString &name)
{
    if (folder.isEmpty()) return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A lone "/" is kept, because cutting it would turn the root into an empty path.
QString WithoutTrailingSlash(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// A folder under the user data folder, created when asked.
QString UserSubfolder(const QString &relative, bool create)
{
    const QString base = GetUserDataFolder();
    if (base.isEmpty()) return QString();
    const QString folder = Join(base, relative);
    // Without create the path is returned whether or not anything exists there, so callers that
    // write into it must make the folder first. With create a non-empty result means the folder is
    // there.
    if (create && !ForceFolder(folder)) return QString();
    return folder;
}

// The extension of a file name with its dot ("" without one).
QString ExtensionOf(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.tar.gz" gives ".gz". A name that begins with its only dot, such
    // as ".xml", is taken as all extension, while a single "." has none.
    return dot > 0 || (dot == 0 && name.size() > 1) ? name.mid(dot) : QString();
}

QString ChangeExtension(const QString &fileName, const QString &ext)
{
    if (fileName.isEmpty()) return QString();
    const QString old = ExtensionOf(fileName);
    // Cuts only the last extension and keeps the folder: "/d/a.tar.gz" with ".xml" becomes
    // "/d/a.tar.xml". A name without an extension just gets the new one appended.
    return fileName.left(fileName.size() - old.size()) + ext;
}

// Common test behind the Is...File functions. The name decides first, so the disk is not touched
// for a wrong extension. With mustExist a local file must also hold at least one byte, while an
// HTTP address passes without being fetched.
bool KindTest(const QString &exts, const QString &fileName, bool mustExist)
{
    if (!MatchesFileExt(exts, fileName)) return false;
    if (!mustExist) return true;
    if (IsHttpUrl(fileName)) return true;
    const QFileInfo info(fileName);
    return info.isFile() && info.size() > 0;
}

// Sets errno first because RaiseLastOSError takes its error from there. It serves failures whose
// source leaves no dependable errno, such as a Qt call that only returns false.
[[noreturn]] void RaiseErrno(int code, const QString &context)
{
    errno = code;
    RaiseLastOSError(context);
}

bool SameFile(const QString &a, const QString &b)
{
    // Canonical paths resolve links and "..", so two spellings of one file compare equal. A
    // missing file has an empty canonical path and so never equals anything, not even itself.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// ---- environment ------------------------------------------------------------------------------

const TFolderEnvironment &FolderEnvironment()
{
    return Env();
}

void SetFolderEnvironment(const TFolderEnvironment &environment)
{
    QMutexLocker lock(&g_lock);
    // The folders go together with the old environment, since they were derived from it.
    g_state = FolderState();
    g_state.environment = environment;
}

void RestoreFolderEnvironment()
{
    QMutexLocker lock(&g_lock);
    // Leaves the environment unset, so the next Env call builds the default one afresh from the
    // current command line and flags.
    g_state = FolderState();
}

void ResetFolders()
{
    QMutexLocker lock(&g_lock);
    // The environment stays; only the folders are looked up and created again on the next request.
    g_state.userData.clear();
    g_state.commonData.clear();
}

// ---- folders ----------------------------------------------------------------------------------

QString GetPortableFolder()
{
    const TFolderEnvironment &e = Env();
    if (!e.RunsFromRemovableDrive || e.ProgramFile.isEmpty()) return QString();
    // The candidate lies beside the program's own folder, not inside it: for
    // "/media/stick/bin/data" the parent is "/media/stick", and with the program name "Data" the
    // result is "/media/stick/Data".
    const QString parent =
        QDir::cleanPath(QFileInfo(e.ProgramFile).absolutePath() + QStringLiteral("/.."));
    if (IsFolderReadOnly(parent)) return QString();
    const QStorageInfo storage(parent);
    // More than 16 MiB must be free; exactly 16777216 bytes is still too little, and the caller
    // then falls back to the ordinary folder.
    if (!storage.isValid() || storage.bytesAvailable() <= 16777216) return QString();
    const QString folder = Join(parent, e.ProgramName);
    return ForceFolder(folder) ? folder : QString();
}

// Tries the folder of the pf switch, then the portable folder, then the program's folder below the
// user's data location, and keeps the first that can be created. The lock is released during the
// search because Env takes it too; two threads may therefore search at once, and the later one
// stores its result.
QString GetUserDataFolder()
{
    {
        QMutexLocker lock(&g_lock);
        if (!g_state.userData.isEmpty()) return g_state.userData;
    }
    const TFolderEnvironment &e = Env();
    QString folder;
    if (!e.UserFolderSwitch.isEmpty() && ForceFolder(e.UserFolderSwitch))
        folder = WithoutTrailingSlash(QFileInfo(e.UserFolderSwitch).absoluteFilePath());
    if (folder.isEmpty()) folder = GetPortableFolder();
    if (folder.isEmpty()) {
        // The documents location is used only when there is no data location at all, not when
        // creating a folder below the data location fails.
        const QString base = !e.UserDataBase.isEmpty() ? e.UserDataBase : e.DocumentsBase;
        folder = base.isEmpty() ? QString() : Join(base, e.ProgramName);
        if (!folder.isEmpty() && !ForceFolder(folder)) folder.clear();
    }
    QMutexLocker lock(&g_lock);
    // An empty result is stored as well, which simply means the next call searches again.
    g_state.userData = folder;
    return folder;
}

QString GetCommonDataFolder()
{
    {
        QMutexLocker lock(&g_lock);
        if (!g_state.commonData.isEmpty()) return g_state.commonData;
    }
    const TFolderEnvironment &e = Env();
    if (e.CommonDataBase.isEmpty()) return QString();
    const QString folder = Join(e.CommonDataBase, e.ProgramName);
    // Must be asked before ForceFolder, which would make the answer true in every case. Rights are
    // granted only on a folder that this call created; an existing one keeps the permissions it
    // has.
    const bool existed = QFileInfo(folder).isDir();
    if (!ForceFolder(folder)) return QString();
    if (!existed) {
        try {
            GrantUsersFullAccess(folder);
        } catch (const EOSError &) {
            return QString(); // a shared folder the users cannot share is no common folder
        }
    }
    QMutexLocker lock(&g_lock);
    g_state.commonData = folder;
    return folder;
}

QString GetUserTempFolder()
{
    return UserSubfolder(QStringLiteral("Temp"), true);
}
QString GetBackupFolder()
{
    return UserSubfolder(QStringLiteral("Backup"), true);
}
QString GetDataAreaFolder()
{
    return UserSubfolder(QStringLiteral("DataArea"), true);
}
QString GetDraftsFolder()
{
    // Names the folder without making it, as the Designer, InetCache and Renovation getters do;
    // Temp, Backup and DataArea are created when asked for.
    return UserSubfolder(QStringLiteral("DataArea/Drafts"), false);
}
QString GetDesignerFolder()
{
    return UserSubfolder(QStringLiteral("Designer"), false);
}
QString GetInetCacheFolder()
{
    return UserSubfolder(QStringLiteral("InetCache"), false);
}
QString GetRenovationFolder()
{
    return UserSubfolder(QStringLiteral("InetCache/Renovation"), false);
}

QString GetTempFolder()
{
    const QString temp = Env().TempBase;
    // "/tmp" and "/tmp/" both give "/tmp/". MakeTempSubfolder appends its name straight to this
    // text, so the slash must stay.
    if (!temp.isEmpty()) return WithoutTrailingSlash(temp) + QLatin1Char('/');
    return GetUserDataFolder();
}

QString GetWindowsFolder()
{
    return QStringLiteral("/etc");
}

// ---- fixed files --------------------------------------------------------------------------------

QString GetUserDataFile()
{
    // When there is no user data folder, Join leaves just "userdata.dat". The other fixed file
    // names below behave alike, so test GetUserDataFolder first where that matters, as
    // UpdateSelfInfo does.
    return Join(GetUserDataFolder(), QStringLiteral("userdata.dat"));
}
QString GetSelfInfoFile()
{
    return Join(GetUserDataFolder(), Env().ProgramName + QStringLiteral(".inf"));
}
QString GetMailBookXmlFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("MailBook.xml"));
}
QString GetMailBookFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("MailBook") + kBusExt);
}
QString GetExamineXmlFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("Examine.xml"));
}
QString GetExamineFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("Examine") + kBusExt);
}
QString GetTaskEditFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("TaskEdit") + kBusExt);
}
QString GetFieldEditFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("FieldEdit") + kBusExt);
}
QString GetFormatEditFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("FormatEdit") + kBusExt);
}
QString GetTextHeapXmlFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("TextHeap.xml"));
}
QString GetTextHeapFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("TextHeap") + kBusExt);
}
QString GetCarouselFile()
{
    return Join(GetUserDataFolder(), QStringLiteral("Designer/carousel") + kBusExt);
}
QString GetUserTempFileName(const QString &name)
{
    // Program name and text are run together without a separator: "Data" and "Buf" give "DataBuf"
    // in the Temp folder. Asking for the name already creates that folder.
    return Join(GetUserTempFolder(), Env().ProgramName + name);
}
QString GetUserTempXmlFile(const QString &name)
{
    // Any extension in the given name is replaced, not extended: "List.txt" ends as "DataList.xml"
    // when the program is called "Data".
    return ChangeExtension(GetUserTempFileName(name), QStringLiteral(".xml"));
}
QString GetBufferXmlFile()
{
    return GetUserTempXmlFile(QStringLiteral("Buf"));
}
QString GetViewXmlFile()
{
    return GetUserTempXmlFile(QStringLiteral("View"));
}
QString GetTestXmlFile()
{
    return GetUserTempXmlFile(QStringLiteral("Test"));
}
QString GetViewFile()
{
    return Join(GetUserTempFolder(), Env().ProgramName + QStringLiteral("View") + kBusExt);
}

QString GetDataAreaXmlFile(const QString &text)
{
    // The text is cleaned and cut to 32 characters before the extension is added, so "Q1/Q2"
    // becomes "Q1_Q2.xml". Texts that agree in their first 32 cleaned characters share one file.
    return Join(GetDataAreaFolder(), MakeSafeFileName(text, 32) + QStringLiteral(".xml"));
}

// ---- self-information and user options -----------------------------------------------------------

void UpdateSelfInfo()
{
    const TFolderEnvironment &e = Env();
    // A copy started from a temporary folder leaves the records alone, so they keep naming the
    // installed program.
    if (e.RunsFromTempFolder) return;
    // Checked before the file name is built, because without a folder the name would be relative
    // and the records would land in the current directory.
    if (GetUserDataFolder().isEmpty()) RaiseErrno(ENOENT, QStringLiteral("user data folder"));
    const QString file = GetSelfInfoFile();
    // Taken before the ini file is read and held until after UpdateFile, so that reading the
    // highest version, comparing it and writing it back form one step for all instances. Being
    // declared before the ini object, it is also released after that object is gone.
    TMyMutex lock(file, Env().FileMutexTimeoutMs);
    TMemIniFile ini(file);
    const QString path = QFileInfo(e.ProgramFile).absoluteFilePath();
    ini.WriteString(QStringLiteral("Current"), QStringLiteral("Path"), path);
    ini.WriteString(QStringLiteral("Current"), QStringLiteral("FileVersion"), e.FullVersionText);
    const QString maxVer = ini.ReadString(QStringLiteral("MaxVer"), QStringLiteral("FileVersion"),
                                          QStringLiteral("0"));
    // A missing entry reads as "0", so the first run records itself. An equal version leaves the
    // entry alone, and the path therefore stays that of the copy that reached the version first.
    if (CompareVersionText(e.FullVersionText, maxVer, 4) > 0) {
        ini.WriteString(QStringLiteral("MaxVer"), QStringLiteral("Path"), path);
        ini.WriteString(QStringLiteral("MaxVer"), QStringLiteral("FileVersion"), e.FullVersionText);
    }
    ini.UpdateFile();
}

QString ReadUserOption(const QString &key)
{
    const QString file = GetUserDataFile();
    TMyMutex lock(file, Env().FileMutexTimeoutMs);
    // A missing key reads as an empty string, so callers cannot tell it from an option stored
    // empty.
    return TMemIniFile(file).ReadString(QStringLiteral("Options"), key, QString());
}

void WriteUserOption(const QString &key, const QString &value)
{
    const QString file = GetUserDataFile();
    // The file is loaded after the mutex is taken; loading it earlier could write back old values
    // over an option that another instance saved in between.
    TMyMutex lock(file, Env().FileMutexTimeoutMs);
    TMemIniFile ini(file);
    ini.WriteString(QStringLiteral("Options"), key, value);
    ini.UpdateFile();
}

void ReadUserSection(const QString &section, TStrings *list)
{
    const QString file = GetUserDataFile();
    TMyMutex lock(file, Env().FileMutexTimeoutMs);
    TMemIniFile(file).ReadSectionValues(section, list);
}

void WriteUserSection(const QString &section, const TStrings *list)
{
    const QString file = GetUserDataFile();
    TMyMutex lock(file, Env().FileMutexTimeoutMs);
    TMemIniFile ini(file);
    // Erased first, so keys that are no longer in the list disappear from the file instead of
    // lingering beside the new ones.
    ini.EraseSection(section);
    for (int i = 0; i < list->Count(); ++i) {
        const QString line = list->Strings(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first "=" splits the line, so "a=b=c" stores "b=c" under "a". Lines without "=" or
        // with nothing before it are left out.
        if (eq > 0) ini.WriteString(section, line.left(eq), line.mid(eq + 1));
    }
    ini.UpdateFile();
}

void SaveUserName(const QString &name)
{
    WriteUserOption(QStringLiteral("Name"), name);
}

QString GetSavedUserName()
{
    const QString saved = ReadUserOption(QStringLiteral("Name"));
    if (!saved.isEmpty()) return saved;
    const auto &current = Env().CurrentUserName;
    // The function slot may be empty in an environment set by a caller, and calling an empty
    // std::function would throw.
    return current ? current() : QString();
}

// ---- file kinds ---------------------------------------------------------------------------------

bool MatchesFileExt(const QString &extList, const QString &fileName)
{
    if (fileName.isEmpty()) return false;
    const QString ext = ExtensionOf(fileName);
    if (ext.isEmpty()) return false;
    // Settles the usual case of a single extension without splitting. The comparison includes the
    // dot, so list entries must be written as ".xml", not "xml".
    if (ext.compare(extList, Qt::CaseInsensitive) == 0) return true;
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    // Commas, semicolons and line breaks all separate, and blanks around an entry are trimmed, so
    // ".db; .dbf" works as well as ".db,.dbf".
    for (const QString &item : extList.split(separators, Qt::SkipEmptyParts))
        if (ext.compare(item.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool IsZqmFile(const QString &fileName)
{
    // A .zqx file passes this test too; ask IsZqxFile where the two kinds must be told apart.
    return MatchesFileExt(QStringLiteral(".zqm,.zqx"), fileName);
}
bool IsZqxFile(const QString &fileName)
{
    return MatchesFileExt(QStringLiteral(".zqx"), fileName);
}
bool IsTableFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".db,.dbf"), f, mustExist);
}
bool IsSqlFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".sql"), f, mustExist);
}
bool IsDmlFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".dml"), f, mustExist);
}
bool IsXmlDataFile(const QString &f, bool mustExist)
{
    // Includes .zqc, so a file that passes IsZqcFile passes here as well, and the order of the
    // tests matters to a caller that treats them differently.
    return KindTest(QStringLiteral(".xml,.cds,.zqc"), f, mustExist);
}
bool IsZqcFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".zqc"), f, mustExist);
}
bool IsHtmlFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".htm,.html,.shtm,.shtml"), f, mustExist);
}
bool IsTextFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".txt"), f, mustExist);
}
bool IsDotFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".dot"), f, mustExist);
}
bool IsXltFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".xlt"), f, mustExist);
}
bool IsXlsFile(const QString &f, bool mustExist)
{
    return KindTest(QStringLiteral(".xls"), f, mustExist);
}

bool IsDataFile(const QString &f, bool mustExist)
{
    return IsTableFile(f, mustExist) || IsSqlFile(f, mustExist) || IsXmlDataFile(f, mustExist);
}

QString ChangeExtToXml(const QString &fileName)
{
    return ChangeExtension(fileName, QStringLiteral(".xml"));
}
QString ChangeExtToZqc(const QString &fileName)
{
    return ChangeExtension(fileName, QStringLiteral(".zqc"));
}
QString ChangeExtToZqm(const QString &fileName)
{
    return ChangeExtension(fileName, kBusExt);
}

QString BackupFileName(const QString &fileName)
{
    const QString ext = ExtensionOf(fileName);
    if (ext.isEmpty()) return fileName + QStringLiteral(".~");
    // Puts the tilde behind the dot: "a.xml" becomes "a.~xml". The original extension stays
    // readable, but the backup no longer matches the file kind tests.
    return ChangeExtension(fileName, QStringLiteral(".~") + ext.mid(1));
}

// ---- folders and paths ----------------------------------------------------------------------------

QString GetSpecialFolder(int folderId)
{
    // A case sets either a standard location for Qt to resolve or a finished path. An id without a
    // case sets neither, and the result is empty.
    std::optional<QStandardPaths::StandardLocation> location;
    QString path;
    switch (folderId) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            location = QStandardPaths::DesktopLocation;
            break;
        case CSIDL_PROGRAMS:
            location = QStandardPaths::ApplicationsLocation;
            break;
        case CSIDL_PERSONAL:
            location = QStandardPaths::DocumentsLocation;
            break;
        case CSIDL_MYMUSIC:
            location = QStandardPaths::MusicLocation;
            break;
        case CSIDL_MYVIDEO:
            location = QStandardPaths::MoviesLocation;
            break;
        case CSIDL_MYPICTURES:
            location = QStandardPaths::PicturesLocation;
            break;
        case CSIDL_FONTS:
            location = QStandardPaths::FontsLocation;
            break;
        case CSIDL_APPDATA:
            location = QStandardPaths::GenericConfigLocation;
            break;
        case CSIDL_LOCAL_APPDATA:
            location = QStandardPaths::GenericDataLocation;
            break;
        case CSIDL_INTERNET_CACHE:
            location = QStandardPaths::GenericCacheLocation;
            break;
        case CSIDL_STARTUP:
            path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/autostart");
            break;
        case CSIDL_TEMPLATES:
            path = QDir::homePath() + QStringLiteral("/Templates");
            break;
        case CSIDL_COMMON_APPDATA:
            // Taken from the folder environment, not from Qt, so that it agrees with
            // GetCommonDataFolder when the base is overridden.
            path = Env().CommonDataBase;
            break;
        default:
            break;
    }
    if (location) path = QStandardPaths::writableLocation(*location);
    return path.isEmpty() ? QString() : WithoutTrailingSlash(path) + QLatin1Char('/');
}

QString GetPersonalFolder()
{
    const QString documents = Env().DocumentsBase;
    return documents.isEmpty() ? QString() : WithoutTrailingSlash(documents) + QLatin1Char('/');
}

QString GetDocumentsFolder()
{
    const QString personal = GetPersonalFolder();
    // Falls back to "/etc/" when no documents folder is known, so the result is never empty,
    // unlike that of GetPersonalFolder.
    return personal.isEmpty() ? GetWindowsFolder() + QLatin1Char('/') : personal;
}

QString AppendProgramName(const QString &folder)
{
    return folder.isEmpty() ? QString() : Join(folder, Env().ProgramName);
}

bool EnsureFolder(QString &folder)
{
    if (ForceFolder(folder)) return true;
    // Empties the caller's variable on failure, so that later code testing it for empty sees that
    // there is no folder.
    folder.clear();
    return false;
}

bool ForceFolder(const QString &folder)
{
    if (folder.isEmpty()) return false;
    // Makes missing parents too, and a folder that already exists counts as success.
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

bool FolderExists(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void ClearFolder(const QString &folder, bool removeFolder)
{
    // A short path is most likely a root or a mistake: never wipe it.
    if (folder.size() <= 6 || !QFileInfo(folder).isDir()) return;
    const QDir dir(folder);
    // Hidden and system entries must be listed as well, since any entry left behind would make the
    // rmdir at the end fail.
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = entry.absoluteFilePath();
        // A link to a folder is removed as a link; descending into it would wipe files that lie
        // outside this tree.
        if (entry.isDir() && !entry.isSymLink()) {
            ClearFolder(path, true);
        } else {
            // Read-only files go too, as their attributes are reset first.
            if (!entry.isSymLink())
                QFile::setPermissions(path, entry.permissions() | QFile::WriteOwner);
            QFile::remove(path);
        }
    }
    // rmdir removes only an empty folder. If some entry could not be deleted, the folder remains
    // and no error is reported, so callers that need it gone must check.
    if (removeFolder) QDir().rmdir(folder);
}

QString CreateTempFileIn(const QString &folder, const QString &prefix)
{
    if (folder.isEmpty()) return QString();
    // mkostemps requires the six X directly before the suffix, and its argument 4 is the length of
    // ".tmp"; change both together. Only three characters of the prefix are used: "Data" gives a
    // name of the form "DatXXXXXX.tmp".
    QByteArray pattern =
        QFile::encodeName(Join(folder, prefix.left(3) + QStringLiteral("XXXXXX.tmp")));
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) return QString();
    ::close(fd);
    // The call has written the chosen name into the pattern. The empty file exists from then on,
    // which reserves the name, and the caller has to remove it.
    return QFile::decodeName(pattern);
}

bool IsFolderReadOnly(const QString &folder)
{
    if (IsOnCdRom(folder)) return true;
    // Writes a real file instead of reading permission bits, so read-only mounts and access rules
    // are covered too. A folder that does not exist also counts as read-only.
    const QString probe = CreateTempFileIn(folder, QStringLiteral("tmp"));
    if (probe.isEmpty()) return true;
    QFile::remove(probe);
    return false;
}

bool RebasePath(const QString &newBase, const QString &oldBase, QString &path)
{
    if (newBase.isEmpty() || oldBase.isEmpty() || path.isEmpty()) return false;
    // An absolute path is first expressed relative to the old base, while a relative one is used
    // as it is. With the bases "/old" and "/new", "/old/x/t.db" becomes "x/t.db" and then
    // "/new/x/t.db".
    const QString relative =
        QFileInfo(path).isAbsolute() ? QDir(oldBase).relativeFilePath(path) : path;
    const QString rebased = QDir::cleanPath(Join(newBase, relative));
    // False also means that nothing changed; the path is left as it was in each case that returns
    // false.
    if (rebased == path) return false;
    path = rebased;
    return true;
}

bool ReplacePathPrefix(const QString &newPrefix, const QString &oldPrefix, QString &path)
{
    if (oldPrefix.isEmpty()) return false;
    // Both sides get a closing slash so that only whole folder names match: "/data" is a prefix of
    // "/data/x" but not of "/database". Letter case is ignored.
    const QString withSlash = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    const QString prefix =
        oldPrefix.endsWith(QLatin1Char('/')) ? oldPrefix : oldPrefix + QLatin1Char('/');
    if (!withSlash.startsWith(prefix, Qt::CaseInsensitive)) return false;
    // When the path is the old prefix itself, "/data" is one character shorter than "/data/". The
    // qMin keeps the cut within the path, the rest is empty, and the new prefix is used unchanged.
    const QString rest = path.mid(qMin(prefix.size(), path.size()));
    path = rest.isEmpty() ? newPrefix : Join(newPrefix, rest);
    return true;
}

// Tries the name as given, then directly in the folder, then in the subfolder of the folder and of
// each parent up to the root. For "/a/b", "help" and "x.htm" the order is "/a/b/x.htm",
// "/a/b/help/x.htm", "/a/help/x.htm", "/help/x.htm".
QString FindFileInParents(const QString &folder, const QString &subfolder, const QString &fileName)
{
    if (fileName.isEmpty()) return QString();
    if (QFileInfo(fileName).isFile()) return fileName;
    if (!folder.isEmpty() && QFileInfo(Join(folder, fileName)).isFile())
        return Join(folder, fileName);
    const bool absolute = folder.startsWith(QLatin1Char('/'));
    QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString tail = subfolder.isEmpty() ? fileName : Join(subfolder, fileName);
    for (;;) {
        const QString base =
            (absolute ? QStringLiteral("/") : QString()) + parts.join(QLatin1Char('/'));
        const QString candidate = Join(base, tail);
        // An empty base arises once a relative folder has lost all its parts. It is skipped,
        // because the tail alone would be looked up in the current directory.
        if (!base.isEmpty() && QFileInfo(candidate).isFile()) return candidate;
        if (parts.isEmpty()) break;
        parts.removeLast();
    }
    return QString();
}

QString FindFileNearProgram(const QString &subfolder, const QString &fileName)
{
    return FindFileInParents(QFileInfo(Env().ProgramFile).absolutePath(), subfolder, fileName);
}

bool IsLastPathPart(const QString &path, const QString &name)
{
    const QStringList parts =
        path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (parts.size() < 2) return false;
    // The first match decides: for the name "help", "/a/help" is true, but "/help/b/help" is false
    // because the name already occurs earlier. A path with a single part is always false.
    for (int i = 0; i < parts.size(); ++i)
        if (parts[i].compare(name, Qt::CaseInsensitive) == 0) return i == parts.size() - 1;
    return false;
}

QString MakeSafeFileName(const QString &text, int maxLength)
{
    QString s = text;
    // Double quotes are dropped, while the other reserved characters become "_" so that the parts
    // stay apart. A negative maxLength means no limit.
    s.remove(QLatin1Char('"'));
    for (const QChar c : {u'*', u'/', u':', u'<', u'>', u'?', u'\\', u'|'})
        s.replace(c, QLatin1Char('_'));
    return maxLength >= 0 ? s.left(maxLength) : s;
}

int DriveTypeOf(const QString &path)
{
    if (path.isEmpty()) return DRIVE_NO_ROOT_DIR;
    QString existing = QFileInfo(path).absoluteFilePath();
    // Climbs to the nearest existing parent, so that a file yet to be created is judged by the
    // file system it would land on. The root is its own parent, which ends the loop.
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath() == existing
                       ? QString()
                       : QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing);
    if (!storage.isValid()) return DRIVE_NO_ROOT_DIR;
    const QByteArray fs = storage.fileSystemType().toLower();
    static const QList<QByteArray> remote = {
        "nfs", "nfs4", "cifs", "smb3",      "smbfs", "sshfs",     "fuse.sshfs",
        "9p",  "afs",  "ceph", "glusterfs", "davfs", "fuse.davfs"};
    // The file system type is tested before the device, since network and memory file systems need
    // not have a device below /dev.
    if (remote.contains(fs)) return DRIVE_REMOTE;
    if (fs == "iso9660" || fs == "udf") return DRIVE_CDROM;
    if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
    const QString device = QString::fromLocal8Bit(storage.device());
    if (device.startsWith(QLatin1String("/dev/sr"))) return DRIVE_CDROM;
    if (device.startsWith(QLatin1String("/dev/"))) {
        // The block device (the disk, not the partition) tells whether it is removable.
        QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName())
                          .canonicalFilePath();
        // A partition such as sdb1 resolves to a folder inside that of its disk sdb, and only the
        // disk's folder holds the "removable" file; hence one step up.
        if (!sys.isEmpty() && QFileInfo::exists(sys + QStringLiteral("/partition")))
            sys = QFileInfo(sys).absolutePath();
        QFile removable(sys + QStringLiteral("/removable"));
        if (!sys.isEmpty() && removable.open(QIODevice::ReadOnly) &&
            removable.readAll().trimmed() == "1")
            return DRIVE_REMOVABLE;
    }
    // What none of the tests recognizes counts as a fixed disk, including a device whose removable
    // file cannot be read.
    return DRIVE_FIXED;
}

bool IsDriveType(const QString &path, int driveType)
{
    return !path.isEmpty() && DriveTypeOf(path) == driveType;
}

bool IsNetworkPath(const QString &path)
{
    // The two spellings with doubled separators are decided from the text alone; other paths need
    // a look at the mounted file system.
    return path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")) ||
           IsDriveType(path, DRIVE_REMOTE);
}

bool IsOnCdRom(const QString &path)
{
    return IsDriveType(path, DRIVE_CDROM);
}

QString FindHelpFile(const QString &extension)
{
    const TFolderEnvironment &e = Env();
    const QString name = e.HelpFileBaseName + extension;
    // For a program in "/opt/x/bin" this is "/opt/x/common/help/" plus the name. The shared copy
    // wins over a help folder near the program.
    const QString common = QDir::cleanPath(QFileInfo(e.ProgramFile).absolutePath() +
                                           QStringLiteral("/../common/help/") + name);
    if (QFileInfo(common).isFile()) return common;
    return FindFileNearProgram(QStringLiteral("help"), name);
}

QString FindAnyHelpFile()
{
    // The order is the preference: .chm, then .hlp, then .htm. Each type is searched in all places
    // before the next is tried.
    for (const char *ext : {".chm", ".hlp", ".htm"}) {
        const QString found = FindHelpFile(QLatin1String(ext));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

QString GetModulePath(const QString &moduleName)
{
    if (moduleName.isEmpty()) return QString();
    // Linux lists the files mapped into the process here, so only modules already loaded are
    // found; nothing is loaded or searched on disk.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return QString();
    const QString wanted = QFileInfo(moduleName).fileName();
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // In a line of this list the path starts at the first slash. Anonymous memory and entries
        // such as [heap] have none and are skipped.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) continue;
        const QString path = QFile::decodeName(line.mid(slash));
        const QString file = QFileInfo(path).fileName();
        // "libsqlite3" and "libsqlite3.so" name "libsqlite3.so.0" as the system's loader would.
        if (file.compare(wanted, Qt::CaseInsensitive) == 0 ||
            file.startsWith(wanted + QStringLiteral(".so"), Qt::CaseInsensitive) ||
            (wanted.endsWith(QLatin1String(".so")) &&
             file.startsWith(wanted + QLatin1Char('.'), Qt::CaseInsensitive)))
            return path;
    }
    return QString();
}

QStringList GetEnvironmentList()
{
    return QProcessEnvironment::systemEnvironment().toStringList();
}

void GetEnvironmentList(TStrings *list)
{
    list->Clear();
    for (const QString &line : GetEnvironmentList()) list->Add(line);
}

// ---- unique names -------------------------------------------------------------------------------

QString MakeUniqueFileName(const QString &name, const QString &folder, bool create,
                           bool bracketNumbers)
{
    const QFileInfo info(name.isEmpty() ? Env().ProgramName : name);
    QString dir = folder;
    // Without a folder the one contained in the name is used, and a bare name goes to the
    // temporary folder.
    if (dir.isEmpty())
        dir = name.contains(QLatin1Char('/')) ? info.absolutePath() : GetTempFolder();
    const QString ext = ExtensionOf(info.fileName());
    const QString base =
        StripBracketSuffix(info.fileName().left(info.fileName().size() - ext.size()));
    // With no usable folder there can be no created file, hence the empty result; a caller that
    // only wants a name still gets one.
    if (!ForceFolder(dir)) return create ? QString() : Join(dir, base + ext);

    QElapsedTimer timer;
    timer.start();
    QString candidate;
    for (int n = 1;; ++n) {
        // The first attempt carries no number and counting goes on at 2: "a.txt", then "a(2).txt"
        // or "a2.txt".
        const QString number = n == 1           ? QString()
                               : bracketNumbers ? QStringLiteral("(%1)").arg(n)
                                                : QString::number(n);
        candidate = Join(dir, base + number + ext);
        if (create) {
            // O_EXCL makes the test and the creation one step, so two processes cannot both get
            // the same name. Without create the name is merely free at the moment of the look, and
            // another process may take it before the caller does.
            const int fd = ::open(QFile::encodeName(candidate).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                return candidate;
            }
            // Any other error, such as a missing write permission, would come back for every
            // number, so trying on would only use up the ten seconds.
            if (errno != EEXIST) return QString();
        } else if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
        // Ends the search after ten seconds. Without create the last name tried is returned, which
        // may be in use.
        if (timer.elapsed() > 10000) return create ? QString() : candidate;
    }
}

QString MakeUniqueFolderName(const QString &name, bool create)
{
    // Names of up to three characters are returned unchanged and without creating anything.
    if (name.size() <= 3) return name;
    QString candidate = WithoutTrailingSlash(name);
    const QString base = candidate;
    // Numbers follow the base directly and start at 1: if "/tmp/work" exists, "/tmp/work1" is
    // tried next.
    for (int n = 1; QFileInfo::exists(candidate); ++n) candidate = base + QString::number(n);
    if (create && !ForceFolder(candidate)) return QString();
    return candidate;
}

QString MakeTempSubfolder(const QString &name)
{
    return MakeUniqueFolderName(GetTempFolder() + name, true);
}

QString CreateProgramTempFile()
{
    const QString name = CreateTempFileIn(GetTempFolder(), Env().ProgramName);
    if (name.isEmpty()) RaiseLastOSError(GetTempFolder());
    // The file exists and is empty; removing it is up to the caller.
    return name;
}

// ---- file operations ------------------------------------------------------------------------------

void CopyFileTo(const QString &source, const QString &target, bool setArchive)
{
    // Copying a file onto itself, also by way of a link, is a finished job and not an error.
    if (SameFile(source, target)) return;
    const QString folder = QFileInfo(target).absolutePath();
    if (!ForceFolder(folder)) RaiseLastOSError(folder);
    // Copy beside the target and rename over it: the target is either the old or the new file.
    CopyFileAtomically(source, target);
    // Adds read and write permission for the owner to the permissions the target has; there is no
    // archive attribute to set here.
    if (setArchive)
        QFile::setPermissions(target,
                              QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
}

void MoveFileReplacing(const QString &oldName, const QString &newName)
{
    // Within one file system rename replaces an existing target in a single step, so other
    // processes see either the old or the new file.
    if (::rename(QFile::encodeName(oldName).constData(), QFile::encodeName(newName).constData()) ==
        0)
        return;
    if (errno != EXDEV) RaiseLastOSError(oldName + QStringLiteral(" -> ") + newName);
    CopyFileTo(oldName, newName, false); // another file system: copy, then remove the original
    // Reached only after the copy succeeded, so a failed move never loses the data. If the removal
    // fails, both files exist when the exception is raised.
    if (!QFile::remove(oldName)) RaiseLastOSError(oldName);
}

namespace {

bool CopyTree(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    // A link to a folder is not walked into, which also keeps links that form a circle from
    // recursing without end.
    if (info.isDir() && !info.isSymLink()) {
        if (!ForceFolder(target)) return false;
        for (const QFileInfo &entry : QDir(source).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!CopyTree(entry.absoluteFilePath(), Join(target, entry.fileName()))) return false;
        return true;
    }
    try {
        CopyFileTo(source, target, false);
    } catch (const EOSError &) {
        // Only operating system errors become false; other exceptions pass through to the caller.
        // What was copied before the failure stays in the target.
        return false;
    }
    return true;
}

} // namespace

bool ShellCopyFiles(const QString &sources, const QString &target, bool raiseOnError)
{
    if (sources.isEmpty() || target.isEmpty()) {
        if (raiseOnError) throw EInOutError(QStringLiteral("Invalid filename"));
        return false;
    }
    const QFileInfo info(sources);
    QStringList items;
    QString mask = info.fileName();
    // Wildcards are understood only in the last part of the path. The matches keep their own names
    // below the target, so "/a/dir" copied to "/b" ends as "/b/dir".
    if (mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'))) {
        if (mask == QLatin1String("*.*"))
            mask = QStringLiteral("*"); // every name, as the shell means it
        for (const QFileInfo &entry :
             QDir(info.absolutePath())
                 .entryInfoList({mask}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot))
            items << entry.absoluteFilePath();
    } else {
        items << info.absoluteFilePath();
    }
    // A single missing source is a failure, but a mask that matches nothing leaves the list empty
    // and counts as success. The target folder is created in both cases.
    bool ok = ForceFolder(target) && !(items.size() == 1 && !QFileInfo::exists(items.first()));
    if (!ok) errno = ENOENT;
    // After the first failure the remaining items are skipped, which the test of ok before
    // CopyTree ensures.
    for (const QString &item : items)
        if (ok && !CopyTree(item, Join(target, QFileInfo(item).fileName()))) ok = false;
    if (!ok && raiseOnError) RaiseLastOSError(sources);
    return ok;
}

void RecycleFile(const QString &fileName)
{
    // Folders and missing files are ignored, and the outcome of the move is not passed on to the
    // caller.
    if (QFileInfo(fileName).isFile()) QFile::moveToTrash(fileName);
}

bool DeleteFileIfExists(const QString &fileName)
{
    // exists() follows links and says no for a link whose target is gone; the second test makes
    // sure that such a link is removed too. A missing file counts as deleted.
    if (!QFileInfo(fileName).exists() && !QFileInfo(fileName).isSymLink()) return true;
    return QFile::remove(fileName);
}

std::int64_t FileSizeByName(const QString &fileName)
{
    if (fileName.isEmpty()) return -1;
    const QFileInfo info(fileName);
    if (!info.exists()) return -1;
    // A folder or other non-file gives 0, so -1 stands only for an empty or missing name.
    return info.isFile() ? info.size() : 0;
}

TDateTime FileDateTime(const QString &fileName)
{
    if (fileName.isEmpty()) return -1;
    const QFileInfo info(fileName);
    if (!info.exists()) return -1;
    return QDateTimeToDateTime(info.lastModified());
}

QString FileNameInFolder(const QString &path, const QString &folder)
{
    return Join(folder, QFileInfo(path).fileName());
}

QString ReadFileText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return CodePageDecode(file.readAll());
}

// Rewrites the whole file instead of appending, so line ends become CRLF throughout and blank
// lines at the end vanish: a file with "a" and two line ends plus the line "b" holds just "a" and
// "b". With create the old content is not read, and only the new line remains.
void AppendLineToFile(const QString &fileName, const QString &line, bool create)
{
    QStringList lines;
    if (!create && QFileInfo::exists(fileName)) {
        QString text = ReadFileText(fileName);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines = text.split(QLatin1Char('\n'));
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    lines << line;
    WriteFileAtomically(fileName,
                        CodePageEncode(lines.join(QLatin1String("\r\n")) + QStringLiteral("\r\n")));
}

void AddLineToFile(const QString &fileName, const QString &line)
{
    AppendLineToFile(fileName, line, !QFileInfo::exists(fileName));
}

QString GetServicesFile()
{
    return Env().ServicesFile;
}

void AddServicesLine(const QString &line)
{
    // The services database is a system file in its own format (LF line ends): append only.
    const QString file = GetServicesFile();
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append)) RaiseErrno(EACCES, file);
    QByteArray bytes;
    if (f.size() > 0) {
        // Looks at the last byte so that the new entry does not run on from an unterminated last
        // line. The seek concerns reading only; in append mode writing goes to the end regardless.
        f.seek(f.size() - 1);
        if (f.read(1) != "\n") bytes += '\n';
    }
    bytes += line.toLocal8Bit() + '\n';
    if (f.write(bytes) != bytes.size()) RaiseErrno(EIO, file);
}

QString IniReadString(const QString &fileName, const QString &section, const QString &key,
                      const QString &defaultValue)
{
    if (fileName.isEmpty() || section.isEmpty() || key.isEmpty() || !QFileInfo(fileName).isFile())
        return defaultValue;
    // An empty argument or a missing file never gets here and yields the default, just as an
    // absent key does.
    return TMemIniFile(fileName).ReadString(section, key, defaultValue);
}

void IniWriteString(const QString &fileName, const QString &section, const QString &key,
                    const QString &value)
{
    if (fileName.isEmpty() || section.isEmpty() || key.isEmpty()) return;
    TIniFile(fileName).WriteString(section, key, value);
}

bool GetDroppedFiles(const QDropEvent *event, QPoint &point, QStringList &files)
{
    if (!event) return false;
    point = event->position().toPoint();
    const QMimeData *data = event->mimeData();
    // Names are added to what the list already holds, and the result depends on the whole list, so
    // pass an empty one. Addresses that are not local files are skipped; the drop point is set
    // even when no file is found.
    if (data && data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) files << url.toLocalFile();
    return !files.isEmpty();
}

// ---- file versions ----------------------------------------------------------------------------------

bool GetFileVersionParts(const QString &fileName, TFileVersion &version)
{
    version = TFileVersion();
    const TFolderEnvironment &e = Env();
    // Version numbers are known only for the running program's own file. For any other file the
    // result is false and the version stays at its default.
    if (fileName.isEmpty() || !SameFile(fileName, e.ProgramFile)) return false;
    const QStringList parts = e.FullVersionText.split(QLatin1Char('.'));
    quint16 *fields[] = {&version.Major, &version.Minor, &version.Release, &version.Build};
    // Parts beyond the end of the text read as empty and become 0: "3.8.7" gives 3, 8, 7 and build
    // 0. Text that is not a number in the 16-bit range becomes 0 as well.
    for (int i = 0; i < 4; ++i) *fields[i] = static_cast<quint16>(parts.value(i).toUShort());
    return true;
}

QString FileVersionText(const QString &fileName)
{
    TFileVersion v;
    if (!GetFileVersionParts(fileName, v)) return QStringLiteral("?.?.?.?");
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

int FileMajorVersion(const QString &fileName)
{
    TFileVersion v;
    return GetFileVersionParts(fileName, v) ? v.Major : -1;
}

QString GetVersionValue(const QString &fileName, const QString &valueName, bool mustExist)
{
    if (mustExist && !QFileInfo(fileName).isFile()) return QString();
    if (!SameFile(fileName, Env().ProgramFile)) return QString();
    if (valueName.compare(QLatin1String("FileVersion"), Qt::CaseInsensitive) == 0 ||
        valueName.compare(QLatin1String("ProductVersion"), Qt::CaseInsensitive) == 0)
        return Env().FullVersionText;
    return QString();
}

QString GetOwnVersionValue(const QString &valueName)
{
    return GetVersionValue(Env().ProgramFile, valueName, false);
}

QString GetOwnFileVersion()
{
    return GetOwnVersionValue(QStringLiteral("FileVersion"));
}

QString GetFileVersionText(const QString &fileName, bool mustExist)
{
    const QString value = GetVersionValue(fileName, QStringLiteral("FileVersion"), mustExist);
    // Never empty: an unknown or missing file ends as "?.?.?.?", so callers must test for that
    // text and not for an empty one.
    return value.isEmpty() ? FileVersionText(fileName) : value;
}

int CompareVersionText(const QString &a, const QString &b, int parts)
{
    const QString va = a.isEmpty() ? QStringLiteral("0") : a;
    const QString vb = b.isEmpty() ? QStringLiteral("0") : b;
    if (va == vb) return 0;
    const int n = qBound(1, parts, 4);
    auto split = [n](const QString &v) {
        // Parts beyond the requested number are cut and missing ones count as "0", so "3.8" equals
        // "3.8.0".
        QStringList p = v.split(QLatin1Char('.'), Qt::SkipEmptyParts).mid(0, n);
        while (p.size() < n) p << QStringLiteral("0");
        return p;
    };
    const QStringList pa = split(va);
    const QStringList pb = split(vb);
    QString ja, jb;
    for (int i = 0; i < n; ++i) {
        ja += pa[i].rightJustified(pb[i].size(), QLatin1Char('0'));
        jb += pb[i].rightJustified(pa[i].size(), QLatin1Char('0'));
    }
    const QByteArray ba = CodePageEncode(ja);
    const QByteArray bb = CodePageEncode(jb);
    const int c = std::memcmp(ba.constData(), bb.constData(),
                              static_cast<size_t>(qMin(ba.size(), bb.size())));
    if (c != 0) return c < 0 ? -1 : 1;
    return ba.size() == bb.size() ? 0 : (ba.size() < bb.size() ? -1 : 1);
}

int CompareVersionNumbers(const TFileVersion &a, const TFileVersion &b, int parts)
{
    const quint16 fa[] = {a.Major, a.Minor, a.Release, a.Build};
    const quint16 fb[] = {b.Major, b.Minor, b.Release, b.Build};
    // The first differing field decides. With parts 2, versions 3.8.7 and 3.8.9 are equal; values
    // outside 1 to 4 are brought into that range.
    for (int i = 0; i < qBound(1, parts, 4); ++i)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

// ---- processes and the desktop ------------------------------------------------------------------

QString QuoteParam(const QString &argument)
{
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')) ||
        argument.startsWith(QLatin1Char('/')) || !argument.contains(QLatin1Char(' ')))
        return argument;
    // Outer quotes are removed before new ones are added, so an argument that is already quoted
    // does not get a second pair.
    QString s = argument;
    if (s.startsWith(QLatin1Char('"'))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char('"'))) s.chop(1);
    return QLatin1Char('"') + s + QLatin1Char('"');
}

namespace {

// A local file or a URL as the desktop understands it.
QUrl UrlOf(const QString &fileName)
{
    const QUrl url(fileName);
    if (url.isValid() && url.scheme().size() > 1) // "c:" style drive letters are no schemes
        return url;
    // A plain name has no scheme and becomes a file URL with an absolute path, resolved against
    // the current directory.
    return QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
}

void OpenWithDesktop(const QString &fileName)
{
    if (!QDesktopServices::openUrl(UrlOf(fileName))) RaiseErrno(ENOENT, fileName);
}

void StartDetached(const QString &program, const QStringList &arguments, const QString &folder)
{
    qint64 pid = 0;
    // startDetached reports only success or failure, so the error code is inferred: a program that
    // exists was not allowed to run, one that does not was not found.
    if (!QProcess::startDetached(program, arguments, folder, &pid))
        RaiseErrno(QFileInfo::exists(program) ? EACCES : ENOENT, program);
}

} // namespace

int ShellExecuteFile(const QString &fileName, const QString &parameters,
                     const QString &workingFolder, int showState)
{
    Q_UNUSED(showState);
    // Follows the convention of the Windows ShellExecute, where results above 32 mean success and
    // 2 means file not found. Other failures raise an exception instead of returning a code.
    if (fileName.isEmpty()) return 2;
    QString program = fileName;
    // A bare name is looked for in the current directory and then in the search path. If neither
    // has it, program is empty and the original name goes to the desktop.
    if (!program.contains(QLatin1Char('/')) && !QFileInfo::exists(program))
        program = QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    if (!program.isEmpty() && info.isFile() && info.isExecutable()) {
        // Without a working folder the program starts in its own folder, not in the caller's.
        const QString folder = workingFolder.isEmpty() ? info.absolutePath() : workingFolder;
        StartDetached(info.absoluteFilePath(), QProcess::splitCommand(parameters), folder);
    } else {
        OpenWithDesktop(fileName);
    }
    return 42;
}

void RunSelf(const QStringList &arguments)
{
    QStringList args;
    for (const QString &a : arguments)
        if (!a.isEmpty()) args << a;
    StartDetached(Env().ProgramFile, args, QString());
}

void ShellDoVerb(const QString &fileName, const QString &verb)
{
    if (fileName.isEmpty()) return;
    const QString v = verb.toLower();
    if (v.isEmpty() || v == QLatin1String("open") || v == QLatin1String("explore") ||
        v == QLatin1String("edit")) {
        OpenWithDesktop(fileName);
        return;
    }
    if (v == QLatin1String("print")) {
        const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
        if (lp.isEmpty()) RaiseErrno(ENOENT, QStringLiteral("lp"));
        // The "--" ends the options of lp, so that what follows is taken as a file name.
        StartDetached(lp, {QStringLiteral("--"), QFileInfo(fileName).absoluteFilePath()},
                      QString());
        return;
    }
    // A verb that is not handled above raises an error, so the caller learns that nothing was
    // started.
    RaiseErrno(ENOSYS, verb);
}

void ShellMailTo(const QString &address)
{
    // The scheme "mailto" is longer than one letter, so UrlOf keeps the text as a URL and does not
    // make a file path of it.
    ShellDoVerb(QStringLiteral("mailto:") + address, QStringLiteral("open"));
}

void ShellPrint(const QString &fileName)
{
    ShellDoVerb(fileName, QStringLiteral("print"));
}

void OpenUserDataFolder()
{
    ShellDoVerb(GetUserDataFolder(), QStringLiteral("open"));
}

void ShowOpenWithDialog(const QString &fileName)
{
    // No choice of programs is offered; the desktop opens the file with the one it has assigned.
    OpenWithDesktop(fileName);
}

namespace {

QStringList CommandLineParts(const QString &commandLine)
{
    if (commandLine.isEmpty()) {
        QStringList own = QCoreApplication::arguments();
        // An empty command line means this program again with its own arguments. Argument 0 may be
        // a bare or relative name, so it is replaced by the full program path.
        if (!own.isEmpty()) own[0] = Env().ProgramFile;
        return own;
    }
    return QProcess::splitCommand(commandLine);
}

} // namespace

void LaunchCommandLine(const QString &commandLine)
{
    QStringList parts = CommandLineParts(commandLine);
    if (parts.isEmpty()) RaiseErrno(EINVAL, commandLine);
    const QString program = parts.takeFirst();
    StartDetached(program, parts, QString());
}

// Starts a command under another account, which needs root. The account, its groups and the
// environment are prepared in this process; the child then only switches its identity and executes
// the program. Problems found here end in an exception or in false, depending on raiseOnError.
bool RunAsUser(const QString &user, const QString &domain, const QString &password,
               const std::function<void()> &callback, bool raiseOnError, bool waitForEnd,
               bool waitUntilIdle, const QString &commandLine)
{
    Q_UNUSED(domain);
    Q_UNUSED(password); // root needs none; nobody else may switch users here
    auto fail = [raiseOnError](int code, const QString &context) {
        if (raiseOnError) RaiseErrno(code, context);
        return false;
    };
    if (::geteuid() != 0) return fail(EPERM, user);
    const struct passwd *pw = ::getpwnam(user.toLocal8Bit().constData());
    if (!pw) return fail(ENOENT, user);
    // getpwnam returns a pointer to static storage that later account lookups may overwrite, so
    // everything needed is copied out at once.
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const QByteArray name = pw->pw_name;
    const QString home = QFile::decodeName(pw->pw_dir);
    const QString shell = QFile::decodeName(pw->pw_shell);

    QStringList parts = CommandLineParts(commandLine);
    if (parts.isEmpty()) return fail(EINVAL, commandLine);
    // Made on the heap with the application as parent, because the process may still be running
    // when this method returns; it deletes itself once it has finished.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(parts.takeFirst());
    process->setArguments(parts);
    process->setWorkingDirectory(QFileInfo(home).isDir() ? home : QStringLiteral("/"));
    // The child inherits this process's environment; without the four replaced entries it would go
    // on using root's home folder and name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USER"), QString::fromLocal8Bit(name));
    env.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(name));
    env.insert(QStringLiteral("SHELL"), shell);
    process->setProcessEnvironment(env);
    // The user's groups are looked up here: between fork and exec only plain system calls are
    // safe, and a failure there must end the child before it runs with half an identity.
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // A negative result means that the account has more than 64 groups. The call has then put the
    // needed number into count, and the second call gets a list of that size.
    if (::getgrouplist(name.constData(), gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        ::getgrouplist(name.constData(), gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(qMax(count, 0)));
    process->setChildProcessModifier([uid, gid, groups] {
        // The user id must change last: once root is given up, the process may no longer set its
        // groups. If any step fails, the child ends with code 126 before the program runs.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0)
            ::_exit(126);
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (!process->waitForStarted()) {
        process->deleteLater();
        // deleteLater only schedules the deletion for the event loop, so the process object can
        // still be asked for its program here.
        return fail(ENOENT, process->program());
    }
    if (waitUntilIdle) WaitForProcessIdle(*process, raiseOnError);
    // Runs after the optional wait for idle and before the wait for the end, so the callback can
    // work while the started program is still running.
    if (callback) callback();
    if (waitForEnd) WaitForObjectPumping(*process, raiseOnError);
    return true;
}

// ---- dialogs -------------------------------------------------------------------------------------

QString QtFileFilter(const QString &filter)
{
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Labels and patterns alternate: "Text (*.txt)|*.txt;*.log|All|*" becomes "Text (*.txt
    // *.log);;All (*)". A last label without patterns is dropped, and an empty filter gives an
    // empty result.
    for (int i = 0; i + 1 < pieces.size(); i += 2) {
        QString patterns = pieces[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString text = pieces[i];
        // "Text (*.x)" already shows its patterns; Qt reads the ones in the last brackets.
        text.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        entries << QStringLiteral("%1 (%2)").arg(text, patterns.simplified());
    }
    return entries.join(QStringLiteral(";;"));
}
