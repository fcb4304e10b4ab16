// The script service objects "smtp", "shell" and "inputbox" and the string list's "download" in
// the running program: scripts run in a context of the program's own environment.
#include "program_fixture.h"

#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/script/glue.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Runs a script text in a fresh context; errors give "error: <error list>".
QString RunScript(const QString &text)
{
    TGlue glue;
    glue.SetText(text);
    try {
        if (!glue.Run()) return QStringLiteral("not run: ") + glue.Errors().join(QLatin1Char('|'));
    } catch (const std::exception &) {
        return QStringLiteral("error: ") + glue.Errors().join(QLatin1Char('|'));
    }
    return glue.OutcomeText();
}

// Answers every request with the same text.
class TOneFileServer : public QTcpServer {
public:
    explicit TOneFileServer(QByteArray body) : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray m_body;
};

using ScriptServicesTest = RealProgramTest;

} // namespace

TEST_F(ScriptServicesTest, MailShellAndDownloadFromAScript)
{
    const QStringList &messages = AnswerEveryMessage();
    TOneFileServer server("alpha\nbeta\n");
    QStringList results;
    host.RunMessageLoop = [&] {
        // No recipient: the send fails and says so (message 50250 with 50068's text).
        results << RunScript(QStringLiteral("smtp.send"));
        results << RunScript(QStringLiteral("smtp.silent := true; smtp.send"));
        // The test program itself runs: nothing is started.
        results << RunScript(QStringLiteral("shell.filename := '%1'; shell.oneinstance := true; "
                                            "shell.open and shell.hasinstance and not "
                                            "shell.executed")
                                 .arg(QCoreApplication::applicationFilePath()));
        results << RunScript(QStringLiteral("strings.download('http://127.0.0.1:%1/list.txt', "
                                            "false); strings(1)")
                                 .arg(server.serverPort()));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(results, QStringList({"False", "False", "True", "beta"}));
    // Only the send that was not silent showed its failure.
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QLatin1String("The mail could not be sent.")))
        << messages[0].toStdString();
}

TEST_F(ScriptServicesTest, APercentKeepsItsRangeForTheNextNumber)
{
    QString floatRange, integerPrompt;
    QStringList results;
    host.RunMessageLoop = [&] {
        WhenModal([&](QWidget *dialog) {
            // The program's number dialog: a property dialog over the value.
            auto *input = dynamic_cast<TPropDialog *>(dialog);
            auto *edit = dialog->findChild<TFloatEdit *>(QStringLiteral("Value"));
            if (!input || !edit) {
                ADD_FAILURE() << "no number dialog";
                dialog->close();
                return;
            }
            floatRange = QStringLiteral("%1-%2").arg(edit->MinValue()).arg(edit->MaxValue());
            input->DoCommit();
        });
        // The range stays 0 to 100 after the dialog, and the value is kept.
        results << RunScript(QStringLiteral(
            "inputbox.data.asfloat := 42; inputbox.getpercent and (inputbox.minvalue = 0) and "
            "(inputbox.maxvalue = 100) and (inputbox.data.asfloat = 42)"));
        results << RunScript(QStringLiteral("inputbox.minvalue < -2000000000"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(results, QStringList({"True", "True"})) << floatRange.toStdString();
    EXPECT_EQ(floatRange, "0-100");
}

TEST_F(ScriptServicesTest, ADismissedElevationAnswersFalse)
{
    // A pkexec of the test's own whose user dismisses the question.
    QDir().mkpath(Root("standin"));
    QFile pkexec(Root("standin/pkexec"));
    ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
    pkexec.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/asked.txt\"\nexit 126\n");
    pkexec.close();
    pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(Root("standin")) + ':' + path);
    const QStringList &messages = AnswerEveryMessage();
    QString result;
    host.RunMessageLoop = [&] {
        result = RunScript(QStringLiteral("application.elevate(true, '-x one')"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    qputenv("PATH", path);
    EXPECT_EQ(result, "False");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    QFile asked(Root("standin/asked.txt"));
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), QCoreApplication::applicationFilePath().toUtf8() + " -x one\n");
}
