/*
 * Checks the queue that runs posted method calls later, from a timer in the event loop. PostCall
 * files a call under an object and arms the timer, and RunQueued works through the calls waiting
 * at that moment. TRecorder objects write each call to a journal, which shows what ran and in what
 * order. The queue and the closing flag are global, so the fixture frees the one and clears the
 * other around each test.
 */
#include "lumivane/foundation/proc_queue.h"

#include "lumivane/foundation/environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records its calls in a shared journal; can repost itself or throw when asked.
class TRecorder {
public:
    TRecorder(QString name, QStringList &journal) : FName(std::move(name)), FJournal(journal) {}
    ~TRecorder() { CancelQueuedCalls(this); }

    void First() { FJournal << FName + ".First"; }
    void Second() { FJournal << FName + ".Second"; }
    void Repost()
    {
        FJournal << FName + ".Repost";
        // Posts itself while it is being run, so the new entry must wait for the next round.
        GetProcQueue()->PostCall(this, &TRecorder::Repost);
    }
    void Raise()
    {
        FJournal << FName + ".Raise";
        throw std::runtime_error("call failed");
    }

private:
    QString FName;
    // The journal belongs to the fixture and so outlives the recorders, which are locals of the
    // test bodies.
    QStringList &FJournal;
};

class ProcQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeProcQueue();
        SetClosingFlag(false);
    }
    void TearDown() override
    {
        FreeProcQueue();
        SetClosingFlag(false);
        // The hook set by a test captures that test's local variables by reference, so it must not
        // remain after the test has ended.
        ApplicationExceptionHook = nullptr;
    }

    // Lets the event loop run until the queue is idle (or a generous limit passes).
    static void RunEventLoop()
    {
        QElapsedTimer clock;
        clock.start();
        // Events are processed at least once, then for as long as the timer is active. The limit
        // of 2000 ms ends the loop even if a call keeps posting itself.
        do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (GetProcQueue()->TimerActive() && clock.elapsed() < 2000);
    }

    QStringList journal;
};

TEST_F(ProcQueueTest, SameCallPostedThreeTimesRunsOnce)
{
    TRecorder a("A", journal);
    // A call with the same object and method is not added a second time, so the three posts leave
    // one entry.
    for (int i = 0; i < 3; ++i) GetProcQueue()->PostCall(&a, &TRecorder::First);
    EXPECT_EQ(GetProcQueue()->Count(), 1);
    RunEventLoop();
    EXPECT_EQ(journal, QStringList({"A.First"}));
    EXPECT_TRUE(GetProcQueue()->IsEmpty());
    EXPECT_FALSE(GetProcQueue()->TimerActive());
}

TEST_F(ProcQueueTest, RepostedCallMovesToTheEnd)
{
    TRecorder a("A", journal), b("B", journal);
    GetProcQueue()->PostCall(&a, &TRecorder::First);
    GetProcQueue()->PostCall(&b, &TRecorder::First);
    // A is already waiting, so this post moves its entry behind B instead of adding a third.
    GetProcQueue()->PostCall(&a, &TRecorder::First);
    RunEventLoop();
    EXPECT_EQ(journal, QStringList({"B.First", "A.First"}));
}

TEST_F(ProcQueueTest, DifferentMethodsOfOneObjectAreDistinctCalls)
{
    TRecorder a("A", journal);
    GetProcQueue()->PostCall(&a, &TRecorder::Second);
    GetProcQueue()->PostCall(&a, &TRecorder::First);
    RunEventLoop();
    EXPECT_EQ(journal, QStringList({"A.Second", "A.First"}));
}

TEST_F(ProcQueueTest, MovedEntryKeepsItsOwnInstance)
{
    // Same bound object and code, another instance: the pending entry stays as it was.
    TRecorder a("A", journal), other("Other", journal);
    GetProcQueue()->PostCall(&a, MakeQueuedCall(&a, &TRecorder::First));
    // If the new call took the place of the pending one, the journal would show Other.First.
    GetProcQueue()->PostCall(&a, MakeQueuedCall(&other, &TRecorder::First));
    ASSERT_EQ(GetProcQueue()->Count(), 1);
    EXPECT_EQ(GetProcQueue()->Items(0).Method().Instance, &a);
    RunEventLoop();
    EXPECT_EQ(journal, QStringList({"A.First"}));
}

