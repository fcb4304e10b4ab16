#pragma once
// The Data menu's statistics items: the statistics of the current column, a linear or quadratic
// regression between two numeric fields chosen in the axes dialog, and the table of all linear
// regressions between the numeric fields of the selected node.

class QMenu;
class TKestrom;

/// Adds "Statistics", "Linear Regression", "Quadratic Regression" and "All Linear Regressions"
/// to the window's Data menu; their enabled states (and the column named by "Statistics")
/// follow the selected node whenever the menu opens.
void AddDataMenuStats(TKestrom *window, QMenu *menu);
