#include "sample_classes.h"

#include "platform/classes/text_form.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

QByteArray Written(const std::function<void(TWriter &)> &fn)
{
    TMemoryStream s;
    {
        TWriter w(&s);
        fn(w);
    }
    return s.Bytes();
}

QByteArray Stream(TComponent *c)
{
    return ComponentToBytes(c);
}

std::unique_ptr<TSampleComponent> ReadNew(const QByteArray &bytes, const TReaderError &onError = {})
{
    RegisterSampleClasses();
    auto root = std::make_unique<TSampleComponent>(nullptr);
    TMemoryStream s(bytes);
    ReadComponentFromStream(&s, root.get(), onError);
    return root;
}

QByteArray Str(const char *s)
{
    return QByteArray(1, char(qstrlen(s))) + QByteArray(s);
}

} // namespace

// Each value tag as TWriter writes it: the tag byte, then the value little-endian.
TEST(BinaryStream, ValueTags)
{
    struct Case {
        const char *what;
        std::function<void(TWriter &)> write;
        QByteArray bytes;
    } cases[] = {
        {"int8 0", [](TWriter &w) { w.WriteInteger(0); }, QByteArray::fromHex("0200")},
        {"int8 -128", [](TWriter &w) { w.WriteInteger(-128); }, QByteArray::fromHex("0280")},
        {"int8 127", [](TWriter &w) { w.WriteInteger(127); }, QByteArray::fromHex("027f")},
        {"int16 128", [](TWriter &w) { w.WriteInteger(128); }, QByteArray::fromHex("038000")},
        {"int16 -32768", [](TWriter &w) { w.WriteInteger(-32768); }, QByteArray::fromHex("030080")},
        {"int32 32768", [](TWriter &w) { w.WriteInteger(32768); },
         QByteArray::fromHex("0400800000")},
        {"int32 -32769", [](TWriter &w) { w.WriteInteger(-32769); },
         QByteArray::fromHex("04ff7fffff")},
        {"int64 2^31", [](TWriter &w) { w.WriteInteger(2147483648LL); },
         QByteArray::fromHex("130000008000000000")},
        // extended 1.5: mantissa C000000000000000, sign+exponent 3FFF
        {"extended 1.5", [](TWriter &w) { w.WriteFloat(1.5); },
         QByteArray::fromHex("0500000000000000c0ff3f")},
        {"extended -2", [](TWriter &w) { w.WriteFloat(-2); },
         QByteArray::fromHex("05000000000000008000c0")},
        {"extended 0", [](TWriter &w) { w.WriteFloat(0); },
         QByteArray::fromHex("0500000000000000000000")},
        {"single 1.5", [](TWriter &w) { w.WriteSingle(1.5f); }, QByteArray::fromHex("0f0000c03f")},
        // currency: 1.5 * 10000 = 15000 = 0x3A98
        {"currency 1.5", [](TWriter &w) { w.WriteCurrency(1.5); },
         QByteArray::fromHex("10983a000000000000")},
        {"date 2.0", [](TWriter &w) { w.WriteDate(2.0); },
         QByteArray::fromHex("110000000000000040")},
        {"string", [](TWriter &w) { w.WriteString("Ab"); }, QByteArray::fromHex("06024162")},
        // Cyrillic fits code page 1251: Ж = C6, я = FF
        {"string 1251", [](TWriter &w) { w.WriteString(QString::fromUtf8("Жя")); },
         QByteArray::fromHex("0602c6ff")},
        {"empty string", [](TWriter &w) { w.WriteString(""); }, QByteArray::fromHex("0600")},
        // ä is not in 1251: wide, 32-bit count of UTF-16 units
        {"wide", [](TWriter &w) { w.WriteString(QString::fromUtf8("aä")); },
         QByteArray::fromHex("1202000000"
                             "6100"
                             "e400")},
        {"utf8", [](TWriter &w) { w.WriteUTF8String(QString::fromUtf8("ä")); },
         QByteArray::fromHex("1402000000c3a4")},
        {"ident", [](TWriter &w) { w.WriteIdent("clRed"); }, QByteArray::fromHex("0705") + "clRed"},
        {"true", [](TWriter &w) { w.WriteIdent("TRUE"); }, QByteArray::fromHex("09")},
        {"false", [](TWriter &w) { w.WriteBoolean(false); }, QByteArray::fromHex("08")},
        {"nil", [](TWriter &w) { w.WriteIdent("nil"); }, QByteArray::fromHex("0d")},
        {"null", [](TWriter &w) { w.WriteIdent("Null"); }, QByteArray::fromHex("00")},
        {"list",
         [](TWriter &w) {
             w.WriteListBegin();
             w.WriteInteger(1);
             w.WriteListEnd();
         },
         QByteArray::fromHex("01020100")},
        {"binary",
         [](TWriter &w) { w.WriteBinary([](TStream *s) { s->WriteBuffer("\x01\x02\x03", 3); }); },
         QByteArray::fromHex("0a03000000010203")},
        {"prefix inherited", [](TWriter &w) { w.WritePrefix({ffInherited}, 0); },
         QByteArray::fromHex("f1")},
        {"prefix child pos", [](TWriter &w) { w.WritePrefix({ffChildPos}, 3); },
         QByteArray::fromHex("f20203")},
        {"prefix inline", [](TWriter &w) { w.WritePrefix({ffInline}, 0); },
         QByteArray::fromHex("f4")},
        {"no prefix", [](TWriter &w) { w.WritePrefix({}, 0); }, QByteArray()},
    };
    for (const Case &c : cases) EXPECT_EQ(Written(c.write).toHex(), c.bytes.toHex()) << c.what;

    QString longText(300, QLatin1Char('x'));
    const QByteArray lstr = Written([&](TWriter &w) { w.WriteString(longText); });
    EXPECT_EQ(lstr.left(5).toHex(), "0c2c010000"); // vaLString, 300
    EXPECT_EQ(lstr.size(), 5 + 300);
}

