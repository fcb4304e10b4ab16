// The SQLite and Firebird drivers against real database files: the same behaviour table
// runs once per driver.

#include "engine_test_util.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/sql_over_files.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

namespace {

// Runs each TEST_P body once per DriverCase, on a database of its own. SetUp leaves a master table
// holding the single row (1, 'one') and an empty detail table that refers to it. Many tests count
// on that state: row counts of 1, table counts of 2, id 1 as the key that already exists. A change
// to the seed row or to either table therefore reaches most checks below.
class SqlDriverTest : public ::testing::TestWithParam<DriverCase> {
protected:
    // Master has to be created before detail, whose REFERENCES clause names it. The statements run
    // outside a transaction, so the tables and the seed row are already committed when a test
    // opens a second connection.
    void SetUp() override
    {
        m_db = std::make_unique<TempDatabase>(GetParam());
        m_conn = m_db->Connect();
        const DriverCase &c = GetParam();
        m_conn->ExecSql(
            QStringLiteral("CREATE TABLE master (id %1 NOT NULL PRIMARY KEY, name %2 NOT NULL)")
                .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
        // QString::arg replaces each occurrence of a marker, so the single IntType fills both id
        // and master_id, which keeps the foreign key the same type as the key it points to.
        m_conn->ExecSql(
            QStringLiteral("CREATE TABLE detail (id %1 NOT NULL PRIMARY KEY, master_id %1 "
                           "REFERENCES master(id), note %2)")
                .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
        m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (?, ?)"),
                        {1, QStringLiteral("one")});
    }

    // Members are destroyed in reverse order of declaration, so the connection below goes before
    // the database object it came from. Keep this order.
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TSqlConnection> m_conn;
};

TEST_P(SqlDriverTest, ValuesRoundTripThroughBoundParameters)
{
    const DriverCase &c = GetParam();
    m_conn->ExecSql(
        QStringLiteral(
            "CREATE TABLE vals (i %1, s %2, f DOUBLE PRECISION, d DATE, ts %3, b %4, m %5)")
            .arg(QLatin1String(c.IntType), QLatin1String(c.TextType), QLatin1String(c.DateTimeType),
                 QLatin1String(c.BlobType), QLatin1String(c.MemoType)));
    // The explicit length is needed because the first byte is zero, where a length taken from the
    // C string would stop at once. Four escaped bytes and the seven of " binary" make 11; the
    // twelfth is the literal's own terminating zero, so the blob has a zero byte at both ends.
    const QByteArray bytes("\x00\x01\xfe\xff binary", 12);
    // At over 70000 characters the memo is longer than a 16-bit length can express (65535). The
    // non-ASCII end shows that the tail arrives whole and correctly encoded, not just the first
    // part.
    const QString memo = QString(70000, QLatin1Char('x')) + QStringLiteral(" Ünïcødé end");
    // A quote and a statement separator in a value stay data: nothing is spliced into SQL.
    const QString tricky = QStringLiteral("O'Hara'); DROP TABLE vals; --");
    // A leap day and a fraction of 250 ms: the comparison after the fetch is exact, so a driver
    // that cut the time to whole seconds would fail.
    const QDateTime ts(QDate(2024, 2, 29), QTime(13, 45, 7, 250));
    m_conn->ExecSql(
        QStringLiteral("INSERT INTO vals (i, s, f, d, ts, b, m) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {-42, tricky, 2.5, QDate(1999, 12, 31), ts, bytes, memo});
    // An invalid QVariant binds as NULL. The other six columns are not named, so they are NULL as
    // well.
    m_conn->ExecSql(QStringLiteral("INSERT INTO vals (i) VALUES (?)"), {QVariant()});

    // The checks depend on row order: -42 has to come first and the NULL row second, which holds
    // because descending order puts NULL last here.
    auto st =
        m_conn->Prepare(QStringLiteral("SELECT i, s, f, d, ts, b, m FROM vals ORDER BY i DESC"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toInt(), -42);
    EXPECT_EQ(st->Value(1).toString(), tricky);
    EXPECT_DOUBLE_EQ(st->Value(2).toDouble(), 2.5);
    EXPECT_EQ(st->Value(3).toDate(), QDate(1999, 12, 31));
    EXPECT_EQ(st->Value(4).toDateTime(), ts);
    EXPECT_EQ(st->Value(5).toByteArray(), bytes);
    EXPECT_EQ(st->Value(6).toString(), memo);
    // Both drivers have to report the same engine field types for their differently declared
    // columns, although SQLite has no date storage class of its own.
    EXPECT_EQ(st->Column(0).DataType, ftInteger);
    EXPECT_EQ(st->Column(3).DataType, ftDate);
    EXPECT_EQ(st->Column(5).DataType, ftBlob);
    EXPECT_EQ(st->Column(6).DataType, ftMemo);
    ASSERT_TRUE(st->Fetch());
    EXPECT_FALSE(st->Value(0).isValid()) << "NULL comes back as an invalid variant";
    EXPECT_FALSE(st->Fetch());
    // The three are master and detail from SetUp plus vals. Had the DROP TABLE inside the text
    // value been run, only two would be left.
    EXPECT_EQ(m_conn->TableNames(false).size(), 3) << "the table survived the quote in the value";
}

// One prepared statement run row after row with texts of other lengths each time (longer,
// shorter, empty, beyond one byte per character, null): every row keeps its own values and
// nothing of the ones bound before them.
TEST_P(SqlDriverTest, AStatementRunAgainKeepsEachRowsOwnValues)
{
    const DriverCase &c = GetParam();
    m_conn->ExecSql(
        QStringLiteral("CREATE TABLE texts (i %1 NOT NULL PRIMARY KEY, s %2, m %3)")
            .arg(QLatin1String(c.IntType), QLatin1String(c.TextType), QLatin1String(c.MemoType)));
    // The characters take from one to four bytes each in UTF-8, and the emoji is a surrogate pair
    // in QString, so the character, UTF-16 and byte counts all differ.
    const QString wide = QStringLiteral("Grüße \U0001F600 日本");
    // The lengths jump on purpose: 40 characters, then 5, then an empty text, so a buffer or
    // length left from the row before would show up. The first and last entries are both 40 long
    // (37 + 3 for the last), the full column width that the metadata test expects. Entries pair up
    // by index with memos, so both lists must stay the same size.
    const QList<QVariant> texts = {QString(40, QLatin1Char('a')),
                                   QStringLiteral("short"),
                                   QString(QLatin1String("")),
                                   wide,
                                   QVariant(),
                                   QStringLiteral("tail"),
                                   QString(37, QLatin1Char('z')) + QStringLiteral("end")};
    // The NULL sits at index 3 here and at index 4 in texts, so each of the two rows mixes a NULL
    // with a real value, and a null flag kept from the previous row or taken from the neighbouring
    // column would be caught.
    const QList<QVariant> memos = {QString(5000, QLatin1Char('m')),
                                   QStringLiteral("m"),
                                   wide + QString(3000, QLatin1Char('w')),
                                   QVariant(),
                                   QString(QLatin1String("")),
                                   QStringLiteral("last but two"),
                                   QStringLiteral("!")};
    auto insert = m_conn->Prepare(QStringLiteral("INSERT INTO texts (i, s, m) VALUES (?, ?, ?)"));
    for (int i = 0; i < texts.size(); ++i) {
        // Even rows bind an int and odd rows a qint64, so the type of the first parameter changes
        // between runs of the same prepared statement while the stored number must stay equal to
        // i.
        insert->SetParam(0, i % 2 ? QVariant(qint64(i)) : QVariant(i));
        insert->SetParam(1, texts[i]);
        insert->SetParam(2, memos[i]);
        insert->Execute();
    }
    auto read = m_conn->Prepare(QStringLiteral("SELECT i, s, m FROM texts ORDER BY i"));
    read->Execute();
    for (int i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(read->Fetch()) << i;
        EXPECT_EQ(read->Value(0).toInt(), i);
        // Validity is compared separately because toString() gives an empty string for a NULL too;
        // the text check alone could not tell NULL from empty text.
        EXPECT_EQ(read->Value(1).isValid(), texts[i].isValid()) << i;
        EXPECT_EQ(read->Value(1).toString(), texts[i].toString()) << i;
        EXPECT_EQ(read->Value(2).isValid(), memos[i].isValid()) << i;
        EXPECT_EQ(read->Value(2).toString(), memos[i].toString()) << i;
    }
    EXPECT_FALSE(read->Fetch());
}

TEST_P(SqlDriverTest, RowsAffectedCountsChangedRows)
{
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (2, 'two')"));
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (3, 'three')"));
    // Ids 2 and 3 are above 1, so two rows change and the seed row is left out.
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("UPDATE master SET name = 'x' WHERE id > ?"), {1}), 2);
    // A condition that matches no row is a result of 0, not an error.
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("DELETE FROM master WHERE id = ?"), {99}), 0);
}

TEST_P(SqlDriverTest, RollbackUndoesAndCommitKeeps)
{
    m_conn->StartTransaction(tiReadCommitted);
    EXPECT_TRUE(m_conn->InTransaction());
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (2, 'two')"));
    m_conn->Rollback();
    EXPECT_FALSE(m_conn->InTransaction());
    m_conn->StartTransaction(tiRepeatableRead);
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (3, 'three')"));
    m_conn->Commit();

    // Reading through a second connection shows what was really committed; the first one could
    // also see its own pending changes.
    auto other = m_db->Connect();
    auto st = other->Prepare(QStringLiteral("SELECT id FROM master ORDER BY id"));
    st->Execute();
    QList<int> ids;
    while (st->Fetch()) ids << st->Value(0).toInt();
    // Id 1 comes from SetUp, 2 was rolled back and 3 was committed.
    EXPECT_EQ(ids, (QList<int>{1, 3}));
}

TEST_P(SqlDriverTest, AutocommitMakesChangesVisibleToOtherConnections)
{
    // No transaction is started, so the insert has to be committed by the time ExecSql returns for
    // the new connection to find it.
    m_conn->ExecSql(QStringLiteral("INSERT INTO master (id, name) VALUES (5, 'five')"));
    auto other = m_db->Connect();
    auto st = other->Prepare(QStringLiteral("SELECT name FROM master WHERE id = ?"));
    st->SetParam(0, 5);
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toString(), QStringLiteral("five"));
}

