// The View menu's language driver and colour scheme items, the field extension command of the
// object lists, the field dialog's choose mode and the data views' and record form's Send, in a
// main window over the shop bus.
#include "shop_bus_fixture.h"

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/mainwin/encoding_menu.h"
#include "lumivane/mainwin/field_extension_edit.h"
#include "lumivane/mainwin/save_as_export.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/mail_tasks.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/field_choice.h"
#include "lumivane/views/field_view_dialog.h"
#include "platform/db/field_defs.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/strings.h"
#include "tests/screenshots.h"
#include "tests/user_events.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>

namespace {

// Runs answer on the next modal window (checked every 10 ms).
/// Complete mail settings until the guard goes: the mail wizards come up without asking.
auto WithMailSettings()
{
    // Returning true reports the settings as complete. The address is the local machine, and the
    // tests here close the wizards without sending.
    MailSettingsSource() = [](TMailSettings &settings) {
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Address = QStringLiteral("me@example.org");
        return true;
    };
    // The caller must keep the guard in a named variable until the wizards are done; a discarded
    // one would clear the source at once. It sets the source to null and does not bring back an
    // earlier one.
    return qScopeGuard([] { MailSettingsSource() = nullptr; });
}

// There is no time limit: the timer polls until a visible modal window appears. Each call
// therefore has to be followed by something that opens one, while the variables captured by the
// answer are still alive.
void WhenModal(const std::function<void(QWidget *)> &answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopped before the answer runs, so one call serves one window even if the answer
        // processes events and further ticks would come. The timer is still emitting its signal,
        // hence deleteLater.
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

class ViewMenuItemsTest : public ShopWindowTest {
protected:
    QAction *Item(const char *name) const
    {
        return window->findChild<QAction *>(QString::fromLatin1(name));
    }
    // Emits the signal without showing the menu, which brings the items up to date. Their state is
    // that of the last call, so the tests call this again after each change of node or record
    // state. A failed ASSERT leaves only this helper, not the test.
    void OpenViewMenu()
    {
        auto *view = window->findChild<QMenu *>(QStringLiteral("mi_View"));
        ASSERT_NE(view, nullptr);
        emit view->aboutToShow();
    }
    // A dBase table file beside the shop database, as a node under Stock.
    TDataNode *NotesNode()
    {
        // The file is created first, with a single text field of 8 characters, because the node
        // opens it at the end of this method.
        TFieldDefs defs;
        defs.Add("Code", ftString, 8);
        CreateTableFile(Root("docs/notes.dbf"), defs);
        auto *node = new TDataNode(bus);
        node->SetName(QStringLiteral("Notes"));
        node->NewGUID();
        node->SetMasterNode(bus->FindNodeByName(QStringLiteral("Stock")));
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        // The cast is unchecked and relies on the class name given to CreateDataSetOfClass just
        // before; the two have to be changed together.
        auto *table = static_cast<TMyTable *>(node->DataSet());
        table->SetDatabaseName(Root("docs"));
        table->SetTableName(QStringLiteral("notes.dbf"));
        // Opened only after the folder and the file name are set, as the table is found through
        // them.
        node->Open();
        return node;
    }
    int FieldCount() const { return ds->Fields().Count(); }
};

TEST_F(ViewMenuItemsTest, TheLanguageDriverItemServesTableFilesAndRewritesTheTable)
{
    bus->SelectNode(customers);
    window->DetailGrid()->setFocus();
    QApplication::processEvents();
    OpenViewMenu();
    ASSERT_NE(Item("mi_TableLD"), nullptr);
    EXPECT_EQ(Item("mi_TableLD")->text(), QStringLiteral("Lang Driver..."));
    EXPECT_FALSE(Item("mi_TableLD")->isEnabled()) << "an SQL table has no language driver";

    TDataNode *notes = NotesNode();
    ASSERT_TRUE(notes->IsOpen());
    // Fixes the starting point: the new file's driver is the one the list must preselect and the
    // question must name as the old one.
    ASSERT_EQ(NodeLanguageDriver(notes), QStringLiteral("DBWINUS0"));
    bus->SelectNode(notes);
    window->DetailGrid()->setFocus();
    QApplication::processEvents();
    OpenViewMenu();
    EXPECT_TRUE(Item("mi_TableLD")->isEnabled());

    // The list preselects the table's driver; another one is asked for and then written.
    TStringList drivers;
    // Fills the list and gives the position of the named driver, negative if it is not in it. The
    // position is used below as the number of key presses, so the menu has to show the drivers in
    // this same order.
    const int russian = ListLanguageDrivers(&drivers, QStringLiteral("DBWINRU0"));
    ASSERT_GE(russian, 0);
    int preselected = -1;
    WhenModal([&](QWidget *modal) {
        auto *menu = dynamic_cast<TFlatMenu *>(modal);
        // Some other window is closed, so that the trigger below returns; preselected then stays
        // -1.
        if (!menu) {
            modal->close();
            return;
        }
        // Read before the keys move the selection away from the table's present driver.
        preselected = menu->CurrentIndex;
        KeyTo(menu->Menu(), Qt::Key_Home);
        // Home goes to row 0 and each Down one row further, so an index of 3 takes three presses
        // whatever was preselected.
        for (int i = 0; i < russian; ++i) KeyTo(menu->Menu(), Qt::Key_Down);
        KeyTo(menu->Menu(), Qt::Key_Return);
    });
    // Queued before the trigger, because the question follows the choice within the same call.
    prompts->Answers.push_back({kPromptYes});
    Item("mi_TableLD")->trigger();
    // An entry ends with the driver's name in angle brackets: 8 characters and 2 brackets make the
    // 10 compared here.
    EXPECT_EQ(drivers.Strings(preselected).right(10), QStringLiteral("<DBWINUS0>"));
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50116});
    // The question names the node, the old driver and the new one, in that order.
    EXPECT_EQ(prompts->Records[0].Arguments,
              (QStringList{QStringLiteral("Notes"), QStringLiteral("DBWINUS0"),
                           QStringLiteral("DBWINRU0")}));
    EXPECT_EQ(NodeLanguageDriver(notes), QStringLiteral("DBWINRU0"));
    EXPECT_TRUE(notes->IsOpen()) << "the node opens again";

