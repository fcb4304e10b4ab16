/*
 * Checks how a bus guards and carries out logins: the salted digest that a name and password are
 * compared with, the stored password, the tasks that may supply or retry a login, and the session
 * name given to databases and data sets. The fixture makes a fresh bus for each test, and scripted
 * tasks are hung on its login events. A login passes through such a task as parameters 0 to 2
 * (database, user, password), and the task's changes come back only when it answers true. The last
 * test calls two buses from worker threads to compare the session names they make.
 */
#include "lumivane/model/bus/databus.h"

#include "scripted_task.h"

#include "lumivane/foundation/cipher.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/classes/filer.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <latch>
#include <thread>

namespace {

// Behaviour comes from the scripted base: Action is the body of a run, Answer a fixed result,
// Runnable whether it may run, and Runs how often it did.
class TLoginTestTask : public TScriptedTask {
    LV_CLASS(TLoginTestTask)
public:
    explicit TLoginTestTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TLoginTestTask, TProTask) {}

// The script side of a login task: parameter 2 travels enciphered under the key "2".
QString paramDecrypt(const Variant &value)
{
    // Undoes the steps in reverse order: hex to bytes, bytes deciphered, then decoded from the
    // code page. paramEncrypt below must stay its exact mirror, or a task's new password could not
    // be read by the bus.
    return CodePageDecode(
        DecryptString(QByteArray::fromHex(value.AsString().toLatin1()), QStringLiteral("2")));
}

QString paramEncrypt(const QString &text)
{
    return QString::fromLatin1(EncryptString(CodePageEncode(text), QStringLiteral("2")).toHex());
}

class BusLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data set test asks for a class by its name, so the classes are registered before any
        // bus is made. This runs for each test, so registering twice must do no harm.
        RegisterBusClasses();
        RegisterDataSetClasses();
        m_bus.reset(TDatabus::CreateNamed(nullptr));
    }
    // Hangs a new task on the given event. The bus owns it, so replacing m_bus also ends the task,
    // and pointers kept from before are no longer valid.
    TLoginTestTask *AddTask(TBusTaskEvent event)
    {
        auto *task = new TLoginTestTask(m_bus.get());
        task->SetName(QStringLiteral("T%1").arg(int(event)));
        m_bus->SetTaskEvent(event, task);
        return task;
    }
    // The bus as it would be written in text form, used to see which properties are stored and
    // what can be read in them.
    QString TextForm()
    {
        TStringList lines;
        ComponentToTextLines(m_bus.get(), lines);
        return lines.Text();
    }

    std::unique_ptr<TDatabus> m_bus;
};

TEST_F(BusLoginTest, WithoutADigestEveryLoginPasses)
{
    EXPECT_FALSE(m_bus->HasLoginDigest());
    EXPECT_TRUE(m_bus->CheckLoginDigest(QString(), QString()));
    EXPECT_TRUE(m_bus->CheckLoginDigest(QStringLiteral("x"), QStringLiteral("y")));
}

