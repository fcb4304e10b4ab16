/*
 * Fills a text, HTML or RTF template with data set values. Render determines the template's kind,
 * and Parse cuts the bytes into stencils and ties each loop tag to its end tag. OutputRange writes
 * them in order, calling itself for a loop body; OpenCycle starts a loop and NextRecord moves it
 * on. Cycles and their running aggregates lie on two stacks that TagValue reads, so an aggregate
 * covers the records passed so far. All steps go through the Ds methods, which let the main data
 * set be walked by bookmarks or as one single record.
 */
#include "lumivane/office/tag_glue.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation_gui/picture_utils.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/office/wmf_writer.h"
#include "platform/rtl/streams.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace {

// RTF stores a brace typed in the text with a backslash before it, so a tag typed as {name} in a
// word processor stands between these markers in the file. Text and HTML templates have to carry
// the backslashes themselves.
const QByteArray kOpen = QByteArrayLiteral("\\{");
const QByteArray kClose = QByteArrayLiteral("\\}");

// Dates and times count as summable, which lets avg work on them.
bool IsSummedType(TFieldType type)
{
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftAutoInc:
        case ftLargeint:
        case ftTimeStamp:
            return true;
        default:
            return false;
    }
}

bool IsIntegerType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

/// The value an aggregate keeps: integers as 64-bit integers, other numbers and dates as
/// doubles, the rest as the field gives it.
QVariant AggregateInput(TField *field)
{
    // The type chosen here decides in Accumulate whether a sum is kept in whole numbers or in
    // doubles. Integers are tested first because IsSummedType accepts them too.
    const TFieldType type = field->DataType();
    if (IsIntegerType(type)) return QVariant(field->AsLargeInt());
    if (IsDateTimeFieldType(type)) return QVariant(field->AsDateTime());
    if (IsSummedType(type)) return QVariant(field->AsFloat());
    return field->Value();
}

int Compare(const QVariant &a, const QVariant &b)
{
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less) return -1;
    if (order == QPartialOrdering::Greater) return 1;
    if (order == QPartialOrdering::Equivalent) return 0;
    // Values without an order between them, such as types that cannot be compared, are compared as
    // text so that the result is still definite.
    return QString::compare(a.toString(), b.toString());
}

int ScreenDpiY()
{
    // Without a GUI application or a screen the usual 96 is used.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (QScreen *screen = app->primaryScreen())
            return qMax(1, qRound(screen->logicalDotsPerInchY()));
    return 96;
}

QString HtmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

TTagGlue::TTagGlue() = default;

TTagGlue::~TTagGlue()
{
    // Files registered for another owner live as long as that owner wants them.
    if (!m_tempOwner) GetInterim().ReleaseOwner(this);
}

// RTF is recognised only with a further control word right after the version, as in {\rtf1\ansi.
// HTML is not told apart and counts as text. The callers pass up to 8 bytes, enough for the 7 of
// the RTF test.
TTagGlue::TKind TTagGlue::KindOf(const QByteArray &head)
{
    if (head.startsWith("{\\rtf1\\")) return tkRtf;
    if (head.size() >= 5 && uchar(head[0]) == 0xD0 && uchar(head[1]) == 0xCF &&
        uchar(head[3]) == 0xE0 && uchar(head[4]) == 0xA1)
        return tkCompound;
    return tkText;
}

QString TTagGlue::EscapeRtf(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += u'\\';
            out += c;
        } else if (u < 32) {
            out += QStringLiteral("\\'%1").arg(u, 2, 16, QLatin1Char('0'));
        } else if (u > 127) {
            // RTF readers take characters beyond ASCII as signed 16-bit Unicode numbers.
            out += QStringLiteral("\\u%1?").arg(qint16(u));
        } else {
            out += c;
        }
    }
    return out;
}

