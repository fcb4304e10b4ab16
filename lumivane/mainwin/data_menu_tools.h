#pragma once
// The Data menu's tool items of the main window: the user's text templates, the pattern book of
// the selected node (open it, delete it), and the import into and export of the selected node,
// which run the replicator wizard.

class QMenu;
class TKestrom;

/// Adds "Text Templates", "Open Pattern Book", "Delete Pattern Book", "Import" and "Export" to
/// the window's Data menu; their enabled states follow the selected node whenever the menu
/// opens.
void AddDataMenuTools(TKestrom *window, QMenu *menu);
/// "Import": the replicator wizard with the selected node as owner and target, the source to
/// choose. True on OK.
bool ImportIntoSelectedNode(TKestrom *window);
/// "Export": the replicator wizard with the selected node as owner and source (its tree path),
/// the target to choose. True on OK.
bool ExportSelectedNode(TKestrom *window);
/// The clipboard manager brought a table in: the replicator wizard copies it once into the
/// selected node (the table's bus file as source). True on OK.
bool ImportClipboardTable(TKestrom *window);