TEST_F(BusLoginTest, TheDigestMatchesTheNameInAnyCaseAndOnlyTheExactPassword)
{
    m_bus->SetLoginDigest(QStringLiteral("Admin"), QStringLiteral("s3cret"));
    ASSERT_TRUE(m_bus->HasLoginDigest());
    struct Case {
        const char *user;
        const char *password;
        bool match;
    };
    // Only the name is folded: "admin" and "ADMIN" match a digest made for "Admin". The password
    // is neither folded nor trimmed, so a capital S or a trailing space fails, and empty fields do
    // not match.
    const Case cases[] = {
        {"admin", "s3cret", true},   {"ADMIN", "s3cret", true},
        {"Admin", "S3cret", false},  {"Admin", "s3cret ", false},
        {"Admin2", "s3cret", false}, {"", "s3cret", false},
        {"Admin", "", false},        {"", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m_bus->CheckLoginDigest(QString::fromUtf8(c.user), QString::fromUtf8(c.password)),
                  c.match)
            << c.user << " / " << c.password;
}

TEST_F(BusLoginTest, DigestsAreSaltedAndTellNothingOfTheName)
{
    m_bus->SetLoginDigest(QStringLiteral("a"), QStringLiteral("pw"));
    const QByteArray shortName = m_bus->LoginDigest();
    m_bus->SetLoginDigest(QStringLiteral("a"), QStringLiteral("pw"));
    const QByteArray again = m_bus->LoginDigest();
    m_bus->SetLoginDigest(QStringLiteral("a rather long user name"), QStringLiteral("pw"));
    const QByteArray longName = m_bus->LoginDigest();
    EXPECT_NE(shortName, again) << "each digest has a salt of its own";
    // Names of 1 and 23 characters give digests of equal length, so the length does not betray the
    // name.
    EXPECT_EQ(shortName.size(), longName.size());
    EXPECT_FALSE(shortName.toHex().contains(QByteArray("a").toHex() + QByteArray("pw").toHex()));
    // The overload with one argument puts back a finished digest. It still matches after two
    // others were made, because the salt is kept in the digest itself.
    m_bus->SetLoginDigest(shortName);
    EXPECT_TRUE(m_bus->CheckLoginDigest(QStringLiteral("A"), QStringLiteral("pw")));
}

TEST_F(BusLoginTest, TheDigestTravelsInTheBusFileAndAnEmptyPasswordRemovesTheLogin)
{
    m_bus->SetLoginDigest(QStringLiteral("admin"), QStringLiteral("pw"));
    const QString text = TextForm();
    // F32 is the property that carries the digest in the text form. It is looked for again at the
    // end, where it must be gone.
    EXPECT_TRUE(text.contains(QStringLiteral("F32 ="))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("admin"), Qt::CaseInsensitive));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("guarded.zqx"));
    WriteComponentFile(path, m_bus.get(), QString());
    std::unique_ptr<TDatabus> copy(TDatabus::CreateFromFile(nullptr, false, path));
    EXPECT_EQ(copy->LoginDigest(), m_bus->LoginDigest());
    EXPECT_TRUE(copy->CheckLoginDigest(QStringLiteral("Admin"), QStringLiteral("pw")));
    EXPECT_FALSE(copy->CheckLoginDigest(QStringLiteral("Admin"), QStringLiteral("pw2")));

    // The empty password decides, even though a user name is given. With no digest left, the
    // property is not written at all.
    m_bus->SetLoginDigest(QStringLiteral("admin"), QString());
    EXPECT_FALSE(m_bus->HasLoginDigest());
    EXPECT_FALSE(TextForm().contains(QStringLiteral("F32")));
}

