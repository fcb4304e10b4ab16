// The scroll view, its data scroller and the record roster over real data sets: a SQLite table
// of twenty items, a generated data set that cannot count its rows, and the demo's products.

#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/model_engine.h"
#include "tests/screenshots.h"

#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/scroll_view.h"
#include "platform/db/cursor_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

void Settle()
{
    // Handling one event may post another, so a few rounds are run instead of one. No time is
    // waited for.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Rows ID = 1..n, NAME = "row <ID>", handed out by a cursor that cannot count them cheaply.
class CountlessCursor : public TCursor {
public:
    explicit CountlessCursor(int rows) : m_rows(rows) {}
    TCursorCapabilities Capabilities() const override { return {}; }
    void GetFieldDefs(TFieldDefs &defs) override
    {
        defs.Clear();
        defs.Add(QStringLiteral("ID"), ftInteger, 0, true);
        defs.Add(QStringLiteral("NAME"), ftString, 16);
    }
    // Rows are appended to out and m_pos remembers where to go on. With 100 rows and 30 asked for
    // at a time, the calls return 30, 30, 30, 10 and then 0, which marks the end.
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override
    {
        int n = 0;
        for (; n < maxRows && m_pos < m_rows; ++n, ++m_pos)
            out.push_back({{m_pos + 1, QStringLiteral("row %1").arg(m_pos + 1)}, {}});
        return n;
    }
    // -1 stands for an unknown count, which is what keeps RecordCountKnown false until the last
    // row has been fetched.
    qint64 RecordCount() override { return -1; }
    // Rewinding makes the next Fetch start again with ID 1.
    void Refresh() override { m_pos = 0; }

private:
    int m_rows;
    int m_pos = 0;
};

class CountlessTable : public TCursorDataSet {
public:
    explicit CountlessTable(int rows) : m_rows(rows) {}

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        // Every cursor starts at its own position 0, so a reopened table hands out the same rows
        // again.
        return std::make_unique<CountlessCursor>(m_rows);
    }

private:
    int m_rows;
};

// A list view over a data set that cannot count its rows, five rows on screen.
class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGuiExceptionReport();
        table.Open();
        // The thumb test relies on an unknown count, so opening the table must not already have
        // read it to the end.
        ASSERT_FALSE(table.RecordCountKnown());
        source.SetDataSet(&table);
        view = std::make_unique<TDbListView>(nullptr);
        view->setWindowFlags(Qt::Widget);
        QFont f = view->font();
        f.setPixelSize(10);
        view->setFont(f);
        // The row height is read after the font is set, so the five rows are measured with the
        // font in use.
        view->resize(200, 5 * view->DefaultRowHeight() + 4);
        view->show();
        Settle();
    }
    void TearDown() override
    {
        // The view is destroyed while the source and the table it shows still exist, since those
        // are members that outlive TearDown.
        view.reset();
        GuiExceptionHandler = nullptr;
    }
    int Id() { return table.FieldByName(QStringLiteral("ID"))->AsInteger(); }
    // Both the source and the field are needed before the view counts as linked; setting only one
    // leaves it disabled.
    void Link()
    {
        view->SetDataSource(&source);
        view->SetDataField(QStringLiteral("NAME"));
        Settle();
    }

    // Declared ahead of source and view, so it is destroyed after both of them.
    CountlessTable table{100};
    TDataSource source;
    std::unique_ptr<TDbListView> view;
};

TEST_F(ScrollViewTest, UnlinkedViewHasOneRowAndIsDisabled)
{
    EXPECT_EQ(view->RowCount(), 1);
    EXPECT_FALSE(view->isEnabled());
    // A source without a field is not linked either.
    view->SetDataSource(&source);
    Settle();
    EXPECT_EQ(view->RowCount(), 1);
    EXPECT_FALSE(view->isEnabled());
    Link();
    EXPECT_TRUE(view->isEnabled());
    // The rows are a window onto the data set: their number is what fits on screen, not the 100
    // records. RowText counts from 0, so row 1 is the second record.
    EXPECT_EQ(view->RowCount(), view->VisibleRowCount());
    EXPECT_EQ(view->Scroller()->RowText(1), QStringLiteral("row 2"));
}

