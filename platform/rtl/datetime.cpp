#include "platform/rtl/datetime.h"

#include "platform/rtl/exceptions.h"

#include <cmath>

namespace {

// Day numbers count from 0001-01-01 = 1; TDateTime 0 is day 693594 (1899-12-30).
constexpr qint64 kDateDelta = 693594;
constexpr qint64 kMSecsPerDay = 86400000;
constexpr qint64 kMinDay = 1;
constexpr qint64 kMaxDay = 3652059; // 9999-12-31

const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

struct TimeStamp {
    qint64 day = 0;  // day number
    qint64 time = 0; // milliseconds since midnight
    bool valid = false;
};

// Rounds to the millisecond; the whole part is the day, the fraction's absolute value the time.
TimeStamp toTimeStamp(TDateTime value)
{
    TimeStamp t;
    if (!std::isfinite(value) || value < -kDateDelta - 1 || value > kMaxDay - kDateDelta + 1)
        return t;
    const qint64 ms = std::llround(value * kMSecsPerDay);
    t.day = kDateDelta + ms / kMSecsPerDay;
    t.time = std::llabs(ms) % kMSecsPerDay;
    t.valid = t.day >= kMinDay && t.day <= kMaxDay;
    return t;
}

// A date and a time of day as one value; before 1899-12-30 the time counts forward from the
// (negative) day.
TDateTime compose(TDateTime date, TDateTime time)
{
    return date >= 0 ? date + time : date - time;
}

void decodeDay(qint64 dayNumber, int &year, int &month, int &day)
{
    qint64 t = dayNumber - 1;
    qint64 y = 1;
    y += (t / 146097) * 400;
    t %= 146097;
    qint64 i = t / 36524;
    t %= 36524;
    if (i == 4) {
        --i;
        t += 36524;
    }
    y += i * 100;
    y += (t / 1461) * 4;
    t %= 1461;
    i = t / 365;
    t %= 365;
    if (i == 4) {
        --i;
        t += 365;
    }
    y += i;
    year = static_cast<int>(y);
    const int *table = kMonthDays[IsLeapYear(year) ? 1 : 0];
    int m = 0;
    while (t >= table[m]) {
        t -= table[m];
        ++m;
    }
    month = m + 1;
    day = static_cast<int>(t) + 1;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime &date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month))
        return false;
    qint64 days = day;
    for (int m = 1; m < month; ++m) days += DaysInAMonth(year, m);
    const qint64 y = year - 1;
    date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return d;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &time)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime t = 0;
    if (!TryEncodeTime(hour, minute, second, msec, t))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return t;
}

void DecodeDate(TDateTime date, int &year, int &month, int &day)
{
    const TimeStamp t = toTimeStamp(date);
    if (!t.valid) {
        year = month = day = 0;
        return;
    }
    decodeDay(t.day, year, month, day);
}

void DecodeTime(TDateTime time, int &hour, int &minute, int &second, int &msec)
{
    const TimeStamp t = toTimeStamp(time);
    qint64 ms = t.valid ? t.time : 0;
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    second = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime date)
{
    const TimeStamp t = toTimeStamp(date);
    // Day 1 (0001-01-01) was a Monday.
    return static_cast<int>(t.day % 7) + 1;
}

TDateTime QDateToDateTime(const QDate &value)
{
    TDateTime d = 0;
    if (!value.isValid() || !TryEncodeDate(value.year(), value.month(), value.day(), d)) return 0;
    return d;
}

QDate DateTimeToQDate(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y ? QDate(y, m, d) : QDate();
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid()) return 0;
    return compose(QDateToDateTime(value.date()),
                   value.time().msecsSinceStartOfDay() / MSecsPerDay);
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const TimeStamp t = toTimeStamp(value);
    if (!t.valid) return QDateTime();
    int y, m, d;
    decodeDay(t.day, y, m, d);
    return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(static_cast<int>(t.time)));
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return QDateToDateTime(QDate::currentDate());
}

TDateTime Time()
{
    return QTime::currentTime().msecsSinceStartOfDay() / MSecsPerDay;
}

// ---- formatting ----

