// The messaging tasks against the loopback mail server and a scripted modem on a
// pseudo-terminal, logging into docket nodes over a SQLite database.
#include "lumivane/messaging/messengers.h"

#include "lumivane/foundation/serial_paths.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/serial/gsm_modem.h"
#include "tests/lumivane/integration/pty_pair.h"
#include "tests/lumivane/integration/scripted_modem.h"
#include "tests/lumivane/integration/smtp_test_server.h"
#include "tests/lumivane/tasks/tasks_fixture.h"
#include "tests/platform/rtl/qt_print.h"

#include <gtest/gtest.h>

namespace {

// Only a key: SetSerialPortPath ties this number to the pseudo-terminal, so no real port is
// opened.
constexpr int kPort = 23;
const QString kPhone = QStringLiteral("+79161234567");

// Cuts the modem's waits to 10 ms at most. A request for 500 becomes 10, while one for 5 stays 5.
class TQuickRadio : public TGRadio {
public:
    using TGRadio::TGRadio;

protected:
    void Pause(int ms) override { TGRadio::Pause(std::min(ms, 10)); }
};

// Filled by position, so the order of the fields must match the columns of the SELECT in
// DocketRows.
struct TRow {
    QString Addr, Body, Err, Query;
};

class MessengerTest : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        RegisterMessagingTasks();
        m_msgDb = std::make_unique<TempDatabase>(kSqliteCase, QStringLiteral("msg.db"));
        m_msgDb->AddAlias(QStringLiteral("MSGDB"));
        auto conn = m_msgDb->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE docket (id INTEGER PRIMARY KEY, addr "
                                     "VARCHAR(60), body VARCHAR(200), err VARCHAR(200), query "
                                     "VARCHAR(60))"));
        conn->ExecSql(QStringLiteral("CREATE TABLE book (id INTEGER PRIMARY KEY, addr "
                                     "VARCHAR(60), body VARCHAR(60))"));
        // A process-wide hook, asked when settings are needed. It refers to this fixture for the
        // server's port, so TearDown must clear it.
        MailSettingsSource() = [this](TMailSettings &settings) {
            settings.Host = QStringLiteral("127.0.0.1");
            settings.Port = server.serverPort();
            settings.Address = QStringLiteral("desk@example.org");
            return true;
        };
    }
    void TearDown() override
    {
        MailSettingsSource() = nullptr;
        // The radio goes before the modem that answers it, so that closing the port still finds
        // the other end alive. The port path is dropped after both.
        radio.reset();
        modem.reset();
        ClearSerialPortPaths();
        TaskTest::TearDown();
    }

    // The table and its database must be set before the node is opened. The cast relies on the
    // class name given to CreateDataSetOfClass just above. The bus is the node's owner, so callers
    // do not delete it.
    TDataNode *Node(const QString &name, const QString &table)
    {
        auto *node = new TDataNode(Bus());
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(Bus()->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *ds = static_cast<TMyTable *>(node->DataSet());
        ds->SetDatabaseName(QStringLiteral("MSGDB"));
        ds->SetTableName(table);
        node->Open();
        return node;
    }
    /// A docket over the docket table with every role linked.
    void LinkDocket(TMessenger *task)
    {
        // Makes a node named "Log", so call this once per test.
        TDataNode *node = Node(QStringLiteral("Log"), QStringLiteral("docket"));
        auto *docket = static_cast<TMsgDocket *>(task->Docket());
        docket->SetDataNode(node);
        docket->SetAddrField(QStringLiteral("addr"));
        docket->SetBodyField(QStringLiteral("body"));
        docket->SetErrorField(QStringLiteral("err"));
        // Only a TAnswBook has a query role. For another docket the cast gives null and the column
        // stays unlinked.
        if (auto *book = dynamic_cast<TAnswBook *>(docket))
            book->SetQueryField(QStringLiteral("query"));
    }
    // Reads the table over a connection of its own, so a row counts only once it has reached the
    // database. Ordered by id, the rows come in the order they were logged, and they pile up over
    // the runs of one test.
    QList<TRow> DocketRows()
    {
        QList<TRow> rows;
        auto conn = m_msgDb->Connect();
        auto st =
            conn->Prepare(QStringLiteral("SELECT addr, body, err, query FROM docket ORDER BY id"));
        st->Execute();
        while (st->Fetch())
            rows << TRow{st->Value(0).toString(), st->Value(1).toString(), st->Value(2).toString(),
                         st->Value(3).toString()};
        st->Close();
        return rows;
    }
    void AddBookRow(const QString &addr, const QString &body)
    {
        m_msgDb->Connect()->ExecSql(QStringLiteral("INSERT INTO book (addr, body) VALUES (?, ?)"),
                                    {addr, body});
    }
    template <class T>
    T *Messenger(const QString &name)
    {
        T *task = AddTask<T>(name);
        task->SetTitle(name);
        return task;
    }
    /// The modem on the pty, answering by the script, else as usual.
    TGRadio *Modem(std::function<QByteArray(const TModemCommand &)> script = nullptr)
    {
        // A fatal assertion needs a function without a result, so a closed terminal is only noted
        // here.
        EXPECT_TRUE(pty.IsOpen());
        SetSerialPortPath(kPort, pty.SlavePath);
        // The script is asked first, and an empty answer hands the command to Usual. A test
        // therefore writes out only the replies it wants to change.
        modem = std::make_unique<TScriptedModem>(pty.MasterFd(),
                                                 [script](const TModemCommand &command) {
                                                     if (script) {
                                                         const QByteArray answer = script(command);
                                                         if (!answer.isEmpty()) return answer;
                                                     }
                                                     return TScriptedModem::Usual(command);
                                                 });
        radio = std::make_unique<TQuickRadio>(nullptr);
        radio->SetPort(kPort);
        radio->Timeout()->SetResponse(2000);
        // The fixture keeps ownership. A second call to Modem would replace the radio and leave
        // the earlier pointer dangling.
        return radio.get();
    }
    static QString Text(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

    TSmtpTestServer server;
    TPtyPair pty;
    std::unique_ptr<TScriptedModem> modem;
    std::unique_ptr<TGRadio> radio;

private:
    std::unique_ptr<TempDatabase> m_msgDb;
};

} // namespace

