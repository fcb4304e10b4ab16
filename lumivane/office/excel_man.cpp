#include "lumivane/office/excel_man.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/office/office_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

TAXManager::TAXManager(TDataSet *dataSet, const QString &caption, const QString &info1,
                       const QString &info2, const QString &filter)
    : TBatchThread(dataSet, caption, info1, info2, filter)
{}

TAXManager::~TAXManager() = default;

QString TAXManager::NumberedFileName(const QString &outputFile, int chunk,
                                     const QString &defaultExt)
{
    if (outputFile.isEmpty()) return QString();
    const QFileInfo info(outputFile);
    const QString suffix = info.suffix();
    const QString ext = suffix.isEmpty() ? defaultExt : u'.' + suffix;
    const QString base =
        suffix.isEmpty() ? outputFile : outputFile.left(outputFile.size() - suffix.size() - 1);
    return QStringLiteral("%1%2%3").arg(base).arg(chunk).arg(ext);
}

QString TAXManager::FreeFileName(const QString &folder, const QString &base, const QString &ext)
{
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString name = dir.filePath(QStringLiteral("%1%2%3").arg(base).arg(n).arg(ext));
        if (!QFileInfo::exists(name)) return name;
    }
}

QString TAXManager::DocumentBaseName() const
{
    if (!m_templatePath.isEmpty()) return QFileInfo(m_templatePath).completeBaseName();
    return QStringLiteral("Book");
}

void TAXManager::AttachApplication()
{
    m_installedVersion = TExcelMan::OfficeAppMajorVersion();
    if (m_installedVersion < m_minVersion) {
        SetErrorPrepared(true);
        SetErrors(GetPrompter()->FormatMessage(
            {kMsgOfficeVersionTooLow, OfficeVersionName(m_minVersion)}));
        Abort();
    }
}

void TAXManager::BeforeIterate()
{
    TBatchThread::BeforeIterate();
    AttachApplication();
    OpenDocument();
}

int TAXManager::ChunkNumber() const
{
    return Iterator() ? Iterator()->Chunks() : 0;
}

bool TAXManager::SaveDocument()
{
    QString file = NumberedFileName(m_outputFile, ChunkNumber(), DefaultExtension());
    if (file.isEmpty() && m_visible) {
        QString base = DocumentBaseName();
        base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
        file = FreeFileName(GetDocumentsFolder(), base, DefaultExtension());
    }
    if (file.isEmpty()) return false;
    ForceFolder(QFileInfo(file).absolutePath());
    WriteDocument(file);
    m_savedFiles << file;
    m_saved = true;
    return true;
}

void TAXManager::AfterIterate()
{
    // A visible result is shown with the desktop's program for its kind of file.
    if (m_visible && !Terminated() && !m_savedFiles.isEmpty()) {
        const QString file = m_savedFiles.last();
        Synchronize([file] { ShellDoVerb(file, QStringLiteral("open")); });
    }
    TBatchThread::AfterIterate();
}

// ---- TExcelMan ---------------------------------------------------------------------------------

TExcelMan::~TExcelMan() = default;

int TExcelMan::OfficeAppMajorVersion()
{
    return kOfficeEngineVersion;
}

void TExcelMan::NewBook()
{
    // The book is written beside its final place only when saved; until then it lives in the
    // temporary folder.
    m_bookFile =
        QDir(GetTempFolder())
            .filePath(QStringLiteral("xl%1.xlsx").arg(QUuid::createUuid().toString(QUuid::Id128)));
    m_book = std::make_unique<TXLNewBook>(m_bookFile);
}

void TExcelMan::WriteDocument(const QString &fileName)
{
    if (!m_book) return;
    m_book->Close();
    m_book.reset();
    QFile::remove(fileName);
    if (!QFile::rename(m_bookFile, fileName)) {
        const bool copied = QFile::copy(m_bookFile, fileName);
        QFile::remove(m_bookFile);
        if (!copied)
            throw Exception(QStringLiteral("The file %1 cannot be written.").arg(fileName));
    }
}

void TExcelMan::WriteRowValues(const QVariantList &values, bool bold)
{
    if (m_book) m_book->WriteRow(m_row, m_column, values, bold);
    ++m_row;
}
