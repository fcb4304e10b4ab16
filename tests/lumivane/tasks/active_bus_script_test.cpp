// Script text run in the active bus (what the calculator and the evaluate key of the editors
// ask for), and a bus that follows another bus's selected record ("gotocurrent").

#include "tasks_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/variant.h"

#include <QTemporaryDir>

namespace {

class ActiveBusScriptTest : public TaskTest {
protected:
    void TearDown() override
    {
        if (TDatabusList *buses = GetDatabusList()) buses->Remove(Bus());
        m_other.reset();
        TaskTest::TearDown();
    }
    /// A second bus read from this bus's file: its nodes have the same identities.
    TDatabus *Copy()
    {
        if (!m_other) {
            const QString path = m_dir.filePath(QStringLiteral("copy.zqm"));
            WriteComponentFile(path, Bus(), QString());
            m_other.reset(TDatabus::CreateFromFile(nullptr, false, path));
        }
        return m_other.get();
    }
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TDatabus> m_other;
};

} // namespace

TEST_F(ActiveBusScriptTest, SelectedTextRunsInTheActiveBus)
{
    TDatabusList *buses = GetDatabusList();
    ASSERT_NE(buses, nullptr);
    ASSERT_TRUE(bool(RunScriptHook)) << "the list answers the program's script hook";
    buses->Remove(Bus());
    buses->Add(Bus());
    ASSERT_NE(buses->GetActiveBus(), Bus());
    if (!buses->GetActiveBus()) {
        Variant nothing;
        EXPECT_FALSE(buses->RunScriptInActiveBus(QStringLiteral("1 + 2"), nothing));
        EXPECT_TRUE(VarToStr(RunScriptHook(QStringLiteral("1 + 2"))).isEmpty())
            << "without an active bus nothing runs";
    }

    buses->BringToFront(Bus());
    EXPECT_EQ(VarToStr(RunScriptHook(QStringLiteral("1 + 2"))), QStringLiteral("3"));
    EXPECT_EQ(VarToStr(RunScriptHook(QStringLiteral("Databus.Name"))),
              QStringLiteral("MainDataBus"));
    Parts()->Open();
    Bus()->SelectNode(Parts());
    EXPECT_EQ(VarToStr(RunScriptHook(QStringLiteral("CurrentTable.RecordCount * 10"))),
              QStringLiteral("50"));

    // A failing text reaches the caller (the editor shows its own error mark), not a dialog.
    Prompts->Records.clear();
    EXPECT_ANY_THROW(RunScriptHook(QStringLiteral("1 / 0")));
    EXPECT_TRUE(Prompts->Records.empty());
    // The next text runs as usual.
    EXPECT_EQ(VarToStr(RunScriptHook(QStringLiteral("2 * 21"))), QStringLiteral("42"));

    // The task that ran the texts is the bus's hidden default task, never a task the user sees.
    TProTask *task = Bus()->GetDefaultTask();
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->IsHidden());
    EXPECT_TRUE(task->Name().isEmpty());
}

TEST_F(ActiveBusScriptTest, ABusFollowsTheSelectedRecordOfAnother)
{
    TFolder *stock = new TFolder(Bus());
    stock->SetName(QStringLiteral("Stock"));
    stock->NewGUID();
    stock->SetMasterNode(Bus()->RootFolder());
    TDataNode *parts = Parts();
    parts->SetMasterNode(stock);
    TDatabus *copy = Copy();
    TDataNode *copyParts = copy->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(copyParts, nullptr);

    EXPECT_FALSE(copy->GotoCurrent(Bus())) << "nothing is selected there";
    parts->Open();
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 4));
    Bus()->SelectNode(parts);
    ASSERT_EQ(Bus()->SelectedNode(), parts);

    EXPECT_TRUE(copy->GotoCurrent(Bus()));
    ASSERT_TRUE(copyParts->IsOpen()) << "the copy opens to follow";
    EXPECT_EQ(CurrentId(copyParts), 4);

    // Through the script method, with the other bus as the argument.
    parts->DataSet()->Locate(QStringLiteral("id"), 2);
    TTask *follow = new TTask(copy);
    follow->SetName(QStringLiteral("Follow"));
    const auto run = [follow](const QString &script) {
        follow->Script()->SetText(script);
        follow->SetRaiseErrors(true);
        follow->Execute(nullptr);
        return VarToStr(follow->ResultValue());
    };
    EXPECT_EQ(run(QStringLiteral("Databus.gotocurrent(Databus)")), QStringLiteral("False"))
        << "a bus does not follow itself";
    EXPECT_EQ(CurrentId(copyParts), 4);
    TDatabusList *buses = GetDatabusList();
    ASSERT_EQ(buses->GetLeftBus(copy), Bus()) << "the copy was made after the bus";
    EXPECT_EQ(run(QStringLiteral("Databus.gotocurrent(LeftBus)")), QStringLiteral("True"));
    EXPECT_EQ(CurrentId(copyParts), 2);

    // A record the copy no longer has: the step fails.
    ASSERT_TRUE(copyParts->DataSet()->Locate(QStringLiteral("id"), 2));
    copyParts->DataSet()->Delete();
    EXPECT_FALSE(copy->GotoCurrent(Bus()));

    // A node the copy does not have at all.
    TFolder *extra = new TFolder(Bus());
    extra->SetName(QStringLiteral("Extra"));
    extra->NewGUID();
    extra->SetMasterNode(Bus()->RootFolder());
    parts->SetMasterNode(extra);
    EXPECT_FALSE(copy->GotoCurrent(Bus())) << "the chains differ";
}
