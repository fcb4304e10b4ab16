/*
 * Writes blank form templates, as an Excel workbook or a Word document, from the visible fields of
 * a master data set and its details. The RunIterator overrides walk fields, not records, and put
 * each label beside or above a place that carries the field's name. A start function makes the
 * worker suspended, sets its path, details and callback, and resumes it. AfterIterate writes the
 * finished file, shows it if the writer is visible, and then calls the base. The Excel worker
 * fills the workbook from Book(), while the Word worker gathers XML in m_body and packs the zip
 * itself.
 */
#include "lumivane/office/form_templates.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/office/office_engine.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace {

const QString kCurrentTable = QStringLiteral("CurrentTable");

/// The visible fields of the data set (BLOBs only as memos unless withBlobs).
QList<TField *> VisibleFields(const TDataSet *dataSet, bool withBlobs)
{
    QList<TField *> fields;
    // A null data set gives an empty list, which lets the factories handle a template without a
    // master with no test of their own.
    if (!dataSet) return fields;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields()[i];
        if (!field->Visible()) continue;
        if (!withBlobs && field->IsBlob() && !IsMemoField(field)) continue;
        fields << field;
    }
    return fields;
}

/// A template's file was written beside its target and shows with the desktop's program when
/// the writer is visible.
void ShowTemplate(TAXManager *writer, const QString &file)
{
    // A terminated writer opens nothing. The path is captured by value, so the lambda does not
    // depend on the caller's string.
    if (writer->Visible() && !writer->Terminated())
        Synchronize([file] { ShellDoVerb(file, QStringLiteral("open")); });
}

// The entities that Qt writes for angle brackets, ampersand and double quote are defined in XML as
// well. A single quote is left as it is, so attribute values filled from here must stay in double
// quotes.
QString Escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString TextRun(const QString &text)
{
    // The preserve attribute keeps spaces at either end of the text, which Word would otherwise
    // drop.
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(Escaped(text));
}

/// A text input form field of that name, as Word writes it.
QString FormField(const QString &name)
{
    // A field is a chain of runs that Word needs in this order: begin with the form data, the
    // FORMTEXT instruction, separate, the shown text, end. The name sits in the form data; the
    // five en spaces are the blank seen until something is typed.
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"%1\"/>"
                          "<w:enabled/><w:calcOnExit w:val=\"0\"/><w:textInput/></w:ffData>"
                          "</w:fldChar></w:r>"
                          "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                          "<w:r><w:t xml:space=\"preserve\">\u2002\u2002\u2002\u2002\u2002</w:t>"
                          "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")
        .arg(Escaped(name));
}

// A cell must hold at least one paragraph, so an empty text still writes an empty paragraph.
QString TableCell(const QString &text)
{
    return QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p>%1</w:p>"
                          "</w:tc>")
        .arg(text.isEmpty() ? QString() : TextRun(text));
}

/// Writes the parts into a new zip package at fileName; raises when it cannot.
void WritePackage(const QString &fileName, const QList<QPair<QString, QByteArray>> &parts)
{
    // The result is ignored, as a missing file is no error here; if an old file is still there,
    // ZIP_TRUNCATE makes the archive start empty.
    QFile::remove(fileName);
    int error = 0;
    zip_t *zip =
        zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const auto fail = [&fileName] {
        throw Exception(QStringLiteral("The file %1 cannot be written.").arg(fileName));
    };
    if (!zip) fail();
    for (const auto &part : parts) {
        // With 0 as the last argument libzip does not take over the buffer, and it reads the bytes
        // as late as zip_close, so the parts must stay alive and unchanged until then.
        zip_source_t *src =
            zip_source_buffer(zip, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        if (!src || zip_file_add(zip, part.first.toUtf8().constData(), src,
                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns a source once it has been added, so it is freed here just for the
            // failed case. zip_discard drops the archive unwritten, and fail throws, so the loop
            // does not go on.
            if (src) zip_source_free(src);
            zip_discard(zip);
            fail();
        }
    }
    // The data is written at this point, so a full disk shows up here and not in the loop. A
    // failed zip_close leaves the archive open, and it still has to be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        fail();
    }
}

} // namespace

