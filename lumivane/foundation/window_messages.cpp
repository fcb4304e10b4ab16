/*
 * Delivers window messages as Qt events, either queued or handled at once, and counts the queued
 * ones. Posting wraps a message in a counted copy, whose constructor and destructor keep a table
 * shared by all threads under a mutex. Sending uses the caller's own event, so the handler's
 * result can be read back, and never touches the count.
 */
#include "lumivane/foundation/window_messages.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <memory>
#include <utility>

namespace {

// Messages queued per target and number; an event leaves the count when it is freed, which Qt
// does after delivering it or when its target goes.
QMutex s_pendingLock;
QHash<std::pair<const QObject *, int>, int> s_pending;

} // namespace

TWindowMessageEvent::TWindowMessageEvent(int message, qintptr wParam, qintptr lParam)
    : QEvent(QEvent::Type(message)), WParam(wParam), LParam(lParam)
{}

bool IsWindowMessage(int type)
{
    // The tray callback lies outside the range and needs its own test; a number added after
    // wmFocusPage needs the upper bound moved.
    return (type >= wmThreadDone && type <= wmFocusPage) || type == wmTrayCallback;
}

namespace {

// Counts a queued message until its event is freed.
class TCountedEvent : public TWindowMessageEvent {
public:
    TCountedEvent(const QObject *target, const TWindowMessageEvent &from)
        : TWindowMessageEvent(from.Message(), from.WParam, from.LParam), m_target(target)
    {
        Subject = from.Subject;
        Files = from.Files;
        QMutexLocker lock(&s_pendingLock);
        ++s_pending[{m_target, Message()}];
    }
    ~TCountedEvent() override
    {
        QMutexLocker lock(&s_pendingLock);
        // The target serves only as a key and is never dereferenced, since it may already be going
        // away. Entries that reach zero are removed, so the table does not keep growing.
        auto it = s_pending.find({m_target, Message()});
        if (it != s_pending.end() && --it.value() <= 0) s_pending.erase(it);
    }

private:
    const QObject *m_target;
};

} // namespace

void PostWindowMessage(QObject *target, TWindowMessageEvent *event)
{
    // Ownership is taken before the null test, so the event is freed even without a target. Qt
    // receives a copy, and the caller must not use its pointer afterwards.
    std::unique_ptr<TWindowMessageEvent> owned(event);
    if (!target || !event) return;
    QCoreApplication::postEvent(target, new TCountedEvent(target, *event));
}

void PostWindowMessage(QObject *target, int message, qintptr wParam, qintptr lParam)
{
    PostWindowMessage(target, new TWindowMessageEvent(message, wParam, lParam));
}

int SendWindowMessage(QObject *target, int message, qintptr wParam, qintptr lParam)
{
    TWindowMessageEvent event(message, wParam, lParam);
    return SendWindowMessage(target, event);
}

int SendWindowMessage(QObject *target, TWindowMessageEvent &event)
{
    if (!target) return 0;
    // A blocking queued call to the current thread would deadlock, hence the direct branch. In the
    // other branch the wait keeps the referenced event alive until the handler is done.
    if (QThread::currentThread() == target->thread()) {
        QCoreApplication::sendEvent(target, &event);
    } else {
        QMetaObject::invokeMethod(
            target, [target, &event] { QCoreApplication::sendEvent(target, &event); },
            Qt::BlockingQueuedConnection);
    }
    return event.Result;
}

int PendingWindowMessages(const QObject *target, int message)
{
    QMutexLocker lock(&s_pendingLock);
    return s_pending.value({target, message}, 0);
}
