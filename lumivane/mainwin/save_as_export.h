#pragma once
// "Save As" of the main window's data views: the node of the view is written to a file the user
// picks. The file is written beside the target under a temporary name and takes the target's
// place only once it is complete, so a failed export leaves the old file as it was. "Send" of
// the same menus starts the mail task wizards.

#include <QString>

class TDataNode;
class TKestrom;
class TObject;
struct TTextFileOptions;

/// The Save As of the data view menus: the data tree's current node for a tree, else the bus's
/// selected node.
void DetailGridMenuSaveAs(TKestrom *window, TObject *sender);
/// The Send of the data view menus: the task factory's wizard offers a work flow of the data
/// tree's current row's node for a tree, else a table mail of the bus's selected node.
void DataTreeMenuSend(TKestrom *window, TObject *sender);
/// The record form's Send: the task factory's wizard for a new work flow of the node's bus, made
/// for the node.
void SendNodeAsWorkFlow(TDataNode *node);
/// Exports the node to fileName through a temporary file in the same folder, renamed over
/// fileName when the export has finished; the temporary file is removed on failure.
void ExportNodeReplacing(TDataNode *node, const QString &fileName);
/// Starts the text export of the node (its marked rows when rows are marked) with the options,
/// through a temporary file beside fileName that takes its place when the export is done.
void ExportNodeAsText(TDataNode *node, const QString &fileName, const TTextFileOptions &options);
