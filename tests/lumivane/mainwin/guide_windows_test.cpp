// The main window's answers to the guide tasks over the shop bus: a node browser shown by code
// 47 (over a copy of its node without URL, over the bus at its URL with one; a bus from a web
// address counts as one from outside and asks before its tasks run), the local look-up's record
// dialog, an edit guide stepping through the tree and the wizard over look-up pages; the return
// from a browser, the views' Open, the look-up node read again after a pick, and the task
// factory's look-up wizard. Every modal window the tests open is answered and closed by the test.
#include "shop_bus_fixture.h"

#include "tests/lumivane/model/scripted_task.h"
#include "tests/screenshots.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/views/view_menus.h"
#include "platform/db/fields.h"
#include "platform/engine/sql_driver.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QFile>
#include <QAction>
#include <QPushButton>
#include <memory>

namespace {

class GuideWindowsTest : public ShopWindowTest {
protected:
    void TearDown() override
    {
        IntegrationServices().FetchToInetCache = nullptr;
        ShopWindowTest::TearDown();
    }
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The user lets the shop bus run its tasks (the question is answered Yes once).
        ASSERT_TRUE(bus->MayRunTasks());
        prompts->Records.clear();
    }
    /// While the next modal dialog of the class runs, work gets it; the test closes it. The
    /// dialog is waited for: the window may handle events before it opens it.
    template <class Dialog>
    void InModalDialog(const std::function<void(Dialog *)> &work)
    {
        m_reached = false;
        auto *poll = new QTimer(window);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, work, poll, waited] {
            auto *dialog = dynamic_cast<Dialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                if (waited->elapsed() < 5000) return;
                poll->deleteLater();
                ADD_FAILURE() << "no modal dialog";
                if (QWidget *other = QApplication::activeModalWidget()) other->close();
                return;
            }
            poll->stop();
            poll->deleteLater();
            m_reached = true;
            work(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->close();
            }
        });
        poll->start();
    }
    /// A second bus file titled Stock: the shop bus under another title, with a task of its own.
    QString StockBusFile()
    {
        const QString path = Root("docs/stock.zqm");
        std::unique_ptr<TDatabus> stock(TDatabus::CreateFromFile(nullptr, true, busFile));
        EXPECT_TRUE(stock);
        stock->SetTitle(QStringLiteral("Stock"));
        auto *restock = new TTask(stock.get());
        restock->SetName(QStringLiteral("Restock"));
        WriteComponentFile(path, stock.get(), QString());
        return path;
    }
};

} // namespace

// Without URL the browser shows a copy of its node in a window of its own, whose bus has the
// task's bus as parent and the task as host; the window goes when the run ends.
TEST_F(GuideWindowsTest, ANodeBrowserWithoutUrlShowsACopyOfItsNode)
{
    QString chain;
    TDatabus *browsed = nullptr;
    TNodeBrowser *browser = nullptr;
    InModal([&](TKestrom *modal) {
        browsed = modal->MainDataBus();
        browser = dynamic_cast<TNodeBrowser *>(customers->TaskEvent(nteOnExpand));
        EXPECT_EQ(browsed->ParentBus(), bus);
        EXPECT_EQ(browsed->HostNode(), browser);
        EXPECT_TRUE(browsed->IsHostedByNodeBrowser());
        TDataNode *copy = browsed->FindSameNode(customers);
        ASSERT_NE(copy, nullptr) << "the node is copied";
        EXPECT_TRUE(copy->Visible());
        // The rest of the bus comes along concealed.
        TDataNode *products = browsed->FindDataNodeByName(QStringLiteral("Products"));
        EXPECT_TRUE(!products || !products->Visible());
        chain = browsed->GetTitleChain();
        modal->close();
    });
    customers->RunExpand();
    ASSERT_TRUE(m_reached);
    ASSERT_NE(browser, nullptr);
    const QStringList lines = chain.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << chain.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Shop"));
    EXPECT_EQ(browser->DialogForm(), nullptr) << "a modal browser's window is freed";
}

