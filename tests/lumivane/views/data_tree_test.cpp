// The data tree over a real bus: rows for folders, nodes and records, opening rows, the data
// sources it drives, following the bus's notifications, keyboard and mouse.

#include "views_fixture.h"

#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"

#include "lumivane/controls/small_controls.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/side_bar.h"
#include "platform/db/fields.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

class DataTreeTest : public ViewsBusTest {
protected:
    void Open(TreeHarness &h)
    {
        bus->Open();
        ASSERT_TRUE(h.tree->isEnabled());
    }
    void Select(TreeHarness &h, const QString &caption)
    {
        TPolylineNode *row = RowNamed(*h.tree, caption);
        ASSERT_NE(row, nullptr) << caption.toStdString();
        h.tree->SetSelectedItem(row->GetIndex());
    }
    void Expand(TreeHarness &h, const QString &caption)
    {
        TPolylineNode *row = RowNamed(*h.tree, caption);
        ASSERT_NE(row, nullptr) << caption.toStdString();
        row->Expand();
    }
    static QStringList Values(TDataSource &source, const QString &field)
    {
        return source.DataSet() ? ColumnValues(*source.DataSet(), field) : QStringList();
    }
    /// The names a list of nodes holds; the list stays on its row.
    static QStringList Names(TDataSource &source)
    {
        TDataSet *ds = source.DataSet();
        if (!ds) return {};
        ds->DisableControls();
        const TBookmark place = ds->GetBookmark();
        const QStringList names = ColumnValues(*ds, QStringLiteral("Name"));
        if (!place.isEmpty() && ds->BookmarkValid(place)) ds->GotoBookmark(place);
        ds->EnableControls();
        return names;
    }
};

// Opening the bus builds the top rows, selects and opens the first; expanding reaches nodes and
// then records, and a record row whose node has one detail with details expands into records.
TEST_F(DataTreeTest, RowsForFoldersNodesAndRecords)
{
    TreeHarness h(bus);
    EXPECT_FALSE(h.tree->isEnabled()) << "empty and disabled before the bus opens";
    Open(h);
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "Empty"}));
    EXPECT_EQ(h.tree->GetCurrentNode(), sales);
    EXPECT_EQ(h.tree->LastOpened, RowNamed(*h.tree, "Sales"));
    EXPECT_TRUE(h.tree->ShowsButton(RowNamed(*h.tree, "Sales")));
    EXPECT_FALSE(h.tree->ShowsButton(RowNamed(*h.tree, "Empty")));

    Expand(h, "Sales");
    Expand(h, "Customers");
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "  Customers", "    Alpha", "    Beta",
                                          "    Gamma", "Stock", "Empty"}));
    // Customers' one detail (Orders) has a detail of its own: the records open into orders.
    TPolylineNode *alpha = RowNamed(*h.tree, "Alpha");
    EXPECT_TRUE(h.tree->ShowsButton(alpha));
    EXPECT_EQ(h.tree->NodeObject(alpha), orders);
    alpha->Expand();
    TPolylineNode *beta = RowNamed(*h.tree, "Beta");
    beta->Expand();
    EXPECT_EQ(Rows(*h.tree),
              (QStringList{"Sales", "  Customers", "    Alpha", "      bolt", "      nut",
                           "    Beta", "      axle", "    Gamma", "Stock", "Empty"}));
    EXPECT_EQ(RowNamed(*h.tree, "bolt")->BusObject, orders);

    // A data node without detail nodes never gets record rows.
    Expand(h, "Stock");
    TPolylineNode *productsRow = RowNamed(*h.tree, "Products");
    EXPECT_FALSE(h.tree->ShowsButton(productsRow));
    productsRow->Expand();
    EXPECT_FALSE(productsRow->Expanded());
    EXPECT_FALSE(productsRow->HasItems());
}

// Record rows are labelled as the node labels its records: by the node's display format when it
// has one.
TEST_F(DataTreeTest, RecordRowsShowTheNodesRecordLabel)
{
    customers->Data()->SetDisplayFormat(QStringLiteral("name+ #+id"));
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Sales");
    Expand(h, "Customers");
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "  Customers", "    Alpha #1", "    Beta #2",
                                          "    Gamma #3", "Stock", "Empty"}));
}

