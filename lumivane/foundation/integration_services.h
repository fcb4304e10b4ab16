#pragma once
// Services of the external integration layer (office programs, exports, devices, the internet
// cache) that the foundation and the model call. That layer comes later and fills these slots at
// start-up; until then each free function below gives its documented "not available" answer.
// Callers may also test the slots themselves.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TComponent;
class TDataCorrector;
class TDataSet;
class TMySelector;
class TObject;

// ---- Requests of the export and transfer workers ---------------------------------------------

/// Completion callback of an export worker.
using TExportDone = std::function<void()>;

/// Common part of an export over a data set and its row selection.
struct TExportRequest {
    TDataSet *DataSet = nullptr;
    TMySelector *Selection = nullptr; // null: all rows
    TExportDone OnDone;
    /// Instead of OnDone when the worker fails or stops before completing.
    TExportDone OnFailed;
    QString FileName;
    QString Caption;
    /// A filter on the rows besides the selection (empty: none).
    QString Filter;
};

/// Spreadsheet file written by the program's own writer.
struct TExcelFileExportRequest : TExportRequest {};

/// Spreadsheet table through the office program.
struct TExcelTableExportRequest : TExportRequest {
    QString Title;
    TComponent *Owner = nullptr;
};

/// HTML file; `MasterCaption` heads the page.
struct THTMLFileExportRequest : TExportRequest {
    QString MasterCaption;
};

/// Insert statements for `TableName`.
struct TSQLDMLExportRequest : TExportRequest {
    QString TableName;
};

/// Delimited or fixed-width text file, one line per record, no header line.
struct TTextFileExportRequest : TExportRequest {
    /// Separator when FieldDelimiter is empty.
    QChar Delimiter = QLatin1Char(';');
    /// The field separator, the line end (CR LF when empty), the quote opening and the quote
    /// closing each value, values padded to their display widths, the OEM code page (866).
    QString FieldDelimiter;
    QString RecordDelimiter = QStringLiteral("\r\n");
    QString Prefix;
    QString Suffix;
    bool SpacePadding = false;
    bool DosEncoding = false;
};

/// Pump modes of the row transfer.
enum TPumpMode : int { dpmAppend, dpmUpdate, dpmAppendAbsent, dpmAppendUpdate, dpmDelete, dpmCopy };

/// Row-by-row copy of a data set into `Target`, or (without one) into the client data file or
/// table file `FileName`; `OnRow` runs for each row, `OnDone` at the end.
struct TRowTransferRequest {
    TDataSet *Source = nullptr;
    TMySelector *Selection = nullptr; // null: all rows
    TExportDone OnDone;
    /// Instead of OnDone when the transfer fails or stops before completing.
    TExportDone OnFailed;
    TPumpMode Mode = dpmAppend;
    std::function<void()> OnRow;
    QString FileName;
    QString Caption;
    TDataSet *Target = nullptr;
    /// Lines target=source; empty: the fields of the same names.
    QStringList FieldMap;
    /// Key target fields ("a;b") for the modes that look records up.
    QString KeyFields;
    QString Filter;
    bool DeleteSource = false;
    /// Runs on the main thread with the target record before it is posted.
    std::function<void(TDataSet *targetCopy)> OnTarget;
};

/// One field the test-data generator fills: one that needs a value, or one with a default
/// (its data type's ordinal, the default as text); a fixed default is used as it stands.
struct TTestFieldRule {
    QString FieldName;
    QString DefaultValue;
    bool Fixed = false;
    bool HasDefault = false;
    int DataType = 0;
};

/// Test-data generator: `Count` records inserted `DelayMs` apart; `OnRefresh` refreshes the
/// node that shows them.
struct TTestDataRequest {
    TDataSet *DataSet = nullptr;
    std::vector<TTestFieldRule> Fields;
    QString Caption;
    int DelayMs = 0;
    std::function<void()> OnRefresh;
    int Count = 0;
};

/// Bulk correction of the corrector's data set: the marked rows (null: all), `PauseMs` between
/// rows, `OnRecord` after each row.
struct TBatchCorrectionRequest {
    std::shared_ptr<TDataCorrector> Corrector;
    TMySelector *Selection = nullptr;
    QString Info;
    QString Info2;
    std::function<void()> OnRecord;
    int PauseMs = 0;
    TExportDone OnDone;
};

// ---- Objects the integration layer makes -----------------------------------------------------

/// Watches devices arriving and leaving; events run on the GUI thread with the device name.
class IDevSpy {
public:
    virtual ~IDevSpy() = default;
    std::function<void(const QString &device)> OnDeviceArrived;
    std::function<void(const QString &device)> OnDeviceRemoved;
};

/// A serial port with counted opening: it opens on the first Open and stops on the last Close.
/// The component class "TSerialPort" of the integration layer implements it.
class ISerialPortControl {
public:
    virtual ~ISerialPortControl() = default;
    /// True when the port is open afterwards.
    virtual bool Open() = 0;
    /// True when the port is no longer open.
    virtual bool Close() = 0;
    virtual int Port() const = 0;
    virtual void SetPort(int port) = 0;
    /// Each text received, on the main thread (the program-wide port list sets it).
    std::function<void(ISerialPortControl *port, const QString &text)> OnReceiveText;
};

