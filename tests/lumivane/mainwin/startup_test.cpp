// The start-up steps in their order: what each failure shows and where the program stops, the
// one-shot switch, the folders, the configuration and its profile.
#include "mainwin_fixture.h"

#include "lumivane/foundation/config_files.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/engine_setup.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/clip_man.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>

namespace {

class StartupTest : public ProgramTest {};

// Compared whole with the text of the box, so it must match the program's string letter for
// letter.
const QString kColourText = QStringLiteral("Cannot operate at color quality less then 256 colors!");

} // namespace

TEST_F(StartupTest, ColourCheckComesFirstAndPassesEightBitsAndMore)
{
    // The limit lies between 7 and 8 bits. A depth of 0 is the exception: it passes although it is
    // below 8.
    const struct {
        int bits;
        bool passes;
    } cases[] = {{1, false}, {4, false}, {7, false}, {8, true},
                 {16, true}, {24, true}, {32, true}, {0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(CheckColorDepth(255, c.bits), c.passes);
    }

    // The same switch ends the program with 0 in the next test. Here the result is 1 and no
    // desktop entry appears, which shows that the colour check stops the start before the switch
    // is read.
    Arguments({QStringLiteral("-fa"), QStringLiteral("5")});
    colorBits = 4;
    EXPECT_EQ(RunStartupSteps(host), 1);
    EXPECT_EQ(errorBoxes, QStringList{kColourText});
    EXPECT_FALSE(QFileInfo::exists(Root("xdg/data/applications/lumivane.desktop")))
        << "no switch is looked at before the colour check";
    EXPECT_FALSE(QFileInfo::exists(Root("appdata")));
}

TEST_F(StartupTest, SwitchFaWithANumberRegistersTypesAndEnds)
{
    Arguments({QStringLiteral("-fa"), QStringLiteral("5")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_EQ(mainForm, nullptr);
    // The number 5 takes in zqm and dbf and leaves db out.
    EXPECT_TRUE(IsAssociatedWith(QStringLiteral("zqm"), program));
    EXPECT_TRUE(IsAssociatedWith(QStringLiteral("dbf"), program));
    EXPECT_FALSE(IsAssociatedWith(QStringLiteral("db"), program));
    EXPECT_FALSE(QFileInfo::exists(Root("appdata"))) << "the folders come after the switch";
}

TEST_F(StartupTest, SwitchFaWithoutANumberStartsNormally)
{
    // Two ways to lack a number: a second argument that is not one, and no second argument at all.
    // The latter also uses the slash and capitals.
    for (const QStringList &args : {QStringList{QStringLiteral("-fa"), QStringLiteral("five")},
                                    QStringList{QStringLiteral("/FA")}}) {
        // The list grows with each run, so it is emptied to let the size check below count this
        // round alone.
        errorBoxes.clear();
        Arguments(args);
        // Asked directly, the switch says it did not apply; the full run after it then has to get
        // as far as the configuration.
        EXPECT_FALSE(RegisterAssociationsSwitch());
        EXPECT_EQ(RunStartupSteps(host), 1); // on to the missing configuration
        ASSERT_EQ(errorBoxes.size(), 1);
        EXPECT_TRUE(errorBoxes[0].startsWith(QStringLiteral("Couldn't open:\r\n")));
    }
    EXPECT_FALSE(QFileInfo::exists(Root("xdg/data/applications/lumivane.desktop")));
}

TEST_F(StartupTest, MissingConfigurationEndsAfterTheFolders)
{
    // An absent configuration stops the start before the personal services, so there is no
    // self-information file and no ZQ. A damaged one is found only after them, as
    // DamagedConfigurationIsReportedByTheMessageService shows.
    EXPECT_EQ(RunStartupSteps(host), 1);
    EXPECT_EQ(errorBoxes,
              QStringList{QStringLiteral("Couldn't open:\r\n") + Root("bin/lumivane.xml")});
    const QString user = GetUserDataFolder();
    EXPECT_TRUE(QFileInfo(user).isDir());
    EXPECT_TRUE(QFileInfo(user + QStringLiteral("/Temp")).isDir());
    EXPECT_TRUE(QFileInfo(user + QStringLiteral("/Backup")).isDir());
    EXPECT_TRUE(QFileInfo(Root("common")).isDir());
    EXPECT_FALSE(QFileInfo::exists(GetSelfInfoFile())) << "the personal services come later";
    EXPECT_EQ(ZQ, nullptr);
}

TEST_F(StartupTest, UnreadablePersonalConfigurationStopsBeforeTheResourceModule)
{
    // With the configuration in place the start gets past the check for a missing file and reaches
    // the personal services.
    InstallConfiguration();
    WriteFile(GetUserDataFolder() + QStringLiteral("/Lumivane.cfg"), "this is no component file");
    EXPECT_EQ(RunStartupSteps(host), 1);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(
        errorBoxes[0].startsWith(QStringLiteral("Couldn't open Personal Configuration:\r\n")))
        << errorBoxes[0].toStdString();
    // Only the presence of a reason is checked, not its wording.
    EXPECT_GT(errorBoxes[0].size(),
              QStringLiteral("Couldn't open Personal Configuration:\r\n").size())
        << "the reason follows";
    // A null ZQ beside an existing self-information file fixes the order: self-information,
    // personal configuration, resource module.
    EXPECT_EQ(ZQ, nullptr);
    EXPECT_TRUE(QFileInfo::exists(GetSelfInfoFile())) << "the self-information came first";
    EXPECT_EQ(mainForm, nullptr);
}

TEST_F(StartupTest, SelfInfoFailureIsTheFirstPersonalMessage)
{
    InstallConfiguration();
    // A directory cannot be opened as a file for writing, so the step fails whatever rights the
    // test runs with.
    QDir().mkpath(GetSelfInfoFile()); // a folder where the file must go
    EXPECT_EQ(RunStartupSteps(host), 1);
    // A single box also shows that the start ended at this failure and reported nothing after it.
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].startsWith(QStringLiteral("Couldn't update SelfInfo file!\r\n")))
        << errorBoxes[0].toStdString();
    EXPECT_EQ(ZQ, nullptr);
}

TEST_F(StartupTest, PersonalConfigurationIsReadWhenValid)
{
    {
        // The writer lives in a block of its own and is gone before the services read the file, so
        // the value can only come from disk.
        TConFile saved(nullptr, QString(), GetUserCfgFile());
        saved.SetTurbo(true);
        saved.Save();
    }
    EXPECT_TRUE(OpenPersonalServices(host));
    EXPECT_TRUE(GetConFile()->Turbo());
    // The test sets no version; 3 is supplied by the configuration class itself.
    EXPECT_EQ(GetConFile()->Version(), 3);
    ASSERT_NE(ZQ, nullptr);
    EXPECT_EQ(ZQ->Owner(), ApplicationObject());
}

TEST_F(StartupTest, KeystrokeGuardSwitchIsKeptInThePersonalConfiguration)
{
    ASSERT_TRUE(OpenPersonalServices(host));
    EXPECT_FALSE(GetAntiLogger()->Enabled());
    GetAntiLogger()->SetEnabled(true);
    // Switching the guard reaches the configuration object at once, before anything is freed or
    // reloaded.
    EXPECT_TRUE(GetConFile()->AntiLogger()->Enabled());

    // The next run reads the switch from the file, and its guard starts switched on.
    FreeConFile();
    // Both objects are dropped so that the next calls build them anew from the file. If either
    // stayed, its check could pass from memory alone.
    FreeAntiLogger();
    EXPECT_TRUE(GetConFile()->AntiLogger()->Enabled());
    EXPECT_TRUE(GetAntiLogger()->Enabled());

    // The way back to off is checked through the configuration only; the guard object stays alive.
    // The test calls no Save, so setting the switch or freeing the configuration has to bring the
    // value to disk.
    GetAntiLogger()->SetEnabled(false);
    FreeConFile();
    EXPECT_FALSE(GetConFile()->AntiLogger()->Enabled());
}

TEST_F(StartupTest, DamagedConfigurationIsReportedByTheMessageService)
{
    // The file exists, so the check for a missing one passes, but it breaks off inside METADATA
    // and cannot be parsed.
    WriteFile(Root("bin/lumivane.xml"), "<DATAPACKET Version=\"2.0\"><METADATA>");
    EXPECT_EQ(RunStartupSteps(host), 1);
    // By now the message service is up and takes the report, so the plain error box stays unused.
    // The text is the same as for a missing file; the filled Detail is what differs.
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Text,
              QStringLiteral("Couldn't open:\r\n") + Root("bin/lumivane.xml"));
    EXPECT_FALSE(prompts->Records[0].Detail.isEmpty());
    EXPECT_NE(ZQ, nullptr) << "the resource module came before the configuration";
    EXPECT_EQ(mainForm, nullptr);
}

