// SQL over a folder of table files: joins across a dBase and a text table, filters, sorting,
// and writes through SQL that land in the files.

#include "platform/engine/dbase_table.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_over_files.h"
#include "platform/engine/table_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so each one works in its own temporary
// folder and may change the tables freely. SetUp fills that folder and puts its path in m_params,
// which is all a connection needs.
class SqlOverFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFieldDefs cust;
        cust.Add(QStringLiteral("ID"), ftInteger);
        cust.Add(QStringLiteral("NAME"), ftString, 20);
        cust.Add(QStringLiteral("SINCE"), ftDate);
        TTableCreateOptions opt;
        opt.LanguageDriver = QStringLiteral("db866ru0");
        auto c = CreateTableFile(m_dir.filePath(QStringLiteral("customer.dbf")), cust, opt);
        const char *names[] = {"Иванов", "Петров", "Сидоров"};
        for (int i = 0; i < 3; ++i) {
            // Dates are stored as day numbers counted from 1899-12-30, so 45000 is 2023-03-15.
            // Customers 1, 2 and 3 get 45000, 45001 and 45002, and the tests below rely on these
            // exact values.
            TRowValues r{i + 1, QString::fromUtf8(names[i]), 45000.0 + i};
            c->AppendRecord(r);
        }
        TFieldDefs ord;
        ord.Add(QStringLiteral("CUST"), ftInteger);
        ord.Add(QStringLiteral("AMOUNT"), ftFloat);
        auto o = CreateTableFile(m_dir.filePath(QStringLiteral("orders.txt")), ord, {});
        // Totals per customer are 30.5, 7.25 and 6. Customer 3 owns three rows, one of them with
        // amount 1, so that a filter on the amount can remove part of a group.
        const double amounts[][2] = {{1, 10.5}, {1, 20}, {2, 7.25}, {3, 1}, {3, 2}, {3, 3}};
        for (const auto &a : amounts) {
            TRowValues r{int(a[0]), a[1]};
            o->AppendRecord(r);
        }
        QFile stray(m_dir.filePath(QStringLiteral("readme.txt"))); // no schema: not a table
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("notes\n");
        m_params[QStringLiteral("PATH")] = m_dir.path();
    }

    // Runs a query and collects its whole result in fetch order, with one inner list per row and
    // the values in column order. An empty result gives an empty list.
    QList<QVariantList> rows(TSqlConnection &c, const QString &sql)
    {
        auto st = c.Prepare(sql);
        st->Execute();
        QList<QVariantList> out;
        while (st->Fetch()) {
            QVariantList r;
            for (int i = 0; i < st->ColumnCount(); ++i) r << st->Value(i);
            out << r;
        }
        return out;
    }

    QTemporaryDir m_dir;
    TConnectParams m_params;
};

TEST_F(SqlOverFilesTest, JoinsFiltersAndSortsAcrossDrivers)
{
    // The driver is looked up once in lower case and once in capitals, so the name must match
    // without regard to case. The fatal assert also keeps the next line from calling Connect
    // through a driver that was not found.
    ASSERT_EQ(TableFilesSqlDriver(), FindSqlDriver(QStringLiteral("standard")));
    auto c = FindSqlDriver(QStringLiteral("STANDARD"))->Connect(m_params);
    EXPECT_EQ((QStringList{"customer", "orders"}), c->TableNames(false));
    // The filter drops the order with amount 1 before grouping, so the sums are 30.5, 7.25 and 2 +
    // 3 = 5. ORDER BY 2 DESC sorts by the second column, the sum, which puts customer 3 last with
    // a count of 2.
    const auto r = rows(*c, QStringLiteral("SELECT c.name, SUM(o.amount), COUNT(*) FROM customer c "
                                           "JOIN orders o ON o.cust = c.id WHERE o.amount > 1 "
                                           "GROUP BY c.name ORDER BY 2 DESC"));
    ASSERT_EQ(3, r.size());
    EXPECT_EQ(QStringLiteral("Иванов"), r[0][0].toString());
    EXPECT_DOUBLE_EQ(30.5, r[0][1].toDouble());
    EXPECT_EQ(QStringLiteral("Петров"), r[1][0].toString());
    EXPECT_EQ(QStringLiteral("Сидоров"), r[2][0].toString());
    EXPECT_EQ(2, r[2][2].toInt());
    const auto d = rows(*c, QStringLiteral("SELECT since FROM customer WHERE id = 1"));
    ASSERT_EQ(1, d.size());
    // Only the first ten characters are compared, so a time part after the date would not matter.
    EXPECT_EQ(QStringLiteral("2023-03-15"), d[0][0].toString().left(10));
}