// With a URL the browser's window opens the bus at that URL: the browser's title, which the
// hosted bus shows, follows the parent's in the title chain.
TEST_F(GuideWindowsTest, ANodeBrowserWithUrlOpensThatBusUnderTheTasksBus)
{
    const QString stock = StockBusFile();
    auto *browser = new TNodeBrowser(bus);
    browser->SetName(QStringLiteral("Browser1"));
    browser->SetTitle(QStringLiteral("Stock &list..."));
    browser->SetURL(stock);
    QString chain, path;
    InModal([&](TKestrom *modal) {
        TDatabus *browsed = modal->MainDataBus();
        path = browsed->URL()->FullPath();
        chain = browsed->GetTitleChain();
        EXPECT_EQ(browsed->ParentBus(), bus);
        EXPECT_EQ(browsed->HostNode(), browser);
        EXPECT_TRUE(modal->windowTitle().contains(QStringLiteral("Stock list")))
            << modal->windowTitle().toStdString();
        modal->close();
    });
    browser->Execute(customers);
    ASSERT_TRUE(m_reached);
    EXPECT_EQ(path, stock);
    EXPECT_EQ(chain, QStringLiteral("Shop\nStock list"));
}

// A browser or a look-up at a web address opens the fetched bus as one from outside: the user
// is asked about its tasks before any runs, and "No" opens it without them.
TEST_F(GuideWindowsTest, ABusFromAWebAddressAsksBeforeItsTasksRun)
{
    const QString stock = StockBusFile();
    IntegrationServices().FetchToInetCache = [stock](const QString &, int, QString &local) {
        local = stock;
        return kInetCacheCopyPresent;
    };
    auto *browser = new TNodeBrowser(bus);
    browser->SetName(QStringLiteral("Browser1"));
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Lookup1"));
    for (TURLTask *task : std::initializer_list<TURLTask *>{browser, book}) {
        SCOPED_TRACE(task->Name().toStdString());
        task->SetURL(QStringLiteral("http://shop.example/stock.zqm"));
        prompts->Records.clear();
        prompts->Answers.push_back({kPromptNo});
        bool outside = false, tasksOff = false;
        InModal([&](TKestrom *modal) {
            outside = modal->MainDataBus()->URL()->IsFromOutside();
            tasksOff = modal->MainDataBus()->TasksOff();
            modal->close();
        });
        task->Execute(customers);
        ASSERT_TRUE(m_reached);
        EXPECT_TRUE(outside);
        EXPECT_TRUE(tasksOff);
        bool asked = false;
        for (const TPromptRecord &record : prompts->Records)
            asked = asked || record.Text.contains(QStringLiteral("trusted place"));
        EXPECT_TRUE(asked) << "the user was asked about the bus's tasks";
    }
}

// A look-up without URL is a record dialog over the node it serves, showing its FieldList, in
// the task's data context: Do It keeps the record and runs the task's row steps; Cancel drops
// the edit.
TEST_F(GuideWindowsTest, ALocalLookUpIsARecordDialogOfItsFields)
{
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Local"));
    book->SetTitle(QStringLiteral("Town"));
    book->FieldList()->Add(QStringLiteral("city"));
    book->SetRuntimeState(dcEdit);
    auto *before = new TOutcomeTask(bus);
    book->SetBeforeDoRow(before);
    TField *city = ds->FieldByName(QStringLiteral("city"));
    const QString old = city->AsString();
    for (const bool confirm : {false, true}) {
        // Closing with a changed record asks whether to keep it: no.
        if (!confirm) prompts->Answers.push_back({kPromptNo});
        QStringList shown;
        InModalDialog<TEditDialog>([&](TEditDialog *dialog) {
            shown = dialog->DutyForm()->FieldNames();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Town"));
            EXPECT_EQ(ds->State(), dsEdit) << "the task's data context";
            city->SetAsString(QStringLiteral("Bergen"));
            if (confirm)
                dialog->DoIt();
            else
                dialog->reject();
        });
        book->Execute(customers);
        ASSERT_TRUE(m_reached);
        EXPECT_EQ(shown, QStringList{QStringLiteral("city")});
        EXPECT_EQ(book->RunResult(), confirm ? int(mrOk) : int(mrCancel));
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(city->AsString(), confirm ? QStringLiteral("Bergen") : old);
        EXPECT_EQ(before->Runs, confirm ? 1 : 0) << "the row steps run on Do It only";
    }
}

