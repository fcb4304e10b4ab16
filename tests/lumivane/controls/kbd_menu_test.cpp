/*
 * Drives the keyboard layout menu and the free functions that switch layouts, then a combo box
 * that lists a data set's fields, then the pictures made for a dragged list row. The layout tests
 * install a double in place of the desktop back end, set its Group or CapsOn, call the code and
 * read the same members back. That back end is shared by the whole program, so the fixture puts
 * the earlier one back after each test. The field and drag tests work on real data sets and a real
 * list widget and need no double.
 */
#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/kbd_menu.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "tests/layout_backend_double.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// TearDown runs even when an ASSERT ends a test early, so the tests need no clean-up of their own.
// A test added here has to pass previous to Install, otherwise TearDown hands a null pointer to
// ReplaceDesktopBackEnd.
class KBDMenuTest : public ::testing::Test {
protected:
    void TearDown() override { ReplaceDesktopBackEnd(std::move(previous)); }

    std::unique_ptr<TDesktopBackEnd> previous;
};

// Separators are left out, so an index here can differ from one in menu.actions(): entries A,
// separator, B give {A, B}, where B is caption 1 but action 2.
QStringList Captions(const QMenu &menu)
{
    QStringList captions;
    for (QAction *action : menu.actions())
        if (!action->isSeparator()) captions << action->text();
    return captions;
}

TEST_F(KBDMenuTest, ListsTheLayoutsSortedWithTheCurrentOneChecked)
{
    // A layout's group number is its place in this list: Russian 0, German 1, English 2. The order
    // is deliberately not alphabetical, so group numbers and menu positions differ.
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install({{QStringLiteral("ru"), QStringLiteral("Russian")},
                                       {QStringLiteral("de"), QStringLiteral("German")},
                                       {QStringLiteral("us"), QStringLiteral("English (US)")}},
                                      previous);
    desktop->Group = 1;
    TKBDMenu menu;
    menu.Rebuild();
    EXPECT_EQ(Captions(menu), (QStringList{QStringLiteral("English (US)"), QStringLiteral("German"),
                                           QStringLiteral("Russian")}));
    QStringList checked;
    // Gathers the checked captions instead of asking German alone, so a second check mark would
    // fail the test too.
    for (QAction *action : menu.actions())
        if (action->isChecked()) checked << action->text();
    EXPECT_EQ(checked, QStringList{QStringLiteral("German")});
    // No bus: no "Properties".
    EXPECT_EQ(menu.findChild<QAction *>(QStringLiteral("KBDProperties")), nullptr);

    // Choosing a layout locks its group.
    menu.actions().at(2)->trigger();
    // The action at position 2 is Russian, which was installed first and is group 0. Taking the
    // menu position for the group would give 2 here.
    EXPECT_EQ(desktop->Group, 0);
    // The name is the language identifier 0x0419 written as eight hexadecimal digits.
    EXPECT_EQ(CurrentLayoutName(), QStringLiteral("00000419"));
    EXPECT_EQ(LayoutLangAbbr(), QStringLiteral("RU"));

    // The current layout has changed since the actions were made, so they are built again before
    // the picture is taken.
    menu.Rebuild();
    menu.popup(QPoint(100, 100));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(menu.grab(), QStringLiteral("kbd_menu.png")));
    // Samples the middle of the first kGlyphWidth columns and a point just past them: green on the
    // left, dark blue on the right. The pixmap becomes an image first because a QPixmap gives no
    // access to single pixels.
    const QImage glyph = menu.ItemGlyph(QStringLiteral("RU"), true).toImage();
    EXPECT_EQ(glyph.pixelColor(TKBDMenu::kGlyphWidth / 2, glyph.height() / 2), QColor(0, 255, 0));
    EXPECT_EQ(glyph.pixelColor(TKBDMenu::kGlyphWidth + 1, 3), QColor(0, 0, 0x80));
    menu.close();
}

