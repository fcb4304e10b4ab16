// Opening files from the running program: a window without a bus loads the file, one with a
// bus starts a new process of the program with an argument list; the SQL command of the Data
// menu runs only one statement that reads. The program's file is a stand-in that writes the
// arguments it got, so what a new process would receive is seen.
#include "program_fixture.h"

#include "tests/platform/engine/engine_test_util.h"

#include "lumivane/controls/open_history.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/engine/dbtables.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <sqlite3.h>

namespace {

class FileCommandsTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        // The program's file writes its arguments, one a line, and ends.
        QFile stub(program);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/argv\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out.txt\"\n");
        stub.close();
        stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    void TearDown() override
    {
        DebugMode = false;
        RealProgramTest::TearDown();
    }
    /// The arguments the stand-in got; empty when it did not run (waits for it a while).
    QStringList StartedWith(int waitMs = 20000)
    {
        const QString file = Root("bin/argv.txt");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file) && waited.elapsed() < waitMs) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        in.close();
        QFile::remove(file);
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
};

TEST_F(FileCommandsTest, AWindowWithABusStartsAProcessAndAnEmptyOneLoadsTheFile)
{
    const QString demo = Demo();
    const QString blank = Root("samples/my demo.zqx");
    ASSERT_TRUE(QFile::copy(demo, blank));
    QStringList started;
    bool emptyLoaded = false;
    QStringList startedByEmpty;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        DebugMode = true;
        OpenFile(mainForm, blank, QString(), true, true);
        started = StartedWith();
        // A secondary window that shows nothing yet loads the file itself.
        TKestrom empty(nullptr, true);
        OpenFile(&empty, demo);
        emptyLoaded =
            empty.MainDataBus()->IsActive() && empty.MainDataBus()->URL()->FullPath() == demo;
        startedByEmpty = StartedWith(500);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({demo});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(started, (QStringList{blank, QStringLiteral("-temp"), QStringLiteral("-npc"),
                                    QStringLiteral("-debug")}))
        << "the path with a blank stays one argument";
    EXPECT_TRUE(emptyLoaded);
    EXPECT_TRUE(startedByEmpty.isEmpty()) << "no process for an empty window";
}

// File > Open: the picked bus file opens (here in a window that shows nothing yet) and heads
// the open history; a cancelled pick opens nothing.
TEST_F(FileCommandsTest, OpenLoadsThePickedBusAndPutsItFirstInTheHistory)
{
    const QString demo = Demo();
    bool cancelledOpened = true, loaded = false, listedOnMenus = false;
    QStringList history;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TKestrom empty(nullptr, true);
        auto *open = empty.findChild<QAction *>(QStringLiteral("mi_Open"));
        EXPECT_NE(open, nullptr);
        if (!open) return 0;
        WhenModal([](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); });
        cancelledOpened = OpenPicked(&empty, TOpenPick::BusFile, open->text());
        WhenModal([&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            EXPECT_NE(files, nullptr);
            if (!files) return;
            ChooseInFileDialog(files, demo);
        });
        open->trigger();
        loaded = empty.MainDataBus()->IsActive() && empty.MainDataBus()->URL()->FullPath() == demo;
        history = empty.OpenHistory() ? empty.OpenHistory()->Files() : QStringList();
        // The list is the user's: another history reads it back.
        TOpenHistory reader;
        reader.RebuildMenu();
        listedOnMenus = reader.Files().value(0) == demo;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({demo});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_FALSE(cancelledOpened);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(history.value(0), demo);
    EXPECT_TRUE(listedOnMenus);
}

