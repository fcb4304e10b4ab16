#include "platform/engine/odbc_driver.h"

#include "platform/engine/engine_errors.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <limits>
#include <memory>

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t),
              "the driver manager must use UTF-16 wide characters");

SQLWCHAR *wide(const QString &s)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(s.utf16()));
}

// A length the driver reported, kept within the buffer it wrote to.
qsizetype clampLength(qsizetype length, qsizetype max)
{
    return length < 0 ? 0 : (length > max ? max : length);
}

QString fromWide(const SQLWCHAR *s, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(s), chars);
}

// The diagnostic records of a handle as engine error entries, the most specific first.
QList<TDBError> diagnostics(SQLSMALLINT type, SQLHANDLE handle, TSqlOperation op)
{
    QList<TDBError> out;
    for (SQLSMALLINT i = 1; i <= 8; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[1024] = {};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, msg,
                                          SQLSMALLINT(std::size(msg)), &len)))
            break;
        const QString sqlState = fromWide(state, 5);
        const QString text = fromWide(msg, clampLength(len, qsizetype(std::size(msg)) - 1));
        out << TDBError::Make(EngineCodeForOdbc(sqlState, text, op), int(native), text);
    }
    return out;
}

[[noreturn]] void raiseOdbc(SQLSMALLINT type, SQLHANDLE handle, const QString &sql = QString(),
                            const QString &fallback = QStringLiteral("The ODBC call failed"))
{
    QList<TDBError> errors =
        handle ? diagnostics(type, handle, SqlOperationOf(sql)) : QList<TDBError>{};
    if (errors.isEmpty()) errors << TDBError::Make(ecGeneralSql, 0, fallback);
    EDBEngineError error(errors);
    error.SetSqlText(sql);
    throw error;
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const QString &sql = QString())
{
    if (!SQL_SUCCEEDED(rc)) raiseOdbc(type, handle, sql);
}

TFieldType fieldTypeOf(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT scale)
{
    switch (sqlType) {
        case SQL_CHAR:
            return ftFixedChar;
        case SQL_VARCHAR:
            return ftString;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            return ftWideString;
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR:
            return ftMemo;
        case SQL_TINYINT:
        case SQL_SMALLINT:
            return ftSmallint;
        case SQL_INTEGER:
            return ftInteger;
        case SQL_BIGINT:
            return ftLargeint;
        case SQL_BIT:
            return ftBoolean;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return ftFloat;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return scale == 0 && size > 0 && size <= 18 ? ftLargeint : ftFloat;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return ftDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return ftTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return ftDateTime;
        case SQL_BINARY:
        case SQL_VARBINARY:
            // Drivers describe BLOB columns as binary without a size (or with a huge one).
            if (size == 0 || size > 8000) return ftBlob;
            return sqlType == SQL_BINARY ? ftBytes : ftVarBytes;
        case SQL_LONGVARBINARY:
            return ftBlob;
        case SQL_GUID:
            return ftGuid;
        default:
            return ftString;
    }
}

TSqlColumn makeColumn(const QString &name, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT scale,
                      bool required)
{
    TSqlColumn c;
    c.Name = name;
    c.DataType = fieldTypeOf(sqlType, size, scale);
    c.Required = required;
    if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
        c.Precision = int(qMin<SQLULEN>(size, 64));
        c.Scale = scale;
    }
    if (FieldTypeHasSize(c.DataType)) {
        const bool unbounded = size == 0 || size > SQLULEN(std::numeric_limits<int>::max());
        c.Size = unbounded ? 255 : int(size);
    }
    return c;
}

