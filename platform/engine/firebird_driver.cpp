/*
 * Implements the SQL driver interface over the Firebird client library. The driver turns
 * connection parameters into a parameter block and attaches; the connection then prepares
 * statements, and a statement exchanges rows with the server through raw message buffers laid out
 * by the library's metadata. Library calls mostly run through call(), which turns a failure into
 * an engine error. Work runs in the explicit transaction if there is one, else in an autocommit
 * transaction that the connection starts on demand and ends when no result set needs it.
 * Statements may outlive their connection, so they reach it through a shared link that the
 * connection clears.
 */
#include "platform/engine/firebird_driver.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_trace.h"
#include "platform/rtl/scope_guard.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <firebird/Interface.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace Firebird;

namespace {

// Lock files of embedded databases live in one folder that every process opening the same
// database must share. The library's default (/tmp/firebird) belongs to the server's user;
// a process that cannot write there gets a folder of its own user instead.
void prepareEmbeddedEnvironment()
{
    // A folder chosen in the environment wins over both the default and the fallback below.
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK")) return;
    const QString def = QStringLiteral("/tmp/firebird");
    // A default folder that does not exist yet counts as usable. One that exists must allow both
    // writing and entering, since lock files are created inside it.
    if (QFileInfo(def).isDir() ? access("/tmp/firebird", W_OK | X_OK) == 0 : true) return;
    const QString own = QStringLiteral("/tmp/firebird-%1").arg(getuid());
    QDir().mkpath(own);
    // The folder is limited to its owner, as it serves the processes of one user. The user number
    // in its name keeps the folders of different users apart.
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("FIREBIRD_LOCK", own.toLocal8Bit());
}

IMaster *master()
{
    // The environment has to be prepared before the library is first called, because the library
    // reads the lock folder from there. The static initialiser does both steps once, even when
    // several threads arrive together.
    static IMaster *m = [] {
        prepareEmbeddedEnvironment();
        return fb_get_master_interface();
    }();
    return m;
}

IProvider *dispatcher()
{
    // One provider serves the whole process and is kept until it ends, so callers must not release
    // it.
    static IProvider *p = master()->getDispatcher();
    return p;
}

// One status object per call site; the wrapper throws FbException on failure.
class Status {
public:
    Status() : m_raw(master()->getStatus()), m_wrap(m_raw) {}
    ~Status() { m_raw->dispose(); }
    ThrowStatusWrapper *get() { return &m_wrap; }

private:
    // The order of these two members matters: they are initialised in the order of declaration,
    // and the wrapper is built on the raw status.
    IStatus *m_raw;
    ThrowStatusWrapper m_wrap;
};

// Converts a library status into an engine error. The formatted text becomes the message, the
// numeric codes decide the engine code, and the statement text, if given, tells deletes from other
// operations and is attached to the error.
[[noreturn]] void raiseStatus(IStatus *st, const QString &sql = QString())
{
    char buf[2048];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, st);
    const QString message = QString::fromUtf8(buf).trimmed();
    QList<int64_t> codes;
    const ISC_STATUS *v = st->getErrors();
    // The status is a flat list of a kind followed by its value; a counted string takes three
    // places, for kind, length and pointer. From gds c1, string p, gds c2, end, the loop collects
    // c1 and c2. A wrong step width would read values as kinds.
    while (v && *v != isc_arg_end) {
        const ISC_STATUS kind = v[0];
        if (kind == isc_arg_gds) codes << int64_t(v[1]);
        v += kind == isc_arg_cstring ? 3 : 2;
    }
    // The first code is reported as the native error, while the mapping sees the whole list, since
    // a later code may be the more telling one.
    const int native = codes.isEmpty() ? 0 : int(codes.first());
    const int code = EngineCodeForFirebird(codes, message, SqlOperationOf(sql));
    QList<TDBError> entries{TDBError::Make(code, native, message)};
    // Server failures also carry the general SQL entry, as callers look for it in any place.
    if (code != ecGeneralSql) entries << TDBError::Make(ecGeneralSql, native, message);
    SqlTrace(tfError, message);
    EDBEngineError error(entries);
    error.SetSqlText(sql);
    throw error;
}

// Runs a call of the client library, turning its failure into an engine error.
template <typename F>
auto call(F &&f, const QString &sql = QString())
    -> decltype(f(std::declval<ThrowStatusWrapper *>()))
{
    // The status lives outside the try block, so it still exists while the handler reads the
    // failure from it. Exceptions of other kinds pass through unchanged, and since raiseStatus
    // does not return, the function needs no result after the handler.
    Status st;
    try {
        return f(st.get());
    } catch (const FbException &e) {
        raiseStatus(e.getStatus(), sql);
    }
}

QString connectString(const TConnectParams &params)
{
    // SERVER NAME comes first, then PATH, then DATABASE NAME. The result is empty when none of
    // them is set, which Connect and CreateDatabase report as an unknown database.
    const QString server = params.value(QStringLiteral("SERVER NAME"));
    if (!server.isEmpty()) return server;
    QString path = params.value(QStringLiteral("PATH"));
    if (path.isEmpty()) path = params.value(QStringLiteral("DATABASE NAME"));
    return path;
}

// "host:path" and "host/port:path" name a server; a plain file path opens embedded.
bool isServerString(const QString &s)
{
    // The part before the colon may not contain a slash except in front of a port:
    // "srv:/data/a.fdb" and "srv/3050:/data/a.fdb" match, "/data/a.fdb" does not.
    static const QRegularExpression re(QStringLiteral("^[^/:]+(/\\d+)?:"));
    return re.match(s).hasMatch();
}

// Builds the attach parameters as a byte block. The same settings serve attaching and creating;
// page size and default character set are added for a new database only.
QByteArray makeDpb(const TConnectParams &params, bool create)
{
    Status st;
    try {
        IXpbBuilder *b =
            master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
        QString user = params.value(QStringLiteral("USER NAME"));
        if (user.isEmpty() && !isServerString(connectString(params)))
            user = QStringLiteral("SYSDBA"); // embedded: any name, no password check
        if (!user.isEmpty())
            b->insertString(st.get(), isc_dpb_user_name, user.toUtf8().constData());
        // An empty password is left out of the block rather than sent as an empty string.
        const QString password = params.value(QStringLiteral("PASSWORD"));
        if (!password.isEmpty())
            b->insertString(st.get(), isc_dpb_password, password.toUtf8().constData());
        // Texts cross this driver as UTF-8 in both directions, by toUtf8 and fromUtf8, so the
        // connection's character set has to be UTF8 as well.
        b->insertString(st.get(), isc_dpb_lc_ctype, "UTF8");
        // Must agree with the dialect number that is passed when statements are prepared.
        b->insertInt(st.get(), isc_dpb_sql_dialect, 3);
        if (create) {
            b->insertInt(st.get(), isc_dpb_page_size, 8192);
            b->insertString(st.get(), isc_dpb_set_db_charset, "UTF8");
        }
        // The bytes are copied out here because the builder's buffer goes away with dispose.
        QByteArray out(reinterpret_cast<const char *>(b->getBuffer(st.get())),
                       int(b->getBufferLength(st.get())));
        b->dispose();
        return out;
    } catch (const FbException &e) {
        raiseStatus(e.getStatus());
    }
}

