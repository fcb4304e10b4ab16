// TTable, TQuery, TStoredProc and TUpdateSQL over real SQLite and Firebird databases and over
// an ODBC data source (a temporary one made for a SQLite file): the same behaviour table runs
// once per driver.

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/odbc_sources.h"
#include "platform/engine/session.h"

#include <functional>

namespace {

// The ODBC driver over the SQLite ODBC driver: the database is a SQLite file, made and filled
// through SQLite, which the tables and queries reach through a data source.
const DriverCase kOdbcCase{"ODBC", "INTEGER",   "VARCHAR(40)",        "BLOB",
                           "TEXT", "TIMESTAMP", "INTEGER PRIMARY KEY"};

bool IsOdbc(const DriverCase &c)
{
    return QLatin1String(c.Name) == QLatin1String(kOdbcCase.Name);
}

class DbTablesTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        const DriverCase &c = GetParam();
        if (IsOdbc(c)) {
            m_odbcEnv = std::make_unique<OdbcTestEnvironment>();
            m_db = std::make_unique<TempDatabase>(kSqliteCase);
            m_sources = std::make_unique<TAutoOdbc>();
            m_dsn = m_sources->CreateDSN(QStringLiteral("SQLite3"), m_db->Path(),
                                         QStringLiteral("Database=") + m_db->Path());
            EngineConfig().AddAlias(QStringLiteral("TESTDB"), QString::fromLatin1(c.Name),
                                    {QStringLiteral("ODBC DSN=") + m_dsn});
        } else {
            m_db = std::make_unique<TempDatabase>(c);
            m_db->AddAlias(QStringLiteral("TESTDB"));
        }
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE cust (id %1, name %2 NOT NULL, city %2)")
                          .arg(QLatin1String(c.AutoIncKey), QLatin1String(c.TextType)));
        conn->ExecSql(
            QStringLiteral(
                "CREATE TABLE orders (id %1, cust_id %2 NOT NULL, amount DOUBLE PRECISION)")
                .arg(QLatin1String(c.AutoIncKey), QLatin1String(c.IntType)));
        const char *names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
        for (int i = 0; i < 5; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO cust (name, city) VALUES (?, ?)"),
                          {QString::fromLatin1(names[i]),
                           i % 2 ? QStringLiteral("Oslo") : QStringLiteral("Rome")});
        for (int i = 0; i < 6; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO orders (cust_id, amount) VALUES (?, ?)"),
                          {1 + i % 3, 10.0 * (i + 1)});
    }
    void TearDown() override
    {
        ShutdownEngine();
        m_sources.reset();
    }

    std::unique_ptr<OdbcTestEnvironment> m_odbcEnv;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TAutoOdbc> m_sources; // the data source of the ODBC case
    QString m_dsn;
};

TEST_P(DbTablesTest, TableOpensEditsPostsAndDeletes)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("cust"));
    t.Open();
    EXPECT_TRUE(t.CanModify());
    EXPECT_EQ(ColumnValues(t, QStringLiteral("name")),
              (QStringList{"Ann", "Bob", "Cid", "Dee", "Eve"}));
    ASSERT_NE(t.Database(), nullptr);
    t.Last();
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Eve"));
    t.Prior();
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Dee"));

    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Anna"));
    t.Post();
    t.Append();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Fay"));
    t.FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Oslo"));
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 6)
        << "the key the database made came back";
    t.Edit();
    t.FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Bern"));
    t.Post(); // found again by the key it was given
    ASSERT_TRUE(t.Locate(QStringLiteral("name"), QStringLiteral("Bob")));
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 2);
    t.Delete();
    EXPECT_FALSE(t.Locate(QStringLiteral("name"), QStringLiteral("Bob")));
    t.Close();

    TQuery q;
    q.SetDatabaseName(QStringLiteral("TESTDB"));
    q.SetSQLText(QStringLiteral("SELECT name || '/' || city AS nc FROM cust ORDER BY id"));
    q.Open();
    EXPECT_EQ(ColumnValues(q, QStringLiteral("nc")),
              (QStringList{"Anna/Rome", "Cid/Rome", "Dee/Oslo", "Eve/Rome", "Fay/Bern"}));
}

