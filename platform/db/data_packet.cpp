/*
 * Saves a record store and its index definitions as an XML document or as a checksummed binary
 * block, and loads either one back. Writing walks the store recursively, nested tables included.
 * The XML path first looks for text the code page cannot hold, then writes the rows, then puts the
 * header in front of them, since the header depends on both earlier passes. Loading runs
 * definitions first and rows second, because row values are decoded through the field types, and
 * ends by rebuilding the store's change log from the row states. Input that breaks the format ends
 * in an EDatabaseError.
 */
#include "platform/db/data_packet.h"

#include "platform/db/db_error.h"
#include "platform/rtl/codepage.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <zlib.h>

namespace {

// Bounds the recursion over nested tables in both directions. The top level is depth 0, so depth
// 32 is still accepted and depth 33 throws.
constexpr int kMaxNesting = 32;

// Reports input that breaks the packet format. Because it does not return, a caller may use it as
// the last statement of a function that has a result, as BinReader::value does.
[[noreturn]] void bad(const QString &what)
{
    throw EDatabaseError(QStringLiteral("Invalid data packet: %1").arg(what));
}

// --- shared helpers --------------------------------------------------------------------------------

const QDate kDayZero(1899, 12, 30);
// The days the XML form can write ("yyyyMMdd": the years 1 to 9999).
constexpr double kFirstDay = -693593.0;     // 0001-01-01
// Exclusive bound: the last value accepted lies just below it, late on 9999-12-31.
constexpr double kDayAfterLast = 2958466.0; // 10000-01-01

// False for values outside the years 1 to 9999 (and for NaN and infinities).
bool dateTimeOf(double dt, QDateTime &out)
{
    // The extra day below kFirstDay is needed because the time of a negative value points away
    // from zero: -693593.75 is 0001-01-01 at 18:00. Writing the test as a negated "inside" check
    // makes NaN fail, since its comparisons are false.
    if (!(dt > kFirstDay - 1 && dt < kDayAfterLast)) return false;
    // The whole part is the day and the size of the fraction is the time, for negative values too:
    // -1.25 gives day -1 (1899-12-29) and 0.25 of a day, which is 21600000 ms or 06:00.
    const double day = std::trunc(dt);
    qint64 ms = qint64(std::llround(std::fabs(dt - day) * 86400000.0));
    QDate d = kDayZero.addDays(qint64(day));
    // Rounding to whole milliseconds can reach a full day, which QTime cannot hold. 1.999999999999
    // rounds to 86400000 ms, so it becomes midnight of day 2, 1900-01-01.
    if (ms >= 86400000) {
        ms -= 86400000;
        d = d.addDays(1);
    }
    // Checked again after the carry, which can move the last instant of 9999-12-31 into the year
    // 10000.
    if (d.year() < 1 || d.year() > 9999) return false;
    out = QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
    return true;
}

// The inverse of dateTimeOf. Before day zero the time is subtracted, so 1899-12-29 06:00 gives -1
// - 0.25 = -1.25, the value dateTimeOf splits back into the same day and time.
double dateTimeValue(const QDate &d, int msecs)
{
    const double days = double(kDayZero.daysTo(d));
    const double frac = msecs / 86400000.0;
    return days < 0 ? days - frac : days + frac;
}

// Reads `count` decimal digits at `pos`; false when any is not a digit.
bool digitsAt(QStringView s, qsizetype pos, int count, int &out)
{
    if (pos < 0 || pos + count > s.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        // Compares with the ASCII digits alone, so digits of other scripts are refused. `out` is
        // written after the last digit has passed, which leaves it unchanged on failure.
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

// "yyyyMMdd" or "yyyy-MM-dd".
bool parseDate(QStringView s, QDate &out)
{
    int y, m, d;
    // The length picks the form, so the positions read below are known to lie inside the text.
    if (s.size() == 8) {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, m) || !digitsAt(s, 6, 2, d)) return false;
    } else if (s.size() == 10 && s[4] == u'-' && s[7] == u'-') {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return false;
    } else {
        return false;
    }
    // Digits in the right places may still name no real day: "20230230" parses to 2023, 2 and 30,
    // and isValid() then rejects it.
    out = QDate(y, m, d);
    return out.isValid();
}

// "HH:mm:ss", followed by nothing, by three digits of milliseconds ("HH:mm:sszzz") or by "."
// and one to three digits.
bool parseTime(QStringView s, int &msecs)
{
    int h, m, sec, ms = 0;
    // The length test must come first, because s[2] and s[5] are read without any other bounds
    // check. Hour 24 and second 60 are refused.
    if (s.size() < 8 || s[2] != u':' || s[5] != u':' || !digitsAt(s, 0, 2, h) ||
        !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 2, sec) || h > 23 || m > 59 || sec > 59)
        return false;
    const QStringView rest = s.mid(8);
    if (rest.size() == 3) {
        if (!digitsAt(rest, 0, 3, ms)) return false;
    } else if (!rest.isEmpty()) {
        const qsizetype n = rest.size() - 1;
        if (rest[0] != u'.' || n < 1 || n > 3 || !digitsAt(rest, 1, int(n), ms)) return false;
        for (qsizetype k = n; k < 3; ++k) ms *= 10;
    }
    // "01:02:03.5" arrives here with ms scaled from 5 to 500, so the result is ((1 * 60 + 2) * 60
    // + 3) * 1000 + 500 = 3723500.
    msecs = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    return true;
}

// Strict base64: anything else than the alphabet and its padding is a damaged value.
bool fromBase64(QStringView text, QByteArray &out)
{
    // Without the abort option Qt skips characters outside the alphabet and returns whatever is
    // left. Characters beyond Latin-1 turn into '?' in toLatin1, which is outside the alphabet too
    // and so is also refused.
    auto r =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return false;
    out = std::move(*r);
    return true;
}

// --- XML names --------------------------------------------------------------------------------------

bool isNameChar(QChar c, bool first)
{
    if (c.isLetter() || c == QLatin1Char('_')) return true;
    if (first) return false;
    return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Field names that are not XML names are written with "_xHHHH_" for each bad character.
QString encodeName(const QString &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // An underscore before an "x" is escaped itself, so a name that really contains "_x"
        // cannot be taken for an escape: "a_x" becomes "a_x005F_x".
        const bool escapeUnderscore =
            c == QLatin1Char('_') && name.mid(i, 2) == QLatin1String("_x");
        // `out` is empty just for the first character, which has the stricter rule: "1st item"
        // becomes "_x0031_st_x0020_item". The upper-casing is meant for the hex digits, so the
        // marker's own "x" is put back in lower case afterwards.
        if (isNameChar(c, out.isEmpty()) && !escapeUnderscore)
            out += c;
        else
            out += QStringLiteral("_x%1_")
                       .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(QLatin1String("_X"), QLatin1String("_x"));
    }
    return out;
}

// Escapes text for a double-quoted attribute value. Tab, line feed and carriage return go out as
// character references because an XML parser turns the literal characters into spaces inside
// attributes, which would change the stored text.
void escapeInto(QString &out, const QString &text)
{
    out.reserve(out.size() + text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\t':
                out += QLatin1String("&#9;");
                break;
            case '\n':
                out += QLatin1String("&#10;");
                break;
            case '\r':
                out += QLatin1String("&#13;");
                break;
            default:
                out += c;
        }
    }
}

// --- field types in XML ---------------------------------------------------------------------------------

struct XmlType {
    // nullptr marks a type that cannot be stored in a packet. Both writers and the binary reader
    // test for it.
    const char *fieldtype;
    const char *subtype; // nullptr: none
};