// The goal sizes are in twips, 1440 to the inch: 192 pixels at 96 dpi give 2880, two inches. The
// \bin count tells the reader how many raw bytes follow, so braces and backslashes inside the
// metafile are not read as RTF. An empty metafile gives an empty result.
QByteArray TTagGlue::RtfPictureGroup(const QImage &image, int screenDpiY)
{
    const QByteArray wmf = ImageToWmf(image);
    if (wmf.isEmpty()) return {};
    const int w = image.width();
    const int h = image.height();
    const int dpi = screenDpiY > 0 ? screenDpiY : 96;
    QByteArray out = "{\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0"
                     "\\piccropb0";
    out += "\\picw" + QByteArray::number(qRound64(w * 26.46875));
    out += "\\pich" + QByteArray::number(qRound64(h * 26.46875));
    out += "\\picwgoal" + QByteArray::number(qRound64(w * 1440.0 / dpi));
    out += "\\pichgoal" + QByteArray::number(qRound64(h * 1440.0 / dpi));
    out += "\\wmetafile8 \\bin" + QByteArray::number(wmf.size());
    out += wmf;
    out += '}';
    return out;
}

// Gives an aggregate the look of the field's own values. For numbers the display format wins over
// the edit format, and with neither the field's type decides. An invalid value, as the sum of a
// column of nulls, gives an empty text.
QString TTagGlue::FormatLikeField(TField *field, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    const TFieldType type = field->DataType();
    if (auto *numeric = dynamic_cast<TNumericField *>(field)) {
        const QString format =
            numeric->DisplayFormat().isEmpty() ? numeric->EditFormat() : numeric->DisplayFormat();
        const double d = value.toDouble();
        if (!format.isEmpty()) return FormatFloat(format, d);
        if (auto *real = dynamic_cast<TFloatField *>(field)) {
            if (real->Currency() || type == ftCurrency)
                return FloatToStrF(d, ffCurrency, 15, FormatSettings().CurrencyDecimals);
            return FloatToStrF(d, ffGeneral, std::clamp(real->Precision(), 1, 17), 0);
        }
        // Integer fields: plain decimal; an average between two integers keeps its fraction.
        if (value.typeId() == QMetaType::Double && d != std::trunc(d)) return FloatToStr(d);
        return QString::number(qint64(std::llround(d)));
    }
    if (auto *dt = dynamic_cast<TDateTimeField *>(field)) {
        QString format = dt->DisplayFormat();
        if (format.isEmpty() && type == ftDate) format = FormatSettings().ShortDateFormat;
        if (format.isEmpty() && type == ftTime) format = FormatSettings().LongTimeFormat;
        return FormatDateTime(format, value.toDouble());
    }
    return value.toString();
}

// The data sets given to this object win over the hook, which gets the trimmed name. Null means
// the name is unknown, and the callers decide what follows from that.
TDataSet *TTagGlue::FindDataSet(const QString &name)
{
    const QString key = name.trimmed();
    for (TDataSet *ds : std::as_const(m_dataSets))
        if (ds && ds->Name().compare(key, Qt::CaseInsensitive) == 0) return ds;
    if (OnFindDataSet) return OnFindDataSet(key);
    return nullptr;
}

// ---- Parsing ------------------------------------------------------------------------------------

