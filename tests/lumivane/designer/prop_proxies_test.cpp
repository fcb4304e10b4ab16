// The proxy classes: the class choice, colours, sets and their elements, component references,
// locales, character sets, characters, passwords, field lists over the demo bus, and the
// dialogs that later parts of the designer provide.
#include "prop_test_classes.h"

#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/data/own_fields.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"
#include "tests/lumivane/model/demo_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Looks the property up by name and lets the list choose the proxy class. An unknown name records
// a failure and returns an empty pointer; EXPECT is used because ASSERT needs a function that
// returns void. The caller owns the proxy, which works on the object it was given, so the object
// has to outlive its use.
std::unique_ptr<TPropProxy> Make(TProxyList &list, TObject *object, const char *name)
{
    const TPropInfo *prop = GetPropInfo(object, QString::fromLatin1(name));
    EXPECT_NE(prop, nullptr) << name;
    return std::unique_ptr<TPropProxy>(prop ? list.MakeProxy(object, prop) : nullptr);
}

QStringList Values(const TItemProxy &proxy)
{
    // The proxy fills a string list that the caller supplies. It is turned into a QStringList so
    // that a test can compare order and content in one EXPECT_EQ.
    TStringList list;
    proxy.GetValues(list);
    return list.ToStringList();
}

class PropProxies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ColorTypeInfo();
        RegisterKestromTypes();
        // The slots are shared by the whole program, so they are emptied before and after each
        // test of this fixture. A handler left behind would give a proxy a dialog or list where a
        // test expects plain text.
        ProxySlots() = TProxySlots();
        list.Root = &root;
    }
    void TearDown() override { ProxySlots() = TProxySlots(); }

    // Owns the components the tests make with a bare new. Members are destroyed in reverse order,
    // so the list goes before the components, and proxies held in local variables are gone before
    // either.
    TComponent root{nullptr};
    TProxyList list;
};

} // namespace

TEST_F(PropProxies, TheClassChoiceFollowsKindTypeAndNameInAnyCase)
{
    auto *sample = new TChoiceSample(&root);
    // Pairs a property name with the proxy class expected for it. The string properties from
    // databasename to StoredProcName, and Directory, are published without a type alias, so their
    // name decides. Password, Port, Printer, Language2 and Helper are plain strings too, but carry
    // an alias that decides. Name comes from TComponent and stays an ordinary string.
    const std::vector<std::pair<const char *, const char *>> table = {
        {"Text", "TStringProxy"},
        {"Number", "TIntegerProxy"},
        {"Real", "TFloatProxy"},
        {"When", "TDateTimeProxy"},
        {"Shade", "TColorProxy"},
        {"Charset", "TCharSetProxy"},
        {"Language", "TLocaleProxy"},
        {"Panel", "TEnumProxy"},
        {"Panels", "TSetProxy"},
        {"Any", "TVariantProxy"},
        {"Ref", "TCompProxy"},
        {"Node", "TDataNodeProxy"},
        {"Proto", "TProtoNodeProxy"},
        {"Font", "TFontProxy"},
        {"Style", "TObjProxy"},
        {"databasename", "TDbNameProxy"},
        {"TableName", "TTableProxy"},
        {"MASTERFIELDS", "TMFieldsProxy"},
        {"DataField", "TFieldNameProxy"},
        {"IndexFieldNames", "TFieldNamesProxy"},
        {"StoredProcName", "TDbProcProxy"},
        {"Password", "TPWDProxy"},
        {"Directory", "TDirProxy"},
        {"Port", "TSerialNameProxy"},
        {"Printer", "TPrinterNameProxy"},
        {"Language2", "TScriptLangProxy"},
        {"Helper", "THelperStrProxy"},
        {"Name", "TStringProxy"},
    };
    for (const auto &[name, proxyClass] : table) {
        // Two properties are published in unusual case, databasename and MASTERFIELDS, so the
        // choice below sees those spellings in the property info itself.
        const TPropInfo *prop = GetPropInfo(sample, QString::fromLatin1(name));
        ASSERT_NE(prop, nullptr) << name;
        EXPECT_EQ(ProxyClassFor(prop)->Name, QString::fromLatin1(proxyClass)) << name;
    }
    // Every proxy class is found by its name in any case, and makes a proxy of that class.
    ASSERT_NE(FindProxyClass(QStringLiteral("tcolorproxy")), nullptr);
    // Here the class makes the proxy directly, without a list. The result comes back as the base
    // type, so the cast below is what proves which class was made.
    std::unique_ptr<TPropProxy> made(
        FindProxyClass(QStringLiteral("TCOLORPROXY"))
            ->Create(sample, GetPropInfo(sample, QStringLiteral("Shade"))));
    EXPECT_NE(dynamic_cast<TColorProxy *>(made.get()), nullptr);
    EXPECT_EQ(FindProxyClass(QStringLiteral("TNoSuchProxy")), nullptr);
    // Made by the list, a proxy knows its list.
    EXPECT_EQ(Make(list, sample, "Text")->List, &list);
}

