/*
 * Builds binary component streams byte by byte, damages them in one chosen way, and checks what
 * the reader does with each. Fixture supplies a well-formed stream from length-prefixed strings
 * made by Str, and most tests cut it short or insert a bad property. Read then loads the bytes
 * into a root owned by the test and returns an Outcome that separates an error that ended the read
 * from errors passed to the handler. The root stays with the test, so it can also check which
 * values arrived.
 */
#include "sample_classes.h"

#include <gtest/gtest.h>

namespace {

// Gives the short string form used for class names, property names and identifiers: one length
// byte, then the characters with no terminator. "Root" becomes 04 52 6f 6f 74. The length has to
// fit that single byte, and an empty string would be a lone 00, which also serves as an end mark.
QByteArray Str(const char *s)
{
    return QByteArray(1, char(qstrlen(s))) + QByteArray(s);
}

// Root "Root" with IntValue 5, Text "Hi" and one child "C" of the given class.
QByteArray Fixture(const char *childClass = "TSampleComponent",
                   const QByteArray &rootProps = QByteArray())
{
    // In the root, 02 05 is a one-byte integer 5 and 06 02 introduces the two characters of "Hi".
    // The extra properties go between IntValue and Text, so Text shows whether reading continued
    // past them. The first 00 ends the root's properties. After the child's 02 03, three more
    // zeros end its properties, its own children and the root's children, so cutting even one byte
    // off the end leaves a list open.
    return QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") + Str("IntValue") +
           QByteArray::fromHex("0205") + rootProps + Str("Text") + QByteArray::fromHex("0602") +
           "Hi" + QByteArray::fromHex("00") + Str(childClass) + Str("C") + Str("IntValue") +
           QByteArray::fromHex("0203") + QByteArray::fromHex("0000") + QByteArray::fromHex("00");
}

struct Outcome {
    QString error;        // empty: read without error
    QStringList reported; // messages given to the error handler
};

// The root is passed in rather than made here, so its contents can be examined after a failed read
// as well. With handle false the handler stays empty and the first error ends the read.
Outcome Read(const QByteArray &bytes, bool handle, TSampleComponent &root)
{
    RegisterSampleClasses();
    Outcome out;
    TReaderError onError;
    if (handle)
        onError = [&out](TReader *, const QString &message, bool &handled) {
            // Setting handled is what lets the reader continue; recording the message alone would
            // not.
            out.reported << message;
            handled = true;
        };
    TMemoryStream s(bytes);
    try {
        ReadComponentFromStream(&s, &root, onError);
    } catch (const EFilerError &e) {
        // An exception of another kind is not caught and fails the calling test, so a non-empty
        // error means a filer error.
        out.error = e.Message();
    }
    return out;
}

} // namespace

TEST(DamagedStream, ErrorsCarryTheClassLibraryMessages)
{
    // The cuts are measured on this stream. Ten bytes cover the signature, a length byte and five
    // of the 16 letters of the class name. Cutting just after the H leaves one character where the
    // length promises two. Both wide and long strings carry four-byte little-endian lengths:
    // ffffff7f is 2147483647, feffffff is -2, and 3fffffff wide characters would need 2147483646
    // bytes.
    const QByteArray good = Fixture();
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {"empty", QByteArray(), "Invalid stream format"},
        {"wrong signature", QByteArray("TPF1") + good.mid(4), "Invalid stream format"},
        {"truncated in the header", good.left(10), "Stream read error"},
        {"truncated before the end marks", good.left(good.size() - 2), "Stream read error"},
        {"truncated inside a value", good.left(good.indexOf("Hi") + 1),
         "Error reading Root.Text: Stream read error"},
        {"huge string length",
         Fixture("TSampleComponent", Str("Text") + QByteArray::fromHex("0cffffff7f") + "x"),
         "Error reading Root.Text: Stream read error"},
        {"negative string length",
         Fixture("TSampleComponent", Str("Text") + QByteArray::fromHex("0cfeffffff")),
         "Error reading Root.Text: Stream read error"},
        {"huge wide length",
         Fixture("TSampleComponent", Str("Text") + QByteArray::fromHex("12ffffff3f")),
         "Error reading Root.Text: Stream read error"},
        {"string for an integer",
         Fixture("TSampleComponent", Str("IntValue") + QByteArray::fromHex("060178")),
         "Error reading Root.IntValue: Invalid property value"},
        {"unknown tag", Fixture("TSampleComponent", Str("IntValue") + QByteArray::fromHex("3001")),
         "Error reading Root.IntValue: Invalid property value"},
        {"unknown enumeration name",
         Fixture("TSampleComponent", Str("Mode") + QByteArray::fromHex("07") + Str("smPurple")),
         "Error reading Root.Mode: Invalid property value"},
        {"unknown set member",
         Fixture("TSampleComponent", Str("Options") + QByteArray::fromHex("0b") + Str("soBold") +
                                         Str("soX") + QByteArray::fromHex("00")),
         "Error reading Root.Options: Invalid property value"},
        {"unknown property", Fixture("TSampleComponent", Str("Nope") + QByteArray::fromHex("0201")),
         "Error reading Root.Nope: Property Nope does not exist"},
        {"path through a non-object",
         Fixture("TSampleComponent", Str("IntValue.X") + QByteArray::fromHex("0201")),
         "Error reading Root.IntValue.X: Invalid property path"},
        {"unknown class", Fixture("TNoSuchClass"), "Class TNoSuchClass not found"},
        {"unknown method",
         Fixture("TSampleComponent", Str("OnClick") + QByteArray::fromHex("07") + Str("Missing")),
         "Error reading Root.OnClick: Invalid property value"},
    };
    for (const Case &c : cases) {
        TSampleComponent root(nullptr);
        // Messages start with "Error reading" and a path only when a property was being read; a
        // cut between values or an unknown child class gives the bare message.
        EXPECT_EQ(Read(c.bytes, false, root).error, QString::fromLatin1(c.error)) << c.what;
    }
}

// An error handler that marks errors handled skips the faulty value or component, and the rest
// of the stream is read.
TEST(DamagedStream, HandledErrorsSkipAndGoOn)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *reported;
        bool childRead;
    } cases[] = {
        {"unknown property",
         Fixture("TSampleComponent", Str("Nope") + QByteArray::fromHex("01"
                                                                       "0201"
                                                                       "0602"
                                                                       "6162"
                                                                       "00")),
         "Error reading Root.Nope: Property Nope does not exist", true},
        {"wrong tag", Fixture("TSampleComponent", Str("Flag") + QByteArray::fromHex("0203")),
         "Error reading Root.Flag: Invalid property value", true},
        {"unknown class", Fixture("TNoSuchClass"), "Class TNoSuchClass not found", false},
    };
    // The unknown property holds a list of the integer 1 and the string "ab", closed by 00.
    // Skipping has to consume the nested values and that end mark, or the following bytes would be
    // taken for property names.
    for (const Case &c : cases) {
        TSampleComponent root(nullptr);
        const Outcome out = Read(c.bytes, true, root);
        EXPECT_EQ(out.error, QString()) << c.what;
        if (c.reported) {
            EXPECT_EQ(out.reported, QStringList{QString::fromLatin1(c.reported)}) << c.what;
        }
        EXPECT_EQ(root.IntValue, 5) << c.what;
        // Text follows the bad property in the stream, so this value proves that the reader
        // resumed at the right byte.
        EXPECT_EQ(root.Text, "Hi") << c.what;
        // A child of unknown class is dropped along with its properties, leaving no component
        // behind.
        EXPECT_EQ(root.ComponentCount(), c.childRead ? 1 : 0) << c.what;
    }
}

TEST(DamagedStream, RootRestrictsTheClassesItAccepts)
{
    TSampleComponent root(nullptr);
    root.AllowedClasses = {TSampleComponent::StaticClassInfo()};
    // TSampleChild is registered and derives from the permitted class, yet it is refused, because
    // AcceptsStreamClass looks for an exact match.
    EXPECT_EQ(Read(Fixture("TSampleChild"), false, root).error, "Class TSampleChild not found");
    TSampleComponent other(nullptr);
    other.AllowedClasses = {TSampleComponent::StaticClassInfo()};
    EXPECT_EQ(Read(Fixture("TSampleComponent"), false, other).error, "");
    EXPECT_EQ(other.ComponentCount(), 1);
    // A class that is not a component is never constructed from a stream.
    TSampleComponent third(nullptr);
    // The list of allowed classes is empty here, which the root treats as accepting everything, so
    // the refusal does not come from the root.
    EXPECT_EQ(Read(Fixture("TSampleItem"), false, third).error, "Class TSampleItem not found");
}

TEST(DamagedStream, DeepNestingIsRejectedNotOverflowed)
{
    QByteArray lists = QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") + Str("Nope");
    // Each byte opens a list inside the previous one and none is closed. The unknown property
    // makes the reader skip this value, and the handler is present so that skipping is actually
    // reached.
    lists += QByteArray(100000, char(vaList));
    TSampleComponent root(nullptr);
    Outcome out = Read(lists, true, root);
    EXPECT_FALSE(out.error.isEmpty());

    QByteArray children =
        QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") + QByteArray::fromHex("00");
    // Each component has an empty name and an empty property list but no end of children, so the
    // next one becomes its child, 5000 levels down.
    for (int i = 0; i < 5000; ++i)
        children += Str("TSampleComponent") + QByteArray::fromHex("00") + QByteArray::fromHex("00");
    TSampleComponent root2(nullptr);
    // The stream has no closing marks, so reading to its end would give "Stream read error". This
    // message shows that the depth was refused earlier.
    EXPECT_EQ(Read(children, false, root2).error, "Invalid stream format");
}

TEST(DamagedStream, FailedReadOfANewRootFreesIt)
{
    RegisterSampleClasses();
    const QByteArray bad = Fixture().left(Fixture().size() - 1);
    TMemoryStream s(bad);
    // With no root given the reader creates one, and the exception leaves the caller no pointer to
    // free. The assertion sees only the exception; a leaked root would show up under a leak
    // checker.
    EXPECT_THROW(ReadComponentFromStream(&s, nullptr), EReadError);
    // A good stream makes a new instance of the class it names.
    TMemoryStream g(Fixture("TSampleChild"));
    // A root made by the reader belongs to the caller. Fixture's argument names the child's class,
    // so the root is still a TSampleComponent.
    std::unique_ptr<TComponent> made(ReadComponentFromStream(&g, nullptr));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ClassName(), "TSampleComponent");
    EXPECT_EQ(made->Name(), "Root");
    EXPECT_EQ(made->ComponentCount(), 1);
    EXPECT_EQ(made->Components(0)->ClassName(), "TSampleChild");
}

// A stream that ends inside a value is an error even when every error is handled: the bytes
// left over are no values to go on with (zeros would read as end marks).
TEST(DamagedStream, StreamEndingInsideAFloatIsAnError)
{
    struct Case {
        const char *prop;
        const char *tag;
        int size;
    } cases[] = {
        {"Ratio", "05", 10}, // extended
        {"Ratio", "15", 8},  // double
        {"Small", "0f", 4},  // single
        {"Ratio", "10", 8},  // currency
        {"When", "11", 8},   // date
    };
    for (const Case &c : cases) {
        const QByteArray head = QByteArray("TPF0") + Str("TSampleComponent") + Str("Root") +
                                Str("IntValue") + QByteArray::fromHex("0205") + Str(c.prop) +
                                QByteArray::fromHex(c.tag);
        // The whole value reads (and the root gets its IntValue).
        {
            TSampleComponent root(nullptr);
            // The two extra zeros end the root's properties and its children, which makes the
            // uncut stream complete.
            const QByteArray whole = head + QByteArray(c.size, '\0') + QByteArray(2, '\0');
            EXPECT_EQ(Read(whole, true, root).error, QString()) << c.tag;
            EXPECT_EQ(root.IntValue, 5);
        }
        // Cuts run from no value bytes at all to one byte short, so for a 10-byte extended they
        // leave 0 to 9 bytes.
        for (int cut = 0; cut < c.size; ++cut) {
            TSampleComponent root(nullptr);
            const Outcome out = Read(head + QByteArray(cut, '\0'), true, root);
            EXPECT_EQ(out.error, QStringLiteral("Error reading Root.%1: Stream read error")
                                     .arg(QLatin1String(c.prop)))
                << c.tag << " cut " << cut;
            // The handler would have marked the error handled, so an empty list shows it was never
            // offered the chance.
            EXPECT_TRUE(out.reported.isEmpty()) << c.tag << " cut " << cut;
        }
    }
}
