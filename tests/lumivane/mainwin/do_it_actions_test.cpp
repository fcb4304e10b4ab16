// Do it and apply in windows over the shop bus: shown when a node of the bus has an OnDoIt
// (OnApply) task, the window has a handler or the task that shows the bus can do it (apply);
// enabled when the bus can do it now for the selected node; running the node's task, and
// closing a modal window with OK. Their short cuts come from the bus's keyboard layout. A
// look-up window applies a pick with Apply and stays open, and closes with Do it.
#include "shop_bus_fixture.h"

#include "tests/lumivane/model/scripted_task.h"

#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/view_state.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace {

class DoItActionsTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        actions = window->BusActions();
        ASSERT_EQ(actions->SelectedNode(), customers);
    }
    TScriptedTask *Task(TDatabus *owner, const char *name)
    {
        auto *task = new TScriptedTask(owner);
        task->SetName(QString::fromLatin1(name));
        return task;
    }
    static bool Shown(TBusActions *list, int index) { return list->Actions(index)->Visible(); }
    static bool Enabled(TBusActions *list, int index)
    {
        return list->Actions(index)->Handle()->isEnabled();
    }
    /// A secondary window over the shop bus, open and not shown.
    TKestrom *SubWindow()
    {
        auto *sub = new TKestrom(owner.get(), true);
        sub->MainDataBus()->URL()->SetFullPath(busFile);
        EXPECT_TRUE(sub->OpenMainBus(false));
        return sub;
    }

    TBusActions *actions = nullptr;
};

} // namespace

TEST_F(DoItActionsTest, WithoutTaskHandlerOrHostNeitherIsShown)
{
    actions->UpdateDoItApply();
    actions->UpdateActions();
    for (int index : {baDoIt, baApply}) {
        EXPECT_FALSE(Shown(actions, index)) << index;
        EXPECT_FALSE(Enabled(actions, index)) << index;
        EXPECT_FALSE(actions->ExecuteIndex(index)) << index;
    }
}

TEST_F(DoItActionsTest, ANodesDoItTaskShowsDoItEnabledWhenTheBusCanDoIt)
{
    TScriptedTask *doIt = Task(bus, "DoItTask");
    customers->SetTaskEvent(nteOnDoIt, doIt);
    actions->UpdateDoItApply();
    EXPECT_TRUE(Shown(actions, baDoIt));
    EXPECT_FALSE(Shown(actions, baApply));

    actions->UpdateActions();
    EXPECT_TRUE(Enabled(actions, baDoIt)) << "the task may run and the node has data";
    EXPECT_FALSE(Enabled(actions, baApply));

    // The task refuses: do it is off and runs nothing.
    doIt->Runnable = false;
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(actions, baDoIt));
    EXPECT_FALSE(actions->ExecuteIndex(baDoIt));
    EXPECT_EQ(doIt->Runs, 0);

    // Run, it takes the edit in progress first and runs for the node.
    doIt->Runnable = true;
    ds->Edit();
    ds->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Bergen"));
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(actions, baDoIt)) << "node actions wait for the edit to end";
    customers->EndEdit(true);
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(actions, baDoIt));
    EXPECT_TRUE(actions->ExecuteIndex(baDoIt));
    EXPECT_EQ(doIt->Runs, 1);
    EXPECT_EQ(doIt->LastSender, customers);
    EXPECT_TRUE(window->isVisible()) << "a window that is not modal stays";
}

TEST_F(DoItActionsTest, ATaskOfAnotherNodeShowsDoItButTheSelectedNodeCannotDoIt)
{
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    TScriptedTask *doIt = Task(bus, "OrdersDoIt");
    orders->SetTaskEvent(nteOnDoIt, doIt);
    actions->UpdateDoItApply();
    actions->UpdateActions();
    EXPECT_TRUE(Shown(actions, baDoIt));
    EXPECT_FALSE(Enabled(actions, baDoIt)) << "Customers has no task of its own";
    EXPECT_FALSE(actions->ExecuteIndex(baDoIt));
    EXPECT_EQ(doIt->Runs, 0);
}

// The handler of a window's creator reads its bus itself (the address picker the address
// table, whichever node the user selected): the selected node need not be terminal or unmarked.
// A task of the selected node still decides for it.
TEST_F(DoItActionsTest, AWindowsOwnHandlerTakesWhateverNodeIsSelected)
{
    int handled = 0;
    actions->DoItHandler = [&](TDatabus *handed) {
        EXPECT_EQ(handed, bus);
        ++handled;
    };
    actions->UpdateDoItApply();
    EXPECT_TRUE(Shown(actions, baDoIt));
    EXPECT_FALSE(Shown(actions, baApply));
    customers->MarkCurrent(true);
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(actions, baDoIt)) << "Customers has orders below it and a marked row";
    EXPECT_TRUE(actions->ExecuteIndex(baDoIt));
    EXPECT_EQ(handled, 1);

    TScriptedTask *doIt = Task(bus, "DoItTask");
    doIt->Runnable = false;
    customers->SetTaskEvent(nteOnDoIt, doIt);
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(actions, baDoIt));
    EXPECT_FALSE(actions->ExecuteIndex(baDoIt));
    EXPECT_EQ(handled, 1);
    actions->DoItHandler = nullptr;
}

