// grindle: creates the application's database from the backup beside it, or with "/Modify"
// runs "modify.sql" against the database recorded for the application.

#include "installtools/grindle/grindle_form.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Database install"));
    TGrindleStart start;
    start.ProgramFolder = QApplication::applicationDirPath();
    start.ProgramName = QFileInfo(QApplication::applicationFilePath()).completeBaseName();
    start.Arguments = QApplication::arguments().mid(1);
    TMainForm form(start);
    form.show();
    return app.exec();
}
