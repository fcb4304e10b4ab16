// The Debug menu of the running program in debug mode: the timed walks, the test records,
// examining a folder in a new process and the picture of the window. The program's file is a
// stand-in that writes the arguments it got, so what a new process receives is seen.
#include "program_fixture.h"

#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/prop_dialog.h"

#include "lumivane/mainwin/debug_menu.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QThread>

namespace {

// Runs the program on the demo bus in debug mode and triggers the Debug menu's actions from inside
// the message loop. Each test sets host.RunMessageLoop first, starts the program with
// RunStartupSteps and checks the captured values after that returns. Dialogs block the code that
// opens them, so they are answered by a polling timer or by a handler set up beforehand. A started
// process is seen through the file that the script in the program's place leaves in its folder.
class DebugMenuTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        QFile stub(program);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // The script writes its own path and then each argument on a line of its own. It fills
        // argv.part and renames it to argv.txt only when it is complete, so a reader that finds
        // argv.txt does not get half a list.
        stub.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/argv\"\n"
                   "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out.txt\"\n");
        stub.close();
        // Without an execute permission the script could not be started. It is closed before that,
        // since Linux refuses to run a file that is still open for writing.
        stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        Arguments({Demo()});
        DebugMode = true; // as the switch "debug" sets it
    }
    void TearDown() override
    {
        // Done here and not at the end of a test, because TearDown also runs when a failed ASSERT
        // has left the test body early.
        DebugMode = false;
        RealProgramTest::TearDown();
    }
    // Waits up to 20 seconds for the script's file while events go on being handled. Entry 0 is
    // the program's path and the arguments follow; the list is empty when no file appeared.
    // Trimming removes the last line break, which would otherwise give an empty extra entry.
    QStringList StartedWith()
    {
        const QString file = Root("bin/argv.txt");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file) && waited.elapsed() < 20000) {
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
    QMenu *DebugMenu() const { return mainForm->findChild<QMenu *>(QStringLiteral("DebugMenu")); }
    /// The message texts shown while `run` runs; each message is answered No.
    QStringList MessagesOf(const std::function<void()> &run)
    {
        QStringList texts;
        // `run` blocks while a message is open, but the message's own event loop still delivers
        // this timer, which can then read and answer it. The timer is local, so its connection
        // ends before the captured list goes away.
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&texts] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            // A dialog without a RemarkBox is left open and not recorded, so `run` must only lead
            // to dialogs that have one or that something else closes.
            if (!remark) return;
            texts << remark->text();
            if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
                no->click();
            else
                dialog->close();
        });
        timer.start();
        run();
        return texts;
    }
};

TEST_F(DebugMenuTest, TheMenuShowsInDebugModeAndTimesAWalk)
{
    bool shown = false;
    QStringList walk, tenRecords;
    host.RunMessageLoop = [&] {
        shown = DebugMenu() && DebugMenu()->menuAction()->isVisible();
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        emit DebugMenu()->aboutToShow();
        EXPECT_TRUE(Item("mi_DownTrack")->isEnabled());
        walk = MessagesOf([&] { Item("mi_DownTrack")->trigger(); });
        // The question is answered No, so the test sees its text without agreeing to add the ten
        // records.
        tenRecords = MessagesOf([&] { Item("mi_RecGen0")->trigger(); });
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shown);
    ASSERT_EQ(walk.size(), 1) << walk.join(QLatin1String(" | ")).toStdString();
    // The time differs from run to run, so only its form is checked: digits, a point and exactly
    // three decimals, as in "Down-Tracking took 12.345 ms."
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Down-Tracking took \\d+\\.\\d{3} ms\\.$"))
                    .match(walk[0])
                    .hasMatch())
        << walk[0].toStdString();
    ASSERT_EQ(tenRecords.size(), 1);
    EXPECT_TRUE(tenRecords[0].startsWith(QLatin1String("Add 10 test records to ")));
}

TEST_F(DebugMenuTest, ExamineStartsTheProgramOnTheChosenFolder)
{
    // The space in the folder's name matters: the comparison at the end also shows that the path
    // reaches the new process as one argument.
    const QString folder = Root("bus files");
    QDir().mkpath(folder);
    QStringList started;
    host.RunMessageLoop = [&] {
        // Set up before the trigger, because the trigger does not return until the file dialog has
        // been closed.
        WhenModal([folder](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            ChooseInFileDialog(files, folder);
        });
        Item("mi_ExamineAll")->trigger();
        started = StartedWith();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(started, (QStringList{program, QStringLiteral("-examine"), folder}));
}

TEST_F(DebugMenuTest, TheWindowPictureIsAJpegOfTheWindowWithoutTheDebugMenu)
{
    const QString picture = Root("window.jpg");
    QSize windowSize;
    QString offered;
    bool menuBack = false;
    host.RunMessageLoop = [&] {
        // The frame's size is taken, not only that of the client area, because the picture is
        // expected to include the frame.
        windowSize = mainForm->frameGeometry().size();
        WhenModal([&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            offered = files->selectedFiles().value(0);
            ChooseInFileDialog(files, picture);
        });
        Item("mi_FormImage")->trigger();
        // Read right after the picture was made, to show that the menu is visible again in the
        // window itself.
        menuBack = DebugMenu()->menuAction()->isVisible();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(menuBack);
    EXPECT_EQ(QFileInfo(offered).fileName().toStdString(), "Demo trading company.jpg");
    QImageReader reader(picture);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), windowSize);
    if (!image.isNull()) SaveScreenshot(image, QStringLiteral("debug_menu_window_picture.png"));
}

} // namespace

namespace {

// "Add more Records" offers 1000 within 0 to 1000000, and 0 adds nothing; a read-only node
// refuses test records with message 50209.
TEST_F(DebugMenuTest, MoreRecordsOffersAThousandInItsRangeAndAReadOnlyNodeRefuses)
{
    int offered = -1, low = -1, high = -1;
    // The two start values differ on purpose: if the loop returns early, the comparison of the row
    // counts fails instead of passing on untouched values.
    int rowsBefore = -1, rowsAfter = -2;
    QStringList readOnly;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        auto *node = dynamic_cast<TDataNode *>(mainForm->MainDataBus()->SelectedNode());
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        emit DebugMenu()->aboutToShow();
        EXPECT_TRUE(Item("mi_RecGen1")->isEnabled());
        rowsBefore = node->DataSet()->RecordCount();
        WhenModal([&](QWidget *dialog) {
            // The program's number dialog: a property dialog over the value.
            auto *edit = dialog->findChild<TIntEdit *>(QStringLiteral("Value"));
            offered = edit->Value();
            low = edit->MinValue();
            high = edit->MaxValue();
            // Committing 0 goes through the normal way out of the dialog, so the equal row counts
            // show what a confirmed zero does, not what a cancelled dialog does.
            edit->SetValue(0);
            auto *propDialog = dynamic_cast<TPropDialog *>(dialog);
            propDialog->DoCommit();
        });
        Item("mi_RecGen1")->trigger();
        rowsAfter = node->DataSet()->RecordCount();
        node->SetReadOnly(true);
        // The function is called directly and not through a menu item, so the refusal is seen
        // whatever enabled state the menu would give the item.
        readOnly = MessagesOf([&] { GenerateTestRecords(mainForm, 5); });
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(offered, 1000);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1000000);
    EXPECT_EQ(rowsAfter, rowsBefore);
    ASSERT_EQ(readOnly.size(), 1);
    EXPECT_EQ(readOnly[0].toStdString(), "Customers is read-only: no records can be added.");
}

} // namespace
