#pragma once
// Where the system layer keeps its shared state: the registry hives and the per-user runtime
// folder that holds lock files, instance markers and the instance channel's sockets.
//
// Each folder is taken, in this order, from a value set by SetXxxFolder, from an environment
// variable (so that a started copy of the program sees the same folders), or from the default:
//   user registry    LUMIVANE_REGISTRY_DIR         $XDG_CONFIG_HOME/lumivane/registry
//   system registry  LUMIVANE_SYSTEM_REGISTRY_DIR  /etc/lumivane/registry   (HKLM and HKCR)
//   runtime folder   LUMIVANE_RUNTIME_DIR          $XDG_RUNTIME_DIR/lumivane
// The runtime folder is created with mode 0700 on first use. An existing runtime folder (or
// subfolder) that belongs to another user or is open to others is refused with EOSError.

#include <QString>

QString UserRegistryFolder();
QString SystemRegistryFolder();
QString SystemRuntimeFolder();

// Empty text returns the folder to its environment or default value.
void SetUserRegistryFolder(const QString &folder);
void SetSystemRegistryFolder(const QString &folder);
void SetSystemRuntimeFolder(const QString &folder);

// A subfolder of the runtime folder, created (mode 0700) when missing. Raises EOSError when it
// cannot be created.
QString RuntimeSubfolder(const QString &name);

// A name made safe for a single path component: characters outside [A-Za-z0-9._-] become
// "_XX" hex escapes (so distinct names stay distinct), a leading "." is escaped as well, and
// names too long for a file name are cut and completed by a digest of the whole name.
QString SafePathComponent(const QString &name);
