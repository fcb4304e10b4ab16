#pragma once
// Engine errors: an exception carrying a stack of entries (category, code, subcode, native
// code, message), the engine codes callers test, and the table that maps the SQLite and
// Firebird errors onto them.

#include "platform/db/db_error.h"

#include <QList>
#include <QString>
#include <cstdint>

/// Engine error codes: category in the high byte, subcode in the low byte. Callers classify
/// failures by these (key violation, lock conflict, ...), whatever driver raised them.
enum TEngineErrorCode : int {
    ecNone = 0,
    ecSystemError = 0x2101,        // a failure of the engine or the operating system
    ecRecordMoved = 0x2203,        // the record moved since it was read
    ecKeyOrRecordDeleted = 0x2204, // the record or its key was deleted
    ecRecordNotFound = 0x2206,     // a positioned update found no record
    ecCorruptFile = 0x2301,        // the database file is damaged or not a database
    ecDiskFull = 0x2503,
    ecKeyViolation = 0x2601,         // duplicate value of a primary or unique key
    ecCheckFailed = 0x2602,          // a check constraint refused the value
    ecRequiredFieldMissing = 0x2604, // NOT NULL column left empty
    ecMasterRecordMissing = 0x2605,  // foreign key without its master record
    ecDetailRecordsExist = 0x2606,   // the master still has detail records
    ecUnknownDatabase = 0x271E,
    ecInvalidPassword = 0x271F, // login failure
    ecTableNotFound = 0x2728,
    ecRecordLocked = 0x2801,       // lock conflict, deadlock or update conflict
    ecChangedByOtherUser = 0x2813, // the record changed since it was read
    ecNoRights = 0x2901,           // not enough rights
    ecReadOnlyDatabase = 0x2906,
    ecOsError = 0x2B01,      // a file could not be opened or created
    ecNetworkError = 0x2C07, // the server could not be reached
    ecNotSupported = 0x3001,
    ecRecordSync = 0x3004, // the posted record could not be found again
    ecGeneralSql = 0x3303, // any other server error; carries the native code
};

/// The category (high byte) of an engine code.
constexpr int ErrorCategory(int code)
{
    return (code >> 8) & 0xFF;
}
/// The subcode (low byte) of an engine code.
constexpr int ErrorSubCode(int code)
{
    return code & 0xFF;
}

/// One entry of an engine error's stack.
struct TDBError {
    int Category = 0;
    int ErrorCode = 0;
    int SubCode = 0;
    int NativeError = 0;
    QString Message;

    /// An entry for an engine code; category and subcode are derived from it.
    static TDBError Make(int errorCode, int nativeError, const QString &message);
};

/// The engine's error: the message of the whole failure and its entries, the first entry
/// being the most specific one. Drivers raise it for every failure the engine reports.
class EDBEngineError : public EDatabaseError {
public:
    /// The message is the entries' messages joined by line breaks (duplicates once).
    explicit EDBEngineError(const QList<TDBError> &errors);
    EDBEngineError(int errorCode, const QString &message, int nativeError = 0);

    int ErrorCount() const { return int(m_errors.size()); }
    /// Entry i (0 = first); raises std::out_of_range through QList::at for a bad index.
    const TDBError &Errors(int index) const { return m_errors.at(index); }
    const QList<TDBError> &ErrorList() const { return m_errors; }
    /// The error code of the first entry, 0 without entries.
    int FirstCode() const { return m_errors.isEmpty() ? 0 : m_errors.first().ErrorCode; }
    /// The text of the SQL statement that failed, as it was prepared ("?" marks, never the
    /// values bound to them); empty for failures outside a statement.
    QString SqlText() const { return m_sqlText; }
    void SetSqlText(const QString &sql) { m_sqlText = sql; }

private:
    QList<TDBError> m_errors;
    QString m_sqlText;
};

/// What statement a failure happened in; a foreign-key failure means "master missing" on an
/// insert or update and "detail records exist" on a delete.
enum class TSqlOperation { Other, Insert, Update, Delete };

/// One row of a driver's mapping table: a native error (and, where the driver uses one code for
/// many failures, a fragment of its message) onto an engine code.
struct TNativeErrorMap {
    int64_t NativeCode;      // the driver's own code
    const char *MessagePart; // lower-case fragment the message must contain; nullptr = any
    int EngineCode;
    /// True for this code when the (lower-case) message has the fragment.
    bool Matches(int64_t code, const QString &lowerMessage) const;
};

/// A foreign-key failure means "master missing" on an insert or update and "detail records
/// exist" on a delete.
int RefineForeignKey(int engineCode, TSqlOperation op);

/// The operation a statement text performs, from its first word.
TSqlOperation SqlOperationOf(const QString &sql);

class TCursor;
struct TCursorRow;

/// Reads the row `row` names again for an edit (the cursor's RefreshRow): raises
/// ecKeyOrRecordDeleted when it is gone and ecChangedByOtherUser, with `row` holding the
/// values read, when they differ from the values `row` held. Nothing for a cursor that cannot
/// read a single row again.
void RereadRowForEdit(TCursor &cursor, TCursorRow &row);
