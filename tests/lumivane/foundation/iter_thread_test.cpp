// The worker thread base without a user interface: what runs in which thread, completion,
// failures, the silent abort, early termination, Pause, and a database login asked for by a
// worker that the main thread answers.

#include "lumivane/foundation/iter_thread.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Needs a live QCoreApplication: the application object's thread is what counts as the main
// thread.
bool inMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Serves the main thread's queue until `done` holds or ten seconds have passed.
bool serveUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    // The condition is tested before the deadline and before any event is handled, so a condition
    // that already holds returns true without serving the queue. Blocking here instead, for
    // example with wait(), would hang a worker that is itself waiting for the main thread to run a
    // call.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A worker over a list: each item runs `Work` in the worker thread, then the base's step.
class TListThread : public TIterThread {
public:
    explicit TListThread(int items)
    {
        for (int i = 0; i < items; ++i) m_items.Add(QStringLiteral("item%1").arg(i));
        // The iterator walks m_items through a pointer and calls back into the virtual ItemDone,
        // so both the list and this object must outlive the walk.
        SetIterator(std::make_unique<TListIterator>(&m_items, [this] { ItemDone(); }));
    }
    // Waits here and not in the base, because Work, m_items and the counters are destroyed as soon
    // as this destructor's body ends, and a running worker would still be using them.
    ~TListThread() override { wait(); }

    std::function<void(int index)> Work;
    // Filled by the worker without a lock; the tests read it only after the thread has finished.
    std::vector<bool> ItemThreadIsMain;
    std::atomic<int> AfterIterateCalls{0};
    std::atomic<int> AfterErrorCalls{0};
    std::atomic<bool> AfterErrorInWorker{false};

protected:
    void ItemDone() override
    {
        ItemThreadIsMain.push_back(inMainThread());
        // Processed() already counts the current item, so the first item gives 1 - 1 = index 0. An
        // exception from Work skips the base's step below, but the item has been recorded above.
        if (Work) Work(Iterator()->Processed() - 1);
        TIterThread::ItemDone();
    }
    void AfterIterate() override { ++AfterIterateCalls; }
    void AfterError() override
    {
        ++AfterErrorCalls;
        AfterErrorInWorker = !inMainThread();
    }
    // The item total becomes the maximum of the progress bar: 20000 items give a maximum of 20000.
    int GetItemCount() override { return m_items.Count(); }

private:
    TStringList m_items;
};

class IterThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        // The two %s take the worker's Info1 and Info2, which the failure test finds in the
        // record's Arguments.
        prompts->Catalogue().Add("50024=Failed: %s %s");
    }
    // The prompter, the dialog slots and IsInteractive are global, so each is put back for the
    // next test.
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        DialogServices() = TDialogServiceSlots{};
        IsInteractive = false;
    }
    // Starts the thread and serves its calls until it has ended.
    void RunToEnd(TIterThread &thread)
    {
        thread.Resume();
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(serveUntil([&] { return thread.isFinished(); })) << "the worker hangs";
        // One more pass delivers events that were still queued when the thread was seen to be
        // finished.
        QCoreApplication::processEvents();
    }

    TPrompterDouble *prompts = nullptr;
};

TEST_F(IterThreadTest, ItemsRunInTheWorkerAndCompletionInTheMainThread)
{
    TListThread thread(5);
    int done = 0;
    bool doneInMain = false;
    TIterThread *sender = nullptr;
    std::vector<std::string> order;
    // Runs in the main thread while RunToEnd serves the queue, so it can write the test's locals
    // without a lock.
    thread.OnDone = [&](TIterThread *s) {
        ++done;
        doneInMain = inMainThread();
        sender = s;
        order.push_back("done");
    };
    thread.OnAfterDone = [&] { order.push_back("after"); };
    RunToEnd(thread);
    EXPECT_EQ(thread.ItemThreadIsMain, std::vector<bool>(5, false));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(doneInMain);
    EXPECT_EQ(sender, &thread);
    EXPECT_EQ(order, (std::vector<std::string>{"done", "after"}));
    // 1 stands for a walk that was not terminated, not for success: a failure and a silent abort
    // give 1 as well, and only termination gives 0.
    EXPECT_EQ(thread.ReturnValue(), 1);
    EXPECT_EQ(thread.AfterIterateCalls, 1);
    EXPECT_TRUE(prompts->Records.empty());
}

