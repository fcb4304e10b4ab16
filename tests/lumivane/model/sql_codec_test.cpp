// The clauses of query texts, and composed texts run on a real SQLite database.

#include "tests/platform/engine/engine_test_util.h"

#include "lumivane/model/data/sql_codec.h"

#include <gtest/gtest.h>

namespace {

// "kind:body" of every clause.
QString Describe(const TSQLCodec &codec)
{
    // "SELECT a FROM t" gives "5:a|6:t". A text without clauses gives an empty string, as joining
    // no parts does.
    QStringList parts;
    for (int i = 0; i < codec.Sections().Count(); ++i) {
        const TSQLSectionItem &item = codec.Sections().Items(i);
        parts << QStringLiteral("%1:%2").arg(item.Kind).arg(item.Body);
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

// The numbers are the clause kinds as the table shows them: 5 SELECT, 6 FROM, 7 WHERE, 8 GROUP BY,
// 9 HAVING, 10 UNION, 11 PLAN, 12 ORDER BY and 13 FOR UPDATE. Changing their values breaks these
// expectations.
TEST(SqlCodec, Sections)
{
    struct Case {
        const char *what;
        QString text;
        QString sections;
    };
    // A keyword opens a clause only outside parentheses, quotes, square brackets and comments.
    // GROUP and ORDER count only with BY after them, and FOR only with UPDATE; alone they stay in
    // the body of the clause before. A clause may have an empty body, as "13:" does, and after
    // UNION the kinds start again at 5, with ALL kept as the union's body.
    const Case cases[] = {
        {"all columns", QStringLiteral("SELECT * FROM customers ORDER BY name"),
         QStringLiteral("5:*|6:customers|12:name")},
        {"any case, two blanks", QStringLiteral("select a from t order  by a desc"),
         QStringLiteral("5:a|6:t|12:a desc")},
        {"every clause",
         QStringLiteral("SELECT a, COUNT(*) FROM t WHERE b > 1 GROUP BY a HAVING COUNT(*) > 2 "
                        "PLAN (t NATURAL) ORDER BY 2 FOR UPDATE"),
         QStringLiteral("5:a, COUNT(*)|6:t|7:b > 1|8:a|9:COUNT(*) > 2|11:(t NATURAL)|12:2|13:")},
        {"sub-select", QStringLiteral("SELECT a, (SELECT MAX(b) FROM u ORDER BY b) m FROM t"),
         QStringLiteral("5:a, (SELECT MAX(b) FROM u ORDER BY b) m|6:t")},
        {"GROUP without BY", QStringLiteral("SELECT a FROM t group WHERE group.a = 1"),
         QStringLiteral("5:a|6:t group|7:group.a = 1")},
        {"ORDER and FOR alone", QStringLiteral("SELECT a FROM t order WHERE for = 'by'"),
         QStringLiteral("5:a|6:t order|7:for = 'by'")},
        {"function with FROM", QStringLiteral("SELECT EXTRACT(YEAR FROM d) y FROM t WHERE d > 0"),
         QStringLiteral("5:EXTRACT(YEAR FROM d) y|6:t|7:d > 0")},
        {"quoted identifiers",
         QStringLiteral("SELECT \"from\", [order by] FROM \"where\" ORDER BY \"from\""),
         QStringLiteral("5:\"from\", [order by]|6:\"where\"|12:\"from\"")},
        {"comments",
         QStringLiteral("SELECT a -- from x, it's\nFROM t /* order by z, don't */ ORDER BY a"),
         QStringLiteral("5:a -- from x, it's|6:t /* order by z, don't */|12:a")},
        {"union", QStringLiteral("SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1"),
         QStringLiteral("5:a|6:t|10:ALL|5:b|6:u|12:1")},
        {"empty", QString(), QString()},
    };
    // The row's name is printed on failure, and EXPECT lets the remaining rows run.
    for (const Case &c : cases) EXPECT_EQ(Describe(TSQLCodec(c.text)), c.sections) << c.what;
}

TEST(SqlCodec, KeywordPositions)
{
    // Positions count from 0 in the trimmed text, after the two leading blanks are gone. Start is
    // where the body begins, not the keyword: "a" is at 7, and "t" is at 15 because CR and LF take
    // a place each.
    TSQLCodec codec(QStringLiteral("  select a\r\nfrom t ORDER\tBY a  "));
    ASSERT_EQ(codec.Sections().Count(), 3);
    EXPECT_EQ(codec.Text(), QStringLiteral("select a\r\nfrom t ORDER\tBY a"));
    EXPECT_EQ(codec.Sections().Items(0).Start, 7);
    EXPECT_EQ(codec.Sections().Items(0).KeywordLength, 6);
    EXPECT_EQ(codec.Sections().Items(1).Start, 15);
    EXPECT_EQ(codec.Sections().Items(1).KeywordLength, 4);
    // The length covers the gap inside a two-word keyword: 5 for ORDER, 1 for the tab and 2 for
    // BY.
    EXPECT_EQ(codec.Sections().Items(2).KeywordLength, 8);
    // CR LF is one line break, not two.
    EXPECT_EQ(codec.LineCount(), 2);
}

TEST(SqlCodec, SelectStarAndDistinct)
{
    // The star has to be the whole select list; a qualified star or a further column makes it
    // false.
    EXPECT_TRUE(TSQLCodec(QStringLiteral("SELECT * FROM t")).IsSelectStar());
    EXPECT_FALSE(TSQLCodec(QStringLiteral("SELECT t.* FROM t")).IsSelectStar());
    EXPECT_FALSE(TSQLCodec(QStringLiteral("SELECT *, a FROM t")).IsSelectStar());
    EXPECT_TRUE(TSQLCodec(QStringLiteral("SELECT DISTINCT a FROM t")).IsDistinct());
    // DISTINCT inside a sub-select says nothing about the outer query.
    EXPECT_FALSE(TSQLCodec(QStringLiteral("SELECT a FROM t WHERE a IN (SELECT DISTINCT b FROM u)"))
                     .IsDistinct());
}

TEST(SqlCodec, TablesAndAliases)
{
    // In :shop:customers the first name is the alias and the second the table. Both occur twice
    // here and are listed once. The FROM inside EXTRACT introduces no table, and :minimum, with a
    // single colon, is a parameter rather than an alias.
    TSQLCodec codec(QStringLiteral(
        "SELECT c.name, EXTRACT(YEAR FROM o.day) FROM :shop:customers c LEFT JOIN orders o "
        "ON o.cust = c.id, :shop:customers WHERE o.id > :minimum"));
    EXPECT_EQ(codec.Aliases(), QStringList{QStringLiteral("shop")});
    EXPECT_TRUE(codec.Tables().contains(QStringLiteral("customers")));
    EXPECT_TRUE(codec.Tables().contains(QStringLiteral("orders")));
    EXPECT_EQ(codec.Tables().count(QStringLiteral("customers")), 1);
    EXPECT_FALSE(codec.Tables().contains(QStringLiteral("day")));
    EXPECT_FALSE(codec.Tables().contains(QStringLiteral("JOIN")));
    EXPECT_FALSE(codec.Tables().contains(QStringLiteral("minimum")));

    // The list is replaced rather than added to, so "stale" must vanish. The result tells whether
    // an alias was found, and a text without one leaves the list empty.
    QStringList aliases{QStringLiteral("stale")};
    EXPECT_TRUE(ExtractAliases(QStringLiteral("select * from :a:t, :b:u"), aliases));
    EXPECT_EQ(aliases, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(ExtractAliases(QStringLiteral("select * from t"), aliases));
    EXPECT_TRUE(aliases.isEmpty());
    EXPECT_FALSE(ExtractAliases(QString(), aliases));
}

TEST(SqlCodec, ExtractOrderBy)
{
    // The body comes back without its keywords; a query without the clause and a blank text both
    // give an empty string.
    EXPECT_EQ(ExtractOrderBy(QStringLiteral("select a from t order by a, b desc")),
              QStringLiteral("a, b desc"));
    EXPECT_EQ(ExtractOrderBy(QStringLiteral("select a from t")), QString());
    EXPECT_EQ(ExtractOrderBy(QStringLiteral("   ")), QString());
}

TEST(SqlCodec, SetOrderByAndCompose)
{
    TSQLCodec forUpdate(QStringLiteral("SELECT a FROM t WHERE x = 1 FOR UPDATE"));
    // Composing writes each keyword in upper case on its own line, then the body, with an empty
    // line between clauses. The new ORDER BY goes in front of FOR UPDATE, where SQL wants it, and
    // the empty body of FOR UPDATE leaves the line break at the end.
    EXPECT_EQ(forUpdate.SetOrderBy(QStringLiteral("a")),
              QStringLiteral("SELECT\r\na\r\n\r\nFROM\r\nt\r\n\r\nWHERE\r\nx = 1\r\n\r\n"
                             "ORDER BY\r\na\r\n\r\nFOR UPDATE\r\n"));

    TSQLCodec plain(QStringLiteral("select a from t order by a"));
    // The calls build on each other, because the codec keeps the changed clauses: this one
    // replaces the order, the empty one removes the clause, and the last one adds it again.
    EXPECT_EQ(plain.SetOrderBy(QStringLiteral("b desc")),
              QStringLiteral("SELECT\r\na\r\n\r\nFROM\r\nt\r\n\r\nORDER BY\r\nb desc"));
    EXPECT_EQ(plain.SetOrderBy(QString()), QStringLiteral("SELECT\r\na\r\n\r\nFROM\r\nt"));
    EXPECT_EQ(plain.SetOrderBy(QStringLiteral("a")),
              QStringLiteral("SELECT\r\na\r\n\r\nFROM\r\nt\r\n\r\nORDER BY\r\na"));

    TSQLCodec twice(QStringLiteral("SELECT a FROM t UNION SELECT b FROM u"));
    // The clauses begin as 5:a|6:t|10:|5:b|6:u. With false just the first FROM goes; with true,
    // further down, both SELECTs go.
    twice.DeleteSection(skFrom, false);
    EXPECT_EQ(Describe(twice), QStringLiteral("5:a|10:|5:b|6:u"));
    twice.DeleteSection(skSelect, true);
    EXPECT_EQ(Describe(twice), QStringLiteral("10:|6:u"));
}

// Composed texts are SQL the database runs, and they keep a WITH clause in front.
TEST(SqlCodec, ComposedTextsRunOnSqlite)
{
    TempDatabase db(kSqliteCase);
    auto conn = db.Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, d DATE, \"from\" INT)"));
    // The rows become (1, 2021, 30), (2, 2019, 20) and (3, 2020, 10). Sorting by date gives 2, 3,
    // 1 and by "from" 3, 2, 1, so neither order can be mistaken for that of the ids.
    const char *days[] = {"2021-05-01", "2019-01-02", "2020-07-03"};
    for (int i = 0; i < 3; ++i)
        conn->ExecSql(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"),
                      {i + 1, QString::fromLatin1(days[i]), 30 - i * 10});
    // Returns the first column of the rows in the order the database delivers them.
    const auto ids = [&](const QString &sql) {
        QList<int> out;
        auto st = conn->Prepare(sql);
        st->Execute();
        while (st->Fetch()) out << st->Value(0).toInt();
        st->Close();
        return out;
    };
    struct Case {
        QString text;
        QString order;
        QList<int> ids;
    };
    // The second text has a line comment after its table: the composed text must break the line
    // before ORDER BY, or the comment would swallow it. In the third the ORDER BY sits in a block
    // comment, so a clause is added instead of one being replaced.
    const Case cases[] = {
        {QStringLiteral("WITH x AS (SELECT id, d FROM t WHERE id > 0) SELECT id FROM x"),
         QStringLiteral("d"),
         {2, 3, 1}},
        {QStringLiteral("SELECT id, strftime('%Y', d) y FROM t -- any FROM here\nORDER BY id"),
         QStringLiteral("y DESC"),
         {1, 3, 2}},
        {QStringLiteral("SELECT id FROM t WHERE \"from\" > 0 /* ORDER BY x */"),
         QStringLiteral("\"from\""),
         {3, 2, 1}},
    };
    for (const Case &c : cases) {
        TSQLCodec codec(c.text);
        const QString sql = codec.SetOrderBy(c.order);
        // A failure prints the composed SQL, which shows what the database was given.
        EXPECT_EQ(ids(sql), c.ids) << sql.toStdString();
    }
}