QString TTagGlue::PlainTagText(const QByteArray &raw, QByteArray &formatting) const
{
    // A word processor may scatter formatting inside a typed tag: the raw bytes \b Cust}{.Name
    // give the tag Cust.Name and the formatting \b }{. The control words and braces are kept
    // because a dropped brace would leave the document's groups unbalanced.
    QByteArray text;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (QChar::isLetter(uchar(next)) && uchar(next) < 128) {
                int j = i + 1;
                while (j < raw.size() && uchar(raw[j]) < 128 && QChar::isLetter(uchar(raw[j]))) ++j;
                if (j < raw.size() && raw[j] == '-') ++j;
                while (j < raw.size() && raw[j] >= '0' && raw[j] <= '9') ++j;
                // One space after a control word ends it and is not part of the tag's text.
                if (j < raw.size() && raw[j] == ' ') ++j;
                formatting += raw.mid(i, j - i);
                i = j - 1;
            } else if (next == '\'' && i + 3 < raw.size()) {
                bool ok = false;
                const int code = raw.mid(i + 2, 2).toInt(&ok, 16);
                if (ok) text += char(code);
                i += 3;
            } else if (next == '\\' || next == '{' || next == '}') {
                text += next;
                ++i;
            } else {
                formatting += raw.mid(i, 2);
                ++i;
            }
        } else if (c == '{' || c == '}' || uchar(c) < 32) {
            formatting += c;
        } else {
            text += c;
        }
    }
    return QString::fromLatin1(text).trimmed();
}

// The first pass cuts the template at the markers; the second pairs the loops with a stack, so an
// end closes the nearest open for. Bytes between tags stay untouched. \{for A\}x\{end\} gives the
// loop at 0, the text at 1 and the end at 2, with Partner 2 on the loop and 0 on the end.
void TTagGlue::Parse(const QByteArray &t)
{
    m_stencils.clear();
    auto addText = [this](const QByteArray &bytes) {
        if (bytes.isEmpty()) return;
        TStencil s;
        s.Text = bytes;
        m_stencils.push_back(std::move(s));
    };
    qsizetype pos = 0;
    qsizetype textStart = 0;
    for (;;) {
        const qsizetype open = t.indexOf(kOpen, pos);
        if (open < 0) break;
        const qsizetype close = t.indexOf(kClose, open + 2);
        if (close < 0) throw TReportError(QStringLiteral("Closing \"}\" missing."));
        const QByteArray raw = t.mid(open + 2, close - open - 2);
        QByteArray formatting;
        const QString tag =
            m_kind == tkText ? QString::fromUtf8(raw).trimmed() : PlainTagText(raw, formatting);
        if (tag.isEmpty()) throw TReportError(QStringLiteral("Tag cannot be empty"));
        addText(t.mid(textStart, open - textStart));
        TStencil s;
        // The blank is part of the test, so a name such as format stays an ordinary tag.
        if (tag.startsWith(QLatin1String("for "), Qt::CaseInsensitive)) {
            s.Kind = skFor;
            s.Name = tag.mid(4).trimmed();
        } else if (tag.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0) {
            s.Kind = skEnd;
        } else {
            s.Kind = skTag;
            s.Name = tag;
        }
        m_stencils.push_back(std::move(s));
        // The formatting typed inside the markers stays in the document after the value.
        addText(formatting);
        pos = textStart = close + 2;
    }
    addText(t.mid(textStart));

    std::vector<int> open;
    for (int i = 0; i < int(m_stencils.size()); ++i) {
        if (m_stencils[size_t(i)].Kind == skFor) open.push_back(i);
        if (m_stencils[size_t(i)].Kind != skEnd) continue;
        if (open.empty()) throw TReportError(QStringLiteral("\"for\" - tag missing."));
        const int f = open.back();
        open.pop_back();
        m_stencils[size_t(f)].Partner = i;
        m_stencils[size_t(i)].Partner = f;
    }
    if (!open.empty()) throw TReportError(QStringLiteral("\"end\" - tag missing."));
}

// ---- Output -------------------------------------------------------------------------------------

void TTagGlue::RenderFile(const QString &templateFile, const QString &outputFile)
{
    QFile input(templateFile);
    if (!input.open(QIODevice::ReadOnly))
        throw TReportError(QStringLiteral("Cannot open the template \"%1\": %2")
                               .arg(QDir::toNativeSeparators(templateFile), input.errorString()));
    // Peeking leaves the read position at the start for Render. The check comes before the output
    // is opened, because opening truncates it and an unusable template would cost the old file.
    if (KindOf(input.peek(8)) == tkCompound)
        throw TReportError(QStringLiteral("The template \"%1\" is a binary word-processor "
                                          "document; only RTF, HTML and text templates are filled.")
                               .arg(QDir::toNativeSeparators(templateFile)));
    QFile output(outputFile);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TReportError(QStringLiteral("Cannot create \"%1\": %2")
                               .arg(QDir::toNativeSeparators(outputFile), output.errorString()));
    Render(&input, &output);
}

