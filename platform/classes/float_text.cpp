#include "platform/classes/float_text.h"

#include <QLocale>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// Text to extended goes through the C library's long double, which is the 80-bit format here.
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the 80-bit extended format");

namespace {

// printf and strtold follow the process's LC_NUMERIC; these conversions always use ".".
class ScopedCLocale {
public:
    ScopedCLocale() : m_old(uselocale(Locale())) {}
    ~ScopedCLocale() { uselocale(m_old); }
    ScopedCLocale(const ScopedCLocale &) = delete;
    ScopedCLocale &operator=(const ScopedCLocale &) = delete;

private:
    static locale_t Locale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }
    locale_t m_old;
};

// Lays out significant digits (no leading zeros; value 0.d1d2... x 10^decExp) the way the class
// library writes floats: plain up to 15 integer digits and down to 0.0001, else d.dddE[-]x.
QString Layout(bool negative, QByteArray digits, int decExp)
{
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);
    QByteArray out;
    if (negative) out.append('-');
    if (decExp > 15 || decExp < -4) {
        out.append(digits.at(0));
        if (digits.size() > 1) {
            out.append('.');
            out.append(digits.mid(1));
        }
        out.append('E');
        out.append(QByteArray::number(decExp - 1));
    } else if (decExp <= 0) {
        out.append("0.");
        out.append(QByteArray(-decExp, '0'));
        out.append(digits);
    } else if (digits.size() <= decExp) {
        out.append(digits);
        out.append(QByteArray(decExp - digits.size(), '0'));
    } else {
        out.append(digits.left(decExp));
        out.append('.');
        out.append(digits.mid(decExp));
    }
    return QString::fromLatin1(out);
}

// Splits printf's "%e" output ("-d.ddde+x") into sign, digits and decimal exponent.
QString LayoutExponential(const char *buf)
{
    const bool negative = buf[0] == '-';
    const char *p = buf + (negative ? 1 : 0);
    QByteArray digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    const int exp10 = std::atoi(p + 1);
    return Layout(negative, digits, exp10 + 1);
}

long double FromBytes(const unsigned char in[10])
{
    long double v = 0;
    std::memcpy(&v, in, 10);
    return v;
}

void ToBytes(long double v, unsigned char out[10])
{
    std::memcpy(out, &v, 10);
}

// Decimal text as the C library reads it: optional sign, digits with one optional point, an
// optional exponent; nothing else (no blanks inside, no hex, no "inf").
QByteArray DecimalText(const QString &text)
{
    const QString t = text.trimmed();
    QByteArray out;
    out.reserve(t.size());
    qsizetype i = 0;
    auto at = [&t](qsizetype k) { return k < t.size() ? t.at(k).unicode() : char16_t(0); };
    if (at(i) == '-' || at(i) == '+') out.append(char(at(i++)));
    int mantissaDigits = 0;
    while (at(i) >= '0' && at(i) <= '9') {
        out.append(char(at(i++)));
        ++mantissaDigits;
    }
    if (at(i) == '.') {
        out.append(char(at(i++)));
        while (at(i) >= '0' && at(i) <= '9') {
            out.append(char(at(i++)));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return QByteArray();
    if (at(i) == 'e' || at(i) == 'E') {
        out.append('e');
        ++i;
        if (at(i) == '-' || at(i) == '+') out.append(char(at(i++)));
        if (!(at(i) >= '0' && at(i) <= '9')) return QByteArray();
        while (at(i) >= '0' && at(i) <= '9') out.append(char(at(i++)));
    }
    if (i != t.size()) return QByteArray();
    return out;
}

} // namespace

QString FloatToText(double value, bool single)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");
    // 15 significant digits as the class library writes them; more (up to 17) only when 15
    // would not give the same double back, so text keeps every value.
    const ScopedCLocale c;
    char buf[64];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
        const double back = std::strtod(buf, nullptr);
        if (single ? float(back) == float(value) : back == value) break;
    }
    return LayoutExponential(buf);
}

double TextToFloat(const QString &text, bool *ok)
{
    return QLocale::c().toDouble(text.trimmed(), ok);
}

QString ExtendedToText(const unsigned char in[10])
{
    const long double value = FromBytes(in);
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");
    // 21 significant digits always give the same 64-bit mantissa back; fewer often do.
    const ScopedCLocale c;
    char buf[80];
    for (int digits = 15; digits <= 21; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, value);
        unsigned char back[10];
        ToBytes(std::strtold(buf, nullptr), back);
        if (std::memcmp(back, in, 10) == 0) break;
    }
    return LayoutExponential(buf);
}

bool TextToExtended(const QString &text, unsigned char out[10])
{
    const QByteArray decimal = DecimalText(text);
    if (decimal.isEmpty()) return false;
    const ScopedCLocale c;
    const long double v = std::strtold(decimal.constData(), nullptr);
    // Out of range is an error; a value below the smallest denormal reads as zero.
    if (std::isinf(v)) return false;
    ToBytes(v, out);
    return true;
}

void DoubleToExtended(double value, unsigned char out[10])
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    const quint64 sign = bits >> 63;
    const int exp = int((bits >> 52) & 0x7FF);
    const quint64 mant = bits & ((quint64(1) << 52) - 1);
    int e = 0;
    quint64 m = 0;
    if (exp == 0 && mant == 0) {
        e = 0;
        m = 0;
    } else if (exp == 0x7FF) {
        e = 0x7FFF;
        m = (quint64(1) << 63) | (mant << 11);
    } else if (exp == 0) {
        int top = 63 - __builtin_clzll(mant); // highest set bit, 0..51
        e = (top - 1074) + 16383;
        m = mant << (63 - top);
    } else {
        e = (exp - 1023) + 16383;
        m = (quint64(1) << 63) | (mant << 11);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(m >> (8 * i));
    const quint16 se = quint16((sign << 15) | quint64(e));
    out[8] = static_cast<unsigned char>(se & 0xFF);
    out[9] = static_cast<unsigned char>(se >> 8);
}

double ExtendedToDouble(const unsigned char in[10])
{
    quint64 m = 0;
    for (int i = 0; i < 8; ++i) m |= quint64(in[i]) << (8 * i);
    const quint16 se = quint16(in[8] | (in[9] << 8));
    const bool negative = (se & 0x8000) != 0;
    const int e = se & 0x7FFF;
    double v;
    if (e == 0x7FFF) {
        v = (m << 1) == 0 ? HUGE_VAL : std::nan("");
    } else if (m == 0) {
        v = 0.0;
    } else {
        v = std::ldexp(static_cast<double>(m), (e == 0 ? 1 : e) - 16383 - 63);
    }
    return negative ? -v : v;
}
