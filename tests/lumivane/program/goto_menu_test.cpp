// The Data menu's Go To submenu in the running program: the data tree's history, newest first,
// at most seven entries, never the current one and no entry twice.
#include "program_fixture.h"

#include "lumivane/mainwin/goto_menu.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/folder_list.h"

#include <QAction>
#include <QMenu>

namespace {

using GoToMenuTest = RealProgramTest;

// Fills the history with sixteen visits to eight different paths, so duplicates have to be
// dropped. Without the current path seven remain, which is just what the submenu may hold.
TEST_F(GoToMenuTest, NewestFirstAtMostSevenNeverTheCurrentNorTwice)
{
    const QList<QStringList> paths = {
        {"Sales"},
        {"Sales", "Orders"},
        {"Sales", "Best customers"},
        {"Catalogue"},
        {"Catalogue", "Products"},
        {"Reference"},
        {"Reference", "Countries"},
        {"Sales", "Customers"},
    };
    QStringList captions;
    QString current;
    QString opened;
    host.RunMessageLoop = [&] {
        TDataTree *tree = mainForm->DataTree();
        // Every path twice, the customers last.
        for (int round = 0; round < 2; ++round)
            for (const QStringList &path : paths) {
                EXPECT_TRUE(tree->GoToPath(path)) << path.join('/').toStdString();
                // Recorded after every move, so that the order of the entries follows the order of
                // the paths.
                tree->History.Record();
            }
        // Turned into the display form so that it can be compared with the captions.
        current = tree->ToDisplayPath(tree->History.Entries().at(tree->History.CurrentIndex()));
        auto *data = mainForm->findChild<QMenu *>(QStringLiteral("mi_Data"));
        // Sending the signal lets the menu prepare its items without popping up; the submenu gets
        // the same below.
        emit data->aboutToShow();
        auto *goTo = mainForm->findChild<QMenu *>(QStringLiteral("mi_GoTo"));
        EXPECT_TRUE(goTo->menuAction()->isEnabled());
        emit goTo->aboutToShow();
        for (QAction *item : goTo->actions()) captions << item->text();
        // The second item opens its entry.
        if (goTo->actions().size() > 1) {
            goTo->actions().at(1)->trigger();
            opened = tree->GetPathList().join(QLatin1Char('/'));
        }
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // Stops the test here when the count is wrong, as the first two captions are read by index
    // below.
    ASSERT_EQ(captions.size(), kGoToItemLimit) << captions.join(" | ").toStdString();
    EXPECT_FALSE(captions.contains(current));
    EXPECT_EQ(QSet<QString>(captions.begin(), captions.end()).size(), captions.size());
    // The last visits were Reference, Countries and then Customers. Customers is current, so
    // Countries leads and Reference follows.
    EXPECT_TRUE(captions[0].endsWith(QLatin1String("Countries"))) << captions[0].toStdString();
    EXPECT_TRUE(captions[1].endsWith(QLatin1String("Reference"))) << captions[1].toStdString();
    EXPECT_EQ(opened, QStringLiteral("Reference"));
}

} // namespace
