/*
 * Checks the spelling dialog, the speller that runs it and the services that hand the speller out,
 * against a tiny dictionary written to a temporary folder. The fixture points the dictionary code
 * at that folder and installs the message double, then puts both back. CheckText and CheckGrammar
 * block while their dialog is up, so TDialogUser has to be started first: its timer fires inside
 * the dialog's own event loop and presses the buttons from there. Tests that install the spelling
 * services also empty the shared IntegrationServices slots at their end.
 */
#include "lumivane/spelling_gui/word_speller.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/spelling_gui/spell_dialog.h"
#include "lumivane/spelling_gui/spell_dictionary.h"
#include "tests/platform/rtl/qt_print.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A dictionary of a few words, made by the test.
void WriteDictionary(const QString &folder, const QString &name, const QStringList &words)
{
    // A dictionary is a pair of files with the same base name, and both are needed to open it. A
    // failed ASSERT here leaves this function but not the test that called it.
    QFile aff(folder + QLatin1Char('/') + name + QStringLiteral(".aff"));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly));
    // The SET line makes the Cyrillic words of the language test readable, and the TRY letters are
    // the ones tried when suggestions are built.
    aff.write("SET UTF-8\nTRY esiarntolcdugmphbyfvkwzESIARNTOLCDUGMPHBYFVKWZ'\n");
    aff.close();
    QFile dic(folder + QLatin1Char('/') + name + QStringLiteral(".dic"));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    // The first line of a .dic file is the number of words, 7 for kWords, followed by one word on
    // each line.
    dic.write(QByteArray::number(words.size()) + '\n' + words.join(QLatin1Char('\n')).toUtf8() +
              '\n');
}

// The misspellings in the tests (sta, teh, dgo, ctt) are each one small slip away from a word in
// this list, so a suggestion can be found.
const QStringList kWords = {"the", "cat", "sat", "on", "mat", "a", "dog"};

/// Plays the user at the spelling dialog: each step runs on the dialog when it is up; after the
/// last step the dialog is left to itself. Records what the dialog showed at each step.
struct TDialogUser {
    std::vector<std::function<void(QDialog *)>> Steps;
    QStringList WordsShown;

    // ASSERT_TRUE needs a function returning void, and it leaves before the click when the dialog
    // has no button of that name.
    static void Click(QDialog *dialog, const char *button)
    {
        auto *b = dialog->findChild<QPushButton *>(QLatin1String(button));
        ASSERT_TRUE(b) << button;
        b->click();
    }

