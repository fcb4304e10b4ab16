#pragma once
// Record commands of the main window on a data node that the node does not carry itself:
// navigation by the data set's cursor, the timer refresh switch of the node's refresh rule and
// the record count. None of them walks a table (the record count is the data set's own count
// only when the data set knows it without fetching).

#include <QString>

class TDataNode;
class TDataSet;

/// The node's data set when the node is ready and its data set is open; else null.
TDataSet *OpenDataSetOf(TDataNode *node);
/// The node edits or inserts a record now (false for null).
bool NodeInEditMode(TDataNode *node);
/// Navigation 0 first, 1 prior, 2 next, 3 last.
void NodeNavigate(TDataNode *node, int direction);
/// Whether the step can move: first and prior not at the beginning, next and last not at the
/// end.
bool NodeCanNavigate(TDataNode *node, int direction);
/// The node's cached updates are on and its data set is open.
bool NodeCachedUpdates(TDataNode *node);

/// The timer refresh of the node (the refresh rule's timer trigger).
bool NodeTimerRefresh(TDataNode *node);
void NodeSetTimerRefresh(TDataNode *node, bool value);

/// The record count when the data set knows it without reading the table; -1 otherwise.
int NodeKnownRecordCount(TDataNode *node);
