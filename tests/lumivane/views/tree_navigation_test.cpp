// Reaching rows of the data tree: locating a bus node through its masters' records, going up,
// saving and restoring the rows around a temporary selection, the text of the current position,
// and the folder bar's buttons (short captions, large glyphs, editing both).

#include "views_fixture.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/side_bar.h"
#include "platform/classes/filer.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"

#include <QScopeGuard>

namespace {

class TreeNavigationTest : public ViewsBusTest {
protected:
    /// Selects the row of the displayed path, opening the rows on the way.
    void Select(TreeHarness &h, const QString &path)
    {
        ASSERT_TRUE(h.tree->GoToPath(path.split(QLatin1Char('\\')))) << path.toStdString();
    }
    static QString Current(TreeHarness &h)
    {
        TPolylineNode *row = h.tree->GetCurrentItem();
        return row ? row->GetPath(true) : QString();
    }
};

// A detail node is reached through the current records of its masters; a node the rows cannot
// reach leaves the tree where it was.
TEST_F(TreeNavigationTest, LocateNodeGoesThroughTheMastersRecords)
{
    TreeHarness h(bus);
    bus->Open();
    Select(h, "Stock");
    EXPECT_FALSE(h.tree->LocateNode(nullptr, false));
    EXPECT_TRUE(h.tree->LocateNode(stock, false)) << "the current row's node";

    // The orders of a customer are the customer's record row (their only detail).
    ASSERT_TRUE(h.tree->LocateNode(orders, false));
    EXPECT_EQ(Current(h), QStringLiteral("Sales\\Customers\\Alpha"));
    EXPECT_EQ(h.tree->NodeObject(h.tree->GetCurrentItem()), orders);
    EXPECT_TRUE(RowNamed(*h.tree, "Customers")->Expanded());

    // With the record: the rows go down to a record of the node itself.
    Select(h, "Stock");
    ASSERT_TRUE(h.tree->LocateNode(orders, true));
    EXPECT_EQ(Current(h), QStringLiteral("Sales\\Customers\\Alpha\\bolt"));
    EXPECT_EQ(h.tree->GetCurrentNode(), orders);

    // No row stands for a line (an order's rows open no further), nor for Gamma's orders: the
    // tree stays where it was.
    for (TDataNode *node : {lines, orders}) {
        Select(h, "Sales\\Customers\\Gamma");
        Select(h, "Stock");
        EXPECT_FALSE(h.tree->LocateNode(node, true)) << node->Name().toStdString();
        EXPECT_EQ(Current(h), QStringLiteral("Stock"));
    }
}

// Going to an ancestor's path selects it and opens nothing; going up to the top stops there.
TEST_F(TreeNavigationTest, AncestorsAreReachedWithoutExpanding)
{
    TreeHarness h(bus);
    bus->Open();
    Select(h, "Sales\\Customers\\Alpha\\nut");
    const QStringList rows = Rows(*h.tree);
    ASSERT_TRUE(h.tree->GoToPath({"sales", "CUSTOMERS"}));
    EXPECT_EQ(Current(h), QStringLiteral("Sales\\Customers"));
    EXPECT_EQ(Rows(*h.tree), rows);
    EXPECT_EQ(h.tree->GetParentCaption(), QStringLiteral("Sales"));

    Select(h, "Sales\\Customers\\Alpha\\nut");
    EXPECT_EQ(h.tree->GetParentCaption(), QStringLiteral("Sales\\Customers\\Alpha"));
    EXPECT_TRUE(h.tree->GoToTopLevel());
    EXPECT_EQ(Current(h), QStringLiteral("Sales"));
    EXPECT_FALSE(h.tree->GoToTopLevel());
    EXPECT_EQ(h.tree->GetParentCaption(), QString());
}

// The rows saved around a temporary selection come back with their top row; a saved row that
// went meanwhile is found again by its path.
TEST_F(TreeNavigationTest, SavedRowsComeBackWithTheirTopRow)
{
    TreeHarness h(bus);
    h.tree->resize(300, 4 * h.tree->ItemHeight());
    h.tree->show();
    bus->Open();
    Select(h, "Sales\\Customers\\Alpha\\nut");
    Select(h, "Sales\\Customers\\Beta\\axle");
    Select(h, "Stock\\Products");
    Select(h, "Sales\\Customers\\Beta");
    ASSERT_GE(h.tree->RowCount(), 10);
    h.tree->SetTopRow(2);
    h.tree->SaveRows();
    Select(h, "Stock\\Products");
    ASSERT_NE(h.tree->TopRow(), 2);
    EXPECT_TRUE(h.tree->RestoreRows(false));
    EXPECT_EQ(Current(h), QStringLiteral("Sales\\Customers\\Beta"));
    EXPECT_EQ(h.tree->TopRow(), 2);

    h.tree->SaveRows();
    Select(h, "Stock\\Products");
    const int top = h.tree->TopRow();
    h.tree->SavedRow = nullptr; // as when the row is freed by a refresh
    EXPECT_TRUE(h.tree->RestoreRows(true));
    EXPECT_EQ(Current(h), QStringLiteral("Sales\\Customers\\Beta"));
    EXPECT_EQ(h.tree->TopRow(), top);
    EXPECT_TRUE(h.tree->SavedPath.isEmpty());
}

// The path the status bar shows: the rows' path, or the record labels of the master chain.
TEST_F(TreeNavigationTest, CurrentPathFollowsTheStatusSetting)
{
    TreeHarness h(bus);
    bus->Open();
    Select(h, "Sales\\Customers\\Alpha\\bolt");
    const struct {
        TDataPathShow show;
        const char *path;
    } cases[] = {{dpsFolders, "Sales\\Customers\\Alpha\\bolt"}, {dpsData, "Alpha\\bolt"}};
    for (const auto &c : cases) {
        bus->Style()->Status()->SetDataPathShow(c.show);
        EXPECT_EQ(h.tree->GetCurrentPath(), QString::fromLatin1(c.path)) << int(c.show);
    }
    h.tree->SetDataBus(nullptr);
    EXPECT_EQ(h.tree->GetCurrentPath(), QString());
}

// A picture dialog that answers OK with a red 32-pixel square.
class TRedPictureDialog : public IPictureDialog {
public:
    explicit TRedPictureDialog(int &shown) : m_shown(shown) {}
    void SetBitmapMode() override {}
    void SetIconMode() override {}
    void SetPicture(TGraphic *graphic) override { m_picture.Assign(graphic); }
    TPicture *Picture() override { return &m_picture; }
    int ShowModal() override
    {
        ++m_shown;
        QImage red(32, 32, QImage::Format_RGB32);
        red.fill(Qt::red);
        m_picture.Bitmap()->SetImage(red);
        return 1;
    }

private:
    int &m_shown;
    TPicture m_picture;
};

// The folder bar's buttons: short label as caption with the row caption as hint, the node's
// large glyph or the folder picture; edited glyphs and captions are stored in the bus.
TEST_F(TreeNavigationTest, FolderBarButtonsShowAndEditTheNodesLook)
{
    TZQ zq(nullptr);
    TZQ *savedZQ = ZQ;
    ZQ = &zq;
    int dialogs = 0;
    DialogServices().CreatePictureDialog = [&](TForm *) -> std::unique_ptr<IPictureDialog> {
        return std::make_unique<TRedPictureDialog>(dialogs);
    };
    auto restore = qScopeGuard([&] {
        ZQ = savedZQ;
        DialogServices().CreatePictureDialog = nullptr;
        TDataTree::InputLine = nullptr;
    });
    sales->SetShortLabel(QStringLiteral("S"));
    TreeHarness h(bus);
    TSideBar bar;
    h.tree->SetFolderBar(&bar);
    EXPECT_FALSE(bar.isEnabled()) << "no buttons before the rows";
    bus->Open();
    ASSERT_EQ(bar.Buttons().size(), 3u);
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.Buttons()[0]->text(), QStringLiteral("S"));
    EXPECT_EQ(bar.Buttons()[0]->toolTip(), QStringLiteral("Sales"));
    EXPECT_EQ(bar.Buttons()[1]->text(), QStringLiteral("Stock"));
    EXPECT_EQ(bar.Buttons()[1]->toolTip(), QString());
    const QImage folder = zq.LargeFolderBitmap()->Image();
    EXPECT_EQ(bar.Buttons()[1]
                  ->icon()
                  .pixmap(folder.size())
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32),
              folder.convertToFormat(QImage::Format_RGB32));

    // The glyph edited through the bar's menu is the node's own from now on.
    bar.OnChangeGlyph(stock, 0);
    EXPECT_EQ(dialogs, 1);
    ASSERT_FALSE(stock->Style()->Glyph32()->Empty());
    EXPECT_EQ(stock->Style()->Glyph32()->Image().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(bar.Buttons()[1]->icon().pixmap(32, 32).toImage().pixelColor(5, 5), QColor(Qt::red));

    // The caption is asked for with the node's label and stored as its short label.
    QString prompt, offered;
    TDataTree::InputLine = [&](const QString &, const QString &p, QString &value) {
        prompt = p;
        offered = value;
        value = QStringLiteral("Store");
        return true;
    };
    bar.OnEditCaption(stock);
    EXPECT_EQ(prompt, QStringLiteral("Stock"));
    EXPECT_EQ(offered, QStringLiteral("Stock"));
    EXPECT_EQ(stock->ShortLabel(), QStringLiteral("Store"));
    EXPECT_EQ(bar.Buttons()[1]->text(), QStringLiteral("Store"));

    // Both are kept in the bus's stream.
    TMemoryStream stream;
    WriteComponentRes(&stream, bus->ClassName(), bus);
    stream.SetPosition(0);
    TForm otherForm(nullptr);
    TDatabus *other = TDatabus::CreateNamed(&otherForm);
    other->LoadFromStream(stream, true);
    auto *loaded = dynamic_cast<TProtoNode *>(other->FindComponent(QStringLiteral("Stock")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ShortLabel(), QStringLiteral("Store"));
    ASSERT_TRUE(loaded->Style()->Glyph32());
    EXPECT_EQ(loaded->Style()->Glyph32()->Image().pixelColor(5, 5), QColor(Qt::red));

    h.tree->SetDataBus(nullptr);
    EXPECT_FALSE(bar.isEnabled());
    h.tree->SetFolderBar(nullptr);
}

} // namespace
