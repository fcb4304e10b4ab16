/*
 * Checks two helpers for edit controls: expanding abbreviations from the user's text heap, with
 * the replacing of a selection that goes with it, and spell checking. The abbreviation tests run
 * against a real heap file that their fixture writes into the test's program folders. The spelling
 * tests put a recording double into the integration service slots and read the resulting messages
 * from a prompter double. Hooks and slots are global, so the fixtures save them in SetUp and
 * restore them in TearDown; the hook tests may then replace them freely.
 */
#include "lumivane/controls/replacer.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/builtin_data_files.h"
#include "lumivane/model/data/engine_access.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "tests/lumivane/controls/controls_fixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QTextEdit>

#include <memory>

namespace {

// Gives an empty array when the file cannot be opened. A readable file always yields 20 bytes,
// even when it is empty, so an empty result cannot be mistaken for a hash.
QByteArray FileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// The user's text heap with a few abbreviations.
class ReplacerTest : public ProgramFoldersTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the path of the heap file depends on the folders it
        // sets up.
        ProgramFoldersTest::SetUp();
        savedHook = TextHeapHook;
        // Without a hook, a word that is not in the heap stays as it is, which the "nothing here"
        // case relies on.
        TextHeapHook = nullptr;
        const QString xml = GetTextHeapXmlFile();
        CreateTextHeapFile(xml);
        std::unique_ptr<TDataSet> heap(CreateDataSetForFile(nullptr, xml));
        ASSERT_TRUE(heap);
        heap->Open();
        // The bar in a text marks where the caret goes after the expansion and is not inserted
        // itself.
        const std::pair<const char *, const char *> rows[] = {
            {"dear", "Dear |Sir or Madam"},
            {"sig", "|Kind regards"},
            {"addr", "Main Street 1\r\nSpringfield"},
            {"mark", "|"},
        };
        for (const auto &[key, text] : rows) {
            heap->Append();
            heap->FieldByName(QStringLiteral("Abbreviation"))->SetAsString(QLatin1String(key));
            heap->FieldByName(QStringLiteral("Text"))->SetAsString(QLatin1String(text));
            heap->Post();
        }
        // The cast holds as long as CreateDataSetForFile gives a client dataset for an XML file.
        // Saving writes the posted rows to the file that the code under test reads.
        static_cast<TClientDataSet *>(heap.get())->SaveToFile(xml, dfXML);
        // The dataset is destroyed before the hash is taken, so nothing it does on closing can
        // change the file afterwards.
        heap.reset();
        heapHash = FileHash(xml);
        ASSERT_FALSE(heapHash.isEmpty());
    }
    void TearDown() override
    {
        TextHeapHook = savedHook;
        ProgramFoldersTest::TearDown();
    }

    std::function<bool(QString &)> savedHook;
    // Hash of the heap file as SetUp left it, used to show that expanding does not write to it.
    QByteArray heapHash;
};

TEST_F(ReplacerTest, ExpandsTheWordAtTheCaret)
{
    // Caret positions count from the start of the whole text. In the first case the word starts at
    // 3 and the marker is at offset 5 of its expansion, so the caret ends at 8; the key is found
    // although the word is in capitals.
    struct TCase {
        const char *Before;
        int Caret;
        const char *After;
        int CaretAfter;
    };
    const TCase cases[] = {
        // the caret goes to the marker's place, which leaves no trace
        {"To DEAR", 7, "To Dear Sir or Madam", 8},
        // a marker at the very start leaves the caret at the end of the insertion
        {"sig and more", 3, "Kind regards and more", 12},
        // a one-line edit takes the first line only
        {"addr", 4, "Main Street 1", 13},
        // an unknown key and an expansion that is only the marker change nothing
        {"nothing here", 7, "nothing here", 7},
        {"mark", 4, "mark", 4},
    };
    for (const TCase &c : cases) {
        QLineEdit edit;
        edit.setText(QLatin1String(c.Before));
        // Has to follow setText, which moves the caret to the end.
        edit.setCursorPosition(c.Caret);
        edit.setModified(false);
        ExpandAbbreviationInEdit(&edit);
        EXPECT_EQ(edit.text(), QLatin1String(c.After)) << c.Before;
        EXPECT_EQ(edit.cursorPosition(), c.CaretAfter) << c.Before;
        // The edit may be marked as modified only when the expansion really changed its text.
        EXPECT_EQ(edit.isModified(), QLatin1String(c.Before) != QLatin1String(c.After));
    }
    // The heap is only read.
    EXPECT_EQ(FileHash(GetTextHeapXmlFile()), heapHash);
}

TEST_F(ReplacerTest, ExpandsTheSelectionAndKeepsAllLinesInAMemo)
{
    QTextEdit memo;
    memo.setPlainText(QStringLiteral("see addr now"));
    QTextCursor cursor = memo.textCursor();
    // Positions 4 to 8 select "addr". textCursor returns a copy, so the selection takes effect
    // only with setTextCursor below.
    cursor.setPosition(4);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    ExpandAbbreviationInEdit(&memo);
    // The CR LF of the heap entry becomes one line break in the memo, not two.
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("see Main Street 1\nSpringfield now"));
}

TEST_F(ReplacerTest, WithoutAnEntryTheTextHeapHookIsAsked)
{
    int asked = 0;
    // The hook hands its text back through the reference, and true tells the caller to use it.
    // "xyz" has no entry in the heap, so the hook is reached.
    TextHeapHook = [&](QString &text) {
        ++asked;
        text = QStringLiteral("picked");
        return true;
    };
    QLineEdit edit;
    edit.setText(QStringLiteral("xyz"));
    edit.setCursorPosition(3);
    ExpandAbbreviationInEdit(&edit);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(edit.text(), QStringLiteral("picked"));
}

