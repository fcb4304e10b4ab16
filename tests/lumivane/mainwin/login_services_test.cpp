// The program's logins as start-up installs them: the bus's own login through the login dialog
// and the bus's digest, and a worker thread's database login answered by the main window.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/logins.h"
#include "lumivane/mainwin/bus_opening.h"
#include "lumivane/model/bus/db_login.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Start-up runs against the fixture's recording host while a timer, firing every 20 ms, plays the
// user at each login dialog. It types the next entry of `passwords`, or cancels once the list is
// empty, so a test fills the list before the dialog can appear. The counters then tell how many
// dialogs came up and whether the program was told to end. TearDown removes the timer and the
// login hooks, which are shared by the program.
class LoginServicesTest : public ShopBusTest {
protected:
    void SetUp() override
    {
        ShopBusTest::SetUp();
        // Counts the request instead of ending the process, so a refused login can be checked
        // afterwards.
        TerminateProgramService = [this](TDatabus *) { ++terminations; };
        ResetLoginMemory();
        // Answers every login dialog that comes up with the next password of the list.
        connect = new QTimer;
        // A modal dialog runs its own event loop, in which this timer keeps firing; that is how
        // the buttons get pressed while the code that opened the dialog is still waiting.
        QObject::connect(connect, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QLatin1String("LoginDialog")) return;
            ++dialogs;
            dialogThreadIsMain = QThread::currentThread() == qApp->thread();
            auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("UserNameEdit"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("PasswordEdit"));
            ASSERT_NE(user, nullptr);
            ASSERT_NE(password, nullptr);
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            if (passwords.isEmpty()) {
                dialog->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
                return;
            }
            user->setText(QStringLiteral("Clerk"));
            password->setText(passwords.takeFirst());
            dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        });
        connect->start(20);
    }
    void TearDown() override
    {
        // Deleted first, since its lambda uses this object and would go on answering dialogs.
        delete connect;
        TerminateProgramService = nullptr;
        BusLoginDialogHook = nullptr;
        BusLoginCheckHook = nullptr;
        LoginDialogService = nullptr;
        MainWindowLoginRequest = nullptr;
        ResetLoginMemory();
        ShopBusTest::TearDown();
    }
    void GuardBus()
    {
        // The bus is loaded, given a digest and written back to the same file, so this has to be
        // done before start-up opens it. The name is stored as "clerk" while the dialog types
        // "Clerk", so the login also has to accept another case.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, busFile));
        bus->SetLoginDigest(QStringLiteral("clerk"), QStringLiteral("secret"));
        WriteComponentFile(busFile, bus.get(), QString());
    }

    QTimer *connect = nullptr;
    QStringList passwords;
    int dialogs = 0;
    bool dialogThreadIsMain = false;
    int terminations = 0;
};

TEST_F(LoginServicesTest, ABusWithALoginOpensAfterTheRightPassword)
{
    GuardBus();
    passwords = {QStringLiteral("typo"), QStringLiteral("secret")};
    // Yes to message 50079 after the wrong "typo" brings the dialog up again, and "secret" then
    // opens the bus: two dialogs, one message.
    prompts->Answers.push_back({kPromptYes});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    ASSERT_NE(mainForm, nullptr);
    EXPECT_TRUE(mainForm->ShowsBus());
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50079}));
    EXPECT_EQ(mainForm->MainDataBus()->GetStoredPassword(), QStringLiteral("secret"));
    EXPECT_EQ(terminations, 0);
}

TEST_F(LoginServicesTest, ABusWithALoginIsRefusedAfterWrongPasswords)
{
    GuardBus();
    passwords = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                 QStringLiteral("secret")};
    EXPECT_EQ(RunStartupSteps(host), 1);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(dialogs, 3) << "three attempts, no fourth";
    // Three wrong passwords give only two messages, because after the third there is no further
    // try to offer. "secret" stays unused in the list.
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50079, 50079}));
    EXPECT_EQ(terminations, 1);
}

TEST_F(LoginServicesTest, AWorkerThreadsLoginIsAnsweredByTheMainWindow)
{
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_NE(mainForm, nullptr);
    passwords = {QStringLiteral("pw")};
    // -1 means no answer yet. The worker writes it last, after the user and password, and those
    // are read only after join().
    std::atomic<int> answer{-1};
    QString user, password;
    std::thread worker([&] {
        QString u = QStringLiteral("given");
        QString p;
        const bool ok = LoginFromAnyThread(QStringLiteral("Sales"), u, p, false);
        user = u;
        password = p;
        answer = ok ? 1 : 0;
    });
    QElapsedTimer clock;
    clock.start();
    // The dialog has to run in this thread while the worker waits for it. Joining right away would
    // leave the two waiting for each other, so events are processed until the answer is there.
    while (answer < 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(dialogThreadIsMain);
    EXPECT_EQ(user, QStringLiteral("Clerk"));
    EXPECT_EQ(password, QStringLiteral("pw"));
    EXPECT_TRUE(LoginTookPlace);

    // Cancelled in the dialog: the worker hears no.
    answer = -1;
    std::thread cancelled([&] {
        QString u, p;
        // "pw" was taken by the first login, so the list is empty and the timer presses Cancel.
        answer = LoginFromAnyThread(QStringLiteral("Stock"), u, p, false) ? 1 : 0;
    });
    clock.restart();
    while (answer < 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    cancelled.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(dialogs, 2);
}

} // namespace
