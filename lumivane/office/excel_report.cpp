/*
 * Fills a template workbook from a data set by way of the workbook's names. Before the walk,
 * ReadNames sorts them into record fields, columns of detail tables and names left for
 * ResolveNameValue. Each record then reaches ItemDone, where BeforeRecord provides the sheet and
 * FillRecord writes to it; a full chunk or the end of the walk saves the workbook. Rows are
 * inserted above a template row that is looked up by its name for each insertion, because every
 * insertion moves it down. The flag Prepared tells whether that row is ready to be filled from and
 * later deleted.
 */
#include "lumivane/office/excel_report.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/iterators.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/field_pictures.h"
#include "lumivane/office/office_engine.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QImage>

namespace {

/// The field of the data set whose identifier is `name` (any case).
TField *FieldByIdentifier(TDataSet *dataSet, const QString &name)
{
    if (!dataSet) return nullptr;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields()[i];
        // Compared in identifier form because a workbook name cannot hold every character a field
        // name can, a space for example; the first match wins.
        if (MakeIdentifier(field->FieldName()).compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

/// What a named cell takes for a field: text and numbers, a memo's plain text; pictures and
/// other BLOBs take no value.
bool CellValueOf(TField *field, QVariant &value)
{
    // On false `value` stays untouched: FillNamedCells then tries a picture, while InsertTableRow
    // leaves the cell as it was filled from the template row.
    if (!IsNonTextField(field)) {
        value = ExcelValue(field);
        return true;
    }
    if (IsMemoField(field)) {
        value = ExcelValue(field);
        return true;
    }
    return false;
}

} // namespace

TXL12Many::TXL12Many(TDataSet *dataSet, const QString &caption, const QString &info1,
                     const QString &info2)
    : TExcelMan(dataSet, caption, info1, info2, QString())
{}

TXL12Many::~TXL12Many() = default;

bool TXL12Many::IsPerRecordModel() const
{
    // With rdmDefault the answer rests on the field list, which ReadNames adds to, so it is
    // settled only once the names are read.
    const TReportDataModel model = Params().DataModel;
    return model == rdmForm || model == rdmOne2Many ||
           (model == rdmDefault && !const_cast<TXL12Many *>(this)->FieldList().isEmpty());
}

void TXL12Many::OpenDocument()
{
    m_book.Load(TemplatePath(), GetTempFolder());
    SetDocumentSaved(false);
    m_firstDocument = true;
    // The tables themselves outlive a reload, since ChunkFull comes here in the middle of a walk
    // over one of them; only the marks tied to the old workbook's rows are reset.
    m_templateTable = nullptr;
    m_recordsOnSheet = 0;
    for (auto &table : m_tables) table->Prepared = false;
}

void TXL12Many::WriteDocument(const QString &fileName)
{
    m_book.Save(fileName);
}

void TXL12Many::ReadNames()
{
    for (const TXlsxName &name : m_book.Names()) {
        if (name.RefersTo.contains(QLatin1String("#REF!"), Qt::CaseInsensitive)) continue;
        if (TField *field = FieldByIdentifier(WorkingCopy(), name.Name)) {
            if (!FieldList().contains(field)) FieldList() << field;
            continue;
        }
        const qsizetype dot = name.Name.indexOf(u'.');
        if (dot < 0) {
            if (!m_unresolved.contains(name.Name, Qt::CaseInsensitive)) m_unresolved << name.Name;
            continue;
        }
        // Split at the first dot: Orders.Amount asks for the data set Orders and its field Amount.
        TDataSet *detail = DataSetByName(name.Name.left(dot));
        if (!detail) {
            if (!m_unresolved.contains(name.Name, Qt::CaseInsensitive)) m_unresolved << name.Name;
            continue;
        }
        TTableRef *table = nullptr;
        for (auto &t : m_tables)
            if (t->Copy->Name().compare(detail->Name(), Qt::CaseInsensitive) == 0) table = t.get();
        TField *field = nullptr;
        if (table) {
            field = FieldByIdentifier(table->Copy.get(), name.Name.mid(dot + 1));
        } else if (FieldByIdentifier(detail, name.Name.mid(dot + 1))) {
            // A copy is opened only once a name matches a field of the table; later names of the
            // same table reuse it.
            auto made = std::make_unique<TTableRef>();
            made->Copy.reset(OpenCompanion(detail, detail->Name()));
            made->Copy->First();
            made->RangeName = name.Name;
            table = made.get();
            m_tables.push_back(std::move(made));
            // Looked up again in the copy, because the rows are read from the copy and not from
            // `detail`.
            field = FieldByIdentifier(table->Copy.get(), name.Name.mid(dot + 1));
        }
        if (!field) continue; // the table has no such field
        int sheet = 0, row = 0, column = 0;
        if (!m_book.ResolveName(name.Name, sheet, row, column)) continue;
        while (table->Fields.size() < column) table->Fields << nullptr;
        // While names are read, entry column - 1 holds the field: a first name in column 5 grows
        // the list to five entries, four of them null. Null entries are columns without a field.
        table->Fields[column - 1] = field;
        table->FirstColumn = std::min(table->FirstColumn, column);
        table->LastColumn = std::max(table->LastColumn, column);
    }
}

void TXL12Many::BeforeIterate()
{
    TExcelMan::BeforeIterate();
    ReadNames();
    // Names in columns 3 and 5 gave five entries; mid(2) leaves three, with column 3 at entry 0
    // and column 5 at entry 2, as InsertTableRow expects. If no name resolved, FirstColumn is
    // still the int maximum and the list ends up empty.
    for (auto &table : m_tables) // leading empty entries: the first column is entry 0
        table->Fields = table->Fields.mid(table->FirstColumn - 1);
    TDataSet *walked = WorkingCopy();
    if (!IsPerRecordModel() && !m_tables.empty()) {
        // Each record of the first table's data set becomes one of its rows.
        walked = m_tables.front()->Copy.get();
        // The old iterator's settings are read before SetIterator replaces it. The chunk size
        // carries over in any case, the record limit and the start position only with RunQuery.
        TIterator *old = Iterator();
        const int chunk = old ? old->ChunkSize() : 0;
        auto walk = std::make_unique<TDBIterator>(walked, QList<QByteArray>(), false,
                                                  [this] { ItemDone(); });
        walk->SetDisableDisplay(false);
        walk->SetChunkSize(chunk);
        walk->OnChunk = [this](TIterator *) { ChunkFull(); };
        if (Params().RunQuery && old) {
            walk->SetMaxCount(old->MaxCount());
            walk->SetFromCurrent(old->FromCurrent());
        }
        SetIterator(std::move(walk));
    }
    if (Params().FromCursor && !Params().RowSelection && walked == WorkingCopy())
        CheckInSync(walked);
}

bool TXL12Many::PrepareTable(TTableRef &table)
{
    // Cleared first, so that an empty copy or a name that does not resolve leaves the table
    // unprepared.
    table.Prepared = false;
    if (table.Copy->IsEmpty()) return false;
    m_firstLetters = ColumnLetters(table.FirstColumn);
    m_lastLetters = ColumnLetters(table.LastColumn);
    int sheet = 0, column = 0;
    // This sets m_row to the template row, which BeforeRecord compares with the sheet's row limit.
    if (!m_book.ResolveName(table.RangeName, sheet, m_row, column)) return false;
    m_column = table.FirstColumn;
    table.Prepared = true;
    return true;
}

void TXL12Many::DeleteTemplateRow()
{
    // A repeated call does nothing, nor does one after OpenDocument or NewSheetFromTemplate, as
    // both reset what is tested here.
    if (!m_templateTable || !m_templateTable->Prepared) return;
    int sheet = 0, row = 0, column = 0;
    if (m_book.ResolveName(m_templateTable->RangeName, sheet, row, column))
        m_book.DeleteRow(sheet, row);
    m_templateTable->Prepared = false;
}

void TXL12Many::NewSheetFromTemplate()
{
    m_book.AddSheetFromTemplate();
    m_firstDocument = false;
    for (auto &table : m_tables) table->Prepared = false;
}

void TXL12Many::BeforeRecord()
{
    // A fresh document still has its first sheet unused, so three records in the per record model
    // add two sheets, not three.
    const bool fresh = m_firstDocument || m_renewed;
    if (IsPerRecordModel()) {
        m_firstDocument = m_renewed = false;
        if (!fresh) NewSheetFromTemplate();
        return;
    }
    if (m_tables.empty()) return;
    if (fresh) {
        // A renewed document (after a saved chunk) starts from the template's sheet again.
        m_firstDocument = m_renewed = false;
        m_recordsOnSheet = 0;
    } else if ((m_sheetSize > 0 && m_recordsOnSheet >= m_sheetSize) || m_row > kXlsxMaxRows - 2) {
        // The sheet is full: with a sheet size of 50, the 51st record finds 50 counted and moves
        // on. The deletion must precede NewSheetFromTemplate, which clears Prepared and would turn
        // it into a no-op.
        DeleteTemplateRow();
        m_recordsOnSheet = 0;
        NewSheetFromTemplate();
    } else {
        return;
    }
    m_templateTable = m_tables.front().get();
    // The result is not looked at here; FillRecord raises when the table stayed unprepared.
    PrepareTable(*m_templateTable);
}

void TXL12Many::FillRecord()
{
    if (IsPerRecordModel()) {
        FillNamedCells();
        if (!Terminated())
            for (auto &table : m_tables)
                if (PrepareTable(*table)) FillTableRows(*table);
        RecordProduced(WorkingCopy());
    } else if (!m_tables.empty()) {
        TTableRef &first = *m_tables.front();
        if (!first.Prepared)
            throw Exception(QStringLiteral("The template's first table has no row to fill."));
        InsertTableRow(first);
        RecordProduced(first.Copy.get());
    } else {
        throw Exception(QStringLiteral("The template names no table to fill."));
    }
}

void TXL12Many::FillNamedCells()
{
    const int active = m_book.ActiveSheet();
    for (TField *field : FieldList()) {
        int sheet = 0, row = 0, column = 0;
        if (!m_book.ResolveName(MakeIdentifier(field->FieldName()), sheet, row, column)) continue;
        QVariant value;
        if (CellValueOf(field, value)) {
            m_book.SetValue(sheet, row, column, value);
            continue;
        }
        // A picture goes over its cell; an embedded document too, as its picture or its type's
        // icon with its name (the cell's value is emptied for it). Fonts and icons are drawn
        // on the main thread.
        QImage image;
        if (field->DataType() == ftGraphic) {
            // The lambda fills a local variable by reference, which relies on Synchronize
            // returning only after it has run.
            Synchronize([&image, field] { image = GraphicFieldImage(field); });
        } else if (IsDocumentField(field)) {
            m_book.SetValue(sheet, row, column, QVariant());
            Synchronize([&image, field] { image = DocumentFieldImage(field); });
        }
        m_book.AddPicture(sheet, row, column, image);
    }
    for (const QString &name : std::as_const(m_unresolved)) {
        // Asked anew for each record; on the answer "#REF!" the cell keeps its present content.
        const QVariant value = ResolveNameValue(name);
        if (value.toString().compare(QLatin1String("#REF!"), Qt::CaseInsensitive) == 0) continue;
        int sheet = 0, row = 0, column = 0;
        if (m_book.ResolveName(name, sheet, row, column))
            m_book.SetValue(sheet, row, column, value);
    }
    m_book.SetActiveSheet(active);
}

void TXL12Many::FillTableRows(TTableRef &table)
{
    for (table.Copy->First(); !Terminated() && !table.Copy->Eof(); table.Copy->Next())
        InsertTableRow(table);
    // With the template row at 5 and three detail rows, the new rows take 5, 6 and 7, and the name
    // now leads to row 8, which is deleted.
    int sheet = 0, row = 0, column = 0;
    if (m_book.ResolveName(table.RangeName, sheet, row, column)) m_book.DeleteRow(sheet, row);
    table.Prepared = false;
}

void TXL12Many::InsertTableRow(TTableRef &table)
{
    int sheet = 0, row = 0, column = 0;
    if (!m_book.ResolveName(table.RangeName, sheet, row, column)) return;
    // A new row above the template row, filled up from it; an unnamed column keeps its formula.
    m_book.InsertRowFilled(sheet, row);
    for (int i = 0; i < table.Fields.size(); ++i)
        if (TField *field = table.Fields.at(i)) {
            QVariant value;
            if (CellValueOf(field, value))
                m_book.SetValue(sheet, row, table.FirstColumn + i, value);
        }
    m_row = row + 1; // the template row's
}

void TXL12Many::ItemDone()
{
    // While the iterator is collecting, nothing is written and the sheet's count does not move.
    if (Iterator() && Iterator()->Collecting()) return TExcelMan::ItemDone();
    BeforeRecord();
    FillRecord();
    // Counted after the filling, so BeforeRecord sees the records already on the sheet without the
    // current one.
    ++m_recordsOnSheet;
    TExcelMan::ItemDone();
}

void TXL12Many::ChunkFull()
{
    // The template row goes before the save, or the file would contain it. OpenDocument has to
    // wait until after the save, as it loads the template over the filled workbook.
    DeleteTemplateRow();
    SaveDocument();
    if (!Visible()) SetDocumentSaved(true);
    // The next chunk starts from the template again.
    OpenDocument();
    m_renewed = true;
}

void TXL12Many::AfterIterate()
{
    if (!Terminated() && !RunFailed()) {
        DeleteTemplateRow();
        SaveDocument();
        SetDocumentSaved(true);
    }
    // Reset before the clear, because it points into m_tables.
    m_templateTable = nullptr;
    m_tables.clear();
    TExcelMan::AfterIterate();
}

TXL12Many *StartExcelReport(const TReportParams &params)
{
    // The setup step runs before PrepareReport and Resume, so the sheet size is in place before
    // the thread starts. 181 is the lexicon text for an interactive report.
    return StartOfficeReport<TXL12Many>(
        params, 181, [&](TXL12Many *thread) { thread->SetSheetSize(params.SheetSize); });
}