// Reads one column of the current row in the C type its field type asks for; long values
// arrive in chunks.
QVariant readValue(SQLHSTMT st, int column, TFieldType type, int scale)
{
    const SQLUSMALLINT col = SQLUSMALLINT(column + 1);
    SQLLEN ind = 0;
    SQLRETURN rc;
    auto fail = [&] {
        raiseOdbc(SQL_HANDLE_STMT, st, QString(),
                  QStringLiteral("Column %1 of the result cannot be read").arg(column + 1));
    };
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc: {
            SQLINTEGER v = 0;
            rc = SQLGetData(st, col, SQL_C_SLONG, &v, sizeof v, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(int(v));
        }
        case ftLargeint: {
            SQLBIGINT v = 0;
            rc = SQLGetData(st, col, SQL_C_SBIGINT, &v, sizeof v, &ind);
            if (!SQL_SUCCEEDED(rc)) {
                // Drivers without 64-bit integers in C hand the number over as text.
                const QVariant text = readValue(st, column, ftString, 0);
                bool ok = false;
                const qlonglong n = text.toString().trimmed().toLongLong(&ok);
                if (text.isValid() && !ok) fail();
                return text.isValid() ? QVariant(n) : QVariant();
            }
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(v));
        }
        case ftBoolean: {
            unsigned char v = 0;
            rc = SQLGetData(st, col, SQL_C_BIT, &v, sizeof v, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(v != 0);
        }
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: {
            if (scale > 0 || type != ftFloat) {
                // Exact numbers come as text so that no digit is lost on the way.
                const QVariant text = readValue(st, column, ftString, 0);
                return text.isValid() ? QVariant(text.toString().toDouble()) : QVariant();
            }
            double v = 0;
            rc = SQLGetData(st, col, SQL_C_DOUBLE, &v, sizeof v, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(v);
        }
        case ftDate: {
            SQL_DATE_STRUCT d{};
            rc = SQLGetData(st, col, SQL_C_TYPE_DATE, &d, sizeof d, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(QDate(d.year, d.month, d.day));
        }
        case ftTime: {
            SQL_TIME_STRUCT t{};
            rc = SQLGetData(st, col, SQL_C_TYPE_TIME, &t, sizeof t, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(QTime(t.hour, t.minute, t.second));
        }
        case ftDateTime:
        case ftTimeStamp: {
            SQL_TIMESTAMP_STRUCT ts{};
            rc = SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
            if (!SQL_SUCCEEDED(rc)) fail();
            if (ind == SQL_NULL_DATA) return {};
            return QDateTime(QDate(ts.year, ts.month, ts.day),
                             QTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000)));
        }
        default:
            break;
    }
    if ((IsBlobFieldType(type) && type != ftMemo && type != ftFmtMemo) || type == ftBytes ||
        type == ftVarBytes) {
        QByteArray out;
        char buf[65536];
        for (;;) {
            rc = SQLGetData(st, col, SQL_C_BINARY, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) fail();
            if (ind == SQL_NULL_DATA) return {};
            const qsizetype got = (ind == SQL_NO_TOTAL || ind > SQLLEN(sizeof buf))
                                      ? qsizetype(sizeof buf)
                                      : qsizetype(ind);
            out.append(buf, got);
            if (rc == SQL_SUCCESS) break;
        }
        return out;
    }
    // Text, and everything else as its text.
    QString out;
    SQLWCHAR buf[4096];
    const SQLLEN bufBytes = SQLLEN(sizeof buf);
    for (;;) {
        rc = SQLGetData(st, col, SQL_C_WCHAR, buf, bufBytes, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) fail();
        if (ind == SQL_NULL_DATA) return {};
        const SQLLEN maxChars = SQLLEN(std::size(buf)) - 1; // room of the terminating zero
        const SQLLEN chars = (ind == SQL_NO_TOTAL || ind / SQLLEN(sizeof(SQLWCHAR)) > maxChars)
                                 ? maxChars
                                 : ind / SQLLEN(sizeof(SQLWCHAR));
        out += fromWide(buf, chars);
        if (rc == SQL_SUCCESS) break;
    }
    return out;
}

// A parameter value in the buffer it is bound from; the buffer must stay in place until the
// statement ran.
struct BoundParam {
    QByteArray Data;
    SQLLEN Indicator = 0;
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLSMALLINT SqlType = SQL_VARCHAR;
    SQLULEN ColumnSize = 1;
    SQLSMALLINT Digits = 0;
};

template <typename T>
QByteArray bytesOf(const T &v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), sizeof v);
}

