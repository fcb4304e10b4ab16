// The table choice: its default caption, the open dialog's four filters, the tabs of the two
// pages with a long bus title cut, the OK button and the empty choice, a node's tree path in
// the name line, the root folder when nothing is selected, the system data check mark, and
// the plain dialogs without engine.
#include "lumivane/designer/open_table_dialog.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/table_factory.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/run_tasks.h"
#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

/// Runs `answer` on the next modal window of that class.
template <class TWindow>
void WhenModal(std::function<void(TWindow *)> answer)
{
    // A modal call blocks its caller, so the answer has to be armed beforehand; the timer then
    // fires inside the dialog's own event loop. The answer must close the window, or the call
    // under test does not return. Each use needs one matching window, since the timer polls until
    // it finds it.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *window = dynamic_cast<TWindow *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return;
        // The timer stops before the answer runs, so events handled during the answer cannot start
        // it a second time. It is freed with deleteLater because this code runs inside its own
        // signal.
        timer->stop();
        timer->deleteLater();
        answer(window);
    });
    timer->start();
}

// Each test gets a bus with one folder and one data node in it, so the node's tree path is
// Sales\Orders. The prompter double supplies the text of the database tab.
class OpenTableDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        prompts->Catalogue().Add(QStringLiteral("50037=Databases"));
        bus.reset(TDatabus::CreateNamed(nullptr));
        bus->SetTitle(QStringLiteral("Regional sales figures 2026"));
        folder = bus->AddFolder(QStringLiteral("Sales"), nullptr);
        orders = bus->AddDataNode(folder, QStringLiteral("TMyTable"), QStringLiteral("orders"),
                                  QStringLiteral("DEMO"), QStringLiteral("Orders"));
        // A fatal failure in SetUp makes googletest skip the test body, so the tests may use the
        // node without checking it.
        ASSERT_NE(orders, nullptr);
    }
    void TearDown() override
    {
        // Some tests switch the engine off and the setting outlives the fixture, so it is switched
        // on again for the next test.
        SetBDEAvailable(true);
        // The bus is freed while the prompter double is still installed.
        bus.reset();
        TPrompterDouble::Uninstall();
    }

    // Declared first, the scope is set up before the bus and is still there when the bus goes.
    TBusTestScope scope;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
    // Both nodes come from the bus and are not freed here; the pointers are of no use once the bus
    // is reset.
    TProtoNode *folder = nullptr;
    TDataNode *orders = nullptr;
};

TEST_F(OpenTableDialogTest, CaptionAndTheFourFilters)
{
    TOpenTableDlg dialog(nullptr, false);
    dialog.Prepare();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Table"));
    struct TCase {
        bool MustExist;
        bool Engine;
        int Lexicon;
    };
    // The two flags give four combinations and each has its own text: with the engine 325 for an
    // existing file and 326 otherwise, without it 327 and 328.
    for (const TCase &c : {TCase{true, true, 325}, TCase{false, true, 326}, TCase{true, false, 327},
                           TCase{false, false, 328}}) {
        SetBDEAvailable(c.Engine);
        // Both settings change after Prepare, so the filter has to follow their present state and
        // not the one the dialog was prepared with.
        dialog.SetFileMustExist(c.MustExist);
        EXPECT_EQ(dialog.FileFilter(), LexiconText(c.Lexicon)) << c.Lexicon;
    }
}

