/*
 * Opens datasets over SQL connections or table files, and runs the statements behind tables,
 * queries, stored procedures and update objects. TDBDataSet::CreateCursor takes a database from
 * the session, registers the dataset with it and has the subclass's MakeCursor build the SQL
 * cursor; InternalClose gives these up again. TTable tries a table file cursor first and takes the
 * SQL path only when there is none. Work that needs no cursor, such as creating a table or
 * executing a statement, borrows a database through withDatabase. SQL text and the table,
 * procedure, database and session names can be set only while the dataset is closed.
 */
#include "platform/engine/dbtables.h"

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_cursor.h"
#include "platform/engine/stored_proc.h"
#include "platform/engine/table_file_dataset.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_guard.h"

namespace {

// Runs `work` on the named database, opened for it and closed again however `work` ends.
template <typename F>
void withDatabase(TSession *session, const QString &databaseName, F &&work)
{
    TDatabase *db = session->OpenDatabase(databaseName);
    TOnFailure close([&] { session->CloseDatabase(db); });
    work(db);
    // Dismissed before the normal close, so that an exception from CloseDatabase itself cannot
    // make the guard close the database a second time.
    close.Dismiss();
    session->CloseDatabase(db);
}

// The table of a SELECT that reads plain columns of one table (no joins, grouping,
// distinct rows, unions or expressions); empty for any other statement.
QString singleTableOf(const QString &sql)
{
    // Tokens: words, quoted names, texts, and single punctuation characters.
    QStringList tokens;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') ||
                                      sql[j] == QLatin1Char('$')))
                ++j;
            tokens << sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < sql.size() && sql[j] != c) ++j;
            // The quotes stay in the token, so a column written "FIRST" or a text 'from' never
            // matches the keywords compared below.
            tokens << sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            return {}; // comments: not worth reading around
        } else {
            // Other characters become one token each, so t.* gives three tokens: t, the dot and
            // the star.
            tokens << QString(c);
            ++i;
        }
    }
    const auto is = [&](qsizetype i, const char *word) {
        return i < tokens.size() &&
               tokens[i].compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    static const char *const refused[] = {"DISTINCT", "JOIN",      "GROUP",  "HAVING",
                                          "UNION",    "INTERSECT", "EXCEPT", "FIRST",
                                          "SKIP",     "WITH",      "PLAN",   "ROWS"};
    // A refused word counts wherever it stands unquoted, even as a column name. That errs towards
    // a read-only result, because an empty return makes TQuery::MakeCursor open the query
    // read-only.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        for (const char *w : refused)
            if (is(i, w)) return {};
    }
    if (!is(0, "SELECT")) return {};
    qsizetype i = 1;
    // The select list: [name.]name or [name.]* items.
    for (;;) {
        const auto isName = [&](qsizetype k) {
            return k < tokens.size() &&
                   (tokens[k][0].isLetter() || tokens[k][0] == QLatin1Char('_') ||
                    tokens[k][0] == QLatin1Char('"'));
        };
        // For t.name this steps over t and the dot, so the check below sees only the last part, a
        // name or a star.
        if (i + 2 < tokens.size() && isName(i) && tokens[i + 1] == QLatin1String(".")) i += 2;
        if (i < tokens.size() && (tokens[i] == QLatin1String("*") || (isName(i) && !is(i, "FROM"))))
            ++i;
        else
            return {};
        if (i < tokens.size() && tokens[i] == QLatin1String(","))
            ++i;
        else
            break;
    }
    // Expressions and column aliases end here. In SELECT COUNT(*) FROM t the loop accepts COUNT as
    // a name and stops at the bracket, which is not FROM, so the result is empty.
    if (!is(i, "FROM") || i + 1 >= tokens.size()) return {};
    QString table = tokens[i + 1];
    if (!table[0].isLetter() && table[0] != QLatin1Char('_') && table[0] != QLatin1Char('"'))
        return {};
    i += 2;
    // Whatever follows the table, other than WHERE, ORDER or a semicolon, is taken as an alias of
    // one token, with or without AS.
    if (i < tokens.size() && !is(i, "WHERE") && !is(i, "ORDER") &&
        tokens[i] != QLatin1String(";")) {
        if (is(i, "AS")) ++i;
        ++i; // an alias
    }
    // This also catches a list of tables. In FROM a, b the comma was stepped over as the alias,
    // and b then fails this test.
    if (i < tokens.size() && !is(i, "WHERE") && !is(i, "ORDER") && tokens[i] != QLatin1String(";"))
        return {};
    // Nothing after WHERE may bring in a second table.
    for (qsizetype k = i; k < tokens.size(); ++k) {
        if (is(k, "SELECT") || is(k, "FROM")) return {};
    }
    // A quoted name loses its quotes but keeps its letter case and inner spaces: "Order Items"
    // becomes Order Items.
    if (table.startsWith(QLatin1Char('"'))) table = table.mid(1, table.size() - 2);
    return table;
}

