// The engine's questions while a node opens its table, answered by the user: a dBase table
// whose memo file is gone opens read-only when the user says so, the answer is kept when the
// box is checked, and declining fails the open as before.

#include "node_record_fixture.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/model/data/engine_setup.h"
#include "platform/engine/input_requests.h"
#include "platform/engine/table_file.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Opens tables whose memo file has been deleted and checks how scripted answers to the engine's
// question steer the open. SetUp writes a one-row table with a memo field and then removes its
// .dbt, so a node from AddNotes meets the gap as soon as it is opened. Answers must be queued in
// m_prompts before Open is called, and the records left there show what was asked. The answer
// cache is reached through a global function and outlives a fixture, so it is cleared around each
// test.
class InputReqTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        GetInputReqCache().Clear();
        ASSERT_TRUE(m_files.isValid());
        m_path = m_files.filePath(QStringLiteral("notes.dbf"));
        TFieldDefs defs;
        defs.Add(QStringLiteral("TITLE"), ftString, 20);
        defs.Add(QStringLiteral("BODY"), ftMemo, 0);
        {
            auto table = CreateTableFile(m_path, defs);
            TRowValues row{QStringLiteral("first"), QStringLiteral("a memo kept in the .dbt")};
            table->AppendRecord(row);
        }
        // QFile::remove returns false for a file that does not exist, so this also proves that the
        // memo field produced a .dbt at all.
        ASSERT_TRUE(QFile::remove(m_files.filePath(QStringLiteral("notes.dbt"))));
    }
    void TearDown() override
    {
        GetInputReqCache().Clear();
        // Words added by one test must not reach the next: a translated caption would break the
        // test that expects the bare key CB4.
        FreeDictionary();
        NodeRecordTest::TearDown();
    }
    TDataNode *AddNotes(const QString &name)
    {
        TDataNode *node = AddNode(name, QStringLiteral("TMyTable"));
        node->SetDisplayLabel(name + QStringLiteral(" label"));
        static_cast<TMyTable *>(node->DataSet())->SetTableName(m_path);
        return node;
    }

    QTemporaryDir m_files;
    QString m_path;
};

} // namespace

TEST_P(InputReqTest, TheUserOpensTheTableReadOnlyAndTheCheckedAnswerIsKept)
{
    // Two of the three texts get a translation. "Fail open" has no entry and therefore appears
    // unchanged among the items.
    GetDictionary()->Add(QStringLiteral("CB4"), QStringLiteral("Memo file missing"));
    GetDictionary()->Add(QStringLiteral("Open read only"), QStringLiteral("Read only"));
    // The index counts from 0, so 1 picks "Read only", and the final true checks the box that
    // keeps the answer.
    m_prompts->Answers.push_back({kPromptYes, 1, true});
    TDataNode *first = AddNotes(QStringLiteral("Notes"));
    first->Open();
    ASSERT_TRUE(first->IsOpen());
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    const TPromptRecord &asked = m_prompts->Records[0];
    EXPECT_EQ(asked.Kind, int(pkChoice));
    EXPECT_EQ(asked.Caption, QStringLiteral("Notes label - Memo file missing"));
    EXPECT_EQ(asked.Items, (QStringList{QStringLiteral("Fail open"), QStringLiteral("Read only")}));
    EXPECT_TRUE(asked.Detail.contains(QStringLiteral("notes.dbt")));
    EXPECT_EQ(first->DataSet()->FieldByName(QStringLiteral("TITLE"))->AsString(),
              QStringLiteral("first"));
    EXPECT_FALSE(first->DataSet()->CanModify());

    // The same question is not asked again in this run.
    TDataNode *second = AddNotes(QStringLiteral("Again"));
    second->Open();
    EXPECT_TRUE(second->IsOpen());
    EXPECT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(GetInputReqCache().Count(), 1);
}

TEST_P(InputReqTest, WithTheBoxClearedTheQuestionComesEveryTime)
{
    m_prompts->Answers.push_back({kPromptYes, 1, false});
    m_prompts->Answers.push_back({kPromptYes, 1, false});
    AddNotes(QStringLiteral("Notes"))->Open();
    AddNotes(QStringLiteral("Again"))->Open();
    EXPECT_EQ(m_prompts->Records.size(), 2u);
    EXPECT_EQ(m_prompts->Records[1].Caption, QStringLiteral("Again label - CB4"));
    EXPECT_EQ(GetInputReqCache().Count(), 0);
}

TEST_P(InputReqTest, NoChoiceFailsTheOpen)
{
    // The index and the checked box are the same as in the accepting test, so only the No button
    // can account for the failed open and the empty cache.
    m_prompts->Answers.push_back({kPromptNo, 1, true});
    TDataNode *node = AddNotes(QStringLiteral("Notes"));
    node->Open();
    EXPECT_FALSE(node->IsOpen());
    EXPECT_EQ(m_prompts->Records.front().Kind, int(pkChoice));
    EXPECT_EQ(GetInputReqCache().Count(), 0) << "nothing kept without a choice";
    EXPECT_FALSE(QFile::exists(m_files.filePath(QStringLiteral("notes.dbt"))));
}

TEST_P(InputReqTest, AQuietBusAsksNothing)
{
    Bus()->SetState(bsQuiet, true);
    TDataNode *node = AddNotes(QStringLiteral("Notes"));
    node->Open();
    EXPECT_FALSE(node->IsOpen());
    // Other kinds of prompt may still be recorded; only a choice is ruled out.
    for (const TPromptRecord &record : m_prompts->Records) EXPECT_NE(record.Kind, int(pkChoice));
}

TEST(InputReqAssist, ThePreselectionFollowsTheEnginesWithinTheAnswers)
{
    TPrompterDouble *prompts = TPrompterDouble::Install();
    GetInputReqCache().Clear();
    struct {
        int Selected;
        int Preset;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}};
    // Selected counts from 1 and the preset from 0. With three answers, 2 presets index 1 and
    // comes back as 2, while 0 (none) and 4 (past the end) both preset index 0 and come back as 1.
    for (const auto &c : cases) {
        prompts->Answers.push_back({kPromptYes, -1, false}); // keeps the preset
        TInputRequest request;
        request.Id = 0x1FF; // the caption takes the low byte as a signed number
        request.Answers = {
            {QStringLiteral("a"), {}}, {QStringLiteral("b"), {}}, {QStringLiteral("c"), {}}};
        request.Selected = c.Selected;
        request.Save = true;
        TInputReqAssist assist(QString(), nullptr);
        ASSERT_TRUE(assist.Answer(request));
        EXPECT_EQ(request.Selected, c.Preset + 1) << c.Selected;
        EXPECT_FALSE(request.Save);
        // The low byte of 0x1FF is 0xFF, which reads as -1 in a signed 8-bit number.
        EXPECT_EQ(prompts->Records.back().Caption, QStringLiteral("CB-1"));
    }
    TPrompterDouble::Uninstall();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, InputReqTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });
