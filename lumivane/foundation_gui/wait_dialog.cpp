/*
 * Shows a wait window for long jobs, with animation, elapsed time, progress and Cancel, and keeps
 * a shared list of such windows. A job is either a work method, started by an event the dialog
 * posts to itself on showing, or a thread, whose end closes the dialog. Closing passes through
 * closeEvent, which stops the timer, sets the caller's cancel flag and waits for the thread while
 * still serving events. Dialogs join the list on construction and leave it on destruction; the
 * menu, the close-all service and the caption numbering work from that list.
 */
#include "lumivane/foundation_gui/wait_dialog.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/iter_thread.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/floating_forms.h"
#include "platform/gui/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Lexicon captions of the dialog.
constexpr int kCaptionCancel = 71;
constexpr int kCaptionCopying = 177;
constexpr int kCaptionNoThreads = 100;
constexpr int kCaptionStopAll = 127;

// Posted to itself on showing; runs the work method once.
constexpr QEvent::Type kRunWorkEvent = QEvent::Type(QEvent::User + 0x72);

// Info lines end this far inside their frame.
constexpr int kInfoMargin = 10;
// Each tick refreshes the elapsed time and moves the animation one step on, four times a second.
constexpr int kTickMs = 250;

// Stays null until GetWaitDialogList is first called, so WaitDialogListExists can answer without
// creating a list.
std::unique_ptr<TWaitDialogList> &listInstance()
{
    static std::unique_ptr<TWaitDialogList> list;
    return list;
}

} // namespace

/// The animation of the dialog, drawn for its kind: a sheet flying from folder to folder
/// (copying), a lens sweeping over a folder (searching) or a sheet falling into a bin
/// (deleting).
class TWaitAnimation : public QWidget {
public:
    explicit TWaitAnimation(QWidget *parent) : QWidget(parent) { setFixedSize(272, 60); }
    int Kind = kAnimationCopyFile;
    int Phase = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor folder(230, 190, 80);
        const QColor sheet(Qt::white);
        // One round of the animation is 20 ticks, so at 250 ms a tick it repeats every 5 seconds.
        const int step = Phase % 20;
        auto drawFolder = [&](int x) {
            p.setPen(QColor(150, 110, 30));
            p.setBrush(folder);
            p.drawRect(x, 22, 46, 30);
            p.drawRect(x, 16, 18, 6);
        };
        auto drawSheet = [&](QPointF at) {
            p.setPen(Qt::darkGray);
            p.setBrush(sheet);
            p.drawRect(QRectF(at, QSizeF(16, 20)));
        };
        switch (Kind) {
            case kAnimationFindFolder: {
                drawFolder(113);
                // Twenty steps of pi / 10 make one full turn, so the lens passes from the last
                // step to the first without a jump.
                const double angle = step * M_PI / 10;
                const QPointF centre(136 + 60 * std::cos(angle), 30 + 12 * std::sin(angle));
                p.setPen(QPen(Qt::darkGray, 3));
                p.setBrush(QColor(200, 230, 255, 160));
                p.drawEllipse(centre, 10, 10);
                p.drawLine(centre + QPointF(7, 7), centre + QPointF(16, 16));
                break;
            }
            case kAnimationDeleteFile: {
                drawFolder(20);
                p.setPen(Qt::darkGray);
                p.setBrush(QColor(200, 200, 200));
                p.drawRect(210, 24, 34, 30);
                // Runs from 0 at step 0 to 1 at step 19. The squared term below makes the fall
                // speed up, from (50, 8) to (218, 38).
                const double t = step / 19.0;
                drawSheet(QPointF(50 + t * 168, 8 + 30 * t * t));
                break;
            }
            default: {
                drawFolder(20);
                drawFolder(206);
                const double t = step / 19.0;
                // The sine lifts the sheet from y = 24 to about 4 halfway and brings it back to 24
                // at the second folder.
                drawSheet(QPointF(40 + t * 176, 24 - 20 * std::sin(t * M_PI)));
                break;
            }
        }
    }
};

