#pragma once
// Records found again by their key: the key text of a data node's current record (the values
// of its key fields) and the search for the record of a key text or of a filter condition. The
// search runs at the engine, among the rows the node shows, and reaches the row found by its
// bookmark, so a node over a large table reads no rows but the one it finds.

#include <QString>
#include <QStringList>

class TDataNode;

/// The key text of the node's current record: the values of its key fields, one value alone,
/// several joined by ";" (a value holding ";" or a double quote is quoted, quotes doubled);
/// empty without key fields or without a current record.
QString RecordKey(TDataNode *node);
/// Goes to the record whose key fields hold the values of a key text (RecordKey's form); false,
/// the place kept, when there is none or the text does not fit the key fields.
bool LocateByKeyText(TDataNode *node, const QString &keyText);
/// Goes to the first record that meets the filter condition among the rows the node shows;
/// false, the place kept, when none does.
bool LocateByCondition(TDataNode *node, const QString &condition);
/// The values of a key text with several values.
QStringList SplitKeyText(const QString &keyText);
