/*
 * Checks free functions that work on strings and string lists: words and case, trimming, quoting,
 * splitting, name=value lists, INI sections, paths and URLs, bytes and RTF. Most tests run a table
 * of inputs and expected results through one loop and print the input when a row fails. There is
 * no fixture, so a test that changes the format settings puts them back itself, and the tests on
 * captions and truth words reset the lexicon first. Cyrillic rows check that case and positions
 * work on characters, and that conversion to bytes uses an 8-bit code page.
 */
#include "lumivane/foundation/str_utils.h"

#include "lumivane/foundation/lexicon.h"
#include "platform/classes/persistent.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Decodes a literal as UTF-8, so that one Cyrillic letter counts as one character in the expected
// positions.
QString U(const char *text)
{
    return QString::fromUtf8(text);
}

// Turns a list into a value that can be compared whole, which checks count, order and content in
// one step.
QStringList Lines(const TStrings &list)
{
    return list.ToStringList();
}

// ---- Words and case ----

TEST(StrUtilsTest, WordDelimiterSet)
{
    // Control characters such as tab, CR and 0x01 separate words just like blanks and punctuation
    // do.
    for (QChar c : U(" !\"'(),./:;<>?[\\]{}\t\r\n\x01\x1f"))
        EXPECT_TRUE(IsWordDelimiter(c)) << int(c.unicode());
    // Hyphen, underscore and the arithmetic signs count as parts of a word. The tests on whole
    // words and on case below depend on this.
    for (QChar c : U("aZ09#$%&*+-=^_`|~@\x7fжЁ"))
        EXPECT_FALSE(IsWordDelimiter(c)) << int(c.unicode());
    // Tested on its own because a zero character would end the literal passed to U.
    EXPECT_FALSE(IsWordDelimiter(QChar(0)));
}

// Positions count from 1, and 0 means not found. In "grid id" the match at 3 is refused because a
// letter stands before it, so the result is 6. An empty word is not found anywhere.
TEST(StrUtilsTest, WholeWordPos)
{
    struct {
        const char *Word, *Text;
        int Expected;
    } cases[] = {
        {"id", "grid id", 6},   {"id", "id_x", 0},        {"id", "(id)", 2}, {"id", "id", 1},
        {"id", "idid id", 6},   {"", "text", 0},          {"id", "", 0},     {"a", "a", 1},
        {"код", "мой код.", 5}, {"код", "кодекс код", 8}, {"x", "a-x x", 5}, // "-" belongs to words
    };
    for (const auto &c : cases)
        EXPECT_EQ(WholeWordPos(U(c.Word), U(c.Text)), c.Expected) << c.Word << " in " << c.Text;
}

