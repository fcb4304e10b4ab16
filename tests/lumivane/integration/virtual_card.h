#pragma once
// The virtual smart card of the PC/SC tests: vsmartcard's emulator (vicc) plugged into the
// virtual reader (vpcd) of a running pcscd. scripts/services/pcsc.sh sets LV_VICC and
// LV_VICC_PYTHONPATH; without them the tests skip.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

#include <PCSC/winscard.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

/// One virtual reader serves every test: a card holds a lock on it from construction to
/// destruction, so tests running side by side take turns.
class TVirtualCard {
public:
    TVirtualCard()
    {
        m_lock = ::open("/tmp/lumivane-virtual-card.lock", O_CREAT | O_RDWR, 0666);
        if (m_lock >= 0) ::flock(m_lock, LOCK_EX);
        if (Available()) WaitUntilEmpty();
    }
    TVirtualCard(const TVirtualCard &) = delete;
    TVirtualCard &operator=(const TVirtualCard &) = delete;

    static bool Available() { return !qEnvironmentVariableIsEmpty("LV_VICC"); }
    /// The reader the emulator plugs into.
    static QString ReaderName() { return QStringLiteral("Virtual PCD 00 00"); }

    ~TVirtualCard()
    {
        Remove();
        if (m_lock >= 0) ::close(m_lock);
    }

    /// Starts the emulator of an ISO 7816 card and waits until the daemon shows it: the card
    /// goes in. On a loaded machine the virtual reader now and then loses an emulator while it
    /// plugs in and then shows no card at all; the card is then taken out and put in again.
    bool Insert()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                Remove();
                WaitUntilEmpty();
            }
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PYTHONPATH"), qEnvironmentVariable("LV_VICC_PYTHONPATH"));
            m_process.setProcessEnvironment(env);
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(qEnvironmentVariable("LV_VICC"),
                            {QStringLiteral("-t"), QStringLiteral("iso7816")});
            if (!m_process.waitForStarted(5000)) return false;
            if (WaitForState(SCARD_STATE_PRESENT, 15000)) return true;
        }
        return false;
    }
    /// Stops the emulator: the card goes out.
    void Remove()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    /// Runs the event loop until done or about thirty seconds have passed (the emulator is a
    /// Python program that starts slowly on a loaded machine).
    static bool WaitFor(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

private:
    // The daemon may still show the card of the test before: wait until the reader is empty.
    static void WaitUntilEmpty() { WaitForState(SCARD_STATE_EMPTY, 10000); }

    // Waits until the daemon shows the reader in `flag` (empty or present), at most `ms`.
    static bool WaitForState(DWORD flag, int ms)
    {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
            return false;
        const QByteArray name = ReaderName().toUtf8();
        SCARD_READERSTATE state{};
        state.szReader = name.constData();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        bool reached = false;
        QElapsedTimer clock;
        clock.start();
        while (!reached && clock.elapsed() < ms) {
            if (SCardGetStatusChange(context, 100, &state, 1) == SCARD_S_SUCCESS) {
                reached = state.dwEventState & flag;
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
            }
        }
        SCardReleaseContext(context);
        return reached;
    }

    QProcess m_process;
    int m_lock = -1;
};
