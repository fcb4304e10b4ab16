// Running a task for a target of the bus: the target decides how the task is run.

#include "lumivane/model/bus/databus.h"

#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"

// The first matching test wins, so a target that fits several kinds is run by the earliest branch.
// The bus itself is found by comparing pointers before a cast is tried.
void TDatabus::RunTaskOn(TProTask *task, TObject *target)
{
    if (!task) return;
    if (target == this) {
        task->Execute(this);
    } else if (auto *node = dynamic_cast<TProtoNode *>(target)) {
        node->RunTaskFor(task);
    } else if (auto *chaining = dynamic_cast<TProTask *>(target)) {
        Variant ignored;
        chaining->RunChained(task, nullptr, ignored);
    } else if (auto *ext = dynamic_cast<TFieldExt *>(target)) {
        task->Execute(ext);
    } else if (auto *scheme = dynamic_cast<TColorScheme *>(target)) {
        scheme->RunTask(task);
    } else if (auto *bus = dynamic_cast<TDatabus *>(target)) {
        task->Execute(bus);
    } else {
        // A null target fails the casts above and ends here, as does a plain component; null is
        // passed to Execute as null.
        task->Execute(dynamic_cast<TComponent *>(target));
    }
}
