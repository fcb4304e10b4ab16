/*
 * Exercises how a user name and password are obtained when a database or a bus is opened, from the
 * bus's own login task through remembered logins to a dialog. The fixture replaces the dialog with
 * a lambda that logs what it was shown in Calls and takes its replies from Answers, so a test
 * queues replies first, calls the login code, then checks both the outcome and the log. Much of
 * the state involved is process-wide (login memory, LoginPromptCount, BreakRequested, the hooks),
 * which is why SetUp and TearDown both reset it. The derived fixture repeats the exercise with
 * real password checks against a Firebird server and a scripted prompter.
 */
#include "lumivane/model/bus/db_login.h"

#include "scripted_task.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_script.h"
#include "platform/engine/database.h"
#include "platform/engine/firebird_driver.h"
#include "platform/engine/session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Adds only a class identity to TScriptedTask. Tests supply the behaviour through Action and read
// Runs to see whether the login code ran the task.
class TDbLoginTask : public TScriptedTask {
    LV_CLASS(TDbLoginTask)
public:
    explicit TDbLoginTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TDbLoginTask, TProTask) {}

// What the login dialog was shown with, and what it answers.
struct TDialogCall {
    QString Database;
    // Copied before the reply overwrites the data, so it holds the name the dialog opened with,
    // not the one entered.
    QString PresetUser;
    bool ReadOnly = false;
};

class DbLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCommandLine({"prog"});
        // The four folder bases point into m_dir, so whatever the login code writes beneath them
        // stays out of the real user's profile.
        TFolderEnvironment env = FolderEnvironment();
        env.UserDataBase = m_dir.path() + QStringLiteral("/appdata");
        env.DocumentsBase = m_dir.path() + QStringLiteral("/docs");
        env.CommonDataBase = m_dir.path() + QStringLiteral("/common");
        env.TempBase = m_dir.path() + QStringLiteral("/tmp");
        // A fixed system user name makes the last fallback for the preset predictable on any
        // machine.
        env.CurrentUserName = [] { return QStringLiteral("osuser"); };
        SetFolderEnvironment(env);
        ResetLoginMemory();
        RememberLogins = true;
        RunFromTempFolder = false;
        // The count decides where a login comes from: at 0 a remembered login may answer, after
        // that the dialog is asked. A value left over from another test would change the path
        // taken.
        LoginPromptCount = 0;
        BreakRequested = false;
        LoginTookPlace = false;
        LoginDialogService = [this](TDbLoginData &data, bool remote) {
            EXPECT_FALSE(remote);
            Calls.push_back({data.DatabaseName, data.UserName, data.UserNameReadOnly});
            // With no reply queued the data stays untouched and the dialog counts as cancelled, so
            // a test that wants a cancel simply queues nothing.
            if (Answers.empty()) return false; // Cancel
            auto [user, password] = Answers.front();
            Answers.erase(Answers.begin());
            data.UserName = user;
            data.Password = password;
            return true;
        };
    }
    void TearDown() override
    {
        // The lambda holds this fixture's pointer, so it has to be gone before the fixture is
        // destroyed.
        LoginDialogService = nullptr;
        MainWindowLoginRequest = nullptr;
        SetLoginDialogHook(nullptr);
        // The bus is destroyed here rather than with the members, while the folder environment
        // still points at the test's own folders.
        m_bus.reset();
        SetCommandLine(QStringList());
        RestoreFolderEnvironment();
        ResetLoginMemory();
        RunFromTempFolder = false;
        BreakRequested = false;
        LoginPromptCount = 0;
    }
    // LoginDialogEx receives no bus argument; the bsOpening state is what makes this bus the one
    // whose tasks are asked. The fixture keeps ownership, and the returned pointer is valid until
    // TearDown.
    TDatabus *OpeningBus()
    {
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_bus->SetState(bsOpening, true);
        return m_bus.get();
    }
    // Needs OpeningBus first, since the task is created with m_bus as its owner. The event number
    // in the name keeps tasks for different events distinct within one bus.
    TDbLoginTask *AddTask(TBusTaskEvent event)
    {
        auto *task = new TDbLoginTask(m_bus.get());
        task->SetName(QStringLiteral("T%1").arg(int(event)));
        m_bus->SetTaskEvent(event, task);
        return task;
    }

    QTemporaryDir m_dir;
    std::vector<TDialogCall> Calls;
    // Replies as user name and password, consumed from the front, one for each dialog shown.
    std::vector<std::pair<QString, QString>> Answers;
    std::unique_ptr<TDatabus> m_bus;
};

