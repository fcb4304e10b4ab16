#pragma once
// The cursor of SQL drivers: a table or a query read lazily through one open statement, with
// seeking by row offset, counting through the engine, and writing back by primary key (or the
// driver's row id, or the old values when a table has neither).

#include "platform/db/cursor.h"
#include "platform/db/filter_sql.h"
#include "platform/engine/sql_driver.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TSqlKeptReads;

/// What a SQL cursor reads. For a table, the engine builds the statement from the names
/// (quoted by the driver's dialect) and from conditions whose values are bound; a query is
/// taken as given, with "?" marks and its values.
struct TSqlCursorSource {
    QString TableName;           ///< a table; empty for a query
    QStringList OrderFields;     ///< ORDER BY of a table (field names); empty = primary key
    QList<bool> OrderDescending; ///< per order field; missing entries are ascending
    QString Where;               ///< condition of a table with "?" marks, built by the engine
    QVariantList WhereParams;
    QString Sql; ///< a query with "?" marks
    QVariantList Params;
    /// A query whose rows are rows of this table: when its columns are columns of the table
    /// and include the primary key, rows are written back by that key (a live query).
    QString UpdateTable;
    bool ReadOnly = false;
};

/// A cursor over a SQL connection. The connection must outlive the cursor.
class TSqlCursor : public TCursor {
public:
    TSqlCursor(TSqlConnection *connection, TSqlCursorSource source);
    ~TSqlCursor() override;

    TCursorCapabilities Capabilities() const override;
    void GetFieldDefs(TFieldDefs &defs) override;
    void GetIndexDefs(TIndexDefs &defs) override;
    QString TableName() const override { return m_source.TableName; }
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override;
    /// Counts the rows through the engine (once, until the next Refresh or write).
    qint64 RecordCount() override;
    void Seek(qint64 row) override;
    void Refresh() override;
    /// Orders a table at the engine (keys by field index); queries keep their own order.
    bool SetOrder(const std::vector<TSortKey> &keys) override;
    /// Filters a table at the engine with the condition's exact SQL form (bound values); false
    /// when the condition has none (the data set then filters locally).
    bool SetFilter(const TFilterNode *condition, TFilterOptions options) override;
    /// Limits a table at the engine to an index range of ascending, case-sensitive keys;
    /// false for other ranges and for queries.
    bool SetRange(const TIndexRange *range) override;
    bool RefreshRow(TCursorRow &row) override;
    /// Counts the rows before the row in the table's order (its key order, or an order set by
    /// SetOrder that holds every field of a unique index); -1 for queries and other orders,
    /// kRowNotInResult when the row is not among the cursor's rows.
    qint64 PositionOf(const TCursorRow &row) override;
    /// Asks the engine for the first matching row after `after` in the order and counts its
    /// position, where the condition has an exact SQL form and the order places rows (as
    /// PositionOf); -1 otherwise.
    qint64 FindRow(const TFilterNode &condition, TFilterOptions options, const TCursorRow *after,
                   bool backwards) override;
    /// Opens at the row's key in a table's total order (the statement runs at the next Fetch,
    /// so a seek that is never read from costs nothing); false for queries and other orders.
    bool SeekToRow(const TCursorRow &row, bool including) override;
    void Insert(TCursorRow &row) override;
    /// Reads the row again: a row another user changed or deleted is not edited.
    void StartEdit(TCursorRow &row) override;
    /// Writes the changed columns WHERE the key and, by the update mode, old values still
    /// match; raises ecChangedByOtherUser when the row changed meanwhile.
    void Update(const TCursorRow &oldRow, TCursorRow &newRow) override;
    void Delete(const TCursorRow &row) override;
    void StartTransaction() override;
    void EndTransaction(bool commit) override;
    bool InTransaction() const override;

