// The work-book switch of the main window's detail side: one tab per page of the detail node's
// work book, stepping round at either end (also through actions 41 and 42), an emptied page
// going with its tab, rebuilds queued once, and no tabs for a node without a work book.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/proc_queue.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/layout_commands.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/model/settings/field_collections.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>

#include "tests/screenshots.h"

namespace {

class BookSwitchTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        QApplication::processEvents();
        book = window->BookSwitch();
        tabs = window->BookTabSet();
        ASSERT_NE(book, nullptr);
        book->Rebuild();
        node = book->Node();
        ASSERT_NE(node, nullptr);
        // Three pages: name and city, id, city.
        TFieldGroups *groups = node->WorkBook();
        auto page = [&](const QString &name, const QStringList &fields) {
            TFieldCluster *cluster = groups->AddCluster(name);
            for (const QString &field : fields)
                cluster->Fields()->AddField(node->DataSet()->FieldByName(field));
        };
        const bool customers = node->DataSet()->FindField(QStringLiteral("city")) != nullptr;
        first = customers ? QStringLiteral("name") : QStringLiteral("item");
        second = QStringLiteral("id");
        page(QStringLiteral("Main"), {first});
        page(QStringLiteral("Keys"), {second});
        page(QStringLiteral("Both"), {first, second});
        book->Rebuild();
    }
    QStringList Tabs()
    {
        QStringList out;
        for (int t = 0; t < tabs->count(); ++t) out << tabs->tabText(t);
        return out;
    }
    bool Visible(const QString &field) { return node->DataSet()->FieldByName(field)->Visible(); }
    QStringList PageFields(int page)
    {
        QStringList out;
        TFieldCollection *fields = node->WorkBook()->PageFields(page);
        for (int i = 0; i < fields->Count(); ++i)
            if (TField *field = fields->FieldAt(i)) out << field->FieldName();
        return out;
    }
    /// A point on the column's title.
    static QPoint Title(TMonoGrid *grid, int column)
    {
        return QPoint(grid->CellRect(column, 0).center().x(), 3);
    }
    void Mouse(QWidget *target, QEvent::Type type, const QPoint &at)
    {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    /// Drags the title of the grid's column out of the grid onto work-book tab `tab`, the way
    /// the user does it; true when the tabs took the drop.
    bool DragColumnOntoTab(TMonoGrid *grid, int column, int tab)
    {
        const QPoint title = Title(grid, column);
        Mouse(grid->viewport(), QEvent::MouseButtonPress, title);
        Mouse(grid->viewport(), QEvent::MouseMove, title + QPoint(12, 0));
        bool dropped = false;
        const auto saved = TMonoGrid::RunDrag;
        TMonoGrid::RunDrag = [&](QDrag *drag) {
            const QPoint point = tabs->tabRect(tab).center();
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(point, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tabs, &enter);
            QDropEvent drop(QPointF(point), actions, drag->mimeData(), Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(tabs, &drop);
            dropped = enter.isAccepted() && drop.isAccepted();
            return dropped ? drop.dropAction() : Qt::IgnoreAction;
        };
        Mouse(grid->viewport(), QEvent::MouseMove, QPoint(title.x() + 12, -20));
        TMonoGrid::RunDrag = saved;
        Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(title.x() + 12, -20));
        return dropped;
    }

    TBookSwitch *book = nullptr;
    QTabBar *tabs = nullptr;
    TDataNode *node = nullptr;
    QString first;
    QString second;
};

} // namespace

TEST_F(BookSwitchTest, EachPageIsATabAndSteppingGoesRound)
{
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Main"), QStringLiteral("Keys"),
                                   QStringLiteral("Both")}));
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(node->WorkBook()->Page(), 0);
    EXPECT_TRUE(Visible(first));
    EXPECT_FALSE(Visible(second));

    ASSERT_TRUE(book->CanSwitch());
    book->PriorPage(); // the first → the last
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(node->WorkBook()->Page(), 2);
    book->NextPage(); // the last → the first
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The sheet actions step the switch.
    TBusActions *actions = window->BusActions();
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baWorkBookNext)->Handle()->isEnabled());
    ASSERT_TRUE(actions->Actions(baWorkBookNext)->Execute());
    EXPECT_EQ(node->WorkBook()->Page(), 1);
    EXPECT_TRUE(Visible(second));
    EXPECT_FALSE(Visible(first));
    ASSERT_TRUE(actions->Actions(baWorkBookPrior)->Execute());
    ASSERT_TRUE(actions->Actions(baWorkBookPrior)->Execute());
    EXPECT_EQ(node->WorkBook()->Page(), 2);

    // Choosing a tab makes its page current.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(node->WorkBook()->Page(), 1);
}

