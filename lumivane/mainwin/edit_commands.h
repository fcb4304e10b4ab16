#pragma once
// The main window's Edit menu clipboard and default items, and the application-wide shortcuts
// that go ahead of every menu: Alt+Enter shows the focused control's current object in the
// property inspector, Pause locks the program.

class QAction;
class QMenu;
class QObject;
class QWidget;
class TKestrom;

/// Adds Cut and Paste around the menu's Copy item, then Select All, Deselect, the selector
/// inversion (never shown) and the record and field default items; their states are set each
/// time the menu opens. With no selected node every item of the menu is off.
void AddEditCommands(TKestrom *window, QMenu *menu, QAction *copy);
/// Sends the standard key of a clipboard command (cut, copy, paste) to the bus's active control,
/// or to the focused widget when the bus has none.
void SendEditCommand(TKestrom *window, int standardKey);
/// Alt+Enter posts the focused widget a request to show its current object in the property
/// inspector; Pause without modifiers posts the window the lock request. True when handled.
bool HandleApplicationShortcut(TKestrom *window, int key, int modifiers);
/// Installs the application shortcut filter for the window's lifetime.
void InstallApplicationShortcuts(TKestrom *window);
/// The window's mouse gestures: close, lock and do-it strokes for a window of its own, then
/// the record strokes, and the column steps over each record grid.
void RegisterGestures(TKestrom *window);
