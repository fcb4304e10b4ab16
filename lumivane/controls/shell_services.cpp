/*
 * Makes the program a handler of its file types by editing small text files in the user's folders,
 * and answers which command opens a type. A question runs from extension to mime type, to the
 * desktop id listed for it, to that entry's Exec line, which is then compared with the program's
 * path. The answers are read from the files anew on each call; the shared state in memory is the
 * folder override, which redirects all these paths. The registering functions do not refresh the
 * desktop's caches themselves; TAssociator::Apply does so once, after its last change. The rest
 * wraps three browse dialogs and draws desktop icons into bitmaps.
 */
#include "lumivane/controls/shell_services.h"

#include "lumivane/controls/image_art.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/strings.h"
#include "platform/system/atomic_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHostInfo>
#include <QInputDialog>
#include <QMimeDatabase>
#include <QPainter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTextStream>

#include <unistd.h>

namespace {

// The one shared instance behind SetShellFolders. As a function-local static it is built on first
// use, so it does not depend on the order in which static objects are initialised. The reference
// is writable, and a change takes effect at the next path lookup.
TShellFolders &FolderOverride()
{
    static TShellFolders folders;
    return folders;
}

QString DataHome()
{
    const QString d = FolderOverride().DataHome;
    return d.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : d;
}

QString ConfigHome()
{
    const QString d = FolderOverride().ConfigHome;
    return d.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       : d;
}

// Tried in order: the override, XDG_DATA_DIRS, then the standard pair of folders. Empty parts are
// dropped, so "/a::/b" gives "/a" and "/b"; an empty part would otherwise turn into a lookup in
// "/applications" at the root.
QStringList SystemDataDirs()
{
    if (!FolderOverride().SystemDataDirs.isEmpty()) return FolderOverride().SystemDataDirs;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    return dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The mime type, the package file, the desktop entry and the icon all take their names from this
// value. They must keep agreeing, because existing registrations are found again by name alone.
QString ProgramLowerName()
{
    return FolderEnvironment().ProgramName.toLower();
}

QString ProgramFile()
{
    return FolderEnvironment().ProgramFile;
}

QString ProgramMimeType(const QString &ext)
{
    return QStringLiteral("application/x-%1-%2").arg(ProgramLowerName(), ext.toLower());
}

QString MimePackageFile(const QString &ext)
{
    return DataHome() +
           QStringLiteral("/mime/packages/%1-%2.xml").arg(ProgramLowerName(), ext.toLower());
}

QString DesktopFile()
{
    return DataHome() + QStringLiteral("/applications/") + ProgramDesktopId();
}

// ---- small key files (desktop entries, mimeapps.list) -----------------------------------------
// Lines are kept as they are; only the key asked for changes.

QStringList ReadLines(const QString &fileName)
{
    // A file that cannot be opened gives the same empty list as an empty file, so callers can
    // start a new file from the result.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A closing newline leaves one empty element after the split: "a\nb\n" gives "a", "b" and "".
    // Dropping it lets WriteLines add the newline back without the file growing by a blank line on
    // each rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void WriteLines(const QString &fileName, const QStringList &lines)
{
    // The folders may not exist yet for a new user, so they are created before the write.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (!lines.isEmpty()) bytes += '\n';
    WriteFileAtomically(fileName, bytes);
}

bool IsSectionLine(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// The range [first line after the header, next header) of a section; -1 when absent.
int SectionStart(const QStringList &lines, const QString &section)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1Char('[') + section + QLatin1Char(']')) return i + 1;
    return -1;
}

// The result is exclusive and equals the number of lines when no further header follows. A section
// without lines gives start itself.
int SectionEnd(const QStringList &lines, int start)
{
    int i = start;
    while (i < lines.size() && !IsSectionLine(lines[i])) ++i;
    return i;
}

// Gives the index of the first matching line, or -1 when the section or the key is absent. The
// whole text before the first "=" must match, including case, so a search for "Name" passes over
// "Name[de]=...". Lines with no "=" or with nothing before it are skipped.
int FindKey(const QStringList &lines, const QString &section, const QString &key)
{
    const int start = SectionStart(lines, section);
    if (start < 0) return -1;
    const int end = SectionEnd(lines, start);
    for (int i = start; i < end; ++i) {
        const int eq = lines[i].indexOf(QLatin1Char('='));
        if (eq > 0 && lines[i].left(eq).trimmed() == key) return i;
    }
    return -1;
}

QString KeyValue(const QStringList &lines, const QString &section, const QString &key)
{
    const int i = FindKey(lines, section, key);
    if (i < 0) return QString();
    // Only the first "=" separates, so a value may contain more of them: "Exec=app --a=b" gives
    // "app --a=b". A missing key and an empty value look the same to the caller.
    return lines[i].mid(lines[i].indexOf(QLatin1Char('=')) + 1).trimmed();
}

// Replaces the line in place when the key exists, which keeps the order of the file. Otherwise the
// key is added at the end of its section, and the section is created at the end of the file if
// needed.
void SetKeyValue(QStringList &lines, const QString &section, const QString &key,
                 const QString &value)
{
    const QString line = key + QLatin1Char('=') + value;
    const int i = FindKey(lines, section, key);
    if (i >= 0) {
        lines[i] = line;
        return;
    }
    int start = SectionStart(lines, section);
    if (start < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']');
        start = int(lines.size());
    }
    // Steps back over blank lines so the new key joins the section's last entry. With "[A]",
    // "x=1", "", "[B]" and a new key for A, start is 1 and end goes from 3 to 2, so the line lands
    // directly below "x=1" and the blank line still separates the sections.
    int end = SectionEnd(lines, start);
    while (end > start && lines[end - 1].trimmed().isEmpty()) --end;
    lines.insert(end, line);
}

void RemoveKey(QStringList &lines, const QString &section, const QString &key)
{
    const int i = FindKey(lines, section, key);
    if (i >= 0) lines.removeAt(i);
}

QStringList SplitList(const QString &value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Each item ends with a semicolon, the last one included: two ids give "a;b;". An empty list gives
// an empty string and not a lone semicolon.
QString JoinList(const QStringList &items)
{
    return items.isEmpty() ? QString() : items.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString MimeAppsFile()
{
    return ConfigHome() + QStringLiteral("/mimeapps.list");
}

// The desktop entry file of an id, searched in the user's and the system's data folders.
QString FindDesktopEntry(const QString &id)
{
    // The user's folder comes first, so a user's entry takes precedence over a system entry with
    // the same id.
    QStringList dirs{DataHome()};
    dirs += SystemDataDirs();
    for (const QString &dir : dirs) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (QFileInfo::exists(path)) return path;
    }
    return QString();
}

QString ExecOfEntry(const QString &id)
{
    const QString file = FindDesktopEntry(id);
    if (file.isEmpty()) return QString();
    return KeyValue(ReadLines(file), QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
}

// The value may be a list in order of preference, and only its first id counts:
// "a.desktop;b.desktop;" gives "a.desktop". A missing file, key or id gives an empty string.
QString DefaultEntryIn(const QString &fileName, const QString &mime)
{
    const QStringList lines = ReadLines(fileName);
    QString ids = KeyValue(lines, QStringLiteral("Default Applications"), mime);
    if (ids.isEmpty()) return QString();
    return SplitList(ids).value(0);
}

QStringList OwnDesktopMimeTypes()
{
    return SplitList(KeyValue(ReadLines(DesktopFile()), QStringLiteral("Desktop Entry"),
                              QStringLiteral("MimeType")));
}

// Starts from the existing entry, so keys not set here survive the rewrite. The mime list replaces
// the old one as a whole; a caller that adds a type must pass the types already registered too.
void WriteDesktopEntry(const QStringList &mimeTypes, const QString &exe)
{
    QStringList lines = ReadLines(DesktopFile());
    const QString section = QStringLiteral("Desktop Entry");
    const QString name = FolderEnvironment().ProgramName;
    SetKeyValue(lines, section, QStringLiteral("Type"), QStringLiteral("Application"));
    SetKeyValue(lines, section, QStringLiteral("Name"), name);
    SetKeyValue(lines, section, QStringLiteral("Comment"), name + QStringLiteral(" file"));
    // The path is written in quotes, which puts it at index 1 of the command, one of the two
    // places CommandMentions accepts. The %f stands for the file to open.
    SetKeyValue(lines, section, QStringLiteral("Exec"), QuoteExePath(exe) + QStringLiteral(" %f"));
    SetKeyValue(lines, section, QStringLiteral("Icon"), ProgramLowerName());
    SetKeyValue(lines, section, QStringLiteral("Terminal"), QStringLiteral("false"));
    SetKeyValue(lines, section, QStringLiteral("Categories"), QStringLiteral("Office;Database;"));
    SetKeyValue(lines, section, QStringLiteral("MimeType"), JoinList(mimeTypes));
    WriteLines(DesktopFile(), lines);
}

// The program's emblem as the icon of its desktop entry.
void WriteProgramIcon()
{
    const QString file = DataHome() + QStringLiteral("/icons/hicolor/32x32/apps/") +
                         ProgramLowerName() + QStringLiteral(".png");
    // An icon already in place is left alone, so a changed emblem does not replace it.
    if (QFileInfo::exists(file)) return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QImage emblem = LoadArtResource(QStringLiteral("AI32_0"));
    // The mask colour is compared without its alpha byte, and matching pixels become fully
    // transparent. The conversion to 32-bit ARGB must come before the loop, which reads each scan
    // line as QRgb values and needs an alpha channel to write to.
    const QRgb key = ArtMaskColor.rgb() & 0xFFFFFF;
    emblem = emblem.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < emblem.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(emblem.scanLine(y));
        for (int x = 0; x < emblem.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    emblem.save(file, "PNG");
}

// Defines the program's own type and ties the extension to it through the glob. The name is
// escaped because it goes into XML text, where a character such as "&" would break the file. The
// desktop picks the definition up once the mime database is updated, see NotifyAssocChanged.
void WriteMimePackage(const QString &ext)
{
    const QString name = FolderEnvironment().ProgramName;
    QString xml;
    QTextStream out(&xml);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        << "  <mime-type type=\"" << ProgramMimeType(ext) << "\">\n"
        << "    <comment>" << (name + QStringLiteral(" file")).toHtmlEscaped() << "</comment>\n"
        << "    <glob pattern=\"*." << ext.toLower() << "\"/>\n"
        << "  </mime-type>\n"
        << "</mime-info>\n";
    const QString file = MimePackageFile(ext);
    QDir().mkpath(QFileInfo(file).absolutePath());
    WriteFileAtomically(file, xml.toUtf8());
}

} // namespace

QString FileExtText(TFileExtItems item)
{
    // The order must follow TFileExtItems, as the enum value is the index: ext_dbf is 2 and gives
    // "dbf". A new type needs its text here, its enum value and a higher kFileExtCount together.
    static const char *const texts[kFileExtCount] = {"zqm", "db",  "dbf", "xml",
                                                     "cds", "sql", "mdb"};
    return QString::fromLatin1(texts[int(item)]);
}

// Replaces the whole set, so a member left empty returns to the user's standard folder even if an
// earlier call had set it.
void SetShellFolders(const TShellFolders &folders)
{
    FolderOverride() = folders;
}

TShellFolders ShellFolders()
{
    return FolderOverride();
}

bool IsProcessElevated()
{
    return geteuid() == 0;
}

QString QuoteExePath(const QString &path)
{
    QString p = path;
    p.remove(QLatin1Char('"'));
    return QLatin1Char('"') + p + QLatin1Char('"');
}

// Does nothing for a tool that is not installed or a folder that does not exist. The calls block
// the caller for up to 30 seconds per tool; a tool still running after that is killed when its
// QProcess is destroyed.
void NotifyAssocChanged()
{
    const auto run = [](const QString &tool, const QString &folder) {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty() || !QFileInfo::exists(folder)) return;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {folder});
        process.waitForFinished(30000);
    };
    run(QStringLiteral("update-mime-database"), DataHome() + QStringLiteral("/mime"));
    run(QStringLiteral("update-desktop-database"), DataHome() + QStringLiteral("/applications"));
}

bool MayRegisterClass(const QString &)
{
    // Registrations go to the user's own folders, which need no further rights.
    return true;
}

QString ProgramDesktopId()
{
    return ProgramLowerName() + QStringLiteral(".desktop");
}

QString MimeTypeOfExt(const QString &ext)
{
    // A type the program defined itself is found again by its own name.
    if (QFileInfo::exists(MimePackageFile(ext))) return ProgramMimeType(ext);
    // Only the name is matched, so the file "x.<ext>" need not exist. The default type means that
    // the database does not know the extension, and the program's own type name is used instead.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return ProgramMimeType(ext);
    return type.name();
}

// Compares without regard to case. Index 0 is a bare path and index 1 a quoted one: "/opt/app" is
// found at 1 in a command that starts with a quote. The empty check matters because an empty path
// would be found at index 0 of any command.
bool CommandMentions(const QString &command, const QString &exe)
{
    if (command.isEmpty() || exe.isEmpty()) return false;
    const int at = command.toUpper().indexOf(exe.toUpper());
    return at == 0 || at == 1;
}

// Searches the system folders in order, and in each one mimeapps.list before defaults.list. The
// first id found settles the answer, even if its entry yields no command. The program's own
// desktop entry is consulted only when no list names a default.
QString GetClassOpenCommand(const QString &ext)
{
    const QString mime = MimeTypeOfExt(ext);
    for (const QString &dir : SystemDataDirs()) {
        for (const QString &name :
             {QStringLiteral("mimeapps.list"), QStringLiteral("defaults.list")}) {
            const QString id = DefaultEntryIn(dir + QStringLiteral("/applications/") + name, mime);
            if (!id.isEmpty()) return ExecOfEntry(id);
        }
    }
    if (OwnDesktopMimeTypes().contains(mime))
        return KeyValue(ReadLines(DesktopFile()), QStringLiteral("Desktop Entry"),
                        QStringLiteral("Exec"));
    return QString();
}

QString GetUserOpenCommand(const QString &ext)
{
    const QString id = DefaultEntryIn(MimeAppsFile(), MimeTypeOfExt(ext));
    return id.isEmpty() ? QString() : ExecOfEntry(id);
}

QString GetOpenCommand(const QString &ext)
{
    const QString user = GetUserOpenCommand(ext);
    // The system's command also steps in when the user's list names an entry that cannot be found
    // or has no Exec line, since both give an empty command.
    return user.isEmpty() ? GetClassOpenCommand(ext) : user;
}

// Looks only at the program's own desktop entry, which must list the type and also start this
// executable. After the program has moved, the old path no longer matches, so RegisterFileClass
// does not return early and writes the new path.
bool IsClassAssociatedWith(const QString &ext, const QString &exe)
{
    if (!OwnDesktopMimeTypes().contains(MimeTypeOfExt(ext))) return false;
    return CommandMentions(
        KeyValue(ReadLines(DesktopFile()), QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
        exe);
}

bool IsUserAssociatedWith(const QString &ext, const QString &exe)
{
    return CommandMentions(GetUserOpenCommand(ext), exe);
}

bool IsAssociatedWith(const QString &ext, const QString &exe)
{
    return CommandMentions(GetOpenCommand(ext), exe);
}

bool RegisterFileClass(const QString &ext, const QString &, const QString &, const QString &exe)
{
    if (IsClassAssociatedWith(ext, exe)) return true;
    if (!MayRegisterClass(ext)) return false;
    // Clears the earlier registration first, including the user's default for the type. The steps
    // below rebuild the class part only; Associate sets the default again.
    Unassociate(ext);
    const QMimeType known =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!known.isValid() || known.isDefault()) WriteMimePackage(ext);
    // Read after Unassociate, which may have rewritten the entry, so the list holds the other
    // registered types. The check below avoids a duplicate when two extensions resolve to the same
    // mime type.
    QStringList types = OwnDesktopMimeTypes();
    const QString mime = MimeTypeOfExt(ext);
    if (!types.contains(mime)) types << mime;
    WriteDesktopEntry(types, exe);
    WriteProgramIcon();
    return true;
}

bool Associate(const QString &ext, const QString &className, const QString &description,
               const QString &exe)
{
    const bool registered = RegisterFileClass(ext, className, description, exe);
    // Must follow RegisterFileClass, whose call to Unassociate would otherwise remove the default
    // just written.
    if (registered) RegisterUserOpenWith(ext, exe);
    return registered;
}

// Replaces the user's default for the type with the program's entry. Under the added associations
// the other programs stay, moved behind this one: "a.desktop;" becomes
// "<program>.desktop;a.desktop;".
void RegisterUserOpenWith(const QString &ext, const QString &)
{
    QStringList lines = ReadLines(MimeAppsFile());
    const QString mime = MimeTypeOfExt(ext);
    SetKeyValue(lines, QStringLiteral("Default Applications"), mime, ProgramDesktopId());
    QStringList added = SplitList(KeyValue(lines, QStringLiteral("Added Associations"), mime));
    if (!added.contains(ProgramDesktopId())) {
        added.prepend(ProgramDesktopId());
        SetKeyValue(lines, QStringLiteral("Added Associations"), mime, JoinList(added));
    }
    WriteLines(MimeAppsFile(), lines);
}

void RemoveUserAssociation(const QString &ext)
{
    QStringList lines = ReadLines(MimeAppsFile());
    // Without this return, a user who has no list would get a new file written merely by removing
    // an association.
    if (lines.isEmpty()) return;
    const QString mime = MimeTypeOfExt(ext);
    const QString id = ProgramDesktopId();
    QStringList defaults = SplitList(KeyValue(lines, QStringLiteral("Default Applications"), mime));
    // Takes out only the program's own id. Other ids keep their order, and the key is deleted once
    // none remain, so no empty value is left behind.
    if (defaults.removeAll(id) > 0) {
        if (defaults.isEmpty())
            RemoveKey(lines, QStringLiteral("Default Applications"), mime);
        else
            SetKeyValue(lines, QStringLiteral("Default Applications"), mime, JoinList(defaults));
    }
    QStringList added = SplitList(KeyValue(lines, QStringLiteral("Added Associations"), mime));
    if (added.removeAll(id) > 0) {
        if (added.isEmpty())
            RemoveKey(lines, QStringLiteral("Added Associations"), mime);
        else
            SetKeyValue(lines, QStringLiteral("Added Associations"), mime, JoinList(added));
    }
    WriteLines(MimeAppsFile(), lines);
}

void RemoveClassAssociation(const QString &ext)
{
    // Worked out before the package file is deleted at the end, because MimeTypeOfExt checks for
    // that file and could name a different type without it.
    const QString mime = MimeTypeOfExt(ext);
    QStringList types = OwnDesktopMimeTypes();
    if (types.removeAll(mime) > 0) {
        QStringList lines = ReadLines(DesktopFile());
        SetKeyValue(lines, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType"),
                    JoinList(types));
        WriteLines(DesktopFile(), lines);
    }
    QFile::remove(MimePackageFile(ext));
}

void Unassociate(const QString &ext)
{
    RemoveUserAssociation(ext);
    RemoveClassAssociation(ext);
}

void UnassociateIfOurs(const QString &ext, const QString &exe)
{
    // The user's entry is looked at first: it is found through the type, which the class
    // removal may take away.
    if (IsUserAssociatedWith(ext, exe)) RemoveUserAssociation(ext);
    if (IsClassAssociatedWith(ext, exe)) RemoveClassAssociation(ext);
}

// ---- TAssociator ---------------------------------------------------------------------------------

LV_PUBLISHED(TAssociator, TPersistent) {}

// Takes a snapshot of the associations as they stand, so Apply without a prior SetAssnList keeps
// the types that already open with this program.
TAssociator::TAssociator() : m_hint(std::make_unique<TStringList>())
{
    const QString exe = ProgramFile();
    for (int i = 0; i < kFileExtCount; ++i) {
        const auto item = TFileExtItems(i);
        if (IsAssociatedWith(FileExtText(item), exe)) m_assnList.Include(item);
    }
}

// Defined here because the header itself only forward-declares TStringList, and unique_ptr needs
// the complete type to delete it.
TAssociator::~TAssociator() = default;

void TAssociator::Apply()
{
    // The types are written for the user alone, which needs no raised rights.
    const QString exe = ProgramFile();
    const QString name = FolderEnvironment().ProgramName;
    // Removals run before additions. If two extensions resolve to one mime type and only one of
    // them is wanted, removing the other afterwards would take away the registration just made.
    for (int i = 0; i < kFileExtCount; ++i) {
        const auto item = TFileExtItems(i);
        if (!m_assnList.Contains(item)) UnassociateIfOurs(FileExtText(item), exe);
    }
    for (int i = 0; i < kFileExtCount; ++i) {
        const auto item = TFileExtItems(i);
        if (m_assnList.Contains(item))
            Associate(FileExtText(item), name, name + QStringLiteral(" file"), exe);
    }
    NotifyAssocChanged();
}

// Reports what the files say now, not the set held in AssnList, so a changed set shows up only
// after Apply. The associator owns the list and refills the same object on each call; callers must
// not delete it or expect earlier contents to last.
TStringList *TAssociator::GetStateList()
{
    if (!m_stateList) m_stateList = std::make_unique<TStringList>();
    m_stateList->Clear();
    const QString exe = ProgramFile();
    for (int i = 0; i < kFileExtCount; ++i) {
        const QString ext = FileExtText(TFileExtItems(i));
        if (IsAssociatedWith(ext, exe)) {
            m_stateList->Add(QString());
            continue;
        }
        const QString command = GetOpenCommand(ext);
        m_stateList->Add(QLatin1Char('(') + (command.isEmpty() ? LexiconText(333) : command) +
                         QLatin1Char(')'));
    }
    return m_stateList.get();
}

void ApplyAssociationsFromSwitch(int value)
{
    TAssociator associator;
    // The mask keeps the low seven bits, 127, one for each type. A value of 5 selects zqm and dbf
    // (bits 0 and 2); 300 is cut to 44, which selects dbf, xml and sql (bits 2, 3 and 5). The set
    // found by the constructor is replaced entirely.
    associator.SetAssnList(TAssnList::FromBits(quint32(value) & ((1u << kFileExtCount) - 1)));
    associator.Apply();
}

// ---- browse dialogs ------------------------------------------------------------------------------

bool TFolderDialog::BrowseForFolder(TComponent *, const QString &title, QString &path)
{
    // The incoming path is the folder the dialog starts in. Cancelling returns an empty string,
    // which leaves the path as it was.
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title,
                                                             path, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}

// Asks for the name as free text, starting with the given name or, if that is empty, this
// computer's own. The entry is trimmed but not looked up on the network; blanks alone count as no
// choice.
bool TFolderDialog::BrowseForComputer(const QString &title, QString &name)
{
    bool ok = false;
    const QString chosen =
        QInputDialog::getText(QApplication::activeWindow(), title, QString(), QLineEdit::Normal,
                              name.isEmpty() ? QHostInfo::localHostName() : name, &ok)
            .trimmed();
    if (!ok || chosen.isEmpty()) return false;
    name = chosen;
    return true;
}

bool TFolderDialog::BrowseForPrinter(const QString &title, QString &name)
{
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    // With no printers there is nothing to pick, so the call returns false without showing a
    // dialog.
    if (printers.isEmpty()) return false;
    bool ok = false;
    // The list is not editable, so the result is one of the known names. An unknown current name
    // gives index -1, which is raised to 0 to preselect the first printer.
    const QString chosen =
        QInputDialog::getItem(QApplication::activeWindow(), title, QString(), printers,
                              std::max(0, int(printers.indexOf(name))), false, &ok);
    if (!ok || chosen.isEmpty()) return false;
    name = chosen;
    return true;
}

// ---- shell icons ---------------------------------------------------------------------------------

namespace {

// Three cases: an existing folder takes the theme's icon, or the program's own picture if the
// theme has none; an existing file takes the icon Qt finds for it; an empty or unknown name takes
// the generic file icon. The open flag affects folders only.
QIcon IconOf(const QString &name, bool open)
{
    const QFileInfo info(name);
    const bool exists = !name.isEmpty() && info.exists();
    QIcon icon;
    if (exists && info.isDir()) {
        icon = QIcon::fromTheme(open ? QStringLiteral("folder-open") : QStringLiteral("folder"));
        if (icon.isNull()) {
            // No icon theme: the program's own folder pictures.
            QImage art =
                LoadArtResource(open ? QStringLiteral("FOLDEROPEN") : QStringLiteral("FOLDER"));
            icon = QIcon(QPixmap::fromImage(art));
        }
    } else if (exists) {
        icon = QFileIconProvider().icon(info);
    } else {
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    }
    return icon;
}

void DrawIconInto(const QIcon &icon, TBitmap *bitmap, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // The ground is filled first, so transparent parts of the icon show that colour and a null
    // icon leaves a plain square. The inner block ends the painter before the image is handed to
    // the bitmap.
    image.fill(ShellIconBackground);
    if (!icon.isNull()) {
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, size, size));
    }
    bitmap->SetImage(image);
}

} // namespace

