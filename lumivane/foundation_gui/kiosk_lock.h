#pragma once
// The information-kiosk lock: the program's main window covers the screen above every other
// window, and the task-switch keys (Alt+Tab, Win+Tab, Alt+Shift+Tab) are taken from the window
// manager. The print-screen keys can be trapped the same way. Each trapped key combination is
// registered under a named mark on the desktop ("ZQTaskSwitch0"...), so that a later run of the
// program can remove what an earlier one left.

#include <QList>
#include <QString>

/// True while the print-screen keys are trapped.
extern bool PrintScreenTrapped;

/// Whether a mark of that name exists on the desktop.
bool GlobalAtomExists(const QString &name);
/// Adds (for each index from 0: the mark prefix + index, then the key with the index's
/// modifiers taken from every other program) or removes (from the last index down: each
/// existing mark's key released and the mark deleted). Raises the system error when a mark
/// cannot be added or the key is taken already.
void SetHotKeyAtoms(bool remove, const QString &prefix, int key, const QList<unsigned> &modifiers);
/// Alt+Tab, Win+Tab and Alt+Shift+Tab.
void TrapTaskSwitch(bool remove);
/// Print Screen alone and with Alt, Shift, Ctrl, Win and Ctrl+Shift.
void TrapPrintScreen(bool remove);
/// The kiosk lock (visible false) or its end (visible true).
void ShowShell(bool visible);
