// Scripts of several SQL statements run on SQLite and Firebird: splitting, the report of a
// failing statement, resuming, and the transaction of a run.

#include "lumivane/model/data/sql_script.h"

#include "lumivane/model/data/sql_updater.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/rtl/exceptions.h"
#include "tests/lumivane/model/model_db_fixture.h"

namespace {

class SqlScriptTest : public ModelDbTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides the database that TESTDB names. The
        // prompter double is in place before the script exists, so error reports land in Records
        // instead of a dialog.
        ModelDbTest::SetUp();
        m_prompts = TPrompterDouble::Install();
        m_script = std::make_unique<TSQLScript>();
        m_script->SetDatabaseName(QStringLiteral("TESTDB"));
    }
    void TearDown() override
    {
        // Taken down in the reverse order: the script goes while the prompter and the database are
        // still there.
        m_script.reset();
        TPrompterDouble::Uninstall();
        ModelDbTest::TearDown();
    }
    void SetScript(const QString &text) { m_script->SQL().SetText(text); }
    // The condition is appended as it stands, so it must begin with a blank, as in " WHERE id =
    // 6". Without one it counts the whole table, which starts with five rows.
    int Count(const QString &where = QString())
    {
        return ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts") + where).toInt();
    }
    // The split statements in running order, one string each, without their terminators.
    QStringList Lines() const
    {
        QStringList out;
        for (int i = 0; i < m_script->Lines()->Count(); ++i) out << m_script->Lines()->Strings(i);
        return out;
    }

    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TSQLScript> m_script;
};

TEST_P(SqlScriptTest, RunsEachStatementWithQuotesCommentsAndTheTextAfterTheLastTerminator)
{
    // Five semicolons but three statements: the one in 'x;y' and the one in the comment do not
    // split, and the tail needs none to count.
    SetScript(QStringLiteral("insert into parts (id, name, qty) values (6, 'x;y', 1);\n"
                             "/* insert into parts (id, name, qty) values (99, 'c', 1); */\n"
                             "insert into parts (id, name, qty) values (7, 'it''s', 2);\n"
                             "insert into parts (id, name, qty) values (8, 'tail', 3)"));
    EXPECT_EQ(m_script->Parse(), 3);
    m_script->ExecuteFrom(0);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 6")).toString(),
              QStringLiteral("x;y"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 7")).toString(),
              QStringLiteral("it's"));
    // Exactly 1 proves two things: the unterminated insert of 8 ran, and the commented insert of
    // 99 did not.
    EXPECT_EQ(Count(QStringLiteral(" WHERE id IN (8, 99)")), 1);
    EXPECT_EQ(m_script->ErrorCount(), 0);
    // After a complete run the index is -1, meaning that no statement is waiting.
    EXPECT_EQ(m_script->CurrentIndex(), -1);
    EXPECT_FALSE(m_script->IsSuspended());
    // The statements stay split until the text changes.
    SetScript(QStringLiteral("delete from parts where id = 8; delete from parts where id = 7"));
    // The count drops from 3 to 2, so setting a new text discards the old split.
    EXPECT_EQ(m_script->Parse(), 2);
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("delete from parts where id = 8"),
                                    QStringLiteral("delete from parts where id = 7")}));
}

