#pragma once
// Splitting a text of several SQL statements into single statements, as SQL scripts are
// written for the database's own script tools:
// - a statement ends at the terminator, ";" at the start; an empty statement is dropped;
// - text in single quotes ('' standing for a quote) never ends a statement;
// - "/*" ... "*/" comments are left out of the statements (the text around them is joined);
// - "SET TERM x" as the first words of a statement makes x the terminator once the statement
//   ends with the current one (the SET TERM statement itself is then dropped), so procedure
//   bodies holding ";" stay whole;
// - when no statement ends with a terminator, the whole trimmed text, comments and all, is the
//   only statement; otherwise text after the last terminator is the last statement.

#include <QString>
#include <QStringList>

/// The statements of the script, trimmed, in order.
QStringList SplitSqlScript(const QString &script);
