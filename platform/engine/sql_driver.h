#pragma once
// The driver interface of the engine: what a SQL driver offers (capabilities and dialect as
// data), a connection and its prepared statements. SQLite and Firebird implement it; other
// drivers (table files, ODBC) can join by implementing the same classes.

#include "platform/db/field_types.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

/// Transaction isolation levels of a database.
enum TTransIsolation : int { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

/// What a driver can do; cursors and data sets choose their strategy from these flags and
/// never from the driver's identity.
struct TDriverCapabilities {
    bool CheapRowCount = false; // COUNT(*) is fast enough to answer RecordCount on open
    bool Transactions = true;
    bool RowId = false; // rows have a hidden stable id usable for positioned updates
    bool StoredProcedures = false;
    bool Generators = false;     // sequences / generators
    bool LimitOffset = true;     // result windows can be asked for with a row offset
    bool InsertReturning = true; // INSERT ... RETURNING hands back the stored row
    /// A row inserted with a value for every column is stored as given: no trigger or default
    /// can change it, so it needs no reading back.
    bool InsertStoresGivenValues = false;
    bool ReadOnly = false; // the data source cannot write: its tables are read-only
};

/// How a driver spells SQL: identifier quotes, the hidden row id and window clauses.
struct TSqlDialect {
    QString QuoteOpen = QStringLiteral("\"");
    QString QuoteClose = QStringLiteral("\"");
    QString RowIdColumn; // "rowid" in SQLite; empty when none
    /// Window clause templates with %1 = row count and %2 = rows skipped, placed at the end
    /// of a SELECT.
    QString LimitOffsetClause = QStringLiteral(" LIMIT %1 OFFSET %2");
    /// Skips %1 rows without limiting how many follow.
    QString OffsetClause = QStringLiteral(" LIMIT -1 OFFSET %1");
    bool UpperCaseIdentifiers = false; // unquoted names are stored in upper case
    /// Compares row values, (a, b) < (?, ?), and seeks an index by such a comparison, where
    /// the spelled-out a < ? OR (a = ? AND b < ?) makes it walk the index.
    bool RowValues = false;
    /// Reads an index from its end as cheaply as from its start (ORDER BY ... DESC, MAX).
    /// Where it does not, the end of an ascending key is found by seeks forward.
    bool IndexReadsBackwards = true;
    /// What a filter sent to the database needs to give exactly the data set's rows: the value
    /// the data set reads from a column, as SQL with %1 = the column and %2 = the field type
    /// number (failing where the data set could not read the value; empty when the columns
    /// hold their declared types only), and collations that compare texts as the data set
    /// does, with and without regard to case (empty: text comparisons stay with the data set).
    QString FieldValueFunction;
    /// The value function gives date, time and date-time fields as TDateTime numbers, so date
    /// comparisons can be sent with the number bound.
    bool FieldValueDatesAsNumbers = false;
    /// A column of a number type compares stored numbers in numeric order and stored texts and
    /// blobs above all numbers.
    bool NumbersBelowTexts = false;
    QString ExactCollation;
    QString CaselessCollation;
    /// Whether the text a field reads from a column begins with a text, as SQL that is never
    /// NULL: %1 = the column, %2 = the field type number, %3 = 1 when caseless, one "?" for the
    /// beginning; empty when prefix patterns stay with the data set.
    QString TextPrefixFunction;
    /// Column type of each field type for CREATE TABLE; %1 = size, %2 = scale.
    std::vector<std::pair<TFieldType, QString>> TypeNames;
    /// The whole column definition of an auto-increment key (after the name).
    QString AutoIncColumn;
    /// True when AutoIncColumn already makes the column the primary key.
    bool AutoIncIsPrimaryKey = false;

    /// The column type of a field type; empty when the driver has none.
    QString TypeName(TFieldType type, int size, int scale = 0) const;

