// The main window over the demo bus as a designer set it up: the tree rows and the records carry
// their nodes' pictures, and the customers' grid edits in place.
#include "mainwin_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/mono_grid_list.h"
#include "lumivane/views/view_menus.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/rtl/variant.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

using DemoWindowTest = DemoProgramTest;

// Only exact matches count, so blended edge pixels of a picture are left out and callers compare
// against a low bound instead of a full pixel count. An empty image gives 0.
int CountColour(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

} // namespace

// The checks run inside the message loop callback, which RunStartupSteps calls while the window is
// alive. The picture is kept in a local outside the callback, so it can still be checked and saved
// after the window has closed.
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
        // Magenta is the ground colour of the pictures. A single pixel of it in the tree would
        // mean that the ground was painted instead of being left transparent.
        EXPECT_EQ(CountColour(treeImage, QColor(0xFF, 0x00, 0xFF)), 0) << "no picture ground";

        // The first data node, the customers, is shown in the grid, which edits in place.
        TMonoGrid *grid = mainForm->DetailGrid();
        EXPECT_NE(grid->Node(), nullptr);
        // The ASSERT macros return without a value and cannot be used in a callback that returns
        // int, so a null is reported by EXPECT and then left by an early return.
        if (!grid->Node()) return 0;
        EXPECT_EQ(grid->Node()->Name(), QStringLiteral("Customers"));
        EXPECT_TRUE(grid->Options().Contains(dgEditing));
        EXPECT_FALSE(grid->ReadOnly());
        // Each record shows the customers' card picture.
        const QImage gridImage = grid->viewport()->grab().toImage();
        // Every record draws its own card, so the bound is five times the one used for a single
        // picture in the tree.
        EXPECT_GT(CountColour(gridImage, QColor(0x6A, 0x9A, 0xE0)), 5 * 10) << "record cards";
        grid->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid, &enter);
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->IsEditorShowing()) << "Enter opens the cell's editor";
        // Taken while the cell's editor is still open, since the Escape below closes it and the
        // saved picture is meant to show editing.
        picture = mainForm->grab().toImage();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape is sent to whichever widget has the focus, because with the editor open that need
        // not be the grid that received Enter.
        QApplication::sendEvent(QApplication::focusWidget(), &esc);
        QCoreApplication::processEvents();

        // A node the designer left read-only in the grid: the countries.
        TDataNode *countries =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("Countries"));
        EXPECT_NE(countries, nullptr);
        const TGridSetup *setup =
            countries ? countries->Style()->Grids()->FindGrid(QStringLiteral("DetailGrid"))
                      : nullptr;
        // Both forms of read-only pass: a node with no stored set-up for this grid, and a set-up
        // whose options lack the editing member. A missing node also ends here with a null set-up,
        // but the check above has already reported it.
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

// Editing is switched through the real menu item and options dialog, once off and once on, and
// each result is read back from the grid as well as from the node's style.
TEST_F(DemoWindowTest, TheGridMenuTurnsEditingOffAndOnForTheNode)
{
    Arguments({demoBus});
    // Both flags start at the opposite of what is expected at the end, so a callback that never
    // reaches the loop below fails the test.
    bool editingAfterOff = true;
    bool editingAfterOn = false;
    bool menuShown = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        // A right click on a record opens the grid's menu.
        const QPoint at = grid->CellRect(2, 3).center();
        // The event carries the point twice: in the viewport's coordinates for finding the cell,
        // and in screen coordinates for placing the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        QCoreApplication::processEvents();
        QMenu *menu = mainForm->DetailGridMenu()->Handle();
        menuShown = menu->isVisible() && menu->objectName() == QLatin1String("DetailGridMenu");
        menu->hide();
        // "View": editing off, then on again.
        for (bool on : {false, true}) {
            // The dialog is modal and holds up the Click below until it closes. The timer is
            // therefore queued first and fires inside the dialog's own event loop, where it finds
            // the dialog as the active modal widget.
            QTimer::singleShot(0, [on] {
                auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
                if (!dialog) return;
                // The grid's options: the item of the editing member.
                for (auto *list : dialog->findChildren<QListWidget *>())
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->data(Qt::UserRole).toInt() == int(dgEditing))
                            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                // Committing ends the dialog and lets the Click return. The item was found by the
                // option number in its user data, not by its caption, so the wording of the list
                // may change freely.
                dialog->Commit()->trigger();
            });
            // By the time this returns the choice is applied. The flag is true only if the grid's
            // options, its read-only state and the node's style all allow editing, so after
            // switching on each of the three must agree.
            mainForm->DetailGridMenu()->ViewItem()->Click();
            (on ? editingAfterOn : editingAfterOff) =
                grid->Options().Contains(dgEditing) && !grid->ReadOnly() &&
                grid->Node()->Style()->DetailGrid()->Options().Contains(dgEditing);
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(editingAfterOff);
    EXPECT_TRUE(editingAfterOn);
}

