// The internet update and the certificate checks of the running program: an HTTP server of the
// test's own on the loopback serves the information file, the setup program and its signature;
// the program's configuration names that server and the test's own signing key.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/integration/http_agent.h"
#include "lumivane/mainwin/inet_menu_item.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/mainwin/main_menus.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/system/instance_channel.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <map>

namespace {

// A small HTTP server: each GET gets the body stored under its path, else 404.
class TTestHttpServer : public QObject {
public:
    // Listens on the loopback and answers from within the test's own event loop, so a request is
    // served only while that loop runs. Sockets are handled by lambdas tied to this object, which
    // ends the connections when the server goes.
    TTestHttpServer()
    {
        // No port is given, so the system picks a free one and test runs side by side do not
        // collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, hence the loop
            // until none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
                // Deletion is deferred, because the signal comes from the very socket that is to
                // be deleted.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Carries the port the system chose, so the address differs from run to run. A file name
    // appended to it asks for a path such as "/up/notes.txt".
    QString Base() const
    {
        return QStringLiteral("http://127.0.0.1:%1/up/").arg(m_server.serverPort());
    }
    // Keyed by the full request path, "/up/" included. It is looked up at the moment of each
    // answer, so a test may add, replace or erase files while the program runs.
    std::map<QString, QByteArray> Files;
    // The paths in the order they were asked for, those answered with 404 included; the tests
    // count them to tell how often the program really asked.
    QStringList Requests;

private:
    // Collects what a socket has sent and answers once the request header is complete. Requests
    // with a body are not catered for, as reading stops at the blank line.
    void Answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A request may arrive in pieces; until the blank line that ends the header is there, the
        // bytes stay in the buffer for the next call.
        if (!buffer.contains("\r\n\r\n")) return;
        // The first line, for example "GET /up/notes.txt HTTP/1.1", splits into three words and
        // the second is the path. A line without one gives an empty path and so a 404.
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QString path = QString::fromLatin1(words.value(1));
        Requests << path;
        // The reference taken above dangles from here on; the path has been copied out of the
        // buffer before.
        m_buffers.remove(socket);
        const auto found = Files.find(path);
        const QByteArray body = found == Files.end() ? QByteArray("missing") : found->second;
        const QByteArray status = found == Files.end() ? "404 Not Found" : "200 OK";
        // The length is computed from the body really sent, the word "missing" included, so the
        // client knows where the answer ends.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Qt closes the socket only after the pending bytes are written, so the answer is not cut
        // short.
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    // One entry for each socket whose request header is still incomplete.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// An Ed25519 key pair made for the test.
struct TSigningKey {
    // Makes a fresh key pair for every object, so no private key has to lie among the test data.
    TSigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &Key);
        EVP_PKEY_CTX_free(context);
    }
    ~TSigningKey() { EVP_PKEY_free(Key); }
    // The public key on one line, as the configuration keeps it.
    QString PublicPem() const
    {
        BIO *out = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(out, Key);
        char *data = nullptr;
        // The pointer leads into memory owned by the BIO, so the text is copied into the string
        // before the BIO is freed.
        const long size = BIO_get_mem_data(out, &data);
        QString pem = QString::fromLatin1(data, size);
        BIO_free(out);
        return pem.remove(QLatin1Char('\n'));
    }
    // Gives the signature as base64 text, the form in which the server offers it as the .sig file.
    QByteArray Sign(const QByteArray &data) const
    {
        // An Ed25519 signature is always 64 bytes long.
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, so the digest argument must be null, and the data is
        // signed in one call instead of piece by piece.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, Key);
        // The length goes in as the room in the buffer and comes back as the bytes written.
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), data.size());
        EVP_MD_CTX_free(context);
        return signature.toBase64();
    }
    // Must be null before the key is generated, as OpenSSL then allocates the key itself. The
    // struct owns it and frees it in the destructor.
    EVP_PKEY *Key = nullptr;
};

