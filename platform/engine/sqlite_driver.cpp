#include "platform/engine/sqlite_driver.h"

#include "platform/db/cursor.h"
#include "platform/engine/change_stamp.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_trace.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTime>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace {

[[noreturn]] void raiseSqlite(sqlite3 *db, int rc, const QString &sql = QString())
{
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    QString msg =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int code = EngineCodeForSqlite(ext ? ext : rc, msg, SqlOperationOf(sql));
    SqlTrace(tfError, msg);
    EDBEngineError error(code, msg, ext ? ext : rc);
    error.SetSqlText(sql);
    throw error;
}

// The field type a declared column type stands for (SQLite keeps the declaration as text).
TSqlColumn columnFromDecl(const QString &name, const QString &declared)
{
    TSqlColumn c;
    c.Name = name;
    const QString d = declared.trimmed().toUpper();
    static const QRegularExpression sizeRe(
        QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const auto m = sizeRe.match(d);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int scale = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : 0;
    auto has = [&](const char *w) { return d.contains(QLatin1String(w)); };
    if (d.isEmpty())
        c.DataType = ftUnknown;
    else if (has("BOOL"))
        c.DataType = ftBoolean;
    else if (has("BIGINT") || has("INT64") || has("LARGEINT"))
        c.DataType = ftLargeint;
    else if (has("SMALLINT"))
        c.DataType = ftSmallint;
    else if (has("INT"))
        c.DataType = ftInteger;
    else if (has("DATETIME") || has("TIMESTAMP"))
        c.DataType = ftDateTime;
    else if (has("DATE"))
        c.DataType = ftDate;
    else if (has("TIME"))
        c.DataType = ftTime;
    else if (has("MEMO") || has("CLOB") || d == QLatin1String("TEXT"))
        c.DataType = ftMemo;
    else if (has("CHAR") || has("TEXT") || has("STRING"))
        c.DataType = has("NCHAR") || has("NVARCHAR") ? ftWideString : ftString;
    else if (has("BLOB") || has("BINARY") || has("GRAPHIC"))
        c.DataType = has("GRAPHIC") ? ftGraphic : ftBlob;
    else if (has("CURRENCY") || has("MONEY"))
        c.DataType = ftCurrency;
    else if (has("NUMERIC") || has("DECIMAL")) {
        c.DataType = scale == 0 && size > 0 && size <= 18 ? ftLargeint : ftFloat;
        c.Precision = size;
        c.Scale = scale;
    } else if (has("REAL") || has("FLOA") || has("DOUB"))
        c.DataType = ftFloat;
    else
        c.DataType = ftString;
    if (c.DataType == ftString || c.DataType == ftWideString) c.Size = size > 0 ? size : 255;
    return c;
}

// The field type of a column without a declaration, from the storage class of its value.
TFieldType typeFromStorage(int storage)
{
    switch (storage) {
        case SQLITE_INTEGER:
            return ftLargeint;
        case SQLITE_FLOAT:
            return ftFloat;
        case SQLITE_BLOB:
            return ftBlob;
        default:
            return ftString;
    }
}

// The Julian day of 1899-12-30, the day TDateTime values count from.
constexpr qint64 kDayZeroJulianDay = 2415019;

// A date "YYYY-MM-DD" from its ten characters; invalid when it is none.
QDate isoDate(const char *p)
{
    const auto digits = [p](int from, int count, int &out) {
        out = 0;
        for (int i = from; i < from + count; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            out = out * 10 + (p[i] - '0');
        }
        return true;
    };
    int y, m, d;
    if (p[4] != '-' || p[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d))
        return {};
    return QDate(y, m, d);
}

QVariant textAs(TFieldType type, const QString &text)
{
    switch (type) {
        case ftDate: {
            const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
            return d.isValid() ? QVariant(d) : QVariant(text);
        }
        case ftTime: {
            QTime t = QTime::fromString(text, Qt::ISODateWithMs);
            if (!t.isValid()) t = QTime::fromString(text, Qt::ISODate);
            return t.isValid() ? QVariant(t) : QVariant(text);
        }
        case ftDateTime:
        case ftTimeStamp: {
            QString iso = text;
            if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
            QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
            if (!dt.isValid()) dt = QDateTime::fromString(iso, Qt::ISODate);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
                if (d.isValid()) dt = d.startOfDay();
            }
            return dt.isValid() ? QVariant(dt) : QVariant(text);
        }
        default:
            return text;
    }
}

