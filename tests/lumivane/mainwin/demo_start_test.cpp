// The program started on the demo bus, as scripts/run starts it: the start-up steps make the
// main window, it shows the bus, a picture of it is kept in build/screenshots, and it closes
// without a question over an unchanged bus.
#include "mainwin_fixture.h"

#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "platform/engine/session.h"
#include "tests/screenshots.h"

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSet>

namespace {

using DemoStartTest = DemoProgramTest;

} // namespace

TEST_F(DemoStartTest, MainWindowShowsTheDemoBusAndClosesWithoutAQuestion)
{
    Arguments({demoBus});
    QImage picture;
    bool shown = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        shown = mainForm->isVisible() && mainForm->ShowsBus();
        picture = mainForm->grab().toImage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_NE(mainForm, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(mainForm->Caption(), QStringLiteral("Demo trading company - Lumivane"));
    EXPECT_EQ(mainForm->MainDataBus()->URL()->FullPath(), demoBus);
    // Closing an unchanged bus asks nothing.
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_FALSE(mainForm->isVisible());

    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1000, 640));
    EXPECT_GT(SampledColours(picture), 3) << "the window shows more than a blank area";
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("demo_main_window.png")));
}

// The window over the demo bus as a user first sees it: menus, tool bar, the tree with the
// first data node selected, its records in the grid and their count in the status bar.
TEST_F(DemoStartTest, MainWindowOverTheDemoShowsRecordsAtOnce)
{
    Arguments({demoBus});
    QImage picture;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        mainForm->Style()->Status()->SetShowRecCount(true);
        mainForm->UpdateRecordCount();
        QCoreApplication::processEvents();
        TPolylineNode *row = mainForm->DataTree()->GetCurrentItem();
        EXPECT_NE(row, nullptr);
        EXPECT_NE(row && row->BusObject ? row->BusObject->AsDataNode() : nullptr, nullptr)
            << "a data node is selected, not a folder";
        TMonoGrid *grid = mainForm->DetailGrid();
        EXPECT_GT(grid->FieldCount(), 2);
        EXPECT_FALSE(grid->CellText(0, 0).isEmpty()) << "the grid shows records";
        EXPECT_FALSE(grid->CellText(1, 5).isEmpty());
        for (const char *name : {"MainMenuBar", "ButtonBar", "DataTree", "DetailGrid", "Status"})
            EXPECT_TRUE(mainForm->findChild<QWidget *>(QString::fromLatin1(name))->isVisible())
                << name;
        bool number = false;
        const int count =
            mainForm->findChild<QLabel *>(QStringLiteral("StatusPanel1"))->text().toInt(&number);
        EXPECT_TRUE(number);
        EXPECT_GT(count, 5) << "the record count of the selected node";
        picture = mainForm->grab().toImage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_demo.png")));
}
