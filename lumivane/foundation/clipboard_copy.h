#pragma once
// The clipboard copy of a table's rows: a batch worker of the integration layer reads the rows
// (with the wait dialog and its cancel) and puts them on the clipboard when it has read them
// all. The record clipboard manager starts it through this slot; the layer fills the slot at
// start-up.

#include <QString>
#include <QStringList>

#include <functional>

class TDataSet;
class TMySelector;

/// The marker format of a table the program copied (its data: "_" and a NUL).
inline QString ClipOwnFormat()
{
    return QStringLiteral("Kestrom TableInfo");
}
/// The format of the copied table's information: the lines "FileName=<buffer file>",
/// "Count=<records>", "[Labels]" and one FieldName=DisplayLabel line per field.
inline QString ClipTableInfoFormat()
{
    return QStringLiteral("application/x-lumivane-tableinfo");
}

/// The rows of `DataSet` to copy: the selection's rows (null: all rows).
struct TClipboardCopyRequest {
    TDataSet *DataSet = nullptr;
    TMySelector *Selection = nullptr;
    /// Info line 1 of the wait dialog.
    QString Caption;
    /// FieldName=DisplayLabel lines that travel with the copied table.
    QStringList Labels;
    /// On the main thread once the clipboard holds the copy.
    std::function<void()> OnDone;
    /// Instead of OnDone when the copy failed or was cancelled (the clipboard is left alone).
    std::function<void()> OnFailed;
};

/// The slot of the copy worker.
std::function<void(const TClipboardCopyRequest &)> &ClipboardCopyService();
/// Starts the copy worker; false (nothing started) while the service is missing.
bool StartClipboardCopy(const TClipboardCopyRequest &request);
