/*
 * Holds the program-wide start settings and answers questions about the command line, the
 * program's paths, the user, the interface language and path macros. Command-line answers start
 * from CommandLineArguments, which takes the list given to SetCommandLine or else Qt's own. Names
 * and logins are cached in one shared state, and SetCommandLine drops the entries that depend on
 * the arguments. It has to run before ReadStartSwitches and InitializeEnvUtil, because these store
 * their flags once and do not follow a later change. The rewriting functions edit a quoted copy of
 * the arguments and join it into one text.
 */
#include "lumivane/foundation/environment.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/system/os_error.h"
#include "platform/system/system_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QtDebug>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The four parts stay 0 until InitVersionStrings runs, so a version text asked for earlier reads
// "0.0.0".
quint16 VersionMajor = 0;
quint16 VersionMinor = 0;
quint16 VersionRelease = 0;
quint16 VersionBuild = 0;

bool IsInteractive = false;
bool SetupMode = false;
bool DebugMode = false;
bool ClipboardMode = false;
bool ExamineMode = false;
bool InactiveMode = false;
bool DesignerMode = false;
bool DesignerWithoutBus = false;
bool InfoKioskMode = false;
bool RememberLogins = true;
bool ForceRememberLogins = false;
bool RunFromTempFolder = false;
bool RunFromRemovableDrive = false;

// Language codes separated by semicolons, compared without regard to case; UILanguage falls back
// to the default below when the user's language is not among them.
QString SupportedUILanguages;
QString DefaultUILanguage = QStringLiteral("EN");
QString SMTPHost;
QString POP3Host;
int SMTPPort = 25;
QString SMTPPlainLoginHosts;
int POP3Port = 110;
int MailslotPort = 45300;
QString MailslotKeyFile;
QString HelpDeskURL;
QString SupportMail;
QString UpdateURLBase;
QString UpdateKey;
bool DynamicBDEEnabled = false;
bool DynamicBDECollisionFree = false;
QString DynamicBDEPath;
QString DynamicBDEConfigFile;
QString ProfilePath;
QStringList MonthNames;
QString LoginKey;
// ReplacePathMacros inserts this and AppTempPath; while they are empty their macros are replaced
// by nothing.
QString PrivPath;
QString AppTempPath;

bool BreakRequested = false;
int LoginPromptCount = 0;
int LoginDialogMs = 0;

// The hooks start empty, and calling an empty std::function throws, so each use has to test the
// hook first, as WordVersion and HandleApplicationException do.
std::function<int()> WordVersionHook;
std::function<int()> ExcelVersionHook;
std::function<QString(const QString &, const QString &)> ConfigMemoHook;
std::function<QString(const QString &, const QString &)> HelpTextHook;
std::function<Variant(const QString &)> RunScriptHook;
std::function<bool(const QString &, const QString &)> BurnFolderHook;
std::function<void(TObject *)> FeedbackHook;
std::function<void(QWidget *, const QString &)> MiniHelpHook;
std::function<bool(QString &)> PickTextHook;
std::function<bool(QString &, const QString &)> SelectTableNameHook;
std::function<bool(QString &, const QString &)> SelectDatabaseNameHook;
std::function<void(const QString &, bool)> OpenBusFileHook;
std::function<bool(QString &)> TextHeapHook;
std::function<void(TObject *)> PropInspectorHook;
std::function<void(QWidget *, const QString &)> ReplacerHook;
std::function<void(std::exception_ptr)> ApplicationExceptionHook;

