// Edits a bus makes over many nodes (settings shared by nodes of the same data, database names,
// labels, structures), the task lists of buses and nodes, the drag state the views share, the
// group dialog's task references, and the steps that rewrite whole bus files.

#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_file_steps.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <memory>

namespace {

/// A view control whose drag the test switches on and off.
class TFakeDragControl : public QObject, public IDragSourceControl {
public:
    // The tests flip this after the control was handed over, so an answer that follows it shows
    // that the service asks the control on each call instead of keeping a copy.
    bool Dragging = false;
    bool IsDragInProgress() const override { return Dragging; }
};

TErrorTrap *NewTask(TDatabus *bus, const QString &name)
{
    auto *task = new TErrorTrap(bus);
    task->SetName(name);
    task->NewGUID();
    task->SetTitle(name);
    return task;
}

// Keeps the order and the repeats of the list, so comparing the result checks both. The entries
// are dereferenced, so a pointer to a freed task must not be among them.
QStringList Names(const QList<TProTask *> &tasks)
{
    QStringList names;
    for (TProTask *task : tasks) names << task->Name();
    return names;
}

class BusPartsTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(TDatabus::CreateNamed(nullptr)); }

    // Members are destroyed in reverse order, so the scope has to be declared before the bus to
    // outlive it.
    TBusTestScope scope;
    std::unique_ptr<TDatabus> bus;
};

TEST_F(BusPartsTest, DragServiceStartsIdleAndClearsEverything)
{
    TDragService *drag = bus->DragService();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->Bus(), bus.get());
    EXPECT_EQ(drag->PosX(), -1);
    EXPECT_EQ(drag->PosY(), -1);
    EXPECT_FALSE(drag->IsDragging());

    TProtoNode *folder = bus->AddFolder(QStringLiteral("Folder"), nullptr);
    TFakeDragControl control;
    drag->SetDraggedObject(folder);
    drag->SetDropNode(folder);
    drag->SetDragControl(&control);
    drag->SetSourceField(QStringLiteral("name"));
    drag->SetState(3);
    drag->SetPos(10, 20);
    // Object, drop node, state and position are set by now, yet the answer stays false: it depends
    // on what the control itself reports.
    EXPECT_FALSE(drag->IsDragging()) << "the control is not dragging yet";
    control.Dragging = true;
    EXPECT_TRUE(drag->IsDragging());
    EXPECT_FALSE(drag->IsSameDataSet()) << "folders have no data set";

    drag->Clear();
    EXPECT_EQ(drag->DraggedObject(), nullptr);
    EXPECT_EQ(drag->DropNode(), nullptr);
    EXPECT_EQ(drag->DragControl(), nullptr);
    EXPECT_TRUE(drag->SourceField().isEmpty());
    EXPECT_EQ(drag->State(), 0);
    EXPECT_EQ(drag->PosX(), -1);
    EXPECT_EQ(drag->PosY(), -1);
    // The control still reports a drag here, so the false answer comes from the service having let
    // go of it.
    EXPECT_FALSE(drag->IsDragging());
}

TEST_F(BusPartsTest, DragServiceForgetsWhatGoes)
{
    TDragService *drag = bus->DragService();
    TProtoNode *kept = bus->AddFolder(QStringLiteral("Kept"), nullptr);
    TProtoNode *dropped = bus->AddFolder(QStringLiteral("Dropped"), nullptr);
    {
        // The control lives only in this block and is destroyed while it still reports a drag, so
        // the service has to notice the destruction by itself; nobody calls Clear.
        TFakeDragControl control;
        control.Dragging = true;
        drag->SetDragControl(&control);
        EXPECT_TRUE(drag->IsDragging());
    }
    EXPECT_EQ(drag->DragControl(), nullptr) << "a freed control is never asked";
    EXPECT_FALSE(drag->IsDragging());

    drag->SetDraggedObject(kept);
    drag->SetDropNode(dropped);
    drag->SetPos(4, 5);
    // Only the drop node is deleted, but the dragged object and the position go as well. Code that
    // deletes a node during a drag cannot count on the other half of the state.
    delete dropped;
    EXPECT_EQ(drag->DropNode(), nullptr);
    EXPECT_EQ(drag->DraggedObject(), nullptr) << "the service is reset as a whole";
    EXPECT_EQ(drag->PosX(), -1);

    // The deletion above also cleared the dragged object, so it is set again; otherwise the check
    // after Close would pass without Close doing its part.
    drag->SetDraggedObject(kept);
    bus->Close();
    EXPECT_EQ(drag->DraggedObject(), nullptr) << "closing the bus clears the drag state";
}