// Gives every test its own server, signing key and list of shown messages. A test calls Configure
// before the start-up steps, so that the program finds the changed configuration when it reads it.
class InetUpdateTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        // Half of the 20 seconds WaitFor allows, so a stalled transfer gives up before the wait
        // for it does.
        TiAgent::TransferTimeoutMs = 10000;
    }

    /// The configuration beside the program names the test's server and key (an empty base:
    /// no update address at all).
    void Configure(const QString &base)
    {
        QFile file(Root("bin/lumivane.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(file.readAll());
        file.close();
        const QString oldBase = QStringLiteral("https://update.vantreel.example/lumivane/");
        // If the address were not there, the replacement would silently do nothing and the program
        // would keep its configured server, so the test stops instead.
        ASSERT_TRUE(xml.contains(oldBase));
        xml.replace(oldBase, base);
        // The middle part excludes quotation marks, which keeps the match inside one quoted value.
        static const QRegularExpression key(QStringLiteral("-----BEGIN PUBLIC KEY-----[^\"]*"
                                                           "-----END PUBLIC KEY-----"));
        ASSERT_TRUE(xml.contains(key));
        // The replacement text is scanned for backslash references to captures; a PEM text
        // contains no backslash, so it goes in unchanged.
        xml.replace(key, signing.PublicPem());
        // Truncated on opening, since the new text may be shorter and would otherwise leave the
        // old end behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml.toUtf8());
    }

    /// Runs the event loop until the condition holds (or a long while passed).
    static bool WaitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // Asked once more after the loop, so a condition that came true in the last round still
        // counts.
        return condition();
    }

    /// From now on each message is answered Yes when `yes` says so, else No; the texts shown.
    void AnswerMessages(std::function<bool(const QString &)> yes)
    {
        // Owned by the answerer member, so it keeps running until the fixture is destroyed, also
        // after the program's loop has ended.
        auto *timer = new QTimer(&answerer);
        timer->setInterval(10);
        // The callback is captured by value, because the timer goes on using it after this
        // function has returned.
        QObject::connect(timer, &QTimer::timeout, [this, yes] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            // Other dialogs (the input of a text) are the test's to answer.
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            if (!remark) return;
            // Noted before the button is clicked, as the click ends the message.
            shown << remark->text();
            auto *button = dialog->findChild<QPushButton *>(
                yes(remark->text()) ? QStringLiteral("btnDoIt") : QStringLiteral("btnNo"));
            // A message without the wanted button, such as one that only informs, is closed
            // instead, so that the program goes on.
            if (button && button->isVisible())
                button->click();
            else
                dialog->close();
        });
        timer->start();
    }

    // Looked up from the main window on each call, so it is of use only while that window exists.
    TInetUpdate *Update() const { return TInetUpdate::Of(mainForm); }
    // An item that has not been created counts as not shown.
    bool ItemShown() const { return Update()->UpdateItem() && Update()->UpdateItem()->isVisible(); }

    /// The setup program the server offers: it writes its arguments beside the program.
    QByteArray SetupProgram() const
    {
        // The script writes to a .part file and renames it at the end, so whoever sees the .txt
        // file finds it complete. Its own path comes first, then one line for each argument.
        return "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
               Root("setup-argv.part").toUtf8() + "\"\nmv \"" + Root("setup-argv.part").toUtf8() +
               "\" \"" + Root("setup-argv.txt").toUtf8() + "\"\n";
    }

    TTestHttpServer server;
    TSigningKey signing;
    QObject answerer;
    // Collected by AnswerMessages in the order of appearance; a test with several steps clears it
    // between them.
    QStringList shown;
};