namespace {

// An empty name here means "not computed yet". The logins need the separate SessionLoginsTaken
// flag, because empty logins are a valid result that must not cause a second read.
struct TEnvironmentState {
    bool HasCommandLine = false;
    QStringList Arguments;
    QString ProgramName;  // kept after the first computation
    QString ComputerName; // kept after the first computation
    QString UserName;     // kept when computed on the GUI thread
    bool Closing = false;
    bool SessionLoginsTaken = false;
    QString SessionLogins;
};

TEnvironmentState &State()
{
    // A function-local static is built on the first call, so the state can be used even while
    // other static objects are being initialised.
    static TEnvironmentState state;
    return state;
}

QString ProgramPath()
{
    const QStringList args = CommandLineArguments();
    QString path = args.isEmpty() ? QString() : args.first();
    // Backslashes become slashes because QFileInfo splits paths on "/" here; otherwise the folder
    // and the base name could not be separated.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// The folder of a path with a trailing "/", made absolute.
QString FolderOf(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    // The root folder already comes back as "/", so the separator is added only when missing; this
    // avoids "//".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool IsSwitch(const QString &argument, const QString &name)
{
    // The length test comes first: it keeps argument[0] valid for an empty argument and rejects a
    // lone "-" or "/".
    if (argument.size() < 2 || (argument[0] != QLatin1Char('-') && argument[0] != QLatin1Char('/')))
        return false;
    // The whole rest must equal the name, so "-Debug" and "/debug" both match "debug" but
    // "-debugger" does not.
    return QStringView(argument).mid(1).compare(name, Qt::CaseInsensitive) == 0;
}

bool HasSwitch(const QString &name)
{
    // Index 0 is the program itself and a miss is -1, so a real switch is always above 0.
    return FindSwitchIndex(name) > 0;
}

// Keeps a lone "/", which would otherwise turn from the root folder into an empty path.
QString WithoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Replaces the first occurrence of a macro (without regard to case).
void ReplaceFirst(QString &text, const QString &macro, const QString &value)
{
    const qsizetype at = text.indexOf(macro, 0, Qt::CaseInsensitive);
    if (at >= 0) text.replace(at, macro.size(), value);
}

// Entries are joined as they stand, so they must already be quoted where needed, as GetParamList
// delivers them. Empty entries are dropped and leave no double blanks.
QString JoinCommandLine(const TStringList &list)
{
    QStringList words;
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.Strings(i).isEmpty()) words << list.Strings(i);
    }
    return words.join(QLatin1Char(' '));
}

QString SessionMarkFile()
{
    // The mark lies in the user's runtime folder under a name built from the program name, so
    // programs with different names keep separate marks.
    return RuntimeSubfolder(QStringLiteral("sessions")) + QLatin1Char('/') +
           SafePathComponent(SessionMarkName());
}

// Prefix of a switch pw value that names a handed-over file instead of holding logins.
const QString kHandOverPrefix = QStringLiteral("@handover:");

} // namespace

// ---- Version ---------------------------------------------------------------------------------

void InitVersionStrings()
{
    VersionMajor = 3;
    VersionMinor = 8;
    VersionRelease = 7;
    VersionBuild = 422;
}

QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionRelease);
}

QString FullVersionText()
{
    return QStringLiteral("%1.%2").arg(VersionText()).arg(VersionBuild);
}

// ---- Identity and paths ----------------------------------------------------------------------

void SetCommandLine(const QStringList &arguments)
{
    auto &state = State();
    // An empty list switches back to Qt's own arguments instead of standing for a command line
    // without words.
    state.HasCommandLine = !arguments.isEmpty();
    state.Arguments = arguments;
    // The program name and the logins come from the arguments and must be computed anew; the
    // computer and user names do not depend on them and stay cached.
    state.ProgramName.clear();
    state.SessionLoginsTaken = false;
    state.SessionLogins.clear();
}