TEST_F(DbLoginTest, TheOpeningBusesLoginTaskAnswersFirstAndNothingIsRemembered)
{
    OpeningBus();
    TDbLoginTask *login = AddTask(bteOnLogin);
    login->Action = [login] {
        // Parameter 1 carries the user name in and out: "someone" goes in and the caller gets
        // "robot" back. The true result is what accepts the login.
        login->SetParamValue(1, Variant(QStringLiteral("robot")));
        login->SetResultValue(Variant(true));
    };
    TDbLoginTask *told = AddTask(bteOnLoginData);
    // A remembered login that would also fit is planted, so getting "robot" rather than "clerk"
    // proves that the task takes precedence.
    GetLoginMemory().RememberLogin(QStringLiteral("Sales"), QStringLiteral("clerk"),
                                   QStringLiteral("pw"));

    QString user = QStringLiteral("someone"), password;
    ASSERT_TRUE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    EXPECT_EQ(user, QStringLiteral("robot"));
    EXPECT_TRUE(Calls.empty()) << "no dialog";
    EXPECT_EQ(told->Runs, 0) << "OnLoginData is not told";
    EXPECT_EQ(GetLoginMemory().GetLastUser(QStringLiteral("Sales")), QString());
    EXPECT_TRUE(LoginTookPlace);
    EXPECT_FALSE(BreakRequested);
    EXPECT_EQ(LoginPromptCount, 1);
}

TEST_F(DbLoginTest, ARememberedLoginServesTheFirstAttemptAndTheDialogTheNext)
{
    OpeningBus();
    TDbLoginTask *told = AddTask(bteOnLoginData);
    QString toldUser;
    told->Action = [&] { toldUser = told->ParamValue(1).AsString(); };
    GetLoginMemory().RememberLogin(QStringLiteral("Sales"), QStringLiteral("clerk"),
                                   QStringLiteral("pw"));

    QString user, password;
    // Stored as "Sales" and found as "SALES": database names are matched without regard to case.
    ASSERT_TRUE(LoginDialogEx(QStringLiteral("SALES"), user, password, false));
    EXPECT_EQ(user, QStringLiteral("clerk"));
    EXPECT_EQ(password, QStringLiteral("pw"));
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(told->Runs, 1);
    EXPECT_EQ(toldUser, QStringLiteral("clerk"));

    // The second prompt of the same open asks the user, with the last user name preset.
    Answers.push_back({QStringLiteral("boss"), QStringLiteral("pw2")});
    // The first call left "clerk" in this variable. Clearing it means the preset checked below can
    // only come from the login memory.
    user.clear();
    ASSERT_TRUE(LoginDialogEx(QStringLiteral("Sales"), user, password, true));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Database, QStringLiteral("Sales"));
    EXPECT_EQ(Calls[0].PresetUser, QStringLiteral("clerk"));
    EXPECT_TRUE(Calls[0].ReadOnly);
    EXPECT_EQ(user, QStringLiteral("boss"));
    QString rememberedUser, rememberedPassword;
    // The dialog's reply has replaced the remembered pair, so clerk/pw gives way to boss/pw2 for
    // the same database.
    ASSERT_TRUE(
        GetLoginMemory().FindLogin(QStringLiteral("Sales"), rememberedUser, rememberedPassword));
    EXPECT_EQ(rememberedUser, QStringLiteral("boss"));
    EXPECT_EQ(rememberedPassword, QStringLiteral("pw2"));
}

