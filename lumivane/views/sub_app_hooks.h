#pragma once
// Program-wide slots through which the views and bars reach the main window's secondary windows.
// The main window's unit fills them; each stays empty until then, and every caller tests that it
// is set before calling it.

#include <QString>
#include <QStringList>
#include <functional>

class TDataNode;

/// Edits a display format of a data node in the format editor window over the given bus file:
/// the node, the file, the format text (replaced by the edited text when the user confirms),
/// the names of the node's fields and the window caption. True when the user confirmed.
using TSubAppEditProc = std::function<bool(TDataNode *node, const QString &file, QString &text,
                                           const QStringList &fields, const QString &caption)>;
extern TSubAppEditProc SubAppEditHook;
