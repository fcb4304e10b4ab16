/*
 * Collects the local file paths among the URLs on the clipboard, skipping other URLs and not
 * checking that the files exist.
 */
#include "lumivane/views/clipboard_files.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

bool GetClipboardFileNames(QStringList &files)
{
    files.clear();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) return false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString name = url.toLocalFile();
        if (!name.isEmpty()) files << name;
    }
    return !files.isEmpty();
}