// One stored value, from a result column or from an argument of a function.
struct StoredValue {
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    const char *data = nullptr;
    int bytes = 0;

    static StoredValue OfColumn(sqlite3_stmt *st, int index)
    {
        StoredValue v;
        v.type = sqlite3_column_type(st, index);
        if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(st, index);
        if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, index);
        if (v.type == SQLITE_BLOB)
            v.data = static_cast<const char *>(sqlite3_column_blob(st, index));
        if (v.type == SQLITE_TEXT)
            v.data = reinterpret_cast<const char *>(sqlite3_column_text(st, index));
        if (v.type == SQLITE_BLOB || v.type == SQLITE_TEXT)
            v.bytes = sqlite3_column_bytes(st, index);
        return v;
    }

    static StoredValue OfArgument(sqlite3_value *arg)
    {
        StoredValue v;
        v.type = sqlite3_value_type(arg);
        if (v.type == SQLITE_INTEGER) v.integer = sqlite3_value_int64(arg);
        if (v.type == SQLITE_FLOAT) v.real = sqlite3_value_double(arg);
        if (v.type == SQLITE_BLOB) v.data = static_cast<const char *>(sqlite3_value_blob(arg));
        if (v.type == SQLITE_TEXT) v.data = reinterpret_cast<const char *>(sqlite3_value_text(arg));
        if (v.type == SQLITE_BLOB || v.type == SQLITE_TEXT) v.bytes = sqlite3_value_bytes(arg);
        return v;
    }
};

// A stored value as this driver reads it for a column of the field type.
QVariant ReadStored(const StoredValue &v, TFieldType t)
{
    switch (v.type) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            if (t == ftBoolean) return QVariant(v.integer != 0);
            if (t == ftInteger || t == ftSmallint || t == ftAutoInc)
                return QVariant(int(v.integer));
            if (t == ftFloat || t == ftCurrency) return QVariant(double(v.integer));
            return QVariant(qlonglong(v.integer));
        case SQLITE_FLOAT:
            return QVariant(v.real);
        case SQLITE_BLOB:
            return QVariant(QByteArray(v.data, v.bytes));
        default: {
            if (t == ftDate && v.bytes == 10) {
                // "YYYY-MM-DD", the form dates are stored in, read without a text in between.
                const QDate d = isoDate(v.data);
                if (d.isValid()) return d;
            }
            const QString text = QString::fromUtf8(v.data, v.bytes);
            if (IsDateTimeFieldType(t)) return textAs(t, text);
            return text;
        }
    }
}

// Filters sent to the database compare what the data set would compare: the value a field
// reads from its column, whatever the column holds (a column declared INTEGER may hold text),
// and texts in UTF-16 order, with Unicode case folding when caseless.
constexpr char kFieldValueFunction[] = "lv_field_value";
constexpr char kExactCollation[] = "LV_EXACT";
constexpr char kCaselessCollation[] = "LV_CASELESS";
constexpr char kTextPrefixFunction[] = "lv_text_prefix";

void FieldValueFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto type = TFieldType(sqlite3_value_int(argv[1]));
    QVariant v;
    try {
        v = NormalizeValue(ReadStored(StoredValue::OfArgument(argv[0]), type), type);
    } catch (const std::exception &e) {
        // The data set could not read this value either: the query fails as its read would.
        sqlite3_result_error(ctx, e.what(), -1);
        return;
    }
    if (!v.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (ValueKindOf(type)) {
        case TValueKind::Int32:
        case TValueKind::Int64:
            sqlite3_result_int64(ctx, v.toLongLong());
            return;
        case TValueKind::Float:
        case TValueKind::DateTime: // TDateTime, days since 1899-12-30
            sqlite3_result_double(ctx, v.toDouble());
            return;
        case TValueKind::Bool:
            sqlite3_result_int(ctx, v.toBool() ? 1 : 0);
            return;
        case TValueKind::Text: {
            const QString text = v.toString();
            sqlite3_result_text16(ctx, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            return;
        }
        default:
            sqlite3_result_value(ctx, argv[0]);
            return;
    }
}

// lv_text_prefix(value, field type, beginning, caseless): whether the text the field reads
// from the value begins with the beginning, as the data set's "text*" pattern decides. Stored
// texts are compared byte by byte while both sides are ASCII; anything else is read as the
// data set reads it and compared in UTF-16 with Unicode case folding.
void TextPrefixFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto type = TFieldType(sqlite3_value_int(argv[1]));
    const bool caseless = sqlite3_value_int(argv[3]) != 0;
    const auto *prefix = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    const int prefixBytes = sqlite3_value_bytes(argv[2]);
    if (!prefix) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && !IsDateTimeFieldType(type)) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        const int textBytes = sqlite3_value_bytes(argv[0]);
        const auto fold = [caseless](unsigned char c) {
            return caseless && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
        };
        int i = 0;
        for (; i < prefixBytes; ++i) {
            if (i >= textBytes) {
                sqlite3_result_int(ctx, 0);
                return;
            }
            const auto p = static_cast<unsigned char>(prefix[i]);
            const auto t = static_cast<unsigned char>(text[i]);
            if ((p | t) & 0x80) break; // beyond ASCII: case folding and UTF-16 decide
            if (fold(p) != fold(t)) {
                sqlite3_result_int(ctx, 0);
                return;
            }
        }
        if (i == prefixBytes) {
            sqlite3_result_int(ctx, 1);
            return;
        }
    }
    QVariant v;
    try {
        v = NormalizeValue(ReadStored(StoredValue::OfArgument(argv[0]), type), type);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return;
    }
    const bool begins =
        v.isValid() && v.toString().startsWith(QString::fromUtf8(prefix, prefixBytes),
                                               caseless ? Qt::CaseInsensitive : Qt::CaseSensitive);
    sqlite3_result_int(ctx, begins ? 1 : 0);
}

