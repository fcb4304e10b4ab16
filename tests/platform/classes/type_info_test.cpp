/*
 * Checks the runtime type information that the sample classes publish and the helpers built on it.
 * One group of tests looks at class descriptions: property order, kinds, type names, ancestors and
 * lookup by name. Another sets and reads properties of live components as text, which relies on
 * those descriptions to find a property and convert its value. The rest covers the set and
 * enumeration helpers and the errors raised when an assignment is impossible.
 */
#include "sample_classes.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order of Properties(), which includes inherited properties, so the tests can compare
// both content and order.
QStringList PropNames(TClass cls)
{
    QStringList names;
    for (const TPropInfo *p : cls->Properties()) names << p->Name;
    return names;
}

} // namespace

TEST(TypeInfo, PropertiesComeInDeclarationOrderAfterTheAncestors)
{
    // Name and Tag come from the ancestor and therefore lead. Public members such as Secret, Blob
    // and Loads are missing because they are not published as properties.
    const QStringList expected{"Name", "Tag",   "IntValue", "Flag", "Mode",    "Options", "Ratio",
                               "When", "Small", "Text",     "Wide", "Big",     "Color",   "Letter",
                               "Font", "Items", "Lines",    "Link", "OnClick", "Value"};
    EXPECT_EQ(PropNames(TSampleComponent::StaticClassInfo()), expected);
    // A redeclared property keeps its place; a new one comes last.
    QStringList child = expected;
    child << "Extra";
    EXPECT_EQ(PropNames(TSampleChild::StaticClassInfo()), child);
    // The name is found in any case. The default of 7 belongs to the child's redeclaration alone;
    // the parent's property of the same name must still have none.
    EXPECT_EQ(TSampleChild::StaticClassInfo()->FindProperty("intvalue")->Default, 7);
    EXPECT_FALSE(TSampleComponent::StaticClassInfo()->FindProperty("IntValue")->HasDefault());
}

TEST(TypeInfo, KindsAndTypeNames)
{
    // The C++ type alone does not decide the type name: Ratio and When are both double, but are
    // published as Double and TDateTime. A bool counts as an enumeration.
    struct Case {
        const char *prop;
        TTypeKind kind;
        const char *typeName;
    } cases[] = {
        {"Tag", tkInteger, "Integer"},          {"Flag", tkEnumeration, "Boolean"},
        {"Mode", tkEnumeration, "TSampleMode"}, {"Options", tkSet, "TSampleOptions"},
        {"Ratio", tkFloat, "Double"},           {"When", tkFloat, "TDateTime"},
        {"Small", tkFloat, "Single"},           {"Text", tkLString, "String"},
        {"Wide", tkWString, "WideString"},      {"Big", tkInt64, "Int64"},
        {"Color", tkInteger, "TSampleColor"},   {"Letter", tkChar, "Char"},
        {"Font", tkClass, "TSampleFont"},       {"Items", tkClass, "TCollection"},
        {"Lines", tkClass, "TStrings"},         {"Link", tkClass, "TSampleComponent"},
        {"OnClick", tkMethod, "TNotifyEvent"},  {"Value", tkVariant, "Variant"},
    };
    TClass cls = TSampleComponent::StaticClassInfo();
    for (const Case &c : cases) {
        const TPropInfo *p = cls->FindProperty(c.prop);
        // Stops the test on an unknown name, since p is dereferenced right below.
        ASSERT_NE(p, nullptr) << c.prop;
        EXPECT_EQ(p->Kind(), c.kind) << c.prop;
        EXPECT_EQ(p->PropType()->TypeName(), QString::fromLatin1(c.typeName)) << c.prop;
    }
    // Aliases stay distinct from their base but reuse one type object per name.
    EXPECT_NE(cls->FindProperty("Color")->PropType(), cls->FindProperty("Tag")->PropType());
    EXPECT_EQ(FindTypeInfo("TSampleColor"), cls->FindProperty("Color")->PropType());
    EXPECT_EQ(cls->FindProperty("Mode")->PropType()->EnumNames,
              (QStringList{"smNone", "smLight", "smDark"}));
}

TEST(TypeInfo, ClassesKnowTheirAncestors)
{
    TSampleChild child(nullptr);
    EXPECT_EQ(child.ClassName(), "TSampleChild");
    EXPECT_TRUE(child.InheritsFrom(TComponent::StaticClassInfo()));
    EXPECT_TRUE(child.InheritsFrom(TPersistent::StaticClassInfo()));
    EXPECT_FALSE(child.InheritsFrom(TCollection::StaticClassInfo()));
    EXPECT_EQ(TSampleChild::StaticClassInfo()->Parent, TSampleComponent::StaticClassInfo());
    // Component classes carry NewComponent and collection item classes carry NewItem.
    EXPECT_TRUE(TSampleChild::StaticClassInfo()->NewComponent);
    EXPECT_TRUE(TSampleItem::StaticClassInfo()->NewItem);
}

TEST(TypeInfo, RegistryFindsClassesByNameInAnyCase)
{
    RegisterSampleClasses();
    EXPECT_EQ(GetClass("tsamplecomponent"), TSampleComponent::StaticClassInfo());
    EXPECT_EQ(FindClass("TSampleChild"), TSampleChild::StaticClassInfo());
    // The two lookups differ on an unknown name: GetClass returns null, while FindClass throws
    // with the name in its message.
    EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
    try {
        FindClass("TNoSuchClass");
        FAIL();
    } catch (const EClassNotFound &e) {
        EXPECT_EQ(e.Message(), "Class TNoSuchClass not found");
    }
    // Registering again is harmless.
    RegisterClass<TSampleComponent>();
}

