/*
 * Reads a spreadsheet package into memory, lets cells, rows, sheets and pictures be changed, and
 * writes the result as a new package. Load keeps the parts as raw bytes and lists the sheets and
 * defined names; a sheet's rows are parsed when Sheet first asks for them, while the text around
 * its cell data stays as written. Row edits go through ShiftRows, which renumbers rows and adjusts
 * formulas, names and pictures with the help of the row sets filled by ClassifyRow. New cell
 * formats and pictures wait in members until Save merges them into a copy of the parts. Sheet and
 * AddSheetFromTemplate rely on the sheet list from Load, so Load comes first.
 */
#include "lumivane/office/xlsx_package.h"

#include "lumivane/office/excel_docs.h"
#include "lumivane/office/office_engine.h"
#include "platform/rtl/exceptions.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// The part that gives the content type of the package's other parts. A part of a new kind needs an
// entry here, which the code below adds by putting it in front of the closing Types tag.
const QString kContentTypes = QStringLiteral("[Content_Types].xml");
const QString kWorksheetType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kWorksheetRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");

// `what` finishes the sentence "cannot be ...", so callers pass a participle with an optional
// reason, such as "read: it has no sheet" or "written".
[[noreturn]] void PackageError(const QString &file, const QString &what)
{
    throw Exception(QStringLiteral("The workbook \"%1\" cannot be %2.")
                        .arg(QDir::toNativeSeparators(file), what));
}

// A cell or a range of cells, optionally after a sheet name; not part of a longer name and not
// a function's name.
const QRegularExpression &ReferencePattern()
{
    // Callers depend on the group numbers: 1 is the sheet qualifier with its "!", 2 and 4 are the
    // "$" marks of the first end, 3 its letters, 5 its digits, and 6 to 9 repeat that for the
    // second end. The last lookahead refuses "(", so LOG10(2) is not taken for the cell LOG10.
    // Column letters match in upper case only.
    static const QRegularExpression re(QStringLiteral(
        R"((?<![A-Za-z0-9_.$'])((?:'(?:[^']|'')+'|[A-Za-z_][A-Za-z0-9_.]*)!)?(\$?)([A-Z]{1,3})(\$?)([0-9]{1,7}))"
        R"((?::(\$?)([A-Z]{1,3})(\$?)([0-9]{1,7}))?(?![A-Za-z0-9_(!]))"));
    return re;
}

// Base 26 with digits 1 to 26 instead of 0 to 25: "Z" gives 26, "AA" gives 1 * 26 + 1 = 27 and
// "BC" gives 2 * 26 + 3 = 55. Only A to Z may be passed in, which the reference pattern ensures;
// an empty text gives 0.
int ColumnNumber(const QString &letters)
{
    int n = 0;
    for (QChar c : letters) n = n * 26 + (c.unicode() - 'A' + 1);
    return n;
}

// Turns the qualifier as written in a formula into the bare sheet name, so that it can be compared
// with the names in the sheet list: 'Year''s end'! becomes Year's end. A text without quotes only
// loses its "!".
QString UnquotedSheet(QString qualifier)
{
    if (qualifier.endsWith(u'!')) qualifier.chop(1);
    if (qualifier.startsWith(u'\'') && qualifier.endsWith(u'\'') && qualifier.size() >= 2)
        qualifier = qualifier.mid(1, qualifier.size() - 2)
                        .replace(QStringLiteral("''"), QStringLiteral("'"));
    return qualifier;
}

// One end of a reference, with column and row counted from 1 as in the formula text. MapReferences
// fills it by position, so the order of the fields matters.
struct RefEnd {
    bool AbsColumn = false;
    int Column = 0;
    bool AbsRow = false;
    int Row = 0;
    QString Text() const
    {
        return (AbsColumn ? QStringLiteral("$") : QString()) + ColumnLetters(Column) +
               (AbsRow ? QStringLiteral("$") : QString()) + QString::number(Row);
    }
};

/// Replaces every reference of the formula outside its text literals by what `map` makes of it
/// (sheet qualifier as written, first end, second end or null); an empty result keeps it.
QString MapReferences(const QString &formula,
                      const std::function<QString(const QString &qualifier, RefEnd first,
                                                  std::optional<RefEnd> second)> &map)
{
    // Splitting at the double quotes leaves the pieces with an even index outside text literals
    // and those with an odd index inside. A doubled quote within a literal keeps the count right:
    // "a""b" gives an empty piece between a and b, which counts as outside and holds nothing to
    // replace.
    if (formula.isEmpty()) return formula;
    const QStringList parts = formula.split(u'"');
    QString out;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) out += u'"';
        if (i % 2 == 1) { // inside a text literal
            out += parts.at(i);
            continue;
        }
        const QString &part = parts.at(i);
        qsizetype last = 0;
        auto it = ReferencePattern().globalMatch(part);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += part.mid(last, m.capturedStart() - last);
            // Both ends are passed on as numbers plus "$" flags, so a callback can move them
            // without handling text and RefText can write them back in the same form.
            RefEnd first{!m.captured(2).isEmpty(), ColumnNumber(m.captured(3)),
                         !m.captured(4).isEmpty(), m.captured(5).toInt()};
            std::optional<RefEnd> second;
            if (m.capturedLength(7) > 0)
                second = RefEnd{!m.captured(6).isEmpty(), ColumnNumber(m.captured(7)),
                                !m.captured(8).isEmpty(), m.captured(9).toInt()};
            const QString replaced = map(m.captured(1), first, second);
            // Keeping the matched text on an empty result lets a callback leave a reference alone,
            // or merely look at it as MaxReferencedRow does.
            out += replaced.isEmpty() ? m.captured(0) : replaced;
            last = m.capturedEnd();
        }
        out += part.mid(last);
    }
    return out;
}

QString RefText(const QString &qualifier, const RefEnd &first, const std::optional<RefEnd> &second)
{
    return qualifier + first.Text() + (second ? u':' + second->Text() : QString());
}

// The readers here run without namespace processing, so tags arrive with their prefix; comparing
// "row" after dropping the prefix finds both "row" and "x:row".
QString LocalName(const QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString();
}

// Carries the attributes this code does not interpret through to the written file, under their
// qualified names and in their order. Those in `skip` are either written afresh from other fields
// or dropped on purpose.
QList<QPair<QString, QString>> AttributesExcept(const QXmlStreamAttributes &attributes,
                                                const QStringList &skip)
{
    QList<QPair<QString, QString>> out;
    for (const QXmlStreamAttribute &a : attributes)
        if (!skip.contains(a.qualifiedName().toString()))
            out << qMakePair(a.qualifiedName().toString(), a.value().toString());
    return out;
}

/// The part a relationship target names, relative to the folder of `source`.
QString PartOf(const QString &source, const QString &target)
{
    // A target starting with "/" counts from the package root, but the part names used as keys
    // have no leading slash.
    if (target.startsWith(u'/')) return target.mid(1);
    const qsizetype slash = source.lastIndexOf(u'/');
    // cleanPath resolves the steps upward: "../drawings/drawing1.xml" seen from
    // "xl/worksheets/sheet1.xml" becomes "xl/drawings/drawing1.xml". Without it the lookup in the
    // part map would miss.
    return QDir::cleanPath((slash < 0 ? QString() : source.left(slash + 1)) + target);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". For a name without a folder lastIndexOf
// returns -1, so the left part is empty and the whole name is kept.
QString RelsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

/// The relationships of a part: id -> (type, target).
QMap<QString, QPair<QString, QString>> ReadRels(const QByteArray &xml)
{
    // Empty input, as for a part that has no relationships, simply leaves the map empty. Callers
    // therefore need no test of their own before reading.
    QMap<QString, QPair<QString, QString>> rels;
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && LocalName(r.qualifiedName()) == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            rels.insert(a.value(QStringLiteral("Id")).toString(),
                        {a.value(QStringLiteral("Type")).toString(),
                         a.value(QStringLiteral("Target")).toString()});
        }
    }
    return rels;
}

void ClassifyRow(TXlsxSheet &sheet, int number, TXlsxRow &row);

