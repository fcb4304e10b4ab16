// The main program: the start-up steps, the main window and the message loop.
//
// With the environment variable LUMIVANE_QUIT_WHEN_SHOWN set (a number of seconds, 60 when
// empty or not a number), the program ends by itself as soon as its main window shows the open
// bus: exit code 0 and a line on standard output; exit code 3 when that did not happen within
// the time. Smoke runs on a machine without a user use it.

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/startup.h"
#include "lumivane/model/bus_location.h"
#include "lumivane/model/databus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

void QuitWhenShown(TKestrom *mainForm, int seconds)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto *clock = new QElapsedTimer;
    clock->start();
    QPointer<TKestrom> form(mainForm);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, form, seconds] {
        if (form && form->isVisible() && form->ShowsBus()) {
            std::printf("lumivane: the main window shows %s\n",
                        qUtf8Printable(form->MainDataBus()->URL()->FullPath()));
            std::fflush(stdout);
            timer->stop();
            delete clock;
            QCoreApplication::exit(0);
        } else if (clock->elapsed() > seconds * 1000) {
            std::fprintf(stderr, "lumivane: the main window did not show a bus within %d s\n",
                         seconds);
            timer->stop();
            delete clock;
            QCoreApplication::exit(3);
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

    TStartupHost host = DefaultStartupHost();
    if (qEnvironmentVariableIsSet("LUMIVANE_QUIT_WHEN_SHOWN")) {
        bool ok = false;
        int seconds = qEnvironmentVariableIntValue("LUMIVANE_QUIT_WHEN_SHOWN", &ok);
        if (!ok || seconds <= 0) seconds = 60;
        host.MainFormCreated = [seconds](TKestrom *mainForm) { QuitWhenShown(mainForm, seconds); };
    }
    const int code = RunStartupSteps(host);
    FreeApplicationObject();
    FreeConFile();
    return code;
}
