/*
 * Tests how the program reads its surroundings: its own name and paths, command line switches,
 * logins handed to a new copy, interface language and path macros. Many tests install an argument
 * list with SetCommandLine, where item 0 is the program, and then call functions that read that
 * shared list. The settings are globals that outlive a test, so the fixture resets them
 * afterwards. A fresh runtime folder per test keeps files such as handed-over logins apart from
 * those of a running program.
 */
#include "lumivane/foundation/environment.h"

#include "platform/rtl/strings.h"
#include "platform/system/system_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, so no test runs against the real runtime
        // folder.
        ASSERT_TRUE(runtime.isValid());
        SetSystemRuntimeFolder(runtime.path());
        savedLocale = QLocale();
    }
    // Leftovers would change later results: MayCheckServicesFile, for one, answers false while
    // ClipboardMode or RunFromTempFolder is set.
    void TearDown() override
    {
        SetCommandLine(QStringList());
        SetSystemRuntimeFolder(QString());
        SupportedUILanguages.clear();
        DefaultUILanguage = "EN";
        PrivPath.clear();
        AppTempPath.clear();
        ClipboardMode = false;
        RunFromTempFolder = false;
        WordVersionHook = nullptr;
        QLocale::setDefault(savedLocale);
    }

    QTemporaryDir runtime;
    QLocale savedLocale;
};

TEST_F(EnvironmentTest, ProgramNameAndPaths)
{
    SetCommandLine({"/opt/apps/DATA.EXE"});
    // The program name is recased to a capital and small letters, while the config file keeps the
    // spelling on disk: DATA.EXE gives "Data" but DATA.xml.
    EXPECT_EQ(ProgramName(), "Data");
    EXPECT_EQ(ExePath(), "/opt/apps/");
    EXPECT_EQ(AppConfigFileName(), "/opt/apps/DATA.xml");
    EXPECT_EQ(AppConfigPath(), "/opt/apps/");
    SetCommandLine({"/usr/bin/lumivane"});
    EXPECT_EQ(ProgramName(), "Lumivane");
    EXPECT_EQ(AppConfigFileName(), "/usr/bin/lumivane.xml");
    EXPECT_EQ(SessionMarkName(), "Lumivane_Os_Session_Mark");
    EXPECT_TRUE(ProgramUserName("FileMap").startsWith("Lumivane_FileMap_"));
    EXPECT_EQ(ProgramUserName("FileMap"), "Lumivane_FileMap_" + CurrentUserName());
    EXPECT_FALSE(CurrentUserName().isEmpty());
}

TEST_F(EnvironmentTest, VersionTexts)
{
    InitVersionStrings();
    // The short text is the first three of the four parts.
    EXPECT_EQ(VersionText(), "3.8.7");
    EXPECT_EQ(FullVersionText(), "3.8.7.422");
}

TEST_F(EnvironmentTest, SessionMarkTellsTheFirstRun)
{
    // The mark's name contains the program name, so a name of its own keeps this test apart from
    // marks set for other programs.
    SetCommandLine({"/usr/bin/sessiontest"});
    EXPECT_TRUE(IsFirstRunInSession());
    SetSessionMark();
    EXPECT_FALSE(IsFirstRunInSession());
    EXPECT_NO_THROW(SetSessionMark()); // already there
}

// Index is -1 when the switch is absent. HasValue can be false with a valid Index, namely when the
// switch is the last argument.
struct TSwitchCase {
    QStringList Args;
    const char *Name;
    int Index;
    bool HasValue;
    const char *Value;
};

