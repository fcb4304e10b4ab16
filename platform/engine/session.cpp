/*
 * Runs the process-wide list of engine sessions and, for each session, its databases, aliases and
 * table passwords. OpenDatabase activates the session, then reuses a database of that name or
 * makes a temporary one; CloseDatabase gives it back and frees it once nothing needs it. Aliases
 * come from one shared configuration, so a change made through one session shows in the others.
 * One mutex guards the session list, a recursive one in each session guards its database lists,
 * and the current session is kept per thread.
 */
#include "platform/engine/session.h"

#include "platform/db/db_error.h"
#include "platform/engine/database.h"
#include "platform/engine/sql_driver.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A function-local static is built on first use, so the mutex is ready even for a session
// constructed during static initialization.
QMutex &listMutex()
{
    static QMutex m;
    return m;
}

// Null means that the thread has chosen no session, and CurrentSession then falls back to the
// default one.
thread_local TSession *tCurrentSession = nullptr;

void fill(TStrings *list, const QStringList &items)
{
    if (!list) return;
    // The update bracket lets the list treat clearing and refilling as one change.
    list->BeginUpdate();
    list->Clear();
    list->AddStrings(items);
    list->EndUpdate();
}

QRegularExpression wildcard(const QString &pattern)
{
    // The converted expression is anchored at both ends, so a pattern has to cover the whole name:
    // "ord*" matches "Orders" but not "reorder".
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

TEngineConfig &EngineConfig()
{
    static TEngineConfig config;
    return config;
}

void StartEngine(const QString &configFile)
{
    // The test runs before the load, so a refused start leaves the configuration as it was.
    for (int i = 0; i < Sessions().Count(); ++i) {
        if (Sessions().Sessions(i)->Active())
            throw EDatabaseError(QStringLiteral("The engine is already started"));
    }
    if (configFile.isEmpty())
        EngineConfig().Load(QString());
    else
        EngineConfig().Load(configFile);
}

void ShutdownEngine()
{
    // Closing from the last to the first leaves the default session, at index 0, until the end.
    // Sessions stay in the list and can be opened again.
    for (int i = Sessions().Count() - 1; i >= 0; --i) Sessions().Sessions(i)->Close();
    EngineConfig().Load(QString());
}

const std::vector<TLanguageDriver> &LanguageDrivers()
{
    static const std::vector<TLanguageDriver> drivers = {
        {"ascii", "Paradox 'ascii'", 437},      {"intl", "Paradox 'intl'", 437},
        {"intl850", "Paradox 'intl' 850", 850}, {"ANSIINTL", "Paradox ANSI INTL", 1252},
        {"cyrr", "Paradox Cyrillic 866", 866},  {"ancyrr", "Pdox ANSI Cyrillic", 1251},
        {"DBWINUS0", "dBASE ENU cp1252", 1252}, {"DB437US0", "dBASE ENU cp437", 437},
        {"db866ru0", "dBASE RUS cp866", 866},   {"DBWINRU0", "dBASE RUS cp1251", 1251},
        {"UTF8", "Unicode UTF-8", 65001},
    };
    return drivers;
}

int LanguageDriverCodePage(const QString &name)
{
    for (const TLanguageDriver &d : LanguageDrivers()) {
        // The comparison is case-sensitive: "ancyrr" gives 1251, but "ANCYRR" finds no entry and
        // falls back to 437.
        if (name == QLatin1String(d.Name)) return d.CodePage;
    }
    return 437;
}

// --- TSession ---------------------------------------------------------------------------

TSession::TSession(TComponent *owner) : TComponent(owner)
{
    Sessions().add(this);
}

TSession::TSession(const QString &sessionName) : TComponent(nullptr), m_name(sessionName)
{
    Sessions().add(this);
}

TSession::TSession(const QString &sessionName, TSessionList *list)
    : TComponent(nullptr), m_name(sessionName)
{
    // This constructor runs while Sessions() is still initializing its static, so it gets the list
    // as an argument; calling Sessions() here would re-enter that initialization.
    list->add(this);
}

LV_PUBLISHED(TSession, TComponent)
{
    // The defaults given here repeat the initial values of m_active and m_keepConnections; change
    // them together.
    c.Prop("Active", &Self::Active, &Self::SetActive).Default(false);
    c.Prop("KeepConnections", &Self::KeepConnections, &Self::SetKeepConnections).Default(true);
    c.Prop("NetFileDir", &Self::NetFileDir, &Self::SetNetFileDir);
    c.Prop("PrivateDir", &Self::PrivateDir, &Self::SetPrivateDir);
    c.Prop("SessionName", &Self::SessionName, &Self::SetSessionName);
}

void TSession::Loaded()
{
    // The base call goes first because Open ends in SetActive, which merely records the request
    // while csLoading is set.
    TComponent::Loaded();
    if (m_streamedActive) {
        m_streamedActive = false;
        Open();
    }
}

TSession::~TSession()
{
    try {
        Close();
    } catch (...) {
        // Closing must not throw from a destructor; connections are dropped below.
    }
    m_temporary.clear();
    // Databases not held by m_temporary can outlive the session, so their back pointer is cleared
    // before it dangles.
    for (TDatabase *db : std::vector<TDatabase *>(m_databases)) db->m_session = nullptr;
    Sessions().remove(this);
    if (tCurrentSession == this) tCurrentSession = nullptr;
}

void TSession::SetSessionName(const QString &name)
{
    if (m_active)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an active session"));
    // Comparing with the current name first allows a change of case, such as "Work" to "WORK",
    // where FindSession would find this very session. An empty name is exempt because FindSession
    // answers it with the default session, which would look like a duplicate.
    if (name.compare(m_name, Qt::CaseInsensitive) != 0 && Sessions().FindSession(name) &&
        !name.isEmpty())
        throw EDatabaseError(QStringLiteral("Duplicate session name '%1'").arg(name));
    m_name = name;
}

void TSession::SetActive(bool value)
{
    // While streaming, the wish is just stored; Loaded acts on it once the other properties have
    // been read.
    if (InState(csReading) || InState(csLoading)) {
        m_streamedActive = value;
        return;
    }
    if (value == m_active) return;
    if (value) {
        // The handler runs before the flag is set, so it can still rename the session, and if it
        // throws the session stays closed.
        if (OnStartup) OnStartup(this);
        m_active = true;
        return;
    }
    // The loop walks a copy of the list, so closing may change the original. The flag falls last:
    // if a Close throws, the session still counts as active and its temporary databases are kept.
    for (TDatabase *db : databaseList()) db->Close();
    {
        std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
        m_temporary.clear();
    }
    m_active = false;
}

void TSession::SetKeepConnections(bool value)
{
    m_keepConnections = value;
    // Switching off also releases idle temporary databases at once. Switching on affects those
    // made later, since OpenDatabase copies the setting when it creates one.
    if (!value) DropConnections();
}

void TSession::GetAliasNames(TStrings *list)
{
    fill(list, AliasNames());
}

QStringList TSession::AliasNames()
{
    // Listing aliases activates the session and so may fire OnStartup; IsAlias and AliasParams do
    // not.
    Open();
    QStringList names = EngineConfig().AliasNames();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool TSession::IsAlias(const QString &name)
{
    return EngineConfig().IsAlias(name);
}

QString TSession::GetAliasDriverName(const QString &alias)
{
    if (!IsAlias(alias)) throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(alias));
    return EngineConfig().AliasDriver(alias);
}

void TSession::GetAliasParams(const QString &alias, TStrings *list)
{
    fill(list, AliasParams(alias));
}

QStringList TSession::AliasParams(const QString &alias)
{
    if (!IsAlias(alias)) throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(alias));
    return EngineConfig().AliasParams(alias);
}

