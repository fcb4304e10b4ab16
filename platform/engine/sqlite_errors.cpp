// How SQLite failures map onto engine error codes.
#include "platform/engine/sqlite_driver.h"

#include "platform/engine/engine_errors.h"

#include <sqlite3.h>

namespace {

// Extended result codes first, then primary codes with message fragments.
const TNativeErrorMap kSqliteErrors[] = {
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, ecKeyViolation},
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, ecKeyViolation},
    {SQLITE_CONSTRAINT_ROWID, nullptr, ecKeyViolation},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, ecRequiredFieldMissing},
    {SQLITE_CONSTRAINT_FOREIGNKEY, nullptr, ecMasterRecordMissing},
    {SQLITE_CONSTRAINT_CHECK, nullptr, ecCheckFailed},
    {SQLITE_BUSY, nullptr, ecRecordLocked},
    {SQLITE_LOCKED, nullptr, ecRecordLocked},
    {SQLITE_CORRUPT, nullptr, ecCorruptFile},
    {SQLITE_NOTADB, nullptr, ecCorruptFile},
    {SQLITE_FULL, nullptr, ecDiskFull},
    {SQLITE_CANTOPEN, nullptr, ecOsError},
    {SQLITE_READONLY, nullptr, ecReadOnlyDatabase},
    {SQLITE_PERM, nullptr, ecNoRights},
    {SQLITE_AUTH, nullptr, ecNoRights},
    {SQLITE_ERROR, "no such table", ecTableNotFound},
};

} // namespace

int EngineCodeForSqlite(int extendedCode, const QString &message, TSqlOperation op)
{
    const QString lower = message.toLower();
    // Exact extended codes win over primary codes (SQLITE_BUSY_SNAPSHOT is still "busy").
    for (int pass = 0; pass < 2; ++pass) {
        const int code = pass == 0 ? extendedCode : (extendedCode & 0xFF);
        for (const TNativeErrorMap &m : kSqliteErrors)
            if (m.Matches(code, lower)) return RefineForeignKey(m.EngineCode, op);
    }
    return ecGeneralSql;
}
