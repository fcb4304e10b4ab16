// The bus editor in the running program, on a copy of the demo bus: one window per bus, its
// caption, Undo All, the save question, Save As's formats, the task filter, the add command on
// update objects and access objects, table name replacement, notifications while busy, the
// arguments of a new program instance, its short cuts, a library bus dropped on a folder, the
// window's place kept in the bus and the task list's menu.
#include "program_fixture.h"

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/bus_editor.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/navigator_actions.h"
#include "lumivane/designer/obj_tuner.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/sql_updater.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/services.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/task_box.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

// Each test hands its steps to RunOnDemo and reaches the editors through the helpers here. A modal
// dialog holds up the code that opens it, so an answering helper such as AnswerNo, ChooseLine or
// ChooseFolder has to be called before the step that brings the dialog up.
class BusEditorTest : public RealProgramTest {
protected:
    // Runs `work` inside the program started on a demo of its own.
    void RunOnDemo(const std::function<void()> &work)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            mainForm->activateWindow();
            // Which bus actions are enabled depends on the active window, so the main window is
            // made active before the test's own steps begin.
            QApplication::setActiveWindow(mainForm);
            QCoreApplication::processEvents();
            // A failed ASSERT inside work returns from work alone, so the closing steps below
            // still run and the program ends in the usual way.
            work();
            // A bus the test changed is not saved when the program ends.
            AnswerNo();
            // Editors are closed before the main window. This goes over the top-level windows
            // directly, because Editors() leaves out an editor that has lost its bus.
            // topLevelWidgets() returns a list of its own, which closing a window does not change.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *editor = dynamic_cast<TCarousel *>(widget)) editor->close();
            QCoreApplication::processEvents();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        // An error box shown at any point of the run fails the test, even when its own checks
        // hold.
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    }

    // From now on every message is answered No; its caption and text are kept.
    void AnswerNo()
    {
        // The timer belongs to m_answerer and keeps running until the fixture is destroyed.
        // RunOnDemo calls this again at its end, so a test that has called it already then has two
        // timers polling.
        auto *timer = new QTimer(&m_answerer);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            // The timer also fires when no dialog is up or when one is not on screen yet. Such a
            // tick is passed over and the next one looks again.
            if (!dialog || !dialog->isVisible()) return;
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            captions << dialog->windowTitle();
            // A dialog without a RemarkBox adds an empty string, so captions and texts stay the
            // same length and one index fits both.
            texts << (remark ? remark->text() : QString());
            // A dialog that has no No button, such as a plain message, is closed instead, so that
            // it cannot block the test.
            if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
                no->click();
            else
                dialog->close();
        });
        timer->start();
    }

    QStringList captions;
    QStringList texts;
    // Declared after captions and texts and therefore destroyed before them, so none of its timers
    // can write to a list that is gone.
    QObject m_answerer;

    QList<TCarousel *> Editors() const
    {
        QList<TCarousel *> editors;
        // An editor that has let go of its bus is still a window but is not counted here.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *editor = dynamic_cast<TCarousel *>(widget); editor && editor->Bus())
                editors << editor;
        return editors;
    }

    // The editor of the main bus, opened as the user does (design mode, code 4) and active.
    TCarousel *OpenEditor()
    {
        mainForm->MainDataBus()->EnterDesign();
        QCoreApplication::processEvents();
        TCarousel *editor = FindBusEditor(mainForm->MainDataBus());
        // Null tells the caller that design mode brought up no editor. The tests check for it
        // before they use the pointer.
        if (!editor) return nullptr;
        editor->resize(1000, 640);
        QApplication::setActiveWindow(editor);
        QCoreApplication::processEvents();
        Settle();
        return editor;
    }

    static void Settle()
    {
        // A queued job may queue another, so the queue is run in rounds until it is empty. The
        // limit of 50 rounds keeps jobs that requeue themselves from looping for ever.
        for (int i = 0; i < 50 && !GetProcQueue()->IsEmpty(); ++i) GetProcQueue()->RunQueued();
        QCoreApplication::processEvents();
    }

    static TProtoNode *NodeNamed(TDatabus *bus, const QString &name)
    {
        // The comparison is exact and case matters. The first match is returned, or null when the
        // bus has no such node, and the bus keeps ownership.
        for (TProtoNode *node : bus->Nodes())
            if (node->Name() == name) return node;
        return nullptr;
    }

    // Answers the next list choice with the line.
    static void ChooseLine(int line)
    {
        WhenModal([line](QWidget *dialog) {
            auto *menu = dynamic_cast<TFlatMenu *>(dialog);
            // A dialog that is no list choice is closed without an answer. The test then goes on
            // and fails at its own check of what should have been added.
            if (!menu) {
                dialog->close();
                return;
            }
            // Lines count from 0. The item is set first and then confirmed with Return, so the
            // choice ends the way it does for a user at the keyboard.
            menu->Menu()->SetItemIndex(line);
            QTest::keyClick(menu->Menu(), Qt::Key_Return);
        });
    }

    // Answers the next folder browser with the folder.
    static void ChooseFolder(const QString &folder)
    {
        // The timer has no parent and lives until a file dialog turns up, when it removes itself.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, folder] {
            auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Other modal dialogs are passed over and not closed, so this can be set up while a
            // property dialog is still open.
            if (!files || !files->isVisible()) return;
            // Stopped before the dialog is answered, since answering can serve events and a
            // running timer would then answer twice. deleteLater is used because the timer is
            // still inside its own signal here.
            timer->stop();
            timer->deleteLater();
            ChooseInFileDialog(files, folder);
        });
        timer->start();
    }

    // A bus file at path with one table over the database.
    static void WriteBusFile(const QString &path, const QString &database)
    {
        // The bus is made without an owner, so the unique_ptr deletes it once the file is written.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->AddFolder(QStringLiteral("Stock"), nullptr);
        bus->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"), database,
                         QStringLiteral("Parts"));
        // The target folder may not exist yet, as with a file meant for a subfolder, so it is made
        // before saving.
        QDir().mkpath(QFileInfo(path).path());
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save()) << path.toStdString();
    }

    static std::unique_ptr<TDatabus> ReadBusFile(const QString &path)
    {
        // Each call reads the file from disk again into a new bus that the caller owns, so a
        // polling test sees what has really been written.
        return std::unique_ptr<TDatabus>(TDatabus::CreateFromFile(nullptr, true, path));
    }

    // Serves the program until the test holds or half a minute has gone.
    static bool ServeUntil(const std::function<bool()> &test)
    {
        QElapsedTimer clock;
        clock.start();
        while (!test() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The test is asked once more after the loop, so a state reached just as the time ran out
        // still counts. It is called many times and should therefore change nothing.
        return test();
    }
};

} // namespace

