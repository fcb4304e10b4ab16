// The plain component lists of a bus: members in order, dropped when freed, read as nodes, data
// nodes, tasks or field extensions (another class is an invalid typecast), named with objects.

#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/model/nodes/inner_list.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class InnerListTest : public NodeRecordTest {};

TEST_P(InnerListTest, MembersAsNodesTasksAndFields)
{
    TProtoNode *folder = Bus()->AddFolder(QStringLiteral("Folder"), nullptr);
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TRecordTask *task = AddTask(QStringLiteral("Job"));

    TNodeList nodes;
    EXPECT_TRUE(nodes.IsEmpty());
    EXPECT_EQ(nodes.FirstNode(), nullptr);
    nodes.append(folder);
    nodes.append(parts);
    EXPECT_EQ(nodes.Count(), 2);
    EXPECT_EQ(nodes.FirstNode(), folder);
    EXPECT_EQ(nodes.GetNode(1), parts);
    EXPECT_EQ(nodes.GetDataNode(0), nullptr) << "a folder is no data node";
    EXPECT_EQ(nodes.GetDataNode(1), parts);
    EXPECT_THROW(nodes.GetTask(0), EInvalidCast);
    EXPECT_THROW(nodes.GetFieldExt(1), EInvalidCast);
    EXPECT_EQ(nodes.GetNode(5), nullptr) << "outside the list";

    TStringList names;
    EXPECT_TRUE(nodes.FillNames(names));
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(1), QStringLiteral("Parts"));
    EXPECT_EQ(names.Objects(1), parts);
    EXPECT_EQ(nodes.Strings()->Count(), 2);
    TNodeList empty;
    EXPECT_FALSE(empty.FillNames(names));

    TTaskList tasks;
    tasks.append(task);
    EXPECT_EQ(tasks.GetTask(0), task);
    EXPECT_THROW(tasks.GetNode(0), EInvalidCast);

    parts->Open();
    // A list of field extensions reads their fields.
    class TExtList : public TInnerListOf<TFieldExt> {
    } exts;
    for (TFieldExt *ext : parts->FieldExts()) exts.append(ext);
    ASSERT_EQ(exts.Count(), 3);
    EXPECT_EQ(exts.GetFieldName(1), QStringLiteral("name"));
    EXPECT_EQ(exts.GetField(2), parts->DataSet()->FieldByName(QStringLiteral("qty")));
}

TEST_P(InnerListTest, FreedMembersLeaveTheList)
{
    TProtoNode *first = Bus()->AddFolder(QStringLiteral("First"), nullptr);
    TProtoNode *second = Bus()->AddFolder(QStringLiteral("Second"), nullptr);
    TNodeList nodes;
    nodes.append(first);
    nodes.append(second);
    delete first;
    ASSERT_EQ(nodes.Count(), 1);
    EXPECT_EQ(nodes.FirstNode(), second);
    EXPECT_EQ(nodes.Strings()->Count(), 1);

    // The bus forgets a freed task in its task list and on its task stack.
    TRecordTask *task = AddTask(QStringLiteral("Job"));
    EXPECT_TRUE(Bus()->Tasks().contains(task));
    Bus()->PushTask(task);
    Bus()->PushTask(task);
    EXPECT_EQ(Bus()->TaskStack().size(), 2);
    Bus()->PopTask(task);
    EXPECT_EQ(Bus()->TaskStack().size(), 1);
    delete task;
    EXPECT_FALSE(Bus()->Tasks().contains(task));
    EXPECT_TRUE(Bus()->TaskStack().isEmpty());
    EXPECT_FALSE(Bus()->Nodes().contains(first));
    EXPECT_TRUE(Bus()->Nodes().contains(second));
}

// The bus keeps its lists itself: listing a node makes it no free notification partner, where a
// watched list does (a bus of many nodes would otherwise load and close in quadratic time).
TEST_P(InnerListTest, ABusListWatchesNoMemberAWatchedListDoes)
{
    TProtoNode *folder = Bus()->AddFolder(QStringLiteral("Folder"), nullptr);
    ASSERT_TRUE(Bus()->Nodes().contains(folder));
    EXPECT_FALSE(folder->InState(csFreeNotification)) << "listed by the bus, watched by nobody";
    TNodeList kept(ilkByOwner);
    kept.append(folder);
    EXPECT_FALSE(folder->InState(csFreeNotification));
    kept.removeAt(0);
    EXPECT_TRUE(kept.IsEmpty());
    TNodeList watched;
    watched.append(folder);
    EXPECT_TRUE(folder->InState(csFreeNotification));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, InnerListTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