QStringList CommandLineArguments()
{
    const auto &state = State();
    if (state.HasCommandLine) return state.Arguments;
    // Before the application object exists there are no Qt arguments to ask for, so the list is
    // empty and no switch is found.
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

QString ProgramName()
{
    auto &state = State();
    if (state.ProgramName.isEmpty()) {
        // Only the last suffix is cut and only the first letter is raised:
        // "/opt/app/LUMI.main.exe" gives "Lumi.main". An empty result is not kept, so the next
        // call tries again.
        QString name = QFileInfo(ProgramPath()).completeBaseName().toLower();
        if (!name.isEmpty()) name[0] = name[0].toUpper();
        state.ProgramName = name;
    }
    return state.ProgramName;
}

QString ExePath()
{
    return FolderOf(ProgramPath());
}

QString ExeDrive()
{
    // Paths have no drive letters on this platform, so the drive macro in ReplacePathMacros is
    // replaced by nothing.
    return QString();
}

QString AppConfigFileName()
{
    const QFileInfo info(ProgramPath());
    // The base name keeps its case here, unlike in ProgramName: "/opt/app/LUMI.exe" gives
    // "/opt/app/LUMI.xml".
    return FolderOf(ProgramPath()) + info.completeBaseName() + QStringLiteral(".xml");
}

QString AppConfigPath()
{
    return FolderOf(AppConfigFileName());
}

QString ProgramUserName(const QString &text)
{
    return ProgramName() + QLatin1Char('_') + text + QLatin1Char('_') + CurrentUserName();
}

QString SessionMarkName()
{
    return ProgramName() + QStringLiteral("_Os_Session_Mark");
}

bool IsFirstRunInSession()
{
    // Asking does not place the mark; every call answers true until SetSessionMark has run.
    return !QFileInfo::exists(SessionMarkFile());
}

void SetSessionMark()
{
    const QString path = SessionMarkFile();
    // The mark is an empty file whose existence is all that counts, so an existing one is left
    // alone.
    if (QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EOSError(
            0,
            QStringLiteral("Cannot place the session mark %1: %2").arg(path, file.errorString()));
}

QString ComputerName()
{
    auto &state = State();
    if (state.ComputerName.isEmpty())
        state.ComputerName = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).left(15);
    return state.ComputerName;
}

QString CurrentUserName()
{
    auto &state = State();
    if (!state.UserName.isEmpty()) return state.UserName;
    // The USER variable is consulted on the main thread only; other threads go straight to the
    // password database entry of the effective user.
    QString name = InMainThread() ? qEnvironmentVariable("USER") : QString();
    if (name.isEmpty()) {
        if (const passwd *entry = getpwuid(geteuid()))
            name = QString::fromLocal8Bit(entry->pw_name);
    }
    // The computer name stands in when neither source knows the user. It is not stored as the user
    // name, so a later call looks again.
    if (name.isEmpty()) return ComputerName();
    if (InMainThread()) state.UserName = name;
    return name;
}

bool InMainThread()
{
    // False for every thread while no application object exists; CurrentUserName then neither
    // reads USER nor caches its answer.
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// ---- Start flags -----------------------------------------------------------------------------

void ReadStartSwitches()
{
    // The cast gives null for a console application, which therefore counts as not interactive, as
    // do the windowless "offscreen" and "minimal" platforms. The application object has to exist
    // before this runs.
    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QString platform = gui ? QGuiApplication::platformName() : QString();
    IsInteractive =
        gui && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    InitVersionStrings();
    SetupMode = HasSwitch(QStringLiteral("setup"));
    DebugMode = HasSwitch(QStringLiteral("debug"));
    ClipboardMode = HasSwitch(QStringLiteral("clipboard"));
    ExamineMode = HasSwitch(QStringLiteral("examine"));
    InactiveMode = HasSwitch(QStringLiteral("inactive"));
    // Needs IsInteractive from above, so the designer switch has no effect in a run without
    // windows.
    DesignerMode = IsInteractive && HasSwitch(QStringLiteral("designer"));
    const QStringList args = CommandLineArguments();
    // The first argument tells whether something was named to work on: "prog -designer" sets the
    // flag, "prog orders -designer" leaves it false.
    DesignerWithoutBus = DesignerMode && (args.size() < 2 || args[1].startsWith(QLatin1Char('-')));
    InfoKioskMode = HasSwitch(QStringLiteral("ik"));
    RememberLogins = !HasSwitch(QStringLiteral("npc"));
    ForceRememberLogins = HasSwitch(QStringLiteral("pc"));
}

bool IsInTempFolder(const QString &fileName)
{
    // Both sides are upper-cased and end in "/" for the comparison, so "/tmp/x" counts as inside
    // "/tmp" while "/tmpfiles" does not.
    const QString folder = QFileInfo(fileName).absolutePath().toUpper() + QLatin1Char('/');
    const QString temp = WithoutTrailingSeparator(QDir::tempPath()).toUpper();
    if (folder.startsWith(temp + QLatin1Char('/'))) return true;
    // A folder named TEMP... beside the temporary folder (e.g. /var/TEMP2 for /var/tmp).
    QString parent = QFileInfo(temp).absolutePath().toUpper();
    if (!parent.endsWith(QLatin1Char('/'))) parent += QLatin1Char('/');
    if (!folder.startsWith(parent)) return false;
    QString rest = folder.mid(parent.size());
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    // Only the folder directly beside the temporary folder is judged. With "/tmp" as temporary
    // folder, "/temporary/app/prog" leaves "TEMPORARY/APP/" and counts; "/home/temp/prog" leaves
    // "HOME/TEMP/" and does not.
    return rest.startsWith(QLatin1String("TEMP"));
}

void InitializeEnvUtil()
{
    const QString path = QFileInfo(ProgramPath()).absoluteFilePath();
    RunFromTempFolder = IsInTempFolder(path);
    // The mount point is tested, not the path: an ordinary folder below "/media/" on the system
    // disk has the root "/" and does not count as removable.
    const QString root = QStorageInfo(QFileInfo(path).absolutePath()).rootPath();
    RunFromRemovableDrive =
        root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"));
}

// ---- Command line ----------------------------------------------------------------------------

QString SwitchArg(const QString &name)
{
    return QLatin1Char('-') + name;
}

int FindSwitchIndex(const QString &name)
{
    const QStringList args = CommandLineArguments();
    for (int i = 1; i < args.size(); ++i) {
        if (IsSwitch(args[i], name)) return i;
    }
    return -1;
}

bool FindSwitchValue(const QString &name, QString &value)
{
    const QStringList args = CommandLineArguments();
    const int index = FindSwitchIndex(name);
    // The argument after the switch is taken as its value whatever it looks like. A switch at the
    // very end has no value and counts as not found.
    if (index > 0 && index + 1 < args.size()) {
        value = args[index + 1];
        return true;
    }
    value.clear();
    return false;
}

QString SwitchValue(const QString &name)
{
    QString value;
    // The result of the search is dropped, so a missing switch and an empty value both give an
    // empty text.
    FindSwitchValue(name, value);
    return value;
}

bool IsTestMode()
{
    return HasSwitch(QStringLiteral("test"));
}

bool IsTempMode()
{
    return HasSwitch(QStringLiteral("temp"));
}

bool IsListMode()
{
    return HasSwitch(QStringLiteral("list"));
}

bool IsMetaMode()
{
    return HasSwitch(QStringLiteral("meta"));
}

bool MayCheckServicesFile()
{
    // RunFromTempFolder and ClipboardMode are stored flags, so InitializeEnvUtil and
    // ReadStartSwitches have to run before this gives a meaningful answer.
    return !HasSwitch(QStringLiteral("nsf")) && !IsTestMode() && !RunFromTempFolder &&
           !ClipboardMode;
}

QString QuoteArgument(const QString &argument)
{
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s\"]"));
    // An empty argument gets quotes too, since it would vanish between the blanks of a joined
    // line.
    if (!argument.isEmpty() && !argument.contains(needsQuotes)) return argument;
    // Inside quotes a literal quote is written as three quotes, as the command-line splitter
    // used to start the program reads it.
    QString inner = argument;
    // Traced example: say "hi" becomes "say """hi"""", with three quotes for each inner one and
    // one more at either end.
    inner.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

std::unique_ptr<TStringList> GetParamList()
{
    auto list = std::make_unique<TStringList>();
    const QStringList args = CommandLineArguments();
    // An empty argument stays an empty entry, so positions match the raw arguments;
    // JoinCommandLine later leaves it out.
    for (const QString &argument : args)
        list->Add(argument.isEmpty() ? QString() : QuoteArgument(argument));
    return list;
}

// The words after the program name are joined without quotes, so an argument holding a blank
// cannot be told from two arguments in the result.
QString GetParamsText()
{
    const QStringList args = CommandLineArguments();
    QStringList words;
    for (int i = 1; i < args.size(); ++i) {
        if (!args[i].isEmpty()) words << args[i];
    }
    return words.join(QLatin1Char(' '));
}

QString RemoveSwitch(const QString &name, bool withValue, TStringList *list)
{
    std::unique_ptr<TStringList> own;
    // A list passed in is edited in place and stays the caller's; without one a temporary copy of
    // the current arguments is used and only the text comes back.
    if (!list) {
        own = GetParamList();
        list = own.get();
    }
    // The search runs from the end and stops at the first hit, so of a repeated switch only the
    // last is removed. Entry 0, the program, is never touched.
    for (int i = list->Count() - 1; i >= 1; --i) {
        if (IsSwitch(list->Strings(i), name)) {
            // The value goes first: deleting the switch before it would shift the value to
            // position i.
            if (withValue && i + 1 < list->Count()) list->Delete(i + 1);
            list->Delete(i);
            break;
        }
    }
    return JoinCommandLine(*list);
}

QString StripCloneSwitches()
{
    // The three calls share one list, each continuing where the one before stopped; only the last
    // text is needed. "prog -clone 3.0 -meta db" ends as "prog db".
    auto list = GetParamList();
    RemoveSwitch(QStringLiteral("clone"), true, list.get());
    RemoveSwitch(QStringLiteral("meta"), false, list.get());
    return RemoveSwitch(QStringLiteral("npc"), false, list.get());
}

QString CommandLineWithSwitch(const QString &name, const QString &value)
{
    auto list = GetParamList();
    const QString quoted = QuoteArgument(value);
    for (int i = 1; i < list->Count(); ++i) {
        if (IsSwitch(list->Strings(i), name)) {
            // The entry after an existing switch is replaced, and a switch at the end gets its
            // value appended. Only the first occurrence is changed, the same one FindSwitchValue
            // reads.
            if (i + 1 < list->Count())
                list->SetStrings(i + 1, quoted);
            else
                list->Add(quoted);
            return JoinCommandLine(*list);
        }
    }
    return JoinCommandLine(*list) + QStringLiteral(" -") + name + QLatin1Char(' ') + quoted;
}

bool GetCloneInfo(int &index, QString &nextCommandLine)
{
    index = 0;
    nextCommandLine.clear();
    QString value;
    if (!FindSwitchValue(QStringLiteral("clone"), value)) return false;
    const qsizetype dot = value.indexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    bool okN = false, okM = false;
    const int n = value.left(dot).trimmed().toInt(&okN);
    const int m = value.mid(dot + 1).trimmed().toInt(&okM);
    // Both parts must be whole numbers, with a count of at least 1 and an index of at least 0;
    // anything else is treated like a missing switch, with index 0 and no next line.
    if (!okN || !okM || n <= 0 || m < 0) return false;
    index = m;
    // The value is count.index, with the index starting at 0. "3.0" gives index 0 and a next line
    // with "3.1"; "3.2" gives index 2 and an empty next line, which ends the chain.
    if (m + 1 < n)
        nextCommandLine = CommandLineWithSwitch(QStringLiteral("clone"),
                                                QStringLiteral("%1.%2").arg(n).arg(m + 1));
    return true;
}

QString HandOverLogins(const QString &logins)
{
    // Logins never travel on the command line, where every local user can read them: they go
    // into a file of the user's private runtime folder (mode 0600) that the new program reads
    // once and removes.
    QTemporaryFile file(RuntimeSubfolder(QStringLiteral("handover")) +
                        QStringLiteral("/logins-XXXXXX"));
    // The file has to outlive this object, since another process reads it; SessionLoginsText
    // removes it.
    file.setAutoRemove(false);
    if (!file.open())
        throw EOSError(0,
                       QStringLiteral("Cannot hand over the logins: %1").arg(file.errorString()));
    // Set before the first byte is written, so the logins are never in the file under wider
    // permissions. SessionLoginsText also refuses a file with group or other bits.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(logins.toUtf8());
    file.close();
    // Only the bare file name is passed on; the receiving side adds the folder itself and rejects
    // names with a "/".
    return kHandOverPrefix + QFileInfo(file.fileName()).fileName();
}

QString SessionLoginsText()
{
    auto &state = State();
    if (state.SessionLoginsTaken) return state.SessionLogins;
    // Set before anything is read, so a refused or unreadable file gives empty logins on later
    // calls as well instead of another attempt. SetCommandLine clears it.
    state.SessionLoginsTaken = true;
    const QString value = SwitchValue(QStringLiteral("pw"));
    // A value without the prefix is taken as the logins themselves.
    if (!value.startsWith(kHandOverPrefix)) {
        state.SessionLogins = value;
        return value;
    }
    // Only a plain file name inside the private folder is accepted, so the switch cannot make
    // the program read or remove any other file.
    const QString name = value.mid(kHandOverPrefix.size());
    state.SessionLogins.clear();
    // Refusing a leading dot also rules out "..". The names HandOverLogins makes begin with
    // "logins-" and pass.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    const QString path = RuntimeSubfolder(QStringLiteral("handover")) + QLatin1Char('/') + name;
    struct stat info {};
    // lstat looks at a symbolic link itself, which then fails the regular-file test. The file must
    // belong to the effective user, and mask 077 refuses group or other permissions: mode 0600
    // passes, 0640 leaves 040 and is refused.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return QString();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) state.SessionLogins = QString::fromUtf8(file.readAll());
    file.close();
    // Removed even when opening failed, so a handed-over file that passed the checks serves one
    // attempt only.
    QFile::remove(path);
    return state.SessionLogins;
}

// ---- Interface language ----------------------------------------------------------------------

QString UserLanguageAbbr()
{
    // The first two letters of the locale name, so "de_AT" gives "DE".
    return QLocale().name().left(2).toUpper();
}

bool IsSupportedUILanguage(const QString &code)
{
    // The added semicolon lets the last entry match like the others: "EN;DE" becomes "EN;DE;",
    // which contains "DE;".
    return (SupportedUILanguages.toUpper() + QLatin1Char(';'))
        .contains(code.toUpper() + QLatin1Char(';'));
}

QString UILanguage()
{
    const QString user = UserLanguageAbbr();
    return IsSupportedUILanguage(user) ? user : DefaultUILanguage;
}

QString AppendUILanguage(const QString &name)
{
    return name + QLatin1Char(',') + UILanguage();
}

QString HelpFileBaseName()
{
    return QStringLiteral("help.") + UILanguage();
}

QString LanguageName(int localeId)
{
    // Primary language ids of Windows locale ids for the languages the program meets.
    static const QHash<int, QLocale::Language> languages = {
        {0x01, QLocale::Arabic},     {0x02, QLocale::Bulgarian},  {0x04, QLocale::Chinese},
        {0x05, QLocale::Czech},      {0x06, QLocale::Danish},     {0x07, QLocale::German},
        {0x08, QLocale::Greek},      {0x09, QLocale::English},    {0x0A, QLocale::Spanish},
        {0x0B, QLocale::Finnish},    {0x0C, QLocale::French},     {0x0D, QLocale::Hebrew},
        {0x0E, QLocale::Hungarian},  {0x10, QLocale::Italian},    {0x11, QLocale::Japanese},
        {0x12, QLocale::Korean},     {0x13, QLocale::Dutch},      {0x14, QLocale::NorwegianBokmal},
        {0x15, QLocale::Polish},     {0x16, QLocale::Portuguese}, {0x18, QLocale::Romanian},
        {0x19, QLocale::Russian},    {0x1A, QLocale::Croatian},   {0x1B, QLocale::Slovak},
        {0x1D, QLocale::Swedish},    {0x1F, QLocale::Turkish},    {0x22, QLocale::Ukrainian},
        {0x23, QLocale::Belarusian}, {0x25, QLocale::Estonian},   {0x26, QLocale::Latvian},
        {0x27, QLocale::Lithuanian}, {0x3F, QLocale::Kazakh},
    };
    // The low ten bits of a locale id are the primary language and the rest the regional variant,
    // so 0x0407 and 0x0807 both reduce to 0x07, German.
    const auto it = languages.constFind(localeId & 0x3FF);
    if (localeId == 0 || it == languages.constEnd()) return QStringLiteral("{Neutral}");
    return QLocale::languageToString(it.value());
}

QString ThreadLanguageName()
{
    return QLocale::languageToString(QLocale().language());
}

bool IsEnglishLocale()
{
    return QLocale().language() == QLocale::English;
}

// ---- Path macros -----------------------------------------------------------------------------

QString ExpandEnvVars(const QString &text)
{
    if (!text.contains(QLatin1Char('%'))) return text;
    static const QRegularExpression variable(QStringLiteral("%([A-Za-z_][A-Za-z0-9_]*)%"));
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString result;
    qsizetype copied = 0;
    auto it = variable.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // The position in copied does not move for an unknown name, so its text is carried along
        // with the next piece.
        if (!environment.contains(match.captured(1))) continue; // unknown names stay as they are
        result += text.mid(copied, match.capturedStart() - copied);
        result += environment.value(match.captured(1));
        copied = match.capturedEnd();
    }
    // Adds what follows the last replaced variable. With HOME as "/home/u" and FOO unset,
    // "%HOME%/x%FOO%" becomes "/home/u/x%FOO%". Inserted values are not searched again.
    result += text.mid(copied);
    return result;
}

