// The program started on the demo bus, as scripts/run starts it: the start-up steps make the
// main window, it shows the bus, a picture of it is kept in build/screenshots, and it closes
// without a question over an unchanged bus.
#include "mainwin_fixture.h"

#include "platform/engine/session.h"

#include <QImage>
#include <QProcess>
#include <QSet>

namespace {

class DemoStartTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ShutdownEngine();
        StartEngine(QString());
        InstallConfiguration();
        // A demo of its own: the data copied from the build, the bus made over the copy.
        const QString samples = QStringLiteral(LV_BUILD_DIR "/samples/");
        QDir().mkpath(Root("demo"));
        for (const char *file : {"business.sqlite", "countries.xml"})
            ASSERT_TRUE(
                QFile::copy(samples + QLatin1String(file), Root("demo/") + QLatin1String(file)))
                << file;
        ASSERT_EQ(QProcess::execute(QStringLiteral(LV_BUILD_DIR "/lumivane/make_demo_bus"),
                                    {Root("demo")}),
                  0);
        demoBus = Root("demo/demo.zqx");
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ShutdownEngine();
    }

    QString demoBus;
};

} // namespace

TEST_F(DemoStartTest, MainWindowShowsTheDemoBusAndClosesWithoutAQuestion)
{
    Arguments({demoBus});
    QImage picture;
    bool shown = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        shown = mainForm->isVisible() && mainForm->ShowsBus();
        picture = mainForm->grab().toImage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    ASSERT_NE(mainForm, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(mainForm->Caption(), QStringLiteral("Demo trading company - Lumivane"));
    EXPECT_EQ(mainForm->MainDataBus()->URL()->FullPath(), demoBus);
    // Closing an unchanged bus asks nothing.
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_FALSE(mainForm->isVisible());

    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1000, 640));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "the window shows more than a blank area";
    QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
    EXPECT_TRUE(picture.save(QStringLiteral(LV_BUILD_DIR "/screenshots/demo_main_window.png")));
}
