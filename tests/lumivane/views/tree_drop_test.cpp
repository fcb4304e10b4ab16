// Records dragged from a view of the bus and dropped on a row of the data tree: the drop is
// refused on the selected row and from the tree itself; Move gives the dragged orders the
// target customer's key, Copy appends a copy under the target customer.

#include "views_fixture.h"

#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/tree_drop.h"
#include "platform/db/fields.h"
#include "platform/gui/menus.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QWidget>

namespace {

class TreeDropTest : public ViewsBusTest {
protected:
    void SetUp() override
    {
        ViewsBusTest::SetUp();
        h = std::make_unique<TreeHarness>(bus);
        bus->Open();
        h->tree->show();
        RowNamed(*h->tree, QStringLiteral("Sales"))->Expand();
        RowNamed(*h->tree, QStringLiteral("Customers"))->Expand();
        alpha = RowNamed(*h->tree, QStringLiteral("Alpha"));
        beta = RowNamed(*h->tree, QStringLiteral("Beta"));
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
        // Alpha's orders are shown, the first of them current.
        h->tree->SetSelectedItem(alpha->GetIndex());
        orders->Open();
        ASSERT_EQ(OrderItems(), QStringList({"bolt", "nut"}));
    }
    void TearDown() override
    {
        h.reset();
        ViewsBusTest::TearDown();
    }
    /// The items of the orders shown now (the current customer's).
    QStringList OrderItems()
    {
        QStringList items;
        TDataSet *ds = orders->DataSet();
        const auto here = ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next())
            items << ds->FieldByName(QStringLiteral("item"))->AsString();
        if (!here.isEmpty()) ds->GotoBookmark(here);
        return items;
    }
    /// The customer whose orders are shown now selected by its row.
    QStringList OrdersOf(TPolylineNode *row)
    {
        h->tree->SetSelectedItem(row->GetIndex());
        return OrderItems();
    }
    /// A grid's drag of the orders, as the grid registers it.
    void StartDrag(QObject *control)
    {
        TDragService *service = bus->DragService();
        service->SetDraggedObject(orders);
        service->SetDragControl(control);
    }
    QPoint PointOf(TPolylineNode *row)
    {
        const int r = h->tree->RowOfNode(row) - h->tree->TopRow();
        const int height = h->tree->ItemHeight();
        return QPoint(40, r * height + height / 2);
    }
    /// A drag move over the row: whether the tree accepts it.
    bool DragOver(TPolylineNode *row)
    {
        QMimeData data;
        data.setText(QStringLiteral("records"));
        // The drag enters the view first, as a real drag does.
        QDragEnterEvent enter(PointOf(row), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(h->tree->viewport(), &enter);
        QDragMoveEvent move(PointOf(row), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        move.ignore();
        QApplication::sendEvent(h->tree->viewport(), &move);
        return move.isAccepted();
    }
    /// A drop on the row; true when the drop menu shows.
    bool Drop(TPolylineNode *row)
    {
        QMimeData data;
        data.setText(QStringLiteral("records"));
        QDragEnterEvent enter(PointOf(row), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(h->tree->viewport(), &enter);
        QDropEvent drop(QPointF(PointOf(row)), Qt::MoveAction | Qt::CopyAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->tree->viewport(), &drop);
        QApplication::processEvents();
        return h->tree->RecordDrop()->DropMenu()->Handle()->isVisible();
    }

    std::unique_ptr<TreeHarness> h;
    TPolylineNode *alpha = nullptr;
    TPolylineNode *beta = nullptr;
    QWidget grid;
};

} // namespace

TEST_F(TreeDropTest, RefusedOnTheSelectedRowAndFromTheTreeItself)
{
    // Each case: the drag's control, the row, accepted.
    StartDrag(&grid);
    EXPECT_TRUE(DragOver(beta));
    EXPECT_FALSE(DragOver(alpha)) << "the selected row";
    EXPECT_FALSE(Drop(alpha));
    StartDrag(h->tree.get());
    EXPECT_FALSE(DragOver(beta)) << "the tree's own drag";
    EXPECT_FALSE(Drop(beta));
    // Without a registered drag the tree takes nothing.
    bus->DragService()->Clear();
    EXPECT_FALSE(DragOver(beta));
}

TEST_F(TreeDropTest, MoveGivesTheOrderTheTargetCustomer)
{
    ASSERT_EQ(orders->DataSet()->FieldByName(QStringLiteral("item"))->AsString(),
              QStringLiteral("bolt"));
    StartDrag(&grid);
    ASSERT_TRUE(Drop(beta));
    TTreeRecordDrop *drop = h->tree->RecordDrop();
    EXPECT_EQ(drop->TargetNode(), orders);
    EXPECT_TRUE(drop->MoveItem()->Handle()->isVisible());
    EXPECT_TRUE(drop->CopyItem()->Handle()->isVisible());
    drop->DropMenu()->Handle()->hide();
    drop->MoveItem()->Click();
    // Back on Alpha, without its bolt; the drag is over.
    EXPECT_EQ(h->tree->GetSelectedNode(), alpha);
    EXPECT_EQ(OrderItems(), QStringList({"nut"}));
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
    QStringList betas = OrdersOf(beta);
    betas.sort();
    EXPECT_EQ(betas, QStringList({"axle", "bolt"}));
}

TEST_F(TreeDropTest, MoveTakesEveryMarkedOrder)
{
    // Both of Alpha's orders marked.
    TDataSet *ds = orders->DataSet();
    for (ds->First(); !ds->Eof(); ds->Next()) orders->RowSelector()->SelectCurrent(true);
    ds->First();
    ASSERT_EQ(orders->RowMarks().Bookmarks.size(), 2);
    StartDrag(&grid);
    ASSERT_TRUE(Drop(beta));
    h->tree->RecordDrop()->DropMenu()->Handle()->hide();
    h->tree->RecordDrop()->MoveItem()->Click();
    EXPECT_EQ(OrderItems(), QStringList());
    QStringList betas = OrdersOf(beta);
    betas.sort();
    EXPECT_EQ(betas, QStringList({"axle", "bolt", "nut"}));
}

TEST_F(TreeDropTest, CopyOfOneOrderAddsItUnderTheTarget)
{
    StartDrag(&grid);
    ASSERT_TRUE(Drop(beta));
    h->tree->RecordDrop()->DropMenu()->Handle()->hide();
    h->tree->RecordDrop()->CopyItem()->Click();
    EXPECT_FALSE(orders->InEditMode()) << "the copy is posted";
    EXPECT_EQ(OrderItems(), QStringList({"bolt", "nut"})) << "the source keeps its orders";
    QStringList betas = OrdersOf(beta);
    betas.sort();
    EXPECT_EQ(betas, QStringList({"axle", "bolt"}));
}

TEST_F(TreeDropTest, ShowingTheMenuTwiceKeepsItsItems)
{
    StartDrag(&grid);
    ASSERT_TRUE(Drop(beta));
    const int count = h->tree->RecordDrop()->DropMenu()->Items()->Count();
    h->tree->RecordDrop()->DropMenu()->Handle()->hide();
    ASSERT_TRUE(Drop(beta));
    EXPECT_EQ(h->tree->RecordDrop()->DropMenu()->Items()->Count(), count);
    h->tree->RecordDrop()->DropMenu()->Handle()->hide();
    h->tree->RecordDrop()->CancelItem()->Click();
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
}

TEST_F(TreeDropTest, ARefusedCopyLeavesNoEditOpenAndTheDragEnds)
{
    db->Connect()->ExecSql(
        QStringLiteral("CREATE TRIGGER no_more BEFORE INSERT ON orders BEGIN SELECT "
                       "RAISE(ABORT, 'no more orders'); END"));
    std::vector<std::string> errors;
    GuiExceptionHandler = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            errors.push_back(e.what());
        }
    };
    StartDrag(&grid);
    ASSERT_TRUE(Drop(beta));
    h->tree->RecordDrop()->DropMenu()->Handle()->hide();
    h->tree->RecordDrop()->CopyItem()->Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no more orders"), std::string::npos) << errors[0];
    EXPECT_FALSE(orders->InEditMode());
    EXPECT_EQ(h->tree->GetSelectedNode(), alpha) << "the rows are put back";
    EXPECT_EQ(bus->DragService()->DraggedObject(), nullptr);
    EXPECT_EQ(OrderItems(), QStringList({"bolt", "nut"}));
    EXPECT_EQ(OrdersOf(beta), QStringList({"axle"}));
}