TEST_F(ProcQueueTest, NullObjectOrEmptyMethodIsIgnored)
{
    TRecorder a("A", journal);
    GetProcQueue()->PostCall(nullptr, MakeQueuedCall(&a, &TRecorder::First));
    GetProcQueue()->PostCall(&a, TQueuedCall{});
    EXPECT_TRUE(GetProcQueue()->IsEmpty());
    EXPECT_FALSE(GetProcQueue()->TimerActive());
}

TEST_F(ProcQueueTest, SelfPostingCallRunsOncePerTick)
{
    TRecorder a("A", journal);
    GetProcQueue()->PostCall(&a, &TRecorder::Repost);
    // Only the entries present at the start are run. If the repost were taken up in the same
    // round, this call would never return.
    GetProcQueue()->RunQueued();
    EXPECT_EQ(journal, QStringList({"A.Repost"}));
    EXPECT_EQ(GetProcQueue()->Count(), 1);
    EXPECT_TRUE(GetProcQueue()->TimerActive());
    GetProcQueue()->RunQueued();
    EXPECT_EQ(journal.size(), 2);
    // Removing the last entry also stops the timer, so an empty queue causes no further ticks.
    CancelQueuedCalls(&a);
    EXPECT_FALSE(GetProcQueue()->TimerActive());
}

TEST_F(ProcQueueTest, CancelRemovesOnlyThatObjectsCalls)
{
    TRecorder b("B", journal);
    {
        TRecorder a("A", journal);
        GetProcQueue()->PostCall(&a, &TRecorder::First);
        GetProcQueue()->PostCall(&b, &TRecorder::First);
        GetProcQueue()->PostCall(&a, &TRecorder::Second);
    } // a's destructor cancels its calls: nothing may run on a freed object
    EXPECT_EQ(GetProcQueue()->Count(), 1);
    RunEventLoop();
    EXPECT_EQ(journal, QStringList({"B.First"}));
}

TEST_F(ProcQueueTest, CancelWithoutQueueDoesNotCreateIt)
{
    int dummy = 0;
    // SetUp has freed the queue, so a cancel finds nothing to do and must not bring a new one into
    // being.
    CancelQueuedCalls(&dummy);
    EXPECT_FALSE(ProcQueueExists());
}

TEST_F(ProcQueueTest, NothingRunsWhileTheProgramIsClosing)
{
    TRecorder a("A", journal);
    GetProcQueue()->PostCall(&a, &TRecorder::First);
    SetClosingFlag(true);
    // With the flag set, the run leaves the entry in place and stops the timer, so no more ticks
    // follow.
    GetProcQueue()->RunQueued();
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(GetProcQueue()->Count(), 1); // entries stay queued
    EXPECT_FALSE(GetProcQueue()->TimerActive());
    GetProcQueue()->PostCall(&a, &TRecorder::Second); // posting does not re-arm while closing
    EXPECT_FALSE(GetProcQueue()->TimerActive());
}

TEST_F(ProcQueueTest, RaisingCallDropsTheRestOfItsBatch)
{
    TRecorder a("A", journal), b("B", journal), c("C", journal);
    GetProcQueue()->PostCall(&a, &TRecorder::First);
    GetProcQueue()->PostCall(&b, &TRecorder::Raise);
    GetProcQueue()->PostCall(&c, &TRecorder::First);
    // Called directly, RunQueued passes the exception on to its caller. The waiting call of C is
    // lost with the batch, which is why the queue is empty afterwards.
    EXPECT_THROW(GetProcQueue()->RunQueued(), std::runtime_error);
    EXPECT_EQ(journal, QStringList({"A.First", "B.Raise"}));
    EXPECT_TRUE(GetProcQueue()->IsEmpty());
    GetProcQueue()->PostCall(&c, &TRecorder::Second); // later calls still run
    RunEventLoop();
    EXPECT_EQ(journal.last(), "C.Second");
}

TEST_F(ProcQueueTest, ExceptionInTimerTickGoesToTheApplicationHandler)
{
    TRecorder a("A", journal);
    QString handled;
    // In a timer tick there is no caller to catch the error, so it arrives here as an
    // exception_ptr. It has to be rethrown before its text can be read.
    ApplicationExceptionHook = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            handled = e.what();
        }
    };
    GetProcQueue()->PostCall(&a, &TRecorder::Raise);
    RunEventLoop();
    EXPECT_EQ(handled, "call failed");
    EXPECT_EQ(journal, QStringList({"A.Raise"}));
}

} // namespace
