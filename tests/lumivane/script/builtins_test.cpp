// The built-in function library, family by family.

#include "script_test_util.h"

#include "lumivane/script/builtins.h"
#include "platform/rtl/format_settings.h"
#include "lumivane/foundation/serial_paths.h"
#include "tests/lumivane/integration/pty_pair.h"

#include <QDir>
#include <QSerialPort>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A script and the text that RunText is expected to give for it. Both are QString so that a case
// can also be built from a path known at run time, as the file tests do.
struct Case {
    QString script;
    QString outcome;
};

// Runs the cases in order, with no context passed to RunText. EXPECT_EQ lets the remaining cases
// run after a mismatch, and the script is added to the failure message because the cases all fail
// on this one line.
void RunCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) EXPECT_EQ(RunText(c.script), c.outcome) << c.script.toStdString();
}

// Shorthand for cases written as literals; both texts are read as UTF-8.
Case C(const char *script, const char *outcome)
{
    return Case{QString::fromUtf8(script), QString::fromUtf8(outcome)};
}

} // namespace

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The second argument of roundto
// is a power of ten, so with 2 the value 1250 is 12.5 hundreds and ends at 1200, while 1350 is
// 13.5 hundreds and ends at 1400. int cuts towards zero, hence -2 for -2.7. The last case has no
// parentheses and gives x no value, and still yields 0 rather than an error.
TEST(ScriptBuiltins, Mathematics)
{
    RunCases({
        C("round(2.5)", "2"),
        C("round(3.5)", "4"),
        C("round(-2.5)", "-2"),
        C("roundto(3.14159, -2)", "3.14"),
        C("roundto(1250, 2)", "1200"),
        C("roundto(1350, 2)", "1400"),
        C("int(-2.7)", "-2"),
        C("frac(2.25)", "0.25"),
        C("min(3, 5)", "3"),
        C("max(3, 5)", "5"),
        C("sqr(3)", "9"),
        C("sqrt(16)", "4"),
        C("abs(-2)", "2"),
        C("exp(0)", "1"),
        C("ln(1)", "0"),
        C("sin(0)", "0"),
        C("cos(0)", "1"),
        C("tan(0)", "0"),
        C("atan(1) * 4 > 3.14", "True"),
        C("sin x", "0"),
    });
}

// Faults come back as text that starts with "error:". The word after it is the part of the
// expression that is blamed: Neg for the negated argument of sqrt, IntConst for the literal 0
// given to ln, and the outcome itself when the number of arguments is wrong. The count in that
// last message is the number passed, such as 5 for length.
TEST(ScriptBuiltins, MathematicsFaults)
{
    RunCases({
        C("sqrt(-1)", "error: Neg (1) Invalid floating point operation"),
        C("ln(0)", "error: IntConst (1) Floating point overflow"),
        C("pos('a')", "error: <outcome> (1) Wrong number of arguments (1) for pos"),
        C("min(1)", "error: <outcome> (1) Wrong number of arguments (1) for min"),
        C("length('a', 'b', 'c', 'd', 'e')",
          "error: <outcome> (1) Wrong number of arguments (5) for length"),
    });
}

// Day 45292 + 40 is 10 February 2024, which gives day 10, month 2 and day 31 + 10 = 41 of the
// year. Weekdays run from Monday as 1 to Sunday as 7. A week belongs to the month or year that
// holds its Thursday: 45291 is Sunday, 31 December 2023, still in week 52, and 45292 + 30 is
// Wednesday, 31 January, whose Thursday is 1 February, so it counts as week 1. The fraction .5 is
// noon.
TEST(ScriptBuiltins, DatesOfAKnownDay)
{
    // 45292 is Monday, 1 January 2024.
    RunCases({
        C("dayoftheweek(45292)", "1"),
        C("dayoftheweek(45298)", "7"),
        C("dayofthemonth(45292 + 40)", "10"),
        C("dayoftheyear(45292 + 40)", "41"),
        C("monthoftheyear(45292 + 40)", "2"),
        C("yearof(45292)", "2024"),
        C("weekoftheyear(45292)", "1"),
        C("weekoftheyear(45291)", "52"),
        C("weekofthemonth(45292 + 30)", "1"),
        C("weekofthemonth(45292 + 14)", "3"),
        C("formatdatetime('yyyy-mm-dd hh:nn', 45292.5)", "2024-01-01 12:00"),
        C("formatfloat('0.00', 3.14159)", "3.14"),
        C("formatfloat('#,##0', 1234567)", "1,234,567"),
    });
}

