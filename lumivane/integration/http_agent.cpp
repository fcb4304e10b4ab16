/*
 * Fetches http and https addresses on a worker thread into a stream, and builds file, cache and
 * text downloads on that. Execute checks the address, opens the stream and starts the worker,
 * which copied the request's settings when it was built. The worker writes the body into the
 * agent's stream and sets the state on failure or cancellation. ThreadDone then waits for the
 * worker, settles the final state and calls the matching handler. Until then the stream and the
 * state are the worker's to write.
 */
#include "lumivane/integration/http_agent.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/winver_time.h"
#include "platform/rtl/format.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QRegularExpression>
#include <QUrl>

// A limit on silence, not on the whole transfer: Qt aborts when no bytes move for this long. Each
// worker reads it while building its request, so a change acts on the next transfer.
int TiAgent::TransferTimeoutMs = 30000;

namespace {

constexpr int kLexDownloadingFrom = 176;
constexpr int kMsgWorkStopped = 50024;

// One text for the whole program: DownloadToFile and AgentFetchToInetCache overwrite it, so
// LastFetchError has to be read before the next fetch.
QString &LastFetchErrorText()
{
    static QString text;
    return text;
}

std::unique_ptr<TiAgent> &GlobalAgent()
{
    static std::unique_ptr<TiAgent> agent;
    return agent;
}

double NowMs()
{
    return double(PerfCounterNow()) * 1000.0;
}

QString FilePart(const QString &path)
{
    // Without a separator both searches give -1, so mid(0) returns the whole text; a path that
    // ends in a separator gives an empty name.
    const qsizetype last =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(last + 1);
}

// A piece of a path as a plain file name: no separators, no "." or ".." of its own.
QString SafePiece(const QString &piece, int maxLength)
{
    // Decoding comes before the checks, so that an encoded separator or "%2e%2e" is judged by what
    // it stands for. An empty result tells the caller to skip the piece. A leading dot becomes an
    // underscore, as in ".git" to "_git".
    QString safe = MakeSafeFileName(QUrl::fromPercentEncoding(piece.toUtf8()), maxLength);
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString();
    while (safe.startsWith(QLatin1Char('.'))) safe.replace(0, 1, QLatin1Char('_'));
    return safe;
}

} // namespace

// ---- the worker ---------------------------------------------------------------------------------

