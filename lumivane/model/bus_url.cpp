/*
 * Keeps where a bus lives and translates paths between a portable form and the form the system
 * opens. GetLocationKind classifies m_fullPath, GetBusFolder takes the folder from it, and
 * ExpandPath, CondensePath and ResolveFileName work against that folder. While a temporary copy is
 * in use the real path waits in m_realPath, from SwapToTempPath until RestorePath. Blob links,
 * which name a field of a record inside a bus, are parsed here too, and the last part compares and
 * stores version texts for updates.
 */
#include "lumivane/model/bus_url.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/sync_util.h"
#include "platform/classes/component.h"
#include "platform/engine/session.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <unistd.h>

extern char **environ;

namespace {

constexpr int kMsgBackupFolder = 50172; // the backup folder cannot be made
constexpr int kMsgBackupFailed = 50061; // the backup copy failed

// Keeps a lone "/" as it is, so the root folder never turns into an empty path; "/data//" becomes
// "/data".
QString WithoutTrailingSlash(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

QString WithTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

bool IsPathDelimiter(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Replaces the first occurrence of `what` (any case) by `by`.
QString ReplaceFirstNoCase(const QString &text, const QString &what, const QString &by)
{
    const int at = text.indexOf(what, 0, Qt::CaseInsensitive);
    if (at < 0) return text;
    return text.left(at) + by + text.mid(at + what.size());
}

// The mount point of the file system that holds the path (of its nearest existing folder): what
// a drive is to paths that carry drive letters.
QString MountRootOf(const QString &path)
{
    QFileInfo info(path);
    QString probe = info.absoluteFilePath();
    // A file not yet made cannot be asked for its file system, so the walk goes up: /data/new/x,
    // then /data/new, then /data. The root is its own parent, which ends the loop there at the
    // latest.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe) break;
        probe = parent;
    }
    const QStorageInfo storage(probe);
    return storage.isValid() ? storage.rootPath() : QStringLiteral("/");
}

// Variables that name the shell's changing working folders, not places where data is kept.
bool IsSkippedVariable(const QString &name)
{
    return name.isEmpty() || name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0 ||
           name == QLatin1String("PWD") || name == QLatin1String("OLDPWD") ||
           name == QLatin1String("_");
}

// The folders a bare name is looked for in when it is not beside the bus: the folders listed in
// the variable <Program>Path, then the program's own folder. Relative entries are skipped.
QStringList ProgramSearchFolders()
{
    QStringList folders;
    const QByteArray variable = (ProgramName() + QStringLiteral("Path")).toLocal8Bit();
    const QString listed = QString::fromLocal8Bit(qgetenv(variable.constData()));
    for (const QString &entry :
         listed.split(QRegularExpression(QStringLiteral("[;:]")), Qt::SkipEmptyParts)) {
        const QString folder = entry.trimmed();
        if (QDir::isAbsolutePath(folder)) folders << folder;
    }
    folders << ExePath();
    return folders;
}

} // namespace

// ---- blob links --------------------------------------------------------------------------------

bool IsBlobLink(const QString &text)
{
    return text.size() >= 12 && text.startsWith(BlobLinkPrefix, Qt::CaseInsensitive);
}

bool IsWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Takes a link apart into bus path, record name and field names, whatever order its fields come
// in. With Path=/data/mail.zqm/Logo the last piece, Logo, is the record and /data/mail.zqm the
// bus. The link is cleared first and filled on the way, so after false it may hold half a result;
// error is written only on failure.
bool ParseBlobLink(const QString &text, TBlobLink &link, QString *error)
{
    link = TBlobLink();
    auto fail = [error](const QString &reason) {
        if (error) *error = reason;
        return false;
    };
    if (!IsBlobLink(text)) return fail(QStringLiteral("not a blob link"));

    QString pathValue;
    bool havePath = false, haveName = false, haveBlob = false;
    const QStringList fields = text.mid(BlobLinkPrefix.size()).split(QLatin1Char('|'));
    for (const QString &field : fields) {
        const int eq = field.indexOf(QLatin1Char('='));
        // The first "=" splits the field, so a value may hold more of them but no "|"; an empty
        // key is refused like a missing "=".
        if (eq <= 0) return fail(QStringLiteral("field without key=value: ") + field);
        const QString key = field.left(eq).trimmed();
        const QString value = field.mid(eq + 1);
        bool *seen = nullptr;
        if (key.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0) {
            seen = &havePath;
            pathValue = value;
        } else if (key.compare(QLatin1String("NameField"), Qt::CaseInsensitive) == 0) {
            seen = &haveName;
            link.NameField = value.trimmed();
        } else if (key.compare(QLatin1String("BlobField"), Qt::CaseInsensitive) == 0) {
            seen = &haveBlob;
            link.BlobField = value.trimmed();
        } else {
            return fail(QStringLiteral("unknown key: ") + key);
        }
        // seen points at the flag of the key just read, so a repeated key fails the whole link
        // instead of the later value winning.
        if (*seen) return fail(QStringLiteral("key given twice: ") + key);
        *seen = true;
    }
    if (!havePath) return fail(QStringLiteral("no Path"));
    if (link.NameField.isEmpty() || link.BlobField.isEmpty())
        return fail(QStringLiteral("empty field name"));

    // The pieces of the Path value; an absolute path's root counts as its first piece.
    QStringList pieces;
    QString piece;
    for (QChar c : pathValue) {
        if (IsPathDelimiter(c)) {
            if (!piece.isEmpty()) pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty()) pieces << piece;
    const bool absolute = !pathValue.isEmpty() && IsPathDelimiter(pathValue.at(0));
    // Three pieces are the least: /mail.zqm/Logo counts the root and two names and passes, while
    // mail.zqm/Logo has only two and fails.
    if (pieces.size() + (absolute ? 1 : 0) < 3)
        return fail(QStringLiteral("Path needs a bus path and a record name"));
    link.RecordName = pieces.takeLast();
    link.BusPath = (absolute ? QStringLiteral("/") : QString()) + pieces.join(QLatin1Char('/'));
    if (!link.IsValid()) return fail(QStringLiteral("Path needs a bus path and a record name"));
    return true;
}

// ---- TBusURL -------------------------------------------------------------------------------------

LV_PUBLISHED(TBusURL, TPersistent)
{
    c.Prop("FileTrack", &Self::FileTrack, &Self::SetFileTrack).Default(true);
    c.Prop("Version", &Self::Version, &Self::SetVersion);
    c.Prop("FullPath", &Self::FullPath, &Self::SetFullPath).Stored(false);
}

TBusURL::TBusURL(TComponent *bus) : m_bus(bus) {}

TBusURL::~TBusURL() = default;

TPersistent *TBusURL::GetOwner() const
{
    return m_bus;
}

bool TBusURL::IsOwnerReading() const
{
    return m_bus && (m_bus->InState(csReading) || m_bus->InState(csLoading));
}

// Takes a value only while the bus is being read or loaded, so the version comes from the stored
// bus; at other times the call does nothing.
void TBusURL::SetVersion(const QString &value)
{
    if (IsOwnerReading()) m_version = value;
}

void TBusURL::SetFullPath(const QString &value)
{
    if (value != m_fullPath) m_fullPath = QString(value.constData(), value.size());
}

// Copies the path alone from another TBusURL; version, file stamp and temporary state stay as they
// were.
void TBusURL::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TBusURL *>(source)) {
        SetFullPath(other->FullPath());
        return;
    }
    TPersistent::Assign(source);
}

