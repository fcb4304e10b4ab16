/*
 * Wraps a call with its bound object and identity for the queue, and cancels by object alone.
 */
#include "lumivane/views/deferred_calls.h"

#include "lumivane/foundation/proc_queue.h"

void PostDeferred(const void *bound, void (*identity)(), std::function<void()> call)
{
    GetProcQueue()->PostCall(bound, TMethod{TMethodCode::Of(identity), bound, std::move(call)});
}

void CancelDeferred(const void *bound) noexcept
{
    CancelQueuedCalls(bound);
}