TEST_F(StartupTest, ConfigurationChoosesTheMostPersonalProfile)
{
    const QString computer = ComputerName();
    const QString user = CurrentUserName();
    // Builds a packet with two top rows, Profile and Prompt, each holding a nested table. The
    // given rows become the nested table of Profile.
    const auto config = [&](const QString &profiles) {
        return QStringLiteral(
                   "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                   "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"64\"/>"
                   "<FIELD attrname=\"Level2\" fieldtype=\"nested\"><FIELDS>"
                   "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"64\"/>"
                   "<FIELD attrname=\"Value\" fieldtype=\"string\" WIDTH=\"64\"/>"
                   "</FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA>"
                   "<ROW Name=\"Profile\"><Level2>%1</Level2></ROW>"
                   "<ROW Name=\"Prompt\"><Level2><ROWLevel2 Name=\"Other\"/></Level2></ROW>"
                   "</ROWDATA></DATAPACKET>")
            .arg(profiles)
            .toUtf8();
    };
    const auto row = [](const QString &name) {
        // Escaping keeps a computer or user name with a quote, an ampersand or an angle bracket
        // from breaking the attribute.
        return QStringLiteral("<ROWLevel2 Name=\"%1\"/>").arg(name.toHtmlEscaped());
    };
    // The rows run from general to personal, so taking the first match would fail. With computer
    // ws1 and user ann, ws1.ann wins over ann, and ann over Default. The last case shows that a
    // name must match whole: "ann x" is not ann, and the path falls back to Default though no such
    // row exists.
    const struct {
        QString rows;
        QString expected;
    } cases[] = {
        {row("Default") + row(user) + row(computer + "." + user),
         "Profile," + computer + "." + user},
        {row("Default") + row(user), "Profile," + user},
        {row("Default"), "Profile,Default"},
        {row(user + " x"), "Profile,Default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        WriteFile(Root("bin/lumivane.xml"), config(c.rows));
        TConfigMan man(nullptr);
        ASSERT_TRUE(man.Load());
        // ProfilePath is a global that each Load sets again, so it has to be read before the next
        // round.
        EXPECT_EQ(ProfilePath, c.expected);
    }
}

TEST_F(StartupTest, ConfigurationPathsSelectNestedRecords)
{
    InstallConfiguration();
    TConfigMan config(nullptr);
    ASSERT_TRUE(config.Load());
    // The local object registers itself as the global ConfigMan.
    EXPECT_EQ(ConfigMan, &config);
    // The arguments are the entry's name, the path of its table and the value to return when
    // nothing is found.
    EXPECT_EQ(config.ReadValue(QStringLiteral("smtpport"), QStringLiteral("Exchange"), "x"),
              QStringLiteral("25"));
    // The path is in small letters here and still finds the table written as Main,Locale
    // elsewhere, so case does not count.
    EXPECT_EQ(config.ReadValue(QStringLiteral("Default"), QStringLiteral("main,locale"), "x"),
              QStringLiteral("EN"));
    EXPECT_EQ(config.ReadValue(QStringLiteral("Missing"), QStringLiteral("Main,Locale"), "x"),
              QStringLiteral("x"));
    EXPECT_TRUE(config.TableExists(QStringLiteral("Main,DBESS,KeyViol")));
    // The path fails at its first step, although a Locale table does exist under Main.
    EXPECT_FALSE(config.TableExists(QStringLiteral("Nowhere,Locale")));
    TStringList pairs;
    config.ReadPairs(QStringLiteral("Main,DBESS,KeyViol"), pairs);
    EXPECT_EQ(pairs.Count(), 2);
    // The messages of the interface language reach the message service.
    EXPECT_EQ(GetPrompter()->FormatMessage({50137}), QStringLiteral("Save Changes"));
    // Commas and blanks both separate the steps, and quotes keep a blank inside one. That is why
    // "ws 1.ann" stays whole while x y becomes two steps.
    EXPECT_EQ(TConfigMan::SplitPath(QStringLiteral("Profile,\"ws 1.ann\",x y")),
              (QStringList{"Profile", "ws 1.ann", "x", "y"}));
}

TEST_F(StartupTest, NothingToOpenEndsAfterTheWindowWasMade)
{
    InstallConfiguration();
    EXPECT_EQ(RunStartupSteps(host), 1);
    EXPECT_TRUE(errorBoxes.isEmpty());
    // Stops the test on an empty list, where back() would be undefined.
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Number, 50063);
    // The window was made, but the program is already shutting down and its event loop never
    // starts.
    EXPECT_FALSE(loopRan);
    EXPECT_TRUE(IsShuttingDown());
}

