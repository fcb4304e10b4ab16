#pragma once
// TTaskSpreader spreads the tasks a bus offers onto a tool bar as buttons and into a Tools menu
// as items. For a node that edits or inserts (or a dialog in information mode) these are the
// record dialog's tasks, as buttons only; otherwise the bus's own task bar and tool menu tasks,
// then the node's. A click runs the task after the click has been processed.

#include "platform/classes/component.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QAction;
class QToolBar;
class TDataNode;
class TDatabus;
class TLinkCollection;
class TProTask;

/// A task bar button; it keeps its task.
class TTaskButton : public QToolButton {
public:
    TTaskButton(TProTask *task, QWidget *parent);
    TProTask *Task() const { return m_task; }
    /// The bar's action that holds the button; freeing it frees the button.
    QAction *BarAction() const { return m_barAction; }
    void SetBarAction(QAction *action) { m_barAction = action; }

private:
    TProTask *m_task;
    QAction *m_barAction = nullptr;
};

class TTaskSpreader : public TComponent {
    LV_CLASS(TTaskSpreader)

public:
    explicit TTaskSpreader(TComponent *owner = nullptr);
    ~TTaskSpreader() override;

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus);
    bool InfoMode() const { return m_infoMode; }
    void SetInfoMode(bool value) { m_infoMode = value; }
    QToolBar *TaskBar() const { return m_taskBar; }
    void SetTaskBar(QToolBar *bar) { m_taskBar = bar; }
    /// The Tools menu: task items go in front of the items it holds when it is set, which
    /// are the owner's own and stay.
    QMenu *ToolMenu() const { return m_toolMenu; }
    void SetToolMenu(QMenu *menu);
    /// The node whose tasks are spread; without one the bus's selected node.
    TDataNode *Node() const { return m_node; }
    void SetNode(TDataNode *node);

    /// A bus is set and neither the program nor the spreader is going away.
    bool Active() const;
    /// Rebuilds the buttons and the menu items.
    void Spread();
    /// One rebuild after the current event; more requests before it runs add nothing.
    void QueueSpread();
    bool IsSpreadQueued() const { return m_queued; }
    /// The task's caption changed: its button and menu item follow.
    void TaskTitleChanged(TProTask *task);
    /// The buttons of the task bar, in order.
    QList<TTaskButton *> Buttons() const;
    /// The task items of the Tools menu, in order (the separator not counted).
    QList<QAction *> MenuItems() const;
    /// The task a Tools menu item was made for; null for any other item.
    static TProTask *ItemTask(const QAction *item);

    /// Raised after a rebuild.
    std::function<void(TObject *sender)> OnChanged;
    /// Whether the task bar shows, for an owner that keeps it in a band of its own; without it
    /// the bar's own visibility counts.
    std::function<bool()> TaskBarShown;

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    void Clear();
    void AddTasks(TLinkCollection *links, bool asItems);
    void AddButton(TProTask *task);
    void AddItem(TProTask *task);
    void Watch(TProTask *task);
    void QueueRun(TProTask *task);
    static void FreeButton(TTaskButton *button);
    void RunTask(TProTask *task);

    TDatabus *m_bus = nullptr;
    TDataNode *m_node = nullptr;
    QToolBar *m_taskBar = nullptr;
    QPointer<QMenu> m_toolMenu;
    QPointer<QAction> m_firstOwnItem; // the owner's first item; task items go before it
    QList<QPointer<QAction>> m_items; // task items and their separators
    bool m_infoMode = false;
    bool m_queued = false;
    bool m_spreading = false;
    int m_updates = 0;
    QList<TProTask *> m_tasks;
    QObject m_context; // owner of the queued task runs; they die with the spreader
};