// The kind is set before Parse, which decodes the tags by it. Cycles, aggregates and the walk
// state are reset, so one object can render several templates in turn.
void TTagGlue::Render(QIODevice *input, QIODevice *output)
{
    const QByteArray text = input->readAll();
    m_kind = KindOf(text.left(8));
    // Text substitution would corrupt a compound binary document.
    if (m_kind == tkCompound)
        throw TReportError(QStringLiteral("A binary word-processor document cannot be filled as "
                                          "a template; save it as RTF."));
    m_cycles.clear();
    m_aggregates.clear();
    m_current = -1;
    m_markIndex = 0;
    m_mainEof = false;
    Parse(text);
    m_output = output;
    OutputRange(0, int(m_stencils.size()));
    m_output = nullptr;
}

void TTagGlue::OutputRange(int from, int to)
{
    int i = from;
    while (i < to) {
        const TStencil &s = m_stencils[size_t(i)];
        switch (s.Kind) {
            case skText:
                m_output->write(s.Text);
                ++i;
                break;
            case skTag: {
                const QString value = TagValue(s.Name);
                if (!value.isEmpty()) WriteValue(value);
                ++i;
                break;
            }
            case skFor: {
                // The body runs before the first NextRecord, because OpenCycle already stands on a
                // record; NextRecord returns true once the loop is over. If OpenCycle finds no
                // record, the body is skipped.
                const int end = s.Partner;
                if (OpenCycle(s.Name))
                    for (;;) {
                        OutputRange(i + 1, end);
                        if (NextRecord()) break;
                    }
                i = end + 1;
                break;
            }
            case skEnd:
                ++i;
                break;
        }
    }
}

// RTF values are escaped in any case, the others only when m_htmlValues is set.
void TTagGlue::WriteValue(const QString &value)
{
    if (m_kind == tkRtf)
        m_output->write(EscapeRtf(value).toLatin1());
    else
        m_output->write((m_htmlValues ? HtmlEscaped(value) : value).toUtf8());
}

// ---- Cycles -------------------------------------------------------------------------------------

bool TTagGlue::OpenCycle(const QString &name)
{
    // A name with a dot, such as Orders.City, makes a group loop whose body runs once for each
    // stretch of equal City values. Equal values that are not adjacent form separate groups, so
    // the order of the rows matters.
    const qsizetype dot = name.indexOf(u'.');
    const QString dsName = (dot < 0 ? name : name.left(dot)).trimmed();
    TDataSet *ds = FindDataSet(dsName);
    if (!ds) throw TReportError(QStringLiteral("Unknown dataset \"%1\".").arg(dsName));
    if (!ds->Active()) ds->Open();
    TField *groupField = nullptr;
    if (dot >= 0) {
        groupField = ds->FindField(name.mid(dot + 1).trimmed());
        if (!groupField)
            throw TReportError(QStringLiteral("Unknown dataset field \"%1\".").arg(name));
    }
    // A data set already walked by an enclosing cycle is not rewound. The inner loop goes on from
    // the current record, which is how a loop over Orders inside Orders.City gets the rows of one
    // city.
    bool used = false;
    for (const TCycle &c : m_cycles)
        if (c.Active && c.DataSet == ds) used = true;
    if (!used) DsFirst(ds);
    if (DsEof(ds)) return false;

    TCycle cycle;
    cycle.Parent = m_current;
    cycle.DataSet = ds;
    cycle.GroupField = groupField;
    if (groupField) cycle.GroupValue = AggregateInput(groupField);
    // Each cycle owns an unbroken range of aggregates, one for each field that is not binary.
    // Without such a field the last index lies one below the first, and the range is empty.
    cycle.FirstAggregate = int(m_aggregates.size());
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *field = ds->Fields()[i];
        if (IsBinaryType(field->DataType())) continue;
        TAggregate aggregate;
        aggregate.Field = field;
        m_aggregates.push_back(aggregate);
    }
    cycle.LastAggregate = int(m_aggregates.size()) - 1;
    m_cycles.push_back(cycle);
    m_current = int(m_cycles.size()) - 1;
    // The record the cycle opens on is counted here; NextRecord adds only the later ones.
    Accumulate(m_cycles.back());
    return true;
}

