#pragma once
// Classes outside the TPersistent family that publish properties of their own (string lists
// with settings): their class information is built like any other and registered here, so that
// streaming and the property routines find it for their instances.

#include "platform/classes/type_info.h"

#include <functional>

class TFiler;

/// Registers a class built with its published properties; info->IsInstanceFn must recognise
/// its instances. define streams its hidden values (may be empty).
void RegisterForeignClassInfo(TClassInfo *info, std::function<void(TObject *, TFiler *)> define);
/// The class most recently registered that recognises obj; null when none does.
TClass ForeignClassOf(const TObject *obj);