TEST_F(PropProxies, AnEmptyColourIsTheDefaultColourAndNamesRoundTrip)
{
    auto *sample = new TChoiceSample(&root);
    auto shade = Make(list, sample, "Shade");
    EXPECT_EQ(shade->GetEditKind(), TItemProxy::ekDialog);
    // Empty text is a valid entry, unlike an unknown name. The sample starts black, so the value
    // read next can come only from this call.
    shade->SetValue(QString());
    EXPECT_EQ(qint64(sample->Shade), 0x20000000);
    shade->SetValue(QStringLiteral("clRed"));
    EXPECT_EQ(sample->Shade, clRed);
    EXPECT_EQ(shade->GetText(), QStringLiteral("clRed"));
    // The dollar sign marks a hexadecimal number, so a colour without a name can be typed:
    // $00123456 is stored as 0x123456.
    shade->SetValue(QStringLiteral("$00123456"));
    EXPECT_EQ(qint64(sample->Shade), 0x123456);
    EXPECT_THROW(shade->SetValue(QStringLiteral("notacolour")), Exception);
    EXPECT_EQ(qint64(sample->Shade), 0x123456) << "a refused text keeps the value";
}

TEST_F(PropProxies, ASetReadsAndWritesItsBracketedTextAndOneElementChangesOnce)
{
    auto *item = new TSampleItem(&root);
    // The proxy is made for the nested font itself, not for the item. The item's style owns the
    // font, so the item must stay alive while the proxy is used.
    TFont *font = item->Style()->Font();
    auto style = Make(list, font, "Style");
    auto *set = dynamic_cast<TSetProxy *>(style.get());
    ASSERT_NE(set, nullptr);
    // Not typable concerns the user's input in the editor. Code can still assign the bracketed
    // text, as the next step does.
    EXPECT_FALSE(set->Typable);
    // The elements go in with italic first and come back with bold first: the text is rebuilt in
    // the order of the enumeration, not in the order written.
    set->SetValue(QStringLiteral("[fsItalic,fsBold]"));
    EXPECT_EQ(set->GetText(), QStringLiteral("[fsBold,fsItalic]"));
    EXPECT_THROW(set->SetValue(QStringLiteral("[fsNothing]")), Exception);
    // One child proxy stands for each element of the set, member or not. The assertion also guards
    // the access to index 2 below.
    ASSERT_EQ(set->Items().size(), 4u);
    // Separate counters show which proxy reports a change. Writing through the element must reach
    // the set's handler once and leave the element's own handler silent, or a listener on both
    // would react twice.
    int setChanges = 0, itemChanges = 0;
    set->OnChange = [&](TItemProxy *) { ++setChanges; };
    TSetItemProxy *underline = set->Items()[2].get();
    underline->OnChange = [&](TItemProxy *) { ++itemChanges; };
    EXPECT_EQ(underline->GetName(), QStringLiteral("fsUnderline"));
    EXPECT_EQ(underline->GetText(), QStringLiteral("False"));
    EXPECT_EQ(Values(*underline), QStringList({QStringLiteral("False"), QStringLiteral("True")}));
    underline->SetValue(QStringLiteral("True"));
    EXPECT_EQ(set->GetText(), QStringLiteral("[fsBold,fsItalic,fsUnderline]"));
    EXPECT_EQ(setChanges, 1) << "one change, on the set proxy";
    EXPECT_EQ(itemChanges, 0);
    // The text differs from the stored True only in case, so it counts as the same value: nothing
    // is written and the set's counter stays at 1.
    underline->SetValue(QStringLiteral("true"));
    EXPECT_EQ(setChanges, 1) << "the same value changes nothing";
}

