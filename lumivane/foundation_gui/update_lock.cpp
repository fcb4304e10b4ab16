/*
 * Keeps one program-wide lock count and switches repainting off and on for a single top-level
 * window, the one given at the outermost lock.
 */
#include "lumivane/foundation_gui/update_lock.h"

#include <QPointer>
#include <QWidget>

namespace {

struct TUpdateLockState {
    int UpdateLockCount = 0;
    // Becomes null by itself if the window is destroyed while locked.
    QPointer<QWidget> LockedWindow;
};

TUpdateLockState &LockState()
{
    static TUpdateLockState state;
    return state;
}

} // namespace

bool LockUpdates(QWidget *window)
{
    auto &state = LockState();
    if (state.UpdateLockCount++ == 0 && window) {
        state.LockedWindow = window->window();
        state.LockedWindow->setUpdatesEnabled(false);
    }
    return true;
}

void UnlockUpdates()
{
    auto &state = LockState();
    if (state.UpdateLockCount <= 0) return;
    if (--state.UpdateLockCount == 0 && state.LockedWindow) {
        state.LockedWindow->setUpdatesEnabled(true);
        state.LockedWindow.clear();
    }
}

void ResetUpdateLock()
{
    // Forcing the count to 1 makes the next unlock the last, whatever the depth was.
    LockState().UpdateLockCount = 1;
    UnlockUpdates();
}

bool LockFormUpdates(QWidget *control)
{
    if (control && control->window()->isVisible()) {
        LockUpdates(control->window());
        return true;
    }
    // Counted all the same, so the caller's UnlockUpdates stays balanced.
    ++LockState().UpdateLockCount;
    return false;
}

int UpdateLockCount()
{
    return LockState().UpdateLockCount;
}