QString ReplacePathMacros(const QString &text)
{
    QString result = text;
    // The values are functions so that a path is worked out only when its macro occurs. Folders
    // lose their trailing "/", so a macro followed by "/name" gives no double separator.
    const std::pair<const QString &, std::function<QString()>> macros[] = {
        {MacroExePath, [] { return WithoutTrailingSeparator(ExePath()); }},
        {MacroExeDrive, [] { return ExeDrive(); }},
        {MacroCfgPath, [] { return WithoutTrailingSeparator(AppConfigPath()); }},
        {MacroTempPath, [] { return WithoutTrailingSeparator(QDir::tempPath()); }},
        {MacroPrivPath, [] { return WithoutTrailingSeparator(PrivPath); }},
        {MacroAppTempPath, [] { return WithoutTrailingSeparator(AppTempPath); }},
        {MacroExeName, [] { return QFileInfo(ProgramPath()).absoluteFilePath(); }},
    };
    for (const auto &[macro, value] : macros) {
        // Stops once no "$" is left, which relies on every macro name containing one. A macro is
        // replaced once; a second occurrence of it stays in the text.
        if (!result.contains(QLatin1Char('$'))) break;
        if (result.contains(macro, Qt::CaseInsensitive)) ReplaceFirst(result, macro, value());
    }
    return result;
}

