#pragma once
// A spreadsheet template as the document engine fills it: the zip package of an .xltx or .xlsx
// file (a legacy binary template is converted first) read into memory. The sheets the report
// changes are read into rows of cells and written back with the XML stream writer; every other
// part of the package is copied unchanged. Workbook names are read from and written back into
// the workbook part; inserting and deleting rows moves cells, names, merged ranges and the
// references of formulas the way the spreadsheet program does.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QImage;

#include <map>
#include <set>
#include <memory>
#include <vector>

/// The last row of a sheet in the file format.
inline constexpr int kXlsxMaxRows = 1048576;

/// A cell reference: sheet name (empty: none given), row and column (1-based).
struct TXlsxRef {
    QString Sheet;
    int Row = 0;
    int Column = 0;
};

/// Splits "Sheet1!$B$3" or "'My sheet'!B3:C4" into its sheet and first cell; false when the
/// text names no cell (a "#REF!", a constant, a formula).
bool ParseCellReference(const QString &text, TXlsxRef &ref);
/// A sheet name as a reference writes it: quoted when it holds anything but letters, digits,
/// "_" and ".".
QString QuotedSheetName(const QString &name);
/// The formula copied `rows` rows and `columns` columns away: relative references move, absolute
/// ones stay.
QString TranslateFormula(const QString &formula, int rows, int columns);
/// The formula after `count` rows were inserted at row `at` (count < 0: -count rows deleted from
/// `at` on) in the sheet `sheet`; `ownSheet` tells whether unqualified references are to that
/// sheet. A reference to a deleted cell becomes "#REF!".
QString ShiftFormulaRows(const QString &formula, const QString &sheet, bool ownSheet, int at,
                         int count);

/// One cell of a sheet.
struct TXlsxCell {
    enum Kind { Empty, Number, SharedText, Text, Boolean, Error, FormulaText };
    QString Style; // the "s" attribute, empty for the default style
    Kind ValueKind = Empty;
    QString Value; // number text, shared string index, text, "0"/"1", error text
    QString Formula;
    int MaxRef = 0;    // the last row the formula refers to, for MaxRefFor
    QString MaxRefFor; // the formula text MaxRef was worked out for
};

struct TXlsxRow {
    QList<QPair<QString, QString>> Attributes; // besides "r" and "spans"
    std::map<int, TXlsxCell> Cells;            // by column
};

/// One worksheet read into rows: the XML around the cell data is kept as text.
struct TXlsxSheet {
    QString Prefix;
    QString Suffix;
    std::map<int, TXlsxRow> Rows;
    // The rows whose formulas may need moving when rows are inserted or deleted above them:
    // rows with a formula referring below its own row, and rows with a formula naming a sheet.
    // A row may stay listed after its formula went; a row with such a formula is always listed.
    std::set<int> ForwardRows;
    std::set<int> ExternalRows;
};

/// A picture over a sheet: its top left corner at the cell, at its own size (a PNG image).
struct TXlsxPicture {
    int Sheet = 0;
    int Row = 0;
    int Column = 0;
    QByteArray Png;
    int Width = 0;
    int Height = 0;
};

/// A workbook name: its text refers to a range ("Sheet1!$B$3") or is anything else.
struct TXlsxName {
    QString Name;
    int LocalSheet = -1; // the sheet index the name belongs to, -1: the workbook's
    QString RefersTo;
    QList<QPair<QString, QString>> Attributes; // besides "name" and "localSheetId"
};

class TXlsxPackage {
public:
    TXlsxPackage();
    ~TXlsxPackage();
    TXlsxPackage(const TXlsxPackage &) = delete;
    TXlsxPackage &operator=(const TXlsxPackage &) = delete;

    /// Reads the package; a legacy binary file is converted by the office converter into
    /// `tempFolder` first. Raises when the file cannot be read as a workbook.
    void Load(const QString &fileName, const QString &tempFolder);
    /// Writes the package as a workbook (a template's content type becomes a workbook's; the
    /// formulas are calculated when it is opened). Raises when it cannot be written.
    void Save(const QString &fileName);

    int SheetCount() const { return int(m_sheets.size()); }
    QStringList SheetNames() const;
    /// The sheet names and formulas resolve against (0-based).
    int ActiveSheet() const { return m_active; }
    void SetActiveSheet(int index) { m_active = index; }
    /// A new last sheet holding the first sheet of the loaded file as it was read, its workbook
    /// names copied as names of the new sheet; it becomes active. Returns its index.
    int AddSheetFromTemplate();

    const QList<TXlsxName> &Names() const { return m_names; }
    /// The cell a name refers to for the active sheet (its own name first, then the
    /// workbook's); false when there is no such name or it names no cell.
    bool ResolveName(const QString &name, int &sheet, int &row, int &column) const;

    /// The value written into a cell: numbers, booleans, dates and times as such (a date in a
    /// cell without a date format gets one), other values as text; a null value leaves the cell
    /// without value. A formula of the cell is dropped.
    void SetValue(int sheet, int row, int column, const QVariant &value);
    /// The cell's formula (without "="), empty when it has none.
    QString Formula(int sheet, int row, int column);
    /// The cell's value as text (shared texts looked up), empty for none.
    QString CellText(int sheet, int row, int column);
    /// Inserts a row at `row` (the rows from there move down) and fills it up from the row
    /// below: its height, styles and formulas, the formulas' relative references moved.
    void InsertRowFilled(int sheet, int row);
    /// Deletes the row; the rows below move up.
    void DeleteRow(int sheet, int row);
    /// Places the image over the sheet from the cell on (row and column 1-based); it moves with
    /// its row when rows are inserted or deleted above it. A null image places nothing.
    void AddPicture(int sheet, int row, int column, const QImage &image);
    const QList<TXlsxPicture> &Pictures() const { return m_pictures; }
    /// The last row holding a cell (0 for an empty sheet).
    int LastRow(int sheet);

private:
    struct SheetInfo {
        QString Name;
        QString SheetId;
        QString RelId;
        QString Part;
        QList<QPair<QString, QString>> Attributes;
        std::unique_ptr<TXlsxSheet> Data; // read on first use
    };

    TXlsxSheet &Sheet(int index);
    void ReadWorkbook();
    void ShiftRows(int sheet, int at, int count);
    QString DateStyle(const QString &style, int kind);
    QString WorkbookXml() const;
    QByteArray SheetXml(const TXlsxSheet &sheet) const;
    void WritePictures(QMap<QString, QByteArray> &parts, QStringList &names) const;

    QString m_fileName;
    QStringList m_partNames;
    QMap<QString, QByteArray> m_parts;
    QString m_workbookPart;
    std::vector<SheetInfo> m_sheets;
    QList<TXlsxName> m_names;
    QStringList m_sharedStrings;
    QByteArray m_templateSheet; // the first sheet as read
    QByteArray m_templateSheetRels;
    QList<TXlsxName> m_templateNames;    // the names of the first sheet as read
    QMap<QString, QString> m_dateStyles; // "style/kind" -> style
    QList<int> m_styleFormats;           // number format of each cell style
    QStringList m_newStyles;             // cell styles to append
    QList<TXlsxPicture> m_pictures;
    int m_active = 0;
};