// A node's group dialog refers to tasks of the bus; a freed task must not stay behind there.
TEST_F(BusPartsTest, GroupDialogDropsFreedTasks)
{
    TProtoNode *folder = bus->AddFolder(QStringLiteral("Folder"), nullptr);
    TTaskDialog *dialog = folder->Style()->GroupDialog();
    TErrorTrap *shown = NewTask(bus.get(), QStringLiteral("Shown"));
    TErrorTrap *closed = NewTask(bus.get(), QStringLiteral("Closed"));
    dialog->SetOnShow(shown);
    dialog->SetOnActivate(shown);
    dialog->SetOnClose(closed);
    QList<TProTask *> tasks;
    dialog->CollectTasks(tasks);
    // Three events are set but two names come back: Shown serves two of them and is collected
    // once, at its first place.
    EXPECT_EQ(Names(tasks), (QStringList{QStringLiteral("Shown"), QStringLiteral("Closed")}));

    delete shown;
    EXPECT_EQ(dialog->OnShow(), nullptr);
    EXPECT_EQ(dialog->OnActivate(), nullptr);
    EXPECT_EQ(dialog->OnClose(), closed) << "other events keep their tasks";
    // The list still holds the pointer to the deleted task, which Names would dereference, so it
    // is emptied before the second collection.
    tasks.clear();
    dialog->CollectTasks(tasks);
    EXPECT_EQ(Names(tasks), QStringList{QStringLiteral("Closed")});

    dialog->ForgetTask(closed);
    EXPECT_EQ(dialog->OnClose(), nullptr);
}

// A task list follows references, not ownership: a task is in it when an event, a bar, a menu, a
// group dialog or another listed task leads to it.
TEST_F(BusPartsTest, TaskListsOfBusNodeAndOthers)
{
    TErrorTrap *loaded = NewTask(bus.get(), QStringLiteral("Loaded"));
    TErrorTrap *after = NewTask(bus.get(), QStringLiteral("After"));
    TErrorTrap *bar = NewTask(bus.get(), QStringLiteral("Bar"));
    NewTask(bus.get(), QStringLiteral("Unused"));
    loaded->SetAfterExecute(after);
    bus->SetTaskEvent(bteOnLoaded, loaded);
    bus->SetTaskEvent(bteOnExit, bar);
    bus->Style()->TaskBar()->Items()->AddComponent(bar);
    const QStringList names = Names(bus->NewTaskList());
    EXPECT_EQ(names.size(), 3) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(names.count(QStringLiteral("Bar")), 1) << "each task once";
    const qsizetype loadedAt = names.indexOf(QStringLiteral("Loaded"));
    // Stops the test if Loaded is missing: the index would be -1, and the next line would then
    // look at entry 0.
    ASSERT_GE(loadedAt, 0);
    EXPECT_EQ(names.value(loadedAt + 1), QStringLiteral("After")) << "chained tasks follow";
    EXPECT_FALSE(names.contains(QStringLiteral("Unused")));
    EXPECT_EQ(Names(TDatabus::NewTaskListOf(bus.get())), Names(bus->NewTaskList()));

    TProtoNode *folder = bus->AddFolder(QStringLiteral("Folder"), nullptr);
    TErrorTrap *doIt = NewTask(bus.get(), QStringLiteral("DoIt"));
    TErrorTrap *group = NewTask(bus.get(), QStringLiteral("Group"));
    folder->SetTaskEvent(nteOnDoIt, doIt);
    folder->Style()->GroupDialog()->SetOnLoad(group);
    folder->Style()->ToolMenu()->AddComponent(bar);
    // The order is that of the places searched: node events, then the tool menu, then the group
    // dialog. Group was assigned before Bar was added to the menu, yet Bar comes first.
    EXPECT_EQ(
        Names(TDatabus::NewTaskListOf(folder)),
        (QStringList{QStringLiteral("DoIt"), QStringLiteral("Bar"), QStringLiteral("Group")}));
    TObject plain;
    EXPECT_TRUE(TDatabus::NewTaskListOf(&plain).isEmpty());
    EXPECT_TRUE(TDatabus::NewTaskListOf(nullptr).isEmpty());
}

