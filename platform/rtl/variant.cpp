/*
 * Builds, converts, compares and adds tagged values. The tag decides which member holds the
 * payload: m_int for integers, Booleans and scaled currency, m_double for floating-point numbers
 * and dates, m_string for text, m_array for arrays. Factories set the tag after filling that
 * member, and each reader switches on it before touching a payload. Comparison and addition settle
 * null, empty, array and text operands first, then work on exact integers where both sides allow
 * it and on doubles otherwise. Failed conversions end in castError, which throws.
 */
#include "platform/rtl/variant.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

// Currency is held in m_int as a count of ten-thousandths, so 12.5 is stored as 125000. Code that
// reads m_int of a currency value as an amount must divide by this.
const qint64 kCurrencyScale = 10000;

int sign(double d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

template <typename T>
int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A string read as a number: program settings first, then the invariant form.
bool textToDouble(const QString &text, double &value)
{
    // The order matters for text that both forms accept: the program settings decide its meaning,
    // and the invariant form is tried only after they fail.
    return TryStrToFloat(text, value) || TryStrToFloat(text, value, TFormatSettings::Invariant());
}

} // namespace

Variant Variant::Null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

Variant Variant::FromDateTime(TDateTime value)
{
    Variant v;
    // Dates and doubles share m_double, so the tag alone keeps a date a date in text output,
    // addition and ToQVariant.
    v.m_type = varDate;
    v.m_double = value;
    return v;
}

Variant Variant::FromCurrency(double value)
{
    Variant v;
    v.m_type = varCurrency;
    // Rounds halves away from zero, unlike the integer conversions: 2.34567 becomes 23456.7, is
    // stored as 23457 and reads back as 2.3457.
    v.m_int = std::llround(value * kCurrencyScale);
    return v;
}

Variant Variant::FromOleStr(const QString &value)
{
    Variant v(value);
    v.m_type = varOleStr;
    return v;
}

Variant Variant::FromQVariant(const QVariant &value)
{
    // A QVariant that has a type but holds a null value stops here too, before its type is looked
    // at.
    if (!value.isValid() || value.isNull()) return Null();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return Variant(value.toBool());
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Int:
            // The narrow types are widened, so a short arrives as varInteger and not as
            // varSmallint.
            return Variant(value.toInt());
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // An unsigned int takes the 64-bit path because values above 2147483647 do not fit an
            // int.
            return Variant(value.toLongLong());
        case QMetaType::Float:
            return Variant(value.toFloat());
        case QMetaType::Double:
            return Variant(value.toDouble());
        case QMetaType::QDateTime:
            return FromDateTime(QDateTimeToDateTime(value.toDateTime()));
        case QMetaType::QDate:
            return FromDateTime(QDateToDateTime(value.toDate()));
        case QMetaType::QTime:
            return FromDateTime(value.toTime().msecsSinceStartOfDay() / MSecsPerDay);
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            std::vector<Variant> items;
            // The recursion turns nested lists into nested arrays, and a null element into a Null
            // item.
            for (const QVariant &item : value.toList()) items.push_back(FromQVariant(item));
            return Variant(items);
        }
        default:
            return Variant(value.toString());
    }
}

// Tells whether m_int holds the plain value. Currency is left out because its m_int is scaled.
// Booleans count as integers, but their stored 1 must be read through toInt64, which gives -1.
bool Variant::isIntegral() const
{
    return m_type == varSmallint || m_type == varInteger || m_type == varInt64 ||
           m_type == varBoolean;
}

bool Variant::IsNumeric() const
{
    return isIntegral() || m_type == varSingle || m_type == varDouble || m_type == varCurrency ||
           m_type == varDate;
}

// Being noreturn, this can close a switch branch in a function that returns a value. The target
// serves only for the message.
void Variant::castError(TVarType target) const
{
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(VarTypeName(m_type), VarTypeName(target)));
}

QString Variant::AsString() const
{
    switch (m_type) {
        case varEmpty:
        case varNull:
            return QString();
        case varSmallint:
        case varInteger:
        case varInt64:
            return QString::number(m_int);
        case varBoolean:
            return m_int ? QStringLiteral("True") : QStringLiteral("False");
        case varSingle:
        case varDouble:
            return FloatToStr(m_double);
        case varCurrency:
            return FloatToStr(static_cast<double>(m_int) / kCurrencyScale);
        case varDate:
            return DateTimeToStr(m_double);
        case varString:
        case varOleStr:
            return m_string;
        default:
            castError(varString);
    }
}