TEST_F(PropProxies, SetMembershipComparesWholeElementNames)
{
    auto *item = new TSampleItem(&root);
    // The set's text is now [MultiEdit], which contains the letters of Edit. A membership test
    // that searched for part of the text would wrongly report Edit as a member.
    item->Panels = {MultiEdit};
    auto panels = Make(list, item, "Panels");
    auto *set = dynamic_cast<TSetProxy *>(panels.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Items()[0]->ElementName, QStringLiteral("Edit"));
    EXPECT_FALSE(set->Items()[0]->IsMember()) << "Edit is not MultiEdit";
    EXPECT_TRUE(set->Items()[1]->IsMember());
    // Adding an element keeps the members already there: {MultiEdit} becomes {Edit, MultiEdit}.
    set->Items()[0]->SetValue(QStringLiteral("True"));
    EXPECT_EQ(item->Panels, TSamplePanels({Edit, MultiEdit}));
}

TEST_F(PropProxies, AComponentProxyNeverOffersOrStoresItsOwnObject)
{
    auto *a = new TSampleItem(&root);
    auto *b = new TSampleItem(&root);
    auto *other = new TOtherItem(&root);
    new TSampleItem(&root); // unnamed: not offered
    a->SetName(QStringLiteral("A"));
    b->SetName(QStringLiteral("B"));
    other->SetName(QStringLiteral("O"));
    auto partner = Make(list, a, "Partner");
    EXPECT_EQ(partner->GetEditKind(), TItemProxy::ekList);
    // The empty entry comes first and lets the user clear the reference. Of the components under
    // the root, A is the proxy's own object, O has another class and the fourth has no name, which
    // leaves B.
    EXPECT_EQ(Values(*partner), QStringList({QString(), QStringLiteral("B")}));
    // The reference is null before this call too, so the check shows that the own object is not
    // stored, not what becomes of an earlier reference.
    partner->SetValue(QStringLiteral("A"));
    EXPECT_EQ(a->Partner, nullptr);
    // Component names are matched without regard to case, and the text read back has the spelling
    // of the component, not the one typed.
    partner->SetValue(QStringLiteral("b"));
    EXPECT_EQ(a->Partner, b);
    EXPECT_EQ(partner->GetText(), QStringLiteral("B"));
    partner->SetValue(QString());
    EXPECT_EQ(a->Partner, nullptr);
    // A read-only reference class offers no list.
    list.Iterator()->ReadOnlyRefClasses.Add(TSampleItem::StaticClassInfo());
    // The proxy is made anew after the class was added to the read-only classes. Being read-only
    // also turns its edit kind from list to plain text.
    auto frozen = Make(list, a, "Partner");
    EXPECT_TRUE(frozen->IsReadOnly());
    EXPECT_EQ(frozen->GetEditKind(), TItemProxy::ekText);
}

