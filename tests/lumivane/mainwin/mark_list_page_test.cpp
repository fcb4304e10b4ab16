// The mark list on the master side of the main window: the grid menu's "Add to Briefcase" marks
// records of the selected node, the list mirrors the node's mark lines one to one (also at the
// node's limit), selecting an item goes to its record, moves and deletions change the node's
// lines, and the dynamic filter action (33) switches the node's mark filter while the list has
// the focus.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/view_menus.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"

#include <QAction>
#include <QTabBar>

#include "tests/screenshots.h"

namespace {

class MarkListPageTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        actions = window->BusActions();
        actions->OnEditTest = [] { return true; };
        menu = window->DetailGridMenu();
        bus->SelectNode(customers);
    }
    TStrings *Marks() { return customers->Data()->Bookmarks(); }
    QStringList MarkLines()
    {
        QStringList out;
        for (int i = 0; i < Marks()->Count(); ++i) out << Marks()->Strings(i);
        return out;
    }
    QStringList Items(TMarkList *list)
    {
        QStringList out;
        for (int i = 0; i < list->Count(); ++i) out << list->Item(i)->text(0);
        return out;
    }
    // Marks the customer at row (0-based) through the grid menu.
    void MarkRow(int row)
    {
        ds->First();
        ds->MoveBy(row);
        menu->Popup(-1, -1);
        menu->Handle()->hide();
        window->activateWindow();
        QApplication::processEvents();
        ASSERT_TRUE(menu->MarkListItem()->Handle()->isVisible());
        ASSERT_TRUE(menu->MarkListItem()->Enabled());
        menu->MarkListItem()->Click();
    }
    QString Name() { return ds->FieldByName(QStringLiteral("name"))->AsString(); }
    int Rows()
    {
        int n = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) ++n;
        return n;
    }
    TMarkList *ShowList()
    {
        window->SetMasterPage(mpgMarkList);
        QApplication::processEvents();
        return window->MarkList();
    }

    TBusActions *actions = nullptr;
    TDBGridMenu *menu = nullptr;
};

} // namespace

TEST_F(MarkListPageTest, TheGridMenuMarksRecordsOnceAndThePageListsThem)
{
    MarkRow(1);
    MarkRow(3);
    MarkRow(1); // the same record again adds nothing
    ASSERT_EQ(Marks()->Count(), 2);
    EXPECT_TRUE(MarkLines()[0].startsWith(QStringLiteral("Birch Trading=")));
    EXPECT_TRUE(MarkLines()[1].startsWith(QStringLiteral("Dogwood Ltd=")));

    TMarkList *list = ShowList();
    ASSERT_NE(list, nullptr);
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"));
    QStringList texts;
    for (int t = 0; t < tabs->count(); ++t) texts << tabs->tabText(t);
    EXPECT_TRUE(texts.contains(QStringLiteral("Briefcase")));
    EXPECT_EQ(window->MasterFrame()->currentWidget(), list);
    EXPECT_EQ(list->Node(), customers);
    EXPECT_EQ(Items(list),
              (QStringList{QStringLiteral("Birch Trading"), QStringLiteral("Dogwood Ltd")}));

    // Marking a record that is listed selects its item.
    ds->First();
    ds->MoveBy(3);
    list->AddMarks();
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->ItemIndex(), 1);

    // Selecting an item goes to its record.
    ds->First();
    ds->First();
    list->SetItemIndex(0);
    EXPECT_EQ(Name(), QStringLiteral("Birch Trading"));
    list->SetItemIndex(1);
    EXPECT_EQ(Name(), QStringLiteral("Dogwood Ltd"));

    // The lines are saved with the bus: leaving the page keeps them in the node.
    window->SetMasterPage(mpgDataTree);
    EXPECT_EQ(list->DataSource(), nullptr);
    EXPECT_EQ(Marks()->Count(), 2);
}

TEST_F(MarkListPageTest, ACaptionWithAnEqualSignGoesToItsRecord)
{
    ds->First();
    ds->MoveBy(2);
    ds->Edit();
    ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Cedar=Works"));
    ds->Post();
    TMarkList *list = ShowList();
    list->setFocus();
    QApplication::processEvents();
    ds->First();
    ds->MoveBy(2);
    list->AddMarks();
    ds->First();
    list->AddMarks();
    ASSERT_EQ(Items(list),
              (QStringList{QStringLiteral("Cedar:Works"), QStringLiteral("Alder & Sons")}));
    list->SetItemIndex(0);
    EXPECT_EQ(Name(), QStringLiteral("Cedar=Works"));
}