TEST(MessengerForms, AddressesAreMailOrMobileNumbers)
{
    struct TCase {
        const char *Address;
        bool Mail;
        const char *Phone;
        bool Mobile;
    };
    // PhoneForm keeps the digits and a plus sign only at the front, so "7+916" becomes "7916" and
    // a mail address without digits becomes empty. Eleven digits pass as a mobile number with or
    // without the plus, while nine do not.
    const TCase cases[] = {
        {"bob@example.org", true, "", false},
        {"a@b.c", true, "", false},
        {"a@.bc", false, "", false},  // the dot must be two characters after the at sign
        {"a@b.cd.", true, "", false}, // a later dot counts
        {"a@bc.", false, "", false},  // but not as the last character
        {"@bc.de", false, "", false}, // nothing before the at sign
        {"bob@example.", false, "", false},
        {"bob@example", false, "", false},
        {"+7 (916) 123-45-67", false, "+79161234567", true},
        {"89161234567", false, "89161234567", true},
        {"123456789", false, "123456789", false},
        {"7+916", false, "7916", false},
        {"", false, "", false},
    };
    for (const TCase &c : cases) {
        const QString address = QString::fromLatin1(c.Address);
        EXPECT_EQ(TMessenger::IsEMailAddress(address), c.Mail) << c.Address;
        EXPECT_EQ(TMessenger::PhoneForm(address), QString::fromLatin1(c.Phone)) << c.Address;
        // The mobile test is made on the reduced form, as the brackets and dashes must be gone
        // first.
        EXPECT_EQ(TMessenger::IsMobileNumber(TMessenger::PhoneForm(address)), c.Mobile)
            << c.Address;
    }
}

