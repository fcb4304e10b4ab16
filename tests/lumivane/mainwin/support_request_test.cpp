// The support request: the XML report, the wizard driven offscreen over two open windows, the
// mail that reaches the loopback server with the report and one picture per checked window, and
// what happens without a support address, without mail settings and on cancel.
#include "lumivane/mainwin/support_request.h"

#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/integration/mail_sender.h"
#include "platform/gui/forms.h"
#include "tests/lumivane/integration/smtp_test_server.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The Cyrillic text tests the UTF-8 encoding, and the closing angle bracket tests the escaping,
// where it has to become &lt;.
const QString kMemo = QStringLiteral("Принтер не печатает, если в имени есть <");

class SupportRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A temporary folder of its own: other test processes write into the system one.
        ASSERT_TRUE(m_temp.isValid());
        TFolderEnvironment env = FolderEnvironment();
        env.TempBase = m_temp.path();
        SetFolderEnvironment(env);
        prompts = TPrompterDouble::Install();
        m_oldSupportMail = SupportMail;
        SupportMail = QStringLiteral("desk@example.org");
        // The hook is global and captures the fixture, so TearDown has to clear it. Returning
        // false plays incomplete settings.
        MailSettingsSource() = [this](TMailSettings &settings) {
            if (!MailComplete) return false;
            settings.Host = QStringLiteral("127.0.0.1");
            // The port comes from the running test server, so the mail goes to this process.
            settings.Port = server.serverPort();
            settings.Address = QStringLiteral("ann@example.org");
            return true;
        };
        // The windows are really shown because the wizard lists open ones; their captions are what
        // PlayWizard looks for.
        for (const char *caption : {"Orders", "Stock"}) {
            auto *form = new TForm(nullptr);
            form->setWindowTitle(QString::fromLatin1(caption));
            form->resize(200, 120);
            form->show();
            forms.emplace_back(form);
        }
        QCoreApplication::processEvents();
        // Taken before any request, so that a file left behind later shows up as a difference.
        tempBefore = TempFiles();
    }
    void TearDown() override
    {
        // These hooks may hold the fixture or a test's local variables and must not outlive them.
        TFeedback::OnWizardShown() = nullptr;
        MailSettingsSource() = nullptr;
        MailSettingsEditor() = nullptr;
        SupportMail = m_oldSupportMail;
        forms.clear();
        TPrompterDouble::Uninstall();
        RestoreFolderEnvironment();
    }
    static QStringList TempFiles()
    {
        // Counts only files whose name starts with the program's name; others in the folder are
        // ignored.
        return QDir(GetTempFolder()).entryList({ProgramName() + QStringLiteral("*")}, QDir::Files);
    }
    /// Plays the user at the wizard once it shows: checks the windows of those captions, types
    /// the description and presses Do It (or Cancel).
    void PlayWizard(const QStringList &windows, bool confirm, bool screenshot = false)
    {
        // The arguments are captured by value because PlayWizard returns long before the wizard
        // shows. The hook stays installed, so one call serves each later request of the test.
        TFeedback::OnWizardShown() = [=, this](TFeedback *feedback) {
            // The zero timer lets the hook return first; the clicks then run from the event loop
            // while the wizard is up.
            QTimer::singleShot(0, [=, this] {
                TWizardDlg *wizard = feedback->Wizard();
                ASSERT_NE(wizard, nullptr);
                // Stays empty if no wizard appears, which the tests use as proof either way.
                caption = wizard->windowTitle();
                auto *list = wizard->findChild<QListWidget *>(QStringLiteral("WindowList"));
                ASSERT_NE(list, nullptr);
                for (int i = 0; i < list->count(); ++i) {
                    QListWidgetItem *item = list->item(i);
                    entries << item->text();
                    // An entry reads like "Image: Orders", so the caption is matched at the end
                    // together with the colon and blank before it.
                    for (const QString &window : windows)
                        if (item->text().endsWith(QStringLiteral(": ") + window))
                            item->setCheckState(Qt::Checked);
                }
                tip = wizard->TipBar()->text();
                if (screenshot) {
                    wizard->repaint();
                    SaveScreenshot(wizard->grab(), QStringLiteral("support_wizard.png"));
                }
                // Cancelling comes after the boxes are checked, so a cancelled run has real
                // choices to throw away.
                if (!confirm) {
                    wizard->CancelButton()->click();
                    return;
                }
                // Next leads on from the window list, then the description is filled in before Do
                // It sends the request.
                wizard->NextButton()->click();
                wizard->findChild<QPlainTextEdit *>(QStringLiteral("Memo"))->setPlainText(kMemo);
                wizard->DoItButton()->click();
            });
        };
    }

    /// The decoded body of the attachment whose header names the file.
    static QByteArray Attachment(const QByteArray &message, const QByteArray &fileName)
    {
        const qsizetype header = message.indexOf(fileName);
        if (header < 0) return {};
        // The first blank line after the name ends the part's headers; the 4 skips the two line
        // breaks themselves.
        const qsizetype start = message.indexOf("\r\n\r\n", header) + 4;
        // The next boundary starts with two hyphens on a new line. Base64 has no hyphen, so the
        // body cannot end the search early.
        const qsizetype end = message.indexOf("\r\n--", start);
        QByteArray text = message.mid(start, end - start);
        // Joins the wrapped lines before decoding: "SGVs" and "bG8=" on two lines become
        // "SGVsbG8=", which decodes to Hello.
        text.replace("\r\n", "");
        return QByteArray::fromBase64(text);
    }

    TPrompterDouble *prompts = nullptr;
    TSmtpTestServer server;
    std::vector<std::unique_ptr<TForm>> forms;
    QStringList tempBefore;
    // Read by the mail settings hook at each call, so a test can change it between two requests.
    bool MailComplete = true;
    QString caption, tip;
    QStringList entries;

