#pragma once
// The export of a data node's rows into a file, for callers that must hear how the export
// ended: the worker that writes the file tells success and failure apart.

#include <QString>

#include <functional>

class TDataNode;

/// Writes the node's rows (its marked rows when it has some) into the file, the kind chosen by
/// the file's extension as TDataNode::ExportToFile does. onDone runs when the file is complete;
/// onFailed runs instead when a worker started and then failed or was stopped. A bus file is
/// written before the call returns and tells neither; an export that cannot start raises.
void ExportNodeToFile(TDataNode *node, const QString &fileName, const std::function<void()> &onDone,
                      const std::function<void()> &onFailed);
