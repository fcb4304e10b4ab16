// The bus's device watcher (made while a device task is set) and its workflow events.
#include "lumivane/model/bus/databus.h"

#include "scripted_task.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/nodes/node_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Exercises a bus through small test doubles: scripted tasks, a counted serial port, a serial spy,
// a task menu and a device watcher that logs its own life. The fixture puts a watcher factory into
// the shared integration services before it makes the bus. Each test then sets tasks on the bus's
// events, raises an event or feeds a text, and reads the tasks' run counts and parameters. The bus
// owns the tasks, so they go when it is freed. Port classes and the bus list are shared by the
// process, so a test that changes them puts them back at its end.
class TDeviceTask : public TScriptedTask {
    LV_CLASS(TDeviceTask)
public:
    explicit TDeviceTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TDeviceTask, TProTask) {}

// The integration layer's port as the bus sees it: counted opening, and texts the test
// "receives" through the hook the port list sets.
class TSerialPort : public TComponent, public ISerialPortControl {
    LV_CLASS(TSerialPort)
public:
    explicit TSerialPort(TComponent *owner) : TComponent(owner) {}
    // A port freed while still open must not stay in the shared list as a dangling pointer.
    ~TSerialPort() override { GetSerialPortList().Remove(this); }
    bool Open() override
    {
        // The count is tested before it rises, so the first opening enters the port in the list
        // and later ones just add a use.
        if (m_uses++ == 0) GetSerialPortList().Add(this);
        return true;
    }
    bool Close() override
    {
        // The check for a use left keeps a surplus Close from taking the count below zero. After
        // two openings the first Close goes from 2 to 1 and returns false; the second reaches 0,
        // takes the port off the list and returns true.
        if (m_uses > 0 && --m_uses == 0) GetSerialPortList().Remove(this);
        return m_uses == 0;
    }
    int Port() const override { return m_port; }
    void SetPort(int port) override { m_port = port; }
    int Uses() const { return m_uses; }
    void Receive(const QString &text)
    {
        if (OnReceiveText) OnReceiveText(this, text);
    }

private:
    int m_port = 0;
    int m_uses = 0;
};

LV_PUBLISHED(TSerialPort, TComponent) {}

// A serial spy: accepts a text when it starts with its prefix.
class TSpyTask : public TScriptedTask, public ISerialSpy {
    LV_CLASS(TSpyTask)
public:
    explicit TSpyTask(TComponent *owner) : TScriptedTask(owner)
    {
        // Judges the text last stored by SetSpyData, so the data must be handed over before the
        // task runs. With Prefix "#", "#4711" gives true and "no prefix" gives false.
        Action = [this] { SetResultValue(Variant(Data.startsWith(Prefix))); };
    }
    int SpyPort() const override { return Port; }
    bool SpyActive() const override { return Active; }
    void SetSpyData(const QString &data, bool flag) override
    {
        Data = data;
        Flag = flag;
    }
    int Port = 0;
    bool Active = true;
    QString Prefix;
    QString Data;
    // Starts as true so that finding it false later proves the delivery passed false.
    bool Flag = true;
};

LV_PUBLISHED(TSpyTask, TProTask) {}

// A task menu: its items are offered the search data in order.
class TTaskMenu : public TScriptedTask {
    LV_CLASS(TTaskMenu)
public:
    explicit TTaskMenu(TComponent *owner)
        : TScriptedTask(owner), m_items(std::make_unique<TTaskCollection>(this))
    {}
    TTaskCollection *Items() const { return m_items.get(); }
    // Assigns into the existing collection, so pointers got from Items stay valid and the menu
    // never takes over the one passed in.
    void SetItems(TTaskCollection *value) { m_items->Assign(value); }

private:
    std::unique_ptr<TTaskCollection> m_items;
};

LV_PUBLISHED(TTaskMenu, TProTask)
{
    c.Prop("Items", &Self::Items, &Self::SetItems);
}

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
        // Relies on one watcher at a time: a new one made before the old is freed would have its
        // pointer cleared here.
        m_log.Live = nullptr;
    }

private:
    TSpyLog &m_log;
};

class BusDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory captures the fixture, so it may stay installed no longer than the fixture
        // lives.
        IntegrationServices().CreateDevSpy = [this](TObject *) {
            return std::make_unique<TTestSpy>(log);
        };
        bus.reset(TDatabus::CreateNamed(nullptr));
    }
    void TearDown() override
    {
        // The bus goes first, because freeing a watcher it still holds writes to the log. The
        // factory is cleared afterwards so that no later test calls into a dead fixture.
        bus.reset();
        IntegrationServices().CreateDevSpy = nullptr;
    }
    TDeviceTask *AddTask(const char *name)
    {
        auto *task = new TDeviceTask(bus.get());
        task->SetName(QString::fromLatin1(name));
        return task;
    }

    // Declared before the bus, so it is destroyed after it; the watcher keeps a reference to it.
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
    // Setting the same task again, and then the second device event, must reuse the running
    // watcher.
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
    // The task was deleted without clearing the event, so the bus itself has to drop its pointer.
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

// Only a work flow as the OnExchange task hears of the bus's actions (tests/lumivane/tasks has
// the work flow's own filter); any other exchange task hears of none.
TEST_F(BusDevicesTest, WorkflowEventsPassOnlyToAWorkFlowExchangeTask)
{
    std::vector<int> events;
    // Records what gets through to the bus's own hook; the list staying empty shows that a refused
    // event stops before it.
    bus->OnWorkFlow = [&](const TProtoNode *, TWorkFlowEvent event) { events.push_back(event); };
    EXPECT_FALSE(bus->RaiseWorkflow(nullptr, wfeOpen)) << "no OnExchange task";
    bus->SetTaskEvent(bteOnExchange, AddTask("Exchange"));
    for (int event = 0; event <= 8; ++event)
        EXPECT_FALSE(bus->RaiseWorkflow(nullptr, TWorkFlowEvent(event))) << event;
    EXPECT_TRUE(events.empty());
}

TEST_F(BusDevicesTest, PortsAreFoundOrMadeAndOpenedWithACount)
{
    // With no port class registered there is nothing to create, so the open that follows quietly
    // leaves the list empty.
    EXPECT_EQ(NewSerialPort(bus.get(), 3), nullptr) << "no port class yet";
    OpenSerialPort(bus.get(), 3);
    EXPECT_EQ(GetSerialPortList().Count(), 0);

    RegisterClasses({TSerialPort::StaticClassInfo()});
    OpenSerialPort(bus.get(), 0);
    EXPECT_EQ(bus->FindComponent(QStringLiteral("SerialPort1")), nullptr) << "port 0 opens nothing";
    OpenSerialPort(bus.get(), 3);
    auto *port = dynamic_cast<TSerialPort *>(bus->FindComponent(QStringLiteral("SerialPort1")));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Port(), 3);
    EXPECT_EQ(port->Uses(), 1);
    // The list holds ports that are open, while FindSerialPort searches the bus's components. That
    // is why the last close empties the first and the second still finds the port.
    EXPECT_EQ(GetSerialPortList().Find(3), port);
    EXPECT_EQ(FindSerialPort(bus.get(), 3), port);

    // A second open of the same number uses the same port.
    OpenSerialPort(bus.get(), 3);
    EXPECT_EQ(port->Uses(), 2);
    EXPECT_EQ(bus->FindComponent(QStringLiteral("SerialPort2")), nullptr);
    CloseSerialPort(bus.get(), 3);
    EXPECT_EQ(GetSerialPortList().Find(3), port) << "still open once";
    CloseSerialPort(bus.get(), 3);
    EXPECT_EQ(GetSerialPortList().Find(3), nullptr);
    EXPECT_EQ(FindSerialPort(bus.get(), 3), port) << "the bus's own port component";
    EXPECT_EQ(FindSerialPort(bus.get(), 4), nullptr);
    // Registration outlasts the test; left in place, it would break the expectation above that no
    // port can be made.
    UnRegisterClass(TSerialPort::StaticClassInfo());
}