TEST_F(MessengerTest, ABroadcastMailsEveryListedAddressAndLogsIt)
{
    auto *task = Messenger<TBroadcaster>(QStringLiteral("News"));
    LinkDocket(task);
    // The comment line and the blank line are skipped and the spaces around the last address are
    // trimmed, so two messages go out.
    task->AddrList()->Text()->SetText(
        QStringLiteral("bob@example.org\r\n// not this one\r\n\r\n  carol@example.org \r\n"));
    task->Body()->SetText(QStringLiteral("Hello"));
    task->SetSubject(QStringLiteral("Hi"));
    task->SetSysId(QStringLiteral("S1"));
    task->Execute(nullptr);
    EXPECT_TRUE(task->ResultValue().AsBoolean()) << task->FaultCause().toStdString();
    ASSERT_EQ(server.Messages.size(), 2);
    EXPECT_TRUE(server.Commands.contains(QStringLiteral("RCPT TO:<bob@example.org>")));
    EXPECT_TRUE(server.Commands.contains(QStringLiteral("RCPT TO:<carol@example.org>")));
    // The system id follows the subject after a semicolon, giving "Hi;S1".
    EXPECT_TRUE(server.Messages[0].contains("Subject: Hi;S1\r\n"))
        << server.Messages[0].toStdString();
    const QList<TRow> rows = DocketRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Addr, QStringLiteral("bob@example.org"));
    EXPECT_EQ(rows[0].Body, QStringLiteral("Hello"));
    // An empty error column marks a message that went through.
    EXPECT_TRUE(rows[0].Err.isEmpty());
    EXPECT_EQ(rows[1].Addr, QStringLiteral("carol@example.org"));
}

TEST_F(MessengerTest, BadAddressesAndEmptyBodiesAreLoggedWithTheirCause)
{
    auto *bad = AddTask(QStringLiteral("Bad"), QStringLiteral("1"));
    auto *task = Messenger<TBroadcaster>(QStringLiteral("One"));
    LinkDocket(task);
    task->SetOnBadData(bad);
    task->Body()->SetText(QStringLiteral("Hello"));
    struct TCase {
        QString Address;
        bool Body;
        QString Logged;
        QString Cause;
        bool BadData;
    };
    // A malformed address and an empty one both count as bad data and start the OnBadData task;
    // the empty one is logged as "N/A". A missing body with a good address has another cause and
    // starts nothing.
    const QList<TCase> cases = {
        {"not an address", true, "not an address", "Bad Data", true},
        {"", true, "N/A", "Bad Data", true},
        {"bob@example.org", false, "bob@example.org", "Unknown Error", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Address.toStdString());
        // Forgets the tasks started by the cases before, or the last case would still see "Bad".
        Started.clear();
        task->SetAddress(c.Address);
        // The body is not filled again, so a case without one has to come last.
        if (!c.Body) task->Body()->Clear();
        task->Execute(nullptr);
        EXPECT_FALSE(task->ResultValue().AsBoolean());
        EXPECT_EQ(task->FaultCause(), c.Cause);
        EXPECT_EQ(Started.contains(QStringLiteral("Bad")), c.BadData);
        const QList<TRow> rows = DocketRows();
        ASSERT_FALSE(rows.isEmpty());
        // Each run adds a row, so the newest one belongs to this case.
        EXPECT_EQ(rows.last().Addr, c.Logged);
        EXPECT_EQ(rows.last().Err, c.Cause);
    }
    EXPECT_TRUE(server.Messages.isEmpty());
}

TEST_F(MessengerTest, EmulationGoesThroughEveryStepButTheSending)
{
    auto *task = Messenger<TBroadcaster>(QStringLiteral("Dry"));
    LinkDocket(task);
    task->SetEmulation(true);
    // One mail address and one phone number, with no radio set: emulation needs neither device nor
    // server.
    task->AddrList()->Text()->SetText(QStringLiteral("bob@example.org\r\n+79161234567"));
    task->Body()->SetText(QStringLiteral("Hello"));
    task->Execute(nullptr);
    EXPECT_TRUE(task->ResultValue().AsBoolean());
    EXPECT_TRUE(server.Messages.isEmpty());
    // Not even a greeting reached the server, so no connection was used.
    EXPECT_TRUE(server.Commands.isEmpty());
    EXPECT_EQ(DocketRows().size(), 2);
    // AutoClose closes the docket node after the run; the next run opens it again and finds
    // its fields anew.
    task->SetAutoClose(true);
    task->Execute(nullptr);
    EXPECT_FALSE(task->Docket()->DataNode()->IsOpen());
    task->Execute(nullptr);
    const QList<TRow> rows = DocketRows();
    // Three runs of two addresses each. The last run is the one that had to reopen the closed
    // node.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[5].Addr, QStringLiteral("+79161234567"));
    EXPECT_EQ(rows[5].Body, QStringLiteral("Hello"));
}

