// The pages of each side: a tab and a page menu item for each page the work style offers, the
// page menu taken into the side's view menus when it has two items or more, and the bars' page
// buttons.
#include "shop_bus_fixture.h"

#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/view_menus.h"
#include "platform/gui/menus.h"

#include <QTabBar>
#include <QToolButton>

namespace {

using PageMenuTest = ShopWindowTest;

QStringList Captions(const TMenuItem *item)
{
    QStringList out;
    for (int i = 0; i < item->Count(); ++i) out << StripHotkey(item->Items(i)->Caption());
    return out;
}

QStringList TabTexts(QTabBar *tabs)
{
    QStringList out;
    for (int t = 0; t < tabs->count(); ++t) out << tabs->tabText(t);
    return out;
}

} // namespace

TEST_F(PageMenuTest, EachSideOffersItsPagesInTabsMenusAndViewMenus)
{
    auto *detailTabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    auto *masterTabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    ASSERT_NE(detailTabs, nullptr);
    EXPECT_EQ(TabTexts(masterTabs),
              QStringList({"Folders", "List", "Form", "Calendar", "Distinct View", "Filter",
                           "Favorites", "Briefcase"}));
    EXPECT_EQ(TabTexts(detailTabs), QStringList({"Table", "List", "Form"}));
    TPopupMenu *pages = window->DefDetailPM();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Captions(pages->Items()), QStringList({"Table", "List", "Form"}));
    EXPECT_TRUE(pages->Items()->Items(0)->RadioItem());

    // The grid's menu starts with the pages, parted from its own items.
    TMenuItem *gridItems = window->DetailGridMenu()->Items();
    ASSERT_GE(gridItems->Count(), 3);
    EXPECT_EQ(StripHotkey(gridItems->Items(0)->Caption()), QStringLiteral("Page"));
    EXPECT_EQ(Captions(gridItems->Items(0)), QStringList({"Table", "List", "Form"}));
    EXPECT_TRUE(gridItems->Items(1)->IsLine());
    const int count = gridItems->Count();
    // Laying the window out again merges once more, not twice.
    window->ApplyWorkStyle();
    EXPECT_EQ(gridItems->Count(), count);
    EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("btDPage"))->isHidden());

    // The page menu marks the current page and switches to the one chosen.
    pages->OnPopup(pages);
    EXPECT_TRUE(pages->Items()->Items(0)->Checked());
    EXPECT_FALSE(pages->Items()->Items(2)->Checked());
    gridItems->Items(0)->Items(2)->Click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DetailPageIndex(), int(dpgDetailForm));
    EXPECT_EQ(detailTabs->currentIndex(), 2);
    EXPECT_EQ(bus->Style()->MainPanel()->PageDetail(), quint8(dpgDetailForm));
    pages->OnPopup(pages);
    EXPECT_TRUE(pages->Items()->Items(2)->Checked());
    pages->Items()->Items(0)->Click();
    EXPECT_EQ(window->DetailPageIndex(), int(dpgDetailGrid));
}

TEST_F(PageMenuTest, APageOutsideTheWorkStyleGetsNoTabAndOnePageNoMenu)
{
    bus->Style()->MainPanel()->SetDetailPages(TDetailPages{dpgDetailGrid});
    window->ApplyWorkStyle();
    auto *detailTabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    EXPECT_EQ(TabTexts(detailTabs), QStringList({"Table"}));
    EXPECT_EQ(Captions(window->DefDetailPM()->Items()), QStringList({"Table"}));
    TMenuItem *gridItems = window->DetailGridMenu()->Items();
    ASSERT_GT(gridItems->Count(), 0);
    EXPECT_NE(StripHotkey(gridItems->Items(0)->Caption()), QStringLiteral("Page"));
    EXPECT_FALSE(gridItems->Items(0)->IsLine());
    EXPECT_TRUE(window->findChild<QToolButton *>(QStringLiteral("btDPage"))->isHidden());
    // The master side keeps its two pages and its button.
    EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("btMPage"))->isHidden());
}