TEST_F(EnvironmentTest, SwitchParsing)
{
    // The first match wins: with -title at 1 and -TITLE at 3, the index is 1 and the value "My
    // Data".
    const TSwitchCase cases[] = {
        {{"prog", "/Pf", "dir"}, "pf", 1, true, "dir"},
        {{"prog", "-PF", "dir"}, "pf", 1, true, "dir"},
        {{"prog", "bus.zqm", "-pf"}, "pf", 2, false, ""},   // last: no value
        {{"prog", "-pf", "-test"}, "pf", 1, true, "-test"}, // the next argument even when a switch
        {{"prog", "-pfx", "a"}, "pf", -1, false, ""},       // whole name only
        {{"prog", "pf", "a"}, "pf", -1, false, ""},         // needs "-" or "/"
        {{"prog", "-", "a"}, "", -1, false, ""},
        {{"prog", "-title", "My Data", "-TITLE", "x"}, "title", 1, true, "My Data"},
        {{"prog", "-dbreserve", "/data/r.gdb"}, "DBReserve", 1, true, "/data/r.gdb"},
        {{"-pf", "a"}, "pf", -1, false, ""}, // argument 0 is the program, never a switch
    };
    for (const auto &c : cases) {
        SetCommandLine(c.Args);
        EXPECT_EQ(FindSwitchIndex(c.Name), c.Index) << c.Args.join(' ').toStdString();
        // The stale text proves that the out parameter is emptied even when the result is false.
        QString value = "stale";
        EXPECT_EQ(FindSwitchValue(c.Name, value), c.HasValue) << c.Args.join(' ').toStdString();
        EXPECT_EQ(value, c.Value) << c.Args.join(' ').toStdString();
        // This form returns "" both for a missing switch and for one without a value;
        // FindSwitchIndex tells the two apart.
        EXPECT_EQ(SwitchValue(c.Name), c.Value);
    }
}

TEST_F(EnvironmentTest, StartFlagsFromSwitches)
{
    // Both prefixes and mixed case are accepted, and an unknown switch is passed over without an
    // error.
    SetCommandLine({"prog", "/SETUP", "-debug", "-Clipboard", "-examine", "-inactive", "-ik",
                    "-npc", "-pc", "-designer", "-unknownswitch"});
    ReadStartSwitches();
    EXPECT_TRUE(SetupMode);
    EXPECT_TRUE(DebugMode);
    EXPECT_TRUE(ClipboardMode);
    EXPECT_TRUE(ExamineMode);
    EXPECT_TRUE(InactiveMode);
    EXPECT_TRUE(InfoKioskMode);
    // The two login flags are separate: -npc clears this one and -pc sets the next, so both can be
    // given together.
    EXPECT_FALSE(RememberLogins);
    EXPECT_TRUE(ForceRememberLogins);
    EXPECT_FALSE(IsInteractive);          // offscreen: no desktop
    EXPECT_FALSE(DesignerMode);           // needs a desktop
    EXPECT_FALSE(MayCheckServicesFile()); // clipboard mode

    SetCommandLine({"prog", "bus.zqm"});
    // A second read must also clear flags that the first one set, not just add new ones.
    ReadStartSwitches();
    EXPECT_FALSE(SetupMode);
    EXPECT_FALSE(ClipboardMode);
    EXPECT_TRUE(RememberLogins);
    EXPECT_FALSE(ForceRememberLogins);
    EXPECT_TRUE(MayCheckServicesFile());
    EXPECT_EQ(VersionText(), "3.8.7");
}

TEST_F(EnvironmentTest, OnDemandSwitches)
{
    // These modes are looked up in the current arguments when asked, so no ReadStartSwitches call
    // is needed here.
    SetCommandLine({"prog", "-TEST", "/list"});
    EXPECT_TRUE(IsTestMode());
    EXPECT_TRUE(IsListMode());
    EXPECT_FALSE(IsTempMode());
    EXPECT_FALSE(IsMetaMode());
    EXPECT_FALSE(MayCheckServicesFile());
    SetCommandLine({"prog", "-nsf"});
    EXPECT_FALSE(MayCheckServicesFile());
    SetCommandLine({"prog"});
    // With no switch left on the command line, this global alone must stop the check.
    RunFromTempFolder = true;
    EXPECT_FALSE(MayCheckServicesFile());
}

