// The script editor of a task, offscreen: the compiled statements with their values, the
// statistics and errors, recent files, and F12 held at a task's start opening it on the task.

#include "tasks_fixture.h"

#include "lumivane/controls/open_history.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/script/glue.h"
#include "lumivane/script_gui/code_tree.h"
#include "lumivane/script_gui/script_dialog.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Drives a script editor without a user: a script is put into a fresh task and the memo, the
// dialog compiles, runs or rebinds, and the code tree is read back as plain texts. One dialog
// serves all steps of a test, so the task bound by EditNew stays bound until the next SetTask.
// Typed text lives in the memo until the dialog stores it into the task, which is why several
// tests compare both sides. Messages the dialog reports are read from Prompts of the base fixture.
class ScriptDialogTest : public TaskTest {
protected:
    /// The texts of the tree's top nodes.
    QStringList TopTexts() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->CodeTree()->topLevelItemCount(); ++i)
            texts << dialog->CodeTree()->topLevelItem(i)->text(0);
        return texts;
    }
    /// The children's texts of the top node with that text (empty when none).
    QStringList ChildrenOf(const QString &top) const
    {
        QStringList texts;
        for (int i = 0; i < dialog->CodeTree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *node = dialog->CodeTree()->topLevelItem(i);
            // Nodes of the same text would add their children to one joined list; an empty list
            // can also mean a node that is there but has no children.
            if (node->text(0) != top) continue;
            for (int c = 0; c < node->childCount(); ++c) texts << node->child(c)->text(0);
        }
        return texts;
    }
    /// Types the script into the editor of a fresh task.
    TTask *EditNew(const QString &script)
    {
        TTask *task = AddTask(QStringLiteral("Edited"));
        // Bound before the text is set: SetTask fills the memo with the task's own lines and would
        // overwrite a script typed earlier.
        dialog->SetTask(task);
        dialog->ScriptEdit()->setPlainText(script);
        return task;
    }

    // Made together with the fixture object, so it exists before SetUp and is destroyed only after
    // TearDown has run.
    std::unique_ptr<TScriptDlg> dialog = std::make_unique<TScriptDlg>(nullptr);
};

// Two statements give two nodes, followed by the statistics: a shows 2 and b shows 2 * 3 = 6. The
// value of the last statement is also the result of the script.
TEST_F(ScriptDialogTest, ARunShowsEveryStatementWithItsValueAndTheStatistics)
{
    TTask *task = EditNew(QStringLiteral("a := 2;\nb := a * 3;"));
    dialog->resize(640, 420);
    dialog->show();
    dialog->SetScriptCaption(QStringLiteral("Edited task"));
    ASSERT_TRUE(dialog->ExecuteAction()->isEnabled());
    dialog->Execute();
    EXPECT_EQ(task->Script()->ToStringList(),
              (QStringList{QStringLiteral("a := 2;"), QStringLiteral("b := a * 3;")}))
        << "the typed lines went into the task before the run";
    const QStringList top = TopTexts();
    // Fatal on a wrong count, because the lines below index top[0] to top[2].
    ASSERT_EQ(top.size(), 3) << top.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(top[0].startsWith(QStringLiteral("[1] "))) << top[0].toStdString();
    EXPECT_TRUE(top[0].endsWith(QStringLiteral(" = 2"))) << top[0].toStdString();
    EXPECT_TRUE(top[1].startsWith(QStringLiteral("[2] "))) << top[1].toStdString();
    EXPECT_TRUE(top[1].endsWith(QStringLiteral(" = 6"))) << top[1].toStdString();
    EXPECT_EQ(top[2], QStringLiteral("Statistics"));
    EXPECT_TRUE(dialog->CodeTree()->topLevelItem(2)->font(0).bold());
    EXPECT_TRUE(dialog->CodeTree()->topLevelItem(2)->isExpanded());
    // The statistics are current after a run, so SelectCaretLine further down really has to move
    // the selection to pass its check.
    EXPECT_EQ(dialog->CodeTree()->currentItem(), dialog->CodeTree()->topLevelItem(2));
    const QStringList statistics = ChildrenOf(QStringLiteral("Statistics"));
    ASSERT_EQ(statistics.size(), 5) << statistics.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(statistics[0], QStringLiteral("Result = 6"));
    EXPECT_EQ(statistics[1], QStringLiteral("Compiled Lines = 2 / 2"));
    // No figure is pinned for the nodes and the times; a time differs from run to run.
    EXPECT_TRUE(statistics[2].startsWith(QStringLiteral("Compiled Nodes = ")));
    EXPECT_TRUE(statistics[3].startsWith(QStringLiteral("Compite Time = ")));
    EXPECT_TRUE(statistics[3].endsWith(QStringLiteral(" ms")));
    EXPECT_TRUE(statistics[4].startsWith(QStringLiteral("Execute Time = ")));

    // A double click's line selects its statement.
    QTextCursor cursor = dialog->ScriptEdit()->textCursor();
    // The end of the text lies on the second line, hence top[1] is the node expected below.
    cursor.movePosition(QTextCursor::End);
    dialog->ScriptEdit()->setTextCursor(cursor);
    dialog->SelectCaretLine();
    ASSERT_NE(dialog->CodeTree()->currentItem(), nullptr);
    EXPECT_EQ(dialog->CodeTree()->currentItem()->text(0), top[1]);

    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(dialog->grab(), QStringLiteral("script_editor.png")));
}

