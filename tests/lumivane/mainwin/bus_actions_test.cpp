// The data bus actions of the main window over the shop bus: captions and short cuts, the
// refusals (bus editor, a record in edit mode), refresh, insert, delete, navigation, search and
// going up the tree.
#include "shop_bus_fixture.h"

#include "tests/key_input.h"
#include "tests/screenshots.h"

#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/controls/flat_menu.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/view_state.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QKeySequence>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolBar>

namespace {

// Fixture for the bus actions over the shop window. The actions' enabled and checked flags are
// refreshed by UpdateActions, so a test first changes the data, the rights or a hook, then calls
// UpdateActions, then reads Enabled or Checked. The database file is read through a separate
// connection, which lets a test tell what the data set shows from what was really written.
class BusActionsTest : public ShopWindowTest {
protected:
    // Takes the actions from the window the base class opened, replaces the focus test and
    // refreshes the flags, so a test can read Enabled without a first update of its own.
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a window that may not exist.
        if (HasFatalFailure()) return;
        actions = window->BusActions();
        // Editing is allowed as if a record view had the focus.
        actions->OnEditTest = [] { return true; };
        ASSERT_EQ(actions->SelectedNode(), customers) << "the first data node is selected";
        // The flags may still reflect the edit test that was just replaced.
        actions->UpdateActions();
    }
    // The hook is global and outlives the fixture. Clearing it here covers a test that stopped at
    // a failed ASSERT before its own reset; otherwise the next test would start with its actions
    // off.
    void TearDown() override
    {
        BusEditorActiveHook = nullptr;
        ShopWindowTest::TearDown();
    }

    // Reads the flag on the QAction as the last update left it. The index must lie in 0 to 47,
    // since Actions gives null beyond the last action.
    bool Enabled(int index) { return actions->Actions(index)->Handle()->isEnabled(); }
    /// Lets the tree's deferred status update (which records the path history) run.
    static void Settle()
    {
        // Events are pumped for at least 30 ms, in slices of up to 5 ms, because one pass could
        // end before the deferred update is due.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The name in the current record, which the tests use to see where the cursor stands.
    QString Name() { return ds->FieldByName(QStringLiteral("name"))->AsString(); }
    // Writes through a connection of its own, so the open data set learns of the row only when it
    // reads again. The statement lists no columns and therefore relies on the table's order, with
    // the bound name first. The second value is fixed, so each call adds the same 9.
    void AddCustomerBehindTheDataSet(const QString &name)
    {
        TConnectParams params;
        params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        conn->ExecSql(QStringLiteral("INSERT INTO customers VALUES (?, 9, 'Bergen')"), {name});
    }
    // The customers as the database file holds them: "id name city" lines in key order.
    QStringList CustomersInTheFile()
    {
        // A fresh connection for each call sees what has been written to the file, not the edits
        // the node's data set still holds in its cache.
        TConnectParams params;
        params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        auto query =
            conn->Prepare(QStringLiteral("SELECT id, name, city FROM customers ORDER BY id"));
        query->Execute();
        QStringList rows;
        // The three values are filled in with a single arg call, which replaces the markers in one
        // pass, so a percent sign in a name is not taken for another marker.
        while (query->Fetch())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(query->Value(0).toString(), query->Value(1).toString(),
                             query->Value(2).toString());
        return rows;
    }
    // Stands in for the record dialog: the node's record takes the values and is posted, or is
    // left open for the test when post is false.
    void AnswerEditRequests(const QString &name, int id, const QString &city, bool post = true)
    {
        // The handlers are stored on the bus and run after this method has returned, so the values
        // are captured by copy; capturing the string parameters by reference would leave them
        // dangling.
        auto fill = [=, this](TObject *sender, bool insert) {
            auto *node = dynamic_cast<TDataNode *>(sender);
            ASSERT_EQ(node, customers);
            // Counted before the record is touched, so a test can tell that the action asked the
            // bus and did so once.
            ++editRequests;
            if (insert)
                node->StartInsert();
            else
                node->StartEdit();
            TDataSet *data = node->DataSet();
            // An empty text or an id of 0 means the field is left alone. With an empty name, id 0
            // and "Pori", only the city of the record changes.
            if (!name.isEmpty()) data->FieldByName(QStringLiteral("name"))->SetAsString(name);
            if (id > 0) data->FieldByName(QStringLiteral("id"))->SetAsInteger(id);
            if (!city.isEmpty()) data->FieldByName(QStringLiteral("city"))->SetAsString(city);
            // Ends the edit and keeps the values. In batch mode the result stays in the cache
            // until Post; otherwise it reaches the file at once.
            if (post) node->EndEdit(true);
        };
        // Both handlers are replaced together, so a later call to AnswerEditRequests changes the
        // answer to inserts as well as to edits.
        bus->OnNeedInsert = [fill](TObject *sender) { fill(sender, true); };
        bus->OnNeedEdit = [fill](TObject *sender) { fill(sender, false); };
    }
    // Requests for a record dialog answered so far, inserts and edits together; the handlers of
    // AnswerEditRequests raise it.
    int editRequests = 0;

    TBusActions *actions = nullptr;
};

} // namespace

