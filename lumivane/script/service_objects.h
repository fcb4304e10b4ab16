#pragma once
// The named service objects a script reaches by name ("strings", "clipboard"...).

#include "lumivane/script/script_object.h"

#include <QString>
#include <memory>

class TGlue;

/// A new service object for a lower-case name that the context owns; nullptr for names that
/// are not services of the plain context, or are shared.
std::unique_ptr<TScriptObject> MakeServiceObject(TGlue &glue, const QString &name);

/// A shared service object ("application", "clipboard", "screen"...), nullptr for others.
TScriptObject *SharedServiceObject(const QString &name);

/// Ends the program as "application.terminate" does: the closing flag is set (runs and loops
/// stop) and the event loop is asked to quit.
void TerminateProgram();

/// Registers the script-creatable classes of the language itself ("TLibMethod"). Called by
/// the context; safe to call more than once.
void RegisterScriptClasses();