int CompareUtf16(const void *a, int aBytes, const void *b, int bBytes, Qt::CaseSensitivity cs)
{
    const QStringView x(static_cast<const QChar *>(a), aBytes / 2);
    const QStringView y(static_cast<const QChar *>(b), bBytes / 2);
    const int c = x.compare(y, cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int ExactCollation(void *, int aBytes, const void *a, int bBytes, const void *b)
{
    return CompareUtf16(a, aBytes, b, bBytes, Qt::CaseSensitive);
}

int CaselessCollation(void *, int aBytes, const void *a, int bBytes, const void *b)
{
    return CompareUtf16(a, aBytes, b, bBytes, Qt::CaseInsensitive);
}

void RegisterFilterFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, kFieldValueFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, FieldValueFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, kTextPrefixFunction, 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, TextPrefixFunction, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(db, kExactCollation, SQLITE_UTF16_ALIGNED, nullptr, ExactCollation,
                                nullptr);
    sqlite3_create_collation_v2(db, kCaselessCollation, SQLITE_UTF16_ALIGNED, nullptr,
                                CaselessCollation, nullptr);
}

class SqliteConnection;

// The statements of a connection that hold a read snapshot open. Worker threads (exports,
// reports, corrections) read and write through the connection of the main thread's data sets,
// so the list is kept under a lock and a thread only ends its own statements' reads.
class StatementRegistry {
public:
    void add(class SqliteStatement *s)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_active.emplace(s, std::this_thread::get_id());
    }
    void remove(class SqliteStatement *s)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_active.erase(s);
    }
    // Ends every other open result set of the calling thread: a write in autocommit mode cannot
    // start while this connection still reads an older snapshot that another connection has
    // moved past. A read of another thread is left alone: ending it would start that thread's
    // walk over again under its feet.
    void interruptOthers(class SqliteStatement *writer);

private:
    std::recursive_mutex m_lock;
    std::unordered_map<class SqliteStatement *, std::thread::id> m_active;
};

