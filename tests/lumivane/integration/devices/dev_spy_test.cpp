// The USB device watcher in a umockdev test bed (the test runs under umockdev-wrapper): devices
// added and removed in the bed reach the watcher as udev events.

// GLib's headers come before Qt's, which defines "signals" as a keyword.
#include <umockdev.h>

#include "lumivane/integration/devices/dev_spy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Each test gets its own mock device tree. Events reach the watcher through the Qt event loop,
// which the tests must run themselves.
class DevSpyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wrapper preloads a library that redirects device access to the test bed; without it
        // the watcher would not see the bed's devices. A skip leaves m_bed null, which TearDown
        // allows for.
        if (!qgetenv("LD_PRELOAD").contains("libumockdev-preload"))
            GTEST_SKIP() << "needs umockdev-wrapper";
        m_bed = umockdev_testbed_new();
    }
    void TearDown() override
    {
        if (m_bed) g_object_unref(m_bed);
    }
    // Runs the event loop until the condition holds or three seconds pass, then five rounds more
    // to catch surplus events. A condition that is always false uses the full time, which is how
    // tests show that nothing arrives.
    static void Settle(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Anything late would show up now.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    UMockdevTestbed *m_bed = nullptr;
};

TEST_F(DevSpyTest, AUsbDeviceAddedAndRemovedGivesBothEvents)
{
    // The watcher must be listening before the device is added, since the arrival is taken from
    // the event.
    TDevSpy spy(nullptr);
    ASSERT_TRUE(spy.Registered());
    QStringList log;
    // The name is read inside the callback, where it must already be that of the device being
    // reported.
    spy.OnArrival = [&](TObject *sender) {
        EXPECT_EQ(sender, &spy);
        log << QStringLiteral("in ") + spy.DeviceName();
    };
    spy.OnRemoval = [&](TObject *) { log << QStringLiteral("out ") + spy.DeviceName(); };
    QStringList busLog;
    spy.OnDeviceArrived = [&](const QString &device) { busLog << QStringLiteral("+") + device; };
    spy.OnDeviceRemoved = [&](const QString &device) { busLog << QStringLiteral("-") + device; };

    // Adding a device to the bed announces it.
    gchar *path = umockdev_testbed_add_device(m_bed, "usb", "usb1-2", nullptr, "idVendor", "04d8",
                                              "idProduct", "000a", nullptr, "DEVTYPE", "usb_device",
                                              "PRODUCT", "4d8/a/1", nullptr);
    ASSERT_NE(path, nullptr);
    const QString sysPath = QString::fromUtf8(path);
    // Waiting for the arrival first keeps the two events apart, so each callback reads its own
    // name.
    Settle([&] { return !log.isEmpty(); });
    umockdev_testbed_uevent(m_bed, path, "remove");
    Settle([&] { return log.size() >= 2; });
    g_free(path);

    EXPECT_EQ(log,
              (QStringList{QStringLiteral("in ") + sysPath, QStringLiteral("out ") + sysPath}));
    EXPECT_EQ(busLog, (QStringList{QStringLiteral("+") + sysPath, QStringLiteral("-") + sysPath}));
}

TEST_F(DevSpyTest, OtherDevicesAndActionsRaiseNothing)
{
    TDevSpy spy(nullptr);
    ASSERT_TRUE(spy.Registered());
    int events = 0;
    spy.OnArrival = [&](TObject *) { ++events; };
    spy.OnRemoval = [&](TObject *) { ++events; };
    gchar *disk = umockdev_testbed_add_device(m_bed, "block", "sdz", nullptr, "size", "1024",
                                              nullptr, "DEVTYPE", "disk", nullptr);
    ASSERT_NE(disk, nullptr);
    // This only announces a removal, so the watcher gets an add and a remove for the disk and must
    // ignore both.
    umockdev_testbed_uevent(m_bed, disk, "remove");
    Settle([] { return false; });
    EXPECT_EQ(events, 0) << "a block device";
    // Ignored devices must not leave their name behind either.
    EXPECT_TRUE(spy.DeviceName().isEmpty());
    // A USB device counts once; its change and its interface do not.
    gchar *usb = umockdev_testbed_add_device(m_bed, "usb", "usb3-1", nullptr, "idVendor", "1",
                                             nullptr, "DEVTYPE", "usb_device", nullptr);
    Settle([&] { return events > 0; });
    EXPECT_EQ(events, 1);
    EXPECT_EQ(spy.DeviceName(), QString::fromUtf8(usb));
    umockdev_testbed_uevent(m_bed, usb, "change");
    gchar *face = umockdev_testbed_add_device(m_bed, "usb", "usb3-1:1.0", usb, "bInterfaceClass",
                                              "03", nullptr, "DEVTYPE", "usb_interface", nullptr);
    umockdev_testbed_uevent(m_bed, face, "remove");
    // Waits the full time: the change, the interface's arrival and its removal must all leave the
    // count at one.
    Settle([] { return false; });
    EXPECT_EQ(events, 1);
    g_free(disk);
    g_free(face);
    g_free(usb);
}

TEST_F(DevSpyTest, TheProgramSlotMakesAWatcher)
{
    // Installing comes first, as it provides what CreateDevSpy then uses to build the concrete
    // watcher.
    InstallDeviceWatcher();
    std::unique_ptr<IDevSpy> made = CreateDevSpy(nullptr);
    // The casts reach past the interface to the concrete type; this check also protects the
    // dereference below.
    ASSERT_NE(dynamic_cast<TDevSpy *>(made.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<TDevSpy *>(made.get())->Registered());
}

} // namespace
