// The record grid keeps its settings in its node's style, so that the bus file carries them, and
// draws its records with the pictures of their node.

#include "grid_fixture.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"

#include <QImage>
#include <QPainter>

namespace {

// A 16 x 16 picture: a filled square of the colour on the fuchsia ground the views leave out.
void PaintSquare(TBitmap &bitmap, const QColor &colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter(&image).fillRect(3, 3, 10, 10, colour);
    bitmap.SetImage(image);
}

int CountColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

} // namespace

TEST_F(GridTest, SettingsGoIntoTheNodeStyleAndComeBackWithTheBus)
{
    TMonoGrid *grid = FindGrid();
    grid->SetZebra(true);
    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
    EXPECT_FALSE(grid->ReadOnly());

    // An unnamed grid keeps its setup under "Default" in the node's style.
    TGridSetup *stored = m_node->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->Zebra());
    EXPECT_TRUE(stored->Options().Contains(dgEditing));

    // Written with the bus and read back, a new grid over the node edits and stripes again.
    const QString file = m_dir.filePath(QStringLiteral("parts.zqx"));
    WriteComponentFile(file, m_bus.get(), QString());
    m_grid.reset();
    std::unique_ptr<TDatabus> reread(TDatabus::CreateFromFile(nullptr, true, file));
    ASSERT_TRUE(reread);
    TDataNode *node = reread->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(node, nullptr);
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    TMonoGrid again(nullptr);
    again.resize(360, 200);
    again.SetDataSource(node->DataSource());
    again.show();
    Settle();
    EXPECT_TRUE(again.Zebra());
    EXPECT_TRUE(again.Options().Contains(dgEditing));
    EXPECT_FALSE(again.ReadOnly());

    // A grid of another name has a setup of its own, with the defaults.
    TMonoGrid other(nullptr);
    other.SetName(QStringLiteral("DetailGrid"));
    other.SetDataSource(node->DataSource());
    EXPECT_FALSE(other.Zebra());
    EXPECT_FALSE(other.Options().Contains(dgEditing));
    EXPECT_TRUE(other.ReadOnly());
    EXPECT_NE(node->Style()->Grids()->FindGrid(QStringLiteral("DetailGrid")), nullptr);
}

// Editing in place is offered and kept only while the node may edit its records: a refused edit
// right takes it away although the node is not read-only.
TEST_F(GridTest, EditingInPlaceFollowsTheNodesEditRight)
{
    TMonoGrid *grid = FindGrid();
    QString offered;
    grid->GetOfferedOptions(offered);
    EXPECT_EQ(offered, QStringLiteral("0,1,2,3,5,6,8"));

    m_node->Data()->Permission()->Edit()->Deny();
    ASSERT_FALSE(m_node->GetReadOnly());
    grid->GetOfferedOptions(offered);
    EXPECT_EQ(offered, QStringLiteral("2,3,5,6,8"));
    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    options.Include(dgAlwaysShowEditor);
    grid->SetOptions(options);
    EXPECT_FALSE(grid->Options().Contains(dgEditing));
    EXPECT_TRUE(grid->ReadOnly());
    TGridSetup *stored = m_node->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->Options().Contains(dgEditing));

    m_node->Data()->Permission()->Edit()->Grant();
    grid->SetOptions(options);
    EXPECT_TRUE(grid->Options().Contains(dgEditing));
    EXPECT_FALSE(grid->ReadOnly());
}

TEST_F(GridTest, RecordsShowTheLeafPictureOfTheirNode)
{
    TMonoGrid *grid = FindGrid();
    const QColor green(0x20, 0xA0, 0x40);
    const QColor fuchsia(0xFF, 0x00, 0xFF);
    const QColor sheetInk(0x30, 0x60, 0xB0); // the lines of the picture records have by default
    auto cellImage = [&] { return grid->viewport()->grab().toImage(); };
    const QRect cell = grid->CellRect(0, 1);
    ASSERT_GT(CountColour(cellImage(), cell, sheetInk), 10);

    TBitmap leaf;
    PaintSquare(leaf, green);
    m_node->Style()->SetGlyphLeaf(&leaf);
    grid->viewport()->update();
    QImage shown = cellImage();
    EXPECT_EQ(CountColour(shown, cell, green), 100) << "the whole square, once";
    EXPECT_EQ(CountColour(shown, cell, fuchsia), 0) << "the ground is left out";
    EXPECT_EQ(CountColour(shown, cell, sheetInk), 0);

    // A changed picture shows at the next paint; the node's own picture is not a leaf's.
    const QColor red(0xC0, 0x20, 0x20);
    PaintSquare(leaf, red);
    m_node->Style()->SetGlyphLeaf(&leaf);
    TBitmap own;
    PaintSquare(own, green);
    m_node->Style()->SetGlyph(&own);
    grid->viewport()->update();
    shown = cellImage();
    EXPECT_EQ(CountColour(shown, cell, red), 100);
    EXPECT_EQ(CountColour(shown, cell, green), 0);
}
