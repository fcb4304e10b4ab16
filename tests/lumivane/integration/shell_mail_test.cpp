// Starting programs and documents (TMyShell) and the mail sender (TQuickSMTP with TMailer)
// against real processes, stand-ins for the desktop's opener and pkexec, and the loopback mail
// server.
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/my_shell.h"
#include "platform/system/os_error.h"
#include "smtp_test_server.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

// Catches what would go to the desktop's opener.
class TOpenerStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // QDesktopServices calls this by name through the meta-object system, so it must stay a slot,
    // and a new name has to go into the setUrlHandler call as well.
    void Open(const QUrl &url) { Urls << url; }
};

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { prompts = TPrompterDouble::Install(); }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        if (!savedPath.isNull()) qputenv("PATH", savedPath);
    }

    // Opening for writing truncates, so a second script under the same name replaces the first;
    // the runas test needs this to change what pkexec does.
    QString WriteScript(const QString &name, const QByteArray &text)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + text);
        // Closed before the path is handed out: the text must be flushed, and the system may
        // refuse to run a file that is still open for writing.
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A pkexec of the test's own, first in PATH.
    void StandInPkexec(const QByteArray &body)
    {
        WriteScript(QStringLiteral("pkexec"), body);
        savedPath = qgetenv("PATH");
        // The folder goes in front, so a lookup of pkexec meets the script before an installed
        // one. The old entries stay because the scripts themselves need commands such as dirname.
        qputenv("PATH", QFile::encodeName(folder.path()) + ':' + savedPath);
    }

    QByteArray Read(const QString &name)
    {
        QFile file(folder.filePath(name));
        // A file that does not exist reads as empty, which is how the runas test sees that the
        // program was not run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    TPrompterDouble *prompts = nullptr;
    QByteArray savedPath;
};

} // namespace

TEST_F(ShellTest, AProgramRunsWithItsParametersAndIsWaitedFor)
{
    // out.txt is a relative name and the test sets no working directory, yet Read looks in folder.
    // The check therefore also depends on Execute starting the program in the program's own
    // folder.
    const QString program = WriteScript(
        QStringLiteral("echoargs"), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > out.txt\n");
    TMyShell shell;
    shell.SetFileName(program);
    // Quotes group words and are dropped, which gives three arguments. The semicolon has to arrive
    // as plain text in the third, not as a command separator.
    shell.SetParameters(QStringLiteral("one \"two words\" \";rm -rf x\""));
    // Without waiting, out.txt might not be written yet when it is read below.
    shell.SetWait(true);
    int started = 0;
    shell.OnStarted = [&](TMyShell *) { ++started; };
    EXPECT_TRUE(shell.Execute(QStringLiteral("open")));
    EXPECT_TRUE(shell.Executed());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Read(QStringLiteral("out.txt")), "one\ntwo words\n;rm -rf x\n");
}

TEST_F(ShellTest, OneInstanceStartsNothingWhenTheProgramRuns)
{
    // The test program itself runs.
    TMyShell shell;
    shell.SetFileName(QCoreApplication::applicationFilePath());
    shell.SetOneInstance(true);
    int started = 0;
    shell.OnStarted = [&](TMyShell *) { ++started; };
    // Finding a running instance counts as success, so Execute returns true; Executed and
    // OnStarted tell that no process was started.
    EXPECT_TRUE(shell.Execute(QStringLiteral("open")));
    EXPECT_TRUE(shell.HasInstance());
    EXPECT_FALSE(shell.Executed());
    EXPECT_EQ(started, 0);
}

TEST_F(ShellTest, ADocumentWithoutAFileNameGoesToTheDesktopsOpener)
{
    TOpenerStandIn opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
    const QString document = folder.filePath(QStringLiteral("letter.txt"));
    QFile(document).open(QIODevice::WriteOnly);
    TMyShell shell;
    shell.SetParameters(document);
    const bool opened = shell.Execute(QStringLiteral("open"));
    // Taken off right after the call, so that later file URLs go to the desktop again whatever the
    // checks below find.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(shell.Executed());
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0], QUrl::fromLocalFile(document));
}

TEST_F(ShellTest, FailuresRaiseOnlyWhenVerbose)
{
    TMyShell shell;
    shell.SetFileName(folder.filePath(QStringLiteral("report.docx")));
    EXPECT_THROW(shell.Execute(QStringLiteral("print")), EOSError);
    try {
        shell.Execute(QStringLiteral("print"));
    } catch (const EOSError &error) {
        EXPECT_TRUE(error.Message().contains(QLatin1String("not available")));
    }
    EXPECT_THROW(shell.Execute(QStringLiteral("frobnicate")), EOSError);
    shell.SetVerbose(false);
    EXPECT_FALSE(shell.Execute(QStringLiteral("print")));
    EXPECT_FALSE(shell.Executed());
    shell.Clear();
    // Clear puts back defaults and not just empty values: Verbose, set to false above, is true
    // again, and ShowCmd returns 9.
    EXPECT_TRUE(shell.Verbose());
    EXPECT_TRUE(shell.FileName().isEmpty());
    EXPECT_EQ(shell.ShowCmd(), 9);
}