// Cuts the sheet's text into three: what stands before the cell data, the cell data parsed into
// rows, and what follows. The outer pieces are never interpreted as a whole, so views, column
// widths, merged cells and print settings pass through as text. `elementPrefix` returns the prefix
// with its colon, or empty.
std::unique_ptr<TXlsxSheet> ParseSheet(const QByteArray &bytes, QString &elementPrefix)
{
    auto sheet = std::make_unique<TXlsxSheet>();
    const QString text = QString::fromUtf8(bytes);
    static const QRegularExpression open(QStringLiteral("<(\\w+:)?sheetData(\\s[^>]*)?(/?)>"));
    const QRegularExpressionMatch m = open.match(text);
    if (!m.hasMatch()) throw Exception(QStringLiteral("A sheet of the workbook has no cells."));
    elementPrefix = m.captured(1);
    sheet->Prefix = text.left(m.capturedStart());
    // A self-closed sheetData element means a sheet without rows: everything after the tag is the
    // suffix and there is nothing to parse.
    if (!m.captured(3).isEmpty()) {
        sheet->Suffix = text.mid(m.capturedEnd());
    } else {
        const QString close = QStringLiteral("</%1sheetData>").arg(elementPrefix);
        const qsizetype end = text.indexOf(close, m.capturedEnd());
        if (end < 0) throw Exception(QStringLiteral("A sheet of the workbook is cut short."));
        sheet->Suffix = text.mid(end + close.size());
        // The cut-out rows have no single root element, which an XML reader requires, so they are
        // wrapped in one.
        const QString inner = QStringLiteral("<d>") +
                              text.mid(m.capturedEnd(), end - m.capturedEnd()) +
                              QStringLiteral("</d>");
        QXmlStreamReader r(inner);
        // Prefixes used on cells and rows are declared on the worksheet element, which is not in
        // this excerpt. With namespace processing on, such a prefix would be an error.
        r.setNamespaceProcessing(false);
        // The cell in which a shared formula is written out, with the position its text is
        // relative to.
        struct Master {
            QString Formula;
            int Row;
            int Column;
        };
        QMap<QString, Master> shared;
        int rowNumber = 0;
        TXlsxRow *row = nullptr;
        int column = 0;
        TXlsxCell *cell = nullptr;
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) continue;
            const QString tag = LocalName(r.qualifiedName());
            const QXmlStreamAttributes a = r.attributes();
            if (tag == QLatin1String("row")) {
                const QString number = a.value(QStringLiteral("r")).toString();
                // The row number may be left out of the file, in which case the row follows the
                // one before it: after row 7 an unnumbered row is 8. The same goes for cells and
                // their column below.
                rowNumber = number.isEmpty() ? rowNumber + 1 : number.toInt();
                row = &sheet->Rows[rowNumber];
                // The number is written anew from the map key. The column span is dropped because
                // cells added later could fall outside it.
                row->Attributes =
                    AttributesExcept(a, {QStringLiteral("r"), QStringLiteral("spans")});
                column = 0;
            } else if (tag == QLatin1String("c") && row) {
                TXlsxRef ref;
                const QString address = a.value(QStringLiteral("r")).toString();
                // An address that is absent does not parse, and the cell is then the right-hand
                // neighbour of the one before; `column` starts at 0 in a new row, so the first
                // such cell is in column 1. Only the column is used, the row comes from the row
                // element.
                column = ParseCellReference(address, ref) ? ref.Column : column + 1;
                cell = &row->Cells[column];
                cell->Style = a.value(QStringLiteral("s")).toString();
                const QString type = a.value(QStringLiteral("t")).toString();
                // A cell without a type attribute is a number in this format, hence the last
                // branch.
                cell->ValueKind = type == QLatin1String("s")           ? TXlsxCell::SharedText
                                  : type == QLatin1String("inlineStr") ? TXlsxCell::Text
                                  : type == QLatin1String("str")       ? TXlsxCell::FormulaText
                                  : type == QLatin1String("b")         ? TXlsxCell::Boolean
                                  : type == QLatin1String("e")         ? TXlsxCell::Error
                                  : type == QLatin1String("d")         ? TXlsxCell::Text
                                                                       : TXlsxCell::Number;
            } else if (tag == QLatin1String("f") && cell) {
                const QString si = a.value(QStringLiteral("si")).toString();
                const bool isShared = a.value(QStringLiteral("t")) == QLatin1String("shared");
                cell->Formula = r.readElementText();
                // The first cell of a shared group carries the text and the group index; the later
                // ones carry the index alone and get the text moved by their distance. With "A2*2"
                // written in C2, the cell C5 is three rows down and gets "A5*2". From here on each
                // cell owns its formula, so rows can be moved or deleted without regard to the
                // group.
                if (isShared && !cell->Formula.isEmpty())
                    shared.insert(si, {cell->Formula, rowNumber, column});
                else if (isShared && shared.contains(si)) {
                    const Master &master = shared[si];
                    cell->Formula = TranslateFormula(master.Formula, rowNumber - master.Row,
                                                     column - master.Column);
                }
            } else if (tag == QLatin1String("v") && cell) {
                cell->Value = r.readElementText();
            } else if (tag == QLatin1String("is") && cell) {
                QString value;
                // An inline text may be split into formatted runs with a text element in each.
                // They are joined into one value, so what is kept is the text without the runs'
                // formatting.
                while (!r.atEnd()) {
                    r.readNext();
                    if (r.isEndElement() && LocalName(r.qualifiedName()) == QLatin1String("is"))
                        break;
                    if (r.isStartElement() && LocalName(r.qualifiedName()) == QLatin1String("t"))
                        value += r.readElementText();
                }
                cell->Value = value;
            }
        }
        // The loop also ends when the reader meets an error, so without this test a damaged sheet
        // would pass as one with fewer rows.
        if (r.hasError())
            throw Exception(
                QStringLiteral("A sheet of the workbook is no XML: %1").arg(r.errorString()));
        // Cells that carry only a style have no type and were taken for numbers above. Marking
        // them empty keeps SheetXml from writing a value element with nothing in it.
        for (auto &[number, entry] : sheet->Rows)
            for (auto &[col, c] : entry.Cells)
                if (c.ValueKind == TXlsxCell::Number && c.Value.isEmpty() && c.Formula.isEmpty())
                    c.ValueKind = TXlsxCell::Empty;
    }
    // ShiftRows depends on the forward and external sets being filled before the first row edit,
    // so the whole sheet is classified here.
    for (auto &[number, row] : sheet->Rows) ClassifyRow(*sheet, number, row);
    // The extent is worked out by the reader.
    static const QRegularExpression dimension(QStringLiteral("<(\\w+:)?dimension\\b[^>]*/>"));
    sheet->Prefix.remove(dimension);
    return sheet;
}

// Uses MapReferences as a plain scan: the callback notes the rows and returns an empty text, and
// the rebuilt formula is thrown away. "SUM(B2:B9)+C4" gives 9, a formula without references gives
// 0. The sheet qualifier is ignored, so the result may be larger than needed but not smaller.
int MaxReferencedRow(const QString &formula)
{
    int max = 0;
    MapReferences(formula, [&max](const QString &, RefEnd first, std::optional<RefEnd> second) {
        max = std::max({max, first.Row, second ? second->Row : 0});
        return QString();
    });
    return max;
}

/// The last row the cell's formula refers to, worked out once per formula text.
int MaxRow(TXlsxCell &cell)
{
    // The formula text is itself the cache key, so code that assigns a new formula needs no step
    // to reset the stored row.
    if (cell.MaxRefFor != cell.Formula) {
        cell.MaxRef = MaxReferencedRow(cell.Formula);
        cell.MaxRefFor = cell.Formula;
    }
    return cell.MaxRef;
}

/// Lists the row among the sheet's forward or external rows when its formulas call for it.
void ClassifyRow(TXlsxSheet &sheet, int number, TXlsxRow &row)
{
    for (auto &[column, cell] : row.Cells) {
        if (cell.Formula.isEmpty()) continue;
        // Only references below the row itself count. A reference to the row or to rows above it
        // can be touched only by a shift that starts at or above this row, and ShiftRows visits
        // those rows anyway.
        if (MaxRow(cell) > number) sheet.ForwardRows.insert(number);
        // A plain test for "!" is enough: one inside a text literal only puts a row on the list
        // that ShiftRows then leaves unchanged. Entries are added here and not taken out when a
        // formula goes, which costs a visit but no wrong result.
        if (cell.Formula.contains(u'!')) sheet.ExternalRows.insert(number);
    }
}

