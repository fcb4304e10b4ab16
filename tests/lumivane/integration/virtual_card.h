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

    /// Starts the emulator of an ISO 7816 card: the card goes in.
    bool Insert()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), qEnvironmentVariable("LV_VICC_PYTHONPATH"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("LV_VICC"),
                        {QStringLiteral("-t"), QStringLiteral("iso7816")});
        return m_process.waitForStarted(5000);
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
    static void WaitUntilEmpty()
    {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
            return;
        const QByteArray name = ReaderName().toUtf8();
        SCARD_READERSTATE state{};
        state.szReader = name.constData();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        for (int i = 0; i < 50; ++i) {
            if (SCardGetStatusChange(context, 100, &state, 1) == SCARD_S_SUCCESS) {
                if (state.dwEventState & SCARD_STATE_EMPTY) break;
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
            }
        }
        SCardReleaseContext(context);
    }

    QProcess m_process;
    int m_lock = -1;
};
