// The checks a loaded bus passes before a window shows it: versions, the bus's own login, the
// alias switch, and what a refusal ends (the program at start-up, else only the window).
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/bus_opening.h"
#include "lumivane/model/settings/rights.h"

namespace {

// Replaces the call that ends the program with a counter, so a refusal can be checked while the
// test process runs on. The login hooks stay null unless a test sets them, and a null hook is
// itself one of the cases tested.
class BusOpeningTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        TerminateProgramService = [this](TDatabus *) { ++terminations; };
    }
    void TearDown() override
    {
        // The hooks are globals, and their lambdas capture the fixture or locals of the test body.
        // They are cleared here so that no later test calls into objects that are gone.
        TerminateProgramService = nullptr;
        BusLoginDialogHook = nullptr;
        BusLoginCheckHook = nullptr;
        ShopBusTest::TearDown();
    }

    /// The shop bus rewritten with a change.
    void RewriteBus(const std::function<void(TDatabus *)> &change)
    {
        // Loaded without an owner, so the smart pointer frees it. Only the file changes: a window
        // that already holds the bus keeps what it loaded, and a new load sees the change.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, busFile));
        change(bus.get());
        WriteComponentFile(busFile, bus.get(), QString());
    }

    int terminations = 0;
};

} // namespace

TEST(BusVersionTest, OnlyTheFirstThreePartsCount)
{
    // A file is refused when its first differing part is the higher one. 4.2.7 against 4.2.6 fails
    // on the third part, while 4.3 against 4.2.9 already fails on the second. 3.9.0 passes in 4.0
    // because 3 is below 4, whatever follows. An empty file version passes too.
    const struct {
        const char *file;
        const char *program;
        bool supported;
    } cases[] = {{"4.2.7.9", "4.2.7.1", true}, {"4.2.7.9", "4.2.6.9", false},
                 {"4.2.7", "4.2.7.0", true},   {"4.3", "4.2.9.9", false},
                 {"3.9.0", "4.0", true},       {"", "1.0.0", true}};
    for (const auto &c : cases)
        EXPECT_EQ(BusVersionSupported(QString::fromLatin1(c.file), QString::fromLatin1(c.program)),
                  c.supported)
            << c.file << " in " << c.program;
}

TEST_F(BusOpeningTest, ThreeFailedLoginsEndWithoutAFourthQuestion)
{
    TDatabus bus(nullptr);
    // A stored digest is what makes the bus ask for a login. Its bytes don't matter here, since
    // the check hook below gives the verdict.
    bus.SetLoginDigest(QByteArray("\x01\x02\x03", 3));
    QStringList titles;
    BusLoginDialogHook = [&](const QString &title, QString &user, QString &password) {
        titles << title;
        user = QStringLiteral("clerk");
        password = QStringLiteral("wrong");
        return true;
    };
    int checks = 0;
    BusLoginCheckHook = [&](TDatabus *, const QString &, const QString &) {
        ++checks;
        return false;
    };
    // Answers every question that has no queued answer of its own, so the loop can end only by its
    // own limit.
    prompts->DefaultAnswerScript = {kPromptYes};
    EXPECT_FALSE(LoginToBus(&bus));
    EXPECT_EQ(titles.size(), 3);
    EXPECT_EQ(checks, 3);
    // Three rounds of dialog and check leave two gaps, hence two questions. The third failure
    // returns false without asking.
    ASSERT_EQ(prompts->Records.size(), 2u) << "asked between the attempts only";
    EXPECT_EQ(prompts->Records[0].Number, 50079);

    // A "no" to the question ends at once.
    titles.clear();
    prompts->Records.clear();
    // A queued answer goes before the default yes. The dialog showing again also proves that the
    // three failures of the first call are not carried over to this one.
    prompts->Answers.push_back({kPromptNo});
    EXPECT_FALSE(LoginToBus(&bus));
    EXPECT_EQ(titles.size(), 1);
}

TEST_F(BusOpeningTest, CancelledLoginEndsAtOnceAndAGoodOneOpens)
{
    TDatabus bus(nullptr);
    bus.SetLoginDigest(QByteArray("\x01", 1));
    int dialogs = 0;
    // Returning false stands for Cancel. It differs from a wrong password: no question follows and
    // there is no second round.
    BusLoginDialogHook = [&](const QString &, QString &, QString &) {
        ++dialogs;
        return false;
    };
    BusLoginCheckHook = [](TDatabus *, const QString &, const QString &password) {
        return password == QLatin1String("secret");
    };
    EXPECT_FALSE(LoginToBus(&bus));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(prompts->Records.empty());

    int attempt = 0;
    // Round one gives "typo" and fails, the queued yes leads to round two, and "secret" passes.
    // One queued answer is enough because success asks nothing.
    BusLoginDialogHook = [&](const QString &, QString &user, QString &password) {
        user = QStringLiteral("clerk");
        password = ++attempt == 2 ? QStringLiteral("secret") : QStringLiteral("typo");
        return true;
    };
    prompts->Answers.push_back({kPromptYes});
    EXPECT_TRUE(LoginToBus(&bus));
    EXPECT_EQ(attempt, 2);
}