TEST_F(PropProxies, LocalesCharsetsAndCharacters)
{
    auto *sample = new TChoiceSample(&root);
    auto language = Make(list, sample, "Language");
    // value(0) gives an empty string when the list is empty, so a missing list fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(Values(*language).value(0), QStringLiteral("{Neutral}"));
    EXPECT_TRUE(Values(*language).contains(QStringLiteral("Russian")));
    // A language is matched by name in any case but stored as a number: russian becomes 0x0419,
    // which reads back as Russian.
    language->SetValue(QStringLiteral("russian"));
    EXPECT_EQ(sample->Language, 0x0419);
    EXPECT_EQ(language->GetText(), QStringLiteral("Russian"));
    language->SetValue(QStringLiteral("{NEUTRAL}"));
    EXPECT_EQ(sample->Language, 0);
    // The field already holds 0 after the neutral choice. Another language is set first, so that
    // the 0 found below must come from the unknown name.
    sample->Language = 0x0409;
    language->SetValue(QStringLiteral("Klingon"));
    EXPECT_EQ(sample->Language, 0) << "an unknown language stores 0";

    auto charset = Make(list, sample, "Charset");
    charset->SetValue(QStringLiteral("RUSSIAN_CHARSET"));
    EXPECT_EQ(sample->Charset, 204);
    EXPECT_EQ(charset->GetText(), QStringLiteral("RUSSIAN_CHARSET"));
    // An unknown character set behaves differently from an unknown language: the old number 204
    // stays instead of falling back to a neutral value.
    charset->SetValue(QStringLiteral("MARTIAN_CHARSET"));
    EXPECT_EQ(sample->Charset, 204) << "an unknown character set is ignored";

    auto *item = new TSampleItem(&root);
    auto letter = Make(list, item, "Letter");
    // The letter starts as x, so both results are real changes: empty text stores character 0, and
    // a longer text stores its first character.
    letter->SetValue(QString());
    EXPECT_EQ(item->Letter, QChar(0));
    letter->SetValue(QStringLiteral("yes"));
    EXPECT_EQ(item->Letter, QLatin1Char('y'));
}

TEST_F(PropProxies, APasswordShowsStarsOrNothingAndIsNotTyped)
{
    auto *item = new TSampleItem(&root);
    auto secret = Make(list, item, "Secret");
    EXPECT_FALSE(secret->Typable);
    EXPECT_EQ(secret->GetEditKind(), TItemProxy::ekDialog);
    EXPECT_EQ(secret->GetText(), QString());
    // The field is written directly and the proxy shows it at once, so the text is read afresh.
    // Six characters appear as five stars, so the stars do not give the length away.
    item->Secret = QStringLiteral("s3cret");
    EXPECT_EQ(secret->GetText(), QStringLiteral("*****"));
    EXPECT_EQ(secret->GetDisplayText(), QStringLiteral("*****"));
}

TEST_F(PropProxies, AnEmptyDesignerSlotGivesNoDialog)
{
    auto *sample = new TChoiceSample(&root);
    auto *item = new TSampleItem(&root);
    auto node = Make(list, sample, "Node");
    auto master = Make(list, sample, "MASTERFIELDS");
    auto keys = Make(list, item, "Keys");
    auto language = Make(list, sample, "Language2");
    // With the slots empty, all four proxies fall back to plain text editing, and Edit on the two
    // asked below reports false instead of failing.
    for (TItemProxy *p :
         std::initializer_list<TItemProxy *>{node.get(), master.get(), keys.get(), language.get()})
        EXPECT_EQ(p->GetEditKind(), TItemProxy::ekText);
    EXPECT_FALSE(node->Edit());
    EXPECT_FALSE(master->Edit());
    // The slots are filled after the proxies were made, and the same proxies then change their
    // edit kind. The kind therefore has to be worked out from the slot at each call, not
    // remembered. For the three dialogs the mere presence of a handler counts here; the language
    // handler is also called, to fill the list.
    ProxySlots().ChooseNode = [](TDatabus *, const QString &, TProtoNode *&, bool) {
        return false;
    };
    ProxySlots().BindMasterFields = [](TDataSet *, QString &) { return false; };
    ProxySlots().ChooseFields = [](TDataNode *, const QString &, QString &, TObject *, bool) {
        return false;
    };
    ProxySlots().ListScriptLanguages = [](TStrings &list) { list.Add(QStringLiteral("JScript")); };
    EXPECT_EQ(node->GetEditKind(), TItemProxy::ekDialog);
    EXPECT_EQ(master->GetEditKind(), TItemProxy::ekDialog);
    EXPECT_EQ(keys->GetEditKind(), TItemProxy::ekDialog);
    EXPECT_EQ(language->GetEditKind(), TItemProxy::ekList);
    EXPECT_EQ(Values(*language), QStringList({QStringLiteral("JScript")}));
}

