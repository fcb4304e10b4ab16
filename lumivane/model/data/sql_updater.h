#pragma once
// TSQLUpdater: the update object of cached updates that applies a row's change by running a
// small SQL script (TSQLScript) whose parameters take the row's new values and, for names
// beginning with "OLD_", its old values.

#include "platform/db/dataset.h"
#include "platform/rtl/strings.h"

#include <memory>

class TSQLScript;

class TSQLUpdater : public TDataSetUpdateObject {
    LV_CLASS(TSQLUpdater)

public:
    explicit TSQLUpdater(TComponent *owner = nullptr);
    /// Detaches itself from the data set it serves when it is that data set's update object.
    ~TSQLUpdater() override;
    /// A new GUID's CRC-32 hex text when none was read.
    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;

    /// Writable only while the component is loading, reading or writing.
    QString GUID() const { return m_guid; }
    void SetGUID(const QString &value);
    /// The script of an update kind: modify 0, insert 1, delete 2.
    TStringList &SQL(TUpdateKind kind);
    TStrings *ModifySQL() const { return const_cast<TStringList *>(&m_sql[ukModify]); }
    void SetModifySQL(TStrings *value) { assign(ukModify, value); }
    TStrings *InsertSQL() const { return const_cast<TStringList *>(&m_sql[ukInsert]); }
    void SetInsertSQL(TStrings *value) { assign(ukInsert, value); }
    TStrings *DeleteSQL() const { return const_cast<TStringList *>(&m_sql[ukDelete]); }
    void SetDeleteSQL(TStrings *value) { assign(ukDelete, value); }

    /// Runs the kind's script for the data set's current row, in the data set's session and
    /// database when it is a database data set. Before each statement its parameters are
    /// bound: "OLD_<field>" to the field's old value, "<field>" to its new value (the old one
    /// for a deleted row); parameters without a field keep their value.
    void Apply(TDataSet *dataSet, TUpdateKind kind) override;
    /// The data set served last; null when none.
    TDataSet *DataSet() const { return m_dataSet; }
    /// The script that runs the statements.
    TSQLScript *Script() const { return m_script.get(); }

private:
    void assign(TUpdateKind kind, TStrings *value);
    void bindParams(TDataSet *dataSet, class TQuery *statement);

    QString m_guid;
    TStringList m_sql[3];
    std::unique_ptr<TSQLScript> m_script;
    TDataSet *m_dataSet = nullptr;
    TUpdateKind m_kind = ukModify;
};

/// The update object of a database data set: sets it (switching cached updates on), reads it,
/// and tests whether it is a TSQLUpdater.
void SetSQLUpdater(TDataSet *dataSet, TSQLUpdater *updater);
TSQLUpdater *GetSQLUpdater(TDataSet *dataSet);
bool HasSQLUpdater(TDataSet *dataSet);
