/*
 * Checks a scope object that disables the program's other windows while it lives and enables them
 * again when it ends, and a wait for a process that has the same effect through the installed
 * widget services.
 */
#include "lumivane/foundation_gui/modal_trigger.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/sync_util.h"
#include "lumivane/foundation_gui/plain_dialogs.h"

#include <QProcess>
#include <QTimer>

#include <QWidget>
#include <gtest/gtest.h>

TEST(ModalTriggerTest, DisablesOtherWindowsForItsLifetime)
{
    QWidget main, other, dialog, alreadyOff;
    for (QWidget *w : {&main, &other, &dialog, &alreadyOff}) w->show();
    alreadyOff.setEnabled(false);
    {
        TModalTrigger modal(&dialog);
        EXPECT_FALSE(main.isEnabled());
        EXPECT_FALSE(other.isEnabled());
        EXPECT_TRUE(dialog.isEnabled());
    }
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(alreadyOff.isEnabled()); // it was not this trigger's to enable
    {
        auto *gone = new QWidget;
        gone->show();
        TModalTrigger modal;
        delete gone; // freed meanwhile: skipped at the end
    }
    EXPECT_TRUE(main.isEnabled());
}

TEST(ModalTriggerTest, WaitsThatPumpEventsDisableTheWindows)
{
    InstallWidgetServices();
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(sleeper.waitForStarted());
    QWidget window;
    window.show();
    bool disabledWhileWaiting = false;
    // Fires after 60 ms, well inside the sleeper's 300 ms, and can run only because the wait pumps
    // events.
    QTimer::singleShot(60, [&] { disabledWhileWaiting = !window.isEnabled(); });
    EXPECT_TRUE(WaitForObjectPumping(sleeper, true));
    // The service slots are global, so they are emptied again before the next test.
    DialogServices() = TDialogServiceSlots{};
    EXPECT_TRUE(disabledWhileWaiting);
    EXPECT_TRUE(window.isEnabled());
}
