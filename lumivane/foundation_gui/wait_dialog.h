#pragma once
// The wait dialog of long operations: a Cancel button, an animation, a progress bar, the time
// elapsed and two info lines. A modal one runs its work method once it is first shown; one
// that belongs to a worker thread asks the thread to stop when it closes and waits for it,
// serving the thread's calls to the main thread meanwhile, and closes when the thread ends.

#include "lumivane/foundation/dialog_services.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

/// Widgets by object name: Animate, Progress, Elapsed, Info1, Info2 and btnCancel.
class TWaitDialog : public QDialog, public IWaitDialog {
    Q_OBJECT

public:
    explicit TWaitDialog(QWidget *owner = nullptr);
    ~TWaitDialog() override;

    void SetCaption(const QString &caption) override;
    void SetAnimation(int kind) override;
    void SetInfo1(const QString &text) override;
    void SetInfo2(const QString &text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void Stop() override;
    void SetWorkMethod(std::function<void()> work) override;
    void SetCancelFlag(bool *flag) override;
    int ShowModal() override;
    void Show() override;
    void Close() override;
    int Progress() const override;
    bool ProgressVisible() const override;
    void SetProgressVisible(bool visible) override;
    void SetBroughtToFront(bool value) override { m_broughtToFront = value; }
    void SetThread(QThread *thread) override { m_thread = thread; }
    void PostClose() override;
    void Hide() override { hide(); }
    void SetFreeOnClose() override { setAttribute(Qt::WA_DeleteOnClose); }
    QObject *Window() override { return this; }

    int AnimationKind() const { return m_animationKind; }
    bool Animating() const { return m_animating; }
    QString Info1Text() const { return m_info1Text; }
    QString Info2Text() const { return m_info2Text; }
    bool Closing() const { return m_closing; }

    /// The wait dialogs that exist, oldest first.
    static QList<TWaitDialog *> OpenDialogs();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Tick();
    void CancelPressed();
    void ShowInfo(QLabel *label, const QString &text);
    void MakeCaptionUnique();

    QLabel *m_animate;
    QProgressBar *m_progress;
    QLabel *m_elapsed;
    QLabel *m_info1;
    QLabel *m_info2;
    QPushButton *m_cancel;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_info1Text;
    QString m_info2Text;
    std::function<void()> m_work;
    bool *m_cancelFlag = nullptr;
    QPointer<QThread> m_thread;
    int m_animationKind = 0;
    bool m_animating = false;
    bool m_workStarted = false;
    bool m_closing = false;
    bool m_broughtToFront = false;
};

/// Fills the wait dialog slots (create, close all, is one shown) and the form list's closing of
/// wait dialogs when they are empty.
void InstallWaitDialogServices();
