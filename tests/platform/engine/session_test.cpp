// Sessions, aliases in the engine configuration file, and databases over real SQLite and
// Firebird files.

#include "engine_test_util.h"

#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QThread>
#include <atomic>

namespace {

// Starts each test with an engine that reads its own configuration file in a temporary directory.
// The file describes a SQLite alias, Shop, and a Firebird alias, Accounts, and an empty database
// is created for each.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        m_configPath = m_dir.filePath(QStringLiteral("engine.cfg"));
        QFile f(m_configPath);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // missing configuration.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The backslashes are doubled for C++ only; the file has [DATABASES\Shop]. The paths are
        // known only at run time, so they are put in here as UTF-8.
        f.write("; engine settings of the tests\r\n"
                "[DATABASES\\Shop]\r\nTYPE=SQLITE\r\nPATH=" +
                m_dir.filePath(QStringLiteral("shop.db")).toUtf8() +
                "\r\n\r\n"
                "[DATABASES\\Accounts]\r\nTYPE=INTRBASE\r\nPATH=" +
                m_dir.filePath(QStringLiteral("acc.fdb")).toUtf8() +
                "\r\nUSER NAME=SYSDBA\r\n\r\n"
                "[DRIVERS\\PARADOX\\INIT]\r\nNET DIR=/srv/net\r\nLANGDRIVER=ancyrr\r\n");
        // The file is closed first, so that its buffered text is on disk when the engine reads it.
        f.close();
        StartEngine(m_configPath);
        // The configuration only names the path; the database file itself has to be made before an
        // alias can be opened.
        SqliteDriver()->CreateDatabase(
            {{QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("shop.db"))}});
        FirebirdDriver()->CreateDatabase(
            {{QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("acc.fdb"))}});
    }
    // Runs before m_dir is destroyed, so the engine has let go of its files when the directory is
    // removed.
    void TearDown() override { ShutdownEngine(); }

    QTemporaryDir m_dir;
    QString m_configPath;
};

TEST_F(SessionTest, AliasesComeFromTheConfigurationFile)
{
    TStringList names;
    Session()->GetAliasNames(&names);
    // The file lists Shop before Accounts, so this order is not simply that of the file.
    EXPECT_EQ(names.ToStringList(),
              (QStringList{QStringLiteral("Accounts"), QStringLiteral("Shop")}));
    // Alias names are found whatever their case, and so are the driver and setting names asked for
    // below.
    EXPECT_TRUE(Session()->IsAlias(QStringLiteral("shop")));
    EXPECT_EQ(Session()->GetAliasDriverName(QStringLiteral("ACCOUNTS")),
              QStringLiteral("INTRBASE"));
    TStringList params;
    Session()->GetAliasParams(QStringLiteral("Accounts"), &params);
    EXPECT_EQ(params.Values(QStringLiteral("USER NAME")), QStringLiteral("SYSDBA"));
    EXPECT_EQ(EngineConfig().DriverInitValue(QStringLiteral("paradox"), QStringLiteral("net dir")),
              QStringLiteral("/srv/net"));
    // An unknown alias is an error and not an empty list, so a caller can tell it from an alias
    // without parameters.
    EXPECT_THROW(Session()->GetAliasParams(QStringLiteral("nothing"), &params), EDatabaseError);
}

