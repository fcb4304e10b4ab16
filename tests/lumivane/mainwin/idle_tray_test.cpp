// The idle lock and idle exit, the tray icon, the notice of another instance, the private
// message plumbing and the window effects' frame arithmetic.
#include "shop_bus_fixture.h"

#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/mainwin/idle_lock.h"
#include "lumivane/mainwin/sys_tray.h"
#include "lumivane/mainwin/window_effects.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/system/instance_channel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QThread>

#include <atomic>
#include <deque>
#include <thread>

namespace {

// The bus's work style shows the tray icon, or not.
void SetTrayOption(TKestrom *window, bool on)
{
    // The set is taken out as a local copy, changed by one element and handed back whole, so the
    // bus's other style options keep their values.
    TBusStyleOptions options = window->Style()->Options();
    if (on)
        options.Include(bsoTrayIcon);
    else
        options.Exclude(bsoTrayIcon);
    window->Style()->SetOptions(options);
}

// Runs the lock, exit and tray paths without a person or a real program end: the outward calls are
// swapped for counters and scripted answers, and a test sends a message to the window and compares
// the counts. Most of what is swapped is process-wide, so TearDown has to put it back.
class IdleTrayTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        // Taken before any slot is overwritten, because TearDown restores the whole set from this
        // copy.
        savedServices = DialogServices();
        DialogServices().Beep = [this] { ++beeps; };
        // Each question takes one pair from the front of typed. With the queue empty it reports a
        // cancelled dialog and leaves text untouched, so a lock that asks more often than a test
        // planned ends instead of asking forever. The question is counted either way.
        DialogServices().InputPassword = [this](QString &text, const QString &) {
            ++passwordDialogs;
            if (typed.empty()) return false;
            const auto [password, confirmed] = typed.front();
            typed.pop_front();
            text = password;
            return confirmed;
        };
        IdleMeterSlots().Rearm = [this] { ++rearms; };
        IdleMeterSlots().CheckUnlockPassword = [](const QString &p) { return p == "open"; };
        IdleMeterSlots().SetMinimumExitDelay = [this] { ++exitPostponed; };
        // Counts instead of ending the process, so the code after a termination request still runs
        // and can be checked.
        TerminateProgramService = [this](TDatabus *) { ++terminations; };
        // The window belongs to this component; the plain pointer in window is valid only until
        // owner is reset.
        owner = std::make_unique<TComponent>(nullptr);
        window = new TKestrom(owner.get());
        Screen().SetMainForm(window);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, while the slots still lead to this fixture's counters; whatever
        // it calls on its way out finds them alive.
        owner.reset();
        DialogServices() = savedServices;
        // The slots hold lambdas that captured this fixture, which is gone after the test, so they
        // must not stay behind.
        IdleMeterSlots() = {};
        TerminateProgramService = nullptr;
        // A static hook shared by all tray icons; without this a test that pretended to have a
        // notification area would pass it on to the next one.
        TSysTray::TaskbarExists = [] { return false; };
        // The lock marks and the kiosk mode are process-wide too, and a test that failed halfway
        // may have left them set.
        SetProgramLocked(false);
        SetWindowHiddenByIdleLock(false);
        InfoKioskMode = false;
        ShopBusTest::TearDown();
    }

    TDialogServiceSlots savedServices;
    std::deque<std::pair<QString, bool>> typed; // password, confirmed
    int beeps = 0;
    int passwordDialogs = 0;
    int rearms = 0;
    int exitPostponed = 0;
    int terminations = 0;
    std::unique_ptr<TComponent> owner;
    TKestrom *window = nullptr;
};

// Answers each private message with 1 and remembers on which thread it ran.
class TAnswering : public QObject {
public:
    bool event(QEvent *event) override
    {
        // The cast below is valid only for the private message events, so ordinary Qt events leave
        // here for the base class.
        if (!IsWindowMessage(int(event->type()))) return QObject::event(event);
        // This value comes back to the sender as the return value of SendWindowMessage, which lets
        // the worker test tell a handled message from its starting value of -1.
        static_cast<TWindowMessageEvent *>(event)->Result = 1;
        handledOn = QThread::currentThread();
        return true;
    }
    QThread *handledOn = nullptr;
};

} // namespace

// The lock handles all three answers inside one SendWindowMessage call, so the results can be
// checked right after it without running the event loop. The meter is rearmed once for the whole
// lock, not once for each attempt.
TEST_F(IdleTrayTest, WrongPasswordsKeepTheLockAskingUntilTheRightOne)
{
    typed = {{"bad", true}, {"worse", true}, {"open", true}};
    SendWindowMessage(window, wmLockRequest);
    EXPECT_EQ(passwordDialogs, 3);
    EXPECT_EQ(beeps, 3) << "a beep before each question";
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(IsProgramLocked());
    EXPECT_FALSE(window->isMinimized()) << "the window is back";
    EXPECT_EQ(rearms, 1);
}

