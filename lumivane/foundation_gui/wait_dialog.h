#pragma once
// The wait dialog of long operations: a Cancel button, an animation, a progress bar, the time
// elapsed and two info lines. A modal one runs its work method once it is first shown; one
// that belongs to a worker thread asks the thread to stop when it closes and waits for it,
// serving the thread's calls to the main thread meanwhile, and closes when the thread ends.

#include "lumivane/foundation/dialog_services.h"

#include <QDialog>
#include <QRecursiveMutex>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class TWaitAnimation;

/// Widgets by object name: Animate (an animation drawn for the kind), Img, Progress, Elapsed
/// (the clock " hh:mm:ss"), Info1, Info2 and btnCancel.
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
    /// The clock's text, " hh:mm:ss" since the dialog was shown.
    QString ElapsedText() const;
    /// Renews the clock and the animation (the timer does it every tick).
    void Tick();

    /// The wait dialogs that exist, oldest first.
    static QList<TWaitDialog *> OpenDialogs();
    /// The clock of every wait dialog, in milliseconds (a monotonic one unless replaced).
    static std::function<qint64()> &Clock();
    /// The small picture of every wait dialog (none while empty).
    static std::function<QPixmap()> &ImageSource();
    /// Told, with the main form, when a wait dialog ended while the main form is hidden.
    static std::function<void(QObject *mainForm)> &HiddenMainFormHook();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void CancelPressed();
    void ShowInfo(QLabel *label, const QString &text);
    void MakeCaptionUnique();

    TWaitAnimation *m_animate;
    QLabel *m_img;
    QProgressBar *m_progress;
    QLabel *m_elapsed;
    QLabel *m_info1;
    QLabel *m_info2;
    QPushButton *m_cancel;
    QTimer m_timer;
    qint64 m_startMs = 0;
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

/// The program-wide list of the open wait dialogs, newest last. Every access takes its lock.
class TWaitDialogList {
public:
    void Add(TWaitDialog *dialog);
    void Remove(TWaitDialog *dialog);
    /// The dialogs, oldest first (a copy taken under the lock).
    QList<TWaitDialog *> Dialogs() const;
    int Count() const;
    /// Closes the newest dialog.
    void CloseLast();
    /// Closes every dialog, newest first; the closes run outside the lock.
    void CloseAll();
    /// Shows every hidden or minimised dialog normally and repaints it.
    void ShowAll();
    /// One item per dialog with a caption, closing that dialog; "<No Active Threads>" without
    /// any; with more than one item a separator and "Stop All" closing all.
    void FillMenu(QMenu *menu);

private:
    // Recursive: a dialog shown under the lock looks at the list again.
    mutable QRecursiveMutex m_lock;
    QList<TWaitDialog *> m_dialogs;
};

/// True once the list was made.
bool WaitDialogListExists();
/// The list, made on first use.
TWaitDialogList &GetWaitDialogList();
/// Closes the newest wait dialog, when the list exists.
void CloseLastWaitDialog();
/// Shows every hidden or minimised wait dialog again, when the list exists.
void ShowAllWaitDialogs();
/// Fills the menu from the list, or with "<No Active Threads>" when no list exists yet.
void FillWaitDialogMenu(QMenu *menu);

/// Fills the wait dialog slots (create, close all, is one shown) and the form list's closing of
/// wait dialogs when they are empty.
void InstallWaitDialogServices();
