#pragma once
// The program-wide list of every bus that exists. Buses enter it when they are made and leave
// it before they go; the list remembers in which order buses were brought to the front (the
// last one is the active bus) and drives the ten-second timer that runs the timed work of
// every bus. Both lists are locked for each single operation, since worker threads make and
// free temporary buses of their own.

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class TDatabus;
class Variant;

/// What drives the list's timer: a Qt timer in the program, a clock the test advances by hand.
class IBusListTimer {
public:
    virtual ~IBusListTimer() = default;
    /// Sets the handler the timer calls at each period.
    virtual void SetHandler(std::function<void()> handler) = 0;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    /// An enabled timer fires every Interval milliseconds; enabling it starts a new period.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

/// A timer that fires only when the test advances its clock.
class TManualBusTimer : public IBusListTimer {
public:
    void SetHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void SetInterval(int milliseconds) override { m_interval = milliseconds; }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return m_enabled; }
    /// Moves the clock on; the handler runs once for every full period that passes while the
    /// timer is enabled.
    void Advance(int milliseconds);
    int Fired() const { return m_fired; }

private:
    std::function<void()> m_handler;
    int m_interval = 0;
    bool m_enabled = false;
    qint64 m_elapsed = 0;
    int m_fired = 0;
};

class TDatabusList {
public:
    /// The period of the timer that runs the timed work of the buses.
    static constexpr int kTimerInterval = 10000;

    /// The list starts its timer at once (a Qt timer, made on the program's main thread).
    TDatabusList();
    ~TDatabusList();
    TDatabusList(const TDatabusList &) = delete;
    TDatabusList &operator=(const TDatabusList &) = delete;

    /// Appends the bus (null ignored), remembering the thread that made it.
    void Add(TDatabus *bus);
    /// Takes the bus (null ignored) out of both lists; never raises.
    void Remove(TDatabus *bus) noexcept;
    /// The bus becomes the last of the activation order: the active bus (null ignored).
    void BringToFront(TDatabus *bus);

    /// The last bus brought to the front; null when none was.
    TDatabus *GetActiveBus() const;
    /// The first bus of the activation order (it receives the check log); null when none.
    TDatabus *GetFirstActivated() const;
    /// The first bus, in making order, that is opening (state bit 0x2); null when none.
    TDatabus *GetOpeningBus() const;
    /// The opening bus's login task answers a database login: true when there is an opening
    /// bus and its task accepted (userName and password then hold the task's values).
    bool LoginHook(const QString &database, QString &userName, bool askForPassword,
                   QString &password) const;
    /// Runs text as a script in the active bus (its default task, with the bus as sender):
    /// result takes the task's result; an error reaches the caller. False without an active
    /// bus. While the list exists it answers the program's script hook.
    bool RunScriptInActiveBus(const QString &text, Variant &result) const;
    int Count() const;
    /// The bus at index, in making order; null for an index out of range.
    TDatabus *Get(int index) const;
    /// Every bus in making order, as one locked copy.
    QList<TDatabus *> Snapshot() const;
    bool Contains(const TDatabus *bus) const;
    /// The bus before (after) bus in making order; null for the first (last) or an absent bus.
    TDatabus *GetLeftBus(const TDatabus *bus) const;
    TDatabus *GetRightBus(const TDatabus *bus) const;
    /// The first bus whose role byte equals role.
    TDatabus *FindBusByRole(quint8 role) const;
    /// The first bus whose GUID equals the text, any case.
    TDatabus *FindBusByGUID(const QString &guid) const;

    /// Closes every bus, last first.
    void CloseAll();
    /// CloseAll, then every engine session, last first.
    void CloseAllAndSessions();
    /// Client code 42 to every bus, last first.
    void BroadcastTerminate();
    /// Every bus disables the controls of its data nodes, last node first; EnableAllControls
    /// enables them again, first node first.
    void DisableAllControls();
    void EnableAllControls();

    /// One period of the timer: the timer stops; unless the program is shutting down, every
    /// bus made on this thread runs its timed work, in making order, until the program starts
    /// shutting down; the timer starts again unless the program is shutting down, even when a
    /// step raised.
    void TimerTick();
    IBusListTimer *Timer() const { return m_timer.get(); }
    /// Puts another timer in place (tests drive the list with TManualBusTimer); the new timer
    /// gets the list's handler and period and is enabled. Answers the timer put in place.
    IBusListTimer *SetTimer(std::unique_ptr<IBusListTimer> timer);

private:
    struct Entry {
        TDatabus *Bus;
        QThread *Thread;
    };
    /// Still listed and made on the calling thread.
    bool IsOwnListed(const TDatabus *bus) const;

    mutable QMutex m_busLock;
    QList<Entry> m_buses;
    mutable QMutex m_orderLock;
    QList<TDatabus *> m_activationOrder;
    std::unique_ptr<IBusListTimer> m_timer;
};

/// The program-wide list, made on first use.
TDatabusList *GetDatabusList();
