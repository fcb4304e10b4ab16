#pragma once
// A task that holds links to other tasks of its bus: the base of the task menu, which offers
// them, and of the wizard, whose items are its look-up pages.

#include "lumivane/tasks/pro_task.h"

#include <QList>
#include <memory>

class TTaskCollection;

/// Links to tasks of the same bus.
class TTaskRoll : public TProTask {
    LV_CLASS(TTaskRoll)

public:
    explicit TTaskRoll(TComponent *owner);
    ~TTaskRoll() override;

    TTaskCollection *Items() const { return m_items.get(); }
    void SetItems(TTaskCollection *value);
    /// Links task (nothing for null or the roll itself).
    void AddTask(TProTask *task);
    /// Frees every item task (the designer deletes a roll with its items).
    void FreeItemTasks();
    void GetTasks(QList<IProTask *> &tasks) override;

protected:
    /// A task being removed loses its link; the roll stays.
    void UnlinkTask(TComponent *task) override;

private:
    std::unique_ptr<TTaskCollection> m_items;
};
