#include "platform/classes/float_text.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

QString FloatToText(double value, bool single)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");
    // 15 significant digits as d.dddddddddddddde[+-]x, as the class library writes them; more
    // (up to 17) only when 15 would not give the same double back, so text keeps every value.
    char buf[64];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
        const double back = std::strtod(buf, nullptr);
        if (single ? float(back) == float(value) : back == value) break;
    }
    const bool negative = buf[0] == '-';
    const char *p = buf + (negative ? 1 : 0);
    QByteArray digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    const int exp10 = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);
    // In the form 0.d1d2... x 10^decExp
    const int decExp = exp10 + 1;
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

double TextToFloat(const QString &text, bool *ok)
{
    return QLocale::c().toDouble(text.trimmed(), ok);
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