BoundParam bindingFor(const QVariant &v)
{
    BoundParam p;
    if (!v.isValid() || v.isNull()) {
        p.Indicator = SQL_NULL_DATA;
        p.Data = QByteArray(1, '\0');
        return p;
    }
    switch (v.typeId()) {
        case QMetaType::Bool: {
            const unsigned char b = v.toBool() ? 1 : 0;
            p.Data = bytesOf(b);
            p.CType = SQL_C_BIT;
            p.SqlType = SQL_BIT;
            break;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const qint64 n =
                v.typeId() == QMetaType::ULongLong ? qint64(v.toULongLong()) : v.toLongLong();
            if (n >= std::numeric_limits<SQLINTEGER>::min() &&
                n <= std::numeric_limits<SQLINTEGER>::max()) {
                p.Data = bytesOf(SQLINTEGER(n));
                p.CType = SQL_C_SLONG;
                p.SqlType = SQL_INTEGER;
                p.ColumnSize = 10;
            } else {
                p.Data = bytesOf(SQLBIGINT(n));
                p.CType = SQL_C_SBIGINT;
                p.SqlType = SQL_BIGINT;
                p.ColumnSize = 19;
            }
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            p.Data = bytesOf(v.toDouble());
            p.CType = SQL_C_DOUBLE;
            p.SqlType = SQL_DOUBLE;
            p.ColumnSize = 15;
            break;
        case QMetaType::QByteArray:
            p.Data = v.toByteArray();
            p.Indicator = SQLLEN(p.Data.size());
            p.CType = SQL_C_BINARY;
            p.SqlType = SQL_LONGVARBINARY;
            p.ColumnSize = SQLULEN(qMax<qsizetype>(p.Data.size(), 1));
            if (p.Data.isEmpty())
                p.Data = QByteArray(1, '\0'); // a valid address for an empty value
            return p;
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            SQL_DATE_STRUCT s{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()),
                              SQLUSMALLINT(d.day())};
            p.Data = bytesOf(s);
            p.CType = SQL_C_TYPE_DATE;
            p.SqlType = SQL_TYPE_DATE;
            p.ColumnSize = 10;
            break;
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            SQL_TIME_STRUCT s{SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()),
                              SQLUSMALLINT(t.second())};
            p.Data = bytesOf(s);
            p.CType = SQL_C_TYPE_TIME;
            p.SqlType = SQL_TYPE_TIME;
            p.ColumnSize = 8;
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            SQL_TIMESTAMP_STRUCT s{SQLSMALLINT(d.year()),           SQLUSMALLINT(d.month()),
                                   SQLUSMALLINT(d.day()),           SQLUSMALLINT(t.hour()),
                                   SQLUSMALLINT(t.minute()),        SQLUSMALLINT(t.second()),
                                   SQLUINTEGER(t.msec()) * 1000000u};
            p.Data = bytesOf(s);
            p.CType = SQL_C_TYPE_TIMESTAMP;
            p.SqlType = SQL_TYPE_TIMESTAMP;
            p.ColumnSize = 23;
            p.Digits = 3;
            break;
        }
        default: {
            const QString s = v.toString();
            p.Data = QByteArray(reinterpret_cast<const char *>(s.utf16()),
                                (s.size() + 1) * qsizetype(sizeof(char16_t)));
            p.Indicator = SQLLEN(s.size()) * SQLLEN(sizeof(char16_t));
            p.CType = SQL_C_WCHAR;
            p.SqlType = s.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            p.ColumnSize = SQLULEN(qMax<qsizetype>(s.size(), 1));
            return p;
        }
    }
    p.Indicator = SQLLEN(p.Data.size());
    return p;
}

// The number of "?" marks outside quoted texts, for drivers that cannot count them.
int countMarks(const QString &sql)
{
    int n = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            ++n;
        }
    }
    return n;
}

class OdbcStatement final : public TSqlStatement {
public:
    OdbcStatement(SQLHSTMT st, QString sql, std::shared_ptr<const bool> connected)
        : m_st(st), m_sql(std::move(sql)), m_connected(std::move(connected))
    {
        SQLSMALLINT n = 0;
        m_paramCount = SQL_SUCCEEDED(SQLNumParams(m_st, &n)) ? n : countMarks(m_sql);
        m_params.resize(qMax(m_paramCount, 0));
        describe();
    }
    ~OdbcStatement() override
    {
        if (!*m_connected) return; // the disconnect freed the statement handle
        SQLFreeStmt(m_st, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, m_st);
    }

    int ParamCount() const override { return m_paramCount; }

    void SetParam(int index, const QVariant &value) override
    {
        if (index < 0 || index >= m_paramCount)
            throw EDBEngineError(ecGeneralSql,
                                 QStringLiteral("Parameter %1 is out of range").arg(index + 1));
        m_params[index] = value;
    }