/// A master field's value as a parameter: date and time values are days (TDateTime) in the
/// rows, and go to the driver as dates and times, which it binds in its own date form (SQLite
/// keeps dates as text, where a number of days would match no row).
QVariant MasterParamValue(const TField *field)
{
    const QVariant value = field->Value();
    if (!value.isValid() || !IsDateTimeFieldType(field->DataType())) return value;
    const QDateTime dt = DateTimeToQDateTime(value.toDouble());
    switch (field->DataType()) {
        case ftDate:
            return dt.date();
        case ftTime:
            return dt.time();
        default:
            return dt;
    }
}

} // namespace

// --- TDBDataSet ---------------------------------------------------------------------------

TDBDataSet::TDBDataSet(TComponent *owner) : TCursorDataSet(owner) {}

LV_PUBLISHED(TDBDataSet, TCursorDataSet)
{
    // The stored name is published, not DatabaseName(), whose result may have been changed by
    // OnExpandDatabaseName.
    c.Prop("DatabaseName", &Self::StoredDatabaseName, &Self::SetDatabaseName);
    c.Prop("SessionName", &Self::SessionName, &Self::SetSessionName);
}

// The subclass parts are already destroyed at this point, so virtual calls made by Close reach no
// further down than this class; InternalClose below therefore must not depend on TTable, TQuery or
// TStoredProc.
TDBDataSet::~TDBDataSet()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw.
    }
}

void TDBDataSet::CheckClosed() const
{
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"), Name());
}

// The hook runs on every call and its result is not kept, so the same stored name can lead to
// different databases at different times.
QString TDBDataSet::DatabaseName() const
{
    return OnExpandDatabaseName ? OnExpandDatabaseName(m_databaseName) : m_databaseName;
}

void TDBDataSet::SetDatabaseName(const QString &name)
{
    CheckClosed();
    m_databaseName = name;
}

void TDBDataSet::SetSessionName(const QString &name)
{
    CheckClosed();
    m_sessionName = name;
}

// An empty session name means the current session at the time of the call. A name that is set but
// not found raises an error and does not fall back to the current session.
TSession *TDBDataSet::DBSession() const
{
    if (m_sessionName.isEmpty()) return Sessions().CurrentSession();
    TSession *s = Sessions().FindSession(m_sessionName);
    if (!s) DatabaseError(QStringLiteral("Session name missing: %1").arg(m_sessionName), Name());
    return s;
}

// The emptiness check looks at the stored name, before any expansion. The callback passed to
// RegisterDataSet closes this dataset, so a successful call has to be matched by both
// UnregisterDataSet and CloseDatabase, as in InternalClose.
TDatabase *TDBDataSet::OpenDatabase()
{
    if (m_databaseName.isEmpty())
        DatabaseError(QStringLiteral("Missing DatabaseName property"), Name());
    TDatabase *db = DBSession()->OpenDatabase(DatabaseName());
    db->RegisterDataSet(this, [this] { Close(); });
    return db;
}

