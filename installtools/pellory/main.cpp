// pellory: installs the packaged application beside it, or with "/Alias" writes the database
// aliases of the application only.

#include "installtools/pellory/pellory_form.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellory"));
    TPelloryStart start;
    start.ProgramFolder = QApplication::applicationDirPath();
    start.ProgramFile = QFileInfo(QApplication::applicationFilePath()).fileName();
    start.Arguments = QApplication::arguments().mid(1);
    TPelloryForm form(start);
    form.show();
    return app.exec();
}
