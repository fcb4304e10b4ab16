/*
 * Holds a word-processing package as raw parts plus a parsed DOM of its main text, and edits that
 * DOM by form field, table, cell and block. Load or New must come first, as they set m_dom and the
 * m_body handle that the body methods work through. Load also keeps clones of the body's content,
 * from which AppendTemplate adds further copies. The append methods insert in front of the closing
 * section properties that EndAnchor finds. A picture adds parts straight to m_parts, while text
 * edits stay in the DOM until Save writes it back as the main part.
 */
#include "lumivane/office/word_package.h"

#include "lumivane/office/office_engine.h"
#include "platform/rtl/exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>

namespace {

const QString kMainPart = QStringLiteral("word/document.xml");
const QString kSettingsPart = QStringLiteral("word/settings.xml");
const QString kContentTypes = QStringLiteral("[Content_Types].xml");

// `what` finishes the sentence "cannot be ...", so callers pass phrases such as "written" or
// "read: it has no text".
[[noreturn]] void PackageError(const QString &file, const QString &what)
{
    throw Exception(QStringLiteral("The document \"%1\" cannot be %2.")
                        .arg(QDir::toNativeSeparators(file), what));
}

/// The direct children of `parent` with the tag.
QList<QDomElement> ChildElements(const QDomElement &parent, const QString &tag)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list << e;
    return list;
}

// Paragraphs, tables and content controls count as blocks. Section properties and loose markers
// such as bookmarks do not, so IsEmpty and AtPageStart look past them.
bool IsBlock(const QDomElement &e)
{
    return e.tagName() == QLatin1String("w:p") || e.tagName() == QLatin1String("w:tbl") ||
           e.tagName() == QLatin1String("w:sdt");
}

/// The fldChar type of a run ("begin", "separate", "end"), empty for other runs.
QString FieldCharType(const QDomElement &run)
{
    const QDomElement fc = run.firstChildElement(QStringLiteral("w:fldChar"));
    return fc.isNull() ? QString() : fc.attribute(QStringLiteral("w:fldCharType"));
}

// Appends to `out` in document order, descending through runs, links and other wrappers. A nested
// table is skipped whole, so its text does not leak into the text of the cell around it. Field
// instructions stay out too, since they sit in w:instrText and not in w:t.
void CollectTexts(const QDomElement &e, QString &out)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("w:tbl")) continue;
        if (tag == QLatin1String("w:t"))
            out += c.text();
        else if (tag == QLatin1String("w:tab"))
            out += u'\t';
        else
            CollectTexts(c, out);
    }
}

} // namespace

void TDocxDocument::Load(const QString &fileName, const QString &tempFolder)
{
    // A legacy file is first converted to .docx in tempFolder and the result is read instead. The
    // errors below still name fileName, the file the caller asked for.
    QString source = fileName;
    if (IsLegacyOfficeFile(fileName))
        source = ConvertOfficeFile(fileName, QStringLiteral("docx"), tempFolder);
    if (!ReadZipParts(source, m_partNames, m_parts))
        PackageError(fileName, QStringLiteral("read as a document package"));
    if (!m_parts.contains(kMainPart))
        PackageError(fileName, QStringLiteral("read: it has no text"));
    m_dom = QDomDocument();
    if (!m_dom.setContent(m_parts.value(kMainPart)))
        PackageError(fileName, QStringLiteral("read: its text is no XML"));
    // m_body is a handle on the element inside m_dom, not a copy, so edits made through it are
    // what Save writes. Elements are matched by their literal w: prefix, not by namespace.
    m_body = m_dom.documentElement().firstChildElement(QStringLiteral("w:body"));
    if (m_body.isNull()) PackageError(fileName, QStringLiteral("read: its text has no body"));
    m_template.clear();
    // Deep clones are kept, so filling the live body does not change the template. The section
    // properties are left out because the body keeps its own, and a copy per record would repeat
    // them.
    for (QDomElement e = m_body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName() != QLatin1String("w:sectPr")) m_template << e.cloneNode(true);
}