// A failed compile still fills the tree, with the errors as its last node, and reports the failure
// as message 62001 as well.
TEST_F(ScriptDialogTest, CompilingAnUnclosedParenthesisShowsTheErrorsWithoutValues)
{
    EditNew(QStringLiteral("a := (1 + 2;"));
    dialog->Compile();
    const QStringList top = TopTexts();
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.last(), QStringLiteral("Errors"));
    EXPECT_EQ(ChildrenOf(QStringLiteral("Errors")), QStringList{QStringLiteral("\")\" expected")});
    EXPECT_EQ(Prompts->Numbers(), std::vector<int>{62001});
    // Values exist only after a run. Just the top nodes are searched, since children of the
    // statistics such as "Compiled Lines = 2 / 2" hold an equals sign of their own.
    for (const QString &text : top)
        EXPECT_FALSE(text.contains(QStringLiteral(" = "))) << text.toStdString();
    // Without a statistics node ChildrenOf gives an empty list and this loop checks nothing.
    for (const QString &text : ChildrenOf(QStringLiteral("Statistics")))
        EXPECT_FALSE(text.startsWith(QStringLiteral("Execute Time"))) << "compiled, not run";
}

TEST_F(ScriptDialogTest, ARunThatFailsKeepsTheValuesOfTheStatementsThatRan)
{
    // The division by zero stops the script on its second line, so a has its 5 while c never gets
    // its 7.
    TTask *task = EditNew(QStringLiteral("a := 5;\nb := 1 / 0;\nc := 7;"));
    // F9, as the window runs it: the error is reported and the tree still shows.
    dialog->ExecuteAction()->trigger();
    EXPECT_TRUE(task->HasError());
    const QStringList top = TopTexts();
    // Three nodes are enough for the indexes used below; how many more follow the statements is
    // left open.
    ASSERT_GE(top.size(), 3) << top.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(top[0].endsWith(QStringLiteral(" = 5"))) << top[0].toStdString();
    EXPECT_FALSE(top[2].endsWith(QStringLiteral(" = 7"))) << "the third line never ran";
}

// Binding another task stores the typed lines into the task left and clears its context's
// compile notifications; the memo then shows the new task's lines, unmodified.
TEST_F(ScriptDialogTest, BindingAnotherTaskStoresTheLinesAndClearsTheOldCompileNotifications)
{
    TTask *first = EditNew(QStringLiteral("Self.Result = 1"));
    auto *glue = dynamic_cast<TGlue *>(first->Context());
    ASSERT_NE(glue, nullptr);
    int heard = 0;
    // Own handlers are put in place so that finding them empty later proves that SetTask cleared
    // them. The counter would rise if leaving the task compiled its script.
    glue->OnBeforeCompile = [&](TGlue *) { ++heard; };
    glue->OnAfterCompile = [&](TGlue *) { ++heard; };
    TTask *second = AddTask(QStringLiteral("Second"));
    second->Script()->SetText(QStringLiteral("Self.Result = 2"));
    dialog->SetTask(second);
    // Trimmed, because the text of a string list can end in a line break that was never typed.
    EXPECT_EQ(first->Script()->Text().trimmed(), QStringLiteral("Self.Result = 1"));
    EXPECT_FALSE(glue->OnBeforeCompile);
    EXPECT_FALSE(glue->OnAfterCompile);
    EXPECT_EQ(dialog->ScriptEdit()->toPlainText(), QStringLiteral("Self.Result = 2"));
    EXPECT_FALSE(dialog->ScriptEdit()->document()->isModified());
    dialog->SetTask(second);
    EXPECT_FALSE(glue->OnBeforeCompile) << "binding the same task again changes nothing";
    EXPECT_EQ(heard, 0);
}

TEST_F(ScriptDialogTest, AnotherLanguageShowsNoTreeAndTheChoiceGoesToTheTask)
{
    TTask *task = EditNew(QStringLiteral("Self.Result = 1"));
    // The index of JavaScript in the box; findText gives -1 for a missing entry, which must not
    // reach setCurrentIndex.
    const int vb = dialog->LanguageBox()->findText(QStringLiteral("JavaScript"));
    ASSERT_GE(vb, 0);
    EXPECT_EQ(dialog->LanguageBox()->itemText(0), QStringLiteral("Glue"));
    dialog->LanguageBox()->setCurrentIndex(vb);
    // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // emitted by hand.
    emit dialog->LanguageBox()->activated(vb);
    EXPECT_EQ(task->Language(), QStringLiteral("JavaScript"));

    task->SetLanguage(QStringLiteral("VBScript"));
    // The language was changed behind the dialog's back; binding the same task again must still
    // bring the box up to date.
    dialog->SetTask(task);
    EXPECT_EQ(dialog->LanguageBox()->currentText(), QStringLiteral("VBScript"));
    dialog->Execute();
    EXPECT_EQ(dialog->CodeTree()->topLevelItemCount(), 0);
}

