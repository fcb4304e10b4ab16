/*
 * Fills an image list with ten field type glyphs and maps a field or its data type to a glyph
 * index. The constructor registers the resource, then adds the images in the order of kGlyphNames;
 * FieldTypeImage returns positions in that same order, so the name table and the switch have to
 * change together.
 */
#include "lumivane/designer/field_images.h"

#include "platform/db/fields.h"

#include <QColor>
#include <QImage>

// The glyphs live in a resource of this static library; the program registers it on first use.
static void InitFieldImageResource()
{
    // The enclosing function stays outside any namespace, as Q_INIT_RESOURCE requires; the static
    // initialiser makes the registration run once, however many lists are built.
    static const bool done = [] {
        Q_INIT_RESOURCE(field_images);
        return true;
    }();
    (void)done;
}

namespace {

const char *const kGlyphNames[] = {"fdtString", "fdtInteger", "fdtFloat",    "fdtCurrency",
                                   "fdtDate",   "fdtTime",    "fdtDateTime", "fdtLogical",
                                   "fdtMemo",   "fdtBlob"};

// The transparent colour of the glyphs (olive).
const QColor kMaskColor(0x80, 0x80, 0x00);

} // namespace

LV_PUBLISHED(TFieldImageList, TImageList) {}

TFieldImageList::TFieldImageList(TComponent *owner) : TImageList(owner)
{
    InitFieldImageResource();
    for (const char *name : kGlyphNames) {
        QImage image(QStringLiteral(":/fieldtypes/") + QString::fromLatin1(name), "XPM");
        Q_ASSERT(!image.isNull());
        AddMasked(image, kMaskColor);
    }
}

int TFieldImageList::FieldTypeImage(const TField *field)
{
    return field ? FieldTypeImage(field->DataType()) : -1;
}

int TFieldImageList::FieldTypeImage(TFieldType type)
{
    switch (type) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
            return 0;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            return 1;
        case ftFloat:
        case ftBCD:
        case ftFMTBcd:
            return 2;
        case ftCurrency:
            return 3;
        case ftDate:
            return 4;
        case ftTime:
            return 5;
        case ftDateTime:
        case ftTimeStamp:
            return 6;
        case ftBoolean:
            return 7;
        case ftMemo:
            return 8;
        // Types without a case of their own take the last glyph, fdtBlob.
        default:
            return 9;
    }
}
