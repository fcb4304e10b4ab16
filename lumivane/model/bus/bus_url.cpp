/*
 * Loads a bus from the location its path names and saves it back there. Load normalises the path,
 * reads it as a bus file, web address, blob link or data to build a bus from, and gathers the read
 * errors; SaveTo writes a file or a blob and then renews the hash and the file stamp. The path
 * methods expand and condense names relative to the bus folder, which follows the real path while
 * a temporary copy is in use. The rest handles backups, stored update versions and restarts with
 * reserve databases.
 */
#include "lumivane/model/bus/bus_url.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/sync_util.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "platform/classes/component.h"
#include "platform/db/blob_stream.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/odbc_sources.h"
#include "platform/engine/session.h"
#include "platform/rtl/scope_guard.h"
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
constexpr int kMsgReadError = 50012;    // a property could not be read: go on?
constexpr int kMsgWriteFailed = 50062;  // the bus could not be written
constexpr int kMsgNewerFormat = 50064;  // the bus was written by a newer program

QString WithoutTrailingSlash(const QString &path)
{
    // A lone "/" is kept, so the root does not become an empty path, while "/data//" becomes
    // "/data".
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
    // The path may name a file that is still to be made, but storage can be asked only about
    // something that exists. The root is its own parent, and that comparison ends the climb.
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
    // This looks at the length and the prefix only. A text that passes can still be refused by
    // ParseBlobLink, which checks the fields.
    return text.size() >= 12 && text.startsWith(BlobLinkPrefix, Qt::CaseInsensitive);
}

bool IsWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The fields follow the prefix in any order, divided by "|". With Path=/data/main.zqm/Letter,
// NameField=Title and BlobField=Body the bus path is "/data/main.zqm" and the record name
// "Letter". On failure the reason goes to error, if one was passed, and link may be partly filled.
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
        // This refuses a field without "=" as well as one with nothing before it. The split is at
        // the first "=", so a value may hold further ones.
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
        if (*seen) return fail(QStringLiteral("key given twice: ") + key);
        *seen = true;
    }
    if (!havePath) return fail(QStringLiteral("no Path"));
    // A name field or blob field that was left out is still empty here, so this one test covers
    // both a missing key and a blank value.
    if (link.NameField.isEmpty() || link.BlobField.isEmpty())
        return fail(QStringLiteral("empty field name"));

    // The pieces of the Path value; an absolute path's root counts as its first piece.
    QStringList pieces;
    QString piece;
    for (QChar c : pathValue) {
        // Both kinds of slash divide the path and empty pieces are dropped, so "a\b//c" gives a, b
        // and c.
        if (IsPathDelimiter(c)) {
            if (!piece.isEmpty()) pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty()) pieces << piece;
    const bool absolute = !pathValue.isEmpty() && IsPathDelimiter(pathValue.at(0));
    // The root counts towards the three pieces: "/main.zqm/Letter" passes with root, bus and
    // record, while the relative "main.zqm/Letter" has only two and is refused.
    if (pieces.size() + (absolute ? 1 : 0) < 3)
        return fail(QStringLiteral("Path needs a bus path and a record name"));
    // The last piece names the record. The others are joined again with "/", so backslashes in the
    // bus path do not survive.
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
    // The path can be read and set as a property but is not written with the bus: where a bus lies
    // is decided by whoever loads it, not by its content.
    c.Prop("FullPath", &Self::FullPath, &Self::SetFullPath).Stored(false);
}

TBusURL::TBusURL(TDatabus *bus) : m_bus(bus) {}

TBusURL::~TBusURL() = default;

TPersistent *TBusURL::GetOwner() const
{
    return m_bus;
}

bool TBusURL::IsOwnerReading() const
{
    return m_bus && (m_bus->InState(csReading) || m_bus->InState(csLoading));
}

void TBusURL::SetVersion(const QString &value)
{
    // The version is accepted only while the owner is being read, so assignments at other times
    // have no effect. SaveTo sets the field directly.
    if (IsOwnerReading()) m_version = value;
}

void TBusURL::SetFullPath(const QString &value)
{
    if (value != m_fullPath) m_fullPath = QString(value.constData(), value.size());
    // Each assignment clears the outside mark, even one with an unchanged path. Code that marks a
    // bus as coming from outside must therefore do so after setting the path, as NormalizePath
    // does.
    m_fromOutside = false;
}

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
    // The list is made on first use, so HasReserveCounters can be asked first without creating it.
    if (!m_reserveCounters) m_reserveCounters = std::make_unique<TStringList>();
    return m_reserveCounters.get();
}