// Without a master and with at most one detail, the result is CurrentTable whatever the detail is
// called. In the other cases it is the detail's own name, so a detail Orders under a master gives
// Orders, and a null detail gives an empty text.
QString FormTemplateTableName(const TDataSet *dataSet, int detailCount, const TDataSet *detail)
{
    if (!dataSet && detailCount <= 1) return kCurrentTable;
    return detail ? detail->Name() : QString();
}

// ---- TXLFormFactory --------------------------------------------------------------------------

void TXLFormFactory::RunIterator()
{
    TXLNewBook *book = Book();
    if (!book) return;
    TDataSet *dataSet = Source();
    const QString sheet = book->SheetName();
    const auto cellName = [&](int column, int row, const QString &name) {
        // In an Excel reference a quote inside a quoted sheet name is doubled: O'Neil becomes
        // 'O''Neil'. The dollar signs tie the name to one fixed cell; a relative reference would
        // shift with the active cell.
        QString quoted = sheet;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        book->DefineName(
            name, QStringLiteral("='%1'!$%2$%3").arg(quoted, ColumnLetters(column)).arg(row));
    };
    m_row += 2;
    for (TField *field : VisibleFields(dataSet, true)) {
        // The label goes into m_column and the named cell is the one to its right. That second
        // column is shared by the master fields, so SetTextColumn gets the same column for each
        // string field.
        if (dynamic_cast<TStringField *>(field)) book->SetTextColumn(m_column + 1);
        book->WriteRow(m_row, m_column, {field->DisplayLabel()});
        cellName(m_column + 1, m_row, MakeIdentifier(field->FieldName()));
        ++m_row;
    }
    ++m_row;
    for (TDataSet *detail : Details) {
        // Labels run across m_row, the named cells sit two rows lower, and the next detail starts
        // four rows on: with m_row at 10 that is rows 10, 12 and 14. The table name in front keeps
        // equal field names of different details apart.
        const QString table = FormTemplateTableName(dataSet, int(Details.size()), detail);
        QVariantList labels;
        int n = 0;
        for (TField *field : VisibleFields(detail, false)) {
            labels << field->DisplayLabel();
            cellName(m_column + n, m_row + 2,
                     table + QLatin1Char('.') + MakeIdentifier(field->FieldName()));
            ++n;
        }
        book->WriteRow(m_row, m_column, labels, true);
        m_row += 4;
    }
}

void TXLFormFactory::AfterIterate()
{
    // A terminated run, or one that has no book, writes no file. Saving comes before the base
    // call, and the file is shown once it is complete.
    if (Book() && !Terminated()) {
        WriteDocument(TemplatePath());
        ShowTemplate(this, TemplatePath());
    }
    TXLDocFactory::AfterIterate();
}

// ---- TWordFormFactory ------------------------------------------------------------------------

TWordFormFactory::~TWordFormFactory() = default;

void TWordFormFactory::OpenDocument()
{
    // The document is built as text, so opening it means starting with an empty body; RunIterator
    // just appends.
    m_body.clear();
}

void TWordFormFactory::RunIterator()
{
    TDataSet *dataSet = Source();
    for (TField *field : VisibleFields(dataSet, true))
        m_body +=
            QStringLiteral("<w:p>%1<w:r><w:tab/></w:r>%2</w:p>")
                .arg(TextRun(field->DisplayLabel()), FormField(MakeIdentifier(field->FieldName())));
    for (TDataSet *detail : Details) {
        const QList<TField *> fields = VisibleFields(detail, true);
        // Skips a detail that has no visible fields, and a null one, since a Word table needs at
        // least one column.
        if (fields.isEmpty()) continue;
        const QString table = FormTemplateTableName(dataSet, int(Details.size()), detail);
        QString grid, labels, names;
        for (int i = 0; i < fields.size(); ++i) {
            grid += QStringLiteral("<w:gridCol/>");
            labels += TableCell(fields[i]->DisplayLabel());
            const QString name = fields[i]->FieldName();
            // The first cell alone carries the table name: for Orders with the fields Id and Qty
            // the second row reads Orders.Id and Qty. Field names stay unchanged here, while the
            // master's form fields go through MakeIdentifier.
            names += TableCell(i == 0 ? table + QLatin1Char('.') + name : name);
        }
        // The empty paragraph at the end keeps Word from joining this table with the next. The
        // three parts go in through one arg call, so a percent sign with a digit in a label is not
        // taken for a place marker.
        m_body += QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
                                 "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" "
                                 "w:sz=\"4\"/><w:bottom w:val=\"single\" w:sz=\"4\"/><w:right "
                                 "w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" "
                                 "w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
                                 "</w:tblBorders></w:tblPr><w:tblGrid>%1</w:tblGrid>"
                                 "<w:tr>%2</w:tr><w:tr>%3</w:tr></w:tbl><w:p/>")
                      .arg(grid, labels, names);
    }
}

