#include "lumivane/mainwin/idle_lock.h"

namespace {
bool s_locked = false;
bool s_hiddenByLock = false;
} // namespace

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
