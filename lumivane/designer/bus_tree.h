#pragma once
// TBusTree: the node structure of one data bus as a check tree. An optional first item stands
// for the bus itself; below it every folder and data node under the bus's root folder (or its
// current folder) hangs under its master's item. The check marks are the nodes' Visible flags;
// captions edit the display labels; drags reorder nodes among their siblings, or, in designer
// mode, open the reorder menu that moves and copies nodes under another one; a drag from another
// bus tree copies its node into this bus. TBusTreeDlg shows the tree as the folder structure
// dialog, TOpenZqmDialog as the preview of a bus file open dialog.

#include "lumivane/controls/check_tree.h"

#include <QDialog>
#include <QFileDialog>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPixmap>

#include <functional>
#include <memory>

class QAction;
class TBusClient;
class TDatabus;
class TDataNode;
class TProTask;
class TDBExplorer;
class TObject;
class TProtoNode;
class TStatusBox;
class TTreeActions;

/// The menu a drop inside a designer's tree opens: what to do with the dragged node there.
class TReorderMenu : public QMenu {
public:
    enum TCommand {
        rcCancel = 0,
        rcReorder = 1,
        rcMoveHere = 2,
        rcCopyFolderHere = 3,
        rcCopyClusterHere = 4,
        rcMoveChildrenHere = 5,
        rcCopyChildrenHere = 6
    };
    explicit TReorderMenu(QWidget *parent);
    /// The item of a command (0 the cancel item).
    QAction *Item(int command) const;
    /// The command of the item clicked last (-1 none).
    int Clicked() const { return m_clicked; }
    void ResetClicked() { m_clicked = -1; }

private:
    QList<QAction *> m_items;
    int m_clicked = -1;
};

class TBusTree : public TCheckTree {
public:
    explicit TBusTree(QWidget *parent = nullptr);
    ~TBusTree() override;

    TDatabus *Bus() const;
    /// Nothing when unchanged; otherwise forgets the old bus's selected object, shows the new
    /// bus and rebuilds.
    void SetDatabus(TDatabus *bus);
    /// Fills the tree from the bus (see the class comment).
    void Rebuild();

    bool DesignerMode = false;
    bool ShowBusItem = true;
    bool StartAtCurrentFolder = false;
    bool ShowNames() const { return m_showNames; }
    void SetShowNames(bool value);
    /// Last say on whether a node gets an item.
    std::function<void(TProtoNode *node, bool &accept)> OnFilterNode;
    /// The status box that shows the selected node's path.
    void SetStatus(TStatusBox *status) { m_status = status; }
    TStatusBox *Status() const { return m_status; }

    /// Whether a node gets an item: designer mode or its View right, then OnFilterNode.
    bool AcceptNode(TProtoNode *node);
    /// "<<ERROR>>" for none; with ShowNames the component name (and " - " and the table of a
    /// data node); else the display label.
    QString NodeText(TProtoNode *node) const;

    QTreeWidgetItem *BusItem() const { return m_busItem; }
    /// The item of a node, or null.
    QTreeWidgetItem *ItemOf(const TProtoNode *node) const;
    /// The node of an item (null for the bus item and for none).
    TProtoNode *NodeOf(const QTreeWidgetItem *item) const;
    TProtoNode *SelectedNode() const { return NodeOf(Selected()); }
    TDataNode *SelectedDataNode() const;
    /// The data of the last selected item (a node or the bus), or null.
    void *LastSelectedObject() const;
    bool HasNode(const TProtoNode *node) const { return ItemOf(node) != nullptr; }
    void SelectNodeItem(const TProtoNode *node);
    void RefreshNodeText(const TProtoNode *node);
    void RefreshTexts();
    /// The check marks again from the nodes' Visible flags.
    void RefreshMarks();
    /// Bolds and selects the item of the bus's current folder.
    void MarkCurrentFolder();
    QTreeWidgetItem *MarkedItem() const { return m_marked; }

    bool CanDelete() override;
    bool CanMerge() const;
    bool IsBusAlive() const;
    /// Asks (50020, or 50021 for a node with children) and deletes the selected node. True when
    /// it was deleted.
    bool DeleteSelected();
    /// A copy of the selected node: with copy a deep copy one level down under the node
    /// itself, else a sibling copy. Answers the copy.
    TProtoNode *Clone(bool copy);
    /// Lets the user choose a bus file and merges it in; see MergeFile(path).
    bool MergeFile();
    /// Asks (50300 with a node selected, else 50251) and reads the bus file into the bus under
    /// the selected node. True when merged.
    bool MergeFile(const QString &path);
    /// Copies the node selected in source (with its subtree) under the drop item's node.
    void CopyFromTree(TBusTree *source);
    /// A new data node (a folder without a data set class) under the parent item's node.
    QTreeWidgetItem *AddNode(QTreeWidgetItem *parent, const QString &dataSetClass,
                             const QString &table, const QString &database, QString label);
    /// A node for the table or procedure selected in the explorer, under the item.
    void AddFromExplorer(QTreeWidgetItem *item, TDBExplorer *explorer);
    /// The selected item moves one place down or up among its siblings.
    void MoveSibling(bool down);
    /// The selected node's subtree is shown or hidden.
    void ShowSubtree(bool show);
    /// The root folder and everything below it are shown.
    void ShowAllNodes();
    /// Every data node not selected that shares its data or its table with a selected one
    /// takes the selected node's settings.
    void SpreadSettings();
    /// Lets the user pick a data node of the bus; every selected data node that shares its
    /// data or its table with it takes its settings.
    void CopySettingsFromNode();
    /// Asks for a source folder or alias ("Replicator Chain") and makes one replicator per data
    /// node of the selected node's subtree (the whole bus with the bus item selected), chained
    /// one after another. The first of the chain, null when none was made.
    TProTask *CreateReplicators();
    /// The property inspector on the selected node (else the bus); through OnShowInfo.
    void ShowInfo();
    std::function<void(TObject *object)> OnShowInfo;
    /// Runs the detail binding for a node that now hangs under a data node; when empty, the
    /// program's detail binder (DetailBinderHook) runs.
    std::function<void(TDataNode *node)> OnBindDetailFields;
    /// The program's detail binding wizard (filled at start-up; empty: no binding).
    static std::function<void(TDataNode *node)> &DetailBinderHook();

