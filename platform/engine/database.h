#pragma once
// TDatabase: one connection of a session to a database, named for data sets, reached through an
// alias or a driver with parameters, with login, transactions and the keep-connection rule.

#include "platform/classes/component.h"
#include "platform/engine/sql_driver.h"
#include "platform/rtl/strings.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TSession;

LV_DECLARE_ENUM(TTransIsolation);

/// Asks the user for a login: the lines "USER NAME=..." and "PASSWORD=..." of `loginParams`
/// are filled in; answers false when the user cancelled. The GUI installs one; without it a
/// login that needs a password fails.
using TLoginDialogHook = std::function<bool(const QString &databaseName, TStrings *loginParams)>;
void SetLoginDialogHook(TLoginDialogHook hook);
/// The same slot for a hook that serves every thread itself: it is called on the thread that
/// opens the database (a program that hands worker logins to its main window installs it so).
void SetLoginDialogHookForAnyThread(TLoginDialogHook hook);

/// Registers the engine's component classes (TSession, TDatabase) for reading streams.
void RegisterEngineClasses();

/// A component: its published properties (AliasName, Connected, DatabaseName, DriverName,
/// KeepConnection, LoginPrompt, Params, SessionName, TransIsolation) stream with its owner;
/// a database streamed as connected connects when loading ends.
class TDatabase : public TComponent {
    LV_CLASS(TDatabase)

public:
    /// The OnLogin event: fills `loginParams` (USER NAME, PASSWORD) itself instead of a dialog.
    using TLoginEvent = std::function<void(TDatabase *database, TStrings *loginParams)>;

    /// A database of the calling thread's current session, owned by `owner` (may be null).
    explicit TDatabase(TComponent *owner = nullptr);
    /// A database of `session` (nullptr: the current session).
    TDatabase(TComponent *owner, TSession *session);
    ~TDatabase() override;
    void Loaded() override;

    QString DatabaseName() const { return m_databaseName; }
    /// Raises EDatabaseError while connected.
    void SetDatabaseName(const QString &name);
    QString AliasName() const { return m_aliasName; }
    void SetAliasName(const QString &name);
    QString DriverName() const { return m_driverName; }
    void SetDriverName(const QString &name);
    /// NAME=VALUE parameters that add to (and override) the alias's.
    TStringList &Params() { return m_params; }
    TStrings *ParamsList() const { return const_cast<TStringList *>(&m_params); }
    void SetParamsList(TStrings *value);
    QString SessionName() const;
    void SetSessionName(const QString &name);
    TSession *Session() const { return m_session; }

    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool value) { m_loginPrompt = value; }
    bool KeepConnection() const { return m_keepConnection; }
    void SetKeepConnection(bool value) { m_keepConnection = value; }
    TTransIsolation TransIsolation() const { return m_transIsolation; }
    void SetTransIsolation(TTransIsolation value) { m_transIsolation = value; }
    bool Temporary() const { return m_temporary; }
    void SetTemporary(bool value) { m_temporary = value; }
    TLoginEvent OnLogin;

    bool Connected() const { return m_connection != nullptr; }
    void SetConnected(bool value);
    /// Connects: resolves the driver and parameters, asks for a login when the database
    /// needs one, and raises EDBEngineError when the engine refuses.
    void Open() { SetConnected(true); }
    /// Closes the data sets using the database, then the connection (an open transaction is
    /// rolled back).
    void Close() { SetConnected(false); }
    void CloseDataSets();

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    /// Runs SQL whose parameters are "?" marks or ":name" marks (bound in order).
    qint64 Execute(const QString &sql, const QVariantList &params = {});
    /// The open connection; raises EDatabaseError when not connected.
    TSqlConnection *Connection() const;
    /// The driver name in use ("SQLITE", "INTRBASE"), resolved from the alias or the name.
    QString ResolvedDriverName() const;
    /// The parameters in use: the alias's, then Params, as a name/value map.
    TConnectParams ResolvedParams() const;
    bool IsSQLBased() const;

    void GetTableNames(TStrings *list, bool systemTables = false);
    void GetStoredProcNames(TStrings *list);

    /// Data sets attach while open, with how to close them, so that Close can close them.
    /// Worker threads open and close their working copies here too, so the list is locked.
    void RegisterDataSet(TObject *dataSet, std::function<void()> close);
    void UnregisterDataSet(TObject *dataSet);
    int DataSetCount() const;
    TObject *DataSets(int index) const;

private:
    friend class TSession;
    void checkInactive() const;
    void forgetDataSet(TObject *dataSet); // with m_dataSetsLock held
    bool m_streamedConnected = false;
    void login(TConnectParams &params);

    TSession *m_session;
    QString m_databaseName;
    QString m_aliasName;
    QString m_driverName;
    TStringList m_params;
    bool m_loginPrompt = true;
    bool m_keepConnection = true;
    bool m_temporary = false;
    TTransIsolation m_transIsolation = tiReadCommitted;
    std::unique_ptr<TSqlConnection> m_connection;
    QString m_connectedDriver; // ResolvedDriverName() when the connection was made
    mutable std::mutex m_dataSetsLock;
    std::vector<std::pair<TObject *, std::function<void()>>> m_dataSets;
};
