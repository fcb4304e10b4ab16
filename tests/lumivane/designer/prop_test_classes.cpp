/*
 * Publishes the members of the sample classes as named properties, which is how the designer tests
 * reach them. Each entry joins a property name to a way of reading and a way of writing; nullptr
 * in the last place makes it read-only. An alias given with As replaces the type name seen by the
 * proxy choice, while the C++ type stays the same. TGuardedItem also answers, per property,
 * whether it may be read or written.
 */
#include "prop_test_classes.h"

#include "lumivane/model/nodes/node_tree.h"

LV_DEFINE_ENUM(TSamplePanel, Edit, MultiEdit, View)
LV_DEFINE_SET(TSamplePanels, TSamplePanel)

LV_PUBLISHED(TSampleStyle, TPersistent)
{
    // Writing goes through SetFont, which copies the content into the style's own font. The font
    // object stays the same, so references to it remain valid.
    c.Prop("Font", &Self::Font, &Self::SetFont);
    c.Prop("Color", &Self::Color, &Self::Color).As("TColor");
    c.Prop("Height", &Self::Height, &Self::Height);
    c.Prop("Buddy", &Self::Buddy, &Self::Buddy);
}

LV_PUBLISHED(TSampleItem, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Count", &Self::Count, &Self::Count);
    // The nested object cannot be replaced, but its own properties can still be edited through it.
    c.Prop("Style", &Self::Style, nullptr);
    c.Prop("Partner", &Self::Partner, &Self::Partner);
    c.Prop("Panels", &Self::Panels, &Self::Panels);
    c.Prop("Secret", &Self::Secret, &Self::Secret).As("TPasswordStr");
    c.Prop("Locale", &Self::Locale, &Self::Locale).As("TLCID");
    c.Prop("Letter", &Self::Letter, &Self::Letter);
    c.Prop("GUID", &Self::GUID, &Self::GUID);
    c.Prop("DataNode", &Self::DataNode, &Self::DataNode);
    // These three are plain strings. The aliases make the first offer numeric fields, the second
    // text fields and the third a list of field names.
    c.Prop("Numbers", &Self::Numbers, &Self::Numbers).As("TNFieldName");
    c.Prop("Texts", &Self::Texts, &Self::Texts).As("TSFieldName");
    c.Prop("Keys", &Self::Keys, &Self::Keys).As("TFieldNames");
    c.Prop("Version", &Self::Version, nullptr);
}

LV_PUBLISHED(TOtherItem, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Count", &Self::Count, &Self::Count);
    c.Prop("Style", &Self::Style, nullptr);
    c.Prop("GUID", &Self::GUID, &Self::GUID);
}

LV_PUBLISHED(TGuardedItem, TProtected)
{
    c.Prop("Hidden", &Self::Hidden, &Self::Hidden);
    c.Prop("Frozen", &Self::Frozen, &Self::Frozen);
    c.Prop("Open", &Self::Open, &Self::Open);
}

bool TGuardedItem::CanReadProperty(const TPropInfo *prop)
{
    // Hidden is refused outright and the base class decides on the others. The comparison is
    // case-sensitive, so it must match the published spelling.
    return prop->Name != QLatin1String("Hidden") && TProtected::CanReadProperty(prop);
}

bool TGuardedItem::CanWriteProperty(const TPropInfo *prop)
{
    return prop->Name != QLatin1String("Frozen") && TProtected::CanWriteProperty(prop);
}

LV_PUBLISHED(TChoiceSample, TComponent)
{
    c.Prop("Text", &Self::Text, &Self::Text);
    c.Prop("Number", &Self::Number, &Self::Number);
    c.Prop("Real", &Self::Real, &Self::Real);
    // A double like Real; the alias alone gives it the date and time proxy.
    c.Prop("When", &Self::When, &Self::When).As("TDateTime");
    c.Prop("Shade", &Self::Shade, &Self::Shade).As("TColor");
    c.Prop("Charset", &Self::Charset, &Self::Charset).As("TFontCharset");
    c.Prop("Language", &Self::Language, &Self::Language).As("TLCID");
    c.Prop("Panel", &Self::Panel, &Self::Panel);
    c.Prop("Panels", &Self::Panels, &Self::Panels);
    c.Prop("Any", &Self::Any, &Self::Any);
    c.Prop("Ref", &Self::Ref, &Self::Ref);
    c.Prop("Node", &Self::Node, &Self::Node);
    c.Prop("Proto", &Self::Proto, &Self::Proto);
    c.Prop("Font", &Self::Font, nullptr);
    c.Prop("Style", &Self::Style, nullptr);
    // From here on the string entries share the one field Str, so a value written through one of
    // them is read through the others too.
    c.Prop("databasename", &Self::Str, &Self::Str);
    c.Prop("TableName", &Self::Str, &Self::Str);
    c.Prop("MASTERFIELDS", &Self::Str, &Self::Str);
    c.Prop("DataField", &Self::Str, &Self::Str);
    c.Prop("IndexFieldNames", &Self::Str, &Self::Str);
    c.Prop("StoredProcName", &Self::Str, &Self::Str);
    c.Prop("Password", &Self::Str, &Self::Str).As("TPasswordStr");
    c.Prop("Directory", &Self::Str, &Self::Str);
    c.Prop("Port", &Self::Str, &Self::Str).As("TComPortName");
    c.Prop("Printer", &Self::Str, &Self::Str).As("TPrinterName");
    c.Prop("Language2", &Self::Str, &Self::Str).As("TScriptLang");
    c.Prop("Helper", &Self::Str, &Self::Str).As("THelperString");
}
