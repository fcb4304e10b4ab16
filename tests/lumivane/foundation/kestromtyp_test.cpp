/*
 * Checks the shared enumerations, sets and alias types from three sides: their names and ordinals,
 * their registered type descriptors, and the predicates that classify a property. TKestromProbe
 * supplies the material for the last part: LV_PUBLISHED binds its plain QString and int members to
 * property names and, through As, to alias type names. The predicate table then looks up those
 * properties and asks each question twice, once with the property's descriptor and once with its
 * name and type name alone. The names in the probe and in the table therefore have to be changed
 * together.
 */
#include "lumivane/foundation/kestromtyp.h"

#include "platform/classes/persistent.h"

#include <gtest/gtest.h>

#include <set>

// A settings object whose published properties use the shared types.
class TKestromProbe : public TPersistent {
    LV_CLASS(TKestromProbe)

public:
    // These members are all plain QString in C++, so what sets one apart from another is the name
    // it is published under and the alias given through As. Plain has neither a telling name nor
    // an alias and serves as the negative case for several predicates.
    QString TableName, PatternTable, Password, Secret, Twice, DataField, Amount, Keys,
        IndexFieldNames, Proc, OutputDir, Folder, Url, AppTemplate, Printer, Port, Language, Plain,
        LookAlike;
    // Locale and PlainInt share the C++ type int. The first is published as TLCID and the second
    // is not, so IsLCIDProp has to answer true for one and false for the other.
    int Locale = 0;
    int PlainInt = 0;
    TDataContext Context = dcDefault;
    TMasterPages Pages;
};

LV_PUBLISHED(TKestromProbe, TPersistent)
{
    // Published in lower case and without an alias, so IsTablePathProp can recognise it only by
    // its name and has to ignore case.
    c.Prop("tablename", &Self::TableName, &Self::TableName);
    c.Prop("PatternTable", &Self::PatternTable, &Self::PatternTable).As("TTablePath");
    // Deliberately left without an alias: the name Password alone must not make IsPasswordProp
    // answer true.
    c.Prop("Password", &Self::Password, &Self::Password);
    c.Prop("Secret", &Self::Secret, &Self::Secret).As("TPasswordStr");
    // TPassword2 satisfies both IsPasswordProp and IsPassword2Prop, while TPasswordStr on Secret
    // satisfies only the first.
    c.Prop("Twice", &Self::Twice, &Self::Twice).As("TPassword2");
    c.Prop("DATAFIELD", &Self::DataField, &Self::DataField);
    c.Prop("Amount", &Self::Amount, &Self::Amount).As("TNFieldName");
    c.Prop("Keys", &Self::Keys, &Self::Keys).As("TFieldNames");
    c.Prop("IndexFieldNames", &Self::IndexFieldNames, &Self::IndexFieldNames);
    c.Prop("Proc", &Self::Proc, &Self::Proc).As("TDbProcName");
    c.Prop("OutputDir", &Self::OutputDir, &Self::OutputDir);
    c.Prop("Folder", &Self::Folder, &Self::Folder).As("TDirName");
    c.Prop("URL", &Self::Url, &Self::Url);
    c.Prop("AppTemplate", &Self::AppTemplate, &Self::AppTemplate).As("TZqmFileName");
    c.Prop("Printer", &Self::Printer, &Self::Printer).As("TPrinterName");
    c.Prop("Port", &Self::Port, &Self::Port).As("TComPortName");
    c.Prop("Language", &Self::Language, &Self::Language).As("TScriptLang");
    c.Prop("Plain", &Self::Plain, &Self::Plain);
    // The alias begins with the full text of TTablePath, so a predicate that compared only the
    // start of the type name would wrongly accept it.
    c.Prop("LookAlike", &Self::LookAlike, &Self::LookAlike).As("TTablePathCopy");
    c.Prop("Locale", &Self::Locale, &Self::Locale).As("TLCID");
    c.Prop("PlainInt", &Self::PlainInt, &Self::PlainInt);
    c.Prop("Context", &Self::Context, &Self::Context).Default(dcDefault);
    c.Prop("Pages", &Self::Pages, &Self::Pages).Default(TMasterPages{});
}

