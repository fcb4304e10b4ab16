// The task editor: Tools ▸ Task Editor opens a secondary window over the user's class browser
// bus (written on first use, kept afterwards) whose object list shows the tasks of the bus the
// command came from; a listed task is edited, and a task of the chosen class made, through the
// task factory's wizards.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/tasks/script_tasks.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <functional>

namespace {

class TaskEditorWindowTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterSubAppHooks();
        for (const char *name : {"Welcome", "Farewell"}) {
            auto *task = new TTask(bus);
            task->SetName(QString::fromLatin1(name));
            task->NewGUID();
        }
    }
    void TearDown() override
    {
        ClearSubAppHooks();
        ShopWindowTest::TearDown();
    }
    /// The Tools menu's item of that caption, updated as the menu is about to show.
    QAction *ToolsItem(const QString &caption)
    {
        auto *menu = window->findChild<QMenu *>(QStringLiteral("mi_Tools"));
        if (!menu) return nullptr;
        emit menu->aboutToShow();
        window->BusActions()->UpdateActions();
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')) == caption) return action;
        return nullptr;
    }
    static TObjectNode *ObjectList(TKestrom *editor)
    {
        for (TProtoNode *node : editor->MainDataBus()->Nodes())
            if (auto *objects = dynamic_cast<TObjectNode *>(node)) return objects;
        return nullptr;
    }
    static QStringList Listed(TObjectNode *objects)
    {
        QStringList names;
        TDataSet *rows = objects->DataSet();
        for (rows->First(); !rows->Eof(); rows->Next())
            names << rows->FieldByName(QStringLiteral("SysName"))->AsString();
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(TaskEditorWindowTest, TheToolsMenuOpensTheTaskEditorOverTheTasksOfTheBus)
{
    QAction *item = ToolsItem(LexiconText(345));
    ASSERT_NE(item, nullptr) << "Tools holds the task editor";
    ASSERT_TRUE(item->isEnabled());
    ASSERT_FALSE(QFileInfo::exists(GetTaskEditFile()));
    QStringList listed;
    InModal([&](TKestrom *editor) {
        EXPECT_TRUE(editor->IsSecondary());
        TDatabus *edited = editor->MainDataBus();
        EXPECT_EQ(edited->ParentBus(), bus);
        EXPECT_EQ(edited->OwnTitle(), QStringLiteral("Task Editor"));
        EXPECT_TRUE(editor->Caption().contains(QStringLiteral("Task Editor")))
            << editor->Caption().toStdString();
        TObjectNode *objects = ObjectList(editor);
        ASSERT_NE(objects, nullptr);
        ASSERT_TRUE(objects->IsOpen());
        EXPECT_EQ(objects->ListedOwner(), bus);
        listed = Listed(objects);
        editor->close();
    });
    item->trigger();
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(listed, QStringList({"Farewell", "Welcome"}));
    EXPECT_TRUE(QFileInfo::exists(GetTaskEditFile())) << "the class browser bus was written";
}

// The class browser bus the user keeps is read as it is, never written anew; a task added
// since is listed the next time.
TEST_F(TaskEditorWindowTest, TheKeptTaskEditorFileIsReadAsItIs)
{
    QAction *item = ToolsItem(LexiconText(345));
    ASSERT_NE(item, nullptr);
    InModal([](TKestrom *editor) {
        editor->MainDataBus()->SetTitle(QStringLiteral("Our tasks"));
        editor->MainDataBus()->URL()->Save();
        editor->close();
    });
    item->trigger();
    ASSERT_TRUE(m_reached);

    auto *later = new TTask(bus);
    later->SetName(QStringLiteral("Later"));
    later->NewGUID();
    QStringList listed;
    QString title;
    InModal([&](TKestrom *editor) {
        title = editor->MainDataBus()->OwnTitle();
        if (TObjectNode *objects = ObjectList(editor)) listed = Listed(objects);
        editor->close();
    });
    ToolsItem(LexiconText(345))->trigger();
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(title, QStringLiteral("Our tasks"));
    EXPECT_EQ(listed, QStringList({"Farewell", "Later", "Welcome"}));
}

// The editor's own bus is shown for the bus it edits: it offers no task or field editor of its
// own, though it is active and its user may set it up.
TEST_F(TaskEditorWindowTest, TheEditorsOwnWindowOffersNoCollectionEditors)
{
    QAction *item = ToolsItem(LexiconText(345));
    ASSERT_NE(item, nullptr);
    bool taskEditor = true, fieldEditor = true, taskEditorAlone = false, fieldEditorAlone = false;
    InModal([&](TKestrom *editor) {
        TBusActions *actions = editor->BusActions();
        TDatabus *edited = editor->MainDataBus();
        ASSERT_EQ(edited->ParentBus(), bus);
        actions->UpdateActions();
        taskEditor = actions->Actions(baTaskEditor)->Enabled();
        fieldEditor = actions->Actions(baFieldEditor)->Enabled();
        // The same bus on its own would offer them.
        edited->SetParentBus(nullptr);
        actions->UpdateActions();
        taskEditorAlone = actions->Actions(baTaskEditor)->Enabled();
        fieldEditorAlone = actions->Actions(baFieldEditor)->Enabled();
        edited->SetParentBus(bus);
        editor->close();
    });
    item->trigger();
    ASSERT_TRUE(m_reached);
    EXPECT_FALSE(taskEditor);
    EXPECT_FALSE(fieldEditor);
    EXPECT_TRUE(taskEditorAlone);
    EXPECT_TRUE(fieldEditorAlone);
}

TEST_F(TaskEditorWindowTest, WithoutTheDesignerHookTheItemIsOff)
{
    ClearSubAppHooks();
    QAction *item = ToolsItem(LexiconText(345));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(TaskEditorWindowTest, ScreenshotOfTheTaskEditor)
{
    QImage picture;
    InModal([&](TKestrom *editor) {
        editor->resize(760, 420);
        // The user opens the class group of the tasks: the grid lists them.
        TDataTree *tree = editor->DataTree();
        if (TPolylineNode *classes = RowNamed(tree, QStringLiteral("Tasks"))) classes->Expand();
        TPolylineNode *group = RowNamed(tree, QStringLiteral("ProTaskList"));
        ASSERT_NE(group, nullptr) << Rows(tree).join('|').toStdString();
        tree->SetSelectedItem(group->GetIndex());
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->DetailSource()->DataSet(), ObjectList(editor)->DataSet());
        picture = editor->grab().toImage();
        editor->close();
    });
    ToolsItem(LexiconText(345))->trigger();
    ASSERT_TRUE(m_reached);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(SampledColours(picture, 2), 8);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("task_editor.png")));
}

TEST_F(TaskEditorWindowTest, EditingAListedTaskRunsItsWizardAndCancelKeepsTheTask)
{
    QAction *item = ToolsItem(LexiconText(345));
    ASSERT_NE(item, nullptr);
    QString wizardTitle;
    InModal([&](TKestrom *editor) {
        TObjectNode *objects = ObjectList(editor);
        if (!objects ||
            !objects->DataSet()->Locate(QStringLiteral("SysName"), QStringLiteral("Welcome"), {})) {
            ADD_FAILURE() << "the task is not listed";
            editor->close();
            return;
        }
        // The wizard is the next modal window over the editor: it is read and closed.
        auto *timer = new QTimer;
        int ticks = 0;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != editor && modal->isVisible()) {
                wizardTitle = modal->windowTitle();
                modal->close();
            } else if (++ticks < 500) {
                return;
            }
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
        editor->MainDataBus()->OnNeedEdit(objects);
        editor->close();
    });
    item->trigger();
    EXPECT_TRUE(m_reached);
    EXPECT_FALSE(wizardTitle.isEmpty()) << "the task's wizard showed";
    EXPECT_NE(bus->FindComponent(QStringLiteral("Welcome")), nullptr) << "cancel keeps the task";
}
