#pragma once
// The View menu's Columns submenu: the automatic display widths of the selected node's visible
// fields, and their default widths back.

#include <QString>

#include <functional>

class QMenu;
class TDataNode;
class TKestrom;

/// Adds the Columns submenu to the View menu; its items follow the active view when it opens.
void AddColumnsMenu(TKestrom *window, QMenu *viewMenu);
/// Each visible field of the node gets the display width min(longest display text + 3, 64)
/// (5 + 3 for an empty table): the rows are visited from the last to the first in a modal
/// iteration, one at a time, with the data set's controls disabled; the current record comes
/// back. The active grid then reads its columns again.
void AutoColumnWidths(TKestrom *window, TDataNode *node, const QString &caption);
/// The widths of AutoColumnWidths without a window; onRow runs after each row is measured.
void FitColumnWidths(TDataNode *node, const QString &caption,
                     const std::function<void()> &onRow = {});
/// Every field of the node takes its default width again; the active grid reads its columns.
void UndoColumnWidths(TKestrom *window, TDataNode *node);
