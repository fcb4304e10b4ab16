// A record dragged in the running program from the detail grid (or the detail roster's cards)
// onto another row of the data tree: the tree's drop menu shows after the drag, Move gives the
// dragged order line the order it was dropped on and the database file holds the change; a menu
// closed without a choice ends the drag and changes nothing.
#include "program_fixture.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/tree_drop.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/menus.h"

#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

namespace {

// The order a line of that number belongs to in the file; -1 when there is none.
int OrderOfLine(const QString &file, int lineNo)
{
    // The file is read through a connection of its own, so the answer is what has really reached
    // the database and not what the program holds in memory. Closing and finalizing run on the
    // failing paths as well; SQLite accepts a null handle in both calls.
    sqlite3 *db = nullptr;
    int order = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT OrderNo FROM order_lines WHERE LineNo = ?", -1,
                               &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, lineNo);
            if (sqlite3_step(statement) == SQLITE_ROW) order = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return order;
}

// Each test calls DragLineOntoAnotherOrder with a function that answers the drop menu, then
// compares the line's order in the file with sourceOrder or targetOrder. A test that needs more
// set up first assigns `prepare`, which must happen before that call.
class ProgramRecordDragTest : public RealProgramTest {
protected:
    // Looks only through the rows the tree has at the moment, so a row below a closed parent isn't
    // found until that parent is expanded. With equal captions the first one wins.
    static TPolylineNode *RowNamed(TDataTree *tree, const QString &caption)
    {
        for (int r = 0; r < tree->RowCount(); ++r)
            if (tree->NodeAtRow(r)->Text() == caption) return tree->NodeAtRow(r);
        return nullptr;
    }
    // The rows standing for records of the orders: the rows whose content is their lines.
    static QList<TPolylineNode *> OrderRows(TDataTree *tree, TDataNode *lines)
    {
        QList<TPolylineNode *> rows;
        for (int r = 0; r < tree->RowCount(); ++r)
            if (tree->RowDataNode(tree->NodeAtRow(r)) == lines) rows << tree->NodeAtRow(r);
        return rows;
    }
    // Gives a point in viewport coordinates at half the row's height. With TopRow 2 and a height
    // of 20, row 5 becomes 3 and the point is (40, 70). The row must be scrolled into view, or the
    // point falls outside the viewport.
    static QPoint PointOf(TDataTree *tree, TPolylineNode *row)
    {
        const int r = tree->RowOfNode(row) - tree->TopRow();
        const int height = tree->ItemHeight();
        return QPoint(40, r * height + height / 2);
    }
    static void Mouse(QWidget *viewport, QEvent::Type type, const QPoint &at)
    {
        // Qt reports no single button as the cause of a move, only the buttons held down, hence
        // the different button for MouseMove.
        QMouseEvent event(type, at, viewport->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void DragLineOntoAnotherOrder(const std::function<void(QMenu *menu, QAction *move)> &choose,
                                  bool fromRoster = false);

    // Runs on the lines' node before the drag starts.
    std::function<void(TDataNode *lines)> prepare;
    // The numbers start at -1, which no check takes for a real line: lineNo stays there unless the
    // drag has really run.
    QString database;
    int sourceOrder = -1, targetOrder = -1, lineNo = -1;
    bool dropped = false, menuShown = false;
};

// Starts the program, shows the lines of the first order in the tree, drags the pressed line
// onto the next order's row and lets `choose` answer the drop menu; the results are kept in
// the members below. With fromRoster the line is pressed on its card in the detail roster.
void ProgramRecordDragTest::DragLineOntoAnotherOrder(
    const std::function<void(QMenu *menu, QAction *move)> &choose, bool fromRoster)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // Every line numbered apart, so that a moved line keeps a number of its own.
    ASSERT_TRUE(ExecuteSql(Root("samples/business.sqlite"),
                           "UPDATE order_lines SET LineNo = OrderNo * 1000 + LineNo"));
    // A reference and not a copy: the list is read again after the run, when it holds the messages
    // that came up meanwhile.
    const QStringList &messages = AnswerEveryMessage();
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 700);
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        QCoreApplication::processEvents();
        TDataTree *tree = mainForm->DataTree();
        TDatabus *dataBus = mainForm->MainDataBus();
        TDataNode *orders = dataBus->FindDataNodeByName(QStringLiteral("Orders"));
        TDataNode *lines = dataBus->FindDataNodeByName(QStringLiteral("OrderLines"));
        TMonoGrid *grid = mainForm->DetailGrid();
        // ASSERT macros leave the function with a plain return, which a lambda returning int can't
        // have. Inside this inner one a failed check skips the rest of the steps, yet the main
        // form is still closed below and the run ends.
        [&] {
            ASSERT_TRUE(orders && lines);
            database = orders->GetDatabaseName();
            if (prepare) prepare(lines);
            TPolylineNode *sales = RowNamed(tree, QStringLiteral("Sales"));
            ASSERT_TRUE(sales);
            // Opened from the top down: the Orders row can be looked up only once Sales is
            // expanded, and the records' rows only once Orders is.
            sales->Expand();
            TPolylineNode *ordersRow = RowNamed(tree, QStringLiteral("Orders"));
            ASSERT_TRUE(ordersRow);
            ordersRow->Expand();
            QCoreApplication::processEvents();
            const QList<TPolylineNode *> rows = OrderRows(tree, lines);
            ASSERT_GE(rows.size(), 2);
            // The order the line goes to, then the order whose lines the grid shows.
            tree->SetSelectedItem(rows[1]->GetIndex());
            // Selecting the row has moved the orders' dataset to that record, so its number is
            // read before the next selection moves it away.
            targetOrder = orders->DataSet()->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
            tree->SetSelectedItem(rows[0]->GetIndex());
            QCoreApplication::processEvents();
            sourceOrder = orders->DataSet()->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
            // With equal numbers a finished move would look the same as no move at all.
            ASSERT_NE(sourceOrder, targetOrder);
            ASSERT_EQ(grid->Node(), lines);
            ASSERT_FALSE(lines->DataSet()->IsEmpty());

            // The line pressed in the grid (or on its card) is dragged onto the target order's
            // row.
            QWidget *source = grid->viewport();
            QPoint at = grid->CellRect(1, 1).center();
            TDBRoster *roster = nullptr;
            if (fromRoster) {
                mainForm->SetDetailPage(dpgDetailRoster);
                QCoreApplication::processEvents();
                roster = mainForm->DetailRoster();
                ASSERT_TRUE(roster);
                ASSERT_EQ(roster->Node(), lines);
                source = roster->viewport();
                at = roster->CellRect(0, 1).center();
                // The cell must hold a record, otherwise the press would land on an empty place
                // and have no line to drag.
                ASSERT_GE(roster->RecordIndexAt(0, 1), 0) << "a second line has its card";
            }
            Mouse(source, QEvent::MouseButtonPress, at);
            // The press only arms the drag, though the drag service already names the lines' node
            // as the dragged object. The drag itself starts with the mouse move further down.
            ASSERT_TRUE(fromRoster ? roster->IsDragArmed() : grid->IsDragArmed());
            EXPECT_EQ(dataBus->DragService()->DraggedObject(), lines);
            const auto saved = TMonoGrid::RunDrag;
            // Stands in for Qt's own drag loop, which would wait for a real mouse. It sends the
            // tree the enter, move and drop events in the order Qt does and returns the resulting
            // action. The hook is static and used by the roster's drag too; the function captures
            // locals, so the saved one is put back right after the move.
            TMonoGrid::RunDrag = [&](QDrag *drag) {
                if (roster) {
                    EXPECT_TRUE(roster->DragObject());
                    EXPECT_FALSE(drag->pixmap().isNull()) << "the card's picture is dragged";
                }
                // Taken during the drag, while the dataset stands on the pressed line; after a
                // move that line belongs to another order.
                lineNo = lines->DataSet()->FieldByName(QStringLiteral("LineNo"))->AsInteger();
                const QPoint point = PointOf(tree, rows[1]);
                QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, drag->mimeData(),
                                      Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(tree->viewport(), &enter);
                QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, drag->mimeData(),
                                    Qt::LeftButton, Qt::NoModifier);
                // Cleared first, so that an accepted event can only mean the tree accepted it.
                move.ignore();
                QApplication::sendEvent(tree->viewport(), &move);
                QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, drag->mimeData(),
                                Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(tree->viewport(), &drop);
                dropped = move.isAccepted() && drop.isAccepted();
                return dropped ? drop.dropAction() : Qt::IgnoreAction;
            };
            // Thirty pixels is more than Qt's default drag distance of 10, so the armed press
            // becomes a drag. RunDrag is called inside this event, which is why it can be restored
            // on the next line.
            Mouse(source, QEvent::MouseMove, at + QPoint(0, 30));
            TMonoGrid::RunDrag = saved;
            Mouse(source, QEvent::MouseButtonRelease, at + QPoint(0, 30));
            QCoreApplication::processEvents();