TEST_F(ReplacerTest, ReplacingTheSelectionStripsBlanksButTheHookDoesNot)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("abc"));
    // Selects the "b". The new text loses its blanks, tab and line end on both sides but keeps the
    // inner blank, so "X Y" lands between "a" and "c".
    edit.setSelection(1, 1);
    ReplaceEditSelection(&edit, QStringLiteral(" \t X Y \r\n"));
    EXPECT_EQ(edit.text(), QStringLiteral("aX Yc"));
    // A null edit must be accepted and ignored.
    ReplaceEditSelection(nullptr, QStringLiteral("x"));

    auto saved = ReplacerHook;
    InstallReplacer();
    edit.setSelection(0, 1);
    // The selected "a" gives way to the text with its outer blanks, unlike in the direct call
    // above.
    ReplacerHook(&edit, QStringLiteral(" z "));
    EXPECT_EQ(edit.text(), QStringLiteral(" z X Yc"));
    QWidget notAnEdit;
    // A widget that is no edit control must be passed over without a crash.
    ReplacerHook(&notAnEdit, QStringLiteral("z"));
    ReplacerHook = saved;
}

// ---- spelling -------------------------------------------------------------------------------

class TSpellerDouble : public IModalSpeller {
public:
    // Keeps what it was asked and answers with a preset result, so a test sees both the text sent
    // to the speller and the reaction to its verdict.
    bool CheckText(const QString &text, bool multiLine) override
    {
        Checked << text;
        MultiLine << multiLine;
        return Accept;
    }
    QString CorrectedText() const override { return Corrected; }
    bool CheckedToEnd() const override { return ToEnd; }

    QStringList Checked;
    QList<bool> MultiLine;
    QString Corrected = QStringLiteral("fixed");
    bool Accept = true;
    bool ToEnd = true;
};

class SpellCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        // Copies the whole set of slots, so TearDown also undoes changes a test makes to single
        // slots.
        saved = IntegrationServices();
        IntegrationServices().CheckWordAvailable = [] { return true; };
        // The speller is a member of the fixture, so the slot must be restored before the fixture
        // is destroyed.
        IntegrationServices().GetModalSpeller = [this] { return &speller; };
        IntegrationServices().ReleaseModalSpeller = [this] { ++released; };
    }
    void TearDown() override
    {
        IntegrationServices() = saved;
        TPrompterDouble::Uninstall();
    }

    TPrompterDouble *prompts = nullptr;
    TIntegrationServiceSlots saved;
    TSpellerDouble speller;
    int released = 0;
};

TEST_F(SpellCheckTest, TheSelectionIsCheckedAndReplaced)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("one twoo three"));
    // Selects the four characters from position 4, "twoo"; the words around them must neither be
    // checked nor changed.
    edit.setSelection(4, 4);
    SpellCheckEdit(&edit, false);
    EXPECT_EQ(speller.Checked, QStringList{QStringLiteral("twoo")});
    EXPECT_EQ(speller.MultiLine, QList<bool>{false});
    EXPECT_EQ(edit.text(), QStringLiteral("one fixed three"));
    EXPECT_TRUE(edit.isModified());
    // The message appears because the double reports that the check ran to its end.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50161});
    EXPECT_EQ(released, 0);
}

TEST_F(SpellCheckTest, WithoutSelectionTheWholeTextIsReplacedAndTheCaretGoesToItsEnd)
{
    QTextEdit memo;
    memo.setPlainText(QStringLiteral("teh cat\nsat"));
    speller.Corrected = QStringLiteral("the cat\nsat down");
    speller.ToEnd = false;
    SpellCheckEdit(&memo, true);
    EXPECT_EQ(speller.Checked, QStringList{QStringLiteral("teh cat\nsat")});
    EXPECT_EQ(speller.MultiLine, QList<bool>{true});
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("the cat\nsat down"));
    // Seven characters, the line break and eight more make 16, the end of the corrected text.
    EXPECT_EQ(memo.textCursor().position(), 16);
    EXPECT_TRUE(prompts->Records.empty()); // the check did not run to its end
    EXPECT_EQ(released, 1);
}

TEST_F(SpellCheckTest, RefusedCorrectionsLeaveTheTextAndAnEmptyTextChecksNothing)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("word"));
    speller.Accept = false;
    SpellCheckEdit(&edit, false);
    EXPECT_EQ(edit.text(), QStringLiteral("word"));
    // A refused correction must not touch the edit at all, since even writing back the same text
    // could mark it as modified.
    EXPECT_FALSE(edit.isModified());

    QLineEdit empty;
    // The first half of the test left its records in the shared doubles, so they are cleared
    // before the empty edit is tried.
    speller.Checked.clear();
    prompts->Records.clear();
    SpellCheckEdit(&empty, false);
    EXPECT_TRUE(speller.Checked.isEmpty());
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(SpellCheckTest, WithoutTheServiceMessage50110IsShown)
{
    // The other slots stay filled, so the empty check slot alone must lead to the message and keep
    // the speller from being asked.
    IntegrationServices().CheckWordAvailable = nullptr;
    QLineEdit edit;
    edit.setText(QStringLiteral("word"));
    SpellCheckEdit(&edit, false);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50110});
    EXPECT_TRUE(speller.Checked.isEmpty());
}

} // namespace
