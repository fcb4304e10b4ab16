// The date panel on the master side of the main window: its page binds it to the selected node,
// the bus set-up gives it the bus's calendar looks, and the dynamic filter action (33) switches
// its date filter while it has the focus.
#include "shop_bus_fixture.h"

#include "lumivane/controls/week_grid.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/date_panel.h"
#include "platform/gui/actions.h"

#include <QAction>
#include <QTabBar>

namespace {

// Each test starts with the calendar page open and the customers node bound to its panel, over a
// shop database that has just been given a date column. The window is made with owner as its owner
// and the other raw pointers are got from the window, so none of them may be used once owner is
// reset.
class DatePageTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before the database is touched.
        if (HasFatalFailure()) return;
        // The customers get the day they became customers.
        TConnectParams params;
        params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        conn->ExecSql(QStringLiteral("ALTER TABLE customers ADD COLUMN since DATE"));
        // Customers 1 and 2 get 5 May and the rest 9 May, so a filter on 5 May alone keeps two of
        // the four rows.
        conn->ExecSql(QStringLiteral("UPDATE customers SET since = CASE WHEN id <= 2 THEN "
                                     "'2011-05-05' ELSE '2011-05-09' END"));
        // The connection is let go before the window is made, so the new column is in place by the
        // time the bus reads the table.
        conn.reset();
        owner = std::make_unique<TComponent>(nullptr);
        window = new TKestrom(owner.get());
        window->resize(900, 600);
        window->show();
        bus = window->MainDataBus();
        customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
        ASSERT_NE(customers, nullptr);
        actions = window->BusActions();
        actions->OnEditTest = [] { return true; };
        window->SetMasterPage(mpgCalendar);
        panel = window->DatePanel();
        ASSERT_NE(panel, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while what the base fixture set up for it still stands.
        owner.reset();
        ShopBusTest::TearDown();
    }
    // Counts by walking the data set, so an active filter shows in the result. The walk leaves the
    // cursor at the end; an empty set gives 0.
    int Rows()
    {
        TDataSet *ds = customers->DataSet();
        int n = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) ++n;
        return n;
    }

    std::unique_ptr<TComponent> owner;
    TKestrom *window = nullptr;
    TDatabus *bus = nullptr;
    TDataNode *customers = nullptr;
    TBusActions *actions = nullptr;
    TDatePanel *panel = nullptr;
};

} // namespace

TEST_F(DatePageTest, ThePageShowsThePanelOverTheSelectedNode)
{
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    QStringList texts;
    for (int t = 0; t < tabs->count(); ++t) texts << tabs->tabText(t);
    EXPECT_TRUE(texts.contains(QStringLiteral("Calendar")));
    EXPECT_EQ(window->MasterFrame()->currentWidget(), panel);
    EXPECT_EQ(panel->Node(), customers);
    EXPECT_TRUE(panel->HasDateFields());
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Visible());
    // The set-up of the bus gave the panel the bus's calendar looks.
    TCalendarList *list = window->Style()->CalendarList();
    EXPECT_EQ(panel->FirstMenu()->CalendarStyle(),
              list->StyleForName(QStringLiteral("DatePanel1")));
    EXPECT_EQ(panel->SecondMenu()->CalendarStyle(),
              list->StyleForName(QStringLiteral("DatePanel2")));
    // Leaving the page unbinds the panel.
    window->SetMasterPage(mpgDataTree);
    EXPECT_EQ(panel->DataSource(), nullptr);
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Visible());
}

TEST_F(DatePageTest, TheDynamicFilterActionSwitchesTheDateFilter)
{
    panel->FirstMenu()->SetDate(QDate(2011, 5, 5));
    // The focus goes to the grid inside the panel, yet the bus has to report the panel itself as
    // its active control.
    panel->FirstMenu()->Grid()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(bus->GetActiveControl(), panel);
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Handle()->isEnabled());
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Handle()->isChecked());
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_TRUE(panel->FilterOn());
    // One picked day becomes a half-open range: 5 May is included and 6 May is not.
    EXPECT_EQ(customers->Data()->QuickFilter(),
              QStringLiteral("since >= '2011-05-05' and since < '2011-05-06'"));
    EXPECT_EQ(Rows(), 2);
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Handle()->isChecked());
    // The same action run a second time takes the filter away again, and all four customers are
    // back.
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_FALSE(panel->FilterOn());
    EXPECT_TRUE(customers->Data()->QuickFilter().isEmpty());
    EXPECT_EQ(Rows(), 4);
}
