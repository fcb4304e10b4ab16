#include "lumivane/script/script_value.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void ConversionError(TScriptKind from, const char *to)
{
    throw EScriptError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                           .arg(TScriptValue::KindName(from), QLatin1String(to)));
}

QChar DecimalSeparator()
{
    return FormatSettings().DecimalSeparator;
}

bool ParseInteger(const QString &text, std::int64_t &out)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) {
        out = static_cast<std::int64_t>(t.mid(1).toULongLong(&ok, 16));
        return ok;
    }
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        out = static_cast<std::int64_t>(t.mid(2).toULongLong(&ok, 16));
        return ok;
    }
    out = t.toLongLong(&ok, 10);
    return ok;
}

bool ParseFloat(const QString &text, double &out)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QChar sep = DecimalSeparator();
    if (sep != QLatin1Char('.')) t.replace(sep, QLatin1Char('.'));
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

enum class NumClass { Int, Float, Date };

// Brings a value that takes part in arithmetic to a number; strings are parsed.
TScriptValue Numeric(const TScriptValue &v)
{
    switch (v.Kind()) {
        case TScriptKind::Empty:
            return TScriptValue(0);
        case TScriptKind::Boolean:
            return TScriptValue(v.AsBoolean() ? -1 : 0);
        case TScriptKind::String: {
            TScriptValue n;
            if (!ScriptTextToNumber(v.AsString(), n))
                ConversionError(TScriptKind::String, "Double");
            return n;
        }
        case TScriptKind::Array:
            ConversionError(TScriptKind::Array, "Double");
        case TScriptKind::Object:
            return TScriptValue(v.AsHandle());
        default:
            return v;
    }
}

NumClass ClassOf(const TScriptValue &v)
{
    if (v.Kind() == TScriptKind::Double) return NumClass::Float;
    if (v.Kind() == TScriptKind::Date) return NumClass::Date;
    return NumClass::Int;
}

// An integer result as narrow as the operands allow: Int64 when either operand is Int64 or
// when the value no longer fits 32 bits.
TScriptValue IntResult(std::int64_t r, const TScriptValue &a, const TScriptValue &b)
{
    if (a.Kind() == TScriptKind::Int64 || b.Kind() == TScriptKind::Int64 ||
        r < std::numeric_limits<std::int32_t>::min() ||
        r > std::numeric_limits<std::int32_t>::max())
        return TScriptValue(r);
    return TScriptValue(static_cast<int>(r));
}

} // namespace

TScriptValue TScriptValue::Null()
{
    TScriptValue v;
    v.m_kind = TScriptKind::Null;
    return v;
}

TScriptValue TScriptValue::Byte(std::uint8_t b)
{
    TScriptValue v;
    v.m_kind = TScriptKind::Byte;
    v.m_int = b;
    return v;
}

TScriptValue TScriptValue::Word(std::uint16_t w)
{
    TScriptValue v;
    v.m_kind = TScriptKind::Word;
    v.m_int = w;
    return v;
}

TScriptValue TScriptValue::LongWord(std::uint32_t d)
{
    TScriptValue v;
    v.m_kind = TScriptKind::LongWord;
    v.m_int = d;
    return v;
}

TScriptValue TScriptValue::Date(double days)
{
    TScriptValue v;
    v.m_kind = TScriptKind::Date;
    v.m_double = days;
    return v;
}

TScriptValue TScriptValue::Array(const TScriptArray &items)
{
    TScriptValue v;
    v.m_kind = TScriptKind::Array;
    v.m_array = std::make_shared<TScriptArray>(items);
    return v;
}

TScriptValue TScriptValue::ObjectRef(std::int32_t handle)
{
    TScriptValue v;
    v.m_kind = TScriptKind::Object;
    v.m_int = handle;
    return v;
}

bool TScriptValue::IsInteger() const
{
    switch (m_kind) {
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
            return true;
        default:
            return false;
    }
}

bool TScriptValue::IsNumber() const
{
    return IsInteger() || m_kind == TScriptKind::Double || m_kind == TScriptKind::Date;
}

QString TScriptValue::KindName(TScriptKind kind)
{
    switch (kind) {
        case TScriptKind::Empty:
            return QStringLiteral("Empty");
        case TScriptKind::Null:
            return QStringLiteral("Null");
        case TScriptKind::Boolean:
            return QStringLiteral("Boolean");
        case TScriptKind::Byte:
            return QStringLiteral("Byte");
        case TScriptKind::Word:
            return QStringLiteral("Word");
        case TScriptKind::Integer:
            return QStringLiteral("Integer");
        case TScriptKind::LongWord:
            return QStringLiteral("LongWord");
        case TScriptKind::Int64:
            return QStringLiteral("Int64");
        case TScriptKind::Double:
            return QStringLiteral("Double");
        case TScriptKind::Date:
            return QStringLiteral("Date");
        case TScriptKind::String:
            return QStringLiteral("String");
        case TScriptKind::Array:
            return QStringLiteral("Array Variant");
        case TScriptKind::Object:
            return QStringLiteral("Integer");
    }
    return QString();
}