/// The set with its entries from `at` on moved by `count` (count < 0: the deleted rows' gone).
void ShiftRowSet(std::set<int> &rows, int at, int count)
{
    // The moved numbers are collected first and inserted after the loop, since a number put back
    // at once could be met and moved again. With `at` 5 and count -2 the entries 5 and 6 vanish, 7
    // becomes 5 and 10 becomes 8.
    std::vector<int> moved;
    for (auto it = rows.lower_bound(at); it != rows.end(); it = rows.erase(it))
        if (count > 0 || *it >= at - count) moved.push_back(*it + count);
    rows.insert(moved.begin(), moved.end());
}

// Bracketed parts and escaped characters are removed before looking for date letters: "[Red]0.00"
// would otherwise pass as a date because of its "d". What is left counts as a date or time code if
// one of d, m, y, h or s occurs.
bool IsDateFormatCode(QString code)
{
    static const QRegularExpression literal(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\."));
    code.remove(literal);
    for (QChar c : code.toLower())
        if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's') return true;
    return false;
}

// These numbers belong to date and time formats that are built into the file format. They need no
// numFmt element in the styles part, so the table of custom formats cannot tell about them.
bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Finds an attribute in the text of an element. The required white space before the name keeps a
// longer name with the same ending from matching. The value is returned as written, without
// resolving entities, and is empty when the attribute is absent.
QString Attribute(const QString &element, const QString &name)
{
    const QRegularExpression re(QStringLiteral("\\s%1=\"([^\"]*)\"").arg(name));
    return re.match(element).captured(1);
}

// Replaces the attribute or, when there is none, inserts it right behind the element's name, at
// the first white space or the end of the tag: <calcPr calcId="1"/> becomes <calcPr
// fullCalcOnLoad="1" calcId="1"/>. The value goes in as given, so it must already be fit for XML.
QString WithAttribute(QString element, const QString &name, const QString &value)
{
    const QRegularExpression re(QStringLiteral("\\s%1=\"[^\"]*\"").arg(name));
    const QString attr = QStringLiteral(" %1=\"%2\"").arg(name, value);
    if (re.match(element).hasMatch()) return element.replace(re, attr);
    const qsizetype at = element.indexOf(QRegularExpression(QStringLiteral("\\s|/?>")));
    return element.insert(at, attr);
}

