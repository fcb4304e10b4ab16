#pragma once
// Filter conditions for the beginning of a value typed into a number, date, time or date-time
// field: every record whose value starts with what was typed. Numbers widen digit by digit
// ("12": 12, 120 to 129, 1200 to 1299, ...), a time typed to the hour covers that hour, a date
// typed in part covers the dates from it on. Field names go through QuoteIdent; numbers, dates
// and times are written in the fixed forms of the other SQL and filter texts ("1234.5",
// "2024-03-05", "13:45:00.000"), while the typed text is read in the user's locale.
//
// Text that does not read as a number, time or date raises EConvertError.

#include <QString>

class TField;

/// The text is acceptable for the numeric field (a small integer from -32768 to 32767, a word
/// from 0 to 65535, an integer, a float or a currency value; any text for other types).
bool IsValidNumberText(const QString &text, const TField *field);
/// The longest text the numeric field takes: the decimal digits of 2 to the power of its data
/// size in bits (10 for 4 bytes, 5 for 2), 19 for 8 bytes or more.
int MaxDigitCount(const TField *field);
/// Every value that starts with the typed digits; an empty text tests for null.
QString NumberPrefixCondition(const QString &text, const TField *field);
/// The time (or, with Prefix = date text and a blank, the time part of a date-time) typed in
/// one to four parts: hour, minute, second, fraction.
QString TimePrefixCondition(const QString &text, const TField *field,
                            const QString &prefix = QString());
/// From the date typed on (fewer than three parts), or that date.
QString DatePrefixCondition(const QString &text, const TField *field);
/// From the date typed on, that day, or a time of that day.
QString DateTimePrefixCondition(const QString &text, const TField *field);
/// The date read from the typed parts (month names by their beginning) in the fixed form, and
/// the number of parts.
void ParseDatePrefix(const QString &text, int &count, QString &dateText);