void TSession::AddAlias(const QString &name, const QString &driver, const QStringList &params)
{
    EngineConfig().AddAlias(name, driver, params);
}

void TSession::AddStandardAlias(const QString &name, const QString &path,
                                const QString &defaultDriver)
{
    // A path C:/data with default driver X yields "PATH=C:/data" and "DEFAULT DRIVER=X".
    // GetTableNames later looks for the PATH line to find the folder.
    QStringList params{QStringLiteral("PATH=") + path};
    if (!defaultDriver.isEmpty()) params << QStringLiteral("DEFAULT DRIVER=") + defaultDriver;
    EngineConfig().AddAlias(name, QStringLiteral("STANDARD"), params);
}

void TSession::ModifyAlias(const QString &name, const QStringList &params)
{
    EngineConfig().ModifyAlias(name, params);
}

void TSession::DeleteAlias(const QString &name)
{
    EngineConfig().DeleteAlias(name);
}

void TSession::SaveConfigFile()
{
    EngineConfig().Save();
}

void TSession::GetDatabaseNames(TStrings *list)
{
    QStringList names = EngineConfig().AliasNames();
    for (TDatabase *db : databaseList()) {
        // An opened alias occurs in both sources. The test ignores case, so alias "Sales" and
        // database "SALES" give one entry, spelled as the alias.
        if (!names.contains(db->DatabaseName(), Qt::CaseInsensitive)) names << db->DatabaseName();
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    fill(list, names);
}

void TSession::GetDriverNames(TStrings *list)
{
    // The drivers of table files first, then the SQL drivers.
    QStringList names = SqlDriverNames();
    // The partition is stable, so each group keeps the order of SqlDriverNames. The result of
    // FindSqlDriver is used without a test, which relies on it knowing each name listed there.
    std::stable_partition(names.begin(), names.end(),
                          [](const QString &n) { return FindSqlDriver(n)->KeepsTableFiles(); });
    fill(list, names);
}

void TSession::GetTableNames(const QString &databaseName, const QString &pattern, bool extensions,
                             bool systemTables, TStrings *list)
{
    TDatabase *db = OpenDatabase(databaseName);
    QStringList names = db->Connection()->TableNames(systemTables);
    // Table files of a folder are named with their extension, as the folder holds them.
    if (extensions && !db->IsSQLBased() && IsAlias(databaseName)) {
        QString folder;
        // The prefix has five characters, hence mid(5): "PATH=C:/data" leaves "C:/data". With
        // several PATH lines the last one counts.
        for (const QString &param : AliasParams(databaseName))
            if (param.startsWith(QLatin1String("PATH="), Qt::CaseInsensitive))
                folder = param.mid(5);
        if (!folder.isEmpty()) {
            // Files come sorted by name and the first one with a fitting base name and extension
            // wins, so "orders" may become "Orders.dbf". A table without such a file keeps its
            // plain name.
            const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
            for (QString &name : names)
                for (const QFileInfo &file : files)
                    if (file.completeBaseName().compare(name, Qt::CaseInsensitive) == 0 &&
                        QStringList{QStringLiteral("dbf"), QStringLiteral("db"),
                                    QStringLiteral("txt")}
                            .contains(file.suffix(), Qt::CaseInsensitive)) {
                        name = file.fileName();
                        break;
                    }
        }
    }
    // The filter sees names after extensions were added: "*.dbf" can match then, while a bare
    // "orders" no longer matches "Orders.dbf".
    if (!pattern.isEmpty() && pattern != QLatin1String("*")) {
        const QRegularExpression re = wildcard(pattern);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const QString &n) { return !re.match(n).hasMatch(); }),
                    names.end());
    }
    fill(list, names);
    CloseDatabase(db);
}