TEST_F(InetUpdateTest, WithoutAnUpdateAddressNothingIsAskedAndTheItemStaysHidden)
{
    Configure(QString());
    bool hidden = false;
    host.RunMessageLoop = [&] {
        // A newer version seen earlier does not show the item either.
        GetConFile()->UpdateSpy()->SetVersion(QStringLiteral("9.0.0.0"));
        Update()->CheckForUpdates();
        QCoreApplication::processEvents();
        // Read after the check has been started and the events handled, so an item shown at once
        // would be noticed.
        hidden = !ItemShown();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(GetAgent()->Busy());
    EXPECT_TRUE(server.Requests.isEmpty());
}

TEST_F(InetUpdateTest, AnEqualVersionShowsNoItemANewerOneShowsItWithCtrlU)
{
    Configure(server.Base());
    // The line of another product with a higher version comes first, so reading the wrong line
    // would show the item.
    server.Files[QStringLiteral("/up/ilumivane.upd")] = "Other=9.9\nLumivane=3.8.7.422\n";
    bool equalHidden = false;
    bool newerShown = false;
    QKeySequence shortcut;
    bool square = false;
    host.RunMessageLoop = [&] {
        // The window asked when it was shown.
        EXPECT_TRUE(WaitFor([&] { return !server.Requests.isEmpty() && !GetAgent()->Busy(); }));
        equalHidden = !ItemShown();
        // Newer only when the parts are compared as numbers: 10 is greater than 7, while as text
        // "3.8.10" would sort before "3.8.7".
        server.Files[QStringLiteral("/up/ilumivane.upd")] = "Lumivane=3.8.10.0\n";
        Update()->CheckForUpdates();
        newerShown = WaitFor([&] { return ItemShown(); });
        if (newerShown) {
            shortcut = Update()->UpdateItem()->shortcut();
            // A square at the right end of the menu bar.
            TInetMenuItem *item = Update()->MenuItem();
            // Being the corner widget is what puts the item at the right end of the menu bar.
            square = item && item->width() == item->height() &&
                     mainForm->findChild<QMenuBar *>()->cornerWidget(Qt::TopRightCorner) == item;
            SaveScreenshot(mainForm->grab(), QStringLiteral("update_item_in_menu_bar.png"));
        }
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(equalHidden);
    EXPECT_TRUE(newerShown);
    EXPECT_EQ(shortcut, QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_TRUE(square);
    // One request came from showing the window, the other from the explicit check.
    EXPECT_EQ(server.Requests.count(QStringLiteral("/up/ilumivane.upd")), 2);
}

// Follows an accepted update to its end: the item is triggered, the download is checked against
// its signature, the question is answered Yes, the other instance is told to close and the setup
// program runs with one file as argument.
TEST_F(InetUpdateTest, ASignedDownloadStartsWithTheHandOverFileAndTheWindowCloses)
{
    Configure(server.Base());
    server.Files[QStringLiteral("/up/ilumivane.upd")] = "Lumivane=4.0.0.0\n";
    server.Files[QStringLiteral("/up/ilumivane.exe")] = SetupProgram();
    // The script text depends only on the test's folder, so this second call yields the same bytes
    // as the file served above.
    server.Files[QStringLiteral("/up/ilumivane.exe.sig")] = signing.Sign(SetupProgram());
    // Only the install question gets a Yes; any other message is declined.
    AnswerMessages([](const QString &text) { return text.startsWith(QLatin1String("Install")); });
    QString busPath;
    bool closed = false;
    // Another running instance of the program hears the request to close.
    TInstanceChannel other(QStringLiteral("Lumivane"));
    QStringList heard;
    QObject::connect(&other, &TInstanceChannel::MessageReceived,
                     [&heard](const QString &message, qint64) { heard << message; });
    host.RunMessageLoop = [&] {
        EXPECT_TRUE(other.Listen());
        // Fetched now, because the window and its bus may be gone when the hand-over file is
        // compared.
        busPath = mainForm->MainDataBus()->URL()->FullPath();
        EXPECT_TRUE(WaitFor([&] { return ItemShown(); }));
        // The pointer turns null when the window is deleted, so the wait below can tell a closed
        // window whether it was hidden or destroyed.
        QPointer<TKestrom> window(mainForm);
        Update()->UpdateItem()->trigger();
        closed = WaitFor([&] { return !window || !window->isVisible(); });
        // The result is not used here; the check after the loop reports a notice that did not
        // come.
        WaitFor([&] { return heard.contains(InstanceCloseNotice()); });
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(heard.contains(InstanceCloseNotice()));
    // The setup program is a process of its own and may finish after the program has ended, so its
    // file is waited for.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Root("setup-argv.txt")); }));
    QFile argv(Root("setup-argv.txt"));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(argv.readAll()).trimmed().split(QLatin1Char('\n'));
    // The script's own path and exactly one argument, the hand-over file.
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], InetCachePath(server.Base() + QStringLiteral("ilumivane.exe")));
    const QFileInfo handOver(args[1]);
    // Only the first nine characters are compared; the rest of the name is left open.
    EXPECT_EQ(handOver.fileName().left(9), QStringLiteral("iLumivane"));
    // Neither the group nor others may read the file.
    EXPECT_EQ(handOver.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    QFile ini(args[1]);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(ini.readAll()).split(QLatin1Char('\n'));
    // value() gives an empty string for a missing line, so a file that is too short fails the
    // checks without reading past its end.
    EXPECT_EQ(lines.value(0), QStringLiteral("[App]"));
    EXPECT_EQ(lines.value(1), QStringLiteral("ExePath=") + QFileInfo(program).absoluteFilePath());
    EXPECT_EQ(lines.value(2), QStringLiteral("DocPath=") + busPath);
    EXPECT_EQ(lines.value(3), QStringLiteral("[Lib]"));
    EXPECT_TRUE(lines.value(4).startsWith(QLatin1String("DbLib=")));
    EXPECT_EQ(lines.value(5), QStringLiteral("[DB]"));
    // The whole file is searched, in upper or lower case, so that no password entry slips into any
    // section.
    EXPECT_FALSE(
        lines.join(QLatin1Char('\n')).contains(QLatin1String("PASSWORD"), Qt::CaseInsensitive));
    // The update watcher forgets the version it offered.
    EXPECT_TRUE(GetConFile()->UpdateSpy()->Version().isEmpty());
}

// Tries the same download three times: with a signature of other data, with none and with a good
// one whose install question is declined. Only the signature on the server changes between the
// attempts.
TEST_F(InetUpdateTest, ABadOrMissingSignatureOrANoStartsNothing)
{
    Configure(server.Base());
    server.Files[QStringLiteral("/up/ilumivane.upd")] = "Lumivane=4.0.0.0\n";
    server.Files[QStringLiteral("/up/ilumivane.exe")] = SetupProgram();
    AnswerMessages([](const QString &) { return false; });
    QStringList afterBad, afterMissing, afterNo;
    // Starts true, so the check passes only if the state of the file was really read.
    bool executableAfterBad = true;
    bool stillOpen = false;
    host.RunMessageLoop = [&] {
        EXPECT_TRUE(WaitFor([&] { return ItemShown(); }));
        const QString local = InetCachePath(server.Base() + QStringLiteral("ilumivane.exe"));
        // Made with the right key but over other bytes, so only the comparison with the downloaded
        // content can reject it.
        server.Files[QStringLiteral("/up/ilumivane.exe.sig")] = signing.Sign("another program");
        Update()->DownloadAndRunUpdate();
        // The messages of each attempt are copied and then cleared, so each check sees its own.
        afterBad = shown;
        executableAfterBad = QFileInfo(local).isExecutable();
        shown.clear();
        server.Files.erase(QStringLiteral("/up/ilumivane.exe.sig"));
        Update()->DownloadAndRunUpdate();
        afterMissing = shown;
        shown.clear();
        server.Files[QStringLiteral("/up/ilumivane.exe.sig")] = signing.Sign(SetupProgram());
        Update()->DownloadAndRunUpdate(); // 50361 answered No
        afterNo = shown;
        QCoreApplication::processEvents();
        // A setup program started by mistake gets a moment to run, and a requested close a moment
        // to take effect, before either is ruled out.
        QThread::msleep(300);
        QCoreApplication::processEvents();
        stillOpen = mainForm->isVisible();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_EQ(afterBad.size(), 1);
    EXPECT_TRUE(afterBad[0].startsWith(QLatin1String("The update could not be loaded.")));
    EXPECT_TRUE(afterBad[0].contains(QLatin1String("does not match")));
    // The refused download must not have been made executable.
    EXPECT_FALSE(executableAfterBad);
    // The download's own window tells what the server answered, then the update says why.
    ASSERT_EQ(afterMissing.size(), 2);
    EXPECT_TRUE(afterMissing[0].startsWith(QLatin1String("The work stopped with an error.")));
    EXPECT_TRUE(afterMissing[0].contains(QLatin1String("404")));
    EXPECT_TRUE(afterMissing[1].contains(QLatin1String("No signature")));
    ASSERT_EQ(afterNo.size(), 1);
    EXPECT_TRUE(afterNo[0].startsWith(QLatin1String("Install")));
    EXPECT_TRUE(stillOpen);
    // Covers all three attempts, as any of them would have left this file.
    EXPECT_FALSE(QFile::exists(Root("setup-argv.txt")));
}

// The first path is expanded by the bus while the program runs; the second is fetched directly
// after it has ended, with the message timer still at work.
TEST_F(InetUpdateTest, AWebPathOfABusComesFromTheInternetCache)
{
    Configure(server.Base());
    server.Files[QStringLiteral("/up/notes.txt")] = "served by the test\n";
    AnswerMessages([](const QString &) { return false; });
    QString local;
    host.RunMessageLoop = [&] {
        local =
            mainForm->MainDataBus()->URL()->ExpandPath(server.Base() + QStringLiteral("notes.txt"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_FALSE(local.isEmpty());
    // The copy must lie in the test's own folder and not in the real profile of the user.
    EXPECT_TRUE(local.startsWith(Root("")));
    QFile copy(local);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("served by the test\n"));
    // A missing address gives no path.
    QString none;
    // The path argument is passed in empty and must still be empty after the failure.
    EXPECT_NE(FetchToInetCache(server.Base() + QStringLiteral("nothing.txt"), 0, none),
              kInetCacheCopyPresent);
    EXPECT_TRUE(none.isEmpty());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last().contains(QLatin1String("404")));
}

// Passes a web address as the program's argument in place of a file path. The bus then has to show
// its nodes although only a cached copy lies on the disk.
TEST_F(InetUpdateTest, ABusAtAWebAddressOpensFromItsCachedCopy)
{
    // Without an update address the program has no other reason to contact the server.
    Configure(QString());
    // The demo's data lies in the documents folder, where a bus from the web finds its own.
    const QString demo = Demo();
    const QString documents = GetDocumentsFolder();
    // The folder may not exist yet, and copying a file does not create it.
    QDir().mkpath(documents);
    for (const QString &name : {QStringLiteral("business.sqlite"), QStringLiteral("countries.xml")})
        ASSERT_TRUE(QFile::copy(QFileInfo(demo).absolutePath() + QLatin1Char('/') + name,
                                QDir(documents).filePath(name)));
    QFile busFile(demo);
    ASSERT_TRUE(busFile.open(QIODevice::ReadOnly));
    const QByteArray busBytes = busFile.readAll();
    server.Files[QStringLiteral("/up/served.zqx")] = busBytes;
    const QString address = server.Base() + QStringLiteral("served.zqx");
    const QStringList &messages = AnswerEveryMessage();
    // This local hides the fixture's list of the same name; here it tells whether the window shows
    // a bus.
    bool shown = false;
    QStringList nodes;
    host.RunMessageLoop = [&] {
        shown = mainForm->ShowsBus();
        for (TProtoNode *node : mainForm->MainDataBus()->Nodes())
            if (node->AsDataNode()) nodes << node->DisplayLabel();
        SaveScreenshot(mainForm->grab(), QStringLiteral("bus_from_web_address.png"));
        mainForm->close();
        return 0;
    };
    Arguments({address});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(nodes.isEmpty());
    // One request is enough for the whole start, so the bus was not fetched again when it was
    // opened.
    EXPECT_EQ(server.Requests.count(QStringLiteral("/up/served.zqx")), 1);
    QFile copy(InetCachePath(address));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), busBytes);
    EXPECT_TRUE(copy.fileName().startsWith(GetInetCacheFolder() + QStringLiteral("/127_0_0_1")));
    // A bus from the web is not the user's own: its tasks were asked about.
    EXPECT_FALSE(messages.isEmpty());
}

// Puts a sealed certificate text into the bus and types three texts against it: the right one,
// another and none. The sender certificate is left unset to see the message for a missing one.
TEST_F(InetUpdateTest, CertificatesAreCheckedAsATextMatch)
{
    Configure(QString());
    QStringList messages;
    QStringList emptyText;
    host.RunMessageLoop = [&] {
        TDatabus *bus = mainForm->MainDataBus();
        QByteArray sign("vendor key");
        QByteArray seal("Vantreel Oy");
        // Works on the two arrays in place; what they hold afterwards is stored in the bus.
        SignAndSeal(sign, seal);
        bus->About()->SetSign(QString::fromLatin1(sign));
        bus->About()->SetSeal(QString::fromLatin1(seal));
        auto *oem = mainForm->findChild<QAction *>(QStringLiteral("mi_OemCert"));
        auto *sender = mainForm->findChild<QAction *>(QStringLiteral("mi_SenderCert"));
        EXPECT_TRUE(oem && sender);
        if (!oem || !sender) return 0;
        // Its timer skips dialogs without a RemarkBox, so the text input is left to the handler
        // below and only the resulting message is answered here.
        AnswerMessages([](const QString &) { return false; });
        for (const QString &typed :
             {QStringLiteral("Vantreel Oy"), QStringLiteral("Someone"), QString()}) {
            // Registered again for every round before the action is triggered. The text is
            // captured by value, so each handler keeps its own.
            WhenModal([typed](QWidget *dialog) {
                // The program's one-line input: a property dialog with a single text row.
                auto *input = dynamic_cast<TPropDialog *>(dialog);
                QLineEdit *line = input ? input->findChild<QLineEdit *>() : nullptr;
                if (!line) {
                    ADD_FAILURE() << "no one-line input";
                    dialog->close();
                    return;
                }
                // Typed, as a user would: the row takes edits, not a text set from outside.
                line->selectAll();
                QTest::keyClick(line, Qt::Key_Backspace);
                if (!typed.isEmpty()) QTest::keyClicks(line, typed);
                input->DoCommit();
            });
            shown.clear();
            oem->trigger();
            // A round without a message adds an empty string, which keeps the list in step with
            // the typed texts.
            messages << shown.join(QLatin1Char('|'));
        }
        shown.clear();
        sender->trigger();
        messages << shown.join(QLatin1Char('|'));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // Three rounds of typing and the sender query make four entries, which are read by index
    // below.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[0], QStringLiteral("The text matches the certificate."));
    EXPECT_EQ(messages[1], QStringLiteral("The text does not match the certificate."));
    EXPECT_EQ(messages[2], QString()); // an empty text: no message
    EXPECT_TRUE(messages[3].contains(QLatin1String("has no certificate for \"Sender\"")));
}

// Reads the state of the menu items after sending aboutToShow by hand, as that signal is what
// refreshes them.
TEST_F(InetUpdateTest, PropertiesAndHelpMenusFollowTheBus)
{
    Configure(QString());
    QString busCaption;
    bool updateChecked = false;
    bool updateHiddenInTemp = false;
    QStringList afterHelp;
    host.RunMessageLoop = [&] {
        // The title has 40 characters. The caption keeps the first 29 and adds three dots, which
        // makes 32.
        mainForm->MainDataBus()->SetTitle(
            QStringLiteral("A title of exactly forty characters long"));
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        EXPECT_TRUE(props);
        if (!props) return 0;
        emit props->aboutToShow();
        busCaption = mainForm->findChild<QAction *>(QStringLiteral("mi_BusProps"))->text();
        updateChecked = mainForm->findChild<QAction *>(QStringLiteral("mi_iUpdate"))->isChecked();
        // A program run from a temporary folder offers no update switch.
        RunFromTempFolder = true;
        // Sent again, because the items show the changed setting only after another refresh.
        emit props->aboutToShow();
        updateHiddenInTemp =
            !mainForm->findChild<QAction *>(QStringLiteral("mi_iUpdate"))->isVisible();
        // The flag is global, so it is put back before anything else runs in this process.
        RunFromTempFolder = false;
        AnswerMessages([](const QString &) { return false; });
        mainForm->findChild<QAction *>(QStringLiteral("mi_Help"))->trigger();
        afterHelp = shown;
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(busCaption.toStdString(), "Task \"A title of exactly forty char...\"");
    EXPECT_TRUE(updateChecked);
    EXPECT_TRUE(updateHiddenInTemp);
    EXPECT_EQ(afterHelp, QStringList{QStringLiteral("No help file of the program was found.")});
}

// Only web addresses and local help documents open from the help items.
TEST(HelpAddressTest, OnlyWebAddressesAndHelpDocumentsOpen)
{
    // The two files must really exist, as a missing document is one of the refused cases.
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("help.htm"));
    const QString script = dir.filePath(QStringLiteral("help.sh"));
    // Both files get the same content, so only the ending of the name can make the difference
    // between them.
    for (const QString &name : {page, script}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The page is accepted as a plain path and as a file URL. The ftp and smb entries end in .htm
    // too, which shows that a fitting name does not make up for another scheme.
    struct TCase {
        QString Address;
        bool Safe;
    } cases[] = {
        {QStringLiteral("https://help.vantreel.example/a"), true},
        {QStringLiteral("http://help.vantreel.example"), true},
        {page, true},
        {QUrl::fromLocalFile(page).toString(), true},
        {script, false},
        {dir.filePath(QStringLiteral("missing.htm")), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://help.vantreel.example/a.htm"), false},
        {QStringLiteral("smb://server/share/help.htm"), false},
        {QString(), false},
    };
    // The address is added to the failure text, as the line alone would not tell which case
    // failed.
    for (const TCase &c : cases)
        EXPECT_EQ(IsSafeHelpAddress(c.Address), c.Safe) << c.Address.toStdString();
}

} // namespace