TIAThread::TIAThread(TiAgent *agent)
    : m_agent(agent), m_url(agent->URL),
      m_verb(agent->PostData.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST")),
      m_accept(agent->AcceptTypes), m_referrer(agent->Referrer), m_userName(agent->UserName),
      m_password(agent->Password), m_postData(agent->PostData.toUtf8()), m_useCache(agent->UseCache)
{}

// The speed is the average since the request was issued, not the current rate: 1048576 bytes after
// 2 seconds give 524288 bytes a second, shown as 512 in KB. An unknown total arrives as 0 and is
// shown as "<N/A>".
void TIAThread::Report(qint64 received, qint64 total)
{
    const double seconds = (NowMs() - m_started) / 1000.0;
    const QString size = total > 0 ? FormatSize(total) : QStringLiteral("<N/A>");
    const QString info =
        FormatSize(received) + QStringLiteral(" of ") + size + QStringLiteral(" at ") +
        FormatSize(seconds > 0 ? qint64(double(received) / seconds) : 0) + QStringLiteral("/Sec");
    TiAgent *agent = m_agent;
    // The wait window belongs to the agent's side, so the worker only queues the call on the
    // agent's context object, and such a call is dropped if that object is destroyed first.
    QMetaObject::invokeMethod(
        &agent->m_context,
        [agent, received, total, info] { agent->ShowProgress(received, total, info); },
        Qt::QueuedConnection);
}

void TIAThread::run()
{
    const QUrl url(m_url);
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // Created here and not in the constructor, because the manager must live in the thread whose
    // event loop serves it.
    QNetworkAccessManager manager;
    if (m_useCache) {
        auto *cache = new QNetworkDiskCache(&manager);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/http"));
        manager.setCache(cache);
    }
    // Credentials go only over an encrypted connection, and only once.
    bool answered = false;
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired, &manager,
                     [&](QNetworkReply *, QAuthenticator *authenticator) {
                         // Leaving the authenticator untouched makes Qt end the request with an
                         // authentication error. Without the answered flag, a rejected password
                         // would be offered again each time the server asks.
                         if (!secure || answered || m_userName.isEmpty()) return;
                         answered = true;
                         authenticator->setUser(m_userName);
                         authenticator->setPassword(m_password);
                     });
    QNetworkRequest request(url);
    request.setRawHeader("Accept", m_accept.toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, ProgramName());
    if (!m_referrer.isEmpty()) request.setRawHeader("Referer", m_referrer.toUtf8());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         m_useCache ? QNetworkRequest::PreferCache
                                    : QNetworkRequest::AlwaysNetwork);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(TiAgent::TransferTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (m_verb == QLatin1String("POST")) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        reply = manager.post(request, m_postData);
    } else {
        reply = manager.get(request);
    }
    TStream *stream = m_agent->m_stream.get();
    m_started = NowMs();
    qint64 received = 0;
    bool writeFailed = false;
    auto status = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    auto drain = [&] {
        const QByteArray block = reply->readAll();
        // Only a successful answer's body is kept.
        const int code = status();
        if (block.isEmpty() || code < 200 || code > 299 || writeFailed) return;
        try {
            stream->WriteBuffer(block.constData(), block.size());
        } catch (const std::exception &) {
            // An exception must not travel through Qt's signal delivery, so it becomes a flag.
            // Later calls of drain see the flag and write nothing more.
            writeFailed = true;
            reply->abort();
            return;
        }
        received += block.size();
        if (m_agent->Visible)
            Report(received, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    // An interruption request only sets a flag and wakes no event loop, so the loop looks for it
    // every 50 ms. This timer bounds how long a cancelled transfer goes on.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (isInterruptionRequested()) {
            reply->abort();
            loop.quit();
        }
    });
    watch.start(50);
    // A reply that has already finished would send no further signal to end the loop.
    if (!reply->isFinished()) loop.exec();
    watch.stop();
    // Collects what no readyRead has delivered, including the whole body when the loop was never
    // entered.
    if (!isInterruptionRequested()) drain();
    // The order matters: cancelling and a failed write both abort the reply, which leaves a
    // network error behind. Testing reply->error() first would report either one as a network
    // failure. Success sets no state here; ThreadDone decides it from the stream's size.
    if (isInterruptionRequested()) {
        m_agent->m_state = kAgentCancelled;
    } else if (writeFailed) {
        m_agent->m_state = kAgentFailed;
        m_agent->m_errorText = QStringLiteral("The download could not be written");
    } else if (reply->error() != QNetworkReply::NoError || status() < 200 || status() > 299) {
        m_agent->m_state = kAgentFailed;
        const int code = status();
        // An HTTP status outside 200 to 299 gives a text such as "host answered 404 Not Found".
        // Without a status, or when a 2xx answer breaks off, Qt's own error text is used.
        m_agent->m_errorText =
            code > 0 && (code < 200 || code > 299)
                ? QStringLiteral("%1 answered %2 %3")
                      .arg(url.host())
                      .arg(code)
                      .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                : reply->errorString();
    }
    delete reply;
}

// ---- the agent ----------------------------------------------------------------------------------

namespace {
// How long freeing an agent waits for its worker to give up a transfer.
constexpr int kStopWaitMs = 3000;
} // namespace

TiAgent::TiAgent(TComponent *owner) : TComponent(owner) {}

