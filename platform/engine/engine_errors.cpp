/*
 * Builds the engine's exception from error entries and holds the helpers that drivers use to
 * classify a failure. A driver matches its native code and message against mapping rows, corrects
 * foreign-key codes by the kind of statement, and raises the result as entries whose joined
 * messages become the exception's text. The last function compares a row with its stored state
 * before an edit.
 */
#include "platform/engine/engine_errors.h"

#include "platform/db/cursor.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString joinMessages(const QList<TDBError> &errors)
{
    QStringList parts;
    for (const TDBError &e : errors) {
        // Empty and repeated messages are skipped and the first order is kept: "A", "", "A", "B"
        // gives "A" and "B" on two lines.
        if (!e.Message.isEmpty() && !parts.contains(e.Message)) parts << e.Message;
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace

TDBError TDBError::Make(int errorCode, int nativeError, const QString &message)
{
    TDBError e;
    // For 0x2601 the category is 0x26 and the subcode 0x01.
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

int RefineForeignKey(int engineCode, TSqlOperation op)
{
    if (engineCode == ecMasterRecordMissing && op == TSqlOperation::Delete)
        return ecDetailRecordsExist;
    return engineCode;
}

bool TNativeErrorMap::Matches(int64_t code, const QString &lowerMessage) const
{
    // The message must already be in lower case, because the fragment is compared with regard to
    // case.
    return NativeCode == code &&
           (!MessagePart || lowerMessage.contains(QLatin1String(MessagePart)));
}

TSqlOperation SqlOperationOf(const QString &sql)
{
    // Only the first word counts, so a text that starts with a comment or with WITH is classed as
    // Other.
    const QString word =
        sql.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    if (word == QLatin1String("INSERT")) return TSqlOperation::Insert;
    if (word == QLatin1String("UPDATE")) return TSqlOperation::Update;
    if (word == QLatin1String("DELETE")) return TSqlOperation::Delete;
    return TSqlOperation::Other;
}

void RereadRowForEdit(TCursor &cursor, TCursorRow &row)
{
    if (!cursor.Capabilities().CanRefreshRow) return;
    // The copy carries along what identifies the row, while the caller's row keeps the old values
    // for the comparison.
    TCursorRow now = row;
    if (!cursor.RefreshRow(now))
        throw EDBEngineError(ecKeyOrRecordDeleted, QStringLiteral("Record/key deleted"));
    bool same = true;
    for (qsizetype i = 0; same && i < std::min(now.Values.size(), row.Values.size()); ++i) {
        const QVariant &a = now.Values[i];
        const QVariant &b = row.Values[i];
        // Two nulls are equal and a null against a value is a change; values are compared only
        // when neither is null.
        same = a.isNull() == b.isNull() && (a.isNull() || a == b);
    }
    if (same) return;
    row.Values = now.Values;
    throw EDBEngineError(ecChangedByOtherUser, QStringLiteral("Record changed by another user"));
}
