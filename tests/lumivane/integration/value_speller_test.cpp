/*
 * Spells amounts with a small made-up word description and compares whole sentences, from the bare
 * speller up to a field in a client table. Amounts enter the speller as integers counting
 * ten-thousandths, and its words come from a lookup by section and key, which every test here that
 * spells with real words answers from the same map. The later tests reach the speller through the
 * process-wide integration slot, and the field also reads a process-wide lookup. Both have to be
 * set before spelling and are cleared afterwards, so that no other test finds them filled.
 */
#include "lumivane/integration/value_speller.h"

#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/vso_field.h"
#include "lumivane/model/data/bus_container.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/client_table_fields.h"

#include "tests/platform/rtl/qt_print.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A small description in the configuration's form: words carry their own blanks; the
// thousands of the integer part are feminine ("una thousanda"), the fraction's groups are not.
QMap<QString, QString> Description()
{
    // Section and key are joined by "|" into one map key, such as "VSO,Test,Data|c10", and each
    // lookup below joins them the same way. A key that is not in the map gives an empty string.
    const QString data = QStringLiteral("VSO,Test,Data|");
    const QString units = QStringLiteral("VSO,Test,Units,Dollars|");
    // The lists are read by position. c10, c1m and c1f go by digit, and c11 by the last digit of a
    // teen, so 11 takes entry 1. The ending lists go by EndingIndex: in c1000f, 11 thousand takes
    // entry 0 ("thousanda"), 1 takes entry 1 ("thousand") and 2 takes entry 2 ("thousands").
    // c1000m has "s " throughout, hence "One millions". c1000gI marks the thousands as the
    // feminine group.
    return {
        {data + "Zero", "zero"},
        {data + "Minus", "minus"},
        {data + "c1000", R"("",thousand,million,billion,trillion,quadrillion)"},
        {data + "c1000gI", "false,TRUE,false"},
        {data + "c1000gF", "false,false"},
        {data + "c1000m", R"("s ","s ","s ","s ","s ","s ","s ","s ","s ","s ")"},
        {data + "c1000f", R"("a "," ","s ","s ","s ","s ","s ","s ","s ","s ")"},
        {data + "c100", R"("","one hundred ","two hundred ","three hundred ","four hundred ",)"
                        R"("five hundred ","six hundred ","seven hundred ","eight hundred ",)"
                        R"("nine hundred ")"},
        {data + "c10", R"("","ten ","twenty ","thirty ","forty ","fifty ","sixty ",)"
                       R"("seventy ","eighty ","ninety ")"},
        {data + "c11", R"("","eleven ","twelve ","thirteen ","fourteen ","fifteen ",)"
                       R"("sixteen ","seventeen ","eighteen ","nineteen ")"},
        {data + "c1m", R"("","one ","two ","three ","four ","five ","six ","seven ",)"
                       R"("eight ","nine ")"},
        {data + "c1f", R"("","una ","dua ","three ","four ","five ","six ","seven ",)"
                       R"("eight ","nine ")"},
        {units + "IntShort", "$"},
        {units + "FracShort", "ct."},
        {units + "IntRoot", "dollar"},
        {units + "FracRoot", "cent"},
        {units + "IntEnding", R"(s,"",s,s,s,s,s,s,s,s)"},
        {units + "FracEnding", R"(s,"",s,s,s,s,s,s,s,s)"},
    };
}

// Gives each test a speller set to the test language and units, and notes in `asked` the section
// of every lookup, so a test can check where the speller searched as well as what it said.
struct TSpellerFixture : ::testing::Test {
    TValueSpeller speller;
    QStringList asked;
    void SetUp() override
    {
        const QMap<QString, QString> description = Description();
        // The map is captured by value because the speller calls this long after SetUp has
        // returned.
        speller.SetDictionaryLookup(
            [this, description](const QString &section, const QString &key) {
                asked << section;
                return description.value(section + QLatin1Char('|') + key);
            });
        // The language goes first: changing it clears the units, so the other order would leave
        // the speller without unit names.
        speller.SetLanguage(QStringLiteral("Test"));
        speller.SetUnits(QStringLiteral("Dollars"));
    }
};