// The program's own password dialog: a wrong password brings the question back, the right one
// unlocks; the typed text never shows.
TEST_F(IdleTrayTest, ThePasswordDialogAsksAgainAfterAWrongPasswordAndUnlocksOnTheRightOne)
{
    // From here a real TPropDialog asks for the password, and the queue in typed plays no part.
    InstallPropertyDialogs();
    QStringList answers{QStringLiteral("bad"), QStringLiteral("open")};
    int asked = 0;
    bool masked = true;
    QTimer answerer;
    answerer.setInterval(10);
    // SendWindowMessage does not return while the modal dialog is open, so the answers have to
    // come from a timer that fires inside the dialog's own event loop.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
        // The timer can fire before a dialog is up, or again while an answered one is closing. The
        // property marks a dialog as served; the next question's dialog comes without it and gets
        // the next answer.
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) return;
        dialog->setProperty("answered", true);
        auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("Value1"));
        // Once false it stays false, so one unmasked dialog among several is enough to fail the
        // test.
        masked = masked && line && line->echoMode() == QLineEdit::Password;
        line->setFocus();
        line->insert(answers.value(asked++));
        dialog->DoCommit();
    });
    answerer.start();
    SendWindowMessage(window, wmLockRequest);
    answerer.stop();
    // TearDown puts back the dialog services but not this hook, so the test clears it itself.
    InputStringHook() = nullptr;
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(masked);
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(IsProgramLocked());
    EXPECT_FALSE(window->isMinimized());
}

// The wrong password leads to a second question, and cancelling that one asks for the program's
// end: two dialogs, one termination.
TEST_F(IdleTrayTest, CancelledPasswordEndsTheProgram)
{
    typed = {{"bad", true}, {"", false}};
    SendWindowMessage(window, wmLockRequest);
    EXPECT_EQ(passwordDialogs, 2);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(IsProgramLocked()) << "the mark is cleared however the lock ends";
}

TEST_F(IdleTrayTest, LockRequestWhileLockedOrInKioskModeAsksNothing)
{
    // The lock is marked as already running, so a further request must not open a second question
    // on top of the first.
    SetProgramLocked(true);
    SendWindowMessage(window, wmLockRequest);
    EXPECT_EQ(passwordDialogs, 0);
    SetProgramLocked(false);

    InfoKioskMode = true;
    SendWindowMessage(window, wmLockRequest);
    EXPECT_EQ(passwordDialogs, 0);
    // The count covers both requests of this test: only one of them rearms the meter.
    EXPECT_EQ(rearms, 1) << "the idle meter counts again";
    EXPECT_FALSE(IsProgramLocked());
}

// Three cases in turn: a wait dialog postpones the exit, a running lock leaves the ending to its
// own dialog, and with neither in the way the program ends.
TEST_F(IdleTrayTest, IdleExitWaitsForWaitDialogsAndEndsTheProgram)
{
    DialogServices().IsWaitDialogShown = [] { return true; };
    SendWindowMessage(window, wmIdleExitDue);
    EXPECT_EQ(exitPostponed, 1);
    EXPECT_EQ(terminations, 0);

    DialogServices().IsWaitDialogShown = [] { return false; };
    SetProgramLocked(true);
    SendWindowMessage(window, wmIdleExitDue);
    EXPECT_EQ(terminations, 0) << "the lock's password dialog ends it";
    SetProgramLocked(false);

    SendWindowMessage(window, wmIdleExitDue);
    EXPECT_EQ(terminations, 1);
}

TEST_F(IdleTrayTest, TrayTipIsTheCaptionCutAt63Characters)
{
    // Outer blanks are dropped before the length is looked at.
    EXPECT_EQ(TrayTipText(QStringLiteral("  Sales  ")), QStringLiteral("Sales"));
    const QString sixtyThree(63, QLatin1Char('x'));
    EXPECT_EQ(TrayTipText(sixtyThree), sixtyThree);
    const QString seventy(70, QLatin1Char('y'));
    // The dots count towards the limit: 60 characters and 3 dots make 63. A caption of exactly 63
    // stays whole.
    EXPECT_EQ(TrayTipText(seventy), QString(60, QLatin1Char('y')) + QStringLiteral("..."));

    ASSERT_NE(window->SysTray(), nullptr) << "the main window has a tray icon";
    TSysTray::TaskbarExists = [] { return false; };
    SetTrayOption(window, true);
    // The icon needs both the style option and a notification area. Here the option is on and the
    // area is missing; further down the area is there and the option is taken away.
    window->UpdateTrayIcon();
    EXPECT_FALSE(window->IsTrayIconShown()) << "no notification area, nothing shown";
    TSysTray::TaskbarExists = [] { return true; };
    window->UpdateTrayIcon();
    EXPECT_TRUE(window->IsTrayIconShown());
    EXPECT_EQ(window->SysTray()->Tip(), TrayTipText(window->Caption()));
    SetTrayOption(window, false);
    window->UpdateTrayIcon();
    EXPECT_FALSE(window->IsTrayIconShown());
}

