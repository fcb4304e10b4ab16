#pragma once
// The cursor interface that database drivers implement and data sets read through.
//
// A cursor is an open result (a table, a query, an in-memory row list). It reports its
// structure, hands out rows in blocks on demand, and can go back to the start, seek, and write
// rows back. Data sets (TCursorDataSet) fetch one block at a time as the user scrolls, so
// opening a table of ten million rows reads only the first block. What a driver can do cheaply
// is declared in TCursorCapabilities; callers choose their strategy from it, never from the
// cursor's class.
//
// Values: a row is a TRowValues, one QVariant per field in field-definition order. A null
// value is an invalid QVariant. A non-null value is typed by its field's type (ValueKindOf):
//   text types (ftString, ftFixedChar, ftWideString, ftMemo, ftFmtMemo, ftOraClob, ftGuid) QString
//   ftSmallint, ftInteger, ftWord, ftAutoInc                                               int
//   ftLargeint                                                                             qint64
//   ftBoolean                                                                              bool
//   ftFloat, ftCurrency, ftBCD, ftFMTBcd                                                   double
//   ftDate, ftTime, ftDateTime, ftTimeStamp          double: TDateTime, days since 1899-12-30
//   byte and BLOB types (ftBytes, ftVarBytes, ftBlob, ftGraphic, ftTypedBinary, ...)       QByteArray
//   ftVariant                                                                              any of the above
// NormalizeValue() converts a loosely typed QVariant to this form.
//
// Errors: every operation raises EDatabaseError (or a driver's subclass) on failure.

#include "platform/db/field_defs.h"
#include "platform/db/field_types.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

struct TFilterNode;

using TRowValues = QVector<QVariant>;

/// A fetched row: its values, and the driver's own identity of the row (a row id, a
/// primary key image...) used to write it back; empty when the driver uses the old values.
struct TCursorRow {
    TRowValues Values;
    QByteArray RowKey;
};

/// What a cursor can do cheaply; data sets and views pick their strategy from these flags.
struct TCursorCapabilities {
    bool CountIsCheap = false;  ///< RecordCount() answers without reading every row
    bool CanSeek = false;       ///< Seek(n) positions without reading the rows before n
    bool CanModify = false;     ///< Insert / Update / Delete write back
    bool CanFilter = false;     ///< SetFilter may accept a condition (it still may refuse one)
    bool CanSort = false;       ///< SetOrder may accept an order (it still may refuse one)
    bool CanRefreshRow = false; ///< RefreshRow re-reads one row by its key
    bool Transactions = false;  ///< StartTransaction / EndTransaction work
};

/// One sort key for SetOrder: a 0-based field index and its direction and case rule.
struct TSortKey {
    int Field = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
};

/// A range over the leading fields of an index, as ApplyRange hands it to a source that can
/// limit rows itself. `Keys` are the index fields (0-based data field positions) with their
/// order; `Start` and `End` hold the values of the first fields of each side (an empty side
/// is open); an exclusive side leaves out rows equal to its values.
struct TIndexRange {
    std::vector<TSortKey> Keys;
    QVariantList Start;
    QVariantList End;
    bool StartExclusive = false;
    bool EndExclusive = false;
};

/// Which values an update checks before it writes: the key only, the key and the old values
/// of the changed fields (a change another user made to other fields is kept), or the key and
/// every old value. A row that no longer matches is not written: the update raises the
/// engine's "changed by another user" error.
enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

/// The driver side of a data set. Not thread-safe.
class TCursor {
public:
    virtual ~TCursor();

    virtual TCursorCapabilities Capabilities() const = 0;
    /// Fills `defs` (cleared first) with the cursor's fields, in row-value order.
    virtual void GetFieldDefs(TFieldDefs &defs) = 0;
    /// Fills `defs` (cleared first) with the table's indexes; none by default.
    virtual void GetIndexDefs(TIndexDefs &defs);
    /// The table the cursor reads, for messages and updates; empty for a query without one.
    virtual QString TableName() const;

    /// Appends up to `maxRows` (> 0) next rows to `out` and returns how many it appended.
    /// A result below `maxRows` means the cursor is exhausted (later calls append nothing).
    virtual int Fetch(int maxRows, std::vector<TCursorRow> &out) = 0;
    /// The number of rows of the whole result, or -1 when it is not known cheaply.
    virtual qint64 RecordCount();
    /// Makes the next Fetch start at row `row` (0-based). The default restarts and skips rows
    /// by fetching them; drivers with CanSeek override it.
    virtual void Seek(qint64 row);
    /// Runs the result again (seeing other writers' changes); the next Fetch starts at row 0.
    virtual void Refresh() = 0;
    /// Re-reads one row by `row.RowKey` (or its values) into `row`; false when the row no
    /// longer exists or the cursor cannot (CanRefreshRow false).
    virtual bool RefreshRow(TCursorRow &row);
    /// The 0-based position of the row `row.RowKey` names in the cursor's order as it stands
    /// now (rows before it are counted), -1 when the cursor cannot tell, kRowNotInResult when
    /// the row is not (or no longer) among the cursor's rows.
    virtual qint64 PositionOf(const TCursorRow &row);
    static constexpr qint64 kRowNotInResult = -2;
    /// The position of the first row in the cursor's order (the last one when `backwards`)
    /// that meets `condition` and lies after the row `after` (before it when `backwards`; all
    /// rows when `after` is null), among the rows the cursor yields now. kRowNotInResult when
    /// no row does; -1 when the cursor cannot search by itself and the caller reads the rows.
    virtual qint64 FindRow(const TFilterNode &condition, TFilterOptions options,
                           const TCursorRow *after, bool backwards);
    /// Makes the next Fetch start with the row after `row` (its order values and RowKey name
    /// it; the row itself when `including`) without counting the rows before it: the cursor's
    /// positions are not known again until the next Seek or Refresh, and PositionOf tells where
    /// a row stands. False when the cursor cannot (it is then unchanged); none by default.
    virtual bool SeekToRow(const TCursorRow &row, bool including);

