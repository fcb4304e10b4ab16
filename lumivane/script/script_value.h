#pragma once
// The dynamically typed value of the script language: every node of a compiled script
// yields one, tasks pass them as parameters, and member answers return them.

#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>

#include "platform/rtl/exceptions.h"

/// Kinds a script value can have. Integer kinds keep their width so that the display and the
/// arithmetic of the language behave like the platform's variants.
enum class TScriptKind : std::uint8_t {
    Empty, ///< unassigned; shows "<N/A>"
    Null,
    Boolean,
    Byte,     ///< 8-bit unsigned
    Word,     ///< 16-bit unsigned
    Integer,  ///< 32-bit signed
    LongWord, ///< 32-bit unsigned
    Int64,
    Double,
    Date, ///< days since 1899-12-30, fraction = time of day
    String,
    Array, ///< one dimension, lower bound 0
    Object ///< a 32-bit handle into the script object table (never an address)
};

/// Raised when a value cannot be converted to the kind an operation needs, and for
/// arithmetic faults (division by zero). The run turns it into a line-numbered script error.
LV_DECLARE_EXCEPTION(EScriptError, Exception);

class TScriptValue;
using TScriptArray = QVector<TScriptValue>;

/// One script value. Cheap to copy: strings and arrays are shared until written.
class TScriptValue {
public:
    TScriptValue() = default;
    TScriptValue(bool b) : m_kind(TScriptKind::Boolean) { m_int = b ? 1 : 0; }
    TScriptValue(int i) : m_kind(TScriptKind::Integer) { m_int = i; }
    TScriptValue(std::int64_t i) : m_kind(TScriptKind::Int64) { m_int = i; }
    TScriptValue(double d) : m_kind(TScriptKind::Double) { m_double = d; }
    TScriptValue(const QString &s) : m_kind(TScriptKind::String), m_string(s) {}
    TScriptValue(const char *s) : m_kind(TScriptKind::String), m_string(QString::fromUtf8(s)) {}

    static TScriptValue Null();
    static TScriptValue Byte(std::uint8_t v);
    static TScriptValue Word(std::uint16_t v);
    static TScriptValue LongWord(std::uint32_t v);
    static TScriptValue Date(double days);
    static TScriptValue Array(const TScriptArray &items);
    /// An object reference; 0 stands for nil.
    static TScriptValue ObjectRef(std::int32_t handle);

    TScriptKind Kind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == TScriptKind::Empty; }
    bool IsNull() const { return m_kind == TScriptKind::Null; }
    bool IsString() const { return m_kind == TScriptKind::String; }
    bool IsArray() const { return m_kind == TScriptKind::Array; }
    bool IsObject() const { return m_kind == TScriptKind::Object; }
    /// Byte, Word, Integer, LongWord, Int64 (booleans are not counted as integers here).
    bool IsInteger() const;
    /// Any integer kind, Double or Date.
    bool IsNumber() const;

    /// Conversions of the language; each throws EScriptError when the value does not convert.
    bool AsBoolean() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    QString AsString() const;
    /// The handle of an object reference, or the integer value taken as a handle.
    std::int32_t AsHandle() const;
    const TScriptArray &Items() const;

    /// The display text: "<N/A>" for unassigned, "null" for null, "[a,b]" for arrays,
    /// else the string conversion.
    QString DisplayText() const;
    /// Display text put through a format with "%s"-like placeholders (empty format: as is).
    QString DisplayText(const QString &format) const;

    /// Name of the kind as the conversion errors spell it ("String", "Integer"...).
    static QString KindName(TScriptKind kind);

    bool operator==(const TScriptValue &other) const = delete;

private:
    TScriptKind m_kind = TScriptKind::Empty;
    union {
        std::int64_t m_int = 0;
        double m_double;
    };
    QString m_string;
    std::shared_ptr<TScriptArray> m_array;
};

/// Arithmetic and comparison with the variant rules of the language.
namespace ScriptOps {
TScriptValue Add(const TScriptValue &a, const TScriptValue &b);
TScriptValue Mul(const TScriptValue &a, const TScriptValue &b);
TScriptValue Div(const TScriptValue &a, const TScriptValue &b);
TScriptValue IntDiv(const TScriptValue &a, const TScriptValue &b);
TScriptValue Mod(const TScriptValue &a, const TScriptValue &b);
TScriptValue Not(const TScriptValue &a);
/// -1, 0 or 1; null orders before every other value. Throws when the kinds do not compare.
int Compare(const TScriptValue &a, const TScriptValue &b);
/// Variant equality: null equals only null.
bool Equal(const TScriptValue &a, const TScriptValue &b);
} // namespace ScriptOps

/// Number and date texts of the language (locale decimal separator, shortest exact form).
QString ScriptFloatToStr(double value);
QString ScriptDateTimeToStr(double days);
/// Parses a number as the language does when a string meets a number: integer text first
/// ("$FF" hexadecimal allowed), else a float with the locale's or the invariant separator.
bool ScriptTextToNumber(const QString &text, TScriptValue &out);
