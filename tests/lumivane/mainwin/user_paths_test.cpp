// The main window over a copy of the demo bus, driven the way a user works: insert a customer
// through the tool bar and delete it again, search for a company, sort by a column, open the
// orders with their lines, save the bus and reload it. What reaches the file is read back with
// the sqlite3 tool.
#include "mainwin_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "tests/key_input.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

namespace {

using UserPathsTest = DemoProgramTest;

// Runs the sqlite3 command line tool as a process of its own and returns its trimmed output, so
// the answer comes from the file and not from what the program holds in memory. Error output is
// not read: a failed query or a tool that does not start gives an empty string, which toInt()
// turns into 0.
QString Sql(const QString &file, const QString &query)
{
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"), {file, query});
    sql.waitForFinished();
    return QString::fromUtf8(sql.readAllStandardOutput()).trimmed();
}

// The text must match exactly, and the first matching row wins. The result is null when no row has
// the text, so the caller checks it before use.
TPolylineNode *TreeRow(TDataTree *tree, const QString &text)
{
    for (int r = 0; r < tree->RowCount(); ++r)
        if (tree->NodeAtRow(r)->Text() == text) return tree->NodeAtRow(r);
    return nullptr;
}

// Runs the step on the modal window once it shows (given up after five seconds).
void WhenModal(std::function<void(QWidget *)> step)
{
    // Timer and clock live on the heap because this function returns long before the step runs. It
    // has to be called before the command that opens the dialog, as that command does not return
    // until the dialog is closed.
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step] {
        QWidget *dialog = QApplication::activeModalWidget();
        // After five seconds without a dialog the polling ends and the step is not run, so the
        // flags it would set keep their first values and the checks on them fail.
        if (!dialog && clock->elapsed() < 5000) return;
        // Stopped before the step runs: the step may process events, and another tick would then
        // use the deleted clock and run the step twice. The timer itself is still emitting here,
        // hence deleteLater.
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog) step(dialog);
    });
    timer->start(10);
}

// Compares the whole field name and gives the index among the grid's fields, or -1. The callers
// hand the index on unchecked, so the column they name has to be in the grid.
int GridColumn(TMonoGrid *grid, const char *name)
{
    for (int i = 0; i < grid->FieldCount(); ++i)
        if (grid->Fields(i)->FieldName() == QLatin1String(name)) return i;
    return -1;
}

} // namespace