// ---- Nodes over a real database ---------------------------------------------------------------

class BusBulkEditsTest : public NodeRecordTest {};

// For PropagateSettings the listed nodes are sources and the bus finds the targets itself, by the
// same table of the same database or by an equal structure. PropagateSettingsFrom goes from one
// source to a given list and still requires a match.
TEST_P(BusBulkEditsTest, SettingsGoToNodesOfTheSameDataOrTable)
{
    TDataNode *first = AddTable(QStringLiteral("First"), QStringLiteral("parts"));
    TDataNode *second = AddTable(QStringLiteral("Second"), QStringLiteral("parts"));
    // The query's key is a plain integer, the table's an automatic one: another structure.
    TDataNode *query = AddQuery(QStringLiteral("Query"), QStringLiteral("SELECT * FROM parts"));
    TDataNode *cardA = AddClientTable(QStringLiteral("CardA"), {{QStringLiteral("a"), "A", 1}});
    TDataNode *cardB = AddClientTable(QStringLiteral("CardB"), {{QStringLiteral("b"), "B", 2}});
    // Structures are known once the nodes have been open.
    for (TDataNode *node : {first, second, query}) node->Open();
    first->RefreshRule()->SetMode(rrmBrute);
    first->RefreshRule()->SetIntelligence(intLow);

    Bus()->PropagateSettings({first});
    EXPECT_EQ(second->RefreshRule()->Mode(), rrmBrute) << "the same table of the same database";
    EXPECT_EQ(second->RefreshRule()->Intelligence(), intLow);
    EXPECT_EQ(query->RefreshRule()->Mode(), rrmDefault);
    EXPECT_EQ(cardA->RefreshRule()->Mode(), rrmDefault);

    cardA->RefreshRule()->SetMode(rrmBrute);
    // Second still holds the mode copied to it above; resetting it lets the later check show that
    // the settings of the cards do not reach it.
    second->RefreshRule()->SetMode(rrmDefault);
    Bus()->PropagateSettings({cardA});
    EXPECT_EQ(cardB->RefreshRule()->Mode(), rrmBrute) << "another table of the same structure";
    EXPECT_EQ(second->RefreshRule()->Mode(), rrmDefault);

    // Nodes of the list keep their own settings.
    cardB->RefreshRule()->SetMode(rrmDefault);
    // With both cards in the list, each is a source and not a target, so the default of CardB
    // survives the rrmBrute of CardA.
    Bus()->PropagateSettings({cardA, cardB});
    EXPECT_EQ(cardB->RefreshRule()->Mode(), rrmDefault);

    // Being named as a target is not enough: Second matches First and changes, while CardB has
    // another structure and is passed over.
    Bus()->PropagateSettingsFrom(first, {second, cardB});
    EXPECT_EQ(second->RefreshRule()->Mode(), rrmBrute);
    EXPECT_EQ(cardB->RefreshRule()->Mode(), rrmDefault);

    // Two nodes whose structures were never read are not taken for the same table.
    TDataNode *names = AddQuery(QStringLiteral("Names"), QStringLiteral("SELECT name FROM parts"));
    TDataNode *counts = AddQuery(QStringLiteral("Counts"), QStringLiteral("SELECT qty FROM parts"));
    names->RefreshRule()->SetMode(rrmBrute);
    Bus()->PropagateSettings({names});
    EXPECT_EQ(counts->RefreshRule()->Mode(), rrmDefault);
}

