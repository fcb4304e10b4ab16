#pragma once
// The installers' message tables and command-line switches.
//
// A message table is a list of texts by row number. A language file (lines in code page 1251,
// or UTF-8 when it starts with a UTF-8 byte-order mark) replaces the built-in rows by line
// number, its first line being row 0; rows the file lacks keep their built-in text.

#include <QString>
#include <QStringList>

/// The table: `builtIn` with its rows replaced by the lines of `fileName` when that file
/// exists. Raises EFOpenError when the file exists but cannot be read.
QStringList LoadMessageTable(const QString &fileName, const QStringList &builtIn);

/// True when `switchName` is among the arguments written "/name", in any case; "-name" and
/// other characters are not switches here.
bool SlashSwitchGiven(const QStringList &arguments, const QString &switchName);
