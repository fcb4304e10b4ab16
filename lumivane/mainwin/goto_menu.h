#pragma once
// The Data menu's Go To submenu: the data tree's path history, newest first, without the
// current entry.

#include <QStringList>

class QMenu;
class TKestrom;

/// The most history entries the submenu shows.
inline constexpr int kGoToItemLimit = 7;

/// Adds the Go To submenu to the Data menu; it is filled anew each time it opens.
void AddGoToMenu(TKestrom *window, QMenu *dataMenu);
/// Fills the submenu from the history: newest first, the current entry skipped, a separator
/// entry ("-") shown as "_", each caption cut to a third of the screen width, no caption twice,
/// at most kGoToItemLimit items; a click opens that entry.
void FillGoToMenu(TKestrom *window, QMenu *menu);
