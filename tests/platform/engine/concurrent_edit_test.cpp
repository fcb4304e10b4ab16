// Two programs editing one row: the table in this process and the same table in a second
// process (edit_contender). SQL tables find a row that changed meanwhile when the edit starts
// and when it is posted; table files lock the record being edited. Nothing either one posted
// is lost.

#include "engine_test_util.h"

#include "platform/db/cursor_dataset.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/table_file.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

namespace {

// Sqlite and Firebird run the SQL branches of the tests, where a conflict shows as a changed row.
// Dbase runs the table-file branches, where it shows as a record lock.
enum class Store { Sqlite, Firebird, Dbase };

struct EditCase {
    const char *Label;
    Store Kind;
};

std::string PrintToString(const EditCase &c)
{
    return c.Label;
}

// The second program, driven line by line.
class Contender {
public:
    // Returns without waiting for the program to be up. The caller must read its greeting line
    // with ReadLine() before the first Do(), or that greeting would be taken for the first reply.
    Contender(const QString &driver, const QString &database, const QString &table)
    {
        m_process.start(QStringLiteral(LV_EDIT_CONTENDER), {driver, database, table});
    }
    // Closing the write channel gives the program the end of its input, so it can leave by itself.
    // It is killed only if it is still running after 10 seconds. The last wait lets a killed
    // process end before QProcess is destroyed.
    ~Contender()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString ReadLine()
    {
        // Waits until a whole line has arrived, since one read may bring only part of it. Each
        // wait has its own limit of 15 seconds. A silent or ended program gives "(no answer)", so
        // the caller's comparison fails and the test does not hang.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(15000)) return QStringLiteral("(no answer)");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Sends a command and answers its reply ("ok", "ok <text>", "error <code>").
    QString Do(const QString &command)
    {
        // The bytes are only queued here and go out while ReadLine() waits. Each command must have
        // its one reply read before the next is sent, or later replies would be matched to the
        // wrong commands.
        m_process.write(command.toUtf8() + '\n');
        return ReadLine();
    }

private:
    QProcess m_process;
};

class ConcurrentEditTest : public ::testing::TestWithParam<EditCase> {
protected:
    // Leaves both programs on row 1 with nothing being edited. The store and its rows must be
    // complete before m_table opens it, and the second program starts only after that.
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        if (GetParam().Kind == Store::Dbase) {
            TFieldDefs defs;
            defs.Add(QStringLiteral("ID"), ftInteger);
            defs.Add(QStringLiteral("NAME"), ftString, 20);
            defs.Add(QStringLiteral("CITY"), ftString, 20);
            auto t = CreateTableFile(m_folder.filePath(QStringLiteral("people.dbf")), defs);
            // The same three rows that createPeople() writes, so the tests can expect "name 1" and
            // "Rome" in row 1 whatever the store is.
            for (int i = 1; i <= 3; ++i) {
                TRowValues r{i, QStringLiteral("name %1").arg(i), QStringLiteral("Rome")};
                t->AppendRecord(r);
            }
            m_driver = QStringLiteral("FOLDER");
            m_database = m_folder.path();
            m_tableName = QStringLiteral("people.dbf");
        } else if (GetParam().Kind == Store::Firebird) {
            // Two programs share a Firebird database through its server.
            const QString server = qEnvironmentVariable("LV_FB_SERVER");
            const QString user = qEnvironmentVariable("LV_FB_USER");
            // The environment names a file that holds the password, not the password itself. If
            // the variable is unset the file name is empty, open() fails and the test is skipped.
            QFile pwFile(qEnvironmentVariable("LV_FB_PASSWORD_FILE"));
            const QString dir = qEnvironmentVariable("LV_FB_SERVER_DIR");
            if (server.isEmpty() || user.isEmpty() || dir.isEmpty() ||
                !pwFile.open(QIODevice::ReadOnly))
                GTEST_SKIP() << "no Firebird server for tests (scripts/services/firebird.sh "
                                "starts one as root)";
            // A new name for each test, so runs on the same server do not meet. With server "host"
            // and directory "/data" this gives "host:/data/e", then 32 hex digits, then ".fdb".
            m_database = QStringLiteral("%1:%2/e%3.fdb")
                             .arg(server, dir, QUuid::createUuid().toString(QUuid::Id128));
            // m_fbParams is filled only after the skip check. TearDown() also runs for a skipped
            // test and takes an empty map to mean that there is no database to drop.
            m_fbParams[QStringLiteral("SERVER NAME")] = m_database;
            m_fbParams[QStringLiteral("USER NAME")] = user;
            // Trimmed because a line break at the end of the file would otherwise count as part of
            // the password.
            m_fbParams[QStringLiteral("PASSWORD")] = QString::fromUtf8(pwFile.readAll()).trimmed();
            FirebirdDriver()->CreateDatabase(m_fbParams);
            auto conn = FirebirdDriver()->Connect(m_fbParams);
            createPeople(*conn);
            QStringList alias;
            for (auto it = m_fbParams.cbegin(); it != m_fbParams.cend(); ++it)
                alias << it.key() + QLatin1Char('=') + it.value();
            // Added to the alias only. m_fbParams, which TearDown() uses again to drop the
            // database, does not carry it.
            alias << QStringLiteral("LOCK TIMEOUT=1");
            EngineConfig().AddAlias(QStringLiteral("TESTDB"), QStringLiteral("INTRBASE"), alias);
            m_driver = QStringLiteral("INTRBASE");
            m_tableName = QStringLiteral("PEOPLE");
        } else {
            const DriverCase &c = kSqliteCase;
            m_db = std::make_unique<TempDatabase>(c);
            auto conn = m_db->Connect();
            createPeople(*conn);
            m_db->AddAlias(QStringLiteral("TESTDB"));
            m_driver = QString::fromLatin1(c.Name);
            // The second program is given the driver and the database path, not the alias added
            // above for this program's table.
            m_database = m_db->Path();
            m_tableName = QStringLiteral("PEOPLE");
        }
        // A folder of table files is named directly by its path, while the SQL stores are reached
        // through the alias.
        m_table.SetDatabaseName(m_driver == QLatin1String("FOLDER") ? m_database
                                                                    : QStringLiteral("TESTDB"));
        m_table.SetTableName(m_tableName);
        m_table.Open();
        // Moves to row 1 before the other program can change anything, so this table holds "name
        // 1" as its old value.
        ASSERT_TRUE(m_table.Locate(QStringLiteral("ID"), 1, {}));
        m_other = std::make_unique<Contender>(m_driver, m_database, m_tableName);
        ASSERT_EQ(m_other->ReadLine(), QStringLiteral("ready"));
        ASSERT_EQ(m_other->Do(QStringLiteral("go 1")), QStringLiteral("ok"));
    }
    // Order matters: the other program ends first and gives up its hold on the data, then this
    // table closes while its engine is still running, and only then is the database dropped. A
    // SetUp() that stopped early is fine here, as resetting an empty m_other does nothing.
    void TearDown() override
    {
        m_other.reset();
        m_table.Close();
        ShutdownEngine();
        if (!m_fbParams.isEmpty()) {
            try {
                FirebirdDropDatabase(m_fbParams);
            } catch (const EDBEngineError &) {
                // The folder is removed with the test run.
            }
        }
    }

