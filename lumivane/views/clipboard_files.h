#pragma once
// The names of the files on the clipboard (a file manager's Copy of files).

#include <QStringList>

/// Clears the list and fills it with the local file names the clipboard offers (empty names
/// left out); true when there is at least one.
bool GetClipboardFileNames(QStringList &files);