void TDocxDocument::Save(const QString &fileName) const
{
    // The changes go into a copy of the parts, so saving leaves m_parts as it was and the document
    // can be edited further and saved again.
    QMap<QString, QByteArray> parts = m_parts;
    // The indent of -1 writes the XML without added line breaks or spaces between elements.
    parts.insert(kMainPart, m_dom.toByteArray(-1));
    // A template's main part becomes a document's.
    QByteArray types = parts.value(kContentTypes);
    // Word refuses a .docx whose main part still declares a template type. For a package that is
    // already a document the replacements find nothing and change nothing.
    types.replace("wordprocessingml.template.main+xml", "wordprocessingml.document.main+xml");
    types.replace("ms-word.template.macroEnabledTemplate.main+xml",
                  "wordprocessingml.document.main+xml");
    parts.insert(kContentTypes, types);
    // The fields are brought up to date when the document is opened.
    QByteArray settings = parts.value(kSettingsPart);
    // A package without a settings part is left without one, and an existing w:updateFields
    // element is kept whatever its value.
    if (!settings.isEmpty() && !settings.contains("w:updateFields")) {
        const qsizetype open = settings.indexOf("<w:settings");
        // Finds the end of the opening tag, attributes included, so that the new element becomes
        // the first child. A self-closed <w:settings .../> has no content to insert into and is
        // left alone, which the check for "/" before ">" detects.
        const qsizetype end = open < 0 ? -1 : settings.indexOf('>', open);
        if (end > 0 && settings[end - 1] != '/')
            settings.insert(end + 1, "<w:updateFields w:val=\"true\"/>");
        parts.insert(kSettingsPart, settings);
    }
    if (!WriteZipParts(fileName, m_partNames, parts))
        PackageError(fileName, QStringLiteral("written"));
}

// The section properties must stay the last child of the body, so new content goes in front of
// them. A null node means there are none at the end, and the callers then simply append.
QDomNode TDocxDocument::EndAnchor() const
{
    QDomElement last = m_body.lastChildElement();
    return !last.isNull() && last.tagName() == QLatin1String("w:sectPr") ? QDomNode(last)
                                                                         : QDomNode();
}

void TDocxDocument::Clear()
{
    // The elements are gathered before they are removed, because a removed node has no next
    // sibling and the walk would stop at the first one.
    QList<QDomElement> remove;
    for (QDomElement e = m_body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName() != QLatin1String("w:sectPr")) remove << e;
    for (QDomElement &e : remove) m_body.removeChild(e);
}

void TDocxDocument::ResetToTemplate()
{
    Clear();
    AppendTemplate();
}

void TDocxDocument::AppendTemplate()
{
    const QDomNode anchor = EndAnchor();
    for (const QDomNode &node : std::as_const(m_template)) {
        // Inserts a fresh clone each time, since inserting the kept node itself would move it into
        // the body and leave nothing of its own for the next copy. Inserting each before the same
        // anchor keeps the order: A, then B, before S gives A B S.
        const QDomNode copy = node.cloneNode(true);
        if (anchor.isNull())
            m_body.appendChild(copy);
        else
            m_body.insertBefore(copy, anchor);
    }
}

// The break needs a paragraph and a run around it, as a body cannot hold w:br directly.
// AtPageStart recognises this paragraph as the start of a new page.
void TDocxDocument::AppendPageBreak()
{
    QDomElement p = m_dom.createElement(QStringLiteral("w:p"));
    QDomElement r = m_dom.createElement(QStringLiteral("w:r"));
    QDomElement br = m_dom.createElement(QStringLiteral("w:br"));
    br.setAttribute(QStringLiteral("w:type"), QStringLiteral("page"));
    r.appendChild(br);
    p.appendChild(r);
    const QDomNode anchor = EndAnchor();
    if (anchor.isNull())
        m_body.appendChild(p);
    else
        m_body.insertBefore(p, anchor);
}

namespace {

const QString kWordNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Escapes the double quote as well as <, > and &, so the result fits both element text and a
// double-quoted attribute such as the field name.
QString Escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Without xml:space="preserve" Word drops spaces at the ends of the text.
QString TextRunXml(const QString &text)
{
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(Escaped(text));
}

} // namespace

