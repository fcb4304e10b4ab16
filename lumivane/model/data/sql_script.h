#pragma once
// Running SQL scripts against the database engine: opening a database with retries after
// failed logins, and TSQLScript, a query that splits a text of several statements and runs them
// one by one with an optional syntax check pass, an optional transaction and a report of the
// statement that failed.

#include "lumivane/model/data/data_sets.h"
#include "platform/engine/database.h"

#include <functional>
#include <memory>

class TDatabase;
class TSession;

/// Opens the database in the named session (empty: the default session), with up to three
/// attempts: after a refused login the user may try again (at most twice), a connection error
/// is shown with its details. Answers nullptr when the attempts ended without a database (see
/// OpenDatabaseGivenUp); other errors propagate.
TDatabase *OpenDatabaseWithRetries(const QString &databaseName, const QString &sessionName);
/// True when the last OpenDatabaseWithRetries gave up (refused login not retried, connection
/// error, cancelled login); the caller then stops without a further message.
bool OpenDatabaseGivenUp();

/// A query that runs a script of several statements. The statements are split from SQL by
/// Parse ("check_on", "check_off" and "reconnect" statements steer the run); a statement that
/// fails is reported with its number and lines, and the run stops there (IsSuspended) unless
/// Silent is set, which counts errors and goes on. Without AutoCommit the run is one
/// transaction, committed when no statement failed and rolled back otherwise.
class TSQLScript : public TMyQuery {
    LV_CLASS(TSQLScript)

public:
    /// Runs before and after each executed statement with the query that runs it.
    using TStatementEvent = std::function<void(TQuery *statement)>;

    explicit TSQLScript(TComponent *owner = nullptr);
    ~TSQLScript() override;

    /// The statements after splitting, one per item.
    TStrings *Lines() const { return const_cast<TStringList *>(&m_lines); }
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }
    bool AutoCommit() const { return m_autoCommit; }
    void SetAutoCommit(bool value) { m_autoCommit = value; }
    bool SyntaxCheck() const { return m_syntaxCheck; }
    void SetSyntaxCheck(bool value) { m_syntaxCheck = value; }
    bool MultiSession() const { return m_multiSession; }
    void SetMultiSession(bool value) { m_multiSession = value; }
    bool KeepConnection() const { return m_keepConnection; }
    /// On a script with a private session, closes that session's databases (ending the
    /// transaction) and gives it and its databases the new setting.
    void SetKeepConnection(bool value);
    TTransIsolation TransIsolation() const { return m_transIsolation; }
    void SetTransIsolation(TTransIsolation value) { m_transIsolation = value; }
    double ExecTime() const { return m_execTime; }
    double CompileTime() const { return m_compileTime; }
    double TotalTime() const { return m_execTime + m_compileTime; }
    /// Errors counted by the last run.
    int ErrorCount() const { return m_errorCount; }
    /// The statement a broken-off run stopped at; -1 when none.
    int CurrentIndex() const { return m_current; }

    /// Splits SQL into Lines when it changed since the last split; resets the run counters.
    /// Answers the number of statements.
    int Parse();
    /// Parse, connect, then the check pass; true when the database is connected.
    bool Prepare();
    /// Runs the statements from the index to the end; an index of 0 or less first prepares.
    void ExecuteFrom(int index);
    /// A run was broken off at a statement other than the first.
    bool IsSuspended() const;
    /// When suspended, runs from the index (0 or less: from where the run stopped) without the
    /// check pass. True when it ran.
    bool Resume(int index = 0);

    TStatementEvent OnBeforeStatement;
    TStatementEvent OnAfterStatement;

protected:
    /// Opened as a data set, the script reads its whole text as one query, over the database
    /// its statements use, in the session they run in (its private one when it has it). The
    /// open connects first; a connection given up opens nothing (silent abort).
    void DoBeforeOpen() override;
    /// On closing (also after a failed open), the script lets go of its database without
    /// committing or rolling back, and reads in its own session setting again.
    void InternalClose() override;

private:
    QString runSessionName();
    bool connect();
    void closeDatabase();
    void startTransaction();
    void checkPass();
    [[noreturn]] void reportError(int index, const Exception &error);
    void runStatement(int index);
    void releaseDataSetOpen();

    TStringList m_lines;
    QString m_splitText;
    bool m_silent = false;
    bool m_autoCommit = true;
    bool m_syntaxCheck = true;
    bool m_multiSession = true;
    bool m_keepConnection = true;
    TTransIsolation m_transIsolation = tiReadCommitted;
    double m_execTime = 0;
    double m_compileTime = 0;
    int m_errorCount = 0;
    int m_current = -1;
    std::unique_ptr<TSession> m_privateSession;
    std::unique_ptr<TQuery> m_runner;
    TDatabase *m_database = nullptr;
    bool m_ownTransaction = false;
    // Set while open as a data set in the private session (the session name is lent to it).
    bool m_sessionLent = false;
};
