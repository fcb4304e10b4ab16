/*
 * Tests the folder and file helpers: where the program keeps its data, how it names, copies, moves
 * and clears files, how it compares versions and how it starts other programs. The fixture points
 * all base folders into a temporary runtime folder through a TFolderEnvironment, so nothing
 * touches the user's own files. The helpers read the environment last given to
 * SetFolderEnvironment; a test that changes its env field has to call that again before the change
 * counts. ProcessTest adds a small script that records its arguments, to show what a started
 * program really receives.
 */
#include "lumivane/foundation/folders.h"

#include "foundation_system_support.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/sync_util.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/system/ini_files.h"
#include "platform/system/os_error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing, an unreadable and an empty file all give an empty array, so tests that care about the
// difference check for existence separately.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the missing parent folders too. A failed ASSERT_TRUE returns from this helper alone and
// the calling test goes on, which is also why the function must return void.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test gets its own runtime folder and its own env, so files left by one test cannot be seen
// by another.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.ProgramName = QStringLiteral("Lumivane");
        // The real path of the test program, so that FileVersionText can recognise it as the
        // program's own file.
        env.ProgramFile = QCoreApplication::applicationFilePath();
        env.FullVersionText = QStringLiteral("3.8.7.422");
        env.HelpFileBaseName = QStringLiteral("help.EN");
        env.UserDataBase = Root("appdata");
        env.DocumentsBase = Root("docs");
        env.CommonDataBase = Root("common");
        env.TempBase = Root("tmp");
        env.ServicesFile = Root("services");
        env.CurrentUserName = [] { return QStringLiteral("alice"); };
        // The temporary base is made up front; the other base folders are left for the helpers to
        // create when they need them.
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
    }
    // The folder environment is shared by the process, so the defaults must be back before the
    // next test.
    void TearDown() override { RestoreFolderEnvironment(); }

    QString Root(const QString &rel) const { return runtime.dir.path() + QLatin1Char('/') + rel; }
    QString Root(const char *rel) const { return Root(QString::fromUtf8(rel)); }

    RuntimeFolder runtime;
    TFolderEnvironment env;
};

