#include "platform/rtl/format.h"

#include "platform/rtl/exceptions.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A float as decimal digits: |value| = 0.digits * 10^exponent; no digits means zero.
struct FloatRec {
    bool negative = false;
    QByteArray digits;
    int exponent = 0;

    bool isZero() const { return digits.isEmpty(); }
};

void stripTrailingZeros(QByteArray &digits)
{
    qsizetype n = digits.size();
    while (n > 0 && digits.at(n - 1) == '0') --n;
    digits.truncate(n);
}

// 17 significant digits identify a double exactly; rounding to fewer digits is then done on
// the decimal digits, halves away from zero, as the class library does.
FloatRec toDecimal(double value)
{
    FloatRec r;
    r.negative = std::signbit(value);
    const double a = std::fabs(value);
    if (a == 0) return r;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    const QByteArray text(buf, res.ptr - buf); // d.dddddddddddddddde+XX
    const qsizetype e = text.indexOf('e');
    r.digits = text.left(1) + text.mid(2, e - 2);
    r.exponent = std::atoi(text.constData() + e + 1) + 1;
    stripTrailingZeros(r.digits);
    return r;
}

// Keeps count leading digits, rounding half up; count <= 0 may round to zero or to a one.
void roundTo(FloatRec &r, int count)
{
    if (r.digits.size() <= count) return;
    if (count < 0) {
        r.digits.clear();
        return;
    }
    const bool up = r.digits.at(count) >= '5';
    r.digits.truncate(count);
    if (up) {
        qsizetype i = count - 1;
        while (i >= 0 && r.digits.at(i) == '9') r.digits.truncate(i--);
        if (i < 0) {
            r.digits = "1";
            ++r.exponent;
        } else {
            r.digits[i] = static_cast<char>(r.digits.at(i) + 1);
        }
    }
    stripTrailingZeros(r.digits);
}

char digitAt(const FloatRec &r, int index)
{
    return index >= 0 && index < r.digits.size() ? r.digits.at(index) : '0';
}

QString groupThousands(const QString &intPart, QChar separator)
{
    if (separator.isNull() || intPart.size() <= 3) return intPart;
    QString out;
    const qsizetype n = intPart.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(intPart.at(i));
        const qsizetype left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out.append(separator);
    }
    return out;
}

// The digits of a rounded record with the given number of decimals, without sign.
QString fixedDigits(const FloatRec &r, int decimals, QChar thousand, QChar decimal)
{
    QString intPart;
    for (int i = 0; i < r.exponent; ++i) intPart.append(QLatin1Char(digitAt(r, i)));
    if (intPart.isEmpty()) intPart = QStringLiteral("0");
    QString out = groupThousands(intPart, thousand);
    if (decimals > 0) {
        out.append(decimal);
        for (int i = 0; i < decimals; ++i) out.append(QLatin1Char(digitAt(r, r.exponent + i)));
    }
    return out;
}

QString exponentText(int exponent, int minDigits, bool plusSign)
{
    QString digits = QString::number(std::abs(exponent));
    if (digits.size() < minDigits)
        digits.prepend(QString(minDigits - digits.size(), QLatin1Char('0')));
    if (exponent < 0) return QLatin1Char('-') + digits;
    return plusSign ? QLatin1Char('+') + digits : digits;
}