TEST_F(BusEditorTest, DesignModeOpensOneEditorPerBusUnderItsCaption)
{
    RunOnDemo([&] {
        TDatabus *bus = mainForm->MainDataBus();
        // Action 39 (Alt+F11) is on offer while the main window is active.
        TBusActions *actions = mainForm->BusActions();
        // The enabled state is worked out when UpdateActions runs, so it is called before each
        // look at the actions.
        actions->UpdateActions();
        QAction *tuner = actions->Actions(baDesigner)->Handle();
        ASSERT_TRUE(tuner->isEnabled()) << "\"Property Tuner\" is enabled";
        EXPECT_EQ(tuner->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F11));
        tuner->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(Editors().size(), 1);
        TCarousel *editor = Editors().first();
        EXPECT_EQ(editor->Bus(), bus);
        EXPECT_TRUE(bus->IsInDesignMode());
        EXPECT_EQ(editor->windowTitle(), bus->GetTitle() + QStringLiteral(" - Property Tuner"));

        // Code 4 again shows the same window.
        bus->EnterDesign();
        QCoreApplication::processEvents();
        EXPECT_EQ(Editors().size(), 1);

        // While the editor is active the main window's bus actions rest.
        QApplication::setActiveWindow(editor);
        QCoreApplication::processEvents();
        EXPECT_TRUE(IsBusEditorActive());
        actions->UpdateActions();
        EXPECT_FALSE(actions->Actions(baDesigner)->Handle()->isEnabled());
        EXPECT_FALSE(actions->Actions(baRefresh)->Handle()->isEnabled());

        // Another bus gets its own window.
        std::unique_ptr<TDatabus> other(
            TDatabus::CreateFromFile(nullptr, true, bus->URL()->FullPath()));
        // This bus is a second object read from the same file, yet it gets a second window:
        // editors are told apart by bus object and not by path.
        ASSERT_TRUE(ShowBusEditor(other.get()));
        QCoreApplication::processEvents();
        EXPECT_EQ(Editors().size(), 2);
        EXPECT_NE(FindBusEditor(other.get()), editor);
        // The second editor is closed while its bus still exists, since other is deleted when this
        // function ends.
        FindBusEditor(other.get())->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(Editors().size(), 1);

        // The picture of the editor on the demo bus, the tuner showing the Customers node.
        QApplication::setActiveWindow(editor);
        editor->resize(1100, 700);
        QCoreApplication::processEvents();
        editor->BusTree()->SelectNodeItem(NodeNamed(bus, QStringLiteral("Customers")));
        // The tuner follows the tree's selection, partly through queued work, so the queue is run
        // before the edited object is compared.
        Settle();
        EXPECT_EQ(editor->Tuner()->ObjTuner()->EditedObject(),
                  NodeNamed(bus, QStringLiteral("Customers")));
        EXPECT_FALSE(editor->Tuner()->ObjTuner()->IsEmpty());
        EXPECT_GT(editor->TaskList()->Count(), 0) << "the demo's script task is listed";
        editor->BusTree()->expandAll();
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(editor->grab().toImage(), QStringLiteral("bus_editor.png")));
    });
}