TEST_F(StartupTest, BusOnTheCommandLineOpensInTheMainWindow)
{
    InstallConfiguration();
    const QString busFile = Root("docs/sales.zqm");
    {
        // The writing bus is destroyed at the end of this block, so the title and path checked
        // below come from the file the main window opened.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        auto *folder = new TFolder(bus.get());
        folder->SetName(QStringLiteral("Archive"));
        folder->NewGUID();
        folder->SetMasterNode(bus->RootFolder());
        bus->SetTitle(QStringLiteral("Sales"));
        QDir().mkpath(Root("docs"));
        WriteComponentFile(busFile, bus.get(), QString());
    }
    Arguments({busFile});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_TRUE(loopRan);
    ASSERT_NE(mainForm, nullptr);
    EXPECT_EQ(Screen().MainForm(), mainForm);
    EXPECT_TRUE(mainForm->IsMainInstance());
    EXPECT_TRUE(mainForm->isVisible());
    EXPECT_EQ(mainForm->MainDataBus()->URL()->FullPath(), busFile);
    EXPECT_TRUE(mainForm->MainDataBus()->IsOpened());
    // The caption puts the bus title, as stored in the file, before the program's name.
    EXPECT_EQ(mainForm->Caption(), QStringLiteral("Sales - Lumivane"));
    EXPECT_EQ(mainForm->Owner(), ApplicationObject());
}

