/*
 * Runs a report from the check of its template to the saved, printed and displayed file.
 * PrepareReport stores the parameters and sets up the walker; the run then checks the engine
 * version, opens the document and the report records, and handles the rows. SaveDocument picks a
 * file name, lets the derived class write the file through WriteDocument and passes it to the
 * records and the printer. During the run the caller's data sets and the records are reached
 * through Synchronize, because they belong to the main thread. TExcelMan supplies the workbook,
 * kept in the temporary folder until it is saved.
 */
#include "lumivane/office/excel_man.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/iterators.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/office/report_records.h"
#include "platform/db/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

TAXManager::TAXManager(TDataSet *dataSet, const QString &caption, const QString &info1,
                       const QString &info2, const QString &filter)
    : TBatchThread(dataSet, caption, info1, info2, filter)
{}

TAXManager::~TAXManager() = default;

namespace {

constexpr int kMsgFileNotFound = 50047;
constexpr int kMsgNoPrinter = 50016;

} // namespace

QString TAXManager::CheckReportStart(const TReportParams &params, int formText)
{
    if (params.TemplatePath.isEmpty() || !QFileInfo::exists(params.TemplatePath))
        GetPrompter()->Fail({kMsgFileNotFound, params.TemplatePath});
    if (params.Interactive) return LexiconText(formText);
    const QString printer = QPrinterInfo::defaultPrinterName();
    if (printer.isEmpty()) GetPrompter()->Fail({kMsgNoPrinter});
    return printer;
}

void TAXManager::PrepareReport(const TReportParams &params)
{
    // The run goes on after the caller has returned, so it works from its own copy. Data sets in
    // it are still the caller's objects.
    m_params = params;
    SetApplicationCaption(params.ApplicationCaption);
    SetTemplatePath(params.TemplatePath);
    SetMacroName(params.MacroName);
    // A document for the archive is never shown.
    SetVisible(params.Interactive && !params.ArchiveDataSet);
    SetMinVersion(params.MinVersion);
    SetOutputFileName(params.OutputFile);
    if (params.DocketDataSet || params.ArchiveDataSet)
        m_records = std::make_unique<TReportRecords>(params);
    OpenWorkingSet();
    // Called for its side effect of handing over the text and compute handlers. Both flags are
    // true so that hidden fields and BLOBs get them as well.
    FieldList() = BuildFieldList(params.DataSet, WorkingCopy(), true, true);
    // The fields keep the source's text handlers; the template decides which are filled.
    FieldList().clear();
    RememberPosition();
    AttachIterator(params.RowSelection, false);
    if (TIterator *it = Iterator()) {
        static_cast<TDBIterator *>(it)->SetDisableDisplay(false);
        it->SetReverse(params.Backward);
        it->SetFromCurrent(params.FromCursor);
        it->SetMaxCount(params.RecordLimit);
        // Splitting needs an output file, since the parts differ only by the number put into its
        // name.
        if (!params.OutputFile.isEmpty()) it->SetChunkSize(params.OutputFileSize);
        it->OnChunk = [this](TIterator *) { ChunkFull(); };
    }
}

void TAXManager::NotifyDone()
{
    TBatchThread::NotifyDone();
    if (m_params.OnDone && !m_doneCalled) {
        // The flag is set before the call, so Execute will not report a second time even if the
        // handler throws.
        m_doneCalled = true;
        m_params.OnDone(ReturnValue() != 0);
    }
}

void TAXManager::Execute()
{
    // The flag is read only after the whole run; if it is still unset, the caller has had no
    // answer and gets false.
    TBatchThread::Execute();
    // A failed or cancelled run ends the caller's run too.
    if (m_params.OnDone && !m_doneCalled)
        Synchronize([this] {
            m_doneCalled = true;
            m_params.OnDone(false);
        });
}

void TAXManager::RunIterator()
{
    try {
        TBatchThread::RunIterator();
    } catch (...) {
        // Notes that the walk itself broke off, then lets the exception go on to the base class.
        m_failed = true;
        throw;
    }
}

