#pragma once
// The Data menu's Clipboard submenu: the clipboard's table opened in a new window of the
// program, and the clipboard erased with the record clipboard's files.

class QMenu;
class TKestrom;

/// Adds "Clipboard" with "Open as Table..." and "Erase" (and the system viewer's item, which
/// this system never shows); both are enabled while the clipboard holds something.
void AddClipboardMenu(TKestrom *window, QMenu *dataMenu);
/// "Open as Table...": with text on the clipboard a new process of the program shows it as a
/// table (switch "-clipboard"); anything else only informs (message 50072).
void OpenClipboardAsTable(TKestrom *window);
/// "Erase": asks message 50069; on Yes the clipboard and the record clipboard's files go.
void EraseClipboard(TKestrom *window);
