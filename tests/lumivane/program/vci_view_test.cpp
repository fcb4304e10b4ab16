// The picture navigator page of the running program over the demo's warehouse plan: the floor
// picture as background, the equipment placed on it, moving through and searching the objects,
// a moved object written back, a deleted one taken away, the zoom into a room, and the page's
// controls left empty when another page comes; a break during a rebuild, the deferred rebuild,
// the main window's commands on the page and the thumbnail of a label.
#include "program_fixture.h"

#include "lumivane/controls/tree_menu.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/forms/bubble.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_stream.h"
#include "lumivane/forms/vci_view.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>

#include <memory>

namespace {

// A script task that also counts its runs and what the bus had loaded when it ran.
class TCountingTask : public TTask {
public:
    explicit TCountingTask(TComponent *owner) : TTask(owner) {}
    void Execute(TObject *sender) override
    {
        // The count goes up before the hook runs, so a hook sees the number of the current run:
        // during the third read Runs is already 3.
        ++Runs;
        if (OnRun) OnRun();
        // A name is added just when the bus has an object loaded, so the list can be shorter than
        // Runs. Comparing both tells whether the object was there at each run.
        if (TDatabus *bus = GetBus(); bus && bus->LoadedObject())
            Loaded << bus->LoadedObject()->ClassName();
        TTask::Execute(sender);
    }
    TDatabus *GetBus() const
    {
        // The search starts at the owner, not at the task itself, and climbs until a bus is found.
        // Tasks created with the main bus as owner find it in the first step; a chain without a
        // bus gives null.
        for (TComponent *c = Owner(); c; c = c->Owner())
            if (auto *bus = dynamic_cast<TDatabus *>(c)) return bus;
        return nullptr;
    }
    int Runs = 0;
    QStringList Loaded;
    std::function<void()> OnRun;
};

// The helpers reach the program through mainForm, so they belong inside the message loop hook. The
// tests copy what they see into locals there and check these after RunStartupSteps has returned,
// when the form has been closed.
class VCIViewTest : public RealProgramTest {
protected:
    // The first node whose name matches exactly, including case, is taken. Callers get null for an
    // unknown name and have to check it before they use the node.
    TDataNode *Node(const char *name) const
    {
        for (TProtoNode *node : mainForm->MainDataBus()->Nodes())
            if (node->Name() == QLatin1String(name)) return node->AsDataNode();
        return nullptr;
    }
    // The page number is looked up in the tab's data, so the result does not depend on the order
    // of the tabs. Without the tab bar or a matching tab it is -1.
    int TabOf(int page) const
    {
        auto *tabs = mainForm->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
        for (int t = 0; tabs && t < tabs->count(); ++t)
            if (tabs->tabData(t).toInt() == page) return t;
        return -1;
    }
    /// Shows the plans node in the data tree and the picture page.
    TDBVCI *ShowPlan()
    {
        // The fixed size gives every test the same room to start from. The node is located before
        // the page is switched, so the page already has Plans to show when it comes. Null means
        // that the node, its place in the tree or the view was not found.
        mainForm->resize(1000, 700);
        QCoreApplication::processEvents();
        TDataNode *plans = Node("Plans");
        if (!plans || !mainForm->DataTree()->LocateNode(plans, false)) return nullptr;
        mainForm->SetMasterPage(mpgVCIView);
        QCoreApplication::processEvents();
        return mainForm->VCIView() ? mainForm->VCIView()->Controller() : nullptr;
    }
    QList<TObjectProxy *> Items(TDBVCI *vci) const
    {
        // Filtering by node leaves out the floor picture, which belongs to Plans. The order is
        // that of the view's proxies, and tests index into it. The pointers are borrowed from the
        // view, so take a new list after a rebuild.
        QList<TObjectProxy *> items;
        for (const auto &proxy : vci->Proxies())
            if (proxy->Node && proxy->Node->Name() == QLatin1String("PlanItems"))
                items << proxy.get();
        return items;
    }
    void Run(const std::function<void()> &work)
    {
        // The form is closed after the work however early the work returns, so a test may bail out
        // with a plain return when something is not found. Capturing the work by reference is
        // enough, as the loop runs within RunStartupSteps below.
        host.RunMessageLoop = [&] {
            work();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({Demo()});
        EXPECT_EQ(RunStartupSteps(host), 0);
    }
};

} // namespace

TEST_F(VCIViewTest, ThePlanShowsItsPictureAndTheEquipmentWhereItWasStored)
{
    int tab = -1;
    bool built = false, saved = false;
    QSize background, constructed;
    QString backgroundClass;
    QList<QPoint> places;
    QStringList captions, classes;
    QRect guide, current, tree;
    int panelHeight = 0, statusHeight = 0, firstPanel = 0;
    bool emptyAfterLeaving = false, guidePicture = false;
    Run([&] {
        tab = TabOf(mpgVCIView);
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        built = true;
        // This is a fresh view outside the main window, so its size is the one it is constructed
        // with and not one a layout gave it.
        constructed = TVCIView().size();
        backgroundClass = vci->BackgroundControl()
                              ? vci->BackgroundControl()->metaObject()->className()
                              : QString();
        // For a picture control the name from Qt's meta object is replaced by the control's own
        // ClassName, which is the name the check expects.
        if (auto *image = dynamic_cast<TVCIImage *>(vci->BackgroundControl()))
            backgroundClass = image->ClassName();
        if (vci->BackgroundControl()) background = vci->BackgroundControl()->size();
        for (TObjectProxy *item : Items(vci)) {
            captions << item->Caption;
            // Captions are taken from each item, places just from those with a control. Six of
            // both therefore means that no item was left without its control.
            if (item->Control) places << item->Control->pos();
            if (auto *c = dynamic_cast<TComponent *>(item->Control.data()))
                classes << c->ClassName();
        }
        guidePicture = !vci->Guide()->Picture().isNull();
        // The tool panel is shown before anything on it is measured, and the events are processed
        // so that the geometry has settled.
        vci->SetToolbarVisible(true);
        QCoreApplication::processEvents();
        guide = vci->Guide()->geometry();
        current = vci->CurrentImage()->geometry();
        tree = vci->BusTree()->geometry();
        panelHeight = vci->ToolPanel()->height();
        statusHeight = vci->StatusPanel(0)->parentWidget()->height();
        firstPanel = vci->StatusPanel(0)->width();
        vci->GoFirst();
        vci->GoNext();
        QCoreApplication::processEvents();
        saved = SaveScreenshot(mainForm->grab(), QStringLiteral("program_vci_view.png"));
        vci->SetToolbarVisible(false);
        mainForm->SetMasterPage(mpgDataTree);
        int objects = 0;
        // The canvas's children are counted whether they are visible or not, so merely hiding the
        // objects on leaving the page would not pass.
        for (QObject *child : vci->Canvas()->children())
            if (dynamic_cast<TVCIControl *>(child)) ++objects;
        emptyAfterLeaving = vci->IsEmpty() && objects == 0;
    });
    EXPECT_GE(tab, 0) << "the page has its tab";
    ASSERT_TRUE(built);
    EXPECT_EQ(constructed, QSize(250, 250));
    EXPECT_EQ(backgroundClass, QStringLiteral("TVCIImage"));
    EXPECT_EQ(background, QSize(400, 300));
    EXPECT_TRUE(guidePicture) << "the overview shows the floor";
    EXPECT_EQ(captions.size(), 6);
    EXPECT_EQ(classes, QStringList(6, QStringLiteral("TVCIShape")));
    // This has to stop the test on failure, because places[0] and places[5] are read below.
    ASSERT_EQ(places.size(), 6);
    // Shapes keep their centre when their painter lays them out; the stored corner is near.
    EXPECT_LE((places[0] - QPoint(40, 40)).manhattanLength(), 40);
    // The distance is the sum of both offsets: a shape found at (290, 235) would be 10 + 15 = 25
    // away and pass.
    EXPECT_LE((places[5] - QPoint(280, 220)).manhattanLength(), 40);
    EXPECT_EQ(guide.topLeft(), QPoint(6, 7));
    EXPECT_EQ(current.topLeft(), QPoint(91, 7));
    // The left edge is expected at 173, counted from the thumbnail's left edge at 91.
    EXPECT_EQ(tree.left(), 91 + 75 + 7);
    EXPECT_EQ(tree.top(), 3);
    EXPECT_EQ(tree.height(), 83);
    // The tree ends at 3 + 83 = 86, so it fits into the 88 pixels the panel has beyond the status
    // row.
    EXPECT_EQ(panelHeight, statusHeight + 88);
    EXPECT_EQ(firstPanel, 110);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(emptyAfterLeaving) << "leaving the page clears the view";
}

TEST_F(VCIViewTest, MovingAndSearchingFollowTheOrderOfTheRecords)
{
    bool built = false;
    // firstAfterNext starts as true, the opposite of what is expected, so a step that was skipped
    // cannot pass for a good result.
    bool firstAtStart = false, lastAtStart = false, firstAfterNext = true;
    QString afterFind, afterSecondFind, afterWrongCase, afterLast;
    bool oneVisibleFirst = false, oneVisibleLast = false;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        built = true;
        // The caption is looked up through the selected control's proxy. A selection without a
        // proxy gives an empty text, which matches none of the expected captions.
        auto caption = [vci] {
            TObjectProxy *p = vci->ProxyOf(vci->SelectedControl());
            return p ? p->Caption : QString();
        };
        // The background is selected after the rebuild: it is the first visible object.
        firstAtStart = vci->AtFirst();
        lastAtStart = vci->AtLast();
        vci->GoNext();
        firstAfterNext = vci->AtFirst();
        vci->FindFirst(QStringLiteral("Freezer"));
        afterFind = caption();
        // The search goes on from the selected Freezer A, so the same text now leads to Freezer B.
        vci->FindNext(QStringLiteral("Freezer"));
        afterSecondFind = caption();
        // The captions start with a capital "Gate", so this finds nothing, and a failed search has
        // to leave Freezer B selected.
        vci->FindFirst(QStringLiteral("gate"));
        afterWrongCase = caption();
        vci->GoLast();
        afterLast = caption();
        // With the node's check box off only the floor stays: both ends at once.
        vci->ShowNodeObjects(Node("PlanItems"), false);
        oneVisibleFirst = vci->AtFirst();
        oneVisibleLast = vci->AtLast();
    });
    ASSERT_TRUE(built);
    EXPECT_TRUE(firstAtStart);
    EXPECT_FALSE(lastAtStart);
    EXPECT_FALSE(firstAfterNext);
    EXPECT_EQ(afterFind, QStringLiteral("Freezer A"));
    EXPECT_EQ(afterSecondFind, QStringLiteral("Freezer B"));
    EXPECT_EQ(afterWrongCase, afterSecondFind) << "a prefix in another case finds nothing";
    EXPECT_TRUE(afterLast.startsWith(QStringLiteral("Gate 2"))) << afterLast.toStdString();
    EXPECT_TRUE(oneVisibleFirst);
    EXPECT_TRUE(oneVisibleLast);
}

TEST_F(VCIViewTest, EachObjectReadRunsTheFieldsLoadTaskOnceWithTheObjectLoaded)
{
    // Starting at -1 tells a setup that gave up early from a page that read no objects, which
    // would give 0.
    int runs = -1, objects = -1;
    QStringList loaded;
    Run([&] {
        TDataNode *items = Node("PlanItems");
        if (!items) return;
        // The data set is opened first so that its fields can be found. The task must be attached
        // before the plan is shown, because showing the page is what reads the objects.
        items->Open();
        TFieldExt *ext = FieldExtOf(items->DataSet()->FindField(QStringLiteral("Item")));
        if (!ext) return;
        auto *task = new TCountingTask(mainForm->MainDataBus());
        task->SetName(QStringLiteral("CountLoads"));
        ext->SetTask(fteOnLoad, task);
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        // The task hangs on the Item field of PlanItems. Six runs for six objects also mean that
        // reading the floor picture, which comes from another field, did not count.
        runs = task->Runs;
        loaded = task->Loaded;
        objects = Items(vci).size();
    });
    EXPECT_EQ(objects, 6);
    EXPECT_EQ(runs, 6) << "once per object read";
    EXPECT_EQ(loaded, QStringList(6, QStringLiteral("TVCIShape")));
}