TEST_F(BusLoginTest, ADamagedOrCraftedDigestNeverMatches)
{
    m_bus->SetLoginDigest(QStringLiteral("admin"), QStringLiteral("pw"));
    const QByteArray good = m_bus->LoginDigest();
    QByteArray flipped = good;
    // Flipping one bit of the last byte is the smallest damage possible, and the length stays
    // right.
    flipped[flipped.size() - 1] = char(flipped.back() ^ 1);
    QByteArray slow = good;
    // Byte 0 holds the format and bytes 1 to 4 the number of rounds. All bits set gives
    // 4294967295, the largest count the field can hold; the next variant sets it to zero.
    slow[1] = slow[2] = slow[3] = slow[4] = char(0xFF); // four billion rounds
    QByteArray none = good;
    none[1] = none[2] = none[3] = none[4] = 0;
    QByteArray format = good;
    format[0] = 7;
    // Besides the altered bytes, the list has a digest one byte short, one byte long, and one that
    // is nothing but a first byte. Reading the fields without a length check would run past the
    // end of the last.
    for (const QByteArray &digest : {flipped, slow, none, format, good.left(good.size() - 1),
                                     good + QByteArray(1, 'x'), QByteArray(1, '\x01')}) {
        m_bus->SetLoginDigest(digest);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(m_bus->CheckLoginDigest(QStringLiteral("admin"), QStringLiteral("pw")))
            << digest.toHex().toStdString();
        // The limit is aimed at the huge round count. It has to be refused before hashing starts,
        // because working through it would take far longer than five seconds.
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST_F(BusLoginTest, TheStoredPasswordReadsBack)
{
    EXPECT_TRUE(m_bus->GetStoredPassword().isEmpty());
    // The letter outside ASCII shows that the text survives the conversion on its way in and out.
    m_bus->StorePassword(QStringLiteral("pässword"));
    EXPECT_EQ(m_bus->GetStoredPassword(), QStringLiteral("pässword"));
    m_bus->StorePassword(QString());
    EXPECT_TRUE(m_bus->GetStoredPassword().isEmpty());
}

TEST_F(BusLoginTest, TheLoginTaskGetsTheLoginAndMayReplaceIt)
{
    QString user = QStringLiteral("clerk");
    QString password = QStringLiteral("old");
    // With no task on the event the answer is false, and the caller goes on with the login it has.
    EXPECT_FALSE(m_bus->RunLoginTask(QStringLiteral("Sales"), user, true, password));

    TLoginTestTask *login = AddTask(bteOnLogin);
    QString seenDatabase, seenUser, seenPassword, seenRaw;
    // The task reads its parameters before it overwrites them. Both new values go back through the
    // reference arguments user and password, and the true result is what makes the bus accept
    // them.
    login->Action = [&] {
        seenDatabase = login->ParamValue(0).AsString();
        seenUser = login->ParamValue(1).AsString();
        seenRaw = login->ParamValue(2).AsString();
        seenPassword = paramDecrypt(login->ParamValue(2));
        login->SetParamValue(1, Variant(QStringLiteral("boss")));
        login->SetParamValue(2, Variant(paramEncrypt(QStringLiteral("n3w"))));
        login->SetResultValue(Variant(true));
    };
    ASSERT_TRUE(m_bus->RunLoginTask(QStringLiteral("Sales"), user, true, password));
    EXPECT_EQ(seenDatabase, QStringLiteral("Sales"));
    EXPECT_EQ(seenUser, QStringLiteral("clerk"));
    EXPECT_EQ(seenPassword, QStringLiteral("old"));
    EXPECT_NE(seenRaw, QStringLiteral("old"));
    EXPECT_EQ(seenRaw, seenRaw.toLower()) << "lower-case hex";
    EXPECT_EQ(user, QStringLiteral("boss"));
    EXPECT_EQ(password, QStringLiteral("n3w"));
    // The bus empties the parameter after the run, so the task object does not keep the password,
    // not even in its enciphered form.
    EXPECT_TRUE(login->ParamValue(2).AsString().isEmpty()) << "the password does not stay";

    // OnLoginData is the task when no password is asked for; a false answer changes nothing.
    EXPECT_FALSE(m_bus->RunLoginTask(QStringLiteral("Sales"), user, false, password));
    // The third argument chooses the event: true runs OnLogin, false runs OnLoginData. Before this
    // task existed the call with false gave false and did not fall back to OnLogin, whose run
    // count stays at 1.
    TLoginTestTask *data = AddTask(bteOnLoginData);
    data->Answer = Variant(false);
    EXPECT_FALSE(m_bus->RunLoginTask(QStringLiteral("Sales"), user, false, password));
    EXPECT_EQ(data->Runs, 1);
    EXPECT_EQ(user, QStringLiteral("boss"));
    EXPECT_EQ(login->Runs, 1);

    // A task that fails answers false.
    data->Answer.reset();
    // The result is set to true before the exception is thrown. The failure must outweigh it, and
    // the exception must not reach the caller.
    data->Action = [&] {
        data->SetResultValue(Variant(true));
        throw EDatabaseError(QStringLiteral("broken"));
    };
    EXPECT_FALSE(m_bus->RunLoginTask(QStringLiteral("Sales"), user, false, password));
    EXPECT_EQ(password, QStringLiteral("n3w"));
}

TEST_F(BusLoginTest, ABusFromOutsideLearnsTheUserButNotThePassword)
{
    TLoginTestTask *data = AddTask(bteOnLoginData);
    QString seenUser, seenPassword;
    data->Action = [&] {
        seenUser = data->ParamValue(1).AsString();
        seenPassword = paramDecrypt(data->ParamValue(2));
    };
    QString user = QStringLiteral("clerk");
    QString password = QStringLiteral("s3cret");
    // The action sets no result, so the return value is of no interest here; the call only serves
    // to see what the task is given.
    m_bus->RunLoginTask(QStringLiteral("Sales"), user, false, password);
    EXPECT_EQ(seenPassword, QStringLiteral("s3cret")) << "the user's own bus";

    // The same task and the same login are used again, so the changed origin of the bus is the
    // only difference between the two runs.
    m_bus->URL()->SetFromOutside(true);
    m_bus->RunLoginTask(QStringLiteral("Sales"), user, false, password);
    EXPECT_EQ(seenUser, QStringLiteral("clerk"));
    EXPECT_TRUE(seenPassword.isEmpty());
    // The password is held back only from the task. The caller's own variable keeps its value, so
    // the login itself can go on.
    EXPECT_EQ(password, QStringLiteral("s3cret"));
}

TEST_F(BusLoginTest, LoginRetries)
{
    struct Case {
        bool onLogin;
        int attempt;
        bool allowed;
    };
    // The rule without a retry task: attempts 0 and 1 may be repeated and attempt 2 may not. As
    // soon as the bus has an OnLogin task, no attempt is repeated.
    for (const Case &c : {Case{false, 0, true}, Case{false, 1, true}, Case{false, 2, false},
                          Case{true, 0, false}, Case{true, 1, false}}) {
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        if (c.onLogin) AddTask(bteOnLogin);
        EXPECT_EQ(m_bus->LoginRetryAllowed(c.attempt), c.allowed)
            << c.onLogin << " attempt " << c.attempt;
    }
    // The bus is the one left from the last case of the loop, so it still has an OnLogin task. The
    // checks below depend on that.
    TLoginTestTask *retry = AddTask(bteOnLoginRetry);
    retry->Answer = Variant(true);
    // The retry task overrules the built-in limit in both directions: attempt 7 is allowed on a
    // true answer, attempt 0 refused on a false one.
    EXPECT_TRUE(m_bus->LoginRetryAllowed(7));
    retry->Answer = Variant(false);
    EXPECT_FALSE(m_bus->LoginRetryAllowed(0));
    retry->Answer.reset(); // no answer: no retry
    EXPECT_FALSE(m_bus->LoginRetryAllowed(0));
    retry->Runnable = false; // a task that may not run leaves the rule to OnLogin
    EXPECT_FALSE(m_bus->LoginRetryAllowed(0));
    m_bus->SetTaskEvent(bteOnLogin, nullptr);
    // With OnLogin taken away and the retry task still not runnable, the built-in rule applies
    // again and allows attempt 0.
    EXPECT_TRUE(m_bus->LoginRetryAllowed(0));
    // The three runs are those answering true, false and nothing. The two calls made while the
    // task was not runnable are not counted.
    EXPECT_EQ(retry->Runs, 3);
}

TEST_F(BusLoginTest, TheSessionNameReachesDatabasesAndDataSets)
{
    // One database has no session name and one already has its own. Only the first may take over
    // the name of the bus.
    auto *own = new TMyDatabase(m_bus.get());
    auto *named = new TMyDatabase(m_bus.get());
    named->SetSessionName(QStringLiteral("Other"));
    auto *node = new TDataNode(m_bus.get());
    node->SetName(QStringLiteral("Parts"));
    node->NewGUID();
    node->SetMasterNode(m_bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));

    EXPECT_EQ(m_bus->SetSessionName(QStringLiteral("Work")), QStringLiteral("Work"));
    EXPECT_EQ(m_bus->SessionName(), QStringLiteral("Work"));
    TSession *session = Sessions().FindSession(QStringLiteral("Work"));
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->Active());
    EXPECT_EQ(Sessions().CurrentSession(), session);
    EXPECT_EQ(own->SessionName(), QStringLiteral("Work"));
    EXPECT_EQ(named->SessionName(), QStringLiteral("Other"));
    EXPECT_EQ(static_cast<TMyTable *>(node->DataSet())->SessionName(), QStringLiteral("Work"));
    // The current session is held outside the bus and would outlive this test, so it is reset by
    // hand.
    Sessions().SetCurrentSession(nullptr);
}