// Full screen is entered through the menu action and left through the window's method, so both
// ways are covered.
TEST_F(DemoWindowTest, FullScreenHidesTheBarsAndComesBack)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        // The bus's work style shows the frame bars.
        mainForm->Style()->MasterBar()->SetVisible(true);
        mainForm->Style()->DetailBar()->SetVisible(true);
        // The style changes reach the window here. Without them the two frame bars might be hidden
        // from the start, and their check in full screen would prove nothing.
        mainForm->ApplyWorkStyle();
        QCoreApplication::processEvents();
        // A widget that is not found counts as not shown, so a misspelt name would pass the hidden
        // check. The second loop over the same names, which expects them visible, catches that.
        auto shown = [&](const char *name) {
            auto *w = mainForm->findChild<QWidget *>(QString::fromLatin1(name));
            return w && w->isVisible();
        };
        auto *zoom = mainForm->findChild<QAction *>(QStringLiteral("mi_Zoom"));
        EXPECT_NE(zoom, nullptr);
        EXPECT_TRUE(mainForm->CanToggleFullScreen());
        if (zoom) zoom->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(mainForm->IsFullScreen());
        EXPECT_TRUE(mainForm->windowFlags() & Qt::FramelessWindowHint);
        for (const char *name : {"Status", "ButtonBar", "MainMenuBar", "MasterBar", "DetailBar"})
            EXPECT_FALSE(shown(name)) << name;
        EXPECT_TRUE(shown("DetailGrid")) << "the records stay";

        mainForm->ToggleFullScreen();
        QCoreApplication::processEvents();
        EXPECT_FALSE(mainForm->IsFullScreen());
        EXPECT_FALSE(mainForm->windowFlags() & Qt::FramelessWindowHint);
        for (const char *name : {"Status", "ButtonBar", "MainMenuBar", "MasterBar", "DetailBar"})
            EXPECT_TRUE(shown(name)) << name;

        // Not while a record is edited.
        TDataNode *node = mainForm->DetailGrid()->Node();
        EXPECT_NE(node, nullptr);
        if (node) {
            // With the data set in edit state the query says no, and calling the toggle regardless
            // must leave the window as it is.
            node->DataSet()->Edit();
            EXPECT_FALSE(mainForm->CanToggleFullScreen());
            mainForm->ToggleFullScreen();
            EXPECT_FALSE(mainForm->IsFullScreen());
            // The edit is cancelled before the window closes, so no half-edited record is left to
            // deal with.
            node->DataSet()->Cancel();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
}

// Calls the bus's script hook directly with a hand-built call, using the data tree as the object
// that the function belongs to.
TEST_F(DemoWindowTest, ScriptsOpenATreeFolderByItsCaptions)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        QCoreApplication::processEvents();
        TDatabus *bus = mainForm->MainDataBus();
        EXPECT_TRUE(bus->OnGlueFunction);
        TGlue glue;
        // Builds the node a script call would give: a constant named FindFolder with one child, an
        // array of the captions. The member takes over the child and dies with each call, while
        // glue outlives them all.
        auto findFolder = [&](const QStringList &captions) {
            TConstant member(nullptr, TScriptValue(), QStringLiteral("findfolder"));
            member.SetName(QStringLiteral("FindFolder"));
            TScriptArray items;
            for (const QString &caption : captions) items.append(TScriptValue(caption));
            member.AddChild(
                std::make_unique<TConstant>(&glue, TScriptValue::Array(items), QString()));
            return bus->OnGlueFunction(nullptr, mainForm->DataTree(), member).AsBoolean();
        };
        // The captions form a path from the outside in, Catalogue and then Products. Success also
        // moves the tree's current row to the last of them, which the next lines check.
        EXPECT_TRUE(findFolder({"Catalogue", "Products"}));
        TPolylineNode *row = mainForm->DataTree()->GetCurrentItem();
        EXPECT_TRUE(row && row->BusObject && row->BusObject->Name() == QLatin1String("Products"));
        // A first caption that matches is not enough: the whole path has to be found. An empty
        // path finds nothing and also gives false.
        EXPECT_FALSE(findFolder({"Catalogue", "Nothing like it"}));
        EXPECT_FALSE(findFolder({}));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
}

