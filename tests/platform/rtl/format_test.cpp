#include "platform/rtl/format.h"

#include "platform/rtl/exceptions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "tests/platform/rtl/qt_print.h"

namespace {

const TFormatSettings kInv = TFormatSettings::Invariant();

TFormatSettings commaSettings()
{
    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = QLatin1Char(',');
    s.ThousandSeparator = QLatin1Char(' ');
    s.CurrencyString = QStringLiteral("р.");
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    return s;
}

struct Case {
    const char *expected;
    QString actual;
    int line;
};

void checkTable(std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected)) << "case at line " << c.line;
}

#define F(...) Format(__VA_ARGS__, kInv), __LINE__

TEST(Format, Integers)
{
    const int *p = reinterpret_cast<const int *>(quintptr(0x1234));
    checkTable({
        {"42", F("%d", {42})},
        {"-42", F("%d", {-42})},
        {"   42", F("%5d", {42})},
        {"42   |", F("%-5d|", {42})},
        {"0042", F("%.4d", {42})},
        {"-0042", F("%.4d", {-42})},
        {"  007", F("%5.3d", {7})},
        {"12", F("%1d", {12})},
        {"9223372036854775807", F("%d", {std::numeric_limits<qint64>::max()})},
        {"-2147483648", F("%d", {std::numeric_limits<int>::min()})},
        {"4294967295", F("%u", {-1})},
        {"18446744073709551615", F("%u", {qint64(-1)})},
        {"FF", F("%x", {255})},
        {"00FF", F("%.4x", {255})},
        {"0A", F("%2.2x", {10})},
        {"FFFFFFFF", F("%x", {-1})},
        {"FFFFFFFFFFFFFFFF", F("%x", {qint64(-1)})},
        {"05", F("%.2d", {5})},
        {"0000000000001234", F("%p", {p})},
        {"0000000000000000", F("%p", {nullptr})},
        {"-R3,100 -A15", F("-R%d,%d -A%d", {3, 100, 15})},
        {"7", F("%D", {7})},
    });
}

TEST(Format, Floats)
{
    checkTable({
        {"3.14", F("%f", {3.14159})},
        {"3.142", F("%.3f", {3.14159})},
        {"0.13", F("%.2f", {0.125})}, // a tie rounds away from zero
        {"-0.13", F("%.2f", {-0.125})},
        {"3", F("%.0f", {2.5})},
        {"0.00", F("%f", {-0.001})}, // no sign on a value shown as zero
        {"3.00", F("%f", {3})},      // integers are taken as floats
        {"1234567.89", F("%f", {1234567.891})},
        {"1.23450000000000E+003", F("%e", {1234.5})},
        {"1.235E+004", F("%1.4e", {12345.678})},
        {"-1.23E-004", F("%.3e", {-0.000123})},
        {"0.00000000000000E+000", F("%e", {0.0})},
        {"1234.5", F("%g", {1234.5})},
        {"0.333333333333333", F("%g", {1.0 / 3})},
        {"1E020", F("%g", {1e20})},
        {"1,234,567.89", F("%n", {1234567.891})},
        {"-1,234.50", F("%n", {-1234.5})},
        {"1,235", F("%.0n", {1234.5})},
        {"\u00A41,234.50", F("%m", {1234.5})},
        {"(\u00A41,234.50)", F("%m", {-1234.5})},
        {" 12.3%", F("%5.1f%%", {12.345})},
        {"NAN INF -INF", F("%f %e %g", {std::nan(""), HUGE_VAL, -HUGE_VAL})},
    });
}

