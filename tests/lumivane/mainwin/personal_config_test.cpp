// The personal configuration: the file keeps logins, mail texts and the unlock password only
// enciphered or as hex; running instances of one user share logins and frames through the
// shared memory; the cache rule decides what reaches the file and the common file; locks that
// cannot be had fail without touching what they guard; only turbo mode keeps closed forms.

#include "mainwin_fixture.h"

#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/file_map.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/settings/dialog_info.h"
#include "platform/gui/forms.h"
#include "platform/rtl/streams.h"
#include "platform/system/named_mutex.h"

#include <QFile>
#include <QScopeGuard>
#include <thread>

namespace {

class PersonalConfigTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ResetLoginMemory();
        RememberLogins = true;
        ForceRememberLogins = false;
    }
    void TearDown() override
    {
        RememberedLoginStore = nullptr;
        ResetLoginMemory();
        ProgramTest::TearDown();
    }

    /// A running instance of the program's configuration.
    static std::unique_ptr<TConFile> Instance()
    {
        auto file = std::make_unique<TConFile>(nullptr, ProgramUserName(QStringLiteral("FileMap")),
                                               GetUserCfgFile(), GetCommonCfgFile());
        file->FileLockTimeoutMs = 300;
        file->FileMap()->LockTimeoutMs = 300;
        file->Load();
        return file;
    }

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void Remember(TConFile *file, const QString &key, const QString &user,
                         const QString &password)
    {
        RememberedLoginStore = file;
        GetLoginMemory().RememberLogin(key, user, password);
    }

    static bool Find(TConFile *file, const QString &key, QString *user = nullptr)
    {
        RememberedLoginStore = file;
        QString u, p;
        const bool found = GetLoginMemory().FindLogin(key, u, p);
        if (user) *user = u;
        return found;
    }

    static void SetDuty(TConFile *file, TCacheDuty duty, TRuleScope scope = rulMeOnly)
    {
        TCacheInfo rule;
        rule.SetCacheDuty(duty);
        rule.SetRuleScope(scope);
        file->ChangeCache(&rule);
    }
};

TEST_F(PersonalConfigTest, AVersionThreeFileHoldsSecretsOnlyEncipheredOrAsHex)
{
    {
        auto a = Instance();
        SetDuty(a.get(), cdPersistent);
        Remember(a.get(), QStringLiteral("SALESDB"), QStringLiteral("alice"),
                 QStringLiteral("s3cret-pw"));
        a->MailInfo()->SetUserName(QStringLiteral("mailuser"));
        a->MailInfo()->SetCivilName(QStringLiteral("Alice Example"));
        a->MailInfo()->SetPasswordText(QStringLiteral("mail-pw"));
        a->IdleLimiter()->SetUnlockText(QStringLiteral("unlock-pw"));
    }
    // What the file holds, in the component stream's text form.
    TConFile stored(nullptr, QString(), GetUserCfgFile());
    stored.Load();
    TMemoryStream text;
    WriteComponentText(&stored, text);
    const QByteArray bytes(text.Memory(), int(text.Size()));
    ASSERT_TRUE(bytes.contains("List1")) << bytes.toStdString();
    for (const char *clear :
         {"alice", "s3cret-pw", "SALESDB", "mailuser", "Alice Example", "mail-pw", "unlock-pw"})
        EXPECT_FALSE(bytes.contains(clear)) << clear;
    // Hex of the key is there; the user name is enciphered before it is hex.
    EXPECT_TRUE(bytes.contains(QByteArray("SALESDB").toHex().toUpper())) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(QByteArray("alice").toHex().toUpper()));

    ResetLoginMemory();
    auto b = Instance();
    EXPECT_EQ(b->Version(), 3);
    QString user;
    ASSERT_TRUE(Find(b.get(), QStringLiteral("salesdb"), &user)) << "keys in any case";
    EXPECT_EQ(user, QStringLiteral("alice"));
    EXPECT_EQ(b->MailInfo()->UserName(), QStringLiteral("mailuser"));
    EXPECT_EQ(b->MailInfo()->CivilName(), QStringLiteral("Alice Example"));
    EXPECT_EQ(b->MailInfo()->PasswordText(), QStringLiteral("mail-pw"));
    EXPECT_TRUE(b->IdleLimiter()->CheckUnlockPassword(QStringLiteral("unlock-pw")));
    EXPECT_FALSE(b->IdleLimiter()->CheckUnlockPassword(QStringLiteral("guess")));
}