TEST_P(DbTablesTest, QueryParametersAreBoundNotSpliced)
{
    TQuery q;
    q.SetDatabaseName(QStringLiteral("TESTDB"));
    q.SetSQLText(
        QStringLiteral("SELECT name FROM cust WHERE city = :city OR name = :name ORDER BY id"));
    q.ParamByName(QStringLiteral("city")).SetAsString(QStringLiteral("Oslo"));
    q.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("x' OR '1'='1"));
    q.Open();
    EXPECT_EQ(ColumnValues(q, QStringLiteral("name")), (QStringList{"Bob", "Dee"}));
    q.Close();

    TQuery upd;
    upd.SetDatabaseName(QStringLiteral("TESTDB"));
    upd.SetSQLText(QStringLiteral("UPDATE cust SET city = :c WHERE id > :id"));
    upd.ParamByName(QStringLiteral("c")).SetAsString(QStringLiteral("Riga"));
    upd.ParamByName(QStringLiteral("id")).SetAsInteger(3);
    upd.ExecSQL();
    EXPECT_EQ(upd.RowsAffected(), 2);
}

TEST_P(DbTablesTest, EngineErrorsReachTheCaller)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("cust"));
    t.Open();
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(2);
    EXPECT_EQ(EngineCodeOf([&] { t.Post(); }), ecKeyViolation);
    t.Cancel();
    t.Append();
    t.FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Kyiv"));
    EXPECT_THROW(t.Post(), EDatabaseError) << "a required field left empty";
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 5);

    TTable missing;
    missing.SetDatabaseName(QStringLiteral("TESTDB"));
    missing.SetTableName(QStringLiteral("nothing"));
    EXPECT_EQ(EngineCodeOf([&] { missing.Open(); }), ecTableNotFound);
    EXPECT_FALSE(missing.Exists());
    EXPECT_TRUE(t.Exists());
}

TEST_P(DbTablesTest, RangesFindKeyAndIndexOrder)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("orders"));
    t.SetIndexFieldNames(QStringLiteral("cust_id"));
    t.Open();
    t.SetRange({2}, {2});
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(ColumnValues(t, QStringLiteral("amount")), (QStringList{"20", "50"}));
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 6);
    EXPECT_TRUE(t.FindKey({3}));
    EXPECT_EQ(t.FieldByName(QStringLiteral("cust_id"))->AsInteger(), 3);
    EXPECT_FALSE(t.FindKey({9}));
}

TEST_P(DbTablesTest, OrderingAnOpenTableLeavesACurrentRecord)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("orders"));
    t.Open();
    t.Next();
    t.SetIndexFieldNames(QStringLiteral("amount"));
    ASSERT_FALSE(t.IsEmpty());
    EXPECT_GE(t.RecNo(), 1);
    EXPECT_FALSE(t.FieldByName(QStringLiteral("amount"))->IsNull());
    t.First();
    EXPECT_EQ(ColumnValues(t, QStringLiteral("amount")).size(), 6);
}

TEST_P(DbTablesTest, ClearingTheOrderWithEitherSetterGivesSourceOrder)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("orders"));
    t.Open();
    const QStringList source{"10", "20", "30", "40", "50", "60"};
    ASSERT_EQ(ColumnValues(t, QStringLiteral("amount")), source);
    const std::function<void()> clears[] = {[&] { t.SetIndexName(QString()); },
                                            [&] { t.SetIndexFieldNames(QString()); }};
    for (const auto &clear : clears) {
        t.SetIndexFieldNames(QStringLiteral("cust_id"));
        EXPECT_EQ(ColumnValues(t, QStringLiteral("cust_id")),
                  (QStringList{"1", "1", "2", "2", "3", "3"}));
        clear();
        EXPECT_TRUE(t.IndexFieldNames().isEmpty());
        EXPECT_TRUE(t.IndexName().isEmpty());
        EXPECT_EQ(ColumnValues(t, QStringLiteral("amount")), source);
    }
}