void TDocxDocument::New()
{
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    m_parts.clear();
    // The names are listed apart from the map because a QMap sorts its keys, while this list keeps
    // its own order, with the content types first. A part has to be entered in both.
    m_partNames = {kContentTypes, QStringLiteral("_rels/.rels"),
                   QStringLiteral("word/_rels/document.xml.rels"), kSettingsPart, kMainPart};
    m_parts.insert(kContentTypes,
                   header + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                            "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                            "vnd.openxmlformats-package.relationships+xml\"/><Default Extension="
                            "\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/"
                            "document.xml\" ContentType=\"application/vnd.openxmlformats-"
                            "officedocument.wordprocessingml.document.main+xml\"/><Override "
                            "PartName=\"/word/settings.xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
                            "</Types>");
    m_parts.insert(QStringLiteral("_rels/.rels"),
                   header + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                            "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
                            "schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    m_parts.insert(QStringLiteral("word/_rels/document.xml.rels"),
                   header + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                            "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
                            "schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "settings\" Target=\"settings.xml\"/></Relationships>");
    // Written with separate opening and closing tags, so that Save finds room to insert
    // w:updateFields.
    m_parts.insert(kSettingsPart, header + "<w:settings xmlns:w=\"" + kWordNamespace.toUtf8() +
                                      "\"></w:settings>");
    m_parts.insert(kMainPart, header + "<w:document xmlns:w=\"" + kWordNamespace.toUtf8() +
                                  "\"><w:body><w:sectPr/></w:body></w:document>");
    m_dom = QDomDocument();
    m_dom.setContent(m_parts.value(kMainPart));
    m_body = m_dom.documentElement().firstChildElement(QStringLiteral("w:body"));
    // A new document has no template, so AppendTemplate adds nothing to it and ResetToTemplate
    // leaves it empty.
    m_template.clear();
}

// Adds the top-level elements of `xml` at the end of the body. The wrapper root declares the w
// prefix so that the fragment parses by itself. Callers must escape their text, because a fragment
// that does not parse is dropped without an error. Both arguments go into one arg call, so a "%2"
// inside the xml is not taken for a placeholder.
void TDocxDocument::AppendXml(const QString &xml)
{
    QDomDocument fragment;
    if (!fragment.setContent(
            QStringLiteral("<w:root xmlns:w=\"%1\">%2</w:root>").arg(kWordNamespace, xml)))
        return;
    const QDomNode anchor = EndAnchor();
    for (QDomElement e = fragment.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        // The node belongs to the fragment's document and has to be imported before it can become
        // part of m_dom.
        const QDomNode copy = m_dom.importNode(e, true);
        if (anchor.isNull())
            m_body.appendChild(copy);
        else
            m_body.insertBefore(copy, anchor);
    }
}

// Writes one paragraph of the label, a tab and the field; without a label the tab is left out too.
// The begin mark carries w:ffData with a name and w:textInput, which is what FormFields looks for,
// so a field written here can be found again. With an empty name FormFields would skip it.
void TDocxDocument::AppendFormFieldLine(const QString &label, const QString &name)
{
    QString xml = QStringLiteral("<w:p>");
    if (!label.isEmpty()) xml += TextRunXml(label) + QStringLiteral("<w:r><w:tab/></w:r>");
    // A legacy text form field: its name in the field data, five spaces shown.
    xml += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"%1\"/>"
                          "<w:enabled/><w:calcOnExit w:val=\"0\"/><w:textInput/></w:ffData>"
                          "</w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\"> FORMTEXT "
                          "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                          "<w:r><w:t xml:space=\"preserve\">     </w:t></w:r><w:r><w:fldChar "
                          "w:fldCharType=\"end\"/></w:r>")
               .arg(Escaped(name));
    AppendXml(xml + QStringLiteral("</w:p>"));
}

