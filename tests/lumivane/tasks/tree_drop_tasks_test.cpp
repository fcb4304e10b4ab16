// Drag tasks in the data tree's drop menu: a task that is an OnDrop task of the target and an
// OnDrag task of the source stands between Copy and the separator, once however often the menu
// shows; its method decides what the dropped records undergo: moved or copied by the task's
// field mapping, a listed field cleared on the marked records. Several records go only into a
// table; a move whose source record cannot be deleted takes its copy back.

#include "tests/lumivane/views/views_fixture.h"

#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/task_roll.h"
#include "lumivane/views/tree_drop.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/gui/menus.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

namespace {

// The two prompt numbers the tests look for in the recorded prompts. The first comes with the
// task's title as its argument, the second with the name of the target node.
constexpr int kMsgMoveNotDone = 50030;
constexpr int kMsgSeveralNeedTable = 50038;

// A handbook task of the orders: it stores a new order from the values carried in and
// answers with its run result.
class TBookTask : public TProTask {
public:
    using TProTask::TProTask;
    // The node that receives the order. Perform uses it without a null check, so a test must set
    // it before the task can run.
    TDataNode *Node = nullptr;
    // Handed on as the run result: with 1 the move goes on to delete its source record, with 0 the
    // source keeps it.
    int Answer = 1;
    int Runs = 0;

protected:
    // The order is appended before the answer is given and whatever the answer is, so a book that
    // answers 0 still leaves its new record behind in the target.
    void Perform() override
    {
        ++Runs;
        Node->AppendBlank(true);
        SetRunResult(Answer);
    }
};

// Sets up a tree with the customers Alpha and Beta, Alpha selected with the orders bolt and nut,
// and drives the drop menu through real Qt drag events. The helpers share the tree selection and
// the cursor of the orders dataset, so the order in which a test calls them matters.
class TreeDropTasksTest : public ViewsBusTest {
protected:
    void SetUp() override
    {
        ViewsBusTest::SetUp();
        RegisterRunTaskClasses();
        auto conn = db->Connect();
        // The column is added before bus->Open(), so that the datasets opened there find it in the
        // table.
        conn->ExecSql(QStringLiteral("ALTER TABLE orders ADD COLUMN remark VARCHAR(40)"));
        // A bolt gets the remark "note bolt". A remark left alone, one mapped from the item
        // ("bolt") and one cleared (empty) can then be told apart in the stored rows.
        conn->ExecSql(QStringLiteral("UPDATE orders SET remark = 'note ' || item"));
        // A live query over the orders beside the customers.
        recent = new TDataNode(bus);
        recent->SetName(QStringLiteral("Recent"));
        recent->NewGUID();
        recent->SetMasterNode(sales);
        recent->CreateDataSetOfClass(QStringLiteral("TMyQuery"));
        auto *query = static_cast<TMyQuery *>(recent->DataSet());
        query->SetDatabaseName(QStringLiteral("TESTDB"));
        query->SetSQLText(QStringLiteral("SELECT * FROM orders"));
        // A live query accepts edits, so the node can be a drop target although its dataset is no
        // table. The test with several records depends on that difference.
        query->SetRequestLive(true);
        h = std::make_unique<TreeHarness>(bus);
        bus->Open();
        h->tree->show();
        // Opened from the top down: the customer rows are looked up by name once the rows above
        // them are expanded.
        RowNamed(*h->tree, QStringLiteral("Sales"))->Expand();
        RowNamed(*h->tree, QStringLiteral("Customers"))->Expand();
        alpha = RowNamed(*h->tree, QStringLiteral("Alpha"));
        beta = RowNamed(*h->tree, QStringLiteral("Beta"));
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use both rows without checking them for null.
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
        h->tree->SetSelectedItem(alpha->GetIndex());
        orders->Open();
        // Pins the starting state that the later expectations build on: Alpha owns two orders, a
        // bolt and a nut. Items() also leaves the dataset on its first record.
        ASSERT_EQ(Items(alpha), QStringList({"bolt", "nut"}));
        h->tree->SetSelectedItem(alpha->GetIndex());
    }
    void TearDown() override
    {
        // The tree goes before the base class tears down the bus it was built on, the reverse of
        // the order in SetUp.
        h.reset();
        ViewsBusTest::TearDown();
    }
    /// A drag task of the bus with its method and script lines.
    TDragTask *AddDragTask(const QString &title, TDragTaskMethod method, const QStringList &script)
    {
        auto *task = new TDragTask(bus);
        // The counter is raised before use, so the tasks of one test are named Drag1, Drag2 and so
        // on, and no two share a name.
        task->SetName(QStringLiteral("Drag%1").arg(++m_tasks));
        task->NewGUID();
        task->SetTitle(title);
        task->SetMethod(method);
        // For a move or copy a line reads target=source: "remark=item" puts the source's item into
        // the new record's remark. For dtmSkipList a line is just the name of the field to clear.
        for (const QString &line : script) task->Script()->Add(line);
        return task;
    }
    /// The rows of the orders table, "customer:item:remark", ordered by id.
    QStringList Stored()
    {
        // Reads by SQL instead of through the orders node, so the rows of both customers appear
        // whichever row is selected in the tree, and neither the selection nor the dataset cursor
        // moves.
        QStringList rows;
        auto conn = db->Connect();
        // Ordering by id puts the records added by a drop at the end. A null item or remark comes
        // out as empty text, as in "2::bolt".
        auto st = conn->Prepare(
            QStringLiteral("SELECT customer_id, item, remark FROM orders ORDER BY id"));
        st->Execute();
        while (st->Fetch())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(st->Value(0).toString(), st->Value(1).toString(),
                             st->Value(2).toString());
        st->Close();
        return rows;
    }
    /// The items of the orders the row's customer has, sorted; the row stays selected.
    QStringList Items(TPolylineNode *row)
    {
        // Selecting the row makes the orders those of its customer. This is a lasting side effect:
        // a test that goes on with Alpha after asking for Beta's items has to select Alpha again.
        h->tree->SetSelectedItem(row->GetIndex());
        QStringList items;
        TDataSet *ds = orders->DataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            items << ds->FieldByName(QStringLiteral("item"))->AsString();
        ds->First();
        // Sorted, so the expected lists do not depend on the order in which the dataset delivers
        // the records.
        items.sort();
        return items;
    }
    // SelectCurrent marks the record under the cursor, so the loop walks the dataset and then
    // returns to the first record. It expects Alpha to be selected, whose two orders give the two
    // marks.
    void MarkAllOrders()
    {
        TDataSet *ds = orders->DataSet();
        for (ds->First(); !ds->Eof(); ds->Next()) orders->RowSelector()->SelectCurrent(true);
        ds->First();
        ASSERT_EQ(orders->RowMarks().Bookmarks.size(), 2);
    }
    // Gives the middle of the row in viewport coordinates, counted from the first visible row.
    // With a top row of 1, an item height of 20 and the node in row 3, r is 2 and y is 2 * 20 + 10
    // = 50.
    QPoint PointOf(TPolylineNode *row)
    {
        const int r = h->tree->RowOfNode(row) - h->tree->TopRow();
        const int height = h->tree->ItemHeight();
        return QPoint(40, r * height + height / 2);
    }
    /// The grid's drag of the orders dropped on the row; true when the drop menu shows.
    bool DropOrdersOn(TPolylineNode *row)
    {
        // Puts the drag service into the state of a running drag from a grid: the orders node is
        // the dragged object and a plain widget plays the control it came from.
        TDragService *service = bus->DragService();
        service->SetDraggedObject(orders);
        service->SetDragControl(&grid);
        QMimeData data;
        data.setText(QStringLiteral("records"));
        QDragEnterEvent enter(PointOf(row), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // The enter event goes before the drop, as in a real drag, and both go to the viewport,
        // which is where a Qt scroll area receives its drag events.
        QApplication::sendEvent(h->tree->viewport(), &enter);
        QDropEvent drop(QPointF(PointOf(row)), Qt::MoveAction | Qt::CopyAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->tree->viewport(), &drop);
        QApplication::processEvents();
        QMenu *menu = Drop()->DropMenu()->Handle();
        const bool shown = menu->isVisible();
        // Hiding the menu keeps its items and the dragged object, so a caller can still click an
        // item afterwards. The drag ends with that click, not here.
        menu->hide();
        return shown;
    }
    TTreeRecordDrop *Drop() const { return h->tree->RecordDrop(); }
    // Lists the visible entries in menu order, with "-" for a separator. Hidden items are left
    // out, so an index into the list is a position the user would see.
    QStringList Captions() const
    {
        QStringList captions;
        for (QAction *action : Drop()->DropMenu()->Handle()->actions())
            if (action->isVisible())
                captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return captions;
    }
    /// Drops the orders on the row and clicks the task's item.
    void RunTaskOn(TPolylineNode *row, TProTask *task)
    {
        // An ASSERT leaves only this helper, not the calling test, so after a failure here the
        // test's own expectations still run.
        ASSERT_TRUE(DropOrdersOn(row));
        // The item is found by its caption, so two tasks offered with the same title could not be
        // told apart; the first one would be clicked.
        for (TMenuItem *item : Drop()->TaskItems())
            if (item->Caption() == task->GetCaption()) {
                item->Click();
                return;
            }
        FAIL() << "no item for " << task->GetCaption().toStdString();
    }

    std::unique_ptr<TreeHarness> h;
    // Both rows belong to the tree in h and must not be used once h is reset.
    TPolylineNode *alpha = nullptr;
    TPolylineNode *beta = nullptr;
    TDataNode *recent = nullptr;
    // Never shown; it serves only as the control that the drag service is told the drag comes
    // from.
    QWidget grid;
    int m_tasks = 0;
};

} // namespace

TEST_F(TreeDropTasksTest, ATaskOfBothNodesStandsAfterMoveAndCopyOnceAtEachShowing)
{
    TDragTask *shared = AddDragTask(QStringLiteral("Hand over"), dtmMove, {"item=item"});
    TDragTask *dropOnly = AddDragTask(QStringLiteral("Only dropped"), dtmCopy, {"item=item"});
    // The target's OnDrop is a roll of both; the source drags only the first.
    auto *roll = new TTaskRoll(bus);
    roll->SetName(QStringLiteral("DropRoll"));
    roll->NewGUID();
    roll->AddTask(shared);
    roll->AddTask(dropOnly);
    orders->SetDataTask(dteOnDrop, roll);
    orders->SetDataTask(dteOnDrag, shared);
    // The offered tasks are those in both lists: the drop roll holds shared and dropOnly, the drag
    // side only shared, so shared alone remains.
    EXPECT_EQ(TTreeRecordDrop::DropTasks(orders, orders), QList<TProTask *>{shared});
    EXPECT_EQ(TTreeRecordDrop::DragMethod(shared), int(dtmMove));
    // A roll is not a drag task itself and has no method, which is reported as -1.
    EXPECT_EQ(TTreeRecordDrop::DragMethod(roll), -1);

    ASSERT_TRUE(DropOrdersOn(beta));
    const QStringList first = Captions();
    // Guards the at(2) and at(3) below. Move and Copy take positions 0 and 1, so the task is
    // expected at 2 and the separator at 3.
    ASSERT_GE(first.size(), 5);
    EXPECT_EQ(first.at(2), QStringLiteral("Hand over"));
    EXPECT_EQ(first.at(3), QStringLiteral("-"));
    EXPECT_FALSE(first.contains(QStringLiteral("Only dropped")));
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_EQ(Captions(), first) << "a second showing adds no items";
    EXPECT_EQ(Drop()->TaskItems().size(), 1);

    // A task captioned like Move hides Move.
    shared->SetTitle(Drop()->MoveItem()->Caption());
    // The new title takes effect at the next showing, when the captions are compared and Move
    // gives way to the task.
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_FALSE(Drop()->MoveItem()->Handle()->isVisible());
    EXPECT_TRUE(Drop()->CopyItem()->Handle()->isVisible());
    Drop()->CancelItem()->Click();
    // Cancel is what ends the drag: the showings before it had left the orders as the dragged
    // object.
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
}

TEST_F(TreeDropTasksTest, SkipListClearsTheListedFieldOnTheMarkedRecords)
{
    TDragTask *task = AddDragTask(QStringLiteral("Forget remarks"), dtmSkipList, {"remark"});
    orders->SetDataTask(dteOnDrop, task);
    orders->SetDataTask(dteOnDrag, task);
    MarkAllOrders();
    RunTaskOn(beta, task);
    // Only Alpha's two marked records lose their remark. Beta's axle keeps its own, and no record
    // is added under Beta although the drop landed there.
    EXPECT_EQ(Stored(), QStringList({"1:bolt:", "1:nut:", "2:axle:note axle"}));
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
    EXPECT_EQ(h->tree->GetSelectedNode(), alpha) << "the rows are put back";
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(TreeDropTasksTest, MoveAndCopyOfOneRecordFollowTheMapping)
{
    // Copy: the remark takes the item's text; the source keeps its record.
    TDragTask *copy =
        AddDragTask(QStringLiteral("Copy here"), dtmCopy, {"item=item", "remark=item"});
    orders->SetDataTask(dteOnDrop, copy);
    orders->SetDataTask(dteOnDrag, copy);
    RunTaskOn(beta, copy);
    // The new record comes last by id. Its remark is "bolt" and not "note bolt", which shows that
    // the mapping filled it and not a plain copy of the source's fields.
    EXPECT_EQ(Stored(), QStringList({"1:bolt:note bolt", "1:nut:note nut", "2:axle:note axle",
                                     "2:bolt:bolt"}));
    EXPECT_FALSE(orders->InEditMode());

    // Move: the record goes under Beta and leaves Alpha.
    TDragTask *move = AddDragTask(QStringLiteral("Move here"), dtmMove, {"item=item"});
    orders->SetDataTask(dteOnDrop, move);
    orders->SetDataTask(dteOnDrag, move);
    // Alpha is selected again before Locate, so that the search runs in Alpha's orders. With no
    // records marked, the one under the cursor is the one that moves.
    h->tree->SetSelectedItem(alpha->GetIndex());
    TDataSet *ds = orders->DataSet();
    ASSERT_TRUE(ds->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    RunTaskOn(beta, move);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(Items(alpha), QStringList({"bolt"}));
    // The bolt is left from the copy above; the nut is what the move added.
    EXPECT_EQ(Items(beta), QStringList({"axle", "bolt", "nut"}));
}

TEST_F(TreeDropTasksTest, AMoveWhoseSourceCannotBeDeletedTakesItsCopyBack)
{
    // RAISE(ABORT) makes SQLite refuse the delete and undo that statement. The condition covers
    // customer 1 only, so the source under Alpha cannot go while the copy under Beta, customer 2,
    // can still be deleted again.
    db->Connect()->ExecSql(
        QStringLiteral("CREATE TRIGGER keep_alpha BEFORE DELETE ON orders WHEN old.customer_id = "
                       "1 BEGIN SELECT RAISE(ABORT, 'alpha keeps its orders'); END"));
    std::vector<std::string> errors;
    GuiExceptionHandler = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            errors.push_back(e.what());
        }
    };
    TDragTask *move = AddDragTask(QStringLiteral("Move here"), dtmMove, {"item=item"});
    orders->SetDataTask(dteOnDrop, move);
    orders->SetDataTask(dteOnDrag, move);
    // The nut, which has no lines: only the trigger keeps it.
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    // Taken just before the drop; comparing with it afterwards covers both customers, so a
    // leftover copy or a lost source would show.
    const QStringList before = Stored();
    RunTaskOn(beta, move);
    ASSERT_FALSE(prompts->Records.empty());
    // Looks at the last prompt only, so other prompts may come before the one that says the move
    // was not done.
    EXPECT_EQ(prompts->Records.back().Number, kMsgMoveNotDone);
    EXPECT_EQ(prompts->Records.back().Arguments, QStringList{QStringLiteral("Move here")});
    EXPECT_EQ(Stored(), before) << "no duplicate is left under Beta";
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
    EXPECT_FALSE(orders->InEditMode());
    EXPECT_EQ(Items(beta), QStringList({"axle"}));
}

TEST_F(TreeDropTasksTest, SeveralRecordsGoOnlyIntoATableAndOtherwiseTheTargetIsNamed)
{
    TDataNode *node = recent;
    node->Open();
    // Makes sure the node accepts drops as such, so the refusal below comes from the number of
    // records and not from the node.
    ASSERT_TRUE(node->CanDrop());
    TDragTask *copy = AddDragTask(QStringLiteral("Copy all"), dtmCopy, {"item=item"});
    node->SetDataTask(dteOnDrop, copy);
    orders->SetDataTask(dteOnDrag, copy);
    TPolylineNode *row = RowNamed(*h->tree, QStringLiteral("Recent"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(h->tree->RowDataNode(row), node);
    MarkAllOrders();
    const QStringList before = Stored();
    RunTaskOn(row, copy);
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{kMsgSeveralNeedTable});
    EXPECT_EQ(prompts->Records.back().Arguments, QStringList{QStringLiteral("Recent")});
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);

    // Into the orders table both marked records arrive under Beta.
    prompts->Records.clear();
    orders->SetDataTask(dteOnDrop, copy);
    h->tree->SetSelectedItem(alpha->GetIndex());
    MarkAllOrders();
    RunTaskOn(beta, copy);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(Items(beta), QStringList({"axle", "bolt", "nut"}));
    EXPECT_EQ(Items(alpha), QStringList({"bolt", "nut"}));
}

TEST_F(TreeDropTasksTest, WithADialogTheInsertFormGetsTheMappedValuesAndAMoveWaitsForItsPost)
{
    TDragTask *move =
        AddDragTask(QStringLiteral("Move by form"), dtmMoveDlg, {"item=item", "remark=item"});
    orders->SetDataTask(dteOnDrop, move);
    orders->SetDataTask(dteOnDrag, move);
    // The insert form: it stores the new record (or leaves it open) and answers.
    bool post = true;
    bool answer = true;
    int asked = 0;
    // Plays the insert form. It captures post and answer by reference, so changing them between
    // the drops changes what the form does the next time it is asked.
    h->tree->OnInsertRecord = [&](TObject *sender, bool &insert) {
        EXPECT_EQ(sender, h->tree.get());
        ++asked;
        orders->AppendBlank(post);
        // AppendBlank(true) is expected to store the record; if it is still being edited, it is
        // posted here, so that the stored cases do end with a stored record.
        if (post && orders->InEditMode()) orders->DataSet()->Post();
        insert = answer;
    };
    const QStringList before = Stored();

    // The form leaves the new record unposted: it goes, the source keeps its record.
    post = false;
    MarkAllOrders();
    // Two records are marked but the cursor is on the nut. The drop with a dialog uses the nut
    // alone and clears the marks.
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    RunTaskOn(beta, move);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(orders->InEditMode());
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(orders->RowMarks().Bookmarks.size(), 0) << "a dialog takes the current record only";
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);

