#pragma once
// Keyboard and desktop services of the program environment: key-state tests and the shortcuts
// that every grid and editor shares, lock keys, waiting with a user break, the screen's colour
// depth, the hourglass cursor, the screen saver and shutting the machine down.
//
// Key state comes from two places: the key events the program itself has seen ("down in the
// message-queue key state") and the keyboard of the desktop at this moment (the desktop back
// end; without a display the seen state answers both).

#include "platform/desktop/desktop_backend.h"

#include <QtGlobal>

class QKeyEvent;

/// A shift state: a set of Shift, Alt and Ctrl.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;

/// The virtual-key code of a Qt key (0 for keys without one).
int VirtualKeyOfQtKey(int qtKey);
/// The shift state of a key event's modifiers.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

/// Starts following the program's own key events (done by the first key-state test; start-up
/// calls it early so that keys pressed before the first test count).
void InstallKeyStateTracker();
/// Forgets every key seen down (tests; the program does it when it loses the focus).
void ResetSeenKeyState();

bool IsKeyDown(int key);
bool IsKeyPressed(int key);
bool IsCtrlDown();
bool IsUpDownArrowDown();
/// Bit 29 (context code: Alt) of a key message's data.
bool KeyDataAltDown(quint32 keyData);
bool IsPrintableKey(int charCode);
bool IsDecFontKey(int key);
bool IsIncFontKey(int key);
bool IsDefFontKey(int key, TShiftState shift);
bool IsCopyKey(int key, TShiftState shift);
bool IsPasteKey(int key, TShiftState shift);
bool IsSelectAllKey(int key, TShiftState shift);
bool IsCtrlTKey(int key, TShiftState shift);
bool IsLayoutMenuKey(int key, TShiftState shift);
bool IsCtrlTabKey(int key, TShiftState shift);
bool IsReplaceKey(int key, TShiftState shift);
bool IsFolderBarKey(int key, TShiftState shift);
/// Ctrl+M becomes Enter without Ctrl.
void CtrlMToEnter(int &key, TShiftState &shift);

/// A press and release of the lock key (Caps Lock, Scroll Lock); Num Lock has its state set
/// directly.
void ToggleKeyLock(int key);
/// Whether the lock key is on.
bool IsKeyLockOn(int key);
void SetKeyLockOn(int key);
void SetKeyLockOff(int key);
/// Waits in steps of 10 ms, at most 255 steps, while the key is down; stops when the program is
/// shutting down. Returns whether the key is still down.
bool WaitKeyReleased(int key);
bool WaitEscapeReleased();
/// After processing pending events: true when the program is active and a break was asked
/// (BreakRequested), Escape is down or the program is ending; false while it is not active.
bool UserBreakRequested();
/// Clears BreakRequested and processes events until the user breaks (true), the program shuts
/// down or the time has passed (false).
bool WaitWithBreak(int ms);

/// 2 to the power of the primary screen's bits per pixel (modulo 32); -1 without a screen.
int ScreenColorCount();
/// True when the colour count is below 2 or above the limit.
bool CheckColorDepth(int limit);
/// The hourglass cursor unless it is shown already; RestoreCursor gives the default back.
void ShowHourglass();
void RestoreCursor();

/// Starts the screen saver of the session; false when the session has none.
bool StartScreenSaver();
/// Whether the session's screen saver is running.
bool ScreenSaverRunning();

/// The exit flags of ExitWindowsWith.
inline constexpr unsigned EWX_LOGOFF = 0;
inline constexpr unsigned EWX_SHUTDOWN = 1;
inline constexpr unsigned EWX_REBOOT = 2;
inline constexpr unsigned EWX_FORCE = 4;
inline constexpr unsigned EWX_POWEROFF = 8;
/// Ends the session or the machine as the flags say; true when the system accepted it.
bool ExitWindowsWith(unsigned flags);
/// ExitWindowsWith "force" and "shut down".
bool ForceShutdown();
/// Shuts this machine down (or restarts it) after `timeoutSeconds`, telling the users the
/// message; false for another machine and when the system refused.
bool ShutdownMachine(const QString &machine, const QString &message, int timeoutSeconds,
                     bool reboot, bool force);