TiAgent::~TiAgent()
{
    // From here on no handler is called, as its target may already be gone.
    OnFail = nullptr;
    OnDone = nullptr;
    OnCancel = nullptr;
    if (m_thread) {
        m_thread->requestInterruption();
        // The worker sees the request on its own timer, which runs only while the application
        // object lives; a worker that does not end in time is left to the process's end.
        if (!m_thread->wait(QDeadlineTimer(kStopWaitMs))) (void)m_thread.release();
    }
}

void TiAgent::Execute()
{
    if (Busy()) return;
    const QUrl url(URL);
    // The online test applies only to invisible fetches; a visible one is attempted anyway and its
    // failure shown. A refused address calls OnFail directly, before Execute returns and without a
    // worker.
    if (URL.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
         url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) ||
        (!Visible && !IsOnline())) {
        m_state = kAgentFailed;
        m_errorText = QStringLiteral("No address to fetch: \"%1\"").arg(URL);
        if (OnFail) OnFail(this);
        return;
    }
    m_state = kAgentNothing;
    m_errorText.clear();
    // The previous result is dropped before the new stream is opened, which matters when both use
    // the same file. Opening may throw, and no worker exists yet at that point.
    m_stream.reset();
    switch (StreamKind) {
        case skFileStream:
            m_stream = std::make_unique<TFileStream>(FileName, fmCreate);
            break;
        case skStringStream:
            m_stream = std::make_unique<TStringStream>();
            break;
        default:
            m_stream = std::make_unique<TMemoryStream>();
    }
    QString ignored;
    SplitUrl(URL, m_host, m_path, ignored);
    if (Visible) {
        m_windowCancelled = false;
        m_window = CreateWaitDialog(nullptr);
        if (m_window) {
            m_window->SetCaption(LexiconText(kLexDownloadingFrom) + QLatin1Char(' ') + url.host());
            m_window->SetInfo1(FilePart(url.path()));
            m_window->SetCancelFlag(&m_windowCancelled);
            m_window->Show();
        }
    }
    m_started = NowMs();
    m_thread = std::make_unique<TIAThread>(this);
    // The context object makes ThreadDone run in the agent's thread rather than the worker's, so
    // it needs a running event loop there.
    QObject::connect(m_thread.get(), &QThread::finished, &m_context, [this] { ThreadDone(); });
    m_thread->start();
    if (!Synchronous) return;
    QEventLoop loop;
    QTimer watch;
    // The wait keeps delivering events, since ThreadDone and the progress calls arrive through
    // them. It also ends on program shutdown, so the caller may get control back before the
    // transfer has an outcome.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (m_windowCancelled) Cancel();
        if (!Busy() || IsShuttingDown()) loop.quit();
    });
    watch.start(20);
    if (Busy()) loop.exec();
}

void TiAgent::Cancel()
{
    // Only asks the worker to stop. The state and OnCancel follow later, through ThreadDone.
    if (m_thread) m_thread->requestInterruption();
}

void TiAgent::ShowProgress(qint64 received, qint64 total, const QString &info)
{
    // An asynchronous fetch has no wait loop to watch the window's cancel flag, so it is noticed
    // here, with the next progress report.
    if (m_windowCancelled) Cancel();
    if (!m_window) return;
    // The window counts in int: an unknown or too large total leaves its maximum unchanged, and
    // the received count is capped at INT_MAX.
    if (total > 0 && total < INT_MAX) m_window->SetProgressMax(int(total));
    m_window->SetProgress(int(qMin<qint64>(received, INT_MAX)));
    m_window->SetInfo2(info);
}

