/*
 * Exercises the login memory, which keeps a user and a password under a key that is matched
 * without regard to case. Remembered logins go in through RememberLogin, and the latest one stored
 * or found becomes the current key that ForgetLastLogin removes. Session logins come from the -pw
 * argument and are kept apart from the remembered ones. The memory, its two switches, the store
 * pointer and the command line are global, so the fixture puts a known state in place around each
 * test.
 */
#include "lumivane/foundation/logins.h"

#include "lumivane/foundation/environment.h"

#include <gtest/gtest.h>

namespace {

class LoginMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arguments are set before ResetLoginMemory, in the same order as in the session test,
        // so that the memory starts without a -pw value.
        SetCommandLine({"prog"});
        RememberLogins = true;
        ForceRememberLogins = false;
        ResetLoginMemory();
    }
    void TearDown() override
    {
        SetCommandLine(QStringList());
        RememberLogins = true;
        ForceRememberLogins = false;
        ResetLoginMemory();
    }
};

TEST_F(LoginMemoryTest, RememberedLoginsAreFoundInAnyCaseAndForgottenByTheirKey)
{
    TLoginMemory &memory = GetLoginMemory();
    QString user, password;
    EXPECT_FALSE(memory.FindLogin(QStringLiteral("Sales"), user, password));

    memory.RememberLogin(QStringLiteral("Sales"), QStringLiteral("clerk"), QStringLiteral("pw1"));
    memory.RememberLogin(QStringLiteral("Stock"), QStringLiteral("keeper"), QStringLiteral("pw2"));
    EXPECT_EQ(memory.CurrentKey(), QStringLiteral("Stock"));
    // The hit moves the current key from Stock, the last one remembered, back to Sales. The key is
    // reported as it was stored, not in the spelling of the search.
    ASSERT_TRUE(memory.FindLogin(QStringLiteral("SALES"), user, password));
    EXPECT_EQ(user, QStringLiteral("clerk"));
    EXPECT_EQ(password, QStringLiteral("pw1"));
    EXPECT_EQ(memory.CurrentKey(), QStringLiteral("Sales")) << "a hit becomes the current key";

    // Stored only enciphered.
    const QByteArray stored = memory.StoredPassword(QStringLiteral("sales"));
    // An empty result would also differ from "pw1", so this check must come first for the next one
    // to mean anything.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, QByteArray("pw1"));
    EXPECT_EQ(DecipherLoginText(stored), QStringLiteral("pw1"));

    // Remembering the same key again replaces the entry.
    memory.RememberLogin(QStringLiteral("sales"), QStringLiteral("boss"), QStringLiteral("pw3"));
    EXPECT_EQ(memory.RememberedCount(), 2);
    ASSERT_TRUE(memory.FindLogin(QStringLiteral("Sales"), user, password));
    EXPECT_EQ(user, QStringLiteral("boss"));

    // The lookup just above made Sales current, so that entry goes and Stock is left.
    memory.ForgetLastLogin();
    EXPECT_TRUE(memory.CurrentKey().isEmpty());
    EXPECT_FALSE(memory.FindLogin(QStringLiteral("Sales"), user, password));
    EXPECT_TRUE(memory.FindLogin(QStringLiteral("Stock"), user, password)) << "others stay";
    // Finding Stock one line earlier made it the current key, so this call removes it.
    memory.ForgetLastLogin();
    memory.ForgetLastLogin(); // no current key: nothing more goes
    EXPECT_EQ(memory.RememberedCount(), 0);
}

TEST_F(LoginMemoryTest, NothingIsRememberedWithoutKeyOrUserOrWhenRememberingIsOff)
{
    TLoginMemory &memory = GetLoginMemory();
    memory.RememberLogin(QString(), QStringLiteral("u"), QStringLiteral("p"));
    memory.RememberLogin(QStringLiteral("db"), QString(), QStringLiteral("p"));
    EXPECT_EQ(memory.RememberedCount(), 0);

    RememberLogins = false; // switch npc
    ForceRememberLogins = true;
    memory.RememberLogin(QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(memory.RememberedCount(), 0) << "npc holds even with pc";
    RememberLogins = true;
    ForceRememberLogins = false;

    // A store whose rule keeps nothing: only the switch pc remembers all the same.
    struct TNoCache : ILoginStore {
        void SyncLogins(TLoginMemory &) override {}
        void LoginsChanged(TLoginMemory &) override { ++changes; }
        bool IsRemembering() const override { return false; }
        QList<TLoginEntry> CommonLogins() const override { return {}; }
        int changes = 0;
    } store;
    // The memory reaches the store through this global pointer. The store is a local object, so
    // the pointer has to be cleared before the test returns.
    RememberedLoginStore = &store;
    memory.RememberLogin(QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(memory.RememberedCount(), 0);
    ForceRememberLogins = true; // switch pc
    memory.RememberLogin(QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(memory.RememberedCount(), 1);
    // The refused call above did not notify the store: two calls were made, but only the one that
    // kept a login is counted.
    EXPECT_EQ(store.changes, 1) << "the store hears of the change";
    RememberedLoginStore = nullptr;
}

TEST_F(LoginMemoryTest, SessionLoginsComeInTriplesAndAreNeverRemembered)
{
    struct Case {
        const char *value;
        int sessions;
    };
    // Four fields do not make whole triples, so even the complete a,u1,p1 is dropped. The case
    // with two logins must stay last, because the checks after the loop use the memory it leaves
    // behind.
    for (const Case &c : {Case{"a,u1,p1,b", 0}, Case{"", 0}, Case{"a,u1,p1;b,u2,p2", 2}}) {
        SetCommandLine({"prog", "-pw", c.value});
        ResetLoginMemory();
        EXPECT_EQ(GetLoginMemory().SessionCount(), c.sessions) << c.value;
    }
    TLoginMemory &memory = GetLoginMemory();
    QString user, password;
    ASSERT_TRUE(memory.FindLogin(QStringLiteral("B"), user, password));
    EXPECT_EQ(user, QStringLiteral("u2"));
    EXPECT_EQ(password, QStringLiteral("p2"));
    EXPECT_TRUE(memory.CurrentKey().isEmpty()) << "a session login is no current key";

    // Key a already has a session login, so nothing is remembered for it and the lookup still
    // gives u1, not x.
    memory.RememberLogin(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(memory.RememberedCount(), 0);
    ASSERT_TRUE(memory.FindLogin(QStringLiteral("a"), user, password));
    EXPECT_EQ(user, QStringLiteral("u1"));

    RememberLogins = false; // session logins count even then
    EXPECT_TRUE(memory.FindLogin(QStringLiteral("a"), user, password));
    memory.ClearSessionLogins();
    EXPECT_FALSE(memory.FindLogin(QStringLiteral("a"), user, password));
}

TEST_F(LoginMemoryTest, LastUsersPerKey)
{
    TLoginMemory &memory = GetLoginMemory();
    memory.SetLastUser(QStringLiteral("Sales"), QStringLiteral("clerk"));
    // An empty user reads back as empty, and a name set under an empty key cannot be read back.
    memory.SetLastUser(QStringLiteral("Stock"), QString());
    memory.SetLastUser(QString(), QStringLiteral("nobody"));
    EXPECT_EQ(memory.GetLastUser(QStringLiteral("SALES")), QStringLiteral("clerk"));
    EXPECT_TRUE(memory.GetLastUser(QStringLiteral("Stock")).isEmpty());
    EXPECT_TRUE(memory.GetLastUser(QString()).isEmpty());
}

} // namespace