TEST_F(EnvironmentTest, ParamListQuotesArgumentsWithBlanks)
{
    SetCommandLine({"/usr/bin/lumivane", "/data/My Bus.zqm", "-title", "\"quoted", "", "-x"});
    auto list = GetParamList();
    // The program and the empty argument both count, which makes six.
    ASSERT_EQ(list->Count(), 6);
    EXPECT_EQ(list->Strings(1), "\"/data/My Bus.zqm\"");
    EXPECT_EQ(list->Strings(2), "-title");
    // The plain text leaves out the program and the empty argument and adds no quotes, so it
    // cannot be split back into the same arguments.
    EXPECT_EQ(GetParamsText(), "/data/My Bus.zqm -title \"quoted -x");
}

// Expected is the whole remaining command line, the program included.
struct TRemoveCase {
    QStringList Args;
    const char *Name;
    bool WithValue;
    const char *Expected;
};

TEST_F(EnvironmentTest, RemoveSwitch)
{
    // WithValue decides about the argument after the switch: with false, "-clone 3.1" loses just
    // the switch and 3.1 stays behind. Of several matches the last is removed, whereas
    // FindSwitchIndex reports the first.
    const TRemoveCase cases[] = {
        {{"prog", "a.zqm", "-clone", "3.1", "-x"}, "clone", true, "prog a.zqm -x"},
        {{"prog", "a.zqm", "-clone", "3.1", "-x"}, "clone", false, "prog a.zqm 3.1 -x"},
        {{"prog", "-meta", "a", "/META"}, "meta", false, "prog -meta a"}, // the last one goes
        {{"prog", "a", "-clone"}, "clone", true, "prog a"},               // no value to drop
        {{"prog", "a"}, "npc", false, "prog a"},
    };
    for (const auto &c : cases) {
        SetCommandLine(c.Args);
        EXPECT_EQ(RemoveSwitch(c.Name, c.WithValue), c.Expected) << c.Args.join(' ').toStdString();
    }
    SetCommandLine({"prog", "-clone", "2.0", "-meta", "b.zqm", "-npc", "-debug"});
    // -clone goes with its value, but -meta and -npc go alone, so b.zqm after -meta survives.
    EXPECT_EQ(StripCloneSwitches(), "prog b.zqm -debug");
}

TEST_F(EnvironmentTest, CommandLineWithSwitchAppendsOrReplaces)
{
    SetCommandLine({"prog", "a.zqm"});
    EXPECT_EQ(CommandLineWithSwitch("title", "Sales"), "prog a.zqm -title Sales");
    SetCommandLine({"prog", "/TITLE", "Old", "a.zqm"});
    // A replaced value leaves the switch where it was and as it was spelled.
    EXPECT_EQ(CommandLineWithSwitch("title", "New"), "prog /TITLE New a.zqm");
    SetCommandLine({"prog", "a.zqm", "-title"});
    // A switch at the end without a value gets one; no second switch is added.
    EXPECT_EQ(CommandLineWithSwitch("title", "New"), "prog a.zqm -title New");
}

TEST_F(EnvironmentTest, CommandLineWithSwitchKeepsValuesWhole)
{
    // A value with blanks or quotes must come back as one argument on the next start.
    const QStringList values = {"Sales and Stock", "say \"hi\"", "tab\there", "plain"};
    for (const QString &value : values) {
        SetCommandLine({"/usr/bin/lumivane", "/data/My Bus.zqm"});
        // QProcess::splitCommand undoes the quoting, so the check is on the arguments a new
        // process would get, not on how the line is written.
        const QStringList appended = QProcess::splitCommand(CommandLineWithSwitch("title", value));
        EXPECT_EQ(appended, QStringList({"/usr/bin/lumivane", "/data/My Bus.zqm", "-title", value}))
            << value.toStdString();
        SetCommandLine({"/usr/bin/lumivane", "-title", "old", "x"});
        const QStringList replaced = QProcess::splitCommand(CommandLineWithSwitch("title", value));
        EXPECT_EQ(replaced, QStringList({"/usr/bin/lumivane", "-title", value, "x"}))
            << value.toStdString();
    }
}

// Value is "count.index" with the index counted from 0. "3.1" is the second of three and leads on
// to "3.2"; "3.2" is the last, so nothing follows.
struct TCloneCase {
    const char *Value;
    bool Valid;
    int Index;
    const char *NextValue; // "" when no next command line
};

