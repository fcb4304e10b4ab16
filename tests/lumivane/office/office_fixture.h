#pragma once
// What the office document tests share: the documents folder in a temporary folder, the files
// the desktop was asked to open (a real URL handler of the class library), the spreadsheets read
// back through the office converter as text, and the cells of a sheet read from its XML.

#include "lumivane/foundation/folders.h"
#include "lumivane/office/office_engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>

/// Serves the main thread's queue until `done` holds or a minute has passed.
inline bool ServeUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

/// The documents, temporary and user data folders in a temporary folder for the fixture's life.
class TDocumentsScope {
public:
    TDocumentsScope()
    {
        TFolderEnvironment env = FolderEnvironment();
        env.DocumentsBase = m_dir.path() + QStringLiteral("/docs");
        env.TempBase = m_dir.path() + QStringLiteral("/tmp");
        env.UserDataBase = m_dir.path() + QStringLiteral("/appdata");
        QDir().mkpath(env.DocumentsBase);
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
    }
    ~TDocumentsScope() { RestoreFolderEnvironment(); }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

/// The first sheet of a workbook as the office converter reads it: one line per row, cells
/// separated by ",".
inline QStringList SheetAsCsv(const QString &workbook, const QString &outFolder)
{
    const QString csv = ConvertOfficeFile(workbook, QStringLiteral("csv"), outFolder);
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString &line : lines) line = line.trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

/// A part of a zip package read by an independent reader (Python's zipfile).
inline QString PackagePart(const QString &package, const QString &part)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("
                            "sys.argv[2]).decode())"),
             package, part});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