    static void createPeople(TSqlConnection &conn)
    {
        conn.ExecSql(QStringLiteral("CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, "
                                    "NAME VARCHAR(20), CITY VARCHAR(20))"));
        for (int i = 1; i <= 3; ++i)
            conn.ExecSql(QStringLiteral("INSERT INTO PEOPLE (ID, NAME, CITY) VALUES (?, ?, ?)"),
                         {i, QStringLiteral("name %1").arg(i), QStringLiteral("Rome")});
    }

    bool tableFile() const { return GetParam().Kind == Store::Dbase; }
    // Reads the row as m_table holds it now, which can be older than what is in the store. Use
    // stored() to see what was really written.
    QString field(const QString &name) { return m_table.FieldByName(name)->AsString(); }
    void set(const QString &name, const QString &value)
    {
        m_table.FieldByName(name)->SetAsString(value);
    }
    // What a third reader, opened now, finds in row 1.
    QString stored(const QString &name)
    {
        TTable reader;
        reader.SetDatabaseName(m_table.DatabaseName());
        reader.SetTableName(m_tableName);
        reader.Open();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(reader.Locate(QStringLiteral("ID"), 1, {}));
        return reader.FieldByName(name)->AsString();
    }

    // Declared before m_table and m_other, so it is destroyed after them and the folder outlives
    // whatever uses the files in it.
    QTemporaryDir m_folder;
    std::unique_ptr<TempDatabase> m_db;
    TConnectParams m_fbParams;
    QString m_driver, m_database, m_tableName;
    TTable m_table;
    std::unique_ptr<Contender> m_other;
};

TEST_P(ConcurrentEditTest, TheSecondWriterIsToldAndTheFirstChangeIsKept)
{
    ASSERT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("ok"));
    if (tableFile()) {
        // The other program holds the record: this edit is refused as long as it does.
        EXPECT_EQ(EngineCodeOf([&] { m_table.Edit(); }), ecRecordLocked);
        EXPECT_EQ(m_table.State(), dsBrowse);
        // The lock bars a delete as well as an edit, and neither attempt leaves the table in an
        // edit state.
        EXPECT_EQ(EngineCodeOf([&] { m_table.Delete(); }), ecRecordLocked);
        EXPECT_EQ(m_other->Do(QStringLiteral("set NAME Alice")), QStringLiteral("ok"));
        EXPECT_EQ(m_other->Do(QStringLiteral("post")), QStringLiteral("ok"));
    } else {
        // No lock here: both edits are open at once and both started from "name 1". The other
        // program posts Alice first, so the old value this post checks is gone and Bob is refused.
        m_table.Edit();
        EXPECT_EQ(m_other->Do(QStringLiteral("set NAME Alice")), QStringLiteral("ok"));
        EXPECT_EQ(m_other->Do(QStringLiteral("post")), QStringLiteral("ok"));
        set(QStringLiteral("NAME"), QStringLiteral("Bob"));
        EXPECT_EQ(EngineCodeOf([&] { m_table.Post(); }), ecChangedByOtherUser);
        EXPECT_EQ(m_table.State(), dsEdit) << "the edit is kept for the user to decide";
        // The refused post left the edit open, so it has to be cancelled before the browse-state
        // checks below.
        m_table.Cancel();
    }
    EXPECT_EQ(stored(QStringLiteral("NAME")), QStringLiteral("Alice"));