TEST_F(ShellTest, RunAsThroughPkexec)
{
    const QString program = WriteScript(QStringLiteral("elevated"), "echo ran > ran.txt\n");
    TMyShell shell;
    shell.SetFileName(program);
    shell.SetWait(true);
    // The user dismisses the authentication: false, and no error.
    StandInPkexec("exit 126\n");
    EXPECT_FALSE(shell.Execute(QStringLiteral("runas")));
    EXPECT_FALSE(shell.Executed());
    // Verbose is still on here, so a dismissal is kept apart from other failures: no exception and
    // no record at the prompter.
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_TRUE(Read(QStringLiteral("ran.txt")).isEmpty());
    // Authenticated: pkexec runs the program.
    StandInPkexec("cd \"$(dirname \"$1\")\" && exec \"$@\"\n");
    EXPECT_TRUE(shell.Execute(QStringLiteral("runas")));
    EXPECT_TRUE(shell.Executed());
    EXPECT_EQ(Read(QStringLiteral("ran.txt")), "ran\n");
}

TEST_F(ShellTest, AnotherUserIsNotSupported)
{
    TMyShell shell;
    shell.SetFileName(QStringLiteral("/bin/true"));
    shell.SetImpersonate(true);
    shell.SetDomain(QStringLiteral("office"));
    shell.SetUserName(QStringLiteral("ann"));
    shell.SetPassword(QStringLiteral("secret"));
    EXPECT_FALSE(shell.Execute(QStringLiteral("open")));
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, kMsgRunAsUserFailed);
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList({"office", "ann"}));
    EXPECT_EQ(prompts->Records[0].Detail, "not supported");
    EXPECT_FALSE(prompts->Records[0].Text.contains(QLatin1String("secret")));
}

namespace {

class MailerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        prompts->Catalogue().Add(QStringLiteral("50068=No valid address or no server."));
        prompts->Catalogue().Add(QStringLiteral("50250=Not sent."));
        // The callback reads the port when the settings are asked for, not now. It captures the
        // fixture, which is why TearDown must reset it before the fixture goes away.
        MailSettingsSource() = [this](TMailSettings &settings) {
            settings.Host = QStringLiteral("127.0.0.1");
            settings.Port = server.serverPort();
            settings.SenderName = QStringLiteral("Ann Lee");
            settings.Address = QStringLiteral("ann@example.org");
            return true;
        };
    }
    void TearDown() override
    {
        MailSettingsSource() = nullptr;
        TPrompterDouble::Uninstall();
    }

    TSmtpTestServer server;
    TPrompterDouble *prompts = nullptr;
};

} // namespace

TEST_F(MailerTest, SendFillsTheSenderFromTheMailSettings)
{
    TMailer mailer;
    TJXMsg *msg = mailer.SMTP()->Msg();
    msg->SetToAddress(QStringLiteral("Bob <bob@example.org>"));
    msg->SetSubject(QStringLiteral("Hello"));
    msg->Body()->Add(QStringLiteral("Hi Bob"));
    EXPECT_TRUE(mailer.Send()) << mailer.SMTP()->ErrorText().toStdString();
    EXPECT_TRUE(mailer.SMTP()->ErrorText().isEmpty());
    EXPECT_TRUE(prompts->Records.empty());
    ASSERT_EQ(server.Messages.size(), 1);
    // The test sets no sender, so both headers come from the settings callback. The leading line
    // break ties the match to the start of a header line.
    EXPECT_TRUE(server.Messages[0].contains("\r\nFrom: \"Ann Lee\" <ann@example.org>\r\n"));
    EXPECT_TRUE(server.Messages[0].contains("\r\nReply-To: ann@example.org\r\n"));
    EXPECT_TRUE(server.Commands.contains(QStringLiteral("RCPT TO:<bob@example.org>")));
}