TEST_F(VCIViewTest, AMovedObjectIsStoredWithTheScrollPositionsAndStaysWhereItWasDropped)
{
    bool built = false;
    QPoint before, after, stored, scroll;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        // A small window, so the floor scrolls.
        mainForm->resize(420, 420);
        QCoreApplication::processEvents();
        vci->Scroller()->horizontalScrollBar()->setValue(30);
        vci->Scroller()->verticalScrollBar()->setValue(20);
        // The values are read back because a scroll bar limits what is set to its range; they may
        // be smaller than 30 and 20. A later check makes sure that the floor was scrolled at all.
        scroll = QPoint(vci->Scroller()->horizontalScrollBar()->value(),
                        vci->Scroller()->verticalScrollBar()->value());
        TObjectProxy *item = Items(vci).value(2);
        if (!item || !item->Control) return;
        built = true;
        // The item is selected, then put into design, and then its handle is moved. The handle is
        // what carries the change, and Post is what stores it.
        vci->SelectControl(item->Control);
        vci->Design(item->Control);
        vci->Handle()->SetHandleBounds(vci->Handle()->geometry().translated(15, 10));
        // This is read after the handle was moved, so it is the place where the control was
        // dropped and not the one where it started.
        before = item->Control->pos();
        vci->Handle()->Post();
        // The control is tested again because a post may take it away. In that case (-1, -1) makes
        // the comparison fail instead of reading a control that is gone.
        after = item->Control ? item->Control->pos() : QPoint(-1, -1);
        // The place is checked on a second object read from the field, so it shows what was stored
        // and not what the control on the canvas says. The unique_ptr frees that object.
        std::unique_ptr<TComponent> back(ReadStoredObject(item->ObjectField, nullptr, nullptr));
        if (auto *control = dynamic_cast<TVCIControl *>(back.get()))
            stored = QPoint(control->Left(), control->Top());
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(after, before) << "the control stays put";
    // What shows at the viewport's point plus the scroll positions is the content's place.
    EXPECT_EQ(stored, before);
    EXPECT_NE(scroll, QPoint(0, 0)) << "the floor was scrolled";
}

