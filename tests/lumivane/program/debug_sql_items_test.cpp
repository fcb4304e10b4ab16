// The Debug menu of the SQL monitor window in the running program: marks go among the
// statements numbered from 1, Reset empties the monitor, Options shows the tracer's settings;
// a window without a tracer shows none of the three.
#include "program_fixture.h"

#include "lumivane/model/nodes/object_nodes.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QMenu>

namespace {

// Opens the SQL monitor from the demo's main window, triggers the items of its Debug menu and
// reads the marks back from the monitor node's data set. The main window is the counterexample and
// is examined with the same helper. Both windows are of one class and are searched for the same
// item names, so the helpers take the window as a parameter. The values are captured inside the
// message loop and checked once the program has ended.
class DebugSqlItemsTest : public RealProgramTest {
protected:
    void TearDown() override
    {
        DebugMode = false;
        RealProgramTest::TearDown();
    }
    static QAction *Item(TKestrom *window, const char *name)
    {
        return window->findChild<QAction *>(QString::fromLatin1(name));
    }
    // True only when all three items exist and are visible after the menu's opening signal; one
    // missing or hidden item is enough for false.
    static bool ItemsShown(TKestrom *window)
    {
        emit window->findChild<QMenu *>(QStringLiteral("DebugMenu"))->aboutToShow();
        bool shown = true;
        for (const char *name : {"mi_SQLMonitorMark", "mi_SQLMonitorReset", "mi_SQLMonitorOpt"})
            shown = shown && Item(window, name) && Item(window, name)->isVisible();
        return shown;
    }
    /// The Event texts of the monitor's statements that are marks.
    static QStringList Marks(TSQLMonitorNode *node)
    {
        QStringList marks;
        TDataSet *data = node->DataSet();
        // The walk moves the data set's own cursor and leaves it at the end, so code that relies
        // on the current record must set it again afterwards.
        for (data->First(); !data->Eof(); data->Next()) {
            const QString event = data->FieldByName(QStringLiteral("Event"))->AsString();
            if (event.startsWith(QLatin1String("***"))) marks << event;
        }
        return marks;
    }
};

TEST_F(DebugSqlItemsTest, MarksResetAndOptionsInTheMonitorWindowOnly)
{
    bool inMain = true, inMonitor = false;
    QStringList twoMarks, afterReset;
    QString optionsCaption;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        inMain = ItemsShown(mainForm);
        mainForm->findChild<QAction *>(QStringLiteral("mi_SQLMonitor"))->trigger();
        QCoreApplication::processEvents();
        TKestrom *monitor = nullptr;
        // The monitor is recognised by the kind of its bus, not by its title. The cast passes over
        // top-level widgets of other classes, and the main window drops out because its bus is not
        // a monitor bus.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = dynamic_cast<TKestrom *>(top);
                window && window->MainDataBus()->IsSQLMonitorBus())
                monitor = window;
        EXPECT_TRUE(monitor);
        if (!monitor) return 0;
        TSQLMonitorNode *node = nullptr;
        // The test on `node` keeps the first match; later nodes are no longer cast.
        for (TProtoNode *each : monitor->MainDataBus()->Nodes())
            if (!node) node = dynamic_cast<TSQLMonitorNode *>(each);
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        inMonitor = ItemsShown(monitor);
        Item(monitor, "mi_SQLMonitorMark")->trigger();
        Item(monitor, "mi_SQLMonitorMark")->trigger();
        twoMarks = Marks(node);
        // After marks 1 and 2, a reset and one more mark must leave a single ***Mark_1***. That
        // shows two things at once: the old statements are gone and the numbering has started
        // again.
        Item(monitor, "mi_SQLMonitorReset")->trigger();
        Item(monitor, "mi_SQLMonitorMark")->trigger();
        afterReset = Marks(node);
        // The caption and the picture are taken while the dialog is open. Closing it here is what
        // lets the trigger below return.
        WhenModal([&](QWidget *dialog) {
            optionsCaption = dialog->windowTitle();
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("sql_monitor_options.png"));
            dialog->close();
        });
        Item(monitor, "mi_SQLMonitorOpt")->trigger();
        // The monitor window is closed and its events are handled first, so the main window is the
        // last of the two to go.
        monitor->close();
        QCoreApplication::processEvents();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    DebugMode = true;
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_FALSE(inMain);
    EXPECT_TRUE(inMonitor);
    EXPECT_EQ(twoMarks,
              (QStringList{QStringLiteral("***Mark_1***"), QStringLiteral("***Mark_2***")}));
    EXPECT_EQ(afterReset, QStringList{QStringLiteral("***Mark_1***")});
    EXPECT_EQ(optionsCaption, QStringLiteral("SQL Monitor"));
}

} // namespace