void TiAgent::ThreadDone()
{
    if (!m_thread) return;
    // The finished signal is sent just before the thread really ends, and destroying a QThread
    // that still runs is fatal.
    m_thread->wait();
    m_thread.reset();
    m_elapsed = NowMs() - m_started;
    // Taking the window out of the member first makes progress calls that are still queued find
    // none.
    std::unique_ptr<IWaitDialog> window = std::move(m_window);
    if (window) {
        window->Stop();
        window->Close();
    }
    // Only a non-empty body counts as done. An empty 2xx answer stays kAgentNothing: its stream is
    // dropped and no handler is called.
    if (m_state == kAgentNothing && m_stream && m_stream->Size() > 0) m_state = kAgentDone;
    switch (m_state) {
        case kAgentCancelled:
            m_stream.reset();
            if (OnCancel) OnCancel(this);
            break;
        case kAgentFailed:
            // The partial body is gone before the message and OnFail, so a handler finds no stream
            // to read.
            m_stream.reset();
            if (Visible)
                GetPrompter()->Error(
                    {kMsgWorkStopped, m_errorText,
                     QStringLiteral("TargetName=") + m_host + QLatin1Char('/') + m_path});
            if (OnFail) OnFail(this);
            break;
        case kAgentDone:
            // The worker left the position at the end; handlers read from the start.
            m_stream->SetPosition(0);
            if (OnDone) OnDone(this);
            break;
        default:
            m_stream.reset();
    }
}

TStrings *TiAgent::Lines()
{
    // The list belongs to the agent and is refilled on each call, so earlier results do not
    // outlast the next one. Rewinding afterwards lets other readers start at the beginning again.
    if (!m_lines) m_lines = std::make_unique<TStringList>();
    m_lines->Clear();
    if (m_stream) {
        m_stream->SetPosition(0);
        m_lines->SetText(QString::fromUtf8(m_stream->ReadRest()));
        m_stream->SetPosition(0);
    }
    return m_lines.get();
}

// ---- the program's downloads --------------------------------------------------------------------

TiAgent *GetAgent()
{
    if (!GlobalAgent()) {
        GlobalAgent() = std::make_unique<TiAgent>();
        // Freed while the application object still delivers the worker's events.
        qAddPostRoutine([] { GlobalAgent().reset(); });
    }
    return GlobalAgent().get();
}

bool IsOnline()
{
    // Without a backend the state cannot be known, and the answer is true so that fetches are
    // still tried. An unknown reachability counts as online too; only a reported disconnection
    // gives false.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    const QNetworkInformation *info = QNetworkInformation::instance();
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

int Download(const QString &url, const QString &fileName, bool visible)
{
    // Holds the modal wait open until the function returns, if the dialog service offers one.
    std::shared_ptr<void> modal;
    if (const auto &begin = DialogServices().BeginModalWait) modal = begin();
    return DownloadToFile(url, fileName, visible);
}

int DownloadToFile(const QString &url, const QString &fileName, bool visible)
{
    TiAgent agent;
    int state = kAgentFailed;
    // The body goes to a temporary file first, so a failed or cancelled transfer leaves fileName
    // as it was. The address's checksum in the name separates equal file names from different
    // addresses.
    const QString temp = GetInterim().NewTempFile(
        &agent, GetUserTempFolder() + QLatin1Char('/') + StrCRC32Hex(url) + FilePart(fileName),
        true);
    try {
        agent.URL = url;
        agent.Synchronous = true;
        agent.Visible = visible;
        agent.StreamKind = skFileStream;
        agent.FileName = temp;
        agent.Execute();
        state = agent.State();
        LastFetchErrorText() = agent.ErrorText();
        if (state == kAgentDone) {
            // The stream has to let go of the temporary file before it is copied.
            agent.ReleaseStream();
            CopyFileTo(temp, fileName, false);
            if (!QFileInfo::exists(fileName)) state = kAgentFailed;
        }
    } catch (const std::exception &error) {
        LastFetchErrorText() = QString::fromUtf8(error.what());
        state = kAgentFailed;
    }
    // Also reached after an exception. The agent serves as the owner key of the temporary file, so
    // the release has to come while it still exists.
    agent.ReleaseStream();
    GetInterim().ReleaseOwner(&agent);
    return state;
}

QString InetCachePath(const QString &url)
{
    QString host, path, fileName;
    SplitUrl(url, host, path, fileName);
    host.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString folder = GetInetCacheFolder() + QLatin1Char('/') + MakeSafeFileName(host, 32);
    // The folders of the path keep two addresses of one host apart.
    QStringList pieces = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    // The last piece is what follows the final separator, not a folder. "/docs/img/" splits into
    // "", "docs", "img" and ""; the last is removed and the empty first one is skipped below.
    pieces.removeLast();
    for (const QString &piece : pieces) {
        const QString safe = SafePiece(piece, 64);
        // Pieces such as ".." come back empty and add no folder, so the path stays below the
        // host's folder.
        if (!safe.isEmpty()) folder += QLatin1Char('/') + safe;
    }
    // The query takes no part in the file name, and an address without a file name is kept as
    // index.html.
    QString name = SafePiece(fileName.section(QLatin1Char('?'), 0, 0), 128);
    if (name.isEmpty()) name = QStringLiteral("index.html");
    return folder + QLatin1Char('/') + name;
}

int AgentFetchToInetCache(const QString &url, int maxAgeDays, QString &localPath)
{
    localPath.clear();
    // Cleared first, so that an empty text at the end shows that the download gave no reason, as
    // after a cancellation or an empty answer.
    LastFetchErrorText().clear();
    const QString path = InetCachePath(url);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        LastFetchErrorText() =
            QStringLiteral("Cannot create %1").arg(QFileInfo(path).absolutePath());
        return kAgentFailed;
    }
    // A copy that survives the age test is returned without touching the network. A negative age
    // keeps it for good, 0 always fetches anew.
    DeleteIfOlder(path, maxAgeDays);
    if (QFileInfo::exists(path)) {
        localPath = path;
        return kAgentDone;
    }
    const int state = Download(url, path, true);
    if (state == kAgentDone)
        localPath = path;
    else if (LastFetchErrorText().isEmpty())
        LastFetchErrorText() = QStringLiteral("Nothing came from %1").arg(url);
    return state;
}

