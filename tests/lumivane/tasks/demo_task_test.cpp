// The demo bus's script task: the head bar over the orders names the current order and its
// state, read from the record the node stands on.

#include "tests/lumivane/model/demo_fixture.h"

#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace {

class DemoTaskTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        // The script context must be there before the bus makes its tasks.
        RegisterTaskClasses();
        BuiltDemoFixture::SetUp();
    }
};

TEST_F(DemoTaskTest, TheOrdersHeadBarFollowsTheRecord)
{
    TDataNode *orders = OpenNode("Orders");
    ASSERT_NE(orders, nullptr);
    TProTask *task = orders->TaskEvent(nteOnHeadBarText);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetTitle(), QStringLiteral("Order headline"));

    TDataSet *set = orders->DataSet();
    const auto expected = [set] {
        return QStringLiteral("Order %1 - %2")
            .arg(set->FieldByName(QStringLiteral("OrderNo"))->AsString(),
                 set->FieldByName(QStringLiteral("Status"))->AsString());
    };
    EXPECT_EQ(orders->GetHeadBarText(), expected());
    // Another record, another text.
    const QString first = orders->GetHeadBarText();
    set->Last();
    EXPECT_EQ(orders->GetHeadBarText(), expected());
    EXPECT_NE(orders->GetHeadBarText(), first);
    EXPECT_TRUE(prompts->Records.empty());
}

} // namespace