    // No keeps the table as it is.
    prompts->Records.clear();
    prompts->Answers.push_back({kPromptNo});
    WhenModal([&](QWidget *modal) {
        auto *menu = dynamic_cast<TFlatMenu *>(modal);
        if (!menu) {
            modal->close();
            return;
        }
        KeyTo(menu->Menu(), Qt::Key_Home);
        KeyTo(menu->Menu(), Qt::Key_Return);
    });
    Item("mi_TableLD")->trigger();
    // A single number again because the records were cleared before this run; the question was
    // asked, and it was the No that kept the driver.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50116});
    EXPECT_EQ(NodeLanguageDriver(notes), QStringLiteral("DBWINRU0"));
}

TEST_F(ViewMenuItemsTest, TheColorSchemeItemEditsTheNodesSchemeFromARecordGrid)
{
    bus->SelectNode(customers);
    window->DetailGrid()->setFocus();
    QApplication::processEvents();
    OpenViewMenu();
    ASSERT_NE(Item("mi_ColorScheme"), nullptr);
    EXPECT_EQ(Item("mi_ColorScheme")->text(), QStringLiteral("Color Scheme"));
    ASSERT_TRUE(Item("mi_ColorScheme")->isEnabled());
    QString caption;
    // The title is copied out while the window is open; closing the window lets the trigger
    // return.
    WhenModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        modal->close();
    });
    Item("mi_ColorScheme")->trigger();
    EXPECT_TRUE(caption.contains(QStringLiteral("Color Scheme"))) << caption.toStdString();

    // While a record is edited the item rests.
    ds->Edit();
    // The menu is prepared again, since the item's state dates from before Edit.
    OpenViewMenu();
    EXPECT_FALSE(Item("mi_ColorScheme")->isEnabled());
    // Leaves the edit state without writing anything to the record.
    ds->Cancel();
}

TEST_F(ViewMenuItemsTest, AComputedFieldIsRefusedWhereTheDataMayNotGoOut)
{
    bus->SelectNode(customers);
    // An empty access set takes the export right away; the next line makes sure of it, as the
    // refusals below depend on it.
    bus->Permission()->DataExport()->SetAccess({});
    ASSERT_FALSE(bus->CanExportAll());
    const int before = FieldCount();
    // A null field asks for a new one. No answer is set up for a modal window, so the refusal has
    // to come before any dialog opens.
    EXPECT_FALSE(EditFieldExtension(window, nullptr, TComputedField::StaticClassInfo(), nullptr));
    EXPECT_EQ(FieldCount(), before);
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50176});
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList{QStringLiteral("TComputedField")});
    EXPECT_TRUE(prompts->Records[0].Text.contains(QStringLiteral("TComputedField")));

    TField *name = ds->FieldByName(QStringLiteral("name"));
    EXPECT_FALSE(EditFieldExtension(window, name, TComputedField::StaticClassInfo(), nullptr));
    // The records were not cleared in between, so both refusals stand here in order: 50176 for a
    // new field and 50177 for an existing one.
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50176, 50177}));
}

