// The print task: with Preview it asks its bus's windows for the preview (notification 46)
// instead of drawing; its settings and its new-page task go through the bus's stream; a
// new-page task that is removed is forgotten.

#include "tasks_fixture.h"

#include "lumivane/model/bus/bus_url.h"
#include "lumivane/tasks/print_task.h"

#include <QTemporaryDir>

namespace {

/// A task that counts its runs and the senders it ran for.
class TCountingTask : public TTask {
public:
    using TTask::TTask;
    int runs = 0;
    TComponent *sender = nullptr;

protected:
    void Perform() override
    {
        ++runs;
        sender = Sender();
    }
};

} // namespace

TEST_F(TaskTest, APrintTaskWithPreviewAsksTheBusWindowsForThePreview)
{
    QList<TObject *> asked;
    TBusClient window(Bus(), [&](TDatabus *, int code, TObject *subject) {
        if (code == bcPrintPreview) asked << subject;
    });
    auto *task = AddTask<TPrintTask>(QStringLiteral("Invoice"), QStringLiteral("'drawn'"));
    task->SetPreview(true);
    task->Execute(nullptr);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), task);
    EXPECT_NE(VarToStr(task->ResultValue()), QStringLiteral("drawn"))
        << "the window runs the script, not the task";
    EXPECT_FALSE(task->HasError());

    // Without preview the script draws at once, the new pages of the direct printing bound to
    // the task's OnNewPage only while it runs.
    std::function<void()> bound;
    int bindings = 0;
    DirectPrintNewPageSlot() = [&](std::function<void()> onNewPage) {
        ++bindings;
        bound = std::move(onNewPage);
    };
    auto *header = AddTask<TCountingTask>(QStringLiteral("Header"));
    task->SetOnNewPage(header);
    task->SetPreview(false);
    task->Script()->SetText(QStringLiteral("'drawn'"));
    task->Execute(nullptr);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("drawn"));
    EXPECT_EQ(bindings, 2);
    EXPECT_FALSE(bound) << "unbound after the run";
    // A failing script unbinds as well.
    task->Script()->SetText(QStringLiteral("1 / 0"));
    task->SetRaiseErrors(true);
    EXPECT_ANY_THROW(task->Execute(nullptr));
    EXPECT_EQ(bindings, 4);
    EXPECT_FALSE(bound);
    DirectPrintNewPageSlot() = nullptr;

    task->FireNewPage();
    EXPECT_EQ(header->runs, 1);
    EXPECT_EQ(header->sender, task);
}

TEST_F(TaskTest, APrintTasksSettingsGoThroughTheStream)
{
    auto *header = AddTask(QStringLiteral("Header"));
    auto *task = AddTask<TPrintTask>(QStringLiteral("Invoice"), QStringLiteral("'drawn'"));
    task->SetPreview(true);
    task->SetOnNewPage(header);
    task->Dialog()->SetBalance(2200);
    task->Dialog()->SetRect({100, 50, 600, 700});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("print.zqm"));
    Bus()->URL()->SetFullPath(path);
    ASSERT_TRUE(Bus()->URL()->Save());
    std::unique_ptr<TDatabus> read(TDatabus::CreateFromFile(nullptr, true, path));
    ASSERT_TRUE(read);
    auto *copy = dynamic_cast<TPrintTask *>(read->FindTaskByName(QStringLiteral("Invoice")));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Preview());
    ASSERT_NE(copy->OnNewPage(), nullptr);
    EXPECT_EQ(copy->OnNewPage()->Name(), QStringLiteral("Header"));
    EXPECT_EQ(copy->Dialog()->Balance(), 2200);
    EXPECT_EQ(copy->Dialog()->Rect(), (TRelativeRect{100, 50, 600, 700}));

    // The new-page task removed from the bus is forgotten by both.
    delete header;
    EXPECT_EQ(task->OnNewPage(), nullptr);
    delete copy->OnNewPage();
    EXPECT_EQ(copy->OnNewPage(), nullptr);
    task->FireNewPage(); // nothing to run
}

TEST_F(TaskTest, APrintTaskWithPreviewButNoBusDrawsStraightAway)
{
    TPrintTask task(nullptr);
    task.SetPreview(true);
    task.Script()->SetText(QStringLiteral("'drawn'"));
    int bindings = 0;
    bool boundWhileRunning = false;
    std::function<void()> bound;
    DirectPrintNewPageSlot() = [&](std::function<void()> onNewPage) {
        ++bindings;
        if (onNewPage) boundWhileRunning = true;
        bound = std::move(onNewPage);
    };
    task.Execute(nullptr);
    DirectPrintNewPageSlot() = nullptr;
    EXPECT_FALSE(task.HasError()) << task.ErrorMessage().toStdString();
    EXPECT_EQ(VarToStr(task.ResultValue()), QStringLiteral("drawn"));
    EXPECT_EQ(bindings, 2);
    EXPECT_TRUE(boundWhileRunning);
    EXPECT_FALSE(bound);
    EXPECT_EQ(task.Dialog()->Balance(), 1471) << "the page list starts narrow";
}
