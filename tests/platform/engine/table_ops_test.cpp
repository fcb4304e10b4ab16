// Creating, testing, emptying and dropping tables from field definitions, key ranges over
// real rows, parameters, and stored procedure calls.

#include "engine_test_util.h"

#include "platform/engine/params.h"
#include "platform/engine/stored_proc.h"
#include "platform/engine/table_ops.h"

namespace {

// Exercises table creation, emptying and dropping, key ranges and stored procedures on a real
// temporary database, once for each driver case. SetUp opens a new database and connection before
// every parameterised test, so a test can create tables with fixed names and leave them behind.
// Schema and rows go in through the connection, and results come back through its catalog calls or
// a TSqlCursor, so what is checked is what the database really holds. The parameter parsing test
// at the end needs no database and runs once.
class TableOpsTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TempDatabase>(GetParam());
        m_conn = m_db->Connect();
    }
    // The database is declared before the connection because members are destroyed in reverse
    // order: the connection is closed before the database it uses goes away.
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TSqlConnection> m_conn;
};

TEST_P(TableOpsTest, CreatedTableReadsBackTheSameFieldTypes)
{
    TFieldDefs fields;
    fields.Add(QStringLiteral("ID"), ftAutoInc);
    fields.Add(QStringLiteral("NAME"), ftString, 30, true);
    fields.Add(QStringLiteral("BORN"), ftDate);
    fields.Add(QStringLiteral("SEEN"), ftDateTime);
    fields.Add(QStringLiteral("SCORE"), ftFloat);
    fields.Add(QStringLiteral("ACTIVE"), ftBoolean);
    fields.Add(QStringLiteral("NOTES"), ftMemo);
    fields.Add(QStringLiteral("PHOTO"), ftBlob);
    fields.Add(QStringLiteral("BIG"), ftLargeint);
    fields.Add(QStringLiteral("SMALL"), ftSmallint);
    TIndexDefs indexes;
    indexes.Add(QString(), QStringLiteral("ID"), {ixPrimary, ixUnique});
    indexes.Add(QStringLiteral("BY_NAME"), QStringLiteral("NAME"), {ixUnique});
    indexes.Add(QStringLiteral("BY_SCORE"), QStringLiteral("SCORE"), {ixDescending});
    CreateSqlTable(m_conn.get(), QStringLiteral("PEOPLE"), fields, indexes);

    EXPECT_TRUE(SqlTableExists(m_conn.get(), QStringLiteral("PEOPLE")));
    // Columns are matched to the definitions by position, so the catalog has to list them in the
    // order they were defined, and each driver has to map its own SQL type back to the same field
    // type.
    const QList<TSqlColumn> cols = m_conn->TableColumns(QStringLiteral("PEOPLE"));
    ASSERT_EQ(cols.size(), fields.Count());
    for (int i = 0; i < fields.Count(); ++i) {
        SCOPED_TRACE(fields[i].Name.toStdString());
        EXPECT_EQ(cols[i].DataType, fields[i].DataType);
    }
    EXPECT_EQ(cols[1].Size, 30);
    EXPECT_TRUE(cols[1].Required);

    // The primary index was defined without a name, so indexes are looked up by their fields.
    // Names and fields are compared without regard to case, since a driver may report them in
    // another case.
    QStringList names;
    bool uniqueName = false;
    for (const TSqlIndex &ix : m_conn->TableIndexes(QStringLiteral("PEOPLE"))) {
        names << ix.Fields.join(';').toUpper();
        if (ix.Name.compare(QLatin1String("BY_NAME"), Qt::CaseInsensitive) == 0)
            uniqueName = ix.Unique;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("ID")));
    EXPECT_TRUE(names.contains(QStringLiteral("SCORE")));
    EXPECT_TRUE(uniqueName);

    // ID is left out, so these inserts depend on the ftAutoInc column filling in its own key. The
    // third insert is refused, which leaves two rows, the count EmptySqlTable must return below.
    m_conn->ExecSql(QStringLiteral("INSERT INTO PEOPLE (NAME) VALUES ('a')"));
    m_conn->ExecSql(QStringLiteral("INSERT INTO PEOPLE (NAME) VALUES ('b')"));
    EXPECT_EQ(EngineCodeOf([&] {
                  m_conn->ExecSql(QStringLiteral("INSERT INTO PEOPLE (NAME) VALUES ('a')"));
              }),
              ecKeyViolation)
        << "the unique index holds";
    EXPECT_EQ(EmptySqlTable(m_conn.get(), QStringLiteral("PEOPLE")), 2);
    DropSqlTable(m_conn.get(), QStringLiteral("PEOPLE"));
    EXPECT_FALSE(SqlTableExists(m_conn.get(), QStringLiteral("PEOPLE")));
    EXPECT_EQ(EngineCodeOf([&] { DropSqlTable(m_conn.get(), QStringLiteral("PEOPLE")); }),
              ecTableNotFound);
    EXPECT_EQ(EngineCodeOf([&] { EmptySqlTable(m_conn.get(), QStringLiteral("PEOPLE")); }),
              ecTableNotFound);
}