// 123.45 is Scaled(123, 4500), or 1234500. A negative amount needs the minus on both parts:
// Scaled(-42, -1000) is -42.10, while Scaled(-42, 1000) would be -41.90.
qint64 Scaled(qint64 units, qint64 tenThousandths = 0)
{
    return units * 10000 + tenThousandths;
}

// One amount with its abridgment flags and the full sentence expected. The rows show the flags at
// work: 12 and 13 differ only in the integer part, "Minus zero" against "-0", and going from 13 to
// 15 also shortens the main unit to "$".
struct TSpellCase {
    qint64 Value;
    unsigned Flags;
    const char *Words;
};

TEST_F(TSpellerFixture, SpellsAmountsLikeACheque)
{
    // The rounding rows, in hundredths: 1.9949 is 199.49 and becomes 199, so 99 ct.; 0.9950 is
    // 99.5 and goes up to 100, so one dollar; -0.0049 rounds to 0 and loses its minus, unlike
    // -0.50.
    const QList<TSpellCase> cases = {
        // The default flags: integer and unit in words, the fraction as digits, short sub-unit.
        {Scaled(123, 4500), 12, "One hundred twenty three dollars 45 ct."},
        // The teens take the teen word and the ending of index 0.
        {Scaled(11), 12, "Eleven dollars 00 ct."},
        {Scaled(111), 12, "One hundred eleven dollars 00 ct."},
        // Twenty-one: tens and ones, and the ending for the last digit 1.
        {Scaled(21), 12, "Twenty one dollar 00 ct."},
        // A feminine thousands group takes the feminine ones word and group ending.
        {Scaled(1000), 12, "Una thousand dollars 00 ct."},
        {Scaled(2001), 12, "Dua thousands one dollar 00 ct."},
        {Scaled(11000), 12, "Eleven thousanda dollars 00 ct."},
        {Scaled(3000000), 12, "Three millions dollars 00 ct."},
        {Scaled(1000001), 12, "One millions one dollar 00 ct."},
        {0, 12, "Zero dollars 00 ct."},
        {Scaled(0, 500), 12, "Zero dollars 05 ct."},
        {Scaled(-5), 12, "Minus five dollars 00 ct."},
        // Everything in words, and everything abridged.
        {Scaled(21, 500), 0, "Twenty one dollar five cents"},
        {Scaled(1, 100), 0, "One dollar one cent"},
        {Scaled(7, 1100), 0, "Seven dollars eleven cents"},
        {Scaled(0), 0, "Zero dollars zero cents"},
        {Scaled(42, 1000), 15, "42 $ 10 ct."},
        {Scaled(-42, -1000), 15, "-42 $ 10 ct."},
        // Rounding works on the scaled integer: 1.9999 is two units and no sub-units ...
        {Scaled(1, 9999), 12, "Two dollars 00 ct."},
        {Scaled(1, 9949), 12, "One dollar 99 ct."},
        {Scaled(0, 9950), 12, "One dollar 00 ct."},
        // ... and a negative amount below one unit keeps its minus.
        {Scaled(0, -5000), 12, "Minus zero dollars 50 ct."},
        {Scaled(0, -5000), 13, "-0 dollars 50 ct."},
        {Scaled(0, -49), 12, "Zero dollars 00 ct."},
        // The largest amounts the scaled integer holds: five groups.
        {Scaled(922337203685477), 12,
         "Nine hundred twenty two trillions three hundred thirty seven billions two hundred "
         "three millions six hundred eighty five thousands four hundred seventy seven dollars "
         "00 ct."},
    };
    for (const TSpellCase &c : cases) {
        // One speller serves all rows, so the flags are set anew each time and none carry over
        // from the row before.
        speller.SetAbridgments(c.Flags);
        EXPECT_EQ(speller.SpellValue(c.Value), QString::fromUtf8(c.Words))
            << c.Value << " flags " << c.Flags;
    }
}