// Each call returns the number of nodes it changed. The node argument limits the work to what lies
// below it, and null means the whole bus.
TEST_P(BusBulkEditsTest, DatabaseNamesAreReplacedBelowTheNode)
{
    TProtoNode *folder = Bus()->AddFolder(QStringLiteral("Folder"), nullptr);
    TDataNode *inside = AddTable(QStringLiteral("Inside"), QStringLiteral("parts"), folder);
    TDataNode *below = AddTable(QStringLiteral("Below"), QStringLiteral("parts"), inside);
    TDataNode *outside = AddTable(QStringLiteral("Outside"), QStringLiteral("parts"));

    // The star matches whatever name a node has. Inside and Below make 2; Outside is not under the
    // folder and keeps TESTDB.
    EXPECT_EQ(Bus()->ReplaceDatabaseName(folder, QStringLiteral("*"), QStringLiteral("NEW")), 2);
    EXPECT_EQ(inside->GetDatabaseName(), QStringLiteral("NEW"));
    EXPECT_EQ(below->GetDatabaseName(), QStringLiteral("NEW"));
    EXPECT_EQ(outside->GetDatabaseName(), QStringLiteral("TESTDB"));

    // Inside and Below already carry NEW, so Outside is the one node left with the old name, hence
    // 1.
    EXPECT_EQ(Bus()->ReplaceDatabaseName(nullptr, QStringLiteral("testdb"), QStringLiteral("X")), 1)
        << "the whole bus, the old name in any case";
    EXPECT_EQ(outside->GetDatabaseName(), QStringLiteral("X"));
    EXPECT_EQ(inside->GetDatabaseName(), QStringLiteral("NEW"));

    // There is no node argument here. The three nodes are over parts, whatever their database
    // names are by now, and the upper-case spelling matches too, which gives 3.
    EXPECT_EQ(Bus()->ReplaceTableName(QStringLiteral("PARTS"), QStringLiteral("stock")), 3);
    EXPECT_EQ(below->GetTableName(), QStringLiteral("stock"));

    std::unique_ptr<TDatabus> empty(TDatabus::CreateNamed(nullptr));
    EXPECT_EQ(empty->ReplaceDatabaseName(nullptr, QStringLiteral("*"), QStringLiteral("X")), 0);
}

// The match is on the label a field shows now, ignoring case, and not on the name of the field.
TEST_P(BusBulkEditsTest, FieldLabelsAreRenamedInEveryNode)
{
    TDataNode *first = AddTable(QStringLiteral("First"), QStringLiteral("parts"));
    TDataNode *second = AddQuery(QStringLiteral("Second"), QStringLiteral("SELECT * FROM parts"));
    first->Open();
    second->Open();
    first->DataSet()->FieldByName(QStringLiteral("qty"))->SetDisplayLabel(QStringLiteral("Count"));
    Bus()->RenameFieldLabel(QStringLiteral("NAME"), QStringLiteral("Title"));
    Bus()->RenameFieldLabel(QStringLiteral("count"), QStringLiteral("Amount"));
    EXPECT_EQ(first->DataSet()->FieldByName(QStringLiteral("name"))->DisplayLabel(),
              QStringLiteral("Title"));
    EXPECT_EQ(second->DataSet()->FieldByName(QStringLiteral("name"))->DisplayLabel(),
              QStringLiteral("Title"));
    EXPECT_EQ(first->DataSet()->FieldByName(QStringLiteral("qty"))->DisplayLabel(),
              QStringLiteral("Amount"));
    // This field has the same name as the one renamed in First, but its label is qty and not
    // Count, so it is left as it was.
    EXPECT_EQ(second->DataSet()->FieldByName(QStringLiteral("qty"))->DisplayLabel(),
              QStringLiteral("qty"));
}

