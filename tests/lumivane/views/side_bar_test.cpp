// The side bar's buttons, captions, selection and keys, and the focus panel's colours.

#include "lumivane/views/side_bar.h"

#include "views_fixture.h"

#include "lumivane/model/settings/settings.h"
#include "tests/screenshots.h"

#include <QScrollBar>

namespace {

// Drives a TSideBar with made-up node pointers and compares what it shows and reports with the
// index hidden in each pointer. The pointers lead to no object, so the tests hold only while the
// bar treats a node as a plain key. OnGetCaption turns a pointer back into its index, so a
// button's text proves which node it stands for. OnSelect gathers the nodes reported to the owner,
// which tells a user's click from a selection made in code. The focus panel is tested apart from
// the bar, through the two colours it hands back.
TProtoNode *FakeNode(int i)
{
    // The base keeps index 0 away from null and the step of 16 keeps the pointers distinct:
    // FakeNode(3) is 0x1030, and (0x1030 - 0x1000) / 16 gives 3 back.
    return reinterpret_cast<TProtoNode *>(quintptr(0x1000 + 16 * i));
}

TEST(SideBar, CaptionsSplitIntoTwoLines)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels, not points, keeps the measured widths independent of the screen's DPI.
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    EXPECT_EQ(TSideBar::SplitCaption(QStringLiteral("Short"), fm), QStringLiteral("Short"));
    // Thirty characters without a space: the split cannot wait for a word's end, and the rest is
    // still too long for the second line.
    const QString long30 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    const QString shown = TSideBar::SplitCaption(long30, fm);
    const QStringList lines = shown.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_LE(fm.horizontalAdvance(lines[0]), TSideBar::kButtonWidth - 5);
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("..."))) << shown.toStdString();
    EXPECT_TRUE(long30.startsWith(lines[0]));
}

TEST(SideBar, ButtonsSelectionAndKeys)
{
    TSideBar bar;
    bar.resize(120, 400);
    QList<TProtoNode *> selected;
    bar.OnSelect = [&](TProtoNode *node) { selected << node; };
    bar.OnGetCaption = [](TProtoNode *node, QString &caption, QString &) {
        caption = QStringLiteral("Node %1").arg((quintptr(node) - 0x1000) / 16);
    };
    for (int i = 0; i < 4; ++i) bar.AddNode(FakeNode(i));
    ASSERT_EQ(bar.Buttons().size(), 4u);
    EXPECT_EQ(bar.Buttons()[2]->text(), QStringLiteral("Node 2"));
    EXPECT_EQ(bar.Buttons()[0]->pos(), QPoint(3, 2));
    // Buttons stand 71 pixels apart, so the second is at 2 + 71 = 73; PlaceTop below counts the
    // same step as a button's height plus one.
    EXPECT_EQ(bar.Buttons()[1]->pos(), QPoint(3, 73));

    bar.Buttons()[1]->click();
    EXPECT_EQ(selected, QList<TProtoNode *>{FakeNode(1)});
    EXPECT_EQ(bar.SelectedButton(), bar.Buttons()[1]);
    bar.SelectNode(FakeNode(3));
    EXPECT_EQ(bar.SelectedButton(), bar.Buttons()[3]);
    EXPECT_EQ(selected.size(), 1) << "selecting in code raises nothing";

    // The keys start from the button selected in code, number 3, and wrap round at both ends.
    KeyClick(&bar, Qt::Key_Down); // from the last to the first
    EXPECT_EQ(bar.HotButton(), bar.Buttons()[0]);
    KeyClick(&bar, Qt::Key_Up);
    EXPECT_EQ(bar.HotButton(), bar.Buttons()[3]);
    KeyClick(&bar, Qt::Key_Home);
    KeyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(selected.last(), FakeNode(0));

    // Return has just selected node 0, so this removal must also drop the bar's pointer to the
    // selected button.
    bar.RemoveNode(FakeNode(0));
    EXPECT_EQ(bar.SelectedButton(), nullptr) << "the selected button went";
    EXPECT_EQ(bar.Buttons().size(), 3u);
    EXPECT_EQ(bar.Buttons()[0]->pos(), QPoint(3, 2)) << "restacked";
    bar.Clear();
    EXPECT_TRUE(bar.IsEmpty());
}