TEST_F(DbLoginTest, CancelSetsBreakRequestedAndRemembersNothing)
{
    QString user = QStringLiteral("clerk"), password;
    BreakRequested = false;
    EXPECT_FALSE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    EXPECT_TRUE(BreakRequested);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].PresetUser, QStringLiteral("clerk"));
    EXPECT_EQ(GetLoginMemory().RememberedCount(), 0);

    // Without any dialog no login is obtained either.
    LoginDialogService = nullptr;
    BreakRequested = false;
    EXPECT_FALSE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    EXPECT_TRUE(BreakRequested);
}

// The first call finds no earlier name and falls back to "osuser". The second logs in as "clerk",
// which also becomes the saved user name, and the third asks for another database that has no last
// user of its own.
TEST_F(DbLoginTest, TheDialogPresetsTheLastUserOfTheDatabaseThenTheSavedOneThenTheSystems)
{
    QString user, password;
    EXPECT_FALSE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].PresetUser, QStringLiteral("osuser"));

    Answers.push_back({QStringLiteral("clerk"), QStringLiteral("pw")});
    ASSERT_TRUE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    EXPECT_EQ(GetSavedUserName(), QStringLiteral("clerk"));
    // Without this the caller's own "clerk" would be a possible source of the preset, and the
    // check would not show that the saved name was used.
    user.clear();
    EXPECT_FALSE(LoginDialogEx(QStringLiteral("Stock"), user, password, false));
    ASSERT_EQ(Calls.size(), 3u);
    EXPECT_EQ(Calls[2].PresetUser, QStringLiteral("clerk")) << "the saved user name";
}

TEST_F(DbLoginTest, FromATemporaryFolderTheUserNameStartsEmptyAndNothingIsRemembered)
{
    // Both a last user and a name given by the caller are available, yet the preset must be empty
    // when running from a temporary folder.
    GetLoginMemory().SetLastUser(QStringLiteral("Sales"), QStringLiteral("clerk"));
    RunFromTempFolder = true;
    Answers.push_back({QStringLiteral("boss"), QStringLiteral("pw")});
    QString user = QStringLiteral("given"), password;
    ASSERT_TRUE(LoginDialogEx(QStringLiteral("Sales"), user, password, false));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_TRUE(Calls[0].PresetUser.isEmpty());
    EXPECT_EQ(GetLoginMemory().RememberedCount(), 0);
}

TEST_F(DbLoginTest, AWorkerThreadsLoginGoesToTheMainWindow)
{
    QString user = QStringLiteral("clerk"), password;
    // Starts as true so that the false checked after the join must have come from the call.
    bool answer = true;
    // Each thread is joined before its results are read, because the lambda writes to the locals
    // by reference. With no MainWindowLoginRequest set the worker is refused and does not fall
    // back to showing the dialog itself.
    std::thread first([&] { answer = LoginFromAnyThread("Sales", user, password, false); });
    first.join();
    EXPECT_FALSE(answer) << "no main window";
    EXPECT_TRUE(Calls.empty());

    bool onWorker = false;
    TDbLoginData seen;
    // The hook is called on the worker thread, so passing the request over to the main thread is
    // the hook's job. The reply travels back in data, with Result set as well as the return value.
    MainWindowLoginRequest = [&](TDbLoginData &data) {
        onWorker = !InMainThread();
        seen.DatabaseName = data.DatabaseName;
        seen.UserName = data.UserName;
        seen.UserNameReadOnly = data.UserNameReadOnly;
        data.UserName = QStringLiteral("boss");
        data.Password = QStringLiteral("pw");
        data.Result = true;
        return true;
    };
    std::thread second([&] { answer = LoginFromAnyThread("Sales", user, password, true); });
    second.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(seen.DatabaseName, QStringLiteral("Sales"));
    EXPECT_EQ(seen.UserName, QStringLiteral("clerk"));
    EXPECT_TRUE(seen.UserNameReadOnly);
    EXPECT_EQ(user, QStringLiteral("boss"));
    EXPECT_EQ(password, QStringLiteral("pw"));

    // The main window's side answers with the login proper.
    TDbLoginData request;
    request.DatabaseName = QStringLiteral("Stock");
    Answers.push_back({QStringLiteral("keeper"), QStringLiteral("k")});
    // Called on the main thread, this goes through the ordinary login, so the queued dialog reply
    // fills the request and sets Result.
    AnswerLoginRequest(request);
    EXPECT_TRUE(request.Result);
    EXPECT_EQ(request.UserName, QStringLiteral("keeper"));
    EXPECT_EQ(request.Password, QStringLiteral("k"));
}

