/*
 * Fills Word templates with data and also writes such templates. A report loads the template,
 * matches its form fields to data fields and its tables to data sets, and then follows one of two
 * models: a filled copy of the template per record, or one row of the first table per record. The
 * iterator drives it through ItemDone, which fills, and ChunkFull, which saves and empties the
 * document; AfterIterate saves the rest. Form fields and table cells share EmbeddedContent for
 * documents stored in BLOB fields. The template writers at the end produce the form fields and
 * "DataSet.Field" rows that the report looks for.
 */
#include "lumivane/office/word_docs.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/iterators.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/blob_documents.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/office/field_pictures.h"
#include "lumivane/office/office_engine.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace {

/// The text a cell or a form field shows for a field.
QString FieldText(TField *field)
{
    if (field->IsNull()) return {};
    const TFieldType type = field->DataType();
    // Memos skip DisplayText so that RTF can be reduced to plain text; otherwise its control words
    // would show in the document.
    if (type == ftMemo || type == ftFmtMemo) {
        const QString text = field->AsString();
        return IsRtfText(text) ? PlainTextOf(text) : text;
    }
    return field->DisplayText();
}

/// BLOBs other than memos and pictures are not written into Word documents by the engine.
bool IsOtherBlob(TField *field)
{
    const TFieldType type = field->DataType();
    return field->IsBlob() && type != ftMemo && type != ftFmtMemo && type != ftGraphic;
}

/// The document an embedded-document field holds; false for other fields and empty ones.
bool ReadEmbeddedDocument(TField *field, TEmbeddedDocument &document)
{
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return false;
    const TFieldType type = field->DataType();
    if (type == ftMemo || type == ftFmtMemo || type == ftGraphic) return false;
    // An Exception while unpacking means "no embedded document", so the caller goes on with the
    // field's ordinary handling.
    try {
        TDocBlobHeader header;
        document.Bytes = UnpackBlobDocument(blob->AsBytes(), &header);
        // A header with neither file name nor type does not count as a document. Bytes is already
        // set by then, so callers must go by the result and not by the contents of `document`.
        if (header.FileName().isEmpty() && header.MimeType().isEmpty()) return false;
        document.FileName = SafeBaseName(header.FileName());
        document.MimeType = header.MimeType();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// Any one sign is enough: the type, the suffix or the first bytes. EmbeddedContent asks this
// before IsWordProcessorDocument, whose lists include RTF too, so RTF goes in as plain text and
// not as imported blocks.
bool IsRtfDocument(const TEmbeddedDocument &document)
{
    return document.MimeType == QLatin1String("application/rtf") ||
           document.MimeType == QLatin1String("text/rtf") ||
           QFileInfo(document.FileName)
                   .suffix()
                   .compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0 ||
           document.Bytes.startsWith("{\\rtf");
}

} // namespace

// Either the suffix, in any case, or an exact match of the MIME type is enough, so a document
// without a usable file name is still recognised by its type.
bool IsWordProcessorDocument(const TEmbeddedDocument &document)
{
    static const QStringList suffixes = {QStringLiteral("docx"), QStringLiteral("dotx"),
                                         QStringLiteral("docm"), QStringLiteral("dotm"),
                                         QStringLiteral("doc"),  QStringLiteral("dot"),
                                         QStringLiteral("odt"),  QStringLiteral("rtf")};
    static const QStringList types = {
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.template"),
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.oasis.opendocument.text"),
        QStringLiteral("application/rtf"),
        QStringLiteral("text/rtf")};
    return suffixes.contains(QFileInfo(document.FileName).suffix().toLower()) ||
           types.contains(document.MimeType);
}

// Splits at the first dot: "Orders.Item.Name" gives "Orders" before it and "Item.Name" after it.
// Text without a dot gives an empty string for both halves, so such a cell names no data set.
QString TablePrefix(const QString &text, bool before)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0) return {};
    return (before ? text.left(dot) : text.mid(dot + 1)).trimmed();
}

// ---- Tables -------------------------------------------------------------------------------------