// Reading accepts every tag a value may come in.
TEST(BinaryStream, ReaderAcceptsEveryTag)
{
    struct Case {
        QByteArray bytes;
        double number;
    } numbers[] = {
        {QByteArray::fromHex("0205"), 5},
        {QByteArray::fromHex("03ff7f"), 32767},
        {QByteArray::fromHex("04ffffffff"), -1},
        {QByteArray::fromHex("0500000000000000c0ff3f"), 1.5},
        {QByteArray::fromHex("0f0000c03f"), 1.5},
        {QByteArray::fromHex("10983a000000000000"), 1.5},
        {QByteArray::fromHex("110000000000000040"), 2},
        {QByteArray::fromHex("15000000000000f83f"), 1.5},
        {QByteArray::fromHex("130000008000000000"), 2147483648.0},
    };
    for (const auto &c : numbers) {
        TMemoryStream s(c.bytes);
        TReader r(&s);
        EXPECT_DOUBLE_EQ(r.ReadFloat(), c.number) << c.bytes.toHex().constData();
    }
    struct Text {
        QByteArray bytes;
        QString text;
    } texts[] = {
        {QByteArray::fromHex("06024162"), "Ab"},
        {QByteArray::fromHex("0c02000000c6ff"), QString::fromUtf8("Жя")},
        {QByteArray::fromHex("12020000006100e400"), QString::fromUtf8("aä")},
        {QByteArray::fromHex("1402000000c3a4"), QString::fromUtf8("ä")},
    };
    for (const auto &c : texts) {
        TMemoryStream s(c.bytes);
        TReader r(&s);
        EXPECT_EQ(r.ReadString(), c.text) << c.bytes.toHex().constData();
    }
}

TEST(BinaryStream, ExtendedKeepsDoublesExactly)
{
    for (double v : {0.1, -1e300, 5e-324, 2.2250738585072014e-308, 123456789.125, 1.0 / 3.0}) {
        TMemoryStream s(Written([v](TWriter &w) { w.WriteFloat(v); }));
        TReader r(&s);
        EXPECT_EQ(r.ReadFloat(), v);
    }
}