QIcon GetFileShellIcon(const QString &fileName)
{
    return IconOf(fileName, false);
}

QIcon GetSmallShellIcon(const QString &name, bool open)
{
    QString n = name;
    if (n.startsWith(QLatin1Char('"'))) n.remove(0, 1);
    if (n.endsWith(QLatin1Char('"'))) n.chop(1);
    return IconOf(n, open);
}

int SmallShellIconSize()
{
    // Follows the current style, so the result need not be 16; that number is only the fallback
    // when there is no style.
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize)
                                 : 16;
}

int LargeShellIconSize()
{
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize)
                                 : 32;
}

void DrawSmallShellIcon(const QString &name, TBitmap *bitmap, bool open)
{
    DrawIconInto(GetSmallShellIcon(name, open), bitmap, SmallShellIconSize());
}

// Draws at the style's size into a temporary bitmap and then scales the result, ground colour
// included. With a style size of 24, a 24 x 24 picture is reduced smoothly to 16 x 16.
void DrawSmallShellIcon16(const QString &name, TBitmap *bitmap, bool open)
{
    TBitmap drawn;
    DrawSmallShellIcon(name, &drawn, open);
    bitmap->SetImage(drawn.Image().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void GetSmallShellIconBitmap(const QString &name, TBitmap *bitmap, bool open)
{
    // At a style size of 16 the icon is drawn directly, which spares the temporary bitmap and the
    // scaling step.
    if (SmallShellIconSize() == 16)
        DrawSmallShellIcon(name, bitmap, open);
    else
        DrawSmallShellIcon16(name, bitmap, open);
}

void DrawLargeShellIcon(const QString &name, TBitmap *bitmap)
{
    DrawIconInto(GetFileShellIcon(name), bitmap, LargeShellIconSize());
}