// The results depend on the day of the run, so the cases check relations between functions instead
// of fixed dates. The argument of weekstart, monthstart and yearstart is an offset in periods, 0
// for the current one and 1 for the next, hence 7 days between weekstart(1) and weekstart(0). The
// tolerance 0.0001 is a fraction of a day, 0.0001 * 86400 = 8.64 seconds, which allows for the
// time between reading utcnow and now.
TEST(ScriptBuiltins, DatesRelativeToToday)
{
    RunCases({
        C("int(tomorrow - today)", "1"),
        C("int(today - yesterday)", "1"),
        C("int(daystart(0)) = today", "True"),
        C("dayend(0) - daystart(0) > 0.9999", "True"),
        C("dayoftheweek(weekstart(0))", "1"),
        C("dayoftheweek(weekend(0))", "7"),
        C("weekend(0) >= today", "True"),
        C("weekstart(1) - weekstart(0) = 7", "True"),
        C("dayofthemonth(monthstart(1))", "1"),
        C("monthend(0) >= today", "True"),
        C("dayofthemonth(monthend(0) + 1)", "1"),
        C("yearof(yearstart(1)) = yearof(today) + 1", "True"),
        C("dayoftheyear(yearstart(0))", "1"),
        C("monthoftheyear(yearend(0))", "12"),
        C("now >= today", "True"),
        C("time < 1", "True"),
        C("int(date) = today", "True"),
        C("(hour < 24) and (sec < 60)", "True"),
        C("day = dayofthemonth(today)", "True"),
        C("month = monthoftheyear(today)", "True"),
        C("year = yearof(today)", "True"),
        C("gettickcount > 0", "True"),
        C("abs(utcnow - now - utcoffset) < 0.0001", "True"),
    });
    // Scripts count the day names from 1 while the array starts at 0, so 1 maps to index 0 and 7
    // to index 6. Comparing with FormatSettings keeps the test independent of the language in use.
    EXPECT_EQ(RunText(QStringLiteral("longdaynames(1)")), FormatSettings().LongDayNames[0]);
    EXPECT_EQ(RunText(QStringLiteral("longdaynames(7)")), FormatSettings().LongDayNames[6]);
}

TEST(ScriptBuiltins, Files)
{
    // The directory and what the scripts write into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString deep = root + QStringLiteral("/a/b");
    const QString file = root + QStringLiteral("/log.txt");
    // Makes a script string literal of a path. Quotes inside the path are not doubled, so it must
    // not contain one.
    auto q = [](const QString &s) { return QLatin1Char('\'') + s + QLatin1Char('\''); };
    // The order counts: mkdir makes both missing levels before directoryexists looks for them, and
    // the addstringtofile calls create the file that the later fileexists finds. Version parts
    // compare as numbers, so 3.10 is above 3.9, and a missing part counts as 0, so 1.2 equals
    // 1.2.0. The extension is sought after the last slash, which is why /x.d/y has none. An empty
    // path makes mkdir answer False instead of raising an error.
    RunCases({
        {QStringLiteral("mkdir(%1)").arg(q(deep)), QStringLiteral("True")},
        {QStringLiteral("directoryexists(%1)").arg(q(deep)), QStringLiteral("True")},
        {QStringLiteral("fileexists(%1)").arg(q(deep)), QStringLiteral("False")},
        {QStringLiteral("addstringtofile(%1, 'one'); addstringtofile(%1, 'two')").arg(q(file)),
         QStringLiteral("0")},
        {QStringLiteral("fileexists(%1)").arg(q(file)), QStringLiteral("True")},
        C("fullfilename('/srv/a', 'b.txt')", "/srv/a/b.txt"),
        C("extractfileext('/x/y.tar.gz')", ".gz"),
        C("extractfilename('/x/y.tar.gz')", "y.tar.gz"),
        C("extractfilepath('/x/y.tar.gz')", "/x/"),
        C("extractfileext('/x.d/y')", ""),
        C("compareversionstr('1.2', '1.2.0', 4)", "0"),
        C("compareversionstr('2', '10', 1) < 0", "True"),
        C("compareversionstr('3.10', '3.9', 2) > 0", "True"),
        C("fileversion1('/bin/sh')", "-1"),
        C("fileversionstr('/bin/sh')", "?.?.?.?"),
        C("mkdir('')", "False"),
    });
    // Opened without text mode so that the line ends are seen as stored: the second call appended
    // to the file, and both texts end in a carriage return and a line feed.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one\r\ntwo\r\n"));
}