TEST_P(TableOpsTest, BadDefinitionsCreateNothing)
{
    TFieldDefs none;
    EXPECT_THROW(CreateSqlTable(m_conn.get(), QStringLiteral("EMPTY"), none, {}), EDatabaseError);
    TFieldDefs fields;
    fields.Add(QStringLiteral("A"), ftInteger);
    fields.Add(QStringLiteral("C"), ftCursor);
    // The first field is valid and only ftCursor has no column type, so this also shows that a
    // failure on a later field leaves no partly made table.
    EXPECT_THROW(CreateSqlTable(m_conn.get(), QStringLiteral("ODD"), fields, {}), EDatabaseError);
    EXPECT_FALSE(SqlTableExists(m_conn.get(), QStringLiteral("ODD")));
}

// One range over (A, B) and the IDs it must select, in ID order. The range lists its fields, the
// start values, the end values and then whether each end is exclusive.
struct RangeCase {
    const char *What;
    TKeyRange Range;
    QList<int> Ids;
};

TEST_P(TableOpsTest, KeyRangesSelectTheRowsBetweenTheirEnds)
{
    m_conn->ExecSql(
        QStringLiteral("CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B INTEGER)"));
    // (a, b) pairs: 1:(1,1) 2:(1,2) 3:(1,3) 4:(2,1) 5:(2,2) 6:(3,1)
    const int rows[][3] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 1}, {5, 2, 2}, {6, 3, 1}};
    for (const auto &r : rows)
        m_conn->ExecSql(QStringLiteral("INSERT INTO R (ID, A, B) VALUES (?, ?, ?)"),
                        {r[0], r[1], r[2]});
    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    const RangeCase cases[] = {
        {"equal ends are a master link", {ab, {2}, {2}}, {4, 5}},
        {"both fields equal", {ab, {1, 3}, {1, 3}}, {3}},
        {"composite key between", {ab, {1, 2}, {2, 1}}, {2, 3, 4}},
        {"open end", {ab, {2, 2}, {}}, {5, 6}},
        {"open start", {ab, {}, {1, 2}}, {1, 2}},
        {"exclusive ends", {ab, {1, 1}, {2, 2}, true, true}, {2, 3, 4}},
        {"a NULL ends the key", {ab, {1, QVariant()}, {1, QVariant()}}, {1, 2, 3}},
        {"no range", {ab, {}, {}}, {1, 2, 3, 4, 5, 6}},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.What);
        TSqlCursor cur(m_conn.get(), TableSource(m_conn->Dialect(), QStringLiteral("R"),
                                                 {QStringLiteral("ID")}, {}, c.Range, true));
        std::vector<TCursorRow> out;
        cur.Fetch(100, out);
        QList<int> ids;
        for (const TCursorRow &r : out) ids << r.Values[0].toInt();
        EXPECT_EQ(ids, c.Ids);
    }
}