// Without rwAll only the first whole word is replaced, and without rwIgnoreCase the case must
// match. The "id" inside "grid" and "idid" stays in each row.
TEST(StrUtilsTest, ReplaceWord)
{
    struct {
        const char *Text, *Word, *By;
        int Flags;
        const char *Expected;
    } cases[] = {
        {"id grid id", "id", "key", 0, "key grid id"},
        {"id grid id", "id", "key", rwAll, "key grid key"},
        {"ID grid Id", "id", "key", rwAll | rwIgnoreCase, "key grid key"},
        {"ID grid Id", "id", "key", rwAll, "ID grid Id"},
        {"idid id", "id", "k", rwAll, "idid k"},
        {"Поле поле", "поле", "x", rwAll | rwIgnoreCase, "x x"},
        {"a", "a", "", rwAll, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceWord(U(c.Text), U(c.Word), U(c.By), c.Flags), U(c.Expected)) << c.Text;
}

// FirstUpper raises the first letter after any blanks or bracket and lowers the rest.
// EachFirstUpper starts a new word after an apostrophe but not after a hyphen, in line with the
// delimiter set: "o'neil-smith" gives "O'Neil-smith". A run of blanks becomes a single underscore.
TEST(StrUtilsTest, CaseRules)
{
    struct {
        QString (*Function)(const QString &);
        const char *Input, *Expected;
    } cases[] = {
        {FirstUpper, "  hello WORLD", "  Hello world"},
        {FirstUpper, "", ""},
        {FirstUpper, "x", "X"},
        {FirstUpper, "(иван)", "(Иван)"},
        {EachFirstUpper, "o'neil-smith", "O'Neil-smith"},
        {EachFirstUpper, "иван петров", "Иван Петров"},
        {EachFirstUpper, "", ""},
        {ToCapitalizedIdentifier, "order line item", "OrderLineItem"},
        {ToUnderscoreIdentifier, "order   line item", "order_line_item"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.Function(U(c.Input)), U(c.Expected)) << c.Input;
}

// The position counts characters from 1 while the returned start counts from 0. In "hello world"
// position 5 is the "o" and gives start 0; position 11 is the final "d" and gives start 6.
TEST(StrUtilsTest, WordAtPos)
{
    struct {
        const char *Text;
        int Position;
        const char *Word;
        int Start;
    } cases[] = {
        {"hello world", 3, "hello", 0},
        {"hello world", 5, "hello", 0},
        {"hello world", 6, "world", 6}, // on the blank: only the run after it
        {"hello world", 11, "world", 6},
        {"привет мир", 9, "мир", 7},
        {"a", 1, "a", 0},
        {"", 1, "", 0},
    };
    for (const auto &c : cases) {
        int start = -1;
        EXPECT_EQ(WordAtPos(U(c.Text), c.Position, &start), U(c.Word))
            << c.Text << "@" << c.Position;
        // The start is compared only where a word is expected, so its value for an empty text is
        // left open.
        if (*c.Word) {
            EXPECT_EQ(start, c.Start) << c.Text << "@" << c.Position;
        }
    }
}

// ---- Character classes and trimming ----

TEST(StrUtilsTest, CharacterSets)
{
    QString text = "--a-b--";
    TrimLeftChars(text, "-");
    EXPECT_EQ(text, "a-b--");
    TrimRightChars(text, "-");
    EXPECT_EQ(text, "a-b");
    text = "xxaxx";
    TrimChars(text, "x");
    EXPECT_EQ(text, "a");
    // DeleteChars removes the characters wherever they stand, not just at the ends.
    text = "a1b2c3";
    DeleteChars(text, "123");
    EXPECT_EQ(text, "abc");
    text = "";
    TrimChars(text, "x");
    EXPECT_EQ(text, "");
}

// Some rows mark limits. A blank is added after a comma before a letter but not before a digit,
// and after a full stop only before a capital. PhoneDigits keeps a leading plus, which DigitsOnly
// drops. StripBracketSuffix leaves "Table12" alone because there is no bracket, and
// StripMenuNumber needs the "&" in front of the number. A name with nothing left after its prefix
// becomes "Unknown".
TEST(StrUtilsTest, TextFilters)
{
    struct {
        QString (*Function)(const QString &);
        const char *Input, *Expected;
    } cases[] = {
        {SweepSpaces, " a b  c ", "abc"},
        {ShrinkSpaces, "a   b  c", "a b c"},
        {ShrinkSpaces, "", ""},
        {SpaceAfterPunctuation, "End.Next,and.lower,1", "End. Next, and.lower,1"},
        {DigitsOnly, "+7 (912) 345-67", "791234567"},
        {PhoneDigits, "+7 (912) 345", "+7912345"},
        {PhoneDigits, "8 (912)", "8912"},
        {StripNumberSuffix, "Copy (2)", "Copy"},
        {StripNumberSuffix, "Table_12", "Table"},
        {StripNumberSuffix, "", ""},
        {StripBracketSuffix, "Copy (2)", "Copy"},
        {StripBracketSuffix, "Table12", "Table12"},
        {StripMenuNumber, "&1 data.zqm", "data.zqm"},
        {StripMenuNumber, "1 data.zqm", "1 data.zqm"},
        {FirstLine, "one\r\ntwo", "one"},
        {FirstLine, "one\ntwo", "one"},
        {FirstLine, "", ""},
        {NameWithoutPrefix, "TDatabus", "Databus"},
        {NameWithoutPrefix, "T", "Unknown"},
        {NameWithoutPrefix, "", "Unknown"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.Function(U(c.Input)), U(c.Expected)) << c.Input;
}

TEST(StrUtilsTest, ClassNameWithoutT)
{
    TPersistent object;
    EXPECT_EQ(ClassNameWithoutT(&object), "Persistent");
    EXPECT_EQ(ClassNameWithoutT(nullptr), "Unknown");
}

// The counter is raised before it is used and the caller keeps the new value: 1 becomes 2 for
// "Copy2", then 3 for "Node3". An old number suffix is removed first, so "Copy (1)" does not
// become "Copy (1)2".
TEST(StrUtilsTest, NextNumberedName)
{
    int counter = 1;
    EXPECT_EQ(NextNumberedName("Copy (1)", counter), "Copy2");
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(NextNumberedName("Node", counter), "Node3");
}

TEST(StrUtilsTest, FixDecimalSeparator)
{
    // The format settings are global, so they are saved here and put back at the end. The checks
    // between use EXPECT, which lets a failed one still reach the restoring line.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // Both a point and a comma turn into the current separator, so a text with mixed separators
    // comes out uniform.
    EXPECT_EQ(FixDecimalSeparator("1.5;2,5"), "1,5;2,5");
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(FixDecimalSeparator("1,5;2.5"), "1.5;2.5");
    FormatSettings() = saved;
}

TEST(StrUtilsTest, LayoutOfTexts)
{
    // Limit 0 means no limit. CR LF counts as one break and gives one blank, as a lone CR or LF
    // does.
    EXPECT_EQ(OneLineText("  a\r\nb\rc\nd  ", 0), "a b c d");
    EXPECT_EQ(OneLineText("abcdef", 3), "abc");
    EXPECT_EQ(CountTrailingBlanks("ab  "), 2);
    EXPECT_EQ(CountTrailingBlanks(""), 0);
    // Three blanks are to be shared out; the odd one goes to the right, giving one before and two
    // after.
    EXPECT_EQ(AlignText("ab", atCenter, 5), " ab  ");
    EXPECT_EQ(AlignText("ab", atLeft, 5), "ab   ");
    EXPECT_EQ(AlignText("ab", atRight, 5), "   ab");
    EXPECT_EQ(AlignText("abcdef", atLeft, 3), "abc");
    // The width is capped at 255, so asking for 300 still gives 255 characters.
    EXPECT_EQ(AlignText("a", atLeft, 300).size(), 255);
    // The blanks at the ends go first, then the limit of 6 has to cover the dots: three letters
    // and three dots.
    EXPECT_EQ(EllipsizeText("  abcdefgh  ", 6), "abc...");
    EXPECT_EQ(EllipsizeText("abc", 6), "abc");
    // The padding is the character with code 0, not the digit, which the next check makes
    // explicit. A text already longer than the size is not cut.
    EXPECT_EQ(ZeroPad("ab", 4), QString("ab") + QChar(0) + QChar(0));
    EXPECT_NE(ZeroPad("ab", 4), "ab00");
    EXPECT_EQ(ZeroPad("abcd", 2), "abcd");
    TStringList pieces;
    // The last piece is filled up with zero characters to the full length, so 7 characters in
    // pieces of 3 give "g" and two zeros at the end.
    ChopText(pieces, "abcdefg", 3);
    EXPECT_EQ(Lines(pieces), QStringList({"abc", "def", QString("g") + QChar(0) + QChar(0)}));
    // The list still holds the pieces from the call above, so a count of 0 shows that it is
    // cleared even when there is nothing to cut.
    ChopText(pieces, "abc", 0);
    EXPECT_EQ(pieces.Count(), 0);
    ChopText(pieces, "", 3);
    EXPECT_EQ(pieces.Count(), 0);
}

TEST(StrUtilsTest, Captions)
{
    // The words "New" and "Editing" expected below depend on the lexicon, so it has to be in its
    // initial state.
    ResetLexicon();
    struct {
        const char *Input, *Expected;
    } plain[] = {
        {"&Save", "Save"},
        {"Save &As...", "Save As"},
        {"Saved.", "Saved."},
        {"R&&D", "R&D"},
        {"", ""},
        {"&", ""},
        {"..", ""},
    };
    // A single "&" marks an accelerator and is dropped, while "&&" stands for one real "&". Two or
    // three dots at the end go; a single full stop stays.
    for (const auto &c : plain) EXPECT_EQ(PlainCaption(c.Input), c.Expected) << c.Input;
    EXPECT_EQ(MakeEditCaption("&Orders", true), "Orders - New");
    EXPECT_EQ(MakeEditCaption("&Orders", false), "Orders - Editing");
    EXPECT_EQ(CaptionWithShortCut("&Close", "Ctrl+W"), "Close (Ctrl+W)");
    // With one part missing the other stands alone, without brackets.
    EXPECT_EQ(CaptionWithShortCut("", "Ctrl+W"), "Ctrl+W");
    EXPECT_EQ(CaptionWithShortCut("&Close", ""), "Close");
    EXPECT_EQ(CaptionWithAltF4("E&xit"), "Exit (Alt+F4)");
}

// ---- Quoting and joining ----

TEST(StrUtilsTest, Quoting)
{
    EXPECT_EQ(EncloseInQuotes("a"), "\"a\"");
    EXPECT_EQ(EncloseInBrackets("a"), "[a]");
    EXPECT_EQ(EncloseInBlanks("a"), " a ");
    EXPECT_EQ(EncloseInParens("a"), "(a)");
    EXPECT_EQ(QuoteIfUnquoted("a b"), "\"a b\"");
    EXPECT_EQ(QuoteIfUnquoted("\"a\""), "\"a\"");
    // An empty text stays empty and does not turn into a pair of quotes.
    EXPECT_EQ(QuoteIfUnquoted(""), "");
    // Quotes already inside the text are doubled, so that DequoteStr can tell them from the
    // closing one.
    EXPECT_EQ(QuoteIfBlanks("say \"hi\" now"), "\"say \"\"hi\"\" now\"");
    EXPECT_EQ(QuoteIfBlanks("plain"), "plain");
    // Nested quotes of both kinds are removed, not just the outer pair.
    EXPECT_EQ(TrimQuotes("'\"a\"'"), "a");
    QString text = "\"x\"";
    TrimQuotesInPlace(text);
    EXPECT_EQ(text, "x");
    // Reading ends at the closing quote, so " tail" is dropped, and a doubled quote inside gives
    // one.
    EXPECT_EQ(DequoteStr("\"a \"\"b\"\" c\" tail"), "a \"b\" c");
    // A quote that does not open the text gives an empty result, whereas a text without any quote
    // comes back unchanged.
    EXPECT_EQ(DequoteStr("x\"y\""), "");
    EXPECT_EQ(DequoteStr("plain"), "plain");
    EXPECT_EQ(DequoteStr("'it''s'", QLatin1Char('\'')), "it's");
}

// A separator is placed only between two parts that have content, so the first append to an empty
// text adds none and an empty part leaves no double separator.
TEST(StrUtilsTest, Joining)
{
    QString text;
    AppendWithSep(text, "a", ",");
    AppendWithSep(text, "", ",");
    AppendWithSep(text, "b", ",");
    EXPECT_EQ(text, "a,b");
    PrependWithSep(text, "z", ";");
    EXPECT_EQ(text, "z;a,b");
    QString condition;
    AppendAnd(condition, "A=1");
    AppendAnd(condition, "B=2");
    // The parts are joined without brackets. A caller who needs "or" to apply to a single part has
    // to bracket that part.
    AppendOr(condition, "C=3");
    EXPECT_EQ(condition, "A=1 and B=2 or C=3");
    // The index is 0 for "and", 1 for "or" and -1 for anything else, without regard to case.
    EXPECT_EQ(LogicalOpIndex("and"), 0);
    EXPECT_EQ(LogicalOpIndex("Or"), 1);
    EXPECT_EQ(LogicalOpIndex("xor"), -1);
    EXPECT_EQ(JoinStrings({"Main", "Locale"}), "Main,Locale");
    TStringList lines;
    lines.SetText("a\n\nb\n");
    EXPECT_EQ(JoinLines(lines, "; "), "a; b");
    // Each address goes on a line of its own. The tab after the line break marks a continuation,
    // as in a folded mail header.
    EXPECT_EQ(AngleAddressList("a@x.org;b@y.org"), "<a@x.org>,\r\n\t<b@y.org>");
}

TEST(StrUtilsTest, TextMeansTrue)
{
    ResetLexicon();
    for (const char *yes : {"1", "True", "t", "Yes", "y"}) EXPECT_TRUE(TextMeansTrue(yes)) << yes;
    // The text is not trimmed, so " y" does not count as true, and neither does an empty text.
    for (const char *no : {"0", "False", "no", "", " y"}) EXPECT_FALSE(TextMeansTrue(no)) << no;
}

// Cyrillic letters are written as one byte each, not as UTF-8, followed by CR LF. The expected
// bytes hold a single line end, so an empty text writes nothing, not even a line break.
TEST(StrUtilsTest, WriteStreamLine)
{
    TMemoryStream stream;
    WriteStreamLine(stream, U("строка"));
    WriteStreamLine(stream, "");
    EXPECT_EQ(stream.Bytes(), QByteArray("\xF1\xF2\xF0\xEE\xEA\xE0\r\n"));
}

// ---- Splitting ----

TEST(StrUtilsTest, Splitting)
{
    TStringList list;
    SplitListText(list, "a,b;;c\r\nd,");
    EXPECT_EQ(Lines(list), QStringList({"a", "b", "c", "d"}));
    // Each character of the last argument is a delimiter of its own; "-+" is not searched for as a
    // pair.
    SplitByCharSet(list, "1-2+3", "-+");
    EXPECT_EQ(Lines(list), QStringList({"1", "2", "3"}));
    SplitByCharString(list, "", "-");
    EXPECT_EQ(list.Count(), 0);
    SplitAtPlus(list, "Ctrl+Shift+F1");
    EXPECT_EQ(Lines(list), QStringList({"Ctrl", "Shift", "F1"}));
    EXPECT_EQ(Lines(*SplitAtDots("a..b.c")), QStringList({"a", "b", "c"}));
    EXPECT_EQ(Lines(*SplitAtBars("Excel|*.xls||")), QStringList({"Excel", "*.xls"}));
    EXPECT_EQ(Lines(*NewSplitListText("x;y")), QStringList({"x", "y"}));
    EXPECT_EQ(Lines(*NewSplitByCharSet("x y", " ")), QStringList({"x", "y"}));
    EXPECT_EQ(Lines(*SplitDateTimeText("31.12.2024 23:59")),
              QStringList({"31", "12", "2024", "23", "59"}));
    // The length is given because the data contains zero bytes: 4 for "one", 4 for "two", 1 for
    // the empty string and 6 for "three" make 15. The empty string ends the list, so "three" is
    // not read.
    MultiSzToStrings(list, QByteArray("one\0two\0\0three\0", 15));
    EXPECT_EQ(Lines(list), QStringList({"one", "two"}));
}

// The text is split at the first delimiter and both sides are trimmed, so "a=b=c" gives "a" and
// "b=c". When nothing is split, the left side receives the whole text and the right side is
// emptied.
TEST(StrUtilsTest, SplitAtDelimiter)
{
    struct {
        const char *Text, *Delimiter;
        bool Found;
        const char *Left, *Right;
    } cases[] = {
        {" name = value ", "=", true, "name", "value"},
        {"=value", "=", false, "=value", ""}, // at position 1: not found
        {"novalue", "=", false, "novalue", ""},
        {"a=b=c", "=", true, "a", "b=c"},
        {"", "=", false, "", ""},
    };
    for (const auto &c : cases) {
        QString left, right;
        EXPECT_EQ(SplitAtDelimiter(c.Text, c.Delimiter, left, right), c.Found) << c.Text;
        EXPECT_EQ(left, c.Left) << c.Text;
        EXPECT_EQ(right, c.Right) << c.Text;
    }
    QString left, right;
    // This variant keeps the blanks on both sides, unlike SplitAtDelimiter.
    EXPECT_TRUE(SplitAtFirstDelimiter(" a = b ", "=", left, right));
    EXPECT_EQ(left, " a ");
    EXPECT_EQ(right, " b ");
    EXPECT_EQ(LeftOfDelimiter("k: v", ":"), "k");
    EXPECT_EQ(RightOfDelimiter("k: v", ":"), "v");
    EXPECT_EQ(RightOfDelimiter("kv", ":"), "");
}

// The two functions differ on duplicates. SubtractListText removes one match for each item given,
// so the second "a" stays, while RemoveListItem removes every match, so "A;A;B" without "A" is
// "B". Both ignore case, and RemoveListItem also ignores blanks around an item.
TEST(StrUtilsTest, ListTextArithmetic)
{
    QString listText = "A;b;C;a";
    SubtractListText("a,c", listText);
    EXPECT_EQ(listText, "b;a"); // first match only, without regard to case
    struct {
        const char *List, *Item, *Expected;
    } cases[] = {
        {"BA;C", "A", "BA;C"}, // whole items only
        {"A;B;C", "b", "A;C"}, {"A;A;B", "A", "B"}, {"A; B ;C", "B", "A;C"},
        {"A", "A", ""},        {"", "A", ""},       {"Поле;поле2", "ПОЛЕ", "поле2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoveListItem(U(c.List), U(c.Item)), U(c.Expected)) << c.List << " - " << c.Item;
}

// ---- Lists of lines ----

TEST(StrUtilsTest, NameValueLists)
{
    TStringList list;
    // Holds the awkward cases on purpose: a value without a name, a line without "=", and the
    // value 2 under two names. The steps below shorten this list, so their order matters.
    list.SetText("Alpha=1\nbeta=2\n=orphan\nplain\nGamma=2\n");
    // Only the first "=" separates; later ones belong to the value.
    EXPECT_EQ(ValueOfPair("a=b=c"), "b=c");
    EXPECT_EQ(ValueOfPair("abc"), "");
    TStringList names, values;
    ListNames(list, names);
    // The line without a name is left out here but its value is kept below. The two lists
    // therefore have 4 and 5 items and cannot be matched by index.
    EXPECT_EQ(Lines(names), QStringList({"Alpha", "beta", "plain", "Gamma"}));
    ListValues(list, values);
    EXPECT_EQ(Lines(values), QStringList({"1", "2", "orphan", "", "2"}));
    QString found;
    EXPECT_TRUE(FindValueByName(list, "BETA", found));
    EXPECT_EQ(found, "2");
    EXPECT_FALSE(FindValueByName(list, "delta", found));
    // "beta" and "Gamma" both have the value 2; the first one in the list is returned.
    EXPECT_TRUE(FindNameByValue(list, "2", found));
    EXPECT_EQ(found, "beta");
    // Looks for a line whose name occurs inside the given text, ignoring case. The empty name of
    // "=orphan" occurs in any text, so it must be passed over, or "orphan" would be returned here.
    EXPECT_EQ(FindValueByContainedKey(list, "the gamma ray"), "2");
    EXPECT_EQ(FindValueByContainedKey(list, "nothing"), "");
    // Of the two lines with the value 2 the later one goes, which is why "beta=2" is still there
    // at the end.
    DeleteLastValue(list, "2");
    EXPECT_EQ(list.IndexOf("Gamma=2"), -1);
    EXPECT_TRUE(DeleteName(list, "alpha"));
    EXPECT_FALSE(DeleteName(list, "alpha"));
    EXPECT_TRUE(DeleteString(list, "plain"));
    EXPECT_EQ(Lines(list), QStringList({"beta=2", "=orphan"}));
}

TEST(StrUtilsTest, LineLists)
{
    TStringList list;
    // Gives seven lines, indexes 0 to 6. " b" is at 4, and the line at 5 holds two blanks: it
    // counts as blank for LastNonBlankIndex but not as empty for the functions below.
    list.SetText("\n\n a \n\n b\n  \n\n");
    EXPECT_EQ(LastNonBlankIndex(list), 4);
    EXPECT_EQ(Lines(*NewTrimmedList(list)), QStringList({"a", "b"}));
    // Removes empty lines at both ends only, so the one between " a " and " b" stays until
    // DeleteEmptyLines.
    TrimEmptyLines(list);
    EXPECT_EQ(Lines(list), QStringList({" a ", "", " b", "  "}));
    DeleteEmptyLines(list);
    EXPECT_EQ(Lines(list), QStringList({" a ", " b", "  "}));
    TStringList empty;
    EXPECT_EQ(LastNonBlankIndex(empty), -1);

    TStringList a, b;
    a.SetText("x\ny\nz\n");
    b.SetText("x\ny\nq\n");
    EXPECT_EQ(CommonPrefixCount(a, b), 2);
    // The number is right-aligned in five characters, which keeps the texts in line as the numbers
    // grow.
    NumberLines(a, ":");
    EXPECT_EQ(Lines(a), QStringList({"    1: x", "    2: y", "    3: z"}));
    // The separating word is found without regard to case and removed, and each further part is
    // indented by three more blanks. The blank that followed the word remains, so "two" has 3 + 1
    // = 4 in front and "three" has 6 + 1 = 7.
    SplitToIndentedLines(a, "one AND two and three", "and");
    EXPECT_EQ(Lines(a), QStringList({"one ", "    two ", "       three"}));

    int index = 0, position = 0;
    b.SetText("alpha\nBeta gamma\n");
    // The line index counts from 0 and the position in the line from 1, so "gamma" in "Beta gamma"
    // is at 6. When nothing is found both become -1.
    EXPECT_TRUE(FindTextInList(b, "GAMMA", true, 0, index, position));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(position, 6);
    EXPECT_FALSE(FindTextInList(b, "GAMMA", false, 0, index, position));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(position, -1);
    EXPECT_FALSE(FindTextInList(b, "alpha", false, 1, index, position));
}

TEST(StrUtilsTest, ObjectLists)
{
    // Made-up addresses that do not point to objects. They serve only for comparison, so nothing
    // in this test may dereference or delete them.
    TObject *one = reinterpret_cast<TObject *>(0x10);
    TObject *two = reinterpret_cast<TObject *>(0x20);
    TStringList list, other;
    list.AddObject("a", one);
    list.AddObject("b", two);
    list.AddObject("c", nullptr);
    other.AddObject("x", two);
    // Lines are matched by their object and not by their text: "b" goes because it shares an
    // object with "x". A line without an object stays.
    DeleteByObjects(list, other);
    EXPECT_EQ(Lines(list), QStringList({"a", "c"}));
    QList<const void *> pointers;
    // The result is the index of the pointer, whether it was just added or already there. Null is
    // refused with -1.
    EXPECT_EQ(ListAddOnce(pointers, one), 0);
    EXPECT_EQ(ListAddOnce(pointers, two), 1);
    EXPECT_EQ(ListAddOnce(pointers, one), 0);
    EXPECT_EQ(ListAddOnce(pointers, nullptr), -1);
    EXPECT_EQ(pointers.size(), 2);
}

TEST(StrUtilsTest, IniSections)
{
    TStringList ini;
    ini.SetText("[First]\na=1\n; comment=x\n[Second]\nb=2\nc=3\n[Third]\nd=4\n");
    QStringList visited;
    // The callback gets the section's index, name and lines, without the comment line. Setting
    // stop ends the walk after the current section, so "Third" is not visited and the index of
    // "Second", 1, is returned.
    const int last = ForEachIniSection(
        ini, [&](int index, const QString &name, const TStrings &lines, bool &stop) {
            visited << QString("%1:%2:%3").arg(index).arg(name).arg(lines.ToStringList().join(','));
            stop = name == "Second";
        });
    EXPECT_EQ(visited, QStringList({"0:First:a=1", "1:Second:b=2,c=3"}));
    EXPECT_EQ(last, 1);

    QTemporaryDir dir;
    const QString file = dir.filePath("test.ini");
    // The file does not exist yet; reading from it gives an empty text, not an error.
    EXPECT_EQ(ReadIniSection(file, "Any"), "");
    WriteIniSection(file, "Main", "x=1\ny=2");
    WriteIniSection(file, "Other", "z=3");
    EXPECT_EQ(ReadIniSection(file, "main"), "x=1\r\ny=2\r\n");
    // Writing replaces the whole section, so "y=2" is gone afterwards, while the section "Other"
    // has to stay as it was.
    WriteIniSection(file, "Main", "x=5");
    EXPECT_EQ(ReadIniSection(file, "Main"), "x=5\r\n");
    EXPECT_EQ(ReadIniSection(file, "Other"), "z=3\r\n");
    WriteIniSection(file, "Main", "");
    EXPECT_EQ(ReadIniSection(file, "Main"), "");
    EXPECT_EQ(ReadIniSection(file, "Other"), "z=3\r\n");
}

// N counts the pairs of description and pattern from 1, and a number out of range falls back to
// the first pair. Of several patterns in a pair the first one counts, so "*.htm;*.html" gives
// "htm". "*.*" names no extension and gives an empty result.
TEST(StrUtilsTest, FilterIndexExtension)
{
    struct {
        const char *Filter;
        int N;
        const char *Expected;
    } cases[] = {
        {"Lumivane Files (*.zqm)|*.zqm", 1, "zqm"}, // not "zqm)" from the description
        {"Lumivane Files (*.zqm)|*.zqm|Lumivane Files (*.zqx)|*.zqx", 2, "zqx"},
        {"Lumivane Files (*.zqm)|*.zqm|Lumivane Files (*.zqx)|*.zqx", 3,
         "zqm"}, // out of range: first
        {"Lumivane Files (*.zqm)|*.zqm|Lumivane Files (*.zqx)|*.zqx", 0, "zqm"},
        {"Internet Files|*.htm;*.html|XML|*.xml", 1, "htm"},
        {"All Files|*.*", 1, ""},
        {"no pattern", 1, ""},
        {"", 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FilterIndexExtension(c.Filter, c.N), c.Expected) << c.Filter << " #" << c.N;
}

// ---- Paths, URLs and kinds of text ----

TEST(StrUtilsTest, Paths)
{
    // Separators at the joint are replaced by a single "/", while those inside the folder part are
    // left as they are. An empty folder adds no separator, so the name stays relative.
    EXPECT_EQ(FullFileName("C:\\a\\", "\\b.txt"), "C:\\a/b.txt");
    EXPECT_EQ(FullFileName("/a/", "/b.txt"), "/a/b.txt");
    EXPECT_EQ(FullFileName("", "b.txt"), "b.txt");
    EXPECT_EQ(JoinUrlPath("http://h/a/", "/b"), "http://h/a/b");
    // A separator at the end makes no difference, but upper and lower case do.
    EXPECT_TRUE(SameFolderName("/a/b", "/a/b/"));
    EXPECT_FALSE(SameFolderName("/a/b", "/a/B"));
    struct {
        const char *Text;
        bool Folder;
    } folders[] = {
        {"/usr", true},      {"C:\\x", true},  {"..\\x", true},     {"./x", true},
        {"$ExePath$", true}, {"%HOME%", true}, {"data.zqm", false}, {"", false},
    };
    // The text alone decides, and the disk is not needed for these rows: a path separator or a
    // name enclosed in "$" or "%" marks a folder, and a bare file name does not.
    for (const auto &c : folders) EXPECT_EQ(IsFolderName(c.Text), c.Folder) << c.Text;
    EXPECT_TRUE(IsDriveRoot("C:\\"));
    EXPECT_TRUE(IsDriveRoot("/"));
    EXPECT_FALSE(IsDriveRoot("C:\\a"));
}

TEST(StrUtilsTest, Urls)
{
    // The scheme is matched without regard to case, and three parts must follow it; two are not
    // enough.
    EXPECT_TRUE(IsBlobUrl("BLOB://a/b/c"));
    EXPECT_FALSE(IsBlobUrl("blob://a/b"));
    QString path, record, blob, name;
    // The last path part is the record and what stands before it is the path. After the bars come
    // the name and then the blob, but the parameters take the blob before the name.
    EXPECT_TRUE(ParseBlobUrl("blob://data/docs/letter1|Title|Body", path, record, blob, name));
    EXPECT_EQ(path, "data/docs");
    EXPECT_EQ(record, "letter1");
    EXPECT_EQ(name, "Title");
    EXPECT_EQ(blob, "Body");
    // Backslashes separate as well. Without the parts after the bars, the defaults "Name" and
    // "Blob" are filled in.
    EXPECT_TRUE(ParseBlobUrl("blob://data\\docs\\letter1", path, record, blob, name));
    EXPECT_EQ(name, "Name");
    EXPECT_EQ(blob, "Blob");
    EXPECT_FALSE(ParseBlobUrl("blob://docs/letter1|x", path, record, blob, name));

    EXPECT_TRUE(IsHttpUrl("HTTPS://x"));
    EXPECT_FALSE(IsHttpUrl("ftp://x"));
    QString host, urlPath, file;
    // The path has no leading slash and includes the file name, which is also returned by itself.
    SplitUrl("http://example.org/dir/sub/file.zqm", host, urlPath, file);
    EXPECT_EQ(host, "example.org");
    EXPECT_EQ(urlPath, "dir/sub/file.zqm");
    EXPECT_EQ(file, "file.zqm");
    EXPECT_EQ(UrlOrPathFileName("https://h/x/y.zqm"), "y.zqm");
    EXPECT_EQ(UrlOrPathFileName("/data/z.zqm"), "z.zqm");
}

TEST(StrUtilsTest, KindsOfText)
{
    struct {
        const char *Text;
        bool Expected;
    } mails[] = {
        {"a@b.c", true}, {"@b.cd", false}, {"a@.bc", false},        {"a@bc.", false},
        {"a@b", false},  {"", false},      {"иван@почта.рф", true},
    };
    // The rows require text before the "@" and, after it, a dot that is neither the first nor the
    // last character. Letters need not be Latin.
    for (const auto &c : mails) EXPECT_EQ(IsEMailAddress(U(c.Text)), c.Expected) << c.Text;
    EXPECT_TRUE(IsCellPhone("+79123456789"));
    EXPECT_TRUE(IsCellPhone("89123456789"));
    EXPECT_FALSE(IsCellPhone("8912345"));
    // This one has the right length, so it is the letter at the end that makes it fail.
    EXPECT_FALSE(IsCellPhone("+7912345678x"));
    EXPECT_TRUE(IsNotCommentLine("  code"));
    EXPECT_FALSE(IsNotCommentLine("  // note"));
    // A blank line counts as no code, so callers can skip it together with comment lines.
    EXPECT_FALSE(IsNotCommentLine(""));
    EXPECT_TRUE(IsRtfText("{\\rtf1\\ansi}"));
    // The digit after "rtf" is part of the signature that is looked for.
    EXPECT_FALSE(IsRtfText("{\\rtf}"));
    EXPECT_TRUE(IsNumberText("12.5"));
    EXPECT_FALSE(IsNumberText("12,5x"));
    EXPECT_FALSE(IsNumberText(""));
    TFormatSettings saved = FormatSettings();
    // Fixes the order to month, day, year and the month names to English; otherwise the checks
    // below would depend on the system's settings.
    FormatSettings() = TFormatSettings::Invariant();
    EXPECT_TRUE(IsDateTimeText("12/31/2024"));
    EXPECT_FALSE(IsDateTimeText("not a date"));
    EXPECT_EQ(MonthFromText("march"), 3);
    EXPECT_EQ(MonthFromText("12"), 12);
    EXPECT_EQ(MonthFromText("13"), -1);
    // Only the full month name or a number from 1 to 12 is accepted.
    EXPECT_EQ(MonthFromText("Mar"), -1);
    FormatSettings() = saved;
}

// ---- Bytes and hexadecimal ----

TEST(StrUtilsTest, HexAndBytes)
{
    // Each character becomes one byte of the 8-bit code page and then two hexadecimal digits, so
    // the Cyrillic letter gives FF.
    EXPECT_EQ(StrToHex(U("Aя")), "41FF");
    // Lower case digits are accepted, and the odd digit at the end has no partner and is ignored.
    EXPECT_EQ(HexToStr("41ff4"), U("Aя"));
    EXPECT_EQ(HexToStr(""), "");
    EXPECT_THROW(HexToStr("4G"), EConvertError);
    // The length is given because the first byte is zero and would otherwise end the data.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\xAB", 2)), "00AB");
    // The position counts from 1, and a position past the end gives 0 instead of an error.
    EXPECT_EQ(StrByteAt(U("aя"), 2), 0xFF);
    EXPECT_EQ(StrByteAt("a", 2), 0);
    // The high byte comes first, so the hexadecimal text reads like the number itself.
    EXPECT_EQ(StrToHex(WordToBytes(0x4142)), "4142");
    EXPECT_EQ(StrToHex(IntToBytes(0x41424344)), "41424344");
    EXPECT_EQ(DWordToBytes(0x41424344), IntToBytes(0x41424344));
    EXPECT_EQ(BytesToInt64(IntToBytes(0x41424344)), 0x41424344u);
    EXPECT_EQ(BytesToInt64(""), 0u);
}

// Digits are weighted 3, 1, 3 and so on from the right, which makes the same rule work for 12 and
// for 11 digits. For the first number the sum is 3 * 23 + 20 = 89, and 1 is missing to the next
// ten. For the second it is 3 * 14 + 16 = 58, which leaves 2. An empty text has the sum 0 and
// gives 0, not 10.
TEST(StrUtilsTest, Modulo10CheckDigit)
{
    EXPECT_EQ(Modulo10CheckDigit("400638133393"), 1); // EAN-13 4006381333931
    EXPECT_EQ(Modulo10CheckDigit("03600029145"), 2);  // UPC-A 036000291452
    EXPECT_EQ(Modulo10CheckDigit(""), 0);
    EXPECT_THROW(Modulo10CheckDigit("12a"), EConvertError);
}

// A single value replaces each mark, an integer as hexadecimal with at least two digits, so 10
// becomes "0A"; Null leaves the text alone. An array gives one element to each mark in turn: 255
// goes in as "FF", then the text "?" goes in and is not taken for a new mark, and the third mark
// stays because the array is used up.
TEST(StrUtilsTest, SubstituteVariantValues)
{
    EXPECT_EQ(SubstituteVariantValues("a ? b ?", "?", Variant::Null()), "a ? b ?");
    EXPECT_EQ(SubstituteVariantValues("a ? b ?", "?", Variant(10)), "a 0A b 0A");
    EXPECT_EQ(SubstituteVariantValues("a ? b ?", "?", Variant(QString("x"))), "a x b x");
    EXPECT_EQ(
        SubstituteVariantValues("? ? ?", "?", VarArrayOf({Variant(255), Variant(QString("?"))})),
        "FF ? ?");
}

// ---- RTF ----

TEST(StrUtilsTest, RtfToPlainText)
{
    // Mixes what must disappear with what must stay: the font table and the group starting with
    // "\*" are skipped whole, and formatting words leave no text. The paragraph marks add nothing
    // either, so "world" and "Caf" end up side by side. The byte e9 is read in the Cyrillic code
    // page.
    const QString rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\par Hello \\b world\\b0\\par "
                        "{\\*\\generator skip me}Caf\\'e9}";
    EXPECT_EQ(RtfToPlainText(rtf), U("Hello worldCafй"));
    struct {
        const char *Rtf;
        int Maximum;
        const char *Expected;
    } cases[] = {
        {"a\\\\b\\{c\\}", 0, "a\\b{c}"},
        {"x\\cell y", 0, "x y"}, // a cell ends with a blank before the next text
        {"abcdef", 3, "abc"},
        {"a\r\nb", 0, "a b"},    // one blank for a line break
        {"\\'e0\\'E1", 0, "аб"}, // bytes of the 8-bit code page
        {"{\\listtext 1.}item", 0, "item"},
        {"", 0, ""},
    };
    // A maximum of 0 means no limit; otherwise it counts characters of the resulting text, not of
    // the RTF source.
    for (const auto &c : cases)
        EXPECT_EQ(RtfToPlainText(U(c.Rtf), c.Maximum), U(c.Expected)) << c.Rtf;
    // Braces alone do not make a text RTF. Without the signature it is returned unchanged.
    EXPECT_EQ(PlainTextOf("plain {text}"), "plain {text}");
    EXPECT_EQ(PlainTextOf("{\\rtf1\\ansi\\par Hi}"), "Hi");
}

TEST(StrUtilsTest, MemoDisplayText)
{
    EXPECT_EQ(MemoDisplayText("  line1\r\nline2", 8, false, "...", true), "line1...");
    // The last argument decides what a line break becomes: a blank when it is true, a single LF
    // when it is false, as the next check shows.
    EXPECT_EQ(MemoDisplayText("a\r\nb", 10, false, "...", true), "a b");
    EXPECT_EQ(MemoDisplayText("a\r\nb", 10, false, "...", false), "a\nb");
    EXPECT_EQ(MemoDisplayText("", 10, false, "...", true), "");
    // The limit applies to the text without its RTF codes, and the mark for a shortened text is
    // added on top: three characters and "~" make four.
    EXPECT_EQ(MemoDisplayText("{\\rtf1\\ansi\\par Hello}", 3, true, "~", false), "Hel~");
}

} // namespace
