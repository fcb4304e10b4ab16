#include "platform/engine/sql_cursor.h"

#include "platform/db/db_error.h"
#include "platform/db/filter_sql.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/table_ops.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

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
// common case, built without a stream), else "S" and a data stream of the values.
template <typename Get>
QByteArray encodeKey(int count, Get value)
{
    bool ints = true;
    for (int i = 0; i < count; ++i) {
        const int t = value(i).typeId();
        ints = ints && (t == QMetaType::Int || t == QMetaType::LongLong);
    }
    if (ints) {
        QByteArray key(1 + 8 * count, Qt::Uninitialized);
        key[0] = 'I';
        for (int i = 0; i < count; ++i) {
            const qint64 n = value(i).toLongLong();
            std::memcpy(key.data() + 1 + 8 * i, &n, 8);
        }
        return key;
    }
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) out << value(i);
    }
    return QByteArray(1, 'S') + body;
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

} // namespace

TSqlCursor::TSqlCursor(TSqlConnection *connection, TSqlCursorSource source)
    : conn_(connection), source_(std::move(source)), baseWhere_(source_.Where),
      baseWhereParams_(source_.WhereParams)
{}

TSqlCursor::~TSqlCursor() = default;

TCursorCapabilities TSqlCursor::Capabilities() const
{
    const TDriverCapabilities &d = conn_->Capabilities();
    const bool table = !source_.TableName.isEmpty();
    TCursorCapabilities c;
    c.CountIsCheap = d.CheapRowCount;
    c.CanSeek = table && d.LimitOffset;
    c.CanModify = (table || live_) && !source_.ReadOnly && !d.ReadOnly;
    c.CanRefreshRow = table || live_;
    c.CanSort = table;
    c.CanFilter = table;
    c.Transactions = d.Transactions;
    return c;
}

void TSqlCursor::describe()
{
    if (described_) return;
    if (!source_.TableName.isEmpty()) {
        columns_ = conn_->TableColumns(source_.TableName);
        if (columns_.isEmpty())
            throw EDBEngineError(ecTableNotFound,
                                 QStringLiteral("Table does not exist: %1").arg(source_.TableName));
        indexes_ = conn_->TableIndexes(source_.TableName);
        for (const TSqlIndex &ix : indexes_) {
            if (ix.Primary) {
                keyFields_ = ix.Fields;
                break;
            }
        }
        for (const QString &k : keyFields_) {
            for (int i = 0; i < columns_.size(); ++i) {
                if (columns_[i].Name.compare(k, Qt::CaseInsensitive) == 0) keyIndexes_ << i;
            }
        }
        useRowId_ = keyFields_.isEmpty() && !conn_->Dialect().RowIdColumn.isEmpty();
    } else {
        open(0);
        for (int i = 0; i < st_->ColumnCount(); ++i) columns_ << st_->Column(i);
        if (!source_.UpdateTable.isEmpty()) describeLive();
    }
    defs_.Clear();
    valueTypes_.clear();
    for (const TSqlColumn &c : columns_) {
        const TFieldType t = c.DataType == ftUnknown ? ftString : c.DataType;
        TFieldDef &d = defs_.Add(c.Name, t, FieldTypeHasSize(t) ? qMax(c.Size, 1) : 0,
                                 c.Required && !c.AutoIncrement);
        d.Precision = c.Precision;
        if (t == ftBCD || t == ftFMTBcd) d.Size = c.Scale;
        valueTypes_ << rowValueType(t);
    }
    described_ = true;
}

