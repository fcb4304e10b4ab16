#pragma once
// Publishing a colour property of a settings class: the TColor alias with its identifiers.

#include "platform/classes/type_info.h"
#include "platform/graphics/graphics.h"

template <class C>
void ColorProp(TClassBuilder<C> &c, const char *name, TColor (C::*getter)() const,
               void (C::*setter)(TColor), TColor def)
{
    ColorTypeInfo();
    c.Prop(name, getter, setter).As("TColor").Default(def);
}