bool TScriptValue::AsBoolean() const
{
    switch (m_kind) {
        case TScriptKind::Empty:
            return false;
        case TScriptKind::Boolean:
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
        case TScriptKind::Object:
            return m_int != 0;
        case TScriptKind::Double:
        case TScriptKind::Date:
            return m_double != 0.0;
        case TScriptKind::String: {
            if (m_string.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
            if (m_string.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
            TScriptValue n;
            if (ScriptTextToNumber(m_string, n)) return n.AsBoolean();
            ConversionError(m_kind, "Boolean");
        }
        default:
            ConversionError(m_kind, "Boolean");
    }
}

std::int64_t TScriptValue::AsInt64() const
{
    switch (m_kind) {
        case TScriptKind::Empty:
            return 0;
        case TScriptKind::Boolean:
            return m_int ? -1 : 0;
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
        case TScriptKind::Object:
            return m_int;
        case TScriptKind::Double:
        case TScriptKind::Date: {
            const double r = std::nearbyint(m_double); // banker's rounding, as the platform does
            if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
                ConversionError(m_kind, "Int64");
            return static_cast<std::int64_t>(r);
        }
        case TScriptKind::String: {
            std::int64_t i = 0;
            if (ParseInteger(m_string, i)) return i;
            double d = 0;
            if (ParseFloat(m_string, d)) return TScriptValue(d).AsInt64();
            ConversionError(m_kind, "Int64");
        }
        default:
            ConversionError(m_kind, "Int64");
    }
}

std::int32_t TScriptValue::AsInteger() const
{
    const std::int64_t v = AsInt64();
    if (m_kind == TScriptKind::LongWord || m_kind == TScriptKind::Int64 ||
        m_kind == TScriptKind::Object)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); // wraps like a typecast
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        throw EScriptError(
            QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)")
                .arg(KindName(m_kind)));
    return static_cast<std::int32_t>(v);
}

double TScriptValue::AsDouble() const
{
    switch (m_kind) {
        case TScriptKind::Empty:
            return 0.0;
        case TScriptKind::Double:
        case TScriptKind::Date:
            return m_double;
        case TScriptKind::String: {
            double d = 0;
            if (ParseFloat(m_string, d)) return d;
            std::int64_t i = 0;
            if (ParseInteger(m_string, i)) return static_cast<double>(i);
            ConversionError(m_kind, "Double");
        }
        case TScriptKind::Null:
        case TScriptKind::Array:
            ConversionError(m_kind, "Double");
        default:
            return static_cast<double>(AsInt64());
    }
}

std::int32_t TScriptValue::AsHandle() const
{
    if (m_kind == TScriptKind::Empty || m_kind == TScriptKind::Null) return 0;
    return AsInteger();
}

QString TScriptValue::AsString() const
{
    switch (m_kind) {
        case TScriptKind::Empty:
            return QString();
        case TScriptKind::Null:
            ConversionError(m_kind, "String");
        case TScriptKind::Boolean:
            return m_int ? QStringLiteral("True") : QStringLiteral("False");
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
        case TScriptKind::Object:
            return QString::number(m_int);
        case TScriptKind::Double:
            return ScriptFloatToStr(m_double);
        case TScriptKind::Date:
            return ScriptDateTimeToStr(m_double);
        case TScriptKind::String:
            return m_string;
        case TScriptKind::Array:
            ConversionError(m_kind, "String");
    }
    return QString();
}

const TScriptArray &TScriptValue::Items() const
{
    static const TScriptArray none;
    return m_array ? *m_array : none;
}

