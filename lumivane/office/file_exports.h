#pragma once
// File exports on the batch worker: the rows of a data set (all, or the marked ones) written to
// a binary spreadsheet file of the old cell-record format, a delimited or fixed-width text file,
// a script of insert statements or an HTML table. Each worker walks a working copy, so the
// caller's grid keeps its record, and writes its file as it goes.

#include "lumivane/office/batch_thread.h"
#include "platform/db/field_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMimeData;
class TDataSetInfo;
class TStream;
class TMySelector;
struct TClipboardCopyRequest;

/// Message: the spreadsheet file holds no more rows.
inline constexpr int kMsgSheetRowLimit = 50600;
/// The last row number the spreadsheet file's 16-bit row field can carry.
inline constexpr int kSheetLastRow = 65535;
/// The longest cell text, in bytes, the readers of the spreadsheet file take.
inline constexpr int kSheetMaxLabelBytes = 255;

/// A batch worker that writes to a stream it owns (freed after the run, also after a failure).
class TStreamThread : public TBatchThread {
    Q_OBJECT

public:
    using TBatchThread::TBatchThread;
    ~TStreamThread() override;

    TStream *Stream() const { return m_stream.get(); }

protected:
    /// Opens the working copy and builds the field list.
    void BeforeIterate() override;
    void AfterIterate() override;
    /// The fields written: visible ones without BLOBs other than memos.
    virtual void MakeFieldList();
    /// Writes the bytes at once; raises when the stream takes fewer.
    void Put(const QByteArray &bytes);
    void SetStream(std::unique_ptr<TStream> stream);
    /// Writes the closing bytes before the stream is freed (nothing in the base).
    virtual void WriteTrailer() {}

private:
    std::unique_ptr<TStream> m_stream;
};

/// A stream worker that writes a file, created (replacing an existing one) when the walk begins.
class TDbFileThread : public TStreamThread {
    Q_OBJECT

public:
    TDbFileThread(TDataSet *dataSet, const QString &info1, const QString &fileName,
                  const QString &filter);
    QString FileName() const { return m_fileName; }

protected:
    void BeforeIterate() override;

private:
    QString m_fileName;
};

/// The spreadsheet file written byte by byte: two label rows (the display labels, then an empty
/// row), one row per record. Integers within 30 bits go as RK cells, other numbers as NUMBER
/// cells, everything else as LABEL cells in the ANSI code page; a null number writes no cell.
class TExcelFile : public TDbFileThread {
    Q_OBJECT

public:
    using TDbFileThread::TDbFileThread;

    /// The bytes of one cell record.
    static QByteArray LabelRecord(quint16 row, quint16 col, const QString &text);
    static QByteArray NumberRecord(quint16 row, quint16 col, double value);
    static QByteArray RkRecord(quint16 row, quint16 col, qint32 value);
    /// The record of a field's value at (row, col); empty for a null number.
    static QByteArray CellRecord(quint16 row, quint16 col, TField *field);

protected:
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void WriteTrailer() override;

private:
    int m_row = 0;
};

/// One line per record through the shared field-line writer: quotes around each value, a
/// separator between values, a line end, optionally aligned to the display widths and in the
/// OEM code page. No header line.
class TTextFile : public TDbFileThread {
    Q_OBJECT

public:
    using TDbFileThread::TDbFileThread;

    QString QuoteOpen;
    QString QuoteClose;
    QString Separator;
    QString LineEnd;
    bool FixedWidth = false;
    bool Oem = false;

protected:
    void ItemDone() override;
};

/// One "insert into <table> values (...);" line per record.
class TSQLDMLFile : public TDbFileThread {
    Q_OBJECT

public:
    using TDbFileThread::TDbFileThread;

    QString TableName;
    /// The value text of a field in the statement.
    static QString ValueText(TField *field);

protected:
    void ItemDone() override;
};

/// An HTML page with one table: a caption, a heading row of labels, a row per record. Texts are
/// escaped; the page is written in windows-1251 as it declares, other characters as "&#N;".
class THTMLFile : public TDbFileThread {
    Q_OBJECT

public:
    using TDbFileThread::TDbFileThread;

    QString HeadText;
    /// The text escaped for the page and encoded in windows-1251.
    static QByteArray PageBytes(const QString &text);
    static QString Escape(const QString &text);

protected:
    void BeforeIterate() override;
    void ItemDone() override;
    void WriteTrailer() override;
};

/// The clipboard copy: the visible fields (BLOBs too) of each row go into the table of copied
/// rows (kept in the buffer file), and the non-BLOB fields' display texts into tab-separated
/// lines. Once every row is read, the clipboard takes the marker, the table information and the
/// text. A failed or cancelled copy leaves the clipboard and the buffer file alone.
class TClipBrdThread : public TStreamThread {
    Q_OBJECT

public:
    /// `labels`: FieldName=DisplayLabel lines that travel with the table.
    TClipBrdThread(TDataSet *dataSet, const QString &info1, const QStringList &labels);
    ~TClipBrdThread() override;

    /// What goes on the clipboard for a table of `count` rows kept in `bufferFile` (the caller
    /// owns it).
    static QMimeData *ClipboardData(const QString &bufferFile, int count, const QStringList &labels,
                                    const QString &text);

protected:
    void MakeFieldList() override;
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;
    /// OnDone only once the clipboard holds the copy (else OnFailed follows).
    void NotifyDone() override;

private:
    QStringList m_labels;
    std::unique_ptr<TDataSetInfo> m_info;
    QList<TField *> m_textFields;
    bool m_failed = false;
    bool m_copied = false;
};

/// Whether a field of the type holds bytes, memos or structures rather than one plain value:
/// the SQL lines write no value of it, and the templates' aggregates skip it.
bool IsBinaryType(TFieldType type);

/// Start functions: each makes the worker over the data set with the selection's rows (null:
/// all), stores the completion callback (and the failure callback: a run that ends without
/// completing) and starts it. They return the running worker.
using TThreadDone = std::function<void(TIterThread *sender)>;

TExcelFile *StartExcelFileExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                                 const QString &fileName, TThreadDone onDone, const QString &filter,
                                 TThreadDone onFailed = {});
TTextFile *StartTextFileExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                               const QString &fileName, const QString &filter, TThreadDone onDone,
                               const QString &quoteOpen, const QString &quoteClose,
                               const QString &separator, const QString &lineEnd, bool fixedWidth,
                               bool oem, TThreadDone onFailed = {});
TSQLDMLFile *StartSQLScriptExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                                  const QString &fileName, const QString &filter,
                                  TThreadDone onDone, const QString &tableName,
                                  TThreadDone onFailed = {});
/// The clipboard copy (info line 2: the lexicon's "Clipboard"); OnFailed also after a cancel.
TClipBrdThread *StartClipboardCopy(TDataSet *dataSet, const QString &info1, TMySelector *selection,
                                   const QStringList &labels, TThreadDone onDone,
                                   TThreadDone onFailed = {});
/// StartClipboardCopy for the slot's request.
TClipBrdThread *BeginClipboardCopy(const TClipboardCopyRequest &request);
/// Fills the slot that the record clipboard manager starts its copies through.
void InstallClipboardCopyService();

THTMLFile *StartHTMLFileExport(TDataSet *dataSet, TMySelector *selection, const QString &headText,
                               const QString &info1, const QString &fileName, const QString &filter,
                               TThreadDone onDone, TThreadDone onFailed = {});