// Turns the byte lengths of text fields into character counts: a UTF8 field of 80 bytes holds 20
// characters. Character sets not listed count as one byte per character.
int bytesPerChar(unsigned charSet)
{
    switch (charSet) {
        case 0: // NONE
        case 1: // OCTETS
        case 2: // ASCII
            return 1;
        case 3: // UNICODE_FSS
            return 3;
        case 4: // UTF8
            return 4;
        default:
            return 1;
    }
}

class FirebirdConnection;

// One field of a message: its type and the places of its value and its null indicator, as byte
// offsets into the message buffer. A negative scale means an integer that stands for a decimal
// number.
struct FbField {
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// Reads the layout once per statement, so that SetParam and Value can work from the list without
// asking the library again. No metadata gives an empty list.
QList<FbField> describe(IMessageMetadata *meta)
{
    QList<FbField> out;
    if (!meta) return out;
    call([&](ThrowStatusWrapper *s) {
        const unsigned n = meta->getCount(s);
        for (unsigned i = 0; i < n; ++i) {
            FbField f;
            f.type = meta->getType(s, i);
            f.subType = meta->getSubType(s, i);
            f.length = meta->getLength(s, i);
            f.scale = meta->getScale(s, i);
            f.charSet = meta->getCharSet(s, i);
            f.offset = meta->getOffset(s, i);
            f.nullOffset = meta->getNullOffset(s, i);
            out << f;
        }
    });
    return out;
}

double power10(int e)
{
    return std::pow(10.0, e);
}

// One attachment with up to two transactions: m_explicit, started by the caller, and m_auto, which
// carries everything else. Both can exist at once, when result sets opened before StartTransaction
// are still being read. m_openCursors decides whether m_auto may really end or has to be kept
// alive.
class FirebirdConnection final : public TSqlConnection {
public:
    FirebirdConnection(IAttachment *att, int lockTimeout) : m_att(att), m_lockTimeout(lockTimeout)
    {
        // COUNT(*) runs in the engine without sending rows: far cheaper than fetching them.
        m_caps.CheapRowCount = true;
        m_caps.Transactions = true;
        m_caps.RowId = false;
        m_caps.StoredProcedures = true;
        m_caps.Generators = true;
        m_caps.LimitOffset = true;
        // Unquoted names are stored in upper case by Firebird, and the system-table queries below
        // compare with the stored names.
        m_dialect.UpperCaseIdentifiers = true;
        // An ascending index is read forwards only: MAX and ORDER BY ... DESC read every row.
        m_dialect.IndexReadsBackwards = false;
        // %1 is the row count and %2 the offset, although the offset is written first: 10 rows
        // after the first 20 give " OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY".
        m_dialect.LimitOffsetClause = QStringLiteral(" OFFSET %2 ROWS FETCH NEXT %1 ROWS ONLY");
        m_dialect.OffsetClause = QStringLiteral(" OFFSET %1 ROWS");
        // %1 takes the size of a field and %2 its scale, so a BCD field with 4 decimals becomes
        // NUMERIC(18,4).
        m_dialect.TypeNames = {
            {ftString, QStringLiteral("VARCHAR(%1)")},
            {ftWideString, QStringLiteral("VARCHAR(%1)")},
            {ftFixedChar, QStringLiteral("CHAR(%1)")},
            {ftSmallint, QStringLiteral("SMALLINT")},
            {ftInteger, QStringLiteral("INTEGER")},
            {ftWord, QStringLiteral("INTEGER")},
            {ftLargeint, QStringLiteral("BIGINT")},
            {ftAutoInc, QStringLiteral("INTEGER")},
            {ftBoolean, QStringLiteral("BOOLEAN")},
            {ftFloat, QStringLiteral("DOUBLE PRECISION")},
            {ftCurrency, QStringLiteral("DOUBLE PRECISION")},
            {ftBCD, QStringLiteral("NUMERIC(18,%2)")},
            {ftFMTBcd, QStringLiteral("NUMERIC(18,%2)")},
            {ftDate, QStringLiteral("DATE")},
            {ftTime, QStringLiteral("TIME")},
            {ftDateTime, QStringLiteral("TIMESTAMP")},
            {ftTimeStamp, QStringLiteral("TIMESTAMP")},
            {ftMemo, QStringLiteral("BLOB SUB_TYPE 1")},
            {ftFmtMemo, QStringLiteral("BLOB SUB_TYPE 1")},
            {ftBlob, QStringLiteral("BLOB SUB_TYPE 0")},
            {ftGraphic, QStringLiteral("BLOB SUB_TYPE 0")},
            {ftTypedBinary, QStringLiteral("BLOB SUB_TYPE 0")},
            {ftBytes, QStringLiteral("CHAR(%1) CHARACTER SET OCTETS")},
            {ftVarBytes, QStringLiteral("VARCHAR(%1) CHARACTER SET OCTETS")},
            {ftGuid, QStringLiteral("CHAR(38)")},
        };
        m_dialect.AutoIncColumn =
            QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL");
    }
    ~FirebirdConnection() override
    {
        *m_link = nullptr; // statements that outlive the connection find it gone
        try {
            SqlTrace(tfConnect, QStringLiteral("Disconnect"));
        } catch (...) {
            // Destructors do not throw: a trace line that cannot be written is lost.
        }
        // Work in an explicit transaction that was not committed is rolled back, while the
        // autocommit transaction is committed. If one of these steps fails, the rest of the block
        // is skipped and the detach is still tried.
        Status st;
        try {
            if (m_explicit) {
                m_explicit->rollback(st.get());
                m_explicit = nullptr;
            }
            if (m_auto) {
                m_auto->commit(st.get());
                m_auto = nullptr;
            }
        } catch (const FbException &) {
            // Closing must not throw; the server rolls back what is left.
        }
        try {
            // A successful detach also frees the interface; after a failed one the reference has
            // to be given up here.
            m_att->detach(st.get());
        } catch (const FbException &) {
            m_att->release();
        }
    }

    const TDriverCapabilities &Capabilities() const override { return m_caps; }
    const TSqlDialect &Dialect() const override { return m_dialect; }

    std::unique_ptr<TSqlStatement> Prepare(const QString &sql) override;
    bool IsReadOnlyQuery(const QString &sql) override;