class PropProxiesOnDemo : public BuiltDemoFixture {
protected:
    // Overriding SetUp replaces the one of the demo fixture, so that one is called explicitly
    // before the list is prepared.
    void SetUp() override
    {
        BuiltDemoFixture::SetUp();
        RegisterKestromTypes();
        list.Root = &root;
    }
    TComponent root{nullptr};
    TProxyList list;
};

TEST_F(PropProxiesOnDemo, FieldNameListsOfANodeFollowTheWantedFieldClass)
{
    TDataNode *node = OpenDataNode(bus.get(), "Customers");
    ASSERT_NE(node, nullptr);
    auto *item = new TSampleItem(&root);
    item->DataNode = node;
    auto numbers = Make(list, item, "Numbers");
    auto texts = Make(list, item, "Texts");
    EXPECT_EQ(GetDataSet(*numbers), node->DataSet());
    // Both expected lists start with the empty choice and are then built from the data set itself,
    // in field order, so the test follows the demo data.
    QStringList expectedNumbers{QString()}, expectedTexts{QString()};
    TDataSet *ds = node->DataSet();
    // Every field shows but the second text field.
    for (int i = 0; i < ds->FieldCount(); ++i) ds->Fields()[i]->SetVisible(true);
    int textFields = 0;
    // The counter moves only when the cast succeeds, so it counts text fields and hides the second
    // one. The loop still runs to the end, which gives the total checked below.
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (dynamic_cast<TStringField *>(ds->Fields()[i]) && ++textFields == 2)
            ds->Fields()[i]->SetVisible(false);
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *f = ds->Fields()[i];
        if (!f->Visible()) continue;
        // The lists offer display labels, not field names, and a field whose type fits neither
        // class appears in neither list.
        if (dynamic_cast<TNumericField *>(f)) expectedNumbers << f->DisplayLabel();
        if (dynamic_cast<TStringField *>(f)) expectedTexts << f->DisplayLabel();
    }
    // More than the empty entry must be expected, or two lists without a single field would
    // compare as equal. With six text fields and one hidden, the text list has 1 + 5 = 6 entries.
    ASSERT_GT(expectedNumbers.size(), 1);
    ASSERT_GT(expectedTexts.size(), 1);
    ASSERT_EQ(textFields, 6) << "the demo's customers have six text fields";
    EXPECT_EQ(Values(*numbers), expectedNumbers);
    EXPECT_EQ(Values(*texts), expectedTexts);
    // A field's own data set is found, and the field itself is not offered.
    TField *first = ds->Fields()[0];
    // The proxy is made from its class by name, because DisplayLabel is not one of the property
    // names tested for this class. Its object is the field itself, which is the case wanted here.
    auto fieldName = std::unique_ptr<TPropProxy>(
        FindProxyClass(QStringLiteral("TFieldNameProxy"))
            ->Create(first, GetPropInfo(first, QStringLiteral("DisplayLabel"))));
    EXPECT_EQ(GetDataSet(*fieldName), ds);
    EXPECT_FALSE(Values(*fieldName).contains(first->DisplayLabel()));
}

TEST_F(PropProxiesOnDemo, UnknownNamesAreDroppedFromFieldListsAndTheCorrectedTextStored)
{
    TDataNode *node = OpenDataNode(bus.get(), "Customers");
    ASSERT_NE(node, nullptr);
    auto *item = new TSampleItem(&root);
    item->DataNode = node;
    TDataSet *ds = node->DataSet();
    const QString a = ds->Fields()[0]->FieldName(), b = ds->Fields()[1]->FieldName();
    // The stored text has an unknown name in the middle and a blank before the last name. The
    // corrected text is the first and last name joined by a bare semicolon.
    item->Keys = a + QStringLiteral(";NoSuchField; ") + b;
    auto keys = Make(list, item, "Keys");
    int changes = 0;
    keys->OnChange = [&](TItemProxy *) { ++changes; };
    // Reading the display text has a side effect: names that the data set lacks are dropped and
    // the corrected text is written back with one change report. What is shown are labels, what is
    // stored are field names.
    EXPECT_EQ(keys->GetDisplayText(),
              ds->Fields()[0]->DisplayLabel() + QLatin1Char(';') + ds->Fields()[1]->DisplayLabel());
    EXPECT_EQ(item->Keys, a + QLatin1Char(';') + b);
    EXPECT_EQ(changes, 1);
    // The second reading finds nothing to correct. Without that check each repaint of the row
    // would count as a change.
    keys->GetDisplayText();
    EXPECT_EQ(changes, 1) << "a clean list is not stored again";
}

