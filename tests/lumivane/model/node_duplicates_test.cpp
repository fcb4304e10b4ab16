// Copies of a node inside its bus (new identities, free labels, whole subtrees, never a copy of
// the copy) and shortcuts to a node: which file the shortcut opens and how a failure is told.

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace {

// Runs the duplicating and shortcut calls of nodes on a small bus without a database: Orders holds
// Lines, which holds Items. A bus client listens for the code sent when a node is duplicated and
// collects the nodes reported, while a prompter double records the messages that would have been
// shown. The duplicate tests compare trees of labels and look at identities. The shortcut tests
// save the bus to a temporary folder, have a node write the file its shortcut opens, and read that
// file back as a bus. Hooks and flags that outlive a test are put back in TearDown.
class NodeDuplicatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBusClasses();
        SetClosingFlag(false);
        // The flag outlives the test, so its old value is kept for TearDown to restore.
        m_wasInteractive = IsInteractive;
        // The local user holds the view rights of the nodes.
        IsInteractive = true;
        ASSERT_TRUE(m_dir.isValid());
        prompts = TPrompterDouble::Install();
        bus.reset(TDatabus::CreateNamed(nullptr));
        orders = bus->AddFolder(QStringLiteral("Orders"), nullptr);
        lines = bus->AddFolder(QStringLiteral("Lines"), orders);
        items = bus->AddFolder(QStringLiteral("Items"), lines);
        // Connected after the three folders are added, and it keeps only code 54, so the list
        // holds nothing but reported duplicates.
        client = std::make_unique<TBusClient>(bus.get(), [this](TDatabus *, int code, TObject *s) {
            if (code == 54) duplicated.append(s);
        });
    }
    void TearDown() override
    {
        // The client refers to the bus, so it has to go first.
        client.reset();
        bus.reset();
        // The hooks are shared beyond this test and may hold a lambda that captured a test's local
        // variables by reference; a later call would reach variables that are gone.
        DialogServices().CreateDesktopShortcut = nullptr;
        DialogServices().CreateStartMenuShortcut = nullptr;
        TPrompterDouble::Uninstall();
        IsInteractive = m_wasInteractive;
    }

    // Lists the direct children only, in their order under the master; Tree goes deeper.
    static QStringList Labels(const TProtoNode *master)
    {
        QStringList labels;
        for (TProtoNode *child : master->Children()) labels << child->DisplayLabel();
        return labels;
    }
    /// The labels of the subtree below node, depth first, indented by level.
    static QStringList Tree(TProtoNode *node, const QString &indent = QString())
    {
        QStringList lines;
        for (TProtoNode *child : node->Children()) {
            lines << indent + child->DisplayLabel();
            lines << Tree(child, indent + QStringLiteral("  "));
        }
        return lines;
    }
    // Gives the bus a path and writes it there. Shortcut files are placed in the same folder, so a
    // test that needs one beside the bus file calls this first. The check is an EXPECT because a
    // fatal assertion cannot be used in a function that returns a value.
    QString SaveBus(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save());
        return path;
    }
    // A file that cannot be opened gives an empty array.
    static QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    bool m_wasInteractive = false;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
    std::unique_ptr<TBusClient> client;
    QList<TObject *> duplicated;
    // The bus owns these nodes; the pointers are good only until TearDown resets it.
    TProtoNode *orders = nullptr;
    TProtoNode *lines = nullptr;
    TProtoNode *items = nullptr;
};

TEST_F(NodeDuplicatesTest, ADuplicateIsANewSiblingWithItsWholeSubtree)
{
    TProtoNode *copy = orders->Duplicate();

    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MasterNode(), bus->RootFolder());
    EXPECT_EQ(Labels(bus->RootFolder()), (QStringList{"Orders", "Orders(1)"}));
    EXPECT_EQ(Tree(copy), (QStringList{"Lines", "  Items"}));
    EXPECT_EQ(Tree(orders), (QStringList{"Lines", "  Items"}));
    // Every node of the copy has an identity of its own.
    QList<TProtoNode *> subtree;
    copy->CollectSubtree(subtree);
    // CollectSubtree counts the node itself: Orders(1), Lines and Items.
    ASSERT_EQ(subtree.size(), 3);
    for (TProtoNode *node : subtree) {
        EXPECT_FALSE(node->GetGUID().isEmpty());
        // Looking up an identity must lead back to the very node it was read from, which fails if
        // a copy shares its identity with the original.
        EXPECT_EQ(bus->FindNode(node->GetGUID()), node);
    }
    EXPECT_NE(copy->GetGUID(), orders->GetGUID());
    // A second duplicate takes the next free label.
    orders->Duplicate();
    EXPECT_EQ(Labels(bus->RootFolder()), (QStringList{"Orders", "Orders(1)", "Orders(2)"}));
}