TWordTable::TWordTable(TWord12Many *report, const QDomElement &table, TDataSet *detail,
                       int templateRow)
    : m_report(report), m_table(table), m_currentRow(templateRow)
{
    // The table owns this data set and deletes it in its destructor; the fields in m_columns
    // belong to it and must not be used longer.
    m_copy = report->OpenCompanion(detail, QString());
    const QList<QDomElement> rows = TDocxDocument::Rows(table);
    const QList<QDomElement> cells = TDocxDocument::Cells(rows.at(templateRow));
    for (int i = 0; i < cells.size(); ++i) {
        const QString text = TDocxDocument::CellText(cells.at(i));
        // Only the first cell carries the data set: in a row "Orders.Number | Customer" the
        // columns are the fields Number and Customer. A cell that names no field gets no entry, so
        // FillRow leaves it alone.
        const QString name = i == 0 ? TablePrefix(text, false) : text.trimmed();
        if (TField *field = name.isEmpty() ? nullptr : m_copy->FindField(name))
            m_columns.emplace_back(i, field);
    }
    m_blankRow = TDocxDocument::BlankRow(rows.at(templateRow));
}

TWordTable::~TWordTable()
{
    delete m_copy;
}

// Points the object at the same table in a fresh copy of the template. The data set and the
// columns stay those of the constructor, so the new table must have the same layout and name the
// same data set.
void TWordTable::Reuse(const QDomElement &table, int templateRow)
{
    m_table = table;
    m_currentRow = templateRow;
    m_firstRow = true;
    m_blankRow = TDocxDocument::BlankRow(TDocxDocument::Rows(table).at(templateRow));
}

void TWordTable::NextRow()
{
    // The template row is filled first; every later record gets a new row below the last
    // filled one (so rows below the template row stay below the filled rows).
    if (m_firstRow) {
        m_firstRow = false;
        return;
    }
    // The rows are read anew because earlier calls have inserted some. With template row 1, the
    // first record fills row 1, the second is inserted after it as row 2, and m_currentRow
    // follows.
    const QList<QDomElement> rows = TDocxDocument::Rows(m_table);
    // QDom nodes are shared handles, and inserting one that already has a parent moves it, so each
    // new row needs its own deep clone.
    m_table.insertAfter(m_blankRow.cloneNode(true), rows.at(m_currentRow));
    ++m_currentRow;
}

void TWordTable::FillRow()
{
    const QList<QDomElement> cells =
        TDocxDocument::Cells(TDocxDocument::Rows(m_table).at(m_currentRow));
    for (const auto &[column, field] : m_columns) {
        // Columns were counted in the template row; a row with fewer cells skips the surplus ones.
        if (column >= cells.size()) continue;
        const TWord12Many::TEmbeddedContent embedded = m_report->EmbeddedContent(field);
        if (embedded.Found) {
            // An embedded document: a word processor's body replaces the cell's text, other
            // documents go in as their picture or type icon.
            TDocxDocument::SetCellText(cells.at(column), embedded.Text);
            if (!embedded.Blocks.isEmpty())
                TDocxDocument::SetCellBlocks(cells.at(column), embedded.Blocks);
            // Looked up only after the calls above have rewritten the cell's contents, so that the
            // runs go into a paragraph the cell holds now.
            QDomElement paragraph = cells.at(column).firstChildElement(QStringLiteral("w:p"));
            for (const QDomElement &run : embedded.Runs)
                if (!run.isNull()) paragraph.appendChild(run);
            continue;
        }
        const bool picture = field->DataType() == ftGraphic;
        // Pictures and other BLOBs still clear the cell; otherwise the field name from the
        // template row would stay beside the picture or in its place.
        TDocxDocument::SetCellText(cells.at(column),
                                   picture || IsOtherBlob(field) ? QString() : FieldText(field));
        if (!picture) continue;
        // A picture goes into the cell as an inline drawing.
        const QDomElement run = m_report->Document().NewPictureRun(GraphicFieldImage(field));
        if (!run.isNull()) {
            QDomElement paragraph = cells.at(column).firstChildElement(QStringLiteral("w:p"));
            paragraph.appendChild(run);
        }
    }
}