// A null counts as a record but enters no aggregate: 4, null and 6 give RecordCount 3, Count 2 and
// Sum 10, so an average of 5. An unset Sum reads as 0 at the first addition and stays invalid if
// every value is null.
void TTagGlue::Accumulate(TCycle &cycle)
{
    ++cycle.RecordCount;
    for (int i = cycle.FirstAggregate; i <= cycle.LastAggregate; ++i) {
        TAggregate &a = m_aggregates[size_t(i)];
        if (a.Field->IsNull()) continue;
        const QVariant v = AggregateInput(a.Field);
        ++a.Count;
        if (!a.Min.isValid() || Compare(v, a.Min) < 0) a.Min = v;
        if (!a.Max.isValid() || Compare(v, a.Max) > 0) a.Max = v;
        if (!IsSummedType(a.Field->DataType())) continue;
        if (v.typeId() == QMetaType::LongLong)
            a.Sum = QVariant(a.Sum.toLongLong() + v.toLongLong());
        else
            a.Sum = QVariant(a.Sum.toDouble() + v.toDouble());
    }
}

// Moves the current cycle on and returns true when it has ended. A plain loop takes one record, a
// group loop as many as it needs to reach a new value. Take cities A, A, B with a plain loop
// inside the group loop: the inner loop handles rows 1 and 2, meets B, steps back to row 2 and
// ends. The group loop's own step then reaches row 3 and begins the second group.
bool TTagGlue::NextRecord()
{
    const int c = m_current;
    TDataSet *ds = m_cycles[size_t(c)].DataSet;
    // Ended inner cycles and their aggregates are removed only now, so that a tag after an inner
    // end can still read that loop's totals.
    while (int(m_cycles.size()) > c + 1) {
        const TCycle &nested = m_cycles.back();
        if (nested.Active)
            throw TReportError(QStringLiteral("Cycle \"%1\" can't be closed before nested cycle "
                                              "\"%2\"")
                                   .arg(ds->Name(), nested.DataSet->Name()));
        m_cycles.pop_back();
    }
    m_aggregates.resize(size_t(m_cycles[size_t(c)].LastAggregate + 1));

    bool ended = false;
    for (;;) {
        if (BreakRequested) Abort();
        DsNext(ds);
        bool byGroup = false;
        if (DsEof(ds)) {
            ended = true;
        } else {
            // Enclosing group loops on the same data set limit this one: a changed group value
            // ends it just as the end of the data would. Cycles on other data sets play no part.
            for (int p = m_cycles[size_t(c)].Parent; p >= 0; p = m_cycles[size_t(p)].Parent) {
                const TCycle &outer = m_cycles[size_t(p)];
                if (outer.Active && outer.DataSet == ds && outer.GroupField &&
                    Compare(AggregateInput(outer.GroupField), outer.GroupValue) != 0) {
                    ended = byGroup = true;
                    break;
                }
            }
        }
        if (ended) {
            // The enclosing cycle sees the first record of the new group.
            if (byGroup) DsPrior(ds);
            break;
        }
        // The record also counts for enclosing cycles on the same data set, so the group loop's
        // totals include the rows its inner loop walked.
        for (int k = c; k >= 0; k = m_cycles[size_t(k)].Parent)
            if (m_cycles[size_t(k)].Active && m_cycles[size_t(k)].DataSet == ds)
                Accumulate(m_cycles[size_t(k)]);
        const TCycle &cycle = m_cycles[size_t(c)];
        if (!cycle.GroupField) break;
        if (Compare(AggregateInput(cycle.GroupField), cycle.GroupValue) != 0) break;
    }
    TCycle &cycle = m_cycles[size_t(c)];
    if (ended) {
        cycle.Active = false;
        m_current = cycle.Parent;
    } else if (cycle.GroupField) {
        // Only the value to compare with is renewed; the aggregates of a group loop run on across
        // its groups.
        cycle.GroupValue = AggregateInput(cycle.GroupField);
    }
    return ended;
}

