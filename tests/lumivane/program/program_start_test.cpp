// The program through the start-up main runs, with its own services: the questions and the
// password it asks show on screen and their answers count.
#include "program_fixture.h"

#include "lumivane/controls/prompt_dialog.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/mono_grid.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>

#include <sqlite3.h>

namespace {

// Starts the program the way main does and checks what reaches the user and the disk: questions,
// the password line, the window's placement and the confirmation of a bus. A test sets
// host.RunMessageLoop to the actions of its session, gives the bus with Arguments, and then calls
// RunStartupSteps, which comes back once the lambda has closed the main window. Dialogs are
// answered by handlers that must be armed beforehand. CountRows reads the database file over its
// own connection, so it tells what was really stored and not what the grid shows.
int CountRows(const QString &file, const char *table)
{
    sqlite3 *db = nullptr;
    // Stays -1 when the file cannot be opened or the query fails, which no real count can equal. A
    // failure is therefore not taken for an empty table.
    int count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // The text is joined on as it is, so a caller may add a condition: 'Customers WHERE CustNo
        // = 0' counts only the rows with that number. A table name cannot be bound as a parameter.
        const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        // Also reached when the prepare failed; finalizing a null statement does nothing.
        sqlite3_finalize(statement);
    }
    // Stands outside the condition because SQLite usually hands out a handle even when opening
    // fails, and that handle has to be closed too.
    sqlite3_close(db);
    return count;
}

using ProgramStartTest = RealProgramTest;

TEST_F(ProgramStartTest, DeleteAsksOnScreenAndKeepsTheRecordOnNo)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    const QString database = Root("samples/business.sqlite");
    // A customer without orders comes first, so that nothing refuses its deletion.
    ASSERT_TRUE(ExecuteSql(database,
                           "INSERT INTO customers (CustNo, Company, Country, Since, "
                           "CreditLimit) VALUES (0, 'Aardvark Tools', 'FI', '2020-01-01', 0)"));
    const int before = CountRows(database, "Customers");
    // Also stops the test when CountRows failed and gave -1, before that number is used for the
    // comparisons below.
    ASSERT_GT(before, 2);
    QStringList questions;
    int promptDialogs = 0;
    QImage picture;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->activateWindow();
        QCoreApplication::processEvents();
        TBusActions *actions = mainForm->BusActions();
        // baDelete works on the selected node, so the test first makes sure that the bus opened on
        // the customers.
        EXPECT_EQ(actions->SelectedNode()->Name(), QStringLiteral("Customers"));
        // The order matters: No leaves the record in place, so the second round can ask about the
        // same one and delete it. With Yes first, the second question would name another customer.
        for (const char *button : {"btnNo", "btnDoIt"}) {
            mainForm->activateWindow();
            // The focus is put back to the grid in each round, because the dialog of the round
            // before took it. The actions are updated only afterwards, so that they see the grid
            // focused.
            mainForm->DetailGrid()->setFocus();
            QCoreApplication::processEvents();
            actions->UpdateActions();
            WhenModal([&, button](QWidget *dialog) {
                questions << dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text();
                if (dynamic_cast<TPromptDlg *>(dialog)) ++promptDialogs;
                // Only the first question is pictured; the second round finds the picture filled
                // and leaves it.
                if (picture.isNull()) picture = PictureWithDialog(dialog);
                dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
            });
            // Returns after the modal question has been answered, so the count that follows
            // already reflects the answer.
            EXPECT_TRUE(actions->ExecuteIndex(baDelete));
            QCoreApplication::processEvents();
            if (QString::fromLatin1(button) == QStringLiteral("btnNo"))
                EXPECT_EQ(CountRows(database, "Customers"), before) << "No keeps the record";
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    // An assertion that ends the test, because the next line reads questions[0].
    ASSERT_EQ(questions.size(), 2) << "each delete asks on screen";
    // One unmarked record of a node without shortcuts or recycle bin: the record is named.
    EXPECT_EQ(questions[0], QStringLiteral("Delete the record 0?"));
    EXPECT_EQ(promptDialogs, 2) << "the questions show in the program's own message dialog";
    EXPECT_EQ(CountRows(database, "Customers WHERE CustNo = 0"), 0) << "the first record went";
    // Together with the check above this shows that exactly one record went and that it was number
    // 0, not a neighbour.
    EXPECT_EQ(CountRows(database, "Customers"), before - 1) << "Yes deletes it";
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("delete_question_over_demo.png")));
}

