#pragma once

// Floats in the component layer's text forms: the class library's float-to-text with 15
// significant digits (more only where 15 would not give the same value back), "." as decimal
// separator, and the 80-bit extended encoding of the binary form.

#include <QByteArray>
#include <QString>

// "1.5", "0.0001", "1E20", "1E-5", "-3", "0". With single, digits enough for a float.
QString FloatToText(double value, bool single = false);
// Accepts "1.5", "-2", "1E20", "1.5e-3", "$FF"-free decimal text; sets *ok.
double TextToFloat(const QString &text, bool *ok);

// The 10-byte little-endian extended value as text: the layout of FloatToText with as many
// digits (15 to 21) as it takes to read back the same 10 bytes.
QString ExtendedToText(const unsigned char in[10]);
// Decimal text ("0.1", "-2", "1.5E4000") straight to the nearest extended value, without a
// detour through double; false for text that is no number or lies beyond the extended range.
bool TextToExtended(const QString &text, unsigned char out[10]);

// The 10-byte little-endian extended form of a double (exact) and back (rounded to nearest).
void DoubleToExtended(double value, unsigned char out[10]);
double ExtendedToDouble(const unsigned char in[10]);