TEST_F(SessionTest, ChangedAliasesAreSavedWithoutPasswords)
{
    // The driver name is given in small letters on purpose: after saving and loading it must read
    // INTRBASE.
    Session()->AddAlias(QStringLiteral("Remote"), QStringLiteral("intrbase"),
                        {QStringLiteral("SERVER NAME=db.example:/data/remote.fdb"),
                         QStringLiteral("USER NAME=CLERK"), QStringLiteral("PASSWORD=secret123")});
    Session()->ModifyAlias(QStringLiteral("shop"), {QStringLiteral("PATH=/elsewhere/shop.db")});
    // SHOP differs from the existing Shop by case alone and therefore counts as taken.
    EXPECT_THROW(Session()->AddAlias(QStringLiteral("SHOP"), QStringLiteral("SQLITE"), {}),
                 EDatabaseError);
    EXPECT_THROW(Session()->ModifyAlias(QStringLiteral("nothing"), {}), EDatabaseError);
    // The changes so far are made in the session; the file is read back below to see what this
    // call writes.
    Session()->SaveConfigFile();

    QFile f(m_configPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("secret123")) << "passwords never reach the file";
    // The driver section has nothing to do with aliases and must still be there when the file is
    // written anew.
    EXPECT_TRUE(text.contains("[DRIVERS\\PARADOX\\INIT]"));

    // Starting from the saved file shows what survives. Remote comes back without its PASSWORD
    // line and with its other two parameters in their order.
    StartEngine(m_configPath);
    EXPECT_EQ(Session()->AliasParams(QStringLiteral("Remote")),
              (QStringList{QStringLiteral("SERVER NAME=db.example:/data/remote.fdb"),
                           QStringLiteral("USER NAME=CLERK")}));
    EXPECT_EQ(Session()->AliasParams(QStringLiteral("Shop")),
              QStringList{QStringLiteral("PATH=/elsewhere/shop.db")});
    EXPECT_EQ(Session()->GetAliasDriverName(QStringLiteral("Remote")), QStringLiteral("INTRBASE"));
}

TEST_F(SessionTest, ControlCharactersInTheConfigurationAreRefused)
{
    // Each would add a line of its own to the file: another alias, or a password.
    const QString evil[] = {QStringLiteral("x\r\n[DATABASES\\Evil]"), QStringLiteral("a\nb"),
                            QStringLiteral("tab\there"), QStringLiteral("nul") + QChar(0),
                            QStringLiteral("del\x7F")};
    for (const QString &bad : evil) {
        const std::string what = bad.toStdString();
        // Each string is tried in five places: as an alias name, as the value and the name of a
        // parameter, and as the value and the name of a driver setting. ModifyAlias is checked
        // too, since it is another way in for a parameter.
        EXPECT_THROW(Session()->AddAlias(bad, QStringLiteral("SQLITE"), {}), EDatabaseError)
            << what;
        EXPECT_THROW(Session()->AddAlias(QStringLiteral("Fine"), QStringLiteral("SQLITE"),
                                         {QStringLiteral("PATH=") + bad}),
                     EDatabaseError)
            << what;
        EXPECT_THROW(Session()->AddAlias(QStringLiteral("Fine"), QStringLiteral("SQLITE"),
                                         {bad + QStringLiteral("=1")}),
                     EDatabaseError)
            << what;
        EXPECT_THROW(
            Session()->ModifyAlias(QStringLiteral("Shop"), {QStringLiteral("PATH=/x") + bad}),
            EDatabaseError)
            << what;
        EXPECT_THROW(EngineConfig().SetDriverInitValue(QStringLiteral("PARADOX"),
                                                       QStringLiteral("NET DIR"), bad),
                     EDatabaseError)
            << what;
        EXPECT_THROW(
            EngineConfig().SetDriverInitValue(QStringLiteral("PARADOX"), bad, QStringLiteral("1")),
            EDatabaseError)
            << what;
    }
    // The name Fine is acceptable in itself, so this shows that a refused parameter stops the
    // whole alias from being added.
    EXPECT_FALSE(Session()->IsAlias(QStringLiteral("Fine")));
    Session()->SaveConfigFile();
    QFile f(m_configPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("Evil"));
    // The refused values must not have replaced the old setting either, not even in part.
    EXPECT_EQ(EngineConfig().DriverInitValue(QStringLiteral("paradox"), QStringLiteral("net dir")),
              QStringLiteral("/srv/net"));
    // Ordinary text, also beyond ASCII, is kept.
    Session()->AddAlias(QStringLiteral("Заказы"), QStringLiteral("SQLITE"),
                        {QStringLiteral("PATH=/data/заказы.db")});
    EXPECT_TRUE(Session()->IsAlias(QStringLiteral("Заказы")));
}

