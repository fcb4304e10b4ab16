/*
 * Pins down how a Variant reports its type, converts, compares, adds, indexes and travels through
 * QVariant. The fixture swaps the shared format settings for invariant ones around each test, so
 * expected texts for numbers and dates do not depend on the machine's locale. Tables of cases
 * drive the type, error and round-trip checks, while the rest are single expectations. Empty and
 * Null return throughout, because they convert alike but compare and add differently.
 */
#include "platform/rtl/variant.h"

#include "platform/rtl/exceptions.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <limits>

#include "tests/platform/rtl/qt_print.h"

namespace {

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old settings must be saved before the next line overwrites them, or TearDown would
        // restore the invariant ones and later tests in the same process would run with changed
        // settings.
        m_saved = FormatSettings();
        FormatSettings() = TFormatSettings::Invariant();
    }
    void TearDown() override { FormatSettings() = m_saved; }

private:
    TFormatSettings m_saved;
};

TEST_F(VariantTest, Types)
{
    struct Case {
        Variant value;
        TVarType type;
    };
    // The C++ type of the argument picks the tag, so short, int and qint64 give three different
    // ones. Currency, date and OLE text need named factories, since a plain 1.5 or 2.0 would
    // become a Double.
    const Case cases[] = {
        {Variant(), varEmpty},
        {Variant::Unassigned(), varEmpty},
        {Variant::Null(), varNull},
        {Variant(short(1)), varSmallint},
        {Variant(1), varInteger},
        {Variant(qint64(1)), varInt64},
        {Variant(1.5f), varSingle},
        {Variant(1.5), varDouble},
        {Variant::FromCurrency(1.5), varCurrency},
        {Variant::FromDateTime(2.0), varDate},
        {Variant::FromOleStr(QStringLiteral("w")), varOleStr},
        {Variant(true), varBoolean},
        {Variant("s"), varString},
        {Variant(QStringLiteral("s")), varString},
        {VarArrayOf({1, "a"}), TVarType(varArray | varVariant)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VarType(c.value), c.type) << VarTypeName(c.type).toStdString();
    EXPECT_TRUE(VarIsArray(VarArrayOf({})));
    EXPECT_EQ(VarTypeName(varInteger), QStringLiteral("Integer"));
    EXPECT_EQ(VarTypeName(varString), QStringLiteral("String"));
}

TEST_F(VariantTest, NullAndEmptyConvertWithoutErrors)
{
    // Null and Empty share one set of neutral results: empty text, zero, false and date 0. Only
    // the predicates after the loop tell them apart.
    for (const Variant &v : {Variant::Null(), Variant()}) {
        EXPECT_EQ(v.AsString(), QString());
        EXPECT_EQ(VarToStr(v), QString());
        EXPECT_EQ(v.AsInteger(), 0);
        EXPECT_EQ(v.AsInt64(), 0);
        EXPECT_EQ(v.AsDouble(), 0);
        EXPECT_FALSE(v.AsBoolean());
        EXPECT_EQ(v.AsDateTime(), 0);
    }
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    EXPECT_FALSE(VarIsNull(Variant()));
    EXPECT_TRUE(VarIsEmpty(Variant()));
}

TEST_F(VariantTest, Conversions)
{
    // True becomes -1, not 1, so code that tests for 1 after a conversion would miss it. The text
    // "true" further down follows the same rule.
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(true).AsString(), QStringLiteral("True"));
    EXPECT_EQ(Variant(false).AsDouble(), 0);
    EXPECT_EQ(Variant(42).AsString(), QStringLiteral("42"));
    EXPECT_EQ(Variant(2.5).AsString(), QStringLiteral("2.5"));
    // Doubles are written with at most 15 significant digits, so a third ends after fifteen
    // threes.
    EXPECT_EQ(Variant(1.0 / 3).AsString(), QStringLiteral("0.333333333333333"));
    // Currency keeps four decimals: 12.34567 is rounded to 12.3457 in the value itself, not just
    // in its text, as the next line shows.
    EXPECT_EQ(Variant::FromCurrency(12.34567).AsString(), QStringLiteral("12.3457"));
    EXPECT_EQ(Variant::FromCurrency(12.34567).AsCurrency(), 12.3457);
    EXPECT_EQ(Variant("42").AsInteger(), 42);
    EXPECT_EQ(Variant(" 3.5").AsDouble(), 3.5);
    // A leading dollar sign marks hexadecimal text, so "$10" is 1 * 16 + 0 = 16.
    EXPECT_EQ(Variant("$10").AsInteger(), 16);
    EXPECT_EQ(Variant(2.5).AsInteger(), 2); // halves to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant(-2.5).AsInt64(), -2);
    // Text with a fraction is accepted for an integer and rounded like a Double: "2.5" gives 2,
    // not an error and not 3.
    EXPECT_EQ(Variant("2.5").AsInteger(), 2);
    EXPECT_EQ(Variant("true").AsInteger(), -1);
    EXPECT_TRUE(Variant("True").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    // Truth means "not zero" on the unrounded value. Going through AsInteger first would round 0.5
    // to 0 and give false.
    EXPECT_TRUE(Variant(0.5).AsBoolean());
    EXPECT_TRUE(Variant(-3).AsBoolean());
    EXPECT_EQ(Variant(qint64(5000000000)).AsInt64(), 5000000000LL);

    const TDateTime feb9 = EncodeDate(2024, 2, 9);
    // The invariant settings put the month first, and a value at midnight prints without a time.
    EXPECT_EQ(Variant::FromDateTime(feb9).AsString(), QStringLiteral("02/09/2024"));
    EXPECT_EQ(Variant("02/09/2024 10:00").AsDateTime(), feb9 + EncodeTime(10, 0, 0, 0));
    // A plain number is taken as a day count with the time as its fraction: 45331 is 9 February
    // 2024, and .5 is noon.
    EXPECT_EQ(Variant(45331.5).AsDateTime(), 45331.5);
    EXPECT_EQ(Variant::FromDateTime(feb9).AsDouble(), feb9);
}

TEST_F(VariantTest, ConversionErrors)
{
    struct Case {
        std::function<void()> convert;
        const char *message;
    };
    // Each message names the type held and the type wanted. The numeric rows fail on range:
    // 3000000000 is above the 32-bit limit of 2147483647, and 1e300 is far beyond Int64. The last
    // row names Double because adding text to a number first turns the text into a Double.
    const Case cases[] = {
        {[] { Variant("abc").AsInteger(); },
         "Could not convert variant of type (String) into type (Integer)"},
        {[] { Variant("abc").AsDouble(); },
         "Could not convert variant of type (String) into type (Double)"},
        {[] { Variant("maybe").AsBoolean(); },
         "Could not convert variant of type (String) into type (Boolean)"},
        {[] { Variant("soon").AsDateTime(); },
         "Could not convert variant of type (String) into type (Date)"},
        {[] { Variant(qint64(3000000000)).AsInteger(); },
         "Could not convert variant of type (Int64) into type (Integer)"},
        {[] { Variant(1e300).AsInt64(); },
         "Could not convert variant of type (Double) into type (Int64)"},
        {[] { VarArrayOf({1}).AsString(); },
         "Could not convert variant of type (Array) into type (String)"},
        {[] { Variant(1).Items(); }, "Variant is not an array"},
        {[] {
             // Two elements have indexes 0 and 1, so 2 is the first one past the end.
             VarArrayOf({1, 2})[2];
         },
         "Variant or safe array index out of bounds"},
        {[] { Variant("abc") + Variant(1); },
         "Could not convert variant of type (String) into type (Double)"},
    };
    for (const Case &c : cases) {
        try {
            c.convert();
            // Reached only when the conversion did not throw. It records a failure without leaving
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "no error, expected " << c.message;
        } catch (const EVariantError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

TEST_F(VariantTest, Comparisons)
{
    // Null equals itself, unlike in SQL, and sorts below even a negative number. It is not equal
    // to Empty, though both convert to 0.
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_TRUE(Variant::Null() != Variant(0));
    EXPECT_TRUE(Variant::Null() < Variant(-100));
    EXPECT_TRUE(Variant::Null() != Variant());
    // Empty takes the neutral value of the other side's kind: 0 beside a number, empty text beside
    // a text. Hence it lies between -1 and 1.
    EXPECT_TRUE(Variant() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(""));
    EXPECT_TRUE(Variant() < Variant(1));
    EXPECT_TRUE(Variant() > Variant(-1));
    EXPECT_TRUE(Variant(1) == Variant(1.0));
    EXPECT_TRUE(Variant("10") == Variant(10));
    EXPECT_TRUE(Variant("9") < Variant(10));   // as numbers, not texts
    EXPECT_TRUE(Variant("9") > Variant("10")); // two texts compare as texts
    EXPECT_TRUE(Variant("abc") < Variant("abd"));
    EXPECT_TRUE(Variant("a") != Variant("A"));
    EXPECT_TRUE(Variant("x") != Variant(1)); // a text that is no number: compared as texts
    EXPECT_TRUE(Variant(1) < Variant(2.5));
    EXPECT_TRUE(Variant(true) == Variant(-1));
    // These neighbours become the same value as Doubles, so two Int64 operands have to be compared
    // as integers.
    EXPECT_TRUE(Variant(qint64(std::numeric_limits<qint64>::max())) >
                Variant(qint64(std::numeric_limits<qint64>::max() - 1)));
    EXPECT_TRUE(Variant::FromCurrency(1.0001) > Variant::FromCurrency(1.0));
    // Arrays compare element by element, and when one is the beginning of the other, the shorter
    // is the lesser.
    EXPECT_TRUE(VarArrayOf({1, "a"}) == VarArrayOf({1, "a"}));
    EXPECT_TRUE(VarArrayOf({1, "a"}) != VarArrayOf({1, "b"}));
    EXPECT_TRUE(VarArrayOf({1}) < VarArrayOf({1, 2}));
    EXPECT_TRUE(VarArrayOf({Variant::Null()}) == VarArrayOf({Variant::Null()}));
}

TEST_F(VariantTest, Addition)
{
    const Variant ab = Variant("a") + Variant("b");
    EXPECT_EQ(ab.VarType(), varString);
    EXPECT_EQ(ab.AsString(), QStringLiteral("ab"));
    const Variant three = Variant(1) + Variant(2);
    EXPECT_EQ(three.VarType(), varInteger);
    EXPECT_EQ(three.AsInteger(), 3);
    // Null swallows the other operand whatever its type, while Empty, two lines down, adds nothing
    // and lets the text through.
    EXPECT_TRUE((Variant::Null() + Variant(1)).IsNull());
    EXPECT_TRUE((Variant("x") + Variant::Null()).IsNull());
    EXPECT_EQ((Variant() + Variant("x")).AsString(), QStringLiteral("x"));
    // One text and one number add as numbers, 1.5 + 2 = 3.5, whereas two texts are joined.
    const Variant mixed = Variant("1.5") + Variant(2);
    EXPECT_EQ(mixed.VarType(), varDouble);
    EXPECT_EQ(mixed.AsDouble(), 3.5);
    // Adding a number to a date counts days and keeps the date type. 2024 is a leap year, so the
    // day after 28 February is the 29th.
    const Variant nextDay = Variant::FromDateTime(EncodeDate(2024, 2, 28)) + Variant(1);
    EXPECT_EQ(nextDay.VarType(), varDate);
    EXPECT_EQ(nextDay.AsDateTime(), EncodeDate(2024, 2, 29));
    // 2147483647 + 1 does not fit an Integer, so the result widens to Int64 instead of wrapping to
    // a negative number.
    const Variant big = Variant(std::numeric_limits<int>::max()) + Variant(1);
    EXPECT_EQ(big.VarType(), varInt64);
    EXPECT_EQ(big.AsInt64(), 2147483648LL);
    Variant text("<a>");
    text += Variant("x");
    text += Variant("</a>");
    EXPECT_EQ(text.AsString(), QStringLiteral("<a>x</a>"));
}

TEST_F(VariantTest, Arrays)
{
    const Variant a = VarArrayOf({1, "two", Variant::Null()});
    EXPECT_EQ(a.ArrayLowBound(), 0);
    EXPECT_EQ(a.ArrayHighBound(), 2);
    EXPECT_EQ(a[1].AsString(), QStringLiteral("two"));
    EXPECT_TRUE(a[2].IsNull());
    EXPECT_EQ(a.Items().size(), 3u);
    // A high bound of -1 makes a loop from the low to the high bound run zero times for an empty
    // array.
    EXPECT_EQ(VarArrayOf({}).ArrayHighBound(), -1);
}

TEST_F(VariantTest, QVariantBothWays)
{
    // Null and Empty both become an invalid QVariant, so the difference is lost and the way back
    // yields Null. That is why neither stands in the round-trip list below.
    EXPECT_FALSE(Variant::Null().ToQVariant().isValid());
    EXPECT_FALSE(Variant().ToQVariant().isValid());
    EXPECT_TRUE(Variant::FromQVariant(QVariant()).IsNull());
    EXPECT_TRUE(Variant::FromQVariant(QVariant::fromValue(nullptr)).IsNull());

    const QDateTime q(QDate(2024, 2, 9), QTime(7, 5, 3));
    const Variant date = Variant::FromQVariant(q);
    EXPECT_EQ(date.VarType(), varDate);
    EXPECT_EQ(date.ToQVariant().toDateTime(), q);

    // 1 << 40 needs more than 32 bits, and the nested array shows that elements are converted
    // recursively.
    const Variant values[] = {Variant(7),     Variant(qint64(1) << 40),
                              Variant(2.5),   Variant(true),
                              Variant("Жук"), VarArrayOf({1, "a", VarArrayOf({2.5})})};
    for (const Variant &v : values) {
        const Variant back = Variant::FromQVariant(v.ToQVariant());
        EXPECT_EQ(back, v) << VarTypeName(v.VarType()).toStdString();
        // Equality alone is too weak here, since an Integer 1 equals a Double 1.0, so the type is
        // checked as well.
        EXPECT_EQ(back.VarType(), v.VarType());
    }
    // Day 0 is 30 December 1899, which makes the 31st day 1.
    EXPECT_EQ(Variant::FromQVariant(QVariant(QDate(1899, 12, 31))).AsDateTime(), 1);
}

} // namespace