TEST_F(IdleTrayTest, WindowHiddenByTheLockOpensFromTheTrayOnlyWithThePassword)
{
    TSysTray::TaskbarExists = [] { return true; };
    SetTrayOption(window, true);
    window->UpdateTrayIcon();
    // A hidden window changes the lock's course: it asks nothing at once but sets both marks, and
    // the question moves to the tray's Restore.
    window->hide();
    SendWindowMessage(window, wmLockRequest);
    EXPECT_TRUE(IsProgramLocked()) << "stays locked until the tray restores the window";
    EXPECT_TRUE(IsWindowHiddenByIdleLock());
    EXPECT_EQ(passwordDialogs, 0);

    TSysTray *tray = window->SysTray();
    typed = {{"bad", true}};
    // Restore asks once and gives up on a wrong answer, unlike the lock of a visible window, which
    // keeps asking. A repeated question would find typed empty and raise the final count above 3.
    tray->Restore();
    EXPECT_FALSE(window->isVisible()) << "a wrong password keeps it hidden";
    EXPECT_TRUE(IsProgramLocked());
    typed = {{"", false}};
    tray->Restore();
    EXPECT_FALSE(window->isVisible()) << "a cancelled dialog keeps it hidden";
    typed = {{"open", true}};
    tray->Restore();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(IsWindowHiddenByIdleLock());
    EXPECT_FALSE(IsProgramLocked());
    // Neither the lock nor the two failed attempts rearm the meter; the single count belongs to
    // the whole way to the successful restore.
    EXPECT_EQ(rearms, 1);
    EXPECT_EQ(passwordDialogs, 3);
}

