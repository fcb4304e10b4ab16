/*
 * Counts ticks without mouse or keyboard input and runs callbacks, such as the lock and exit
 * messages, once enough have passed. Input travels from an application-wide event filter through a
 * hook's Dispatch to its active subscribers; the idle meter is one of them and sets its count back
 * to zero. Tick, called from outside, raises the count and fires armed events that have reached
 * their threshold. A fired event stays disarmed until it is armed again. One mouse hook, one
 * keyboard hook and one meter are shared by the accessor functions.
 */
#include "lumivane/foundation/idle_meter.h"

#include "lumivane/foundation/environment.h"
#include "platform/rtl/scope_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

// ---- the application event filter --------------------------------------------------------------

class TCustomHook::TFilter : public QObject {
public:
    explicit TFilter(TCustomHook *hook) : m_hook(hook)
    {
        if (QCoreApplication *app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~TFilter() override
    {
        if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An input the widget leaves reaches the filter again as it propagates to the
        // parents; a subscriber may hear of it more than once.
        const int type = int(event->type());
        if (!m_hook->Handles(type)) return QObject::eventFilter(watched, event);
        qintptr wParam = 0;
        qintptr lParam = 0;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            wParam = static_cast<QKeyEvent *>(event)->key();
        } else if (auto *mouse = dynamic_cast<QMouseEvent *>(event)) {
            // Wheel events are not QMouseEvents, so they reach the subscribers with both
            // parameters 0.
            wParam = qintptr(mouse->buttons());
            const QPoint at = mouse->globalPosition().toPoint();
            // Packs y into the high part and x into the low 16 bits: x 300, y 200 gives 200 *
            // 65536 + 300 = 13107500.
            lParam = qintptr((at.y() << 16) | (at.x() & 0xFFFF));
        }
        // True stops the event here, so the widget does not get it.
        return m_hook->Dispatch(type, wParam, lParam);
    }

private:
    TCustomHook *m_hook;
};

std::function<bool()> TCustomHook::ApplicationActive = [] {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
};

TCustomHook::~TCustomHook()
{
    // Items may outlive the hook; without this their destructors would call RemoveItem on a hook
    // that is gone.
    for (THookItem *item : std::as_const(m_items)) item->m_hooks.removeAll(this);
}

void TCustomHook::Install()
{
    // One filter serves all active items; the count tells Release when the last of them has gone.
    if (!m_filter) m_filter = std::make_unique<TFilter>(this);
    ++m_refCount;
}

void TCustomHook::Release()
{
    if (!m_filter) {
        m_refCount = 0;
        return;
    }
    m_refCount = std::max(0, m_refCount - 1);
    if (m_refCount == 0) m_filter.reset();
}

void TCustomHook::AddItem(THookItem *item)
{
    if (!item || m_items.contains(item)) return;
    m_items.append(item);
    item->m_hooks.append(this);
    // An item activated before it joined has not been counted by this hook, so its share is taken
    // here.
    if (item->Active()) Install();
}

void TCustomHook::RemoveItem(THookItem *item)
{
    // Stopping for an unknown item keeps Release from giving back a count that was never taken.
    if (!m_items.removeOne(item)) return;
    item->m_hooks.removeAll(this);
    if (item->Active()) Release();
}

bool TCustomHook::Dispatch(int code, qintptr wParam, qintptr lParam)
{
    // Input is passed on only while the application is active, so it does not reset the idle count
    // otherwise.
    if (code < 0 || !QCoreApplication::instance() || !ApplicationActive || !ApplicationActive())
        return false;
    // A subscriber may add or remove items while it is called. The loop therefore walks a copy and
    // checks the live list before touching each pointer.
    const QList<THookItem *> items = m_items;
    for (THookItem *item : items)
        if (m_items.contains(item) && item->Active() && item->HookEvent(code, wParam, lParam))
            return true;
    return false;
}

bool TMouseHook::Handles(int eventType) const
{
    switch (eventType) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

bool TKeyboardHook::Handles(int eventType) const
{
    return eventType == QEvent::KeyPress || eventType == QEvent::KeyRelease;
}

namespace {

struct THooks {
    TMouseHook Mouse;
    TKeyboardHook Keyboard;
    std::unique_ptr<TIdleMeter> Meter;
    ~THooks()
    {
        // The meter leaves the hooks before they go.
        Meter.reset();
    }
};

THooks &Hooks()
{
    static THooks hooks;
    return hooks;
}

} // namespace

TMouseHook *GetMouseHook()
{
    return &Hooks().Mouse;
}

TKeyboardHook *GetKeyboardHook()
{
    return &Hooks().Keyboard;
}

// ---- subscribers ------------------------------------------------------------------------------

THookItem::~THookItem()
{
    // RemoveItem edits m_hooks, so the loop needs its own copy.
    const QList<TCustomHook *> hooks = m_hooks;
    for (TCustomHook *hook : hooks) hook->RemoveItem(this);
}

void THookItem::SetActive(bool value)
{
    // Keeps Install and Release in pairs: activating twice must not raise each hook's count twice.
    if (m_active == value) return;
    m_active = value;
    for (TCustomHook *hook : std::as_const(m_hooks)) {
        if (value)
            hook->Install();
        else
            hook->Release();
    }
}

// ---- the idle meter ---------------------------------------------------------------------------

TIdleMeter::TIdleMeter(TComponent *owner) : THookItem(owner) {}

TIdleMeter::~TIdleMeter()
{
    m_destroying = true;
    m_lockEvent = nullptr;
    m_exitEvent = nullptr;
    m_events.clear();
    // Gives the filter counts back now; the base destructor then finds the item inactive and does
    // not release them a second time.
    THookItem::SetActive(false);
}

void TIdleMeter::SetActive(bool value)
{
    THookItem::SetActive(value);
    // The count restarts even when the active state stays the same, so each UpdateHooks call also
    // begins a new idle period.
    m_idleCount = 0;
}

bool TIdleMeter::HookEvent(int, qintptr, qintptr)
{
    m_idleCount = 0;
    return false;
}

TIdleEvent *TIdleMeter::AddEvent(int tag, int threshold, int repeats,
                                 TIdleEvent::TCallback callback)
{
    m_events.push_back(
        std::make_unique<TIdleEvent>(this, tag, threshold, repeats, std::move(callback)));
    // The meter keeps ownership; the pointer is good until the event is removed, by RemoveEvent or
    // after its last repeat.
    return m_events.back().get();
}

void TIdleMeter::RemoveEvent(TIdleEvent *event)
{
    auto it = std::find_if(m_events.begin(), m_events.end(),
                           [event](const auto &owned) { return owned.get() == event; });
    if (it == m_events.end()) return;
    // SetEventTicks passes one of these two fields by reference and relies on it being cleared
    // here.
    if (event == m_lockEvent) m_lockEvent = nullptr;
    if (event == m_exitEvent) m_exitEvent = nullptr;
    m_events.erase(it);
}

bool TIdleMeter::HasArmedEvents() const
{
    return std::any_of(m_events.begin(), m_events.end(),
                       [](const auto &event) { return event->Armed; });
}

void TIdleMeter::ArmIdleEvent(TIdleEvent *event, bool armed)
{
    if (!event) return;
    event->Armed = armed;
    if (armed) m_fired = false;
}

void TIdleMeter::UpdateHooks()
{
    SetActive(HasArmedEvents());
}

void TIdleMeter::SetEventTicks(TIdleEvent *&event, int ticks, void (TIdleMeter::*due)(TIdleEvent *))
{
    if (ticks < kMinThreshold) {
        if (event) RemoveEvent(event);
    } else if (event) {
        event->Threshold = ticks;
        ArmIdleEvent(event, true);
    } else {
        // Repeats of -1 means no limit, since Tick lowers only positive values.
        event = AddEvent(0, ticks, -1, [this, due](TIdleEvent *fired) { (this->*due)(fired); });
    }
}

void TIdleMeter::SetLockTicks(int ticks)
{
    m_fired = false;
    SetEventTicks(m_lockEvent, ticks, &TIdleMeter::LockDue);
    UpdateHooks();
}

void TIdleMeter::SetExitTicks(int ticks)
{
    m_exitThreshold = ticks;
    // Arming would clear the fired flag; the exit keeps it.
    const bool fired = m_fired;
    SetEventTicks(m_exitEvent, ticks, &TIdleMeter::ExitDue);
    m_fired = fired;
    UpdateHooks();
}

void TIdleMeter::SetLimits(int lockTicks, int exitTicks)
{
    // A lock due at or after the exit is dropped: lock 600 with exit 300 becomes lock 0. An exit
    // of 0 or less leaves the lock as given.
    if (exitTicks > 0 && lockTicks >= exitTicks) lockTicks = 0;
    SetLockTicks(lockTicks);
    SetExitTicks(exitTicks);
}

void TIdleMeter::Rearm()
{
    if (m_destroying || IsShuttingDown()) return;
    ArmIdleEvent(m_lockEvent, true);
    // Going through SetExitTicks arms the exit but keeps the fired flag; only arming the lock
    // event clears it here.
    if (m_exitEvent) SetExitTicks(m_exitThreshold);
    UpdateHooks();
}

void TIdleMeter::ExitSoon()
{
    // UpdateHooks restarts the count on the way, so the exit falls due kMinThreshold ticks from
    // now unless input comes first.
    if (m_exitEvent) SetExitTicks(kMinThreshold);
}

void TIdleMeter::DisarmLock()
{
    ArmIdleEvent(m_lockEvent, false);
}

void TIdleMeter::Tick()
{
    // m_busy turns away a nested Tick, which can happen when a callback runs its own event loop.
    if (!Active() || m_busy || IsShuttingDown()) return;
    ++m_idleCount;
    TRestore<bool> busy(m_busy, true);
    // Going backwards, removing the current event shifts only entries already visited. The bounds
    // check covers callbacks that remove several.
    for (int i = int(m_events.size()) - 1; i >= 0; --i) {
        if (i >= int(m_events.size())) continue;
        TIdleEvent *event = m_events[size_t(i)].get();
        if (!event->Armed || !event->Callback || event->Repeats == 0 ||
            m_idleCount < event->Threshold)
            continue;
        // Disarmed before the call, so that a callback can arm its own event again and have that
        // last.
        event->Armed = false;
        event->Callback(event);
        // The callback may have removed the event.
        if (i >= int(m_events.size()) || m_events[size_t(i)].get() != event) continue;
        ++event->Firings;
        // With Repeats 2 the first firing leaves 1 and the second leaves 0, which removes the
        // event; it must be armed again in between.
        if (event->Repeats > 0) --event->Repeats;
        if (event->Repeats == 0) RemoveEvent(event);
    }
}

void TIdleMeter::Due(int message)
{
    // Set before the handlers run, so IdleMeterFired already answers true inside them.
    m_fired = true;
    if (CloseStrayWindows) CloseStrayWindows();
    if (PostToApplication) PostToApplication(message);
}

void TIdleMeter::LockDue(TIdleEvent *)
{
    Due(kIdleLockMessage);
}

void TIdleMeter::ExitDue(TIdleEvent *)
{
    Due(kIdleExitMessage);
}

TIdleMeter *GetIdleMeter()
{
    THooks &hooks = Hooks();
    if (!hooks.Meter) {
        hooks.Meter = std::make_unique<TIdleMeter>();
        hooks.Mouse.AddItem(hooks.Meter.get());
        hooks.Keyboard.AddItem(hooks.Meter.get());
    }
    return hooks.Meter.get();
}

bool IdleMeterFired()
{
    // Asking does not create the meter; without one the answer is false.
    const THooks &hooks = Hooks();
    return hooks.Meter && hooks.Meter->Fired();
}

void ResetIdleTime()
{
    if (THooks &hooks = Hooks(); hooks.Meter) hooks.Meter->ResetCount();
}
