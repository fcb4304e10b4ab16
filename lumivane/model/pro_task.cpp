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
