/*
 * Writes new workbooks, either a table of records or a template of labels and named cells. The
 * Start functions set up a suspended thread and resume it last. In the run OpenDocument adds the
 * sheet and puts the cursor, m_row and m_column, on the active cell; RunIterator then writes the
 * headings, and for a table ItemDone adds a line per record. AfterIterate saves the book unless
 * the run was terminated.
 */
#include "lumivane/office/excel_docs.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/office/xlsx_package.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"

#include <QDateTime>

QString MakeSheetName(const QStringList &existing, const QString &title)
{
    // Excel allows 31 characters in a sheet name, so a cut to 24 leaves seven for a suffix, enough
    // for "(99999)".
    QString name = EllipsizeText(title, 24);
    for (QChar c : {u'*', u'/', u':', u'?', u'\\'}) name.replace(c, u'_');
    // The file format refuses these too; Excel never wrote them.
    name.replace(u'[', u'_').replace(u']', u'_');
    auto used = [&existing](const QString &candidate) {
        // Excel treats "Sales" and "SALES" as the same sheet, so case must not tell names apart.
        return existing.contains(candidate, Qt::CaseInsensitive);
    };
    if (!used(name)) return name;
    for (int n = 2;; ++n) {
        // The number is added to the plain name each time, never to the last candidate: with
        // "Sales" and "sales(2)" in use, the title "Sales" becomes "Sales(3)".
        const QString candidate = name + QStringLiteral("(%1)").arg(n);
        if (!used(candidate)) return candidate;
    }
}