TEST_F(PersonalConfigTest, RunningInstancesShareLoginsAndFramesButARunTimeRuleWritesNoLogins)
{
    auto first = Instance();
    ASSERT_TRUE(first->FileMap()->Created());
    auto second = Instance();
    ASSERT_FALSE(second->FileMap()->Created()) << "the second instance joins the first";

    // The default rule keeps logins for the run of the instances.
    ASSERT_EQ(first->Cache()->CacheDuty(), cdRunTime);
    Remember(first.get(), QStringLiteral("SALESDB"), QStringLiteral("bob"), QStringLiteral("pw"));
    QString user;
    ASSERT_TRUE(Find(second.get(), QStringLiteral("SALESDB"), &user));
    EXPECT_EQ(user, QStringLiteral("bob"));
    EXPECT_FALSE(Read(GetUserCfgFile()).contains(QByteArray("SALESDB").toHex().toUpper()))
        << "run-time logins never reach the file";

    first->FormFrame()->SetRect(QRect(10, 20, 300, 200));
    first->FormFrame()->SetBalance(4200);
    second->SyncShared();
    EXPECT_EQ(second->FormFrame()->Rect(), QRect(10, 20, 300, 200));
    EXPECT_EQ(second->FormFrame()->Balance(), 4200);

    // After all instances end, run-time logins are gone; the frame stays in the file.
    second.reset();
    first.reset();
    ResetLoginMemory();
    auto next = Instance();
    EXPECT_TRUE(next->FileMap()->Created());
    EXPECT_FALSE(Find(next.get(), QStringLiteral("SALESDB")));
    EXPECT_EQ(next->FormFrame()->Rect(), QRect(10, 20, 300, 200));
}

TEST_F(PersonalConfigTest, TheCacheRuleDecidesWhatIsKept)
{
    {
        auto a = Instance();
        TCacheInfo rule;
        rule.SetRuleTime(0);
        EXPECT_EQ(rule.RuleTime(), 1) << "a rule keeps logins at least a day";
        rule.SetCacheDuty(cdRunTime);
        rule.SetRuleScope(rulAllUsers);
        EXPECT_EQ(rule.RuleScope(), rulMeOnly) << "only a persistent rule shares with all users";

        SetDuty(a.get(), cdPersistent);
        Remember(a.get(), QStringLiteral("SALESDB"), QStringLiteral("carol"), QStringLiteral("p"));
        // A rule edited ten days ago with seven days to keep has expired.
        a->Cache()->SetEditTime(Date() - 10);
        a->Changed();
    }
    ResetLoginMemory();
    {
        auto b = Instance();
        EXPECT_FALSE(Find(b.get(), QStringLiteral("SALESDB"))) << "the expired rule cleared them";
        EXPECT_EQ(b->List1()->Count(), 0);
        // cdNone forgets what was remembered and remembers nothing more.
        SetDuty(b.get(), cdPersistent);
        Remember(b.get(), QStringLiteral("SALESDB"), QStringLiteral("carol"), QStringLiteral("p"));
        EXPECT_TRUE(Find(b.get(), QStringLiteral("SALESDB")));
        SetDuty(b.get(), cdNone);
        EXPECT_FALSE(Find(b.get(), QStringLiteral("SALESDB")));
        Remember(b.get(), QStringLiteral("OTHER"), QStringLiteral("dave"), QStringLiteral("p"));
        EXPECT_EQ(b->List1()->Count(), 0);
    }
}