// The edit guide asks the window for its step: the tree goes to the step node, whose record
// dialog opens; a cancelled step ends the walk without a refused step (no 50225).
TEST_F(GuideWindowsTest, AnEditGuideStepsThroughTheTree)
{
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    auto *guide = new TEditGuide(bus);
    guide->SetName(QStringLiteral("Guide1"));
    guide->Items()->AddComponent(orders);
    prompts->Records.clear();
    TProtoNode *shownStep = nullptr;
    InModalDialog<TEditDialog>([&](TEditDialog *dialog) {
        shownStep = dialog->Node();
        dialog->reject();
    });
    guide->Execute(customers);
    ASSERT_TRUE(m_reached);
    EXPECT_EQ(shownStep, orders);
    for (const TPromptRecord &record : prompts->Records) EXPECT_NE(record.Number, 50225);
}

// The wizard shows its look-up pages in the wizard dialog; moving to the next page runs the
// wizard's OnNextPage; Cancel ends the run with the dialog's result.
TEST_F(GuideWindowsTest, AWizardShowsItsPagesAndTheirEvents)
{
    auto *wizard = new TWizard(bus);
    wizard->SetName(QStringLiteral("Wizard1"));
    wizard->SetTitle(QStringLiteral("Customer wizard"));
    for (const char *name : {"Names", "Towns"}) {
        auto *page = new THandbook(bus);
        page->SetName(QString::fromLatin1(name));
        page->SetTip(QString::fromLatin1(name));
        page->FieldList()->Add(QString::fromLatin1(*name == 'N' ? "name" : "city"));
        wizard->Items()->AddComponent(page);
    }
    auto *next = new TOutcomeTask(bus);
    wizard->SetOnNextPage(next);
    int pages = 0;
    InModalDialog<TWizardDlg>([&](TWizardDlg *dialog) {
        pages = dialog->PageCount();
        QCoreApplication::processEvents();
        dialog->NextClick();
        EXPECT_EQ(wizard->PageIndex(), 1);
        const QImage picture = dialog->grab().toImage();
        EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("guide_wizard.png")));
        dialog->CancelClick();
    });
    wizard->Execute(customers);
    ASSERT_TRUE(m_reached);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(next->Runs, 1);
    EXPECT_NE(wizard->RunResult(), int(mrOk));
}

namespace {

/// A double click of the left button on the grid's cell, as the user gives it.
void DoubleClickCell(TMonoGrid *grid, int column, int row)
{
    const QPointF at = grid->CellRect(column, row).center();
    QWidget *target = grid->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
}

} // namespace

// A double click on the customers' records opens the current customer's orders in the tree; when
// the node's style asks to expand in a new window, the same double click shows the node in its
// browser window instead.
TEST_F(GuideWindowsTest, ADoubleClickOnRecordsOpensThemOrTheirBrowser)
{
    TMonoGrid *grid = window->DetailGrid();
    window->activateWindow();
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(bus->SelectedNode(), customers);
    ASSERT_TRUE(bus->IsDetailSelected());
    ASSERT_TRUE(bus->IsCurrentExpandable());
    ASSERT_EQ(window->DataTree()->GetCurrentItem()->Text(), QStringLiteral("Customers"));

    // The style asks for a window of its own: the node's browser shows it.
    customers->Style()->SetExpandInNewWindow(true);
    TDatabus *browsed = nullptr;
    InModal([&](TKestrom *modal) {
        browsed = modal->MainDataBus();
        modal->close();
    });
    DoubleClickCell(grid, 0, 0);
    ASSERT_TRUE(m_reached) << "the browser window showed";
    EXPECT_NE(browsed, nullptr);
    EXPECT_NE(dynamic_cast<TNodeBrowser *>(customers->TaskEvent(nteOnExpand)), nullptr);
    EXPECT_EQ(window->DataTree()->GetCurrentItem()->Text(), QStringLiteral("Customers"));

    // Otherwise the records open in place: the tree goes to the clicked customer, whose orders
    // the grid shows, and the grid keeps the focus.
    customers->Style()->SetExpandInNewWindow(false);
    window->activateWindow();
    grid->setFocus();
    QCoreApplication::processEvents();
    DoubleClickCell(grid, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DataTree()->GetCurrentItem()->Text(), QStringLiteral("Birch Trading"));
    EXPECT_EQ(grid->CellText(0, 0), QStringLiteral("nuts"));
    // The window's own focus widget: the closed browser may have left no window active.
    EXPECT_EQ(window->focusWidget(), grid);
}

