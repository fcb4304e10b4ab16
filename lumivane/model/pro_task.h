#pragma once
// The class of the tasks a bus and its nodes refer to in their task event properties. The task
// subsystem derives every task kind from it; the model knows tasks only through IProTask.

#include "lumivane/model/services.h"
#include "lumivane/model/unique.h"

/// The task base as a component: a protected object owned by its bus that implements IProTask.
/// Task event properties of buses and nodes are typed with it, so a stream reference to a task
/// resolves only to a task.
class TProTask : public TProtected, public IProTask {
    LV_CLASS(TProTask)

public:
    explicit TProTask(TComponent *owner);

    TComponent *AsComponent() override { return this; }
    /// The record action the task runs for (1 delete, 2 edit, 3 insert or duplicate), set by
    /// the node before it runs the task so that the forms the task opens know the action.
    quint8 Mode() const { return m_mode; }
    void SetMode(quint8 value) { m_mode = value; }

private:
    quint8 m_mode = 0;
};

/// The class of the task, or one of its ancestors, has that name.
bool IsTaskOfClass(const TProTask *task, const char *className);

/// Runs the task with sender as its subject; nothing for null.
void FireTask(TProTask *task, TObject *sender);