    void Execute() override
    {
        closeCursor();
        m_rowsAtExecute = m_rowsFetched;
        m_changes = 0;
        SQLFreeStmt(m_st, SQL_RESET_PARAMS);
        std::vector<BoundParam> bound;
        bound.reserve(size_t(m_params.size()));
        for (qsizetype i = 0; i < m_params.size(); ++i) {
            bound.push_back(bindingFor(m_params[i]));
            BoundParam &p = bound.back();
            check(SQLBindParameter(m_st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, p.CType, p.SqlType,
                                   p.ColumnSize, p.Digits, p.Data.data(), SQLLEN(p.Data.size()),
                                   &p.Indicator),
                  SQL_HANDLE_STMT, m_st, m_sql);
        }
        const SQLRETURN rc = SQLExecute(m_st);
        // A searched UPDATE or DELETE that found no row answers "no data".
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) raiseOdbc(SQL_HANDLE_STMT, m_st, m_sql);
        SQLSMALLINT cols = 0;
        SQLNumResultCols(m_st, &cols);
        if (cols > 0) {
            if (m_columns.isEmpty()) describe();
            m_active = true;
        } else {
            SQLLEN n = 0;
            if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(m_st, &n)) && n > 0) m_changes = n;
            SQLFreeStmt(m_st, SQL_CLOSE);
        }
    }

    bool Fetch() override
    {
        if (!m_active) return false;
        const SQLRETURN rc = SQLFetch(m_st);
        if (rc == SQL_NO_DATA) {
            closeCursor();
            return false;
        }
        if (!SQL_SUCCEEDED(rc)) {
            const QList<TDBError> errors = diagnostics(SQL_HANDLE_STMT, m_st, TSqlOperation::Other);
            closeCursor();
            throw EDBEngineError(errors.isEmpty()
                                     ? QList<TDBError>{TDBError::Make(
                                           ecGeneralSql, 0, QStringLiteral("Fetch failed"))}
                                     : errors);
        }
        m_row.resize(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            m_row[i] = readValue(m_st, i, m_columns[i].DataType, m_columns[i].Scale);
        ++m_rowsFetched;
        return true;
    }

    int ColumnCount() const override { return int(m_columns.size()); }
    const TSqlColumn &Column(int index) const override { return m_columns.at(index); }
    QVariant Value(int index) const override { return m_row.value(index); }
    qint64 RowsAffected() const override { return m_changes; }
    void Close() override { closeCursor(); }

private:
    void closeCursor()
    {
        if (m_active) SQLFreeStmt(m_st, SQL_CLOSE);
        m_active = false;
        m_row.clear();
    }

    void describe()
    {
        SQLSMALLINT cols = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(m_st, &cols)) || cols <= 0) return;
        m_columns.clear();
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(cols); ++i) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            check(SQLDescribeColW(m_st, i, name, SQLSMALLINT(std::size(name)), &nameLen, &type,
                                  &size, &scale, &nullable),
                  SQL_HANDLE_STMT, m_st, m_sql);
            // Some drivers describe a BLOB column of a result as a short VARBINARY; its type name
            // tells the truth.
            SQLWCHAR typeName[64] = {};
            SQLSMALLINT typeLen = 0;
            if ((type == SQL_VARBINARY || type == SQL_BINARY) &&
                SQL_SUCCEEDED(SQLColAttributeW(m_st, i, SQL_DESC_TYPE_NAME, typeName,
                                               SQLSMALLINT(sizeof typeName), &typeLen, nullptr))) {
                const QString t =
                    fromWide(typeName, clampLength(typeLen / qsizetype(sizeof(SQLWCHAR)), 63))
                        .toLower();
                if (t.contains(QLatin1String("blob")) || t.contains(QLatin1String("image")) ||
                    t.contains(QLatin1String("long")))
                    type = SQL_LONGVARBINARY;
            }
            TSqlColumn c = makeColumn(fromWide(name, clampLength(nameLen, 255)), type, size, scale,
                                      nullable == SQL_NO_NULLS);
            SQLLEN autoInc = SQL_FALSE;
            if (SQL_SUCCEEDED(SQLColAttributeW(m_st, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                                               nullptr, &autoInc)) &&
                autoInc == SQL_TRUE) {
                c.AutoIncrement = true;
                if (c.DataType == ftInteger || c.DataType == ftLargeint) c.DataType = ftAutoInc;
            }
            m_columns << c;
        }
    }

    SQLHSTMT m_st;
    QString m_sql;
    std::shared_ptr<const bool> m_connected;
    int m_paramCount = 0;
    QVariantList m_params;
    QList<TSqlColumn> m_columns;
    QVariantList m_row;
    bool m_active = false;
    qint64 m_changes = 0;
};

// A catalog function's result set read row by row as texts and numbers.
class CatalogRows {
public:
    explicit CatalogRows(SQLHDBC dbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_st)))
            raiseOdbc(SQL_HANDLE_DBC, dbc);
    }
    ~CatalogRows()
    {
        SQLFreeStmt(m_st, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, m_st);
    }
    CatalogRows(const CatalogRows &) = delete;
    CatalogRows &operator=(const CatalogRows &) = delete;

    SQLHSTMT Handle() const { return m_st; }
    void Check(SQLRETURN rc) { check(rc, SQL_HANDLE_STMT, m_st); }
    bool Next()
    {
        // Some drivers answer a catalog call they do not implement with success and no result
        // set; fetching from that crashes the mdbtools driver.
        if (!m_checked) {
            m_checked = true;
            SQLSMALLINT cols = 0;
            m_hasResult = SQL_SUCCEEDED(SQLNumResultCols(m_st, &cols)) && cols > 0;
        }
        if (!m_hasResult) return false;
        const SQLRETURN rc = SQLFetch(m_st);
        if (rc == SQL_NO_DATA) return false;
        Check(rc);
        return true;
    }
    QString Text(int column) { return readValue(m_st, column - 1, ftString, 0).toString(); }
    QVariant Number(int column) { return readValue(m_st, column - 1, ftInteger, 0); }

private:
    SQLHSTMT m_st = SQL_NULL_HSTMT;
    bool m_checked = false;
    bool m_hasResult = false;
};

