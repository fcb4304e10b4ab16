#pragma once
// The internet cache: the copy of a web address in the user's cache folder, fetched over HTTP or
// HTTPS when it is missing or older than the caller allows, and the HTTP agent that fetches one
// address at a time without blocking the window. Start-up puts Fetch into the foundation's
// FetchToInetCache slot.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

/// Status of a fetch that brought no copy.
inline constexpr int kInetCacheFailed = 1;

class TInetCache {
public:
    /// The file that keeps the copy of the address: a folder of the address's digest in the
    /// cache folder, holding a file of the address's own (safe) file name.
    static QString LocalName(const QString &url);
    /// The copy of an http(s) address; a copy younger than maxAgeDays days is taken as it is
    /// (0: always fetched). Returns kInetCacheCopyPresent with the copy's path, else
    /// kInetCacheFailed with an empty path and the reason in LastError.
    static int Fetch(const QString &url, int maxAgeDays, QString &localPath);
    static QString LastError();
    /// The longest a transfer may stall before it is given up, in milliseconds.
    static int TransferTimeoutMs;
};

/// Fetches one address at a time; the transfer runs in the background and its completion runs
/// on the main thread.
class THttpAgent : public QObject {
    Q_OBJECT
public:
    /// (agent, fetched, body): fetched is false for a failed transfer or a status other than 200.
    using TDone = std::function<void(THttpAgent *agent, bool fetched, const QByteArray &body)>;

    explicit THttpAgent(QObject *parent = nullptr);
    ~THttpAgent() override;

    bool IsBusy() const { return m_reply != nullptr; }
    /// Starts fetching an http(s) address; false (nothing started) while busy or for any other
    /// address.
    bool Start(const QString &url, TDone done);
    /// How many transfers were started.
    int StartCount() const { return m_starts; }

private:
    void Finished();

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    TDone m_done;
    int m_starts = 0;
};

/// The program's HTTP agent, made on first use.
THttpAgent *GetHttpAgent();
/// Fills the foundation's internet cache slot; FreeInternetServices drops the agent.
void InstallInternetServices();
void FreeInternetServices();
/// An address the internet cache fetches: http or https with a host.
bool IsFetchableAddress(const QString &url);
