// Data > Folder - "Period" in the running program: a copy of the selected orders node under the
// same master that keeps only this month's orders through a filter text task of its own; Cancel
// makes nothing; the item is off for a node without a visible date-time field.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/script_tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

// RunOnDemo prepares the data and runs the work in the program. The other helpers select a node,
// bring the menu item up to date, fill in the dialog, and take the node lists, task counts and
// order numbers that the tests compare before and after.
class PeriodFolderTest : public RealProgramTest {
protected:
    // The order dates are changed in the database before the program starts, so the program reads
    // them as they should be. An ASSERT that fails inside the work leaves just that function, so
    // the main form is still closed and the loop still returns.
    void RunOnDemo(const std::function<void()> &work)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        // Three orders were placed this month.
        ASSERT_TRUE(ExecuteSql(Root("samples/business.sqlite"),
                               "UPDATE orders SET OrderDate = date('now', 'localtime') "
                               "WHERE OrderNo IN (10003, 10005, 10008)"));
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            QCoreApplication::processEvents();
            work();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    }

    // Opens the node and then selects it. The node is returned only if the bus actions report it
    // as selected, since the menu item works on that selection; otherwise the result is null.
    TDataNode *Select(const char *name)
    {
        TDatabus *bus = mainForm->MainDataBus();
        TDataNode *node = bus->FindDataNodeByName(QString::fromLatin1(name));
        if (!node) return nullptr;
        node->Open();
        bus->SelectNode(node);
        return mainForm->BusActions()->SelectedNode() == node ? node : nullptr;
    }

    // The item, after its menu was opened (its state is set then).
    QAction *Item()
    {
        auto *item = mainForm->findChild<QAction *>(QStringLiteral("mi_NewNode"));
        if (!item) return nullptr;
        // The menus that hold the action are told that they are about to show, without being
        // opened. The state is that of this moment, so a test calls Item again after it changes
        // the selection or a field.
        for (QObject *owner : item->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(owner)) emit menu->aboutToShow();
        return item;
    }

    static QList<TDataNode *> DataNodes(TDatabus *bus)
    {
        QList<TDataNode *> nodes;
        bus->RootFolder()->GetDataNodes(nodes);
        return nodes;
    }

    // Counts the tasks among the bus's own components, so a task left behind by a cancelled dialog
    // would be noticed even if no node refers to it.
    static int TaskCount(TDatabus *bus)
    {
        int count = 0;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (dynamic_cast<TProTask *>(bus->Components(i))) ++count;
        return count;
    }

    // Walks the data set as it stands, so a filter in force limits the result. The numbers are
    // sorted as texts, which makes the comparison independent of the record order; the walk leaves
    // the data set at its end.
    static QStringList OrderNumbers(TDataNode *node)
    {
        QStringList numbers;
        TDataSet *data = node->DataSet();
        for (data->First(); !data->Eof(); data->Next())
            numbers << data->FieldByName(QStringLiteral("OrderNo"))->AsString();
        numbers.sort();
        return numbers;
    }

    // Answers the dialog: the copy's title, the date field and the period.
    static void Answer(QWidget *dialog, const QString &title, const QString &field,
                       const QString &filter)
    {
        // The cast is unchecked: the caller must pass the property dialog. Rows are found by
        // property name and kind of control, so their order does not matter here.
        auto *d = static_cast<TPropDialog *>(dialog);
        for (const auto &row : d->PropForm()->Rows()) {
            const QString name = row->Proxy()->GetName();
            if (auto *edit = qobject_cast<QLineEdit *>(row->Control());
                edit && name == QLatin1String("Title")) {
                // Selecting all and inserting replaces the old title as typing would and leaves
                // the edit marked as modified, a mark that setText would clear.
                edit->setFocus();
                edit->selectAll();
                edit->insert(title);
            }
            if (auto *combo = qobject_cast<QComboBox *>(row->Control())) {
                // The values are chosen by the text shown in the list, which is why the tests pass
                // the label "Order date" and not the field name OrderDate.
                if (name == QLatin1String("FieldName")) combo->setCurrentText(field);
                if (name == QLatin1String("FilterName")) combo->setCurrentText(filter);
            }
        }
        QCoreApplication::processEvents();
    }
};

} // namespace

