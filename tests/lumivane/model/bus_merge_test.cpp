// Merging buses read from real bus files: both sides' nodes survive, the newer release decides
// about existing tasks and refresh rules, clashing names and labels get free ones, a failing
// merge leaves the target as it was; node copies within and across buses.

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

namespace {

// Runs merges and node copies between buses that have gone through real files, so what is compared
// is what saving and loading keep. SetUp writes one base file, and the tests load it to get a
// target, or the source of a copy. Release loads the same file, changes it and reads it back as
// the other side of a merge, which is how both sides come to share identities. The tests then look
// nodes up by label and compare child order, tasks, title and the update counter. The version
// comparison at the end works without files or the fixture.
class BusMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // directory to write to.
        ASSERT_TRUE(m_dir.isValid());
        // The release both sides start from: a shared folder with a child and a task.
        std::unique_ptr<TDatabus> base(TDatabus::CreateNamed(nullptr));
        base->About()->SetVersion(QStringLiteral("1.0.0.0"));
        base->SetTitle(QStringLiteral("Base"));
        TProtoNode *shared = base->AddFolder(QStringLiteral("Shared"), nullptr);
        base->AddFolder(QStringLiteral("Inner"), shared);
        auto *task = new TErrorTrap(base.get());
        task->SetName(QStringLiteral("Greeting"));
        // The identity is set before the save, so buses loaded from the base file hold the task
        // under the same GUID and a merge or copy can recognise it.
        task->NewGUID();
        task->SetTitle(QStringLiteral("Hello"));
        shared->SetTaskEvent(nteOnDoIt, task);
        m_basePath = Save(base.get(), QStringLiteral("base.zqm"));
    }

    // Save() on the URL takes no path, so the path is set on the bus first and stays set
    // afterwards: a bus saved here points at its new file from then on. The check is an EXPECT
    // because gtest's ASSERT macros work only in functions that return void.
    QString Save(TDatabus *bus, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save());
        return path;
    }
    // Each call reads the file anew and hands the caller a separate bus. Two loads of one file
    // share identities but no objects, so a change to one bus does not show in the other.
    std::unique_ptr<TDatabus> Load(const QString &path)
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, path));
        EXPECT_NE(bus->RootFolder(), nullptr);
        return bus;
    }
    /// A second release made from the base file, saved and read back.
    std::unique_ptr<TDatabus> Release(const QString &version,
                                      const std::function<void(TDatabus *)> &change)
    {
        // The version is set before the change runs, so a change could still override it. The
        // counter gives release1.zqm, release2.zqm and so on, which keeps a second release in one
        // test from overwriting the first.
        std::unique_ptr<TDatabus> bus = Load(m_basePath);
        bus->About()->SetVersion(version);
        change(bus.get());
        return Load(Save(bus.get(), QStringLiteral("release%1.zqm").arg(++m_releases)));
    }
    // Lists direct children only, in their order under the master, so the comparisons check
    // position as well as presence. Inner, for example, does not appear among the root folder's
    // labels.
    static QStringList Labels(TProtoNode *master)
    {
        QStringList labels;
        for (TProtoNode *child : master->Children()) labels << child->DisplayLabel();
        return labels;
    }
    // Searches the nodes of the whole bus at any depth and returns the first exact match, or null.
    // Where two nodes bear the same label, the order of the node list decides which one is found.
    static TProtoNode *ByLabel(TDatabus *bus, const QString &label)
    {
        for (TProtoNode *node : bus->Nodes())
            if (node->DisplayLabel() == label) return node;
        return nullptr;
    }

    // gtest builds a new fixture for each test and the directory is removed with it, so tests may
    // reuse file names such as merged.zqm.
    QTemporaryDir m_dir;
    QString m_basePath;
    int m_releases = 0;
    TBusTestScope m_scope;
};