TStringList *TBusURL::ReserveCounters()
{
    if (!m_reserveCounters) m_reserveCounters = std::make_unique<TStringList>();
    return m_reserveCounters.get();
}

// A blob link is recognised before the file tests. The temp folder test is left out while a
// temporary copy is in use, so a swapped bus still counts as lkFile and keeps its permanent
// location.
TLocationKind TBusURL::GetLocationKind() const
{
    if (m_fullPath.isEmpty()) return lkNone;
    if (IsBlobLink(m_fullPath)) return lkBlob;
    if (!IsZqmFile(m_fullPath)) return lkNone;
    if (!UsesTempPath() && IsInTempFolder(m_fullPath)) return lkTempFile;
    return lkFile;
}

// Looks in a fixed order: the folder of the bus's own path (the real one during a temporary swap),
// then parentFolder, then ParentFolder. If the choice is not an existing folder, the documents
// folder takes its place. /data/a/m.zqm gives "/data/a/"; callers here append names directly and
// rely on the closing slash.
QString TBusURL::GetBusFolder(const QString &parentFolder) const
{
    const QString path = UsesTempPath() ? m_realPath : m_fullPath;
    QString folder;
    if (!path.isEmpty() && !IsBlobLink(path) && !IsWebAddress(path))
        folder = QFileInfo(path).absolutePath();
    else if (!parentFolder.isEmpty())
        folder = parentFolder;
    else
        folder = ParentFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = GetDocumentsFolder();
    return WithTrailingSlash(folder);
}

QString TBusURL::GetDraftsFolder()
{
    // The "::" reaches the free function of the same name; without it the method would call itself
    // without end.
    const QString folder = ::GetDraftsFolder();
    return ForceFolder(folder) ? folder : QString();
}

bool TBusURL::IsAdHocPathList(const QString &text)
{
    return IsListMode() || (text.contains(QLatin1Char('/')) && text.contains(QLatin1Char(';')));
}

