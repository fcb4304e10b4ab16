/*
 * Bridges SQLite's virtual table callbacks to table files, so that SQL run in SQLite reads and
 * changes records in them. FolderDriver::Connect opens a scratch database, registers the module,
 * creates one virtual table per accepted file and then installs the authorizer, in that order. For
 * a query SQLite opens a cursor, xFilter starts the scan, xNext moves it, and xColumn and xRowid
 * answer from the block of rows the cursor holds. Changes come through xUpdate, which finds a
 * record by the slot number that xRowid gave out. Table file errors are caught in the callbacks
 * that do the file work and become SQLite error codes.
 */
#include "platform/engine/sql_over_files.h"

#include "platform/db/filter_expr.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/sqlite_driver.h"
#include "platform/engine/table_file.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <sqlite3.h>

namespace {

// Both the registration and the CREATE VIRTUAL TABLE statement in Connect take the name from here,
// because SQLite finds the module by it.
const char *kModuleName = "lv_tablefile";

// One connected table file. Base must stay the first member: SQLite only holds a pointer to it,
// and the callbacks cast that pointer back to FileVtab. The object owns the open table until
// xDisconnect deletes it.
struct FileVtab {
    sqlite3_vtab Base{};
    std::unique_ptr<TTableFile> Table;
};

// A scan's position and the block of slots it has loaded. Base comes first for the same cast as in
// FileVtab. Rows and Live run in parallel, and the current slot is First + Index, so the two must
// change together.
struct FileCursor {
    sqlite3_vtab_cursor Base{};
    qint64 First = 0; // slot of rows[0]
    qint64 Index = 0; // index into rows of the current row
    qint64 End = 0;   // slots when the scan began: rows a statement adds are not read again
    std::vector<TRowValues> Rows;
    std::vector<bool> Live;
    bool Eof = true;
};

// Leaves the error text where SQLite looks for it. SQLite releases zErrMsg with sqlite3_free, so
// the text has to come from sqlite3_mprintf, and an earlier message is freed first so that it does
// not leak.
int fail(sqlite3_vtab *vtab, const QString &message)
{
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.toUtf8().constData());
    return SQLITE_ERROR;
}

// Column type for the declaration in xConnect. SQLite derives the column's affinity from this
// text, which affects how values compare. A text field without a positive size is declared as
// VARCHAR(255).
QString sqlTypeOf(const TFieldDef &d)
{
    switch (ValueKindOf(d.DataType)) {
        case TValueKind::Int32:
        case TValueKind::Int64:
            return QStringLiteral("INTEGER");
        case TValueKind::Bool:
            return QStringLiteral("BOOLEAN");
        case TValueKind::Float:
            return QStringLiteral("DOUBLE PRECISION");
        case TValueKind::Bytes:
            return QStringLiteral("BLOB");
        case TValueKind::DateTime:
            return d.DataType == ftDate   ? QStringLiteral("DATE")
                   : d.DataType == ftTime ? QStringLiteral("TIME")
                                          : QStringLiteral("TIMESTAMP");
        default:
            if (d.DataType == ftMemo || d.DataType == ftFmtMemo) return QStringLiteral("TEXT");
            return QStringLiteral("VARCHAR(%1)").arg(d.Size > 0 ? d.Size : 255);
    }
}

// SQLite hands module arguments over as they were written, quotes included. This strips the outer
// pair and halves doubled quotes inside, undoing the quoting done in Connect: '/data/it''s.dbf'
// becomes /data/it's.dbf.
QString unquoteArg(const char *arg)
{
    QString s = QString::fromUtf8(arg).trimmed();
    if (s.size() >= 2 && (s.startsWith(QLatin1Char('\'')) || s.startsWith(QLatin1Char('"')))) {
        const QChar q = s.at(0);
        s = s.mid(1, s.size() - 2);
        s.replace(QString(2, q), QString(q));
    }
    return s;
}