// A root with a few properties, byte by byte. Defaults, empty strings and unassigned
// references are not written; properties without a default always are.
TEST(BinaryStream, SimpleComponentBytes)
{
    TSampleComponent root(nullptr);
    root.SetName("Root");
    root.IntValue = 5;
    root.Flag = true;
    root.Text = "Hi";
    const QByteArray expected = QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") +
                                Str("IntValue") + QByteArray::fromHex("0205")      // vaInt8 5
                                + Str("Flag") + QByteArray::fromHex("09")          // vaTrue
                                + Str("Text") + QByteArray::fromHex("0602") + "Hi" // vaString "Hi"
                                + Str("Items") + QByteArray::fromHex("0e00") // empty collection
                                + QByteArray::fromHex("00")                  // end of properties
                                + QByteArray::fromHex("00");                 // end of children
    EXPECT_EQ(Stream(&root).toHex(), expected.toHex());

    auto back = ReadNew(expected);
    EXPECT_EQ(back->Name(), "Root");
    EXPECT_EQ(back->IntValue, 5);
    EXPECT_TRUE(back->Flag);
    EXPECT_EQ(back->Text, "Hi");
    EXPECT_EQ(back->Loads, 1);
    EXPECT_FALSE(back->InState(csLoading));
    EXPECT_FALSE(back->InState(csReading));
}

// Every property kind once, with nested paths, the string list, a method and hidden values.
TEST(BinaryStream, EveryPropertyKindBytes)
{
    RegisterSampleClasses();
    TSampleComponent root(nullptr);
    root.SetName("R");
    root.IntValue = 300;
    root.Mode = smDark;
    root.Options = {soBold, soUnderline};
    root.Ratio = 1.5;
    root.When = 2.0;
    root.Small = 0.5f;
    root.Wide = QString::fromUtf8("Ж");
    root.Big = 5000000000LL;
    root.Color = 255;
    root.Letter = 'Q';
    root.Font()->SetHeight(12);
    root.Font()->SetName("Arial");
    root.Font()->SetStyle({soItalic});
    root.Lines()->Add("x");
    root.Lines()->Add("y");
    root.OnClick = TMethod{TSampleComponent::StaticClassInfo()->FindMethod("DoClick"), &root};
    root.SetDesignInfo(10 | (20 << 16));
    root.Secret = "AB";
    const QByteArray expected =
        QByteArray("TPF0") + Str("TSampleComponent") + Str("R") + Str("IntValue") +
        QByteArray::fromHex("032c01")                             // vaInt16 300
        + Str("Mode") + QByteArray::fromHex("07") + Str("smDark") // vaIdent
        + Str("Options") + QByteArray::fromHex("0b") + Str("soBold") + Str("soUnderline") +
        QByteArray::fromHex("00") + Str("Ratio") +
        QByteArray::fromHex("0500000000000000c0ff3f")                  // vaExtended 1.5
        + Str("When") + QByteArray::fromHex("0500000000000000800040")  // vaExtended 2.0 (TDateTime)
        + Str("Small") + QByteArray::fromHex("050000000000000080fe3f") // Single, as extended 0.5
        + Str("Wide") + QByteArray::fromHex("12010000001604")          // vaWString "Ж"
        + Str("Big") + QByteArray::fromHex("1300f2052a01000000")       // vaInt64 5e9
        + Str("Color") + QByteArray::fromHex("07") + Str("clRed") // identifier of the alias type
        + Str("Letter") + QByteArray::fromHex("060151")           // "Q"
        + Str("Font.Height") + QByteArray::fromHex("020c") + Str("Font.Name") +
        QByteArray::fromHex("0605") + "Arial" + Str("Font.Style") + QByteArray::fromHex("0b") +
        Str("soItalic") + QByteArray::fromHex("00") + Str("Items") + QByteArray::fromHex("0e00") +
        Str("Lines.Strings") +
        QByteArray::fromHex("01"
                            "060178"
                            "060179"
                            "00") +
        Str("OnClick") + QByteArray::fromHex("07") + Str("DoClick") + Str("Left") +
        QByteArray::fromHex("020a") + Str("Top") + QByteArray::fromHex("0214") + Str("F32") +
        QByteArray::fromHex("0602") + "AB" + QByteArray::fromHex("0000");
    EXPECT_EQ(Stream(&root).toHex(), expected.toHex());

    auto back = ReadNew(expected);
    EXPECT_EQ(back->IntValue, 300);
    EXPECT_EQ(back->Mode, smDark);
    EXPECT_EQ(back->Options, (TSampleOptions{soBold, soUnderline}));
    EXPECT_EQ(back->Ratio, 1.5);
    EXPECT_EQ(back->When, 2.0);
    EXPECT_EQ(back->Small, 0.5f);
    EXPECT_EQ(back->Wide, QString::fromUtf8("Ж"));
    EXPECT_EQ(back->Big, 5000000000LL);
    EXPECT_EQ(back->Color, 255);
    EXPECT_EQ(back->Letter, 'Q');
    EXPECT_EQ(back->Font()->Height(), 12);
    EXPECT_EQ(back->Font()->Name(), "Arial");
    EXPECT_EQ(back->Font()->Style(), TSampleOptions{soItalic});
    EXPECT_EQ(back->Lines()->ToStringList(), (QStringList{"x", "y"}));
    EXPECT_EQ(back->OnClick.Data, back.get());
    EXPECT_EQ(back->OnClick.Code, TSampleComponent::StaticClassInfo()->FindMethod("DoClick"));
    EXPECT_EQ(back->DesignInfo(), 10 | (20 << 16));
    EXPECT_EQ(back->Secret, "AB");
    EXPECT_EQ(Stream(back.get()), expected);
}