TEST_F(VCIViewTest, DeletingTheSelectedObjectClearsTheThumbnailAndTheBalloon)
{
    bool built = false, gone = false, thumbnailEmpty = false, balloonHidden = false;
    int proxiesBefore = 0, proxiesAfter = 0;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        vci->SetMarkVisible(true);
        TObjectProxy *item = Items(vci).value(1);
        if (!item || !item->Control) return;
        built = true;
        // Delete works on the data set's current record, and the view is told just the node. The
        // object has to be selected first, so that the record deleted below is the one that
        // belongs to it.
        vci->SelectControl(item->Control);
        proxiesBefore = int(vci->Proxies().size());
        TDataNode *items = Node("PlanItems");
        // The record goes as the main window deletes it: the bus tells the view before and after.
        vci->RecordDeleting(items);
        items->DataSet()->Delete();
        vci->RecordDeleted();
        // The proxy outlives its record, so the item can still be asked here. Its control pointer
        // turns null once the control is gone.
        gone = !item->Control;
        thumbnailEmpty = vci->CurrentImage()->Picture().isNull();
        // A balloon that has no window counts as hidden, just like one whose window is not shown.
        balloonHidden = !vci->Balloon()->Window() || vci->Balloon()->Window()->isHidden();
        proxiesAfter = int(vci->Proxies().size());
    });
    ASSERT_TRUE(built);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(thumbnailEmpty);
    EXPECT_TRUE(balloonHidden);
    EXPECT_EQ(proxiesAfter, proxiesBefore) << "the proxy stays until the next rebuild";
}

