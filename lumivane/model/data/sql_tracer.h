#pragma once
// Receives the engine's SQL trace of the default session and hands each message, numbered and
// labelled with its category, to a handler (the SQL monitor's).

#include "platform/classes/component.h"
#include "platform/engine/sql_trace.h"

#include <functional>

class TSQLTracer : public TComponent {
    LV_CLASS(TSQLTracer)

public:
    using TTraceHandler =
        std::function<void(int number, const QString &category, const QString &message)>;
    using TClearHandler = std::function<void(TSQLTracer *tracer)>;

    explicit TSQLTracer(TComponent *owner = nullptr);
    ~TSQLTracer() override;

    // The number of trace records the monitor keeps.
    int BufferLimit() const { return m_bufferLimit; }
    void SetBufferLimit(int value) { m_bufferLimit = value; }
    TTraceFlags TraceFlags() const { return m_traceFlags; }
    // Also sets the default session's trace flags at once.
    void SetTraceFlags(TTraceFlags value);

    TTraceHandler OnTrace;
    TClearHandler OnClear;

    // Installs the callback (opening the default session), sets the session's trace flags and
    // resets the counters; nothing while active.
    void Start();
    // Empties the session's trace flags and removes the callback.
    void Stop();
    bool IsActive() const;
    // Calls the clear handler and resets the counters.
    void Clear();
    // Hands "***Mark_n***" to the trace handler.
    void Mark();

    // The text of a category's bit value ("<unknown>" for any other value).
    static QString CategoryText(quint32 category);

private:
    void Receive(quint32 category, const QString &message);

    int m_bufferLimit = 1024;
    TTraceFlags m_traceFlags = kAllTraceFlags;
    int m_messages = 0;
    int m_marks = 0;
    bool m_installed = false;
};

// The tracer made last (null once it is freed).
TSQLTracer *LastSQLTracer();