// An invisible folder's children appear in its place; with two visible detail nodes a record
// row expands into two node rows.
TEST_F(DataTreeTest, InvisibleNodesAndSeveralDetails)
{
    auto *hidden = AddFolder(QStringLiteral("Hidden"), stock);
    AddFolder(QStringLiteral("Inner"), hidden);
    hidden->SetVisible(false);
    auto *notes = AddTable(QStringLiteral("Notes"), QStringLiteral("products"), customers,
                           QStringLiteral("id"));
    Q_UNUSED(notes);
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Stock");
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "  Products", "  Inner", "Empty"}));
    Expand(h, "Sales");
    Expand(h, "Customers");
    Expand(h, "Gamma");
    EXPECT_EQ(Rows(*h.tree).mid(0, 8),
              (QStringList{"Sales", "  Customers", "    Alpha", "    Beta", "    Gamma",
                           "      Orders", "      Notes", "Stock"}));
}

// Selecting a row opens its node and points the sources at its data sets: a node row shows the
// node's own records; a record row puts the master on its record and shows the detail's records.
TEST_F(DataTreeTest, SelectingARowOpensItsNodeAndLinksTheSources)
{
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Stock");
    EXPECT_FALSE(products->IsOpen());
    Select(h, "Products");
    EXPECT_TRUE(products->IsOpen());
    EXPECT_EQ(h.tree->DetailNode(), products);
    EXPECT_EQ(h.detail.DataSet(), products->DataSet());
    EXPECT_EQ(Values(h.detail, "name"), (QStringList{"cog", "gear"}));
    EXPECT_EQ(h.master.DataSet(), bus->AgileNode(0)->DataSet())
        << "a node row's list of sibling nodes";
    EXPECT_EQ(Names(h.master), QStringList{"Products"});

    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Beta");
    EXPECT_EQ(h.master.DataSet(), customers->DataSet());
    EXPECT_EQ(customers->DataSet()->FieldByName("name")->AsString(), QStringLiteral("Beta"));
    EXPECT_EQ(h.tree->DetailNode(), orders);
    EXPECT_EQ(h.detail.DataSet(), orders->DataSet());
    EXPECT_EQ(Values(h.detail, "item"), QStringList{"axle"});
    Select(h, "Alpha");
    EXPECT_EQ(Values(h.detail, "item"), (QStringList{"bolt", "nut"}));

    // A record row deep in the tree puts every master on the record of its ancestor rows.
    Expand(h, "Beta");
    Select(h, "Gamma");
    customers->DataSet()->First(); // somebody moved the master away
    Select(h, "axle");
    EXPECT_EQ(customers->DataSet()->FieldByName("name")->AsString(), QStringLiteral("Beta"));
    EXPECT_EQ(orders->DataSet()->FieldByName("item")->AsString(), QStringLiteral("axle"));
    EXPECT_EQ(Values(h.detail, "note"), QStringList{"axle only"});
}

