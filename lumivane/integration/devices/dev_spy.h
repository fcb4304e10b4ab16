#pragma once
// The device watcher: a udev monitor of USB devices, read through a socket notifier on the
// main thread. Each device added or removed sets DeviceName (the device's sys path) and then
// raises OnArrival or OnRemoval; other subsystems and actions raise nothing.

#include "lumivane/foundation/integration_services.h"
#include "platform/classes/component.h"

#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class TDevSpy : public TComponent, public IDevSpy {
    LV_CLASS(TDevSpy)

public:
    /// Registers at once.
    explicit TDevSpy(TComponent *owner);
    ~TDevSpy() override;

    /// Starts watching USB devices; true when the system accepted the monitor.
    bool Register();
    bool Registered() const { return m_monitor != nullptr; }
    QString DeviceName() const { return m_deviceName; }

    std::function<void(TObject *sender)> OnArrival;
    std::function<void(TObject *sender)> OnRemoval;

    /// Reads one waiting device event (the notifier calls it).
    void ReadEvent();

private:
    void Unregister();

    QString m_deviceName;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

/// Fills the integration slot CreateDevSpy with the watcher.
void InstallDeviceWatcher();
