#pragma once
// The right-click menus of the record views. TZQMenuFrame is the family's base: a popup menu
// bound to a bus that acts on the view that opened it and on the bus's selected node, and that
// sets the state of its items each time it pops up. TDBGridMenu is the record grid's menu,
// TDBOutlineMenu the data tree's and TDBRosterMenu the record roster's. Items that hand a
// request to the owner (Save As, Send, Add to Favorites, Add to Briefcase) stay hidden while the
// owner has not set the event. An item bound to an action shows the action's state.

#include "platform/gui/menus.h"

#include <QPointer>

class TDBRoster;
class TDataNode;
class TDataTree;
class TDatabus;
class TGridSetup;
class TMonoGrid;
class TProtoNode;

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
    /// The selected data node, else the bus's selected node of any kind.
    TProtoNode *SelectedProtoNode() const;
    /// Takes another menu in as a submenu under the caption at the position, with a separator
    /// after it when this menu has items; an earlier merge goes first. Nothing is added for an
    /// empty menu.
    void MergeInto(TPopupMenu *menu, int position, const QString &caption);
    /// The items the last merge added (0 or 2).
    int MergedCount() const { return m_merged; }

    /// "Save As..." with the view as sender.
    std::function<void(TObject *sender)> OnSaveAs;
    /// "Send" and "Send To" with the view as sender.
    std::function<void(TObject *sender)> OnSend;
    /// "Open" with the menu as sender.
    std::function<void(TObject *sender)> OnOpenFolder;
    /// "Add to Favorites": the owner's briefcase takes the current record or the marked rows.
    std::function<void()> OnAddToFavorites;
    /// "Add to Briefcase": the owner's mark list takes the current record or the marked rows.
    std::function<void()> OnAddToMarkList;

    /// The node's explore task, and the current field's.
    TMenuItem *ExploreItem() const { return m_explore; }
    TMenuItem *FieldExploreItem() const { return m_fieldExplore; }
    TMenuItem *OpenItem() const { return m_open; }
    TMenuItem *PropertiesItem() const { return m_properties; }
    /// The item with that component name among the menu's own items, or null.
    TMenuItem *ItemNamed(const QString &name) const;

    void Notification(TComponent *component, TOperation operation) override;

protected:
    TMenuItem *AddItem(const QString &name, int caption, std::function<void()> click);
    TMenuItem *AddSubItem(TMenuItem *parent, const QString &name, int caption,
                          std::function<void()> click);
    void AddSeparator();
    /// The explore pair: the node's explore task and the current field's.
    void AddExploreItems();
    void UpdateExploreItems();
    /// "Expand", "Open", "Add to Favorites" and "Add to Briefcase" of the grid and the roster.
    void UpdateCommonItems();
    /// "Open": a master node goes to the owner; a detail node's own expand is not offered.
    void OpenClick();
    /// The selected node in the property inspector's information page.
    void PropertiesClick();
    /// The selected node exists and is no agile node.
    bool IsPlainNode(TDataNode *node) const;
    void SetShown(TMenuItem *item, bool shown);
    /// Lines show only between shown items, one at a time.
    void TidySeparators();
    TMenuItem *m_expand = nullptr;
    TMenuItem *m_open = nullptr;
    TMenuItem *m_favorites = nullptr;
    TMenuItem *m_markList = nullptr;
    TMenuItem *m_properties = nullptr;

private:
    TDatabus *m_dataBus = nullptr;
    int m_merged = 0;
    TMenuItem *m_explore = nullptr;
    TMenuItem *m_fieldExplore = nullptr;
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
    /// The items' states as the menu sets them when it pops up.
    void UpdateItems();

    /// The grid's view settings; on OK with "Set for All" every other data node of the bus
    /// takes the grid's setup.
    void ViewClick();
    /// The grid navigator's motions after input; on OK with "Set for All" every other data
    /// node of the bus takes the navigator.
    void AutoselectClick();
    /// A field of the node chosen in a list becomes the grid's selected field.
    void SelectColumnClick();
    /// The current field's remark on the current record, edited in a dialog of lines; a node
    /// without key fields keeps no remarks and says so.
    void RemarkClick();

    TMenuItem *ViewItem() const { return m_view; }
    TMenuItem *SelectColumnItem() const { return m_selectColumn; }
    TMenuItem *AutoselectItem() const { return m_autoselect; }
    TMenuItem *ExpandItem() const { return m_expand; }
    TMenuItem *FavoritesItem() const { return m_favorites; }
    TMenuItem *MarkListItem() const { return m_markList; }
    TMenuItem *SendItem() const { return m_send; }
    TMenuItem *RemarkItem() const { return m_remark; }
    /// Runs the print action the owner binds to it (disabled while none is bound).
    TMenuItem *PrintItem() const { return m_print; }
    /// Items bound to an action take its caption and enabled state.
    void SyncActionItems();

    void Notification(TComponent *component, TOperation operation) override;

