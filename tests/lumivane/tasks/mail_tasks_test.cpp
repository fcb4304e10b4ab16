// The table mail and work flow tasks against the loopback mail server: the parts bus mails its
// rows as a file and passes itself on as a flow bus, which the receiver opens as a bus from
// outside.
#include "lumivane/tasks/mail_tasks.h"

#include "tasks_fixture.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/model/bus/bus_trust.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/office/office_services.h"
#include "tests/lumivane/integration/smtp_test_server.h"
#include "tests/platform/rtl/qt_print.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

namespace {

/// Trusts the test folder and keeps what the user confirmed.
class TTestTrustStore : public IBusTrustStore {
public:
    QStringList Folders;
    QMap<QString, QByteArray> Confirmed;
    QStringList TrustedFolders() const override { return Folders; }
    QByteArray ConfirmedHash(const QString &path) const override { return Confirmed.value(path); }
    void KeepConfirmed(const QString &path, const QByteArray &hash) override
    {
        Confirmed.insert(path, hash);
    }
};

class MailTasksTest : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // Files to attach are made in a temporary folder of this test's own: tests running
        // beside it make files of the same names in the system's one.
        m_oldEnvironment = FolderEnvironment();
        TFolderEnvironment environment = m_oldEnvironment;
        environment.TempBase = m_dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(environment.TempBase));
        SetFolderEnvironment(environment);
        InstallOfficeServices();
        MailSettingsSource() = [this](TMailSettings &settings) {
            settings.Host = QStringLiteral("127.0.0.1");
            settings.Port = Server.serverPort();
            settings.Address = QStringLiteral("desk@example.org");
            settings.SenderName = QStringLiteral("Front Desk");
            return true;
        };
        m_trust.Folders << m_dir.path();
        InstallBusTrustStore(&m_trust);
    }
    void TearDown() override
    {
        InstallBusTrustStore(nullptr);
        MailSettingsSource() = nullptr;
        SetFolderEnvironment(m_oldEnvironment);
        TaskTest::TearDown();
    }

    QString Dir() const { return m_dir.path(); }
    /// Runs the event loop until the server holds count messages (or five seconds passed).
    bool WaitForMessages(int count)
    {
        QDeadlineTimer deadline(5000);
        while (Server.Messages.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Server.Messages.size() >= count;
    }
    /// Lets queued work run for a moment.
    static void Settle(int ms = 200)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    /// The bytes of the attachment of that file name in a message; empty when it has none.
    static QByteArray Attachment(const QByteArray &message, const QString &name)
    {
        const QByteArray key = "filename=\"" + name.toUtf8() + "\"\r\n\r\n";
        qsizetype at = message.indexOf(key);
        if (at < 0) return QByteArray();
        at += key.size();
        QByteArray encoded;
        for (qsizetype end = message.indexOf("\r\n", at); end > at;
             at = end + 2, end = message.indexOf("\r\n", at)) {
            const QByteArray line = message.mid(at, end - at);
            if (line.startsWith("--")) break;
            encoded += line;
        }
        return QByteArray::fromBase64(encoded);
    }
    /// The recipients the server was told, in order.
    QStringList Recipients() const
    {
        QStringList list;
        for (const QString &command : Server.Commands)
            if (command.startsWith(QLatin1String("RCPT TO:"))) list << command.mid(8);
        return list;
    }
    template <class T>
    T *MailTask(const QString &name, const QStringList &addresses)
    {
        T *task = AddTask<T>(name);
        task->SetTitle(name);
        task->ToAddress()->SetText(addresses.join(QLatin1Char('\n')));
        task->SetSubject(QStringLiteral("Parts of today"));
        task->Body()->SetText(QStringLiteral("See the file."));
        return task;
    }

    TSmtpTestServer Server;
    TTestTrustStore m_trust;

private:
    QTemporaryDir m_dir;
    TFolderEnvironment m_oldEnvironment;
};

// ---- Table mail ---------------------------------------------------------------------------------

