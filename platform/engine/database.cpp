#include "platform/engine/database.h"

#include "platform/classes/persistent.h"
#include "platform/db/db_error.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"

#include <QFile>
#include <QFileInfo>

namespace {

TLoginDialogHook &loginHook()
{
    static TLoginDialogHook hook;
    return hook;
}

// A file that SQLite wrote starts with this text.
bool isSqliteFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool isSqliteName(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("sqlite") || suffix == QLatin1String("sqlite3") ||
           suffix == QLatin1String("db3");
}

bool isFirebirdName(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("fdb") || suffix == QLatin1String("gdb");
}

void addLines(TConnectParams &out, const QStringList &lines)
{
    for (const QString &line : lines) {
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq <= 0) continue;
        out[line.left(eq).trimmed().toUpper()] = line.mid(eq + 1);
    }
}

} // namespace

void SetLoginDialogHook(TLoginDialogHook hook)
{
    loginHook() = std::move(hook);
}

void RegisterEngineClasses()
{
    RegisterClass<TSession>();
    RegisterClass<TDatabase>();
    RegisterClass<TTable>();
    RegisterClass<TQuery>();
    RegisterClass<TStoredProc>();
    RegisterClass<TUpdateSQL>();
}

LV_DEFINE_ENUM(TTransIsolation, tiDirtyRead, tiReadCommitted, tiRepeatableRead);

TDatabase::TDatabase(TComponent *owner) : TDatabase(owner, nullptr) {}

TDatabase::TDatabase(TComponent *owner, TSession *session)
    : TComponent(owner), session_(session ? session : Sessions().CurrentSession())
{
    session_->addDatabase(this);
}

LV_PUBLISHED(TDatabase, TComponent)
{
    c.Prop("AliasName", &Self::AliasName, &Self::SetAliasName);
    c.Prop("Connected", &Self::Connected, &Self::SetConnected).Default(false);
    c.Prop("DatabaseName", &Self::DatabaseName, &Self::SetDatabaseName);
    c.Prop("DriverName", &Self::DriverName, &Self::SetDriverName);
    c.Prop("KeepConnection", &Self::KeepConnection, &Self::SetKeepConnection).Default(true);
    c.Prop("LoginPrompt", &Self::LoginPrompt, &Self::SetLoginPrompt).Default(true);
    c.Prop("Params", &Self::ParamsList, &Self::SetParamsList);
    c.Prop("SessionName", &Self::SessionName, &Self::SetSessionName);
    c.Prop("TransIsolation", &Self::TransIsolation, &Self::SetTransIsolation)
        .Default(tiReadCommitted);
}

void TDatabase::Loaded()
{
    TComponent::Loaded();
    if (streamedConnected_) {
        streamedConnected_ = false;
        Open();
    }
}

void TDatabase::SetParamsList(TStrings *value)
{
    if (value && value != &params_)
        params_.Assign(*value);
    else if (!value)
        params_.Clear();
}

TDatabase::~TDatabase()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw; the connection is dropped with its object.
    }
    if (session_) session_->removeDatabase(this);
}

void TDatabase::checkInactive() const
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
}

void TDatabase::SetDatabaseName(const QString &name)
{
    checkInactive();
    if (session_ && name.compare(databaseName_, Qt::CaseInsensitive) != 0 && !name.isEmpty()) {
        TDatabase *other = session_->FindDatabase(name);
        if (other && other != this)
            throw EDatabaseError(QStringLiteral("Duplicate database name '%1'").arg(name));
    }
    databaseName_ = name;
}

void TDatabase::SetAliasName(const QString &name)
{
    checkInactive();
    aliasName_ = name;
    if (!name.isEmpty()) driverName_.clear();
}

void TDatabase::SetDriverName(const QString &name)
{
    checkInactive();
    driverName_ = name;
    if (!name.isEmpty()) aliasName_.clear();
}

QString TDatabase::SessionName() const
{
    return session_ ? session_->SessionName() : QString();
}

void TDatabase::SetSessionName(const QString &name)
{
    checkInactive();
    TSession *s = Sessions().FindSession(name);
    if (!s) s = Sessions().OpenSession(name);
    if (s == session_) return;
    if (session_) session_->removeDatabase(this);
    session_ = s;
    session_->addDatabase(this);
}

QString TDatabase::ResolvedDriverName() const
{
    if (!driverName_.isEmpty()) return driverName_.toUpper();
    const QString alias = !aliasName_.isEmpty() ? aliasName_ : databaseName_;
    if (EngineConfig().IsAlias(alias)) return EngineConfig().AliasDriver(alias).toUpper();
    // A database named by a file path: the file says which driver reads it.
    const QString path = databaseName_;
    if (isSqliteName(path) || isSqliteFile(path)) return QStringLiteral("SQLITE");
    if (isFirebirdName(path)) return QStringLiteral("INTRBASE");
    // A folder is a database of table files, as under a STANDARD alias.
    if (!path.isEmpty() && QFileInfo(path).isDir()) return QStringLiteral("STANDARD");
    return QString();
}