class SqliteStatement final : public TSqlStatement {
public:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *st, QString sql,
                    std::shared_ptr<StatementRegistry> registry)
        : m_db(db), m_st(st), m_sql(std::move(sql)), m_registry(std::move(registry))
    {
        const int n = sqlite3_column_count(m_st);
        for (int i = 0; i < n; ++i) {
            const char *decl = sqlite3_column_decltype(m_st, i);
            m_columns.append(columnFromDecl(QString::fromUtf8(sqlite3_column_name(m_st, i)),
                                            decl ? QString::fromUtf8(decl) : QString()));
        }
    }
    ~SqliteStatement() override
    {
        unregister();
        sqlite3_finalize(m_st);
    }

    void interrupt()
    {
        if (!m_active) return;
        Close();
        m_interrupted = true;
    }

    int ParamCount() const override { return sqlite3_bind_parameter_count(m_st); }

    void SetParam(int index, const QVariant &v) override
    {
        if (m_active) Close();
        TraceParam(m_sql, index, v);
        const int i = index + 1;
        int rc;
        if (v.isNull()) { // an invalid variant is null too
            rc = sqlite3_bind_null(m_st, i);
        } else {
            switch (v.typeId()) {
                case QMetaType::Bool:
                    rc = sqlite3_bind_int(m_st, i, v.toBool() ? 1 : 0);
                    break;
                case QMetaType::Int:
                    rc = sqlite3_bind_int64(m_st, i, *static_cast<const int *>(v.constData()));
                    break;
                case QMetaType::LongLong:
                    rc = sqlite3_bind_int64(m_st, i, *static_cast<const qint64 *>(v.constData()));
                    break;
                case QMetaType::UInt:
                case QMetaType::Short:
                case QMetaType::UShort:
                case QMetaType::Long:
                    rc = sqlite3_bind_int64(m_st, i, v.toLongLong());
                    break;
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(m_st, i, qint64(v.toULongLong()));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(m_st, i, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    rc = sqlite3_bind_blob64(m_st, i, b.constData(), sqlite3_uint64(b.size()),
                                             SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QDate:
                case QMetaType::QTime:
                case QMetaType::QDateTime: {
                    const QByteArray t = SqliteDateText(v).toUtf8();
                    rc = sqlite3_bind_text64(m_st, i, t.constData(), sqlite3_uint64(t.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                case QMetaType::QString: {
                    // The parameter's own buffer, filled again for each value: the engine
                    // reads the text in place until the next value is bound there.
                    const QString &text = *static_cast<const QString *>(v.constData());
                    if (m_bound.size() <= size_t(index)) m_bound.resize(size_t(index) + 1);
                    QByteArray &utf8 = m_bound[size_t(index)];
                    utf8.resize(m_encoder.requiredSpace(text.size()));
                    utf8.truncate(m_encoder.appendToBuffer(utf8.data(), text) - utf8.constData());
                    rc = sqlite3_bind_text64(m_st, i, utf8.constData(), sqlite3_uint64(utf8.size()),
                                             SQLITE_STATIC, SQLITE_UTF8);
                    if (rc != SQLITE_OK) sqlite3_bind_null(m_st, i); // nothing left pointing in
                    break;
                }
                default: {
                    const QByteArray t = v.toString().toUtf8();
                    rc = sqlite3_bind_text64(m_st, i, t.constData(), sqlite3_uint64(t.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
            }
        }
        if (rc != SQLITE_OK) raiseSqlite(m_db, rc, m_sql);
    }

    void Execute() override
    {
        TraceStatement(tfQExecute, m_sql);
        if (m_active) sqlite3_reset(m_st); // else it was reset when it ended
        unregister();
        m_interrupted = false;
        m_rowsAtExecute = m_rowsFetched;
        m_active = true;
        m_pending = false;
        m_changes = 0;
        if (!sqlite3_stmt_readonly(m_st) && sqlite3_get_autocommit(m_db))
            m_registry->interruptOthers(this);
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) {
            m_pending = true;
            m_registry->add(this);
            m_registered = true;
            resolveUntyped();
        } else if (rc == SQLITE_DONE) {
            m_changes = m_columns.isEmpty() ? sqlite3_changes64(m_db) : 0;
            m_active = false;
            sqlite3_reset(m_st);
        } else {
            m_active = false;
            sqlite3_reset(m_st);
            raiseSqlite(m_db, rc, m_sql);
        }
    }

    bool Fetch() override
    {
        if (!m_active) return false;
        if (m_pending) {
            m_pending = false;
            ++m_rowsFetched;
            return true;
        }
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) {
            ++m_rowsFetched;
            return true;
        }
        m_active = false;
        unregister();
        sqlite3_reset(m_st);
        if (rc != SQLITE_DONE) raiseSqlite(m_db, rc, m_sql);
        SqlTrace(tfDataOut, QStringLiteral("Fetched %1 rows").arg(RowsSinceExecute()));
        return false;
    }

    int ColumnCount() const override { return int(m_columns.size()); }
    const TSqlColumn &Column(int index) const override { return m_columns.at(index); }

    QVariant Value(int index) const override
    {
        return ReadStored(StoredValue::OfColumn(m_st, index), m_columns[index].DataType);
    }

    QVariant RowValue(int index, TFieldType type) const override
    {
        // A date kept as "YYYY-MM-DD" goes straight to the day number rows carry.
        if (type == ftDate && sqlite3_column_type(m_st, index) == SQLITE_TEXT &&
            sqlite3_column_bytes(m_st, index) == 10) {
            const QDate d =
                isoDate(reinterpret_cast<const char *>(sqlite3_column_text(m_st, index)));
            if (d.isValid()) return double(d.toJulianDay() - kDayZeroJulianDay);
        }
        return Value(index);
    }

    qint64 RowsAffected() const override { return m_changes; }

    void Close() override
    {
        if (!m_active) return; // reset when it ended
        m_active = false;
        m_pending = false;
        unregister();
        sqlite3_reset(m_st);
    }

private:
    // Only a statement holding a result set is listed with its connection.
    void unregister()
    {
        if (!m_registered) return;
        m_registry->remove(this);
        m_registered = false;
    }

    // Columns of expressions have no declared type: the first row's storage classes decide.
    void resolveUntyped()
    {
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].DataType != ftUnknown) continue;
            m_columns[i].DataType = typeFromStorage(sqlite3_column_type(m_st, i));
            if (m_columns[i].DataType == ftString) m_columns[i].Size = 255;
        }
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_st;
    QString m_sql;
    // Shared with the connection: a statement freed after its connection still finds it. The
    // engine keeps a closed connection's memory until its last statement is finalized.
    std::shared_ptr<StatementRegistry> m_registry;
    QList<TSqlColumn> m_columns;
    // Texts bound to the parameters, each until the next value bound to it.
    std::vector<QByteArray> m_bound;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    bool m_active = false;
    bool m_pending = false;
    bool m_registered = false;
    qint64 m_changes = 0;
};

void StatementRegistry::interruptOthers(SqliteStatement *writer)
{
    const std::thread::id caller = std::this_thread::get_id();
    // The lock is held throughout: a statement found cannot be freed meanwhile, and its own
    // removal from the list (it is interrupted here) takes the lock again on this thread.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<SqliteStatement *> own;
    for (const auto &[statement, thread] : m_active)
        if (statement != writer && thread == caller) own.push_back(statement);
    for (SqliteStatement *s : own) s->interrupt();
}

class SqliteConnection final : public TSqlConnection, public TChangeStamped {
public:
    sqlite3 *Handle() const { return m_db; }

    explicit SqliteConnection(sqlite3 *db) : m_db(db)
    {
        // COUNT(*) walks the smallest index in the engine: far cheaper than fetching the rows.
        m_caps.CheapRowCount = true;
        m_caps.Transactions = true;
        m_caps.RowId = true;
        m_caps.StoredProcedures = false;
        m_caps.Generators = false;
        m_caps.LimitOffset = true;
        m_caps.InsertStoresGivenValues = true; // BEFORE triggers cannot change NEW
        m_dialect.RowIdColumn = QStringLiteral("rowid");
        m_dialect.RowValues = true;
        RegisterFilterFunctions(db);
        m_dialect.FieldValueFunction =
            QLatin1String(kFieldValueFunction) + QStringLiteral("(%1, %2)");
        m_dialect.FieldValueDatesAsNumbers = true;
        m_dialect.NumbersBelowTexts = true;
        m_dialect.ExactCollation = QLatin1String(kExactCollation);
        m_dialect.CaselessCollation = QLatin1String(kCaselessCollation);
        m_dialect.TextPrefixFunction =
            QLatin1String(kTextPrefixFunction) + QStringLiteral("(%1, %2, ?, %3)");
        // Declared types that this driver reads back as the same field types.
        m_dialect.TypeNames = {
            {ftString, QStringLiteral("VARCHAR(%1)")},
            {ftWideString, QStringLiteral("NVARCHAR(%1)")},
            {ftFixedChar, QStringLiteral("CHAR(%1)")},
            {ftSmallint, QStringLiteral("SMALLINT")},
            {ftInteger, QStringLiteral("INTEGER")},
            {ftWord, QStringLiteral("INTEGER")},
            {ftLargeint, QStringLiteral("BIGINT")},
            {ftAutoInc, QStringLiteral("INTEGER")},
            {ftBoolean, QStringLiteral("BOOLEAN")},
            {ftFloat, QStringLiteral("DOUBLE PRECISION")},
            {ftCurrency, QStringLiteral("CURRENCY")},
            {ftBCD, QStringLiteral("DECIMAL(18,%2)")},
            {ftFMTBcd, QStringLiteral("DECIMAL(18,%2)")},
            {ftDate, QStringLiteral("DATE")},
            {ftTime, QStringLiteral("TIME")},
            {ftDateTime, QStringLiteral("DATETIME")},
            {ftTimeStamp, QStringLiteral("TIMESTAMP")},
            {ftMemo, QStringLiteral("MEMO")},
            {ftFmtMemo, QStringLiteral("MEMO")},
            {ftBlob, QStringLiteral("BLOB")},
            {ftGraphic, QStringLiteral("GRAPHIC")},
            {ftBytes, QStringLiteral("BLOB")},
            {ftVarBytes, QStringLiteral("BLOB")},
            {ftTypedBinary, QStringLiteral("BLOB")},
            {ftGuid, QStringLiteral("VARCHAR(38)")},
        };
        m_dialect.AutoIncColumn = QStringLiteral("INTEGER PRIMARY KEY");
        m_dialect.AutoIncIsPrimaryKey = true;
    }
    ~SqliteConnection() override
    {
        try {
            SqlTrace(tfConnect, QStringLiteral("Disconnect"));
        } catch (...) {
            // Destructors do not throw: a trace line that cannot be written is lost.
        }
        sqlite3_close_v2(m_db);
    }

    const TDriverCapabilities &Capabilities() const override { return m_caps; }
    const TSqlDialect &Dialect() const override { return m_dialect; }

    TChangeStamp ChangeStamp() override
    {
        // PRAGMA data_version moves with the commits of other connections, the pager's data
        // version with this connection's, and the count of rows written with every row this
        // connection wrote.
        TChangeStamp stamp;
        // In a transaction a rollback would bring rows back and move no number.
        if (!sqlite3_get_autocommit(m_db)) return stamp;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK)
            return stamp;
        const bool read = sqlite3_step(st) == SQLITE_ROW;
        const qint64 committed = read ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        unsigned int local = 0;
        if (!read ||
            sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &local) != SQLITE_OK)
            return stamp;
        stamp.Committed = committed;
        stamp.Local = qint64(local);
        stamp.Written = qint64(sqlite3_total_changes64(m_db));
        return stamp;
    }

    std::unique_ptr<TSqlStatement> Prepare(const QString &sql) override
    {
        TraceStatement(tfQPrepare, sql);
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, &tail);
        if (rc != SQLITE_OK) raiseSqlite(m_db, rc, sql);
        if (!st) // only blanks or comments
            throw EDBEngineError(ecGeneralSql, QStringLiteral("Empty SQL statement"));
        if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
            sqlite3_finalize(st);
            throw EDBEngineError(ecGeneralSql,
                                 QStringLiteral("Only one SQL statement can be run at a time"));
        }
        return std::make_unique<SqliteStatement>(m_db, st, sql, m_registry);
    }

    bool IsReadOnlyQuery(const QString &sql) override
    {
        // Prepared only, never stepped: SQLite knows whether the statement can write.
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK)
            return false;
        const QByteArray rest = tail ? QByteArray(tail).trimmed() : QByteArray();
        const bool readOnly =
            st && sqlite3_stmt_readonly(st) != 0 && (rest.isEmpty() || rest == ";");
        sqlite3_finalize(st);
        return readOnly;
    }

    void StartTransaction(TTransIsolation isolation) override
    {
        if (m_inTransaction)
            throw EDBEngineError(ecGeneralSql, QStringLiteral("A transaction is already active"));
        // Read-uncommitted only matters with a shared cache; IMMEDIATE takes the write lock at
        // once so that a repeatable read cannot fail half-way on a lock upgrade.
        sqlite3_exec(m_db,
                     isolation == tiDirtyRead ? "PRAGMA read_uncommitted=1"
                                              : "PRAGMA read_uncommitted=0",
                     nullptr, nullptr, nullptr);
        SqlTrace(tfTransact, QStringLiteral("Start transaction"));
        exec(isolation == tiRepeatableRead ? "BEGIN IMMEDIATE" : "BEGIN");
        m_inTransaction = true;
    }
    void Commit() override
    {
        SqlTrace(tfTransact, QStringLiteral("Commit"));
        exec("COMMIT");
        m_inTransaction = false;
    }
    void Rollback() override
    {
        SqlTrace(tfTransact, QStringLiteral("Rollback"));
        m_inTransaction = false;
        if (!sqlite3_get_autocommit(m_db)) exec("ROLLBACK");
    }
    bool InTransaction() const override { return m_inTransaction && !sqlite3_get_autocommit(m_db); }

    QStringList TableNames(bool systemTables) override
    {
        QStringList out;
        auto st = Prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name"));
        st->Execute();
        while (st->Fetch()) {
            const QString name = st->Value(0).toString();
            if (systemTables || !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                out << name;
        }
        return out;
    }
    QStringList ViewNames() override
    {
        QStringList out;
        auto st = Prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name"));
        st->Execute();
        while (st->Fetch()) out << st->Value(0).toString();
        return out;
    }
    QStringList StoredProcNames() override { return {}; }

    QList<TSqlColumn> TableColumns(const QString &table) override
    {
        QList<TSqlColumn> out;
        auto st = Prepare(QStringLiteral(
            "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"));
        st->SetParam(0, table);
        st->Execute();
        int pkCount = 0;
        int intPk = -1;
        while (st->Fetch()) {
            TSqlColumn c = columnFromDecl(st->Value(0).toString(), st->Value(1).toString());
            c.Required = st->Value(2).toInt() != 0;
            c.DefaultSql = st->Value(3).toString();
            if (st->Value(4).toInt() > 0) {
                ++pkCount;
                if (st->Value(1).toString().trimmed().compare(QLatin1String("INTEGER"),
                                                              Qt::CaseInsensitive) == 0)
                    intPk = int(out.size());
            }
            out << c;
        }
        // A lone INTEGER PRIMARY KEY is the row id: the database numbers new rows itself.
        if (pkCount == 1 && intPk >= 0) {
            out[intPk].DataType = ftAutoInc;
            out[intPk].AutoIncrement = true;
        }
        return out;
    }

    QList<TSqlIndex> TableIndexes(const QString &table) override
    {
        QList<TSqlIndex> out;
        // The primary key first, from the column list.
        {
            auto st = Prepare(QStringLiteral(
                "SELECT name, pk FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"));
            st->SetParam(0, table);
            st->Execute();
            TSqlIndex pk;
            pk.Primary = pk.Unique = true;
            while (st->Fetch()) pk.Fields << st->Value(0).toString();
            if (!pk.Fields.isEmpty()) out << pk;
        }
        auto list = Prepare(QStringLiteral(
            "SELECT name, \"unique\", origin FROM pragma_index_list(?) ORDER BY seq DESC"));
        list->SetParam(0, table);
        list->Execute();
        QList<TSqlIndex> rest;
        while (list->Fetch()) {
            if (list->Value(2).toString() == QLatin1String("pk")) continue;
            TSqlIndex ix;
            ix.Name = list->Value(0).toString();
            ix.Unique = list->Value(1).toInt() != 0;
            rest << ix;
        }
        for (TSqlIndex &ix : rest) {
            auto info = Prepare(QStringLiteral(
                "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno"));
            info->SetParam(0, ix.Name);
            info->Execute();
            while (info->Fetch()) {
                ix.Fields << info->Value(0).toString();
                ix.Descending = ix.Descending || info->Value(1).toInt() != 0;
            }
            out << ix;
        }
        return out;
    }

    QList<TSqlProcParam> ProcParams(const QString &) override { return {}; }

private:
    void exec(const char *sql)
    {
        char *err = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) raiseSqlite(m_db, rc, QString::fromLatin1(sql));
    }

    sqlite3 *m_db;
    std::shared_ptr<StatementRegistry> m_registry = std::make_shared<StatementRegistry>();
    TDriverCapabilities m_caps;
    TSqlDialect m_dialect;
    bool m_inTransaction = false;
};