TEST_F(DbLoginTest, TheEngineAsksTheLoginProceduresForAServerDatabase)
{
    ShutdownEngine();
    StartEngine(QString());
    InstallLoginProcedures();
    // A server nobody listens on: the login is asked before the connection fails.
    TDatabase db(nullptr);
    db.SetDatabaseName(QStringLiteral("Remote"));
    db.SetDriverName(QStringLiteral("INTRBASE"));
    db.Params().SetValues(QStringLiteral("SERVER NAME"), QStringLiteral("127.0.0.1/1:/x.fdb"));
    // The user name in the connection parameters becomes the dialog's preset. No reply is queued,
    // so the login is cancelled and Open throws.
    db.Params().SetValues(QStringLiteral("USER NAME"), QStringLiteral("CLERK"));
    EXPECT_THROW(db.Open(), EDatabaseError);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Database, QStringLiteral("Remote"));
    EXPECT_EQ(Calls[0].PresetUser, QStringLiteral("CLERK"));
    EXPECT_TRUE(BreakRequested) << "cancelled";
    ShutdownEngine();
}

TEST_F(DbLoginTest, TheBusEntryLoginStoresThePasswordAndRemembersTheLogin)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->URL()->SetFullPath(QStringLiteral("/data/guarded.zqx"));
    EXPECT_TRUE(AcceptBusLogin(bus.get(), QString(), QString())) << "no login of its own";
    // From here on the bus has a login to check. A wrong password leaves both the stored password
    // and the login memory untouched.
    bus->SetLoginDigest(QStringLiteral("admin"), QStringLiteral("pw"));
    EXPECT_FALSE(AcceptBusLogin(bus.get(), QStringLiteral("admin"), QStringLiteral("bad")));
    EXPECT_TRUE(bus->GetStoredPassword().isEmpty());
    EXPECT_EQ(GetLoginMemory().RememberedCount(), 0);
    // "Admin" is accepted for "admin", so the user name is compared without regard to case, but it
    // is remembered as typed, under the bus's full path.
    ASSERT_TRUE(AcceptBusLogin(bus.get(), QStringLiteral("Admin"), QStringLiteral("pw")));
    EXPECT_EQ(bus->GetStoredPassword(), QStringLiteral("pw"));
    QString user, password;
    ASSERT_TRUE(GetLoginMemory().FindLogin(bus->URL()->FullPath(), user, password));
    EXPECT_EQ(user, QStringLiteral("Admin"));
}