    void StartTransaction(TTransIsolation isolation) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Transactions do not nest: a second start raises an error and leaves the running one
        // untouched.
        if (m_explicit)
            throw EDBEngineError(ecGeneralSql, QStringLiteral("A transaction is already active"));
        SqlTrace(tfTransact, QStringLiteral("Start transaction"));
        // Comes before the new transaction starts, so that changes and locks of the autocommit
        // transaction are settled first.
        settleAuto();
        m_explicit = begin(isolation);
    }
    void Commit() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_explicit) return;
        SqlTrace(tfTransact, QStringLiteral("Commit"));
        // The pointer is cleared only after the commit succeeded. When it fails, for example on a
        // conflict, InTransaction stays true and the caller can still roll back.
        call([&](ThrowStatusWrapper *s) { m_explicit->commit(s); });
        m_explicit = nullptr;
    }
    void Rollback() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_explicit) return;
        SqlTrace(tfTransact, QStringLiteral("Rollback"));
        // Unlike in Commit, the pointer is cleared first, so the connection counts as out of the
        // transaction even when the rollback itself raises.
        ITransaction *t = m_explicit;
        m_explicit = nullptr;
        call([&](ThrowStatusWrapper *s) { t->rollback(s); });
    }
    bool InTransaction() const override { return m_explicit != nullptr; }

    QStringList TableNames(bool systemTables) override
    {
        // The system tables list views as relations too, so this result includes them. A system
        // flag that is null counts as 0, which means a user's table. The names are stored padded
        // with blanks, hence the trim.
        return strings(
            systemTables
                ? QStringLiteral("select trim(rdb$relation_name) from rdb$relations order by 1")
                : QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                 "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
            {});
    }
    QStringList ViewNames() override
    {
        return strings(QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                      "where rdb$view_blr is not null order by 1"),
                       {});
    }
    QStringList StoredProcNames() override
    {
        return strings(QStringLiteral("select trim(rdb$procedure_name) from rdb$procedures "
                                      "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
                       {});
    }

    QList<TSqlColumn> TableColumns(const QString &table) override;
    QList<TSqlIndex> TableIndexes(const QString &table) override;
    QList<TSqlProcParam> ProcParams(const QString &proc) override;

    // The transaction a statement runs in: the explicit one, else the connection's own
    // autocommit transaction (started when first needed).
    ITransaction *current()
    {
        if (m_explicit) return m_explicit;
        if (!m_auto) m_auto = begin(tiReadCommitted);
        return m_auto;
    }
    // After a change outside an explicit transaction: commit it. Open result sets keep their
    // transaction, so then the commit retains the context.
    void autoCommit()
    {
        // With a query still open, a change is committed with commitRetaining and m_auto stays;
        // with none open it is committed outright, and the next call of current() starts a new
        // transaction.
        if (m_explicit || !m_auto) return;
        if (m_openCursors > 0) {
            call([&](ThrowStatusWrapper *s) { m_auto->commitRetaining(s); });
        } else {
            call([&](ThrowStatusWrapper *s) { m_auto->commit(s); });
            m_auto = nullptr;
        }
    }
    /// Shared with the connection's statements; null once the connection is freed.
    const std::shared_ptr<FirebirdConnection *> &link() const { return m_link; }
    void cursorOpened() { ++m_openCursors; }
    // The last open result set of the autocommit transaction ends it, so that it holds no
    // locks on what it read (a table it read could not be altered or dropped otherwise).
    void cursorClosed() noexcept
    {
        // The count does not go below zero, so a surplus call cannot make a later open result set
        // look closed.
        if (m_openCursors > 0) --m_openCursors;
        if (m_openCursors > 0 || m_explicit || !m_auto) return;
        Status st;
        try {
            m_auto->commit(st.get());
            m_auto = nullptr;
        } catch (const FbException &) {
            // Keep the transaction; the next change commits it.
        }
    }
    IAttachment *attachment() { return m_att; }
    // Worker threads (exports, reports) run statements over the connection of the main
    // thread's data sets: the autocommit transaction and the count of open result sets change
    // only under this lock.
    std::recursive_mutex &Lock() { return m_lock; }

private:
    // Starts a transaction from a parameter block built for the isolation level and for the
    // connection's lock time-out.
    ITransaction *begin(TTransIsolation isolation)
    {
        return call([&](ThrowStatusWrapper *s) {
            IXpbBuilder *b =
                master()->getUtilInterface()->getXpbBuilder(s, IXpbBuilder::TPB, nullptr, 0);
            b->insertTag(s, isc_tpb_write);
            // Repeatable read gets a stable snapshot; the other levels run as read committed.
            // There rec_version makes a reader take the last committed version of a row instead of
            // stopping at a pending change.
            if (isolation == tiRepeatableRead) {
                b->insertTag(s, isc_tpb_concurrency);
            } else {
                b->insertTag(s, isc_tpb_read_committed);
                b->insertTag(s, isc_tpb_rec_version);
            }
            // Waiting a little rides over short locks (the engine's own garbage collection holds
            // a table briefly after deletes); a conflict still fails after the time-out.
            if (m_lockTimeout > 0) {
                b->insertTag(s, isc_tpb_wait);
                b->insertInt(s, isc_tpb_lock_timeout, m_lockTimeout);
            } else {
                b->insertTag(s, isc_tpb_nowait);
            }
            // The guard frees the builder if starting the transaction throws. It is dismissed
            // before the normal dispose, so the builder is freed once on either path.
            TOnFailure dispose([&] { b->dispose(); });
            ITransaction *t = m_att->startTransaction(s, b->getBufferLength(s), b->getBuffer(s));
            dispose.Dismiss();
            b->dispose();
            return t;
        });
    }
    // Before an explicit transaction: the autocommit one ends, unless result sets still read
    // in it (they then go on in it).
    void settleAuto()
    {
        // If result sets are open, m_auto is left in place beside the explicit transaction, and
        // cursorClosed or autoCommit can end it after the explicit one is over.
        if (m_auto && m_openCursors == 0) {
            call([&](ThrowStatusWrapper *s) { m_auto->commit(s); });
            m_auto = nullptr;
        }
    }
    // Returns the first column of a query as texts. It goes through Prepare like any statement, so
    // it runs in the current transaction and its result set is counted.
    QStringList strings(const QString &sql, const QVariantList &params)
    {
        QStringList out;
        auto st = Prepare(sql);
        for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
        st->Execute();
        while (st->Fetch()) out << st->Value(0).toString();
        return out;
    }

    // Recursive, so a thread that already holds the lock may take it again without blocking
    // itself.
    std::recursive_mutex m_lock;
    IAttachment *m_att;
    int m_lockTimeout;
    ITransaction *m_explicit = nullptr;
    ITransaction *m_auto = nullptr;
    int m_openCursors = 0;
    // A shared cell that holds the connection's address. Statements keep the cell, not the
    // address, so setting its content to null in the destructor reaches them all at once.
    std::shared_ptr<FirebirdConnection *> m_link = std::make_shared<FirebirdConnection *>(this);
    TDriverCapabilities m_caps;
    TSqlDialect m_dialect;
};