TEST(TypeInfo, PropertyValuesAsText)
{
    RegisterSampleClasses();
    TSampleComponent c(nullptr);
    // The rows run in order on one component, so each starts from what the last one left: the
    // empty Options text has to clear the soItalic set just before it. Sets are accepted with or
    // without brackets and read back without them. A color identifier reads back as its number,
    // Zed is cut to its first character, and 0.0001 stays in plain notation while 0.000001 turns
    // into 1E-6.
    struct Case {
        const char *path;
        const char *text;
        const char *readBack;
    } cases[] = {
        {"IntValue", "-42", "-42"},
        {"Flag", "true", "True"},
        {"Mode", "SMDARK", "smDark"},
        {"Options", "[soBold, soUnderline]", "soBold,soUnderline"},
        {"Options", "soItalic", "soItalic"},
        {"Options", "", ""},
        {"Ratio", "1.5", "1.5"},
        {"Ratio", "1e20", "1E20"},
        {"Ratio", "0.0001", "0.0001"},
        {"Ratio", "0.000001", "1E-6"},
        {"Text", "héllo", "héllo"},
        {"Big", "-9000000000", "-9000000000"},
        {"Color", "clRed", "255"},
        {"Letter", "Zed", "Z"},
        {"Font.Height", "12", "12"},
        {"Font.Style", "[soBold]", "soBold"},
    };
    for (const Case &k : cases) {
        SetPropValueText(&c, k.path, QString::fromUtf8(k.text));
        EXPECT_EQ(GetPropValueText(&c, k.path), QString::fromUtf8(k.readBack))
            << k.path << " " << k.text;
    }
    // Read through the accessor, to show that the dotted path changed the component's own font and
    // not a copy.
    EXPECT_EQ(c.Font()->Height(), 12);
    // A known property with an unusable value and an unknown property name raise different
    // exceptions. One bad element is enough to reject a whole set, and trailing characters are
    // enough to reject a number.
    EXPECT_THROW(SetPropValueText(&c, "Mode", "smPurple"), EPropertyConvertError);
    EXPECT_THROW(SetPropValueText(&c, "Options", "[soBold,soNone]"), EPropertyConvertError);
    EXPECT_THROW(SetPropValueText(&c, "IntValue", "12x"), EPropertyConvertError);
    EXPECT_THROW(SetPropValueText(&c, "Nope", "1"), EPropertyError);
    EXPECT_THROW(GetPropValueText(&c, "Font.Nope"), EPropertyError);
    try {
        GetPropValueText(&c, "Missing");
        FAIL();
    } catch (const EPropertyError &e) {
        EXPECT_EQ(e.Message(), "Property Missing does not exist");
    }
}

TEST(TypeInfo, ObjectAndMethodValuesAsText)
{
    TSampleComponent root(nullptr);
    root.SetName("Root");
    auto *a = new TSampleComponent(&root);
    a->SetName("A");
    root.SetLink(a);
    // A linked component is shown by its name, whereas the font, which has no component name, is
    // shown by its class.
    EXPECT_EQ(GetPropValueText(&root, "Link"), "A");
    EXPECT_EQ(GetPropValueText(&root, "Font"), "TSampleFont");
    // Found despite the lower case; the value reads back in the declared spelling.
    root.OnClick = TMethod{TSampleComponent::StaticClassInfo()->FindMethod("doclick"), &root};
    EXPECT_EQ(GetPropValueText(&root, "OnClick"), "DoClick");
    // Calls DoClick on root with a as sender. Because the sender is not null, the note is click:x
    // and not just click:.
    TMethodCall<void(TObject *)>::Call(root.OnClick, a);
    EXPECT_TRUE(root.Notes.contains("click:x"));
}

TEST(TypeInfo, SetAndEnumHelpers)
{
    const TTypeInfo *set = TTypeInfoOf<TSampleOptions>::Get();
    // Each element's bit is its position in the enumeration: soBold is bit 0 and soUnderline bit
    // 2, hence 0b101.
    EXPECT_EQ(SetToString(set, 0b101), "soBold,soUnderline");
    EXPECT_EQ(SetToString(set, 0b101, true), "[soBold,soUnderline]");
    // Spaces and the order of the elements make no difference to the result.
    EXPECT_EQ(StringToSet(set, " [ soUnderline , soBold ] "), 0b101u);
    EXPECT_EQ(GetEnumName(TTypeInfoOf<TSampleMode>::Get(), 2), "smDark");
    EXPECT_EQ(GetEnumValue(TTypeInfoOf<TSampleMode>::Get(), "smlight"), 1);
    // An unknown name gives -1 here instead of an exception.
    EXPECT_EQ(GetEnumValue(TTypeInfoOf<TSampleMode>::Get(), "smOther"), -1);
    TSampleOptions o{soItalic};
    o.Include(soBold);
    EXPECT_TRUE(o.Contains(soBold));
    EXPECT_EQ(o.Bits(), 0b011u);
    // Taking soBold out of soBold and soItalic (0b011) leaves 0b010.
    EXPECT_EQ((o - TSampleOptions{soBold}).Bits(), 0b010u);
}

TEST(TypeInfo, AssignBetweenUnrelatedClassesFails)
{
    TSampleFont font;
    TSampleComponent c(nullptr);
    try {
        font.Assign(&c);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TSampleComponent to a TSampleFont");
    }
    // A null source must end in the same kind of exception, with nil in place of the class name.
    try {
        c.Assign(nullptr);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Cannot assign a nil to a TSampleComponent");
    }
}