// Shared by AsInt64 and AsInteger; target only names the wanted type in the error, so a failing
// AsInteger reports Integer and not Int64.
qint64 Variant::toInt64(TVarType target) const
{
    switch (m_type) {
        case varEmpty:
        case varNull:
            return 0;
        case varSmallint:
        case varInteger:
        case varInt64:
            return m_int;
        case varBoolean:
            return m_int ? -1 : 0;
        case varCurrency:
            // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
            // gives 4.
            return static_cast<qint64>(std::nearbyint(static_cast<double>(m_int) / kCurrencyScale));
        case varSingle:
        case varDouble:
        case varDate: {
            const double r =
                std::nearbyint(m_double); // halves to even, as the class library rounds
            // Casting an out-of-range double to an integer is undefined, so the range is checked
            // first. The upper limit is 2^63, one more than qint64 can hold, hence >= there, while
            // -2^63 itself fits. NaN and infinities fail isfinite.
            if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
                castError(target);
            return static_cast<qint64>(r);
        }
        case varString:
        case varOleStr: {
            qint64 i = 0;
            // Whole numbers are parsed directly because a double would lose digits above 2^53.
            // Only then is the text tried as a fraction, so "2.5" gives 2, and last as a Boolean
            // word.
            if (TryStrToInt64(m_string, i)) return i;
            double d = 0;
            if (textToDouble(m_string, d) && std::fabs(d) < 9.2e18)
                return static_cast<qint64>(std::nearbyint(d));
            bool b = false;
            if (TryStrToBool(m_string, b)) return b ? -1 : 0;
            castError(target);
        }
        default:
            castError(target);
    }
}

qint64 Variant::AsInt64() const
{
    return toInt64(varInt64);
}

int Variant::AsInteger() const
{
    const qint64 v = toInt64(varInteger);
    // A value such as 3000000000 raises the cast error instead of being cut to 32 bits.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        castError(varInteger);
    return static_cast<int>(v);
}

double Variant::AsDouble() const
{
    switch (m_type) {
        case varEmpty:
        case varNull:
            return 0;
        case varSmallint:
        case varInteger:
        case varInt64:
            return static_cast<double>(m_int);
        case varBoolean:
            return m_int ? -1 : 0;
        case varCurrency:
            return static_cast<double>(m_int) / kCurrencyScale;
        case varSingle:
        case varDouble:
        case varDate:
            return m_double;
        case varString:
        case varOleStr: {
            double d = 0;
            if (textToDouble(m_string, d)) return d;
            bool b = false;
            if (TryStrToBool(m_string, b)) return b ? -1 : 0;
            castError(varDouble);
        }
        default:
            castError(varDouble);
    }
}

double Variant::AsCurrency() const
{
    // A currency value already has four decimals and needs no rounding; other types are rounded
    // here, halves away from zero.
    if (m_type == varCurrency) return static_cast<double>(m_int) / kCurrencyScale;
    return std::round(AsDouble() * kCurrencyScale) / kCurrencyScale;
}

bool Variant::AsBoolean() const
{
    switch (m_type) {
        case varEmpty:
        case varNull:
            return false;
        case varString:
        case varOleStr: {
            bool b = false;
            if (!TryStrToBool(m_string, b)) castError(varBoolean);
            return b;
        }
        default:
            // The scaled currency integer can be tested as it is: 0.0001 is stored as 1 and counts
            // as true.
            if (isIntegral() || m_type == varCurrency) return m_int != 0;
            if (IsNumeric()) return m_double != 0;
            castError(varBoolean);
    }
}

TDateTime Variant::AsDateTime() const
{
    if (IsString()) {
        TDateTime t = 0;
        // Date forms are tried before numbers, so text is taken as a plain day number only when
        // neither date format accepts it.
        if (TryStrToDateTime(m_string, t) ||
            TryStrToDateTime(m_string, t, TFormatSettings::Invariant()))
            return t;
        double d = 0;
        if (textToDouble(m_string, d)) return d;
        castError(varDate);
    }
    // AsDouble would throw for an array as well, but its message would name Double instead of
    // Date.
    if (IsArray()) castError(varDate);
    return AsDouble();
}

// The way back through FromQVariant does not keep every type: empty returns as Null, varSmallint
// as varInteger, and currency and single as varDouble.
QVariant Variant::ToQVariant() const
{
    switch (m_type) {
        case varEmpty:
        case varNull:
            return QVariant();
        case varSmallint:
        case varInteger:
            return QVariant(static_cast<int>(m_int));
        case varInt64:
            return QVariant(m_int);
        case varBoolean:
            return QVariant(m_int != 0);
        case varSingle:
        case varDouble:
            return QVariant(m_double);
        case varCurrency:
            return QVariant(static_cast<double>(m_int) / kCurrencyScale);
        case varDate:
            return QVariant(DateTimeToQDateTime(m_double));
        case varString:
        case varOleStr:
            return QVariant(m_string);
        default: {
            QVariantList list;
            for (const Variant &item : m_array) list.append(item.ToQVariant());
            return list;
        }
    }
}

const std::vector<Variant> &Variant::Items() const
{
    if (!IsArray()) throw EVariantError(QStringLiteral("Variant is not an array"));
    return m_array;
}

const Variant &Variant::operator[](int index) const
{
    // Items() throws for a value that is not an array, so that error comes before the bounds
    // check.
    const std::vector<Variant> &items = Items();
    if (index < 0 || index >= static_cast<int>(items.size()))
        throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    return items[static_cast<size_t>(index)];
}