// The rows go as "<table>.TXT" to every address of the list; the file is gone afterwards and the
// run is over. The user at the desktop holds the local rights, so every field is exported.
TEST_F(MailTasksTest, TableMailSendsTheNodeExport)
{
    IsInteractive = true;
    auto *task =
        MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org", "", " boss@example.org "});
    EXPECT_EQ(task->AttachmentName(Parts()), QStringLiteral("parts.XML"));
    task->SetFileType(dftTXT);
    task->Execute(Parts());
    ASSERT_TRUE(WaitForMessages(1));
    Settle();
    EXPECT_EQ(Recipients(), QStringList({"<ops@example.org>", "<boss@example.org>"}));
    const QByteArray message = Server.Messages[0];
    EXPECT_TRUE(message.contains("Subject: Parts of today")) << message.constData();
    EXPECT_TRUE(message.contains("See the file.")) << message.constData();
    const QByteArray file = Attachment(message, QStringLiteral("parts.TXT"));
    EXPECT_TRUE(message.contains("filename=\"parts.TXT\"")) << message.constData();
    EXPECT_FALSE(QFileInfo::exists(task->Attachments()));
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(task->Deferred());
    EXPECT_TRUE(Prompts->Records.empty());
    EXPECT_TRUE(file.contains("bolt")) << file.constData();
    EXPECT_TRUE(file.contains("gear")) << file.constData();
}

// The default file type: the rows as a client data file "<table>.XML".
TEST_F(MailTasksTest, TableMailSendsAClientDataFileByDefault)
{
    IsInteractive = true;
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->Execute(Parts());
    ASSERT_TRUE(WaitForMessages(1));
    const QByteArray file = Attachment(Server.Messages[0], QStringLiteral("parts.XML"));
    ASSERT_TRUE(file.contains("DATAPACKET")) << file.constData();
    EXPECT_EQ(file.count("<ROW") - file.count("<ROWDATA"), 5) << file.constData();
    EXPECT_TRUE(file.contains("bolt")) << file.constData();
    EXPECT_TRUE(file.contains("gear")) << file.constData();
}

// A dBASE table goes with its memo file: the table file and the memo file are both attached,
// the memo text travels in the memo file, and neither is left once the run is over.
TEST_F(MailTasksTest, TableMailAsDBaseAttachesTheMemoFileToo)
{
    IsInteractive = true;
    ReadOne(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, remark TEXT)"));
    ReadOne(QStringLiteral("INSERT INTO notes VALUES (1, 'ask the bolt supplier again')"));
    ReadOne(QStringLiteral("INSERT INTO notes VALUES (2, 'count the nuts on Friday')"));
    auto *notes = new TDataNode(Bus());
    notes->SetName(QStringLiteral("Notes"));
    notes->NewGUID();
    notes->SetMasterNode(Bus()->RootFolder());
    notes->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    auto *table = static_cast<TMyTable *>(notes->DataSet());
    table->SetDatabaseName(QStringLiteral("TESTDB"));
    table->SetTableName(QStringLiteral("notes"));
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->SetFileType(dftDBF);
    EXPECT_EQ(task->AttachmentName(notes), QStringLiteral("notes.DBF"));
    task->Execute(notes);
    ASSERT_TRUE(WaitForMessages(1));
    Settle();
    EXPECT_TRUE(Prompts->Records.empty());
    const QStringList files = task->Attachments().split(QLatin1Char(';'));
    ASSERT_EQ(files.size(), 2) << task->Attachments().toStdString();
    EXPECT_TRUE(files[0].endsWith(QLatin1String(".DBF")));
    EXPECT_TRUE(files[1].endsWith(QLatin1String(".dbt"), Qt::CaseInsensitive));
    const QByteArray message = Server.Messages[0];
    const QByteArray dbf = Attachment(message, QFileInfo(files[0]).fileName());
    const QByteArray dbt = Attachment(message, QFileInfo(files[1]).fileName());
    ASSERT_FALSE(dbf.isEmpty()) << message.constData();
    // The first byte names the dBASE level (3 to 5) in its low bits.
    EXPECT_GE(quint8(dbf[0]) & 0x07, 3) << "a dBASE table";
    EXPECT_LE(quint8(dbf[0]) & 0x07, 5) << "a dBASE table";
    EXPECT_TRUE(dbt.contains("ask the bolt supplier again")) << dbt.toHex().constData();
    EXPECT_TRUE(dbt.contains("count the nuts on Friday"));
    for (const QString &file : files) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_FALSE(task->IsRunning());
}

