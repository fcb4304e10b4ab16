// The texts of the filter builder as plain functions: the active and the full expression, the
// state text, reading an expression back and the state lines with their checks.

#include "lumivane/foundation/checksums.h"
#include "lumivane/views/filter_text.h"

#include <gtest/gtest.h>

namespace {

// The state holds two things in one number: how the condition is joined to the one before it, and
// whether it is on.
TFilterCondition Cond(int kind, const QString &value, int state)
{
    TFilterCondition c;
    c.Kind = kind;
    c.Value = value;
    c.State = state;
    return c;
}

// isString matters for the null tests: a string field is also compared with the empty text, while
// other fields get IS NULL or IS NOT NULL alone.
TFilterFieldItem Field(const QString &name, int state, QList<TFilterCondition> conditions,
                       bool isString = false)
{
    TFilterFieldItem f;
    f.Name = name;
    f.State = state;
    f.Conditions = conditions;
    f.IsString = isString;
    return f;
}

// Active is the text expected with the builder's second argument false, Full the text expected
// with it true.
struct ExpressionCase {
    const char *Label;
    QList<TFilterFieldItem> Fields;
    const char *Active;
    const char *Full;
};

} // namespace

TEST(FilterTextTest, ExpressionsOfTheActiveAndTheFullForm)
{
    // The cases show the rules of the text. Each condition has its own parentheses, and a field
    // with more than one written condition gets an outer pair. The first condition or field is
    // written without a joiner. The active form leaves out what is off, while the full form writes
    // it without any mark, so the flags have to be kept separately.
    const QList<ExpressionCase> cases = {
        {"two conditions joined by OR",
         {Field(QStringLiteral("CITY"), logPhonyOn,
                {Cond(cmpE, QStringLiteral("A"), logPhonyOn),
                 Cond(cmpE, QStringLiteral("B"), logOrOn)})},
         "((CITY = 'A') OR (CITY = 'B'))",
         "((CITY = 'A') OR (CITY = 'B'))"},
        {"a name that is no identifier is bracketed; escaped only in the full form",
         {Field(QStringLiteral("Last Name (x)"), logPhonyOn,
                {Cond(cmpGE, QStringLiteral("M"), logPhonyOn)})},
         "([Last Name (x)] >= 'M')",
         "([Last@\"<|||>\"Name@\"<|||>\"@\"<{{{>\"x@\"<}}}>\"] >= 'M')"},
        {"quotes are doubled",
         {Field(QStringLiteral("NAME"), logPhonyOn,
                {Cond(cmpE, QStringLiteral("O'Brien"), logPhonyOn)})},
         "(NAME = 'O''Brien')",
         "(NAME = 'O''Brien')"},
        {"null tests of a number and of a string field",
         {Field(QStringLiteral("QTY"), logPhonyOn, {Cond(cmpZ, QString(), logPhonyOn)}),
          Field(QStringLiteral("NAME"), logOrOn, {Cond(cmpNZ, QString(), logPhonyOn)}, true)},
         "(QTY IS NULL) OR (NAME IS NOT NULL and NAME <> '')",
         "(QTY IS NULL) OR (NAME IS NOT NULL and NAME <> '')"},
        {"a field that is off and a condition that is off: only in the full form",
         {Field(QStringLiteral("NAME"), logPhonyOn,
                {Cond(cmpE, QStringLiteral("x"), logPhonyOn),
                 Cond(cmpNE, QStringLiteral("y"), logAndOff)}),
          Field(QStringLiteral("CITY"), logAndOff, {Cond(cmpL, QStringLiteral("K"), logPhonyOn)})},
         "(NAME = 'x')",
         "((NAME = 'x') AND (NAME <> 'y')) AND (CITY < 'K')"},
        {"a field with all conditions off gives nothing active",
         {Field(QStringLiteral("NAME"), logPhonyOn,
                {Cond(cmpE, QStringLiteral("x"), logPhonyOff)})},
         "",
         "(NAME = 'x')"},
    };
    for (const ExpressionCase &c : cases) {
        // Names the case in a failure message, since all cases share the two checks below.
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(BuildFilterExpression(c.Fields, false), QString::fromUtf8(c.Active));
        EXPECT_EQ(BuildFilterExpression(c.Fields, true), QString::fromUtf8(c.Full));
    }
}

TEST(FilterTextTest, StateTextAndItsReturn)
{
    QList<TFilterFieldItem> fields = {Field(QStringLiteral("NAME"), logPhonyOn,
                                            {Cond(cmpE, QStringLiteral("x"), logPhonyOn),
                                             Cond(cmpE, QStringLiteral("y"), logOrOff)}),
                                      Field(QStringLiteral("CITY"), logAndOff, {})};
    // Each field gives its name, its own flag and one flag per condition, so a field without
    // conditions ends after the first flag. The joiner is not written: logOrOff gives just 0.
    EXPECT_EQ(FilterStateText(fields), QStringLiteral("NAME;1;1;0|CITY;0"));

    // Flags come back by name (any case); joiners stay.
    EXPECT_TRUE(ApplyFilterStateText(fields, QStringLiteral("city;1|name;0;0;1")));
    // The text lists the fields in the other order and in lower case, yet each flag finds its
    // field. For NAME, 0;0;1 switches the field and its first condition off and the second on,
    // which goes from logOrOff to logOrOn with its joiner unchanged.
    EXPECT_EQ(fields[0].State, logPhonyOff);
    EXPECT_EQ(fields[0].Conditions[0].State, logPhonyOff);
    EXPECT_EQ(fields[0].Conditions[1].State, logOrOn);
    EXPECT_EQ(fields[1].State, logAndOn);
    // Another number of fields: ignored.
    EXPECT_FALSE(ApplyFilterStateText(fields, QStringLiteral("NAME;1;1;1")));
    // The refused text had 1 for this field, so finding it still off shows that nothing was
    // applied before the refusal.
    EXPECT_EQ(fields[0].State, logPhonyOff);
}

