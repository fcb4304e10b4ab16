#pragma once
// The View menu's encoding and colour items: the language driver of a table file and the colour
// scheme of the selected node's rows.

#include <QString>

class QMenu;
class TDataNode;
class TKestrom;

/// Adds "Lang Driver..." and "Color Scheme" to the View menu; their
/// states follow the bus and the active view whenever the menu opens.
void AddEncodingMenu(TKestrom *window, QMenu *viewMenu);

/// The language driver of the node's table file (empty for any other data set).
QString NodeLanguageDriver(TDataNode *node);
/// Rewrites the node's table file with the driver, the node closed meanwhile and its
/// controls quiet; true when the table's driver is that one afterwards (any case).
bool SetNodeLanguageDriver(TDataNode *node, const QString &driver);
/// The language driver choice of the View menu over the node: the drivers listed with the
/// current one preselected; another one chosen asks 50116 (label, old, new), and on Yes the
/// table is rewritten; 50060 tells when the table's driver did not change to it.
void ChangeTableLanguageDriver(TDataNode *node, const QString &caption);
