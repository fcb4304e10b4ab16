// The side bar's buttons, captions, selection and keys, and the focus panel's colours.

#include "lumivane/views/side_bar.h"

#include "views_fixture.h"

#include "lumivane/model/settings/settings.h"

namespace {

TProtoNode *FakeNode(int i)
{
    return reinterpret_cast<TProtoNode *>(quintptr(0x1000 + 16 * i));
}

TEST(SideBar, CaptionsSplitIntoTwoLines)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    EXPECT_EQ(TSideBar::SplitCaption(QStringLiteral("Short"), fm), QStringLiteral("Short"));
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
    EXPECT_EQ(bar.Buttons()[1]->pos(), QPoint(3, 73));

    bar.Buttons()[1]->click();
    EXPECT_EQ(selected, QList<TProtoNode *>{FakeNode(1)});
    EXPECT_EQ(bar.SelectedButton(), bar.Buttons()[1]);
    bar.SelectNode(FakeNode(3));
    EXPECT_EQ(bar.SelectedButton(), bar.Buttons()[3]);
    EXPECT_EQ(selected.size(), 1) << "selecting in code raises nothing";

    KeyClick(&bar, Qt::Key_Down); // from the last to the first
    EXPECT_EQ(bar.HotButton(), bar.Buttons()[0]);
    KeyClick(&bar, Qt::Key_Up);
    EXPECT_EQ(bar.HotButton(), bar.Buttons()[3]);
    KeyClick(&bar, Qt::Key_Home);
    KeyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(selected.last(), FakeNode(0));

    bar.RemoveNode(FakeNode(0));
    EXPECT_EQ(bar.SelectedButton(), nullptr) << "the selected button went";
    EXPECT_EQ(bar.Buttons().size(), 3u);
    EXPECT_EQ(bar.Buttons()[0]->pos(), QPoint(3, 2)) << "restacked";
    bar.Clear();
    EXPECT_TRUE(bar.IsEmpty());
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
    setup.SetUseColorScheme(false);
    pan.SetSetup(&setup);
    pan.StateColors(back, text);
    EXPECT_EQ(back, ColorToQColor(setup.Color())) << "no colour scheme: the plain colours";
    setup.SetUseColorScheme(true);
    pan.StateColors(back, text);
    EXPECT_EQ(back, QColor(0, 0, 0x80));
}

} // namespace
