#pragma once

#include "platform/rtl/format_settings.h"

#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <cstddef>
#include <initializer_list>

// One argument of Format: integers (32- and 64-bit), floats, Booleans, strings, characters and
// pointers, each converted implicitly.
class TVarRec {
public:
    enum Kind { vtInteger, vtInt64, vtExtended, vtBoolean, vtString, vtChar, vtPointer };

    TVarRec(int v) : m_kind(vtInteger), m_int(v) {}
    TVarRec(unsigned v) : m_kind(vtInt64), m_int(v) {}
    TVarRec(long v) : m_kind(vtInt64), m_int(v) {}
    TVarRec(unsigned long v) : m_kind(vtInt64), m_int(static_cast<qint64>(v)) {}
    TVarRec(long long v) : m_kind(vtInt64), m_int(v) {}
    TVarRec(unsigned long long v) : m_kind(vtInt64), m_int(static_cast<qint64>(v)) {}
    TVarRec(short v) : m_kind(vtInteger), m_int(v) {}
    TVarRec(unsigned short v) : m_kind(vtInteger), m_int(v) {}
    TVarRec(double v) : m_kind(vtExtended), m_float(v) {}
    TVarRec(float v) : m_kind(vtExtended), m_float(v) {}
    TVarRec(bool v) : m_kind(vtBoolean), m_int(v) {}
    TVarRec(const QString &v) : m_kind(vtString), m_string(v) {}
    TVarRec(const char *v) : m_kind(vtString), m_string(QString::fromUtf8(v)) {}
    TVarRec(QLatin1String v) : m_kind(vtString), m_string(v) {}
    TVarRec(QStringView v) : m_kind(vtString), m_string(v.toString()) {}
    TVarRec(QChar v) : m_kind(vtChar), m_string(v) {}
    TVarRec(char v) : m_kind(vtChar), m_string(QChar::fromLatin1(v)) {}
    TVarRec(const void *v) : m_kind(vtPointer), m_pointer(v) {}
    TVarRec(std::nullptr_t) : m_kind(vtPointer) {}

    Kind kind() const { return m_kind; }
    qint64 asInt() const { return m_int; }
    double asFloat() const { return m_float; }
    const QString &asString() const { return m_string; }
    const void *asPointer() const { return m_pointer; }

private:
    Kind m_kind;
    qint64 m_int = 0;
    double m_float = 0;
    QString m_string;
    const void *m_pointer = nullptr;
};

// Formats args by fmt with the class library's rules:
//   "%" ["index:"] ["-"] [width] ["." precision] type, where index, width and precision may be
//   "*" (taken from the next integer argument) and type is one of
//   d  decimal integer (precision: at least that many digits)      u  unsigned decimal
//   x  hexadecimal, upper case (precision: at least that many digits)
//   e  scientific, precision = significant digits (15), "d.dddE+ddd"
//   f  fixed, precision = decimals (2)      g  shortest of fixed and scientific (15 digits)
//   n  fixed with thousand separators (2)   m  currency (CurrencyDecimals)
//   s  string or character (precision: at most that many characters)
//   p  pointer as hexadecimal digits
//   "%%" is a percent sign. Width pads with blanks on the left, or on the right after "-".
// Integers are accepted where a float is expected. A wrong argument kind throws EConvertError
// "Format 'fmt' invalid or incompatible with argument"; a missing one "No argument for format 'fmt'".
QString Format(const QString &fmt, std::initializer_list<TVarRec> args);
QString Format(const QString &fmt, std::initializer_list<TVarRec> args,
               const TFormatSettings &settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The float as text in the given form. General: precision significant digits, fixed unless the
// exponent is too large or the value below 0.0001, then "1.5E-7" with at least digits exponent
// digits. Exponent: precision significant digits, "E+" and at least digits exponent digits.
// Fixed, Number (with thousand separators), Currency: digits decimals. NaN and infinities give
// "NAN", "INF", "-INF".
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings &settings);
// FloatToStrF(value, ffGeneral, 15, 0): "0.1", "1E20", "-2.5".
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings &settings);
// A number by a picture of sections "positive;negative;zero": "0" digit, "#" optional digit,
// "." decimal separator, "," thousand separators, "E+00"/"E-00" scientific, "..."/'...' literal.
// An empty format gives FloatToStr.
QString FormatFloat(const QString &format, double value);
QString FormatFloat(const QString &format, double value, const TFormatSettings &settings);
QString CurrToStr(double value);

QString IntToStr(qint64 value);
// Hexadecimal, upper case, at least digits digits; negative 32-bit values as their two's
// complement ("FFFFFFFF").
QString IntToHex(int value, int digits);
QString IntToHex(qint64 value, int digits);

// Decimal or "$"/"0x" hexadecimal, optional sign, surrounding blanks allowed. Throws
// EConvertError "'text' is not a valid integer value" (also on overflow).
int StrToInt(const QString &text);
qint64 StrToInt64(const QString &text);
int StrToIntDef(const QString &text, int defaultValue);
qint64 StrToInt64Def(const QString &text, qint64 defaultValue);
bool TryStrToInt(const QString &text, int &value);
bool TryStrToInt64(const QString &text, qint64 &value);

// A float with the settings' decimal separator, optional sign and exponent, surrounding blanks
// allowed; no thousand separators. Throws EConvertError "'text' is not a valid floating point value".
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, const TFormatSettings &settings);
double StrToFloatDef(const QString &text, double defaultValue);
double StrToFloatDef(const QString &text, double defaultValue, const TFormatSettings &settings);
bool TryStrToFloat(const QString &text, double &value);
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings);

// "True"/"False" (any case) or a number (0 false, anything else true). Throws EConvertError
// "'text' is not a valid boolean value".
bool StrToBool(const QString &text);
bool TryStrToBool(const QString &text, bool &value);
// "True"/"False", or "-1"/"0" when useBoolStrs is false.
QString BoolToStr(bool value, bool useBoolStrs = false);