// Group 1 holds the attributes of the opening tag, group 2 the formats in it. Other lists in the
// styles part contain xf elements too, but the style number of a cell counts within this list.
const QRegularExpression &CellXfsPattern()
{
    static const QRegularExpression re(QStringLiteral("<cellXfs\\b([^>]*)>(.*?)</cellXfs>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The order is kept because the position in the list is the style number of a cell. A format may
// close itself or enclose child elements such as an alignment; both forms are taken whole.
QStringList XfElements(const QString &cellXfs)
{
    static const QRegularExpression xf(QStringLiteral("<xf\\b[^>]*?(?:/>|>.*?</xf>)"),
                                       QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    auto it = xf.globalMatch(cellXfs);
    while (it.hasNext()) out << it.next().captured(0);
    return out;
}

// The shortest text that reads back as the same double, with a point as the decimal sign whatever
// the system's locale: 0.1 is written as 0.1 and not with trailing digits.
QString NumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// ---- References ---------------------------------------------------------------------------------

bool ParseCellReference(const QString &text, TXlsxRef &ref)
{
    // Takes the target of a defined name as well as a bare address: "=Plan!$B$3" gives sheet Plan,
    // column 2, row 3.
    QString t = text.trimmed();
    if (t.startsWith(u'=')) t = t.mid(1);
    if (t.contains(QLatin1String("#REF!"), Qt::CaseInsensitive)) return false;
    const QRegularExpressionMatch m = ReferencePattern().match(t);
    // The match has to span the whole text, so "A1+B1" is refused. A range is accepted and stands
    // for its first cell: "B3:D9" gives B3.
    if (!m.hasMatch() || m.capturedStart() != 0 || m.capturedEnd() != t.size()) return false;
    ref.Sheet = UnquotedSheet(m.captured(1));
    ref.Column = ColumnNumber(m.captured(3));
    ref.Row = m.captured(5).toInt();
    // The format numbers rows from 1, so "A0" is refused. `ref` is already filled at this point
    // and means something only when the result is true.
    return ref.Row >= 1 && ref.Column >= 1;
}

// The counterpart of UnquotedSheet: Plan stays as it is, while "My plan" is put in single quotes
// and a quote within the name is doubled. A name that starts with a digit is quoted as well.
QString QuotedSheetName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (plain.match(name).hasMatch()) return name;
    return u'\'' + QString(name).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
}

// Moves a formula as copying its cell does: parts marked "$" stay, the others move. "$A2+B$1"
// moved by one row and one column becomes "$A3+C$1". A reference pushed above row 1 or left of
// column A, such as "A1" moved up by one, turns into #REF!.
QString TranslateFormula(const QString &formula, int rows, int columns)
{
    if (rows == 0 && columns == 0) return formula;
    return MapReferences(
        formula, [rows, columns](const QString &q, RefEnd first, std::optional<RefEnd> second) {
            bool broken = false;
            auto move = [&](RefEnd &e) {
                if (!e.AbsRow) e.Row += rows;
                if (!e.AbsColumn) e.Column += columns;
                if (e.Row < 1 || e.Column < 1) broken = true;
            };
            move(first);
            if (second) move(*second);
            return broken ? QStringLiteral("#REF!") : RefText(q, first, second);
        });
}

// Changes a formula to follow rows that were inserted or deleted, which is not the same as
// copying: the "$" marks make no difference here, because the cells referred to have moved
// themselves. `ownSheet` tells whether the formula lives on the shifted sheet and thus what an
// unqualified reference means.
QString ShiftFormulaRows(const QString &formula, const QString &sheet, bool ownSheet, int at,
                         int count)
{
    if (count == 0) return formula;
    return MapReferences(
        formula, [&](const QString &q, RefEnd first, std::optional<RefEnd> second) {
            const bool own =
                q.isEmpty() ? ownSheet : UnquotedSheet(q).compare(sheet, Qt::CaseInsensitive) == 0;
            if (!own) return QString();
            // On insertion the two ends are handled one by one, so a range around the new rows
            // grows: one row inserted at 5 turns "B2:B9" into "B2:B10", and "B2:B4" stays.
            if (count > 0) {
                if (first.Row >= at) first.Row += count;
                if (second && second->Row >= at) second->Row += count;
                return RefText(q, first, second);
            }
            const int n = -count;
            // A single cell that was deleted leaves #REF! behind its qualifier; one below the
            // deleted rows moves up.
            if (!second) {
                if (first.Row >= at && first.Row < at + n) return q + QStringLiteral("#REF!");
                if (first.Row >= at + n) first.Row -= n;
                return RefText(q, first, second);
            }
            // A range survives as long as one of its rows does. Deleting row 5 turns "B2:B9" into
            // "B2:B8" and "B2:B5" into "B2:B4". "B5:B5" gets the end 4 before its start 5, which
            // marks it as gone.
            const int start = first.Row >= at + n ? first.Row - n : first.Row;
            const int end = second->Row >= at + n ? second->Row - n
                            : second->Row >= at   ? at - 1
                                                  : second->Row;
            if (end < start) return q + QStringLiteral("#REF!");
            first.Row = start >= at ? std::max(start, at) : start;
            second->Row = end;
            return RefText(q, first, second);
        });
}

// ---- The package --------------------------------------------------------------------------------

TXlsxPackage::TXlsxPackage() = default;
TXlsxPackage::~TXlsxPackage() = default;

void TXlsxPackage::Load(const QString &fileName, const QString &tempFolder)
{
    // The name given by the caller is kept for error messages, even when the content is read from
    // a converted file in the temporary folder.
    m_fileName = fileName;
    QString source = fileName;
    if (IsLegacyOfficeFile(fileName))
        source = ConvertOfficeFile(fileName, QStringLiteral("xlsx"), tempFolder);
    if (!ReadZipParts(source, m_partNames, m_parts))
        PackageError(fileName, QStringLiteral("read as a workbook package"));
    // The main part is found through the package's own relationships, since its name is not fixed.
    // Matching only the end of the type accepts it under differing namespace roots.
    m_workbookPart.clear();
    for (const auto &[type, target] : ReadRels(m_parts.value(QStringLiteral("_rels/.rels"))))
        if (type.endsWith(QLatin1String("/officeDocument"))) m_workbookPart = PartOf({}, target);
    if (m_workbookPart.isEmpty() || !m_parts.contains(m_workbookPart))
        PackageError(fileName, QStringLiteral("read: it holds no workbook"));
    ReadWorkbook();
    if (m_sheets.empty()) PackageError(fileName, QStringLiteral("read: it has no sheet"));
    // The first sheet is remembered as raw bytes before it can be edited. AddSheetFromTemplate
    // copies these, so a new sheet starts from the loaded content and not from what has been
    // filled in since.
    m_templateSheet = m_parts.value(m_sheets.front().Part);
    m_templateSheetRels = m_parts.value(RelsOf(m_sheets.front().Part));
    m_templateNames.clear();
    // Keeps the names that point at a cell of the first sheet, both workbook names (-1) and names
    // local to that sheet (0). They are held apart from the main list, which ShiftRows changes, so
    // that they still fit the untouched template bytes.
    for (const TXlsxName &name : std::as_const(m_names)) {
        TXlsxRef ref;
        if (name.LocalSheet <= 0 && ParseCellReference(name.RefersTo, ref) &&
            ref.Sheet.compare(m_sheets.front().Name, Qt::CaseInsensitive) == 0)
            m_templateNames << name;
    }
    // Cell formats: the number format of each, to know which show dates.
    m_styleFormats.clear();
    m_newStyles.clear();
    m_dateStyles.clear();
    const QString styles = QString::fromUtf8(m_parts.value(QStringLiteral("xl/styles.xml")));
    // Number format id to "shows a date", for the formats defined in the file itself.
    QMap<int, bool> custom;
    static const QRegularExpression numFmt(QStringLiteral("<numFmt\\b[^>]*>"));
    auto it = numFmt.globalMatch(styles);
    while (it.hasNext()) {
        const QString e = it.next().captured(0);
        custom.insert(Attribute(e, QStringLiteral("numFmtId")).toInt(),
                      IsDateFormatCode(Attribute(e, QStringLiteral("formatCode"))));
    }
    // One entry per cell format, so a cell's style number can be used directly as the index. Ids
    // that are neither built-in dates nor defined in the file count as not a date.
    for (const QString &xf : XfElements(CellXfsPattern().match(styles).captured(2))) {
        const int id = Attribute(xf, QStringLiteral("numFmtId")).toInt();
        m_styleFormats << (IsBuiltInDateFormat(id) || custom.value(id) ? 1 : 0);
    }
    m_pictures.clear();
    m_active = 0;
}

// Fills the sheet and name lists from the workbook part. Nothing of a sheet's content is parsed
// here; the list only ties the visible name to the part that holds it.
void TXlsxPackage::ReadWorkbook()
{
    m_sheets.clear();
    m_names.clear();
    const auto rels = ReadRels(m_parts.value(RelsOf(m_workbookPart)));
    QXmlStreamReader r(m_parts.value(m_workbookPart));
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QString tag = LocalName(r.qualifiedName());
        const QXmlStreamAttributes a = r.attributes();
        if (tag == QLatin1String("sheet")) {
            SheetInfo info;
            info.Name = a.value(QStringLiteral("name")).toString();
            info.SheetId = a.value(QStringLiteral("sheetId")).toString();
            for (const QXmlStreamAttribute &attr : a)
                if (LocalName(attr.qualifiedName()) == QLatin1String("id") &&
                    attr.qualifiedName() != QLatin1String("sheetId"))
                    info.RelId = attr.value().toString();
            info.Attributes = AttributesExcept(
                a, {QStringLiteral("name"), QStringLiteral("sheetId"), QStringLiteral("r:id")});
            const auto rel = rels.value(info.RelId);
            // The relationship's type decides whether an entry is a worksheet. An entry whose
            // relationship is not found has an empty type and is passed over here too.
            if (!rel.first.endsWith(QLatin1String("/worksheet"))) continue; // a chart sheet
            info.Part = PartOf(m_workbookPart, rel.second);
            if (!m_parts.contains(info.Part)) continue;
            m_sheets.push_back(std::move(info));
        } else if (tag == QLatin1String("definedName")) {
            TXlsxName name;
            name.Name = a.value(QStringLiteral("name")).toString();
            const QString local = a.value(QStringLiteral("localSheetId")).toString();
            // -1 stands for a name valid in the whole workbook; a number from 0 on ties it to one
            // sheet.
            name.LocalSheet = local.isEmpty() ? -1 : local.toInt();
            name.Attributes =
                AttributesExcept(a, {QStringLiteral("name"), QStringLiteral("localSheetId")});
            name.RefersTo = r.readElementText();
            m_names << name;
        }
    }
    if (r.hasError()) PackageError(m_fileName, QStringLiteral("read: its workbook is no XML"));
}

QStringList TXlsxPackage::SheetNames() const
{
    QStringList names;
    for (const SheetInfo &s : m_sheets) names << s.Name;
    return names;
}

// Parses the sheet at the first request and returns the same object afterwards, so edits made
// through the reference last until Save. An index outside the list throws. Save writes sheets that
// were never requested from their original bytes.
TXlsxSheet &TXlsxPackage::Sheet(int index)
{
    SheetInfo &info = m_sheets.at(size_t(index));
    if (!info.Data) {
        QString prefix;
        info.Data = ParseSheet(m_parts.value(info.Part), prefix);
        // SheetXml writes elements without a prefix. In a sheet that prefixes its elements they
        // would fall outside the namespace, so such a sheet is refused.
        if (!prefix.isEmpty())
            throw Exception(QStringLiteral("The sheet \"%1\" uses a namespace prefix the engine "
                                           "does not write.")
                                .arg(info.Name));
    }
    return *info.Data;
}

// Adds a copy of the first sheet as it was loaded and makes it the active one. The package records
// a sheet in several places, and all are filled here: the part, its relationships, the content
// types, the workbook's relationships and the sheet list, from which WorkbookXml writes the entry.
int TXlsxPackage::AddSheetFromTemplate()
{
    int number = 1;
    while (m_parts.contains(QStringLiteral("xl/worksheets/sheet%1.xml").arg(number))) ++number;
    SheetInfo info;
    const QString templateName = m_sheets.front().Name;
    info.Name = MakeSheetName(SheetNames(), templateName);
    int sheetId = 0;
    // Sheet ids must be unique in the workbook but need not be dense, so one more than the largest
    // is free: with ids 1, 4 and 7 the new sheet gets 8.
    for (const SheetInfo &s : m_sheets) sheetId = std::max(sheetId, s.SheetId.toInt());
    info.SheetId = QString::number(sheetId + 1);
    info.Part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(number);
    info.RelId = QStringLiteral("rIdLv%1").arg(number);
    // A new part goes into both the map and the list of names, because WriteZipParts is given the
    // two together.
    m_parts.insert(info.Part, m_templateSheet);
    m_partNames << info.Part;
    // The copied sheet text refers to its drawing and other parts by relationship ids, so it needs
    // a relationships part with the same ids. Only targets of drawings are redirected; the other
    // entries are shared with the first sheet.
    if (!m_templateSheetRels.isEmpty()) {
        QString rels = QString::fromUtf8(m_templateSheetRels);
        // The copy gets a drawing of its own: what is placed on one sheet stays off the other.
        static const QRegularExpression drawingRel(
            QStringLiteral("<Relationship\\b[^>]*/drawing\"[^>]*>"));
        QString copied;
        qsizetype last = 0;
        auto it = drawingRel.globalMatch(rels);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QString element = m.captured(0);
            // Targets are written relative to the sheet they belong to, and the element comes from
            // the first sheet, so that part is the base.
            const QString drawing =
                PartOf(m_sheets.front().Part, Attribute(element, QStringLiteral("Target")));
            if (m_parts.contains(drawing)) {
                int n = 1;
                while (m_parts.contains(QStringLiteral("xl/drawings/drawing%1.xml").arg(n))) ++n;
                const QString copy = QStringLiteral("xl/drawings/drawing%1.xml").arg(n);
                m_parts.insert(copy, m_parts.value(drawing));
                m_partNames << copy;
                // The drawing's own relationships are copied under the new name, otherwise the ids
                // of images in the copied drawing would lead nowhere.
                if (m_parts.contains(RelsOf(drawing))) {
                    m_parts.insert(RelsOf(copy), m_parts.value(RelsOf(drawing)));
                    m_partNames << RelsOf(copy);
                }
                QByteArray types = m_parts.value(kContentTypes);
                types.replace("</Types>",
                              QStringLiteral("<Override PartName=\"/%1\" ContentType=\"application/"
                                             "vnd.openxmlformats-officedocument.drawing+xml\"/>"
                                             "</Types>")
                                  .arg(copy)
                                  .toUtf8());
                m_parts.insert(kContentTypes, types);
                // The leading slash makes the target count from the package root, so it holds
                // whatever folder the sheet is in.
                element = WithAttribute(element, QStringLiteral("Target"), u'/' + copy);
            }
            // Collects the text before the element together with the element, changed or not;
            // `last` marks how far the source has been used, and the rest follows after the loop.
            copied += rels.mid(last, m.capturedStart() - last) + element;
            last = m.capturedEnd();
        }
        m_parts.insert(RelsOf(info.Part), (copied + rels.mid(last)).toUtf8());
        m_partNames << RelsOf(info.Part);
    }
    // The new part in the package's lists.
    QByteArray types = m_parts.value(kContentTypes);
    types.replace("</Types>",
                  QStringLiteral("<Override PartName=\"/%1\" ContentType=\"%2\"/></Types>")
                      .arg(info.Part, kWorksheetType)
                      .toUtf8());
    m_parts.insert(kContentTypes, types);
    const QString relsPart = RelsOf(m_workbookPart);
    QByteArray rels = m_parts.value(relsPart);
    // Relationship targets of the workbook count from its folder: with the workbook in "xl/" the
    // part "xl/worksheets/sheet2.xml" is entered as "worksheets/sheet2.xml".
    const QString target = info.Part.mid(m_workbookPart.lastIndexOf(u'/') + 1);
    rels.replace(
        "</Relationships>",
        QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/></Relationships>")
            .arg(info.RelId, kWorksheetRel, target)
            .toUtf8());
    m_parts.insert(relsPart, rels);
    const int index = int(m_sheets.size());
    // The moved sheet keeps its names as names of its own.
    for (TXlsxName name : std::as_const(m_templateNames)) {
        // The same name now exists for several sheets; the local sheet number keeps them apart.
        // The qualifier in the target is replaced by the new sheet's name, while the cell position
        // stays.
        name.LocalSheet = index;
        name.RefersTo = MapReferences(
            name.RefersTo, [&](const QString &, RefEnd first, std::optional<RefEnd> second) {
                return RefText(QuotedSheetName(info.Name) + u'!', first, second);
            });
        m_names << name;
    }
    m_sheets.push_back(std::move(info));
    // From here on ResolveName prefers the names of the new sheet, so code filling by name writes
    // to the copy without knowing its index.
    m_active = index;
    return index;
}

// Looks up the cell a defined name stands for, ignoring case. A name local to the active sheet
// wins over a workbook name wherever the two stand in the list. False is returned for an unknown
// name, for a target that is no plain cell or range, and for a sheet that is not in the list.
bool TXlsxPackage::ResolveName(const QString &name, int &sheet, int &row, int &column) const
{
    const TXlsxName *found = nullptr;
    for (const TXlsxName &n : m_names) {
        if (n.Name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (n.LocalSheet == m_active) {
            found = &n;
            break;
        }
        // Only remembered, not final: a local name of the active sheet may still follow. Names
        // local to other sheets are ignored.
        if (n.LocalSheet < 0 && !found) found = &n;
    }
    TXlsxRef ref;
    if (!found || !ParseCellReference(found->RefersTo, ref)) return false;
    sheet = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[size_t(i)].Name.compare(ref.Sheet, Qt::CaseInsensitive) == 0) sheet = i;
    if (ref.Sheet.isEmpty()) sheet = m_active;
    row = ref.Row;
    column = ref.Column;
    return sheet >= 0;
}

// Returns the number of a cell format that looks like `style` but shows a date or time; `kind` is
// 1 for a date, 2 for a time and 3 for both, as SetValue passes it. A style that already shows
// dates is returned unchanged, so the template's own format is kept.
QString TXlsxPackage::DateStyle(const QString &style, int kind)
{
    const int index = style.isEmpty() ? 0 : style.toInt();
    if (index < m_styleFormats.size() && m_styleFormats.at(index)) return style;
    // Equal requests share one new format. Without this table a long column of dates would add a
    // format for each cell.
    const QString key = QStringLiteral("%1/%2").arg(index).arg(kind);
    if (m_dateStyles.contains(key)) return m_dateStyles.value(key);
    const QString styles = QString::fromUtf8(m_parts.value(QStringLiteral("xl/styles.xml")));
    const QStringList xfs = XfElements(CellXfsPattern().match(styles).captured(2));
    if (xfs.isEmpty()) return style; // no cell formats to extend
    QString xf = index < xfs.size() ? xfs.at(index) : xfs.first();
    // The built-in format numbers used here need no definition of their own in the styles part.
    xf = WithAttribute(xf, QStringLiteral("numFmtId"),
                       QString::number(kind == 1   ? 14
                                       : kind == 2 ? 21
                                                   : 22));
    xf = WithAttribute(xf, QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
    m_newStyles << xf;
    // Save appends the new formats behind the loaded ones in this order, so the number is known in
    // advance: with 12 loaded formats the first new one is 12 + 1 - 1 = 12. This holds because the
    // styles part in m_parts is not changed in between.
    const QString made = QString::number(xfs.size() + m_newStyles.size() - 1);
    m_dateStyles.insert(key, made);
    return made;
}

// Writes a value by its type and replaces whatever the cell held, its formula included. The style
// stays, except that dates and times get a date format when theirs is none.
void TXlsxPackage::SetValue(int sheet, int row, int column, const QVariant &value)
{
    // Creates the row when it is not there yet, even if nothing ends up in it. SheetXml leaves out
    // rows without cells and attributes, but LastRow does count them.
    TXlsxRow &cells = Sheet(sheet).Rows[row];
    if (value.isNull() || !value.isValid()) {
        // The file format's own null: no value; a cell without a format of its own goes.
        const auto it = cells.Cells.find(column);
        if (it == cells.Cells.end()) return;
        if (it->second.Style.isEmpty()) {
            cells.Cells.erase(it);
            return;
        }
        // A cell with a style is kept without content, so borders and fills of the template
        // remain.
        it->second.Formula.clear();
        it->second.Value.clear();
        it->second.ValueKind = TXlsxCell::Empty;
        return;
    }
    TXlsxCell &cell = cells.Cells[column];
    cell.Formula.clear();
    cell.Value.clear();
    cell.ValueKind = TXlsxCell::Empty;
    // Day numbers in the 1900 date system are counted from this day. It lies a day earlier than
    // expected because that system includes a leap day which 1900 did not have.
    const QDate epoch(1899, 12, 30);
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            cell.ValueKind = TXlsxCell::Boolean;
            cell.Value = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            cell.ValueKind = TXlsxCell::Number;
            cell.Value = NumberText(value.toDouble());
            return;
        case QMetaType::QDate:
            cell.ValueKind = TXlsxCell::Number;
            cell.Value = NumberText(double(epoch.daysTo(value.toDate())));
            cell.Style = DateStyle(cell.Style, 1);
            return;
        case QMetaType::QTime:
            cell.ValueKind = TXlsxCell::Number;
            // Times are stored as a fraction of a day: 18:00 is 64800000 / 86400000 = 0.75. A date
            // with a time is the sum of day number and fraction.
            cell.Value = NumberText(value.toTime().msecsSinceStartOfDay() / 86400000.0);
            cell.Style = DateStyle(cell.Style, 2);
            return;
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            cell.ValueKind = TXlsxCell::Number;
            cell.Value = NumberText(double(epoch.daysTo(dt.date())) +
                                    dt.time().msecsSinceStartOfDay() / 86400000.0);
            cell.Style = DateStyle(cell.Style, 3);
            return;
        }
        default:
            break;
    }
    const QString text = value.toString();
    // The cell was already cleared above, so an empty text leaves an empty cell with its style.
    if (text.isEmpty()) return;
    // As a typed entry: a plain number in a text becomes a number.
    bool isNumber = false;
    const double number = text.trimmed() == text ? text.toDouble(&isNumber) : 0.0;
    if (isNumber && std::isfinite(number)) {
        cell.ValueKind = TXlsxCell::Number;
        cell.Value = NumberText(number);
        return;
    }
    cell.ValueKind = TXlsxCell::Text;
    cell.Value = text;
}

