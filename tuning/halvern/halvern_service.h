#pragma once
// The tuning service: when it starts it launches the auxiliary program "morvath" beside it with
// the number of attempts, the delay between them and a processor affinity mask from its INI
// file (the program's own path with the extension ".ini", section [Morvath]; the defaults also
// apply without the file):
//   AffinityMask  2      AttemptCount  10      AttemptDelay  10000

#include <QString>
#include <QStringList>

struct TMorvathSettings {
    int AffinityMask = 2;
    int AttemptCount = 10;
    int AttemptDelay = 10000;
};

/// The settings of the INI file beside the program at `programPath`.
TMorvathSettings ReadMorvathSettings(const QString &programPath);

/// The auxiliary program's arguments: "-R<AttemptCount>,<AttemptDelay>" and "-A<AffinityMask>".
QStringList MorvathArguments(const TMorvathSettings &settings);

/// Why a program may not be started by root: empty when root owns it and only root can change
/// it or its folder, else the reason.
QString UnsafeForRoot(const QString &program);

/// Starts "morvath" from the folder of the service program at `programPath`, in that folder,
/// and leaves it running. False (with the reason in `error`) when there is no such program,
/// when this process runs as root and the program is not safe for root (UnsafeForRoot), or
/// when it cannot be started.
bool ServiceStart(const QString &programPath, QString *error);