    // Drag and drop, as the drag events use it.
    bool CanReorderOnto(QTreeWidgetItem *target) const;
    /// Whether a drag from source may end on target.
    bool DragAccepts(QObject *source, QTreeWidgetItem *target) const;
    /// A drop of source on target at point (viewport coordinates).
    void DropFrom(QObject *source, QTreeWidgetItem *target, const QPoint &point);
    QTreeWidgetItem *DropItem() const { return m_dropItem; }
    void SetDropItem(QTreeWidgetItem *item) { m_dropItem = item; }
    /// The dragged item in place of the drop item (see Reorder in the class comment).
    void Reorder();
    /// The reorder menu, made on first use, with its items enabled for the selected item and
    /// the drop item.
    TReorderMenu *PrepareReorderMenu();
    /// Opens the reorder menu at the point and runs the command chosen.
    void ShowReorderMenu(const QPoint &point);
    /// Runs a command of the reorder menu with the selected node as source and the drop
    /// item's node as target.
    void RunReorderCommand(int command);

    /// The pop-up menu set of the tree (the navigator actions), when one is bound.
    void SetActions(TTreeActions *actions) { m_actions = actions; }

protected:
    void EditEnded() override;
    void ChildrenReordered(QTreeWidgetItem *parent) override;
    bool CanCheck(QTreeWidgetItem *node, bool checked) override;
    void DoCheckChanged(QTreeWidgetItem *node) override;
    bool CanEdit(QTreeWidgetItem *node) override;
    QPixmap KindPicture(int index) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QTreeWidgetItem *AddNodeItem(TProtoNode *node, QTreeWidgetItem *fallback);
    /// Items for node and its subtree where they have none.
    void AddSubtreeItems(TProtoNode *node);
    /// The picture of the node: its style's glyph, else the folder picture.
    int GlyphIndex(TProtoNode *node);
    void SelectionChanged();
    void UpdateStatus();
    void BusNotified(int code);
    void AfterReparent(TProtoNode *node);
    void BindDetails(TDataNode *node);
    TProtoNode *TargetNode(QTreeWidgetItem *item) const;
    QList<TDataNode *> SelectedDataNodes() const;

    std::unique_ptr<TBusClient> m_client;
    QTreeWidgetItem *m_busItem = nullptr;
    QTreeWidgetItem *m_marked = nullptr;
    QTreeWidgetItem *m_dropItem = nullptr;
    TProtoNode *m_startMaster = nullptr;
    // The items made so far by the rebuild that runs, by node.
    QHash<const TProtoNode *, QTreeWidgetItem *> m_rebuildIndex;
    TStatusBox *m_status = nullptr;
    TReorderMenu *m_reorderMenu = nullptr;
    TTreeActions *m_actions = nullptr;
    QList<QPixmap> m_glyphs;
    bool m_showNames = false;
    bool m_rebuilding = false;
    bool m_applyingStyle = false;
};

/// The tree of a bus file open dialog: it takes the focus on its own window.
class TDlgBusTree : public TBusTree {
public:
    explicit TDlgBusTree(QWidget *parent = nullptr);
};

/// A bus file open dialog with the node tree of the file under the cursor at its right. The
/// previewed bus is read in design mode and stays closed: none of its tasks runs.
class TOpenZqmDialog : public QFileDialog {
public:
    explicit TOpenZqmDialog(QWidget *parent = nullptr);
    ~TOpenZqmDialog() override;
    TDlgBusTree *Tree() const { return m_tree; }
    TDatabus *PreviewBus() const { return m_preview.get(); }
    /// Offers ".zqx" files besides ".zqm" ones.
    void SetBothFormats();
    /// Shows the bus file in the tree (an empty tree when it cannot be read).
    void Preview(const QString &path);

private:
    TDlgBusTree *m_tree;
    std::unique_ptr<TDatabus> m_preview;
    std::unique_ptr<TTreeActions> m_treeActions;
    QString m_lastName;
};

/// The folder structure dialog: the bus's tree with check marks, its status line and the
/// navigator actions.
class TBusTreeDlg : public QDialog {
public:
    TBusTreeDlg(QWidget *parent, TDatabus *bus);
    ~TBusTreeDlg() override;
    TBusTree *Catalog() const { return m_catalog; }
    TStatusBox *StatusBox() const { return m_status; }
    TTreeActions *Actions() const { return m_actions.get(); }

private:
    TBusTree *m_catalog;
    TStatusBox *m_status;
    std::unique_ptr<TTreeActions> m_actions;
};

/// Lets the user choose a bus file; true and the path on a choice. plain: a plain open dialog
/// for ".zqm" files; else the previewing dialog, offering ".zqx" too with bothFormats.
bool SelectBusFile(QString &path, const QString &title, bool plain, bool bothFormats);
/// The folder structure dialog over the bus, modal; true on OK.
bool ShowFolderStructure(TDatabus *bus);
/// Fills the slots through which the views reach the folder structure dialog.
void InstallBusTreeServices();