// Back from the browser the task's bus stands where the user went there: its node of the same
// kind goes to the record chosen in the browser's window.
TEST_F(GuideWindowsTest, BackFromTheBrowserTheNodeStandsOnTheRecordChosenThere)
{
    const QString stock = StockBusFile();
    auto *browser = new TNodeBrowser(bus);
    browser->SetName(QStringLiteral("Browser1"));
    browser->SetURL(stock);
    ASSERT_TRUE(ds->Locate(QStringLiteral("id"), 1));
    InModal([&](TKestrom *modal) {
        TDatabus *browsed = modal->MainDataBus();
        TDataNode *same = browsed->FindSameNode(customers);
        if (same) {
            browsed->SelectNode(same);
            same->Open();
            EXPECT_TRUE(same->DataSet()->Locate(QStringLiteral("id"), 3));
        } else {
            ADD_FAILURE() << "the browsed bus has the node";
        }
        modal->close();
    });
    browser->Execute(customers);
    ASSERT_TRUE(m_reached);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Cedar Works"));
    EXPECT_EQ(bus->SelectedNode(), customers);
}

// "Open" of the record views' menus, with a detail node selected, shows the current folder in its
// browser window: from the grid's menu and from the record form's menu, through the one browser
// the node keeps.
TEST_F(GuideWindowsTest, TheOpenCommandsShowTheFolderInItsBrowser)
{
    bus->SelectNode(customers);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bus->IsDetailSelected());
    TDBGridMenu *gridMenu = window->DetailGridMenu();
    ASSERT_NE(gridMenu, nullptr);
    gridMenu->UpdateItems();
    ASSERT_TRUE(gridMenu->OpenItem()->Enabled());
    TNodeBrowser *browser = nullptr;
    InModal([&](TKestrom *modal) {
        TDatabus *browsed = modal->MainDataBus();
        browser = dynamic_cast<TNodeBrowser *>(browsed->HostNode());
        EXPECT_EQ(browsed->ParentBus(), bus);
        EXPECT_NE(browsed->FindSameNode(customers), nullptr);
        modal->close();
    });
    gridMenu->OpenItem()->Click();
    ASSERT_TRUE(m_reached) << "the grid's Open showed the browser";
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(customers->TaskEvent(nteOnExpand), browser);

    window->SetDetailPage(dpgDetailForm);
    QCoreApplication::processEvents();
    auto *form = window->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Node(), customers);
    form->Menus()->PrepareFormMenu();
    QAction *open = form->Menus()->Item(QStringLiteral("mi_Open"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    TObject *host = nullptr;
    InModal([&](TKestrom *modal) {
        host = modal->MainDataBus()->HostNode();
        modal->close();
    });
    open->trigger();
    ASSERT_TRUE(m_reached) << "the form's Open showed the browser";
    EXPECT_EQ(host, browser) << "the node's one browser";
}

// A pick from a look-up whose node asks to be read again after pushing data (its refresh rule)
// reads that node again once the pick is applied: a row the database got meanwhile shows. Without
// the rule the node keeps the rows it had. Either way the picked value reaches the record.
TEST_F(GuideWindowsTest, APickRereadsTheLookUpNodeWhenItsRuleAsks)
{
    const QString stock = StockBusFile();
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        auto *book = new THandbook(bus);
        book->SetName(QStringLiteral("Stock%1").arg(int(rule)));
        book->SetURL(stock);
        book->FieldMap()->SetText(QStringLiteral("city=city"));
        int before = -1, after = -1;
        InModal([&](TKestrom *modal) {
            TDatabus *lookup = modal->MainDataBus();
            TDataNode *picked = lookup->FindSameNode(customers);
            if (!picked) {
                ADD_FAILURE() << "no customers in the look-up";
                modal->close();
                return;
            }
            lookup->SelectNode(picked);
            picked->Open();
            if (rule)
                picked->SetRefreshTriggers(picked->RefreshTriggers() +
                                           TRefreshTriggers{rtAfterPushData});
            before = picked->DataSet()->RecordCount();
            {
                TConnectParams params;
                params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
                auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
                conn->ExecSql(QStringLiteral("INSERT INTO customers VALUES (?, ?, ?)"),
                              {QStringLiteral("Hazel %1").arg(int(rule)), 10 + int(rule),
                               QStringLiteral("Bergen")});
            }
            EXPECT_TRUE(picked->DataSet()->Locate(QStringLiteral("id"), 3));
            TBusActions *actions = modal->BusActions();
            // The rows the node holds once the pick is applied, before the window closes.
            const auto close = actions->AfterDoIt;
            actions->AfterDoIt = [&, close] {
                after = picked->DataSet()->RecordCount();
                if (close) close();
            };
            actions->UpdateActions();
            EXPECT_TRUE(actions->ExecuteIndex(baDoIt));
        });
        ASSERT_TRUE(ds->Locate(QStringLiteral("id"), 1));
        ds->Edit();
        book->Execute(customers);
        ASSERT_TRUE(m_reached);
        EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Tartu"));
        ds->Cancel();
        ASSERT_GT(before, 0);
        EXPECT_EQ(after, before + (rule ? 1 : 0));
    }
}