// Checks a selection of the indices against fixed captions and keys, then that the window, its
// Data menu and its tool bar carry the same QAction objects.
TEST_F(BusActionsTest, CaptionsAndShortCutsFollowTheIndexTable)
{
    // The indices run from 0 to 47; the cases below rely on them staying put.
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
        // Parsing as portable text keeps the comparison independent of how the platform spells its
        // keys. An empty string gives an empty sequence, which equals the short cut of an action
        // that has none.
        EXPECT_EQ(action->Handle()->shortcut(),
                  QKeySequence::fromString(QString::fromLatin1(c.keys), QKeySequence::PortableText))
            << c.index;
    }
    // The picture's number is separate from the action's index: action 1 shows image 5 and action
    // 39 image 26.
    EXPECT_EQ(actions->Actions(1)->ImageIndex(), 5);
    EXPECT_EQ(actions->Actions(39)->ImageIndex(), 26);
    // 48 is the first index past the end and gives null instead of an action.
    EXPECT_EQ(actions->Actions(48), nullptr);
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Visible()) << "hidden when made";
    // The window carries the short cuts, the main menu and the tool bar the actions.
    EXPECT_TRUE(window->actions().contains(actions->Actions(baRefresh)->Handle()));
    auto *data = window->findChild<QMenu *>(QStringLiteral("mi_Data"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->actions().contains(actions->Actions(baNext)->Handle()));
    EXPECT_TRUE(window->ToolBar()->actions().contains(actions->Actions(baInsert)->Handle()));
}

// The hook overrides every other condition. Three actions that start enabled show that it is the
// hook that turns them off.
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
    // The cursor is still on the first customer, so neither of the two attempts moved it.
    EXPECT_EQ(Name(), QStringLiteral("Alder & Sons"));
    BusEditorActiveHook = nullptr;
    // There is no UpdateActions after the hook is cleared, so the flags are still those of the
    // last update. ExecuteIndex must therefore go by the conditions of the moment and not by the
    // stale flag.
    EXPECT_TRUE(actions->ExecuteIndex(baNext));
    EXPECT_EQ(Name(), QStringLiteral("Birch Trading"));
}

// Each listed action is enabled before the edit and again after Cancel, so the edit state alone
// accounts for the change between.
TEST_F(BusActionsTest, NodeActionsAreOffWhileARecordIsEdited)
{
    // Next and Last can be in this list because the cursor starts on the first of several records.
    const int nodeActions[] = {baRefresh, baAutoRefresh, baNext, baLast,
                               baInsert,  baDuplicate,   baEdit, baDelete};
    for (int i : nodeActions) EXPECT_TRUE(Enabled(i)) << i;
    // The data set is put into edit mode directly, without the Edit action, so the flags change
    // only at the UpdateActions that follows.
    ds->Edit();
    actions->UpdateActions();
    for (int i : nodeActions) EXPECT_FALSE(Enabled(i)) << i;
    EXPECT_TRUE(Enabled(baUp)) << "the tree's actions do not depend on the node";
    EXPECT_FALSE(actions->ExecuteIndex(baNext));
    ds->Cancel();
    actions->UpdateActions();
    for (int i : nodeActions) EXPECT_TRUE(Enabled(i)) << i;
}

// First the test's own answer replaces the focus check; then the window's real check is asked
// while the focus moves from the grid to the jump combo.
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
    // Focus only takes hold in an active window and once the events have run, hence the activation
    // before and the event pass after.
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->IsDataViewActive());
    window->JumpCombo()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->IsDataViewActive());
}

