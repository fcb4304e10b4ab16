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
    auto it = std::find_if(FItems.begin(), FItems.end(), same);
    if (it != FItems.end()) {
        // The pending entry keeps its own instance; it only moves behind the others.
        std::rotate(it, it + 1, FItems.end());
        return;
    }
    FItems.push_back(std::make_unique<TRpocRef>(bound, std::move(method)));
    CallAdded();
}

int TSimpleProcList::RemoveBound(const void *bound)
{
    const auto before = FItems.size();
    std::erase_if(
        FItems, [bound](const std::unique_ptr<TRpocRef> &item) { return item->Bound() == bound; });
    return static_cast<int>(before - FItems.size());
}

void TSimpleProcList::CallAdded() {}

TProcQueue::TProcQueue() : FTimer(std::make_unique<QTimer>())
{
    FTimer->setInterval(1);
    FTimer->setSingleShot(false);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Tick(); });
}

TProcQueue::~TProcQueue()
{
    FTimer->stop();
}

void TProcQueue::CallAdded()
{
    Arm();
}

void TProcQueue::Arm()
{
    if (!IsEmpty() && !IsShuttingDown())
        FTimer->start();
    else
        FTimer->stop();
}

bool TProcQueue::TimerActive() const
{
    return FTimer->isActive();
}

void TProcQueue::RunQueued()
{
    FTimer->stop();
    if (IsShuttingDown()) return;
    // Take the whole batch out first: calls posted while it runs are queued anew and re-arm
    // the timer, so a call that posts itself runs once per tick, never in a loop.
    std::vector<std::unique_ptr<TRpocRef>> batch;
    batch.swap(FItems);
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