    // This program still shows the old row: its next edit reads the row again, shows it and
    // is refused as moved or changed; the one after that starts from what the other left.
    EXPECT_EQ(field(QStringLiteral("NAME")), QStringLiteral("name 1"));
    EXPECT_EQ(EngineCodeOf([&] { m_table.Edit(); }), ecChangedByOtherUser);
    EXPECT_EQ(m_table.State(), dsBrowse);
    EXPECT_EQ(field(QStringLiteral("NAME")), QStringLiteral("Alice"));
    // Accepted because the refused attempt already fetched Alice. Only CITY is changed, so the
    // post must leave the other program's NAME in place.
    m_table.Edit();
    set(QStringLiteral("CITY"), QStringLiteral("Paris"));
    // With table files the lock now works the other way round: while this edit is open, the other
    // program's edit is refused.
    if (tableFile()) EXPECT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("error 10241"));
    m_table.Post();
    EXPECT_EQ(stored(QStringLiteral("NAME")), QStringLiteral("Alice"));
    EXPECT_EQ(stored(QStringLiteral("CITY")), QStringLiteral("Paris"));

    // The lock ended with the post: the other program edits again, from the new row.
    EXPECT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("error 10259"));
    // The refused edit has refreshed the other program's row too, so it shows Paris without
    // moving, and the next edit is accepted.
    EXPECT_EQ(m_other->Do(QStringLiteral("get CITY")), QStringLiteral("ok Paris"));
    EXPECT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("ok"));
    EXPECT_EQ(m_other->Do(QStringLiteral("cancel")), QStringLiteral("ok"));
}

TEST_P(ConcurrentEditTest, AnEditLeftByCancelOrAnEndedProgramFreesTheRecord)
{
    ASSERT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("ok"));
    ASSERT_EQ(m_other->Do(QStringLiteral("cancel")), QStringLiteral("ok"));
    m_table.Edit();
    m_table.Cancel();
    ASSERT_EQ(m_other->Do(QStringLiteral("edit")), QStringLiteral("ok"));
    // The destructor waits for the process to end, so whatever lock it held is gone before the
    // next Edit(). That call has no check around it, as an exception from it fails the test.
    m_other.reset(); // the program ends in the middle of its edit
    m_table.Edit();
    set(QStringLiteral("NAME"), QStringLiteral("Carl"));
    m_table.Post();
    EXPECT_EQ(stored(QStringLiteral("NAME")), QStringLiteral("Carl"));
}