TEST_F(BusLoginTest, TwoWorkerThreadsGetTwoSessionNames)
{
    std::unique_ptr<TDatabus> second(TDatabus::CreateNamed(nullptr));
    QString first, other;
    // Both threads live until both have their names, so their ids differ.
    std::latch named(2);
    // An empty name asks the bus to make one from the calling thread. The current session is
    // cleared in the same thread before it waits for the other.
    auto work = [&named](TDatabus *bus, QString &result) {
        result = bus->SetSessionName(QString());
        Sessions().SetCurrentSession(nullptr);
        named.arrive_and_wait();
    };
    // std::thread copies its arguments, so std::ref is needed for the names to arrive in the
    // variables of the test. They may be read only after both joins.
    std::thread a(work, m_bus.get(), std::ref(first));
    std::thread b(work, second.get(), std::ref(other));
    a.join();
    b.join();
    for (const QString &name : {first, other}) {
        // A made name is the letter S and eight upper-case hex digits, nine characters in all.
        // Eight hex digits are 32 bits, so the number fits the toUInt call below.
        EXPECT_EQ(name.size(), 9) << qPrintable(name);
        EXPECT_TRUE(name.startsWith(QLatin1Char('S')));
        EXPECT_EQ(name.mid(1), name.mid(1).toUpper());
        bool ok = false;
        name.mid(1).toUInt(&ok, 16);
        EXPECT_TRUE(ok) << qPrintable(name);
    }
    EXPECT_NE(first, other);
}

} // namespace