TLocationKind TBusURL::GetLocationKind() const
{
    if (m_fullPath.isEmpty()) return lkNone;
    if (IsBlobLink(m_fullPath)) return lkBlob;
    if (!IsZqmFile(m_fullPath)) return lkNone;
    // The folder test is skipped while a temporary copy is in use. The bus then still counts as an
    // ordinary file, although its current path may lie in the temporary folder.
    if (!UsesTempPath() && IsInTempFolder(m_fullPath)) return lkTempFile;
    return lkFile;
}

QString TBusURL::GetBusFolder(const QString &parentFolder) const
{
    // The real path decides, so relative names keep their meaning while a temporary copy is read.
    const QString path = UsesTempPath() ? m_realPath : m_fullPath;
    QString folder;
    if (!path.isEmpty() && !IsBlobLink(path) && !IsWebAddress(path))
        folder = QFileInfo(path).absolutePath();
    else if (!parentFolder.isEmpty())
        folder = parentFolder;
    else
        folder = ParentFolder;
    // A folder that has vanished is replaced by the documents folder. The result ends in a slash,
    // which callers need because they append names and subfolders directly.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = GetDocumentsFolder();
    return WithTrailingSlash(folder);
}

QString TBusURL::GetDraftsFolder()
{
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    const QString folder = ::GetDraftsFolder();
    return ForceFolder(folder) ? folder : QString();
}

bool TBusURL::IsAdHocPathList(const QString &text)
{
    // Outside list mode a text needs both a "/" and a ";" to count as a list, as in
    // "/data/a.db;/data/b.db". A single path or a plain name is not one.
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
    // One pair of equal quotes around the whole text is removed. The length test keeps a text that
    // is a single quote character from being taken as both ends of a pair.
    if (result.size() >= 2) {
        const QChar first = result.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && result.back() == first)
            result = result.mid(1, result.size() - 2);
    }
    if (IsWebAddress(result)) {
        QString local;
        // A web address turns into the path of its local cache copy. If no copy is present the
        // result is empty; ReadFile makes an error of that and ResolveFileName goes on without a
        // candidate.
        if (FetchToInetCache(result, 1, local) != kInetCacheCopyPresent) return QString();
        return local;
    }
    if (result.compare(MacroDocPath, Qt::CaseInsensitive) == 0) {
        result = WithoutTrailingSlash(GetBusFolder());
    } else if (result.startsWith(MacroDocPath, Qt::CaseInsensitive)) {
        // The macro counts only when a delimiter follows, so a longer name that merely begins the
        // same way is left alone. The delimiter is skipped because the folder brings its own
        // slash: with the bus in "/data/", the macro followed by "/x.db" gives "/data/x.db".
        if (result.size() > MacroDocPath.size() && IsPathDelimiter(result.at(MacroDocPath.size())))
            result = GetBusFolder() + result.mid(MacroDocPath.size() + 1);
    } else if (result.startsWith(MacroNetPath, Qt::CaseInsensitive)) {
        // The folder loses its closing slash here because the text after this macro brings its
        // own.
        result =
            ReplaceFirstNoCase(result, MacroNetPath, WithoutTrailingSlash(Session()->NetFileDir()));
    }
    return ExpandPathMacros(result);
}

QString TBusURL::CondensePath(const QString &text) const
{
    QString result = text;
    const TLocationKind kind = GetLocationKind();
    const bool absolute = text.startsWith(QLatin1Char('/'));
    if ((kind == lkFile || kind == lkTempFile) && absolute) {
        const QString folder = GetBusFolder();
        // A relative form is made only within one file system. With the bus in "/data/bus/", the
        // file "/data/img/a.png" becomes the document macro followed by "/../img/a.png".
        if (MountRootOf(folder) == MountRootOf(text)) {
            const QString relative = QDir(folder).relativeFilePath(QDir::cleanPath(text));
            result = MacroDocPath + QLatin1Char('/') + relative;
        }
    }
    // A text that does not begin with "/" goes back unchanged; variables replace only leading
    // folders of absolute paths.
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
        // Only absolute folders are of use. The length test drops the value "/", which is a
        // leading folder of every absolute path and would shorten nothing.
        if (value.size() < 2 || !value.startsWith(QLatin1Char('/'))) continue;
        // The added slash makes the match end at a folder boundary: "/data/pro" does not match
        // "/data/project/a.db". With HOME set to "/home/u", the path "/home/u/a.db" becomes
        // "%HOME%/a.db".
        if (result == value || result.startsWith(value + QLatin1Char('/'))) {
            // Only a name that expands back to the same folder may stand for it.
            const QString condensed =
                QLatin1Char('%') + name + QLatin1Char('%') + result.mid(value.size());
            if (QDir::cleanPath(ExpandEnvVars(condensed)) != QDir::cleanPath(result)) continue;
            result = condensed;
            break;
        }
    }
    return result;
}

