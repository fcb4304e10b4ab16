// The secondary windows of the running program: the text templates picked from the replacer's
// slot, and the SQL monitor opened from the Data menu.
#include "program_fixture.h"

#include "lumivane/forms/edit_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>

namespace {

using SubWindowsTest = RealProgramTest;

QAction *MenuItem(QWidget *window, const char *name)
{
    return window->findChild<QAction *>(QString::fromLatin1(name));
}

// A template is picked with Do it; while the templates are open from the Data menu, a pick
// opens nothing and answers false.
TEST_F(SubWindowsTest, ATemplatePickWhileTheTemplatesAreOpenAnswersFalse)
{
    QString picked;
    bool pickedOk = false;
    bool secondPick = true;
    QString secondText = QStringLiteral("before");
    bool heapWindowSeen = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        EXPECT_TRUE(bool(TextHeapHook));
        WhenModal([&](QWidget *dialog) {
            auto *heap = dynamic_cast<TKestrom *>(dialog);
            if (!heap) {
                dialog->close();
                return;
            }
            TDataNode *node = heap->BusActions()->SelectedNode();
            TDataSet *ds = node ? node->DataSet() : nullptr;
            EXPECT_TRUE(ds && ds->FindField(QStringLiteral("Text")));
            if (ds && ds->FindField(QStringLiteral("Text"))) {
                ds->Append();
                ds->FieldByName(QStringLiteral("Abbreviation"))->SetAsString(QStringLiteral("sig"));
                ds->FieldByName(QStringLiteral("Text"))->SetAsString(QStringLiteral("Regards"));
                ds->Post();
            }
            heap->BusActions()->ExecuteIndex(baDoIt);
            if (heap->isVisible()) heap->close();
        });
        pickedOk = TextHeapHook(picked);

        // The templates from the Data menu; a pick meanwhile.
        WhenModal([&](QWidget *dialog) {
            heapWindowSeen = dynamic_cast<TKestrom *>(dialog) != nullptr;
            secondPick = TextHeapHook(secondText);
            EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "no second window";
            dialog->close();
        });
        MenuItem(mainForm, "mi_TextHeap")->trigger();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(pickedOk);
    EXPECT_EQ(picked, QStringLiteral("Regards"));
    EXPECT_TRUE(heapWindowSeen);
    EXPECT_FALSE(secondPick);
    EXPECT_TRUE(secondText.isEmpty());
    EXPECT_FALSE(IsTextHeapOpen()) << "the templates are closed again";
}

int CountMonitors()
{
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = dynamic_cast<TKestrom *>(top))
            if (window->isVisible() && window->MainDataBus()->IsSQLMonitorBus()) ++count;
    return count;
}

// The SQL monitor command twice brings the one monitor to the front.
TEST_F(SubWindowsTest, TheSQLMonitorTwiceIsOneWindow)
{
    int afterFirst = 0;
    int afterSecond = 0;
    bool monitorShowsNode = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        QAction *monitor = MenuItem(mainForm, "mi_SQLMonitor");
        EXPECT_TRUE(monitor);
        monitor->trigger();
        QCoreApplication::processEvents();
        afterFirst = CountMonitors();
        monitor->trigger();
        QCoreApplication::processEvents();
        afterSecond = CountMonitors();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = dynamic_cast<TKestrom *>(top);
                window && window->MainDataBus()->IsSQLMonitorBus()) {
                monitorShowsNode = window->ShowsBus();
                window->close();
            }
        QCoreApplication::processEvents();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 1);
    EXPECT_TRUE(monitorShowsNode);
}

// Files dropped on the grid: a client data file passes the checks and reaches the import,
// which says it is not there; another kind of file is named as unknown.
TEST_F(SubWindowsTest, ADroppedClientFileReachesTheImport)
{
    const QStringList &messages = AnswerEveryMessage();
    QStringList afterCds;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        EXPECT_TRUE(grid->OnDropFiles);
        grid->OnDropFiles(grid->Node(), {Root("samples/orders.cds")});
        // The drop arrives as a posted message.
        QCoreApplication::processEvents();
        afterCds = messages;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(afterCds,
              QStringList{QStringLiteral("Importing files is not available in this version.")});
}

// The main window's reload closes the bus of another open window and opens it again.
TEST_F(SubWindowsTest, AReloadReopensTheBusOfAnotherWindow)
{
    QList<int> codes;
    bool shownAfter = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        auto *other = new TKestrom(nullptr, true);
        other->MainDataBus()->URL()->SetFullPath(Root("samples/demo.zqx"));
        EXPECT_TRUE(other->OpenMainBus(false));
        other->show();
        QCoreApplication::processEvents();
        {
            TBusClient watch(other->MainDataBus(), [&](TDatabus *, int code, TObject *) {
                if (code == bcClosed || code == bcOpened) codes << code;
            });
            mainForm->ReloadBus();
            QCoreApplication::processEvents();
        }
        shownAfter = other->MainDataBus()->IsOpened() && other->ShowsBus();
        other->close();
        delete other;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_FALSE(codes.isEmpty());
    EXPECT_EQ(codes.first(), int(bcClosed));
    EXPECT_EQ(codes.last(), int(bcOpened));
    EXPECT_TRUE(shownAfter);
}

// A window opened from a record dialog belongs to the form the dialog stands over.
TEST_F(SubWindowsTest, TheOwnerOverARecordDialogIsTheFormBehindIt)
{
    TComponent *owner = nullptr;
    bool dialogShown = false;
    host.RunMessageLoop = [&] {
        mainForm->activateWindow();
        QCoreApplication::processEvents();
        WhenModal([&](QWidget *dialog) {
            dialogShown = dynamic_cast<TEditDialog *>(dialog) != nullptr;
            owner = DialogOwnerForm();
            dialog->close();
        });
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        ExecuteEditDialog(mainForm->MainDataBus(), node, false);
        if (node->InEditMode()) node->DataSet()->Cancel();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(owner, mainForm);
}

} // namespace