// The one table for both directions: fieldTypeOfXml searches it to turn names back into types, and
// the binary form uses it as the list of storable types. Two types must not share the same pair of
// names, or the one with the lower number would win when reading.
XmlType xmlTypeOf(TFieldType t)
{
    switch (t) {
        case ftString:
            return {"string", nullptr};
        case ftFixedChar:
            return {"string", "FixedChar"};
        case ftWideString:
            return {"string.uni", nullptr};
        case ftGuid:
            return {"string", "Guid"};
        case ftSmallint:
            return {"i2", nullptr};
        case ftInteger:
            return {"i4", nullptr};
        case ftWord:
            return {"ui2", nullptr};
        case ftAutoInc:
            return {"i4", "Autoinc"};
        case ftLargeint:
            return {"i8", nullptr};
        case ftBoolean:
            return {"boolean", nullptr};
        case ftFloat:
            return {"r8", nullptr};
        case ftCurrency:
            return {"r8", "Money"};
        case ftBCD:
            return {"fixed", nullptr};
        case ftFMTBcd:
            return {"fixedFMT", nullptr};
        case ftDate:
            return {"date", nullptr};
        case ftTime:
            return {"time", nullptr};
        case ftDateTime:
            return {"datetime", nullptr};
        case ftTimeStamp:
            return {"SQLdateTime", nullptr};
        case ftBytes:
            return {"bytes", nullptr};
        case ftVarBytes:
            return {"bytes", "VarBytes"};
        case ftBlob:
            return {"bin.hex", "Binary"};
        case ftMemo:
            return {"bin.hex", "Text"};
        case ftGraphic:
            return {"bin.hex", "Graphics"};
        case ftFmtMemo:
            return {"bin.hex", "Formatted"};
        case ftParadoxOle:
            return {"bin.hex", "Ole"};
        case ftDBaseOle:
            return {"bin.hex", "dBASEOle"};
        case ftTypedBinary:
            return {"bin.hex", "TypedBinary"};
        case ftOraBlob:
            return {"bin.hex", "OraBlob"};
        case ftOraClob:
            return {"bin.hex", "OraClob"};
        case ftDataSet:
            return {"nested", nullptr};
        case ftVariant:
            return {"variant", nullptr};
        default:
            return {nullptr, nullptr};
    }
}

TFieldType fieldTypeOfXml(const QString &fieldtype, const QString &subtype)
{
    // The first pass wants an exact pair, so "string" with "Guid" gives ftGuid. A subtype missing
    // from the table matches nothing here and falls through to the looser rules below, where
    // "string" alone decides for ftString.
    for (int i = 0; i < kFieldTypeCount; ++i) {
        const XmlType x = xmlTypeOf(TFieldType(i));
        if (!x.fieldtype || fieldtype != QLatin1String(x.fieldtype)) continue;
        if (x.subtype ? subtype.compare(QLatin1String(x.subtype), Qt::CaseInsensitive) == 0
                      : subtype.isEmpty())
            return TFieldType(i);
    }
    // Types written by other producers of this format.
    if (fieldtype == QLatin1String("i1") || fieldtype == QLatin1String("ui1")) return ftSmallint;
    // Unsigned 32-bit values reach 4294967295, beyond a signed 32-bit integer, so they take the
    // 64-bit type.
    if (fieldtype == QLatin1String("ui4")) return ftLargeint;
    if (fieldtype == QLatin1String("i8") || fieldtype == QLatin1String("ui8")) return ftLargeint;
    if (fieldtype == QLatin1String("r4")) return ftFloat;
    if (fieldtype == QLatin1String("string")) return ftString;
    if (fieldtype == QLatin1String("string.uni")) return ftWideString;
    if (fieldtype == QLatin1String("bin.hex")) {
        // "WideText" tells how the text is encoded and not which kind of memo it was, so it maps
        // to ftMemo. The encoding itself is remembered apart from the type, in
        // XmlReader::m_widePaths.
        if (subtype.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0) return ftMemo;
        return ftBlob;
    }
    if (fieldtype == QLatin1String("bytes")) return ftBytes;
    if (fieldtype == QLatin1String("r8")) return ftFloat;
    if (fieldtype == QLatin1String("i4")) return ftInteger;
    return ftUnknown;
}

// Variant fields have no fixed type, so each value carries a one-letter tag: the integer 42
// becomes "I:42". Types without a tag of their own are stored as strings and come back as strings.
// Both packet forms use this text.
QString variantText(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
            return QStringLiteral("I:") + QString::number(v.toInt());
        case QMetaType::LongLong:
            return QStringLiteral("L:") + QString::number(v.toLongLong());
        case QMetaType::Double:
            // 17 significant digits are enough to restore a double exactly.
            return QStringLiteral("F:") + QString::number(v.toDouble(), 'g', 17);
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("B:1") : QStringLiteral("B:0");
        case QMetaType::QByteArray:
            return QStringLiteral("X:") + QString::fromLatin1(v.toByteArray().toBase64());
        default:
            return QStringLiteral("S:") + v.toString();
    }
}

// Reads the text made by variantText: "L:7" has its tag at 0, the colon at 1 and the body "7" from
// 2. Text shorter than two characters or with an unknown tag fails, while "S:" is a valid empty
// string. After a failed number `out` may hold 0, so callers must go by the result.
bool variantFromText(QStringView t, QVariant &out)
{
    if (t.size() < 2 || t[1] != QLatin1Char(':')) return false;
    const QStringView body = t.mid(2);
    bool ok = true;
    switch (t[0].unicode()) {
        case 'I':
            out = body.toInt(&ok);
            break;
        case 'L':
            out = body.toLongLong(&ok);
            break;
        case 'F':
            out = body.toDouble(&ok);
            break;
        case 'B':
            out = body == QLatin1String("1");
            break;
        case 'X': {
            QByteArray b;
            ok = fromBase64(body, b);
            out = b;
            break;
        }
        case 'S':
            out = body.toString();
            break;
        default:
            return false;
    }
    return ok;
}

// Names the blob types whose content is text. The memo cases of xmlValueText must cover the same
// types, since the wide flag found for them takes effect there.
bool isTextBlob(TFieldType t)
{
    return t == ftMemo || t == ftFmtMemo || t == ftOraClob;
}

// Expects a valid value: rowAttrs leaves out nulls and nested tables before calling. `wide`
// matters for the text blob types alone.
QString xmlValueText(const QVariant &v, TFieldType t, bool wide)
{
    switch (t) {
        case ftBoolean:
            return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            // Gives the shortest text that reads back as the same double, so 0.1 is written as
            // "0.1" and not with a tail of digits.
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp: {
            QDateTime dt;
            // The text form has four year digits, so a value outside the years 1 to 9999 stops the
            // save. rowAttrs adds the field name to the message.
            if (!dateTimeOf(v.toDouble(), dt))
                throw EDatabaseError(
                    QStringLiteral("Date value %1 is out of range").arg(v.toDouble(), 0, 'g', 17));
            // The value 1.5 gives "18991231" for ftDate, "12:00:00000" for ftTime and
            // "18991231T12:00:00000" for the two combined types. The milliseconds follow the
            // seconds without a dot, a form parseTime accepts.
            if (t == ftDate) return dt.date().toString(QStringLiteral("yyyyMMdd"));
            if (t == ftTime) return dt.time().toString(QStringLiteral("HH:mm:sszzz"));
            return dt.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T') +
                   dt.time().toString(QStringLiteral("HH:mm:sszzz"));
        }
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
            return QString::fromLatin1(v.toByteArray().toBase64());
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob: {
            const QString s = v.toString();
            // A field whose text the ANSI code page cannot hold goes as UTF-16 ("WideText").
            if (!wide) return QString::fromLatin1(CodePageEncode(s).toBase64());
            // Low byte first, whatever the host's byte order: the euro sign U+20AC becomes the
            // bytes AC 20. The array may start uninitialized because the loop fills both bytes of
            // every character.
            QByteArray utf16(s.size() * 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < s.size(); ++i) {
                utf16[2 * i] = char(s[i].unicode() & 0xFF);
                utf16[2 * i + 1] = char(s[i].unicode() >> 8);
            }
            return QString::fromLatin1(utf16.toBase64());
        }
        case ftVariant:
            return variantText(v);
        default:
            // Leaves the plain strings and the integers, whose own text form is what the reader
            // parses.
            return v.toString();
    }
}