QString TScriptValue::DisplayText() const
{
    switch (m_kind) {
        case TScriptKind::Empty:
            return QStringLiteral("<N/A>");
        case TScriptKind::Null:
            return QStringLiteral("null");
        case TScriptKind::Array: {
            QStringList parts;
            for (const TScriptValue &item : Items()) parts << item.DisplayText();
            return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        default:
            return AsString();
    }
}

QString TScriptValue::DisplayText(const QString &format) const
{
    const QString text = DisplayText();
    if (format.isEmpty()) return text;
    // The format takes the text as its only argument; "%s" is the placeholder.
    QString out = format;
    const int at = out.indexOf(QLatin1String("%s"));
    if (at < 0) return out;
    return out.replace(at, 2, text);
}

QString ScriptFloatToStr(double value)
{
    return FloatToStr(value);
}

QString ScriptDateTimeToStr(double days)
{
    return DateTimeToStr(days);
}

bool ScriptTextToNumber(const QString &text, TScriptValue &out)
{
    std::int64_t i = 0;
    if (ParseInteger(text, i)) {
        out = (i >= std::numeric_limits<std::int32_t>::min() &&
               i <= std::numeric_limits<std::int32_t>::max())
                  ? TScriptValue(static_cast<int>(i))
                  : TScriptValue(i);
        return true;
    }
    double d = 0;
    if (ParseFloat(text, d)) {
        out = TScriptValue(d);
        return true;
    }
    return false;
}

namespace ScriptOps {

TScriptValue Add(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return TScriptValue::Null();
    const TScriptValue x = Numeric(a), y = Numeric(b);
    const NumClass cx = ClassOf(x), cy = ClassOf(y);
    if (cx == NumClass::Int && cy == NumClass::Int) {
        std::int64_t r;
        if (!__builtin_add_overflow(x.AsInt64(), y.AsInt64(), &r)) return IntResult(r, x, y);
        return TScriptValue(x.AsDouble() + y.AsDouble());
    }
    const double r = x.AsDouble() + y.AsDouble();
    if (cx == NumClass::Date || cy == NumClass::Date) return TScriptValue::Date(r);
    return TScriptValue(r);
}

TScriptValue Mul(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return TScriptValue::Null();
    const TScriptValue x = Numeric(a), y = Numeric(b);
    if (ClassOf(x) == NumClass::Int && ClassOf(y) == NumClass::Int) {
        std::int64_t r;
        if (!__builtin_mul_overflow(x.AsInt64(), y.AsInt64(), &r)) return IntResult(r, x, y);
    }
    return TScriptValue(x.AsDouble() * y.AsDouble());
}

TScriptValue Div(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return TScriptValue::Null();
    const double x = Numeric(a).AsDouble(), y = Numeric(b).AsDouble();
    if (y == 0.0)
        throw EScriptError(x == 0.0 ? QStringLiteral("Invalid floating point operation")
                                    : QStringLiteral("Floating point division by zero"));
    return TScriptValue(x / y);
}

TScriptValue IntDiv(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return TScriptValue::Null();
    const TScriptValue x = Numeric(a), y = Numeric(b);
    const std::int64_t d = y.AsInt64();
    if (d == 0) throw EScriptError(QStringLiteral("Division by zero"));
    const std::int64_t n = x.AsInt64();
    if (n == std::numeric_limits<std::int64_t>::min() && d == -1)
        return TScriptValue(static_cast<double>(n) * -1.0);
    return IntResult(n / d, x, y);
}

TScriptValue Mod(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return TScriptValue::Null();
    const TScriptValue x = Numeric(a), y = Numeric(b);
    const std::int64_t d = y.AsInt64();
    if (d == 0) throw EScriptError(QStringLiteral("Division by zero"));
    if (d == -1) return IntResult(0, x, y);
    return IntResult(x.AsInt64() % d, x, y);
}

TScriptValue Not(const TScriptValue &a)
{
    switch (a.Kind()) {
        case TScriptKind::Null:
            return a;
        case TScriptKind::Boolean:
            return TScriptValue(!a.AsBoolean());
        case TScriptKind::String: {
            const QString s = a.AsString();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return TScriptValue(!a.AsBoolean());
            const TScriptValue n = Numeric(a);
            return Not(n);
        }
        case TScriptKind::Double:
        case TScriptKind::Date:
            return TScriptValue(static_cast<int>(~a.AsInteger()));
        case TScriptKind::Int64:
            return TScriptValue(static_cast<std::int64_t>(~a.AsInt64()));
        case TScriptKind::Byte:
            return TScriptValue::Byte(static_cast<std::uint8_t>(~a.AsInt64()));
        case TScriptKind::Word:
            return TScriptValue::Word(static_cast<std::uint16_t>(~a.AsInt64()));
        case TScriptKind::LongWord:
            return TScriptValue::LongWord(static_cast<std::uint32_t>(~a.AsInt64()));
        case TScriptKind::Empty:
            return TScriptValue(-1);
        default:
            return TScriptValue(static_cast<int>(~a.AsInteger()));
    }
}

int Compare(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) {
        if (a.IsNull() && b.IsNull()) return 0;
        return a.IsNull() ? -1 : 1;
    }
    if (a.IsArray() || b.IsArray())
        ConversionError(TScriptKind::Array, a.IsArray() ? "Double" : "Double");
    if (a.IsString() && b.IsString()) {
        const int c = QString::localeAwareCompare(a.AsString(), b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if ((a.IsString() && b.IsEmpty()) || (a.IsEmpty() && b.IsString())) {
        const int c = QString::compare(a.AsString(), b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const TScriptValue x = Numeric(a), y = Numeric(b);
    if (ClassOf(x) == NumClass::Int && ClassOf(y) == NumClass::Int) {
        const std::int64_t i = x.AsInt64(), j = y.AsInt64();
        return i < j ? -1 : (i > j ? 1 : 0);
    }
    const double d = x.AsDouble(), e = y.AsDouble();
    return d < e ? -1 : (d > e ? 1 : 0);
}

bool Equal(const TScriptValue &a, const TScriptValue &b)
{
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return Compare(a, b) == 0;
}

} // namespace ScriptOps