// Opens the editor on two columns in turn and compares the kind of button each gets, then drops
// the country list and reads its values and current row.
TEST_F(DemoWindowTest, TheCustomersCountryDropsDownTheCountriesCodes)
{
    Arguments({demoBus});
    QImage picture;
    QStringList values;
    QString cell;
    QString current;
    // Both styles start as gesSimple, which neither column should have, so an early return from
    // the callback shows up in the checks at the end.
    TGridEditStyle style = gesSimple;
    TGridEditStyle sinceStyle = gesSimple;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        if (!grid->Node()) return 0;
        // Looks the column up by field name, so the test does not depend on the column order. The
        // result is -1 if the grid has no such field.
        const auto column = [grid](const char *name) {
            for (int i = 0; i < grid->FieldCount(); ++i)
                if (grid->Fields(i)->FieldName() == QLatin1String(name)) return i;
            return -1;
        };
        grid->setFocus();
        // A date has the calendar's button.
        GridSelectColumn(grid, column("Since"));
        GridOpenEditor(grid);
        auto *editor = static_cast<TMonoGridEdit *>(grid->InplaceEditor());
        if (!editor) return 0;
        // Read before moving on, because the same editor object is used again for the country and
        // its style changes with the column.
        sinceStyle = editor->EditStyle();
        // The country offers the codes of the countries node.
        GridSelectColumn(grid, column("Country"));
        GridOpenEditor(grid);
        QCoreApplication::processEvents();
        style = editor->EditStyle();
        cell = editor->text();
        // Alt+Down goes straight to the editor, which drops its list on that key.
        QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
        QApplication::sendEvent(editor, &altDown);
        QCoreApplication::processEvents();
        if (editor->IsDropped()) {
            values = editor->ListValues();
            if (TMonoGridList *list = editor->RecordList()) {
                current = list->GetFieldText();
                picture = mainForm->grab().toImage();
                // The dropped list is not part of the window's own grab, so it is painted onto the
                // picture at the place it has over the window.
                QPainter painter(&picture);
                painter.drawPixmap(mainForm->mapFromGlobal(list->mapToGlobal(QPoint())),
                                   list->grab());
            }
            editor->CloseUp(false);
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_EQ(sinceStyle, gesEllipsis);
    EXPECT_EQ(style, gesRecordList);
    // The values are filled in only if the list really dropped, so an editor that stayed closed is
    // caught here.
    ASSERT_GT(values.size(), 1);
    ASSERT_FALSE(cell.isEmpty());
    // The list stands on the country of the cell.
    EXPECT_EQ(current, cell);
    EXPECT_TRUE(values.contains(cell)) << cell.toStdString();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_grid_drop_down.png")));
}

// A folder row shows the folder's nodes as the grid's records, each named by its label; a data
// node row again shows its own records.
TEST_F(DemoWindowTest, AFolderRowListsItsNodesInTheGrid)
{
    Arguments({demoBus});
    QImage picture;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TDataTree *tree = mainForm->DataTree();
        TMonoGrid *grid = mainForm->DetailGrid();
        TPolylineNode *sales = nullptr;
        // Stops at the first row with the caption; the pointer stays null if no row has it.
        for (int r = 0; r < tree->RowCount() && !sales; ++r)
            if (tree->NodeAtRow(r)->Text() == QLatin1String("Sales")) sales = tree->NodeAtRow(r);
        EXPECT_NE(sales, nullptr);
        if (!sales) return 0;
        // The selection takes the node's own index, not the row number from the search.
        tree->SetSelectedItem(sales->GetIndex());
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->Node() && grid->Node()->IsAgileNode()) << "the grid lists nodes";
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        EXPECT_NE(ds, nullptr);
        if (!ds) return 0;
        QStringList names;
        // Reading the names moves the cursor of the data set the grid is showing, so the place is
        // kept and restored before the grid is looked at again.
        const TBookmark place = ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next())
            names << ds->FieldByName(QStringLiteral("Name"))->AsString();
        ds->GotoBookmark(place);
        // The order counts as well as the names, so moving a node within the demo's Sales folder
        // means changing this list.
        EXPECT_EQ(names, (QStringList{"Customers", "Orders", "Best customers"}));
        EXPECT_TRUE(grid->SelectedField() &&
                    grid->SelectedField()->FieldName() == QLatin1String("Name"));
        // Each row shows its node's picture: the customers' blue figure among them.
        const QImage gridImage = grid->viewport()->grab().toImage();
        EXPECT_GT(CountColour(gridImage, QColor(0x6A, 0x9A, 0xE0)), 10) << "customers";
        EXPECT_GT(CountColour(gridImage, QColor(0x2E, 0x9A, 0x4E)), 10) << "best customers";
        // Taken before the selection goes back to the customers, so the saved picture shows the
        // folder's list.
        picture = mainForm->grab().toImage();

        // Back on a data node the grid shows its records again.
        TPolylineNode *customers = nullptr;
        for (int r = 0; r < tree->RowCount() && !customers; ++r)
            if (tree->NodeAtRow(r)->Text() == QLatin1String("Customers"))
                customers = tree->NodeAtRow(r);
        EXPECT_NE(customers, nullptr);
        if (customers) tree->SetSelectedItem(customers->GetIndex());
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->Node() && grid->Node()->Name() == QLatin1String("Customers"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("main_window_folder_list.png")));
}
