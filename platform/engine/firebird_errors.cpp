// How Firebird failures map onto engine error codes.
#include "platform/engine/firebird_driver.h"

#include "platform/engine/engine_errors.h"

#include <ibase.h>

namespace {

// Status codes of the status vector.
const TNativeErrorMap kFirebirdErrors[] = {
    {isc_unique_key_violation, nullptr, ecKeyViolation},
    {isc_no_dup, nullptr, ecKeyViolation},
    {isc_foreign_key_target_doesnt_exist, nullptr, ecMasterRecordMissing},
    {isc_foreign_key_references_present, nullptr, ecDetailRecordsExist},
    {isc_foreign_key, nullptr, ecMasterRecordMissing},
    {isc_primary_key_ref, nullptr, ecDetailRecordsExist},
    {isc_not_valid_for_var, "*** null ***", ecRequiredFieldMissing},
    {isc_not_valid, "*** null ***", ecRequiredFieldMissing},
    {isc_check_constraint, nullptr, ecCheckFailed},
    {isc_lock_conflict, nullptr, ecRecordLocked},
    {isc_update_conflict, nullptr, ecRecordLocked},
    {isc_deadlock, nullptr, ecRecordLocked},
    {isc_lock_timeout, nullptr, ecRecordLocked},
    {isc_login, nullptr, ecInvalidPassword},
    {isc_dsql_relation_err, nullptr, ecTableNotFound},
    {isc_dsql_table_not_found, nullptr, ecTableNotFound},
    {isc_dsql_view_not_found, nullptr, ecTableNotFound},
    {isc_db_corrupt, nullptr, ecCorruptFile},
    {isc_bad_db_format, nullptr, ecCorruptFile},
    {isc_network_error, nullptr, ecNetworkError},
    {isc_net_connect_err, nullptr, ecNetworkError},
    {isc_connect_reject, nullptr, ecNetworkError},
    {isc_read_only_trans, nullptr, ecReadOnlyDatabase},
    {isc_io_error, nullptr, ecOsError},
    {isc_unavailable, nullptr, ecOsError},
};

} // namespace

int EngineCodeForFirebird(const QList<int64_t> &statusCodes, const QString &message,
                          TSqlOperation op)
{
    const QString lower = message.toLower();
    // The more specific codes of a failure follow the general one in the status vector, so
    // the table is searched for every code and the first table row that matches any wins.
    for (const TNativeErrorMap &m : kFirebirdErrors)
        if (statusCodes.contains(m.NativeCode) && m.Matches(m.NativeCode, lower))
            return RefineForeignKey(m.EngineCode, op);
    return ecGeneralSql;
}
