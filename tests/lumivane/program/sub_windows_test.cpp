// The secondary windows of the running program: the text templates picked from the replacer's
// slot, the SQL monitor opened from the Data menu, and the replicator wizard of dropped files.
#include "program_fixture.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

using SubWindowsTest = RealProgramTest;

// A number the query on the SQLite file answers; -1 when it cannot be read.
int CountRows(const QString &file, const char *sql)
{
    // The handle is declared outside the open call because SQLite may set it even when opening
    // fails, and it must then still be closed. Closing a null handle does nothing.
    sqlite3 *db = nullptr;
    int value = -1;
    // Read-only access keeps the test from changing the program's data, and a missing file gives
    // an error instead of a new empty database.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        // A statement that could not be prepared is null here, which SQLite accepts.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The search goes by object name through all descendants of the window and gives null when no
// action has that name.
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
    // The text starts out filled, so the check that it is empty at the end proves that the refused
    // pick clears it.
    QString secondText = QStringLiteral("before");
    bool heapWindowSeen = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        EXPECT_TRUE(bool(TextHeapHook));
        // The handler has to be in place before the hook is called, because the hook does not
        // return until the templates window has closed.
        WhenModal([&](QWidget *dialog) {
            // Any other modal window is closed at once, so the waiting hook can return and the
            // test fails instead of hanging.
            auto *heap = dynamic_cast<TKestrom *>(dialog);
            if (!heap) {
                dialog->close();
                return;
            }
            TDataNode *node = heap->BusActions()->SelectedNode();
            TDataSet *ds = node ? node->DataSet() : nullptr;
            EXPECT_TRUE(ds && ds->FindField(QStringLiteral("Text")));
            if (ds && ds->FindField(QStringLiteral("Text"))) {
                // The test adds the template it is going to pick. After Post the new row is the
                // current one, so Do it returns its text, Regards.
                ds->Append();
                ds->FieldByName(QStringLiteral("Abbreviation"))->SetAsString(QStringLiteral("sig"));
                ds->FieldByName(QStringLiteral("Text"))->SetAsString(QStringLiteral("Regards"));
                ds->Post();
            }
            heap->BusActions()->ExecuteIndex(baDoIt);
            // Do it should have closed the window already; this keeps the hook from waiting
            // forever when it has not.
            if (heap->isVisible()) heap->close();
        });
        pickedOk = TextHeapHook(picked);

        // The templates from the Data menu; a pick meanwhile.
        WhenModal([&](QWidget *dialog) {
            heapWindowSeen = dynamic_cast<TKestrom *>(dialog) != nullptr;
            // This pick is made from inside the handler, while the templates opened from the menu
            // are still on screen.
            secondPick = TextHeapHook(secondText);
            // If the refused pick had opened a window of its own, that one would now be the active
            // modal widget.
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

// Monitors are recognised by the bus they show, not by title or class, since they are TKestrom
// windows like the main one. Hidden windows do not count.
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
    // The count is taken after each trigger, and both must be 1: the first command opens the
    // monitor and the second must not add another.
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
        // The list of top-level widgets is a copy, so windows can be closed while it is walked.
        // Whether the monitor shows its bus has to be read before it closes.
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

/// Runs the wizard to its end: the run choice "execute only", the fields mapped by their names
/// where nothing is mapped yet; the page titles on the way.
QStringList RunWizardThrough(TWizardDlg *wizard)
{
    QStringList titles;
    // The run choice is set directly on the task adapters among the wizard's components, before
    // any page is turned, so the walk needs no clicks on that page.
    for (int i = 0; i < wizard->ComponentCount(); ++i)
        if (auto *adapter = dynamic_cast<TTaskAdapter *>(wizard->Components(i)))
            adapter->SetAction(tskExec);
    // Ten rounds are the upper limit, so a wizard that never reaches its last page cannot hold the
    // test in this loop.
    for (int guard = 0; guard < 10; ++guard) {
        QCoreApplication::processEvents();
        titles << wizard->TipBar()->text();
        // Most pages are no field map, and the cast gives null for them. A map that already has
        // pairs is left alone, so the wizard's own mapping is not overwritten.
        if (auto *map = dynamic_cast<TFieldMapDlg *>(wizard->PageForm(wizard->CurrentPage())))
            if (!map->FieldGrid()->HasMapped()) map->AddByNamesAction()->trigger();
        // The walk also ends on a page that does not let the user go on, and the titles gathered
        // so far then show where it stopped.
        if (!wizard->NextButton()->isEnabled() || wizard->AtLast()) break;
        wizard->NextButton()->click();
    }
    wizard->DoItButton()->click();
    return titles;
}

/// Drops the files on the grid as the desktop does.
void DropFiles(TMonoGrid *grid, const QStringList &files)
{
    // Drag and drop events do not take ownership of the data, so it is kept alive through both
    // events and deleted here at the end.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &file : files) urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    const QPointF at(grid->viewport()->rect().center());
    // The enter event goes first, as in a real drag, with the same data and position as the drop.
    // Both go to the viewport, the widget inside the grid that receives such events.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &drop);
    delete data;
}

// Files dropped on the grid: the demo's order file passes the checks and opens the replicator
// wizard (cancelled here, nothing is kept); a file of another kind is named as unknown.
TEST_F(SubWindowsTest, ADroppedClientFileReachesTheImport)
{
    QString caption;
    QStringList messages;
    // The count starts at -1, so a loop that never got this far does not pass for a bus without
    // replicators.
    int replicatorsLeft = -1;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        // Two handlers are nested: the outer one gets the wizard and the inner one the question
        // that its Cancel button brings up. Each is set before the action that opens its window.
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            if (!wizard) {
                ADD_FAILURE() << "no wizard";
                dialog->close();
                return;
            }
            caption = wizard->windowTitle();
            // Cancel, and yes to losing what was entered.
            WhenModal([&](QWidget *question) {
                auto *remark = question->findChild<QLabel *>(QStringLiteral("RemarkBox"));
                // A question without the expected label is recorded by its window title, so the
                // message checks below have something to show.
                messages << (remark ? remark->text() : question->windowTitle());
                if (auto *yes = question->findChild<QPushButton *>(QStringLiteral("btnDoIt")))
                    yes->click();
                else
                    question->close();
            });
            wizard->CancelButton()->click();
        });
        DropFiles(grid, {Root("samples/orders.cds")});
        QCoreApplication::processEvents();
        // The count runs over the bus's own components, where a replicator kept by the cancelled
        // wizard would still be found.
        replicatorsLeft = 0;
        TDatabus *bus = mainForm->MainDataBus();
        for (int i = 0; i < bus->ComponentCount(); ++i)
            replicatorsLeft += dynamic_cast<TReplicator *>(bus->Components(i)) ? 1 : 0;
        // Automatic answers start only now, so that the question about closing the wizard was left
        // to the handler above.
        const QStringList &answered = AnswerEveryMessage();
        DropFiles(grid, {Root("samples/business.sql.txt")});
        QCoreApplication::processEvents();
        messages << answered;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    // The file has to exist before the run but stays empty, and the temporary QFile closes it at
    // the end of the statement. Its name is what the message is checked for.
    ASSERT_TRUE(QFile(Root("samples/business.sql.txt")).open(QIODevice::WriteOnly));
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(caption, QStringLiteral("Replicator - New"));
    EXPECT_EQ(replicatorsLeft, 0) << "a cancelled wizard keeps no replicator";
    // Exactly two messages are expected, in this order: the wizard's question from the first drop,
    // then the one about the unknown file from the second. The size is asserted first because both
    // are read by index.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Close the wizard")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("business.sql.txt")))
        << messages[1].toStdString();
}

// A client data file of customers dropped on the customers' grid copies its rows into the demo
// database through the wizard, run once.
TEST_F(SubWindowsTest, ADroppedDataFileCopiesItsRowsThroughTheWizard)
{
    const QString file = Root("new customers.xml");
    {
        // The table lives in its own block, so it is gone before the file is dropped. Its field
        // names matter, because the wizard pairs fields by name where nothing is mapped yet.
        TClientTable table(nullptr);
        table.FieldDefs().Add(QStringLiteral("CustNo"), ftInteger);
        table.FieldDefs().Add(QStringLiteral("Company"), ftString, 40);
        table.FieldDefs().Add(QStringLiteral("City"), ftString, 24);
        table.FieldDefs().Add(QStringLiteral("Country"), ftString, 2);
        table.FieldDefs().Add(QStringLiteral("Since"), ftDate);
        table.FieldDefs().Add(QStringLiteral("CreditLimit"), ftFloat);
        table.CreateDataSet();
        table.AppendRecord({9001, QStringLiteral("Elm Oy"), QStringLiteral("Pori"),
                            QStringLiteral("FI"), QDate(2020, 5, 1), 1500.0});
        table.AppendRecord({9002, QStringLiteral("Fir AB"), QStringLiteral("Umea"),
                            QStringLiteral("SE"), QDate(2021, 6, 2), 2500.0});
        table.SaveToFile(file);
    }
    QString database;
    QStringList titles;
    int before = -1;
    int after = -1;
    QString nodeName;
    bool trustAsked = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        nodeName = grid->Node() ? grid->Node()->Name() : QString();
        // The copy is tried only when the grid shows the customers; otherwise the assertion on the
        // node name after the run reports what it showed.
        if (nodeName == QStringLiteral("Customers")) {
            // The path is kept because the rows are counted again after the program has ended,
            // straight from the file.
            database = grid->Node()->GetDatabaseName();
            before = CountRows(database, "SELECT COUNT(*) FROM customers");
            WhenModal([&](QWidget *dialog) {
                if (auto *wizard = dynamic_cast<TWizardDlg *>(dialog))
                    titles = RunWizardThrough(wizard);
                else
                    dialog->close();
            });
            // A demo from a folder the user has not trusted asks once before its tasks run.
            auto *trust = new QTimer(mainForm);
            trust->setInterval(10);
            QObject::connect(trust, &QTimer::timeout, [&trustAsked] {
                QWidget *dialog = QApplication::activeModalWidget();
                auto *remark =
                    dialog ? dialog->findChild<QLabel *>(QStringLiteral("RemarkBox")) : nullptr;
                // Other modal windows, the wizard among them, are passed over; a dialog is
                // answered only when its text speaks of trust.
                if (!remark || !remark->text().contains(QStringLiteral("trusted"))) return;
                trustAsked = true;
                if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("btnDoIt")))
                    yes->click();
            });
            trust->start();
            DropFiles(grid, {file});
            // The rows may arrive after the drop has returned, so the file is polled for up to 30
            // seconds while events keep running. With 5 customers before, the wait ends as soon as
            // 7 are counted.
            QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired() &&
                   CountRows(database, "SELECT COUNT(*) FROM customers") < before + 2)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            after = CountRows(database, "SELECT COUNT(*) FROM customers");
            // The timer's handler writes to a local of the test, so it is stopped as soon as the
            // copy is over.
            trust->stop();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_EQ(nodeName, QStringLiteral("Customers"));
    EXPECT_EQ(after, before + 2) << titles.join(QLatin1Char('|')).toStdString()
                                 << (trustAsked ? " (the trust question was answered)" : "");
    // The count proves that two rows came; this proves that the values landed in the right
    // columns.
    EXPECT_EQ(CountRows(database, "SELECT COUNT(*) FROM customers WHERE Company = 'Elm Oy' AND "
                                  "City = 'Pori' AND Country = 'FI'"),
              1);
}