TEST_F(BusMergeTest, ANewerReleaseAddsItsNodesAndKeepsTheUsersOwn)
{
    std::unique_ptr<TDatabus> target = Load(m_basePath);
    // This pointer is used again after the merge: an existing node is updated in place, not
    // replaced by the source's node.
    TProtoNode *shared = ByLabel(target.get(), QStringLiteral("Shared"));
    target->AddFolder(QStringLiteral("Mine"), shared);
    std::unique_ptr<TDatabus> source = Release(QStringLiteral("1.1"), [](TDatabus *bus) {
        TProtoNode *inner = ByLabel(bus, QStringLiteral("Inner"));
        bus->AddFolder(QStringLiteral("Added"), inner);
        bus->AddFolder(QStringLiteral("Top"), nullptr);
        bus->SetTitle(QStringLiteral("Release"));
        static_cast<TErrorTrap *>(bus->FindTaskByName(QStringLiteral("Greeting")))
            ->SetTitle(QStringLiteral("Hello again"));
    });
    // Taken before the merge because the counter goes up by one per completed merge, even for the
    // second one below, which adds no node.
    const quint32 update = target->About()->Update();

    target->MergeFrom(source.get());

    EXPECT_EQ(Labels(target->RootFolder()), (QStringList{"Shared", "Top"}));
    EXPECT_EQ(Labels(shared), (QStringList{"Inner", "Mine"}));
    TProtoNode *inner = ByLabel(target.get(), QStringLiteral("Inner"));
    EXPECT_EQ(Labels(inner), QStringList{"Added"});
    // The added nodes keep their identity: a second merge adds nothing more.
    EXPECT_EQ(ByLabel(target.get(), QStringLiteral("Added"))->GetGUID(),
              ByLabel(source.get(), QStringLiteral("Added"))->GetGUID());
    EXPECT_EQ(target->OwnTitle(), QStringLiteral("Release"));
    EXPECT_EQ(target->FindTaskByName(QStringLiteral("Greeting"))->GetTitle(),
              QStringLiteral("Hello again"));
    EXPECT_EQ(target->About()->Update(), update + 1);
    // The node's task event points at the target's own task, not the source's.
    EXPECT_EQ(shared->TaskEvent(nteOnDoIt), target->FindTaskByName(QStringLiteral("Greeting")));

    const int nodes = int(target->Nodes().size());
    target->MergeFrom(source.get());
    EXPECT_EQ(int(target->Nodes().size()), nodes);
    EXPECT_EQ(target->About()->Update(), update + 2);

    // What was merged is saved and read back whole.
    std::unique_ptr<TDatabus> reread = Load(Save(target.get(), QStringLiteral("merged.zqm")));
    EXPECT_EQ(Labels(ByLabel(reread.get(), QStringLiteral("Shared"))),
              (QStringList{"Inner", "Mine"}));
    // Added lies under Inner, two levels below the root folder's child, so finding it shows that
    // deeper merged nodes are written too.
    EXPECT_NE(ByLabel(reread.get(), QStringLiteral("Added")), nullptr);
}