    void Start()
    {
        m_timer.setInterval(5);
        // The handler captures this, so the object must stay where it is once started. The
        // connection ends with m_timer, which is a member.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<TSpellDialog *>(QApplication::activeModalWidget());
            // Ticks that come before the dialog is up, or between two checks, are skipped without
            // using up a step.
            if (!dialog || !dialog->isVisible()) return;
            // Consecutive ticks on the same word add one entry. A word that comes up twice in a
            // row is therefore listed once.
            if (WordsShown.isEmpty() || WordsShown.last() != dialog->Word())
                WordsShown << dialog->Word();
            // Without an answer the modal loop would keep the test waiting forever, so an
            // unplanned question is reported as a failure and the dialog is cancelled.
            if (Steps.empty()) {
                ADD_FAILURE() << "the dialog asks more than planned: "
                              << dialog->Word().toStdString();
                Click(dialog, "btnCancel");
                return;
            }
            // The step leaves the list before it runs, so a tick that arrives while it is still
            // running cannot start it a second time.
            auto step = Steps.front();
            Steps.erase(Steps.begin());
            step(dialog);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct TSpellerTest : ::testing::Test {
    QTemporaryDir folder;
    // Read when the fixture is constructed, which is before SetUp replaces the folder.
    QString oldFolder = TSpellDictionary::Folder();
    TPrompterDouble *prompts = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        WriteDictionary(folder.path(), QStringLiteral("en_US"), kWords);
        TSpellDictionary::SetFolder(folder.path());
        prompts = TPrompterDouble::Install();
    }
    // This also runs when an assertion in SetUp failed, so the folder is restored in that case
    // too.
    void TearDown() override
    {
        TSpellDictionary::SetFolder(oldFolder);
        TPrompterDouble::Uninstall();
    }
};

TEST_F(TSpellerTest, TheTestDictionaryKnowsItsWordsAndSuggests)
{
    TSpellDictionary dictionary;
    // A language without files makes Open return false, and the same object can still open another
    // one afterwards.
    EXPECT_FALSE(dictionary.Open(folder.path(), QStringLiteral("de_DE")));
    ASSERT_TRUE(dictionary.Open(folder.path(), QStringLiteral("en_US")));
    EXPECT_TRUE(dictionary.Spell(QStringLiteral("cat")));
    EXPECT_FALSE(dictionary.Spell(QStringLiteral("sta")));
    EXPECT_TRUE(dictionary.Suggest(QStringLiteral("sta")).contains(QStringLiteral("sat")));
    // Accepting turns a word that Spell refused a moment ago into a known one, with no change to
    // the test's word list.
    dictionary.Accept(QStringLiteral("sta"));
    EXPECT_TRUE(dictionary.Spell(QStringLiteral("sta")));
}

// Result is true just for ssChanged, and ResultText is filled in the same cases. A check that ends
// without a change, or is cancelled, gives an empty text.
struct TCheckCase {
    const char *Name;
    QString Text;
    std::vector<const char *> Buttons; // pressed in the dialog, in order
    bool Result;
    int State;
    QString ResultText;
    QStringList WordsShown;
};

TEST_F(TSpellerTest, ChecksTextsInTheDialog)
{
    // In "changed then cancelled" the first correction is dropped with the rest. In "changed
    // everywhere" one click corrects all three sta, so the dialog does not come back. In "ignored
    // everywhere" the later sta are skipped and the dialog moves on to dgo. The "lines" case also
    // loses its final line break.
    const std::vector<TCheckCase> cases = {
        {"empty text", "", {}, false, ssNone, "", {}},
        {"blank text", "   ", {}, false, ssChecked, "", {}},
        {"nothing unknown", "the cat sat on the mat", {}, false, ssChecked, "", {}},
        {"cancelled", "the cat sta on the mat", {"btnCancel"}, false, ssCancelled, "", {"sta"}},
        {"ignored", "the cat sta on the mat", {"btnIgnore"}, false, ssChecked, "", {"sta"}},
        {"changed",
         "the cat sta on the mat",
         {"btnChange"},
         true,
         ssChanged,
         "the cat sat on the mat",
         {"sta"}},
        {"changed then cancelled",
         "the cat sta on teh mat",
         {"btnChange", "btnCancel"},
         false,
         ssCancelled,
         "",
         {"sta", "teh"}},
        {"changed everywhere",
         "sta cat sta dog sta",
         {"btnChangeAll"},
         true,
         ssChanged,
         "sat cat sat dog sat",
         {"sta"}},
        {"ignored everywhere",
         "sta cat sta dgo sta",
         {"btnIgnoreAll", "btnChange"},
         true,
         ssChanged,
         "sta cat sta dog sta",
         {"sta", "dgo"}},
        // Line breaks come back as CR LF.
        {"lines",
         "the cat sta\non the mat\n",
         {"btnChange"},
         true,
         ssChanged,
         "the cat sat\r\non the mat",
         {"sta"}},
        {"lines unchanged", "the cat\non the mat", {}, false, ssChecked, "", {}},
    };
    for (const TCheckCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TModalSpeller speller;
        TDialogUser user;
        // The button is captured by value, because the step runs long after this loop has moved
        // on.
        for (const char *button : c.Buttons)
            user.Steps.push_back([button](QDialog *d) { TDialogUser::Click(d, button); });
        user.Start();
        // The second argument is true just for the cases that contain a line break.
        EXPECT_EQ(speller.CheckText(c.Text, c.Text.contains(QLatin1Char('\n'))), c.Result);
        EXPECT_EQ(speller.ResultState(), c.State);
        EXPECT_EQ(speller.CorrectedText(), c.ResultText);
        // Empty text (ssNone) and a cancelled check do not count as checked to the end.
        EXPECT_EQ(speller.CheckedToEnd(), c.State == ssChecked || c.State == ssChanged);
        EXPECT_EQ(user.WordsShown, c.WordsShown);
        // Steps left over mean that the dialog asked less often than planned, the opposite of the
        // failure reported inside TDialogUser.
        EXPECT_TRUE(user.Steps.empty()) << "every planned answer was given";
    }
}

TEST_F(TSpellerTest, TheUserMayTypeTheirOwnWordAndGrammarChecksTheSpelling)
{
    TModalSpeller speller;
    TDialogUser user;
    // Setting the text replaces the suggestion the dialog had filled in, so the result holds dog
    // where the dictionary might have offered cat.
    user.Steps.push_back([](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("ChangeTo"))->setText(QStringLiteral("dog"));
        TDialogUser::Click(d, "btnChange");
    });
    user.Start();
    EXPECT_TRUE(speller.CheckGrammar(QStringLiteral("  a ctt sat  ")));
    // The blanks around the text are gone: "  a ctt sat  " comes back as "a dog sat".
    EXPECT_EQ(speller.ResultText(), QStringLiteral("a dog sat"));
    EXPECT_EQ(speller.ResultState(), ssChanged);
    // The same speller is used again to show that an empty text resets the state left by the check
    // before. No steps remain, so a dialog here would fail the test.
    EXPECT_FALSE(speller.CheckGrammar(QString()));
    EXPECT_EQ(speller.ResultState(), ssNone);
}

