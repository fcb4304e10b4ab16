/*
 * Connects a session's database component to a driver and tears the connection down again. Opening
 * runs through SetConnected: the driver name and the parameters are resolved from the alias, the
 * driver or the path, a login is filled in where one is needed, and the driver then returns the
 * connection. A non-null m_connection is what "connected" means, and the identifying properties
 * are frozen while it is set. Data sets register a closing callback, so that closing can shut them
 * before the connection goes. The login hook is one slot shared by the whole process, while the
 * data set list has its own lock in each database.
 */
#include "platform/engine/database.h"

#include "platform/classes/persistent.h"
#include "platform/db/db_error.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// A function-local static is built on first use, so the hook can be installed from another file's
// static initializer whatever the initialization order.
TLoginDialogHook &loginHook()
{
    static TLoginDialogHook hook;
    return hook;
}

// The installed hook is called on any thread and serves it itself.
bool g_hookServesAnyThread = false;

// Calls the login hook. The hook shows a dialog, so a database opened by a worker thread asks
// for its login through the main thread and waits for the answer (a program without an
// application object has no other thread to ask).
bool askLogin(const QString &databaseName, TStrings *loginParams)
{
    // Already being on the main thread must lead to a direct call: a blocking queued call to one's
    // own thread would wait for itself forever.
    QCoreApplication *app = QCoreApplication::instance();
    if (g_hookServesAnyThread || !app || QThread::currentThread() == app->thread())
        return loginHook()(databaseName, loginParams);
    bool answer = false;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            // An exception must not escape into the event loop of the main thread, so it is
            // carried back and rethrown in the thread that asked. Capturing locals by reference
            // works because that thread stays blocked until the lambda has finished.
            try {
                answer = loginHook() && loginHook()(databaseName, loginParams);
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return answer;
}

void addLines(TConnectParams &out, const QStringList &lines)
{
    for (const QString &line : lines) {
        // Cuts at the first "=", so a value may contain more of them: " password=a=b" gives
        // PASSWORD with "a=b". Lines without "=" or with nothing before it are skipped. Names are
        // trimmed and uppercased, values are kept as written, and a later line replaces an earlier
        // one of the same name.
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq <= 0) continue;
        out[line.left(eq).trimmed().toUpper()] = line.mid(eq + 1);
    }
}

} // namespace

void SetLoginDialogHook(TLoginDialogHook hook)
{
    loginHook() = std::move(hook);
    g_hookServesAnyThread = false;
}

void SetLoginDialogHookForAnyThread(TLoginDialogHook hook)
{
    loginHook() = std::move(hook);
    g_hookServesAnyThread = true;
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
    : TComponent(owner), m_session(session ? session : Sessions().CurrentSession())
{
    m_session->addDatabase(this);
}

LV_PUBLISHED(TDatabase, TComponent)
{
    // The defaults given here repeat the initial values of the members in the header; change both
    // together.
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
    if (m_streamedConnected) {
        // Cleared before opening, so a failed connect is not tried again by a later call.
        m_streamedConnected = false;
        Open();
    }
}

void TDatabase::SetParamsList(TStrings *value)
{
    // ParamsList hands out m_params itself, so the same object may come back here; it is then left
    // as it is. Null empties the list.
    if (value && value != &m_params)
        m_params.Assign(*value);
    else if (!value)
        m_params.Clear();
}

TDatabase::~TDatabase()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw; the connection is dropped with its object.
    }
    if (m_session) m_session->removeDatabase(this);
}

void TDatabase::checkInactive() const
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
}

void TDatabase::SetDatabaseName(const QString &name)
{
    checkInactive();
    // A change of case only, as from "Sales" to "SALES", skips the search, and an empty name may
    // be shared by several databases. The check precedes the assignment, so a refused name leaves
    // the old one in place.
    if (m_session && name.compare(m_databaseName, Qt::CaseInsensitive) != 0 && !name.isEmpty()) {
        TDatabase *other = m_session->FindDatabase(name);
        if (other && other != this)
            throw EDatabaseError(QStringLiteral("Duplicate database name '%1'").arg(name));
    }
    m_databaseName = name;
}

