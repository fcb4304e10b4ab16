#pragma once
// The desktop the program runs on, as the keyboard, window and workspace services see it:
// injected key events and the key state, other programs' top-level windows, the workspaces of
// the window manager and the program's hot-key traps. One back end serves the program; it is
// chosen on first use (the X11 display when one can be opened) and tests may replace it. Where
// no display can be reached the base class answers: nothing is supported.

#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

// Virtual-key codes: the numbering key scripts, shortcut tests and key-state queries use.
namespace vk {
inline constexpr int Cancel = 0x03;
inline constexpr int Back = 0x08;
inline constexpr int Tab = 0x09;
inline constexpr int Clear = 0x0C;
inline constexpr int Return = 0x0D;
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11;
inline constexpr int Menu = 0x12; // Alt
inline constexpr int Pause = 0x13;
inline constexpr int Capital = 0x14; // Caps Lock
inline constexpr int Escape = 0x1B;
inline constexpr int Space = 0x20;
inline constexpr int Prior = 0x21;
inline constexpr int Next = 0x22;
inline constexpr int End = 0x23;
inline constexpr int Home = 0x24;
inline constexpr int Left = 0x25;
inline constexpr int Up = 0x26;
inline constexpr int Right = 0x27;
inline constexpr int Down = 0x28;
inline constexpr int Print = 0x2A;
inline constexpr int Snapshot = 0x2C; // Print Screen
inline constexpr int Insert = 0x2D;
inline constexpr int Delete = 0x2E;
inline constexpr int Help = 0x2F;
inline constexpr int Key0 = 0x30;
inline constexpr int KeyA = 0x41;
inline constexpr int LWin = 0x5B;
inline constexpr int RWin = 0x5C;
inline constexpr int Apps = 0x5D;
inline constexpr int Numpad0 = 0x60;
inline constexpr int Multiply = 0x6A;
inline constexpr int Add = 0x6B;
inline constexpr int Separator = 0x6C;
inline constexpr int Subtract = 0x6D;
inline constexpr int Decimal = 0x6E;
inline constexpr int Divide = 0x6F;
inline constexpr int F1 = 0x70;
inline constexpr int F24 = 0x87;
inline constexpr int NumLock = 0x90;
inline constexpr int Scroll = 0x91;
inline constexpr int LShift = 0xA0;
inline constexpr int RShift = 0xA1;
inline constexpr int LControl = 0xA2;
inline constexpr int RControl = 0xA3;
inline constexpr int LMenu = 0xA4;
inline constexpr int RMenu = 0xA5; // right Alt
inline constexpr int OemPlus = 0xBB;
inline constexpr int OemMinus = 0xBD;
/// Codes from here on name a key of the back end's own keyboard directly (low byte).
inline constexpr int RawBase = 0x10000;
} // namespace vk

// Modifier bits of a typed character and of a hot key.
inline constexpr unsigned kKeyShift = 1;
inline constexpr unsigned kKeyCtrl = 2;
inline constexpr unsigned kKeyAlt = 4;
inline constexpr unsigned kKeyWin = 8;

/// The key and modifiers that type a character in the current keyboard layout.
struct TKeyStroke {
    int Key = 0;
    unsigned Shift = 0;
};

/// A top-level window of any program on the desktop.
struct TTopWindow {
    quint64 Id = 0;
    QString ClassName;
    QString Title;
    qint64 ProcessId = 0; // 0 when the window does not tell
};

/// One keyboard layout the display has loaded: its layout code ("us", "ru") and the
/// language name the keyboard gives it ("English (US)", "Russian").
struct TDisplayLayout {
    QString Code;
    QString Name;
};

/// Raised for a desktop service that this session cannot give (no display, Wayland).
LV_DECLARE_EXCEPTION(EDesktopNotSupported, Exception);

/// Throws EDesktopNotSupported: "<what> is not supported on this system".
[[noreturn]] void RaiseDesktopNotSupported(const QString &what);

class TDesktopBackEnd {
public:
    virtual ~TDesktopBackEnd();

    /// False when nothing of the desktop can be reached; every operation then reports that it
    /// is not supported (or finds nothing, for queries).
    virtual bool Available() const { return false; }
    /// "X11", "none"...
    virtual QString Name() const { return QStringLiteral("none"); }

    // ---- keyboard
    /// Injects one key event as if the user pressed or released the key.
    virtual void SendKey(int key, bool down, bool extended);
    /// Whether the key is down at this moment on the keyboard (for Shift, Ctrl and Alt: either).
    virtual bool KeyPressed(int key);
    /// Whether the lock key (Caps Lock, Num Lock, Scroll Lock) is on.
    virtual bool LockOn(int key);
    /// Sets the state of a lock key without a key event.
    virtual void SetLockState(int key, bool on);
    /// The key and modifiers that type `c` in the current layout; none when it cannot be typed.
    virtual std::optional<TKeyStroke> KeyForChar(QChar c);

    // ---- keyboard layouts
    /// The loaded layouts in the keyboard's group order; empty when the display does not tell.
    virtual QList<TDisplayLayout> KeyboardLayouts();
    /// The group (index into KeyboardLayouts) that is locked now; -1 when unknown.
    virtual int CurrentLayoutGroup();
    /// Locks the group; true when it is the current one afterwards.
    virtual bool LockLayoutGroup(int group);

    // ---- windows
    /// The top-level windows in the window manager's order (oldest first).
    virtual QList<TTopWindow> TopWindows();
    /// The window that has the input focus; 0 for none.
    virtual quint64 ActiveWindow();
    virtual bool WindowExists(quint64 window);
    virtual bool IsMinimized(quint64 window);
    /// Restores, raises and focuses the window; true when it became the active window.
    virtual bool Activate(quint64 window);
    /// Asks the window to close, as its close button would; false when it is no window.
    virtual bool Close(quint64 window);

    // ---- workspaces
    /// The names of the workspaces in their order.
    virtual QStringList Workspaces();
    /// The index of the workspace shown; -1 when unknown.
    virtual int CurrentWorkspace();
    /// Shows the workspace; true when it is shown afterwards.
    virtual bool SwitchWorkspace(int index);
    /// Adds a workspace at the end with the name; true when it exists afterwards.
    virtual bool AddWorkspace(const QString &name);
    /// The workspace a window is on; -1 when it does not tell.
    virtual int WindowWorkspace(quint64 window);

    // ---- hot-key traps and their named marks
    /// Takes the key combination from every other program until it is released.
    virtual bool GrabHotKey(int key, unsigned modifiers);
    virtual void ReleaseHotKey(int key, unsigned modifiers);
    /// Named marks on the desktop that outlive the program (the trap registrations).
    virtual bool MarkExists(const QString &name);
    virtual bool AddMark(const QString &name);
    virtual void DeleteMark(const QString &name);
};

/// The program's desktop back end, chosen on first use.
TDesktopBackEnd &DesktopBackEnd();
/// Installs another back end (tests) and returns the previous one; nullptr goes back to the
/// choice on first use.
std::unique_ptr<TDesktopBackEnd> ReplaceDesktopBackEnd(std::unique_ptr<TDesktopBackEnd> backEnd);
