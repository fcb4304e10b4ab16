// The head bar over the panels: shown by the bus's work style, it tells the text of the node the
// bus names for it and follows that node's record; its height follows its rows and font, and a
// picture of its settings stands for the nodes' own. The status bar's progress bar shows task
// progress.
#include "shop_bus_fixture.h"

#include "tests/lumivane/model/scripted_task.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/sub_app_hooks.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

namespace {

// Notes the value and maximum of a progress bar when it shows.
struct ShowWatch : QObject {
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *bar = qobject_cast<QProgressBar *>(watched)) {
                ShownValue = bar->value();
                ShownMaximum = bar->maximum();
            }
        return false;
    }
    int ShownValue = -1;
    int ShownMaximum = -1;
};

class HeadBarTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
        ASSERT_NE(orders, nullptr);
        headBar = window->HeadBar();
        ASSERT_NE(headBar, nullptr);
    }
    void ShowBar()
    {
        bus->Style()->HeadBar()->SetVisible(true);
        window->ApplyWorkStyle();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        SubAppEditHook = nullptr;
        ShopWindowTest::TearDown();
    }
    /// A task of the bus on the node's head bar text event.
    TScriptedTask *HeadBarTask(TProtoNode *node)
    {
        auto *task = new TScriptedTask(bus);
        task->SetName(QStringLiteral("HeadText%1").arg(node->Name()));
        node->SetTaskEvent(nteOnHeadBarText, task);
        return task;
    }
    QAction *FormatItem() const
    {
        return headBar->Menu()->findChild<QAction *>(QStringLiteral("mi_HeadBarFormat"));
    }

    TDataNode *orders = nullptr;
    THeadBar *headBar = nullptr;
};

} // namespace

TEST_F(HeadBarTest, TheWorkStyleShowsTheBarOverTheCurrentFolder)
{
    EXPECT_TRUE(headBar->isHidden()) << "hidden unless the work style shows it";
    ShowBar();
    ASSERT_TRUE(headBar->isVisible());
    bus->SetCurrentMaster(bus->FindNodeByName(QStringLiteral("Sales")));
    headBar->TrackCurrentNode();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Sales"));
    // Hiding it from the bar keeps the choice in the work style.
    headBar->SetBarVisible(false);
    EXPECT_TRUE(headBar->isHidden());
    EXPECT_FALSE(bus->Style()->HeadBar()->Visible());
}

// With a node row current the bus's current master is the list of its sibling nodes: the bar
// is over the node of the list's current row.
TEST_F(HeadBarTest, AListOfNodesStandsForItsCurrentNode)
{
    TAgileNode *list = bus->GetAgileNodeA();
    list->SetContainer(bus->RootFolder());
    TProtoNode *stock = bus->FindNodeByName(QStringLiteral("Stock"));
    ASSERT_NE(stock, nullptr);
    list->LocateNode(stock);
    bus->SetCurrentMaster(list);
    EXPECT_EQ(GetHeadBarNode(bus), stock);
    list->LocateNode(bus->FindNodeByName(QStringLiteral("Sales")));
    EXPECT_EQ(GetHeadBarNode(bus)->Name(), QStringLiteral("Sales"));
}

