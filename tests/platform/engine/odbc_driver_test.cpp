// The ODBC driver against a real data source: the SQLite ODBC driver over a SQLite file made in
// a temp folder, reached by a connection string, a data source name and through the engine's
// databases and data sets.

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/session.h"
#include "platform/engine/table_ops.h"

#include <QDate>
#include <QDateTime>

namespace {

// Exercises the ODBC driver from connecting, through statements, catalog and transactions, to the
// translation of errors into engine codes. The fixture creates a SQLite file with two tables and a
// view and keeps one connection open on it. The connect parameters are kept too, so a test can
// open a second connection to the same file or change a login value and try again. The tests of
// value quoting and of SQL state mapping at the end call plain functions and need no data source.
class OdbcDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file = m_env.Folder() + QStringLiteral("/data.db");
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), m_file}});
        // The Timeout attribute limits how long the SQLite driver waits on a locked file. The lock
        // conflict test depends on it, since its write has to give up while the other connection
        // still holds the lock.
        m_params[QStringLiteral("CONNECT STRING")] =
            QStringLiteral("DRIVER=SQLite3;Database=%1;Timeout=50").arg(m_file);
        m_conn = OdbcDriver()->Connect(m_params);
        // The constraints serve the error mapping test: id can collide, name refuses NULL and
        // score refuses negatives. A NULL score passes the check, which is why inserts may leave
        // it out.
        m_conn->ExecSql(QStringLiteral(
            "CREATE TABLE master (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, "
            "score INTEGER CHECK (score >= 0))"));
        // A key over two columns lets the catalog test check that the fields of one index come
        // back together and in key order.
        m_conn->ExecSql(QStringLiteral(
            "CREATE TABLE detail (a INTEGER NOT NULL, b VARCHAR(10) NOT NULL, note VARCHAR(20), "
            "PRIMARY KEY (a, b))"));
        m_conn->ExecSql(QStringLiteral("CREATE UNIQUE INDEX detail_note ON detail (note)"));
        m_conn->ExecSql(QStringLiteral("CREATE VIEW names AS SELECT name FROM master"));
        // Ids 1 to 5 are taken with scores 10 to 50, so tests that add rows of their own use
        // higher ids.
        for (int i = 1; i <= 5; ++i)
            m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name, score) VALUES (?, ?, ?)"),
                            {i, QStringLiteral("name %1").arg(i), i * 10});
    }

    // Runs a query on the given connection and returns the whole result as lists of values.
    // Parameters are bound by zero-based position before Execute. Taking the connection as an
    // argument lets a test look at the file from a second connection.
    static QList<QVariantList> rows(TSqlConnection *c, const QString &sql,
                                    const QVariantList &params = {})
    {
        auto st = c->Prepare(sql);
        for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
        st->Execute();
        QList<QVariantList> out;
        while (st->Fetch()) {
            QVariantList row;
            for (int i = 0; i < st->ColumnCount(); ++i) row << st->Value(i);
            out << row;
        }
        return out;
    }

    OdbcTestEnvironment m_env;
    QString m_file;
    TConnectParams m_params;
    std::unique_ptr<TSqlConnection> m_conn;
};