TEST_F(MarkListPageTest, AtTheLimitTheOldestMarkGoesFromNodeAndListAlike)
{
    // 1,025 lines, the key of each a record that is not there.
    for (int i = 0; i < 1025; ++i)
        Marks()->Add(QStringLiteral("Gone %1=(id = %2)").arg(i).arg(1000 + i));
    TMarkList *list = ShowList();
    ASSERT_EQ(list->Count(), 1025);
    ds->First();
    list->AddMarks();
    ASSERT_EQ(Marks()->Count(), 1025);
    ASSERT_EQ(list->Count(), 1025);
    EXPECT_EQ(MarkLines().first(), QStringLiteral("Gone 1=(id = 1001)"));
    EXPECT_TRUE(MarkLines().last().startsWith(QStringLiteral("Alder & Sons=")));
    for (int i : {0, 1, 500, 1023, 1024}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->LineIndexOf(list->Item(i)), i);
        EXPECT_EQ(list->Item(i)->text(0) + QLatin1Char('='),
                  Marks()->Strings(i).left(list->Item(i)->text(0).size() + 1));
    }
    EXPECT_EQ(list->ItemIndex(), 1024);
    // Item i still goes to line i: the last item is the record just marked.
    ds->Last();
    list->SetItemIndex(1023);
    list->SetItemIndex(1024);
    EXPECT_EQ(Name(), QStringLiteral("Alder & Sons"));
}

TEST_F(MarkListPageTest, MovesReorderTheNodesLinesAndDeletionsTakeThemAway)
{
    for (int row : {0, 1, 2}) MarkRow(row);
    const QStringList before = MarkLines();
    TMarkList *list = ShowList();
    ASSERT_EQ(list->Count(), 3);
    list->SetItemIndex(0);
    list->MoveSelectionTo(2);
    EXPECT_EQ(MarkLines(), (QStringList{before[1], before[2], before[0]}));
    EXPECT_EQ(Items(list),
              (QStringList{QStringLiteral("Birch Trading"), QStringLiteral("Cedar Works"),
                           QStringLiteral("Alder & Sons")}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->LineIndexOf(list->Item(i)), i);

    list->SetItemIndex(1);
    list->DeleteSelected();
    EXPECT_EQ(MarkLines(), (QStringList{before[1], before[0]}));
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Number, 50097);
    list->SetItemIndex(1);
    EXPECT_EQ(Name(), QStringLiteral("Alder & Sons"));
}

TEST_F(MarkListPageTest, TheDynamicFilterActionSwitchesTheMarkFilter)
{
    MarkRow(0);
    MarkRow(2);
    TMarkList *list = ShowList();
    list->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(bus->GetActiveControl(), list);
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Visible());
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Handle()->isEnabled());
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Handle()->isChecked());
    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_TRUE(customers->Data()->MarkFilterActive());
    EXPECT_EQ(Rows(), 2);
    actions->UpdateActions();
    EXPECT_TRUE(actions->Actions(baDynaFilter)->Handle()->isChecked());

    // With the filter on nothing is marked, neither by the list nor by the insert action.
    EXPECT_FALSE(list->CanAddMark());
    EXPECT_FALSE(actions->Actions(baInsert)->Handle()->isEnabled());
    ds->First();
    list->AddMarks();
    EXPECT_EQ(Marks()->Count(), 2);

    // Deleting a mark applies the filter again.
    list->SetItemIndex(0);
    list->DeleteSelected();
    EXPECT_EQ(Marks()->Count(), 1);
    EXPECT_EQ(Rows(), 1);

    ASSERT_TRUE(actions->Actions(baDynaFilter)->Execute());
    EXPECT_FALSE(customers->Data()->MarkFilterActive());
    EXPECT_EQ(Rows(), 4);

    // The insert action adds a mark while the list has the focus.
    ds->First();
    ds->MoveBy(3);
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baInsert)->Handle()->isEnabled());
    ASSERT_TRUE(actions->Actions(baInsert)->Execute());
    EXPECT_EQ(Marks()->Count(), 2);
    EXPECT_EQ(list->Count(), 2);

    // Another view with the focus: the action is off.
    bus->SetActiveControl(window->DetailGrid());
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baDynaFilter)->Handle()->isEnabled());
}

TEST_F(MarkListPageTest, AScreenshotOfTheWindowWithTheMarkList)
{
    for (int row : {0, 2, 3}) MarkRow(row);
    TMarkList *list = ShowList();
    list->setFocus();
    list->SetItemIndex(1);
    QApplication::processEvents();
    const QImage picture = window->grab().toImage();
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_mark_list.png")));
}