TEST(FilterTextTest, ExpressionsReadBackIntoConditions)
{
    using P = TParsedFilterCondition;
    // The parser reports AND for the first condition, although no joiner stands before it in the
    // text.
    const P cityA{QStringLiteral("AND"), QStringLiteral("CITY"), cmpE, QStringLiteral("A")};
    const P cityB{QStringLiteral("OR"), QStringLiteral("CITY"), cmpE, QStringLiteral("B")};
    EXPECT_EQ(ParseFilterExpression(QStringLiteral("((CITY = 'A') OR (CITY = 'B'))")),
              (QList<P>{cityA, cityB}));
    // The escaped blank and parentheses are turned back into plain characters. There is no escaped
    // blank between Name and the parenthesis, so the result is "Last Name(x)". The doubled quote
    // in the value becomes a single one.
    EXPECT_EQ(ParseFilterExpression(
                  QStringLiteral("([Last@\"<|||>\"Name@\"<{{{>\"x@\"<}}}>\"] <> 'O''Brien')")),
              (QList<P>{{QStringLiteral("AND"), QStringLiteral("Last Name(x)"), cmpNE,
                         QStringLiteral("O'Brien")}}));
    // A string null test written as one condition reads back as one, so the flags that follow
    // stay with their conditions.
    EXPECT_EQ(ParseFilterExpression(
                  QStringLiteral("((N IS NULL or N = '') OR (N = 'a')) AND (M IS NOT NULL and "
                                 "M <> '') AND (Q IS NOT NULL)")),
              (QList<P>{{QStringLiteral("AND"), QStringLiteral("N"), cmpZ, QString()},
                        {QStringLiteral("OR"), QStringLiteral("N"), cmpE, QStringLiteral("a")},
                        {QStringLiteral("AND"), QStringLiteral("M"), cmpNZ, QString()},
                        {QStringLiteral("AND"), QStringLiteral("Q"), cmpNZ, QString()}}));
    EXPECT_TRUE(ParseFilterExpression(QString()).isEmpty());

    // Round trip of every kind through the full form.
    QList<TFilterCondition> conditions;
    // Takes every kind from 0 up to the count, so a kind added later is covered too. The null
    // tests carry no value because their text has none to read back, and the others use a value
    // with a blank in it.
    for (int kind = 0; kind < kFilterCompareCount; ++kind)
        conditions << Cond(kind, IsNullCompare(kind) ? QString() : QStringLiteral("v w"),
                           kind == 0 ? logPhonyOn : logOrOn);
    // The field is a string field with a blank in its name, so the trip also covers the two-part
    // null tests and the escaping of names.
    const QList<TFilterFieldItem> all = {
        Field(QStringLiteral("A B"), logPhonyOn, conditions, true)};
    const QList<P> back = ParseFilterExpression(BuildFilterExpression(all, true));
    // Has to be an ASSERT, because the loop below indexes the list up to this count.
    ASSERT_EQ(back.size(), kFilterCompareCount);
    for (int kind = 0; kind < kFilterCompareCount; ++kind) {
        EXPECT_EQ(back[kind].Field, QStringLiteral("A B"));
        EXPECT_EQ(back[kind].Kind, kind);
        EXPECT_EQ(back[kind].Value, conditions[kind].Value);
    }
}

TEST(FilterTextTest, WhatIsNoConditionIsRefused)
{
    // In order: an unknown joiner, an unknown operator, a text cut off after the equals sign, IS
    // without NULL, a string left open because its last two quotes read as one doubled quote,
    // further text after a complete condition, and a bracketed name that is not closed.
    for (const char *text : {"(CITY = 'A') XOR (CITY = 'B')", "(CITY LIKE 'A')",
                             "(CITY = 'A') OR (CITY =", "(CITY IS 'A')", "(CITY = 'A''",
                             "CITY = 'A'; DROP TABLE x", "([CITY = 'A')"}) {
        SCOPED_TRACE(text);
        // The exact type matters: an error of another class would fail the test as well.
        EXPECT_THROW(ParseFilterExpression(QString::fromUtf8(text)), EFilterText);
    }
}

TEST(FilterTextTest, StateLinesAndTheirChecks)
{
    const QString exp = QStringLiteral("(NAME = 'x')");
    const QString state = QStringLiteral("NAME;1;1");
    const QStringList lines = FilterStateLines(QStringLiteral("1234ABCD"), exp, state);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("S0=1234ABCD"));
    // The checksum covers the state followed by the expression, in that order, so a change to
    // either line no longer fits S1.
    EXPECT_EQ(lines[1], QStringLiteral("S1=") + StrCRC32Hex(state + exp));
    EXPECT_EQ(lines[2], QStringLiteral("Exp=") + exp);
    EXPECT_EQ(lines[3], QStringLiteral("State=") + state);
    EXPECT_EQ(CheckFilterStateLines(lines, QStringLiteral("1234ABCD")), 0);
    // 0 means accepted. This code stands for a first line that differs from the text the caller
    // gives, while the rest of the lines is intact.
    EXPECT_EQ(CheckFilterStateLines(lines, QStringLiteral("FFFF0000")), 50500);
    QStringList damaged = lines;
    // One letter of the expression changes while S1 keeps the old checksum. S0 still matches, so
    // the result is the other code, the one for contents that do not fit their checksum.
    damaged[2] = QStringLiteral("Exp=(NAME = 'y')");
    EXPECT_EQ(CheckFilterStateLines(damaged, QStringLiteral("1234ABCD")), 50501);
}
