#pragma once
// Script members of a sound hint.

#include "lumivane/script/script_object.h"

#include <memory>

class TComponent;
class TSoundHint;

/// The script object of a sound hint: "play" (with an optional file name) and "stop" (any
/// case), then its published properties. The anchor is the component whose life the hint
/// shares (its bus).
std::unique_ptr<TScriptObject> MakeSoundHintScriptObject(TSoundHint *hint, TComponent *anchor);