// A prepared statement with one buffer for its parameters and one for the current row. SetParam
// writes into the first, Execute sends it, Fetch overwrites the second, and Value decodes from it.
// A row's values therefore have to be read before the next Fetch.
class FirebirdStatement final : public TSqlStatement {
public:
    FirebirdStatement(FirebirdConnection *conn, IStatement *st, QString sql)
        : m_link(conn->link()), m_st(st), m_sql(std::move(sql))
    {
        call([&](ThrowStatusWrapper *s) {
            m_type = m_st->getType(s);
            m_inMeta = m_st->getInputMetadata(s);
            m_outMeta = m_st->getOutputMetadata(s);
            // The buffers have exactly the message lengths given by the metadata; the field
            // offsets point into them, so they must not be resized later.
            m_in.fill(0, int(m_inMeta->getMessageLength(s)));
            m_out.fill(0, int(m_outMeta->getMessageLength(s)));
            const unsigned n = m_outMeta->getCount(s);
            for (unsigned i = 0; i < n; ++i) {
                TSqlColumn c;
                // The alias is the name given with AS in the select list, so columns carry the
                // names that the query gave them.
                c.Name = QString::fromUtf8(m_outMeta->getAlias(s, i));
                c.Required = !m_outMeta->isNullable(s, i);
                m_columns << c;
            }
        });
        m_inFields = describe(m_inMeta);
        m_outFields = describe(m_outMeta);
        // Columns and field descriptions come from the same metadata in the same order, so one
        // index serves both lists.
        for (int i = 0; i < m_columns.size(); ++i) typeColumn(m_columns[i], m_outFields[i]);
        // Every parameter starts as NULL.
        for (const FbField &f : m_inFields)
            *reinterpret_cast<short *>(m_in.data() + f.nullOffset) = -1;
    }
    ~FirebirdStatement() override
    {
        // Declared first and so released last: the lock is held until the statement and its
        // metadata are freed. It is empty when the connection is already gone.
        const auto lock = lockConnection();
        closeCursor();
        Status st;
        if (!*m_link) {
            m_st->release(); // the detach freed it on the server
        } else {
            try {
                m_st->free(st.get());
            } catch (const FbException &) {
                m_st->release();
            }
        }
        if (m_inMeta) m_inMeta->release();
        if (m_outMeta) m_outMeta->release();
    }

    int ParamCount() const override { return int(m_inFields.size()); }