TEST_P(SqlScriptTest, SetTermKeepsABodyWithSemicolonsWhole)
{
    // Both forms turn one call into the rows 20 and 21. The Firebird procedure inserts the two
    // itself. On SQLite the trigger adds 21 after 20; that insert does not fire it again, because
    // recursive triggers are off by default.
    const QString body = IsFirebird()
                             ? QStringLiteral("CREATE PROCEDURE ADD_PART (N INTEGER) AS\n"
                                              "BEGIN\n"
                                              "  INSERT INTO parts (id, name, qty) VALUES (:N, "
                                              "'proc', 1);\n"
                                              "  INSERT INTO parts (id, name, qty) VALUES (:N + "
                                              "1, 'proc', 1);\n"
                                              "END")
                             : QStringLiteral("CREATE TRIGGER more AFTER INSERT ON parts\n"
                                              "BEGIN\n"
                                              "  INSERT INTO parts (id, name, qty) VALUES "
                                              "(NEW.id + 1, 'proc', 1);\n"
                                              "  UPDATE parts SET qty = 5 WHERE id = NEW.id;\n"
                                              "END");
    const QString call = IsFirebird()
                             ? QStringLiteral("EXECUTE PROCEDURE ADD_PART(20)")
                             : QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (20, "
                                              "'proc', 1)");
    // SET TERM makes ^ the terminator, so the semicolons in the body are plain text until the
    // second SET TERM restores them. The two SET TERM lines are not statements, which leaves
    // three. check_off is no SQL, yet it stays in the list as statement 0 and the run passes it
    // without an error. The call names a procedure that exists only once the statement before it
    // has run.
    SetScript(QStringLiteral("check_off;\nSET TERM ^ ;\n") + body +
              QStringLiteral("^\nSET TERM ; ^\n") + call + QStringLiteral(";"));
    EXPECT_EQ(m_script->Parse(), 3);
    // The script's lines are joined with CR LF, which the statements keep.
    QString crlfBody = body;
    crlfBody.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("check_off"), crlfBody, call}));
    m_script->ExecuteFrom(0);
    EXPECT_TRUE(m_prompts->Records.empty());
    // Row 21 comes from inside the body, so finding both rows shows that the body reached the
    // database whole.
    EXPECT_EQ(Count(QStringLiteral(" WHERE id IN (20, 21)")), 2);
}

TEST_P(SqlScriptTest, AFailingStatementIsReportedAndTheRunResumesThere)
{
    // Exists so that the first statement is valid now and can be made invalid later by dropping
    // the table.
    Exec(QStringLiteral("CREATE TABLE extra (x INTEGER)"));
    // The third insert repeats id 1, which the table already has. The check pass does not catch
    // this, since a duplicate key shows only when the insert is executed.
    SetScript(QStringLiteral("insert into extra (x) values (1);\n"
                             "insert into parts (id, name, qty) values (6, 'a', 1);\n"
                             "insert into parts (id, name, qty)\n"
                             "  values (1, 'twice', 2);\n"
                             "insert into parts (id, name, qty) values (7, 'b', 3);"));
    // The error is reported through the prompter first, then EAbort ends the run; hence one record
    // and an exception.
    EXPECT_THROW(m_script->ExecuteFrom(0), EAbort);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records[0].Kind, pkError);
    // Statements are numbered from 0, so #2 is the third. Its lines are numbered from 1 within the
    // statement, not within the script, and keep their indentation.
    EXPECT_EQ(m_prompts->Records[0].Detail,
              QStringLiteral("Statement #2\n"
                             "    1. insert into parts (id, name, qty)\n"
                             "    2.   values (1, 'twice', 2)"));
    EXPECT_FALSE(m_prompts->Records[0].Text.isEmpty());
    EXPECT_TRUE(m_script->IsSuspended());
    // The index stays on the failed statement, which is where Resume begins.
    EXPECT_EQ(m_script->CurrentIndex(), 2);
    // Without a transaction the statements before the failing one stay; none after it ran.
    EXPECT_EQ(Count(QStringLiteral(" WHERE id = 6")), 1);
    EXPECT_EQ(Count(QStringLiteral(" WHERE id = 7")), 0);

    // The check pass would now fail on the first statement; resuming runs from the failed
    // statement without it.
    Exec(QStringLiteral("DROP TABLE extra"));
    // Removes the row that caused the clash, so the unchanged statement succeeds the second time.
    Exec(QStringLiteral("DELETE FROM parts WHERE id = 1"));
    EXPECT_TRUE(m_script->Resume());
    // Still the one record from the first run: resuming reported nothing new.
    EXPECT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_FALSE(m_script->IsSuspended());
    EXPECT_EQ(m_script->CurrentIndex(), -1);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("twice"));
    EXPECT_EQ(Count(QStringLiteral(" WHERE id = 7")), 1);
    EXPECT_FALSE(m_script->Resume()); // nothing left to resume

    // A fresh run checks every statement first and stops before running any.
    EXPECT_THROW(m_script->ExecuteFrom(0), EAbort);
    ASSERT_EQ(m_prompts->Records.size(), 2u);
    // The table of statement 0 is gone, so the check stops there, before the duplicate ids further
    // down could matter.
    EXPECT_TRUE(m_prompts->Records[1].Detail.startsWith(QStringLiteral("Statement #0\n")));
    // Five at the start, plus 6, minus the deleted 1, plus the new 1 and 7 makes seven; the
    // refused run added none.
    EXPECT_EQ(Count(), 7);
}

