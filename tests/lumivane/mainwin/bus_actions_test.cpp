// The data bus actions of the main window over the shop bus: captions and short cuts, the
// refusals (bus editor, a record in edit mode), refresh, insert, delete, navigation, search and
// going up the tree.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/window_style.h"
#include "lumivane/views/view_state.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QToolBar>

namespace {

class BusActionsTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
        window = new TKestrom(owner.get());
        window->resize(900, 600);
        window->show();
        actions = window->BusActions();
        // Editing is allowed as if a record view had the focus.
        actions->OnEditTest = [] { return true; };
        customers = window->MainDataBus()->FindDataNodeByName(QStringLiteral("Customers"));
        ASSERT_NE(customers, nullptr);
        ASSERT_EQ(actions->SelectedNode(), customers) << "the first data node is selected";
        ds = customers->DataSet();
        ds->First();
        actions->UpdateActions();
    }
    void TearDown() override
    {
        BusEditorActiveHook = nullptr;
        owner.reset();
        ShopBusTest::TearDown();
    }

    bool Enabled(int index) { return actions->Actions(index)->Handle()->isEnabled(); }
    QString Name() { return ds->FieldByName(QStringLiteral("name"))->AsString(); }
    void AddCustomerBehindTheDataSet(const QString &name)
    {
        TConnectParams params;
        params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        conn->ExecSql(QStringLiteral("INSERT INTO customers VALUES (?, 9, 'Bergen')"), {name});
    }

    std::unique_ptr<TComponent> owner;
    TKestrom *window = nullptr;
    TBusActions *actions = nullptr;
    TDataNode *customers = nullptr;
    TDataSet *ds = nullptr;
};

} // namespace

TEST_F(BusActionsTest, CaptionsAndShortCutsFollowTheIndexTable)
{
    ASSERT_EQ(actions->Count(), 48);
    const struct {
        int index;
        const char *caption;
        const char *keys; // Qt's portable form; "" for none
    } cases[] = {
        {0, "Stop", ""},
        {1, "Refresh", "F5"},
        {2, "Refresh All", "Ctrl+F5"},
        {3, "AutoRefresh", "Alt+F5"},
        {4, "First", ""},
        {9, "History", "Ctrl+H"},
        {11, "Up One Level", "Ctrl+Backspace"},
        {12, "Home", "Alt+Home"},
        {13, "Insert", "Ins"},
        {14, "Duplicate", "Ctrl+D"},
        {15, "Edit", "F2"},
        {16, "Delete", "Ctrl+Del"},
        {17, "Post", ""},
        {18, "Cancel", ""},
        {20, "Spelling...", "F7"},
        {23, "Print", "Ctrl+P"},
        {24, "Find in Column", "Ctrl+F"},
        {25, "Go To", ""},
        {27, "Find Next", "F3"},
        {29, "Filter", "Ctrl+F3"},
        {30, "Color Mark", "Shift+F3"},
        {39, "Property Tuner", "Alt+F11"},
        {40, "Save Properties", "Ctrl+S"},
        {41, "", "Shift+Alt+Right"},
        {42, "", "Shift+Alt+Left"},
        {43, "", "Ctrl+Shift+S"},
        {44, "Remember Path", "Shift+Alt+Home"},
        {45, "Set Default Path", ""},
        {46, "Up to Top", "Ctrl+Shift+Backspace"},
        {47, "", "Ctrl+Shift+F3"},
    };
    for (const auto &c : cases) {
        TDataBusAction *action = actions->Actions(c.index);
        ASSERT_NE(action, nullptr) << c.index;
        EXPECT_EQ(action->Index(), c.index);
        EXPECT_EQ(action->Caption(), QString::fromUtf8(c.caption)) << c.index;
        EXPECT_EQ(action->Handle()->text(), QString::fromUtf8(c.caption)) << c.index;
        EXPECT_EQ(action->Handle()->shortcut(),
                  QKeySequence::fromString(QString::fromLatin1(c.keys), QKeySequence::PortableText))
            << c.index;
    }
    EXPECT_EQ(actions->Actions(1)->ImageIndex(), 5);
    EXPECT_EQ(actions->Actions(39)->ImageIndex(), 26);
    EXPECT_EQ(actions->Actions(48), nullptr);
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Visible()) << "hidden when made";
    // The window carries the short cuts, the main menu and the tool bar the actions.
    EXPECT_TRUE(window->actions().contains(actions->Actions(baRefresh)->Handle()));
    auto *data = window->findChild<QMenu *>(QStringLiteral("mi_Data"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->actions().contains(actions->Actions(baNext)->Handle()));
    EXPECT_TRUE(window->ToolBar()->actions().contains(actions->Actions(baInsert)->Handle()));
}