// The button made for the place at that height of the bar's column; null where none is made.
TSideButton *MadeButtonAt(TSideBar &bar, int y)
{
    // The point is in the column's coordinates, so the scroll position does not matter. The cast
    // gives null both for an empty place and for a child of another class.
    return dynamic_cast<TSideButton *>(
        bar.widget()->childAt(QPoint(TSideBar::kSideMargin + 10, y)));
}

// The top edge of a place, whether or not a button is made there: place 1 is at 2 + 71 = 73, place
// 5000 at 2 + 5000 * 71 = 355002.
int PlaceTop(int index)
{
    return TSideBar::kTopMargin + index * (TSideBar::kButtonHeight + 1);
}

// A bar of many folders makes only the buttons it shows; the others come, with their caption,
// place and click, when their place is scrolled to, they are selected or reached by key.
TEST(SideBar, ButtonsAreMadeWhenTheirPlacesShow)
{
    constexpr int kCount = 10000;
    TSideBar bar;
    bar.resize(120, 400);
    QList<TProtoNode *> selected;
    bar.OnSelect = [&](TProtoNode *node) { selected << node; };
    bar.OnGetCaption = [](TProtoNode *node, QString &caption, QString &) {
        const quintptr i = (quintptr(node) - 0x1000) / 16;
        // The ampersand makes Z an accelerator, and no other caption has one, so Alt+Z can only
        // mean node 7777.
        caption = i == 7777 ? QStringLiteral("&Zeta") : QStringLiteral("Node %1").arg(i);
    };
    bar.show();
    for (int i = 0; i < kCount; ++i) bar.AddNode(FakeNode(i));
    QCoreApplication::processEvents();
    // Counts the button widgets that exist at the moment of the call, while Count() tells the
    // number of nodes.
    const auto made = [&] { return bar.widget()->findChildren<TSideButton *>().size(); };

    EXPECT_EQ(bar.Count(), kCount);
    EXPECT_EQ(bar.widget()->height(), PlaceTop(kCount) + TSideBar::kTopMargin)
        << "the column has room for every button";
    // A view 400 pixels high touches six or seven places of 71 pixels; the limit leaves a little
    // room beyond that.
    EXPECT_LE(made(), 10) << "only the shown places have buttons";
    ASSERT_NE(MadeButtonAt(bar, PlaceTop(1) + 5), nullptr);
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(1) + 5)->text(), QStringLiteral("Node 1"));
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(5000) + 5), nullptr);

    // Scrolled to, a place gets its button, in its place, with its caption and its click.
    bar.verticalScrollBar()->setValue(PlaceTop(5000));
    TSideButton *middle = MadeButtonAt(bar, PlaceTop(5000) + 5);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->Node(), FakeNode(5000));
    EXPECT_EQ(middle->text(), QStringLiteral("Node 5000"));
    EXPECT_EQ(middle->pos(), QPoint(3, PlaceTop(5000)));
    EXPECT_TRUE(middle->isVisible());
    // Place 5004 begins 4 * 71 = 284 pixels below the top of the view, still inside its 400.
    ASSERT_NE(MadeButtonAt(bar, PlaceTop(5004) + 5), nullptr) << "every place in view";
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(5004) + 5)->text(), QStringLiteral("Node 5004"));
    ClickAt(middle, QPoint(20, 20));
    EXPECT_EQ(selected, QList<TProtoNode *>{FakeNode(5000)});
    EXPECT_EQ(bar.SelectedButton(), middle);
    SaveScreenshot(bar.grab(), QStringLiteral("folder_bar_scrolled.png"));

    // Selected in code, a node far below gets its button pressed and scrolled into view.
    bar.SelectNode(FakeNode(9000));
    TSideButton *far = bar.SelectedButton();
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->Node(), FakeNode(9000));
    EXPECT_EQ(far->text(), QStringLiteral("Node 9000"));
    EXPECT_TRUE(far->isChecked());
    EXPECT_FALSE(middle->isChecked());
    EXPECT_TRUE(middle->autoRaise()) << "the button left is flat again";
    // The two checks together ask for the whole button in view: its top not above the view and its
    // bottom not below it.
    const int top = bar.verticalScrollBar()->value();
    EXPECT_LE(top, far->y());
    EXPECT_GE(top + bar.viewport()->height(), far->y() + far->height());
    EXPECT_NE(MadeButtonAt(bar, top + 1), nullptr) << "the places around it show theirs";
    EXPECT_EQ(selected.size(), 1) << "selecting in code raises nothing";

    // Reached by key: the last one, and the accelerator of one never shown.
    KeyClick(&bar, Qt::Key_End);
    ASSERT_NE(bar.HotButton(), nullptr);
    EXPECT_EQ(bar.HotButton()->Node(), FakeNode(kCount - 1));
    EXPECT_EQ(bar.HotButton()->text(), QStringLiteral("Node %1").arg(kCount - 1));
    // With no button at that place yet, the accelerator cannot be found on an existing button; the
    // bar has to find it by the node's caption.
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(7777) + 5), nullptr);
    KeyClick(&bar, Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_EQ(selected.last(), FakeNode(7777));
    ASSERT_NE(bar.SelectedButton(), nullptr);
    EXPECT_EQ(bar.SelectedButton()->text(), QStringLiteral("&Zeta"));
    EXPECT_EQ(bar.SelectedButton()->pos(), QPoint(3, PlaceTop(7777)));
    EXPECT_LE(made(), 60) << "still far fewer buttons than folders";

    // Removing a node restacks to the top, where the buttons show the nodes that moved up.
    bar.RemoveNode(FakeNode(0));
    EXPECT_EQ(bar.Count(), kCount - 1);
    ASSERT_NE(MadeButtonAt(bar, PlaceTop(0) + 5), nullptr);
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(0) + 5)->Node(), FakeNode(1));
    EXPECT_EQ(MadeButtonAt(bar, PlaceTop(3) + 5)->Node(), FakeNode(4));
    // Every node after the removed one moves up a place, so place 3 shows node 4, and the selected
    // button of node 7777 follows to place 7776.
    EXPECT_EQ(bar.SelectedButton()->pos(), QPoint(3, PlaceTop(7776)));
    bar.Clear();
    EXPECT_TRUE(bar.IsEmpty());
    // No events are handled between Clear and this count, so the buttons must be gone at once; a
    // deleteLater would still leave them among the children.
    EXPECT_EQ(made(), 0);
}

TEST(FocusPan, ColoursWithAndWithoutASetup)
{
    TFocusPan pan;
    QColor back, text;
    pan.StateColors(back, text);
    EXPECT_EQ(back, ColorToQColor(clBtnFace));
    EXPECT_EQ(text, QColor(Qt::black));
    pan.SetFocused(true);
    pan.StateColors(back, text);
    EXPECT_EQ(back, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(text, QColor(Qt::white));

    TFrameBarSetup setup;
    setup.SetActiveColor(clNavy);
    // The panel is still focused and an active colour is set, yet with the scheme off the plain
    // colour must win.
    setup.SetUseColorScheme(false);
    pan.SetSetup(&setup);
    pan.StateColors(back, text);
    EXPECT_EQ(back, ColorToQColor(setup.Color())) << "no colour scheme: the plain colours";
    // The setup is changed without another SetSetup, so StateColors has to read it afresh at each
    // call.
    setup.SetUseColorScheme(true);
    pan.StateColors(back, text);
    EXPECT_EQ(back, QColor(0, 0, 0x80));
}

} // namespace