// Looks up with find instead of the index operator, so asking for a formula does not create rows
// or cells. A missing cell and one without a formula both give an empty text.
QString TXlsxPackage::Formula(int sheet, int row, int column)
{
    TXlsxSheet &s = Sheet(sheet);
    const auto r = s.Rows.find(row);
    if (r == s.Rows.end()) return {};
    const auto c = r->second.Cells.find(column);
    return c == r->second.Cells.end() ? QString() : c->second.Formula;
}

// Gives the stored value as text, not as displayed: a date comes back as its day number. Only
// texts from the shared list need resolving, since their cells hold an index into it.
QString TXlsxPackage::CellText(int sheet, int row, int column)
{
    TXlsxSheet &s = Sheet(sheet);
    const auto r = s.Rows.find(row);
    if (r == s.Rows.end()) return {};
    const auto c = r->second.Cells.find(column);
    if (c == r->second.Cells.end()) return {};
    if (c->second.ValueKind != TXlsxCell::SharedText) return c->second.Value;
    // The shared list is read when the first such cell is asked for and kept for the following
    // ones. Each item adds exactly one entry, even an empty one, because the cells refer to items
    // by position.
    if (m_sharedStrings.isEmpty()) {
        QXmlStreamReader x(m_parts.value(QStringLiteral("xl/sharedStrings.xml")));
        x.setNamespaceProcessing(false);
        QString current;
        bool inItem = false;
        while (!x.atEnd()) {
            x.readNext();
            const QString tag = LocalName(x.qualifiedName());
            if (x.isStartElement() && tag == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (x.isEndElement() && tag == QLatin1String("si")) {
                inItem = false;
                m_sharedStrings << current;
            } else if (x.isStartElement() && tag == QLatin1String("t") && inItem) {
                current += x.readElementText();
            } else if (x.isStartElement() && tag == QLatin1String("rPh")) {
                x.skipCurrentElement(); // phonetic hints are no part of the text
            }
        }
    }
    // An index beyond the list gives an empty text.
    return m_sharedStrings.value(c->second.Value.toInt());
}

// The rows are ordered by number, so the last entry has the highest; a sheet without rows gives 0.
// A row that only carries attributes or styles counts too.
int TXlsxPackage::LastRow(int sheet)
{
    TXlsxSheet &s = Sheet(sheet);
    return s.Rows.empty() ? 0 : s.Rows.rbegin()->first;
}

// Inserts (`count` above 0) or removes (`count` below 0) rows from `at` on. Rows move first, then
// the row sets, then the formulas, because the formulas are looked up under the new row numbers.
// The sheet's name is copied beforehand for comparing qualifiers.
void TXlsxPackage::ShiftRows(int sheet, int at, int count)
{
    TXlsxSheet &s = Sheet(sheet);
    const QString name = m_sheets[size_t(sheet)].Name;
    // The rows from `at` on move; the rows of a deletion go.
    std::vector<std::pair<int, TXlsxRow>> moved;
    // The rows are taken out completely before any is put back, so a moved row cannot collide with
    // one still waiting. Deleting at 5 with count -1 drops row 5 and gives row 6 the number 5.
    for (auto it = s.Rows.lower_bound(at); it != s.Rows.end();) {
        if (count > 0 || it->first >= at - count)
            moved.emplace_back(it->first + count, std::move(it->second));
        it = s.Rows.erase(it);
    }
    for (auto &[number, row] : moved) s.Rows.emplace(number, std::move(row));
    ShiftRowSet(s.ForwardRows, at, count);
    ShiftRowSet(s.ExternalRows, at, count);
    // References into the moved rows: on this sheet in the moved rows and in the rows above
    // that refer below themselves; on the other sheets in the rows that name a sheet.
    const auto shift = [&](TXlsxSheet &in, int number, bool own) {
        // The sets can name a row that no longer exists, so a missing row is no error. On the
        // shifted sheet a cell whose references all lie above `at` is skipped without rewriting
        // its formula.
        const auto row = in.Rows.find(number);
        if (row == in.Rows.end()) return;
        for (auto &[column, cell] : row->second.Cells)
            if (!cell.Formula.isEmpty() && (!own || MaxRow(cell) >= at))
                cell.Formula = ShiftFormulaRows(cell.Formula, name, own, at, count);
    };
    // A row above `at` can be affected only if it refers below itself, so the forward set limits
    // the search there. Moved rows are all visited. This spares a pass over the whole sheet for
    // each inserted row.
    std::vector<int> own(s.ForwardRows.begin(), s.ForwardRows.lower_bound(at));
    for (auto it = s.Rows.lower_bound(at); it != s.Rows.end(); ++it) own.push_back(it->first);
    for (int number : own) shift(s, number, true);
    // The changed formulas may now refer below their row or have come to a new number, so the rows
    // are entered in the sets again for the next shift.
    for (int number : own)
        if (const auto row = s.Rows.find(number); row != s.Rows.end())
            ClassifyRow(s, number, row->second);
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        if (int(i) == sheet) continue;
        if (!m_sheets[i].Data) {
            // A sheet not read yet is read now when it may refer to this one.
            if (!m_parts.value(m_sheets[i].Part).contains(name.toUtf8() + '!')) continue;
            Sheet(int(i));
        }
        TXlsxSheet &other = *m_sheets[i].Data;
        // With `own` false an unqualified reference means the other sheet and stays as it is; only
        // those that name the shifted sheet change.
        for (int number : other.ExternalRows) shift(other, number, false);
    }
    // An unqualified target in a name local to this sheet is taken as a reference to it. The names
    // kept for new sheets are not touched, because they belong to the template as loaded.
    for (TXlsxName &n : m_names)
        n.RefersTo = ShiftFormulaRows(n.RefersTo, name, n.LocalSheet == sheet, at, count);
    // Pictures move with their rows; one on a deleted row stays at the row that takes its place.
    for (TXlsxPicture &picture : m_pictures) {
        // Deleting rows 5 and 6 puts a picture from row 6 on row 5 and moves one from row 9 to row
        // 7.
        if (picture.Sheet != sheet || picture.Row < at) continue;
        picture.Row = count < 0 && picture.Row < at - count ? at : picture.Row + count;
    }
    // Merged cells, formats on conditions, validations and links of the sheet.
    static const QRegularExpression refs(QStringLiteral("(\\s(?:ref|sqref)=\")([^\"]*)(\")"));
    QString suffix;
    qsizetype last = 0;
    auto it = refs.globalMatch(s.Suffix);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        suffix += s.Suffix.mid(last, m.capturedStart() - last) + m.captured(1) +
                  ShiftFormulaRows(m.captured(2), name, true, at, count) + m.captured(3);
        last = m.capturedEnd();
    }
    s.Suffix = suffix + s.Suffix.mid(last);
}