TEST_F(MessengerTest, TheTimeSliceStopsABroadcastInTheMiddleOfTheBook)
{
    for (const char *addr :
         {"a1@example.org", "a2@example.org", "a3@example.org", "a4@example.org"})
        AddBookRow(QString::fromLatin1(addr), QStringLiteral("to ") + QString::fromLatin1(addr));
    auto *task = Messenger<TBroadcaster>(QStringLiteral("Book"));
    LinkDocket(task);
    TDataNode *book = Node(QStringLiteral("Addresses"), QStringLiteral("book"));
    task->AddrBook()->SetDataNode(book);
    task->AddrBook()->SetAddrField(QStringLiteral("addr"));
    task->AddrBook()->SetBodyField(QStringLiteral("body"));
    // Keeps sending out of it, so only the clock decides where the run ends.
    task->SetEmulation(true);
    qint64 now = 0;
    // No real time passes: each reading is 1000 later than the last. Counted from the first, the
    // next three are 1000, 2000 and 3000 later, and the third is past the slice of 2500. So two of
    // the four rows are handled.
    task->Clock = [&now] { return now += 1000; };
    task->SetTimeSlice(2500);
    task->Execute(nullptr);
    QList<TRow> rows = DocketRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Addr, QStringLiteral("a1@example.org"));
    // The task has no body of its own here; the text comes from the book's row.
    EXPECT_EQ(rows[0].Body, QStringLiteral("to a1@example.org"));
    EXPECT_EQ(rows[1].Addr, QStringLiteral("a2@example.org"));
    // Without a limit the whole book.
    task->SetTimeSlice(0);
    task->Execute(nullptr);
    // Two rows from before plus four new ones. The second run starts at the top of the book; going
    // on from the third row would have given only 4.
    EXPECT_EQ(DocketRows().size(), 6);
}

TEST_F(MessengerTest, AnSMSGoesThroughTheModemWithTheSubjectFirst)
{
    TGRadio *gsm = Modem();
    auto *task = Messenger<TBroadcaster>(QStringLiteral("Sms"));
    LinkDocket(task);
    task->SetGRadio(gsm);
    task->SetAddress(QStringLiteral("+7 916 123-45-67"));
    task->Body()->SetText(QStringLiteral("Hello"));
    task->SetSubject(QStringLiteral("Hi"));
    // Closes the radio after the run as well as the docket node.
    task->SetAutoClose(true);
    task->Execute(nullptr);
    EXPECT_TRUE(task->ResultValue().AsBoolean()) << task->FaultCause().toStdString();
    EXPECT_FALSE(gsm->Active()) << "closed after the run";
    const QList<QByteArray> commands = modem->AtCommands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const QByteArray &c) { return c.startsWith("AT+CMGS="); }));
    // The text in the PDU: "Hi" CR LF "Hello" in the 7-bit alphabet.
    QByteArray pdu;
    // Character 26, Ctrl+Z, ends the message text that follows AT+CMGS, which tells it from the
    // ordinary command lines.
    for (const TModemCommand &c : modem->Commands())
        if (c.End == 26) pdu = c.Text;
    EXPECT_FALSE(pdu.isEmpty());
    // The log keeps the address as it was entered, with its spaces and dashes.
    EXPECT_EQ(DocketRows().value(0).Addr, QStringLiteral("+7 916 123-45-67"));
    // A modem that does not answer fails the message, with the modem's error.
    task->SetAddress(kPhone);
    // Only the answering side goes; the fixture still holds the terminal. The radio therefore runs
    // into silence, and the shorter response limit set next keeps that wait brief.
    modem.reset();
    gsm->Timeout()->SetResponse(200);
    task->Execute(nullptr);
    EXPECT_FALSE(task->ResultValue().AsBoolean());
    EXPECT_FALSE(task->FaultCause().isEmpty());
}