private:
    // Destroyed with the fixture, after TearDown has put the folder environment back, so the
    // environment does not point to a deleted folder.
    QTemporaryDir m_temp;
    QString m_oldSupportMail;
};

} // namespace

TEST_F(SupportRequestTest, TheReportIsUtf8XmlWithTheEscapedDescription)
{
    TFeedback feedback;
    const QString text = feedback.ReportText(kMemo);
    // The root element follows the declaration directly, without a line break, and carries the
    // program's version.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><") +
                                ProgramName() + QStringLiteral(" Version=\"") +
                                GetOwnFileVersion() + QStringLiteral("\">")))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Memo>Принтер не печатает, если в имени есть &lt;"
                                             "</Memo>")));
    // The contents of these sections depend on the machine, so only their presence is checked.
    EXPECT_TRUE(text.contains(QStringLiteral("<Prompter>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<WorkStation")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</") + ProgramName() + QLatin1Char('>')));
}

TEST_F(SupportRequestTest, SendsTheReportAndOnePicturePerCheckedWindow)
{
    PlayWizard({QStringLiteral("Orders")}, true, true);
    // Returns once the wizard is closed and the mail is out, so the results can be read straight
    // away.
    SendSupportRequest(nullptr);
    EXPECT_EQ(caption, QStringLiteral("Report Error"));
    EXPECT_EQ(tip, GetPrompter()->CatalogueText(QStringLiteral("50551")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Image: Orders")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Image: Stock")));
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const QString &e) {
        return e.startsWith(QStringLiteral("* OS."));
    })) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(prompts->Records.empty());

    ASSERT_EQ(server.Messages.size(), 1);
    const QByteArray &message = server.Messages[0];
    EXPECT_TRUE(server.Commands.contains(QStringLiteral("RCPT TO:<desk@example.org>")));
    // The line breaks on both sides make this match the whole header line, not part of one.
    EXPECT_TRUE(message.contains("\r\nSubject: " + SupportSubject().toUtf8() + "\r\n"));
    EXPECT_EQ(SupportSubject(), QStringLiteral("[") + ProgramName() + QStringLiteral(".HelpDesk]"));
    // Only Orders was checked, so its picture joins the XML report; Stock is listed but adds none.
    EXPECT_EQ(message.count("Content-Disposition: attachment"), 2) << "the report and one picture";
    const QByteArray xml = Attachment(message, ProgramName().toUtf8() + ".xml");
    EXPECT_TRUE(QString::fromUtf8(xml).contains(
        QStringLiteral("<Memo>Принтер не печатает, если в имени есть &lt;</Memo>")))
        << xml.left(300).toStdString();
    const QByteArray jpeg = Attachment(message, ProgramName().toUtf8() + ".jpg");
    // FF D8 FF are the bytes a JPEG file starts with.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")) << "a JPEG picture";
    EXPECT_EQ(TempFiles(), tempBefore) << "the temporary files are gone";
}

