/*
 * Supplies what a cursor does by default, the conversion of loose variants to the typed form rows
 * carry, and a cursor over rows held in memory. The base versions of optional operations decline
 * by returning a neutral value or raise, so a driver overrides just what it supports. The
 * in-memory cursor identifies rows by RowKey, and its reads, seeks, deletes and transaction ends
 * share one read position. Its writes go straight into the row list after a common check, and a
 * rollback puts back a copy taken when the transaction started.
 */
#include "platform/db/cursor.h"

#include "platform/db/db_error.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

namespace {

const QDate kDayZero(1899, 12, 30);

// Dates give whole days and times a fraction of a day, so 1900-01-01 18:00 becomes 2.75. Other
// types must convert to a number: the text "2.5" is taken as a day count, while text that is not a
// number raises.
double toDateTimeValue(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::QDate:
            return double(kDayZero.daysTo(v.toDate()));
        case QMetaType::QTime:
            return v.toTime().msecsSinceStartOfDay() / 86400000.0;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            const double days = double(kDayZero.daysTo(dt.date()));
            // For 1899-12-29 06:00, days is -1 and the fraction 0.25, which gives -1.25 and not
            // -0.75.
            const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
            // Before day zero the fraction still counts forward from midnight, as TDateTime does.
            return days < 0 ? days - frac : days + frac;
        }
        default:
            break;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EConvertFieldError(
            QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
    return d;
}

// Being noreturn lets the cases of NormalizeValue call it without a return of their own; the Bool
// case would otherwise go on to its numeric conversion.
[[noreturn]] void badValue(const QVariant &v, const char *what)
{
    throw EConvertFieldError(
        QStringLiteral("'%1' is not a valid %2 value").arg(v.toString(), QLatin1String(what)));
}

} // namespace

TCursor::~TCursor() = default;
TCursorProvider::~TCursorProvider() = default;

void TCursor::GetIndexDefs(TIndexDefs &defs)
{
    defs.Clear();
}
QString TCursor::TableName() const
{
    return {};
}
qint64 TCursor::RecordCount()
{
    return -1;
}

// An empty pool takes over the whole vector at once; otherwise rows move in one by one until the
// pool is full. With 4000 spare rows and 200 handed over, 96 are kept and the rest are freed with
// the argument.
void TCursor::Reuse(std::vector<TCursorRow> rows)
{
    // A few blocks' worth; more would only hold memory.
    constexpr size_t kMaxSpare = 4096;
    if (m_spareRows.empty()) {
        m_spareRows = std::move(rows);
    } else {
        for (TCursorRow &r : rows) {
            if (m_spareRows.size() >= kMaxSpare) break;
            m_spareRows.push_back(std::move(r));
        }
    }
    // Needed for the take-over above, which does not look at the size.
    if (m_spareRows.size() > kMaxSpare) m_spareRows.resize(kMaxSpare);
}

// The reference points into `out`, so the row must be filled before anything else is appended:
// growth may move the elements.
TCursorRow &TCursor::AppendRow(std::vector<TCursorRow> &out)
{
    if (m_spareRows.empty()) return out.emplace_back();
    out.push_back(std::move(m_spareRows.back()));
    m_spareRows.pop_back();
    return out.back();
}

// Skipping 2500 rows fetches 1024, 1024 and 452. Zero or a negative row just restarts, and a row
// past the end stops at the first short block, leaving the cursor exhausted.
void TCursor::Seek(qint64 row)
{
    Refresh();
    std::vector<TCursorRow> sink;
    while (row > 0) {
        const int want = int(std::min<qint64>(row, 1024));
        // Skipped rows are dropped block by block, so at most one block is held.
        sink.clear();
        const int got = Fetch(want, sink);
        row -= got;
        if (got < want) break;
    }
}

bool TCursor::RefreshRow(TCursorRow &)
{
    return false;
}
qint64 TCursor::PositionOf(const TCursorRow &)
{
    // Not kRowNotInResult: the data set takes that as proof that the row is gone, whereas on -1 it
    // may still read through the rows to find it.
    return -1;
}
qint64 TCursor::FindRow(const TFilterNode &, TFilterOptions, const TCursorRow *, bool)
{
    return -1;
}
bool TCursor::SeekToRow(const TCursorRow &, bool)
{
    return false;
}
bool TCursor::SetFilter(const TFilterNode *condition, TFilterOptions)
{
    // Removing a condition succeeds because none was ever taken. SetOrder and SetRange answer an
    // empty order and a null range in the same way.
    return condition == nullptr;
}
bool TCursor::SetOrder(const std::vector<TSortKey> &keys)
{
    return keys.empty();
}
bool TCursor::SetRange(const TIndexRange *range)
{
    return range == nullptr;
}

