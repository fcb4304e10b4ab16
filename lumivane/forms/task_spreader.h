#pragma once
// TTaskSpreader spreads the tasks of a record dialog onto a tool bar as buttons: the insert
// dialog's tasks while the node inserts, the edit dialog's while it edits, the information
// dialog's in information mode. A click runs the task after the click has been processed.

#include "platform/classes/component.h"

#include <QToolButton>

#include <functional>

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
    /// The node whose tasks are spread; without one the bus's selected node.
    TDataNode *Node() const { return m_node; }
    void SetNode(TDataNode *node);

    /// A bus is set and neither the program nor the spreader is going away.
    bool Active() const;
    /// Rebuilds the buttons from the node's dialog settings.
    void Spread();
    /// The buttons of the task bar, in order.
    QList<TTaskButton *> Buttons() const;

    /// Raised after a rebuild.
    std::function<void(TObject *sender)> OnChanged;

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    void Clear();
    void AddTasks(TLinkCollection *links);
    void AddButton(TProTask *task);
    static void FreeButton(TTaskButton *button);
    void RunTask(TProTask *task);

    TDatabus *m_bus = nullptr;
    TDataNode *m_node = nullptr;
    QToolBar *m_taskBar = nullptr;
    bool m_infoMode = false;
    int m_updates = 0;
    QList<TProTask *> m_tasks;
    QObject m_context; // owner of the queued task runs; they die with the spreader
};