void TWordTable::FillTable()
{
    m_copy->First();
    // Without records the template row is still filled once, so that its field names do not remain
    // in the document.
    if (m_copy->Eof()) {
        FillRow();
        return;
    }
    // Termination is checked before each row, so a stopped run leaves the table partly filled.
    while (!m_report->Terminated() && !m_copy->Eof()) {
        NextRow();
        FillRow();
        m_copy->Next();
    }
}

// Does not move the data set: the iterator that BeforeIterate installs over this table's working
// copy does the stepping, and each of its items ends up here once.
void TWordTable::FillOneRow()
{
    if (m_report->Terminated()) return;
    NextRow();
    FillRow();
}

// ---- The report ---------------------------------------------------------------------------------

TWord12Many::TWord12Many(TDataSet *dataSet, const QString &caption, const QString &info1,
                         const QString &info2)
    : TWordMan(dataSet, caption, info1, info2, QString())
{}

TWord12Many::~TWord12Many() = default;

// With the default model the answer depends on the field list, which BeforeIterate extends with
// the template's form fields. It is therefore settled only after that loop. The cast is needed
// because FieldList is called here on a const object.
bool TWord12Many::IsPerRecordModel() const
{
    return Params().DataModel == rdmForm || Params().DataModel == rdmOne2Many ||
           (Params().DataModel == rdmDefault &&
            !const_cast<TWord12Many *>(this)->FieldList().isEmpty());
}

void TWord12Many::OpenDocument()
{
    m_doc.Load(TemplatePath(), GetTempFolder());
    // The loaded template itself serves the first record; NextRecordCopy appends a copy only from
    // the second one on.
    m_firstDocument = true;
}

void TWord12Many::WriteDocument(const QString &fileName)
{
    m_doc.Save(fileName);
}

void TWord12Many::BeforeIterate()
{
    TWordMan::BeforeIterate();
    // Names found in the data set join the field list once, even if the template repeats them. The
    // others are kept in m_unresolved, without regard to case, and FillFormFields resolves them by
    // name for each record.
    for (const TDocxFormField &field : m_doc.FormFields()) {
        TField *data = WorkingCopy() ? WorkingCopy()->FindField(field.Name) : nullptr;
        if (data && !FieldList().contains(data))
            FieldList() << data;
        else if (!data && !m_unresolved.contains(field.Name, Qt::CaseInsensitive))
            m_unresolved << field.Name;
    }
    // Must come before the model is chosen below, since the table walk needs the first table's
    // working copy.
    CollectTables();
    if (!IsPerRecordModel() && !m_tables.empty()) {
        // Each record of the first table's data set becomes one of its rows.
        TIterator *old = Iterator();
        // The settings of the old iterator are read before SetIterator puts the new one in its
        // place.
        const int chunk = old ? old->ChunkSize() : 0;
        auto walk = std::make_unique<TDBIterator>(
            m_tables.front()->WorkingCopy(), QList<QByteArray>(), false, [this] { ItemDone(); });
        walk->SetDisableDisplay(false);
        walk->SetChunkSize(chunk);
        walk->OnChunk = [this](TIterator *) { ChunkFull(); };
        // The record limit and the starting point carry over only when the report runs the query;
        // the chunk size carries over in either case.
        if (Params().RunQuery && old) {
            walk->SetMaxCount(old->MaxCount());
            walk->SetFromCurrent(old->FromCurrent());
        }
        SetIterator(std::move(walk));
    }
    // Walking from the cursor starts on the caller's record.
    if (Params().FromCursor && !Params().RowSelection && IsPerRecordModel())
        CheckInSync(WorkingCopy());
}

