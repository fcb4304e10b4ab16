/*
 * Turns udev's USB plug and unplug messages into callbacks. Register opens the monitor and gives
 * its descriptor to a socket notifier, which has the event loop call ReadEvent when data waits.
 * Unregister takes this apart on destruction and after a start that failed halfway, leaving null
 * pointers, so Register can be tried again.
 */
#include "lumivane/integration/devices/dev_spy.h"

#include <QSocketNotifier>

#include <libudev.h>

LV_PUBLISHED(TDevSpy, TComponent) {}

TDevSpy::TDevSpy(TComponent *owner) : TComponent(owner)
{
    Register();
}

TDevSpy::~TDevSpy()
{
    Unregister();
}

bool TDevSpy::Register()
{
    if (m_monitor) return true;
    m_udev = udev_new();
    if (!m_udev) return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter has to be in place before receiving is enabled. Unregister copes with a monitor
    // that is still null, so one exit serves all three failures.
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        Unregister();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ReadEvent(); });
    return true;
}

void TDevSpy::Unregister()
{
    // The notifier goes first, because dropping the monitor closes the descriptor it watches.
    m_notifier.reset();
    if (m_monitor) udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev) udev_unref(m_udev);
    m_udev = nullptr;
}

void TDevSpy::ReadEvent()
{
    if (!m_monitor) return;
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device) return;
    const QString action = QString::fromUtf8(udev_device_get_action(device));
    const char *subsystem = udev_device_get_subsystem(device);
    const char *type = udev_device_get_devtype(device);
    const bool usbDevice =
        subsystem && type && qstrcmp(subsystem, "usb") == 0 && qstrcmp(type, "usb_device") == 0;
    const QString path = QString::fromUtf8(udev_device_get_syspath(device));
    // The action, the path and the usbDevice verdict are taken before this, because the strings
    // belong to the device.
    udev_device_unref(device);
    if (!usbDevice) return;
    const bool arrival = action == QLatin1String("add");
    if (!arrival && action != QLatin1String("remove")) return;
    m_deviceName = path;
    if (arrival) {
        if (OnArrival) OnArrival(this);
        if (OnDeviceArrived) OnDeviceArrived(path);
    } else {
        if (OnRemoval) OnRemoval(this);
        if (OnDeviceRemoved) OnDeviceRemoved(path);
    }
}

void InstallDeviceWatcher()
{
    RegisterClasses({TDevSpy::StaticClassInfo()});
    IntegrationServices().CreateDevSpy = [](TObject *) -> std::unique_ptr<IDevSpy> {
        return std::make_unique<TDevSpy>(nullptr);
    };
}