TEST_F(VCIViewTest, ADoubleClickOnTheFloorZoomsIntoTheNearestRoomAboveAndLeft)
{
    bool built = false;
    QString shownAfterZoom, roomAfterZoom, shownAfterMiss;
    QStringList messages;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci || !vci->BackgroundControl()) return;
        built = true;
        // Above and left of every room: nothing happens.
        vci->ZoomAt(vci->BackgroundControl(), 5, 5);
        // From (5, 5) no room's corner lies above and left, so the page must still show Plans.
        shownAfterMiss = vci->ShownNode() ? vci->ShownNode()->Name() : QString();
        // Inside the packing room (200, 20): the nearest corner above-left is its own.
        vci->ZoomAt(vci->BackgroundControl(), 230, 60);
        shownAfterZoom = vci->ShownNode() ? vci->ShownNode()->Name() : QString();
        // The zoom leaves the rooms' data set on the chosen record, so its current name tells the
        // room. The click is 30 to the right of and 40 below the Packing corner, which makes a
        // distance of 70.
        if (TDataNode *rooms = Node("Rooms"))
            roomAfterZoom = rooms->DataSet()->FieldByName(QStringLiteral("Name"))->AsString();
        // A room has no zoom node of its own: 50801.
        const QStringList &answered = AnswerEveryMessage();
        // The background is asked for again because the zoom has built the view for another node,
        // and a pointer from before would not be valid.
        if (vci->BackgroundControl()) {
            try {
                vci->ZoomAt(vci->BackgroundControl(), 10, 10);
            } catch (const EAbort &) {}
        }
        // The list was bound by reference before the click and fills as messages are answered, so
        // it is copied after the call. The EAbort that may follow the message is caught so that
        // this line is still reached.
        messages = answered;
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(shownAfterMiss, QStringLiteral("Plans"));
    EXPECT_EQ(shownAfterZoom, QStringLiteral("Rooms"));
    EXPECT_EQ(roomAfterZoom, QStringLiteral("Packing"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no places to zoom into")))
        << messages[0].toStdString();
}

TEST_F(VCIViewTest, WithoutAFloorTheObjectsAreStillPlacedAndAPostElsewhereChangesNothing)
{
    bool built = false;
    int placed = -1, placedAfterPost = -1;
    // The flag starts as true because the plan is expected to come without a background.
    bool background = true;
    QWidget *selectedBefore = nullptr, *selectedAfter = nullptr;
    // The loop is set by hand instead of through Run, as the database has to be changed between
    // Demo and the start of the program.
    host.RunMessageLoop = [&] {
        TDBVCI *vci = ShowPlan();
        if (vci) {
            built = true;
            background = vci->BackgroundControl() != nullptr;
            placed = int(Items(vci).size());
            vci->SelectControl(Items(vci).value(3)->Control);
            selectedBefore = vci->SelectedControl();
            // A record of a node the view does not list.
            vci->RecordPosted(Node("Customers"));
            placedAfterPost = int(Items(vci).size());
            // The same control must still be selected. The count alone would not show a needless
            // rebuild, since that would place six objects again.
            selectedAfter = vci->SelectedControl();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    // Demo comes first, as it provides the database the statement changes. The change must be made
    // before the startup steps, so that the program reads plans without a floor.
    const QString bus = Demo();
    ASSERT_TRUE(ExecuteSql(Root("samples/business.sqlite"), "UPDATE plans SET Plan = NULL"));
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(built);
    EXPECT_FALSE(background);
    EXPECT_EQ(placed, 6);
    EXPECT_EQ(placedAfterPost, 6);
    EXPECT_EQ(selectedAfter, selectedBefore);
}

TEST_F(VCIViewTest, EscapeDuringARebuildLeavesTheObjectsReadSoFar)
{
    int objects = -1, runs = -1, objectsAfterRefresh = -1;
    bool background = false;
    Run([&] {
        TDataNode *items = Node("PlanItems");
        if (!items) return;
        items->Open();
        TFieldExt *ext = FieldExtOf(items->DataSet()->FindField(QStringLiteral("Item")));
        if (!ext) return;
        // The user breaks while the third object is read.
        auto *task = new TCountingTask(mainForm->MainDataBus());
        task->SetName(QStringLiteral("BreakOnThird"));
        // The break is raised from within the third read. That object is still kept, and the
        // reading ends before the fourth, so both the runs and the objects are expected to be 3.
        task->OnRun = [task] {
            if (task->Runs == 3) BreakRequested = true;
        };
        ext->SetTask(fteOnLoad, task);
        // A break counts only while the program is the active one.
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        TDBVCI *vci = ShowPlan();
        // The flag is shared by the whole program, so it is cleared before the early return as
        // well. Left set, it could break the refresh below too.
        BreakRequested = false;
        if (!vci) return;
        objects = Items(vci).size();
        // The runs are taken before the refresh, which reads the objects again and would raise the
        // count.
        runs = task->Runs;
        background = vci->BackgroundControl() != nullptr;
        // Without a break the next rebuild reads every object again.
        task->OnRun = nullptr;
        vci->RefreshView();
        objectsAfterRefresh = Items(vci).size();
    });
    EXPECT_TRUE(background) << "what was built before the break stays";
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(objects, 3) << "no record is read after the break";
    EXPECT_EQ(objectsAfterRefresh, 6);
}

TEST_F(VCIViewTest, ChangesOfTheShownNodesDataRebuildOnceAndLater)
{
    int runsAtStart = -1, runsAtOnce = -1, runsLater = -1, objectsLater = -1;
    Run([&] {
        TDataNode *plans = Node("Plans");
        if (!plans) return;
        // The floor picture is in the Plan field of Plans, so the task goes there, and once more
        // before the page is shown.
        plans->Open();
        TFieldExt *ext = FieldExtOf(plans->DataSet()->FindField(QStringLiteral("Plan")));
        if (!ext) return;
        // Each rebuild reads the floor once.
        auto *task = new TCountingTask(mainForm->MainDataBus());
        task->SetName(QStringLiteral("CountFloors"));
        ext->SetTask(fteOnLoad, task);
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        runsAtStart = task->Runs;
        // The data set's change event is raised directly, three times in a row, without returning
        // to the event loop. No rebuild may have happened when the count is read next.
        for (int i = 0; i < 3; ++i) plans->DataSet()->DataEvent(deDataSetChange);
        runsAtOnce = task->Runs;
        // The queue's timer ticks.
        for (int i = 0; i < 50 && !GetProcQueue()->IsEmpty(); ++i) GetProcQueue()->RunQueued();
        // The queue was run by hand above instead of waiting for its timer. The limit of 50 rounds
        // keeps the test from hanging if calls keep being queued.
        QCoreApplication::processEvents();
        // One run from showing the page and one from the joined rebuild make 2; a rebuild for each
        // event would make 4.
        runsLater = task->Runs;
        objectsLater = Items(vci).size();
    });
    EXPECT_EQ(runsAtStart, 1);
    EXPECT_EQ(runsAtOnce, 1) << "the rebuild waits for the deferred calls";
    EXPECT_EQ(runsLater, 2) << "three changes cost one rebuild";
    EXPECT_EQ(objectsLater, 6);
}

TEST_F(VCIViewTest, TheMainWindowsCommandsWorkOnTheFocusedNavigator)
{
    bool built = false, activeControl = false;
    // The flags expected to be false at the ends of the list start as true, so that an early
    // return cannot satisfy them.
    bool firstEnabledAtStart = true, nextEnabledAtStart = false, firstEnabledAfterNext = false;
    bool nextEnabledAtLast = true;
    QString afterFind, afterFindNext, afterLast;
    bool refreshedToFloor = false, copyEnabled = false, copied = false;
    int beeps = 0;
    bool vciMenuShown = false, vciMenuHiddenElsewhere = false;
    bool guideChecked = true, guideAfter = false, guideStored = false, markAfter = true;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        built = true;
        TVCIView *view = mainForm->VCIView();
        TDatabus *bus = mainForm->MainDataBus();
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        // The commands act on the bus's active control, which follows the focus. The window is
        // made active first, because a widget gets the focus just in an active window.
        view->SetViewFocus();
        QCoreApplication::processEvents();
        activeControl = bus->GetActiveControl() == view;
        auto caption = [vci] {
            TObjectProxy *p = vci->ProxyOf(vci->SelectedControl());
            return p ? p->Caption : QString();
        };
        TBusActions *actions = mainForm->BusActions();
        // An action's state is worked out in UpdateActions, so it is called before the state is
        // read. Otherwise the answer could still belong to the previous selection.
        auto enabled = [actions](int index) {
            actions->UpdateActions();
            return actions->Actions(index)->Handle()->isEnabled();
        };
        firstEnabledAtStart = enabled(baFirst);
        nextEnabledAtStart = enabled(baNext);
        auto run = [actions](int index) {
            actions->UpdateActions();
            return actions->ExecuteIndex(index);
        };
        run(baNext);
        firstEnabledAfterNext = enabled(baFirst);
        run(baLast);
        afterLast = caption();
        nextEnabledAtLast = enabled(baNext);
        // The search box's text finds by the captions' beginnings.
        if (!actions->SearchCombo()) return;
        actions->SearchCombo()->setText(QStringLiteral("Freezer"));
        // The text is set by code, so it is marked as edited by hand, as if the user had typed it.
        // The same is done before Find Next, which must still go on from Freezer A.
        actions->SetSearchEdited(true);
        run(baFindFirst);
        afterFind = caption();
        actions->SetSearchEdited(true);
        run(baFindNext);
        afterFindNext = caption();
        // Refresh builds the view again: the floor is selected as after the page came.
        run(baRefresh);
        // The first half matters: with neither a selection nor a background, two null pointers
        // would compare as equal.
        refreshedToFloor =
            vci->SelectedControl() && vci->SelectedControl() == vci->BackgroundControl();
        view->SetViewFocus();
        QCoreApplication::processEvents();

        // Edit > Copy puts the picture of the plan on the clipboard.
        QApplication::clipboard()->clear();
        // No menu is opened in the test, so its aboutToShow signal is sent by hand to let the menu
        // bring its entries up to date.
        if (auto *edit = mainForm->findChild<QMenu *>(QStringLiteral("mi_Edit")))
            emit edit->aboutToShow();
        if (auto *copy = mainForm->findChild<QAction *>(QStringLiteral("mi_Copy"))) {
            copyEnabled = copy->isEnabled();
            copy->trigger();
        }
        // The clipboard was emptied before, so an image found now must come from the copy.
        copied = !QApplication::clipboard()->image().isNull();

        // The data card of the navigator is a beep.
        DialogServices().Beep = [&beeps] { ++beeps; };
        mainForm->PrintActiveView();
        // The hook refers to a counter of this test, so it is taken out before that counter goes
        // out of scope.
        DialogServices().Beep = nullptr;

        // View > VCI View: the guide and the mark.
        auto *viewMenu = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
        auto *vciMenu = mainForm->findChild<QMenu *>(QStringLiteral("mi_VCIView"));
        auto *guide = mainForm->findChild<QAction *>(QStringLiteral("mi_VCIGuide"));
        auto *mark = mainForm->findChild<QAction *>(QStringLiteral("mi_VCIMark"));
        if (!viewMenu || !vciMenu || !guide || !mark) return;
        emit viewMenu->aboutToShow();
        vciMenuShown = vciMenu->menuAction()->isVisible() && guide->isEnabled();
        guideChecked = guide->isChecked();
        // The mark's state at the start is not presumed; the test checks that one trigger turns it
        // round.
        const bool markBefore = vci->MarkVisible();
        guide->trigger();
        mark->trigger();
        guideAfter = vci->ToolbarVisible();
        markAfter = vci->MarkVisible() != markBefore;
        // Besides the view itself, the shown node's style is asked, as the switch has to be kept
        // there too.
        guideStored =
            vci->ShownNode() && vci->ShownNode()->Style()->VCI()->Gadgets().Contains(vgToolbar);
        // A second trigger switches the guide back before the page is left.
        guide->trigger();
        mainForm->SetMasterPage(mpgDataTree);
        // The entry's visibility is worked out when the menu is about to show, so the signal is
        // sent again after the page was changed.
        emit viewMenu->aboutToShow();
        vciMenuHiddenElsewhere = !vciMenu->menuAction()->isVisible();
    });
    ASSERT_TRUE(built);
    EXPECT_TRUE(activeControl) << "the focused navigator is the bus's active control";
    EXPECT_FALSE(firstEnabledAtStart) << "the floor is the first object";
    EXPECT_TRUE(nextEnabledAtStart);
    EXPECT_TRUE(firstEnabledAfterNext);
    EXPECT_TRUE(afterLast.startsWith(QStringLiteral("Gate 2"))) << afterLast.toStdString();
    EXPECT_FALSE(nextEnabledAtLast);
    EXPECT_EQ(afterFind, QStringLiteral("Freezer A"));
    EXPECT_EQ(afterFindNext, QStringLiteral("Freezer B"));
    EXPECT_TRUE(refreshedToFloor);
    EXPECT_TRUE(copyEnabled);
    EXPECT_TRUE(copied);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(vciMenuShown);
    EXPECT_FALSE(guideChecked) << "the demo's plan shows no guide";
    EXPECT_TRUE(guideAfter);
    EXPECT_TRUE(guideStored) << "the switch is kept in the node's style";
    EXPECT_TRUE(markAfter);
    EXPECT_TRUE(vciMenuHiddenElsewhere);
}

TEST_F(VCIViewTest, AThumbnailOfALabelShowsACopyOfIt)
{
    bool built = false;
    QSize thumbnail, label;
    bool inked = false;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        if (!vci) return;
        TObjectProxy *item = Items(vci).value(0);
        if (!item || !item->Control) return;
        // A label placed on the plan where the first shape is.
        auto *made = new TVCILabel(nullptr);
        // The label gets the same parent as the shape, so the shape's position can be used for it
        // unchanged.
        made->setParent(item->Control->parentWidget());
        made->SetCaption(QStringLiteral("Label over a shape"));
        made->setGeometry(QRect(item->Control->pos(), QSize(120, 20)));
        made->show();
        QCoreApplication::processEvents();
        built = true;
        auto *proxy = const_cast<TObjectProxy *>(item);
        // The shape stays alive while the label stands in for it, and it is remembered here so
        // that the proxy can get it back.
        QPointer<QWidget> shape = proxy->Control;
        // The label takes the shape's place in the proxy, so selecting it works as for an object
        // of the plan.
        proxy->Control = made;
        vci->SelectControl(made);
        const QImage picture = vci->CurrentImage()->Picture();
        thumbnail = picture.size();
        label = made->size();
        // The copy shows the label's text.
        for (int y = 0; y < picture.height() && !inked; ++y)
            for (int x = 0; x < picture.width() && !inked; ++x)
                inked = qGray(picture.pixel(x, y)) < 128;
        // The proxy gets its shape back before the label is deleted; the other way round it would
        // point to no control for a moment.
        proxy->Control = shape;
        delete made;
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(thumbnail, label);
    // A blank picture of the right size would pass the check above. A pixel with a grey value
    // below 128 shows that something dark was drawn.
    EXPECT_TRUE(inked);
}

// Two rooms at the same distance from the point: the one read first is taken, as the scan
// keeps only a strictly nearer one.
TEST_F(VCIViewTest, OfTwoRoomsAtTheSameDistanceTheFirstIsTaken)
{
    bool built = false;
    QString room;
    host.RunMessageLoop = [&] {
        TDBVCI *vci = ShowPlan();
        if (vci && vci->BackgroundControl()) {
            built = true;
            // Packing (200, 20) and the annex (230, -10) are both 70 from (230, 60).
            vci->ZoomAt(vci->BackgroundControl(), 230, 60);
            // The name is read just when the page has really moved on to Rooms. Otherwise the text
            // stays empty and the check fails.
            if (TDataNode *rooms = Node("Rooms"); rooms && vci->ShownNode() == rooms)
                room = rooms->DataSet()->FieldByName(QStringLiteral("Name"))->AsString();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    const QString bus = Demo();
    // The annex takes its Plan value from room 2, so it is found with that room's plan. Its
    // distance is 0 + 70 against 30 + 40 for Packing, which makes the tie.
    ASSERT_TRUE(ExecuteSql(Root("samples/business.sqlite"),
                           "INSERT INTO rooms(RoomNo, Name, \"Left\", \"Top\", Plan) "
                           "SELECT 4, 'Annex', 230, -10, Plan FROM rooms WHERE RoomNo = 2"));
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(built);
    EXPECT_EQ(room, QStringLiteral("Packing"));
}

TEST_F(VCIViewTest, AZoomNodeWithoutRecordsGives50801AndTheViewStays)
{
    bool built = false;
    QStringList messages;
    QString shown;
    int objects = -1;
    host.RunMessageLoop = [&] {
        TDBVCI *vci = ShowPlan();
        if (vci && vci->BackgroundControl()) {
            built = true;
            const QStringList &answered = AnswerEveryMessage();
            try {
                vci->ZoomAt(vci->BackgroundControl(), 230, 60);
            } catch (const EAbort &) {}
            messages = answered;
            // After the refused zoom the page is asked for its node and its objects, to show that
            // the view was neither changed nor emptied.
            shown = vci->ShownNode() ? vci->ShownNode()->Name() : QString();
            objects = int(Items(vci).size());
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    const QString bus = Demo();
    // The rooms are deleted before the program starts, so the node to zoom into exists but has no
    // record to offer.
    ASSERT_TRUE(ExecuteSql(Root("samples/business.sqlite"), "DELETE FROM rooms"));
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(built);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no places to zoom into")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Warehouse"))) << "the record is named";
    EXPECT_EQ(shown, QStringLiteral("Plans"));
    EXPECT_EQ(objects, 6);
}

// The records the user adds, changes and deletes through the node reach the page by the bus's
// notifications the main window passes on.
TEST_F(VCIViewTest, PostsAndDeletesOfTheListedNodesReachThePageThroughTheBus)
{
    bool built = false;
    int before = -1, afterInsert = -1;
    QString selectedAfterInsert;
    QPoint insertedAt(-1, -1), editedAt(-1, -1);
    bool insertedGone = false, editedReplaced = false;
    Run([&] {
        TDBVCI *vci = ShowPlan();
        TDataNode *items = Node("PlanItems");
        if (!vci || !items) return;
        built = true;
        before = int(Items(vci).size());
        TDataSet *ds = items->DataSet();
        TField *object = ds->FieldByName(QStringLiteral("Item"));
        // A new record with a shape of its own.
        ds->Append();
        // The plan number may have been filled in when the record was appended, so it is set just
        // when it is still null.
        if (TField *plan = ds->FieldByName(QStringLiteral("PlanNo")); plan->IsNull())
            plan->SetAsInteger(1);
        ds->FieldByName(QStringLiteral("ItemNo"))->SetAsInteger(7);
        ds->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Forklift"));
        {
            // The shape has no owner and lives just for this block. Its state goes into the
            // record's field, from which the page has to make a control of its own.
            TVCIShape shape(nullptr);
            shape.setGeometry(150, 250, 30, 20);
            WriteComponentToBlob(object, &shape);
        }
        // The view is not called directly here; the post alone has to bring the new object to the
        // page and select it.
        ds->Post();
        QCoreApplication::processEvents();
        afterInsert = int(Items(vci).size());
        TObjectProxy *added = vci->ProxyOf(vci->SelectedControl());
        if (added) selectedAfterInsert = added->Caption;
        if (added && added->Control) insertedAt = added->Control->pos();

        // The same record moved elsewhere by an edit: its control is read again.
        QPointer<QWidget> old = added ? added->Control : nullptr;
        ds->Edit();
        {
            TVCIShape shape(nullptr);
            shape.setGeometry(330, 250, 30, 20);
            WriteComponentToBlob(object, &shape);
        }
        ds->Post();
        QCoreApplication::processEvents();
        // The guarded pointer to the first control must have turned null while the same proxy
        // holds a control again. Together this means replaced, not merely moved.
        editedReplaced = !old && added && added->Control;
        if (added && added->Control) editedAt = added->Control->pos();

        // Deleted: the control goes, the proxy stays until the next rebuild.
        ds->Delete();
        QCoreApplication::processEvents();
        // The proxy is still there to be asked, but its control must be gone.
        insertedGone = added && !added->Control;
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(before, 6);
    EXPECT_EQ(afterInsert, 7);
    EXPECT_EQ(selectedAfterInsert, QStringLiteral("Forklift"));
    EXPECT_LE((insertedAt - QPoint(150, 250)).manhattanLength(), 30);
    EXPECT_TRUE(editedReplaced) << "the edited record's control is read again";
    // The two places are 180 apart, so with a tolerance of 30 the old place cannot pass for the
    // new one.
    EXPECT_LE((editedAt - QPoint(330, 250)).manhattanLength(), 30);
    EXPECT_TRUE(insertedGone);
}
