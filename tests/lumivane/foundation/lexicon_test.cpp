/*
 * Covers the two sources of interface text. The lexicon finds captions by number, from the
 * built-in texts or, once built-in mode is off, from a language table that falls back to them. The
 * dictionary translates by key text and answers the key itself when it has nothing better. Both
 * are shared objects reached through GetLexicon and GetDictionary, so the fixtures reset them
 * around each test.
 */
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class LexiconTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLexicon(); }
    // The command line is cleared as well, because the caption test sets it and it would otherwise
    // reach later tests.
    void TearDown() override
    {
        ResetLexicon();
        SetCommandLine(QStringList());
    }
};

struct TCaptionCase {
    int Number;
    const char *Text;
};

// Samples across the range, including the first number, 0, and the last, 415. Format signs such as
// %s and %0:s are returned unfilled.
TEST_F(LexiconTest, BuiltinTextsByNumber)
{
    const TCaptionCase cases[] = {
        {0, "Don't Ask Again"},
        {17, "Password"},
        {20, "Enter Password"},
        {39, "Import %s Files"},
        {71, "Cancel"},
        {72, "Close"},
        {102, "Folder - \"Period\""},
        {128, "New"},
        {169, "All Files|*.*"},
        {176, "Downloading from "},
        {229, "\"%s\" - Forbidden"},
        {232, "Cannot open %s. Your user name and password are not defined."},
        {257, "Editing"},
        {300, "Increase   Ctrl++"},
        {319, "1TtYy"},
        {324, "Filter Files (*%0:s)|*%0:s"},
        {352, "No"},
        {353, "Yes"},
        {371, "Examine %s Files"},
        {415, "All Linear Regressions"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LexiconText(c.Number), QString::fromUtf8(c.Text)) << c.Number;
}

TEST_F(LexiconTest, EveryNumberInRangeHasTextAndOthersNone)
{
    int nonEmpty = 0;
    for (int n = 0; n < kLexiconCaptionCount; ++n)
        nonEmpty += TLexicon::BuiltinText(n).isEmpty() ? 0 : 1;
    // The total equals the full range 0 to 415, so a single empty caption lowers it; 416 is the
    // first number without text.
    EXPECT_EQ(nonEmpty, 416);
    EXPECT_EQ(LexiconText(-1), QString());
    EXPECT_EQ(LexiconText(416), QString());
    EXPECT_EQ(TLexicon::BuiltinText(100000), QString());
}

TEST_F(LexiconTest, CaptionsWithoutTextOfTheirOwnAreFilledIn)
{
    // Trimming makes a caption of blanks count as missing.
    for (int n : {104, 105, 106, 355, 356, 357})
        EXPECT_FALSE(LexiconText(n).trimmed().isEmpty()) << n;
}

TEST_F(LexiconTest, BuiltinModeIgnoresTheLanguageTable)
{
    // The entry is present but must have no effect, since a reset lexicon is in built-in mode.
    GetLexicon()->LanguageTable().Add("72=Schliessen");
    EXPECT_EQ(LexiconText(72), "Close");
}

TEST_F(LexiconTest, LanguageTableReplacesByNumber)
{
    auto &table = GetLexicon()->LanguageTable();
    table.Add("71=Abbrechen");
    table.Add("72=");       // empty value: built-in text
    table.Add("71=Second"); // the first line of a name wins
    table.Add("7=Filtre");  // a number is matched whole: 7 is not 71
    // The table takes effect only from here on.
    GetLexicon()->SetBuiltinMode(false);
    EXPECT_EQ(LexiconText(71), "Abbrechen");
    EXPECT_EQ(LexiconText(72), "Close");
    EXPECT_EQ(LexiconText(7), "Filtre");
    EXPECT_EQ(LexiconText(73), "Close All"); // missing: built-in text
    // Neither the table nor the built-in texts know 500, so the result is empty.
    EXPECT_EQ(LexiconText(500), QString());
}

TEST_F(LexiconTest, CyrillicTableText)
{
    GetLexicon()->LanguageTable().Add(QString::fromUtf8("72=Закрыть"));
    GetLexicon()->SetBuiltinMode(false);
    EXPECT_EQ(LexiconText(72), QString::fromUtf8("Закрыть"));
}

TEST_F(LexiconTest, ImportAndExamineCaptionsUseTheProgramName)
{
    // The program name comes from the last part of the path, with the case adjusted: LUMIVANE
    // becomes Lumivane. The argument after it plays no part.
    SetCommandLine({"/opt/apps/LUMIVANE", "-x"});
    EXPECT_EQ(ImportFilesCaption(), "Import Lumivane Files");
    EXPECT_EQ(ExamineFilesCaption(), "Examine Lumivane Files");
    GetLexicon()->LanguageTable().Add("39=Files of %s to import");
    GetLexicon()->SetBuiltinMode(false);
    // A caption from the language table is a pattern too, so its %s is filled in the same way.
    EXPECT_EQ(ImportFilesCaption(), "Files of Lumivane to import");
}

class DictionaryTest : public ::testing::Test {
protected:
    // Drops the shared dictionary, so each test begins with an empty one.
    void SetUp() override { FreeDictionary(); }
    void TearDown() override { FreeDictionary(); }
};

TEST_F(DictionaryTest, EmptyDictionaryAnswersTheKey)
{
    EXPECT_EQ(GetDictionary()->Translate("TObject"), "TObject");
    EXPECT_EQ(GetDictionary()->Translate(""), "");
    EXPECT_EQ(GetDictionary()->UntitledText(), "Untitled");
}

TEST_F(DictionaryTest, TranslatesWithoutRegardToCase)
{
    TStringList table;
    // The table holds the awkward lines on purpose: a name repeated in another case, an empty
    // value, a Cyrillic name and a line without an equals sign. The last is no entry, so looking
    // it up answers the key.
    table.SetText(QString::fromUtf8("Untitled=Без имени\nEConvertError=Неверное значение\nEmpty=\n"
                                    "Без имени=Unnamed\nuntitled=Second\nno separator line\n"));
    GetDictionary()->Assign(table);
    struct {
        const char *Key;
        const char *Expected;
    } cases[] = {
        {"Untitled", "Без имени"},
        {"UNTITLED", "Без имени"}, // case-insensitive; the first line of a name wins
        {"econverterror", "Неверное значение"},
        {"Empty", "Empty"}, // an empty translation answers the key
        {"Unknown", "Unknown"},
        {"БЕЗ ИМЕНИ", "Unnamed"},         // Cyrillic names compare without regard to case too
        {"Two\r\nlines", "Two\r\nlines"}, // multi-line texts are never translated
        {"no separator line", "no separator line"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetDictionary()->Translate(QString::fromUtf8(c.Key)),
                  QString::fromUtf8(c.Expected))
            << c.Key;
    // UntitledText goes through the same table, with Untitled as its key.
    EXPECT_EQ(GetDictionary()->UntitledText(), QString::fromUtf8("Без имени"));
}

TEST_F(DictionaryTest, MultiLineKeyStaysEvenWhenStored)
{
    // Without this entry the test would prove nothing, because an unknown key is answered
    // unchanged anyway.
    GetDictionary()->Add("a\r\nb", "translated");
    EXPECT_EQ(GetDictionary()->Translate("a\r\nb"), "a\r\nb");
}

} // namespace
