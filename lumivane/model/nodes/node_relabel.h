#pragma once
// Who hears that a node was renamed, besides the bus and its agile lists: the tasks that keep
// labels of nodes (the spies' traces) fill this hook.

#include <QString>

#include <functional>

class TProtoNode;

/// Called when a node's display label changes outside streaming, before the bus is told.
using TNodeRelabelled =
    std::function<void(TProtoNode *node, const QString &oldLabel, const QString &newLabel)>;

/// The program's hook (empty until a subsystem fills it).
TNodeRelabelled &NodeRelabelledHook();
