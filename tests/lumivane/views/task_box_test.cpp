// The task box over a bus with four tasks, one of them the click task of a field extension: the
// bus's own list re-orders by dragging (and keeps the order in its file), node mode lists a
// component's tasks only, tasks share icons by file, and the clipboard takes tasks only.

#include "tests/lumivane/model/model_engine.h"
#include "tests/lumivane/model/trust_store_double.h"

#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/model/bus/component_clipboard.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/views/task_box.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A task that stands for a file of its own.
class TFileTask : public TTask {
public:
    using TTask::TTask;
    // Set by the test after construction; it becomes the key under which the box files this task's
    // image.
    QString File;
    QString GetIconFile() const override { return File; }
};

// Builds a fresh engine, database, bus and box for each test. The box starts with the bus itself
// as its node, which is the state where it lists all the bus's tasks.
class TaskBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGuiExceptionReport();
        RestartModelEngine();
        RegisterBusClasses();
        // The database and its table must be there before the node opens its data set on them
        // through the alias.
        db = std::make_unique<TempDatabase>(kSqliteCase);
        db->AddAlias(QStringLiteral("TASKDB"));
        db->Connect()->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name "
                                              "VARCHAR(10))"));
        bus.reset(TDatabus::CreateNamed(nullptr));
        node = new TDataNode(bus.get());
        node->SetName(QStringLiteral("Items"));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TASKDB"));
        t->SetTableName(QStringLiteral("t"));
        // Opened before the field extension is made, so that the data set has the table's fields
        // when "name" is looked up.
        node->Open();
        for (const char *name : {"First", "Second", "Third", "Clicked"}) {
            // The bus is given as owner and keeps the task in Tasks(); nothing here deletes it.
            // The order of creation is the order the tests expect in the list.
            auto *task = new TTask(bus.get());
            task->SetName(QString::fromLatin1(name));
            task->SetTitle(QString::fromLatin1(name));
            task->Script()->SetText(QStringLiteral("1"));
        }
        ext = node->CreateFieldExtFor(node->DataSet()->FieldByName(QStringLiteral("name")));
        ASSERT_NE(ext, nullptr);
        // This link is what makes "Clicked" the one task listed for the extension in node mode.
        ext->SetTask(fteOnClick, Task("Clicked"));
        box = std::make_unique<TTaskBox>();
        box->resize(240, 300);
        box->SetBus(bus.get());
        box->SetNode(bus.get());
    }
    void TearDown() override
    {
        // The box goes first because it works on the bus, and the bus goes before the engine is
        // shut down. The handler is global, so it is cleared lest it reach into the next test.
        box.reset();
        bus.reset();
        ShutdownEngine();
        GuiExceptionHandler = nullptr;
    }
    // Gives the first task of that name in the bus's order, or null. After a paste this still
    // finds the original, as the new task stands last.
    TProTask *Task(const char *name) const
    {
        for (TProTask *task : bus->Tasks())
            if (task->Name() == QLatin1String(name)) return task;
        return nullptr;
    }
    // Reads the rows as the view shows them; set beside Names, which reads the bus, it shows
    // whether view and model agree on the order.
    static QStringList Captions(const TStrView &view)
    {
        QStringList out;
        for (int i = 0; i < view.Count(); ++i) out << view.Item(i)->text(0);
        return out;
    }
    static QStringList Names(const QList<TProTask *> &tasks)
    {
        QStringList out;
        for (TProTask *task : tasks) out << task->Name();
        return out;
    }

    std::unique_ptr<TempDatabase> db;
    std::unique_ptr<TDatabus> bus;
    // Not owned by the fixture: the node and its extension belong with the bus and must not be
    // used once TearDown has reset it.
    TDataNode *node = nullptr;
    TFieldExt *ext = nullptr;
    std::unique_ptr<TTaskBox> box;
};

TEST_F(TaskBoxTest, TheBusListIsReorderedByDraggingAndKeptInTheFile)
{
    ASSERT_EQ(Captions(*box), (QStringList{"First", "Second", "Third", "Clicked"}));
    EXPECT_TRUE(box->ManualSort);
    // "Third" is dragged to the top.
    box->SetItemIndex(2);
    // Moving row 2 to row 0 pushes "First" and "Second" down by one and leaves "Clicked" at row 3.
    box->MoveSelectionTo(0);
    EXPECT_EQ(Captions(*box), (QStringList{"Third", "First", "Second", "Clicked"}));
    EXPECT_EQ(Names(bus->Tasks()), (QStringList{"Third", "First", "Second", "Clicked"}));
    // Saved and read again, the bus keeps the order.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tasks.zqm"));
    WriteComponentFile(file, bus.get(), QString());
    TTrustStoreDouble trust{{dir.path()}};
    std::unique_ptr<TDatabus> again(TDatabus::CreateFromFile(nullptr, true, file));
    ASSERT_TRUE(again);
    // The second bus is a separate object built from the file alone, so the order can only have
    // come from there.
    EXPECT_EQ(Names(again->Tasks()), (QStringList{"Third", "First", "Second", "Clicked"}));
}

