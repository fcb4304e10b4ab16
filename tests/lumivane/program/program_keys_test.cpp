// The keyboard in the running program: command keys never type into the grid, the Edit menu
// opened by its mnemonic shows what can be done, full screen has a way back, and Enter in the
// quick search box finds.
#include "program_fixture.h"

#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

namespace {

class ProgramKeysTest : public RealProgramTest {
protected:
    // Runs `work` inside the program started on a demo of its own, with the customers' grid
    // focused.
    void RunOnDemo(const std::function<void()> &work)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            mainForm->activateWindow();
            QApplication::setActiveWindow(mainForm);
            mainForm->DetailGrid()->setFocus();
            QCoreApplication::processEvents();
            work();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(ProgramKeysTest, KeysWithAltOrCtrlNeverStartAnEdit)
{
    RunOnDemo([&] {
        TMonoGrid *grid = mainForm->DetailGrid();
        ASSERT_TRUE(grid->Options().Contains(dgEditing));
        TDataSet *ds = grid->Node()->DataSet();
        const QString company = ds->FieldByName(QStringLiteral("Company"))->AsString();
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
              Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier)}) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, mods, QStringLiteral("q"));
            QApplication::sendEvent(grid, &key);
            QCoreApplication::processEvents();
            EXPECT_FALSE(grid->IsEditorShowing()) << int(mods);
            EXPECT_EQ(ds->State(), dsBrowse) << int(mods);
        }
        EXPECT_EQ(ds->FieldByName(QStringLiteral("Company"))->AsString(), company);
        // A plain letter still starts an edit, and Esc drops it.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        QApplication::sendEvent(grid, &plain);
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->IsEditorShowing());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(ds->State(), dsBrowse);
    });
}

TEST_F(ProgramKeysTest, EditMenuOpenedByTheKeyboardShowsTheRecordActions)
{
    RunOnDemo([&] {
        auto *bar = mainForm->findChild<QMenuBar *>(QStringLiteral("MainMenuBar"));
        ASSERT_NE(bar, nullptr);
        auto *edit = mainForm->findChild<QMenu *>(QStringLiteral("mi_Edit"));
        ASSERT_NE(edit, nullptr);
        TBusActions *actions = mainForm->BusActions();
        // Something else made the actions stale before the menu opens.
        for (int index : {baInsert, baEdit, baDelete})
            actions->Actions(index)->Handle()->setEnabled(false);
        // Alt+E: the menu bar takes the focus and opens the menu.
        bar->setFocus(Qt::MenuBarFocusReason);
        bar->setActiveAction(edit->menuAction());
        QCoreApplication::processEvents();
        EXPECT_TRUE(edit->isVisible());
        for (int index : {baInsert, baEdit, baDelete})
            EXPECT_TRUE(actions->Actions(index)->Handle()->isEnabled()) << index;
        edit->close();
        QCoreApplication::processEvents();
    });
}

TEST_F(ProgramKeysTest, FullScreenReturnsByItsShortCutAndByEsc)
{
    RunOnDemo([&] {
        auto *bar = mainForm->findChild<QMenuBar *>(QStringLiteral("MainMenuBar"));
        auto *zoom = mainForm->findChild<QAction *>(QStringLiteral("mi_Zoom"));
        ASSERT_NE(zoom, nullptr);
        for (const Qt::Key back : {Qt::Key_F11, Qt::Key_Escape}) {
            QTest::keyClick(mainForm->DetailGrid(), Qt::Key_F11);
            QCoreApplication::processEvents();
            EXPECT_FALSE(bar->isVisible()) << "full screen hides the menu";
            mainForm->DetailGrid()->setFocus();
            QTest::keyClick(mainForm->DetailGrid(), back);
            QCoreApplication::processEvents();
            EXPECT_TRUE(bar->isVisible()) << "the way back: " << int(back);
            EXPECT_TRUE(mainForm->findChild<QToolBar *>(QStringLiteral("ButtonBar"))->isVisible());
        }
    });
}

TEST_F(ProgramKeysTest, EnterInTheQuickSearchBoxFinds)
{
    RunOnDemo([&] {
        const QStringList &messages = AnswerEveryMessage();
        auto *combo = mainForm->findChild<TJumpCombo *>(QStringLiteral("JumpCombo"));
        ASSERT_NE(combo, nullptr);
        TDataSet *ds = mainForm->DetailGrid()->Node()->DataSet();
        ASSERT_NE(ds->FieldByName(QStringLiteral("Company"))->AsString(),
                  QStringLiteral("Kestrel Traders GmbH"));
        combo->setFocus();
        // The search goes by the grid's current column, the customer number.
        QTest::keyClicks(combo, QStringLiteral("8"));
        QTest::keyClick(combo, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(ds->FieldByName(QStringLiteral("Company"))->AsString(),
                  QStringLiteral("Kestrel Traders GmbH"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        // A text the column cannot take is refused once.
        combo->setFocus();
        combo->clear();
        QTest::keyClicks(combo, QStringLiteral("zz"));
        QTest::keyClick(combo, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(messages, QStringList{QStringLiteral("\"zz\" is not a valid AutoInc.")});
    });
}

} // namespace