TEST_F(SupportRequestTest, WithoutACheckedWindowOnlyTheReportGoes)
{
    PlayWizard({}, true);
    SendSupportRequest(nullptr);
    ASSERT_EQ(server.Messages.size(), 1);
    EXPECT_EQ(server.Messages[0].count("Content-Disposition: attachment"), 1);
}

// Mail settings edited between two requests: the second goes to the server they name now.
TEST_F(SupportRequestTest, TheNextRequestGoesToTheServerAsEditedSince)
{
    // Set up once, this plays the user in both requests below.
    PlayWizard({}, true);
    SendSupportRequest(nullptr);
    ASSERT_EQ(server.Messages.size(), 1);
    TSmtpTestServer other;
    MailSettingsSource() = [&other](TMailSettings &settings) {
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = other.serverPort();
        settings.Address = QStringLiteral("bob@example.org");
        return true;
    };
    SendSupportRequest(nullptr);
    // Still one message: the second request did not go to the first server again.
    EXPECT_EQ(server.Messages.size(), 1);
    ASSERT_EQ(other.Messages.size(), 1);
    EXPECT_TRUE(other.Commands.contains(QStringLiteral("MAIL FROM:<bob@example.org>")))
        << other.Commands.join(QLatin1Char('|')).toStdString();
}

TEST_F(SupportRequestTest, CancelSendsNothingAndLeavesNoFiles)
{
    PlayWizard({QStringLiteral("Orders"), QStringLiteral("Stock")}, false);
    SendSupportRequest(nullptr);
    // Without this the test would also pass if the request had stopped before the wizard.
    EXPECT_FALSE(caption.isEmpty()) << "the wizard showed";
    EXPECT_TRUE(server.Messages.isEmpty());
    EXPECT_EQ(TempFiles(), tempBefore);
}

TEST_F(SupportRequestTest, NoSupportAddressOrNoMailSettingsStopBeforeTheWizard)
{
    // The user is ready to confirm, so an empty caption below means the wizard was never reached.
    PlayWizard({}, true);
    SupportMail.clear();
    SendSupportRequest(nullptr);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50076});
    EXPECT_TRUE(caption.isEmpty());

    // Incomplete settings: the user declines to enter them.
    SupportMail = QStringLiteral("desk@example.org");
    MailComplete = false;
    bool edited = false;
    // Entering the settings is played by turning MailComplete on, so the settings source succeeds
    // when it is asked again.
    MailSettingsEditor() = [&] {
        edited = true;
        MailComplete = true;
        return true;
    };
    // Numbers covers all recorded prompts, so the one from the first part is removed.
    prompts->Records.clear();
    // Queued ahead, because the prompt is answered while the request is running.
    prompts->Answers.push_back({kPromptNo});
    SendSupportRequest(nullptr);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50054});
    EXPECT_FALSE(edited);
    EXPECT_TRUE(caption.isEmpty());

    // The user enters them: the request goes on.
    prompts->Records.clear();
    prompts->Answers.push_back({kPromptYes});
    SendSupportRequest(nullptr);
    EXPECT_TRUE(edited);
    EXPECT_FALSE(caption.isEmpty());
    // Three requests were made in this test, and only the last one sent a mail.
    EXPECT_EQ(server.Messages.size(), 1);
}

TEST_F(SupportRequestTest, TheWizardsGlyphMenuOffersTheRequest)
{
    TWizardDlg wizard(nullptr);
    QAction *report = wizard.ChoicePM()->findChild<QAction *>(QStringLiteral("mi_SupportDlg"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text(), QStringLiteral("Report Error"));
    // The hook is global, so the old one is kept and put back at the end.
    const auto old = FeedbackHook;
    InstallSupportRequest();
    EXPECT_TRUE(bool(FeedbackHook));
    // The menu is not really opened; the signal is sent by hand because the entry's visibility is
    // settled when the menu is about to show.
    emit wizard.ChoicePM()->aboutToShow();
    EXPECT_TRUE(report->isVisible());
    PlayWizard({}, false);
    // The support wizard opens and is cancelled within this call, so the caption is filled when it
    // returns.
    report->trigger();
    EXPECT_EQ(caption, QStringLiteral("Report Error")) << "the support wizard showed";
    FeedbackHook = old;
}