// One value of a row; false when the text is no value of the type.
bool xmlValueOf(QStringView text, TFieldType t, bool wide, QVariant &out)
{
    bool ok = true;
    switch (ValueKindOf(t)) {
        case TValueKind::Text:
            // Plain strings stand in the attribute as they are, since the document is UTF-8. Text
            // blobs are base64 over either code page bytes or UTF-16.
            if (!IsBlobFieldType(t)) {
                out = text.toString();
            } else {
                QByteArray b;
                if (!fromBase64(text, b)) return false;
                if (!wide) {
                    out = CodePageDecode(b);
                } else {
                    // A UTF-16 unit takes two bytes, so an odd count means the value is damaged.
                    if (b.size() % 2) return false;
                    QString s(b.size() / 2, Qt::Uninitialized);
                    // The quint8 casts keep a byte of 0x80 or more from being sign-extended, which
                    // would spoil the other half of the unit. AC 20 gives 0xAC | 0x2000 = 0x20AC.
                    for (qsizetype i = 0; i < s.size(); ++i)
                        s[i] = QChar(char16_t(quint8(b[2 * i]) | (quint8(b[2 * i + 1]) << 8)));
                    out = s;
                }
            }
            break;
        case TValueKind::Int32:
            out = text.toInt(&ok);
            break;
        case TValueKind::Int64:
            out = text.toLongLong(&ok);
            break;
        case TValueKind::Bool:
            // The writer produces TRUE and FALSE; "1" and "0" and other letter cases are accepted
            // as well. Other text is an error and not false.
            if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
                text == QLatin1String("1"))
                out = true;
            else if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 ||
                     text == QLatin1String("0"))
                out = false;
            else
                ok = false;
            break;
        case TValueKind::Float:
            out = text.toDouble(&ok);
            break;
        case TValueKind::DateTime: {
            // A time without a date stays on day zero, so the value is the bare fraction:
            // "06:00:00" gives 21600000 / 86400000 = 0.25.
            QDate d = kDayZero;
            int ms = 0;
            if (t == ftTime) {
                ok = parseTime(text, ms);
            } else if (const qsizetype tpos = text.indexOf(QLatin1Char('T')); tpos >= 0) {
                ok = parseDate(text.left(tpos), d) && parseTime(text.mid(tpos + 1), ms);
            } else {
                ok = parseDate(text, d);
            }
            out = dateTimeValue(d, ms);
            break;
        }
        case TValueKind::Bytes: {
            QByteArray b;
            ok = fromBase64(text, b);
            out = b;
            break;
        }
        case TValueKind::Any:
            ok = variantFromText(text, out);
            break;
        // Nested tables end here too, because they are child elements of a row and not attribute
        // values.
        default:
            ok = false;
    }
    return ok;
}

// Field paths name a field among the nested definitions: "2" is the third top-level field,
// "2.0" the first child field of it.
QString childPath(const QString &path, int index)
{
    // The empty path stands for the top level and adds no leading dot.
    return path.isEmpty() ? QString::number(index)
                          : path + QLatin1Char('.') + QString::number(index);
}

// --- XML writer -------------------------------------------------------------------------------------------

class XmlWriter {
    // Names and wide flags of one definition list, indexed like its fields, so they need not be
    // worked out again for each row.
    struct Shape {
        QStringList names;
        std::vector<bool> wide;
        // The field path the flags were looked up with; rows() builds the shape again when it is
        // asked for another path.
        QString path;
    };

public:
    // Both fields() and rows() append here. WriteXmlPacket takes the row text away before it
    // starts on the header.
    QString out;
    /// The change log entries ("row original state") of the rows written so far.
    QStringList changeLog;

    // Finds the text fields (at every nesting level) holding text the code page cannot hold;
    // they are written as UTF-16.
    void findWideFields(const TRecordStore &store, const QString &path, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        const TFieldDefs &defs = store.Defs;
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldType t = defs[i].DataType;
            // Text in other field types needs no such care: it is written straight into the UTF-8
            // document and does not go through the code page.
            if (!isTextBlob(t) && t != ftDataSet) continue;
            const QString fieldPath = childPath(path, i);
            // Other nested tables of the same field may already have settled the matter, since
            // they share the path. The text is then not tested again.
            const bool known = m_wide.contains(fieldPath);
            for (const auto &r : store.Records) {
                // A modified row is written in both versions, and the field has a single encoding
                // for both, so the original text counts as much as the current one.
                for (const TRowValues *values : {&r->Values, r->Original.get()}) {
                    // A row may hold fewer values than there are fields; the missing ones count as
                    // null.
                    if (!values || i >= values->size()) continue;
                    const QVariant &v = (*values)[i];
                    if (t == ftDataSet) {
                        // The path does not include the row, so one unencodable memo in a single
                        // nested table makes that field wide in the nested tables of all rows.
                        // That matches the single definition written for them.
                        if (TRecordStorePtr n = NestedStoreOf(v))
                            findWideFields(*n, fieldPath, depth + 1);
                    } else if (!known && v.isValid() && !CodePageFits(v.toString())) {
                        m_wide.insert(fieldPath);
                        break;
                    }
                }
                // One hit settles a text field. A dataset field has to go through all records, as
                // later ones may reveal further wide fields deeper down.
                if (t != ftDataSet && m_wide.contains(fieldPath)) break;
            }
        }
    }

    void fields(const TFieldDefs &defs, const QString &path, int depth)
    {
        out += QLatin1String("<FIELDS>");
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef &d = defs[i];
            XmlType x = xmlTypeOf(d.DataType);
            if (!x.fieldtype)
                throw EDatabaseError(
                    QStringLiteral("Field type %1 of field '%2' cannot be stored in a data packet")
                        .arg(FieldTypeName(d.DataType), d.Name));
            // Tells the reader to decode UTF-16. It must agree with the flags rows() used for the
            // values, so both look in m_wide under the same path.
            if (isTextBlob(d.DataType) && m_wide.contains(childPath(path, i)))
                x.subtype = "WideText";
            out += QLatin1String("<FIELD attrname=\"");
            escapeInto(out, d.Name);
            out += QLatin1String("\" fieldtype=\"");
            out += QLatin1String(x.fieldtype);
            out += QLatin1Char('"');
            // Wide strings give their width in bytes, so a Size of 20 is written as 40 and halved
            // again on reading. For the two BCD types Size holds the decimals: Precision 18 and
            // Size 4 give WIDTH="18" DECIMALS="4".
            if (d.DataType == ftWideString)
                out += QStringLiteral(" WIDTH=\"%1\"").arg(d.Size * 2);
            else if (d.DataType == ftBCD || d.DataType == ftFMTBcd)
                out += QStringLiteral(" WIDTH=\"%1\" DECIMALS=\"%2\"").arg(d.Precision).arg(d.Size);
            else if (FieldTypeHasSize(d.DataType))
                out += QStringLiteral(" WIDTH=\"%1\"").arg(d.Size);
            if (d.Required()) out += QLatin1String(" required=\"true\"");
            if (d.ReadOnly()) out += QLatin1String(" readonly=\"true\"");
            if (d.Attributes.Contains(faHiddenCol)) out += QLatin1String(" hidden=\"true\"");
            if (x.subtype) out += QStringLiteral(" SUBTYPE=\"%1\"").arg(QLatin1String(x.subtype));
            if (d.DataType == ftDataSet) {
                // The children would sit at depth + 1, so the limit is tested before going down.
                // Plain fields at the deepest level are still accepted.
                if (depth >= kMaxNesting)
                    throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
                out += QLatin1Char('>');
                // A dataset field without child definitions still gets an empty FIELDS element.
                fields(d.ChildDefsIfAny() ? *d.ChildDefsIfAny() : TFieldDefs(), childPath(path, i),
                       depth + 1);
                out += QLatin1String("<PARAMS/></FIELD>");
            } else {
                out += QLatin1String("/>");
            }
        }
        out += QLatin1String("</FIELDS>");
    }

    // Writes records as elements named `tag`. The RowState values are 1 for the original of a
    // changed row, 2 for deleted, 4 for inserted, 8 for the changed row itself, and none for an
    // unchanged row. Nested tables come back into this method through row() and nestedChildren().
    void rows(const TRecordStore &store, const QString &tag, const QString &path, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        const TFieldDefs &defs = store.Defs;
        // Nested tables of one field usually share their definitions: their shape is made once.
        Shape &shape = m_shapes[&defs];
        if (shape.names.size() != defs.Count() || shape.path != path) {
            shape.names.clear();
            shape.wide.clear();
            for (int i = 0; i < defs.Count(); ++i) {
                shape.names << encodeName(defs[i].Name);
                shape.wide.push_back(!m_wide.isEmpty() && m_wide.contains(childPath(path, i)));
            }
            shape.path = path;
        }
        for (const auto &r : store.Records) {
            if (r->Deleted) {
                // A row both inserted and deleted since the log began has no lasting effect, so it
                // is left out. The binary writer follows the same rule.
                if (r->Status == usInserted) continue;
                // A deleted row is stored with its original values where it has them, so edits
                // made before the deletion are dropped.
                row(tag, defs, shape, r->Original ? *r->Original : r->Values, 2, nullptr, true,
                    depth);
            } else if (r->Status == usInserted) {
                row(tag, defs, shape, r->Values, 4, nullptr, true, depth);
            } else if (r->Status == usModified && r->Original) {
                // The original must come directly before the changed row: row() notes its number
                // for the change log, and the reader pairs the two by their order. Nested rows go
                // with the changed row alone, so they are not stored twice.
                row(tag, defs, shape, *r->Original, 1, nullptr, false, depth);
                row(tag, defs, shape, r->Values, 8, r->Original.get(), true, depth);
            } else {
                // Also takes a row marked modified that has no original, which is then written as
                // unchanged.
                row(tag, defs, shape, r->Values, 0, nullptr, true, depth);
            }
        }
    }

