#pragma once
// The main window's answers to the questions its bus asks: the delete and rollback questions,
// the edit and insert requests, the list choice, the look-up and script editor requests, and
// which kinds of task may be made here.

#include "platform/classes/type_info.h"

class TDataNode;
class TKestrom;
class TObjectNode;
class TProTask;

/// The message of the delete question: by the several-rows flag (the node has more than one
/// marked row, or every row is selected), the filtered flag (several marked rows, or a filter
/// text in force), the node's shortcuts and its recycle bin.
int DeleteQuestionMessage(bool several, bool filtered, bool shortcuts, bool recycleBin);

/// The delete question of a node: marked rows that a keyless plain table cannot find again
/// are confirmed first; then the question of the table above. True to delete.
bool AskDeleteQuestion(TDataNode *node);

/// Whether a task of the class may be made in the window: when not, message 50042 names the
/// kind and the answer is false.
bool CanCreateTask(TKestrom *window, TObjectNode *node, TClass taskClass);

/// Makes (task null: of the class chosen beside the list) or edits a task through the task
/// factory, for the object node's listed owner and its selected data node. On success the list
/// is filled again with the task's row current; the window's task spreader rebuilds either way.
bool EditTaskOfNode(TObjectNode *objects, TProTask *task);

/// Wires the window's bus questions to the window.
void InstallBusQueryHandlers(TKestrom *window);
