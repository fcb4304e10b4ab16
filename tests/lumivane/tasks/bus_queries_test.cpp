// What a bus answers about itself: the names scripts read (the selection, the current field,
// neighbours and parent), its methods, its lookups and its queries over the nodes.

#include "tasks_fixture.h"

#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QTemporaryDir>

namespace {

QString RunScript(TTask *task, const QString &script)
{
    task->Script()->SetText(script);
    task->SetRaiseErrors(true);
    task->Execute(nullptr);
    return VarToStr(task->ResultValue());
}

// The selection and the current field as scripts name them.
TEST_F(TaskTest, ScriptsNameTheSelectionAndTheCurrentField)
{
    // Fields are shown to the user at the desktop.
    IsInteractive = true;
    TDataNode *parts = Parts();
    parts->Open();
    TTask *task = AddTask(QStringLiteral("Names"));
    Bus()->SelectNode(parts);
    EXPECT_EQ(RunScript(task, QStringLiteral("SelectedNode.Name")), QStringLiteral("Parts"));
    EXPECT_EQ(RunScript(task, QStringLiteral("CurrentFolder.Name")), QStringLiteral("Parts"));
    EXPECT_EQ(RunScript(task, QStringLiteral("CurrentTable.RecordCount")), QStringLiteral("5"));
    // Without a field of its own choosing the current field is the first visible one.
    ASSERT_NE(Bus()->GetCurrentField(), nullptr);
    EXPECT_EQ(Bus()->GetCurrentField()->FieldName(), QStringLiteral("id"));
    EXPECT_EQ(RunScript(task, QStringLiteral("CurrentField.asinteger")), QStringLiteral("1"));
    TField *qty = parts->DataSet()->FieldByName(QStringLiteral("qty"));
    Bus()->SetCurrentField(qty);
    EXPECT_EQ(Bus()->GetCurrentField(), qty);
    EXPECT_EQ(RunScript(task, QStringLiteral("CurrentField.asinteger")), QStringLiteral("10"));
    // A field of another data set is no current field; neither survives a new selection.
    auto *other = new TDataNode(Bus());
    other->SetName(QStringLiteral("Other"));
    other->SetMasterNode(Bus()->RootFolder());
    other->CreateDataSetOfClass(QStringLiteral("TMyQuery"));
    static_cast<TMyQuery *>(other->DataSet())->SetDatabaseName(QStringLiteral("TESTDB"));
    static_cast<TMyQuery *>(other->DataSet())->SetSQLText(QStringLiteral("SELECT 1 AS one"));
    other->Open();
    Bus()->SetCurrentField(other->DataSet()->FieldByName(QStringLiteral("one")));
    EXPECT_EQ(Bus()->GetCurrentField()->FieldName(), QStringLiteral("id"));
    Bus()->SetCurrentField(qty);
    Bus()->SelectNode(other);
    EXPECT_EQ(Bus()->GetCurrentField()->FieldName(), QStringLiteral("one"));
    // Closing the bus forgets the current field.
    Bus()->SelectNode(parts);
    Bus()->SetCurrentField(qty);
    Bus()->Close();
    EXPECT_EQ(Bus()->GetCurrentField(), nullptr);

    // The master of the current folder, and no folder without a selection.
    Bus()->SelectNode(nullptr);
    EXPECT_EQ(Bus()->GetCurrentFolder(), nullptr);
    EXPECT_EQ(Bus()->GetCurrentMaster(), nullptr);
    EXPECT_EQ(Bus()->GetCurrentField(), nullptr);
}

// Methods of the bus: tasks by alias as objects, the silent and kiosk switches, the terminal
// test; neighbours and the parent bus by name.
TEST_F(TaskTest, BusMethodsAndNeighbours)
{
    TTask *task = AddTask(QStringLiteral("Caller"));
    TTask *target = AddTask(QStringLiteral("Target"), QStringLiteral("'hit'"));
    target->SetAlias(QStringLiteral("Finder"));
    EXPECT_EQ(Bus()->FindTaskByAlias(QStringLiteral("FINDER")), target);
    EXPECT_EQ(RunScript(task, QStringLiteral("Databus.taskbyalias('finder').execute")),
              QStringLiteral("hit"));
    EXPECT_EQ(Bus()->FindTaskByAlias(QStringLiteral("nobody")), nullptr);

    EXPECT_EQ(RunScript(task, QStringLiteral("Databus.silent")), QStringLiteral("False"));
    std::unique_ptr<TDatabus> parent(TDatabus::CreateNamed(nullptr));
    parent->SetName(QStringLiteral("ParentBus"));
    parent->Style()->SetOptions(TBusStyleOptions{bsoSilent});
    Bus()->SetParentBus(parent.get());
    EXPECT_EQ(RunScript(task, QStringLiteral("Databus.silent")), QStringLiteral("True"));
    EXPECT_EQ(RunScript(task, QStringLiteral("Parent.Name")), QStringLiteral("ParentBus"));
    // The parent's title comes first in the chain, with its version.
    parent->SetTitle(QStringLiteral("Head office"));
    parent->About()->SetVersion(QStringLiteral("2.1"));
    Bus()->SetTitle(QStringLiteral("Branch"));
    EXPECT_EQ(Bus()->GetTitleChain(), QStringLiteral("Head office v. 2.1\nBranch"));
    parent.reset();
    EXPECT_EQ(Bus()->ParentBus(), nullptr);
    EXPECT_FALSE(Bus()->IsSilent());
    EXPECT_EQ(Bus()->GetTitleChain(), QStringLiteral("Branch"));

    // Neighbours in the list of open buses.
    TDatabusList *buses = GetDatabusList();
    ASSERT_NE(buses, nullptr);
    std::unique_ptr<TDatabus> right(TDatabus::CreateNamed(nullptr));
    right->SetName(QStringLiteral("RightOne"));
    buses->Add(Bus());
    buses->Add(right.get());
    EXPECT_EQ(RunScript(task, QStringLiteral("RightBus.Name")), QStringLiteral("RightOne"));
    buses->Remove(right.get());
    buses->Remove(Bus());
}

// Lookups and queries over the nodes.
TEST_F(TaskTest, BusLookupsAndQueries)
{
    TDataNode *parts = Parts();
    parts->SetMasterNode(Bus()->AddFolder(QStringLiteral("Stock"), nullptr));
    ASSERT_EQ(parts->GetTreePath(), QStringLiteral("Stock\\Parts"));
    EXPECT_EQ(Bus()->FindNodeByPath(parts->GetTreePath().toUpper()), parts);
    EXPECT_EQ(Bus()->FindNodeByPath(QStringLiteral("nowhere")), nullptr);
    EXPECT_EQ(Bus()->GetFirstTable(), parts->DataSet());
    EXPECT_TRUE(Bus()->GetFirstTablePath().endsWith(QStringLiteral("/parts")))
        << Bus()->GetFirstTablePath().toStdString();

    // The same node in a copy of the bus is found by its identity.
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    auto *twin = new TDataNode(other.get());
    twin->SetName(QStringLiteral("Twin"));
    twin->Assigning = true;
    twin->SetGUID(parts->GetGUID().toLower());
    twin->Assigning = false;
    EXPECT_EQ(Bus()->FindSameNode(twin), parts);

    EXPECT_EQ(Bus()->GetDatabaseNames(false), QStringList({"TESTDB"}));
    EXPECT_TRUE(Bus()->GetDatabaseNames(true).isEmpty());
    parts->Open();
    EXPECT_EQ(Bus()->GetDatabaseNames(true), QStringList({"TESTDB"}));
    EXPECT_TRUE(Bus()->GetFileDataSetNames().isEmpty());

    bool doIt = true, apply = true;
    Bus()->HasDoItOrApply(doIt, apply);
    EXPECT_FALSE(doIt);
    EXPECT_FALSE(apply);
    parts->SetTaskEvent(nteOnApply, AddTask(QStringLiteral("Apply"), QStringLiteral("1")));
    Bus()->HasDoItOrApply(doIt, apply);
    EXPECT_FALSE(doIt);
    EXPECT_TRUE(apply);

    EXPECT_FALSE(Bus()->HasCachedUpdates());
    EXPECT_FALSE(Bus()->AnySlowToOpen());
    EXPECT_FALSE(Bus()->AnyLatchLocked());
    auto *latch = new TLatch(Bus());
    latch->SetName(QStringLiteral("Seal"));
    EXPECT_TRUE(Bus()->AnyLatchLocked()) << "a latch is made locked";
}

// A node without fields gets persistent fields when the bus makes them all.
TEST_F(TaskTest, MakingAllFieldsPersistent)
{
    IsInteractive = true;
    TDataNode *parts = Parts();
    ASSERT_EQ(parts->DataSet()->FieldCount(), 0);
    Bus()->MakeAllFieldsPersistent();
    EXPECT_EQ(parts->DataSet()->FieldCount(), 3);
    parts->Close();
    EXPECT_EQ(parts->DataSet()->FieldCount(), 3) << "persistent fields stay when closed";
}

// A bus that works on a temporary copy of its file keeps its real path to come back to.
TEST_F(TaskTest, TemporaryPathAndBack)
{
    Bus()->URL()->SetFullPath(QStringLiteral("/srv/buses/stock.zqm"));
    Bus()->UseTempPath(QStringLiteral("/tmp/copy.zqm"));
    EXPECT_TRUE(Bus()->HasState(bsTempPath));
    EXPECT_EQ(Bus()->URL()->FullPath(), QStringLiteral("/tmp/copy.zqm"));
    Bus()->RestoreRealPath();
    EXPECT_FALSE(Bus()->HasState(bsTempPath));
    EXPECT_EQ(Bus()->URL()->FullPath(), QStringLiteral("/srv/buses/stock.zqm"));
}

} // namespace
