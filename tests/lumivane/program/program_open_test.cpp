// The program opened on a user's own data file instead of a bus: an SQLite database becomes a
// bus of its tables; a file the program cannot read is refused on screen.
#include "program_fixture.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <sqlite3.h>

namespace {

using ProgramOpenTest = RealProgramTest;

// Builds a database with two tables outside the program, starts the program on it as its only
// argument and reads back the nodes of the bus that results.
TEST_F(ProgramOpenTest, AnSqliteFileOpensAsABusOfItsTables)
{
    const QString file = Root("garden.sqlite");
    ASSERT_TRUE(ExecuteSql(file, "CREATE TABLE plants (id INTEGER PRIMARY KEY, name TEXT);"
                                 "INSERT INTO plants VALUES (1, 'Fern'), (2, 'Ivy');"
                                 "CREATE TABLE beds (id INTEGER PRIMARY KEY, place TEXT);"
                                 "INSERT INTO beds VALUES (1, 'North');"));
    // The answering starts before the program does, so an unexpected message is closed and
    // recorded instead of holding up the run. The reference follows the live list, which is why it
    // can be checked at the end.
    const QStringList &messages = AnswerEveryMessage();
    QStringList nodes;
    QString firstCell;
    host.RunMessageLoop = [&] {
        // A bus may hold nodes that are not data nodes; only the data nodes are compared with the
        // tables.
        for (TProtoNode *node : mainForm->MainDataBus()->Nodes())
            if (node->AsDataNode()) nodes << node->DisplayLabel();
        QCoreApplication::processEvents();
        mainForm->resize(900, 560);
        QCoreApplication::processEvents();
        firstCell = mainForm->DetailGrid()->CellText(1, 0);
        SaveScreenshot(mainForm->grab().toImage(), QStringLiteral("sqlite_file_as_bus.png"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({file});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Sorting makes the check independent of the order in which the tables became nodes.
    nodes.sort();
    EXPECT_EQ(nodes, (QStringList{QStringLiteral("beds"), QStringLiteral("plants")}));
    EXPECT_FALSE(firstCell.isEmpty()) << "the first table's records are shown";
}

// Starts the program on a file of these bytes: its error must show on screen, naming the file.
class ProgramRefusesTest : public RealProgramTest {
protected:
    // `name` serves twice, as the file to write and as the text the message must contain. The
    // result of RunStartupSteps is not checked here; only the screen counts.
    void ExpectRefused(const char *name, const QByteArray &bytes)
    {
        const QString file = Root(QString::fromLatin1(name));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing writes out the buffered bytes before the program reads the file.
        out.close();
        const QStringList &messages = AnswerEveryMessage();
        // Starts true, so the check below also fails when the message loop was never reached.
        bool busShown = true;
        host.RunMessageLoop = [&] {
            busShown = mainForm->ShowsBus();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({file});
        RunStartupSteps(host);
        EXPECT_FALSE(busShown) << "nothing is shown as if it were a bus";
        ASSERT_FALSE(messages.isEmpty()) << "its error is shown";
        EXPECT_TRUE(messages.join(QLatin1Char(' ')).contains(QString::fromLatin1(name)))
            << messages.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(ProgramRefusesTest, AnEmptyFile)
{
    // SQLite itself opens a file of zero bytes as an empty database, so a successful open is not
    // enough to accept the file.
    ExpectRefused("empty.sqlite", QByteArray());
}

TEST_F(ProgramRefusesTest, AText)
{
    ExpectRefused("notes.txt", QByteArray("just some words\n"));
}

TEST_F(ProgramRefusesTest, APicture)
{
    // The eight bytes of the PNG signature and four dots make the length of 12.
    ExpectRefused("picture.png", QByteArray("\x89PNG\r\n\x1a\n....", 12));
}

// The number of customers of that company in the database file.
int CustomersNamed(const QString &file, const char *company)
{
    sqlite3 *db = nullptr;
    // -1 means the file could not be opened or the query did not run. It keeps a missing file
    // apart from a real count of 0, which the test below expects for the original.
    int count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM customers WHERE Company = ?", -1,
                               &statement, nullptr) == SQLITE_OK) {
            // SQLITE_STATIC makes SQLite use the caller's text without copying it, so `company`
            // must stay valid until the statement is finalized.
            sqlite3_bind_text(statement, 1, company, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
        }
        // The statement has to go before the connection, as sqlite3_close refuses while one is
        // left. Both calls accept null, so a failed prepare or open needs no branch of its own.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The demo copied by hand, bus and data together, edits the copy's data, not the original's.
TEST_F(ProgramOpenTest, ACopiedDemoEditsItsOwnData)
{
    const QString built = QStringLiteral(LV_BUILD_DIR "/samples/");
    QDir().mkpath(Root("samples"));
    // All three files land in one folder, as when a user copies the demo by hand.
    for (const char *file : {"demo.zqx", "business.sqlite", "countries.xml"})
        ASSERT_TRUE(
            QFile::copy(built + QLatin1String(file), Root("samples/") + QLatin1String(file)));
    const QStringList &messages = AnswerEveryMessage();
    QString database;
    host.RunMessageLoop = [&] {
        TDataNode *customers =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("Customers"));
        // EXPECT with an `if` instead of ASSERT: ASSERT returns without a value, which this lambda
        // returning int does not allow.
        EXPECT_TRUE(customers);
        if (customers) {
            customers->Open();
            database = customers->GetDatabaseName();
            TDataSet *ds = customers->DataSet();
            ds->First();
            ds->Edit();
            ds->FieldByName(QStringLiteral("Company"))->SetAsString(QStringLiteral("Copy Works"));
            ds->Post();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Root("samples/demo.zqx")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Shows that the copied bus leads to the database beside it; the two counts then show that the
    // edit was written there and nowhere in the original.
    EXPECT_EQ(database, Root("samples/business.sqlite"));
    EXPECT_EQ(CustomersNamed(Root("samples/business.sqlite"), "Copy Works"), 1);
    EXPECT_EQ(CustomersNamed(built + QStringLiteral("business.sqlite"), "Copy Works"), 0);
}

} // namespace
