#include "platform/engine/sql_cursor.h"

#include "platform/db/db_error.h"
#include "platform/db/filter_sql.h"
#include "platform/engine/change_stamp.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/table_ops.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QMutex>
#include <QTime>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

// The read statements of a cursor, kept by their text: a statement that stops reading (a new
// order, a seek elsewhere) is closed and kept, and a later read with the same text (the order
// set back, the first rows sought again) runs it again instead of preparing it anew. Each run
// reads the rows as they are then.
struct TSqlKeptReads {
    QString Current; // the text of the statement reading now, when it is to be kept
    std::vector<std::pair<QString, std::unique_ptr<TSqlStatement>>> Idle; // most recent last
    // The text that reads the rows from the first one, with what it was made of: made again
    // only when the order, the condition or the filter changed.
    QStringList OrderFields;
    QList<bool> OrderDescending;
    QString Where;
    QString Filter;
    QString SelectText;
};

namespace {

const QDate kDayZero(1899, 12, 30);

// TDateTime (days since 1899-12-30, the fraction the time of day) to the driver's types.
QDateTime fromDateTimeValue(double v)
{
    const double days = std::trunc(v);
    const double frac = std::fabs(v - days);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    QDate d = kDayZero.addDays(qint64(days));
    if (ms >= 86400000) {
        d = d.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

bool isBlobType(TFieldType t)
{
    return IsBlobFieldType(t);
}

// Row keys: "I" and eight bytes for each value when every key value is an integer (the
// common case, built without a stream), else "S" and a data stream of the values. The key is
// written into `key`, whose memory is used again when it is large enough and not shared.
template <typename Get>
void encodeKey(QByteArray &key, int count, Get value)
{
    bool ints = true;
    for (int i = 0; i < count; ++i) {
        const int t = value(i).typeId();
        ints = ints && (t == QMetaType::Int || t == QMetaType::LongLong);
    }
    if (ints) {
        key.resize(1 + 8 * count);
        char *p = key.data();
        p[0] = 'I';
        for (int i = 0; i < count; ++i) {
            const QVariant &v = value(i);
            const qint64 n = v.typeId() == QMetaType::LongLong
                                 ? *static_cast<const qint64 *>(v.constData())
                                 : qint64(*static_cast<const int *>(v.constData()));
            std::memcpy(p + 1 + 8 * i, &n, 8);
        }
        return;
    }
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) out << value(i);
    }
    key = QByteArray(1, 'S') + body;
}

QVariantList decodeKey(const QByteArray &key, int count)
{
    QVariantList values;
    if (key.startsWith('I') && key.size() == 1 + 8 * count) {
        for (int i = 0; i < count; ++i) {
            qint64 n;
            std::memcpy(&n, key.constData() + 1 + 8 * i, 8);
            values << QVariant(n);
        }
    } else if (key.startsWith('S')) {
        QDataStream in(key.mid(1));
        for (int i = 0; i < count; ++i) {
            QVariant v;
            in >> v;
            values << v;
        }
    }
    while (values.size() < count) values << QVariant();
    return values;
}

// The type a row value of the field type has (see NormalizeValue); 0 for any.
int rowValueType(TFieldType t)
{
    switch (ValueKindOf(t)) {
        case TValueKind::Text:
            return QMetaType::QString;
        case TValueKind::Int32:
            return QMetaType::Int;
        case TValueKind::Int64:
            return QMetaType::LongLong;
        case TValueKind::Bool:
            return QMetaType::Bool;
        case TValueKind::Float:
        case TValueKind::DateTime:
            return QMetaType::Double;
        case TValueKind::Bytes:
            return QMetaType::QByteArray;
        default:
            return 0;
    }
}

// Rows whose keys a cursor remembers; beyond this every other one is forgotten.
constexpr size_t kMaxAnchors = 4096;

// A statement read in an order of other fields than the key's asks for this many rows at first
// (a screen's worth and more), and for this factor more each time it runs out.
constexpr qint64 kFirstBound = 256;
constexpr qint64 kBoundGrowth = 32;

// What a cursor counted for one statement, with the database's stamp taken before the count: a
// re-read (a refresh, a filter taken off again) that finds the database unchanged takes it
// back instead of counting every row again. Kept beside the cursors, a few statements each.
struct TCountedPositions {
    QString Statement; // the count's text and the order
    QVariantList Params;
    TChangeStamp Stamp;
    qint64 Count = -1;
    int Dense = -1;
    std::optional<qint64> LowestKey;
    std::map<qint64, QVariantList> Anchors;
};

struct TCursorCounts {
    TCountedPositions Current; // what the cursor counts now (Count unused)
    std::vector<TCountedPositions> Kept;
};

constexpr size_t kKeptStatements = 4;
QMutex g_countsLock;
std::unordered_map<const void *, TCursorCounts> g_counts;

constexpr size_t kKeptReads = 4;

// Only the statements the cursor makes for a table are kept, and only where every column has
// a declared type: a column without one is typed by the first row a statement reads, which a
// statement run again would not do again.
bool keepsReads(const TSqlCursorSource &source, const QList<TSqlColumn> &columns)
{
    if (source.TableName.isEmpty()) return false;
    return std::none_of(columns.begin(), columns.end(),
                        [](const TSqlColumn &c) { return c.DataType == ftUnknown; });
}

// The text that reads a table's rows from the first one, made by `make` unless the one made
// last was made of the same order, condition and filter.
template <typename Make>
QString readText(TSqlKeptReads &kept, const TSqlCursorSource &source, const QString &filter,
                 Make make)
{
    if (kept.SelectText.isEmpty() || kept.OrderFields != source.OrderFields ||
        kept.OrderDescending != source.OrderDescending || kept.Where != source.Where ||
        kept.Filter != filter) {
        kept.OrderFields = source.OrderFields;
        kept.OrderDescending = source.OrderDescending;
        kept.Where = source.Where;
        kept.Filter = filter;
        kept.SelectText = make();
    }
    return kept.SelectText;
}

// Ends the read of the cursor's statement; the statement is kept when it was to be.
void retireRead(TSqlKeptReads *kept, std::unique_ptr<TSqlStatement> &st, qint64 &retiredRows)
{
    if (!st) return;
    retiredRows += st->RowsFetched();
    std::unique_ptr<TSqlStatement> done = std::move(st);
    if (!kept || kept->Current.isEmpty()) return;
    QString text = std::move(kept->Current);
    kept->Current.clear();
    try {
        done->Close();
    } catch (const Exception &) {
        return; // a statement that cannot be closed is dropped
    }
    kept->Idle.emplace_back(std::move(text), std::move(done));
    if (kept->Idle.size() > kKeptReads) kept->Idle.erase(kept->Idle.begin());
}

// Runs `sql` with `params` as the cursor's read statement: a statement of the same text kept
// in `kept` when there is one, else one prepared now. The statement goes to `kept` when it stops
// reading; with no `kept` it is not kept. The statement before it was retired first.
std::unique_ptr<TSqlStatement> startRead(TSqlKeptReads *kept, TSqlConnection *conn,
                                         const QString &sql, const QVariantList &params,
                                         qint64 &retiredRows)
{
    std::unique_ptr<TSqlStatement> st;
    if (kept) {
        auto &idle = kept->Idle;
        const auto it = std::find_if(idle.begin(), idle.end(),
                                     [&sql](const auto &entry) { return entry.first == sql; });
        if (it != idle.end()) {
            st = std::move(it->second);
            idle.erase(it);
        }
    }
    if (!st) st = conn->Prepare(sql);
    const int n = std::min(int(params.size()), st->ParamCount());
    for (int i = 0; i < n; ++i) st->SetParam(i, params[i]);
    st->Execute(); // a statement that fails is dropped
    // The rows it read before were counted when it stopped reading.
    retiredRows -= st->RowsFetched();
    if (kept) kept->Current = sql;
    return st;
}

} // namespace

TChangeStamped::~TChangeStamped() = default;

TSqlCursor::TSqlCursor(TSqlConnection *connection, TSqlCursorSource source)
    : m_conn(connection), m_source(std::move(source)), m_baseWhere(m_source.Where),
      m_baseWhereParams(m_source.WhereParams)
{}

TSqlCursor::~TSqlCursor()
{
    QMutexLocker lock(&g_countsLock);
    g_counts.erase(this);
}

TSqlKeptReads &TSqlCursor::keptReads()
{
    if (!m_reads) m_reads = std::make_unique<TSqlKeptReads>();
    return *m_reads;
}

TCursorCapabilities TSqlCursor::Capabilities() const
{
    if (m_described) return m_caps;
    const TDriverCapabilities &d = m_conn->Capabilities();
    const bool table = !m_source.TableName.isEmpty();
    TCursorCapabilities c;
    c.CountIsCheap = d.CheapRowCount;
    c.CanSeek = table && d.LimitOffset;
    c.CanModify = (table || m_live) && !m_source.ReadOnly && !d.ReadOnly;
    c.CanRefreshRow = table || m_live;
    c.CanSort = table;
    c.CanFilter = table;
    c.Transactions = d.Transactions;
    return c;
}

