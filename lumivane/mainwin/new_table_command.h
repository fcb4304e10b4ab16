#pragma once
// Data > Table: the new-table wizard over the window's bus; a new table file that gained no
// node of the bus is opened like any file and joins the open history.

class QMenu;
class TKestrom;

/// Adds "Table" (mi_NewTable) to the menu.
void AddNewTableCommand(TKestrom *window, QMenu *menu);
/// Runs the wizard for the window's bus and its selected node.
void NewTableClick(TKestrom *window);
