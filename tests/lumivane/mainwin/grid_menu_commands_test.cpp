// The record grid's menu in the main window: the Edit menu's record commands follow its page
// submenu and act on the selected node as the Edit menu does, and its Print item runs the
// window's print action.
#include "shop_bus_fixture.h"

#include "tests/lumivane/model/scripted_task.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/view_menus.h"
#include "platform/gui/menus.h"

namespace {

class GridMenuCommandsTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        menu = window->DetailGridMenu();
        ASSERT_NE(menu, nullptr);
        actions = window->BusActions();
        // The menu opens over the grid, a record view.
        actions->OnEditTest = [] { return true; };
        ASSERT_EQ(actions->SelectedNode(), customers);
    }
    /// The items' states as the menu sets them when it opens.
    void Open() { menu->OnPopup(menu); }
    TMenuItem *ItemOf(int action) const
    {
        TMenuItem *root = menu->Items();
        for (int i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Action() == actions->Actions(action)) return root->Items(i);
        return nullptr;
    }

    TDBGridMenu *menu = nullptr;
    TBusActions *actions = nullptr;
};

} // namespace

TEST_F(GridMenuCommandsTest, TheRecordCommandsFollowThePageSubmenu)
{
    TMenuItem *root = menu->Items();
    ASSERT_GE(root->Count(), 7);
    EXPECT_EQ(StripHotkey(root->Items(0)->Caption()), QStringLiteral("Page"));
    EXPECT_TRUE(root->Items(1)->IsLine());
    const int commands[] = {baInsert, baDuplicate, baEdit, baDelete};
    for (int i = 0; i < 4; ++i) {
        TMenuItem *item = root->Items(2 + i);
        EXPECT_EQ(item->Action(), actions->Actions(commands[i])) << i;
        EXPECT_EQ(item->Caption(), actions->Actions(commands[i])->Caption()) << i;
    }
    EXPECT_TRUE(root->Items(6)->IsLine()) << "parted from the grid's own items";
    // Laying the window out again does not add them twice.
    const int count = root->Count();
    window->ApplyWorkStyle();
    EXPECT_EQ(root->Count(), count);

    // Their states are the actions' when the menu opens.
    Open();
    EXPECT_TRUE(ItemOf(baEdit)->Enabled());
    customers->Data()->Permission()->Edit()->Deny();
    Open();
    EXPECT_FALSE(ItemOf(baEdit)->Enabled());
    customers->Data()->Permission()->Edit()->Grant();
    Open();
    ASSERT_TRUE(ItemOf(baEdit)->Enabled());

    // Edit asks the window for the record's edit dialog, as the Edit menu does.
    int editRequests = 0;
    bus->OnNeedEdit = [&](TObject *sender) {
        EXPECT_EQ(sender, static_cast<TObject *>(customers));
        ++editRequests;
    };
    ItemOf(baEdit)->Click();
    EXPECT_EQ(editRequests, 1);
}

TEST_F(GridMenuCommandsTest, PrintRunsThePrintAction)
{
    TMenuItem *print = menu->PrintItem();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(StripHotkey(print->Caption()), QStringLiteral("Print"));
    EXPECT_EQ(print->Action(), actions->Actions(baPrint));
    // The item follows the action.
    Open();
    ASSERT_TRUE(actions->Actions(baPrint)->Enabled());
    EXPECT_TRUE(print->Enabled());
    customers->Data()->Permission()->Export()->Deny();
    Open();
    ASSERT_FALSE(actions->Actions(baPrint)->Enabled());
    EXPECT_FALSE(print->Enabled());
    customers->Data()->Permission()->Export()->Grant();

    // Without a print task of the node the grid prints itself: its records go to a new
    // spreadsheet table.
    std::vector<TExcelTableExportRequest> exports;
    IntegrationServices().StartExcelTableExport = [&](const TExcelTableExportRequest &r) {
        exports.push_back(r);
    };
    bus->SetActiveControl(window->DetailGrid());
    Open();
    ASSERT_TRUE(print->Enabled());
    print->Click();
    IntegrationServices().StartExcelTableExport = nullptr;
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].DataSet, window->DetailGrid()->Node()->DataSet());

    // A print task of the node prints instead.
    auto *task = new TScriptedTask(bus);
    task->SetName(QStringLiteral("PrintCustomers"));
    customers->SetDataTask(dteOnPrint, task);
    Open();
    ASSERT_TRUE(print->Enabled());
    print->Click();
    EXPECT_EQ(task->Runs, 1);
    EXPECT_EQ(task->LastSender, static_cast<TObject *>(customers));
    EXPECT_EQ(exports.size(), 1u);
}