void TSqlCursor::describe()
{
    if (m_described) return;
    if (!m_source.TableName.isEmpty()) {
        m_columns = m_conn->TableColumns(m_source.TableName);
        if (m_columns.isEmpty())
            throw EDBEngineError(
                ecTableNotFound,
                QStringLiteral("Table does not exist: %1").arg(m_source.TableName));
        m_indexes = m_conn->TableIndexes(m_source.TableName);
        for (const TSqlIndex &ix : m_indexes) {
            if (ix.Primary) {
                m_keyFields = ix.Fields;
                break;
            }
        }
        for (const QString &k : m_keyFields) {
            for (int i = 0; i < m_columns.size(); ++i) {
                if (m_columns[i].Name.compare(k, Qt::CaseInsensitive) == 0) m_keyIndexes << i;
            }
        }
        m_useRowId = m_keyFields.isEmpty() && !m_conn->Dialect().RowIdColumn.isEmpty();
    } else {
        open(0);
        for (int i = 0; i < m_st->ColumnCount(); ++i) m_columns << m_st->Column(i);
        if (!m_source.UpdateTable.isEmpty()) describeLive();
    }
    m_defs.Clear();
    m_valueTypes.clear();
    m_fieldTypes.clear();
    for (const TSqlColumn &c : m_columns) {
        const TFieldType t = c.DataType == ftUnknown ? ftString : c.DataType;
        TFieldDef &d = m_defs.Add(c.Name, t, FieldTypeHasSize(t) ? qMax(c.Size, 1) : 0,
                                  c.Required && !c.AutoIncrement);
        d.Precision = c.Precision;
        if (t == ftBCD || t == ftFMTBcd) d.Size = c.Scale;
        m_valueTypes << rowValueType(t);
        m_fieldTypes << t;
    }
    findOrderKey();
    m_caps = Capabilities(); // a live result is known now
    m_described = true;
}

void TSqlCursor::describeLive()
{
    // Every column must be a column of the table (its description then comes from the table:
    // defaults and generated values), and the primary key must be among them.
    const QList<TSqlColumn> table = m_conn->TableColumns(m_source.UpdateTable);
    QList<TSqlColumn> mapped;
    for (const TSqlColumn &c : m_columns) {
        auto it = std::find_if(table.begin(), table.end(), [&](const TSqlColumn &t) {
            return t.Name.compare(c.Name, Qt::CaseInsensitive) == 0;
        });
        if (it == table.end()) return;
        TSqlColumn m = *it;
        if (m.DataType == ftUnknown) m.DataType = c.DataType;
        mapped << m;
    }
    QStringList key;
    for (const TSqlIndex &ix : m_conn->TableIndexes(m_source.UpdateTable)) {
        if (ix.Primary) key = ix.Fields;
    }
    QList<int> indexes;
    for (const QString &k : key) {
        for (int i = 0; i < mapped.size(); ++i) {
            if (mapped[i].Name.compare(k, Qt::CaseInsensitive) == 0) indexes << i;
        }
    }
    if (key.isEmpty() || indexes.size() != key.size()) return;
    m_columns = mapped;
    m_keyFields = key;
    m_keyIndexes = indexes;
    m_live = true;
}

QString TSqlCursor::writeTable() const
{
    return m_source.TableName.isEmpty() ? m_source.UpdateTable : m_source.TableName;
}

void TSqlCursor::GetFieldDefs(TFieldDefs &defs)
{
    describe();
    defs = m_defs;
}

void TSqlCursor::GetIndexDefs(TIndexDefs &defs)
{
    describe();
    defs.Clear();
    int unnamed = 0;
    for (const TSqlIndex &ix : m_indexes) {
        TIndexOptions opts;
        if (ix.Primary) opts.Include(ixPrimary);
        if (ix.Unique) opts.Include(ixUnique);
        if (ix.Descending) opts.Include(ixDescending);
        const QString name =
            ix.Name.isEmpty() ? (ix.Primary ? QString() : QStringLiteral("INDEX%1").arg(++unnamed))
                              : ix.Name;
        defs.Add(name, ix.Fields.join(QLatin1Char(';')), opts);
    }
}

QString TSqlCursor::storedName(const QString &field) const
{
    for (const TSqlColumn &c : m_columns) {
        if (c.Name.compare(field, Qt::CaseInsensitive) == 0) return c.Name;
    }
    return m_conn->NormalizeName(field);
}

QVariantList TSqlCursor::readParams(bool withFilter) const
{
    if (m_source.TableName.isEmpty()) return m_source.Params;
    return withFilter ? m_source.WhereParams + m_filterParams : m_source.WhereParams;
}

QString TSqlCursor::fromWhere(bool withFilter, const QString &extra) const
{
    QString sql = QStringLiteral(" FROM ") +
                  m_conn->Dialect().Quote(m_conn->NormalizeName(m_source.TableName));
    QStringList where;
    if (!m_source.Where.isEmpty()) where << QLatin1Char('(') + m_source.Where + QLatin1Char(')');
    if (withFilter && !m_filterWhere.isEmpty()) where << m_filterWhere;
    if (!extra.isEmpty()) where << QLatin1Char('(') + extra + QLatin1Char(')');
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return sql;
}

QString TSqlCursor::orderBy(bool reversed) const
{
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList order;
    const QStringList fields = m_source.OrderFields.isEmpty() ? m_keyFields : m_source.OrderFields;
    for (int i = 0; i < fields.size(); ++i) {
        QString f = dl.Quote(storedName(fields[i]));
        const bool desc = i < m_source.OrderDescending.size() && m_source.OrderDescending[i];
        if (desc != reversed) f += QStringLiteral(" DESC");
        order << f;
    }
    if (order.isEmpty() && m_useRowId)
        order << dl.RowIdColumn + (reversed ? QStringLiteral(" DESC") : QString());
    return order.isEmpty() ? QString()
                           : QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
}

QString TSqlCursor::selectSql(bool count, bool withFilter) const
{
    const TSqlDialect &dl = m_conn->Dialect();
    if (m_source.TableName.isEmpty())
        return count ? QStringLiteral("SELECT COUNT(*) FROM (%1) lv_counted").arg(m_source.Sql)
                     : m_source.Sql;
    QString sql = QStringLiteral("SELECT ");
    if (count) {
        sql += QStringLiteral("COUNT(*)");
    } else {
        QStringList cols;
        for (const TSqlColumn &c : m_columns) cols << dl.Quote(c.Name);
        if (m_useRowId) cols << dl.RowIdColumn;
        sql += cols.join(QStringLiteral(", "));
    }
    sql += fromWhere(withFilter);
    if (!count) sql += orderBy(false);
    return sql;
}

void TSqlCursor::noteRead(const QString &sql)
{
    m_lastSql = sql;
    ++m_readStatements;
    // Enough for the seeks that find a key near the end by halving a range.
    m_recentSql << sql;
    if (m_recentSql.size() > 32) m_recentSql.removeFirst();
}

void TSqlCursor::open(qint64 offset)
{
    retireRead(m_reads.get(), m_st, m_retiredRows);
    const bool keep = keepsReads(m_source, m_columns);
    QString sql =
        keep ? readText(keptReads(), m_source, m_filterWhere, [this] { return selectSql(false); })
             : selectSql(false);
    if (const QString bound = boundClause(offset, kFirstBound); !bound.isEmpty())
        sql += bound;
    else if (offset > 0)
        sql += m_conn->Dialect().OffsetClause.arg(offset);
    m_st = startRead(keep ? &keptReads() : nullptr, m_conn, sql, readParams(), m_retiredRows);
    m_offset = offset;
    m_unplaced = false;
    noteRead(sql);
    m_exhausted = false;
}

QString TSqlCursor::boundClause(qint64 offset, qint64 rows)
{
    m_bound = 0;
    const TSqlDialect &dl = m_conn->Dialect();
    if (m_source.TableName.isEmpty() || m_source.OrderFields.isEmpty() ||
        m_orderKey.Columns.isEmpty() || dl.LimitOffsetClause.isEmpty())
        return {};
    // The key's own fields ascending: the key's index serves the order.
    if (!m_useRowId && !m_orderKey.Descending && m_orderKey.Columns == m_keyIndexes) return {};
    m_bound = rows;
    return dl.LimitOffsetClause.arg(rows).arg(offset);
}

void TSqlCursor::readOnByKey(qint64 bound)
{
    const qint64 at = m_offset + (m_st ? m_st->RowsSinceExecute() : 0);
    if (m_st && m_st->RowsSinceExecute() > 0) {
        m_startKey = m_lastKey;
        m_startExclusive = true;
    }
    openAtKey(at, m_startKey, m_startExclusive, bound);
}

std::unique_ptr<TSqlStatement> TSqlCursor::execute(const QString &sql, const QVariantList &params)
{
    auto st = m_conn->Prepare(sql);
    const int n = std::min(int(params.size()), st->ParamCount());
    for (int i = 0; i < n; ++i) st->SetParam(i, params[i]);
    st->Execute();
    return st;
}