// Finds the tables to fill and binds a TWordTable to each. Objects from an earlier call are kept
// and reused by position, which works because each copy of the template brings the same tables in
// the same order. Only the first m_tablesInUse entries are current.
void TWord12Many::CollectTables()
{
    m_tablesInUse = 0;
    for (const QDomElement &table : m_doc.Tables()) {
        // An outer table is not filled itself; its nested tables come next in the list.
        if (TDocxDocument::HasNestedTables(table) || !TDocxDocument::IsUniform(table)) continue;
        const QList<QDomElement> rows = TDocxDocument::Rows(table);
        int templateRow = -1;
        TDataSet *detail = nullptr;
        // Searched from the bottom, so the last row whose first cell names a data set becomes the
        // template row and headings above it stay. A heading such as "No. 1" gives the prefix "No"
        // and is passed over unless a data set has that name.
        for (int r = int(rows.size()) - 1; r >= 0 && templateRow < 0; --r) {
            const QList<QDomElement> cells = TDocxDocument::Cells(rows.at(r));
            if (cells.isEmpty()) continue;
            const QString prefix = TablePrefix(TDocxDocument::CellText(cells.first()), true);
            if (prefix.isEmpty()) continue;
            if ((detail = DataSetByName(prefix))) templateRow = r;
        }
        if (templateRow < 0) continue;
        if (m_tablesInUse < int(m_tables.size()))
            m_tables[size_t(m_tablesInUse)]->Reuse(table, templateRow);
        else
            m_tables.push_back(std::make_unique<TWordTable>(this, table, detail, templateRow));
        ++m_tablesInUse;
    }
}

// Three records mean the loaded template plus two appended copies. The page break must come before
// the copy, and the tables are collected after it so that filling goes to the new copy and not to
// the previous record's.
void TWord12Many::NextRecordCopy()
{
    if (!IsPerRecordModel()) return;
    if (m_firstDocument) {
        m_firstDocument = false;
        return;
    }
    // A page break unless the copy starts a page anyway (an emptied document, say).
    if (FormFeed() && !m_doc.AtPageStart()) m_doc.AppendPageBreak();
    m_doc.AppendTemplate();
    CollectTables();
}

void TWord12Many::FillDocument()
{
    if (IsPerRecordModel()) {
        FillFormFields();
        if (!Terminated()) {
            // Bounded by m_tablesInUse and not by the vector's size, since later entries may still
            // point at tables of an earlier copy.
            for (int i = 0; i < m_tablesInUse; ++i) m_tables[size_t(i)]->FillTable();
            RecordProduced(WorkingCopy());
        }
    } else if (!m_tables.empty()) {
        // In this model just the first table grows, by one row per call; other tables in the
        // template are not filled.
        m_tables.front()->FillOneRow();
        RecordProduced(m_tables.front()->WorkingCopy());
    }
}

void TWord12Many::FillFormFields()
{
    for (TField *field : FieldList()) {
        const TDocxFormField form = m_doc.FindFormField(field->FieldName());
        // The field list may hold fields the template does not use; they have no form field and
        // are skipped.
        if (form.Name.isEmpty()) continue;
        const TEmbeddedContent embedded = EmbeddedContent(field);
        if (embedded.Found) {
            // Blocks win over runs, and runs over text. Text alone is what an RTF document yields.
            if (!embedded.Blocks.isEmpty())
                TDocxDocument::ReplaceFormFieldWithBlocks(form, embedded.Blocks);
            else if (!embedded.Runs.isEmpty())
                TDocxDocument::ReplaceFormFieldWithRuns(form, embedded.Runs);
            else
                TDocxDocument::ReplaceFormField(form, embedded.Text);
            continue;
        }
        // A BLOB without a readable document leaves its form field as it stands, whereas FillRow
        // clears the cell in the same case.
        if (IsOtherBlob(field)) continue;
        if (field->DataType() == ftGraphic) {
            // The form field gives way to the picture as an inline drawing.
            const QDomElement run = m_doc.NewPictureRun(GraphicFieldImage(field));
            if (run.isNull())
                TDocxDocument::ReplaceFormField(form, QString());
            else
                TDocxDocument::ReplaceFormFieldWith(form, run);
            continue;
        }
        TDocxDocument::ReplaceFormField(form, FieldText(field));
    }
    for (const QString &name : std::as_const(m_unresolved)) {
        const QVariant value = ResolveNameValue(name);
        const TDocxFormField form = m_doc.FindFormField(name);
        if (form.Name.isEmpty()) continue;
        const QString text = value.toString();
        // A value of "#REF!" leaves the form field in the document, while an empty value replaces
        // it with nothing.
        if (text.compare(QLatin1String("#REF!"), Qt::CaseInsensitive) == 0) continue;
        TDocxDocument::ReplaceFormField(form, text);
    }
}