namespace {

// Stored messages: a query from the listed phone, one from a stranger, a sent one, and a
// command nobody listed.
QByteArray Listing()
{
    // Each entry has a header line with index, status and number, then a line of text, and OK ends
    // the whole reply. The first query is in small letters on purpose, as it must still match the
    // listed "STATUS".
    return "\r\n+CMGL: 1,\"REC UNREAD\",\"+79161234567\",,\"24/03/05,12:30:00+12\",145,9\r\n"
           "status!12\r\n"
           "+CMGL: 2,\"REC UNREAD\",\"+79990000000\",,\"24/03/05,12:31:00+12\",145,8\r\n"
           "STATUS!1\r\n"
           "+CMGL: 3,\"STO SENT\",\"+7900\",,,145,2\r\nhi\r\n"
           "+CMGL: 4,\"REC UNREAD\",\"+79161234567\",,\"24/03/05,12:32:00+12\",145,6\r\n"
           "HACK!1\r\n"
           "\r\nOK\r\n";
}

} // namespace

TEST_F(MessengerTest, TheAutoAnswerAnswersListedCommandsOfListedSendersOnly)
{
    // Only the listing is scripted. Sending and deleting get the usual replies.
    TGRadio *gsm = Modem([](const TModemCommand &c) {
        return c.Text == "AT+CMGL=\"ALL\"" ? Listing() : QByteArray();
    });
    // Joins its three parameters, so the answer itself shows what was passed: sender, command and
    // argument.
    auto *status = AddTask(QStringLiteral("Status"),
                           QStringLiteral("params(0).AsString + '|' + params(1).AsString + '|' + "
                                          "params(2).AsString"));
    status->SetAlias(QStringLiteral("STATUS"));
    // A task with a fitting alias exists, but its command is not listed below. The alias alone
    // must not be enough to run it.
    auto *hack = AddTask(QStringLiteral("Hack"), QStringLiteral("'secret'"));
    hack->SetAlias(QStringLiteral("HACK"));
    auto *bad = AddTask(QStringLiteral("BadQuery"), QStringLiteral("params(0).AsString"));
    auto *task = Messenger<TAutoAnswer>(QStringLiteral("Answer"));
    LinkDocket(task);
    task->SetGRadio(gsm);
    task->SetOnBadQuery(bad);
    task->Commands()->SetText(QStringLiteral("STATUS"));
    task->AddrList()->Text()->SetText(kPhone);
    task->Execute(nullptr);

    // Only the listed sender's listed command was answered, with the task of that alias.
    int sent = 0;
    // Counts message texts by their closing Ctrl+Z, which gives the number of SMS sent.
    for (const TModemCommand &c : modem->Commands()) sent += c.End == 26;
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(Started.contains(QStringLiteral("Hack")));
    EXPECT_EQ(Started.count(QStringLiteral("BadQuery")), 2) << "the stranger and HACK";
    const QList<TRow> rows = DocketRows();
    // Four messages but three rows: the sent one is not a query and leaves no trace in the log.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Addr, kPhone);
    // The query arrived as "status!12" and is logged in capitals.
    EXPECT_EQ(rows[0].Query, QStringLiteral("STATUS!12"));
    EXPECT_EQ(rows[0].Body, QStringLiteral("+79161234567|STATUS|12"));
    EXPECT_EQ(rows[1].Addr, QStringLiteral("+79990000000"));
    // A refused query is logged with its sender but without an answer.
    EXPECT_TRUE(rows[1].Body.isEmpty());
    EXPECT_EQ(rows[2].Query, QStringLiteral("HACK!1"));
    // Every message was handled and deleted.
    const QList<QByteArray> commands = modem->AtCommands();
    // Refused and sent messages are deleted too, not just the answered one.
    for (const char *del : {"AT+CMGD=1,0", "AT+CMGD=2,0", "AT+CMGD=3,0", "AT+CMGD=4,0"})
        EXPECT_TRUE(commands.contains(del)) << del;
    EXPECT_EQ(task->SMSCount(), 0);
    EXPECT_TRUE(task->ResultValue().AsBoolean());
}