// Adds a row before `row` that looks like the one it pushes down: the same row attributes, styles
// and formulas, but no values. When nothing was pushed down, the new row stays empty.
void TXlsxPackage::InsertRowFilled(int sheet, int row)
{
    ShiftRows(sheet, row, 1);
    TXlsxSheet &s = Sheet(sheet);
    const auto below = s.Rows.find(row + 1);
    TXlsxRow &added = s.Rows[row];
    if (below == s.Rows.end()) return;
    added.Attributes = below->second.Attributes;
    for (const auto &[column, cell] : below->second.Cells) {
        TXlsxCell &copy = added.Cells[column];
        copy.Style = cell.Style;
        if (!cell.Formula.isEmpty()) {
            // The source row now sits one below the new one and its formulas have already been
            // shifted, so they are copied one row up. A "A5*B5" in row 5 has become "A6*B6" in row
            // 6 and is written as "A5*B5" in the new row 5.
            copy.Formula = TranslateFormula(cell.Formula, -1, 0);
            copy.ValueKind = TXlsxCell::Number;
        }
    }
    // The new row did not exist when ShiftRows updated the sets, so it has to be entered here for
    // later shifts to find its formulas.
    ClassifyRow(s, row, added);
}

void TXlsxPackage::DeleteRow(int sheet, int row)
{
    ShiftRows(sheet, row, -1);
}

