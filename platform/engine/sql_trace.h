#pragma once
// The engine's SQL trace. Drivers report what they do (prepare, execute, connect, transactions,
// parameters, fetched rows, errors) by category; the default session hands each message whose
// category is in its trace flags to its trace callback. Only calls made in the default session
// on the thread that installed the callback are traced. Passwords never reach the trace: the
// literals of statements that mention a password are masked, and their parameter values are
// not shown.

#include "platform/classes/type_info.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

enum TTraceFlag {
    tfQPrepare, // 1
    tfQExecute, // 2
    tfError,    // 4
    tfStmt,     // 8
    tfConnect,  // 16
    tfTransact, // 32
    tfBlob,     // 64
    tfMisc,     // 128
    tfVendor,   // 256
    tfDataIn,   // 512
    tfDataOut,  // 1024
};
LV_DECLARE_ENUM(TTraceFlag);
LV_DECLARE_SET(TTraceFlags, TTraceFlag);

// Every category (the value 2047).
inline constexpr TTraceFlags kAllTraceFlags = TTraceFlags::FromBits(0x7FF);

// Receives the category's bit value and the message.
using TTraceCallback = std::function<void(quint32 category, const QString &message)>;

// The default session's trace flags (empty at first).
TTraceFlags SessionTraceFlags();
void SetSessionTraceFlags(TTraceFlags flags);
// Installs the callback for the calling thread, or removes it (an empty function).
void SetTraceCallback(TTraceCallback callback);
bool HasTraceCallback();

// Whether a message of that category would be delivered now.
bool TraceActive(TTraceFlag flag);
// Delivers the message when TraceActive (at most 32,768 characters of it).
void SqlTrace(TTraceFlag flag, const QString &message);
namespace trace_detail {
// Set while a callback is installed: statements and parameters pass by without a call while
// nobody listens.
inline std::atomic<bool> Listened{false};
void TraceStatement(TTraceFlag flag, const QString &sql);
void TraceParam(const QString &sql, int index, const QVariant &value);
} // namespace trace_detail

// The statement's texts as the trace shows them.
inline void TraceStatement(TTraceFlag flag, const QString &sql)
{
    if (trace_detail::Listened.load(std::memory_order_acquire))
        trace_detail::TraceStatement(flag, sql);
}
// An input parameter of a statement: its 1-based number and value, or "***" for statements
// that mention a password.
inline void TraceParam(const QString &sql, int index, const QVariant &value)
{
    if (trace_detail::Listened.load(std::memory_order_acquire))
        trace_detail::TraceParam(sql, index, value);
}

// True when the statement mentions a password (the word PASSWORD, any case).
bool MentionsSecret(const QString &sql);
// For a statement that mentions a password: every quoted literal becomes '***', and an
// unquoted value after "PASSWORD=" becomes ***. Other texts unchanged.
QString MaskSecrets(const QString &sql);
