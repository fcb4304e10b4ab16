// The main program: the start-up steps, the main window and the message loop.
//
// With the environment variable LUMIVANE_QUIT_WHEN_SHOWN set (a number of seconds, 60 when
// empty or not a number), the program ends by itself as soon as its main window shows the open
// bus: exit code 0 and a line on standard output; exit code 3 when that did not happen within
// the time. Smoke runs on a machine without a user use it.

#include "lumivane/foundation/environment.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/mainwin/startup.h"
#include "lumivane/model/bus/bus_location.h"
#include "lumivane/model/bus/databus.h"
#include "platform/gui/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Started before the start-up steps, so that a question or an error box that nobody answers
// cannot keep a smoke run alive.
void QuitWhenShown(int seconds)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto *clock = new QElapsedTimer;
    clock->start();
    auto *shown = new bool(false);
    QObject::connect(timer, &QTimer::timeout, [clock, seconds, shown] {
        auto *form = dynamic_cast<TKestrom *>(Screen().MainForm());
        if (*shown || (form && form->isVisible() && form->ShowsBus())) {
            if (!*shown)
                std::printf("lumivane: the main window shows %s\n",
                            qUtf8Printable(form->MainDataBus()->URL()->FullPath()));
            std::fflush(stdout);
            *shown = true;
            // The window may show while start-up still waits in a loop of its own, before the
            // main loop runs, where leaving does nothing: asked again at each tick until it ends.
            QCoreApplication::exit(0);
        } else if (clock->elapsed() > seconds * 1000) {
            std::fprintf(stderr, "lumivane: the main window did not show a bus within %d s\n",
                         seconds);
            std::fflush(stderr);
            std::_Exit(3);
        }
    });
    timer->start(100);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InitializeEnvUtil();
    ReadStartSwitches();
    InstallProgramServices();

    TStartupHost host = DefaultStartupHost();
    if (qEnvironmentVariableIsSet("LUMIVANE_QUIT_WHEN_SHOWN")) {
        bool ok = false;
        int seconds = qEnvironmentVariableIntValue("LUMIVANE_QUIT_WHEN_SHOWN", &ok);
        if (!ok || seconds <= 0) seconds = 60;
        QuitWhenShown(seconds);
    }
    const int code = RunStartupSteps(host);
    FreeProgramServices();
    return code;
}
