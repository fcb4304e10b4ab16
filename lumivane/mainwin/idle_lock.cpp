/*
 * Holds the program's lock flags and a set of callbacks through which the lock reaches the idle
 * meter. ConnectIdleMeter ties both directions: the meter posts messages to the window, and the
 * slots call the meter. Until it has run, RearmIdleMeter does nothing and CheckUnlockPassword
 * refuses every password.
 */
#include "lumivane/mainwin/idle_lock.h"

#include "lumivane/mainwin/personal_config.h"

#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/window_messages.h"
#include "platform/gui/forms.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
bool s_locked = false;
bool s_hiddenByLock = false;
} // namespace

// A function-local static is built on first use, so callers don't depend on the start order of
// other globals.
TIdleMeterSlots &IdleMeterSlots()
{
    static TIdleMeterSlots meterSlots;
    return meterSlots;
}

bool IsProgramLocked()
{
    return s_locked;
}

void SetProgramLocked(bool value)
{
    s_locked = value;
}

bool IsWindowHiddenByIdleLock()
{
    return s_hiddenByLock;
}

void SetWindowHiddenByIdleLock(bool value)
{
    s_hiddenByLock = value;
}

void RearmIdleMeter()
{
    if (IdleMeterSlots().Rearm) IdleMeterSlots().Rearm();
}

bool CheckUnlockPassword(const QString &password)
{
    return IdleMeterSlots().CheckUnlockPassword && IdleMeterSlots().CheckUnlockPassword(password);
}

void ConnectIdleMeter(QObject *window)
{
    TIdleMeter *meter = GetIdleMeter();
    // The meter may outlive the window; once the window is destroyed the pointer is null and
    // messages are dropped.
    QPointer<QObject> target(window);
    meter->PostToApplication = [target](int message) {
        if (target) PostWindowMessage(target, message);
    };
    meter->CloseStrayWindows = [] { CloseStrayWindows(); };
    TIdleMeterSlots &meterSlots = IdleMeterSlots();
    meterSlots.Rearm = [] { GetIdleMeter()->Rearm(); };
    meterSlots.DisarmLock = [] { GetIdleMeter()->DisarmLock(); };
    meterSlots.SetMinimumExitDelay = [] { GetIdleMeter()->ExitSoon(); };
    meterSlots.CheckUnlockPassword = [](const QString &password) {
        return GetConFile()->IdleLimiter()->CheckUnlockPassword(password);
    };
}

void CloseStrayWindows()
{
    if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    ReleaseModalSpeller();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || Screen().HasForm(dynamic_cast<TObject *>(widget))) continue;
        // Closing is queued, so no window closes, or deletes others, while the list is being
        // walked.
        QMetaObject::invokeMethod(
            widget,
            [guard = QPointer<QWidget>(widget)] {
                if (guard) guard->close();
            },
            Qt::QueuedConnection);
    }
}