// A wait dialog that only counts: how far its bar stands and how often it was moved.
class TCountingWaitDialog : public IWaitDialog {
public:
    void SetCaption(const QString &) override {}
    void SetAnimation(int) override {}
    void SetInfo1(const QString &) override {}
    void SetInfo2(const QString &) override {}
    void SetProgressMax(int maximum) override { Maximum = maximum; }
    void SetProgress(int position) override
    {
        Position = position;
        ++Updates;
    }
    void Stop() override {}
    void SetWorkMethod(std::function<void()>) override {}
    void SetCancelFlag(bool *) override {}
    int ShowModal() override { return 0; }
    void Show() override {}
    void Close() override {}
    // Reports back the last position set, so code that reads the bar sees its own moves.
    int Progress() const override { return Position; }
    bool ProgressVisible() const override { return true; }
    void SetProgressVisible(bool) override {}
    void SetBroughtToFront(bool) override {}
    void SetThread(QThread *) override {}
    void PostClose() override {}
    void Hide() override {}
    void SetFreeOnClose() override {}
    // Hands out a real QObject, owned by the dialog, so a caller never gets null here.
    QObject *Window() override { return &WindowObject; }

    int Maximum = 0;
    int Position = 0;
    int Updates = 0;
    QObject WindowObject;
};

// Quick items move the bar a few times in all, not once each (every move waits for the main
// thread), and the bar still ends on the last item; slow items move it as they go.
TEST_F(IterThreadTest, TheProgressBarFollowsTheItemsWithoutAnUpdateForEach)
{
    // TearDown sets this flag back to false and clears the dialog slot filled below.
    IsInteractive = true;
    auto shown = std::make_unique<TCountingWaitDialog>();
    TCountingWaitDialog *dialog = shown.get();
    DialogServices().CreateWaitDialog = [&](QWidget *) -> std::unique_ptr<IWaitDialog> {
        // Moves the dialog out, so each run needs a new one: `shown` is captured by reference and
        // refilled before the second worker starts.
        return std::move(shown);
    };
    // Declared before the worker so that the dialog is destroyed after it and the counters can
    // still be read when the run is over.
    const std::unique_ptr<TCountingWaitDialog> owned(dialog); // the double never frees itself
    {
        TListThread quick(20000);
        RunToEnd(quick);
        EXPECT_EQ(dialog->Maximum, 20000);
        EXPECT_EQ(dialog->Position, 20000);
        // Fewer than 200 moves for 20000 items is less than one per 100 items, while the position
        // above still has to reach the last item.
        EXPECT_LT(dialog->Updates, 200);
    }

    shown.reset(new TCountingWaitDialog);
    TCountingWaitDialog *second = shown.get();
    const std::unique_ptr<TCountingWaitDialog> ownedSecond(second);
    TListThread slow(4);
    // 150 ms per item is meant to exceed the update interval, so four items give exactly four
    // moves.
    slow.Work = [](int) { QThread::msleep(150); };
    RunToEnd(slow);
    EXPECT_EQ(second->Position, 4);
    EXPECT_EQ(second->Updates, 4) << "items slower than the interval each show";
}

TEST_F(IterThreadTest, AFailureIsReportedInTheMainThreadWithoutOnDone)
{
    TListThread thread(5);
    thread.SetInfo1(QStringLiteral("Export"));
    thread.SetInfo2(QStringLiteral("orders"));
    thread.Work = [](int index) {
        // Index 2 is the third item, so three items are recorded and the last two of the five are
        // never visited.
        if (index == 2) throw Exception(QStringLiteral("Disk full"));
    };
    int done = 0;
    thread.OnDone = [&](TIterThread *) { ++done; };
    RunToEnd(thread);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(thread.ReturnValue(), 1);
    EXPECT_EQ(thread.ItemThreadIsMain.size(), 3u) << "the walk stops at the failure";
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50024}));
    EXPECT_EQ(prompts->Records[0].Arguments, (QStringList{"Export", "orders"}));
    EXPECT_EQ(prompts->Records[0].Detail, QStringLiteral("Disk full"));
    EXPECT_EQ(thread.Errors(), QStringLiteral("Disk full"));
    EXPECT_EQ(thread.AfterErrorCalls, 1);
    // AfterError runs in the worker, unlike OnDone, so an override must not touch objects that
    // belong to the main thread.
    EXPECT_TRUE(thread.AfterErrorInWorker);
    EXPECT_TRUE(thread.Iterator()->Stopped());
}

