#pragma once
// The HTTP agent: fetches one address (GET, or a POST of form data) in a worker thread with its
// own event loop into a memory, string or file stream, with an optional progress window. Around
// it the program's downloads: into a file, into the per-user internet cache (the copy of a web
// address that a bus location or file path names), into a string list, and the global agent of
// the update check.

#include "platform/classes/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class IWaitDialog;
class TiAgent;

enum TAgentStreamKind { skMemoryStream, skStringStream, skFileStream };

/// Result states of a transfer.
inline constexpr int kAgentNothing = 0;
inline constexpr int kAgentCancelled = 1;
inline constexpr int kAgentFailed = 2;
inline constexpr int kAgentDone = 3;

/// The worker of one transfer; it runs the network requests in its own event loop and writes
/// into the agent's stream, which the main thread reads only after the thread has ended.
class TIAThread : public QThread {
public:
    explicit TIAThread(TiAgent *agent);

protected:
    void run() override;

private:
    void Report(qint64 received, qint64 total);

    TiAgent *m_agent;
    QString m_url, m_verb, m_accept, m_referrer, m_userName, m_password;
    QByteArray m_postData;
    bool m_useCache;
    double m_started = 0;
};

class TiAgent : public TComponent {
public:
    using TNotify = std::function<void(TiAgent *agent)>;

    explicit TiAgent(TComponent *owner = nullptr);
    ~TiAgent() override;

    QString URL;
    QString Referrer;
    /// Sent only over https.
    QString UserName;
    QString Password;
    /// Not empty: the request is a POST of this form data.
    QString PostData;
    QString AcceptTypes = QStringLiteral("*/*");
    bool Synchronous = false;
    bool Visible = false;
    bool UseCache = false;
    TAgentStreamKind StreamKind = skMemoryStream;
    /// The target of a file stream.
    QString FileName;
    TNotify OnCancel;
    TNotify OnFail;
    TNotify OnDone;

    /// Starts a transfer; nothing while one runs.
    void Execute();
    bool Busy() const { return m_thread != nullptr; }
    /// Asks the running transfer to stop.
    void Cancel();
    /// The result as lines (empty without a stream).
    TStrings *Lines();
    int State() const { return m_state; }
    QString ErrorText() const { return m_errorText; }
    /// The target stream of the last transfer; null after a failure or a cancel.
    TStream *Stream() const { return m_stream.get(); }
    /// Gives up the stream (a file stream closes its file).
    void ReleaseStream() { m_stream.reset(); }
    /// Milliseconds the last transfer took.
    double ElapsedMs() const { return m_elapsed; }
    /// The longest a transfer may stall before it fails, in milliseconds.
    static int TransferTimeoutMs;

private:
    friend class TIAThread;
    void ThreadDone();
    void ShowProgress(qint64 received, qint64 total, const QString &info);

    QObject m_context; // the main thread's end of the queued calls from the worker
    std::unique_ptr<TIAThread> m_thread;
    std::unique_ptr<TStream> m_stream;
    std::unique_ptr<TStringList> m_lines;
    std::unique_ptr<IWaitDialog> m_window;
    bool m_windowCancelled = false;
    int m_state = kAgentNothing;
    QString m_errorText;
    QString m_host, m_path;
    double m_started = 0;
    double m_elapsed = 0;
};

/// The program's agent, made on first use.
TiAgent *GetAgent();
/// Whether the system reports a network connection (true when it cannot tell).
bool IsOnline();
/// DownloadToFile while the user is kept out of the program's windows.
int Download(const QString &url, const QString &fileName, bool visible);
/// Fetches the address into the file; the result state.
int DownloadToFile(const QString &url, const QString &fileName, bool visible);
/// The copy of a web address in the internet cache, fetched when missing or too old (the
/// program's FetchToInetCache): the
/// state (kAgentDone with the copy's path), else an empty path.
int AgentFetchToInetCache(const QString &url, int maxAgeDays, QString &localPath);
/// Where the copy of a web address is kept (the folder of its host, the folders of its path).
QString InetCachePath(const QString &url);
/// Replaces the lines by the text at the address; true when fetched.
bool DownloadLines(const QString &url, TStrings &target, bool visible);
/// Deletes the file when it is older than maxAgeDays whole days (0: always; negative: never).
void DeleteIfOlder(const QString &fileName, int maxAgeDays);
/// "1.50 KB" and the like.
QString FormatSize(qint64 n);
/// The reason the last fetch into the cache brought no copy.
QString LastFetchError();

/// Fills the foundation's internet cache slot and the script's download; FreeInternetServices
/// drops the global agent.
void InstallInternetServices();
void FreeInternetServices();