void TCursor::Insert(TCursorRow &)
{
    DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}
void TCursor::Update(const TCursorRow &, TCursorRow &)
{
    DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}
void TCursor::Delete(const TCursorRow &)
{
    DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}
// Does nothing rather than raise, because the data set calls it for an edit without asking whether
// the cursor locks rows.
void TCursor::StartEdit(TCursorRow &) {}
void TCursor::EndEdit() {}
void TCursor::StartTransaction()
{
    DatabaseError(QStringLiteral("Transactions are not supported"));
}
void TCursor::EndTransaction(bool)
{
    DatabaseError(QStringLiteral("Transactions are not supported"));
}
bool TCursor::InTransaction() const
{
    return false;
}
// A value already in its target type comes back unchanged; others are converted, and text is
// trimmed before it is read as a number or boolean.
QVariant NormalizeValue(const QVariant &value, TFieldType type)
{
    if (value.isNull()) return QVariant(); // an invalid variant is null too
    switch (ValueKindOf(type)) {
        case TValueKind::Text:
            if (value.typeId() == QMetaType::QString) return value;
            if (value.typeId() == QMetaType::QByteArray)
                return QString::fromUtf8(value.toByteArray());
            return value.toString();
        case TValueKind::Int32: {
            if (value.typeId() == QMetaType::Int) return value;
            bool ok = false;
            qlonglong n;
            if (value.typeId() == QMetaType::QString) {
                n = value.toString().trimmed().toLongLong(&ok);
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double d = value.toDouble();
                // 3.0 is accepted as 3, while 3.5 raises instead of being rounded. Infinity equals
                // its own floor, so the finite test is what refuses it.
                ok = std::isfinite(d) && d == std::floor(d);
                n = ok ? qlonglong(d) : 0;
            } else {
                n = value.toLongLong(&ok);
            }
            // The number was read as 64 bits, so "3000000000" parses and is refused here rather
            // than cut down to a wrong int.
            if (!ok || n < INT32_MIN || n > INT32_MAX) badValue(value, "integer");
            return QVariant(int(n));
        }
        case TValueKind::Int64: {
            if (value.typeId() == QMetaType::LongLong) return value;
            bool ok = false;
            qlonglong n = value.typeId() == QMetaType::QString
                              ? value.toString().trimmed().toLongLong(&ok)
                              : value.toLongLong(&ok);
            if (!ok) badValue(value, "integer");
            return QVariant(qint64(n));
        }
        case TValueKind::Bool: {
            if (value.typeId() == QMetaType::Bool) return value;
            if (value.typeId() == QMetaType::QString) {
                const QString s = value.toString().trimmed();
                if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                    s == QLatin1String("1"))
                    return QVariant(true);
                if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
                    s == QLatin1String("0"))
                    return QVariant(false);
                badValue(value, "boolean");
            }
            return QVariant(value.toLongLong() != 0);
        }
        case TValueKind::Float: {
            if (value.typeId() == QMetaType::Double) return value;
            bool ok = false;
            double d = value.typeId() == QMetaType::QString
                           ? value.toString().trimmed().toDouble(&ok)
                           : value.toDouble(&ok);
            if (!ok) badValue(value, "floating point");
            return QVariant(d);
        }
        case TValueKind::DateTime:
            // A double is taken to be a day count already.
            if (value.typeId() == QMetaType::Double) return value;
            return QVariant(toDateTimeValue(value));
        case TValueKind::Bytes:
            if (value.typeId() == QMetaType::QByteArray) return value;
            if (value.typeId() == QMetaType::QString) return value.toString().toUtf8();
            return value.toByteArray();
        case TValueKind::Any:
        case TValueKind::Nested:
            return value;
        case TValueKind::Null:
            break;
    }
    return value;
}

// Rows are padded or cut to the field count, so later code can index Values by field. Keys given
// by the caller stay; rows without one get "1", "2" and so on.
TMemoryCursor::TMemoryCursor(const TFieldDefs &defs, std::vector<TCursorRow> rows,
                             TCursorCapabilities caps)
    : m_defs(defs), m_rows(std::move(rows)), m_caps(caps)
{
    for (TCursorRow &r : m_rows) {
        r.Values.resize(m_defs.Count());
        if (r.RowKey.isEmpty()) r.RowKey = QByteArray::number(m_nextKey++);
    }
}

// CanFilter and CanSort stay false, in line with the inherited SetFilter and SetOrder, which
// refuse.
TCursorCapabilities TMemoryCursor::DefaultCapabilities()
{
    TCursorCapabilities c;
    c.CountIsCheap = true;
    c.CanSeek = true;
    c.CanModify = true;
    c.CanRefreshRow = true;
    c.Transactions = true;
    return c;
}