TEST_F(SessionTest, OpenDatabaseByAliasListsTablesAndProcedures)
{
    TDatabase *shop = Session()->OpenDatabase(QStringLiteral("Shop"));
    ASSERT_TRUE(shop->Connected());
    // Temporary, because the session made this database itself from the alias; no TDatabase was
    // set up for the name beforehand.
    EXPECT_TRUE(shop->Temporary());
    shop->Execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
    shop->Execute(QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY)"));
    shop->Execute(QStringLiteral("INSERT INTO customers (name) VALUES (:name)"),
                  {QStringLiteral("Ann")});
    // The name differs in case and the pointer is the same, so whatever opens by this name shares
    // one connection object.
    EXPECT_EQ(Session()->OpenDatabase(QStringLiteral("shop")), shop) << "one database per name";

    TStringList tables;
    // The mask c* lets customers through and keeps orders out.
    Session()->GetTableNames(QStringLiteral("Shop"), QStringLiteral("c*"), false, false, &tables);
    EXPECT_EQ(tables.ToStringList(), QStringList{QStringLiteral("customers")});

    TDatabase *acc = Session()->OpenDatabase(QStringLiteral("Accounts"));
    acc->Execute(QStringLiteral(
        "CREATE PROCEDURE add_one (x INTEGER) RETURNS (y INTEGER) AS BEGIN y = x + 1; END"));
    TStringList procs;
    Session()->GetStoredProcNames(QStringLiteral("Accounts"), &procs);
    // Firebird stores names written without quotes in capitals, so add_one is listed as ADD_ONE.
    EXPECT_EQ(procs.ToStringList(), QStringList{QStringLiteral("ADD_ONE")});

    TStringList dbs;
    Session()->GetDatabaseNames(&dbs);
    // Both databases are open and also have an alias, yet each name is counted once.
    EXPECT_EQ(dbs.Count(), 2);
    // Closing the session removes both databases, so shop and acc are not used after this line.
    Session()->Close();
    EXPECT_EQ(Session()->DatabaseCount(), 0) << "temporary databases go with the session";
}

// This database has a name that is not in the configuration; its driver and path are set on the
// object itself.
TEST_F(SessionTest, DatabaseByDriverAndParamsWithTransactions)
{
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("Local"));
    db.SetDriverName(QStringLiteral("SQLITE"));
    db.Params().SetValues(QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("shop.db")));
    db.Open();
    EXPECT_EQ(Session()->FindDatabase(QStringLiteral("local")), &db);
    db.Execute(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    // The table is created before the transaction starts, so the rollback takes back the inserted
    // row and leaves the table.
    db.StartTransaction();
    db.Execute(QStringLiteral("INSERT INTO t (a) VALUES (?)"), {1});
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    // Execute returns the number of rows affected, so 0 here proves that the rollback removed the
    // row.
    EXPECT_EQ(db.Execute(QStringLiteral("DELETE FROM t")), 0);
    EXPECT_THROW(db.SetDatabaseName(QStringLiteral("Other")), EDatabaseError)
        << "only while closed";

    bool closed = false;
    TObject client;
    // The callback takes its own entry off the list while Close is working through the data sets,
    // so Close has to cope with a list that shrinks under it.
    db.RegisterDataSet(&client, [&] {
        closed = true;
        db.UnregisterDataSet(&client);
    });
    db.Close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(db.DataSetCount(), 0);
}

