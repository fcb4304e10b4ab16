// The main window over the demo bus: the Edit action (F2) on a grid row opens the record edit
// dialog; what is typed there and posted shows in the grid and reaches the file. The record
// page shows the current record of the detail side and follows it. A node's request to show
// its record opens the dialog over that record. The dialog's e-mail editor picks addresses from
// the user's address book. The record page's menu offers the pages and the record commands.
#include "forms_fixture.h"
#include "tests/lumivane/mainwin/mainwin_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/sub_app_hooks.h"
#include "platform/gui/menus.h"
#include "tests/screenshots.h"

#include "tests/key_input.h"
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>

namespace {

using MainWindowEditTest = DemoProgramTest;

bool GridShows(TMonoGrid *grid, const QString &text)
{
    for (int row = 0; row < grid->VisibleRowCount(); ++row)
        for (int column = 0; column < grid->FieldCount(); ++column)
            if (grid->CellText(column, row) == text) return true;
    return false;
}

// The tab of the tab set that stands for the page; -1 when there is none.
int TabOfPage(QTabBar *tabs, int page)
{
    for (int tab = 0; tab < tabs->count(); ++tab)
        if (tabs->tabData(tab).toInt() == page) return tab;
    return -1;
}

} // namespace

TEST_F(MainWindowEditTest, EditActionOpensTheDialogAndThePostShowsInTheGrid)
{
    Arguments({demoBus});
    bool dialogOpened = false;
    bool gridShows = false;
    QString file;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        // Edit opens the record dialog over a grid that does not edit in place.
        {
            TDBGridOptions options = grid->Options();
            options.Exclude(dgEditing);
            grid->SetOptions(options);
        }
        grid->setFocus();
        QCoreApplication::processEvents();
        mainForm->BusActions()->UpdateActions();
        QAction *edit = nullptr;
        for (QAction *action : mainForm->actions())
            if (action->shortcut() == QKeySequence(Qt::Key_F2)) edit = action;
        EXPECT_NE(edit, nullptr);
        EXPECT_TRUE(edit && edit->isEnabled());
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            dialogOpened = true;
            auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
            ASSERT_NE(city, nullptr);
            city->setFocus();
            city->selectAll();
            KeyClicks(city, QStringLiteral("Lumiville"));
            dialog->actDoIt->trigger();
        });
        if (edit) edit->trigger();
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        gridShows = GridShows(grid, QStringLiteral("Lumiville"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(dialogOpened);
    EXPECT_TRUE(gridShows);
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"),
              {Root("samples/business.sqlite"),
               QStringLiteral("SELECT count(*) FROM customers WHERE City = 'Lumiville'")});
    sql.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(sql.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
}

TEST_F(MainWindowEditTest, DemoShowsThePageTabsAndAClickOnTheRecordTabShowsTheRecord)
{
    Arguments({demoBus});
    bool masterTabsShown = false, detailTabsShown = false;
    int recordTab = -1;
    QString current, shown;
    bool formShown = false;
    QImage picture;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        QCoreApplication::processEvents();
        auto *masterTabs = mainForm->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
        auto *tabs = mainForm->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
        EXPECT_TRUE(masterTabs && tabs);
        if (!masterTabs || !tabs) return 0;
        // Shown, and with room for their tabs.
        masterTabsShown =
            masterTabs->isVisible() && masterTabs->height() >= masterTabs->sizeHint().height();
        detailTabsShown = tabs->isVisible() && tabs->height() >= tabs->sizeHint().height();
        TMonoGrid *grid = mainForm->DetailGrid();
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        EXPECT_NE(ds, nullptr);
        if (!ds) return 0;
        ds->First();
        ds->MoveBy(4);
        current = ds->FieldByName(QStringLiteral("Company"))->AsString();
        recordTab = TabOfPage(tabs, dpgDetailForm);
        if (recordTab < 0 || !detailTabsShown) return 0;
        ClickAt(tabs, tabs->tabRect(recordTab).center());
        QCoreApplication::processEvents();
        auto *form = mainForm->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
        formShown = form && mainForm->DetailPageIndex() == int(dpgDetailForm) &&
                    mainForm->DetailFrame()->currentWidget() == form && form->isVisible();
        if (auto *company =
                form ? form->findChild<TBaseDbEdit *>(QStringLiteral("Edit_Company")) : nullptr)
            shown = company->text();
        picture = mainForm->grab().toImage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(masterTabsShown) << "the demo's work style shows the master page tabs";
    EXPECT_TRUE(detailTabsShown) << "the demo's work style shows the detail page tabs";
    EXPECT_GE(recordTab, 0) << "the detail side has a record tab";
    EXPECT_TRUE(formShown) << "the click shows the record page";
    EXPECT_FALSE(current.isEmpty());
    EXPECT_EQ(shown, current) << "the record page shows the grid's current record";
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_page.png")));
}

TEST_F(MainWindowEditTest, RecordPageFollowsTheRecordAndShowsWhatTheDialogPosts)
{
    Arguments({demoBus});
    QString third, fourth, shownFirst, shownAfterNext, cityShown;
    bool readOnly = false, gridUnbound = false, gridRebound = false, masterShown = false;
    bool dialogOpened = false;
    int labels = 0, labelsAfterLeaving = -1;
    QImage picture;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        EXPECT_NE(ds, nullptr);
        if (!ds) return 0;
        // The grid's current record is the third one.
        ds->First();
        ds->MoveBy(2);
        third = ds->FieldByName(QStringLiteral("Company"))->AsString();
        auto *tabs = mainForm->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
        tabs->setCurrentIndex(TabOfPage(tabs, dpgDetailForm));
        QCoreApplication::processEvents();
        EXPECT_EQ(mainForm->DetailPageIndex(), int(dpgDetailForm));
        auto *form = mainForm->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        EXPECT_EQ(mainForm->DetailFrame()->currentWidget(), form);
        gridUnbound = grid->DataSource() == nullptr;
        labels = int(form->PageLayout().Labels().size());
        auto *company = form->findChild<TBaseDbEdit *>(QStringLiteral("Edit_Company"));
        EXPECT_NE(company, nullptr);
        if (!company) return 0;
        shownFirst = company->text();
        readOnly = company->isReadOnly();
        // Moving in the data set moves the form.
        mainForm->BusActions()->UpdateActions();
        mainForm->BusActions()->Actions(baNext)->Handle()->trigger();
        QCoreApplication::processEvents();
        fourth = ds->FieldByName(QStringLiteral("Company"))->AsString();
        shownAfterNext = company->text();
        // Edit from the page: the dialog posts, the page shows the new value.
        form->setFocus();
        QCoreApplication::processEvents();
        mainForm->BusActions()->UpdateActions();
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            dialogOpened = true;
            auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
            ASSERT_NE(city, nullptr);
            city->setFocus();
            city->selectAll();
            KeyClicks(city, QStringLiteral("Formtown"));
            dialog->actDoIt->trigger();
        });
        mainForm->BusActions()->Actions(baEdit)->Handle()->trigger();
        QCoreApplication::processEvents();
        if (auto *city = form->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City")))
            cityShown = city->text();
        picture = mainForm->grab().toImage();
        // Back to the grid: the form lets its record go, the grid follows the data again.
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        labelsAfterLeaving = int(form->PageLayout().Labels().size());
        gridRebound =
            grid->DataSource() != nullptr && mainForm->DetailFrame()->currentWidget() == grid;
        mainForm->SetMasterPage(mpgMasterForm);
        auto *master = mainForm->findChild<TDutyForm *>(QStringLiteral("MasterForm"));
        auto *masterTabs = mainForm->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
        masterShown = master && mainForm->MasterFrame()->currentWidget() == master &&
                      masterTabs->currentIndex() == TabOfPage(masterTabs, mpgMasterForm);
        mainForm->SetMasterPage(mpgDataTree);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_FALSE(third.isEmpty());
    EXPECT_EQ(shownFirst, third) << "the page shows the grid's current record";
    EXPECT_TRUE(readOnly) << "the page only shows the record";
    EXPECT_GT(labels, 3);
    EXPECT_TRUE(gridUnbound) << "the hidden grid stops following the data";
    EXPECT_NE(fourth, third);
    EXPECT_EQ(shownAfterNext, fourth);
    EXPECT_TRUE(dialogOpened);
    EXPECT_EQ(cityShown, QStringLiteral("Formtown"));
    EXPECT_EQ(labelsAfterLeaving, 0) << "leaving the page lets the record go";
    EXPECT_TRUE(gridRebound);
    EXPECT_TRUE(masterShown);
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"),
              {Root("samples/business.sqlite"),
               QStringLiteral("SELECT Company FROM customers WHERE City = 'Formtown'")});
    sql.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(sql.readAllStandardOutput()).trimmed(), fourth);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_page_posted.png")));
}

