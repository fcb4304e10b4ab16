#pragma once
// The program's picture of itself and of the session it runs in: name and paths, version,
// command-line switches, start flags, program-wide settings filled by the configuration, the
// program-wide flags and the hook slots through which later parts of the program offer services
// to earlier ones. Everything is written on the GUI thread during start-up; other threads only read.

#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QWidget;
class TObject;
class TStringList;

// ---- Named constants -------------------------------------------------------------------------

inline const QString MacroExeName = QStringLiteral("$ExeName$");
inline const QString MacroExePath = QStringLiteral("$ExePath$");
inline const QString MacroCfgPath = QStringLiteral("$CfgPath$");
inline const QString MacroDocPath = QStringLiteral("$DocPath$");
inline const QString MacroExeDrive = QStringLiteral("$ExeDrive$");
inline const QString MacroNetPath = QStringLiteral("$NetPath$");
inline const QString MacroTempPath = QStringLiteral("$TempPath$");
inline const QString MacroPrivPath = QStringLiteral("$PrivPath$");
inline const QString MacroAppTempPath = QStringLiteral("$AppTempPath$");
inline const QString HelpDeskMacro = QStringLiteral("%HelpDeskURL%");
inline const QString RootBusName = QStringLiteral("MainDataBus");
inline const QString RootNodeName = QStringLiteral("RootNode");
inline const QString FilterFileExt = QStringLiteral(".flt");
inline const QString TempFileExt = QStringLiteral(".$$$");
inline const QString FormatEditBusName = QStringLiteral("FormatEdit");
inline const QString TaskEditBusName = QStringLiteral("TaskEdit");
inline const QString FieldEditBusName = QStringLiteral("FieldEdit");
inline const QString MailBookBusName = QStringLiteral("MailBook");
inline const QString TextHeapBusName = QStringLiteral("TextHeap");
inline const QString ExamineBusName = QStringLiteral("Examine");
inline const QString InetCacheFolderName = QStringLiteral("InetCache");
inline const QString RenovationFolderName = QStringLiteral("Renovation");
inline const QString DataAreaFolderName = QStringLiteral("DataArea");
inline const QString DraftsFolderName = QStringLiteral("Drafts");
inline const QString BackupFolderName = QStringLiteral("Backup");
inline const QString TempFolderName = QStringLiteral("Temp");
inline const QString DesignerFolderName = QStringLiteral("Designer");
inline const QString ReportFolderName = QStringLiteral("Rep");
inline const QString TemplateName = QStringLiteral("carousel");
inline const QString DefaultFontName = QStringLiteral("Tahoma");
inline const QString DefaultUILanguageCode = QStringLiteral("EN");
inline const QString ListSeparator = QStringLiteral(",");
inline const QString UrlSeparator = QStringLiteral("/");
inline const QString PasswordMask = QStringLiteral("*****");
inline const QString NewBusFileName = QStringLiteral("Bus_.zqm");

// ---- Version ---------------------------------------------------------------------------------

extern quint16 VersionMajor;
extern quint16 VersionMinor;
extern quint16 VersionRelease;
extern quint16 VersionBuild;
/// Sets the version numbers (3.8.7, build 422) and their texts.
void InitVersionStrings();
/// "3.8.7".
QString VersionText();
/// "3.8.7.422".
QString FullVersionText();

// ---- Identity and paths ----------------------------------------------------------------------

/// Replaces the command line the environment works on (argument 0 is the program path) and
/// forgets the values kept from the old one. Tests use it to try other command lines.
void SetCommandLine(const QStringList &arguments);
/// The arguments in use: those given to SetCommandLine, else the application's own.
QStringList CommandLineArguments();

/// The program file's base name, lower case with the first character upper case ("Data").
QString ProgramName();
/// The program's folder with a trailing "/".
QString ExePath();
/// The program's drive: always "" here, since paths have no drive letters.
QString ExeDrive();
/// The program's path with the extension ".xml" (the configuration bus file).
QString AppConfigFileName();
/// The configuration file's folder with a trailing "/".
QString AppConfigPath();
/// ProgramName + "_" + text + "_" + CurrentUserName: names of per-user shared objects.
QString ProgramUserName(const QString &text);
/// ProgramName + "_Os_Session_Mark".
QString SessionMarkName();
/// True while no session mark exists: the first start of the program in this login session.
bool IsFirstRunInSession();
/// Places the session mark (it lasts until the session ends). Throws EOSError on failure.
void SetSessionMark();
/// The computer's host name (at most 15 characters), kept after the first call; "" on failure.
QString ComputerName();
/// The login name of the user, kept when first asked on the GUI thread; the computer name when
/// nothing else is known.
QString CurrentUserName();
bool InMainThread();