TEST_F(SqlOverFilesTest, WritesThroughSqlLandInTheFiles)
{
    {
        // The connection lives in an inner scope, so it is gone before the table file is opened
        // directly below.
        auto c = TableFilesSqlDriver()->Connect(m_params);
        // Values bind to the question marks from left to right, the name first and the id second.
        // ExecSql returns the number of rows changed.
        EXPECT_EQ(1, c->ExecSql(QStringLiteral("UPDATE customer SET name = ? WHERE id = ?"),
                                {QStringLiteral("Смирнов"), 2}));
        EXPECT_EQ(
            1, c->ExecSql(QStringLiteral("INSERT INTO customer (id, name) VALUES (4, 'Новиков')")));
        EXPECT_EQ(3, c->ExecSql(QStringLiteral("DELETE FROM orders WHERE cust = 3")));
    }
    auto t = OpenTableFile(m_dir.filePath(QStringLiteral("customer.dbf")));
    // Three rows from SetUp plus the inserted one make four slots. The update must reuse its slot
    // and not append a new one.
    ASSERT_EQ(4, t->SlotCount());
    TRowValues r;
    // Slots count from zero, so slot 1 holds customer 2 and slot 3 holds the row added by the
    // INSERT.
    t->ReadRecord(1, r);
    EXPECT_EQ(QStringLiteral("Смирнов"), r[1].toString());
    EXPECT_DOUBLE_EQ(45001.0, r[2].toDouble()) << "columns not set keep their values";
    t->ReadRecord(3, r);
    EXPECT_EQ(QStringLiteral("Новиков"), r[1].toString());
    auto c = TableFilesSqlDriver()->Connect(m_params);
    // A new connection sees three of the six orders, since the three of customer 3 were deleted.
    EXPECT_EQ(3, rows(*c, QStringLiteral("SELECT * FROM orders")).size());
}

TEST_F(SqlOverFilesTest, InsertFromTheSameTableReadsEachRowOnce)
{
    auto c = TableFilesSqlDriver()->Connect(m_params);
    // The statement reads the table it appends to. Only the six rows present at the start may be
    // read; if the new rows were read as well, the count would pass six or the insert would never
    // end.
    EXPECT_EQ(6,
              c->ExecSql(QStringLiteral("INSERT INTO orders SELECT cust, amount * 2 FROM orders")));
    EXPECT_EQ(12, rows(*c, QStringLiteral("SELECT * FROM orders")).size());
}

TEST_F(SqlOverFilesTest, DamagedTableFileIsNamedInTheError)
{
    QFile f(m_dir.filePath(QStringLiteral("broken.dbf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Forty equal bytes under a .dbf name do not form a readable table. The file is closed before
    // connecting so that the bytes are on disk by then.
    f.write(QByteArray(40, '\x03'));
    f.close();
    try {
        // The error is expected from Connect itself, before any SQL runs, and its message must
        // carry the file name so the user can tell which table is damaged.
        TableFilesSqlDriver()->Connect(m_params);
        ADD_FAILURE() << "connected over a damaged table";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("broken.dbf")))
            << e.Message().toStdString();
    }
}

TEST_F(SqlOverFilesTest, MissingFolderIsAnUnknownDatabase)
{
    TConnectParams p;
    // The path lies inside the temporary folder but is never created, so it cannot exist on any
    // machine.
    p[QStringLiteral("PATH")] = m_dir.filePath(QStringLiteral("nowhere"));
    try {
        TableFilesSqlDriver()->Connect(p);
        ADD_FAILURE();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecUnknownDatabase, e.FirstCode());
    }
}

} // namespace