    /// Pushes a filter condition down (nullptr removes it). True when the cursor took it:
    /// it then restarts and yields only matching rows. False leaves the cursor as it was,
    /// and the caller filters locally.
    virtual bool SetFilter(const TFilterNode *condition, TFilterOptions options);
    /// Pushes an order down (empty restores the natural order), as SetFilter.
    virtual bool SetOrder(const std::vector<TSortKey> &keys);
    /// Limits the rows to an index range (nullptr removes it), as SetFilter. The cursor may
    /// yield more rows than the range holds, never fewer: the data set still checks each row.
    virtual bool SetRange(const TIndexRange *range);

    /// Writes a new row; the driver puts generated values (auto-increment) into `row.Values`
    /// and sets `row.RowKey`. The default raises "Cannot modify a read-only dataset".
    virtual void Insert(TCursorRow &row);
    /// Writes `newRow.Values` over the row that `oldRow` identifies (by RowKey, else by the
    /// key or all of its old values); raises when the row is gone or was changed meanwhile.
    virtual void Update(const TCursorRow &oldRow, TCursorRow &newRow);
    /// Deletes the row that `row` identifies.
    virtual void Delete(const TCursorRow &row);
    /// Starts an edit of the row `row` names: the driver takes its lock on the row where it
    /// locks rows (table files) and reads the row again into `row`. Raises the engine's
    /// "record locked" error while another program holds the lock, "record/key deleted" when
    /// the row is gone and "changed by another user" when it differs from what `row` held
    /// (`row` then holds what was read). A cursor holds one such lock at most. Nothing by
    /// default.
    virtual void StartEdit(TCursorRow &row);
    /// Lets go of the lock StartEdit took; nothing when none is held.
    virtual void EndEdit();

    TUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(TUpdateMode value) { m_updateMode = value; }

    virtual void StartTransaction();
    virtual void EndTransaction(bool commit);
    virtual bool InTransaction() const;

    /// Hands over rows the caller is done with. A cursor that reads rows through AppendRow
    /// fills their value lists and keys again instead of allocating new ones.
    void Reuse(std::vector<TCursorRow> rows);
    /// Rows handed over and not used yet.
    size_t SpareRowCount() const { return m_spareRows.size(); }

protected:
    /// Appends a row to `out` for Fetch to fill: a handed-over row when there is one (its old
    /// values and key are still in it, and the caller replaces all of them), else an empty one.
    TCursorRow &AppendRow(std::vector<TCursorRow> &out);

private:
    std::vector<TCursorRow> m_spareRows;
    TUpdateMode m_updateMode = upWhereChanged;
};

/// A factory of cursors: what a driver-backed data set asks for when it opens.
class TCursorProvider {
public:
    virtual ~TCursorProvider();
    /// A new open cursor; raises EDatabaseError when it cannot be opened.
    virtual std::unique_ptr<TCursor> OpenCursor() = 0;
};

/// Converts `value` to the typed form that rows carry for `type` (see above). Null stays
/// null; raises EConvertFieldError when the value has no such form ("'abc' is not a valid
/// integer value").
QVariant NormalizeValue(const QVariant &value, TFieldType type);

/// An in-memory cursor over a row list. It serves tests, snapshots of client data sets
/// and small computed results; its capabilities are configurable so that callers' strategies
/// can be exercised. It counts fetch calls and rows handed out.
class TMemoryCursor : public TCursor {
public:
    TMemoryCursor(const TFieldDefs &defs, std::vector<TCursorRow> rows,
                  TCursorCapabilities caps = DefaultCapabilities());
    static TCursorCapabilities DefaultCapabilities();

    TCursorCapabilities Capabilities() const override { return m_caps; }
    void GetFieldDefs(TFieldDefs &defs) override;
    void GetIndexDefs(TIndexDefs &defs) override;
    QString TableName() const override { return m_tableName; }
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override;
    qint64 RecordCount() override;
    void Seek(qint64 row) override;
    void Refresh() override;
    bool RefreshRow(TCursorRow &row) override;
    qint64 PositionOf(const TCursorRow &row) override;
    void Insert(TCursorRow &row) override;
    void Update(const TCursorRow &oldRow, TCursorRow &newRow) override;
    void Delete(const TCursorRow &row) override;
    void StartTransaction() override;
    void EndTransaction(bool commit) override;
    bool InTransaction() const override { return m_inTransaction; }

    void SetTableName(const QString &name) { m_tableName = name; }
    void SetIndexDefs(const TIndexDefs &defs) { m_indexDefs = defs; }
    /// The rows as stored now (after writes).
    const std::vector<TCursorRow> &Rows() const { return m_rows; }
    int FetchCalls() const { return m_fetchCalls; }
    qint64 RowsFetched() const { return m_rowsFetched; }
    /// Makes the next write fail with EDatabaseError (message given), once.
    void FailNextWrite(const QString &message) { m_failNext = message; }

private:
    size_t findRow(const TCursorRow &row) const;
    void checkWritable();
    TFieldDefs m_defs;
    TIndexDefs m_indexDefs;
    std::vector<TCursorRow> m_rows;
    std::vector<TCursorRow> m_txSnapshot;
    TCursorCapabilities m_caps;
    QString m_tableName;
    QString m_failNext;
    size_t m_pos = 0;
    quint64 m_nextKey = 1;
    int m_fetchCalls = 0;
    qint64 m_rowsFetched = 0;
    bool m_inTransaction = false;
};