TEST_F(OpenTableDialogTest, BothPagesGetTabsAndALongBusTitleIsCut)
{
    TOpenTableDlg dialog(nullptr, false);
    // An entry put in by hand gives the explorer a database to show, so its page gets a tab.
    dialog.Explorer()->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("DEMO")}));
    dialog.SetBus(bus.get());
    dialog.Prepare();
    ASSERT_EQ(dialog.TabSet()->count(), 2);
    EXPECT_EQ(dialog.TabSet()->tabText(0), QStringLiteral("Databases"));
    // The title has 27 characters; the tab keeps the first 18 and adds three dots, 21 in all.
    EXPECT_EQ(dialog.TabSet()->tabText(1), QStringLiteral("Regional sales fig..."));
    EXPECT_EQ(dialog.NoteBook()->currentWidget(), dialog.Explorer());
    dialog.show();
    // The switch goes through the tab and not through the notebook, so it also shows that the two
    // are connected.
    dialog.TabSet()->setCurrentIndex(1);
    EXPECT_EQ(dialog.NoteBook()->currentWidget(), dialog.BusTree());
    dialog.BusTree()->expandAll();
    dialog.BusTree()->SelectNodeItem(orders);
    EXPECT_EQ(dialog.TableName()->text(), QStringLiteral("Sales\\Orders"));
    EXPECT_TRUE(SaveScreenshot(dialog.grab(), QStringLiteral("table_choice_bus_page.png")));

    // Without databases only the bus page is left: no tabs, and it shows.
    TOpenTableDlg nodes(nullptr, false);
    nodes.SetBus(bus.get());
    nodes.Prepare();
    EXPECT_LE(nodes.TabSet()->count(), 1);
    // This dialog is not shown, so isVisible would be false in any case. isVisibleTo tells whether
    // the tabs would appear along with the dialog.
    EXPECT_FALSE(nodes.TabSet()->isVisibleTo(&nodes));
    EXPECT_EQ(nodes.NoteBook()->currentWidget(), nodes.BusTree());
}

TEST_F(OpenTableDialogTest, TheBusPageNamesNodesByTheirTreePath)
{
    TOpenTableDlg dialog(nullptr, false);
    dialog.SetBus(bus.get());
    dialog.Prepare();
    dialog.show();
    EXPECT_FALSE(dialog.DoItButton()->isEnabled()) << "nothing chosen";
    dialog.BusTree()->SelectNodeItem(orders);
    EXPECT_EQ(dialog.TableName()->text(), QStringLiteral("Sales\\Orders"));
    EXPECT_TRUE(dialog.DoItButton()->isEnabled());
    // A folder is no table unless folders are allowed.
    dialog.BusTree()->SelectNodeItem(folder);
    EXPECT_TRUE(dialog.TableName()->text().isEmpty());
    EXPECT_FALSE(dialog.DoItButton()->isEnabled());
    // The folder is still selected and the name line is still empty; the setting alone must enable
    // the button, without a new selection.
    dialog.SetAllowEmpty(true);
    EXPECT_TRUE(dialog.DoItButton()->isEnabled()) << "an empty choice may be confirmed";
    dialog.SetAllowFolders(true);
    // The data node is selected in between so that going back to the folder is a real change of
    // selection under the new setting.
    dialog.BusTree()->SelectNodeItem(orders);
    dialog.BusTree()->SelectNodeItem(folder);
    EXPECT_EQ(dialog.TableName()->text(), QStringLiteral("Sales"))
        << "a node at the top has no tree path: its label names it";
}

TEST_F(OpenTableDialogTest, SelectNodeGivesTheRootFolderWhenNothingIsSelected)
{
    WhenModal<TOpenTableDlg>([this](TOpenTableDlg *dialog) {
        EXPECT_FALSE(dialog->OpenButton()->isVisibleTo(dialog));
        dialog->BusTree()->SelectNodeItem(orders);
        // Selecting first and then clearing makes sure that nothing is selected, whatever the
        // dialog started with.
        dialog->BusTree()->clearSelection();
        // A click on a disabled button does nothing and would leave the dialog open for good.
        // Rejecting it instead makes SelectNode return false, and the test fails rather than
        // hangs.
        if (!dialog->DoItButton()->isEnabled()) dialog->reject();
        dialog->DoItButton()->click();
    });
    TProtoNode *node = nullptr;
    ASSERT_TRUE(SelectNode(bus.get(), node, QStringLiteral("Name"), false, true, true));
    EXPECT_EQ(node, bus->RootFolder());

    // Data nodes only: the chosen one, or nothing.
    WhenModal<TOpenTableDlg>([](TOpenTableDlg *dialog) { dialog->DoItButton()->click(); });
    TDataNode *data = orders;
    ASSERT_TRUE(SelectDataNode(bus.get(), data, QStringLiteral("Name")));
    EXPECT_EQ(data, orders) << "it starts at the given node";
    WhenModal<TOpenTableDlg>([](TOpenTableDlg *dialog) {
        dialog->BusTree()->clearSelection();
        dialog->DoItButton()->click();
    });
    ASSERT_TRUE(SelectDataNode(bus.get(), data, QStringLiteral("Name")));
    // The choice is confirmed and the call returns true, but the node is null. SelectNode gave the
    // root folder for the same empty selection.
    EXPECT_EQ(data, nullptr);
}