QString pathOf(const TConnectParams &params)
{
    QString path = params.value(QStringLiteral("PATH"));
    if (path.isEmpty()) path = params.value(QStringLiteral("DATABASE NAME"));
    return path;
}

class SqliteDriverImpl final : public TSqlDriver {
public:
    QString Name() const override { return QStringLiteral("SQLITE"); }

    // A file of a SQLite name, or one that SQLite wrote (it starts with its format's text).
    bool ReadsPath(const QString &path) const override
    {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("sqlite") || suffix == QLatin1String("sqlite3") ||
            suffix == QLatin1String("db3"))
            return true;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        return f.read(16) == QByteArray("SQLite format 3\0", 16);
    }

    std::unique_ptr<TSqlConnection> Connect(const TConnectParams &params) override
    {
        const QString path = pathOf(params);
        if (path.isEmpty())
            throw EDBEngineError(ecUnknownDatabase, QStringLiteral("No database file given"));
        // A missing file is an error here: opening must never create a database by accident.
        if (!QFileInfo::exists(path))
            throw EDBEngineError(ecUnknownDatabase,
                                 QStringLiteral("Database file '%1' does not exist").arg(path));
        const bool readOnly = params.value(QStringLiteral("OPEN MODE"))
                                  .compare(QLatin1String("READ ONLY"), Qt::CaseInsensitive) == 0;
        return open(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, params);
    }

    void CreateDatabase(const TConnectParams &params) override
    {
        const QString path = pathOf(params);
        if (path.isEmpty())
            throw EDBEngineError(ecUnknownDatabase, QStringLiteral("No database file given"));
        if (QFileInfo::exists(path))
            throw EDBEngineError(ecOsError,
                                 QStringLiteral("Database file '%1' already exists").arg(path));
        TConnectParams p = params;
        // New databases use the write-ahead log: an open lazy cursor then does not keep other
        // connections from writing.
        if (!p.contains(QStringLiteral("JOURNAL MODE")))
            p[QStringLiteral("JOURNAL MODE")] = QStringLiteral("WAL");
        auto c = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, p);
        c->ExecSql(QStringLiteral("PRAGMA user_version = 0")); // writes the header now
    }