class OdbcConnection final : public TSqlConnection {
public:
    OdbcConnection(SQLHENV env, SQLHDBC dbc, bool readOnly) : m_env(env), m_dbc(dbc)
    {
        SQLUSMALLINT txn = SQL_TC_NONE;
        SQLGetInfoW(m_dbc, SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr);
        m_caps.Transactions = txn != SQL_TC_NONE;
        m_caps.CheapRowCount = false;
        m_caps.RowId = false;
        m_caps.StoredProcedures = infoText(SQL_PROCEDURES) == QLatin1String("Y");
        m_caps.Generators = false;
        m_caps.LimitOffset = false;
        m_caps.InsertReturning = false;
        // A driver that does not say it can write (the mdbtools Access reader answers nothing)
        // gets read-only tables rather than failing half-way through a post.
        m_caps.ReadOnly = readOnly || infoText(SQL_DATA_SOURCE_READ_ONLY) != QLatin1String("N");
        const QString quote = infoText(SQL_IDENTIFIER_QUOTE_CHAR).trimmed();
        m_dialect.QuoteOpen = quote == QLatin1String("[") ? QStringLiteral("[") : quote;
        m_dialect.QuoteClose = quote == QLatin1String("[") ? QStringLiteral("]") : quote;
        SQLUSMALLINT identCase = 0;
        if (SQL_SUCCEEDED(
                SQLGetInfoW(m_dbc, SQL_IDENTIFIER_CASE, &identCase, sizeof identCase, nullptr)))
            m_dialect.UpperCaseIdentifiers = identCase == SQL_IC_UPPER;
        m_dialect.RowIdColumn.clear();
        m_dialect.LimitOffsetClause.clear();
        m_dialect.OffsetClause.clear();
    }

    ~OdbcConnection() override
    {
        if (m_inTransaction) {
            SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
            SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
        *m_connected = false;
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    const TDriverCapabilities &Capabilities() const override { return m_caps; }
    const TSqlDialect &Dialect() const override
    {
        if (!m_typesRead) {
            m_typesRead = true;
            readTypeNames();
        }
        return m_dialect;
    }

    std::unique_ptr<TSqlStatement> Prepare(const QString &sql) override
    {
        if (sql.trimmed().isEmpty())
            throw EDBEngineError(ecGeneralSql, QStringLiteral("Empty SQL statement"));
        SQLHSTMT st = SQL_NULL_HSTMT;
        check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &st), SQL_HANDLE_DBC, m_dbc, sql);
        QString text = sql;
        const SQLRETURN rc = SQLPrepareW(st, wide(text), SQLINTEGER(text.size()));
        if (!SQL_SUCCEEDED(rc)) {
            QList<TDBError> errors = diagnostics(SQL_HANDLE_STMT, st, SqlOperationOf(sql));
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            if (errors.isEmpty())
                errors << TDBError::Make(ecGeneralSql, 0,
                                         QStringLiteral("The statement cannot be prepared"));
            EDBEngineError error(errors);
            error.SetSqlText(sql);
            throw error;
        }
        return std::make_unique<OdbcStatement>(st, sql, m_connected);
    }

    void StartTransaction(TTransIsolation isolation) override
    {
        if (m_inTransaction)
            throw EDBEngineError(ecGeneralSql, QStringLiteral("A transaction is already active"));
        if (!m_caps.Transactions)
            throw EDBEngineError(ecNotSupported,
                                 QStringLiteral("The data source has no transactions"));
        const SQLULEN level = isolation == tiDirtyRead        ? SQL_TXN_READ_UNCOMMITTED
                              : isolation == tiRepeatableRead ? SQL_TXN_REPEATABLE_READ
                                                              : SQL_TXN_READ_COMMITTED;
        // A data source that offers only other levels keeps its own; that is not an error.
        SQLSetConnectAttrW(m_dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0);
        check(SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, m_dbc);
        m_inTransaction = true;
    }
    void Commit() override { endTransaction(SQL_COMMIT); }
    void Rollback() override { endTransaction(SQL_ROLLBACK); }
    bool InTransaction() const override { return m_inTransaction; }

    QStringList TableNames(bool systemTables) override
    {
        CatalogRows rows(m_dbc);
        QString types =
            systemTables ? QStringLiteral("TABLE,VIEW,SYSTEM TABLE") : QStringLiteral("TABLE,VIEW");
        rows.Check(
            SQLTablesW(rows.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, wide(types), SQL_NTS));
        QStringList out;
        while (rows.Next()) {
            const QString type = rows.Text(4).toUpper();
            // Some drivers ignore the type list.
            if (!systemTables && type.contains(QLatin1String("SYSTEM"))) continue;
            out << rows.Text(3);
        }
        std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        return out;
    }

