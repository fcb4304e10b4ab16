// The HTTP agent and the internet cache against a server of the test's own on the loopback.
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/integration/http_agent.h"
#include "http_test_server.h"
#include "test_identity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The server runs in the test's own thread. A synchronous fetch can therefore finish only if the
// agent keeps Qt's events running while it waits.
class HttpAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFolderEnvironment env = FolderEnvironment();
        env.UserFolderSwitch.clear();
        // Cache and temporary files go below the test's own directory, so nothing is read from or
        // left in the user's folders.
        env.UserDataBase = folder.filePath(QStringLiteral("appdata"));
        env.TempBase = folder.filePath(QStringLiteral("tmp"));
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
        // A static setting, shared by the agents of the process: a transfer that gets stuck fails
        // after ten seconds instead of holding up the run.
        TiAgent::TransferTimeoutMs = 10000;
    }
    void TearDown() override { RestoreFolderEnvironment(); }

    // A synchronous fetch with the agent's events counted.
    void Fetch(TiAgent &agent, const QString &url)
    {
        agent.URL = url;
        agent.Synchronous = true;
        // The counters belong to the fixture and are not reset here, so several fetches in one
        // test add up.
        agent.OnDone = [this](TiAgent *) { ++done; };
        agent.OnFail = [this](TiAgent *) { ++failed; };
        agent.OnCancel = [this](TiAgent *) { ++cancelled; };
        agent.Execute();
    }

    static void WriteFile(const QString &path, const QByteArray &bytes, int daysOld)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The bytes must be on disk before the time is set, or a later write would make the file
        // new again.
        file.flush();
        // One minute more than whole days puts the age clearly past the boundary: 3 days become 3
        // days and 1 minute, which still counts as 3.
        file.setFileTime(QDateTime::currentDateTime().addSecs(-qint64(daysOld) * 86400 - 60),
                         QFileDevice::FileModificationTime);
    }

    QTemporaryDir folder;
    THttpTestServer server;
    int done = 0, failed = 0, cancelled = 0;
};

} // namespace

TEST(HttpAgentHelpersTest, FormatSize)
{
    const struct {
        // The unit changes at 1000 but the divisor is 1024, so 999 stays in bytes and 1000 gives
        // 1000 / 1024 = 0.98 KB.
        qint64 n;
        const char *text;
    } cases[] = {{999, "999.00 B"},    {1000, "0.98 KB"}, {1536, "1.50 KB"},
                 {1048576, "1.00 MB"}, {0, "0.00 B"},     {5 * 1048576 + 524288, "5.50 MB"}};
    for (const auto &c : cases) EXPECT_EQ(FormatSize(c.n), QString::fromLatin1(c.text)) << c.n;
}

TEST_F(HttpAgentTest, DeleteIfOlderCountsWholeDays)
{
    const QString path = folder.filePath(QStringLiteral("copy.txt"));
    const struct {
        int daysOld;
        int maxAge;
        bool kept;
    } cases[] = {{10, -1, true}, {0, 0, false}, {4, 3, false}, {3, 3, true}, {1, 3, true}};
    for (const auto &c : cases) {
        WriteFile(path, "x", c.daysOld);
        DeleteIfOlder(path, c.maxAge);
        EXPECT_EQ(QFile::exists(path), c.kept) << c.daysOld << " days, age " << c.maxAge;
    }
    // A file that does not exist is passed over quietly.
    DeleteIfOlder(folder.filePath(QStringLiteral("none.txt")), 0);
}

TEST_F(HttpAgentTest, CachePathsStayInTheHostsFolder)
{
    const QString cache = GetInetCacheFolder();
    EXPECT_EQ(InetCachePath(QStringLiteral("http://www.example.org/buses/demo.zqx")),
              cache + "/www_example_org/buses/demo.zqx");
    const QString sneaky = InetCachePath(QStringLiteral("http://a.example/x/../../../etc/passwd"));
    // The path is resolved before the comparison, since a prefix check on the raw text would
    // accept one that climbs out again through its dots.
    EXPECT_TRUE(QDir::cleanPath(sneaky).startsWith(cache + "/a_example/")) << sneaky.toStdString();
    // Folder and port are part of the local path; without them equal file names would overwrite
    // each other's copies.
    EXPECT_NE(InetCachePath(QStringLiteral("http://h.example/one/bus.zqx")),
              InetCachePath(QStringLiteral("http://h.example/two/bus.zqx")));
    EXPECT_NE(InetCachePath(QStringLiteral("http://h.example:8080/bus.zqx")),
              InetCachePath(QStringLiteral("http://h.example/bus.zqx")));
}