TEST_P(DbTablesTest, QueryParametersAndMasterDataSource)
{
    TTable master;
    master.SetDatabaseName(QStringLiteral("TESTDB"));
    master.SetTableName(QStringLiteral("cust"));
    master.Open();
    TDataSource src;
    src.SetDataSet(&master);

    TQuery q;
    q.SetDatabaseName(QStringLiteral("TESTDB"));
    q.SetSQLText(QStringLiteral(
        "SELECT amount FROM orders WHERE cust_id = :id AND amount > :least ORDER BY amount"));
    q.SetDataSource(&src);
    ASSERT_EQ(q.Params().Count(), 2);
    q.ParamByName(QStringLiteral("least")).SetAsFloat(15);
    master.Locate(QStringLiteral("name"), QStringLiteral("Ann"));
    q.Open();
    EXPECT_EQ(ColumnValues(q, QStringLiteral("amount")), (QStringList{"40"}))
        << "id from the master, least bound";
    q.Close();

    TQuery upd;
    upd.SetDatabaseName(QStringLiteral("TESTDB"));
    upd.SetSQLText(QStringLiteral("UPDATE orders SET amount = amount + :d WHERE cust_id = :c"));
    upd.ParamByName(QStringLiteral("d")).SetAsFloat(1);
    upd.ParamByName(QStringLiteral("c")).SetAsInteger(1);
    upd.ExecSQL();
    EXPECT_EQ(upd.RowsAffected(), 2);
}

TEST_P(DbTablesTest, LiveQueriesOfOneTableWriteBackByKey)
{
    TQuery q;
    q.SetDatabaseName(QStringLiteral("TESTDB"));
    q.SetSQLText(QStringLiteral("SELECT c.id, name FROM cust c WHERE city = :city ORDER BY id"));
    q.ParamByName(QStringLiteral("city")).SetAsString(QStringLiteral("Rome"));
    q.SetRequestLive(true);
    q.Open();
    ASSERT_TRUE(q.CanModify());
    EXPECT_EQ(ColumnValues(q, QStringLiteral("name")), (QStringList{"Ann", "Cid", "Eve"}));
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Cid")));
    q.Edit();
    q.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Cyd"));
    q.Post();
    q.First();
    q.Delete();
    q.Append();
    q.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Gus"));
    q.Post();
    EXPECT_GT(q.FieldByName(QStringLiteral("id"))->AsInteger(), 5) << "the generated key came back";
    q.Close();

    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("cust"));
    t.Open();
    EXPECT_EQ(ColumnValues(t, QStringLiteral("name")),
              (QStringList{"Bob", "Cyd", "Dee", "Eve", "Gus"}));
    ASSERT_TRUE(t.Locate(QStringLiteral("name"), QStringLiteral("Gus")));
    EXPECT_TRUE(t.FieldByName(QStringLiteral("city"))->IsNull())
        << "columns the query does not read keep their default";
}

TEST_P(DbTablesTest, QueriesThatCannotBeLiveStayReadOnly)
{
    const char *const texts[] = {
        "SELECT id, name FROM cust", // not asked to be live
        "SELECT c.id, o.amount FROM cust c JOIN orders o ON o.cust_id = c.id",
        "SELECT id, upper(name) AS name FROM cust",
        "SELECT DISTINCT id, name FROM cust",
        "SELECT name FROM cust", // the key is not read
        "SELECT cust_id, count(*) FROM orders GROUP BY cust_id",
        "SELECT id FROM cust WHERE id IN (SELECT cust_id FROM orders)",
    };
    bool first = true;
    for (const char *text : texts) {
        TQuery q;
        q.SetDatabaseName(QStringLiteral("TESTDB"));
        q.SetSQLText(QString::fromLatin1(text));
        q.SetRequestLive(!first);
        first = false;
        q.Open();
        EXPECT_FALSE(q.CanModify()) << text;
        EXPECT_THROW(q.Edit(), EDatabaseError) << text;
    }
}

TEST_P(DbTablesTest, CachedUpdatesThroughAnUpdateObject)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("cust"));
    TUpdateSQL us;
    us.ModifySQL().SetText(QStringLiteral("UPDATE cust SET city = :city WHERE id = :OLD_id"));
    us.DeleteSQL().SetText(QStringLiteral("DELETE FROM cust WHERE id = :OLD_id"));
    t.SetCachedUpdates(true);
    t.SetUpdateObject(&us);
    t.Open();
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Pisa"));
    t.Post();
    t.Last();
    t.Delete();

    TQuery check;
    check.SetDatabaseName(QStringLiteral("TESTDB"));
    check.SetSQLText(QStringLiteral("SELECT city FROM cust ORDER BY id"));
    check.Open();
    EXPECT_EQ(ColumnValues(check, QStringLiteral("city")).first(), QStringLiteral("Rome"))
        << "nothing written yet";
    check.Close();

    t.ApplyUpdates();
    t.CommitUpdates();
    check.Open();
    EXPECT_EQ(ColumnValues(check, QStringLiteral("city")),
              (QStringList{"Pisa", "Oslo", "Rome", "Oslo"}));
}