// ---- Start flags -----------------------------------------------------------------------------

extern bool IsInteractive;         // a desktop exists, so dialogs may be shown
extern bool SetupMode;             // switch setup
extern bool DebugMode;             // switch debug
extern bool ClipboardMode;         // switch clipboard
extern bool ExamineMode;           // switch examine
extern bool InactiveMode;          // switch inactive; the bus editor also sets it
extern bool DesignerMode;          // IsInteractive and switch designer
extern bool DesignerWithoutBus;    // DesignerMode and no bus argument
extern bool InfoKioskMode;         // switch ik
extern bool RememberLogins;        // switch npc absent
extern bool ForceRememberLogins;   // switch pc
extern bool RunFromTempFolder;     // the program file lies in a temporary folder
extern bool RunFromRemovableDrive; // the program lies on a removable medium

/// Reads the start flags from the command line (the program calls it once at start, before any
/// window; tests call it after SetCommandLine).
void ReadStartSwitches();
/// Sets the run-from-temporary and removable-drive flags from the program's path.
void InitializeEnvUtil();
/// True when the file lies in the temporary folder, or in a folder whose name begins with
/// "TEMP" directly below the temporary folder's parent.
bool IsInTempFolder(const QString &fileName);

// ---- Command line ----------------------------------------------------------------------------

/// "-" + name.
QString SwitchArg(const QString &name);
/// Index (1-based) of the first argument "-name" or "/name" (any case); -1 when none.
int FindSwitchIndex(const QString &name);
/// True when the switch is present and not last; the value is the next argument, unchanged.
bool FindSwitchValue(const QString &name, QString &value);
/// The switch's value or "".
QString SwitchValue(const QString &name);
bool IsTestMode();
bool IsTempMode();
bool IsListMode();
bool IsMetaMode();
/// False with nsf or test, when run from a temporary folder, or in clipboard mode.
bool MayCheckServicesFile();
/// A command-line word for the argument: quoted when it holds blanks or quotes (or is empty),
/// so that splitting the command line gives it back whole.
QString QuoteArgument(const QString &argument);
/// Argument 0 to the last, each quoted as QuoteArgument does (the caller owns the list).
std::unique_ptr<TStringList> GetParamList();
/// Arguments 1 to the last joined with single blanks (empty ones skipped).
QString GetParamsText();
/// The command line without the last "-name"/"/name" (and its value when `withValue`).
/// `list` defaults to GetParamList(); it is changed in place.
QString RemoveSwitch(const QString &name, bool withValue, TStringList *list = nullptr);
/// The command line without clone (and its value), meta and npc.
QString StripCloneSwitches();
/// The command line with the switch set to the value (replaced when present, appended
/// otherwise); the value is quoted as the command line needs.
QString CommandLineWithSwitch(const QString &name, const QString &value);
/// Reads the clone switch "N.M": valid when N > 0 and M >= 0; `index` is M; `nextCommandLine`
/// starts clone M + 1 while M + 1 < N, else "".
bool GetCloneInfo(int &index, QString &nextCommandLine);

/// Hands logins (the text of the switch pw) to a program about to be started: writes them to a
/// file only the user can read and returns the value to pass with the switch pw.
QString HandOverLogins(const QString &logins);
/// The logins of switch pw for this run. A handed-over file is read once and removed; its text
/// is kept for later calls. A plain value is taken as it stands.
QString SessionLoginsText();

// ---- Interface language ----------------------------------------------------------------------

/// Two-letter upper-case code of the user's language ("EN", "RU").
QString UserLanguageAbbr();
bool IsSupportedUILanguage(const QString &code);
/// UserLanguageAbbr when supported, else DefaultUILanguage.
QString UILanguage();
/// name + "," + UILanguage.
QString AppendUILanguage(const QString &name);
/// "help." + UILanguage.
QString HelpFileBaseName();
/// Display name of a Windows locale id's language; "{Neutral}" for 0 or an unknown id.
QString LanguageName(int localeId);
QString ThreadLanguageName();
/// True when the user's locale is English.
bool IsEnglishLocale();

// ---- Path macros -----------------------------------------------------------------------------