bool TBusURL::IsTemporary() const
{
    return Temporary || IsTempMode();
}

bool TBusURL::HasPermanentLocation() const
{
    const TLocationKind kind = GetLocationKind();
    return (kind == lkBlob || kind == lkFile) && !m_fullPath.isEmpty();
}

QString TBusURL::GetDisplayPath() const
{
    return HasPermanentLocation() ? m_fullPath : QStringLiteral("...");
}

// ---- paths ---------------------------------------------------------------------------------------

QString TBusURL::ExpandPath(const QString &text) const
{
    QString result = text;
    if (result.size() >= 2) {
        const QChar first = result.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && result.back() == first)
            result = result.mid(1, result.size() - 2);
    }
    // A web address becomes the path of its local copy in the internet cache, or empty when there
    // is no copy; macros are not looked for in it.
    if (IsWebAddress(result)) {
        QString local;
        if (FetchToInetCache(result, 1, local) != kInetCacheCopyPresent) return QString();
        return local;
    }
    if (result.compare(MacroDocPath, Qt::CaseInsensitive) == 0) {
        result = WithoutTrailingSlash(GetBusFolder());
    } else if (result.startsWith(MacroDocPath, Qt::CaseInsensitive)) {
        // Text that only starts like the macro, with no delimiter after it, is not replaced here.
        // Otherwise the delimiter is dropped (+ 1), as GetBusFolder already ends with one.
        if (result.size() > MacroDocPath.size() && IsPathDelimiter(result.at(MacroDocPath.size())))
            result = GetBusFolder() + result.mid(MacroDocPath.size() + 1);
    } else if (result.startsWith(MacroNetPath, Qt::CaseInsensitive)) {
        result =
            ReplaceFirstNoCase(result, MacroNetPath, WithoutTrailingSlash(Session()->NetFileDir()));
    }
    return ExpandPathMacros(result);
}

// The way back from ExpandPath: puts a macro or an environment variable in place of the leading
// folders of an absolute path. Relative text comes back unchanged.
QString TBusURL::CondensePath(const QString &text) const
{
    QString result = text;
    const TLocationKind kind = GetLocationKind();
    const bool absolute = text.startsWith(QLatin1Char('/'));
    if ((kind == lkFile || kind == lkTempFile) && absolute) {
        const QString folder = GetBusFolder();
        // The path is made relative only within one file system. From /data/a/ the file
        // /data/img/x.png becomes the macro followed by /../img/x.png.
        if (MountRootOf(folder) == MountRootOf(text)) {
            const QString relative = QDir(folder).relativeFilePath(QDir::cleanPath(text));
            result = MacroDocPath + QLatin1Char('/') + relative;
        }
    }
    if (!absolute) return result;
    // The environment from its last entry to its first: the first variable that holds a leading
    // folder of the result stands for that folder.
    QStringList entries;
    for (char **entry = environ; entry && *entry; ++entry)
        entries << QString::fromLocal8Bit(*entry);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const int eq = it->indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString name = it->left(eq);
        if (IsSkippedVariable(name)) continue;
        const QString value = WithoutTrailingSlash(it->mid(eq + 1));
        // The root folder leads every absolute path, so a variable that holds just "/" is passed
        // over; a relative value could not match.
        if (value.size() < 2 || !value.startsWith(QLatin1Char('/'))) continue;
        // The added slash makes whole folder names match: /data must not stand for the start of
        // /database/x. With DATA=/data, /data/x becomes %DATA%/x.
        if (result == value || result.startsWith(value + QLatin1Char('/'))) {
            result = QLatin1Char('%') + name + QLatin1Char('%') + result.mid(value.size());
            break;
        }
    }
    return result;
}

// Tries the expanded path, or the name beside the bus, then the bare name in the program's
// folders. Path lists, session aliases and table files that were not found this way come back
// untouched; an empty result means that nothing fitted.
QString TBusURL::ResolveFileName(const QString &name) const
{
    if (name.isEmpty()) return QString();
    const bool hasFolder = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    const QString candidate = hasFolder ? ExpandPath(name) : GetBusFolder() + name;
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) return candidate;

    const QString bare = QFileInfo(hasFolder ? candidate : name).fileName();
    if (!bare.isEmpty() && !IsAdHocPathList(name)) {
        for (const QString &folder : ProgramSearchFolders()) {
            const QString found = QDir(folder).filePath(bare);
            if (QFileInfo::exists(found)) return found;
        }
    }
    if (IsAdHocPathList(name) || Session()->IsAlias(name) || IsTableFile(name, false)) return name;
    return QString();
}

// ---- file tracking -------------------------------------------------------------------------------

