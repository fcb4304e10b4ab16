// The program-wide list of buses: making and activation order, look-ups, and the ten-second
// timer (driven here by a hand-advanced clock) that runs the timed tasks of every open bus and
// looks for changes of their files.

#include "scripted_task.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names of the tasks that ran, in order of running. The tasks have no link to the fixture, so the
// record is global and SetUp has to empty it for each test.
std::vector<std::string> g_runs;

// The task kinds the timer tells apart by class: timed tasks, and any other task.
class TRecordingTask : public TScriptedTask {
    LV_CLASS(TRecordingTask)

public:
    explicit TRecordingTask(TComponent *owner) : TScriptedTask(owner) {}

protected:
    // The test with a failing task relies on this being called for a run whose Action throws as
    // well.
    void Ran() override { g_runs.push_back(Name().toStdString()); }
};

// Adds no behaviour: being of this class is the whole difference between a task the timer runs and
// a plain recording task, which it passes over.
class TTimedTask : public TRecordingTask {
    LV_CLASS(TTimedTask)
public:
    explicit TTimedTask(TComponent *owner) : TRecordingTask(owner) {}
};

// One level further down, to show that classes derived from a timed task are run by the timer too.
class TAlarmTask : public TTimedTask {
    LV_CLASS(TAlarmTask)
public:
    explicit TAlarmTask(TComponent *owner) : TTimedTask(owner) {}
};

LV_PUBLISHED(TRecordingTask, TProTask) {}
LV_PUBLISHED(TTimedTask, TRecordingTask) {}
LV_PUBLISHED(TAlarmTask, TTimedTask) {}

// The concrete type is returned so that a caller can set Action in the same expression. Being
// owned by the bus is enough for the timer to find the task; no event slot is filled.
template <class T>
T *AddTask(TDatabus *bus, const char *name)
{
    auto *task = new T(bus);
    task->SetName(QString::fromLatin1(name));
    return task;
}

// A bus that may run its timer: a root folder with one folder below it, opened.
std::unique_ptr<TDatabus> OpenBus(const char *name)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetName(QString::fromLatin1(name));
    // The folder matters: a bus with nothing below its root is among those the timer skips, as the
    // test with the "empty" bus shows.
    auto *folder = new TFolder(bus.get());
    folder->SetName(QStringLiteral("Folder"));
    folder->SetMasterNode(bus->RootFolder());
    bus->Open();
    return bus;
}

// The tests work on a list of their own, apart from the program's list, with a clock that moves
// only when a test advances it and a double that records prompts instead of showing them.
class BusListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_runs.clear();
        SetClosingFlag(false);
        m_prompts = TPrompterDouble::Install();
        m_list = std::make_unique<TDatabusList>();
        // The list takes over the timer and hands back a plain pointer to it. m_clock therefore
        // owns nothing and may be used only while m_list lives.
        m_clock =
            static_cast<TManualBusTimer *>(m_list->SetTimer(std::make_unique<TManualBusTimer>()));
    }
    void TearDown() override
    {
        // The closing flag is global and one test sets it. Left on, it would keep the timer from
        // working in whatever runs next.
        SetClosingFlag(false);
        TPrompterDouble::Uninstall();
    }

    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabusList> m_list;
    TManualBusTimer *m_clock = nullptr;
};

// ---- Order and look-ups --------------------------------------------------------------------------

TEST_F(BusListTest, EveryBusJoinsTheProgramListWhileItExists)
{
    TDatabusList *program = GetDatabusList();
    ASSERT_NE(program, nullptr);
    // Other buses may already be in the program's list, so the test counts from here. The new bus
    // is appended, which puts it at index "before".
    const int before = program->Count();
    TDatabus *made = nullptr;
    {
        TDatabus bus(nullptr);
        made = &bus;
        EXPECT_EQ(program->Count(), before + 1);
        EXPECT_EQ(program->Get(before), &bus);
        program->BringToFront(&bus);
        EXPECT_EQ(program->GetActiveBus(), &bus);
    }
    EXPECT_EQ(program->Count(), before);
    // The bus behind this pointer is gone. Only its address is compared; it must not be
    // dereferenced here.
    EXPECT_FALSE(program->Contains(made));
    EXPECT_NE(program->GetActiveBus(), made) << "a freed bus leaves the activation order too";
}

