// The table-file cursor checks a record number by asking for that one slot: re-reading,
// writing and deleting a record never count the table's slots (a text table would read the
// whole file for that), and numbers past the end are still refused.

#include "platform/db/fields.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/table_file.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

/// A table that counts how often the slots are counted and passes everything else on.
class CountingTable : public TTableFile {
public:
    explicit CountingTable(std::unique_ptr<TTableFile> inner) : m_inner(std::move(inner)) {}
    int SlotCounts = 0;

    QString FileName() const override { return m_inner->FileName(); }
    QString TableType() const override { return m_inner->TableType(); }
    QString LanguageDriver() const override { return m_inner->LanguageDriver(); }
    int CodePage() const override { return m_inner->CodePage(); }
    const TFieldDefs &FieldDefs() const override { return m_inner->FieldDefs(); }
    qint64 SlotCount() const override
    {
        ++const_cast<CountingTable *>(this)->SlotCounts;
        return m_inner->SlotCount();
    }
    qint64 SlotsFrom(qint64 first, qint64 wanted) const override
    {
        return m_inner->SlotsFrom(first, wanted);
    }
    bool ReadRecord(qint64 recNo, TRowValues &values) override
    {
        return m_inner->ReadRecord(recNo, values);
    }
    qint64 AppendRecord(TRowValues &values) override { return m_inner->AppendRecord(values); }
    void WriteRecord(qint64 recNo, const TRowValues &values) override
    {
        m_inner->WriteRecord(recNo, values);
    }
    void DeleteRecord(qint64 recNo) override { m_inner->DeleteRecord(recNo); }
    QStringList Family() const override { return m_inner->Family(); }

private:
    std::unique_ptr<TTableFile> m_inner;
};

TEST(TableFileSlots, RecordNumbersAreCheckedWithoutCountingTheSlots)
{
    QTemporaryDir dir;
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    auto file = CreateTableFile(dir.filePath(QStringLiteral("t.dbf")), defs, {});
    for (int i = 1; i <= 50; ++i) {
        TRowValues r{i, QStringLiteral("n%1").arg(i)};
        file->AppendRecord(r);
    }
    auto counting = std::make_unique<CountingTable>(std::move(file));
    CountingTable *table = counting.get();
    TTableFileCursor cursor(std::move(counting));
    std::vector<TCursorRow> rows;
    cursor.Fetch(5, rows);
    ASSERT_EQ(rows.size(), 5u);
    table->SlotCounts = 0;

    TCursorRow row = rows[2];
    ASSERT_TRUE(cursor.RefreshRow(row));
    EXPECT_EQ(row.Values[0].toInt(), 3);
    TCursorRow changed{{3, QStringLiteral("three")}, {}};
    cursor.Update(rows[2], changed);
    cursor.Delete(rows[3]);
    EXPECT_EQ(table->SlotCounts, 0);

    // A record that was deleted, and numbers past the end, are refused.
    TCursorRow gone = rows[3];
    EXPECT_FALSE(cursor.RefreshRow(gone));
    EXPECT_THROW(cursor.Delete(rows[3]), EDatabaseError);
    for (qint64 recNo : {qint64(50), qint64(1000), qint64(-1)}) {
        QByteArray key(8, '\0');
        qToLittleEndian<qint64>(recNo, reinterpret_cast<uchar *>(key.data()));
        TCursorRow past{{}, key};
        EXPECT_FALSE(cursor.RefreshRow(past)) << recNo;
        TCursorRow values{{1, QStringLiteral("x")}, {}};
        EXPECT_THROW(cursor.Update(past, values), EDatabaseError) << recNo;
    }
    EXPECT_EQ(table->SlotCounts, 0);
}

} // namespace
