/*
 * Declares the plain C++ functions that the script built-ins call. Apart from ToDays and FromDays,
 * which convert between QDateTime and the day count, they are entered by address in the name table
 * of builtins.cpp. A node there evaluates the script's arguments, converts them to the parameter
 * types, calls the function and wraps its result as a script value. A signature therefore has to
 * fit the function-pointer slot it is stored in, and a changed parameter or return type means
 * another slot or node class.
 */
#pragma once
// The routines behind the built-in function names of the script language.

#include "lumivane/script/builtin_nodes.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace ScriptRoutines {
// Mathematics
double Ln(double x);
// An infinite or NaN result from this group does not reach the script as a number: TFloatFloat
// tests what comes back and raises a script error.
double Exp(double x);
double Sin(double x);
double Cos(double x);
double Tan(double x);
double ATan(double x);
double Abs(double x);
double Sqr(double x);
double Sqrt(double x);
/// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double x);
/// Rounded to a multiple of 10 to the power digit, halves to even.
double RoundTo(double value, int digit);
double IntPart(double x);
double FracPart(double x);
// Both arguments arrive as double, so a script that passes two integers still gets a
// floating-point result.
double Min(double a, double b);
double Max(double a, double b);

// Date and time (days since 1899-12-30)
double Now();
// In a day count the whole part is the date and the fraction the time of day: 2.5 is noon on 1
// January 1900.
double TimeOfDay();
double Today();
double Tomorrow();
double Yesterday();
// The script sees only the low 32 bits, unsigned, so a count of 4294967297 arrives there as 1.
std::int64_t TickCount();
// In the functions taking n here, n is the script's argument, or 0 when the script calls them
// without one.
double YearEnd(int n);
double YearStart(int n);
double MonthEnd(int n);
double MonthStart(int n);
double WeekStart(int n);
double WeekEnd(int n);
double DayStart(int n);
double DayEnd(int n);
// Results of the functions taking a day count are cut to an unsigned 16-bit value for the script,
// so -1 would arrive as 65535.
int DayOfTheWeek(double d);
int DayOfTheMonth(double d);
int DayOfTheYear(double d);
int WeekOfTheMonth(double d);
int WeekOfTheYear(double d);
int MonthOfTheYear(double d);
int YearOf(double d);
QString LongDayName(int n);
// Returned as 64 bits to fit the slot shared with TickCount and ParamCount; the node then narrows
// it to 16 bits.
std::int64_t CurrentSecond();
std::int64_t CurrentHour();
std::int64_t CurrentDay();
std::int64_t CurrentMonth();
std::int64_t CurrentYear();
double UtcNow();
double UtcOffset();
// Has the same parameters as FormatFloatText, which lets both use one slot and one evaluation
// method.
QString FormatDateTimeText(const QString &format, double dateTime);
QString FormatFloatText(const QString &format, double value);

// Files
bool MakeFolder(const QString &folder);
bool FileExists(const QString &file);
QString FullFileName(const QString &folder, const QString &name);
int FileMajorVersion(const QString &file);
QString FileVersionText(const QString &file);
QString ExtractFileExt(const QString &file);
QString ExtractFileName(const QString &file);
QString ExtractFilePath(const QString &file);
bool FolderExists(const QString &folder);
// Gives back nothing, so the script receives a zero byte as the value of the call.
void AddLineToFile(const QString &file, const QString &line);
int CompareVersionNumbers(const QString &a, const QString &b, int parts);

// Messages
bool AnswerIsYes(const QString &question);
bool ShowMessage(const QString &text);
bool ShowDetailMessage(const QString &text, const QString &detail);
bool ShowErrorText(const QString &text);

// Locale
QString DateSeparator();
QString TimeSeparator();
QString DecimalSeparator();

// Strings
int Pos(const QString &sub, const QString &text);
int Length(const QString &text);
QString UpperCase(const QString &text);
QString LowerCase(const QString &text);
bool SameText(const QString &a, const QString &b);
bool ContainsText(const QString &text, const QString &sub);
// The searched-for part comes first here and in EndsText, but second in ContainsText; swapping
// them still compiles, as both are strings.
bool StartsText(const QString &sub, const QString &text);
bool EndsText(const QString &sub, const QString &text);
bool SameFileName(const QString &a, const QString &b);
QString Trim(const QString &text);
QString TrimLeft(const QString &text);
QString TrimRight(const QString &text);
QString SweepSpaces(const QString &text);
QString ShrinkSpaces(const QString &text);
QString MidStr(const QString &text, int start, int count);
QString LeftStr(const QString &text, int count);
QString RightStr(const QString &text, int count);
QString StrBefore(const QString &sub, const QString &text);
QString StrAfter(const QString &sub, const QString &text);
QString ReverseString(const QString &text);
// The flags come from a script list in which a 0 item sets replaceAll and any other item sets
// ignoreCase.
QString StringReplace(const QString &text, const QString &from, const QString &to,
                      TReplaceFlags flags);
QString StringOfChar(const QString &text, int count);
int StrByte(const QString &text, int n);
QString FirstUpper(const QString &text);
QString EachFirstUpper(const QString &text);
QString StrToHex(const QString &text);
QString PlainTextOf(const QString &text);
QString ZeroPadStr(const QString &text, int length);
bool IsCellPhone(const QString &text);
bool IsFolderName(const QString &text);
bool IsEMailAddress(const QString &text);
bool SameFolderName(const QString &a, const QString &b);
QString Chr(int code);
std::int64_t BytesToInt64(const QString &text);
QString IntToBytes(int value);
QString WordToBytes(int value);
// Takes 64 bits so that the upper half of the unsigned 32-bit range, 2147483648 to 4294967295,
// arrives as a positive number.
QString DWordToBytes(std::int64_t value);
QString PascalString(const QString &text);
QString CLikeString(const QString &text);

// System
QString CurrentUserName();
QString NewGuidString();
QString NewGuidHex();
QString ComputerName();
QString ServerDomain(const QString &computer);
bool IsWinNT();
bool IsWinVista();
// Returns a double because it is stored in the slot for floating-point functions without
// arguments; that number becomes the call's value.
double Beep();
void SleepMs(std::int64_t ms);
bool DevErrorBeep();
std::int64_t WordVersion();
std::int64_t ExcelVersion();
QString ParamStr(int n);
QString SwitchValue(const QString &name);
std::int64_t ParamCount();
bool HasSwitch(const QString &name);
int StrToInt(const QString &text);
QString IntToStr(int value);
// The fallback is converted to an integer before the call, even when it is not needed.
int StrToIntDef(const QString &text, int fallback);
QString IntToHex(int value, int digits);
bool StrIsNumber(const QString &text);
bool StrIsDateTime(const QString &text);
int Modulo10CheckDigit(const QString &digits);
int FindWindowByClassTitle(const QString &className, const QString &title);

// String cipher (the program's cipher keyed by the CRC-32 of the key text)
QString EncryptText(const QString &text, const QString &key);
QString DecryptText(const QString &text, const QString &key);
/// The cipher bytes as two lower-case hexadecimal digits each.
QString HexEncryptText(const QString &text, const QString &key);
QString HexDecryptText(const QString &hex, const QString &key);

// Serial ports
bool SerialPortAvailable(int n);
bool SerialPortExists(int n);

/// Days since 1899-12-30 of a local date and time, and back.
double ToDays(const QDateTime &dt);
QDateTime FromDays(double days);
} // namespace ScriptRoutines
