// How ODBC failures map onto engine error codes.
#include "platform/engine/odbc_driver.h"

#include "platform/engine/engine_errors.h"

namespace {

// SQLSTATEs; drivers that report every failure as "HY000" are told apart by their
// message.
const TNativeErrorMap kOdbcErrors[] = {
    {OdbcStateCode("23505"), nullptr, ecKeyViolation},
    {OdbcStateCode("23502"), nullptr, ecRequiredFieldMissing},
    {OdbcStateCode("23503"), nullptr, ecMasterRecordMissing},
    {OdbcStateCode("23513"), nullptr, ecCheckFailed},
    {OdbcStateCode("23000"), "not null", ecRequiredFieldMissing},
    {OdbcStateCode("23000"), "foreign key", ecMasterRecordMissing},
    {OdbcStateCode("23000"), "check constraint", ecCheckFailed},
    {OdbcStateCode("23000"), nullptr, ecKeyViolation},
    {OdbcStateCode("28000"), nullptr, ecInvalidPassword},
    {OdbcStateCode("42S02"), nullptr, ecTableNotFound},
    {OdbcStateCode("42501"), nullptr, ecNoRights},
    {OdbcStateCode("40001"), nullptr, ecRecordLocked},
    {OdbcStateCode("HYT00"), nullptr, ecRecordLocked},
    {OdbcStateCode("25006"), nullptr, ecReadOnlyDatabase},
    {OdbcStateCode("IM002"), nullptr, ecUnknownDatabase},
    {OdbcStateCode("01000"), "can't open lib", ecNotSupported},
    {OdbcStateCode("08001"), nullptr, ecNetworkError},
    {OdbcStateCode("08004"), nullptr, ecNetworkError},
    {OdbcStateCode("08S01"), nullptr, ecNetworkError},
    {OdbcStateCode("HY000"), "unique constraint", ecKeyViolation},
    {OdbcStateCode("HY000"), "not unique", ecKeyViolation},
    {OdbcStateCode("HY000"), "not null constraint", ecRequiredFieldMissing},
    {OdbcStateCode("HY000"), "foreign key constraint", ecMasterRecordMissing},
    {OdbcStateCode("HY000"), "check constraint", ecCheckFailed},
    {OdbcStateCode("HY000"), "no such table", ecTableNotFound},
    {OdbcStateCode("HY000"), "database is locked", ecRecordLocked},
    {OdbcStateCode("HY000"), "readonly", ecReadOnlyDatabase},
    {OdbcStateCode("HY000"), "read-only", ecReadOnlyDatabase},
    {OdbcStateCode("HY000"), "not a database", ecCorruptFile},
    {OdbcStateCode("23\0\0\0"), nullptr, ecKeyViolation},
    {OdbcStateCode("08\0\0\0"), nullptr, ecNetworkError},
    {OdbcStateCode("40\0\0\0"), nullptr, ecRecordLocked},
};

} // namespace

// The message is matched as text and the state as a number, so each call turns the state into the
// same packed form the table rows hold. Rows are tried in table order and the first match decides.
int EngineCodeForOdbc(const QString &sqlState, const QString &message, TSqlOperation op)
{
    // The texts in the table are lower case, so the message is lowered once here; a new row's text
    // must be lower case too.
    const QString lower = message.toLower();
    // Pads a short state with zeros and cuts a long one, so that reading indexes 0 to 4 below
    // stays in range for input of any length.
    const QByteArray state = sqlState.toLatin1().leftJustified(5, '\0', true);
    // The exact state first, then its class alone (the rest zero).
    const int64_t exact = OdbcStateCode({state[0], state[1], state[2], state[3], state[4], '\0'});
    // For "23001" this packs '2', '3' and three zeros, 0x3233000000, the same number as the row
    // "23\0\0\0".
    const int64_t cls = OdbcStateCode({state[0], state[1], '\0', '\0', '\0', '\0'});
    // The whole table is searched for the exact state before the class gets a turn: "23001" has no
    // row of its own, so the second pass finds ecKeyViolation.
    for (const int64_t code : {exact, cls}) {
        // Order within one state matters: the "23000" rows with a text must stay above the one
        // without, which would otherwise take their failures.
        for (const TNativeErrorMap &m : kOdbcErrors)
            if (m.Matches(code, lower)) return RefineForeignKey(m.EngineCode, op);
    }
    return ecGeneralSql;
}
