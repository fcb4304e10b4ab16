#pragma once
// Engine sessions: the session list with its default session, aliases and the engine
// configuration they come from, database lookup by name, table and procedure lists, table
// passwords, and the language drivers with their code pages.
//
// Threads: each session is used by one thread at a time (the default session by the main
// thread; a worker opens a named session of its own). The session list itself may be used
// from any thread.

#include "platform/classes/component.h"
#include "platform/engine/engine_config.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDatabase;
class TSessionList;
TSessionList &Sessions();
class TStrings;

/// The engine's configuration for the process; sessions read aliases from it.
TEngineConfig &EngineConfig();
/// Starts the engine with a configuration file (loaded now; empty: an in-memory one).
/// Raises EDatabaseError when a session is already active.
void StartEngine(const QString &configFile);
/// Closes every session and forgets the configuration file.
void ShutdownEngine();

/// A language driver: how a table's text is encoded.
struct TLanguageDriver {
    const char *Name;
    const char *Description;
    int CodePage;
};
const std::vector<TLanguageDriver> &LanguageDrivers();
/// The code page of the language driver (exact name); 437 when there is none.
int LanguageDriverCodePage(const QString &name);

/// One engine session: a name, its open databases, and the aliases it sees. A component:
/// Active, KeepConnections, NetFileDir, PrivateDir and SessionName are published and stream
/// with its owner; a session streamed as active opens when loading ends.
class TSession : public TComponent {
    LV_CLASS(TSession)

public:
    using TPasswordEvent = std::function<void(TSession *session, bool &cont)>;
    using TStartupEvent = std::function<void(TSession *session)>;

    /// A session of the session list, owned by `owner` (may be null); name it before use.
    explicit TSession(TComponent *owner = nullptr);
    explicit TSession(const QString &sessionName);
    ~TSession() override;
    void Loaded() override;

    QString SessionName() const { return m_name; }
    /// Renaming is allowed while the session is closed.
    void SetSessionName(const QString &name);
    bool Active() const { return m_active; }
    void SetActive(bool value);
    /// Starts the session (OnStartup first). Opening an active session does nothing.
    void Open() { SetActive(true); }
    /// Closes every database of the session; temporary ones are freed.
    void Close() { SetActive(false); }
    bool KeepConnections() const { return m_keepConnections; }
    void SetKeepConnections(bool value);
    QString PrivateDir() const { return m_privateDir; }
    void SetPrivateDir(const QString &dir) { m_privateDir = dir; }
    QString NetFileDir() const { return m_netFileDir; }
    void SetNetFileDir(const QString &dir) { m_netFileDir = dir; }
    QString ConfigFile() const { return EngineConfig().FileName(); }

    // Aliases (the engine configuration's, shared by all sessions).
    void GetAliasNames(TStrings *list);
    QStringList AliasNames();
    bool IsAlias(const QString &name);
    QString GetAliasDriverName(const QString &alias);
    /// The alias's parameters as NAME=VALUE lines; raises EDatabaseError for an unknown alias.
    void GetAliasParams(const QString &alias, TStrings *list);
    QStringList AliasParams(const QString &alias);
    void AddAlias(const QString &name, const QString &driver, const QStringList &params);
    void AddStandardAlias(const QString &name, const QString &path, const QString &defaultDriver);
    void ModifyAlias(const QString &name, const QStringList &params);
    void DeleteAlias(const QString &name);
    void SaveConfigFile();

    /// Aliases and the names of this session's databases, sorted, each once.
    void GetDatabaseNames(TStrings *list);
    void GetDriverNames(TStrings *list);
    /// Tables of a database (opened for the call when needed) matching a pattern with "*" and
    /// "?" (empty = all); system tables when asked. Extensions add nothing for SQL databases.
    void GetTableNames(const QString &databaseName, const QString &pattern, bool extensions,
                       bool systemTables, TStrings *list);
    void GetStoredProcNames(const QString &databaseName, TStrings *list);

    // Databases.
    /// The open database of that name; a temporary database is made and opened when the
    /// session has none (an alias, or a database file path).
    TDatabase *OpenDatabase(const QString &databaseName);
    /// Closes a temporary database when no data set uses it and connections are not kept.
    void CloseDatabase(TDatabase *database);
    TDatabase *FindDatabase(const QString &databaseName) const;
    int DatabaseCount() const;
    TDatabase *Databases(int index) const;
    void DropConnections();

    // Table passwords (for password-protected tables of table-file drivers).
    void AddPassword(const QString &password);
    void RemovePassword(const QString &password);
    void RemoveAllPasswords();
    QStringList Passwords() const { return m_passwords; }

    TStartupEvent OnStartup;
    TPasswordEvent OnPassword;

private:
    friend class TDatabase;
    friend class TSessionList;
    friend TSessionList &Sessions();
    TSession(const QString &sessionName, TSessionList *list);
    void addDatabase(TDatabase *db);
    void removeDatabase(TDatabase *db);
    std::vector<TDatabase *> databaseList() const;

    QString m_name;
    bool m_active = false;
    bool m_streamedActive = false;
    bool m_keepConnections = true;
    QString m_privateDir;
    QString m_netFileDir;
    QStringList m_passwords;
    // Worker threads find and open databases too: the two lists are changed under this lock.
    mutable std::recursive_mutex m_databasesLock;
    std::vector<TDatabase *> m_databases;
    std::vector<std::unique_ptr<TDatabase>> m_temporary;
};

/// All sessions of the process; the first is the default session "Default".
class TSessionList {
public:
    int Count() const;
    TSession *Sessions(int index) const;
    /// The session of that name (any case; empty = the default); nullptr when none.
    TSession *FindSession(const QString &name) const;
    /// The named session, made when missing (the list keeps it), and opened.
    TSession *OpenSession(const QString &name);
    QStringList GetSessionNames() const;
    /// The calling thread's current session (the default one unless the thread set another).
    TSession *CurrentSession() const;
    void SetCurrentSession(TSession *session);

private:
    friend class TSession;
    friend TSessionList &Sessions();
    TSessionList();
    void add(TSession *s);
    void remove(TSession *s);
    std::vector<TSession *> m_list;
    std::unique_ptr<TSession> m_default;
    std::vector<std::unique_ptr<TSession>> m_owned;
};

/// The session list of the process.
TSessionList &Sessions();
/// The default session.
TSession *Session();