TEST_F(OdbcDriverTest, ValuesRoundTripThroughBoundParameters)
{
    m_conn->ExecSql(QStringLiteral(
        "CREATE TABLE vals (k INTEGER PRIMARY KEY, i INTEGER, big BIGINT, s VARCHAR(60), "
        "f DOUBLE, d DATE, ts TIMESTAMP, b BLOB, m TEXT, flag BIT)"));
    // The length is explicit because the data starts with a zero byte, where a plain C string
    // would end. It counts 4 escaped bytes, the 7 characters of " binary" and the literal's
    // closing zero, 12 in all, so the value also ends in a zero byte.
    const QByteArray bytes("\x00\x01\xfe\xff binary", 12);
    // The non-Latin text comes after 20000 characters, so both a read that stops early and a wrong
    // text encoding show up in the comparison.
    const QString memo = QString(20000, QLatin1Char('x')) + QStringLiteral(" Съешь же ещё end");
    // A quote and a statement separator in a value stay data: nothing is spliced into SQL.
    const QString tricky = QStringLiteral("O'Hara'); DROP TABLE vals; -- Ärger");
    // A leap day with a fraction of a second: the 250 milliseconds must survive the trip as well.
    const QDateTime ts(QDate(2024, 2, 29), QTime(13, 45, 7, 250));
    // The values follow the column order of the table. The shifted number, 2 to the power 40, does
    // not fit in 32 bits, so narrowing it on the way in or out would be noticed.
    m_conn->ExecSql(
        QStringLiteral("INSERT INTO vals VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {1, -42, qlonglong(1) << 40, tricky, 2.5, QDate(1999, 12, 31), ts, bytes, memo, true});
    // An invalid variant is bound as NULL. The second row exists to read that back.
    m_conn->ExecSql(QStringLiteral("INSERT INTO vals (k, i) VALUES (?, ?)"), {2, QVariant()});

    auto st = m_conn->Prepare(
        QStringLiteral("SELECT i, big, s, f, d, ts, b, m, flag FROM vals ORDER BY k"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toInt(), -42);
    EXPECT_EQ(st->Value(1).toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(st->Value(2).toString(), tricky);
    EXPECT_DOUBLE_EQ(st->Value(3).toDouble(), 2.5);
    EXPECT_EQ(st->Value(4).toDate(), QDate(1999, 12, 31));
    EXPECT_EQ(st->Value(5).toDateTime(), ts);
    EXPECT_EQ(st->Value(6).toByteArray(), bytes);
    EXPECT_EQ(st->Value(7).toString(), memo);
    EXPECT_EQ(st->Value(8).toBool(), true);
    const struct {
        int Column;
        TFieldType Type;
    } types[] = {{0, ftInteger},  {1, ftLargeint}, {2, ftString}, {3, ftFloat},  {4, ftDate},
                 {5, ftDateTime}, {6, ftBlob},     {7, ftMemo},   {8, ftBoolean}};
    // The types follow the declared column types, so BIT gives a boolean and TEXT a memo rather
    // than a plain string.
    for (const auto &t : types)
        EXPECT_EQ(st->Column(t.Column).DataType, t.Type) << st->Column(t.Column).Name.toStdString();
    EXPECT_EQ(st->Column(2).Size, 60);
    ASSERT_TRUE(st->Fetch());
    EXPECT_FALSE(st->Value(0).isValid()) << "NULL comes back as an invalid variant";
    EXPECT_FALSE(st->Fetch());
    EXPECT_TRUE(m_conn->TableNames(false).contains(QStringLiteral("vals")))
        << "the quote in the value stayed data";
}

TEST_F(OdbcDriverTest, CatalogListsTablesColumnsAndKeys)
{
    // The view is listed along with the tables, and the expected list is in name order.
    EXPECT_EQ(m_conn->TableNames(false), (QStringList{"detail", "master", "names"}));
    const QList<TSqlColumn> cols = m_conn->TableColumns(QStringLiteral("master"));
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].Name, QStringLiteral("id"));
    EXPECT_EQ(cols[1].Name, QStringLiteral("name"));
    EXPECT_EQ(cols[1].DataType, ftString);
    EXPECT_EQ(cols[1].Size, 40);
    EXPECT_TRUE(cols[1].Required);
    EXPECT_FALSE(cols[2].Required);
    // Asking for the columns of an unknown table gives an empty list, not an exception.
    EXPECT_TRUE(m_conn->TableColumns(QStringLiteral("no_such_table")).isEmpty());

    const QList<TSqlIndex> ix = m_conn->TableIndexes(QStringLiteral("detail"));
    // A lower bound, so further indexes reported by the data source do not fail the test. The
    // checks below need the primary key to come first, while the unique index may stand anywhere
    // after it.
    ASSERT_GE(ix.size(), 2);
    EXPECT_TRUE(ix[0].Primary);
    EXPECT_EQ(ix[0].Fields, (QStringList{"a", "b"}));
    bool uniqueNote = false;
    for (const TSqlIndex &i : ix)
        uniqueNote = uniqueNote || (i.Unique && !i.Primary && i.Fields == QStringList{"note"});
    EXPECT_TRUE(uniqueNote);
}

TEST_F(OdbcDriverTest, CreatedTableUsesTheDataSourcesTypeNames)
{
    TFieldDefs fields;
    fields.Add(QStringLiteral("ID"), ftInteger, 0, true);
    fields.Add(QStringLiteral("NAME"), ftString, 30, true);
    fields.Add(QStringLiteral("BORN"), ftDate);
    fields.Add(QStringLiteral("SEEN"), ftDateTime);
    fields.Add(QStringLiteral("SCORE"), ftFloat);
    fields.Add(QStringLiteral("NOTES"), ftMemo);
    fields.Add(QStringLiteral("PHOTO"), ftBlob);
    fields.Add(QStringLiteral("BIG"), ftLargeint);
    TIndexDefs indexes;
    // The primary key index is given no name; the check at the end finds it by position and by its
    // field.
    indexes.Add(QString(), QStringLiteral("ID"), {ixPrimary, ixUnique});
    CreateSqlTable(m_conn.get(), QStringLiteral("PEOPLE"), fields, indexes);

    const QList<TSqlColumn> cols = m_conn->TableColumns(QStringLiteral("PEOPLE"));
    ASSERT_EQ(cols.size(), fields.Count());
    // Each type has to survive two translations: from field type to a type name of the data source
    // when the table is created, and back when its columns are read. A memo created as a short
    // string type, for example, would come back as ftString and fail here.
    for (int i = 0; i < fields.Count(); ++i)
        EXPECT_EQ(cols[i].DataType, fields[i].DataType) << fields[i].Name.toStdString();
    EXPECT_EQ(cols[1].Size, 30);
    EXPECT_TRUE(cols[1].Required);
    EXPECT_EQ(m_conn->TableIndexes(QStringLiteral("PEOPLE")).value(0).Fields, (QStringList{"ID"}));
}

TEST_F(OdbcDriverTest, TransactionsRollBackAndCommit)
{
    ASSERT_TRUE(m_conn->Capabilities().Transactions);
    // Three inserts cover the three outcomes: row 10 is rolled back, row 11 is committed, and row
    // 12 is written with no transaction open.
    m_conn->StartTransaction(tiReadCommitted);
    EXPECT_TRUE(m_conn->InTransaction());
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (10, 'ten')"));
    m_conn->Rollback();
    EXPECT_FALSE(m_conn->InTransaction());
    m_conn->StartTransaction(tiReadCommitted);
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (11, 'eleven')"));
    m_conn->Commit();
    m_conn->ExecSql(
        QStringLiteral("INSERT INTO master (id, name) VALUES (12, 'twelve')")); // autocommit again

    // A second connection sees what really reached the file. Reading through m_conn would also
    // show changes it had not committed yet.
    auto other = OdbcDriver()->Connect(m_params);
    EXPECT_EQ(
        rows(other.get(), QStringLiteral("SELECT id FROM master WHERE id > ? ORDER BY id"), {5}),
        (QList<QVariantList>{{11}, {12}}));
    // ExecSql returns the number of affected rows: rows 11 and 12 match here, and the delete below
    // matches none, which is a result of 0 and not an error.
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("UPDATE master SET score = ? WHERE id > ?"), {1, 10}),
              2);
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("DELETE FROM master WHERE id = ?"), {99}), 0);
}

