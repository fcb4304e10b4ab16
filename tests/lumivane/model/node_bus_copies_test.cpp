// Nodes copied into other buses over a real database: a node opened as a bus of its own, a node
// tree copied as client-table nodes with their data files, and replicator chains.

#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace {

/// What the replicator chain needs of the replication task: its target node, source and field
/// mappings (the task kind itself belongs to the script subsystem).
class TReplicator : public TProTask {
    LV_CLASS(TReplicator)

public:
    explicit TReplicator(TComponent *owner) : TProTask(owner) {}
    TDataNode *Target() const { return m_target; }
    void SetTarget(TDataNode *value) { m_target = value; }
    QString SourceURL() const { return m_sourceURL; }
    void SetSourceURL(const QString &value) { m_sourceURL = value; }
    TStrings *Mappings() const { return m_mappings.get(); }
    // Copies the lines into the task's own list, so the caller keeps ownership of what it passes
    // in; null empties the list.
    void SetMappings(TStrings *value)
    {
        if (value)
            m_mappings->Assign(*value);
        else
            m_mappings->Clear();
    }

private:
    // A plain pointer: the task neither owns the node nor deletes it.
    TDataNode *m_target = nullptr;
    QString m_sourceURL;
    std::unique_ptr<TStringList> m_mappings = std::make_unique<TStringList>();
};

// The class sits in an unnamed namespace, so model code cannot call its setters directly. The
// values the tests read back from a replicator get in through these published names, which makes
// their spelling part of the contract with MakeReplicators.
LV_PUBLISHED(TReplicator, TProTask)
{
    c.Prop("Target", &Self::Target, &Self::SetTarget);
    c.Prop("SourceURL", &Self::SourceURL, &Self::SetSourceURL);
    c.Prop("Mappings", &Self::Mappings, &Self::SetMappings);
}

// Adds to the base fixture a second, empty bus to copy into and a temporary folder for the data
// files that copies are written to. Nodes are built in the base's Bus(), which serves as the
// source.
class NodeBusCopiesTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_target.reset(TDatabus::CreateNamed(nullptr));
    }
    void TearDown() override
    {
        // The target bus goes first, while whatever the base fixture set up is still there for its
        // nodes and data sets.
        m_target.reset();
        // Runs after each test, including those that never register the class.
        // ReplicatorChainSkipsNodesThatMakeNone starts by expecting nothing to be made, which a
        // registration left over from another test could spoil.
        UnRegisterClass(TReplicator::StaticClassInfo());
        NodeRecordTest::TearDown();
    }
    // Gives the names in the data set's own order, so comparing against a list checks the field
    // order too.
    static QStringList FieldNames(TDataNode *node)
    {
        QStringList names;
        for (TField *field : node->DataSet()->Fields()) names << field->FieldName();
        return names;
    }

    // Qt removes the folder with its files when the fixture is destroyed, which is after TearDown
    // has freed the target bus and the copies open over those files.
    QTemporaryDir m_files;
    std::unique_ptr<TDatabus> m_target;
};

// The flag chooses the extension and the last argument the folder: an empty folder gives the bare
// file name, and a null node gives an empty string even when a folder is passed.
TEST_P(NodeBusCopiesTest, CopyFileNamesFollowTheProfileKey)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    const QString key = parts->GetProfileKey();
    // With an empty key the comparisons below would hold for a bare extension and prove little.
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(GetCopyFileName(parts, false, QString()), key + QStringLiteral(".xml"));
    EXPECT_EQ(GetCopyFileName(parts, true, QString()), key + QStringLiteral(".zqc"));
    EXPECT_EQ(GetCopyFileName(parts, false, QStringLiteral("/data/cards")),
              QStringLiteral("/data/cards/") + key + QStringLiteral(".xml"));
    EXPECT_TRUE(GetCopyFileName(nullptr, false, QStringLiteral("/x")).isEmpty());
}