std::unique_ptr<TCursor> TDBDataSet::CreateCursor()
{
    m_database = OpenDatabase();
    {
        // If MakeCursor throws, for instance on a missing table name or a bad statement, the
        // registration and the open database are given back and m_database is null again, as if
        // the open had never been tried.
        TOnFailure undo([&] {
            TDatabase *db = m_database;
            m_database = nullptr;
            db->UnregisterDataSet(this);
            DBSession()->CloseDatabase(db);
        });
        auto cur = MakeCursor(m_database);
        // m_sqlCursor only observes the cursor; ownership passes to the caller with the return
        // value. InternalClose has to clear it so that it does not outlive the cursor.
        m_sqlCursor = cur.get();
        return cur;
    }
}

// The base class closes first, while the database is still held. For a table file no database was
// taken, so m_database is null and the rest is skipped.
void TDBDataSet::InternalClose()
{
    TCursorDataSet::InternalClose();
    m_sqlCursor = nullptr;
    if (TDatabase *db = m_database) {
        // The member is cleared before the calls below, so if one of them leads back into this
        // method the database is not released twice.
        m_database = nullptr;
        db->UnregisterDataSet(this);
        // The session comes from the database itself, not from DBSession(), which looks it up by
        // name and raises an error when that name is no longer found.
        if (TSession *s = db->Session()) s->CloseDatabase(db);
    }
}

qint64 TDBDataSet::RowsReadFromDriver() const
{
    return m_sqlCursor ? m_sqlCursor->RowsReadFromDriver() : 0;
}

// --- TTable ---------------------------------------------------------------------------------

LV_DEFINE_ENUM(TTableType, ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII);

TTable::TTable(TComponent *owner) : TDBDataSet(owner) {}

LV_PUBLISHED(TTable, TDBDataSet)
{
    c.Prop("IndexFieldNames", &Self::IndexFieldNames, &Self::SetIndexFieldNames);
    c.Prop("IndexName", &Self::IndexName, &Self::SetIndexName);
    c.Prop("MasterFields", &Self::MasterFields, &Self::SetMasterFields);
    c.Prop("MasterSource", &Self::MasterSource, &Self::SetMasterSource);
    c.Prop("TableName", &Self::TableName, &Self::SetTableName);
    c.Prop("TableType", &Self::TableType, &Self::SetTableType).Default(ttDefault);
}

void TTable::SetTableName(const QString &name)
{
    CheckClosed();
    m_tableName = name;
}

// A null result from OpenTableFileCursor means the table is not a file, and the base class then
// opens it through the database connection.
std::unique_ptr<TCursor> TTable::CreateCursor()
{
    if (auto cursor = OpenTableFileCursor(*this)) return cursor;
    return TDBDataSet::CreateCursor();
}

std::unique_ptr<TSqlCursor> TTable::MakeCursor(TDatabase *database)
{
    if (m_tableName.isEmpty()) DatabaseError(QStringLiteral("Missing TableName property"), Name());
    return std::make_unique<TSqlCursor>(
        database->Connection(),
        TableSource(database->Connection()->Dialect(), m_tableName, {}, {}, {}, ReadOnly()));
}

// An open table exists by definition, so nothing is asked. Otherwise a file table exists when its
// family lists at least one file, and an SQL table when the connection reports it.
bool TTable::Exists()
{
    if (Active()) return true;
    if (const auto file = TableFileLocationOf(*this))
        return !GetTableFamily(file->Path, file->TableType).isEmpty();
    bool exists = false;
    withDatabase(DBSession(), DatabaseName(),
                 [&](TDatabase *db) { exists = SqlTableExists(db->Connection(), m_tableName); });
    return exists;
}

void TTable::CreateTable()
{
    CheckClosed();
    if (const auto file = TableFileLocationOf(*this)) return CreateTableFileFor(*this, *file);
    withDatabase(DBSession(), DatabaseName(), [&](TDatabase *db) {
        // Checked beforehand so that an existing table is reported as EDBEngineError with
        // ecKeyViolation and not as whatever error the driver would give.
        if (SqlTableExists(db->Connection(), m_tableName))
            throw EDBEngineError(ecKeyViolation,
                                 QStringLiteral("Table already exists: %1").arg(m_tableName));
        CreateSqlTable(db->Connection(), m_tableName, FieldDefs(), IndexDefs());
    });
}