void TDatabase::SetAliasName(const QString &name)
{
    checkInactive();
    m_aliasName = name;
    // Alias and driver exclude each other: setting one clears the other. An empty value clears
    // nothing else, so assigning both properties in either order keeps the one that is filled.
    if (!name.isEmpty()) m_driverName.clear();
}

void TDatabase::SetDriverName(const QString &name)
{
    checkInactive();
    m_driverName = name;
    if (!name.isEmpty()) m_aliasName.clear();
}

QString TDatabase::SessionName() const
{
    return m_session ? m_session->SessionName() : QString();
}

void TDatabase::SetSessionName(const QString &name)
{
    checkInactive();
    // The new session is obtained before the old one is left, so if opening it raises, the
    // database stays registered where it was.
    TSession *s = Sessions().FindSession(name);
    if (!s) s = Sessions().OpenSession(name);
    if (s == m_session) return;
    if (m_session) m_session->removeDatabase(this);
    m_session = s;
    m_session->addDatabase(this);
}

QString TDatabase::ResolvedDriverName() const
{
    // A connection keeps the driver it was made with (the properties cannot change meanwhile);
    // a file is only looked into before connecting.
    if (m_connection) return m_connectedDriver;
    if (!m_driverName.isEmpty()) return m_driverName.toUpper();
    // Without an alias, the database name itself is tried as one, and only then as a path. An
    // empty result means that nothing matched, which SetConnected reports as an unknown database.
    const QString alias = !m_aliasName.isEmpty() ? m_aliasName : m_databaseName;
    if (EngineConfig().IsAlias(alias)) return EngineConfig().AliasDriver(alias).toUpper();
    // A database named by a path: the file (or folder) says which driver reads it.
    const TSqlDriver *driver = SqlDriverForPath(m_databaseName);
    return driver ? driver->Name() : QString();
}

TConnectParams TDatabase::ResolvedParams() const
{
    // The alias's lines go in first and Params last, so Params wins: USER NAME=A in the alias and
    // "user name=B" in Params give B. With a driver name and no alias, the database name adds
    // nothing and Params is the sole source.
    TConnectParams out;
    const QString alias = !m_aliasName.isEmpty()
                              ? m_aliasName
                              : (m_driverName.isEmpty() ? m_databaseName : QString());
    if (!alias.isEmpty() && EngineConfig().IsAlias(alias))
        addLines(out, EngineConfig().AliasParams(alias));
    else if (m_driverName.isEmpty() && m_aliasName.isEmpty() && !m_databaseName.isEmpty())
        out[QStringLiteral("PATH")] = m_databaseName;
    addLines(out, m_params.ToStringList());
    return out;
}

bool TDatabase::IsSQLBased() const
{
    const TSqlDriver *driver = FindSqlDriver(ResolvedDriverName());
    return driver && driver->IsSQLBased();
}

void TDatabase::login(TConnectParams &params)
{
    // Only server databases ask for a login: files and embedded databases have none.
    if (!m_loginPrompt || !params.value(QStringLiteral("SERVER NAME")).contains(QLatin1Char(':')))
        return;
    // The user name is offered as a preset, the password starts empty. OnLogin takes precedence
    // over the hook, and what either fills in replaces both entries of `params`.
    TStringList login;
    login.SetValues(QStringLiteral("USER NAME"), params.value(QStringLiteral("USER NAME")));
    login.SetValues(QStringLiteral("PASSWORD"), QString());
    if (OnLogin) {
        OnLogin(this, &login);
    } else if (loginHook()) {
        if (!askLogin(m_databaseName, &login))
            throw EDatabaseError(
                QStringLiteral("Cannot connect to database '%1'").arg(m_databaseName));
    } else if (params.value(QStringLiteral("PASSWORD")).isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("Cannot connect to database '%1': no login").arg(m_databaseName));
    } else {
        // Returning here skips the copy below, which would overwrite the password in `params` with
        // the empty one set above.
        return; // the parameters carry the login
    }
    params[QStringLiteral("USER NAME")] = login.Values(QStringLiteral("USER NAME"));
    params[QStringLiteral("PASSWORD")] = login.Values(QStringLiteral("PASSWORD"));
}