TEST_F(StartupTest, TheMainWindowReturnsFromTheEngineFolderWhenItsBusOpens)
{
    InstallConfiguration();
    const QString busFile = Root("docs/plain.zqm");
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        QDir().mkpath(Root("docs"));
        WriteComponentFile(busFile, bus.get(), QString());
    }
    // The current directory belongs to the whole process, so it is kept both for the comparison
    // and for putting it back at the end.
    const QString workDir = QDir::currentPath();
    QDir().mkpath(Root("engine"));
    DynamicBDEPath = Root("engine");
    CreateInstaller();
    GetInstaller()->ChangeToEngineDir();
    // Without this the final check would prove nothing, since a program that never left the work
    // folder would pass it too. QDir compares canonical paths, so a symbolic link in the temporary
    // path does no harm.
    ASSERT_EQ(QDir(QDir::currentPath()), QDir(Root("engine")));

    Arguments({busFile});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_NE(mainForm, nullptr);
    EXPECT_TRUE(mainForm->MainDataBus()->IsOpened());
    EXPECT_EQ(QDir(QDir::currentPath()), QDir(workDir));

    // The installer and the engine path are globals and would otherwise reach the tests that
    // follow.
    FreeInstaller();
    DynamicBDEPath.clear();
    QDir::setCurrent(workDir);
}

TEST_F(StartupTest, ClipboardSwitchOpensTheClipboardTableAsTheBus)
{
    InstallConfiguration();
    // Tabs part the columns and line breaks the rows. There is no header line: north and 12 count
    // as data, giving three records and the made-up names Field_1 and Field_2.
    QApplication::clipboard()->setText(QStringLiteral("north\t12\r\nsouth\t7\r\neast\t30\r\n"));
    Arguments({QStringLiteral("-clipboard")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // The clipboard outlives the test, so it is emptied, but only after the start has read it.
    QApplication::clipboard()->clear();
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_NE(mainForm, nullptr);
    TDatabus *bus = mainForm->MainDataBus();
    EXPECT_EQ(bus->URL()->FullPath(), mainForm->ClipMan()->ImportBusPath());
    EXPECT_TRUE(bus->IsOpened());
    TDataNode *node = bus->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->IsOpen());
    TDataSet *ds = node->DataSet();
    EXPECT_EQ(ds->RecordCount(), 3);
    // The last record is the east line, which shows that the rows kept the order of the text.
    ds->Last();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Field_1"))->AsString(), QStringLiteral("east"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Field_2"))->AsString(), QStringLiteral("30"));
}

TEST_F(StartupTest, ClipboardSwitchWithoutATableEndsTheProgram)
{
    InstallConfiguration();
    // One line without a tab does not count as a table.
    QApplication::clipboard()->setText(QStringLiteral("just one line"));
    Arguments({QStringLiteral("-clipboard")});
    EXPECT_EQ(RunStartupSteps(host), 1);
    QApplication::clipboard()->clear();
    ASSERT_FALSE(prompts->Records.empty());
    // This number differs from the 50063 of a start with nothing to open, so the two causes can be
    // told apart.
    EXPECT_EQ(prompts->Records.back().Number, 50072);
    EXPECT_FALSE(loopRan);
    EXPECT_TRUE(IsShuttingDown());
}