// The name is tried as given or beside the bus, then by its bare file name in the program's search
// folders, and last as a list, alias or table name. An empty result means that nothing was found,
// which NormalizePath turns into an error.
QString TBusURL::ResolveFileName(const QString &name) const
{
    if (name.isEmpty()) return QString();
    const bool hasFolder = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    const QString candidate = hasFolder ? ExpandPath(name) : GetBusFolder() + name;
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) return candidate;

    // Only the last part of a path is searched for, so a bus file whose folder is gone can still
    // be found under its own name in a search folder.
    const QString bare = QFileInfo(hasFolder ? candidate : name).fileName();
    if (!bare.isEmpty() && !IsAdHocPathList(name)) {
        for (const QString &folder : ProgramSearchFolders()) {
            const QString found = QDir(folder).filePath(bare);
            if (QFileInfo::exists(found)) return found;
        }
    }
    // These names need not match a file found above, so the text goes back as it was given,
    // without expansion.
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
    // A path that is not tracked gets -1 for both values. FileChanged asks about tracking first,
    // so those values are not compared as long as the path stays untracked.
    const bool tracked = IsTrackedFile();
    FileStamp = tracked ? FileDateTime(m_fullPath) : TDateTime(-1);
    m_stampSize = tracked ? FileSizeByName(m_fullPath) : -1;
}

bool TBusURL::FileChanged() const
{
    // File times move in clock ticks of a few milliseconds: a write within the same tick is
    // seen by the size.
    return IsTrackedFile() &&
           (FileDateTime(m_fullPath) != FileStamp || FileSizeByName(m_fullPath) != m_stampSize);
}

// ---- saving --------------------------------------------------------------------------------------

QString TBusURL::GetBackupName() const
{
    const QString folder = GetBusFolder();
    const QString fileName = BackupFileName(QFileInfo(m_fullPath).fileName());
    // An existing "Backup" folder inside the bus folder comes first, then one beside the bus
    // folder, else the backup goes next to the file. For "/data/bus/a.zqm" the folders tried are
    // "/data/bus/Backup" and "/data/Backup".
    for (const QString &sub : {QStringLiteral("Backup"), QStringLiteral("../Backup")}) {
        const QString backupFolder = QDir::cleanPath(folder + sub);
        if (QFileInfo(backupFolder).isDir()) return QDir(backupFolder).filePath(fileName);
    }
    return BackupFileName(m_fullPath);
}

bool TBusURL::MakeBackup()
{
    // Temporary files and blob links are not backed up; a blob has no file of its own to copy.
    if (!HasPermanentLocation() || GetLocationKind() == lkBlob) return false;
    const QString backup = GetBackupName();
    const QString folder = QFileInfo(backup).path();
    if (!folder.isEmpty() && !ForceFolder(folder)) {
        GetPrompter()->Error({kMsgBackupFolder, folder});
        return false;
    }
    // A bus that was never written has nothing to copy. The answer is false, but no message
    // appears.
    if (!QFileInfo::exists(m_fullPath)) return false;
    try {
        CopyFileTo(m_fullPath, backup, true);
        return true;
    } catch (const std::exception &error) {
        // A failed copy is reported and ends here, so the save that asked for the backup still
        // goes ahead.
        GetPrompter()->Error({kMsgBackupFailed}, QString::fromUtf8(error.what()));
        return false;
    }
}

QString TBusURL::ChooseNewFileName()
{
    // A path that already names a bus file is kept. Otherwise a unique name in the bus folder is
    // taken, and the path changes only if one was found.
    if (IsZqmFile(m_fullPath)) return m_fullPath;
    const QString name =
        MakeUniqueFileName(NewBusFileName, WithoutTrailingSlash(GetBusFolder()), true, false);
    if (!name.isEmpty()) SetFullPath(name);
    return name;
}