TEST_F(TSpellerTest, TheDialogShowsTheUnknownWordWithSuggestions)
{
    TSpellDictionary dictionary;
    ASSERT_TRUE(dictionary.Open(folder.path(), QStringLiteral("en_US")));
    TSpellDialog dialog(dictionary, QStringLiteral("the cat sta on the mat"));
    // The dialog is used directly, without a modal loop or a TDialogUser, so the test itself moves
    // it to the first unknown word.
    ASSERT_TRUE(dialog.FindFirst());
    dialog.show();
    // Lets the pending show and paint events run before the widgets are read and the picture is
    // taken.
    QApplication::processEvents();
    EXPECT_EQ(dialog.Word(), QStringLiteral("sta"));
    auto *suggestions = dialog.findChild<QListWidget *>(QStringLiteral("Suggestions"));
    ASSERT_TRUE(suggestions);
    ASSERT_GT(suggestions->count(), 0);
    // The first suggestion is also the one offered in ChangeTo, which is why pressing btnChange at
    // once turns sta into sat in the other tests.
    EXPECT_EQ(suggestions->item(0)->text(), QStringLiteral("sat"));
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("ChangeTo"))->text(),
              QStringLiteral("sat"));
    auto *context = dialog.findChild<QTextEdit *>(QStringLiteral("NotInDictionary"));
    EXPECT_EQ(context->textCursor().selectedText(), QStringLiteral("sta"));
    EXPECT_TRUE(SaveScreenshot(dialog.grab(), QStringLiteral("spelling_dialog.png")));
}

