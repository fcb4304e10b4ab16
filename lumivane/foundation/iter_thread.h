#pragma once
// The worker thread base: runs a walker in a worker thread and hands progress, failures and
// completion to the main thread. The worker never touches a widget: everything that shows goes
// through Synchronize, a call the main thread runs while the worker waits for it; the only
// thing the worker posts is the end event to its wait dialog.

#include "lumivane/foundation/iterators.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class IWaitDialog;
class TIterThread;

/// Posted by a worker thread to its wait dialog's window when the thread ends; the dialog
/// closes on it unless it is closing already.
class TThreadEndedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 0x65);
    explicit TThreadEndedEvent(QThread *thread) : QEvent(kType), m_thread(thread) {}
    QThread *Thread() const { return m_thread; }

private:
    QThread *m_thread;
};

/// Runs `call` in the main thread and waits for it; in the main thread (or without an
/// application object) runs it at once. An exception of `call` is raised again in the caller.
void Synchronize(const std::function<void()> &call);
/// True while the main thread runs a call that `thread` waits for in Synchronize: the thread
/// cannot end before that call returns, so the main thread must not wait for it there.
bool InSynchronizedCall(const QThread *thread);

/// The worker thread base. Made suspended, configured (walker, events, texts), started with
/// Resume, and freed after its end when FreeOnTerminate is set. `Execute` runs BeforeIterate,
/// shows the wait dialog (main thread), runs the walker, AfterIterate and NotifyDone (main
/// thread: OnDone, then OnAfterDone). A failure other than the silent abort is shown as message
/// 50024 with the two info lines and the error text; OnDone is then not called, OnFailed is.
class TIterThread : public QThread {
    Q_OBJECT

public:
    /// Thread priorities 0 (idle) to 6 (time critical); 3 is normal.
    explicit TIterThread(int priority = 3);
    ~TIterThread() override;

    /// Starts the thread.
    void Resume();
    /// Asks the thread to stop: the walker stops before its next item and Pause returns.
    void Terminate();
    bool Terminated() const { return m_terminated || isInterruptionRequested(); }
    /// 1 after a run that was not terminated, else 0.
    int ReturnValue() const { return m_returnValue; }
    bool FreeOnTerminate() const { return m_freeOnTerminate; }
    void SetFreeOnTerminate(bool value);

    /// Sleeps in slices of 50 ms, returning early when the thread is terminated.
    void Pause(int milliseconds);
    /// Hides the wait dialog while it still exists (call it through Synchronize).
    void HideWaitDialog();

    TIterator *Iterator() const { return m_iterator.get(); }
    void SetIterator(std::unique_ptr<TIterator> iterator) { m_iterator = std::move(iterator); }
    /// An object a subclass hands to the run; freed with the thread.
    TObject *AttachedObject() const { return m_attached.get(); }
    void SetAttachedObject(std::unique_ptr<TObject> object) { m_attached = std::move(object); }
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value) { m_caption = value; }
    QString Errors() const { return m_errors; }
    void SetErrors(const QString &value) { m_errors = value; }
    QString Info1() const { return m_info1; }
    void SetInfo1(const QString &value) { m_info1 = value; }
    QString Info2() const { return m_info2; }
    void SetInfo2(const QString &value) { m_info2 = value; }
    bool ErrorPrepared() const { return m_errorPrepared; }
    void SetErrorPrepared(bool value) { m_errorPrepared = value; }
    /// The wait dialog while it exists (main thread only).
    IWaitDialog *WaitDialog() const;

    /// Called in the main thread after a completed run, with the thread.
    std::function<void(TIterThread *sender)> OnDone;
    /// Called after OnDone.
    std::function<void()> OnAfterDone;
    /// Called in the main thread, with the thread, when a run ends without OnDone: it failed,
    /// was silently aborted or ended on an error of no known kind.
    std::function<void(TIterThread *sender)> OnFailed;

protected:
    void run() final;
    virtual void Execute();
    /// Runs when Execute has returned, still in the worker: posts the end event to the wait
    /// dialog.
    virtual void DoTerminate();
    virtual void RunIterator();
    /// The walker's item callback: stops the walker when the thread is terminated and steps
    /// the progress bar (the steps of quick items reach the dialog together, a few times a
    /// second). Subclasses do their item's work and then call this.
    virtual void ItemDone();
    virtual void BeforeIterate() {}
    virtual void AfterIterate() {}
    virtual void NotifyDone();
    virtual void AfterError() {}
    /// The progress maximum.
    virtual int GetItemCount() = 0;
    /// Sets the progress maximum to GetItemCount through Synchronize.
    void SyncProgressMax();
    /// Updates the wait dialog's info lines through Synchronize.
    void SyncInfo();

private:
    void ShowWaitDialog();
    void StepProgress(int steps);
    /// Hands the steps counted since the last update to the wait dialog.
    void FlushProgress();
    void ReportError();
    void HandleFailure(const Exception &error);

    std::unique_ptr<TIterator> m_iterator;
    std::unique_ptr<TObject> m_attached;
    IWaitDialog *m_waitDialog = nullptr;
    QPointer<QObject> m_waitWindow;
    QPointer<QObject> m_endTarget; // set and read on the main thread only
    QThread::Priority m_priority;
    std::atomic<int> m_returnValue{0};
    // Set by Terminate; kept apart from the interruption request, which starting clears.
    std::atomic<bool> m_terminated{false};
    bool m_freeOnTerminate = false;
    bool m_silent = false;
    bool m_errorPrepared = false;
    // Set on the main thread by NotifyDone, read by the worker after the run.
    std::atomic<bool> m_doneNotified{false};
    int m_pendingSteps = 0;    // worker only
    QElapsedTimer m_stepTimer; // worker only: since the last update of the progress bar
    QString m_caption;
    QString m_errors;
    QString m_info1;
    QString m_info2;
};

/// A worker over files: a TFileIterator whose items are this thread's ItemDone and whose count
/// callback sets the progress maximum. Made suspended and freed when it ends.
class TFileThread : public TIterThread {
    Q_OBJECT

public:
    TFileThread(int priority, const QString &caption, const QString &rootList,
                std::function<void(TIterThread *sender)> onDone, bool includeSubfolders,
                const QString &fileMask, const QString &folderMask);

    /// The file being visited.
    QString GetCurrentFile() const;
    /// Shows the current file in the info lines (unless kept) through Synchronize.
    void ShowCurrentFile();
    bool KeepInfo1() const { return m_keepInfo1; }
    void SetKeepInfo1(bool value) { m_keepInfo1 = value; }
    bool KeepInfo2() const { return m_keepInfo2; }
    void SetKeepInfo2(bool value) { m_keepInfo2 = value; }

protected:
    int GetItemCount() override;

private:
    TFileIterator *FileIterator() const;
    bool m_keepInfo1 = false;
    bool m_keepInfo2 = false;
};