// Opens the file and declares its columns to SQLite. argv holds the module, schema and table names
// before the module's own arguments, so the file name is argv[3] and fewer than four entries means
// none was given. On failure the FileVtab is deleted here, since SQLite receives no table that it
// could disconnect later.
int xConnect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    if (argc < 4) {
        *err = sqlite3_mprintf("lv_tablefile needs the table file name");
        return SQLITE_ERROR;
    }
    auto *v = new FileVtab;
    try {
        v->Table = OpenTableFile(unquoteArg(argv[3]));
        QStringList cols;
        const TFieldDefs &defs = v->Table->FieldDefs();
        for (int i = 0; i < defs.Count(); ++i) {
            QString name = defs[i].Name;
            name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            cols << QStringLiteral("\"%1\" %2").arg(name, sqlTypeOf(defs[i]));
        }
        // SQLite ignores the table name in this declaration and uses only the columns. They are
        // declared in field order, which is why xColumn and xUpdate can use a column number as a
        // field index.
        const QByteArray ddl =
            QStringLiteral("CREATE TABLE x(%1)").arg(cols.join(QStringLiteral(", "))).toUtf8();
        const int rc = sqlite3_declare_vtab(db, ddl.constData());
        if (rc != SQLITE_OK) {
            *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            delete v;
            return rc;
        }
    } catch (const Exception &e) {
        *err = sqlite3_mprintf("%s", e.Message().toUtf8().constData());
        delete v;
        return SQLITE_ERROR;
    }
    *out = &v->Base;
    return SQLITE_OK;
}

// Also serves as xDestroy, so dropping the virtual table releases the FileVtab but does nothing to
// remove the file.
int xDisconnect(sqlite3_vtab *vtab)
{
    delete reinterpret_cast<FileVtab *>(vtab);
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    // Every plan is a full scan; SQLite applies the conditions itself.
    const auto *v = reinterpret_cast<FileVtab *>(vtab);
    // SQLite compares these costs when it orders the tables of a join: 5000 slots cost 5010. The
    // added 10 keeps the cost of an empty table above zero. No constraint is marked as used, so
    // xFilter gets no arguments to apply.
    info->estimatedCost = double(v->Table->SlotCount()) + 10.0;
    info->estimatedRows = v->Table->SlotCount();
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *c = new FileCursor;
    *out = &c->Base;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor *cur)
{
    delete reinterpret_cast<FileCursor *>(cur);
    return SQLITE_OK;
}

// Slots read at a time by settle. A table of 2500 slots is read in blocks of 1024, 1024 and 452.
constexpr qint64 kBlock = 1024;

// Compares the 16-byte header that SQLite database files begin with. The length is passed
// explicitly because the last byte is a zero, which would otherwise end the string early. A file
// that cannot be opened counts as no SQLite file.
bool isSqliteFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Moves to the first live row at or after the current position, reading blocks as needed.
void settle(FileVtab *v, FileCursor *c)
{
    // The smaller count applies, so records appended during the scan stay out of it and a table
    // that has shrunk is not read past its end.
    const qint64 n = std::min(c->End, v->Table->SlotCount());
    for (;;) {
        if (c->Index >= qint64(c->Rows.size())) {
            // Steps over the block just used up. After xFilter, Rows is empty, so this adds 0 and
            // the first read begins at slot 0; after a full first block it moves First to 1024.
            c->First += qint64(c->Rows.size());
            c->Index = 0;
            if (c->First >= n) {
                c->Eof = true;
                c->Rows.clear();
                return;
            }
            v->Table->ReadRecords(c->First, std::min(kBlock, n - c->First), c->Rows, c->Live);
        }
        if (c->Live[size_t(c->Index)]) {
            c->Eof = false;
            return;
        }
        // The slot holds no live record. It is passed over but keeps its number, so the rowids
        // seen by a query can have gaps.
        ++c->Index;
    }
}

// SQLite may call this repeatedly on one cursor, for example once per outer row of a join. Each
// call therefore drops the loaded block, takes the slot count anew and starts again from slot 0.
// An empty table ends up at Eof at once.
int xFilter(sqlite3_vtab_cursor *cur, int, const char *, int, sqlite3_value **)
{
    auto *c = reinterpret_cast<FileCursor *>(cur);
    auto *v = reinterpret_cast<FileVtab *>(cur->pVtab);
    try {
        c->First = 0;
        c->Index = 0;
        c->End = v->Table->SlotCount();
        c->Rows.clear();
        c->Live.clear();
        settle(v, c);
    } catch (const Exception &e) {
        return fail(cur->pVtab, e.Message());
    }
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor *cur)
{
    auto *c = reinterpret_cast<FileCursor *>(cur);
    try {
        ++c->Index;
        settle(reinterpret_cast<FileVtab *>(cur->pVtab), c);
    } catch (const Exception &e) {
        return fail(cur->pVtab, e.Message());
    }
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor *cur)
{
    return reinterpret_cast<FileCursor *>(cur)->Eof ? 1 : 0;
}

