#include "lumivane/foundation/component_helpers.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/kestromtyp.h"
#include "platform/classes/collection.h"
#include "platform/classes/filer.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

enum THelperMode { hmNone, hmLight, hmDark };
enum THelperFlag { hfA, hfB, hfC };

} // namespace

LV_DECLARE_ENUM(THelperMode);
LV_DECLARE_ENUM(THelperFlag);
LV_DECLARE_SET(THelperFlags, THelperFlag);
LV_DEFINE_ENUM(THelperMode, hmNone, hmLight, hmDark);
LV_DEFINE_ENUM(THelperFlag, hfA, hfB, hfC);
LV_DEFINE_SET(THelperFlags, THelperFlag);

namespace {

class THelperFont : public TPersistent {
    LV_CLASS(THelperFont)

public:
    THelperFont() = default;
    int Size = 0;
    QString Face;
};

LV_PUBLISHED(THelperFont, TPersistent)
{
    c.Prop("Size", &Self::Size, &Self::Size).Default(0);
    c.Prop("Face", &Self::Face, &Self::Face);
}

// One published property of every kind the helpers handle.
class THelperThing : public TComponent {
    LV_CLASS(THelperThing)

public:
    explicit THelperThing(TComponent *owner) : TComponent(owner) {}
    int Count = 0;
    QChar Letter = QLatin1Char('a');
    THelperMode Mode = hmNone;
    double Ratio = 0;
    QString Caption;
    QString Password;
    THelperFlags Flags;
    bool Active = false;
    TComponent *Link = nullptr;
    TMethod OnPing;
    THelperFont *Font() const { return m_font.get(); }
    void SetFont(THelperFont *f) { m_font->Size = f->Size, m_font->Face = f->Face; }
    int ReadOnlyValue() const { return 7; }
    int Pings = 0;
    void Ping() { ++Pings; }

    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == Link) Link = nullptr;
    }

private:
    std::unique_ptr<THelperFont> m_font = std::make_unique<THelperFont>();
};

LV_PUBLISHED(THelperThing, TComponent)
{
    c.Prop("Count", &Self::Count, &Self::Count).Default(0);
    c.Prop("Letter", &Self::Letter, &Self::Letter);
    c.Prop("Mode", &Self::Mode, &Self::Mode).Default(hmNone);
    c.Prop("Ratio", &Self::Ratio, &Self::Ratio);
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Password", &Self::Password, &Self::Password).As("TPasswordStr");
    c.Prop("Flags", &Self::Flags, &Self::Flags).Default(THelperFlags());
    c.Prop("Active", &Self::Active, &Self::Active).Default(false);
    c.Prop("Link", &Self::Link, &Self::Link);
    c.Prop("OnPing", &Self::OnPing, &Self::OnPing);
    c.Prop("Font", &Self::Font, &Self::SetFont);
    c.Prop("ReadOnlyValue", &Self::ReadOnlyValue, nullptr);
    c.Method("Ping", &Self::Ping);
}

class THelperItem : public TCollectionItem {
    LV_CLASS(THelperItem)

public:
    explicit THelperItem(TCollection *collection) : TCollectionItem(collection) {}
    QString Title;
    int Width = 0;
};

LV_PUBLISHED(THelperItem, TCollectionItem)
{
    c.Prop("Title", &Self::Title, &Self::Title);
    c.Prop("Width", &Self::Width, &Self::Width).Default(0);
}

class ComponentHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterKestromTypes();
        RegisterClasses({THelperThing::StaticClassInfo(), THelperItem::StaticClassInfo()});
        root = std::make_unique<TComponent>(nullptr);
        root->SetName(QStringLiteral("Form1"));
    }
    THelperThing *Add(const QString &name, TComponent *owner = nullptr)
    {
        auto *t = new THelperThing(owner ? owner : root.get());
        t->SetName(name);
        return t;
    }
    std::unique_ptr<TComponent> root;
};