    QStringList StoredProcNames() override
    {
        if (!m_caps.StoredProcedures) return {};
        CatalogRows rows(m_dbc);
        rows.Check(SQLProceduresW(rows.Handle(), nullptr, 0, nullptr, 0, nullptr, 0));
        QStringList out;
        while (rows.Next())
            out << rows.Text(3).section(QLatin1Char(';'), 0, 0); // some drivers add ";number"
        out.sort(Qt::CaseInsensitive);
        return out;
    }

    QList<TSqlColumn> TableColumns(const QString &table) override
    {
        QList<TSqlColumn> out;
        {
            CatalogRows rows(m_dbc);
            QString name = table;
            rows.Check(SQLColumnsW(rows.Handle(), nullptr, 0, nullptr, 0, wide(name), SQL_NTS,
                                   nullptr, 0));
            while (rows.Next()) {
                const QString colName = rows.Text(4);
                const SQLSMALLINT type = SQLSMALLINT(rows.Number(5).toInt());
                const QVariant size = rows.Number(7); // 32 bits in the catalog's own description
                const QVariant scale = rows.Number(9);
                const bool required = rows.Number(11).toInt() == SQL_NO_NULLS;
                TSqlColumn c =
                    makeColumn(colName, type, SQLULEN(qMax<qlonglong>(size.toLongLong(), 0)),
                               SQLSMALLINT(scale.toInt()), required);
                c.DefaultSql = rows.Text(13);
                out << c;
            }
        }
        if (out.isEmpty()) return out;
        // Which columns the data source numbers itself shows only in a result's description.
        try {
            auto probe =
                Prepare(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(Dialect().Quote(table)));
            for (int i = 0; i < probe->ColumnCount() && i < out.size(); ++i) {
                if (probe->Column(i).AutoIncrement && probe->Column(i).Name == out[i].Name) {
                    out[i].AutoIncrement = true;
                    if (out[i].DataType == ftInteger || out[i].DataType == ftLargeint)
                        out[i].DataType = ftAutoInc;
                }
            }
        } catch (const EDBEngineError &) {
            // A data source that cannot describe the probe keeps the catalog's description.
        }
        return out;
    }

    QList<TSqlIndex> TableIndexes(const QString &table) override
    {
        QList<TSqlIndex> out;
        QString name = table;
        TSqlIndex pk;
        pk.Primary = pk.Unique = true;
        try {
            CatalogRows rows(m_dbc);
            rows.Check(SQLPrimaryKeysW(rows.Handle(), nullptr, 0, nullptr, 0, wide(name), SQL_NTS));
            QMap<int, QString> bySeq;
            while (rows.Next()) {
                bySeq.insert(rows.Number(5).toInt(), rows.Text(4));
                pk.Name = rows.Text(6);
            }
            pk.Fields = bySeq.values();
        } catch (const EDBEngineError &) {
            // Drivers without primary key information leave the table without one.
        }
        if (!pk.Fields.isEmpty()) out << pk;
        try {
            CatalogRows rows(m_dbc);
            rows.Check(SQLStatisticsW(rows.Handle(), nullptr, 0, nullptr, 0, wide(name), SQL_NTS,
                                      SQL_INDEX_ALL, SQL_QUICK));
            QMap<QString, TSqlIndex> byName;
            QStringList order;
            while (rows.Next()) {
                if (rows.Number(7).toInt() == SQL_TABLE_STAT) continue;
                const QString ixName = rows.Text(6);
                if (!byName.contains(ixName)) {
                    TSqlIndex ix;
                    ix.Name = ixName;
                    ix.Unique = rows.Number(4).toInt() == SQL_FALSE;
                    byName.insert(ixName, ix);
                    order << ixName;
                }
                TSqlIndex &ix = byName[ixName];
                ix.Fields << rows.Text(9);
                ix.Descending = ix.Descending || rows.Text(10) == QLatin1String("D");
            }
            for (const QString &n : order) {
                const TSqlIndex &ix = byName[n];
                if (!pk.Fields.isEmpty() && ix.Unique && ix.Fields == pk.Fields)
                    continue; // the primary key's own index
                out << ix;
            }
        } catch (const EDBEngineError &) {
            // Drivers without index information list none.
        }
        return out;
    }