    /// Rows read from the driver since the cursor was made (all statements it ran).
    qint64 RowsReadFromDriver() const;
    /// Statements the cursor ran to read rows (each open, seek or refresh runs one).
    int ReadStatements() const { return m_readStatements; }
    /// The statement text of the last read, for diagnostics and tests.
    QString LastReadSql() const { return m_lastSql; }
    /// The texts of the last few statements run to read, count or seek, oldest first.
    QStringList RecentReadSql() const { return m_recentSql; }
    /// The names of the key fields used to write rows back; empty when rows are found by
    /// their old values or the driver's row id.
    QStringList KeyFields() const { return m_keyFields; }
    /// True for a query whose rows are written back to its UpdateTable.
    bool Live() const { return m_live; }

private:
    /// The columns whose values order the rows totally (-1: the row id), all in one
    /// direction; empty when the order has no such key (rows are then found by offset).
    struct TOrderKey {
        QList<int> Columns;
        bool Descending = false;
    };
    void describe();
    void open(qint64 offset);
    QString selectSql(bool count, bool withFilter = true) const;
    /// " FROM table WHERE ..." with the source's condition, the filter and `extra`.
    QString fromWhere(bool withFilter, const QString &extra = QString()) const;
    QString orderBy(bool reversed) const;
    void noteRead(const QString &sql);
    /// Forgets what depends on the rows' positions (count, known keys): after a write or when
    /// the rows change.
    void forgetPositions();
    void findOrderKey();
    QVariantList orderKeyOf(const TCursorRow &row) const;
    /// The key comparison "rows at or after `key`" (or "before" it) in the order, "?" marks;
    /// `exclusive` leaves the row with the key out of the rows after it.
    QString orderCondition(const QVariantList &key, bool before, QVariantList &params,
                           bool exclusive = false) const;
    /// The condition's exact SQL form for this table; false when it has none.
    bool translateFilter(const TFilterNode &condition, TFilterOptions options,
                         TFilterSql &out) const;
    /// Positions the read statement at source row `row` through the order's key; false when
    /// it cannot (no key, no row there), and the caller seeks by offset.
    bool seekByKey(qint64 row);
    /// The key of the row `distance` rows on from `key` (from the start when `key` is empty),
    /// backwards when `backwards`; empty when there is none.
    QVariantList probeKey(const QVariantList &key, qint64 distance, bool backwards);
    /// Opens the read statement at the rows from `key` on (after it when `exclusive`), which
    /// stand at source row `row`.
    void openAtKey(qint64 row, const QVariantList &key, bool exclusive = false, qint64 bound = 0);
    /// Reads on after the last row read, by its key: a bounded statement ran out of rows, or
    /// the driver ended the result of a cursor whose position is not known.
    void readOnByKey(qint64 bound);
    /// The limit (and offset) of a statement read in an order of other fields than the key's:
    /// the database then keeps only the first `rows` rows while it sorts, instead of sorting
    /// every row before the first comes. Empty (no bound) for the key's order or a dialect
    /// without limits; sets m_bound.
    QString boundClause(qint64 offset, qint64 rows);
    bool denseKey(qint64 row, QVariantList &key);
    /// The order's key is one column of integers without nulls: the row id, a column the
    /// database numbers, or a required integer column where columns hold their declared types.
    bool integerKey() const;
    /// The key of the row `distance` rows before the last of an ascending integer key, found
    /// by seeks forward from the lowest key; empty when it is not found that way.
    QVariantList keyFromEnd(qint64 distance);
    QVariantList readParams(bool withFilter = true) const;
    bool keyValues(const TCursorRow &row, QVariantList &values) const;
    QString storedName(const QString &field) const;
    /// The condition that picks the rows before `row` in the SetOrder order; false when that
    /// order is not total.
    bool orderBeforeCondition(const TCursorRow &row, QString &condition,
                              QVariantList &params) const;
    QString writeTable() const;
    void describeLive();
    QString keyCondition(const TCursorRow &row, QVariantList &params) const;
    /// "column = ?" (or IS NULL) for every non-BLOB column of the row, the key columns too
    /// unless skipKey; the values go to params.
    void valueConditions(const TCursorRow &row, bool skipKey, QStringList &parts,
                         QVariantList &params) const;
    QVariant toDriver(const QVariant &value, int field) const;
    /// Prepares `sql`, binds `params` to its marks and runs it.
    std::unique_ptr<TSqlStatement> execute(const QString &sql, const QVariantList &params);
    /// Runs a statement the cursor writes or reads single rows with, prepared once per text and
    /// kept for the next call (a copy of many rows prepares its INSERT once). The statement is
    /// the caller's until its next call; it is dropped when it fails.
    TSqlStatement &executeKept(const QString &sql, const QVariantList &params);
    /// Reads the statement's current row, typed as the fields want; the row id column follows
    /// the fields when `withRowId`.
    void readRow(const TSqlStatement &st, TCursorRow &row, bool withRowId) const;
    /// Writes the key of the row with `values` (and `rowId` when rows are named by it) to `key`.
    void makeKey(QByteArray &key, const TRowValues &values, const QVariant &rowId) const;
    void insertAndReadBack(const QString &table, const QStringList &cols, const QStringList &marks,
                           const QVariantList &params, TCursorRow &row);
    /// The read statements kept for running again (made on first use).
    TSqlKeptReads &keptReads();

    TSqlConnection *m_conn;
    TSqlCursorSource m_source;
    std::unique_ptr<TSqlStatement> m_st;
    // Statements executeKept prepared, by text, most recently used last.
    std::vector<std::pair<QString, std::unique_ptr<TSqlStatement>>> m_kept;
    std::unique_ptr<TSqlKeptReads> m_reads; // read statements that stopped reading, by text
    TFieldDefs m_defs;
    QList<TSqlColumn> m_columns;
    // INSERT texts made so far, by the columns a row leaves to the database (one byte each).
    QHash<QByteArray, QString> m_insertSql;
    // The shape posted last and its text: a copy posts one shape row after row.
    QByteArray m_lastInsertShape;
    QString m_lastInsertSql;
    // What the cursor can do, fixed once it is described.
    TCursorCapabilities m_caps;
    QList<TSqlIndex> m_indexes;
    QList<int> m_valueTypes;        // per field: the QVariant type of its row values (0: any)
    QList<TFieldType> m_fieldTypes; // per field: its type, at hand for the loops over a row
    QStringList m_keyFields;
    QList<int> m_keyIndexes;
    bool m_useRowId = false;
    bool m_live = false;
    bool m_described = false;
    bool m_exhausted = false;
    qint64 m_count = -1;
    qint64 m_retiredRows = 0;
    qint64 m_offset = 0; // rows skipped by the open statement
    // After SeekToRow the cursor reads on by key from a row whose position is not known: no
    // position is noted until the next seek. The last row read names where to read on.
    bool m_unplaced = false;
    QVariantList m_lastKey;  // order key of the last row read while unplaced or bounded
    QVariantList m_startKey; // where the statement of an unplaced cursor starts (opened lazily)
    bool m_startExclusive = false;
    qint64 m_bound = 0; // the LIMIT of the open statement (0: none)
    int m_readStatements = 0;
    QString m_lastSql;
    QStringList m_recentSql;
    TOrderKey m_orderKey;
    std::map<qint64, QVariantList> m_anchors; // source row -> its order key, rows read lately
    int m_dense = -1;                         // keys are consecutive integers: -1 not known yet
    std::optional<qint64> m_lowestKey;        // of an integer key, found with m_dense
    QString m_filterWhere;                    // the pushed-down filter, "?" marks
    QVariantList m_filterParams;
    QString m_baseWhere; // the source's own condition, before a pushed-down range
    QVariantList m_baseWhereParams;
};