TEST_F(ComponentHelpers, MakeIdentifier)
{
    struct Case {
        const char *In, *Out;
    };
    for (const Case &c :
         {Case{"Table1", "Table1"}, Case{"1abc", "_abc"}, Case{"my table-2", "my_table_2"},
          Case{"_x9", "_x9"}, Case{"", ""}, Case{"a.b", "a_b"}})
        EXPECT_EQ(MakeIdentifier(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST_F(ComponentHelpers, UniqueNames)
{
    EXPECT_EQ(MakeUniqueComponentName(root.get(), QString()), QStringLiteral("New1"));
    EXPECT_EQ(MakeUniqueComponentName(nullptr, QStringLiteral("X")), QString());
    Add(QStringLiteral("Table1"));
    EXPECT_EQ(MakeUniqueComponentName(root.get(), QStringLiteral("Table12")),
              QStringLiteral("Table2"));
    EXPECT_EQ(MakeUniqueComponentName(root.get(), QStringLiteral("table1")),
              QStringLiteral("table2"));
    EXPECT_EQ(ChooseComponentName(root.get(), QStringLiteral("Free"), QStringLiteral("Table")),
              QStringLiteral("Free"));
    EXPECT_EQ(ChooseComponentName(root.get(), QStringLiteral("TABLE1"), QStringLiteral("Table")),
              QStringLiteral("Table2"));

    auto *anon = new THelperThing(root.get());
    AssignUniqueName(anon);
    EXPECT_EQ(anon->Name(), QStringLiteral("HelperThing1"));
}

TEST_F(ComponentHelpers, BusNamesAndRenaming)
{
    TComponent bus(nullptr);
    Add(QStringLiteral("Node1"), &bus);
    Add(QStringLiteral("Node2"), &bus);
    EXPECT_EQ(MakeUniqueBusName(root.get(), &bus, QStringLiteral("Other")),
              QStringLiteral("Other"));
    EXPECT_EQ(MakeUniqueBusName(root.get(), &bus, QString()), QString());

    Add(QStringLiteral("Node1"));
    Add(QStringLiteral("Keep"));
    Add(QStringLiteral("Node3")); // taken in the owner: skipped as a new name
    TStringList changes;
    changes.Add(QStringLiteral("stale"));
    RenameAgainstBus(root.get(), &bus, &changes);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Strings(0), QStringLiteral("Node1=Node4"));
    EXPECT_NE(root->FindComponent(QStringLiteral("Node4")), nullptr);
    EXPECT_NE(root->FindComponent(QStringLiteral("Keep")), nullptr);
}

TEST_F(ComponentHelpers, CreateByClassName)
{
    TComponent *a =
        CreateComponentByClassName(QStringLiteral("THelperThing"), QString(), root.get(), false);
    EXPECT_EQ(a->Name(), QStringLiteral("HelperThing1"));
    TComponent *b = CreateComponentByClassName(QStringLiteral("THelperThing"),
                                               QStringLiteral("Exact"), root.get(), true);
    EXPECT_EQ(b->Name(), QStringLiteral("Exact"));
    EXPECT_THROW(
        CreateComponentByClassName(QStringLiteral("TNoSuchClass"), QString(), root.get(), false),
        EClassNotFound);
    EXPECT_EQ(GetObjectName(b), QStringLiteral("Exact"));
    THelperFont font;
    EXPECT_EQ(GetObjectName(&font), QStringLiteral("THelperFont"));
}

TEST_F(ComponentHelpers, CloneAndDuplicate)
{
    THelperThing *src = Add(QStringLiteral("Src"));
    src->Count = 42;
    src->Caption = QStringLiteral("hello");
    src->Font()->Size = 12;
    TComponent other(nullptr);

    auto *clone = dynamic_cast<THelperThing *>(CloneComponent(src, &other));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->Name().isEmpty());
    EXPECT_EQ(clone->Count, 42);
    EXPECT_EQ(clone->Font()->Size, 12);
    EXPECT_EQ(src->Name(), QStringLiteral("Src"));

    auto *dupElsewhere = DuplicateComponent(src, &other);
    EXPECT_EQ(dupElsewhere->Name(), QStringLiteral("Src"));
    auto *dupHere = DuplicateComponent(src, root.get());
    EXPECT_EQ(dupHere->Name(), QStringLiteral("Src1"));
    EXPECT_EQ(ComponentHash(dupHere) != 0, true);

    THelperThing *target = Add(QStringLiteral("Target"));
    AssignByStream(src, target);
    EXPECT_EQ(target->Caption, QStringLiteral("hello"));
    EXPECT_EQ(target->Name(), QStringLiteral("Target"));
    EXPECT_EQ(src->Name(), QStringLiteral("Src"));
    EXPECT_EQ(ComponentHash(nullptr), 0u);
    const QByteArray bytes = ComponentToBytes(src);
    EXPECT_EQ(ComponentHash(src), CRC32Buffer(bytes.constData(), qint32(bytes.size())));
}

TEST_F(ComponentHelpers, CopyPublishedPropsAndByName)
{
    THelperThing *a = Add(QStringLiteral("A"));
    THelperThing *b = Add(QStringLiteral("B"));
    THelperThing *linked = Add(QStringLiteral("Linked"));
    a->Count = 5;
    a->Ratio = 2.5;
    a->Caption = QStringLiteral("c");
    a->Flags = {hfB};
    a->Link = linked;
    CopyPublishedProps(a, b, {tkInteger, tkFloat, tkString, tkLString, tkWString, tkSet});
    EXPECT_EQ(b->Count, 5);
    EXPECT_DOUBLE_EQ(b->Ratio, 2.5);
    EXPECT_EQ(b->Caption, QStringLiteral("c"));
    EXPECT_EQ(b->Flags, (THelperFlags{hfB}));
    EXPECT_EQ(b->Link, nullptr); // class kind not asked
    EXPECT_EQ(b->Name(), QStringLiteral("B"));
    CopyPublishedProps(a, b, {tkClass}, THelperFont::StaticClassInfo());
    EXPECT_EQ(b->Link, nullptr); // filtered out
    CopyPublishedProps(a, b, AllTypeKinds());
    EXPECT_EQ(b->Link, linked);

    THelperThing *c = Add(QStringLiteral("C"));
    a->Count = 2; // a value of the enumeration (another would be undefined for it)
    CopyPropByName(a, c, QStringLiteral("Count"),
                   QStringLiteral("Mode")); // integer into enumeration
    EXPECT_EQ(c->Mode, hmDark);
    a->Count = 5;
    CopyPropByName(a, c, QStringLiteral("Caption"),
                   QStringLiteral("Count")); // kinds differ: nothing
    EXPECT_EQ(c->Count, 0);
    CopyPropByName(a, c, QStringLiteral("Caption"));
    EXPECT_EQ(c->Caption, QStringLiteral("c"));
    CopyPropByName(a, c, QStringLiteral("Missing"));
}

TEST_F(ComponentHelpers, PathsAndMethods)
{
    THelperThing *panel = Add(QStringLiteral("Panel"));
    THelperThing *button = Add(QStringLiteral("Button"), panel);
    EXPECT_EQ(FindByPath(root.get(), QStringLiteral("form1")), root.get());
    EXPECT_EQ(FindByPath(root.get(), QStringLiteral("Panel.Button")), button);
    EXPECT_EQ(FindByPath(root.get(), QStringLiteral("Form1.Panel.Button")), button);
    EXPECT_EQ(FindByPath(root.get(), QStringLiteral("Panel.Font")), panel->Font());
    EXPECT_EQ(FindByPath(root.get(), QStringLiteral("Panel.Nothing")), nullptr);
    EXPECT_EQ(FindByPath(root.get(), QString()), nullptr);
    EXPECT_EQ(GetChildObject(panel, QStringLiteral("1bad")), nullptr);

    TMethod m = FindMethodAddress(panel, QStringLiteral("Ping"));
    ASSERT_TRUE(m.IsAssigned());
    EXPECT_EQ(m.Data, panel);
    TMethod deep = FindMethodAddress(root.get(), QStringLiteral("Panel.Button.Ping"));
    ASSERT_TRUE(deep.IsAssigned());
    EXPECT_EQ(deep.Data, button);
    EXPECT_FALSE(FindMethodAddress(root.get(), QStringLiteral("Panel.Nope")).IsAssigned());
}

TEST_F(ComponentHelpers, TextFormOfEveryKind)
{
    THelperThing *t = Add(QStringLiteral("T"));
    THelperThing *other = Add(QStringLiteral("Other"));
    struct Case {
        const char *Prop, *Text, *Back;
    };
    const Case cases[] = {
        {"Count", "17", "17"},           {"Count", "x1", "0"},
        {"Letter", "Zed", "Z"},          {"Mode", "HMDARK", "hmDark"},
        {"Ratio", "1.5", "1.5"},         {"Ratio", "abc", "0"},
        {"Caption", " a b ", " a b "},   {"Flags", "[hfA, hfC]", "hfA,hfC"},
        {"Flags", "hfB,unknown", "hfB"}, {"Flags", "", ""},
        {"Link", "Other", "Other"},      {"Link", "Form1", ""},
    };
    for (const Case &c : cases) {
        SetPropFromText(root.get(), t, QString::fromLatin1(c.Prop), QString::fromLatin1(c.Text));
        QString text;
        ASSERT_TRUE(GetPropTextByName(t, QString::fromLatin1(c.Prop), text)) << c.Prop;
        EXPECT_EQ(text, QString::fromLatin1(c.Back)) << c.Prop << " <- " << c.Text;
    }
    (void)other;
    // An empty text gives the character #0 rather than reading past the text.
    SetPropFromText(root.get(), t, QStringLiteral("Letter"), QString());
    EXPECT_EQ(t->Letter, QChar(0));
    // Missing and read-only properties are left alone.
    SetPropFromText(root.get(), t, QStringLiteral("Missing"), QStringLiteral("1"));
    SetPropFromText(root.get(), t, QStringLiteral("ReadOnlyValue"), QStringLiteral("1"));
    QString text;
    EXPECT_FALSE(GetPropTextByName(t, QStringLiteral("Missing"), text));
    EXPECT_FALSE(GetPropTextByName(t, QStringLiteral("OnPing"), text));
    // Methods by name or path, bound to the root.
    SetPropFromText(root.get(), t, QStringLiteral("OnPing"), QStringLiteral("T.Ping"));
    EXPECT_TRUE(t->OnPing.IsAssigned());
    EXPECT_EQ(t->OnPing.Data, root.get());
}

TEST_F(ComponentHelpers, AccessorsByName)
{
    THelperThing *t = Add(QStringLiteral("T"));
    SetPropText(t, QStringLiteral("Caption"), QStringLiteral("x"));
    SetPropText(t, QStringLiteral("Count"), QStringLiteral("9")); // not a string property
    EXPECT_EQ(t->Caption, QStringLiteral("x"));
    EXPECT_EQ(t->Count, 0);
    SetOrdPropIfAny(t, QStringLiteral("Count"), 4);
    SetOrdPropIfAny(t, QStringLiteral("None"), 4);
    EXPECT_EQ(t->Count, 4);
    bool b = true;
    EXPECT_TRUE(TryGetBoolProp(t, QStringLiteral("Active"), b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(TryGetBoolProp(t, QStringLiteral("None"), b));
    ToggleBoolProp(t, QStringLiteral("Active"));
    EXPECT_TRUE(t->Active);
    ToggleBoolProp(t, QStringLiteral("Count")); // not an enumeration
    EXPECT_EQ(t->Count, 4);
    EXPECT_EQ(GetPublishedObject(t, QStringLiteral("Font")), t->Font());
    EXPECT_EQ(GetPropText(t, QStringLiteral("None")), QString());
    EXPECT_EQ(GetPropVariant(t, QStringLiteral("Mode"), true).AsString(), QStringLiteral("hmNone"));
    EXPECT_EQ(GetPropVariant(t, QStringLiteral("Count")).AsInteger(), 4);
    EXPECT_TRUE(GetPropVariant(t, QStringLiteral("None")).IsEmpty());

    std::vector<TComponent *> values;
    std::vector<const TPropInfo *> infos;
    GetComponentProps(t, nullptr, values, &infos);
    EXPECT_TRUE(values.empty());
    t->Link = Add(QStringLiteral("L"));
    GetComponentProps(t, THelperThing::StaticClassInfo(), values, &infos);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(infos.at(0)->Name, QStringLiteral("Link"));

    const auto list = GetPropInfoList(t, {tkInteger});
    ASSERT_EQ(list.size(), 3u); // name order, the inherited Tag included
    EXPECT_EQ(list[0]->Name, QStringLiteral("Count"));
    EXPECT_EQ(list[1]->Name, QStringLiteral("ReadOnlyValue"));
    EXPECT_EQ(list[2]->Name, QStringLiteral("Tag"));
}

TEST_F(ComponentHelpers, PathValueLines)
{
    THelperThing *panel = Add(QStringLiteral("Panel"));
    THelperThing *button = Add(QStringLiteral("Button"), panel);
    TStringList lines;
    lines.SetText(QStringLiteral("Panel.Button.Caption = Go\n"
                                 "// Panel.Count=99\n"
                                 "\n"
                                 "Panel.Font.Size=14\n"
                                 "=nothing\n"
                                 "Tag=3\n"));
    ApplyPathValues(root.get(), &lines);
    EXPECT_EQ(button->Caption, QStringLiteral("Go"));
    EXPECT_EQ(panel->Count, 0);
    EXPECT_EQ(panel->Font()->Size, 14);
    EXPECT_EQ(root->Tag(), 3);
}

TEST_F(ComponentHelpers, LoadCollectionFromIniMakesOneItemPerSection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cols.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[One]\nTitle=First\nWidth=10\n[Two]\nTitle=Second\n[Three]\nWidth=x\n");
    f.close();
    TCollection col(THelperItem::StaticClassInfo());
    col.Add();
    EXPECT_EQ(LoadCollectionFromIni(&col, path), 3);
    EXPECT_EQ(static_cast<THelperItem *>(col.Items(0))->Title, QStringLiteral("First"));
    EXPECT_EQ(static_cast<THelperItem *>(col.Items(0))->Width, 10);
    EXPECT_EQ(static_cast<THelperItem *>(col.Items(1))->Title, QStringLiteral("Second"));
    EXPECT_EQ(static_cast<THelperItem *>(col.Items(2))->Width, 0);
}

TEST_F(ComponentHelpers, DumpPropsAsXmlEscapesAndLeavesOutPasswordsAndEmptyValues)
{
    THelperThing *t = Add(QStringLiteral("T"));
    t->Caption = QStringLiteral("a<b>&\"c\"");
    t->Password = QStringLiteral("secret");
    QString xml;
    DumpPropsAsXml(t, {tkString, tkLString, tkWString, tkClass}, 0, xml);
    EXPECT_EQ(xml,
              QStringLiteral("  <Caption>a&lt;b&gt;&amp;&quot;c&quot;</Caption>  <Name>T</Name>"));
    EXPECT_FALSE(xml.contains(QStringLiteral("secret")));

    t->Font()->Face = QStringLiteral("Mono");
    xml.clear();
    DumpPropsAsXml(t, {tkClass, tkString, tkLString, tkWString}, 1, xml);
    EXPECT_TRUE(xml.contains(QStringLiteral("    <Font>      <Face>Mono</Face>    </Font>")))
        << xml.toStdString();
}

TEST_F(ComponentHelpers, OwnershipHelpers)
{
    THelperThing *a = Add(QStringLiteral("A"));
    THelperThing *b = Add(QStringLiteral("B"), a);
    Add(QStringLiteral("C"), b);
    EXPECT_EQ(CountComponentsDeep(root.get()), 3);
    EXPECT_TRUE(IsDestroying(nullptr));
    EXPECT_FALSE(IsDestroying(a));

    TComponent other(nullptr);
    Add(QStringLiteral("B"), &other);
    ReownComponent(b, &other);
    EXPECT_EQ(b->Owner(), &other);
    EXPECT_EQ(b->Name(), QStringLiteral("HelperThing1"));
    EXPECT_EQ(CountComponentsDeep(root.get()), 1);

    // A free notification clears a reference when the other component goes.
    THelperThing *x = Add(QStringLiteral("X"), &other);
    THelperThing *y = Add(QStringLiteral("Y"));
    y->Link = x;
    LinkFreeNotification(y, x);
    delete x;
    EXPECT_EQ(y->Link, nullptr);
}

TEST_F(ComponentHelpers, EnumerationsAndSets)
{
    THelperThing t(nullptr);
    const TPropInfo *mode = GetPropInfo(&t, QStringLiteral("Mode"));
    const TPropInfo *flags = GetPropInfo(&t, QStringLiteral("Flags"));
    EXPECT_EQ(EnumValueCount(mode), 3);
    EXPECT_EQ(EnumToText(mode, 2), QStringLiteral("hmDark"));
    TStringList names;
    ASSERT_TRUE(AddEnumNamesToList(mode, &names));
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Strings(1), QStringLiteral("hmLight"));
    EXPECT_EQ(reinterpret_cast<quintptr>(names.Objects(2)), 2u);
    TStringList elements;
    EXPECT_TRUE(AddSetElementNames(flags, &elements));
    EXPECT_EQ(elements.Count(), 3);
    EXPECT_EQ(SetToText(flags, 0), QString());
    EXPECT_EQ(SetToText(flags, 5), QStringLiteral("hfA,hfC"));
    EXPECT_EQ(SetFromText(flags, QStringLiteral("[hfC]")), 4u);
    EXPECT_EQ(SetFromText(flags, QStringLiteral("hfA, hfB")), 3u);
    EXPECT_FALSE(AddEnumNamesToHashedList(nullptr, &names));
}

} // namespace