// With 2.0 against 1.5 the source is the older side. New nodes, new tasks and the title still come
// over; an existing task and an existing refresh rule stay as the target has them.
TEST_F(BusMergeTest, AnOlderReleaseAddsButLeavesTasksAndRefreshRules)
{
    std::unique_ptr<TDatabus> target = Load(m_basePath);
    target->About()->SetVersion(QStringLiteral("2.0"));
    TProtoNode *shared = ByLabel(target.get(), QStringLiteral("Shared"));
    TProtoNode *inner = ByLabel(target.get(), QStringLiteral("Inner"));
    // The target's rule now has one item while the release's is cleared. Had the merge taken over
    // the release's rule, the count checked below would be 0.
    shared->RefreshRule()->Items()->AddComponent(inner);
    std::unique_ptr<TDatabus> source = Release(QStringLiteral("1.5"), [](TDatabus *bus) {
        bus->AddFolder(QStringLiteral("Old news"), nullptr);
        bus->SetTitle(QStringLiteral("Older"));
        static_cast<TErrorTrap *>(bus->FindTaskByName(QStringLiteral("Greeting")))
            ->SetTitle(QStringLiteral("Stale"));
        ByLabel(bus, QStringLiteral("Shared"))->RefreshRule()->Items()->Clear();
        auto *extra = new TErrorTrap(bus);
        extra->SetName(QStringLiteral("Extra"));
        extra->NewGUID();
        bus->Style()->TaskBar()->Items()->AddComponent(extra);
    });

    target->MergeFrom(source.get());

    EXPECT_NE(ByLabel(target.get(), QStringLiteral("Old news")), nullptr);
    EXPECT_EQ(target->OwnTitle(), QStringLiteral("Older"));
    EXPECT_EQ(target->FindTaskByName(QStringLiteral("Greeting"))->GetTitle(),
              QStringLiteral("Hello"));
    // Fatal, because the next line reads item 0 and needs a list that is not empty.
    ASSERT_EQ(shared->RefreshRule()->Items()->Count(), 1);
    EXPECT_EQ(shared->RefreshRule()->Items()->GetComponent(0), inner);
    // A task the target lacks comes over, and the task bar links the target's copy of it.
    TProTask *extra = target->FindTaskByName(QStringLiteral("Extra"));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Bus(), target.get());
    ASSERT_EQ(target->Style()->TaskBar()->Items()->Count(), 1);
    EXPECT_EQ(target->Style()->TaskBar()->Items()->GetComponent(0), extra);
}

TEST_F(BusMergeTest, AnIdentityThatDiffersOnlyInCaseMergesNothing)
{
    std::unique_ptr<TDatabus> target = Load(m_basePath);
    std::unique_ptr<TDatabus> source = Release(QStringLiteral("9.0"), [](TDatabus *bus) {
        bus->AddFolder(QStringLiteral("Never"), nullptr);
    });
    // Identities are written in upper case; the same text in lower case is another bus here.
    source->Assigning = true;
    source->SetGUID(source->GetGUID().toLower());
    source->Assigning = false;
    // These two checks pin the precondition: the identities differ, and by case alone. Without
    // them the test could pass or fail for an unrelated reason.
    ASSERT_NE(source->GetGUID(), target->GetGUID());
    ASSERT_EQ(source->GetGUID().compare(target->GetGUID(), Qt::CaseInsensitive), 0);
    const quint32 update = target->About()->Update();

    target->MergeFrom(source.get());
    // A bus merged into itself is ignored as well. The unchanged counter below covers both calls,
    // since a merge that goes ahead counts even when it adds nothing.
    target->MergeFrom(target.get());

    EXPECT_EQ(ByLabel(target.get(), QStringLiteral("Never")), nullptr);
    EXPECT_EQ(target->About()->Update(), update);
}

TEST_F(BusMergeTest, ClashingNamesAndLabelsGetFreeOnes)
{
    std::unique_ptr<TDatabus> target = Load(m_basePath);
    // The user's own node bears the name and the label the release's new node will have.
    TProtoNode *mine = target->AddFolder(QStringLiteral("Orders"), nullptr);
    std::unique_ptr<TDatabus> source = Release(QStringLiteral("1.1"), [&](TDatabus *bus) {
        TProtoNode *theirs = bus->AddFolder(QStringLiteral("Orders"), nullptr);
        // Both buses start from the same file and so give the new folder the same name, which is
        // the clash this test needs. An ASSERT in a lambda leaves the lambda only; the test itself
        // runs on.
        ASSERT_EQ(theirs->Name(), mine->Name());
    });

    target->MergeFrom(source.get());

    // The release's nodes take the places they have there, ahead of the user's own.
    EXPECT_EQ(Labels(target->RootFolder()), (QStringList{"Shared", "Orders(1)", "Orders"}));
    TProtoNode *merged = ByLabel(target.get(), QStringLiteral("Orders(1)"));
    ASSERT_NE(merged, nullptr);
    EXPECT_NE(merged->Name(), mine->Name());
    // The newcomer takes another name, so looking up the old name still leads to the user's node.
    EXPECT_EQ(target->FindNodeByName(mine->Name()), mine);
}

