// The record form's menu in the running program over its demo: the form keeps its record in
// the favourites and in the briefcase, and the editors' Properties open the field's property
// dialog. The View menu turns the split panel and the tree's restore switch; a column title
// pulled out of the record grid onto a work-book tab is copied to that tab's page, and the page
// tab sets' menus are emptied before their tabs are filled again.
#include "program_fixture.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/layout_commands.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/views/mono_grid.h"
#include "platform/gui/menus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>
#include <QMenu>
#include <QStackedWidget>

namespace {

// Holds two lookups the tests call from inside the message loop. Neither records a failure: a
// missing object comes back as null, so the caller has to check the result and leave the loop
// itself.
class RecordFormMenuProgramTest : public RealProgramTest {
protected:
    // Selects the tree node first, then turns the detail side to the form page, and handles
    // pending events before looking the form up by its object name. The result is null when the
    // path isn't in the tree or the frame has no such form. The form belongs to the frame's object
    // tree, so callers must not delete it.
    TDutyForm *FormAt(const QStringList &path)
    {
        if (!mainForm->DataTree()->GoToPath(path)) return nullptr;
        mainForm->SetDetailPage(dpgDetailForm);
        QCoreApplication::processEvents();
        return mainForm->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    }
    // Finds a View menu item after letting the menu refresh itself. The state read from the item
    // is only as fresh as the last call, which is why the tests call this again after a change
    // before they look at a caption, a check mark or the visibility.
    QAction *ViewItem(const char *name)
    {
        auto *view = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
        if (!view) return nullptr;
        // QMenu sends this signal just before it pops up. Sending it by hand runs the connected
        // slots without opening a popup that would take the mouse and keyboard.
        emit view->aboutToShow();
        return view->findChild<QAction *>(QString::fromLatin1(name));
    }
};

// The captions and the stores cross over here: "Add to Briefcase" adds to the bookmarks in the
// node's own data, while "Add to Favorites" adds to the directory of the bus style's Briefcase().
// Both are checked as a count before and after, so entries the demo already has don't matter.
TEST_F(RecordFormMenuProgramTest, TheRecordGoesToTheFavoritesAndTheBriefcase)
{
    const QString bus = Demo();
    // Bound by reference, not copied, so that messages answered later during the run are seen by
    // the check at the end of the test.
    const QStringList &messages = AnswerEveryMessage();
    // The body returns an int, so it can't use the ASSERT macros, which return without a value. It
    // uses EXPECT and then leaves by hand wherever a null pointer would be used next. Capturing
    // the locals by reference works because they outlive RunStartupSteps.
    host.RunMessageLoop = [&] {
        TDutyForm *form = FormAt({QStringLiteral("Sales"), QStringLiteral("Customers")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        TDataNode *customers = form->Node();
        TDutyFormMenu *menus = form->Menus();
        // The items' visibility and enabled state are read only after this call. The two action
        // pointers fetched below are used again after the second call, so preparing the menu must
        // keep the same action objects.
        menus->PrepareFormMenu();
        QAction *favorites = menus->Item(QStringLiteral("mi_AddToFavorites"));
        QAction *briefcase = menus->Item(QStringLiteral("mi_AddToMarkList"));
        EXPECT_TRUE(favorites->isVisible() && favorites->isEnabled());
        EXPECT_TRUE(briefcase->isVisible() && briefcase->isEnabled());
        EXPECT_EQ(favorites->text(), QStringLiteral("Add to Favorites"));
        EXPECT_EQ(briefcase->text(), QStringLiteral("Add to Briefcase"));

        const int marks = customers->Data()->Bookmarks()->Count();
        briefcase->trigger();
        EXPECT_EQ(customers->Data()->Bookmarks()->Count(), marks + 1);

        // The bookmark is kept in the bus's favourites under the record's caption.
        TStrings *directory = customers->GetNodeBus()->Style()->Briefcase()->Directory();
        const int bookmarks = directory->Count();
        favorites->trigger();
        EXPECT_EQ(directory->Count(), bookmarks + 1);
        // Guards the index: if nothing was added to an empty directory, Count() - 1 would be -1.
        // With 3 entries before and 4 after, the new one is read at index 3.
        if (directory->Count() > bookmarks)
            EXPECT_EQ(directory->Strings(directory->Count() - 1), customers->GetCurrentCaption());

        // A bus whose favourites are read-only offers no favourites.
        customers->GetNodeBus()->Style()->Briefcase()->SetReadOnly(true);
        // The read-only flag shows in the menu only after it is prepared again.
        menus->PrepareFormMenu();
        EXPECT_FALSE(favorites->isVisible());
        EXPECT_TRUE(briefcase->isVisible());
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// An empty shownTitle means that the dialog has not been seen yet. The modal callback fills it,
// the wait loop stops on it, and the check after the run looks for the field's name in it.
TEST_F(RecordFormMenuProgramTest, PropertiesShowTheFieldInThePropertyDialog)
{
    const QString bus = Demo();
    QString shownTitle;
    host.RunMessageLoop = [&] {
        TDutyForm *form = FormAt({QStringLiteral("Sales"), QStringLiteral("Customers")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        QWidget *company = form->findChild<QWidget *>(QStringLiteral("Edit_Company"));
        EXPECT_NE(company, nullptr);
        if (!company) return 0;
        form->SetCurrentControl(company);
        TDutyFormMenu *menus = form->Menus();
        menus->PrepareEditorMenu(company);
        QAction *properties = menus->Item(QStringLiteral("mi_Properties"));
        EXPECT_TRUE(properties->isVisible());
        EXPECT_TRUE(properties->isEnabled());
        // Set up before the item is triggered, because a modal dialog holds the event loop until
        // it is closed, and closing it is this callback's job. The title and the picture are taken
        // first, while the dialog is still open.
        WhenModal([&](QWidget *dialog) {
            shownTitle = dialog->windowTitle();
            EXPECT_TRUE(
                SaveScreenshot(dialog->grab(), QStringLiteral("form_field_properties.png")));
            dialog->close();
        });
        // Returning from trigger doesn't mean the dialog has been shown, so events are pumped
        // afterwards: at most 200 passes with a limit of 50 ms each, about 10 seconds. A pass with
        // nothing queued returns at once, so this is an upper bound and not a fixed delay.
        properties->trigger();
        // The request reaches the editor through the event queue; the dialog runs from there.
        for (int i = 0; i < 200 && shownTitle.isEmpty(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shownTitle.contains(QStringLiteral("Company"))) << shownTitle.toStdString();
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecordFormMenuProgramTest, ViewMenuTurnsTheSplitAndTheTreesRestoreSwitch)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    host.RunMessageLoop = [&] {
        TSplitPan *split = mainForm->MainSplitPan();
        QAction *orient = ViewItem("mi_Orient");
        EXPECT_TRUE(split && orient);
        if (!split || !orient) return 0;
        EXPECT_TRUE(orient->isVisible());
        EXPECT_EQ(orient->text(), split->GetOrientationCaption());
        // The starting orientation is remembered rather than assumed, so the test holds whichever
        // way the demo opens.
        const TOrientation before = split->Orientation();
        orient->trigger();
        EXPECT_NE(split->Orientation(), before);
        // The turn has to reach the stored style too, not just the panel on the screen.
        EXPECT_EQ(mainForm->Style()->MainPanel()->SplitOrient(), split->Orientation());
        EXPECT_EQ(ViewItem("mi_Orient")->text(), split->GetOrientationCaption());
        EXPECT_TRUE(SaveScreenshot(mainForm->grab(), QStringLiteral("split_orientation.png")));
        // One panel: nothing to turn.
        mainForm->ShowPanels(spFirst);
        EXPECT_FALSE(ViewItem("mi_Orient")->isVisible());
        // Both panels are brought back before the rest of the test goes on.
        mainForm->ShowPanels(spBoth);

        QAction *restore = ViewItem("mi_RestorePos");
        EXPECT_NE(restore, nullptr);
        if (!restore) return 0;
        EXPECT_TRUE(restore->isVisible());
        EXPECT_TRUE(restore->isEnabled());
        // The switch has to start off, otherwise a single trigger would turn it off and the checks
        // below would mean nothing.
        EXPECT_FALSE(restore->isChecked());
        restore->trigger();
        EXPECT_TRUE(mainForm->MainDataBus()->Style()->DataTree()->RestorePos());
        EXPECT_TRUE(ViewItem("mi_RestorePos")->isChecked());
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The switch was saved with the bus.
    QFile file(bus);
    // Read after RunStartupSteps has returned, so the file is in the state the closed program
    // left. Only the property's name is searched for in the raw bytes; its value was checked in
    // the running program.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("RestorePos")) << "the bus file keeps the switch";
}

namespace {

// Delivers one left-button event straight to the widget. sendEvent is synchronous, so the handler
// has finished when this returns and the event can live on the stack. The point is in the widget's
// own coordinates and may lie outside it, as the pull out of the grid does.
void Mouse(QWidget *target, QEvent::Type type, const QPoint &at)
{
    // Qt's buttons() tells what is still held after the event, so a release reports none while a
    // press or a move reports the left button.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(RecordFormMenuProgramTest, AColumnPulledOntoAWorkBookTabIsCopiedToItsPage)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    QStringList keysPage;
    bool menuShown = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 700);
        if (!mainForm->DataTree()->GoToPath({QStringLiteral("Sales"), QStringLiteral("Customers")}))
            return 0;
        mainForm->SetDetailPage(dpgDetailGrid);
        QCoreApplication::processEvents();
        TBookSwitch *book = mainForm->BookSwitch();
        TMonoGrid *grid = mainForm->DetailGrid();
        QTabBar *tabs = mainForm->BookTabSet();
        TDataNode *customers = grid ? grid->Node() : nullptr;
        EXPECT_TRUE(book && tabs && customers);
        if (!book || !tabs || !customers) return 0;
        // Two pages: the names, and the contacts with the names.
        TFieldGroups *pages = customers->WorkBook();
        TDataSet *ds = customers->DataSet();
        TFieldCluster *names = pages->AddCluster(QStringLiteral("Names"));
        names->Fields()->AddField(ds->FieldByName(QStringLiteral("Company")));
        TFieldCluster *contacts = pages->AddCluster(QStringLiteral("Contacts"));
        contacts->Fields()->AddField(ds->FieldByName(QStringLiteral("Company")));
        contacts->Fields()->AddField(ds->FieldByName(QStringLiteral("Contact")));
        // The tabs are made from the clusters here, so this has to come after both pages are added
        // and before tab 1 is chosen.
        book->Rebuild();
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(tabs->count(), 2);
        EXPECT_TRUE(tabs->isVisible());
        EXPECT_GE(grid->FieldCount(), 2);
        if (tabs->count() != 2 || grid->FieldCount() < 2) return 0;
        // Stays -1 when the page has no Contact field. The field's index is also used as the
        // grid's column below.
        int column = -1;
        for (int c = 0; c < grid->FieldCount(); ++c)
            if (grid->Fields(c)->FieldName() == QLatin1String("Contact")) column = c;
        EXPECT_GE(column, 0);
        if (column < 0) return 0;
        // The title is pressed, moved along the titles, then out of the grid onto "Names".
        const QPoint title(grid->CellRect(column, 0).center().x(), 3);
        Mouse(grid->viewport(), QEvent::MouseButtonPress, title);
        // A short move inside the titles starts the pull. Its 12 pixels are more than Qt's default
        // drag distance of 10.
        Mouse(grid->viewport(), QEvent::MouseMove, title + QPoint(12, 0));
        // RunDrag is a static hook shared by the grids. It is put back after the pull, because the
        // replacement refers to locals of this test that are soon gone.
        const auto saved = TMonoGrid::RunDrag;
        // Stands in for the real drag loop, which would wait for the system's mouse. It plays the
        // target's side instead: the drag enters the first tab, is dropped there, and the
        // resulting action is returned to the grid.
        TMonoGrid::RunDrag = [&](QDrag *drag) {
            const QPoint point = tabs->tabRect(0).center();
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(point, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tabs, &enter);
            QDropEvent drop(QPointF(point), actions, drag->mimeData(), Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(tabs, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        // Thirty pixels above the viewport, so the title has left the grid. The replaced hook runs
        // inside this call, which is why it can be restored on the next line.
        Mouse(grid->viewport(), QEvent::MouseMove, QPoint(title.x() + 12, -30));
        TMonoGrid::RunDrag = saved;
        Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(title.x() + 12, -30));
        QCoreApplication::processEvents();
        auto *menu = mainForm->findChild<QMenu *>(QStringLiteral("DBTMenu"));
        menuShown = menu && menu->isVisible();
        if (menu) {
            EXPECT_TRUE(SaveScreenshot(mainForm->grab(), QStringLiteral("column_to_book_tab.png")));
            // Triggering an action from code doesn't close its popup, so the menu is closed
            // separately.
            menu->findChild<QAction *>(QStringLiteral("mi_ZqmCopy"))->trigger();
            menu->close();
        }
        // "Names" began with Company alone, so the copy should leave Company and Contact, in that
        // order.
        TFieldCollection *first = pages->PageFields(0);
        for (int i = 0; i < first->Count(); ++i)
            if (TField *field = first->FieldAt(i)) keysPage << field->FieldName();

        // The page tab sets' menus start empty before their tabs come again.
        auto *master = mainForm->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
        // The menu must hold something first, or finding it empty after PrepareTabSet would prove
        // nothing.
        EXPECT_GT(mainForm->DefMasterPM()->Items()->Count(), 0);
        // Kept to show that preparing the master tab set leaves the detail tab set's menu alone.
        const int detailItems = mainForm->DefDetailPM()->Items()->Count();
        PrepareTabSet(mainForm, master);
        EXPECT_EQ(mainForm->DefMasterPM()->Items()->Count(), 0);
        EXPECT_EQ(mainForm->DefDetailPM()->Items()->Count(), detailItems);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(menuShown) << "the copy or move menu showed";
    EXPECT_EQ(keysPage, QStringList({QStringLiteral("Company"), QStringLiteral("Contact")}));
}

} // namespace