// A node row belongs to the list of its sibling nodes, and a folder row (or a record row with
// several details) contains a list of nodes: the bus's two node lists stand for them, and the
// bus learns the current master and detail.
TEST_F(DataTreeTest, NodeRowsLinkTheBusNodeLists)
{
    TreeHarness h(bus);
    Open(h);
    // The first row, Sales, is open: its siblings are the master, its children the detail.
    TAgileNode *siblings = bus->AgileNode(0);
    TAgileNode *children = bus->AgileNode(1);
    ASSERT_NE(siblings, nullptr);
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(h.master.DataSet(), siblings->DataSet());
    EXPECT_EQ(Names(h.master), (QStringList{"Sales", "Stock", "Empty"}));
    EXPECT_EQ(siblings->GetListedNode(), sales) << "the list stands on the row's node";
    EXPECT_EQ(h.tree->DetailNode(), children);
    EXPECT_EQ(h.detail.DataSet(), children->DataSet());
    EXPECT_EQ(Names(h.detail), QStringList{"Customers"});
    EXPECT_EQ(bus->CurrentMaster(), siblings);
    EXPECT_EQ(bus->CurrentDetail(), children);

    Select(h, "Stock");
    EXPECT_EQ(siblings->GetListedNode(), stock);
    EXPECT_EQ(Names(h.detail), QStringList{"Products"});
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Stock")) << "the tree stays";

    // A data node row shows its records; its list is that of its folder.
    Expand(h, "Stock");
    Select(h, "Products");
    EXPECT_EQ(siblings->Container(), stock);
    EXPECT_EQ(Names(h.master), QStringList{"Products"});
    EXPECT_EQ(h.detail.DataSet(), products->DataSet());
    EXPECT_EQ(bus->CurrentDetail(), products);

    // Moving the list of nodes (as a grid on it would) selects the row of its node.
    Select(h, "Sales");
    EXPECT_TRUE(siblings->DataSet()->Locate(QStringLiteral("Name"), QStringLiteral("Empty")));
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Empty"));
    EXPECT_EQ(h.detail.DataSet(), children->DataSet());
    EXPECT_TRUE(Names(h.detail).isEmpty()) << "a folder without children";

    // A node added later is listed once the rows are made anew.
    AddFolder(QStringLiteral("Reports"), nullptr);
    Select(h, "Reports");
    EXPECT_EQ(Names(h.master), (QStringList{"Sales", "Stock", "Empty", "Reports"}));
    EXPECT_EQ(siblings->GetListedNode(), bus->FindNodeByName(QStringLiteral("Reports")));

    // A record row with two visible details contains the list of both.
    AddTable(QStringLiteral("Notes"), QStringLiteral("products"), customers, QStringLiteral("id"));
    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Gamma");
    EXPECT_EQ(h.master.DataSet(), customers->DataSet());
    EXPECT_EQ(bus->CurrentMaster(), customers);
    EXPECT_EQ(h.detail.DataSet(), children->DataSet());
    EXPECT_EQ(Names(h.detail), (QStringList{"Orders", "Notes"}));
    // Back up from a node row: the list of the row above stands on the node left.
    Expand(h, "Gamma");
    Select(h, "Notes");
    EXPECT_EQ(h.detail.DataSet(), bus->FindDataNodeByName(QStringLiteral("Notes"))->DataSet());
    EXPECT_TRUE(h.tree->SelectParentRow());
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Gamma"));
    EXPECT_EQ(children->GetListedNode(), bus->FindNodeByName(QStringLiteral("Notes")));
}

// Moving the master data set (as a grid on it would) selects the row of its record.
TEST_F(DataTreeTest, MasterMovesSelectTheRecordRow)
{
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Alpha");
    TDataSet *ds = customers->DataSet();
    ds->Locate("name", QStringLiteral("Gamma"));
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Gamma"));
    EXPECT_TRUE(h.tree->RecordRowCurrent);
}

// The tree follows the bus: relabelled, added and removed nodes, closing and reopening.
TEST_F(DataTreeTest, FollowsTheBusNotifications)
{
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Stock");
    Select(h, "Products");
    Wait(20); // the deferred status update records the path
    const QString oldPath = RowNamed(*h.tree, "Products")->GetPath(false);
    ASSERT_TRUE(h.tree->History.Entries().contains(oldPath));

    products->SetDisplayLabel(QStringLiteral("Goods"));
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "  Goods", "Empty"}));
    EXPECT_FALSE(h.tree->History.Entries().contains(oldPath))
        << "history entries follow the new label";
    EXPECT_TRUE(h.tree->History.Entries().contains(RowNamed(*h.tree, "Goods")->GetPath(false)));

    // A new node: the structure change rebuilds the rows.
    AddFolder(QStringLiteral("Reports"), nullptr);
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "Empty", "Reports"}));

    // A node that goes: its rows go at once, with the rebuild its freeing announces.
    delete empty;
    empty = nullptr;
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "Reports"}));

    bus->Close();
    EXPECT_TRUE(h.tree->IsEmpty());
    EXPECT_FALSE(h.tree->isEnabled());
    EXPECT_TRUE(h.tree->History.Entries().isEmpty());
    EXPECT_EQ(h.detail.DataSet(), nullptr);
    bus->Open();
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "Stock", "Reports"}));
}

// Records that go: a chain refresh after the current record was deleted removes its row and
// selects the next sibling; a refreshed node re-creates its record rows.
TEST_F(DataTreeTest, RecordRowsFollowDeletesAndRefreshes)
{
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Beta");
    db->Connect()->ExecSql(QStringLiteral("DELETE FROM customers WHERE id = 2"));
    customers->DataSet()->Refresh();
    bus->NotifyClients(bcBranchChanged, orders);
    EXPECT_EQ(Rows(*h.tree),
              (QStringList{"Sales", "  Customers", "    Alpha", "    Gamma", "Stock", "Empty"}));
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Gamma"));

    db->Connect()->ExecSql(QStringLiteral("INSERT INTO customers VALUES ('Delta', 4)"));
    Select(h, "Customers");
    customers->Requery();
    EXPECT_EQ(Rows(*h.tree), (QStringList{"Sales", "  Customers", "    Alpha", "    Gamma",
                                          "    Delta", "Stock", "Empty"}));
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Customers"));
}

