#pragma once
// The script objects of the desktop: "winmanager" (other programs' windows), "deskmanager"
// (the desktops) and "keypipe" (typing into other programs).

#include "lumivane/script/script_object.h"

#include <QString>
#include <memory>

class TGlue;

/// A new desktop object for the lower-case name, nullptr for other names.
std::unique_ptr<TScriptObject> MakeDesktopObject(const QString &name);