// While the timer refresh is on, the Refresh action shows as checked and its first use only ends
// the timer refresh. The row added behind the data set shows whether anything was read.
TEST_F(BusActionsTest, F5UnderTimerRefreshOnlySwitchesItOff)
{
    EXPECT_FALSE(actions->Actions(baRefresh)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baAutoRefresh));
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baAutoRefresh)->Checked());
    EXPECT_TRUE(actions->Actions(baRefresh)->Checked());

    AddCustomerBehindTheDataSet(QStringLiteral("Elm Partners"));
    // Triggers the QAction itself, the path the short cut takes, instead of calling ExecuteIndex.
    actions->Actions(baRefresh)->Handle()->trigger(); // F5
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baRefresh)->Checked()) << "the timer refresh is off";
    EXPECT_FALSE(ColumnValues(*ds, QStringLiteral("name")).contains("Elm Partners"))
        << "and nothing was read again";

    // With the timer refresh off the same key does a real refresh, and the row from the other
    // connection appears.
    actions->Actions(baRefresh)->Handle()->trigger(); // F5 again re-reads the node
    EXPECT_TRUE(ColumnValues(*ds, QStringLiteral("name")).contains("Elm Partners"));
}

// The same Insert action runs twice from the same record, once with Ctrl reported as held and once
// without. Only the first may copy the values.
TEST_F(BusActionsTest, InsertWithCtrlHeldDuplicatesTheCurrentRecord)
{
    ds->Next(); // Birch Trading, Turku
    // Blank values and no posting leave the record open exactly as the action filled it, so the
    // copied fields can be read.
    AnswerEditRequests(QString(), 0, QString(), false);
    // Replaces the source of the modifier state, so no key has to be held during the test.
    actions->KeyboardModifiers = [] { return Qt::KeyboardModifiers(Qt::ControlModifier); };
    ASSERT_TRUE(actions->ExecuteIndex(baInsert));
    ASSERT_EQ(editRequests, 1);
    ASSERT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(Name(), QStringLiteral("Birch Trading"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Turku"));
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("id"))->IsNull()) << "a key of its own";
    // Drops the open insert. The data set must be back in browse state before the next insert, as
    // node actions are refused during an edit.
    customers->CancelEdits();
    ASSERT_EQ(ds->State(), dsBrowse);

    actions->KeyboardModifiers = [] { return Qt::KeyboardModifiers(); };
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baInsert));
    ASSERT_EQ(editRequests, 2);
    ASSERT_EQ(ds->State(), dsInsert);
    EXPECT_TRUE(Name().isEmpty()) << "a plain insert starts blank";
    customers->CancelEdits();
    EXPECT_EQ(CustomersInTheFile().size(), 4) << "nothing cancelled reached the file";
}

// Takes one record through insert, edit and delete, and after each step reads the file through a
// separate connection.
TEST_F(BusActionsTest, InsertEditAndDeleteReachTheDatabaseFile)
{
    AnswerEditRequests(QStringLiteral("Elm Partners"), 7, QStringLiteral("Bergen"));
    ASSERT_TRUE(actions->ExecuteIndex(baInsert));
    EXPECT_EQ(editRequests, 1);
    EXPECT_TRUE(CustomersInTheFile().contains(QStringLiteral("7 Elm Partners Bergen")))
        << CustomersInTheFile().join(QLatin1Char(',')).toStdString();

    // The insert may have moved the cursor, so the record to edit is looked up by name.
    ASSERT_TRUE(ds->Locate(QStringLiteral("name"), QStringLiteral("Birch Trading")));
    // Replaces the earlier answer: from here only the city is set, and name and id keep their
    // values.
    AnswerEditRequests(QString(), 0, QStringLiteral("Pori"));
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baEdit));
    EXPECT_EQ(editRequests, 2);
    EXPECT_TRUE(CustomersInTheFile().contains(QStringLiteral("2 Birch Trading Pori")));

    // Elm Partners has no orders, so nothing stands in the way of deleting it.
    ASSERT_TRUE(ds->Locate(QStringLiteral("name"), QStringLiteral("Elm Partners")));
    // The answer is queued before the action runs because the question is asked inside
    // ExecuteIndex.
    prompts->Answers.push_back({kPromptYes});
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baDelete));
    // Compares the whole file: the inserted row 7 is gone, row 2 keeps its new city and the other
    // rows are untouched.
    EXPECT_EQ(CustomersInTheFile(), (QStringList{"1 Alder & Sons Oslo", "2 Birch Trading Pori",
                                                 "3 Cedar Works Tartu", "4 Dogwood Ltd Riga"}));
}

