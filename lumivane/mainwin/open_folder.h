#pragma once
// The data views' Open command: the data tree's current node goes into a bus file of its own,
// which a new process of the program opens as a temporary bus.

class TKestrom;
class TObject;
class TProtoNode;

/// The node written as a temporary bus file in the bus's folder ("Bus_.zqm", made unique),
/// titled with the data tree's current path, then opened in a new process (switch "-temp").
void OpenNodeInNewWindow(TKestrom *window, TProtoNode *node);
/// The Open of the view menus: the data tree's current node in a new window; nothing without one.
void DataTreeMenuOpenFolder(TKestrom *window, TObject *sender);