TEST_F(BusListTest, ActivationOrderAndNeighbours)
{
    TDatabus a(nullptr), b(nullptr), c(nullptr);
    for (TDatabus *bus : {&a, &b, &c}) m_list->Add(bus);
    // A null bus is ignored, so the count stays at three.
    m_list->Add(nullptr);
    EXPECT_EQ(m_list->Count(), 3);
    EXPECT_EQ(m_list->GetActiveBus(), nullptr) << "no bus was brought to the front";
    EXPECT_EQ(m_list->GetFirstActivated(), nullptr);

    m_list->BringToFront(&b);
    m_list->BringToFront(&a);
    // Traced: after b, a the activation order is b, a. Bringing b forward again drops its old
    // entry and gives a, b, so b is active and a is the first activated.
    m_list->BringToFront(&b);
    EXPECT_EQ(m_list->GetActiveBus(), &b);
    EXPECT_EQ(m_list->GetFirstActivated(), &a) << "b's first entry went when it came again";

    // Neighbours follow the order of adding (a, b, c), not the order of activation. The ends of
    // the list and a bus that is not in it answer null.
    EXPECT_EQ(m_list->GetLeftBus(&a), nullptr);
    EXPECT_EQ(m_list->GetLeftBus(&b), &a);
    EXPECT_EQ(m_list->GetRightBus(&b), &c);
    EXPECT_EQ(m_list->GetRightBus(&c), nullptr);
    TDatabus stranger(nullptr);
    EXPECT_EQ(m_list->GetLeftBus(&stranger), nullptr);
    EXPECT_EQ(m_list->GetRightBus(&stranger), nullptr);
    // With three buses the valid indexes are 0 to 2. An index outside them gives null instead of
    // an exception.
    EXPECT_EQ(m_list->Get(3), nullptr);
    EXPECT_EQ(m_list->Get(-1), nullptr);

    // Removal takes b out of both orders at once: the activation order falls back to a, and c
    // becomes the right-hand neighbour of a.
    m_list->Remove(&b);
    EXPECT_EQ(m_list->GetActiveBus(), &a);
    EXPECT_EQ(m_list->Count(), 2);
    EXPECT_EQ(m_list->GetRightBus(&a), &c);
}

TEST_F(BusListTest, LookUpsByRoleGuidAndOpening)
{
    TDatabus a(nullptr), b(nullptr);
    m_list->Add(&a);
    m_list->Add(&b);
    b.Role = 1;
    b.NewGUID();
    EXPECT_EQ(m_list->FindBusByRole(1), &b);
    EXPECT_EQ(m_list->FindBusByRole(2), nullptr);
    // The GUID is passed in lower case to show that the look-up ignores case.
    EXPECT_EQ(m_list->FindBusByGUID(b.GetGUID().toLower()), &b);
    EXPECT_EQ(m_list->FindBusByGUID(QStringLiteral("{none}")), nullptr);
    EXPECT_EQ(m_list->GetOpeningBus(), nullptr);
    b.SetState(bsOpening, true);
    EXPECT_EQ(m_list->GetOpeningBus(), &b);
}

TEST_F(BusListTest, CloseAllAndTerminateVisitEveryBusLastFirst)
{
    auto a = OpenBus("A");
    auto b = OpenBus("B");
    m_list->Add(a.get());
    m_list->Add(b.get());
    std::vector<std::string> heard;
    // Each entry is the letter of the bus followed by the code, so one vector shows both who was
    // told and in what order. Other codes are filtered out.
    TBusClient ca(a.get(), [&](TDatabus *, int code, TObject *) {
        if (code == bcTerminating || code == bcClosed) heard.push_back("A" + std::to_string(code));
    });
    TBusClient cb(b.get(), [&](TDatabus *, int code, TObject *) {
        if (code == bcTerminating || code == bcClosed) heard.push_back("B" + std::to_string(code));
    });
    m_list->BroadcastTerminate();
    EXPECT_EQ(heard, (std::vector<std::string>{"B42", "A42"}));
    // Emptied so that the front entry checked below comes from CloseAll and not from the terminate
    // broadcast.
    heard.clear();
    m_list->CloseAll();
    EXPECT_FALSE(a->IsOpened());
    EXPECT_FALSE(b->IsOpened());
    EXPECT_EQ(heard.front(), "B" + std::to_string(bcClosed));
}