TEST_P(BusBulkEditsTest, CorrectingStructuresFollowsTheTable)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->Open();
    ASSERT_TRUE(parts->MakeFieldsPersistent());
    parts->Close();
    Exec(QStringLiteral("ALTER TABLE parts ADD COLUMN note VARCHAR(20)"));
    // Confirms the starting point: the persistent fields do not know the new column, so finding it
    // later is the work of CorrectStructures.
    EXPECT_EQ(parts->DataSet()->FindField(QStringLiteral("note")), nullptr);
    // Drops the codes gathered so far, so that the count at the end covers only the call below.
    Codes.clear();
    Bus()->CorrectStructures();
    EXPECT_NE(parts->DataSet()->FindField(QStringLiteral("note")), nullptr);
    EXPECT_EQ(CodeCount(38), 1);
}

// The tests of the suite run once for each listed database case. The result of the lambda becomes
// part of the test name, where googletest takes only letters, digits and underscores, so the Name
// of a case must keep to these.
INSTANTIATE_TEST_SUITE_P(Sqlite, BusBulkEditsTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- Whole bus files ----------------------------------------------------------------------------

class BusFileStepsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    /// A bus of one folder labelled label, saved at name (in sub-folders as given).
    QString Write(const QString &name, const QString &label, const QString &version,
                  QString *guid = nullptr, const QString &sameAs = QString())
    {
        // An empty sameAs starts a new bus. Otherwise the bus is read from that file, so the saved
        // one has its nodes followed by the new folder.
        std::unique_ptr<TDatabus> bus(sameAs.isEmpty()
                                          ? TDatabus::CreateNamed(nullptr)
                                          : TDatabus::CreateFromFile(nullptr, true, sameAs));
        bus->AddFolder(label, nullptr);
        bus->About()->SetVersion(version);
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        // Save takes no path, so the URL must be set first. For a bus read from sameAs this also
        // turns the save away from the file it came from.
        bus->URL()->SetFullPath(path);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function has to return a path.
        EXPECT_TRUE(bus->URL()->Save());
        if (guid) *guid = bus->GetGUID();
        return path;
    }
    static std::unique_ptr<TDatabus> Read(const QString &path)
    {
        return std::unique_ptr<TDatabus>(TDatabus::CreateFromFile(nullptr, true, path));
    }
    static QStringList Labels(TDatabus *bus)
    {
        QStringList labels;
        for (TProtoNode *node : bus->RootFolder()->Children()) labels << node->DisplayLabel();
        return labels;
    }

    TBusTestScope scope;
    QTemporaryDir dir;
};

TEST_F(BusFileStepsTest, TouchingAndCopyingAboutRewriteTheFile)
{
    const QString path = Write(QStringLiteral("a.zqm"), QStringLiteral("Orders"), "1.0.0.0");
    // Saving alone leaves the date at 0, so a value above 0 later on can only come from
    // TouchBusFile.
    EXPECT_EQ(Read(path)->About()->Modified(), 0.0);
    TouchBusFile(path);
    std::unique_ptr<TDatabus> touched = Read(path);
    EXPECT_GT(touched->About()->Modified(), 0.0);
    EXPECT_EQ(Labels(touched.get()), QStringList{QStringLiteral("Orders")});
    EXPECT_EQ(touched->About()->Version(), QStringLiteral("1.0.0.0"));

    std::unique_ptr<TDatabus> source(TDatabus::CreateNamed(nullptr));
    source->About()->SetVersion(QStringLiteral("2.5.0.0"));
    source->About()->SetCopyright(QStringLiteral("Vane Works"));
    source->CopyAboutTo(path);
    std::unique_ptr<TDatabus> copied = Read(path);
    EXPECT_EQ(copied->About()->Version(), QStringLiteral("2.5.0.0"));
    EXPECT_EQ(copied->About()->Copyright(), QStringLiteral("Vane Works"));
    EXPECT_EQ(Labels(copied.get()), QStringList{QStringLiteral("Orders")}) << "nodes stay";
}

