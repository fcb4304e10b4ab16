// The View menu's automatic column widths in the running program over the demo's customers:
// each visible field gets its longest text + 3, never more than 64, and 8 in an empty table.
#include "program_fixture.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QMenu>

#include <map>

namespace {

// Each test changes the demo's SQLite data before the program starts, lets the real menu action
// run inside the host's message loop and judges the result after the program has ended. The widths
// are copied into a map inside the loop, so the checks need neither the window nor the data set
// afterwards.
class ColumnWidthsTest : public RealProgramTest {
protected:
    /// The widths the command gives the customers' visible fields, by field name.
    std::map<QString, int> WidthsAfterCommand(const char *sql)
    {
        const QString bus = Demo();
        EXPECT_TRUE(
            ExecuteSql(QFileInfo(bus).absolutePath() + QStringLiteral("/business.sqlite"), sql));
        std::map<QString, int> widths;
        // The callback runs inside RunStartupSteps below, so its captured locals are still alive.
        // It uses EXPECT and an early return, because a fatal ASSERT cannot be used in a lambda
        // that returns a value. An early return leaves the map empty, which the tests' own ASSERTs
        // catch.
        host.RunMessageLoop = [&] {
            mainForm->SelectFirstDataNode();
            QCoreApplication::processEvents();
            auto *node = dynamic_cast<TDataNode *>(mainForm->MainDataBus()->SelectedNode());
            EXPECT_TRUE(node && node->DataSet());
            if (!node || !node->DataSet()) return 0;
            mainForm->DetailGrid()->setFocus();
            QCoreApplication::processEvents();
            auto *view = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
            // The menu is not opened on screen. Emitting the signal runs what is connected to its
            // opening, so the enabled state read next is the one a user would meet.
            emit view->aboutToShow();
            QAction *command = mainForm->findChild<QAction *>(QStringLiteral("mi_ColWidths"));
            EXPECT_TRUE(command->isEnabled());
            command->trigger();
            const TDataSet *data = node->DataSet();
            for (int i = 0; i < data->Fields().Count(); ++i)
                if (data->Fields()[i]->Visible())
                    widths[data->Fields()[i]->FieldName()] = data->Fields()[i]->DisplayWidth();
            mainForm->close();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        return widths;
    }
};

TEST_F(ColumnWidthsTest, AnEmptyTableGivesEveryVisibleFieldEight)
{
    const auto widths = WidthsAfterCommand("DELETE FROM order_lines; DELETE FROM orders; "
                                           "DELETE FROM customers;");
    // Without this check an empty map would let the loop below pass without comparing anything.
    ASSERT_FALSE(widths.empty());
    for (const auto &[name, width] : widths) EXPECT_EQ(width, 8) << name.toStdString();
}

TEST_F(ColumnWidthsTest, TheLongestTextPlusThreeButNeverMoreThanSixtyFour)
{
    const auto widths = WidthsAfterCommand(
        "UPDATE customers SET Email = '" // 62 characters
        "a.very.long.mailbox.name.for.testing.widths@example-domain.org' WHERE CustNo = 1;"
        "UPDATE customers SET Phone = '+1 555 0100 12345' WHERE CustNo = 2;");
    ASSERT_TRUE(widths.count(QStringLiteral("Email")));
    // 62 characters + 3 would be 65, one above the limit, so the limit of 64 decides.
    EXPECT_EQ(widths.at(QStringLiteral("Email")), 64);
    ASSERT_TRUE(widths.count(QStringLiteral("Phone")));
    // The 17 characters of the new number give 20. This holds as long as no other customer's phone
    // text is longer than 17.
    EXPECT_EQ(widths.at(QStringLiteral("Phone")), 17 + 3);
}

} // namespace