TEST_F(HeadBarTest, TheFirstEnabledNodeAboveTheFolderGivesItsRecordsText)
{
    customers->Style()->HeadBar()->SetEnabled(true);
    customers->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("name+ (+city+)"));
    // Below the top level the chain from the folder upwards is asked.
    bus->SetCurrentMaster(orders);
    EXPECT_EQ(GetHeadBarNode(bus), customers);
    // A top-level folder is itself, whatever its head bar says.
    bus->SetCurrentMaster(bus->FindNodeByName(QStringLiteral("Stock")));
    EXPECT_EQ(GetHeadBarNode(bus)->Name(), QStringLiteral("Stock"));
    // Nothing enabled on the way up: the folder itself.
    customers->Style()->HeadBar()->SetEnabled(false);
    bus->SetCurrentMaster(orders);
    EXPECT_EQ(GetHeadBarNode(bus), orders);
    customers->Style()->HeadBar()->SetEnabled(true);

    ShowBar();
    bus->SetCurrentMaster(orders);
    headBar->TrackCurrentNode();
    EXPECT_EQ(headBar->TrackedNode(), customers);
    ds->First();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons (Oslo)"));
    // The text follows the record.
    ds->Next();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Birch Trading (Turku)"));
    // A static text of the settings stands for every node's.
    bus->Style()->HeadBar()->SetStaticText(QStringLiteral("Shop floor"));
    headBar->ApplySettings(nullptr);
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Shop floor"));
    EXPECT_TRUE(SaveScreenshot(window->grab().toImage(), QStringLiteral("head_bar.png")));
}

TEST_F(HeadBarTest, ANodeWithoutHeadBarFormatShowsItsRecordLabel)
{
    ShowBar();
    bus->SetCurrentMaster(customers);
    headBar->TrackCurrentNode();
    ASSERT_EQ(headBar->TrackedNode(), customers);
    // No format at all: the record's caption (its first field shown).
    ds->First();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons"));
    // The node's display format labels its records, and so the bar.
    customers->Data()->SetDisplayFormat(QStringLiteral("city+ / +name"));
    ds->Next();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Turku / Birch Trading"));
    // A head bar format of its own goes first.
    customers->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("name"));
    headBar->Refresh();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Birch Trading"));
}

TEST_F(HeadBarTest, TheNodesHeadBarTaskAnswersTheText)
{
    ShowBar();
    TScriptedTask *task = HeadBarTask(customers);
    task->Action = [task] {
        task->SetResultValue(Variant(QStringLiteral("[%1]").arg(task->ParamValue(0).AsString())));
    };
    bus->SetCurrentMaster(customers);
    headBar->TrackCurrentNode();
    ds->First();
    headBar->Refresh();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("[Alder & Sons]"));
    const int runs = task->Runs;
    ds->Next();
    EXPECT_GT(task->Runs, runs) << "asked again for the next record";
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("[Birch Trading]"));
    EXPECT_EQ(task->LastSender, static_cast<TObject *>(customers));

    // A folder's task gets the folder's label; no answer keeps the label.
    TProtoNode *sales = bus->FindNodeByName(QStringLiteral("Sales"));
    TScriptedTask *folderTask = HeadBarTask(sales);
    bus->SetCurrentMaster(sales);
    headBar->TrackCurrentNode();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Sales"));
    EXPECT_EQ(folderTask->ParamValue(0).AsString(), QStringLiteral("Sales"));
    folderTask->Answer = Variant(QStringLiteral("Sales floor"));
    headBar->Refresh();
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Sales floor"));
}

TEST_F(HeadBarTest, FormatEditsTheTrackedDataNodesHeadBarFormat)
{
    ShowBar();
    bus->SetCurrentMaster(customers);
    headBar->TrackCurrentNode();
    ds->First();
    QAction *format = FormatItem();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->text(), QStringLiteral("Format"));
    // Without the format editor window the item stays off.
    headBar->UpdateMenuItems();
    EXPECT_FALSE(format->isEnabled());

    struct {
        TDataNode *Node = nullptr;
        QString File, Text, Caption;
        QStringList Fields;
        bool Confirm = true;
    } call;
    SubAppEditHook = [&call](TDataNode *node, const QString &file, QString &text,
                             const QStringList &fields, const QString &caption) {
        call.Node = node;
        call.File = file;
        call.Text = text;
        call.Fields = fields;
        call.Caption = caption;
        if (call.Confirm) text = QStringLiteral("name+ - +city");
        return call.Confirm;
    };
    customers->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("name"));
    headBar->Refresh();
    headBar->UpdateMenuItems();
    ASSERT_TRUE(format->isEnabled());
    format->trigger();
    EXPECT_EQ(call.Node, customers);
    EXPECT_EQ(call.File, GetFormatEditFile());
    EXPECT_EQ(call.Text, QStringLiteral("name"));
    EXPECT_EQ(call.Fields, QStringList({"name", "id", "city"}));
    EXPECT_EQ(call.Caption, QStringLiteral("Format - Customers"));
    EXPECT_EQ(customers->Style()->HeadBar()->DisplayFormat(), QStringLiteral("name+ - +city"));
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons - Oslo"));

    // A cancelled edit changes nothing.
    call.Confirm = false;
    format->trigger();
    EXPECT_EQ(customers->Style()->HeadBar()->DisplayFormat(), QStringLiteral("name+ - +city"));

    // A folder has no format to edit.
    bus->SetCurrentMaster(bus->FindNodeByName(QStringLiteral("Stock")));
    headBar->TrackCurrentNode();
    headBar->UpdateMenuItems();
    EXPECT_FALSE(format->isEnabled());
    call.Node = nullptr;
    headBar->EditFormat();
    EXPECT_EQ(call.Node, nullptr);
}