TEST_F(BusFileStepsTest, AFileThatIsNoBusIsLeftAlone)
{
    const QString path = dir.filePath(QStringLiteral("broken.zqm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray junk("this is not a bus file at all");
    file.write(junk);
    // Closed first so that the bytes are on disk when TouchBusFile opens the path, and so that the
    // same object can be opened again for reading.
    file.close();
    EXPECT_THROW(TouchBusFile(path), Exception);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk) << "nothing is written over a file that was not read";
    EXPECT_THROW(TouchBusFile(dir.filePath(QStringLiteral("missing.zqm"))), Exception);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.zqm"))));
}

TEST_F(BusFileStepsTest, FileVersion)
{
    EXPECT_TRUE(GetBusFileVersion(dir.filePath(QStringLiteral("missing.zqm"))).isEmpty());
    const QString path = Write(QStringLiteral("a.zqm"), QStringLiteral("Orders"), "1.0.0.0");
    const QString version = GetBusFileVersion(path);
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(version, Read(path)->URL()->Version());
}

// The target is found by path: reference/sub/a.zqm is sub/a.zqm relative to the reference folder,
// so it goes into target/sub/a.zqm. A file without such a counterpart, or from outside the
// reference folder, gives false and no exception.
TEST_F(BusFileStepsTest, UpdaterMergesReferenceIntoTheSameRelativeFile)
{
    QString guid;
    const QString target =
        Write(QStringLiteral("target/sub/a.zqm"), QStringLiteral("Orders"), "1.0.0.0", &guid);
    // The reference release is the target's bus with one more node and a higher version.
    const QString reference = Write(QStringLiteral("reference/sub/a.zqm"),
                                    QStringLiteral("Invoices"), "1.1.0.0", nullptr, target);
    const QString lonely =
        Write(QStringLiteral("reference/b.zqm"), QStringLiteral("Other"), "1.0.0.0");

    EXPECT_TRUE(MergeUpdateStep(reference, dir.filePath("reference"),
                                dir.filePath(QStringLiteral("target"))));
    std::unique_ptr<TDatabus> updated = Read(target);
    EXPECT_EQ(updated->GetGUID(), guid);
    // Orders is in both files and appears once; Invoices, known only to the reference, is added
    // behind it.
    EXPECT_EQ(Labels(updated.get()),
              (QStringList{QStringLiteral("Orders"), QStringLiteral("Invoices")}));
    EXPECT_EQ(updated->About()->Update(), 1u);
    EXPECT_GT(updated->About()->Modified(), 0.0);

    EXPECT_FALSE(
        MergeUpdateStep(lonely, dir.filePath("reference"), dir.filePath(QStringLiteral("target"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("target/b.zqm"))));
    EXPECT_FALSE(MergeUpdateStep(target, dir.filePath("reference"), dir.filePath("elsewhere")))
        << "a file outside the reference folder";
}

TEST_F(BusFileStepsTest, DealerReplacesDatabaseNamesInTheFile)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TDataNode *node = bus->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"),
                                       QStringLiteral("OLDDB"), QStringLiteral("Parts"));
    ASSERT_NE(node, nullptr);
    // The node goes with the bus further down, so its name is taken now to find the node again in
    // the reread file.
    const QString name = node->Name();
    const QString path = dir.filePath(QStringLiteral("d.zqm"));
    bus->URL()->SetFullPath(path);
    ASSERT_TRUE(bus->URL()->Save());
    bus.reset();

    ReplaceDatabaseNameStep(path, QStringLiteral("olddb"), QStringLiteral("NEWDB"));
    std::unique_ptr<TDatabus> read = Read(path);
    TDataNode *parts = read->FindDataNodeByName(name);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("NEWDB"));
}

} // namespace