void TAXManager::ItemDone()
{
    // An archive updated in place takes each document into the record it was made from: when
    // the archive is the reported data set, it follows the walk to the working copy's record.
    const bool collecting = Iterator() && Iterator()->Collecting();
    // When the archive is the reported data set, the walk moves only the copy, so the archive
    // would otherwise stay on one record and take every document there. A collecting pass makes no
    // document and needs no move.
    if (!collecting && !Terminated() && m_params.ArchiveMode == amUpdate &&
        m_params.ArchiveDataSet && m_params.ArchiveDataSet == Source() &&
        WorkingCopy() != Source()) {
        QString names;
        QVariant values;
        // The key is read from the copy here in the worker; only the search in the caller's data
        // set goes to the main thread.
        const bool keyed = GetRecordKey(WorkingCopy(), names, values);
        bool found = false;
        Synchronize([&] {
            TDataSet *archive = m_params.ArchiveDataSet;
            found = keyed && !archive->IsEmpty() &&
                    archive->Locate(names, values, TLocateOptions{loCaseInsensitive});
        });
        // Thrown outside Synchronize, so it rises through the walk and RunIterator marks the run
        // as failed. A record without a key ends here too.
        if (!found) throw EDataSetSyncErr(GetPrompter()->FormatMessage({kMsgDataSetOutOfSync}));
    }
    TBatchThread::ItemDone();
}

void TAXManager::RecordProduced(TDataSet *dataSet)
{
    if (Terminated() || !dataSet) return;
    // The caller's handler comes before the records, so what it changes in the data set is there
    // when they read it.
    if (m_params.OnPopulate) Synchronize([this, dataSet] { m_params.OnPopulate(dataSet); });
    if (m_records) Synchronize([this, dataSet] { m_records->RecordProduced(dataSet); });
}

TDataSet *TAXManager::DataSetByName(const QString &name)
{
    TDataSet *found = nullptr;
    // Synchronize waits for the call to finish, which is why the lambda may write to a local
    // variable. Without a handler the result is null.
    if (m_params.OnDataSetByName)
        Synchronize([this, &found, name] { found = m_params.OnDataSetByName(name); });
    return found;
}

QVariant TAXManager::ResolveNameValue(const QString &name)
{
    // Stands in the document as a visible sign when no handler is set; a handler's answer replaces
    // it, even a null one.
    QVariant value(QStringLiteral("#REF!"));
    if (m_params.OnNameValue)
        Synchronize([this, &value, name] { value = m_params.OnNameValue(name); });
    return value;
}

QString TAXManager::NumberedFileName(const QString &outputFile, int chunk,
                                     const QString &defaultExt)
{
    if (outputFile.isEmpty()) return QString();
    const QFileInfo info(outputFile);
    const QString suffix = info.suffix();
    const QString ext = suffix.isEmpty() ? defaultExt : u'.' + suffix;
    // The extra 1 is the dot: "out/list.xlsx" has 13 characters, less 4 and 1 leaves "out/list",
    // and chunk 2 gives "out/list2.xlsx". A name without a suffix is kept whole and takes the
    // default extension.
    const QString base =
        suffix.isEmpty() ? outputFile : outputFile.left(outputFile.size() - suffix.size() - 1);
    return QStringLiteral("%1%2%3").arg(base).arg(chunk).arg(ext);
}

QString TAXManager::FreeFileName(const QString &folder, const QString &base, const QString &ext)
{
    const QDir dir(folder);
    // Counts from 1 to the first name not on disk: with Book1.xlsx and Book2.xlsx present the
    // result is Book3.xlsx.
    for (int n = 1;; ++n) {
        const QString name = dir.filePath(QStringLiteral("%1%2%3").arg(base).arg(n).arg(ext));
        if (!QFileInfo::exists(name)) return name;
    }
}

QString TAXManager::DocumentBaseName() const
{
    // Only the last suffix is cut, so "invoice.v2.xlsx" gives "invoice.v2".
    if (!m_templatePath.isEmpty()) return QFileInfo(m_templatePath).completeBaseName();
    return QStringLiteral("Book");
}

void TAXManager::AttachApplication()
{
    m_installedVersion = TExcelMan::OfficeAppMajorVersion();
    if (m_installedVersion < m_minVersion) {
        SetErrorPrepared(true);
        // The text goes in before Abort, so that the ended run can say which version it needs.
        SetErrors(GetPrompter()->FormatMessage(
            {kMsgOfficeVersionTooLow, OfficeVersionName(m_minVersion)}));
        Abort();
    }
}

