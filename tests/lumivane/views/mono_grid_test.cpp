// The record grid over a data node of a SQLite table: the rows it shows and how it follows the
// data set, keys and the wheel, zebra stripes and highlight colours, row marks, record pictures,
// sorting by a title click, copying marked rows as a table, and a screenshot.

#include "grid_fixture.h"

#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/view_state.h"
#include "platform/db/client_dataset.h"
#include "platform/graphics/bitmaps.h"
#include "tests/screenshots.h"

#include <QDesktopServices>
#include <QUrl>

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

namespace {

void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void Click(TSDbGrid *grid, const QPoint &at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(grid->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(grid->viewport(), &release);
}

QPoint CellCentre(TSDbGrid *grid, int column, int row)
{
    return grid->CellRect(column, row).center();
}

} // namespace

TEST_F(GridTest, ShowsTheVisibleFieldsAndTheRowsOnScreen)
{
    TMonoGrid *grid = FindGrid();
    ASSERT_EQ(grid->FieldCount(), 3);
    EXPECT_EQ(grid->Fields(1)->FieldName(), QStringLiteral("name"));
    const int visible = grid->VisibleRowCount();
    ASSERT_GE(visible, 4);
    ASSERT_LT(visible, kRows);
    for (int r = 0; r < visible; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(grid->CellText(1, r), QString::fromLatin1(kNames[r]));
        EXPECT_EQ(grid->CellText(2, r), QString::number((r + 1) * 10));
    }
    // Looking at the rows moved nothing.
    EXPECT_EQ(DataSet()->RecNo(), 1);
    EXPECT_EQ(grid->CurrentScreenRow(), 0);
    // A hidden field is no column.
    DataSet()->FieldByName(QStringLiteral("qty"))->SetVisible(false);
    grid->LayoutChanged();
    EXPECT_EQ(grid->FieldCount(), 2);
}

TEST_F(GridTest, FollowsMovesEditsAndRefresh)
{
    TMonoGrid *grid = FindGrid();
    const int visible = grid->VisibleRowCount();
    DataSet()->MoveBy(2);
    EXPECT_EQ(grid->CurrentScreenRow(), 2);
    // Moving past the bottom scrolls: the current record stays on the last whole row.
    DataSet()->MoveBy(visible);
    EXPECT_EQ(grid->CurrentScreenRow(), visible - 1);
    EXPECT_EQ(grid->CellText(1, visible - 1), CurrentName());
    DataSet()->Last();
    EXPECT_EQ(grid->CurrentScreenRow(), visible - 1);
    EXPECT_EQ(grid->CellText(1, visible - 1), QString::fromLatin1(kNames[kRows - 1]));
    DataSet()->First();
    EXPECT_EQ(grid->CurrentScreenRow(), 0);

    // An edit shows at once.
    DataSet()->Next();
    DataSet()->Edit();
    DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("washer"));
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("washer"));
    DataSet()->Post();
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("washer"));

    // Rows another user adds show after a refresh.
    m_db->Connect()->ExecSql(QStringLiteral("DELETE FROM parts WHERE id = 1"));
    DataSet()->Refresh();
    Settle();
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("washer"));
    EXPECT_EQ(grid->CellText(1, 1), QString::fromLatin1(kNames[2]));
}

