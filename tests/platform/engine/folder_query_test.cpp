// Queries whose DatabaseName is a plain folder: they run over the folder's table files as a
// STANDARD alias does, and their statements reach no file outside that folder.

#include "engine_test_util.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/table_file.h"

#include <QDir>

namespace {

// Builds a folder with a dBase and a Paradox table, puts one more table file beside that folder,
// and runs SQL with the folder's path as the database name. One test joins the two formats and
// reads the same folder through a TTable; the other sends statements that aim outside the folder
// and expects each to throw. The engine has to be started before the files are made, and it is
// restarted for each test so that no session state carries over.
class FolderQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ends an engine that an earlier test in this process may have left running.
        ShutdownEngine();
        StartEngine(QString());
        ASSERT_TRUE(QDir().mkpath(folder()));
        TFieldDefs cust;
        cust.Add(QStringLiteral("ID"), ftInteger);
        cust.Add(QStringLiteral("NAME"), ftString, 20);
        auto c = CreateTableFile(folder() + QStringLiteral("/customer.dbf"), cust);
        const char *names[] = {"Adams", "Baker", "Clark"};
        for (int i = 0; i < 3; ++i) {
            TRowValues r{i + 1, QString::fromLatin1(names[i])};
            c->AppendRecord(r);
        }
        TFieldDefs ord;
        ord.Add(QStringLiteral("CUST"), ftInteger);
        ord.Add(QStringLiteral("AMOUNT"), ftFloat);
        auto o = CreateTableFile(folder() + QStringLiteral("/orders.db"), ord);
        // Customer 1 has 10.5 + 20 = 30.5, customer 3 has 7.25 and customer 2 has no order, so the
        // inner join leaves Baker out.
        const double amounts[][2] = {{1, 10.5}, {1, 20}, {3, 7.25}};
        for (const auto &a : amounts) {
            // The array holds doubles only, so the customer number is turned back into an int for
            // the integer field CUST.
            TRowValues r{int(a[0]), a[1]};
            o->AppendRecord(r);
        }
        // A table file beside the folder, which the folder's statements must not reach.
        auto outside = CreateTableFile(m_dir.filePath(QStringLiteral("secret.dbf")), cust);
        TRowValues r{99, QStringLiteral("hidden")};
        outside->AppendRecord(r);
    }
    void TearDown() override { ShutdownEngine(); }

    QString folder() const { return m_dir.filePath(QStringLiteral("data")); }

    // Deletes the folder in its destructor, which runs after TearDown has shut the engine down.
    QTemporaryDir m_dir;
};

TEST_F(FolderQueryTest, JoinsADBaseAndAParadoxTableOfTheFolder)
{
    TQuery q;
    q.SetDatabaseName(folder());
    q.SetSQLText(QStringLiteral(
        "SELECT c.name, SUM(o.amount) AS total FROM customer c "
        "JOIN orders o ON o.cust = c.id WHERE c.id >= :least GROUP BY c.name ORDER BY c.name"));
    // With the value 1 the condition keeps all three customers: the parameter has to be bound for
    // the query to run, but it does not change the totals.
    q.ParamByName(QStringLiteral("least")).SetAsInteger(1);
    q.Open();
    QStringList got;
    for (q.First(); !q.Eof(); q.Next())
        got << QStringLiteral("%1=%2").arg(
            q.FieldByName(QStringLiteral("name"))->AsString(),
            QString::number(q.FieldByName(QStringLiteral("total"))->AsFloat()));
    EXPECT_EQ(got, (QStringList{QStringLiteral("Adams=30.5"), QStringLiteral("Clark=7.25")}));
    ASSERT_NE(q.Database(), nullptr);
    EXPECT_EQ(q.Database()->ResolvedDriverName(), QStringLiteral("STANDARD"));
    q.Close();

    TTable t; // the same folder still serves tables over their files
    t.SetDatabaseName(folder());
    t.SetTableName(QStringLiteral("orders.db"));
    t.Open();
    EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(FolderQueryTest, StatementsReachNoFileOutsideTheFolder)
{
    QString quoted = m_dir.filePath(QStringLiteral("secret.dbf"));
    // A quote in the temporary path would end the SQL literal early; doubled, o'x is written as
    // o''x and stays one text.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString attach = m_dir.filePath(QStringLiteral("other.sqlite"));
    // The database exists before ATTACH names it, so a refusal cannot be put down to a missing
    // file.
    SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), attach}});
    const QString statements[] = {
        QStringLiteral("CREATE VIRTUAL TABLE temp.stolen USING lv_tablefile('%1')").arg(quoted),
        QStringLiteral("ATTACH DATABASE '%1' AS other").arg(attach),
        QStringLiteral("SELECT * FROM secret"),
    };
    for (const QString &sql : statements) {
        // A new query for each statement, so a failed one leaves nothing behind in the object that
        // runs the next.
        TQuery q;
        q.SetDatabaseName(folder());
        q.SetSQLText(sql);
        EXPECT_THROW(q.ExecSQL(), EDatabaseError) << sql.toStdString();
    }
    TQuery plain; // nor does an ordinary SQLite database read table files by path
    plain.SetDatabaseName(attach);
    plain.SetSQLText(statements[0]);
    EXPECT_THROW(plain.ExecSQL(), EDatabaseError);

    // Run after the refused statements, so it also shows that they left the folder usable and its
    // three customers in place.
    TQuery check;
    check.SetDatabaseName(folder());
    check.SetSQLText(QStringLiteral("SELECT COUNT(*) AS n FROM customer"));
    check.Open();
    EXPECT_EQ(check.FieldByName(QStringLiteral("n"))->AsInteger(), 3)
        << "the folder's own tables still answer";
}

} // namespace
