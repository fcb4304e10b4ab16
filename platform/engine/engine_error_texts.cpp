/*
 * Looks an engine error code up in a constant table and hands back its short English text. The
 * table is searched from the top, so the first entry of a code counts, and the result tells
 * whether the code was found.
 */
#include "platform/engine/engine_error_texts.h"

#include "platform/engine/engine_errors.h"

namespace {

struct TCodeText {
    int Code;
    const char *Text;
};

// A new engine code needs a line here, or EngineCodeText returns false for it. The texts are read
// as Latin-1, so they have to stay within that character set.
constexpr TCodeText kTexts[] = {
    {ecSystemError, "General system error."},
    {ecRecordMoved, "Record moved because key value changed."},
    {ecKeyOrRecordDeleted, "Record/Key deleted."},
    {ecRecordNotFound, "Could not find record."},
    {ecCorruptFile, "Corrupt file - other than header."},
    {ecDiskFull, "Insufficient disk space."},
    {ecKeyViolation, "Key violation."},
    {ecCheckFailed, "Field value out of bounds."},
    {ecRequiredFieldMissing, "Field value required."},
    {ecMasterRecordMissing, "Master record missing."},
    {ecDetailRecordsExist, "Master has detail records. Cannot delete or modify."},
    {ecUnknownDatabase, "Unknown database."},
    {ecInvalidPassword, "Invalid password."},
    {ecTableNotFound, "Table does not exist."},
    {ecRecordLocked, "Record locked by another user."},
    {ecChangedByOtherUser, "Record changed by another user."},
    {ecNoRights, "Insufficient table rights for operation."},
    {ecReadOnlyDatabase, "Database is read only."},
    {ecOsError, "Operating system error."},
    {ecNetworkError, "Network error."},
    {ecNotSupported, "Capability not supported."},
    {ecRecordSync, "Could not find the record after posting it."},
    {ecGeneralSql, "General SQL error."},
};

} // namespace

bool EngineCodeText(int code, QString &text)
{
    // Cleared before the search, so that a caller who reuses one string does not see the text of
    // an earlier code when this one is unknown.
    text.clear();
    for (const TCodeText &entry : kTexts) {
        if (entry.Code == code) {
            // The cut keeps the promised limit of 127 characters even if a longer text is added to
            // the table.
            text = QString::fromLatin1(entry.Text).left(127);
            return true;
        }
    }
    return false;
}
