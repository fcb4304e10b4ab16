#pragma once
// The program's services and hooks as the running program has them: the dialogs, the drawing
// services, the script objects, the table choice and the installer, filled before the start-up
// steps run. A slot whose part this version does not have yet says so on screen when called.

#include <QString>
#include <QStringList>

/// Fills the program's service slots and hooks; main calls it before the start-up steps.
void InstallProgramServices();
/// Frees what the program made program-wide, after the message loop ended.
void FreeProgramServices();
/// The slots whose part this version does not have; each shows ShowNotAvailable when called.
QStringList UnbuiltSlotNames();
/// Tells the user on screen that `what` is not available in this version.
void ShowNotAvailable(const QString &what);