TSqlStatement &TSqlCursor::executeKept(const QString &sql, const QVariantList &params)
{
    // A handful covers a cursor's writes: insert, update with and without its checks,
    // delete and the read-back of a row.
    constexpr std::size_t kMaxKept = 8;
    auto it = std::find_if(m_kept.rbegin(), m_kept.rend(), [&sql](const auto &kept) {
        // The text run last is mostly the caller's own copy of it.
        return (kept.first.constData() == sql.constData() && kept.first.size() == sql.size()) ||
               kept.first == sql;
    });
    if (it == m_kept.rbegin() && it != m_kept.rend()) {
        // The statement run last runs again where it is (a row after row).
        TSqlStatement &st = *it->second;
        try {
            st.Close();
            const int n = std::min(int(params.size()), st.ParamCount());
            for (int i = 0; i < n; ++i) st.SetParam(i, params[i]);
            st.Execute();
        } catch (...) {
            m_kept.pop_back(); // a failing statement is not kept
            throw;
        }
        return st;
    }
    std::pair<QString, std::unique_ptr<TSqlStatement>> entry;
    if (it != m_kept.rend()) {
        entry = std::move(*it);
        m_kept.erase(std::next(it).base());
    } else {
        entry = {sql, m_conn->Prepare(sql)};
        if (m_kept.size() >= kMaxKept) m_kept.erase(m_kept.begin());
    }
    TSqlStatement &st = *entry.second;
    st.Close();
    const int n = std::min(int(params.size()), st.ParamCount());
    for (int i = 0; i < n; ++i) st.SetParam(i, params[i]);
    st.Execute(); // a failing statement is not kept
    m_kept.push_back(std::move(entry));
    return st;
}

void TSqlCursor::readRow(const TSqlStatement &st, TCursorRow &row, bool withRowId) const
{
    const int n = int(m_columns.size());
    row.Values.resize(n);
    QVariant *out = row.Values.data();
    for (int i = 0; i < n; ++i) {
        QVariant v = st.RowValue(i, m_fieldTypes[i]);
        // Most values come typed as the field wants them: no conversion, no copy.
        if (!v.isValid() || v.typeId() == m_valueTypes[i])
            out[i] = std::move(v);
        else
            out[i] = NormalizeValue(v, m_fieldTypes[i]);
    }
    makeKey(row.RowKey, row.Values, withRowId ? st.Value(n) : QVariant());
}

int TSqlCursor::Fetch(int maxRows, std::vector<TCursorRow> &out)
{
    describe();
    if (m_exhausted) return 0;
    if (!m_st) {
        if (m_unplaced)
            openAtKey(0, m_startKey, m_startExclusive);
        else
            open(0);
    }
    if (m_st->Interrupted()) {
        // The driver ended the result set for a write; read on from the same place (after the
        // last row read, where the place is not known).
        if (m_unplaced)
            readOnByKey(kFirstBound);
        else
            Seek(m_offset + m_st->RowsSinceExecute());
    }
    const qint64 first = m_offset + m_st->RowsSinceExecute();
    int got = 0;
    const bool byKey = m_unplaced || m_bound > 0;
    while (got < maxRows) {
        if (!m_st->Fetch()) {
            // A bounded statement that gave all it was asked for reads on after its last row.
            if (m_bound > 0 && m_st->RowsSinceExecute() >= m_bound) {
                if (got > 0) m_lastKey = orderKeyOf(out.back());
                readOnByKey(m_bound * kBoundGrowth);
                continue;
            }
            m_exhausted = true;
            break;
        }
        readRow(*m_st, AppendRow(out), m_useRowId);
        ++got;
    }
    if (got > 0 && byKey) m_lastKey = orderKeyOf(out.back());
    // The first row of each block is remembered by its key, so that a seek near it starts
    // from there rather than from the first row.
    if (got > 0 && !m_orderKey.Columns.isEmpty() && !m_unplaced) {
        m_anchors[first] = orderKeyOf(out[out.size() - size_t(got)]);
        if (m_anchors.size() > kMaxAnchors) {
            bool drop = false;
            for (auto it = m_anchors.begin(); it != m_anchors.end(); drop = !drop)
                it = drop ? m_anchors.erase(it) : std::next(it);
        }
    }
    return got;
}

qint64 TSqlCursor::RecordCount()
{
    describe();
    if (m_count >= 0) return m_count;
    const QVariantList params = readParams();
    // A table of a database that reports changes: the stamp is taken before the count, so a
    // change made meanwhile makes the count stale rather than kept.
    auto *stamped = m_source.TableName.isEmpty() ? nullptr : dynamic_cast<TChangeStamped *>(m_conn);
    const TChangeStamp stamp = stamped ? stamped->ChangeStamp() : TChangeStamp();
    if (stamped) {
        const QString statement = selectSql(true) + QLatin1Char('\n') + orderBy(false);
        QMutexLocker lock(&g_countsLock);
        TCursorCounts &counts = g_counts[this];
        counts.Current = TCountedPositions();
        counts.Current.Statement = statement;
        counts.Current.Params = params;
        counts.Current.Stamp = stamp;
        auto &kept = counts.Kept;
        for (auto it = kept.begin(); stamp.IsValid() && it != kept.end(); ++it) {
            if (it->Statement != statement || it->Params != params) continue;
            if (it->Stamp == stamp) {
                m_count = it->Count;
                m_dense = it->Dense;
                m_lowestKey = it->LowestKey;
                m_anchors.merge(it->Anchors);
            }
            kept.erase(it);
            break;
        }
        if (m_count >= 0) return m_count;
    }
    auto st = execute(selectSql(true), params);
    m_count = st->Fetch() ? st->Value(0).toLongLong() : 0;
    st->Close();
    noteRead(selectSql(true));
    return m_count;
}

void TSqlCursor::Seek(qint64 row)
{
    describe();
    m_unplaced = false;
    if (!Capabilities().CanSeek) {
        TCursor::Seek(row); // reads the rows before; the statement itself counts them
        return;
    }
    row = qMax<qint64>(0, row);
    if (row > 0 && seekByKey(row)) return;
    open(row);
}

// --- seeking by key --------------------------------------------------------------------------
// Where the order has a key, a seek finds the key of the wanted row from the nearest row whose
// key is known (a row read before, the first or the last row) and reads on from that key, so
// its cost is the distance from there rather than from the first row. Keys that are
// consecutive integers name the row at a position without reading any.

void TSqlCursor::forgetPositions()
{
    if (m_count >= 0) {
        // Kept for the statement it was counted for, with the stamp of the count.
        QMutexLocker lock(&g_countsLock);
        if (const auto it = g_counts.find(this);
            it != g_counts.end() && it->second.Current.Stamp.IsValid()) {
            TCountedPositions done = std::move(it->second.Current);
            it->second.Current = TCountedPositions();
            done.Count = m_count;
            done.Dense = m_dense;
            done.LowestKey = m_lowestKey;
            done.Anchors = std::move(m_anchors);
            auto &kept = it->second.Kept;
            std::erase_if(kept, [&](const TCountedPositions &k) {
                return k.Statement == done.Statement && k.Params == done.Params;
            });
            kept.insert(kept.begin(), std::move(done));
            if (kept.size() > kKeptStatements) kept.resize(kKeptStatements);
        }
    }
    m_count = -1;
    m_anchors.clear();
    m_dense = -1;
}

void TSqlCursor::findOrderKey()
{
    m_orderKey = TOrderKey();
    if (m_source.TableName.isEmpty()) return;
    const auto columnOf = [this](const QString &name) {
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
        return -2;
    };
    TOrderKey key;
    if (m_source.OrderFields.isEmpty()) {
        for (const QString &f : m_keyFields) key.Columns << columnOf(f);
        if (m_keyFields.isEmpty() && m_useRowId) key.Columns << -1;
    } else {
        for (int i = 0; i < m_source.OrderFields.size(); ++i) {
            const bool desc = i < m_source.OrderDescending.size() && m_source.OrderDescending[i];
            if (i > 0 && desc != key.Descending) return; // mixed directions: no simple comparison
            key.Descending = desc;
            key.Columns << columnOf(m_source.OrderFields[i]);
        }
        // The order is total when its fields hold every field of a unique index.
        bool total = false;
        for (const TSqlIndex &ix : m_indexes) {
            if (!(ix.Primary || ix.Unique) || ix.Fields.isEmpty()) continue;
            bool all = true;
            for (const QString &f : ix.Fields) all = all && key.Columns.contains(columnOf(f));
            total = total || all;
        }
        if (!total) return;
    }
    // Comparisons with nulls answer nothing: every key column must hold a value.
    for (int c : key.Columns) {
        if (c == -1) continue;
        if (c < 0 || !(m_columns[c].Required || m_columns[c].AutoIncrement) ||
            isBlobType(m_defs[c].DataType))
            return;
    }
    m_orderKey = key;
}

QVariantList TSqlCursor::orderKeyOf(const TCursorRow &row) const
{
    QVariantList key;
    for (int c : m_orderKey.Columns)
        key << (c < 0 ? decodeKey(row.RowKey, 1).first() : toDriver(row.Values.value(c), c));
    return key;
}

