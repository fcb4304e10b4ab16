#pragma once
// The Data menu's tool items of the main window: the user's text templates and the pattern
// book of the selected node (open it, delete it).

class QMenu;
class TKestrom;

/// Adds "Text Templates", "Open Pattern Book" and "Delete Pattern Book" to the window's Data
/// menu; their enabled states follow the selected node whenever the menu opens.
void AddDataMenuTools(TKestrom *window, QMenu *menu);