            // The drag is over; the user picks Move in the menu the drop showed.
            QMenu *menu = tree->RecordDrop()->DropMenu()->Handle();
            menuShown = menu->isVisible();
            ASSERT_TRUE(menuShown);
            QAction *moveAction = tree->RecordDrop()->MoveItem()->Handle();
            ASSERT_TRUE(moveAction->isVisible());
            // Called with the menu open, and it must leave the menu closed. The checks that follow
            // hold for each way of answering: no dragged object and no target row may remain.
            choose(menu, moveAction);
            QCoreApplication::processEvents();
            EXPECT_FALSE(menu->isVisible());
            EXPECT_EQ(dataBus->DragService()->DraggedObject(), nullptr) << "the drag is done";
            EXPECT_EQ(tree->TargetRow, nullptr);
        }();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dropped) << "the tree took the drop";
    EXPECT_TRUE(menuShown);
    ASSERT_GT(lineNo, 0);
    EXPECT_EQ(lineNo / 1000, sourceOrder) << "the line was one of the source order's";
}

TEST_F(ProgramRecordDragTest, MoveInTheDropMenuGivesTheLineTheOrderItWasDroppedOn)
{
    // Clicks the item's place in the menu instead of triggering the action, so the menu's own
    // mouse handling and closing are part of the test.
    DragLineOntoAnotherOrder([](QMenu *menu, QAction *move) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(move).center());
    });
    // Checked again here because a failed ASSERT in the helper leaves only the helper, and this
    // test would go on with a line number of -1.
    ASSERT_GT(lineNo, 0);
    EXPECT_EQ(OrderOfLine(database, lineNo), targetOrder);
}