// ---- The timer -----------------------------------------------------------------------------------

TEST_F(BusListTest, TimedTasksRunEveryTenSeconds)
{
    auto first = OpenBus("First");
    auto second = OpenBus("Second");
    m_list->Add(first.get());
    m_list->Add(second.get());
    AddTask<TTimedTask>(first.get(), "Tick1");
    AddTask<TRecordingTask>(first.get(), "Plain");
    AddTask<TAlarmTask>(first.get(), "Alarm1");
    AddTask<TTimedTask>(second.get(), "Tick2");

    EXPECT_EQ(m_clock->Interval(), 10000);
    EXPECT_TRUE(m_clock->Enabled()) << "the timer runs from the list's creation on";
    // 9999 ms must not fire and one more makes exactly 10000, which pins the interval at both
    // sides of the limit.
    m_clock->Advance(9999);
    EXPECT_TRUE(g_runs.empty());
    m_clock->Advance(1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"Tick1", "Alarm1", "Tick2"}))
        << "timed tasks (and their kinds) in list order, bus by bus";
    EXPECT_TRUE(m_clock->Enabled());
    g_runs.clear();
    m_clock->Advance(20000);
    // 20000 ms are two more ticks with three timed tasks each, hence six runs. With the first tick
    // the timer has fired three times.
    EXPECT_EQ(g_runs.size(), 6u);
    EXPECT_EQ(m_clock->Fired(), 3);
}

TEST_F(BusListTest, TimerSkipsBusesThatCannotRunIt)
{
    // Four buses, each with one reason to be skipped: closed, in the middle of saving, in design
    // mode, and open but without any folder below the root.
    auto closed = OpenBus("Closed");
    closed->Close();
    auto editing = OpenBus("Busy");
    editing->SetState(bsSaving, true);
    auto design = OpenBus("Design");
    design->EnterDesign();
    std::unique_ptr<TDatabus> empty(TDatabus::CreateNamed(nullptr));
    empty->Open();
    for (TDatabus *bus : {closed.get(), editing.get(), design.get(), empty.get()}) {
        m_list->Add(bus);
        AddTask<TTimedTask>(bus, "Tick");
    }
    m_clock->Advance(10000);
    EXPECT_TRUE(g_runs.empty());
    editing->SetState(bsSaving, false);
    m_clock->Advance(10000);
    // The tasks share one name, so a single entry is the proof: ending the save releases that bus,
    // while the other three are still skipped.
    EXPECT_EQ(g_runs, std::vector<std::string>{"Tick"});
}

TEST_F(BusListTest, ShuttingDownStopsTheWalkAndTheTimer)
{
    auto a = OpenBus("A");
    auto b = OpenBus("B");
    m_list->Add(a.get());
    m_list->Add(b.get());
    // The flag goes up while the walk is on its first bus. The walk must look at it between buses,
    // or "Never" would still run in the same tick.
    AddTask<TTimedTask>(a.get(), "Last")->Action = [] { SetClosingFlag(true); };
    AddTask<TTimedTask>(b.get(), "Never");
    m_clock->Advance(10000);
    EXPECT_EQ(g_runs, std::vector<std::string>{"Last"});
    EXPECT_FALSE(m_clock->Enabled()) << "the timer stays off while the program ends";
    m_clock->Advance(30000);
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(BusListTest, AFailingTaskIsShownAndTheTimerGoesOn)
{
    auto a = OpenBus("A");
    m_list->Add(a.get());
    AddTask<TTimedTask>(a.get(), "Fails")->Action = [] { throw Exception("disk gone"); };
    m_clock->Advance(10000);
    // The exception does not leave the timer; it becomes one prompt, with its text in the detail.
    // The assertion stops the test before Records[0] is read from an empty list.
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50045});
    EXPECT_TRUE(m_prompts->Records[0].Detail.contains(QLatin1String("disk gone")));
    EXPECT_TRUE(m_clock->Enabled());
    m_clock->Advance(10000);
    // The failing task is not switched off: it runs again at the next tick.
    EXPECT_EQ(g_runs.size(), 2u);
}

