// Splitting SQL scripts into statements: terminators, quotes, comments and SET TERM.

#include "platform/engine/sql_script.h"

#include <gtest/gtest.h>

namespace {

// One script and the statements expected from it, in order. The name is printed only when the
// comparison fails.
struct SplitCase {
    const char *name;
    const char *script;
    QStringList expected;
};

class SplitSqlScriptTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSqlScriptTest, Splits)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(SplitSqlScript(QString::fromUtf8(c.script)), c.expected) << c.name;
}

const SplitCase kCases[] = {
    {"three terminated statements",
     "create table a (x int);\ninsert into a values (1);\n"
     "insert into a values (2);",
     {"create table a (x int)", "insert into a values (1)", "insert into a values (2)"}},
    {"text after the last terminator is the last statement",
     "select 1 from a; select 2 from a",
     {"select 1 from a", "select 2 from a"}},
    {"a comment after the last terminator is no statement",
     "select 1 from a; /* done; */ ",
     {"select 1 from a"}},
    {"a SET TERM after the last terminator is no statement",
     "select 1 from a; SET TERM ^",
     {"select 1 from a"}},
    {"one statement without a terminator is the statement",
     "  select 1 from a  ",
     {"select 1 from a"}},
    {"empty statements are dropped", ";; select 1 from a ;;", {"select 1 from a"}},
    {"only empty statements: the whole text", " ;; ", {";;"}},
    {"a terminator inside quotes",
     "insert into a values ('x;y'); insert into a values ('it''s;');",
     {"insert into a values ('x;y')", "insert into a values ('it''s;')"}},
    {"a terminator inside a comment",
     "insert into a /* one; two */ values (1);\n/* lead; */ insert into a values (2);",
     {"insert into a  values (1)", "insert into a values (2)"}},
    {"no terminator keeps comments",
     "select 1 /* note; */ from a",
     {"select 1 /* note; */ from a"}},
    {"SET TERM keeps a procedure body whole",
     "SET TERM ^ ;\n"
     "CREATE PROCEDURE p RETURNS (r INTEGER) AS\nBEGIN\n  r = 1;\n  SUSPEND;\nEND^\n"
     "SET TERM ; ^\n"
     "insert into a values (3);",
     {"CREATE PROCEDURE p RETURNS (r INTEGER) AS\nBEGIN\n  r = 1;\n  SUSPEND;\nEND",
      "insert into a values (3)"}},
    {"SET TERM in lower case after a comment",
     "/* head */ set term !! ;\nexecute block as begin end!\nset term ; !\nselect 1 from a;",
     {"execute block as begin end", "select 1 from a"}},
    {"SET TERM that is not first is a plain statement",
     "select 1 from a; x SET TERM ^ ; select 2 from a;",
     {"select 1 from a", "x SET TERM ^", "select 2 from a"}},
};

// Test names are the case indexes, because GoogleTest allows only letters, digits and underscores
// there, while the case names contain spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SplitSqlScriptTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::to_string(info.index); });

TEST(SplitSqlScriptEdgeTest, EmptyAndUnclosedTexts)
{
    // Blank text gives an empty list. This differs from a text made only of terminators, which
    // comes back whole as one statement in the cases above.
    EXPECT_TRUE(SplitSqlScript(QStringLiteral("  \n ")).isEmpty());
    // A quote or comment left open runs to the end and ends nothing; an open quote stays in
    // the last statement, so the database reports it.
    EXPECT_EQ(SplitSqlScript(QStringLiteral("select 1 from a; select 'x;")),
              (QStringList{QStringLiteral("select 1 from a"), QStringLiteral("select 'x;")}));
    // The semicolon belongs to the open comment, so it ends nothing, and what remains after the
    // first statement is only a comment and yields no entry.
    EXPECT_EQ(SplitSqlScript(QStringLiteral("select 1 from a; /* open;")),
              QStringList{QStringLiteral("select 1 from a")});
}

} // namespace
