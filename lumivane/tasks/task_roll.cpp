/*
 * Keeps links to other tasks in a collection the roll owns, and follows them when the tasks behind
 * the roll are listed. One growing list is handed from task to task during that walk.
 */
#include "lumivane/tasks/task_roll.h"

#include "lumivane/model/settings/link_collections.h"

LV_PUBLISHED(TTaskRoll, TProTask)
{
    c.Prop("Items", &Self::Items, &Self::SetItems);
}

TTaskRoll::TTaskRoll(TComponent *owner)
    : TProTask(owner), m_items(std::make_unique<TTaskCollection>(this))
{
    SetInheritance(TInheritance{inDataContext});
}

TTaskRoll::~TTaskRoll() = default;

void TTaskRoll::SetItems(TTaskCollection *value)
{
    if (value)
        m_items->Assign(value);
    else
        m_items->Clear();
}

void TTaskRoll::AddTask(TProTask *task)
{
    if (!task || task == this) return;
    m_items->AddComponent(task);
}

void TTaskRoll::FreeItemTasks()
{
    m_items->FreeComponents();
}

void TTaskRoll::GetTasks(QList<IProTask *> &tasks)
{
    // A roll already in the list is not walked again. This ends the recursion when A links to B
    // and B links back to A.
    if (tasks.contains(this)) return;
    TProTask::GetTasks(tasks);
    for (int i = 0; i < m_items->Count(); ++i)
        if (auto *task = dynamic_cast<TProTask *>(m_items->GetComponent(i))) task->GetTasks(tasks);
}

void TTaskRoll::UnlinkTask(TComponent *task)
{
    TProTask::UnlinkTask(task);
    if (task != this) m_items->RemoveComponent(task);
}
