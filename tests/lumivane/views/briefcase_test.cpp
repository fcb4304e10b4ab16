// The briefcase over a copy of the demo bus: its folders and bookmarks as the style keeps them,
// bookmarks that reopen their path and record, gone records, moves and drops, and the bookmark
// text read back by its section lines only.

#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/trust_store_double.h"
#include "tests/screenshots.h"
#include "views_fixture.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/record_keys.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/briefcase.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/sql_driver.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>

namespace {

// Copies the list into a QStringList, so that a whole list can be compared in one expectation and
// is printed in full when it differs.
QStringList Lines(const TStrings *list)
{
    QStringList out;
    for (int i = 0; i < list->Count(); ++i) out << list->Strings(i);
    return out;
}

// A control of another view whose drag is running, as the drag service sees it.
class TRunningDrag : public QObject, public IDragSourceControl {
public:
    // Answers that a drag is running for as long as the object is set as the drag control, so a
    // test needs no mouse events.
    bool IsDragInProgress() const override { return true; }
};

// Runs a briefcase beside a data tree over a copy of the demo bus. OpenBus can be called again
// within a test to load the bus file anew, which replaces the bus, the tree and the briefcase, so
// pointers taken before it are no longer valid.
class BriefcaseTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the bus would be opened over an incomplete copy.
        if (HasFatalFailure()) return;
        OpenBus();
    }
    void TearDown() override
    {
        briefcase.reset();
        harness.reset();
        DemoCopyFixture::TearDown();
    }

    void OpenBus()
    {
        // The briefcase refers to the tree and both work on the bus, so they are released in this
        // order before the old bus is destroyed by the reset below.
        briefcase.reset();
        harness.reset();
        bus.reset(TDatabus::CreateFromFile(nullptr, true, busFile));
        ASSERT_TRUE(bus);
        harness = std::make_unique<TreeHarness>(bus.get());
        harness->tree->show();
        bus->Open();
        Wait(30);
        briefcase = std::make_unique<TBriefcase>();
        briefcase->resize(300, 300);
        briefcase->SetDataBus(bus.get());
        briefcase->SetDataTree(harness->tree.get());
        briefcase->show();
        briefcase->SetDataSource(&harness->detail);
        QApplication::processEvents();
    }

    /// Opens the path in the tree, makes the node the selected one and goes to its row.
    TDataNode *GoTo(const QStringList &path, int row)
    {
        // Not an ASSERT, since googletest's fatal checks need a function returning void. A wrong
        // path is reported and the search by name still runs, with null returned if the node is
        // not found.
        EXPECT_TRUE(harness->tree->GoToPath(path)) << path.join(QLatin1Char('/')).toStdString();
        TDataNode *node = bus->FindDataNodeByName(path.last());
        if (!node) return nullptr;
        bus->SelectNode(node);
        node->DataSet()->First();
        // The row counts from 0: 2 goes to the first record and two further, to the third.
        node->DataSet()->MoveBy(row);
        return node;
    }

    QString KeyOf(TDataNode *node) { return RecordKey(node); }

    std::unique_ptr<TreeHarness> harness;
    std::unique_ptr<TBriefcase> briefcase;
};

} // namespace

