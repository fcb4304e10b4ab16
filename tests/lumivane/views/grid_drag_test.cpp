// Dragging records out of the record grid: a press arms the drag and tells the bus's drag
// service the node, the field and the grid; the drag runs while the mouse moves on and ends by
// clearing the service; the drag picture shows the rows around the pressed one while several
// rows are marked; the mark list and the briefcase take the dragged record.

#include "grid_fixture.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/grid_drag.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/view_state.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

namespace {

class GridDragTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        m_prompts = TPrompterDouble::Install();
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        GridTest::TearDown();
    }
    TDragService *Service() const { return m_bus->DragService(); }
    void Mouse(QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, m_grid->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(m_grid->viewport(), &event);
    }
    /// Presses on the cell and moves the mouse on: the drag runs `during` (offscreen there is
    /// no platform drag loop; the test's loop stands in for it) and ends as `during` answers.
    void Drag(int column, int row, const std::function<Qt::DropAction()> &during)
    {
        const QPoint at = m_grid->CellRect(column, row).center();
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        ASSERT_TRUE(m_grid->IsDragArmed());
        m_ran = false;
        const auto saved = TMonoGrid::RunDrag;
        TMonoGrid::RunDrag = [&](QDrag *drag) {
            m_ran = true;
            m_dragData = drag->mimeData();
            m_dragPixmap = drag->pixmap();
            return during();
        };
        Mouse(QEvent::MouseMove, at + QPoint(0, 30), Qt::LeftButton);
        TMonoGrid::RunDrag = saved;
        ASSERT_TRUE(m_ran) << "the drag ran";
    }
    void MarkRows(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), id));
            ViewStateOf(m_node)->Selector().SelectCurrent(true);
        }
    }

    TPrompterDouble *m_prompts = nullptr;
    bool m_ran = false;
    const QMimeData *m_dragData = nullptr;
    QPixmap m_dragPixmap;
};

} // namespace

TEST_F(GridDragTest, ADragSetsTheDragServiceWhileItRunsAndClearsItAtTheEnd)
{
    GridSelectColumn(m_grid.get(), 1);
    bool dragging = false;
    TGridDragObject *object = nullptr;
    Drag(1, 2, [&] {
        dragging = Service()->IsDragging();
        object = m_grid->DragObject();
        EXPECT_EQ(Service()->DraggedObject(), m_node);
        EXPECT_EQ(Service()->SourceField(), QStringLiteral("name"));
        EXPECT_EQ(Service()->DragControl(), m_grid.get());
        EXPECT_EQ(m_dragData->data(TMonoGrid::kRecordDragFormat), QByteArray("Parts"));
        EXPECT_FALSE(m_dragPixmap.isNull());
        return Qt::IgnoreAction;
    });
    EXPECT_TRUE(dragging);
    EXPECT_NE(object, nullptr);
    // The drag is over: the service is empty and the grid holds no drag object.
    EXPECT_FALSE(m_grid->IsDragInProgress());
    EXPECT_EQ(m_grid->DragObject(), nullptr);
    EXPECT_EQ(Service()->DraggedObject(), nullptr);
    EXPECT_EQ(Service()->DragControl(), nullptr);
    EXPECT_TRUE(Service()->SourceField().isEmpty());
}

TEST_F(GridDragTest, APressWithoutAMoveArmsOnlyAndTheReleaseForgetsIt)
{
    const QPoint at = m_grid->CellRect(1, 1).center();
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    EXPECT_TRUE(m_grid->IsDragArmed());
    EXPECT_EQ(Service()->DraggedObject(), m_node);
    EXPECT_FALSE(Service()->IsDragging()) << "armed, not dragging";
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_FALSE(m_grid->IsDragArmed());
    EXPECT_EQ(Service()->DragControl(), nullptr);

    // A record in edit arms nothing.
    DataSet()->Edit();
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    EXPECT_FALSE(m_grid->IsDragArmed());
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    DataSet()->Cancel();
}

