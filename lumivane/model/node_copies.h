#pragma once
// Copies of nodes as buses of their own: a node extracted into a copy of its bus that shows only
// the node's subtree, filtered to the records current in the source, and saved as a file.

#include <QString>

class TDatabus;
class TProtoNode;

/// The title of a bus extracted from node: while the bus is active, the record labels of the
/// current master's chain of master sources joined by the tree path separator; when that gives
/// nothing, the node's display label followed by the bus's short title in brackets.
QString GetExportTitle(TDatabus *bus, TProtoNode *node);
/// The current master's chain of master sources, top first, as record labels joined by the tree
/// path separator; empty without a current data master.
QString GetCurrentPathText(TDatabus *bus);
/// Without target: a clone of the node's bus (the caller owns it). With one: the node's bus's
/// published state copied into target while target's loading flag is set; target is answered.
TDatabus *PrepareBusCopy(TProtoNode *node, TDatabus *target);
/// In bus, conceals every node that is not node, one of its masters or below node: the other
/// children of each master with their subtrees, the masters themselves are hidden, and every
/// other top-level node.
void ConcealOthers(TDatabus *bus, TProtoNode *node);
/// The data nodes of target concerned by node (a data node: its chain of master sources, and
/// the node itself when its source has key fields; a folder: the master-source chains of every
/// data node below it) take, as stored filter, the key filter of the current record of
/// sourceBus's node of the same GUID; their Insert and Delete rights are emptied.
void FilterToCurrentRecords(TDatabus *target, TDatabus *sourceBus, TProtoNode *node);
/// PrepareBusCopy, then in the copy: the node of the same name is the only one left visible,
/// the data nodes are filtered to the source's current records and the title is the export
/// title. Any failure frees the target and passes on. Answers the target.
TDatabus *ExtractToBus(TProtoNode *node, TDatabus *target);
/// Extracts node into a new bus, titles it (when a title is given), saves it at fileName and
/// frees it.
void SaveAsBus(TProtoNode *node, const QString &fileName, const QString &title);
