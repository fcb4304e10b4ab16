// The record roster and the distinct-value splitter as pages of the main window: the roster page
// of the detail area shows the detail node's records as cards and prints through the print
// action's view output; the splitter page of the master area splits the detail node by a field,
// and the dynamic filter action (33) switches its filter while its grid has the focus.
#include "shop_bus_fixture.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/distinct_grid.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class RosterPageTest : public ShopWindowTest {
protected:
    TDataNode *DetailNode() const
    {
        TDataSet *shown = window->DetailSource()->DataSet();
        for (TProtoNode *each : bus->Nodes())
            if (TDataNode *node = each ? each->AsDataNode() : nullptr)
                if (node->DataSet() == shown) return node;
        return nullptr;
    }
};

} // namespace

TEST_F(RosterPageTest, TheRosterPageShowsTheDetailRecordsAsCards)
{
    QApplication::processEvents();
    TDataNode *node = DetailNode();
    ASSERT_NE(node, nullptr);
    window->SetDetailPage(dpgDetailRoster);
    QApplication::processEvents();
    TDBRoster *roster = window->DetailRoster();
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(window->DetailFrame()->currentWidget(), roster);
    EXPECT_EQ(window->DetailPageIndex(), int(dpgDetailRoster));
    EXPECT_EQ(roster->Node(), node);
    ASSERT_TRUE(roster->Scroller()->IsLinked());
    TDataSet *ds = node->DataSet();
    ds->First();
    QApplication::processEvents();
    EXPECT_EQ(roster->CardText(0, 0), roster->Scroller()->Field()->DisplayText());
    EXPECT_FALSE(roster->CardText(0, 0).isEmpty());
    SaveScreenshot(window->grab(), QStringLiteral("main_window_roster.png"));

    // The print action's view output prints the focused roster: one page.
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("roster.pdf")));
    SetCurrentPrinterOverride(&printer);
    roster->setFocus();
    QApplication::processEvents();
    window->PrintActiveView();
    SetCurrentPrinterOverride(nullptr);
    QFile pdf(dir.filePath(QStringLiteral("roster.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(pdf.readAll())
                  .count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
              1);

    // Back on the grid page the roster lets its data go.
    window->SetDetailPage(dpgDetailGrid);
    EXPECT_EQ(roster->DataSource(), nullptr);

    // The master side's roster shows the list the tree's row belongs to.
    window->SetMasterPage(mpgMasterRoster);
    QApplication::processEvents();
    TDBRoster *master = window->MasterRoster();
    ASSERT_NE(master, nullptr);
    EXPECT_NE(master, roster);
    EXPECT_EQ(window->MasterFrame()->currentWidget(), master);
    EXPECT_EQ(master->DataSource(), window->MasterSource());
    window->SetMasterPage(mpgDataTree);
    EXPECT_EQ(master->DataSource(), nullptr);
}

TEST_F(RosterPageTest, TheSplitterPageFiltersTheDetailNodeByAValue)
{
    QApplication::processEvents();
    TDataNode *node = DetailNode();
    ASSERT_NE(node, nullptr);
    window->SetMasterPage(mpgDetailizer);
    QApplication::processEvents();
    TDetailizerPanel *page = window->Detailizer();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->MasterFrame()->currentWidget(), page);
    TDbSplitter *splitter = page->Splitter();
    EXPECT_EQ(splitter->Node(), node);
    ASSERT_NE(splitter->DistinctDataSet(), nullptr);
    EXPECT_FALSE(page->Status()->Caption().isEmpty());
    EXPECT_TRUE(window->BusActions()->Actions(baDynaFilter)->Visible());
    // The dynamic filter action switches the splitter's filter while its grid has the focus.
    page->Grid()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(bus->GetActiveControl(), page->Grid());
    TBusActions *actions = window->BusActions();
    actions->OnEditTest = [] { return true; };
    TDataBusAction *filter = actions->Actions(baDynaFilter);
    actions->UpdateActions();
    EXPECT_TRUE(filter->Handle()->isEnabled());
    ASSERT_TRUE(filter->Execute());
    EXPECT_TRUE(splitter->IsFiltering());
    EXPECT_FALSE(node->Data()->QuickFilter().isEmpty());
    SaveScreenshot(window->grab(), QStringLiteral("main_window_splitter.png"));
    ASSERT_TRUE(filter->Execute());
    EXPECT_FALSE(splitter->IsFiltering());
    // Leaving the page unlinks the splitter.
    window->SetMasterPage(mpgDataTree);
    EXPECT_EQ(splitter->DataSource(), nullptr);
}