TEST_F(BusEditorTest, UndoAllReadsTheSnapshotBackOnlyAfterAChange)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        // The path and the trust are noted first because an undo loads the content from a
        // temporary copy, and neither may change with it.
        const QString path = bus->URL()->FullPath();
        const bool trusted = bus->IsTrusted();
        const QString copy = bus->TempCopy();
        ASSERT_TRUE(QFileInfo(copy).isFile()) << "the snapshot wrote a temporary copy";
        TProtoNode *customers = NodeNamed(bus, QStringLiteral("Customers"));
        ASSERT_NE(customers, nullptr);

        // Right after opening: nothing to undo, the very same nodes stay.
        editor->UndoAll();
        // The same pointer shows that nothing was read back, since reading the snapshot would have
        // made new node objects.
        EXPECT_EQ(NodeNamed(bus, QStringLiteral("Customers")), customers);

        customers->SetDisplayLabel(QStringLiteral("Clients"));
        EXPECT_TRUE(bus->ContentChanged());
        // The answerer is here to record and not to answer: texts staying empty shows that UndoAll
        // itself asks nothing. The question belongs to the command behind Ctrl+Z, which
        // TheSevenShortCuts covers.
        AnswerNo();
        editor->UndoAll();
        EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
        Settle();
        // The node is looked up again because the undo may have replaced the nodes, and the
        // customers pointer must not be used after it.
        TProtoNode *back = NodeNamed(bus, QStringLiteral("Customers"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->DisplayLabel(), QStringLiteral("Customers"));
        EXPECT_FALSE(bus->ContentChanged()) << "the bus is as it was saved";
        EXPECT_EQ(bus->URL()->FullPath(), path) << "the bus keeps its own path";
        EXPECT_EQ(bus->IsTrusted(), trusted);
        // The editor's snapshot value is the content hash of the bus, so the two have to agree
        // again once everything is undone.
        EXPECT_EQ(editor->Snapshot(), bus->ComputeContentHash());
        EXPECT_EQ(editor->Bus(), bus);

        // The editor's temporary files go with it.
        const QString last = bus->TempCopy();
        // The name is read again after the undo instead of reusing copy, since the temporary file
        // may be another one by now. It has to exist here, or the check after closing would prove
        // nothing.
        EXPECT_TRUE(QFileInfo(last).isFile());
        editor->close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo(last).exists());
        EXPECT_FALSE(bus->IsInDesignMode());
    });
}

TEST_F(BusEditorTest, AskSaveChangesAsksOnlyAboutAChangedBus)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        AnswerNo();
        // An unchanged bus and the answer No both give true, so the return value cannot tell the
        // two cases apart. The recorded texts can.
        EXPECT_TRUE(editor->AskSaveChanges());
        QCoreApplication::processEvents();
        EXPECT_TRUE(texts.isEmpty()) << "no question about an unchanged bus";

        NodeNamed(bus, QStringLiteral("Orders"))->SetDisplayLabel(QStringLiteral("Purchases"));
        EXPECT_TRUE(editor->AskSaveChanges()) << "No leaves the bus as it is";
        // Fatal, because first() on an empty list must not be called. Exactly one entry also shows
        // that the question came once.
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.first().contains(QStringLiteral("has changed")))
            << texts.first().toStdString();
        EXPECT_TRUE(texts.first().contains(bus->GetTitle()));
        EXPECT_EQ(captions.first(), QStringLiteral("Save Changes"));
        EXPECT_TRUE(bus->ContentChanged());
    });
}

TEST_F(BusEditorTest, SaveAsOffersTheSecondFormatOnlyWithoutALockedLatch)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        EXPECT_TRUE(editor->OffersBothFormats());
        auto *latch = dynamic_cast<TLatch *>(bus->CreateUnique(QStringLiteral("TLatch")));
        ASSERT_NE(latch, nullptr);
        // A new latch is made locked; one never sealed opens without a question.
        EXPECT_FALSE(editor->OffersBothFormats());
        latch->SetLocked(false);
        ASSERT_FALSE(latch->Locked());
        EXPECT_TRUE(editor->OffersBothFormats()) << "an open latch does not matter";
        // The user locks it with a name and a password.
        InputLatchLockHook = [](QString &name, QString &password, QString &confirmation) {
            name = QStringLiteral("keeper");
            password = confirmation = QStringLiteral("secret");
            return true;
        };
        latch->SetLocked(true);
        InputLatchLockHook = nullptr;
        // Locking can be refused, so the state is checked before the offered formats are judged by
        // it.
        ASSERT_TRUE(latch->Locked());
        EXPECT_FALSE(editor->OffersBothFormats());

        // The dialog itself: only ".zqm" files while the latch is locked.
        QStringList filters;
        // The handler notes the filters and closes the dialog, so SaveAs ends without a chosen
        // file.
        WhenModal([&](QWidget *dialog) {
            if (auto *files = dynamic_cast<QFileDialog *>(dialog)) filters = files->nameFilters();
            dialog->close();
        });
        editor->SaveAs();
        // An empty list would pass the next check without a file dialog ever having been seen.
        EXPECT_FALSE(filters.isEmpty());
        EXPECT_FALSE(filters.join(QLatin1Char(';')).contains(QStringLiteral(".zqx")))
            << filters.join(QLatin1Char(';')).toStdString();
        // Opening the latch asks again, and the hook gives the same name and password it was
        // locked with.
        InputLatchUnlockHook = [](QString &name, QString &password) {
            name = QStringLiteral("keeper");
            password = QStringLiteral("secret");
            return true;
        };
        latch->SetLocked(false);
        InputLatchUnlockHook = nullptr;
        ASSERT_FALSE(latch->Locked());
        WhenModal([&](QWidget *dialog) {
            if (auto *files = dynamic_cast<QFileDialog *>(dialog)) filters = files->nameFilters();
            dialog->close();
        });
        editor->SaveAs();
        EXPECT_TRUE(filters.join(QLatin1Char(';')).contains(QStringLiteral(".zqx")));
    });
}

