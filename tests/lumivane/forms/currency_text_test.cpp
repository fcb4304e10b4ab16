// Amounts on the record form follow the locale the program runs under: the C locale (no LANG)
// shows them without any currency sign, a German one with the euro sign after the amount.
#include "hosted_form_fixture.h"

#include "platform/rtl/format_settings.h"

#include <QLocale>

namespace {

class CurrencyTextTest : public HostedFormFixture,
                         public ::testing::WithParamInterface<QLocale::Language> {
protected:
    void SetUp() override
    {
        m_saved = FormatSettings();
        const QLocale locale =
            GetParam() == QLocale::C ? QLocale::c() : QLocale(GetParam(), QLocale::Germany);
        FormatSettings() = TFormatSettings::FromLocale(locale);
        HostedFormFixture::SetUp();
    }
    void TearDown() override
    {
        HostedFormFixture::TearDown();
        FormatSettings() = m_saved;
    }

private:
    TFormatSettings m_saved;
};

} // namespace

TEST_P(CurrencyTextTest, CreditLimitShowsTheLocalesSignOrNone)
{
    Bind(false);
    TBaseDbEdit *limit = Editor("CreditLimit");
    ASSERT_NE(limit, nullptr);
    TField *field = Field("CreditLimit");
    ASSERT_EQ(field->DataType(), ftCurrency);
    const double amount = field->AsFloat();
    const QString shown = limit->text();
    EXPECT_FALSE(shown.contains(QChar(0x00A4))) << qPrintable(shown);
    const TFormatSettings &s = FormatSettings();
    const QString digits = FloatToStrF(amount, ffNumber, 15, 2, s);
    if (GetParam() == QLocale::C) {
        EXPECT_EQ(shown, digits);
    } else {
        EXPECT_EQ(shown, digits + QStringLiteral(" \u20AC"));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CurrencyTextTest, ::testing::Values(QLocale::C, QLocale::German));
