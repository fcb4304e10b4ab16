#include "platform/engine/engine_errors.h"

#include <ibase.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>

namespace {

QString joinMessages(const QList<TDBError> &errors)
{
    QStringList parts;
    for (const TDBError &e : errors) {
        if (!e.Message.isEmpty() && !parts.contains(e.Message)) parts << e.Message;
    }
    return parts.join(QLatin1Char('\n'));
}

// A foreign-key failure of a delete means the row still has details.
int refineForeignKey(int code, TSqlOperation op)
{
    if (code == ecMasterRecordMissing && op == TSqlOperation::Delete) return ecDetailRecordsExist;
    return code;
}

} // namespace

TDBError TDBError::Make(int errorCode, int nativeError, const QString &message)
{
    TDBError e;
    e.Category = ErrorCategory(errorCode);
    e.SubCode = ErrorSubCode(errorCode);
    e.ErrorCode = errorCode;
    e.NativeError = nativeError;
    e.Message = message;
    return e;
}

EDBEngineError::EDBEngineError(const QList<TDBError> &errors)
    : EDatabaseError(joinMessages(errors)), m_errors(errors)
{}

EDBEngineError::EDBEngineError(int errorCode, const QString &message, int nativeError)
    : EDBEngineError(QList<TDBError>{TDBError::Make(errorCode, nativeError, message)})
{}

const QList<TNativeErrorMap> &NativeErrorMappings()
{
    static const QList<TNativeErrorMap> table = {
        // SQLite: extended result codes first, then primary codes with message fragments.
        {"SQLITE", SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, ecKeyViolation},
        {"SQLITE", SQLITE_CONSTRAINT_UNIQUE, nullptr, ecKeyViolation},
        {"SQLITE", SQLITE_CONSTRAINT_ROWID, nullptr, ecKeyViolation},
        {"SQLITE", SQLITE_CONSTRAINT_NOTNULL, nullptr, ecRequiredFieldMissing},
        {"SQLITE", SQLITE_CONSTRAINT_FOREIGNKEY, nullptr, ecMasterRecordMissing},
        {"SQLITE", SQLITE_CONSTRAINT_CHECK, nullptr, ecCheckFailed},
        {"SQLITE", SQLITE_BUSY, nullptr, ecRecordLocked},
        {"SQLITE", SQLITE_LOCKED, nullptr, ecRecordLocked},
        {"SQLITE", SQLITE_CORRUPT, nullptr, ecCorruptFile},
        {"SQLITE", SQLITE_NOTADB, nullptr, ecCorruptFile},
        {"SQLITE", SQLITE_FULL, nullptr, ecDiskFull},
        {"SQLITE", SQLITE_CANTOPEN, nullptr, ecOsError},
        {"SQLITE", SQLITE_READONLY, nullptr, ecReadOnlyDatabase},
        {"SQLITE", SQLITE_PERM, nullptr, ecNoRights},
        {"SQLITE", SQLITE_AUTH, nullptr, ecNoRights},
        {"SQLITE", SQLITE_ERROR, "no such table", ecTableNotFound},
        // Firebird: status codes of the status vector.
        {"INTRBASE", isc_unique_key_violation, nullptr, ecKeyViolation},
        {"INTRBASE", isc_no_dup, nullptr, ecKeyViolation},
        {"INTRBASE", isc_foreign_key_target_doesnt_exist, nullptr, ecMasterRecordMissing},
        {"INTRBASE", isc_foreign_key_references_present, nullptr, ecDetailRecordsExist},
        {"INTRBASE", isc_foreign_key, nullptr, ecMasterRecordMissing},
        {"INTRBASE", isc_primary_key_ref, nullptr, ecDetailRecordsExist},
        {"INTRBASE", isc_not_valid_for_var, "*** null ***", ecRequiredFieldMissing},
        {"INTRBASE", isc_not_valid, "*** null ***", ecRequiredFieldMissing},
        {"INTRBASE", isc_check_constraint, nullptr, ecCheckFailed},
        {"INTRBASE", isc_lock_conflict, nullptr, ecRecordLocked},
        {"INTRBASE", isc_update_conflict, nullptr, ecRecordLocked},
        {"INTRBASE", isc_deadlock, nullptr, ecRecordLocked},
        {"INTRBASE", isc_lock_timeout, nullptr, ecRecordLocked},
        {"INTRBASE", isc_login, nullptr, ecInvalidPassword},
        {"INTRBASE", isc_dsql_relation_err, nullptr, ecTableNotFound},
        {"INTRBASE", isc_dsql_table_not_found, nullptr, ecTableNotFound},
        {"INTRBASE", isc_dsql_view_not_found, nullptr, ecTableNotFound},
        {"INTRBASE", isc_db_corrupt, nullptr, ecCorruptFile},
        {"INTRBASE", isc_bad_db_format, nullptr, ecCorruptFile},
        {"INTRBASE", isc_network_error, nullptr, ecNetworkError},
        {"INTRBASE", isc_net_connect_err, nullptr, ecNetworkError},
        {"INTRBASE", isc_connect_reject, nullptr, ecNetworkError},
        {"INTRBASE", isc_read_only_trans, nullptr, ecReadOnlyDatabase},
        {"INTRBASE", isc_io_error, nullptr, ecOsError},
        {"INTRBASE", isc_unavailable, nullptr, ecOsError},
        // ODBC: SQLSTATEs; drivers that report every failure as "HY000" are told apart by
        // their message.
        {"ODBC", OdbcStateCode("23505"), nullptr, ecKeyViolation},
        {"ODBC", OdbcStateCode("23502"), nullptr, ecRequiredFieldMissing},
        {"ODBC", OdbcStateCode("23503"), nullptr, ecMasterRecordMissing},
        {"ODBC", OdbcStateCode("23513"), nullptr, ecCheckFailed},
        {"ODBC", OdbcStateCode("23000"), "not null", ecRequiredFieldMissing},
        {"ODBC", OdbcStateCode("23000"), "foreign key", ecMasterRecordMissing},
        {"ODBC", OdbcStateCode("23000"), "check constraint", ecCheckFailed},
        {"ODBC", OdbcStateCode("23000"), nullptr, ecKeyViolation},
        {"ODBC", OdbcStateCode("28000"), nullptr, ecInvalidPassword},
        {"ODBC", OdbcStateCode("42S02"), nullptr, ecTableNotFound},
        {"ODBC", OdbcStateCode("42501"), nullptr, ecNoRights},
        {"ODBC", OdbcStateCode("40001"), nullptr, ecRecordLocked},
        {"ODBC", OdbcStateCode("HYT00"), nullptr, ecRecordLocked},
        {"ODBC", OdbcStateCode("25006"), nullptr, ecReadOnlyDatabase},
        {"ODBC", OdbcStateCode("IM002"), nullptr, ecUnknownDatabase},
        {"ODBC", OdbcStateCode("01000"), "can't open lib", ecNotSupported},
        {"ODBC", OdbcStateCode("08001"), nullptr, ecNetworkError},
        {"ODBC", OdbcStateCode("08004"), nullptr, ecNetworkError},
        {"ODBC", OdbcStateCode("08S01"), nullptr, ecNetworkError},
        {"ODBC", OdbcStateCode("HY000"), "unique constraint", ecKeyViolation},
        {"ODBC", OdbcStateCode("HY000"), "not unique", ecKeyViolation},
        {"ODBC", OdbcStateCode("HY000"), "not null constraint", ecRequiredFieldMissing},
        {"ODBC", OdbcStateCode("HY000"), "foreign key constraint", ecMasterRecordMissing},
        {"ODBC", OdbcStateCode("HY000"), "check constraint", ecCheckFailed},
        {"ODBC", OdbcStateCode("HY000"), "no such table", ecTableNotFound},
        {"ODBC", OdbcStateCode("HY000"), "database is locked", ecRecordLocked},
        {"ODBC", OdbcStateCode("HY000"), "readonly", ecReadOnlyDatabase},
        {"ODBC", OdbcStateCode("HY000"), "read-only", ecReadOnlyDatabase},
        {"ODBC", OdbcStateCode("HY000"), "not a database", ecCorruptFile},
        {"ODBC", OdbcStateCode("23\0\0\0"), nullptr, ecKeyViolation},
        {"ODBC", OdbcStateCode("08\0\0\0"), nullptr, ecNetworkError},
        {"ODBC", OdbcStateCode("40\0\0\0"), nullptr, ecRecordLocked},
    };
    return table;
}

