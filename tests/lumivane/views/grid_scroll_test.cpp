// The grid never holds the table: over a data set of a hundred million rows it scrolls to the
// end and back reading only about a screen of rows each way, and its scroll bar counts records.

#include "grid_fixture.h"

#include "platform/db/cursor_dataset.h"
#include "platform/db/data_source.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace {

// A cursor over generated rows (ID = position + 1, NAME = "row <ID>") that counts the rows it
// hands out; it seeks and counts without reading.
class GeneratedCursor : public TCursor {
public:
    GeneratedCursor(qint64 rows, qint64 *handedOut, bool cheapCount)
        : m_rows(rows), m_handedOut(handedOut), m_cheapCount(cheapCount)
    {}
    TCursorCapabilities Capabilities() const override
    {
        TCursorCapabilities c;
        c.CountIsCheap = m_cheapCount;
        c.CanSeek = true;
        return c;
    }
    void GetFieldDefs(TFieldDefs &defs) override
    {
        defs.Clear();
        defs.Add(QStringLiteral("ID"), ftInteger, 0, true);
        defs.Add(QStringLiteral("NAME"), ftString, 16);
    }
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override
    {
        int n = 0;
        for (; n < maxRows && m_pos < m_rows; ++n, ++m_pos) {
            const int id = int(m_pos + 1);
            out.push_back({{id, QStringLiteral("row %1").arg(id)}, {}});
        }
        *m_handedOut += n;
        return n;
    }
    qint64 RecordCount() override { return m_rows; }
    void Seek(qint64 row) override { m_pos = std::clamp<qint64>(row, 0, m_rows); }
    void Refresh() override { m_pos = 0; }

private:
    qint64 m_rows;
    qint64 m_pos = 0;
    qint64 *m_handedOut;
    bool m_cheapCount;
};

class GeneratedTable : public TCursorDataSet {
public:
    explicit GeneratedTable(qint64 rows, bool cheapCount = true)
        : m_rows(rows), m_cheapCount(cheapCount)
    {}
    qint64 HandedOut = 0;

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        return std::make_unique<GeneratedCursor>(m_rows, &HandedOut, m_cheapCount);
    }

private:
    qint64 m_rows;
    bool m_cheapCount;
};

constexpr qint64 kHundredMillion = 100000000;

} // namespace

TEST(GridScroll, HundredMillionRowsScrollToTheEndAndBackReadingAScreenEachWay)
{
    GeneratedTable table(kHundredMillion);
    table.Open();
    TDataSource source;
    source.SetDataSet(&table);
    TMonoGrid grid(nullptr);
    grid.setObjectName(QStringLiteral("RecordGrid"));
    grid.resize(300, 240);
    grid.SetDataSource(&source);
    grid.show();
    QApplication::processEvents();
    const int visible = grid.VisibleRowCount();
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("1"));
    EXPECT_LE(table.HandedOut, 2 * table.PacketRecords());

    // The bar counts records: its range is the row count less a screen, in 32 bits.
    QScrollBar *bar = grid.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), int(kHundredMillion - visible));
    EXPECT_EQ(bar->pageStep(), visible);

    // To the end: the last screen of rows, read by seeking.
    table.HandedOut = 0;
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(table.RecNo(), int(kHundredMillion));
    EXPECT_EQ(grid.CurrentScreenRow(), visible - 1);
    EXPECT_EQ(grid.CellText(1, visible - 1), QStringLiteral("row 100000000"));
    EXPECT_EQ(grid.CellText(0, 0), QString::number(kHundredMillion - visible + 1));
    EXPECT_LE(table.HandedOut, 2 * table.PacketRecords());
    EXPECT_LE(table.HeldCount(), 2 * table.PacketRecords());

    // Into the middle and back to the top.
    table.HandedOut = 0;
    bar->setValue(50000000);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("50000001"));
    EXPECT_EQ(table.RecNo(), 50000001);
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_LE(table.HandedOut, 4 * table.PacketRecords());

    // Keys reach the end the same way.
    table.HandedOut = 0;
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&grid, &end);
    EXPECT_EQ(grid.CellText(1, grid.CurrentScreenRow()), QStringLiteral("row 100000000"));
    EXPECT_LE(table.HandedOut, 2 * table.PacketRecords());
}

TEST(GridScroll, WithoutACheapCountTheBarHasThreePositions)
{
    GeneratedTable table(5000, false);
    table.Open();
    TDataSource source;
    source.SetDataSet(&table);
    TMonoGrid grid(nullptr);
    grid.resize(300, 200);
    grid.SetDataSource(&source);
    grid.show();
    QApplication::processEvents();
    QScrollBar *bar = grid.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(table.AllFetched()); // the bar did not count by reading
    table.MoveBy(100);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 1);
    bar->setValue(2);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(1, grid.CurrentScreenRow()), QStringLiteral("row 5000"));
    // Every row was read now, so the count is known and the bar counts records.
    EXPECT_EQ(bar->maximum(), 5000 - grid.VisibleRowCount());
}

TEST_F(GridTest, SqliteTableEndIsReachedWithoutReadingItAll)
{
    auto conn = m_db->Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, name VARCHAR(20))"));
    conn->ExecSql(QStringLiteral("INSERT INTO big SELECT x, 'name ' || x FROM (WITH RECURSIVE "
                                 "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                                 "200000) SELECT x FROM c)"));
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("GRIDDB"));
    table.SetTableName(QStringLiteral("big"));
    table.Open();
    TDataSource source;
    source.SetDataSet(&table);
    m_grid->SetDataSource(&source);
    Settle();
    const qint64 before = table.FetchedCount();
    QScrollBar *bar = m_grid->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 200000 - m_grid->VisibleRowCount());
    bar->setValue(bar->maximum());
    Settle();
    EXPECT_EQ(m_grid->CellText(1, m_grid->CurrentScreenRow()), QStringLiteral("name 200000"));
    EXPECT_LE(table.FetchedCount() - before, 2 * table.PacketRecords());
    bar->setValue(0);
    Settle();
    EXPECT_EQ(m_grid->CellText(1, 0), QStringLiteral("name 1"));
    EXPECT_LE(table.FetchedCount() - before, 4 * table.PacketRecords());
    m_grid->SetDataSource(nullptr);
}