void TSession::GetStoredProcNames(const QString &databaseName, TStrings *list)
{
    TDatabase *db = OpenDatabase(databaseName);
    // The names are copied out before CloseDatabase, which may free db and its connection with it.
    fill(list, db->Connection()->StoredProcNames());
    CloseDatabase(db);
}

std::vector<TDatabase *> TSession::databaseList() const
{
    // Callers get a snapshot, so they can close databases without holding the lock or walking a
    // vector that changes under them.
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    return m_databases;
}

int TSession::DatabaseCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    return int(m_databases.size());
}

TDatabase *TSession::Databases(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    // An index out of range raises std::out_of_range.
    return m_databases.at(size_t(index));
}

TDatabase *TSession::FindDatabase(const QString &databaseName) const
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    for (TDatabase *db : m_databases) {
        if (db->DatabaseName().compare(databaseName, Qt::CaseInsensitive) == 0) return db;
    }
    return nullptr;
}

TDatabase *TSession::OpenDatabase(const QString &databaseName)
{
    Open();
    // Search and creation share one lock, so two threads asking for the same name cannot both
    // create it. FindDatabase locks again, which works because the mutex is recursive.
    std::unique_lock<std::recursive_mutex> lock(m_databasesLock);
    TDatabase *db = FindDatabase(databaseName);
    if (!db) {
        auto made = std::make_unique<TDatabase>(nullptr, this);
        made->SetDatabaseName(databaseName);
        made->SetTemporary(true);
        made->SetKeepConnection(m_keepConnections);
        db = made.get();
        m_temporary.push_back(std::move(made));
    }
    // Connecting can take long, so it happens outside the lock and other threads can use the lists
    // meanwhile.
    lock.unlock();
    // Covers the Open below: a temporary database that fails to connect goes back through
    // CloseDatabase, while one owned elsewhere is left alone.
    TOnFailure close([&] {
        if (db->Temporary()) CloseDatabase(db);
    });
    db->Open();
    return db;
}