// One right at a time is denied and granted again, so each refusal can be traced to its own right.
TEST_F(BusActionsTest, RecordActionsFollowTheNodesRights)
{
    TDataPermission *rights = customers->Data()->Permission();
    const struct {
        TAccount *account;
        int refused;
    } cases[] = {
        {rights->Insert(), baInsert},
        {rights->Edit(), baEdit},
        {rights->Delete(), baDelete},
    };
    for (const auto &c : cases) {
        TAccount *account = c.account;
        // The flag and the call by index are both checked after this, because a call by index does
        // not depend on the flag having been refreshed.
        account->Deny();
        actions->UpdateActions();
        EXPECT_FALSE(Enabled(c.refused)) << c.refused;
        EXPECT_FALSE(actions->ExecuteIndex(c.refused)) << c.refused;
        account->Grant();
        actions->UpdateActions();
        EXPECT_TRUE(Enabled(c.refused)) << c.refused;
    }
    EXPECT_EQ(editRequests, 0);
    EXPECT_EQ(CustomersInTheFile().size(), 4);
    // A read-only node takes no record command at all.
    customers->SetReadOnly(true);
    actions->UpdateActions();
    for (int i : {baInsert, baDuplicate, baEdit, baDelete}) EXPECT_FALSE(Enabled(i)) << i;
    // The switch is on the node, so it is taken back before the fixture is torn down.
    customers->SetReadOnly(false);
}

// The city of record 2 goes from Turku to a cached Pori, back to Turku by Cancel, to Pori again,
// and only with Post into the file.
TEST_F(BusActionsTest, BatchModeKeepsChangesUntilPostOrCancel)
{
    EXPECT_FALSE(Enabled(baPost)) << "nothing is pending";
    ASSERT_TRUE(Enabled(baBatchMode));
    ASSERT_TRUE(actions->ExecuteIndex(baBatchMode));
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baBatchMode)->Checked());
    // Batch mode alone is not enough for Post and Cancel; they need a change in the cache.
    EXPECT_FALSE(Enabled(baPost));
    EXPECT_FALSE(Enabled(baCancel));

    ds->Next(); // Birch Trading
    AnswerEditRequests(QString(), 0, QStringLiteral("Pori"));
    ASSERT_TRUE(actions->ExecuteIndex(baEdit));
    // The data set already shows the new city while the file, checked next, still has the old one.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Pori"));
    EXPECT_TRUE(CustomersInTheFile().contains(QStringLiteral("2 Birch Trading Turku")))
        << "held in the cache";
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baPost));
    ASSERT_TRUE(Enabled(baCancel));
    // Cancel throws away the cached change, so the data set returns to the value in the file and
    // nothing is pending.
    ASSERT_TRUE(actions->ExecuteIndex(baCancel));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Turku"));
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baPost));

    // The cursor is still on the same record and the same handler answers, so this repeats the
    // edit that was cancelled.
    ASSERT_TRUE(actions->ExecuteIndex(baEdit));
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baPost));
    EXPECT_TRUE(CustomersInTheFile().contains(QStringLiteral("2 Birch Trading Pori")));
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baPost)) << "the cache is empty again";
}

// The timer refresh is one member of the node's set of triggers. The set goes from after-edit
// alone to after-edit with by-timer, and Refresh takes out only by-timer.
TEST_F(BusActionsTest, TheTimerRefreshIsTheNodesRefreshRule)
{
    customers->SetRefreshTriggers(TRefreshTriggers{rtAfterEdit});
    ASSERT_TRUE(actions->ExecuteIndex(baAutoRefresh));
    EXPECT_TRUE(customers->RefreshTriggers().Contains(rtByTimer));
    EXPECT_TRUE(customers->RefreshTriggers().Contains(rtAfterEdit)) << "the rest stays";
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baRefresh));
    EXPECT_EQ(customers->RefreshTriggers(), TRefreshTriggers{rtAfterEdit});
}

// The same delete is answered No and then Yes; the number of rows shows that only the second
// answer takes effect.
TEST_F(BusActionsTest, DeleteAsksFirstAndKeepsTheRecordOnNo)
{
    prompts->Answers.push_back({kPromptNo});
    // ExecuteIndex gives true although the user declines: it reports that the action ran, not that
    // a record was deleted.
    ASSERT_TRUE(actions->ExecuteIndex(baDelete));
    ASSERT_EQ(prompts->Records.size(), 1u);
    // One unmarked record of a node without shortcuts or recycle bin.
    EXPECT_EQ(prompts->Records[0].Number, 50582);
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")).size(), 4);

    // Puts the cursor on Alder & Sons, the record missing from the list expected below.
    ds->First();
    prompts->Answers.push_back({kPromptYes});
    ASSERT_TRUE(actions->ExecuteIndex(baDelete));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")),
              (QStringList{"Birch Trading", "Cedar Works", "Dogwood Ltd"}));
}

