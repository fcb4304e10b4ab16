#pragma once
// Script members of a field extension.

#include "lumivane/script/script_object.h"

#include <memory>

class TFieldExt;

/// The script object of a field extension: "newvalue", "oldvalue", "isempty", "isnotempty",
/// "blobsize", "undo", "redo", "loadfromfile" and "savetofile" (any case), then its published
/// properties and owned components.
std::unique_ptr<TScriptObject> MakeFieldExtScriptObject(TFieldExt *ext);