private:
    std::unique_ptr<TSqlConnection> open(const QString &path, int flags,
                                         const TConnectParams &params)
    {
        SqlTrace(tfConnect, QStringLiteral("Connect to %1").arg(path));
        static const bool configured = [] {
            // A statement that may fail halfway keeps the pages it changes in a statement
            // journal: every single-row INSERT ... RETURNING in a transaction opens one. Its
            // memory comes in pieces of the size it may reach before it spills to a file; at
            // the library's 64 KiB every statement takes and frees a block large enough for
            // the C library to hand the top of the heap back to the system and fault it in
            // again, which made a row posted in a transaction several times slower. Past
            // 32 KiB the journal goes to a temporary file as before. The library refuses the
            // setting once something in the process has started it; it then keeps its own.
            sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 32 * 1024);
            // Nothing here reads the library's memory figures; keeping them takes a lock on
            // every allocation, and a posted row makes several.
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            return true;
        }();
        Q_UNUSED(configured);
        // Serialized: a worker thread walks a working copy over the same connection while the
        // main thread keeps reading and writing through it.
        sqlite3 *db = nullptr;
        const int rc =
            sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = QStringLiteral("%1: %2").arg(
                path, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
            const int ext = db ? sqlite3_extended_errcode(db) : rc;
            sqlite3_close_v2(db);
            throw EDBEngineError(EngineCodeForSqlite(ext, msg), msg, ext);
        }
        sqlite3_extended_result_codes(db, 1);
        bool ok = false;
        const int timeout = params.value(QStringLiteral("BUSY TIMEOUT")).toInt(&ok);
        sqlite3_busy_timeout(db, ok ? timeout : 1000);
        auto conn = std::make_unique<SqliteConnection>(db);
        conn->ExecSql(QStringLiteral("PRAGMA foreign_keys = ON"));
        const QString journal = params.value(QStringLiteral("JOURNAL MODE")).toUpper();
        static const QStringList journalModes{QStringLiteral("DELETE"),  QStringLiteral("TRUNCATE"),
                                              QStringLiteral("PERSIST"), QStringLiteral("MEMORY"),
                                              QStringLiteral("WAL"),     QStringLiteral("OFF")};
        if (!journal.isEmpty()) {
            if (!journalModes.contains(journal))
                throw EDBEngineError(ecGeneralSql,
                                     QStringLiteral("Unknown journal mode '%1'").arg(journal));
            // Pragmas take no parameters; the name comes from the fixed list above.
            auto st = conn->Prepare(QStringLiteral("PRAGMA journal_mode = ") + journal);
            st->Execute();
            st->Close();
        }
        // A file that is not a database fails only when it is first read.
        conn->ExecSql(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return conn;
    }
};

} // namespace

TSqlDriver *SqliteDriver()
{
    static SqliteDriverImpl driver;
    return &driver;
}

QString SqliteDateText(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::QDate:
            return value.toDate().toString(Qt::ISODate);
        case QMetaType::QTime: {
            const QTime t = value.toTime();
            return t.msec() ? t.toString(QStringLiteral("HH:mm:ss.zzz"))
                            : t.toString(QStringLiteral("HH:mm:ss"));
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            return dt.time().msec() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                    : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        default:
            return value.toString();
    }
}

std::unique_ptr<TSqlConnection>
SqliteConnect(const TConnectParams &params,
              const std::function<void(sqlite3 *db, TSqlConnection &connection)> &setup)
{
    std::unique_ptr<TSqlConnection> connection = SqliteDriver()->Connect(params);
    // The driver makes only SqliteConnection objects.
    if (setup) setup(static_cast<SqliteConnection *>(connection.get())->Handle(), *connection);
    return connection;
}