TEST_F(DoItActionsTest, ANodesApplyTaskShowsApplyAndRunsOnATerminalNode)
{
    TScriptedTask *apply = Task(bus, "ApplyTask");
    customers->SetTaskEvent(nteOnApply, apply);
    actions->UpdateDoItApply();
    EXPECT_TRUE(Shown(actions, baApply));
    EXPECT_FALSE(Shown(actions, baDoIt));

    // Customers has its orders below it: not terminal, so the bus cannot do it now.
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(actions, baApply));
    TScriptedTask *terminal = Task(bus, "Terminal");
    terminal->Answer = Variant(true);
    customers->SetTaskEvent(nteOnTerminalTest, terminal);
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(actions, baApply));

    // Marked rows are more than one row: refused again.
    customers->MarkCurrent(true);
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(actions, baApply));
    customers->MarkCurrent(false);
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(actions, baApply));

    EXPECT_TRUE(actions->ExecuteIndex(baApply));
    EXPECT_EQ(apply->Runs, 1);
    EXPECT_EQ(apply->LastSender, customers);
}

TEST_F(DoItActionsTest, ShortCutsComeFromTheBussKeyboardLayout)
{
    customers->SetTaskEvent(nteOnDoIt, Task(bus, "DoItTask"));
    actions->UpdateDoItApply();
    QAction *doIt = actions->Actions(baDoIt)->Handle();
    QAction *apply = actions->Actions(baApply)->Handle();
    // "Enter" of the layout is the main Enter key; the keypad's does the same.
    EXPECT_EQ(doIt->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_TRUE(doIt->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Enter)));
    EXPECT_EQ(apply->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Return));
    EXPECT_EQ(doIt->shortcutContext(), Qt::WindowShortcut);

    TDlgShortCut *keys = bus->Style()->Keyboard()->Shortcuts();
    keys->SetDoIt(QStringLiteral("Alt+D"));
    keys->SetApply(QStringLiteral("Ctrl+BkSp"));
    actions->UpdateDoItApply();
    EXPECT_EQ(doIt->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_D)});
    EXPECT_EQ(apply->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    keys->SetApply(QString());
    actions->UpdateDoItApply();
    EXPECT_TRUE(apply->shortcuts().isEmpty());
}

TEST_F(DoItActionsTest, ADockedBusLeavesThemToTheWindowItIsIn)
{
    customers->SetTaskEvent(nteOnDoIt, Task(bus, "DoItTask"));
    customers->SetTaskEvent(nteOnApply, Task(bus, "ApplyTask"));
    QWidget host;
    window->setParent(&host);
    ASSERT_FALSE(bus->IsFloating());
    actions->UpdateDoItApply();
    EXPECT_FALSE(Shown(actions, baDoIt));
    EXPECT_FALSE(Shown(actions, baApply));
    window->setParent(nullptr);
    actions->UpdateDoItApply();
    EXPECT_TRUE(Shown(actions, baDoIt));
    EXPECT_TRUE(Shown(actions, baApply));
}

TEST_F(DoItActionsTest, TheHostTaskOfferThemByWhatItCanDo)
{
    TKestrom *sub = SubWindow();
    TBusActions *list = sub->BusActions();
    auto *task = new TTask(bus);
    task->SetName(QStringLiteral("Host"));
    sub->MainDataBus()->SetHostNode(task);
    list->UpdateDoItApply();
    EXPECT_TRUE(Shown(list, baDoIt)) << "every task can do it";
    EXPECT_FALSE(Shown(list, baApply)) << "a plain task cannot apply";

    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Lookup"));
    sub->MainDataBus()->SetHostNode(book);
    for (TDlgRepetition repetition : {drpInfinite, drpOneShot}) {
        book->Dialog()->SetRepetition(repetition);
        list->UpdateDoItApply();
        EXPECT_TRUE(Shown(list, baDoIt)) << int(repetition);
        EXPECT_EQ(Shown(list, baApply), repetition == drpInfinite) << int(repetition);
    }
    sub->MainDataBus()->SetHostNode(nullptr);
}