TEST_F(TSpellerFixture, SpellsAtMostSixGroups)
{
    // All entries are false, so even the thousands take masculine forms here, unlike in the
    // amounts above.
    std::array<bool, 7> masculine{};
    // Eighteen digits make exactly six groups. The group 012 is read as twelve, without its
    // leading zero. SpellInteger neither raises the first letter nor drops the last blank, which
    // is where the unit name follows on.
    EXPECT_EQ(speller.SpellInteger(QStringLiteral("123456789012345678"), masculine),
              QStringLiteral("one hundred twenty three quadrillions four hundred fifty six "
                             "trillions seven hundred eighty nine billions twelve millions "
                             "three hundred forty five thousands six hundred seventy eight "));
    // A seventh group is beyond the description and is left out.
    EXPECT_EQ(speller.SpellInteger(QStringLiteral("5000000000000000001"), masculine),
              QStringLiteral("one "));
    // The sign is taken from the digit string itself and comes out as the description's minus word
    // plus a blank.
    EXPECT_EQ(speller.SpellInteger(QStringLiteral("-12"), masculine),
              QStringLiteral("minus twelve "));
}

TEST_F(TSpellerFixture, ReadsTheDescriptionOfItsLanguageAndUnits)
{
    // The words do not matter here, only the sections the call leaves in `asked`.
    speller.SpellValue(0);
    EXPECT_TRUE(asked.contains(QStringLiteral("VSO,Test,Data")));
    EXPECT_TRUE(asked.contains(QStringLiteral("VSO,Test,Units,Dollars")));
    // A new language clears the units: the unit names are looked up under no units.
    asked.clear();
    // The map has nothing for this language, so every lookup returns an empty string and
    // SpellValue has to get through without any words.
    speller.SetLanguage(QStringLiteral("Other"));
    EXPECT_TRUE(speller.Units().isEmpty());
    speller.SpellValue(0);
    EXPECT_TRUE(asked.contains(QStringLiteral("VSO,Other,Units,")));
    // Setting the same language keeps the units.
    speller.SetUnits(QStringLiteral("Dollars"));
    speller.SetLanguage(QStringLiteral("Other"));
    EXPECT_EQ(speller.Units(), QStringLiteral("Dollars"));
}