QString dateText(double d, TFieldType type)
{
    const double day = std::floor(d);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
    const QTime time = QTime(0, 0).addMSecs(int(std::llround((d - day) * 86400000.0)) % 86400000);
    if (type == ftDate) return date.toString(Qt::ISODate);
    if (type == ftTime) return time.toString(QStringLiteral("HH:mm:ss.zzz"));
    return date.toString(Qt::ISODate) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Gives SQLite one field of the current row from the loaded block, without another file read.
// Booleans go out as the integers 0 and 1, and an invalid or null value becomes NULL.
int xColumn(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int col)
{
    auto *c = reinterpret_cast<FileCursor *>(cur);
    auto *v = reinterpret_cast<FileVtab *>(cur->pVtab);
    const QVariant &val = c->Rows[size_t(c->Index)].at(col);
    if (!val.isValid() || val.isNull()) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const TFieldType type = v->Table->FieldDefs()[col].DataType;
    switch (ValueKindOf(type)) {
        case TValueKind::Int32:
        case TValueKind::Int64:
        case TValueKind::Bool:
            sqlite3_result_int64(ctx, val.toLongLong());
            break;
        case TValueKind::Float:
            sqlite3_result_double(ctx, val.toDouble());
            break;
        case TValueKind::Bytes: {
            const QByteArray b = val.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The buffer is a local
            // that is gone when the case ends, here and in the text cases below.
            sqlite3_result_blob64(ctx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case TValueKind::DateTime: {
            const QByteArray t = dateText(val.toDouble(), type).toUtf8();
            sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = val.toString().toUtf8();
            sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
    }
    return SQLITE_OK;
}

// The rowid is the slot number, counted from 0: First 1024 and Index 3 give 1027. xUpdate gets
// this number back and passes it to the table as the record to write or delete.
int xRowid(sqlite3_vtab_cursor *cur, sqlite3_int64 *rowid)
{
    auto *c = reinterpret_cast<FileCursor *>(cur);
    *rowid = c->First + c->Index;
    return SQLITE_OK;
}

// The way back from xColumn: brings a value from a statement to the form of the field's type. The
// switch goes by the type the value arrives with, since SQLite lets a statement put any type into
// any column.
QVariant fromSqlite(sqlite3_value *value, TFieldType type)
{
    switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return NormalizeValue(QVariant(qint64(sqlite3_value_int64(value))), type);
        case SQLITE_FLOAT:
            return NormalizeValue(QVariant(sqlite3_value_double(value)), type);
        case SQLITE_BLOB: {
            const QByteArray b(static_cast<const char *>(sqlite3_value_blob(value)),
                               sqlite3_value_bytes(value));
            return NormalizeValue(QVariant(b), type);
        }
        default: {
            const QString text =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                  sqlite3_value_bytes(value));
            // Date and time texts, such as those dateText writes, are parsed back into a day
            // number. A text that does not parse falls through to NormalizeValue like other text.
            if (IsDateTimeFieldType(type)) {
                double d = 0;
                if (ParseDateTimeText(text, d)) return d;
            }
            return NormalizeValue(QVariant(text), type);
        }
    }
}

// Serves DELETE, INSERT and UPDATE, which SQLite tells apart by the arguments. A single argument
// is the rowid to delete. Otherwise argv[0] is the old rowid, or NULL for an insert, argv[1] is
// the new rowid, and the column values start at argv[2].
int xUpdate(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite3_int64 *rowid)
{
    auto *v = reinterpret_cast<FileVtab *>(vtab);
    try {
        if (argc == 1) {
            v->Table->DeleteRecord(sqlite3_value_int64(argv[0]));
            return SQLITE_OK;
        }
        const TFieldDefs &defs = v->Table->FieldDefs();
        TRowValues values(defs.Count());
        for (int i = 0; i < defs.Count() && i + 2 < argc; ++i)
            values[i] = fromSqlite(argv[i + 2], defs[i].DataType);
        // For an insert the table chooses the slot, and SQLite learns it through *rowid. A rowid
        // given by the statement in argv[1] is not looked at.
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            *rowid = v->Table->AppendRecord(values);
            return SQLITE_OK;
        }
        const qint64 old = sqlite3_value_int64(argv[0]);
        // A rowid is the record's place in the file, so an UPDATE that assigns a different one is
        // refused before anything is written.
        if (sqlite3_value_int64(argv[1]) != old)
            return fail(vtab, QStringLiteral("Record numbers of a table file cannot change"));
        v->Table->WriteRecord(old, values);
    } catch (const Exception &e) {
        return fail(vtab, e.Message());
    }
    return SQLITE_OK;
}

// Members not set here stay null, among them the transaction callbacks, so SQLite has nothing to
// call on commit or rollback. With xCreate equal to xConnect, SQLite also lets a query use the
// module's name as a table directly; that call brings only three arguments and ends at the argc
// check in xConnect.
sqlite3_module makeModule()
{
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    m.xUpdate = xUpdate;
    return m;
}

// SQLite keeps the pointer to this structure rather than a copy, so it must outlive every
// connection it is registered with.
const sqlite3_module kModule = makeModule();

// Only connections of folder databases get the module: an ordinary SQLite database cannot
// name table files anywhere on disk through it.
int registerModule(sqlite3 *db)
{
    return sqlite3_create_module(db, kModuleName, &kModule, nullptr);
}

// SQLite asks this while it compiles a statement, and a denied action makes the preparation fail.
// Connect needs SQLITE_CREATE_VTABLE itself, so the authorizer may be set only after the folder's
// tables exist.
int folderAuthorizer(void *, int action, const char *, const char *, const char *, const char *)
{
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

// A connection of the SQLite engine over a scratch database in a temporary folder, with one
// virtual table per table file of the folder.
class FolderConnection final : public TSqlConnection {
public:
    FolderConnection(std::unique_ptr<QTemporaryDir> scratch, std::unique_ptr<TSqlConnection> inner,
                     QStringList tables)
        : m_scratch(std::move(scratch)), m_inner(std::move(inner)), m_tables(std::move(tables))
    {}
    // The scratch database lies inside m_scratch's folder, so it has to be closed before that
    // folder is removed; some platforms do not delete open files.
    ~FolderConnection() override { m_inner.reset(); }

    const TDriverCapabilities &Capabilities() const override { return m_caps; }
    const TSqlDialect &Dialect() const override { return m_inner->Dialect(); }
    std::unique_ptr<TSqlStatement> Prepare(const QString &sql) override
    {
        return m_inner->Prepare(sql);
    }
    void StartTransaction(TTransIsolation isolation) override
    {
        m_inner->StartTransaction(isolation);
    }
    void Commit() override { m_inner->Commit(); }
    // Reaches only what SQLite itself stores. Records that xUpdate has already written to a table
    // file stay as they are.
    void Rollback() override { m_inner->Rollback(); }
    bool InTransaction() const override { return m_inner->InTransaction(); }
    // The list was made when the connection opened, so a file added to the folder later appears
    // only after connecting again.
    QStringList TableNames(bool) override { return m_tables; }
    QStringList StoredProcNames() override { return {}; }
    QList<TSqlColumn> TableColumns(const QString &table) override
    {
        return m_inner->TableColumns(table);
    }
    QList<TSqlIndex> TableIndexes(const QString &) override { return {}; }
    QList<TSqlProcParam> ProcParams(const QString &) override { return {}; }

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<TSqlConnection> m_inner;
    QStringList m_tables;
    // RowId holds because xRowid and xUpdate agree on slot numbers. CheapRowCount keeps its
    // default of false, which fits a COUNT(*) that has to scan the whole file.
    TDriverCapabilities m_caps = [] {
        TDriverCapabilities c;
        c.RowId = true;
        c.Transactions = false;
        return c;
    }();
};

class FolderDriver final : public TSqlDriver {
public:
    QString Name() const override { return QStringLiteral("STANDARD"); }
    bool KeepsTableFiles() const override { return true; }
    // A folder is a database of table files, as under a STANDARD alias.
    bool ReadsPath(const QString &path) const override { return QFileInfo(path).isDir(); }

    std::unique_ptr<TSqlConnection> Connect(const TConnectParams &params) override
    {
        const QString folder = params.value(QStringLiteral("PATH"));
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw EDBEngineError(ecUnknownDatabase,
                                 QStringLiteral("Folder '%1' does not exist").arg(folder));
        auto scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid())
            throw EDBEngineError(ecOsError, QStringLiteral("Cannot make a temporary folder"));
        TConnectParams p;
        p[QStringLiteral("PATH")] = scratch->filePath(QStringLiteral("scratch.db"));
        SqliteDriver()->CreateDatabase(p);
        QStringList tables;
        // The callback fills tables, which is handed to the FolderConnection below, so it has to
        // run before SqliteConnect returns.
        auto inner = SqliteConnect(p, [&](sqlite3 *db, TSqlConnection &connection) {
            if (registerModule(db) != SQLITE_OK)
                throw EDBEngineError(
                    ecOsError, QStringLiteral("Cannot read the table files of '%1'").arg(folder));
            const QDir dir(folder);
            const QFileInfoList files = dir.entryInfoList(
                {QStringLiteral("*.dbf"), QStringLiteral("*.DBF"), QStringLiteral("*.db"),
                 QStringLiteral("*.DB"), QStringLiteral("*.txt"), QStringLiteral("*.TXT")},
                QDir::Files, QDir::Name);
            for (const QFileInfo &fi : files) {
                const QString name = fi.completeBaseName();
                // SQLite table names ignore case, so the second of two files with the same base
                // name is left out. The files come sorted by name: orders.db is met before
                // orders.dbf and takes the name. A file skipped by the checks below never enters
                // the list and leaves its name free for a later one.
                if (name.isEmpty() || tables.contains(name, Qt::CaseInsensitive)) continue;
                // A ".txt" file without a schema is not a table.
                if (TableTypeOfFile(fi.fileName()) == QLatin1String(kTableTypeAscii) &&
                    !QFileInfo::exists(fi.absolutePath() + QLatin1Char('/') + name +
                                       QStringLiteral(".sch")))
                    continue;
                // Nor is an SQLite database that shares Paradox's ".db" extension.
                if (TableTypeOfFile(fi.fileName()) == QLatin1String(kTableTypeParadox) &&
                    isSqliteFile(fi.absoluteFilePath()))
                    continue;
                QString quotedPath = fi.absoluteFilePath();
                quotedPath.replace(QLatin1Char('\''), QStringLiteral("''"));
                // In the temp schema the tables last only as long as the connection. The three
                // values are filled in by one arg call, so a "%2" inside a file name is not taken
                // for a placeholder.
                connection.ExecSql(QStringLiteral("CREATE VIRTUAL TABLE temp.%1 USING %2('%3')")
                                       .arg(connection.Dialect().Quote(name),
                                            QLatin1String(kModuleName), quotedPath));
                tables << name;
            }
            // Statements see the folder's tables only: no other database files, no table files
            // named by a path of the statement's own.
            sqlite3_set_authorizer(db, &folderAuthorizer, nullptr);
        });
        return std::make_unique<FolderConnection>(std::move(scratch), std::move(inner), tables);
    }

    // mkpath also makes missing parent folders and succeeds when the folder already exists, so
    // table files already there are kept and become part of the database.
    void CreateDatabase(const TConnectParams &params) override
    {
        const QString folder = params.value(QStringLiteral("PATH"));
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw EDBEngineError(ecOsError, QStringLiteral("Cannot make folder '%1'").arg(folder));
    }
};

} // namespace

// The driver is built on the first call and lives until the program ends. It holds no state of its
// own, so all callers share it, and none may delete it.
TSqlDriver *TableFilesSqlDriver()
{
    static FolderDriver driver;
    return &driver;
}