void TSqlCursor::describeLive()
{
    // Every column must be a column of the table (its description then comes from the table:
    // defaults and generated values), and the primary key must be among them.
    const QList<TSqlColumn> table = conn_->TableColumns(source_.UpdateTable);
    QList<TSqlColumn> mapped;
    for (const TSqlColumn &c : columns_) {
        auto it = std::find_if(table.begin(), table.end(), [&](const TSqlColumn &t) {
            return t.Name.compare(c.Name, Qt::CaseInsensitive) == 0;
        });
        if (it == table.end()) return;
        TSqlColumn m = *it;
        if (m.DataType == ftUnknown) m.DataType = c.DataType;
        mapped << m;
    }
    QStringList key;
    for (const TSqlIndex &ix : conn_->TableIndexes(source_.UpdateTable)) {
        if (ix.Primary) key = ix.Fields;
    }
    QList<int> indexes;
    for (const QString &k : key) {
        for (int i = 0; i < mapped.size(); ++i) {
            if (mapped[i].Name.compare(k, Qt::CaseInsensitive) == 0) indexes << i;
        }
    }
    if (key.isEmpty() || indexes.size() != key.size()) return;
    columns_ = mapped;
    keyFields_ = key;
    keyIndexes_ = indexes;
    live_ = true;
}

QString TSqlCursor::writeTable() const
{
    return source_.TableName.isEmpty() ? source_.UpdateTable : source_.TableName;
}

void TSqlCursor::GetFieldDefs(TFieldDefs &defs)
{
    describe();
    defs = defs_;
}