TEST_F(HttpAgentTest, AFetchEndsInOnDoneWithTheLines)
{
    server.Files["/notes.txt"] = "first\nsecond\n";
    TiAgent agent;
    Fetch(agent, server.Base() + "notes.txt");
    EXPECT_EQ(agent.State(), kAgentDone);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(agent.Busy());
    ASSERT_TRUE(agent.Stream());
    // The stream is handed over rewound, so a reader gets the body from its first byte.
    EXPECT_EQ(agent.Stream()->Position(), 0);
    // The server sent bare line feeds; Text joins the lines with CR LF.
    EXPECT_EQ(agent.Lines()->Text(), "first\r\nsecond\r\n");
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests[0].Method, "GET");
    EXPECT_TRUE(server.Requests[0].Headers.contains("accept: */*"));
}

TEST_F(HttpAgentTest, AMissingPageFails)
{
    TiAgent agent;
    Fetch(agent, server.Base() + "nothing.txt");
    EXPECT_EQ(agent.State(), kAgentFailed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(agent.Stream());
    EXPECT_TRUE(agent.ErrorText().contains(QLatin1String("404")));

    // No address, or one of another scheme: OnFail without a transfer.
    Fetch(agent, QString());
    Fetch(agent, QStringLiteral("ftp://127.0.0.1/file"));
    // One failure from the missing page and one from each refused address. The request count stays
    // at 1, so neither of these reached the server.
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(server.Requests.size(), 1);
}

TEST_F(HttpAgentTest, PostSendsTheFormData)
{
    server.Files["/form"] = "thanks";
    TiAgent agent;
    // Setting PostData is enough to turn the request from GET into POST.
    agent.PostData = QStringLiteral("name=Ann&city=Turku");
    Fetch(agent, server.Base() + "form");
    EXPECT_EQ(agent.State(), kAgentDone);
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests[0].Method, "POST");
    EXPECT_TRUE(
        server.Requests[0].Headers.contains("content-type: application/x-www-form-urlencoded"));
    EXPECT_EQ(server.Requests[0].Body, "name=Ann&city=Turku");
}