void TAXManager::BeforeIterate()
{
    TBatchThread::BeforeIterate();
    // The version check comes before the document is opened, and the records open last, once there
    // is a document to record.
    AttachApplication();
    OpenDocument();
    if (m_records) Synchronize([this] { m_records->Open(); });
}

int TAXManager::ChunkNumber() const
{
    // Without a walker the number is 0, which NumberedFileName would still put into the name.
    return Iterator() ? Iterator()->Chunks() : 0;
}

bool TAXManager::SaveDocument()
{
    // The output file comes first, then a free name in the documents folder for a visible report,
    // then a temporary file for the archive. If none applies, nothing is written and the result is
    // false.
    QString file = NumberedFileName(m_outputFile, ChunkNumber(), DefaultExtension());
    if (file.isEmpty() && m_visible) {
        QString base = DocumentBaseName();
        // Replaces characters Windows bars from file names: the title "Sales 1/2" becomes "Sales
        // 1_2" and not a subfolder.
        base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
        file = FreeFileName(GetDocumentsFolder(), base, DefaultExtension());
    }
    // A document only for the archive goes through a temporary file.
    bool temporary = false;
    if (file.isEmpty() && m_records && !m_params.ArchiveBlobField.isEmpty()) {
        file = QDir(GetTempFolder())
                   .filePath(QStringLiteral("rep%1%2").arg(
                       QUuid::createUuid().toString(QUuid::Id128), DefaultExtension()));
        temporary = true;
    }
    if (file.isEmpty()) return false;
    ForceFolder(QFileInfo(file).absolutePath());
    WriteDocument(file);
    // A temporary file stays off the list, because AfterIterate would otherwise try to open a file
    // already deleted.
    if (!temporary) m_savedFiles << file;
    m_saved = true;
    try {
        if (m_records) Synchronize([this, file] { m_records->DocumentSaved(file); });
        // Each saved file is printed once; an interactive report prints on the default printer.
        if (m_params.AutoPrint && !Terminated())
            PrintOfficeFile(file, m_params.Interactive ? QString() : Info2());
    } catch (...) {
        // The temporary file must go on failure as well, so it is removed before the exception
        // continues.
        if (temporary) QFile::remove(file);
        throw;
    }
    if (temporary) QFile::remove(file);
    return true;
}

void TAXManager::SaveDocumentAs(const QString &fileName)
{
    // Takes the name as given: no number is added, no folder is created, and neither records nor
    // printer see the file.
    WriteDocument(fileName);
    m_savedFiles << fileName;
    m_saved = true;
}

void TAXManager::AfterIterate()
{
    // A visible result is shown with the desktop's program for its kind of file.
    if (m_visible && !Terminated() && !m_savedFiles.isEmpty()) {
        // If the report was split into several files, only the last one is opened.
        const QString file = m_savedFiles.last();
        Synchronize([file] { ShellDoVerb(file, QStringLiteral("open")); });
    }
    TBatchThread::AfterIterate();
}

// ---- TExcelMan ---------------------------------------------------------------------------------

TExcelMan::~TExcelMan() = default;

int TExcelMan::OfficeAppMajorVersion()
{
    // The version is that of the built-in engine, so no installed office program is looked for.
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
    // The book is closed and released before the move, since Windows does not rename a file that
    // is still open. The next document therefore needs a NewBook of its own.
    m_book->Close();
    m_book.reset();
    // QFile::rename does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(fileName);
    if (!QFile::rename(m_bookFile, fileName)) {
        // The outcome is kept so that the temporary file can be deleted before the error is
        // raised.
        const bool copied = QFile::copy(m_bookFile, fileName);
        QFile::remove(m_bookFile);
        if (!copied)
            throw Exception(QStringLiteral("The file %1 cannot be written.").arg(fileName));
    }
}

void TExcelMan::WriteRowValues(const QVariantList &values, bool bold)
{
    if (m_book) m_book->WriteRow(m_row, m_column, values, bold);
    // The cursor moves down after each call, so callers write rows one after another without
    // counting; m_column stays at the left edge.
    ++m_row;
}
