// The bus's device watcher (made while a device task is set) and its workflow events.
#include "lumivane/model/databus.h"

#include "scripted_task.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/node_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class TDeviceTask : public TScriptedTask {
    LV_CLASS(TDeviceTask)
public:
    explicit TDeviceTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TDeviceTask, TProTask) {}

// The integration layer's watcher as the bus sees it: the test raises its events.
struct TSpyLog {
    int Made = 0;
    int Freed = 0;
    IDevSpy *Live = nullptr;
};

class TTestSpy : public IDevSpy {
public:
    explicit TTestSpy(TSpyLog &log) : m_log(log)
    {
        ++m_log.Made;
        m_log.Live = this;
    }
    ~TTestSpy() override
    {
        ++m_log.Freed;
        m_log.Live = nullptr;
    }

private:
    TSpyLog &m_log;
};

class BusDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntegrationServices().CreateDevSpy = [this](TObject *) {
            return std::make_unique<TTestSpy>(log);
        };
        bus.reset(TDatabus::CreateNamed(nullptr));
    }
    void TearDown() override
    {
        bus.reset();
        IntegrationServices().CreateDevSpy = nullptr;
    }
    TDeviceTask *AddTask(const char *name)
    {
        auto *task = new TDeviceTask(bus.get());
        task->SetName(QString::fromLatin1(name));
        return task;
    }

    TSpyLog log;
    std::unique_ptr<TDatabus> bus;
};

TEST_F(BusDevicesTest, TheWatcherLivesWhileADeviceTaskIsSet)
{
    TDeviceTask *attach = AddTask("Attach");
    TDeviceTask *detach = AddTask("Detach");
    EXPECT_FALSE(bus->HasDeviceWatcher());
    bus->SetTaskEvent(bteOnDeviceAttach, attach);
    EXPECT_TRUE(bus->HasDeviceWatcher());
    bus->SetTaskEvent(bteOnDeviceAttach, attach);
    bus->SetTaskEvent(bteOnDeviceDetach, detach);
    EXPECT_EQ(log.Made, 1) << "made only once";

    ASSERT_NE(log.Live, nullptr);
    log.Live->OnDeviceArrived(QStringLiteral("usb-stick"));
    EXPECT_EQ(attach->Runs, 1);
    EXPECT_EQ(attach->LastSender, bus.get());
    EXPECT_EQ(attach->ParamValue(0).AsString(), QStringLiteral("usb-stick"));
    log.Live->OnDeviceRemoved(QStringLiteral("card"));
    EXPECT_EQ(detach->Runs, 1);
    EXPECT_EQ(detach->ParamValue(0).AsString(), QStringLiteral("card"));
    EXPECT_EQ(attach->Runs, 1);

    bus->SetTaskEvent(bteOnDeviceAttach, nullptr);
    EXPECT_TRUE(bus->HasDeviceWatcher()) << "the detach task still needs it";
    bus->SetTaskEvent(bteOnDeviceDetach, nullptr);
    EXPECT_FALSE(bus->HasDeviceWatcher());
    EXPECT_EQ(log.Freed, 1);

    // A device task that is freed takes the watcher with it.
    bus->SetTaskEvent(bteOnDeviceDetach, detach);
    EXPECT_EQ(log.Made, 2);
    delete detach;
    EXPECT_EQ(bus->TaskEvent(bteOnDeviceDetach), nullptr);
    EXPECT_FALSE(bus->HasDeviceWatcher());
    EXPECT_EQ(log.Freed, 2);
}

TEST_F(BusDevicesTest, OtherTaskEventsMakeNoWatcher)
{
    bus->SetTaskEvent(bteOnLogin, AddTask("Login"));
    EXPECT_FALSE(bus->HasDeviceWatcher());
    EXPECT_EQ(log.Made, 0);
    IntegrationServices().CreateDevSpy = nullptr; // a program without a watcher
    bus->SetTaskEvent(bteOnDeviceAttach, AddTask("Attach"));
    EXPECT_FALSE(bus->HasDeviceWatcher());
}

TEST_F(BusDevicesTest, WorkflowEventsPassOnlyWithAnExchangeTaskAndUpToEventSeven)
{
    std::vector<int> events;
    bus->OnWorkFlow = [&](const TProtoNode *, TWorkFlowEvent event) { events.push_back(event); };
    EXPECT_FALSE(bus->RaiseWorkflow(nullptr, wfeOpen)) << "no OnExchange task";
    bus->SetTaskEvent(bteOnExchange, AddTask("Exchange"));
    for (int event = 0; event <= 8; ++event)
        EXPECT_EQ(bus->RaiseWorkflow(nullptr, TWorkFlowEvent(event)), event <= 7) << event;
    EXPECT_EQ(events, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

} // namespace