TEST_F(ScrollViewTest, ThumbPositionsOfACountlessDataSet)
{
    Link();
    const int page = view->Scroller()->BufferCount();
    ASSERT_GT(page, 1);
    // This moves from ID 1 to ID 41, far enough from both ends for the page steps below to stay
    // within the records.
    table.MoveBy(40);
    const int before = Id();
    EXPECT_EQ(view->Scroller()->ScrollBar()->value(), 2) << "between the ends";
    EXPECT_EQ(view->Scroller()->ScrollBar()->maximum(), 4);
    // While the count is unknown the bar runs only to 4 and its positions act as commands. With a
    // page of 5, position 1 would go from 41 to 36 and position 3 back to 41.
    view->Scroller()->ScrollMessage(scPosition, 2);
    EXPECT_EQ(Id(), before) << "position 2 does nothing";
    view->Scroller()->ScrollMessage(scPosition, 1);
    EXPECT_EQ(Id(), before - page) << "1 is a page back";
    view->Scroller()->ScrollMessage(scPosition, 3);
    EXPECT_EQ(Id(), before) << "3 is a page on";
    view->Scroller()->ScrollMessage(scPosition, 4);
    EXPECT_EQ(Id(), 100) << "4 is the last record";
    // Now every row has been fetched: the bar counts records.
    ASSERT_TRUE(table.RecordCountKnown());
    EXPECT_EQ(view->Scroller()->ScrollBar()->value(), 100);
    // Back to record 50, so that position 1 has somewhere to go: the value that meant a page back
    // now names the first record.
    table.MoveBy(-50);
    view->Scroller()->ScrollMessage(scPosition, 1);
    EXPECT_EQ(Id(), 1) << "1 is the first record of a counted data set";
    view->Scroller()->ScrollMessage(scPosition, 30);
    EXPECT_EQ(Id(), 30) << "a position is a record number";
}

TEST_F(ScrollViewTest, LocateTextOfTheCurrentTextStaysAndOfNothingChangesNothing)
{
    Link();
    table.MoveBy(6);
    table.SetFilter(QStringLiteral("ID > 0"));
    // The match ignores case, so "ROW 7" fits the current "row 7". The condition names row 1 on
    // purpose: had it been used, the record would have changed.
    EXPECT_TRUE(view->LocateText(QStringLiteral("ROW 7"), QStringLiteral("NAME = 'row 1'")));
    EXPECT_EQ(Id(), 7) << "the current text matches: no move";
    // A failed search must leave both the record and the table's own filter as they were; the
    // successful one further down must also keep the filter.
    EXPECT_FALSE(view->LocateText(QStringLiteral("zzz"), QStringLiteral("NAME = 'zzz'")));
    EXPECT_EQ(Id(), 7);
    EXPECT_EQ(table.Filter(), QStringLiteral("ID > 0"));
    EXPECT_TRUE(view->LocateText(QStringLiteral("row 30"), QStringLiteral("NAME = 'row 30'")));
    EXPECT_EQ(Id(), 30);
    EXPECT_EQ(table.Filter(), QStringLiteral("ID > 0"));
}

TEST_F(ScrollViewTest, TheSameDataFieldRebuildsNothing)
{
    Link();
    // The counter is compared with its earlier value, since linking has already caused rebuilds of
    // its own.
    const int rebuilds = view->RebuildCount();
    view->SetDataField(QStringLiteral("NAME"));
    EXPECT_EQ(view->RebuildCount(), rebuilds);
    view->SetDataField(QStringLiteral("ID"));
    EXPECT_GT(view->RebuildCount(), rebuilds);
    EXPECT_EQ(view->Scroller()->RowText(0), QStringLiteral("1"));
}

TEST_F(ScrollViewTest, KeysAndLinesMoveThroughTheBufferedRows)
{
    Link();
    const int page = view->Scroller()->BufferCount();
    view->Scroller()->KeyMove(Qt::Key_PageDown);
    EXPECT_EQ(Id(), 1 + page);
    view->Scroller()->KeyMove(Qt::Key_End);
    EXPECT_EQ(Id(), 100);
    view->Scroller()->KeyMove(Qt::Key_Home);
    EXPECT_EQ(Id(), 1);
    // A line down goes to the record after the last buffered one.
    view->Scroller()->ScrollMessage(scLineDown, 0);
    // The buffer held records 1 to page, so the next one is 1 + page. The window shifts by one and
    // the record lands in its last row: with a page of 5, record 6 is in row 4.
    EXPECT_EQ(Id(), 1 + page);
    EXPECT_EQ(view->Scroller()->ActiveRow(), page - 1);
    EXPECT_EQ(view->Row(), page - 1);
}

// ---- the roster ---------------------------------------------------------------------------------

class RosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGuiExceptionReport();
        // IsInteractive is global, so its old value is kept here and put back in TearDown.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        RestartModelEngine();
        RegisterBusClasses();
        db = std::make_unique<TempDatabase>(kSqliteCase);
        // The alias must exist before the node opens, because the table names its database by it.
        db->AddAlias(QStringLiteral("ROSTERDB"));
        auto conn = db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name "
                                     "VARCHAR(20))"));
        for (int i = 1; i <= 20; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO items VALUES (?, ?)"),
                          {i, QStringLiteral("item %1").arg(i)});
        bus.reset(TDatabus::CreateNamed(nullptr));
        node = new TDataNode(bus.get());
        node->SetName(QStringLiteral("Items"));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("ROSTERDB"));
        t->SetTableName(QStringLiteral("items"));
        // Ordering by id makes record n "item n", which the card and key tests count on.
        t->SetIndexFieldNames(QStringLiteral("id"));
        // The name field is put in the node's style before the roster is linked, so the roster
        // finds it there when it gets the data source.
        node->Style()->Roster()->SetField(QStringLiteral("name"));
        node->Open();
        roster = std::make_unique<TDBRoster>(nullptr);
        roster->SetDataBus(bus.get());
        QFont f = roster->font();
        f.setPixelSize(10);
        roster->setFont(f);
        roster->resize(300, 200);
        roster->show();
        roster->SetDataSource(node->DataSource());
        Settle();
    }
    void TearDown() override
    {
        // Order matters: the roster goes before the bus whose node it shows, and the bus before
        // the engine is shut down.
        roster.reset();
        bus.reset();
        ShutdownEngine();
        IsInteractive = wasInteractive;
        GuiExceptionHandler = nullptr;
    }
    // Makes the roster exactly `rows` cards high.
    void FitRows(int rows)
    {
        // Going a pixel at a time needs no knowledge of the card height. The first loop shrinks
        // while too many rows fit, stopping at 20 pixels; the second grows until enough do.
        // VisibleRows is read right after each resize, with no events processed in between.
        int h = roster->height();
        while (roster->VisibleRows() > rows && h > 20) roster->resize(roster->width(), --h);
        while (roster->VisibleRows() < rows) roster->resize(roster->width(), ++h);
        Settle();
    }

    bool wasInteractive = false;
    std::unique_ptr<TempDatabase> db;
    std::unique_ptr<TDatabus> bus;
    TDataNode *node = nullptr;
    std::unique_ptr<TDBRoster> roster;
};

TEST_F(RosterTest, ColumnCountIsClampedAndStored)
{
    // The count is held between 2 and 12, and the node's style receives the limited value, not the
    // one asked for: 20 is stored as 12 and -3 as 2.
    const struct {
        int Asked, Got;
    } cases[] = {{5, 5}, {1, 2}, {20, 12}, {3, 3}, {12, 12}, {-3, 2}};
    for (const auto &c : cases) {
        roster->SetColCount(c.Asked);
        EXPECT_EQ(roster->ColCount(), c.Got) << c.Asked;
        EXPECT_EQ(node->Style()->Roster()->ColCount(), c.Got) << c.Asked;
    }
    roster->SetColCount(2);
    roster->setFocus();
    // "+" asks for fewer columns and "-" for more, so each key is tried at the limit where it must
    // do nothing.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    QApplication::sendEvent(roster.get(), &plus);
    EXPECT_EQ(roster->ColCount(), 2) << "\"+\" at two columns";
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
    QApplication::sendEvent(roster.get(), &minus);
    EXPECT_EQ(roster->ColCount(), 3);
    roster->SetColCount(12);
    QApplication::sendEvent(roster.get(), &minus);
    EXPECT_EQ(roster->ColCount(), 12) << "\"-\" at twelve columns";
}

TEST_F(RosterTest, CardsFillTheScreenColumnByColumn)
{
    roster->SetColCount(2);
    FitRows(3);
    ASSERT_EQ(roster->VisibleRows(), 3);
    // Two columns of three rows make a buffer of six records. Cards run down each column, so the
    // zero-based index is column * rows + row: (1, 0) gives 1 * 3 + 0 = 3, the card of "item 4".
    EXPECT_EQ(roster->Scroller()->RecordCount(), 6);
    EXPECT_EQ(roster->RecordIndexAt(1, 0), 3);
    EXPECT_EQ(roster->CardText(0, 0), QStringLiteral("item 1"));
    EXPECT_EQ(roster->CardText(0, 2), QStringLiteral("item 3"));
    EXPECT_EQ(roster->CardText(1, 0), QStringLiteral("item 4"))
        << "the fourth record tops column 2";
    // Right moves by one column of cards.
    roster->setFocus();
    // From record 1 a step of three rows leads to id 4, the top card of the second column.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(roster.get(), &right);
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 4);
    EXPECT_EQ(roster->Col(), 1);
    EXPECT_EQ(roster->Row(), 0);
    SaveScreenshot(roster->grab(), QStringLiteral("roster_text.png"));
}