TEST(BriefcaseTextTest, OnlyDecimalSectionLinesOpenSections)
{
    struct Case {
        const char *Label;
        QStringList Lines;
        QMap<int, QStringList> Sections;
    };
    // Only a line that is wholly a decimal number in brackets opens a section: "[2]" does, while
    // "[12a]" and "[ 5 ]x" stay lines of section 2. Lines before the first section are dropped,
    // and "[4]" with nothing after it still gives an entry, with an empty list.
    const QList<Case> cases = {
        {"two sections",
         {"[0]", "Sales", "Customers", "7", "[3]", "Catalogue", "0"},
         {{0, {"Sales", "Customers", "7"}}, {3, {"Catalogue", "0"}}}},
        {"captions that look like sections or values stay lines",
         {"[2]", "[Draft]", "a=b", "[12a]", "[ 5 ]x", "42"},
         {{2, {"[Draft]", "a=b", "[12a]", "[ 5 ]x", "42"}}}},
        {"lines before the first section are no bookmark", {"stray", "[1]", "0"}, {{1, {"0"}}}},
        {"a section without lines", {"[4]"}, {{4, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(TBriefcase::ReadBookMarks(c.Lines), c.Sections);
    }
}

TEST_F(BriefcaseTest, FoldersAndBookmarksAreKeptAsTextInTheStyle)
{
    TDataNode *customers = GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 2);
    ASSERT_NE(customers, nullptr);
    const QString key = KeyOf(customers);
    ASSERT_FALSE(key.isEmpty());
    QTreeWidgetItem *folder = briefcase->AddFolder();
    // Ends the editing of the caption that adding a folder starts, so that setText below decides
    // the caption.
    briefcase->CancelEdit();
    folder->setText(0, QStringLiteral("Calls"));
    // The selection decides where new entries go: the subfolder goes into Calls, and the bookmark
    // then into Today.
    briefcase->SelectNode(folder);
    QTreeWidgetItem *sub = briefcase->AddSubFolder();
    briefcase->CancelEdit();
    sub->setText(0, QStringLiteral("Today"));
    briefcase->SelectNode(sub);
    briefcase->AddCurrentRecord();
    const QString caption = customers->GetCurrentCaption();

    TBriefcaseSetup *setup = bus->Style()->Briefcase();
    // One line for each entry from the top down, with one tab for each level of depth.
    EXPECT_EQ(Lines(setup->Directory()),
              (QStringList{QStringLiteral("Calls"), QStringLiteral("\tToday"),
                           QStringLiteral("\t\t") + caption}));
    const QStringList path = harness->tree->GetPathList();
    // The section number is the entry's place in the directory, counted from 0: Calls 0, Today 1,
    // the bookmark 2. The path follows line by line, and the record's key comes last.
    EXPECT_EQ(Lines(setup->BookMarks()),
              QStringList{QStringLiteral("[2]")} + path + QStringList{key});
    EXPECT_EQ(briefcase->TreeAsText(),
              QStringLiteral("Calls\r\n   Today\r\n      ") + caption + QStringLiteral("\r\n"));

    // Deleting a folder deletes its bookmarks and numbers the others anew.
    briefcase->SelectNode(folder);
    QTreeWidgetItem *top = briefcase->AddFolder();
    briefcase->CancelEdit();
    briefcase->SelectNode(top);
    GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 0);
    briefcase->AddCurrentRecord();
    // Keeps the section lines only. The new folder is entry 3 and its bookmark entry 4, hence
    // "[4]" beside the "[2]" from before.
    EXPECT_EQ(Lines(setup->BookMarks()).filter(QRegularExpression(QStringLiteral("^\\[\\d+\\]$"))),
              (QStringList{QStringLiteral("[2]"), QStringLiteral("[4]")}));
    briefcase->SelectNode(folder);
    briefcase->DeleteSelected();
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50052});
    // Deleting Calls removes entries 0 to 2. The remaining folder becomes 0 and its bookmark 1, so
    // the section that was "[4]" is now "[1]".
    EXPECT_EQ(Lines(setup->BookMarks()).first(), QStringLiteral("[1]"));
    EXPECT_EQ(Lines(setup->Directory()).size(), 2);
}

TEST_F(BriefcaseTest, ABookmarkReopensItsPathAndRecordAfterSaveAndReload)
{
    TDataNode *customers = GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 3);
    ASSERT_NE(customers, nullptr);
    const QString key = KeyOf(customers);
    briefcase->AddCurrentRecord();
    // A folder and a record whose captions the old text form could not keep.
    QTreeWidgetItem *odd = briefcase->AddFolder();
    briefcase->CancelEdit();
    odd->setText(0, QStringLiteral("[9] a=b"));
    // The captions must be in the style before the bus is written, since the file takes the
    // briefcase from there.
    briefcase->SaveToStyle();
    WriteComponentFile(busFile, bus.get(), QString());

    OpenBus();
    ASSERT_EQ(briefcase->topLevelItemCount(), 2);
    EXPECT_EQ(briefcase->topLevelItem(1)->text(0), QStringLiteral("[9] a=b"));
    QTreeWidgetItem *mark = briefcase->topLevelItem(0);
    ASSERT_TRUE(TBriefcase::IsBookmark(mark));
    EXPECT_EQ(TBriefcase::BookmarkLines(mark).last(), key);
    // Leaves the bookmarked path first, so that opening the bookmark has to change both the path
    // and the record.
    GoTo({QStringLiteral("Catalogue"), QStringLiteral("Products")}, 1);
    briefcase->SelectNode(mark);
    EXPECT_TRUE(briefcase->OpenSelected());
    // The earlier pointer belonged to the bus that OpenBus has replaced, so the node is looked up
    // again.
    customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
    EXPECT_EQ(KeyOf(customers), key);
    EXPECT_TRUE(prompts->Records.empty());

    // The record gone: 50025, and nothing else happens.
    QStringList lines = TBriefcase::BookmarkLines(mark);
    lines.last() = QStringLiteral("987654");
    // The role under which a bookmark item keeps its lines, written directly to swap the key for
    // one that no customer has. The number must match the one the briefcase reads.
    mark->setData(0, Qt::UserRole + 20, lines);
    briefcase->SelectNode(mark);
    EXPECT_FALSE(briefcase->OpenSelected());
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50025});
}

