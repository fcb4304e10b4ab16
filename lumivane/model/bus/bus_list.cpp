/*
 * Keeps the registry of buses, each entry paired with the thread that added it, and a separate
 * order of activation whose last entry is the active bus. Each of the two lists has its own lock.
 * A repeating timer drives TimerTick, which takes a Snapshot and runs the timed tasks of the buses
 * that IsOwnListed still accepts; closing and broadcasting walk the buses the same way. A bus must
 * therefore be added on the thread that is to work with it. GetDatabusList makes the shared list
 * on first use and answers null once program exit has destroyed it.
 */
#include "lumivane/model/bus/bus_list.h"

#include "lumivane/foundation/idle_meter.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"
#include "platform/engine/session.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

// The program's timer: a QTimer owned by the application object, made on its thread (a list
// first used on a worker thread hands the making over to the main thread).
class TQtBusTimer : public IBusListTimer {
public:
    // The application object owns the QTimer and may have destroyed it already; the QPointer is
    // then null and the delete does nothing.
    ~TQtBusTimer() override { delete m_timer.data(); }
    void SetHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void SetInterval(int milliseconds) override
    {
        m_interval = milliseconds;
        apply();
    }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override
    {
        m_enabled = enabled;
        apply();
    }
    bool Enabled() const override { return m_enabled; }

private:
    // Brings the QTimer in line with the stored interval and enabled flag. The setters store first
    // and then call this, so a call queued from another thread applies the values held when it
    // runs, not those at the time of posting. Without an application object the values just stay
    // stored until a later setter call.
    void apply()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return;
        if (QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(
                app, [this] { apply(); }, Qt::QueuedConnection);
            return;
        }
        if (!m_timer) {
            m_timer = new QTimer(app);
            QObject::connect(m_timer.data(), &QTimer::timeout, [this] {
                if (m_handler) m_handler();
            });
        }
        m_timer->setInterval(m_interval);
        // Starting an active QTimer would begin its countdown again, so a repeated enable leaves
        // it running.
        if (m_enabled && !m_timer->isActive())
            m_timer->start();
        else if (!m_enabled)
            m_timer->stop();
    }

    std::function<void()> m_handler;
    QPointer<QTimer> m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};

} // namespace

// ---- TManualBusTimer -----------------------------------------------------------------------------

void TManualBusTimer::SetEnabled(bool enabled)
{
    // Only the change from off to on restarts the count; enabling a running timer keeps the time
    // already elapsed.
    if (enabled && !m_enabled) m_elapsed = 0;
    m_enabled = enabled;
}

// Plays time forward in steps that end at each due moment, so one long advance fires several
// times. With interval 100 and 30 elapsed, Advance(250) uses 70 and fires, uses 100 and fires,
// then leaves 80 elapsed.
void TManualBusTimer::Advance(int milliseconds)
{
    qint64 left = milliseconds;
    while (left > 0) {
        // Checked on every round because the handler may switch the timer off; the remaining time
        // is then dropped.
        if (!m_enabled || m_interval <= 0) return;
        const qint64 step = std::min<qint64>(left, m_interval - m_elapsed);
        m_elapsed += step;
        left -= step;
        if (m_elapsed >= m_interval) {
            m_elapsed = 0;
            ++m_fired;
            if (m_handler) m_handler();
        }
    }
}

// ---- TDatabusList --------------------------------------------------------------------------------

TDatabusList::TDatabusList()
{
    SetTimer(std::make_unique<TQtBusTimer>());
    // Selected text that the user asks to evaluate runs in the active bus.
    RunScriptHook = [this](const QString &text) {
        Variant result;
        RunScriptInActiveBus(text, result);
        return result;
    };
}

TDatabusList::~TDatabusList()
{
    // The hook's lambda holds this list's pointer, so it must not outlive the list.
    RunScriptHook = nullptr;
}

// Takes ownership of the timer, which must not be null, and starts it at once. The old timer is
// stopped and destroyed; the returned pointer stays owned by the list and is valid until the next
// SetTimer.
IBusListTimer *TDatabusList::SetTimer(std::unique_ptr<IBusListTimer> timer)
{
    if (m_timer) m_timer->SetEnabled(false);
    m_timer = std::move(timer);
    m_timer->SetHandler([this] { TimerTick(); });
    m_timer->SetInterval(kTimerInterval);
    m_timer->SetEnabled(true);
    return m_timer.get();
}

void TDatabusList::Add(TDatabus *bus)
{
    if (!bus) return;
    QMutexLocker lock(&m_busLock);
    m_buses.append({bus, QThread::currentThread()});
}

