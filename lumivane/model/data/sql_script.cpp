/*
 * Opens databases with a limited number of login retries and runs scripts statement by statement.
 * A run goes from Parse through connect and the optional check pass to runStatement for each line,
 * and ends in closeDatabase, which also settles the script's own transaction. The statements run
 * in m_runner, a separate query, because the script object itself holds the whole text and can
 * also be opened as a data set. m_database, m_ownTransaction, m_errorCount and m_current carry the
 * state between these steps. An exception leaves m_current at the statement reached, and Resume
 * starts from there.
 */
#include "lumivane/model/data/sql_script.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/error_qualifier.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_script.h"
#include "platform/rtl/exceptions.h"

#include <QElapsedTimer>
#include <QUuid>

namespace {

constexpr int kMsgRetryLogin = 50079;
constexpr int kMsgConnectionFailed = 50081;

// Shared by all callers and reset by each open, so it speaks only of the latest one; read it
// directly after a null answer.
bool g_openGivenUp = false;

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

// Three attempts allow two retries: the third refusal finds retries at 2 and gives up without
// asking. A run that is not interactive gives up at the first refusal.
TDatabase *OpenDatabaseWithRetries(const QString &databaseName, const QString &sessionName)
{
    // Cleared first, so that a cancel left over from earlier work does not end this open.
    BreakRequested = false;
    LoginPromptCount = 0;
    g_openGivenUp = false;
    TSession *session = sessionName.isEmpty() ? Session() : Sessions().OpenSession(sessionName);
    int retries = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            return session->OpenDatabase(databaseName);
        } catch (const EDatabaseError &e) {
            TErrorQualifier *qualifier = GetErrorQualifier();
            if (IsAuthenticationError(e)) {
                // A remembered login the server refused is not offered again.
                GetLoginMemory().ForgetLastLogin();
                if (retries < 2 && IsInteractive && GetPrompter()->Confirm({kMsgRetryLogin})) {
                    ++retries;
                    continue;
                }
                break;
            }
            if (qualifier->IsConnectionError(&e)) {
                GetPrompter()->Error({kMsgConnectionFailed},
                                     TErrorQualifier::FormatDBErrorDetails(&e));
                break;
            }
            // A cancelled login ends quietly as given up. An error of another kind is thrown on
            // and leaves g_openGivenUp false.
            if (BreakRequested) break;
            throw;
        }
    }
    g_openGivenUp = true;
    return nullptr;
}

bool OpenDatabaseGivenUp()
{
    return g_openGivenUp;
}

// ---- TSQLScript -------------------------------------------------------------------------------

LV_PUBLISHED(TSQLScript, TMyQuery)
{
    // The defaults repeat the initial values of the members, and for ParamCheck the value the
    // constructor sets; change both places together. Properties with a null setter are read-only
    // results.
    c.Redeclare("ParamCheck").Default(false);
    c.Prop("Lines", &Self::Lines, nullptr).Stored(false);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(false);
    c.Prop("AutoCommit", &Self::AutoCommit, &Self::SetAutoCommit).Default(true);
    c.Prop("SyntaxCheck", &Self::SyntaxCheck, &Self::SetSyntaxCheck).Default(true);
    c.Prop("MultiSession", &Self::MultiSession, &Self::SetMultiSession).Default(true);
    c.Prop("KeepConnection", &Self::KeepConnection, &Self::SetKeepConnection).Default(true);
    c.Prop("TransIsolation", &Self::TransIsolation, &Self::SetTransIsolation)
        .Default(tiReadCommitted);
    c.Prop("ExecTime", &Self::ExecTime, nullptr).Stored(false);
    c.Prop("TotalTime", &Self::TotalTime, nullptr).Stored(false);
    c.Prop("CompileTime", &Self::CompileTime, nullptr).Stored(false);
}

TSQLScript::TSQLScript(TComponent *owner)
    : TMyQuery(owner), m_runner(std::make_unique<TQuery>(nullptr))
{
    SetParamCheck(false);
}

TSQLScript::~TSQLScript()
{
    // Close comes first so that no data set still uses the database when closeDatabase looks at
    // its count. An exception must not leave a destructor, so a failing commit or close is dropped
    // here.
    try {
        // Open as a data set, it reads from a database of its private session: close first.
        Close();
        closeDatabase();
    } catch (const Exception &) {
        // Freeing the script ends its connection either way.
    }
    // The query goes before the session it was told to use.
    m_runner.reset();
    m_privateSession.reset();
}