// ---- Stepping the data sets ---------------------------------------------------------------------

void TTagGlue::DsFirst(TDataSet *ds)
{
    if (ds != m_mainDataSet) {
        ds->First();
        return;
    }
    m_mainEof = false;
    m_markIndex = 0;
    if (m_currentOnly) return;
    if (!m_bookmarks.isEmpty())
        ds->GotoBookmark(m_bookmarks.first());
    else
        ds->First();
}

// At the end of the bookmarks or of a single record the cursor stays put and only m_mainEof is
// set, because the data set itself may hold further rows. OnNextRecord runs before each step of
// the main data set, including the one that ends the walk.
void TTagGlue::DsNext(TDataSet *ds)
{
    if (ds != m_mainDataSet) {
        ds->Next();
        return;
    }
    if (OnNextRecord) OnNextRecord();
    if (m_currentOnly) {
        m_mainEof = true;
    } else if (!m_bookmarks.isEmpty()) {
        if (m_markIndex + 1 < m_bookmarks.size())
            ds->GotoBookmark(m_bookmarks[++m_markIndex]);
        else
            m_mainEof = true;
    } else {
        ds->Next();
    }
}

// Takes back one DsNext, so the end flag is cleared as well.
void TTagGlue::DsPrior(TDataSet *ds)
{
    if (ds != m_mainDataSet) {
        ds->Prior();
        return;
    }
    m_mainEof = false;
    if (m_currentOnly) return;
    if (!m_bookmarks.isEmpty()) {
        if (m_markIndex > 0) ds->GotoBookmark(m_bookmarks[--m_markIndex]);
    } else {
        ds->Prior();
    }
}

// The data set's own Eof says nothing about the end of a bookmark list or of a single record, so
// the flag answers there.
bool TTagGlue::DsEof(TDataSet *ds) const
{
    if (ds == m_mainDataSet && (m_currentOnly || !m_bookmarks.isEmpty())) return m_mainEof;
    return ds->Eof();
}

// ---- Values -------------------------------------------------------------------------------------

