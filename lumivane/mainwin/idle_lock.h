#pragma once
// The program-wide lock state and what the lock needs of the idle meter. The idle meter fills
// the slots when it starts; while a slot is empty its step does nothing, and while there is no
// password check no password unlocks (the lock fails closed).

#include <QString>
#include <functional>

class QObject;

struct TIdleMeterSlots {
    /// Starts counting idle time again.
    std::function<void()> Rearm;
    /// Stops the lock event until the next re-arm.
    std::function<void()> DisarmLock;
    /// Puts the exit delay at its minimum (3 ticks).
    std::function<void()> SetMinimumExitDelay;
    /// Checks the unlock password of the configuration's idle limiter.
    std::function<bool(const QString &password)> CheckUnlockPassword;
};

/// The program's idle meter slots.
TIdleMeterSlots &IdleMeterSlots();

/// The program is locked (the tray and scripts read it).
bool IsProgramLocked();
void SetProgramLocked(bool value);
/// The main window was hidden into the tray while the program locked.
bool IsWindowHiddenByIdleLock();
void SetWindowHiddenByIdleLock(bool value);

void RearmIdleMeter();
/// False without a check slot.
bool CheckUnlockPassword(const QString &password);

/// Joins the program's idle meter to the window: the meter posts its lock and exit messages to
/// it and closes stray windows through CloseStrayWindows, and the slots above drive the meter.
void ConnectIdleMeter(QObject *window);
/// Cancels the mouse capture, stops the spell-check server and closes every visible top-level
/// window that is not one of the screen's forms (message boxes and dialogs).
void CloseStrayWindows();