TEST_F(EnvironmentTest, CloneInfo)
{
    // Blanks around the numbers are allowed. A missing part, a part that is no number, a negative
    // index and an index not below the count ("0.0") are refused.
    const TCloneCase cases[] = {
        {"3.1", true, 1, "3.2"},     {"3.2", true, 2, ""}, {"0.0", false, 0, ""},
        {" 2 . 0 ", true, 0, "2.1"}, {"3", false, 0, ""},  {"x.1", false, 0, ""},
        {"2.-1", false, 0, ""},
    };
    for (const auto &c : cases) {
        SetCommandLine({"prog", "-clone", c.Value});
        int index = -1;
        QString next;
        EXPECT_EQ(GetCloneInfo(index, next), c.Valid) << c.Value;
        // For a refused value the out parameters are not checked, so callers should look at the
        // result first.
        if (!c.Valid) continue;
        EXPECT_EQ(index, c.Index) << c.Value;
        if (QString(c.NextValue).isEmpty()) {
            EXPECT_TRUE(next.isEmpty()) << c.Value;
        } else {
            EXPECT_EQ(next, QString("prog -clone ") + c.NextValue) << c.Value;
        }
    }
    SetCommandLine({"prog"});
    int index = -1;
    QString next;
    EXPECT_FALSE(GetCloneInfo(index, next));
}

TEST_F(EnvironmentTest, LoginsAreHandedOverThroughAPrivateFile)
{
    const QString logins = "db1,alice,secret;db2,bob,pass word";
    const QString value = HandOverLogins(logins);
    // The value ends up on a command line, which other users can list, so it must not hold the
    // password itself.
    EXPECT_FALSE(value.contains("secret"));
    const QString folder = RuntimeSubfolder("handover");
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(folder + "/" + files[0]).constData(), &info), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    SetCommandLine({"prog", "-pw", value});
    EXPECT_EQ(SessionLoginsText(), logins);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()); // removed once read
    EXPECT_EQ(SessionLoginsText(), logins);                     // kept for the run
}

TEST_F(EnvironmentTest, LoginHandOverRefusesOtherFiles)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("keep.txt");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    // A path that climbs out, a full path, a hidden name and a missing file all give an empty text
    // without an exception. The file must also survive, because reading a handed-over file removes
    // it.
    for (const QString &value :
         {QString("@handover:../../") + victim, QString("@handover:") + victim,
          QString("@handover:.hidden"), QString("@handover:missing")}) {
        SetCommandLine({"prog", "-pw", value});
        EXPECT_EQ(SessionLoginsText(), "") << value.toStdString();
    }
    EXPECT_TRUE(QFile::exists(victim));
    // A plain value keeps the switch's old meaning.
    SetCommandLine({"prog", "-pw", "db,user,pw"});
    EXPECT_EQ(SessionLoginsText(), "db,user,pw");
}

TEST_F(EnvironmentTest, InterfaceLanguage)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SupportedUILanguages = "RU;EN";
    DefaultUILanguage = "EN";
    // The user's language is reported even when the program does not support it; UILanguage then
    // falls back to the default, here DE to EN.
    EXPECT_EQ(UserLanguageAbbr(), "DE");
    EXPECT_EQ(UILanguage(), "EN");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The answer follows the locale at the time of the call, so it is not kept from the German
    // round.
    EXPECT_EQ(UILanguage(), "RU");
    EXPECT_EQ(AppendUILanguage("Main,Strings"), "Main,Strings,RU");
    EXPECT_EQ(HelpFileBaseName(), "help.RU");
    EXPECT_FALSE(IsEnglishLocale());
    // A plain text search: a one-letter code matches inside a longer one.
    EXPECT_TRUE(IsSupportedUILanguage("u"));
    EXPECT_TRUE(IsSupportedUILanguage("ru"));
    EXPECT_FALSE(IsSupportedUILanguage("DE"));
}