TEST_F(IterThreadTest, TheSilentAbortEndsQuietlyUnlessAnErrorWasPrepared)
{
    TListThread quiet(4);
    quiet.Work = [](int index) {
        // Ends the walk at the second item. No prompt appears and neither OnDone nor AfterError is
        // called, though the return value is still 1.
        if (index == 1) Abort();
    };
    int done = 0;
    quiet.OnDone = [&](TIterThread *) { ++done; };
    RunToEnd(quiet);
    EXPECT_EQ(quiet.ReturnValue(), 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(quiet.AfterErrorCalls, 0);

    TListThread prepared(4);
    // With this flag set, even an abort is reported. The detail is the exception's message, a
    // blank line and then the text given to SetErrors.
    prepared.SetErrorPrepared(true);
    prepared.SetErrors(QStringLiteral("Row 2 has no key"));
    prepared.Work = [](int index) {
        if (index == 1) throw EAbort(QStringLiteral("Operation aborted"));
    };
    RunToEnd(prepared);
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50024}));
    EXPECT_EQ(prompts->Records[0].Detail,
              QStringLiteral("Operation aborted\r\n\r\nRow 2 has no key"));
}

TEST_F(IterThreadTest, ATerminatedWorkerNeitherRunsNorCallsOnDone)
{
    TListThread thread(3);
    int done = 0;
    thread.OnDone = [&](TIterThread *) { ++done; };
    // Termination comes before the start. The thread still starts and ends, so RunToEnd does not
    // hang, and AfterIterate is still called once although no item ran.
    thread.Terminate();
    RunToEnd(thread);
    EXPECT_EQ(thread.ReturnValue(), 0);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(thread.ItemThreadIsMain.empty());
    EXPECT_EQ(thread.AfterIterateCalls, 1);
}

TEST_F(IterThreadTest, TerminationStopsTheWalkBeforeTheNextItem)
{
    TListThread thread(1000);
    std::atomic<int> seen{0};
    thread.Work = [&](int) {
        // The worker terminates itself on its third item. That item completes, the other 997 are
        // not visited, and the return value becomes 0.
        if (++seen == 3) thread.Terminate();
    };
    RunToEnd(thread);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(thread.ReturnValue(), 0);
}

TEST_F(IterThreadTest, PauseReturnsEarlyWhenTerminated)
{
    // Replaces the whole walk with one long Pause, so no iterator has to be set.
    class TSleeper : public TIterThread {
    public:
        // Written by the worker and read only after it has finished; -1 would mean that Pause
        // never returned.
        qint64 Slept = -1;
        std::atomic<bool> Sleeping{false};

    protected:
        void RunIterator() override
        {
            QElapsedTimer clock;
            clock.start();
            // Set after the clock has started, so the main thread's 120 ms delay falls entirely
            // within the measured time.
            Sleeping = true;
            Pause(5000);
            Slept = clock.elapsed();
        }
        int GetItemCount() override { return 0; }
    } sleeper;
    sleeper.Resume();
    // Without this wait, Terminate could arrive before Pause was entered and the test would not
    // show a pause being cut short.
    ASSERT_TRUE(serveUntil([&] { return bool(sleeper.Sleeping); }));
    QThread::msleep(120);
    sleeper.Terminate();
    ASSERT_TRUE(serveUntil([&] { return sleeper.isFinished(); }));
    // The termination comes at least 120 ms after the clock started, so 100 leaves a margin;
    // staying below 2000 shows that the 5000 ms were not slept out.
    EXPECT_GE(sleeper.Slept, 100);
    EXPECT_LT(sleeper.Slept, 2000) << "Pause ends within a slice of the termination";
}

TEST_F(IterThreadTest, AFreeOnTerminateWorkerFreesItself)
{
    // QPointer turns null when the object is destroyed, which is the only sign of the deletion
    // that can be read without touching a freed thread.
    QPointer<TListThread> thread = new TListThread(2);
    thread->SetFreeOnTerminate(true);
    thread->Resume();
    EXPECT_TRUE(serveUntil([&] {
        // processEvents does not handle deferred deletions when called outside an event loop, so
        // they are sent explicitly; otherwise the pointer would stay set until the deadline.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return thread.isNull();
    }));
}