    /// The identifier quoted for this dialect; embedded quote characters are doubled.
    QString Quote(const QString &identifier) const;
};

/// A column of a result set or a table.
struct TSqlColumn {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0; // characters for strings, bytes for fixed byte fields
    int Precision = 0;
    int Scale = 0;         // digits after the point for scaled numbers
    bool Required = false; // NOT NULL
    bool AutoIncrement = false;
    QString DefaultSql; // the default clause, as the database keeps it
};

/// An index of a table.
struct TSqlIndex {
    QString Name;
    QStringList Fields;
    bool Primary = false;
    bool Unique = false;
    bool Descending = false;
};

/// A parameter of a stored procedure.
struct TSqlProcParam {
    QString Name;
    bool Output = false;
    TFieldType DataType = ftUnknown;
    int Size = 0;
};

/// A prepared statement. Parameters are positional (0-based), bound as values and never
/// spliced into the text; an invalid QVariant binds NULL. Values come back as QVariant:
/// qlonglong/int, double, bool, QString, QByteArray, QDate, QTime, QDateTime, or invalid
/// for NULL. Raises EDBEngineError on failure.
class TSqlStatement {
public:
    virtual ~TSqlStatement();
    virtual int ParamCount() const = 0;
    virtual void SetParam(int index, const QVariant &value) = 0;
    /// Runs the statement. A statement with a result set is then before its first row.
    virtual void Execute() = 0;
    /// Moves to the next row; false at the end (the result set is then closed).
    virtual bool Fetch() = 0;
    virtual int ColumnCount() const = 0;
    virtual const TSqlColumn &Column(int index) const = 0;
    virtual QVariant Value(int index) const = 0;
    /// The value for a data set's row of a field of `type`: Value's by default, which the
    /// reader then brings to the row's form (cursor.h); a driver that can read that form
    /// directly gives it, so that the value is not converted twice.
    virtual QVariant RowValue(int index, TFieldType type) const;
    /// Rows changed by the last Execute of an INSERT, UPDATE or DELETE.
    virtual qint64 RowsAffected() const = 0;
    /// Ends the current result set; the statement stays prepared.
    virtual void Close() = 0;
    /// Number of rows this statement handed out through Fetch since it was prepared.
    qint64 RowsFetched() const { return m_rowsFetched; }
    /// Rows handed out since the last Execute.
    qint64 RowsSinceExecute() const { return m_rowsFetched - m_rowsAtExecute; }
    /// True when the driver had to end this statement's result set early (a write of the same
    /// connection needed its read snapshot to end); the reader then runs it again.
    bool Interrupted() const { return m_interrupted; }

protected:
    qint64 m_rowsFetched = 0;
    qint64 m_rowsAtExecute = 0;
    bool m_interrupted = false;
};

/// Connection parameters, by name in upper case ("PATH", "SERVER NAME", "USER NAME",
/// "PASSWORD", ...), as aliases and databases keep them.
using TConnectParams = QMap<QString, QString>;

/// An open connection to one database.
class TSqlConnection {
public:
    virtual ~TSqlConnection();
    virtual const TDriverCapabilities &Capabilities() const = 0;
    virtual const TSqlDialect &Dialect() const = 0;

    /// Prepares SQL whose parameters are "?" marks.
    virtual std::unique_ptr<TSqlStatement> Prepare(const QString &sql) = 0;
    /// Runs SQL with the given parameter values; answers the rows affected.
    qint64 ExecSql(const QString &sql, const QVariantList &params = {});
    /// Whether sql is one statement that only reads, as the database itself tells it (the
    /// statement is not run for it, or only where nothing can change). Drivers that cannot
    /// tell accept one statement beginning with "select" and nothing after it.
    virtual bool IsReadOnlyQuery(const QString &sql);

    virtual void StartTransaction(TTransIsolation isolation) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;

    /// Table names (views included), sorted; system tables only when asked.
    virtual QStringList TableNames(bool systemTables) = 0;
    /// The names among TableNames that are views, sorted; none for a database without views.
    virtual QStringList ViewNames() { return {}; }
    virtual QStringList StoredProcNames() = 0;
    /// Columns of a table in their order; empty when there is no such table.
    virtual QList<TSqlColumn> TableColumns(const QString &table) = 0;
    virtual QList<TSqlIndex> TableIndexes(const QString &table) = 0;
    virtual QList<TSqlProcParam> ProcParams(const QString &proc) = 0;
    /// The name as the database keeps it (case folding of unquoted names).
    virtual QString NormalizeName(const QString &name) const;
};

/// A driver: its name (as aliases name it), what it is, and how to connect.
class TSqlDriver {
public:
    virtual ~TSqlDriver();
    virtual QString Name() const = 0;
    /// Other names the driver answers to besides Name() (any case).
    virtual QStringList OtherNames() const { return {}; }
    /// Connects; raises EDBEngineError (login failure, missing database...).
    virtual std::unique_ptr<TSqlConnection> Connect(const TConnectParams &params) = 0;
    /// Creates an empty database for the parameters (a file for SQLite and embedded Firebird).
    virtual void CreateDatabase(const TConnectParams &params) = 0;
    /// True when a database of this driver is a folder of table files (its PATH), which
    /// tables open directly rather than through SQL.
    virtual bool KeepsTableFiles() const { return false; }
    /// True for a database server reached only through SQL (a database's IsSQLBased).
    virtual bool IsSQLBased() const { return false; }
    /// True when a database named by a path alone (no alias, no driver) is this driver's: a
    /// file it wrote or names so, a folder it reads.
    virtual bool ReadsPath(const QString & /*path*/) const { return false; }
};

/// The drivers known to the engine, by name (any case): "SQLITE", "INTRBASE" (Firebird),
/// "ODBC" (any ODBC data source) and "STANDARD" (a folder of table files). Null for others.
TSqlDriver *FindSqlDriver(const QString &name);
/// Their names, sorted.
QStringList SqlDriverNames();
/// The driver whose database a path names by itself (see TSqlDriver::ReadsPath); null for none.
TSqlDriver *SqlDriverForPath(const QString &path);

/// SQL with ":name" parameters turned into "?" marks: the text to prepare and each mark's
/// parameter name in order. Quoted texts, quoted identifiers and comments are left alone;
/// "::" stays as is.
struct TParsedSql {
    QString Sql;
    QStringList ParamNames;
};
TParsedSql ParseSqlParams(const QString &sql);