void TSession::CloseDatabase(TDatabase *database)
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    if (!database || !database->Temporary() || database->DataSetCount() > 0) return;
    // A kept connection stays in m_temporary, ready for the next OpenDatabase with the same name.
    if (database->KeepConnection() && database->Connected()) return;
    database->Close();
    auto it = std::find_if(m_temporary.begin(), m_temporary.end(),
                           [&](const auto &p) { return p.get() == database; });
    // Erasing destroys the database, so the caller's pointer must not be used after this call.
    if (it != m_temporary.end()) m_temporary.erase(it);
}

void TSession::DropConnections()
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    // Candidates are collected first because CloseDatabase erases from m_temporary, which would
    // invalidate a loop over it.
    std::vector<TDatabase *> drop;
    for (const auto &db : m_temporary) {
        if (db->DataSetCount() == 0) drop.push_back(db.get());
    }
    for (TDatabase *db : drop) {
        // With the setting left on, CloseDatabase would return early for a connected database.
        // Databases with open data sets were not collected and keep both setting and connection.
        db->SetKeepConnection(false);
        CloseDatabase(db);
    }
}

void TSession::AddPassword(const QString &password)
{
    // Empty and repeated passwords are ignored; the comparison respects case.
    if (!password.isEmpty() && !m_passwords.contains(password)) m_passwords << password;
}

void TSession::RemovePassword(const QString &password)
{
    m_passwords.removeAll(password);
}
void TSession::RemoveAllPasswords()
{
    m_passwords.clear();
}

void TSession::addDatabase(TDatabase *db)
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    // This list does not own its entries; temporary databases are owned by m_temporary.
    m_databases.push_back(db);
}

void TSession::removeDatabase(TDatabase *db)
{
    std::lock_guard<std::recursive_mutex> lock(m_databasesLock);
    m_databases.erase(std::remove(m_databases.begin(), m_databases.end(), db), m_databases.end());
}

// --- TSessionList -----------------------------------------------------------------------

TSessionList::TSessionList() = default;

TSessionList &Sessions()
{
    // The list is never deleted, so sessions destroyed during static teardown can still
    // unregister. The default session is added before the list is handed out, which puts it at the
    // front, where FindSession expects it for an empty name.
    static TSessionList *list = [] {
        auto *l = new TSessionList();
        // The default session is made once and lives as long as the process.
        l->m_default.reset(new TSession(QStringLiteral("Default"), l));
        return l;
    }();
    return *list;
}

TSession *Session()
{
    return Sessions().FindSession(QString());
}

void TSessionList::add(TSession *s)
{
    QMutexLocker lock(&listMutex());
    m_list.push_back(s);
}

void TSessionList::remove(TSession *s)
{
    QMutexLocker lock(&listMutex());
    m_list.erase(std::remove(m_list.begin(), m_list.end(), s), m_list.end());
}

int TSessionList::Count() const
{
    QMutexLocker lock(&listMutex());
    return int(m_list.size());
}

TSession *TSessionList::Sessions(int index) const
{
    QMutexLocker lock(&listMutex());
    return m_list.at(size_t(index));
}

TSession *TSessionList::FindSession(const QString &name) const
{
    QMutexLocker lock(&listMutex());
    if (name.isEmpty()) return m_list.empty() ? nullptr : m_list.front();
    for (TSession *s : m_list) {
        if (s->SessionName().compare(name, Qt::CaseInsensitive) == 0) return s;
    }
    return nullptr;
}

TSession *TSessionList::OpenSession(const QString &name)
{
    TSession *s = FindSession(name);
    if (!s) {
        // The constructor registers the session through add, which takes listMutex. That mutex is
        // not recursive, so it must not be held around this line.
        m_owned.push_back(std::make_unique<TSession>(name));
        s = m_owned.back().get();
    }
    s->Open();
    return s;
}

QStringList TSessionList::GetSessionNames() const
{
    QMutexLocker lock(&listMutex());
    QStringList out;
    for (TSession *s : m_list) out << s->SessionName();
    return out;
}

TSession *TSessionList::CurrentSession() const
{
    return tCurrentSession ? tCurrentSession : FindSession(QString());
}

void TSessionList::SetCurrentSession(TSession *session)
{
    // The pointer is not owned, so the session must outlive its use here. Passing null returns the
    // thread to the default session.
    tCurrentSession = session;
}
