// Menu items as components over QAction/QMenu: the tree, what Qt shows, clicks and images.
#include "platform/gui/actions.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Tests menu items as a tree of components and, in step with it, the QAction and QMenu objects
// that Qt shows. AddItem builds an item under a parent, and QtTexts reads the menu back from Qt,
// so both sides can be compared after inserting, deleting and clearing. Further tests follow a
// click to the item's handler or its action, and an icon to the item's bitmap or the menu's image
// list. Owners are declared before the components that name them, so they are destroyed last.
TMenuItem *AddItem(TMenuItem *parent, TComponent *owner, const QString &caption)
{
    auto *item = new TMenuItem(owner);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

QStringList QtTexts(QMenu *menu)
{
    QStringList texts;
    // Separators are written as "-", the caption that makes an item a line, so the list can be
    // compared with the captions given.
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

} // namespace

TEST(Menus, TreeAndQtMenuStayInStep)
{
    TComponent form(nullptr);
    TPopupMenu popup(&form);
    TMenuItem *open = AddItem(popup.Items(), &form, QStringLiteral("&Open"));
    TMenuItem *line = AddItem(popup.Items(), &form, QStringLiteral("-"));
    TMenuItem *close = AddItem(popup.Items(), &form, QStringLiteral("Close"));
    auto *first = new TMenuItem(&form);
    first->SetCaption(QStringLiteral("New"));
    popup.Items()->Insert(0, first);
    EXPECT_EQ(QtTexts(popup.Handle()), (QStringList{"New", "&Open", "-", "Close"}));
    EXPECT_TRUE(line->IsLine());
    EXPECT_TRUE(line->Handle()->isSeparator());
    EXPECT_EQ(open->Parent(), popup.Items());
    EXPECT_EQ(open->GetParentMenu(), &popup);
    EXPECT_THROW(popup.Items()->Insert(0, open), EMenuError) << "an item has one parent";
    // There are four items, so index 9 is out of range. The refused item still belongs to form,
    // which frees it.
    EXPECT_THROW(popup.Items()->Insert(9, new TMenuItem(&form)), EMenuError);

    TMenuItem *recent = AddItem(open, &form, QStringLiteral("Recent"));
    // The first child turns Open into a submenu: its action now carries a QMenu.
    ASSERT_NE(open->SubMenu(), nullptr);
    EXPECT_EQ(open->Handle()->menu(), open->SubMenu());
    // The search climbs from Recent through Open to the popup.
    EXPECT_EQ(recent->GetParentMenu(), &popup);

    delete close; // leaves its parent
    EXPECT_EQ(popup.Items()->Count(), 3);
    EXPECT_EQ(QtTexts(popup.Handle()), (QStringList{"New", "&Open", "-"}));
    // Counted here because form also owns the refused item; only the difference matters. Index 1
    // is Open, and Recent goes with it, which makes two fewer.
    const int owned = form.ComponentCount();
    popup.Items()->Delete(1); // frees Open and its sub-item
    EXPECT_EQ(form.ComponentCount(), owned - 2);
    EXPECT_EQ(popup.Items()->Count(), 2);
    popup.Items()->Clear();
    EXPECT_TRUE(popup.Handle()->actions().isEmpty());
}

TEST(Menus, ItemPropertiesReachTheQtAction)
{
    TMenuItem item(nullptr);
    item.SetName(QStringLiteral("miSave"));
    item.SetCaption(QStringLiteral("Save"));
    item.SetRadioItem(true);
    item.SetChecked(true);
    item.SetEnabled(false);
    item.SetTag(7);
    QAction *a = item.Handle();
    EXPECT_EQ(a->objectName(), QStringLiteral("miSave"));
    EXPECT_EQ(a->text(), QStringLiteral("Save"));
    // QAction reports a check mark only while it is checkable, so the item has to make it
    // checkable as well as checked.
    EXPECT_TRUE(a->isCheckable());
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(a->isEnabled());
}

TEST(Menus, ClickRunsTheHandlerElseTheAction)
{
    TComponent owner(nullptr);
    auto *action = new TAction(&owner);
    action->SetCaption(QStringLiteral("Print"));
    action->SetImageIndex(2);
    int executed = 0;
    action->OnExecute = [&](TObject *) { ++executed; };
    TMenuItem item(nullptr);
    // Linking the action fills in the caption and image index, which the item was not given
    // itself.
    item.SetAction(action);
    EXPECT_EQ(item.Caption(), QStringLiteral("Print")) << "the action's caption";
    EXPECT_EQ(item.ImageIndex(), 2);

    item.Handle()->trigger();
    EXPECT_EQ(executed, 1);
    int clicked = 0;
    item.OnClick = [&](TObject *sender) {
        EXPECT_EQ(sender, &item);
        ++clicked;
    };
    // With OnClick set, the handler runs in place of the action, so executed stays at 1.
    item.Handle()->trigger();
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(executed, 1);

    item.OnClick = [](TObject *) { throw Exception(QStringLiteral("broken handler")); };
    std::exception_ptr seen;
    // The click handler runs inside a Qt signal, so its exception ends up here and not at the
    // trigger() call.
    GuiExceptionHandler = [&](std::exception_ptr e) { seen = e; };
    item.Handle()->trigger(); // the exception does not cross Qt
    // Cleared before seen goes out of scope, since the handler refers to it.
    GuiExceptionHandler = nullptr;
    EXPECT_TRUE(seen);

    delete action;
    EXPECT_EQ(item.Action(), nullptr) << "a freed action leaves the item";
}

TEST(Menus, ImagesComeFromTheBitmapElseTheMenusList)
{
    TComponent owner(nullptr);
    auto *images = new TImageList(&owner);
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    images->Add(red);
    // The list keeps its default size of 16 x 16, so the 20 x 20 image was scaled when it was
    // added.
    EXPECT_EQ(images->Image(0).size(), QSize(16, 16));
    // An index past the end gives a null image, not an error.
    EXPECT_TRUE(images->Image(3).isNull());

    TPopupMenu popup(&owner);
    TMenuItem *item = AddItem(popup.Items(), &owner, QStringLiteral("Red"));
    EXPECT_TRUE(item->Handle()->icon().isNull());
    item->SetImageIndex(0);
    EXPECT_TRUE(item->Handle()->icon().isNull()) << "no image list yet";
    // The item already has its index, so setting the list must refresh the actions that exist.
    popup.SetImages(images);
    EXPECT_FALSE(item->Handle()->icon().isNull());
    // The popup has to notice that the list is gone: it drops its pointer, and the item loses its
    // icon although its index is still 0.
    delete images;
    EXPECT_EQ(popup.Images(), nullptr);
    EXPECT_TRUE(item->Handle()->icon().isNull());

    TBitmap own;
    // The image list is gone by now, so the icon that follows can come only from this bitmap.
    own.SetImage(red);
    item->SetBitmap(&own);
    EXPECT_FALSE(item->Handle()->icon().isNull());
    EXPECT_NE(item->Bitmap(), &own) << "assigned into the item's own bitmap";
}

TEST(Menus, PopupCallsOnPopupFirst)
{
    TPopupMenu popup(nullptr);
    int calls = 0;
    popup.OnPopup = [&](TObject *sender) {
        EXPECT_EQ(sender, &popup);
        ++calls;
    };
    AddItem(popup.Items(), nullptr, QStringLiteral("One"));
    // Returns while the menu is still open, which is why its visibility can be checked and it has
    // to be hidden by hand.
    popup.Popup(10, 10);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(popup.Handle()->isVisible());
    popup.Handle()->hide();
}

TEST(Menus, StripHotkey)
{
    // A single & is removed and the letter after it kept, && stands for one real &, and an & at
    // the end with nothing after it is dropped.
    const std::pair<const char *, const char *> cases[] = {
        {"&Open", "Open"},
        {"Save &As", "Save As"},
        {"Fish && Chips", "Fish & Chips"},
        {"Plain", "Plain"},
        {"", ""},
        {"End&", "End"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(StripHotkey(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}
