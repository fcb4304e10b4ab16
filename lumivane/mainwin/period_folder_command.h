#pragma once
// Data > Folder - "Period": a copy of the selected node, under the same master, that shows only
// the rows whose date lies in a period (today, this month...): the user names the copy, its date
// field and the period, and a filter text task of the copy keeps the period current.

class QAction;
class QMenu;
class TDataNode;
class TKestrom;

/// Adds "Folder - "Period"" (mi_NewNode) to the menu; it is enabled, whenever the menu opens,
/// only while CanMakePeriodFolder holds.
QAction *AddPeriodFolderCommand(TKestrom *window, QMenu *menu);
/// The window's bus is active and its selected node is a data node (not an agile one) whose
/// data set has a visible date-time field.
bool CanMakePeriodFolder(TKestrom *window);
/// Asks for the period folder's title, date field and filter; on OK the copy is made, gets its
/// filter task and filters its rows. Nothing changes on Cancel. Gives the copy, or null.
TDataNode *NewPeriodFolderClick(TKestrom *window);
