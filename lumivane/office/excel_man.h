#pragma once
// The office application managers over the document engine: what both applications share
// (version check, visibility, saving with numbered output files) and the Excel side. The engine
// writes files itself, so "the application" is the engine: its version is fixed, nothing runs
// beside it, and a visible result is the saved file opened with the desktop's program.

#include "lumivane/office/batch_thread.h"
#include "lumivane/office/report_params.h"

#include <QString>
#include <QStringList>

#include <memory>

class TReportRecords;
class TXLNewBook;

/// Messages of the managers.
inline constexpr int kMsgOfficeAppMissing = 50041;
inline constexpr int kMsgOfficeVersionTooLow = 50093;

/// The shared base of the Excel and Word managers.
class TAXManager : public TBatchThread {
    Q_OBJECT

public:
    TAXManager(TDataSet *dataSet, const QString &caption, const QString &info1,
               const QString &info2, const QString &filter);
    ~TAXManager() override;

    int InstalledVersion() const { return m_installedVersion; }
    int MinVersion() const { return m_minVersion; }
    /// Below 8 counts as 8.
    void SetMinVersion(int version) { m_minVersion = version < 8 ? 8 : version; }
    bool HasVersion(int version) const { return m_installedVersion >= version; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    QString OutputFileName() const { return m_outputFile; }
    void SetOutputFileName(const QString &value) { m_outputFile = value; }
    QString TemplatePath() const { return m_templatePath; }
    void SetTemplatePath(const QString &value) { m_templatePath = value; }
    QString ApplicationCaption() const { return m_appCaption; }
    void SetApplicationCaption(const QString &value) { m_appCaption = value; }
    /// Macros are kept but never run: the engine has no macro engine.
    QString MacroName() const { return m_macroName; }
    void SetMacroName(const QString &value) { m_macroName = value; }
    /// The files the run saved, in order.
    QStringList SavedFiles() const { return m_savedFiles; }
    const TReportParams &Params() const { return m_params; }
    /// A chunk of the output file size is full: the subclass saves it and starts the next.
    virtual void ChunkFull() {}

    /// Checks a report start: the template must exist (50047); a report that is not
    /// interactive needs a printer (50016). Returns info line 2: the printer's name, or the
    /// lexicon text `formText` for an interactive report.
    static QString CheckReportStart(const TReportParams &params, int formText);
    /// The thread's share of a report start: the settings taken over, the working copy opened,
    /// the position remembered and the walk over the rows set up (the selection, backward, from
    /// the cursor, the record limit and, with an output file, chunks of its size).
    void PrepareReport(const TReportParams &params);

    /// The file a save writes: with an output file name, its base name + the chunk number +
    /// its extension (the default extension when it has none); else empty.
    static QString NumberedFileName(const QString &outputFile, int chunk,
                                    const QString &defaultExt);
    /// A free file name in `folder` after `base` ("Book1.xlsx", "Book2.xlsx", ...).
    static QString FreeFileName(const QString &folder, const QString &base, const QString &ext);

protected:
    /// The application's default extension (".xlsx", ".docx").
    virtual QString DefaultExtension() const = 0;
    /// Starts the document the run writes.
    virtual void OpenDocument() = 0;
    /// Writes the current document to `fileName`.
    virtual void WriteDocument(const QString &fileName) = 0;
    /// A name for a document saved without an output file (the template's or the title's).
    virtual QString DocumentBaseName() const;

    void Execute() override;
    void NotifyDone() override;
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;
    /// The run failed with an error: nothing more is saved.
    bool RunFailed() const { return m_failed; }
    /// A record went into the document: the report's populate step and its docket record, on
    /// the main thread.
    void RecordProduced(TDataSet *dataSet);
    /// The data set a template names, asked on the main thread.
    TDataSet *DataSetByName(const QString &name);
    /// The value of a template name that is no field, asked on the main thread ("#REF!" without
    /// an answer).
    QVariant ResolveNameValue(const QString &name);
    /// Saves the current document (see NumberedFileName; visible and without an output file:
    /// a free name in the documents folder); true when a file was written. The archive then
    /// takes the file, and with auto print it is printed.
    bool SaveDocument();
    /// Saves the current document as `fileName` (a template the run writes); it is shown
    /// after the run like any saved file when the thread is visible.
    void SaveDocumentAs(const QString &fileName);
    /// The chunk number of the next save.
    int ChunkNumber() const;
    bool DocumentSaved() const { return m_saved; }
    void SetDocumentSaved(bool value) { m_saved = value; }

private:
    void AttachApplication();

    TReportParams m_params;
    std::unique_ptr<TReportRecords> m_records;
    bool m_failed = false;
    bool m_doneCalled = false;
    int m_installedVersion = -1;
    int m_minVersion = 8;
    bool m_visible = true;
    bool m_saved = false;
    QString m_outputFile;
    QString m_templatePath;
    QString m_appCaption;
    QString m_macroName;
    QStringList m_savedFiles;
};

/// Starts a report thread of class `Report`: the start is checked (see CheckReportStart, with
/// `formText` for an interactive report), `setup` sets the class's own settings, the report is
/// prepared and resumed. A failing preparation frees the thread and raises.
template <class Report, class Setup>
Report *StartOfficeReport(const TReportParams &params, int formText, Setup setup)
{
    const QString info2 = TAXManager::CheckReportStart(params, formText);
    auto *thread = new Report(params.DataSet, params.WaitCaption, params.InfoText, info2);
    try {
        setup(thread);
        thread->PrepareReport(params);
    } catch (...) {
        delete thread;
        throw;
    }
    thread->Resume();
    return thread;
}

/// The Excel manager: the current row and column of the written range.
class TExcelMan : public TAXManager {
    Q_OBJECT

public:
    using TAXManager::TAXManager;
    ~TExcelMan() override;

    static QString ClassDefaultExtension() { return QStringLiteral(".xlsx"); }
    static QString ProgID() { return QStringLiteral("Excel.Application"); }
    static bool IsOfficeAppInstalled() { return true; }
    static bool IsOfficeProgIDRegistered() { return true; }
    static int OfficeAppMajorVersion();
    /// No running program is ever seen.
    static bool GetActiveOfficeDocument() { return false; }

    int CurrentRow() const { return m_row; }
    int CurrentColumn() const { return m_column; }
    QString FirstLetters() const { return m_firstLetters; }
    QString LastLetters() const { return m_lastLetters; }
    /// The workbook being written (null outside a run).
    TXLNewBook *Book() const { return m_book.get(); }

protected:
    QString DefaultExtension() const override { return ClassDefaultExtension(); }
    void WriteDocument(const QString &fileName) override;
    /// Starts a new workbook in the thread's temporary folder.
    void NewBook();
    /// Writes the row value array into the current row from the first column; row + 1.
    void WriteRowValues(const QVariantList &values, bool bold = false);

    int m_row = 1;
    int m_column = 1;
    QString m_firstLetters;
    QString m_lastLetters;
    std::unique_ptr<TXLNewBook> m_book;
    QString m_bookFile;
};