// The main window's reload closes the bus of another open window and opens it again.
TEST_F(SubWindowsTest, AReloadReopensTheBusOfAnotherWindow)
{
    QList<int> codes;
    bool shownAfter = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        // The window has no owner, so the test deletes it itself further down.
        auto *other = new TKestrom(nullptr, true);
        other->MainDataBus()->URL()->SetFullPath(Root("samples/demo.zqx"));
        EXPECT_TRUE(other->OpenMainBus(false));
        other->show();
        QCoreApplication::processEvents();
        {
            // The watcher lives only for the reload. It is gone before the other window closes, so
            // that closing adds no code to the list.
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
    // The first and last codes are read next, which an empty list does not allow. Codes between
    // them are not checked: what counts is that the bus closed first and ended up open.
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
        // The owner has to be asked for while the record dialog is on screen, so this happens
        // inside the handler, set before the call that opens the dialog.
        WhenModal([&](QWidget *dialog) {
            dialogShown = dynamic_cast<TEditDialog *>(dialog) != nullptr;
            owner = DialogOwnerForm();
            dialog->close();
        });
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        ExecuteEditDialog(mainForm->MainDataBus(), node, false);
        // The dialog may leave the record in edit mode; cancelling ends that before the main
        // window closes.
        if (node->InEditMode()) node->DataSet()->Cancel();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(dialogShown);
    // The owner must be the main form and not the dialog, although the dialog was the active
    // window when the question was put.
    EXPECT_EQ(owner, mainForm);
}

} // namespace