TEST_P(NodeBusCopiesTest, TreeIsCopiedAsClientTableNodes)
{
    TProtoNode *folder = Bus()->AddFolder(QStringLiteral("Stock"), nullptr);
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"), folder);
    parts->SetDisplayLabel(QStringLiteral("All parts"));
    parts->Open();
    // Changed on the field in the open data set, not in the table, so finding "Count" on the copy
    // shows that field labels travel with the node.
    parts->DataSet()->FieldByName(QStringLiteral("qty"))->SetDisplayLabel(QStringLiteral("Count"));
    // Gives the source folder a style option that is set, so that the empty options on the copy
    // show that styles are left behind.
    folder->Style()->SetOptions(TNodeStyleOptions::FromBits(1));

    // The last argument decides the depth: false takes the children along, as here, and true
    // copies the node alone, as in the second half of the test.
    TProtoNode *copy = CopyTreeToBus(folder, m_target.get(), m_files.path(), false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), folder->Name()) << "copies keep the component names";
    EXPECT_EQ(copy->DisplayLabel(), QStringLiteral("Stock"));
    EXPECT_TRUE(copy->Style()->Options().IsEmpty());
    ASSERT_EQ(copy->Children().size(), 1);
    TDataNode *card = copy->Children().first()->AsDataNode();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Name(), QStringLiteral("Parts"));
    EXPECT_EQ(card->DisplayLabel(), QStringLiteral("All parts"));
    EXPECT_NE(dynamic_cast<TClientTable *>(card->DataSet()), nullptr);
    EXPECT_TRUE(card->RefreshRule()->This().IsEmpty());
    EXPECT_EQ(FieldNames(card),
              (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("qty")}));
    EXPECT_EQ(card->DataSet()->FieldByName(QStringLiteral("qty"))->DisplayLabel(),
              QStringLiteral("Count"));
    // The file is named by the profile key of the source node, not by that of the copy.
    const QString file = GetCopyFileName(parts, false, m_files.path());
    EXPECT_TRUE(QFileInfo(file).isFile()) << "the new data file is written";
    EXPECT_TRUE(card->IsOpen()) << "the copy opens over its file";

    // Only the node itself.
    std::unique_ptr<TDatabus> single(TDatabus::CreateNamed(nullptr));
    TProtoNode *alone = CopyTreeToBus(folder, single.get(), m_files.path(), true);
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(alone->Children().isEmpty());
    // The count is that of the copied folder; the bus's own root folder is not part of it.
    EXPECT_EQ(single->CountVisibleNodes(), 1);
}

// The target bus decides the kind of data file: once it has a login digest, the copy goes to the
// ".zqc" name instead of ".xml", although CopyTreeToBus gets no argument for it.
TEST_P(NodeBusCopiesTest, ABusWithALoginGetsProtectedDataFiles)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    // Has to precede the copy, because the kind of file is settled while the copy is being made.
    m_target->SetLoginDigest(QStringLiteral("ann"), QStringLiteral("secret"));
    ASSERT_TRUE(m_target->HasLoginDigest());
    TProtoNode *copy = CopyTreeToBus(parts, m_target.get(), m_files.path(), true);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(QFileInfo(GetCopyFileName(parts, true, m_files.path())).isFile());
    // No plain file under the same key may be left beside the protected one.
    EXPECT_FALSE(QFileInfo(GetCopyFileName(parts, false, m_files.path())).exists());
}

// The free copy and the node's own copy are one: both keep the name when it is free, take a
// new one when the target bus holds it already, and give a writable copy over a new file.
TEST_P(NodeBusCopiesTest, ACopyTakesANewNameWhereItsOwnIsTaken)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->Open();
    // The folder is labelled "Shelf" but named "Parts", so the clash is over the component name
    // and not over the label.
    TProtoNode *taken = m_target->AddFolder(QStringLiteral("Shelf"), nullptr);
    taken->SetName(QStringLiteral("Parts"));
    const QString file = GetCopyFileName(parts, false, m_files.path());

    TDataNode *copy = parts->CopyToBus(m_target.get(), nullptr, true, QStringLiteral("Copy"), file);
    ASSERT_NE(copy, nullptr);
    // Only the difference matters here; the new name itself is not fixed by the test.
    EXPECT_NE(copy->Name(), QStringLiteral("Parts"));
    // The name still leads to the folder, so the newcomer gave way and the earlier holder was not
    // renamed.
    EXPECT_EQ(m_target->FindNodeByName(QStringLiteral("Parts")), taken);
    EXPECT_EQ(FieldNames(copy),
              (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("qty")}));
    EXPECT_TRUE(copy->IsOpen()) << "the copy opens over its new file";
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(copy->DataSet()->FieldByName(QStringLiteral("id"))->ReadOnly());

    // Through the free function: the same node, the data set named in the bus.
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    // This bus is empty, so the name "Parts" is free and the copy keeps it. A file name of its own
    // keeps this copy apart from the data file of the first one.
    TProtoNode *again = CopyToBus(parts, other.get(), nullptr, true, QStringLiteral("Again"),
                                  m_files.filePath(QStringLiteral("again.xml")));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Name(), QStringLiteral("Parts"));
    ASSERT_NE(again->AsDataNode(), nullptr);
    EXPECT_EQ(FieldNames(again->AsDataNode()), FieldNames(copy));
    EXPECT_FALSE(again->AsDataNode()->DataSet()->Name().isEmpty());
}

