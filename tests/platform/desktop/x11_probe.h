#pragma once
// What the desktop tests need of X11 itself, kept apart from the program's headers (X11's
// names clash with them): a private X server with a window manager, and windows of "another
// program" that record the keys they receive.

#include <QString>
#include <QtGlobal>

#include <memory>

/// Xvfb on a free display with the openbox window manager, started once per test program and
/// ended with it; DISPLAY names it. Tests skip with Reason() when it could not start.
class TX11Session {
public:
    static TX11Session &Shared();
    ~TX11Session();
    bool Ok() const { return m_ok; }
    QString Reason() const { return m_reason; }

private:
    TX11Session();
    bool m_ok = false;
    QString m_reason;
    qint64 m_server = 0;
    qint64 m_wm = 0;
};

/// A window of another program: its own X connection, a class and a title, and the text the
/// key events it receives type. A close request destroys it.
class TProbeWindow {
public:
    TProbeWindow(const char *className, const char *title);
    ~TProbeWindow();
    quint64 Id() const;
    const QString &Typed() const { return m_typed; }
    bool Destroyed() const { return m_destroyed; }
    /// Handles what has arrived.
    void Pump();
    /// Withdraws the window and maps it again, for a window manager that missed its first map.
    void Remap();
    /// Pumps until the test holds or the time is up.
    template <class Test>
    bool WaitFor(Test test, int ms = 20000)
    {
        for (int waited = 0;; waited += 10) {
            Pump();
            if (test()) return true;
            if (waited >= ms) return false;
            Sleep10();
        }
    }

private:
    static void Sleep10();
    struct TX;
    std::unique_ptr<TX> m_x;
    QString m_typed;
    bool m_destroyed = false;
};