void TWordFormFactory::WriteDocument(const QString &fileName)
{
    // The suffix decides the declared content type: letter.dotx is a template, letter.docx a
    // document. Word refuses to open a file when the two do not match.
    const bool isTemplate =
        QFileInfo(fileName).suffix().startsWith(QLatin1String("dot"), Qt::CaseInsensitive);
    const QByteArray mainType =
        isTemplate ? "application/vnd.openxmlformats-officedocument.wordprocessingml.template."
                     "main+xml"
                   : "application/vnd.openxmlformats-officedocument.wordprocessingml.document."
                     "main+xml";
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"" +
        mainType + "\"/></Types>";
    // This target, the part name in the content types and the name given to WritePackage must
    // agree, or Word cannot find the main document.
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray documentRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
    // The body goes in as it is, because its texts were escaped when they were added. The section
    // properties have to be the last element of the body.
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<w:body>" +
        m_body.toUtf8() + "<w:sectPr/></w:body></w:document>";
    WritePackage(fileName, {{QStringLiteral("[Content_Types].xml"), types},
                            {QStringLiteral("_rels/.rels"), rels},
                            {QStringLiteral("word/document.xml"), document},
                            {QStringLiteral("word/_rels/document.xml.rels"), documentRels}});
}

void TWordFormFactory::AfterIterate()
{
    // The package is made here and not during the walk, so a run terminated halfway writes no
    // file.
    if (!Terminated()) {
        WriteDocument(TemplatePath());
        ShowTemplate(this, TemplatePath());
    }
    TWordMan::AfterIterate();
}

// ---- Entry points ----------------------------------------------------------------------------

namespace {

/// A template writer made suspended for the data set and the details.
template <class TWriter>
TWriter *MakeFormTemplate(TDataSet *dataSet, const QString &appCaption, const QString &fileName,
                          const QList<TDataSet *> &details, std::function<void()> onDone)
{
    auto *thread = new TWriter(dataSet, appCaption, QString(), QString(), QString());
    // The list holds bare pointers, so the detail data sets must stay alive until RunIterator has
    // gone over their fields.
    thread->Details = details;
    thread->SetTemplatePath(fileName);
    thread->SetApplicationCaption(appCaption);
    thread->OnAfterDone = std::move(onDone);
    return thread;
}

} // namespace

TXLFormFactory *StartExcelFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                       const QString &fileName, const QList<TDataSet *> &details,
                                       bool newSheet, std::function<void()> onDone)
{
    auto *thread =
        MakeFormTemplate<TXLFormFactory>(dataSet, appCaption, fileName, details, std::move(onDone));
    // Set while the thread is still suspended, as the worker may read it at any time after Resume.
    thread->SetNewSheet(newSheet);
    thread->Resume();
    return thread;
}

// The unnamed flag is ignored, so both entry points can be called with the same list of arguments.
TWordFormFactory *StartWordFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                        const QString &fileName, const QList<TDataSet *> &details,
                                        bool, std::function<void()> onDone)
{
    auto *thread = MakeFormTemplate<TWordFormFactory>(dataSet, appCaption, fileName, details,
                                                      std::move(onDone));
    thread->Resume();
    return thread;
}
