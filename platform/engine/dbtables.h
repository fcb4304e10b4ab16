#pragma once
// The engine's data sets: TTable, TQuery and TStoredProc over a session's database, and the
// TUpdateSQL update object for cached updates. They read through the SQL cursor, so rows are
// fetched in blocks as they are shown. All are components that stream their published
// properties (RegisterEngineClasses); a data set streamed as active opens when loading ends.

#include "platform/db/cursor_dataset.h"
#include "platform/engine/params.h"
#include "platform/engine/table_ops.h"
#include "platform/rtl/strings.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class TDatabase;
class TDataSource;
class TSession;
class TSqlCursor;

/// A data set of a session's database, named by DatabaseName (an alias, a database's name or
/// a database file) and SessionName (empty: the default session).
class TDBDataSet : public TCursorDataSet {
    LV_CLASS(TDBDataSet)

public:
    explicit TDBDataSet(TComponent *owner = nullptr);
    ~TDBDataSet() override;

    /// The database the data set opens: the stored name, expanded by OnExpandDatabaseName when
    /// that is set.
    QString DatabaseName() const;
    /// The name as set and stored ("$DocPath$/data.sqlite" for a file beside its document).
    QString StoredDatabaseName() const { return m_databaseName; }
    /// Raises EDatabaseError while the data set is open.
    void SetDatabaseName(const QString &name);
    /// Turns a stored name written relative to the owner's document into the name the session
    /// opens; unset, names are taken as written.
    std::function<QString(const QString &)> OnExpandDatabaseName;
    QString SessionName() const { return m_sessionName; }
    void SetSessionName(const QString &name);
    /// The session the data set opens its database in.
    TSession *DBSession() const;
    /// The open database; nullptr while the data set is closed.
    TDatabase *Database() const { return m_database; }
    /// Rows read from the driver by the open cursor (for diagnostics and tests).
    qint64 RowsReadFromDriver() const;

protected:
    std::unique_ptr<TCursor> CreateCursor() override;
    void InternalClose() override;
    /// The cursor of the subclass over the open database's connection.
    virtual std::unique_ptr<TSqlCursor> MakeCursor(TDatabase *database) = 0;
    /// Opens (or finds) the database; the data set is registered with it until it closes.
    TDatabase *OpenDatabase();
    void CheckClosed() const;

private:
    QString m_databaseName;
    QString m_sessionName;
    TDatabase *m_database = nullptr;
    TSqlCursor *m_sqlCursor = nullptr;
};

enum TTableType : int { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };
LV_DECLARE_ENUM(TTableType);

/// A table of the database. The data set's own IndexFieldNames, MasterSource and
/// MasterFields order and link it; its key searches and ranges go to the engine where it
/// can take them.
class TTable : public TDBDataSet {
    LV_CLASS(TTable)

public:
    explicit TTable(TComponent *owner = nullptr);
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &name);
    TTableType TableType() const { return m_tableType; }
    void SetTableType(TTableType type) { m_tableType = type; }

    /// True when the table exists in the database.
    bool Exists();
    /// Creates the table from FieldDefs and IndexDefs; raises when it exists.
    void CreateTable();
    /// Drops the table (closed data set only).
    void DeleteTable();
    /// Deletes every row.
    void EmptyTable();

protected:
    /// A table of a folder database reads its file directly (table_file_dataset.h).
    std::unique_ptr<TCursor> CreateCursor() override;
    std::unique_ptr<TSqlCursor> MakeCursor(TDatabase *database) override;

private:
    QString m_tableName;
    TTableType m_tableType = ttDefault;
};

