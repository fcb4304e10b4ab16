// The main window's own keys and the View menu's text size in the running program: Ctrl+Plus,
// Ctrl+Minus and Ctrl+0 size the focused grid's text and are swallowed without a focused
// control, F4 goes to the jump combo, Alt+Z steps through the panel layouts, Alt+Left and
// Alt+Right move the split, Ctrl+L goes to the folder bar and back.
#include "program_fixture.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/side_bar.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {

// Runs each test's body inside the running program and checks afterwards what the body saw. The
// fixture installs the body as the host's message loop, so it executes during the startup steps,
// once the main window exists, and the window is closed when the body returns. Bodies send key
// events to widgets, read the window's state back at once and store it in locals of the test. Most
// expectations stand after the run and use only those locals, because the widgets belong to a
// window that is closed by then.
class WindowKeysTest : public RealProgramTest {
protected:
    // The loop lambda holds the body by reference, which is enough because the startup steps call
    // it before this method returns. A failed ASSERT in a body leaves only the body, so the window
    // is still closed and the program still ends.
    void RunOnDemo(const std::function<void()> &work)
    {
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            mainForm->activateWindow();
            QApplication::setActiveWindow(mainForm);
            // The focus goes to the grid after the window is made active, since the application
            // reports a focus widget only in its active window. Handling the events next lets the
            // resize and activation settle before the first key.
            mainForm->DetailGrid()->setFocus();
            QCoreApplication::processEvents();
            work();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({Demo()});
        EXPECT_EQ(RunStartupSteps(host), 0);
    }
    static int Size(const QFont &font)
    {
        // A QFont answers -1 for the unit it was not set in, so a font set to 10 points has pixel
        // size -1 and gives 10 here. Compare only results taken in the same unit.
        return font.pixelSize() > 0 ? font.pixelSize() : font.pointSize();
    }
};

TEST_F(WindowKeysTest, TextSizeKeysStepTheFocusedGridAndNormalGoesBack)
{
    int start = 0, larger = 0, twiceLarger = 0, smaller = 0, normal = 0;
    RunOnDemo([&] {
        TMonoGrid *grid = mainForm->DetailGrid();
        start = Size(grid->font());
        QTest::keyClick(grid, Qt::Key_Plus, Qt::ControlModifier);
        larger = Size(grid->font());
        // Ctrl with the equals key must enlarge too, as plus shares that key on many keyboards and
        // needs Shift there. From 10 the sizes run 11, 12, then 11 after minus.
        QTest::keyClick(grid, Qt::Key_Equal, Qt::ControlModifier);
        twiceLarger = Size(grid->font());
        QTest::keyClick(grid, Qt::Key_Minus, Qt::ControlModifier);
        smaller = Size(grid->font());
        QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
        // Read in points rather than through Size, because it is compared with the point size of
        // the application's font.
        normal = grid->font().pointSize();
    });
    EXPECT_EQ(larger, start + 1);
    EXPECT_EQ(twiceLarger, start + 2);
    EXPECT_EQ(smaller, start + 1);
    EXPECT_EQ(normal, QApplication::font().pointSize());
}

TEST_F(WindowKeysTest, WithoutAFocusedControlTheSizeKeyIsSwallowedAndTheMenuOff)
{
    int before = 0, after = 0;
    // Both flags start at the opposite of what is expected, so a body that stops early fails the
    // test.
    bool menuWithout = true, menuWith = false;
    QString seenByWindow;
    RunOnDemo([&] {
        TMonoGrid *grid = mainForm->DetailGrid();
        before = Size(grid->font());
        mainForm->setFocus();
        if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
        QCoreApplication::processEvents();
        auto *view = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
        // QMenu sends this signal just before it opens. Sending it by hand lets the program update
        // the items without a popup that would wait for the user.
        emit view->aboutToShow();
        menuWithout = mainForm->findChild<QAction *>(QStringLiteral("mi_IncFont"))->isEnabled();
        QTest::keyClick(mainForm, Qt::Key_Plus, Qt::ControlModifier);
        after = Size(grid->font());
        // With the grid focused the menu's item works like the key.
        grid->setFocus();
        QCoreApplication::processEvents();
        emit view->aboutToShow();
        QAction *inc = mainForm->findChild<QAction *>(QStringLiteral("mi_IncFont"));
        menuWith = inc->isEnabled();
        inc->trigger();
        // Measured from the size before the swallowed key, so the result is 1 only if that key
        // changed nothing and the menu item added one step.
        seenByWindow = QString::number(Size(grid->font()) - before);
    });
    EXPECT_EQ(after, before);
    EXPECT_FALSE(menuWithout);
    EXPECT_TRUE(menuWith);
    EXPECT_EQ(seenByWindow, QStringLiteral("1"));
}

