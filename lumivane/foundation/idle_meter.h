#pragma once
// The idle meter and the shared input hooks. The program locks itself or ends after a time
// without user input: the idle meter counts the ticks of the bus list's timer (one per 10 s),
// every mouse or key input to the program while it is in the foreground sets the count back to
// 0, and idle events fire when their thresholds are reached. Two of them are the lock and the
// exit event, which post the messages 0x806D and 0x806E to the application window.
//
// The input hooks are one application event filter each for mouse and for key input, shared
// by any number of subscribers and installed only while an active subscriber needs it. Main
// thread only.

#include "platform/classes/component.h"

#include <QList>
#include <functional>
#include <memory>
#include <vector>

class TCustomHook;
class TIdleMeter;

/// The private messages the lock and exit events post.
inline constexpr int kIdleLockMessage = 0x806D;
inline constexpr int kIdleExitMessage = 0x806E;

/// A subscriber of a shared input hook.
class THookItem : public TComponent {
public:
    explicit THookItem(TComponent *owner = nullptr) : TComponent(owner) {}
    ~THookItem() override;
    bool Active() const { return m_active; }
    /// An active item keeps the hooks it subscribes to installed.
    virtual void SetActive(bool value);
    /// Sees one input event (code: the event type; the parameters: the key or the buttons and
    /// the position); true swallows it.
    virtual bool HookEvent(int code, qintptr wParam, qintptr lParam) = 0;

private:
    friend class TCustomHook;
    bool m_active = false;
    QList<TCustomHook *> m_hooks;
};

/// One shared hook: the application event filter of one kind of input, installed while its
/// reference count is above 0.
class TCustomHook {
public:
    virtual ~TCustomHook();
    /// Installs the filter when it is not installed, then counts one more reference.
    void Install();
    /// One reference less (not below 0); the last one removes the filter. Not installed: the
    /// count becomes 0.
    void Release();
    bool Installed() const { return m_filter != nullptr; }
    int RefCount() const { return m_refCount; }
    /// Appends a subscriber; an active one installs the hook.
    void AddItem(THookItem *item);
    /// Removes a subscriber; an active one releases the hook.
    void RemoveItem(THookItem *item);
    const QList<THookItem *> &Items() const { return m_items; }
    /// Asks the subscribers in order (inactive ones skipped) while the program is in the
    /// foreground; true when one swallowed the input.
    bool Dispatch(int code, qintptr wParam, qintptr lParam);
    /// The event types this hook sees.
    virtual bool Handles(int eventType) const = 0;

    /// Whether the program is in the foreground (tests replace it).
    static std::function<bool()> ApplicationActive;

protected:
    TCustomHook() = default;

private:
    class TFilter;
    std::unique_ptr<TFilter> m_filter;
    int m_refCount = 0;
    QList<THookItem *> m_items;
};

/// The hook of mouse input (buttons, moves, wheel).
class TMouseHook : public TCustomHook {
public:
    bool Handles(int eventType) const override;
};

/// The hook of key input.
class TKeyboardHook : public TCustomHook {
public:
    bool Handles(int eventType) const override;
};

/// The single hooks, made on first use and kept until the program ends.
TMouseHook *GetMouseHook();
TKeyboardHook *GetKeyboardHook();

/// One idle event of the meter.
class TIdleEvent {
public:
    using TCallback = std::function<void(TIdleEvent *event)>;
    TIdleEvent(TIdleMeter *meter, int tag, int threshold, int repeats, TCallback callback)
        : Meter(meter), Callback(std::move(callback)), Tag(tag), Threshold(threshold),
          Repeats(repeats)
    {}
    TIdleMeter *Meter;
    TCallback Callback;
    int Tag;       // 0 for the lock and exit events
    int Threshold; // in ticks
    int Firings = 0;
    int Repeats; // left; -1 endless
    bool Armed = true;
};

