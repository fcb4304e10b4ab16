// The bus's way onto the deferred-call queue, kept apart from the component layer, whose method
// type the queue's header clashes with. The calls are bound to the bus, so that closing it
// cancels them.

#include "lumivane/foundation/proc_queue.h"

namespace {

// The code identity of the bus's own deferred work: one per bus, so that a second request
// before the first ran moves it to the end instead of queueing it twice.
void RunBusCall() {}

} // namespace

void PostBusCall(const void *bus, std::function<void()> call)
{
    GetProcQueue()->PostCall(bus, TMethod{TMethodCode::Of(&RunBusCall), bus, std::move(call)});
}
