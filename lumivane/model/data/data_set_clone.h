#pragma once
// Second data sets over the data of a first one, and the value count that uses them.

class TComponent;
class TDataSet;
class TField;

/// A second data set over the same data as source; the caller owns it. A client data set with
/// cursorClone becomes an open second cursor over source's rows. Any other data set is copied
/// as a component and returned closed; with keepMasterLink, a query copy takes the master's
/// values as parameters and any other copy filters on the master link condition instead of
/// following the master. The copy's filter then adds source's own. Null for a null source.
TDataSet *CloneDataSet(TDataSet *source, TComponent *owner, bool keepMasterLink, bool cursorClone);

/// Whether the field holds one plain value: false for none, for calculated and look-up fields
/// and for binary, BLOB, memo, object and nested types.
bool IsScalarField(const TField *field);

/// Tells how many records of the field's data set hold the field's current value (50091 with
/// the count, the milliseconds spent and the field's label and text), or that none does
/// (50092); only for scalar fields.
void ShowValueUniqueness(TField *field);