TEST_F(GridTest, KeysWheelAndClicksMoveTheCurrentRecord)
{
    TMonoGrid *grid = FindGrid();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int recNo;
    } cases[] = {{Qt::Key_Down, Qt::NoModifier, 2},
                 {Qt::Key_Down, Qt::NoModifier, 3},
                 {Qt::Key_Up, Qt::NoModifier, 2},
                 {Qt::Key_End, Qt::ControlModifier, kRows},
                 {Qt::Key_Home, Qt::ControlModifier, 1}};
    for (const Case &c : cases) {
        Key(grid, c.key, c.mods);
        EXPECT_EQ(DataSet()->RecNo(), c.recNo) << c.key;
    }
    // One row per wheel event however far the wheel turned.
    QWheelEvent wheel(QPointF(20, 40), grid->viewport()->mapToGlobal(QPointF(20, 40)), QPoint(),
                      QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    EXPECT_EQ(DataSet()->RecNo(), 2);
    // Columns: Right, End and Home step the selected column.
    EXPECT_EQ(grid->SelectedIndex(), 0);
    Key(grid, Qt::Key_Right);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    Key(grid, Qt::Key_End);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_FALSE(GridSelectNextColumn(grid));
    Key(grid, Qt::Key_Home);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    // A click on a cell makes its record and column current (the top row is record 1).
    Click(grid, CellCentre(grid, 2, 3));
    EXPECT_EQ(DataSet()->RecNo(), 4);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    // "+" widens the current column of a read-only grid by 5 pixels, "-" narrows it.
    const int width = grid->ColumnWidth(2);
    Key(grid, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    EXPECT_EQ(grid->ColumnWidth(2), width + 5);
    Key(grid, Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
    EXPECT_EQ(grid->ColumnWidth(2), width);
}

TEST_F(GridTest, ZebraStripesFollowScreenRows)
{
    TMonoGrid *grid = FindGrid();
    ASSERT_NE(grid->Setup(), nullptr);
    grid->SetZebra(true);
    grid->SetZebraColor(0x00CCFFCC); // BGR: a light green
    const QColor zebra = ColorToQColor(0x00CCFFCC);
    const QColor plain = ColorToQColor(grid->JointColor());
    // Column 2 of rows below the current one carries no highlight.
    EXPECT_EQ(CellColor(2, 2), zebra);
    EXPECT_EQ(CellColor(2, 3), plain);
    EXPECT_EQ(CellColor(2, 4), zebra);
    // Scrolling by one row: the records move, the stripes stay with the screen rows.
    const QString third = grid->CellText(1, 2);
    DataSet()->MoveBy(grid->VisibleRowCount());
    Settle();
    EXPECT_EQ(grid->CellText(1, 1), third);
    EXPECT_EQ(CellColor(2, 1), plain);
    EXPECT_EQ(CellColor(2, 2), zebra);
    // The setting went into the node's grid setup and comes back with the node.
    EXPECT_TRUE(ViewStateOf(m_node)->GridSetup(QString())->Zebra());
}

TEST_F(GridTest, SelectedCellAndMarkedRowsAreHighlighted)
{
    TMonoGrid *grid = FindGrid();
    const QColor highlight = grid->palette().color(QPalette::Highlight);
    ASSERT_TRUE(grid->hasFocus() || QApplication::focusWidget() == grid);
    EXPECT_EQ(CellColor(0, 0), highlight);
    EXPECT_NE(CellColor(1, 0), highlight);
    EXPECT_NE(CellColor(1, 2), highlight);

    // Ctrl+click on a third row with nothing marked marks the current row and the clicked one.
    Click(grid, CellCentre(grid, 1, 2), Qt::ControlModifier);
    TNodeViewState *state = ViewStateOf(m_node);
    EXPECT_EQ(state->Selector().Count(), 2);
    EXPECT_EQ(DataSet()->RecNo(), 3);
    // Marked rows are highlighted; with marks the selected cell gets a frame instead.
    EXPECT_EQ(CellColor(1, 0), highlight);
    EXPECT_EQ(CellColor(2, 2), highlight);
    EXPECT_NE(CellColor(1, 2), highlight);
    EXPECT_NE(CellColor(1, 1), highlight);
    // A plain click on an unmarked row clears every mark.
    Click(grid, CellCentre(grid, 1, 1));
    EXPECT_EQ(state->Selector().Count(), 0);
    EXPECT_NE(CellColor(1, 0), highlight);
}

TEST_F(GridTest, ShiftArrowsMarkRangesBySelectorBlock)
{
    TMonoGrid *grid = FindGrid();
    TNodeViewState *state = ViewStateOf(m_node);
    grid->SetSelectorBlock(slbSingle);
    for (int i = 0; i < 3; ++i) Key(grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(state->Selector().Count(), 4);
    Key(grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(state->Selector().Count(), 3);
    EXPECT_FALSE(state->Selector().IsCurrentInList() &&
                 DataSet()->RecNo() == 4); // the row left behind was unmarked
    // Esc clears them; changing the selector block does too.
    Key(grid, Qt::Key_Escape);
    EXPECT_EQ(state->Selector().Count(), 0);
    grid->SetSelectorBlock(slbMultiple);
    Key(grid, Qt::Key_Down, Qt::ShiftModifier);
    Key(grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(state->Selector().Count(), 2);
    grid->SetSelectorBlock(slbSingle);
    EXPECT_EQ(state->Selector().Count(), 0);
    // Ctrl+A selects all rows.
    EXPECT_TRUE(ControlCanSelectAll(grid));
    Key(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(state->AllSelected());
    EXPECT_FALSE(ControlCanSelectAll(grid));
    // The main window's edit commands reach the grid through its interface.
    EXPECT_TRUE(ControlCanDeselect(grid));
    EXPECT_TRUE(ControlCanCopy(grid));
    EXPECT_FALSE(ControlCanPaste(grid));
    EXPECT_FALSE(ControlCanSpellCheck(grid));
    EXPECT_TRUE(ControlDeselect(grid));
    EXPECT_FALSE(state->AllSelected());
    EXPECT_FALSE(ControlDeselect(grid));
}

TEST_F(GridTest, FirstColumnShowsTheRecordPicture)
{
    TMonoGrid *grid = FindGrid();
    // Row 1, column 0: a sheet picture 2 pixels from the cell's left edge.
    // The picture's blue lines are the only blue in the cell.
    auto pictureInk = [&] {
        const QImage image = grid->viewport()->grab().toImage();
        const QRect r = grid->CellRect(0, 1);
        int ink = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (image.pixelColor(x, y) == QColor(0x30, 0x60, 0xB0)) ++ink;
        return ink;
    };
    EXPECT_GT(pictureInk(), 20);
    grid->SetShowPicture(false);
    EXPECT_EQ(pictureInk(), 0);
    EXPECT_FALSE(ViewStateOf(m_node)->GridSetup(QString())->ShowPicture());
    // A column too narrow for the picture shows none.
    grid->SetShowPicture(true);
    grid->SetColumnWidth(0, 12);
    EXPECT_EQ(pictureInk(), 0);
}

TEST_F(GridTest, RecordsOfANodeWithChildNodesShowTheFolderPictureWithoutItsMaskColour)
{
    // The shared art fills its transparent parts with the mask colour.
    const QColor folderInk(0xF0, 0xD0, 0x60);
    QImage art(16, 16, QImage::Format_RGB32);
    art.fill(ArtMaskColor);
    for (int x = 2; x < 14; ++x)
        for (int y = 4; y < 13; ++y) art.setPixelColor(x, y, folderInk);
    TBitmap folder;
    folder.SetImage(art);
    TBitmap *const shared = FolderBitmap;
    FolderBitmap = &folder;
    const auto restore = qScopeGuard([&] { FolderBitmap = shared; });

    auto *below = new TFolder(m_bus.get());
    below->SetName(QStringLiteral("Below"));
    below->NewGUID();
    below->SetMasterNode(m_node);
    TMonoGrid *grid = FindGrid();
    grid->SetDataSource(nullptr);
    grid->SetDataSource(m_node->DataSource());
    Settle();

    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->CellRect(0, 1);
    int ink = 0, mask = 0;
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            ink += c == folderInk;
            mask += c == ArtMaskColor;
        }
    EXPECT_GT(ink, 50);
    EXPECT_EQ(mask, 0);
}

TEST_F(GridTest, TitleClickSortsByTheColumn)
{
    TMonoGrid *grid = FindGrid();
    const QPoint title(grid->CellRect(1, 0).center().x(), 3);
    EXPECT_TRUE(grid->IsTitleCell(title.x(), title.y()));
    const QString current = CurrentName();
    Click(grid, title);
    Settle();
    // The node sorts by the column, then by the key; the current row stays current.
    EXPECT_EQ(DataSet()->IndexFieldNames(), QStringLiteral("name;id"));
    EXPECT_EQ(CurrentName(), current);
    DataSet()->First();
    Settle();
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("axle"));
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("bolt"));
    EXPECT_EQ(grid->CellText(1, 2), QStringLiteral("cam"));
    EXPECT_EQ(CurrentName(), grid->CellText(1, grid->CurrentScreenRow()));
    EXPECT_EQ(grid->SelectedIndex(), 0);
}

TEST_F(GridTest, CopiesMarkedRowsAsATable)
{
    TMonoGrid *grid = FindGrid();
    QApplication::clipboard()->clear();
    // Mark rows 2 and 4 with Ctrl+clicks on the indicator column, then Ctrl+C.
    Click(grid, QPoint(4, grid->CellRect(1, 1).center().y()));
    Click(grid, QPoint(4, grid->CellRect(1, 3).center().y()));
    ASSERT_EQ(ViewStateOf(m_node)->Selector().Count(), 3); // the first current row too
    Click(grid, QPoint(4, grid->CellRect(1, 0).center().y()));
    ASSERT_EQ(ViewStateOf(m_node)->Selector().Count(), 2);
    ASSERT_TRUE(grid->CanCopy());
    Key(grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(WaitForCopies());

    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("2\tnut\t20\r\n4\tcog\t40\r\n"));
    EXPECT_EQ(data->data(TZqClipMan::kOwnFormat), QByteArray("_\0", 2));
    EXPECT_TRUE(QFile::exists(GetBufferXmlFile()));
    EXPECT_EQ(m_clipMan->ClipboardKind(), 4);
    EXPECT_EQ(m_clipMan->RowCount(), 2);
    // The buffer file holds the copied records.
    TClientDataSet buffer;
    buffer.LoadFromFile(GetBufferXmlFile());
    buffer.Open();
    EXPECT_EQ(buffer.RecordCount(), 2);
    buffer.Last();
    EXPECT_EQ(buffer.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("cog"));
    // The grid's position did not change.
    EXPECT_EQ(DataSet()->RecNo(), 1);

    // Without marks, Copy copies the current field's text.
    grid->Deselect();
    GridSelectColumn(grid, 1);
    m_clipMan->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bolt"));
    EXPECT_FALSE(QFile::exists(GetBufferXmlFile()));
    EXPECT_EQ(m_clipMan->ClipboardKind(), 2);
}

TEST_F(GridTest, ClipboardKindsOfText)
{
    struct Case {
        const char *text;
        int kind;
        int rows;
    } cases[] = {{"one", 2, 0},
                 {"a\tb", 3, 1},
                 {"a\nb", 3, 2},
                 {"\n\na\tb\n\n", 3, 1},
                 {"x\ty\r\nz\r\n", 3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QApplication::clipboard()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(m_clipMan->ClipboardKind(), c.kind);
        EXPECT_EQ(m_clipMan->RowCount(), c.rows);
    }
    // The marker without the buffer file is no table: the text decides.
    auto *data = new QMimeData;
    data->setData(TZqClipMan::kOwnFormat, QByteArray("_\0", 2));
    data->setText(QStringLiteral("solo"));
    QApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(m_clipMan->HasOwnFormat());
    EXPECT_FALSE(m_clipMan->HasOwnTable());
    EXPECT_EQ(m_clipMan->ClipboardKind(), 2);
    QApplication::clipboard()->clear();
    EXPECT_EQ(m_clipMan->ClipboardKind(), 0);
}

TEST_F(GridTest, Screenshot)
{
    TMonoGrid *grid = FindGrid();
    grid->SetZebra(true);
    Click(grid, QPoint(4, grid->CellRect(1, 2).center().y()));
    Settle();
    const QPixmap picture = grid->grab();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_grid.png")));
}

TEST_F(GridTest, LeavingTheGridPostsThePendingEdit)
{
    TMonoGrid *grid = FindGrid();
    DataSet()->Edit();
    DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("washer"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(grid, &out);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    auto conn = m_db->Connect();
    auto st = conn->Prepare(QStringLiteral("SELECT name FROM parts WHERE id = 1"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toString(), QStringLiteral("washer"));
    st->Close();
}

TEST_F(GridTest, DroppedFilesGoToTheOwnerForTheNode)
{
    TMonoGrid *grid = FindGrid();
    std::vector<std::pair<TDataNode *, QStringList>> drops;
    grid->OnDropFiles = [&](TDataNode *node, const QStringList &files) {
        drops.emplace_back(node, files);
    };
    const QString file = m_dir.filePath(QStringLiteral("rates.xml"));
    auto drop = [&](QMimeData &data) {
        const QPoint at = grid->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &event);
        return enter.isAccepted();
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/x.xml"))});

    // A node that may take many records at once takes files; only local ones are handed on.
    EXPECT_TRUE(grid->acceptDrops());
    EXPECT_TRUE(drop(files));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, m_node);
    EXPECT_EQ(drops[0].second, QStringList{file});

    // Text is no file.
    QMimeData text;
    text.setText(QStringLiteral("rates"));
    EXPECT_FALSE(drop(text));
    EXPECT_EQ(drops.size(), 1u);

    // Without the right to insert many records the grid takes no files.
    m_node->Data()->Permission()->MassInsert()->Deny();
    grid->UpdateAcceptFiles();
    EXPECT_FALSE(grid->acceptDrops());
    EXPECT_FALSE(drop(files));
    EXPECT_EQ(drops.size(), 1u);
    m_node->Data()->Permission()->MassInsert()->Grant();
    grid->UpdateAcceptFiles();
    EXPECT_TRUE(grid->acceptDrops());

    // Nor without records to show.
    grid->SetDataSource(nullptr);
    EXPECT_FALSE(grid->acceptDrops());
}

namespace {

// Receives the addresses the desktop is asked to open.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    void open(const QUrl &url) { Opened << url.toString(); }
};

} // namespace

// A click on a cell of a field that acts on clicks runs the field's click (here an e-mail
// address opens the mail client); other cells, a press and release on different cells and a
// grid that edits in place do not.
TEST_F(GridTest, ClickingACellOfAClickableFieldRunsItsClick)
{
    TMonoGrid *grid = FindGrid();
    auto *name = dynamic_cast<TStrExt *>(m_node->FindFieldExtByName(QStringLiteral("name")));
    ASSERT_NE(name, nullptr);
    name->SetDataKind(sdkEMail);
    MailCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    Click(grid, CellCentre(grid, 1, 2));
    ASSERT_EQ(DataSet()->RecNo(), 3);
    EXPECT_EQ(catcher.Opened, QStringList({QStringLiteral("mailto:") + CurrentName()}));

    catcher.Opened.clear();
    Click(grid, CellCentre(grid, 2, 2));
    EXPECT_TRUE(catcher.Opened.isEmpty()) << "the quantity does not act on clicks";

    const QPoint from = CellCentre(grid, 1, 1);
    const QPoint to = CellCentre(grid, 1, 4);
    QMouseEvent press(QEvent::MouseButtonPress, from, grid->viewport()->mapToGlobal(from),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, to, grid->viewport()->mapToGlobal(to),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &release);
    EXPECT_TRUE(catcher.Opened.isEmpty()) << "released over another cell";

    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
    ASSERT_TRUE(grid->Options().Contains(dgEditing));
    Click(grid, CellCentre(grid, 1, 3));
    EXPECT_TRUE(catcher.Opened.isEmpty()) << "a grid that edits in place does not click";
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

#include "mono_grid_test.moc"