TEST_F(BriefcaseTest, ARecordWithKeyZeroIsFoundToo)
{
    // The views and the bus are closed before the row is inserted over a separate connection. That
    // connection ends with the block, before the bus is opened again and reads the new row.
    briefcase.reset();
    harness.reset();
    bus.reset();
    {
        TConnectParams params;
        params[QStringLiteral("PATH")] = dir.filePath(QStringLiteral("demo/business.sqlite"));
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        conn->ExecSql(QStringLiteral("INSERT INTO customers (CustNo, Company, Country, Since, "
                                     "CreditLimit) VALUES (0, 'Zero Ltd', 'NO', '2020-01-01', 0)"));
    }
    OpenBus();
    TDataNode *customers = GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 0);
    ASSERT_NE(customers, nullptr);
    ASSERT_TRUE(LocateByKeyText(customers, QStringLiteral("0")));
    ASSERT_EQ(RecordKey(customers), QStringLiteral("0"));
    briefcase->AddCurrentRecord();
    customers->DataSet()->Last();
    // Makes sure the cursor has left the record with key 0; otherwise the check after opening the
    // bookmark would pass without any search.
    ASSERT_NE(RecordKey(customers), QStringLiteral("0"));
    briefcase->SelectNode(briefcase->topLevelItem(0));
    EXPECT_TRUE(briefcase->OpenSelected());
    EXPECT_EQ(RecordKey(customers), QStringLiteral("0"));
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(BriefcaseTest, HiddenAndEmptyItAppendsToTheStyle)
{
    briefcase->hide();
    ASSERT_TRUE(briefcase->IsEmpty());
    TBriefcaseSetup *setup = bus->Style()->Briefcase();
    setup->Directory()->Add(QStringLiteral("Old"));
    TDataNode *customers = GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 1);
    briefcase->AddCurrentRecord();
    // While hidden and empty, the briefcase writes the bookmark straight to the style and its own
    // tree stays empty.
    EXPECT_TRUE(briefcase->IsEmpty());
    EXPECT_EQ(Lines(setup->Directory()),
              (QStringList{QStringLiteral("Old"), customers->GetCurrentCaption()}));
    // "Old" is entry 0 without a section, so the appended bookmark is entry 1.
    EXPECT_EQ(Lines(setup->BookMarks()).first(), QStringLiteral("[1]"));
    briefcase->LoadFromStyle();
    ASSERT_EQ(briefcase->topLevelItemCount(), 2);
    EXPECT_TRUE(TBriefcase::IsBookmark(briefcase->topLevelItem(1)));
}

TEST_F(BriefcaseTest, NothingMovesIntoItselfAndForeignDragsLandInTheFolderUnderThePoint)
{
    QTreeWidgetItem *a = briefcase->AddFolder();
    briefcase->CancelEdit();
    briefcase->SelectNode(a);
    QTreeWidgetItem *b = briefcase->AddSubFolder();
    briefcase->CancelEdit();
    QTreeWidgetItem *c = briefcase->AddFolder(); // beside b, inside a
    briefcase->CancelEdit();
    // Three refusals: a into itself, a into its own child b, and b into the folder it is already
    // in. Moving c into its neighbour b is allowed.
    EXPECT_FALSE(briefcase->CanMoveInto(a, a));
    EXPECT_FALSE(briefcase->CanMoveInto(a, b));
    EXPECT_FALSE(briefcase->CanMoveInto(b, a)); // already there
    EXPECT_TRUE(briefcase->CanMoveInto(c, b));
    briefcase->MoveInto(c, b);
    EXPECT_EQ(c->parent(), b);

    // A drag of another view that the drag service knows drops a bookmark where it lands.
    GoTo({QStringLiteral("Sales"), QStringLiteral("Customers")}, 0);
    TRunningDrag other;
    bus->DragService()->SetDragControl(&other);
    EXPECT_TRUE(briefcase->DropFromOtherView(c));
    ASSERT_EQ(c->childCount(), 1);
    EXPECT_TRUE(TBriefcase::IsBookmark(c->child(0)));
    // Taking the drop also ends the foreign drag, which is why the second call below finds nothing
    // to take.
    EXPECT_EQ(bus->DragService()->DragControl(), nullptr);
    // Without a drag running, nothing is taken.
    EXPECT_FALSE(briefcase->DropFromOtherView(c));
    EXPECT_EQ(c->childCount(), 1);
    briefcase->expandAll();

    const QImage picture = briefcase->grab().toImage();
    // More than four colours among the sampled points show that the picture has content and is not
    // a blank area.
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("briefcase.png")));
}
