// The script object "sqlscript": a script of SQL statements run from the script language.

#include "script_test_util.h"

#include "lumivane/model/data/data_sets.h"
#include "lumivane/script/data_services.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "tests/platform/engine/engine_test_util.h"

namespace {

// Gives the tests a freshly started engine and an SQLite table "parts" with one row, reachable by
// scripts under the alias TESTDB. It also keeps the service maker of the shared environment, which
// the tests replace.
class ScriptSqlScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An engine left running by an earlier test is stopped first, so that this one starts from
        // a clean state.
        ShutdownEngine();
        StartEngine(QString());
        RegisterEngineClasses();
        RegisterDataSetClasses();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        m_db->AddAlias(QStringLiteral("TESTDB"));
        m_db->Connect()->ExecSql(
            QStringLiteral("CREATE TABLE parts (id INTEGER NOT NULL PRIMARY KEY, name TEXT)"));
        // Id 1 is taken from the start; the first test relies on it to make one insert fail.
        m_db->Connect()->ExecSql(QStringLiteral("INSERT INTO parts VALUES (1, 'bolt')"));
        m_saved = ScriptEnvironment().MakeServiceObject;
    }
    void TearDown() override
    {
        // Put back so that the makers installed here do not reach later tests.
        ScriptEnvironment().MakeServiceObject = m_saved;
        ShutdownEngine();
    }
    // Counts the rows through the database itself, independent of the script's objects; -1 means
    // that no row was fetched.
    int Count()
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT COUNT(*) FROM parts"));
        st->Execute();
        return st->Fetch() ? st->Value(0).toInt() : -1;
    }

    std::unique_ptr<TempDatabase> m_db;
    decltype(TScriptEnvironment::MakeServiceObject) m_saved;
};

TEST_F(ScriptSqlScriptTest, RunsAndResumesAScriptAndLeavesOtherServicesToTheMakerBefore)
{
    // Must be set before InstallDataServiceObjects, which keeps the maker it finds and passes on
    // the names it does not serve itself. The smtp case below checks that handover.
    ScriptEnvironment().MakeServiceObject =
        [](TGlue &, const QString &name) -> std::unique_ptr<TScriptObject> {
        if (name != QLatin1String("smtp")) return nullptr;
        struct TFakeSmtp : TScriptObject {
            QString ClassName() const override { return QStringLiteral("TQuickSMTP"); }
        };
        return std::make_unique<TFakeSmtp>();
    };
    InstallDataServiceObjects();
    MessageRecorder messages;
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.classname"), &glue), QStringLiteral("TSQLScript"));
    EXPECT_EQ(RunText(QStringLiteral("smtp.classname"), &glue), QStringLiteral("TQuickSMTP"));
    // The three statements are split at the semicolons, hence the answer 3. The second one repeats
    // the primary key 1 and is bound to fail.
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.databasename := 'TESTDB';"
                                     "sqlscript.sql.text := 'insert into parts values (2, ''a'');"
                                     "insert into parts values (1, ''b'');"
                                     "insert into parts values (3, ''c'')';"
                                     "sqlscript.parse"),
                      &glue),
              QStringLiteral("3"));
    // The run stops at the failing statement, which the message numbers 1 because counting starts
    // at 0. The insert before it stays, so the table holds ids 1 and 2.
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.execute"), &glue), QStringLiteral("abort"));
    ASSERT_EQ(messages.prompts->Records.size(), 1u);
    EXPECT_TRUE(messages.prompts->Records[0].Detail.startsWith(QStringLiteral("Statement #1\n")));
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.suspended"), &glue), QStringLiteral("True"));

    // Removes the row in the way. The table is down to one row; resume repeats the failed
    // statement and goes on with the third, which makes 1 + 2 = 3.
    m_db->Connect()->ExecSql(QStringLiteral("DELETE FROM parts WHERE id = 1"));
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.resume"), &glue), QStringLiteral("True"));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.suspended"), &glue), QStringLiteral("False"));
    // Nothing is suspended any more, so there is nothing to resume.
    EXPECT_EQ(RunText(QStringLiteral("sqlscript.resume"), &glue), QStringLiteral("False"));
}

// The class names show that scripts get TMyQuery and TMyStoredProc. The second half opens a query
// through the alias and reads a field, and the empty list of records shows that no message came up
// on the way.
TEST_F(ScriptSqlScriptTest, QueryAndStoredProcAreTheProgramsOwnDataSets)
{
    InstallDataServiceObjects();
    MessageRecorder messages;
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("query.classname"), &glue), QStringLiteral("TMyQuery"));
    EXPECT_EQ(RunText(QStringLiteral("storedproc.classname"), &glue),
              QStringLiteral("TMyStoredProc"));
    EXPECT_EQ(RunText(QStringLiteral("query.databasename := 'TESTDB';"
                                     "query.sql.text := 'select name from parts';"
                                     "query.open;"
                                     "query.fieldbyname('name').asstring"),
                      &glue),
              QStringLiteral("bolt"));
    EXPECT_TRUE(messages.prompts->Records.empty());
}

} // namespace
