// The questions the bus asks the running program: which delete question shows for which marks,
// the rollback question, the list choice, edits in the grid and the kinds of task that may be
// made. Each runs through the real start-up on the program's own demo and message dialog.
#include "program_fixture.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_queries.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/mono_grid.h"
#include "platform/rtl/strings.h"
#include "platform/db/dataset.h"

#include <QLabel>
#include <QPushButton>

namespace {

using BusQuestionsTest = RealProgramTest;

/// The text of message n with the argument, as the program's catalogue writes it.
QString Text(int n, const QString &arg)
{
    // The expected wording comes from the program's own prompter, so the tests pin down the
    // message number and its argument, not the words of one language.
    return GetPrompter()->FormatMessage({n, arg});
}

// Runs all sixteen combinations of four flags through the bus in one program run and compares the
// questions in order, so a missing, extra or swapped question fails the test.
TEST_F(BusQuestionsTest, EachMarkAndNodeSettingAsksItsOwnDeleteQuestion)
{
    // Several asks for more than one record. Filtered has two uses: without Several it puts a
    // filter on the dataset, with Several it stands for marked rows in place of the whole table.
    struct TCase {
        bool Several, Filtered, Shortcuts, RecycleBin;
        int Message;
    };
    // The numbers count down from 50582: RecycleBin takes off 1, Shortcuts 2, Several 4, and
    // Filtered another 4 but only together with Several. So true, true, false, true gives 50582 -
    // 4 - 4 - 1 = 50573, while the second group of four repeats the first.
    const TCase cases[] = {
        {false, false, false, false, 50582}, {false, false, false, true, 50581},
        {false, false, true, false, 50580},  {false, false, true, true, 50579},
        {false, true, false, false, 50582},  {false, true, false, true, 50581},
        {false, true, true, false, 50580},   {false, true, true, true, 50579},
        {true, false, false, false, 50578},  {true, false, false, true, 50577},
        {true, false, true, false, 50576},   {true, false, true, true, 50575},
        {true, true, false, false, 50574},   {true, true, false, true, 50573},
        {true, true, true, false, 50572},    {true, true, true, true, 50571},
    };
    const QStringList &asked = AnswerEveryMessage();
    QStringList expected;
    int allowed = 0;
    // This only stores the steps; they run inside RunStartupSteps below, once the main form
    // exists. The captured locals outlive that call because it is made in the same scope.
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        EXPECT_EQ(node->Name(), QStringLiteral("Customers"));
        TDataSet *ds = node->DataSet();
        for (const TCase &c : cases) {
            // Marks, filter and position live on the node and its dataset, so each case first
            // clears what the previous one left behind.
            node->SetSelectAll(0);
            ds->SetFiltered(false);
            ds->SetFilter(QString());
            ds->First();
            node->Data()->SetShortcuts(c.Shortcuts);
            node->Data()->SetHasRecycleBin(c.RecycleBin);
            if (c.Several && c.Filtered) {
                // Two marked rows.
                node->RowSelector()->SelectCurrent(true);
                ds->Next();
                node->RowSelector()->SelectCurrent(true);
            } else if (c.Several) {
                // Selecting all is a state of its own, apart from marking rows singly: it leads to
                // 50578 to 50575, marked rows to 50574 to 50571.
                node->SetSelectAll(1);
            } else if (c.Filtered) {
                // A filter alone must not change the question: with no marks it is still about the
                // current record.
                ds->SetFilter(QStringLiteral("CustNo > 0"));
                ds->SetFiltered(true);
                ds->First();
            }
            // Read only after marks, filter and position are set, because the caption belongs to
            // the record that is current now. Questions about several records name the node
            // instead.
            const QString argument = c.Several ? node->DisplayLabel() : node->GetRecordCaption();
            expected << Text(c.Message, argument);
            if (mainForm->MainDataBus()->AskDeleteQuery(node)) ++allowed;
        }
        node->SetSelectAll(0);
        ds->SetFiltered(false);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(allowed, 0) << "No keeps the records every time";
    EXPECT_EQ(asked, expected);
    ASSERT_EQ(expected.size(), 16);
    // Entries 0 and 8 differ only in Several, so this compares 50582 with 50578 and would catch
    // two messages with the same text.
    EXPECT_NE(expected[0], expected[8]) << "one record and all records are asked apart";
}

// Marked rows of a table without a key cannot be told apart: that is confirmed first, and No
// asks nothing more; Yes goes on to the delete question.
TEST_F(BusQuestionsTest, MarkedRowsOfAKeylessTableAreConfirmedFirst)
{
    Demo();
    const QString file = Root("samples/notes.sqlite");
    // The table declares no key column, which is what makes HasKeyFields false for its node.
    ASSERT_TRUE(ExecuteSql(file, "CREATE TABLE notes (line TEXT);"
                                 "INSERT INTO notes VALUES ('one'), ('two'), ('three');"));
    QStringList asked;
    QList<bool> answers;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        EXPECT_FALSE(node->HasKeyFields());
        TDataSet *ds = node->DataSet();
        ds->First();
        node->RowSelector()->SelectCurrent(true);
        ds->Next();
        node->RowSelector()->SelectCurrent(true);
        // Two rounds on the same two marked rows: the first refuses the confirmation, the second
        // accepts it and then refuses the delete.
        for (const char *button : {"btnNo", "btnDoIt"}) {
            // The first question gets the button, every later one No.
            auto answer = std::make_shared<std::function<void(QWidget *)>>();
            bool first = true;
            *answer = [&, button, answer](QWidget *dialog) {
                // The text is read before the click, since the click ends the dialog.
                asked << dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text();
                const char *which = first ? button : "btnNo";
                first = false;
                dialog->findChild<QPushButton *>(QString::fromLatin1(which))->click();
                // Only a Yes brings another question, so only then is the handler set up again.
                // After No nothing may be left waiting, or it would answer a dialog of the next
                // round.
                if (std::string(which) != "btnNo") WhenModal(*answer);
            };
            WhenModal(*answer);
            answers << mainForm->MainDataBus()->AskDeleteQuery(node);
            QCoreApplication::processEvents();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({file});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // Both rounds end in false: the first at the confirmation, the second at the delete question,
    // which also gets No.
    EXPECT_EQ(answers, (QList<bool>{false, false}));
    // One question from the No round plus two from the Yes round.
    ASSERT_EQ(asked.size(), 3) << asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(asked[0], Text(50167, QStringLiteral("notes"))) << "No ends at once";
    EXPECT_EQ(asked[1], Text(50167, QStringLiteral("notes")));
    // The same number as the first test expects for marked rows with neither shortcuts nor recycle
    // bin.
    EXPECT_EQ(asked[2], Text(50574, QStringLiteral("notes"))) << "Yes goes on";
}

TEST_F(BusQuestionsTest, RollbackAsksWithTheNodeLabelAndACancelledChoiceIsMinusOne)
{
    const QStringList &asked = AnswerEveryMessage();
    // Starts as true, so the false expected below can only come from the bus.
    bool rolledBack = true;
    // Preselects the second line, so that -1 cannot be a leftover start value.
    int index = 1;
    QString label;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TDataNode *node = mainForm->BusActions()->SelectedNode();
        // Kept outside the loop because the comparison happens after the program has ended.
        label = node->DisplayLabel();
        rolledBack = mainForm->MainDataBus()->AskRollbackQuery(node);
        TStringList list;
        list.Add(QStringLiteral("First"));
        list.Add(QStringLiteral("Second"));
        mainForm->MainDataBus()->OnListDialog(QStringLiteral("Pick"), list, index);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_FALSE(rolledBack);
    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked[0], Text(50170, label));
    EXPECT_EQ(index, -1) << "a cancelled choice leaves no line chosen, whatever was preselected";
}

// An edit request for the node the editable grid shows edits in the grid, without the record
// dialog; with grid editing off the record dialog opens.
TEST_F(BusQuestionsTest, AnEditOfTheNodeInAnEditableGridHappensInPlace)
{
    // Everything starts as false, so a round in which no dialog shows keeps Dialog false.
    struct TResult {
        bool Editing = false, Editor = false, Dialog = false;
    };
    TResult results[2];
    // Points to the round in progress; while it is null the timer leaves dialogs alone.
    TResult *current = nullptr;
    TDataNode *node = nullptr;
    // Any dialog that shows is noted for the round and closed.
    QTimer closer;
    // A modal dialog runs its own event loop, in which this timer still fires. That lets the test
    // close a dialog even while the call that opened it has not returned.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible() || !current) return;
        current->Dialog = true;
        // Read before the dialog closes, as closing may end the edit.
        current->Editing = node->InEditMode();
        dialog->close();
    });
    closer.start();
    host.RunMessageLoop = [&] {
        for (const bool gridEditing : {true, false}) {
            TResult &r = results[gridEditing ? 0 : 1];
            current = &r;
            // The grid needs an active window and the focus before the request, and the events are
            // processed so that both take effect.
            mainForm->activateWindow();
            TMonoGrid *grid = mainForm->DetailGrid();
            TDBGridOptions options = grid->Options();
            if (gridEditing)
                options.Include(dgEditing);
            else
                options.Exclude(dgEditing);
            grid->SetOptions(options);
            grid->setFocus();
            QCoreApplication::processEvents();
            node = grid->Node();
            EXPECT_TRUE(node);
            mainForm->MainDataBus()->OnNeedEdit(node);
            QCoreApplication::processEvents();
            // With grid editing off the timer has already filled in the result, and the edit may
            // be over by now.
            if (gridEditing) {
                r.Editing = node->InEditMode();
                r.Editor = grid->EditorMode();
            }
            // Drops an edit still open, so that the next round and the closing start from a
            // dataset at rest.
            if (node->InEditMode()) node->DataSet()->Cancel();
            grid->SetEditorMode(false);
        }
        current = nullptr;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(results[0].Editing);
    EXPECT_TRUE(results[0].Editor);
    EXPECT_FALSE(results[0].Dialog) << "no record dialog over an editable grid";
    EXPECT_TRUE(results[1].Dialog) << "the record dialog without grid editing";
}

