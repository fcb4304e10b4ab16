#pragma once
// A program installed in a temporary folder: its file, its configuration beside it, the user's
// folders, desktop registrations and the message service double. Start-up runs against a host
// that records its error boxes instead of showing them.

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/startup.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/trust_store_double.h"
#include "platform/engine/session.h"
#include "platform/gui/forms.h"
#include "platform/system/system_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ProgramTest : public ::testing::Test {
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
        // The system's temporary folder is the test's own, so the test's buses lie outside it.
        m_oldTmpDir = qgetenv("TMPDIR");
        qputenv("TMPDIR", env.TempBase.toLocal8Bit());
        // Instances find each other through the runtime folder: the windows of tests running
        // side by side must not hear each other.
        SetSystemRuntimeFolder(Root("run"));
        qputenv("LUMIVANE_RUNTIME_DIR", Root("run").toLocal8Bit());
        SetFolderEnvironment(env);
        SetShellFolders({Root("xdg/data"), Root("xdg/config"), {Root("xdg/system")}});
        Arguments({});
        prompts = TPrompterDouble::Install();
        RegisterBusClasses();

        host.ShowErrorBox = [this](const QString &text) { errorBoxes << text; };
        host.ScreenColorBits = [this] { return colorBits; };
        host.MainFormCreated = [this](TKestrom *form) { mainForm = form; };
        host.RunMessageLoop = [this] {
            loopRan = true;
            return 0;
        };
    }

    void TearDown() override
    {
        FreeApplicationObject();
        // As at the program's end.
        ClearSubAppHooks();
        FreeAntiLogger();
        TAntiLogger::ConfiguredEnabledHook = nullptr;
        TAntiLogger::StoreEnabledHook = nullptr;
        FreeConFile();
        Screen().SetMainForm(nullptr);
        SetClosingFlag(false);
        SetCommandLine({});
        ReadStartSwitches();
        RestoreFolderEnvironment();
        SetShellFolders({});
        TPrompterDouble::Uninstall();
        SetSystemRuntimeFolder(QString());
        qunsetenv("LUMIVANE_RUNTIME_DIR");
        if (m_oldTmpDir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmpDir);
    }

    QString Root(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// The command line: the program file, then the arguments.
    void Arguments(const QStringList &args)
    {
        SetCommandLine(QStringList{program} + args);
        ReadStartSwitches();
        // The windows run offscreen, but as on a user's desktop.
        IsInteractive = true;
        DesignerMode = FindSwitchIndex(QStringLiteral("designer")) > 0;
        DesignerWithoutBus =
            DesignerMode && (args.isEmpty() || args.first().startsWith(QLatin1Char('-')));
    }

    /// The program's default configuration beside the program file.
    void InstallConfiguration()
    {
        QFile::remove(Root("bin/lumivane.xml"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/../../samples/lumivane.xml"),
                                Root("bin/lumivane.xml")));
    }

    void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    // The user trusts the test's folder (until the program's configuration answers instead).
    TTrustStoreDouble trust{{dir.path()}};
    QString program;
    TFolderEnvironment env;
    TStartupHost host;
    TPrompterDouble *prompts = nullptr;
    QStringList errorBoxes;
    int colorBits = 32;
    TKestrom *mainForm = nullptr;
    bool loopRan = false;
    QByteArray m_oldTmpDir;
};

// The program with a demo of its own in its samples folder beside the program folder: the build's
// demo data copied and the bus made over the copy.
class DemoProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ShutdownEngine();
        StartEngine(QString());
        InstallConfiguration();
        demoBus = MakeDemoCopy(Root("samples"));
        ASSERT_FALSE(demoBus.isEmpty()) << "the demo copy is made";
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ShutdownEngine();
    }

    QString demoBus;
};