TEST_F(ProgramStartTest, PasswordIsAskedInAMaskedLine)
{
    // The same text is typed in both rounds; only the button differs. The round with Cancel thus
    // proves that a typed password is dropped and not merely that none was entered.
    for (const bool accept : {true, false}) {
        // Begins as Normal, the opposite of what is expected, so the test also fails when no
        // dialog appears.
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QString caption;
        WhenModal([&](QWidget *dialog) {
            caption = dialog->windowTitle();
            auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("Value1"));
            echo = line->echoMode();
            line->setFocus();
            line->insert(QStringLiteral("s3cret"));
            dialog
                ->findChild<QToolButton *>(accept ? QStringLiteral("btDoIt")
                                                  : QStringLiteral("btCancel"))
                ->click();
        });
        QString password;
        // The result tells whether the dialog was accepted. The second argument comes back as the
        // window's title, checked below.
        EXPECT_EQ(InputPassword(password, QStringLiteral("Node.Field")), accept);
        EXPECT_EQ(echo, QLineEdit::Password);
        EXPECT_EQ(caption, QStringLiteral("Node.Field"));
        EXPECT_EQ(password, accept ? QStringLiteral("s3cret") : QString());
    }
}

// A variable whose value is a leading folder of the program's folder may stand for it in the
// paths the program keeps; the configuration is still found through it.
TEST_F(ProgramStartTest, StartsWithAVariableNamingAFolderOfTheProgram)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // Must be set before the start-up, which is where the program works out its paths. It is
    // removed again after the run because the environment belongs to the whole process and would
    // reach later tests.
    qputenv("LV_TEST_FOLDER", dir.path().toLocal8Bit());
    const QStringList &messages = AnswerEveryMessage();
    bool shown = false;
    host.RunMessageLoop = [&] {
        // Read before the close. The flag starts as false, so a start that never reaches the
        // message loop fails too.
        shown = mainForm->isVisible() && mainForm->ShowsBus();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    qunsetenv("LV_TEST_FOLDER");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// The window keeps its size and place with the bus: saved with it, and given back when the bus
// opens again.
TEST_F(ProgramStartTest, WindowSizeAndPlaceAreKeptWithTheBus)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    const QRect placed(60, 50, 900, 600);
    host.RunMessageLoop = [&] {
        mainForm->setGeometry(placed);
        QCoreApplication::processEvents();
        // The user asks the bus to be saved when the window closes (Tools > Autosave), and
        // changes its title.
        mainForm->MainDataBus()->Style()->SetSaveOnExit(true);
        // The new title is the proof of the save: only a bus written at closing can give it back
        // when the file is read again below.
        mainForm->MainDataBus()->SetTitle(QStringLiteral("Demo trading company 2"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    ASSERT_EQ(RunStartupSteps(host), 0);
    {
        // Reads the file afresh, apart from the program's own bus, so the checks see what is on
        // disk. The braces release this second bus before the program opens the same file again.
        std::unique_ptr<TDatabus> saved(TDatabus::CreateFromFile(nullptr, true, bus));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->GetTitle(), QStringLiteral("Demo trading company 2")) << "it was saved";
        EXPECT_FALSE(saved->Style()->Window()->IsPlacementEmpty()) << "with the placement";
    }
    // The first run leaves its application object, main form and closing flag behind in the
    // process. They are cleared so that the second start begins like a new one.
    FreeApplicationObject();
    Screen().SetMainForm(nullptr);
    SetClosingFlag(false);

    QRect shown;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        // The geometry is taken after the pending events, when the placement has been applied, and
        // nothing in this run sets a size: what is read here can only come from the bus or from a
        // default.
        shown = mainForm->geometry();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    ASSERT_EQ(RunStartupSteps(host), 0);
    // The place is kept relative to the screen, so it comes back within a pixel.
    EXPECT_NEAR(shown.width(), placed.width(), 2);
    // The tolerance is 2 pixels either way, so for a placed height of 600 anything from 598 to 602
    // passes.
    EXPECT_NEAR(shown.height(), placed.height(), 2);
    EXPECT_NEAR(shown.left(), placed.left(), 2);
    EXPECT_NEAR(shown.top(), placed.top(), 2);
}

// A bus from a place the user has not trusted asks on screen before any of its tasks runs; No
// opens it without them, Yes is remembered for this very file, which then opens unasked.
TEST_F(ProgramStartTest, ABusFromElsewhereAsksOnScreenAndYesIsRemembered)
{
    // The copy goes to a folder of its own instead of the place Demo uses, and this is what brings
    // up the question.
    const QString bus = MakeDemoCopy(Root("downloads"));
    ASSERT_FALSE(bus.isEmpty());
    QStringList questions;
    bool shown = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        shown = mainForm->isVisible() && mainForm->ShowsBus();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    // One full start and end of the program. A null button arms no answer, so the caller must have
    // taken care of dialogs itself. The reset at the end lets the next run start anew in the same
    // process.
    const auto run = [&](const char *button) {
        shown = false;
        if (button)
            WhenModal([&questions, button](QWidget *dialog) {
                questions << dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text();
                dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
            });
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        FreeApplicationObject();
        Screen().SetMainForm(nullptr);
        SetClosingFlag(false);
    };
    run("btnNo");
    // The question must have come exactly once before its text is read from index 0.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("does not come from a trusted place")))
        << questions[0].toStdString();
    EXPECT_TRUE(shown) << "No opens the bus without its tasks";
    // The confirmation is kept under the canonical path of the file, so the lookup must use the
    // same form of the path. An empty hash means that nothing was confirmed.
    EXPECT_TRUE(GetConFile()->ConfirmedHash(QFileInfo(bus).canonicalFilePath()).isEmpty());

    run("btnDoIt");
    // The list grows over the runs: one question from the run with No and one more from this run.
    // A total of 1 would mean that the No had been kept.
    EXPECT_EQ(questions.size(), 2) << "No is not remembered";
    EXPECT_TRUE(shown);
    EXPECT_FALSE(GetConFile()->ConfirmedHash(QFileInfo(bus).canonicalFilePath()).isEmpty())
        << "Yes is kept in the personal configuration";

    // Kept as a reference, since a copy taken here would not follow the messages of the run.
    // Should the question come a third time, it ends up in this list and the check below fails.
    const QStringList &later = AnswerEveryMessage();
    run(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(later.isEmpty()) << later.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Object fields hold the VCI controls as component streams: once started, the program reads
// them back.
TEST_F(ProgramStartTest, ReadsTheControlsObjectFieldsHold)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    AnswerEveryMessage();
    QString readClass;
    QList<QPoint> points;
    // The reading is done inside the message loop because the control classes are registered
    // during the start-up.
    host.RunMessageLoop = [&] {
        TMemoryStream in(TextToBinary(QStringLiteral("object Lamp: TVCIShape\r\n"
                                                     "  Left = 10\r\n  Top = 10\r\n"
                                                     "  Width = 22\r\n  Height = 22\r\n"
                                                     "  Points.Strings = (\r\n"
                                                     "    '0;0'\r\n    '10000;5000')\r\n"
                                                     "end\r\n")));
        // The stream names its class as text, and the reader has to find that class to create the
        // object. The result belongs to the caller, hence the unique_ptr.
        std::unique_ptr<TComponent> read(ReadComponentFromStream(&in, nullptr));
        if (auto *shape = dynamic_cast<TVCIShape *>(read.get())) {
            readClass = shape->ClassName();
            // Copied out while the shape exists, since the component is gone when the lambda ends.
            points = shape->Shape()->ScreenPoints();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(readClass, QStringLiteral("TVCIShape"));
    // Two strings under Points.Strings, '0;0' and '10000;5000', must give two points. A reader
    // that skipped the list would give another number.
    EXPECT_EQ(points.size(), 2);
    // The other control classes are only looked up by name, which is what reading them from a
    // stream depends on.
    for (const char *name : {"TVCIImage", "TVCIPanel", "TVCILabel", "TVCIMemo"})
        EXPECT_TRUE(GetClass(QString::fromLatin1(name))) << name;
}
