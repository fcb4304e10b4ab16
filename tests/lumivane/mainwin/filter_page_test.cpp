// The filter builder and the briefcase on the master side of the main window: the filter page
// binds the builder to the selected node, the dynamic filter action (33) switches its filter
// while it has the focus and is off for other views, and the insert and delete actions work on
// its conditions; the grid menu adds records to the briefcase, which its page shows.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/flat_filter.h"
#include "lumivane/views/view_menus.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"

#include <QAction>
#include <QTabBar>

#include "tests/screenshots.h"

namespace {

class FilterPageTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        actions = window->BusActions();
        actions->OnEditTest = [] { return true; };
        window->SetMasterPage(mpgFlatFilter);
        filter = window->FlatFilter();
        ASSERT_NE(filter, nullptr);
        QApplication::processEvents();
    }
    bool Enabled(int index) { return actions->Actions(index)->Handle()->isEnabled(); }
    bool Checked(int index) { return actions->Actions(index)->Handle()->isChecked(); }
    int Rows()
    {
        int n = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) ++n;
        return n;
    }

    TBusActions *actions = nullptr;
    TFlatFilter *filter = nullptr;
};

} // namespace

TEST_F(FilterPageTest, ThePageShowsTheFieldsOfTheSelectedNode)
{
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    QStringList texts;
    for (int t = 0; t < tabs->count(); ++t) texts << tabs->tabText(t);
    EXPECT_TRUE(texts.contains(QStringLiteral("Filter")));
    EXPECT_EQ(window->MasterPageIndex(), int(mpgFlatFilter));
    EXPECT_EQ(window->MasterFrame()->currentWidget(), filter);
    EXPECT_EQ(filter->Node(), customers);
    QStringList fields;
    for (QTreeWidgetItem *item : filter->FieldItems()) fields << item->text(0);
    EXPECT_EQ(fields,
              (QStringList{QStringLiteral("name"), QStringLiteral("id"), QStringLiteral("city")}));
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Visible());
    window->SetMasterPage(mpgDataTree);
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Visible());
    EXPECT_EQ(filter->DataSource(), nullptr);
}

TEST_F(FilterPageTest, TheDynamicFilterActionSwitchesTheBuildersFilter)
{
    filter->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(bus->GetActiveControl(), filter);
    // Insert adds a condition with the current value of the selected field.
    filter->SelectNode(filter->FindFieldItem(QStringLiteral("city")));
    ds->First();
    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baInsert));
    ASSERT_TRUE(actions->Actions(baInsert)->Execute());
    EXPECT_EQ(filter->ActiveExpression(), QStringLiteral("(city = 'Oslo')"));
    EXPECT_EQ(Rows(), 4);

    actions->UpdateActions();
    ASSERT_TRUE(Enabled(baDynaFilter));
    EXPECT_FALSE(Checked(baDynaFilter));
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_TRUE(customers->UserFilterOn());
    EXPECT_EQ(Rows(), 1);
    actions->UpdateActions();
    EXPECT_TRUE(Checked(baDynaFilter));
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_FALSE(customers->UserFilterOn());
    EXPECT_EQ(Rows(), 4);

    // Delete takes the selected condition away.
    filter->SelectNode(filter->FindFieldItem(QStringLiteral("city"))->child(0));
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baDelete)->Execute());
    EXPECT_FALSE(filter->HasConditions());

    // Another view with the focus: the action is off.
    bus->SetActiveControl(window->DetailGrid());
    actions->UpdateActions();
    EXPECT_FALSE(Enabled(baDynaFilter));
}

TEST_F(FilterPageTest, AScreenshotOfTheWindowWithTheFilterPage)
{
    filter->setFocus();
    filter->AddCondition(filter->FindFieldItem(QStringLiteral("city")));
    filter->SetUserFilterActive(true);
    QApplication::processEvents();
    const QImage picture = window->grab().toImage();
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_filter_page.png")));
}

TEST_F(FilterPageTest, TheGridMenuAddsToTheBriefcaseShownOnItsPage)
{
    TDBGridMenu *menu = window->DetailGridMenu();
    ASSERT_NE(menu->FavoritesItem(), nullptr);
    ds->First();
    bus->SelectNode(customers);
    menu->FavoritesItem()->Click();
    // Hidden and empty, the briefcase keeps the bookmark in the style.
    TBriefcaseSetup *setup = bus->Style()->Briefcase();
    ASSERT_EQ(setup->Directory()->Count(), 1);
    EXPECT_EQ(setup->BookMarks()->Strings(0), QStringLiteral("[0]"));
    window->SetMasterPage(mpgBriefcase);
    TBriefcase *briefcase = window->Briefcase();
    ASSERT_NE(briefcase, nullptr);
    EXPECT_EQ(window->MasterFrame()->currentWidget(), briefcase);
    ASSERT_EQ(briefcase->topLevelItemCount(), 1);
    EXPECT_TRUE(TBriefcase::IsBookmark(briefcase->topLevelItem(0)));
    EXPECT_EQ(TBriefcase::BookmarkLines(briefcase->topLevelItem(0)).last(), QStringLiteral("1"));
    // The insert action adds a folder while the briefcase has the focus.
    briefcase->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(bus->GetActiveControl(), briefcase);
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baInsert)->Execute());
    briefcase->CancelEdit();
    EXPECT_EQ(setup->Directory()->Count(), 2);
}