void TDatabusList::Remove(TDatabus *bus) noexcept
{
    if (!bus) return;
    try {
        {
            QMutexLocker lock(&m_orderLock);
            m_activationOrder.removeAll(bus);
        }
        QMutexLocker lock(&m_busLock);
        // Walks backwards so that a removal does not shift entries still to be checked; every
        // entry of the bus goes.
        for (qsizetype i = m_buses.size() - 1; i >= 0; --i)
            if (m_buses[i].Bus == bus) m_buses.removeAt(i);
    } catch (...) {
        // Called while the bus is freed: nothing may escape.
    }
}

// The front is the end of the order: with A, B, C activated in turn, bringing A to front gives B,
// C, A.
void TDatabusList::BringToFront(TDatabus *bus)
{
    if (!bus) return;
    QMutexLocker lock(&m_orderLock);
    m_activationOrder.removeAll(bus);
    m_activationOrder.append(bus);
}

TDatabus *TDatabusList::GetActiveBus() const
{
    QMutexLocker lock(&m_orderLock);
    return m_activationOrder.isEmpty() ? nullptr : m_activationOrder.last();
}

// The bus whose latest activation lies furthest back, since activating a bus again moves it to the
// end.
TDatabus *TDatabusList::GetFirstActivated() const
{
    QMutexLocker lock(&m_orderLock);
    return m_activationOrder.isEmpty() ? nullptr : m_activationOrder.first();
}

// Lets callers work on buses without holding the lock. The pointers carry no ownership and may go
// stale, so check each with IsOwnListed before using it.
QList<TDatabus *> TDatabusList::Snapshot() const
{
    QMutexLocker lock(&m_busLock);
    QList<TDatabus *> buses;
    buses.reserve(m_buses.size());
    for (const Entry &entry : m_buses) buses.append(entry.Bus);
    return buses;
}

TDatabus *TDatabusList::GetOpeningBus() const
{
    QMutexLocker lock(&m_busLock);
    for (const Entry &entry : m_buses)
        if (entry.Bus->HasState(bsOpening)) return entry.Bus;
    return nullptr;
}

bool TDatabusList::LoginHook(const QString &database, QString &userName, bool askForPassword,
                             QString &password) const
{
    TDatabus *bus = GetOpeningBus();
    if (!bus) return false;
    // The login task works on copies, so a refused login leaves the caller's name and password
    // unchanged.
    QString user = userName;
    QString pass = password;
    if (!bus->RunLoginTask(database, user, askForPassword, pass)) return false;
    userName = user;
    password = pass;
    return true;
}

// Answers false, with result untouched, when there is no active bus or it has no default task. The
// text replaces that task's script.
bool TDatabusList::RunScriptInActiveBus(const QString &text, Variant &result) const
{
    TDatabus *bus = GetActiveBus();
    TProTask *task = bus ? bus->GetDefaultTask() : nullptr;
    if (!task) return false;
    TStringList script;
    script.SetText(text);
    task->SetScript(&script);
    // Cleared first so that a script that sets no result does not hand back the previous run's
    // value.
    task->SetResultValue(Variant());
    // An error of this run that no trap handles reaches the caller instead of being shown.
    task->SetRaiseErrors(true);
    task->Execute(bus);
    result = task->ResultValue();
    return true;
}

int TDatabusList::Count() const
{
    QMutexLocker lock(&m_busLock);
    return int(m_buses.size());
}

TDatabus *TDatabusList::Get(int index) const
{
    QMutexLocker lock(&m_busLock);
    return index >= 0 && index < m_buses.size() ? m_buses[index].Bus : nullptr;
}

bool TDatabusList::Contains(const TDatabus *bus) const
{
    QMutexLocker lock(&m_busLock);
    for (const Entry &entry : m_buses)
        if (entry.Bus == bus) return true;
    return false;
}

// Compares pointers without dereferencing bus, so a stale pointer may be passed. False means
// either unlisted or added by another thread.
bool TDatabusList::IsOwnListed(const TDatabus *bus) const
{
    QMutexLocker lock(&m_busLock);
    for (const Entry &entry : m_buses)
        if (entry.Bus == bus) return entry.Thread == QThread::currentThread();
    return false;
}

TDatabus *TDatabusList::GetLeftBus(const TDatabus *bus) const
{
    QMutexLocker lock(&m_busLock);
    // Starts at 1 because the first bus has no left neighbour.
    for (qsizetype i = 1; i < m_buses.size(); ++i)
        if (m_buses[i].Bus == bus) return m_buses[i - 1].Bus;
    return nullptr;
}