TEST_F(TSpellerTest, WithoutADictionaryTheServiceSaysSo)
{
    InstallSpellingServices();
    EXPECT_TRUE(CheckWordAvailable());
    EXPECT_TRUE(prompts->Records.empty());
    QTemporaryDir empty;
    // The services stay installed and just the folder changes, so the next answer shows that the
    // dictionary is looked for again.
    TSpellDictionary::SetFolder(empty.path());
    EXPECT_FALSE(CheckWordAvailable());
    // A single record: the successful check above was silent, and the failed one reported once.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{kMsgSpellerMissing});
    // Without a dictionary no dialog shows and nothing changes.
    IModalSpeller *speller = GetModalSpeller();
    ASSERT_TRUE(speller);
    EXPECT_FALSE(speller->CheckText(QStringLiteral("the cat sta"), false));
    EXPECT_FALSE(speller->CheckedToEnd());
    ReleaseModalSpeller();
    // The slots are shared by the whole program and would otherwise still be filled in later
    // tests.
    IntegrationServices().CheckWordAvailable = nullptr;
    IntegrationServices().GetModalSpeller = nullptr;
    IntegrationServices().ReleaseModalSpeller = nullptr;
}

TEST_F(TSpellerTest, TheDictionaryFollowsTheLanguageWithEnglishAsFallback)
{
    QTemporaryDir both;
    WriteDictionary(both.path(), QStringLiteral("en_US"), kWords);
    WriteDictionary(both.path(), QStringLiteral("ru_RU"), {QStringLiteral("кот")});
    EXPECT_EQ(TSpellDictionary::FindName(both.path(), QStringLiteral("RU")),
              QStringLiteral("ru_RU"));
    EXPECT_EQ(TSpellDictionary::FindName(both.path(), QStringLiteral("EN")),
              QStringLiteral("en_US"));
    // The fixture's folder holds en_US alone, so asking for RU falls back to it. With no
    // dictionary at all, as below, the name is empty.
    EXPECT_EQ(TSpellDictionary::FindName(folder.path(), QStringLiteral("RU")),
              QStringLiteral("en_US"));
    QTemporaryDir none;
    EXPECT_TRUE(TSpellDictionary::FindName(none.path(), QStringLiteral("EN")).isEmpty());
    TSpellDictionary russian;
    ASSERT_TRUE(russian.Open(both.path(), QStringLiteral("ru_RU")));
    // The two words differ in one letter, so the pair shows that the Cyrillic text is really
    // compared.
    EXPECT_TRUE(russian.Spell(QStringLiteral("кот")));
    EXPECT_FALSE(russian.Spell(QStringLiteral("кит")));
}

// An idle lock releases the speller while its dialog is up: the check ends as cancelled, and
// the next one starts afresh.
TEST_F(TSpellerTest, ReleasingTheSpellerDuringACheckCancelsIt)
{
    InstallSpellingServices();
    // The cast is there for ResultState, which the test reads from the class itself.
    auto *speller = static_cast<TModalSpeller *>(GetModalSpeller());
    ASSERT_TRUE(speller);
    {
        // The block ends the first user and its timer. With no steps left, it would otherwise
        // report the second check's dialog as unplanned and cancel it.
        TDialogUser user;
        // The release happens inside the dialog's event loop, while CheckText is still on the
        // stack. The lines below go on reading the speller, so the test relies on the object
        // living past the release.
        user.Steps.push_back([](QDialog *) { ReleaseModalSpeller(); });
        user.Start();
        EXPECT_FALSE(speller->CheckText(QStringLiteral("the cat sta"), false));
        EXPECT_EQ(speller->ResultState(), ssCancelled);
        EXPECT_FALSE(speller->CheckedToEnd());
        EXPECT_TRUE(user.Steps.empty());
    }

    TDialogUser again;
    again.Steps.push_back([](QDialog *d) { TDialogUser::Click(d, "btnChange"); });
    again.Start();
    // The speller is asked for again instead of using the released pointer, and a normal change
    // must work with no trace of the cancelled check.
    IModalSpeller *next = GetModalSpeller();
    EXPECT_TRUE(next->CheckText(QStringLiteral("the cat sta"), false));
    EXPECT_EQ(next->CorrectedText(), QStringLiteral("the cat sat"));
    ReleaseModalSpeller();
    IntegrationServices().CheckWordAvailable = nullptr;
    IntegrationServices().GetModalSpeller = nullptr;
    IntegrationServices().ReleaseModalSpeller = nullptr;
}

} // namespace