bool TBusURL::IsTrackedFile() const
{
    return GetLocationKind() == lkFile && !m_fullPath.isEmpty();
}

void TBusURL::StampFile()
{
    FileStamp = IsTrackedFile() ? FileDateTime(m_fullPath) : TDateTime(-1);
}

bool TBusURL::FileChanged() const
{
    return IsTrackedFile() && FileDateTime(m_fullPath) != FileStamp;
}

// ---- saving --------------------------------------------------------------------------------------

QString TBusURL::GetBackupName() const
{
    // Only backup folders that already exist are used: for /data/a/m.zqm first /data/a/Backup,
    // then /data/Backup. Without them the copy goes beside the file itself.
    const QString folder = GetBusFolder();
    const QString fileName = BackupFileName(QFileInfo(m_fullPath).fileName());
    for (const QString &sub : {QStringLiteral("Backup"), QStringLiteral("../Backup")}) {
        const QString backupFolder = QDir::cleanPath(folder + sub);
        if (QFileInfo(backupFolder).isDir()) return QDir(backupFolder).filePath(fileName);
    }
    return BackupFileName(m_fullPath);
}

// False covers both nothing to back up and a failed copy; only a failure to make the folder or the
// copy is shown to the user.
bool TBusURL::MakeBackup()
{
    if (!HasPermanentLocation() || GetLocationKind() == lkBlob) return false;
    const QString backup = GetBackupName();
    const QString folder = QFileInfo(backup).path();
    if (!folder.isEmpty() && !ForceFolder(folder)) {
        GetPrompter()->Error({kMsgBackupFolder, folder});
        return false;
    }
    if (!QFileInfo::exists(m_fullPath)) return false;
    try {
        CopyFileTo(m_fullPath, backup, true);
        return true;
    } catch (const std::exception &error) {
        GetPrompter()->Error({kMsgBackupFailed}, QString::fromUtf8(error.what()));
        return false;
    }
}

// A path that already names a bus file is kept; otherwise a new unique name in the bus folder
// becomes the path. When no name could be made the result is empty and the path stays.
QString TBusURL::ChooseNewFileName()
{
    if (IsZqmFile(m_fullPath)) return m_fullPath;
    const QString name =
        MakeUniqueFileName(NewBusFileName, WithoutTrailingSlash(GetBusFolder()), true, false);
    if (!name.isEmpty()) SetFullPath(name);
    return name;
}

// ---- temporary copy ------------------------------------------------------------------------------

void TBusURL::SwapToTempPath(const QString &tempPath)
{
    // A second swap must not overwrite m_realPath, or the first temporary path would be taken for
    // the real one and the user's path lost.
    if (!UsesTempPath()) m_realPath = m_fullPath;
    SetFullPath(tempPath);
}

void TBusURL::RestorePath()
{
    if (!UsesTempPath()) return;
    SetFullPath(m_realPath);
    m_realPath.clear();
}

// ---- versions and update files -------------------------------------------------------------------

bool TBusURL::IsCurrentVersion() const
{
    return m_version.isEmpty() || CompareVersionText(m_version, VersionText(), 3) <= 0;
}

QString TBusURL::GetUpdateBaseName(const QString &productName)
{
    return QStringLiteral("i") + (productName.isEmpty() ? ProgramName() : productName);
}

QString TBusURL::GetUpdateURL(const QString &productName, const QString &extension)
{
    if (UpdateURLBase.isEmpty()) return QString();
    QString base = UpdateURLBase;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return (base + QLatin1Char('/') + GetUpdateBaseName(productName) + extension).toLower();
}

bool TBusURL::IsNewerVersion(const QString &text, const QString &version)
{
    return CompareVersionText(text, version, 4) > 0;
}

QString TBusURL::GetLocalUpdateFile(const QString &productName)
{
    // Unlike in GetUpdateBaseName, an empty product name is not replaced by the program's: it
    // gives no file.
    if (productName.isEmpty()) return QString();
    const QString folder = GetRenovationFolder();
    if (!ForceFolder(folder)) return QString();
    return QDir(folder).filePath(productName + QStringLiteral(".upd"));
}

bool TBusURL::StoreUpdateVersion(const QString &productName, const QString &version,
                                 const QString &text)
{
    // The text is written whether it is newer or not, so the result tells only how the versions
    // compare, not that a file was written.
    const bool newer = IsNewerVersion(text, version);
    const QString file = GetLocalUpdateFile(productName);
    if (!file.isEmpty()) WriteLineFile(text, file);
    return newer;
}

bool TBusURL::HasStoredUpdate(const QString &productName, const QString &version)
{
    return IsNewerVersion(ReadFirstLine(GetLocalUpdateFile(productName)), version);
}
