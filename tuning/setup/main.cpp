// setup: installs the tuning service on a machine with the database server.

#include "tuning/setup/service_setup.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunServiceSetup(QCoreApplication::arguments().mid(1),
                           QCoreApplication::applicationDirPath(), out, err);
}