    // The form refuses: nothing is deleted even though a record was stored.
    post = true;
    answer = false;
    h->tree->SetSelectedItem(alpha->GetIndex());
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    RunTaskOn(beta, move);
    EXPECT_EQ(Items(alpha), QStringList({"bolt", "nut"}));
    // The nut that the form had stored stays under Beta: a refusal stops the delete at the source
    // but does not take the new record back.
    EXPECT_EQ(Items(beta), QStringList({"axle", "nut"}));

    // The form stores it: the nut moves, carrying the mapped remark.
    answer = true;
    h->tree->SetSelectedItem(alpha->GetIndex());
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    RunTaskOn(beta, move);
    EXPECT_EQ(h->tree->GetSelectedNode(), alpha) << "the rows are put back";
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(Items(alpha), QStringList({"bolt"}));
    // Two nuts: one left by the refused form above, one from the move that has now gone through.
    EXPECT_EQ(Items(beta), QStringList({"axle", "nut", "nut"}));
    EXPECT_TRUE(Stored().contains(QStringLiteral("2:nut:nut")));
}

TEST_F(TreeDropTasksTest, CopyWithADialogKeepsTheSource)
{
    // Only the remark is mapped. The item of the new record stays empty, which gives "2::bolt" in
    // the stored rows.
    TDragTask *copy = AddDragTask(QStringLiteral("Copy by form"), dtmCopyDlg, {"remark=item"});
    orders->SetDataTask(dteOnDrop, copy);
    orders->SetDataTask(dteOnDrag, copy);
    h->tree->OnInsertRecord = [&](TObject *, bool &insert) {
        orders->AppendBlank(true);
        // Reports success only if the blank record was stored, that is, if the node is no longer
        // in edit mode.
        insert = !orders->InEditMode();
    };
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("bolt")));
    RunTaskOn(beta, copy);
    EXPECT_EQ(Items(alpha), QStringList({"bolt", "nut"}));
    EXPECT_TRUE(Stored().contains(QStringLiteral("2::bolt")));
}

