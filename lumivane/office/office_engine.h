#pragma once
// The document engine that stands in for the office automation servers: documents are Office
// Open XML files the program writes itself (new workbooks through libxlsxwriter, rows streamed
// in constant memory); the office suite's converter (`soffice --headless`, a setting) only turns
// legacy binary templates into Office Open XML and prints. No office program runs behind the
// engine, so there is never a running instance to attach to and macros never run.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct lxw_format;
struct lxw_workbook;
struct lxw_worksheet;

/// The major version the engine reports for both applications.
inline constexpr int kOfficeEngineVersion = 12;

/// The column letters of a 1-based column number: 1 "A", 26 "Z", 27 "AA", 256 "IV".
QString ColumnLetters(int column);
/// The version name of a major version: 8 "97", 9 "2000", 10 "XP", 11 and above "2003".
QString OfficeVersionName(int major);

/// The converter setting: the office suite's program (a name looked up on the PATH, or a path):
/// the one set here, else the user option "OfficeConverter" ([Options] of the user data file),
/// else "soffice". Setting an empty text returns to the option.
QString OfficeConverterProgram();
void SetOfficeConverterProgram(const QString &program);
/// The converter's full path, empty when it is not installed.
QString FindOfficeConverter();
/// Converts `source` with the converter into the folder `outFolder` as `format` (an extension
/// such as "xlsx" or "csv", optionally with a filter: "csv:Text - txt - csv (StarCalc)");
/// returns the converted file. Each call runs with a profile of its own. Raises an error that
/// names the setting when the converter is missing, and the converter's output when it fails.
QString ConvertOfficeFile(const QString &source, const QString &format, const QString &outFolder);
/// Prints `file` on `printer` (empty: the default printer) through the converter; raises like
/// ConvertOfficeFile.
void PrintOfficeFile(const QString &file, const QString &printer);
/// True for the legacy binary formats the engine reads only through the converter.
bool IsLegacyOfficeFile(const QString &fileName);

/// Reads every part of a zip package into memory, `names` in their stored order; false when
/// the file is no readable package.
bool ReadZipParts(const QString &fileName, QStringList &names, QMap<QString, QByteArray> &parts);
/// Writes the parts named by `names` (in that order) as a zip package; false when it cannot.
bool WriteZipParts(const QString &fileName, const QStringList &names,
                   const QMap<QString, QByteArray> &parts);

/// A new workbook written row by row (constant memory: a sheet's rows must come in order, each
/// row once). Cells take numbers, dates and times as such, other values as text; a null value
/// or an empty text writes no cell.
class TXLNewBook {
public:
    explicit TXLNewBook(const QString &fileName);
    ~TXLNewBook();
    TXLNewBook(const TXLNewBook &) = delete;
    TXLNewBook &operator=(const TXLNewBook &) = delete;

    QString FileName() const { return m_fileName; }
    /// Adds a sheet (the name must be valid and unused: see MakeSheetName) and makes it current.
    void AddSheet(const QString &name);
    QStringList SheetNames() const { return m_sheetNames; }
    QString SheetName() const { return m_sheetNames.isEmpty() ? QString() : m_sheetNames.last(); }
    /// The column (1-based) of the current sheet takes the text format "@".
    void SetTextColumn(int column);
    /// The cell (row and column 1-based) of the current sheet takes the text format "@" while
    /// it holds nothing.
    void SetTextCell(int row, int column);
    /// Writes values into row `row` (1-based) from column `firstColumn` on.
    void WriteRow(int row, int firstColumn, const QVariantList &values, bool bold = false);
    /// Writes one cell (row and column 1-based); a null value writes nothing.
    void WriteCell(int row, int column, const QVariant &value, bool bold = false);
    /// A workbook name referring to `formula` ("=Sheet!$B$3").
    void DefineName(const QString &name, const QString &formula);
    /// Sets each written column of the current sheet to the width of its longest text.
    void AutoFitColumns();
    /// Writes the file; raises when it cannot be written. Nothing more can be added after.
    void Close();

private:
    lxw_format *Format(bool bold, bool text, int dateKind);
    void Check(int error, const char *what) const;

    QString m_fileName;
    QByteArray m_nameBytes;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QStringList m_sheetNames;
    QList<int> m_textColumns;
    QList<int> m_widths; // widest text per column of the current sheet (index: column - 1)
    lxw_format *m_formats[2][2][4] = {};
};
