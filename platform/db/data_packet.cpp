#include "platform/db/data_packet.h"

#include "platform/db/db_error.h"
#include "platform/rtl/codepage.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QXmlStreamReader>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxNesting = 32;

[[noreturn]] void bad(const QString &what)
{
    throw EDatabaseError(QStringLiteral("Invalid data packet: %1").arg(what));
}

// --- shared helpers --------------------------------------------------------------------------------

const QDate kDayZero(1899, 12, 30);

QDateTime dateTimeOf(double dt)
{
    const double day = std::trunc(dt);
    qint64 ms = qint64(std::llround(std::fabs(dt - day) * 86400000.0));
    QDate d = kDayZero.addDays(qint64(day));
    if (ms >= 86400000) {
        ms -= 86400000;
        d = d.addDays(1);
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double dateTimeValue(const QDate &d, int msecs)
{
    const double days = double(kDayZero.daysTo(d));
    const double frac = msecs / 86400000.0;
    return days < 0 ? days - frac : days + frac;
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
        const bool escapeUnderscore =
            c == QLatin1Char('_') && name.mid(i, 2) == QLatin1String("_x");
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
    const char *fieldtype;
    const char *subtype; // nullptr: none
};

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
    for (int i = 0; i < kFieldTypeCount; ++i) {
        const XmlType x = xmlTypeOf(TFieldType(i));
        if (!x.fieldtype || fieldtype != QLatin1String(x.fieldtype)) continue;
        if (x.subtype ? subtype.compare(QLatin1String(x.subtype), Qt::CaseInsensitive) == 0
                      : subtype.isEmpty())
            return TFieldType(i);
    }
    // Types written by other producers of this format.
    if (fieldtype == QLatin1String("i1") || fieldtype == QLatin1String("ui1")) return ftSmallint;
    if (fieldtype == QLatin1String("ui4")) return ftLargeint;
    if (fieldtype == QLatin1String("i8") || fieldtype == QLatin1String("ui8")) return ftLargeint;
    if (fieldtype == QLatin1String("r4")) return ftFloat;
    if (fieldtype == QLatin1String("string")) return ftString;
    if (fieldtype == QLatin1String("string.uni")) return ftWideString;
    if (fieldtype == QLatin1String("bin.hex")) {
        if (subtype.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0) return ftMemo;
        return ftBlob;
    }
    if (fieldtype == QLatin1String("bytes")) return ftBytes;
    if (fieldtype == QLatin1String("r8")) return ftFloat;
    if (fieldtype == QLatin1String("i4")) return ftInteger;
    return ftUnknown;
}

QString variantText(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
            return QStringLiteral("I:") + QString::number(v.toInt());
        case QMetaType::LongLong:
            return QStringLiteral("L:") + QString::number(v.toLongLong());
        case QMetaType::Double:
            return QStringLiteral("F:") + QString::number(v.toDouble(), 'g', 17);
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("B:1") : QStringLiteral("B:0");
        case QMetaType::QByteArray:
            return QStringLiteral("X:") + QString::fromLatin1(v.toByteArray().toBase64());
        default:
            return QStringLiteral("S:") + v.toString();
    }
}

bool variantFromText(const QString &t, QVariant &out)
{
    if (t.size() < 2 || t[1] != QLatin1Char(':')) return false;
    const QString body = t.mid(2);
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
        case 'X':
            out = QByteArray::fromBase64(body.toLatin1());
            break;
        case 'S':
            out = body;
            break;
        default:
            return false;
    }
    return ok;
}

