/*
 * Fetches http and https addresses in two ways: a blocking fetch that keeps a copy on disk and
 * reuses it while it is young enough, and an agent that returns at once and later hands the body
 * to a callback. Both share one address check and one request builder, and both accept nothing but
 * status 200. The blocking fetch keeps its error text in one shared string that the next fetch
 * clears, so a caller reads it straight after a failure.
 */
#include "lumivane/integration/inet_cache.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <memory>

int TInetCache::TransferTimeoutMs = 30000;

namespace {

QString &LastErrorText()
{
    static QString text;
    return text;
}

std::unique_ptr<THttpAgent> &Agent()
{
    static std::unique_ptr<THttpAgent> agent;
    return agent;
}

QNetworkRequest MakeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed only where they keep the transfer as safe as it was.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The limit is on time without any data, not on the whole transfer. A stalled reply ends with
    // an error and so still finishes, which ends the wait in Fetch.
    request.setTransferTimeout(TInetCache::TransferTimeoutMs);
    return request;
}

// The file name the copy keeps: the address's last segment with only plain characters.
QString SafeLastSegment(const QUrl &url)
{
    // A last segment "r%20p.pdf" arrives decoded as "r p.pdf" and becomes "r_p.pdf". Leading dots
    // go, so ".." leaves nothing and yields "index", as does an address ending in a slash.
    QString name = url.fileName();
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') &&
            c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("index") : name;
}

} // namespace

bool IsFetchableAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString TInetCache::LocalName(const QString &url)
{
    // The digest covers the whole address text, so "/get?id=1" and "/get?id=2" keep separate
    // copies although both files are named "get".
    const QByteArray digest =
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(GetInetCacheFolder())
        .filePath(QString::fromLatin1(digest) + QLatin1Char('/') + SafeLastSegment(QUrl(url)));
}

QString TInetCache::LastError()
{
    return LastErrorText();
}

int TInetCache::Fetch(const QString &url, int maxAgeDays, QString &localPath)
{
    localPath.clear();
    LastErrorText().clear();
    if (!IsFetchableAddress(url)) {
        LastErrorText() = QStringLiteral("%1 is no http(s) address").arg(url);
        return kInetCacheFailed;
    }
    const QString local = LocalName(url);
    const QFileInfo present(local);
    // With 7 days, a copy written on the 1st at 10:00 is reused until the 8th at 10:00. Zero and
    // negative ages skip this test and always fetch.
    if (maxAgeDays > 0 && present.isFile() &&
        present.lastModified().addDays(maxAgeDays) > QDateTime::currentDateTime()) {
        localPath = local;
        return kInetCacheCopyPresent;
    }
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(MakeRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Timers and network events still run during the wait, while user input is held back.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    const std::unique_ptr<QNetworkReply> owned(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        LastErrorText() = reply->error() != QNetworkReply::NoError
                              ? reply->errorString()
                              : QStringLiteral("%1 answered %2").arg(url).arg(status);
        return kInetCacheFailed;
    }
    QDir().mkpath(QFileInfo(local).absolutePath());
    // The data goes to a temporary file that replaces the copy only on commit, so a failed write
    // leaves an earlier copy as it was.
    QSaveFile out(local);
    if (!out.open(QIODevice::WriteOnly) || out.write(reply->readAll()) < 0 || !out.commit()) {
        LastErrorText() = out.errorString();
        return kInetCacheFailed;
    }
    localPath = local;
    return kInetCacheCopyPresent;
}

THttpAgent::THttpAgent(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{}

THttpAgent::~THttpAgent()
{
    if (m_reply) {
        // Disconnected first because abort emits finished, which would call Finished on an agent
        // being destroyed. The callback of a dropped transfer therefore never runs.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool THttpAgent::Start(const QString &url, TDone done)
{
    if (IsBusy() || !IsFetchableAddress(url)) return false;
    ++m_starts;
    m_done = std::move(done);
    m_reply = m_manager->get(MakeRequest(QUrl(url)));
    connect(m_reply, &QNetworkReply::finished, this, &THttpAgent::Finished);
    return true;
}

void THttpAgent::Finished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before the callback runs, so that the callback may start the next transfer.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool fetched = reply->error() == QNetworkReply::NoError && status == 200;
    const QByteArray body = fetched ? reply->readAll() : QByteArray();
    // Moved into a local because a Start from within the callback assigns m_done anew while this
    // function is still executing.
    TDone done = std::move(m_done);
    m_done = nullptr;
    if (done) done(this, fetched, body);
}

THttpAgent *GetHttpAgent()
{
    if (!Agent()) Agent() = std::make_unique<THttpAgent>();
    return Agent().get();
}

void InstallInternetServices()
{
    IntegrationServices().FetchToInetCache = &TInetCache::Fetch;
}

void FreeInternetServices()
{
    Agent().reset();
}