QString currencyText(const QString &amount, bool negative, const TFormatSettings &s)
{
    static const char *const positive[] = {"$1", "1$", "$ 1", "1 $"};
    static const char *const negativeForms[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                                "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                                "$ -1", "1- $", "($ 1)", "(1 $)"};
    const char *form = negative ? negativeForms[qBound(0, s.NegCurrFormat, 15)]
                                : positive[qBound(0, s.CurrencyFormat, 3)];
    QString out;
    for (const char *p = form; *p; ++p) {
        if (*p == '$')
            out.append(s.CurrencyString);
        else if (*p == '1')
            out.append(amount);
        else
            out.append(QLatin1Char(*p));
    }
    return out;
}

QString floatToText(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings &s)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    precision = qBound(1, precision, 18);
    FloatRec r = toDecimal(value);
    switch (format) {
        case ffGeneral: {
            roundTo(r, precision);
            if (r.isZero()) return QStringLiteral("0");
            QString out = r.negative ? QStringLiteral("-") : QString();
            if (r.exponent > precision || r.exponent < -3) {
                out.append(QLatin1Char(r.digits.at(0)));
                if (r.digits.size() > 1)
                    out += s.DecimalSeparator + QString::fromLatin1(r.digits.mid(1));
                out += QLatin1Char('E') + exponentText(r.exponent - 1, qBound(0, digits, 4), false);
                return out;
            }
            return out + fixedDigits(r, std::max(0, static_cast<int>(r.digits.size()) - r.exponent),
                                     QChar(), s.DecimalSeparator);
        }
        case ffExponent: {
            roundTo(r, precision);
            QString out = r.negative && !r.isZero() ? QStringLiteral("-") : QString();
            out.append(QLatin1Char(digitAt(r, 0)));
            if (precision > 1) {
                out.append(s.DecimalSeparator);
                for (int i = 1; i < precision; ++i) out.append(QLatin1Char(digitAt(r, i)));
            }
            return out + QLatin1Char('E') +
                   exponentText(r.isZero() ? 0 : r.exponent - 1, qBound(0, digits, 4), true);
        }
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            if (r.exponent > precision) return floatToText(value, ffExponent, precision, 3, s);
            digits = qBound(0, digits, 18);
            roundTo(r, r.exponent + digits);
            const bool negative = r.negative && !r.isZero();
            const QString amount = fixedDigits(
                r, digits, format == ffFixed ? QChar() : s.ThousandSeparator, s.DecimalSeparator);
            if (format == ffCurrency) return currencyText(amount, negative, s);
            return negative ? QLatin1Char('-') + amount : amount;
        }
    }
    return QString();
}

// ---- FormatFloat pictures ----

QStringList splitSections(const QString &format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

struct Picture {
    int intPlaces = 0;
    int minInt = 0;
    int decPlaces = 0;
    int minDec = 0;
    bool thousands = false;
    bool scientific = false;
};

bool isExponentAt(const QString &s, qsizetype i)
{
    return (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e')) && i + 1 < s.size() &&
           (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'));
}

Picture analyse(const QString &section)
{
    Picture p;
    int firstZero = -1;
    bool point = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = section.indexOf(c, i + 1);
            i = end < 0 ? section.size() : end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                if (c == QLatin1Char('0') && firstZero < 0) firstZero = p.intPlaces;
                ++p.intPlaces;
            } else {
                ++p.decPlaces;
                if (c == QLatin1Char('0')) p.minDec = p.decPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            point = true;
        } else if (c == QLatin1Char(',')) {
            p.thousands = true;
        } else if (isExponentAt(section, i)) {
            p.scientific = true;
            break;
        }
    }
    p.minInt = firstZero < 0 ? 0 : p.intPlaces - firstZero;
    return p;
}

QString formatSection(const QString &section, double value, bool withSign, const TFormatSettings &s,
                      bool *roundedToZero)
{
    const Picture p = analyse(section);
    FloatRec r = toDecimal(value);
    QString intStr;
    QString fracStr;
    int exponent = 0;
    if (p.scientific) {
        roundTo(r, std::max(1, p.intPlaces + p.decPlaces));
        if (!r.isZero()) exponent = r.exponent - p.intPlaces;
        for (int i = 0; i < p.intPlaces; ++i) intStr.append(QLatin1Char(digitAt(r, i)));
        for (int i = 0; i < p.decPlaces; ++i)
            fracStr.append(QLatin1Char(digitAt(r, p.intPlaces + i)));
        while (intStr.size() > p.minInt && intStr.startsWith(QLatin1Char('0'))) intStr.remove(0, 1);
    } else {
        roundTo(r, r.exponent + p.decPlaces);
        for (int i = 0; i < r.exponent; ++i) intStr.append(QLatin1Char(digitAt(r, i)));
        for (int i = 0; i < p.decPlaces; ++i)
            fracStr.append(QLatin1Char(digitAt(r, r.exponent + i)));
    }
    *roundedToZero = r.isZero();
    while (fracStr.size() > p.minDec && fracStr.endsWith(QLatin1Char('0'))) fracStr.chop(1);
    if (intStr.size() < p.minInt)
        intStr.prepend(QString(p.minInt - intStr.size(), QLatin1Char('0')));

    const int len = static_cast<int>(intStr.size());
    QString out;
    auto emitIntDigit = [&](int j) {
        out.append(intStr.at(j));
        const int left = len - 1 - j;
        if (p.thousands && left > 0 && left % 3 == 0) out.append(s.ThousandSeparator);
    };
    int intSeen = 0;
    int decSeen = 0;
    bool point = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = section.indexOf(c, i + 1);
            out.append(section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1));
            i = end < 0 ? section.size() : end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                const int k = intSeen++;
                const int j = k - (p.intPlaces - len);
                if (k == 0 && len > p.intPlaces) {
                    for (int m = 0; m <= len - p.intPlaces; ++m) emitIntDigit(m);
                } else if (j >= 0) {
                    emitIntDigit(j);
                }
            } else {
                const int k = decSeen++;
                if (k < fracStr.size()) out.append(fracStr.at(k));
            }
        } else if (c == QLatin1Char('.')) {
            if (!point && !fracStr.isEmpty()) out.append(s.DecimalSeparator);
            point = true;
        } else if (c == QLatin1Char(',')) {
            // Grouping is placed by the digits, not here.
        } else if (p.scientific && isExponentAt(section, i)) {
            const bool plus = section.at(i + 1) == QLatin1Char('+');
            int expDigits = 0;
            qsizetype k = i + 2;
            while (k < section.size() && section.at(k) == QLatin1Char('0') && expDigits < 4) {
                ++expDigits;
                ++k;
            }
            out.append(c);
            out.append(exponentText(exponent, expDigits, plus));
            out.append(section.mid(k)); // what follows the exponent is literal text
            break;
        } else {
            out.append(c);
        }
    }
    if (withSign && value < 0 && !*roundedToZero) out.prepend(QLatin1Char('-'));
    return out;
}