QString xmlValueText(const QVariant &v, TFieldType t)
{
    switch (t) {
        case ftBoolean:
            return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case ftDate:
            return dateTimeOf(v.toDouble()).date().toString(QStringLiteral("yyyyMMdd"));
        case ftTime:
            return dateTimeOf(v.toDouble()).time().toString(QStringLiteral("HH:mm:sszzz"));
        case ftDateTime:
        case ftTimeStamp: {
            const QDateTime dt = dateTimeOf(v.toDouble());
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
            // Text that the ANSI code page holds stays 8-bit; other text goes as UTF-16 ("W" prefix).
            if (CodePageFits(s)) return QString::fromLatin1(CodePageEncode(s).toBase64());
            QByteArray utf16(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
            return QStringLiteral("W") + QString::fromLatin1(utf16.toBase64());
        }
        case ftVariant:
            return variantText(v);
        default:
            return v.toString();
    }
}

QVariant xmlValueOf(const QString &text, TFieldType t, bool wideSubtype)
{
    bool ok = true;
    QVariant out;
    switch (ValueKindOf(t)) {
        case TValueKind::Text:
            if (IsBlobFieldType(t)) {
                if (text.startsWith(QLatin1Char('W')) || wideSubtype) {
                    const QByteArray b = QByteArray::fromBase64(
                        text.mid(wideSubtype && !text.startsWith(QLatin1Char('W')) ? 0 : 1)
                            .toLatin1());
                    out = QString(reinterpret_cast<const QChar *>(b.constData()), b.size() / 2);
                } else {
                    out = CodePageDecode(QByteArray::fromBase64(text.toLatin1()));
                }
            } else {
                out = text;
            }
            break;
        case TValueKind::Int32:
            out = text.toInt(&ok);
            break;
        case TValueKind::Int64:
            out = text.toLongLong(&ok);
            break;
        case TValueKind::Bool:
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
            QDate d(1899, 12, 30);
            int ms = 0;
            QString datePart = text, timePart;
            if (t == ftTime) {
                datePart.clear();
                timePart = text;
            } else if (const qsizetype tpos = text.indexOf(QLatin1Char('T')); tpos >= 0) {
                datePart = text.left(tpos);
                timePart = text.mid(tpos + 1);
            }
            if (!datePart.isEmpty()) {
                d = QDate::fromString(datePart, QStringLiteral("yyyyMMdd"));
                if (!d.isValid()) d = QDate::fromString(datePart, Qt::ISODate);
                ok = d.isValid();
            }
            if (ok && !timePart.isEmpty()) {
                QTime tm = QTime::fromString(timePart, QStringLiteral("HH:mm:sszzz"));
                if (!tm.isValid()) tm = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
                if (!tm.isValid()) tm = QTime::fromString(timePart, Qt::ISODateWithMs);
                ok = tm.isValid();
                ms = ok ? tm.msecsSinceStartOfDay() : 0;
            }
            out = dateTimeValue(d, ms);
            break;
        }
        case TValueKind::Bytes:
            out = QByteArray::fromBase64(text.toLatin1());
            break;
        case TValueKind::Any:
            ok = variantFromText(text, out);
            break;
        default:
            ok = false;
    }
    if (!ok) bad(QStringLiteral("bad value '%1'").arg(text.left(40)));
    return out;
}

// --- XML writer -------------------------------------------------------------------------------------------

class XmlWriter {
public:
    QString out;