// One failing statement: What labels the trace, Sql is run as it stands, and Code is the engine
// code expected from every driver.
struct ErrorCase {
    const char *What;
    const char *Sql;
    int Code;
};

TEST_P(SqlDriverTest, FailuresMapOntoEngineCodes)
{
    // Gives master 1 a dependent row. Without it the "master with details deleted" case would
    // succeed and remove the seed row that the last update needs.
    m_conn->ExecSql(QStringLiteral("INSERT INTO detail (id, master_id, note) VALUES (1, 1, 'a')"));
    const ErrorCase cases[] = {
        {"duplicate primary key", "INSERT INTO master (id, name) VALUES (1, 'again')",
         ecKeyViolation},
        {"NOT NULL column left empty", "INSERT INTO master (id, name) VALUES (7, NULL)",
         ecRequiredFieldMissing},
        {"detail without master", "INSERT INTO detail (id, master_id) VALUES (2, 99)",
         ecMasterRecordMissing},
        {"master with details deleted", "DELETE FROM master WHERE id = 1", ecDetailRecordsExist},
        {"unknown table", "SELECT * FROM no_such_table", ecTableNotFound},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.What);
        try {
            m_conn->ExecSql(QString::fromLatin1(c.Sql));
            // ADD_FAILURE records the miss without leaving the test, so the remaining cases still
            // run.
            ADD_FAILURE() << "no error raised";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.FirstCode(), c.Code) << e.Message().toStdString();
            EXPECT_EQ(e.Errors(0).Category, ErrorCategory(c.Code));
            // The database's own error number has to be kept beside the engine code it was mapped
            // to.
            EXPECT_NE(e.Errors(0).NativeError, 0);
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
    // After the failures the connection still works.
    EXPECT_EQ(m_conn->ExecSql(QStringLiteral("UPDATE master SET name = ? WHERE id = 1"),
                              {QStringLiteral("ok")}),
              1);
}