// ---- temporary copy ------------------------------------------------------------------------------

void TBusURL::SwapToTempPath(const QString &tempPath)
{
    // Only the first swap records the real path. A second swap without a restore would otherwise
    // store the earlier temporary path as the real one.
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
    // A bus without version text counts as current, and so does one written by the same or an
    // older version.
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
    // Lower case applies to the whole address, not just the file name: the product "Tool" with the
    // extension ".txt" gives an address ending in "/itool.txt".
    return (base + QLatin1Char('/') + GetUpdateBaseName(productName) + extension).toLower();
}

bool TBusURL::IsNewerVersion(const QString &text, const QString &version)
{
    return CompareVersionText(text, version, 4) > 0;
}

QString TBusURL::GetLocalUpdateFile(const QString &productName)
{
    if (productName.isEmpty()) return QString();
    const QString folder = GetRenovationFolder();
    if (!ForceFolder(folder)) return QString();
    return QDir(folder).filePath(productName + QStringLiteral(".upd"));
}

bool TBusURL::StoreUpdateVersion(const QString &productName, const QString &version,
                                 const QString &text)
{
    // The text is stored even when it is not newer, so HasStoredUpdate compares with the latest
    // known answer. The result speaks of the comparison only, not of whether the file could be
    // written.
    const bool newer = IsNewerVersion(text, version);
    const QString file = GetLocalUpdateFile(productName);
    if (!file.isEmpty()) WriteLineFile(text, file);
    return newer;
}

bool TBusURL::HasStoredUpdate(const QString &productName, const QString &version)
{
    return IsNewerVersion(ReadFirstLine(GetLocalUpdateFile(productName)), version);
}

// ---- reserve databases ---------------------------------------------------------------------------

std::function<void(const QString &)> TBusURL::StartProcessService = [](const QString &line) {
    // This is only the default service. Both restart methods test it before the call, so it may be
    // replaced or emptied.
    LaunchCommandLine(line);
};

namespace {

constexpr int kMsgNoReserveLeft = 50081; // the connection failed and no reserve is left
constexpr int kMsgFirstReserve = 50082;  // switch to the reserve databases?
constexpr int kMsgNextReserve = 50083;   // switch to the next reserve databases?
const QString kReserveSwitch = QStringLiteral("DBReserve");

// The alias parameters the configuration keeps for the count-th reserve of a database.
QString ReserveParams(const QString &database, int count)
{
    // An empty result means that there is no such reserve; NextReserveSwitch takes it as the end
    // of the supply.
    if (!ConfigMemoHook) return QString();
    return ConfigMemoHook(QString::number(count),
                          QStringLiteral("Fallback,Redundancy,Databases,") + database);
}

// A counter's number; 1 when it is not a number.
int CounterValue(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 1;
}

} // namespace

void TBusURL::ReadReserveSwitch()
{
    QString value;
    if (!FindSwitchValue(kReserveSwitch, value) || value.trimmed().isEmpty()) return;
    TStringList *counters = ReserveCounters();
    // One "name=count" a line, or the comma text the restart wrote.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        counters->SetText(value);
    else
        counters->SetCommaText(value);
    for (int i = 0; i < counters->Count(); ++i) {
        const QString name = counters->Names(i).trimmed();
        if (name.isEmpty()) continue;
        const int count = CounterValue(counters->ValueFromIndex(i));
        const QString params = ReserveParams(name, count);
        // The alias is changed only when the configuration has parameters for this count and the
        // engine knows the name. The counter stays in the list either way, so the next switch
        // counts on from it.
        if (!params.isEmpty() && IsBDEAlias(name)) ModifyAliasParams(name, params);
    }
}