TEST_F(PersonalConfigTest, CommonLoginsAreFoundAndOnlyThisUsersLeaveTheCommonFile)
{
    // The common file as two users left it: one shared login of another user and one of ours.
    {
        TConFile common(nullptr, QString(), GetCommonCfgFile());
        common.List1()->SetEntries(
            {{QStringLiteral("SHARED"), EncipherLoginText(QStringLiteral("erin")),
              EncipherLoginText(QStringLiteral("x"))},
             {QStringLiteral("MINE"), EncipherLoginText(QStringLiteral("frank")),
              EncipherLoginText(QStringLiteral("y"))}});
        common.Cache()->SetCacheDuty(cdPersistent);
        common.Cache()->SetEditTime(Date());
        QDir().mkpath(QFileInfo(GetCommonCfgFile()).absolutePath());
        common.Save();
    }
    auto a = Instance();
    QString user;
    ASSERT_TRUE(Find(a.get(), QStringLiteral("SHARED"), &user));
    EXPECT_EQ(user, QStringLiteral("erin"));
    // A key of the common file is not remembered for this user.
    SetDuty(a.get(), cdPersistent);
    Remember(a.get(), QStringLiteral("SHARED"), QStringLiteral("me"), QStringLiteral("z"));
    EXPECT_EQ(a->List1()->Find(QStringLiteral("SHARED")), nullptr);

    // This user had MINE as frank; going back to "me only" takes that entry out of the common
    // file and leaves the other user's.
    a->List1()->SetEntries({{QStringLiteral("MINE"), EncipherLoginText(QStringLiteral("frank")),
                             EncipherLoginText(QStringLiteral("y"))}});
    SetDuty(a.get(), cdPersistent, rulMeOnly);
    ASSERT_TRUE(QFile::exists(GetCommonCfgFile()));
    TConFile common(nullptr, QString(), GetCommonCfgFile());
    common.Load();
    EXPECT_NE(common.List1()->Find(QStringLiteral("SHARED")), nullptr);
    EXPECT_EQ(common.List1()->Find(QStringLiteral("MINE")), nullptr);
}