TEST_F(TaskBoxTest, NodeModeWithAFieldExtensionListsItsTasksUnsorted)
{
    box->SetNodeMode(true);
    box->SetNode(ext);
    EXPECT_EQ(Captions(*box), QStringList{"Clicked"});
    EXPECT_FALSE(box->ManualSort) << "only the bus's own list is re-ordered";
    // Outside node mode a new component does not refill a box that shows tasks.
    box->SetNodeMode(false);
    // Leaving node mode is enough to bring all four tasks back, though the node is still the
    // extension.
    ASSERT_EQ(box->Count(), 4);
    box->SetNode(ext);
    EXPECT_EQ(box->Count(), 4);
    box->SetBus(nullptr);
    EXPECT_EQ(box->Count(), 0) << "no bus, no tasks";
}

TEST_F(TaskBoxTest, TasksNamingOneIconFileShareOneImage)
{
    const QString plain = Task("First")->GetIconFile();
    EXPECT_FALSE(plain.isEmpty());
    box->Refill();
    // All four tasks are plain TTask objects with the same icon file, so there is one key and
    // every row points at image 0.
    EXPECT_EQ(box->IconKeys(), QStringList{plain});
    for (int i = 0; i < box->Count(); ++i) EXPECT_EQ(TTaskBox::ImageIndexOf(box->Item(i)), 0);
    auto *own = new TFileTask(bus.get());
    own->SetName(QStringLiteral("Sheet"));
    own->File = QStringLiteral("/tmp/report.ods");
    box->Refill();
    EXPECT_EQ(box->IconKeys(), (QStringList{plain, own->File}));
    // An image's index is its key's position in IconKeys: the new task is the fifth row, and its
    // file is the second key.
    EXPECT_EQ(TTaskBox::ImageIndexOf(box->Item(4)), 1);
    // Without an image list there are no images.
    box->SetHasImageList(false);
    box->Refill();
    EXPECT_TRUE(box->IconKeys().isEmpty());
    EXPECT_EQ(TTaskBox::ImageIndexOf(box->Item(0)), -1);
}

TEST_F(TaskBoxTest, CopyThenPasteAddsTheTasksAndAForeignClassIsRefused)
{
    box->SetItemIndex(1);
    box->CopyToClipboard();
    ASSERT_TRUE(ClipboardHasComponent());
    EXPECT_TRUE(box->PasteFromClipboard());
    ASSERT_EQ(bus->Tasks().size(), 5);
    EXPECT_EQ(box->Count(), 5);
    TProTask *pasted = bus->Tasks().last();
    // Compares objects, not names: the paste must add a task of its own beside the one copied.
    EXPECT_NE(pasted, Task("Second"));
    EXPECT_EQ(pasted->Script()->Text().trimmed(), QStringLiteral("1"));
    EXPECT_EQ(box->GetSelectedObject(), pasted) << "the new task is selected";
    // A stream of a node is no task: nothing is added.
    CopyComponentToClipboard(node);
    // Starts false because a refusal by exception leaves the lambda before the assignment, and
    // RunGuarded keeps that exception from ending the test.
    bool added = false;
    RunGuarded([&] { added = box->PasteFromClipboard(); });
    EXPECT_FALSE(added);
    EXPECT_EQ(bus->Tasks().size(), 5);
}

TEST_F(TaskBoxTest, TheEditingOwnerIsTheSelectedNodeElseTheTasksNode)
{
    QList<TComponent *> owners;
    // The hook takes the editor's place and notes only the owner it would be given.
    TTaskBox::TaskEditorHook = [&](TDatabus *, TComponent *owner, TProTask *) { owners << owner; };
    box->SetItemIndex(0);
    box->SetNode(node);
    box->EditSelectedTask();
    box->SetNode(bus.get());
    box->EditSelectedTask();
    // The hook is static and its lambda refers to the local list, so it must be cleared before the
    // test returns.
    TTaskBox::TaskEditorHook = nullptr;
    ASSERT_EQ(owners.size(), 2);
    EXPECT_EQ(owners[0], node);
    // With the bus itself as the box's node there is no narrower owner, so the bus's selected node
    // is taken.
    EXPECT_EQ(owners[1], bus->SelectedNode());
}

} // namespace