TEST_F(ProgramRecordDragTest, TheMenuClosedWithoutAChoiceEndsTheDragAndMovesNothing)
{
    DragLineOntoAnotherOrder([](QMenu *menu, QAction *) { QTest::keyClick(menu, Qt::Key_Escape); });
    ASSERT_GT(lineNo, 0);
    EXPECT_EQ(OrderOfLine(database, lineNo), sourceOrder);
}

TEST_F(ProgramRecordDragTest, ALineDraggedFromItsCardInTheRosterMovesToTheOrderItWasDroppedOn)
{
    DragLineOntoAnotherOrder(
        [](QMenu *menu, QAction *move) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(move).center());
        },
        true);
    ASSERT_GT(lineNo, 0);
    EXPECT_EQ(OrderOfLine(database, lineNo), targetOrder);
}

// The visible item of the menu with that caption, or null.
QAction *ItemCaptioned(QMenu *menu, const QString &caption)
{
    // The whole text is compared, so a caption with a mnemonic's ampersand in it would not match.
    for (QAction *action : menu->actions())
        if (action->isVisible() && action->text() == caption) return action;
    return nullptr;
}

TEST_F(ProgramRecordDragTest, ArrangeTasksInTheDropMenuOpensTheDragTaskWizardOnTheTargetNode)
{
    int before = -1, after = -1;
    QString wizard;
    TDatabus *dataBus = nullptr;
    // Runs inside the program before the drag, the first moment when the bus can be reached and
    // its tasks counted.
    prepare = [&](TDataNode *lines) {
        dataBus = lines->GetNodeBus();
        before = dataBus->TaskCount();
    };
    DragLineOntoAnotherOrder([&](QMenu *menu, QAction *) {
        QAction *arrange = ItemCaptioned(menu, QStringLiteral("Arrange Tasks"));
        ASSERT_TRUE(arrange);
        // The wizard is the new drag task's property dialog; it is cancelled.
        QTimer::singleShot(0, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                wizard = modal->windowTitle();
                QTest::keyClick(modal, Qt::Key_Escape);
                // Escape may leave the window open, and a modal window left behind would hold up
                // the run.
                if (modal->isVisible()) modal->close();
            }
        });
        // The timer above is set before this click, because a modal wizard can keep the click from
        // returning; the timer then fires inside the wizard's own event loop.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(arrange).center());
        QCoreApplication::processEvents();
        after = dataBus->TaskCount();
    });
    EXPECT_FALSE(wizard.isEmpty()) << "the wizard showed";
    EXPECT_EQ(after, before) << "a cancelled wizard keeps no task";
    EXPECT_EQ(OrderOfLine(database, lineNo), sourceOrder);
}

TEST_F(ProgramRecordDragTest,
       MoveWithDialogStartsTheInsertOnTheTargetAndKeepsTheLineWhenNothingIsStored)
{
    TDataNode *target = nullptr;
    int inserts = 0;
    // Dragged line and target row both belong to the lines' node, so the one task is set for its
    // drag event and its drop event alike. The title given here is the caption by which the menu
    // item is found later.
    prepare = [&](TDataNode *lines) {
        target = lines;
        auto *task = new TDragTask(lines->GetNodeBus());
        task->SetName(QStringLiteral("MoveByForm"));
        task->NewGUID();
        task->SetTitle(QStringLiteral("Move by form"));
        task->SetMethod(dtmMoveDlg);
        task->Script()->Add(QStringLiteral("Quantity=Quantity"));
        lines->SetDataTask(dteOnDrop, task);
        lines->SetDataTask(dteOnDrag, task);
        // The dataset's former handler is kept and called after the counting, so the node still
        // reacts to an insert as it would without the test.
        auto own = lines->DataSet()->AfterInsert;
        lines->DataSet()->AfterInsert = [&inserts, own](TDataSet *ds) {
            ++inserts;
            if (own) own(ds);
        };
    };
    DragLineOntoAnotherOrder([&](QMenu *menu, QAction *) {
        QAction *item = ItemCaptioned(menu, QStringLiteral("Move by form"));
        ASSERT_TRUE(item);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(item).center());
        QCoreApplication::processEvents();
        EXPECT_EQ(inserts, 1) << "the Insert action ran on the target";
        EXPECT_FALSE(target->InEditMode()) << "the record left open is given up";
    });
    // The insert was given up without being stored, so the dragged line must still be in its old
    // order.
    EXPECT_EQ(OrderOfLine(database, lineNo), sourceOrder);
}

} // namespace
