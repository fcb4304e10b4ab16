#pragma once
// The program's own data set classes over the engine and the class-independent operations the
// rest of the program calls on any data set.
//
// Every data set a bus owns is one of these classes (or a client data set). They fix a few
// defaults (calculated fields are not computed automatically, filters ignore case), keep open
// state, filters, field definitions and cached-update settings out of the bus file (the data
// node keeps those), tell the owner about field changes before a value is written, let fields
// fill themselves after an insert or before a post (IAutoValueField), and tolerate the engine's
// record-synchronisation error unless the debug options ask for it.

#include "platform/db/data_source.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class TSession;
class TFieldDefs;
class EDBEngineError;

// ---- debugging switches -----------------------------------------------------------------------

enum TDebugMessage : int { MDSyncError, OldValError };
LV_DECLARE_ENUM(TDebugMessage);
LV_DECLARE_SET(TDebugMessages, TDebugMessage);

/// The program-wide debugging switches. MDSyncError: record-synchronisation errors are raised
/// instead of being swallowed. OldValError has no effect. Not saved by the program.
class TDebugger : public TComponent {
    LV_CLASS(TDebugger)

public:
    explicit TDebugger(TComponent *owner = nullptr) : TComponent(owner) {}
    TDebugMessages Messages() const { return m_messages; }
    void SetMessages(TDebugMessages value) { m_messages = value; }

private:
    TDebugMessages m_messages;
};

/// The program's one debugger, made on first use and kept until the program ends.
TDebugger *Debugger();

// ---- auto-value fields ---------------------------------------------------------------------------

/// A field that fills its own value: after a record was inserted (AfterInsert true) or before a
/// record is posted (false).
class IAutoValueField {
public:
    /// The interface identifier the program's interface tables know it by.
    static constexpr const char *IID = "{299B4F27-DA57-4164-8945-1721CBA197DC}";
    virtual ~IAutoValueField() { s_count.fetch_sub(1, std::memory_order_relaxed); }
    virtual void SetInteractive(bool value) = 0;
    virtual void UpdateValue(bool afterInsert) = 0;
    virtual bool GetInteractive() const = 0;
    bool Interactive() const { return GetInteractive(); }
    /// Whether any such field exists now.
    static bool AnyExists() { return s_count.load(std::memory_order_relaxed) > 0; }

protected:
    IAutoValueField() { s_count.fetch_add(1, std::memory_order_relaxed); }
    IAutoValueField(const IAutoValueField &) : IAutoValueField() {}
    IAutoValueField &operator=(const IAutoValueField &) = default;

private:
    static inline std::atomic<int> s_count{0};
};

/// Calls UpdateValue(afterInsert) on every field of the data set, in field order, that
/// implements IAutoValueField.
void NotifyAutoValueFields(TDataSet *dataSet, bool afterInsert);

/// True for the engine's record-synchronisation error (a posted or fetched record that cannot
/// be found again), the error the program's tables swallow.
bool IsRecordSyncError(const EDBEngineError &error);

// ---- sessions, databases, data sources ------------------------------------------------------------

/// Engine sessions by name for buses and scripts.
class TDBSession : public TComponent {
    LV_CLASS(TDBSession)

public:
    explicit TDBSession(TComponent *owner = nullptr) : TComponent(owner) {}
    /// The session of that name, made when there is none, and active.
    static TSession *OpenSession(const QString &name);
};

/// A database component whose connection state and session are never streamed: a bus reopens
/// its databases in its own session.
class TMyDatabase : public TDatabase {
    LV_CLASS(TMyDatabase)

public:
    explicit TMyDatabase(TComponent *owner = nullptr) : TDatabase(owner) {}
};

/// The data source of every data source the model and the views make.
class TMyDataSource : public TDataSource {
    LV_CLASS(TMyDataSource)

public:
    explicit TMyDataSource(TComponent *owner = nullptr) : TDataSource(owner) {}
};

/// Told before a field's new value is written (the owner records the old value for undo); an
/// exception leaves the field unchanged.
using TFieldDataChangeEvent = std::function<void(TField *field)>;

// ---- tables, queries, stored procedures ------------------------------------------------------------

/// A table of the program. Calculated fields are not computed automatically and filters ignore
/// case unless told otherwise.
class TMyTable : public TTable {
    LV_CLASS(TMyTable)

public:
    explicit TMyTable(TComponent *owner = nullptr);
    ~TMyTable() override;

    /// Refreshes the table and re-reads every record shown by attached controls, with controls
    /// disabled; the current record is kept (also when the refresh fails).
    void RefreshBuffers();
    /// True when TableName is set and either DatabaseName is set or TableName has a folder.
    bool HasTableName() const;

    TFieldDataChangeEvent OnFieldDataChange;

    /// The definitions as a published (never stored) property.
    TFieldDefs *FieldDefsProp() const { return const_cast<TFieldDefs *>(&m_fieldDefs); }
    void SetFieldDefsProp(TFieldDefs *value);