// A node's request to show its record (bus client code 45) opens the record dialog over the
// current record in the main window, browsing only.
TEST_F(MainWindowEditTest, ShowRecordRequestOpensTheDialogOverTheCurrentRecord)
{
    Arguments({demoBus});
    bool dialogOpened = false, overTheNode = false, browsing = false;
    QString current, shown;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        EXPECT_NE(node, nullptr);
        if (!node) return 0;
        TDataSet *ds = node->DataSet();
        ds->First();
        ds->MoveBy(3);
        current = ds->FieldByName(QStringLiteral("Company"))->AsString();
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            dialogOpened = true;
            overTheNode = dialog->Node() == node;
            browsing = ds->State() == dsBrowse;
            if (auto *company = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_Company")))
                shown = company->text();
            dialog->reject();
        });
        node->ShowRecord();
        QCoreApplication::processEvents();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(dialogOpened);
    EXPECT_TRUE(overTheNode);
    EXPECT_TRUE(browsing);
    EXPECT_FALSE(current.isEmpty());
    EXPECT_EQ(shown, current);
}

// The running program offers the address book to e-mail editors: the dialog's e-mail field has
// a picker button, which opens the book; the address picked there is posted with the record.
TEST_F(MainWindowEditTest, TheDialogsEMailEditorPicksFromTheAddressBook)
{
    Arguments({demoBus});
    bool offered = false, bookOpened = false, contactShown = false;
    QString picked;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        // Edit opens the record dialog over a grid that does not edit in place.
        {
            TDBGridOptions options = mainForm->DetailGrid()->Options();
            options.Exclude(dgEditing);
            mainForm->DetailGrid()->SetOptions(options);
        }
        mainForm->DetailGrid()->setFocus();
        mainForm->BusActions()->UpdateActions();
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            auto *mail = dialog->findChild<TDbEditDlg *>(QStringLiteral("Edit_Email"));
            ASSERT_NE(mail, nullptr);
            offered = mail->Button()->isVisibleTo(mail);
            if (!offered) {
                dialog->reject();
                return;
            }
            WhenModal<TKestrom>([&](TKestrom *book) {
                bookOpened = true;
                // The user selects the contact: the grid shows its addresses.
                TDataTree *tree = book->DataTree();
                for (int r = 0; r < tree->RowCount(); ++r) tree->NodeAtRow(r)->Expand();
                for (int r = 0; r < tree->RowCount(); ++r)
                    if (tree->NodeAtRow(r)->Text() == QStringLiteral("My Contacts"))
                        tree->SetSelectedItem(tree->NodeAtRow(r)->GetIndex());
                QCoreApplication::processEvents();
                TDataSet *addresses = book->DetailSource()->DataSet();
                contactShown = addresses && addresses->Active() &&
                               addresses->FindField(QStringLiteral("EMail"));
                if (contactShown) {
                    addresses->Append();
                    addresses->FieldByName(QStringLiteral("Name1"))->SetAsString("Ola");
                    addresses->FieldByName(QStringLiteral("EMail"))
                        ->SetAsString("ola@lumiville.example");
                    addresses->Post();
                    book->BusActions()->ExecuteIndex(baDoIt);
                }
                if (book->isVisible()) book->close();
            });
            mail->Button()->click();
            picked = mail->text();
            dialog->actDoIt->trigger();
        });
        for (QAction *action : mainForm->actions())
            if (action->shortcut() == QKeySequence(Qt::Key_F2)) action->trigger();
        QCoreApplication::processEvents();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(offered) << "the program registers the address picker";
    EXPECT_TRUE(bookOpened);
    EXPECT_TRUE(contactShown);
    EXPECT_EQ(picked, QStringLiteral("ola@lumiville.example"));
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"),
              {Root("samples/business.sqlite"),
               QStringLiteral("SELECT count(*) FROM customers WHERE Email = "
                              "'ola@lumiville.example'")});
    sql.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(sql.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
}