TEST_F(ViewMenuItemsTest, ANewFieldStaysOnOkAndLeavesNoTraceOnCancel)
{
    bus->SelectNode(customers);
    ASSERT_TRUE(bus->CanExportAll());
    const int before = FieldCount();
    // Closing the window counts as cancel, so the call below has to return false.
    WhenModal([](QWidget *modal) { modal->close(); });
    EXPECT_FALSE(EditFieldExtension(window, nullptr, TComputedField::StaticClassInfo(), nullptr));
    EXPECT_EQ(FieldCount(), before);
    // Looks for the field by name as well, since an equal count would not show a field that had
    // taken another's place.
    EXPECT_EQ(ds->FindField(QStringLiteral("ComputedField")), nullptr);
    EXPECT_TRUE(prompts->Records.empty());

    // The field's property dialog, confirmed with its Do It action.
    QString caption;
    bool committed = false;
    QStringList rows;
    WhenModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        if (auto *dialog = dynamic_cast<TPropDialog *>(modal))
            for (const auto &row : dialog->PropForm()->Rows())
                if (row->Proxy()) rows << row->Proxy()->GetName();
        // Commits only when the dialog allows it and otherwise closes the window.
        // EditFieldExtension returns either way, and committed tells which way it went.
        if (auto *dialog = dynamic_cast<TPropDialog *>(modal); dialog && dialog->CommitEnabled()) {
            dialog->DoCommit();
            committed = true;
        } else {
            modal->close();
        }
    });
    EXPECT_TRUE(EditFieldExtension(window, nullptr, TComputedField::StaticClassInfo(), nullptr));
    ASSERT_EQ(FieldCount(), before + 1);
    TField *added = ds->FindField(QStringLiteral("ComputedField"));
    ASSERT_NE(added, nullptr);
    // The new field has to be known in two places: in the data set under its name, and at the node
    // through a field extension.
    EXPECT_NE(customers->FindFieldExt(added), nullptr);
    EXPECT_TRUE(committed);
    EXPECT_FALSE(caption.isEmpty());
    // The field's own page, in its order, not a walk over all it publishes.
    EXPECT_EQ(rows, QStringList({"DisplayLabel", "FieldName", "DisplayFormat"}));
}

TEST_F(ViewMenuItemsTest, InChooseModeAClickOnAFieldConfirmsAndOnEmptySpaceCloses)
{
    TField *city = ds->FieldByName(QStringLiteral("city"));
    TField *chosen = nullptr;
    QStringList offered;
    QString colorScheme;
    WhenModal([&](QWidget *modal) {
        auto *dialog = dynamic_cast<TFieldDlg *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        EXPECT_TRUE(dialog->ChooseMode());
        QListWidget *view = dialog->FieldView();
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
        // The labels are collected in row order, so an index in this list is also the row in the
        // view.
        for (int i = 0; i < view->count(); ++i) offered << view->item(i)->text();
        auto *scheme = dialog->Pm()->findChild<QAction *>(QStringLiteral("mi_Scheme"));
        if (scheme) colorScheme = scheme->text();
        SaveScreenshot(dialog->grab(), QStringLiteral("field_dialog_choose.png"));
        // The row is looked up by display label because that is what the view shows, not the field
        // name.
        const int row = int(offered.indexOf(city->DisplayLabel()));
        ClickAt(view->viewport(), Qt::LeftButton, view->visualItemRect(view->item(row)).center());
    });
    // The last argument lists the fields to leave out: without id, name and city remain. The
    // chosen field comes back through the reference.
    EXPECT_TRUE(ChooseNodeField(customers, QStringLiteral("Select Column"), {}, nullptr, chosen,
                                {ds->FieldByName(QStringLiteral("id"))}));
    EXPECT_EQ(chosen, city);
    EXPECT_EQ(offered, (QStringList{ds->FieldByName(QStringLiteral("name"))->DisplayLabel(),
                                    city->DisplayLabel()}))
        << "the left-out field is not offered";
    EXPECT_EQ(colorScheme, QStringLiteral("Color Scheme"));

    // A click below the last field closes without a choice; so does Esc.
    chosen = nullptr;
    WhenModal([&](QWidget *modal) {
        auto *dialog = dynamic_cast<TFieldDlg *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        QListWidget *view = dialog->FieldView();
        // Three pixels above the lower edge. This is empty space only while the few fields do not
        // fill the height of the view.
        ClickAt(view->viewport(), Qt::LeftButton, QPoint(5, view->viewport()->height() - 3));
    });
    EXPECT_FALSE(ChooseNodeField(customers, QString(), {}, city, chosen));
    // City was passed as the preselected field; closing the dialog must not hand it back as a
    // choice.
    EXPECT_EQ(chosen, nullptr);
    WhenModal([&](QWidget *modal) { KeyTo(modal, Qt::Key_Escape); });
    EXPECT_FALSE(ChooseNodeField(customers, QString(), {}, city, chosen));

    // Enter takes the preselected field.
    WhenModal([&](QWidget *modal) { KeyTo(modal, Qt::Key_Return); });
    EXPECT_TRUE(ChooseNodeField(customers, QString(), {}, city, chosen));
    // The variable was still null after the two closed dialogs, so city can only come from this
    // Enter.
    EXPECT_EQ(chosen, city);
}