    void SetParam(int index, const QVariant &v) override
    {
        if (index < 0 || index >= m_inFields.size())
            throw EDBEngineError(ecGeneralSql,
                                 QStringLiteral("Parameter index %1 out of range").arg(index));
        TraceParam(m_sql, index, v);
        const FbField &f = m_inFields[index];
        char *data = m_in.data() + f.offset;
        short *nul = reinterpret_cast<short *>(m_in.data() + f.nullOffset);
        // For a null only the indicator is set; the bytes of an earlier value stay in the buffer
        // and are not looked at.
        if (!v.isValid() || v.isNull()) {
            *nul = -1;
            return;
        }
        *nul = 0;
        IUtil *util = master()->getUtilInterface();
        switch (f.type) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                qint64 n;
                // A field with scale -2 takes the value times 100 as an integer. The rounding
                // matters because 1.15 * 100 gives 114.99999999999999 in binary floating point,
                // which a plain cast would turn into 114 instead of 115.
                if (f.scale < 0)
                    n = qint64(std::llround(v.toDouble() * power10(-f.scale)));
                else
                    n = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
                if (f.type == SQL_SHORT)
                    *reinterpret_cast<qint16 *>(data) = qint16(n);
                else if (f.type == SQL_LONG)
                    *reinterpret_cast<qint32 *>(data) = qint32(n);
                else
                    *reinterpret_cast<qint64 *>(data) = n;
                break;
            }
            case SQL_FLOAT:
                *reinterpret_cast<float *>(data) = float(v.toDouble());
                break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                *reinterpret_cast<double *>(data) = v.toDouble();
                break;
            case SQL_BOOLEAN:
                *reinterpret_cast<unsigned char *>(data) = v.toBool() ? 1 : 0;
                break;
            case SQL_TYPE_DATE:
                *reinterpret_cast<ISC_DATE *>(data) = encodeDate(util, toDate(v));
                break;
            case SQL_TYPE_TIME:
                *reinterpret_cast<ISC_TIME *>(data) = encodeTime(util, toTime(v));
                break;
            // Date and time of day are stored as two separate numbers, each converted on its own.
            case SQL_TIMESTAMP: {
                const QDateTime dt = toDateTime(v);
                auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(data);
                ts->timestamp_date = encodeDate(util, dt.date());
                ts->timestamp_time = encodeTime(util, dt.time());
                break;
            }
            case SQL_TEXT:
            case SQL_VARYING: {
                const QByteArray bytes =
                    v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
                // The limit counts bytes, not characters, and the check keeps the copy below
                // inside the field's space in the buffer. The message numbers parameters from 1.
                if (unsigned(bytes.size()) > f.length)
                    throw EDBEngineError(
                        ecGeneralSql,
                        QStringLiteral("Value of parameter %1 is too long (%2 bytes, at most %3)")
                            .arg(index + 1)
                            .arg(bytes.size())
                            .arg(f.length));
                // A varying text is a two-byte length followed by its bytes. A fixed text has no
                // length, so the rest of the field is filled with blanks.
                if (f.type == SQL_VARYING) {
                    *reinterpret_cast<quint16 *>(data) = quint16(bytes.size());
                    std::memcpy(data + 2, bytes.constData(), size_t(bytes.size()));
                } else {
                    std::memset(data, ' ', f.length);
                    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
                }
                break;
            }
            // The content goes to the server right here, before Execute; the parameter buffer
            // receives only the id of the new blob. Byte arrays are sent as they are, other values
            // as UTF-8 text.
            case SQL_BLOB: {
                const QByteArray bytes =
                    v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
                *reinterpret_cast<ISC_QUAD *>(data) = writeBlob(bytes);
                break;
            }
            case SQL_NULL:
                break; // only the indicator counts ("? IS NULL")
            default:
                throw EDBEngineError(
                    ecNotSupported,
                    QStringLiteral("Parameter type %1 is not supported").arg(f.type));
        }
    }

    void Execute() override
    {
        TraceStatement(tfQExecute, m_sql);
        const auto lock = lockConnection();
        // Must come before current(): closing the last result set can commit the autocommit
        // transaction, and a transaction pointer fetched earlier would then be stale.
        closeCursor();
        m_affected = 0;
        m_pendingRow = false;
        m_rowsAtExecute = m_rowsFetched;
        ITransaction *tra = conn()->current();
        // Selects open a result set and get their rows through Fetch. Other statements run to
        // their end in the call below, and their output, if they have one, lands in m_out.
        if (m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd) {
            m_rs = call(
                [&](ThrowStatusWrapper *s) {
                    return m_st->openCursor(s, tra, m_inMeta, m_in.data(), m_outMeta, 0);
                },
                m_sql);
            // Counted only after the open succeeded; a failed one would otherwise keep the
            // autocommit transaction alive with nobody to close it.
            conn()->cursorOpened();
            return;
        }
        try {
            call(
                [&](ThrowStatusWrapper *s) {
                    m_st->execute(s, tra, m_inMeta, m_in.data(), m_outMeta, m_out.data());
                    m_affected = qint64(m_st->getAffectedRecords(s));
                },
                m_sql);
        } catch (const EDBEngineError &) {
            // A failed statement changed nothing; the autocommit transaction still ends so that it
            // keeps no locks.
            try {
                conn()->autoCommit();
            } catch (const EDBEngineError &) {}
            throw;
        }
        // An executed procedure hands its outputs back as one row.
        m_pendingRow = !m_outFields.isEmpty();
        // The outputs were already copied into m_out by execute, so Fetch can present them as a
        // row after this commit.
        conn()->autoCommit();
    }

    bool Fetch() override
    {
        // The output row of an executed procedure is reported once. The next call finds no result
        // set and returns false.
        if (m_pendingRow) {
            m_pendingRow = false;
            ++m_rowsFetched;
            return true;
        }
        if (!m_rs) return false;
        const auto lock = lockConnection();
        const int r =
            call([&](ThrowStatusWrapper *s) { return m_rs->fetchNext(s, m_out.data()); }, m_sql);
        if (r == IStatus::RESULT_OK) {
            ++m_rowsFetched;
            return true;
        }
        // The end of the rows closes the result set at once, so the autocommit transaction can end
        // without waiting for Close.
        closeCursor();
        SqlTrace(tfDataOut, QStringLiteral("Fetched %1 rows").arg(RowsSinceExecute()));
        return false;
    }

    int ColumnCount() const override { return int(m_columns.size()); }
    const TSqlColumn &Column(int index) const override { return m_columns.at(index); }

    // Decodes one field of the current row from the buffer. A null comes back as an invalid
    // QVariant, which callers can test with isValid; the same goes for a type that is not listed
    // here.
    QVariant Value(int index) const override
    {
        const FbField &f = m_outFields.at(index);
        const char *data = m_out.constData() + f.offset;
        if (*reinterpret_cast<const short *>(m_out.constData() + f.nullOffset) != 0)
            return QVariant();
        IUtil *util = master()->getUtilInterface();
        switch (f.type) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                const qint64 n = f.type == SQL_SHORT  ? *reinterpret_cast<const qint16 *>(data)
                                 : f.type == SQL_LONG ? *reinterpret_cast<const qint32 *>(data)
                                                      : *reinterpret_cast<const qint64 *>(data);
                // Undoes the scaling of SetParam: a stored 1234 with scale -2 is returned as
                // 12.34.
                if (f.scale < 0) return QVariant(double(n) / power10(-f.scale));
                if (f.type == SQL_INT64) return QVariant(qlonglong(n));
                return QVariant(int(n));
            }
            case SQL_FLOAT:
                return QVariant(double(*reinterpret_cast<const float *>(data)));
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                return QVariant(*reinterpret_cast<const double *>(data));
            case SQL_BOOLEAN:
                return QVariant(*reinterpret_cast<const unsigned char *>(data) != 0);
            case SQL_TYPE_DATE:
                return QVariant(decodeDate(util, *reinterpret_cast<const ISC_DATE *>(data)));
            case SQL_TYPE_TIME:
                return QVariant(decodeTime(util, *reinterpret_cast<const ISC_TIME *>(data)));
            case SQL_TIMESTAMP: {
                const auto *ts = reinterpret_cast<const ISC_TIMESTAMP *>(data);
                return QVariant(QDateTime(decodeDate(util, ts->timestamp_date),
                                          decodeTime(util, ts->timestamp_time)));
            }
            case SQL_TEXT: {
                // Character set 1 holds bytes, so the value is returned in full length, without
                // the text decoding and trimming below.
                if (f.charSet == 1) return QVariant(QByteArray(data, int(f.length)));
                QString s = QString::fromUtf8(data, int(f.length));
                // Fixed-length text comes padded with blanks up to its byte length.
                int end = int(s.size());
                while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
                // A CHAR(5) column in UTF8 takes 20 bytes, so "ab" arrives with 18 blanks behind
                // it and leaves as "ab". Blanks that belonged to the end of the value are removed
                // with them.
                s.truncate(end);
                return QVariant(s);
            }
            case SQL_VARYING: {
                // The length in front tells how many bytes are valid; what follows them in the
                // buffer may be left from an earlier row.
                const quint16 n = *reinterpret_cast<const quint16 *>(data);
                if (f.charSet == 1) return QVariant(QByteArray(data + 2, n));
                return QVariant(QString::fromUtf8(data + 2, n));
            }
            case SQL_BLOB: {
                // The row holds only the blob's id. The content is fetched from the server on each
                // call, so callers that need it twice should keep the result.
                const QByteArray bytes = readBlob(*reinterpret_cast<const ISC_QUAD *>(data));
                if (f.subType == 1) return QVariant(QString::fromUtf8(bytes));
                return QVariant(bytes);
            }
            default:
                return QVariant();
        }
    }

    qint64 RowsAffected() const override { return m_affected; }
    void Close() override
    {
        m_pendingRow = false;
        const auto lock = lockConnection();
        closeCursor();
    }