TEST_F(BusDevicesTest, ReceivedTextGoesToTheFirstAcceptingSpyOfThatPort)
{
    RegisterClasses({TSerialPort::StaticClassInfo()});
    GetDatabusList()->BringToFront(bus.get());
    std::vector<TSpyTask *> spies;
    // Creation order is the order in which the spies are offered a text, so the names must stay in
    // this sequence.
    for (const char *name : {"OtherPort", "Idle", "Rejects", "Accepts", "Later"}) {
        auto *spy = new TSpyTask(bus.get());
        spy->SetName(QString::fromLatin1(name));
        spy->Port = 2;
        spy->Prefix = QStringLiteral("#");
        spies.push_back(spy);
    }
    // Each of these three spies differs from the accepting one in a single condition: port,
    // activity or prefix.
    spies[0]->Port = 5;
    spies[1]->Active = false;
    spies[2]->Prefix = QStringLiteral("?");
    OpenSerialPort(bus.get(), 2);
    auto *port = dynamic_cast<TSerialPort *>(FindSerialPort(bus.get(), 2));
    ASSERT_NE(port, nullptr);

    // The first two spies are passed over without running. "Rejects" runs but wants "?", "Accepts"
    // matches "#", and "Later" is not reached.
    port->Receive(QStringLiteral("#4711"));
    EXPECT_EQ(spies[0]->Runs, 0) << "another port";
    EXPECT_EQ(spies[1]->Runs, 0) << "not active";
    EXPECT_EQ(spies[2]->Runs, 1);
    EXPECT_EQ(spies[3]->Runs, 1);
    EXPECT_EQ(spies[3]->Data, QStringLiteral("#4711"));
    EXPECT_FALSE(spies[3]->Flag);
    EXPECT_EQ(spies[3]->LastSender, bus.get());
    EXPECT_EQ(spies[4]->Runs, 0) << "the first acceptance ends the delivery";
    // No prefix matches here, so the text passes all three active spies of port 2, and "Later"
    // gets its first run.
    EXPECT_FALSE(DispatchSerialData(bus.get(), 2, QStringLiteral("no prefix")));
    EXPECT_EQ(spies[4]->Runs, 1);

    CloseSerialPort(bus.get(), 2);
    EXPECT_FALSE(port->OnReceiveText) << "a port off the list delivers nothing";
    // The bus leaves the shared list before TearDown frees it.
    GetDatabusList()->Remove(bus.get());
    UnRegisterClass(TSerialPort::StaticClassInfo());
}

TEST_F(BusDevicesTest, DataTasksAndTheSearchData)
{
    // Without a task nothing can accept the text, so the answer is false.
    EXPECT_FALSE(FeedDataTask(bus.get(), nullptr, QStringLiteral("x"), true));
    TDeviceTask *plain = AddTask("Plain");
    plain->Answer = Variant(true);
    EXPECT_TRUE(FeedDataTask(bus.get(), plain, QStringLiteral("4006381333931"), true));
    EXPECT_EQ(plain->ParamValue(0).AsString(), QStringLiteral("4006381333931"));
    EXPECT_TRUE(plain->ParamValue(1).AsBoolean());
    EXPECT_EQ(plain->LastSender, bus.get());

    EXPECT_FALSE(SearchData(bus.get(), QStringLiteral("x"))) << "no OnSearchData task";
    bus->SetTaskEvent(bteOnSearchData, plain);
    EXPECT_TRUE(SearchData(bus.get(), QStringLiteral("abc")));
    // One run came from FeedDataTask and one from the search; the search made before the event was
    // set ran nothing.
    EXPECT_EQ(plain->Runs, 2);

    // A task menu offers the text to its items in order until one accepts it.
    auto *menu = new TTaskMenu(bus.get());
    menu->SetName(QStringLiteral("Menu"));
    TDeviceTask *first = AddTask("First");
    first->Answer = Variant(false);
    TDeviceTask *second = AddTask("Second");
    second->Answer = Variant(true);
    TDeviceTask *third = AddTask("Third");
    menu->Items()->AddComponent(first);
    menu->Items()->AddComponent(second);
    menu->Items()->AddComponent(third);
    bus->SetTaskEvent(bteOnSearchData, menu);
    EXPECT_TRUE(SearchData(bus.get(), QStringLiteral("scan")));
    // The menu serves as a list here: its items run in its place, and the search ends at the
    // second, which answers true.
    EXPECT_EQ(menu->Runs, 0);
    EXPECT_EQ(first->Runs, 1);
    EXPECT_EQ(second->Runs, 1);
    EXPECT_EQ(third->Runs, 0);
    EXPECT_EQ(second->ParamValue(0).AsString(), QStringLiteral("scan"));
}

} // namespace
