#pragma once
// Excel documents written by the engine: a table of a data set's rows in a new workbook
// (`TXLMonoTable`) and the helpers the documents share (column letters, sheet names, the value
// a field puts into a cell).

#include "lumivane/office/excel_man.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <QVariant>

class TField;
class TMySelector;

/// The sheet name for `title` among the workbook's `existing` sheet names: trimmed, cut to 24
/// characters ("..." ending), each of * / : ? \ replaced by "_"; a name in use (in any case)
/// gets "(2)", "(3)", ... the first free number.
QString MakeSheetName(const QStringList &existing, const QString &title);

/// The value a field puts into a cell: a memo its plain text; a stored float, currency, BCD,
/// date, time or date-time field its value (null: no cell); any other field its display text.
QVariant ExcelValue(TField *field);

/// Places output into a workbook: the engine's new workbook with one sheet, named after info
/// line 1 when given; output starts at the active cell (A1 unless set).
class TXLDocFactory : public TExcelMan {
    Q_OBJECT

public:
    using TExcelMan::TExcelMan;

    bool NewSheet() const { return m_newSheet; }
    void SetNewSheet(bool value) { m_newSheet = value; }
    /// The cell output starts at (1-based).
    void SetActiveCell(int row, int column)
    {
        m_activeRow = row;
        m_activeColumn = column;
    }

protected:
    void OpenDocument() override;
    QString DocumentBaseName() const override;

private:
    bool m_newSheet = false;
    int m_activeRow = 1;
    int m_activeColumn = 1;
};

/// The rows of a data set as one table: bold labels in the active cell's row, one empty row,
/// then one row per record.
class TXLMonoTable : public TXLDocFactory {
    Q_OBJECT

public:
    using TXLDocFactory::TXLDocFactory;

protected:
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;
};

/// Starts a mono table over the data set's rows (the selection's, or all): the sheet is named
/// after `sheetTitle`; the caller's data set keeps its position. Returns the thread, which runs
/// and frees itself; `configure` may adjust it before it starts.
TXLMonoTable *StartExcelTable(TDataSet *dataSet, TMySelector *selection, const QString &appCaption,
                              const QString &waitCaption, const QString &sheetTitle, bool newSheet,
                              const std::function<void(TXLMonoTable *)> &configure = {});

/// Writes a template workbook for a data set and its details: a label and a named cell per
/// visible field of the data set ("Amount"), then per detail a bold label row and, two rows
/// below, a named cell per field ("CurrentTable.Qty", or "<data set name>.Qty" when there are
/// several), the names the spreadsheet report fills. It walks no rows.
class TXLFormFactory : public TXLDocFactory {
    Q_OBJECT

public:
    using TXLDocFactory::TXLDocFactory;

    QList<TDataSet *> &Details() { return m_details; }

protected:
    void RunIterator() override;
    void AfterIterate() override;
    int GetItemCount() override { return 0; }

private:
    /// A workbook name for the cell of the current sheet.
    void DefineCellName(int column, int row, const QString &name);

    QList<TDataSet *> m_details;
};

/// Starts the template writer: the workbook is saved as `fileName`; `done` runs on the main
/// thread after a successful run. Returns the thread, which runs and frees itself.
TXLFormFactory *StartExcelFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                       const QString &fileName, const QList<TDataSet *> &details,
                                       bool newSheet, const std::function<void()> &done);
