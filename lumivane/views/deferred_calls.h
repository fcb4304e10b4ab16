#pragma once
// The views' door to the program's deferred-call queue. Kept apart because the queue's method
// references share their name with the component layer's.

#include <functional>

/// Queues call on the program's deferred-call queue, bound to `bound`; a pending call with the
/// same bound object and identity moves to the end instead of being queued twice.
void PostDeferred(const void *bound, void (*identity)(), std::function<void()> call);
/// Drops every pending call bound to `bound`.
void CancelDeferred(const void *bound) noexcept;
