// The Replace action of the started program on a demo of its own: Ctrl+R over the customers'
// grid opens the correction dialog for the grid's column, and its OK runs a batch correction
// over the marked customers, which the database file then holds.
#include "program_fixture.h"

#include "lumivane/forms/corr_dialog.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/field_view.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <sqlite3.h>

namespace {

// Runs the query on its own connection, apart from the program's, so it sees only what has been
// committed to the file. It returns the first column of each row as text, and a NULL becomes a
// null string. A failed open or prepare gives an empty list, so callers check the size before they
// index.
QStringList Column(const QString &file, const QString &sql)
{
    QStringList values;
    sqlite3 *db = nullptr;
    // The read-only flag also keeps SQLite from creating an empty database when the path is wrong.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                values << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // Finalizing a null statement does nothing, so a failed prepare needs no branch of its
        // own.
        sqlite3_finalize(statement);
    }
    // SQLite usually hands out a handle even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return values;
}

using ReplaceActionTest = RealProgramTest;

} // namespace

// The loop body drives the dialogs and stores what they showed in locals, which are checked after
// the program has ended. The correction itself is judged by the database file, not by the grid.
TEST_F(ReplaceActionTest, CtrlROpensTheCorrectionAndItsRunChangesTheMarkedRows)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QString database;
    QStringList marked, before, other;
    bool dialogShown = false;
    bool fromCursorOff = false;
    QString listedField;
    QStringList offered;
    QString methodCaption;
    bool enabled = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->activateWindow();
        // The shortcut is sent as a key press to the grid, so the window has to be active and the
        // grid focused first.
        QApplication::setActiveWindow(mainForm);
        TMonoGrid *grid = mainForm->DetailGrid();
        grid->setFocus();
        QCoreApplication::processEvents();
        TDataNode *node = grid->Node();
        EXPECT_TRUE(node && node->Name() == QStringLiteral("Customers"));
        if (!node || node->Name() != QStringLiteral("Customers")) return 0;
        database = node->GetDatabaseName();
        // The Company column is the current one.
        for (int i = 0; i < grid->FieldCount(); ++i)
            if (grid->Fields(i) && grid->Fields(i)->FieldName() == QStringLiteral("Company"))
                grid->SetSelectedIndex(i);
        EXPECT_EQ(grid->SelectedField()->FieldName(), QStringLiteral("Company"));
        // Two customers marked.
        TDataSet *ds = node->DataSet();
        ds->First();
        // The first two rows are marked. Next() also runs after the second one, so the cursor ends
        // on the third row, whose number is kept as the unmarked customer.
        for (int i = 0; i < 2; ++i, ds->Next()) {
            marked << ds->FieldByName(QStringLiteral("CustNo"))->AsString();
            node->RowSelector()->SelectCurrent(true);
        }
        other << ds->FieldByName(QStringLiteral("CustNo"))->AsString();
        // Sorting by CustNo makes before[0] and after[0] the same customer. The numbers go in
        // without quotes: 7 and 9 would give "IN (7,9)".
        before = Column(database, QStringLiteral("SELECT Company FROM customers WHERE CustNo IN "
                                                 "(%1) ORDER BY CustNo")
                                      .arg(marked.join(u',')));
        // Brings the actions up to date with the new marks before the enabled state is read.
        mainForm->BusActions()->UpdateActions();
        enabled = mainForm->BusActions()->Actions(baReplace)->Handle()->isEnabled();
        // Set up before the key press, since the dialog is modal. A different dialog is closed at
        // once so that it can't hold up the run.
        WhenModal([&](QWidget *shown) {
            auto *dialog = dynamic_cast<TCorrDlg *>(shown);
            if (!dialog) {
                shown->close();
                return;
            }
            dialogShown = true;
            fromCursorOff = !dialog->OriginItem(trFromCursor)->isEnabled();
            if (TField *field = dialog->FieldList()->SelectedField())
                listedField = field->FieldName();
            // The method comes from the configuration's catalogue for string fields.
            auto *timer = new QTimer;
            // The click on the add button opens a second modal dialog and returns only when that
            // is closed. The timer keeps ticking inside the nested loop, looks every 10 ms for the
            // method chooser, and answers it from there.
            timer->setInterval(10);
            QObject::connect(timer, &QTimer::timeout, [timer, &offered] {
                auto *chooser = dynamic_cast<TMethodDlg *>(QApplication::activeModalWidget());
                if (!chooser) return;
                // Stopped before the choice is made, so a later tick can't answer the chooser
                // twice.
                timer->stop();
                timer->deleteLater();
                // Gathers the keys up to and including TStrUpperCase, where the walk ends with the
                // choice. If that key isn't found, the chooser is closed without one so that the
                // click can return.
                QTreeWidgetItemIterator it(chooser->MethodList());
                for (; *it; ++it) {
                    offered << TMethodList::MethodKey(*it);
                    if (TMethodList::MethodKey(*it) == QStringLiteral("TStrUpperCase")) {
                        chooser->ChooseItem(*it);
                        return;
                    }
                }
                chooser->close();
            });
            timer->start();
            dialog->AddMethodButton()->click();
            // The chooser is gone by now. An empty caption tells the later check that no operation
            // was added.
            methodCaption = dialog->Ops()->IsEmpty() ? QString() : dialog->Ops()->Item(0)->text(0);
            dialog->DoItButton()->click();
        });
        QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
        // The file is polled for up to a minute while events are still handled, so the correction
        // may finish after the dialog has closed.
        QDeadlineTimer deadline(60000);
        QStringList after;
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            after = Column(database, QStringLiteral("SELECT Company FROM customers WHERE CustNo "
                                                    "IN (%1) ORDER BY CustNo")
                                         .arg(marked.join(u',')));
            // The size is tested first because a failed read gives an empty list.
            if (after.size() == 2 && after[0] == after[0].toUpper() &&
                after[1] == after[1].toUpper())
                break;
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(dialogShown);
    EXPECT_TRUE(fromCursorOff) << "marked rows are corrected as a whole";
    EXPECT_EQ(listedField, QStringLiteral("Company"));
    EXPECT_TRUE(offered.contains(QStringLiteral("TStrTrim")));
    EXPECT_FALSE(offered.contains(QStringLiteral("TReplaceYear"))) << "not for text fields";
    EXPECT_EQ(methodCaption, QStringLiteral("Upper case"));
    ASSERT_EQ(before.size(), 2);
    EXPECT_NE(before[0], before[0].toUpper()) << "the demo's names are not upper case yet";
    // Read once more after the program has ended. This check is stricter than the polling: each
    // name must be the upper-case form of the one read before, not just some upper-case text.
    const QStringList after =
        Column(database, QStringLiteral("SELECT Company FROM customers WHERE CustNo IN (%1) "
                                        "ORDER BY CustNo")
                             .arg(marked.join(u',')));
    EXPECT_EQ(after, (QStringList{before[0].toUpper(), before[1].toUpper()}));
    // An unmarked customer keeps its name.
    const QStringList untouched = Column(
        database, QStringLiteral("SELECT Company FROM customers WHERE CustNo = %1").arg(other[0]));
    ASSERT_EQ(untouched.size(), 1);
    EXPECT_NE(untouched[0], untouched[0].toUpper());
}
