// The data tree's path history and stored positions: back and forward go through the visited
// rows without cutting anything off, the same row twice is one entry, at most 65 paths are kept,
// a path that no longer exists is reported, and home opens a stored path.

#include "views_fixture.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"

#include "lumivane/controls/flat_menu.h"
#include "tests/when_modal.h"

#include <QApplication>
#include <QTimer>

namespace {

class TreeHistoryTest : public ViewsBusTest {
protected:
    /// Selects the row and lets the deferred status update record it.
    void Visit(TreeHarness &h, const QString &caption)
    {
        TPolylineNode *row = RowNamed(*h.tree, caption);
        ASSERT_NE(row, nullptr) << caption.toStdString();
        row->ExpandPath();
        h.tree->SetSelectedItem(row->GetIndex());
        Wait(20);
    }
    QString Current(TreeHarness &h) { return h.tree->GetCurrentItem()->Text(); }
    QString PathOf(TreeHarness &h, const QString &caption)
    {
        return RowNamed(*h.tree, caption)->GetPath(false);
    }
};

} // namespace

TEST_F(TreeHistoryTest, BackAndForwardKeepEveryVisitedPath)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    TFolderList &history = h.tree->History;
    EXPECT_FALSE(history.CanGoBack());
    RowNamed(*h.tree, "Stock")->Expand();
    Visit(h, "Stock");
    Visit(h, "Products");
    Visit(h, "Empty");
    ASSERT_EQ(history.Entries(), (QStringList{"Sales", "Stock", PathOf(h, "Products"), "Empty"}));
    EXPECT_EQ(history.CurrentIndex(), 3);
    EXPECT_EQ(history.GetBackCaption(), h.tree->ToDisplayPath(PathOf(h, "Products")));
    EXPECT_EQ(history.GetBackCaption(), QStringLiteral("Stock\\Products"));

    history.GoBack();
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Products"));
    history.GoBack();
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Stock"));
    EXPECT_EQ(history.CurrentIndex(), 1);
    EXPECT_TRUE(history.CanGoForward());
    EXPECT_EQ(history.GetForwardCaption(), QStringLiteral("Stock\\Products"));
    // Going along the history records nothing new.
    EXPECT_EQ(history.Count(), 4);
    history.GoForward();
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Products"));

    // A new visit after going back is appended at the end: nothing is cut off.
    Visit(h, "Sales");
    EXPECT_EQ(history.Entries(),
              (QStringList{"Sales", "Stock", PathOf(h, "Products"), "Empty", "Sales"}));
    EXPECT_EQ(history.CurrentIndex(), 4);
    EXPECT_FALSE(history.CanGoForward());
}

TEST_F(TreeHistoryTest, SameRowTwiceIsOneEntryAndTheListKeeps65)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    TFolderList &history = h.tree->History;
    Visit(h, "Stock");
    h.tree->History.Record();
    EXPECT_EQ(history.Entries(), (QStringList{"Sales", "Stock"}));
    for (int i = 0; i < 35; ++i) {
        Visit(h, "Sales");
        Visit(h, "Stock");
    }
    EXPECT_EQ(history.Count(), 65);
    EXPECT_EQ(history.Images().size(), 65);
    EXPECT_EQ(history.CurrentIndex(), 64);
    EXPECT_EQ(history.Entries().last(), QStringLiteral("Stock"));
}

TEST_F(TreeHistoryTest, PathThatNoLongerExistsIsReportedAndStays)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    RowNamed(*h.tree, "Stock")->Expand();
    Visit(h, "Products");
    Visit(h, "Sales");
    // The entry names a row the tree no longer has.
    h.tree->History.RenamePrefix(PathOf(h, "Products"),
                                 QStringLiteral("Stock") + kPathDelimiter + "Gone");
    ASSERT_TRUE(
        h.tree->History.Entries().contains(QStringLiteral("Stock") + kPathDelimiter + "Gone"));
    const int count = h.tree->History.Count();
    h.tree->History.GoBack();
    Wait(20);
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records.front().Number, 50219);
    EXPECT_EQ(prompts->Records.front().Arguments, QStringList{QStringLiteral("Stock\\Gone")});
    EXPECT_EQ(h.tree->History.Count(), count);
    // The rows found on the way stay selected.
    EXPECT_EQ(Current(h), QStringLiteral("Stock"));
}