TEST_F(ScriptDialogTest, FilesAreSavedOpenedAndReopenedFromTheRecentList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.glu"));
    TTask *task = EditNew(QStringLiteral("x := 41 + 1;"));
    dialog->SaveFile(path);
    EXPECT_EQ(dialog->Caption(), path);
    EXPECT_EQ(dialog->History()->Files().value(0), path);
    EXPECT_EQ(dialog->History()->Key(), QStringLiteral("ScriptHistory"));

    // Empties the memo, so that the text seen after Reopen can come only from the file.
    dialog->NewScript();
    EXPECT_TRUE(dialog->ScriptEdit()->toPlainText().isEmpty());
    dialog->Reopen(path);
    EXPECT_EQ(dialog->ScriptEdit()->toPlainText(), QStringLiteral("x := 41 + 1;"));
    dialog->StoreLines();
    EXPECT_EQ(task->Script()->ToStringList(), QStringList{QStringLiteral("x := 41 + 1;")});

    // A recent file that went away: message 50066 with its name, the memo stays.
    QFile::remove(path);
    dialog->Reopen(path);
    // Exactly one record also shows that saving, clearing and the first reopening reported
    // nothing.
    ASSERT_EQ(Prompts->Records.size(), 1u);
    EXPECT_EQ(Prompts->Records[0].Number, 50066);
    EXPECT_TRUE(Prompts->Records[0].Arguments.contains(path));
    EXPECT_EQ(dialog->ScriptEdit()->toPlainText(), QStringLiteral("x := 41 + 1;"));
}

TEST_F(ScriptDialogTest, ShowResultSwitchesBetweenBothPanesAndTheMemoAlone)
{
    EditNew(QStringLiteral("1"));
    // Switched off first, so that spBoth below is a real change and not just the state the dialog
    // began with.
    dialog->SetShowResult(false);
    EXPECT_EQ(dialog->Panel()->Windows(), spFirst);
    dialog->SetShowResult(true);
    EXPECT_EQ(dialog->Panel()->Windows(), spBoth);
    // Without a task nothing runs.
    dialog->SetTask(nullptr);
    EXPECT_FALSE(dialog->CompileAction()->isEnabled());
    EXPECT_FALSE(dialog->ExecuteAction()->isEnabled());
}

// F12 held while a task that shows its status starts: the editor opens on the task, which
// does not run; without the setup right the script runs as usual.
TEST_F(ScriptDialogTest, F12AtATasksStartOpensTheEditorOnItForASetupUser)
{
    // A user at the keyboard, who holds the setup right of new tasks.
    IsInteractive = true;
    // Installed and reset before any key is sent, so that the state seen below comes from this
    // test's own events.
    InstallKeyStateTracker();
    ResetSeenKeyState();
    InstallScriptEditor();
    TProTask *opened = nullptr;
    Bus()->OnNeedDebugger = [](TObject *sender) {
        if (auto *task = dynamic_cast<TProTask *>(sender)) EditTaskScript(task, QString());
    };
    TTask *task = AddTask(QStringLiteral("Debugged"), QStringLiteral("'ran'"));
    const auto closeEditor = [&] {
        // Queued before Execute, which returns only once the editor is closed: the timer fires in
        // the event loop that runs while the editor is open, notes its task and closes it. When no
        // editor is visible it does nothing.
        QTimer::singleShot(0, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *editor = dynamic_cast<TScriptDlg *>(window);
                    editor && editor->isVisible()) {
                    opened = editor->Task();
                    editor->close();
                }
        });
    };
    QWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    // Fatal, because without a key seen as held the steps below would prove nothing.
    ASSERT_TRUE(TaskViewHooks().DebugKeyDown());
    closeEditor();
    task->Execute(nullptr);
    EXPECT_EQ(opened, task);
    EXPECT_TRUE(task->ResultValue().IsEmpty()) << "the script did not run";

    // No setup right: F12 changes nothing.
    opened = nullptr;
    // F12 is still held from the first half, so the missing right is the only difference between
    // both runs.
    task->Permission()->Setup()->Deny();
    closeEditor();
    task->Execute(nullptr);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("ran"));

    // The key state outlives this test; the release and the reset keep a held F12 away from later
    // ones.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
    EXPECT_FALSE(TaskViewHooks().DebugKeyDown());
    ResetSeenKeyState();
    // The second closing timer may still wait, as no editor ran an event loop for it. It refers to
    // locals of this test and so has to fire before they go.
    QApplication::processEvents();
}

} // namespace
