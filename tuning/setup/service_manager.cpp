/*
 * Maps a service name to a systemd unit and systemd's answers to numeric states, and starts the
 * unit on request. The name has to be set before opening; opening checks that the service exists
 * and sets a flag, with no handle behind it. State queries and starting do not look at that flag.
 * For the database server IsServerRunning is asked before systemd, so it can count as running
 * where systemd does not. The static helpers each use a short-lived manager that closes itself on
 * return.
 */
#include "tuning/setup/service_manager.h"

#include "installtools/ibserver/interbase_server.h"
#include "platform/system/os_error.h"
#include "tuning/service/halvern_unit.h"

#include <QStringList>
#include <QThread>

#include <cerrno>

LV_PUBLISHED(TServiceManager, TComponent) {}

namespace {

// The state systemd reports for a unit.
int unitState(const QString &unit)
{
    if (!SystemdRuns()) return SERVICE_STOPPED;
    QString out;
    // The exit code is ignored because it is non-zero for an inactive unit as well; the printed
    // word tells the states apart. If the program could not be run, `out` stays empty and the unit
    // counts as stopped, as do words not listed below, such as "failed".
    RunServiceControl({QStringLiteral("is-active"), unit}, &out);
    if (out == QLatin1String("active")) return SERVICE_RUNNING;
    if (out == QLatin1String("activating") || out == QLatin1String("reloading"))
        return SERVICE_START_PENDING;
    if (out == QLatin1String("deactivating")) return SERVICE_STOP_PENDING;
    return SERVICE_STOPPED;
}

} // namespace

QString ServiceStateText(int state)
{
    switch (state) {
        case SERVICE_STOPPED:
            return QStringLiteral("The service is not running.");
        case SERVICE_START_PENDING:
            return QStringLiteral("The service is starting.");
        case SERVICE_STOP_PENDING:
            return QStringLiteral("The service is stopping.");
        case SERVICE_RUNNING:
            return QStringLiteral("The service is running.");
        case SERVICE_CONTINUE_PENDING:
            return QStringLiteral("The service continue is pending.");
        case SERVICE_PAUSE_PENDING:
            return QStringLiteral("The service pause is pending.");
        case SERVICE_PAUSED:
            return QStringLiteral("The service is paused.");
        default:
            return QStringLiteral("Unknown state condition");
    }
}

TServiceManager::TServiceManager(TComponent *owner) : TComponent(owner) {}

TServiceManager::~TServiceManager()
{
    // Closing an open manager calls OnMessage, and an exception from that handler would end the
    // program if it left the destructor.
    try {
        SetActive(false);
    } catch (...) {
        // Closing only forgets the service; nothing to report from a destructor.
    }
}

void TServiceManager::message(const QString &text)
{
    // Calling an empty std::function throws, so a manager without a handler has to be silent here.
    if (OnMessage) OnMessage(this, text);
}

bool TServiceManager::isServer() const
{
    return m_serviceName.compare(QLatin1String("InterBaseGuardian"), Qt::CaseInsensitive) == 0 ||
           m_serviceName.compare(QLatin1String("InterBaseServer"), Qt::CaseInsensitive) == 0;
}

QString TServiceManager::unit() const
{
    // Any name but the two server names leads to the tuning unit. Open() is what rejects unknown
    // names, so it belongs before State() or Start().
    return isServer() ? ServerSettings().Unit : QString::fromLatin1(kHalvernUnitName);
}

bool TServiceManager::exists() const
{
    if (m_serviceName.compare(QLatin1String(kHalvernServiceName), Qt::CaseInsensitive) == 0)
        return HalvernServiceExists();
    if (!isServer()) return false;
    const TServerSettings settings = ServerSettings();
    if (IsServerRunning(settings)) return true;
    if (!SystemdRuns()) return false;
    QString out;
    // Exit code 0 is not enough: "show" also succeeds for a unit systemd does not know and prints
    // "not-found", so the word is compared too.
    return RunServiceControl({QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                              QStringLiteral("--value"), settings.Unit},
                             &out) == 0 &&
           out == QLatin1String("loaded");
}

void TServiceManager::Open()
{
    if (m_serviceName.isEmpty())
        throw EOSError(EINVAL, QStringLiteral("The service name is invalid."));
    if (!exists())
        throw EOSError(ENOENT,
                       QStringLiteral("The specified service does not exist as an installed "
                                      "service (%1).")
                           .arg(m_serviceName));
    // Set before the message, so a handler sees Active() as true, and if it throws the destructor
    // still closes.
    m_open = true;
    message(ServiceStateText(State()));
}

void TServiceManager::Close()
{
    m_open = false;
    message(QStringLiteral("SCM Closed"));
}

void TServiceManager::SetActive(bool value)
{
    // A repeated call does nothing and sends no second message.
    if (value == m_open) return;
    if (value)
        Open();
    else
        Close();
}

int TServiceManager::State() const
{
    if (isServer() && IsServerRunning(ServerSettings(), 500)) return SERVICE_RUNNING;
    return unitState(unit());
}

bool TServiceManager::WaitForState(int state)
{
    // The pauses alone add up to 100 x 100 ms = 10 s before false is answered; the time of the
    // queries comes on top.
    for (int i = 0; i < 100; ++i) {
        if (State() == state) return true;
        QThread::msleep(100);
    }
    return false;
}

bool TServiceManager::Start()
{
    // This path sends no message.
    if (State() == SERVICE_RUNNING) return true;
    bool started = false;
    // Without systemd `started` stays false, since a server that answers has already returned
    // above.
    if (SystemdRuns()) {
        // The control program's own verdict does not matter: the state decides.
        RunServiceControl({QStringLiteral("start"), unit()});
        started = WaitForState(SERVICE_RUNNING);
    }
    message(started ? QStringLiteral("Service started") : QStringLiteral("Service start failed"));
    return started;
}

bool TServiceManager::OpenIfExists()
{
    if (m_serviceName.isEmpty()) return false;
    try {
        Open();
    } catch (const EOSError &e) {
        // These are the two codes Open() raises for a bad name or an absent service; any other
        // error is a real failure and goes on to the caller.
        if (e.ErrorCode() == EINVAL || e.ErrorCode() == ENOENT) return false;
        throw;
    }
    return true;
}

bool TServiceManager::ServiceExists(const QString &name)
{
    if (name.isEmpty()) return false;
    TServiceManager manager;
    manager.SetServiceName(name);
    return manager.OpenIfExists();
}

bool TServiceManager::StartServiceIfExists(const QString &name)
{
    if (name.isEmpty()) return false;
    TServiceManager manager;
    manager.SetServiceName(name);
    return manager.OpenIfExists() && manager.Start();
}