QString LastFetchError()
{
    return LastFetchErrorText();
}

bool DownloadLines(const QString &url, TStrings &target, bool visible)
{
    std::shared_ptr<void> modal;
    if (const auto &begin = DialogServices().BeginModalWait) modal = begin();
    TiAgent agent;
    agent.URL = url;
    agent.Synchronous = true;
    agent.Visible = visible;
    agent.Execute();
    if (agent.State() != kAgentDone) return false;
    // The lines belong to the local agent, so they have to reach the target before it goes. On
    // failure the target is left unchanged.
    target.Assign(*agent.Lines());
    return true;
}

void DeleteIfOlder(const QString &fileName, int maxAgeDays)
{
    if (maxAgeDays < 0) return;
    const QFileInfo file(fileName);
    if (!file.exists()) return;
    // Only whole days count: with a limit of 7, a file aged 7 days and 23 hours gives 7 and stays,
    // and it is removed once 8 days are full.
    const qint64 days = file.lastModified().secsTo(QDateTime::currentDateTime()) / 86400;
    if (maxAgeDays == 0 || days > maxAgeDays) QFile::remove(fileName);
}

QString FormatSize(qint64 n)
{
    double value = double(n);
    QString unit = QStringLiteral("B");
    // Units change above 999 rather than at 1024, which keeps numbers short: 1000 bytes already
    // show as a little under 1 KB. MB is the largest unit, so 1073741824 bytes give 1024 MB.
    if (n > 999) {
        value /= 1024;
        unit = QStringLiteral("KB");
        if (value > 999) {
            value /= 1024;
            unit = QStringLiteral("MB");
        }
    }
    return Format(QStringLiteral("%f %s"), {value, unit});
}

void InstallInternetServices()
{
    // Applies to the whole program: every network manager without a proxy of its own follows the
    // system's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    IntegrationServices().FetchToInetCache = &AgentFetchToInetCache;
}

void FreeInternetServices()
{
    // Stops a running transfer through the agent's destructor. A later GetAgent would create a new
    // agent.
    GlobalAgent().reset();
}
