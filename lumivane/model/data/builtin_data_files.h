#pragma once
// The small data files the program writes for its own tools on first use: the mail book, the
// text heap, the load check log and a regression result table. Each creator writes a fresh
// file; the structure is fixed here, the folders come from the callers (the user data area,
// or a file the statistics job chose).

#include <QString>

class TClientTable;

/// Writes the mail book at name (XML): contacts ("Name", "Hint") with a nested "Link" table
/// of addresses, holding one contact named with lexicon caption 32 and no addresses.
void CreateMailBookFile(const QString &name);
/// Writes an empty text heap at name (XML): "Abbreviation" (unique), "Description", "Text".
/// An existing file is deleted first.
void CreateTextHeapFile(const QString &name);
/// Writes an empty load check log at name (XML), one row per checked node. An existing file is
/// deleted first.
void CreateExamineFile(const QString &name);
/// Deletes name and writes an empty regression result table there; answers the open table
/// (URL is name, no owner: the caller frees it). When writing fails the table is freed and
/// the error passes on.
TClientTable *CreateRegressionTable(const QString &name);
