// quenby: the schedule viewer.

#include "quenby/task_form.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quenby"));
    // The form is declared after app, so it is destroyed first, while the application still
    // exists.
    TTaskForm form(TQuenbyFolders::Default());
    Screen().SetMainForm(&form);
    form.show();
    return app.exec();
}
