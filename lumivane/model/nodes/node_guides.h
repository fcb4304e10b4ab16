#pragma once
// The record tasks of a data node as the Insert and Edit buttons' menu offers them: whether the
// node has an edit or insert task (its handbook) and a cascade task (its edit guide), adding
// a handbook to the ones attached, the cascading switches of the node's style, and the form style
// of an insert or edit.

class TDataNode;
class TFormStyle;

/// OnEdit (edit set) or OnInsert is assigned.
bool HasEditTask(const TDataNode *node, bool edit);
/// OnCascadeEdit (edit set) or OnCascadeIns is assigned.
bool HasCascadeTask(const TDataNode *node, bool edit);
/// The node's Automation.DataCascading holds dctEdit (edit set) or dctInsert.
bool IsCascading(TDataNode *node, bool edit);
/// Switches dctInsert (insert set) or dctEdit in the node's Automation.DataCascading.
void ToggleCascading(TDataNode *node, bool insert);
/// The node's work book holds more than one page.
bool HasWorkBookPages(const TDataNode *node);
/// Form.Edit (kind 2) or Form.Insert (kind 3) of the node's style when the node can be edited,
/// else Form.Browse (also for any other kind).
TFormStyle *GetKindFormStyle(TDataNode *node, int kind);
/// Lets the user add one more of the bus's handbooks to OnInsert (insert set) or OnEdit: the
/// tasks attached already are not offered; a single attached task becomes a task menu together
/// with the new one, and an attached task menu takes the new one as its last item. True when
/// the user confirmed a change.
bool AddActionTask(TDataNode *node, bool insert);