TDatabus *TDatabusList::GetRightBus(const TDatabus *bus) const
{
    QMutexLocker lock(&m_busLock);
    for (qsizetype i = 0; i + 1 < m_buses.size(); ++i)
        if (m_buses[i].Bus == bus) return m_buses[i + 1].Bus;
    return nullptr;
}

TDatabus *TDatabusList::FindBusByRole(quint8 role) const
{
    QMutexLocker lock(&m_busLock);
    for (const Entry &entry : m_buses)
        if (entry.Bus->Role == role) return entry.Bus;
    return nullptr;
}

TDatabus *TDatabusList::FindBusByGUID(const QString &guid) const
{
    QMutexLocker lock(&m_busLock);
    for (const Entry &entry : m_buses)
        if (entry.Bus->GetGUID().compare(guid, Qt::CaseInsensitive) == 0) return entry.Bus;
    return nullptr;
}

// ---- Operations on every bus ---------------------------------------------------------------------
// Each walks a copy taken under the lock and visits only the buses of this thread that are
// still listed when their turn comes: a bus of another thread is that thread's to use and free.

void TDatabusList::CloseAll()
{
    // The last added bus closes first, and each is checked just before its turn because closing
    // one may remove others.
    const QList<TDatabus *> buses = Snapshot();
    for (qsizetype i = buses.size() - 1; i >= 0; --i)
        if (IsOwnListed(buses[i])) buses[i]->Close();
}

void TDatabusList::CloseAllAndSessions()
{
    CloseAll();
    TSessionList &sessions = Sessions();
    // Counts down so that a session leaving the list on closing does not make the walk skip
    // another.
    for (int i = sessions.Count() - 1; i >= 0; --i)
        if (TSession *session = sessions.Sessions(i)) session->Close();
}

void TDatabusList::BroadcastTerminate()
{
    const QList<TDatabus *> buses = Snapshot();
    for (qsizetype i = buses.size() - 1; i >= 0; --i)
        if (IsOwnListed(buses[i])) buses[i]->NotifyClients(bcTerminating);
}

void TDatabusList::DisableAllControls()
{
    for (TDatabus *bus : Snapshot()) {
        if (!IsOwnListed(bus)) continue;
        const QList<TProtoNode *> nodes = bus->Nodes();
        for (qsizetype i = nodes.size() - 1; i >= 0; --i)
            if (TDataNode *node = nodes[i]->AsDataNode()) node->DisableControls();
    }
}

void TDatabusList::EnableAllControls()
{
    for (TDatabus *bus : Snapshot()) {
        if (!IsOwnListed(bus)) continue;
        const QList<TProtoNode *> nodes = bus->Nodes();
        // Runs forward, the reverse of the order in which DisableAllControls visits the nodes.
        for (TProtoNode *node : nodes)
            if (TDataNode *data = node->AsDataNode()) data->EnableControls();
    }
}

void TDatabusList::TimerTick()
{
    // Off during the work, so an event loop run by a task cannot start a second tick inside this
    // one. The next interval counts from the end of the work.
    m_timer->SetEnabled(false);
    if (IsShuttingDown()) return;
    try {
        // The idle meter counts the tick first.
        GetIdleMeter()->Tick();
        // A copy: buses made or freed by the timed work itself (or by workers) cannot move
        // the walk, and a bus freed before its turn is no longer listed and is skipped.
        const QList<TDatabus *> buses = Snapshot();
        for (TDatabus *bus : buses) {
            if (IsShuttingDown()) break;
            if (IsOwnListed(bus)) bus->RunTimedTasks();
        }
    } catch (...) {
        // An exception ends this tick, and the buses not yet reached wait for the next. The timer
        // is on again before the error is handed over, so later ticks do not depend on how that
        // call ends.
        if (!IsShuttingDown()) m_timer->SetEnabled(true);
        HandleApplicationException(std::current_exception());
        return;
    }
    if (!IsShuttingDown()) m_timer->SetEnabled(true);
}

// ---- The program-wide list -----------------------------------------------------------------------

namespace {
TDatabusList *g_busList = nullptr;
bool g_busListGone = false;

// Its one instance is a static whose destructor frees the list at program exit and sets the flag
// that stops GetDatabusList from making a new one.
struct TBusListEnd {
    ~TBusListEnd()
    {
        delete g_busList;
        g_busList = nullptr;
        g_busListGone = true;
    }
};
} // namespace

// The list is constructed while this non-recursive lock is held, so the TDatabusList constructor
// must not call back here. Callers must expect null late in program exit.
TDatabusList *GetDatabusList()
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    static TBusListEnd end;
    if (!g_busList && !g_busListGone) g_busList = new TDatabusList();
    return g_busList;
}
