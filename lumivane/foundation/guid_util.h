#pragma once
// GUID texts, value selectors and range clamps, and the values of default parameter kinds.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/rtl/variant.h"

#include <QString>

// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
QString NewGuidString();
// The text without any "-", "{" and "}".
QString StripGuidPunctuation(const QString &text);
// A new GUID as 32 hexadecimal digits.
QString NewGuidHex();
// prefix followed by new GUID digits, cut to exactly length characters.
QString RandomHexString(const QString &prefix, int length);

inline QString IfThenStr(bool flag, const QString &a, const QString &b)
{
    return flag ? a : b;
}
inline int IfThenInt(bool flag, int a, int b)
{
    return flag ? a : b;
}
// min when value < min, else max when value > max, else value (min wins when min > max).
int ClampInt(int value, int min, int max);
long double ClampFloat(long double value, long double min, long double max);

// The value a default parameter kind stands for (unassigned for prmNone).
Variant DefaultParamValue(TDefaultParam kind);

// Makes folder the process's current directory; whether that succeeded.
bool SetCurrentFolder(const QString &folder);
