#pragma once
// The open and save file dialogs of the folder routines.

#include <QString>

// Filters in the class library's form: "Text|*.ext|Text|*.e1;*.e2".
bool ExecuteSaveDialog(QString &fileName, const QString &filter, const QString &title);
bool ExecuteOpenDialog(QString &fileName, const QString &filter, const QString &title);