int EngineCodeForSqlite(int extendedCode, const QString &message, TSqlOperation op)
{
    const QString lower = message.toLower();
    // Exact extended codes win over primary codes (SQLITE_BUSY_SNAPSHOT is still "busy").
    for (int pass = 0; pass < 2; ++pass) {
        const int code = pass == 0 ? extendedCode : (extendedCode & 0xFF);
        for (const TNativeErrorMap &m : NativeErrorMappings()) {
            if (qstrcmp(m.Driver, "SQLITE") != 0 || m.NativeCode != code) continue;
            if (m.MessagePart && !lower.contains(QLatin1String(m.MessagePart))) continue;
            return refineForeignKey(m.EngineCode, op);
        }
    }
    return ecGeneralSql;
}

int EngineCodeForFirebird(const QList<int64_t> &statusCodes, const QString &message,
                          TSqlOperation op)
{
    const QString lower = message.toLower();
    // The more specific codes of a failure follow the general one in the status vector, so
    // the table is searched for every code and the first table row that matches any wins.
    for (const TNativeErrorMap &m : NativeErrorMappings()) {
        if (qstrcmp(m.Driver, "INTRBASE") != 0 || !statusCodes.contains(m.NativeCode)) continue;
        if (!m.MessagePart || lower.contains(QLatin1String(m.MessagePart)))
            return refineForeignKey(m.EngineCode, op);
    }
    return ecGeneralSql;
}

int EngineCodeForOdbc(const QString &sqlState, const QString &message, TSqlOperation op)
{
    const QString lower = message.toLower();
    const QByteArray state = sqlState.toLatin1().leftJustified(5, '\0', true);
    // The exact state first, then its class alone (the rest zero).
    const int64_t exact = OdbcStateCode({state[0], state[1], state[2], state[3], state[4], '\0'});
    const int64_t cls = OdbcStateCode({state[0], state[1], '\0', '\0', '\0', '\0'});
    for (const int64_t code : {exact, cls}) {
        for (const TNativeErrorMap &m : NativeErrorMappings()) {
            if (qstrcmp(m.Driver, "ODBC") != 0 || m.NativeCode != code) continue;
            if (!m.MessagePart || lower.contains(QLatin1String(m.MessagePart)))
                return refineForeignKey(m.EngineCode, op);
        }
    }
    return ecGeneralSql;
}

TSqlOperation SqlOperationOf(const QString &sql)
{
    const QString word =
        sql.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    if (word == QLatin1String("INSERT")) return TSqlOperation::Insert;
    if (word == QLatin1String("UPDATE")) return TSqlOperation::Update;
    if (word == QLatin1String("DELETE")) return TSqlOperation::Delete;
    return TSqlOperation::Other;
}
