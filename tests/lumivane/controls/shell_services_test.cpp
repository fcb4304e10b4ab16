// File types registered for the user, the open command of a type, and shell icons.
#include "controls_fixture.h"

#include "lumivane/controls/shell_services.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Points the user's data and config folders and one system data folder below the test root, so
// that associations become plain files the tests can write beforehand and read afterwards.
class ShellServicesTest : public ProgramFoldersTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the lines after it use its Root and env.
        ProgramFoldersTest::SetUp();
        folders.DataHome = Root("data");
        folders.ConfigHome = Root("config");
        folders.SystemDataDirs = {Root("system")};
        SetShellFolders(folders);
        exe = env.ProgramFile;
    }
    void TearDown() override
    {
        // The folders are set outside the fixture object, so an empty set is put back before the
        // base cleans up; otherwise the next test would start with these paths.
        SetShellFolders({});
        ProgramFoldersTest::TearDown();
    }

    // Creates the parent folders first and replaces a file that is already there. A failed open
    // ends this helper but not the calling test, which then runs on without the file.
    void Write(const QString &name, const QString &text)
    {
        const QString path = Root(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // A file that is missing or can't be opened reads as an empty string, so a test can't tell it
    // from an empty file.
    QString Read(const QString &name)
    {
        QFile f(Root(name));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }

    // Another program that the system opens the type with.
    void InstallOtherProgramFor(const QString &ext)
    {
        // Two files work together: this entry holds the command, and the list written next names
        // the entry as the default for the MIME type of ext.
        Write(QStringLiteral("system/applications/other.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"));
        Write(
            QStringLiteral("system/applications/mimeapps.list"),
            QStringLiteral("[Default Applications]\n%1=other.desktop;\n").arg(MimeTypeOfExt(ext)));
    }

    TShellFolders folders;
    QString exe;
};

} // namespace