TEST_F(EnvironmentTest, LanguageNames)
{
    EXPECT_EQ(LanguageName(0), "{Neutral}");
    EXPECT_EQ(LanguageName(1033), "English");
    EXPECT_EQ(LanguageName(1049), "Russian");
    // An id without a known language gives the same text as 0.
    EXPECT_EQ(LanguageName(0x3FE), "{Neutral}");
}

TEST_F(EnvironmentTest, PathMacros)
{
    SetCommandLine({"/opt/lv/bin/lumivane"});
    PrivPath = "/home/u/.local/share/lumivane/";
    AppTempPath = "/home/u/.cache/lumivane/Temp";
    // Macro names ignore case. Folders that end in a slash do not double it: "/opt/lv/bin/" before
    // "/a/" gives "/opt/lv/bin/a/". $ExeDrive$ becomes empty, as paths here have no drive.
    struct {
        const char *Text;
        QString Expected;
    } cases[] = {
        {"$exepath$/a/$ExePath$", "/opt/lv/bin/a/$ExePath$"}, // only the first occurrence
        {"$CfgPath$/x.xml", "/opt/lv/bin/x.xml"},
        {"$PrivPath$/data", "/home/u/.local/share/lumivane/data"},
        {"$AppTempPath$/f", "/home/u/.cache/lumivane/Temp/f"},
        {"$TEMPPATH$/f", QDir::tempPath() + "/f"},
        {"$ExeName$", "/opt/lv/bin/lumivane"},
        {"$ExeDrive$/data", "/data"},
        {"no macros", "no macros"},
        {"$Unknown$", "$Unknown$"},
    };
    for (const auto &c : cases) EXPECT_EQ(ReplacePathMacros(c.Text), c.Expected) << c.Text;
}

TEST_F(EnvironmentTest, ExpandPathMacros)
{
    qputenv("LV_TEST_FOLDER", "/srv/lv");
    EXPECT_EQ(ExpandEnvVars("%LV_TEST_FOLDER%/a"), "/srv/lv/a");
    // An unset variable keeps its percent signs, and so does a lone one, instead of turning into
    // nothing.
    EXPECT_EQ(ExpandEnvVars("%LV_NOT_SET_ANYWHERE%/a"), "%LV_NOT_SET_ANYWHERE%/a");
    EXPECT_EQ(ExpandEnvVars("100%"), "100%");
    EXPECT_EQ(ExpandPathMacros(""), "");
    // A leading ".." is resolved against the current folder, but a plain relative path such as
    // "Data/x" stays relative.
    EXPECT_EQ(ExpandPathMacros("../Data"), QDir::cleanPath(QDir::currentPath() + "/../Data"));
    EXPECT_EQ(ExpandPathMacros("Data/x"), "Data/x");
    // Variables are replaced before the path is cleaned: /srv/lv/sub/../b becomes /srv/lv/b.
    EXPECT_EQ(ExpandPathMacros("%LV_TEST_FOLDER%/sub/../b"), "/srv/lv/b");
    qunsetenv("LV_TEST_FOLDER");
}

TEST_F(EnvironmentTest, TemporaryFolderTest)
{
    const QString temp = QDir::tempPath();
    EXPECT_TRUE(IsInTempFolder(temp + "/x/prog"));
    EXPECT_TRUE(IsInTempFolder(temp + "/prog"));
    EXPECT_FALSE(IsInTempFolder("/usr/bin/prog"));
    const QString parent = QFileInfo(temp).absolutePath();
    // The test is wider than "below the temporary folder": with /tmp this path is /Temp2/prog, and
    // it counts too.
    EXPECT_TRUE(IsInTempFolder(QDir(parent).filePath("Temp2/prog")));
}

TEST_F(EnvironmentTest, OfficeVersionsFromHooks)
{
    EXPECT_EQ(WordVersion(), -1);
    WordVersionHook = [] { return 16; };
    EXPECT_EQ(WordVersion(), 16);
    // Each program has a hook of its own; without one the version is -1, whatever the Word hook
    // says.
    EXPECT_EQ(ExcelVersion(), -1);
}

} // namespace