QString TBusURL::NextReserveSwitch()
{
    TStringList *counters = ReserveCounters();
    TProtoNode *last = m_bus ? m_bus->LastSelected() : nullptr;
    // Only the databases of the node selected last move on; the other counters keep their value.
    // If the list holds Main=1 and the node uses Main and Log, it becomes Main=2 and Log=1. The
    // change is made in the list itself, even if the result turns out empty.
    if (TDataNode *node = last ? last->AsDataNode() : nullptr) {
        TStringList names;
        node->CollectDatabaseNames(names);
        for (int i = 0; i < names.Count(); ++i) {
            const QString name = names[i].trimmed();
            if (name.isEmpty()) continue;
            const int at = counters->IndexOfName(name);
            const int next = at < 0 ? 1 : CounterValue(counters->ValueFromIndex(at)) + 1;
            counters->SetValues(name, QString::number(next));
        }
    }
    // The restarted program gets all counters at once, so one database without a reserve for its
    // count makes the whole switch impossible.
    for (int i = 0; i < counters->Count(); ++i) {
        const QString name = counters->Names(i).trimmed();
        if (name.isEmpty()) continue;
        if (ReserveParams(name, CounterValue(counters->ValueFromIndex(i))).isEmpty())
            return QString();
    }
    return counters->CommaText();
}

void TBusURL::SwitchToReserve()
{
    // The program ends whatever happens here; a failure before that passes on afterwards.
    std::exception_ptr failure;
    try {
        // This is asked before NextReserveSwitch, because that call fills the counters and a first
        // switch would then look like a later one.
        const bool first = !HasReserveCounters() || m_reserveCounters->Count() == 0;
        const QString next = NextReserveSwitch();
        TPrompter *prompter = GetPrompter();
        // Without a further reserve the last database error is shown and no new process is
        // started.
        if (next.isEmpty())
            prompter->Error({kMsgNoReserveLeft, m_bus ? m_bus->LastErrorText() : QString()});
        else if (prompter->Confirm({first ? kMsgFirstReserve : kMsgNextReserve}) &&
                 StartProcessService)
            StartProcessService(CommandLineWithSwitch(kReserveSwitch, next));
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_bus) TerminateProgram(m_bus);
    if (failure) std::rethrow_exception(failure);
}

void TBusURL::RestartProgram()
{
    // The order is that of SwitchToReserve: the new process is started first, then this one is
    // ended, and a failed start is passed on last.
    std::exception_ptr failure;
    try {
        // An empty command line stands for the program's own.
        if (StartProcessService) StartProcessService(QString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_bus) TerminateProgram(m_bus);
    if (failure) std::rethrow_exception(failure);
}

// ---- loading -------------------------------------------------------------------------------------

void TBusURL::NormalizePath()
{
    QString path = m_fullPath;
    // A temporary file without an extension gets the one for bus files, so that ReadByKind does
    // not take it for data: "Bus~copy" becomes "Bus~copy.zqm". Addresses and links are excluded
    // because added text would change what they point to.
    if (IsInTempFolder(path) && QFileInfo(path).suffix().isEmpty() && !IsWebAddress(path) &&
        !IsBlobLink(path)) {
        path += QStringLiteral(".zqm");
        SetFullPath(path);
    }
    if (IsTemporary() && !path.isEmpty()) {
        // The interim list is named as the owner here, not the bus, and the XML file of the same
        // name is registered along with the bus file.
        GetInterim().RegisterFile(&GetInterim(), path);
        GetInterim().RegisterFile(&GetInterim(), ChangeExtToXml(path));
    }
    if (IsWebAddress(path) || IsBlobLink(path)) {
        // Buses from a web address or from another database are not the user's own files.
        m_fromOutside = true;
        // The address or link stays in the path as it is. Fetching or opening it is left to the
        // readers, and error messages show what the user entered.
        return;
    }
    const QString resolved = ResolveFileName(path);
    if (resolved.isEmpty()) throw ELocationError(QStringLiteral("Cannot find \"%1\"").arg(path));
    SetFullPath(resolved);
}

// The special kinds are tested first, and what is left goes to the last branch. There a single
// existing file must be of a known data kind, while a list, an alias or a folder is not a file and
// goes straight on to BuildFromPath.
void TBusURL::ReadByKind()
{
    if (IsZqmFile(m_fullPath) || IsWebAddress(m_fullPath)) {
        ReadFile();
    } else if (IsBlobLink(m_fullPath)) {
        ReadFromBlob();
    } else if (!m_bus) {
        throw ELocationError(QStringLiteral("A bus cannot be built from \"%1\"").arg(m_fullPath));
    } else if (m_fullPath.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)) {
        // An Access file: a temporary ODBC data source for it, known to the engine as an alias
        // of that name, and a bus of its tables.
        const QString source = GetAutoOdbc().CreateAccessDSN(m_fullPath);
        AddOrModifyAlias(source, QStringLiteral("ODBC"), QStringLiteral("ODBC DSN=") + source);
        m_bus->BuildFromPath(source, nullptr);
    } else {
        // A file of its own must be data the bus can show: an SQLite database, a table file, a
        // client data file or an SQL text.
        if (QFileInfo(m_fullPath).isFile() && !IsSqliteDatabaseFile(m_fullPath) &&
            !IsDataTableFile(m_fullPath) && !IsSqlFile(m_fullPath, false))
            throw ELocationError(
                QStringLiteral("\"%1\" is neither a data bus nor a data file").arg(m_fullPath));
        // A list of table files, SQL files, databases and folders: a bus built from them.
        m_bus->BuildFromPath(m_fullPath, nullptr);
    }
}