// Against the Firebird server that the test run starts (skipped without it).
class ServerLoginTest : public DbLoginTest {
protected:
    void SetUp() override
    {
        DbLoginTest::SetUp();
        const QString server = qEnvironmentVariable("LV_FB_SERVER");
        m_user = qEnvironmentVariable("LV_FB_USER");
        const QString pwFile = qEnvironmentVariable("LV_FB_PASSWORD_FILE");
        const QString dir = qEnvironmentVariable("LV_FB_SERVER_DIR");
        // A skip leaves SetUp early, but GoogleTest still calls TearDown, which therefore has to
        // cope with m_prompts being null and m_params being empty.
        if (server.isEmpty() || m_user.isEmpty() || pwFile.isEmpty() || dir.isEmpty())
            GTEST_SKIP() << "no Firebird server for tests (scripts/test starts one as root)";
        QFile f(pwFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Trimming removes a line break at the end of the file, which would otherwise become part
        // of the password.
        m_password = QString::fromUtf8(f.readAll()).trimmed();
        // A fresh UUID gives each test its own database file, so tests cannot collide on the
        // server.
        m_serverName = QStringLiteral("%1:%2/l%3.fdb")
                           .arg(server, dir, QUuid::createUuid().toString(QUuid::Id128));
        TConnectParams params;
        params[QStringLiteral("SERVER NAME")] = m_serverName;
        params[QStringLiteral("USER NAME")] = m_user;
        params[QStringLiteral("PASSWORD")] = m_password;
        FirebirdDriver()->CreateDatabase(params);
        // Set only after the creation succeeded, because TearDown takes non-empty parameters to
        // mean that there is a database to drop.
        m_params = params;
        ShutdownEngine();
        StartEngine(QString());
        // The alias carries the user name but no password, so opening GUARDED has to go through
        // the login procedures.
        Session()->AddAlias(
            QStringLiteral("GUARDED"), QStringLiteral("INTRBASE"),
            {QStringLiteral("SERVER NAME=") + m_serverName, QStringLiteral("USER NAME=") + m_user});
        InstallLoginProcedures();
        m_prompts = TPrompterDouble::Install();
        IsInteractive = true;
    }
    void TearDown() override
    {
        IsInteractive = false;
        if (m_prompts) TPrompterDouble::Uninstall();
        // A test may leave GUARDED open, and Firebird refuses to drop a database that another
        // connection is using, so the engine goes down before the drop.
        ShutdownEngine();
        if (!m_params.isEmpty()) {
            try {
                FirebirdDropDatabase(m_params);
            } catch (const EDatabaseError &) {
                // The folder goes with the test run.
            }
        }
        DbLoginTest::TearDown();
    }

    QString m_user;
    QString m_password;
    QString m_serverName;
    TConnectParams m_params;
    TPrompterDouble *m_prompts = nullptr;
};

// Three attempts are made: the remembered "wrong", then "wrong2" and "wrong3" from the dialog. The
// prompter is asked once before each retry, hence two prompts for three refusals, and the open
// ends with nullptr instead of an exception.
TEST_F(ServerLoginTest, AWrongRememberedPasswordIsForgottenAndTheRetryIsAskedAtMostTwice)
{
    GetLoginMemory().RememberLogin(QStringLiteral("GUARDED"), m_user, QStringLiteral("wrong"));
    Answers.push_back({m_user, QStringLiteral("wrong2")});
    Answers.push_back({m_user, QStringLiteral("wrong3")});
    Answers.push_back({m_user, m_password}); // never reached: no third retry
    EXPECT_EQ(OpenDatabaseWithRetries(QStringLiteral("GUARDED"), QString()), nullptr);
    EXPECT_TRUE(OpenDatabaseGivenUp());
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{50079, 50079}));
    EXPECT_EQ(Calls.size(), 2u) << "the remembered login first, then the dialog twice";
    QString user, password;
    EXPECT_FALSE(GetLoginMemory().FindLogin(QStringLiteral("GUARDED"), user, password))
        << "the refused remembered login is forgotten";
}

TEST_F(ServerLoginTest, TheRightPasswordOpensAndIsRemembered)
{
    // Nothing is remembered here, so even the first attempt goes to the dialog. One refusal gives
    // one prompt, and the second reply connects.
    Answers.push_back({m_user, QStringLiteral("wrong")});
    Answers.push_back({m_user, m_password});
    TDatabase *db = OpenDatabaseWithRetries(QStringLiteral("GUARDED"), QString());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{50079}));
    QString user, password;
    ASSERT_TRUE(GetLoginMemory().FindLogin(QStringLiteral("GUARDED"), user, password));
    // Only the password the server accepted ends up in the login memory, not the refused one
    // entered before it.
    EXPECT_EQ(password, m_password);
}

} // namespace