TEST_P(SqlScriptTest, OneTransactionCommitsOrRollsBackTheWholeRun)
{
    // Without AutoCommit the run is a single transaction, and silent mode counts errors instead of
    // prompting or throwing.
    m_script->SetAutoCommit(false);
    m_script->SetSilent(true);
    SetScript(QStringLiteral("insert into parts (id, name, qty) values (6, 'a', 1);\n"
                             "insert into parts (id, name, qty) values (1, 'twice', 2);\n"
                             "insert into parts (id, name, qty) values (7, 'b', 3);"));
    m_script->ExecuteFrom(0);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(m_script->ErrorCount(), 1);
    // Row 6 went in before the duplicate failed, so a count of five means that it was rolled back
    // as well.
    EXPECT_EQ(Count(), 5);
    // A failed silent run is not left waiting for Resume.
    EXPECT_FALSE(m_script->IsSuspended());

    SetScript(QStringLiteral("insert into parts (id, name, qty) values (6, 'a', 1);\n"
                             "insert into parts (id, name, qty) values (7, 'b', 3);"));
    m_script->ExecuteFrom(0);
    // The count belongs to one run: it was 1 after the failure and starts again from 0.
    EXPECT_EQ(m_script->ErrorCount(), 0);
    EXPECT_EQ(Count(), 7);

    // Silent with AutoCommit keeps what succeeded and goes on after the error.
    m_script->SetAutoCommit(true);
    SetScript(QStringLiteral("insert into parts (id, name, qty) values (8, 'a', 1);\n"
                             "insert into parts (id, name, qty) values (1, 'twice', 2);\n"
                             "insert into parts (id, name, qty) values (9, 'b', 3);"));
    m_script->ExecuteFrom(0);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(m_script->ErrorCount(), 1);
    // Seven rows from the run before plus 8 and 9; the duplicate between them stops neither.
    EXPECT_EQ(Count(), 9);
}

