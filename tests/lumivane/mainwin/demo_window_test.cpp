// The main window over the demo bus as a designer set it up: the tree rows and the records carry
// their nodes' pictures, and the customers' grid edits in place.
#include "mainwin_fixture.h"

#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/node_style.h"
#include "lumivane/model/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

namespace {

using DemoWindowTest = DemoProgramTest;

int CountColour(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

} // namespace

TEST_F(DemoWindowTest, NodesShowTheirPicturesAndTheCustomersGridEditsInPlace)
{
    Arguments({demoBus});
    QImage picture;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        // The tree draws the nodes' own pictures in the open sales folder: the customers' blue
        // figure and the best customers' query, a table with a green head.
        const QImage treeImage = mainForm->DataTree()->grab().toImage();
        EXPECT_GT(CountColour(treeImage, QColor(0x6A, 0x9A, 0xE0)), 10) << "customers";
        EXPECT_GT(CountColour(treeImage, QColor(0x2E, 0x9A, 0x4E)), 10) << "best customers";
        EXPECT_EQ(CountColour(treeImage, QColor(0xFF, 0x00, 0xFF)), 0) << "no picture ground";

        // The first data node, the customers, is shown in the grid, which edits in place.
        TMonoGrid *grid = mainForm->DetailGrid();
        EXPECT_NE(grid->Node(), nullptr);
        if (!grid->Node()) return 0;
        EXPECT_EQ(grid->Node()->Name(), QStringLiteral("Customers"));
        EXPECT_TRUE(grid->Options().Contains(dgEditing));
        EXPECT_FALSE(grid->ReadOnly());
        // Each record shows the customers' card picture.
        const QImage gridImage = grid->viewport()->grab().toImage();
        EXPECT_GT(CountColour(gridImage, QColor(0x6A, 0x9A, 0xE0)), 5 * 10) << "record cards";
        grid->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid, &enter);
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->IsEditorShowing()) << "Enter opens the cell's editor";
        picture = mainForm->grab().toImage();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &esc);
        QCoreApplication::processEvents();

        // A node the designer left read-only in the grid: the countries.
        TDataNode *countries =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("Countries"));
        EXPECT_NE(countries, nullptr);
        const TGridSetup *setup =
            countries ? countries->Style()->Grids()->FindGrid(QStringLiteral("DetailGrid"))
                      : nullptr;
        EXPECT_TRUE(!setup || !setup->Options().Contains(dgEditing));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_demo_editing.png")));
}
