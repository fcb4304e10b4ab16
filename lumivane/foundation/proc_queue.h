#pragma once
// Program-wide queue of parameterless calls run later on the GUI thread, after the current
// event has been handled. Posting a call that is already pending moves it to the end instead of
// queueing it twice, so a burst of identical requests collapses into one call.

#include "platform/rtl/object.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

class QTimer;

/// Identity of the code of a queued call: the type and bytes of a member-function or function
/// pointer. Two calls are "the same" when their bound objects and code identities are equal.
class TMethodCode {
public:
    TMethodCode() = default;

    template <class T>
    static TMethodCode Of(T pointer)
    {
        static_assert(std::is_member_function_pointer_v<T> ||
                          std::is_function_v<std::remove_pointer_t<T>>,
                      "a code identity is a function or member-function pointer");
        static_assert(sizeof(T) <= sizeof(Bytes), "pointer too large for a code identity");
        TMethodCode code;
        code.m_type = &typeid(T);
        std::memcpy(code.m_bytes.data(), &pointer, sizeof(T));
        return code;
    }

    bool IsEmpty() const { return m_type == nullptr; }
    bool operator==(const TMethodCode &other) const
    {
        return m_type == other.m_type && m_bytes == other.m_bytes;
    }

private:
    using Bytes = std::array<unsigned char, 2 * sizeof(void *)>;
    const std::type_info *m_type = nullptr;
    Bytes m_bytes{};
};

/// A queued call: the code identity and the call of that code on its instance.
struct TQueuedCall {
    TMethodCode Code;
    const void *Instance = nullptr;
    std::function<void()> Invoke;
};

/// Makes a queued call of `(instance->*method)()`.
template <class T, class U>
TQueuedCall MakeQueuedCall(T *instance, void (U::*method)())
{
    return TQueuedCall{TMethodCode::Of(method), instance,
                       [instance, method] { (instance->*method)(); }};
}

/// One queue entry: the object it is bound to and the call to run.
class TRpocRef : public TObject {
public:
    TRpocRef(const void *bound, TQueuedCall method) : m_bound(bound), m_method(std::move(method)) {}

    const void *Bound() const { return m_bound; }
    const TQueuedCall &Method() const { return m_method; }
    void Call() const { m_method.Invoke(); }

private:
    const void *m_bound;
    TQueuedCall m_method;
};

/// Ordered list of pending calls, without duplicates (bound object + code).
class TSimpleProcList {
public:
    TSimpleProcList() = default;
    TSimpleProcList(const TSimpleProcList &) = delete;
    TSimpleProcList &operator=(const TSimpleProcList &) = delete;
    virtual ~TSimpleProcList();

    /// Queues a call. Ignored when `bound` is null or the method has no code or callable.
    /// An entry with the same bound object and code moves to the end and keeps its own instance.
    void PostCall(const void *bound, TQueuedCall method);
    /// Queues `call` bound to `bound`, with the function `identity` as its code identity.
    void PostCall(const void *bound, void (*identity)(), std::function<void()> call)
    {
        PostCall(bound, TQueuedCall{TMethodCode::Of(identity), bound, std::move(call)});
    }
    /// Queues `(object->*method)()` bound to the object itself.
    template <class T, class U>
    void PostCall(T *object, void (U::*method)())
    {
        PostCall(object, MakeQueuedCall(object, method));
    }

    bool IsEmpty() const { return m_items.empty(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    const TRpocRef &Items(int index) const { return *m_items.at(static_cast<size_t>(index)); }

    /// Removes every entry bound to `bound`; returns how many went.
    int RemoveBound(const void *bound);

protected:
    /// Called after a new entry has been appended; does nothing here.
    virtual void CallAdded();

    std::vector<std::unique_ptr<TRpocRef>> m_items;
};

/// The program-wide queue: a 1 ms timer on the GUI thread runs the pending calls in order.
/// The timer is on only while entries wait and the program is not closing.
class TProcQueue : public TSimpleProcList {
public:
    TProcQueue();
    ~TProcQueue() override;

    /// Runs the current batch now (the timer's tick). Calls posted meanwhile wait for a later
    /// tick. When a call throws, the rest of the batch is dropped and the exception propagates.
    void RunQueued();
    /// Enables the timer when entries wait and the program is not closing, else disables it.
    void Arm();
    bool TimerActive() const;

protected:
    void CallAdded() override;

private:
    void Tick();
    std::unique_ptr<QTimer> m_timer;
};

/// The single queue, created on first use.
TProcQueue *GetProcQueue();
/// True when the queue has been created (and not freed).
bool ProcQueueExists();
/// Frees the queue with its pending calls (program end; tests use it to start afresh).
void FreeProcQueue();
/// Removes every pending call bound to the object, when the queue exists. Objects that post
/// calls call this from their destructors. Never throws.
void CancelQueuedCalls(const void *object) noexcept;
