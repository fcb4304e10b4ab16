// F12 held while a task of the running program starts: the bus asks the main window for the
// script editor, which opens on that task instead of running its script.
#include "program_fixture.h"

#include "lumivane/foundation/key_services.h"
#include "lumivane/script_gui/script_dialog.h"
#include "lumivane/tasks/script_tasks.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

// Runs the real start-up on a demo bus and does its work in the lambda given as
// host.RunMessageLoop, while the main window exists. One task is executed twice: with F12 seen as
// pressed, a modal TScriptDlg must open and the result must stay empty; after the release the
// script must give 'hello world'. The lambda puts what it saw into edited, text and outcome, which
// are judged once the start-up has returned.
TEST_F(RealProgramTest, F12AtATasksStartOpensTheScriptEditorOnIt)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    TProTask *edited = nullptr;
    QString text;
    Variant outcome;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *task = new TTask(mainForm->MainDataBus());
        task->SetName(QStringLiteral("Greeting"));
        task->NewGUID();
        task->SetTitle(QStringLiteral("Greeting"));
        task->Script()->SetText(QStringLiteral("greeting := 'hello';\ngreeting + ' world'"));
        ResetSeenKeyState();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        QCoreApplication::sendEvent(mainForm, &press);
        // Armed before Execute, because the editor is modal and holds Execute up until it closes.
        // A window of another type is closed as well, or the test would hang in it.
        WhenModal([&](QWidget *window) {
            auto *editor = dynamic_cast<TScriptDlg *>(window);
            if (!editor) {
                window->close();
                return;
            }
            edited = editor->Task();
            text = editor->ScriptEdit()->toPlainText();
            QCoreApplication::processEvents();
            SaveScreenshot(PictureWithDialog(editor), QStringLiteral("program_script_editor.png"));
            editor->close();
        });
        task->Execute(nullptr);
        // Copied before the second Execute below gives the task a new result.
        outcome = task->ResultValue();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
        QCoreApplication::sendEvent(mainForm, &release);
        // With the key up the script runs.
        task->Execute(nullptr);
        EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("hello world"));
        EXPECT_FALSE(task->HasError()) << task->ErrorMessage().toStdString();
        // Settled while the task still exists: after the delete the pointer serves only for the
        // null check at the end, and an editor on another task counts as none.
        if (edited != task) edited = nullptr;
        delete task;
        AnswerEveryMessage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_NE(edited, nullptr) << "the editor opened on the task";
    EXPECT_EQ(text, QStringLiteral("greeting := 'hello';\ngreeting + ' world'"));
    EXPECT_TRUE(outcome.IsEmpty()) << "the script did not run while F12 was down";
    ResetSeenKeyState();
}