// ---- Format ----

[[noreturn]] void invalidFormat(const QString &fmt)
{
    throw EConvertError(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

[[noreturn]] void argumentMissing(const QString &fmt)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
}

QString hexText(quint64 v)
{
    return QString::number(v, 16).toUpper();
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString Format(const QString &fmt, std::initializer_list<TVarRec> args)
{
    return Format(fmt, args, FormatSettings());
}

QString Format(const QString &fmt, std::initializer_list<TVarRec> args,
               const TFormatSettings &settings)
{
    const TVarRec *argv = args.begin();
    const int argc = static_cast<int>(args.size());
    int next = 0;
    QString out;
    const qsizetype n = fmt.size();

    auto takeArg = [&]() -> const TVarRec & {
        if (next >= argc) argumentMissing(fmt);
        return argv[next++];
    };
    // A number or "*"; -1 when there is none.
    auto readNumber = [&](qsizetype &i) -> int {
        if (i < n && fmt.at(i) == QLatin1Char('*')) {
            ++i;
            const TVarRec &a = takeArg();
            if (a.kind() != TVarRec::vtInteger) invalidFormat(fmt);
            return static_cast<int>(a.asInt());
        }
        if (i >= n || !isDigit(fmt.at(i))) return -1;
        qint64 v = 0;
        while (i < n && isDigit(fmt.at(i))) {
            v = std::min<qint64>(v * 10 + fmt.at(i).digitValue(), 1 << 24);
            ++i;
        }
        return static_cast<int>(v);
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        ++i;
        if (i >= n) invalidFormat(fmt);
        if (fmt.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            continue;
        }
        int width = readNumber(i);
        if (i < n && fmt.at(i) == QLatin1Char(':')) {
            if (width < 0) invalidFormat(fmt);
            next = width;
            width = -1;
            ++i;
        }
        bool left = false;
        if (i < n && fmt.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        if (width < 0) width = readNumber(i);
        int precision = -1;
        if (i < n && fmt.at(i) == QLatin1Char('.')) {
            ++i;
            precision = std::max(0, readNumber(i));
        }
        if (i >= n) invalidFormat(fmt);
        const QChar type = fmt.at(i).toUpper();
        const TVarRec &a = takeArg();
        const bool isInt = a.kind() == TVarRec::vtInteger || a.kind() == TVarRec::vtInt64;
        const bool isNumber = isInt || a.kind() == TVarRec::vtExtended;
        const double floatValue =
            a.kind() == TVarRec::vtExtended ? a.asFloat() : static_cast<double>(a.asInt());
        QString text;
        switch (type.unicode()) {
            case 'D':
            case 'U':
            case 'X': {
                if (!isInt) invalidFormat(fmt);
                const qint64 v = a.asInt();
                bool negative = false;
                if (type == QLatin1Char('D')) {
                    negative = v < 0;
                    text = QString::number(negative ? -static_cast<quint64>(v)
                                                    : static_cast<quint64>(v));
                } else {
                    const quint64 u = a.kind() == TVarRec::vtInteger ? static_cast<quint32>(v)
                                                                     : static_cast<quint64>(v);
                    text = type == QLatin1Char('U') ? QString::number(u) : hexText(u);
                }
                if (precision > text.size())
                    text.prepend(QString(precision - text.size(), QLatin1Char('0')));
                if (negative) text.prepend(QLatin1Char('-'));
                break;
            }
            case 'E':
                if (!isNumber) invalidFormat(fmt);
                text = floatToText(floatValue, ffExponent, precision < 0 ? 15 : precision, 3,
                                   settings);
                break;
            case 'F':
            case 'N':
                if (!isNumber) invalidFormat(fmt);
                text = floatToText(floatValue, type == QLatin1Char('F') ? ffFixed : ffNumber, 18,
                                   precision < 0 ? 2 : precision, settings);
                break;
            case 'G':
                if (!isNumber) invalidFormat(fmt);
                text =
                    floatToText(floatValue, ffGeneral, precision < 0 ? 15 : precision, 3, settings);
                break;
            case 'M':
                if (!isNumber) invalidFormat(fmt);
                text = floatToText(floatValue, ffCurrency, 18,
                                   precision < 0 ? settings.CurrencyDecimals : precision, settings);
                break;
            case 'S':
                if (a.kind() != TVarRec::vtString && a.kind() != TVarRec::vtChar)
                    invalidFormat(fmt);
                text = a.asString();
                if (precision >= 0 && precision < text.size()) text.truncate(precision);
                break;
            case 'P': {
                if (a.kind() != TVarRec::vtPointer) invalidFormat(fmt);
                text = hexText(reinterpret_cast<quintptr>(a.asPointer()));
                const int digits = static_cast<int>(sizeof(void *) * 2);
                text.prepend(QString(digits - text.size(), QLatin1Char('0')));
                break;
            }
            default:
                invalidFormat(fmt);
        }
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        out.append(text);
    }
    return out;
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return floatToText(value, format, precision, digits, FormatSettings());
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings &settings)
{
    return floatToText(value, format, precision, digits, settings);
}

QString FloatToStr(double value)
{
    return floatToText(value, ffGeneral, 15, 0, FormatSettings());
}

QString FloatToStr(double value, const TFormatSettings &settings)
{
    return floatToText(value, ffGeneral, 15, 0, settings);
}

QString CurrToStr(double value)
{
    return floatToText(value, ffGeneral, 19, 0, FormatSettings());
}

QString FormatFloat(const QString &format, double value)
{
    return FormatFloat(format, value, FormatSettings());
}

QString FormatFloat(const QString &format, double value, const TFormatSettings &settings)
{
    if (format.isEmpty() || std::isnan(value) || std::isinf(value) || std::fabs(value) >= 1e18)
        return floatToText(value, ffGeneral, 15, 0, settings);
    const QStringList sections = splitSections(format);
    auto sectionAt = [&](int i) { return i < sections.size() ? sections.at(i) : QString(); };
    const QString zero = sectionAt(2);
    bool roundedToZero = false;
    if (value == 0 && !zero.isEmpty())
        return formatSection(zero, 0, false, settings, &roundedToZero);
    const bool useNegative = value < 0 && !sectionAt(1).isEmpty();
    const QString text = formatSection(useNegative ? sections.at(1) : sections.at(0), value,
                                       !useNegative, settings, &roundedToZero);
    // A value that shows as zero takes the zero section.
    if (roundedToZero && !zero.isEmpty())
        return formatSection(zero, 0, false, settings, &roundedToZero);
    return text;
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString IntToHex(int value, int digits)
{
    QString text = hexText(static_cast<quint32>(value));
    if (digits > text.size()) text.prepend(QString(digits - text.size(), QLatin1Char('0')));
    return text;
}

QString IntToHex(qint64 value, int digits)
{
    QString text = hexText(static_cast<quint64>(value));
    if (digits > text.size()) text.prepend(QString(digits - text.size(), QLatin1Char('0')));
    return text;
}

namespace {

// Leading blanks, a sign, then decimal digits or "$"/"0x"/"x" and hexadecimal digits, nothing
// after. Hexadecimal texts may use all bits (so "$FFFFFFFF" is -1 for 32 bits).
bool parseInteger(const QString &text, int bits, qint64 &result)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i) == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
               text.at(i + 1).toLower() == QLatin1Char('x')) {
        base = 16;
        i += 2;
    } else if (i < n && text.at(i).toLower() == QLatin1Char('x')) {
        base = 16;
        ++i;
    }
    if (i >= n) return false;
    const quint64 limit = base == 16 ? (bits == 32 ? 0xFFFFFFFFull : ~0ull)
                                     : (bits == 32 ? 0x80000000ull : 0x8000000000000000ull);
    quint64 v = 0;
    for (; i < n; ++i) {
        const int d = text.at(i).unicode() < 128 ? QChar(text.at(i)).digitValue() : -1;
        int digit = d;
        if (base == 16 && d < 0) {
            const char16_t c = text.at(i).toLower().unicode();
            digit = c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        }
        if (digit < 0 || digit >= base) return false;
        if (v > (limit - digit) / base) return false;
        v = v * base + digit;
    }
    if (base == 10 && !negative && v == limit) return false; // one past the largest positive value
    if (bits == 32) {
        const qint32 w = base == 16 ? static_cast<qint32>(static_cast<quint32>(v)) : 0;
        result = base == 16 ? (negative ? -static_cast<qint64>(w) : w)
                            : (negative ? -static_cast<qint64>(v) : static_cast<qint64>(v));
    } else {
        result = static_cast<qint64>(negative ? 0 - v : v);
    }
    return true;
}

[[noreturn]] void invalidInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

bool TryStrToInt(const QString &text, int &value)
{
    qint64 v = 0;
    if (!parseInteger(text, 32, v)) return false;
    value = static_cast<int>(v);
    return true;
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    return parseInteger(text, 64, value);
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v)) invalidInteger(text);
    return v;
}