private:
    void UpdateSendItems();
    TMonoGrid *m_grid = nullptr;
    TMenuItem *m_view = nullptr;
    TMenuItem *m_selectColumn = nullptr;
    TMenuItem *m_autoselect = nullptr;
    TMenuItem *m_sharing = nullptr;
    TMenuItem *m_setPattern = nullptr;
    TMenuItem *m_erasePattern = nullptr;
    TMenuItem *m_saveAs = nullptr;
    TMenuItem *m_send = nullptr;
    TMenuItem *m_newExcel = nullptr;
    TMenuItem *m_currentExcel = nullptr;
    TMenuItem *m_sendTo = nullptr;
    TMenuItem *m_print = nullptr;
    TMenuItem *m_remark = nullptr;
};

/// Copies the grid setup of that name to the same-named setup of every other data node of the
/// node's bus.
void AssignGridSetupToAll(TDataNode *node, const QString &gridName);
/// Copies the navigator of that grid setup to every other data node of the node's bus.
void AssignNavigatorToAll(TDataNode *node, const QString &gridName);
/// Copies the node's roster setup to every other data node of the node's bus.
void AssignRosterSetupToAll(TDataNode *node);

/// The data tree's menu: the tree's view settings and its node's format and structure, the
/// expand commands, the node's sharing and explore tasks, shortcuts that start the program on
/// the tree's current node, and printing the captions of the current row's part of the tree.
class TDBOutlineMenu : public TZQMenuFrame {
    LV_CLASS(TDBOutlineMenu)

public:
    explicit TDBOutlineMenu(TComponent *owner);
    ~TDBOutlineMenu() override;

    /// The tree the menu acts on (the tree that opens it).
    TDataTree *Tree() const { return m_treeGuard.isNull() ? nullptr : m_tree; }
    void SetTree(TDataTree *tree);
    void Popup(int x, int y) override;
    /// The items' states from the tree's current row and node.
    void UpdateItems();

    TMenuItem *ViewItem() const { return m_view; }
    /// The node dialog over the tree's current node.
    TMenuItem *FolderViewItem() const { return m_folderView; }
    TMenuItem *FormatItem() const { return m_format; }
    TMenuItem *StructureItem() const { return m_structure; }
    /// "Expand" or "Collapse" by the current row.
    TMenuItem *ToggleItem() const { return m_toggle; }
    TMenuItem *FullExpandItem() const { return m_fullExpand; }
    TMenuItem *ExpandAllItem() const { return m_expandAll; }
    TMenuItem *CollapseAllItem() const { return m_collapseAll; }
    TMenuItem *SharingItem() const { return m_sharing; }
    TMenuItem *ShortcutItem() const { return m_shortcut; }
    TMenuItem *StartMenuItem() const { return m_startMenu; }
    /// Prints the captions of the tree's current row and of the rows under it.
    TMenuItem *PrintItem() const { return m_print; }

private:
    TProtoNode *TreeNode() const;
    void ViewClick();
    void FolderViewClick();
    void FormatClick();
    // The tree, and a guard that tells when it is gone.
    TDataTree *m_tree = nullptr;
    QPointer<QObject> m_treeGuard;
    TMenuItem *m_view = nullptr;
    TMenuItem *m_folderView = nullptr;
    TMenuItem *m_format = nullptr;
    TMenuItem *m_structure = nullptr;
    TMenuItem *m_toggle = nullptr;
    TMenuItem *m_fullExpand = nullptr;
    TMenuItem *m_expandAll = nullptr;
    TMenuItem *m_collapseAll = nullptr;
    TMenuItem *m_sharing = nullptr;
    TMenuItem *m_shortcut = nullptr;
    TMenuItem *m_startMenu = nullptr;
    TMenuItem *m_saveAs = nullptr;
    TMenuItem *m_send = nullptr;
    TMenuItem *m_print = nullptr;
};

/// The record roster's menu: its view settings, the field its cards show and the picture field,
/// the record's expand, the node's explore tasks, favourites and marks, save and send, print.
class TDBRosterMenu : public TZQMenuFrame {
    LV_CLASS(TDBRosterMenu)

public:
    explicit TDBRosterMenu(TComponent *owner);
    ~TDBRosterMenu() override;

    TDBRoster *Roster() const { return m_rosterGuard.isNull() ? nullptr : m_roster; }
    void SetRoster(TDBRoster *roster);
    void Popup(int x, int y) override;
    void UpdateItems();

    /// The roster's view settings; on OK with "Set for All" every other data node takes the
    /// roster setup.
    void ViewClick();
    /// A field of a type the cards can show becomes the roster's data field.
    void ColumnClick();
    /// A picture field of the node (or none) becomes the roster's image field.
    void PictureColumnClick();

    TMenuItem *ViewItem() const { return m_view; }
    TMenuItem *ColumnItem() const { return m_column; }
    TMenuItem *PictureColumnItem() const { return m_pictureColumn; }
    TMenuItem *ExpandItem() const { return m_expand; }
    TMenuItem *PrintItem() const { return m_print; }

private:
    TDBRoster *m_roster = nullptr;
    QPointer<QObject> m_rosterGuard;
    TMenuItem *m_view = nullptr;
    TMenuItem *m_column = nullptr;
    TMenuItem *m_pictureColumn = nullptr;
    TMenuItem *m_saveAs = nullptr;
    TMenuItem *m_send = nullptr;
    TMenuItem *m_print = nullptr;
};