void TBusURL::ReadFile()
{
    QString path = m_fullPath;
    if (IsWebAddress(path)) {
        // Only the local variable takes the path of the cache copy; the bus keeps the web address
        // as its location.
        path = ExpandPath(path);
        if (path.isEmpty())
            throw ELocationError(QStringLiteral("Cannot fetch \"%1\"").arg(m_fullPath));
    }
    // A folder or a missing file is refused before reading starts, with the path that was really
    // tried.
    if (!QFileInfo(path).isFile())
        throw ELocationError(QStringLiteral("Cannot open file \"%1\"").arg(path));
    // Errors met while reading go to HandleReadError, whose handled flag tells the reader whether
    // to go on.
    ReadComponentFile(path, m_bus, QString(),
                      [this](TReader *reader, const QString &message, bool &handled) {
                          HandleReadError(reader, message, handled);
                      });
}

namespace {

// The other bus of a blob link, made quiet from its path and opened with all its nodes, and the
// record field and BLOB field of its first data node.
struct TBlobHolder {
    // The holder owns this bus. The pointers below come from its first data node, so they must not
    // be used after the holder is gone.
    std::unique_ptr<TDatabus> Bus;
    TDataSet *Table = nullptr;
    TField *NameField = nullptr;
    TBlobField *BlobField = nullptr;

    TBlobHolder(const TBlobLink &link, const QString &busPath)
    {
        // The constructor either sets every pointer or throws, so callers need no null checks.
        // When it throws, the bus is freed by its unique_ptr.
        Bus.reset(TDatabus::CreateFromFile(nullptr, true, busPath));
        if (Bus->IsEmpty())
            throw ELocationError(QStringLiteral("Cannot read the bus \"%1\"").arg(busPath));
        Bus->Open();
        Bus->OpenAllNodes();
        TDataNode *node = Bus->GetFirstDataNode();
        Table = node ? node->DataSet() : nullptr;
        if (!Table || !Table->Active())
            throw ELocationError(QStringLiteral("The bus \"%1\" has no open table").arg(busPath));
        NameField = Table->FindField(link.NameField);
        BlobField = dynamic_cast<TBlobField *>(Table->FindField(link.BlobField));
        if (!NameField || !BlobField)
            throw ELocationError(QStringLiteral("The table of \"%1\" has no fields %2 and %3")
                                     .arg(busPath, link.NameField, link.BlobField));
    }
    bool Locate(const TBlobLink &link)
    {
        // The whole record name must match, in any case. A hit also makes the record current,
        // which reading its blob and editing it both depend on.
        return Table->Locate(NameField->FieldName(), link.RecordName,
                             TLocateOptions{loCaseInsensitive});
    }
};

} // namespace

void TBusURL::ReadFromBlob()
{
    TBlobLink link;
    QString error;
    if (!m_bus) return;
    // An invalid link fails the load with its reason; a missing record leaves the bus empty.
    if (!ParseBlobLink(m_fullPath, link, &error))
        throw ELocationError(QStringLiteral("Invalid blob link (%1)").arg(error));
    TBlobHolder holder(link, ExpandPath(link.BusPath));
    if (!holder.Locate(link)) return;
    // Declared after the holder, the stream is destroyed before the bus its field belongs to.
    TBlobStream stream(holder.BlobField, bmRead);
    // An empty blob is treated like a missing record: the bus stays empty and no error is raised.
    if (stream.Size() == 0) return;
    // The bus was emptied for this load, and the load's own after-load steps follow.
    ReadComponentStream(m_bus, stream,
                        [this](TReader *reader, const QString &message, bool &handled) {
                            HandleReadError(reader, message, handled);
                        });
}

