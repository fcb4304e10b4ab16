#pragma once

#include "platform/rtl/datetime.h"

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <vector>

using TVarType = quint16;

enum : TVarType {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varInt64 = 0x0014,
    varString = 0x0100,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
};

// A value of one of the class library's variant types: empty (unassigned), null, integers
// (small, 32- and 64-bit), single, double, currency (4 decimals), date, Boolean, string, and an
// array of variants (type varArray | varVariant, bounds 0..n-1).
//
// Conversions follow the class library: empty and null convert to "", 0 and False without an
// error; Booleans are -1 and 0 as numbers and "True"/"False" as text; strings convert to numbers,
// Booleans and dates when they read as such. Anything else throws EVariantError
// "Could not convert variant of type (String) into type (Double)".
class Variant {
public:
    Variant() = default;
    Variant(short v) : m_type(varSmallint), m_int(v) {}
    Variant(int v) : m_type(varInteger), m_int(v) {}
    Variant(long v) : m_type(varInt64), m_int(v) {}
    Variant(long long v) : m_type(varInt64), m_int(v) {}
    Variant(unsigned v) : m_type(varInt64), m_int(v) {}
    Variant(unsigned long v) : m_type(varInt64), m_int(static_cast<qint64>(v)) {}
    Variant(unsigned long long v) : m_type(varInt64), m_int(static_cast<qint64>(v)) {}
    Variant(float v) : m_type(varSingle), m_double(v) {}
    Variant(double v) : m_type(varDouble), m_double(v) {}
    Variant(bool v) : m_type(varBoolean), m_int(v ? 1 : 0) {}
    Variant(const QString &v) : m_type(varString), m_string(v) {}
    Variant(const char *v) : m_type(varString), m_string(QString::fromUtf8(v)) {}
    Variant(const std::vector<Variant> &items) : m_type(varArray | varVariant), m_array(items) {}

    static Variant Null();
    static Variant Unassigned() { return Variant(); }
    static Variant FromDateTime(TDateTime value);
    // Rounded to 4 decimals.
    static Variant FromCurrency(double value);
    static Variant FromOleStr(const QString &value);
    // An invalid or null QVariant gives Null; QDateTime/QDate give a date; lists give arrays.
    static Variant FromQVariant(const QVariant &value);

    TVarType VarType() const { return m_type; }
    bool IsEmpty() const { return m_type == varEmpty; }
    bool IsNull() const { return m_type == varNull; }
    bool IsArray() const { return (m_type & varArray) != 0; }
    bool IsString() const { return m_type == varString || m_type == varOleStr; }
    bool IsNumeric() const;

    QString AsString() const;
    int AsInteger() const;
    qint64 AsInt64() const;
    double AsDouble() const;
    double AsCurrency() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // Empty and null give an invalid QVariant; dates give a QDateTime (local time).
    QVariant ToQVariant() const;

    // Arrays: the items; other values throw EVariantError "Variant is not an array".
    const std::vector<Variant> &Items() const;
    int ArrayLowBound() const { return 0; }
    int ArrayHighBound() const { return static_cast<int>(Items().size()) - 1; }
    const Variant &operator[](int index) const;

    // < 0, 0, > 0. Null equals null and sorts first; empty compares as "" or 0; strings compare
    // case-sensitively; a string and a number compare as numbers when the string reads as one,
    // else as texts; arrays compare item by item.
    static int Compare(const Variant &a, const Variant &b);

    friend bool operator==(const Variant &a, const Variant &b) { return Compare(a, b) == 0; }
    friend bool operator!=(const Variant &a, const Variant &b) { return Compare(a, b) != 0; }
    friend bool operator<(const Variant &a, const Variant &b) { return Compare(a, b) < 0; }
    friend bool operator<=(const Variant &a, const Variant &b) { return Compare(a, b) <= 0; }
    friend bool operator>(const Variant &a, const Variant &b) { return Compare(a, b) > 0; }
    friend bool operator>=(const Variant &a, const Variant &b) { return Compare(a, b) >= 0; }

    // Variant addition: null with anything is null; empty is the neutral value; two strings are
    // joined; otherwise numbers are added (a string is read as a number), a date stays a date.
    friend Variant operator+(const Variant &a, const Variant &b);
    Variant &operator+=(const Variant &other) { return *this = *this + other; }

private:
    bool isIntegral() const;
    qint64 toInt64(TVarType target) const;
    [[noreturn]] void castError(TVarType target) const;

    TVarType m_type = varEmpty;
    qint64 m_int = 0;    // integers, Booleans, currency (scaled by 10000)
    double m_double = 0; // single, double, date
    QString m_string;
    std::vector<Variant> m_array;
};

Variant VarArrayOf(std::initializer_list<Variant> items);
inline TVarType VarType(const Variant &v)
{
    return v.VarType();
}
inline bool VarIsNull(const Variant &v)
{
    return v.IsNull();
}
inline bool VarIsEmpty(const Variant &v)
{
    return v.IsEmpty();
}
inline bool VarIsArray(const Variant &v)
{
    return v.IsArray();
}
// The value as text; "" for null and empty.
inline QString VarToStr(const Variant &v)
{
    return v.AsString();
}
// The name the class library gives the type: "Integer", "String", "Date"...
QString VarTypeName(TVarType type);