    void fields(const TFieldDefs &defs, int depth)
    {
        out += QLatin1String("<FIELDS>");
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef &d = defs[i];
            const XmlType x = xmlTypeOf(d.DataType);
            if (!x.fieldtype)
                throw EDatabaseError(
                    QStringLiteral("Field type %1 of field '%2' cannot be stored in a data packet")
                        .arg(FieldTypeName(d.DataType), d.Name));
            out += QLatin1String("<FIELD attrname=\"");
            escapeInto(out, d.Name);
            out += QLatin1String("\" fieldtype=\"");
            out += QLatin1String(x.fieldtype);
            out += QLatin1Char('"');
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
                if (depth >= kMaxNesting)
                    throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
                out += QLatin1Char('>');
                fields(d.ChildDefsIfAny() ? *d.ChildDefsIfAny() : TFieldDefs(), depth + 1);
                out += QLatin1String("<PARAMS/></FIELD>");
            } else {
                out += QLatin1String("/>");
            }
        }
        out += QLatin1String("</FIELDS>");
    }

    void rowAttrs(const TFieldDefs &defs, const QStringList &names, const TRowValues &values)
    {
        for (int i = 0; i < defs.Count(); ++i) {
            const QVariant v = values.value(i);
            if (!v.isValid() || defs[i].DataType == ftDataSet) continue;
            out += QLatin1Char(' ');
            out += names[i];
            out += QLatin1String("=\"");
            escapeInto(out, xmlValueText(v, defs[i].DataType));
            out += QLatin1Char('"');
        }
    }

    void nestedChildren(const TFieldDefs &defs, const QStringList &names, const TRowValues &values,
                        int depth)
    {
        for (int i = 0; i < defs.Count(); ++i) {
            if (defs[i].DataType != ftDataSet) continue;
            TRecordStorePtr nested = NestedStoreOf(values.value(i));
            if (!nested || nested->Records.empty()) continue;
            out += QLatin1Char('<') + names[i] + QLatin1Char('>');
            rows(*nested, QStringLiteral("ROW") + names[i], depth + 1);
            out += QLatin1String("</") + names[i] + QLatin1Char('>');
        }
    }

    void row(const QString &tag, const TFieldDefs &defs, const QStringList &names,
             const TRowValues &values, int rowState, const TRowValues *nulledFrom, bool withNested,
             int depth)
    {
        out += QLatin1Char('<') + tag;
        if (rowState) out += QStringLiteral(" RowState=\"%1\"").arg(rowState);
        rowAttrs(defs, names, values);
        if (nulledFrom) {
            QStringList nulls;
            for (int i = 0; i < defs.Count(); ++i)
                if (!values.value(i).isValid() && nulledFrom->value(i).isValid() &&
                    defs[i].DataType != ftDataSet)
                    nulls << names[i];
            if (!nulls.isEmpty())
                out += QStringLiteral(" NullFields=\"%1\"").arg(nulls.join(QLatin1Char(' ')));
        }
        bool hasNested = false;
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
        nestedChildren(defs, names, values, depth);
        out += QLatin1String("</") + tag + QLatin1Char('>');
    }

    void rows(const TRecordStore &store, const QString &tag, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        const TFieldDefs &defs = store.Defs;
        QStringList names;
        for (int i = 0; i < defs.Count(); ++i) names << encodeName(defs[i].Name);
        for (const auto &r : store.Records) {
            if (r->Deleted) {
                if (r->Status == usInserted) continue;
                row(tag, defs, names, r->Original ? *r->Original : r->Values, 2, nullptr, true,
                    depth);
            } else if (r->Status == usInserted) {
                row(tag, defs, names, r->Values, 4, nullptr, true, depth);
            } else if (r->Status == usModified && r->Original) {
                row(tag, defs, names, *r->Original, 1, nullptr, false, depth);
                row(tag, defs, names, r->Values, 8, r->Original.get(), true, depth);
            } else {
                row(tag, defs, names, r->Values, 0, nullptr, true, depth);
            }
        }
    }
};

// --- XML reader -------------------------------------------------------------------------------------------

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
                if (!haveMeta) bad(QStringLiteral("ROWDATA before METADATA"));
                rows(*p.Store, 0);
            } else {
                m_x.skipCurrentElement();
            }
        }
        check();
        if (!haveMeta) bad(QStringLiteral("METADATA missing"));
        p.Store->RebuildLogFromStatus();
        return p;
    }