TEST_P(SqlDriverTest, FailuresCarryTheStatementTextButNotItsValues)
{
    // Id 1 already exists, so this insert fails on its key while it runs, whereas the select fails
    // because its table is unknown. Both kinds of failure must carry the statement text.
    const QString insert = QStringLiteral("INSERT INTO master (id, name) VALUES (?, ?)");
    const QString select = QStringLiteral("SELECT name FROM no_such_table WHERE id = ?");
    for (const QString &sql : {insert, select}) {
        SCOPED_TRACE(sql.toStdString());
        try {
            m_conn->ExecSql(sql, {1, QStringLiteral("secret-value")});
            ADD_FAILURE() << "no error raised";
        } catch (const EDBEngineError &e) {
            // The text comes back with its question marks still in place, exactly as it was passed
            // in.
            EXPECT_EQ(e.SqlText(), sql);
            EXPECT_FALSE(e.Message().contains(QLatin1String("secret-value")));
        }
    }
    // A failure outside a statement names none.
    m_conn->StartTransaction(tiReadCommitted);
    // Starting a transaction while one is already open is the failure that involves no statement.
    // The first transaction stays open through it, which is why a Rollback follows.
    try {
        m_conn->StartTransaction(tiReadCommitted);
        ADD_FAILURE() << "no error raised";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.SqlText().isEmpty());
    }
    m_conn->Rollback();
}