TEST_F(BusEditorTest, TheTaskFilterStartsEmptyAndTheDragTaskIsNeverAdded)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        // The rule on names: the drag task is filtered by, never made.
        QList<QPair<QString, QString>> filter;
        QList<QPair<QString, TClass>> offered;
        TCarousel::SortTaskClasses(
            {QStringLiteral("TTask"), QStringLiteral("TDragTask"), QStringLiteral("TErrorTrap")},
            filter, offered);
        // Three classes make four filter entries, the empty one first and then one for each class.
        // The list of classes to add has two, because TDragTask is left out.
        ASSERT_EQ(filter.size(), 4);
        EXPECT_TRUE(filter.first().first.isEmpty());
        QStringList filtered;
        for (const auto &entry : filter) filtered << entry.second;
        EXPECT_TRUE(filtered.contains(QStringLiteral("TDragTask")));
        QStringList made;
        for (const auto &entry : offered) made << entry.second->ClassName;
        EXPECT_EQ(made, (QStringList{QStringLiteral("TTask"), QStringLiteral("TErrorTrap")}));

        QComboBox *box = editor->TaskFilter();
        ASSERT_GT(box->count(), 2);
        EXPECT_TRUE(box->itemText(0).isEmpty());
        // Starts at 2 because entry 0 is the empty one and each entry is compared with the one
        // before it. The first pair is therefore 1 and 2.
        for (int i = 2; i < box->count(); ++i)
            EXPECT_LE(box->itemText(i - 1).compare(box->itemText(i)), 0) << "sorted";
        QStringList offeredNames;
        for (const auto &entry : editor->TaskClasses()) offeredNames << entry.second->ClassName;
        EXPECT_TRUE(offeredNames.contains(QStringLiteral("TTask")));
        EXPECT_FALSE(offeredNames.contains(QStringLiteral("TDragTask")));

        // The empty entry lists every task; another lists only its class.
        const int all = editor->Bus()->Tasks().size();
        ASSERT_GT(all, 0);
        editor->TaskFilterChosen(0);
        EXPECT_EQ(editor->TaskList()->Count(), all);
        const int timed = box->findData(QStringLiteral("TTimedTask"));
        // findData gives -1 for a missing entry and 0 would be the empty filter, so the index has
        // to be above both.
        ASSERT_GT(timed, 0);
        editor->TaskFilterChosen(timed);
        // The expected number is counted from the bus by exact class name, so a task of a derived
        // class would not be included.
        int timedTasks = 0;
        for (TProTask *task : editor->Bus()->Tasks())
            if (task->ClassName() == QLatin1String("TTimedTask")) ++timedTasks;
        EXPECT_EQ(editor->TaskList()->Count(), timedTasks);
        editor->TaskFilterChosen(0);
        EXPECT_EQ(editor->TaskList()->Count(), all);
    });
}

TEST_F(BusEditorTest, AddOnUpdateObjectsNeedsANodeThatCanCacheAndLatchesAreUnique)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        QAction *add = editor->Action(QStringLiteral("acAdd"));
        ASSERT_NE(add, nullptr);
        // The page index and the command list belong together: page 3 goes with the update
        // objects. The list given to SetCommandList is the one that acAdd works on.
        editor->ObjectBox()->setCurrentIndex(3);
        editor->SetCommandList(editor->UpdateObjects());

        editor->BusTree()->SelectNodeItem(NodeNamed(bus, QStringLiteral("Sales")));
        editor->UpdateActions();
        EXPECT_FALSE(add->isEnabled()) << "a folder caches no updates";
        auto *customers = NodeNamed(bus, QStringLiteral("Customers"))->AsDataNode();
        editor->BusTree()->SelectNodeItem(customers);
        editor->UpdateActions();
        ASSERT_TRUE(add->isEnabled());
        // The node's own update task gives way to the update object.
        TProTask *updateTask = nullptr;
        // Any task will do here, so the first one among the components of the bus is taken.
        for (int i = 0; i < bus->ComponentCount() && !updateTask; ++i)
            updateTask = dynamic_cast<TProTask *>(bus->Components(i));
        ASSERT_NE(updateTask, nullptr) << "the demo has a task";
        // The task is attached so that its removal can be seen. Without it the null check after
        // the add would hold from the start.
        customers->SetDataTask(dteOnUpdateRecord, updateTask);
        ASSERT_EQ(customers->DataTask(dteOnUpdateRecord), updateTask);
        add->trigger();
        TComponent *updater = GetSQLUpdater(customers->DataSet());
        ASSERT_NE(updater, nullptr);
        // With more than two components index 1 is not the last place, so the next check tells an
        // inserted updater from one merely added at the end.
        ASSERT_GT(customers->ComponentCount(), 2);
        EXPECT_EQ(customers->Components(1), updater) << "second among the node's components";
        EXPECT_TRUE(updater->Name().startsWith(QStringLiteral("SQLUpdater")))
            << updater->Name().toStdString();
        EXPECT_EQ(customers->DataTask(dteOnUpdateRecord), nullptr);
        EXPECT_EQ(editor->UpdateObjects()->Count(), 1);
        editor->UpdateActions();
        EXPECT_FALSE(add->isEnabled()) << "a node with an update object takes no second one";

        // Two latches made on the security page differ in name and identity.
        editor->ObjectBox()->setCurrentIndex(1);
        editor->SetCommandList(editor->ACLObjects());
        editor->UpdateActions();
        ASSERT_TRUE(add->isEnabled());
        for (int i = 0; i < 2; ++i) {
            QApplication::setActiveWindow(editor);
            ChooseLine(1);
            add->trigger();
        }
        QList<TLatch *> latches;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (auto *latch = dynamic_cast<TLatch *>(bus->Components(i))) latches << latch;
        // Fatal, because the checks below index both entries.
        ASSERT_EQ(latches.size(), 2);
        EXPECT_NE(latches[0]->Name(), latches[1]->Name());
        EXPECT_NE(latches[0]->GetGUID(), latches[1]->GetGUID());
        EXPECT_FALSE(latches[0]->GetGUID().isEmpty());
        EXPECT_EQ(editor->ACLObjects()->Count(), 2);
        editor->SetCommandList(nullptr);
    });
}