// The flags follow the cursor: at the start there is nothing before it, and past the end nothing
// after it.
TEST_F(BusActionsTest, NavigationIsEnabledByThePosition)
{
    EXPECT_FALSE(Enabled(baFirst));
    EXPECT_FALSE(Enabled(baPrior));
    EXPECT_TRUE(Enabled(baNext));
    EXPECT_TRUE(Enabled(baLast));
    ASSERT_TRUE(actions->ExecuteIndex(baLast));
    EXPECT_EQ(Name(), QStringLiteral("Dogwood Ltd"));
    // Last leaves the cursor on the last record, and one further Next makes the data set notice
    // its end. The record stays Dogwood Ltd, which is why Prior then gives Cedar Works.
    ds->Next(); // at the end now
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baFirst));
    EXPECT_FALSE(Enabled(baNext));
    ASSERT_TRUE(actions->ExecuteIndex(baPrior));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works"));
}

// The search needs a typed text and a current field, and looks for the text in that field only.
TEST_F(BusActionsTest, SearchGoesToTheFirstMatchOfTheCurrentField)
{
    EXPECT_FALSE(Enabled(baFindFirst)) << "nothing typed yet";
    ViewStateOf(customers)->SetCurrentField(ds->FieldByName(QStringLiteral("name")));
    // Enters the text as if the user had typed it. The lower-case "ced" finds "Cedar Works", so
    // case does not matter and the start of the value is enough.
    window->JumpCombo()->SetTextTyped(QStringLiteral("ced"));
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baFindFirst));
    ASSERT_TRUE(actions->ExecuteIndex(baFindFirst));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works"));

    window->JumpCombo()->SetTextTyped(QStringLiteral("nobody"));
    // Finding nothing still counts as a run action, so the result is true and the unchanged name
    // is the sign of the miss.
    ASSERT_TRUE(actions->ExecuteIndex(baFindFirst));
    EXPECT_EQ(Name(), QStringLiteral("Cedar Works")) << "nothing found: the record stays";
    EXPECT_FALSE(actions->SearchEdited());
}

// Customers sits directly below Sales in the tree, so the hint of Up names Sales, and at Sales
// both upward actions are off.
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
    // The work-book switch is not part of this window.
    for (int i : {baWorkBookNext, baWorkBookPrior}) EXPECT_FALSE(Enabled(i)) << i;
}

// The visits are Customers, then Sales. Back returns to the first, after which Forward offers the
// second, while Home goes to the remembered path whatever the history holds.
TEST_F(BusActionsTest, BackForwardAndHomeGoThroughTheTreesPaths)
{
    TDataTree *tree = window->DataTree();
    ASSERT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    // The starting path has to be in the history before the next move, or Back would have nothing
    // to return to.
    Settle();
    ASSERT_TRUE(actions->ExecuteIndex(baUpToTop));
    Settle();
    ASSERT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Sales"));
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baBack));
    EXPECT_TRUE(Enabled(baHistory));
    EXPECT_FALSE(Enabled(baForward));
    // The hint gives the whole path with its levels joined by a backslash, not just the label of
    // the row.
    EXPECT_EQ(actions->Actions(baBack)->Hint(), QStringLiteral("Sales\\Customers"));
    // Home: remembered here, then gone back to from elsewhere.
    for (int i : {baHome, baSetHome, baDefHome}) EXPECT_TRUE(Enabled(i)) << i;
    // Home is set while the tree stands on Sales, so going back to Customers first makes the later
    // jump visible.
    ASSERT_TRUE(actions->ExecuteIndex(baSetHome));
    ASSERT_TRUE(actions->ExecuteIndex(baBack));
    Settle();
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baForward));
    EXPECT_EQ(actions->Actions(baForward)->Hint(), QStringLiteral("Sales"));
    ASSERT_TRUE(actions->ExecuteIndex(baHome));
    Settle();
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Sales"));
    EXPECT_TRUE(prompts->Records.empty());
}

