// The engine's questions when a table's blob file is missing, on real dBase and Paradox files:
// without an answer the open fails as before and leaves no stray file; answered "open read
// only", the table opens with its blob fields empty and refuses writes.

#include "platform/engine/engine_errors.h"
#include "platform/engine/input_requests.h"
#include "platform/engine/table_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the same tests for dBase and Paradox, each case naming a table extension, its blob
// extension and the request the engine should raise. SetUp writes a table with one memo and then
// deletes the blob file, so every open in the tests meets the missing file. A TInputRequestScope
// installs a handler for as long as the scope lives. The handler returns whether it answered, and
// Selected carries the chosen answer, counted from 1.
struct TBlobCase {
    const char *Extension;
    const char *BlobExtension;
    qint32 RequestId;
};

class InputRequestTest : public ::testing::TestWithParam<TBlobCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("notes") + QLatin1String(GetParam().Extension));
        TFieldDefs defs;
        defs.Add(QStringLiteral("TITLE"), ftString, 20);
        defs.Add(QStringLiteral("BODY"), ftMemo, 0);
        {
            // The inner block ends the table variable before the blob file is removed, so the
            // tests open the table anew from what is on disk.
            auto table = CreateTableFile(m_path, defs);
            TRowValues row{QStringLiteral("first"),
                           QStringLiteral("A memo longer than any leader kept in the record.")};
            table->AppendRecord(row);
        }
        m_blob = QFileInfo(m_path).absolutePath() + QStringLiteral("/notes") +
                 QLatin1String(GetParam().BlobExtension);
        // Without this check a format that wrote no blob file would go unnoticed, and the tests
        // would not be about a removed file.
        ASSERT_TRUE(QFile::exists(m_blob));
        ASSERT_TRUE(QFile::remove(m_blob));
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_blob;
};

} // namespace

TEST_P(InputRequestTest, WithoutAnAnswerTheOpenFailsAndMakesNoFile)
{
    // Asking for a read-only open does not stand in for the answer: both modes must fail while no
    // handler is installed.
    for (bool readOnly : {false, true}) {
        EXPECT_THROW(OpenTableFile(m_path, {}, readOnly), EDBEngineError) << readOnly;
        EXPECT_FALSE(QFile::exists(m_blob)) << "no empty blob file beside the table";
    }
    // The handler declines: the same failure.
    TInputRequestScope scope([](TInputRequest &) { return false; });
    EXPECT_THROW(OpenTableFile(m_path), EDBEngineError);
}

TEST_P(InputRequestTest, OpenReadOnlyLeavesTheBlobFieldsEmpty)
{
    std::vector<TInputRequest> asked;
    TInputRequestScope scope([&](TInputRequest &request) {
        // The copy is taken before Selected is changed, so asked[0] keeps the engine's preset of 1
        // for the checks below.
        asked.push_back(request);
        // Counted from 1, so 2 picks Answers[1], "Open read only".
        request.Selected = 2;
        return true;
    });
    auto table = OpenTableFile(m_path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Id, GetParam().RequestId);
    EXPECT_EQ(asked[0].Selected, 1) << "the engine's own choice is to fail";
    ASSERT_EQ(asked[0].Answers.size(), 2);
    EXPECT_EQ(asked[0].Answers[1].Keyword, QStringLiteral("Open read only"));
    EXPECT_TRUE(asked[0].Message.contains(QFileInfo(m_blob).fileName()));

    // The caller did not ask for read-only access; the answer alone brought it about.
    EXPECT_TRUE(table->ReadOnly());
    TRowValues row;
    ASSERT_TRUE(table->ReadRecord(0, row));
    EXPECT_EQ(row[0].toString(), QStringLiteral("first"));
    EXPECT_TRUE(row[1].toString().isEmpty());
    // Writes back the row just read, so the refusal cannot come from unsuitable values.
    EXPECT_THROW(table->WriteRecord(0, row), EDBEngineError);
    EXPECT_FALSE(QFile::exists(m_blob));
}

TEST_P(InputRequestTest, AnAnswerOutOfRangeAbortsAndScopesNest)
{
    TInputRequestScope outer([](TInputRequest &request) {
        request.Selected = 2;
        return true;
    });
    {
        TInputRequestScope inner([](TInputRequest &request) {
            // The request offers two answers, so 3 is out of range, and returning true does not
            // make it valid. The inner handler takes the outer one's place until its block ends.
            request.Selected = 3;
            return true;
        });
        EXPECT_THROW(OpenTableFile(m_path), EDBEngineError);
    }
    EXPECT_NO_THROW(OpenTableFile(m_path)) << "the outer handler is back";
}

// The case name skips the dot, since test names may not contain one: ".dbf" gives "dbf".
INSTANTIATE_TEST_SUITE_P(Formats, InputRequestTest,
                         ::testing::Values(TBlobCase{".dbf", ".dbt", irMemoFileMissing},
                                           TBlobCase{".db", ".mb", irBlobFileMissing}),
                         [](const auto &info) { return std::string(info.param.Extension + 1); });