TEST_F(BusOpeningTest, StoredLoginWithoutAWayToCheckItIsRefused)
{
    TDatabus plain(nullptr);
    EXPECT_TRUE(LoginToBus(&plain)) << "a bus without a login of its own";
    TDatabus guarded(nullptr);
    guarded.SetLoginDigest(QByteArray("\x07", 1));
    EXPECT_FALSE(LoginToBus(&guarded)) << "no dialog, no check";
    // The dialog now accepts, but with no check hook nothing can confirm the login, so the answer
    // is still a refusal.
    BusLoginDialogHook = [](const QString &, QString &, QString &) { return true; };
    EXPECT_FALSE(LoginToBus(&guarded)) << "a dialog but no check";
}

TEST_F(BusOpeningTest, AliasSwitchReplacesDatabaseNamesInOrder)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, busFile));
    auto dbOf = [&](const char *node) {
        return GetDataSetDatabaseName(
            bus->FindDataNodeByName(QString::fromLatin1(node))->DataSet());
    };
    auto setDb = [&](const char *node, const char *db) {
        // The cast is unchecked, so this may be used only for nodes whose data set is a TMyTable.
        static_cast<TMyTable *>(bus->FindDataNodeByName(QString::fromLatin1(node))->DataSet())
            ->SetDatabaseName(QString::fromLatin1(db));
    };
    setDb("Customers", "a");
    setDb("Orders", "x");
    setDb("Products", "A");
    // Rules run from left to right on the names as they then stand: Customers goes from a to b,
    // then the star turns it into c along with the others. No name is d by then, so d=e is missing
    // from the applied list.
    const auto applied = ApplyAliasSwitch(bus.get(), QStringLiteral("a=b;*=c;d=e"));
    EXPECT_EQ(applied, (QList<QPair<QString, QString>>{{"a", "b"}, {"*", "c"}}));
    EXPECT_EQ(dbOf("Customers"), QStringLiteral("c"));
    EXPECT_EQ(dbOf("Orders"), QStringLiteral("c"));

    setDb("Customers", "a");
    setDb("Orders", "x");
    // Semicolons, commas and line breaks all part the rules, and blanks around names are dropped.
    // "junk" has no equals sign and "=z" has no old name, so both are skipped.
    const auto second = ApplyAliasSwitch(bus.get(), QStringLiteral(" a = b \r\njunk,=z, x=y"));
    EXPECT_EQ(second, (QList<QPair<QString, QString>>{{"a", "b"}, {"x", "y"}}));
    EXPECT_EQ(dbOf("Customers"), QStringLiteral("b"));
    EXPECT_EQ(dbOf("Orders"), QStringLiteral("y"));
    EXPECT_EQ(dbOf("Products"), QStringLiteral("c")) << "no other name is touched";
}

TEST_F(BusOpeningTest, AliasSwitchOfTheCommandLineIsAppliedWhenTheBusOpens)
{
    Arguments({busFile, QStringLiteral("-als"), QStringLiteral("*=") + Root("docs/shop.sqlite")});
    TComponent owner(nullptr);
    // Creating the window is enough to load the bus named in the arguments; no open call follows.
    auto *window = new TKestrom(&owner);
    TDataNode *customers = window->MainDataBus()->FindDataNodeByName(QStringLiteral("Customers"));
    EXPECT_EQ(GetDataSetDatabaseName(customers->DataSet()), Root("docs/shop.sqlite"));
    EXPECT_TRUE(customers->IsOpen());
}

TEST_F(BusOpeningTest, NonStandaloneBusEndsTheProgramAtStartUpUnlessDesigning)
{
    // Must come before the start-up steps, which load the bus from this file.
    RewriteBus([](TDatabus *bus) { bus->Permission()->SetStandalone(false); });
    InstallConfiguration();
    EXPECT_EQ(RunStartupSteps(host), 1);
    EXPECT_EQ(terminations, 1);
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Number, 50017);
    EXPECT_FALSE(loopRan);
}

TEST_F(BusOpeningTest, RefusedBusInASecondWindowClosesOnlyThatWindow)
{
    TComponent owner(nullptr);
    auto *first = new TKestrom(&owner);
    Screen().SetMainForm(first);
    first->show();
    ASSERT_TRUE(first->ShowsBus());
    // Done only after the first window has loaded the plain bus. No login hooks are set, so each
    // later load of this file is refused without a dialog.
    RewriteBus([](TDatabus *bus) { bus->SetLoginDigest(QByteArray("\x05", 1)); });

    auto *second = new TKestrom(&owner);
    ASSERT_FALSE(second->IsMainInstance());
    // Shown first, so that being invisible later proves it was closed.
    second->show();
    second->MainDataBus()->URL()->SetFullPath(busFile);
    EXPECT_FALSE(second->OpenMainBus(false));
    // Lets a close that is still waiting in the event queue happen before the windows are looked
    // at.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0) << "the program goes on";
    EXPECT_FALSE(second->isVisible()) << "the refused window closed";
    EXPECT_FALSE(second->MainDataBus()->IsOpened());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->ShowsBus());
    EXPECT_TRUE(prompts->Records.empty()) << "nothing asked; the refusal needs no save";

    // A reload of the main window that is refused closes it too, but does not end the program
    // from inside the window: closing the last window does.
    EXPECT_FALSE(first->OpenMainBus(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(first->isVisible());
}
