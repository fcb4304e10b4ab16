// The mark list over a copy of the demo bus: a node without key fields takes no marks (50184),
// Enter and Ctrl+M go to the selected mark's record, and a mark whose record is gone says so
// (50025) while the list shows.

#include "tests/key_input.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/trust_store_double.h"
#include "views_fixture.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/views/mark_list.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

class MarkListTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        if (HasFatalFailure()) return;
        harness = std::make_unique<TreeHarness>(bus.get());
        harness->tree->show();
        bus->Open();
        list = std::make_unique<TMarkList>();
        list->resize(300, 300);
        list->SetDataBus(bus.get());
        list->show();
    }
    void TearDown() override
    {
        list.reset();
        harness.reset();
        DemoCopyFixture::TearDown();
    }
    // Opens the path of captions in the tree and binds the list to the node of that name.
    TDataNode *Show(const QStringList &path, const QString &name)
    {
        EXPECT_TRUE(harness->tree->GoToPath(path)) << path.join(QLatin1Char('/')).toStdString();
        TDataNode *node = bus->FindDataNodeByName(name);
        if (node) bus->SelectNode(node);
        list->SetDataSource(&harness->detail);
        QApplication::processEvents();
        return node;
    }

    std::unique_ptr<TreeHarness> harness;
    std::unique_ptr<TMarkList> list;
};

} // namespace

TEST_F(MarkListTest, ANodeWithoutKeyFieldsTakesNoMarks)
{
    TDataNode *best = Show({QStringLiteral("Sales"), QStringLiteral("Best customers")},
                           QStringLiteral("BestCustomers"));
    ASSERT_NE(best, nullptr);
    ASSERT_EQ(list->Node(), best);
    ASSERT_FALSE(best->HasKeyFields());
    ASSERT_TRUE(list->CanAddMark());
    list->AddMarks();
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Number, 50184);
    EXPECT_EQ(best->Data()->Bookmarks()->Count(), 0);
    EXPECT_TRUE(list->IsEmpty());
}

TEST_F(MarkListTest, EnterGoesToTheMarkAndAGoneRecordIsReported)
{
    TDataNode *customers =
        Show({QStringLiteral("Sales"), QStringLiteral("Customers")}, QStringLiteral("Customers"));
    ASSERT_NE(customers, nullptr);
    ASSERT_EQ(list->Node(), customers);
    TDataSet *ds = customers->DataSet();
    ds->First();
    ds->MoveBy(2);
    const QString third = customers->GetCurrentCaption();
    list->AddMarks();
    ds->First();
    list->AddMarks();
    ASSERT_EQ(list->Count(), 2);
    list->setFocus();
    QApplication::processEvents();

    // The selection moves without going (events held), then Enter and Ctrl+M go.
    list->Busy |= TStrView::bsFocusing;
    list->SetItemIndex(0);
    list->Busy &= ~unsigned(TStrView::bsFocusing);
    ds->First();
    KeyClick(list.get(), Qt::Key_Return);
    EXPECT_EQ(customers->GetCurrentCaption(), third);
    ds->First();
    KeyClick(list.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(customers->GetCurrentCaption(), third);

    // A mark whose record is not there any more.
    customers->Data()->Bookmarks()->SetStrings(0, QStringLiteral("Gone=(CustNo = -77)"));
    const size_t before = prompts->Records.size();
    KeyClick(list.get(), Qt::Key_Return);
    ASSERT_EQ(prompts->Records.size(), before + 1);
    EXPECT_EQ(prompts->Records.back().Number, 50025);
}
