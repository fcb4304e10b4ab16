#pragma once
// A field's settings and the field itself across the data nodes of a bus that read the same data
// or a table of the same structure.

class TDataNode;
class TFieldExt;

/// The extension of node that answers to source's (of another node): the same component name,
/// else the same field name (any case); null when none.
TFieldExt *MatchingFieldExt(TDataNode *node, TFieldExt *source);
/// Every other data node of ext's bus that shares its data or its table with ext's node gives
/// its matching extension of the same class ext's settings; how many took them.
int PropagateFieldSettings(TFieldExt *ext);
/// Every other data node of ext's bus that shares its data or its table with ext's node loses
/// its matching extension and field (forced, cleaned up); how many lost one.
int RemoveFieldFromSharers(TFieldExt *ext);