void TTable::DeleteTable()
{
    CheckClosed();
    if (const auto file = TableFileLocationOf(*this)) {
        if (GetTableFamily(file->Path, file->TableType).isEmpty())
            throw EDBEngineError(ecTableNotFound,
                                 QStringLiteral("Table does not exist: %1").arg(m_tableName));
        return DeleteTableFamily(file->Path, file->TableType);
    }
    withDatabase(DBSession(), DatabaseName(),
                 [&](TDatabase *db) { DropSqlTable(db->Connection(), m_tableName); });
}

// Unlike CreateTable and DeleteTable this accepts an open table: it closes it, empties it and
// opens it again. If emptying throws, the table stays closed.
void TTable::EmptyTable()
{
    const bool wasOpen = Active();
    if (wasOpen) Close();
    if (const auto file = TableFileLocationOf(*this)) {
        EmptyTableFile(*file);
        if (wasOpen) Open();
        return;
    }
    withDatabase(DBSession(), DatabaseName(),
                 [&](TDatabase *db) { EmptySqlTable(db->Connection(), m_tableName); });
    if (wasOpen) Open();
}

// --- TQuery -----------------------------------------------------------------------------------

TQuery::TQuery(TComponent *owner) : TDBDataSet(owner) {}

LV_PUBLISHED(TQuery, TDBDataSet)
{
    c.Prop("DataSource", &Self::DataSource, &Self::SetDataSource);
    c.Prop("ParamCheck", &Self::ParamCheck, &Self::SetParamCheck).Default(true);
    c.Prop("RequestLive", &Self::RequestLive, &Self::SetRequestLive).Default(false);
    c.Prop("SQL", &Self::SQLList, &Self::SetSQLList);
    c.Prop("UniDirectional", &Self::UniDirectional, &Self::SetUniDirectional).Default(false);
}

void TQuery::SetDataSource(TDataSource *source)
{
    if (source == m_dataSource) return;
    if (m_dataSource) m_dataSource->RemoveFreeNotification(this);
    m_dataSource = source;
    // Asks the source to report its destruction, on which Notification clears the pointer. The old
    // source is dropped first, so only the current one is tracked.
    if (source) source->FreeNotification(this);
}

void TQuery::Notification(TComponent *component, TOperation operation)
{
    TDBDataSet::Notification(component, operation);
    if (operation == opRemove && component == m_dataSource) m_dataSource = nullptr;
}

void TQuery::SetSQLList(TStrings *value)
{
    SetSQLText(value ? value->Text() : QString());
}

void TQuery::DefineProperties(TFiler *filer)
{
    TDBDataSet::DefineProperties(filer);
    DefineParamData(filer, Params());
}

// Parsing at once brings the parameters in line with the new text, so a caller can set their
// values right after assigning the SQL.
void TQuery::SetSQLText(const QString &text)
{
    CheckClosed();
    m_sql.SetText(text);
    m_prepared = false;
    parse();
}

void TQuery::SetParamCheck(bool value)
{
    m_paramCheck = value;
    // With the cached text gone, the next parse() does its work again although the SQL itself has
    // not changed.
    m_parsedText.clear();
    m_parsedSql.clear();
}

// Brings m_parsedSql, m_params and m_markNames in line with the SQL text. The methods that use
// them call this first; it returns early while the text is the same, which also keeps parameter
// values already set.
void TQuery::parse()
{
    const QString text = m_sql.Text();
    if (text == m_parsedText && !m_parsedSql.isEmpty()) return;
    m_parsedText = text;
    if (!m_paramCheck) {
        m_params.Clear();
        m_parsedSql = text;
        // Without marks boundValues() returns an empty list, and the text goes to the driver
        // exactly as written.
        m_markNames.clear();
        return;
    }
    m_parsedSql = m_params.ParseSQL(text, true);
    m_markNames = ParseSqlParams(text).ParamNames;
}

TParams &TQuery::Params()
{
    parse();
    return m_params;
}