TEST(BinaryStream, CollectionItems)
{
    TSampleComponent root(nullptr);
    root.SetName("R");
    auto *a = static_cast<TSampleItem *>(root.Items()->Add());
    a->Caption = "a";
    a->Width = 10;
    static_cast<TSampleItem *>(root.Items()->Add())->Caption = "b";
    const QByteArray expected =
        QByteArray("TPF0") + Str("TSampleComponent") + Str("R") + Str("IntValue") +
        QByteArray::fromHex("0200") + Str("Items") + QByteArray::fromHex("0e") // vaCollection
        + QByteArray::fromHex("01") + Str("Caption") + QByteArray::fromHex("060161") +
        Str("Width") + QByteArray::fromHex("020a") + QByteArray::fromHex("00") // item 1
        + QByteArray::fromHex("01") + Str("Caption") + QByteArray::fromHex("060162") +
        QByteArray::fromHex("00")   // item 2 (Width default)
        + QByteArray::fromHex("00") // end of collection
        + QByteArray::fromHex("0000");
    EXPECT_EQ(Stream(&root).toHex(), expected.toHex());

    // Reading replaces the items; an item may carry an index (vaInt8) in front of its list.
    QByteArray withIndex = expected;
    withIndex.replace(QByteArray::fromHex("0e01"), QByteArray::fromHex("0e020701"));
    for (const QByteArray &bytes : {expected, withIndex}) {
        RegisterSampleClasses();
        TSampleComponent back(nullptr);
        static_cast<TSampleItem *>(back.Items()->Add())->Caption = "old";
        TMemoryStream s(bytes);
        ReadComponentFromStream(&s, &back);
        ASSERT_EQ(back.Items()->Count(), 2);
        EXPECT_EQ(static_cast<TSampleItem *>(back.Items()->Items(0))->Caption, "a");
        EXPECT_EQ(static_cast<TSampleItem *>(back.Items()->Items(0))->Width, 10);
        EXPECT_EQ(static_cast<TSampleItem *>(back.Items()->Items(1))->Caption, "b");
    }
}

// Children in GetChildren order; a forward reference and a reference two levels down are written
// as names and fixed up once the whole tree is read.
TEST(BinaryStream, ChildrenAndReferences)
{
    RegisterSampleClasses();
    TSampleComponent root(nullptr);
    root.SetName("Root");
    auto *a = new TSampleComponent(&root);
    a->SetName("A");
    a->IntValue = 1;
    auto *b = new TSampleChild(&root);
    b->SetName("B");
    auto *a1 = new TSampleComponent(a);
    a1->SetName("A1");
    a->SetLink(b);
    root.SetLink(a1);
    b->SetLink(&root);
    const QByteArray expected =
        QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") + Str("IntValue") +
        QByteArray::fromHex("0200") + Str("Items") + QByteArray::fromHex("0e00") + Str("Link") +
        QByteArray::fromHex("07") + Str("A.A1") // owner.name below the root
        + QByteArray::fromHex("00") + Str("TSampleComponent") + Str("A") + Str("IntValue") +
        QByteArray::fromHex("0201") + Str("Items") + QByteArray::fromHex("0e00") + Str("Link") +
        QByteArray::fromHex("07") + Str("B") // forward reference
        + QByteArray::fromHex("00") + Str("TSampleComponent") + Str("A1") + Str("IntValue") +
        QByteArray::fromHex("0200") + Str("Items") + QByteArray::fromHex("0e00") +
        QByteArray::fromHex("0000") + QByteArray::fromHex("00") + Str("TSampleChild") +
        Str("B") // IntValue 7 and Extra 5 are defaults
        + Str("Items") + QByteArray::fromHex("0e00") + Str("Link") + QByteArray::fromHex("07") +
        Str("Owner") // the root itself
        + QByteArray::fromHex("0000") + QByteArray::fromHex("00");
    EXPECT_EQ(Stream(&root).toHex(), expected.toHex());

    auto back = ReadNew(expected);
    ASSERT_EQ(back->ComponentCount(), 2);
    auto *ra = dynamic_cast<TSampleComponent *>(back->Components(0));
    auto *rb = dynamic_cast<TSampleChild *>(back->Components(1));
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->Name(), "A");
    EXPECT_EQ(rb->Name(), "B");
    EXPECT_EQ(rb->IntValue, 7);
    EXPECT_EQ(ra->Link(), rb);
    ASSERT_EQ(ra->ComponentCount(), 1);
    EXPECT_EQ(back->Link(), ra->Components(0));
    EXPECT_EQ(rb->Link(), back.get());
    EXPECT_EQ(ra->Loads, 1);
    EXPECT_EQ(rb->Loads, 1);
    EXPECT_FALSE(rb->InState(csLoading));
    EXPECT_EQ(Stream(back.get()), expected);
}