private:
    void check()
    {
        if (m_x.hasError())
            bad(QStringLiteral("%1 at line %2").arg(m_x.errorString()).arg(m_x.lineNumber()));
    }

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

    void metadata(TRecordStore &store, TIndexDefs &indexes)
    {
        while (nextChild()) {
            if (m_x.name() == QLatin1String("FIELDS"))
                fields(store.Defs, 0);
            else if (m_x.name() == QLatin1String("PARAMS"))
                params(store, indexes);
            else
                m_x.skipCurrentElement();
        }
    }

    void fields(TFieldDefs &defs, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        while (nextChild()) {
            if (m_x.name() != QLatin1String("FIELD")) {
                m_x.skipCurrentElement();
                continue;
            }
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
            if (!ok || width < 0 || width > 1 << 20)
                bad(QStringLiteral("bad width of field '%1'").arg(name));
            if (defs.IndexOf(name) >= 0) bad(QStringLiteral("duplicate field '%1'").arg(name));
            TFieldDef d;
            d.Name = name;
            d.DataType = type;
            if (type == ftWideString)
                d.Size = width / 2;
            else if (type == ftBCD || type == ftFMTBcd) {
                d.Precision = width;
                d.Size = a.value(QLatin1String("DECIMALS")).toInt();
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
            if (subtype.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0)
                m_wideMemo.insert(name);
            if (type == ftDataSet) {
                while (nextChild()) {
                    if (m_x.name() == QLatin1String("FIELDS"))
                        fields(d.ChildDefs(), depth + 1);
                    else
                        m_x.skipCurrentElement();
                }
            } else {
                m_x.skipCurrentElement();
            }
            defs.AddFieldDef(d);
        }
    }

    void params(TRecordStore &store, TIndexDefs &indexes)
    {
        const QXmlStreamAttributes a = m_x.attributes();
        store.AutoIncValue = a.value(QLatin1String("AUTOINCVALUE")).toLongLong();
        const QString pk = a.value(QLatin1String("PRIMARY_KEY")).toString();
        while (nextChild()) {
            if (m_x.name() == QLatin1String("INDEX")) {
                const QXmlStreamAttributes ia = m_x.attributes();
                const QString name = ia.value(QLatin1String("Name")).toString();
                if (name.isEmpty() || indexes.IndexOf(name) >= 0)
                    bad(QStringLiteral("bad index definition"));
                TIndexDef &d = indexes.Add(
                    name, ia.value(QLatin1String("Fields")).toString(),
                    TIndexOptions::FromBits(ia.value(QLatin1String("Options")).toUInt() & 0x3F));
                d.DescFields = ia.value(QLatin1String("DescFields")).toString();
                d.CaseInsFields = ia.value(QLatin1String("CaseInsFields")).toString();
            }
            m_x.skipCurrentElement();
        }
        if (!pk.isEmpty() && !indexes.FindPrimary()) {
            QStringList names;
            for (const QString &n : pk.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const int no = n.toInt();
                if (no < 1 || no > store.Defs.Count()) bad(QStringLiteral("bad PRIMARY_KEY"));
                names << store.Defs[no - 1].Name;
            }
            indexes.Add(QStringLiteral("PRIMARY_KEY"), names.join(QLatin1Char(';')),
                        {ixPrimary, ixUnique});
        }
    }

    void rows(TRecordStore &store, int depth)
    {
        if (depth > kMaxNesting) bad(QStringLiteral("nested datasets too deep"));
        const TFieldDefs &defs = store.Defs;
        QHash<QString, int> byName;
        for (int i = 0; i < defs.Count(); ++i) {
            byName.insert(encodeName(defs[i].Name), i);
            byName.insert(defs[i].Name, i);
        }
        TRecordData *pendingOriginal = nullptr;
        while (nextChild()) {
            if (!m_x.name().startsWith(QLatin1String("ROW"))) {
                m_x.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = m_x.attributes();
            int state = 0;
            if (a.hasAttribute(QLatin1String("RowState"))) {
                bool ok = false;
                state = a.value(QLatin1String("RowState")).toInt(&ok);
                if (!ok || state < 0) bad(QStringLiteral("bad RowState"));
            }
            TRowValues values(defs.Count());
            TRecordData *target = nullptr;
            if ((state & 8) && pendingOriginal) {
                target = pendingOriginal;
                values = target->Values; // sparse change rows name only what changed
            }
            for (const QXmlStreamAttribute &attr : a) {
                const QString n = attr.name().toString();
                if (n == QLatin1String("RowState") || n == QLatin1String("NullFields")) continue;
                const auto it = byName.constFind(n);
                if (it == byName.constEnd())
                    bad(QStringLiteral("unknown field '%1' in a row").arg(n));
                const TFieldDef &d = defs[*it];
                if (d.DataType == ftDataSet)
                    bad(QStringLiteral("nested field '%1' given as a value").arg(n));
                try {
                    values[*it] = xmlValueOf(attr.value().toString(), d.DataType,
                                             m_wideMemo.contains(d.Name));
                } catch (const EDatabaseError &) {
                    bad(QStringLiteral("bad value for field '%1'").arg(d.Name));
                }
            }
            for (const QString &n : a.value(QLatin1String("NullFields"))
                                        .toString()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const auto it = byName.constFind(n);
                if (it == byName.constEnd())
                    bad(QStringLiteral("unknown field '%1' in a row").arg(n));
                values[*it] = QVariant();
            }
            // Nested tables inside the row.
            while (nextChild()) {
                const auto it = byName.constFind(m_x.name().toString());
                if (it == byName.constEnd() || defs[*it].DataType != ftDataSet)
                    bad(QStringLiteral("unexpected element '%1' in a row")
                            .arg(m_x.name().toString()));
                auto nested = std::make_shared<TRecordStore>();
                if (const TFieldDefs *cd = defs[*it].ChildDefsIfAny()) nested->Defs = *cd;
                rows(*nested, depth + 1);
                values[*it] = NestedCell(nested);
            }
            if (target) {
                target->Original = std::make_unique<TRowValues>(target->Values);
                // The original row does not carry nested rows; they belong to the current row.
                target->Values = std::move(values);
                for (int i = 0; i < defs.Count(); ++i)
                    if (defs[i].DataType == ftDataSet) (*target->Original)[i] = target->Values[i];
                target->Status = usModified;
                pendingOriginal = nullptr;
                continue;
            }
            for (int i = 0; i < defs.Count(); ++i)
                if (defs[i].DataType == ftDataSet && !values[i].isValid()) {
                    auto nested = std::make_shared<TRecordStore>();
                    if (const TFieldDefs *cd = defs[i].ChildDefsIfAny()) nested->Defs = *cd;
                    values[i] = NestedCell(nested);
                }
            TRecordData *rec = store.Add(std::move(values));
            pendingOriginal = nullptr;
            if (state & 4)
                rec->Status = usInserted;
            else if (state & 2)
                rec->Deleted = true;
            else if (state & 8) {
                rec->Status = usModified;
                rec->Original = std::make_unique<TRowValues>(rec->Values);
            } else if (state & 1)
                pendingOriginal = rec;
        }
    }

    QXmlStreamReader m_x;
    QSet<QString> m_wideMemo;
};

// --- binary form -------------------------------------------------------------------------------------------

const char kMagic[6] = {'L', 'V', 'C', 'D', 'S', '\x1A'};
constexpr quint16 kVersion = 1;

quint32 crc32(const char *data, qsizetype size)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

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
            num<quint8>(quint8(f.DataType));
            num<qint32>(f.Size);
            num<qint32>(f.Precision);
            num<quint32>(f.Attributes.Bits());
            if (f.DataType == ftDataSet)
                defs(f.ChildDefsIfAny() ? *f.ChildDefsIfAny() : TFieldDefs(), depth + 1);
        }
    }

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
                num<double>(v.toDouble());
                break;
            case TValueKind::Bytes:
                bytes(v.toByteArray());
                break;
            case TValueKind::Any:
                str(variantText(v));
                break;
            case TValueKind::Nested: {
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
        for (int i = 0; i < d.Count(); ++i) value(v.value(i), d[i].DataType, depth);
    }

    void rows(const TRecordStore &store, int depth)
    {
        if (depth > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Nested datasets are too deep"));
        quint32 n = 0;
        for (const auto &r : store.Records)
            if (!(r->Deleted && r->Status == usInserted)) ++n;
        num<quint32>(n);
        for (const auto &r : store.Records) {
            if (r->Deleted && r->Status == usInserted) continue;
            quint8 state = 0;
            if (r->Deleted)
                state = 2;
            else if (r->Status == usInserted)
                state = 4;
            else if (r->Status == usModified && r->Original)
                state = 8;
            num<quint8>(state);
            values(store.Defs, r->Deleted && r->Original ? *r->Original : r->Values, depth);
            if (state == 8) values(store.Defs, *r->Original, depth);
        }
    }
};