TEST_P(DbTablesTest, CreateAndDeleteTableFromDefinitions)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("TESTDB"));
    t.SetTableName(QStringLiteral("made"));
    t.FieldDefs().Add(QStringLiteral("K"), ftInteger, 0, true);
    t.FieldDefs().Add(QStringLiteral("V"), ftString, 12);
    t.IndexDefs().Add(QString(), QStringLiteral("K"), {ixPrimary});
    EXPECT_FALSE(t.Exists());
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    EXPECT_NE(EngineCodeOf([&] { t.CreateTable(); }), 0);
    t.Open();
    t.AppendRecord({1, QStringLiteral("one")});
    t.EmptyTable();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
}

TEST_P(DbTablesTest, StoredProcedures)
{
    TStoredProc sp;
    sp.SetDatabaseName(QStringLiteral("TESTDB"));
    sp.SetStoredProcName(QStringLiteral("ORDER_TOTAL"));
    // SQLite has no stored procedures, also when it is reached through ODBC.
    if (QLatin1String(GetParam().Name) == QLatin1String("SQLITE") || IsOdbc(GetParam())) {
        EXPECT_EQ(EngineCodeOf([&] { sp.Prepare(); }), ecNotSupported);
        return;
    }
    TQuery ddl;
    ddl.SetDatabaseName(QStringLiteral("TESTDB"));
    ddl.SetParamCheck(false); // the body's own :names are not parameters of this statement
    ddl.SetSQLText(QStringLiteral(
        "CREATE PROCEDURE ORDER_TOTAL (C INTEGER) RETURNS (TOTAL DOUBLE PRECISION) AS "
        "BEGIN SELECT SUM(amount) FROM orders WHERE cust_id = :C INTO :TOTAL; END"));
    ddl.ExecSQL();
    sp.Prepare();
    sp.ParamByName(QStringLiteral("C")).SetAsInteger(1);
    sp.ExecProc();
    EXPECT_DOUBLE_EQ(sp.ParamByName(QStringLiteral("TOTAL")).AsFloat(), 50.0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbTablesTest,
                         ::testing::Values(kSqliteCase, kFirebirdCase, kOdbcCase),
                         [](const auto &info) { return std::string(info.param.Name); });

// Opening a table of ten million rows and reading its first rows fetches a few blocks;
// counting asks the engine and going to the last row seeks there.
TEST(DbTablesLaziness, OpeningABigTableReadsAFewBlocks)
{
    ShutdownEngine();
    StartEngine(QString());
    TempDatabase db(kSqliteCase);
    {
        auto conn = db.Connect();
        conn->ExecSql(QStringLiteral("PRAGMA synchronous = OFF")); // a throw-away file: no syncing
        conn->ExecSql(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, a INTEGER)"));
        conn->ExecSql(QStringLiteral(
            "INSERT INTO big (id, a) SELECT x, x % 1000 FROM "
            "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) "
            "SELECT x FROM c)"));
    }
    TTable t;
    t.SetDatabaseName(db.Path());
    t.SetTableName(QStringLiteral("big"));
    t.Open();
    int read = 0;
    for (t.First(); !t.Eof() && read < 50; t.Next()) ++read;
    EXPECT_EQ(read, 50);
    EXPECT_LE(t.FetchedCount(), 3 * t.PacketRecords());
    EXPECT_LE(t.RowsReadFromDriver(), 3 * t.PacketRecords());
    EXPECT_FALSE(t.AllFetched());

    EXPECT_EQ(t.RecordCount(), 10000000);
    EXPECT_LE(t.FetchedCount(), 3 * t.PacketRecords()) << "counted by the engine";
    t.Last();
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 10000000);
    EXPECT_EQ(t.RecNo(), 10000000);
    EXPECT_LE(t.FetchedCount(), 5 * t.PacketRecords()) << "Last seeks to the end";
    EXPECT_LE(t.HeldCount(), t.MaxBlocks() * t.PacketRecords());
    t.MoveBy(-250);
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 10000000 - 250);
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 1);
}

} // namespace
