#pragma once
// The services of this machine as the service setup sees them. "Halvern" is the tuning
// service's unit (halvern_unit.h): it exists when its unit file does. "InterBaseGuardian" and
// "InterBaseServer" both stand for the Firebird server's unit, which runs the server with its
// guardian: it exists when the server answers on its host and port, or when systemd runs and
// knows the unit; it runs when the server answers. Starting goes through the service control
// program ("systemctl" by default), so without systemd only a server that answers already
// counts as started.

#include "platform/classes/component.h"

#include <QString>
#include <functional>

/// Service states as the service control manager numbers them.
enum : int {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
    SERVICE_CONTINUE_PENDING = 5,
    SERVICE_PAUSE_PENDING = 6,
    SERVICE_PAUSED = 7,
};

/// The text of a state code ("Unknown state condition" for others).
QString ServiceStateText(int state);

class TServiceManager : public TComponent {
    LV_CLASS(TServiceManager)

public:
    explicit TServiceManager(TComponent *owner = nullptr);
    /// Closes when open.
    ~TServiceManager() override;

    QString ServiceName() const { return m_serviceName; }
    void SetServiceName(const QString &name) { m_serviceName = name; }
    /// Step and state texts.
    std::function<void(TObject *sender, const QString &text)> OnMessage;

    /// Opens the service; raises EOSError ENOENT for a service that does not exist and EINVAL
    /// for an empty name; then sends the state's text.
    void Open();
    /// "SCM Closed".
    void Close();
    bool Active() const { return m_open; }
    void SetActive(bool value);
    /// The state now (SERVICE_STOPPED...).
    int State() const;
    /// Up to 100 queries of the state, 100 ms apart; true when it reached `state`.
    bool WaitForState(int state);
    /// True at once when running; else starts the service and waits for it to run. Sends
    /// "Service started" or "Service start failed".
    bool Start();
    /// False for an empty name or a service that does not exist; otherwise opens it.
    bool OpenIfExists();

    /// Whether the service exists, through a manager of its own.
    static bool ServiceExists(const QString &name);
    /// Starts the service when it exists; false when it does not or does not start.
    static bool StartServiceIfExists(const QString &name);

private:
    void message(const QString &text);
    bool isServer() const;
    bool exists() const;
    QString unit() const;

    QString m_serviceName;
    bool m_open = false;
};