TEST_F(MailerTest, AnEmptyRecipientIsShownUnlessSilent)
{
    const QString invalid = GetPrompter()->FormatMessage({kMsgMailAddressInvalid});
    ASSERT_EQ(invalid, "No valid address or no server.");
    TMailer mailer;
    // No recipient is set. The record's number gives the general message and its Detail the
    // reason, while ErrorText keeps the same reason for the caller.
    EXPECT_FALSE(mailer.Send());
    EXPECT_EQ(mailer.SMTP()->ErrorText(), invalid);
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, kMsgMailNotSent);
    EXPECT_EQ(prompts->Records[0].Detail, invalid);

    mailer.SMTP()->SetSilent(true);
    mailer.SMTP()->Msg()->SetToAddress(QStringLiteral("not an address"));
    EXPECT_FALSE(mailer.Send());
    EXPECT_EQ(mailer.SMTP()->ErrorText(), invalid);
    // Still the one record of the first attempt: Silent suppresses the prompt but neither
    // ErrorText nor the false result.
    EXPECT_EQ(prompts->Records.size(), 1u);
    // Covers both attempts: the recipient is checked before a single command reaches the server.
    EXPECT_TRUE(server.Commands.isEmpty());
}

TEST_F(MailerTest, AServerErrorBecomesTheErrorText)
{
    // The server refuses in its greeting, so the failure comes before a mail is offered. ErrorText
    // then holds a general text, not the server's line.
    server.Greeting = {"421 too busy\r\n"};
    TMailer mailer;
    mailer.SMTP()->Msg()->SetToAddress(QStringLiteral("bob@example.org"));
    mailer.SMTP()->SetSilent(true);
    EXPECT_FALSE(mailer.Send());
    EXPECT_EQ(mailer.SMTP()->ErrorText(), "Socket Error");
    EXPECT_FALSE(mailer.SMTP()->Connected());
    mailer.SMTP()->Clear();
    EXPECT_TRUE(mailer.SMTP()->ErrorText().isEmpty());
    EXPECT_TRUE(mailer.SMTP()->Msg()->ToAddress().isEmpty());
}

