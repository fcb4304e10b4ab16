/*
 * Translates between the stored bytes of fixed-size field values and QVariant, and between type
 * letters, type codes, levels and version bytes. DecodeFixed and EncodeFixed choose by type letter
 * and lean on paired helpers, one reading and one writing each number form, so a change to one
 * half of a pair needs the same change in the other. The buffer handed to them must hold
 * FixedLength(letter) bytes. Nothing is kept between calls; kTypes is the one table behind the
 * letter, code and length lookups.
 */
#include "platform/engine/paradox_format.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace ParadoxFormat {

namespace {

// Day 1 is 0001-01-01; TDateTime's day 0 (1899-12-30) is day 693594.
constexpr qint64 kDateDelta = 693594;
constexpr double kMsPerDay = 86400000.0;

struct TypeCodeMap {
    char Letter;
    int Code;
    int Fixed;
};
const TypeCodeMap kTypes[] = {
    {'A', 0x01, 0},          {'D', 0x02, 4}, {'S', 0x03, 2}, {'I', 0x04, 4}, {'$', 0x05, 8},
    {'N', 0x06, 8},          {'L', 0x09, 1}, {'M', 0x0C, 0}, {'B', 0x0D, 0}, {'F', 0x0E, 0},
    {'O', 0x0F, 0},          {'G', 0x10, 0}, {'T', 0x14, 4}, {'@', 0x15, 8}, {'+', 0x16, 4},
    {'#', 0x17, kBcdLength}, {'Y', 0x18, 0},
};

// DecodeFixed asks this before decoding, because zero bytes mean null and not the number zero.
bool allZero(const uchar *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

qint32 getInt32(const uchar *p)
{
    // Flipping the sign bit puts negatives below positives in byte order: 1 is stored as 80 00 00
    // 01 and -1 as 7F FF FF FF.
    return qint32(qFromBigEndian<quint32>(p) ^ 0x80000000u);
}
void putInt32(uchar *p, qint32 v)
{
    qToBigEndian<quint32>(quint32(v) ^ 0x80000000u, p);
}

double getDouble(const uchar *p)
{
    quint64 bits = qFromBigEndian<quint64>(p);
    // A set top bit marks a stored positive, where just that bit was flipped; otherwise all bits
    // are inverted back. So BF F0 followed by zeros gives 1.0.
    bits = (bits & 0x8000000000000000ull) ? (bits & ~0x8000000000000000ull) : ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void putDouble(uchar *p, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    qToBigEndian<quint64>(bits, p);
}

// BCD: the first byte holds the sign (0x80 positive, 0x40 negative) and the decimals; then
// 32 digits, one per nibble, the last `decimals` of them after the point. A negative value
// stores every digit as 15 minus the digit.
QVariant getBcd(const uchar *p, int decimals)
{
    const bool positive = (p[0] & 0x80) != 0;
    QByteArray digits;
    for (int i = 0; i < 32; ++i) {
        int d = (p[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        if (!positive) d = 15 - d;
        // A nibble above 9 after the sign correction is no decimal digit, so the value reads as
        // null.
        if (d > 9) return {};
        // With 2 decimals the point goes in before digit 30; with 0 decimals the test is never
        // true and the digits form a whole number.
        if (i == 32 - decimals) digits += '.';
        digits += char('0' + d);
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok) return {};
    return positive ? v : -v;
}

bool putBcd(uchar *p, double v, int decimals, QString &error)
{
    if (!std::isfinite(v)) {
        error = QStringLiteral("not a number");
        return false;
    }
    // For 12.5 with 2 decimals this gives "12.50", then "1250", then zeros on the left up to 32
    // digits.
    QByteArray text = QByteArray::number(std::fabs(v), 'f', decimals);
    text.replace('.', QByteArray());
    if (text.size() > 32) {
        error = QStringLiteral("value has more than 32 digits");
        return false;
    }
    text = text.rightJustified(32, '0');
    // A negative value that rounds to zero, such as -0.001 with 2 decimals, is stored as positive
    // zero.
    const bool negative = v < 0 && text.count('0') != text.size();
    p[0] = uchar((negative ? 0x40 : 0x80) | (decimals & 0x3F));
    for (int i = 0; i < 32; ++i) {
        int d = text[i] - '0';
        if (negative) d = 15 - d;
        // The high nibble is assigned, which clears what the byte held before; the low nibble is
        // then added with OR.
        if (i % 2 == 0)
            p[1 + i / 2] = uchar(d << 4);
        else
            p[1 + i / 2] |= uchar(d);
    }
    return true;
}

} // namespace

int VersionOfLevel(int level)
{
    switch (level) {
        case 4:
            return 0x09;
        case 5:
            return 0x0B;
        case 7:
            return 0x0C;
        default:
            return 0;
    }
}

int LevelOfVersion(int version)
{
    // Reading accepts a range of version bytes per level, while VersionOfLevel gives a single one
    // for writing.
    if (version >= 3 && version <= 9) return 4;
    if (version == 0x0A || version == 0x0B) return 5;
    if (version == 0x0C) return 7;
    return 0;
}

int TableNameLength(int version)
{
    return version >= 0x0C ? 261 : 79;
}

char TypeLetter(int code)
{
    for (const TypeCodeMap &t : kTypes)
        if (t.Code == code) return t.Letter;
    return 0;
}

int TypeCode(char letter)
{
    for (const TypeCodeMap &t : kTypes)
        if (t.Letter == letter) return t.Code;
    return 0;
}

int FixedLength(char letter)
{
    for (const TypeCodeMap &t : kTypes)
        if (t.Letter == letter) return t.Fixed;
    return 0;
}

QVariant DecodeFixed(char letter, const uchar *p, int decimals)
{
    const int n = FixedLength(letter);
    // A length of 0 covers both unknown letters and the types whose length the field gives.
    if (n == 0 || allZero(p, n)) return {};
    switch (letter) {
        case 'S':
            return int(qint16(qFromBigEndian<quint16>(p) ^ 0x8000u));
        case 'I':
        case '+':
            return int(getInt32(p));
        case 'L':
            return p[0] != 0x80;
        case '$':
        case 'N':
            return getDouble(p);
        case 'D':
            return double(qint64(getInt32(p)) - kDateDelta);
        case 'T': {
            const qint32 ms = getInt32(p);
            if (ms < 0 || ms >= 86400000) return {};
            return double(ms) / kMsPerDay;
        }
        case '@': {
            const double total = getDouble(p);
            if (!std::isfinite(total)) return {};
            // Rounding down keeps the time part from going negative. A total of 693595 days plus
            // 43200000 ms becomes 1 + 0.5 = 1.5.
            const double days = std::floor(total / kMsPerDay);
            return days - double(kDateDelta) + (total - days * kMsPerDay) / kMsPerDay;
        }
        case '#':
            return getBcd(p, decimals);
        default:
            return {};
    }
}

// Each failing case leaves before it writes, so p is unchanged when the answer is false.
bool EncodeFixed(char letter, const QVariant &value, int decimals, uchar *p, QString &error)
{
    bool ok = true;
    switch (letter) {
        case 'S': {
            const qint64 v = value.toLongLong(&ok);
            // -32768 is refused because its stored form would be two zero bytes, which read back
            // as null; the 32-bit types leave out their lowest value for the same reason.
            if (!ok || v < -32767 || v > 32767) break;
            qToBigEndian<quint16>(quint16(qint16(v)) ^ 0x8000u, p);
            return true;
        }
        case 'I':
        case '+': {
            const qint64 v = value.toLongLong(&ok);
            if (!ok || v < -2147483647LL || v > 2147483647LL) break;
            putInt32(p, qint32(v));
            return true;
        }
        case 'L':
            p[0] = value.toBool() ? 0x81 : 0x80;
            return true;
        case '$':
        case 'N': {
            const double v = value.toDouble(&ok);
            if (!ok || !std::isfinite(v)) break;
            putDouble(p, v);
            return true;
        }
        case 'D': {
            const double v = value.toDouble(&ok);
            // The bound keeps the day number, after kDateDelta is added, well inside 32 bits.
            if (!ok || !std::isfinite(v) || std::fabs(v) > 3.0e6) break;
            putInt32(p, qint32(qint64(std::floor(v)) + kDateDelta));
            return true;
        }
        case 'T': {
            const double v = value.toDouble(&ok);
            if (!ok || !std::isfinite(v)) break;
            qint64 ms = std::llround((v - std::floor(v)) * kMsPerDay);
            // Rounding can reach a full day, as for 0.9999999999; a time alone then wraps to
            // midnight.
            if (ms >= 86400000) ms -= 86400000;
            putInt32(p, qint32(ms));
            return true;
        }
        case '@': {
            const double v = value.toDouble(&ok);
            if (!ok || !std::isfinite(v) || std::fabs(v) > 3.0e6) break;
            double days = std::floor(v);
            qint64 ms = std::llround((v - days) * kMsPerDay);
            // Here a time rounded up to a full day moves the date on by one instead of being lost.
            if (ms >= 86400000) {
                days += 1;
                ms -= 86400000;
            }
            putDouble(p, (days + double(kDateDelta)) * kMsPerDay + double(ms));
            return true;
        }
        case '#': {
            const double v = value.toDouble(&ok);
            if (!ok) break;
            return putBcd(p, v, decimals, error);
        }
        default:
            break;
    }
    error = QStringLiteral("value %1 cannot be stored").arg(value.toString());
    return false;
}

} // namespace ParadoxFormat