TEST(ScriptBuiltins, Messages)
{
    // Catches the messages the scripts raise and supplies the reply to yes/no questions, so the
    // test does not wait for a user.
    MessageRecorder recorder;
    recorder.Answer(true);
    EXPECT_EQ(RunText(QStringLiteral("answerisyes('Go?')")), QStringLiteral("True"));
    recorder.Answer(false);
    EXPECT_EQ(RunText(QStringLiteral("answerisyes('Stay?')")), QStringLiteral("False"));
    EXPECT_EQ(RunText(QStringLiteral("showmessage('hello')")), QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("showerror('broken')")), QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("showdetailmsg('short', 'long story')")),
              QStringLiteral("True"));
    // Messages are listed in the order raised, with their kind before the text. showdetailmsg
    // contributes just its short text here.
    EXPECT_EQ(recorder.Shown(),
              QStringList({QStringLiteral("ask:Go?"), QStringLiteral("ask:Stay?"),
                           QStringLiteral("info:hello"), QStringLiteral("error 50001:broken"),
                           QStringLiteral("info:short")}));
    // back() is the record of showdetailmsg because that was the last message raised.
    EXPECT_EQ(recorder.prompts->Records.back().Detail, QStringLiteral("long story"));
}

TEST(ScriptBuiltins, SetColorWithoutADialogAnswersFalse)
{
    // No EditColor hook is set at this point, so the answer is False.
    EXPECT_EQ(RunText(QStringLiteral("setcolor(scavenger)")), QStringLiteral("False"));
    QString seen;
    // The hook holds a reference to the local variable seen but lives in the shared environment,
    // so it must be cleared before this test returns.
    ScriptEnvironment().EditColor = [&seen](TScriptObject *object) {
        seen = object->ClassName();
        return true;
    };
    EXPECT_EQ(RunText(QStringLiteral("setcolor(blackhole)")), QStringLiteral("True"));
    ScriptEnvironment().EditColor = nullptr;
    EXPECT_EQ(seen, QStringLiteral("TObject"));
}

TEST(ScriptBuiltins, Constants)
{
    RunCases({
        C("length(tab)", "1"),
        C("crlf = #13#10", "True"),
        C("drivedelim", ":"),
        C("datedelim = '' + datedelim", "True"),
        C("length(timedelim)", "1"),
    });
    // The path and decimal delimiters depend on the platform and its settings, so they are
    // compared with what Qt and FormatSettings report rather than with literals.
    EXPECT_EQ(RunText(QStringLiteral("pathdelim")), QString(QDir::separator()));
    EXPECT_EQ(RunText(QStringLiteral("decimaldelim")), QString(FormatSettings().DecimalSeparator));
}

