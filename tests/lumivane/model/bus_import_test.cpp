// Components joining a bus from outside: another bus file imported (clashing names renamed, the
// tasks' texts following), tasks pasted from the clipboard (fresh identities and titles for
// repeats, nothing but tasks accepted).

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/model/bus/component_clipboard.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <memory>

namespace {

// Each test gets a fresh bus and an empty clipboard. The clipboard belongs to the whole process,
// so it is cleared before and after a test; otherwise tasks copied by one test could be pasted by
// the next.
class BusImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.reset(TDatabus::CreateNamed(nullptr));
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        bus.reset();
    }

    // The new task is handed to its owner at construction, and no test deletes the returned
    // pointer. The name is what scripts and clashes refer to, the title is what users see, and the
    // GUID is the identity that pasting compares.
    static TErrorTrap *NewTask(TComponent *owner, const QString &name, const QString &title)
    {
        auto *task = new TErrorTrap(owner);
        task->SetName(name);
        task->NewGUID();
        task->SetTitle(title);
        return task;
    }
    // Lists the direct children only, in their order. Grandchildren need a second call on the
    // child, as done for "Lines" below the imported folder.
    static QStringList Labels(TProtoNode *master)
    {
        QStringList labels;
        for (TProtoNode *child : master->Children()) labels << child->DisplayLabel();
        return labels;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDatabus> bus;
    TBusTestScope m_scope;
};

TEST_F(BusImportTest, ImportedNamesThatClashAreRenamedAndTheTasksFollow)
{
    // The file: a folder Folder1 with a child, and a task whose script names the folder.
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    // The argument is the label, not the component name. The bus makes the name itself, and the
    // assertion on Folder1 below guards the script text that relies on it.
    TProtoNode *orders = other->AddFolder(QStringLiteral("Orders"), nullptr);
    other->AddFolder(QStringLiteral("Lines"), orders);
    TErrorTrap *task = NewTask(other.get(), QStringLiteral("Task1"), QStringLiteral("Refresh"));
    task->Script()->SetText(QStringLiteral("Folder1.Refresh"));
    orders->SetTaskEvent(nteOnDoIt, task);
    ASSERT_EQ(orders->Name(), QStringLiteral("Folder1"));
    const QString path = dir.filePath(QStringLiteral("other.zqm"));
    other->URL()->SetFullPath(path);
    // The import reads the file and not the live object, so the bus has to be saved before
    // ImportFrom can see any of this.
    ASSERT_TRUE(other->URL()->Save());
    // This bus already has a Folder1 and a Task1.
    TProtoNode *mine = bus->AddFolder(QStringLiteral("Mine"), nullptr);
    // This task has the same name and the same script text as the one in the file. Only the
    // imported copy may be rewritten, so the two texts must differ after the import.
    TErrorTrap *ownTask = NewTask(bus.get(), QStringLiteral("Task1"), QStringLiteral("Own"));
    ownTask->Script()->SetText(QStringLiteral("Folder1.Refresh"));
    const QString guid = bus->GetGUID();
    const QString title = bus->GetTitle();

    // With no master node given, the top nodes of the file land under the root folder, after the
    // nodes already there.
    bus->ImportFrom(path, nullptr);

    EXPECT_EQ(Labels(bus->RootFolder()), (QStringList{"Mine", "Orders"}));
    TProtoNode *imported = bus->RootFolder()->Children().at(1);
    EXPECT_EQ(bus->FindNodeByName(QStringLiteral("Folder1")), mine);
    EXPECT_NE(imported->Name(), QStringLiteral("Folder1"));
    EXPECT_EQ(Labels(imported), QStringList{"Lines"});
    TProTask *importedTask = imported->TaskEvent(nteOnDoIt);
    ASSERT_NE(importedTask, nullptr);
    EXPECT_EQ(importedTask->Bus(), bus.get());
    EXPECT_NE(importedTask->Name(), QStringLiteral("Task1"));
    // The new name is not fixed by the test. The expected text is built from whatever name the
    // folder got, which proves that the script was changed to match the renaming.
    EXPECT_EQ(importedTask->Script()->Text().trimmed(), imported->Name() + ".Refresh");
    // The bus's own task and identity are untouched.
    EXPECT_EQ(ownTask->Script()->Text().trimmed(), QStringLiteral("Folder1.Refresh"));
    EXPECT_EQ(bus->GetGUID(), guid);
    EXPECT_EQ(bus->GetTitle(), title);
    EXPECT_EQ(bus->Tasks().size(), 2);
}

