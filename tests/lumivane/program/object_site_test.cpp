// The record form's object site in the running program, on the plans of the demo's
// warehouse: an empty field, a new shape placed at the picture navigator's view centre,
// clearing, cancelling, an unreadable stream, the class box's keys, and a stored place outside
// 0 ... 65535 that survives a post, and the object tuner over the object.
#include "program_fixture.h"

#include "lumivane/designer/obj_tuner.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/object_site.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_stream.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolBar>

#include <memory>

namespace {

// The tests share one pattern. Run starts the program on the demo and calls the test's work inside
// the message loop, Site brings up the plans' record form, and StoredPlace reads the field itself,
// so that a test can tell what was stored from what the site shows.
class ObjectSiteTest : public RealProgramTest {
protected:
    // Looks the node up by name among the main bus's nodes; null when there is no such node, which
    // Site passes on to the test.
    TDataNode *Plans() const
    {
        for (TProtoNode *node : mainForm->MainDataBus()->Nodes())
            if (node->Name() == QLatin1String("Plans")) return node->AsDataNode();
        return nullptr;
    }
    /// The object site of the plans' record form.
    TObjectSite *Site()
    {
        // The order matters: the form gets its size, the plans node is selected in the tree, and
        // then the detail page is switched to the record form. Events are processed before the
        // search so that pending work on the form is done by the time the child is looked for. A
        // null result makes the tests leave their work early, and their check of found then fails.
        mainForm->resize(1000, 700);
        QCoreApplication::processEvents();
        TDataNode *plans = Plans();
        if (!plans || !mainForm->DataTree()->LocateNode(plans, false)) return nullptr;
        mainForm->SetDetailPage(dpgDetailForm);
        QCoreApplication::processEvents();
        return mainForm->findChild<TObjectSite *>(QStringLiteral("Object_Plan"));
    }
    // Builds a second object from the field's contents and reads its place, without touching the
    // one in the site. (-1, -1) stands for an object that is missing or is not a TVCIControl; no
    // test expects that place, so it shows up as a failure.
    static QPoint StoredPlace(TField *field)
    {
        std::unique_ptr<TComponent> back(ReadStoredObject(field, nullptr, nullptr));
        auto *control = dynamic_cast<TVCIControl *>(back.get());
        return control ? QPoint(control->Left(), control->Top()) : QPoint(-1, -1);
    }
    // The work runs within RunStartupSteps, so the locals that it captures by reference are filled
    // when Run returns and can be checked then. The main form is closed after the work even if the
    // work returned early.
    void Run(const std::function<void()> &work)
    {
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

// Two places are kept apart here: the one in the site, which is its corner (0, 0), and the one in
// the record, which is the view centre (123, 45). A centre other than zero makes a mix-up of the
// two visible.
TEST_F(ObjectSiteTest, ANewShapeGoesToTheViewCentreAndAnEmptyChoiceClearsTheField)
{
    bool found = false, saved = false;
    bool emptyOnNew = false, toolBarWhileEditing = false;
    int comboOnNew = -1;
    QSize newSize;
    QPoint shownAt, storedAt, cornerAfterPost;
    bool clearedAfterPost = false;
    Run([&] {
        TObjectSite *site = Site();
        if (!site) return;
        found = true;
        TDataSet *ds = site->Field()->DataSet();
        // This edit serves the picture alone; Cancel ends it before the new record is appended.
        site->Field()->DataSet()->Edit();
        QCoreApplication::processEvents();
        saved = SaveScreenshot(mainForm->grab(), QStringLiteral("program_object_site.png"));
        site->Field()->DataSet()->Cancel();
        // The centre has to be set before the shape is created and posted, because the stored
        // place is expected to come from it.
        mainForm->MainDataBus()->SetVCIViewCentre(QPoint(123, 45));
        ds->Append();
        ds->FieldByName(QStringLiteral("PlanNo"))->SetAsInteger(2);
        ds->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Annex"));
        QCoreApplication::processEvents();
        // Read before any class is chosen: a new record's empty field gives no object, and the
        // class box stands at its first entry, index 0.
        emptyOnNew = site->Object() == nullptr;
        comboOnNew = site->Combo()->currentIndex();
        toolBarWhileEditing = site->ToolBar()->isVisibleTo(site);
        site->CreateObjectOf(QStringLiteral("TVCIShape"));
        if (auto *shape = dynamic_cast<TVCIShape *>(site->Object())) {
            newSize = shape->size();
            shownAt = shape->pos();
        }
        ds->Post();
        storedAt = StoredPlace(site->Field());
        // Posting must not move the shown shape to the stored place, so its position is read again
        // after the post.
        if (auto *shape = dynamic_cast<QWidget *>(site->Object())) cornerAfterPost = shape->pos();
        ds->Edit();
        // An empty class name takes the object away. After the post the field must be null, not
        // hold an empty stream.
        site->CreateObjectOf(QString());
        ds->Post();
        clearedAfterPost = site->Field()->IsNull();
    });
    ASSERT_TRUE(found) << "the record form has the object site";
    EXPECT_TRUE(emptyOnNew);
    EXPECT_EQ(comboOnNew, 0);
    EXPECT_TRUE(toolBarWhileEditing);
    EXPECT_EQ(newSize, QSize(22, 22));
    EXPECT_EQ(shownAt, QPoint(0, 0));
    EXPECT_EQ(storedAt, QPoint(123, 45));
    EXPECT_EQ(cornerAfterPost, QPoint(0, 0));
    EXPECT_TRUE(clearedAfterPost);
    EXPECT_TRUE(saved);
}

// Both coordinates lie outside an unsigned 16-bit number: cut to 16 bits, 70000 would become 4464
// and -20 would become 65516. The place must come through unchanged when the site loads the object
// and when it writes it back.
TEST_F(ObjectSiteTest, APlaceOutsideSixteenBitsSurvivesAPostAndCancelReloads)
{
    bool found = false;
    QPoint parked, afterPost;
    bool goneWhileEditing = false, backAfterCancel = false;
    Run([&] {
        TObjectSite *site = Site();
        if (!site || !site->Object()) return;
        found = true;
        TDataSet *ds = site->Field()->DataSet();
        // The shape is stored far left and below the 16-bit range.
        TVCIShape shape(nullptr);
        shape.setGeometry(-20, 70000, 30, 30);
        ds->Edit();
        // Written straight to the field, past the site, so the site has to take the place from the
        // stored object after the post.
        WriteComponentToBlob(site->Field(), &shape);
        ds->Post();
        QCoreApplication::processEvents();
        parked = site->StoredPlace();
        ds->Edit();
        // The size is changed and reported through Modified so that the next post has a changed
        // object to write. Without a change, the unharmed place would say nothing about the site's
        // own writing.
        if (auto *control = dynamic_cast<QWidget *>(site->Object())) control->resize(40, 40);
        site->Modified();
        ds->Post();
        afterPost = StoredPlace(site->Field());
        ds->Edit();
        // The object is removed in the site during an edit that is then cancelled. The record
        // still holds the posted shape, so the site must show an object again.
        site->DeleteAction()->trigger();
        goneWhileEditing = site->Object() == nullptr;
        ds->Cancel();
        QCoreApplication::processEvents();
        backAfterCancel = site->Object() != nullptr;
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(parked, QPoint(-20, 70000));
    EXPECT_EQ(afterPost, QPoint(-20, 70000));
    EXPECT_TRUE(goneWhileEditing);
    EXPECT_TRUE(backAfterCancel) << "cancel reloads the stored object";
}

// The text starts with TPF0, the mark of a binary component stream, but no component follows it.
// The post must lead to a message and an empty site.
TEST_F(ObjectSiteTest, AnUnreadableStreamShows50009AndLeavesTheSiteEmpty)
{
    bool found = false, empty = false;
    QStringList shown;
    Run([&] {
        TObjectSite *site = Site();
        if (!site) return;
        found = true;
        // Set up before the post, so that the message is answered when it comes up. The list is
        // held by reference and grows with the messages; it is copied to shown while the program
        // still runs.
        const QStringList &messages = AnswerEveryMessage();
        TDataSet *ds = site->Field()->DataSet();
        ds->Edit();
        site->Field()->SetAsString(QStringLiteral("TPF0 no object here"));
        ds->Post();
        QCoreApplication::processEvents();
        empty = site->Object() == nullptr;
        shown = messages;
    });
    ASSERT_TRUE(found);
    EXPECT_TRUE(empty);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Plan"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("could not be built"))) << "message 50009";
}

TEST_F(ObjectSiteTest, TheArrowsNeverChangeTheClassAndAltDownOpensTheList)
{
    bool found = false, popup = false;
    // The three starting values are chosen so that afterDown and afterUp cannot equal before
    // unless they were really read.
    int before = -1, afterDown = -2, afterUp = -2;
    Run([&] {
        TObjectSite *site = Site();
        if (!site) return;
        found = true;
        site->Field()->DataSet()->Edit();
        QComboBox *combo = site->Combo();
        before = combo->currentIndex();
        // The key events are sent directly to the box, so the test does not depend on which widget
        // has the focus. A plain QComboBox would step to a neighbouring entry on Down and Up,
        // which here would mean another class for the object.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(combo, &down);
        afterDown = combo->currentIndex();
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(combo, &up);
        afterUp = combo->currentIndex();
        QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
        QCoreApplication::sendEvent(combo, &altDown);
        QCoreApplication::processEvents();
        popup = combo->view() && combo->view()->isVisible();
        // The open list is closed before the edit is cancelled and the main form goes.
        combo->hidePopup();
        site->Field()->DataSet()->Cancel();
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(afterDown, before);
    EXPECT_EQ(afterUp, before);
    EXPECT_TRUE(popup);
}

// Follows one value the whole way: typed in the tuner's Width row, taken over by the object in the
// site, and written to the record by the post.
TEST_F(ObjectSiteTest, EditShowsTheTunerOverTheObjectAndAChangedValueIsPosted)
{
    bool found = false, editEnabled = false, shown = false, saved = false, keptPlace = false;
    QString caption, grid;
    int storedWidth = -1;
    Run([&] {
        TObjectSite *site = Site();
        if (!site) return;
        found = true;
        TDataSet *ds = site->Field()->DataSet();
        ds->Edit();
        QCoreApplication::processEvents();
        site->CreateObjectOf(QStringLiteral("TVCIShape"));
        // The actions' state is brought up to date by hand, since the object was created just
        // before and EditAction is read at once.
        site->UpdateActions();
        editEnabled = site->EditAction()->isEnabled();
        // The handler has to be in place before the action is triggered, because the trigger does
        // not return until the dialog is closed.
        WhenModal([&](QWidget *dialog) {
            shown = dialog->objectName() == QLatin1String("SiteObjectTuner");
            caption = dialog->windowTitle();
            auto *tuner = dynamic_cast<TObjectTuner *>(
                dialog->findChild<QWidget *>(QStringLiteral("ObjectTuner")));
            // The tuner's rows may depend on deferred calls, so the queue is run until it is
            // empty. The limit of 50 rounds keeps the test from hanging if calls go on queueing
            // others.
            for (int i = 0; i < 50 && !GetProcQueue()->IsEmpty(); ++i) GetProcQueue()->RunQueued();
            QCoreApplication::processEvents();
            if (tuner) {
                TObjTuner *props = tuner->ObjTuner();
                // The variable grid carries a complaint and stays empty when all is well: it names
                // a visible tool bar or a missing Width row.
                grid = tuner->ToolBar()->isVisible() ? QStringLiteral("tool bar shown") : QString();
                if (QTreeWidgetItem *width = props->FindRow(QStringLiteral("Width"))) {
                    // As the in-place editor commits a typed value.
                    props->setCurrentItem(width);
                    QCoreApplication::processEvents();
                    if (props->Editor()) {
                        props->Editor()->setText(QStringLiteral("40"));
                        // Setting text from code does not count as typing in a Qt line edit, so
                        // the modified mark is set by hand before the commit.
                        props->Editor()->setModified(true);
                        props->Editor()->Commit();
                    }
                } else {
                    grid = QStringLiteral("no Width row");
                }
                saved = SaveScreenshot(dialog->grab(), QStringLiteral("object_site_tuner.png"));
            }
            dialog->close();
        });
        site->EditAction()->trigger();
        ds->Post();
        // The width is taken from a freshly read copy, so 40 proves that the value reached the
        // field and not just the object on the screen.
        std::unique_ptr<TComponent> back(ReadStoredObject(site->Field(), nullptr, nullptr));
        if (auto *control = dynamic_cast<TVCIControl *>(back.get())) storedWidth = control->width();
        keptPlace = mainForm->MainDataBus()->Style()->TunerInfo()->Rect().Width > 0;
    });
    ASSERT_TRUE(found);
    EXPECT_TRUE(editEnabled) << "the program's tuner serves the site";
    EXPECT_TRUE(shown);
    EXPECT_EQ(caption, QStringLiteral("Object Tuner"));
    EXPECT_TRUE(grid.isEmpty()) << grid.toStdString();
    EXPECT_EQ(storedWidth, 40) << "the changed value marked the record changed and was posted";
    EXPECT_TRUE(keptPlace) << "the tuner's place went into the bus's work style";
    EXPECT_TRUE(saved);
}