// Positions count from 1 and pos gives 0 when nothing is found. strbefore and strafter split at
// the first match and give an empty text without one; strafter drops one character of the match,
// so 'xy' in 'axyb' leaves 'yb'. Without rfReplaceAll, stringreplace changes the first match
// alone.
TEST(ScriptBuiltins, Strings)
{
    // The ...asstrchars functions store a number as bytes with the highest first: 65 takes four
    // bytes, of which the third is 0 and the fourth 65, and 258 is 1 * 256 + 2. zeropadstr fills
    // with character code 0, not the digit, and leaves a longer text as it is. stringofchar
    // repeats the first character of its text.
    RunCases({
        C("pos('b', 'abc')", "2"),
        C("pos('z', 'abc')", "0"),
        C("length('abc')", "3"),
        C("uppercase('abc')", "ABC"),
        C("lowercase('ABC')", "abc"),
        C("sametext('ABC', 'abc')", "True"),
        C("containstext('Hello', 'ELL')", "True"),
        C("startstext('he', 'Hello')", "True"),
        C("endstext('LO', 'hello')", "True"),
        C("endstext('x', 'hello')", "False"),
        C("samefilename('a', 'a')", "True"),
        C("trim('  a b  ')", "a b"),
        C("trimleft('  a ')", "a "),
        C("trimright('  a ')", "  a"),
        C("sweepspaces(' a b ')", "ab"),
        C("shrinkspaces('a   b  c')", "a b c"),
        C("midstr('abcdef', 2, 3)", "bcd"),
        C("leftstr('abc', 2)", "ab"),
        C("rightstr('abc', 2)", "bc"),
        C("strbefore('.', 'a.b.c')", "a"),
        C("strafter('.', 'a.b.c')", "b.c"),
        C("strafter('xy', 'axyb')", "yb"),
        C("strbefore('z', 'abc')", ""),
        C("strafter('z', 'abc')", ""),
        C("reversestring('abc')", "cba"),
        C("stringreplace('aXa', 'a', 'b', [rfReplaceAll])", "bXb"),
        C("stringreplace('aXa', 'a', 'b', null)", "bXa"),
        C("stringreplace('aXA', 'a', 'b', [rfReplaceAll, rfIgnoreCase])", "bXb"),
        C("stringreplace('AXa', 'a', 'b', [rfIgnoreCase])", "bXa"),
        C("stringofchar('xy', 3)", "xxx"),
        C("stringofchar('', 3)", ""),
        C("stringofchar('x', 0)", ""),
        C("strbyte('AB', 2)", "66"),
        C("firstupper('hello world')", "Hello world"),
        C("eachfirstupper('o''neil-smith')", "O'Neil-smith"),
        C("strtobytestr('AB')", "4142"),
        C("length(zeropadstr('ab', 4))", "4"),
        C("strbyte(zeropadstr('ab', 4), 4)", "0"),
        C("zeropadstr('abcde', 4)", "abcde"),
        C("iscellphone('+1234567890')", "True"),
        C("iscellphone('12345')", "False"),
        C("isemailaddress('a@b.c')", "True"),
        C("isemailaddress('@ab.c')", "False"),
        C("chr(65)", "A"),
        C("length(intasstrchars(65))", "4"),
        C("strbyte(intasstrchars(65), 3)", "0"),
        C("strbyte(intasstrchars(65), 4)", "65"),
        C("strcharsasint(intasstrchars(65))", "65"),
        C("strcharsasint(wordasstrchars(258))", "258"),
        C("strcharsasint(dwordasstrchars(4294967295))", "4294967295"),
        C("pascalstring('hello big world')", "HelloBigWorld"),
        C("c_like_string('a  b c')", "a_b_c"),
        C("plaintext('plain')", "plain"),
        C("stringreplace('a', 'a', 'b', 5)", "error: IntConst (1) Could not convert variant of "
                                             "type (Integer) into type (Array Variant)"),
    });
}