// The copy is put among the children that are being copied. It must hold what Orders had before
// the call, Lines and Items, and no further Orders inside it, or copying would meet its own
// result.
TEST_F(NodeDuplicatesTest, ADuplicateAsChildHoldsTheSubtreeButNotItself)
{
    TProtoNode *copy = orders->DuplicateAsChild();

    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MasterNode(), orders);
    EXPECT_EQ(Tree(orders), (QStringList{"Lines", "  Items", "Orders", "  Lines", "    Items"}));
    // The root folder, the three nodes and their three copies.
    EXPECT_EQ(bus->Nodes().size(), 1 + 3 + 3);
}

TEST_F(NodeDuplicatesTest, DuplicateAsLabelsTheCopyAndTellsTheClients)
{
    struct Case {
        QString label;
        QString expected;
    };
    // The cases build on each other in one bus, so their order matters. "Archive" is free and used
    // as it is. An empty label falls back to the node's own, "Lines", which is taken and becomes
    // "Lines(1)". Asking for "Lines" outright then finds both taken and gets "Lines(2)".
    const Case cases[] = {{QStringLiteral("Archive"), QStringLiteral("Archive")},
                          {QString(), QStringLiteral("Lines(1)")},
                          {QStringLiteral("Lines"), QStringLiteral("Lines(2)")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        duplicated.clear();
        TProtoNode *copy = lines->DuplicateAs(c.label, false);
        EXPECT_EQ(copy->DisplayLabel(), c.expected);
        EXPECT_EQ(copy->MasterNode(), orders);
        // One report per call, for the top of the copy; the copied Items below it is not reported
        // separately.
        EXPECT_EQ(duplicated, QList<TObject *>{copy});
    }
}

TEST_F(NodeDuplicatesTest, DuplicateAsCanMergeTheUserFilterIntoTheCopy)
{
    auto *node = new TDataNode(bus.get());
    node->SetName(QStringLiteral("Parts"));
    node->NewGUID();
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    // Two separate conditions: the stored filter belongs to the node's data, the user filter to
    // the node itself. Only the second argument of DuplicateAs decides whether they are joined.
    node->Data()->SetStoredFilter(QStringLiteral("qty > 1"));
    node->SetUserFilter(QStringLiteral("id < 4"));

    TProtoNode *kept = node->DuplicateAs(QStringLiteral("Plain"), false);
    TProtoNode *merged = node->DuplicateAs(QStringLiteral("Merged"), true);

    ASSERT_NE(kept->AsDataNode(), nullptr);
    ASSERT_NE(merged->AsDataNode(), nullptr);
    EXPECT_EQ(kept->AsDataNode()->Data()->StoredFilter(), QStringLiteral("qty > 1"));
    EXPECT_EQ(kept->AsDataNode()->UserFilter(), QStringLiteral("id < 4"));
    // Each part is put in parentheses, so an "or" inside one of them would keep its grouping when
    // joined by "and". The user filter is then emptied, as its condition is already in the stored
    // one.
    EXPECT_EQ(merged->AsDataNode()->Data()->StoredFilter(),
              QStringLiteral("(qty > 1) and (id < 4)"));
    EXPECT_EQ(merged->AsDataNode()->UserFilter(), QString());
    // The source keeps its own filters.
    EXPECT_EQ(node->Data()->StoredFilter(), QStringLiteral("qty > 1"));
    EXPECT_EQ(node->UserFilter(), QStringLiteral("id < 4"));
}

TEST_F(NodeDuplicatesTest, CopyChildrenToCopiesTheOtherChildrenUnderTheTarget)
{
    // The target is itself a child of Orders, so it must be left out of what is copied: only
    // Lines, with Items below it, arrives under Notes.
    TProtoNode *notes = bus->AddFolder(QStringLiteral("Notes"), orders);

    orders->CopyChildrenTo(notes);

    EXPECT_EQ(Tree(orders), (QStringList{"Lines", "  Items", "Notes", "  Lines", "    Items"}));
    EXPECT_NE(notes->Children().at(0)->GetGUID(), lines->GetGUID());
}

TEST_F(NodeDuplicatesTest, ANodeNeedsItsOwnBusUnlessItIsTheOnlyVisibleTopNode)
{
    // Orders is the only top node, so the whole bus can stand for it, while Lines lies deeper and
    // cannot. A hidden top node changes nothing for Orders, but a second visible one does.
    EXPECT_FALSE(orders->NeedsOwnBus());
    EXPECT_TRUE(lines->NeedsOwnBus());
    TProtoNode *hidden = bus->AddFolder(QStringLiteral("Hidden"), nullptr);
    hidden->SetVisible(false);
    EXPECT_FALSE(orders->NeedsOwnBus());
    bus->AddFolder(QStringLiteral("Other"), nullptr);
    EXPECT_TRUE(orders->NeedsOwnBus());
}

TEST_F(NodeDuplicatesTest, TheOnlyTopNodesShortcutOpensACopyOfTheBusFile)
{
    const QString path = SaveBus(QStringLiteral("orders.zqm"));

    const QString file = orders->SaveForShortcut(QStringLiteral("Orders"));

    // The title passed in does not go into the file name, and the numbering goes from no number
    // straight to 2.
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Bus_.zqm"));
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_EQ(Bytes(file), Bytes(path));
    // The next shortcut finds that name taken.
    EXPECT_EQ(QFileInfo(orders->SaveForShortcut(QString())).fileName(),
              QStringLiteral("Bus_2.zqm"));
}

TEST_F(NodeDuplicatesTest, ADeeperNodesShortcutOpensABusOfItsOwn)
{
    TProtoNode *notes = bus->AddFolder(QStringLiteral("Notes"), orders);
    SaveBus(QStringLiteral("orders.zqm"));

    // Lines is not a top node, so a copy of the bus file would show too much; a bus of its own is
    // written, with the given title.
    const QString file = lines->SaveForShortcut(QStringLiteral("Only lines"));

    std::unique_ptr<TDatabus> read(TDatabus::CreateFromFile(nullptr, true, file));
    EXPECT_EQ(read->OwnTitle(), QStringLiteral("Only lines"));
    // Found by the identity of the source node: the written bus keeps identities, whereas a
    // duplicate inside a bus gets new ones.
    TProtoNode *twin = read->FindNode(lines->GetGUID());
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(twin->Visible());
    EXPECT_TRUE(read->FindNode(items->GetGUID())->Visible());
    // Nodes outside the subtree are still in the written bus, only hidden.
    EXPECT_FALSE(read->FindNode(notes->GetGUID())->Visible());
    // The source bus and its file are untouched.
    EXPECT_EQ(bus->URL()->FullPath(), m_dir.filePath(QStringLiteral("orders.zqm")));
    EXPECT_TRUE(orders->Visible());
}

TEST_F(NodeDuplicatesTest, ABusWithoutAFileIsWrittenWholeForTheShortcut)
{
    bus->URL()->SetFullPath(QString());
    // The bus folder of a bus without a path is the documents folder: point it here.
    bus->URL()->ParentFolder = m_dir.path();
    // Makes sure the file will land in the temporary folder before anything is written. Both paths
    // are cleaned so that only the folder counts and not how it is spelled.
    ASSERT_EQ(QDir::cleanPath(bus->URL()->GetBusFolder()), QDir::cleanPath(m_dir.path()));

    const QString file = orders->SaveForShortcut(QString());

    std::unique_ptr<TDatabus> read(TDatabus::CreateFromFile(nullptr, true, file));
    EXPECT_EQ(Tree(read->RootFolder()), (QStringList{"Orders", "  Lines", "    Items"}));
    // Writing the bus for the shortcut must not leave it with a path it did not have before.
    EXPECT_EQ(bus->URL()->FullPath(), QString());
}

TEST_F(NodeDuplicatesTest, AShortcutIsNamedByItsTitleWithBlanksForBackslashes)
{
    SaveBus(QStringLiteral("orders.zqm"));
    QStringList made;
    // Only the Start menu hook is set, since the false passed to CreateShortcut below selects it;
    // true selects the desktop one.
    DialogServices().CreateStartMenuShortcut = [&made](const QString &target, const QString &file,
                                                       const QString &name) {
        made << target << file << name;
    };

    lines->CreateShortcut(QStringLiteral("Orders\\Lines"), false);

    // Three entries mean that the hook was called exactly once, and the indexing below relies on
    // them.
    ASSERT_EQ(made.size(), 3);
    // The shortcut starts the running program and hands it the written bus file.
    EXPECT_EQ(made[0], QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFileInfo(made[1]).isFile());
    EXPECT_EQ(made[2], QStringLiteral("Orders Lines"));
    std::unique_ptr<TDatabus> read(TDatabus::CreateFromFile(nullptr, true, made[1]));
    EXPECT_EQ(read->OwnTitle(), QStringLiteral("Orders Lines"));
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(NodeDuplicatesTest, AFailedShortcutIsKeptShownAndEndsSilently)
{
    SaveBus(QStringLiteral("orders.zqm"));
    // Stands in for a desktop that refuses the shortcut, so the failure comes after the bus was
    // saved and from inside CreateShortcut.
    DialogServices().CreateDesktopShortcut = [](const QString &, const QString &, const QString &) {
        throw Exception(QStringLiteral("No desktop here"));
    };

    // The hook's exception does not come through as it was: the caller gets EAbort, the exception
    // that by convention ends an action without a message, because the user has been told already.
    EXPECT_THROW(orders->CreateShortcut(QStringLiteral("Mine"), true), EAbort);

    EXPECT_TRUE(bus->LastErrorText().contains(QStringLiteral("No desktop here")));
    // Shown exactly once, with the shortcut's title as the argument and the hook's own text as the
    // detail.
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50043);
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList{"Mine"});
    EXPECT_TRUE(prompts->Records[0].Detail.contains(QStringLiteral("No desktop here")));
}

} // namespace
