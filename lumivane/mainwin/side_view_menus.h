#pragma once
// The right-click menus of the main window's side views: the favourites menu over the
// briefcase and the mark list menu. Their items are made once; each time a menu opens its
// items are enabled from the view's state.

class QMenu;
class QWidget;
class TBriefcase;
class TControlInfo;
class TMarkList;

/// The favourites menu ("FvrtMenu") of the briefcase: View, Go To, Open All, Close All, New
/// Folder, New Nested Folder, Edit Caption, Delete, Move Up Level.
QMenu *InstallFavoritesMenu(QWidget *window, TBriefcase *briefcase);
/// The mark list menu ("MarkListMenu"): Go To (Enter), Edit Caption, Delete, View.
QMenu *InstallMarkListMenu(QWidget *window, TMarkList *markList);
/// Sets the items' states as the menu's opening does.
void UpdateFavoritesMenu(QMenu *menu, TBriefcase *briefcase);
void UpdateMarkListMenu(QMenu *menu, TMarkList *markList);
/// The view takes the font and colour of its settings.
void ApplyControlLook(QWidget *view, const TControlInfo *look);