void TDatabase::SetConnected(bool value)
{
    // While the component is being streamed, other properties may still be unread, so the wish is
    // just noted and Loaded acts on it.
    if (InState(csReading) || InState(csLoading)) {
        m_streamedConnected = value;
        return;
    }
    if (value == Connected()) return;
    if (!value) {
        // Data sets are closed first, while the connection they use still exists; the rollback
        // follows, and the connection is released last.
        CloseDataSets();
        if (m_connection && m_connection->InTransaction()) {
            try {
                m_connection->Rollback();
            } catch (const EDatabaseError &) {
                // The connection goes away either way; the server drops the transaction.
            }
        }
        m_connection.reset();
        m_connectedDriver.clear();
        return;
    }
    if (m_databaseName.isEmpty() && m_aliasName.isEmpty() && m_driverName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing DatabaseName property"));
    if (m_session) m_session->Open();
    // Resolved once, before m_connection is set: from then on ResolvedDriverName answers with
    // m_connectedDriver, which is still empty at that point.
    const QString driverName = ResolvedDriverName();
    TSqlDriver *driver = FindSqlDriver(driverName);
    if (!driver) {
        if (driverName.isEmpty())
            throw EDBEngineError(ecUnknownDatabase,
                                 QStringLiteral("Unknown database: %1").arg(m_databaseName));
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("Driver not available: %1").arg(driverName));
    }
    TConnectParams params = ResolvedParams();
    login(params);
    // If the login or the driver raises, neither member has been touched and the database remains
    // closed.
    m_connection = driver->Connect(params);
    m_connectedDriver = driverName;
}

void TDatabase::CloseDataSets()
{
    // Each close unregisters its data set, so work on a copy.
    decltype(m_dataSets) sets;
    {
        // The lock covers just the copying. The callbacks lead to UnregisterDataSet, which takes
        // the same non-recursive mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(m_dataSetsLock);
        sets = m_dataSets;
    }
    for (const auto &ds : sets) {
        if (ds.second) ds.second();
    }
}

void TDatabase::RegisterDataSet(TObject *dataSet, std::function<void()> close)
{
    std::lock_guard<std::mutex> lock(m_dataSetsLock);
    // Registering a data set again replaces its callback instead of adding a second entry.
    forgetDataSet(dataSet);
    m_dataSets.emplace_back(dataSet, std::move(close));
}

void TDatabase::UnregisterDataSet(TObject *dataSet)
{
    std::lock_guard<std::mutex> lock(m_dataSetsLock);
    forgetDataSet(dataSet);
}

void TDatabase::forgetDataSet(TObject *dataSet)
{
    // Does not lock, since its callers already hold the mutex. An unknown data set is no error, so
    // unregistering twice does no harm.
    m_dataSets.erase(std::remove_if(m_dataSets.begin(), m_dataSets.end(),
                                    [&](const auto &p) { return p.first == dataSet; }),
                     m_dataSets.end());
}

int TDatabase::DataSetCount() const
{
    std::lock_guard<std::mutex> lock(m_dataSetsLock);
    return int(m_dataSets.size());
}

TObject *TDatabase::DataSets(int index) const
{
    std::lock_guard<std::mutex> lock(m_dataSetsLock);
    // A bad index raises std::out_of_range; a negative one becomes a huge size_t and ends the same
    // way. Other threads may change the list between DataSetCount and this call.
    return m_dataSets.at(size_t(index)).first;
}

TSqlConnection *TDatabase::Connection() const
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("Database '%1' is not connected").arg(m_databaseName));
    // The database keeps ownership: the pointer is dead once the database closes.
    return m_connection.get();
}

void TDatabase::StartTransaction()
{
    // Starting a transaction connects on demand. Commit and Rollback do not: on a closed database,
    // Connection raises.
    Open();
    Connection()->StartTransaction(m_transIsolation);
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
    return m_connection && m_connection->InTransaction();
}

qint64 TDatabase::Execute(const QString &sql, const QVariantList &params)
{
    Open();
    const TParsedSql parsed = ParseSqlParams(sql);
    // Values are matched by position, not by name, so `params` must follow the order of the marks.
    return Connection()->ExecSql(parsed.Sql, params);
}

void TDatabase::GetTableNames(TStrings *list, bool systemTables)
{
    // Connecting comes before clearing, so a failed connect leaves the caller's list untouched.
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