TEST_F(BusEditorTest, ReplaceTableNamesByNameFileNameAndStar)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        // The bus is closed first, so the table names are changed on data sets that are not open.
        bus->Close();
        auto table = [&](const char *node) {
            return NodeNamed(bus, QLatin1String(node))->AsDataNode()->GetTableName();
        };
        // The result is the number of nodes changed. ORDERS finds orders whatever the case, and
        // Customers keeps its table because the whole name has to match.
        EXPECT_EQ(editor->ReplaceTableNames(QStringLiteral("ORDERS"), QStringLiteral("orders2")),
                  1);
        EXPECT_EQ(table("Orders"), QStringLiteral("orders2"));
        EXPECT_EQ(table("Customers"), QStringLiteral("customers"));
        NodeNamed(bus, QStringLiteral("Products"))
            ->AsDataNode()
            ->SetTableNameOfDataSet(QStringLiteral("/data/stock.db"));
        // The searched name has no folder and other letter case, yet it matches /data/stock.db by
        // its file name. The result is compared by file name too, so the folder part is left open.
        EXPECT_EQ(editor->ReplaceTableNames(QStringLiteral("Stock.DB"), QStringLiteral("items")),
                  1);
        EXPECT_EQ(QFileInfo(table("Products")).fileName(), QStringLiteral("items"));
        EXPECT_EQ(editor->ReplaceTableNames(QStringLiteral("nothing"), QStringLiteral("x")), 0);
        // The star matches whatever the name is, including orders2 and items set above. The count
        // is a lower bound because the demo may hold further data nodes, and four of them are
        // checked by name.
        EXPECT_GE(editor->ReplaceTableNames(QStringLiteral("*"), QStringLiteral("all")), 4);
        for (const char *node : {"Customers", "Orders", "Products", "ProductSales"})
            EXPECT_EQ(QFileInfo(table(node)).fileName(), QStringLiteral("all")) << node;
    });
}

TEST_F(BusEditorTest, NotificationsWaitWhileTheEditorIsBusy)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        editor->BeginBusy();
        EXPECT_FALSE(editor->CanReact());
        // While busy the editor keeps its bus although it is told to let go. The same notice is
        // sent again after EndBusy, so the test does not count on the first one having been kept.
        bus->NotifyClients(bcClearContents);
        EXPECT_EQ(editor->Bus(), bus) << "ignored while busy";
        editor->EndBusy();
        EXPECT_TRUE(editor->CanReact());
        bus->NotifyClients(bcClearContents);
        EXPECT_EQ(editor->Bus(), nullptr) << "handled when idle";
        // The editor has no bus at this point but still hears the old one, so being unbound does
        // not end its place among the clients of the bus.
        bus->NotifyClients(bcOpened);
        EXPECT_EQ(editor->Bus(), bus) << "code 2 binds the sender";
    });
}

TEST_F(BusEditorTest, ANewInstanceGetsThePathTheDesignerSwitchAndInactive)
{
    // Without noActivate the third argument is an empty string and not left out, so both cases
    // give a list of three.
    struct Case {
        bool noActivate;
        QStringList args;
    };
    const Case cases[] = {
        {false, {QStringLiteral("/x/a.zqm"), QStringLiteral("-designer"), QString()}},
        {true,
         {QStringLiteral("/x/a.zqm"), QStringLiteral("-designer"), QStringLiteral("-inactive")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCarousel::NewInstanceArguments(QStringLiteral("/x/a.zqm"), c.noActivate),
                  c.args);

    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        // The program file is a script that writes down what it was started with.
        const QString record = Root("started.txt");
        // The file at the program path is overwritten, so starting a new instance runs this script
        // and no second program.
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and then renames it. The wait below looks only for
        // the final name, so it cannot read a half-written record.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' "
                                    "'%1'\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        // A newly written file usually has no execute right, and without it the script could not
        // be started.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        TDesignOptions options;
        options.Include(dopNoActivate);
        // The option takes the place of the noActivate argument tested above, and "-inactive" in
        // the record shows that it was passed on.
        bus->Style()->PropDlg()->Rule()->SetOptions(options);
        const QString other = Root("samples/other.zqm");
        editor->OpenFileHere(other);
        // The wait sleeps without serving events, because the script is a process of its own and
        // needs nothing from this one. After ten seconds the open below fails with its message.
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(record) && clock.elapsed() < 10000) QThread::msleep(20);
        QFile written(record);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "a new instance was started";
        // The script ends each argument with a line break, so the split leaves an empty last item
        // that has to be dropped.
        EXPECT_EQ(QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{other, QStringLiteral("-designer"), QStringLiteral("-inactive")}));
        EXPECT_EQ(editor->Bus(), bus) << "the editor keeps its own bus";
    });
}