/// "%NAME%" environment variables expanded; unchanged without "%".
QString ExpandEnvVars(const QString &text);
/// The path macros replaced, each at its first occurrence and without regard to case, in the
/// order $ExePath$ $ExeDrive$ $CfgPath$ $TempPath$ $PrivPath$ $AppTempPath$ $ExeName$; stops as
/// soon as no "$" is left.
QString ReplacePathMacros(const QString &text);
/// ExpandEnvVars, ReplacePathMacros, then the full path when the result is relative with "./",
/// "..", or starts with a separator.
QString ExpandPathMacros(const QString &text);
/// ExpandPathMacros (there is no separate network form of a path here).
QString ExpandPathToUNC(const QString &text);

// ---- Program-wide settings filled by the configuration --------------------------------------

extern QString SupportedUILanguages; // ";"-list of two-letter codes
extern QString DefaultUILanguage;    // "EN"
extern QString SMTPHost;
extern QString POP3Host;
extern int SMTPPort; // 25
/// ";"-list of mail servers the login may reach without TLS (none by default).
extern QString SMTPPlainLoginHosts;
extern int POP3Port; // 110
/// The UDP port of the messages between workstations (45300) and the file holding their shared
/// key (none: messages are not signed).
extern int MailslotPort;
extern QString MailslotKeyFile;
extern QString HelpDeskURL;
extern QString SupportMail;
extern QString UpdateURLBase;
extern QString UpdateKey; // PEM public key that signs downloaded update programs
extern bool DynamicBDEEnabled;
extern bool DynamicBDECollisionFree;
extern QString DynamicBDEPath;
extern QString DynamicBDEConfigFile;
extern QString ProfilePath;
extern QStringList MonthNames; // the system's own long month names
extern QString LoginKey;       // built at run time, never stored
/// Folders behind the macros $PrivPath$ (user data folder) and $AppTempPath$ (the user's Temp
/// folder), set by the folder services when they start.
extern QString PrivPath;
extern QString AppTempPath;

// ---- Program-wide shared state ---------------------------------------------------------------

/// True once the program has started ending itself, or the application object is closing down.
bool IsShuttingDown();
/// Sets the closing flag (the program's own termination sets it once; tests reset it).
void SetClosingFlag(bool closing);
extern bool BreakRequested;
extern int LoginPromptCount;
extern int LoginDialogMs;
inline constexpr bool CompressBusFiles = true;

// ---- Hook slots ------------------------------------------------------------------------------
// Empty until their owners install them; callers test a slot before calling it.

extern std::function<int()> WordVersionHook;
extern std::function<int()> ExcelVersionHook;
/// (key, comma path) -> the memo text of the configuration record of that key.
extern std::function<QString(const QString &key, const QString &commaPath)> ConfigMemoHook;
/// (script text) -> the result of running the text in the active bus.
extern std::function<Variant(const QString &script)> RunScriptHook;
/// (folder, drive) -> true when the folder was burnt.
extern std::function<bool(const QString &folder, const QString &drive)> BurnFolderHook;
/// Starts a support request.
extern std::function<void(TObject *sender)> FeedbackHook;
/// Shows a text in a small window below a control.
extern std::function<void(QWidget *control, const QString &text)> MiniHelpHook;
/// Lets the user pick addresses; true and the text ("a;b") when confirmed.
extern std::function<bool(QString &text)> PickTextHook;
/// Lets the user name a database table (caption); true and the name on OK.
extern std::function<bool(QString &name, const QString &caption)> SelectTableNameHook;
/// Lets the user name a database (caption); true and the name on OK.
extern std::function<bool(QString &name, const QString &caption)> SelectDatabaseNameHook;
/// Opens a bus over the object path; `newProcess` asks for a new program instance.
extern std::function<void(const QString &path, bool newProcess)> OpenBusFileHook;
/// Lets the user pick a text from the text heap; true and the text on OK.
extern std::function<bool(QString &text)> TextHeapHook;
/// Shows the property inspector's application page.
extern std::function<void(TObject *sender)> PropInspectorHook;
/// (number, comma path) -> the help text of the number in that configuration table.
extern std::function<QString(const QString &key, const QString &commaPath)> HelpTextHook;
/// Runs the replacer on an edit control.
extern std::function<void(QWidget *edit, const QString &text)> ReplacerHook;
/// Top-level handler for an exception that reached the event loop (a timer, a queued call).
extern std::function<void(std::exception_ptr)> ApplicationExceptionHook;

/// The major version of the installed word processor / spreadsheet; -1 while the hook is empty.
int WordVersion();
int ExcelVersion();
/// Hands an exception to ApplicationExceptionHook; without a hook the silent abort is dropped
/// and any other exception is written to the Qt warning log. Never throws.
void HandleApplicationException(std::exception_ptr error) noexcept;
