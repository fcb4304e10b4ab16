#pragma once
// The replicator wizard: the replicator's source, target and mode, the source records, the field
// map from the source's fields to the target's, the run choice and the task's own page. The task
// factory runs it for replicators; the file import runs it directly.

#include "lumivane/designer/object_factories.h"

/// A flag of TFactoryData::Value1 that the replicator wizard reads: the rows come from the
/// clipboard, so the replicator runs once and is not kept.
inline constexpr qintptr kReplicateFromClipboard = 1;
/// A flag of TFactoryData::Value1: data.Target owns the replicator (its tool menu takes it, its
/// runs start from it) but is not the replicator's target; an export of the node sets it.
inline constexpr qintptr kReplicateOwnerOnly = 2;

/// The wizard over data.Task (a new replicator of data.Bus when null): a new one reads from
/// data.Text (when given) into data.Target (when a data node and kReplicateOwnerOnly is clear). A menu command (data.OfferRun)
/// or a given source offers the run choice. On OK the field map is kept, a new kept replicator
/// joins data.Target's tool menu and the replicator runs when the run choice (or a clipboard
/// import) says so; a replicator run once is not kept (data.Task is then null). A cancelled
/// wizard frees the replicator it made. True on OK.
bool RunReplicatorWizard(void *userData, TFactoryData &data);

/// Registers the wizard with the task factory (the first registration of a class wins).
void RegisterReplicatorWizard();