// Without a private session only the flag changes. Otherwise the script's database is closed under
// the old setting, and its transaction ended, before the session and its remaining databases get
// the new one.
void TSQLScript::SetKeepConnection(bool value)
{
    m_keepConnection = value;
    if (!m_privateSession) return;
    closeDatabase();
    m_privateSession->SetKeepConnections(value);
    for (int i = 0; i < m_privateSession->DatabaseCount(); ++i)
        m_privateSession->Databases(i)->SetKeepConnection(value);
}

int TSQLScript::Parse()
{
    const QString text = SQL().Text();
    // An unchanged text is not split again, so the present items of Lines stay in use. The
    // counters below are reset in either case.
    if (text != m_splitText || m_lines.Count() == 0) {
        m_lines.Clear();
        m_lines.AddStrings(SplitSqlScript(text));
        m_splitText = text;
    }
    m_execTime = 0;
    m_compileTime = 0;
    m_errorCount = 0;
    return m_lines.Count();
}

bool TSQLScript::Prepare()
{
    Parse();
    if (!connect()) return false;
    // The check pass ends at the first error with an exception, which a silent run must not do, so
    // it is skipped there.
    if (!m_silent) checkPass();
    return m_database != nullptr && m_database->Connected();
}

// The script's own session name wins. An empty name without MultiSession means the default
// session; with it, a private session is made on first use and kept for later runs. Its name comes
// from a fresh UUID, so that scripts do not share one by accident.
QString TSQLScript::runSessionName()
{
    if (!SessionName().isEmpty() || !m_multiSession) return SessionName();
    if (!m_privateSession) {
        const QString name =
            QStringLiteral("SQL_") + StrCRC32Hex(QUuid::createUuid().toString(QUuid::WithBraces));
        m_privateSession = std::make_unique<TSession>(name);
        m_privateSession->SetKeepConnections(m_keepConnection);
        m_privateSession->Open();
    }
    return m_privateSession->SessionName();
}

// Can be called before every step, as it returns at once while the database is connected. The
// query gets the same session and database name as the open below, so that statements run on that
// connection.
bool TSQLScript::connect()
{
    if (m_database && m_database->Connected()) return true;
    m_database = nullptr;
    const QString sessionName = runSessionName();
    m_runner->SetSessionName(sessionName);
    m_runner->SetDatabaseName(DatabaseName());
    m_runner->SetParamCheck(ParamCheck());
    m_database = OpenDatabaseWithRetries(DatabaseName(), sessionName);
    if (!m_database) return false;
    // Set straight after the open, before startTransaction can be reached.
    m_database->SetTransIsolation(m_transIsolation);
    // The statements must not close it behind the script's back; closeDatabase closes it.
    if (m_database->Temporary()) m_database->SetKeepConnection(true);
    return true;
}

void TSQLScript::closeDatabase()
{
    TDatabase *db = m_database;
    if (!db) return;
    // Cleared before anything that can throw: ExecuteFrom calls this again while handling an
    // exception, and that second call must find nothing left to end.
    m_database = nullptr;
    // A transaction of someone else's (the data set whose cached updates an updater applies)
    // is theirs to end.
    const bool ownTransaction = m_ownTransaction;
    m_ownTransaction = false;
    if (ownTransaction && db->InTransaction()) {
        // One counted error is enough to roll back the whole transaction. A commit that fails
        // counts as an error itself and is thrown on.
        if (m_errorCount == 0) {
            try {
                db->Commit();
            } catch (const EDatabaseError &) {
                ++m_errorCount;
                throw;
            }
        } else {
            db->Rollback();
        }
    }
    // A database of the script's own making goes; one that others share, or that open data
    // sets use, stays connected.
    if (db->Temporary() && db->DataSetCount() == 0) {
        TSession *session = db->Session();
        db->Close();
        session->CloseDatabase(db);
    }
}

void TSQLScript::checkPass()
{
    for (int i = 0; i < m_lines.Count(); ++i) {
        const QString statement = m_lines.Strings(i);
        const QString word = statement.toLower();
        if (word == QLatin1String("reconnect")) continue;
        if (word == QLatin1String("check_on") || word == QLatin1String("check_off")) {
            // The directive writes the SyntaxCheck property itself, so the last one met stays in
            // force after the pass.
            m_syntaxCheck = word == QLatin1String("check_on");
            continue;
        }
        if (!m_syntaxCheck) continue;
        if (!connect()) Abort();
        // Noted before the statement is tried, so that CurrentIndex names the one that failed.
        m_current = i;
        QElapsedTimer timer;
        timer.start();
        try {
            // The statement is compiled but not executed. One that needs a table created earlier
            // in the same script can therefore fail here; check_off before it lets it through.
            m_runner->SetSQLText(statement);
            m_runner->Prepare();
            m_runner->UnPrepare();
        } catch (const EDatabaseError &e) {
            // Added here as well, because reportError does not return.
            m_compileTime += elapsedMs(timer);
            reportError(i, e);
        }
        m_compileTime += elapsedMs(timer);
    }
}

