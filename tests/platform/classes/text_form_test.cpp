/*
 * Checks the conversion between the binary component stream and its text form, in both directions.
 * Valid input is compared against literal text or exact bytes, or sent there and back and compared
 * with where it started, while bad input must raise the parser's or the reader's own exception.
 * Several tests start from the same tree, built by RichRoot and turned into bytes by
 * ComponentToBytes; the others spell out their input by hand, with Lines for text and Str for
 * length-prefixed names. Tests that read a tree back register the sample classes first, because
 * the stream refers to classes by name.
 */
#include "sample_classes.h"

#include "platform/classes/text_form.h"
#include "platform/rtl/codepage.h"

#include <gtest/gtest.h>

namespace {

// Ends each line with CR LF, the last one included, because BinaryToText output is compared with
// the result as a whole. The literals are decoded as UTF-8, so Cyrillic can be written directly.
QString Lines(std::initializer_list<const char *> lines)
{
    QString s;
    for (const char *l : lines) s += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return s;
}

// Builds a name as the binary stream stores it: one length byte, then the characters. Str("R")
// gives 01 52 and Str("") gives a single zero byte. The length has to fit in that one byte, so the
// helper suits only strings of up to 255 bytes.
QByteArray Str(const char *s)
{
    return QByteArray(1, char(qstrlen(s))) + QByteArray(s);
}

// A root that uses every value form of the text.
std::unique_ptr<TSampleComponent> RichRoot()
{
    auto root = std::make_unique<TSampleComponent>(nullptr);
    root->SetName("Root");
    root->IntValue = -300;
    root->Mode = smDark;
    root->Options = {soBold, soUnderline};
    root->Ratio = 1.5;
    root->When = 45000.25;
    root->Small = 0.5f;
    // The apostrophe and the line break have to leave the quotes as #39 and #13#10, while Ж stays
    // inside them because code page 1251 has it. The ä of the next value is not in that code page
    // and comes out as #228.
    root->Text = QString::fromUtf8("It's\r\nЖ");
    root->Wide = QString::fromUtf8("aä");
    // Too large for 32 bits, so the value needs the 64-bit integer form.
    root->Big = 5000000000LL;
    // 255 has an identifier, so the text shows clRed instead of the number.
    root->Color = 255;
    root->Font()->SetName("Arial");
    auto *a = static_cast<TSampleItem *>(root->Items()->Add());
    a->Caption = "a";
    a->Width = 10;
    // Width keeps its initial 0 here, and the expected text has no Width line for this item,
    // unlike for the first one.
    static_cast<TSampleItem *>(root->Items()->Add())->Caption = "b";
    root->Lines()->Add("x");
    root->Lines()->Add("y");
    // The value pairs the method's type information with the object to call. The text keeps only
    // the name, DoClick.
    root->OnClick = TMethod{TSampleComponent::StaticClassInfo()->FindMethod("DoClick"), root.get()};
    // 70 characters, more than one text line takes: the expected layout puts 64 on the first line
    // and the other 6 on the next, joined by a plus sign.
    root->Secret = "0123456789012345678901234567890123456789012345678901234567890123456789";
    // 40 bytes fill one row of 32 and leave 8 for a second row, which also covers the closing
    // brace after a partial row.
    for (int i = 0; i < 40; ++i) root->Blob.append(char(i));
    // The root is passed as owner, which is why the raw pointer is not kept here. The child's
    // IntValue of 7 and Extra of 5 are left at their constructed values and do not appear in the
    // expected text; its empty Items does.
    auto *child = new TSampleChild(root.get());
    child->SetName("C");
    root->SetLink(child);
    return root;
}

} // namespace