TEST_F(TreeDropTasksTest, ArrangeTasksNeedsTheTuneDropRightAndRunsTheWizardOnTheTarget)
{
    const auto saved = TTreeRecordDrop::ArrangeTasksHook;
    TDataNode *asked = nullptr;
    TDatabus *askedBus = nullptr;
    TTreeRecordDrop::ArrangeTasksHook = [&](TDatabus *b, TDataNode *target) {
        askedBus = b;
        asked = target;
        EXPECT_NE(bus->DragService()->DraggedObject(), nullptr) << "the drag lasts meanwhile";
        return true;
    };
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_TRUE(Drop()->ArrangeTasksItem()->Handle()->isVisible());
    const QStringList captions = Captions();
    // No task is set on the nodes here, so nothing stands between Copy and the first separator:
    // Move, Copy, "-", Arrange Tasks, "-" and Cancel make six.
    ASSERT_EQ(captions.size(), 6);
    EXPECT_EQ(captions.mid(2), QStringList({"-", "Arrange Tasks", "-", "Cancel"}));
    Drop()->ArrangeTasksItem()->Click();
    // The target is the orders node, although the drop landed on a customer's row.
    EXPECT_EQ(asked, orders);
    EXPECT_EQ(askedBus, bus);
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);

    orders->Permission()->TuneDrop()->Deny();
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_FALSE(Drop()->ArrangeTasksItem()->Handle()->isVisible());
    // The right is granted again before the hook is cleared, so the item hidden next is hidden for
    // want of a hook and not of the right.
    orders->Permission()->TuneDrop()->Grant();
    TTreeRecordDrop::ArrangeTasksHook = nullptr;
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_FALSE(Drop()->ArrangeTasksItem()->Handle()->isVisible());
    TTreeRecordDrop::ArrangeTasksHook = saved;
}

