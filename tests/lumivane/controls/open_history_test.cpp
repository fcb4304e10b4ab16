// The open history: newest first, at most 16, kept in the user's data file, shown as a menu,
// and shared by programs that add files at the same time.
#include "controls_fixture.h"

#include "lumivane/controls/open_history.h"
#include "lumivane/foundation/folders.h"

#include <QAction>
#include <QMenu>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QString File(int n)
{
    return QStringLiteral("/data/bus%1.zqm").arg(n);
}

class OpenHistoryTest : public ProgramFoldersTest {};

} // namespace

TEST_F(OpenHistoryTest, ASeventeenthFileDropsTheOldestAndAListedFileMovesUp)
{
    TOpenHistory history;
    for (int n = 1; n <= 17; ++n) history.Add(File(n));
    ASSERT_EQ(history.Files().size(), 16);
    EXPECT_EQ(history.Files().first(), File(17));
    EXPECT_EQ(history.Files().last(), File(2));
    // In any case, without a second entry.
    history.Add(File(9).toUpper());
    EXPECT_EQ(history.Files().size(), 16);
    EXPECT_EQ(history.Files().first(), File(9).toUpper());
    EXPECT_EQ(history.Files().count(File(9)), 0);
    EXPECT_EQ(history.Files().last(), File(2));

    // Another history of the same key reads what was written.
    TOpenHistory other;
    other.RebuildMenu(); // no menu: it only reads the list
    EXPECT_EQ(other.Files(), history.Files());
    TOpenHistory elsewhere;
    elsewhere.SetKey(QStringLiteral("ScriptHistory"));
    elsewhere.RebuildMenu();
    EXPECT_TRUE(elsewhere.Files().isEmpty());
}

TEST_F(OpenHistoryTest, TheCapacityIsAtMostSixteen)
{
    TOpenHistory history;
    EXPECT_EQ(history.Capacity(), 16);
    history.SetCapacity(20);
    EXPECT_EQ(history.Capacity(), 16);
    for (int n = 1; n <= 6; ++n) history.Add(File(n));
    history.SetCapacity(3);
    EXPECT_EQ(history.Files(), QStringList({File(6), File(5), File(4)}));
    history.Add(File(7));
    EXPECT_EQ(history.Files(), QStringList({File(7), File(6), File(5)}));
}

TEST_F(OpenHistoryTest, TheMenuNumbersItsItemsInHexAndAClickOpensAndMovesUp)
{
    TOpenHistory writer;
    for (int n = 1; n <= 16; ++n) writer.Add(File(n));
    QMenu menu;
    TOpenHistory history;
    history.SetMenuItem(&menu);
    QStringList opened;
    history.OnMenuClick = [&](const QString &file) { opened << file; };
    history.RebuildMenu();
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[0]->text(), QStringLiteral("0 ") + File(16));
    EXPECT_EQ(items[10]->text(), QStringLiteral("A ") + File(6));
    EXPECT_EQ(items[15]->text(), QStringLiteral("F ") + File(1));
    items[3]->trigger();
    EXPECT_EQ(opened, QStringList({File(13)}));
    EXPECT_EQ(history.Files().first(), File(13));
    history.RebuildMenu();
    EXPECT_EQ(menu.actions().size(), 16);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("0 ") + File(13));
    // A freed menu is forgotten.
    {
        auto *gone = new QMenu;
        history.SetMenuItem(gone);
        delete gone;
    }
    EXPECT_EQ(history.MenuItem(), nullptr);
    history.RebuildMenu();
}

TEST_F(OpenHistoryTest, TwoProcessesAddingAtOnceLoseNothing)
{
    // Each adds eight files of its own, one at a time, while the other does the same.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const int base = child == 0 ? 100 : 200;
    {
        TOpenHistory history;
        for (int n = 0; n < 8; ++n) {
            history.Add(File(base + n));
            usleep(2000);
        }
    }
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    TOpenHistory history;
    history.RebuildMenu();
    QStringList files = history.Files();
    files.sort();
    QStringList expected;
    for (int n = 0; n < 8; ++n) expected << File(100 + n) << File(200 + n);
    expected.sort();
    EXPECT_EQ(files, expected);
}