TWaitDialog::TWaitDialog(QWidget *owner) : QDialog(owner)
{
    // A loop that a still open dialog runs may have been cancelled: the flag stays until it saw
    // it.
    if (GetWaitDialogList().Count() == 0) WaitDialogCancelled = false;
    // Must follow the count test above: once this dialog is in the list the count is no longer 0,
    // and an old cancel would never be cleared.
    GetWaitDialogList().Add(this);
    setObjectName(QStringLiteral("WaitDialog"));
    m_animate = new TWaitAnimation(this);
    m_animate->setObjectName(QStringLiteral("Animate"));
    m_img = new QLabel(this);
    m_img->setObjectName(QStringLiteral("Img"));
    if (ImageSource()) m_img->setPixmap(ImageSource()());
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    // An empty range makes the bar a busy indicator until SetProgressMax gives a real maximum.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_elapsed = new QLabel(this);
    m_elapsed->setObjectName(QStringLiteral("Elapsed"));
    m_info1 = new QLabel(this);
    m_info1->setObjectName(QStringLiteral("Info1"));
    m_info2 = new QLabel(this);
    m_info2->setObjectName(QStringLiteral("Info2"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setText(LexiconText(kCaptionCancel));

    auto *top = new QHBoxLayout;
    top->addWidget(m_animate, 1);
    top->addWidget(m_img, 0, Qt::AlignTop);
    top->addWidget(m_elapsed, 0, Qt::AlignTop);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_info1);
    layout->addWidget(m_info2);
    layout->addWidget(m_progress);
    layout->addLayout(bottom);
    // The dialog takes the size its layout asks for and cannot be resized by hand. The fixed label
    // widths below keep long info texts from widening it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_info1->setFixedWidth(360);
    m_info2->setFixedWidth(360);

    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelPressed(); });
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

TWaitDialog::~TWaitDialog()
{
    // Leaves the list before the hook below runs, so a hook that asks for the open dialogs no
    // longer finds this one.
    GetWaitDialogList().Remove(this);
    // A main window hidden meanwhile may close now.
    if (!IsShuttingDown() && HiddenMainFormHook()) {
        TForm *main = Screen().MainForm();
        if (main && !main->isVisible()) HiddenMainFormHook()(main);
    }
}

QList<TWaitDialog *> TWaitDialog::OpenDialogs()
{
    return WaitDialogListExists() ? GetWaitDialogList().Dialogs() : QList<TWaitDialog *>();
}

std::function<qint64()> &TWaitDialog::Clock()
{
    // Returned by reference, so the clock can be replaced. The default one counts milliseconds
    // from its first call, and only differences between readings matter.
    static std::function<qint64()> clock = [] {
        static QElapsedTimer timer;
        if (!timer.isValid()) timer.start();
        return timer.elapsed();
    };
    return clock;
}

std::function<QPixmap()> &TWaitDialog::ImageSource()
{
    static std::function<QPixmap()> source;
    return source;
}

std::function<void(QObject *)> &TWaitDialog::HiddenMainFormHook()
{
    static std::function<void(QObject *)> hook;
    return hook;
}

void TWaitDialog::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TWaitDialog::SetAnimation(int kind)
{
    m_animationKind = kind;
    m_animate->Kind = kind;
    m_animate->update();
}

