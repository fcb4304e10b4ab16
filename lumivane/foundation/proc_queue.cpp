#include "lumivane/foundation/proc_queue.h"

#include "lumivane/foundation/environment.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

TSimpleProcList::~TSimpleProcList() = default;

void TSimpleProcList::PostCall(const void *bound, TQueuedCall method)
{
    if (bound == nullptr || method.Code.IsEmpty() || !method.Invoke) return;
    auto same = [&](const std::unique_ptr<TRpocRef> &item) {
        return item->Bound() == bound && item->Method().Code == method.Code;
    };
    auto it = std::find_if(m_items.begin(), m_items.end(), same);
    if (it != m_items.end()) {
        // The pending entry keeps its own instance; it only moves behind the others.
        std::rotate(it, it + 1, m_items.end());
        return;
    }
    m_items.push_back(std::make_unique<TRpocRef>(bound, std::move(method)));
    CallAdded();
}

int TSimpleProcList::RemoveBound(const void *bound)
{
    const auto before = m_items.size();
    std::erase_if(
        m_items, [bound](const std::unique_ptr<TRpocRef> &item) { return item->Bound() == bound; });
    return static_cast<int>(before - m_items.size());
}

void TSimpleProcList::CallAdded() {}

TProcQueue::TProcQueue() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setInterval(1);
    m_timer->setSingleShot(false);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
}

TProcQueue::~TProcQueue()
{
    m_timer->stop();
}

void TProcQueue::CallAdded()
{
    Arm();
}

void TProcQueue::Arm()
{
    if (!IsEmpty() && !IsShuttingDown())
        m_timer->start();
    else
        m_timer->stop();
}

bool TProcQueue::TimerActive() const
{
    return m_timer->isActive();
}

void TProcQueue::RunQueued()
{
    m_timer->stop();
    if (IsShuttingDown()) return;
    // Take the whole batch out first: calls posted while it runs are queued anew and re-arm
    // the timer, so a call that posts itself runs once per tick, never in a loop.
    std::vector<std::unique_ptr<TRpocRef>> batch;
    batch.swap(m_items);
    for (const auto &entry : batch) {
        if (IsShuttingDown()) break;
        entry->Call();
    }
}

void TProcQueue::Tick()
{
    // Exceptions must not cross the Qt event loop: hand them to the program's handler.
    try {
        RunQueued();
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}

namespace {
// The holder is never destroyed, so objects freed late (at exit) can still ask for it; the
// queue itself goes with the application object, while its timer can still be stopped.
std::unique_ptr<TProcQueue> &QueueInstance()
{
    static auto *instance = new std::unique_ptr<TProcQueue>;
    return *instance;
}
} // namespace

TProcQueue *GetProcQueue()
{
    auto &instance = QueueInstance();
    if (!instance) {
        instance = std::make_unique<TProcQueue>();
        qAddPostRoutine(FreeProcQueue);
    }
    return instance.get();
}

bool ProcQueueExists()
{
    return QueueInstance() != nullptr;
}

void FreeProcQueue()
{
    QueueInstance().reset();
}

void CancelQueuedCalls(const void *object) noexcept
{
    try {
        auto &instance = QueueInstance();
        if (!instance) return;
        if (instance->RemoveBound(object) > 0) instance->Arm();
    } catch (...) {
        // Called from destructors: nothing may escape.
    }
}
