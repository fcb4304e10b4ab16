#pragma once
// TFieldImageList: the ten field type glyphs ("fdtString" ... "fdtBlob") and the glyph of each
// field data type, shared by the field view and the filter builder.

#include "platform/db/field_types.h"
#include "platform/gui/image_list.h"

class TField;

/// The ten field type glyphs, olive being their transparent colour.
class TFieldImageList : public TImageList {
    LV_CLASS(TFieldImageList)

public:
    explicit TFieldImageList(TComponent *owner = nullptr);
    /// The glyph index of the field's type; -1 without a field.
    static int FieldTypeImage(const TField *field);
    /// The glyph index of a field data type (a fixed-width string is a string, a time stamp a
    /// date and time).
    static int FieldTypeImage(TFieldType type);
};