void TBusURL::WriteToBlob(const QString &linkText)
{
    TBlobLink link;
    QString error;
    if (!m_bus || !ParseBlobLink(linkText, link, &error))
        throw ELocationError(QStringLiteral("Invalid blob link (%1)").arg(error));
    TBlobHolder holder(link, ExpandPath(link.BusPath));
    TDataSet *table = holder.Table;
    // An existing record is overwritten. A new one gets the name from the link, so a later load
    // through the same link can locate it.
    if (holder.Locate(link)) {
        table->Edit();
    } else {
        table->Append();
        holder.NameField->SetAsString(link.RecordName);
    }
    try {
        {
            // The inner block ends the stream before the record is posted. Commit comes last in
            // it, so a failed write skips both the commit and the post.
            TBlobStream stream(holder.BlobField, bmWrite);
            WriteComponentStream(m_bus, stream, QString(), false);
            stream.Commit();
        }
        table->Post();
    } catch (...) {
        // Cancel drops the half-changed record and takes the table out of edit state; the error
        // then goes on to SaveTo, which reports it.
        table->Cancel();
        throw;
    }
    // A table kept in a file (or with cached updates) writes the record out now.
    ApplyPendingUpdates(table, true);
}

void TBusURL::HandleReadError(TReader *, const QString &message, bool &handled)
{
    // A bus with more nodes than the program opens is refused as a whole, never read in part.
    if (m_bus && m_bus->Nodes().size() >= TDatabus::MaxNodeCount()) {
        handled = false;
        return;
    }
    // No question is asked when errors are to be skipped or when the bus loads quietly. The
    // message is still gathered, so Load can pass it on.
    if (SkipReadErrors || (m_bus && m_bus->HasState(bsConstructorLoad | bsQuiet))) {
        handled = true;
        ReadErrors << message;
        return;
    }
    TPrompter *prompter = GetPrompter();
    prompter->SetDetail(message);
    handled =
        prompter->ConfirmSuppressible({kMsgReadError, m_fullPath, ProgramName()}, SkipReadErrors);
    // Load reads this mark to leave out its own message when the user has just refused to go on.
    m_userCancelled = !handled;
    if (handled) ReadErrors << message;
}

bool TBusURL::IsMissingPropertyError(const std::exception &error)
{
    // The kind of error is recognised by a piece of its message, so a change to the reader's
    // wording would also change which message Load shows.
    const auto *read = dynamic_cast<const EReadError *>(&error);
    return read && read->Message().contains(QLatin1String(": Property"));
}

bool TBusURL::Load()
{
    // These marks belong to one load. A wish to skip errors, or a refusal from an earlier attempt,
    // must not carry over to this one.
    SkipReadErrors = false;
    m_userCancelled = false;
    ReadErrors.clear();
    try {
        NormalizePath();
        ReadByKind();
    } catch (const EAbort &) {
        // An abort goes on to the caller without a message and without touching the last error of
        // the bus.
        throw;
    } catch (const std::exception &error) {
        const auto *exception = dynamic_cast<const Exception *>(&error);
        const QString text =
            exception ? exception->Message() : QString::fromLocal8Bit(error.what());
        if (m_bus) m_bus->SetLastError(text);
        // A quiet bus keeps the text as its last error and shows nothing, so its caller has to ask
        // for it.
        if (m_bus && m_bus->IsQuiet()) return false;
        TPrompter *prompter = GetPrompter();
        // A missing property suggests a bus from a newer program and gets a message of its own,
        // unless the user already ended the load at the question. Other errors are shown as a file
        // problem.
        if (!IsMissingPropertyError(error))
            prompter->Error({kMsgMissingFile, m_fullPath}, text);
        else if (!m_userCancelled)
            prompter->Error({kMsgNewerFormat, m_fullPath, ProgramName()}, text);
        return false;
    }
    // Skipped properties stay in the file as they are; they are reported, never erased.
    if (!ReadErrors.isEmpty() && m_bus) {
        // Skipped errors do not fail the load: the bus is used with what could be read, and the
        // gathered messages become its last error.
        m_bus->SetLastError(ReadErrors.join(QLatin1Char('\n')));
        if (!m_bus->IsQuiet())
            GetPrompter()->Inform({kMsgPassThrough, ReadErrors.join(QStringLiteral("\r\n"))});
    }
    return true;
}

// ---- saving the bus ------------------------------------------------------------------------------