TEST(ShellServices, QuoteExePathAndCommandTest)
{
    // Quoting is done once: a path that already has its quotes comes back unchanged.
    EXPECT_EQ(QuoteExePath(QStringLiteral("/opt/a b/lv")), QStringLiteral("\"/opt/a b/lv\""));
    EXPECT_EQ(QuoteExePath(QStringLiteral("\"/opt/lv\"")), QStringLiteral("\"/opt/lv\""));
    // The match ignores letter case and quotes but wants the program at the start of the command,
    // so "env /opt/lv %f" does not count. An empty command or an empty path gives false.
    const struct {
        const char *command, *exe;
        bool mentions;
    } cases[] = {
        {"/opt/lv %f", "/opt/lv", true},
        {"\"/OPT/LV\" %f", "/opt/lv", true},
        {"env /opt/lv %f", "/opt/lv", false},
        {"", "/opt/lv", false},
        {"/opt/lv", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandMentions(QString::fromLatin1(c.command), QString::fromLatin1(c.exe)),
                  c.mentions)
            << c.command;
}

TEST_F(ShellServicesTest, SwitchValueAssociatesTheTypesOfItsBits)
{
    ApplyAssociationsFromSwitch(5); // bits 0 and 2: zqm and dbf
    for (int i = 0; i < kFileExtCount; ++i) {
        const QString ext = FileExtText(TFileExtItems(i));
        // Types whose bit is clear are checked as well, so an association too many fails here.
        EXPECT_EQ(IsAssociatedWith(ext, exe), i == 0 || i == 2) << ext.toStdString();
    }
    const QString entry = Read(QStringLiteral("data/applications/lumivane.desktop"));
    // arg fills %1 alone; %f has no digit after the percent sign and stays in the text as it is.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"%1\" %f").arg(exe)));
    // The MIME types stand in bit order, zqm from bit 0 before dbf from bit 2.
    EXPECT_TRUE(entry.contains(
        QStringLiteral("MimeType=%1;%2;")
            .arg(MimeTypeOfExt(QStringLiteral("zqm")), MimeTypeOfExt(QStringLiteral("dbf")))));
    // The program's own type gets a type definition for its extension.
    const QString package = Read(QStringLiteral("data/mime/packages/lumivane-zqm.xml"));
    EXPECT_TRUE(package.contains(QStringLiteral("<glob pattern=\"*.zqm\"/>")));
    EXPECT_TRUE(package.contains(QStringLiteral("type=\"application/x-lumivane-zqm\"")));

    TAssociator associator;
    // A new associator reads the state back as the same mask, 1 + 4 = 5.
    EXPECT_EQ(associator.AssnList().Bits(), 5u);
}

TEST_F(ShellServicesTest, OtherProgramsEntriesSurvive)
{
    // The comment line, the blank line and the second section are there to be preserved; the
    // comparison after the removal covers the whole text.
    const QString others =
        QStringLiteral("# kept\n[Default Applications]\ntext/plain=gedit.desktop;\n"
                       "\n[Added Associations]\ntext/plain=gedit.desktop;\n");
    Write(QStringLiteral("config/mimeapps.list"), others);
    // 127 is 1111111 in binary, so the seven lowest bits are set.
    ApplyAssociationsFromSwitch(127);
    const QString all = Read(QStringLiteral("config/mimeapps.list"));
    EXPECT_TRUE(all.contains(QStringLiteral("text/plain=gedit.desktop;")));
    EXPECT_TRUE(all.contains(QStringLiteral("%1=lumivane.desktop").arg(MimeTypeOfExt("sql"))));

    ApplyAssociationsFromSwitch(0);
    // Equality of the whole file means that removal leaves no emptied section or stray line
    // behind.
    EXPECT_EQ(Read(QStringLiteral("config/mimeapps.list")), others);
    for (int i = 0; i < kFileExtCount; ++i)
        EXPECT_FALSE(IsAssociatedWith(FileExtText(TFileExtItems(i)), exe)) << i;
    EXPECT_FALSE(QFileInfo::exists(Root("data/mime/packages/lumivane-zqm.xml")));
}

TEST_F(ShellServicesTest, UnassociateIfOursLeavesAnotherProgramsDefault)
{
    Write(QStringLiteral("config/mimeapps.list"),
          QStringLiteral("[Default Applications]\n%1=other.desktop;\n").arg(MimeTypeOfExt("xml")));
    Write(QStringLiteral("data/applications/other.desktop"),
          QStringLiteral("[Desktop Entry]\nExec=other %f\n"));
    // The default for xml names other.desktop and not exe, so the call must leave it alone.
    UnassociateIfOurs(QStringLiteral("xml"), exe);
    EXPECT_EQ(GetUserOpenCommand(QStringLiteral("xml")), QStringLiteral("other %f"));
}

TEST_F(ShellServicesTest, StateListNamesTheCurrentHandlers)
{
    InstallOtherProgramFor(QStringLiteral("sql"));
    // Bit 0 alone is set, so sql keeps the system's handler and cds has none.
    ApplyAssociationsFromSwitch(1);
    TAssociator associator;
    const QStringList states = associator.GetStateList()->ToStringList();
    ASSERT_EQ(states.size(), kFileExtCount);
    // The list has three kinds of answer: empty for this program, the command in parentheses for
    // another one, and a fixed text where nothing opens the type.
    EXPECT_EQ(states[ext_zqm], QString());
    EXPECT_EQ(states[ext_sql], QStringLiteral("(other %f)"));
    EXPECT_EQ(states[ext_cds], QStringLiteral("(No Association)"));
}

TEST_F(ShellServicesTest, UserChoiceComesBeforeTheSystemOne)
{
    InstallOtherProgramFor(QStringLiteral("db"));
    EXPECT_EQ(GetOpenCommand(QStringLiteral("db")), QStringLiteral("other %f"));
    Associate(QStringLiteral("db"), QStringLiteral("Lumivane"), QStringLiteral("Lumivane file"),
              exe);
    // The class command still shows the system's program after the user's choice is stored, while
    // the two checks below it follow the user's choice.
    EXPECT_EQ(GetClassOpenCommand(QStringLiteral("db")), QStringLiteral("other %f"));
    EXPECT_TRUE(IsUserAssociatedWith(QStringLiteral("db"), exe));
    EXPECT_TRUE(IsAssociatedWith(QStringLiteral("db"), exe));
}

TEST_F(ShellServicesTest, ShellIconBitmapsHaveTheirSizes)
{
    TBitmap small, large;
    GetSmallShellIconBitmap(Root("data"), &small, false);
    EXPECT_EQ(small.Image().size(), QSize(16, 16));
    // A path without a file must still give a bitmap of the full size.
    DrawLargeShellIcon(QStringLiteral("/no/such/file"), &large);
    EXPECT_EQ(large.Image().size(), QSize(LargeShellIconSize(), LargeShellIconSize()));
    QDir().mkpath(Root("folder"));
    TBitmap folder;
    // The path is passed in quotes, which must not keep the folder from being found.
    DrawSmallShellIcon16(QStringLiteral("\"") + Root("folder") + QStringLiteral("\""), &folder,
                         true);
    EXPECT_EQ(folder.Image().size(), QSize(16, 16));
    // The right size alone would also fit a blank bitmap, so the pixels are scanned until one
    // differs from the ground colour.
    bool drawn = false;
    for (int y = 0; y < 16 && !drawn; ++y)
        for (int x = 0; x < 16 && !drawn; ++x)
            drawn = QColor(folder.Image().pixel(x, y)) != ShellIconBackground;
    EXPECT_TRUE(drawn) << "a folder shows an icon, not just the ground colour";
}
