#include "lumivane/foundation/iter_thread.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

namespace {

// The information message that reports a failed worker run.
constexpr int kMsgWorkerFailed = 50024;
// Slice of Pause between two looks at the stop request.
constexpr int kPauseSliceMs = 50;

} // namespace

namespace {

// The threads whose synchronised calls the main thread is running (main thread only).
QList<const QThread *> &servedThreads()
{
    static QList<const QThread *> threads;
    return threads;
}

} // namespace

void Synchronize(const std::function<void()> &call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    const QThread *caller = QThread::currentThread();
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            servedThreads().append(caller);
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
            servedThreads().removeOne(caller);
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

bool InSynchronizedCall(const QThread *thread)
{
    return servedThreads().contains(thread);
}

// ---- TIterThread -----------------------------------------------------------------------------

TIterThread::TIterThread(int priority)
    : m_priority(QThread::Priority(
          qBound(int(QThread::IdlePriority), priority, int(QThread::TimeCriticalPriority))))
{}

TIterThread::~TIterThread()
{
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

void TIterThread::Resume()
{
    start(m_priority);
}

void TIterThread::Terminate()
{
    m_terminated = true;
    requestInterruption();
}

void TIterThread::SetFreeOnTerminate(bool value)
{
    if (value == m_freeOnTerminate) return;
    m_freeOnTerminate = value;
    if (value)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TIterThread::Pause(int milliseconds)
{
    if (milliseconds <= kPauseSliceMs) {
        if (milliseconds > 0) msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    for (int i = 0; i < milliseconds / kPauseSliceMs; ++i) {
        if (Terminated()) return;
        msleep(kPauseSliceMs);
    }
    if (!Terminated()) msleep(static_cast<unsigned long>(milliseconds % kPauseSliceMs));
}

IWaitDialog *TIterThread::WaitDialog() const
{
    return m_waitWindow ? m_waitDialog : nullptr;
}

void TIterThread::HideWaitDialog()
{
    if (IWaitDialog *dialog = WaitDialog()) dialog->Hide();
}

void TIterThread::run()
{
    try {
        Execute();
    } catch (...) {
        // Anything that is not one of the program's exceptions ends the thread without a
        // report; it must not leave the thread.
    }
    // Whoever waits for the run hears of its end also when it failed.
    if (!m_doneNotified && OnFailed) {
        try {
            Synchronize([this] { OnFailed(this); });
        } catch (...) {
            // An error of the callback must not leave the thread either.
        }
    }
    DoTerminate();
}

void TIterThread::Execute()
{
    try {
        BeforeIterate();
        Synchronize([this] { ShowWaitDialog(); });
        if (Terminated()) {
            m_returnValue = 0;
            AfterIterate();
            return;
        }
        try {
            RunIterator();
            FlushProgress();
        } catch (...) {
            m_returnValue = Terminated() ? 0 : 1;
            AfterIterate();
            throw;
        }
        m_returnValue = Terminated() ? 0 : 1;
        AfterIterate();
        Synchronize([this] { NotifyDone(); });
    } catch (const EAbort &error) {
        if (m_errorPrepared) HandleFailure(error);
    } catch (const Exception &error) {
        HandleFailure(error);
    }
}

void TIterThread::HandleFailure(const Exception &error)
{
    m_errors =
        m_errorPrepared ? error.Message() + QStringLiteral("\r\n\r\n") + m_errors : error.Message();
    Synchronize([this] { ReportError(); });
    AfterError();
}

void TIterThread::DoTerminate()
{
    // The dialog may be gone already (closed from inside one of the thread's own synchronised
    // calls, it does not wait for the thread): the main thread looks whether it is still there.
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, target = m_endTarget] {
            if (target) QCoreApplication::postEvent(target, new TThreadEndedEvent(this));
        },
        Qt::QueuedConnection);
}

void TIterThread::RunIterator()
{
    if (m_iterator) m_iterator->Run();
}

void TIterThread::ItemDone()
{
    if (m_iterator && !m_iterator->Stopped()) m_iterator->SetStopped(Terminated());
    // Each update waits for the main thread; over quick items that wait would cost more than
    // the items themselves, and the bar needs no more than a few updates a second.
    constexpr qint64 kStepIntervalMs = 100;
    ++m_pendingSteps;
    if (!m_stepTimer.isValid() || m_stepTimer.hasExpired(kStepIntervalMs)) FlushProgress();
}

void TIterThread::FlushProgress()
{
    if (m_pendingSteps == 0) return;
    const int steps = std::exchange(m_pendingSteps, 0);
    m_stepTimer.start();
    Synchronize([this, steps] { StepProgress(steps); });
}

void TIterThread::NotifyDone()
{
    m_doneNotified = true;
    if (OnDone) OnDone(this);
    if (OnAfterDone) OnAfterDone();
}

void TIterThread::SyncProgressMax()
{
    Synchronize([this] {
        if (IWaitDialog *dialog = WaitDialog()) dialog->SetProgressMax(GetItemCount());
    });
}

void TIterThread::SyncInfo()
{
    Synchronize([this] {
        if (IWaitDialog *dialog = WaitDialog()) {
            dialog->SetInfo1(m_info1);
            dialog->SetInfo2(m_info2);
        }
    });
}

void TIterThread::ShowWaitDialog()
{
    if (!IsInteractive || m_silent) return;
    std::unique_ptr<IWaitDialog> made = CreateWaitDialog(nullptr);
    if (!made) return;
    // The dialog belongs to the application from here on and frees itself when it closes.
    IWaitDialog *dialog = made.release();
    dialog->SetFreeOnClose();
    dialog->SetThread(this);
    dialog->SetCaption(m_caption);
    dialog->SetInfo1(m_info1);
    dialog->SetInfo2(m_info2);
    if (!Terminated()) dialog->SetProgressMax(GetItemCount());
    m_waitDialog = dialog;
    m_waitWindow = dialog->Window();
    m_endTarget = dialog->Window();
    dialog->Show();
}

void TIterThread::StepProgress(int steps)
{
    if (Terminated()) return;
    if (IWaitDialog *dialog = WaitDialog()) dialog->SetProgress(dialog->Progress() + steps);
}

void TIterThread::ReportError()
{
    if (m_iterator) m_iterator->SetStopped(true);
    if (IWaitDialog *dialog = WaitDialog()) dialog->Stop();
    GetPrompter()->Inform({kMsgWorkerFailed, m_info1, m_info2}, m_errors);
}

// ---- TFileThread -----------------------------------------------------------------------------

TFileThread::TFileThread(int priority, const QString &caption, const QString &rootList,
                         std::function<void(TIterThread *sender)> onDone, bool includeSubfolders,
                         const QString &fileMask, const QString &folderMask)
    : TIterThread(priority)
{
    SetCaption(caption);
    OnDone = std::move(onDone);
    SetFreeOnTerminate(true);
    SetIterator(std::make_unique<TFileIterator>(
        rootList, [this] { ItemDone(); }, [this] { SyncProgressMax(); }, fileMask, folderMask,
        includeSubfolders));
}

TFileIterator *TFileThread::FileIterator() const
{
    return static_cast<TFileIterator *>(Iterator());
}

QString TFileThread::GetCurrentFile() const
{
    return FileIterator()->CurrentFile();
}

void TFileThread::ShowCurrentFile()
{
    const QString file = GetCurrentFile();
    if (!m_keepInfo1) SetInfo1(file);
    if (!m_keepInfo2) SetInfo2(file);
    SyncInfo();
}

int TFileThread::GetItemCount()
{
    return FileIterator()->GetCount();
}