// With neither an alias nor a driver name given, the session works out the driver from the path.
TEST_F(SessionTest, DatabaseNamedByAFilePathFindsItsDriver)
{
    const QString path = m_dir.filePath(QStringLiteral("data.sqlite"));
    SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), path}});
    TDatabase *db = Session()->OpenDatabase(path);
    EXPECT_EQ(db->ResolvedDriverName(), QStringLiteral("SQLITE"));
    EXPECT_THROW(Session()->OpenDatabase(m_dir.filePath(QStringLiteral("unknown.xyz"))),
                 EDatabaseError);
    // The failed open must leave no entry behind, or a later lookup by this name would return a
    // database that cannot work.
    EXPECT_EQ(Session()->FindDatabase(m_dir.filePath(QStringLiteral("unknown.xyz"))), nullptr)
        << "a failed temporary database is not kept";
}

TEST_F(SessionTest, ServerDatabasesAskForALoginFirst)
{
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("Far"));
    db.SetDriverName(QStringLiteral("INTRBASE"));
    // The form is host/port:path. Nothing normally listens on port 1 of the local machine, so the
    // connection fails there without any outside server.
    db.Params().SetValues(QStringLiteral("SERVER NAME"),
                          QStringLiteral("127.0.0.1/1:/nowhere.fdb"));
    db.Params().SetValues(QStringLiteral("USER NAME"), QStringLiteral("CLERK"));
    QString askedUser;
    // The login list arrives with the user name already filled in, and what the handler adds is
    // used for the connection. That askedUser is set shows the question came before the attempt to
    // connect.
    db.OnLogin = [&](TDatabase *, TStrings *login) {
        askedUser = login->Values(QStringLiteral("USER NAME"));
        login->SetValues(QStringLiteral("PASSWORD"), QStringLiteral("pw"));
    };
    const int code = EngineCodeOf([&] { db.Open(); });
    EXPECT_EQ(askedUser, QStringLiteral("CLERK"));
    // Only the error's category is compared, since the exact network code may depend on the
    // system.
    EXPECT_EQ(ErrorCategory(code), 0x2C) << "then the unreachable server is a network error";
    EXPECT_FALSE(db.Connected());

    db.OnLogin = nullptr;
    // Without an OnLogin handler the question goes to the dialog hook; its false means that the
    // user cancelled.
    db.SetLoginPrompt(true);
    SetLoginDialogHook([](const QString &, TStrings *) { return false; });
    EXPECT_THROW(db.Open(), EDatabaseError) << "a cancelled login";
    // The hook is global and not part of db, so it is taken out again before other tests run.
    SetLoginDialogHook(nullptr);
}

TEST_F(SessionTest, NamedSessionsAndTheThreadsCurrentSession)
{
    TSession *worker = Sessions().OpenSession(QStringLiteral("Worker_1"));
    EXPECT_TRUE(worker->Active());
    EXPECT_EQ(Sessions().FindSession(QStringLiteral("worker_1")), worker);
    EXPECT_EQ(Sessions().OpenSession(QStringLiteral("WORKER_1")), worker);
    // Opening a session does not make it the current one; that takes a call of SetCurrentSession.
    EXPECT_EQ(Sessions().CurrentSession(), Session());

    TSession *seen = nullptr;
    QThread *t = QThread::create([&] {
        Sessions().SetCurrentSession(worker);
        TDatabase db; // made in the thread's current session
        seen = db.Session();
    });
    t->start();
    // Waiting for the thread to end is what allows seen to be a plain pointer: it is read only
    // after the last write to it.
    t->wait();
    // The caller owns a thread made by QThread::create, and it may be deleted only once it has
    // finished.
    delete t;
    EXPECT_EQ(seen, worker);
    EXPECT_EQ(Sessions().CurrentSession(), Session()) << "other threads keep their own";
}

