#pragma once
// The spreadsheet report: TXL12Many fills a template workbook (.xltx, .xlsx, or a legacy .xlt
// or .xls converted first) from a data set and its detail tables. A workbook name equal to a
// field's identifier marks the cell of a record field; a name <table>.<field> marks a column of
// a detail table whose rows are inserted above the named row, which is removed afterwards.
// Per record model: one copy of the template sheet per record; table model: each record one row
// of the first table, a new copy of the sheet when the sheet size is reached.

#include "lumivane/office/excel_man.h"
#include "lumivane/office/report_params.h"
#include "lumivane/office/xlsx_package.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

class TDataSet;
class TField;

/// A detail table named by the template.
struct TTableRef {
    std::unique_ptr<TDataSet> Copy;
    QList<TField *> Fields; // entry i: column i + 1 (after PrepareTable: column FirstColumn + i)
    QString RangeName;      // the first template name of this table
    int FirstColumn = std::numeric_limits<int>::max();
    int LastColumn = -1;
    bool Prepared = false;
};

class TXL12Many : public TExcelMan {
    Q_OBJECT

public:
    TXL12Many(TDataSet *dataSet, const QString &caption, const QString &info1,
              const QString &info2);
    ~TXL12Many() override;

    /// Records per sheet in the table model (0: no limit).
    int SheetSize() const { return m_sheetSize; }
    void SetSheetSize(int value) { m_sheetSize = value; }
    /// The workbook being filled (the tests read it).
    TXlsxPackage &Workbook() { return m_book; }
    bool IsPerRecordModel() const;
    void ChunkFull() override;

protected:
    void OpenDocument() override;
    void WriteDocument(const QString &fileName) override;
    void BeforeIterate() override;
    void ItemDone() override;
    void AfterIterate() override;

private:
    void ReadNames();
    void BeforeRecord();
    void NewSheetFromTemplate();
    bool PrepareTable(TTableRef &table);
    void FillRecord();
    void FillNamedCells();
    void FillTableRows(TTableRef &table);
    void InsertTableRow(TTableRef &table);
    void DeleteTemplateRow();

    TXlsxPackage m_book;
    std::vector<std::unique_ptr<TTableRef>> m_tables;
    QStringList m_unresolved;
    int m_sheetSize = 0;
    int m_recordsOnSheet = 0;
    TTableRef *m_templateTable = nullptr; // the table whose template row the sheet holds
    bool m_firstDocument = true;
    bool m_renewed = false;
};

/// Starts the spreadsheet report of a report task: the template must exist (50047); a report
/// that is not interactive needs a printer (50016).
TXL12Many *StartExcelReport(const TReportParams &params);
