// The menus this window gains at start-up, in the running program on its demo: the Tools
// menu's tracker, the favourites and mark list menus of the side pages, and the View menu's
// language driver and colour scheme items.
#include "program_fixture.h"

#include "lumivane/mainwin/tracker_menu.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/mono_grid.h"

#include <QAction>
#include <QMenu>

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class ProgramMenusTest : public RealProgramTest {};

// Walks through the menus inside the message loop and checks the findings after the program has
// closed. `driver` starts true, unlike the others, because its item is expected to be disabled and
// an unrun loop must not pass.
TEST_F(ProgramMenusTest, TheWindowsMenusAreInPlaceAfterStartUp)
{
    bool tracked = false, favorites = false, marks = false, scheme = false, driver = true;
    host.RunMessageLoop = [&] {
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        mainForm->DetailGrid()->setFocus();
        QCoreApplication::processEvents();
        TTrackerMenu *tracker = ToolMenuTracker(mainForm);
        tracked = tracker &&
                  tracker->MenuItem() == mainForm->findChild<QMenu *>(QStringLiteral("mi_Tools"));
        auto *view = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
        // Sends the signal Qt emits before a menu opens, so the items get their enabled state
        // without a popup that would have to be closed again.
        emit view->aboutToShow();
        auto *schemeItem = mainForm->findChild<QAction *>(QStringLiteral("mi_ColorScheme"));
        auto *driverItem = mainForm->findChild<QAction *>(QStringLiteral("mi_TableLD"));
        scheme = schemeItem && schemeItem->isEnabled();
        driver = driverItem && driverItem->isEnabled();
        // The page is switched to before its menu and its view are looked up, and the mark list
        // below follows the same order.
        mainForm->SetMasterPage(mpgBriefcase);
        QCoreApplication::processEvents();
        auto *fvrt = mainForm->findChild<QMenu *>(QStringLiteral("FvrtMenu"));
        // With the CustomContextMenu policy Qt only signals a right click and leaves showing a
        // menu to the program, so this shows that the view is set up for its own menu.
        favorites = fvrt && mainForm->Briefcase() &&
                    mainForm->Briefcase()->contextMenuPolicy() == Qt::CustomContextMenu;
        mainForm->SetMasterPage(mpgMarkList);
        QCoreApplication::processEvents();
        auto *ml = mainForm->findChild<QMenu *>(QStringLiteral("MarkListMenu"));
        marks = ml && mainForm->MarkList() &&
                mainForm->MarkList()->contextMenuPolicy() == Qt::CustomContextMenu;
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(scheme) << "a record grid of the demo is active";
    EXPECT_FALSE(driver) << "the demo's tables are no table files";
    EXPECT_TRUE(favorites);
    EXPECT_TRUE(marks);
}

} // namespace
