/*
 * Drives an edit with a drop-down tree through key events sent straight to it, then reads back its
 * text, selection, list and callbacks. The fixture puts one menu into a shown host window, feeds
 * it a counter as its clock, and fills the tree through OnFillList with the addresses of its own
 * objects, so a test can tell exactly which node was taken. The remembered texts behind completion
 * are also tested alone, without a widget. Tests that need completion first put a text into the
 * menu's lookup under GetLookupKey.
 */
#include "lumivane/controls/tree_menu.h"
#include "platform/rtl/object.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Pins both switches, so the tests run with completion on and incremental mode off whatever the
// base class answers.
class TTestTreeMenu : public TTreeMenu {
public:
    using TTreeMenu::TTreeMenu;
    bool IsIncremental() const override { return false; }
    bool IsAutoComplete() const override { return true; }
};

// sendEvent delivers at once, so the menu has handled the press when this returns. No release
// follows.
void Key(QWidget *to, int key, Qt::KeyboardModifiers mods = {}, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(to, &press);
}

void Type(QWidget *to, const QString &text)
{
    // The key code is counted from Key_A, so c gives Key_A + 2, which is Key_C. This holds for the
    // letters A to Z only; the text keeps the case it was given in.
    for (QChar c : text) Key(to, Qt::Key_A + (c.toUpper().unicode() - 'A'), {}, QString(c));
}

QPixmap Picture(QColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return pixmap;
}

class TreeMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(300, 80);
        auto *layout = new QVBoxLayout(&host);
        // The host owns the menu as its parent, so the raw pointer is never deleted here.
        menu = new TTestTreeMenu(&host);
        layout->addWidget(menu);
        layout->addStretch();
        // Keystrokes 100 ms apart unless a test says otherwise.
        menu->Clock = [this] { return now += step; };
        menu->OnFillList = [this](TTreeMenu *sender) {
            QTreeWidgetItem *root = sender->AddItem(nullptr, QStringLiteral("Business"),
                                                    Picture(Qt::darkYellow), &objects[0]);
            // The root carries objects[0] and the children start at 1, so child(k) carries
            // objects[k + 1]: child(2) is "Node 3" with objects[3]. The tests below rely on this
            // shift.
            for (int i = 1; i < int(std::size(objects)); ++i)
                sender->AddItem(root, QStringLiteral("Node %1").arg(i), Picture(Qt::darkCyan),
                                &objects[i]);
        };
        host.show();
        menu->setFocus();
        QCoreApplication::processEvents();
    }

    QWidget host;
    TTestTreeMenu *menu = nullptr;
    TObject objects[12];
    // The step is added before the value is returned, so the first reading is 1100. Each reading
    // moves the time on, not each key.
    quint32 now = 1000;
    quint32 step = 100;
};