// Builds the values by position, one for each entry of m_markNames, so a name listed twice yields
// its value twice. A value bound by the program wins over the master's field; a parameter with
// neither passes its own unbound value.
QVariantList TQuery::boundValues()
{
    parse();
    TDataSet *master = m_dataSource ? m_dataSource->DataSet() : nullptr;
    QVariantList values;
    for (const QString &name : m_markNames) {
        TParam &p = m_params.ParamByName(name);
        // An unbound parameter named like a field of the master takes the master's value.
        if (!p.Bound() && master && master->Active()) {
            if (TField *f = master->FindField(name)) {
                values << MasterParamValue(f);
                continue;
            }
        }
        values << p.Value();
    }
    return values;
}

// The link runs through parameters and not through fields of this dataset, so detailFields stays
// empty. Parameters whose name matches no master field are left out.
void TQuery::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                 std::vector<TField *> &detailFields)
{
    masterFields.clear();
    detailFields.clear();
    TDataSet *master = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!master) return;
    TParams &params = Params();
    for (int i = 0; i < params.Count(); ++i)
        if (TField *f = master->FindField(params[i].Name())) masterFields.push_back(f);
}

void TQuery::Prepare()
{
    TDatabase *db = DBSession()->OpenDatabase(DatabaseName());
    parse();
    auto st = db->Connection()->Prepare(m_parsedSql); // checks the text now
    st.reset();
    m_prepared = true;
}

void TQuery::ExecSQL()
{
    CheckClosed();
    withDatabase(DBSession(), DatabaseName(), [&](TDatabase *db) {
        // Must come before m_parsedSql is read, because boundValues() is what brings it up to
        // date. MakeCursor keeps the same order.
        const QVariantList values = boundValues();
        m_rowsAffected = db->Connection()->ExecSql(m_parsedSql, values);
    });
}

std::unique_ptr<TSqlCursor> TQuery::MakeCursor(TDatabase *database)
{
    if (m_sql.Text().trimmed().isEmpty())
        DatabaseError(QStringLiteral("No SQL statement available"), Name());
    TSqlCursorSource src;
    src.Params = boundValues();
    src.Sql = m_parsedSql;
    // A live query of one table writes its rows back by the table's primary key; any other
    // query stays read-only.
    if (m_requestLive) src.UpdateTable = singleTableOf(m_parsedSql);
    src.ReadOnly = src.UpdateTable.isEmpty();
    return std::make_unique<TSqlCursor>(database->Connection(), src);
}

// --- TStoredProc --------------------------------------------------------------------------------

TStoredProc::TStoredProc(TComponent *owner) : TDBDataSet(owner) {}

LV_PUBLISHED(TStoredProc, TDBDataSet)
{
    c.Prop("StoredProcName", &Self::StoredProcName, &Self::SetStoredProcName);
}

void TStoredProc::DefineProperties(TFiler *filer)
{
    TDBDataSet::DefineProperties(filer);
    DefineParamData(filer, m_params);
}
TStoredProc::~TStoredProc() = default;

void TStoredProc::SetStoredProcName(const QString &name)
{
    CheckClosed();
    // A change of letter case alone names the same procedure, so the parameters and their values
    // are kept.
    if (name.compare(m_procName, Qt::CaseInsensitive) != 0) {
        m_params.Clear();
        m_prepared = false;
    }
    m_procName = name;
}

// Copies the parameters into a new call, lets the call prepare itself, then rebuilds m_params from
// it. Afterwards both lists have the same order and count, which ExecProc relies on when it copies
// results by index.
std::unique_ptr<TProcedureCall> TStoredProc::makeCall(TDatabase *database)
{
    auto call = std::make_unique<TProcedureCall>(database->Connection(), m_procName);
    for (int i = 0; i < m_params.Count(); ++i) {
        TParam &p = call->Params().CreateParam(m_params[i].DataType(), m_params[i].Name(),
                                               m_params[i].ParamType());
        if (m_params[i].Bound()) p.SetValue(m_params[i].Value());
    }
    call->Prepare();
    // Cleared only after Prepare has succeeded, so a failure there leaves the caller's parameters
    // and values untouched.
    m_params.Clear();
    for (int i = 0; i < call->Params().Count(); ++i) {
        const TParam &src = call->Params()[i];
        TParam &p = m_params.CreateParam(src.DataType(), src.Name(), src.ParamType());
        if (src.Bound()) p.SetValue(src.Value());
    }
    return call;
}