TEST_F(FoldersTest, UserFoldersAndFixedFiles)
{
    const QString user = Root("appdata/Lumivane");
    EXPECT_EQ(GetUserDataFolder(), user);
    EXPECT_TRUE(QFileInfo(user).isDir());
    // created tells whether asking for the path must also have made the folder.
    struct Case {
        QString actual;
        QString expected;
        bool created;
    };
    // All the getters run while this table is built, before the first check. The title for
    // GetDataAreaXmlFile shows the cleaning: slash and colon become underscores, quotes are
    // dropped and the rest is cut to 32 characters, which here leaves a blank before ".xml".
    const Case cases[] = {
        {GetUserTempFolder(), user + "/Temp", true},
        {GetBackupFolder(), user + "/Backup", true},
        {GetDataAreaFolder(), user + "/DataArea", true},
        {GetDraftsFolder(), user + "/DataArea/Drafts", false},
        {GetDesignerFolder(), user + "/Designer", false},
        {GetInetCacheFolder(), user + "/InetCache", false},
        {GetRenovationFolder(), user + "/InetCache/Renovation", false},
        {GetUserDataFile(), user + "/userdata.dat", false},
        {GetSelfInfoFile(), user + "/Lumivane.inf", false},
        {GetMailBookFile(), user + "/MailBook.zqm", false},
        {GetExamineXmlFile(), user + "/Examine.xml", false},
        {GetTaskEditFile(), user + "/TaskEdit.zqm", false},
        {GetTextHeapXmlFile(), user + "/TextHeap.xml", false},
        {GetCarouselFile(), user + "/Designer/carousel.zqm", false},
        {GetUserTempFileName(QStringLiteral("X.dat")), user + "/Temp/LumivaneX.dat", false},
        {GetBufferXmlFile(), user + "/Temp/LumivaneBuf.xml", false},
        {GetViewXmlFile(), user + "/Temp/LumivaneView.xml", false},
        {GetViewFile(), user + "/Temp/LumivaneView.zqm", false},
        {GetDataAreaXmlFile(QStringLiteral("a/b:c \"quoted\" and a long tail of text")),
         user + "/DataArea/a_b_c quoted and a long tail of .xml", false},
        {GetTempFolder(), Root("tmp/"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(c.actual, c.expected);
        if (c.created) {
            EXPECT_TRUE(QFileInfo(c.actual).isDir());
        }
    }
    // Asking for the Designer folder and for a file in it must not create it.
    EXPECT_FALSE(QFileInfo::exists(user + "/Designer"));
}

TEST_F(FoldersTest, UserFolderSwitchAndPortableFolder)
{
    env.UserFolderSwitch = Root("mine");
    SetFolderEnvironment(env);
    // The folder from the switch is used as given, without the program name that is added below
    // the normal base.
    EXPECT_EQ(GetUserDataFolder(), Root("mine"));

    // A plain file where a folder is needed makes creation fail for every user, root included,
    // which permissions would not.
    WriteBytes(Root("afile"), "x");
    env.UserFolderSwitch = Root("afile/sub"); // cannot be made: the next choice is taken
    SetFolderEnvironment(env);
    EXPECT_EQ(GetUserDataFolder(), Root("appdata/Lumivane"));

    env.RunsFromRemovableDrive = true;
    // From a removable drive the data goes beside the program's bin folder: stick/bin/lumivane
    // gives stick/Lumivane. The switch still names the folder that cannot be made, so it does not
    // get in the way.
    env.ProgramFile = Root("stick/bin/lumivane");
    QDir().mkpath(Root("stick/bin"));
    SetFolderEnvironment(env);
    EXPECT_EQ(GetUserDataFolder(), Root("stick/Lumivane"));
}

TEST_F(FoldersTest, DefaultsComeFromTheProgramEnvironment)
{
    const QStringList saved = CommandLineArguments();
    SetCommandLine({QStringLiteral("/opt/apps/DATA"), QStringLiteral("-PF"), Root("portable")});
    // The defaults are taken from the command line, so this call has to come after SetCommandLine.
    RestoreFolderEnvironment();
    EXPECT_EQ(FolderEnvironment().ProgramName, QStringLiteral("Data"));
    EXPECT_EQ(FolderEnvironment().ProgramFile, QStringLiteral("/opt/apps/DATA"));
    EXPECT_EQ(FolderEnvironment().FullVersionText, FullVersionText());
    EXPECT_EQ(GetUserDataFolder(), Root("portable"));
    EXPECT_EQ(GetSelfInfoFile(), Root("portable/Data.inf"));
    // The arguments are shared by the process. They go back before TearDown restores the defaults,
    // which would otherwise be built from "/opt/apps/DATA".
    SetCommandLine(saved);
}

TEST_F(FoldersTest, CommonFolderIsSharedWithTheGroupOnly)
{
    const QString common = GetCommonDataFolder();
    ASSERT_EQ(common, Root("common/Lumivane"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(common).constData(), &st), 0);
    // A common umask of 022 would turn 0770 into 0750 on creation, so the group's write permission
    // has to be set explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0770u);

    env.CommonDataBase = Root("afile2/x");
    WriteBytes(Root("afile2"), "x");
    SetFolderEnvironment(env);
    // Unlike the user folder there is no next choice: the result is empty, and callers must expect
    // that.
    EXPECT_EQ(GetCommonDataFolder(), QString());
}

TEST_F(FoldersTest, SelfInformationKeepsTheHighestVersion)
{
    UpdateSelfInfo();
    // The ini object holds the file as it was when loaded, so a new one is made after later
    // updates.
    TMemIniFile first(GetSelfInfoFile());
    EXPECT_EQ(first.ReadString("Current", "FileVersion", ""), QStringLiteral("3.8.7.422"));
    EXPECT_EQ(first.ReadString("MaxVer", "FileVersion", ""), QStringLiteral("3.8.7.422"));
    EXPECT_EQ(first.ReadString("Current", "Path", ""), env.ProgramFile);

    env.FullVersionText = QStringLiteral("3.8.10.1");
    env.ProgramFile = Root("newer/lumivane");
    SetFolderEnvironment(env);
    UpdateSelfInfo();
    env.FullVersionText = QStringLiteral("3.8.9.900");
    env.ProgramFile = Root("older/lumivane");
    SetFolderEnvironment(env);
    UpdateSelfInfo();
    TMemIniFile ini(GetSelfInfoFile());
    EXPECT_EQ(ini.ReadString("Current", "FileVersion", ""), QStringLiteral("3.8.9.900"));
    EXPECT_EQ(ini.ReadString("MaxVer", "FileVersion", ""), QStringLiteral("3.8.10.1"));
    // The path belongs to the highest version and must not be taken over by the older copy that
    // ran last.
    EXPECT_EQ(ini.ReadString("MaxVer", "Path", ""), Root("newer/lumivane"));

    // A copy in a temporary folder will soon be gone, so it leaves no trace, even with a version
    // that would be the highest.
    env.RunsFromTempFolder = true;
    env.FullVersionText = QStringLiteral("9.9.9.9");
    SetFolderEnvironment(env);
    const QByteArray before = ReadBytes(GetSelfInfoFile());
    UpdateSelfInfo();
    EXPECT_EQ(ReadBytes(GetSelfInfoFile()), before);
}

TEST_F(FoldersTest, SelfInformationIsNotWrittenWhileAnotherCopyHoldsIt)
{
    // Writes the file first, so that there is content to compare after the refused update.
    UpdateSelfInfo();
    const QByteArray before = ReadBytes(GetSelfInfoFile());
    // The mutex name is derived from the file's path, so holder and update meet on the same one.
    SystemContender holder(
        {QStringLiteral("mutex"), TMyMutex::MutexName(GetSelfInfoFile()), QStringLiteral("-1")});
    // Without this wait the update might get the mutex first and the test would pass or fail by
    // chance.
    ASSERT_TRUE(holder.WaitReady());
    env.FullVersionText = QStringLiteral("4.0.0.0");
    // A short limit keeps the test quick; the update waits this long and then throws.
    env.FileMutexTimeoutMs = 200;
    SetFolderEnvironment(env);
    EXPECT_THROW(UpdateSelfInfo(), EMutexTimeout);
    EXPECT_EQ(ReadBytes(GetSelfInfoFile()), before);
}

TEST_F(FoldersTest, UserOptions)
{
    // Nothing is saved yet, so the name comes from the environment's CurrentUserName.
    EXPECT_EQ(GetSavedUserName(), QStringLiteral("alice"));
    SaveUserName(QStringLiteral("Борис"));
    EXPECT_EQ(GetSavedUserName(), QStringLiteral("Борис"));
    WriteUserOption(QStringLiteral("Theme"), QStringLiteral("dark"));
    // Option names ignore case when read back.
    EXPECT_EQ(ReadUserOption(QStringLiteral("theme")), QStringLiteral("dark"));
    TStringList in;
    in.Add(QStringLiteral("a=1"));
    in.Add(QStringLiteral("b=two"));
    WriteUserSection(QStringLiteral("Grid"), &in);
    TStringList out;
    ReadUserSection(QStringLiteral("Grid"), &out);
    // The lines of a section come back complete and in the order written.
    EXPECT_EQ(out.Text(), in.Text());
    // The file is not UTF-8: each of the five Cyrillic letters takes one byte.
    EXPECT_TRUE(
        ReadBytes(GetUserDataFile()).contains("Name=\xC1\xEE\xF0\xE8\xF1")); // code page 1251
}

TEST_F(FoldersTest, FileKindsByExtension)
{
    WriteBytes(Root("x.dbf"), "");
    WriteBytes(Root("y.DB"), "data");
    // The kind tests share one signature, so a row can name the function to call. mustExist adds a
    // look at the disk to the check of the extension.
    struct Case {
        const char *name;
        bool (*test)(const QString &, bool);
        QString file;
        bool mustExist;
        bool expected;
    };
    // With the flag, a file of zero bytes fails although it exists; without it the extension alone
    // decides. A web address passes even with the flag, since there is nothing on disk to look at.
    const Case cases[] = {
        {"empty table file, flag", IsTableFile, Root("x.dbf"), true, false},
        {"empty table file, no flag", IsTableFile, Root("x.dbf"), false, true},
        {"table file upper case", IsTableFile, Root("y.DB"), true, true},
        {"web address", IsTableFile, QStringLiteral("https://host/x.dbf"), true, true},
        {"missing sql", IsSqlFile, Root("none.sql"), true, false},
        {"xml data kinds", IsXmlDataFile, QStringLiteral("a.CDS"), false, true},
        {"html kinds", IsHtmlFile, QStringLiteral("a.shtml"), false, true},
        {"data file", IsDataFile, QStringLiteral("a.zqc"), false, true},
        {"no extension", IsTextFile, QStringLiteral("README"), false, false},
        {"empty name", IsXlsFile, QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.test(c.file, c.mustExist), c.expected);
    }
    // The relation goes one way: a .zqx file counts as a zqm file, but not the reverse.
    EXPECT_TRUE(IsZqmFile(QStringLiteral("bus.ZQX")));
    EXPECT_FALSE(IsZqxFile(QStringLiteral("bus.zqm")));
    // The list may be parted by line breaks, semicolons and blanks. Whole extensions are compared
    // without case, so ".abc" does not match "f.ab".
    EXPECT_TRUE(MatchesFileExt(QStringLiteral(".a\r\n.b; .c"), QStringLiteral("f.C")));
    EXPECT_TRUE(MatchesFileExt(QStringLiteral(".Txt"), QStringLiteral("f.tXT")));
    EXPECT_FALSE(MatchesFileExt(QStringLiteral(".abc"), QStringLiteral("f.ab")));
}

TEST_F(FoldersTest, ExtensionChanges)
{
    struct Case {
        QString actual;
        const char *expected;
    };
    // The dot in the folder "/d.x" must not be taken for the start of an extension. A backup name
    // puts a tilde before the old extension, or ends in ".~" when there is none, and an empty name
    // stays empty.
    const Case cases[] = {
        {ChangeExtToXml(QStringLiteral("/d/bus.zqm")), "/d/bus.xml"},
        {ChangeExtToZqc(QStringLiteral("/d.x/bus")), "/d.x/bus.zqc"},
        {ChangeExtToZqm(QString()), ""},
        {BackupFileName(QStringLiteral("/d/bus.zqm")), "/d/bus.~zqm"},
        {BackupFileName(QStringLiteral("/d/bus")), "/d/bus.~"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

TEST_F(FoldersTest, UniqueFileNames)
{
    const QString dir = Root("u");
    WriteBytes(dir + "/Report.xls", "x");
    WriteBytes(dir + "/Report2.xls", "x");
    // Numbering starts at 2 for files. Report2.xls is taken, so the answer is Report3.xls; the
    // form with brackets has its own names, where (2) is still free.
    EXPECT_EQ(MakeUniqueFileName(QStringLiteral("Report.xls"), dir, false, false),
              dir + "/Report3.xls");
    EXPECT_EQ(MakeUniqueFileName(QStringLiteral("Report.xls"), dir, false, true),
              dir + "/Report(2).xls");
    // A counter at the end is cut off before the search, so "Fresh (2).xls" gives Fresh.xls when
    // that is free.
    EXPECT_EQ(MakeUniqueFileName(dir + "/Fresh (2).xls", QString(), false, false),
              dir + "/Fresh.xls");
    // With the third argument true the file is also created, which reserves the name. Report3.xls
    // is still free here because the first call merely proposed it.
    const QString made = MakeUniqueFileName(dir + "/Report (2).xls", QString(), true, false);
    EXPECT_EQ(made, dir + "/Report3.xls");
    EXPECT_TRUE(QFileInfo(made).isFile());
    // Without name and folder the result is the program name in the temporary folder.
    EXPECT_EQ(MakeUniqueFileName(QString(), QString(), false, false), Root("tmp/Lumivane"));

    WriteBytes(Root("blocker"), "x");
    // A file that cannot be created gives an empty name; without creation the same name is
    // returned although its folder cannot exist.
    EXPECT_EQ(MakeUniqueFileName(QStringLiteral("a.txt"), Root("blocker/sub"), true, false),
              QString());
    EXPECT_EQ(MakeUniqueFileName(QStringLiteral("a.txt"), Root("blocker/sub"), false, false),
              Root("blocker/sub/a.txt"));
}

TEST_F(FoldersTest, UniqueFolderNamesAndTempFiles)
{
    QDir().mkpath(Root("f/Work"));
    // Folder numbers start at 1, not at 2 as for files. The first call creates nothing, so the
    // second gets Work1 again and makes it, and the third moves on to Work2.
    EXPECT_EQ(MakeUniqueFolderName(Root("f/Work"), false), Root("f/Work1"));
    EXPECT_EQ(MakeUniqueFolderName(Root("f/Work"), true), Root("f/Work1"));
    EXPECT_EQ(MakeUniqueFolderName(Root("f/Work"), false), Root("f/Work2"));
    // A name this short comes back unchanged, with no number added.
    EXPECT_EQ(MakeUniqueFolderName(QStringLiteral("ab"), true), QStringLiteral("ab"));
    const QString sub = MakeTempSubfolder(QStringLiteral("Session"));
    EXPECT_EQ(sub, Root("tmp/Session"));
    EXPECT_TRUE(QFileInfo(sub).isDir());

    const QString temp = CreateTempFileIn(Root("f"), QStringLiteral("zqtemp"));
    EXPECT_TRUE(QFileInfo(temp).isFile());
    // The prefix is cut to three characters, so "zqtemp" gives "zqt", as "Lumivane" gives "Lum"
    // below.
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(QStringLiteral("zqt")));
    EXPECT_EQ(CreateTempFileIn(Root("none/x"), QStringLiteral("a")), QString());
    EXPECT_TRUE(QFileInfo(CreateProgramTempFile()).fileName().startsWith(QStringLiteral("Lum")));
    EXPECT_FALSE(IsFolderReadOnly(Root("f")));
    // A folder that does not exist counts as read-only, since nothing can be written there.
    EXPECT_TRUE(IsFolderReadOnly(Root("none")));
}

TEST_F(FoldersTest, ClearFolderRemovesContentsButNotWhatLinksPointTo)
{
    const QString target = Root("clear/target");
    WriteBytes(target + "/a.txt", "a");
    WriteBytes(target + "/sub/deep/b.txt", "b");
    // A read-only file must not stop the clearing.
    QFile::setPermissions(target + "/a.txt", QFile::ReadOwner);
    WriteBytes(Root("outside/keep.txt"), "k");
    // Clearing has to remove the link itself and not go through it to the files outside.
    ASSERT_TRUE(QFile::link(Root("outside"), target + "/link"));

    const QString old = QDir::currentPath();
    // The short relative path must lead to the real folder; otherwise the refusal could not be
    // told from a folder that was not found.
    QDir::setCurrent(Root("clear"));
    ClearFolder(QStringLiteral("target"), true); // six characters: refused
    QDir::setCurrent(old);
    EXPECT_TRUE(QFileInfo::exists(target + "/a.txt"));

    // The second argument decides about the folder itself: false empties it and keeps it, true
    // removes it as well.
    ClearFolder(target, false);
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Hidden and system entries are included, so that nothing left behind escapes the check.
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(Root("outside/keep.txt")));
    ClearFolder(target, true);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(FoldersTest, VersionTextComparison)
{
    struct Case {
        const char *a;
        const char *b;
        int parts;
        int sign;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 4, 0}, {"2", "10", 1, -1},           {"3.10", "3.9", 2, 1},
        {"", "0", 4, 0},        {"1.2.3.4", "1.2.3.5", 3, 0}, {"1.2.3.4", "1.2.3.5", 9, -1},
        {"1.0", "1.0", 0, 0},   {"1.b", "1.a", 2, 1},         {"2..5", "2.5", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r =
            CompareVersionText(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.parts);
        // Reduces the result to -1, 0 or 1, because its sign is the contract and not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_LT(CompareVersionNumbers({3, 8, 7, 422}, {3, 9, 0, 0}, 4), 0);
    // Just 3 and 8 are compared, so the higher third part makes no difference.
    EXPECT_EQ(CompareVersionNumbers({3, 8, 7, 422}, {3, 8, 9, 0}, 2), 0);
}

TEST_F(FoldersTest, OwnVersionOnlyOtherFilesHaveNone)
{
    // The version comes from the environment's text, because the file on disk is not read for it.
    EXPECT_EQ(FileVersionText(env.ProgramFile), QStringLiteral("3.8.7.422"));
    EXPECT_EQ(FileMajorVersion(env.ProgramFile), 3);
    EXPECT_EQ(GetOwnFileVersion(), QStringLiteral("3.8.7.422"));
    WriteBytes(Root("other.so"), "x");
    // Any other file gives question marks as text and -1 as a number, so callers can tell
    // "unknown" from version 0.
    EXPECT_EQ(FileVersionText(Root("other.so")), QStringLiteral("?.?.?.?"));
    EXPECT_EQ(FileMajorVersion(Root("other.so")), -1);
    EXPECT_EQ(GetFileVersionText(Root("other.so"), true), QStringLiteral("?.?.?.?"));
    EXPECT_EQ(GetVersionValue(Root("missing"), QStringLiteral("FileVersion"), true), QString());
}

TEST_F(FoldersTest, PathHelpers)
{
    struct QuoteCase {
        const char *in;
        const char *out;
    };
    // Quotes are added once and not doubled. A text that starts with a slash is passed through
    // even with a blank in it, unlike in GetParamList, which does quote such a path.
    for (const QuoteCase &c : {QuoteCase{"-pf", "-pf"},
                               {"My File", "\"My File\""},
                               {"\"My File\"", "\"My File\""},
                               {"", ""},
                               {"plain", "plain"},
                               {"/x y", "/x y"}})
        EXPECT_EQ(QuoteParam(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // The path is changed in place: the part after the old base, "/sub/f.txt", is put behind the
    // new one.
    QString p = QStringLiteral("/old/base/sub/f.txt");
    EXPECT_TRUE(RebasePath(QStringLiteral("/new"), QStringLiteral("/old/base"), p));
    EXPECT_EQ(p, QStringLiteral("/new/sub/f.txt"));
    EXPECT_FALSE(RebasePath(QString(), QStringLiteral("/a"), p));

    p = QStringLiteral("/Data/Bus/x.zqm");
    // The prefix ignores case, and a slash at its end makes no difference.
    EXPECT_TRUE(ReplacePathPrefix(QStringLiteral("/mnt/d"), QStringLiteral("/data/"), p));
    EXPECT_EQ(p, QStringLiteral("/mnt/d/Bus/x.zqm"));
    p = QStringLiteral("/database/x");
    // A prefix must end at a whole folder name, so "/data" does not fit "/database".
    EXPECT_FALSE(ReplacePathPrefix(QStringLiteral("/n"), QStringLiteral("/data"), p));

    EXPECT_TRUE(IsLastPathPart(QStringLiteral("/a/b/Temp"), QStringLiteral("temp")));
    EXPECT_FALSE(IsLastPathPart(QStringLiteral("/Temp/b"), QStringLiteral("temp")));
    // The name has to stand behind a folder; alone it does not count as a last part.
    EXPECT_FALSE(IsLastPathPart(QStringLiteral("Temp"), QStringLiteral("temp")));
    // Characters not allowed in Windows file names become underscores, except the double quote,
    // which is dropped: h|i"j gives h_ij.
    EXPECT_EQ(MakeSafeFileName(QStringLiteral("a*b/c:d<e>f?g\\h|i\"j"), 100),
              QStringLiteral("a_b_c_d_e_f_g_h_ij"));
    EXPECT_EQ(MakeSafeFileName(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(FileNameInFolder(QStringLiteral("/x/y/z.txt"), QStringLiteral("/q")),
              QStringLiteral("/q/z.txt"));
    EXPECT_EQ(AppendProgramName(QStringLiteral("/opt")), QStringLiteral("/opt/Lumivane"));
    // An empty folder stays empty, so a folder that could not be made does not turn into a path at
    // the root.
    EXPECT_EQ(AppendProgramName(QString()), QString());
}

TEST_F(FoldersTest, FindFileInParentsWalksUp)
{
    WriteBytes(Root("p/help/help.EN.htm"), "h");
    QDir().mkpath(Root("p/a/b/c"));
    // The subfolder is tried below the start folder and then below each parent, here up to p.
    EXPECT_EQ(
        FindFileInParents(Root("p/a/b/c"), QStringLiteral("help"), QStringLiteral("help.EN.htm")),
        Root("p/help/help.EN.htm"));
    // Without a subfolder the file must lie directly in one of the folders, and p holds it one
    // level deeper.
    EXPECT_EQ(FindFileInParents(Root("p/a/b/c"), QString(), QStringLiteral("help.EN.htm")),
              QString());
    WriteBytes(Root("p/a/b/c/here.txt"), "x");
    EXPECT_EQ(FindFileInParents(Root("p/a/b/c"), QString(), QStringLiteral("here.txt")),
              Root("p/a/b/c/here.txt"));

    // The search starts from the program's place, so moving ProgramFile moves the search.
    env.ProgramFile = Root("p/a/bin/lumivane");
    SetFolderEnvironment(env);
    EXPECT_EQ(FindAnyHelpFile(), Root("p/help/help.EN.htm"));
    WriteBytes(Root("p/a/common/help/help.EN.chm"), "c");
    // The file under common/help wins as soon as it exists, so the earlier find was not
    // remembered.
    EXPECT_EQ(FindAnyHelpFile(), Root("p/a/common/help/help.EN.chm"));
}

TEST_F(FoldersTest, SizesAreSixtyFourBitAndMissingFilesHaveNoDate)
{
    const QString big = Root("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 5 GiB is more than 32 bits can hold: a size cut to 32 bits would come out as 1073741824.
        // The inner block closes the file before its size is read.
        ASSERT_TRUE(f.resize(5LL * 1024 * 1024 * 1024)); // sparse: no disk space used
    }
    EXPECT_EQ(FileSizeByName(big), 5368709120LL);
    EXPECT_EQ(FileSizeByName(Root("missing")), -1);
    EXPECT_EQ(FileSizeByName(QString()), -1);
    EXPECT_EQ(FileDateTime(Root("missing")), -1);
    EXPECT_EQ(FileDateTime(QString()), -1);
    // Dates are counted as days since 30 December 1899 in local time. Both ends are labelled UTC
    // so that a change to summer time cannot shift the difference.
    const double now =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
            .msecsTo(QDateTime(QDate::currentDate(), QTime::currentTime(), Qt::UTC)) /
        86400000.0;
    // Allows one minute, written as a fraction of a day.
    EXPECT_NEAR(FileDateTime(big), now, 60.0 / 86400.0);
}

TEST_F(FoldersTest, CopyMoveAndDelete)
{
    WriteBytes(Root("c/src.txt"), "new");
    WriteBytes(Root("c/out/dst.txt"), "old");
    CopyFileTo(Root("c/src.txt"), Root("c/out/dst.txt"), true);
    EXPECT_EQ(ReadBytes(Root("c/out/dst.txt")), QByteArray("new"));
    // The folders on the way to the target are made as needed.
    CopyFileTo(Root("c/src.txt"), Root("c/made/here/dst.txt"), false);
    EXPECT_EQ(ReadBytes(Root("c/made/here/dst.txt")), QByteArray("new"));
    // The paths differ as text, so the helper must compare the files behind them; opening the
    // target for writing would otherwise empty the source.
    CopyFileTo(Root("c/src.txt"), Root("c/./src.txt"), false); // the same file: nothing
    EXPECT_EQ(ReadBytes(Root("c/src.txt")), QByteArray("new"));
    EXPECT_THROW(CopyFileTo(Root("c/none.txt"), Root("c/x.txt"), false), EOSError);

    WriteBytes(Root("c/a.txt"), "A");
    MoveFileReplacing(Root("c/a.txt"), Root("c/out/dst.txt"));
    EXPECT_EQ(ReadBytes(Root("c/out/dst.txt")), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(Root("c/a.txt")));
    // The first move took the source away, so this one has nothing to move.
    EXPECT_THROW(MoveFileReplacing(Root("c/a.txt"), Root("c/b.txt")), EOSError);

    // The result tells whether the file is gone, so a file that never existed is a success.
    EXPECT_TRUE(DeleteFileIfExists(Root("c/none")));
    EXPECT_TRUE(DeleteFileIfExists(Root("c/src.txt")));
    EXPECT_FALSE(QFileInfo::exists(Root("c/src.txt")));
}

TEST_F(FoldersTest, ShellCopyCopiesMasksAndFolders)
{
    WriteBytes(Root("s/one.txt"), "1");
    WriteBytes(Root("s/noext"), "2");
    WriteBytes(Root("s/sub/three.txt"), "3");
    // As on Windows, "*.*" takes names without a dot and folders as well. The mask copies the
    // contents of s straight into the target.
    EXPECT_TRUE(ShellCopyFiles(Root("s/*.*"), Root("t/stage"), true));
    EXPECT_EQ(ReadBytes(Root("t/stage/one.txt")), QByteArray("1"));
    EXPECT_EQ(ReadBytes(Root("t/stage/noext")), QByteArray("2"));
    EXPECT_EQ(ReadBytes(Root("t/stage/sub/three.txt")), QByteArray("3"));
    // Without a mask the folder itself is copied, so its name appears below the target.
    EXPECT_TRUE(ShellCopyFiles(Root("s/sub"), Root("t/two"), false));
    EXPECT_EQ(ReadBytes(Root("t/two/sub/three.txt")), QByteArray("3"));
    // The last argument chooses how a failure is told: false returns false, true throws.
    EXPECT_FALSE(ShellCopyFiles(QString(), Root("t"), false));
    try {
        ShellCopyFiles(Root("s/x"), QString(), true);
        // Reached when nothing was thrown; without it the test would pass in silence.
        FAIL() << "no exception";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid filename"));
    }
    EXPECT_FALSE(ShellCopyFiles(Root("s/missing.txt"), Root("t"), false));
    EXPECT_THROW(ShellCopyFiles(Root("s/missing.txt"), Root("t"), true), EOSError);
}

TEST_F(FoldersTest, LineFilesAndIniShortcuts)
{
    const QString file = Root("lines/list.txt");
    // Neither the file nor its folder exists yet; both are made.
    AddLineToFile(file, QStringLiteral("первая"));
    WriteBytes(Root("lines/x"), "");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Empty lines at the end must be dropped before the next line is added, so "second" follows
    // the first line directly.
    f.write("\r\n\r\n");
    f.close();
    AddLineToFile(file, QStringLiteral("second"));
    EXPECT_EQ(ReadBytes(file), CodePageEncode(QStringLiteral("первая\r\nsecond\r\n")));
    // With true the old content is replaced.
    AppendLineToFile(file, QStringLiteral("only"), true);
    EXPECT_EQ(ReadFileText(file), QStringLiteral("only\r\n"));
    EXPECT_THROW(ReadFileText(Root("lines/none")), EFOpenError);

    // The last entry has no line break, so one must be put in first or the two entries would run
    // together. This file uses plain line feeds, not the CR LF of the list above.
    WriteBytes(env.ServicesFile, "smtp 25/tcp");
    AddServicesLine(QStringLiteral("lvbus   3055/tcp"));
    EXPECT_EQ(ReadBytes(env.ServicesFile), QByteArray("smtp 25/tcp\nlvbus   3055/tcp\n"));

    const QString ini = Root("lines/a.ini");
    EXPECT_EQ(IniReadString(ini, "S", "K", "dflt"), QStringLiteral("dflt"));
    IniWriteString(ini, "S", "K", "v");
    // A write without a section name is dropped; the list of sections below proves that no
    // nameless one was made.
    IniWriteString(ini, "", "K", "ignored");
    EXPECT_EQ(IniReadString(ini, "S", "K", "dflt"), QStringLiteral("v"));
    EXPECT_EQ(IniReadString(ini, "S", "", "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(TMemIniFile(ini).ReadSections(), QStringList({QStringLiteral("S")}));
}

// Captures what would go to the desktop's URL handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Qt calls this slot by the name given as text to setUrlHandler, so a new name here has to be
    // changed there too.
    void Open(const QUrl &url) { urls << url; }
};

TEST_F(FoldersTest, DesktopOpeningGoesToTheUrlHandler)
{
    UrlCatcher catcher;
    // With these handlers in place QDesktopServices hands the address to the catcher and no
    // program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
    WriteBytes(Root("doc.txt"), "d");
    ShellDoVerb(Root("doc.txt"), QStringLiteral("open"));
    ShowOpenWithDialog(Root("doc.txt"));
    ShellMailTo(QStringLiteral("help@example.org"));
    // 42 is the result of a successful start, as it is for the script further down.
    EXPECT_EQ(ShellExecuteFile(Root("doc.txt"), QString(), QString()), 42);
    ShellDoVerb(QString(), QStringLiteral("open")); // nothing
    // The handlers refer to a local object, so they are removed before the ASSERT below, which
    // could leave the test early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    // Five calls, four addresses: the empty file name opened nothing.
    ASSERT_EQ(catcher.urls.size(), 4);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(Root("doc.txt")));
    EXPECT_EQ(catcher.urls[2], QUrl(QStringLiteral("mailto:help@example.org")));
    EXPECT_EQ(ShellExecuteFile(QString(), QString(), QString()), 2);
    // A verb that cannot be carried out throws instead of being ignored.
    EXPECT_THROW(ShellDoVerb(Root("doc.txt"), QStringLiteral("runas")), EOSError);
}

// Starts real programs inside the folders that the base fixture sets up.
class ProcessTest : public FoldersTest {
protected:
    // A script that writes its arguments, one a line, to out.txt in its working folder.
    QString Script()
    {
        const QString path = Root("bin/echoargs");
        // The OUT variable overrides the output file, which lets a test choose the place through
        // the inherited environment.
        WriteBytes(
            path,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${OUT:-out.txt}\"\n");
        // WriteBytes creates an ordinary file, so the right to execute has to be added afterwards.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ExeOther | QFile::ReadOther);
        return path;
    }
    // Started programs run on their own, so the output is polled for up to 5 seconds (500 times 10
    // ms). The extra 20 ms let the script finish its remaining lines; after a timeout the result
    // is empty.
    QByteArray WaitForFile(const QString &path)
    {
        for (int i = 0; i < 500 && ReadBytes(path).isEmpty(); ++i) QThread::msleep(10);
        QThread::msleep(20);
        return ReadBytes(path);
    }
};

TEST_F(ProcessTest, ArgumentsArePassedWithoutAShell)
{
    const QString script = Script();
    // Quotes group the text into three arguments, but the semicolon and $HOME must arrive as plain
    // characters, since no shell reads the line.
    EXPECT_EQ(ShellExecuteFile(script, QStringLiteral("\"a b\" \";touch pwned\" $HOME"), QString()),
              42);
    // The output lies beside the script, which shows that an empty folder argument means the
    // program's own folder.
    EXPECT_EQ(WaitForFile(Root("bin/out.txt")), QByteArray("a b\n;touch pwned\n$HOME\n"));
    EXPECT_FALSE(QFileInfo::exists(Root("bin/pwned")));

    // The child gets a copy of the environment when it starts, so the variable can be unset right
    // after the launch.
    qputenv("OUT", Root("launched.txt").toLocal8Bit());
    LaunchCommandLine(QStringLiteral("\"%1\" one \"two words\"").arg(script));
    qunsetenv("OUT");
    EXPECT_EQ(WaitForFile(Root("launched.txt")), QByteArray("one\ntwo words\n"));
    EXPECT_THROW(LaunchCommandLine(Root("bin/none")), EOSError);
}

TEST_F(ProcessTest, RunAsUserNeedsRoot)
{
    const QString script = Script();
    if (::geteuid() != 0) {
        // The two calls differ in the fifth argument alone: false reports the failure as a result,
        // true throws.
        EXPECT_FALSE(RunAsUser(QStringLiteral("nobody"), QString(), QString(), nullptr, false, true,
                               false, script));
        EXPECT_THROW(RunAsUser(QStringLiteral("nobody"), QString(), QString(), nullptr, true, true,
                               false, script),
                     EOSError);
        return;
    }
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const QString shared = Root("shared");
    // The started command runs as another user, who must be able to pass through the runtime
    // folder and write into this one, hence the modes below.
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(runtime.dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    ::chmod(QFile::encodeName(Root("bin")).constData(), 0755);
    bool called = false;
    const QString idFile = shared + "/id.txt";
    // The command writes its own user id to a file. That file is read at once without polling, so
    // with these flags the call must return after the command has ended.
    ASSERT_TRUE(RunAsUser(
        QStringLiteral("nobody"), QString(), QStringLiteral("unused"), [&] { called = true; }, true,
        true, true, QStringLiteral("sh -c \"id -u > %1\"").arg(idFile)));
    EXPECT_TRUE(called);
    // Comparing ids proves the change of user, not just that the command ran.
    EXPECT_EQ(ReadBytes(idFile).trimmed(), QByteArray::number(nobody->pw_uid));
    EXPECT_FALSE(RunAsUser(QStringLiteral("no-such-user-lv"), QString(), QString(), nullptr, false,
                           false, false, script));
}

TEST_F(FoldersTest, QtFileFilterTakesTheClassLibraryFilter)
{
    // Descriptions and masks alternate in the input, parted by "|". A description that already
    // shows its mask in brackets is used as it is.
    EXPECT_EQ(QtFileFilter(QStringLiteral(
                  "Interbase (*.gdb)|*.gdb|Interbase 7.x (*.ib)|*.ib|Any file (*.*)|*.*")),
              QStringLiteral("Interbase (*.gdb);;Interbase 7.x (*.ib);;Any file (*.*)"));
    // Without brackets the mask is added, with blanks in place of the semicolons, as Qt expects.
    EXPECT_EQ(QtFileFilter(QStringLiteral("Tables|*.db;*.dbf")),
              QStringLiteral("Tables (*.db *.dbf)"));
}

TEST_F(FoldersTest, DroppedFilesAndModules)
{
    QMimeData data;
    // The web address in the middle must be left out, while the local files keep their order.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/x/a.zqm")),
                  QUrl(QStringLiteral("https://h/b")),
                  QUrl::fromLocalFile(QStringLiteral("/y/c.dbf"))});
    QDropEvent drop(QPointF(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QPoint point;
    QStringList files;
    EXPECT_TRUE(GetDroppedFiles(&drop, point, files));
    EXPECT_EQ(files, QStringList({QStringLiteral("/x/a.zqm"), QStringLiteral("/y/c.dbf")}));
    EXPECT_EQ(point, QPoint(12, 34));

    // Finds the library among the modules of the running process, so its folder need not be known
    // here.
    EXPECT_TRUE(GetModulePath(QStringLiteral("libc.so.6")).endsWith(QStringLiteral("/libc.so.6")));
    EXPECT_EQ(GetModulePath(QStringLiteral("no-such-module")), QString());
    EXPECT_TRUE(IsNetworkPath(QStringLiteral("//server/share/x")));
    EXPECT_FALSE(IsNetworkPath(Root("tmp")));
    EXPECT_FALSE(IsOnCdRom(Root("tmp")));
    // An empty path has no drive type at all, not even the fixed one.
    EXPECT_FALSE(IsDriveType(QString(), DRIVE_FIXED));
    EXPECT_TRUE(
        GetEnvironmentList().contains(QStringLiteral("LUMIVANE_RUNTIME_DIR=") + runtime.path));
}

} // namespace

#include "folders_test.moc"
