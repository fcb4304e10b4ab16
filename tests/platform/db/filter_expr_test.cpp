/*
 * Each filter text goes through parsing, binding and evaluation against one fixed in-memory
 * record, and the test checks the answer or the EDatabaseError that comes out. Binding turns each
 * field name into an index and a type, and evaluation then asks for values by that index alone, so
 * the steps must run in that order. The last two tests call the value comparison and the wildcard
 * matcher directly, without a filter.
 */
#include "platform/db/db_error.h"
#include "platform/db/filter_expr.h"

#include <gtest/gtest.h>

namespace {

// One record: NAME string, AGE integer, BORN date, CITY (null), SALARY float.
struct Record {
    QVariant values[5] = {QStringLiteral("Smith"), 42, 36526.0 /* 2000-01-01 */, QVariant(),
                          1500.5};
};

// By default case is ignored and a star in a text constant stands for a run of characters. Passing
// {} makes the comparison case-sensitive. The record comes by value, so a test can change one
// field without touching the others' data.
bool evalOn(const QString &text, TFilterOptions opts = {foCaseInsensitive}, Record rec = Record())
{
    // Callers must pass text with an expression in it: blank text parses to null, and node is
    // dereferenced below.
    auto node = ParseFilter(text);
    EXPECT_TRUE(node) << text.toStdString();
    // These two arrays and Record::values run in parallel: index 1 is AGE, ftInteger and 42. A new
    // field needs an entry in each, and a higher loop bound.
    static const char *names[] = {"NAME", "AGE", "BORN", "CITY", "SALARY"};
    static const TFieldType types[] = {ftString, ftInteger, ftDate, ftString, ftFloat};
    BindFilter(*node, [](const QString &n, int &i, TFieldType &t) {
        for (int k = 0; k < 5; ++k)
            if (n.compare(QLatin1String(names[k]), Qt::CaseInsensitive) == 0) {
                // The type reported here decides how a text constant is read: '42' against AGE
                // becomes a number, while 'abc' raises an error.
                i = k;
                t = types[k];
                return true;
            }
        return false;
    });
    return EvaluateFilter(
        *node, [&](int i) { return rec.values[i]; }, opts);
}

TEST(FilterExpr, CasesOnOneRecord)
{
    struct Case {
        const char *text;
        bool expected;
    };
    // Some results worked out: SALARY * 2 is 3001, just over 3000; substring counts from 1, so
    // three characters from the second of Smith are "mit". CITY is null, so both = 'Paris' and <>
    // 'Paris' are false, and neither is the opposite of the other.
    const Case cases[] = {
        {"NAME = 'Smith'", true},
        {"name = 'smith'", true}, // case-insensitive option
        {"NAME <> 'Smith'", false},
        {"AGE > 40 and AGE < 50", true},
        {"AGE >= 43 or NAME = 'x'", false},
        {"not (AGE = 42)", false},
        {"AGE = '42'", true},   // text constant read as the field's type
        {"NAME = 'Sm*'", true}, // partial compare
        {"NAME = '*it*'", true},
        {"NAME = '*x*'", false},
        {"NAME <> 'Sm*'", false},
        {"CITY is null", true},
        {"CITY IS NOT NULL", false},
        {"CITY = null", true},
        {"CITY = 'Paris'", false}, // comparisons with null are false
        {"CITY <> 'Paris'", false},
        {"(CITY IS NULL) or (CITY = '')", true},
        {"BORN = '2000-01-01'", true},
        {"BORN = '01.01.2000'", true},
        {"BORN < '31.12.1999'", false},
        {"SALARY * 2 > 3000", true},
        {"AGE + 1 = 43", true},
        {"-AGE < 0", true},
        {"AGE in (1, 42, 3)", true},
        {"AGE not in (1, 2)", true},
        {"NAME like 'S%h'", true},
        {"NAME like 'S_ith'", true},
        {"upper(NAME) = 'SMITH'", true},
        {"substring(NAME, 2, 3) = 'mit'", true},
        {"year(BORN) = 2000", true},
        {"[NAME] = 'Smith'", true},
        {"NAME = 'O''Brien'", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(evalOn(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(FilterExpr, OptionsChangeTextComparison)
{
    EXPECT_FALSE(evalOn("NAME = 'smith'", {}));
    EXPECT_FALSE(evalOn("NAME = 'Sm*'", {foNoPartialCompare}));
    Record star;
    // With partial compare off the star is an ordinary character, so only a name that really is
    // "Sm*" matches.
    star.values[0] = QStringLiteral("Sm*");
    EXPECT_TRUE(evalOn("NAME = 'Sm*'", {foNoPartialCompare}, star));
}

TEST(FilterExpr, SyntaxAndBindErrors)
{
    const char *bad[] = {"NAME =",    "NAME = 'x", "(AGE > 1", "AGE > 1 1",   "AGE is 5",
                         "foo(NAME)", "[NAME = 1", "AGE # 3",  "NAME not 'x'"};
    for (const char *t : bad)
        EXPECT_THROW(ParseFilter(QString::fromLatin1(t)), EDatabaseError) << t;
    EXPECT_EQ(ParseFilter("   "), nullptr);
    // These two texts parse; they fail later, on an unknown field and on a constant that is no
    // integer.
    EXPECT_THROW(evalOn("MISSING = 1"), EDatabaseError);
    EXPECT_THROW(evalOn("AGE = 'abc'"), EDatabaseError);
}

TEST(FilterExpr, NestingIsBoundedWithAClearError)
{
    const auto repeat = [](const char *piece, int n) {
        QString out;
        for (int i = 0; i < n; ++i) out += QLatin1String(piece);
        return out;
    };
    struct Case {
        const char *what;
        QString text;
    };
    // Long flat chains count as nesting too, not only brackets: 200 repeats of "and" pass below,
    // 100000 are refused.
    const Case deep[] = {
        {"parentheses", repeat("(", 10000) + "AGE = 42" + repeat(")", 10000)},
        {"not", repeat("not ", 100000) + "AGE = 42"},
        {"signs", "AGE = " + repeat("-", 100000) + "42"},
        {"a chain of and", "AGE = 42" + repeat(" and AGE = 42", 100000)},
        {"a chain of plus", "AGE = 0" + repeat(" + 0", 100000)},
        {"function arguments", repeat("upper(", 5000) + "NAME" + repeat(")", 5000) + " = 'X'"},
    };
    for (const Case &c : deep) {
        try {
            ParseFilter(c.text);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().startsWith("Filter expression: nested too deeply"))
                << c.what << ": " << e.Message().toStdString();
        }
    }
    // Reasonable depths still work, and evaluate.
    EXPECT_TRUE(evalOn(repeat("(", 100) + "AGE = 42" + repeat(")", 100)));
    EXPECT_TRUE(evalOn("AGE = 42" + repeat(" and AGE = 42", 200)));
    // An odd number of negations turns the true comparison into false; 100 minus signs cancel out.
    EXPECT_FALSE(evalOn(repeat("not ", 101) + "AGE = 42"));
    EXPECT_TRUE(evalOn("AGE = " + repeat("- ", 100) + "42"));
}

TEST(FilterExpr, ErrorNamesPosition)
{
    try {
        ParseFilter("AGE > 1 1");
        FAIL();
    } catch (const EDatabaseError &e) {
        // Positions count from 1: the second 1 is the ninth character.
        EXPECT_TRUE(e.Message().contains("position 9")) << e.Message().toStdString();
    }
}

TEST(CompareValues, OrderAcrossKinds)
{
    // Ordering differs from filters here: null sorts before a value and equals another null.
    EXPECT_LT(CompareValues(QVariant(), 1), 0);
    EXPECT_EQ(CompareValues(QVariant(), QVariant()), 0);
    EXPECT_EQ(CompareValues(2, 2.0), 0);
    EXPECT_GT(CompareValues(qint64(10000000000LL), 5), 0);
    // By character code B (66) comes before a (97); with case ignored, b follows a.
    EXPECT_LT(CompareValues(QStringLiteral("B"), QStringLiteral("a")), 0);
    EXPECT_GT(CompareValues(QStringLiteral("B"), QStringLiteral("a"), true), 0);
    EXPECT_LT(CompareValues(QByteArray("a"), QByteArray("b")), 0);
}

TEST(MatchesWildcard, Patterns)
{
    struct Case {
        const char *text, *pattern;
        bool expected;
    };
    // A star may match nothing, so "ac" fits a*c, but "a" does not fit a*a because one character
    // cannot serve as both ends.
    const Case cases[] = {{"abc", "a*", true},  {"abc", "*c", true},  {"abc", "a*c", true},
                          {"ac", "a*c", true},  {"abc", "*b*", true}, {"abc", "b*", false},
                          {"abc", "abc", true}, {"a", "a*a", false},  {"aXa", "a*a", true},
                          {"", "*", true}};
    for (const Case &c : cases)
        EXPECT_EQ(
            MatchesWildcard(QString::fromLatin1(c.text), QString::fromLatin1(c.pattern), false),
            c.expected)
            << c.text << " " << c.pattern;
}

} // namespace