private:
    void rowAttrs(const TFieldDefs &defs, const Shape &shape, const TRowValues &values)
    {
        for (int i = 0; i < defs.Count(); ++i) {
            const QVariant v = values.value(i);
            // A null leaves no attribute, and the reader takes a missing attribute as null. Nested
            // tables follow as child elements.
            if (!v.isValid() || defs[i].DataType == ftDataSet) continue;
            out += QLatin1Char(' ');
            out += shape.names[i];
            out += QLatin1String("=\"");
            try {
                escapeInto(out, xmlValueText(v, defs[i].DataType, shape.wide[i]));
            } catch (const EDatabaseError &e) {
                // xmlValueText does not know which field it works for, so the name is added to the
                // message here.
                throw EDatabaseError(
                    QStringLiteral("%1 (field '%2')").arg(e.Message(), defs[i].Name));
            }
            out += QLatin1Char('"');
        }
    }

    void nestedChildren(const TFieldDefs &defs, const Shape &shape, const TRowValues &values,
                        int depth)
    {
        for (int i = 0; i < defs.Count(); ++i) {
            if (defs[i].DataType != ftDataSet) continue;
            TRecordStorePtr nested = NestedStoreOf(values.value(i));
            // Empty tables are left out; the reader gives the row an empty table for a missing
            // element.
            if (!nested || nested->Records.empty()) continue;
            out += QLatin1Char('<') + shape.names[i] + QLatin1Char('>');
            // A field "Items" gives <Items><ROWItems .../></Items>. The reader relies on the "ROW"
            // prefix to recognise the inner elements as rows.
            rows(*nested, QStringLiteral("ROW") + shape.names[i], childPath(shape.path, i),
                 depth + 1);
            out += QLatin1String("</") + shape.names[i] + QLatin1Char('>');
        }
    }

    // `nulledFrom` holds the original values when the changed row of a pair is written, and is
    // null otherwise. `withNested` is false for the original of a pair, which keeps its element
    // empty.
    void row(const QString &tag, const TFieldDefs &defs, const Shape &shape,
             const TRowValues &values, int rowState, const TRowValues *nulledFrom, bool withNested,
             int depth)
    {
        // Rows are numbered from 1 in the order they are written, nested rows included; the
        // change log pairs each changed row with its state (and a changed row with its original).
        const qsizetype rowNo = ++m_rowNo;
        // If the original is row 3, the changed row after it is row 4 and is logged as "4 3 8"; an
        // inserted row 5 is logged as "5 0 4". The original gets no entry of its own. Changed rows
        // inside nested tables may overwrite the number, but by then the outer entry has been
        // made.
        if (rowState == 1) m_originalRowNo = rowNo;
        if (rowState == 2 || rowState == 4 || rowState == 8)
            changeLog << QStringLiteral("%1 %2 %3")
                             .arg(rowNo)
                             .arg(rowState == 8 ? m_originalRowNo : 0)
                             .arg(rowState);
        out += QLatin1Char('<') + tag;
        if (rowState) out += QStringLiteral(" RowState=\"%1\"").arg(rowState);
        rowAttrs(defs, shape, values);
        if (nulledFrom) {
            // The reader starts a changed row from a copy of the original, so a missing attribute
            // there means "unchanged". Fields that went from a value to null must therefore be
            // named. Spaces can separate the names because encodeName escapes any space within
            // one.
            QStringList nulls;
            for (int i = 0; i < defs.Count(); ++i)
                if (!values.value(i).isValid() && nulledFrom->value(i).isValid() &&
                    defs[i].DataType != ftDataSet)
                    nulls << shape.names[i];
            if (!nulls.isEmpty())
                out += QStringLiteral(" NullFields=\"%1\"").arg(nulls.join(QLatin1Char(' ')));
        }
        bool hasNested = false;
        // Looks ahead for a nested table with records, which decides between a self-closing tag
        // and an element with content.
        if (withNested)
            for (int i = 0; i < defs.Count() && !hasNested; ++i)
                if (defs[i].DataType == ftDataSet) {
                    TRecordStorePtr n = NestedStoreOf(values.value(i));
                    hasNested = n && !n->Records.empty();
                }
        if (!hasNested) {
            out += QLatin1String("/>");
            return;
        }
        out += QLatin1Char('>');
        nestedChildren(defs, shape, values, depth);
        out += QLatin1String("</") + tag + QLatin1Char('>');
    }

    // Paths of the fields written as UTF-16. findWideFields must have filled the set before rows()
    // and fields() run.
    QSet<QString> m_wide;
    // Keyed by the address of the definitions, so the store must not change its definitions while
    // it is being written.
    std::unordered_map<const TFieldDefs *, Shape> m_shapes;
    qsizetype m_rowNo = 0;
    qsizetype m_originalRowNo = 0;
};

// --- XML reader -------------------------------------------------------------------------------------------

// Adds definitions to a list in place: names are checked for duplicates (without regard to
// case) through a hash, and the list is numbered once at the end.
class DefsBuilder {
public:
    // BeginUpdate and EndUpdate are tied to the object's lifetime, so the list is closed properly
    // even when a damaged field makes the reader throw halfway.
    explicit DefsBuilder(TFieldDefs &defs) : m_defs(defs) { m_defs.BeginUpdate(); }
    ~DefsBuilder() { m_defs.EndUpdate(); }
    DefsBuilder(const DefsBuilder &) = delete;
    DefsBuilder &operator=(const DefsBuilder &) = delete;

    TFieldDef &add(const QString &name)
    {
        // If the set has not grown, the folded name was there before: "Id" and "ID" both fold to
        // "id". The lookup is by hash, so a long field list costs no repeated scans.
        const qsizetype before = m_names.size();
        m_names.insert(name.toCaseFolded());
        if (m_names.size() == before) bad(QStringLiteral("duplicate field '%1'").arg(name));
        // The list owns the new item. The caller fills in the rest through the returned reference.
        auto &d = static_cast<TFieldDef &>(*m_defs.TCollection::Add());
        d.Name = name;
        return d;
    }

private:
    TFieldDefs &m_defs;
    QSet<QString> m_names;
};

// A pull parser over one document. nextChild() steps through the children of the current element,
// and each handler must use up its element to the end tag, either by looping until nextChild()
// returns false or by skipping it. Otherwise the caller would go on reading at the wrong level.
class XmlReader {
public:
    explicit XmlReader(const QByteArray &xml) : m_x(xml) {}