TEST_F(BusEditorTest, TheSevenShortCuts)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        const QPair<const char *, QKeySequence> keys[] = {
            {"acDoIt", QKeySequence(Qt::CTRL | Qt::Key_Return)},
            {"acSave", QKeySequence(Qt::CTRL | Qt::Key_S)},
            {"acUndoAll", QKeySequence(Qt::CTRL | Qt::Key_Z)},
            {"acAdd", QKeySequence(Qt::Key_Insert)},
            {"acEdit", QKeySequence(Qt::Key_F2)},
            {"acDel", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
            {"acShowKestrom", QKeySequence(Qt::ALT | Qt::Key_F11)},
        };
        for (const auto &[name, key] : keys) {
            QAction *action = editor->Action(QLatin1String(name));
            ASSERT_NE(action, nullptr) << name;
            EXPECT_EQ(action->shortcut(), key) << name;
        }
        // Ctrl+Z pressed in the editor asks before anything is undone.
        QString asked;
        // Set before the key is pressed, as the question would otherwise hold up keyClick. The
        // answer is No, so the bus stays as it is.
        WhenModal([&](QWidget *dialog) {
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            asked = remark ? remark->text() : dialog->windowTitle();
            if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
                no->click();
            else
                dialog->close();
        });
        // The key goes to the tree and not to the action, so this also shows that the short cut
        // works from a control inside the editor.
        editor->BusTree()->setFocus();
        QTest::keyClick(editor->BusTree(), Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_TRUE(asked.contains(QStringLiteral("undo ALL changes"))) << asked.toStdString();
        // Alt+F11 goes back to the main window.
        QApplication::setActiveWindow(editor);
        QCoreApplication::processEvents();
        QTest::keyClick(editor->BusTree(), Qt::Key_F11, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), mainForm);
    });
}

TEST_F(BusEditorTest, ALibraryBusDroppedOnAFolderMergesUnderIt)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        // The library is another copy of the same demo in a folder of its own. Its nodes have the
        // names this bus already uses, so the test counts nodes instead of looking them up by
        // name.
        const QString library = MakeDemoCopy(Root("library"));
        ASSERT_FALSE(library.isEmpty());
        editor->LoadLibraryBus(library);
        ASSERT_NE(editor->LibraryBus(), nullptr);
        EXPECT_TRUE(editor->LibraryBus()->IsInDesignMode()) << "a library bus runs no task";
        EXPECT_FALSE(editor->LibraryBus()->IsOpened());
        TBusTree *source = editor->ExBusTree();
        ASSERT_NE(source->BusItem(), nullptr);
        // Dragging the item of the bus itself stands for the whole library and not for a single
        // node.
        source->SelectNode(source->BusItem());
        TProtoNode *reference = NodeNamed(bus, QStringLiteral("Reference"));
        ASSERT_NE(reference, nullptr);
        const int before = bus->Nodes().size();
        // Nodes that name the folder as their master are its direct children. They are counted
        // before and after, since the folder may already have some in the demo.
        int under = 0;
        for (TProtoNode *node : bus->Nodes())
            if (node->MasterNode() == reference) ++under;
        QTreeWidgetItem *target = editor->BusTree()->ItemOf(reference);
        ASSERT_NE(target, nullptr);
        // The library's data files are not beside this bus: what it says about them is answered.
        AnswerNo();
        editor->BusTree()->DropFrom(source, target, QPoint());
        Settle();
        EXPECT_GT(bus->Nodes().size(), before);
        int nowUnder = 0;
        for (TProtoNode *node : bus->Nodes())
            if (node->MasterNode() == reference) ++nowUnder;
        EXPECT_GT(nowUnder, under) << "the library's nodes hang under the folder";
    });
}

TEST_F(BusEditorTest, TheWindowsPlaceIsKeptInTheBusAndComesBackWithTheNextEditor)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        // The hash is taken before the move, so an equal hash afterwards shows that the window's
        // place is not part of the content.
        const quint32 hash = bus->ComputeContentHash();
        editor->setGeometry(QRect(80, 60, 640, 480));
        QCoreApplication::processEvents();
        const QRect placed = editor->geometry();
        const TRelativeRect kept = bus->Style()->PropDlg()->Rect();
        EXPECT_GT(kept.Width, 0) << "the place is kept in the designer settings";
        EXPECT_EQ(bus->ComputeContentHash(), hash) << "a moved window is no change of the bus";
        EXPECT_FALSE(bus->ContentChanged());
        editor->close();
        QCoreApplication::processEvents();
        ASSERT_EQ(FindBusEditor(bus), nullptr);
        ASSERT_TRUE(ShowBusEditor(bus));
        QCoreApplication::processEvents();
        // The first window was closed and was no longer found, so this one can have its place only
        // from what the bus kept.
        TCarousel *again = FindBusEditor(bus);
        ASSERT_NE(again, nullptr);
        // On a screen 1920 pixels wide one thousandth is 1.92 pixels, so rounding shifts a value
        // by about one pixel and a difference of 2 is enough.
        EXPECT_LE(std::abs(again->width() - placed.width()), 2);
        EXPECT_LE(std::abs(again->height() - placed.height()), 2);
        // The place is kept in thousandths of the screen: a pixel or two may go in rounding.
        EXPECT_LE(std::abs(again->x() - placed.x()), 2);
        EXPECT_LE(std::abs(again->y() - placed.y()), 2);
    });
}

