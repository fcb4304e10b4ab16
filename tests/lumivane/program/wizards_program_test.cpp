// The designer's wizards and inspector in the running program: Data > Table makes a new table
// through the new-table wizard and opens it; the login dialog's "Properties" shows the
// program's facts in the property inspector, the password switch masked; the Properties menu
// shows the program, the bus, the selected node and the current field there, and edits the
// login rule and the idle limits on copies the configuration keeps on OK.
#include "program_fixture.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/designer/table_factory.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation_gui/login_dialog.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/model/data/client_table.h"
#include "platform/classes/type_info.h"
#include "platform/db/fields.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QThread>
#include <QToolButton>

namespace {

// Drives the program's dialogs from a body that the startup steps run as the message loop. A body
// finds a menu action, hands WhenModal a handler and only then triggers the action, because the
// trigger returns after the modal dialog has closed. The handler works the dialog and has to close
// it, or the program would wait in it. What handlers and bodies see goes into locals of the test,
// most of which are checked after the startup steps return. Program-wide state that a test
// changes, such as the inspector hook and the login flag, is put back by that test.
class WizardsProgramTest : public RealProgramTest {};

// A dialog a failed step left open is closed, so the program goes on to report the failure.
void CloseLeftOpen(QWidget *dialog)
{
    // Handlers call this from a scope guard, so it also runs after a successful commit or close. A
    // dialog that is already hidden is left alone and gets no cancel click.
    if (!dialog->isVisible()) return;
    if (auto *cancel = dialog->findChild<QToolButton *>(QStringLiteral("btCancel")))
        cancel->click();
}

} // namespace