void TSqlCursor::GetIndexDefs(TIndexDefs &defs)
{
    describe();
    defs.Clear();
    int unnamed = 0;
    for (const TSqlIndex &ix : indexes_) {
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
    for (const TSqlColumn &c : columns_) {
        if (c.Name.compare(field, Qt::CaseInsensitive) == 0) return c.Name;
    }
    return conn_->NormalizeName(field);
}

QVariantList TSqlCursor::readParams(bool withFilter) const
{
    if (source_.TableName.isEmpty()) return source_.Params;
    return withFilter ? source_.WhereParams + filterParams_ : source_.WhereParams;
}

QString TSqlCursor::selectSql(bool count, bool withFilter) const
{
    const TSqlDialect &dl = conn_->Dialect();
    if (source_.TableName.isEmpty())
        return count ? QStringLiteral("SELECT COUNT(*) FROM (%1) lv_counted").arg(source_.Sql)
                     : source_.Sql;
    QString sql = QStringLiteral("SELECT ");
    if (count) {
        sql += QStringLiteral("COUNT(*)");
    } else {
        QStringList cols;
        for (const TSqlColumn &c : columns_) cols << dl.Quote(c.Name);
        if (useRowId_) cols << dl.RowIdColumn;
        sql += cols.join(QStringLiteral(", "));
    }
    sql += QStringLiteral(" FROM ") + dl.Quote(conn_->NormalizeName(source_.TableName));
    QStringList where;
    if (!source_.Where.isEmpty()) where << QLatin1Char('(') + source_.Where + QLatin1Char(')');
    if (withFilter && !filterWhere_.isEmpty()) where << filterWhere_;
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (!count) {
        QStringList order;
        const QStringList fields = source_.OrderFields.isEmpty() ? keyFields_ : source_.OrderFields;
        for (int i = 0; i < fields.size(); ++i) {
            QString f = dl.Quote(storedName(fields[i]));
            if (i < source_.OrderDescending.size() && source_.OrderDescending[i])
                f += QStringLiteral(" DESC");
            order << f;
        }
        if (order.isEmpty() && useRowId_) order << dl.RowIdColumn;
        if (!order.isEmpty())
            sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    return sql;
}

void TSqlCursor::open(qint64 offset)
{
    if (st_) {
        retiredRows_ += st_->RowsFetched();
        st_.reset();
    }
    QString sql = selectSql(false);
    if (offset > 0) sql += conn_->Dialect().OffsetClause.arg(offset);
    const QVariantList params = readParams();
    st_ = conn_->Prepare(sql);
    for (int i = 0; i < params.size() && i < st_->ParamCount(); ++i) st_->SetParam(i, params[i]);
    st_->Execute();
    offset_ = offset;
    lastSql_ = sql;
    ++readStatements_;
    exhausted_ = false;
}

void TSqlCursor::readRow(TCursorRow &row)
{
    const int n = int(columns_.size());
    row.Values.resize(n);
    QVariant *out = row.Values.data();
    for (int i = 0; i < n; ++i) {
        QVariant v = st_->Value(i);
        // Most values come typed as the field wants them: no conversion, no copy.
        if (!v.isValid() || v.typeId() == valueTypes_[i])
            out[i] = std::move(v);
        else
            out[i] = NormalizeValue(v, defs_[i].DataType);
    }
    row.RowKey = makeKey(row.Values, useRowId_ ? st_->Value(n) : QVariant());
}

int TSqlCursor::Fetch(int maxRows, std::vector<TCursorRow> &out)
{
    describe();
    if (exhausted_) return 0;
    if (!st_) open(0);
    if (st_->Interrupted()) {
        // The driver ended the result set for a write; read on from the same place.
        const qint64 at = offset_ + st_->RowsSinceExecute();
        Seek(at);
    }
    int got = 0;
    while (got < maxRows) {
        if (!st_->Fetch()) {
            exhausted_ = true;
            break;
        }
        out.emplace_back();
        readRow(out.back());
        ++got;
    }
    return got;
}

qint64 TSqlCursor::RecordCount()
{
    describe();
    if (count_ >= 0) return count_;
    auto st = conn_->Prepare(selectSql(true));
    const QVariantList params = readParams();
    for (int i = 0; i < params.size() && i < st->ParamCount(); ++i) st->SetParam(i, params[i]);
    st->Execute();
    count_ = st->Fetch() ? st->Value(0).toLongLong() : 0;
    st->Close();
    return count_;
}

void TSqlCursor::Seek(qint64 row)
{
    describe();
    if (!Capabilities().CanSeek) {
        TCursor::Seek(row); // reads the rows before; the statement itself counts them
        return;
    }
    open(qMax<qint64>(0, row));
}

bool TSqlCursor::SetOrder(const std::vector<TSortKey> &keys)
{
    describe();
    if (source_.TableName.isEmpty()) return keys.empty();
    QStringList fields;
    QList<bool> desc;
    for (const TSortKey &k : keys) {
        // Case-insensitive order is the data set's own: collations differ between drivers.
        if (k.CaseInsensitive || k.Field < 0 || k.Field >= columns_.size()) return false;
        fields << columns_[k.Field].Name;
        desc << k.Descending;
    }
    source_.OrderFields = fields;
    source_.OrderDescending = desc;
    if (st_) open(0);
    return true;
}

bool TSqlCursor::SetFilter(const TFilterNode *condition, TFilterOptions options)
{
    describe();
    if (source_.TableName.isEmpty()) return condition == nullptr;
    TFilterSql sql;
    if (condition) {
        TFilterSqlDialect d;
        const TSqlDialect &dl = conn_->Dialect();
        d.Column = [this, &dl](int i) {
            return i >= 0 && i < columns_.size() ? dl.Quote(columns_[i].Name) : QString();
        };
        d.ExactTextCompare = dl.ExactTextCompare;
        if (!TranslateFilter(*condition, options, d, sql)) return false;
    }
    filterWhere_ = sql.Where;
    filterParams_ = sql.Params;
    count_ = -1;
    open(0);
    return true;
}

bool TSqlCursor::SetRange(const TIndexRange *range)
{
    describe();
    if (source_.TableName.isEmpty()) return range == nullptr;
    QString condition;
    QVariantList params;
    if (range) {
        TKeyRange keys;
        for (const TSortKey &k : range->Keys) {
            if (k.Descending || k.CaseInsensitive || k.Field < 0 || k.Field >= columns_.size())
                return false;
            keys.Fields << columns_[k.Field].Name;
        }
        keys.Start = range->Start;
        keys.End = range->End;
        keys.StartExclusive = range->StartExclusive;
        keys.EndExclusive = range->EndExclusive;
        condition = KeyRangeCondition(conn_->Dialect(), keys, params);
    }
    // The range joins the source's condition, so counts, positions and rows read back after a
    // write all stay within it.
    source_.Where = baseWhere_;
    source_.WhereParams = baseWhereParams_;
    if (!condition.isEmpty()) {
        source_.Where = baseWhere_.isEmpty()
                            ? condition
                            : QStringLiteral("(%1) AND (%2)").arg(baseWhere_, condition);
        source_.WhereParams += params;
    }
    count_ = -1;
    open(0);
    return true;
}

void TSqlCursor::Refresh()
{
    describe();
    count_ = -1;
    open(0);
}

QByteArray TSqlCursor::makeKey(const TRowValues &values, const QVariant &rowId) const
{
    if (useRowId_) return encodeKey(1, [&](int) -> const QVariant & { return rowId; });
    if (keyIndexes_.isEmpty()) return {};
    static const QVariant null;
    return encodeKey(int(keyIndexes_.size()), [&](int k) -> const QVariant & {
        const int i = keyIndexes_[k];
        return i < values.size() ? values[i] : null;
    });
}

QVariant TSqlCursor::toDriver(const QVariant &value, int field) const
{
    if (!value.isValid() || value.isNull()) return QVariant();
    const TFieldType t = defs_[field].DataType;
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
    const TSqlDialect &dl = conn_->Dialect();
    QStringList parts;
    if (useRowId_ || (!keyIndexes_.isEmpty() && !row.RowKey.isEmpty())) {
        if (useRowId_) {
            parts << dl.RowIdColumn + QStringLiteral(" = ?");
            params << decodeKey(row.RowKey, 1).first();
        } else {
            const QVariantList key = decodeKey(row.RowKey, int(keyIndexes_.size()));
            for (int k = 0; k < keyIndexes_.size(); ++k) {
                const int i = keyIndexes_[k];
                parts << dl.Quote(columns_[i].Name) + QStringLiteral(" = ?");
                params << toDriver(key[k], i);
            }
        }
    } else if (!keyIndexes_.isEmpty()) {
        for (int i : keyIndexes_) {
            parts << dl.Quote(columns_[i].Name) + QStringLiteral(" = ?");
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
    const TSqlDialect &dl = conn_->Dialect();
    for (int i = 0; i < columns_.size(); ++i) {
        if ((skipKey && keyIndexes_.contains(i)) || isBlobType(defs_[i].DataType)) continue;
        const QVariant v = row.Values.value(i);
        if (!v.isValid() || v.isNull()) {
            parts << dl.Quote(columns_[i].Name) + QStringLiteral(" IS NULL");
        } else {
            parts << dl.Quote(columns_[i].Name) + QStringLiteral(" = ?");
            params << toDriver(v, i);
        }
    }
}

bool TSqlCursor::RefreshRow(TCursorRow &row)
{
    describe();
    if (source_.TableName.isEmpty() && !live_) return false;
    QVariantList params;
    QString where = keyCondition(row, params);
    if (live_) {
        // A live query's row is read back from its table by key.
        const TSqlDialect &dl = conn_->Dialect();
        QStringList cols;
        for (const TSqlColumn &c : columns_) cols << dl.Quote(c.Name);
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(cols.join(QStringLiteral(", ")),
                                     dl.Quote(conn_->NormalizeName(writeTable())), where);
        auto st = conn_->Prepare(sql);
        for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
        st->Execute();
        if (!st->Fetch()) return false;
        row.Values.resize(int(columns_.size()));
        for (int i = 0; i < columns_.size(); ++i)
            row.Values[i] = NormalizeValue(st->Value(i), defs_[i].DataType);
        row.RowKey = makeKey(row.Values, QVariant());
        st->Close();
        return true;
    }
    // The row must still satisfy the cursor's own condition (a range, a master link); a
    // filter only hides it.
    QString sql = selectSql(false, false);
    const int orderAt = int(sql.lastIndexOf(QLatin1String(" ORDER BY ")));
    if (orderAt >= 0) sql.truncate(orderAt);
    if (!source_.Where.isEmpty()) {
        sql += QStringLiteral(" AND (") + where + QLatin1Char(')');
        params = source_.WhereParams + params;
    } else {
        sql += QStringLiteral(" WHERE ") + where;
    }
    auto st = conn_->Prepare(sql);
    for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
    st->Execute();
    if (!st->Fetch()) return false;
    const int n = int(columns_.size());
    row.Values.resize(n);
    for (int i = 0; i < n; ++i) row.Values[i] = NormalizeValue(st->Value(i), defs_[i].DataType);
    row.RowKey = makeKey(row.Values, useRowId_ ? st->Value(n) : QVariant());
    st->Close();
    return true;
}

bool TSqlCursor::keyValues(const TCursorRow &row, QVariantList &values) const
{
    if (row.RowKey.isEmpty() || (!useRowId_ && keyIndexes_.isEmpty())) return false;
    if (useRowId_) {
        values << decodeKey(row.RowKey, 1).first();
    } else {
        const QVariantList key = decodeKey(row.RowKey, int(keyIndexes_.size()));
        for (int k = 0; k < keyIndexes_.size(); ++k) values << toDriver(key[k], keyIndexes_[k]);
    }
    for (const QVariant &v : values) {
        if (!v.isValid() || v.isNull()) return false;
    }
    return true;
}

qint64 TSqlCursor::PositionOf(const TCursorRow &row)
{
    describe();
    // Only the key order (the default of a table) is known to be total and free of nulls.
    if (source_.TableName.isEmpty() || !source_.OrderFields.isEmpty()) return -1;
    QVariantList key;
    if (!keyValues(row, key)) return -1;
    const TSqlDialect &dl = conn_->Dialect();
    QStringList names;
    if (useRowId_)
        names << dl.RowIdColumn;
    else
        for (int i : keyIndexes_) names << dl.Quote(columns_[i].Name);
    // The row itself: key = values; the rows before it: the keys that sort lower.
    QStringList equal, before;
    QVariantList equalParams, beforeParams;
    for (int i = 0; i < names.size(); ++i) {
        equal << names[i] + QStringLiteral(" = ?");
        equalParams << key[i];
        QStringList term;
        for (int j = 0; j < i; ++j) {
            term << names[j] + QStringLiteral(" = ?");
            beforeParams << key[j];
        }
        term << names[i] + QStringLiteral(" < ?");
        beforeParams << key[i];
        before << QLatin1Char('(') + term.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    const auto count = [&](const QString &condition, const QVariantList &params) {
        QString sql = selectSql(true);
        const bool hasWhere = !source_.Where.isEmpty() || !filterWhere_.isEmpty();
        sql += (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + QLatin1Char('(') +
               condition + QLatin1Char(')');
        auto st = conn_->Prepare(sql);
        const QVariantList all = readParams() + params;
        for (int i = 0; i < all.size(); ++i) st->SetParam(i, all[i]);
        st->Execute();
        const qint64 n = st->Fetch() ? st->Value(0).toLongLong() : 0;
        st->Close();
        return n;
    };
    if (count(equal.join(QStringLiteral(" AND ")), equalParams) == 0) return kRowNotInResult;
    return count(before.join(QStringLiteral(" OR ")), beforeParams);
}

void TSqlCursor::Insert(TCursorRow &row)
{
    describe();
    if (!Capabilities().CanModify) TCursor::Insert(row);
    const TSqlDialect &dl = conn_->Dialect();
    QStringList cols, marks, all;
    QVariantList params;
    for (int i = 0; i < columns_.size(); ++i) {
        all << dl.Quote(columns_[i].Name);
        const QVariant v = row.Values.value(i);
        const bool empty = !v.isValid() || v.isNull();
        // Left empty, generated and defaulted columns get the database's value.
        if (empty && (columns_[i].AutoIncrement || !columns_[i].DefaultSql.isEmpty())) continue;
        cols << dl.Quote(columns_[i].Name);
        marks << QStringLiteral("?");
        params << toDriver(v, i);
    }
    if (useRowId_) all << dl.RowIdColumn;
    const QString table = dl.Quote(conn_->NormalizeName(writeTable()));
    if (!conn_->Capabilities().InsertReturning) {
        insertAndReadBack(table, cols, marks, params, row);
        return;
    }
    const QString sql =
        cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                             .arg(table, all.join(QStringLiteral(", ")))
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                             .arg(table, cols.join(QStringLiteral(", ")),
                                  marks.join(QStringLiteral(", ")), all.join(QStringLiteral(", ")));
    auto st = conn_->Prepare(sql);
    for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
    st->Execute();
    count_ = -1;
    if (st->Fetch()) {
        const int n = int(columns_.size());
        row.Values.resize(n);
        for (int i = 0; i < n; ++i) row.Values[i] = NormalizeValue(st->Value(i), defs_[i].DataType);
        row.RowKey = makeKey(row.Values, useRowId_ ? st->Value(n) : QVariant());
    }
    st->Close();
    if (!source_.Where.isEmpty()) {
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
    conn_->ExecSql(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        params);
    count_ = -1;
    if (keyIndexes_.isEmpty()) return; // a row without a key is found again by its values
    bool keyKnown = true;
    for (int i : keyIndexes_) {
        const QVariant v = row.Values.value(i);
        keyKnown = keyKnown && v.isValid() && !v.isNull();
    }
    const QString lost = source_.Where.isEmpty()
                             ? QStringLiteral("The posted record cannot be found again")
                             : QStringLiteral("The posted record is outside the current range");
    if (keyKnown) {
        row.RowKey = makeKey(row.Values, QVariant());
        TCursorRow probe = row;
        if (!RefreshRow(probe)) throw EDBEngineError(ecRecordSync, lost);
        row = probe;
        return;
    }
    // The database made the key: the row is the newest one holding the posted values.
    const TSqlDialect &dl = conn_->Dialect();
    QStringList parts, order;
    QVariantList where = source_.WhereParams;
    valueConditions(row, true, parts, where);
    for (int i : keyIndexes_) order << dl.Quote(columns_[i].Name) + QStringLiteral(" DESC");
    QString sql = selectSql(false);
    const int orderAt = int(sql.lastIndexOf(QLatin1String(" ORDER BY ")));
    if (orderAt >= 0) sql.truncate(orderAt);
    if (!parts.isEmpty())
        sql += (source_.Where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
               parts.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    auto st = conn_->Prepare(sql);
    for (int i = 0; i < where.size(); ++i) st->SetParam(i, where[i]);
    st->Execute();
    if (!st->Fetch()) throw EDBEngineError(ecRecordSync, lost);
    const int n = int(columns_.size());
    row.Values.resize(n);
    for (int i = 0; i < n; ++i) row.Values[i] = NormalizeValue(st->Value(i), defs_[i].DataType);
    row.RowKey = makeKey(row.Values, QVariant());
    st->Close();
}

void TSqlCursor::Update(const TCursorRow &oldRow, TCursorRow &newRow)
{
    describe();
    if (!Capabilities().CanModify) TCursor::Update(oldRow, newRow);
    const TSqlDialect &dl = conn_->Dialect();
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < columns_.size(); ++i) {
        const QVariant nv = newRow.Values.value(i);
        const QVariant ov = oldRow.Values.value(i);
        if (nv == ov && nv.isValid() == ov.isValid()) continue;
        sets << dl.Quote(columns_[i].Name) + QStringLiteral(" = ?");
        params << toDriver(nv, i);
    }
    newRow.RowKey = oldRow.RowKey;
    if (sets.isEmpty()) return;
    const QString where = keyCondition(oldRow, params);
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(dl.Quote(conn_->NormalizeName(writeTable())),
                                 sets.join(QStringLiteral(", ")), where);
    if (conn_->ExecSql(sql, params) == 0)
        throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
    count_ = -1;
    // The row is read back by its new key: what the database made of it (triggers, defaults).
    TCursorRow probe = newRow;
    probe.RowKey = useRowId_ ? oldRow.RowKey : makeKey(newRow.Values, QVariant());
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
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                            .arg(conn_->Dialect().Quote(conn_->NormalizeName(writeTable())), where);
    if (conn_->ExecSql(sql, params) == 0)
        throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
    count_ = -1;
}

void TSqlCursor::StartTransaction()
{
    conn_->StartTransaction(tiReadCommitted);
}

void TSqlCursor::EndTransaction(bool commit)
{
    if (commit)
        conn_->Commit();
    else
        conn_->Rollback();
}

bool TSqlCursor::InTransaction() const
{
    return conn_->InTransaction();
}

qint64 TSqlCursor::RowsReadFromDriver() const
{
    return retiredRows_ + (st_ ? st_->RowsFetched() : 0);
}
