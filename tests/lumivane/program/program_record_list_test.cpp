// The record grid's record list in the running program: the demo's customers take their country
// from the countries node. The Country cell drops a list of the countries' codes that reads only
// the rows on screen, stores the chosen code and leaves the countries node on its own record.
#include "program_fixture.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/mono_grid_list.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QTest>

namespace {

class ProgramRecordListTest : public RealProgramTest {};

// Opens the Country cell's editor, drops its list with Alt+Down, moves one row down and takes that
// row with Return. What the list showed and stored is gathered during the run and checked after
// the program has closed.
TEST_F(ProgramRecordListTest, TheCountryCellListsTheCountriesAndStoresTheChosenCode)
{
    QString before, chosen, stored;
    QStringList shown;
    bool recordList = false, dropped = false, closed = false;
    // The two positions start at different values, so they can't count as equal when the steps in
    // between never ran.
    int countriesBefore = -1, countriesAfter = -2, countryCount = 0, rowsShown = 0;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        TMonoGrid *grid = mainForm->DetailGrid();
        QCoreApplication::processEvents();
        TDataNode *node = grid->Node();
        TDataNode *countries =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("Countries"));
        const bool ready = node && node->Name() == QStringLiteral("Customers") && countries;
        EXPECT_TRUE(ready);
        if (ready) {
            if (!countries->IsOpen()) countries->Open();
            TDataSet *codes = countries->DataSet();
            countryCount = codes->RecordCount();
            codes->First();
            // The node is put on its second record, so a list that moved it back to the first one
            // would be noticed.
            codes->Next();
            countriesBefore = codes->RecNo();
            TDBGridOptions options = grid->Options();
            // The cell's editor is wanted here, so editing is added to the options the grid
            // already has and the others stay as they are.
            options.Include(dgEditing);
            grid->SetOptions(options);
            grid->setFocus();
            TField *country = node->DataSet()->FieldByName(QStringLiteral("Country"));
            before = country->AsString();
            // The column is found by its field object, which keeps the test independent of the
            // column order.
            for (int c = 0; c < grid->FieldCount(); ++c)
                if (grid->Fields(c) == country) GridSelectColumn(grid, c);
            GridOpenEditor(grid);
            QCoreApplication::processEvents();
            auto *editor = dynamic_cast<TMonoGridEdit *>(grid->InplaceEditor());
            recordList = editor && editor->EditStyle() == gesRecordList;
            if (recordList) {
                QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
                dropped = editor->IsDropped();
                TMonoGridList *list = editor->RecordList();
                if (dropped && list) {
                    // Read while the list is still down and before any key moves it, so the values
                    // are those of the rows first shown, with the cell's own country among them.
                    shown = editor->ListValues();
                    rowsShown = list->VisibleRowCount();
                    chosen = list->GetFieldText();
                    // From here the keys go to the list and no longer to the editor.
                    QTest::keyClick(list, Qt::Key_Down);
                    chosen = list->GetFieldText();
                    QTest::keyClick(list, Qt::Key_Return);
                    closed = !editor->IsDropped() && !list->isVisible();
                }
            }
            // Read before the Cancel below, which gives up the edit and would bring the former
            // country back. The test therefore checks the value in the field and leaves the demo's
            // customer unchanged.
            stored = country->AsString();
            countriesAfter = codes->RecNo();
            if (node->InEditMode()) node->DataSet()->Cancel();
            grid->SetEditorMode(false);
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(recordList) << "the Country cell lists the countries' records";
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(before.isEmpty());
    EXPECT_TRUE(shown.contains(before)) << "the list stands on the cell's country";
    // Holds only while there are more countries than the list has rows; with fewer, reading all of
    // them would look the same.
    EXPECT_GT(countryCount, shown.size()) << "only the rows on screen are read";
    EXPECT_EQ(shown.size(), rowsShown);
    EXPECT_FALSE(chosen.isEmpty());
    EXPECT_NE(chosen, before) << "Down moved to the next country";
    EXPECT_TRUE(closed);
    EXPECT_EQ(stored, chosen);
    EXPECT_EQ(countriesAfter, countriesBefore) << "the countries node stays on its record";
}

} // namespace