void TDocxDocument::AppendTable(const QList<QStringList> &rows)
{
    // The first row fixes the number of columns. Shorter rows are filled up with empty cells, as
    // row.value(i) gives an empty string past the end, and longer rows are cut.
    if (rows.isEmpty() || rows.first().isEmpty()) return;
    QString xml =
        QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" "
                       "w:type=\"auto\"/><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
                       "<w:left w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"single\" "
                       "w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/><w:insideH "
                       "w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" "
                       "w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid>");
    // The width is in twentieths of a point and split evenly by integer division: 4 columns get
    // 2250 each, 7 get 1285. The check above keeps the divisor from being zero.
    const int width = 9000 / int(rows.first().size());
    for (int i = 0; i < rows.first().size(); ++i)
        xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
    xml += QStringLiteral("</w:tblGrid>");
    for (const QStringList &row : rows) {
        xml += QStringLiteral("<w:tr>");
        // The width is filled in before the cell text, so a "%1" typed in the text stays as it is.
        for (int i = 0; i < rows.first().size(); ++i)
            xml += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr>"
                                  "<w:p>%2</w:p></w:tc>")
                       .arg(width)
                       .arg(TextRunXml(row.value(i)));
        xml += QStringLiteral("</w:tr>");
    }
    AppendXml(xml + QStringLiteral("</w:tbl>"));
}

// Word shows two tables that follow each other directly as one, and an empty paragraph between
// them keeps them apart.
void TDocxDocument::AppendParagraph()
{
    const QDomElement p = m_dom.createElement(QStringLiteral("w:p"));
    const QDomNode anchor = EndAnchor();
    if (anchor.isNull())
        m_body.appendChild(p);
    else
        m_body.insertBefore(p, anchor);
}

// An empty paragraph already counts as content. Only a body without paragraphs, tables and content
// controls is empty, as after New or Clear.
bool TDocxDocument::IsEmpty() const
{
    for (QDomElement e = m_body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (IsBlock(e)) return false;
    return true;
}

// True for an empty document and directly after AppendPageBreak. A document that ends with a table
// or content control is never at a page start, nor is one whose last paragraph holds no page
// break.
bool TDocxDocument::AtPageStart() const
{
    QDomElement last;
    for (QDomElement e = m_body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (IsBlock(e)) last = e;
    if (last.isNull()) return true;
    if (last.tagName() != QLatin1String("w:p")) return false;
    // A paragraph whose last run ends with a page break.
    const QDomNodeList breaks = last.elementsByTagName(QStringLiteral("w:br"));
    if (breaks.isEmpty()) return false;
    const QDomElement br = breaks.at(breaks.size() - 1).toElement();
    if (br.attribute(QStringLiteral("w:type")) != QLatin1String("page")) return false;
    QString after;
    for (QDomNode n = br.nextSibling(); !n.isNull(); n = n.nextSibling())
        if (n.isElement()) CollectTexts(n.toElement(), after);
    return after.isEmpty();
}

// Lists the named text form fields of the body in document order, those in tables included. Check
// boxes and drop-down lists have no w:textInput and are passed over, and headers and footers are
// separate parts that are not searched. The result holds handles on the live elements, so once a
// field is replaced its entry points to removed runs.
QList<TDocxFormField> TDocxDocument::FormFields() const
{
    QList<TDocxFormField> fields;
    const QDomNodeList marks = m_body.elementsByTagName(QStringLiteral("w:fldChar"));
    for (int i = 0; i < marks.size(); ++i) {
        const QDomElement fc = marks.at(i).toElement();
        if (fc.attribute(QStringLiteral("w:fldCharType")) != QLatin1String("begin")) continue;
        const QDomElement ff = fc.firstChildElement(QStringLiteral("w:ffData"));
        if (ff.isNull() || ff.firstChildElement(QStringLiteral("w:textInput")).isNull()) continue;
        TDocxFormField field;
        field.Name =
            ff.firstChildElement(QStringLiteral("w:name")).attribute(QStringLiteral("w:val"));
        if (field.Name.isEmpty()) continue;
        const QDomElement begin = fc.parentNode().toElement();
        // Counts nested fields so that an inner end does not close the outer one: begin 1, inner
        // begin 2, inner end 1, end 0, and there the walk stops. Runs takes in every sibling
        // element on the way, both marks included.
        int depth = 0;
        for (QDomElement run = begin; !run.isNull(); run = run.nextSiblingElement()) {
            field.Runs << run;
            const QString type = FieldCharType(run);
            if (type == QLatin1String("begin")) ++depth;
            if (type == QLatin1String("end") && --depth == 0) break;
        }
        fields << field;
    }
    return fields;
}

// The first match wins, ignoring case. Without one the returned field has no Runs, which the
// replace methods treat as nothing to do. The body is scanned anew at each call, so fields
// replaced earlier no longer turn up.
TDocxFormField TDocxDocument::FindFormField(const QString &name) const
{
    for (const TDocxFormField &field : FormFields())
        if (field.Name.compare(name, Qt::CaseInsensitive) == 0) return field;
    return {};
}

// Builds the run in the document that owns propertiesFrom, not in m_dom, so pass an element of the
// document the run will go into. The new run has no parent until the caller inserts it.
QDomElement TDocxDocument::NewRun(const QDomElement &propertiesFrom, const QString &text) const
{
    QDomDocument dom = propertiesFrom.ownerDocument();
    QDomElement run = dom.createElement(QStringLiteral("w:r"));
    // The run properties have to come first in a run, so they are added before the text.
    const QDomElement rPr = propertiesFrom.firstChildElement(QStringLiteral("w:rPr"));
    if (!rPr.isNull()) run.appendChild(rPr.cloneNode(true));
    // Line ends become breaks inside the one run: "a\r\nb" gives the text a, a w:br and the text
    // b. An empty text still gives one empty w:t.
    const QStringList lines =
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) run.appendChild(dom.createElement(QStringLiteral("w:br")));
        QDomElement t = dom.createElement(QStringLiteral("w:t"));
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(dom.createTextNode(lines[i]));
        run.appendChild(t);
    }
    return run;
}