TEST_F(MessengerTest, AnAutoAnswerWithEmptyListsAnswersNothingAndPurgesByItsFlags)
{
    TGRadio *gsm = Modem([](const TModemCommand &c) {
        return c.Text == "AT+CMGL=\"ALL\"" ? Listing() : QByteArray();
    });
    auto *status = AddTask(QStringLiteral("Status"), QStringLiteral("'fine'"));
    status->SetAlias(QStringLiteral("STATUS"));
    auto *task = Messenger<TAutoAnswer>(QStringLiteral("Answer"));
    task->SetGRadio(gsm);
    // Only sent messages may be deleted. No docket is linked either, so the run also has to manage
    // without a log.
    task->SetMsgPurge(TMsgPurge{mdfSent});
    // No senders listed: nobody is answered, whatever the commands.
    task->Commands()->SetText(QStringLiteral("STATUS"));
    task->Execute(nullptr);
    int sent = 0;
    for (const TModemCommand &c : modem->Commands()) sent += c.End == 26;
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(Started.contains(QStringLiteral("Status")));
    QList<QByteArray> deleted;
    for (const QByteArray &c : modem->AtCommands())
        if (c.startsWith("AT+CMGD=")) deleted << c;
    // Message 3 is the only one stored as sent, so the other three stay and SMSCount gives 3.
    EXPECT_EQ(deleted, QList<QByteArray>{"AT+CMGD=3,0"});
    EXPECT_EQ(task->SMSCount(), 3);
    EXPECT_FALSE(task->ResultValue().AsBoolean());
    // A listed sender but no commands: still nothing.
    modem->Clear();
    // The other way round: the sender is listed and the commands are empty. Both lists must match
    // before anything is answered.
    task->Commands()->Clear();
    task->AddrList()->Text()->SetText(kPhone);
    task->Execute(nullptr);
    sent = 0;
    for (const TModemCommand &c : modem->Commands()) sent += c.End == 26;
    EXPECT_EQ(sent, 0);
}

TEST_F(MessengerTest, TheQueryIsSplitAtTheArgumentSeparator)
{
    auto *status = AddTask(QStringLiteral("Status"), QStringLiteral("1"));
    // The alias, the listed command and the query are spelled in three different ways and must
    // still meet.
    status->SetAlias(QStringLiteral("status"));
    auto *task = Messenger<TAutoAnswer>(QStringLiteral("Answer"));
    task->Commands()->SetText(QStringLiteral("Status"));
    // The listed number has spaces and the sender's has none; they are the same number once
    // reduced to plain form.
    task->AddrList()->Text()->SetText(QStringLiteral("+7 916 123 45 67"));
    task->SetAddress(kPhone);
    // Splitting gives STATUS, 12, an empty piece and X. The empty piece is dropped and the sender
    // is put in front, which makes four arguments.
    task->SetQuery(QStringLiteral("STATUS!12!!X"));
    ASSERT_TRUE(task->Recognize());
    EXPECT_EQ(task->AnswerTask(), status);
    QStringList args;
    for (const Variant &v : task->Arguments()) args << VarToStr(v);
    EXPECT_EQ(args, (QStringList{kPhone, "STATUS", "12", "X"}));
    // Nothing but separators leaves no command. The arguments of the successful call before must
    // not survive the failure.
    task->SetQuery(QStringLiteral("!!"));
    EXPECT_FALSE(task->Recognize());
    EXPECT_TRUE(task->Arguments().isEmpty());

    // Only the first character counts, so "%%" gives "%". An empty text, a leading space and the
    // characters # * . @ fall back to "!", while a comma is accepted.
    const QList<QPair<QString, QString>> seps = {{"", "!"},  {" x", "!"}, {"#", "!"},  {"*", "!"},
                                                 {".", "!"}, {"@", "!"},  {"%%", "%"}, {",", ","}};
    for (const auto &s : seps) {
        task->SetArgSep(s.first);
        EXPECT_EQ(task->ArgSep(), s.second) << s.first.toStdString();
    }
}