// Fields the user may not view stay out of the mailed rows: a user without the local rights
// (no desktop session) sends the rows without their values.
TEST_F(MailTasksTest, FieldsTheUserMayNotViewStayOutOfTheMail)
{
    ASSERT_FALSE(IsInteractive);
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->SetFileType(dftTXT);
    task->Execute(Parts());
    ASSERT_TRUE(WaitForMessages(1));
    const QByteArray file = Attachment(Server.Messages[0], QStringLiteral("parts.TXT"));
    EXPECT_FALSE(file.contains("bolt")) << file.constData();
    EXPECT_FALSE(Parts()->DataSet()->FieldByName(QStringLiteral("name"))->Visible());
}

// A server that is not there: message 50051 names the task; the run ends and the file goes.
TEST_F(MailTasksTest, TableMailThatCannotSendSays50051)
{
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->SetFileType(dftTXT);
    const quint16 port = Server.serverPort();
    Server.close();
    MailSettingsSource() = [port](TMailSettings &settings) {
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = port;
        settings.Address = QStringLiteral("desk@example.org");
        return true;
    };
    task->Execute(Parts());
    QDeadlineTimer deadline(5000);
    while (task->Deferred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(task->Deferred());
    EXPECT_FALSE(task->IsRunning());
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgTaskMailFailed}));
    EXPECT_EQ(Prompts->Records[0].Arguments, QStringList({"Mail"}));
    EXPECT_TRUE(task->Attachments().endsWith(QLatin1String("parts.TXT")));
    EXPECT_FALSE(QFileInfo::exists(task->Attachments()));
}