TEST_F(PropProxiesOnDemo, TheLinksOfACombinedFieldNeverOfferTheCombinedFieldItself)
{
    TDataNode *node = bus->FindDataNodeByName(QStringLiteral("Customers"));
    ASSERT_NE(node, nullptr);
    node->Open();
    TDataSet *ds = node->DataSet();
    ASSERT_TRUE(ds && ds->FieldCount() > 2);
    const bool wasActive = ds->Active();
    // The data set stays closed while the combined field is added and removed; it is opened again
    // at the end if it was open before.
    ds->Close();
    // A combined field of the customers, its label shown like any field's.
    auto *combined = new TMultiField(ds);
    combined->SetFieldName(QStringLiteral("Both"));
    combined->SetDisplayLabel(QStringLiteral("Both names"));
    combined->SetDataSet(ds);
    TFieldLink *link = combined->DataFields()->AddLink(ds->Fields()[1]->FieldName());
    // The combined field must be in the data set and visible. Otherwise its absence from the
    // offered values would prove nothing.
    bool listed = false;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        ds->Fields()[i]->SetVisible(true);
        listed = listed || ds->Fields()[i] == combined;
    }
    ASSERT_TRUE(listed) << "the combined field is one of the data set's fields";
    auto proxy = Make(list, link, "DataField");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(ProxyClassFor(proxy->PropInfo())->Name, QStringLiteral("TFieldNameProxy"));
    // The proxy's object is the link, which knows neither field nor data set by a property of its
    // own here. Both are found through the combined field that holds the link.
    EXPECT_EQ(GetLinkField(*proxy), combined);
    EXPECT_EQ(GetDataSet(*proxy), ds);
    const QStringList values = Values(*proxy);
    EXPECT_TRUE(values.contains(ds->Fields()[1]->DisplayLabel()));
    EXPECT_FALSE(values.contains(QStringLiteral("Both names")));
    // The field is detached first, so that the data set no longer refers to it when it is deleted
    // and the data set reopened.
    combined->SetDataSet(nullptr);
    delete combined;
    if (wasActive) ds->Open();
}

TEST_F(PropProxiesOnDemo, TheDataSetOfAProxyIsFoundInItsOrder)
{
    TDataNode *customers = OpenDataNode(bus.get(), "Customers");
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_TRUE(customers && products);
    TDataSet *first = customers->DataSet();
    TDataSet *second = products->DataSet();
    // An item owned by a data source that publishes the products' data set.
    TDataSource source(nullptr);
    // The item is owned by the data source and has no data node yet, so the search has to go on to
    // the owner's data set.
    source.SetDataSet(second);
    auto *item = new TSampleItem(&source);
    auto caption = Make(list, item, "Caption");
    EXPECT_EQ(GetDataSet(*caption), second) << "the owner's DataSet";
    // Its own DataNode comes first.
    item->DataNode = customers;
    // The same proxy now gives another data set, so the answer is looked up at each call and not
    // kept from the first one.
    EXPECT_EQ(GetDataSet(*caption), first);
    // A data set is its own, a field gives its data set.
    auto active = Make(list, first, "Name");
    EXPECT_EQ(GetDataSet(*active), first);
    TField *field = second->Fields()[0];
    auto label = Make(list, field, "DisplayLabel");
    EXPECT_EQ(GetDataSet(*label), second);
    // Without any of them there is none.
    auto *loose = new TSampleItem(&root);
    EXPECT_EQ(GetDataSet(*Make(list, loose, "Caption")), nullptr);
    // The item is deleted here, before the data source that owns it goes out of scope at the end
    // of the test.
    item->DataNode = nullptr;
    delete item;
}