// Turns a field's embedded document into text, body blocks or runs; Found stays false when there
// is none. The tests run in order: RTF, word processor, image. An unreadable document or picture
// falls through to the last step, which shows the type's icon and the file name.
TWord12Many::TEmbeddedContent TWord12Many::EmbeddedContent(TField *field)
{
    TEmbeddedContent content;
    TEmbeddedDocument document;
    if (!ReadEmbeddedDocument(field, document)) return content;
    content.Found = true;
    if (IsRtfDocument(document)) {
        // Latin-1 maps each byte to the character of the same code, so the RTF source arrives
        // unchanged and its own escapes are left to PlainTextOf.
        content.Text = PlainTextOf(QString::fromLatin1(document.Bytes));
        return content;
    }
    QString suffix;
    // The suffix becomes part of a temporary file name below, so only ASCII letters and digits are
    // kept: "do-cx" becomes "docx".
    for (QChar c : QFileInfo(document.FileName).suffix().toLower())
        if (c.isLetterOrNumber() && c.unicode() < 128) suffix += c;
    if (IsWordProcessorDocument(document)) {
        // The document's body goes in; other word-processor formats than Office Open XML
        // are read through the office converter. A document that cannot be read shows as
        // its type's icon like any other.
        try {
            // The folder is deleted when this block is left, so converting, loading and importing
            // all have to happen inside it.
            QTemporaryDir folder(GetTempFolder() + QStringLiteral("embedded-XXXXXX"));
            if (!folder.isValid()) throw Exception(QStringLiteral("no temporary folder"));
            // A document recognised by its MIME type alone may have no suffix; it is then read as
            // docx.
            QString file = folder.filePath(QStringLiteral("embedded.") +
                                           (suffix.isEmpty() ? QStringLiteral("docx") : suffix));
            QFile out(file);
            // A short write counts as a failure too, so that no truncated file is loaded.
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(document.Bytes) != document.Bytes.size())
                throw Exception(QStringLiteral("cannot write \"%1\"").arg(file));
            // Closing flushes the buffered bytes before the converter or the loader opens the file
            // by name.
            out.close();
            if (suffix == QLatin1String("odt"))
                file = ConvertOfficeFile(file, QStringLiteral("docx"), folder.filePath("docx"));
            TDocxDocument inserted;
            inserted.Load(file, folder.path());
            content.Blocks = m_doc.ImportBody(inserted);
            // An empty body is not returned, so the document still appears as an icon with its
            // name.
            if (!content.Blocks.isEmpty()) return content;
        } catch (const Exception &) {}
    } else if (document.MimeType.startsWith(QLatin1String("image/"))) {
        const QDomElement run = m_doc.NewPictureRun(QImage::fromData(document.Bytes));
        if (!run.isNull()) {
            content.Runs << run;
            return content;
        }
    }
    content.Runs << m_doc.NewPictureRun(DocumentTypeIcon(suffix))
                 << m_doc.NewTextRun(document.FileName);
    return content;
}

void TWord12Many::ItemDone()
{
    // While the iterator is still collecting, nothing is written; the base class handles the item
    // alone.
    if (Iterator() && Iterator()->Collecting()) return TWordMan::ItemDone();
    // Tells AfterIterate that the document has had at least one record.
    m_walked = true;
    NextRecordCopy();
    FillDocument();
    TWordMan::ItemDone();
}