/// Parts of a spelled amount that are abridged.
enum TAbridgment : int { abrInteger, abrIntName, abrFraction, abrFracName };

/// Spells a money-like number in words.
class IValueSpeller {
public:
    virtual ~IValueSpeller() = default;
    /// Set of TAbridgment bits; 12 (abrFraction, abrFracName) by default.
    virtual void SetAbridgments(unsigned set) = 0;
    /// Setting a different major unit clears the minor one.
    virtual void SetMajorUnit(const QString &name) = 0;
    virtual void SetMinorUnit(const QString &name) = 0;
    /// Looks words up: (table path hint, key) -> text.
    virtual void SetDictionaryLookup(
        std::function<QString(const QString &tableHint, const QString &key)> lookup) = 0;
    /// The value (in ten-thousandths) in words with its unit names, first letter upper case.
    virtual QString Spell(qint64 tenThousandths) const = 0;
};

/// The modal speller of the spelling service.
class IModalSpeller {
public:
    virtual ~IModalSpeller() = default;
    /// Checks the text in single-line or multi-line mode; true when the user accepted
    /// corrections, which CorrectedText then holds. Nothing happens for an empty text.
    virtual bool CheckText(const QString &text, bool multiLine) = 0;
    virtual QString CorrectedText() const = 0;
    /// The last check ran to its end.
    virtual bool CheckedToEnd() const = 0;
};

/// Message shown when the spelling service is missing.
inline constexpr int kMsgSpellerMissing = 50110;

// ---- Slots -----------------------------------------------------------------------------------

struct TIntegrationServiceSlots {
    /// (url, max age in days) -> (status, local path); status 3: a copy is there.
    std::function<int(const QString &url, int maxAgeDays, QString &localPath)> FetchToInetCache;
    std::function<void()> ReleaseModalSpeller;
    /// True when the spelling service is there; shows message 50110 itself when not.
    std::function<bool()> CheckWordAvailable;
    // The batch workers of exports, transfers, corrections and test data.
    std::function<void(const TBatchCorrectionRequest &)> StartBatchCorrection;
    /// The single modal speller, made on first use.
    std::function<IModalSpeller *()> GetModalSpeller;
    std::function<void(const TExcelFileExportRequest &)> StartExcelFileExport;
    std::function<void(const TExcelTableExportRequest &)> StartExcelTableExport;
    std::function<void(const THTMLFileExportRequest &)> StartHTMLFileExport;
    std::function<void(const TRowTransferRequest &)> StartRowByRowTransfer;
    std::function<void(const TSQLDMLExportRequest &)> StartSQLDMLExport;
    std::function<void(const TTestDataRequest &)> StartTestDataGenerator;
    std::function<void(const TTextFileExportRequest &)> StartTextFileExport;
    std::function<std::unique_ptr<IDevSpy>(TObject *owner)> CreateDevSpy;
    std::function<std::unique_ptr<IValueSpeller>(TObject *owner)> CreateValueSpeller;
    /// Starts a worker that inserts a form field for the field (after the text, when given)
    /// into the word processor's document.
    std::function<void(const QString &text, const QString &fieldName)> InsertWordField;
    /// True when the word processor has a document open that fields can go into.
    std::function<bool()> IsWordDocumentOpen;
    /// Prints an office, RTF or HTML document on the default printer through the document
    /// converter; raises when it cannot.
    std::function<void(const QString &fileName)> PrintDocumentFile;
};

/// The program's slots.
TIntegrationServiceSlots &IntegrationServices();

/// Status of FetchToInetCache when a local copy is there.
inline constexpr int kInetCacheCopyPresent = 3;

/// The local copy of a URL in the internet cache, fetched again when older than `maxAgeDays`.
/// Returns the status; `localPath` is "" unless the status is kInetCacheCopyPresent. Without
/// the service the status is 0.
int FetchToInetCache(const QString &url, int maxAgeDays, QString &localPath);
/// Frees the spell-check server when there is one; nothing without the service.
void ReleaseModalSpeller();
/// True when the spelling service is there; otherwise message 50110 is shown and false.
bool CheckWordAvailable();
/// Starts the field worker; false (nothing started) while the service is missing.
bool InsertWordField(const QString &text, const QString &fieldName);
/// True when the word processor has a document open; false without the service.
bool IsWordDocumentOpen();
/// The modal speller; null without the service.
IModalSpeller *GetModalSpeller();
/// Each starts its worker; false (nothing started) while the service is missing. The test-data
/// generator starts nothing for a count of 0 or less.
bool StartExcelFileExport(const TExcelFileExportRequest &request);
bool StartExcelTableExport(const TExcelTableExportRequest &request);
bool StartHTMLFileExport(const THTMLFileExportRequest &request);
bool StartRowByRowTransfer(const TRowTransferRequest &request);
bool StartSQLDMLExport(const TSQLDMLExportRequest &request);
bool StartTestDataGenerator(const TTestDataRequest &request);
bool StartTextFileExport(const TTextFileExportRequest &request);
bool StartBatchCorrection(const TBatchCorrectionRequest &request);
/// The layer's objects; null while the service is missing.
std::unique_ptr<IDevSpy> CreateDevSpy(TObject *owner);
std::unique_ptr<IValueSpeller> CreateValueSpeller(TObject *owner);