TEST(TextForm, LayoutOfEveryValueForm)
{
    // Reading the tree back has to construct the child from the class name TSampleChild, so the
    // classes must be registered before that.
    RegisterSampleClasses();
    auto root = RichRoot();
    const QByteArray binary = ComponentToBytes(root.get());
    const QString expected = Lines({
        "object Root: TSampleComponent",
        "  IntValue = -300",
        "  Mode = smDark",
        "  Options = [soBold, soUnderline]",
        "  Ratio = 1.5",
        "  When = 45000.25",
        "  Small = 0.5",
        "  Text = 'It'#39's'#13#10'Ж'",
        "  Wide = 'a'#228",
        "  Big = 5000000000",
        "  Color = clRed",
        "  Font.Name = 'Arial'",
        "  Items = <",
        "    item",
        "      Caption = 'a'",
        "      Width = 10",
        "    end",
        "    item",
        "      Caption = 'b'",
        "    end>",
        "  Lines.Strings = (",
        "    'x'",
        "    'y')",
        "  Link = C",
        "  OnClick = DoClick",
        "  F32 = ",
        "    '0123456789012345678901234567890123456789012345678901234567890123' +",
        "    '456789'",
        "  Blob = {",
        "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
        "    2021222324252627}",
        "  object C: TSampleChild",
        "    Items = <>",
        "  end",
        "end",
    });
    EXPECT_EQ(BinaryToText(binary), expected);
    // And back, byte for byte.
    EXPECT_EQ(TextToBinary(expected).toHex(), binary.toHex());
    // The text reads into an equal tree.
    TMemoryStream in(TextToBinary(expected));
    // Starts out unnamed and with default values, so whatever matches the source afterwards came
    // from the stream.
    TSampleComponent back(nullptr);
    ReadComponentFromStream(&in, &back);
    EXPECT_EQ(back.Text, root->Text);
    EXPECT_EQ(back.Wide, root->Wide);
    EXPECT_EQ(back.Blob, root->Blob);
    EXPECT_EQ(back.Secret, root->Secret);
    // An assertion rather than an expectation, since the next line takes the first component and
    // must not run when there is none.
    ASSERT_EQ(back.ComponentCount(), 1);
    // The stream holds the link as the name C. It has to resolve to the child made for this copy,
    // not to the one in the source tree.
    EXPECT_EQ(back.Link(), back.Components(0));
}

// The string functions work on Unicode text, but the stream function writes code page bytes. Ж and
// я must become the single bytes C6 and FF between the quotes (27), where UTF-8 would take two
// bytes for each.
TEST(TextForm, TextIsCodePage1251)
{
    TMemoryStream in(TextToBinary(Lines({"object R: TSampleComponent", "  Text = 'Жя'", "end"})));
    TMemoryStream out;
    ObjectBinaryToText(&in, &out);
    EXPECT_TRUE(out.Bytes().contains(QByteArray::fromHex("27c6ff27"))); // 'Жя' as 1251 bytes
}

// Text written by hand (other spellings the reader accepts) converts to the exact bytes.
TEST(TextForm, HandWrittenTextToExactBytes)
{
    // Lines end in a bare LF here and the last has no line end at all. $10 is hexadecimal 16, and
    // the suffixes c, d and s choose currency, date and single. Currency counts ten-thousandths,
    // so 15000c is 1.5. The doubled quote, the plus sign and the two character codes join into the
    // six characters It'sAB.
    const QString text = QStringLiteral("inherited R: TSampleComponent\n"
                                        "  IntValue = $10\n"
                                        "  Ratio = 15000c\n"
                                        "  When = 2d\n"
                                        "  Small = 1.5s\n"
                                        "  Options = []\n"
                                        "  Text = 'It''s' + #65#$42\n"
                                        "  Link = Other.Thing\n"
                                        "  Data = {0102 0A}\n"
                                        "  Empty = {}\n"
                                        "  List = (1 'two' nil True)\n"
                                        "  Items = <\n"
                                        "    item [3]\n"
                                        "      Width = 1\n"
                                        "    end>\n"
                                        "  inline A: TSampleComponent [2]\n"
                                        "  end\n"
                                        "  object TSampleComponent\n"
                                        "  end\n"
                                        "end");
    // The byte F1 marks the inherited root, and F6 the inline child, followed by its position 2 as
    // 02 02; the last child is a plain object and has no such byte. Lists end in zero bytes: after
    // Width, one closes the item, one the collection and one the root's properties. Each child
    // then closes its own properties and its own children, and the final zero closes the root's
    // children.
    const QByteArray expected =
        QByteArray("TPF0") + QByteArray::fromHex("f1") + Str("TSampleComponent") + Str("R") +
        Str("IntValue") + QByteArray::fromHex("0210") + Str("Ratio") +
        QByteArray::fromHex("10983a000000000000")                 // currency 1.5
        + Str("When") + QByteArray::fromHex("110000000000000040") // date 2.0
        + Str("Small") + QByteArray::fromHex("0f0000c03f")        // single 1.5
        + Str("Options") + QByteArray::fromHex("0b00") + Str("Text") + QByteArray::fromHex("0606") +
        "It's" + "AB" + Str("Link") + QByteArray::fromHex("07") + Str("Other.Thing") + Str("Data") +
        QByteArray::fromHex("0a03000000"
                            "01020a") +
        Str("Empty") + QByteArray::fromHex("0a00000000") + Str("List") +
        QByteArray::fromHex("01"
                            "0201"
                            "0603") +
        "two" +
        QByteArray::fromHex("0d"
                            "09"
                            "00") +
        Str("Items") +
        QByteArray::fromHex("0e"
                            "0203"
                            "01") +
        Str("Width") +
        QByteArray::fromHex("0201"
                            "00"
                            "00") +
        QByteArray::fromHex("00") + QByteArray::fromHex("f60202") + Str("TSampleComponent") +
        Str("A") + QByteArray::fromHex("0000") + Str("TSampleComponent") + Str("") +
        QByteArray::fromHex("0000") + QByteArray::fromHex("00");
    // Hex strings are compared so that a failure prints readable bytes.
    EXPECT_EQ(TextToBinary(text).toHex(), expected.toHex());

    // The binary form gives the class library's layout back.
    EXPECT_EQ(BinaryToText(expected), Lines({
                                          "inherited R: TSampleComponent",
                                          "  IntValue = 16",
                                          "  Ratio = 15000c",
                                          "  When = 2d",
                                          "  Small = 1.5s",
                                          "  Options = []",
                                          "  Text = 'It'#39'sAB'",
                                          "  Link = Other.Thing",
                                          "  Data = {01020A}",
                                          "  Empty = {}",
                                          "  List = (",
                                          "    1",
                                          "    'two'",
                                          "    nil",
                                          "    True)",
                                          "  Items = <",
                                          "    item [3]",
                                          "      Width = 1",
                                          "    end>",
                                          "  inline A: TSampleComponent [2]",
                                          "  end",
                                          "  object TSampleComponent",
                                          "  end",
                                          "end",
                                      }));
}

TEST(TextForm, ParserErrorsNameTheLine)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"objekt R: T\nend", "OBJECT expected on line 1"},
        {"object R: T\n  A = 'abc\nend", "Invalid string constant on line 2"},
        {"object R: T\n  A = {0G}\nend", "Invalid binary value on line 2"},
        {"object R: T\n  A = {012}\nend", "Invalid binary value on line 2"},
        {"object R: T\n  A = (1 2\n", "')' expected on line 3"},
        {"object R: T\n  Items = <\n    itm\n  end>\nend", "ITEM expected on line 3"},
        {"object R: T\n  A = 1\n", "Identifier expected on line 3"},
        {"object R: T\n  A 1\nend", "'=' expected on line 2"},
        {"object R: T\n  A = )\nend", "Invalid property value on line 2"},
        {"object R: T [x]\nend", "Number expected on line 1"},
        {"", "OBJECT expected on line 1"},
    };
    for (const Case &c : cases) {
        try {
            TextToBinary(QString::fromLatin1(c.text));
            // Reached only when the conversion did not throw. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << c.text;
        } catch (const EParserError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.error)) << c.text;
        }
    }
    // Deep nesting is an error, not a stack overflow.
    QString deep = "object R: T\n  A = " + QString(10000, QLatin1Char('(')) + "\nend";
    EXPECT_THROW(TextToBinary(deep), EParserError);
}

TEST(TextForm, DamagedBinaryGivesReadErrors)
{
    auto root = RichRoot();
    const QByteArray binary = ComponentToBytes(root.get());
    // The cuts leave nothing at all, part of the signature, part of the root's class name, part of
    // its properties, and everything but the last end marker. Even that last cut must be an error
    // and not pass as a complete tree.
    for (int cut : {0, 3, 10, 40, int(binary.size()) - 1}) {
        EXPECT_THROW(BinaryToText(binary.left(cut)), EReadError) << cut;
    }
    // A well-formed stream except for the byte 40 where the type of the value of A is expected.
    QByteArray badTag = QByteArray("TPF0") + Str("T") + Str("R") + Str("A") +
                        QByteArray::fromHex("40") + QByteArray::fromHex("0000");
    EXPECT_THROW(BinaryToText(badTag), EReadError);
}

TEST(TextForm, ResourceFormBothWays)
{
    RegisterSampleClasses();
    auto root = RichRoot();
    TMemoryStream res;
    // The resource is named after the root's class. The text carries that class name too, so the
    // way back can rebuild an identical header.
    WriteComponentRes(&res, root->ClassName(), root.get());
    // Writing leaves the position at the end, so the stream is rewound before it is read; the same
    // goes for the text below.
    res.SetPosition(0);
    TMemoryStream text;
    ObjectResourceToText(&res, &text);
    EXPECT_TRUE(text.Bytes().startsWith("object Root: TSampleComponent\r\n"));
    text.SetPosition(0);
    TMemoryStream back;
    ObjectTextToResource(&text, &back);
    EXPECT_EQ(back.Bytes().toHex(), res.Bytes().toHex());

    // The same component without a resource header, which the resource reader has to refuse.
    TMemoryStream plain(ComponentToBytes(root.get()));
    TMemoryStream out;
    EXPECT_THROW(ObjectResourceToText(&plain, &out), EReadError);
}

TEST(TextForm, StreamFormatIsRecognised)
{
    // Text is recognised by its first word, in any case and after blank lines and spaces. Empty
    // input is unknown, not an error.
    struct Case {
        QByteArray bytes;
        TStreamOriginalFormat format;
    } cases[] = {
        {QByteArray("TPF0\x10"), sofBinary},
        {QByteArray::fromHex("ff0a00") + "X", sofBinary},
        {QByteArray("\r\n  object A: T"), sofText},
        {QByteArray("INHERITED A: T"), sofText},
        {QByteArray("inline A: T"), sofText},
        {QByteArray("ZQMF"), sofUnknown},
        {QByteArray(), sofUnknown},
    };
    for (const Case &c : cases) {
        TMemoryStream s(c.bytes);
        EXPECT_EQ(TestStreamFormat(&s), c.format) << c.bytes.constData();
        // Testing must leave the stream at its start, so that the caller can go on to read it from
        // there.
        EXPECT_EQ(s.Position(), 0);
    }
}

// Binary -> text -> binary gives the same bytes for trees of every shape.
TEST(TextForm, RoundTripsAreIdentical)
{
    RegisterSampleClasses();
    std::vector<std::unique_ptr<TSampleComponent>> roots;
    roots.push_back(RichRoot());
    roots.push_back(std::make_unique<TSampleComponent>(nullptr)); // unnamed, defaults only
    auto tree = std::make_unique<TSampleComponent>(nullptr);
    tree->SetName("Tree");
    TSampleComponent *parent = tree.get();
    // Builds a chain, Level0 inside Tree down to Level4 inside Level3, where each component is
    // owned by the one above and linked from it.
    for (int depth = 0; depth < 5; ++depth) {
        auto *c = new TSampleComponent(parent);
        c->SetName(QStringLiteral("Level%1").arg(depth));
        c->Text = QString(200 + depth, QLatin1Char('q')); // long strings split over lines
        c->Ratio = -1.0 / 3.0;                            // needs 17 digits
        // Has no exact binary value, so the text must carry enough digits to give back the same
        // single.
        c->Small = 0.1f;
        c->SetDesignInfo(depth * 7);
        parent->SetLink(c);
        parent = c;
    }
    // The vector takes over the whole chain through its root, and tree is empty from here on.
    roots.push_back(std::move(tree));
    for (const auto &root : roots) {
        const QByteArray binary = ComponentToBytes(root.get());
        const QString text = BinaryToText(binary);
        EXPECT_EQ(TextToBinary(text).toHex(), binary.toHex()) << text.toStdString();
    }
}