namespace {

// What the monitor showed on its wait dialog; the dialog cancels at CancelAt (0: never).
struct TWaitSeen {
    QString Caption, Info1, Info2;
    int Maximum = -1;
    QList<int> Positions;
    int Shown = 0, Closed = 0;
    int CancelAt = 0;
    int Progress() const { return Positions.isEmpty() ? 0 : Positions.last(); }
};

// The factory hands the dialog over to its caller, so it may be gone when Send returns. What it
// was told is therefore kept in a TWaitSeen that belongs to the fixture and outlives it.
class TSeenWaitDialog : public IWaitDialog {
public:
    explicit TSeenWaitDialog(TWaitSeen &seen) : m_seen(seen) {}
    void SetCaption(const QString &caption) override { m_seen.Caption = caption; }
    void SetAnimation(int) override {}
    void SetInfo1(const QString &text) override { m_seen.Info1 = text; }
    void SetInfo2(const QString &text) override { m_seen.Info2 = text; }
    void SetProgressMax(int maximum) override { m_seen.Maximum = maximum; }
    void SetProgress(int position) override
    {
        m_seen.Positions << position;
        // The comparison is >= because progress can jump past CancelAt. The flag belongs to the
        // caller and is null until SetCancelFlag; setting it here imitates a user who cancels
        // while the mail is going out.
        if (m_seen.CancelAt > 0 && position >= m_seen.CancelAt && m_cancel) *m_cancel = true;
    }
    void Stop() override {}
    void SetWorkMethod(std::function<void()>) override {}
    void SetCancelFlag(bool *flag) override { m_cancel = flag; }
    int ShowModal() override { return 0; }
    void Show() override { ++m_seen.Shown; }
    void Close() override { ++m_seen.Closed; }
    int Progress() const override { return m_seen.Progress(); }
    bool ProgressVisible() const override { return true; }
    void SetProgressVisible(bool) override {}
    void SetBroughtToFront(bool) override {}
    void SetThread(QThread *) override {}
    void PostClose() override {}
    void Hide() override {}
    void SetFreeOnClose() override {}
    QObject *Window() override { return &m_window; }

private:
    TWaitSeen &m_seen;
    bool *m_cancel = nullptr;
    QObject m_window;
};

class MailerWaitTest : public MailerTest {
protected:
    void SetUp() override
    {
        MailerTest::SetUp();
        prompts->Catalogue().Add(QStringLiteral("50140=Sending mail"));
        m_old = DialogServices().CreateWaitDialog;
        DialogServices().CreateWaitDialog = [this](QWidget *) -> std::unique_ptr<IWaitDialog> {
            ++Made;
            return std::make_unique<TSeenWaitDialog>(Seen);
        };
        ASSERT_TRUE(folder.isValid());
        attachment = folder.filePath(QStringLiteral("stock.txt"));
        QFile file(attachment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
    }
    void TearDown() override
    {
        // The factory set in SetUp captures this fixture, so the former one has to be back before
        // the fixture is destroyed.
        DialogServices().CreateWaitDialog = m_old;
        MailerTest::TearDown();
    }
    TWaitSeen Seen;
    int Made = 0;
    QTemporaryDir folder;
    QString attachment;

private:
    std::function<std::unique_ptr<IWaitDialog>(QWidget *)> m_old;
};

} // namespace

// A mail with an attachment goes in the wait dialog: its caption, the sender and the
// recipients shortened to 32 characters, a bar of 100 that ends full.
TEST_F(MailerWaitTest, AMailWithAnAttachmentShowsItsProgress)
{
    TMailer mailer;
    TJXMsg *msg = mailer.SMTP()->Msg();
    // This list has 43 characters, so the dialog has to shorten it to fit in 32.
    const QString to = QStringLiteral("bob@example.org; carol.longname@example.org");
    msg->SetToAddress(to);
    msg->SetSubject(QStringLiteral("Stock"));
    msg->Body()->Add(QStringLiteral("The list."));
    msg->SetAttachments(attachment);
    ASSERT_TRUE(mailer.Send()) << mailer.SMTP()->ErrorText().toStdString();
    ASSERT_EQ(Made, 1);
    EXPECT_EQ(Seen.Caption, QStringLiteral("Sending mail"));
    EXPECT_EQ(Seen.Info1, QStringLiteral("ann@example.org"));
    EXPECT_EQ(Seen.Info2, EllipsizeText(to, 32));
    EXPECT_LE(Seen.Info2.size(), 32);
    // Guards the comparison with EllipsizeText, which would also hold if that function returned
    // its input unchanged.
    EXPECT_NE(Seen.Info2, to);
    EXPECT_EQ(Seen.Maximum, 100);
    EXPECT_EQ(Seen.Shown, 1);
    EXPECT_EQ(Seen.Closed, 1);
    ASSERT_FALSE(Seen.Positions.isEmpty());
    EXPECT_EQ(Seen.Positions.last(), 100);
    EXPECT_TRUE(std::is_sorted(Seen.Positions.begin(), Seen.Positions.end()));
    ASSERT_EQ(server.Messages.size(), 1);
    EXPECT_TRUE(server.Commands.contains(QStringLiteral("RCPT TO:<carol.longname@example.org>")));
    EXPECT_TRUE(server.Messages[0].contains("filename=\"stock.txt\""));
    EXPECT_TRUE(prompts->Records.empty());

    // Without an attachment no dialog shows.
    Made = 0;
    // Clear also empties the attachments, which is what lets the next mail go without a dialog.
    mailer.SMTP()->Clear();
    mailer.SMTP()->Msg()->SetToAddress(QStringLiteral("bob@example.org"));
    EXPECT_TRUE(mailer.Send());
    EXPECT_EQ(Made, 0);
}

// Cancelling in the dialog ends the send as a failure that shows no message.
TEST_F(MailerWaitTest, CancelInTheDialogEndsTheSend)
{
    Seen.CancelAt = 1;
    TMailer mailer;
    TJXMsg *msg = mailer.SMTP()->Msg();
    msg->SetToAddress(QStringLiteral("bob@example.org"));
    msg->SetAttachments(attachment);
    EXPECT_FALSE(mailer.Send());
    EXPECT_EQ(Made, 1);
    EXPECT_LT(Seen.Progress(), 100);
    // Silent is off here, so the empty list shows that a cancelled send is kept apart from errors
    // such as a missing recipient, which do get a record.
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_TRUE(server.Messages.isEmpty());
    EXPECT_FALSE(mailer.SMTP()->Connected());
}

TEST(MailSettingsTest, PlainLoginOnlyForListedHosts)
{
    // The list is a global that outlives the test. The checks use EXPECT, which carries on after a
    // failure, so the line that puts it back is still reached.
    const QString saved = SMTPPlainLoginHosts;
    // Entries are split at semicolons, trimmed and compared without regard to case, so "
    // Relay.Example " matches relay.example.
    SMTPPlainLoginHosts = QStringLiteral("mail.lan; Relay.Example ");
    EXPECT_TRUE(PlainLoginAllowedFor(QStringLiteral("mail.lan")));
    EXPECT_TRUE(PlainLoginAllowedFor(QStringLiteral("relay.example")));
    // The whole host name must match; a listed name at its start is not enough.
    EXPECT_FALSE(PlainLoginAllowedFor(QStringLiteral("mail.lan.evil")));
    EXPECT_FALSE(PlainLoginAllowedFor(QString()));
    // An empty list allows no host, rather than lifting the restriction.
    SMTPPlainLoginHosts.clear();
    EXPECT_FALSE(PlainLoginAllowedFor(QStringLiteral("mail.lan")));
    SMTPPlainLoginHosts = saved;
}

#include "shell_mail_test.moc"
