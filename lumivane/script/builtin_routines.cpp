/*
 * Plain functions for scripts to call, with parameters and results limited to simple kinds such as
 * text, integers, doubles and booleans. Dates travel as doubles counting days; ToDays and FromDays
 * convert between them and Qt's types, and the calendar functions build on these. Many other
 * functions only adapt types and pass the call to a global function of the same name, where the
 * leading "::" is essential: without it the function would call itself. Where bytes matter, as in
 * files and the cipher, text goes through the program's 8-bit code page. Text functions count
 * characters from 1 and mostly answer bad ranges with an empty string.
 */
#include "lumivane/script/builtin_routines.h"

#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/guid_util.h"
#include "lumivane/foundation/net_procs.h"
#include "lumivane/foundation/proc_info.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/serial_paths.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/winver_time.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "lumivane/script/script_environment.h"
#include "platform/rtl/codepage.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <cmath>
#include <ctime>

namespace ScriptRoutines {

namespace {

// Day 0 of the day count: 1900-01-01 is day 2, and earlier dates are negative.
const QDate kEpoch(1899, 12, 30);
// Added to a whole day number, this gives the last millisecond of that day, so the "End" functions
// stay below the next midnight.
constexpr double kDayEnd = 86399999.0 / 86400000.0; // 23:59:59.999

QDate TodayDate()
{
    return QDate::currentDate();
}

double DateOnly(const QDate &d)
{
    return static_cast<double>(kEpoch.daysTo(d));
}

// The byte of a character in the program's 8-bit code page.

QString FromBytes(const QByteArray &bytes)
{
    return CodePageDecode(bytes);
}

} // namespace

// The time is always added as a positive fraction, also before the epoch: 1899-12-29 18:00 becomes
// -1 + 0.75 = -0.25. FromDays relies on this.
double ToDays(const QDateTime &dt)
{
    return DateOnly(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime FromDays(double days)
{
    // Rounding down, not toward zero, keeps the fraction positive: -0.25 splits into day -1 and
    // 0.75, which is 18:00 on 1899-12-29.
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    // Rounding can yield a full 86400000 ms; addMSecs then carries into the next day, where a
    // QTime built from that number would be invalid.
    return QDateTime(kEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0)).addMSecs(ms);
}

// ---- mathematics --------------------------------------------------------------------------

double Ln(double x)
{
    // Nothing is thrown for a bad argument: zero gives minus infinity and a negative number NaN.
    return std::log(x);
}
double Exp(double x)
{
    return std::exp(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double ATan(double x)
{
    return std::atan(x);
}
double Abs(double x)
{
    return std::fabs(x);
}
double Sqr(double x)
{
    return x * x;
}
double Sqrt(double x)
{
    return std::sqrt(x);
}
double RoundHalfEven(double x)
{
    // Uses the current floating-point rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4.
    return std::nearbyint(x);
}

// The digit is a power of ten: -2 rounds to hundredths, 2 to hundreds. Ties go to the even
// neighbour, so RoundTo(1250, 2) computes 12.5, then 12, then 1200.
double RoundTo(double value, int digit)
{
    if (digit < 0) {
        // Negative digits multiply by a whole power of ten instead of dividing by a fraction such
        // as 0.01, which a double cannot hold exactly.
        const double factor = std::pow(10.0, -digit);
        return std::nearbyint(value * factor) / factor;
    }
    const double factor = std::pow(10.0, digit);
    return std::nearbyint(value / factor) * factor;
}

double IntPart(double x)
{
    return std::trunc(x);
}
double FracPart(double x)
{
    // The fraction keeps the sign of x: -2.75 gives -0.75, matching IntPart's -2.
    return x - std::trunc(x);
}
double Min(double a, double b)
{
    // A comparison with NaN is false, so b is returned when either argument is NaN; Max behaves
    // the same way.
    return a < b ? a : b;
}
double Max(double a, double b)
{
    return a > b ? a : b;
}

// ---- date and time ------------------------------------------------------------------------

double Now()
{
    return ToDays(QDateTime::currentDateTime());
}
double TimeOfDay()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
}
double Today()
{
    return DateOnly(TodayDate());
}
double Tomorrow()
{
    return Today() + 1;
}
double Yesterday()
{
    return Today() - 1;
}

std::int64_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds of a clock that does not follow changes of the system time. The cast wraps the
    // count to 0 after 2^32 ms, about 49.7 days, and the wider result type keeps it from turning
    // negative.
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// n counts years from the current one: 0 is this year, -1 the last. The month, week and day
// functions below take n the same way in their own unit.
double YearEnd(int n)
{
    return DateOnly(QDate(TodayDate().year() + n, 12, 31)) + kDayEnd;
}
double YearStart(int n)
{
    return DateOnly(QDate(TodayDate().year() + n, 1, 1));
}

double MonthEnd(int n)
{
    // addMonths shortens the day when the target month lacks it, so 31 January plus one month is
    // still in February and no month is skipped.
    const QDate d = TodayDate().addMonths(n);
    return DateOnly(QDate(d.year(), d.month(), d.daysInMonth())) + kDayEnd;
}

double MonthStart(int n)
{
    const QDate d = TodayDate().addMonths(n);
    return DateOnly(QDate(d.year(), d.month(), 1));
}

double WeekStart(int n)
{
    const QDate d = TodayDate().addDays(7LL * n);
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: on a Wednesday (3) this goes back 2 days,
    // and WeekEnd goes forward 4 to Sunday.
    return DateOnly(d.addDays(-(d.dayOfWeek() - 1)));
}

double WeekEnd(int n)
{
    const QDate d = TodayDate().addDays(7LL * n);
    return DateOnly(d.addDays(7 - d.dayOfWeek())) + kDayEnd;
}

double DayStart(int n)
{
    return Today() + n;
}
double DayEnd(int n)
{
    return Today() + n + kDayEnd;
}

int DayOfTheWeek(double d)
{
    return FromDays(d).date().dayOfWeek();
}
int DayOfTheMonth(double d)
{
    return FromDays(d).date().day();
}
int DayOfTheYear(double d)
{
    return FromDays(d).date().dayOfYear();
}

int WeekOfTheMonth(double d)
{
    // The week belongs to the month of its Thursday (weeks begin on Monday).
    const QDate date = FromDays(d).date();
    // Friday the 1st after a 30-day month has its Thursday on the 30th, so the result is (30 - 1)
    // / 7 + 1 = 5, the last week of the month before.
    const QDate thursday = date.addDays(4 - date.dayOfWeek());
    return (thursday.day() - 1) / 7 + 1;
}

int WeekOfTheYear(double d)
{
    // Qt counts weeks by ISO 8601, so the first days of January can give 52 or 53 and the last
    // days of December 1.
    return FromDays(d).date().weekNumber();
}
int MonthOfTheYear(double d)
{
    return FromDays(d).date().month();
}
int YearOf(double d)
{
    return FromDays(d).date().year();
}

QString LongDayName(int n)
{
    // The check keeps the array index within 0 to 6; other numbers give an empty name.
    if (n < 1 || n > 7) return QString();
    return ::FormatSettings().LongDayNames[static_cast<size_t>(n - 1)];
}

// This and the functions below read the clock anew on each call, so an hour and a second fetched
// one after the other can come from different minutes.
std::int64_t CurrentSecond()
{
    return QTime::currentTime().second();
}
std::int64_t CurrentHour()
{
    return QTime::currentTime().hour();
}
std::int64_t CurrentDay()
{
    return TodayDate().day();
}
std::int64_t CurrentMonth()
{
    return TodayDate().month();
}
std::int64_t CurrentYear()
{
    return TodayDate().year();
}

double UtcOffset()
{
    return ::UtcOffset();
}

double UtcNow()
{
    return ::UtcNow();
}

// ---- files --------------------------------------------------------------------------------

bool MakeFolder(const QString &folder)
{
    // mkpath creates missing parent folders too and also succeeds when the folder already exists.
    return !folder.isEmpty() && QDir().mkpath(folder);
}

bool FileExists(const QString &file)
{
    return !file.isEmpty() && QFileInfo(file).isFile();
}

QString FullFileName(const QString &folder, const QString &name)
{
    return ::FullFileName(folder, name);
}

// Program files on Linux carry no version resource.
int FileMajorVersion(const QString &)
{
    // A fixed answer that cannot be mistaken for a real major version.
    return -1;
}
QString FileVersionText(const QString &)
{
    return QStringLiteral("?.?.?.?");
}

QString ExtractFileExt(const QString &file)
{
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last slash, so "a.b/c" has no extension. With neither present
    // both indexes are -1 and the result is empty. The dot is part of the result.
    return dot > slash ? file.mid(dot) : QString();
}

QString ExtractFileName(const QString &file)
{
    // Without a slash lastIndexOf gives -1, so the whole text is the name and ExtractFilePath is
    // empty. With one, the path keeps the slash, and path plus name gives the input again.
    return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFilePath(const QString &file)
{
    return file.left(file.lastIndexOf(QLatin1Char('/')) + 1);
}

bool FolderExists(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// Rewrites the whole file for each line, so the cost grows with its size. Line ends become CR LF
// throughout, and empty lines at the end of the old content are dropped before the new line is
// added. A missing file is created.
void AddLineToFile(const QString &file, const QString &line)
{
    QStringList lines;
    QFile f(file);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(file, f.errorString()));
        QString text = CodePageDecode(f.readAll());
        // The same QFile is opened again for writing below, which fails while it is still open.
        f.close();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines = text.split(QLatin1Char('\n'));
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    lines << line;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(file, f.errorString()));
    f.write(CodePageEncode(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
}

int CompareVersionNumbers(const QString &a, const QString &b, int parts)
{
    const QString va = a.isEmpty() ? QStringLiteral("0") : a;
    const QString vb = b.isEmpty() ? QStringLiteral("0") : b;
    if (va == vb) return 0;
    // Between one and four parts are compared; further parts are ignored and missing ones count as
    // "0".
    parts = parts <= 0 ? 1 : (parts > 4 ? 4 : parts);
    auto split = [parts](const QString &v) {
        QStringList list = v.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        while (list.size() > parts) list.removeLast();
        while (list.size() < parts) list << QStringLiteral("0");
        return list;
    };
    const QStringList pa = split(va), pb = split(vb);
    QByteArray ja, jb;
    for (int i = 0; i < parts; ++i) {
        // Padding both parts to the same width makes byte order agree with number order: "1.9" and
        // "1.10" become "109" and "110", so the first is smaller. Leading zeros make no
        // difference.
        const int width = std::max(pa[i].size(), pb[i].size());
        ja += CodePageEncode(pa[i].rightJustified(width, QLatin1Char('0')));
        jb += CodePageEncode(pb[i].rightJustified(width, QLatin1Char('0')));
    }
    const int n = std::min(ja.size(), jb.size());
    for (int i = 0; i < n; ++i) {
        const int d = static_cast<unsigned char>(ja[i]) - static_cast<unsigned char>(jb[i]);
        if (d != 0) return d < 0 ? -1 : 1;
    }
    return ja.size() == jb.size() ? 0 : (ja.size() < jb.size() ? -1 : 1);
}

// ---- messages -----------------------------------------------------------------------------

bool AnswerIsYes(const QString &question)
{
    return GetPrompter()->ConfirmText(question);
}

bool ShowMessage(const QString &text)
{
    GetPrompter()->InformText(text);
    // The constant result lets the message be called where a boolean routine is expected; it says
    // nothing about the user's reaction.
    return true;
}

bool ShowDetailMessage(const QString &text, const QString &detail)
{
    // The detail has to be set first, as ShowMessage hands over the text at once.
    GetPrompter()->SetDetail(detail);
    return ShowMessage(text);
}

bool ShowErrorText(const QString &text)
{
    GetPrompter()->Error({kMsgPassThrough, text});
    return true;
}

// ---- locale -------------------------------------------------------------------------------

QString DateSeparator()
{
    return QString(FormatSettings().DateSeparator);
}
QString TimeSeparator()
{
    return QString(FormatSettings().TimeSeparator);
}
QString DecimalSeparator()
{
    return QString(FormatSettings().DecimalSeparator);
}

// ---- strings ------------------------------------------------------------------------------

int Pos(const QString &sub, const QString &text)
{
    // An empty search text would be found at index 0 and give 1; here it counts as not found.
    // Otherwise a miss, -1, becomes 0.
    if (sub.isEmpty()) return 0;
    return text.indexOf(sub) + 1;
}

int Length(const QString &text)
{
    return text.size();
}
QString UpperCase(const QString &text)
{
    // Follows the default locale, so in Turkish "i" becomes a dotted capital. The comparisons
    // below ignore case without regard to the locale.
    return QLocale().toUpper(text);
}
QString LowerCase(const QString &text)
{
    return QLocale().toLower(text);
}
bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
bool ContainsText(const QString &text, const QString &sub)
{
    return text.contains(sub, Qt::CaseInsensitive);
}
// The part comes first and the text second, the reverse of ContainsText.
bool StartsText(const QString &sub, const QString &text)
{
    return text.startsWith(sub, Qt::CaseInsensitive);
}
bool EndsText(const QString &sub, const QString &text)
{
    return text.endsWith(sub, Qt::CaseInsensitive);
}
bool SameFileName(const QString &a, const QString &b)
{
    return a == b;
} // Linux file names are case-sensitive

// Cuts every character up to code 32, control characters included, but leaves wider Unicode spaces
// such as code 160, which QString::trimmed would remove.
QString Trim(const QString &text)
{
    int start = 0, end = text.size();
    while (start < end && text.at(start).unicode() <= 32) ++start;
    while (end > start && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(start, end - start);
}

QString TrimLeft(const QString &text)
{
    int start = 0;
    while (start < text.size() && text.at(start).unicode() <= 32) ++start;
    return text.mid(start);
}

QString TrimRight(const QString &text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32) --end;
    return text.left(end);
}

QString SweepSpaces(const QString &text)
{
    return ::SweepSpaces(text);
}

QString ShrinkSpaces(const QString &text)
{
    return ::ShrinkSpaces(text);
}

QString MidStr(const QString &text, int start, int count)
{
    if (count <= 0) return QString();
    if (start < 1) {
        // Positions before the first character use up part of the count: start -1 and count 5
        // cover positions -1 to 3, so three characters remain.
        count += start - 1;
        start = 1;
    }
    return count <= 0 ? QString() : text.mid(start - 1, count);
}

QString LeftStr(const QString &text, int count)
{
    return count <= 0 ? QString() : text.left(count);
}
QString RightStr(const QString &text, int count)
{
    return count <= 0 ? QString() : text.right(count);
}

QString StrBefore(const QString &sub, const QString &text)
{
    const int at = sub.isEmpty() ? -1 : text.indexOf(sub);
    return at < 0 ? QString() : text.left(at);
}

QString StrAfter(const QString &sub, const QString &text)
{
    // From the second character of the match on, as scripts have always had it.
    const int at = sub.isEmpty() ? -1 : text.indexOf(sub);
    // For a separator longer than one character its tail stays in the result: StrAfter("=>",
    // "a=>b") gives ">b".
    return at < 0 ? QString() : text.mid(at + 1);
}

QString ReverseString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = text.size() - 1; i >= 0; --i) out += text.at(i);
    return out;
}

QString StringReplace(const QString &text, const QString &from, const QString &to,
                      TReplaceFlags flags)
{
    // Qt would match an empty text between all characters and insert the replacement there.
    if (from.isEmpty()) return text;
    const Qt::CaseSensitivity cs = flags.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags.replaceAll) {
        QString out = text;
        return out.replace(from, to, cs);
    }
    const int at = text.indexOf(from, 0, cs);
    if (at < 0) return text;
    QString out = text;
    return out.replace(at, from.size(), to);
}

QString StringOfChar(const QString &text, int count)
{
    if (text.isEmpty() || count <= 0) return QString();
    // Only the first character counts: "ab" with 3 gives "aaa".
    return QString(count, text.at(0));
}

int StrByte(const QString &text, int n)
{
    return ::StrByteAt(text, n);
}

QString FirstUpper(const QString &text)
{
    return ::FirstUpper(text);
}

QString EachFirstUpper(const QString &text)
{
    return ::EachFirstUpper(text);
}

QString StrToHex(const QString &text)
{
    return ::StrToHex(text);
}

QString PlainTextOf(const QString &text)
{
    return ::PlainTextOf(text);
}

QString ZeroPadStr(const QString &text, int length)
{
    return ::ZeroPad(text, length);
}

bool IsCellPhone(const QString &text)
{
    return ::IsCellPhone(text);
}

bool IsFolderName(const QString &text)
{
    return ::IsFolderName(text);
}

bool IsEMailAddress(const QString &text)
{
    return ::IsEMailAddress(text);
}

bool SameFolderName(const QString &a, const QString &b)
{
    return ::SameFolderName(a, b);
}

QString Chr(int code)
{
    // Codes below 256 are bytes of the program's code page; higher ones are taken as UTF-16 units,
    // of which the cast keeps the low 16 bits.
    if (code >= 0 && code < 256) return FromBytes(QByteArray(1, static_cast<char>(code)));
    return QString(QChar(static_cast<ushort>(code)));
}

std::int64_t BytesToInt64(const QString &text)
{
    return static_cast<std::int64_t>(::BytesToInt64(text));
}

QString IntToBytes(int value)
{
    // The cast keeps the bit pattern, so -1 is passed on as 4294967295. WordToBytes keeps the low
    // 16 bits, turning 65537 into 1.
    return ::IntToBytes(static_cast<quint32>(value));
}

QString WordToBytes(int value)
{
    return ::WordToBytes(static_cast<quint16>(value));
}

QString DWordToBytes(std::int64_t value)
{
    return ::DWordToBytes(static_cast<quint32>(value));
}

QString PascalString(const QString &text)
{
    return ::ToCapitalizedIdentifier(text);
}

QString CLikeString(const QString &text)
{
    return ::ToUnderscoreIdentifier(text);
}

// ---- system -------------------------------------------------------------------------------

QString CurrentUserName()
{
    return ::CurrentUserName();
}

QString NewGuidString()
{
    return ::NewGuidString();
}

QString NewGuidHex()
{
    return ::NewGuidHex();
}

QString ComputerName()
{
    return ::ComputerName();
}

QString ServerDomain(const QString &computer)
{
    return GetServerDomain(computer);
}

bool IsWinNT()
{
    return ::IsWinNT();
}
bool IsWinVista()
{
    return ::IsWinVista();
}

double Beep()
{
    // Without a Gui object in the script environment this does nothing. The 0.0 only serves to
    // give the call a value.
    if (const auto &gui = ScriptEnvironment().Gui) gui->Beep();
    return 0.0;
}

void SleepMs(std::int64_t ms)
{
    // Zero and negative times return at once; converted to unsigned, a negative one would become
    // an enormous wait. The calling thread is blocked meanwhile.
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

bool DevErrorBeep()
{
    // Eight beeps 100 ms apart hold up the calling thread for at least 0.8 seconds.
    for (int i = 0; i < 8; ++i) {
        Beep();
        QThread::msleep(100);
    }
    return true;
}

std::int64_t WordVersion()
{
    return ::WordVersion();
}
std::int64_t ExcelVersion()
{
    return ::ExcelVersion();
}

QString ParamStr(int n)
{
    const QStringList args = ::CommandLineArguments();
    return n >= 0 && n < args.size() ? args.at(n) : QString();
}

std::int64_t ParamCount()
{
    // Item 0 is not counted, so ParamStr takes indexes up to and including this number. The lower
    // bound covers an empty argument list.
    return std::max<qsizetype>(0, ::CommandLineArguments().size() - 1);
}

QString SwitchValue(const QString &name)
{
    return ::SwitchValue(name);
}

bool HasSwitch(const QString &name)
{
    return ::FindSwitchIndex(name) >= 0;
}

int StrToInt(const QString &text)
{
    return ::StrToInt(text);
}

QString IntToStr(int value)
{
    return QString::number(value);
}

int StrToIntDef(const QString &text, int fallback)
{
    return ::StrToIntDef(text, fallback);
}

QString IntToHex(int value, int digits)
{
    return ::IntToHex(value, digits);
}

bool StrIsNumber(const QString &text)
{
    double value = 0;
    // Only the success of the conversion matters; the parsed number is dropped.
    return ::TryStrToFloat(text, value);
}

bool StrIsDateTime(const QString &text)
{
    TDateTime value = 0;
    return ::TryStrToDateTime(text, value, ::FormatSettings());
}

int Modulo10CheckDigit(const QString &digits)
{
    return ::Modulo10CheckDigit(digits);
}

int FindWindowByClassTitle(const QString &className, const QString &title)
{
    // Without a desktop a script gets an error here, not a 0 it could take for "no such window".
    if (!DesktopBackEnd().Available())
        throw EScriptError(QStringLiteral("findwindow is not supported on this system"));
    // X11 window ids are 29-bit numbers.
    return static_cast<int>(::FindWindowByClassTitle(className, title));
}

// ---- string cipher ------------------------------------------------------------------------

QString EncryptText(const QString &text, const QString &key)
{
    // The cipher works on bytes: the text is encoded to the code page, encrypted, and the
    // resulting bytes are read as characters again. The result may hold control characters;
    // HexEncryptText gives plain hex digits instead.
    return CodePageDecode(::EncryptString(CodePageEncode(text), key));
}

QString DecryptText(const QString &text, const QString &key)
{
    return CodePageDecode(::DecryptString(CodePageEncode(text), key));
}

QString HexEncryptText(const QString &text, const QString &key)
{
    return QString::fromLatin1(::EncryptString(CodePageEncode(text), key).toHex());
}

QString HexDecryptText(const QString &hex, const QString &key)
{
    // The way back from HexEncryptText: hex digits to characters, characters to bytes, then
    // decryption and decoding. The key must be the one used to encrypt.
    return CodePageDecode(::DecryptString(CodePageEncode(::HexToStr(hex)), key));
}

// ---- serial ports -------------------------------------------------------------------------

bool SerialPortAvailable(int n)
{
    return ::SerialPortAvailable(n);
}
bool SerialPortExists(int n)
{
    return ::SerialPortExists(n);
}

QString FormatDateTimeText(const QString &format, double dateTime)
{
    // The double is a day count as ToDays makes it, so results of Now or MonthEnd can be passed
    // straight in.
    return ::FormatDateTime(format, dateTime);
}
QString FormatFloatText(const QString &format, double value)
{
    return ::FormatFloat(format, value);
}

} // namespace ScriptRoutines