QString ExpandPathMacros(const QString &text)
{
    if (text.isEmpty()) return QString();
    // Environment variables come first, so a variable's value may itself contain a path macro.
    QString result = ReplacePathMacros(ExpandEnvVars(text));
    const bool relative = result.contains(QLatin1String("./")) ||
                          result.contains(QLatin1String(".\\")) ||
                          result.contains(QLatin1String(".."));
    // Only text that looks like a path is made absolute: from "/opt/app", "../data" becomes
    // "/opt/data", while a plain word such as "data" is returned unchanged.
    if (relative || result.startsWith(QLatin1Char('/')))
        result = QDir::cleanPath(QDir::current().absoluteFilePath(result));
    return result;
}

QString ExpandPathToUNC(const QString &text)
{
    // No network form is built; the answer is that of ExpandPathMacros.
    return ExpandPathMacros(text);
}

// ---- Program-wide state and hooks ------------------------------------------------------------

bool IsShuttingDown()
{
    // The flag lets shutdown be announced before Qt begins its own teardown; clearing it does not
    // hide that teardown.
    return State().Closing || QCoreApplication::closingDown();
}

void SetClosingFlag(bool closing)
{
    State().Closing = closing;
}

int WordVersion()
{
    // Without a hook the answer is -1, so callers have to treat that as no known version;
    // ExcelVersion works alike.
    return WordVersionHook ? WordVersionHook() : -1;
}

int ExcelVersion()
{
    return ExcelVersionHook ? ExcelVersionHook() : -1;
}

void HandleApplicationException(std::exception_ptr error) noexcept
{
    try {
        // The hook runs inside the try block, so an exception it raises is handled below; leaving
        // this noexcept function would end the program.
        if (ApplicationExceptionHook) {
            ApplicationExceptionHook(error);
            return;
        }
        // Rethrowing is the way to learn the type of the stored exception. The pointer must not be
        // null here, as rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // The silent abort ends an action without a message.
    } catch (const std::exception &e) {
        qWarning("Unhandled exception: %s", e.what());
    } catch (...) {
        // The last handler never raises: what it cannot name goes to the log.
        qWarning("Unhandled exception of unknown type");
    }
}