// The source holds First, Folder, Query and Last in that order. The folder and the query each fall
// between nodes that do get a replicator, so the chain must link First straight to Last.
TEST_P(NodeBusCopiesTest, ReplicatorChainSkipsNodesThatMakeNone)
{
    TDataNode *first = AddTable(QStringLiteral("First"), QStringLiteral("parts"));
    Bus()->AddFolder(QStringLiteral("Folder"), nullptr);
    TDataNode *query = AddQuery(QStringLiteral("Query"), QStringLiteral("SELECT * FROM parts"));
    TDataNode *last = AddTable(QStringLiteral("Last"), QStringLiteral("parts"));
    ASSERT_TRUE(query->GetTableName().isEmpty()) << "a query has no table to fill";

    EXPECT_EQ(Bus()->MakeReplicators(QStringLiteral("/backup")), nullptr)
        << "without the task class nothing is made";
    EXPECT_TRUE(Bus()->Tasks().isEmpty());

    // Registered only now, so the calls above show that a missing class gives null and leaves no
    // half-made tasks in the bus.
    RegisterClass(TReplicator::StaticClassInfo());
    auto *head = dynamic_cast<TReplicator *>(Bus()->MakeReplicators(QStringLiteral("/backup")));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Target(), first);
    // The address ends in the table name, "parts", and not in the node name, "First".
    EXPECT_EQ(head->SourceURL(), QStringLiteral("/backup/parts"));
    // Each mapping is a "target=source" style line pairing a field with the field of the same
    // name.
    EXPECT_TRUE(head->Mappings()->IndexOf(QStringLiteral("name=name")) >= 0);
    EXPECT_TRUE(head->Mappings()->IndexOf(QStringLiteral("qty=qty")) >= 0);
    // The chain is linked through AfterExecute: each replicator holds the next one there and the
    // last holds null.
    auto *next = dynamic_cast<TReplicator *>(head->AfterExecute());
    ASSERT_NE(next, nullptr) << "the query node is passed over, the chain goes on";
    EXPECT_EQ(next->Target(), last);
    EXPECT_EQ(next->AfterExecute(), nullptr);
    // Four nodes were added, and the folder and the query make no task, which leaves two.
    EXPECT_EQ(Bus()->Tasks().size(), 2);

    // The class is registered by now, so null here comes from the bus having no nodes to
    // replicate.
    std::unique_ptr<TDatabus> empty(new TDatabus(nullptr));
    EXPECT_EQ(empty->MakeReplicators(QStringLiteral("/backup")), nullptr);
}

// Making a replicator opens its node; a node its tasks free on the way is passed over.
TEST_P(NodeBusCopiesTest, ANodeFreedWhileTheChainIsMadeIsPassedOver)
{
    TDataNode *first = AddTable(QStringLiteral("First"), QStringLiteral("parts"));
    TDataNode *doomed = AddTable(QStringLiteral("Doomed"), QStringLiteral("parts"));
    TDataNode *last = AddTable(QStringLiteral("Last"), QStringLiteral("parts"));
    TRecordTask *opened = AddTask(QStringLiteral("Opened"));
    // Captures the variable by reference and nulls it after the delete. The test can then tell
    // that the task ran, and it is not left with a pointer to a freed node.
    opened->Action = [&doomed] {
        delete doomed;
        doomed = nullptr;
    };
    // Opening First frees Doomed, the next node in line, while MakeReplicators is still at work. A
    // walk over node pointers gathered beforehand would go on to use the freed node.
    first->SetTaskEvent(nteAfterOpen, opened);
    RegisterClass(TReplicator::StaticClassInfo());
    auto *head = dynamic_cast<TReplicator *>(Bus()->MakeReplicators(QStringLiteral("/backup")));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Target(), first);
    EXPECT_EQ(doomed, nullptr) << "the node's task ran";
    auto *next = dynamic_cast<TReplicator *>(head->AfterExecute());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Target(), last);
}

