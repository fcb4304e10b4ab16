#pragma once
// Opens a file with the desktop's default application for its MIME type (GIO, the freedesktop
// .desktop handlers and mimeapps.list of XDG_DATA_HOME / XDG_DATA_DIRS / XDG_CONFIG_HOME), and
// answers the started process so that the caller can wait for it. Free of Qt: GLib's headers
// do not mix with Qt's keyword macros.

#include <string>
#include <sys/types.h>

struct TLaunchResult {
    pid_t Pid = 0;       // the started process (0 when none was started)
    std::string AppName; // the handler's name
    std::string Error;   // why nothing was started
};

/// Starts the default handler of mimeType on the local file path (the file's own type decides
/// when mimeType is empty). The process is not reaped: call ProcessEnded until it answers true.
TLaunchResult LaunchDefaultApp(const std::string &path, const std::string &mimeType);
/// True once the process has ended (it is reaped then); true for pid 0.
bool ProcessEnded(pid_t pid);
