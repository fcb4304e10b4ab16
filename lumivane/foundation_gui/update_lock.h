#pragma once
// The program-wide window-update lock: nested locks stop one window from repainting until the
// outermost one is released.

class QWidget;

/// Adds one to the lock count and stops repainting of the window (its top-level window) at the
/// outermost lock. Returns true.
bool LockUpdates(QWidget *window = nullptr);
/// Takes one off the count; at 0 repainting resumes.
void UnlockUpdates();
/// Ends any lock.
void ResetUpdateLock();
/// Locks the control's form when it is showing (true), else only counts (false). Pair with
/// UnlockUpdates.
bool LockFormUpdates(QWidget *control);
int UpdateLockCount();

/// Holds back the painting of a control's form for a scope (LockFormUpdates, then UnlockUpdates
/// however the scope ends).
class TFormUpdateLock {
public:
    explicit TFormUpdateLock(QWidget *control) { LockFormUpdates(control); }
    ~TFormUpdateLock() { UnlockUpdates(); }
    TFormUpdateLock(const TFormUpdateLock &) = delete;
    TFormUpdateLock &operator=(const TFormUpdateLock &) = delete;
};