TEST_F(IterThreadTest, SynchronizeRaisesTheMainThreadsFailureInTheWorker)
{
    QString caught;
    bool ranInMain = false;
    // A plain QThread shows that Synchronize does not depend on TIterThread.
    QThread *worker = QThread::create([&] {
        try {
            // The call runs in the main thread while serveUntil handles events. Its exception is
            // carried back and raised here, where the worker's own catch receives it.
            Synchronize([&] {
                ranInMain = inMainThread();
                throw Exception(QStringLiteral("main thread refused"));
            });
        } catch (const Exception &e) {
            caught = e.Message();
        }
    });
    worker->start();
    ASSERT_TRUE(serveUntil([&] { return worker->isFinished(); }));
    delete worker;
    EXPECT_TRUE(ranInMain);
    EXPECT_EQ(caught, QStringLiteral("main thread refused"));
}

// A worker that opens a server database: the engine asks for the login, which the main thread
// answers while the worker waits.
class TLoginThread : public TListThread {
public:
    TLoginThread() : TListThread(1)
    {
        // The database is created, opened and destroyed inside the worker's single item; only the
        // login question crosses to the main thread.
        Work = [this](int) {
            TDatabase db;
            db.SetDatabaseName(QStringLiteral("Accounts"));
            db.SetDriverName(QStringLiteral("INTRBASE"));
            // Names a loopback port where no server is expected, so a connection attempt fails
            // without needing a real database.
            db.Params().SetValues(QStringLiteral("SERVER NAME"),
                                  QStringLiteral("127.0.0.1/1:/nowhere.fdb"));
            db.Params().SetValues(QStringLiteral("USER NAME"), QStringLiteral("CLERK"));
            db.Open();
        };
    }
};

class WorkerLoginTest : public IterThreadTest {
protected:
    void SetUp() override
    {
        IterThreadTest::SetUp();
        // The engine is restarted for each test so that no session or open database is carried
        // over.
        ShutdownEngine();
        StartEngine(QString());
    }
    void TearDown() override
    {
        // The hook captures locals of the test body, which no longer exist at this point, so it is
        // removed before anything else runs.
        SetLoginDialogHook(nullptr);
        ShutdownEngine();
        IterThreadTest::TearDown();
    }
};

TEST_F(WorkerLoginTest, TheLoginIsAskedInTheMainThreadAndItsAnswerReachesTheWorker)
{
    bool askedInMain = false;
    QString askedDatabase;
    QString presetUser;
    SetLoginDialogHook([&](const QString &database, TStrings *login) {
        askedInMain = inMainThread();
        askedDatabase = database;
        // The login list arrives with the user name from the database's parameters, so a dialog
        // can show it already filled in.
        presetUser = login->Values(QStringLiteral("USER NAME"));
        return false; // the user cancels
    });
    TLoginThread thread;
    RunToEnd(thread);
    EXPECT_TRUE(askedInMain);
    EXPECT_EQ(askedDatabase, QStringLiteral("Accounts"));
    EXPECT_EQ(presetUser, QStringLiteral("CLERK"));
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50024}));
    EXPECT_TRUE(prompts->Records[0].Detail.contains(QStringLiteral("Cannot connect")))
        << "the cancel came back to the worker: " << prompts->Records[0].Detail.toStdString();

    // Answered: the worker goes on to connect (and meets the closed port).
    prompts->Records.clear();
    int asked = 0;
    SetLoginDialogHook([&](const QString &, TStrings *login) {
        ++asked;
        // The answer travels in the list itself: what the hook writes here is what the waiting
        // worker connects with.
        login->SetValues(QStringLiteral("PASSWORD"), QStringLiteral("secret"));
        return true;
    });
    TLoginThread answered;
    RunToEnd(answered);
    // A connection that fails after an answer does not bring up the question again.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50024}));
    // The cancelled login gave a "Cannot connect" text. Its absence shows that this failure came
    // from a later step, the connection attempt itself.
    EXPECT_FALSE(prompts->Records[0].Detail.contains(QStringLiteral("Cannot connect to database")))
        << prompts->Records[0].Detail.toStdString();
    // The password must not leak into the message shown to the user.
    EXPECT_FALSE(prompts->Records[0].Detail.contains(QStringLiteral("secret")));
}

} // namespace