// The picker slots belong to the program's run, not to its first window: a main window made
// after the first one was freed still offers the address book to the dialog's e-mail editor,
// and the task and format editors' slots stay filled. The run's end empties them.
TEST_F(MainWindowEditTest, AWindowMadeAfterTheFirstIsFreedStillOffersThePickers)
{
    Arguments({demoBus});
    bool hooksKept = false, secondOpened = false, opened = false, offered = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        delete mainForm;
        mainForm = nullptr;
        hooksKept = PickTextHook && SubAppEditHook && DesignerHook;
        TComponent owner(nullptr);
        auto *second = new TKestrom(&owner);
        second->resize(1000, 640);
        second->show();
        second->activateWindow();
        QApplication::setActiveWindow(second);
        QCoreApplication::processEvents();
        secondOpened = second->MainDataBus()->IsActive();
        // Edit opens the record dialog over a grid that does not edit in place.
        {
            TDBGridOptions options = second->DetailGrid()->Options();
            options.Exclude(dgEditing);
            second->DetailGrid()->SetOptions(options);
        }
        second->DetailGrid()->setFocus();
        QCoreApplication::processEvents();
        second->BusActions()->UpdateActions();
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            opened = true;
            auto *mail = dialog->findChild<TDbEditDlg *>(QStringLiteral("Edit_Email"));
            offered = mail && mail->Button()->isVisibleTo(mail);
            dialog->reject();
        });
        second->BusActions()->ExecuteIndex(baEdit);
        QCoreApplication::processEvents();
        second->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(hooksKept);
    EXPECT_TRUE(secondOpened) << "the second window opened the demo";
    EXPECT_TRUE(opened);
    EXPECT_TRUE(offered) << "the e-mail editor offers the address book";
    EXPECT_FALSE(PickTextHook || SubAppEditHook || DesignerHook);
}