/// The idle meter (one per program, made by GetIdleMeter).
class TIdleMeter : public THookItem {
public:
    /// The smallest threshold an event is armed with.
    static constexpr int kMinThreshold = 3;

    explicit TIdleMeter(TComponent *owner = nullptr);
    ~TIdleMeter() override;

    /// Installs (true) or releases (false) both hooks when the state changes; always sets the
    /// count back to 0.
    void SetActive(bool value) override;
    /// Input: the count goes back to 0; nothing is swallowed.
    bool HookEvent(int code, qintptr wParam, qintptr lParam) override;

    // ---- Events
    TIdleEvent *AddEvent(int tag, int threshold, int repeats, TIdleEvent::TCallback callback);
    /// Removes and frees the event (the lock or exit reference is cleared with it).
    void RemoveEvent(TIdleEvent *event);
    TIdleEvent *GetEvent(int index) const { return m_events.at(size_t(index)).get(); }
    int EventCount() const { return int(m_events.size()); }
    bool HasArmedEvents() const;
    /// Sets the armed flag; arming also clears the fired flag.
    void ArmIdleEvent(TIdleEvent *event, bool armed);
    /// SetActive(HasArmedEvents()).
    void UpdateHooks();

    // ---- Lock and exit
    /// Clears the fired flag; below the minimum the lock event goes; otherwise it is armed at
    /// the threshold (made when missing: tag 0, endless, LockDue).
    void SetLockTicks(int ticks);
    /// Remembers ticks as the exit threshold, then as SetLockTicks for the exit event (ExitDue)
    /// without touching the fired flag.
    void SetExitTicks(int ticks);
    /// An exit at or before the lock switches the lock off; then both thresholds are set.
    void SetLimits(int lockTicks, int exitTicks);
    /// After an unlock: arms the lock event again and applies the remembered exit threshold.
    void Rearm();
    /// The program wants to end while wait dialogs are open: the exit event at 3 ticks.
    void ExitSoon();
    /// Disarms the lock event (while the lock dialog is shown).
    void DisarmLock();
    /// One idle tick: the count grows, and every due event (armed, with a callback and repeats
    /// left, its threshold reached), visited from the last, is disarmed and fired; an event
    /// without repeats left goes.
    void Tick();

    int IdleCount() const { return m_idleCount; }
    void ResetCount() { m_idleCount = 0; }
    /// The lock or exit event posted its message and was not armed again since.
    bool Fired() const { return m_fired; }
    TIdleEvent *LockEvent() const { return m_lockEvent; }
    TIdleEvent *ExitEvent() const { return m_exitEvent; }
    int ExitThreshold() const { return m_exitThreshold; }

    /// Posts a message (0x806D, 0x806E) to the application window; the main window fills it.
    std::function<void(int message)> PostToApplication;
    /// Closes message boxes and dialogs that would stand in the way of the lock or the exit;
    /// the main window fills it.
    std::function<void()> CloseStrayWindows;

private:
    void LockDue(TIdleEvent *event);
    void ExitDue(TIdleEvent *event);
    void Due(int message);
    void SetEventTicks(TIdleEvent *&event, int ticks, void (TIdleMeter::*due)(TIdleEvent *));

    std::vector<std::unique_ptr<TIdleEvent>> m_events;
    int m_idleCount = 0;
    bool m_fired = false;
    bool m_busy = false;
    bool m_destroying = false;
    int m_exitThreshold = 0;
    TIdleEvent *m_lockEvent = nullptr;
    TIdleEvent *m_exitEvent = nullptr;
};

/// The program's idle meter: made on first use and added (inactive) to both hooks.
TIdleMeter *GetIdleMeter();
/// Sets the meter's count to 0 when the meter exists (long foreign operations).
void ResetIdleTime();
/// The program's meter exists and its lock or exit event has fired (work under a wait dialog
/// then stops, so the lock or the exit can come).
bool IdleMeterFired();
