// The main window's life cycle: what it opens, the question before it closes over a changed bus,
// closing and destroying; and a picture of the window.
#include "mainwin_fixture.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/bus_location.h"
#include "lumivane/model/nodes/node_tree.h"
#include "tests/screenshots.h"

#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>

namespace {

class KestromTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        InstallConfiguration();
        ASSERT_TRUE(OpenPersonalServices(host));
        ASSERT_TRUE(OpenConfiguration());
        busFile = Root("docs/sales.zqm");
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        for (const char *name : {"Customers", "Orders"}) {
            auto *folder = new TFolder(bus.get());
            folder->SetName(QString::fromLatin1(name));
            folder->NewGUID();
            folder->SetMasterNode(bus->RootFolder());
        }
        bus->SetTitle(QStringLiteral("Sales"));
        QDir().mkpath(Root("docs"));
        WriteComponentFile(busFile, bus.get(), QString());
        Arguments({busFile});
    }

    QString busFile;
};

} // namespace

TEST_F(KestromTest, OpensTheBusOfTheCommandLine)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    TDatabus *bus = window->MainDataBus();
    EXPECT_EQ(bus->Name(), QStringLiteral("MainDataBus"));
    EXPECT_EQ(bus->URL()->FullPath(), busFile);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_TRUE(bus->IsOpened());
    ASSERT_NE(bus->RootFolder(), nullptr);
    EXPECT_EQ(bus->RootFolder()->Children().size(), 2);
    // The main instance names the program after the bus title.
    EXPECT_EQ(window->Caption(), QStringLiteral("Sales - Lumivane"));
    // The structure other parts of the program find by name.
    for (const char *name : {"MainSplitPan", "MasterPanel", "DetailPanel", "MasterTabSet",
                             "DetailTabSet", "Status", "MainMenuBar"})
        EXPECT_NE(window->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    // A tab for each page whose view exists: the tree, the record roster, the record form, the
    // date panel, the distinct-value splitter, the filter builder, the briefcase and the mark
    // list; the record grid, the record roster and the record form.
    QStringList masterTexts;
    for (int t = 0; t < tabs->count(); ++t) masterTexts << tabs->tabText(t);
    EXPECT_EQ(masterTexts, (QStringList{"Folders", "List", "Form", "Calendar", "Distinct View",
                                        "Filter", "Favorites", "Briefcase"}));
    auto *detailTabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    QStringList detailTexts;
    for (int t = 0; t < detailTabs->count(); ++t) detailTexts << detailTabs->tabText(t);
    EXPECT_EQ(detailTexts, (QStringList{"Table", "List", "Form"}));
    auto *menu = window->findChild<QMenuBar *>(QStringLiteral("MainMenuBar"));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("&File"));
}

TEST_F(KestromTest, SubWindowOpensNothingFromTheCommandLine)
{
    TComponent owner(nullptr);
    TForm mainForm(&owner);
    Screen().SetMainForm(&mainForm);
    auto *window = new TKestrom(&owner);
    EXPECT_FALSE(window->IsMainInstance());
    EXPECT_TRUE(window->MainDataBus()->URL()->FullPath().isEmpty());
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(KestromTest, UnchangedBusClosesWithoutAQuestion)
{
    const QDateTime written = QFileInfo(busFile).lastModified();
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(QFileInfo(busFile).lastModified(), written) << "nothing to write";
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_FALSE(window->MainDataBus()->IsOpened()) << "closing the window closes its bus";
}

TEST_F(KestromTest, ChangedBusIsSavedOnExitWithoutAQuestion)
{
    // A bus is saved in place only from a permanent location (not the temporary folder) and
    // when it may be saved: here a bus of folders in the designer.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", Root("tmp").toLocal8Bit());
    Arguments({busFile, QStringLiteral("-designer")});
    {
        TComponent owner(nullptr);
        auto *window = new TKestrom(&owner);
        window->show();
        window->MainDataBus()->SetTitle(QStringLiteral("Sales 2027"));
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(prompts->Records.empty());
    }
    std::unique_ptr<TDatabus> saved(TDatabus::CreateFromFile(nullptr, true, busFile));
    EXPECT_EQ(saved->OwnTitle(), QStringLiteral("Sales 2027"));
    qputenv("TMPDIR", oldTmp);
}

TEST_F(KestromTest, BusWithoutAPlaceAsksBeforeClosing)
{
    Arguments({QStringLiteral("-designer")});
    ASSERT_TRUE(DesignerWithoutBus);
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    TDatabus *bus = window->MainDataBus();
    EXPECT_TRUE(bus->URL()->FullPath().isEmpty());
    window->show();
    bus->SetEditedInDesigner(true);
    bus->SetTitle(QStringLiteral("Draft"));

    prompts->Answers.push_back({kPromptThird}); // Cancel
    EXPECT_FALSE(window->close());
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50136);
    EXPECT_EQ(prompts->Records[0].Arguments, (QStringList{"Draft", ""}));
    EXPECT_EQ(prompts->Records[0].Caption, QStringLiteral("Save Changes"));
    EXPECT_TRUE(window->isVisible());

    prompts->Answers.push_back({kPromptNo});
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts->Records.size(), 2u);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(KestromTest, FailedSaveIsReportedAndTheWindowStillCloses)
{
    Arguments({QStringLiteral("-designer")});
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->show();
    window->MainDataBus()->SetEditedInDesigner(true);
    window->MainDataBus()->SetTitle(QStringLiteral("Draft"));
    // The bus without a place gets a new name in the documents folder, which cannot be made:
    // a file stands where it should be.
    ASSERT_TRUE(QDir(Root("docs")).removeRecursively());
    WriteFile(Root("docs"), "not a folder");
    prompts->Answers.push_back({kPromptYes});
    EXPECT_TRUE(window->close());
    // The location reports the failed write (50062), then the window its failed close step.
    ASSERT_EQ(prompts->Records.size(), 3u);
    EXPECT_EQ(prompts->Records[1].Number, 50062);
    EXPECT_EQ(prompts->Records[2].Number, 50002);
    EXPECT_EQ(prompts->Records[2].Arguments.value(0), QStringLiteral("Lumivane"));
}

TEST_F(KestromTest, UnreadableBusIsReported)
{
    WriteFile(busFile, "garbage that is no bus");
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    EXPECT_FALSE(window->MainDataBus()->IsOpened());
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Text, QStringLiteral("Couldn't open:\r\n") + busFile);
}

TEST_F(KestromTest, PictureOfTheMainWindow)
{
    TComponent owner(nullptr);
    auto *window = new TKestrom(&owner);
    window->resize(900, 600);
    window->show();
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(900, 600));
    EXPECT_GT(SampledColours(picture), 3) << "the window shows more than a blank area";
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window.png")));
}