// An export whose worker fails (the table went after the node read its rows) ends the run: its
// Ultimately task runs, AfterExecute does not, the task leaves the stack and nothing is mailed.
TEST_F(MailTasksTest, TableMailWhoseExportFailsEndsItsRun)
{
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->SetFileType(dftTXT);
    TTask *after = AddTask(QStringLiteral("After"), QStringLiteral("1"));
    TTask *last = AddTask(QStringLiteral("Last"), QStringLiteral("1"));
    task->SetAfterExecute(after);
    task->SetUltimately(last);
    Parts()->Open();
    ASSERT_TRUE(Parts()->IsOpen());
    ReadOne(QStringLiteral("DROP TABLE parts"));
    ASSERT_FALSE(
        ReadOne(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'parts'")).toBool())
        << "the table is gone";
    Prompts->Catalogue().Add(QStringLiteral("50024=stopped\n%s\n%s"));
    task->Execute(Parts());
    QDeadlineTimer deadline(10000);
    while ((task->Deferred() || task->IsRunning()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(task->Deferred());
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(Bus()->TaskStack().contains(task));
    EXPECT_EQ(task->Sender(), nullptr);
    EXPECT_TRUE(Started.contains(QStringLiteral("Last"))) << Started.join(u',').toStdString();
    EXPECT_FALSE(Started.contains(QStringLiteral("After")));
    EXPECT_EQ(Prompts->Numbers(), std::vector<int>({50024}));
    Settle();
    EXPECT_TRUE(Server.Messages.isEmpty());
    // The reserved file goes with the run.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("parts*.TXT")}).isEmpty());
}

// A temporary folder that cannot be made leaves no file to export into: the run ends with the
// error, and nothing is written elsewhere or mailed.
TEST_F(MailTasksTest, TableMailWithoutATemporaryFileEndsWithTheError)
{
    const QString blocker = Dir() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TFolderEnvironment folders = FolderEnvironment();
    folders.TempBase = blocker + QStringLiteral("/temp");
    SetFolderEnvironment(folders);
    auto *task = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    task->SetFileType(dftTXT);
    // The error is shown, then the run ends with the silent abort.
    EXPECT_THROW(task->Execute(Parts()), EAbort);
    RestoreFolderEnvironment();
    Settle();
    EXPECT_FALSE(task->Deferred());
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(Bus()->TaskStack().contains(task));
    ASSERT_EQ(Prompts->Records.size(), 1u);
    // The message names the file, in its text, its detail or its arguments.
    const TPromptRecord &shown = Prompts->Records[0];
    const QString said = shown.Text + QLatin1Char('\n') + shown.Detail + QLatin1Char('\n') +
                         shown.Arguments.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("parts.TXT"))) << said.toStdString();
    EXPECT_TRUE(Server.Messages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("parts.TXT")));
}

// A disabled or suspended mail task does not run.
TEST_F(MailTasksTest, DisabledOrSuspendedMailTasksCannotExecute)
{
    auto *mail = MailTask<TTableMail>(QStringLiteral("Mail"), {"ops@example.org"});
    auto *flow = MailTask<TWorkFlow>(QStringLiteral("Flow"), {"ops@example.org"});
    for (TProTask *task : std::initializer_list<TProTask *>{mail, flow}) {
        SCOPED_TRACE(task->Name().toStdString());
        EXPECT_TRUE(task->CanExecute());
        task->SetEnabled(false);
        EXPECT_FALSE(task->CanExecute());
        task->Execute(Parts());
        task->SetEnabled(true);
        task->Suspend();
        EXPECT_FALSE(task->CanExecute());
        task->Execute(Parts());
        task->Resume();
    }
    Settle();
    EXPECT_TRUE(Server.Commands.isEmpty());
    EXPECT_TRUE(Started.isEmpty());
}

// ---- Work flow ----------------------------------------------------------------------------------

// Position past the list: message 50138 with the bus title, nothing sent.
TEST_F(MailTasksTest, WorkFlowAtTheEndOfItsListSays50138)
{
    auto *flow = MailTask<TWorkFlow>(QStringLiteral("Flow"), {"a@example.org", "b@example.org"});
    Bus()->SetTitle(QStringLiteral("Stock"));
    for (int position : {2, -1}) {
        flow->SetPosition(position);
        flow->Execute(Parts());
    }
    Settle();
    EXPECT_EQ(Prompts->Numbers(), std::vector<int>({kMsgFlowHasNoAddress, kMsgFlowHasNoAddress}));
    EXPECT_EQ(Prompts->Records[0].Arguments, QStringList({"Stock"}));
    EXPECT_TRUE(Server.Commands.isEmpty());
}

// The flow bus goes to the address at Position; the receiver opens it as a bus from outside
// (even from a folder it trusts): its tasks ask first, and once allowed the flow goes on to the
// next address with the received file.
TEST_F(MailTasksTest, WorkFlowPassesTheBusOnAndTheReceiverAsksFirst)
{
    auto *flow = MailTask<TWorkFlow>(QStringLiteral("Flow"), {"a@example.org", "b@example.org"});
    TTask *before = AddTask(QStringLiteral("Before"), QStringLiteral("1"));
    before->SetTitle(QStringLiteral("Before"));
    TTask *after = AddTask(QStringLiteral("After"), QStringLiteral("1"));
    after->SetTitle(QStringLiteral("After"));
    Bus()->SetTaskEvent(bteBeforeSend, before);
    Bus()->SetTaskEvent(bteAfterSend, after);
    Parts()->Open();
    flow->Execute(Parts());
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Started, QStringList({"Flow", "Before", "After"}));
    EXPECT_EQ(Recipients(), QStringList({"<a@example.org>"}));
    EXPECT_EQ(flow->Position(), 0);
    EXPECT_EQ(flow->ReturnAddress(), QStringLiteral("desk@example.org"));
    EXPECT_EQ(flow->SenderName(), QStringLiteral("Front Desk"));
    EXPECT_TRUE(Server.Messages[0].contains("Reply-To: desk@example.org"))
        << Server.Messages[0].constData();
    EXPECT_FALSE(QFileInfo::exists(flow->Attachment()));
    const QString fileName = QFileInfo(flow->Attachment()).fileName();
    const QByteArray received = Attachment(Server.Messages[0], fileName);
    ASSERT_FALSE(received.isEmpty()) << fileName.toStdString();

    // The receiver saves it into a folder it trusts and opens it.
    const QString path = Dir() + QStringLiteral("/received.zqm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(received);
    file.close();
    TDatabus inbox(nullptr);
    Prompts->Answers.push_back({kPromptNo});
    ASSERT_TRUE(inbox.LoadFromFile(path));
    ASSERT_EQ(Prompts->Records.size(), 1u);
    EXPECT_FALSE(inbox.TasksAllowed());
    auto *twin = dynamic_cast<TWorkFlow *>(inbox.TaskEvent(bteOnExchange));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->Position(), 1);
    TProtoNode *copy = inbox.FindNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TaskEvent(nteOnDoIt), twin);
    EXPECT_FALSE(inbox.Permission()->Reshape()->IsGranted());
    twin->Execute(&inbox);
    Settle();
    EXPECT_EQ(Server.Messages.size(), 1);

    // Opened again, the user lets its tasks run: the flow goes on with the received file.
    Prompts->Answers.push_back({kPromptYes});
    ASSERT_TRUE(inbox.LoadFromFile(path));
    EXPECT_TRUE(inbox.TasksAllowed());
    twin = dynamic_cast<TWorkFlow *>(inbox.TaskEvent(bteOnExchange));
    ASSERT_NE(twin, nullptr);
    twin->Execute(&inbox);
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(Recipients(), QStringList({"<a@example.org>", "<b@example.org>"}));
    EXPECT_EQ(Attachment(Server.Messages[1], QStringLiteral("received.zqm")), received);
    EXPECT_EQ(twin->Position(), 2);
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The bus that a work flow brought tells its host only of the actions the flow acknowledges: by
// default the forward alone; an action past the last never.
TEST_F(MailTasksTest, AWorkFlowHearsOnlyTheActionsItAcknowledges)
{
    auto *flow = MailTask<TWorkFlow>(QStringLiteral("Flow"), {"a@example.org"});
    std::vector<int> events;
    Bus()->OnWorkFlow = [&](const TProtoNode *, TWorkFlowEvent event) { events.push_back(event); };
    Bus()->SetTaskEvent(bteOnExchange, flow);
    const auto raiseAll = [&] {
        events.clear();
        for (int event = 0; event <= 8; ++event)
            EXPECT_EQ(Bus()->RaiseWorkflow(Parts(), TWorkFlowEvent(event)),
                      event < 8 && flow->Acknowledges().Contains(TWorkFlowEvent(event)))
                << event;
    };
    raiseAll();
    EXPECT_EQ(events, std::vector<int>{wfeForward});
    flow->SetAcknowledges(TWorkFlowEvents::FromBits((1u << wfeOpen) | (1u << wfeDelete)));
    raiseAll();
    EXPECT_EQ(events, (std::vector<int>{wfeOpen, wfeDelete}));
    flow->SetAcknowledges(TWorkFlowEvents::FromBits(0xFFu));
    raiseAll();
    EXPECT_EQ(events, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A failing send: 50051 with the title, the silent abort, the flow bus file is gone.
TEST_F(MailTasksTest, WorkFlowThatCannotSendSays50051)
{
    auto *flow = MailTask<TWorkFlow>(QStringLiteral("Flow"), {"not an address"});
    flow->Execute(Parts());
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgTaskMailFailed}));
    EXPECT_EQ(Prompts->Records[0].Arguments, QStringList({"Flow"}));
    EXPECT_FALSE(flow->Attachment().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(flow->Attachment()));
    EXPECT_FALSE(flow->IsRunning());
    EXPECT_TRUE(Server.Commands.isEmpty());
}

} // namespace