TEST_F(PersonalConfigTest, LocksThatTimeOutFailAndLeaveWhatTheyGuard)
{
    auto a = Instance();
    a->SetTurbo(true);
    a->Save();
    const QByteArray before = Read(GetUserCfgFile());

    // Another holder keeps the file's mutex (another thread waits as another process would).
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        TNamedMutex mutex(ProgramUserName(QStringLiteral("TConFile")) + QStringLiteral("_mtx"));
        held = mutex.Acquire(2000);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    a->SetTurbo(false);
    EXPECT_THROW(a->Save(), ELockTimeout);
    release = true;
    holder.join();
    EXPECT_EQ(Read(GetUserCfgFile()), before) << "the file was not written without the lock";

    // The same for the shared memory's mutex.
    auto b = Instance();
    held = false;
    release = false;
    std::thread mapHolder([&] {
        TNamedMutex mutex(ProgramUserName(QStringLiteral("FileMap")) + QStringLiteral("_mtx"));
        held = mutex.Acquire(2000);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The change publishes at once, and fails.
    EXPECT_THROW(a->FormFrame()->SetBalance(1234), ELockTimeout);
    release = true;
    mapHolder.join();
    b->SyncShared();
    EXPECT_EQ(b->FormFrame()->Balance(), 3000) << "nothing half-published";
}

TEST_F(PersonalConfigTest, AStreamTooLargeForTheSharedMemoryIsStillSaved)
{
    auto a = Instance();
    auto b = Instance();
    SetDuty(a.get(), cdPersistent);
    const QString big(2000, QLatin1Char('k'));
    QList<TLoginEntry> entries;
    for (int i = 0; i < 400; ++i)
        entries.append({big + QString::number(i), QByteArray(500, 'u'), QByteArray(500, 'p')});
    a->List1()->SetEntries(entries);
    EXPECT_THROW(a->Changed(), EOutOfMemory);
    b->SyncShared();
    EXPECT_EQ(b->List1()->Count(), 0) << "the shared memory kept what it had";
    a.reset();
    b.reset();
    auto c = Instance();
    EXPECT_EQ(c->List1()->Count(), 400) << "the personal file was saved all the same";
}

TEST_F(PersonalConfigTest, MailAccountFallsBackToTheConfiguredServer)
{
    const QString host = SMTPHost;
    const int port = SMTPPort;
    SMTPHost = QStringLiteral("smtp.example.test");
    SMTPPort = 587;
    auto a = Instance();
    EXPECT_EQ(a->MailInfo()->SMTPHost(), QStringLiteral("smtp.example.test"));
    a->MailInfo()->SetSMTPPort(0);
    EXPECT_EQ(a->MailInfo()->SMTPPort(), 587);
    EXPECT_FALSE(a->HasMailSettings());
    a->MailInfo()->SetAddress(QStringLiteral("a@example.test"));
    a->MailInfo()->SetCivilName(QStringLiteral("A"));
    EXPECT_TRUE(a->HasMailSettings());
    SMTPHost = host;
    SMTPPort = port;
}

} // namespace

namespace {

// A bus's window placement that belongs to the user goes to the personal configuration's frame
// and comes back from it, scaled to the screen it is shown on.
TEST_F(PersonalConfigTest, UserPlacementsAreKeptInTheFormFrame)
{
    ConnectFormFrameToConFile();
    const auto unhook = qScopeGuard([] { PersonalFrameSlots() = {}; });
    GetConFile()->FormFrame()->SetRect(QRect());
    TDatabus bus(nullptr); // no bus file: the placement is the user's
    TDialogInfo info(&bus);
    info.SetPersonalFrame(true);
    ASSERT_TRUE(info.UsesPersonalFrame());
    TFormPlacement shown;
    shown.FormName = QStringLiteral("Main");
    shown.Screen = QSize(1000, 800);
    EXPECT_FALSE(info.ApplyTo(shown)) << "an empty frame places nothing";

    shown.Bounds = QRect(100, 80, 500, 400);
    info.SaveFrom(shown);
    EXPECT_TRUE(info.IsPlacementEmpty()) << "the bus keeps nothing";
    EXPECT_EQ(GetConFile()->FormFrame()->Rect(), QRect(100, 100, 500, 500));

    TFormPlacement larger;
    larger.FormName = QStringLiteral("Main");
    larger.Screen = QSize(2000, 1600);
    ASSERT_TRUE(info.ApplyTo(larger));
    EXPECT_EQ(larger.Bounds, QRect(200, 160, 1000, 800));

    // A bus that keeps its own placement leaves the frame alone.
    info.SetPersonalFrame(false);
    shown.Bounds = QRect(0, 0, 250, 200);
    info.SaveFrom(shown);
    EXPECT_EQ(GetConFile()->FormFrame()->Rect(), QRect(100, 100, 500, 500));
    EXPECT_EQ(info.Rect(), (TRelativeRect{0, 0, 250, 250}));
}

} // namespace

TEST_F(PersonalConfigTest, TrustedFoldersAndConfirmedBusFilesAreKeptInThePersonalFile)
{
    {
        auto file = Instance();
        file->BusTrust()->Folders()->Add(QStringLiteral("/srv/buses"));
        file->KeepConfirmed(QStringLiteral("/home/anna/sales.zqm"), "aa11");
        file->KeepConfirmed(QStringLiteral("/home/anna/shop.zqm"), "bb22");
        // Saved again: the file's new content replaces what was kept for it.
        file->KeepConfirmed(QStringLiteral("/home/anna/sales.zqm"), "cc33");
        EXPECT_EQ(file->BusTrust()->Files()->Count(), 2);
    }
    ResetLoginMemory();
    auto file = Instance();
    EXPECT_EQ(file->TrustedFolders(), QStringList{QStringLiteral("/srv/buses")});
    EXPECT_EQ(file->ConfirmedHash(QStringLiteral("/home/anna/sales.zqm")), QByteArray("cc33"));
    EXPECT_EQ(file->ConfirmedHash(QStringLiteral("/home/anna/shop.zqm")), QByteArray("bb22"));
    EXPECT_TRUE(file->ConfirmedHash(QStringLiteral("/home/anna/other.zqm")).isEmpty());

    // The program's configuration is the store the buses ask.
    EXPECT_EQ(BusTrustStore(), static_cast<IBusTrustStore *>(GetConFile()));
    FreeConFile();
    EXPECT_EQ(BusTrustStore(), nullptr);
}

TEST_F(PersonalConfigTest, AFormIsCachedOnlyInTurboMode)
{
    const std::unique_ptr<TConFile> file = Instance();
    TForm form(nullptr);
    file->SetTurbo(false);
    EXPECT_FALSE(file->CanCacheForm(&form)) << "without turbo every closed form is freed";
    file->SetTurbo(true);
    // The machine running the tests has far more than 5 MB of free memory.
    EXPECT_TRUE(file->CanCacheForm(&form));
    EXPECT_FALSE(file->CanCacheForm(nullptr));
}