private:
    void closeCursor()
    {
        if (!m_rs) return;
        // The member is cleared before anything else happens, so a failure further down cannot
        // lead to a second close of the same result set.
        IResultSet *rs = m_rs;
        m_rs = nullptr;
        // The detach has already ended the result set on the server, so only the local interface
        // is given up here.
        if (!*m_link) {
            rs->release();
            return;
        }
        (*m_link)->cursorClosed();
        Status st;
        try {
            rs->close(st.get());
        } catch (const FbException &) {
            rs->release();
        }
    }

    // Chooses the field type to match what Value returns: scaled integers are declared as ftFloat
    // because they are delivered as doubles.
    static void typeColumn(TSqlColumn &c, const FbField &f)
    {
        switch (f.type) {
            case SQL_SHORT:
                c.DataType = f.scale < 0 ? ftFloat : ftSmallint;
                break;
            case SQL_LONG:
                c.DataType = f.scale < 0 ? ftFloat : ftInteger;
                break;
            case SQL_INT64:
                c.DataType = f.scale < 0 ? ftFloat : ftLargeint;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                c.DataType = ftFloat;
                break;
            case SQL_BOOLEAN:
                c.DataType = ftBoolean;
                break;
            case SQL_TYPE_DATE:
                c.DataType = ftDate;
                break;
            case SQL_TYPE_TIME:
                c.DataType = ftTime;
                break;
            case SQL_TIMESTAMP:
                c.DataType = ftDateTime;
                break;
            case SQL_TEXT:
                c.DataType = f.charSet == 1 ? ftBytes : ftFixedChar;
                // The library reports bytes while Size counts characters: 80 bytes in UTF8 give a
                // size of 20.
                c.Size = int(f.length) / bytesPerChar(f.charSet);
                break;
            case SQL_VARYING:
                c.DataType = f.charSet == 1 ? ftVarBytes : ftString;
                c.Size = int(f.length) / bytesPerChar(f.charSet);
                break;
            case SQL_BLOB:
                c.DataType = f.subType == 1 ? ftMemo : ftBlob;
                break;
            default:
                c.DataType = ftUnknown;
                break;
        }
        // The sign is turned round, so a library scale of -2 becomes 2 decimals.
        c.Scale = f.scale < 0 ? -f.scale : 0;
    }

    static ISC_DATE encodeDate(IUtil *util, const QDate &d)
    {
        // A text that could not be read as a date ends up here as an invalid date and raises,
        // instead of being stored as some other day.
        if (!d.isValid()) throw EDBEngineError(ecGeneralSql, QStringLiteral("Invalid date value"));
        return util->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
    }
    static ISC_TIME encodeTime(IUtil *util, const QTime &t)
    {
        // An invalid time is taken as midnight, unlike an invalid date, which raises.
        const QTime tt = t.isValid() ? t : QTime(0, 0);
        // The library counts ten-thousandths of a second: 250 ms are passed as 2500, and
        // decodeTime divides by 10 again, dropping what is finer than a millisecond.
        return util->encodeTime(unsigned(tt.hour()), unsigned(tt.minute()), unsigned(tt.second()),
                                unsigned(tt.msec()) * 10);
    }
    static QDate decodeDate(IUtil *util, ISC_DATE d)
    {
        unsigned y, m, day;
        util->decodeDate(d, &y, &m, &day);
        return QDate(int(y), int(m), int(day));
    }
    static QTime decodeTime(IUtil *util, ISC_TIME t)
    {
        unsigned h, m, s, frac;
        util->decodeTime(t, &h, &m, &s, &frac);
        return QTime(int(h), int(m), int(s), int(frac / 10));
    }
    static QDate toDate(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
        // The first ten characters are the date part, so "2024-05-01 10:30:00" also gives a date.
        if (v.typeId() == QMetaType::QString)
            return QDate::fromString(v.toString().left(10), Qt::ISODate);
        return v.toDate();
    }
    static QTime toTime(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().time();
        if (v.typeId() == QMetaType::QString)
            return QTime::fromString(v.toString(), Qt::ISODateWithMs);
        return v.toTime();
    }
    static QDateTime toDateTime(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString();
            // The blank between date and time, usual in SQL, is replaced by the "T" of the ISO
            // form before parsing.
            if (s.size() > 10 && s[10] == QLatin1Char(' ')) s[10] = QLatin1Char('T');
            QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            // A text without a readable time falls back to its date at the start of the day. If
            // the date cannot be read either, the result is invalid and encodeDate raises.
            return dt.isValid() ? dt : QDate::fromString(s.left(10), Qt::ISODate).startOfDay();
        }
        return v.toDateTime();
    }

    // Creates a blob in the current transaction and returns its id for the parameter buffer.
    ISC_QUAD writeBlob(const QByteArray &bytes)
    {
        ISC_QUAD id{};
        const auto lock = lockConnection();
        ITransaction *tra = conn()->current();
        call([&](ThrowStatusWrapper *s) {
            IBlob *blob = conn()->attachment()->createBlob(s, tra, &id, 0, nullptr);
            TOnFailure release([&] { blob->release(); });
            // Segments hold at most 32768 bytes: 70000 bytes go out as 32768, 32768 and 4464. An
            // empty array writes no segment and leaves an empty blob.
            for (qsizetype pos = 0; pos < bytes.size(); pos += 32768) {
                const qsizetype n = qMin<qsizetype>(32768, bytes.size() - pos);
                blob->putSegment(s, unsigned(n), bytes.constData() + pos);
            }
            blob->close(s);
        });
        return id;
    }

    QByteArray readBlob(ISC_QUAD id) const
    {
        QByteArray out;
        const auto lock = lockConnection();
        ITransaction *tra = conn()->current();
        call([&](ThrowStatusWrapper *s) {
            IBlob *blob = conn()->attachment()->openBlob(s, tra, &id, 0, nullptr);
            TOnFailure release([&] { blob->release(); });
            char buf[32768];
            for (;;) {
                unsigned got = 0;
                const int r = blob->getSegment(s, sizeof buf, buf, &got);
                // RESULT_SEGMENT means that the segment is longer than the buffer and goes on with
                // the next call, so its bytes count like those of a complete one. Other results
                // end the loop.
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    out.append(buf, int(got));
                else
                    break;
            }
            blob->close(s);
        });
        return out;
    }

    // Holds the connection's lock while the connection lives.
    std::unique_lock<std::recursive_mutex> lockConnection() const
    {
        FirebirdConnection *connection = *m_link;
        // An empty lock lets closing and destruction go on without a connection. Methods that need
        // the server call conn() next, which raises in that case.
        if (!connection) return {};
        return std::unique_lock<std::recursive_mutex>(connection->Lock());
    }

    // The connection while it lives: freeing it detaches the attachment, which ends this
    // statement and its result set on the server.
    FirebirdConnection *conn() const
    {
        if (!*m_link)
            throw EDBEngineError(ecGeneralSql,
                                 QStringLiteral("The statement's connection is closed"));
        return *m_link;
    }

    std::shared_ptr<FirebirdConnection *> m_link;
    IStatement *m_st;
    QString m_sql;
    unsigned m_type = 0;
    IMessageMetadata *m_inMeta = nullptr;
    IMessageMetadata *m_outMeta = nullptr;
    QByteArray m_in;
    mutable QByteArray m_out;
    QList<FbField> m_inFields;
    QList<FbField> m_outFields;
    QList<TSqlColumn> m_columns;
    IResultSet *m_rs = nullptr;
    // True between the execution of a statement with outputs and the Fetch that reports them as a
    // row.
    bool m_pendingRow = false;
    qint64 m_affected = 0;
};