void TWord12Many::ChunkFull()
{
    // If saving fails the document is left as it is, so the records written so far are not thrown
    // away.
    if (!SaveDocument()) return;
    if (IsPerRecordModel()) {
        // The same document goes on empty.
        m_doc.Clear();
    } else {
        // The next chunk starts again from the template, its tables collected anew.
        m_doc.ResetToTemplate();
        // The old elements belong to the document just saved. Collecting again rebinds the tables
        // and resets their first-row flag, so the next record fills the template row instead of
        // adding one below it.
        CollectTables();
    }
}

void TWord12Many::AfterIterate()
{
    if (!Terminated() && !RunFailed()) {
        // Without any record the template is still filled once, so the saved document shows values
        // or blanks and not bare field names.
        if (!m_walked) FillDocument();
        SaveDocument();
    }
    TWordMan::AfterIterate();
}

TWord12Many *StartWordReport(const TReportParams &params)
{
    return StartOfficeReport<TWord12Many>(
        params, 182, [&](TWord12Many *thread) { thread->SetFormFeed(params.FormFeed); });
}

// ---- Template writers ---------------------------------------------------------------------------

void TWordFormFactory::RunIterator()
{
    TDataSet *data = Source();
    // With no main data set and at most one detail, the table is written as "CurrentTable.Number";
    // otherwise the detail's own name is used, as in "Orders.Number".
    const bool current = !data && m_details.size() <= 1;
    if (data)
        for (int i = 0; i < data->FieldCount(); ++i) {
            TField *field = data->Fields()[i];
            if (field->Visible())
                m_doc.AppendFormFieldLine(field->DisplayLabel(),
                                          MakeIdentifier(field->FieldName()));
        }
    for (TDataSet *detail : std::as_const(m_details)) {
        QStringList labels, names;
        for (int i = 0; i < detail->FieldCount(); ++i) {
            TField *field = detail->Fields()[i];
            if (!field->Visible()) continue;
            labels << field->DisplayLabel();
            names << field->FieldName();
        }
        // Also protects names.first() below, which must not be called on an empty list.
        if (labels.isEmpty()) continue;
        // Only the first name gets the prefix, which is the form TWordTable and CollectTables read
        // back.
        names.first() =
            (current ? QStringLiteral("CurrentTable") : detail->Name()) + u'.' + names.first();
        // The names go below the labels, so the report's search from the bottom meets them first.
        m_doc.AppendTable({labels, names});
        // Word joins tables that follow each other directly; the paragraph keeps them apart.
        m_doc.AppendParagraph();
    }
}

void TWordFormFactory::AfterIterate()
{
    // Here the template path is the output: StartWordFormTemplate sets it to the file to be
    // written.
    if (!Terminated()) SaveDocumentAs(TemplatePath());
    TWordMan::AfterIterate();
}

TWordForm::TWordForm(const QString &label, const QString &fieldName)
    : TWordMan(nullptr, QString(), QString(), QString(), QString()), m_label(label),
      m_fieldName(fieldName)
{
    SetSilent(true);
}

// There is no data set behind this class; the whole run consists of a single labelled form field.
void TWordForm::RunIterator()
{
    m_doc.AppendFormFieldLine(m_label, MakeIdentifier(m_fieldName));
}

void TWordForm::AfterIterate()
{
    if (!Terminated()) SaveDocument();
    TWordMan::AfterIterate();
}

TWordFormFactory *StartWordFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                        const QString &fileName, const QList<TDataSet *> &details,
                                        bool, const std::function<void()> &done)
{
    auto *thread = new TWordFormFactory(dataSet, QString(), QString(), QString(), QString());
    // Everything the run reads is set before Resume starts it; later changes could come too late.
    // The unnamed bool parameter has no effect.
    thread->SetTemplatePath(fileName);
    thread->SetApplicationCaption(appCaption);
    thread->Details() = details;
    if (done) thread->OnAfterDone = done;
    thread->Resume();
    return thread;
}

TWordForm *InsertWordFormField(const QString &label, const QString &fieldName)
{
    auto *thread = new TWordForm(label, fieldName);
    thread->Resume();
    return thread;
}