// Only collects the picture; WritePictures places it when saving, so until then it can move with
// its rows. The size is that of the image in pixels. A null image is ignored.
void TXlsxPackage::AddPicture(int sheet, int row, int column, const QImage &image)
{
    if (image.isNull()) return;
    TXlsxPicture picture;
    picture.Sheet = sheet;
    picture.Row = row;
    picture.Column = column;
    picture.Width = image.width();
    picture.Height = image.height();
    // The buffer writes straight into the picture's own byte array, so the picture may be added to
    // the list only after the image has been saved.
    QBuffer buffer(&picture.Png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw Exception(QStringLiteral("A picture cannot be placed on the sheet."));
    m_pictures << picture;
}

namespace {

const QString kRelNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kDrawingNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
const QString kDrawingMainNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");

/// A part name not in use: `pattern` with the first free number.
QString FreePartName(const QMap<QString, QByteArray> &parts, const QString &pattern)
{
    // Looks in the map handed in, which already holds the parts added during the same save, so two
    // pictures do not get the same name.
    for (int n = 1;; ++n) {
        const QString name = pattern.arg(n);
        if (!parts.contains(name)) return name;
    }
}

/// Adds a relationship of `source` (its relationships part is made when missing); returns its
/// id.
QString AddRelationship(QMap<QString, QByteArray> &parts, QStringList &names, const QString &source,
                        const QString &type, const QString &target)
{
    const QString relsPart = RelsOf(source);
    QString rels = QString::fromUtf8(parts.value(relsPart));
    if (rels.isEmpty()) {
        rels = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                              "2006/relationships\"></Relationships>");
        // A new relationships part has to be entered in the name list as well; an existing one is
        // there already.
        names << relsPart;
    }
    // An empty list may be written as a single self-closed tag. It is opened up first, because the
    // insertion below needs a closing tag to put the entry in front of.
    static const QRegularExpression empty(QStringLiteral("<Relationships([^>]*)/>"));
    rels.replace(empty, QStringLiteral("<Relationships\\1></Relationships>"));
    // Ids need to be unique only within one relationships part, so the search covers this part
    // alone.
    const auto existing = ReadRels(rels.toUtf8());
    int n = 1;
    while (existing.contains(QStringLiteral("rIdLvPic%1").arg(n))) ++n;
    const QString id = QStringLiteral("rIdLvPic%1").arg(n);
    // The slash in front of the target makes it count from the package root, which fits the full
    // part names used here.
    rels.replace(QStringLiteral("</Relationships>"),
                 QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"/%3\"/>"
                                "</Relationships>")
                     .arg(id, type, target));
    parts.insert(relsPart, rels.toUtf8());
    return id;
}

} // namespace

// Puts the collected pictures into the drawings of their sheets. It works on the copies made by
// Save and expects the edited sheets to be in `parts` already, since it reads and extends their
// text. The members stay unchanged, so the pictures are written again at the next save.
void TXlsxPackage::WritePictures(QMap<QString, QByteArray> &parts, QStringList &names) const
{
    if (m_pictures.isEmpty()) return;
    QString types = QString::fromUtf8(parts.value(kContentTypes));
    if (!types.contains(QStringLiteral("Extension=\"png\""), Qt::CaseInsensitive))
        types.replace(QStringLiteral("</Types>"),
                      QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                     "</Types>"));
    // Counts on across all sheets, so the added shapes do not share an id; the first one gets
    // 1001.
    int shapeId = 1000;
    for (size_t index = 0; index < m_sheets.size(); ++index) {
        QList<TXlsxPicture> pictures;
        for (const TXlsxPicture &p : m_pictures)
            if (p.Sheet == int(index)) pictures << p;
        if (pictures.isEmpty()) continue;
        const QString sheetPart = m_sheets[index].Part;
        QString sheet = QString::fromUtf8(parts.value(sheetPart));
        // A sheet with a drawing of its own gets the pictures into that drawing.
        static const QRegularExpression own(
            QStringLiteral("<(?:\\w+:)?drawing\\s[^>]*?\\b\\w+:id=\"([^\"]*)\""));
        const QRegularExpressionMatch drawn = own.match(sheet);
        QString drawingPart;
        if (drawn.hasMatch()) {
            // The drawing element holds only an id, which the sheet's relationships turn into the
            // part.
            const auto rels = ReadRels(parts.value(RelsOf(sheetPart)));
            const QString target = rels.value(drawn.captured(1)).second;
            if (!target.isEmpty()) drawingPart = PartOf(sheetPart, target);
            if (!parts.contains(drawingPart)) continue; // a broken package: left as it is
        } else {
            drawingPart = FreePartName(parts, QStringLiteral("xl/drawings/drawing%1.xml"));
            // An empty drawing with its closing tag in place, so the anchors can be inserted the
            // same way as into an existing one.
            parts.insert(drawingPart,
                         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                        "standalone=\"yes\"?>\n<xdr:wsDr xmlns:xdr=\"%1\" "
                                        "xmlns:a=\"%2\"></xdr:wsDr>")
                             .arg(kDrawingNamespace, kDrawingMainNamespace)
                             .toUtf8());
            names << drawingPart;
            types.replace(QStringLiteral("</Types>"),
                          QStringLiteral("<Override PartName=\"/%1\" ContentType=\"application/"
                                         "vnd.openxmlformats-officedocument.drawing+xml\"/>"
                                         "</Types>")
                              .arg(drawingPart));
            const QString id = AddRelationship(
                parts, names, sheetPart, kRelNamespace + QStringLiteral("/drawing"), drawingPart);
            // The drawing's place among the sheet's elements: before the ones that follow it.
            static const QRegularExpression after(QStringLiteral(
                "<(\\w+:)?(?:legacyDrawing|legacyDrawingHF|drawingHF|picture|oleObjects|controls|"
                "webPublishItems|tableParts|extLst)[\\s>/]|</(\\w+:)?worksheet>"));
            const QRegularExpressionMatch m = after.match(sheet);
            if (!m.hasMatch()) continue;
            // The prefix stands in group 1 when a following element was found and in group 2 when
            // it was the end of the sheet. The new element has to carry the same one to belong to
            // the sheet's namespace.
            const QString prefix = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            sheet.insert(m.capturedStart(),
                         QStringLiteral("<%1drawing xmlns:r=\"%2\" r:id=\"%3\"/>")
                             .arg(prefix, kRelNamespace, id));
            parts.insert(sheetPart, sheet.toUtf8());
        }
        QString anchors;
        for (const TXlsxPicture &p : std::as_const(pictures)) {
            const QString media = FreePartName(parts, QStringLiteral("xl/media/image%1.png"));
            parts.insert(media, p.Png);
            names << media;
            const QString id = AddRelationship(parts, names, drawingPart,
                                               kRelNamespace + QStringLiteral("/image"), media);
            // An inch is 914400 EMU, and 914400 / 96 = 9525 per pixel; a picture 200 pixels wide
            // becomes 1905000. The product is taken in 64 bits because large images would exceed
            // an int.
            ++shapeId;
            // The size in EMU at 96 pixels to the inch.
            const qint64 cx = qint64(p.Width) * 9525, cy = qint64(p.Height) * 9525;
            // Each anchor declares its namespaces itself, so it is valid in an existing drawing
            // whatever prefixes that one uses. Columns and rows are counted from 0 here, hence the
            // subtraction; the successive arg calls fill the lowest open number, so their order
            // must follow %4 to %9.
            anchors +=
                QStringLiteral(
                    "<xdr:oneCellAnchor xmlns:xdr=\"%1\" xmlns:a=\"%2\" xmlns:r=\"%3\">"
                    "<xdr:from><xdr:col>%4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%5</xdr:row>"
                    "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"%6\" cy=\"%7\"/><xdr:pic>"
                    "<xdr:nvPicPr><xdr:cNvPr id=\"%8\" name=\"Picture %8\"/><xdr:cNvPicPr>"
                    "<a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill>"
                    "<a:blip r:embed=\"%9\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>"
                    "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%6\" cy=\"%7\"/>"
                    "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>"
                    "</xdr:pic><xdr:clientData/></xdr:oneCellAnchor>")
                    .arg(kDrawingNamespace, kDrawingMainNamespace, kRelNamespace)
                    .arg(p.Column - 1)
                    .arg(p.Row - 1)
                    .arg(cx)
                    .arg(cy)
                    .arg(shapeId)
                    .arg(id);
        }
        QString drawing = QString::fromUtf8(parts.value(drawingPart));
        static const QRegularExpression close(QStringLiteral("</(\\w+:)?wsDr>"));
        const QRegularExpressionMatch end = close.match(drawing);
        if (!end.hasMatch()) continue;
        drawing.insert(end.capturedStart(), anchors);
        parts.insert(drawingPart, drawing.toUtf8());
    }
    parts.insert(kContentTypes, types.toUtf8());
}