TEST_P(NodeBusCopiesTest, NodeOpensAsABusOfItsOwn)
{
    TProtoNode *orders = Bus()->AddFolder(QStringLiteral("Orders"), nullptr);
    Bus()->AddFolder(QStringLiteral("Lines"), orders);
    TProtoNode *other = Bus()->AddFolder(QStringLiteral("Other"), nullptr);
    // Switched on in the source so that finding it off in the new bus shows a deliberate change,
    // and finding it still on here at the end shows that the source was not touched.
    Bus()->Style()->SetSaveOnExit(true);
    // Master pages must be showing beforehand, or their absence in the new bus would say nothing
    // about OpenAsBus.
    ASSERT_TRUE(Bus()->AreMasterPagesShown());

    // The caller owns the returned bus. It holds nodes of its own, which is why the twins below
    // are looked up by name.
    std::unique_ptr<TDatabus> window(OpenAsBus(orders, nullptr));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->AreMasterPagesShown());
    EXPECT_EQ(window->Style()->MainPanel()->Panels(), spSecond);
    EXPECT_FALSE(window->Permission()->Standalone());
    EXPECT_FALSE(window->Style()->SaveOnExit());
    EXPECT_FALSE(window->Style()->SaveQuery());
    EXPECT_FALSE(window->ContentChanged()) << "the hash is taken after the changes";
    TProtoNode *twin = window->FindNodeByName(orders->Name());
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(twin->Visible());
    TProtoNode *otherTwin = window->FindNodeByName(other->Name());
    ASSERT_NE(otherTwin, nullptr);
    EXPECT_FALSE(otherTwin->Visible()) << "only the node's subtree shows";
    EXPECT_TRUE(Bus()->Style()->SaveOnExit()) << "the source bus is untouched";
}

TEST_P(NodeBusCopiesTest, ExtractShowsOnlyTheSubtreeFilteredToTheCurrentRecord)
{
    TProtoNode *shop = Bus()->AddFolder(QStringLiteral("Shop"), nullptr);
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"), shop);
    TProtoNode *other = Bus()->AddFolder(QStringLiteral("Other"), nullptr);
    parts->Open();
    // Moves the source to its third record: id 3 is "axle" in the order bolt, nut, axle, cog,
    // gear. The extract takes its filter from this position.
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 3));

    std::unique_ptr<TDatabus> copy(ExtractToBus(parts, nullptr));
    ASSERT_NE(copy, nullptr);
    TDataNode *twin = copy->FindDataNodeByName(parts->Name());
    ASSERT_NE(twin, nullptr);
    EXPECT_FALSE(twin->Data()->StoredFilter().isEmpty());
    // The filter is already stored in the copy, so opening it is enough to get the single row.
    twin->Open();
    EXPECT_EQ(Names(twin), QStringLiteral("axle")) << "only the record current in the source";
    EXPECT_FALSE(twin->Data()->Permission()->Insert()->IsGranted());
    EXPECT_FALSE(copy->FindNodeByName(other->Name())->Visible());
    EXPECT_FALSE(copy->FindNodeByName(shop->Name())->Visible()) << "the master is hidden";
    EXPECT_TRUE(twin->Visible());
    EXPECT_EQ(Names(parts), QStringLiteral("bolt,nut,axle,cog,gear")) << "the source is unfiltered";
}

// Hiding the master pages turns page 2 into 7 but leaves 5 as it is. Showing them again sets the
// page to 0, so the 2 from before is not brought back.
TEST_P(NodeBusCopiesTest, MasterPagesComeAndGo)
{
    TMainPanelSetup *panel = Bus()->Style()->MainPanel();
    panel->SetPageMaster(2);
    Bus()->ShowMasterPages(false);
    EXPECT_EQ(panel->PageMaster(), 7);
    EXPECT_EQ(panel->PageDetail(), 0);
    EXPECT_FALSE(Bus()->AreMasterPagesShown());
    EXPECT_FALSE(Bus()->Style()->Tabset2()->Visible());
    Bus()->ShowMasterPages(true);
    EXPECT_TRUE(Bus()->AreMasterPagesShown());
    EXPECT_EQ(panel->PageMaster(), 0);

    panel->SetPageMaster(5);
    Bus()->ShowMasterPages(false);
    EXPECT_EQ(panel->PageMaster(), 5);
}

// Instantiated for SQLite alone, unlike LV_MODEL_DB_DRIVERS, which adds Firebird. The driver's
// name becomes the suffix of each test name.
INSTANTIATE_TEST_SUITE_P(Sqlite, NodeBusCopiesTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