TEST_F(HttpAgentTest, WithoutALengthTheBodyIsReadToItsEnd)
{
    server.NoLength = true;
    QByteArray body;
    // About 49 KB, so the body may well arrive in several pieces, and only the closed connection
    // marks its end.
    for (int i = 0; i < 5000; ++i) body += "line " + QByteArray::number(i) + "\n";
    server.Files["/data.bin"] = body;
    TiAgent agent;
    agent.StreamKind = skFileStream;
    agent.FileName = folder.filePath(QStringLiteral("data.bin"));
    Fetch(agent, server.Base() + "data.bin");
    EXPECT_EQ(agent.State(), kAgentDone);
    // The agent has to let go of the file before it is read back through a second handle.
    agent.ReleaseStream();
    QFile file(folder.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
}

TEST_F(HttpAgentTest, ACancelledTransferEndsInOnCancel)
{
    server.Silent = true;
    TiAgent agent;
    agent.URL = server.Base() + "slow.txt";
    agent.OnCancel = [this](TiAgent *) { ++cancelled; };
    agent.OnDone = [this](TiAgent *) { ++done; };
    // Synchronous is not set here, so Execute returns while the transfer is still under way.
    agent.Execute();
    EXPECT_TRUE(agent.Busy());
    // Waits until the server has read the request, so that Cancel meets a running transfer and not
    // one that has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests.isEmpty(); }, 10000));
    agent.Cancel();
    // The cancelling may finish later than the call, so events are run until the agent is no
    // longer busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agent.Busy(); }, 10000));
    EXPECT_EQ(agent.State(), kAgentCancelled);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
}

TEST_F(HttpAgentTest, CredentialsGoOnlyOverHttps)
{
    ASSERT_FALSE(Identity().Certificate.isNull()) << "openssl made no certificate";
    server.Files["/private.txt"] = "secret data";
    server.RequiredAuthorization = "Basic " + QByteArray("ann:pass").toBase64();
    TiAgent agent;
    agent.UserName = QStringLiteral("ann");
    agent.Password = QStringLiteral("pass");
    Fetch(agent, server.Base() + "private.txt");
    // The agent withholds name and password over plain HTTP, the server answers 401, and the fetch
    // fails.
    EXPECT_EQ(agent.State(), kAgentFailed);
    for (const TSeenRequest &request : server.Requests)
        EXPECT_FALSE(request.Headers.contains("authorization:"));

    server.Requests.clear();
    // The server looks at its certificate for each new connection, so the same port speaks TLS
    // from here on.
    server.Certificate = Identity().Certificate;
    server.Key = Identity().Key;
    // Has to live through the fetch: AnUntrustedCertificateFails uses the same certificate without
    // it and is refused.
    TTrustTestCertificate trust;
    Fetch(agent, server.Base(true) + "private.txt");
    EXPECT_EQ(agent.State(), kAgentDone) << agent.ErrorText().toStdString();
    EXPECT_EQ(agent.Lines()->Text(), "secret data\r\n");
}

TEST_F(HttpAgentTest, AnUntrustedCertificateFails)
{
    ASSERT_FALSE(Identity().Certificate.isNull()) << "openssl made no certificate";
    server.Files["/a.txt"] = "a";
    server.Certificate = Identity().Certificate;
    server.Key = Identity().Key;
    TiAgent agent;
    Fetch(agent, server.Base(true) + "a.txt");
    EXPECT_EQ(agent.State(), kAgentFailed);
    EXPECT_EQ(done, 0);
}

TEST_F(HttpAgentTest, TheCacheFetchesOnceThenServesItsCopy)
{
    server.Files["/buses/demo.zqx"] = "bus bytes";
    const QString url = server.Base() + "buses/demo.zqx";
    QString local;
    // This needs the service slot to be empty, which is why the last line of the test clears it
    // again.
    EXPECT_EQ(FetchToInetCache(url, 1, local), 0) << "the slot is empty before it is installed";
    InstallInternetServices();
    EXPECT_EQ(FetchToInetCache(url, 1, local), kInetCacheCopyPresent);
    EXPECT_EQ(local, InetCachePath(url));
    // The dots of the host turn into underscores. Only the beginning is compared, as the port also
    // goes into the path.
    EXPECT_TRUE(local.startsWith(GetInetCacheFolder() + "/127_0_0_1"));
    QFile copy(local);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "bus bytes");
    copy.close();
    // The changed body would show up in the local file if the second call fetched again.
    server.Files["/buses/demo.zqx"] = "newer bytes";
    QString again;
    EXPECT_EQ(FetchToInetCache(url, 1, again), kInetCacheCopyPresent);
    EXPECT_EQ(again, local);
    EXPECT_EQ(server.Requests.size(), 1);
    // Age 0 always fetches again.
    EXPECT_EQ(FetchToInetCache(url, 0, again), kInetCacheCopyPresent);
    EXPECT_EQ(server.Requests.size(), 2);
    QFile newer(again);
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    EXPECT_EQ(newer.readAll(), "newer bytes");
    // A missing address gives no path.
    QString none;
    EXPECT_EQ(FetchToInetCache(server.Base() + "gone.zqx", 1, none), kAgentFailed);
    EXPECT_TRUE(none.isEmpty());
    IntegrationServices().FetchToInetCache = nullptr;
}

TEST_F(HttpAgentTest, DownloadLinesReplacesTheLines)
{
    server.Files["/list.txt"] = "a\nb\n";
    TStringList lines;
    lines.Add(QStringLiteral("old"));
    EXPECT_TRUE(DownloadLines(server.Base() + "list.txt", lines, false));
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[1], "b");
    // A failed download leaves the list as it was, so the two lines of the first one remain.
    EXPECT_FALSE(DownloadLines(server.Base() + "none.txt", lines, false));
    EXPECT_EQ(lines.Count(), 2);
}
