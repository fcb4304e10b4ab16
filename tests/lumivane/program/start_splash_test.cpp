// The splash the program shows while it opens its bus: one step for every node the bus opens,
// and gone once the window shows, but no sooner than a second after it appeared.
#include "program_fixture.h"

#include "lumivane/controls/gradient.h"
#include "lumivane/controls/splash_form.h"
#include "lumivane/model/bus/databus.h"

namespace {

class StartSplashTest : public RealProgramTest {
protected:
    void TearDown() override
    {
        TKestrom::SplashClock = m_clock;
        TKestrom::SplashPause = m_pause;
        RealProgramTest::TearDown();
    }

private:
    std::function<qint64()> m_clock = TKestrom::SplashClock;
    std::function<void(int)> m_pause = TKestrom::SplashPause;
};

TEST_F(StartSplashTest, StepsOncePerNodeAndClosesAfterASecond)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // The test's clock stands still unless the splash pauses: each pause moves it 100 ms on.
    qint64 now = 50000;
    TKestrom::SplashClock = [&] { return now; };
    struct {
        int pauses = 0;
        int stepsDone = -1;
        int stepCount = -1;
        bool shown = false;
        bool animated = false;
    } seen;
    TKestrom::SplashPause = [&](int ms) {
        ++seen.pauses;
        now += ms;
        if (TSplashForm *splash = SplashForm()) {
            seen.stepsDone = splash->StepsDone();
            seen.stepCount = splash->StepCount;
            seen.shown = splash->isVisible();
            seen.animated = splash->Figure() && splash->Figure()->Animated();
        }
    };
    int nodes = 0;
    bool splashGone = false;
    host.RunMessageLoop = [&] {
        mainForm->MainDataBus()->WalkNodes([&](TProtoNode *) { ++nodes; });
        splashGone = !mainForm->StartSplash() && !SplashForm();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(nodes, 3);
    EXPECT_EQ(seen.stepCount, nodes);
    EXPECT_EQ(seen.stepsDone, nodes) << "one step for every node the bus opened";
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.animated) << "the demo has no splash picture: the built-in one shows";
    EXPECT_EQ(seen.pauses, 10) << "closed once a second had passed since it was shown";
    EXPECT_TRUE(splashGone);
}

} // namespace