QVariant ExcelValue(TField *field)
{
    if (!field) return QVariant();
    if (IsMemoField(field)) {
        const QString text = PlainTextOf(field->AsString());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // A calculated field skips the typed cases and goes in as display text, even when it holds a
    // number or a date.
    if (!field->Calculated()) {
        switch (field->DataType()) {
            case ftFloat:
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd:
                return field->IsNull() ? QVariant() : QVariant(field->AsFloat());
            case ftDate:
            case ftTime:
            case ftDateTime: {
                if (field->IsNull()) return QVariant();
                const QDateTime value = DateTimeToQDateTime(field->AsDateTime());
                // The variant's type tells the writer what the cell holds, so a date loses its
                // time part and a time its date part.
                if (field->DataType() == ftDate) return value.date();
                if (field->DataType() == ftTime) return value.time();
                return value;
            }
            // Integers, strings and the remaining types use the display text, which keeps the
            // formatting of the text handlers.
            default:
                break;
        }
    }
    const QString text = field->DisplayText();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// ---- TXLDocFactory -------------------------------------------------------------------------------

void TXLDocFactory::OpenDocument()
{
    // The book must exist before its sheet names can be read and a sheet added.
    NewBook();
    QString name;
    if (!Info1().isEmpty()) name = MakeSheetName(Book()->SheetNames(), Info1());
    Book()->AddSheet(name);
    // The cursor starts afresh from the active cell, so SetActiveCell has an effect only before
    // the run reaches this point.
    m_row = m_activeRow;
    m_column = m_activeColumn;
}

QString TXLDocFactory::DocumentBaseName() const
{
    if (!TemplatePath().isEmpty()) return TExcelMan::DocumentBaseName();
    const QString title = Info1().trimmed();
    return title.isEmpty() ? TExcelMan::DocumentBaseName() : title;
}

// ---- TXLMonoTable --------------------------------------------------------------------------------

void TXLMonoTable::BeforeIterate()
{
    TXLDocFactory::BeforeIterate();
    // The inherited step opens the document and so sets m_column; before it the letters would be
    // wrong. The last column is inclusive: three fields from column 2 end at 4, giving B and D.
    m_firstLetters = ColumnLetters(m_column);
    m_lastLetters = ColumnLetters(m_column + int(FieldList().size()) - 1);
}

void TXLMonoTable::RunIterator()
{
    QVariantList labels;
    for (int i = 0; i < FieldList().size(); ++i) {
        TField *field = FieldList().at(i);
        labels << field->DisplayLabel();
        // String columns are marked as text before their rows are written, so that a code such as
        // 00123 keeps its zeros.
        if (dynamic_cast<TStringField *>(field)) Book()->SetTextColumn(m_column + i);
    }
    // Advances m_row by itself: labels in row 1 leave it at 2, the extra step makes it 3, and the
    // first record lands there.
    WriteRowValues(labels, true);
    ++m_row; // one empty row between the labels and the data
    TXLDocFactory::RunIterator();
}

void TXLMonoTable::ItemDone()
{
    // A collecting pass only gathers rows, so nothing is written and the cursor stays put.
    if (Iterator() && Iterator()->Collecting()) return TXLDocFactory::ItemDone();
    QVariantList values;
    values.reserve(FieldList().size());
    // A null value still takes its place in the list, otherwise later fields would slide to the
    // left.
    for (TField *field : FieldList()) values << ExcelValue(field);
    WriteRowValues(values);
    TXLDocFactory::ItemDone();
}

void TXLMonoTable::AfterIterate()
{
    // Saving comes first because the inherited step opens the last saved file for the user.
    if (Book() && !Terminated()) SaveDocument();
    TXLDocFactory::AfterIterate();
}

TXLMonoTable *StartExcelTable(TDataSet *dataSet, TMySelector *selection, const QString &appCaption,
                              const QString &waitCaption, const QString &sheetTitle, bool newSheet,
                              const std::function<void(TXLMonoTable *)> &configure)
{
    auto *thread = new TXLMonoTable(dataSet, waitCaption, sheetTitle, LexiconText(180), QString());
    try {
        thread->OpenWorkingSet();
        // The listed fields belong to the working copy, so their values follow the walk and not
        // the caller's cursor.
        thread->FieldList() =
            TBatchThread::BuildFieldList(dataSet, thread->WorkingCopy(), false, false);
        thread->RememberPosition();
        thread->AttachIterator(selection, false);
        if (TIterator *it = thread->Iterator())
            static_cast<TDBIterator *>(it)->SetDisableDisplay(false);
        thread->SetApplicationCaption(appCaption);
        thread->SetNewSheet(newSheet);
        // Runs after the other settings, so the caller can override any of them.
        if (configure) configure(thread);
    } catch (...) {
        // A thread that was never resumed does not free itself. After Resume it may be gone at any
        // moment, so the caller must not delete it.
        delete thread;
        throw;
    }
    thread->Resume();
    return thread;
}

// ---- TXLFormFactory ------------------------------------------------------------------------------

void TXLFormFactory::DefineCellName(int column, int row, const QString &name)
{
    // The reference is absolute: column 2 and row 3 end in !$B$3, so the name stays on its cell.
    Book()->DefineName(name, QStringLiteral("=%1!$%2$%3")
                                 .arg(QuotedSheetName(Book()->SheetName()), ColumnLetters(column))
                                 .arg(row));
}

void TXLFormFactory::RunIterator()
{
    TDataSet *data = Source();
    // A single detail without a main data set gets the fixed table name; otherwise each detail's
    // own name keeps the cell names apart.
    const bool current = !data && m_details.size() <= 1;
    // From A1 with two visible fields, labels go to A3 and A4 and named cells to B3 and B4. The
    // first detail then has its labels in row 6 and its cells in row 8, and the next detail starts
    // at row 10.
    m_row += 2;
    if (data)
        for (int i = 0; i < data->FieldCount(); ++i) {
            TField *field = data->Fields()[i];
            if (!field->Visible()) continue;
            Book()->WriteCell(m_row, m_column, field->DisplayLabel());
            if (dynamic_cast<TStringField *>(field)) Book()->SetTextCell(m_row, m_column + 1);
            DefineCellName(m_column + 1, m_row, MakeIdentifier(field->FieldName()));
            ++m_row;
        }
    ++m_row;
    for (TDataSet *detail : std::as_const(m_details)) {
        const QString table = current ? QStringLiteral("CurrentTable") : detail->Name();
        QList<TField *> fields;
        for (int i = 0; i < detail->FieldCount(); ++i) {
            TField *field = detail->Fields()[i];
            if (field->Visible() && (!field->IsBlob() || IsMemoField(field))) fields << field;
        }
        // Rows are written in order: the labels first, then the named cells two rows below.
        for (int n = 0; n < fields.size(); ++n)
            Book()->WriteCell(m_row, m_column + n, fields.at(n)->DisplayLabel(), true);
        for (int n = 0; n < fields.size(); ++n) {
            if (dynamic_cast<TStringField *>(fields.at(n)))
                Book()->SetTextCell(m_row + 2, m_column + n);
            DefineCellName(m_column + n, m_row + 2,
                           table + u'.' + MakeIdentifier(fields.at(n)->FieldName()));
        }
        m_row += 4;
    }
}

void TXLFormFactory::AfterIterate()
{
    // The template path is the output here. SaveDocumentAs uses it as it stands, with no chunk
    // number, printing or archive step.
    if (Book() && !Terminated()) SaveDocumentAs(TemplatePath());
    TXLDocFactory::AfterIterate();
}

TXLFormFactory *StartExcelFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                       const QString &fileName, const QList<TDataSet *> &details,
                                       bool newSheet, const std::function<void()> &done)
{
    auto *thread = new TXLFormFactory(dataSet, QString(), QString(), QString(), QString());
    thread->SetTemplatePath(fileName);
    thread->SetApplicationCaption(appCaption);
    thread->SetNewSheet(newSheet);
    // The list is copied but the data sets are not, so they must live until the thread has
    // finished reading their fields.
    thread->Details() = details;
    if (done) thread->OnAfterDone = done;
    thread->Resume();
    return thread;
}