TEST(TextLookup, RemembersAtMost128TextsMostRecentFirst)
{
    TTextLookup lookup;
    // An empty key or an empty text is refused, so no entry comes into being.
    lookup.Remember(QString(), QStringLiteral("x"));
    lookup.Remember(QStringLiteral("key"), QString());
    EXPECT_EQ(lookup.Count(), 0);
    for (int i = 1; i <= 129; ++i)
        lookup.Remember(QStringLiteral("Key"), QStringLiteral("t%1").arg(i));
    // Stored as "Key" and found as "KEY": the case of a key does not count.
    TTextLookupItem *item = lookup.Find(QStringLiteral("KEY"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Texts().size(), 128);
    EXPECT_EQ(item->Texts().first(), QStringLiteral("t129"));
    EXPECT_EQ(item->Texts().last(), QStringLiteral("t2")); // t1 dropped
    // Remembering a known text, in any case, moves nothing.
    lookup.Remember(QStringLiteral("key"), QStringLiteral("T50"));
    EXPECT_EQ(item->Texts().first(), QStringLiteral("t129"));
    EXPECT_EQ(lookup.Count(), 1);
    // t12 and t120 to t129 all match. The most recent one wins, so t129 comes back, and it
    // replaces the whole text, the capital T included.
    QString text = QStringLiteral("T12");
    EXPECT_TRUE(lookup.Complete(QStringLiteral("key"), text));
    EXPECT_EQ(text, QStringLiteral("t129"));
    text = QStringLiteral("zz");
    EXPECT_FALSE(lookup.Complete(QStringLiteral("key"), text));
    EXPECT_FALSE(lookup.Complete(QStringLiteral("other"), text));
}

TEST_F(TreeMenuTest, TypingCompletesFromTheRememberedTexts)
{
    menu->Lookup().Remember(menu->GetLookupKey(), QStringLiteral("Abcdef"));
    Type(menu, QStringLiteral("ab"));
    // The typed letters keep their own case, and only the rest comes from "Abcdef". After the a,
    // "bcdef" is selected, so the b replaces it and completion starts again from "ab".
    EXPECT_EQ(menu->text(), QStringLiteral("abcdef"));
    EXPECT_EQ(menu->selectedText(), QStringLiteral("cdef"));
    // The cursor stands before the selected rest, not at the end, and GetTypedText still returns
    // the completed text.
    EXPECT_EQ(menu->cursorPosition(), 2);
    EXPECT_EQ(menu->GetTypedText(), QStringLiteral("abcdef"));
}

TEST_F(TreeMenuTest, FastInputIsNotCompleted)
{
    menu->Lookup().Remember(menu->GetLookupKey(), QStringLiteral("Abcdef"));
    step = 10; // a scanner: keystrokes 10 ms apart
    Type(menu, QStringLiteral("a"));
    EXPECT_EQ(menu->text(), QStringLiteral("abcdef")); // the first key has no predecessor
    menu->clear();
    menu->setModified(true);
    // Unlike the first a, this one follows an earlier key closely, so nothing is appended and
    // nothing is left selected.
    Type(menu, QStringLiteral("ab"));
    EXPECT_TRUE(menu->IsFastInput());
    EXPECT_EQ(menu->text().left(2), QStringLiteral("ab"));
    EXPECT_TRUE(menu->selectedText().isEmpty());
}

TEST_F(TreeMenuTest, SettingATextAsTypedCompletesItsLastCharacter)
{
    menu->Lookup().Remember(menu->GetLookupKey(), QStringLiteral("Springfield"));
    menu->SetTextTyped(QStringLiteral("spr"));
    EXPECT_EQ(menu->text(), QStringLiteral("springfield"));
    EXPECT_EQ(menu->selectedText(), QStringLiteral("ingfield"));
    menu->SetTextTyped(QStringLiteral("xyz"));
    EXPECT_EQ(menu->text(), QStringLiteral("xyz"));
    EXPECT_EQ(menu->cursorPosition(), 3);
    // Every remembered text begins with the empty string, yet an empty text must stay empty and
    // not bring back "Springfield".
    menu->SetTextTyped(QString());
    EXPECT_TRUE(menu->text().isEmpty());
}

TEST_F(TreeMenuTest, F4OpensAndClosesWithoutTakingAltDownTakes)
{
    // This is the choice that closing with F4 has to leave alone.
    menu->SetItem(&objects[5], Picture(Qt::red), QStringLiteral("Node 5"));
    int selects = 0;
    menu->OnSelect = [&](TTreeMenu *) { ++selects; };

    Key(menu, Qt::Key_F4);
    ASSERT_TRUE(menu->DroppedDown());
    EXPECT_TRUE(menu->TreeList()->isVisible());
    // Moving the current item to "Node 3" alone takes nothing. F4 then drops the move, so object,
    // text and the select count stay as they were.
    menu->TreeList()->setCurrentItem(menu->TreeList()->topLevelItem(0)->child(2));
    Key(menu, Qt::Key_F4);
    EXPECT_FALSE(menu->DroppedDown());
    EXPECT_FALSE(menu->TreeList()->isVisible());
    EXPECT_EQ(menu->SelectedObject(), &objects[5]);
    EXPECT_EQ(menu->text(), QStringLiteral("Node 5"));
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(menu->TreeList()->topLevelItemCount(), 0); // cleared on close

    Key(menu, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(menu->DroppedDown());
    // Closing cleared the tree and opening filled it again, so the items must be fetched anew;
    // pointers from the first opening are dead.
    menu->TreeList()->setCurrentItem(menu->TreeList()->topLevelItem(0)->child(2));
    Key(menu, Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(menu->DroppedDown());
    EXPECT_EQ(menu->SelectedObject(), &objects[3]);
    EXPECT_EQ(menu->text(), QStringLiteral("Node 3"));
    // A text taken from the list does not count as typed, so the modified flag stays off.
    EXPECT_FALSE(menu->isModified());
    EXPECT_EQ(selects, 1);
}

TEST_F(TreeMenuTest, TheListShowsEightRowsAtMostBelowTheEdit)
{
    menu->DropDown();
    TTreeList *list = menu->TreeList();
    ASSERT_TRUE(list->isVisible());
    // The fill gives 12 nodes, the root and 11 children, so the limit of eight applies. With rows
    // 20 pixels high the list is 8 * 20 + 4 = 164 high.
    EXPECT_EQ(list->height(), 8 * list->ItemHeight() + 4);
    EXPECT_GE(list->width(), menu->width());
    // The list is placed in screen coordinates, so the lower edge of the edit has to be mapped to
    // global before comparing.
    EXPECT_EQ(list->geometry().top(), menu->mapToGlobal(QPoint(0, menu->height())).y());
    // The arrow keys move in the list while the keyboard stays with the edit.
    list->setCurrentItem(list->topLevelItem(0));
    Key(menu, Qt::Key_Down);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0)->child(0));
    EXPECT_TRUE(SaveScreenshot(list->grab(), QStringLiteral("tree_menu_list.png")));
    // While the list is open, Enter takes the current item, here the first child with objects[1].
    Key(menu, Qt::Key_Return);
    EXPECT_FALSE(menu->DroppedDown());
    EXPECT_EQ(menu->SelectedObject(), &objects[1]);

    // Fewer items than eight: the list is as high as they are.
    menu->OnFillList = [this](TTreeMenu *sender) {
        sender->AddItem(nullptr, QStringLiteral("One"), QPixmap(), &objects[0]);
        sender->AddItem(nullptr, QStringLiteral("Two"), QPixmap(), &objects[1]);
    };
    menu->DropDown();
    EXPECT_EQ(list->height(), 2 * list->ItemHeight() + 4);
    menu->CloseUp(false);
}

TEST_F(TreeMenuTest, EscapeRestoresTheSavedTextAndPicture)
{
    menu->SetItem(&objects[2], Picture(Qt::darkGreen), QStringLiteral("Orders"));
    int gone = 0;
    menu->OnGo = [&](TTreeMenu *) { ++gone; };
    // End puts the cursor behind the text, so the x is appended instead of replacing a selection.
    Key(menu, Qt::Key_End);
    Type(menu, QStringLiteral("x"));
    EXPECT_EQ(menu->text(), QStringLiteral("Ordersx"));
    EXPECT_TRUE(menu->isModified());
    Key(menu, Qt::Key_Escape);
    EXPECT_EQ(menu->text(), QStringLiteral("Orders"));
    EXPECT_FALSE(menu->isModified());
    EXPECT_EQ(menu->selectedText(), QStringLiteral("Orders"));
    // Enter fires OnGo only for a typed text.
    Key(menu, Qt::Key_Return);
    EXPECT_EQ(gone, 0);
    // Escape left the whole text selected, so the c replaces "Orders". That is why "c" alone is
    // remembered below.
    Type(menu, QStringLiteral("c"));
    Key(menu, Qt::Key_Return);
    EXPECT_EQ(gone, 1);
    menu->RememberText();
    EXPECT_EQ(menu->Lookup().Find(menu->GetLookupKey())->Texts(), QStringList{QStringLiteral("c")});

    menu->SetItem(&objects[2], Picture(Qt::darkGreen), QStringLiteral("Orders"));
    QCoreApplication::processEvents();
    const QImage picture = host.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("tree_menu_edit.png")));
    // The picture stands left of the text.
    const QPoint glyph = menu->mapTo(&host, QPoint(8, menu->height() / 2));
    // The point is 8 pixels in at half height, inside the 16 pixel picture. It is used as an image
    // pixel, which holds at a device pixel ratio of 1.
    EXPECT_EQ(picture.pixelColor(glyph), QColor(Qt::darkGreen));
}

