#pragma once
// The stored-procedure field: an integer field that runs a stored procedure of the database when
// a record is inserted (right after the insert when it is interactive, else just before the new
// record is posted). Its parameters are bound to fields of the record: inputs take the fields'
// values, outputs are written back into their fields, and an output bound to no field becomes
// the field's own value.

#include "lumivane/model/data/data_sets.h"
#include "platform/classes/collection.h"
#include "platform/db/fields.h"
#include "platform/engine/params.h"
#include "platform/rtl/exceptions.h"

#include <QString>
#include <QVariant>
#include <memory>

LV_DECLARE_EXCEPTION(EDBProcField, Exception);

class TDBProcField;

/// One parameter of the procedure, with the field of the record it is bound to.
class TProcParam : public TCollectionItem {
    LV_CLASS(TProcParam)

public:
    explicit TProcParam(TCollection *collection = nullptr);

    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType value) { m_dataType = value; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType value) { m_paramType = value; }
    /// The bound field: setting a display label stores that field's name (a text that is no
    /// label is stored as it stands, and so is everything while the field is being read).
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value);
    /// The value the last run gave an output parameter.
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant &value) { m_value = value; }

    QString DisplayName() const override { return m_name; }
    void Assign(TPersistent *source) override;

private:
    friend class TDBProcField;
    TDBProcField *OwnerField() const;

    QString m_name;
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptUnknown;
    QString m_fieldName;
    QVariant m_value;
};

/// The parameters of a stored-procedure field, in the procedure's order.
class TProcParams : public TOwnedCollection {
    LV_CLASS(TProcParams)

public:
    explicit TProcParams(TDBProcField *field = nullptr);
    TDBProcField *OwnerField() const { return m_field; }
    TProcParam *Params(int index) const { return static_cast<TProcParam *>(Items(index)); }
    TProcParam *AddParam(const QString &name, TFieldType dataType, TParamType paramType);
    /// The parameter of that name (any case), null when none.
    TProcParam *FindParam(const QString &name) const;

private:
    TDBProcField *m_field;
};

/// An integer field filled by a stored procedure when a record is inserted.
class TDBProcField : public TIntegerField, public IAutoValueField {
    LV_CLASS(TDBProcField)

public:
    explicit TDBProcField(TComponent *owner = nullptr);
    ~TDBProcField() override;

    /// Empty while the field follows its data set's database.
    QString DataBaseName() const;
    /// A new database (when not being read) drops the procedure and its parameters.
    void SetDataBaseName(const QString &value);
    QString ProcName() const;
    /// A new name (when not being read) reads the procedure's parameters into Params, each
    /// bound to no field yet.
    void SetProcName(const QString &value);
    TProcParams *Params() const { return m_params; }
    void SetParams(TProcParams *value);
    bool Interactive() const { return m_interactive; }

    /// The procedure the field runs.
    TMyStoredProc *StoredProc() const { return m_proc.get(); }
    /// Without a database of its own the procedure takes the data set's.
    void BindDatabase();
    /// The database renamed: unless the field follows its data set, a database named
    /// oldName (or any, for "*") becomes newName.
    void ReplaceDatabaseName(const QString &oldName, const QString &newName);
    bool FollowsDataSet() const { return m_follow; }

    void SetInteractive(bool value) override { m_interactive = value; }
    bool GetInteractive() const override { return m_interactive; }
    /// Runs the procedure for a record being inserted: right after the insert when the field
    /// is interactive, before the post otherwise. Edits of existing records never run it.
    void UpdateValue(bool afterInsert) override;
    void Loaded() override;

private:
    void ReadParamDescriptions();

    std::unique_ptr<TMyStoredProc> m_proc;
    TProcParams *m_params;
    bool m_follow = true;
    bool m_interactive = false;
};

/// Registers the classes above for reading streams.
void RegisterProcFieldClasses();
