/*
 * Passes SQL trace messages from the engine to a handler. Start hooks a callback that leads to
 * Receive, which numbers each message and calls OnTrace; Stop unhooks it. The callback holds a
 * bare pointer to the tracer, so it must be removed before the object goes, which the destructor
 * sees to.
 */
#include "lumivane/model/data/sql_tracer.h"

#include "platform/engine/session.h"

LV_PUBLISHED(TSQLTracer, TComponent)
{
    c.Prop("BufferLimit", &Self::BufferLimit, &Self::SetBufferLimit).Default(1024);
    c.Prop("TraceFlags", &Self::TraceFlags, &Self::SetTraceFlags).Default(kAllTraceFlags);
}

namespace {

TSQLTracer *s_lastTracer = nullptr;

} // namespace

TSQLTracer *LastSQLTracer()
{
    return s_lastTracer;
}

TSQLTracer::TSQLTracer(TComponent *owner) : TComponent(owner)
{
    s_lastTracer = this;
}

TSQLTracer::~TSQLTracer()
{
    // Cleared first, so a message that arrives while Stop runs ends at the check in Receive.
    OnTrace = nullptr;
    try {
        Stop();
    } catch (...) {
        // Destructors do not throw; the trace ends either way.
    }
    // An older tracer is not restored: with A made before B, freeing B gives null although A still
    // exists.
    if (s_lastTracer == this) s_lastTracer = nullptr;
}

void TSQLTracer::SetTraceFlags(TTraceFlags value)
{
    if (value == m_traceFlags) return;
    m_traceFlags = value;
    if (m_installed) SetSessionTraceFlags(value);
}

void TSQLTracer::Start()
{
    if (IsActive()) return;
    // The callback can still be installed while the session's flags are empty; then only the flags
    // and counters are set again.
    if (!m_installed) {
        Session()->Open();
        SetTraceCallback(
            [this](quint32 category, const QString &message) { Receive(category, message); });
        m_installed = true;
    }
    SetSessionTraceFlags(m_traceFlags);
    m_messages = 0;
    m_marks = 0;
}

void TSQLTracer::Stop()
{
    if (!m_installed) return;
    SetSessionTraceFlags(TTraceFlags());
    SetTraceCallback(nullptr);
    m_installed = false;
}

bool TSQLTracer::IsActive() const
{
    return m_installed && Session()->Active() && !SessionTraceFlags().IsEmpty();
}

void TSQLTracer::Clear()
{
    // Without a clear handler the counters keep their values too.
    if (!OnClear) return;
    OnClear(this);
    m_messages = 0;
    m_marks = 0;
}

void TSQLTracer::Mark()
{
    ++m_marks;
    // Marks share the message numbering: after 5 messages the first mark is number 6, with its
    // text passed as the category and an empty message.
    if (OnTrace) OnTrace(++m_messages, QStringLiteral("***Mark_%1***").arg(m_marks), QString());
}

QString TSQLTracer::CategoryText(quint32 category)
{
    // Matches single bits only, so a combined value such as 3 gives "<unknown>".
    switch (category) {
        case 1:
            return QStringLiteral("Query Prepare");
        case 2:
            return QStringLiteral("Query Execute");
        case 4:
            return QStringLiteral("Vendor Errors");
        case 8:
            return QStringLiteral("Statement Ops");
        case 16:
            return QStringLiteral("Connect on/off");
        case 32:
            return QStringLiteral("Transaction");
        case 64:
            return QStringLiteral("Blob I/O");
        case 128:
            return QStringLiteral("Miscellaneous");
        case 256:
            return QStringLiteral("Vendor Call");
        case 512:
            return QStringLiteral("Input Parameter");
        case 1024:
            return QStringLiteral("Fetched Data");
        default:
            return QStringLiteral("<unknown>");
    }
}

void TSQLTracer::Receive(quint32 category, const QString &message)
{
    if (!OnTrace || ComponentState().Contains(csDestroying)) return;
    try {
        ++m_messages;
        OnTrace(m_messages, CategoryText(category), message);
    } catch (...) {
        // A failing handler switches tracing off; the traced engine call goes on.
        SetTraceFlags(TTraceFlags());
        // Needed because SetTraceFlags returns early when the stored flags are already empty,
        // leaving the session's flags untouched.
        SetSessionTraceFlags(TTraceFlags());
    }
}