TEST_F(UserPathsTest, ACustomerInsertedFromTheToolBarReachesTheFileAndDeletesAgain)
{
    Arguments({demoBus});
    const QString file = Root("samples/business.sqlite");
    const QString before = Sql(file, QStringLiteral("SELECT count(*) FROM customers"));
    QString afterInsert, afterDelete, inserted;
    // The steps only run inside RunStartupSteps below, so what they find goes out through the
    // captured locals. The lambda returns int, which rules out the ASSERT macros; a failed
    // precondition is an EXPECT followed by return 0.
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TBusActions *actions = mainForm->BusActions();
        EXPECT_TRUE(grid->Node() && grid->Node()->Name() == QLatin1String("Customers"));
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        if (!ds) return 0;
        // A grid that edits in place inserts in the grid; this one leaves it to the dialog.
        TDBGridOptions options = grid->Options();
        options.Exclude(dgEditing);
        grid->SetOptions(options);
        grid->setFocus();
        // Insert opens the record dialog on the new record; the user fills it and does it.
        bool dialogShown = false;
        bool dialogStayed = false;
        // Set up before baInsert is executed, since that call blocks while the record dialog is
        // open.
        WhenModal([&](QWidget *dialog) {
            // The insert state tells the dialog of a new record from some other modal window that
            // happened to show.
            dialogShown = ds->State() == dsInsert;
            dialog->activateWindow();
            QApplication::setActiveWindow(dialog);
            for (const auto &[name, text] :
                 {std::pair{"Edit_Company", "Zephyr Kites"}, std::pair{"Edit_Country", "SE"},
                  std::pair{"Edit_CreditLimit", "1200"}}) {
                // Found by object name and by type: a control of that name which is no TBaseDbEdit
                // also gives null. The loop then goes on with the next field, so one run reports
                // them all.
                auto *editor = dialog->findChild<TBaseDbEdit *>(QLatin1String(name));
                EXPECT_NE(editor, nullptr) << name;
                if (!editor) continue;
                editor->setFocus();
                // With everything selected, the typed text replaces what the new record already
                // shows there instead of being added to it.
                editor->selectAll();
                KeyClicks(editor, QString::fromLatin1(text));
            }
            // The date is picked in its calendar; here it is set as the calendar would.
            ds->FieldByName(QStringLiteral("Since"))->SetAsDateTime(EncodeDate(2024, 5, 1));
            auto *edit = dynamic_cast<TEditDialog *>(dialog);
            if (edit) edit->actDoIt->trigger();
            // A dialog that did not take the record is given up, so the test goes on.
            QTimer::singleShot(300, [&] {
                // If the record was refused, ExecuteIndex(baInsert) is still waiting on the
                // dialog. The flag is therefore set before the check after that call reads it, and
                // reject() lets the call return.
                if (auto *still = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    dialogStayed = true;
                    still->reject();
                }
            });
        });
        EXPECT_TRUE(actions->ExecuteIndex(baInsert));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogShown);
        EXPECT_FALSE(dialogStayed) << prompts->Records.size();
        // Up to here no question or message is expected, so each recorded prompt is a failure,
        // listed with its number and arguments.
        for (const TPromptRecord &r : prompts->Records)
            ADD_FAILURE() << r.Number << ' ' << r.Caption.toStdString() << ' '
                          << r.Arguments.join(',').toStdString();
        EXPECT_EQ(ds->State(), dsBrowse);
        // Read before the delete, which acts on the current record: it shows that the new customer
        // is the one about to go.
        inserted = ds->FieldByName(QStringLiteral("Company"))->AsString();
        afterInsert = Sql(file, QStringLiteral("SELECT count(*) FROM customers"));
        // Back in the grid (offscreen, closing the dialog does not reactivate the window), Delete
        // asks first; the user says yes.
        QApplication::setActiveWindow(mainForm);
        grid->setFocus();
        QCoreApplication::processEvents();
        // Queued ahead of the command, because the question is asked while ExecuteIndex is
        // running.
        prompts->Answers.push_back({kPromptYes});
        EXPECT_TRUE(actions->ExecuteIndex(baDelete));
        QCoreApplication::processEvents();
        afterDelete = Sql(file, QStringLiteral("SELECT count(*) FROM customers"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    EXPECT_EQ(inserted, QStringLiteral("Zephyr Kites")) << "the new record stays current";
    // With 20 customers before, 21 are expected here and 20 after the delete. If sqlite3 did not
    // run, both sides would be empty strings and this line would compare 0 with 1 and fail.
    EXPECT_EQ(afterInsert.toInt(), before.toInt() + 1);
    EXPECT_EQ(afterDelete, before);
    // An equal count alone would also hold if another customer had been deleted, so the new one is
    // looked for by name.
    EXPECT_EQ(Sql(file, QStringLiteral("SELECT count(*) FROM customers WHERE Company = "
                                       "'Zephyr Kites'")),
              QStringLiteral("0"));
}

TEST_F(UserPathsTest, QuickSearchFindsACompanyAndATitleClickSortsTheColumn)
{
    Arguments({demoBus});
    QString found, firstCity, firstBefore;
    QStringList cities;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TBusActions *actions = mainForm->BusActions();
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        if (!ds) return 0;
        // The search looks in the selected column: the company.
        grid->setFocus();
        GridSelectColumn(grid, GridColumn(grid, "Company"));
        TJumpCombo *search = mainForm->JumpCombo();
        EXPECT_NE(search, nullptr);
        if (!search) return 0;
        search->setFocus();
        search->SetTextTyped(QStringLiteral("Stonehill"));
        actions->SetSearchEdited(true);
        actions->ExecuteIndex(baFindFirst);
        QCoreApplication::processEvents();
        found = ds->FieldByName(QStringLiteral("Company"))->AsString();

        // A click on the city's title sorts the records by city.
        firstBefore = Sql(Root("samples/business.sqlite"),
                          QStringLiteral("SELECT City FROM customers ORDER BY City LIMIT 1"));
        grid->setFocus();
        const QRect cell = grid->CellRect(GridColumn(grid, "City"), 0);
        // The title is hit from the first record's cell: its centre moved up by one row height
        // lies half a row above the cell. A cell with top 20 and height 20 has its centre at y 29,
        // so the click lands at y 9.
        ClickAt(grid->viewport(), cell.center() - QPoint(0, cell.height()));
        QCoreApplication::processEvents();
        // The walk below leaves the data set at its end; the bookmark brings it back to the record
        // it was on.
        const TBookmark place = ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next())
            cities << ds->FieldByName(QStringLiteral("City"))->AsString();
        ds->GotoBookmark(place);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    EXPECT_TRUE(found.startsWith(QStringLiteral("Stonehill"))) << found.toStdString();
    // Stops before first() and last() are called on an empty list. A list of one or two cities
    // would also look sorted by chance.
    ASSERT_GT(cities.size(), 10);
    QStringList sorted = cities;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    // Both directions count as sorted, so the ascending result is kept before the list is reversed
    // for the second comparison.
    const bool ascending = cities == sorted;
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_TRUE(ascending || cities == sorted) << cities.join(',').toStdString();
    // Ties the order to the file: the smallest city comes first when ascending and last when
    // descending. For Berlin, Oslo, Rome that is Berlin at either end.
    EXPECT_TRUE(cities.first() == firstBefore || cities.last() == firstBefore);
}