namespace {

// A component streamed by its parent, when it names one.
class TParentedSample : public TSampleComponent {
public:
    explicit TParentedSample(TComponent *owner) : TSampleComponent(owner) {}
    TComponent *Parent = nullptr;
    bool HasParent() const override { return true; }
    TComponent *GetParentComponent() const override { return Parent; }
};

} // namespace

// A component that has a parent but names none is streamed by no one, so no reference to it
// is written; one with a parent is referred to by name as usual.
TEST(BinaryStream, ReferencesToComponentsNoOneStreams)
{
    RegisterSampleClasses();
    TSampleComponent root(nullptr);
    root.SetName("Root");
    root.StreamChildren = false;
    auto *loose = new TParentedSample(&root);
    loose->SetName("Loose");
    root.SetLink(loose);
    EXPECT_FALSE(Stream(&root).contains("Link"));
    EXPECT_FALSE(Stream(&root).contains("Loose"));
    loose->Parent = &root;
    EXPECT_TRUE(Stream(&root).contains(Str("Link") + QByteArray::fromHex("07") + Str("Loose")));
}

// Prefix flags on reading: inherited updates an existing child, a child position reorders,
// inline marks the component.
TEST(BinaryStream, FilerFlagsOnReading)
{
    RegisterSampleClasses();
    TSampleComponent root(nullptr);
    auto *a = new TSampleComponent(&root);
    a->SetName("A");
    auto *b = new TSampleComponent(&root);
    b->SetName("B");
    const QByteArray bytes =
        QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") + QByteArray::fromHex("00") +
        QByteArray::fromHex("f1") + Str("TSampleComponent") + Str("A") // inherited: the existing A
        + Str("IntValue") + QByteArray::fromHex("0209") + QByteArray::fromHex("0000") +
        QByteArray::fromHex("f20200") + Str("TSampleComponent") + Str("C") // child position 0
        + QByteArray::fromHex("0000") + QByteArray::fromHex("f4") + Str("TSampleComponent") +
        Str("D") // inline
        + QByteArray::fromHex("0000") + QByteArray::fromHex("00");
    TMemoryStream s(bytes);
    ReadComponentFromStream(&s, &root);
    EXPECT_EQ(a->IntValue, 9);
    ASSERT_EQ(root.ComponentCount(), 4);
    EXPECT_EQ(root.Components(0)->Name(), "C");
    EXPECT_EQ(root.Components(1), a);
    EXPECT_TRUE(root.FindComponent("D")->InState(csInline));
    EXPECT_EQ(s.Position(), s.Size());

    // An inherited child that is missing is an error.
    const QByteArray missing = QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") +
                               QByteArray::fromHex("00") + QByteArray::fromHex("f1") +
                               Str("TSampleComponent") + Str("Zed") + QByteArray::fromHex("0000") +
                               QByteArray::fromHex("00");
    TSampleComponent other(nullptr);
    TMemoryStream m(missing);
    try {
        ReadComponentFromStream(&m, &other);
        FAIL();
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Ancestor for 'Zed' not found");
    }
}

