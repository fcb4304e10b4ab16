#pragma once
// The program-wide lock state and what the lock needs of the idle meter. The idle meter fills
// the slots when it starts; while a slot is empty its step does nothing, and while there is no
// password check no password unlocks (the lock fails closed).

#include <QString>
#include <functional>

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