// Checks the result from three sides: the new node and its place, the filter task made for it, and
// the records that are left in its data set.
TEST_F(PeriodFolderTest, OKMakesAFilteredCopyUnderTheSameMaster)
{
    RunOnDemo([&] {
        TDataNode *orders = Select("Orders");
        ASSERT_NE(orders, nullptr);
        QAction *item = Item();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("Folder - \"Period\""));
        ASSERT_TRUE(item->isEnabled());
        TDatabus *bus = mainForm->MainDataBus();
        // Taken before the item is triggered; whatever is not in this list afterwards was made by
        // the dialog.
        const QList<TDataNode *> before = DataNodes(bus);
        QString caption, title;
        WhenModal([&](QWidget *dialog) {
            caption = dialog->windowTitle();
            // The title is read from the first row before Answer overwrites it, so that the
            // suggested title can be compared with the node's label.
            auto *titleEdit = qobject_cast<QLineEdit *>(
                static_cast<TPropDialog *>(dialog)->PropForm()->Rows().front()->Control());
            if (titleEdit) title = titleEdit->text();
            Answer(dialog, QStringLiteral("This month's orders"), QStringLiteral("Order date"),
                   QStringLiteral("This Month"));
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("period_folder_dialog.png"));
            static_cast<TPropDialog *>(dialog)->DoCommit();
            // A dialog that refused to commit is closed, so the test goes on to report it.
            if (dialog->isVisible())
                dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        item->trigger();
        EXPECT_EQ(caption, QStringLiteral("New Folder - \"Period\""));
        EXPECT_EQ(title, orders->DisplayLabel()) << "the title starts as the node's label";

        // The copy stands beside the orders (their lines copied below it).
        QList<TDataNode *> beside;
        // Lines copied below the new node have the copy as their master and not the master of the
        // orders, so the second condition leaves them out and exactly one node must remain.
        for (TDataNode *node : DataNodes(bus))
            if (!before.contains(node) && node->MasterNode() == orders->MasterNode())
                beside << node;
        ASSERT_EQ(beside.size(), 1);
        TDataNode *copy = beside.front();
        EXPECT_EQ(copy->DisplayLabel(), QStringLiteral("This month's orders"));
        auto *task = dynamic_cast<TTask *>(copy->DataTask(dteOnGetFilterStr));
        ASSERT_NE(task, nullptr);
        // The bus owns the task as a component, while the copy possesses it; both links are
        // checked because they are separate.
        EXPECT_EQ(task->Owner(), bus);
        EXPECT_EQ(task->Possessor(), copy);
        // In the script a doubled quote inside a text stands for one quote. The three quotes after
        // >= are therefore one quote character and the end of the text, and the filter reads
        // [OrderDate] >= ' followed by the formatted date.
        EXPECT_TRUE(task->Script()->Text().contains(
            QLatin1String("'[OrderDate] >= ''' + formatdatetime('yyyy-mm-dd', monthstart(0))")))
            << task->Script()->Text().toStdString();
        // Only this month's orders are left in the copy; the node itself keeps them all.
        EXPECT_TRUE(copy->DataSet()->Filtered());
        // These are the three orders that RunOnDemo dated today. More than 100 in the original
        // node show that the filter belongs to the copy alone.
        EXPECT_EQ(OrderNumbers(copy), QStringList({"10003", "10005", "10008"}));
        EXPECT_GT(OrderNumbers(orders).size(), 100);
    });
}

// The nodes and tasks are counted before and after, because a cancelled dialog must leave neither
// a copy nor a task. The second half changes field visibility and selection and reads the item's
// state after each step.
TEST_F(PeriodFolderTest, CancelMakesNothingAndTheItemNeedsAVisibleDateField)
{
    RunOnDemo([&] {
        TDataNode *orders = Select("Orders");
        ASSERT_NE(orders, nullptr);
        TDatabus *bus = mainForm->MainDataBus();
        const int nodes = int(DataNodes(bus).size());
        const int tasks = TaskCount(bus);
        bool asked = false;
        WhenModal([&](QWidget *dialog) {
            asked = true;
            Answer(dialog, QStringLiteral("Never"), QStringLiteral("Order date"),
                   QStringLiteral("Today"));
            // Cancel is clicked with the dialog fully filled in, so there is something that could
            // have been made by mistake.
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        QAction *item = Item();
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_TRUE(asked);
        EXPECT_EQ(int(DataNodes(bus).size()), nodes);
        EXPECT_EQ(TaskCount(bus), tasks);
        EXPECT_EQ(orders->DataTask(dteOnGetFilterStr), nullptr);
        EXPECT_FALSE(orders->DataSet()->Filtered());

        // With its date fields hidden the orders offer no period; products have none at all.
        TDataSet *data = orders->DataSet();
        // Both date fields have to be hidden for the item to go off; showing ShipDate alone is
        // enough to bring it back.
        for (const char *name : {"OrderDate", "ShipDate"})
            data->FieldByName(QString::fromLatin1(name))->SetVisible(false);
        EXPECT_FALSE(Item()->isEnabled());
        data->FieldByName(QStringLiteral("ShipDate"))->SetVisible(true);
        EXPECT_TRUE(Item()->isEnabled());
        ASSERT_NE(Select("Products"), nullptr);
        EXPECT_FALSE(Item()->isEnabled());
    });
}
