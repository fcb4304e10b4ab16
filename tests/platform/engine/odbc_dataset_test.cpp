// What only ODBC data sources have: a data source opened read-only, and a database reached by
// the driver's name and a connection string (a temporary data source made for a SQLite file).
// Tables and queries over an ODBC data source are a case of the per-driver data set tests.

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/odbc_sources.h"
#include "platform/engine/session.h"

namespace {

// Runs the engine's database and table classes over ODBC against a small SQLite table. SetUp
// restarts the engine, registers a temporary data source for the file, points the alias SHOP at
// it, and creates and fills the table through a direct driver connection. One test adds a second
// alias for the same source with a read-only open mode; the other bypasses data source names and
// connects with a driver name and file path. TearDown shuts the engine down before it lets go of
// the data source.
class OdbcDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Begins from a stopped engine, whatever an earlier test in the same process left running.
        ShutdownEngine();
        StartEngine(QString());
        m_file = m_env.Folder() + QStringLiteral("/shop.db");
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), m_file}});
        m_sources = std::make_unique<TAutoOdbc>();
        m_dsn = m_sources->CreateDSN(QStringLiteral("SQLite3"), m_file,
                                     QStringLiteral("Database=") + m_file);
        EngineConfig().AddAlias(QStringLiteral("SHOP"), QStringLiteral("ODBC"),
                                {QStringLiteral("ODBC DSN=") + m_dsn});
        auto odbc = OdbcDriver()->Connect({{QStringLiteral("ODBC DSN"), m_dsn}});
        odbc->ExecSql(QStringLiteral("CREATE TABLE cust (id INTEGER PRIMARY KEY, name VARCHAR(40) "
                                     "NOT NULL, city VARCHAR(40))"));
        const char *names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
        // Even indexes get Rome and odd ones Oslo, so Ann, Cid and Eve live in Rome. The
        // transaction test relies on that count of three.
        for (int i = 0; i < 5; ++i)
            odbc->ExecSql(QStringLiteral("INSERT INTO cust (name, city) VALUES (?, ?)"),
                          {QString::fromLatin1(names[i]),
                           i % 2 ? QStringLiteral("Oslo") : QStringLiteral("Rome")});
    }
    void TearDown() override
    {
        ShutdownEngine();
        // The source goes after the engine, so nothing in the engine still uses the name when it
        // is removed.
        m_sources.reset();
    }

    OdbcTestEnvironment m_env;
    QString m_file;
    std::unique_ptr<TAutoOdbc> m_sources;
    QString m_dsn;
};

TEST_F(OdbcDataSetTest, ReadOnlyDataSourceGivesReadOnlyTables)
{
    EngineConfig().AddAlias(
        QStringLiteral("SHOPRO"), QStringLiteral("ODBC"),
        {QStringLiteral("ODBC DSN=") + m_dsn, QStringLiteral("OPEN MODE=READ ONLY")});
    TTable t;
    t.SetDatabaseName(QStringLiteral("SHOPRO"));
    t.SetTableName(QStringLiteral("cust"));
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_EQ(ColumnValues(t, QStringLiteral("name")).size(), 5);
    EXPECT_THROW(t.Edit(), EDatabaseError);
    EXPECT_THROW(t.Append(), EDatabaseError);
}

} // namespace

namespace {

TEST_F(OdbcDataSetTest, DatabaseByDriverNameWithTransactionsAndTableNames)
{
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("ShopByDriver"));
    db.SetDriverName(QStringLiteral("odbc"));
    // The path goes through OdbcConnectValue because a character such as a semicolon in it would
    // otherwise end the Database attribute early.
    db.Params().SetValues(QStringLiteral("CONNECT STRING"),
                          QStringLiteral("DRIVER=SQLite3;Database=") + OdbcConnectValue(m_file));
    db.Open();
    EXPECT_TRUE(db.IsSQLBased());
    TStringList names;
    db.GetTableNames(&names);
    EXPECT_EQ(names.ToStringList(), (QStringList{"cust"}));
    db.StartTransaction();
    db.Execute(QStringLiteral("DELETE FROM cust WHERE city = :c"), {QStringLiteral("Rome")});
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    // Setting city to itself leaves the data alone but still counts the matching rows: 3 after a
    // working rollback, 0 if the delete had stuck. It also covers a positional parameter, where
    // the delete used a named one.
    EXPECT_EQ(db.Execute(QStringLiteral("UPDATE cust SET city = city WHERE city = ?"),
                         {QStringLiteral("Rome")}),
              3)
        << "the rolled back delete left the rows";
    db.Close();

    const QStringList drivers = SqlDriverNames();
    EXPECT_TRUE(drivers.contains(QStringLiteral("ODBC")));
    // The lookup ignores case: the list holds "ODBC", this asks for "Odbc", and the database above
    // was opened with "odbc".
    EXPECT_EQ(FindSqlDriver(QStringLiteral("Odbc")), OdbcDriver());
}

} // namespace
