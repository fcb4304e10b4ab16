// A query whose date parameter comes from its master's date field finds the rows of that date,
// on both SQL drivers (SQLite keeps dates as text, Firebird as dates).

#include "engine_test_util.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"

namespace {

// Each test gets a fresh engine and a fresh temporary database with two tables. The alias DATEDB
// is the one link between them: the tables and queries below reach the data by that name and not
// through a connection.
class QueryMasterDateTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        // The engine is process-wide, so one that an earlier test left running is stopped before
        // this one starts.
        ShutdownEngine();
        StartEngine(QString());
        m_db = std::make_unique<TempDatabase>(GetParam());
        m_db->AddAlias(QStringLiteral("DATEDB"));
        auto conn = m_db->Connect();
        // The type of seen comes from the driver case because the two drivers have no common name
        // for a date with a time.
        conn->ExecSql(QStringLiteral("CREATE TABLE days (id INTEGER NOT NULL PRIMARY KEY, "
                                     "d DATE, seen %1)")
                          .arg(QLatin1String(GetParam().DateTimeType)));
        conn->ExecSql(QStringLiteral("CREATE TABLE visits (id INTEGER NOT NULL PRIMARY KEY, "
                                     "d DATE, seen %1, who VARCHAR(20))")
                          .arg(QLatin1String(GetParam().DateTimeType)));
    }
    // The engine stops here, before m_db is destroyed along with the fixture, so it goes while the
    // database still exists.
    void TearDown() override { ShutdownEngine(); }

    /// Rows written through the engine, so each driver stores its dates in its own form.
    static void Fill(const QString &table, const QList<QVariantList> &rows)
    {
        TTable t;
        t.SetDatabaseName(QStringLiteral("DATEDB"));
        t.SetTableName(table);
        t.Open();
        // Values go to the columns by position, so a row must follow the order of the CREATE
        // TABLE.
        for (const QVariantList &row : rows) t.AppendRecord(row);
    }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_P(QueryMasterDateTest, ADateFromTheMasterFindsTheRowsOfThatDate)
{
    const QDate first(2021, 3, 4), second(2021, 3, 5);
    const QDateTime noon(first, QTime(12, 30));
    Fill(QStringLiteral("days"), {{1, first, noon}, {2, second, QDateTime(second, QTime(8, 0))}});
    Fill(QStringLiteral("visits"),
         {{1, first, noon, QStringLiteral("Ann")},
          {2, first, QDateTime(first, QTime(9, 0)), QStringLiteral("Bob")},
          {3, second, QDateTime(second, QTime(8, 0)), QStringLiteral("Cid")}});
    TTable master;
    master.SetDatabaseName(QStringLiteral("DATEDB"));
    master.SetTableName(QStringLiteral("days"));
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);

    struct Case {
        const char *sql;
        int masterId;
        QStringList who;
    };
    // Master row 1 holds 4 March 2021 at 12:30. By d it finds Ann and Bob, who share the day; by
    // seen it finds Ann alone, as Bob came at 9:00.
    const Case cases[] = {
        {"SELECT who FROM visits WHERE d = :d ORDER BY id", 1, {"Ann", "Bob"}},
        {"SELECT who FROM visits WHERE d = :d ORDER BY id", 2, {"Cid"}},
        {"SELECT who FROM visits WHERE seen = :seen ORDER BY id", 1, {"Ann"}},
    };
    for (const Case &c : cases) {
        // The master has to stand on its row before the query opens, since :d and :seen take their
        // values from its current record's fields of the same names.
        ASSERT_TRUE(master.Locate(QStringLiteral("id"), c.masterId));
        TQuery q;
        q.SetDatabaseName(QStringLiteral("DATEDB"));
        q.SetSQLText(QString::fromLatin1(c.sql));
        q.SetDataSource(&source);
        q.Open();
        EXPECT_EQ(ColumnValues(q, QStringLiteral("who")), c.who) << c.sql << " " << c.masterId;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueryMasterDateTest,
                         ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