    TDataPacket read()
    {
        TDataPacket p;
        p.Store = std::make_shared<TRecordStore>();
        if (!nextStart() || m_x.name() != QLatin1String("DATAPACKET"))
            bad(QStringLiteral("DATAPACKET expected"));
        bool haveMeta = false;
        while (nextChild()) {
            if (m_x.name() == QLatin1String("METADATA")) {
                metadata(*p.Store, p.Indexes);
                haveMeta = true;
            } else if (m_x.name() == QLatin1String("ROWDATA")) {
                // Row attributes can be decoded only through the field types, so the definitions
                // must have been read already.
                if (!haveMeta) bad(QStringLiteral("ROWDATA before METADATA"));
                rows(*p.Store, shape(p.Store->Defs.Shared(), QString(), 0), 0);
            } else {
                // Unknown elements are passed over, so extra content at this level does not stop
                // the load.
                m_x.skipCurrentElement();
            }
        }
        check();
        if (!haveMeta) bad(QStringLiteral("METADATA missing"));
        // Rows get their status straight from RowState, and the CHANGE_LOG attribute is not read,
        // so the log is made here from the finished records.
        p.Store->RebuildLogFromStatus();
        return p;
    }

private:
    // What reading rows of one definition list needs, made once per list.
    struct Shape {
        // Shared ownership keeps the definitions alive, and with them the names that `byName`
        // points into and the address under which the shape is stored.
        std::shared_ptr<const TFieldDefs> defs;
        QStringList names;              // as written in rows
        // The keys are views and hold no text of their own, so `defs` and `names` must stay
        // unchanged once this is filled.
        QHash<QStringView, int> byName; // names as written and as defined
        std::vector<TFieldType> types;
        std::vector<bool> wide;
        // Not owned: the shapes belong to m_shapes. The entry is nullptr for fields that are not
        // nested tables.
        std::vector<const Shape *> children; // per field: the shape of a nested table's rows
    };

    const Shape &shape(const std::shared_ptr<const TFieldDefs> &defs, const QString &path,
                       int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        auto &slot = m_shapes[defs.get()];
        if (slot) return *slot;
        // The shape is allocated on its own, so `s` and the pointers in `children` stay valid
        // while the recursion below adds more shapes to the map.
        slot = std::make_unique<Shape>();
        Shape &s = *slot;
        s.defs = defs;
        const int n = defs->Count();
        s.types.resize(n);
        s.wide.resize(n);
        s.children.resize(n, nullptr);
        for (int i = 0; i < n; ++i) s.names << encodeName((*defs)[i].Name);
        for (int i = 0; i < n; ++i) {
            const TFieldDef &d = (*defs)[i];
            // A field called "Unit Price" is found both under that name and as "Unit_x0020_Price".
            s.byName.insert(QStringView(d.Name), i);
            s.byName.insert(QStringView(s.names[i]), i);
            s.types[i] = d.DataType;
            s.wide[i] = m_widePaths.contains(childPath(path, i));
            if (d.DataType == ftDataSet) {
                // Every nested table of this field shares one copy of its definitions.
                auto child = std::make_shared<TFieldDefs>(d.ChildDefsIfAny() ? *d.ChildDefsIfAny()
                                                                             : TFieldDefs());
                s.children[i] = &shape(child, childPath(path, i), depth + 1);
            }
        }
        return s;
    }

    // `next` is a guess at the index. The writer puts attributes in field order, so the field
    // after the last match is tried before the hash lookup. Passing the field count turns the
    // guess off. The result is -1 for an unknown name.
    int fieldIndex(const Shape &s, QStringView name, int next) const
    {
        if (next < s.names.size() && s.names[next] == name) return next;
        const auto it = s.byName.constFind(name);
        return it == s.byName.constEnd() ? -1 : *it;
    }

    // QXmlStreamReader records errors instead of throwing, and its calls then return false just as
    // they do at the end of an element. This check tells the two apart, so cut-off input is not
    // taken for a complete packet.
    void check()
    {
        if (m_x.hasError())
            bad(QStringLiteral("%1 at line %2").arg(m_x.errorString()).arg(m_x.lineNumber()));
    }

    // Moves over the XML declaration and whatever else precedes the first element; used to find
    // the root.
    bool nextStart()
    {
        while (!m_x.atEnd()) {
            m_x.readNext();
            if (m_x.isStartElement()) return true;
        }
        check();
        return false;
    }

    // The next child element of the current element; false at its end.
    bool nextChild()
    {
        const bool r = m_x.readNextStartElement();
        check();
        return r;
    }

    // FIELDS has to come before PARAMS, because the numbers in PRIMARY_KEY are looked up in the
    // field list.
    void metadata(TRecordStore &store, TIndexDefs &indexes)
    {
        while (nextChild()) {
            if (m_x.name() == QLatin1String("FIELDS"))
                fields(store.Defs.Edit(), QString(), 0);
            else if (m_x.name() == QLatin1String("PARAMS"))
                params(store, indexes);
            else
                m_x.skipCurrentElement();
        }
    }

