#pragma once
// Routines on data sets and fields that nodes, field extensions, views and exports share:
// fields copied onto a second data set, key fields and finding a record again by them, fields
// chosen by label, record values copied between data sets, a record as a line of a text file,
// a table's structure copied into a new table, and test values. None keeps state.

#include "platform/db/field_types.h"

class TClassInfo;

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TComponent;
class TDataSet;
class TDataSource;
class TField;
class TMyTable;
class TParams;
class TStream;
class TStrings;
class TFieldDefs;
class TIndexDefs;

// ---- copying fields ----
/// The field of field's name in dataSet, else a copy of field attached to dataSet; either way
/// it takes field's OnGetText.
TField *CopyFieldToDataSet(TField *field, TDataSet *dataSet);
/// CopyFieldToDataSet for every field of source.
void CopyFieldsToDataSet(TDataSet *source, TDataSet *target);

// ---- field choices ----
/// The fields the data set reports as index fields; without any, the leading small scalar
/// fields whose data fits in 255 bytes (or the only field, when it is plain).
QList<TField *> GetKeyFields(TDataSet *dataSet);
TField *FirstVisibleField(TDataSet *dataSet);
/// The first visible field that is neither a BLOB nor an object field (calculated fields
/// only when withCalculated).
TField *FindFirstDisplayField(TDataSet *dataSet, bool withCalculated);
/// The first field whose display label is label in any case.
TField *FieldByLabel(TDataSet *dataSet, const QString &label);
QString FieldNameByLabel(TDataSet *dataSet, const QString &label);
/// The names of a name list split at CR, LF, "," and ";", trimmed, empty entries dropped.
QStringList SplitNameList(const QString &names);
/// fields := the fields named in names (split at CR, LF, "," and ";"); names without a field
/// are dropped from names (then joined with ";"), and the answer tells whether any was.
bool ResolveFieldNames(QList<TField *> &fields, TDataSet *dataSet, QString &names);
bool IsMemoField(const TField *field);
/// The fields, in order, whose data type (or BLOB type) is in types (an empty list admits
/// every field) and whose visibility is in visibility (false, true or both).
QList<TField *> GetFieldsByType(TDataSet *dataSet, const QList<TFieldType> &types,
                                const QList<bool> &visibility);
/// The visible fields, only those of fieldClass (or a descendant) when one is given.
int CountVisibleFields(TDataSet *dataSet, const TClassInfo *fieldClass = nullptr);
/// The display labels (CR LF between them) of required fields left empty; answers how many.
int ListEmptyRequiredFields(TDataSet *dataSet, QString &text);

// ---- values ----
/// A new parameter per field (name, type and value); the caller owns the list.
TParams *ParamsFromFields(const QList<TField *> &fields);
/// The same for the fields named in names; a missing name raises the field-not-found error.
TParams *ParamsFromFieldNames(TDataSet *dataSet, const QStringList &names);
/// Parameters holding the values of the master fields of the data set's link, each named
/// after its detail field; the caller owns the list.
TParams *MasterLinkParams(TDataSet *dataSet);
/// Every parameter's value cleared.
void ClearParams(TParams *params);
/// Every parameter that is not a plain input writes its value into the field of its name;
/// answers how many were written.
int ParamsToFields(TDataSet *dataSet, const TParams &params);
/// Copies the values of same-named fields of the same type from source (a stored procedure
/// gives its output parameters) into the writable data fields of dataSet; answers the count.
int CopyRecordValues(TDataSet *dataSet, TDataSet *source);

// ---- records as keys ----
/// A string with apostrophes has them doubled; any other value as it stands.
QVariant FieldLocateValue(const TField *field);
/// Names ("a;b") and values (one value, or a list for several) of the fields; false for none.
bool GetKeyValues(const QList<TField *> &fields, QString &names, QVariant &values, bool forClient);
/// The key of the table's current record; false for an empty table.
bool GetRecordKey(TDataSet *table, QString &names, QVariant &values);
/// dataSet goes to the record whose key is that of table's current record (case ignored).
bool LocateSameRecord(TDataSet *table, TDataSet *dataSet);
/// dataSet goes to the record holding the values of fields (an edit is cancelled first).
bool LocateByFields(TDataSet *dataSet, const QList<TField *> &fields);
/// A fresh copy of the data set still finds the current record by its key fields.
bool CurrentRecordExists(TDataSet *dataSet);
/// The bookmark is not the current record's.
bool IsOtherRecord(TDataSet *dataSet, const QByteArray &bookmark);

// ---- components in BLOB fields ----
/// The component stored in the field (a binary component stream), read with owner and
/// parent; null for a null field. Only registered classes are made.
TComponent *ReadComponentFromBlob(TField *field, TComponent *owner, TComponent *parent);
/// Writes the component into the field (its data set must be editing); null clears it.
void WriteComponentToBlob(TField *field, TComponent *instance);

// ---- texts ----
/// Writes the fields' display texts as one line: aligned to their widths, wrapped in prefix
/// and suffix (a quote inside a value doubled when both are the same), separated by separator, ended by lineEnd (CR LF when empty), in the OEM code
/// page when oem (else UTF-8).
void WriteFieldsLine(const QList<TField *> &fields, TStream &stream, bool align,
                     const QString &prefix, const QString &suffix, const QString &separator,
                     const QString &lineEnd, bool oem);

// ---- table structure ----
/// target := the definitions of source's fields (all, those renamed by "new=old" lines, or
/// the visible plain data fields); auto-increment becomes integer, nothing stays read-only.
void CopyFieldDefs(TDataSet *source, TDataSet *target, const QStringList &names, bool all);
/// Drops every index that names a field without a definition.
void DropUnmatchedIndexes(TIndexDefs &indexDefs, const TFieldDefs &fieldDefs);
/// Creates target (a table named but not yet made) with source's structure and keys, opens it,
/// and gives a local table the language driver that matches source's.
void CreateTableLike(TDataSet *source, TMyTable *target, const QStringList &names, bool all);
/// "definition=field" for each definition of target named like a plain visible field of source.
void FieldMappingList(TDataSet *source, TDataSet *target, TStrings *list);

// ---- other ----
/// Deletes every record (opening the data set for the time when it is closed).
void DeleteAllRecords(TDataSet *dataSet);
bool HasDataSet(const TDataSource *source);
/// Opens a closed data set (its database with retries after failed logins); refreshes one that
/// browses: a table in place, any other data set by reopening it at the same record.
void OpenOrRefresh(TDataSet *dataSet);
/// A test value for the field by its type (auto-increment and unknown kinds are left alone).
void FillTestValue(TField *field);