    QList<TSqlProcParam> ProcParams(const QString &proc) override
    {
        QList<TSqlProcParam> out;
        if (!m_caps.StoredProcedures) return out;
        CatalogRows rows(m_dbc);
        QString name = proc;
        rows.Check(SQLProcedureColumnsW(rows.Handle(), nullptr, 0, nullptr, 0, wide(name), SQL_NTS,
                                        nullptr, 0));
        while (rows.Next()) {
            const int kind = rows.Number(5).toInt();
            if (kind == SQL_RESULT_COL || kind == SQL_RETURN_VALUE) continue;
            TSqlProcParam p;
            p.Name = rows.Text(4);
            p.Output = kind == SQL_PARAM_OUTPUT || kind == SQL_PARAM_INPUT_OUTPUT;
            const TSqlColumn c =
                makeColumn(p.Name, SQLSMALLINT(rows.Number(6).toInt()),
                           SQLULEN(qMax<qlonglong>(rows.Number(8).toLongLong(), 0)),
                           SQLSMALLINT(rows.Number(10).toInt()), false);
            p.DataType = c.DataType;
            p.Size = c.Size;
            out << p;
        }
        return out;
    }

private:
    // The answers asked for here are short ASCII texts. The narrow call leaves our zeroed buffer
    // as it is when a driver answers without writing (the mdbtools driver does), where the wide
    // call would have the driver manager convert a buffer of its own that nobody filled.
    QString infoText(SQLUSMALLINT info) const
    {
        SQLCHAR buf[64] = {};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetInfo(m_dbc, info, buf, SQLSMALLINT(sizeof buf - 1), &len)))
            return {};
        const char *text = reinterpret_cast<const char *>(buf);
        return QString::fromLatin1(text, qsizetype(qstrnlen(text, sizeof buf - 1)));
    }

    // Column type names for CREATE TABLE, as the data source names its types.
    void readTypeNames() const
    {
        static const std::vector<std::pair<TFieldType, std::vector<SQLSMALLINT>>> wanted = {
            {ftString, {SQL_VARCHAR, SQL_WVARCHAR}},
            {ftWideString, {SQL_WVARCHAR, SQL_VARCHAR}},
            {ftFixedChar, {SQL_CHAR, SQL_WCHAR}},
            {ftSmallint, {SQL_SMALLINT, SQL_INTEGER}},
            {ftInteger, {SQL_INTEGER}},
            {ftWord, {SQL_INTEGER}},
            {ftAutoInc, {SQL_INTEGER}},
            {ftLargeint, {SQL_BIGINT, SQL_NUMERIC, SQL_DECIMAL}},
            {ftBoolean, {SQL_BIT, SQL_SMALLINT}},
            {ftFloat, {SQL_DOUBLE, SQL_FLOAT, SQL_REAL}},
            {ftCurrency, {SQL_DECIMAL, SQL_NUMERIC, SQL_DOUBLE}},
            {ftBCD, {SQL_DECIMAL, SQL_NUMERIC}},
            {ftFMTBcd, {SQL_DECIMAL, SQL_NUMERIC}},
            {ftDate, {SQL_TYPE_DATE}},
            {ftTime, {SQL_TYPE_TIME}},
            {ftDateTime, {SQL_TYPE_TIMESTAMP}},
            {ftTimeStamp, {SQL_TYPE_TIMESTAMP}},
            {ftMemo, {SQL_LONGVARCHAR, SQL_WLONGVARCHAR}},
            {ftFmtMemo, {SQL_LONGVARCHAR, SQL_WLONGVARCHAR}},
            {ftBlob, {SQL_LONGVARBINARY}},
            {ftGraphic, {SQL_LONGVARBINARY}},
            {ftBytes, {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY}},
            {ftVarBytes, {SQL_VARBINARY, SQL_LONGVARBINARY}},
            {ftTypedBinary, {SQL_LONGVARBINARY}},
            {ftGuid, {SQL_GUID, SQL_CHAR}},
        };
        for (const auto &w : wanted) {
            for (SQLSMALLINT sqlType : w.second) {
                const QString name = typeName(sqlType, w.first);
                if (!name.isEmpty()) {
                    m_dialect.TypeNames.emplace_back(w.first, name);
                    break;
                }
            }
        }
    }

    QString typeName(SQLSMALLINT sqlType, TFieldType fieldType) const
    {
        try {
            CatalogRows rows(m_dbc);
            if (!SQL_SUCCEEDED(SQLGetTypeInfoW(rows.Handle(), sqlType)) || !rows.Next()) return {};
            const QString name = rows.Text(1);
            const QString create = rows.Text(6).toLower();
            if (name.isEmpty()) return {};
            if (create.contains(QLatin1String("scale")))
                return name + (fieldType == ftLargeint ? QStringLiteral("(18,0)")
                                                       : QStringLiteral("(18,%2)"));
            if (fieldType == ftGuid && create.contains(QLatin1String("length")))
                return name + QStringLiteral("(38)");
            if (create.contains(QLatin1String("length")) ||
                create.contains(QLatin1String("precision")))
                return FieldTypeHasSize(fieldType) ? name + QStringLiteral("(%1)") : name;
            return name;
        } catch (const EDBEngineError &) {
            return {};
        }
    }

    void endTransaction(SQLSMALLINT completion)
    {
        if (!m_inTransaction) {
            if (completion == SQL_COMMIT)
                throw EDBEngineError(ecGeneralSql, QStringLiteral("No transaction is active"));
            return;
        }
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_dbc, completion);
        if (!SQL_SUCCEEDED(rc) && completion == SQL_COMMIT)
            raiseOdbc(SQL_HANDLE_DBC,
                      m_dbc); // the transaction stays open: the caller may roll back
        m_inTransaction = false;
        SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (!SQL_SUCCEEDED(rc)) raiseOdbc(SQL_HANDLE_DBC, m_dbc);
    }

    SQLHENV m_env;
    SQLHDBC m_dbc;
    // Shared with the statements: a statement freed after the connection leaves its handle,
    // which the disconnect freed, alone.
    std::shared_ptr<bool> m_connected = std::make_shared<bool>(true);
    TDriverCapabilities m_caps;
    mutable TSqlDialect m_dialect;
    mutable bool m_typesRead = false;
    bool m_inTransaction = false;
};