// Puts one run in place of the whole field, or just removes the field when the text is empty. The
// new run goes in before the old ones are removed, because the first of them marks the position.
void TDocxDocument::ReplaceFormField(const TDocxFormField &field, const QString &text)
{
    if (field.Runs.isEmpty()) return;
    QDomElement first = field.Runs.first();
    QDomNode parent = first.parentNode();
    if (!text.isEmpty()) {
        // The typed text takes the format of the field's result.
        QDomElement format = first;
        // The result starts after the "separate" mark. For begin, instruction, separate, bold
        // spaces, end, the bold run gives the format. Without a result run the begin run's format
        // is used.
        bool separated = false;
        for (const QDomElement &run : field.Runs) {
            if (separated && FieldCharType(run).isEmpty()) {
                format = run;
                break;
            }
            if (FieldCharType(run) == QLatin1String("separate")) separated = true;
        }
        // The helper serves only to call NewRun, which reads nothing of the object's own state.
        TDocxDocument helper;
        parent.insertBefore(helper.NewRun(format, text), first);
    }
    for (const QDomElement &run : field.Runs) parent.removeChild(run);
}

// Includes nested tables, each after the table that contains it. The list is a snapshot, unlike
// the QDomNodeList it is made from, which follows later changes to the tree.
QList<QDomElement> TDocxDocument::Tables() const
{
    QList<QDomElement> list;
    const QDomNodeList tables = m_body.elementsByTagName(QStringLiteral("w:tbl"));
    for (int i = 0; i < tables.size(); ++i) list << tables.at(i).toElement();
    return list;
}

// Takes direct children only, so the rows of a table nested in a cell are not mixed in.
QList<QDomElement> TDocxDocument::Rows(const QDomElement &table)
{
    return ChildElements(table, QStringLiteral("w:tr"));
}

QList<QDomElement> TDocxDocument::Cells(const QDomElement &row)
{
    return ChildElements(row, QStringLiteral("w:tc"));
}

bool TDocxDocument::HasNestedTables(const QDomElement &table)
{
    return !table.elementsByTagName(QStringLiteral("w:tbl")).isEmpty();
}