TEST_F(BusActionsTest, EveryActionIsOffUnderTheBusEditor)
{
    EXPECT_TRUE(Enabled(baRefresh));
    EXPECT_TRUE(Enabled(baNext));
    EXPECT_TRUE(Enabled(baInsert));
    BusEditorActiveHook = [] { return true; };
    actions->UpdateActions();
    for (int i = 0; i < actions->Count(); ++i) EXPECT_FALSE(Enabled(i)) << i;
    // Neither a call by index nor the short cut's action runs.
    EXPECT_FALSE(actions->ExecuteIndex(baNext));
    actions->Actions(baNext)->Handle()->trigger();
    EXPECT_EQ(Name(), QStringLiteral("Alder & Sons"));
    BusEditorActiveHook = nullptr;
    EXPECT_TRUE(actions->ExecuteIndex(baNext));
    EXPECT_EQ(Name(), QStringLiteral("Birch Trading"));
}

TEST_F(BusActionsTest, NodeActionsAreOffWhileARecordIsEdited)
{
    const int nodeActions[] = {baRefresh, baAutoRefresh, baNext, baLast,
                               baInsert,  baDuplicate,   baEdit, baDelete};
    for (int i : nodeActions) EXPECT_TRUE(Enabled(i)) << i;
    ds->Edit();
    actions->UpdateActions();
    for (int i : nodeActions) EXPECT_FALSE(Enabled(i)) << i;
    EXPECT_TRUE(Enabled(baUp)) << "the tree's actions do not depend on the node";
    EXPECT_FALSE(actions->ExecuteIndex(baNext));
    ds->Cancel();
    actions->UpdateActions();
    for (int i : nodeActions) EXPECT_TRUE(Enabled(i)) << i;
}

TEST_F(BusActionsTest, EditTestGuardsTheRecordEditingActions)
{
    actions->OnEditTest = [] { return false; };
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baInsert));
    EXPECT_FALSE(Enabled(baEdit));
    EXPECT_FALSE(Enabled(baDelete));
    EXPECT_TRUE(Enabled(baNext)) << "navigation needs no edit test";
    // The window's own answer: a record view has the focus.
    window->activateWindow();
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->IsDataViewActive());
    window->SearchCombo()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->IsDataViewActive());
}

TEST_F(BusActionsTest, F5UnderTimerRefreshOnlySwitchesItOff)
{
    EXPECT_FALSE(actions->Actions(baRefresh)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baAutoRefresh));
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baAutoRefresh)->Checked());
    EXPECT_TRUE(actions->Actions(baRefresh)->Checked());

    AddCustomerBehindTheDataSet(QStringLiteral("Elm Partners"));
    actions->Actions(baRefresh)->Handle()->trigger(); // F5
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baRefresh)->Checked()) << "the timer refresh is off";
    EXPECT_FALSE(ColumnValues(*ds, QStringLiteral("name")).contains("Elm Partners"))
        << "and nothing was read again";

    actions->Actions(baRefresh)->Handle()->trigger(); // F5 again re-reads the node
    EXPECT_TRUE(ColumnValues(*ds, QStringLiteral("name")).contains("Elm Partners"));
}

TEST_F(BusActionsTest, InsertWithCtrlHeldDuplicatesTheCurrentRecord)
{
    ds->Next(); // Birch Trading, Turku
    actions->KeyboardModifiers = [] { return Qt::KeyboardModifiers(Qt::ControlModifier); };
    ASSERT_TRUE(actions->ExecuteIndex(baInsert));
    ASSERT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(Name(), QStringLiteral("Birch Trading"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Turku"));
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("id"))->IsNull()) << "a key of its own";
    ds->Cancel();

    actions->KeyboardModifiers = [] { return Qt::KeyboardModifiers(); };
    ASSERT_TRUE(actions->ExecuteIndex(baInsert));
    ASSERT_EQ(ds->State(), dsInsert);
    EXPECT_TRUE(Name().isEmpty()) << "a plain insert starts blank";
    ds->Cancel();
}

