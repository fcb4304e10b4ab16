#pragma once
// Menus over QMenu/QAction: menu items are components with a caption ("-" makes a separator),
// a tag, a radio flag, an image, an action and a click handler, arranged in a tree; a popup
// menu shows the items under its root item.

#include "platform/classes/component.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class TBasicAction;
class TBitmap;
class TImageList;
class TMenu;

/// One menu item. Its sub-items are freed with it; it leaves its parent item when freed.
class TMenuItem : public TComponent {
    LV_CLASS(TMenuItem)

public:
    explicit TMenuItem(TComponent *owner);
    ~TMenuItem() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    bool RadioItem() const { return m_radioItem; }
    void SetRadioItem(bool value);
    bool Checked() const { return m_checked; }
    void SetChecked(bool value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);
    /// The item's own image (owned; assigned into).
    TBitmap *Bitmap() const { return m_bitmap.get(); }
    void SetBitmap(TBitmap *value);
    /// The action run on a click when there is no click handler; an action that is freed
    /// leaves the item. Setting a TAction takes its caption, enabled state and image index.
    TBasicAction *Action() const { return m_action; }
    void SetAction(TBasicAction *value);
    std::function<void(TObject *sender)> OnClick;

    int Count() const { return int(m_items.size()); }
    /// Throws EMenuError for an index out of range.
    TMenuItem *Items(int index) const;
    TMenuItem *Parent() const { return m_parent; }
    int IndexOf(const TMenuItem *item) const
    {
        return int(m_items.indexOf(const_cast<TMenuItem *>(item)));
    }
    void Add(TMenuItem *item);
    /// Inserts item at index (0..Count); an item that has a parent already throws EMenuError.
    void Insert(int index, TMenuItem *item);
    /// Takes item out of this item's list (it is not freed).
    void Remove(TMenuItem *item);
    /// Frees the sub-item at index.
    void Delete(int index);
    /// Frees every sub-item.
    void Clear();
    /// The caption is "-".
    bool IsLine() const { return m_caption == QLatin1String("-"); }
    /// The menu whose item tree holds this item; null when none.
    TMenu *GetParentMenu() const;

    /// Runs the click handler, else the action.
    virtual void Click();
    /// The entry shown in Qt menus.
    QAction *Handle() const { return m_handle; }
    /// The Qt menu of the sub-items; made with the first sub-item.
    QMenu *SubMenu() const { return m_subMenu; }
    /// Refreshes the images of this item and its sub-items from the bitmap or the menu's list.
    void UpdateImages();

    void Notification(TComponent *component, TOperation operation) override;

protected:
    void ChangeName(const QString &newName) override;

private:
    friend class TMenu;
    QMenu *EnsureSubMenu();
    QString m_caption;
    bool m_radioItem = false;
    bool m_checked = false;
    bool m_enabled = true;
    int m_imageIndex = -1;
    std::unique_ptr<TBitmap> m_bitmap;
    TBasicAction *m_action = nullptr;
    TMenuItem *m_parent = nullptr;
    TMenu *m_menu = nullptr; // set on a menu's root item
    QList<TMenuItem *> m_items;
    QAction *m_handle = nullptr;
    QMenu *m_subMenu = nullptr;
};

LV_DECLARE_EXCEPTION(EMenuError, Exception);

/// A menu: a root item whose sub-items are the menu's items, and an image list for them.
class TMenu : public TComponent {
    LV_CLASS(TMenu)

public:
    explicit TMenu(TComponent *owner);
    ~TMenu() override;

    TMenuItem *Items() const { return m_items.get(); }
    TImageList *Images() const { return m_images; }
    void SetImages(TImageList *value);

    void Notification(TComponent *component, TOperation operation) override;

private:
    std::unique_ptr<TMenuItem> m_items;
    TImageList *m_images = nullptr;
};

/// A context menu.
class TPopupMenu : public TMenu {
    LV_CLASS(TPopupMenu)

public:
    explicit TPopupMenu(TComponent *owner);

    /// Called before the menu shows.
    std::function<void(TObject *sender)> OnPopup;
    /// The Qt menu shown.
    QMenu *Handle() const;
    /// Calls OnPopup, refreshes the images and shows the menu at the screen position.
    void Popup(int x, int y);
};

/// The caption without its accelerator marks ("&&" stands for one "&").
QString StripHotkey(const QString &caption);