void TWaitDialog::ShowInfo(QLabel *label, const QString &text)
{
    // A label 360 wide leaves 350 pixels for text. The full text is kept in m_info1Text or
    // m_info2Text, so resizeEvent can shorten it afresh for a new width.
    const int width = qMax(0, label->width() - kInfoMargin);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

void TWaitDialog::SetInfo1(const QString &text)
{
    m_info1Text = text;
    ShowInfo(m_info1, text);
}

void TWaitDialog::SetInfo2(const QString &text)
{
    m_info2Text = text;
    ShowInfo(m_info2, text);
}

void TWaitDialog::SetProgressMax(int maximum)
{
    // Zero or a negative maximum gives the empty range, hence the busy bar. The animation follows
    // the maximum and replaces a kind set earlier, so a caller wanting another one sets it after
    // this call.
    m_progress->setRange(0, qMax(0, maximum));
    SetAnimation(maximum > 0 ? kAnimationCopyFile : kAnimationFindFolder);
}

void TWaitDialog::SetProgress(int position)
{
    // QProgressBar ignores a value above its maximum; capped, position 120 of 100 shows as full
    // instead of leaving the bar where it was.
    m_progress->setValue(qMin(position, m_progress->maximum()));
}

int TWaitDialog::Progress() const
{
    // A bar that has had no value yet reports -1, which reads as 0 here.
    return qMax(0, m_progress->value());
}

bool TWaitDialog::ProgressVisible() const
{
    // Asks whether the bar itself was hidden; isVisible would also be false whenever the dialog is
    // not on screen.
    return !m_progress->isHidden();
}

void TWaitDialog::SetProgressVisible(bool visible)
{
    m_progress->setVisible(visible);
}

void TWaitDialog::Stop()
{
    m_timer.stop();
    m_animating = false;
}

void TWaitDialog::SetWorkMethod(std::function<void()> work)
{
    m_work = std::move(work);
}

void TWaitDialog::SetCancelFlag(bool *flag)
{
    // Only the pointer is kept: the bool must live until the dialog closes, or be taken back with
    // a null pointer. Any way of closing sets it, not just Cancel.
    m_cancelFlag = flag;
}

int TWaitDialog::ShowModal()
{
    return exec();
}

void TWaitDialog::Show()
{
    show();
    raise();
    activateWindow();
    repaint();
}

void TWaitDialog::Close()
{
    close();
}

void TWaitDialog::PostClose()
{
    // The close runs later from the event loop of the dialog's thread, so the caller's current
    // work finishes first. If the dialog is destroyed before that, Qt drops the call.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TWaitDialog::MakeCaptionUnique()
{
    // With "Copying" already on screen the next dialog becomes "Copying (2)", then "Copying (3)".
    // Letter case is ignored, and the dialog does not count itself, so showing it again keeps its
    // caption.
    const QString base = windowTitle();
    auto taken = [this](const QString &caption) {
        for (TWaitDialog *other : OpenDialogs())
            if (other != this && other->isVisible() &&
                other->windowTitle().compare(caption, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString caption = base;
    for (int n = 2; taken(caption); ++n) caption = QStringLiteral("%1 (%2)").arg(base).arg(n);
    setWindowTitle(caption);
}

void TWaitDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (windowTitle().isEmpty()) setWindowTitle(LexiconText(kCaptionCopying));
    // Comes after the default title is set, so that dialogs without a caption are numbered too.
    MakeCaptionUnique();
    if (m_animationKind == 0) SetAnimation(kAnimationCopyFile);
    adjustSize();
    if (!m_closing) {
        m_animating = true;
        m_startMs = Clock()();
        m_elapsed->setText(ElapsedText());
        m_timer.start();
    }
    // Posted rather than called, so showing is complete before the work begins.
    if (m_work && !m_workStarted) QCoreApplication::postEvent(this, new QEvent(kRunWorkEvent));
}

bool TWaitDialog::event(QEvent *e)
{
    if (e->type() == kRunWorkEvent) {
        if (m_work && !m_workStarted) {
            // Set before the call, because the work may process events and a second posted event
            // would otherwise start it again.
            m_workStarted = true;
            m_work();
        }
        return true;
    }
    if (e->type() == TThreadEndedEvent::kType) {
        auto *ended = static_cast<TThreadEndedEvent *>(e);
        // Just the end of this dialog's own thread closes it. While closing, the loop in
        // closeEvent is already watching the thread.
        if (!m_closing && ended->Thread() == m_thread.data()) close();
        return true;
    }
    return QDialog::event(e);
}

void TWaitDialog::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    ShowInfo(m_info1, m_info1Text);
    ShowInfo(m_info2, m_info2Text);
}

QString TWaitDialog::ElapsedText() const
{
    // Rounds to the nearest second, so 1499 ms shows 1 and 1500 ms shows 2. A value of 3725
    // seconds becomes 01:02:05.
    const qint64 seconds = std::llround((Clock()() - m_startMs) / 1000.0);
    return QStringLiteral(" %1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TWaitDialog::Tick()
{
    if (m_animating) {
        m_elapsed->setText(ElapsedText());
        ++m_animate->Phase;
        m_animate->update();
    }
    // Happens on one tick only; otherwise every tick would pull the dialog back over the user's
    // other windows.
    if (!m_broughtToFront && isModal()) {
        m_broughtToFront = true;
        raise();
        activateWindow();
    }
}

void TWaitDialog::CancelPressed()
{
    // The global flag is meant for loops run by a work method. Without one, closeEvent passes the
    // cancel on through the caller's flag or the thread's interruption request.
    if (m_work) WaitDialogCancelled = true;
    close();
}

void TWaitDialog::closeEvent(QCloseEvent *e)
{
    if (!m_closing) {
        // Set before the waiting starts: the events served below may bring another close, which
        // must not enter this block again.
        m_closing = true;
        Stop();
        if (m_cancelFlag) {
            *m_cancelFlag = true;
            m_cancelFlag = nullptr;
        }
        if (m_thread) {
            // Wait for the thread, serving its calls to the main thread, so that neither side
            // waits for the other for ever.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_thread->requestInterruption();
            // A close from inside one of the thread's own synchronised calls cannot wait: the
            // thread ends only after that call has returned.
            while (m_thread && !m_thread->isFinished() && !InSynchronizedCall(m_thread)) {
                // Serves events for up to 10 ms, then blocks on the thread for up to 10 ms, so the
                // loop does not spin. The pointer is tested again in between because a served
                // event may have deleted the thread.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (m_thread) m_thread->wait(10);
            }
            QApplication::restoreOverrideCursor();
        }
    }
    QDialog::closeEvent(e);
}

void InstallWaitDialogServices()
{
    TDialogServiceSlots &services = DialogServices();
    if (!services.CreateWaitDialog)
        services.CreateWaitDialog = [](QWidget *owner) -> std::unique_ptr<IWaitDialog> {
            return std::make_unique<TWaitDialog>(owner);
        };
    if (!services.CloseAllWaitDialogs)
        services.CloseAllWaitDialogs = [] {
            if (WaitDialogListExists()) GetWaitDialogList().CloseAll();
        };
    if (!GetZQFormList().CloseWaitDialogs)
        GetZQFormList().CloseWaitDialogs = [] { CloseAllWaitDialogs(); };
    if (!services.IsWaitDialogShown)
        services.IsWaitDialogShown = [] {
            for (TWaitDialog *dialog : TWaitDialog::OpenDialogs())
                if (dialog->isVisible()) return true;
            return false;
        };
}

// ---- TWaitDialogList ---------------------------------------------------------------------------

void TWaitDialogList::Add(TWaitDialog *dialog)
{
    QMutexLocker lock(&m_lock);
    // A dialog is listed once even if added twice, and the order is that of opening, which
    // CloseLast and CloseAll rely on.
    if (!m_dialogs.contains(dialog)) m_dialogs.append(dialog);
}

void TWaitDialogList::Remove(TWaitDialog *dialog)
{
    QMutexLocker lock(&m_lock);
    m_dialogs.removeAll(dialog);
}

QList<TWaitDialog *> TWaitDialogList::Dialogs() const
{
    QMutexLocker lock(&m_lock);
    return m_dialogs;
}

int TWaitDialogList::Count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_dialogs.size());
}

void TWaitDialogList::CloseLast()
{
    TWaitDialog *last = nullptr;
    {
        QMutexLocker lock(&m_lock);
        if (!m_dialogs.isEmpty()) last = m_dialogs.last();
    }
    // Closed after the lock is released, because closing can lead to code that uses the list
    // again.
    if (last) last->Close();
}

void TWaitDialogList::CloseAll()
{
    // Each closing dialog may leave the list, so the closes run on a copy, outside the lock.
    const QList<TWaitDialog *> dialogs = Dialogs();
    // Goes from the newest to the oldest. Each pointer is looked up in the current list before
    // use, since closing one dialog may have destroyed another from the copy.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (Dialogs().contains(*it) && (*it)->isVisible()) (*it)->close();
}

void TWaitDialogList::ShowAll()
{
    QMutexLocker lock(&m_lock);
    for (TWaitDialog *dialog : m_dialogs) {
        if (dialog->Closing()) continue;
        if (dialog->isHidden() || dialog->isMinimized()) {
            dialog->showNormal();
            dialog->update();
        }
    }
}

void TWaitDialogList::FillMenu(QMenu *menu)
{
    int items = 0;
    {
        QMutexLocker lock(&m_lock);
        for (TWaitDialog *dialog : m_dialogs) {
            if (dialog->windowTitle().isEmpty() || dialog->Closing()) continue;
            // The menu may outlive the dialog; the guarded pointer then turns null and the entry
            // does nothing.
            QPointer<TWaitDialog> target = dialog;
            menu->addAction(dialog->windowTitle(), menu, [target] {
                if (target) target->close();
            });
            ++items;
        }
    }
    // No entries give the placeholder text, a single one stands alone, and from two on a separator
    // and an entry that closes them all follow.
    if (items == 0) {
        menu->addAction(LexiconText(kCaptionNoThreads));
    } else if (items > 1) {
        menu->addSeparator();
        menu->addAction(LexiconText(kCaptionStopAll), menu, [this] { CloseAll(); });
    }
}

bool WaitDialogListExists()
{
    return listInstance() != nullptr;
}

TWaitDialogList &GetWaitDialogList()
{
    std::unique_ptr<TWaitDialogList> &list = listInstance();
    if (!list) list = std::make_unique<TWaitDialogList>();
    return *list;
}

void CloseLastWaitDialog()
{
    if (WaitDialogListExists()) GetWaitDialogList().CloseLast();
}

void ShowAllWaitDialogs()
{
    if (WaitDialogListExists()) GetWaitDialogList().ShowAll();
}

void FillWaitDialogMenu(QMenu *menu)
{
    // Emptied first, so the same menu can be filled anew each time without piling up old entries.
    menu->clear();
    if (WaitDialogListExists())
        GetWaitDialogList().FillMenu(menu);
    else
        menu->addAction(LexiconText(kCaptionNoThreads));
}
