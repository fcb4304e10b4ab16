#include "platform/rtl/format_settings.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"

#include <QLocale>
#include <gtest/gtest.h>

#include "tests/platform/rtl/qt_print.h"

namespace {

const TDateTime kMorning = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 0);

TEST(FormatSettings, RussianLocale)
{
    const TFormatSettings s =
        TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(s.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(s.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(s.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(DateTimeToStr(kMorning, s), QStringLiteral("09.02.2024 07:05:03"));
    EXPECT_EQ(StrToDateTime(QStringLiteral("09.02.2024 07:05:03"), s), kMorning);
    EXPECT_EQ(FloatToStr(2.5, s), QStringLiteral("2,5"));
    const QString grouped = FormatFloat(QStringLiteral("#,##0.00"), 1234.5, s);
    EXPECT_EQ(grouped, QStringLiteral("1") + s.ThousandSeparator + QStringLiteral("234,50"));
    EXPECT_EQ(Format(QStringLiteral("%m"), {-2.0}, s), QStringLiteral("-2,00 ") + s.CurrencyString);
    EXPECT_EQ(s.LongDayNames[0].toLower(), QStringLiteral("воскресенье"));
}

TEST(FormatSettings, UnitedStatesLocale)
{
    const TFormatSettings s =
        TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Short dates keep four-digit years; Qt's "AP" becomes "AM/PM".
    EXPECT_EQ(s.ShortDateFormat, QStringLiteral("m/d/yyyy"));
    EXPECT_EQ(s.LongTimeFormat, QStringLiteral("h:nn:ss AM/PM"));
    EXPECT_EQ(DateTimeToStr(kMorning + 0.5, s), QStringLiteral("2/9/2024 7:05:03 PM"));
    EXPECT_EQ(StrToDateTime(QStringLiteral("2/9/2024 7:05:03 PM"), s), kMorning + 0.5);
    EXPECT_EQ(Format(QStringLiteral("%m"), {-1234.5}, s), QStringLiteral("($1,234.50)"));
    EXPECT_EQ(Format(QStringLiteral("%m"), {1234.5}, s), QStringLiteral("$1,234.50"));
}

TEST(FormatSettings, CLocaleIsInvariant)
{
    const TFormatSettings c = TFormatSettings::FromLocale(QLocale::c());
    const TFormatSettings inv = TFormatSettings::Invariant();
    EXPECT_EQ(c.ShortDateFormat, inv.ShortDateFormat);
    EXPECT_EQ(c.LongTimeFormat, inv.LongTimeFormat);
    EXPECT_EQ(c.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(DateTimeToStr(kMorning, inv), QStringLiteral("02/09/2024 07:05:03"));
}

TEST(FormatSettings, CurrencySignFollowsTheLocale)
{
    struct Case {
        QLocale locale;
        QString symbol;
        QString positive;
        QString negative;
    };
    const Case cases[] = {
        // The C locale has no currency of its own: no generic sign appears.
        {QLocale::c(), QString(), QStringLiteral("1,234.50"), QStringLiteral("(1,234.50)")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("\u20AC"),
         QStringLiteral("1.234,50 \u20AC"), QStringLiteral("-1.234,50 \u20AC")},
    };
    for (const Case &c : cases) {
        const TFormatSettings s = TFormatSettings::FromLocale(c.locale);
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(s.CurrencyString, c.symbol);
        EXPECT_EQ(Format(QStringLiteral("%m"), {1234.5}, s), c.positive);
        EXPECT_EQ(Format(QStringLiteral("%m"), {-1234.5}, s), c.negative);
        EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, s), c.positive);
        EXPECT_FALSE(Format(QStringLiteral("%m"), {1.0}, s).contains(QChar(0x00A4)));
    }
}

} // namespace
