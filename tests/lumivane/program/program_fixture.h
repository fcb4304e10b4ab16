#pragma once
// The program as it runs for a user: its own services and dialogs installed by the function
// main calls, its configuration beside its file, a demo of its own, and the start-up steps.
// Nothing is replaced by a test double; the tests answer the dialogs the program shows.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/mainwin/startup.h"
#include "lumivane/model/bus/databus.h"
#include "platform/engine/session.h"
#include "platform/system/system_paths.h"
#include "lumivane/controls/shell_services.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"
#include "tests/when_modal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

/// Runs the statements on the SQLite file (made when missing); true when all of them ran.
inline bool ExecuteSql(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class RealProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = Root("bin/lumivane");
        QDir().mkpath(Root("bin"));
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = program;
        env.FullVersionText = QStringLiteral("3.8.7.422");
        env.HelpFileBaseName = QStringLiteral("help.EN");
        env.UserDataBase = Root("appdata");
        env.DocumentsBase = Root("docs");
        env.CommonDataBase = Root("common");
        env.TempBase = Root("tmp");
        env.ServicesFile = Root("services");
        env.FileMutexTimeoutMs = 2000;
        env.CurrentUserName = [] { return CurrentUserName(); };
        QDir().mkpath(env.TempBase);
        SetSystemRuntimeFolder(Root("run"));
        qputenv("LUMIVANE_RUNTIME_DIR", Root("run").toLocal8Bit());
        SetFolderEnvironment(env);
        SetShellFolders({Root("xdg/data"), Root("xdg/config"), {Root("xdg/system")}});
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/../../samples/lumivane.xml"),
                                Root("bin/lumivane.xml")));
        ShutdownEngine();
        StartEngine(QString());
        InstallProgramServices();

        host = DefaultStartupHost();
        host.ShowErrorBox = [this](const QString &text) { errorBoxes << text; };
        host.ScreenColorBits = [] { return 32; };
        host.MainFormCreated = [this](TKestrom *form) { mainForm = form; };
    }

    void TearDown() override
    {
        FreeProgramServices();
        Screen().SetMainForm(nullptr);
        SetClosingFlag(false);
        SetCommandLine({});
        ReadStartSwitches();
        RestoreFolderEnvironment();
        SetShellFolders({});
        SetSystemRuntimeFolder(QString());
        qunsetenv("LUMIVANE_RUNTIME_DIR");
        ShutdownEngine();
    }

    QString Root(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// The command line: the program file, then the arguments; a desktop is there.
    void Arguments(const QStringList &args)
    {
        SetCommandLine(QStringList{program} + args);
        ReadStartSwitches();
        IsInteractive = true;
    }

    /// A demo of the test's own where the program keeps its samples; its bus file.
    QString Demo()
    {
        const QString bus = MakeDemoCopy(Root("samples"));
        EXPECT_FALSE(bus.isEmpty()) << "the demo copy is made";
        return bus;
    }

    /// From now on every message the program shows is answered No (or closed) at once; the
    /// texts it showed are in the list.
    const QStringList &AnswerEveryMessage()
    {
        auto *timer = new QTimer(&m_answerer);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            m_answered << (remark ? remark->text() : dialog->windowTitle());
            if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
                no->click();
            else
                dialog->close();
        });
        timer->start();
        return m_answered;
    }

    /// The main window's picture with the dialog drawn over it where it stands.
    QImage PictureWithDialog(QWidget *dialog) const
    {
        QImage picture = mainForm->grab().toImage();
        const QImage box = dialog->grab().toImage();
        QPainter painter(&picture);
        const QPoint at((picture.width() - box.width()) / 2, (picture.height() - box.height()) / 2);
        painter.drawImage(at, box);
        painter.setPen(Qt::darkGray);
        painter.drawRect(QRect(at, box.size()).adjusted(0, 0, -1, -1));
        return picture;
    }

    // Under the build folder, not the system's temporary folder: a bus there is the user's
    // own file, saved in place.
    QTemporaryDir dir{QStringLiteral(LV_BUILD_DIR "/program-test-XXXXXX")};
    QString program;
    TFolderEnvironment env;
    TStartupHost host;
    QStringList errorBoxes;
    TKestrom *mainForm = nullptr;

private:
    QObject m_answerer;
    QStringList m_answered;
};
