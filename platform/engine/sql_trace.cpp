/*
 * Filters trace messages and hands them to one installed callback. Flags, callback and its thread
 * sit in one mutex-guarded state, while an atomic flag lets callers skip the lock when nobody
 * listens. Statements and parameters are masked first, then go through the same delivery function
 * as plain messages.
 */
#include "platform/engine/sql_trace.h"

#include "platform/engine/session.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

LV_DEFINE_ENUM(TTraceFlag, tfQPrepare, tfQExecute, tfError, tfStmt, tfConnect, tfTransact, tfBlob,
               tfMisc, tfVendor, tfDataIn, tfDataOut);
LV_DEFINE_SET(TTraceFlags, TTraceFlag);

namespace {

constexpr int kMaxMessage = 32768;

struct TTraceState {
    QMutex lock;
    TTraceFlags flags;
    TTraceCallback callback;
    QThread *thread = nullptr;
};

TTraceState &state()
{
    static TTraceState s;
    return s;
}

} // namespace

TTraceFlags SessionTraceFlags()
{
    QMutexLocker guard(&state().lock);
    return state().flags;
}

void SetSessionTraceFlags(TTraceFlags flags)
{
    QMutexLocker guard(&state().lock);
    state().flags = flags;
}

void SetTraceCallback(TTraceCallback callback)
{
    QMutexLocker guard(&state().lock);
    state().thread = callback ? QThread::currentThread() : nullptr;
    // Both tests of the callback must come before the move below, which leaves it in an
    // unspecified state.
    trace_detail::Listened.store(bool(callback), std::memory_order_release);
    state().callback = std::move(callback);
}

bool HasTraceCallback()
{
    QMutexLocker guard(&state().lock);
    return bool(state().callback);
}

bool TraceActive(TTraceFlag flag)
{
    if (!trace_detail::Listened.load(std::memory_order_acquire)) return false;
    {
        QMutexLocker guard(&state().lock);
        if (!state().callback || !state().flags.Contains(flag) ||
            state().thread != QThread::currentThread())
            return false;
    }
    // Compared after the lock is released, so the session lookup never runs while the trace state
    // is held.
    return Sessions().CurrentSession() == Session();
}

void SqlTrace(TTraceFlag flag, const QString &message)
{
    if (!TraceActive(flag)) return;
    TTraceCallback callback;
    {
        QMutexLocker guard(&state().lock);
        // Copied under the lock but called outside it: the mutex is not recursive, so a callback
        // that changes the flags would otherwise deadlock.
        callback = state().callback;
    }
    // The flag is a bit position: tfDataIn is 9, so the callback receives 512.
    if (callback) callback(quint32(1) << flag, message.left(kMaxMessage));
}

void trace_detail::TraceStatement(TTraceFlag flag, const QString &sql)
{
    if (TraceActive(flag)) SqlTrace(flag, MaskSecrets(sql));
}

void trace_detail::TraceParam(const QString &sql, int index, const QVariant &value)
{
    if (!TraceActive(tfDataIn)) return;
    QString text;
    // Tested before the value, so even a null shows as "***" here.
    if (MentionsSecret(sql))
        text = QStringLiteral("***");
    else if (!value.isValid() || value.isNull())
        text = QStringLiteral("NULL");
    else if (value.typeId() == QMetaType::QByteArray)
        text = QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    else
        text = value.toString();
    // The value is filled in last, so a "%1" inside it stays as it is.
    SqlTrace(tfDataIn, QStringLiteral("Param %1 = %2").arg(index + 1).arg(text));
}

bool MentionsSecret(const QString &sql)
{
    return sql.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QString MaskSecrets(const QString &sql)
{
    if (!MentionsSecret(sql)) return sql;
    // Every literal of a statement that handles a password, wherever the password stands.
    static const QRegularExpression literal(QStringLiteral("'(?:[^']|'')*'"));
    // PASSWORD=value without quotes, as in connection texts.
    static const QRegularExpression bare(QStringLiteral("(password\\s*[=:]\\s*)([^\\s;,'\")]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text = sql;
    // A doubled quote stays inside its literal: 'it''s' becomes one '***'. The unquoted pattern
    // then skips it, since its value cannot start with a quote.
    text.replace(literal, QStringLiteral("'***'"));
    text.replace(bare, QStringLiteral("\\1***"));
    return text;
}
