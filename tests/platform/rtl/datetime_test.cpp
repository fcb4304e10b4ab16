#include "platform/rtl/datetime.h"

#include "platform/rtl/exceptions.h"

#include <QDate>
#include <gtest/gtest.h>

#include "tests/platform/rtl/qt_print.h"

namespace {

const TFormatSettings kInv = TFormatSettings::Invariant();

struct DateCase {
    int year, month, day;
    double serial;
};

class EncodeDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(EncodeDateTable, BothWays)
{
    const DateCase c = GetParam();
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
}

INSTANTIATE_TEST_SUITE_P(
    AroundTheEpochAndLeapYears, EncodeDateTable,
    ::testing::Values(DateCase{1899, 12, 30, 0}, DateCase{1899, 12, 31, 1},
                      DateCase{1899, 12, 29, -1}, DateCase{1899, 1, 1, -363},
                      DateCase{1900, 1, 1, 2}, DateCase{1900, 2, 28, 60},
                      DateCase{1900, 3, 1, 61}, // 1900 is no leap year
                      DateCase{2000, 1, 1, 36526}, DateCase{2000, 2, 29, 36585},
                      DateCase{2000, 3, 1, 36586}, DateCase{2024, 2, 29, 45351},
                      DateCase{1600, 2, 29, -109512}, DateCase{1, 1, 1, -693593},
                      DateCase{9999, 12, 31, 2958465}));

TEST(DateTime, InvalidDatesAreRefused)
{
    const int bad[][3] = {{1900, 2, 29}, {2023, 2, 29}, {2100, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                          {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const auto &b : bad) {
        TDateTime d = 123;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], d)) << b[0] << "-" << b[1] << "-" << b[2];
        EXPECT_EQ(d, 123);
        try {
            EncodeDate(b[0], b[1], b[2]);
            ADD_FAILURE() << "encoded " << b[0] << "-" << b[1] << "-" << b[2];
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to date encode"));
        }
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
}

TEST(DateTime, EveryDayDecodesToTheNextDate)
{
    // Walks all days of years 1..9999 against QDate's calendar.
    QDate expected(1, 1, 1);
    for (int serial = -693593; serial <= 2958465; ++serial, expected = expected.addDays(1)) {
        int y, m, d;
        DecodeDate(serial, y, m, d);
        if (y != expected.year() || m != expected.month() || d != expected.day()) {
            FAIL() << "serial " << serial << " decoded as " << y << "-" << m << "-" << d
                   << ", expected " << expected.toString(Qt::ISODate).toStdString();
        }
        if (serial % 997 == 0) {
            ASSERT_EQ(EncodeDate(y, m, d), serial);
        }
    }
    int y, m, d;
    DecodeDate(2958466, y, m, d);
    EXPECT_EQ(y, 0);
    DecodeDate(-693594, y, m, d);
    EXPECT_EQ(y, 0);
}

TEST(DateTime, NegativeValuesKeepTheTimeForward)
{
    int y, m, d, h, n, s, ms;
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 29));
    EXPECT_EQ(h, 6);
    DecodeDate(-0.5, y, m, d);
    DecodeTime(-0.5, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 30));
    EXPECT_EQ(h, 12);
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), -1.25, kInv),
              QStringLiteral("1899-12-29 06:00"));
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
}