// The history action offers the visited paths in the list choice over the window, the current
// one preselected; the chosen path opens.
TEST_F(BusActionsTest, HistoryChoiceOverTheWindowOpensTheChosenPath)
{
    TDataTree *tree = window->DataTree();
    Settle();
    ASSERT_TRUE(actions->ExecuteIndex(baUpToTop));
    Settle();
    tree->SetSelectedItem(RowNamed(tree, "Stock")->GetIndex());
    Settle();
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baHistory));
    QStringList offered;
    int current = -1;
    // The choice is modal, so ExecuteIndex does not return until it closes. A timer started
    // beforehand runs inside the choice's own event loop and plays the user. The locals captured
    // by reference are still alive then, as the call ends before this function does.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *menu = dynamic_cast<TFlatMenu *>(QApplication::activeModalWidget());
        // A tick that comes before the choice is on the screen does nothing, and the next one
        // tries again after 10 ms.
        if (!menu || !menu->isVisible()) return;
        // Stopped before the events are pumped below, as another tick in there would enter this
        // handler a second time. The timer is still emitting, so it is deleted later and not here.
        timer->stop();
        timer->deleteLater();
        for (int i = 0; i < menu->Menu()->Count(); ++i) offered << menu->Menu()->Item(i)->text(0);
        current = menu->CurrentIndex;
        QCoreApplication::processEvents();
        // The window with the choice over it, where it stands on the screen.
        QImage picture = window->grab().toImage();
        QPainter painter(&picture);
        // The choice is a window of its own and missing from the main window's picture.
        // Subtracting the screen position of the main window's corner gives the place to draw it.
        QPoint at = menu->geometry().topLeft() - window->mapToGlobal(QPoint(0, 0));
        // A choice that does not fit wholly inside the picture is centred: a picture 900 wide and
        // a choice 300 wide give x = (900 - 300) / 2 = 300.
        if (!picture.rect().contains(QRect(at, menu->size())))
            at = QPoint((picture.width() - menu->width()) / 2,
                        (picture.height() - menu->height()) / 2);
        painter.drawPixmap(at, menu->grab());
        // Painting has to end before the image is saved.
        painter.end();
        EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_history.png")));
        // Home goes to row 0 and Down to row 1, which is "Sales\Customers"; Return takes it.
        KeyClick(menu->Menu(), Qt::Key_Home);
        KeyClick(menu->Menu(), Qt::Key_Down);
        KeyClick(menu->Menu(), Qt::Key_Return);
    });
    timer->start();
    ASSERT_TRUE(actions->ExecuteIndex(baHistory));
    Settle();
    // The first row the window opened, the node it then went to, and the two visits.
    EXPECT_EQ(offered, (QStringList{"Sales", "Sales\\Customers", "Sales", "Stock"}));
    // The history runs from oldest to newest, so the preselected row 3 is Stock, where the tree
    // stands.
    EXPECT_EQ(current, 3);
    EXPECT_EQ(tree->GetCurrentItem()->GetPath(true), QStringLiteral("Sales\\Customers"));
    EXPECT_TRUE(prompts->Records.empty());
}

// The bus asks the window to let the user pick from a list: the list choice shows the lines
// with the current one preselected; Escape leaves nothing chosen.
TEST_F(BusActionsTest, TheBusListsChoicesInTheListChoice)
{
    TStringList lines;
    lines.Add(QStringLiteral("(none)"));
    lines.Add(QStringLiteral("Reminder"));
    lines.Add(QStringLiteral("Wizard"));
    // Each key gets its own dialog: Down leads to a choice, Escape to none.
    for (int key : {Qt::Key_Down, Qt::Key_Escape}) {
        QStringList offered;
        QString caption;
        auto *timer = new QTimer;
        timer->setInterval(10);
        // As in the history test, the timer answers from inside the modal call, here ListDialog.
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto *menu = dynamic_cast<TFlatMenu *>(QApplication::activeModalWidget());
            if (!menu || !menu->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            caption = menu->windowTitle();
            for (int i = 0; i < menu->Menu()->Count(); ++i)
                offered << menu->Menu()->Item(i)->text(0);
            KeyClick(menu->Menu(), key);
            // Down leaves the choice open and needs Return to confirm. Escape has already closed
            // it, so no further key is sent.
            if (menu->isVisible()) KeyClick(menu->Menu(), Qt::Key_Return);
        });
        timer->start();
        // The index goes in as the preselected row and comes back as the chosen one: from 1, Down
        // gives 2, while Escape gives -1 and a false result.
        int index = 1;
        const bool chosen =
            window->MainDataBus()->ListDialog(QStringLiteral("&Tasks"), lines, index);
        // The ampersand that marks an access key in "&Tasks" does not appear in the title.
        EXPECT_EQ(caption, QStringLiteral("Tasks"));
        EXPECT_EQ(offered, lines.ToStringList());
        EXPECT_EQ(chosen, key == Qt::Key_Down);
        EXPECT_EQ(index, key == Qt::Key_Down ? 2 : -1);
    }
}

TEST_F(BusActionsTest, SaveIsOffWhileARecordIsEdited)
{
    actions->UpdateActions();
    // With no edit open, Save depends only on whether the bus's location can be written.
    ASSERT_EQ(Enabled(baSave), window->MainDataBus()->URL()->CanSave());
    if (!window->MainDataBus()->URL()->CanSave()) GTEST_SKIP() << "this location is not saved";
    ds->Edit();
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baSave));
    ds->Cancel();
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baSave));
}

