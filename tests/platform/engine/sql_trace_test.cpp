/*
 * Checks which SQL trace messages reach a callback and that passwords are masked in them. A
 * recorder installs the callback and the session's trace flags, gathers lines while it lives and
 * clears both when destroyed, so only one recorder may be active at a time. The plain tests cover
 * the masking function and the conditions under which tracing is active. The parameterized test
 * runs a whole session, from connecting to disconnecting, on SQLite and on Firebird, and then
 * compares the collected texts by category number.
 */
#include "platform/engine/sql_trace.h"

#include "engine_test_util.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

struct TTraceLine {
    quint32 category;
    QString text;
};

// Collects the trace of the default session while it lives.
class TraceRecorder {
public:
    explicit TraceRecorder(TTraceFlags flags = kAllTraceFlags)
    {
        // The callback captures this, so the recorder must stay at one address for its whole life;
        // a copy or a move would leave the callback writing to the old object.
        SetTraceCallback([this](quint32 category, const QString &text) {
            lines.push_back({category, text});
        });
        SetSessionTraceFlags(flags);
    }
    ~TraceRecorder()
    {
        // Both settings are reset to nothing and not to their former values, so nested recorders
        // would not work. Without the reset the callback would outlive the object it writes to.
        SetSessionTraceFlags(TTraceFlags());
        SetTraceCallback(nullptr);
    }
    // Texts of one category in the order they arrived, which lets a test ask for the first and the
    // last message.
    QStringList Texts(quint32 category) const
    {
        QStringList out;
        for (const auto &l : lines)
            if (l.category == category) out << l.text;
        return out;
    }
    // The whole trace as one text, a line per message with its category number in front. It serves
    // the search for the password and the failure messages.
    QString All() const
    {
        QStringList out;
        for (const auto &l : lines) out << QString::number(l.category) + QLatin1Char(' ') + l.text;
        return out.join(QLatin1Char('\n'));
    }
    std::vector<TTraceLine> lines;
};

class SqlTraceTest : public ::testing::TestWithParam<DriverCase> {};

} // namespace

// In the statement with a password column every string literal is masked, so 'ann' is hidden too,
// and the doubled quote in 'hun''ter2' does not end the literal early. In a connection string only
// the password's value is replaced. A quoted column name is no literal and stays, as does the
// number 1.
TEST(SqlTrace, MasksPasswords)
{
    struct {
        const char *sql;
        const char *shown;
    } cases[] = {
        {"select 'a' from t", "select 'a' from t"},
        {"insert into users (name, password) values ('ann', 'hun''ter2')",
         "insert into users (name, password) values ('***', '***')"},
        {"CREATE USER bob PASSWORD 'secret'", "CREATE USER bob PASSWORD '***'"},
        {"USER=bob;Password=secret;ROLE=x", "USER=bob;Password=***;ROLE=x"},
        {"select \"PASSWORD\" from users where id = 1",
         "select \"PASSWORD\" from users where id = 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromLatin1(c.sql)), QString::fromLatin1(c.shown)) << c.sql;
}

TEST(SqlTrace, NothingWithoutCallbackFlagsOrOnAnotherThread)
{
    // No recorder exists yet, so there is neither a callback nor a flag.
    EXPECT_FALSE(TraceActive(tfQExecute));
    {
        TraceRecorder recorder(TTraceFlags{tfQPrepare});
        EXPECT_TRUE(TraceActive(tfQPrepare));
        EXPECT_FALSE(TraceActive(tfQExecute));
        SqlTrace(tfQExecute, QStringLiteral("not traced"));
        SqlTrace(tfQPrepare, QStringLiteral("traced"));
        // Starts as true, so the check below passes only if the worker really ran and found
        // tracing inactive.
        bool otherThread = true;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            otherThread = TraceActive(tfQPrepare);
            SqlTrace(tfQPrepare, QStringLiteral("from a worker"));
        }));
        worker->start();
        // The worker writes to otherThread by reference, so it must finish before the variable is
        // read or goes out of scope.
        worker->wait();
        EXPECT_FALSE(otherThread);
        // Of three messages one arrives: the execute message lacks its flag and the worker's comes
        // from another thread. The assert is fatal because the next lines index the list.
        ASSERT_EQ(recorder.lines.size(), 1u);
        EXPECT_EQ(recorder.lines[0].category, 1u);
        EXPECT_EQ(recorder.lines[0].text, QStringLiteral("traced"));
    }
    EXPECT_FALSE(HasTraceCallback());
    EXPECT_TRUE(SessionTraceFlags().IsEmpty());
}

