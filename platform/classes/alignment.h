#pragma once
// TAlignment: how a text sits in its cell or control. Fields, columns, headers and the settings
// of views publish it, so its type info lives here, below all of them.

#include "platform/classes/type_info.h"

enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };
LV_DECLARE_ENUM(TAlignment);