namespace {

QString pad(int value, int digits)
{
    QString s = QString::number(value);
    if (s.size() < digits) s.prepend(QString(digits - s.size(), QLatin1Char('0')));
    return s;
}

bool startsWithCI(const QString &s, qsizetype pos, QLatin1String what)
{
    return s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Whether an am/pm specifier follows pos, so that hours use the 12-hour clock.
bool twelveHourAfter(const QString &fmt, qsizetype pos)
{
    for (qsizetype i = pos; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = fmt.indexOf(c, i + 1);
            if (end < 0) return false;
            i = end;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            if (startsWithCI(fmt, i, QLatin1String("am/pm")) ||
                startsWithCI(fmt, i, QLatin1String("a/p")) ||
                startsWithCI(fmt, i, QLatin1String("ampm")))
                return true;
        }
    }
    return false;
}

class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const TFormatSettings &s) : m_value(value), m_s(s)
    {
        DecodeDate(value, m_year, m_month, m_day);
        DecodeTime(value, m_hour, m_minute, m_second, m_msec);
        m_dayOfWeek = DayOfWeek(value);
    }

    void append(const QString &fmt, int depth)
    {
        if (depth > 2) return; // formats that name each other
        QChar lastToken;
        const qsizetype n = fmt.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = fmt.at(i);
            QChar token = c.toUpper();
            if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            qsizetype count = 1;
            while (i + count < n && fmt.at(i + count) == c) ++count;
            switch (token.unicode()) {
                case 'Y':
                    m_out += count <= 2 ? pad(m_year % 100, 2) : pad(m_year, 4);
                    break;
                case 'M':
                    if (count <= 2)
                        m_out += pad(m_month, static_cast<int>(count));
                    else if (m_month >= 1)
                        m_out += count == 3 ? m_s.ShortMonthNames[m_month - 1]
                                            : m_s.LongMonthNames[m_month - 1];
                    break;
                case 'D':
                    if (count <= 2)
                        m_out += pad(m_day, static_cast<int>(count));
                    else if (count == 3)
                        m_out += m_s.ShortDayNames[m_dayOfWeek - 1];
                    else if (count == 4)
                        m_out += m_s.LongDayNames[m_dayOfWeek - 1];
                    else if (count == 5)
                        append(m_s.ShortDateFormat, depth + 1);
                    else
                        append(m_s.LongDateFormat, depth + 1);
                    break;
                case 'H': {
                    int h = m_hour;
                    if (twelveHourAfter(fmt, i + count)) {
                        h %= 12;
                        if (h == 0) h = 12;
                    }
                    m_out += pad(h, count >= 2 ? 2 : 1);
                    break;
                }
                case 'N':
                    m_out += pad(m_minute, count >= 2 ? 2 : 1);
                    break;
                case 'S':
                    m_out += pad(m_second, count >= 2 ? 2 : 1);
                    break;
                case 'Z':
                    m_out += pad(m_msec, count >= 3 ? 3 : 1);
                    break;
                case 'T':
                    append(count == 1 ? m_s.ShortTimeFormat : m_s.LongTimeFormat, depth + 1);
                    break;
                case 'C':
                    append(m_s.ShortDateFormat, depth + 1);
                    if (m_hour || m_minute || m_second || m_msec) {
                        m_out += QLatin1Char(' ');
                        append(m_s.LongTimeFormat, depth + 1);
                    }
                    break;
                case 'A':
                    count = 1;
                    if (startsWithCI(fmt, i, QLatin1String("am/pm"))) {
                        m_out += fmt.mid(m_hour >= 12 ? i + 3 : i, 2);
                        count = 5;
                    } else if (startsWithCI(fmt, i, QLatin1String("a/p"))) {
                        m_out += fmt.mid(m_hour >= 12 ? i + 2 : i, 1);
                        count = 3;
                    } else if (startsWithCI(fmt, i, QLatin1String("ampm"))) {
                        m_out += m_hour >= 12 ? m_s.TimePMString : m_s.TimeAMString;
                        count = 4;
                    } else {
                        m_out += c;
                    }
                    break;
                case '/':
                    m_out += QString(count, m_s.DateSeparator);
                    break;
                case ':':
                    m_out += QString(count, m_s.TimeSeparator);
                    break;
                case '"':
                case '\'': {
                    const qsizetype end = fmt.indexOf(c, i + 1);
                    const qsizetype stop = end < 0 ? n : end;
                    m_out += fmt.mid(i + 1, stop - i - 1);
                    count = (end < 0 ? n : end + 1) - i;
                    break;
                }
                default:
                    m_out += QString(count, c);
                    break;
            }
            i += count;
        }
    }

    const QString &result() const { return m_out; }

private:
    TDateTime m_value;
    const TFormatSettings &m_s;
    int m_year, m_month, m_day, m_hour, m_minute, m_second, m_msec, m_dayOfWeek;
    QString m_out;
};

} // namespace

QString FormatDateTime(const QString &format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings());
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    DateTimeFormatter f(value, settings);
    f.append(format.isEmpty() ? QStringLiteral("c") : format, 0);
    return f.result();
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("c"), value);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("ddddd"), value);
}

QString DateToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("ddddd"), value, settings);
}

QString TimeToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("tt"), value);
}

QString TimeToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("tt"), value, settings);
}

// ---- parsing ----

