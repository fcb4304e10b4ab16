#include "lumivane/model/pro_task.h"

#include "lumivane/model/databus.h"

LV_PUBLISHED(TProTask, TProtected) {}

TProTask::TProTask(TComponent *owner) : TProtected(owner)
{
    if (auto *bus = dynamic_cast<TDatabus *>(owner)) bus->ListTask(this);
}

void FireTask(TProTask *task, TObject *sender)
{
    if (task) task->Execute(sender);
}

bool IsTaskOfClass(const TProTask *task, const char *className)
{
    for (TClass cls = task ? task->ClassType() : nullptr; cls; cls = cls->Parent)
        if (cls->ClassName == QLatin1String(className)) return true;
    return false;
}