TEST_F(ViewMenuItemsTest, SendOffersATableMailOfTheNodeAndATreeSendsItsRowAsAWorkFlow)
{
    const auto mailSettings = WithMailSettings();
    // Counts the bus's components of exactly this class; a derived class is not counted.
    auto mailTasks = [this](TClass cls) {
        int count = 0;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (bus->Components(i)->ClassType() == cls) ++count;
        return count;
    };
    bus->SelectNode(customers);
    QApplication::processEvents();
    QString caption;
    int mailPages = 0;
    WhenModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        if (auto *wizard = dynamic_cast<TWizardDlg *>(modal)) mailPages = wizard->PageCount();
        modal->close();
    });
    // The view passed in decides the kind of task: the grid gives a table mail, the tree further
    // down a work flow. The call returns once the wizard is closed, so the captured values can be
    // checked right after it.
    DataTreeMenuSend(window, window->DetailGrid());
    EXPECT_FALSE(caption.isEmpty()) << "the table mail wizard showed";
    EXPECT_EQ(mailPages, 3) << "the mail page, the run choice and the task page";
    EXPECT_EQ(mailTasks(TTableMail::StaticClassInfo()), 0) << "cancelled: no task is kept";

    // From the tree: the wizard is the work flow's, for the node of the current row.
    ASSERT_NE(window->DataTree()->GetCurrentNode(), nullptr);
    QString flowCaption;
    int flowPages = 0;
    WhenModal([&](QWidget *modal) {
        flowCaption = modal->windowTitle();
        if (auto *wizard = dynamic_cast<TWizardDlg *>(modal)) flowPages = wizard->PageCount();
        modal->close();
    });
    DataTreeMenuSend(window, window->DataTree());
    EXPECT_FALSE(flowCaption.isEmpty());
    EXPECT_EQ(flowPages, 5) << "mail, work flow, certificate, run choice, task";
    EXPECT_NE(flowCaption, caption) << "another kind of task";
    EXPECT_EQ(mailTasks(TWorkFlow::StaticClassInfo()), 0);
}

TEST_F(ViewMenuItemsTest, TheRecordFormsSendOffersAWorkFlowOfItsNode)
{
    const auto mailSettings = WithMailSettings();
    // The program fills the slot at start-up.
    const auto kept = TDutyFormMenu::SendWorkFlow;
    // The slot is a static member shared by the form menus, so its former value is put back at the
    // end of the test.
    TDutyFormMenu::SendWorkFlow = SendNodeAsWorkFlow;
    bus->SelectNode(customers);
    window->SetDetailPage(dpgDetailForm);
    QApplication::processEvents();
    auto *form = window->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Node(), customers);
    TDutyFormMenu *menus = form->Menus();
    QAction *send = menus->Item(QStringLiteral("mi_Send"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("Send"));
    // Sets the item's state from the slot as it is now; it has to be called again after the slot
    // changes, as done below.
    menus->PrepareFormMenu();
    EXPECT_TRUE(send->isVisible());
    EXPECT_TRUE(send->isEnabled());

    int flows = 0;
    QString caption;
    WhenModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        // Counted while the wizard is open: the work flow is already on the bus then and goes
        // again on cancel. The 1 here and the 0 afterwards show both halves.
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (bus->Components(i)->ClassType() == TWorkFlow::StaticClassInfo()) ++flows;
        modal->close();
    });
    send->trigger();
    EXPECT_FALSE(caption.isEmpty()) << "the work flow wizard showed";
    EXPECT_EQ(flows, 1) << "a work flow was being made";
    int left = 0;
    for (int i = 0; i < bus->ComponentCount(); ++i)
        if (bus->Components(i)->ClassType() == TWorkFlow::StaticClassInfo()) ++left;
    EXPECT_EQ(left, 0) << "cancelled: no task is kept";

    // Not without the program's wizard.
    TDutyFormMenu::SendWorkFlow = nullptr;
    menus->PrepareFormMenu();
    // Without a function in the slot the item is hidden, not merely disabled.
    EXPECT_FALSE(send->isVisible());
    TDutyFormMenu::SendWorkFlow = kept;
}

} // namespace