void TSQLScript::reportError(int index, const Exception &error)
{
    // The number is the 0-based index, the same as CurrentIndex, while the lines of the statement
    // are counted from 1 and right-aligned to five places.
    QStringList detail{QStringLiteral("Statement #%1").arg(index)};
    const QStringList lines = m_lines.Strings(index).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        detail << QStringLiteral("%1. %2").arg(i + 1, 5).arg(line);
    }
    GetPrompter()->Fail({kMsgPassThrough, error.Message()}, detail.join(QLatin1Char('\n')));
}

void TSQLScript::runStatement(int index)
{
    const QString statement = m_lines.Strings(index);
    const QString word = statement.toLower();
    if (word == QLatin1String("check_on") || word == QLatin1String("check_off")) return;
    if (word == QLatin1String("reconnect")) {
        // Ends the current transaction by the error count so far, then starts a new one where the
        // run uses one. Otherwise the next statement opens the database again through connect.
        closeDatabase();
        if (!m_autoCommit && m_keepConnection && connect()) startTransaction();
        return;
    }
    m_runner->SetSQLText(statement);
    // The text is set first, so the handler sees the statement and may still change it before it
    // runs.
    if (OnBeforeStatement) OnBeforeStatement(m_runner.get());
    if (!connect()) Abort();
    QElapsedTimer timer;
    timer.start();
    try {
        m_runner->ExecSQL();
    } catch (const EDatabaseError &e) {
        m_execTime += elapsedMs(timer);
        // Counted before the report throws, so that closeDatabase rolls back. A silent run returns
        // instead and goes on with the next statement, without the after event.
        ++m_errorCount;
        if (!m_silent) reportError(index, e);
        return;
    }
    m_execTime += elapsedMs(timer);
    if (OnAfterStatement) OnAfterStatement(m_runner.get());
    // With KeepConnection off each successful statement gives up its connection. The script starts
    // transactions only when KeepConnection is on, so none of its own is cut short here.
    if (!m_keepConnection) closeDatabase();
}

// An index of 0 or less runs the full preparation; a higher one only splits the text again if it
// changed, and skips the check pass. On an exception m_current keeps its value, which is what
// IsSuspended tests; a completed run sets it to -1.
void TSQLScript::ExecuteFrom(int index)
{
    try {
        if (index <= 0) {
            index = 0;
            if (!Prepare()) return;
        } else if (m_lines.Count() == 0 || SQL().Text() != m_splitText) {
            Parse();
        }
        if (!connect()) return;
        m_errorCount = 0;
        // A transaction already under way belongs to someone else, so the script neither starts
        // one nor marks it as its own.
        if (!m_autoCommit && m_keepConnection && !m_database->InTransaction()) startTransaction();
        for (int i = index; i < m_lines.Count(); ++i) {
            m_current = i;
            runStatement(i);
        }
    } catch (...) {
        closeDatabase();
        throw;
    }
    m_current = -1;
    closeDatabase();
}

void TSQLScript::startTransaction()
{
    m_database->StartTransaction();
    // Set only after the start succeeded, so a failed start leaves nothing to commit or roll back.
    m_ownTransaction = true;
}

void TSQLScript::DoBeforeOpen()
{
    if (!connect()) Abort();
    // The database was opened in the private session, so the data set must read there too. The
    // name is lent only when the script had none, which is why releaseDataSetOpen can restore an
    // empty one.
    if (SessionName().isEmpty() && m_multiSession && m_privateSession) {
        SetSessionName(m_privateSession->SessionName());
        m_sessionLent = true;
    }
    try {
        TMyQuery::DoBeforeOpen();
    } catch (...) {
        releaseDataSetOpen();
        throw;
    }
}

void TSQLScript::InternalClose()
{
    // The base class lets go of the data first; closeDatabase keeps a database that data sets
    // still use.
    TMyQuery::InternalClose();
    releaseDataSetOpen();
}

void TSQLScript::releaseDataSetOpen()
{
    if (m_sessionLent) {
        m_sessionLent = false;
        SetSessionName(QString());
    }
    // Dropping the ownership makes closeDatabase skip both commit and rollback.
    m_ownTransaction = false;
    closeDatabase();
}

bool TSQLScript::IsSuspended() const
{
    // A stop at index 0 does not count as suspended: going on from there would be the same as a
    // full run.
    return m_current > 0 && m_current < m_lines.Count();
}

bool TSQLScript::Resume(int index)
{
    if (!IsSuspended()) return false;
    ExecuteFrom(index > 0 ? index : m_current);
    return true;
}