TEST_F(BusEditorTest, TheTaskListsMenuEditsTheTaskOpensTheEditorDeletesAndShowsNames)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TTaskBox *box = editor->TaskList();
        auto *actions = dynamic_cast<TTaskBoxActions *>(
            box->findChild<QObject *>(QStringLiteral("TaskActions")));
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(box->contextMenuPolicy(), Qt::CustomContextMenu);
        // The unique_ptr deletes the menu when this function ends, which is before RunOnDemo
        // closes the editor.
        std::unique_ptr<QMenu> menu(actions->CreatePopupMenu(editor));
        QStringList lines;
        for (QAction *item : menu->actions())
            lines << (item->isSeparator() ? QStringLiteral("-") : item->text());
        EXPECT_EQ(lines, QStringList({QStringLiteral("Edit"), QStringLiteral("Task Editor"),
                                      QStringLiteral("-"), QStringLiteral("Delete"),
                                      QStringLiteral("System Names")}));
        QAction *edit = actions->Find(QStringLiteral("Edit"));
        QAction *taskEditor = actions->Find(QStringLiteral("Task Editor"));
        QAction *del = actions->Find(QStringLiteral("Delete"));
        QAction *names = actions->Find(QStringLiteral("System Names"));
        ASSERT_TRUE(edit && taskEditor && del && names);
        ASSERT_GT(box->Count(), 0);
        // Selection and current item are separate in the list, so both are cleared to reach the
        // state where no task is chosen.
        box->clearSelection();
        box->setCurrentItem(nullptr);
        actions->UpdateActions();
        EXPECT_FALSE(edit->isEnabled()) << "nothing selected";
        EXPECT_FALSE(del->isEnabled());
        EXPECT_TRUE(taskEditor->isEnabled()) << "the bus is not empty";
        box->SetItemIndex(0);
        actions->UpdateActions();
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_TRUE(del->isEnabled());
        // The starting state is read and not assumed, and the checks after the trigger only ask
        // that it has turned over.
        const bool shown = box->ShowNames();
        EXPECT_EQ(names->isChecked(), shown);
        const QString before = box->Item(0)->text(0);
        names->trigger();
        actions->UpdateActions();
        EXPECT_NE(box->ShowNames(), shown);
        EXPECT_EQ(names->isChecked(), box->ShowNames());
        EXPECT_NE(box->Item(0)->text(0), before) << "names and titles differ for the demo task";
    });
}

// "Push About Data" and "Replace DB Names > Files" walk the bus files of a chosen folder: each
// file takes the edited bus's About data, then every database name is replaced; the edited bus
// keeps its own names.
TEST_F(BusEditorTest, TheFileCommandsDealTheChangeOutToTheBusFilesOfAFolder)
{
    const QString folder = Root("walk");
    const QString first = folder + QStringLiteral("/a.zqm");
    // One file lies in a subfolder, so the checks also show that the walk goes below the chosen
    // folder.
    const QString second = folder + QStringLiteral("/sub/b.zqm");
    RunOnDemo([&] {
        WriteBusFile(first, QStringLiteral("OLDDB"));
        WriteBusFile(second, QStringLiteral("OTHERDB"));
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        bus->About()->SetVersion(QStringLiteral("7.2.0.1"));
        bus->About()->SetCopyright(QStringLiteral("Dealt out"));

        QAction *push = editor->MenuItem(QStringLiteral("mi_PushAbout"));
        ASSERT_NE(push, nullptr);
        editor->activateWindow();
        QApplication::setActiveWindow(editor);
        QCoreApplication::processEvents();
        // The user opens the Edit menu: its items take their state.
        auto *menu = qobject_cast<QMenu *>(push->parent());
        ASSERT_NE(menu, nullptr);
        // Without this signal the item could still have the state from before the editor became
        // active, and a disabled item ignores its trigger.
        emit menu->aboutToShow();
        ASSERT_TRUE(push->isEnabled());
        ChooseFolder(folder);
        push->trigger();
        const auto version = [](const QString &path) {
            return ReadBusFile(path)->About()->Version();
        };
        // The files are changed while events are served, so both are read again from disk until
        // the new version is in them.
        EXPECT_TRUE(ServeUntil([&] {
            return version(first) == QLatin1String("7.2.0.1") &&
                   version(second) == QLatin1String("7.2.0.1");
        }));
        EXPECT_EQ(ReadBusFile(second)->About()->Copyright(), QStringLiteral("Dealt out"));

        QAction *names = editor->MenuItem(QStringLiteral("mi_RDBNFile"));
        ASSERT_NE(names, nullptr);
        WhenModal([folder](QWidget *dialog) {
            auto *find = dialog->findChild<QLineEdit *>(QStringLiteral("Value1"));
            auto *with = dialog->findChild<QLineEdit *>(QStringLiteral("Value2"));
            auto *form = dynamic_cast<TPropDialog *>(dialog);
            if (!find || !with || !form) {
                dialog->close();
                return;
            }
            find->setFocus();
            // Inserting over a selection replaces it, so whatever the field held before is gone.
            find->selectAll();
            find->insert(QStringLiteral("*"));
            with->setFocus();
            with->selectAll();
            with->insert(QStringLiteral("NEWDB"));
            // Called before the commit, which brings up the folder browser. The property dialog
            // may still be the modal window then, but the polling passes over anything that is no
            // file dialog.
            ChooseFolder(folder);
            form->DoCommit();
        });
        names->trigger();
        // Gives one name for each data node. A file from WriteBusFile has one folder and one
        // table, so the finished list is exactly one NEWDB.
        const auto databases = [](const QString &path) {
            QStringList list;
            ReadBusFile(path)->WalkNodes([&](TProtoNode *node) {
                if (TDataNode *data = node->AsDataNode()) list << data->GetDatabaseName();
            });
            return list;
        };
        const QStringList replaced{QStringLiteral("NEWDB")};
        EXPECT_TRUE(ServeUntil([&] {
            return databases(first) == replaced && databases(second) == replaced;
        })) << databases(first).join(QLatin1Char(',')).toStdString();
        for (TProtoNode *node : bus->Nodes())
            if (TDataNode *data = node->AsDataNode())
                EXPECT_NE(data->GetDatabaseName(), QStringLiteral("NEWDB"))
                    << "the edited bus is not walked";
    });
}