TEST_F(BusImportTest, AnImportUnderANodeHangsTheTopNodesThereWithFreeLabels)
{
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    other->AddFolder(QStringLiteral("Notes"), nullptr);
    other->AddFolder(QStringLiteral("Archive"), nullptr);
    const QString path = dir.filePath(QStringLiteral("notes.zqm"));
    other->URL()->SetFullPath(path);
    ASSERT_TRUE(other->URL()->Save());
    TProtoNode *master = bus->AddFolder(QStringLiteral("Library"), nullptr);
    bus->AddFolder(QStringLiteral("Notes"), master);

    bus->ImportFrom(path, master);

    // "Notes" is taken under this master, so the imported one becomes "Notes(1)". "Archive" is
    // free and keeps its label, and the order of the file is kept.
    EXPECT_EQ(Labels(master), (QStringList{"Notes", "Notes(1)", "Archive"}));
    EXPECT_EQ(Labels(bus->RootFolder()), QStringList{"Library"});
    // A missing file imports nothing.
    bus->ImportFrom(dir.filePath(QStringLiteral("missing.zqm")), master);
    // The count is still the three from the first import. The call must also return without
    // throwing, since an exception would fail the test.
    EXPECT_EQ(master->Children().size(), 3);
}

TEST_F(BusImportTest, APastedTaskJoinsTheBusAndARepeatGetsANewIdentityAndTitle)
{
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    TErrorTrap *task = NewTask(other.get(), QStringLiteral("Checker"), QStringLiteral("Check"));
    CopyComponentToClipboard(task);

    // The clipboard is not changed between the two calls, so both paste the same task. The result
    // is the number of tasks taken.
    EXPECT_EQ(bus->PasteTasks(), 1);
    EXPECT_EQ(bus->PasteTasks(), 1);

    ASSERT_EQ(bus->Tasks().size(), 2);
    TProTask *first = bus->Tasks().at(0);
    TProTask *second = bus->Tasks().at(1);
    // The source task still lives in the other bus with this GUID, yet the first paste keeps it.
    // Only a clash inside the receiving bus, as at the second paste, calls for a new one.
    EXPECT_EQ(first->GetGUID(), task->GetGUID());
    EXPECT_NE(second->GetGUID(), task->GetGUID());
    EXPECT_FALSE(second->GetGUID().isEmpty());
    EXPECT_EQ(first->Owner(), bus.get());
    EXPECT_EQ(second->Bus(), bus.get());
    EXPECT_NE(first->Name(), second->Name());
    EXPECT_EQ(first->GetTitle(), QStringLiteral("Check"));
    EXPECT_EQ(second->GetTitle(), QStringLiteral("Check(1)"));
}

TEST_F(BusImportTest, SeveralTasksInALeafletArePastedLastFirst)
{
    TLeaflet leaflet;
    NewTask(&leaflet, QStringLiteral("A"), QStringLiteral("Alpha"));
    NewTask(&leaflet, QStringLiteral("B"), QStringLiteral("Beta"));
    CopyComponentToClipboard(&leaflet);

    EXPECT_EQ(bus->PasteTasks(), 2);

    ASSERT_EQ(bus->Tasks().size(), 2);
    // Alpha was added to the leaflet first and Beta second, but Beta comes first in the bus. Code
    // that relies on the order of pasted tasks has to allow for this reversal.
    EXPECT_EQ(bus->Tasks().at(0)->GetTitle(), QStringLiteral("Beta"));
    EXPECT_EQ(bus->Tasks().at(1)->GetTitle(), QStringLiteral("Alpha"));
}

TEST_F(BusImportTest, AnythingButTasksOnTheClipboardRefusesThePaste)
{
    // A node, a leaflet that carries a node among tasks, and a damaged stream.
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    CopyComponentToClipboard(other->AddFolder(QStringLiteral("Folder"), nullptr));
    EXPECT_THROW(bus->PasteTasks(), Exception);

    TLeaflet leaflet;
    // A valid task stands before the node in this leaflet. The refusal must cover the whole
    // leaflet, so Alpha may not be left behind in the bus.
    NewTask(&leaflet, QStringLiteral("A"), QStringLiteral("Alpha"));
    (new TFolder(&leaflet))->SetName(QStringLiteral("Sneaky"));
    CopyComponentToClipboard(&leaflet);
    EXPECT_THROW(bus->PasteTasks(), Exception);

    TLeaflet single;
    NewTask(&single, QStringLiteral("A"), QStringLiteral("Alpha"));
    CopyComponentToClipboard(&single);
    QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(ComponentClipboardFormat());
    // The clipboard takes ownership of the QMimeData in setMimeData, so it is created with new and
    // not deleted here.
    auto *damaged = new QMimeData;
    damaged->setData(ComponentClipboardFormat(), bytes.left(bytes.size() / 2));
    QGuiApplication::clipboard()->setMimeData(damaged);
    EXPECT_THROW(bus->PasteTasks(), Exception);

    // Checked after all three refusals: no task was kept from any of them, and the one node
    // counted next is the bus's own root folder.
    EXPECT_TRUE(bus->Tasks().isEmpty());
    EXPECT_EQ(bus->Nodes().size(), 1);
    // An empty clipboard takes nothing.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(bus->PasteTasks(), 0);
}

} // namespace