TEST(Format, StringsIndexesAndStars)
{
    checkTable({
        {"abc", F("%s", {"abc"})},
        {"Жук", F("%s", {QStringLiteral("Жук")})},
        {"ab", F("%.2s", {"abc"})},
        {"  abc", F("%5s", {"abc"})},
        {"abc  |", F("%-5s|", {"abc"})},
        {"x", F("%s", {QChar(u'x')})},
        {"lat|view", F("%s|%s", {QLatin1String("lat"), QStringView(u"view")})},
        {"b a b", F("%1:s %0:s %s", {"a", "b"})},
        {"a a", F("%0:s %0:s", {"a"})},
        {"   42", F("%*d", {5, 42})},
        {"3.142   |", F("%-*.*f|", {8, 3, 3.14159})},
        {"100%", F("%d%%", {100})},
        {"", F("", {})},
        {"no args", F("no args", {})},
        {"files|*.bus", F("%s|*.%s", {"files", "bus"})},
    });
}

TEST(Format, Errors)
{
    struct Bad {
        const char *fmt;
        const char *message;
    };
    const Bad bad[] = {
        {"%d", "Format '%d' invalid or incompatible with argument"},
        {"%s", "Format '%s' invalid or incompatible with argument"},
        {"%d %s %d", "No argument for format '%d %s %d'"},
        {"abc%", "Format 'abc%' invalid or incompatible with argument"},
        {"%y", "Format '%y' invalid or incompatible with argument"},
    };
    for (const Bad &b : bad) {
        try {
            // '%d' gets a string, '%s' gets an integer, the rest run short.
            if (QByteArray(b.fmt) == "%d")
                Format(QString::fromUtf8(b.fmt), {"x"}, kInv);
            else
                Format(QString::fromUtf8(b.fmt), {1, "s"}, kInv);
            ADD_FAILURE() << "no error for " << b.fmt;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(b.message));
        }
    }
    EXPECT_THROW(Format(QStringLiteral("%d"), {3.5}, kInv), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%s"), {true}, kInv), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%f"), {"1.5"}, kInv), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%*d"), {"5", 1}, kInv), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%3:d"), {1}, kInv), EConvertError);
}

TEST(Format, UsesTheSettingsSeparators)
{
    const TFormatSettings s = commaSettings();
    EXPECT_EQ(Format(QStringLiteral("%.2f"), {1234.5}, s), QStringLiteral("1234,50"));
    EXPECT_EQ(Format(QStringLiteral("%n"), {1234.5}, s), QStringLiteral("1 234,50"));
    EXPECT_EQ(Format(QStringLiteral("%m"), {1234.5}, s), QStringLiteral("1 234,50 р."));
    EXPECT_EQ(Format(QStringLiteral("%m"), {-2.0}, s), QStringLiteral("-2,00 р."));

    // The overload without settings uses the program's.
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = s;
    EXPECT_EQ(Format(QStringLiteral("%.1f"), {2.25}), QStringLiteral("2,3"));
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0,5"));
    FormatSettings() = saved;
}

TEST(FloatToStr, FifteenSignificantDigits)
{
    checkTable({
        {"0", FloatToStr(0.0, kInv), __LINE__},
        {"1", FloatToStr(1.0, kInv), __LINE__},
        {"-2.5", FloatToStr(-2.5, kInv), __LINE__},
        {"0.1", FloatToStr(0.1, kInv), __LINE__},
        {"0.3", FloatToStr(0.1 + 0.2, kInv), __LINE__},
        {"0.333333333333333", FloatToStr(1.0 / 3, kInv), __LINE__},
        {"0.666666666666667", FloatToStr(2.0 / 3, kInv), __LINE__},
        {"100", FloatToStr(100.0, kInv), __LINE__},
        {"123456789012345", FloatToStr(123456789012345.0, kInv), __LINE__},
        {"1E15", FloatToStr(1e15, kInv), __LINE__},
        {"1.23456789012346E15", FloatToStr(1234567890123456.0, kInv), __LINE__},
        {"1E20", FloatToStr(1e20, kInv), __LINE__},
        {"0.0001", FloatToStr(0.0001, kInv), __LINE__},
        {"1E-5", FloatToStr(0.00001, kInv), __LINE__},
        {"-1.5E-7", FloatToStr(-1.5e-7, kInv), __LINE__},
        {"1234567.125", FloatToStr(1234567.125, kInv), __LINE__},
        {"1.79769313486232E308", FloatToStr(std::numeric_limits<double>::max(), kInv), __LINE__},
        {"NAN", FloatToStr(std::nan(""), kInv), __LINE__},
        {"-INF", FloatToStr(-HUGE_VAL, kInv), __LINE__},
        {"2,5", FloatToStr(2.5, commaSettings()), __LINE__},
    });
}