// Without KeepConnection every statement ends its connection (and with it any transaction),
// so a run without AutoCommit has no transaction of its own and keeps what succeeded; with it
// the run is one transaction. A private session's setting follows the script's.
TEST_P(SqlScriptTest, KeepConnectionDecidesWhetherTheRunIsOneTransaction)
{
    m_script->SetAutoCommit(false);
    m_script->SetSilent(true);
    const QString script = QStringLiteral("insert into parts (id, name, qty) values (6, 'a', 1);\n"
                                          "insert into parts (id, name, qty) values (1, 'x', 2);\n"
                                          "insert into parts (id, name, qty) values (7, 'b', 3);");
    struct Case {
        bool keep;
        int rows;
    };
    // The script has two good inserts around a duplicate of id 1. Starting from five rows, keeping
    // what succeeded gives 7, while undoing everything gives 5. The error count is 1 both ways, so
    // the row count is what tells the cases apart.
    const Case cases[] = {
        {false, 7}, // each statement on its own: what succeeded stays
        {true, 5},  // one transaction: the duplicate undoes the run
    };
    for (const Case &c : cases) {
        // Back to the five starting rows, as the first case leaves 6 and 7 behind and they would
        // clash in the second.
        Exec(QStringLiteral("DELETE FROM parts WHERE id > 5"));
        m_script->SetKeepConnection(c.keep);
        SetScript(script);
        m_script->ExecuteFrom(0);
        EXPECT_EQ(m_script->ErrorCount(), 1) << c.keep;
        EXPECT_EQ(Count(), c.rows) << c.keep;
    }

    m_script->SetMultiSession(true);
    m_script->SetKeepConnection(false);
    // Changes no data; it is run so that the script has a private session to inspect.
    SetScript(QStringLiteral("update parts set qty = qty where id = 1"));
    m_script->ExecuteFrom(0);
    // The private session is found by the SQL_ prefix of its name.
    TSession *own = nullptr;
    for (int i = 0; i < Sessions().Count(); ++i)
        if (Sessions().Sessions(i)->SessionName().startsWith(QLatin1String("SQL_")))
            own = Sessions().Sessions(i);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->KeepConnections());
    // No run follows, so the setter itself must pass the new value to the existing session and to
    // the databases in it.
    m_script->SetKeepConnection(true);
    EXPECT_TRUE(own->KeepConnections());
    for (int i = 0; i < own->DatabaseCount(); ++i) EXPECT_TRUE(own->Databases(i)->KeepConnection());
}

TEST_P(SqlScriptTest, AnUnknownDatabaseGivesUpWithoutRunning)
{
    m_script->SetDatabaseName(QStringLiteral("NO_SUCH_ALIAS_HERE"));
    SetScript(QStringLiteral("delete from parts;"));
    // An unknown database raises EDatabaseError itself, unlike a failing statement, which ends in
    // EAbort after a report. The delete would empty the table, so five rows show that it did not
    // reach another database.
    EXPECT_THROW(m_script->ExecuteFrom(0), EDatabaseError);
    EXPECT_EQ(Count(), 5);
}

