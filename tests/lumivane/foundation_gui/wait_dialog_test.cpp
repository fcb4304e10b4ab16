// The wait dialog with the monitors and the worker threads that drive it, offscreen: what the
// dialog shows, Cancel from the dialog, modal walks over lists, files and SQLite rows, and a
// worker thread whose dialog closes when it ends or stops it when the user cancels.

#include "lumivane/foundation_gui/wait_dialog.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/iter_thread.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Takes the thread that the application object belongs to as the main one.
bool inMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the event loop by hand until done() holds. After ten seconds it returns false, so a worker
// that hangs fails the test and does not block it. done() is asked before the deadline is checked,
// so a condition that already holds returns true at once.
bool serveUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents leaves deferred deletions pending when no event loop is running, so they
        // are sent explicitly. Conditions that wait for a thread or dialog to free itself depend
        // on this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gives the worker thread some time and keeps the loop from spinning.
        QThread::msleep(1);
    }
    return true;
}

// The visible wait dialogs.
QList<TWaitDialog *> shownDialogs()
{
    QList<TWaitDialog *> shown;
    for (TWaitDialog *dialog : TWaitDialog::OpenDialogs())
        if (dialog->isVisible()) shown << dialog;
    return shown;
}

// Finds a part of the dialog by its object name and type, which ties the names used in the tests
// to those set in the dialog; null when nothing matches.
template <typename T>
T *child(TWaitDialog *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

std::unique_ptr<TStringList> numberedList(int count)
{
    // Entries count from 1, so ten of them run from "entry 1" to "entry 10".
    auto list = std::make_unique<TStringList>();
    for (int i = 1; i <= count; ++i) list->Add(QStringLiteral("entry %1").arg(i));
    return list;
}

// Gives each test fresh service slots with the wait dialog services, a prompter double and a
// cleared cancel flag. All of these are global, so TearDown takes the services and the double out
// again and also resets the interactive flag that a derived fixture sets.
class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogServices() = TDialogServiceSlots{};
        InstallWaitDialogServices();
        prompts = TPrompterDouble::Install();
        WaitDialogCancelled = false;
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        DialogServices() = TDialogServiceSlots{};
        IsInteractive = false;
        // Dialogs that are freed later get time to go, so that none is still listed when the next
        // test counts the open ones.
        serveUntil([] { return TWaitDialog::OpenDialogs().isEmpty(); });
    }

    TPrompterDouble *prompts = nullptr;
};