// Stop is enabled only while a wait dialog shows. The test pretends that one does and checks the
// flags that running the action sets.
TEST_F(BusActionsTest, StopBreaksTheRunningWalk)
{
    EXPECT_FALSE(Enabled(baStop)) << "no wait dialog is open";
    // The service is shared by the whole program, so the real function is kept and put back at the
    // end.
    const auto shown = DialogServices().IsWaitDialogShown;
    DialogServices().IsWaitDialogShown = [] { return true; };
    // Starts from a cleared flag, so finding it set later is the action's doing.
    BreakRequested = false;
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baStop));
    ASSERT_TRUE(actions->ExecuteIndex(baStop));
    EXPECT_TRUE(BreakRequested);
    EXPECT_TRUE(WaitDialogCancelled);
    // Both flags are global and would otherwise stay set for the tests that follow.
    BreakRequested = false;
    WaitDialogCancelled = false;
    DialogServices().IsWaitDialogShown = shown;
}

TEST_F(BusActionsTest, SaveWritesTheChangedBusToItsFile)
{
    // Hides the fixture's member of the same name within this test.
    TDatabus *bus = window->MainDataBus();
    bus->SetTitle(QStringLiteral("Shop 2027"));
    actions->UpdateActions();
    ASSERT_TRUE(bus->URL()->CanSave());
    ASSERT_TRUE(Enabled(baSave));
    ASSERT_TRUE(actions->ExecuteIndex(baSave));
    EXPECT_TRUE(prompts->Records.empty()) << "saved without a question or an error";
    // Loads the file into a second bus that the test owns, so the title comes from the disk and
    // not from the bus still in memory.
    std::unique_ptr<TDatabus> saved(TDatabus::CreateFromFile(nullptr, true, busFile));
    EXPECT_EQ(saved->OwnTitle(), QStringLiteral("Shop 2027"));
}

// One action serves as a switch: the first use filters the current field by the typed text, or by
// the record's value when nothing is typed, and the next use removes the filter.
TEST_F(BusActionsTest, QuickFilterNarrowsTheRowsToTheSearchTextOrTheFieldsValue)
{
    ViewStateOf(customers)->SetCurrentField(ds->FieldByName(QStringLiteral("city")));
    const QStringList all = ColumnValues(*ds, QStringLiteral("name"));
    ASSERT_EQ(all.size(), 4);
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baFindFilter)) << "the current field's value can be filtered on";
    EXPECT_FALSE(Enabled(baUserFilter1)) << "no filter is on";

    // The selected node's locator completes typed texts: the combo remembers them.
    bus->SelectNode(customers);
    ASSERT_TRUE(window->JumpCombo()->IsAutoComplete());
    // Only Dogwood Ltd has the city Riga, so one row must remain.
    window->JumpCombo()->SetTextTyped(QStringLiteral("Riga"));
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baFindFilter));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), QStringList{"Dogwood Ltd"});
    // The remembered texts are kept per lookup key, so the combo's present key is used to find
    // them.
    const TTextLookupItem *remembered =
        window->JumpCombo()->Lookup().Find(window->JumpCombo()->GetLookupKey());
    ASSERT_NE(remembered, nullptr);
    EXPECT_TRUE(remembered->Texts().contains(QStringLiteral("Riga"))) << "remembered";
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baFindFilter)->Checked());
    EXPECT_TRUE(Enabled(baUserFilter1));
    ASSERT_TRUE(actions->ExecuteIndex(baFindFilter)) << "a second time switches it off";
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), all);

    // Without a typed text the filter takes the current record's value of the field.
    actions->SetSearchEdited(false);
    ASSERT_TRUE(ds->Locate(QStringLiteral("name"), QStringLiteral("Birch Trading")));
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baFindFilter));
    // The value comes from the current record, Birch Trading, whose city is Turku; no other
    // customer has that city.
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), QStringList{"Birch Trading"});
    actions->UpdateActions();
    // The filter is removed here through a different action from the one that set it, and that one
    // must lose its check mark too.
    ASSERT_TRUE(actions->ExecuteIndex(baUserFilter1)) << "filters off";
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), all);
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baFindFilter)->Checked());
}