TEST_F(KBDMenuTest, ACodePageActivatesTheFirstLayoutWhoseLanguageUsesIt)
{
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install({{QStringLiteral("us"), QStringLiteral("English (US)")},
                                       {QStringLiteral("de"), QStringLiteral("German")},
                                       {QStringLiteral("ru"), QStringLiteral("Russian")}},
                                      previous);
    // The rows share desktop->Group and run in order. The 1253 and 0 rows expect group 1 only
    // because the 850 row left German active, so moving a row can change what the later ones must
    // expect.
    const struct {
        int CodePage;
        bool Found;
        int Group;
    } cases[] = {
        {1251, true, 2},  // Russian's ANSI code page
        {866, true, 2},   // and its OEM one
        {1252, true, 0},  // English comes before German
        {850, true, 1},   // German's OEM code page, not English's (437)
        {1253, false, 1}, // Greek is not loaded: the layout stays
        {0, false, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ActivateLayoutForCodePage(c.CodePage), c.Found) << c.CodePage;
        EXPECT_EQ(desktop->Group, c.Group) << c.CodePage;
    }
    EXPECT_TRUE(LanguageUsesCodePage(0x0419, 1251));
    EXPECT_FALSE(LanguageUsesCodePage(0x0419, 1252));
    // The low ten bits of a language identifier hold the primary language: 0x0809 and 0x0409 both
    // give 0x09, so British English matches as US English does.
    EXPECT_TRUE(LanguageUsesCodePage(0x0809, 1252)) << "any English";
}

TEST_F(KBDMenuTest, WithOneLayoutNothingPopsUp)
{
    TLayoutBackEndDouble::Install({}, previous);
    EXPECT_FALSE(HasSeveralLayouts());
    // An empty list from the back end still yields one layout, so callers can count on a current
    // one.
    EXPECT_EQ(LoadedKeyboardLayouts().size(), 1u);
    TKBDMenu menu;
    // The false result tells the caller that no menu came up; the menu is also left without
    // actions.
    EXPECT_FALSE(menu.PopupAt(QPoint(10, 10)));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(menu.actions().isEmpty());
    // The one layout is current whatever is asked.
    EXPECT_EQ(CurrentLayoutName().size(), 8);
}

TEST_F(KBDMenuTest, TheLoginSwitchesToEnglishWithCapsLockOff)
{
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    desktop->Group = 1;
    desktop->CapsOn = true;
    // The result is the name of the layout that was active before the switch. A caller keeps it
    // and passes it to ActivateLayoutByName to go back, as done below.
    EXPECT_EQ(SwitchToEnglishInput(), QStringLiteral("00000419"));
    EXPECT_EQ(desktop->Group, 0);
    EXPECT_FALSE(desktop->CapsOn);
    EXPECT_TRUE(ActivateLayoutByName(QStringLiteral("00000419")));
    EXPECT_EQ(desktop->Group, 1);
    EXPECT_FALSE(ActivateLayoutByName(QStringLiteral("00000407"))); // not loaded
    // A name that is no hexadecimal number fails in the same way as a layout that is not loaded.
    EXPECT_FALSE(ActivateLayoutByName(QStringLiteral("xyz")));
    ActivateUserLayout();
    EXPECT_EQ(desktop->Group, 0);
}

TEST_F(KBDMenuTest, ListenersHearOfChangesWhileTheirContextLives)
{
    TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    // Declared outside the block because the listener captures it by reference and it is read
    // after the context has gone.
    int heard = 0;
    {
        QObject context;
        AddLayoutChangeListener(&context, [&] { ++heard; });
        ActivateLayoutByName(QStringLiteral("00000419"));
        ActivateLayoutByName(QStringLiteral("00000419")); // no change
        EXPECT_EQ(heard, 1);
    }
    // This is a real change, from Russian to English, so a count that stays at 1 shows that the
    // listener went with its context.
    ActivateLayoutByName(QStringLiteral("00000409"));
    EXPECT_EQ(heard, 1);
}

// ---- field combo box and drag object --------------------------------------------------------