namespace {

// Pins ordinals as well as names, so inserting or reordering a value in one of these enumerations
// shows up here even when the names stay the same.
TEST(KestromtypTest, OrdinalsAndNamesFollowTheDeclarationOrder)
{
    EXPECT_EQ(int(dcInactive), 4);
    EXPECT_EQ(int(mpgVCIView), 10);
    EXPECT_EQ(int(rtOnEnter), 9);
    EXPECT_EQ(int(prmRandom), 10);
    EXPECT_EQ(EnumValueName(dcBrowse), "dcBrowse");
    EXPECT_EQ(EnumValueName(bmtZQMObject), "bmtZQMObject");
    EXPECT_EQ(EnumValueName(ccEachFirstUpper), "ccEachFirstUpper");
    // The value 5 lies just past dcInactive, which is 4; a value without a name gives an empty
    // string, not an error.
    EXPECT_EQ(EnumValueName(static_cast<TDataContext>(5)), "");
}

// TryEnumValue reports success through its result and writes the value through its second
// argument. Matching ignores case, and the names of other enumerations are refused, as dcBrowse
// shows.
TEST(KestromtypTest, ReadingAStoredName)
{
    TErrorAction action = eraRaise;
    EXPECT_TRUE(TryEnumValue("eraShutdown", action));
    EXPECT_EQ(action, eraShutdown);
    EXPECT_TRUE(TryEnumValue("ERARELOAD", action));
    EXPECT_EQ(action, eraReload);
    // A name that is not a value of the type fails to read and leaves the value.
    EXPECT_FALSE(TryEnumValue("eraPanic", action));
    EXPECT_FALSE(TryEnumValue("dcBrowse", action));
    EXPECT_EQ(action, eraReload);
}

TEST(KestromtypTest, SetsStoreTheirMembersNames)
{
    TMasterPages pages{mpgDataTree, mpgCalendar, mpgVCIView};
    // Each member occupies the bit of its ordinal: 0, 4 and 10 give 1 + 16 + 1024 = 1041.
    EXPECT_EQ(pages.Bits(), (1u << 0) | (1u << 4) | (1u << 10));
    EXPECT_EQ(SetMemberNames(pages), QStringList({"mpgDataTree", "mpgCalendar", "mpgVCIView"}));
    pages.Exclude(mpgCalendar).Include(mpgBriefcase);
    // Names come out in ordinal order, not in the order of inclusion: mpgBriefcase was added last
    // but stands between mpgDataTree and mpgVCIView.
    EXPECT_EQ(SetMemberNames(pages), QStringList({"mpgDataTree", "mpgBriefcase", "mpgVCIView"}));
    EXPECT_TRUE(SetMemberNames(TAutoZoom{}).isEmpty());
}

TEST(KestromtypTest, TypesAreRegisteredWithTheComponentLayer)
{
    RegisterKestromTypes();
    // The three totals are exact, so adding or removing a shared type means updating the matching
    // number here.
    EXPECT_EQ(SharedEnumTypes().size(), 31u);
    EXPECT_EQ(SharedSetTypes().size(), 11u);
    EXPECT_EQ(PropertyAliasTypes().size(), 20u);
    // Collects the enumeration names to catch duplicates: insert reports false in its second field
    // when a name is already present.
    std::set<QString> names;
    for (const TTypeInfo *type : SharedEnumTypes()) {
        EXPECT_EQ(type->Kind, tkEnumeration) << type->Name.toStdString();
        EXPECT_EQ(FindTypeInfo(type->Name), type) << type->Name.toStdString();
        // Holds only when ordinals start at zero and have no gaps; TMasterPage, for instance, has
        // 11 names and a highest ordinal of 10.
        EXPECT_EQ(type->MaxValue, type->EnumNames.size() - 1) << type->Name.toStdString();
        EXPECT_TRUE(names.insert(type->Name).second) << type->Name.toStdString();
    }
    for (const auto &set : SharedSetTypes()) {
        const TTypeInfo *type = FindTypeInfo(set.Name);
        ASSERT_NE(type, nullptr) << set.Name.toStdString();
        EXPECT_EQ(type->Kind, tkSet);
        // A set keeps one bit per ordinal in a 32-bit mask, so its enumeration may not have more
        // than 32 names.
        EXPECT_LE(FindTypeInfo(set.EnumName)->EnumNames.size(), 32);
    }
    EXPECT_EQ(FindTypeInfo("TMasterPages")->CompType(), TTypeInfoOf<TMasterPage>::Get());
    const TTypeInfo *masterPage = FindTypeInfo("TMasterPage");
    ASSERT_NE(masterPage, nullptr);
    EXPECT_EQ(masterPage->EnumNames.size(), 11);
    EXPECT_EQ(masterPage->EnumNames.last(), "mpgVCIView");
    // Alias types are distinct types made from their bases.
    const TTypeInfo *tablePath = FindTypeInfo("TTablePath");
    ASSERT_NE(tablePath, nullptr);
    EXPECT_NE(tablePath, TTypeInfoOf<QString>::Get());
    EXPECT_EQ(tablePath->BaseType, TTypeInfoOf<QString>::Get());
    EXPECT_EQ(FindTypeInfo("TLCID")->BaseType, TTypeInfoOf<int>::Get());
    EXPECT_EQ(PropertyAliasType("TTablePath"), tablePath);
    EXPECT_EQ(PropertyAliasType("TNoSuchType"), nullptr);
}

// Compares descriptor addresses, not names. Secret is a QString member, yet its property has to
// carry the TPasswordStr alias descriptor, because As replaces the type deduced from the member.
TEST(KestromtypTest, PublishedPropertiesOfSharedTypes)
{
    const TClass info = TKestromProbe::StaticClassInfo();
    EXPECT_EQ(info->FindProperty("Context")->PropType(), TTypeInfoOf<TDataContext>::Get());
    EXPECT_EQ(info->FindProperty("Pages")->PropType(), TTypeInfoOf<TMasterPages>::Get());
    EXPECT_EQ(info->FindProperty("Secret")->PropType(), FindTypeInfo("TPasswordStr"));
}

using TInfoPredicate = bool (*)(const TPropInfo &);
using TNamePredicate = bool (*)(const QString &, const QString &);

// One row of the predicate table: a question, the property it is put to, and the answer expected
// from both forms of the predicate.
struct TPredicateCase {
    // A label for failure messages only; the functions called are the two pointers that follow.
    const char *Predicate;
    // Each predicate name is overloaded. The two pointer types select the overload, which is why
    // every row writes the same name twice.
    TInfoPredicate ByInfo;
    TNamePredicate ByName;
    const char *Property;
    bool Expected;
};

TEST(KestromtypTest, EditorPredicates)
{
    const TPredicateCase cases[] = {
        {"table path by name, any case", IsTablePathProp, IsTablePathProp, "tablename", true},
        {"table path by type", IsTablePathProp, IsTablePathProp, "PatternTable", true},
        {"table path: another alias", IsTablePathProp, IsTablePathProp, "LookAlike", false},
        {"table path: plain string", IsTablePathProp, IsTablePathProp, "Plain", false},
        {"field name by name", IsFieldNameProp, IsFieldNameProp, "DATAFIELD", true},
        {"field name TNFieldName", IsFieldNameProp, IsFieldNameProp, "Amount", true},
        {"field name: a list", IsFieldNameProp, IsFieldNameProp, "Keys", false},
        {"field names by type", IsFieldNamesProp, IsFieldNamesProp, "Keys", true},
        {"field names by name", IsFieldNamesProp, IsFieldNamesProp, "IndexFieldNames", true},
        {"field names: one name", IsFieldNamesProp, IsFieldNamesProp, "Amount", false},
        {"proc name by type", IsProcNameProp, IsProcNameProp, "Proc", true},
        {"password: plain string named Password", IsPasswordProp, IsPasswordProp, "Password",
         false},
        {"password TPasswordStr", IsPasswordProp, IsPasswordProp, "Secret", true},
        {"password TPassword2", IsPasswordProp, IsPasswordProp, "Twice", true},
        {"password2 TPassword2", IsPassword2Prop, IsPassword2Prop, "Twice", true},
        {"password2 TPasswordStr", IsPassword2Prop, IsPassword2Prop, "Secret", false},
        {"dir by name OutputDir", IsDirNameProp, IsDirNameProp, "OutputDir", true},
        {"dir by type", IsDirNameProp, IsDirNameProp, "Folder", true},
        {"dir: other", IsDirNameProp, IsDirNameProp, "Plain", false},
        {"file by name URL", IsFileNameProp, IsFileNameProp, "URL", true},
        {"file TZqmFileName", IsFileNameProp, IsFileNameProp, "AppTemplate", true},
        {"file: other", IsFileNameProp, IsFileNameProp, "Plain", false},
        {"printer", IsPrinterNameProp, IsPrinterNameProp, "Printer", true},
        {"printer: other", IsPrinterNameProp, IsPrinterNameProp, "Plain", false},
        {"com port", IsComPortNameProp, IsComPortNameProp, "Port", true},
        {"lcid", IsLCIDProp, IsLCIDProp, "Locale", true},
        {"lcid: plain integer", IsLCIDProp, IsLCIDProp, "PlainInt", false},
        {"script language", IsScriptLangProp, IsScriptLangProp, "Language", true},
        {"script language: plain string", IsScriptLangProp, IsScriptLangProp, "Plain", false},
    };
    const TClass info = TKestromProbe::StaticClassInfo();
    for (const auto &c : cases) {
        const TPropInfo *prop = info->FindProperty(c.Property);
        // Stops the test on a misspelt property name, since the next lines dereference the
        // pointer.
        ASSERT_NE(prop, nullptr) << c.Property;
        EXPECT_EQ(c.ByInfo(*prop), c.Expected) << c.Predicate;
        // The same answer from the property's name and type name.
        EXPECT_EQ(c.ByName(prop->Name, prop->PropType()->Name), c.Expected)
            << c.Predicate << " (by name)";
    }
    // By type name: the alias's identity, not its base or a look-alike spelling.
    EXPECT_FALSE(IsTablePathProp("X", "TTABLEPATH"));
    // X is not a telling name, so the type name decides here; in the next check String says
    // nothing and the property name decides.
    EXPECT_TRUE(IsFileNameProp("X", "TFileName"));
    EXPECT_TRUE(IsFileNameProp("filename", "String"));
}

} // namespace
