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
#include <vector>

class TSession;

LV_DECLARE_ENUM(TTransIsolation);

/// Asks the user for a login: the lines "USER NAME=..." and "PASSWORD=..." of `loginParams`
/// are filled in; answers false when the user cancelled. The GUI installs one; without it a
/// login that needs a password fails.
using TLoginDialogHook = std::function<bool(const QString &databaseName, TStrings *loginParams)>;
void SetLoginDialogHook(TLoginDialogHook hook);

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

    QString DatabaseName() const { return databaseName_; }
    /// Raises EDatabaseError while connected.
    void SetDatabaseName(const QString &name);
    QString AliasName() const { return aliasName_; }
    void SetAliasName(const QString &name);
    QString DriverName() const { return driverName_; }
    void SetDriverName(const QString &name);
    /// NAME=VALUE parameters that add to (and override) the alias's.
    TStringList &Params() { return params_; }
    TStrings *ParamsList() const { return const_cast<TStringList *>(&params_); }
    void SetParamsList(TStrings *value);
    QString SessionName() const;
    void SetSessionName(const QString &name);
    TSession *Session() const { return session_; }

    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value) { keepConnection_ = value; }
    TTransIsolation TransIsolation() const { return transIsolation_; }
    void SetTransIsolation(TTransIsolation value) { transIsolation_ = value; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    TLoginEvent OnLogin;

    bool Connected() const { return connection_ != nullptr; }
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
    void RegisterDataSet(TObject *dataSet, std::function<void()> close);
    void UnregisterDataSet(TObject *dataSet);
    int DataSetCount() const { return int(dataSets_.size()); }
    TObject *DataSets(int index) const { return dataSets_.at(size_t(index)).first; }

private:
    friend class TSession;
    void checkInactive() const;
    bool streamedConnected_ = false;
    void login(TConnectParams &params);

    TSession *session_;
    QString databaseName_;
    QString aliasName_;
    QString driverName_;
    TStringList params_;
    bool loginPrompt_ = true;
    bool keepConnection_ = true;
    bool temporary_ = false;
    TTransIsolation transIsolation_ = tiReadCommitted;
    std::unique_ptr<TSqlConnection> connection_;
    std::vector<std::pair<TObject *, std::function<void()>>> dataSets_;
};
