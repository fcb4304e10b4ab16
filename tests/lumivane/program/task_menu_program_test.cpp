// Task menus in the running program: a node that prints with several tasks gathers them into
// the "Reports" menu, and File > Print offers them in the program's list choice.
#include "program_fixture.h"

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/script_tasks.h"
#include "tests/key_input.h"

#include <QApplication>
#include <QTimer>

namespace {

using TaskMenuProgramTest = RealProgramTest;

/// Runs the answer once a list choice is shown modally.
void WhenChoiceShows(std::function<void(TFlatMenu *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    // The callback holds its own copy of the answer, because this function returns before the
    // first tick. Arm it before the action that opens the choice: a modal choice runs its own
    // event loop, and the timer ticks inside that.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *menu = dynamic_cast<TFlatMenu *>(QApplication::activeModalWidget());
        if (!menu || !menu->isVisible()) return;
        // Stopping before the answer runs keeps a nested event loop from giving the same answer
        // twice. The timer is still emitting here, hence deleteLater.
        timer->stop();
        timer->deleteLater();
        answer(menu);
    });
    timer->start();
}

// The script is a quoted literal, so a run leaves a result that names its task: "ByDate" gives
// "ByDate done". The bus is passed as the owner.
TTask *Report(TDatabus *bus, const QString &name)
{
    auto *task = new TTask(bus);
    task->SetName(name);
    task->NewGUID();
    task->SetTitle(name);
    task->Script()->SetText(QStringLiteral("'%1 done'").arg(name));
    return task;
}

} // namespace

TEST_F(TaskMenuProgramTest, PrintOffersTheReportsMenuAndRunsTheChosenReport)
{
    QString menuTitle, caption;
    QStringList lines;
    QString ran, notRun;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TDatabus *bus = mainForm->MainDataBus();
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        if (node) {
            TTask *first = Report(bus, QStringLiteral("ByName"));
            TTask *second = Report(bus, QStringLiteral("ByDate"));
            node->SetDataTask(dteOnPrint, first);
            // The node's task is set twice: first to the plain report, then to what GatherTasks
            // makes of that report and the second one.
            node->SetDataTask(dteOnPrint,
                              GatherTasks(node->DataTask(dteOnPrint), second, LexiconText(92)));
            menuTitle = node->DataTask(dteOnPrint)->GetTitle();
            WhenChoiceShows([&](TFlatMenu *menu) {
                caption = menu->windowTitle();
                for (int i = 0; i < menu->Menu()->Count(); ++i)
                    lines << menu->Menu()->topLevelItem(i)->text(0);
                // The rows are ByName and ByDate, so one step down from the first row chooses
                // ByDate.
                KeyClick(menu->Menu(), Qt::Key_Down);
                KeyClick(menu->Menu(), Qt::Key_Return);
            });
            QAction *print = mainForm->BusActions()->Actions(baPrint)->Handle();
            // A disabled QAction ignores trigger, so the action is enabled by hand first.
            print->setEnabled(true);
            print->trigger();
            QCoreApplication::processEvents();
            ran = VarToStr(second->ResultValue());
            notRun = VarToStr(first->ResultValue());
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(menuTitle, QStringLiteral("Reports"));
    EXPECT_EQ(caption, QStringLiteral("Reports"));
    EXPECT_EQ(lines, QStringList({"ByName", "ByDate"}));
    EXPECT_EQ(ran, QStringLiteral("ByDate done"));
    EXPECT_TRUE(notRun.isEmpty());
}