// Opened as a data set, a script reads its whole text as one query over the database of its
// statements, in its private session, and lets that database go when it closes; the session
// is lent only while it is open. A database that cannot be reached opens nothing.
TEST_P(SqlScriptTest, OpenedAsADataSetItReadsInItsOwnSession)
{
    // The line breaks do not split it: a script opened as a data set is one query.
    SetScript(QStringLiteral("select name from parts\nwhere id <= 2\norder by id"));
    m_script->Open();
    ASSERT_TRUE(m_script->Active());
    // Kept in a local variable because Close clears the script's session name, and the lookup
    // below needs it.
    const QString sessionName = m_script->SessionName();
    EXPECT_TRUE(sessionName.startsWith(QLatin1String("SQL_"))) << sessionName.toStdString();
    ASSERT_NE(m_script->Database(), nullptr);
    EXPECT_EQ(m_script->Database()->Session()->SessionName(), sessionName);
    // Names are trimmed on both sides of the comparison, so padding from the database does not
    // matter.
    QStringList names;
    for (m_script->First(); !m_script->Eof(); m_script->Next())
        names << m_script->Fields()[0]->AsString().trimmed();
    const QStringList expected{
        ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString().trimmed(),
        ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 2")).toString().trimmed()};
    EXPECT_EQ(names, expected);
    // Looked up while the script is open. The pointer is used after Close, which gives back the
    // database but leaves the session itself in place.
    TSession *own = Sessions().FindSession(sessionName);
    ASSERT_NE(own, nullptr);
    m_script->Close();
    EXPECT_TRUE(m_script->SessionName().isEmpty()) << "the private session is not the script's";
    EXPECT_EQ(own->DatabaseCount(), 0) << "the database went with the data set";

    // Runs and opens take turns on the same script.
    SetScript(QStringLiteral("update parts set qty = 9 where id = 1;"));
    m_script->ExecuteFrom(0);
    EXPECT_EQ(Count(QStringLiteral(" WHERE qty = 9")), 1);
    SetScript(QStringLiteral("select count(*) from parts"));
    m_script->Open();
    // Still five, since the run in between only updated a row.
    EXPECT_EQ(m_script->Fields()[0]->AsInteger(), 5);
    m_script->Close();

    // Without a private session it reads in the session it names, the default one here.
    m_script->SetMultiSession(false);
    m_script->Open();
    EXPECT_TRUE(m_script->SessionName().isEmpty());
    ASSERT_NE(m_script->Database(), nullptr);
    EXPECT_EQ(m_script->Database()->Session(), Sessions().CurrentSession());
    m_script->Close();

    // The script is already without a private session here, so this covers a failed open in the
    // shared one. The kind of exception is left open; what matters is that the script stays
    // inactive.
    m_script->SetDatabaseName(QStringLiteral("NO_SUCH_ALIAS_HERE"));
    EXPECT_ANY_THROW(m_script->Open());
    EXPECT_FALSE(m_script->Active());
}

// Runs the suite once for each driver. The test below it is covered too, because gtest matches
// instantiations with tests at start-up, not by their place in the source.
LV_MODEL_DB_DRIVERS(SqlScriptTest);

TEST_P(SqlScriptTest, TheUpdaterAppliesCachedChangesWithNewAndOldValues)
{
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    table.Open();
    // Declared after the table and so destroyed before it: if the test ends early, the updater is
    // freed while its table still exists.
    TComponent owner(nullptr);
    auto *updater = new TSQLUpdater(&owner);
    EXPECT_FALSE(HasSQLUpdater(&table));
    // :id takes the new value and :OLD_id the value before the edit. Changing 1 to 11 therefore
    // becomes SET id = 11 WHERE id = 1; with the new value in both places no row would match. The
    // prefix and the field name are matched in any case, as :old_ID in the delete text shows.
    updater->SQL(ukModify).SetText(
        QStringLiteral("UPDATE parts SET id = :id, name = :name WHERE id = :OLD_id"));
    // Two statements; the second names no field, so its parameter keeps the value it has.
    updater->SQL(ukDelete).SetText(
        QStringLiteral("DELETE FROM parts WHERE id = :old_ID;\n"
                       "UPDATE parts SET qty = 99 WHERE name = :NOFIELD"));
    SetSQLUpdater(&table, updater);
    ASSERT_EQ(GetSQLUpdater(&table), updater);
    // Attaching the updater is enough to make the table cache its changes; the test does not
    // switch this on itself.
    EXPECT_TRUE(CachedUpdatesActive(&table));

    // The index on id makes the first row the one with id 1.
    table.First();
    table.Edit();
    table.FieldByName(QStringLiteral("id"))->SetAsInteger(11);
    table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("pin"));
    // Post puts the edit into the cache; ApplyPendingUpdates then runs the updater's statement.
    table.Post();
    ApplyPendingUpdates(&table, true);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 11")).toString(),
              QStringLiteral("pin"));
    // An invalid value means no row: id 1 was changed in place, not copied to 11.
    EXPECT_FALSE(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).isValid());
    EXPECT_TRUE(table.Active()) << "the table keeps its connection";

    ASSERT_TRUE(table.Locate(QStringLiteral("id"), 2, {}));
    table.Delete();
    ApplyPendingUpdates(&table, true);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_FALSE(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 2")).isValid());
    // The parameter was never given a value, so it equals no name and the second statement runs
    // without changing a row.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts WHERE qty = 99")).toInt(), 0);
    // Five rows less the deleted one; the edit before it changed an id but not the count.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts")).toInt(), 4);

    // Freed by hand, ahead of its owner, while the table is still open and attached to it.
    delete updater;
    EXPECT_EQ(table.UpdateObject(), nullptr) << "a freed updater leaves its data set";
}

} // namespace