    void fields(TFieldDefs &defs, const QString &path, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        DefsBuilder builder(defs);
        while (nextChild()) {
            if (m_x.name() != QLatin1String("FIELD")) {
                m_x.skipCurrentElement();
                continue;
            }
            // Taken before the reader moves on; the child elements read further down would replace
            // the current attributes.
            const QXmlStreamAttributes a = m_x.attributes();
            const QString name = a.value(QLatin1String("attrname")).toString();
            const QString ftype = a.value(QLatin1String("fieldtype")).toString();
            const QString subtype = a.value(QLatin1String("SUBTYPE")).toString();
            if (name.isEmpty()) bad(QStringLiteral("field without a name"));
            const TFieldType type = fieldTypeOfXml(ftype, subtype);
            if (type == ftUnknown)
                bad(QStringLiteral("unknown field type '%1' of field '%2'").arg(ftype, name));
            bool ok = true;
            int width = a.hasAttribute(QLatin1String("WIDTH"))
                            ? a.value(QLatin1String("WIDTH")).toInt(&ok)
                            : 0;
            // A missing WIDTH counts as 0, but one that is present must be a number from 0 to
            // 1048576.
            if (!ok || width < 0 || width > 1 << 20)
                bad(QStringLiteral("bad width of field '%1'").arg(name));
            // The count before the field is added is the index it will get, so the path must be
            // made before builder.add().
            const QString fieldPath = childPath(path, defs.Count());
            TFieldDef &d = builder.add(name);
            d.DataType = type;
            // Undoes the writer's conversion: a WIDTH of 40 bytes is a Size of 20 characters, and
            // for the BCD types WIDTH is the precision and DECIMALS the size.
            if (type == ftWideString)
                d.Size = width / 2;
            else if (type == ftBCD || type == ftFMTBcd) {
                d.Precision = width;
                d.Size = a.value(QLatin1String("DECIMALS")).toInt();
                if (d.Size < 0) bad(QStringLiteral("bad width of field '%1'").arg(name));
            } else if (FieldTypeHasSize(type))
                d.Size = width;
            if (a.value(QLatin1String("required"))
                    .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                d.SetRequired(true);
            if (a.value(QLatin1String("readonly"))
                    .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                d.SetReadOnly(true);
            if (a.value(QLatin1String("hidden"))
                    .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                d.Attributes.Include(faHiddenCol);
            // Noted by path because the field types have no room for it; shape() picks it up when
            // the rows are about to be read.
            if (subtype.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0)
                m_widePaths.insert(fieldPath);
            if (type == ftDataSet) {
                while (nextChild()) {
                    if (m_x.name() == QLatin1String("FIELDS"))
                        fields(d.ChildDefs(), fieldPath, depth + 1);
                    else
                        m_x.skipCurrentElement();
                }
            } else {
                m_x.skipCurrentElement();
            }
        }
    }

    void params(TRecordStore &store, TIndexDefs &indexes)
    {
        const QXmlStreamAttributes a = m_x.attributes();
        // A missing attribute converts to 0, the value for which the writer leaves it out.
        store.AutoIncValue = a.value(QLatin1String("AUTOINCVALUE")).toLongLong();
        const QString pk = a.value(QLatin1String("PRIMARY_KEY")).toString();
        while (nextChild()) {
            if (m_x.name() == QLatin1String("INDEX")) {
                const QXmlStreamAttributes ia = m_x.attributes();
                const QString name = ia.value(QLatin1String("Name")).toString();
                // Index names must be present and not yet in the list, or the whole packet is
                // refused.
                if (name.isEmpty() || indexes.IndexOf(name) >= 0)
                    bad(QStringLiteral("bad index definition"));
                // The mask keeps the low six option bits, the same ones the binary reader keeps.
                TIndexDef &d = indexes.Add(
                    name, ia.value(QLatin1String("Fields")).toString(),
                    TIndexOptions::FromBits(ia.value(QLatin1String("Options")).toUInt() & 0x3F));
                d.DescFields = ia.value(QLatin1String("DescFields")).toString();
                d.CaseInsFields = ia.value(QLatin1String("CaseInsFields")).toString();
            }
            m_x.skipCurrentElement();
        }
        // The attribute counts only when none of the INDEX elements was a primary one, so a packet
        // that has both does not end up with two primary indexes.
        if (!pk.isEmpty() && !indexes.FindPrimary()) {
            QStringList names;
            for (const QString &n : pk.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // Field numbers start at 1: "1 3" names Defs[0] and Defs[2], whose names are
                // joined with ';'. Text that is not a number converts to 0 and is refused with the
                // other bad numbers.
                const int no = n.toInt();
                if (no < 1 || no > store.Defs.Count()) bad(QStringLiteral("bad PRIMARY_KEY"));
                names << store.Defs[no - 1].Name;
            }
            indexes.Add(QStringLiteral("PRIMARY_KEY"), names.join(QLatin1Char(';')),
                        {ixPrimary, ixUnique});
        }
    }

    static TRecordStorePtr emptyNested(const Shape &s)
    {
        auto nested = std::make_shared<TRecordStore>();
        // The table shares the definitions held by the shape, which is also the list that the
        // shape's field indexes refer to.
        nested->Defs.Share(s.defs);
        return nested;
    }

    void rows(TRecordStore &store, const Shape &s, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        const int n = int(s.types.size());
        // The record last read with state 1, waiting for its changed row. Any other row in between
        // clears it, so just the row directly after it can complete the pair.
        TRecordData *pendingOriginal = nullptr;
        while (nextChild()) {
            if (!m_x.name().startsWith(QLatin1String("ROW"))) {
                m_x.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = m_x.attributes();
            int state = 0;
            QStringView nullFields;
            // RowState and NullFields are collected in a pass of their own, since the state
            // decides the starting values and the attributes may come in any order.
            for (const QXmlStreamAttribute &attr : a) {
                if (attr.name() == QLatin1String("RowState")) {
                    bool ok = false;
                    state = attr.value().toInt(&ok);
                    if (!ok || state < 0) bad(QStringLiteral("bad RowState"));
                } else if (attr.name() == QLatin1String("NullFields")) {
                    nullFields = attr.value();
                }
            }
            TRecordData *target = nullptr;
            TRowValues values;
            // After a row with state 1, A="1" and B="x", a row with state 8, A="2" and
            // NullFields="B" ends as one record: its values are A = 2 and B null, its original A =
            // 1 and B = "x".
            if ((state & 8) && pendingOriginal) {
                target = pendingOriginal;
                values = target->Values; // sparse change rows name only what changed
            } else {
                // Starts with nulls, so fields the row does not mention stay null.
                values.resize(n);
            }
            int next = 0;
            for (const QXmlStreamAttribute &attr : a) {
                const QStringView name = attr.name();
                if (name == QLatin1String("RowState") || name == QLatin1String("NullFields"))
                    continue;
                const int i = fieldIndex(s, name, next);
                if (i < 0) bad(QStringLiteral("unknown field '%1' in a row").arg(name));
                next = i + 1;
                if (s.types[i] == ftDataSet)
                    bad(QStringLiteral("nested field '%1' given as a value").arg(name));
                if (!xmlValueOf(attr.value(), s.types[i], s.wide[i], values[i]))
                    bad(QStringLiteral("bad value for field '%1'").arg((*s.defs)[i].Name));
            }
            // Applied after the attributes, so a field named here ends up null even if it was also
            // given a value.
            for (QStringView name : nullFields.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const int i = fieldIndex(s, name, n);
                if (i < 0) bad(QStringLiteral("unknown field '%1' in a row").arg(name));
                values[i] = QVariant();
            }
            // Nested tables inside the row.
            while (nextChild()) {
                // Unlike at the outer levels, an unknown element is an error here, because
                // skipping it could silently lose nested rows.
                const int i = fieldIndex(s, m_x.name(), n);
                if (i < 0 || s.types[i] != ftDataSet)
                    bad(QStringLiteral("unexpected element '%1' in a row").arg(m_x.name()));
                TRecordStorePtr nested = emptyNested(*s.children[i]);
                rows(*nested, *s.children[i], depth + 1);
                values[i] = NestedCell(nested);
            }
            if (target) {
                // The record is already in the store, so it is completed in place: its values move
                // to Original before the new ones replace them.
                target->Original = std::make_unique<TRowValues>(target->Values);
                // The original row does not carry nested rows; they belong to the current row.
                target->Values = std::move(values);
                // The record got an empty table for each nested field when its original was read.
                // Both versions now take the current cell, so the original does not appear to have
                // lost its nested rows.
                for (int i = 0; i < n; ++i)
                    if (s.types[i] == ftDataSet) (*target->Original)[i] = target->Values[i];
                target->Status = usModified;
                pendingOriginal = nullptr;
                continue;
            }
            // The writer leaves out empty tables, so a missing element is turned into an empty
            // table and the field is not left null.
            for (int i = 0; i < n; ++i)
                if (s.types[i] == ftDataSet && !values[i].isValid())
                    values[i] = NestedCell(emptyNested(*s.children[i]));
            TRecordData *rec = store.Add(std::move(values));
            pendingOriginal = nullptr;
            // RowState is read as bits and the first match wins, so 6 counts as inserted. With bit
            // 1 alone the record stays unmodified unless a changed row follows.
            if (state & 4)
                rec->Status = usInserted;
            else if (state & 2)
                rec->Deleted = true;
            else if (state & 8) {
                // A changed row without an original before it gets its own values as the original,
                // so a modified record has both versions.
                rec->Status = usModified;
                rec->Original = std::make_unique<TRowValues>(rec->Values);
            } else if (state & 1)
                pendingOriginal = rec;
        }
    }

    QXmlStreamReader m_x;
    QSet<QString> m_widePaths;
    // Keeps the shapes, and through them the shared definitions, for as long as the reader exists.
    std::unordered_map<const TFieldDefs *, std::unique_ptr<Shape>> m_shapes;
};

// --- binary form -------------------------------------------------------------------------------------------

const char kMagic[6] = {'L', 'V', 'C', 'D', 'S', '\x1A'};
// ReadBinaryPacket accepts exactly this number, so any change to the binary layout needs a new
// one.
constexpr quint16 kVersion = 1;

quint32 crc32Of(const char *data, qsizetype size)
{
    uLong c = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a 32-bit number, so longer data is fed in pieces of at most 1
        // GiB, with the running checksum passed along.
        const uInt chunk = uInt(std::min<qsizetype>(size, 1 << 30));
        c = ::crc32(c, reinterpret_cast<const Bytef *>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return quint32(c);
}

// Values are written back to back without names or markers, so the order and width of the writes
// are the format. A change here needs the same change in BinReader.
class BinWriter {
public:
    QByteArray out;

    template <typename T>
    void num(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T)); // little-endian hosts only (x86-64, ARM64)
        out.append(b, sizeof(T));
    }
    // The length comes first, in four bytes: "abc" becomes 03 00 00 00 61 62 63.
    void bytes(const QByteArray &b)
    {
        num<quint32>(quint32(b.size()));
        out.append(b);
    }
    void str(const QString &s) { bytes(s.toUtf8()); }

    void defs(const TFieldDefs &d, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        num<quint32>(quint32(d.Count()));
        for (int i = 0; i < d.Count(); ++i) {
            const TFieldDef &f = d[i];
            if (!xmlTypeOf(f.DataType).fieldtype)
                throw EDatabaseError(
                    QStringLiteral("Field type %1 of field '%2' cannot be stored in a data packet")
                        .arg(FieldTypeName(f.DataType), f.Name));
            str(f.Name);
            // The type is stored as its enum number, so renumbering TFieldType would change the
            // meaning of packets already written.
            num<quint8>(quint8(f.DataType));
            num<qint32>(f.Size);
            num<qint32>(f.Precision);
            num<quint32>(f.Attributes.Bits());
            if (f.DataType == ftDataSet)
                defs(f.ChildDefsIfAny() ? *f.ChildDefsIfAny() : TFieldDefs(), depth + 1);
        }
    }

    // A flag byte comes before the value: a null is the single byte 00, the 32-bit integer 5 is 01
    // 05 00 00 00. ValueKindOf picks the layout here and in BinReader::value, so both sides agree
    // without storing the kind.
    void value(const QVariant &v, TFieldType t, int depth)
    {
        if (!v.isValid()) {
            num<quint8>(0);
            return;
        }
        num<quint8>(1);
        switch (ValueKindOf(t)) {
            case TValueKind::Text:
                str(v.toString());
                break;
            case TValueKind::Int32:
                num<qint32>(v.toInt());
                break;
            case TValueKind::Int64:
                num<qint64>(v.toLongLong());
                break;
            case TValueKind::Bool:
                num<quint8>(v.toBool() ? 1 : 0);
                break;
            case TValueKind::Float:
            case TValueKind::DateTime:
                // Dates are stored as the raw double, so the year limits of the XML form do not
                // apply here.
                num<double>(v.toDouble());
                break;
            case TValueKind::Bytes:
                bytes(v.toByteArray());
                break;
            case TValueKind::Any:
                str(variantText(v));
                break;
            case TValueKind::Nested: {
                // A cell without a store is written as a row count of 0, which reads back as an
                // empty table.
                TRecordStorePtr n = NestedStoreOf(v);
                if (n)
                    rows(*n, depth + 1);
                else
                    num<quint32>(0);
                break;
            }
            default:
                throw EDatabaseError(
                    QStringLiteral("Field type %1 cannot be stored in a data packet")
                        .arg(FieldTypeName(t)));
        }
    }

    void values(const TFieldDefs &d, const TRowValues &v, int depth)
    {
        // Goes by the definitions and not by the length of the row. A short row is filled up with
        // nulls, as the reader expects one value per field.
        for (int i = 0; i < d.Count(); ++i) value(v.value(i), d[i].DataType, depth);
    }

    void rows(const TRecordStore &store, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        // The count comes before the rows, so rows to be dropped are left out here too. This
        // condition must stay the same as the one in the loop below.
        quint32 n = 0;
        for (const auto &r : store.Records)
            if (!(r->Deleted && r->Status == usInserted)) ++n;
        num<quint32>(n);
        for (const auto &r : store.Records) {
            if (r->Deleted && r->Status == usInserted) continue;
            // Same numbers as in the XML form, but without 1, since a changed row carries its
            // original in the same record. A modified row without an original keeps state 0,
            // because state 8 promises a second set of values.
            quint8 state = 0;
            if (r->Deleted)
                state = 2;
            else if (r->Status == usInserted)
                state = 4;
            else if (r->Status == usModified && r->Original)
                state = 8;
            num<quint8>(state);
            values(store.Defs, r->Deleted && r->Original ? *r->Original : r->Values, depth);
            // Current values first and the original second, the reverse of the order in the XML
            // form.
            if (state == 8) values(store.Defs, *r->Original, depth);
        }
    }
};

// Reads what BinWriter wrote. Lengths are checked against the bytes left before the position
// moves, so damaged input ends in an error and not in a read past the end.
class BinReader {
public:
    BinReader(const char *p, qsizetype n) : m_p(p), m_end(p + n) {}

    template <typename T>
    T num()
    {
        if (m_end - m_p < qsizetype(sizeof(T))) bad(QStringLiteral("unexpected end"));
        T v;
        // Copied byte by byte because the position need not be aligned for T.
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    QByteArray bytes()
    {
        const quint32 n = num<quint32>();
        // Compared in 64 bits so that even a length of 4294967295 is judged correctly, and checked
        // before the array is allocated.
        if (quint64(m_end - m_p) < n) bad(QStringLiteral("length beyond the end"));
        QByteArray b(m_p, qsizetype(n));
        m_p += n;
        return b;
    }
    QString str() { return QString::fromUtf8(bytes()); }
    bool atEnd() const { return m_p == m_end; }

    void defs(TFieldDefs &d, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        const quint32 count = num<quint32>();
        // A field takes several bytes, so a count larger than the number of bytes left is refused
        // before the loop starts.
        if (count > quint32(m_end - m_p)) bad(QStringLiteral("field count beyond the end"));
        DefsBuilder builder(d);
        for (quint32 i = 0; i < count; ++i) {
            const QString name = str();
            const quint8 type = num<quint8>();
            // The byte is checked before it is used as a TFieldType. Numbers within the range but
            // without an entry in the type table are refused as well.
            if (type >= kFieldTypeCount || !xmlTypeOf(TFieldType(type)).fieldtype)
                bad(QStringLiteral("unknown field type %1").arg(type));
            if (name.isEmpty()) bad(QStringLiteral("bad field definition"));
            TFieldDef &f = builder.add(name);
            f.DataType = TFieldType(type);
            f.Size = num<qint32>();
            f.Precision = num<qint32>();
            f.Attributes = TFieldAttributes::FromBits(num<quint32>() & 0x3F);
            // The same upper limit as for WIDTH in the XML form.
            if (f.Size < 0 || f.Size > (1 << 20)) bad(QStringLiteral("bad field definition"));
            if (f.DataType == ftDataSet) defs(f.ChildDefs(), depth + 1);
        }
    }

    // The definitions every nested table of a field shares.
    std::shared_ptr<const TFieldDefs> sharedChild(const TFieldDefs *child)
    {
        // Keyed by the address of the child definitions. nullptr is a valid key, for dataset
        // fields without any, which then share one empty list.
        auto &slot = m_children[child];
        if (!slot) slot = std::make_shared<TFieldDefs>(child ? *child : TFieldDefs());
        return slot;
    }

    TRecordStorePtr emptyNested(const TFieldDefs *child)
    {
        auto n = std::make_shared<TRecordStore>();
        n->Defs.Share(sharedChild(child));
        return n;
    }

    QVariant value(TFieldType t, const TFieldDefs *child, int depth)
    {
        const quint8 present = num<quint8>();
        // A flag other than 0 or 1 means the data does not match the layout, so reading stops
        // here.
        if (present > 1) bad(QStringLiteral("bad null flag"));
        if (!present) {
            // As in the XML reader, a nested field is given an empty table in place of a null.
            if (t == ftDataSet) return NestedCell(emptyNested(child));
            return {};
        }
        switch (ValueKindOf(t)) {
            case TValueKind::Text:
                return str();
            case TValueKind::Int32:
                return num<qint32>();
            case TValueKind::Int64:
                return QVariant(qint64(num<qint64>()));
            case TValueKind::Bool:
                return num<quint8>() != 0;
            case TValueKind::Float:
            case TValueKind::DateTime: {
                const double d = num<double>();
                if (!std::isfinite(d)) bad(QStringLiteral("bad number"));
                return d;
            }
            case TValueKind::Bytes:
                return bytes();
            case TValueKind::Any: {
                QVariant v;
                if (!variantFromText(str(), v)) bad(QStringLiteral("bad variant value"));
                return v;
            }
            case TValueKind::Nested: {
                // The table needs its definitions before its rows are read, as rows() goes by
                // store.Defs.
                TRecordStorePtr n = emptyNested(child);
                rows(*n, depth + 1);
                return NestedCell(n);
            }
            default:
                bad(QStringLiteral("bad field type"));
        }
    }

    TRowValues values(const TFieldDefs &d, int depth)
    {
        TRowValues v(d.Count());
        for (int i = 0; i < d.Count(); ++i)
            v[i] = value(d[i].DataType, d[i].ChildDefsIfAny(), depth);
        return v;
    }

    void rows(TRecordStore &store, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        const quint32 count = num<quint32>();
        // Every row takes at least one byte per field plus its state byte.
        if (quint64(count) * quint64(store.Defs.Count() + 1) > quint64(m_end - m_p))
            bad(QStringLiteral("row count beyond the end"));
        // Reserved after the check above, so a damaged count cannot claim space for rows the input
        // could not contain. With 3 fields, 10 rows need at least 40 bytes.
        store.Records.reserve(store.Records.size() + count);
        for (quint32 i = 0; i < count; ++i) {
            // The state is a single number here and not a set of bits, so combinations such as 6
            // are refused.
            const quint8 state = num<quint8>();
            if (state != 0 && state != 2 && state != 4 && state != 8)
                bad(QStringLiteral("bad row state"));
            TRecordData *rec = store.Add(values(store.Defs, depth));
            if (state == 2) rec->Deleted = true;
            if (state == 4) rec->Status = usInserted;
            if (state == 8) {
                rec->Status = usModified;
                rec->Original = std::make_unique<TRowValues>(values(store.Defs, depth));
                // The nested tables stored with the original have to be read to reach the next
                // row, but are then replaced by the current ones, so both readers give the same
                // result.
                for (int k = 0; k < store.Defs.Count(); ++k)
                    if (store.Defs[k].DataType == ftDataSet) (*rec->Original)[k] = rec->Values[k];
            }
        }
    }

private:
    // The next unread byte. The memory belongs to the caller and must outlive the reader.
    const char *m_p;
    const char *m_end;
    std::unordered_map<const TFieldDefs *, std::shared_ptr<const TFieldDefs>> m_children;
};

} // namespace

// Tells the two forms apart by the first byte that is not white space. A binary packet starts with
// 'L' and gives false, as does empty or blank input.
bool IsXmlPacket(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '<' || c == '\xEF'; // "<" or a UTF-8 byte order mark
    }
    return false;
}

QByteArray WriteXmlPacket(const TRecordStore &store, const TIndexDefs &indexes)
{
    XmlWriter w;
    // The rows go first: the field types and the change log written before them depend on them.
    w.findWideFields(store, QString(), 0);
    w.rows(store, QStringLiteral("ROW"), QString(), 0);
    // Takes the finished rows and leaves the buffer empty for the header, so the same writer, with
    // its wide fields and change log, can go on.
    const QString rowData = std::exchange(w.out, QString());
    w.out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                           "standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA>");
    w.fields(store.Defs, QString(), 0);
    w.out += QLatin1String("<PARAMS");
    if (!w.changeLog.isEmpty())
        w.out += QStringLiteral(" CHANGE_LOG=\"%1\"").arg(w.changeLog.join(QLatin1Char(' ')));
    // Zero is left out, and the reader takes a missing attribute as 0.
    if (store.AutoIncValue) w.out += QStringLiteral(" AUTOINCVALUE=\"%1\"").arg(store.AutoIncValue);
    if (const TIndexDef *pk = indexes.FindPrimary()) {
        // Numbers the key fields from 1, so a key on the first and third fields gives "1 3". Names
        // not found in the definitions are skipped, and without a number the attribute is left
        // out. The index itself is still written below with its options.
        QStringList numbers;
        for (const QString &n : SplitFieldNames(pk->Fields)) {
            const int i = store.Defs.IndexOf(n);
            if (i >= 0) numbers << QString::number(i + 1);
        }
        if (!numbers.isEmpty())
            w.out += QStringLiteral(" PRIMARY_KEY=\"%1\"").arg(numbers.join(QLatin1Char(' ')));
    }
    if (indexes.Count() == 0) {
        w.out += QLatin1String("/>");
    } else {
        w.out += QLatin1Char('>');
        for (int i = 0; i < indexes.Count(); ++i) {
            const TIndexDef &d = indexes[i];
            w.out += QLatin1String("<INDEX Name=\"");
            escapeInto(w.out, d.Name);
            w.out += QLatin1String("\" Fields=\"");
            escapeInto(w.out, d.Fields);
            w.out += QStringLiteral("\" Options=\"%1\"").arg(d.Options.Bits());
            if (!d.DescFields.isEmpty()) {
                w.out += QLatin1String(" DescFields=\"");
                escapeInto(w.out, d.DescFields);
                w.out += QLatin1Char('"');
            }
            if (!d.CaseInsFields.isEmpty()) {
                w.out += QLatin1String(" CaseInsFields=\"");
                escapeInto(w.out, d.CaseInsFields);
                w.out += QLatin1Char('"');
            }
            w.out += QLatin1String("/>");
        }
        w.out += QLatin1String("</PARAMS>");
    }
    w.out += QLatin1String("</METADATA><ROWDATA>");
    w.out += rowData;
    w.out += QLatin1String("</ROWDATA></DATAPACKET>\n");
    // The encoding must match the one named in the XML declaration above.
    return w.out.toUtf8();
}

TDataPacket ReadXmlPacket(const QByteArray &xml)
{
    return XmlReader(xml).read();
}

// Layout: six identifying bytes, a two-byte version, the body and a four-byte checksum. The body
// holds the definitions, the indexes, the auto-increment value and the rows, and ReadBinaryPacket
// must take them in this order.
QByteArray WriteBinaryPacket(const TRecordStore &store, const TIndexDefs &indexes)
{
    BinWriter w;
    w.out.append(kMagic, sizeof kMagic);
    w.num<quint16>(kVersion);
    const qsizetype bodyStart = w.out.size();
    w.defs(store.Defs, 0);
    w.num<quint32>(quint32(indexes.Count()));
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef &d = indexes[i];
        w.str(d.Name);
        w.str(d.Fields);
        w.num<quint32>(d.Options.Bits());
        w.str(d.DescFields);
        w.str(d.CaseInsFields);
    }
    w.num<qint64>(store.AutoIncValue);
    w.rows(store, 0);
    // The checksum covers the body without the identifying bytes and the version. It is computed
    // before num() appends it, so it does not include itself.
    w.num<quint32>(crc32Of(w.out.constData() + bodyStart, w.out.size() - bodyStart));
    return w.out;
}