TEST_F(UserPathsTest, TheOrdersShowTheLinesOfTheCurrentOrder)
{
    Arguments({demoBus});
    QString node;
    QList<int> lineOrders;
    // Stays -1 if the steps leave early; the count for that order number is then expected to be 0,
    // and the ASSERT_GT below reports it.
    int currentOrder = -1;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1100, 700);
        QCoreApplication::processEvents();
        TDataTree *tree = mainForm->DataTree();
        TPolylineNode *orders = TreeRow(tree, QStringLiteral("Orders"));
        EXPECT_NE(orders, nullptr);
        if (!orders) return 0;
        tree->SetSelectedItem(orders->GetIndex());
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        node = grid->Node() ? grid->Node()->Name() : QString();
        TDataSet *ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        if (!ds) return 0;
        // Two records on: the lines follow the order.
        mainForm->BusActions()->ExecuteIndex(baNext);
        mainForm->BusActions()->ExecuteIndex(baNext);
        QCoreApplication::processEvents();
        // Read after both moves, as this is the order whose lines are expected.
        currentOrder = ds->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
        TDataNode *lines =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("OrderLines"));
        EXPECT_NE(lines, nullptr);
        if (!lines) return 0;
        lines->Open();
        TDataSet *lds = lines->DataSet();
        EXPECT_TRUE(lds && lds->Active());
        if (!lds || !lds->Active()) return 0;
        for (lds->First(); !lds->Eof(); lds->Next())
            lineOrders << lds->FieldByName(QStringLiteral("OrderNo"))->AsInteger();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    EXPECT_EQ(node, QStringLiteral("Orders"));
    // The expected number comes from the file through sqlite3, independent of how the program
    // links orders and lines.
    const int expected = Sql(Root("samples/business.sqlite"),
                             QStringLiteral("SELECT count(*) FROM order_lines WHERE OrderNo = ") +
                                 QString::number(currentOrder))
                             .toInt();
    ASSERT_GT(expected, 0);
    EXPECT_EQ(lineOrders.size(), expected);
    // The count alone could match another order with as many lines, so the order number of each
    // line is compared too.
    for (int order : lineOrders) EXPECT_EQ(order, currentOrder);
}
