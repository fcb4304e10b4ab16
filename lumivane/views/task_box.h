#pragma once
// The task box: the tasks of a data bus, either all of them in the bus's order (which the user
// re-orders by dragging), or, in node mode, the tasks attached to the component selected in the
// designer (a node, a field extension or the bus). Each task shows its title and the shell icon
// of the file it stands for; tasks sharing an icon file share one image. Tasks are copied and
// pasted through the clipboard's component stream, which takes task classes only.

#include "lumivane/controls/str_view.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <functional>

class TComponent;
class TDatabus;
class TProTask;

class TTaskBox : public TObjectView {
public:
    explicit TTaskBox(QWidget *parent = nullptr);
    ~TTaskBox() override;

    TDatabus *Bus() const { return m_bus; }
    /// The bus whose tasks are shown; null empties the box.
    void SetBus(TDatabus *bus);
    /// The component selected in the designer; in node mode (or when the box is empty) the box
    /// is filled anew.
    TComponent *Node() const { return m_node; }
    void SetNode(TComponent *node);
    bool NodeMode() const { return m_nodeMode; }
    void SetNodeMode(bool value);
    /// Lists only tasks of this class (empty: every task).
    QString ClassNameFilter;

    /// The box has a large image list (the designer's form gives it one): tasks show icons.
    bool HasImageList() const { return m_hasImageList; }
    void SetHasImageList(bool value) { m_hasImageList = value; }
    /// The icon files whose icons the image list holds, in image order.
    const QStringList &IconKeys() const { return m_iconKeys; }
    /// The image index of an item's task (-1 without an image list).
    static int ImageIndexOf(const QTreeWidgetItem *item);
    TProTask *TaskAt(int index) const;

    /// The owner the task's editing wizard works for: the selected component when it is a data
    /// node, else the task's own data node, else the bus's selected node.
    TComponent *EditOwnerOf(TProTask *task) const;
    /// Opens the selected task's editing wizard through TaskEditorHook (the designer's task
    /// factory); nothing without a bus, a selected task or the hook.
    void EditSelectedTask();
    static std::function<void(TDatabus *bus, TComponent *owner, TProTask *task)> TaskEditorHook;

    /// Puts the selected task on the clipboard.
    void CopyToClipboard();
    /// Adds the clipboard's tasks to the bus; false when the clipboard held no tasks (a stream
    /// of any other class is refused and adds nothing).
    bool PasteFromClipboard();

protected:
    bool CanFill() override { return true; }
    void Fill() override;
    void UpdateItem(QTreeWidgetItem *item) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int IconIndex(TProTask *task);
    /// The bus's task order follows the items' new order.
    void TasksMoved();

    TDatabus *m_bus = nullptr;
    TComponent *m_node = nullptr;
    bool m_nodeMode = false;
    bool m_hasImageList = true;
    QStringList m_iconKeys;
    QList<QIcon> m_images;
    QList<TProTask *> m_snapshot;
};
