#include "lumivane/foundation_gui/wait_dialog.h"

#include "lumivane/foundation/iter_thread.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/floating_forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Lexicon captions of the dialog.
constexpr int kCaptionCancel = 71;
constexpr int kCaptionCopying = 177;

// Posted to itself on showing; runs the work method once.
constexpr QEvent::Type kRunWorkEvent = QEvent::Type(QEvent::User + 0x72);

// Info lines end this far inside their frame.
constexpr int kInfoMargin = 10;
constexpr int kTickMs = 250;

QList<TWaitDialog *> &openDialogs()
{
    static QList<TWaitDialog *> dialogs;
    return dialogs;
}

QString animationText(int kind, int phase)
{
    static const QString marks[] = {QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("-"),
                                    QStringLiteral("\\")};
    QString what;
    switch (kind) {
        case kAnimationFindFolder:
            what = QStringLiteral("Searching");
            break;
        case kAnimationDeleteFile:
            what = QStringLiteral("Deleting");
            break;
        default:
            what = QStringLiteral("Copying");
            break;
    }
    return what + QLatin1Char(' ') + marks[phase % 4];
}

} // namespace

TWaitDialog::TWaitDialog(QWidget *owner) : QDialog(owner)
{
    WaitDialogCancelled = false;
    openDialogs().append(this);
    setObjectName(QStringLiteral("WaitDialog"));
    m_animate = new QLabel(this);
    m_animate->setObjectName(QStringLiteral("Animate"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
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
    top->addWidget(m_elapsed);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_info1);
    layout->addWidget(m_info2);
    layout->addWidget(m_progress);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_info1->setFixedWidth(360);
    m_info2->setFixedWidth(360);

    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelPressed(); });
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

TWaitDialog::~TWaitDialog()
{
    openDialogs().removeAll(this);
}

QList<TWaitDialog *> TWaitDialog::OpenDialogs()
{
    return openDialogs();
}

void TWaitDialog::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TWaitDialog::SetAnimation(int kind)
{
    m_animationKind = kind;
    m_animate->setText(animationText(kind, 0));
}

void TWaitDialog::ShowInfo(QLabel *label, const QString &text)
{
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
    m_progress->setRange(0, qMax(0, maximum));
    SetAnimation(maximum > 0 ? kAnimationCopyFile : kAnimationFindFolder);
}

void TWaitDialog::SetProgress(int position)
{
    m_progress->setValue(qMin(position, m_progress->maximum()));
}

int TWaitDialog::Progress() const
{
    return qMax(0, m_progress->value());
}

bool TWaitDialog::ProgressVisible() const
{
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
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TWaitDialog::MakeCaptionUnique()
{
    const QString base = windowTitle();
    auto taken = [this](const QString &caption) {
        for (TWaitDialog *other : openDialogs())
            if (other != this && other->isVisible() && other->windowTitle() == caption) return true;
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
    MakeCaptionUnique();
    if (m_animationKind == 0) SetAnimation(kAnimationCopyFile);
    adjustSize();
    if (!m_closing) {
        m_animating = true;
        m_clock.start();
        m_timer.start();
    }
    if (m_work && !m_workStarted) QCoreApplication::postEvent(this, new QEvent(kRunWorkEvent));
}

bool TWaitDialog::event(QEvent *e)
{
    if (e->type() == kRunWorkEvent) {
        if (m_work && !m_workStarted) {
            m_workStarted = true;
            m_work();
        }
        return true;
    }
    if (e->type() == TThreadEndedEvent::kType) {
        auto *ended = static_cast<TThreadEndedEvent *>(e);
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

void TWaitDialog::Tick()
{
    if (m_animating) {
        const qint64 seconds = m_clock.elapsed() / 1000;
        m_elapsed->setText(QStringLiteral("%1:%2")
                               .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                               .arg(seconds % 60, 2, 10, QLatin1Char('0')));
        m_animate->setText(animationText(m_animationKind, int(m_clock.elapsed() / kTickMs)));
    }
    if (!m_broughtToFront && isModal()) {
        m_broughtToFront = true;
        raise();
        activateWindow();
    }
}

void TWaitDialog::CancelPressed()
{
    if (m_work) WaitDialogCancelled = true;
    close();
}

void TWaitDialog::closeEvent(QCloseEvent *e)
{
    if (!m_closing) {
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
            const QList<TWaitDialog *> dialogs = openDialogs();
            for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
                if (openDialogs().contains(*it) && (*it)->isVisible()) (*it)->close();
        };
    if (!GetZQFormList().CloseWaitDialogs)
        GetZQFormList().CloseWaitDialogs = [] { CloseAllWaitDialogs(); };
    if (!services.IsWaitDialogShown)
        services.IsWaitDialogShown = [] {
            for (TWaitDialog *dialog : openDialogs())
                if (dialog->isVisible()) return true;
            return false;
        };
}
