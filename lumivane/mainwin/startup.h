#pragma once

// The program block: from the screen and the command line it decides whether this process only
// does a one-shot job (register the file types) or becomes the interactive program; it prepares
// the folders, the personal configuration, the resource module and the configuration in a fixed
// order, creates the main window and runs the message loop. Any step that
// fails ends the program; nothing is retried.

#include <QString>
#include <QStringList>

#include <functional>

class TComponent;
class TKestrom;

/// What the start-up takes from its surroundings; tests give their own.
struct TStartupHost {
    /// Shows a start-up failure (before the message service can be used).
    std::function<void(const QString &text)> ShowErrorBox;
    /// Bits per pixel times planes of the screen; 0 when there is no screen.
    std::function<int()> ScreenColorBits;
    /// Called once the main window exists and before the message loop runs.
    std::function<void(TKestrom *mainForm)> MainFormCreated;
    /// Runs the message loop; returns the program's exit code.
    std::function<int()> RunMessageLoop;
};

/// The program's own surroundings: error boxes, the primary screen, the application's loop.
TStartupHost DefaultStartupHost();

/// Runs every start-up step and the message loop; returns the process exit code (0 when the
/// program ends normally or after a one-shot job, 1 when a step failed).
int RunStartupSteps(const TStartupHost &host);

/// False when the screen shows from 2 to `limit` colours (2 to the power of `bits` modulo 32).
bool CheckColorDepth(int limit, int bits);
/// Switch fa with a number: registers the file types of its bits; true when it did.
bool RegisterAssociationsSwitch();
/// Switches zq and zqx start the program on another desktop; the desktops of this platform
/// are not the program's to make, so this is always false here.
bool OpenDesktopSwitch();
/// Makes the user data folder, the common data folder and Temp and Backup below the first.
void EnsureDataFolders();
/// The configuration file must exist; otherwise "Couldn't open:" with its path is shown.
bool CheckConfigFileExists(const TStartupHost &host);
/// Self-information file, personal configuration and resource module, stopping at the first
/// failure, whose message is shown.
bool OpenPersonalServices(const TStartupHost &host);
/// Creates and loads the program's configuration (the loader shows its own message).
bool OpenConfiguration();
/// Switch usf: adds the services the configuration asks for to the system's services file;
/// true when it did (the program then ends).
bool UpdateSharedFilesSwitch();
/// The configuration file may be trusted by a run with the system's rights: a plain file owned
/// by the administrator that neither its group nor others may write.
bool IsProtectedConfigFile(const QString &file);
/// Adds the services the configuration names and the system lacks to its services file, only
/// when the process runs with the system's rights (false otherwise, doing nothing). A
/// configuration others may change, a failure and refused rows are reported as 50007.
bool UpdateSharedFiles();
/// The program again with the system's rights and the arguments, waited for; false when it
/// did not run or failed.
bool RunSelfElevated(const QStringList &arguments);
/// At start-up: when services are missing and cannot be added directly, asks whether to add
/// them with the system's rights and starts the program so when the user agrees.
void OfferSharedFileUpdate();

/// The component that owns the program-wide objects made at start-up (the resource module,
/// the configuration, the main window); they are freed with it at the end.
TComponent *ApplicationObject();
void FreeApplicationObject();