TEST_F(BookSwitchTest, RemovingAPagesLastFieldDeletesPageAndTab)
{
    TField *id = node->DataSet()->FieldByName(second);
    EXPECT_TRUE(book->AddFieldToPage(id, 0));
    EXPECT_EQ(node->WorkBook()->PageFields(0)->Count(), 2);
    EXPECT_TRUE(book->AddFieldToPage(id, 0)); // linked once only
    EXPECT_EQ(node->WorkBook()->PageFields(0)->Count(), 2);
    EXPECT_FALSE(book->AddFieldToPage(id, 3)); // no such page
    ASSERT_TRUE(book->RemoveFieldFromPage(id, 1));
    EXPECT_EQ(node->WorkBook()->Count(), 2);
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Main"), QStringLiteral("Both")}));
}

TEST_F(BookSwitchTest, TwoQueuedRebuildsRunOnce)
{
    TProcQueue *queue = GetProcQueue();
    queue->RunQueued();
    const int before = queue->Count();
    book->QueueRebuild();
    book->QueueRebuild();
    EXPECT_EQ(queue->Count(), before + 1);
    node->WorkBook()->Clear();
    queue->RunQueued();
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_FALSE(book->CanSwitch());
    // Without a work book the sheet actions are off.
    TBusActions *actions = window->BusActions();
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baWorkBookNext)->Handle()->isEnabled());
}

TEST_F(BookSwitchTest, AScreenshotOfTheWorkBookTabs)
{
    book->NextPage();
    QApplication::processEvents();
    const QImage picture = window->grab().toImage();
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_work_book_tabs.png")));
}

// A column title pulled out of the detail grid onto another work-book tab offers Copy and Move;
// each carries the column to that tab's page.
TEST_F(BookSwitchTest, AColumnDraggedOntoAnotherTabIsCopiedOrMovedToItsPage)
{
    tabs->setCurrentIndex(2); // both fields
    QApplication::processEvents();
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->Node(), node);
    ASSERT_TRUE(grid->Fields(0) && grid->Fields(1));
    const QString column0 = grid->Fields(0)->FieldName();
    const QString column1 = grid->Fields(1)->FieldName();

    ASSERT_TRUE(DragColumnOntoTab(grid, 0, 1));
    EXPECT_FALSE(grid->IsColumnDragInProgress());
    EXPECT_EQ(grid->SelectedField(), grid->Fields(0)) << "the dragged column is selected";
    auto *menu = window->findChild<QMenu *>(QStringLiteral("DBTMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->property("Tag").toInt(), 1);
    menu->findChild<QAction *>(QStringLiteral("mi_ZqmCopy"))->trigger();
    menu->close();
    EXPECT_TRUE(PageFields(1).contains(column0));
    EXPECT_TRUE(PageFields(2).contains(column0)) << "a copy stays where it was";

    // Moved: it leaves the current page.
    ASSERT_TRUE(DragColumnOntoTab(grid, 1, 0));
    menu->findChild<QAction *>(QStringLiteral("mi_ZqmMove"))->trigger();
    menu->close();
    EXPECT_TRUE(PageFields(0).contains(column1));
    EXPECT_FALSE(PageFields(2).contains(column1));

    // Not onto the current tab, and a record drag is no column.
    ASSERT_TRUE(grid->Fields(0));
    EXPECT_FALSE(DragColumnOntoTab(grid, 0, tabs->currentIndex()));
    QMimeData records;
    records.setData(TMonoGrid::kRecordDragFormat, node->Name().toUtf8());
    const QPoint point = tabs->tabRect(0).center();
    QDragEnterEvent enter(point, Qt::CopyAction, &records, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_TRUE(prompts->Records.empty());
}

// A column moved over the titles moves in the page shown by the work-book tabs; with the tabs
// hidden the page keeps its order.
TEST_F(BookSwitchTest, AColumnMovedInTheGridMovesInTheWorkBookPage)
{
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(tabs->isVisible());
    EXPECT_EQ(PageFields(2), QStringList({first, second}));
    const QPoint from = Title(grid, 0);
    const QPoint to = Title(grid, 1);
    Mouse(grid->viewport(), QEvent::MouseButtonPress, from);
    Mouse(grid->viewport(), QEvent::MouseMove, from + QPoint(12, 0));
    Mouse(grid->viewport(), QEvent::MouseMove, to);
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, to);
    EXPECT_EQ(PageFields(2), QStringList({second, first}));

    tabs->hide();
    DetailGridColumnMoved(window, 0, 1);
    EXPECT_EQ(PageFields(2), QStringList({second, first})) << "hidden tabs: the page stays";
}
