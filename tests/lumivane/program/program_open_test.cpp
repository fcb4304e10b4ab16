// The program opened on a user's own data file instead of a bus: an SQLite database becomes a
// bus of its tables; a file the program cannot read is refused on screen.
#include "program_fixture.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"

#include <sqlite3.h>

namespace {

using ProgramOpenTest = RealProgramTest;

TEST_F(ProgramOpenTest, AnSqliteFileOpensAsABusOfItsTables)
{
    const QString file = Root("garden.sqlite");
    ASSERT_TRUE(ExecuteSql(file, "CREATE TABLE plants (id INTEGER PRIMARY KEY, name TEXT);"
                                 "INSERT INTO plants VALUES (1, 'Fern'), (2, 'Ivy');"
                                 "CREATE TABLE beds (id INTEGER PRIMARY KEY, place TEXT);"
                                 "INSERT INTO beds VALUES (1, 'North');"));
    const QStringList &messages = AnswerEveryMessage();
    QStringList nodes;
    QString firstCell;
    host.RunMessageLoop = [&] {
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
    nodes.sort();
    EXPECT_EQ(nodes, (QStringList{QStringLiteral("beds"), QStringLiteral("plants")}));
    EXPECT_FALSE(firstCell.isEmpty()) << "the first table's records are shown";
}

// Starts the program on a file of these bytes: its error must show on screen, naming the file.
class ProgramRefusesTest : public RealProgramTest {
protected:
    void ExpectRefused(const char *name, const QByteArray &bytes)
    {
        const QString file = Root(QString::fromLatin1(name));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const QStringList &messages = AnswerEveryMessage();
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
    ExpectRefused("empty.sqlite", QByteArray());
}

TEST_F(ProgramRefusesTest, AText)
{
    ExpectRefused("notes.txt", QByteArray("just some words\n"));
}

TEST_F(ProgramRefusesTest, APicture)
{
    ExpectRefused("picture.png", QByteArray("\x89PNG\r\n\x1a\n....", 12));
}

} // namespace
