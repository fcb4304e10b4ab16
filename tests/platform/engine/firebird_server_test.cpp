// The Firebird driver against a server on 127.0.0.1. The test run starts the server and makes
// a test login (scripts/services/firebird.sh); elsewhere the suite is skipped with the reason.

#include "engine_test_util.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Gives every test its own new database on the server and drops it afterwards, so the tests share
// no tables. SetUp reads the login from the environment, builds m_params and creates the database
// from them. Tests connect with m_params as they stand, or change one entry in a copy to provoke a
// login or a network error. m_params itself has to stay as SetUp left it, because TearDown drops
// the database with the same values.
class FirebirdServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString server = qEnvironmentVariable("LV_FB_SERVER");
        const QString user = qEnvironmentVariable("LV_FB_USER");
        const QString pwFile = qEnvironmentVariable("LV_FB_PASSWORD_FILE");
        const QString dir = qEnvironmentVariable("LV_FB_SERVER_DIR");
        if (server.isEmpty() || user.isEmpty() || pwFile.isEmpty() || dir.isEmpty())
            GTEST_SKIP() << "no Firebird server for tests: LV_FB_SERVER, LV_FB_USER, "
                            "LV_FB_PASSWORD_FILE and "
                            "LV_FB_SERVER_DIR are set by scripts/test "
                            "(scripts/services/firebird.sh, as root)";
        QFile f(pwFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "password file unreadable";
        // Trimming drops the line end a text file usually closes with, which would otherwise count
        // as part of the password.
        m_password = QString::fromUtf8(f.readAll()).trimmed();
        // Id128 writes the UUID as 32 hex digits without braces or hyphens, so the result has the
        // form host:folder/t<32 digits>.fdb and no two tests meet in one file.
        m_params[QStringLiteral("SERVER NAME")] =
            QStringLiteral("%1:%2/t%3.fdb")
                .arg(server, dir, QUuid::createUuid().toString(QUuid::Id128));
        m_params[QStringLiteral("USER NAME")] = user;
        m_params[QStringLiteral("PASSWORD")] = m_password;
        FirebirdDriver()->CreateDatabase(m_params);
        // Reached only when CreateDatabase returned. TearDown also runs after a skip or a failed
        // assertion in SetUp, and then there is nothing to drop.
        m_created = true;
    }
    void TearDown() override
    {
        if (m_created) {
            try {
                FirebirdDropDatabase(m_params);
            } catch (const EDBEngineError &) {
                // The folder is removed with the test run.
            }
        }
    }

    TConnectParams m_params;
    QString m_password;
    bool m_created = false;
};

TEST_F(FirebirdServerTest, ServerDatabaseWorksThroughTheNetwork)
{
    auto conn = FirebirdDriver()->Connect(m_params);
    conn->ExecSql(
        QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, s VARCHAR(20))"));
    conn->ExecSql(QStringLiteral("INSERT INTO t (id, s) VALUES (?, ?)"),
                  {1, QStringLiteral("über")});
    auto st = conn->Prepare(QStringLiteral("SELECT s FROM t WHERE id = ?"));
    st->SetParam(0, 1);
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Value(0).toString(), QStringLiteral("über"));
    // Row 1 is already there, and s may be NULL, so the primary key is the one rule this insert
    // breaks.
    EXPECT_EQ(EngineCodeOf([&] { conn->ExecSql(QStringLiteral("INSERT INTO t (id) VALUES (1)")); }),
              ecKeyViolation);
}

TEST_F(FirebirdServerTest, WrongPasswordIsALoginFailure)
{
    TConnectParams p = m_params;
    p[QStringLiteral("PASSWORD")] = m_password + QStringLiteral("x");
    EXPECT_EQ(EngineCodeOf([&] { FirebirdDriver()->Connect(p); }), ecInvalidPassword);
}

TEST_F(FirebirdServerTest, UnreachablePortIsANetworkError)
{
    TConnectParams p = m_params;
    QString target = p.value(QStringLiteral("SERVER NAME"));
    target.replace(QRegularExpression(QStringLiteral("^([^:]+):")), QStringLiteral("\\1/1:"));
    p[QStringLiteral("SERVER NAME")] = target; // host/port:path with a port nobody listens on
    const int code = EngineCodeOf([&] { FirebirdDriver()->Connect(p); });
    // Only the category is compared, so any network error code passes; the full code is printed on
    // failure.
    EXPECT_EQ(ErrorCategory(code), 0x2C) << code;
}

} // namespace