TEST(FloatToStrF, Forms)
{
    checkTable({
        {"1.2346E+003", FloatToStrF(1234.5678, ffExponent, 5, 3, kInv), __LINE__},
        {"1.2E+3", FloatToStrF(1234.5678, ffExponent, 2, 0, kInv), __LINE__},
        {"1234.57", FloatToStrF(1234.5678, ffFixed, 15, 2, kInv), __LINE__},
        {"1,234.6", FloatToStrF(1234.5678, ffNumber, 15, 1, kInv), __LINE__},
        {"1234.6", FloatToStrF(1234.5678, ffGeneral, 5, 0, kInv), __LINE__},
        {"1.2E03", FloatToStrF(1234.5678, ffGeneral, 2, 2, kInv), __LINE__},
    });
}

#define FF(fmt, v) FormatFloat(QStringLiteral(fmt), v, kInv), __LINE__

TEST(FormatFloat, Pictures)
{
    checkTable({
        {"1234.57", FF("0.00", 1234.567)},
        {"1,234,567.89", FF("#,##0.00", 1234567.891)},
        {"0.50", FF("#,##0.00", 0.5)},
        {"-1,234.50", FF("#,##0.00", -1234.5)},
        {"1,000", FF("#,##0", 999.5)},
        {"1,234,567", FF("#,##0", 1234567.0)},
        {".5", FF("#.##", 0.5)},
        {"1", FF("0.##", 1.0)},
        {"1.26", FF("0.##", 1.256)},
        {"1.2", FF("0.0#", 1.2)},
        {"00042", FF("00000", 42.0)},
        {"", FF("#", 0.0)},
        {"3", FF("0", 2.5)},
        {"-3", FF("0", -2.5)},
        {"0.00", FF("0.00", -0.001)},
        {"123-456", FF("000-000", 123456.0)},
        {"12.50 USD", FF("0.00 \"USD\"", 12.5)},
        {"12.50 #0", FF("0.00 '#0'", 12.5)},
        {"(5.00)", FF("0.00;(0.00)", -5.0)},
        {"5.00", FF("0.00;(0.00)", 5.0)},
        {"zero", FF("0.00;(0.00);\"zero\"", 0.0)},
        {"nil", FF("0.0;-0.0;\"nil\"", 0.01)},
        {"-2.0", FF("0.0;;\"nil\"", -2.0)},
        {"1.23E+03", FF("0.00E+00", 1234.5)},
        {"1.235E-04", FF("0.000E-00", 0.000123456)},
        {"1.2E3", FF("0.0E-0", 1234.5)},
        {"0.00E+00", FF("0.00E+00", 0.0)},
        {"12.3E+3", FF("00.0E+0", 12345.0)},
        {"-4.5E+00", FF("0.0E+00", -4.5)},
        {"1.5", FF("", 1.5)},
        {"1E20", FF("0.00", 1e20)},
        {"0.30", FF("0.00", 0.1 + 0.2)},
    });
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, commaSettings()),
              QStringLiteral("1 234,50"));
}