// The detail record page's menu offers the side's pages and the Edit menu's record commands:
// its Page submenu goes back to the grid, and its Edit item opens the record dialog.
TEST_F(MainWindowEditTest, TheRecordPagesMenuOffersThePagesAndTheRecordCommands)
{
    Arguments({demoBus});
    QStringList pageItems;
    bool hasEditItem = false, dialogOpened = false, backToGrid = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *tabs = mainForm->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
        EXPECT_NE(tabs, nullptr);
        if (!tabs) return 0;
        tabs->setCurrentIndex(TabOfPage(tabs, dpgDetailForm));
        QCoreApplication::processEvents();
        auto *form = mainForm->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        QMenu *menu = form->Menus()->FormMenu();
        emit menu->aboutToShow();
        QMenu *pages = menu->actions().value(0) ? menu->actions().first()->menu() : nullptr;
        EXPECT_NE(pages, nullptr) << "the Page submenu comes first";
        QAction *edit = nullptr;
        const QString editCaption = StripHotkey(mainForm->BusActions()->Actions(baEdit)->Caption());
        for (QAction *action : menu->actions())
            if (StripHotkey(action->text()) == editCaption) edit = action;
        hasEditItem = edit != nullptr;
        if (edit) {
            // The user works in the record page.
            mainForm->activateWindow();
            QApplication::setActiveWindow(mainForm);
            form->setFocus();
            QCoreApplication::processEvents();
            mainForm->BusActions()->UpdateActions();
            emit menu->aboutToShow();
            WhenModal<TEditDialog>([&](TEditDialog *dialog) {
                dialogOpened = true;
                dialog->reject();
            });
            edit->trigger();
            QCoreApplication::processEvents();
        }
        if (pages) {
            emit pages->aboutToShow();
            for (QAction *action : pages->actions()) pageItems << StripHotkey(action->text());
            for (QAction *action : pages->actions())
                if (StripHotkey(action->text()) == tabs->tabText(TabOfPage(tabs, dpgDetailGrid)))
                    action->trigger();
            QCoreApplication::processEvents();
            backToGrid = mainForm->DetailPageIndex() == int(dpgDetailGrid);
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(pageItems.size(), 3) << pageItems.join('|').toStdString();
    EXPECT_TRUE(hasEditItem);
    EXPECT_TRUE(dialogOpened);
    EXPECT_TRUE(backToGrid);
}