QString TTagGlue::AggregateValue(const QString &tag, bool &handled)
{
    // Takes forms such as sum(Orders.Total) in upper or lower case. For other text, or an unknown
    // data set or field, handled stays false and TagValue goes on with the text as an ordinary
    // tag.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(sum|avg|count|min|max)\\s*\\(\\s*([^.()]+)\\.([^()]+?)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    handled = false;
    const QRegularExpressionMatch m = form.match(tag);
    if (!m.hasMatch()) return {};
    TDataSet *ds = FindDataSet(m.captured(2).trimmed());
    if (!ds) return {};
    const QString fieldName = m.captured(3).trimmed();
    const QString kind = m.captured(1).toLower();
    if (fieldName == QLatin1String("*")) {
        handled = true;
        for (auto it = m_cycles.rbegin(); it != m_cycles.rend(); ++it)
            if (it->DataSet == ds) return QString::number(it->RecordCount);
        throw TReportError(
            QStringLiteral("Any cycle for dataset \"%1\" is needed to evaluate aggregate \"%2\".")
                .arg(ds->Name(), tag));
    }
    if (!ds->Active()) ds->Open();
    TField *field = ds->FindField(fieldName);
    if (!field) return {};
    handled = true;
    // The search runs from the back, so with nested loops over one data set the innermost total
    // wins, and an ended loop still answers until its aggregates are removed.
    const TAggregate *found = nullptr;
    for (auto it = m_aggregates.rbegin(); it != m_aggregates.rend() && !found; ++it)
        if (it->Field == field) found = &*it;
    if (!found)
        throw TReportError(QStringLiteral("Can't evaluate aggregate field tag \"%1\"").arg(tag));
    if (kind == QLatin1String("count")) return QString::number(found->Count);
    if (kind == QLatin1String("min")) return FormatLikeField(field, found->Min);
    if (kind == QLatin1String("max")) return FormatLikeField(field, found->Max);
    if (kind == QLatin1String("sum")) return FormatLikeField(field, found->Sum);
    if (found->Count == 0 || !found->Sum.isValid()) return {};
    // The average is a real quotient also between integers (1 and 2 give 1.5).
    return FormatLikeField(field, QVariant(found->Sum.toDouble() / found->Count));
}

// Aggregates are tried first, then the built-in words or the fields, and the hook last; a name
// that none of them knows stops the report with an error. An unknown field of a known data set
// reaches the hook too.
QString TTagGlue::TagValue(const QString &name)
{
    bool handled = false;
    const QString aggregate = AggregateValue(name, handled);
    if (handled) return aggregate;
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0) {
        const QString key = name.trimmed().toLower();
        if (key == QLatin1String("version")) return QStringLiteral("2.0");
        if (key == QLatin1String("date")) return DateToStr(Now());
        if (key == QLatin1String("time")) return TimeToStr(Now());
        if (key == QLatin1String("now")) return DateTimeToStr(Now());
    } else {
        const QString dsName = name.left(dot).trimmed();
        TDataSet *ds = FindDataSet(dsName);
        if (!ds) throw TReportError(QStringLiteral("Unknown dataset \"%1\".").arg(dsName));
        if (!ds->Active()) ds->Open();
        if (TField *field = ds->FindField(name.mid(dot + 1).trimmed())) {
            if (field->DataType() == ftGraphic) {
                // The picture goes straight to the output, so an empty text is returned and
                // OutputRange writes nothing more.
                WritePicture(field);
                return {};
            }
            QString text;
            if (OnFieldText && OnFieldText(field, text)) return text;
            if (field->DataType() == ftMemo || field->DataType() == ftFmtMemo)
                return field->AsString();
            return field->DisplayText();
        }
    }
    QString value;
    if (OnUnknownTag && OnUnknownTag(name, value)) return value;
    throw TReportError(QStringLiteral("Unknown tag \"%1\".").arg(name));
}

// RTF takes the picture into the document itself. Otherwise the output only links to a temporary
// PNG file and shows the picture as long as that file exists. An empty picture, or a file that
// cannot be saved, leaves nothing in the output.
void TTagGlue::WritePicture(TField *field)
{
    if (m_kind == tkCompound) return;
    TPicture picture;
    TMemoryStream stream;
    LoadPictureFromBlob(&stream, &picture, field);
    if (IsPictureEmpty(&picture)) return;
    const QImage image = picture.Graphic()->Image();
    if (m_kind == tkRtf) {
        m_output->write(RtfPictureGroup(image, ScreenDpiY()));
        return;
    }
    const QString file =
        GetInterim().NewTempFile(TempOwner(), GetTempFolder() + QStringLiteral("pict.png"), true);
    if (!image.save(file, "PNG")) return;
    m_output->write(QStringLiteral("<img src=\"file://%1\">").arg(file).toUtf8());
}