// modulo10sum gives a check digit: weighting the digits 1 and 3 in turn makes 20 + 3 * 23 = 89,
// and 1 lifts it to 90. guid is 38 long, 32 hex digits with four hyphens and two braces, and guid1
// is the 32 digits alone. Comparing guid with itself is true for "not equal" because a new value
// is made at each mention.
TEST(ScriptBuiltins, System)
{
    RunCases({
        C("strtoint('42')", "42"),
        C("strtointdef('x', 7)", "7"),
        C("strtointdef('12', 7)", "12"),
        C("inttostr(5) + 'x'", "5x"),
        C("inttohex(255, 4)", "00FF"),
        C("strisnumber('1.5')", "True"),
        C("strisnumber('x')", "False"),
        C("modulo10sum('400638133393')", "1"),
        C("length(guid)", "38"),
        C("length(guid1)", "32"),
        C("guid <> guid", "True"),
        C("isntos", "True"),
        C("wordversion1", "-1"),
        C("excelversion1", "-1"),
        C("paramcount >= 0", "True"),
        C("serialportexists(0)", "False"),
        C("serialportavailable(0)", "False"),
        C("beep", "0"),
        C("sleep(1)", "0"),
        C("hasswitch('no-such-switch')", "False"),
        C("switchstr('no-such-switch')", ""),
        C("length(computername) > 0", "True"),
    });
    EXPECT_EQ(RunText(QStringLiteral("strtoint('x')")),
              QStringLiteral("error: Literal (1) 'x' is not a valid integer value"));
    // A function that has no counterpart on this system raises a script error instead of answering
    // with an empty result.
    EXPECT_EQ(RunText(QStringLiteral("findwindow('a', 'b')")),
              QStringLiteral("error: Literal (1) findwindow is not supported on this system"));
}

// A port is the device its number names: a pseudo-terminal stands for COM7 here.
TEST(ScriptBuiltins, SerialPortsFollowTheirDevicePaths)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    // Port 7 leads to a device that exists and port 8 to a path that does not, so the two answers
    // below can differ by device alone.
    SetSerialPortPath(7, pty.SlavePath);
    SetSerialPortPath(8, QStringLiteral("/dev/lumivane-no-such-port"));
    RunCases({
        C("serialportexists(7)", "True"),
        C("serialportavailable(7)", "True"),
        C("serialportexists(8)", "False"),
        C("serialportavailable(8)", "False"),
        C("serialportexists(257)", "False"),
    });
    {
        // Held by another user of the device: there, but not available.
        QSerialPort holder(pty.SlavePath);
        // QSerialPort opens a device for exclusive use, so while holder lives a second open is
        // refused. The closing brace releases it.
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
        RunCases({
            C("serialportexists(7)", "True"),
            C("serialportavailable(7)", "False"),
        });
    }
    // The paths set above outlast this test unless cleared. Without them a port number falls back
    // to the standard device counted from 0, so 7 becomes ttyS6.
    ClearSerialPortPaths();
    EXPECT_EQ(SerialPortPath(7), QStringLiteral("/dev/ttyS6"));
}

// Decrypting with the same key must return the text. The hex form uses lower-case digits, two for
// each byte and nothing added, so three characters give a length of 6.
TEST(ScriptBuiltins, Cipher)
{
    RunCases({
        C("DecryptString(EncryptString('secret text', 'k1'), 'k1')", "secret text"),
        C("HexDecryptString(HexEncryptString('secret text', 'k1'), 'k1')", "secret text"),
        C("HexEncryptString('ab', 'k') = lowercase(HexEncryptString('ab', 'k'))", "True"),
        C("length(HexEncryptString('abc', 'k'))", "6"),
        C("EncryptString('abc', 'k1') <> EncryptString('abc', 'k2')", "True"),
        C("EncryptString('abc', 'k1') <> 'abc'", "True"),
    });
}

// Scripts see these constants as plain numbers, and the sign matters: HKEY_LOCAL_MACHINE is
// 0x80000002 read as unsigned, 2147483650, while clBtnFace is 0xFF00000F read as signed,
// -16777201.
TEST(ScriptBuiltins, EnumerationAndColourConstants)
{
    RunCases({
        C("ftString", "1"),
        C("ftFMTBcd", "37"),
        C("HKEY_LOCAL_MACHINE", "2147483650"),
        C("KEY_ALL_ACCESS", "983103"),
        C("clRed", "255"),
        C("clBtnFace", "-16777201"),
        C("ANSI_CHARSET", "0"),
        C("RUSSIAN_CHARSET", "204"),
        C("dsEdit", "2"),
        C("loPartialKey", "1"),
        C("ptResult", "4"),
        C("dpmCopy", "5"),
        C("cfoInteger", "4"),
    });
}

TEST(ScriptBuiltins, AllNamesAreKnown)
{
    // Pins the size of the function table, so adding or removing a builtin means changing this
    // number too.
    EXPECT_EQ(BuiltinCount(), 165);
}
