/*
 * Turns the beginning of a typed value into an SQL condition for the values that start with it. A
 * number becomes a chain of OR ranges, one for each further digit the column can hold; times and
 * dates are split into parts, checked and written as bounds in a fixed form. Dates and date-times
 * share ParseDatePrefix, and a date-time with a time in it hands the remaining parts to
 * TimePrefixCondition with the date as prefix. IsValidNumberText stands apart: it only answers
 * whether a text suits the field, and the condition builders do not call it.
 */
#include "lumivane/model/data/prefix_conditions.h"

#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <limits>

namespace {

// The callers pass the text they were given, not the normalised copy, so the message shows what
// the user typed.
[[noreturn]] void NotANumber(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

[[noreturn]] void NotATime(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
}

[[noreturn]] void NotADate(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

// A number typed in the user's locale: either decimal character is taken.
bool ReadFloat(QString text, double &value)
{
    text = text.trimmed();
    text.replace(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && !text.isEmpty();
}

// Parses in 64 bits, so a value just past a 32-bit limit, such as 2147483648, is still read and
// then refused by the range test. Empty text fails.
bool ReadInteger(const QString &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v >= low && v <= high;
}

// For these types NumberPrefixCondition leaves out the range for fractions and limits its digit
// steps by a largest value.
bool IsIntegerField(const TField *field)
{
    switch (field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return true;
        default:
            return false;
    }
}

QStringList Parts(const QString &text)
{
    return SplitDateTimeText(text)->ToStringList();
}

bool IsDigits(const QString &text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

// QTime gives an empty string when a part is out of range, so the parts must be checked before
// they come here.
QString TimeText(int h, int m, int s, int z)
{
    return QTime(h, m, s, z).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TimeRange(const QString &name, const QString &prefix, const QString &from,
                  const QString &to)
{
    // The bounds meet when a fraction of 999 is typed, and then one equality is enough. The prefix
    // goes inside the quotes, so a date prefix has to bring its own trailing blank.
    if (from == to) return QStringLiteral("%1 = '%2%3'").arg(name, prefix, from);
    return QStringLiteral("(%1 >= '%2%3') and (%1 <= '%2%4')").arg(name, prefix, from, to);
}

// Each side is bracketed because a range contains an AND. The result has no outer brackets, so a
// caller that joins it to another condition must add them.
QString Either(const QString &first, const QString &second)
{
    return QStringLiteral("(%1) or (%2)").arg(first, second);
}

QString DateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The date of three typed parts tried in six orders with the locale's date form.
bool DateOfParts(const QString &a, const QString &b, const QString &c, QDate &date)
{
    const TFormatSettings &fs = FormatSettings();
    // The order as typed comes first and the first order that reads as a date wins, so an
    // ambiguous 3/4/2024 follows the locale. With a day-month-year locale, 2024, 03, 05 fails in
    // the first two orders and is read by the third as 05, 03, 2024.
    const QString orders[6][3] = {{a, b, c}, {b, a, c}, {c, b, a}, {b, c, a}, {a, c, b}, {c, a, b}};
    for (const auto &o : orders) {
        TDateTime value = 0;
        const QString sep(fs.DateSeparator);
        if (TryStrToDate(o[0] + sep + o[1] + sep + o[2], value, fs)) {
            date = DateTimeToQDate(value);
            return true;
        }
    }
    return false;
}

} // namespace

// For a dBASE table the column's width decides; for other tables, or when the width cannot be had,
// the data type does.
bool IsValidNumberText(const QString &text, const TField *field)
{
    // A dBASE number is as wide as its column: so many digits before and after the point.
    int width = 0;
    int decimals = 0;
    if (IsDBaseTable(field->DataSet()) && GetFieldWidth(field, width, decimals)) {
        const QChar point = text.contains(QLatin1Char('.')) ? QLatin1Char('.') : QLatin1Char(',');
        const qsizetype at = text.indexOf(point);
        const QString whole = at < 0 ? text : text.left(at);
        const QString fraction = at < 0 ? QString() : text.mid(at + 1);
        bool ok = false;
        // An empty whole part does not parse, so .5 is refused here while 12. passes below. A sign
        // counts towards the width: -123 takes four characters.
        whole.toLongLong(&ok);
        if (!ok || whole.size() > width) return false;
        if (fraction.isEmpty()) return true;
        fraction.toLongLong(&ok);
        return ok && fraction.size() <= decimals;
    }
    double v = 0;
    switch (field->DataType()) {
        case ftSmallint:
            return ReadInteger(text, -32768, 32767);
        case ftWord:
            return ReadInteger(text, 0, 65535);
        case ftInteger:
        case ftAutoInc:
            return ReadInteger(text, std::numeric_limits<qint32>::min(),
                               std::numeric_limits<qint32>::max());
        case ftFloat:
        case ftBCD:
        case ftFMTBcd:
            return ReadFloat(text, v);
        case ftCurrency:
            // A currency value keeps four decimals and stays within 922337203685477.5807.
            return ReadFloat(text, v) && std::fabs(v) <= 922337203685477.5807;
        default:
            return true;
    }
}

int MaxDigitCount(const TField *field)
{
    int width = 0;
    int decimals = 0;
    if (IsDBaseTable(field->DataSet()) && GetFieldWidth(field, width, decimals)) return width;
    const int bytes = field->DataSize();
    // A width of 0 leaves NumberPrefixCondition without digit steps.
    if (bytes <= 0) return 0;
    // Has to stay ahead of the shift below, because shifting a 64-bit value by 64 bits is
    // undefined.
    if (bytes >= 8) return 19;
    return int(QString::number(quint64(1) << (bytes * 8)).size());
}

QString NumberPrefixCondition(const QString &typed, const TField *field)
{
    QString text = typed.trimmed();
    // The ranges are built by appending digits to the text, which an exponent would spoil, so
    // 1.5E2 is first written out as 150.
    if (text.contains(QLatin1Char('E'), Qt::CaseInsensitive)) {
        double v = 0;
        if (!ReadFloat(text, v)) NotANumber(typed);
        text = QString::number(v, 'g', 15);
    }
    const QString name = QuoteIdent(field->FieldName());
    // Tested before the leading zeros go: empty text here means null, while text that becomes
    // empty afterwards was made of zeros and means 0.
    if (text.isEmpty()) return name + QStringLiteral(" IS NULL");
    while (text.startsWith(QLatin1Char('0'))) text.remove(0, 1);
    text.replace(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // Gives back the zero that the loop above took from 0.5.
    if (text.startsWith(QLatin1Char('.'))) text.prepend(QLatin1Char('0'));
    if (text.isEmpty()) text = QStringLiteral("0");
    bool ok = false;
    const double x = text.toDouble(&ok);
    if (!ok) NotANumber(typed);
    const bool hasPoint = text.contains(QLatin1Char('.'));
    // No longer whole number starts with 0, so there is nothing to widen.
    if (x == 0 && !hasPoint) return name + QStringLiteral(" = 0");

    QString condition = QStringLiteral("(%1 = %2)").arg(name, text);
    const int width = MaxDigitCount(field);
    // The typed text already fills the column, so no further digit can follow.
    if (width == text.size()) return condition;
    const bool signedText = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'));
    // A sign takes a character but no digit and is added back: -12 in a 4-byte integer gives 10 -
    // 3 + 1 = 8 steps.
    int steps = width - int(text.size()) + (signedText ? 1 : 0);
    QString maxRest; // the upper bound's remaining digits at the last step
    if (IsIntegerField(field)) {
        const QString max = field->DataType() == ftSmallint ? QStringLiteral("32767")
                                                            : QStringLiteral("2147483647");
        const QString digits = signedText ? text.mid(1) : text;
        // Compares the typed digits with the same number of leading digits of the maximum. In a
        // 4-byte integer 12 is below 21 and keeps its 8 steps; 3 is above 2, so ten digits would
        // overflow and 9 steps become 8; 21 equals the lead, so the last step must end at
        // 2147483647, and maxRest becomes 47483647.
        const QString lead = max.left(digits.size());
        if (digits.size() > max.size() || digits.toLongLong() > lead.toLongLong())
            --steps;
        else if (digits == lead)
            maxRest = max.mid(digits.size());
    } else if (!hasPoint) {
        // The values whose integer part is the typed number: -1 covers -1.5, 1 covers 1.5.
        const qint64 whole = qint64(x);
        condition +=
            x >= 0
                ? QStringLiteral(" or (%1 >= %2 and %1 < %3)").arg(name).arg(whole).arg(whole + 1)
                : QStringLiteral(" or (%1 <= %2 and %1 > %3)").arg(name).arg(whole).arg(whole - 1);
    }
    // Appending digits to a negative number makes it smaller, so the comparisons turn round: -12
    // gives <= -120 and >= -129.
    const QString tmpl = x >= 0 ? QStringLiteral("(%1 >= %2%3 and %1 <= %2%4)")
                                : QStringLiteral("(%1 <= %2%3 and %1 >= %2%4)");
    for (int i = 1; i <= steps; ++i) {
        // Zero typed with a point, such as 0.0, keeps 0.00 as its lower bound while the upper one
        // goes 0.09, 0.099 and so on.
        const QString zeros = x == 0 ? QStringLiteral("0") : QString(i, QLatin1Char('0'));
        const QString nines =
            (i == steps && !maxRest.isEmpty()) ? maxRest : QString(i, QLatin1Char('9'));
        condition += QStringLiteral(" or ") + tmpl.arg(name, text, zeros, nines);
    }
    return condition;
}

// The parts before the last are fixed and the last one opens the range. A single digit there may
// also be the tens of a two-digit value, which adds a second range; typing 01 instead of 1 avoids
// it.
QString TimePrefixCondition(const QString &text, const TField *field, const QString &prefix)
{
    QStringList parts = Parts(text);
    if (parts.isEmpty() || parts.size() > 4) NotATime(text);
    for (const QString &p : parts)
        if (!IsDigits(p)) NotATime(text);
    // Hour 24 is taken as midnight; the range check below would refuse it.
    if (parts[0] == QLatin1String("24")) parts[0] = QStringLiteral("0");
    const int h = parts[0].toInt();
    const int m = parts.size() > 1 ? parts[1].toInt() : 0;
    const int s = parts.size() > 2 ? parts[2].toInt() : 0;
    // The fourth part is the fraction of the second: "5" is 500 ms.
    const int z = parts.size() > 3
                      ? int(std::lround((QStringLiteral("0.") + parts[3]).toDouble() * 1000))
                      : 0;
    if (h > 23 || m > 59 || s > 59 || z > 999) NotATime(text);
    const QString name = QuoteIdent(field->FieldName());
    const auto range = [&](int h1, int m1, int s1, int z1, int h2, int m2, int s2, int z2) {
        return TimeRange(name, prefix, TimeText(h1, m1, s1, z1), TimeText(h2, m2, s2, z2));
    };
    switch (parts.size()) {
        case 1: {
            const QString hour = range(h, 0, 0, 0, h, 59, 59, 999);
            // A lone 1 is hour 1 or the start of 10 to 19; a lone 2 is hour 2 or the start of 20
            // to 23.
            if (parts[0].size() == 1 && h == 1)
                return Either(hour, range(10, 0, 0, 0, 19, 59, 59, 999));
            if (parts[0].size() == 1 && h == 2)
                return Either(hour, range(20, 0, 0, 0, 23, 59, 59, 999));
            return hour;
        }
        case 2: {
            const QString minute = range(h, m, 0, 0, h, m, 59, 999);
            // Only 0 to 5 can be the tens of a minute: 3 gives minute 3 or 30 to 39, while 7 gives
            // minute 7 alone. Seconds work the same way.
            if (parts[1].size() == 1 && m < 6)
                return Either(minute, range(h, m * 10, 0, 0, h, m * 10 + 9, 59, 999));
            return minute;
        }
        case 3: {
            const QString second = range(h, m, s, 0, h, m, s, 999);
            if (parts[2].size() == 1 && s < 6)
                return Either(second, range(h, m, s * 10, 0, h, m, s * 10 + 9, 999));
            return second;
        }
        default:
            return range(h, m, s, z, h, m, s, 999);
    }
}

// The count is that of the whole text, so a value above 3 tells the date-time caller that a time
// follows.
void ParseDatePrefix(const QString &text, int &count, QString &dateText)
{
    QStringList parts = Parts(text);
    count = int(parts.size());
    if (parts.isEmpty()) NotADate(text);
    const TFormatSettings &fs = FormatSettings();
    for (int i = 0; i < std::min<int>(3, count); ++i) {
        if (IsDigits(parts[i])) continue;
        // A month word: the first month whose name begins with it.
        const QString word = parts[i].toUpper();
        int month = 0;
        // The search stops at the first match, so with English month names "ma" gives March and
        // becomes 03; May needs all three letters.
        for (int m = 0; m < 12 && !month; ++m)
            if (fs.LongMonthNames[size_t(m)].toUpper().startsWith(word)) month = m + 1;
        if (!month) NotADate(text);
        parts[i] = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    }
    const QString one = QStringLiteral("01"), zero = QStringLiteral("0");
    QDate date;
    bool found = false;
    // Zero can only fit the year, since no day or month is 0, so the first try suits a typed day
    // or month. If the typed part is itself a year, such as 2024, the retry with 01 supplies a
    // real day and month.
    if (count == 1)
        found = DateOfParts(parts[0], one, zero, date) || DateOfParts(parts[0], one, one, date);
    else if (count == 2)
        found = DateOfParts(parts[0], parts[1], zero, date) ||
                DateOfParts(parts[0], parts[1], one, date);
    else
        found = DateOfParts(parts[0], parts[1], parts[2], date);
    if (!found) NotADate(text);
    dateText = DateText(date);
}

QString DatePrefixCondition(const QString &text, const TField *field)
{
    int count = 0;
    QString date;
    ParseDatePrefix(text, count, date);
    const QString name = QuoteIdent(field->FieldName());
    return (count < 3 ? QStringLiteral("%1 >= '%2'") : QStringLiteral("%1 = '%2'")).arg(name, date);
}

QString DateTimePrefixCondition(const QString &text, const TField *field)
{
    int count = 0;
    QString date;
    ParseDatePrefix(text, count, date);
    const QString name = QuoteIdent(field->FieldName());
    if (count <= 2) return QStringLiteral("%1 >= '%2'").arg(name, date);
    if (count == 3) {
        const QString next =
            DateText(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).addDays(1));
        // The end is the next day, excluded, so times up to the last fraction of the day are
        // matched: 2024-03-05 runs to before 2024-03-06.
        return QStringLiteral("(%1 >= '%2') and (%1 < '%3')").arg(name, date, next);
    }
    const QStringList time = Parts(text).mid(3);
    // TimePrefixCondition splits text itself, so the parts are joined again. With 14 typed after
    // 2024-03-05 the bounds are 2024-03-05 14:00:00.000 and 2024-03-05 14:59:59.999.
    return TimePrefixCondition(time.join(QLatin1Char(':')), field, date + QLatin1Char(' '));
}