TEST_P(SqlTraceTest, SessionTraceCarriesNoPassword)
{
    TempDatabase db(GetParam());
    TConnectParams params = db.Params();
    params[QStringLiteral("USER NAME")] = QStringLiteral("SYSDBA");
    // The same password is used as a connection parameter, as a literal in an INSERT and as a
    // bound value, so each of these paths into the trace is tested.
    params[QStringLiteral("PASSWORD")] = QStringLiteral("pw-Zq81x");
    // Created before the connection and destroyed after it, so the connect and disconnect messages
    // are both recorded.
    TraceRecorder recorder;
    {
        std::unique_ptr<TSqlConnection> conn = db.Driver()->Connect(params);
        conn->ExecSql(
            QStringLiteral("CREATE TABLE users (id %1, name %2, password %2)")
                .arg(QLatin1String(GetParam().IntType), QLatin1String(GetParam().TextType)));
        conn->StartTransaction(tiReadCommitted);
        conn->ExecSql(QStringLiteral("INSERT INTO users (id, name, password) VALUES (1, 'ann', "
                                     "'pw-Zq81x')"));
        conn->ExecSql(QStringLiteral("INSERT INTO users (id, name, password) VALUES (?, ?, ?)"),
                      {2, QStringLiteral("bob"), QStringLiteral("pw-Zq81x")});
        conn->ExecSql(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"),
                      {QStringLiteral("carl"), 2});
        conn->Commit();
        // The statement is declared after the connection and is therefore destroyed before it,
        // which leaves the disconnect as the last message of its category.
        auto st = conn->Prepare(QStringLiteral("SELECT name FROM users ORDER BY id"));
        st->Execute();
        // Reads to the end; the two rows are the source of the "Fetched 2 rows" message expected
        // below.
        while (st->Fetch()) {}
        EXPECT_THROW(conn->ExecSql(QStringLiteral("SELECT nothing FROM nowhere")), EDBEngineError);
    }
    const QString all = recorder.All();
    EXPECT_FALSE(all.contains(QStringLiteral("pw-Zq81x"))) << all.toStdString();

    // Every category the session saw, with the texts of the statements.
    EXPECT_TRUE(recorder.Texts(16).first().startsWith(QStringLiteral("Connect to ")));
    EXPECT_EQ(recorder.Texts(16).last(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(recorder.Texts(1).contains(QStringLiteral("SELECT name FROM users ORDER BY id")));
    // The id stays readable while both string literals are masked, the harmless name included.
    EXPECT_TRUE(recorder.Texts(2).contains(
        QStringLiteral("INSERT INTO users (id, name, password) VALUES (1, '***', '***')")));
    EXPECT_TRUE(
        recorder.Texts(2).contains(QStringLiteral("UPDATE users SET name = ? WHERE id = ?")));
    const QStringList params512 = recorder.Texts(512);
    // Parameters are numbered from 1. These two values belong to the UPDATE, whose text names no
    // password, so they are shown in full.
    EXPECT_TRUE(params512.contains(QStringLiteral("Param 1 = carl"))) << all.toStdString();
    EXPECT_TRUE(params512.contains(QStringLiteral("Param 2 = 2")));
    // Only the INSERT with question marks has a third parameter, the password, so exactly one
    // masked line is expected.
    EXPECT_EQ(params512.count(QStringLiteral("Param 3 = ***")), 1);
    EXPECT_TRUE(recorder.Texts(32).contains(QStringLiteral("Start transaction")));
    EXPECT_TRUE(recorder.Texts(32).contains(QStringLiteral("Commit")));
    EXPECT_TRUE(recorder.Texts(1024).contains(QStringLiteral("Fetched 2 rows")));
    EXPECT_EQ(recorder.Texts(4).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqlTraceTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });
