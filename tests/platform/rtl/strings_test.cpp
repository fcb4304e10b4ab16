/*
 * Pins down how a TStringList splits, joins, searches, orders and stores its strings. Two tables
 * drive the comma form: the write table is checked in both directions, the read table adds looser
 * input and is checked by parsing alone. Later tests cover name=value lines, objects attached to
 * strings, sorted lists with their duplicate policy, and nested update blocks. The last ones send
 * text through a code page to a file or stream and back.
 */
#include "platform/rtl/strings.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/platform/rtl/qt_print.h"

namespace {

// Comparing plain QStringLists lets a failure print the whole content through the PrintTo
// overloads.
QStringList items(const TStrings &list)
{
    return list.ToStringList();
}

// ---- CommaText ----

struct CommaCase {
    // For writing, text is the exact output expected for items; for reading, it is the input that
    // must produce them.
    QStringList items;
    QString text;
};

// Items are joined with a bar because commas and blanks are what the cases are about, and a comma
// would hide where one item ends.
void PrintTo(const CommaCase &c, std::ostream *os)
{
    *os << '[' << c.items.join(QLatin1Char('|')).toStdString() << "] <-> " << c.text.toStdString();
}

class CommaTextWrite : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextWrite, QuotesWhatNeedsIt)
{
    TStringList list;
    list.AddStrings(GetParam().items);
    EXPECT_EQ(list.CommaText(), GetParam().text);
    // What is written reads back as the same items.
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(items(back), GetParam().items);
}

// An item is quoted when it holds a blank, a tab, a comma or a double quote; semicolons and single
// quotes need nothing. A lone empty item must be written as "" because empty text reads back as an
// empty list. Next to another item the comma is enough to show it, as in "a,".
INSTANTIATE_TEST_SUITE_P(
    Table, CommaTextWrite,
    ::testing::Values(
        CommaCase{{}, QString()}, CommaCase{{QStringLiteral("a")}, QStringLiteral("a")},
        CommaCase{{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a,b")},
        CommaCase{{QString()}, QStringLiteral("\"\"")},
        CommaCase{{QStringLiteral("a"), QString()}, QStringLiteral("a,")},
        CommaCase{{QString(), QStringLiteral("a")}, QStringLiteral(",a")},
        CommaCase{{QStringLiteral("a b")}, QStringLiteral("\"a b\"")},
        CommaCase{{QStringLiteral("a,b"), QStringLiteral("c")}, QStringLiteral("\"a,b\",c")},
        CommaCase{{QStringLiteral("say \"hi\"")}, QStringLiteral("\"say \"\"hi\"\"\"")},
        CommaCase{{QStringLiteral("x\"y")}, QStringLiteral("\"x\"\"y\"")},
        CommaCase{{QStringLiteral("tab\there")}, QStringLiteral("\"tab\there\"")},
        CommaCase{{QStringLiteral("semi;colon"), QStringLiteral("'single'")},
                  QStringLiteral("semi;colon,'single'")},
        CommaCase{{QStringLiteral("Ёлка"), QStringLiteral("ёж ель")},
                  QStringLiteral("Ёлка,\"ёж ель\"")}));

class CommaTextRead : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextRead, SplitsAtCommasAndBlanks)
{
    TStringList list;
    // An item left from before shows that SetCommaText replaces the content instead of adding to
    // it.
    list.Add(QStringLiteral("old"));
    list.SetCommaText(GetParam().text);
    EXPECT_EQ(items(list), GetParam().items);
}

// Blanks separate items as commas do, but blanks around a comma belong to that comma, so "  a ,
// b,c  " gives three items. Two adjacent commas do enclose an empty item. A closing quote ends its
// item even with no separator after it, so "ab"cd is two items, and an unclosed quote takes the
// rest, comma included. A quote in the middle of an unquoted item is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Table, CommaTextRead,
    ::testing::Values(
        CommaCase{{}, QString()}, CommaCase{{}, QStringLiteral("   ")},
        CommaCase{{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a b")},
        CommaCase{{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                  QStringLiteral("  a ,  b,c  ")},
        CommaCase{{QStringLiteral("a"), QString(), QStringLiteral("b")}, QStringLiteral("a,,b")},
        CommaCase{{QStringLiteral("a")},
                  QStringLiteral("a, ")}, // blanks after the last comma: no item
        CommaCase{{QStringLiteral("a b"), QStringLiteral("c")}, QStringLiteral("\"a b\" , c")},
        CommaCase{{QStringLiteral("x\"y")}, QStringLiteral("\"x\"\"y\"")},
        CommaCase{{QStringLiteral("ab"), QStringLiteral("cd")}, QStringLiteral("\"ab\"cd")},
        CommaCase{{QStringLiteral("open, end")}, QStringLiteral("\"open, end")},
        CommaCase{{QStringLiteral("a\"b")}, QStringLiteral("a\"b")},
        CommaCase{{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a\r\nb")}));

TEST(StringList, DelimitedTextWithOwnDelimiterAndQuote)
{
    TStringList list;
    list.SetDelimiter(QLatin1Char(';'));
    list.SetQuoteChar(QLatin1Char('\''));
    list.AddStrings(QStringList{QStringLiteral("a,b"), QStringLiteral("c;d"),
                                QStringLiteral("it's"), QStringLiteral("e f")});
    // What needs quoting follows the list's own settings: "a,b" stays bare since the comma is no
    // delimiter here, while "it's" is quoted for holding the quote character. "e f" is quoted
    // because a blank would still split it.
    EXPECT_EQ(list.DelimitedText(), QStringLiteral("a,b;'c;d';'it''s';'e f'"));
    // CommaText keeps its own delimiter and quote whatever the list's are.
    EXPECT_EQ(list.CommaText(), QStringLiteral("\"a,b\",c;d,it's,\"e f\""));

    TStringList back;
    back.SetDelimiter(QLatin1Char(';'));
    back.SetQuoteChar(QLatin1Char('\''));
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(items(back), items(list));
    // With the list's own semicolon "x,y" would be a single item. Parsing must use the comma yet
    // leave the configured delimiter and quote as they were.
    back.SetCommaText(QStringLiteral("x,y"));
    EXPECT_EQ(items(back), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(back.Delimiter(), QLatin1Char(';'));
    EXPECT_EQ(back.QuoteChar(), QLatin1Char('\''));
}

// ---- Text ----

TEST(StringList, TextLinesEndWithCrLf)
{
    TStringList list;
    // CR LF, a lone LF and a lone CR end a line alike. The pair has to count as one ending, or an
    // empty item would follow "a"; the real empty line after "d" is kept.
    list.SetText(QStringLiteral("a\r\nb\nc\rd\r\n\r\ne"));
    EXPECT_EQ(items(list),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QString(), QStringLiteral("e")}));
    // The last line gets an ending too, although the input had none after "e".
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne\r\n"));
    // An ending at the very end of the text opens no further empty item.
    list.SetText(QStringLiteral("one\r\n"));
    EXPECT_EQ(items(list), QStringList{QStringLiteral("one")});
    list.SetText(QString());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), QString());
    // A single ending is one empty line, unlike empty text, which has no lines.
    list.SetText(QStringLiteral("\r\n"));
    EXPECT_EQ(items(list), QStringList{QString()});
}

// ---- Values ----

TEST(StringList, ValuesWithOddKeys)
{
    TStringList list;
    // The lines get indexes 0 to 5. The last repeats the first name in another case, so lookups by
    // name must stop at index 0.
    list.SetText(QStringLiteral(
        "Name=Ann\r\nplain line\r\n=empty name\r\nCity=\r\nmath=a=b\r\nname=second"));
    EXPECT_EQ(list.Values(QStringLiteral("name")), QStringLiteral("Ann")); // first match, any case
    EXPECT_EQ(list.Values(QStringLiteral("NAME")), QStringLiteral("Ann"));
    EXPECT_EQ(list.Values(QStringLiteral("plain line")), QString()); // no '=': no name
    EXPECT_EQ(list.IndexOfName(QStringLiteral("plain line")), -1);
    EXPECT_EQ(list.Names(1), QString());
    EXPECT_EQ(list.ValueFromIndex(1), QString());
    EXPECT_EQ(list.IndexOfName(QString()), 2); // "=empty name" has the empty name
    EXPECT_EQ(list.Values(QString()), QStringLiteral("empty name"));
    EXPECT_EQ(list.IndexOfName(QStringLiteral("City")), 3);
    // Values gives an empty string both for a name with an empty value and for a missing one;
    // IndexOfName tells them apart.
    EXPECT_EQ(list.Values(QStringLiteral("City")), QString());
    EXPECT_EQ(list.Names(4), QStringLiteral("math"));
    EXPECT_EQ(list.Values(QStringLiteral("math")), QStringLiteral("a=b")); // split at the first '='
    EXPECT_EQ(list.Values(QStringLiteral("missing")), QString());
}

TEST(StringList, SetValuesAddsReplacesAndDeletes)
{
    TStringList list;
    list.SetValues(QStringLiteral("A"), QStringLiteral("1"));
    list.SetValues(QStringLiteral("b"), QStringLiteral("2"));
    // The whole line is rewritten in place, so index 0 changes from "A=1" to "a=3" and takes over
    // the new spelling of the name.
    list.SetValues(QStringLiteral("a"), QStringLiteral("3")); // same name in another case
    EXPECT_EQ(items(list), (QStringList{QStringLiteral("a=3"), QStringLiteral("b=2")}));
    // An empty value removes the line, so this call cannot leave "B=" behind.
    list.SetValues(QStringLiteral("B"), QString());
    EXPECT_EQ(items(list), QStringList{QStringLiteral("a=3")});
    list.SetValues(QStringLiteral("none"), QString()); // deleting a missing name does nothing
    EXPECT_EQ(list.Count(), 1);
    list.SetValueFromIndex(0, QStringLiteral("x=y"));
    EXPECT_EQ(list[0], QStringLiteral("a=x=y"));

    // With case significant "A" no longer matches "a", so the next call adds a line instead of
    // replacing one.
    list.SetCaseSensitive(true);
    list.SetValues(QStringLiteral("A"), QStringLiteral("4"));
    EXPECT_EQ(items(list), (QStringList{QStringLiteral("a=x=y"), QStringLiteral("A=4")}));

    TStringList colon;
    colon.SetNameValueSeparator(QLatin1Char(':'));
    // With a colon as separator the "=" is just part of the value.
    colon.Add(QStringLiteral("k:v=w"));
    EXPECT_EQ(colon.Values(QStringLiteral("k")), QStringLiteral("v=w"));
}

// ---- list operations ----

TEST(StringList, IndexErrors)
{
    TStringList list;
    list.Add(QStringLiteral("a"));
    try {
        list.Strings(1);
        FAIL() << "no error for index 1";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_THROW(list.Delete(-1), EListError);
    // Insert accepts indexes from 0 up to and including Count, which is 1 here, so 2 is the first
    // one refused.
    EXPECT_THROW(list.Insert(2, QStringLiteral("x")), EListError);
    EXPECT_THROW(list.Objects(5), EListError);
    // Unlike Insert, Move needs a target that already holds an item, so Count itself is out of
    // range.
    EXPECT_THROW(list.Move(0, 1), EListError);
    list.Insert(1, QStringLiteral("b")); // inserting at Count appends
    EXPECT_EQ(items(list), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(StringList, ObjectsFollowTheirStrings)
{
    // These objects live on the stack, so a list that deleted what its entries point to would
    // break this test.
    TObject o1, o2, o3;
    TStringList list;
    list.AddObject(QStringLiteral("one"), &o1);
    list.AddObject(QStringLiteral("two"), &o2);
    list.InsertObject(0, QStringLiteral("three"), &o3);
    // The order goes from three, one, two to one, two, three: the target index is the item's place
    // after the move.
    list.Move(0, 2);
    EXPECT_EQ(items(list),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(list.Objects(2), &o3);
    list.Exchange(0, 1);
    EXPECT_EQ(list.Objects(0), &o2);
    EXPECT_EQ(list[0], QStringLiteral("two"));
    EXPECT_EQ(list.IndexOfObject(&o1), 1);
    // Replacing the text leaves the object at that index attached.
    list.SetStrings(1, QStringLiteral("uno"));
    EXPECT_EQ(list.Objects(1), &o1);

    TStringList copy;
    copy.Add(QStringLiteral("gone"));
    // Assign discards "gone" and copies the object pointers along with the strings.
    copy.Assign(list);
    EXPECT_TRUE(copy.Equals(list));
    EXPECT_EQ(copy.Objects(2), &o3);
    list.Delete(0);
    EXPECT_EQ(list.IndexOfObject(&o2), -1);
}

TEST(StringList, IndexOfIsCaseInsensitiveByDefault)
{
    TStringList list;
    list.AddStrings(
        QStringList{QStringLiteral("Alpha"), QStringLiteral("Ёж"), QStringLiteral("beta")});
    EXPECT_EQ(list.IndexOf(QStringLiteral("ALPHA")), 0);
    EXPECT_EQ(list.IndexOf(QStringLiteral("ёЖ")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("gamma")), -1);
    // The setting affects the next search at once; the items need not be added again.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(QStringLiteral("ALPHA")), -1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("Alpha")), 0);
}

TEST(StringList, SortedListKeepsOrderAndHandlesDuplicates)
{
    TStringList list;
    list.AddStrings(
        QStringList{QStringLiteral("pear"), QStringLiteral("Apple"), QStringLiteral("fig")});
    // Turning the flag on sorts what is already there. From then on Add chooses the place itself
    // and returns it, so "banana" lands at 1, between "Apple" and "fig".
    list.SetSorted(true);
    EXPECT_EQ(items(list), (QStringList{QStringLiteral("Apple"), QStringLiteral("fig"),
                                        QStringLiteral("pear")}));
    EXPECT_EQ(list.Add(QStringLiteral("banana")), 1);
    EXPECT_EQ(list.Add(QStringLiteral("APPLE")), 0); // dupIgnore: the existing index
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOf(QStringLiteral("PEAR")), 3);
    int index = -1;
    EXPECT_FALSE(list.Find(QStringLiteral("cherry"), index));
    // A failed Find still sets index to where the string would go: after "Apple" and "banana",
    // before "fig".
    EXPECT_EQ(index, 2);

    list.SetDuplicates(dupError);
    try {
        list.Add(QStringLiteral("fig"));
        FAIL() << "duplicate accepted";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("String list does not allow duplicates"));
    }
    list.SetDuplicates(dupAccept);
    list.Add(QStringLiteral("FIG"));
    EXPECT_EQ(list.Count(), 5);
    // "fig" and "FIG" compare equal and now occupy 2 and 3; the search must return the first of
    // such a run, not whichever one it meets.
    EXPECT_EQ(list.IndexOf(QStringLiteral("fig")), 2);

    try {
        // Callers may not choose the place of a string in a sorted list, since that could break
        // the order Find relies on. SetStrings is refused below for the same reason.
        list.Insert(0, QStringLiteral("zzz"));
        FAIL() << "insert into a sorted list";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation not allowed on sorted list"));
    }
    EXPECT_THROW(list.SetStrings(0, QStringLiteral("x")), EListError);
}

TEST(StringList, CaseSensitiveSortPutsLowerCaseFirst)
{
    TStringList list;
    list.SetCaseSensitive(true);
    list.AddStrings(QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"),
                                QStringLiteral("A")});
    list.Sort();
    // Letters are compared first and case only breaks ties. Ordering by character code would give
    // A, B, a, b instead.
    EXPECT_EQ(items(list), (QStringList{QStringLiteral("a"), QStringLiteral("A"),
                                        QStringLiteral("b"), QStringLiteral("B")}));
}

TEST(StringList, CustomSort)
{
    TStringList list;
    list.AddStrings(QStringList{QStringLiteral("ccc"), QStringLiteral("a"), QStringLiteral("bb")});
    // The callback gets the list and two indexes, and a negative result puts i first. For "ccc"
    // and "a" it returns 1 - 3 = -2, so longer strings lead.
    list.CustomSort([](const TStringList &l, int i, int j) {
        return static_cast<int>(l[j].size() - l[i].size());
    });
    EXPECT_EQ(items(list),
              (QStringList{QStringLiteral("ccc"), QStringLiteral("bb"), QStringLiteral("a")}));
}

TEST(StringList, ChangeEventsWaitForTheLastEndUpdate)
{
    TStringList list;
    int changes = 0;
    int changing = 0;
    list.OnChange = [&](TObject *sender) {
        EXPECT_EQ(sender, &list);
        ++changes;
    };
    list.OnChanging = [&](TObject *) { ++changing; };
    list.Add(QStringLiteral("a"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(changing, 1);
    // Update blocks nest. The first EndUpdate merely closes the inner one, so changes stays at 1;
    // the second reports the Add and the Delete together as one change, and OnChanging has also
    // run just once for the block.
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add(QStringLiteral("b"));
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(changing, 2);
    list.SetCommaText(QStringLiteral("x,y,z")); // one change for the whole text
    EXPECT_EQ(changes, 3);
    list.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(changes, 3);
}

// ---- files and streams ----

TEST(StringList, SaveAndLoadInACodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("lines.txt"));
    TStringList list;
    list.AddStrings(QStringList{QStringLiteral("Имя=Пётр"), QStringLiteral("x")});
    list.SaveToFile(name);
    QFile f(name);
    // Opening without QIODevice::Text keeps Qt from translating line endings, so the CR LF pairs
    // are compared as stored.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xC8\xEC\xFF=\xCF\xB8\xF2\xF0\r\nx\r\n"));
    f.close();

    TStringList back;
    back.LoadFromFile(name);
    // The name is looked up in lower case, so this checks both the decoding and case folding of
    // Cyrillic letters.
    EXPECT_EQ(back.Values(QStringLiteral("имя")), QStringLiteral("Пётр"));

    TMemoryStream oem;
    list.SaveToStream(oem, 866);
    EXPECT_EQ(oem.Bytes(), QByteArray("\x88\xAC\xEF=\x8F\xF1\xE2\xE0\r\nx\r\n"));
    // Saving leaves the position at the end and loading starts at the current position, so without
    // this rewind there would be nothing to read.
    oem.SetPosition(0);
    TStringList fromOem;
    // The saved bytes carry no mark of their code page, so the reader has to pass the same number
    // as the writer.
    fromOem.LoadFromStream(oem, 866);
    EXPECT_TRUE(fromOem.Equals(list));

    // The file has to be opened before the list is cleared, or this failure would lose the two
    // lines.
    EXPECT_THROW(back.LoadFromFile(dir.filePath(QStringLiteral("missing.txt"))), EFOpenError);
    EXPECT_EQ(back.Count(), 2); // a failed load keeps the list
}

TEST(StringList, LoadFromStreamReadsFromThePosition)
{
    TMemoryStream s(QByteArray("skip\r\nkeep\r\n"));
    // "skip" and its CR LF take six bytes, so loading starts at "keep". A memory stream's
    // LoadFromStream differs: it takes the source from its beginning.
    s.SetPosition(6);
    TStringList list;
    list.LoadFromStream(s);
    EXPECT_EQ(items(list), QStringList{QStringLiteral("keep")});
}

} // namespace
