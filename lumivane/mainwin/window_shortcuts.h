#pragma once
// The View menu's text size commands and the main window's own keys: the text size keys,
// F4 to the jump combo, Alt+Z through the panel layouts, Ctrl+L between the folder bar and
// the data views, Alt+Left and Alt+Right moving the split.

class QMenu;
class QWidget;
class TKestrom;

/// Adds "Text Size" with Increase, Decrease and Normal to the View menu; they are enabled while
/// the bus is active and a control of the window has the focus.
void AddFontSizeMenu(TKestrom *window, QMenu *viewMenu);
/// True when the text size commands may run: the bus is active and a control of the window
/// has the focus.
bool CanChangeFontSize(TKestrom *window);
/// The focused control's text one step larger (1), smaller (-1) or normal (0): a record grid by
/// its own font step, a record form by its zoom, any other control by its font.
void ChangeFontSize(TKestrom *window, int step);
/// Installs the window's keys (see the header note); each is handled by the window, also
/// when it can do nothing at the moment.
void InstallWindowShortcuts(TKestrom *window);
