// The auto-scroll roller on a record grid, the camouflage snapshot and the save dialog's title,
// filters and default extension.

#include "grid_fixture.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/views/roller.h"

#include <QKeyEvent>

TEST_F(GridTest, RollerSendsKeysByThePointersDistance)
{
    TMonoGrid *grid = FindGrid();
    DataSet()->MoveBy(6);
    const int start = DataSet()->RecNo();
    ShowRoller(grid, 100, 100, false);
    ASSERT_TRUE(IsRollerShown());
    TRoller *roller = Roller();
    EXPECT_EQ(roller->Control(), grid);
    // Within 10 pixels of the centre row: no key, the longest delay.
    roller->PointerMoved(105);
    EXPECT_EQ(roller->CursorKind(), 1);
    EXPECT_EQ(roller->Delay(), roller->MaxDelay());
    for (int i = 0; i < 3 * roller->MaxDelay(); ++i) roller->Tick();
    EXPECT_EQ(DataSet()->RecNo(), start);
    // Far above: Up keys, faster the nearer the pointer is to the top edge.
    roller->PointerMoved(40);
    EXPECT_EQ(roller->CursorKind(), 2);
    const int slow = roller->Delay();
    roller->PointerMoved(10);
    EXPECT_LT(roller->Delay(), slow);
    for (int i = 0; i < roller->Delay(); ++i) roller->Tick();
    EXPECT_EQ(DataSet()->RecNo(), start - 1);
    // Below: Down keys.
    roller->PointerMoved(180);
    EXPECT_EQ(roller->CursorKind(), 3);
    for (int i = 0; i < roller->Delay(); ++i) roller->Tick();
    EXPECT_EQ(DataSet()->RecNo(), start);
    // Any key stops it and goes no further.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(roller, &down);
    EXPECT_FALSE(IsRollerShown());
    EXPECT_EQ(DataSet()->RecNo(), start);
}

TEST_F(GridTest, SecondMiddleClickStopsTheRoller)
{
    TMonoGrid *grid = FindGrid();
    auto middle = [&] {
        const QPoint at(60, 60);
        QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at),
                          Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
    };
    middle();
    EXPECT_TRUE(IsRollerShown());
    ShowRoller(grid, 60, 60, true); // as a second middle click does
    EXPECT_FALSE(IsRollerShown());
    middle();
    EXPECT_TRUE(IsRollerShown());
    HideRoller();
    EXPECT_FALSE(IsRollerShown());
}

TEST_F(GridTest, CamouflageIsASnapshotOfTheControl)
{
    TCamouflage camouflage(FindGrid());
    EXPECT_EQ(camouflage.Bitmap().size(), FindGrid()->size());
}

TEST(SaveDialog, TitleFilterAndDefaultExtension)
{
    TZqSaveDialog dialog;
    dialog.SetSubject(QString(80, QLatin1Char('s')));
    dialog.SetBusForms(true);
    int runs = 0;
    TZqSaveDialog::Runner() = [&](TZqSaveDialog *d) {
        ++runs;
        d->SetFilterIndex(2); // the user picks the second type
        d->SetFileName(QStringLiteral("/tmp/out.") + d->DefaultExt());
        return true;
    };
    ASSERT_TRUE(dialog.Execute());
    TZqSaveDialog::Runner() = nullptr;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dialog.Title(),
              QString(54, QLatin1Char('s')) + QStringLiteral("... - ") + LexiconText(245));
    EXPECT_EQ(dialog.Filter(), LexiconText(233));
    EXPECT_EQ(dialog.DefaultExt(), QStringLiteral("zqx"));
    EXPECT_EQ(dialog.FileName(), QStringLiteral("/tmp/out.zqx"));
    // One bus form: the first type and its extension.
    TZqSaveDialog plain;
    plain.Prepare();
    EXPECT_EQ(plain.Filter(), LexiconText(320));
    EXPECT_EQ(plain.DefaultExt(), QStringLiteral("zqm"));
    EXPECT_TRUE(plain.Title().endsWith(QStringLiteral(" - ") + LexiconText(245)));
}

TEST_F(GridTest, SaveDialogForANodeExportOffersTheExportTypes)
{
    TZqSaveDialog dialog;
    dialog.SetDataBus(m_bus.get());
    dialog.SetNode(m_node);
    dialog.SetExportFlag(true);
    dialog.Prepare();
    EXPECT_EQ(dialog.Filter(), LexiconText(321));
    EXPECT_EQ(dialog.DefaultExt(), QStringLiteral("dbf"));
    EXPECT_TRUE(dialog.Title().startsWith(m_node->DisplayLabel() + QStringLiteral(" - ")));
    // Without the export flag the bus types are offered.
    dialog.SetExportFlag(false);
    dialog.Prepare();
    EXPECT_EQ(dialog.Filter(), LexiconText(320));
    // The bus goes: the dialog forgets it.
    m_grid.reset();
    m_bus.reset();
    EXPECT_EQ(dialog.DataBus(), nullptr);
}