// Writing against an ancestor: only differences are written, an unchanged inherited child is
// left out, the hidden value is written because it differs.
TEST(BinaryStream, WriteDescendentWritesDifferencesOnly)
{
    TSampleComponent ancestor(nullptr);
    ancestor.SetName("Form");
    (new TSampleComponent(&ancestor))->SetName("A");
    TSampleComponent form(nullptr);
    form.SetName("Form");
    (new TSampleComponent(&form))->SetName("A");
    auto *added = new TSampleComponent(&form);
    added->SetName("A2");
    form.Secret = "x";
    TMemoryStream s;
    WriteDescendentToStream(&s, &form, &ancestor);
    const QByteArray expected =
        QByteArray("TPF0") + QByteArray::fromHex("f1") + Str("TSampleComponent") + Str("Form") +
        Str("F32") + QByteArray::fromHex("0601") + "x" + QByteArray::fromHex("00") +
        Str("TSampleComponent") + Str("A2") + Str("IntValue") + QByteArray::fromHex("0200") +
        Str("Items") + QByteArray::fromHex("0e00") + QByteArray::fromHex("0000") +
        QByteArray::fromHex("00");
    EXPECT_EQ(s.Bytes().toHex(), expected.toHex());

    // The same secret as the ancestor's is not written.
    ancestor.Secret = "x";
    TMemoryStream t;
    WriteDescendentToStream(&t, &form, &ancestor);
    EXPECT_FALSE(t.Bytes().contains("F32"));
}

TEST(BinaryStream, ResourceForm)
{
    TSampleComponent root(nullptr);
    root.SetName("Root");
    TMemoryStream s;
    WriteComponentRes(&s, root.ClassName(), &root);
    const QByteArray body = Stream(&root);
    const QByteArray expected =
        QByteArray::fromHex("ff0a00") + "TSAMPLECOMPONENT" + QByteArray::fromHex("00") +
        QByteArray::fromHex("3010")                                        // flags 0x1030
        + QByteArray(1, char(body.size())) + QByteArray::fromHex("000000") // 32-bit size
        + body;
    EXPECT_EQ(s.Bytes().toHex(), expected.toHex());

    // A long name is cut to 63 characters.
    TMemoryStream longName;
    WriteComponentRes(&longName, QString(80, QLatin1Char('n')), &root);
    EXPECT_EQ(longName.Bytes().mid(3, 64), QByteArray(63, 'N') + QByteArray(1, '\0'));

    RegisterSampleClasses();
    TSampleComponent back(nullptr);
    s.SetPosition(0);
    ReadComponentRes(&s, &back);
    EXPECT_EQ(back.Name(), "Root");

    for (const QByteArray &bad : {body, QByteArray(), QByteArray::fromHex("ff0a"),
                                  QByteArray::fromHex("ff0b00") + "X" + QByteArray(7, '\0')}) {
        TMemoryStream m(bad);
        try {
            ReadComponentRes(&m, &back);
            ADD_FAILURE() << bad.toHex().constData();
        } catch (const EReadError &e) {
            EXPECT_EQ(e.Message(), "Invalid stream format");
        }
    }
}

TEST(BinaryStream, StreamCrcFollowsContent)
{
    TSampleComponent a(nullptr);
    a.SetName("Root");
    const quint32 first = ComponentStreamCrc(&a);
    EXPECT_EQ(first, ComponentStreamCrc(&a));
    a.Text = "changed";
    EXPECT_NE(first, ComponentStreamCrc(&a));
    EXPECT_EQ(ComponentStreamCrc(nullptr), 0u);
}

