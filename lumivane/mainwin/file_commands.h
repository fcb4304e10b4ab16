#pragma once
// Opening files from the main window: a window without a bus loads the file itself, one that
// shows a bus starts a new process of the program on it.

#include <QString>
#include <QStringList>

class QMenu;
class TKestrom;

/// The arguments a new process of the program gets for the file: the path, then "-temp" (the
/// file is a temporary bus the process may delete), "-npc" (no remembered logins) and "-debug"
/// in debug mode.
QStringList NewProcessArguments(const QString &path, bool npc, bool temp);

/// Opens the bus file, table or database path: in the window when it shows no bus yet, else
/// in a new process of the program started in folder (the file's folder when empty). A process
/// that cannot start raises the system's error.
void OpenFile(TKestrom *window, const QString &path, const QString &folder = QString(),
              bool npc = false, bool temp = false);

/// A new process of the program on the window's bus: the program's own arguments without the
/// clone, meta and npc switches, plus "-npc" when npc (the main window); a secondary window
/// opens its bus file the same way as OpenFile.
void OpenNewWindow(TKestrom *window, bool npc);

/// Some node of the window's bus took more than ten seconds to open: message 50023 asks
/// whether to go on with the command (its caption without hot key and trailing dots). True
/// when no node is slow or the user agrees.
bool ConfirmSlowReload(TKestrom *window, const QString &caption);
/// File > Read Only: the whole bus's read-only state is turned over (the bus reloads).
void ToggleAllReadOnly(TKestrom *window, const QString &caption);
/// File > Macros: the bus's macro lock is turned over (asked as a reload unless read-only).
void ToggleMacros(TKestrom *window, const QString &caption);
/// What File > Open, Open Table and Open Database let the user pick.
enum class TOpenPick { BusFile, Table, Database };
/// The user picks a bus file, a table or a database (captioned with the item's caption); the
/// pick opens (OpenFile) and goes to the top of the window's open history. False when nothing
/// was picked.
bool OpenPicked(TKestrom *window, TOpenPick pick, const QString &caption);
/// The File menu's Open, Open Table, Open Database, New Window, Read Only and Lock Macros items,
/// states set as the menu opens.
void AddFileCommands(TKestrom *window, QMenu *menu);
