#pragma once
// The old values of a record's fields, taken when its edit or insert starts.

#include <QList>

class TDataSet;
class TFieldExt;

/// Remembers the old value of each extension (TFieldExt::RememberOldValue) of the record of
/// `dataSet`, asking the data set once, not per field, whether it can be modified.
void RememberOldValues(const QList<TFieldExt *> &exts, const TDataSet *dataSet);