/// A query: SQL with ":name" parameters, bound from Params and, for parameters named like a
/// field of the master DataSource's data set, from that field.
class TQuery : public TDBDataSet {
    LV_CLASS(TQuery)

public:
    explicit TQuery(TComponent *owner = nullptr);
    TStringList &SQL() { return m_sql; }
    TStrings *SQLList() const { return const_cast<TStringList *>(&m_sql); }
    /// Takes the lines of `value` (null clears the text).
    void SetSQLList(TStrings *value);
    /// Replaces the text (parameters are read again; values of names that stay are kept).
    void SetSQLText(const QString &text);
    TParams &Params();
    TParam &ParamByName(const QString &name) { return Params().ParamByName(name); }
    TDataSource *DataSource() const { return m_dataSource; }
    /// The query forgets the source when it is destroyed.
    void SetDataSource(TDataSource *source);
    /// The master side of the link: the fields of DataSource's data set named like parameters,
    /// in parameter order. The detail side are parameters, so `detailFields` stays empty.
    void GetDetailLinkFields(std::vector<TField *> &masterFields,
                             std::vector<TField *> &detailFields) override;
    bool RequestLive() const { return m_requestLive; }
    void SetRequestLive(bool value) { m_requestLive = value; }
    /// Off: the text is sent as it stands, ":name" included (procedure bodies, scripts).
    bool ParamCheck() const { return m_paramCheck; }
    void SetParamCheck(bool value);
    bool UniDirectional() const { return m_uniDirectional; }
    void SetUniDirectional(bool value) { m_uniDirectional = value; }

    void Prepare();
    void UnPrepare() { m_prepared = false; }
    bool Prepared() const { return m_prepared; }
    /// Runs a statement that returns no rows; RowsAffected tells how many it changed.
    void ExecSQL();
    qint64 RowsAffected() const { return m_rowsAffected; }

protected:
    std::unique_ptr<TSqlCursor> MakeCursor(TDatabase *database) override;
    /// Streams the parameters as "ParamData".
    void DefineProperties(TFiler *filer) override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    QVariantList boundValues();
    void parse();

    TStringList m_sql;
    TParams m_params;
    QString m_parsedText;
    QString m_parsedSql;
    QStringList m_markNames;
    TDataSource *m_dataSource = nullptr;
    bool m_requestLive = false;
    bool m_paramCheck = true;
    bool m_uniDirectional = false;
    bool m_prepared = false;
    qint64 m_rowsAffected = -1;
};

class TProcedureCall;

/// A stored procedure: ExecProc runs it and fills its output parameters; opening the data
/// set reads the rows of a selectable procedure.
class TStoredProc : public TDBDataSet {
    LV_CLASS(TStoredProc)

public:
    explicit TStoredProc(TComponent *owner = nullptr);
    ~TStoredProc() override;
    QString StoredProcName() const { return m_procName; }
    void SetStoredProcName(const QString &name);
    TParams &Params() { return m_params; }
    TParam &ParamByName(const QString &name) { return m_params.ParamByName(name); }

    /// Reads the procedure's parameters from the database (values given before are kept).
    void Prepare();
    void UnPrepare() { m_prepared = false; }
    bool Prepared() const { return m_prepared; }
    void ExecProc();

protected:
    std::unique_ptr<TSqlCursor> MakeCursor(TDatabase *database) override;
    /// Streams the parameters as "ParamData".
    void DefineProperties(TFiler *filer) override;

private:
    std::unique_ptr<TProcedureCall> makeCall(TDatabase *database);

    QString m_procName;
    TParams m_params;
    bool m_prepared = false;
};

/// The update object of cached updates: one SQL text per update kind whose ":name"
/// parameters take the record's new values and ":OLD_name" its old values.
class TUpdateSQL : public TDataSetUpdateObject {
    LV_CLASS(TUpdateSQL)

public:
    explicit TUpdateSQL(TComponent *owner = nullptr);
    TStringList &ModifySQL() { return m_modify; }
    TStringList &InsertSQL() { return m_insert; }
    TStringList &DeleteSQL() { return m_delete; }
    TStrings *ModifySQLList() const { return const_cast<TStringList *>(&m_modify); }
    void SetModifySQLList(TStrings *value) { assignLines(m_modify, value); }
    TStrings *InsertSQLList() const { return const_cast<TStringList *>(&m_insert); }
    void SetInsertSQLList(TStrings *value) { assignLines(m_insert, value); }
    TStrings *DeleteSQLList() const { return const_cast<TStringList *>(&m_delete); }
    void SetDeleteSQLList(TStrings *value) { assignLines(m_delete, value); }
    TStringList &SQL(TUpdateKind kind);
    /// Runs the kind's text for the data set's current record in its database; raises
    /// EDatabaseError when the data set is not a database data set or the text changed no row.
    void Apply(TDataSet *dataSet, TUpdateKind kind) override;

private:
    static void assignLines(TStringList &target, TStrings *value);

    TStringList m_modify;
    TStringList m_insert;
    TStringList m_delete;
};