TEST(IntToStr, AndHex)
{
    EXPECT_EQ(IntToStr(-12), QStringLiteral("-12"));
    EXPECT_EQ(IntToStr(std::numeric_limits<qint64>::min()), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    EXPECT_EQ(IntToHex(0x1F, 1), QStringLiteral("1F"));
    EXPECT_EQ(IntToHex(-1, 2), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(IntToHex(qint64(-1), 1), QStringLiteral("FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(IntToHex(qint64(0xABCDEF012), 12), QStringLiteral("000ABCDEF012"));
}

TEST(StrToInt, ValidTexts)
{
    const std::pair<const char *, int> ok[] = {
        {"123", 123},
        {"-45", -45},
        {"+7", 7},
        {"  12", 12},
        {"$FF", 255},
        {"0x1A", 26},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"007", 7},
    };
    for (const auto &[text, value] : ok) {
        EXPECT_EQ(StrToInt(QString::fromUtf8(text)), value) << text;
        int v = 0;
        EXPECT_TRUE(TryStrToInt(QString::fromUtf8(text), v)) << text;
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(text), -99), value) << text;
    }
    EXPECT_EQ(StrToInt64(QStringLiteral("9223372036854775807")),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(StrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);
    EXPECT_EQ(StrToInt64(QStringLiteral("4294967296")), 4294967296LL);
}

TEST(StrToInt, InvalidTexts)
{
    const char *bad[] = {"",    " ", "abc", "12 ", "2147483648", "-2147483649", "1.5",
                         "12a", "-", "$",   "0x",  "1 2",        "$1FFFFFFFF",  "٣"};
    for (const char *text : bad) {
        const QString t = QString::fromUtf8(text);
        try {
            StrToInt(t);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
        int v = 5;
        EXPECT_FALSE(TryStrToInt(t, v)) << text;
        EXPECT_EQ(v, 5) << "failed parse changed the value";
        EXPECT_EQ(StrToIntDef(t, -99), -99) << text;
    }
    EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
    EXPECT_EQ(StrToInt64Def(QStringLiteral("x"), 3), 3);
}

TEST(StrToFloat, Texts)
{
    const std::pair<const char *, double> ok[] = {
        {"1.5", 1.5},   {" -2.5e3 ", -2500}, {".5", 0.5},   {"5.", 5},
        {"1e-2", 0.01}, {"+3", 3},           {"1E+2", 100}, {"0", 0},
    };
    for (const auto &[text, value] : ok)
        EXPECT_DOUBLE_EQ(StrToFloat(QString::fromUtf8(text), kInv), value) << text;
    const char *bad[] = {"",      "abc", "1,5", "1.2.3", "e5",  "1e",
                         "1e400", "-",   ".",   "1 000", "nan", "inf"};
    for (const char *text : bad) {
        const QString t = QString::fromUtf8(text);
        try {
            StrToFloat(t, kInv);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid floating point value").arg(t));
        }
        EXPECT_EQ(StrToFloatDef(t, -1, kInv), -1) << text;
    }
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5"), commaSettings()), 1.5);
    EXPECT_FALSE([] {
        double d;
        return TryStrToFloat(QStringLiteral("1.5"), d, commaSettings());
    }());
    // Texts written by FloatToStr read back as the same number.
    for (double v : {1.0 / 3, -2.5e-7, 123456789012345.0, 1e300}) {
        EXPECT_NEAR(StrToFloat(FloatToStr(v, kInv), kInv), v, std::fabs(v) * 1e-14);
    }
}

TEST(StrToBool, Texts)
{
    EXPECT_TRUE(StrToBool(QStringLiteral("true")));
    EXPECT_FALSE(StrToBool(QStringLiteral("FALSE")));
    EXPECT_TRUE(StrToBool(QStringLiteral("-1")));
    EXPECT_FALSE(StrToBool(QStringLiteral("0")));
    try {
        StrToBool(QStringLiteral("yes"));
        FAIL() << "accepted yes";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'yes' is not a valid boolean value"));
    }
    EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
    EXPECT_EQ(BoolToStr(false, true), QStringLiteral("False"));
}

} // namespace