// A bus freed by timed work before its turn is not visited: the walk goes over a copy and
// skips buses that left the list.
TEST_F(BusListTest, ABusFreedDuringTheWalkIsSkipped)
{
    auto a = OpenBus("A");
    auto b = OpenBus("B");
    auto c = OpenBus("C");
    for (TDatabus *bus : {a.get(), b.get(), c.get()}) m_list->Add(bus);
    AddTask<TTimedTask>(a.get(), "FreesB")->Action = [&] {
        // The bus leaves the list before it is freed. The walk compares its copy with the list, so
        // a bus still listed after being freed would be visited through a dangling pointer.
        m_list->Remove(b.get());
        b.reset();
    };
    AddTask<TTimedTask>(b.get(), "InB");
    AddTask<TTimedTask>(c.get(), "InC");
    m_clock->Advance(10000);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"FreesB", "InC"}));
}

// Buses of worker threads belong to their threads: the main thread's timer leaves them alone.
TEST_F(BusListTest, BusesOfOtherThreadsAreNotVisited)
{
    auto mine = OpenBus("Mine");
    m_list->Add(mine.get());
    AddTask<TTimedTask>(mine.get(), "Mine");
    auto worker = OpenBus("Worker");
    AddTask<TTimedTask>(worker.get(), "Worker");
    // The worker bus is made and opened on the main thread like the other one. Only the call of
    // Add runs in the worker, and that is what marks the bus as belonging to another thread.
    std::unique_ptr<QThread> thread(QThread::create([&] { m_list->Add(worker.get()); }));
    thread->start();
    // The thread must have finished before the list is read here, otherwise the count and the walk
    // would race with Add.
    ASSERT_TRUE(thread->wait(5000));
    EXPECT_EQ(m_list->Count(), 2);
    m_clock->Advance(10000);
    EXPECT_EQ(g_runs, std::vector<std::string>{"Mine"});
    m_list->Remove(worker.get());
}

// A folder beside the test: bus files in the temporary folder are never tracked.
QString PermanentFolder(const char *name)
{
    const QString here = QDir::currentPath();
    // If the tests run from a folder below the temporary one, the home folder is used instead. The
    // check is made on a file name inside the folder. QTemporaryDir replaces the six X characters
    // to make the name unique.
    const QString base = IsInTempFolder(here + QStringLiteral("/x")) ? QDir::homePath() : here;
    return base + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("-XXXXXX");
}

TEST_F(BusListTest, TheTimerLooksForChangedBusFiles)
{
    QTemporaryDir folder(PermanentFolder("bus-list"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("watched.zqm"));
    {
        // The inner block closes the file, so its content is on disk before the stamp is taken.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first");
    }
    auto bus = OpenBus("Watched");
    bus->URL()->SetFullPath(path);
    bus->URL()->SetFileTrack(true);
    // The stamp is the state that later checks compare with. It is taken after the file is written
    // and the path is set, so the first tick finds no change.
    bus->URL()->StampFile();
    m_list->Add(bus.get());
    int changes = 0;
    TBusClient client(bus.get(), [&](TDatabus *, int code, TObject *) {
        if (code == bcFileChanged) ++changes;
    });
    m_clock->Advance(10000);
    EXPECT_EQ(changes, 0);
    {
        QFile file(path);
        // Appending makes the file grow from 5 to 14 bytes, so its size differs and the change
        // does not hang on the time stamp alone.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
    }
    // The clock now stands at 19000 ms, between the ticks at 10000 and 20000. The change is
    // reported only when the last 1000 ms complete the interval.
    m_clock->Advance(9000);
    EXPECT_EQ(changes, 0) << "seen at the next tick, not before";
    m_clock->Advance(1000);
    EXPECT_EQ(changes, 1);
}

} // namespace