TEST_F(WindowKeysTest, AltZStepsThroughThePanelsAndAltArrowsMoveTheSplit)
{
    QList<int> layouts;
    int balance = 0, left = 0, right = 0, leftWhileAlone = 0, alone = 0;
    RunOnDemo([&] {
        TSplitPan *split = mainForm->MainSplitPan();
        split->SetBalance(5000);
        balance = split->Balance();
        QTest::keyClick(mainForm->DetailGrid(), Qt::Key_Left, Qt::AltModifier);
        left = split->Balance();
        QTest::keyClick(mainForm->DetailGrid(), Qt::Key_Right, Qt::AltModifier);
        // Right is pressed twice, once to undo the Left and once to pass the start: 5000, 4800,
        // 5000, 5200. That is why both expectations are 200 away from the starting balance.
        QTest::keyClick(mainForm->DetailGrid(), Qt::Key_Right, Qt::AltModifier);
        right = split->Balance();
        layouts << int(split->Windows());
        for (int i = 0; i < 3; ++i) {
            // A layout change can hide the panel that had the focus, so each key goes to whatever
            // widget has it now, or to the window if none has.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget *>(mainForm),
                            Qt::Key_Z, Qt::AltModifier);
            layouts << int(split->Windows());
            if (split->Windows() != spBoth) {
                alone = split->Balance();
                QTest::keyClick(mainForm, Qt::Key_Left, Qt::AltModifier);
                leftWhileAlone = split->Balance();
            }
        }
    });
    // The balance is read back from the laid-out panes: a unit or two of rounding.
    EXPECT_NEAR(left, balance - 200, 3);
    EXPECT_NEAR(right, balance + 200, 3);
    EXPECT_EQ(layouts, (QList<int>{spBoth, spFirst, spSecond, spBoth}));
    EXPECT_EQ(leftWhileAlone, alone);
}

TEST_F(WindowKeysTest, F4TakesTheJumpComboWithItsTextSelected)
{
    bool focused = false, selected = false;
    RunOnDemo([&] {
        TJumpCombo *combo = mainForm->JumpCombo();
        ASSERT_TRUE(combo && combo->isVisible());
        QTest::keyClick(mainForm->DetailGrid(), Qt::Key_F4);
        QWidget *now = QApplication::focusWidget();
        focused = now && (now == combo || combo->isAncestorOf(now));
        // Without the check for empty text, an empty combo would pass, as its empty selection
        // equals its empty text.
        selected = !combo->text().isEmpty() && combo->selectedText() == combo->text();
    });
    EXPECT_TRUE(focused);
    EXPECT_TRUE(selected);
}

TEST_F(WindowKeysTest, CtrlLGoesToTheFolderBarAndBackToTheDataView)
{
    bool hiddenStays = false, toBar = false, back = false;
    RunOnDemo([&] {
        auto *bar = mainForm->findChild<TSideBar *>();
        ASSERT_NE(bar, nullptr);
        TMonoGrid *grid = mainForm->DetailGrid();
        // A hidden folder bar takes no focus.
        bar->hide();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
        hiddenStays = QApplication::focusWidget() == grid;
        // Shown (a bus whose folder bar is a tab stop), it takes the focus and gives it back.
        bar->show();
        bar->setFocusPolicy(Qt::StrongFocus);
        QCoreApplication::processEvents();
        QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
        QWidget *now = QApplication::focusWidget();
        toBar = now && (now == bar || bar->isAncestorOf(now));
        // The second key is sent to the widget that took the focus, because the way back has to
        // work from inside the bar.
        QTest::keyClick(now ? now : static_cast<QWidget *>(mainForm), Qt::Key_L,
                        Qt::ControlModifier);
        now = QApplication::focusWidget();
        back = now && !(now == bar || bar->isAncestorOf(now)) &&
               (now == mainForm->ActiveView() || mainForm->ActiveView()->isAncestorOf(now));
    });
    EXPECT_TRUE(hiddenStays);
    EXPECT_TRUE(toBar);
    EXPECT_TRUE(back);
}

} // namespace