TEST_F(OpenTableDialogTest, ShowSystemDataCarriesItsCheckMark)
{
    TOpenTableDlg dialog(nullptr, false);
    dialog.Prepare();
    EXPECT_FALSE(dialog.SysDataItem()->isChecked());
    // One trigger has to change both the explorer and the check mark, and the second must bring
    // both back, so that the two cannot drift apart.
    dialog.SysDataItem()->trigger();
    EXPECT_TRUE(dialog.Explorer()->ShowSystemTables());
    EXPECT_TRUE(dialog.SysDataItem()->isChecked());
    dialog.SysDataItem()->trigger();
    EXPECT_FALSE(dialog.Explorer()->ShowSystemTables());
    EXPECT_FALSE(dialog.SysDataItem()->isChecked());
}

TEST_F(OpenTableDialogTest, WithoutEngineAndBusAPlainClientFileDialog)
{
    SetBDEAvailable(false);
    QStringList filters;
    QString title;
    WhenModal<QFileDialog>([&](QFileDialog *dialog) {
        // The dialog is there only while the call runs, so its filters and title are copied out
        // before it is rejected and compared afterwards.
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        dialog->reject();
    });
    QString name;
    // There is no context to name a bus and the engine is off, which leaves the plain file dialog;
    // rejecting it gives false.
    EXPECT_FALSE(SelectTableName(name, QStringLiteral("Pattern"), nullptr, false, true));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("XML (*.xml)"), QStringLiteral("CDS (*.cds)")}));
    EXPECT_EQ(title, QStringLiteral("Pattern"));

    // With a bus the dialog shows its nodes even without engine.
    WhenModal<TOpenTableDlg>([&](TOpenTableDlg *dialog) {
        dialog->BusTree()->SelectNodeItem(orders);
        dialog->DoItButton()->click();
    });
    ASSERT_TRUE(SelectTableName(name, QStringLiteral("Pattern"), bus.get(), false, true));
    EXPECT_EQ(name, orders->GetTreePath());

    // A database without engine is a folder.
    WhenModal<QFileDialog>([&](QFileDialog *dialog) {
        // QFileDialog can be turned into a folder choice by the option or by the file mode, and
        // either one is accepted.
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly) ||
                    dialog->fileMode() == QFileDialog::Directory);
        dialog->reject();
    });
    EXPECT_FALSE(SelectDatabaseName(name, QStringLiteral("Database"), true));
}