// Compares the number of cell elements per row, not the grid columns they cover. A cell merged
// across two columns counts once, so rows of 3, 3 and 2 cells are not uniform, while vertical
// merging keeps its cells and does not matter. A table without rows is uniform.
bool TDocxDocument::IsUniform(const QDomElement &table)
{
    int count = -1;
    for (const QDomElement &row : Rows(table)) {
        const int n = int(Cells(row).size());
        if (count >= 0 && n != count) return false;
        count = n;
    }
    return true;
}

// Joins the cell's own paragraphs with line feeds, so "A" and "B" give "A\nB".
QString TDocxDocument::CellText(const QDomElement &cell)
{
    QStringList paragraphs;
    for (const QDomElement &p : ChildElements(cell, QStringLiteral("w:p"))) {
        QString text;
        CollectTexts(p, text);
        paragraphs << text;
    }
    return paragraphs.join(u'\n');
}

// Replaces the cell's whole content with one paragraph that keeps the paragraph properties of the
// old first paragraph and the format of its first run. Both are read before the old content is
// removed. An empty text still leaves a paragraph, because Word requires one in every cell.
void TDocxDocument::SetCellText(const QDomElement &cell, const QString &text)
{
    QDomElement first = cell.firstChildElement(QStringLiteral("w:p"));
    QDomDocument dom = cell.ownerDocument();
    QDomElement format;
    if (!first.isNull()) {
        const QDomNodeList runs = first.elementsByTagName(QStringLiteral("w:r"));
        if (!runs.isEmpty()) format = runs.at(0).toElement();
    }
    QDomElement paragraph = dom.createElement(QStringLiteral("w:p"));
    if (!first.isNull()) {
        const QDomElement pPr = first.firstChildElement(QStringLiteral("w:pPr"));
        if (!pPr.isNull()) paragraph.appendChild(pPr.cloneNode(true));
    }
    if (!text.isEmpty()) {
        TDocxDocument helper;
        paragraph.appendChild(helper.NewRun(
            format.isNull() ? dom.createElement(QStringLiteral("w:r")) : format, text));
    }
    QList<QDomElement> remove;
    // The cell properties (width, borders, merging) stay, and stay in front of the new paragraph
    // as the format demands.
    for (QDomElement e = cell.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName() != QLatin1String("w:tcPr")) remove << e;
    QDomElement target = cell; // a handle on the same element
    for (QDomElement &e : remove) target.removeChild(e);
    target.appendChild(paragraph);
}

// Works on a deep copy and leaves `row` unchanged. The copy keeps its row, cell and paragraph
// properties but holds no runs, and it belongs to no table until it is inserted.
QDomElement TDocxDocument::BlankRow(const QDomElement &row)
{
    QDomElement copy = row.cloneNode(true).toElement();
    for (const QDomElement &cell : Cells(copy)) SetCellText(cell, QString());
    return copy;
}

// A null run, such as NewPictureRun returns for an unusable image, just removes the field.
void TDocxDocument::ReplaceFormFieldWith(const TDocxFormField &field, const QDomElement &run)
{
    ReplaceFormFieldWithRuns(field, {run});
}

// The runs are moved in, not copied, and keep their order because each goes before the field's
// first run. Null runs are skipped.
void TDocxDocument::ReplaceFormFieldWithRuns(const TDocxFormField &field,
                                             const QList<QDomElement> &runs)
{
    if (field.Runs.isEmpty()) return;
    QDomNode parent = field.Runs.first().parentNode();
    for (const QDomElement &run : runs)
        if (!run.isNull()) parent.insertBefore(run, field.Runs.first());
    for (const QDomElement &r : field.Runs) parent.removeChild(r);
}

