#pragma once
// The Data menu's statistics items: the statistics of the current column and the table of all
// linear regressions between the numeric fields of the selected node.

class QMenu;
class TKestrom;

/// Adds "Statistics" and "All Linear Regressions" to the window's Data menu; their enabled
/// states follow the selected node whenever the menu opens.
void AddDataMenuStats(TKestrom *window, QMenu *menu);
