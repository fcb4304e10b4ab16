#pragma once
// Record commands of the main window on a data node: navigation, insert, duplicate, edit,
// delete, posting and cancelling cached updates, the timer refresh switch and the record count.
// They work through the node's data set; none of them walks a table (the record count is the
// data set's own count only when the data set knows it without fetching).

#include <QString>

class TDataNode;
class TDataSet;

/// The node's data set when the node is ready and its data set is open; else null.
TDataSet *OpenDataSetOf(TDataNode *node);
/// The node edits or inserts a record now.
bool NodeInEditMode(TDataNode *node);
/// Navigation 0 first, 1 prior, 2 next, 3 last.
void NodeNavigate(TDataNode *node, int direction);
/// Whether the step can move: first and prior not at the beginning, next and last not at the
/// end.
bool NodeCanNavigate(TDataNode *node, int direction);
/// The node's data may change: open, not read-only, the data set can be modified.
bool NodeCanModify(TDataNode *node);
bool NodeHasData(TDataNode *node);
/// Starts inserting a record; with duplicate, the new record takes the current record's
/// values (an empty node inserts a blank record instead).
void NodeInsert(TDataNode *node, bool duplicate);
/// Starts editing the current record.
void NodeEdit(TDataNode *node);
/// Deletes the current record after the bus's delete question allowed it; false when nothing
/// was deleted.
bool NodeDelete(TDataNode *node);
/// Applies (post) or cancels the node's pending cached updates.
void NodePostUpdates(TDataNode *node);
void NodeCancelUpdates(TDataNode *node);
bool NodeHasPendingUpdates(TDataNode *node);
bool NodeCachedUpdates(TDataNode *node);
void NodeSetCachedUpdates(TDataNode *node, bool value);

/// The timer refresh of the node (the refresh rule's timer trigger).
bool NodeTimerRefresh(TDataNode *node);
void NodeSetTimerRefresh(TDataNode *node, bool value);

/// The record count when the data set knows it without reading the table; -1 otherwise.
int NodeKnownRecordCount(TDataNode *node);
