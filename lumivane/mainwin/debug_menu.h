#pragma once
// The Debug menu of the main window: timed record walks, test records, examining the bus files
// of a folder in a new process, an orderly shutdown, the private folder and a picture of the
// window. Its captions are fixed English texts.

#include <QString>

class QMenu;
class QMenuBar;
class TKestrom;

/// Adds the Debug menu to the menu bar (hidden until the work style shows it).
QMenu *AddDebugMenu(TKestrom *window, QMenuBar *menuBar);
/// The Debug menu shows in debug mode when the work style's main menu has it, or in designer
/// mode.
void ShowDebugMenu(TKestrom *window, bool styleHasDebug);
/// Adds count generated records to the selected node: nothing for 0 or less, message 50209
/// for a read-only node.
void GenerateTestRecords(TKestrom *window, int count);
/// With switch "clone" N.M: the window moves M * 10 pixels right and down, and clone M + 1 is
/// started once the window shows its bus (while M + 1 < N).
void StartCloneChain(TKestrom *window);
/// Saves the window's picture as JPEG with the Debug menu hidden meanwhile (shown again
/// afterwards, also on error).
void SaveFormImage(TKestrom *window, const QString &fileName);
