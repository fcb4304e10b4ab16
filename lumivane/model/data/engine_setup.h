#pragma once
// Preparing the database engine's default session when it starts: a private folder of its own
// for each running instance of the program, the engine configuration (the one the program's
// settings name, else the engine folder's "Idapi.cfg" that the installer writes), the shared
// network control folder, and the password of the program's protected tables.

#include "platform/rtl/object.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TNamedMutex;
class TSession;
struct TInputRequest;

/// The name of the engine configuration file in an engine folder.
inline constexpr const char *kEngineConfigFileName = "Idapi.cfg";

/// The configuration file the engine starts with when the program's settings name none: the
/// program's own engine folder ("../Common/Bde32/" beside the program file), else the folder
/// registered as the engine's (DllPath of HKLM "SOFTWARE\Borland\Database Engine"). Empty when
/// neither holds the file.
QString DefaultEngineConfigFile();

/// The password of the program's protected tables: the engine setting "SESSION PASSWORD" of the
/// Paradox driver, else the program's default.
QString SessionTablePassword();
/// A session's password event: the session's passwords become the protected-table password.
void AddSessionPassword(TSession *session, bool &cont);

/// One per process: prepares the default session when it starts and undoes it at the end.
class TInstaller : public TObject {
public:
    /// Sets the default session's start-up event (when no session is active yet) and its
    /// password event.
    TInstaller();
    /// Clears both events, the private folder setting of an inactive session, and shuts an
    /// engine started here down (errors ignored).
    ~TInstaller() override;

    /// The start-up event: the private folder, then, when no session is active yet, the
    /// engine configuration (the settings' own engine in its folder with its network control
    /// folder, else DefaultEngineConfigFile).
    void Startup(TSession *session);
    /// The first call takes the first number n whose lock "<program>_TInstaller_<user>_Private
    /// <n>" this process can hold (a lock held elsewhere, or one that cannot be made, is
    /// skipped); the lock is kept while the installer lives. Every call makes the folder
    /// "<user data>/Private<n>", gives it to the session and registers it as a temporary folder
    /// of the session. Raises when no lock can be held.
    void SetupPrivateDir(TSession *session);
    /// The settings name an engine (Enabled and an existing ConfigFile). The answer is kept.
    bool UseDynamicEngine();
    /// The expanded engine Path, when it is a folder, becomes the current folder.
    void ChangeToEngineDir();
    /// Goes back to the folder that was current before ChangeToEngineDir.
    void RestoreCurrentDir();
    /// The Paradox driver's "NET DIR" (path macros expanded; a drive root becomes the common
    /// data folder) becomes the session's network control folder when it differs.
    void SetupNetDir(TSession *session);

    /// The number of the private folder; 0 before SetupPrivateDir.
    int PrivateNumber() const { return m_privateNumber; }
    QString PrivateDir() const { return m_privateDir; }
    bool EngineStarted() const { return m_engineStarted; }

private:
    std::unique_ptr<TNamedMutex> m_privateLock;
    int m_privateNumber = 0;
    QString m_privateDir;
    QString m_previousDir;
    bool m_dirChanged = false;
    bool m_engineStarted = false;
    int m_useDynamicEngine = -1; // -1 not asked yet
};

/// The program's installer, made by CreateInstaller at start-up; null before.
TInstaller *GetInstaller();
void CreateInstaller();
void FreeInstaller();

// ---- Input requests: the engine's questions while a table opens

/// One remembered answer: the request id and the answer chosen (from 0).
struct TReqRec {
    qint32 Id = 0;
    int Answer = 0;
};

/// The answers the user asked to be reused, kept for the rest of the run.
class TInputReqCache : public TObject {
public:
    /// True when an answer is kept for the id.
    bool Find(qint32 id, int &answer) const;
    /// Keeps the answer (replacing one kept for the id).
    void Remember(qint32 id, int answer);
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }

private:
    QList<TReqRec> m_items;
};

/// The program's cache, made on first use.
TInputReqCache &GetInputReqCache();

/// Answers the engine's input requests while its action runs: an answer kept in the cache is
/// taken as it is; otherwise the user chooses among the answers' keywords (translated by the
/// dictionary) under the caption "<caption> - " and the translation of "CB<id>". Checking the
/// dialog's box keeps the answer; no choice aborts the operation.
class TInputReqAssist : public TObject {
public:
    TInputReqAssist(const QString &caption, std::function<void()> action);
    /// Runs the action with the requests answered here (on the main thread; elsewhere the
    /// engine's own answers stand).
    void Execute();
    /// The answer to one request: false aborts.
    bool Answer(TInputRequest &request);
    QString Caption() const { return m_caption; }

private:
    QString m_caption;
    std::function<void()> m_action;
};

/// TInputReqAssist(caption, action).Execute().
void RunWithInputRequests(const QString &caption, const std::function<void()> &action);
