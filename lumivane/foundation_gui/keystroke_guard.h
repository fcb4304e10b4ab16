#pragma once
// The keystroke guard on the program's protected edit boxes (the login dialog's user name and
// password): after every key the user types into such a box, the guard types a burst of noise
// into the same box, which the box swallows.

class QKeyEvent;
class QWidget;

/// Offers a key press in a protected box to the guard: true when the box must swallow it (it
/// is the guard's own noise); otherwise the guard follows the key with its noise once the box
/// has taken it.
bool GuardKeyPress(QWidget *box, QKeyEvent *event);
/// Puts a box under the guard.
void ProtectEditBox(QWidget *box);
/// Puts the login dialog's boxes under the guard (LoginKeystrokeGuard).
void InstallKeystrokeGuard();