TEST_F(GridDragTest, ThePictureShowsTheRowsAroundThePressedOneWhileSeveralAreMarked)
{
    const int last = m_grid->VisibleRowCount() - 1;
    ASSERT_GE(last, 3);
    struct Case {
        const char *name;
        std::initializer_list<int> marked; // ids (the first rows show ids 1, 2, ...)
        int row;
        QList<int> rows;
    } cases[] = {
        {"no marks", {}, 1, {1}},
        {"one mark", {3}, 2, {2}},
        {"the top row", {1, 2}, 0, {0, 1, 2}},
        {"a middle row", {2, 3}, 2, {1, 2, 3}},
        {"the last visible row", {1, 2}, last, {last - 2, last - 1, last}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewStateOf(m_node)->UnselectAllRows();
        MarkRows(c.marked);
        TGridDragObject object(m_grid.get(), m_grid->CellRect(1, c.row).center());
        const QPixmap picture = object.GetDragImages();
        EXPECT_EQ(object.Rows(), c.rows);
        EXPECT_TRUE(object.HasTitle());
        const int rowHeight = m_grid->CellRect(1, c.row).height();
        EXPECT_EQ(picture.height(), m_grid->CellRect(1, 0).top() + rowHeight * c.rows.size());
        // The cell is widened over the next one.
        EXPECT_EQ(picture.width(),
                  m_grid->CellRect(2, c.row).right() - m_grid->CellRect(1, c.row).left() + 1);
        EXPECT_GE(object.HotSpot().x(), 2);
        EXPECT_GE(object.HotSpot().y(), 2);
    }
}

TEST_F(GridDragTest, TheMarkListTakesTheDraggedRecord)
{
    TMarkList list;
    list.SetDataBus(m_bus.get());
    list.SetDataSource(m_node->DataSource());
    list.resize(200, 200);
    list.show();
    Settle();
    ASSERT_TRUE(list.CanAddMark());
    const int before = list.Count();
    Qt::DropAction taken = Qt::IgnoreAction;
    Drag(1, 3, [&] {
        QMimeData data;
        data.setData(TMonoGrid::kRecordDragFormat, "Parts");
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &drop);
        taken = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        EXPECT_TRUE(m_prompts->Records.empty());
        return taken;
    });
    EXPECT_NE(taken, Qt::IgnoreAction);
    EXPECT_EQ(list.Count(), before + 1);
    EXPECT_EQ(Service()->DragControl(), nullptr);
}

TEST_F(GridDragTest, TheBriefcaseTakesTheDraggedRecordIntoTheFolderUnderTheDrop)
{
    TBriefcase briefcase;
    briefcase.SetDataBus(m_bus.get());
    briefcase.SetDataSource(m_node->DataSource());
    briefcase.resize(200, 200);
    briefcase.show();
    QTreeWidgetItem *first = briefcase.AddFolder();
    briefcase.CancelEdit();
    QTreeWidgetItem *second = briefcase.AddFolder();
    briefcase.CancelEdit();
    // The first folder stays selected: the drop goes where it lands, not to the selection.
    briefcase.SelectNode(first);
    Settle();
    // The grid's node is the bus's selection, as in the main window.
    m_bus->SelectNode(m_node);
    ASSERT_EQ(m_bus->SelectedNode(), m_node);
    const QPoint over = briefcase.visualItemRect(second).center();
    ASSERT_EQ(briefcase.itemAt(over), second);

    Qt::DropAction taken = Qt::IgnoreAction;
    bool enterTaken = false;
    QString dragged;
    Drag(1, 3, [&] {
        dragged = DataSet()->FieldByName(QStringLiteral("id"))->AsString();
        QMimeData data;
        data.setData(TMonoGrid::kRecordDragFormat, "Parts");
        QDragEnterEvent enter(over, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(briefcase.viewport(), &enter);
        enterTaken = enter.isAccepted();
        QDropEvent drop(QPointF(over), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(briefcase.viewport(), &drop);
        taken = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        return taken;
    });
    EXPECT_TRUE(enterTaken);
    EXPECT_NE(taken, Qt::IgnoreAction);
    EXPECT_EQ(dragged, QStringLiteral("4")) << "the pressed row is the dragged record";
    // The briefcase may have read its items again from the style: look them up anew.
    ASSERT_EQ(briefcase.topLevelItemCount(), 2);
    first = briefcase.topLevelItem(0);
    second = briefcase.topLevelItem(1);
    EXPECT_EQ(first->childCount(), 0);
    ASSERT_EQ(second->childCount(), 1);
    QTreeWidgetItem *bookmark = second->child(0);
    EXPECT_TRUE(TBriefcase::IsBookmark(bookmark));
    const QStringList lines = TBriefcase::BookmarkLines(bookmark);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), dragged) << "the bookmark ends with the record's key";
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(Service()->DragControl(), nullptr);
    EXPECT_EQ(Service()->DraggedObject(), nullptr);

    // With no drag running the briefcase takes no drop of another view.
    QMimeData data;
    data.setData(TMonoGrid::kRecordDragFormat, "Parts");
    QDropEvent late(QPointF(over), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(briefcase.viewport(), &late);
    EXPECT_FALSE(late.isAccepted());
    EXPECT_EQ(second->childCount(), 1);
}