QString TSqlCursor::orderCondition(const QVariantList &key, bool before, QVariantList &params,
                                   bool exclusive) const
{
    // Rows at or after the key in the order: (a, b) >= (?, ?) spelled out as
    // a > ? OR (a = ? AND b >= ?), which every driver understands; "before" is the negation.
    const TSqlDialect &dl = m_conn->Dialect();
    const bool greater = before == m_orderKey.Descending;
    const QString strict = greater ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
    const QString last = before || exclusive
                             ? strict
                             : (greater ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?"));
    const auto columnName = [&](int c) {
        return c < 0 ? dl.RowIdColumn : dl.Quote(m_columns[c].Name);
    };
    if (dl.RowValues && m_orderKey.Columns.size() > 1) {
        // The key's columns all hold values, so the row value compares as the terms below.
        QStringList names, marks;
        for (int j = 0; j < m_orderKey.Columns.size(); ++j) {
            names << columnName(m_orderKey.Columns[j]);
            marks << QStringLiteral("?");
            params << key[j];
        }
        // last is " <op> ?": the one mark becomes the row of marks.
        return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')') +
               last.chopped(1) + QLatin1Char('(') + marks.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }
    QStringList terms;
    for (int i = 0; i < m_orderKey.Columns.size(); ++i) {
        QStringList parts;
        for (int j = 0; j <= i; ++j) {
            const QString name = columnName(m_orderKey.Columns[j]);
            const bool lastColumn = j == m_orderKey.Columns.size() - 1;
            parts << name + (j < i ? QStringLiteral(" = ?") : (lastColumn ? last : strict));
            params << key[j];
        }
        terms << (i == 0
                      ? parts.first()
                      : QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
    }
    return terms.join(QStringLiteral(" OR "));
}

QVariantList TSqlCursor::probeKey(const QVariantList &key, qint64 distance, bool backwards)
{
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList cols;
    for (int c : m_orderKey.Columns) cols << (c < 0 ? dl.RowIdColumn : dl.Quote(m_columns[c].Name));
    QVariantList params = readParams();
    const QString condition = key.isEmpty() ? QString() : orderCondition(key, backwards, params);
    const QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                        fromWhere(true, condition) + orderBy(backwards) +
                        dl.LimitOffsetClause.arg(1).arg(distance);
    auto st = execute(sql, params);
    noteRead(sql);
    QVariantList found;
    if (st->Fetch())
        for (int i = 0; i < m_orderKey.Columns.size(); ++i) found << st->Value(i);
    st->Close();
    for (const QVariant &v : found)
        if (!v.isValid() || v.isNull()) return {};
    return found;
}

bool TSqlCursor::denseKey(qint64 row, QVariantList &key)
{
    // A lone key that holds integers only and no nulls (one the database numbers, the row id,
    // or a required integer column where columns hold their declared types): when no key lies
    // beyond the lowest one plus the count, the row at a position has the key first + position.
    if (m_count < 0 || !integerKey()) return false;
    const int c = m_orderKey.Columns.first();
    const TSqlDialect &dl = m_conn->Dialect();
    if (m_dense < 0) {
        m_dense = 0;
        m_lowestKey.reset();
        const QString name = c < 0 ? dl.RowIdColumn : dl.Quote(m_columns[c].Name);
        // The lowest key comes from the start of the key's index. The highest is not asked
        // for: some databases read an index in one direction only and find a MAX by reading
        // every row, where a key above first + count - 1 is found (or not) by one seek.
        const QVariantList params = readParams();
        const QString lowest = QStringLiteral("SELECT MIN(%1)").arg(name) + fromWhere(true);
        auto st = execute(lowest, params);
        noteRead(lowest);
        const QVariant lo = st->Fetch() ? st->Value(0) : QVariant();
        st->Close();
        if (lo.typeId() != QMetaType::LongLong && lo.typeId() != QMetaType::Int) return false;
        const qint64 first = lo.toLongLong();
        m_lowestKey = first;
        const QVariantList beyondParams = params + QVariantList{first + m_count - 1};
        const QString beyond = QStringLiteral("SELECT 1") +
                               fromWhere(true, name + QStringLiteral(" > ?")) +
                               dl.LimitOffsetClause.arg(1).arg(0);
        st = execute(beyond, beyondParams);
        noteRead(beyond);
        const bool above = st->Fetch();
        st->Close();
        if (!above) m_dense = 1;
    }
    if (m_dense != 1 || row >= m_count) return false;
    key = {QVariant(m_orderKey.Descending ? *m_lowestKey + m_count - 1 - row : *m_lowestKey + row)};
    return true;
}

bool TSqlCursor::integerKey() const
{
    if (m_orderKey.Columns.size() != 1) return false;
    const int c = m_orderKey.Columns.first();
    if (c < 0 || m_columns[c].AutoIncrement) return true;
    const TFieldType t = m_columns[c].DataType;
    const bool integer = t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint;
    return integer && m_columns[c].Required && m_conn->Dialect().FieldValueFunction.isEmpty();
}

QVariantList TSqlCursor::keyFromEnd(qint64 distance)
{
    // Counting back is bounded: a key far from the end is found from elsewhere.
    constexpr qint64 kNear = 4096;
    if (m_count <= distance || distance >= kNear) return {};
    // The lowest key was found when the keys were looked at for a run (a seek asks that first).
    if (m_dense < 0 || !m_lowestKey) return {};
    const qint64 lowest = *m_lowestKey;
    const TSqlDialect &dl = m_conn->Dialect();
    const int c = m_orderKey.Columns.first();
    const QString name = c < 0 ? dl.RowIdColumn : dl.Quote(m_columns[c].Name);
    const QVariantList params = readParams();
    // The lowest key at or above x, or the key `offset` rows on from it; none past the end.
    // The bound is a 64-bit number whatever the column's width: a seek may go beyond the
    // column's range. The seeks without an offset run one statement, prepared once.
    const QString from = name + QStringLiteral(" >= CAST(? AS BIGINT)");
    const QString atOrAbove =
        QStringLiteral("SELECT ") + name + fromWhere(true, from) + orderBy(false);
    const auto seek = [&](qint64 x, qint64 offset = 0) -> std::optional<qint64> {
        const QString sql = atOrAbove + dl.LimitOffsetClause.arg(1).arg(offset);
        std::unique_ptr<TSqlStatement> once;
        TSqlStatement &st = offset == 0 ? executeKept(sql, params + QVariantList{x})
                                        : *(once = execute(sql, params + QVariantList{x}));
        noteRead(sql);
        std::optional<qint64> found;
        if (st.Fetch() && !st.Value(0).isNull()) found = st.Value(0).toLongLong();
        st.Close();
        return found;
    };

    // The highest key: m_count distinct keys from the lowest reach lowest + m_count - 1 at
    // least. Steps that double while a key lies beyond, then halving, each one seek.
    constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
    const auto plus = [](qint64 a, qint64 b) { // b >= 0
        return a > 0 && b > kHighest - a ? kHighest : a + b;
    };
    std::optional<qint64> top = seek(plus(lowest, m_count - 1));
    if (!top) return {}; // the rows changed since they were counted
    qint64 step = 1;
    while (true) {
        const qint64 probe = plus(*top, step);
        if (probe == *top) break;
        const std::optional<qint64> above = seek(probe);
        if (!above) {
            // No key at or above top + step: the highest lies below it.
            qint64 bound = probe;
            while (bound - *top > 1) {
                const qint64 mid = *top + (bound - *top) / 2;
                if (const std::optional<qint64> k = seek(mid))
                    top = k;
                else
                    bound = mid;
            }
            break;
        }
        top = above;
        if (step > kHighest / 2) break;
        step *= 2;
    }

    // The rows from a key below the highest are counted, over a span that grows while it holds
    // too few; the wanted key is then found by an offset from the span's start.
    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 AS lv_one") +
                             fromWhere(true, from) + dl.LimitOffsetClause.arg(kNear + 1).arg(0) +
                             QStringLiteral(") lv_near");
    qint64 span = distance;
    while (true) {
        // Unsigned: the keys' whole range may exceed a signed number.
        const bool all = quint64(span) >= quint64(*top) - quint64(lowest);
        const qint64 start = all ? lowest : *top - span;
        auto counted = execute(countSql, params + QVariantList{start});
        noteRead(countSql);
        const qint64 rows = counted->Fetch() ? counted->Value(0).toLongLong() : 0;
        counted->Close();
        if (rows > kNear) return {};
        if (rows > distance) {
            const std::optional<qint64> key = seek(start, rows - distance - 1);
            return key ? QVariantList{QVariant(*key)} : QVariantList();
        }
        if (all) return {}; // fewer rows than counted: they changed
        span = span > kHighest / 2 ? kHighest : 2 * span + 1;
    }
}

void TSqlCursor::openAtKey(qint64 row, const QVariantList &key, bool exclusive, qint64 bound)
{
    retireRead(m_reads.get(), m_st, m_retiredRows);
    QVariantList params = readParams();
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList cols;
    for (const TSqlColumn &c : m_columns) cols << dl.Quote(c.Name);
    if (m_useRowId) cols << dl.RowIdColumn;
    const QString text = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                         fromWhere(true, orderCondition(key, false, params, exclusive)) +
                         orderBy(false) + boundClause(0, bound > 0 ? bound : kFirstBound);
    m_st = startRead(keepsReads(m_source, m_columns) ? &keptReads() : nullptr, m_conn, text, params,
                     m_retiredRows);
    m_offset = row;
    m_startKey = key;
    m_startExclusive = exclusive;
    noteRead(text);
    m_exhausted = false;
    // Where the place is not known, row numbers are not noted.
    if (!m_unplaced && !exclusive)
        m_anchors[row] = key;
    else if (!m_unplaced && row > 0)
        m_anchors[row - 1] = key;
}

bool TSqlCursor::SeekToRow(const TCursorRow &row, bool including)
{
    describe();
    if (m_source.TableName.isEmpty() || m_orderKey.Columns.isEmpty() || !Capabilities().CanSeek)
        return false;
    const QVariantList key = orderKeyOf(row);
    for (const QVariant &v : key)
        if (!v.isValid() || v.isNull()) return false;
    retireRead(m_reads.get(), m_st, m_retiredRows);
    // The statement runs when the rows are read: a seek that nothing reads from (the data set
    // goes to the first row next) costs no statement.
    m_unplaced = true;
    m_startKey = key;
    m_startExclusive = !including;
    m_lastKey.clear();
    m_offset = 0;
    m_bound = 0;
    m_exhausted = false;
    return true;
}

bool TSqlCursor::seekByKey(qint64 row)
{
    if (m_orderKey.Columns.isEmpty()) return false;
    // After a re-read nothing is known: a row far from the start is reached from the end or by
    // its key once the rows are counted (kept where the database reports no change), which
    // costs less than an offset the database would count off row by row.
    constexpr qint64 kFar = 4096;
    if (m_count < 0 && row >= kFar && m_anchors.empty() && m_conn->Capabilities().CheapRowCount)
        RecordCount();
    QVariantList key;
    if (denseKey(row, key)) {
        openAtKey(row, key);
        return true;
    }
    // The nearest known row: one read before (either side), or the last row.
    qint64 cost = row; // reading from the first row, by offset
    int from = 0;      // 0 start, 1 a known row before, 2 a known row after, 3 the end
    auto after = m_anchors.lower_bound(row);
    if (after != m_anchors.end() && after->first == row) {
        openAtKey(row, after->second);
        return true;
    }
    auto before = after == m_anchors.begin() ? m_anchors.end() : std::prev(after);
    if (before != m_anchors.end() && row - before->first < cost) {
        cost = row - before->first;
        from = 1;
    }
    if (after != m_anchors.end() && after->first - row - 1 < cost) {
        cost = after->first - row - 1;
        from = 2;
    }
    if (m_count > row && m_count - row - 1 < cost) {
        cost = m_count - row - 1;
        from = 3;
    }
    if (from == 0) return false; // an offset from the start costs the same in one statement
    QVariantList found;
    if (from == 3 && !m_conn->Dialect().IndexReadsBackwards && !m_orderKey.Descending &&
        integerKey())
        found = keyFromEnd(cost);
    if (found.isEmpty())
        found = from == 1
                    ? probeKey(before->second, cost, false)
                    : (from == 2 ? probeKey(after->second, cost, true) : probeKey({}, cost, true));
    if (found.isEmpty()) return false;
    openAtKey(row, found);
    return true;
}

bool TSqlCursor::SetOrder(const std::vector<TSortKey> &keys)
{
    describe();
    if (m_source.TableName.isEmpty()) return keys.empty();
    QStringList fields;
    QList<bool> desc;
    for (const TSortKey &k : keys) {
        // Case-insensitive order is the data set's own: collations differ between drivers.
        if (k.CaseInsensitive || k.Field < 0 || k.Field >= m_columns.size()) return false;
        fields << m_columns[k.Field].Name;
        desc << k.Descending;
    }
    m_source.OrderFields = fields;
    m_source.OrderDescending = desc;
    m_anchors.clear();
    m_dense = -1;
    m_unplaced = false;
    findOrderKey();
    // The rows are read in the new order from where the data set next asks for them (often the
    // place of the row it keeps), not from the first row: a statement opened here would sort the
    // whole result for nothing.
    retireRead(m_reads.get(), m_st, m_retiredRows);
    m_offset = 0;
    m_exhausted = false;
    return true;
}

bool TSqlCursor::translateFilter(const TFilterNode &condition, TFilterOptions options,
                                 TFilterSql &out) const
{
    TFilterSqlDialect d;
    const TSqlDialect &dl = m_conn->Dialect();
    d.Column = [this, &dl](int i) {
        return i >= 0 && i < m_columns.size() ? dl.Quote(m_columns[i].Name) : QString();
    };
    if (!dl.FieldValueFunction.isEmpty())
        d.Value = [&dl](const QString &column, TFieldType type) {
            return dl.FieldValueFunction.arg(column, QString::number(int(type)));
        };
    d.DateTimesAsNumbers = dl.FieldValueDatesAsNumbers && d.Value;
    if (dl.NumbersBelowTexts)
        d.NumbersBelowTexts = [this](int i) {
            if (i < 0 || i >= m_columns.size()) return false;
            const TValueKind kind = ValueKindOf(m_columns[i].DataType);
            return kind == TValueKind::Int32 || kind == TValueKind::Int64 ||
                   kind == TValueKind::Float;
        };
    d.ExactCollation = dl.ExactCollation;
    d.CaselessCollation = dl.CaselessCollation;
    if (!dl.TextPrefixFunction.isEmpty())
        d.TextPrefix = [&dl](const QString &column, TFieldType type, bool caseInsensitive) {
            return dl.TextPrefixFunction.arg(column, QString::number(int(type)),
                                             caseInsensitive ? QStringLiteral("1")
                                                             : QStringLiteral("0"));
        };
    return TranslateFilter(condition, options, d, out);
}

bool TSqlCursor::SetFilter(const TFilterNode *condition, TFilterOptions options)
{
    describe();
    if (m_source.TableName.isEmpty()) return condition == nullptr;
    TFilterSql sql;
    if (condition && !translateFilter(*condition, options, sql)) return false;
    m_filterWhere = sql.Where;
    m_filterParams = sql.Params;
    forgetPositions();
    const auto readFewMatchesByKey = [this] {
        // SQLite keeps no statistics of its own: it takes a condition that an index answers for
        // one that keeps a quarter of the rows and reads the table in the data set's order,
        // testing every row, where the few matching rows are a short index read away. A filter
        // whose matches an index names (the plan searches and scans nothing) and that keeps
        // few rows is read as "the keys it matches" instead: the same rows, the key being
        // unique and never null. Their count comes with the test.
        constexpr qint64 kFewRows = 4096;
        const TSqlDialect &dl = m_conn->Dialect();
        if (!m_source.Where.isEmpty() || dl.RowIdColumn.isEmpty() || dl.LimitOffsetClause.isEmpty())
            return;
        QString key;
        if (m_useRowId) {
            key = dl.RowIdColumn;
        } else if (m_keyIndexes.size() == 1) {
            const TSqlColumn &c = m_columns[m_keyIndexes.first()];
            if (!(c.Required || c.AutoIncrement) ||
                isBlobType(m_defs[m_keyIndexes.first()].DataType))
                return;
            key = dl.Quote(c.Name);
        } else {
            return;
        }
        const QVariantList params = readParams();
        const QString matches = QStringLiteral("SELECT 1") + fromWhere(true);
        try {
            // Each line of the plan names a read: "SEARCH" through an index, "SCAN" of all.
            auto plan = execute(QStringLiteral("EXPLAIN QUERY PLAN ") + matches, params);
            bool searched = false;
            while (plan->Fetch()) {
                const QString detail = plan->Value(plan->ColumnCount() - 1).toString();
                if (detail.startsWith(QLatin1String("SCAN"))) return;
                searched = searched || detail.startsWith(QLatin1String("SEARCH"));
            }
            if (!searched) return;
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM (") + matches +
                                dl.LimitOffsetClause.arg(kFewRows + 1).arg(0) +
                                QStringLiteral(") lv_few");
            auto counted = execute(sql, params);
            noteRead(sql);
            const qint64 n = counted->Fetch() ? counted->Value(0).toLongLong() : kFewRows + 1;
            counted->Close();
            if (n > kFewRows) return;
            m_count = n;
        } catch (const Exception &) {
            return; // read as it was: the open reports what fails
        }
        m_filterWhere =
            QStringLiteral("%1 IN (SELECT %1 FROM %2 WHERE %3)")
                .arg(key, dl.Quote(m_conn->NormalizeName(m_source.TableName)), m_filterWhere);
    };
    if (!m_filterWhere.isEmpty()) readFewMatchesByKey();
    open(0);
    return true;
}

bool TSqlCursor::SetRange(const TIndexRange *range)
{
    describe();
    if (m_source.TableName.isEmpty()) return range == nullptr;
    QString condition;
    QVariantList params;
    if (range) {
        TKeyRange keys;
        for (const TSortKey &k : range->Keys) {
            if (k.Descending || k.CaseInsensitive || k.Field < 0 || k.Field >= m_columns.size())
                return false;
            keys.Fields << m_columns[k.Field].Name;
        }
        keys.Start = range->Start;
        keys.End = range->End;
        keys.StartExclusive = range->StartExclusive;
        keys.EndExclusive = range->EndExclusive;
        condition = KeyRangeCondition(m_conn->Dialect(), keys, params);
    }
    // The range joins the source's condition, so counts, positions and rows read back after a
    // write all stay within it.
    m_source.Where = m_baseWhere;
    m_source.WhereParams = m_baseWhereParams;
    if (!condition.isEmpty()) {
        m_source.Where = m_baseWhere.isEmpty()
                             ? condition
                             : QStringLiteral("(%1) AND (%2)").arg(m_baseWhere, condition);
        m_source.WhereParams += params;
    }
    forgetPositions();
    open(0);
    return true;
}

void TSqlCursor::Refresh()
{
    describe();
    forgetPositions();
    open(0);
}

void TSqlCursor::makeKey(QByteArray &key, const TRowValues &values, const QVariant &rowId) const
{
    if (m_useRowId) return encodeKey(key, 1, [&](int) -> const QVariant & { return rowId; });
    if (m_keyIndexes.isEmpty()) {
        key.clear();
        return;
    }
    static const QVariant null;
    encodeKey(key, int(m_keyIndexes.size()), [&](int k) -> const QVariant & {
        const int i = m_keyIndexes[k];
        return i < values.size() ? values[i] : null;
    });
}

QVariant TSqlCursor::toDriver(const QVariant &value, int field) const
{
    if (value.isNull()) return QVariant(); // an invalid variant is null too
    const TFieldType t = m_defs[field].DataType;
    if (IsDateTimeFieldType(t) && value.typeId() == QMetaType::Double) {
        const QDateTime dt = fromDateTimeValue(value.toDouble());
        if (t == ftDate) return dt.date();
        if (t == ftTime) return dt.time();
        return dt;
    }
    return value;
}

QString TSqlCursor::keyCondition(const TCursorRow &row, QVariantList &params) const
{
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList parts;
    if (m_useRowId || (!m_keyIndexes.isEmpty() && !row.RowKey.isEmpty())) {
        if (m_useRowId) {
            parts << dl.RowIdColumn + QStringLiteral(" = ?");
            params << decodeKey(row.RowKey, 1).first();
        } else {
            const QVariantList key = decodeKey(row.RowKey, int(m_keyIndexes.size()));
            for (int k = 0; k < m_keyIndexes.size(); ++k) {
                const int i = m_keyIndexes[k];
                parts << dl.Quote(m_columns[i].Name) + QStringLiteral(" = ?");
                params << toDriver(key[k], i);
            }
        }
    } else if (!m_keyIndexes.isEmpty()) {
        for (int i : m_keyIndexes) {
            parts << dl.Quote(m_columns[i].Name) + QStringLiteral(" = ?");
            params << toDriver(row.Values.value(i), i);
        }
    } else {
        // No key: the row is the one whose stored values all equal the old ones.
        valueConditions(row, false, parts, params);
    }
    return parts.join(QStringLiteral(" AND "));
}

void TSqlCursor::valueConditions(const TCursorRow &row, bool skipKey, QStringList &parts,
                                 QVariantList &params) const
{
    const TSqlDialect &dl = m_conn->Dialect();
    for (int i = 0; i < m_columns.size(); ++i) {
        if ((skipKey && m_keyIndexes.contains(i)) || isBlobType(m_defs[i].DataType)) continue;
        const QVariant v = row.Values.value(i);
        if (!v.isValid() || v.isNull()) {
            parts << dl.Quote(m_columns[i].Name) + QStringLiteral(" IS NULL");
        } else {
            parts << dl.Quote(m_columns[i].Name) + QStringLiteral(" = ?");
            params << toDriver(v, i);
        }
    }
}

bool TSqlCursor::RefreshRow(TCursorRow &row)
{
    describe();
    if (m_source.TableName.isEmpty() && !m_live) return false;
    QVariantList params;
    QString where = keyCondition(row, params);
    if (m_live) {
        // A live query's row is read back from its table by key.
        const TSqlDialect &dl = m_conn->Dialect();
        QStringList cols;
        for (const TSqlColumn &c : m_columns) cols << dl.Quote(c.Name);
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(cols.join(QStringLiteral(", ")),
                                     dl.Quote(m_conn->NormalizeName(writeTable())), where);
        TSqlStatement &st = executeKept(sql, params);
        if (!st.Fetch()) return false;
        readRow(st, row, false);
        st.Close();
        return true;
    }
    // The row must still satisfy the cursor's own condition (a range, a master link); a
    // filter only hides it.
    QString sql = selectSql(false, false);
    const int orderAt = int(sql.lastIndexOf(QLatin1String(" ORDER BY ")));
    if (orderAt >= 0) sql.truncate(orderAt);
    if (!m_source.Where.isEmpty()) {
        sql += QStringLiteral(" AND (") + where + QLatin1Char(')');
        params = m_source.WhereParams + params;
    } else {
        sql += QStringLiteral(" WHERE ") + where;
    }
    TSqlStatement &st = executeKept(sql, params);
    if (!st.Fetch()) return false;
    readRow(st, row, m_useRowId);
    st.Close();
    return true;
}

bool TSqlCursor::keyValues(const TCursorRow &row, QVariantList &values) const
{
    if (row.RowKey.isEmpty() || (!m_useRowId && m_keyIndexes.isEmpty())) return false;
    if (m_useRowId) {
        values << decodeKey(row.RowKey, 1).first();
    } else {
        const QVariantList key = decodeKey(row.RowKey, int(m_keyIndexes.size()));
        for (int k = 0; k < m_keyIndexes.size(); ++k) values << toDriver(key[k], m_keyIndexes[k]);
    }
    for (const QVariant &v : values) {
        if (!v.isValid() || v.isNull()) return false;
    }
    return true;
}

qint64 TSqlCursor::PositionOf(const TCursorRow &row)
{
    describe();
    if (m_source.TableName.isEmpty()) return -1;
    QVariantList key;
    if (!keyValues(row, key)) return -1;
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList names;
    if (m_useRowId)
        names << dl.RowIdColumn;
    else
        for (int i : m_keyIndexes) names << dl.Quote(m_columns[i].Name);
    // The row itself: key = values; the rows before it: the keys that sort lower; the rows
    // after it: the keys that sort higher.
    QStringList equal, before, after;
    QVariantList equalParams, beforeParams, afterParams;
    for (int i = 0; i < names.size(); ++i) {
        equal << names[i] + QStringLiteral(" = ?");
        equalParams << key[i];
        QStringList lower, higher;
        for (int j = 0; j < i; ++j) {
            lower << names[j] + QStringLiteral(" = ?");
            higher << names[j] + QStringLiteral(" = ?");
            beforeParams << key[j];
            afterParams << key[j];
        }
        lower << names[i] + QStringLiteral(" < ?");
        higher << names[i] + QStringLiteral(" > ?");
        beforeParams << key[i];
        afterParams << key[i];
        before << QLatin1Char('(') + lower.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        after << QLatin1Char('(') + higher.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    // The row's place is known now: a window opened near it starts from its key, not from an
    // offset the database would have to count off in order.
    const auto remember = [&](qint64 position) {
        if (!m_orderKey.Columns.isEmpty()) m_anchors[position] = orderKeyOf(row);
        return position;
    };
    const auto count = [&](const QString &condition, const QVariantList &params) {
        QString sql = selectSql(true);
        const bool hasWhere = !m_source.Where.isEmpty() || !m_filterWhere.isEmpty();
        sql += (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + QLatin1Char('(') +
               condition + QLatin1Char(')');
        const QVariantList all = readParams() + params;
        auto st = execute(sql, all);
        const qint64 n = st->Fetch() ? st->Value(0).toLongLong() : 0;
        st->Close();
        return n;
    };
    // An order of the key's own fields, ascending, places the rows as the key does.
    const bool keyOrder = m_source.OrderFields.isEmpty() ||
                          (!m_useRowId && !m_orderKey.Descending && !m_keyIndexes.isEmpty() &&
                           m_orderKey.Columns == m_keyIndexes);
    if (!keyOrder) {
        // Another order: the rows before it are those whose order values sort lower.
        QString condition;
        QVariantList params;
        if (!orderBeforeCondition(row, condition, params)) return -1;
        if (count(equal.join(QStringLiteral(" AND ")), equalParams) == 0) return kRowNotInResult;
        return remember(count(condition, params));
    }
    if (count(equal.join(QStringLiteral(" AND ")), equalParams) == 0) return kRowNotInResult;
    // A count walks the rows it counts. A row near either end is placed by counting the few
    // rows on its side: a bounded count tells which side is short.
    const QString beforeCondition = before.join(QStringLiteral(" OR "));
    if (!dl.LimitOffsetClause.isEmpty()) {
        constexpr qint64 kNear = 4096;
        const auto countUpTo = [&](const QString &condition, const QVariantList &params) {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 AS lv_one") +
                                fromWhere(true, condition) +
                                dl.LimitOffsetClause.arg(kNear).arg(0) +
                                QStringLiteral(") lv_near");
            auto st = execute(sql, readParams() + params);
            const qint64 n = st->Fetch() ? st->Value(0).toLongLong() : 0;
            st->Close();
            return n;
        };
        const qint64 lower = countUpTo(beforeCondition, beforeParams);
        if (lower < kNear) return remember(lower);
        // Keys that are consecutive integers place the row by its key: the count of all rows
        // (which the engine answers without a walk where nothing filters them) and the lowest
        // and highest key tell whether they are.
        RecordCount();
        if (QVariantList first; key.size() == 1 && denseKey(0, first)) {
            const qint64 k = key.first().toLongLong();
            const qint64 base = first.first().toLongLong();
            const qint64 position = m_orderKey.Descending ? base - k : k - base;
            if (position >= 0 && position < m_count) return remember(position);
        }
        const qint64 higher = countUpTo(after.join(QStringLiteral(" OR ")), afterParams);
        if (higher < kNear) return remember(RecordCount() - higher - 1);
    }
    return remember(count(beforeCondition, beforeParams));
}

qint64 TSqlCursor::FindRow(const TFilterNode &condition, TFilterOptions options,
                           const TCursorRow *after, bool backwards)
{
    describe();
    // The engine names the first match; its place is then counted as PositionOf counts, which
    // needs an order that places every row.
    if (m_source.TableName.isEmpty() || m_orderKey.Columns.isEmpty()) return -1;
    TFilterSql match;
    if (!translateFilter(condition, options, match)) return -1;
    QVariantList params = readParams();
    QString where = match.Where;
    params += match.Params;
    if (after)
        where += QStringLiteral(" AND (") +
                 orderCondition(orderKeyOf(*after), backwards, params, true) + QLatin1Char(')');
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList cols;
    for (const TSqlColumn &c : m_columns) cols << dl.Quote(c.Name);
    if (m_useRowId) cols << dl.RowIdColumn;
    const QString sql =
        QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + fromWhere(true, where) +
        orderBy(backwards) +
        (dl.LimitOffsetClause.isEmpty() ? QString() : dl.LimitOffsetClause.arg(1).arg(0));
    TCursorRow found;
    {
        auto st = execute(sql, params);
        noteRead(sql);
        if (!st->Fetch()) return kRowNotInResult;
        readRow(*st, found, m_useRowId);
        st->Close();
    }
    const qint64 position = PositionOf(found);
    return position == kRowNotInResult ? -1 : position;
}

bool TSqlCursor::orderBeforeCondition(const TCursorRow &row, QString &condition,
                                      QVariantList &params) const
{
    // Only a total order places a row exactly: its fields must hold every field of a unique
    // index. Nulls sort before every value, ascending, in the drivers' default order.
    QList<int> columns;
    for (const QString &name : m_source.OrderFields) {
        int c = -1;
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0) c = i;
        if (c < 0 || isBlobType(m_defs[c].DataType)) return false;
        columns << c;
    }
    bool total = false;
    for (const TSqlIndex &ix : m_indexes) {
        if (!(ix.Primary || ix.Unique) || ix.Fields.isEmpty()) continue;
        bool all = true;
        for (const QString &f : ix.Fields) {
            bool in = false;
            for (int c : columns) in = in || m_columns[c].Name.compare(f, Qt::CaseInsensitive) == 0;
            all = all && in;
        }
        total = total || all;
    }
    if (!total) return false;
    const TSqlDialect &dl = m_conn->Dialect();
    if (dl.RowValues && columns.size() > 1) {
        // Columns that hold values, all in one direction: one row value, which the database
        // seeks by, instead of a term for each column.
        const auto descending = [this](int i) {
            return i < m_source.OrderDescending.size() && m_source.OrderDescending[i];
        };
        bool plain = true;
        for (int i = 0; i < columns.size() && plain; ++i) {
            const int c = columns[i];
            const QVariant v = row.Values.value(c);
            plain = (m_columns[c].Required || m_columns[c].AutoIncrement) && v.isValid() &&
                    !v.isNull() && descending(i) == descending(0);
        }
        if (plain) {
            QStringList names, marks;
            for (int c : columns) {
                names << dl.Quote(m_columns[c].Name);
                marks << QStringLiteral("?");
                params << toDriver(row.Values.value(c), c);
            }
            condition = QLatin1Char('(') + names.join(QStringLiteral(", ")) +
                        (descending(0) ? QStringLiteral(") > (") : QStringLiteral(") < (")) +
                        marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            return true;
        }
    }
    QStringList terms;
    for (int i = 0; i < columns.size(); ++i) {
        QStringList parts;
        bool never = false;
        for (int j = 0; j <= i; ++j) {
            const int c = columns[j];
            const QString name = dl.Quote(m_columns[c].Name);
            const QVariant v = toDriver(row.Values.value(c), c);
            const bool null = !v.isValid() || v.isNull();
            if (j < i) {
                parts << (null ? name + QStringLiteral(" IS NULL") : name + QStringLiteral(" = ?"));
                if (!null) params << v;
                continue;
            }
            const bool desc = j < m_source.OrderDescending.size() && m_source.OrderDescending[j];
            if (!desc) {
                // Lower: a null, or a lower value; nothing is lower than a null.
                if (null) {
                    never = true;
                } else {
                    parts << QStringLiteral("(%1 IS NULL OR %1 < ?)").arg(name);
                    params << v;
                }
            } else if (null) {
                parts << name + QStringLiteral(" IS NOT NULL");
            } else {
                parts << name + QStringLiteral(" > ?");
                params << v;
            }
        }
        if (never) {
            // Drop the parameters this term added.
            for (int j = 0; j < i; ++j) {
                const QVariant v = toDriver(row.Values.value(columns[j]), columns[j]);
                if (v.isValid() && !v.isNull()) params.removeLast();
            }
            continue;
        }
        terms << QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    condition = terms.isEmpty() ? QStringLiteral("1 = 0") : terms.join(QStringLiteral(" OR "));
    return true;
}

void TSqlCursor::Insert(TCursorRow &row)
{
    describe();
    if (!Capabilities().CanModify) TCursor::Insert(row);
    const TSqlDialect &dl = m_conn->Dialect();
    const bool returning = m_conn->Capabilities().InsertReturning;
    // Left empty, generated and defaulted columns get the database's value. A row whose
    // values all go as they are is bound from its own list.
    QVarLengthArray<char, 64> leftOut(m_columns.size(), '0');
    bool asGiven = row.Values.size() == m_columns.size();
    bool foreignTypes = false; // values not of their column's row value type
    static const QVariant absent;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QVariant &v = i < row.Values.size() ? row.Values.at(i) : absent;
        const bool empty = v.isNull(); // an invalid variant is null too
        if (!empty && v.typeId() != m_valueTypes[i]) foreignTypes = true;
        if (empty && (m_columns[i].AutoIncrement || !m_columns[i].DefaultSql.isEmpty())) {
            leftOut[i] = '1';
            asGiven = false;
        } else if (asGiven && (empty ? v.isValid()
                                     : v.typeId() == QMetaType::Double &&
                                           IsDateTimeFieldType(m_fieldTypes[i]))) {
            asGiven = false; // toDriver gives another value
        }
    }
    QVariantList params;
    if (asGiven) {
        params = row.Values;
    } else {
        params.reserve(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            if (leftOut[i] != '1') params << toDriver(row.Values.value(i), i);
    }
    if (!returning) {
        const QString table = dl.Quote(m_conn->NormalizeName(writeTable()));
        QStringList cols, marks;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (leftOut[i] == '1') continue;
            cols << dl.Quote(m_columns[i].Name);
            marks << QStringLiteral("?");
        }
        insertAndReadBack(table, cols, marks, params, row);
        return;
    }
    // A row with every value given and its key among them is stored as given where the
    // database changes nothing on the way: it is not read back. A null for a NOT NULL column
    // may be replaced by the column's conflict rule, so that row is read back.
    bool storedAsGiven = m_conn->Capabilities().InsertStoresGivenValues && !m_useRowId &&
                         !m_keyIndexes.isEmpty() && !leftOut.contains('1');
    for (int i = 0; storedAsGiven && i < m_columns.size(); ++i)
        storedAsGiven = !m_columns[i].Required || !params[i].isNull();
    if (storedAsGiven) leftOut.append('=');
    // A bulk copy posts rows of one shape after another: their text is made once, and found
    // again by the shape read in place.
    const QByteArrayView shape(leftOut.constData(), leftOut.size());
    if (QByteArrayView(m_lastInsertShape) != shape) {
        m_lastInsertShape = shape.toByteArray();
        m_lastInsertSql = m_insertSql.value(m_lastInsertShape);
    }
    QString &sql = m_lastInsertSql;
    if (sql.isEmpty()) {
        const QString table = dl.Quote(m_conn->NormalizeName(writeTable()));
        QStringList cols, marks, all;
        for (int i = 0; i < m_columns.size(); ++i) {
            all << dl.Quote(m_columns[i].Name);
            if (leftOut[i] == '1') continue;
            cols << dl.Quote(m_columns[i].Name);
            marks << QStringLiteral("?");
        }
        if (m_useRowId) all << dl.RowIdColumn;
        const QString returning =
            storedAsGiven ? QString()
                          : QStringLiteral(" RETURNING ") + all.join(QStringLiteral(", "));
        sql = cols.isEmpty()
                  ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES%2").arg(table, returning)
                  : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
                        .arg(table, cols.join(QStringLiteral(", ")),
                             marks.join(QStringLiteral(", ")), returning);
        m_insertSql.insert(m_lastInsertShape, sql);
    }
    TSqlStatement &st = executeKept(sql, params);
    if (storedAsGiven) {
        // The row holds what a read would give back; values already of their column's type
        // stay shared with the caller's.
        if (row.Values.size() != m_columns.size()) row.Values.resize(m_columns.size());
        for (int i = 0; foreignTypes && i < m_columns.size(); ++i) {
            const QVariant &v = row.Values.at(i);
            if (!v.isNull() && v.typeId() != m_valueTypes[i])
                row.Values[i] = NormalizeValue(v, m_fieldTypes[i]);
        }
        makeKey(row.RowKey, row.Values, QVariant());
    } else if (st.Fetch()) {
        readRow(st, row, m_useRowId);
    }
    st.Close();
    forgetPositions();
    if (!m_source.Where.isEmpty()) {
        TCursorRow probe = row;
        if (!RefreshRow(probe))
            throw EDBEngineError(ecRecordSync,
                                 QStringLiteral("The posted record is outside the current range"));
    }
}

void TSqlCursor::insertAndReadBack(const QString &table, const QStringList &cols,
                                   const QStringList &marks, const QVariantList &params,
                                   TCursorRow &row)
{
    if (cols.isEmpty())
        throw EDBEngineError(ecRequiredFieldMissing,
                             QStringLiteral("The record has no values to post"));
    m_conn->ExecSql(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        params);
    forgetPositions();
    if (m_keyIndexes.isEmpty()) return; // a row without a key is found again by its values
    bool keyKnown = true;
    for (int i : m_keyIndexes) {
        const QVariant v = row.Values.value(i);
        keyKnown = keyKnown && v.isValid() && !v.isNull();
    }
    const QString lost = m_source.Where.isEmpty()
                             ? QStringLiteral("The posted record cannot be found again")
                             : QStringLiteral("The posted record is outside the current range");
    if (keyKnown) {
        makeKey(row.RowKey, row.Values, QVariant());
        TCursorRow probe = row;
        if (!RefreshRow(probe)) throw EDBEngineError(ecRecordSync, lost);
        row = probe;
        return;
    }
    // The database made the key: the row is the newest one holding the posted values.
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList parts, order;
    QVariantList where = m_live ? QVariantList() : m_source.WhereParams;
    valueConditions(row, true, parts, where);
    for (int i : m_keyIndexes) order << dl.Quote(m_columns[i].Name) + QStringLiteral(" DESC");
    QString sql;
    bool hasWhere = false;
    if (m_live) {
        // A live query's text is the user's own: its new row is looked up in the table it
        // writes to, as a refresh does.
        QStringList cols;
        for (const TSqlColumn &c : m_columns) cols << dl.Quote(c.Name);
        sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), table);
    } else {
        sql = selectSql(false);
        const int orderAt = int(sql.lastIndexOf(QLatin1String(" ORDER BY ")));
        if (orderAt >= 0) sql.truncate(orderAt);
        hasWhere = !m_source.Where.isEmpty();
    }
    if (!parts.isEmpty())
        sql += (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
               parts.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    auto st = execute(sql, where);
    if (!st->Fetch()) throw EDBEngineError(ecRecordSync, lost);
    readRow(*st, row, false);
    st->Close();
}

void TSqlCursor::StartEdit(TCursorRow &row)
{
    describe();
    RereadRowForEdit(*this, row);
}

void TSqlCursor::Update(const TCursorRow &oldRow, TCursorRow &newRow)
{
    describe();
    if (!Capabilities().CanModify) TCursor::Update(oldRow, newRow);
    const TSqlDialect &dl = m_conn->Dialect();
    QStringList sets;
    QVariantList params;
    QList<int> changed;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QVariant nv = newRow.Values.value(i);
        const QVariant ov = oldRow.Values.value(i);
        if (nv == ov && nv.isValid() == ov.isValid()) continue;
        sets << dl.Quote(m_columns[i].Name) + QStringLiteral(" = ?");
        params << toDriver(nv, i);
        changed << i;
    }
    newRow.RowKey = oldRow.RowKey;
    if (sets.isEmpty()) return;
    const QString table = dl.Quote(m_conn->NormalizeName(writeTable()));
    QVariantList keyParams;
    const QString where = keyCondition(oldRow, keyParams);
    // The row is written only while it still holds the old values the update mode checks: a
    // row another user changed meanwhile is not overwritten. A table without a key already
    // finds its row by all of its old values.
    QStringList checks;
    QVariantList checkParams;
    const bool byValues = !m_useRowId && m_keyIndexes.isEmpty();
    if (!byValues && UpdateMode() != upWhereKeyOnly) {
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_keyIndexes.contains(i) || isBlobType(m_defs[i].DataType)) continue;
            if (UpdateMode() == upWhereChanged && !changed.contains(i)) continue;
            const QVariant v = oldRow.Values.value(i);
            if (!v.isValid() || v.isNull()) {
                checks << dl.Quote(m_columns[i].Name) + QStringLiteral(" IS NULL");
            } else {
                checks << dl.Quote(m_columns[i].Name) + QStringLiteral(" = ?");
                checkParams << toDriver(v, i);
            }
        }
    }
    auto run = [&](bool checked) {
        QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(table, sets.join(QStringLiteral(", ")), where);
        QVariantList all = params + keyParams;
        if (checked && !checks.isEmpty()) {
            sql += QStringLiteral(" AND ") + checks.join(QStringLiteral(" AND "));
            all += checkParams;
        }
        TSqlStatement &st = executeKept(sql, all);
        const qint64 rows = st.RowsAffected();
        st.Close();
        return rows;
    };
    if (run(true) == 0) {
        if (checks.isEmpty())
            throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
        // Nothing matched: the row is gone, or another user changed it. A stored value the
        // database compares unlike the value it gave (a time stamp finer than the data set
        // keeps) is told apart by reading the row back the way it was read at first.
        TCursorRow now = oldRow;
        if (!RefreshRow(now))
            throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_keyIndexes.contains(i) || isBlobType(m_defs[i].DataType)) continue;
            if (UpdateMode() == upWhereChanged && !changed.contains(i)) continue;
            const QVariant a = now.Values.value(i);
            const QVariant b = oldRow.Values.value(i);
            if (a.isNull() != b.isNull() || (!a.isNull() && a != b))
                throw EDBEngineError(ecChangedByOtherUser,
                                     QStringLiteral("Record changed by another user"));
        }
        if (run(false) == 0)
            throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
    }
    forgetPositions();
    // The row is read back by its new key: what the database made of it (triggers, defaults).
    TCursorRow probe = newRow;
    if (m_useRowId)
        probe.RowKey = oldRow.RowKey;
    else
        makeKey(probe.RowKey, newRow.Values, QVariant());
    if (!RefreshRow(probe))
        throw EDBEngineError(ecRecordSync,
                             QStringLiteral("The posted record cannot be found again"));
    newRow = probe;
}

void TSqlCursor::Delete(const TCursorRow &row)
{
    describe();
    if (!Capabilities().CanModify) TCursor::Delete(row);
    QVariantList params;
    const QString where = keyCondition(row, params);
    const QString sql =
        QStringLiteral("DELETE FROM %1 WHERE %2")
            .arg(m_conn->Dialect().Quote(m_conn->NormalizeName(writeTable())), where);
    TSqlStatement &st = executeKept(sql, params);
    const qint64 rows = st.RowsAffected();
    st.Close();
    if (rows == 0) throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
    forgetPositions();
}

void TSqlCursor::StartTransaction()
{
    m_conn->StartTransaction(tiReadCommitted);
}

void TSqlCursor::EndTransaction(bool commit)
{
    if (commit)
        m_conn->Commit();
    else
        m_conn->Rollback();
}

bool TSqlCursor::InTransaction() const
{
    return m_conn->InTransaction();
}

qint64 TSqlCursor::RowsReadFromDriver() const
{
    return m_retiredRows + (m_st ? m_st->RowsFetched() : 0);
}
