/*
 * Wraps a tree of menu items around Qt's actions and menus: an item owns one QAction, and a QMenu
 * once it has children. A TMenu owns a hidden root item whose QMenu is the menu itself. Clicks
 * come from the QAction through RunGuarded to Click, while icons are found by walking up to the
 * root for its image list. Deleting an item takes it out of its parent and deletes its children.
 */
#include "platform/gui/menus.h"

#include "platform/gui/actions.h"
#include "platform/gui/guarded.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>

// A single ampersand is dropped and a doubled one becomes one: "Save && E&xit" gives "Save &
// Exit". The inner ++i steps onto the second ampersand of a pair so that it is not read as a new
// marker. An ampersand at the very end is dropped.
QString StripHotkey(const QString &caption)
{
    QString result;
    result.reserve(caption.size());
    for (int i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&'))
                result += caption.at(++i);
            continue;
        }
        result += caption.at(i);
    }
    return result;
}

// ---- TMenuItem ---------------------------------------------------------------------------------

LV_PUBLISHED(TMenuItem, TComponent)
{
    c.Prop("Action", &Self::Action, &Self::SetAction);
    c.Prop("Bitmap", &Self::Bitmap, &Self::SetBitmap);
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Checked", &Self::Checked, &Self::SetChecked).Default(false);
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    c.Prop("ImageIndex", &Self::ImageIndex, &Self::SetImageIndex).Default(-1);
    c.Prop("RadioItem", &Self::RadioItem, &Self::SetRadioItem).Default(false);
}

TMenuItem::TMenuItem(TComponent *owner)
    : TComponent(owner), m_bitmap(std::make_unique<TBitmap>()), m_handle(new QAction(nullptr))
{
    QObject::connect(m_handle, &QAction::triggered, [this] { RunGuarded([this] { Click(); }); });
}

// Each child's destructor calls Remove on this item, which shortens m_items and so ends the loop.
// The children must go while m_subMenu still exists, because Remove takes their actions out of it.
TMenuItem::~TMenuItem()
{
    Destroying();
    if (m_parent) m_parent->Remove(this);
    while (!m_items.isEmpty()) delete m_items.last();
    if (m_action) m_action->RemoveFreeNotification(this);
    delete m_subMenu;
    delete m_handle;
}

void TMenuItem::ChangeName(const QString &newName)
{
    TComponent::ChangeName(newName);
    m_handle->setObjectName(newName);
}

void TMenuItem::SetCaption(const QString &value)
{
    m_caption = value;
    m_handle->setText(value);
    m_handle->setSeparator(IsLine());
}

void TMenuItem::SetRadioItem(bool value)
{
    m_radioItem = value;
    m_handle->setCheckable(m_radioItem || m_checked);
}

void TMenuItem::SetChecked(bool value)
{
    m_checked = value;
    // The action must be checkable before it can be checked, so the order of these two calls
    // matters. A radio item stays checkable while it is unchecked.
    m_handle->setCheckable(m_radioItem || m_checked);
    m_handle->setChecked(value);
}

void TMenuItem::SetEnabled(bool value)
{
    m_enabled = value;
    m_handle->setEnabled(value);
}

void TMenuItem::SetImageIndex(int value)
{
    m_imageIndex = value;
    UpdateImages();
}

void TMenuItem::SetBitmap(TBitmap *value)
{
    m_bitmap->Assign(value);
    UpdateImages();
}

void TMenuItem::SetAction(TBasicAction *value)
{
    if (value == m_action) return;
    // Ends the old action's notification, so that it no longer refers to this item once the link
    // is gone.
    if (m_action) m_action->RemoveFreeNotification(this);
    m_action = value;
    if (!value) return;
    value->FreeNotification(this);
    // Caption, enabled state and image index are copied once, here; setting the same action again
    // returns early and copies nothing. Clearing the action leaves the copied values in place. An
    // action that is not a TAction supplies only Execute.
    if (auto *action = dynamic_cast<TAction *>(value)) {
        SetCaption(action->Caption());
        SetEnabled(action->Enabled());
        SetImageIndex(action->ImageIndex());
    }
}

void TMenuItem::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_action) m_action = nullptr;
}

TMenuItem *TMenuItem::Items(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw EMenuError(QStringLiteral("Menu index out of range"));
    return m_items.at(index);
}

void TMenuItem::Add(TMenuItem *item)
{
    Insert(Count(), item);
}