TEST_F(BusActionsTest, DeleteAsksFirstAndKeepsTheRecordOnNo)
{
    prompts->Answers.push_back({kPromptNo});
    ASSERT_TRUE(actions->ExecuteIndex(baDelete));
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50097);
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")).size(), 4);

    ds->First();
    prompts->Answers.push_back({kPromptYes});
    ASSERT_TRUE(actions->ExecuteIndex(baDelete));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")),
              (QStringList{"Birch Trading", "Cedar Works", "Dogwood Ltd"}));
}

TEST_F(BusActionsTest, NavigationIsEnabledByThePosition)
{
    EXPECT_FALSE(Enabled(baFirst));
    EXPECT_FALSE(Enabled(baPrior));
    EXPECT_TRUE(Enabled(baNext));
    EXPECT_TRUE(Enabled(baLast));
    ASSERT_TRUE(actions->ExecuteIndex(baLast));
    EXPECT_EQ(Name(), QStringLiteral("Dogwood Ltd"));
    ds->Next(); // at the end now
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baFirst));
    EXPECT_FALSE(Enabled(baNext));
    ASSERT_TRUE(actions->ExecuteIndex(baPrior));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works"));
}

TEST_F(BusActionsTest, SearchGoesToTheFirstMatchOfTheCurrentField)
{
    EXPECT_FALSE(Enabled(baFindFirst)) << "nothing typed yet";
    ViewStateOf(customers)->SetCurrentField(ds->FieldByName(QStringLiteral("name")));
    window->SearchCombo()->setEditText(QStringLiteral("ced"));
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baFindFirst));
    ASSERT_TRUE(actions->ExecuteIndex(baFindFirst));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works"));

    window->SearchCombo()->setEditText(QStringLiteral("nobody"));
    ASSERT_TRUE(actions->ExecuteIndex(baFindFirst));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works")) << "nothing found: the record stays";
    EXPECT_FALSE(actions->SearchEdited());
}

TEST_F(BusActionsTest, UpOneLevelAndUpToTopMoveInTheTree)
{
    TDataTree *tree = window->DataTree();
    ASSERT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    EXPECT_TRUE(Enabled(baUp));
    EXPECT_EQ(actions->Actions(baUp)->Hint(), QStringLiteral("Sales"));
    ASSERT_TRUE(actions->ExecuteIndex(baUpToTop));
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Sales"));
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baUp));
    EXPECT_FALSE(Enabled(baUpToTop));
    // The tree guide and the work-book switch are not part of this window.
    for (int i : {baHome, baSetHome, baDefHome, baWorkBookNext, baWorkBookPrior})
        EXPECT_FALSE(Enabled(i)) << i;
}

TEST_F(BusActionsTest, SaveIsOffWhileARecordIsEdited)
{
    actions->UpdateActions();
    ASSERT_EQ(Enabled(baSave), window->MainDataBus()->URL()->CanSave());
    if (!window->MainDataBus()->URL()->CanSave()) GTEST_SKIP() << "this location is not saved";
    ds->Edit();
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baSave));
    ds->Cancel();
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baSave));
}

TEST_F(BusActionsTest, StopBreaksTheRunningWalk)
{
    EXPECT_FALSE(Enabled(baStop)) << "no wait dialog is open";
    const auto shown = DialogServices().IsWaitDialogShown;
    DialogServices().IsWaitDialogShown = [] { return true; };
    BreakRequested = false;
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baStop));
    ASSERT_TRUE(actions->ExecuteIndex(baStop));
    EXPECT_TRUE(BreakRequested);
    EXPECT_TRUE(WaitDialogCancelled);
    BreakRequested = false;
    WaitDialogCancelled = false;
    DialogServices().IsWaitDialogShown = shown;
}