void TStoredProc::Prepare()
{
    if (m_procName.isEmpty()) DatabaseError(QStringLiteral("No stored procedure name"), Name());
    // The call itself is thrown away; what remains is the parameter list that makeCall wrote back
    // to m_params.
    withDatabase(DBSession(), DatabaseName(), [&](TDatabase *db) { makeCall(db); });
    m_prepared = true;
}

void TStoredProc::ExecProc()
{
    CheckClosed();
    if (m_procName.isEmpty()) DatabaseError(QStringLiteral("No stored procedure name"), Name());
    withDatabase(DBSession(), DatabaseName(), [&](TDatabase *db) {
        auto call = makeCall(db);
        call->ExecProc();
        for (int i = 0; i < call->Params().Count(); ++i) {
            const TParam &src = call->Params()[i];
            // Input parameters keep the value the caller gave; every other kind takes what the
            // procedure returned.
            if (src.ParamType() != ptInput) m_params[i].SetValue(src.Value());
        }
    });
}

std::unique_ptr<TSqlCursor> TStoredProc::MakeCursor(TDatabase *database)
{
    if (m_procName.isEmpty()) DatabaseError(QStringLiteral("No stored procedure name"), Name());
    auto call = makeCall(database);
    return std::make_unique<TSqlCursor>(database->Connection(), call->SelectSource());
}

// --- TUpdateSQL -----------------------------------------------------------------------------------

TUpdateSQL::TUpdateSQL(TComponent *owner) : TDataSetUpdateObject(owner) {}

LV_PUBLISHED(TUpdateSQL, TComponent)
{
    c.Prop("DeleteSQL", &Self::DeleteSQLList, &Self::SetDeleteSQLList);
    c.Prop("InsertSQL", &Self::InsertSQLList, &Self::SetInsertSQLList);
    c.Prop("ModifySQL", &Self::ModifySQLList, &Self::SetModifySQLList);
}

// Null empties the target. Assigning a list to itself is skipped, as Assign could clear the lines
// before copying them.
void TUpdateSQL::assignLines(TStringList &target, TStrings *value)
{
    if (!value)
        target.Clear();
    else if (value != &target)
        target.Assign(*value);
}

TStringList &TUpdateSQL::SQL(TUpdateKind kind)
{
    switch (kind) {
        case ukInsert:
            return m_insert;
        case ukDelete:
            return m_delete;
        default:
            return m_modify;
    }
}

// Runs the statement for one changed row, filling its parameters from the fields of the same name.
// The dataset must be a TDBDataSet that holds a database.
void TUpdateSQL::Apply(TDataSet *dataSet, TUpdateKind kind)
{
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    if (!db || !db->Database())
        DatabaseError(QStringLiteral("The update object needs an open database data set"));
    const TParsedSql parsed = ParseSqlParams(SQL(kind).Text());
    QVariantList values;
    for (const QString &name : parsed.ParamNames) {
        // The prefix is cut off before the lookup: OLD_ID reads the old value of field ID, while
        // ID reads its current one. Letter case does not matter.
        const bool old = name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
        TField *f = dataSet->FindField(old ? name.mid(4) : name);
        if (!f)
            DatabaseError(QStringLiteral("Field '%1' not found").arg(old ? name.mid(4) : name),
                          dataSet->Name());
        // A deleted row has no new values to offer, so its parameters take old values with or
        // without the prefix.
        values << (old || kind == ukDelete ? f->OldValue() : f->Value());
    }
    // No affected row counts as a failure, for example when the WHERE clause compares old values
    // that another user has since changed.
    if (db->Database()->Connection()->ExecSql(parsed.Sql, values) < 1)
        DatabaseError(QStringLiteral("Update failed"), dataSet->Name());
}