// A row whose table cannot be opened is marked, emptied, and the previous row comes back.
TEST_F(DataTreeTest, FailedOpenMarksTheRowAndReturns)
{
    static_cast<TMyTable *>(products->DataSet())->SetTableName(QStringLiteral("no_such_table"));
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Stock");
    Select(h, "Empty");
    TPolylineNode *row = RowNamed(*h.tree, "Products");
    h.tree->SetSelectedItem(row->GetIndex());
    EXPECT_TRUE(row->OpenFailed);
    EXPECT_FALSE(prompts->Records.empty()) << "the failure was reported";
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Empty"));
    const QImage crossed = h.tree->RowPicture(row).toImage();
    EXPECT_NE(crossed, h.tree->RowPicture(RowNamed(*h.tree, "Empty")).toImage());
}

// A node whose style has a picture shows it on its row, the open picture while expanded;
// other rows keep the folder.
TEST_F(DataTreeTest, RowsShowTheNodesOwnPicture)
{
    TBitmap plain;
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    plain.SetImage(red);
    TBitmap open;
    QImage blue(16, 16, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    open.SetImage(blue);
    customers->Style()->SetGlyph(&plain);
    customers->Style()->SetGlyphOpen(&open);
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Sales");
    const QImage closed = h.tree->RowPicture(RowNamed(*h.tree, "Customers")).toImage();
    EXPECT_EQ(closed.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_NE(h.tree->RowPicture(RowNamed(*h.tree, "Stock")).toImage().pixelColor(8, 8),
              QColor(Qt::red));
    Expand(h, "Customers");
    const QImage expanded = h.tree->RowPicture(RowNamed(*h.tree, "Customers")).toImage();
    EXPECT_EQ(expanded.pixelColor(8, 8), QColor(Qt::blue));
}

// Keys: arrows move and open only after a pause, Right and Left expand and climb, a letter
// finds the next caption, Backspace goes to the parent, Ctrl+C copies the caption.
TEST_F(DataTreeTest, KeyboardNavigation)
{
    TreeHarness h(bus);
    Open(h);
    h.tree->show();
    h.tree->setFocus();
    KeyClick(h.tree.get(), Qt::Key_Down);
    KeyClick(h.tree.get(), Qt::Key_Down);
    EXPECT_EQ(h.tree->GetCurrentNode(), empty);
    EXPECT_EQ(h.tree->LastOpened, RowNamed(*h.tree, "Sales")) << "not opened while keys come";
    Wait(400);
    EXPECT_EQ(h.tree->LastOpened, RowNamed(*h.tree, "Empty")) << "opened after the pause";

    KeyClick(h.tree.get(), Qt::Key_Home);
    EXPECT_EQ(h.tree->GetCurrentNode(), sales);
    KeyClick(h.tree.get(), Qt::Key_Right);
    EXPECT_TRUE(RowNamed(*h.tree, "Sales")->Expanded());
    EXPECT_EQ(h.tree->GetCurrentNode(), customers);
    KeyClick(h.tree.get(), Qt::Key_Backspace);
    EXPECT_EQ(h.tree->GetCurrentNode(), sales);
    KeyClick(h.tree.get(), Qt::Key_Left);
    EXPECT_FALSE(RowNamed(*h.tree, "Sales")->Expanded());
    KeyClick(h.tree.get(), Qt::Key_Enter);
    EXPECT_TRUE(RowNamed(*h.tree, "Sales")->Expanded());
    KeyClick(h.tree.get(), Qt::Key_Minus, {}, QStringLiteral("-"));
    EXPECT_FALSE(RowNamed(*h.tree, "Sales")->Expanded());

    // "p" finds Products inside the collapsed Stock and opens the way to it; no wrap-around.
    Expand(h, "Stock");
    RowNamed(*h.tree, "Stock")->Collapse();
    KeyClicks(h.tree.get(), QStringLiteral("p"));
    EXPECT_EQ(h.tree->GetCurrentNode(), products);
    EXPECT_TRUE(RowNamed(*h.tree, "Stock")->Expanded());
    KeyClicks(h.tree.get(), QStringLiteral("s"));
    EXPECT_EQ(h.tree->GetCurrentNode(), products);

    KeyClick(h.tree.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Products"));
    KeyClick(h.tree.get(), Qt::Key_End);
    EXPECT_EQ(h.tree->GetCurrentNode(), empty);
}

// A click on the plus button of another row expands it and leaves the current row and record.
TEST_F(DataTreeTest, ButtonClickExpandsWithoutMovingTheSelection)
{
    TreeHarness h(bus);
    Open(h);
    h.tree->show();
    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Alpha");
    TPolylineNode *beta = RowNamed(*h.tree, "Beta");
    const int row = h.tree->RowOfNode(beta);
    const int h0 = h.tree->ItemHeight();
    const int x = (beta->Level() - 1) * h0 + h0 / 2;
    MouseClick(h.tree->viewport(), QPoint(x, row * h0 + h0 / 2));
    EXPECT_TRUE(beta->Expanded());
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Alpha"));
    EXPECT_EQ(customers->DataSet()->FieldByName("name")->AsString(), QStringLiteral("Alpha"));
    EXPECT_EQ(Values(h.detail, "item"), (QStringList{"bolt", "nut"}));

    // A click on the text of a row selects and opens it.
    TPolylineNode *gamma = RowNamed(*h.tree, "Gamma");
    MouseClick(h.tree->viewport(), QPoint(x + 3 * h0, h.tree->RowOfNode(gamma) * h0 + h0 / 2));
    EXPECT_EQ(h.tree->GetCurrentItem(), gamma);
    EXPECT_EQ(h.tree->LastOpened, gamma);
}

// Settings: outline styles from ShowPicture and ShowTreeLines, written back to the settings
// except while they are taken; no bus clears and disables the tree.
TEST_F(DataTreeTest, SettingsAndUnbinding)
{
    TreeHarness h(bus);
    Open(h);
    struct Case {
        bool picture, lines;
        int style;
    } cases[] = {{true, true, 3}, {false, true, 2}, {true, false, 1}, {false, false, 0}};
    for (const Case &c : cases) {
        h.tree->SetShowPicture(c.picture);
        h.tree->SetShowTreeLines(c.lines);
        EXPECT_EQ(h.tree->OutlineStyle(), c.style);
        EXPECT_EQ(h.tree->DataTreeSetup()->ShowPicture(), c.picture);
        EXPECT_EQ(h.tree->DataTreeSetup()->ShowTree(), c.lines);
    }
    h.tree->DataTreeSetup()->SetShowPicture(true);
    h.tree->DataTreeSetup()->SetNumeration(numSimple);
    h.tree->Rebuild();
    EXPECT_EQ(h.tree->OutlineStyle(), 1);
    EXPECT_EQ(RowNamed(*h.tree, "Stock")->GetDisplayText(), QStringLiteral("2) Stock"));

    h.tree->SetDataBus(nullptr);
    EXPECT_TRUE(h.tree->IsEmpty());
    EXPECT_FALSE(h.tree->isEnabled());
    EXPECT_TRUE(h.tree->History.Entries().isEmpty());
    EXPECT_EQ(h.tree->TreeColor(), clSilver) << "without a bus the fixed defaults hold";
}

// The folder bar holds a button per top-level row, follows the current row and moves the tree.
TEST_F(DataTreeTest, FolderBarFollowsTheTree)
{
    TreeHarness h(bus);
    TSideBar bar;
    h.tree->SetFolderBar(&bar);
    Open(h);
    ASSERT_EQ(bar.Buttons().size(), 3u);
    EXPECT_EQ(bar.Buttons()[1]->text(), QStringLiteral("Stock"));
    QCoreApplication::processEvents(); // the deferred status update
    EXPECT_EQ(bar.SelectedButton(), bar.Buttons()[0]);
    bar.Buttons()[2]->click();
    EXPECT_EQ(h.tree->GetCurrentNode(), empty);
    h.tree->SetFolderBar(nullptr);
}

// A folder bar over many folders makes the buttons of the places it shows; opening a folder far
// down makes its button, pressed and in view, and a place scrolled to gets a button that moves
// the tree to its folder.
TEST_F(DataTreeTest, AFolderBarOfManyFoldersMakesTheButtonsShownOrOpened)
{
    for (int i = 1; i <= 500; ++i) AddFolder(QStringLiteral("More%1").arg(i), nullptr);
    TreeHarness h(bus);
    TSideBar bar;
    bar.resize(100, 300);
    bar.show();
    h.tree->SetFolderBar(&bar);
    Open(h);
    QCoreApplication::processEvents();
    const auto made = [&] { return bar.widget()->findChildren<TSideButton *>().size(); };
    ASSERT_EQ(bar.Count(), 503);
    EXPECT_LE(made(), 10);

    Select(h, QStringLiteral("More400"));
    GetProcQueue()->RunQueued(); // the deferred status update
    TSideButton *opened = bar.SelectedButton();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->text(), QStringLiteral("More400"));
    EXPECT_EQ(opened->Node(), h.tree->GetCurrentNode());
    EXPECT_TRUE(opened->isChecked());
    const int top = bar.verticalScrollBar()->value();
    EXPECT_LE(top, opened->y());
    EXPECT_GE(top + bar.viewport()->height(), opened->y() + opened->height());

    const int place = 3 + 197; // after Sales, Stock and Empty
    const int y = TSideBar::kTopMargin + place * (TSideBar::kButtonHeight + 1) + 5;
    bar.verticalScrollBar()->setValue(y);
    auto *scrolled =
        dynamic_cast<TSideButton *>(bar.widget()->childAt(QPoint(TSideBar::kSideMargin + 10, y)));
    ASSERT_NE(scrolled, nullptr);
    EXPECT_EQ(scrolled->text(), QStringLiteral("More198"));
    scrolled->click();
    ASSERT_NE(h.tree->GetCurrentNode(), nullptr);
    EXPECT_EQ(h.tree->GetCurrentNode()->DisplayLabel(), QStringLiteral("More198"));
    EXPECT_LE(made(), 30) << "still far fewer buttons than folders";
    h.tree->SetFolderBar(nullptr);
}

} // namespace

namespace {

// Edits, inserts and deletes of the master's records keep their rows in step: the row is
// remembered when the action starts and renamed, added or removed when it is done.
TEST_F(DataTreeTest, RecordEditsInsertsAndDeletesKeepTheirRows)
{
    TreeHarness h(bus);
    Open(h);
    Expand(h, "Sales");
    Expand(h, "Customers");
    Select(h, "Beta");
    TDataSet *ds = customers->DataSet();

    bus->NotifyClients(bcEditStarts, customers);
    EXPECT_EQ(h.tree->RememberedRow, RowNamed(*h.tree, "Beta"));
    ds->Edit();
    ds->FieldByName("name")->SetAsString(QStringLiteral("Bravo"));
    ds->Post(); // the node reports the post
    EXPECT_EQ(h.tree->RememberedRow, nullptr);
    EXPECT_EQ(Rows(*h.tree).mid(2, 3), (QStringList{"    Alpha", "    Bravo", "    Gamma"}));

    bus->NotifyClients(bcInsertStarts, customers);
    ds->Append();
    ds->FieldByName("name")->SetAsString(QStringLiteral("Zulu"));
    ds->FieldByName("id")->SetAsInteger(9);
    ds->Post();
    EXPECT_EQ(Rows(*h.tree).mid(2, 4),
              (QStringList{"    Alpha", "    Bravo", "    Gamma", "    Zulu"}));
    EXPECT_EQ(h.tree->GetCurrentItem(), RowNamed(*h.tree, "Zulu")) << "the new record's row";

    bus->NotifyClients(bcBeforeDelete, customers);
    ds->Delete(); // the node reports the delete
    EXPECT_EQ(RowNamed(*h.tree, "Zulu"), nullptr);
    EXPECT_EQ(h.tree->RowCount(), 7);
}

// A cut-off caption shows in the tooltip; one that fits does not.
TEST_F(DataTreeTest, TooltipOfCutOffCaptions)
{
    customers->SetDisplayLabel(QStringLiteral("Customers with a very long label that is cut off"));
    TreeHarness h(bus);
    h.tree->resize(120, 200);
    h.tree->show();
    Open(h);
    Expand(h, "Sales");
    auto *hint = h.tree->findChild<THintBox *>(QStringLiteral("HintBox"));
    ASSERT_NE(hint, nullptr);
    auto move = [&](int row) {
        const QPoint p(40, row * h.tree->ItemHeight() + 4);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(h.tree->viewport()->mapToGlobal(p)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.tree->viewport(), &e);
    };
    h.tree->MouseUsed = false;
    move(1);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Customers with")));
    move(0);
    EXPECT_FALSE(hint->isVisible()) << "Sales fits";
}

} // namespace
