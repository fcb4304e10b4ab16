#pragma once
// Second data sets over the data of a first one, and the value count that uses them.

#include <QStringList>

class TComponent;
class TDataSet;
class TField;

/// A second data set over the same data as source; the caller owns it. A client data set with
/// cursorClone becomes an open second cursor over source's rows. Any other data set is copied
/// as a component and returned closed; with keepMasterLink, a query copy takes the master's
/// values as parameters and any other copy filters on the master link condition instead of
/// following the master. The copy's filter then adds source's own. Null for a null source.
TDataSet *CloneDataSet(TDataSet *source, TComponent *owner, bool keepMasterLink, bool cursorClone);

/// The texts of a column of an open data set, appended to values, read beside the set so that
/// its record and state (an edit included) stay as they are. Distinct values of a data column
/// of an unfiltered set over an SQL database come from the database's distinct query (limited
/// to the master's rows when the set follows a master); any other read walks a second cursor
/// over the set's rows (CloneDataSet). Neither holds more rows than one fetch window. False
/// when the set is closed or has no such field.
bool ReadColumnValues(TDataSet *dataSet, const QString &fieldName, bool distinct,
                      QStringList &values);

/// Whether the field holds one plain value: false for none, for calculated and look-up fields
/// and for binary, BLOB, memo, object and nested types.
bool IsScalarField(const TField *field);

/// Tells how many records of the field's data set hold the field's current value (50091 with
/// the count, the milliseconds spent and the field's label and text), or that none does
/// (50092); only for scalar fields.
void ShowValueUniqueness(TField *field);