TEST_F(TreeMenuTest, TheContextMenuFollowsTheState)
{
    // With an empty clipboard, no selection and nothing remembered, "Select All" is the one action
    // left enabled.
    QGuiApplication::clipboard()->clear();
    menu->SetItem(nullptr, QPixmap(), QStringLiteral("abc"));
    menu->deselect();
    std::unique_ptr<QMenu> popup(menu->CreateMenu());
    QStringList enabled;
    for (QAction *action : popup->actions())
        if (!action->isSeparator() && action->isEnabled()) enabled << action->text();
    EXPECT_EQ(enabled, QStringList{QStringLiteral("Select All")});
    menu->Lookup().Remember(menu->GetLookupKey(), QStringLiteral("abc"));
    menu->selectAll();
    // The state is read from a newly built menu. reset deletes the old one, which is harmless as
    // the action texts were copied.
    popup.reset(menu->CreateMenu());
    enabled.clear();
    for (QAction *action : popup->actions())
        if (!action->isSeparator() && action->isEnabled()) enabled << action->text();
    EXPECT_TRUE(enabled.contains(QStringLiteral("Copy")));
    EXPECT_TRUE(enabled.contains(QStringLiteral("Cut")));
    // The whole text is selected already, so there is nothing more to select.
    EXPECT_FALSE(enabled.contains(QStringLiteral("Select All")));
    // This passes both when the action is disabled and when the menu does not have it.
    EXPECT_FALSE(enabled.contains(QStringLiteral("Properties")));
    EXPECT_TRUE(enabled.contains(QStringLiteral("Clear AutoComplete History")));
}

} // namespace