TEST_P(SqlDriverTest, AStatementMayBeFreedAfterItsConnection)
{
    std::unique_ptr<TSqlStatement> reading =
        m_conn->Prepare(QStringLiteral("SELECT id, name FROM master"));
    // One statement has an open result set and the other has been prepared but never run, so both
    // states are covered when the connection goes first.
    std::unique_ptr<TSqlStatement> idle = m_conn->Prepare(QStringLiteral("SELECT id FROM master"));
    reading->Execute();
    ASSERT_TRUE(reading->Fetch());
    // The connection is freed ahead of its statements on purpose; freeing the statements
    // afterwards has to work without it.
    m_conn.reset();
    // Neither the open result set nor the prepared statement reaches into the freed connection.
    EXPECT_NO_THROW(reading.reset());
    EXPECT_NO_THROW(idle.reset());
    // The database is whole and open to a new connection.
    m_conn = m_db->Connect();
    auto check = m_conn->Prepare(QStringLiteral("SELECT name FROM master WHERE id = 1"));
    check->Execute();
    ASSERT_TRUE(check->Fetch());
    EXPECT_EQ(check->Value(0).toString(), QStringLiteral("one"));
}

TEST_P(SqlDriverTest, ConcurrentWriteIsALockConflict)
{
    auto other = m_db->Connect();
    m_conn->StartTransaction(tiReadCommitted);
    // The uncommitted update holds the row until the Commit at the end. The second connection
    // writes to the same row in that window, and its failure must come back as an engine code.
    m_conn->ExecSql(QStringLiteral("UPDATE master SET name = 'mine' WHERE id = 1"));
    const int code = EngineCodeOf(
        [&] { other->ExecSql(QStringLiteral("UPDATE master SET name = 'theirs' WHERE id = 1")); });
    EXPECT_EQ(code, ecRecordLocked);
    EXPECT_EQ(ErrorCategory(code), 0x28);
    m_conn->Commit();
}

TEST_P(SqlDriverTest, MetadataListsTablesColumnsAndKeys)
{
    const QStringList tables = m_conn->TableNames(false);
    // Names are compared without regard to case because Firebird folds unquoted identifiers to
    // upper case while SQLite keeps them as written.
    EXPECT_TRUE(tables.contains(QStringLiteral("master"), Qt::CaseInsensitive));
    EXPECT_TRUE(tables.contains(QStringLiteral("detail"), Qt::CaseInsensitive));
    // The exact count shows that the database's own catalogue tables are not in the list.
    EXPECT_EQ(tables.size(), 2);

    // Columns are expected in the order of their declaration: id, master_id, note. The positions 0
    // and 2 used below rest on that.
    const QList<TSqlColumn> cols = m_conn->TableColumns(QStringLiteral("detail"));
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].Name.toLower(), QStringLiteral("id"));
    EXPECT_TRUE(cols[0].Required);
    EXPECT_EQ(cols[2].DataType, ftString);
    EXPECT_EQ(cols[2].Size, 40);
    EXPECT_FALSE(cols[2].Required);

    const QList<TSqlIndex> ix = m_conn->TableIndexes(QStringLiteral("master"));
    ASSERT_FALSE(ix.isEmpty());
    EXPECT_TRUE(ix[0].Primary);
    EXPECT_EQ(ix[0].Fields.join(',').toLower(), QStringLiteral("id"));
    // Asking for the columns of an unknown table gives an empty list and raises nothing.
    EXPECT_TRUE(m_conn->TableColumns(QStringLiteral("nothing_here")).isEmpty());
}