// File > New Window starts the program again with its own arguments, without the switches
// that belong to this process only.
TEST_F(FileCommandsTest, NewWindowStartsTheProgramWithItsArguments)
{
    const QString demo = Demo();
    QStringList started;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        QAction *item = mainForm->findChild<QAction *>(QStringLiteral("mi_NewWindow"));
        EXPECT_TRUE(item);
        if (item) item->trigger();
        started = StartedWith();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments(
        {demo, QStringLiteral("-npc"), QStringLiteral("-title"), QStringLiteral("Two words")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(started, (QStringList{demo, QStringLiteral("-title"), QStringLiteral("Two words")}));
}

int CountCustomers(const QString &database)
{
    sqlite3 *db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from customers", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

// The SQL command: a statement that is no select is dropped, a second statement is refused on
// screen, and a select opens in a new process on a temporary bus of one query node.
TEST_F(FileCommandsTest, TheSqlCommandRunsOnlyOneReadingStatement)
{
    const QString demo = Demo();
    const QString database = Root("samples/business.sqlite");
    const int before = CountCustomers(database);
    ASSERT_GT(before, 0);
    struct TRun {
        QString Typed;
        QString Offered;
        QStringList Messages;
        QStringList Started;
    };
    QList<TRun> runs = {{QStringLiteral("delete from customers")},
                        {QStringLiteral("select 1 from customers; delete from customers")},
                        {QStringLiteral("select Company from customers")}};
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        QAction *sql = mainForm->findChild<QAction *>(QStringLiteral("mi_SQL"));
        EXPECT_TRUE(sql);
        if (!sql) return 0;
        // The user: types the run's statement into the SQL dialog, notes and closes any
        // message.
        TRun *current = nullptr;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || !current) return;
            if (auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Lines"))) {
                current->Offered = edit->toPlainText();
                edit->setPlainText(current->Typed);
                dialog->findChild<QToolButton *>(QStringLiteral("btDoIt"))->click();
                return;
            }
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            current->Messages << (remark ? remark->text() : dialog->windowTitle());
            dialog->close();
        });
        user.start();
        for (TRun &run : runs) {
            current = &run;
            sql->trigger();
            QCoreApplication::processEvents();
            run.Started =
                StartedWith(run.Typed.startsWith(QLatin1String("select Company")) ? 20000 : 500);
        }
        current = nullptr;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({demo});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(runs[0].Offered, QStringLiteral("select * from \"customers\""))
        << "the selected table is offered first";
    EXPECT_EQ(runs[1].Offered, runs[0].Typed) << "the text typed last is offered again";
    EXPECT_TRUE(runs[0].Messages.isEmpty()) << "a statement that is no select is dropped";
    EXPECT_TRUE(runs[0].Started.isEmpty());
    EXPECT_EQ(runs[1].Messages,
              QStringList{QStringLiteral("Only one statement that reads data can run here.")});
    EXPECT_TRUE(runs[1].Started.isEmpty());
    EXPECT_EQ(CountCustomers(database), before) << "the table is intact";
    ASSERT_EQ(runs[2].Started.size(), 2) << runs[2].Started.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(runs[2].Started[1], QStringLiteral("-temp"));
    std::unique_ptr<TDatabus> query(TDatabus::CreateFromFile(nullptr, true, runs[2].Started[0]));
    ASSERT_TRUE(query);
    TDataNode *node = query->FindDataNodeByName(QStringLiteral("SQL"));
    ASSERT_TRUE(node);
    auto *ds = dynamic_cast<TQuery *>(node->DataSet());
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->SQL().Text().trimmed(), QStringLiteral("select Company from customers"));
    QFile::remove(runs[2].Started[0]);
}

// Read Only asks first (50023) once a node of the bus took more than ten seconds to open: the
// toggle would close and reopen it. A node over a Firebird procedure that runs a little over ten
// seconds is the slow one; before it opened, the demo bus toggles without a question.
TEST_F(FileCommandsTest, ReadOnlyAsksFirstOnceANodeTookOverTenSecondsToOpen)
{
    std::unique_ptr<TempDatabase> slowDb;
    QStringList asked;
    bool quickToggled = false, slowFlagged = false, keptOnNo = false;
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        QAction *readOnly = mainForm->findChild<QAction *>(QStringLiteral("mi_AllReadOnly"));
        EXPECT_TRUE(readOnly);
        if (!readOnly) return 0;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            asked << (remark ? remark->text() : dialog->windowTitle());
            dialog->close();
        });
        user.start();
        TDatabus *bus = mainForm->MainDataBus();
        const bool before = bus->GetReadOnly();
        readOnly->trigger();
        quickToggled = bus->GetReadOnly() != before && asked.isEmpty();
        readOnly->trigger();

        slowDb = std::make_unique<TempDatabase>(kFirebirdCase);
        slowDb->AddAlias(QStringLiteral("SLOWDB"));
        slowDb->Connect()->ExecSql(QStringLiteral(
            "CREATE PROCEDURE SLOW_ROWS RETURNS (N INTEGER) AS "
            "DECLARE STARTED TIMESTAMP; "
            "BEGIN STARTED = CAST('NOW' AS TIMESTAMP); N = 0; "
            "WHILE (DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP)) < 10300) DO "
            "N = N + 1; SUSPEND; END"));
        auto *node = new TDataNode(bus);
        node->SetName(QStringLiteral("SlowRows"));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyQuery"));
        auto *query = static_cast<TMyQuery *>(node->DataSet());
        query->SetDatabaseName(QStringLiteral("SLOWDB"));
        query->SetSQLText(QStringLiteral("select N from SLOW_ROWS"));
        node->Open();
        slowFlagged = node->IsOpen() && node->IsSlowToOpen() && bus->AnySlowToOpen();
        const bool now = bus->GetReadOnly();
        readOnly->trigger();
        keptOnNo = bus->GetReadOnly() == now;
        user.stop();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(quickToggled) << "no node is slow: Read Only toggles at once";
    EXPECT_TRUE(slowFlagged) << "an open over ten seconds marks the node and its bus";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].replace(QLatin1String("\r\n"), QLatin1String("\n")).toStdString(),
              "Some data of this bus is slow to open.\nRead Only anyway?");
    EXPECT_TRUE(keptOnNo) << "declining the question leaves the bus as it was";
}

} // namespace