TEST_P(TableOpsTest, StoredProcedures)
{
    // A driver without procedures must still let the call be constructed; the refusal comes from
    // Prepare. The rest of the test is skipped for it.
    if (!m_conn->Capabilities().StoredProcedures) {
        TProcedureCall call(m_conn.get(), QStringLiteral("anything"));
        EXPECT_EQ(EngineCodeOf([&] { call.Prepare(); }), ecNotSupported);
        return;
    }
    // SPLIT_SUM has no SUSPEND, so it is executed and hands back one set of outputs. COUNT_TO
    // suspends once per row, so it is read through a cursor like a table.
    m_conn->ExecSql(QStringLiteral("CREATE PROCEDURE SPLIT_SUM (A INTEGER, B INTEGER) RETURNS "
                                   "(TOTAL INTEGER, PRODUCT INTEGER) "
                                   "AS BEGIN TOTAL = A + B; PRODUCT = A * B; END"));
    m_conn->ExecSql(
        QStringLiteral("CREATE PROCEDURE COUNT_TO (N INTEGER) RETURNS (I INTEGER) "
                       "AS BEGIN I = 1; WHILE (I <= N) DO BEGIN SUSPEND; I = I + 1; END END"));
    TProcedureCall sum(m_conn.get(), QStringLiteral("split_sum"));
    sum.Prepare();
    // Prepare fills the list from the database, inputs before outputs: A, B, TOTAL, PRODUCT. The
    // unquoted name was given in lower case and must still be found.
    ASSERT_EQ(sum.Params().Count(), 4);
    EXPECT_EQ(sum.Params()[0].ParamType(), ptInput);
    EXPECT_EQ(sum.Params()[3].ParamType(), ptOutput);
    sum.Params().ParamByName(QStringLiteral("A")).SetAsInteger(6);
    sum.Params().ParamByName(QStringLiteral("b")).SetAsInteger(7);
    sum.ExecProc();
    EXPECT_EQ(sum.Params().ParamByName(QStringLiteral("TOTAL")).AsInteger(), 13);
    EXPECT_EQ(sum.Params().ParamByName(QStringLiteral("PRODUCT")).AsInteger(), 42);
    sum.Prepare();
    EXPECT_EQ(sum.Params().ParamByName(QStringLiteral("A")).AsInteger(), 6)
        << "inputs survive preparing again";

    TProcedureCall count(m_conn.get(), QStringLiteral("COUNT_TO"));
    count.Prepare();
    count.Params().ParamByName(QStringLiteral("N")).SetAsInteger(4);
    TSqlCursor cur(m_conn.get(), count.SelectSource());
    std::vector<TCursorRow> rows;
    // With N = 4 the loop suspends for 1 to 4 and stops at 5, so Fetch returns 4 although 10 rows
    // were asked for.
    EXPECT_EQ(cur.Fetch(10, rows), 4);
    EXPECT_EQ(rows.back().Values[0].toInt(), 4);

    TProcedureCall missing(m_conn.get(), QStringLiteral("NO_SUCH_PROC"));
    EXPECT_NE(EngineCodeOf([&] { missing.Prepare(); }), 0);
}

// The generator puts the driver's name in the test name, so a failure shows which database it came
// from.
INSTANTIATE_TEST_SUITE_P(Drivers, TableOpsTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(ParamsTest, ParseSqlMakesOneParameterPerNameAndKeepsValues)
{
    TParams params;
    const QString sql =
        params.ParseSQL(QStringLiteral("select * from t where a = :A and b = :b or c = :a"), true);
    EXPECT_EQ(sql, QStringLiteral("select * from t where a = ? and b = ? or c = ?"));
    ASSERT_EQ(params.Count(), 2);
    params.ParamByName(QStringLiteral("b")).SetValue(5);
    EXPECT_EQ(params.ParamByName(QStringLiteral("B")).DataType(), ftInteger);
    // Parsing again matches old parameters by name, not position: b moves from index 1 to 0 with
    // its 5, d starts as NULL, and A is dropped because the new text doesn't mention it.
    params.ParseSQL(QStringLiteral("select * from t where b = :b and d = :d"), true);
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), QStringLiteral("b"));
    EXPECT_EQ(params[0].AsInteger(), 5);
    EXPECT_TRUE(params[1].IsNull());
    EXPECT_THROW(params.ParamByName(QStringLiteral("A")), EDatabaseError);
}

} // namespace
