// The Debug menu's leap-frog walker and Instantiation in the running program. The program's
// file is a stand-in that writes the arguments it got, so the next clone's command line is seen.
#include "program_fixture.h"

#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/mainwin/leap_frog.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QThread>

namespace {

// Exercises the leap-frog walk, the chain of clones and the hiding of Data menu tools. A walk
// keeps control until it ends, so the tests act on it through timers that fire in the events
// handled meanwhile. Clones are not really started: the script in the program's place records its
// arguments, so each run shows one link of the chain. The path in demoBus lets a test compare the
// bus file's bytes before and after a walk. TearDown resets the seed, the break flag and debug
// mode, which the tests or SetUp change.
class DebugWalkTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        QFile stub(program);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // One line is written for the script's path and one for each argument. The rename at the
        // end makes argv.txt appear only when it is complete, which the polling in StartedWith
        // relies on.
        stub.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/argv\"\n"
                   "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out.txt\"\n");
        stub.close();
        stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        demoBus = Demo();
        DebugMode = true;
        // The seed is reached through a static function and belongs to no single test, so TearDown
        // clears it again.
        TLeapFrog::NextSeed() = 20261216u;
    }
    void TearDown() override
    {
        TLeapFrog::NextSeed().reset();
        BreakRequested = false;
        DebugMode = false;
        RealProgramTest::TearDown();
    }
    /// The arguments the stand-in was started with; empty when it was not started in `ms`.
    QStringList StartedWith(int ms = 20000)
    {
        const QString file = Root("bin/argv.txt");
        QElapsedTimer waited;
        waited.start();
        // A start that is expected ends the wait as soon as the file exists. To show that nothing
        // was started, the whole of `ms` has to pass, so such callers give a short time.
        while (!QFile::exists(file) && waited.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(in.readAll()).trimmed().split(QLatin1Char('\n'));
    }
    QAction *Item(const char *name) const
    {
        return mainForm->findChild<QAction *>(QString::fromLatin1(name));
    }
    // A file that cannot be opened gives the same empty array as an empty file, so a caller that
    // must tell a real read from a failed one has to check for emptiness.
    static QByteArray Bytes(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    /// Starts the walk from the Debug menu (its question answered Yes) and returns when it
    /// has ended.
    void Walk()
    {
        // The handler must be in place before the trigger, since the question blocks until it is
        // answered.
        WhenModal([](QWidget *dialog) {
            if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("btnDoIt")))
                yes->click();
        });
        Item("mi_LeapFrog")->trigger();
        // The posted start runs the whole walk inside one round of events.
        for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
    }
    QString demoBus;
};

