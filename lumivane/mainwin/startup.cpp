#include "lumivane/mainwin/startup.h"

#include "lumivane/mainwin/idle_lock.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/string_files.h"
#include "lumivane/foundation/winver_time.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/mainwin/bus_opening.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/tasks.h"
#include "lumivane/views/view_state.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QToolTip>

#include <memory>

namespace {

// The wait dialog's picture in the image module's 24-pixel images.
constexpr int kWaitImage = 22;

std::unique_ptr<TComponent> &ApplicationOwner()
{
    static std::unique_ptr<TComponent> owner;
    return owner;
}

QString ExceptionText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Exception *>(&error)) return e->Message();
    return QString::fromLocal8Bit(error.what());
}

// Wait dialogs show the picture of the image module, and one that ends while the main window
// is hidden lets the main window close.
void InstallWaitDialogLinks()
{
    TWaitDialog::ImageSource() = [] {
        if (!ZQ || ZQ->AImages24()->Count() <= kWaitImage) return QPixmap();
        return QPixmap::fromImage(ZQ->AImages24()->Image(kWaitImage));
    };
    TWaitDialog::HiddenMainFormHook() = [](QObject *form) {
        PostWindowMessage(form, wmDeferredClose);
    };
}

} // namespace

TComponent *ApplicationObject()
{
    if (!ApplicationOwner()) ApplicationOwner() = std::make_unique<TComponent>(nullptr);
    return ApplicationOwner().get();
}

void FreeApplicationObject()
{
    ApplicationOwner().reset();
}

TStartupHost DefaultStartupHost()
{
    TStartupHost host;
    host.ShowErrorBox = [](const QString &text) { ShowErrorBox(text); };
    host.ScreenColorBits = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 0;
    };
    host.RunMessageLoop = [] { return QApplication::exec(); };
    return host;
}

bool CheckColorDepth(int limit, int bits)
{
    if (bits <= 0) return true; // no screen
    const qint64 colours = qint64(1) << (bits % 32);
    return !(colours >= 2 && colours <= limit);
}

bool RegisterAssociationsSwitch()
{
    QString value;
    if (!FindSwitchValue(QStringLiteral("fa"), value)) return false;
    bool ok = false;
    const int bits = value.trimmed().toInt(&ok);
    if (!ok) return false;
    ApplyAssociationsFromSwitch(bits);
    return true;
}

bool OpenDesktopSwitch()
{
    return false;
}

void EnsureDataFolders()
{
    GetUserDataFolder();
    GetCommonDataFolder();
    GetUserTempFolder();
    GetBackupFolder();
}

bool CheckConfigFileExists(const TStartupHost &host)
{
    const QString file = AppConfigFileName();
    if (QFileInfo(file).isFile()) return true;
    host.ShowErrorBox(QStringLiteral("Couldn't open:\r\n") + file);
    return false;
}

bool OpenPersonalServices(const TStartupHost &host)
{
    QString text;
    try {
        UpdateSelfInfo();
    } catch (const std::exception &error) {
        text = QStringLiteral("Couldn't update SelfInfo file!\r\n") + ExceptionText(error);
    }
    if (text.isEmpty()) {
        try {
            GetConFile();
            ConnectAntiLoggerToConFile();
            ConnectFormFrameToConFile();
        } catch (const std::exception &error) {
            text =
                QStringLiteral("Couldn't open Personal Configuration:\r\n") + ExceptionText(error);
        }
    }
    if (text.isEmpty()) {
        try {
            ZQ = new TZQ(ApplicationObject());
        } catch (const std::exception &error) {
            text =
                QStringLiteral("Couldn't create resource manager!\r\n\r\n") + ExceptionText(error);
        }
    }
    if (text.isEmpty()) return true;
    host.ShowErrorBox(text);
    return false;
}

bool OpenConfiguration()
{
    auto *config = new TConfigMan(ApplicationObject());
    return config->Load();
}

bool UpdateSharedFilesSwitch()
{
    if (FindSwitchIndex(QStringLiteral("usf")) <= 0 || !ConfigMan) return false;
    ConfigMan->InstallServices();
    return true;
}

int RunStartupSteps(const TStartupHost &host)
{
    // The secondary windows' slots stay filled while the program runs, whichever main window
    // comes or goes; they are emptied when its run ends, however it ends.
    struct TSubAppSlots {
        ~TSubAppSlots() { ClearSubAppHooks(); }
    } const subAppSlots;
    try {
        if (!CheckColorDepth(255, host.ScreenColorBits ? host.ScreenColorBits() : 0)) {
            host.ShowErrorBox(
                QStringLiteral("Cannot operate at color quality less then 256 colors!"));
            return 1;
        }
        if (RegisterAssociationsSwitch()) return 0;
        if (OpenDesktopSwitch()) return 0;
        EnsureDataFolders();
        // The classes that bus files may hold.
        RegisterBusClasses();
        RegisterStringFileClasses();
        // Tasks run their scripts and reach the marks the views keep.
        RegisterTaskClasses();
        InstallTaskViewHooks();
        InstallLoginServices();
        InstallWaitDialogLinks();
        if (!CheckConfigFileExists(host)) return 1;
        if (!OpenPersonalServices(host)) return 1;
        // How many nodes a bus may hold before the program refuses to read it.
        TDatabus::SetMaxNodeCount(ReadUserOption(QStringLiteral("MaxBusNodes")).toInt());
        QCoreApplication::processEvents();
        if (!OpenConfiguration()) return 1;
        if (UpdateSharedFilesSwitch()) return 0;
        if (IsVistaOrLater()) {
            QPalette tips = QToolTip::palette();
            tips.setColor(QPalette::ToolTipBase, QApplication::palette().color(QPalette::Button));
            QToolTip::setPalette(tips);
        }
        // The main window's secondary windows are offered to the parts that open them.
        RegisterSubAppHooks();
        auto *mainForm = new TKestrom(ApplicationObject());
        Screen().SetMainForm(mainForm);
        ConnectIdleMeter(mainForm);
        mainForm->show();
        if (host.MainFormCreated) host.MainFormCreated(mainForm);
        return host.RunMessageLoop ? host.RunMessageLoop() : 0;
    } catch (const EAbort &) {
        return 1;
    } catch (const std::exception &error) {
        host.ShowErrorBox(ExceptionText(error));
        return 1;
    }
}
