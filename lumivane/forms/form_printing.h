#pragma once
// A record as plain text lines ("label = value"), for printing and for showing the record.

#include <QStringList>

class TDataSet;

/// Appends the current record of an open data set as lines of a tab, the display label, " = "
/// and the value: the fields named (in that order), else the visible ones; BLOBs other than
/// memos are left out, a memo shows at most 64 characters.
void ListRecordAsText(TDataSet *dataSet, QStringList &lines, const QStringList &names);