// Puts the sheet together again from the kept text and the rows. Rows and cells come out in
// ascending order, as the format expects, because the maps are ordered by number.
QByteArray TXlsxPackage::SheetXml(const TXlsxSheet &sheet) const
{
    QByteArray out = sheet.Prefix.toUtf8();
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.writeStartElement(QStringLiteral("sheetData"));
    for (const auto &[number, row] : sheet.Rows) {
        // Reading or setting cells can leave rows without content in the map; they are left out of
        // the file.
        if (row.Cells.empty() && row.Attributes.isEmpty()) continue;
        w.writeStartElement(QStringLiteral("row"));
        w.writeAttribute(QStringLiteral("r"), QString::number(number));
        for (const auto &[name, value] : row.Attributes) w.writeAttribute(name, value);
        for (const auto &[column, cell] : row.Cells) {
            w.writeStartElement(QStringLiteral("c"));
            // The address is built from the map keys, so moved rows get the right one without any
            // change to their cells.
            w.writeAttribute(QStringLiteral("r"), ColumnLetters(column) + QString::number(number));
            if (!cell.Style.isEmpty()) w.writeAttribute(QStringLiteral("s"), cell.Style);
            const bool hasFormula = !cell.Formula.isEmpty();
            switch (cell.ValueKind) {
                case TXlsxCell::SharedText:
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                    break;
                case TXlsxCell::Text:
                    // A text typed in directly is written as an inline string. With a formula the
                    // type "str" is used, which describes the result of a formula.
                    w.writeAttribute(QStringLiteral("t"), hasFormula ? QStringLiteral("str")
                                                                     : QStringLiteral("inlineStr"));
                    break;
                case TXlsxCell::FormulaText:
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("str"));
                    break;
                case TXlsxCell::Boolean:
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
                    break;
                case TXlsxCell::Error:
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("e"));
                    break;
                default:
                    break;
            }
            // A formula's last result is left to the reader, which calculates on opening.
            if (hasFormula) {
                w.writeTextElement(QStringLiteral("f"), cell.Formula);
            } else if (cell.ValueKind == TXlsxCell::Text) {
                w.writeStartElement(QStringLiteral("is"));
                w.writeStartElement(QStringLiteral("t"));
                // Without this attribute a reader may drop the blanks at the start and end of the
                // text.
                if (cell.Value != cell.Value.trimmed())
                    w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                w.writeCharacters(cell.Value);
                w.writeEndElement();
                w.writeEndElement();
            } else if (cell.ValueKind != TXlsxCell::Empty) {
                w.writeTextElement(QStringLiteral("v"), cell.Value);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    out += data;
    out += sheet.Suffix.toUtf8();
    return out;
}

// Rewrites only the sheet list, the defined names and the calculation setting in the workbook
// part; the remaining text is kept as loaded.
QString TXlsxPackage::WorkbookXml() const
{
    QString xml = QString::fromUtf8(m_parts.value(m_workbookPart));
    QString sheets;
    {
        QXmlStreamWriter w(&sheets);
        w.writeStartElement(QStringLiteral("sheets"));
        // The order is that of the list in memory. It matters because the local sheet numbers of
        // the names are positions in it.
        for (const SheetInfo &s : m_sheets) {
            w.writeEmptyElement(QStringLiteral("sheet"));
            w.writeAttribute(QStringLiteral("name"), s.Name);
            w.writeAttribute(QStringLiteral("sheetId"), s.SheetId);
            for (const auto &[name, value] : s.Attributes) w.writeAttribute(name, value);
            w.writeAttribute(QStringLiteral("r:id"), s.RelId);
        }
        w.writeEndElement();
    }
    QString names;
    // Without names no element is made at all, and one in the loaded text is then replaced by
    // nothing.
    if (!m_names.isEmpty()) {
        QXmlStreamWriter w(&names);
        w.writeStartElement(QStringLiteral("definedNames"));
        for (const TXlsxName &n : m_names) {
            w.writeStartElement(QStringLiteral("definedName"));
            w.writeAttribute(QStringLiteral("name"), n.Name);
            if (n.LocalSheet >= 0)
                w.writeAttribute(QStringLiteral("localSheetId"), QString::number(n.LocalSheet));
            for (const auto &[name, value] : n.Attributes) w.writeAttribute(name, value);
            w.writeCharacters(n.RefersTo);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    static const QRegularExpression sheetsRe(
        QStringLiteral("<sheets\\b[^>]*>.*?</sheets>|<sheets/>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression namesRe(
        QStringLiteral("<definedNames\\b[^>]*>.*?</definedNames>|<definedNames/>"),
        QRegularExpression::DotMatchesEverythingOption);
    xml.replace(sheetsRe, sheets);
    if (namesRe.match(xml).hasMatch())
        xml.replace(namesRe, names);
    else
        xml.replace(QStringLiteral("</sheets>"), QStringLiteral("</sheets>") + names);
    // The formulas are calculated when the workbook is opened.
    static const QRegularExpression calc(QStringLiteral("<calcPr\\b[^>]*/>"));
    const QRegularExpressionMatch m = calc.match(xml);
    if (m.hasMatch())
        xml.replace(
            m.capturedStart(), m.capturedLength(),
            WithAttribute(m.captured(0), QStringLiteral("fullCalcOnLoad"), QStringLiteral("1")));
    return xml;
}

// Builds the package from a copy of the parts, so pictures and formats are not merged into the
// loaded data and saving twice does not add them twice.
void TXlsxPackage::Save(const QString &fileName)
{
    QMap<QString, QByteArray> parts = m_parts;
    QStringList names = m_partNames;
    for (const SheetInfo &s : m_sheets)
        if (s.Data) parts.insert(s.Part, SheetXml(*s.Data));
    // Has to follow the loop above: it inserts the drawing element into the sheets' new text,
    // which would be overwritten if the order were reversed.
    WritePictures(parts, names);
    parts.insert(m_workbookPart, WorkbookXml().toUtf8());
    // The stored calculation order no longer fits the cells.
    const QString chain = QStringLiteral("xl/calcChain.xml");
    if (parts.contains(chain)) {
        // The part, its content type and its relationship go together; an entry left without its
        // part would make the package invalid. The spreadsheet program builds the calculation
        // order again by itself.
        parts.remove(chain);
        names.removeAll(chain);
        static const QRegularExpression override(
            QStringLiteral("<Override[^>]*PartName=\"/xl/calcChain.xml\"[^>]*/>"));
        static const QRegularExpression rel(QStringLiteral("<Relationship[^>]*calcChain[^>]*/>"));
        parts[kContentTypes] =
            QString::fromUtf8(parts.value(kContentTypes)).remove(override).toUtf8();
        const QString relsPart = RelsOf(m_workbookPart);
        parts[relsPart] = QString::fromUtf8(parts.value(relsPart)).remove(rel).toUtf8();
    }
    QByteArray &types = parts[kContentTypes];
    // A workbook made from a template must not announce itself as one. With macros the
    // macro-enabled kind is kept, only "template" becomes "sheet".
    types.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");
    types.replace("ms-excel.template.macroEnabled.main+xml",
                  "ms-excel.sheet.macroEnabled.main+xml");
    if (!m_newStyles.isEmpty()) {
        QString styles = QString::fromUtf8(parts.value(QStringLiteral("xl/styles.xml")));
        const QRegularExpressionMatch m = CellXfsPattern().match(styles);
        if (m.hasMatch()) {
            // The count attribute has to agree with the list, so it is worked out from the loaded
            // formats plus the new ones. These are appended at the end, which leaves the numbers
            // of the existing formats valid and gives the new ones the numbers DateStyle handed
            // out.
            const int count = int(XfElements(m.captured(2)).size() + m_newStyles.size());
            const QString open = WithAttribute(QStringLiteral("<cellXfs") + m.captured(1) + u'>',
                                               QStringLiteral("count"), QString::number(count));
            styles.replace(m.capturedStart(), m.capturedLength(),
                           open + m.captured(2) + m_newStyles.join(QString()) +
                               QStringLiteral("</cellXfs>"));
            parts.insert(QStringLiteral("xl/styles.xml"), styles.toUtf8());
        }
    }
    if (!WriteZipParts(fileName, names, parts)) PackageError(fileName, QStringLiteral("written"));
}