// A variant property streams in the tag of its value's type; unassigned is not written.
TEST(BinaryStream, VariantValues)
{
    struct Case {
        const char *what;
        Variant value;
        QByteArray bytes; // the value after the property name
        TVarType readType;
    } cases[] = {
        {"null", Variant::Null(), QByteArray::fromHex("00"), varNull},
        {"integer", Variant(300), QByteArray::fromHex("032c01"), varSmallint},
        {"int32", Variant(100000), QByteArray::fromHex("04a0860100"), varInteger},
        {"int64", Variant(5000000000LL), QByteArray::fromHex("1300f2052a01000000"), varInt64},
        {"double", Variant(1.5), QByteArray::fromHex("0500000000000000c0ff3f"), varDouble},
        {"single", Variant(1.5f), QByteArray::fromHex("0f0000c03f"), varSingle},
        {"currency", Variant::FromCurrency(1.5), QByteArray::fromHex("10983a000000000000"),
         varCurrency},
        {"date", Variant::FromDateTime(2.0), QByteArray::fromHex("110000000000000040"), varDate},
        {"string", Variant("Hi"), QByteArray::fromHex("06024869"), varString},
        {"wide", Variant::FromOleStr("Hi"),
         QByteArray::fromHex("12020000004800"
                             "6900"),
         varOleStr},
        {"boolean", Variant(true), QByteArray::fromHex("09"), varBoolean},
        {"array", VarArrayOf({Variant(1), Variant("a")}),
         QByteArray::fromHex("01"
                             "0201"
                             "060161"
                             "00"),
         varArray | varVariant},
    };
    RegisterSampleClasses();
    for (const Case &c : cases) {
        TSampleComponent root(nullptr);
        root.SetName("R");
        root.Value = c.value;
        const QByteArray expected = QByteArray("TPF0") + Str("TSampleComponent") + Str("R") +
                                    Str("IntValue") + QByteArray::fromHex("0200") + Str("Items") +
                                    QByteArray::fromHex("0e00") + Str("Value") + c.bytes +
                                    QByteArray::fromHex("0000");
        EXPECT_EQ(Stream(&root).toHex(), expected.toHex()) << c.what;
        auto back = ReadNew(expected);
        EXPECT_EQ(back->Value.VarType(), c.readType) << c.what;
        EXPECT_EQ(Variant::Compare(back->Value, c.value), 0) << c.what;
    }
    TSampleComponent empty(nullptr);
    EXPECT_FALSE(Stream(&empty).contains(Str("Value")));
}

namespace {

// Unsigned 32-bit properties: one without a default, one defaulting to 0.
class TUnsignedHolder : public TComponent {
    LV_CLASS(TUnsignedHolder)

public:
    explicit TUnsignedHolder(TComponent *owner) : TComponent(owner) {}
    quint32 Mask = 0;
    quint32 Flags = 0;
};

} // namespace

LV_PUBLISHED(TUnsignedHolder, TComponent)
{
    c.Prop("Mask", &Self::Mask, &Self::Mask);
    c.Prop("Flags", &Self::Flags, &Self::Flags).Default(quint32(0));
}

// Every value an unsigned property holds is written unless it is the declared default; no value
// stands for "no default".
TEST(BinaryStream, UnsignedValuesAreNeverTakenForNoDefault)
{
    EXPECT_FALSE(TUnsignedHolder::StaticClassInfo()->FindProperty("Mask")->HasDefault());
    EXPECT_TRUE(TUnsignedHolder::StaticClassInfo()->FindProperty("Flags")->HasDefault());
    struct Case {
        quint32 mask, flags;
        QByteArray props;
    } cases[] = {
        {2147483648u, 0, Str("Mask") + QByteArray::fromHex("0400000080")},
        {0, 2147483648u,
         Str("Mask") + QByteArray::fromHex("0200") + Str("Flags") +
             QByteArray::fromHex("0400000080")},
        {4294967295u, 1,
         Str("Mask") + QByteArray::fromHex("02ff") + Str("Flags") + QByteArray::fromHex("0201")},
        {2147483647u, 0, Str("Mask") + QByteArray::fromHex("04ffffff7f")},
    };
    for (const Case &c : cases) {
        TUnsignedHolder h(nullptr);
        h.SetName("H");
        h.Mask = c.mask;
        h.Flags = c.flags;
        const QByteArray bytes = Stream(&h);
        EXPECT_EQ(bytes.toHex(), (QByteArray("TPF0") + Str("TUnsignedHolder") + Str("H") + c.props +
                                  QByteArray::fromHex("0000"))
                                     .toHex())
            << c.mask;
        TUnsignedHolder back(nullptr);
        back.Mask = 12345;
        back.Flags = 0;
        TMemoryStream s(bytes);
        ReadComponentFromStream(&s, &back);
        EXPECT_EQ(back.Mask, c.mask);
        EXPECT_EQ(back.Flags, c.flags);
        // Through the text form as well.
        EXPECT_EQ(TextToBinary(BinaryToText(bytes)).toHex(), bytes.toHex());
    }
}