// The context names the bus the choice shows: a bus, a task of the bus, a table factory for
// the bus; any other object shows none and, without engine, gives the plain file dialog.
TEST_F(OpenTableDialogTest, TheContextNamesTheBusShown)
{
    // With the engine off, a context without a bus leads to the file dialog, so the class of the
    // window tells the two outcomes apart.
    SetBDEAvailable(false);
    auto *task = new TTaskMenu(bus.get());
    TTableFactory factory;
    factory.Bus = bus.get();
    TTableFactory noBus;
    TComponent other(nullptr);
    struct TCase {
        const char *Name;
        TObject *Context;
        bool Shown;
    };
    const TCase cases[] = {{"bus", bus.get(), true},    {"task", task, true},
                           {"factory", &factory, true}, {"factory without bus", &noBus, false},
                           {"other", &other, false},    {"none", nullptr, false}};
    for (const TCase &c : cases) {
        TDatabus *shown = nullptr;
        bool plain = false;
        // WhenModal waits for one class of window, but here the class is the result. This timer
        // answers either kind, so that an unexpected window fails the checks instead of blocking
        // the loop.
        auto *timer = new QTimer;
        timer->setInterval(5);
        // The locals of this round are captured by reference. That works because SelectTableName
        // blocks until the window is answered, and the timer is stopped by then. The timer pointer
        // itself is copied.
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            if (auto *dialog = dynamic_cast<TOpenTableDlg *>(modal)) {
                // The bus is read before the click, which ends the dialog.
                shown = dialog->Bus();
                dialog->BusTree()->SelectNodeItem(orders);
                dialog->DoItButton()->click();
            } else {
                plain = qobject_cast<QFileDialog *>(modal) != nullptr;
                static_cast<QDialog *>(modal)->reject();
            }
        });
        timer->start();
        QString name;
        const bool chosen =
            SelectTableName(name, QStringLiteral("Pattern"), c.Context, false, true);
        // For the task, say, the bus is shown, plain stays false and the call returns true; for
        // the factory without a bus all three turn round.
        EXPECT_EQ(shown, c.Shown ? bus.get() : nullptr) << c.Name;
        EXPECT_EQ(plain, !c.Shown) << c.Name;
        EXPECT_EQ(chosen, c.Shown) << c.Name;
        if (c.Shown) {
            EXPECT_EQ(name, QStringLiteral("Sales\\Orders")) << c.Name;
        }
    }
}

// A node property's chooser is the node choice over the bus of the edited task: a data node
// property takes only data nodes.
TEST_F(OpenTableDialogTest, ANodePropertyIsChosenInTheNodeChoice)
{
    // The hooks are shared by the whole program and InstallTableChoice replaces them, so they are
    // saved first. The guard puts them back even when an ASSERT leaves the test early.
    const auto tableHook = SelectTableNameHook;
    const auto databaseHook = SelectDatabaseNameHook;
    const auto chooseNode = ProxySlots().ChooseNode;
    auto restore = qScopeGuard([&] {
        SelectTableNameHook = tableHook;
        SelectDatabaseNameHook = databaseHook;
        ProxySlots().ChooseNode = chooseNode;
    });
    InstallTableChoice();
    auto *menu = new TTaskMenu(bus.get());
    // The list is declared before the proxy made from it, so it is still there when the proxy is
    // freed.
    TProxyList list;
    const TPropInfo *prop = GetPropInfo(menu, QStringLiteral("ItemNode"));
    ASSERT_NE(prop, nullptr);
    std::unique_ptr<TPropProxy> proxy(list.MakeProxy(menu, prop));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetEditKind(), TItemProxy::ekDialog);

    QString caption;
    // It starts as true, so the later check fails if the dialog never came up and the answer did
    // not run.
    bool folderNamed = true;
    WhenModal<TOpenTableDlg>([&](TOpenTableDlg *dialog) {
        caption = dialog->windowTitle();
        // Both nodes are tried in one visit: the folder has to leave the name line empty, and the
        // data node chosen after it is the one confirmed.
        dialog->BusTree()->SelectNodeItem(folder);
        folderNamed = !dialog->TableName()->text().isEmpty();
        dialog->BusTree()->SelectNodeItem(orders);
        dialog->DoItButton()->click();
    });
    // Edit returns true when the choice was confirmed, and by then the property holds the node.
    EXPECT_TRUE(proxy->Edit());
    EXPECT_EQ(caption, QStringLiteral("ItemNode"));
    EXPECT_FALSE(folderNamed) << "a folder is no data node";
    EXPECT_EQ(menu->ItemNode(), orders);
    EXPECT_EQ(proxy->GetDisplayText(), QStringLiteral("Sales\\Orders"));

    // Cancelled, the property stays.
    WhenModal<TOpenTableDlg>([](TOpenTableDlg *dialog) { dialog->reject(); });
    // The property already holds the node from the first choice, so a cancel that cleared it would
    // show in the next check.
    EXPECT_FALSE(proxy->Edit());
    EXPECT_EQ(menu->ItemNode(), orders);
}

} // namespace
