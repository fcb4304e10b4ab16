#pragma once
// TBaseTree: the tree view the program's trees derive from. Each node may carry a data object
// (a pointer the tree does not own) and two small pictures drawn before its text: a state
// picture (index 1 and up; 0 shows none) and a kind picture (index 0 and up; -1 none), both
// painted by the tree's descendant. It answers the edit command interface, routes the
// clipboard keys to the label editor or to DoCopy and DoPaste, decides when a label may be
// edited (never with Ctrl down, never for several selected nodes), scrolls while a drag hovers
// near its edges, zooms its font with Ctrl and the wheel, walks the selection and copies
// itself as indented text. Enter in the label editor keeps the typed text, Esc drops it.

#include "lumivane/controls/edit_commands.h"
#include "lumivane/model/nodes/drag_service.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

class QLineEdit;
class TDragScroller;

class TBaseTree : public QTreeWidget, public IEditCommands, public IDragSourceControl {
public:
    explicit TBaseTree(QWidget *parent = nullptr);
    ~TBaseTree() override;

    /// The data object of a node (null when none).
    static void *NodeData(const QTreeWidgetItem *node);
    static void SetNodeData(QTreeWidgetItem *node, void *data);
    /// The state picture index of a node (0 none) and its kind picture index (-1 none).
    static int StateIndex(const QTreeWidgetItem *node);
    void SetStateIndex(QTreeWidgetItem *node, int index);
    static int ImageIndex(const QTreeWidgetItem *node);
    void SetImageIndex(QTreeWidgetItem *node, int index);
    /// Which part of the node's row lies under the point (viewport coordinates).
    enum THitPart { hpNowhere, hpState, hpImage, hpLabel, hpRight };
    THitPart HitTest(const QPoint &point, QTreeWidgetItem **node = nullptr) const;

    bool IsEmpty() const { return topLevelItemCount() == 0; }
    /// A label editor is open.
    bool IsEditing() const;
    /// The open label editor, or null.
    QLineEdit *EditControl() const;
    /// Ends a running label edit, dropping the typed text.
    void CancelEdit();
    /// The data of the selected nodes in selection order; the tree keeps the list.
    const QList<void *> &GetSelectedObjects();
    QTreeWidgetItem *Selected() const;
    void SelectNode(QTreeWidgetItem *node);

    /// No label edit for an empty tree, while one runs, without a single selected node, for a
    /// read-only tree or with Ctrl down.
    virtual bool CanEdit(QTreeWidgetItem *node);
    bool CanEditSelected() { return CanEdit(Selected()); }
    void EditSelected();
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }

    /// The tree's model may be changed now (descendants decide).
    virtual bool IsModifiable() { return true; }
    bool CanModifyNow() { return IsModifiable() && !IsEditing(); }
    bool CanCut() override;
    bool CanCopy() override;
    bool CanPaste() override;
    virtual bool CanDelete();

    void CollapseAll();
    void ExpandAll();
    /// Selects the first node (in tree order) carrying the object alone and scrolls to it;
    /// false, keeping the selection, when none does or the tree is empty.
    bool SelectObject(void *object);
    bool IsAtTop() const;
    bool IsAtBottom() const;
    void SelectFirst();
    void SelectPrior();
    void SelectNext();
    void SelectLast();
    bool SelectedHasParent() const;
    void SelectParent();
    QString GetParentText() const;
    /// Sorts the children of the selected node's parent by text; false for a top-level or
    /// missing selection.
    bool SortSelectedSiblings();
    void BeginBusy() { ++m_busy; }
    void EndBusy() { m_busy = m_busy > 0 ? m_busy - 1 : 0; }
    bool IsBusy() const { return m_busy > 0; }
    /// The tree as text: a line per node in tree order, three blanks per level, CR LF after
    /// each line.
    QString TreeAsText() const;
    /// Puts TreeAsText on the clipboard.
    void CopyAsText();
    /// Every node in tree order (absolute order).
    QList<QTreeWidgetItem *> AllNodes() const;
    int AbsoluteIndex(const QTreeWidgetItem *node) const;
    /// The node selected when the last label edit ended.
    QTreeWidgetItem *EditedNode() const { return m_editedNode; }

    // IEditCommands
    bool SpellCheck() override { return false; }
    bool CanSpellCheck() override { return false; }
    bool Deselect() override;
    bool CanDeselect() override;
    bool CanSelectAll() override;

    /// A drag of the tree's own items is running.
    bool IsDragInProgress() const override { return m_dragging; }

protected:
    /// The drag service the tree's own drags register in (none by default).
    virtual TDragService *DragService() const { return nullptr; }
    void startDrag(Qt::DropActions actions) override;
    // Hooks of descendants.
    virtual void EditEnded() {}
    virtual void ChildrenReordered(QTreeWidgetItem *parent) { (void)parent; }
    virtual void DoCopy();
    virtual void DoPaste() {}
    /// The pictures of the node's state and kind, drawn by the descendant (null: none).
    virtual QPixmap StatePicture(int index) const;
    virtual QPixmap KindPicture(int index) const;
    /// Renews the node's drawn pictures (after its state or kind changed).
    void UpdateNodeIcon(QTreeWidgetItem *node);
    /// Whether the pictures of this tree include the state picture.
    bool m_hasStates = false;
    bool m_hasKinds = false;

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    /// The enter handling every focus arrival runs.
    virtual void DoEnter() {}

private:
    TDragScroller *m_dragScroller = nullptr;
    QList<void *> m_selectedObjects;
    int m_busy = 0;
    bool m_readOnly = false;
    bool m_dragging = false;
    QTreeWidgetItem *m_editedNode = nullptr;
};
