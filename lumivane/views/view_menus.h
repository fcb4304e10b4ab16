#pragma once
// The right-click menus of the record views. TZQMenuFrame is the family's base: a popup menu
// bound to a bus that acts on the view that opened it and on the bus's selected node, and that
// sets the state of its items each time it pops up. TDBGridMenu is the record grid's menu: the
// grid's view settings, the grid navigator's motions after input, the record's expand, and the
// owner's print command; the owner may also merge its record commands into it. An item bound
// to an action shows the action's state.

#include "platform/gui/menus.h"

#include <QPointer>

class TDataNode;
class TDataTree;
class TDatabus;
class TGridSetup;
class TMonoGrid;

class TZQMenuFrame : public TPopupMenu {
    LV_CLASS(TZQMenuFrame)

public:
    explicit TZQMenuFrame(TComponent *owner);
    ~TZQMenuFrame() override;

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *value);
    /// Sets the items' states and shows the menu at the screen point.
    virtual void Popup(int x, int y);
    /// The bus's selected node when it is a data node; null otherwise.
    TDataNode *GetSelectedNode() const;
    /// Takes another menu in as a submenu under the caption at the position, with a separator
    /// after it when this menu has items; an earlier merge goes first. Nothing is added for an
    /// empty menu.
    void MergeInto(TPopupMenu *menu, int position, const QString &caption);
    /// The items the last merge added (0 or 2).
    int MergedCount() const { return m_merged; }

    void Notification(TComponent *component, TOperation operation) override;

protected:
    TMenuItem *AddItem(const QString &name, int caption, std::function<void()> click);
    void AddSeparator();

private:
    TDatabus *m_dataBus = nullptr;
    int m_merged = 0;
};

class TDBGridMenu : public TZQMenuFrame {
    LV_CLASS(TDBGridMenu)

public:
    explicit TDBGridMenu(TComponent *owner);
    ~TDBGridMenu() override;

    /// The grid the menu acts on (the grid that opens it).
    TMonoGrid *Grid() const { return m_grid; }
    void SetGrid(TMonoGrid *value);
    /// Nothing over the title row; otherwise, with rows selected and the current row not among
    /// them, the selection is cleared first; then the items take their states and the menu
    /// shows.
    void Popup(int x, int y) override;

    /// The grid's view settings; on OK with "Set for All" every other data node of the bus
    /// takes the grid's setup.
    void ViewClick();
    /// The grid navigator's motions after input; on OK with "Set for All" every other data
    /// node of the bus takes the navigator.
    void AutoselectClick();

    TMenuItem *ViewItem() const { return m_view; }
    TMenuItem *AutoselectItem() const { return m_autoselect; }
    TMenuItem *ExpandItem() const { return m_expand; }
    /// "Add to Favorites": the owner's briefcase takes the current record or the marked rows.
    TMenuItem *FavoritesItem() const { return m_favorites; }
    std::function<void()> OnAddToFavorites;
    /// "Add to Briefcase": the owner's mark list takes the current record or the marked rows.
    TMenuItem *MarkListItem() const { return m_markList; }
    std::function<void()> OnAddToMarkList;
    /// Runs the print action the owner binds to it (disabled while none is bound).
    TMenuItem *PrintItem() const { return m_print; }
    /// Items bound to an action take its caption and enabled state.
    void SyncActionItems();

    void Notification(TComponent *component, TOperation operation) override;

private:
    void UpdateItems();
    TMonoGrid *m_grid = nullptr;
    TMenuItem *m_view = nullptr;
    TMenuItem *m_autoselect = nullptr;
    TMenuItem *m_expand = nullptr;
    TMenuItem *m_favorites = nullptr;
    TMenuItem *m_markList = nullptr;
    TMenuItem *m_print = nullptr;
};

/// Copies the grid setup of that name to the same-named setup of every other data node of the
/// node's bus.
void AssignGridSetupToAll(TDataNode *node, const QString &gridName);
/// Copies the navigator of that grid setup to every other data node of the node's bus.
void AssignNavigatorToAll(TDataNode *node, const QString &gridName);

/// The data tree's menu: shortcuts that start the program on the tree's current node, and
/// printing the captions of the current row's part of the tree.
class TDBOutlineMenu : public TZQMenuFrame {
    LV_CLASS(TDBOutlineMenu)

public:
    explicit TDBOutlineMenu(TComponent *owner);
    ~TDBOutlineMenu() override;

    /// The tree the menu acts on (the tree that opens it).
    TDataTree *Tree() const { return m_treeGuard.isNull() ? nullptr : m_tree; }
    void SetTree(TDataTree *tree);

    TMenuItem *ShortcutItem() const { return m_shortcut; }
    TMenuItem *StartMenuItem() const { return m_startMenu; }
    /// Prints the captions of the tree's current row and of the rows under it.
    TMenuItem *PrintItem() const { return m_print; }

private:
    // The tree, and a guard that tells when it is gone.
    TDataTree *m_tree = nullptr;
    QPointer<QObject> m_treeGuard;
    TMenuItem *m_shortcut = nullptr;
    TMenuItem *m_startMenu = nullptr;
    TMenuItem *m_print = nullptr;
};