TEST_F(BusMergeTest, AFailingMergeLeavesTheTargetAsItWas)
{
    std::unique_ptr<TDatabus> target = Load(m_basePath);
    // This folder clashes with the release's Orders, so the merge has to relabel the copy. That
    // sends bcNodeRelabelled, on which the client below throws while the merge is under way.
    target->AddFolder(QStringLiteral("Orders"), nullptr);
    target->SetTitle(QStringLiteral("Mine"));
    std::unique_ptr<TDatabus> source = Release(QStringLiteral("1.1"), [](TDatabus *bus) {
        bus->SetTitle(QStringLiteral("Theirs"));
        bus->AddFolder(QStringLiteral("Orders"), nullptr);
    });
    const QString guid = target->GetGUID();
    const quint32 update = target->About()->Update();
    // A window that fails while it hears of the relabelled copy.
    bool failing = true;
    TBusClient client(target.get(), [&](TDatabus *, int code, TObject *) {
        if (failing && code == bcNodeRelabelled) throw Exception(QStringLiteral("window failed"));
    });

    EXPECT_THROW(target->MergeFrom(source.get()), Exception);
    failing = false;

    EXPECT_EQ(Labels(target->RootFolder()), (QStringList{"Shared", "Orders"}));
    EXPECT_EQ(Labels(ByLabel(target.get(), QStringLiteral("Shared"))), QStringList{"Inner"});
    EXPECT_EQ(target->OwnTitle(), QStringLiteral("Mine"));
    EXPECT_EQ(target->GetGUID(), guid);
    EXPECT_EQ(target->About()->Update(), update);
    EXPECT_EQ(target->About()->Version(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(target->URL()->FullPath(), m_basePath);
    // The merging state must be cleared on the way out through the exception too, not just after a
    // merge that succeeds.
    EXPECT_FALSE(target->HasState(bsMerging));
    // Fatal, since with no task the comparison below could pass as null against null.
    ASSERT_NE(target->FindTaskByName(QStringLiteral("Greeting")), nullptr);
    EXPECT_EQ(ByLabel(target.get(), QStringLiteral("Shared"))->TaskEvent(nteOnDoIt),
              target->FindTaskByName(QStringLiteral("Greeting")));
    // The bus still merges once the window is well again.
    target->MergeFrom(source.get());
    // The result matches that of a merge which never failed, so the first attempt left no
    // half-merged Orders behind and the source can still be merged from.
    EXPECT_EQ(Labels(target->RootFolder()), (QStringList{"Shared", "Orders(1)", "Orders"}));
}

TEST_F(BusMergeTest, ACopyInItsOwnBusGetsANewIdentityAndKeepsItsTasks)
{
    std::unique_ptr<TDatabus> bus = Load(m_basePath);
    TProtoNode *shared = ByLabel(bus.get(), QStringLiteral("Shared"));
    TProtoNode *copy =
        bus->CopyNodeFrom(bus.get(), shared, bus->RootFolder(), nullptr, nullptr, true, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetGUID(), shared->GetGUID());
    // The copy lands beside the original, where the label Shared is taken, and becomes Shared(1).
    // Its child stays Inner because it has a different master.
    EXPECT_EQ(copy->DisplayLabel(), QStringLiteral("Shared(1)"));
    EXPECT_EQ(Labels(copy), QStringList{"Inner"});
    // Two nodes are labelled Inner by now, and ByLabel returns the first in the node list. The
    // check relies on that being the original: if the copy came first, it would be compared with
    // itself and fail.
    EXPECT_NE(copy->Children().first()->GetGUID(),
              ByLabel(bus.get(), QStringLiteral("Inner"))->GetGUID());
    EXPECT_EQ(copy->TaskEvent(nteOnDoIt), bus->FindTaskByName(QStringLiteral("Greeting")));
    // Within one bus the copy points at the same task object, so the count stays at the one task
    // from the base file.
    EXPECT_EQ(bus->Tasks().size(), 1);
}

TEST_F(BusMergeTest, ACopyIntoAnotherBusBringsItsTasksAlong)
{
    std::unique_ptr<TDatabus> source = Load(m_basePath);
    std::unique_ptr<TDatabus> target(TDatabus::CreateNamed(nullptr));
    TProtoNode *shared = ByLabel(source.get(), QStringLiteral("Shared"));
    TProtoNode *copy = target->CopyNodeFrom(source.get(), shared, target->RootFolder(), nullptr,
                                            nullptr, true, target.get());
    // The target does not hold this identity yet, so the copy may keep it, unlike a copy within
    // its own bus.
    EXPECT_EQ(copy->GetGUID(), shared->GetGUID());
    TProTask *task = copy->TaskEvent(nteOnDoIt);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Bus(), target.get());
    // The target has its own task object under the source's GUID. That shared GUID sits beside a
    // count that stays at 1 after the second copy, whose event points at this same object.
    EXPECT_EQ(task->GetGUID(), source->FindTaskByName(QStringLiteral("Greeting"))->GetGUID());
    EXPECT_EQ(Labels(copy), QStringList{"Inner"});
    // A second copy of the same node cannot keep the identity the target now holds.
    TProtoNode *again = target->CopyNodeFrom(source.get(), shared, target->RootFolder(), nullptr,
                                             nullptr, false, target.get());
    EXPECT_NE(again->GetGUID(), shared->GetGUID());
    EXPECT_EQ(again->TaskEvent(nteOnDoIt), task);
    EXPECT_EQ(target->Tasks().size(), 1);
}

TEST_F(BusMergeTest, DeletingANodeFreesItsSubtreeAndClearsTheReference)
{
    std::unique_ptr<TDatabus> bus = Load(m_basePath);
    TProtoNode *shared = ByLabel(bus.get(), QStringLiteral("Shared"));
    const int before = int(bus->Nodes().size());
    bus->DeleteNode(shared);
    // DeleteNode takes the pointer by reference and nulls it, so the caller keeps no dangling
    // pointer to the freed node.
    EXPECT_EQ(shared, nullptr);
    // Two nodes go: Shared and its child Inner.
    EXPECT_EQ(int(bus->Nodes().size()), before - 2);
    EXPECT_EQ(ByLabel(bus.get(), QStringLiteral("Inner")), nullptr);
    EXPECT_FALSE(bus->HasState(bsRebuilding));
}

TEST(BusVersionTest, VersionsCompareByFourParts)
{
    // There is no fixture here, so the test registers the bus classes itself before it creates a
    // bus.
    RegisterBusClasses();
    std::unique_ptr<TDatabus> a(TDatabus::CreateNamed(nullptr));
    std::unique_ptr<TDatabus> b(TDatabus::CreateNamed(nullptr));
    struct Case {
        const char *A;
        const char *B;
        int Sign;
    };
    for (const Case &c : {Case{"1.2", "1.10", -1}, Case{"2.0", "1.9.9.9", 1},
                          Case{"1.0.0.0", "1", 0}, Case{"1.0.0.0.7", "1.0.0.0.1", 0}}) {
        a->About()->SetVersion(QString::fromLatin1(c.A));
        b->About()->SetVersion(QString::fromLatin1(c.B));
        const int result = TDatabus::CompareAboutVersion(a.get(), b.get());
        // Reduces the result to -1, 0 or 1, so the test depends on the sign and not on the size: a
        // result of 3 gives 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.Sign) << c.A << " vs " << c.B;
    }
    // A null bus on the right compares as equal, even though the left one still holds the version
    // from the last case.
    EXPECT_EQ(TDatabus::CompareAboutVersion(a.get(), nullptr), 0);
}

} // namespace