TEST_F(DoItActionsTest, ALookUpHostEnablesThemByItsPick)
{
    TKestrom *sub = SubWindow();
    TDatabus *shown = sub->MainDataBus();
    TBusActions *list = sub->BusActions();
    TDataNode *pick = list->SelectedNode();
    ASSERT_NE(pick, nullptr);
    ASSERT_TRUE(pick->HasData());
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Lookup"));
    book->Dialog()->SetRepetition(drpInfinite);
    shown->SetHostNode(book);
    book->SetHandbookBus(shown);
    SetViewSelectedNode(shown, pick);
    list->UpdateDoItApply();
    list->UpdateActions();
    EXPECT_TRUE(Enabled(list, baDoIt)) << "the host is there to act on the pick";
    EXPECT_TRUE(Enabled(list, baApply));

    auto *validate = new TOutcomeTask(bus);
    validate->Answer = Variant(false);
    book->SetOnValidate(validate);
    list->UpdateActions();
    EXPECT_FALSE(Enabled(list, baDoIt)) << "the look-up refuses the pick";
    EXPECT_FALSE(Enabled(list, baApply));
    validate->Answer = Variant(true);
    list->UpdateActions();
    EXPECT_TRUE(Enabled(list, baDoIt));
    book->SetHandbookBus(nullptr);
    shown->SetHostNode(nullptr);
}

TEST_F(DoItActionsTest, DoItInAModalWindowRunsTheTaskAndClosesWithOk)
{
    TKestrom *sub = SubWindow();
    TDataNode *subCustomers = sub->MainDataBus()->FindDataNodeByName(QStringLiteral("Customers"));
    ASSERT_NE(subCustomers, nullptr);
    ASSERT_EQ(sub->BusActions()->SelectedNode(), subCustomers);
    TScriptedTask *doIt = Task(sub->MainDataBus(), "DoItTask");
    subCustomers->SetTaskEvent(nteOnDoIt, doIt);
    sub->BusActions()->UpdateDoItApply();
    InModal([&](TKestrom *modal) {
        EXPECT_EQ(modal, sub);
        modal->BusActions()->UpdateActions();
        EXPECT_TRUE(modal->BusActions()->ExecuteIndex(baDoIt));
    });
    EXPECT_EQ(sub->ShowModal(), mrOk);
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(doIt->Runs, 1);
}

// The look-up window runs the handbook's dialog tasks: OnLoad once when its bus has opened,
// OnShow when it shows, OnClose when it closes.
TEST_F(DoItActionsTest, ALookUpWindowRunsItsDialogTasks)
{
    customers->SetRecordDefaults();
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Towns"));
    book->SetURL(customers->GetPatternBusPath(QStringLiteral("Towns")));
    auto *load = new TOutcomeTask(bus);
    auto *show = new TOutcomeTask(bus);
    auto *close = new TOutcomeTask(bus);
    book->Dialog()->SetOnLoad(load);
    book->Dialog()->SetOnShow(show);
    book->Dialog()->SetOnClose(close);
    int loadRunsWhileOpen = -1;
    InModal([&](TKestrom *modal) {
        QCoreApplication::processEvents();
        loadRunsWhileOpen = load->Runs;
        modal->close();
    });
    book->Execute(customers);
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(loadRunsWhileOpen, 1);
    EXPECT_EQ(load->Runs, 1) << "once";
    EXPECT_EQ(show->Runs, 1);
    EXPECT_EQ(close->Runs, 1);
}

// A repeating look-up over the customers' pattern book: Apply copies the pick into the record
// being edited and keeps the window open; Do it copies and closes it with OK.
TEST_F(DoItActionsTest, ALookUpWindowAppliesAndStaysThenDoItCloses)
{
    ds->Next();
    ASSERT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Turku"));
    customers->SetRecordDefaults();
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Towns"));
    book->SetTitle(QStringLiteral("Towns"));
    book->Dialog()->SetRepetition(drpInfinite);
    book->FieldMap()->Add(QStringLiteral("city=city"));
    book->SetURL(customers->GetPatternBusPath(QStringLiteral("Towns")));
    ds->First();
    ds->Edit();
    TField *city = ds->FieldByName(QStringLiteral("city"));
    InModal([&](TKestrom *modal) {
        TBusActions *list = modal->BusActions();
        // The window settles: its grid takes the focus and so shows the pick.
        QCoreApplication::processEvents();
        list->UpdateActions();
        ASSERT_TRUE(Shown(list, baApply));
        ASSERT_TRUE(Enabled(list, baApply));
        EXPECT_TRUE(list->ExecuteIndex(baApply));
        EXPECT_EQ(city->AsString(), QStringLiteral("Turku"));
        EXPECT_TRUE(modal->isVisible()) << "apply keeps the window";
        city->SetAsString(QStringLiteral("Oslo"));
        list->UpdateActions();
        EXPECT_TRUE(list->ExecuteIndex(baDoIt));
        EXPECT_FALSE(modal->isVisible()) << "do it closes it";
    });
    book->Execute(customers);
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(book->RunResult(), mrOk);
    EXPECT_EQ(ds->State(), dsEdit) << "the user's edit goes on";
    EXPECT_EQ(city->AsString(), QStringLiteral("Turku"));
    ds->Cancel();
}