int Variant::Compare(const Variant &a, const Variant &b)
{
    // Comparing the "not null" flags puts null first: null against 5 is false against true, giving
    // -1, and two nulls give 0.
    if (a.IsNull() || b.IsNull()) return cmp(!a.IsNull(), !b.IsNull());
    if (a.IsArray() || b.IsArray()) {
        // An array sorts after any value that is not an array, empty included.
        if (!a.IsArray() || !b.IsArray()) return a.IsArray() ? 1 : -1;
        const size_t n = std::min(a.m_array.size(), b.m_array.size());
        for (size_t i = 0; i < n; ++i) {
            // The first differing pair decides. With equal leading items the shorter array goes
            // first, so [1, 2] comes before [1, 2, 0].
            if (const int c = Compare(a.m_array[i], b.m_array[i])) return c;
        }
        return cmp(a.m_array.size(), b.m_array.size());
    }
    if (a.IsEmpty() && b.IsEmpty()) return 0;
    // Empty takes the neutral value of the other side's kind.
    if (a.IsEmpty())
        return b.IsString() ? -QString::compare(b.m_string, QString()) : -sign(b.AsDouble());
    if (b.IsEmpty())
        return a.IsString() ? QString::compare(a.m_string, QString()) : sign(a.AsDouble());
    if (a.IsString() && b.IsString()) return sign(QString::compare(a.m_string, b.m_string));
    if (a.IsString() || b.IsString()) {
        const Variant &s = a.IsString() ? a : b;
        double d = 0;
        // The parse is only a probe and d is dropped; numeric text goes on to the AsDouble
        // comparison at the end. "10" against 9 compares as numbers and gives 1, while "abc"
        // against 9 compares as "abc" with "9".
        if (!textToDouble(s.m_string, d)) return sign(QString::compare(a.AsString(), b.AsString()));
    }
    // Comparing as integers keeps large 64-bit values exact. Booleans enter as -1 and 0, so True
    // sorts before False.
    if (a.isIntegral() && b.isIntegral()) return cmp(a.AsInt64(), b.AsInt64());
    if (a.m_type == varCurrency && b.m_type == varCurrency) return cmp(a.m_int, b.m_int);
    return cmp(a.AsDouble(), b.AsDouble());
}

Variant operator+(const Variant &a, const Variant &b)
{
    // Null is tested before empty, so null plus empty is null. The empty tests in turn precede the
    // array test, so an array plus empty returns the array.
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    if (a.IsArray() || b.IsArray())
        throw EVariantError(QStringLiteral("Invalid variant operation"));
    // Only two strings are joined: "1" + "2" gives "12", but "1" + 2 falls through to the numeric
    // sum and gives the double 3.
    if (a.IsString() && b.IsString()) return Variant(a.m_string + b.m_string);
    if (a.isIntegral() && b.isIntegral()) {
        qint64 r = 0;
        // The result is varInteger if it fits and neither operand is varInt64: 2147483647 + 1
        // becomes a varInt64. If even 64 bits overflow, control falls through to the sum in
        // doubles.
        if (!__builtin_add_overflow(a.AsInt64(), b.AsInt64(), &r))
            return (r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max() &&
                    a.m_type != varInt64 && b.m_type != varInt64)
                       ? Variant(static_cast<int>(r))
                       : Variant(static_cast<long long>(r));
    }
    if (a.m_type == varCurrency && b.m_type == varCurrency) {
        Variant v = Variant::FromCurrency(0);
        // Adding the scaled integers avoids binary fractions: 0.1 + 0.2 is 1000 + 2000 = 3000,
        // exactly 0.3.
        v.m_int = a.m_int + b.m_int;
        return v;
    }
    const double sum = a.AsDouble() + b.AsDouble();
    // One date operand is enough, so a date plus 1 is the date one day later.
    if (a.m_type == varDate || b.m_type == varDate) return Variant::FromDateTime(sum);
    return Variant(sum);
}

Variant VarArrayOf(std::initializer_list<Variant> items)
{
    return Variant(std::vector<Variant>(items));
}

QString VarTypeName(TVarType type)
{
    // The array bit must be tested first: the mask below drops it, and varArray | varVariant would
    // then be named "Variant".
    if (type & varArray) return QStringLiteral("Array");
    switch (type & varTypeMask) {
        case varEmpty:
            return QStringLiteral("Empty");
        case varNull:
            return QStringLiteral("Null");
        case varSmallint:
            return QStringLiteral("Smallint");
        case varInteger:
            return QStringLiteral("Integer");
        case varSingle:
            return QStringLiteral("Single");
        case varDouble:
            return QStringLiteral("Double");
        case varCurrency:
            return QStringLiteral("Currency");
        case varDate:
            return QStringLiteral("Date");
        case varOleStr:
            return QStringLiteral("OleStr");
        case varBoolean:
            return QStringLiteral("Boolean");
        case varVariant:
            return QStringLiteral("Variant");
        case varInt64:
            return QStringLiteral("Int64");
        case varString:
            return QStringLiteral("String");
        default:
            return QStringLiteral("Unknown");
    }
}
