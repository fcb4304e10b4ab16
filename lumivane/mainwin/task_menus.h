#pragma once
// The main window's task menu: the context menu over a task of the Tools menu (opened through
// the tool menu tracker) or of the task bar. Its items arrange the bus's or the selected node's
// task lists in the dual-list dialog, hide the task from those lists, or show it in the property
// inspector. The Tools menu gets the same arrangement under "Arrange Tasks".

class QMenu;
class TKestrom;
class TProTask;

/// Makes the window's task menu (object name "TaskMenu"), the Tools menu's "Arrange Tasks"
/// items and the task bar's context menu. Returns the task menu.
QMenu *InstallTaskMenus(TKestrom *window);
/// The task the task menu was opened for: the tracked Tools item's task while the tracker runs
/// it, else the task bar button's it was opened over; null for neither.
TProTask *TaskMenuTask(const TKestrom *window);
