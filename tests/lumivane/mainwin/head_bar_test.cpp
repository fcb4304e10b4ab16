// The head bar over the panels: shown by the bus's work style, it tells the text of the node the
// bus names for it and follows that node's record; its height follows its rows and font, and a
// picture of its settings stands for the nodes' own. The status bar's progress bar shows task
// progress.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/head_bar.h"
#include "lumivane/model/node_style.h"
#include "lumivane/model/settings.h"
#include "lumivane/model/work_style.h"
#include "tests/screenshots.h"

#include <QLabel>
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