QMenu *TMenuItem::EnsureSubMenu()
{
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        // The root item's menu is the TMenu itself, so it is not hung under the root's own action.
        // This works only if m_menu is set before the first call, as the TMenu constructor does.
        if (!m_menu) m_handle->setMenu(m_subMenu);
    }
    return m_subMenu;
}

void TMenuItem::Insert(int index, TMenuItem *item)
{
    if (!item) return;
    // An item has one parent at a time, so it must be removed from the old one first. All checks
    // come before the first change, so a refused insert leaves both items untouched.
    if (item->m_parent) throw EMenuError(QStringLiteral("Menu inserted twice"));
    if (index < 0 || index > m_items.size())
        throw EMenuError(QStringLiteral("Menu index out of range"));
    QMenu *menu = EnsureSubMenu();
    // With three items, index 3 has no item to go before, and the null action makes Qt append.
    QAction *before = index < m_items.size() ? m_items.at(index)->m_handle : nullptr;
    menu->insertAction(before, item->m_handle);
    m_items.insert(index, item);
    item->m_parent = this;
    // Comes after m_parent is set, because the image list is found through the parents.
    item->UpdateImages();
}

// Only detaches: the item is not deleted and may be inserted again elsewhere. An item that is not
// a child is ignored.
void TMenuItem::Remove(TMenuItem *item)
{
    const int index = IndexOf(item);
    if (index < 0) return;
    m_items.removeAt(index);
    if (m_subMenu) m_subMenu->removeAction(item->m_handle);
    item->m_parent = nullptr;
}

void TMenuItem::Delete(int index)
{
    // The item's destructor takes it off the list; an index out of range throws in Items before
    // anything is deleted.
    delete Items(index);
}

void TMenuItem::Clear()
{
    while (!m_items.isEmpty()) delete m_items.last();
}

TMenu *TMenuItem::GetParentMenu() const
{
    const TMenuItem *item = this;
    while (item->m_parent) item = item->m_parent;
    return item->m_menu;
}

// A handler in OnClick replaces the action's own execution; the two do not both run.
void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
    else if (m_action)
        m_action->Execute();
}

// The item's own bitmap wins over the image list. An index outside the list, such as -1, yields a
// null image and so clears the icon. The children are refreshed too, since they draw on the same
// list.
void TMenuItem::UpdateImages()
{
    QImage image;
    if (!m_bitmap->Empty()) {
        image = m_bitmap->Image();
    } else if (const TMenu *menu = GetParentMenu(); menu && menu->Images()) {
        image = menu->Images()->Image(m_imageIndex);
    }
    m_handle->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    for (TMenuItem *item : m_items) item->UpdateImages();
}

// ---- TMenu -------------------------------------------------------------------------------------

LV_PUBLISHED(TMenu, TComponent)
{
    c.Prop("Images", &Self::Images, &Self::SetImages);
}

TMenu::TMenu(TComponent *owner) : TComponent(owner), m_items(std::make_unique<TMenuItem>(nullptr))
{
    m_items->m_menu = this;
    m_items->EnsureSubMenu();
}

TMenu::~TMenu()
{
    Destroying();
    // The items go while the rest of the menu is still intact, since they hold a pointer back to
    // it.
    m_items.reset();
    if (m_images) m_images->RemoveFreeNotification(this);
}

void TMenu::SetImages(TImageList *value)
{
    if (value == m_images) return;
    if (m_images) m_images->RemoveFreeNotification(this);
    m_images = value;
    if (value) value->FreeNotification(this);
    m_items->UpdateImages();
}

void TMenu::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_images) {
        m_images = nullptr;
        // The pointer is cleared first, so the refresh no longer reaches the image list that is
        // going away.
        if (m_items) m_items->UpdateImages();
    }
}

// ---- TPopupMenu --------------------------------------------------------------------------------

LV_PUBLISHED(TPopupMenu, TMenu) {}

TPopupMenu::TPopupMenu(TComponent *owner) : TMenu(owner) {}

QMenu *TPopupMenu::Handle() const
{
    return Items()->SubMenu();
}

void TPopupMenu::Popup(int x, int y)
{
    // The handler runs first so that it can still change the items. The icons are then rebuilt,
    // which also picks up images replaced in the list since the last refresh. QMenu's popup
    // returns at once, without waiting for a choice.
    if (OnPopup) OnPopup(this);
    Items()->UpdateImages();
    Handle()->popup(QPoint(x, y));
}