TEST_F(RosterTest, KeysDoNothingWhileTheRecordIsEdited)
{
    FitRows(3);
    node->DataSet()->Edit();
    roster->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(roster.get(), &down);
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 1);
    // The edit is given up here so that the data set is not still in edit state when the fixture
    // is taken down.
    node->DataSet()->Cancel();
}

TEST_F(RosterTest, RecordPicturesOfLeavesAndFolders)
{
    TZQ zq(nullptr);
    const QImage leaf = LoadArtResource(QStringLiteral("MGI_1"));
    EXPECT_EQ(roster->RecordPicture(), leaf) << "a node without children";
    EXPECT_EQ(roster->Indent(), 21);
    // A child node makes a folder of the records.
    auto *child = new TDataNode(bus.get());
    child->SetName(QStringLiteral("Parts"));
    child->NewGUID();
    child->SetMasterNode(node);
    // Taking the source away and giving it back links the roster anew, now that the node has a
    // child.
    roster->SetDataSource(nullptr);
    roster->SetDataSource(node->DataSource());
    Settle();
    ASSERT_FALSE(node->IsTerminal());
    ASSERT_NE(FolderBitmap, nullptr);
    EXPECT_EQ(roster->RecordPicture(), FolderBitmap->Image());
    roster->SetShowPicture(false);
    EXPECT_TRUE(roster->RecordPicture().isNull());
    // Hiding the picture gives back its 16 pixels: the indent drops from 21 to 5.
    EXPECT_EQ(roster->Indent(), 5);
    EXPECT_FALSE(node->Style()->Roster()->ShowPicture()) << "the change is stored";
}

TEST_F(RosterTest, PrintGivesOnePageOfPdf)
{
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("roster.pdf")));
    // The override sends the output to the PDF file. It is cleared before the assertion, which
    // would leave the function on failure while the override still pointed to the local printer.
    SetCurrentPrinterOverride(&printer);
    const bool printed = roster->Print();
    SetCurrentPrinterOverride(nullptr);
    ASSERT_TRUE(printed);
    QFile pdf(dir.filePath(QStringLiteral("roster.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Latin-1 maps each byte to one character, so binary parts of the PDF cannot upset the search.
    const QString text = QString::fromLatin1(pdf.readAll());
    // The [^s] keeps the /Pages tree entry out of the count, leaving only real page objects.
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 1);
    // Without a linked data set nothing is printed.
    roster->SetDataSource(nullptr);
    EXPECT_FALSE(roster->Print());
}

// ---- thumbnails over the demo's products ----------------------------------------------------------

class RosterDemoTest : public BuiltDemoFixture {};

TEST_F(RosterDemoTest, ThumbnailsOfTheDemoProducts)
{
    InstallGuiExceptionReport();
    TDataNode *products = OpenNode("Products");
    ASSERT_NE(products, nullptr);
    // Set in the style before linking, so the checks below show that the roster takes thumbnails
    // and column count from the node.
    products->Style()->Roster()->SetThumbnails(true);
    products->Style()->Roster()->SetColCount(4);
    // A local object, so it is gone before the fixture takes down the bus it was given.
    TDBRoster roster(nullptr);
    roster.SetDataBus(bus.get());
    roster.resize(520, 380);
    roster.show();
    roster.SetDataSource(products->DataSource());
    Settle();
    ASSERT_TRUE(roster.Thumbnails());
    EXPECT_EQ(roster.ImageFieldName(), QStringLiteral("Picture"));
    EXPECT_EQ(roster.ColCount(), 4);
    EXPECT_EQ(roster.DefaultRowHeight(), roster.DefaultColWidth() - 1) << "square cards";
    const QImage shot = roster.grab().toImage();
    SaveScreenshot(shot, QStringLiteral("roster_thumbnails.png"));
    // A card holds its picture; the place below the last row of cards is blank.
    const QRect card = roster.CellRect(1, 0).adjusted(4, 4, -4, -30);
    EXPECT_GE(SampledColours(shot, 1, card), 3);
    // The area starts 6 pixels below the last row of cards; a single colour there means that
    // nothing was drawn.
    const QRect below(10, roster.VisibleRows() * roster.DefaultRowHeight() + 6, 200, 40);
    EXPECT_LE(SampledColours(shot, 1, below), 1);
    // The copy puts the picture and the shown text in one clipboard data.
    std::unique_ptr<QMimeData> data(roster.ThumbnailClipData());
    EXPECT_TRUE(data->hasImage());
    EXPECT_EQ(data->text(), roster.GetFieldText());
    EXPECT_FALSE(data->text().isEmpty());
    // This test installed the handler itself, so it also removes it.
    GuiExceptionHandler = nullptr;
}

} // namespace