TEST_F(HeadBarTest, HeightFollowsRowsAndFontWithinItsLimits)
{
    ShowBar();
    THeadBarInfo *settings = bus->Style()->HeadBar();
    const struct {
        int Rows;
        int FontHeight; // pixels; negative: character height as the font records keep it
        int Height;
    } cases[] = {
        {2, -11, 44},  // a small font counts as 20 pixels a row
        {1, -11, 24},  // never below 24
        {7, -40, 150}, // never above 150
    };
    for (const auto &c : cases) {
        settings->SetRowCount(c.Rows);
        settings->Font()->SetHeight(c.FontHeight);
        headBar->ApplySettings(nullptr);
        EXPECT_EQ(headBar->height(), c.Height) << c.Rows << " rows, font " << c.FontHeight;
    }
}

TEST_F(HeadBarTest, AStandardIconOfTheSettingsStandsForTheNodesPictures)
{
    ShowBar();
    bus->SetCurrentMaster(bus->FindNodeByName(QStringLiteral("Sales")));
    headBar->TrackCurrentNode();
    THeadBarInfo *settings = bus->Style()->HeadBar();
    settings->SetGlyphPlace(gpLeft);
    headBar->ApplySettings(nullptr);
    ASSERT_TRUE(headBar->Picture()->isVisible());
    const QImage folderPicture = headBar->Picture()->pixmap().toImage();
    EXPECT_FALSE(folderPicture.isNull()) << "the folder picture without a node glyph";
    settings->SetStdIconID(siiWarning);
    headBar->ApplySettings(nullptr);
    const QImage warning = headBar->Picture()->pixmap().toImage();
    EXPECT_FALSE(warning.isNull());
    EXPECT_NE(warning, folderPicture);
    // Another node keeps the fixed picture.
    bus->SetCurrentMaster(bus->FindNodeByName(QStringLiteral("Stock")));
    headBar->TrackCurrentNode();
    EXPECT_EQ(headBar->Picture()->pixmap().toImage(), warning);
    // Without a picture place there is none.
    settings->SetGlyphPlace(gpNone);
    headBar->ApplySettings(nullptr);
    EXPECT_FALSE(headBar->Picture()->isVisible());
}

TEST_F(HeadBarTest, ProgressOfAnotherSenderShowsOnlyForTheCall)
{
    QProgressBar *bar = window->ProgressBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(window->findChild<QWidget *>(QStringLiteral("Status"))->isVisible());
    TObject sender;
    ShowWatch watch;
    bar->installEventFilter(&watch);
    // The report of a sender that is no running timer task shows the bar at its position and
    // leaves it hidden and empty.
    ASSERT_TRUE(bus->OnProgress);
    bus->OnProgress(&sender, 3, 10);
    EXPECT_EQ(watch.ShownValue, 3);
    EXPECT_EQ(watch.ShownMaximum, 10);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
}
