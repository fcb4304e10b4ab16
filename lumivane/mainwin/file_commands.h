#pragma once
// Opening files from the main window: a window without a bus loads the file itself, one that
// shows a bus starts a new process of the program on it.

#include <QString>
#include <QStringList>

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