TEST_P(SqlDriverTest, MissingDatabaseIsAnErrorNotANewFile)
{
    // Starts from the working parameters and replaces only PATH, so the missing file is the one
    // reason left for the connection to fail.
    TConnectParams p = m_db->Params();
    p[QStringLiteral("PATH")] = m_db->Folder() + QStringLiteral("/missing.db");
    EXPECT_NE(EngineCodeOf([&] { m_db->Driver()->Connect(p); }), 0);
    // Opening a path with SQLite's default flags creates the file, so the check on disk matters as
    // much as the error.
    EXPECT_FALSE(QFile::exists(p.value(QStringLiteral("PATH"))));
}

TEST_P(SqlDriverTest, NotADatabaseFileIsReportedCorrupt)
{
    const QString path = m_db->Folder() + QStringLiteral("/garbage.db");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(16384, 'z'));
    // Closing flushes the bytes to disk before the driver opens the file.
    f.close();
    TConnectParams p = m_db->Params();
    p[QStringLiteral("PATH")] = path;
    // The error has to come from Connect itself. SQLite does not look at the contents when it
    // opens a file, so a driver that merely opened it would report nothing until the first
    // statement.
    EXPECT_EQ(EngineCodeOf([&] { m_db->Driver()->Connect(p); }), ecCorruptFile);
}

