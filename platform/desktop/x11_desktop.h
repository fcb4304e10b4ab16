#pragma once
// The desktop back end of an X11 display: XTest for injected keys, the core keyboard map for
// typed characters, the EWMH hints of the window manager for windows and workspaces (through
// xcb-ewmh) and key grabs on the root window for hot-key traps.

#include "platform/desktop/desktop_backend.h"

#include <memory>

/// The back end of the display named by $DISPLAY; nullptr when no display can be opened.
std::unique_ptr<TDesktopBackEnd> OpenX11Desktop();