// The security and port pages add the chosen kind of object to the bus, each with a free name
// and an identity of its own.
TEST_F(BusEditorTest, TheObjectPagesAddTheChosenObjectsEachUnique)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        QAction *add = editor->Action(QStringLiteral("acAdd"));
        ASSERT_NE(add, nullptr);
        // Each case gives the page, its list, the line to choose and the class expected from it.
        // TACL and TGRadio come twice, because two objects of one kind are where names or GUIDs
        // could clash.
        const struct {
            int page;
            TObjectView *list;
            int line;
            const char *className;
        } cases[] = {
            {1, editor->ACLObjects(), 0, "TACL"},   {1, editor->ACLObjects(), 0, "TACL"},
            {2, editor->Ports(), 0, "TSerialPort"}, {2, editor->Ports(), 1, "TCardReader"},
            {2, editor->Ports(), 2, "TGRadio"},     {2, editor->Ports(), 2, "TGRadio"},
        };
        QStringList names;
        QStringList guids;
        for (const auto &c : cases) {
            editor->ObjectBox()->setCurrentIndex(c.page);
            editor->SetCommandList(c.list);
            QApplication::setActiveWindow(editor);
            QCoreApplication::processEvents();
            editor->UpdateActions();
            ASSERT_TRUE(add->isEnabled()) << c.className;
            // The count is taken anew in each round, as the list still holds what the earlier
            // cases added.
            const int before = c.list->Count();
            ChooseLine(c.line);
            add->trigger();
            ASSERT_EQ(c.list->Count(), before + 1) << c.className;
            // The new object is the selected one.
            auto *made = dynamic_cast<TComponent *>(c.list->GetSelectedObject());
            ASSERT_NE(made, nullptr) << c.className;
            EXPECT_EQ(made->ClassName(), QLatin1String(c.className));
            // The bus owns the new object, so the test must not delete it.
            EXPECT_EQ(made->Owner(), bus);
            EXPECT_FALSE(names.contains(made->Name())) << made->Name().toStdString();
            names << made->Name();
            // A card reader is no unique component and has no GUID.
            if (auto *unique = dynamic_cast<TUnique *>(made)) guids << unique->GetGUID();
        }
        EXPECT_EQ(names.size(), int(std::size(cases)));
        // A set drops duplicates, so equal sizes mean that no value came twice. Six cases give six
        // names, but five GUIDs because of the one card reader.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "free names";
        EXPECT_EQ(guids.size(), int(std::size(cases)) - 1);
        EXPECT_EQ(QSet<QString>(guids.begin(), guids.end()).size(), guids.size()) << "new GUIDs";
        EXPECT_FALSE(guids.contains(QString()));
        editor->SetCommandList(nullptr);
    });
}

// A task copied in the editor's task list is pasted back into the bus as another task.
TEST_F(BusEditorTest, TheTaskListPastesACopiedTask)
{
    RunOnDemo([&] {
        TCarousel *editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        TDatabus *bus = editor->Bus();
        editor->ObjectBox()->setCurrentIndex(0);
        TTaskBox *tasks = editor->TaskList();
        // Filter entry 0 shows tasks of every class, so the pasted task cannot be hidden and the
        // list and the bus can be compared by the same count.
        editor->TaskFilterChosen(0);
        ASSERT_GT(tasks->Count(), 0);
        const int count = bus->Tasks().size();
        tasks->SetItemIndex(0);
        // The keys are meant for the list, so it takes the focus before they are pressed. Item 0
        // is selected first, as copying needs a task to work on.
        tasks->setFocus();
        QTest::keyClick(tasks, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(tasks, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // The bus and the list are both checked, so a task that was added but not shown, or shown
        // but not added, would fail.
        EXPECT_EQ(bus->Tasks().size(), count + 1);
        EXPECT_EQ(tasks->Count(), count + 1);
    });
}