TEST_F(DebugWalkTest, EscapeEndsTheWalkWithTheBoundsBackAndOneReload)
{
    Arguments({demoBus});
    const QByteArray before = Bytes(demoBus);
    QRect bounds, after;
    int reloads = -1;
    bool enabled = false;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        bounds = mainForm->geometry();
        if (auto *menu = mainForm->findChild<QMenu *>(QStringLiteral("DebugMenu")))
            emit menu->aboutToShow();
        enabled = Item("mi_LeapFrog")->isEnabled();
        int loaded = 0;
        // Counting starts only now, after the first node has been selected, so earlier loads are
        // left out. The one notice expected is the reload that comes with the end of the walk.
        TBusClient counter(mainForm->MainDataBus(), [&loaded](TDatabus *, int code, TObject *) {
            if (code == bcContentReady) ++loaded;
        });
        // The user holds Escape after a few steps of the walk.
        QTimer escape;
        // The flag is raised again every 20 ms and not just once, because a break that falls in a
        // moment when the program is not active does not count.
        escape.setInterval(20);
        QObject::connect(&escape, &QTimer::timeout, [this] {
            // A break counts while the program is the active one.
            if (!QApplication::activeModalWidget()) mainForm->activateWindow();
            BreakRequested = true;
        });
        // A walk that does not see the break ends with the window: the test then fails.
        QPointer<TKestrom> window(mainForm);
        // The window is also the timer's context object, so the call is dropped if the window is
        // destroyed before the 60 seconds are over.
        QTimer::singleShot(60000, window, [window] { window->close(); });
        QTimer::singleShot(1500, &escape, [&escape] { escape.start(); });
        Walk();
        // The timer is stopped before the flag is cleared; a later tick would raise the flag
        // again.
        escape.stop();
        BreakRequested = false;
        reloads = loaded;
        after = mainForm->geometry();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(after, bounds);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(Bytes(demoBus), before);
    // No file of the walk may remain beside the bus. The pattern looks for names with a leading
    // dot, which Unix treats as hidden, so the filter has to ask for hidden files explicitly.
    EXPECT_TRUE(QDir(QFileInfo(demoBus).absolutePath())
                    .entryList(QStringList{QStringLiteral(".*walk*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST_F(DebugWalkTest, ClosingTheWindowEndsTheWalkAndUndoesItsSaves)
{
    Arguments({demoBus});
    const QByteArray before = Bytes(demoBus);
    QByteArray saved;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        QPointer<TKestrom> window(mainForm);
        // During the walk the bus is saved changed, then the window is closed.
        QTimer::singleShot(1200, window, [window, &saved, this] {
            // The timer may fire while the walk has a modal dialog open, so that dialog is closed
            // before the bus is changed and the window closed.
            QWidget *modal = QApplication::activeModalWidget();
            if (modal) modal->close();
            TDatabus *bus = window->MainDataBus();
            bus->SetTitle(QStringLiteral("Changed during the walk"));
            bus->NotifyClients(bcSaveRequest);
            // The bytes are read directly after the request, so the save must have reached the
            // file by the time NotifyClients returns.
            saved = Bytes(demoBus);
            // Arranged before the close, so that a message shown on closing cannot hold up the
            // run.
            AnswerEveryMessage();
            window->close();
        });
        // Unlike the other tests, this one does not use mainForm after the walk, because the timer
        // has closed the window by then.
        Walk();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    // An empty array would also differ from `before`, so this check comes first to prove that the
    // changed file was really read.
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_NE(saved, before) << "the walk's save reached the file";
    EXPECT_EQ(Bytes(demoBus), before);
}

// One link of the chain. The value is the number of clones, a point and the clone's index from 0:
// "3.1" is the second of three, stands 10 pixels from the origin both ways and starts "3.2". The
// third, "3.2", stands at 20 and is the last.
struct CloneCase {
    const char *Value;
    int Offset;
    const char *Next; // the next clone's value; null: none is started
};

class CloneChainTest : public DebugWalkTest, public ::testing::WithParamInterface<CloneCase> {};

TEST_P(CloneChainTest, EachCloneMovesByItsIndexAndStartsTheNext)
{
    const CloneCase c = GetParam();
    Arguments({demoBus, QStringLiteral("-clone"), QString::fromLatin1(c.Value)});
    // No case expects this position, so a loop that never ran cannot pass.
    QPoint place(-1, -1);
    QStringList started;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        place = mainForm->pos();
        // The last clone must start nothing, which can only be shown by waiting, so it gets one
        // second instead of twenty.
        started = StartedWith(c.Next ? 20000 : 1000);
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(place, QPoint(c.Offset, c.Offset));
    if (c.Next)
        EXPECT_EQ(started, (QStringList{program, demoBus, QStringLiteral("-clone"),
                                        QString::fromLatin1(c.Next)}));
    else
        EXPECT_TRUE(started.isEmpty()) << started.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ThreeClones, CloneChainTest,
                         ::testing::Values(CloneCase{"3.0", 0, "3.1"}, CloneCase{"3.1", 10, "3.2"},
                                           CloneCase{"3.2", 20, nullptr}),
                         [](const ::testing::TestParamInfo<CloneCase> &info) {
                             // The names use the index because GoogleTest allows only letters,
                             // digits and underscores in them, and the point in "3.0" would be
                             // refused.
                             return "Index" + std::to_string(info.index);
                         });

TEST_F(DebugWalkTest, InstantiationStartsTheFirstOfTheChain)
{
    Arguments({demoBus});
    int offered = -1, high = -1;
    QStringList started;
    host.RunMessageLoop = [&] {
        WhenModal([&](QWidget *dialog) {
            // The program's number dialog: a property dialog over the value.
            auto *input = dynamic_cast<TPropDialog *>(dialog);
            auto *edit = dialog->findChild<TIntEdit *>(QStringLiteral("Value"));
            if (!input || !edit) {
                // The dialog is closed even when it is not the expected one; otherwise the trigger
                // would stay blocked and the failure would never be reported.
                ADD_FAILURE() << "no number dialog";
                dialog->close();
                return;
            }
            offered = edit->Value();
            high = edit->MaxValue();
            // Entering 3 must lead to the argument "3.0": three clones in all, beginning with
            // index 0. CloneChainTest follows the chain from there.
            edit->SetValue(3);
            input->DoCommit();
        });
        Item("mi_AppClone")->trigger();
        started = StartedWith();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(offered, 10);
    EXPECT_EQ(high, 1000);
    EXPECT_EQ(started,
              (QStringList{program, demoBus, QStringLiteral("-clone"), QStringLiteral("3.0")}));
}

} // namespace

namespace {

// A program run from a temporary folder offers none of the user's own Data menu tools.
TEST_F(DebugWalkTest, ATemporaryRunHidesTheUsersDataTools)
{
    Arguments({demoBus});
    const char *const names[] = {"mi_TextHeap", "mi_PatBook", "mi_DelPatBook", "mi_SQL"};
    QStringList shownNormally, shownInTemp;
    host.RunMessageLoop = [&] {
        // The menu is found as the parent of one of its actions, so the test needs no name for it.
        auto *menu = qobject_cast<QMenu *>(Item("mi_TextHeap")->parent());
        EXPECT_TRUE(menu);
        if (!menu) return 0;
        // The normal run comes first and shows that all four items can be visible. Their absence
        // in the second pass is then due to the flag alone.
        for (const bool temp : {false, true}) {
            RunFromTempFolder = temp;
            emit menu->aboutToShow();
            for (const char *name : names)
                if (Item(name)->isVisible()) (temp ? shownInTemp : shownNormally) << name;
        }
        // TearDown does not reset this flag, so it is put back here. The early return above comes
        // before the flag is changed.
        RunFromTempFolder = false;
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(shownNormally.size(), 4) << shownNormally.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(shownInTemp.isEmpty()) << shownInTemp.join(QLatin1Char(' ')).toStdString();
}

} // namespace