TEST(ValueSpeller, EndingIndexTakesTheTeensAsZero)
{
    // The index is the last digit, unless the tens digit is 1, which gives 0: 112 ends in 12 and
    // gives 0, while 102 gives 2. A minus sign does not count, so -11 gives 0 and -1 gives 1.
    const QList<QPair<const char *, int>> cases = {{"0", 0},   {"1", 1},   {"5", 5},  {"10", 0},
                                                   {"11", 0},  {"19", 0},  {"21", 1}, {"112", 0},
                                                   {"102", 2}, {"-11", 0}, {"-1", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(TValueSpeller::EndingIndex(QString::fromLatin1(c.first)), c.second) << c.first;
}

TEST(ValueSpeller, TheIntegrationSlotMakesSpellersThatUseTheGivenNames)
{
    // This fills the slot that CreateValueSpeller draws on, so it has to come first.
    InstallValueSpeller();
    std::unique_ptr<IValueSpeller> speller = CreateValueSpeller(nullptr);
    ASSERT_TRUE(speller);
    const QMap<QString, QString> description = Description();
    speller->SetDictionaryLookup([&](const QString &section, const QString &key) {
        return description.value(section + QLatin1Char('|') + key);
    });
    // Through the interface the language goes in as the major unit and the units as the minor
    // unit. The sentence below comes out only if both names reach the right sections of the
    // description.
    speller->SetMajorUnit(QStringLiteral("Test"));
    speller->SetMinorUnit(QStringLiteral("Dollars"));
    // No flags have been set yet, so this also fixes the default: the fraction as digits with the
    // short sub-unit.
    EXPECT_EQ(speller->Spell(Scaled(2, 5000)), QStringLiteral("Two dollars 50 ct."));
    speller->SetAbridgments(0);
    EXPECT_EQ(speller->Spell(Scaled(2, 5000)), QStringLiteral("Two dollars fifty cents"));
    IntegrationServices().CreateValueSpeller = nullptr;
}

// The spelled-value field of a client table spells its data field through the installed speller.
class VSOFieldTest : public ClientTableFieldsTest {
protected:
    // The field makes its speller through the slot and takes its words from a lookup shared by all
    // such fields, so both are in place before a test creates one.
    void SetUp() override
    {
        RegisterDbClasses();
        RegisterClientTableClasses();
        InstallValueSpeller();
        const QMap<QString, QString> description = Description();
        TVSOField::DescriptionLookup() = [description](const QString &section, const QString &key) {
            return description.value(section + QLatin1Char('|') + key);
        };
        table = std::make_unique<TClientTable>();
        table->SetName("Cheques");
        Data("Sum", ftFloat, 0);
        Data("Payee", ftString, 20);
    }
    void TearDown() override
    {
        TVSOField::DescriptionLookup() = nullptr;
        IntegrationServices().CreateValueSpeller = nullptr;
    }
};

TEST_F(VSOFieldTest, SpellsItsDataFieldInTheLanguageOfItsUnitName)
{
    auto *words = Own<TVSOField>("Words");
    // The one string carries language and units, parted by " - ". The words below appear only if
    // it is split into "Test" and "Dollars".
    words->SetUnitName(QStringLiteral("Test - Dollars"));
    EXPECT_EQ(words->Text(), QStringLiteral("N/A")) << "no data field yet";
    words->SetDataField(QStringLiteral("Sum"));
    // The data set is created once all fields exist, the spelled one included. The records then
    // give values for Sum and Payee only, as the words are worked out from Sum.
    table->CreateDataSet();
    table->AppendRecord({123.45, "Ann"});
    table->AppendRecord({1.99999, "Bob"});
    table->AppendRecord({-0.5, "Cy"});
    // A null sum is spelled as zero, not left blank.
    table->AppendRecord({QVariant(), "Dee"});
    table->First();
    const QStringList expected = {"One hundred twenty three dollars 45 ct.", "Two dollars 00 ct.",
                                  "Minus zero dollars 50 ct.", "Zero dollars 00 ct."};
    // Text follows the current record, so the sentences have to stand in the order in which the
    // records were appended.
    for (const QString &text : expected) {
        EXPECT_EQ(words->Text(), text);
        table->Next();
    }
    // The last Next of the loop went past the final record, so the cursor has to return to 123.45.
    table->First();
    // The empty set abridges nothing, like flags 0 on the speller, so the 45 hundredths turn into
    // words too.
    words->SetAbridgments(TVSOAbridgments{});
    EXPECT_EQ(words->Text(), QStringLiteral("One hundred twenty three dollars forty five cents"));
    // A text field holds no number: no words.
    words->SetDataField(QStringLiteral("Payee"));
    EXPECT_TRUE(words->Text().isEmpty());

    // The text form has to keep the unit name as the one joined string, and the empty set as well:
    // the default is not empty, so leaving it out would bring the default back on reading.
    TStringList lines;
    ComponentToTextLines(words, lines);
    EXPECT_TRUE(lines.Text().contains("UnitName = 'Test - Dollars'")) << lines.Text().toStdString();
    EXPECT_TRUE(lines.Text().contains("Abridgments = []")) << lines.Text().toStdString();
}

} // namespace
