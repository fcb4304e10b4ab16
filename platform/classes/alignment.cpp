/*
 * Defines the type info that alignment.h declares, listing the values in enum order.
 */
#include "platform/classes/alignment.h"

LV_DEFINE_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);