std::unique_ptr<TSqlStatement> FirebirdConnection::Prepare(const QString &sql)
{
    TraceStatement(tfQPrepare, sql);
    const QByteArray text = sql.toUtf8();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Preparing needs a transaction too, so this may start the autocommit one even though nothing
    // has run yet.
    ITransaction *tra = current();
    IStatement *st = call(
        [&](ThrowStatusWrapper *s) {
            return m_att->prepare(s, tra, unsigned(text.size()), text.constData(), 3,
                                  IStatement::PREPARE_PREFETCH_METADATA);
        },
        sql);
    return std::make_unique<FirebirdStatement>(this, st, sql);
}

bool FirebirdConnection::IsReadOnlyQuery(const QString &sql)
{
    // The statement runs to its end in a transaction of its own that may not write, which is
    // then rolled back: a select from a procedure that writes fails there instead of writing.
    // The engine takes one statement only; a second one is a syntax error.
    const QByteArray text = sql.toUtf8();
    // Declared outside the call, so that the cleanup after it sees how far the attempt came; what
    // was not reached is still null.
    ITransaction *readOnly = nullptr;
    IStatement *st = nullptr;
    IMessageMetadata *out = nullptr;
    IResultSet *rs = nullptr;
    bool accepted = false;
    try {
        call([&](ThrowStatusWrapper *s) {
            IXpbBuilder *b =
                master()->getUtilInterface()->getXpbBuilder(s, IXpbBuilder::TPB, nullptr, 0);
            TOnFailure dispose([&] { b->dispose(); });
            b->insertTag(s, isc_tpb_read);
            b->insertTag(s, isc_tpb_read_committed);
            b->insertTag(s, isc_tpb_rec_version);
            b->insertTag(s, isc_tpb_nowait);
            readOnly = m_att->startTransaction(s, b->getBufferLength(s), b->getBuffer(s));
            dispose.Dismiss();
            b->dispose();
            st = m_att->prepare(s, readOnly, unsigned(text.size()), text.constData(), 3,
                                IStatement::PREPARE_PREFETCH_METADATA);
            // Other kinds of statement leave here without being run, and accepted stays false.
            if (st->getType(s) != isc_info_sql_stmt_select) return;
            out = st->getOutputMetadata(s);
            // Each row overwrites the one before it: the rows are fetched just to make the query
            // run to its end, not for their values.
            QByteArray row(int(out->getMessageLength(s)), 0);
            rs = st->openCursor(s, readOnly, nullptr, nullptr, out, 0);
            while (rs->fetchNext(s, row.data()) == IStatus::RESULT_OK) {}
            accepted = true;
        });
    } catch (const std::exception &) {
        // Refused by the engine: not a statement that only reads.
        accepted = false;
    }
    // Cleanup goes backwards through what was created: result set, metadata, statement, then the
    // transaction. Each step has its own handler, so a failure in one does not keep the others
    // from running, and none changes the answer.
    Status status;
    try {
        if (rs) rs->close(status.get());
    } catch (const FbException &) {
        rs->release();
    }
    if (out) out->release();
    try {
        if (st) st->free(status.get());
    } catch (const FbException &) {
        st->release();
    }
    try {
        if (readOnly) readOnly->rollback(status.get());
    } catch (const FbException &) {
        readOnly->release();
    }
    return accepted;
}

// Types of the system tables' column descriptions (rdb$fields.rdb$field_type).
// Text columns of the character set OCTETS (id 1) hold bytes.
void typeFromSystemTables(TSqlColumn &c, int type, int subType, int length, int scale,
                          int charLength, int charSet = 0)
{
    const bool octets = charSet == 1;
    // Keeps the same choices as typeColumn, including ftFloat for scaled integers, so a column has
    // the same type whether it is described from the system tables or from a query on it. The two
    // have to be changed together.
    switch (type) {
        case 7:
            c.DataType = scale < 0 ? ftFloat : ftSmallint;
            break;
        case 8:
            c.DataType = scale < 0 ? ftFloat : ftInteger;
            break;
        case 16:
            c.DataType = scale < 0 ? ftFloat : ftLargeint;
            break;
        case 10:
        case 11:
        case 27:
            c.DataType = ftFloat;
            break;
        case 12:
            c.DataType = ftDate;
            break;
        case 13:
            c.DataType = ftTime;
            break;
        case 35:
            c.DataType = ftDateTime;
            break;
        case 23:
            c.DataType = ftBoolean;
            break;
        case 14:
            c.DataType = octets ? ftBytes : ftFixedChar;
            // The length in characters is preferred; where it is absent and read as 0, the length
            // in bytes is used.
            c.Size = charLength > 0 ? charLength : length;
            break;
        case 37:
            c.DataType = octets ? ftVarBytes : ftString;
            c.Size = charLength > 0 ? charLength : length;
            break;
        case 261:
            c.DataType = subType == 1 ? ftMemo : ftBlob;
            break;
        default:
            c.DataType = ftUnknown;
    }
    c.Scale = scale < 0 ? -scale : 0;
}

