// The main window over the demo bus: the Edit action (F2) on a grid row opens the record edit
// dialog; what is typed there and posted shows in the grid and reaches the file.
#include "forms_fixture.h"
#include "tests/lumivane/mainwin/mainwin_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/views/mono_grid.h"

#include <QAction>

namespace {

class MainWindowEditTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ShutdownEngine();
        StartEngine(QString());
        InstallConfiguration();
        const QString samples = QStringLiteral(LV_BUILD_DIR "/samples/");
        QDir().mkpath(Root("demo"));
        for (const char *file : {"business.sqlite", "countries.xml"})
            ASSERT_TRUE(
                QFile::copy(samples + QLatin1String(file), Root("demo/") + QLatin1String(file)));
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

bool GridShows(TMonoGrid *grid, const QString &text)
{
    for (int row = 0; row < grid->VisibleRowCount(); ++row)
        for (int column = 0; column < grid->FieldCount(); ++column)
            if (grid->CellText(column, row) == text) return true;
    return false;
}

} // namespace

TEST_F(MainWindowEditTest, EditActionOpensTheDialogAndThePostShowsInTheGrid)
{
    Arguments({demoBus});
    bool dialogOpened = false;
    bool gridShows = false;
    QString file;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        grid->setFocus();
        QCoreApplication::processEvents();
        mainForm->BusActions()->UpdateActions();
        QAction *edit = nullptr;
        for (QAction *action : mainForm->actions())
            if (action->shortcut() == QKeySequence(Qt::Key_F2)) edit = action;
        EXPECT_NE(edit, nullptr);
        EXPECT_TRUE(edit && edit->isEnabled());
        WhenModal<TEditDialog>([&](TEditDialog *dialog) {
            dialogOpened = true;
            auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
            ASSERT_NE(city, nullptr);
            city->setFocus();
            city->selectAll();
            TypeText(city, QStringLiteral("Lumiville"));
            dialog->actDoIt->trigger();
        });
        if (edit) edit->trigger();
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        gridShows = GridShows(grid, QStringLiteral("Lumiville"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(dialogOpened);
    EXPECT_TRUE(gridShows);
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"),
              {Root("demo/business.sqlite"),
               QStringLiteral("SELECT count(*) FROM customers WHERE City = 'Lumiville'")});
    sql.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(sql.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
}