TEST_F(WizardsProgramTest, DataTableMakesANewTableThroughTheWizardAndOpensIt)
{
    const QString folder = Root("newdb");
    QDir().mkpath(folder);
    // The window shows its bus, so the new file opens in a new instance: a stand-in program
    // that notes its arguments.
    QFile stand(program);
    ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
    // The shell writes all its arguments as one line to the file named started, so the test can
    // later look there for the path the program passed on. The quotes around the file name keep a
    // folder with spaces in one piece.
    stand.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(Root("started")).toUtf8());
    stand.close();
    // A newly written file has no execute permission, and without it the program could not start
    // the script.
    stand.setPermissions(stand.permissions() | QFileDevice::ExeOwner);
    QString caption;
    int pages = 0;
    bool opened = false;
    // Stays null if the handler stops before it reaches the messages. The check after the run
    // tests for that, so an earlier failure is not followed by a null access.
    const QStringList *answered = nullptr;
    host.RunMessageLoop = [&] {
        auto *item = mainForm->findChild<QAction *>(QStringLiteral("mi_NewTable"));
        EXPECT_TRUE(item);
        // The loop returns an int, and ASSERT macros work only in functions returning void. So the
        // body uses EXPECT and leaves by hand, while the void handlers can use ASSERT.
        if (!item) return 0;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            caption = wizard->Caption();
            pages = wizard->PageCount();
            TTableFactory *factory = nullptr;
            // The factory is found by its type among the wizard's components, as the test has no
            // other handle on it.
            for (int i = 0; i < wizard->ComponentCount(); ++i)
                if (auto *f = dynamic_cast<TTableFactory *>(wizard->Components(i))) factory = f;
            ASSERT_TRUE(factory);
            // The user names the table in a folder and defines two fields and an index.
            factory->SetDatabaseName(folder);
            factory->SetNewTableName(QStringLiteral("Parts"));
            factory->FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
            factory->FieldDefs().Add(QStringLiteral("Qty"), ftInteger);
            factory->IndexDefs().Add(QStringLiteral("ByName"), QStringLiteral("Name"));
            factory->OnFieldDefsChanged();
            factory->OnIndexDefsChanged();
            // The table was defined on the factory directly and not through the page's controls.
            // The two change calls announce the new definitions, and the page then loads its rows
            // again so that it agrees with the factory before Next is clicked.
            wizard->findChild<TPropDialog *>(QStringLiteral("NewTablePage"))->PropForm()->LoadAll();
            wizard->NextButton()->click();
            SaveScreenshot(PictureWithDialog(wizard), QStringLiteral("new_table_wizard.png"));
            // The wizard has three pages, so two Next clicks lead to the last one. The picture
            // between them shows the second page.
            wizard->NextButton()->click();
            // Whatever the program asks afterwards is answered (and listed).
            answered = &AnswerEveryMessage();
            wizard->DoItButton()->click();
        });
        item->trigger();
        const QStringList history =
            mainForm->OpenHistory() ? mainForm->OpenHistory()->Files() : QStringList();
        opened = history.contains(folder + QStringLiteral("/Parts.xml"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    if (answered) EXPECT_TRUE(answered->isEmpty()) << answered->join('\n').toStdString();
    EXPECT_EQ(caption, QStringLiteral("New Table"));
    EXPECT_EQ(pages, 3);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/Parts.xml")));
    EXPECT_TRUE(opened) << "the new file is opened and remembered";
    // The script runs as a process of its own and may finish after the program has ended. The test
    // waits for its file for at most 200 times 10 ms, about two seconds, and goes on as soon as
    // the file is there.
    for (int i = 0; i < 200 && !QFile::exists(Root("started")); ++i) QThread::msleep(10);
    QFile started(Root("started"));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "a new instance opens the file";
    EXPECT_TRUE(started.readAll().contains("Parts.xml"));
    // Reading the file back through a table proves that the field definitions reached the disk,
    // which the file's existence alone would not show.
    TClientTable table;
    table.SetFileName(folder + QStringLiteral("/Parts.xml"));
    table.Open();
    ASSERT_EQ(table.FieldDefs().Count(), 2);
    EXPECT_EQ(table.FieldDefs()[0].Name, QStringLiteral("Name"));
}

TEST_F(WizardsProgramTest, TheLoginDialogsPropertiesShowsTheProgramInTheInspector)
{
    QString caption, commandLine, osVer;
    bool offered = false;
    host.RunMessageLoop = [&] {
        TDbLoginData data;
        data.DatabaseName = QStringLiteral("business");
        TLoginDialog login(data, false, mainForm);
        // Asking for value(0) gives null on an empty menu, where indexing would be out of range,
        // so a missing item becomes a plain test failure. The login dialog itself is never run;
        // only its popup menu is used.
        QAction *properties = login.PopupMenu()->actions().value(0);
        EXPECT_TRUE(properties);
        if (!properties) return 0;
        offered = properties->text() == QStringLiteral("Properties");
        WhenModal([&](QWidget *dialog) {
            // A failed ASSERT leaves the handler at once, and the modal dialog would then keep the
            // trigger waiting. The guard closes it on every way out.
            const auto closed = qScopeGuard([dialog] { CloseLeftOpen(dialog); });
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            caption = page->Caption();
            TObject *info = page->PropForm()->Instance;
            // The values are read by property name from the object the page inspects, so the test
            // checks the data behind the rows and not their drawing.
            commandLine = GetPropValueText(info, QStringLiteral("CommandLine"));
            osVer = GetPropValueText(info, QStringLiteral("OsVer"));
            SaveScreenshot(page->grab(), QStringLiteral("prop_inspector.png"));
            page->close();
        });
        properties->trigger();
        mainForm->close();
        return 0;
    };
    Arguments({Demo(), QStringLiteral("-pw"), QStringLiteral("business,ann,s3cret")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(offered);
    EXPECT_EQ(caption, QStringLiteral("Lumivane"));
    // The whole argument after the switch becomes five asterisks, not just its last part. The next
    // check makes sure the password does not turn up elsewhere in the line either.
    EXPECT_TRUE(commandLine.contains(QStringLiteral("-pw *****"))) << commandLine.toStdString();
    EXPECT_FALSE(commandLine.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(osVer.startsWith(QStringLiteral("Linux ")));
}

TEST_F(WizardsProgramTest, ThePropertiesMenuShowsTheProgramTheBusTheNodeAndTheFieldInTheInspector)
{
    QStringList captions;
    bool nodeHiddenWithoutSelection = false, fieldHiddenWithoutField = false;
    QList<TObject *> inspected, expected;
    QString recordItem, recordCaption, recordText;
    bool recordReadOnly = false;
    // The hook is global, and its replacement writes to a local list of this test. It must
    // therefore be put back before the test ends.
    const auto saved = PropInspectorHook;
    host.RunMessageLoop = [&] {
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        EXPECT_TRUE(props);
        if (!props) return 0;
        const auto item = [&](const char *name) {
            return mainForm->findChild<QAction *>(QLatin1String(name));
        };
        // With this hook in place the first four items only record the object they are given and
        // open no dialog, which is why they need no WhenModal handler.
        PropInspectorHook = [&](TObject *object) { inspected << object; };
        TDatabus *bus = mainForm->MainDataBus();
        bus->SelectNode(nullptr);
        emit props->aboutToShow();
        nodeHiddenWithoutSelection = !item("mi_NodeProps")->isVisible();
        TDataNode *customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
        EXPECT_TRUE(customers);
        if (!customers) return 0;
        customers->Open();
        bus->SelectNode(customers);
        TField *field = customers->DataSet()->Fields()[1];
        // The field is made current after its node is opened and selected, so the menu finds a
        // node and a field that belong together.
        bus->SetCurrentField(field);
        emit props->aboutToShow();
        for (const char *name : {"mi_AppProps", "mi_BusProps", "mi_NodeProps", "mi_FieldProps"}) {
            QAction *action = item(name);
            EXPECT_TRUE(action && action->isVisible()) << name;
            if (!action) continue;
            captions << action->text();
            action->trigger();
        }
        // The list follows the order in which the items were triggered. The program's own item
        // passes null instead of an object. The pointers are later compared only as addresses, so
        // it does not matter whether the objects still exist then.
        expected = {nullptr, bus, customers, field};
        // The record's item shows its auxiliary fields, read-only.
        QAction *record = item("mi_RecProps");
        EXPECT_TRUE(record && record->isVisible());
        if (record) {
            recordItem = record->text();
            WhenModal([&](QWidget *dialog) {
                auto *lines = dynamic_cast<TPropDialog *>(dialog);
                ASSERT_TRUE(lines);
                recordCaption = lines->Caption();
                if (auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Lines"))) {
                    recordText = memo->toPlainText();
                    recordReadOnly = memo->isReadOnly();
                }
                dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
            });
            record->trigger();
        }
        // Only the node is deselected here and the current field is not cleared by the test, yet
        // the field's item has to disappear as well.
        bus->SelectNode(nullptr);
        emit props->aboutToShow();
        fieldHiddenWithoutField = !item("mi_FieldProps")->isVisible();
        PropInspectorHook = saved;
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // Done a second time because the early returns in the loop skip the first restore.
    PropInspectorHook = saved;
    EXPECT_TRUE(nodeHiddenWithoutSelection);
    EXPECT_TRUE(fieldHiddenWithoutField);
    ASSERT_EQ(captions.size(), 4);
    EXPECT_EQ(captions[0], QStringLiteral("Lumivane"));
    EXPECT_TRUE(captions[1].startsWith(QStringLiteral("Task \"")));
    EXPECT_EQ(captions[2], QStringLiteral("Table \"Customers\""));
    EXPECT_TRUE(captions[3].startsWith(QStringLiteral("Column \""))) << captions[3].toStdString();
    EXPECT_EQ(inspected, expected);
    EXPECT_TRUE(recordItem.startsWith(QStringLiteral("Record \""))) << recordItem.toStdString();
    EXPECT_TRUE(recordItem.endsWith(QStringLiteral("\"...")));
    // The item's text without its three closing dots starts the dialog's title: Record "X"...
    // becomes Record "X" - Properties.
    EXPECT_EQ(recordCaption, recordItem.chopped(3) + QStringLiteral(" - Properties"));
    EXPECT_EQ(recordText, QStringLiteral("No Data...")) << "the demo customers have no aux fields";
    EXPECT_TRUE(recordReadOnly);
}

TEST_F(WizardsProgramTest, ThePasswordAndIdleItemsEditTheRulesOnCopiesKeptOnlyOnOk)
{
    QStringList cacheRows, idleRows;
    bool idleVisible = false, cacheVisible = false;
    bool cacheHiddenWithoutLogin = false;
    QString caption, shownPassword, copyText;
    TCacheDuty cancelledDuty = cdNone, keptDuty = cdNone;
    TLegibleDelay keptLock = DelayNo;
    bool unlockKept = false, passwordInSight = false;
    // The days and scope rows before and after the duty turns persistent; the commit after.
    bool daysOffBefore = false, scopeOffBefore = false, daysOnAfter = false, scopeOnAfter = false,
         commitAfter = false;
    // The login flag is global and the body switches it both ways, so its value is kept here and
    // put back after the run.
    const bool loggedIn = LoginTookPlace;
    const auto rowNames = [](TPropDialog *page) {
        QStringList names;
        // Rows without a proxy have no property name and are left out, so the lists compared below
        // hold named properties only, in the form's order.
        for (const auto &row : page->PropForm()->Rows())
            if (row->Proxy()) names << row->Proxy()->GetName();
        return names;
    };
    const auto rowOf = [](TPropDialog *page, const char *name) -> TPropDef * {
        // The form keeps ownership of the row. The pointer is for use inside the handler while the
        // page exists, and it is null when no row has that name.
        for (const auto &row : page->PropForm()->Rows())
            if (row->Proxy() && row->Proxy()->GetName() == QLatin1String(name)) return row.get();
        return nullptr;
    };
    // Picks a choice by its position, whether the row shows a combo box or radio buttons. The
    // callers pass enum values as the index, so the choices have to stand in the order of the
    // enum.
    const auto choose = [](TPropDef *row, int index) {
        auto *radio = dynamic_cast<TRadioControl *>(row);
        ASSERT_TRUE(radio);
        if (radio->Combo()) {
            radio->Combo()->setCurrentIndex(index);
            // Qt sends activated only when a user picks an entry, not when code sets the index.
            // Without sending it by hand, a row that listens for it would miss the choice.
            emit radio->Combo()->activated(index);
        } else {
            const auto buttons = radio->Group()->findChildren<QRadioButton *>();
            ASSERT_GT(buttons.size(), index);
            buttons[index]->click();
        }
    };
    host.RunMessageLoop = [&] {
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        EXPECT_TRUE(props);
        if (!props) return 0;
        const auto item = [&](const char *name) {
            return mainForm->findChild<QAction *>(QLatin1String(name));
        };
        LoginTookPlace = false;
        emit props->aboutToShow();
        cacheHiddenWithoutLogin = !item("mi_PWCache")->isVisible();
        LoginTookPlace = true;
        emit props->aboutToShow();
        cacheVisible = item("mi_PWCache")->isVisible();
        idleVisible = item("mi_IdleLock")->isVisible() && item("mi_IdleLock")->isEnabled();
        TConFile *file = GetConFile();
        TCacheInfo rule;
        rule.SetCacheDuty(cdRunTime);
        // Gives both passes a known start. The cancelled dialog must leave the run-time duty in
        // place, and the committed one must replace it with the persistent duty.
        file->ChangeCache(&rule);
        // Cancelled: the rule stays, although the page changed its copy at once.
        WhenModal([&](QWidget *dialog) {
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            choose(rowOf(page, "CacheDuty"), cdPersistent);
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        item("mi_PWCache")->trigger();
        cancelledDuty = file->Cache()->CacheDuty();
        WhenModal([&](QWidget *dialog) {
            const auto closed = qScopeGuard([dialog] { CloseLeftOpen(dialog); });
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            caption = page->Caption();
            cacheRows = rowNames(page);
            TPropDef *days = rowOf(page, "RuleTime");
            TPropDef *scope = rowOf(page, "RuleScope");
            ASSERT_TRUE(days && scope);
            // The order of these reads matters: first while the copy still has the run-time duty,
            // then right after the choice and before the commit. No events are handled in between,
            // so the two rows have to follow the duty at once.
            daysOffBefore = !days->Control()->isEnabled();
            scopeOffBefore = !scope->Control()->isEnabled();
            choose(rowOf(page, "CacheDuty"), cdPersistent);
            daysOnAfter = days->Control()->isEnabled();
            scopeOnAfter = scope->Control()->isEnabled();
            commitAfter = page->CommitEnabled();
            page->DoCommit();
        });
        item("mi_PWCache")->trigger();
        keptDuty = file->Cache()->CacheDuty();

        // Stored before the page opens, so that the page has a real password to hide.
        file->IdleLimiter()->SetUnlockText(QStringLiteral("s3cret"));
        WhenModal([&](QWidget *dialog) {
            const auto closed = qScopeGuard([dialog] { CloseLeftOpen(dialog); });
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            idleRows = rowNames(page);
            auto *password = dynamic_cast<TPwdControl *>(rowOf(page, "UnlockPassword"));
            ASSERT_TRUE(password);
            shownPassword = password->Edit()->text();
            copyText = password->GetCopyText();
            // Looks through every line edit in the dialog, not just the password row, so the text
            // would also be noticed in a control added elsewhere on the page.
            for (const QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                passwordInSight = passwordInSight || edit->text().contains(QLatin1String("s3cret"));
            choose(rowOf(page, "LockLatency"), Delay5M);
            // Commits with only the lock delay changed. If the page wrote the shown asterisks back
            // as the password, the check against the original text below would fail.
            page->DoCommit();
        });
        item("mi_IdleLock")->trigger();
        keptLock = file->IdleLimiter()->LockLatency();
        unlockKept = file->IdleLimiter()->CheckUnlockPassword(QStringLiteral("s3cret"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    LoginTookPlace = loggedIn;
    EXPECT_TRUE(cacheHiddenWithoutLogin);
    EXPECT_TRUE(cacheVisible);
    EXPECT_TRUE(idleVisible);
    EXPECT_EQ(caption, QStringLiteral("Passwords"));
    EXPECT_EQ(cacheRows, QStringList({"CacheDuty", "RuleTime", "RuleScope"}));
    EXPECT_EQ(cancelledDuty, cdRunTime) << "cancel keeps the rule";
    EXPECT_EQ(keptDuty, cdPersistent);
    EXPECT_TRUE(daysOffBefore && scopeOffBefore) << "a run-time rule has no days or scope";
    EXPECT_TRUE(daysOnAfter && scopeOnAfter) << "a persistent rule has them";
    EXPECT_TRUE(commitAfter) << "the rows following the duty keep the commit";
    EXPECT_EQ(idleRows, QStringList({"LockLatency", "ExitLatency", "UnlockPassword"}));
    EXPECT_EQ(shownPassword, QStringLiteral("*****"));
    EXPECT_TRUE(copyText.isEmpty());
    EXPECT_EQ(keptLock, Delay5M);
    EXPECT_TRUE(unlockKept) << "the unlock password survives the page unchanged";
    EXPECT_FALSE(passwordInSight) << "no control of the page shows the unlock password";
}

TEST_F(WizardsProgramTest, WhoAmINamesTheUserTheSelectedNodeAndItsDatabaseUser)
{
    // The second flag starts true because false is expected, so the test fails if the loop leaves
    // before reading it.
    bool enabled = false, enabledWithoutNode = true;
    QString nodeLabel;
    QStringList shown;
    host.RunMessageLoop = [&] {
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        auto *whoAmI = mainForm->findChild<QAction *>(QStringLiteral("mi_WhoAmI"));
        EXPECT_TRUE(props && whoAmI);
        if (!props || !whoAmI) return 0;
        TDatabus *bus = mainForm->MainDataBus();
        // The menu is refreshed once without a selection and once with the node selected, which
        // shows that the item's state follows the selection.
        bus->SelectNode(nullptr);
        emit props->aboutToShow();
        enabledWithoutNode = whoAmI->isEnabled();
        TDataNode *node = bus->FindDataNodeByName(QStringLiteral("Customers"));
        EXPECT_TRUE(node);
        if (!node) return 0;
        node->Open();
        bus->SelectNode(node);
        emit props->aboutToShow();
        enabled = whoAmI->isEnabled();
        nodeLabel = node->DisplayLabel();
        // Must come before the trigger, or the message box would wait for a user. The list is a
        // reference that fills as messages are answered, so it is copied only after the trigger
        // returns.
        const QStringList &answered = AnswerEveryMessage();
        whoAmI->trigger();
        shown = answered;
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_FALSE(enabledWithoutNode);
    EXPECT_TRUE(enabled) << "a node is selected";
    ASSERT_EQ(shown.size(), 1);
    // The demo's tables are local files: the database user is the system's user.
    const QString user = CurrentUserName();
    // The first place marker occurs twice and both are filled with the user: for user ann and
    // label Customers the lines read User: ann, Table: Customers, Database user: ann.
    EXPECT_EQ(shown[0],
              QStringLiteral("User: %1\r\nTable: %2\r\nDatabase user: %1").arg(user, nodeLabel))
        << shown[0].toStdString();
}

TEST_F(WizardsProgramTest, AssociationsListsTheFileTypesAndRegistersTheCheckedOnesOnOk)
{
    QString caption, hint;
    QStringList rows, items;
    bool enabled = false, cancelledKept = false, registered = false;
    host.RunMessageLoop = [&] {
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        auto *fileTypes = mainForm->findChild<QAction *>(QStringLiteral("mi_FileTypes"));
        EXPECT_TRUE(props && fileTypes);
        if (!props || !fileTypes) return 0;
        emit props->aboutToShow();
        enabled = fileTypes->isVisible() && fileTypes->isEnabled();
        // Finds the entry by the number stored with it and not by its text, since the text also
        // names the program that opens the type at the moment.
        const auto checkXml = [](TPropDialog *page) {
            for (const auto &row : page->PropForm()->Rows())
                if (auto *list = qobject_cast<QListWidget *>(row->Control()))
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->data(Qt::UserRole).toInt() == ext_xml)
                            list->item(i)->setCheckState(Qt::Checked);
        };
        WhenModal([&](QWidget *dialog) {
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            checkXml(page);
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        fileTypes->trigger();
        // A new associator is made for each reading, so the answer comes from what is registered
        // and not from an object that a page has edited.
        cancelledKept = !TAssociator().AssnList().Contains(ext_xml);
        WhenModal([&](QWidget *dialog) {
            const auto closed = qScopeGuard([dialog] { CloseLeftOpen(dialog); });
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            caption = page->Caption();
            // One pass collects everything: the property names from the proxies, the entries from
            // the list control and the hint from the text control. The casts give null for a row
            // with another kind of control, which is then skipped.
            for (const auto &row : page->PropForm()->Rows()) {
                if (row->Proxy()) rows << row->Proxy()->GetName();
                if (auto *list = qobject_cast<QListWidget *>(row->Control()))
                    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
                if (auto *memo = qobject_cast<QPlainTextEdit *>(row->Control()))
                    hint = memo->toPlainText();
            }
            checkXml(page);
            // Checking an entry has to be enough to make the page ready to commit, so this is read
            // after the check and before the commit.
            EXPECT_TRUE(page->CommitEnabled());
            page->DoCommit();
        });
        fileTypes->trigger();
        registered = TAssociator().AssnList().Contains(ext_xml);
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(caption, QStringLiteral("Associations"));
    EXPECT_EQ(rows, QStringList({"AssnList", "Hint"}));
    // Asserted and not just expected, because the lines below index into the list and need its
    // entries to exist.
    ASSERT_EQ(items.size(), kFileExtCount);
    // Each type with the program that opens it now; the test's desktop knows none.
    EXPECT_EQ(items[0], QStringLiteral(".zqm (No Association)"));
    // Only the start is compared, with the space after the extension included, so a longer
    // extension beginning with the same letters would not match.
    EXPECT_TRUE(items[3].startsWith(QLatin1String(".xml "))) << items[3].toStdString();
    EXPECT_TRUE(hint.contains(QLatin1String("open with Lumivane"))) << hint.toStdString();
    EXPECT_TRUE(cancelledKept) << "Close registers nothing";
    EXPECT_TRUE(registered) << "Do It registers the checked type";
}