bool TBusURL::CanSave() const
{
    // A bus that is being saved or written must not start another save, and one in the SQL monitor
    // state is not saved at all.
    if (!m_bus || m_bus->HasState(bsSQLMonitor | bsSaving | bsWriting)) return false;
    if (m_bus->IsActive() && m_bus->IsModified()) return true;
    // A bus whose tasks cannot run may be saved even when it is inactive or unmodified, provided
    // it has a root folder.
    return !m_bus->CanRunTasks() && m_bus->HasRootFolder();
}

bool TBusURL::CanSaveInPlace() const
{
    if (!CanSave() || !HasPermanentLocation()) return false;
    if (GetLocationKind() == lkBlob) return true;
    const QFileInfo info(m_fullPath);
    // A file that does not exist yet counts as writable, because the save will create it. A blob
    // link was answered above, as it has no file permissions to look at.
    return !info.exists() || info.isWritable();
}

void TBusURL::PrepareSave()
{
    if (GetLocationKind() == lkBlob) return;
    // At most one of these two steps does any work: a backup needs a path that names a bus file,
    // and a new name is chosen only when the path does not. A failed backup does not stop the
    // save.
    MakeBackup();
    if (!IsZqmFile(m_fullPath)) ChooseNewFileName();
}

bool TBusURL::Save()
{
    PrepareSave();
    // The path is read after PrepareSave, which may just have given the bus its first file name.
    return SaveTo(m_fullPath);
}

bool TBusURL::SaveTo(const QString &path)
{
    if (!m_bus) return false;
    // The earlier state is remembered, so a save made while the bus is already in writing state
    // does not end that state for the outer one.
    const bool wasWriting = m_bus->HasState(bsWriting);
    m_bus->SetState(bsWriting, true);
    bool saved = false;
    const auto endWriting = [&] {
        if (!wasWriting) m_bus->SetState(bsWriting, false);
    };
    {
        // The guard ends the writing state when an exception leaves this block; the normal way out
        // does it after the block.
        TOnFailure undo(endWriting);
        // The task and the clients come before the writing, so what they change in the bus is
        // still part of this save. An exception they throw is not caught here and reaches the
        // caller.
        m_bus->RunEventTask(m_bus->TaskEvent(bteBeforeSave));
        m_bus->NotifyClients(bcBeforeSave);
        // The version and the locale are set before the write, because they would otherwise be
        // missing from the file.
        m_version = VersionText();
        if (m_bus->Locale() == 0) m_bus->SetLocale(ThreadLocaleId());
        try {
            if (path.isEmpty()) throw ELocationError(QStringLiteral("The bus has no file name"));
            if (IsBlobLink(path))
                WriteToBlob(path);
            else
                m_bus->BusFileSaved(path, WriteComponentFile(path, m_bus, QString()));
            // The hash is renewed only after the write has succeeded, so a failed save leaves the
            // bus modified.
            m_bus->StoreHash();
            // The node browser that shows this bus opens the saved file next time.
            if (m_bus->IsHostedByNodeBrowser())
                if (auto *browser = dynamic_cast<TURLTask *>(m_bus->HostNode()))
                    browser->SetURL(path);
            // The new stamp keeps FileChanged from taking this save for a change made by someone
            // else.
            StampFile();
            m_bus->RunEventTask(m_bus->TaskEvent(bteAfterSave));
            saved = true;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &error) {
            const auto *exception = dynamic_cast<const Exception *>(&error);
            const QString text =
                exception ? exception->Message() : QString::fromLocal8Bit(error.what());
            // An ordinary failure ends as a message and the result false, while an abort passes
            // through to the caller.
            m_bus->SetLastError(text);
            GetPrompter()->Error({kMsgWriteFailed, path}, text);
        }
    }
    endWriting();
    return saved;
}

void TBusURL::ConfirmTempOpen()
{
    if (!m_bus || ClipboardMode || GetLocationKind() != lkTempFile) return;
    // A bus that is being reloaded, works on a temporary copy or is temporary by intent is
    // expected in that folder, so nothing is asked.
    if (m_bus->HasState(bsReloading | bsTempPath) || IsTemporary()) return;
    if (IsDataFile(m_fullPath, false) || !m_bus->OnCheckChannel) return;
    // A handler that leaves the value alone lets the bus stay open; only an explicit false ends
    // the program.
    bool proceed = true;
    m_bus->OnCheckChannel(m_bus, proceed);
    if (!proceed) TerminateProgram(m_bus);
}