// Only one statement that reads passes; nothing the refused ones hold is run.
TEST_P(SqlDriverTest, OnlyOneReadingStatementIsTakenAsReadOnly)
{
    struct TCase {
        const char *Sql;
        bool ReadOnly;
    };
    // A trailing semicolon or one inside a quoted text does not make a second statement, but
    // anything to run after a semicolon does. A select that names an unknown table is refused too,
    // with false as the answer and no exception.
    const TCase cases[] = {
        {"select * from master", true},
        {"SELECT name FROM master WHERE id = 1;", true},
        {"select name from master where name = 'a;b'", true},
        {"select 1 from master; delete from master", false},
        {"select * from master;delete from master;", false},
        {"delete from master", false},
        {"update master set name = 'x'", false},
        {"insert into master (id, name) values (5, 'five')", false},
        {"drop table detail", false},
        {"select * from no_such_table", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(m_conn->IsReadOnlyQuery(QString::fromLatin1(c.Sql)), c.ReadOnly) << c.Sql;
    auto st = m_conn->Prepare(QStringLiteral("select count(*) from master"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toInt(), 1) << "the table is intact";
    st.reset();
    // The count alone is not enough: had the delete, update and insert cases all run, one row
    // would still remain, but named 'five'. Reading the name rules that out.
    auto names = m_conn->Prepare(QStringLiteral("select name from master"));
    names->Execute();
    ASSERT_TRUE(names->Fetch());
    EXPECT_EQ(names->Value(0).toString(), QStringLiteral("one"));
}

// A select from a procedure that writes is refused on Firebird: it runs where it may not
// write, and what it wrote is not kept.
TEST_P(SqlDriverTest, ASelectFromAWritingProcedureIsNotReadOnly)
{
    // Wrapping both sides in QLatin1String compares the text; comparing the bare char pointers
    // would compare addresses.
    if (QLatin1String(GetParam().Name) != QLatin1String("INTRBASE"))
        GTEST_SKIP() << "the database has no procedures";
    // SUSPEND hands a row to the caller, which lets the procedure stand in the FROM clause. The
    // statement then reads as a plain select although running it inserts a row, so its text alone
    // cannot settle the question.
    m_conn->ExecSql(
        QStringLiteral("CREATE PROCEDURE add_one RETURNS (n INTEGER) AS BEGIN "
                       "INSERT INTO master (id, name) VALUES (7, 'seven'); n = 1; SUSPEND; END"));
    EXPECT_FALSE(m_conn->IsReadOnlyQuery(QStringLiteral("select n from add_one")));
    auto st = m_conn->Prepare(QStringLiteral("select count(*) from master"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toInt(), 1) << "nothing was written";
}

// The driver name becomes the suffix of each test name. GoogleTest accepts only letters, digits
// and underscores there, and the names have to be unique.
INSTANTIATE_TEST_SUITE_P(Drivers, SqlDriverTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

// The table of drivers: each is found by its names in any case and says what it is, and a
// database named by a path alone goes to the driver that reads it.
TEST(SqlDriverTable, DriversAnswerToTheirNamesAndSayWhatTheyAre)
{
    // A name to look up, the driver object it must lead to, and the two answers that driver gives
    // about itself. Two names may share one driver, as intrbase and Firebird do.
    struct Case {
        const char *Name;
        TSqlDriver *Driver;
        bool SqlBased;
        bool TableFiles;
    };
    const Case cases[] = {
        {"SQLITE", SqliteDriver(), false, false},
        {"intrbase", FirebirdDriver(), true, false},
        {"Firebird", FirebirdDriver(), true, false},
        {"odbc", OdbcDriver(), true, false},
        {"Standard", TableFilesSqlDriver(), false, true},
    };
    // Each name asked twice in a row, and again after the others, gets its own driver.
    for (int round = 0; round < 2; ++round)
        for (const Case &c : cases)
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(c.Name);
                TSqlDriver *d = FindSqlDriver(QLatin1String(c.Name));
                // ASSERT stops the test here, since the next lines dereference the pointer and an
                // unknown name yields null.
                ASSERT_EQ(d, c.Driver);
                EXPECT_EQ(d->IsSQLBased(), c.SqlBased);
                EXPECT_EQ(d->KeepsTableFiles(), c.TableFiles);
            }
    EXPECT_EQ(FindSqlDriver(QStringLiteral("sqlite")), SqliteDriver());
    EXPECT_EQ(FindSqlDriver(QStringLiteral("PARADOX")), nullptr);
    EXPECT_EQ(FindSqlDriver(QString()), nullptr);
    // The list is in upper case and alphabetical order and gives one name per driver, so the
    // Firebird alias can be looked up but is not listed.
    EXPECT_EQ(SqlDriverNames(),
              (QStringList{QStringLiteral("INTRBASE"), QStringLiteral("ODBC"),
                           QStringLiteral("SQLITE"), QStringLiteral("STANDARD")}));
}

TEST(SqlDriverTable, APathGoesToTheDriverThatReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The extension says nothing about the format, and missing.dat below gets no driver. This path
    // can therefore be recognised only by what CreateDatabase wrote into the file.
    const QString written = dir.filePath(QStringLiteral("written.dat"));
    SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), written}});
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A real SQLite 3 file begins with "SQLite format 3" and a zero byte. This text shares the
    // start and differs at the version digit, so comparing only the first words would send it to
    // the wrong driver.
    f.write("SQLite format 2, not really");
    f.close();
    const QString sqliteFolder = dir.filePath(QStringLiteral("folder.sqlite"));
    ASSERT_TRUE(QDir().mkpath(sqliteFolder));

    // Pairs a path with its expected driver, or nullptr where none applies. The files with a known
    // extension do not exist, so for them the name alone decides, in any case; the plain folder
    // goes to the table file driver.
    const struct {
        QString Path;
        TSqlDriver *Driver;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.sqlite3")), SqliteDriver()},
        {dir.filePath(QStringLiteral("MISSING.DB3")), SqliteDriver()},
        {written, SqliteDriver()},
        {sqliteFolder, SqliteDriver()}, // the name says SQLite before the folder is asked
        {dir.filePath(QStringLiteral("ledger.fdb")), FirebirdDriver()},
        {dir.filePath(QStringLiteral("ledger.GDB")), FirebirdDriver()},
        {dir.path(), TableFilesSqlDriver()},
        {text, nullptr},
        {dir.filePath(QStringLiteral("missing.dat")), nullptr},
        {QString(), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(SqlDriverForPath(c.Path), c.Driver);
    }
}

TEST(ParseSqlParams, NamesBecomeMarksOutsideQuotesAndComments)
{
    // In is the statement as written, Out the same text with question marks, and Names the
    // parameters in order of appearance.
    struct Case {
        const char *In;
        const char *Out;
        QStringList Names;
    };
    // Names has one entry per mark, so a name used twice is listed twice and values can be bound
    // by position. Quoted text, quoted identifiers and both comment styles are copied unchanged, a
    // doubled quote does not end a text, and the double colon of a cast is not a parameter.
    const Case cases[] = {
        {"select * from t where a = :a and b = :b_2",
         "select * from t where a = ? and b = ?",
         {"a", "b_2"}},
        {"select ':x' from t where c = :c", "select ':x' from t where c = ?", {"c"}},
        {"select \"a:b\" -- :no\n, :yes /* :no */",
         "select \"a:b\" -- :no\n, ? /* :no */",
         {"yes"}},
        {"select 'it''s :no' || :p", "select 'it''s :no' || ?", {"p"}},
        {"select a::text, :p", "select a::text, ?", {"p"}},
        {"select :p, :p", "select ?, ?", {"p", "p"}},
        {"no params", "no params", {}},
    };
    for (const Case &c : cases) {
        const TParsedSql p = ParseSqlParams(QString::fromLatin1(c.In));
        EXPECT_EQ(p.Sql, QString::fromLatin1(c.Out)) << c.In;
        EXPECT_EQ(p.ParamNames, c.Names) << c.In;
    }
}

TEST(NativeErrorMapping, SqliteCodesAndMessages)
{
    EXPECT_EQ(EngineCodeForSqlite(1555, QStringLiteral("UNIQUE constraint failed")),
              ecKeyViolation);
    // The same native code 1 leads to two engine codes here, so the message text has to decide
    // between a missing table and a general SQL error.
    EXPECT_EQ(EngineCodeForSqlite(1, QStringLiteral("no such table: x")), ecTableNotFound);
    EXPECT_EQ(EngineCodeForSqlite(1, QStringLiteral("near \"x\": syntax error")), ecGeneralSql);
    // The native code is the same for both sides of a broken reference. The operation tells them
    // apart: an insert lacks its master, a delete still has details.
    EXPECT_EQ(EngineCodeForSqlite(787, QString(), TSqlOperation::Insert), ecMasterRecordMissing);
    EXPECT_EQ(EngineCodeForSqlite(787, QString(), TSqlOperation::Delete), ecDetailRecordsExist);
    // An extended SQLite code carries its primary code in the low byte: 517 is 2 * 256 + 5, and 5
    // is the plain busy code.
    EXPECT_EQ(EngineCodeForSqlite(517 /* busy, snapshot */, QString()), ecRecordLocked);
    // Leading blanks are skipped and lower case is recognised.
    EXPECT_EQ(SqlOperationOf(QStringLiteral("  delete from t")), TSqlOperation::Delete);
}

TEST(EngineErrorTest, EntriesSplitCodesAndJoinMessages)
{
    // Both entries have the same native code and text but different engine codes, so they must
    // stay two entries while the joined message shows the text once.
    EDBEngineError e({TDBError::Make(ecKeyViolation, 335544665, QStringLiteral("dup")),
                      TDBError::Make(ecGeneralSql, 335544665, QStringLiteral("dup"))});
    ASSERT_EQ(e.ErrorCount(), 2);
    EXPECT_EQ(e.Errors(0).Category, 0x26);
    EXPECT_EQ(e.Errors(0).SubCode, 0x01);
    // An engine code is the category times 256 plus the subcode: 0x26 * 256 + 0x01 = 9729. In the
    // same way 13059 is 0x33 and 0x03.
    EXPECT_EQ(e.Errors(0).ErrorCode, 9729);
    EXPECT_EQ(e.Errors(1).ErrorCode, 13059);
    EXPECT_EQ(e.Message(), QStringLiteral("dup"));
    EXPECT_EQ(EDBEngineError(ecRecordSync, QStringLiteral("x")).FirstCode(), 12292);
}

} // namespace