QList<TSqlColumn> FirebirdConnection::TableColumns(const QString &table)
{
    QList<TSqlColumn> out;
    // The type comes from the field source that the column refers to. The null flag is looked up
    // on the column first, then on that source, and counts as 0 when neither sets it.
    auto st = Prepare(QStringLiteral(
        "select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), "
        "f.rdb$field_length, coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$character_length, 0), "
        "coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0), rf.rdb$default_source, "
        "rf.rdb$identity_type, "
        "coalesce(f.rdb$field_precision, 0), coalesce(f.rdb$character_set_id, 0) "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where rf.rdb$relation_name = ? order by rf.rdb$field_position"));
    // The name is normalised to the form the system tables hold and bound as a parameter, so
    // quotes inside it need no escaping.
    st->SetParam(0, NormalizeName(table));
    st->Execute();
    while (st->Fetch()) {
        TSqlColumn c;
        c.Name = st->Value(0).toString();
        typeFromSystemTables(c, st->Value(1).toInt(), st->Value(2).toInt(), st->Value(3).toInt(),
                             st->Value(4).toInt(), st->Value(5).toInt(), st->Value(10).toInt());
        c.Required = st->Value(6).toInt() != 0;
        c.DefaultSql = st->Value(7).toString().trimmed();
        c.Precision = st->Value(9).toInt();
        // Whether the identity type is present decides, not its number: a column that is no
        // identity has null here, which Value returns as invalid.
        if (st->Value(8).isValid()) {
            c.AutoIncrement = true;
            // An identity column of another type keeps that type and is recognisable by
            // AutoIncrement alone.
            if (c.DataType == ftInteger || c.DataType == ftLargeint) c.DataType = ftAutoInc;
        }
        out << c;
    }
    return out;
}

QList<TSqlIndex> FirebirdConnection::TableIndexes(const QString &table)
{
    QList<TSqlIndex> out;
    // Returns one row per index field. Sorting by index name and field position keeps the rows of
    // an index together and its fields in key order, which the grouping below relies on. The left
    // join keeps indexes that belong to no constraint.
    auto st = Prepare(QStringLiteral(
        "select trim(i.rdb$index_name), coalesce(i.rdb$unique_flag, 0), coalesce(i.rdb$index_type, "
        "0), "
        "trim(c.rdb$constraint_type), trim(s.rdb$field_name) "
        "from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
        "left join rdb$relation_constraints c on c.rdb$index_name = i.rdb$index_name "
        "where i.rdb$relation_name = ? order by 4 nulls last, i.rdb$index_name, "
        "s.rdb$field_position"));
    st->SetParam(0, NormalizeName(table));
    st->Execute();
    while (st->Fetch()) {
        const QString name = st->Value(0).toString();
        // A change of name starts a new index: the rows (A, ID), (B, NAME), (B, CITY) give A with
        // one field and B with two.
        if (out.isEmpty() || out.last().Name != name) {
            TSqlIndex ix;
            ix.Name = name;
            ix.Unique = st->Value(1).toInt() != 0;
            ix.Descending = st->Value(2).toInt() == 1;
            ix.Primary = st->Value(3).toString() == QLatin1String("PRIMARY KEY");
            out << ix;
        }
        out.last().Fields << st->Value(4).toString();
    }
    // The primary key first.
    std::stable_sort(out.begin(), out.end(), [](const TSqlIndex &a, const TSqlIndex &b) {
        // The query sorts by constraint type, which puts FOREIGN KEY before PRIMARY KEY, so the
        // primary key still has to be moved up. The stable sort leaves the other indexes in their
        // order.
        return a.Primary && !b.Primary;
    });
    return out;
}

QList<TSqlProcParam> FirebirdConnection::ProcParams(const QString &proc)
{
    QList<TSqlProcParam> out;
    // Sorted by parameter type first, so the input parameters come before the outputs, each group
    // in its declared order.
    auto st = Prepare(QStringLiteral(
        "select trim(p.rdb$parameter_name), p.rdb$parameter_type, f.rdb$field_type, "
        "coalesce(f.rdb$field_sub_type, 0), f.rdb$field_length, coalesce(f.rdb$field_scale, 0), "
        "coalesce(f.rdb$character_length, 0) "
        "from rdb$procedure_parameters p join rdb$fields f on f.rdb$field_name = "
        "p.rdb$field_source "
        "where p.rdb$procedure_name = ? order by p.rdb$parameter_type, p.rdb$parameter_number"));
    st->SetParam(0, NormalizeName(proc));
    st->Execute();
    while (st->Fetch()) {
        TSqlProcParam p;
        p.Name = st->Value(0).toString();
        p.Output = st->Value(1).toInt() == 1;
        TSqlColumn c;
        typeFromSystemTables(c, st->Value(2).toInt(), st->Value(3).toInt(), st->Value(4).toInt(),
                             st->Value(5).toInt(), st->Value(6).toInt());
        p.DataType = c.DataType;
        p.Size = c.Size;
        out << p;
    }
    return out;
}

// Has no state of its own: what a connection needs is passed to it in Connect, so one instance can
// serve many databases.
class FirebirdDriverImpl final : public TSqlDriver {
public:
    QString Name() const override { return QStringLiteral("INTRBASE"); }
    QStringList OtherNames() const override { return {QStringLiteral("FIREBIRD")}; }
    bool IsSQLBased() const override { return true; }

    bool ReadsPath(const QString &path) const override
    {
        // Goes by the file name's ending alone, without opening the file; "A.FDB" is accepted
        // because the suffix is lowered first.
        const QString suffix = QFileInfo(path).suffix().toLower();
        return suffix == QLatin1String("fdb") || suffix == QLatin1String("gdb");
    }

    std::unique_ptr<TSqlConnection> Connect(const TConnectParams &params) override
    {
        const QString target = connectString(params);
        if (target.isEmpty())
            throw EDBEngineError(ecUnknownDatabase, QStringLiteral("No database given"));
        // The trace line holds the target only, not the user name or password from the parameters.
        SqlTrace(tfConnect, QStringLiteral("Connect to %1").arg(target));
        const QByteArray dpb = makeDpb(params, false);
        IAttachment *att = call([&](ThrowStatusWrapper *s) {
            return dispatcher()->attachDatabase(
                s, target.toUtf8().constData(), unsigned(dpb.size()),
                reinterpret_cast<const unsigned char *>(dpb.constData()));
        });
        bool ok = false;
        int timeout = params.value(QStringLiteral("LOCK TIMEOUT")).toInt(&ok);
        // A missing, unreadable or negative setting gives 5 seconds. An explicit 0 is kept and
        // makes lock conflicts fail at once.
        if (!ok || timeout < 0) timeout = 5;
        return std::make_unique<FirebirdConnection>(att, timeout);
    }

    void CreateDatabase(const TConnectParams &params) override
    {
        const QString target = connectString(params);
        if (target.isEmpty())
            throw EDBEngineError(ecUnknownDatabase, QStringLiteral("No database given"));
        const QByteArray dpb = makeDpb(params, true);
        call([&](ThrowStatusWrapper *s) {
            IAttachment *att = dispatcher()->createDatabase(
                s, target.toUtf8().constData(), unsigned(dpb.size()),
                reinterpret_cast<const unsigned char *>(dpb.constData()));
            // The new database is closed again right away; using it takes a separate Connect.
            att->detach(s);
        });
    }
};

} // namespace

TSqlDriver *FirebirdDriver()
{
    // Created at the first call and kept until the process ends; callers get a pointer that they
    // must not delete.
    static FirebirdDriverImpl driver;
    return &driver;
}

void FirebirdDropDatabase(const TConnectParams &params)
{
    const QString target = connectString(params);
    const QByteArray dpb = makeDpb(params, false);
    call([&](ThrowStatusWrapper *s) {
        // Dropping works on an open attachment, so the database is attached first. A successful
        // drop also ends the attachment, so no detach follows.
        IAttachment *att =
            dispatcher()->attachDatabase(s, target.toUtf8().constData(), unsigned(dpb.size()),
                                         reinterpret_cast<const unsigned char *>(dpb.constData()));
        att->dropDatabase(s);
    });
}
