// The work-book switch of the main window's detail side: one tab per page of the detail node's
// work book, stepping round at either end (also through actions 41 and 42), an emptied page
// going with its tab, rebuilds queued once, and no tabs for a node without a work book.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/proc_queue.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/settings/field_collections.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"

#include <QAction>
#include <QTabBar>

#include "tests/screenshots.h"

namespace {

class BookSwitchTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        QApplication::processEvents();
        book = window->BookSwitch();
        tabs = window->BookTabSet();
        ASSERT_NE(book, nullptr);
        book->Rebuild();
        node = book->Node();
        ASSERT_NE(node, nullptr);
        // Three pages: name and city, id, city.
        TFieldGroups *groups = node->WorkBook();
        auto page = [&](const QString &name, const QStringList &fields) {
            TFieldCluster *cluster = groups->AddCluster(name);
            for (const QString &field : fields)
                cluster->Fields()->AddField(node->DataSet()->FieldByName(field));
        };
        const bool customers = node->DataSet()->FindField(QStringLiteral("city")) != nullptr;
        first = customers ? QStringLiteral("name") : QStringLiteral("item");
        second = QStringLiteral("id");
        page(QStringLiteral("Main"), {first});
        page(QStringLiteral("Keys"), {second});
        page(QStringLiteral("Both"), {first, second});
        book->Rebuild();
    }
    QStringList Tabs()
    {
        QStringList out;
        for (int t = 0; t < tabs->count(); ++t) out << tabs->tabText(t);
        return out;
    }
    bool Visible(const QString &field) { return node->DataSet()->FieldByName(field)->Visible(); }

    TBookSwitch *book = nullptr;
    QTabBar *tabs = nullptr;
    TDataNode *node = nullptr;
    QString first;
    QString second;
};

} // namespace

TEST_F(BookSwitchTest, EachPageIsATabAndSteppingGoesRound)
{
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Main"), QStringLiteral("Keys"),
                                   QStringLiteral("Both")}));
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(node->WorkBook()->Page(), 0);
    EXPECT_TRUE(Visible(first));
    EXPECT_FALSE(Visible(second));

    ASSERT_TRUE(book->CanSwitch());
    book->PriorPage(); // the first → the last
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(node->WorkBook()->Page(), 2);
    book->NextPage(); // the last → the first
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The sheet actions step the switch.
    TBusActions *actions = window->BusActions();
    actions->UpdateActions();
    ASSERT_TRUE(actions->Actions(baWorkBookNext)->Handle()->isEnabled());
    ASSERT_TRUE(actions->Actions(baWorkBookNext)->Execute());
    EXPECT_EQ(node->WorkBook()->Page(), 1);
    EXPECT_TRUE(Visible(second));
    EXPECT_FALSE(Visible(first));
    ASSERT_TRUE(actions->Actions(baWorkBookPrior)->Execute());
    ASSERT_TRUE(actions->Actions(baWorkBookPrior)->Execute());
    EXPECT_EQ(node->WorkBook()->Page(), 2);

    // Choosing a tab makes its page current.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(node->WorkBook()->Page(), 1);
}

TEST_F(BookSwitchTest, RemovingAPagesLastFieldDeletesPageAndTab)
{
    TField *id = node->DataSet()->FieldByName(second);
    EXPECT_TRUE(book->AddFieldToPage(id, 0));
    EXPECT_EQ(node->WorkBook()->PageFields(0)->Count(), 2);
    EXPECT_TRUE(book->AddFieldToPage(id, 0)); // linked once only
    EXPECT_EQ(node->WorkBook()->PageFields(0)->Count(), 2);
    EXPECT_FALSE(book->AddFieldToPage(id, 3)); // no such page
    ASSERT_TRUE(book->RemoveFieldFromPage(id, 1));
    EXPECT_EQ(node->WorkBook()->Count(), 2);
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Main"), QStringLiteral("Both")}));
}

TEST_F(BookSwitchTest, TwoQueuedRebuildsRunOnce)
{
    TProcQueue *queue = GetProcQueue();
    queue->RunQueued();
    const int before = queue->Count();
    book->QueueRebuild();
    book->QueueRebuild();
    EXPECT_EQ(queue->Count(), before + 1);
    node->WorkBook()->Clear();
    queue->RunQueued();
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_FALSE(book->CanSwitch());
    // Without a work book the sheet actions are off.
    TBusActions *actions = window->BusActions();
    actions->UpdateActions();
    EXPECT_FALSE(actions->Actions(baWorkBookNext)->Handle()->isEnabled());
}

TEST_F(BookSwitchTest, AScreenshotOfTheWorkBookTabs)
{
    book->NextPage();
    QApplication::processEvents();
    const QImage picture = window->grab().toImage();
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_work_book_tabs.png")));
}