class BinReader {
public:
    BinReader(const char *p, qsizetype n) : m_p(p), m_end(p + n) {}

    template <typename T>
    T num()
    {
        if (m_end - m_p < qsizetype(sizeof(T))) bad(QStringLiteral("unexpected end"));
        T v;
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    QByteArray bytes()
    {
        const quint32 n = num<quint32>();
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
        if (count > quint32(m_end - m_p)) bad(QStringLiteral("field count beyond the end"));
        for (quint32 i = 0; i < count; ++i) {
            TFieldDef f;
            f.Name = str();
            const quint8 type = num<quint8>();
            if (type >= kFieldTypeCount || !xmlTypeOf(TFieldType(type)).fieldtype)
                bad(QStringLiteral("unknown field type %1").arg(type));
            f.DataType = TFieldType(type);
            f.Size = num<qint32>();
            f.Precision = num<qint32>();
            f.Attributes = TFieldAttributes::FromBits(num<quint32>() & 0x3F);
            if (f.Name.isEmpty() || f.Size < 0 || f.Size > (1 << 20) || d.IndexOf(f.Name) >= 0)
                bad(QStringLiteral("bad field definition"));
            if (f.DataType == ftDataSet) defs(f.ChildDefs(), depth + 1);
            d.AddFieldDef(f);
        }
    }

    QVariant value(TFieldType t, const TFieldDefs *child, int depth)
    {
        const quint8 present = num<quint8>();
        if (present > 1) bad(QStringLiteral("bad null flag"));
        if (!present) {
            if (t == ftDataSet) {
                auto n = std::make_shared<TRecordStore>();
                if (child) n->Defs = *child;
                return NestedCell(n);
            }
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
                auto n = std::make_shared<TRecordStore>();
                if (child) n->Defs = *child;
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
        store.Records.reserve(store.Records.size() + count);
        for (quint32 i = 0; i < count; ++i) {
            const quint8 state = num<quint8>();
            if (state != 0 && state != 2 && state != 4 && state != 8)
                bad(QStringLiteral("bad row state"));
            TRecordData *rec = store.Add(values(store.Defs, depth));
            if (state == 2) rec->Deleted = true;
            if (state == 4) rec->Status = usInserted;
            if (state == 8) {
                rec->Status = usModified;
                rec->Original = std::make_unique<TRowValues>(values(store.Defs, depth));
                for (int k = 0; k < store.Defs.Count(); ++k)
                    if (store.Defs[k].DataType == ftDataSet) (*rec->Original)[k] = rec->Values[k];
            }
        }
    }

private:
    const char *m_p;
    const char *m_end;
};

} // namespace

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
    w.out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                           "standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA>");
    w.fields(store.Defs, 0);
    w.out += QLatin1String("<PARAMS");
    if (store.AutoIncValue) w.out += QStringLiteral(" AUTOINCVALUE=\"%1\"").arg(store.AutoIncValue);
    if (const TIndexDef *pk = indexes.FindPrimary()) {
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
    w.rows(store, QStringLiteral("ROW"), 0);
    w.out += QLatin1String("</ROWDATA></DATAPACKET>\n");
    return w.out.toUtf8();
}