TEST_F(TreeDropTasksTest, ATaskWithDialogOffersTheTargetsInsertTasksAndMovesThroughTheOneChosen)
{
    TDragTask *move = AddDragTask(QStringLiteral("Move by book"), dtmMoveDlg, {"item=item"});
    orders->SetDataTask(dteOnDrop, move);
    orders->SetDataTask(dteOnDrag, move);
    auto *roll = new TTaskRoll(bus);
    roll->SetName(QStringLiteral("Books"));
    roll->NewGUID();
    TBookTask *books[2];
    for (int i = 0; i < 2; ++i) {
        books[i] = new TBookTask(bus);
        books[i]->SetName(QStringLiteral("Book%1").arg(i));
        books[i]->NewGUID();
        books[i]->SetTitle(QStringLiteral("Book %1").arg(i));
        books[i]->Node = orders;
        roll->AddTask(books[i]);
    }
    orders->SetDataTask(dteOnInsert, roll);
    int forms = 0;
    // Counts the calls of the insert form. The count must stay 0, because a chosen insert task
    // takes the form's place.
    h->tree->OnInsertRecord = [&](TObject *, bool &) { ++forms; };

    ASSERT_TRUE(DropOrdersOn(beta));
    ASSERT_EQ(Drop()->TaskItems().size(), 1);
    TMenuItem *item = Drop()->TaskItems().first();
    // The two tasks in the target's insert roll become sub-items of the drag task's item, in the
    // order of the roll.
    ASSERT_EQ(item->Count(), 2);
    EXPECT_EQ(item->Items(0)->Caption(), QStringLiteral("Book 0"));
    EXPECT_EQ(item->Items(1)->Caption(), QStringLiteral("Book 1"));
    ASSERT_TRUE(DropOrdersOn(beta));
    EXPECT_EQ(Drop()->TaskItems().first()->Count(), 2) << "a second showing adds no sub-items";

    // The book answers "not done": the source keeps its record.
    books[1]->Answer = 0;
    // The cursor is set after the menu was shown and before the click, and the record stored is a
    // nut: the values come from the record that is current at the click.
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    Drop()->TaskItems().first()->Items(1)->Click();
    EXPECT_EQ(books[1]->Runs, 1);
    EXPECT_EQ(Items(alpha), QStringList({"bolt", "nut"}));

    // The book stores it: the nut moves under Beta; the insert form is never asked.
    h->tree->SetSelectedItem(alpha->GetIndex());
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("nut")));
    ASSERT_TRUE(DropOrdersOn(beta));
    Drop()->TaskItems().first()->Items(0)->Click();
    EXPECT_EQ(books[0]->Runs, 1);
    EXPECT_EQ(forms, 0);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
    EXPECT_EQ(Items(alpha), QStringList({"bolt"}));
    // The first nut was stored by Book 1, which answered 0 and so left the source alone; the
    // second came with the move through Book 0.
    EXPECT_EQ(Items(beta), QStringList({"axle", "nut", "nut"}));
}