// The labels become the last part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentEditTest,
                         ::testing::Values(EditCase{"SQLite", Store::Sqlite},
                                           EditCase{"Firebird", Store::Firebird},
                                           EditCase{"dBase", Store::Dbase}),
                         [](const auto &info) { return std::string(info.param.Label); });

// SQL tables: which old values a post checks. Two programs change row 1 at once, the other
// one first; this one's post either keeps both changes or is refused, never overwrites.
struct ModeCase {
    const char *Label;
    TUpdateMode Mode;
    const char *OtherField; // the field the other program changes
    bool Refused;           // this program's post of NAME is refused
};

class UpdateModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(UpdateModeTest, APostChecksTheOldValuesItsModeNames)
{
    const ModeCase &m = GetParam();
    // Clears an engine left running by a test that stopped at an ASSERT before its own shutdown.
    ShutdownEngine();
    StartEngine(QString());
    TempDatabase db(kSqliteCase);
    // This connection plays the other program: it writes directly, without going through the table
    // being edited.
    auto conn = db.Connect();
    conn->ExecSql(QStringLiteral(
        "CREATE TABLE PEOPLE (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), CITY VARCHAR(20))"));
    conn->ExecSql(QStringLiteral("INSERT INTO PEOPLE VALUES (1, 'Ann', 'Rome')"));
    db.AddAlias(QStringLiteral("TESTDB"));
    {
        TTable t;
        t.SetDatabaseName(QStringLiteral("TESTDB"));
        t.SetTableName(QStringLiteral("PEOPLE"));
        t.SetUpdateMode(m.Mode);
        t.Open();
        t.Edit();
        // Runs between Edit() and Post(), so the edit still holds Ann and Rome as its old values.
        // A column name cannot be a statement parameter, so it is put into the text.
        conn->ExecSql(QStringLiteral("UPDATE PEOPLE SET %1 = 'Other' WHERE ID = 1")
                          .arg(QLatin1String(m.OtherField)));
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Mine"));
        // EngineCodeOf() answers 0 when the post goes through, which is what the modes that do not
        // refuse expect.
        const int code = EngineCodeOf([&] { t.Post(); });
        EXPECT_EQ(code, m.Refused ? int(ecChangedByOtherUser) : 0);
        if (m.Refused) t.Cancel();
    }
    auto st = conn->Prepare(QStringLiteral("SELECT NAME, CITY FROM PEOPLE WHERE ID = 1"));
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    const QString name = st->Value(0).toString();
    const QString city = st->Value(1).toString();
    if (m.Refused) {
        EXPECT_EQ(QLatin1String(m.OtherField) == QLatin1String("NAME") ? name : city,
                  QStringLiteral("Other"));
    } else {
        EXPECT_EQ(name, QStringLiteral("Mine"));
        if (QLatin1String(m.OtherField) == QLatin1String("CITY"))
            EXPECT_EQ(city, QStringLiteral("Other")) << "the other change is kept";
    }
    ShutdownEngine();
}

// With upWhereChanged only NAME is checked: Ann has become Other, so the post is refused, but a
// changed CITY goes unnoticed and both changes stay. upWhereAll also compares CITY and refuses.
// upWhereKeyOnly looks for ID 1 alone, so Mine replaces Other.
INSTANTIATE_TEST_SUITE_P(
    Modes, UpdateModeTest,
    ::testing::Values(ModeCase{"ChangedFieldOtherUserChanged", upWhereChanged, "NAME", true},
                      ModeCase{"OtherFieldChangedKeepsBoth", upWhereChanged, "CITY", false},
                      ModeCase{"AllRefusesAnyChange", upWhereAll, "CITY", true},
                      ModeCase{"KeyOnlyWritesOver", upWhereKeyOnly, "NAME", false}),
    [](const auto &info) { return std::string(info.param.Label); });

} // namespace