TDataPacket ReadXmlPacket(const QByteArray &xml)
{
    return XmlReader(xml).read();
}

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
    w.num<quint32>(crc32(w.out.constData() + bodyStart, w.out.size() - bodyStart));
    return w.out;
}

TDataPacket ReadBinaryPacket(const QByteArray &bytes)
{
    const qsizetype head = qsizetype(sizeof kMagic) + 2;
    if (bytes.size() < head + 4 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        bad(QStringLiteral("not a binary data packet"));
    quint16 version;
    std::memcpy(&version, bytes.constData() + sizeof kMagic, 2);
    if (version != kVersion) bad(QStringLiteral("unsupported version %1").arg(version));
    const qsizetype bodySize = bytes.size() - head - 4;
    quint32 stored;
    std::memcpy(&stored, bytes.constData() + bytes.size() - 4, 4);
    if (crc32(bytes.constData() + head, bodySize) != stored)
        bad(QStringLiteral("checksum mismatch (the file is damaged)"));
    BinReader r(bytes.constData() + head, bodySize);
    TDataPacket p;
    p.Store = std::make_shared<TRecordStore>();
    r.defs(p.Store->Defs, 0);
    const quint32 nIndexes = r.num<quint32>();
    if (nIndexes > 4096) bad(QStringLiteral("too many indexes"));
    for (quint32 i = 0; i < nIndexes; ++i) {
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
    if (!r.atEnd()) bad(QStringLiteral("trailing bytes"));
    p.Store->RebuildLogFromStatus();
    return p;
}
