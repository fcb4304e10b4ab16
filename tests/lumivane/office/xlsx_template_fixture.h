/*
 * Turns a short list of cell addresses and contents into a complete workbook package for report
 * tests. A test fills the public fields and calls Write, which goes once through the cells,
 * producing the sheet's rows and the shared text list side by side. Names and merged ranges are
 * then rendered, and everything is placed into fixed XML parts that Python zips into the file.
 * Write changes none of the fields, so one object can write several files or be adjusted between
 * calls.
 */
#pragma once
// Spreadsheet templates for the report tests: a sheet's rows, shared texts and workbook names
// put into a package by an independent writer (Python's zipfile), as a spreadsheet program
// writes them (texts shared, a formula column written once for its range).

#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

/// A template workbook of one sheet. Cells are given as "B3" -> content: a text, a number
/// ("#12.5"), or a formula ("=SUM(B5:B6)"); formulas written "=*C6" are the master of a shared
/// formula over `sharedRange`, "=*" alone a follower of it.
struct TXlsxTemplate {
    // Shown as the sheet's tab name and escaped for XML. The part inside the package is called
    // sheet1.xml whatever is set here, but references in Names have to use this name.
    QString SheetName = QStringLiteral("Sheet1");
    // Cells of one row must stand next to each other, because Write opens a new row element
    // whenever the row number changes.
    QList<QPair<QString, QString>> Cells; // in row order
    QList<QPair<QString, QString>> Names; // name -> refers to
    // Used just for the cell that holds the master formula; without such a cell it has no effect.
    QString SharedRange;                  // the range of the shared formula
    QStringList MergedRanges;

    bool Write(const QString &file) const
    {
        QStringList shared;
        QString rows;
        // Rows count from 1, so 0 means that no row element is open yet.
        int currentRow = 0;
        for (const auto &[address, content] : Cells) {
            // Takes the digits after the column letters: in "AB12" the first digit is at index 2,
            // which leaves "12" and gives row 12.
            const int row =
                address.mid(address.indexOf(QRegularExpression(QStringLiteral("\\d")))).toInt();
            if (row != currentRow) {
                if (currentRow) rows += QStringLiteral("</row>");
                rows += QStringLiteral("<row r=\"%1\">").arg(row);
                currentRow = row;
            }
            // Has to be tested before the plain "=", which would also match and write the asterisk
            // into the formula.
            if (content.startsWith(QLatin1String("=*"))) {
                const QString f = content.mid(2);
                // "=*C6" leaves "C6" and writes the master with its range; "=*" leaves nothing and
                // writes a follower that just points to the group. Both use index 0, so a workbook
                // can hold one shared formula.
                rows +=
                    f.isEmpty()
                        ? QStringLiteral("<c r=\"%1\"><f t=\"shared\" si=\"0\"/></c>").arg(address)
                        : QStringLiteral("<c r=\"%1\"><f t=\"shared\" ref=\"%2\" si=\"0\">%3</f>"
                                         "<v>0</v></c>")
                              .arg(address, SharedRange, f);
            } else if (content.startsWith(u'=')) {
                // The stored result is a fixed 0 and not the formula's value, so a reader sees
                // real numbers only after a recalculation.
                rows += QStringLiteral("<c r=\"%1\"><f>%2</f><v>0</v></c>")
                            .arg(address, content.mid(1));
            } else if (content.startsWith(u'#')) {
                // "#12.5" is written as the number 12.5. Without the mark the same digits would
                // become a shared text.
                rows += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(address, content.mid(1));
            } else {
                // The cell stores an index into the text list, not the text. The size before the
                // append is that index: the first text gets 0, the second 1.
                rows += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>")
                            .arg(address)
                            .arg(shared.size());
                // Equal texts are not merged; each text cell adds its own entry, so the total and
                // unique counts written below are the same number.
                shared << content;
            }
        }
        // Closes the last row; with no cells there is nothing to close.
        if (currentRow) rows += QStringLiteral("</row>");
        QString strings;
        // Keeps the order of the list, since the cells refer to it by position.
        for (const QString &s : shared)
            strings += QStringLiteral("<si><t>%1</t></si>").arg(s.toHtmlEscaped());
        QString names;
        for (const auto &[name, ref] : Names)
            names += QStringLiteral("<definedName name=\"%1\">%2</definedName>")
                         .arg(name, ref.toHtmlEscaped());
        QString merged;
        // The element is left out when there are no ranges, because the format requires at least
        // one entry inside it.
        if (!MergedRanges.isEmpty()) {
            merged = QStringLiteral("<mergeCells count=\"%1\">").arg(MergedRanges.size());
            for (const QString &m : MergedRanges)
                merged += QStringLiteral("<mergeCell ref=\"%1\"/>").arg(m);
            merged += QStringLiteral("</mergeCells>");
        }
        const QString main =
            QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        const QString rel =
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
        // Ends with a dot so that each content type below just adds its own ending, such as
        // "styles+xml".
        const QString ct =
            QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.");
        // Names and contents alternate, as the script expects pairs. The ids must agree across
        // parts: the workbook's sheet refers to rId1, which its relationships map to sheet1.xml.
        // For the shared texts the list is inserted by the last arg call, so a "%1" inside a cell
        // text is not taken for a placeholder. In the sheet, merged ranges have to follow the
        // sheet data.
        const QStringList parts = {
            QStringLiteral("[Content_Types].xml"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
                "openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"%1template.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"%1worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"%1styles+xml\"/>"
                "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"%1sharedStrings+xml\"/>"
                "</Types>")
                .arg(ct),
            QStringLiteral("_rels/.rels"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://"
                "schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>")
                .arg(rel),
            QStringLiteral("xl/_rels/workbook.xml.rels"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://"
                "schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"%1/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"%1/styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"%1/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                "</Relationships>")
                .arg(rel),
            QStringLiteral("xl/workbook.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\">"
                "<sheets><sheet name=\"%3\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                "<definedNames>%4</definedNames><calcPr calcId=\"0\"/></workbook>")
                .arg(main, rel, SheetName.toHtmlEscaped(), names),
            QStringLiteral("xl/styles.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"%1\"><fonts "
                "count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf "
                "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                "borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>")
                .arg(main),
            QStringLiteral("xl/sharedStrings.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"%1\" count=\"%2\" "
                "uniqueCount=\"%2\">%3</sst>")
                .arg(main)
                .arg(shared.size())
                .arg(strings),
            QStringLiteral("xl/worksheets/sheet1.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\" "
                "xmlns:r=\"%2\"><dimension ref=\"A1\"/><sheetData>%3</sheetData>%4</worksheet>")
                .arg(main, rel, rows, merged),
        };
        QProcess p;
        // Unlike the Word helper, this script compresses the parts, so code that reads the
        // template must be able to inflate them.
        p.start(QStringLiteral("python3"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',"
                                           "zipfile.ZIP_DEFLATED)\na=sys.argv[2:]\nfor i in "
                                           "range(0,len(a),2): z.writestr(a[i],a[i+1])\nz.close()"),
                            file} +
                    parts);
        p.waitForFinished(60000);
        // False covers a script that failed as well as a file that did not appear; a test should
        // assert this before it uses the template.
        return p.exitCode() == 0 && QFile::exists(file);
    }
};