// Which kinds of task may be made: over a selected plain node the node's tasks, in the active
// window the bus's own ones, nothing while the window is not active; a refusal names the kind
// in message 50042.
TEST_F(BusQuestionsTest, TaskKindsAreAllowedByWindowAndNode)
{
    struct TCase {
        const char *Class;
        bool Allowed;
    };
    const TCase cases[] = {
        {"TTask", true},      {"THandbook", true}, {"TDynamicTask", true}, {"TZQMImporter", true},
        {"TErrorTrap", true}, {"TURLTask", false}, {"TProTask", false},
    };
    const QStringList &refusals = AnswerEveryMessage();
    QList<bool> active, inactive;
    QStringList expected;
    host.RunMessageLoop = [&] {
        // Activation arrives through events, so they are processed before the window is asked
        // whether it is active.
        mainForm->activateWindow();
        QCoreApplication::processEvents();
        EXPECT_TRUE(mainForm->IsActiveWindow());
        TObjectNode objects(nullptr);
        objects.SetListedOwner(mainForm->MainDataBus());
        EXPECT_TRUE(mainForm->MainDataBus()->SelectedNode());
        for (const TCase &c : cases) {
            TClass cls = GetClass(QString::fromLatin1(c.Class));
            EXPECT_TRUE(cls) << c.Class;
            active << CanCreateTask(mainForm, &objects, cls);
            // Adding 1 skips the leading T: the refusal of TURLTask names the translation of
            // "URLTask".
            if (!c.Allowed)
                expected << GetPrompter()->FormatMessage(
                    {50042, GetDictionary()->Translate(QString::fromLatin1(c.Class + 1))});
        }
        // A window that is not the active one makes none of them.
        TForm other(nullptr);
        other.show();
        other.activateWindow();
        QCoreApplication::processEvents();
        // Should the main form still be active, the list stays empty and the comparison with seven
        // false values fails, so the round cannot pass unnoticed.
        if (!mainForm->IsActiveWindow())
            for (const TCase &c : cases)
                inactive << CanCreateTask(mainForm, &objects,
                                          GetClass(QString::fromLatin1(c.Class)));
        other.close();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    QList<bool> wanted;
    for (const TCase &c : cases) wanted << c.Allowed;
    EXPECT_EQ(active, wanted);
    EXPECT_EQ(inactive, QList<bool>(std::size(cases), false));
    // The first round leaves two messages, for TURLTask and TProTask; the five allowed kinds add
    // none.
    EXPECT_EQ(refusals.mid(0, expected.size()), expected);
    // With the other window active each of the seven kinds is refused with a message, allowed ones
    // too: 2 + 7 = 9.
    EXPECT_EQ(refusals.size(), expected.size() + std::size(cases));
}

} // namespace