TEST(DateTime, EncodeAndDecodeTime)
{
    const TDateTime t = EncodeTime(12, 30, 15, 500);
    EXPECT_DOUBLE_EQ(t, 45015.5 / 86400);
    const int times[][4] = {{0, 0, 0, 0}, {23, 59, 59, 999}, {12, 0, 0, 1}, {7, 5, 3, 45}};
    for (const auto &x : times) {
        int h, n, s, ms;
        DecodeTime(EncodeDate(2024, 2, 9) + EncodeTime(x[0], x[1], x[2], x[3]), h, n, s, ms);
        EXPECT_EQ(h, x[0]);
        EXPECT_EQ(n, x[1]);
        EXPECT_EQ(s, x[2]);
        EXPECT_EQ(ms, x[3]);
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_EQ(DayOfWeek(0), 7);                        // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 9)), 6);   // a Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1); // a Sunday
}

TEST(DateTime, FormatDateTimeLetters)
{
    const TDateTime v = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 45);
    const TDateTime evening = EncodeDate(2024, 2, 9) + EncodeTime(19, 30, 0, 0);
    const TDateTime noon = EncodeDate(2024, 2, 9) + EncodeTime(12, 0, 0, 0);
    const TDateTime midnight30 = EncodeDate(2024, 2, 9) + EncodeTime(0, 30, 0, 0);
    struct Case {
        const char *format;
        TDateTime value;
        const char *expected;
    };
    const Case cases[] = {
        {"yyyy-mm-dd", v, "2024-02-09"},
        {"d/m/yy", v, "9/2/24"},
        {"dd.mm.yyyy", v, "09.02.2024"},
        {"ddd dddd", v, "Fri Friday"},
        {"mmm mmmm", v, "Feb February"},
        {"hh:nn:ss.zzz", v, "07:05:03.045"},
        {"h:n:s.z", v, "7:5:3.45"},
        {"hh:mm", v, "07:05"},
        {"HH:MM", v, "07:05"},
        {"h:mm am/pm", v, "7:05 am"},
        {"h AM/PM", evening, "7 PM"},
        {"hh a/p", v, "07 a"},
        {"h ampm", evening, "7 PM"},
        {"h am/pm", noon, "12 pm"},
        {"h:nn am/pm", midnight30, "12:30 am"},
        {"hh", evening, "19"},
        {"c", v, "02/09/2024 07:05:03"},
        {"c", EncodeDate(2024, 2, 9), "02/09/2024"},
        {"", v, "02/09/2024 07:05:03"},
        {"ddddd", v, "02/09/2024"},
        {"dddddd", v, "Friday, 09 February 2024"},
        {"t", v, "07:05"},
        {"tt", v, "07:05:03"},
        {"\"yyyy\"yyyy", v, "yyyy2024"},
        {"'at' hh", v, "at 07"},
        {"dd.mm.yy", v, "09.02.24"},
        {"yyyy-mm-dd hh:nn:ss.zzz", EncodeDate(1, 1, 1), "0001-01-01 00:00:00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), c.value, kInv),
                  QString::fromUtf8(c.expected))
            << c.format;

    TFormatSettings ru = kInv;
    ru.DateSeparator = QLatin1Char('.');
    ru.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    ru.LongTimeFormat = QStringLiteral("hh:nn:ss");
    EXPECT_EQ(DateTimeToStr(v, ru), QStringLiteral("09.02.2024 07:05:03"));
    EXPECT_EQ(DateToStr(v, ru), QStringLiteral("09.02.2024"));
    EXPECT_EQ(TimeToStr(v, ru), QStringLiteral("07:05:03"));
    // Formats that name each other do not loop.
    TFormatSettings loop = kInv;
    loop.ShortDateFormat = QStringLiteral("ddddd");
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd"), v, loop), QString());
}

TEST(DateTime, StrToDateOrdersAndErrors)
{
    const TDateTime feb9 = EncodeDate(2024, 2, 9);
    EXPECT_EQ(StrToDate(QStringLiteral("02/09/2024"), kInv), feb9);
    EXPECT_EQ(StrToDate(QStringLiteral("2/9/2024"), kInv), feb9);
    EXPECT_EQ(StrToDate(QStringLiteral(" 2 / 9 / 2024 "), kInv), feb9);
    TFormatSettings dmy = kInv;
    dmy.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    dmy.DateSeparator = QLatin1Char('.');
    EXPECT_EQ(StrToDate(QStringLiteral("09.02.2024"), dmy), feb9);
    TFormatSettings ymd = kInv;
    ymd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    ymd.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(StrToDate(QStringLiteral("2024-02-09"), ymd), feb9);
    EXPECT_EQ(StrToDate(QStringLiteral("2/9"), kInv),
              EncodeDate(QDate::currentDate().year(), 2, 9));
    EXPECT_EQ(StrToDate(QStringLiteral("02/29/2000"), kInv), EncodeDate(2000, 2, 29));

    const char *bad[] = {"02/30/2024", "abc",        "",     "1/2/3/4",
                         "13/01/2024", "02/29/2023", "2024", "02-09-2024"};
    for (const char *text : bad) {
        try {
            StrToDate(QString::fromUtf8(text), kInv);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid date").arg(QString::fromUtf8(text)));
        }
    }
}

TEST(DateTime, TwoDigitYearsUseTheCenturyWindow)
{
    const int current = QDate::currentDate().year();
    TFormatSettings s = kInv;
    s.TwoDigitYearCenturyWindow = 50;
    for (int yy : {0, 15, 49, 50, 51, 80, 99}) {
        const TDateTime d = StrToDate(QStringLiteral("1/1/%1").arg(yy, 2, 10, QLatin1Char('0')), s);
        int y, m, dd;
        DecodeDate(d, y, m, dd);
        EXPECT_EQ(y % 100, yy);
        EXPECT_GE(y, current - 50) << yy;
        EXPECT_LT(y, current + 50) << yy;
    }
    s.TwoDigitYearCenturyWindow = 0;
    int y, m, d;
    DecodeDate(StrToDate(QStringLiteral("1/1/99"), s), y, m, d);
    EXPECT_EQ(y, current / 100 * 100 + 99);
    DecodeDate(StrToDate(QStringLiteral("1/1/0099"), s), y, m, d);
    EXPECT_EQ(y, 99); // four digits are taken as written
}

TEST(DateTime, StrToTimeAndDateTime)
{
    struct Case {
        const char *text;
        int h, n, s, ms;
    };
    const Case ok[] = {
        {"07:05:03", 7, 5, 3, 0},   {"7:05 PM", 19, 5, 0, 0},      {"12:00 AM", 0, 0, 0, 0},
        {"12:30 pm", 12, 30, 0, 0}, {"10:00:00.5", 10, 0, 0, 500}, {"10:00:00.045", 10, 0, 0, 45},
        {"10", 10, 0, 0, 0},        {" 23:59:59 ", 23, 59, 59, 0},
    };
    for (const Case &c : ok)
        EXPECT_DOUBLE_EQ(StrToTime(QString::fromUtf8(c.text), kInv),
                         EncodeTime(c.h, c.n, c.s, c.ms))
            << c.text;
    const char *bad[] = {
        "13:00 PM", "0:10 AM", "25:00", "10:60", "10:", "abc", "", "10:00:00.1234", "10:00 x"};
    for (const char *text : bad) {
        try {
            StrToTime(QString::fromUtf8(text), kInv);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid time").arg(QString::fromUtf8(text)));
        }
    }

    const TDateTime v = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("02/09/2024 07:05:03"), kInv), v);
    EXPECT_EQ(StrToDateTime(QStringLiteral("02/09/2024"), kInv), EncodeDate(2024, 2, 9));
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("07:05"), kInv), EncodeTime(7, 5, 0, 0));
    EXPECT_EQ(StrToDateTime(QStringLiteral("12/29/1899 06:00"), kInv), -1.25);
    try {
        StrToDateTime(QStringLiteral("02/09/2024 xx"), kInv);
        FAIL() << "accepted a bad time";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'02/09/2024 xx' is not a valid date and time"));
    }
    // What DateTimeToStr writes, StrToDateTime reads back.
    for (TDateTime x : {v, -1.75, 0.0, EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0)})
        EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(x, kInv), kInv), x)
            << DateTimeToStr(x, kInv).toStdString();
}

TEST(DateTime, QDateTimeBothWays)
{
    const QDateTime q(QDate(2024, 2, 9), QTime(7, 5, 3, 45));
    const TDateTime v = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 45);
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(q), v);
    EXPECT_EQ(DateTimeToQDateTime(v), q);
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0);
    EXPECT_FALSE(DateTimeToQDateTime(1e9).isValid());
    EXPECT_EQ(DateTimeToQDate(v), QDate(2024, 2, 9));
    EXPECT_EQ(QDateToDateTime(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(QDateToDateTime(QDate()), 0);
}

TEST(DateTime, NowDateAndTimeAgree)
{
    const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime now = Now();
    const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    const TDateTime today = Date();
    EXPECT_EQ(today, std::floor(today));
    EXPECT_GE(now, today - 1); // a midnight may pass between the calls
    EXPECT_LT(now, today + 2);
    const TDateTime t = Time();
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 1);
}

} // namespace
