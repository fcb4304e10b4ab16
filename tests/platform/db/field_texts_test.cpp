/*
 * Checks how field values and edit texts turn into each other through edit masks, default
 * expressions, format settings and variants. Masks are first tested alone, then on fields, where
 * both setting a text and posting the record can reject a value. Tests with a table of field cases
 * build a new data set per row, so no format or default carries over to the next row. The format
 * settings are shared by the whole program, so a test that changes them holds a SettingsScope
 * while it reads or formats texts. Dates are plain day counts: 36527.0 is 2 January 2000, and the
 * fraction is the time of day.
 */
#include "db_test_util.h"

#include "platform/db/db_error.h"
#include "platform/db/edit_mask.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

namespace {

// Sets the program's format settings for one test and puts the old ones back.
class SettingsScope {
public:
    // The old settings are copied in the initializer list, before the body overwrites them;
    // copying later would save the new ones.
    explicit SettingsScope(const TFormatSettings &s) : m_saved(FormatSettings())
    {
        FormatSettings() = s;
    }
    // Runs on leaving the test's scope, also when an exception ends the test early, so later tests
    // don't inherit the changed settings.
    ~SettingsScope() { FormatSettings() = m_saved; }

private:
    TFormatSettings m_saved;
};

// Starts from the invariant settings, so whatever is not set here has a fixed value and doesn't
// depend on the machine's locale.
TFormatSettings german()
{
    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = QLatin1Char(',');
    s.ThousandSeparator = QLatin1Char('.');
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char(':');
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongTimeFormat = "hh:nn:ss";
    s.CurrencyString = QString::fromUtf8("€");
    // Puts the symbol after the number with a space between, as in "1.234,50 €".
    s.CurrencyFormat = 3;
    s.CurrencyDecimals = 2;
    return s;
}

TEST(EditMask, CheckingAndStoringEditTexts)
{
    // A mask has three parts split by semicolons: the pattern, then 1 or 0 for keeping or dropping
    // the literals in the stored value, then the blank character. With 0, "(555)123-4567" is
    // stored as "5551234567"; with 1, "ab-1234" keeps its hyphen.
    struct Case {
        const char *mask;
        const char *text;
        bool ok;
        const char *value; // stored value when ok
        // Counted from 0 in the given text. In "(555)12_-4567" the blank stands at index 7; in
        // "555123456789" the ten digits fill the mask, so the first surplus character is at index
        // 10.
        int errorPos;      // first wrong position when not ok
    };
    const Case cases[] = {
        {"!\\(999\\)000-0000;0;_", "(555)123-4567", true, "5551234567", -1},
        {"!\\(999\\)000-0000;0;_", "5551234567", true, "5551234567", -1}, // bare characters
        {"!\\(999\\)000-0000;0;_", "(___)123-4567", true, "1234567", -1}, // optional part blank
        {"!\\(999\\)000-0000;0;_", "(555)12_-4567", false, "", 7},        // required digit missing
        {"!\\(999\\)000-0000;0;_", "(555)12x-4567", false, "", 7},
        {"!\\(999\\)000-0000;0;_", "555123456789", false, "", 10}, // too many characters
        {">LL-0000;1;_", "ab-1234", true, "AB-1234", -1},          // literals kept, upper case
        {">LL-0000;1;_", "ab1234", true, "AB-1234", -1},
        {">LL-0000;1;_", "a1-1234", false, "", 1},
        {"<l>L", "Ab", true, "aB", -1},
        {"#99;0; ", "-12", true, "-12", -1},
        {"#99;0; ", "x12", false, "", 0},
        {"\\L00;1;_", "12", true, "L12", -1},      // escaped mask letter
        {"99_99;1;*", "12 34", true, "12 34", -1}, // "_" is a blank literal
        {"cc;0;_", "__", true, "", -1},
    };
    for (const Case &c : cases) {
        const TEditMask mask(c.mask);
        QString value;
        // Starts at a value no row expects, so a rejection that leaves the position unset fails
        // the comparison below.
        int pos = -2;
        EXPECT_EQ(mask.ToValue(c.text, value, pos), c.ok) << c.mask << " " << c.text;
        // An accepted text is judged by its stored value and a rejected one by its position; the
        // -1 in the accepted rows is not compared.
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.mask << " " << c.text;
        else
            EXPECT_EQ(pos, c.errorPos) << c.mask << " " << c.text;
    }
}

TEST(EditMask, FormattingStoredValues)
{
    // The opposite direction: a stored value, possibly too short, is laid into the mask and the
    // unfilled positions show the blank character. "12" in three places gives "12_", or "_12" when
    // the mask starts with "!".
    struct Case {
        const char *mask;
        const char *value;
        const char *editText;
    };
    const Case cases[] = {
        {"!\\(999\\)000-0000;0;_", "5551234567", "(555)123-4567"},
        {"!999;0;_", "12", "_12"}, // "!" fills the last positions
        {"999;0;_", "12", "12_"},
        {">LL-0000;1;*", "AB-12", "AB-12**"},
        {"00:00;1;_", "12:3", "12:3_"}, // a stored value with literals, cut short
        {"00:00;0;_", "1230", "12:30"},
    };
    for (const Case &c : cases) {
        const TEditMask mask(c.mask);
        EXPECT_EQ(mask.Format(c.value, mask.Blank()), c.editText) << c.mask;
    }
    // Separators come from the format settings.
    TFormatSettings s = TFormatSettings::Invariant();
    // Set after the table has run, since its rows expect "12:30" with a colon. From here the ":"
    // in a mask stands for a dot, both when a text is read and when a value is formatted.
    s.TimeSeparator = QLatin1Char('.');
    SettingsScope scope(s);
    QString value;
    int pos = 0;
    EXPECT_TRUE(TEditMask("00:00;1;_").ToValue("12.30", value, pos));
    EXPECT_EQ(value, "12.30");
    EXPECT_EQ(FormatMaskText("00:00;0;_", "1230"), "12.30");
}

TEST(FieldEditMask, EditTextIsCheckedAndStoredAsTheMaskSays)
{
    TClientDataSet ds;
    // PHONE drops its literals and stores ten digits, while CODE keeps its hyphen and needs all 7
    // characters for "AB-1234".
    ds.FieldDefs().Add("PHONE", ftString, 13);
    ds.FieldDefs().Add("CODE", ftString, 7);
    ds.CreateDataSet();
    TField *phone = ds.FieldByName("PHONE");
    TField *code = ds.FieldByName("CODE");
    phone->SetEditMask("!\\(999\\)000-0000;0;_");
    code->SetEditMask(">LL-0000;1;_");
    ds.Append();
    EXPECT_EQ(phone->Text(), "(___)___-____"); // an empty edit text
    phone->SetText("(555)123-4567");
    EXPECT_EQ(phone->AsString(), "5551234567");
    EXPECT_EQ(phone->Text(), "(555)123-4567");
    EXPECT_EQ(phone->DisplayText(), "(555)123-4567");
    try {
        phone->SetText("(555)12x-4567");
        // Reached only if SetText accepts the bad text; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("PHONE")) << e.Message().toStdString();
        // The message counts from 1, so the wrong character at index 7 is reported as position 8.
        EXPECT_TRUE(e.Message().contains("position 8")) << e.Message().toStdString();
    }
    EXPECT_EQ(phone->AsString(), "5551234567"); // unchanged
    code->SetText("ab-1234");
    EXPECT_EQ(code->AsString(), "AB-1234");
    ds.Post();
    // A value set by the program is checked when the record is posted.
    ds.Edit();
    // SetAsString takes the value without checking it against the mask, so the error appears only
    // at Post. The failed Post leaves the record in edit state, where the value can still be
    // corrected.
    phone->SetAsString("55x");
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsEdit);
    // A wholly blank text is accepted although the mask has required digits, whereas a partly
    // filled one is an error. The field becomes null, and Post lets null through.
    phone->SetText("(___)___-____"); // nothing typed: the field is cleared
    EXPECT_TRUE(phone->IsNull());
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(FieldDefaults, DefaultExpressionsFillNewRecords)
{
    struct Case {
        TFieldType type;
        const char *expression;
        // Compared as a raw field value, so a date is expected as its day count and an empty
        // expression as a null QVariant.
        QVariant expected;
    };
    const Case cases[] = {
        {ftInteger, "42", 42},
        {ftInteger, "2 * 21", 42},
        {ftInteger, "-7", -7},
        {ftString, "'abc'", QString("abc")},
        {ftString, "it's", QString("it's")}, // no expression: the text itself
        {ftBoolean, "True", true},
        {ftFloat, "1.5", 1.5},
        {ftDate, "'2000-01-02'", 36527.0},
        {ftInteger, "", QVariant()},
    };
    for (const Case &c : cases) {
        TClientDataSet ds;
        ds.FieldDefs().Add("K", ftInteger);
        // Only the string type needs a size; 10 is enough for the texts in the table.
        ds.FieldDefs().Add("F", c.type, c.type == ftString ? 10 : 0);
        ds.CreateDataSet();
        // Added before the default is set, so that there is an existing record with a null F to
        // check.
        ds.AppendRecord({1, QVariant()});
        ds.FieldByName("F")->SetDefaultExpression(c.expression);
        EXPECT_TRUE(ds.FieldByName("F")->IsNull()); // existing records keep their values
        ds.Append();
        EXPECT_EQ(ds.FieldByName("F")->Value(), c.expected) << c.expression;
        // Filling in defaults doesn't count as a change by the user, so an untouched new record is
        // still unmodified.
        EXPECT_FALSE(ds.Modified());
        ds.Cancel();
    }
}

TEST(FieldDefaults, OnNewRecordComesAfterDefaultsAndBadDefaultsFailTheInsert)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("B", ftInteger);
    ds.CreateDataSet();
    ds.FieldByName("A")->SetDefaultExpression("1");
    ds.FieldByName("B")->SetDefaultExpression("2");
    ds.OnNewRecord = [](TDataSet *d) {
        // Multiplies what is already in B: 20 can only result if the default 2 was there before
        // the handler ran.
        d->FieldByName("B")->SetAsInteger(d->FieldByName("B")->AsInteger() * 10);
    };
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("A")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("B")->AsInteger(), 20);
    ds.Post();
    // An integer field can't take this text, unlike a string field, which would store it as it
    // stands. The failed Append must leave no half-made record: the state is browse again and the
    // count is still the one posted record.
    ds.FieldByName("A")->SetDefaultExpression("many");
    EXPECT_THROW(ds.Append(), EConvertFieldError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(FieldTexts, DatesAndNumbersFollowTheFormatSettings)
{
    SettingsScope scope(german());
    struct Case {
        TFieldType type;
        QVariant value;
        // Format patterns are written with "," for thousands and "." for decimals whatever the
        // settings say; the output uses the set separators, so "#,##0.00" turns 1234.5 into
        // "1.234,50".
        const char *displayFormat;
        const char *editFormat;
        const char *displayText;
        const char *text;
    };
    const Case cases[] = {
        {ftDate, 36527.0, "", "", "02.01.2000", "02.01.2000"},
        {ftDate, 36527.0, "yyyy-mm-dd", "", "2000-01-02", "02.01.2000"},
        {ftTime, 0.75, "", "", "18:00:00", "18:00:00"},
        {ftDateTime, 36527.5, "", "", "02.01.2000 12:00:00", "02.01.2000 12:00:00"},
        {ftDateTime, 36527.0, "", "", "02.01.2000", "02.01.2000"}, // no time part shown at midnight
        {ftFloat, 1234.5, "", "", "1234,5", "1234,5"},
        {ftFloat, 1234.5, "#,##0.00", "", "1.234,50", "1.234,50"}, // edit text takes DisplayFormat
        {ftFloat, 1234.5, "#,##0.00", "0.000", "1.234,50", "1234,500"},
        {ftInteger, 1234, "#,##0", "", "1.234", "1.234"},
        {ftCurrency, 1234.5, "", "", "1.234,50 €", "1234,50"},
    };
    for (const Case &c : cases) {
        TClientDataSet ds;
        ds.FieldDefs().Add("F", c.type);
        ds.CreateDataSet();
        TField *f = ds.FieldByName("F");
        // The casts pick the setters a field's class offers: date fields get a display format
        // only, numeric fields both formats.
        if (auto *d = dynamic_cast<TDateTimeField *>(f)) d->SetDisplayFormat(c.displayFormat);
        if (auto *n = dynamic_cast<TNumericField *>(f)) {
            n->SetDisplayFormat(c.displayFormat);
            n->SetEditFormat(c.editFormat);
        }
        ds.AppendRecord({c.value});
        EXPECT_EQ(f->DisplayText(), QString::fromUtf8(c.displayText))
            << FieldTypeName(c.type).toStdString();
        // The edit text can differ from the display text: a date ignores its display format here,
        // and a currency value without formats loses its symbol and thousands separators.
        EXPECT_EQ(f->Text(), c.text)
            << FieldTypeName(c.type).toStdString() << " " << c.displayFormat;
    }
}

TEST(FieldTexts, TextsAreReadWithTheFormatSettings)
{
    SettingsScope scope(german());
    TClientDataSet ds;
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("T", ftDateTime);
    ds.FieldDefs().Add("F", ftFloat);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("D")->SetAsString("03.02.2001");
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), EncodeDate(2001, 2, 3));
    ds.FieldByName("D")->SetAsString("2001-02-04"); // ISO is read too
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), EncodeDate(2001, 2, 4));
    ds.FieldByName("T")->SetText("03.02.2001 06:00:00");
    // 0.25 of a day is 06:00.
    EXPECT_EQ(ds.FieldByName("T")->AsDateTime(), EncodeDate(2001, 2, 3) + 0.25);
    EXPECT_EQ(ds.FieldByName("T")->AsString(), "03.02.2001 06:00:00");
    ds.FieldByName("F")->SetAsString("2,25");
    EXPECT_EQ(ds.FieldByName("F")->AsFloat(), 2.25);
    EXPECT_EQ(ds.FieldByName("F")->AsString(), "2,25");
    EXPECT_THROW(ds.FieldByName("D")->SetAsString("31.02.x"), EConvertFieldError);
}

} // namespace