// A worker thread (an export, a report) opens, reads and closes data sets over the database the
// main thread's data sets use, while the main thread goes on doing the same and writing.
TEST_F(SessionTest, AWorkerThreadSharesTheDatabaseOfTheMainThread)
{
    // Opened once up front and left open, so the short-lived tables of both threads use this one
    // database.
    TDatabase *shop = Session()->OpenDatabase(QStringLiteral("Shop"));
    shop->Execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)"));
    shop->Execute(QStringLiteral("CREATE TABLE log (id INTEGER PRIMARY KEY, note TEXT)"));
    for (int i = 0; i < 50; ++i)
        shop->Execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"),
                      {QStringLiteral("item %1").arg(i)});
    // Rows a data set over the table reads, opened and closed each time.
    const auto readItems = [] {
        TTable table;
        table.SetDatabaseName(QStringLiteral("Shop"));
        table.SetTableName(QStringLiteral("items"));
        table.Open();
        int rows = 0;
        for (; !table.Eof(); table.Next()) ++rows;
        table.Close();
        return rows;
    };
    constexpr int kRounds = 150;
    std::atomic<int> workerGood{0};
    QString workerError;
    QThread *worker = QThread::create([&] {
        // An exception that left the thread's function would end the whole program; its message is
        // kept instead and reported by the main thread.
        try {
            for (int i = 0; i < kRounds; ++i)
                if (readItems() == 50) ++workerGood;
        } catch (const Exception &error) {
            workerError = error.Message();
        }
    });
    worker->start();
    int mainGood = 0;
    for (int i = 0; i < kRounds; ++i) {
        if (readItems() == 50) ++mainGood;
        // The writes go to log and not to items, so each pass over items must count exactly 50
        // rows, however the two threads interleave.
        shop->Execute(QStringLiteral("INSERT INTO log (note) VALUES (?)"), {QString::number(i)});
    }
    // From here on only the main thread runs, so workerError can be read without a lock.
    worker->wait();
    delete worker;
    EXPECT_TRUE(workerError.isEmpty()) << workerError.toStdString();
    EXPECT_EQ(workerGood.load(), kRounds);
    EXPECT_EQ(mainGood, kRounds);
    EXPECT_EQ(shop->DataSetCount(), 0) << "every data set let go of the database";
    TQuery count;
    count.SetDatabaseName(QStringLiteral("Shop"));
    count.SetSQLText(QStringLiteral("SELECT COUNT(*) AS n FROM log"));
    count.Open();
    // One row was written per round, so 150 rows show that no write was lost beside the worker's
    // reads.
    EXPECT_EQ(count.FieldByName(QStringLiteral("n"))->AsInteger(), kRounds);
}

// These names are compared with their case, unlike alias names. ANCYRR is therefore unknown and
// gets 437, the same answer as a name that does not exist.
TEST(LanguageDriverTest, CodePagesByExactName)
{
    EXPECT_EQ(LanguageDriverCodePage(QStringLiteral("ancyrr")), 1251);
    EXPECT_EQ(LanguageDriverCodePage(QStringLiteral("db866ru0")), 866);
    EXPECT_EQ(LanguageDriverCodePage(QStringLiteral("ANCYRR")), 437) << "exact name only";
    EXPECT_EQ(LanguageDriverCodePage(QStringLiteral("nothing")), 437);
}

} // namespace

// Has no fixture, so it starts and stops the engine itself, with an empty configuration path.
TEST(DriverNamesTest, EachDriverIsListedOnceWithStandardFirst)
{
    ShutdownEngine();
    StartEngine(QString());
    TStringList names;
    Session()->GetDriverNames(&names);
    ASSERT_GT(names.Count(), 1);
    EXPECT_EQ(names[0], QStringLiteral("STANDARD"));
    QStringList seen;
    for (int i = 0; i < names.Count(); ++i) {
        // Compared without case, so a driver listed once as SQLite and once as SQLITE would count
        // as a repeat.
        EXPECT_FALSE(seen.contains(names[i], Qt::CaseInsensitive))
            << names[i].toStdString() << " twice";
        seen << names[i];
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("SQLITE")));
    ShutdownEngine();
}
