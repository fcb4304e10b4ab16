/*
 * Builds small Word packages from XML strings and reads filled documents back for comparison. The
 * run, field and table builders return fragments that a test joins into a body; MakeTemplate wraps
 * that body in the fixed parts of a package and has Python zip them. After a report has been
 * filled, TablesOf parses the document XML directly, while DocumentText goes through the office
 * converter, so the two readers check the result in different ways. The helpers keep no state
 * between calls, and both the template writer and the text reader work on files on disk.
 */
#pragma once
// Word templates for the report tests: runs, legacy text form fields and tables of a body put
// into a template package by an independent writer (Python's zipfile), and the filled
// documents read back (tables from the package's XML, text through the office converter).

#include "tests/lumivane/office/office_fixture.h"

#include <QDomDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The text goes into the XML as it stands, so it must already be valid XML content. The space
// attribute keeps blanks at either end, which Word would otherwise drop.
inline QString TextRun(const QString &text)
{
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(text);
}

// A legacy field spans five runs: begin with the field's name, the instruction, the separator, the
// shown result and the end. Code that fills the field finds it by the name in the first run and
// replaces what stands between separator and end.
inline QString FormField(const QString &name, const QString &shown)
{
    return QStringLiteral(
               "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"%1\"/>"
               "<w:enabled/><w:textInput/></w:ffData></w:fldChar></w:r><w:r><w:instrText "
               "xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r><w:r><w:fldChar "
               "w:fldCharType=\"separate\"/></w:r><w:r><w:t>%2</w:t></w:r><w:r><w:fldChar "
               "w:fldCharType=\"end\"/></w:r>")
        .arg(name, shown);
}

// The first row sets the number of grid columns, so the list must not be empty and the other rows
// should have as many cells.
inline QString Table(const QList<QStringList> &rows)
{
    QString xml = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
                                 "<w:tblGrid>");
    for (int i = 0; i < rows.first().size(); ++i)
        xml += QStringLiteral("<w:gridCol w:w=\"2000\"/>");
    xml += QStringLiteral("</w:tblGrid>");
    for (const QStringList &row : rows) {
        xml += QStringLiteral("<w:tr>");
        // A Word table cell must contain a paragraph, hence the w:p around each run.
        for (const QString &cell : row)
            xml += QStringLiteral("<w:tc><w:p>%1</w:p></w:tc>").arg(TextRun(cell));
        xml += QStringLiteral("</w:tr>");
    }
    return xml + QStringLiteral("</w:tbl>");
}

/// A Word template package with the body, zipped by an independent writer (Python's zipfile).
inline bool MakeTemplate(const QString &file, const QString &body)
{
    const QString w =
        QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    // Names and contents alternate, because the script below takes the arguments in pairs; a part
    // added here needs both, and a content type that fits it. The body is followed by the section
    // properties, which have to be the last element of w:body.
    const QStringList parts = {
        QStringLiteral("[Content_Types].xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
            "openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
            "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
            "PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
            "officedocument.wordprocessingml.template.main+xml\"/><Override "
            "PartName=\"/word/settings.xml\" ContentType=\"application/vnd.openxmlformats-"
            "officedocument.wordprocessingml.settings+xml\"/></Types>"),
        QStringLiteral("_rels/.rels"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                       "officeDocument/2006/relationships/officeDocument\" "
                       "Target=\"word/document.xml\"/></Relationships>"),
        QStringLiteral("word/_rels/document.xml.rels"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                       "officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>"
                       "</Relationships>"),
        QStringLiteral("word/settings.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:settings xmlns:w=\"%1\">"
                       "</w:settings>")
            .arg(w),
        QStringLiteral("word/document.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"%1\">"
                       "<w:body>%2<w:sectPr/></w:body></w:document>")
            .arg(w, body),
    };
    // The parts travel as separate process arguments without a shell, so quotes and angle brackets
    // in the XML need no escaping.
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                       "a=sys.argv[2:]\nfor i in range(0,len(a),2): "
                                       "z.writestr(a[i],a[i+1])\nz.close()"),
                        file} +
                parts);
    p.waitForFinished(60000);
    // Both conditions count: an exit code alone says little if python3 could not be started.
    return p.exitCode() == 0 && QFile::exists(file);
}

/// The text of a document as the office converter reads it.
inline QString DocumentText(const QString &file, const QString &folder)
{
    // A converted file that cannot be opened gives an empty string, the same as a document without
    // text, so compare with text that is expected to be there.
    QFile text(ConvertOfficeFile(file, QStringLiteral("txt"), folder));
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

/// The rows of every table of the document's main part, each row's cells joined by "|".
inline QList<QStringList> TablesOf(const QString &file)
{
    QDomDocument dom;
    // Parsed without namespace processing, so the searches below use the prefixed names, such as
    // w:tbl, as written in the file.
    dom.setContent(PackagePart(file, QStringLiteral("word/document.xml")));
    QList<QStringList> tables;
    // The search covers all depths in document order. A table inside a cell is therefore listed on
    // its own, and its rows and cells also turn up under the outer table.
    const QDomNodeList list = dom.elementsByTagName(QStringLiteral("w:tbl"));
    for (int i = 0; i < list.size(); ++i) {
        QStringList rows;
        const QDomNodeList trs = list.at(i).toElement().elementsByTagName(QStringLiteral("w:tr"));
        for (int r = 0; r < trs.size(); ++r) {
            QStringList cells;
            const QDomNodeList tcs =
                trs.at(r).toElement().elementsByTagName(QStringLiteral("w:tc"));
            // text() joins the character data of the whole cell, including a field's instruction,
            // so a cell with an intact form field also yields FORMTEXT.
            for (int c = 0; c < tcs.size(); ++c) cells << tcs.at(c).toElement().text();
            rows << cells.join(u'|');
        }
        tables << rows;
    }
    return tables;
}
