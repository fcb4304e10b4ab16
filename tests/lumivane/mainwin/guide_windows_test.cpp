// The main window's answers to the guide tasks over the shop bus: a node browser shown by code
// 47 (over a copy of its node without URL, over the bus at its URL with one; a bus from a web
// address counts as one from outside and asks before its tasks run), the local look-up's record
// dialog, an edit guide stepping through the tree and the wizard over look-up pages. Every modal
// window the tests open is answered and closed by the test.
#include "shop_bus_fixture.h"

#include "tests/lumivane/model/scripted_task.h"
#include "tests/screenshots.h"

#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/script_tasks.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QFile>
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