TDataPacket ReadBinaryPacket(const QByteArray &bytes)
{
    // 6 + 2 = 8 bytes, so the smallest size that passes the next test is 12. That test must come
    // first, because the copies after it read at fixed positions.
    const qsizetype head = qsizetype(sizeof kMagic) + 2;
    if (bytes.size() < head + 4 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        bad(QStringLiteral("not a binary data packet"));
    quint16 version;
    std::memcpy(&version, bytes.constData() + sizeof kMagic, 2);
    if (version != kVersion) bad(QStringLiteral("unsupported version %1").arg(version));
    // In a packet of 100 bytes the body is the 88 bytes from 8 to 95, and the checksum starts at
    // 96.
    const qsizetype bodySize = bytes.size() - head - 4;
    quint32 stored;
    std::memcpy(&stored, bytes.constData() + bytes.size() - 4, 4);
    // Compared before parsing, so a damaged file is reported as such and not as some odd field or
    // row error.
    if (crc32Of(bytes.constData() + head, bodySize) != stored)
        bad(QStringLiteral("checksum mismatch (the file is damaged)"));
    BinReader r(bytes.constData() + head, bodySize);
    TDataPacket p;
    p.Store = std::make_shared<TRecordStore>();
    r.defs(p.Store->Defs.Edit(), 0);
    const quint32 nIndexes = r.num<quint32>();
    if (nIndexes > 4096) bad(QStringLiteral("too many indexes"));
    for (quint32 i = 0; i < nIndexes; ++i) {
        // The declarators of one declaration are evaluated from left to right, which the stored
        // order depends on. Moving these calls into the argument list of a function would lose
        // that order.
        const QString name = r.str(), fields = r.str();
        const quint32 opts = r.num<quint32>();
        const QString desc = r.str(), ci = r.str();
        if (name.isEmpty() || p.Indexes.IndexOf(name) >= 0)
            bad(QStringLiteral("bad index definition"));
        TIndexDef &d = p.Indexes.Add(name, fields, TIndexOptions::FromBits(opts & 0x3F));
        d.DescFields = desc;
        d.CaseInsFields = ci;
    }
    p.Store->AutoIncValue = r.num<qint64>();
    r.rows(*p.Store, 0);
    // Bytes left over mean the content does not match the layout, even though the checksum was
    // right.
    if (!r.atEnd()) bad(QStringLiteral("trailing bytes"));
    // Must come last: the reader sets the states directly on the records, and the log is made from
    // them.
    p.Store->RebuildLogFromStatus();
    return p;
}
