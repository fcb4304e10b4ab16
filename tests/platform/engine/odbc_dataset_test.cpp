// Tables and queries of the engine over an ODBC data source: a temporary data source made for
// a SQLite file and reached through an alias of driver "ODBC".

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/odbc_sources.h"
#include "platform/engine/session.h"

namespace {

class OdbcDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        for (int i = 0; i < 5; ++i)
            odbc->ExecSql(QStringLiteral("INSERT INTO cust (name, city) VALUES (?, ?)"),
                          {QString::fromLatin1(names[i]),
                           i % 2 ? QStringLiteral("Oslo") : QStringLiteral("Rome")});
    }
    void TearDown() override
    {
        ShutdownEngine();
        m_sources.reset();
    }

    OdbcTestEnvironment m_env;
    QString m_file;
    std::unique_ptr<TAutoOdbc> m_sources;
    QString m_dsn;
};

TEST_F(OdbcDataSetTest, TableNavigatesEditsPostsLocatesAndDeletes)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("SHOP"));
    t.SetTableName(QStringLiteral("cust"));
    t.Open();
    EXPECT_TRUE(t.CanModify());
    EXPECT_EQ(ColumnValues(t, QStringLiteral("name")),
              (QStringList{"Ann", "Bob", "Cid", "Dee", "Eve"}));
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
        << "the key the data source made came back";
    t.Edit();
    t.FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Bern"));
    t.Post(); // found again by the key it was given
    ASSERT_TRUE(t.Locate(QStringLiteral("name"), QStringLiteral("Bob")));
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 2);
    t.Delete();
    EXPECT_FALSE(t.Locate(QStringLiteral("name"), QStringLiteral("Bob")));
    t.Close();

    TQuery q;
    q.SetDatabaseName(QStringLiteral("SHOP"));
    q.SetSQLText(QStringLiteral("SELECT name || '/' || city AS nc FROM cust ORDER BY id"));
    q.Open();
    EXPECT_EQ(ColumnValues(q, QStringLiteral("nc")),
              (QStringList{"Anna/Rome", "Cid/Rome", "Dee/Oslo", "Eve/Rome", "Fay/Bern"}));
}

TEST_F(OdbcDataSetTest, QueryParametersAreBoundNotSpliced)
{
    TQuery q;
    q.SetDatabaseName(QStringLiteral("SHOP"));
    q.SetSQLText(
        QStringLiteral("SELECT name FROM cust WHERE city = :city OR name = :name ORDER BY id"));
    q.ParamByName(QStringLiteral("city")).SetAsString(QStringLiteral("Oslo"));
    q.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("x' OR '1'='1"));
    q.Open();
    EXPECT_EQ(ColumnValues(q, QStringLiteral("name")), (QStringList{"Bob", "Dee"}));
    q.Close();

    TQuery upd;
    upd.SetDatabaseName(QStringLiteral("SHOP"));
    upd.SetSQLText(QStringLiteral("UPDATE cust SET city = :c WHERE id > :id"));
    upd.ParamByName(QStringLiteral("c")).SetAsString(QStringLiteral("Riga"));
    upd.ParamByName(QStringLiteral("id")).SetAsInteger(3);
    upd.ExecSQL();
    EXPECT_EQ(upd.RowsAffected(), 2);
}

TEST_F(OdbcDataSetTest, EngineErrorsReachTheDataSet)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("SHOP"));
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
    missing.SetDatabaseName(QStringLiteral("SHOP"));
    missing.SetTableName(QStringLiteral("nothing"));
    EXPECT_EQ(EngineCodeOf([&] { missing.Open(); }), ecTableNotFound);
}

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
    EXPECT_EQ(db.Execute(QStringLiteral("UPDATE cust SET city = city WHERE city = ?"),
                         {QStringLiteral("Rome")}),
              3)
        << "the rolled back delete left the rows";
    db.Close();

    const QStringList drivers = SqlDriverNames();
    EXPECT_TRUE(drivers.contains(QStringLiteral("ODBC")));
    EXPECT_EQ(FindSqlDriver(QStringLiteral("Odbc")), OdbcDriver());
}

} // namespace
