// halvern: the tuning service. "/INSTALL" installs it as a systemd unit, "/UNINSTALL" removes
// it, "/SILENT" keeps both quiet; without switches it starts the auxiliary program "morvath"
// and ends (the unit stays active), or ends with 1 when it cannot.

#include "platform/rtl/exceptions.h"
#include "tuning/halvern/halvern_service.h"
#include "tuning/service/halvern_unit.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Chooses between installing, uninstalling and starting by the switches on the command line, and
// turns the outcome into exit code 0 or 1. hasSwitch skips the program path, accepts "/" or "-"
// before the name and ignores case, so "-install" equals "/INSTALL". The install and uninstall
// calls report failure by an exception, ServiceStart by its result and an error text.
bool hasSwitch(const QStringList &args, const QString &name)
{
    for (const QString &a : args.mid(1)) {
        if ((a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) &&
            a.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString program = QCoreApplication::applicationFilePath();
    const bool silent = hasSwitch(args, QStringLiteral("SILENT"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const bool install = hasSwitch(args, QStringLiteral("INSTALL"));
    // Installing is looked at first, so it wins when both switches are given.
    if (install || hasSwitch(args, QStringLiteral("UNINSTALL"))) {
        try {
            if (install)
                InstallHalvernService(program);
            else
                UninstallHalvernService();
        } catch (const Exception &e) {
            if (!silent)
                err << QStringLiteral("Service \"%1\" failed to %2 with error: \"%3\"")
                           .arg(QString::fromLatin1(kHalvernServiceName),
                                install ? QStringLiteral("install") : QStringLiteral("uninstall"),
                                e.Message())
                    << Qt::endl;
            // The silent switch drops only the text; a caller still learns of the failure from the
            // exit code.
            return 1;
        }
        if (!silent)
            out << (install ? QStringLiteral("Service installed successfully")
                            : QStringLiteral("Service uninstalled successfully"))
                << Qt::endl;
        return 0;
    }

    QString error;
    // Without a switch to install or uninstall, the reason for a failed start is printed even when
    // silent is given.
    if (!ServiceStart(program, &error)) {
        err << QStringLiteral("%1: %2").arg(QString::fromLatin1(kHalvernServiceName), error)
            << Qt::endl;
        return 1;
    }
    return 0;
}