// A paragraph cannot contain paragraphs or tables, so it is split at the field. "Dear [field]!"
// becomes a paragraph "Dear ", the blocks, and a paragraph "!".
void TDocxDocument::ReplaceFormFieldWithBlocks(const TDocxFormField &field,
                                               const QList<QDomElement> &blocks)
{
    if (field.Runs.isEmpty()) return;
    // The paragraph's child that holds the field's first run (the run itself, or a hyperlink
    // or similar around it).
    QDomNode child = field.Runs.first();
    QDomNode paragraph = child.parentNode();
    while (!paragraph.isNull() && paragraph.toElement().tagName() != QLatin1String("w:p")) {
        child = paragraph;
        paragraph = paragraph.parentNode();
    }
    // With no paragraph to split or nothing to insert, the field is simply removed.
    if (paragraph.isNull() || blocks.isEmpty()) {
        ReplaceFormField(field, QString());
        return;
    }
    // Everything from the field on moves into a second paragraph of the same properties.
    QDomElement rest = paragraph.cloneNode(false).toElement();
    const QDomElement pPr = paragraph.firstChildElement(QStringLiteral("w:pPr"));
    if (!pPr.isNull()) rest.appendChild(pPr.cloneNode(true));
    // appendChild moves the node, so its next sibling is fetched before the move.
    for (QDomNode n = child; !n.isNull();) {
        const QDomNode next = n.nextSibling();
        rest.appendChild(n);
        n = next;
    }
    // The field's runs have moved along into the second paragraph, so they are removed through
    // their present parent.
    for (const QDomElement &run : field.Runs) {
        QDomNode parent = run.parentNode();
        if (!parent.isNull()) parent.removeChild(run);
    }
    QDomNode body = paragraph.parentNode();
    QDomNode after = paragraph;
    // `after` moves on with each block; inserting them all after the paragraph itself would
    // reverse their order.
    for (const QDomElement &block : blocks) {
        body.insertAfter(block, after);
        after = block;
    }
    // The second paragraph goes in even when nothing followed the field. In a table cell this also
    // provides the closing paragraph when the last block is a table.
    body.insertAfter(rest, after);
}

// Without blocks the cell keeps its old content. The blocks are moved into the cell, so another
// cell needs its own copies.
void TDocxDocument::SetCellBlocks(const QDomElement &cell, const QList<QDomElement> &blocks)
{
    if (blocks.isEmpty()) return;
    QList<QDomElement> remove;
    for (QDomElement e = cell.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName() != QLatin1String("w:tcPr")) remove << e;
    QDomElement target = cell; // a handle on the same element
    for (QDomElement &e : remove) target.removeChild(e);
    for (const QDomElement &block : blocks) target.appendChild(block);
    // A cell must end with a paragraph, so one is added after a closing table.
    if (blocks.last().tagName() != QLatin1String("w:p"))
        target.appendChild(cell.ownerDocument().createElement(QStringLiteral("w:p")));
}

// The bare run passed as the source has no properties, so the text takes the format of the
// paragraph it lands in.
QDomElement TDocxDocument::NewTextRun(const QString &text)
{
    return NewRun(m_dom.createElement(QStringLiteral("w:r")), text);
}

// Returns copies of the other body's top-level paragraphs and tables, owned by m_dom but not yet
// inserted. The dropped elements mostly refer by id to parts of the other package (media, notes,
// comments, numbering), where the same id would mean nothing or something else here. Section
// properties go too, as they would bring in a section break.
QList<QDomElement> TDocxDocument::ImportBody(const TDocxDocument &other)
{
    static const QStringList dropped = {QStringLiteral("w:sectPr"),
                                        QStringLiteral("w:drawing"),
                                        QStringLiteral("w:pict"),
                                        QStringLiteral("w:object"),
                                        QStringLiteral("w:footnoteReference"),
                                        QStringLiteral("w:endnoteReference"),
                                        QStringLiteral("w:commentReference"),
                                        QStringLiteral("w:commentRangeStart"),
                                        QStringLiteral("w:commentRangeEnd"),
                                        QStringLiteral("w:numPr")};
    QList<QDomElement> blocks;
    for (QDomElement e = other.m_body.firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("w:p") && e.tagName() != QLatin1String("w:tbl")) continue;
        QDomElement copy = m_dom.importNode(e, true).toElement();
        for (const QString &tag : dropped) {
            const QDomNodeList found = copy.elementsByTagName(tag);
            // The node list follows the tree and would shrink during removal, so the nodes are
            // copied out first.
            QList<QDomNode> nodes;
            for (int i = 0; i < found.size(); ++i) nodes << found.at(i);
            for (QDomNode &node : nodes) node.parentNode().removeChild(node);
        }
        // A link keeps its text; its target lived in the other package.
        const QDomNodeList links = copy.elementsByTagName(QStringLiteral("w:hyperlink"));
        for (int i = 0; i < links.size(); ++i)
            links.at(i).toElement().removeAttribute(QStringLiteral("r:id"));
        blocks << copy;
    }
    return blocks;
}