namespace {

TEST(FieldVariants, AsVariantGivesTheClassLibraryTypes)
{
    struct Case {
        TFieldType type;
        // The currency row shows rounding to four decimals, 1.23456 becoming 1.2346; the large
        // integer is 2 to the power of 40, too big for 32 bits.
        QVariant stored;
        TVarType varType;
        const char *text; // the variant's AsString
    };
    const Case cases[] = {
        {ftInteger, 7, varInteger, "7"},
        {ftString, QString("abc"), varString, "abc"},
        {ftFloat, 2.5, varDouble, "2.5"},
        {ftCurrency, 1.23456, varCurrency, "1.2346"},
        {ftBoolean, true, varBoolean, "True"},
        {ftDate, 36527.0, varDate, "01/02/2000"},
        {ftLargeint, QVariant(qint64(1) << 40), varInt64, "1099511627776"},
        {ftInteger, QVariant(), varNull, ""},
    };
    // The expected texts rely on the invariant settings: a decimal point, and the month first, so
    // 2 January 2000 reads "01/02/2000".
    SettingsScope scope(TFormatSettings::Invariant());
    for (const Case &c : cases) {
        TClientDataSet ds;
        ds.FieldDefs().Add("F", c.type);
        ds.CreateDataSet();
        ds.AppendRecord({c.stored});
        const Variant v = ds.FieldByName("F")->AsVariant();
        EXPECT_EQ(v.VarType(), c.varType) << FieldTypeName(c.type).toStdString();
        EXPECT_EQ(v.AsString(), c.text) << FieldTypeName(c.type).toStdString();
        // And back: the same value.
        ds.Edit();
        // For the null row this writes a null variant back, which must again read as an empty
        // text.
        ds.FieldByName("F")->SetAsVariant(v);
        EXPECT_EQ(ds.FieldByName("F")->AsVariant().AsString(), c.text);
        ds.Post();
    }
}

TEST(FieldVariants, SetAsVariantConvertsDatesAndClearsOnNull)
{
    SettingsScope scope(TFormatSettings::Invariant());
    TClientDataSet ds;
    ds.FieldDefs().Add("D", ftDateTime);
    ds.FieldDefs().Add("S", ftString, 20);
    ds.FieldDefs().Add("I", ftInteger);
    ds.CreateDataSet();
    ds.AppendRecord({1.0, "x", 5});
    ds.Edit();
    ds.FieldByName("D")->SetAsVariant(Variant::FromDateTime(36527.25));
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), 36527.25);
    // A string field gets the date as text in the current format; at midnight no time is added.
    ds.FieldByName("S")->SetAsVariant(Variant::FromDateTime(36527.0));
    EXPECT_EQ(ds.FieldByName("S")->AsString(), "01/02/2000");
    ds.FieldByName("I")->SetAsVariant(Variant::Null());
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    // Text is converted to the field's type: "12" becomes 12, while "x" is not a number and
    // throws.
    ds.FieldByName("I")->SetAsVariant(Variant("12"));
    EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 12);
    EXPECT_THROW(ds.FieldByName("I")->SetAsVariant(Variant("x")), EConvertFieldError);
}

} // namespace