namespace {

class Scanner {
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace()) ++m_pos;
    }

    // Digits after optional blanks; digits gets how many there were.
    bool number(int &value, int &digits)
    {
        skipBlanks();
        const qsizetype start = m_pos;
        qint64 v = 0;
        while (m_pos < m_text.size() && m_text.at(m_pos) >= QLatin1Char('0') &&
               m_text.at(m_pos) <= QLatin1Char('9')) {
            v = v * 10 + m_text.at(m_pos).digitValue();
            if (v > 99999) return false;
            ++m_pos;
        }
        digits = static_cast<int>(m_pos - start);
        value = static_cast<int>(v);
        return digits > 0;
    }

    // The character after optional blanks; the position moves only when it is there.
    bool character(QChar c)
    {
        const qsizetype saved = m_pos;
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        m_pos = saved;
        return false;
    }

    bool word(const QString &w)
    {
        if (w.isEmpty()) return false;
        const qsizetype saved = m_pos;
        skipBlanks();
        if (m_text.mid(m_pos, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
            m_pos += w.size();
            return true;
        }
        m_pos = saved;
        return false;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_text.size();
    }

    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype p) { m_pos = p; }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
};

enum DateOrder { doMDY, doDMY, doYMD };

DateOrder dateOrder(const QString &format)
{
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i).toUpper();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(format.at(i), i + 1);
            if (end < 0) break;
            i = end;
        } else if (c == QLatin1Char('Y') || c == QLatin1Char('E')) {
            return doYMD;
        } else if (c == QLatin1Char('M')) {
            return doMDY;
        } else if (c == QLatin1Char('D')) {
            return doDMY;
        }
    }
    return doMDY;
}

bool scanDate(Scanner &sc, const TFormatSettings &s, TDateTime &date)
{
    const DateOrder order = dateOrder(s.ShortDateFormat);
    int n1, n2, n3, l1, l2, l3 = 0;
    if (!sc.number(n1, l1) || !sc.character(s.DateSeparator) || !sc.number(n2, l2)) return false;
    int y, m, d, yearDigits;
    const qsizetype afterTwo = sc.pos();
    if (sc.character(s.DateSeparator) && sc.number(n3, l3)) {
        switch (order) {
            case doMDY:
                m = n1, d = n2, y = n3, yearDigits = l3;
                break;
            case doDMY:
                d = n1, m = n2, y = n3, yearDigits = l3;
                break;
            case doYMD:
                y = n1, m = n2, d = n3, yearDigits = l1;
                break;
        }
    } else {
        sc.setPos(afterTwo);
        y = QDate::currentDate().year();
        yearDigits = 4;
        if (order == doDMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    if (yearDigits <= 2 && y <= 99) {
        const int current = QDate::currentDate().year();
        const int century = current - s.TwoDigitYearCenturyWindow;
        y += century / 100 * 100;
        if (s.TwoDigitYearCenturyWindow > 0 && y < century) y += 100;
    }
    return TryEncodeDate(y, m, d, date);
}

bool scanTime(Scanner &sc, const TFormatSettings &s, TDateTime &time)
{
    int baseHour = -1;
    auto scanHalf = [&]() {
        if (sc.word(s.TimeAMString) || sc.word(QStringLiteral("AM")))
            baseHour = 0;
        else if (sc.word(s.TimePMString) || sc.word(QStringLiteral("PM")))
            baseHour = 12;
    };
    scanHalf();
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!sc.number(hour, digits)) return false;
    if (sc.character(s.TimeSeparator)) {
        if (!sc.number(minute, digits)) return false;
        if (sc.character(s.TimeSeparator)) {
            if (!sc.number(second, digits)) return false;
            if (sc.character(s.DecimalSeparator) || sc.character(QLatin1Char('.'))) {
                // Fraction digits of a second: ".5" is 500 ms.
                int frac;
                if (!sc.number(frac, digits)) return false;
                if (digits > 3) return false;
                msec = frac * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
            }
        }
    }
    if (baseHour < 0) scanHalf();
    if (baseHour >= 0) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + baseHour;
    }
    return TryEncodeTime(hour, minute, second, msec, time);
}

} // namespace

bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner sc(text);
    TDateTime d = 0;
    if (!scanDate(sc, settings, d) || !sc.atEnd()) return false;
    value = d;
    return true;
}

bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner sc(text);
    TDateTime t = 0;
    if (!scanTime(sc, settings, t) || !sc.atEnd()) return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner sc(text);
    TDateTime d = 0;
    if (scanDate(sc, settings, d)) {
        if (sc.atEnd()) {
            value = d;
            return true;
        }
        TDateTime t = 0;
        if (!scanTime(sc, settings, t) || !sc.atEnd()) return false;
        value = compose(d, t);
        return true;
    }
    return TryStrToTime(text, value, settings);
}

bool TryStrToDateTime(const QString &text, TDateTime &value)
{
    return TryStrToDateTime(text, value, FormatSettings());
}

TDateTime StrToDate(const QString &text)
{
    return StrToDate(text, FormatSettings());
}

TDateTime StrToDate(const QString &text, const TFormatSettings &settings)
{
    TDateTime v = 0;
    if (!TryStrToDate(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return v;
}

TDateTime StrToTime(const QString &text)
{
    return StrToTime(text, FormatSettings());
}

TDateTime StrToTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime v = 0;
    if (!TryStrToTime(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return v;
}

TDateTime StrToDateTime(const QString &text)
{
    return StrToDateTime(text, FormatSettings());
}

TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return v;
}