qint64 StrToInt64(const QString &text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v)) invalidInteger(text);
    return v;
}

int StrToIntDef(const QString &text, int defaultValue)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : defaultValue;
}

qint64 StrToInt64Def(const QString &text, qint64 defaultValue)
{
    qint64 v = 0;
    return TryStrToInt64(text, v) ? v : defaultValue;
}

bool TryStrToFloat(const QString &text, double &value)
{
    return TryStrToFloat(text, value, FormatSettings());
}

bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings)
{
    const QString t = text.trimmed();
    QByteArray ascii;
    ascii.reserve(t.size());
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        if (t.at(i) == QLatin1Char('-')) ascii.append('-');
        ++i;
    }
    int mantissaDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = t.at(i);
        if (isDigit(c)) {
            ascii.append(static_cast<char>(c.unicode()));
            ++mantissaDigits;
        } else if (c == settings.DecimalSeparator && !point) {
            ascii.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        ascii.append('e');
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            ascii.append(static_cast<char>(t.at(i++).unicode()));
        int expDigits = 0;
        for (; i < n && isDigit(t.at(i)); ++i, ++expDigits)
            ascii.append(static_cast<char>(t.at(i).unicode()));
        if (expDigits == 0) return false;
    }
    if (i != n) return false;
    double v = 0;
    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    const auto res = std::from_chars(begin, end, v);
    if (res.ec != std::errc() || res.ptr != end || std::isinf(v)) return false;
    value = v;
    return true;
}

double StrToFloat(const QString &text)
{
    return StrToFloat(text, FormatSettings());
}

double StrToFloat(const QString &text, const TFormatSettings &settings)
{
    double v = 0;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloatDef(const QString &text, double defaultValue)
{
    return StrToFloatDef(text, defaultValue, FormatSettings());
}

double StrToFloatDef(const QString &text, double defaultValue, const TFormatSettings &settings)
{
    double v = 0;
    return TryStrToFloat(text, v, settings) ? v : defaultValue;
}

bool TryStrToBool(const QString &text, bool &value)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double d = 0;
    if (TryStrToFloat(t, d, TFormatSettings::Invariant()) || TryStrToFloat(t, d)) {
        value = d != 0;
        return true;
    }
    return false;
}

bool StrToBool(const QString &text)
{
    bool v = false;
    if (!TryStrToBool(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    return v;
}

QString BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs) return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}