TEST(FieldComboBox, ListsTheVisibleStoredFieldsAndFollowsTheDataSet)
{
    TClientDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds.FieldDefs().Add(QStringLiteral("PIC"), ftGraphic);
    ds.FieldDefs().Add(QStringLiteral("AGE"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    ds.CreateDataSet();
    // PIC is a graphic and CITY is hidden, so two of the four fields remain. The hiding and the
    // label are set before the box is attached, so its first fill meets them.
    ds.FieldByName(QStringLiteral("CITY"))->SetVisible(false);
    ds.FieldByName(QStringLiteral("AGE"))->SetDisplayLabel(QStringLiteral("Age"));
    TDataSource source;
    source.SetDataSet(&ds);

    TFieldComboBox box;
    box.SetDataSource(&source);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), QStringLiteral("NAME"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("Age"));
    // The items show display labels, but the selection is answered as the field object itself, so
    // renaming a label does not affect the lookup.
    EXPECT_EQ(box.GetSelectedField(), ds.FieldByName(QStringLiteral("NAME")));
    EXPECT_EQ(box.GetDataSet(), &ds);

    box.setCurrentIndex(1);
    box.RefillKeepingSelection();
    EXPECT_EQ(box.GetSelectedField(), ds.FieldByName(QStringLiteral("AGE")));

    // AcceptedTypes gives a reference to the box's own set; FillItems then applies it. Of NAME and
    // AGE only the integer AGE passes.
    box.AcceptedTypes() = {ftInteger};
    box.FillItems();
    EXPECT_EQ(box.count(), 1);

    // Closing the data set empties the list.
    ds.Close();
    // Nothing is called on the box after Close: it hears of it through the data source. The
    // selection becomes null, so no pointer to a field of the closed set is handed out.
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.GetSelectedField(), nullptr);
}

TEST(FieldComboBox, HiddenAndBlobFieldsOnlyLeaveItEmpty)
{
    TClientDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("PIC"), ftGraphic);
    ds.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds.CreateDataSet();
    ds.FieldByName(QStringLiteral("ID"))->SetVisible(false);
    TDataSource source;
    source.SetDataSet(&ds);
    TFieldComboBox box;
    box.SetDataSource(&source);
    EXPECT_EQ(box.count(), 0);
    // With no items the index is -1 and the field null, so callers have to test for null before
    // using it.
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.GetSelectedField(), nullptr);
}

TEST(TextDragObject, OneRowUnderTheCaptionOrThreeRowsForSeveral)
{
    QListWidget list;
    list.resize(200, 120);
    for (const char *text : {"Alpha", "Beta", "Gamma"}) list.addItem(QLatin1String(text));
    list.show();
    QCoreApplication::processEvents();
    const QRect row = list.visualItemRect(list.item(1));

    TTextDragObject one(&list);
    one.Caption = QStringLiteral("Name");
    one.SourceRect = row;
    const QPixmap single = one.GetDragImages();
    EXPECT_GT(one.LabelHeight(), 7);
    // The label strip sits on top of the row picture, so the two heights add up.
    EXPECT_EQ(single.height(), one.LabelHeight() + row.height());
    EXPECT_GE(single.width(), row.width());
    // The hot spot is the press position relative to the row, moved down by the label: (10, 3)
    // becomes (10, LabelHeight + 3). At the row's corner x would be 0 and comes out as 2; without
    // a label, further down, y does the same.
    EXPECT_EQ(one.HotSpot(row.topLeft() + QPoint(10, 3)), QPoint(10, one.LabelHeight() + 3));
    EXPECT_EQ(one.HotSpot(row.topLeft()), QPoint(2, one.LabelHeight()));

    TTextDragObject several(&list);
    several.Multiple = true;
    several.SourceRect = row;
    const QPixmap three = several.GetDragImages();
    EXPECT_EQ(several.LabelHeight(), 0);
    // SourceRect is still a single row; Multiple makes the picture three rows high, and no label
    // is added.
    EXPECT_EQ(three.height(), 3 * row.height());
    EXPECT_EQ(several.HotSpot(row.topLeft()), QPoint(2, 2));

    // The extra 30 is a margin of 10 above, between and below. With heights 35 and 51 the sheet is
    // 116 high and the second picture covers 55 to 106.
    QImage sheet(std::max(single.width(), three.width()) + 20,
                 single.height() + three.height() + 30, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawPixmap(10, 10, single);
    painter.drawPixmap(10, single.height() + 20, three);
    // Painting has to end before the image is saved, as the painter is still active on it until
    // then.
    painter.end();
    EXPECT_TRUE(SaveScreenshot(sheet, QStringLiteral("text_drag_images.png")));
}

} // namespace