    void GetDetailLinkFields(std::vector<TField *> &masterFields,
                             std::vector<TField *> &detailFields) override;

protected:
    void DoAfterInsert() override;
    void DoBeforePost() override;
    void SetFieldData(TField *field, const QVariant &value) override;
    void DoOnCalcFields() override;
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void InternalClose() override;
    bool GetCanModify() const override;
    void WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                      QByteArray &rowKey) override;
    bool FetchMore() override;

private:
    void MoveCalculatedFields();
    void RestoreMovedFields();

    // Calculated fields moved to the end for the open, at their old indexes (null elsewhere).
    std::vector<TField *> m_movedFields;
};

/// A query of the program.
class TMyQuery : public TQuery {
    LV_CLASS(TMyQuery)

public:
    explicit TMyQuery(TComponent *owner = nullptr);

    /// Gives each parameter named like a master link field of `source` that field's current
    /// value (used when a query is copied from a detail data set).
    void SetParamsFromMaster(TDataSet *source);
    /// True when the SQL text, trimmed, is longer than two characters.
    bool HasSQL() const;

    TFieldDataChangeEvent OnFieldDataChange;

    TFieldDefs *FieldDefsProp() const { return const_cast<TFieldDefs *>(&m_fieldDefs); }
    void SetFieldDefsProp(TFieldDefs *value);

protected:
    void DoAfterInsert() override;
    void DoBeforePost() override;
    void SetFieldData(TField *field, const QVariant &value) override;
    void DoOnCalcFields() override;
};

/// A stored procedure of the program.
class TMyStoredProc : public TStoredProc {
    LV_CLASS(TMyStoredProc)

public:
    explicit TMyStoredProc(TComponent *owner = nullptr);

    /// Un-prepares and prepares the procedure again (its parameters are read anew) and
    /// remembers that it was prepared here.
    void Retrain();
    /// Runs the procedure; when Retrain prepared it, it is un-prepared afterwards (also when
    /// running fails).
    void Execute();
    bool PreparedHere() const { return m_preparedHere; }

    TFieldDefs *FieldDefsProp() const { return const_cast<TFieldDefs *>(&m_fieldDefs); }
    void SetFieldDefsProp(TFieldDefs *value);

protected:
    void DoOnCalcFields() override;

private:
    bool m_preparedHere = false;
};

/// Registers the classes above for reading streams.
void RegisterDataSetClasses();

// ---- operations on any data set ----------------------------------------------------------------------
// A database data set is a TDBDataSet; a client table is a TClientDataSet.

QString GetDataSetDatabaseName(TDataSet *dataSet);
/// MasterSource of a table or client data set, DataSource of a query; nullptr otherwise.
TDataSource *GetMasterSource(TDataSet *dataSet);
void SetMasterSource(TDataSet *dataSet, TDataSource *source);
TDataSet *GetMasterDataSet(TDataSet *dataSet);
/// A table's ReadOnly, a query's not RequestLive, a client table's ReadOnly (also true under a
/// read-only parent); true for any other class.
bool IsReadOnlyDataSet(TDataSet *dataSet);
/// Sets what IsReadOnlyDataSet reads; making a nested client table writable makes its parents
/// writable first.
void SetReadOnlyDataSet(TDataSet *dataSet, bool value);
bool IsBDEDataSet(TDataSet *dataSet);
bool IsNestedClientTable(TDataSet *dataSet);
bool IsClientTable(TDataSet *dataSet);
/// True for a client table or a TMyTable that is not a text table: those are refreshed in place,
/// every other data set is closed and opened again.
bool CanRefreshInPlace(TDataSet *dataSet);
/// Reads every row without moving the shown position.
void FetchAllRecords(TDataSet *dataSet);
/// The data set names something it can open (a table, SQL text, a procedure, a file).
bool HasSource(TDataSet *dataSet);
/// A database data set's OnUpdateRecord; nothing for others.
void SetUpdateRecordHandler(TDataSet *dataSet, const TUpdateRecordEvent &handler);
/// Copies the update handler and a copy of the update object, then the cached-update switch.
void CopyUpdateSettings(TDataSet *source, TDataSet *target);
bool CachedUpdatesActive(TDataSet *dataSet);
void SetDataSetCachedUpdates(TDataSet *dataSet, bool value);
bool HasPendingUpdates(TDataSet *dataSet);
/// Applies cached updates, inside a transaction of the database when `transact`; a failure is
/// rolled back and raised again.
void ApplyWithTransaction(TDataSet *dataSet, bool transact);
void CancelPendingUpdates(TDataSet *dataSet);
void CommitPendingUpdates(TDataSet *dataSet);
/// When there are pending updates: applies and commits them; an open provider transaction is
/// always ended without committing.
void ApplyPendingUpdates(TDataSet *dataSet, bool transact);
/// A bare name keeps the folder of the current table name; a name with a folder replaces it.
void SetTableNameKeepingFolder(TComponent *dataSet, const QString &name);
/// A table named with a folder moves to the new folder keeping its file name; otherwise the
/// database name is replaced.
void SetDatabaseNameKeepingFile(TComponent *dataSet, const QString &name);
void ProviderStartTransaction(TDataSet *dataSet);
void ProviderEndTransaction(TDataSet *dataSet, bool commit);