TConnectParams TDatabase::ResolvedParams() const
{
    TConnectParams out;
    const QString alias =
        !aliasName_.isEmpty() ? aliasName_ : (driverName_.isEmpty() ? databaseName_ : QString());
    if (!alias.isEmpty() && EngineConfig().IsAlias(alias))
        addLines(out, EngineConfig().AliasParams(alias));
    else if (driverName_.isEmpty() && aliasName_.isEmpty() && !databaseName_.isEmpty())
        out[QStringLiteral("PATH")] = databaseName_;
    addLines(out, params_.ToStringList());
    return out;
}

bool TDatabase::IsSQLBased() const
{
    const QString d = ResolvedDriverName();
    return d == QLatin1String("INTRBASE") || d == QLatin1String("ODBC");
}

void TDatabase::login(TConnectParams &params)
{
    // Only server databases ask for a login: files and embedded databases have none.
    if (!loginPrompt_ || !params.value(QStringLiteral("SERVER NAME")).contains(QLatin1Char(':')))
        return;
    TStringList login;
    login.SetValues(QStringLiteral("USER NAME"), params.value(QStringLiteral("USER NAME")));
    login.SetValues(QStringLiteral("PASSWORD"), QString());
    if (OnLogin) {
        OnLogin(this, &login);
    } else if (loginHook()) {
        if (!loginHook()(databaseName_, &login))
            throw EDatabaseError(
                QStringLiteral("Cannot connect to database '%1'").arg(databaseName_));
    } else if (params.value(QStringLiteral("PASSWORD")).isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("Cannot connect to database '%1': no login").arg(databaseName_));
    } else {
        return; // the parameters carry the login
    }
    params[QStringLiteral("USER NAME")] = login.Values(QStringLiteral("USER NAME"));
    params[QStringLiteral("PASSWORD")] = login.Values(QStringLiteral("PASSWORD"));
}

void TDatabase::SetConnected(bool value)
{
    if (InState(csReading) || InState(csLoading)) {
        streamedConnected_ = value;
        return;
    }
    if (value == Connected()) return;
    if (!value) {
        CloseDataSets();
        if (connection_ && connection_->InTransaction()) {
            try {
                connection_->Rollback();
            } catch (const EDatabaseError &) {
                // The connection goes away either way; the server drops the transaction.
            }
        }
        connection_.reset();
        return;
    }
    if (databaseName_.isEmpty() && aliasName_.isEmpty() && driverName_.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing DatabaseName property"));
    if (session_) session_->Open();
    const QString driverName = ResolvedDriverName();
    TSqlDriver *driver = FindSqlDriver(driverName);
    if (!driver) {
        if (driverName.isEmpty())
            throw EDBEngineError(ecUnknownDatabase,
                                 QStringLiteral("Unknown database: %1").arg(databaseName_));
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("Driver not available: %1").arg(driverName));
    }
    TConnectParams params = ResolvedParams();
    login(params);
    connection_ = driver->Connect(params);
}

void TDatabase::CloseDataSets()
{
    // Each close unregisters its data set, so work on a copy.
    const auto sets = dataSets_;
    for (const auto &ds : sets) {
        if (ds.second) ds.second();
    }
}

void TDatabase::RegisterDataSet(TObject *dataSet, std::function<void()> close)
{
    UnregisterDataSet(dataSet);
    dataSets_.emplace_back(dataSet, std::move(close));
}

void TDatabase::UnregisterDataSet(TObject *dataSet)
{
    dataSets_.erase(std::remove_if(dataSets_.begin(), dataSets_.end(),
                                   [&](const auto &p) { return p.first == dataSet; }),
                    dataSets_.end());
}

TSqlConnection *TDatabase::Connection() const
{
    if (!connection_)
        throw EDatabaseError(QStringLiteral("Database '%1' is not connected").arg(databaseName_));
    return connection_.get();
}

void TDatabase::StartTransaction()
{
    Open();
    Connection()->StartTransaction(transIsolation_);
}

void TDatabase::Commit()
{
    Connection()->Commit();
}
void TDatabase::Rollback()
{
    Connection()->Rollback();
}
bool TDatabase::InTransaction() const
{
    return connection_ && connection_->InTransaction();
}

qint64 TDatabase::Execute(const QString &sql, const QVariantList &params)
{
    Open();
    const TParsedSql parsed = ParseSqlParams(sql);
    return Connection()->ExecSql(parsed.Sql, params);
}

void TDatabase::GetTableNames(TStrings *list, bool systemTables)
{
    Open();
    list->Clear();
    list->AddStrings(Connection()->TableNames(systemTables));
}

void TDatabase::GetStoredProcNames(TStrings *list)
{
    Open();
    list->Clear();
    list->AddStrings(Connection()->StoredProcNames());
}