TEST_F(TreeHistoryTest, HistoryMenuOpensTheChosenPath)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    Visit(h, "Stock");
    Visit(h, "Empty");
    // The history choice offers the displayed paths, the current one preselected; the user
    // moves up one line and confirms.
    QStringList offered;
    int offeredCurrent = -1;
    QString caption;
    WhenModal([&](QWidget *dialog) {
        auto *menu = dynamic_cast<TFlatMenu *>(dialog);
        ASSERT_NE(menu, nullptr);
        caption = menu->windowTitle();
        for (int i = 0; i < menu->Menu()->Count(); ++i) offered << menu->Menu()->Item(i)->text(0);
        offeredCurrent = menu->CurrentIndex;
        EXPECT_EQ(menu->Images.size(), 3);
        KeyClick(menu->Menu(), Qt::Key_Up);
        KeyClick(menu->Menu(), Qt::Key_Return);
    });
    h.tree->History.ChooseFromMenu();
    Wait(20);
    EXPECT_EQ(caption, QStringLiteral("History"));
    EXPECT_EQ(offered, (QStringList{"Sales", "Stock", "Empty"}));
    EXPECT_EQ(offeredCurrent, 2);
    EXPECT_EQ(Current(h), QStringLiteral("Stock"));
    EXPECT_EQ(h.tree->History.CurrentIndex(), 1);
}

TEST_F(TreeHistoryTest, HomeIsAStoredPath)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    // The default home is where the tree stood after its rows were built.
    EXPECT_EQ(h.tree->Position.Path(), QStringLiteral("Sales"));
    RowNamed(*h.tree, "Stock")->Expand();
    Visit(h, "Products");
    h.tree->SetHome();
    ASSERT_NE(h.tree->HomePosition(), nullptr);
    EXPECT_EQ(h.tree->HomePosition()->Path(), PathOf(h, "Products"));
    Visit(h, "Empty");
    EXPECT_TRUE(h.tree->GoToPosition(h.tree->HomePosition(), true));
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Products"));
    EXPECT_EQ(h.tree->History.Entries().last(), PathOf(h, "Products"));
    h.tree->SetDefaultHome();
    EXPECT_EQ(h.tree->HomePosition()->Path(), QStringLiteral("Sales"));
    // A path to an ancestor selects it without opening anything else.
    EXPECT_TRUE(h.tree->GoToPathText(QStringLiteral("Stock")));
    EXPECT_EQ(Current(h), QStringLiteral("Stock"));
    EXPECT_FALSE(h.tree->GoToPathText(QString()));
}

TEST_F(TreeHistoryTest, TheRowsStartAtHomeOrWhereTheBusLastStood)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    TTreeBookmarks *marks = bus->Style()->DataTree()->Bookmarks();
    EXPECT_EQ(h.tree->Setup(), bus->Style()->DataTree()) << "the bus's own settings";
    EXPECT_EQ(marks->Home()->Path(), QStringLiteral("Sales")) << "an empty home is the first row";
    RowNamed(*h.tree, "Stock")->Expand();
    Visit(h, "Products");
    h.tree->SetHome();
    Visit(h, "Empty");
    h.tree->Rebuild();
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Products"));

    // A bus that restores positions starts where its last mark stands.
    h.tree->StoreLastMark();
    EXPECT_TRUE(marks->LastMark()->IsEmpty()) << "no mark while positions are not restored";
    bus->Style()->DataTree()->SetRestorePos(true);
    Visit(h, "Empty");
    h.tree->StoreLastMark();
    EXPECT_EQ(marks->LastMark()->Path(), QStringLiteral("Empty"));
    h.tree->Rebuild();
    Wait(20);
    EXPECT_EQ(Current(h), QStringLiteral("Empty"));
}

TEST_F(TreeHistoryTest, APositionKeepsTheRecordOfTheDetailNode)
{
    TreeHarness h(bus);
    bus->Open();
    Wait(20);
    auto name = [this] {
        return customers->DataSet()->FieldByName(QStringLiteral("name"))->AsString();
    };
    RowNamed(*h.tree, "Sales")->Expand();
    Visit(h, "Customers");
    ASSERT_EQ(bus->CurrentDetail(), customers);
    ASSERT_TRUE(customers->DataSet()->Locate(QStringLiteral("name"), QStringLiteral("Beta")));
    h.tree->SetHome();
    EXPECT_FALSE(h.tree->HomePosition()->Bookmark().isEmpty());
    customers->DataSet()->Last();
    Visit(h, "Empty");
    EXPECT_TRUE(h.tree->GoToPosition(h.tree->HomePosition(), false));
    EXPECT_EQ(Current(h), QStringLiteral("Customers"));
    EXPECT_EQ(name(), QStringLiteral("Beta"));

    // A record that is gone leaves the node where it stands.
    customers->DataSet()->Last();
    h.tree->HomePosition()->SetBookmark(QStringLiteral("987654"));
    Visit(h, "Empty");
    EXPECT_TRUE(h.tree->GoToPosition(h.tree->HomePosition(), false));
    EXPECT_EQ(Current(h), QStringLiteral("Customers"));
    EXPECT_EQ(name(), QStringLiteral("Gamma"));
}