namespace {

/// Runs answer on the next wizard dialog shown.
void WhenWizard(std::function<void(TWizardDlg *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(wizard);
    });
    timer->start();
}

/// Goes through the pages to the last, mapping the fields of the same names on the map page,
/// and finishes; gives the fields the map page offered from the look-up.
void FinishHandbookWizard(TWizardDlg *wizard, bool &sawMap)
{
    for (int guard = 0; guard < 10; ++guard) {
        QCoreApplication::processEvents();
        if (auto *map = dynamic_cast<TFieldMapDlg *>(wizard->PageForm(wizard->CurrentPage()))) {
            sawMap = true;
            if (!map->FieldGrid()->HasMapped()) map->AddByNamesAction()->trigger();
        }
        if (wizard->AtLast() || !wizard->NextButton()->isEnabled()) break;
        wizard->NextButton()->click();
    }
    wizard->DoItButton()->click();
}

} // namespace

// The task factory's look-up wizard: a look-up at a bus file gets its field map from the fields
// of that bus's first table; a new look-up is kept only on Do It, and then joins the node's tool
// menu; cancelled, it is gone.
TEST_F(GuideWindowsTest, TheFactoryWizardMapsALookUpOntoItsBus)
{
    ASSERT_TRUE(GetTaskFactory()->IsRegistered(THandbook::StaticClassInfo()));
    const QString stock = StockBusFile();
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("StockBook"));
    book->SetTitle(QStringLiteral("Stock"));
    book->SetURL(stock);
    bool sawMap = false;
    WhenWizard([&](TWizardDlg *wizard) { FinishHandbookWizard(wizard, sawMap); });
    TFactoryData data;
    data.TaskClass = THandbook::StaticClassInfo();
    data.Bus = bus;
    data.Target = customers;
    data.Task = book;
    ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
    EXPECT_TRUE(sawMap);
    EXPECT_EQ(data.Task, book);
    const QStringList lines = book->FieldMap()->ToStringList();
    EXPECT_TRUE(lines.contains(QStringLiteral("name=name"))) << lines.join(',').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("city=city"))) << lines.join(',').toStdString();

    // A new one, cancelled: nothing is left of it.
    const auto books = [this] {
        int count = 0;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            count += dynamic_cast<THandbook *>(bus->Components(i)) ? 1 : 0;
        return count;
    };
    ASSERT_EQ(books(), 1);
    WhenWizard([](TWizardDlg *wizard) { wizard->CancelButton()->click(); });
    TFactoryData cancelled;
    cancelled.TaskClass = THandbook::StaticClassInfo();
    cancelled.Bus = bus;
    cancelled.Target = customers;
    EXPECT_FALSE(GetTaskFactory()->RunWizard(cancelled));
    EXPECT_EQ(cancelled.Task, nullptr);
    EXPECT_EQ(books(), 1);

    // A new one, finished: kept and offered in the node's tool menu.
    bool mapped = false;
    WhenWizard([&](TWizardDlg *wizard) { FinishHandbookWizard(wizard, mapped); });
    TFactoryData made;
    made.TaskClass = THandbook::StaticClassInfo();
    made.Bus = bus;
    made.Target = customers;
    ASSERT_TRUE(GetTaskFactory()->RunWizard(made));
    auto *kept = dynamic_cast<THandbook *>(made.Task);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(books(), 2);
    EXPECT_GE(customers->Style()->ToolMenu()->IndexOfComponent(kept), 0);
}
