// The tree grid over proxies of a small component's properties: divider, update brackets, the
// value editor with its drop-down list and type-ahead, commit and revert, unreadable values and
// the remembered layout.

#include "lumivane/controls/tree_grid.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tests/key_input.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <gtest/gtest.h>

enum TGridShade { Amber, Apricot, Aqua, Azure, Beige, Black, Blue, Bronze, Brown, Coral };
LV_DECLARE_ENUM(TGridShade);
LV_DEFINE_ENUM(TGridShade, Amber, Apricot, Aqua, Azure, Beige, Black, Blue, Bronze, Brown, Coral)
enum TGridSize { Small, Medium, Large };
LV_DECLARE_ENUM(TGridSize);
LV_DEFINE_ENUM(TGridSize, Small, Medium, Large)

namespace {

class TGridSample : public TComponent {
    LV_CLASS(TGridSample)

public:
    using TComponent::TComponent;
    QString Caption = QStringLiteral("Orders");
    TGridShade Shade = Blue;
    TGridSize Size = Medium;
    int Count() const { return m_count; }
    void SetCount(int value)
    {
        if (value < 0) throw Exception(QStringLiteral("A count is never negative"));
        m_count = value;
    }
    int Version() const { return 7; }
    QString Broken() const { throw Exception(QStringLiteral("cannot read")); }
    void SetBroken(const QString &) {}

private:
    int m_count = 3;
};

} // namespace

LV_PUBLISHED(TGridSample, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Count", &Self::Count, &Self::SetCount);
    c.Prop("Shade", &Self::Shade, &Self::Shade);
    c.Prop("Size", &Self::Size, &Self::Size);
    c.Prop("Version", &Self::Version, nullptr);
    c.Prop("Broken", &Self::Broken, &Self::SetBroken);
}

namespace {

int g_proxiesFreed = 0;

// A property proxy that counts how many of its kind were freed.
class TCountedProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
    ~TCountedProxy() override { ++g_proxiesFreed; }
};