TEST_F(IdleTrayTest, ConfigurationNoticeOfASecondInstanceIsReadAgain)
{
    ASSERT_NE(window->InstanceChannel(), nullptr);
    ASSERT_TRUE(window->InstanceChannel()->IsListening());
    // The flag must start off, since the test recognises the reloaded configuration by its turning
    // on.
    ASSERT_FALSE(GetConFile()->Turbo());
    // The second instance: its own personal configuration object and its own channel.
    TInstanceChannel second(ProgramName());
    ASSERT_TRUE(second.Listen());
    QStringList heard;
    QObject::connect(&second, &TInstanceChannel::MessageReceived,
                     [&](const QString &message, qint64) { heard << message; });
    {
        // Another instance of the configuration, joined through the shared memory.
        TConFile other(nullptr, ProgramUserName(QStringLiteral("FileMap")), GetUserCfgFile());
        // Loading first makes the toggle start from the stored value, so it goes from off to on.
        other.Load();
        other.ToggleTurbo(); // this process's window tells the others, the second channel too
    }
    // Other notices are not accepted: no lock starts from outside.
    second.Broadcast(QStringLiteral("0x806F"));
    // The return value is the number of channels reached; at least this window's must be among
    // them.
    EXPECT_GE(second.Broadcast(QStringLiteral("0x806B")), 1);
    QElapsedTimer clock;
    clock.start();
    // Messages between channels arrive through the event loop, so it is run until both effects are
    // seen. After five seconds the loop gives up and the checks below report what is missing.
    while ((!GetConFile()->Turbo() || heard.isEmpty()) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(GetConFile()->Turbo()) << "the window read the saved configuration again";
    EXPECT_TRUE(heard.contains(QStringLiteral("0x806B")));
    EXPECT_EQ(passwordDialogs, 0);
}

TEST(WindowMessagesTest, PostedMessagesAreCountedUntilHandled)
{
    TAnswering target;
    PostWindowMessage(&target, wmDeferredLayout);
    PostWindowMessage(&target, wmDeferredLayout);
    // Two equal messages are counted as two, not merged into one, and another message number is
    // not affected by them.
    EXPECT_EQ(PendingWindowMessages(&target, wmDeferredLayout), 2);
    EXPECT_EQ(PendingWindowMessages(&target, wmReload), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(PendingWindowMessages(&target, wmDeferredLayout), 0);
    // A missing target yields 0, the result of a message nobody handled.
    EXPECT_EQ(SendWindowMessage(nullptr, wmReload), 0);
}

TEST(WindowMessagesTest, WorkerSendsAndWaitsForTheMainThread)
{
    TAnswering target;
    // Written by the worker and read by the main thread, hence atomic; -1 means that the send has
    // not returned yet.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = SendWindowMessage(&target, wmWorkerLogin); });
    QElapsedTimer clock;
    clock.start();
    // The sender waits until the target's thread handles the message, so this thread must process
    // events before it joins. Joining first would leave the two threads waiting for each other.
    while (result < 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(target.handledOn, QThread::currentThread()) << "handled on the target's thread";
}

TEST(WindowEffectsTest, MorphFramesRunFromStartToTarget)
{
    const TScreenRect from{0, 0, 100, 80};
    const TScreenRect to{1000, 700, 1024, 768};
    const QList<TScreenRect> frames = MorphFrames(from, to, 16);
    // 16 steps give 17 frames, because the start and the target are both included. A step count of
    // zero or less gives none.
    ASSERT_EQ(frames.size(), 17);
    EXPECT_EQ(frames.first(), from);
    EXPECT_EQ(frames.last(), to);
    EXPECT_TRUE(MorphFrames(from, to, 0).isEmpty());
    EXPECT_TRUE(MorphFrames(from, to, -3).isEmpty());
    // Edges are truncated towards zero: 1.5 is 1, -1.5 is -1.
    const QList<TScreenRect> half = MorphFrames({0, 0, 10, 10}, {3, -3, 13, 7}, 2);
    // The finished edge is truncated, not the distance added to it: the bottom runs from 10 to 7,
    // halfway is 8.5, which becomes 8, while 10 with a truncated -1.5 would be 9.
    EXPECT_EQ(half[1], (TScreenRect{1, -1, 11, 8}));
}

TEST(WindowEffectsTest, EffectsOfAWindowPartlyOffTheScreenStartAtItsEdge)
{
    const TScreenRect window{-50, -20, 950, 580}; // 1000 x 600
    // The start is moved from (-50, -20) to the screen's corner. The steps are the screen divided
    // by 30: 1920 / 30 = 64 and 1080 / 30 = 36. The picture is 0.3 of the window's full 1000 x
    // 600, including the part off the screen.
    const TThumbnailFlight flight = PlanThumbnailFlight(window, QSize(1920, 1080), 30);
    EXPECT_EQ(flight.StartX, 0);
    EXPECT_EQ(flight.StartY, 0);
    EXPECT_EQ(flight.StepX, 64);
    EXPECT_EQ(flight.StepY, 36);
    EXPECT_EQ(flight.PauseMs, 16);
    EXPECT_EQ(flight.PictureSize, QSize(300, 180));

    TScreenRect from;
    TScreenRect to;
    // The window is 800 x 600. The first rectangle has half that size, 400 x 300, with its left
    // edge moved from -10 to 0; the second has a tenth, 80 x 60, and sits in the screen's bottom
    // right corner.
    TrayShrinkRects({-10, 20, 790, 620}, QSize(1920, 1080), from, to);
    EXPECT_EQ(from, (TScreenRect{0, 20, 400, 320}));
    EXPECT_EQ(to, (TScreenRect{1840, 1020, 1920, 1080}));
}

namespace {

TEST_F(IdleTrayTest, TheIdleMeterPostsItsLockToTheWindowAndTheLockDrivesTheMeter)
{
    ConnectIdleMeter(window);
    TIdleMeter *meter = GetIdleMeter();
    meter->SetLimits(3, 9);
    // Three ticks reach the first limit, and the lock is posted once, not handled at once.
    for (int i = 0; i < 3; ++i) meter->Tick();
    EXPECT_EQ(PendingWindowMessages(window, wmIdleLockDue), 1);
    // Taken back unhandled, since the test works the slots by hand and a delivered message would
    // start the lock.
    QCoreApplication::removePostedEvents(window, wmIdleLockDue);
    EXPECT_TRUE(meter->Fired());
    // ConnectIdleMeter has filled the slots anew: this call now changes the meter and no longer
    // the fixture's counter.
    IdleMeterSlots().Rearm();
    EXPECT_FALSE(meter->Fired());
    EXPECT_TRUE(meter->LockEvent()->Armed);
    IdleMeterSlots().DisarmLock();
    EXPECT_FALSE(meter->LockEvent()->Armed);
    IdleMeterSlots().SetMinimumExitDelay();
    EXPECT_EQ(meter->ExitEvent()->Threshold, 3);
    // The meter is not owned by the test and can be reached after it, so its limits and callbacks
    // are cleared before the window goes.
    meter->SetLimits(0, 0);
    meter->PostToApplication = nullptr;
    meter->CloseStrayWindows = nullptr;
}

} // namespace
