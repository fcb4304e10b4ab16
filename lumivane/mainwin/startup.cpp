/*
 * Carries the program from its command line to its exit code as a chain of steps, several of which
 * may end it. RunStartupSteps calls the other functions in order: screen check and file-type
 * switch first, then folders and class registration, the personal services, the configuration, and
 * last the main window with its loop. Long-lived objects go to the component behind
 * ApplicationObject, so a failed step deletes none of them itself. Adding missing services takes a
 * second run of the same program: OfferSharedFileUpdate starts it with -usf, and that run leaves
 * through UpdateSharedFilesSwitch before a window is made.
 */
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
#include "lumivane/forms/vci_controls.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/tasks.h"
#include "lumivane/views/view_state.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QToolTip>

#include <memory>

#include <sys/stat.h>

namespace {

// The wait dialog's picture in the image module's 24-pixel images.
constexpr int kWaitImage = 22;

std::unique_ptr<TComponent> &ApplicationOwner()
{
    static std::unique_ptr<TComponent> owner;
    return owner;
}

constexpr int kMsgServicesNotUpdated = 50007; // the services file
constexpr int kMsgAddServices = 50008;
constexpr int kMsgServicesMissing = 50227;
constexpr int kMsgServiceMissing = 50228;

QString ExceptionText(const std::exception &error)
{
    // An Exception keeps its text as a QString, so it is taken unconverted; other errors give
    // bytes that are read in the local 8-bit encoding.
    if (const auto *e = dynamic_cast<const Exception *>(&error)) return e->Message();
    return QString::fromLocal8Bit(error.what());
}

// Wait dialogs show the picture of the image module, and one that ends while the main window
// is hidden lets the main window close.
void InstallWaitDialogLinks()
{
    TWaitDialog::ImageSource() = [] {
        // The link is installed before OpenPersonalServices assigns ZQ, so both tests run each
        // time a picture is asked for. Index 22 needs at least 23 images; with fewer, the dialog
        // gets an empty picture.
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
    // Made on first request, and made anew if asked for again after FreeApplicationObject, so
    // callers never receive null.
    if (!ApplicationOwner()) ApplicationOwner() = std::make_unique<TComponent>(nullptr);
    return ApplicationOwner().get();
}

void FreeApplicationObject()
{
    ApplicationOwner().reset();
}

TStartupHost DefaultStartupHost()
{
    // MainFormCreated stays empty here, and RunStartupSteps tests for that. ShowErrorBox is called
    // without a test, so every host must set it: calling an empty std::function throws.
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
    // The shift is done in 64 bits with a count of 0 to 31 for the positive depths that get here.
    // With limit 255, 4 bits give 16 colours and are refused, 8 bits give 256 and pass, and 32
    // bits wrap to a count of 0, giving 1 colour, which lies below the refused range and passes
    // too.
    const qint64 colours = qint64(1) << (bits % 32);
    return !(colours >= 2 && colours <= limit);
}

bool RegisterAssociationsSwitch()
{
    QString value;
    if (!FindSwitchValue(QStringLiteral("fa"), value)) return false;
    bool ok = false;
    const int bits = value.trimmed().toInt(&ok);
    // The value must be a plain decimal number. With " 6 " the bits are 6; with "0x3" or no digits
    // the switch counts as not given and the normal start goes on.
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
    // These getters are called for the folders they make; later steps rely on the folders being
    // there.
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
    // An empty text means that no step has failed yet. Each failure message begins with a fixed
    // sentence, so it is never empty, even if the error itself has no text, and the following
    // steps are skipped.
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
    // The application object owns the configuration from here on, also when Load returns false, so
    // it must not be deleted here.
    auto *config = new TConfigMan(ApplicationObject());
    return config->Load();
}

bool IsProtectedConfigFile(const QString &file)
{
    struct stat info {};
    // A file that cannot be examined counts as unprotected. Owned by user 0, mode 0644 passes,
    // while 0664 fails on the group's write bit and 0646 on the others'. stat follows symbolic
    // links, so the target is what gets judged.
    if (::stat(QFile::encodeName(file).constData(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool UpdateSharedFiles()
{
    // False means only that nothing was attempted. From here on the result is true even after an
    // error, because the user has already been told and OfferSharedFileUpdate must not go on to
    // ask.
    if (!ConfigMan || !IsProcessElevated()) return false;
    TPrompter *prompter = GetPrompter();
    // Run with the system's rights, the program takes the services only from a configuration
    // that no other user may change.
    const QString config = AppConfigFileName();
    if (!IsProtectedConfigFile(config)) {
        prompter->Error({kMsgServicesNotUpdated, GetServicesFile()},
                        QStringLiteral("The configuration %1 may be changed by users other "
                                       "than the administrator.")
                            .arg(config));
        return true;
    }
    try {
        // Collected again here because a run with -usf arrives without having collected anything.
        ConfigMan->CollectServiceLines();
        ConfigMan->InstallServices();
    } catch (const std::exception &error) {
        prompter->Error({kMsgServicesNotUpdated, GetServicesFile()}, ExceptionText(error));
        return true;
    }
    // Refused entries do not stop the installation; they are listed after it has gone through.
    if (!ConfigMan->RefusedServices().isEmpty())
        prompter->Error({kMsgServicesNotUpdated, GetServicesFile()},
                        QStringLiteral("These entries were left out:\n") +
                            ConfigMan->RefusedServices().join(QLatin1Char('\n')));
    return true;
}

// QProcess::execute blocks until the started process ends. It gives -2 when pkexec cannot be
// started and -1 when it crashes, so only an exit code of 0 counts as success.
bool RunSelfElevated(const QStringList &arguments)
{
    // The system's own elevation prompt starts the program file itself, with an argument list.
    return QProcess::execute(QStringLiteral("pkexec"),
                             QStringList{FolderEnvironment().ProgramFile} + arguments) == 0;
}

void OfferSharedFileUpdate()
{
    // The tests run from left to right, so the services are collected only when the check is
    // allowed, and nothing is asked when none are missing.
    if (!ConfigMan || !MayCheckServicesFile() || !ConfigMan->CollectServiceLines()) return;
    // ConfigMan is known to exist here, so false can only mean that this process lacks the
    // system's rights; the user is then asked.
    if (UpdateSharedFiles()) return;
    const QStringList &lines = ConfigMan->ServiceLines();
    TPrompter *prompter = GetPrompter();
    const QString text =
        prompter->FormatMessage({lines.size() > 1 ? kMsgServicesMissing : kMsgServiceMissing}) +
        QStringLiteral(":\r\n") + lines.join(QStringLiteral("\r\n"));
    // The argument must stay the switch that UpdateSharedFilesSwitch looks for, or the elevated
    // run would go on to open a main window.
    if (prompter->ConfirmDetail({kMsgAddServices}, text)) RunSelfElevated({QStringLiteral("-usf")});
}

bool UpdateSharedFilesSwitch()
{
    if (FindSwitchIndex(QStringLiteral("usf")) <= 0 || !ConfigMan) return false;
    UpdateSharedFiles();
    return true;
}

int RunStartupSteps(const TStartupHost &host)
{
    // The secondary windows' slots stay filled while the program runs, whichever main window
    // comes or goes; they are emptied when its run ends, however it ends.
    struct TSubAppSlots {
        // Declared outside the try block, so it also runs after the catch handlers and on the
        // early returns, where emptying slots that were never filled does no harm.
        ~TSubAppSlots() { ClearSubAppHooks(); }
    } const subAppSlots;
    try {
        if (!CheckColorDepth(255, host.ScreenColorBits ? host.ScreenColorBits() : 0)) {
            host.ShowErrorBox(
                QStringLiteral("Cannot operate at color quality less then 256 colors!"));
            return 1;
        }
        // Handled before folders, configuration or windows exist, so registering file types needs
        // none of them.
        if (RegisterAssociationsSwitch()) return 0;
        if (OpenDesktopSwitch()) return 0;
        EnsureDataFolders();
        // The classes that bus files may hold.
        RegisterBusClasses();
        RegisterStringFileClasses();
        // The controls that object fields hold.
        TVCIMetaData::RegisterClasses();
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
        // Must follow OpenConfiguration, since the switch does nothing without ConfigMan, and must
        // precede the offer, so that the elevated run does not ask again.
        if (UpdateSharedFilesSwitch()) return 0;
        OfferSharedFileUpdate();
        if (IsVistaOrLater()) {
            QPalette tips = QToolTip::palette();
            tips.setColor(QPalette::ToolTipBase, QApplication::palette().color(QPalette::Button));
            QToolTip::setPalette(tips);
        }
        // The main window's secondary windows are offered to the parts that open them.
        RegisterSubAppHooks();
        // Owned by the application object and not deleted when the loop returns; it lives until
        // FreeApplicationObject.
        auto *mainForm = new TKestrom(ApplicationObject());
        Screen().SetMainForm(mainForm);
        ConnectIdleMeter(mainForm);
        mainForm->show();
        if (host.MainFormCreated) host.MainFormCreated(mainForm);
        return host.RunMessageLoop ? host.RunMessageLoop() : 0;
    } catch (const EAbort &) {
        // EAbort ends the start-up with code 1 and no message box.
        return 1;
    } catch (const std::exception &error) {
        host.ShowErrorBox(ExceptionText(error));
        return 1;
    }
}