TEST_F(WaitDialogTest, ShowsItsTextsAndKeepsCaptionsApart)
{
    TWaitDialog first;
    first.Show();
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Copying")) << "an empty caption";
    EXPECT_EQ(first.AnimationKind(), kAnimationCopyFile);
    EXPECT_EQ(child<QPushButton>(&first, "btnCancel")->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(first.Animating());
    EXPECT_TRUE(IsWaitDialogShown());

    TWaitDialog second;
    second.SetInfo1(QStringLiteral("orders.db"));
    // A maximum of 0 selects the searching animation and a positive one the copying animation
    // again, so the kind follows the value set last.
    second.SetProgressMax(0);
    EXPECT_EQ(second.AnimationKind(), kAnimationFindFolder);
    second.SetProgressMax(40);
    EXPECT_EQ(second.AnimationKind(), kAnimationCopyFile);
    second.Show();
    // Neither dialog was given a caption, so both fall back to the same text and the second one
    // gets a number.
    EXPECT_EQ(second.windowTitle(), QStringLiteral("Copying (2)"));
    EXPECT_EQ(child<QLabel>(&second, "Info1")->text(), QStringLiteral("orders.db"));
    EXPECT_EQ(child<QProgressBar>(&second, "Progress")->maximum(), 40);

    // 400 characters are wider than the frame. The label shows a shortened form, while Info2Text
    // still returns the full text.
    QString longText(400, QLatin1Char('x'));
    second.SetInfo2(longText);
    EXPECT_EQ(second.Info2Text(), longText);
    EXPECT_LT(child<QLabel>(&second, "Info2")->text().size(), longText.size())
        << "a long info line is shortened to its frame";

    second.Stop();
    EXPECT_FALSE(second.Animating());

    // Closes the stopped dialog as well as the running one; a stopped animation does not take a
    // dialog out of the list.
    CloseAllWaitDialogs();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_FALSE(IsWaitDialogShown());
}

TEST_F(WaitDialogTest, ClosingSetsTheCancelFlagOnce)
{
    bool cancelled = false;
    TWaitDialog dialog;
    // The dialog writes through this pointer when it closes, so the flag is declared before the
    // dialog and outlives it.
    dialog.SetCancelFlag(&cancelled);
    dialog.Show();
    child<QPushButton>(&dialog, "btnCancel")->click();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(WaitDialogCancelled) << "only a dialog with a work method sets the global flag";
}

TEST_F(WaitDialogTest, ListWalkShowsProgressAndClosesAtTheEnd)
{
    const auto items = numberedList(10);
    QStringList seen;
    int progressAtLast = -1;
    QString caption;
    const bool result = IterateListModal(
        QStringLiteral("Sending"), QString(), QStringLiteral("to the printer"), *items,
        [&](const QString &text, TObject *, bool cancelled) {
            EXPECT_FALSE(cancelled);
            seen << text;
            const auto shown = shownDialogs();
            // A failed ASSERT returns from this lambda only, so it ends the current item's call
            // and not the walk.
            ASSERT_EQ(shown.size(), 1);
            caption = shown[0]->windowTitle();
            progressAtLast = child<QProgressBar>(shown[0], "Progress")->value();
        },
        true);
    EXPECT_TRUE(result);
    EXPECT_EQ(seen.size(), 10);
    EXPECT_EQ(seen.first(), QStringLiteral("entry 1"));
    EXPECT_EQ(caption, QStringLiteral("Sending"));
    EXPECT_EQ(progressAtLast, 10) << "the bar moves before each item's method";
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(WaitDialogTest, CancelFromTheDialogStopsAListWalk)
{
    const auto items = numberedList(50);
    int calls = 0;
    const bool result = IterateListModal(
        QStringLiteral("Sending"), QString(), QString(), *items,
        [&](const QString &, TObject *, bool) {
            // The click lands during the third call. That call still finishes, and the walk sees
            // the cancel before it takes the fourth item, hence 3 calls for 50 items.
            if (++calls == 3) child<QPushButton>(shownDialogs().at(0), "btnCancel")->click();
        },
        false);
    EXPECT_FALSE(result) << "the user pressed Cancel";
    EXPECT_EQ(calls, 3) << "the walk ends before the next item";
    // The walk reads its cancel from this global flag, which the dialog sets because it has a work
    // method; it stays set after the walk has ended.
    EXPECT_TRUE(WaitDialogCancelled);
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(WaitDialogTest, ShortListsRunWithoutADialog)
{
    TStringList empty;
    int calls = 0;
    // An empty list gives false without calling the method. A cancelled walk gives false too, so
    // the result alone does not tell a caller which of the two happened.
    EXPECT_FALSE(IterateListModal(
        QString(), QString(), QString(), empty, [&](const QString &, TObject *, bool) { ++calls; },
        false));
    EXPECT_EQ(calls, 0);

    const auto one = numberedList(1);
    WaitDialogCancelled = true; // left over from an earlier dialog: not this run's cancel
    bool dialogSeen = false;
    EXPECT_TRUE(IterateListModal(
        QString(), QString(), QString(), *one,
        [&](const QString &, TObject *, bool) {
            ++calls;
            dialogSeen = !shownDialogs().isEmpty();
        },
        false));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dialogSeen);
}

TEST_F(WaitDialogTest, AFailureInAModalWalkClosesTheDialogAndPassesOn)
{
    const auto items = numberedList(5);
    // The failure comes in mid-walk, at the second of five items. The dialog has to be closed on
    // the way out, and the caller gets the exception with its type unchanged.
    EXPECT_THROW(IterateListModal(
                     QStringLiteral("Sending"), QString(), QString(), *items,
                     [](const QString &text, TObject *, bool) {
                         if (text == QLatin1String("entry 2")) throw std::runtime_error("jam");
                     },
                     false),
                 std::runtime_error);
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(WaitDialogTest, WaitMonitorRunsItsWorkOnceAndHidesTheBarWithoutSteps)
{
    int runs = 0;
    // Starts as true, so the false expected below can come only from the work itself.
    bool barVisible = true;
    // The work runs while the dialog is up and ShowModal has not returned yet, so what the dialog
    // shows has to be noted here and checked afterwards.
    TWaitMonitor monitor([&] {
        ++runs;
        barVisible = shownDialogs().at(0)->ProgressVisible();
    });
    // With no steps there is no progress to count, so the bar is hidden and not shown empty.
    monitor.SetStep(0);
    monitor.ShowModal();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(barVisible);
    EXPECT_TRUE(shownDialogs().isEmpty());

    int calls = 0;
    TCallBackMonitor callback([&] {
        ++calls;
        EXPECT_EQ(shownDialogs().size(), 1);
    });
    callback.SetCaption(QStringLiteral("Mailing"));
    // The callback is the whole work here: when it returns, the monitor closes the dialog itself,
    // and that close must not be taken for the user's cancel.
    callback.RunWithDialog();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(callback.Cancelled()) << "a close by the monitor is no cancel";
    EXPECT_TRUE(shownDialogs().isEmpty());
}

// Adds a temporary folder with three .zqm files, one of them in a subfolder, and a .txt file that
// the walks have to pass over.
class FileWalkTest : public WaitDialogTest {
protected:
    void SetUp() override
    {
        WaitDialogTest::SetUp();
        for (const char *name : {"one.zqm", "two.zqm", "three.txt", "sub/four.zqm"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            // The folder must exist before a file in it can be opened for writing. This matters
            // for sub/four.zqm; for the others mkpath finds the folder in place and still
            // succeeds.
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QTemporaryDir m_dir;
};

TEST_F(FileWalkTest, IterateFilesModalVisitsBusFilesAndAMethodMayCancel)
{
    QStringList seen;
    int maximum = -1;
    QString caption;
    EXPECT_TRUE(IterateFilesModal(m_dir.path(), true, [&](const QString &file, bool &) {
        seen << QFileInfo(file).fileName();
        const auto shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1);
        maximum = child<QProgressBar>(shown[0], "Progress")->maximum();
        caption = shown[0]->windowTitle();
    }));
    // The order is checked too: the files of the top folder come first and the one from the
    // subfolder last, while three.txt does not match.
    EXPECT_EQ(seen, (QStringList{"one.zqm", "two.zqm", "four.zqm"}));
    EXPECT_EQ(maximum, 3) << "the bar's maximum is the number of files found";
    EXPECT_EQ(caption, QStringLiteral("Examine %1 Files").arg(ProgramName()));

    seen.clear();
    IterateFilesModal(m_dir.path(), true, [&](const QString &file, bool &cancelled) {
        seen << QFileInfo(file).fileName();
        // The method cancels through its reference parameter, without the dialog's button. The
        // walk finishes this file and stops before the second.
        cancelled = true;
    });
    EXPECT_EQ(seen, (QStringList{"one.zqm"}));
    EXPECT_TRUE(shownDialogs().isEmpty());
}

// Writes 30 numbered rows into a new SQLite file through the driver and then opens the same file
// as an engine table. The engine is started before the driver is looked up, and TearDown closes
// the table before the engine goes down.
class RowWalkTest : public WaitDialogTest {
protected:
    void SetUp() override
    {
        WaitDialogTest::SetUp();
        // Shut down first, so that StartEngine begins afresh even if the engine was already
        // running.
        ShutdownEngine();
        StartEngine(QString());
        const QString path = m_dir.filePath(QStringLiteral("rows.sqlite"));
        TSqlDriver *driver = FindSqlDriver(QStringLiteral("SQLITE"));
        const TConnectParams params{{QStringLiteral("PATH"), path}};
        driver->CreateDatabase(params);
        auto conn = driver->Connect(params);
        conn->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"));
        for (int i = 1; i <= 30; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO t (id, name) VALUES (?, ?)"),
                          {i, QStringLiteral("name%1").arg(i)});
        // Gives up the connection that wrote the rows before the table opens the same file.
        conn.reset();
        m_table.SetDatabaseName(path);
        m_table.SetTableName(QStringLiteral("t"));
        m_table.Open();
    }
    void TearDown() override
    {
        m_table.Close();
        ShutdownEngine();
        WaitDialogTest::TearDown();
    }
    // Reads the ids in table order from the first row. This moves the cursor to the end, so a
    // caller must not count on its earlier position.
    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (m_table.First(); !m_table.Eof(); m_table.Next())
            ids.push_back(m_table.FieldByName(QStringLiteral("id"))->AsInteger());
        return ids;
    }
    // Moves the cursor to the row with this id and takes its bookmark. Building a list of
    // bookmarks moves the cursor each time, so a bookmark has to stay usable after the cursor has
    // left its row.
    QByteArray BookmarkOf(int id)
    {
        EXPECT_TRUE(m_table.Locate(QStringLiteral("id"), id));
        return m_table.GetBookmark();
    }

    QTemporaryDir m_dir;
    TTable m_table;
};

TEST_F(RowWalkTest, DeleteRowsModalDeletesTheSelectionOrEveryRow)
{
    // With bookmarks only the rows they name are deleted, here 4 and 9, which leaves 28 of the 30.
    DeleteRowsModal(&m_table, {BookmarkOf(4), BookmarkOf(9)}, QStringLiteral("t"));
    std::vector<int> expected;
    for (int i = 1; i <= 30; ++i)
        if (i != 4 && i != 9) expected.push_back(i);
    EXPECT_EQ(Ids(), expected);

    QString caption;
    QString info2;
    int rows = 0;
    // An empty selection means the whole table. The method given here deletes each row itself, in
    // place of the default deletion used above, and is called once for each of the 28 rows left.
    DeleteRowsModal(&m_table, {}, QStringLiteral("t"), [&] {
        const auto shown = shownDialogs();
        if (!shown.isEmpty()) {
            caption = shown[0]->windowTitle();
            info2 = shown[0]->Info2Text();
        }
        ++rows;
        m_table.Delete();
    });
    EXPECT_EQ(rows, 28);
    EXPECT_EQ(caption, QStringLiteral("Table Erasing"));
    EXPECT_FALSE(info2.isEmpty());
    EXPECT_TRUE(Ids().empty());
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(RowWalkTest, IterateRowsModalShowsTheDisplayFieldAndStopsOnCancel)
{
    std::vector<int> ids;
    QStringList info2;
    IterateRowsModal(
        &m_table, {}, QStringLiteral("Checking"),
        [&] {
            ids.push_back(m_table.FieldByName(QStringLiteral("id"))->AsInteger());
            info2 << shownDialogs().at(0)->Info2Text();
            // Pressed during the fifth row, which is still completed; the sixth is not visited.
            if (ids.size() == 5) child<QPushButton>(shownDialogs().at(0), "btnCancel")->click();
        },
        QStringLiteral("t"), QString(), false, true, false, false);
    // This walk starts at the last row and goes backwards, so five calls give the ids 30 down to
    // 26.
    EXPECT_EQ(ids, (std::vector<int>{30, 29, 28, 27, 26}));
    EXPECT_EQ(info2.first(), QStringLiteral("30")) << "the first display field is id";

    // Three rows are below the dialog's threshold: no dialog.
    ids.clear();
    bool dialogSeen = false;
    IterateRowsModal(
        &m_table, {BookmarkOf(2), BookmarkOf(3), BookmarkOf(5)}, QStringLiteral("Checking"),
        [&] {
            ids.push_back(m_table.FieldByName(QStringLiteral("id"))->AsInteger());
            // Joined with the earlier value, so a dialog seen at one row is not forgotten at the
            // next.
            dialogSeen = dialogSeen || !shownDialogs().isEmpty();
        },
        QString(), QString(), false, false, false, false);
    // The rows come in the order of the bookmarks passed in.
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 5}));
    EXPECT_FALSE(dialogSeen);
}

// ---- worker threads with their dialog --------------------------------------------------------

class TSlowFileThread : public TFileThread {
public:
    // Walks the .zqm files below root and calls onDone at the end of the run. pauseMs is how long
    // the worker is held at each file: 0 lets it run through, and a long pause leaves time to
    // cancel in mid-run.
    TSlowFileThread(const QString &root, std::function<void(TIterThread *)> onDone, int pauseMs)
        : TFileThread(3, QStringLiteral("Updating"), root, std::move(onDone), true,
                      QStringLiteral("*.zqm"), QStringLiteral("*")),
          m_pauseMs(pauseMs)
    {}
    // Counted in the worker and read by the main thread while it waits, hence atomic.
    std::atomic<int> Items{0};

protected:
    // Called in the worker for each file. The count goes up before the pause, so a test can see
    // Items at 1 while the worker is still held at its first file, with that file's name already
    // sent to the dialog.
    void ItemDone() override
    {
        ++Items;
        ShowCurrentFile();
        // Pause ends early when the thread is cancelled. The cancel test depends on this: it
        // pauses for 3000 ms but allows the cancel only 2000.
        Pause(m_pauseMs);
        TFileThread::ItemDone();
    }

private:
    int m_pauseMs;
};

// Runs the worker tests as an interactive program. The flag is global, and the TearDown inherited
// from WaitDialogTest clears it again.
class WorkerDialogTest : public FileWalkTest {
protected:
    void SetUp() override
    {
        FileWalkTest::SetUp();
        IsInteractive = true;
    }
};

TEST_F(WorkerDialogTest, TheDialogFollowsTheWorkerAndClosesWhenItEnds)
{
    int done = 0;
    bool doneInMain = false;
    int maximum = -1;
    int progress = -1;
    QString caption;
    // The thread deletes itself after its run, so no test deletes it; the QPointer turns null at
    // that moment and serves as the sign of the end.
    QPointer<TSlowFileThread> thread = new TSlowFileThread(
        m_dir.path(),
        [&](TIterThread *sender) {
            ++done;
            doneInMain = inMainThread();
            // The dialog is read here, at the end of the run, because it is closed and freed soon
            // afterwards. The pointer is null for a worker without a dialog.
            if (IWaitDialog *dialog = sender->WaitDialog()) {
                auto *wait = static_cast<TWaitDialog *>(dialog);
                maximum = child<QProgressBar>(wait, "Progress")->maximum();
                progress = child<QProgressBar>(wait, "Progress")->value();
                caption = wait->windowTitle();
            }
        },
        0);
    thread->Resume();
    // The main thread has to keep serving events, because the worker waits while the callback runs
    // here; blocking on the thread instead would leave each waiting for the other.
    ASSERT_TRUE(serveUntil([&] { return thread.isNull(); })) << "the worker frees itself";
    ASSERT_TRUE(serveUntil([] { return TWaitDialog::OpenDialogs().isEmpty(); }))
        << "the end event closes and frees the dialog";
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(doneInMain);
    EXPECT_EQ(maximum, 3) << "the maximum follows the files found";
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(caption, QStringLiteral("Updating"));
}

TEST_F(WorkerDialogTest, CancelFromTheDialogStopsTheWorkerAndWaitsForIt)
{
    std::atomic<int> done{0};
    int returnValue = -1;
    int itemsAtDone = -1;
    auto *thread = new TSlowFileThread(
        m_dir.path(),
        [&](TIterThread *sender) {
            ++done;
            returnValue = sender->ReturnValue();
            // Copied inside the callback, while the thread object is certain to exist; the check
            // below runs when it may be gone.
            itemsAtDone = static_cast<TSlowFileThread *>(sender)->Items;
        },
        3000);
    // After the cancel the thread may have deleted itself, so the later checks go through this
    // pointer and not through the raw one.
    QPointer<TSlowFileThread> alive = thread;
    thread->Resume();
    // Both conditions are needed: the worker must be held at a file, and its dialog must be up to
    // be clicked.
    ASSERT_TRUE(serveUntil([&] { return thread->Items >= 1 && !shownDialogs().isEmpty(); }));
    TWaitDialog *dialog = shownDialogs().at(0);
    // The info text is passed from the worker to the dialog and may arrive after the dialog has
    // become visible, so it is awaited before the comparison.
    ASSERT_TRUE(serveUntil([&] { return !dialog->Info1Text().isEmpty(); }));
    EXPECT_EQ(dialog->Info1Text(), thread->GetCurrentFile())
        << "the worker's info reached the dialog";
    QElapsedTimer clock;
    clock.start();
    // click() returns only when the dialog has closed, and closing waits for the worker. The
    // checks that follow can therefore be made at once, without serving events.
    child<QPushButton>(dialog, "btnCancel")->click();
    EXPECT_TRUE(alive.isNull() || alive->isFinished()) << "closing the dialog waits for the worker";
    EXPECT_LT(clock.elapsed(), 2000) << "the worker's pause ends at the cancel";
    EXPECT_EQ(done, 1) << "the run ended and reported while the dialog waited";
    EXPECT_EQ(itemsAtDone, 1) << "the walk stops before its next item";
    EXPECT_EQ(returnValue, 0);
    ASSERT_TRUE(serveUntil([&] { return alive.isNull(); }));
    ASSERT_TRUE(serveUntil([] { return TWaitDialog::OpenDialogs().isEmpty(); }));
}

TEST_F(WorkerDialogTest, ClosingTheDialogFromTheWorkersOwnCallDoesNotWaitForIt)
{
    // OnDone runs in the main thread while the worker waits for it; closing every wait dialog
    // there must not wait for the worker, which cannot end before OnDone returns.
    bool closed = false;
    QPointer<TSlowFileThread> thread = new TSlowFileThread(
        m_dir.path(),
        [&](TIterThread *) {
            // Makes sure there is a dialog to close; without it the empty list below would set
            // closed although nothing had been closed.
            ASSERT_EQ(shownDialogs().size(), 1);
            CloseAllWaitDialogs();
            closed = shownDialogs().isEmpty();
        },
        0);
    thread->Resume();
    ASSERT_TRUE(serveUntil([&] { return thread.isNull(); })) << "the worker ends";
    EXPECT_TRUE(closed);
    ASSERT_TRUE(serveUntil([] { return TWaitDialog::OpenDialogs().isEmpty(); }));
}

TEST_F(WorkerDialogTest, ASilentWorkerShowsNoDialog)
{
    bool dialogSeen = false;
    QPointer<TSlowFileThread> thread = new TSlowFileThread(
        m_dir.path(), [&](TIterThread *) { dialogSeen = !shownDialogs().isEmpty(); }, 0);
    // Set before Resume, so it is in place when the run starts. The program counts as interactive
    // in this fixture, so it is this setting that keeps the dialog away.
    thread->SetSilent(true);
    thread->Resume();
    ASSERT_TRUE(serveUntil([&] { return thread.isNull(); }));
    EXPECT_FALSE(dialogSeen);
}

} // namespace

TEST_F(WaitDialogTest, CaptionsStayApartWithoutRegardToCase)
{
    TWaitDialog first;
    first.SetCaption(QStringLiteral("Copy"));
    first.Show();
    TWaitDialog second;
    second.SetCaption(QStringLiteral("copy"));
    second.Show();
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Copy"));
    // The comparison ignores case, but the title keeps the spelling it was given: "copy" clashes
    // with "Copy" and becomes "copy (2)", and "COPY" becomes "COPY (3)".
    EXPECT_EQ(second.windowTitle(), QStringLiteral("copy (2)"));
    TWaitDialog third;
    third.SetCaption(QStringLiteral("COPY"));
    third.Show();
    EXPECT_EQ(third.windowTitle(), QStringLiteral("COPY (3)"));
}

TEST_F(WaitDialogTest, TheClockShowsHoursMinutesAndSecondsOfTheInjectedClock)
{
    const auto saved = TWaitDialog::Clock();
    qint64 now = 1000000;
    // The clock is shared by all wait dialogs and now holds a reference to a local variable, so
    // the saved one must be put back before the test returns.
    TWaitDialog::Clock() = [&now] { return now; };
    TWaitDialog dialog;
    dialog.Show();
    EXPECT_EQ(child<QLabel>(&dialog, "Elapsed")->text(), QStringLiteral(" 00:00:00"));
    now += 5000;
    // The test moves the clock and calls Tick() itself, so it does not depend on real time
    // passing.
    dialog.Tick();
    EXPECT_EQ(child<QLabel>(&dialog, "Elapsed")->text(), QStringLiteral(" 00:00:05"));
    // The total is 5000 + 3600000 + 61000 + 600 = 3666600 ms, or 3666.6 s. That rounds to 3667 s,
    // which is one hour, one minute and seven seconds.
    now += 3600 * 1000 + 61 * 1000 + 600; // rounded to the nearest second
    dialog.Tick();
    EXPECT_EQ(child<QLabel>(&dialog, "Elapsed")->text(), QStringLiteral(" 01:01:07"));
    TWaitDialog::Clock() = saved;
}

TEST_F(WaitDialogTest, TheMenuListsTheDialogsAndStopsThemAll)
{
    QMenu menu;
    // Reads the menu anew at each call and writes a separator as "-", so the layout can be
    // compared as a list of texts.
    auto texts = [&menu] {
        QStringList list;
        for (QAction *action : menu.actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    FillWaitDialogMenu(&menu);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("<No Active Threads>")});

    TWaitDialog first;
    first.SetCaption(QStringLiteral("Sending"));
    first.Show();
    // Filling the menu again replaces its former entries; the line for no active threads is gone.
    FillWaitDialogMenu(&menu);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Sending")}) << "one dialog: no Stop All";

    TWaitDialog second;
    second.SetCaption(QStringLiteral("Printing"));
    second.Show();
    FillWaitDialogMenu(&menu);
    // The dialogs come in the order in which they were opened; with two of them a separator and
    // Stop All follow.
    ASSERT_EQ(texts(), (QStringList{QStringLiteral("Sending"), QStringLiteral("Printing"),
                                    QStringLiteral("-"), QStringLiteral("Stop All")}));
    menu.actions().last()->trigger();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_FALSE(IsWaitDialogShown());

    // first and second still exist as objects but are closed, so the menu lists just the third.
    TWaitDialog third;
    third.SetCaption(QStringLiteral("Copying"));
    third.Show();
    FillWaitDialogMenu(&menu);
    ASSERT_EQ(texts(), QStringList{QStringLiteral("Copying")});
    menu.actions().first()->trigger();
    EXPECT_FALSE(third.isVisible()) << "an item closes its dialog";
}

TEST_F(WaitDialogTest, CloseLastAndShowAllReachTheNewestAndTheHiddenDialogs)
{
    TWaitDialog first;
    first.Show();
    TWaitDialog second;
    second.Show();
    // Hidden and not closed, so the dialog stays among the open ones and ShowAllWaitDialogs can
    // bring it back.
    second.Hide();
    ShowAllWaitDialogs();
    EXPECT_TRUE(second.isVisible());
    // The newest dialog is second, so first has to stay open.
    CloseLastWaitDialog();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(first.isVisible());
}

TEST_F(WaitDialogTest, ASecondDialogLeavesTheCancelOfARunningLoopSet)
{
    const auto items = numberedList(50);
    int calls = 0;
    bool cancelledAfterSecond = false;
    const bool result = IterateListModal(
        QStringLiteral("Sending"), QString(), QString(), *items,
        [&](const QString &, TObject *, bool) {
            if (++calls != 3) return;
            // The cancel is held in the global flag until the walk looks at it between two items.
            child<QPushButton>(shownDialogs().at(0), "btnCancel")->click();
            ASSERT_TRUE(WaitDialogCancelled);
            // Creating a dialog normally clears that flag. Doing so here would lose the cancel,
            // and the walk would go on to the fourth item.
            TWaitDialog second;
            cancelledAfterSecond = WaitDialogCancelled;
        },
        false);
    EXPECT_FALSE(result);
    EXPECT_TRUE(cancelledAfterSecond) << "the loop still has to see the cancel";
    EXPECT_EQ(calls, 3);

    WaitDialogCancelled = true;
    TWaitDialog alone;
    EXPECT_FALSE(WaitDialogCancelled) << "with no other dialog open a new one clears it";
}
