#pragma once
// The detail binding wizard: the key fields of a detail data node and the pairs of master and
// detail fields that link its data set to its master's. Also the start-up step that hands the
// field list dialog and this wizard to the designer's callers.

class TComponent;
class TDataNode;

/// Without a master source: error 50453 and false. Otherwise a wizard whose first page chooses
/// the node's key fields and whose second maps master fields to detail fields; on OK the node's
/// key fields, its data set's IndexFieldNames (the detail fields) and MasterFields (the master
/// fields) are set, the node returns to its default order, and the answer is true.
bool BindDetailFields(TDataNode *node);
/// BindDetailFields for the data node that is or owns the component (false when none does).
bool BindDetailFieldsOf(TComponent *component);

/// Fills the designer's slots with these dialogs: the property editor's field chooser and
/// master-field binder, and the navigator's detail binding.
void InstallFieldDialogs();
