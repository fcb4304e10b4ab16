// The main window over a copy of the demo bus, driven the way a user works: search for a
// company, sort by a column, open the orders and move on to see the lines follow. What the file
// holds is read with the sqlite3 tool.
#include "mainwin_fixture.h"

#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QProcess>

namespace {

using UserPathsTest = DemoProgramTest;

QString Sql(const QString &file, const QString &query)
{
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"), {file, query});
    sql.waitForFinished();
    return QString::fromUtf8(sql.readAllStandardOutput()).trimmed();
}

TPolylineNode *TreeRow(TDataTree *tree, const QString &text)
{
    for (int r = 0; r < tree->RowCount(); ++r)
        if (tree->NodeAtRow(r)->Text() == text) return tree->NodeAtRow(r);
    return nullptr;
}

// A left click at a point of the widget, as the mouse gives it.
void ClickAt(QWidget *widget, const QPoint &point)
{
    const QPointF local(point), global(widget->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

int GridColumn(TMonoGrid *grid, const char *name)
{
    for (int i = 0; i < grid->FieldCount(); ++i)
        if (grid->Fields(i)->FieldName() == QLatin1String(name)) return i;
    return -1;
}

} // namespace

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
        QComboBox *search = mainForm->SearchCombo();
        EXPECT_NE(search, nullptr);
        if (!search) return 0;
        search->setFocus();
        search->setEditText(QStringLiteral("Stonehill"));
        actions->SetSearchEdited(true);
        actions->ExecuteIndex(baFindFirst);
        QCoreApplication::processEvents();
        found = ds->FieldByName(QStringLiteral("Company"))->AsString();

        // A click on the city's title sorts the records by city.
        firstBefore = Sql(Root("demo/business.sqlite"),
                          QStringLiteral("SELECT City FROM customers ORDER BY City LIMIT 1"));
        grid->setFocus();
        const QRect cell = grid->CellRect(GridColumn(grid, "City"), 0);
        ClickAt(grid->viewport(), cell.center() - QPoint(0, cell.height()));
        QCoreApplication::processEvents();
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
    ASSERT_GT(cities.size(), 10);
    QStringList sorted = cities;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    const bool ascending = cities == sorted;
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_TRUE(ascending || cities == sorted) << cities.join(',').toStdString();
    EXPECT_TRUE(cities.first() == firstBefore || cities.last() == firstBefore);
}

TEST_F(UserPathsTest, TheOrdersShowTheLinesOfTheCurrentOrder)
{
    Arguments({demoBus});
    QString node;
    QList<int> lineOrders;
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
    const int expected = Sql(Root("demo/business.sqlite"),
                             QStringLiteral("SELECT count(*) FROM order_lines WHERE OrderNo = ") +
                                 QString::number(currentOrder))
                             .toInt();
    ASSERT_GT(expected, 0);
    EXPECT_EQ(lineOrders.size(), expected);
    for (int order : lineOrders) EXPECT_EQ(order, currentOrder);
}