// One statement that must fail and the engine code expected for it; What names the case in the
// failure output.
struct OdbcErrorCase {
    const char *What;
    const char *Sql;
    int Code;
};

TEST_F(OdbcDriverTest, FailuresMapOntoEngineCodes)
{
    // The first three are all constraint failures, yet each must arrive as its own code, so the
    // driver has to tell them apart.
    const OdbcErrorCase cases[] = {
        {"duplicate primary key", "INSERT INTO master (id, name) VALUES (1, 'again')",
         ecKeyViolation},
        {"NOT NULL column left empty", "INSERT INTO master (id, name) VALUES (7, NULL)",
         ecRequiredFieldMissing},
        {"check constraint", "INSERT INTO master (id, name, score) VALUES (8, 'x', -1)",
         ecCheckFailed},
        {"unknown table", "SELECT * FROM no_such_table", ecTableNotFound},
    };
    for (const OdbcErrorCase &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(EngineCodeOf([&] { m_conn->ExecSql(QString::fromLatin1(c.Sql)); }), c.Code);
    }
    EXPECT_EQ(rows(m_conn.get(), QStringLiteral("SELECT COUNT(*) FROM master")),
              (QList<QVariantList>{{5}}))
        << "failed statements changed nothing";
}

TEST_F(OdbcDriverTest, WriteAgainstAnotherConnectionsLockIsALockConflict)
{
    auto other = OdbcDriver()->Connect(m_params);
    other->StartTransaction(tiReadCommitted);
    // SQLite locks the whole file for writing, not single rows. Holding row 1 therefore blocks the
    // update of row 2 on the other connection.
    other->ExecSql(QStringLiteral("UPDATE master SET name = 'held' WHERE id = 1"));
    EXPECT_EQ(EngineCodeOf([&] {
                  m_conn->ExecSql(QStringLiteral("UPDATE master SET name = 'mine' WHERE id = 2"));
              }),
              ecRecordLocked);
    // Ending the transaction frees the lock. The same update then succeeds, which shows that the
    // conflict did not leave m_conn unusable.
    other->Rollback();
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("UPDATE master SET name = 'mine' WHERE id = 2")), 1);
}

struct OdbcConnectCase {
    const char *What;
    TConnectParams Params;
    int Code;
};

