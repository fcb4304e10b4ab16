// The start-up splash of the main window: shown while the bus loads, stepped once per opened
// node, and closed once the window shows, no sooner than a second after it appeared.
#include "lumivane/mainwin/kestrom.h"

#include "lumivane/controls/splash_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/rtl/scope_guard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr int kMsgStopLoading = 50018;
constexpr int kSplashMinimumMs = 1000;
constexpr int kSplashPauseMs = 100;
// How often loading looks for a break (and asks the key state): a bus of thousands of nodes would
// otherwise spend the wait on every node it opens (10,000 nodes, 100 s).
constexpr int kBreakCheckEveryMs = 50;
constexpr int kBreakWaitMs = 10;

} // namespace

std::function<qint64()> TKestrom::SplashClock = [] { return QDateTime::currentMSecsSinceEpoch(); };

std::function<void(int ms)> TKestrom::SplashPause = [](int ms) {
    QThread::msleep(ms);
    QCoreApplication::processEvents();
};

TSplashForm *TKestrom::StartSplash() const
{
    return static_cast<TSplashForm *>(m_splash.data());
}

void TKestrom::ShowStartSplash()
{
    TDatabus *bus = m_mainDataBus;
    if (!IsMainInstance() || m_splash || isVisible() || !IsInteractive || DesignerWithoutBus)
        return;
    if (!DesignerMode && !bus->Permission()->View()->IsGranted()) return;
    WaitEscapeReleased();
    auto *splash = new TSplashForm(this);
    m_splash = splash;
    TOnFailure free([this] { delete m_splash.data(); });
    const TPicture *picture = Style()->Splash();
    if (picture->Graphic() && !picture->Graphic()->Empty())
        splash->SetPicture(picture->Graphic()->Image());
    else
        splash->Build();
    int nodes = 0;
    bus->WalkNodes([&nodes](TProtoNode *) { ++nodes; });
    splash->StepCount = nodes;
    m_splashShownAt = SplashClock();
    splash->show();
    splash->repaint();
    free.Dismiss();
}

void TKestrom::CloseStartSplash()
{
    if (!m_splash) return;
    while (qAbs(SplashClock() - m_splashShownAt) < kSplashMinimumMs) SplashPause(kSplashPauseMs);
    delete m_splash.data();
}

void TKestrom::CheckStartBreak()
{
    static QElapsedTimer sinceCheck;
    TSplashForm *splash = StartSplash();
    const bool shown = splash && splash->isVisible();
    if (shown) splash->StepProgress();
    if (sinceCheck.isValid() && sinceCheck.elapsed() < kBreakCheckEveryMs) return;
    sinceCheck.start();
    if (shown && WaitWithBreak(kBreakWaitMs) &&
        GetPrompter()->Confirm({kMsgStopLoading, m_mainDataBus->GetTitle()})) {
        TerminateProgram(m_mainDataBus);
        return;
    }
    WaitEscapeReleased();
}