class OdbcDriverImpl final : public TSqlDriver {
public:
    QString Name() const override { return QStringLiteral("ODBC"); }
    bool IsSQLBased() const override { return true; }

    std::unique_ptr<TSqlConnection> Connect(const TConnectParams &params) override
    {
        const QString dsn = params.value(QStringLiteral("ODBC DSN"));
        QString connectString = params.value(QStringLiteral("CONNECT STRING"));
        if (dsn.isEmpty() && connectString.isEmpty())
            throw EDBEngineError(ecUnknownDatabase, QStringLiteral("No ODBC data source given"));
        QString user = params.value(QStringLiteral("USER NAME"));
        QString password = params.value(QStringLiteral("PASSWORD"));
        const bool readOnly = params.value(QStringLiteral("OPEN MODE"))
                                  .compare(QLatin1String("READ ONLY"), Qt::CaseInsensitive) == 0;

        SQLHENV env = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            throw EDBEngineError(ecSystemError,
                                 QStringLiteral("The ODBC driver manager cannot be started"));
        SQLHDBC dbc = SQL_NULL_HDBC;
        auto cleanup = [&] {
            if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        };
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            cleanup();
            throw EDBEngineError(ecSystemError,
                                 QStringLiteral("The ODBC driver manager cannot be started"));
        }
        if (readOnly)
            SQLSetConnectAttrW(dbc, SQL_ATTR_ACCESS_MODE,
                               reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        SQLRETURN rc;
        if (!connectString.isEmpty()) {
            // The login goes into the connect string; drivers differ in honouring "{...}", so a
            // value that could end the attribute or add another one is refused.
            for (const QString *value : {&user, &password})
                if (value->contains(QLatin1Char(';')) || value->contains(QLatin1Char('{')) ||
                    value->contains(QLatin1Char('}'))) {
                    cleanup();
                    throw EDBEngineError(
                        ecInvalidPassword,
                        QStringLiteral("The user name and password of an ODBC connect string "
                                       "cannot hold ';', '{' or '}'"));
                }
            if (!user.isEmpty()) connectString += QStringLiteral(";UID=") + OdbcConnectValue(user);
            if (!password.isEmpty())
                connectString += QStringLiteral(";PWD=") + OdbcConnectValue(password);
            SQLWCHAR out[1024];
            SQLSMALLINT outLen = 0;
            rc = SQLDriverConnectW(dbc, nullptr, wide(connectString), SQL_NTS, out,
                                   SQLSMALLINT(std::size(out)), &outLen, SQL_DRIVER_NOPROMPT);
        } else {
            rc = SQLConnectW(dbc, wide(dsn), SQL_NTS, user.isEmpty() ? nullptr : wide(user),
                             SQL_NTS, password.isEmpty() ? nullptr : wide(password), SQL_NTS);
        }
        if (!SQL_SUCCEEDED(rc)) {
            QList<TDBError> errors = diagnostics(SQL_HANDLE_DBC, dbc, TSqlOperation::Other);
            cleanup();
            const QString where = dsn.isEmpty() ? QStringLiteral("the ODBC data source")
                                                : QStringLiteral("ODBC data source '%1'").arg(dsn);
            errors.prepend(
                TDBError::Make(errors.isEmpty() ? ecUnknownDatabase : errors.first().ErrorCode, 0,
                               QStringLiteral("Cannot connect to %1").arg(where)));
            throw EDBEngineError(errors);
        }
        return std::make_unique<OdbcConnection>(env, dbc, readOnly);
    }

    void CreateDatabase(const TConnectParams &) override
    {
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("ODBC data sources are created with their own tools"));
    }
};

} // namespace

TSqlDriver *OdbcDriver()
{
    static OdbcDriverImpl driver;
    return &driver;
}

QString OdbcConnectValue(const QString &value)
{
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && !value.contains(QLatin1Char('=')) &&
                       value.trimmed() == value;
    if (plain) return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}
