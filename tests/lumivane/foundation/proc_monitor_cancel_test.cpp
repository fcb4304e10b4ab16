// A monitor's walk stops before the next item once the program's idle meter has fired (the
// lock or the exit is due), as it does for a cancel.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/proc_monitors.h"
#include "platform/rtl/strings.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

TEST(ProcMonitorCancel, AFiredIdleMeterStopsTheWalk)
{
    SetClosingFlag(false);
    TIdleMeter *meter = GetIdleMeter();
    const auto saved = TCustomHook::ApplicationActive;
    TCustomHook::ApplicationActive = [] { return true; };
    meter->PostToApplication = [](int) {};
    const auto restore = qScopeGuard([&] {
        meter->SetLimits(0, 0);
        meter->PostToApplication = nullptr;
        TCustomHook::ApplicationActive = saved;
    });
    meter->SetLockTicks(TIdleMeter::kMinThreshold);
    ASSERT_FALSE(IdleMeterFired());

    TStringList items;
    for (const char *item : {"a", "b", "c", "d"}) items.Add(QString::fromLatin1(item));
    QStringList done;
    TListMonitor monitor(
        items,
        [&](const QString &text, TObject *, bool) {
            done << text;
            // The user left the program alone long enough for the lock.
            if (done.size() == 2)
                for (int i = 0; i < TIdleMeter::kMinThreshold; ++i) meter->Tick();
        },
        false);
    EXPECT_FALSE(monitor.IsCancelled());
    monitor.Run();
    EXPECT_TRUE(IdleMeterFired());
    EXPECT_TRUE(monitor.IsCancelled());
    EXPECT_EQ(done, (QStringList{"a", "b"}));

    // Unlocked, the meter is armed again and work goes on.
    meter->Rearm();
    EXPECT_FALSE(IdleMeterFired());
    EXPECT_FALSE(monitor.IsCancelled());
}

} // namespace