struct Grid {
    Grid()
    {
        grid.resize(360, 240);
        // "Sample" holds the component's properties, "Details" the rest of them.
        top = grid.AddRow(nullptr, QStringLiteral("Sample"), Proxy("Caption"));
        caption = top;
        count = grid.AddRow(top, QStringLiteral("Count"), Proxy("Count"));
        shade = grid.AddRow(top, QStringLiteral("Shade"), Proxy("Shade"));
        size = grid.AddRow(top, QStringLiteral("Size"), Proxy("Size"));
        details = grid.AddRow(nullptr, QStringLiteral("Details"), Proxy("Version"));
        broken = grid.AddRow(details, QStringLiteral("Broken"), Proxy("Broken"));
        grid.OnValueChanged = [this](TTreeGrid *, TItemProxy *p) { changed.push_back(p); };
        grid.show();
        grid.activateWindow();
        Settle();
    }
    TItemProxy *Proxy(const char *name)
    {
        auto *proxy = new TCountedProxy(&sample, GetPropInfo(&sample, QString::fromLatin1(name)));
        proxy->OnChange = [this](TItemProxy *p) { grid.DoValueChanged(p); };
        return proxy;
    }
    void Select(QTreeWidgetItem *row)
    {
        grid.setCurrentItem(row);
        editor()->setFocus();
        Settle();
    }
    TAgileMultiEdit *editor() const { return grid.Editor(); }
    void Type(const QString &text)
    {
        editor()->selectAll();
        KeyClicks(editor(), text);
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    TGridSample sample{nullptr};
    TTreeGrid grid;
    QTreeWidgetItem *top, *caption, *count, *shade, *size, *details, *broken;
    std::vector<TItemProxy *> changed;
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(TreeGrid, SplitPosKeepsBothColumnsAtLeastFortyPixels)
{
    Grid g;
    const int width = g.grid.viewport()->width();
    struct Case {
        int asked, stored;
    } cases[] = {{10, 40},
                 {39, 40},
                 {40, 40},
                 {150, 150},
                 {width - 40, width - 40},
                 {width - 39, width - 40},
                 {width + 500, width - 40}};
    for (const Case &c : cases) {
        g.grid.SetSplitPos(c.asked);
        EXPECT_EQ(g.grid.SplitPos(), c.stored) << "asked " << c.asked;
    }
}

TEST(TreeGrid, SettingTheSameSplitPosRepaintsNothing)
{
    Grid g;
    g.grid.SetSplitPos(120);
    Grid::Settle();
    PaintCounter counter;
    g.grid.viewport()->installEventFilter(&counter);
    g.grid.SetSplitPos(120);
    Grid::Settle();
    EXPECT_EQ(counter.paints, 0);
    g.grid.SetSplitPos(10); // clamps to 40: a change
    Grid::Settle();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(g.grid.SplitPos(), 40);
}

TEST(TreeGrid, AfterUpdateFiresOnceWhenTheOutermostBracketEnds)
{
    Grid g;
    g.grid.setCurrentItem(g.count);
    int fired = 0;
    QTreeWidgetItem *reported = nullptr;
    g.grid.AfterUpdate = [&](TTreeGrid *, QTreeWidgetItem *row) {
        ++fired;
        reported = row;
    };
    const int locks = UpdateLockCount();
    g.grid.BeginUpdate();
    g.grid.BeginUpdate();
    EXPECT_TRUE(g.grid.IsUpdating());
    EXPECT_EQ(UpdateLockCount(), locks + 1);
    g.grid.EndUpdate();
    EXPECT_EQ(fired, 0);
    g.grid.EndUpdate();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(reported, g.count);
    EXPECT_EQ(UpdateLockCount(), locks);
    EXPECT_FALSE(g.grid.IsUpdating());
}

TEST(TreeGrid, AnUnmatchedEndUpdateLeavesEverythingAsItWas)
{
    Grid g;
    int fired = 0;
    g.grid.AfterUpdate = [&](TTreeGrid *, QTreeWidgetItem *) { ++fired; };
    LockUpdates(); // a lock held by someone else must survive the stray end
    const int locks = UpdateLockCount();
    g.grid.EndUpdate();
    EXPECT_EQ(g.grid.UpdateCount(), 0);
    EXPECT_EQ(UpdateLockCount(), locks);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(g.grid.viewport()->updatesEnabled());
    UnlockUpdates();
    // Brackets still work afterwards.
    g.grid.BeginUpdate();
    g.grid.EndUpdate();
    EXPECT_EQ(fired, 1);
}

TEST(TreeGrid, EditorShowsTheSelectedRowsValueInTheValueCell)
{
    Grid g;
    g.Select(g.count);
    ASSERT_TRUE(g.editor()->isVisible());
    EXPECT_EQ(g.editor()->text(), QStringLiteral("3"));
    EXPECT_EQ(g.editor()->geometry().left(), g.grid.SplitPos() + 3);
    EXPECT_EQ(g.grid.GetSelectedPath(QStringLiteral("\\")), QStringLiteral("Sample\\Count"));
    g.grid.SetSplitPos(150);
    EXPECT_EQ(g.editor()->geometry().left(), 153);
    g.Select(g.details);
    EXPECT_TRUE(g.editor()->isReadOnly()) << "a property without a setter";
    EXPECT_EQ(g.editor()->text(), QStringLiteral("7"));
    g.grid.Clear();
    EXPECT_TRUE(g.grid.IsEmpty());
    EXPECT_FALSE(g.editor()->isVisible());
    EXPECT_EQ(g.grid.GetSelectedPath(QStringLiteral("\\")), QString());
}

TEST(TreeGrid, EnterExpandsWithoutCommitting)
{
    Grid g;
    g.grid.collapseAll();
    g.Select(g.caption);
    g.Type(QStringLiteral("Invoices"));
    KeyClick(g.editor(), Qt::Key_Return);
    EXPECT_TRUE(g.top->isExpanded());
    EXPECT_EQ(g.sample.Caption, QStringLiteral("Orders"));
    EXPECT_TRUE(g.editor()->isModified());
    EXPECT_TRUE(g.changed.empty());
    KeyClick(g.editor(), Qt::Key_Return);
    EXPECT_FALSE(g.top->isExpanded());
}

TEST(TreeGrid, UpDownAndLeavingCommitEscReverts)
{
    struct Case {
        const char *how;
        std::function<void(Grid &)> act;
        bool commits;
    } cases[] = {
        {"Down", [](Grid &g) { KeyClick(g.editor(), Qt::Key_Down); }, true},
        {"Up", [](Grid &g) { KeyClick(g.editor(), Qt::Key_Up); }, true},
        {"leaving",
         [](Grid &g) {
             QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
             QApplication::sendEvent(g.editor(), &out);
         },
         true},
        {"another row", [](Grid &g) { g.grid.setCurrentItem(g.size); }, true},
        {"Esc", [](Grid &g) { KeyClick(g.editor(), Qt::Key_Escape); }, false},
    };
    for (const Case &c : cases) {
        Grid g;
        g.grid.expandAll();
        g.Select(g.count);
        g.Type(QStringLiteral("12"));
        c.act(g);
        EXPECT_EQ(g.sample.Count(), c.commits ? 12 : 3) << c.how;
        EXPECT_EQ(g.changed.size(), c.commits ? 1u : 0u) << c.how;
        if (!c.commits) {
            EXPECT_EQ(g.editor()->text(), QStringLiteral("3")) << c.how;
            EXPECT_FALSE(g.editor()->isModified()) << c.how;
        }
    }
    Grid g;
    g.grid.expandAll();
    g.Select(g.count);
    g.Type(QStringLiteral("12"));
    KeyClick(g.editor(), Qt::Key_Down);
    EXPECT_EQ(g.grid.currentItem(), g.shade) << "the grid moved on after the commit";
}

TEST(TreeGrid, ARefusedValueKeepsTheTypedTextAndPropagates)
{
    struct Case {
        const char *typed;
    } cases[] = {{"-5"}, {"many"}};
    for (const Case &c : cases) {
        Grid g;
        g.grid.expandAll();
        g.Select(g.count);
        g.Type(QString::fromLatin1(c.typed));
        EXPECT_THROW(g.editor()->Commit(), Exception) << c.typed;
        EXPECT_EQ(g.sample.Count(), 3);
        EXPECT_EQ(g.editor()->text(), QString::fromLatin1(c.typed));
        EXPECT_TRUE(g.editor()->isModified());
        EXPECT_FALSE(g.grid.IsCommitting());
        EXPECT_TRUE(g.changed.empty());
        // Once corrected, the same editor commits.
        g.Type(QStringLiteral("4"));
        g.editor()->Commit();
        EXPECT_EQ(g.sample.Count(), 4);
    }
}

TEST(TreeGrid, AnUnreadableValueShowsErrorAndItsProxyIsFreed)
{
    Grid g;
    g_proxiesFreed = 0;
    EXPECT_NE(TTreeGrid::ProxyOf(g.broken), nullptr);
    g.grid.expandAll();
    const QImage picture = g.grid.grab().toImage(); // paints the unreadable row
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(TTreeGrid::ProxyOf(g.broken), nullptr);
    EXPECT_EQ(g_proxiesFreed, 1);
    EXPECT_EQ(g.grid.ValueText(g.broken), QStringLiteral("<<ERROR>>"));
    // Painting again does not raise and frees nothing more.
    g.grid.grab();
    EXPECT_EQ(g_proxiesFreed, 1);
    // A row made without a proxy shows the same.
    QTreeWidgetItem *bare = g.grid.AddRow(nullptr, QStringLiteral("Bare"), nullptr);
    EXPECT_EQ(g.grid.ValueText(bare), QStringLiteral("<<ERROR>>"));
    // The others are freed with their rows, each once.
    g.grid.Clear();
    EXPECT_EQ(g_proxiesFreed, 6);
}

TEST(TreeGrid, SelectingAnUnreadableRowShowsErrorAndFreesItsProxy)
{
    Grid g;
    g.grid.expandAll();
    g_proxiesFreed = 0;
    g.grid.setCurrentItem(g.broken); // before any painting of the row
    EXPECT_EQ(g.editor()->Proxy(), nullptr);
    EXPECT_TRUE(g.editor()->isReadOnly());
    EXPECT_EQ(g_proxiesFreed, 1);
}

TEST(TreeGrid, DeletingTheEditedRowDropsTheEditorsProxy)
{
    Grid g;
    g.grid.expandAll();
    g.Select(g.count);
    g.Type(QStringLiteral("9"));
    g_proxiesFreed = 0;
    delete g.top; // takes Count with it
    Grid::Settle();
    EXPECT_EQ(g_proxiesFreed, 4);
    EXPECT_EQ(g.editor()->Proxy(), nullptr);
    EXPECT_EQ(g.sample.Count(), 3) << "nothing written through a freed proxy";
    g.Select(g.details);
    EXPECT_EQ(g.editor()->text(), QStringLiteral("7"));
}

TEST(TreeGrid, DropDownShowsEightRowsAtMost)
{
    struct Case {
        QTreeWidgetItem *Grid::*row;
        int values, rows;
    } cases[] = {{&Grid::shade, 10, 8}, {&Grid::size, 3, 3}};
    for (const Case &c : cases) {
        Grid g;
        g.grid.expandAll();
        g.Select(g.*c.row);
        ASSERT_EQ(g.editor()->EditStyle(), TItemProxy::ekList);
        KeyClick(g.editor(), Qt::Key_Down, Qt::AltModifier);
        Grid::Settle();
        TPopupListbox *list = g.editor()->PickList();
        ASSERT_TRUE(g.editor()->ListVisible());
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(list->count(), c.values);
        EXPECT_EQ(list->height(), list->ItemHeight() * c.rows + 4);
        EXPECT_TRUE(list->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(list->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_EQ(QApplication::focusWidget(), g.editor()) << "the editor keeps the focus";
        EXPECT_EQ(list->currentItem()->text(), c.values == 3 ? "Medium" : "Blue");
        // The last row shown is row rows-1.
        const int viewHeight = list->viewport()->height();
        EXPECT_LE(list->visualItemRect(list->item(c.rows - 1)).bottom(), viewHeight);
        if (c.values > c.rows) {
            EXPECT_GE(list->visualItemRect(list->item(c.rows)).top(), viewHeight);
        }
    }
}

TEST(TreeGrid, ChoosingFromTheListTakesTheValueOnlyWhenAccepted)
{
    Grid g;
    g.grid.expandAll();
    g.Select(g.shade);
    KeyClick(g.editor(), Qt::Key_Down, Qt::AltModifier);
    KeyClick(g.editor(), Qt::Key_Down); // forwarded to the list: Bronze
    KeyClick(g.editor(), Qt::Key_Escape);
    EXPECT_FALSE(g.editor()->ListVisible());
    EXPECT_EQ(g.editor()->text(), QStringLiteral("Blue"));
    KeyClick(g.editor(), Qt::Key_Down, Qt::AltModifier);
    KeyClick(g.editor(), Qt::Key_Down);
    KeyClick(g.editor(), Qt::Key_Return);
    EXPECT_FALSE(g.editor()->ListVisible());
    EXPECT_EQ(g.editor()->text(), QStringLiteral("Bronze"));
    EXPECT_EQ(g.sample.Shade, Blue) << "taken into the text, not yet written";
    KeyClick(g.editor(), Qt::Key_Up);
    EXPECT_EQ(g.sample.Shade, Bronze);
}

TEST(TreeGrid, TypeAheadSearchRestartsAfterTwoSeconds)
{
    Grid g;
    g.grid.expandAll();
    g.Select(g.shade);
    KeyClick(g.editor(), Qt::Key_Down, Qt::AltModifier);
    TPopupListbox *list = g.editor()->PickList();
    qint64 now = 100000;
    list->TickCount = [&] { return now; };
    struct Step {
        qint64 after;
        QChar key;
        const char *search, *selected;
    } steps[] = {
        {0, u'a', "a", "Amber"},    {1500, u'z', "az", "Azure"}, // within 2 s: "az"
        {2500, u'b', "b", "Beige"}, {2000, u'l', "bl", "Black"}, // exactly 2 s still counts
        {2001, u'u', "u", "Black"},                              // nothing starts with "u"
        {10, u'c', "uc", "Black"},  {3000, u'C', "C", "Coral"},
    };
    for (const Step &s : steps) {
        now += s.after;
        KeyClicks(g.editor(), QString(s.key));
        EXPECT_EQ(list->SearchText(), QString::fromLatin1(s.search)) << s.search;
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(), QString::fromLatin1(s.selected)) << s.search;
    }
    KeyClick(g.editor(), Qt::Key_Return);
    EXPECT_EQ(g.editor()->text(), QStringLiteral("Coral"));
}

TEST(TreeGrid, EmptyValueListIsAskedAgainAtEveryDropDown)
{
    class TLateValues : public TItemProxy {
    public:
        void SetText(const QString &t) override { value = t; }
        QString GetText() const override { return value; }
        void GetValues(TStrings &list) const override
        {
            ++asked;
            if (asked > 1) list.Add(QStringLiteral("Later"));
        }
        QString value;
        mutable int asked = 0;
    };
    Grid g;
    auto *proxy = new TLateValues;
    proxy->EditKind = TItemProxy::ekList;
    QTreeWidgetItem *row = g.grid.AddRow(nullptr, QStringLiteral("Late"), proxy);
    g.Select(row);
    g.editor()->DropDown();
    EXPECT_EQ(g.editor()->PickList()->count(), 0);
    g.editor()->CloseUp(false);
    g.editor()->DropDown();
    EXPECT_EQ(g.editor()->PickList()->count(), 1);
    g.editor()->CloseUp(false);
    g.editor()->DropDown();
    EXPECT_EQ(proxy->asked, 2) << "a filled list is not asked again";
}

QTreeWidgetItem *Find(TTreeGrid &grid, const QString &path)
{
    QTreeWidgetItem *found = nullptr;
    for (const QString &text : path.split(u'/')) {
        const int n = found ? found->childCount() : grid.topLevelItemCount();
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem *r = found ? found->child(i) : grid.topLevelItem(i);
            if (r->text(0) == text) next = r;
        }
        found = next;
    }
    return found;
}

void Fill(TTreeGrid &grid, const QStringList &paths)
{
    for (const QString &path : paths) {
        const int cut = path.lastIndexOf(u'/');
        grid.AddRow(cut < 0 ? nullptr : Find(grid, path.left(cut)), path.mid(cut + 1), nullptr);
    }
}

TEST(TreeGrid, ExpanderStreamHoldsACountAndAByteARow)
{
    TTreeGrid grid;
    Fill(grid, {"Font", "Font/Style", "Font/Style/Bold", "Margins", "Margins/Left"});
    Find(grid, "Font")->setExpanded(true);
    Find(grid, "Font/Style")->setExpanded(true);
    grid.setCurrentItem(Find(grid, "Font/Style/Bold"));
    TExpander expander(TGridSample::StaticClassInfo());
    expander.Save(&grid);
    EXPECT_EQ(expander.States(), QByteArray("\x05\x00\x00\x00\x01\x01\x00\x00\x00", 9));
    EXPECT_EQ(expander.SelectedPath(), QStringList({"Font", "Style", "Bold"}));
}

TEST(TreeGrid, RestoreFollowsThePathToTheDeepestRowFound)
{
    struct Case {
        QStringList rows;
        const char *selected;
    } cases[] = {
        {{"Font", "Font/Style", "Font/Style/Bold", "Margins"}, "Font/Style/Bold"},
        {{"font", "font/STYLE", "font/STYLE/bold"}, "font/STYLE/bold"}, // any case
        {{"Font", "Font/Size", "Margins"}, "Font"},                     // second level gone
        {{"Font", "Font/Style", "Margins"}, "Font/Style"},
        {{"Margins", "Colour"}, "Margins"}, // nothing of the path: the first row
    };
    TTreeGrid saved;
    Fill(saved, {"Font", "Font/Style", "Font/Style/Bold", "Margins"});
    Find(saved, "Font")->setExpanded(true);
    Find(saved, "Font/Style")->setExpanded(true);
    saved.setCurrentItem(Find(saved, "Font/Style/Bold"));
    TExpander expander(TGridSample::StaticClassInfo());
    expander.Save(&saved);
    for (const Case &c : cases) {
        TTreeGrid grid;
        Fill(grid, c.rows);
        expander.Restore(&grid);
        EXPECT_EQ(grid.currentItem(), Find(grid, QString::fromLatin1(c.selected))) << c.selected;
    }
    // Expansion comes back for as many rows as both have.
    TTreeGrid grid;
    Fill(grid, {"Font", "Font/Style", "Font/Style/Bold", "Margins", "Margins/Left"});
    expander.Restore(&grid);
    EXPECT_TRUE(Find(grid, "Font")->isExpanded());
    EXPECT_TRUE(Find(grid, "Font/Style")->isExpanded());
    EXPECT_FALSE(Find(grid, "Margins")->isExpanded());
}

TEST(TreeGrid, TreeManRemembersTheLayoutPerClass)
{
    TGridSample sample(nullptr);
    TComponent other(nullptr);
    TTreeGrid grid;
    Fill(grid, {"A", "A/B", "C", "C/D"});
    grid.LayoutMan().RememberLayout(nullptr);
    EXPECT_EQ(grid.LayoutMan().Count(), 0) << "nothing for no object";
    grid.setCurrentItem(Find(grid, "A/B"));
    grid.LayoutMan().RememberLayout(&sample);
    grid.setCurrentItem(Find(grid, "C/D"));
    grid.LayoutMan().RememberLayout(&other);
    EXPECT_EQ(grid.LayoutMan().Count(), 2);
    grid.setCurrentItem(Find(grid, "C"));
    grid.LayoutMan().RestoreLayout(&sample);
    EXPECT_EQ(grid.currentItem(), Find(grid, "A/B"));
    grid.LayoutMan().RestoreLayout(&other);
    EXPECT_EQ(grid.currentItem(), Find(grid, "C/D"));
    TTreeGrid fresh;
    Fill(fresh, {"X", "Y"});
    fresh.LayoutMan().RestoreLayout(&sample);
    EXPECT_EQ(fresh.currentItem(), Find(fresh, "X")) << "no layout known: the first row";
}

TEST(TreeGrid, ScreenshotWithTheDropDownOpen)
{
    Grid g;
    g.grid.expandAll();
    g.grid.SetSplitPos(140);
    g.Select(g.shade);
    KeyClick(g.editor(), Qt::Key_Down, Qt::AltModifier);
    Grid::Settle();
    TPopupListbox *list = g.editor()->PickList();
    ASSERT_TRUE(list->isVisible());
    QImage picture(g.grid.width(), g.grid.height() + list->height(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawPixmap(0, 0, g.grid.grab());
    p.drawPixmap(g.grid.mapFromGlobal(list->pos()), list->grab());
    p.end();
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("tree_grid_dropdown.png")));
}

} // namespace