// The record filter keeps the one record with the current key, while the user filter applies a
// condition stored on the node. Either goes off when its action is used again.
TEST_F(BusActionsTest, RecordAndUserFiltersSwitchOnAndOff)
{
    const QStringList all = ColumnValues(*ds, QStringLiteral("name"));
    ASSERT_TRUE(ds->Locate(QStringLiteral("name"), QStringLiteral("Cedar Works")));
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baRecordFilter)) << "the node has a key";
    ASSERT_TRUE(actions->ExecuteIndex(baRecordFilter));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), QStringList{"Cedar Works"});
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baRecordFilter)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baRecordFilter));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), all);

    // The stored user filter goes on with action 35, and off with it or with action 34.
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baUserFilter2)) << "nothing is on and no user filter is stored";
    // Storing a condition does not apply it: the action becomes available but stays unchecked
    // until it is used.
    customers->SetUserFilter(QStringLiteral("city = 'Turku'"));
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baUserFilter2));
    EXPECT_FALSE(actions->Actions(baUserFilter2)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baUserFilter2));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), QStringList{"Birch Trading"});
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baUserFilter2)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baUserFilter2));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), all);
    actions->UpdateActions();
    // Switched on once more so that the next step can take it off by action 34 instead of 35.
    ASSERT_TRUE(actions->ExecuteIndex(baUserFilter2));
    actions->UpdateActions();
    ASSERT_TRUE(actions->ExecuteIndex(baUserFilter1));
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")), all);
    EXPECT_EQ(customers->UserFilter(), QStringLiteral("city = 'Turku'")) << "still stored";
}

// The switch stays available on a node that is already read-only, or it could not be turned back.
// Afterwards each reason for refusing it is tried alone.
TEST_F(BusActionsTest, CurrentTableSwitchesTheNodeReadOnly)
{
    ASSERT_TRUE(Enabled(baReadOnly));
    EXPECT_FALSE(actions->Actions(baReadOnly)->Checked());
    ASSERT_TRUE(actions->ExecuteIndex(baReadOnly));
    EXPECT_TRUE(customers->GetReadOnly());
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baReadOnly)->Checked());
    EXPECT_FALSE(Enabled(baInsert)) << "a read-only node takes no inserts";
    ASSERT_TRUE(actions->ExecuteIndex(baReadOnly));
    EXPECT_FALSE(customers->GetReadOnly());
    actions->UpdateActions();
    EXPECT_TRUE(Enabled(baInsert));

    // Locked macros and a program run from the temporary folder keep the switch off.
    TBusPermission *rights = window->MainDataBus()->Permission();
    rights->SetLockMacros(true);
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baReadOnly));
    // Lifted before the next check, so the refusal there comes from the temporary folder alone.
    rights->SetLockMacros(false);
    RunFromTempFolder = true;
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baReadOnly));
    // This flag is global and has to be reset for the tests that follow.
    RunFromTempFolder = false;
    actions->OnEditTest = [] { return false; };
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baReadOnly)) << "only from a record view";
}

// Printing is seen as a message on the bus, so the test listens as a client and needs no printer
// or dialog.
TEST_F(BusActionsTest, PrintAsksTheBusForADataCardOfTheCurrentNode)
{
    std::vector<int> codes;
    // The list of codes is declared before the client that writes into it, so it is destroyed
    // after the client.
    TBusClient client(window->MainDataBus(),
                      [&codes](TDatabus *, int code, TObject *) { codes.push_back(code); });
    ASSERT_TRUE(customers->CanExport());
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baPrint));
    ASSERT_TRUE(actions->ExecuteIndex(baPrint));
    // Other codes may arrive as well; only the request for a data card has to come exactly once.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(bcDataCard)), 1);
    // Without the Export right and without a print task there is nothing to print.
    window->MainDataBus()->Permission()->DataExport()->Deny();
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baPrint));
}

namespace {

// Opens the wizard through the action, reads its title and pages from a timer, and cancels it.
TEST_F(BusActionsTest, ReportOpensTheReportWizardForTheNode)
{
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baNewReport)) << "a table node the user may export";
    // A copy of the task list taken before the wizard opens, to compare with the list after
    // cancelling.
    const QList<TProTask *> before = bus->Tasks();
    QString caption;
    int pages = 0;
    auto *timer = new QTimer;
    timer->setInterval(5);
    // ExecuteIndex blocks while the wizard is open, so the timer looks for it from within the
    // modal loop and waits until it is visible.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        caption = wizard->windowTitle();
        pages = wizard->PageCount();
        // Closing the wizard is what lets ExecuteIndex return; title and page count are read
        // before that.
        wizard->CancelButton()->click();
    });
    timer->start();
    // Cancelling the wizard does not make the action fail, so the result is still true.
    EXPECT_TRUE(actions->ExecuteIndex(baNewReport));
    EXPECT_EQ(caption, QStringLiteral("Reporter - New"));
    EXPECT_EQ(pages, 3) << "settings, type and layout";
    EXPECT_EQ(bus->Tasks(), before) << "cancelled: no task";
    FreeTaskFactory();
}

} // namespace