// Registers the image in the package and returns an unattached run that shows it. A null image or
// failed PNG encoding returns a null element before anything in the package has changed.
QDomElement TDocxDocument::NewPictureRun(const QImage &image)
{
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    // The counter keeps names and ids distinct: the first picture gets media/lvpicture1.png,
    // rIdLvPicture1 and the drawing id 1001.
    ++m_pictures;
    const QString media = QStringLiteral("media/lvpicture%1.png").arg(m_pictures);
    const QString id = QStringLiteral("rIdLvPicture%1").arg(m_pictures);
    m_partNames << QStringLiteral("word/") + media;
    m_parts.insert(QStringLiteral("word/") + media, png);
    // The relationship from the text to the picture, and the picture's content type.
    const QString relsName = QStringLiteral("word/_rels/document.xml.rels");
    QByteArray rels = m_parts.value(relsName);
    if (rels.isEmpty()) {
        m_partNames << relsName;
        rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\"></Relationships>";
    }
    // The target is relative to the word folder, so it lacks the "word/" that the part name has.
    rels.insert(rels.lastIndexOf("</Relationships>"),
                QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/image\" Target=\"%2\"/>")
                    .arg(id, media)
                    .toUtf8());
    m_parts.insert(relsName, rels);
    QByteArray types = m_parts.value(kContentTypes);
    // An extension may be declared only once, so a second picture finds the entry and adds none.
    if (!types.contains("Extension=\"png\"") && types.contains("</Types>"))
        types.insert(types.lastIndexOf("</Types>"),
                     "<Default Extension=\"png\" ContentType=\"image/png\"/>");
    m_parts.insert(kContentTypes, types);
    QDomElement root = m_dom.documentElement();
    // The run uses the wp and r prefixes without declaring them, so the root element has to. The a
    // and pic prefixes are declared within the run.
    for (const auto &[prefix, uri] :
         {std::pair{"xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/"
                                "wordprocessingDrawing"},
          std::pair{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships"}})
        if (!root.hasAttribute(QLatin1String(prefix)))
            root.setAttribute(QLatin1String(prefix), QLatin1String(uri));
    // Sizes in English metric units: 9525 to a pixel at 96 dots per inch.
    const qint64 cx = qint64(image.width()) * 9525;
    const qint64 cy = qint64(image.height()) * 9525;
    const QString xml =
        QStringLiteral(
            "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
            "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"Picture %3\"/>"
            "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"lvpicture%3.png\"/><pic:cNvPicPr/>"
            "</pic:nvPicPr><pic:blipFill><a:blip r:embed=\"%4\"/><a:stretch><a:fillRect/>"
            "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
            "cx=\"%1\" cy=\"%2\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
            "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
            .arg(cx)
            .arg(cy)
            .arg(m_pictures + 1000)
            .arg(id);
    QDomDocument fragment;
    // The fragment declares the prefixes the run uses so that it parses on its own.
    fragment.setContent(
        QStringLiteral("<x xmlns:w=\"w\" xmlns:wp=\"wp\" xmlns:r=\"r\">%1</x>").arg(xml));
    // Only the run is imported. The wrapper stays behind with its placeholder namespaces, and the
    // prefixes then take their meaning from the root of m_dom.
    QDomElement run =
        m_dom.importNode(fragment.documentElement().firstChildElement(), true).toElement();
    return run;
}