TEST_F(OdbcDriverTest, ConnectFailuresSayWhy)
{
    // An absent or unknown data source is reported as an unknown database, while a driver that is
    // not installed is reported as not supported.
    const OdbcConnectCase cases[] = {
        {"no data source given", {}, ecUnknownDatabase},
        {"unknown data source name",
         {{QStringLiteral("ODBC DSN"), QStringLiteral("nowhere")}},
         ecUnknownDatabase},
        {"driver not installed",
         {{QStringLiteral("CONNECT STRING"), QStringLiteral("DRIVER=NoSuchDriver;Database=x")}},
         ecNotSupported},
    };
    for (const OdbcConnectCase &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(EngineCodeOf([&] { OdbcDriver()->Connect(c.Params); }), c.Code);
    }
}

TEST_F(OdbcDriverTest, LoginValuesThatCouldAddAttributesAreRefused)
{
    // Drivers differ in honouring braces, so a connect string cannot carry these safely.
    const char *values[] = {"pw;LoadExt=lib;x=", "{pw}", "pw}", "a{b"};
    for (const char *value : values) {
        for (const char *param : {"PASSWORD", "USER NAME"}) {
            // A fresh copy for each try, so a single login value differs from the parameters that
            // are known to connect.
            TConnectParams params = m_params;
            params[QString::fromLatin1(param)] = QString::fromLatin1(value);
            // Caught by hand because both the code and the message are checked. A connect that
            // succeeds is recorded as a failure, and the loop goes on to the remaining values.
            try {
                OdbcDriver()->Connect(params);
                ADD_FAILURE() << param << " " << value << ": connected";
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.FirstCode(), ecInvalidPassword) << param << " " << value;
                EXPECT_TRUE(e.Message().contains("cannot hold")) << e.Message().toStdString();
            }
        }
    }
    // Other characters pass, braced where needed.
    TConnectParams params = m_params;
    // An equals sign and a space are accepted, unlike the semicolon and braces above.
    params[QStringLiteral("PASSWORD")] = QStringLiteral("pa=ss word");
    EXPECT_NO_THROW(OdbcDriver()->Connect(params));
}

TEST(OdbcConnectValue, ValuesThatCouldAddAttributesAreBraced)
{
    // A value without special characters stays as it is. A semicolon, an equals sign or blanks at
    // the ends cause the whole value to be wrapped in braces. A closing brace inside is doubled so
    // that it does not end the value: x}y;DRIVER=evil becomes {x}}y;DRIVER=evil}, and the DRIVER
    // part remains text.
    const struct {
        const char *In;
        const char *Out;
    } cases[] = {
        {"plain", "plain"},         {"pa;ss", "{pa;ss}"}, {"x}y;DRIVER=evil", "{x}}y;DRIVER=evil}"},
        {" padded ", "{ padded }"}, {"a=b", "{a=b}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcConnectValue(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST(OdbcErrorMapping, SqlStatesAndMessages)
{
    // The SQL state alone does not always decide. State 23000 is split by the message into a key
    // violation or a missing required value, and HY000 counts as a lock when the message says the
    // database is locked. State 23503 is split by the operation: an insert lacks its master
    // record, a delete still has detail records. Pairs with no closer match end as ecGeneralSql,
    // as the last two rows show.
    const struct {
        const char *State;
        const char *Message;
        TSqlOperation Op;
        int Code;
    } cases[] = {
        {"23000", "Violation of PRIMARY KEY constraint", TSqlOperation::Insert, ecKeyViolation},
        {"23505", "duplicate key value", TSqlOperation::Insert, ecKeyViolation},
        {"23000", "Cannot insert NULL: NOT NULL constraint", TSqlOperation::Insert,
         ecRequiredFieldMissing},
        {"23503", "foreign key violation", TSqlOperation::Insert, ecMasterRecordMissing},
        {"23503", "foreign key violation", TSqlOperation::Delete, ecDetailRecordsExist},
        {"23001", "restrict violation", TSqlOperation::Other, ecKeyViolation},
        {"28000", "Login failed for user", TSqlOperation::Other, ecInvalidPassword},
        {"42S02", "Invalid object name", TSqlOperation::Other, ecTableNotFound},
        {"40001", "deadlock victim", TSqlOperation::Update, ecRecordLocked},
        {"HYT00", "Timeout expired", TSqlOperation::Update, ecRecordLocked},
        {"08001", "Unable to connect", TSqlOperation::Other, ecNetworkError},
        {"IM002", "Data source name not found", TSqlOperation::Other, ecUnknownDatabase},
        {"HY000", "database is locked (5)", TSqlOperation::Update, ecRecordLocked},
        {"HY000", "something else went wrong", TSqlOperation::Other, ecGeneralSql},
        {"42000", "Syntax error", TSqlOperation::Other, ecGeneralSql},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            EngineCodeForOdbc(QString::fromLatin1(c.State), QString::fromLatin1(c.Message), c.Op),
            c.Code)
            << c.State << " " << c.Message;
}

} // namespace
