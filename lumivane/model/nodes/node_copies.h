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

class TDataNode;
class TProTask;

/// Resets target (when given) for loading, extracts node into it (a new bus without target) and
/// makes it a window of its own on the node: no master pages, not standalone, no splash
/// picture, no tree bookmarks, never saved or asked to be saved; then its load ends.
TDatabus *OpenAsBus(TProtoNode *node, TDatabus *target);
/// A copy of node in bus under master, labelled label, with node's component name when it is
/// free there: a folder for a folder; for a data node a data node over a client table copy in
/// fileName with its fields (all, or only those with an editable value), their extensions'
/// settings, key fields, visibility, style and work book.
TProtoNode *CopyToBus(TProtoNode *node, TDatabus *bus, TProtoNode *master, bool allFields,
                      const QString &label, const QString &fileName);
/// Copies node (and unless onlySelf its whole subtree, in CollectSubtree order) into bus, each
/// copy under the copy of its master, with all fields, the node's label and a client data file
/// in folder; the copies' style options are cleared and the data copies follow their masters'
/// copies. Answers the copy of node.
TProtoNode *CopyTreeToBus(TProtoNode *node, TDatabus *bus, const QString &folder, bool onlySelf);
/// The node's profile key with the extension ".zqc" (isProtected) or ".xml", in folder when one
/// is given; empty without a profile key.
QString GetCopyFileName(TDataNode *node, bool isProtected, const QString &folder);
/// A replicator task of node's bus (the registered class "TReplicator") that fills node from the
/// table of the same name in the source folder or alias, one mapping line per visible editable
/// field; null when the node has no table name, no such field or the class is not there.
TProTask *MakeReplicator(TDataNode *node, const QString &source);
/// One replicator per data node of node's subtree, in order, each the AfterExecute of the one
/// before; nodes that make none are passed over, so the chain stays one. The first of the
/// chain (null when none was made).
TProTask *MakeReplicators(TProtoNode *node, const QString &source);
