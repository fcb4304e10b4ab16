// The date buttons of the record form and of the record grid open the program's date dialog on
// the field's value, and the day chosen there reaches the field.
#include "hosted_form_fixture.h"

#include "lumivane/controls/date_dialog.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"

#include "tests/key_input.h"

#include <QPushButton>

namespace {

using DateButtonTest = HostedFormFixture;

} // namespace

TEST_F(DateButtonTest, AFormDateFieldOpensTheDateDialog)
{
    Bind(true);
    auto *since = dynamic_cast<TDbEditDlg *>(Editor("Since"));
    ASSERT_NE(since, nullptr);
    // The date is put into the field, not typed into the editor, so finding it in the dialog below
    // shows that the button reads the field.
    Field("Since")->SetAsDateTime(EncodeDate(2019, 6, 14));
    QDate shown;
    // Starts out true so that the check below also fails when the handler never runs.
    bool timeShown = true;
    // Set up before the button is pressed: the results are checked directly after ButtonAction
    // returns, so the handler must have run and closed the dialog by then.
    WhenModal<TDateDlg>([&](TDateDlg *dialog) {
        shown = dialog->DateMenu()->Date();
        timeShown = dialog->TimeEdit()->isVisibleTo(dialog);
        KeyClick(dialog->DateMenu()->Grid(), Qt::Key_Right);
        dialog->DoItButton()->click();
    });
    since->ButtonAction();
    EXPECT_EQ(shown, QDate(2019, 6, 14));
    EXPECT_FALSE(timeShown) << "a date field asks for the day alone";
    node->EndEdit(true);
    EXPECT_EQ(Field("Since")->AsDateTime(), EncodeDate(2019, 6, 15));
}

TEST_F(DateButtonTest, AGridDateButtonOpensTheDateDialog)
{
    Field("Since")->DataSet()->First();
    const double before = Field("Since")->AsDateTime();
    TMonoGrid grid(nullptr);
    grid.SetDataBus(bus.get());
    grid.resize(640, 240);
    grid.SetDataSource(node->DataSource());
    TDBGridOptions options = grid.Options();
    options.Include(dgEditing);
    grid.SetOptions(options);
    grid.show();
    // The column is found by field name, so its place in the grid doesn't matter; the assertion
    // after the loop stops the test when no column matched.
    for (int i = 0; i < grid.FieldCount(); ++i)
        if (grid.Fields(i)->FieldName() == QLatin1String("Since")) grid.SetSelectedIndex(i);
    ASSERT_EQ(grid.SelectedField(), Field("Since"));
    QDate shown;
    WhenModal<TDateDlg>([&](TDateDlg *dialog) {
        shown = dialog->DateMenu()->Date();
        // Ctrl+Down goes one year back, hence addYears(-1) below. Return goes to the dialog
        // itself, so this test accepts the date by keyboard, without the button.
        KeyClick(dialog->DateMenu()->Grid(), Qt::Key_Down, Qt::ControlModifier);
        KeyClick(dialog, Qt::Key_Return);
    });
    grid.EditButtonClick();
    EXPECT_EQ(shown, DateTimeToQDate(before));
    node->EndEdit(true);
    EXPECT_EQ(DateTimeToQDate(Field("Since")->AsDateTime()), DateTimeToQDate(before).addYears(-1));
}
