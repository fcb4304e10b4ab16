// The tasks' way onto the deferred-call queue, kept apart from the component layer, whose
// method type the queue's header clashes with.

#include "lumivane/foundation/proc_queue.h"

namespace {

// The code identity of a queued task run: one per task, so that a task queued again moves to
// the end of the queue instead of running twice.
void RunQueuedTask() {}

} // namespace

void PostTaskCall(const void *task, std::function<void()> call)
{
    GetProcQueue()->PostCall(task, TMethod{TMethodCode::Of(&RunQueuedTask), task, std::move(call)});
}