void TMemoryCursor::GetFieldDefs(TFieldDefs &defs)
{
    defs = m_defs;
}
void TMemoryCursor::GetIndexDefs(TIndexDefs &defs)
{
    defs = m_indexDefs;
}

// Hands out copies, so callers may move from them without touching the stored rows. With 10 rows
// and the position at 8, asking for 5 returns 2; a call that returns 0 is counted too.
int TMemoryCursor::Fetch(int maxRows, std::vector<TCursorRow> &out)
{
    ++m_fetchCalls;
    int n = 0;
    while (n < maxRows && m_pos < m_rows.size()) {
        out.push_back(m_rows[m_pos++]);
        ++n;
    }
    m_rowsFetched += n;
    return n;
}

qint64 TMemoryCursor::RecordCount()
{
    return m_caps.CountIsCheap ? qint64(m_rows.size()) : -1;
}

void TMemoryCursor::Seek(qint64 row)
{
    if (!m_caps.CanSeek) {
        // The base version goes through this class's Refresh and Fetch, so the skipped rows show
        // up in the fetch counters.
        TCursor::Seek(row);
        return;
    }
    m_pos = size_t(std::clamp<qint64>(row, 0, qint64(m_rows.size())));
}

void TMemoryCursor::Refresh()
{
    m_pos = 0;
}

// Compares keys alone, in a linear scan. The list size means not found, so callers test for it
// before indexing.
size_t TMemoryCursor::findRow(const TCursorRow &row) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].RowKey == row.RowKey) return i;
    return m_rows.size();
}

qint64 TMemoryCursor::PositionOf(const TCursorRow &row)
{
    const size_t i = findRow(row);
    return i == m_rows.size() ? -1 : qint64(i);
}

bool TMemoryCursor::RefreshRow(TCursorRow &row)
{
    const size_t i = findRow(row);
    if (i == m_rows.size()) return false;
    row = m_rows[i];
    return true;
}

void TMemoryCursor::checkWritable()
{
    if (!m_caps.CanModify) DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (!m_failNext.isEmpty()) {
        // The message is copied and cleared before raising, since nothing after the raise runs;
        // this makes the failure happen once.
        const QString m = m_failNext;
        m_failNext.clear();
        DatabaseError(m);
    }
}

void TMemoryCursor::Insert(TCursorRow &row)
{
    checkWritable();
    row.Values.resize(m_defs.Count());
    for (int i = 0; i < m_defs.Count(); ++i) {
        if (m_defs[i].DataType == ftAutoInc && row.Values[i].isNull()) {
            // One above the highest value stored: 3 and 7 give 8, and an empty list gives 1. A
            // value supplied by the caller is kept.
            int next = 1;
            for (const TCursorRow &r : m_rows)
                if (!r.Values[i].isNull()) next = std::max(next, r.Values[i].toInt() + 1);
            row.Values[i] = next;
        }
    }
    // Replaces any key the caller set. The counter never goes back, not even on rollback, so the
    // key of a deleted row is not given out again.
    row.RowKey = QByteArray::number(m_nextKey++);
    m_rows.push_back(row);
}

void TMemoryCursor::Update(const TCursorRow &oldRow, TCursorRow &newRow)
{
    checkWritable();
    const size_t i = findRow(oldRow);
    if (i == m_rows.size())
        DatabaseError(QStringLiteral("Record not found or changed by another user"));
    newRow.RowKey = oldRow.RowKey;
    newRow.Values.resize(m_defs.Count());
    m_rows[i] = newRow;
}

void TMemoryCursor::Delete(const TCursorRow &row)
{
    checkWritable();
    const size_t i = findRow(row);
    if (i == m_rows.size())
        DatabaseError(QStringLiteral("Record not found or changed by another user"));
    m_rows.erase(m_rows.begin() + qsizetype(i));
    // Rows behind the deleted one move down by one. With the position at 5, deleting index 2 puts
    // the next unread row at 4; without this step it would be skipped.
    if (m_pos > i) --m_pos;
}

void TMemoryCursor::StartTransaction()
{
    // The base version raises, so control does not pass this line when transactions are switched
    // off.
    if (!m_caps.Transactions) TCursor::StartTransaction();
    if (m_inTransaction) DatabaseError(QStringLiteral("A transaction is already active"));
    m_txSnapshot = m_rows;
    m_inTransaction = true;
}

void TMemoryCursor::EndTransaction(bool commit)
{
    if (!m_inTransaction) DatabaseError(QStringLiteral("No transaction is active"));
    if (!commit) m_rows = m_txSnapshot;
    m_txSnapshot.clear();
    m_inTransaction = false;
    // A rollback can shorten the list: after reading 12 rows, two of them inserted in the
    // transaction, the position drops back to 10.
    m_pos = std::min(m_pos, m_rows.size());
}
