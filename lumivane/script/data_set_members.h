#pragma once
// Script members of data sets and fields. The language reaches a data set through this
// adapter interface; data_set_binding.h binds it to the class library's TDataSet and TField,
// and a later part of the program may bind its own data set classes the same way.

#include "lumivane/script/script_object.h"

#include <QString>
#include <QStringList>
#include <vector>

class TScriptFieldBase;

/// A data set as the script language sees it. Operations throw the data layer's errors.
class TScriptDataSetBase : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TDataSet"); }
    bool InheritsFrom(const QString &className) const override;
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    TScriptObject *ChildObject(const QString &name) override;
    bool ForwardsUnknownMembers() const override { return false; }

    // ---- what the data layer supplies ------------------------------------------------------
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Edit() = 0;
    virtual void Insert() = 0;
    virtual void Post() = 0;
    virtual void Cancel() = 0;
    virtual void Delete() = 0;
    virtual void Refresh() = 0;
    /// Deletes every record, opening and closing the set when it was closed.
    virtual void DeleteAllRecords() = 0;
    /// The data set state as the ordinal of TDataSetState.
    virtual int State() const = 0;
    enum : int { kInactive = 0, kBrowse = 1, kEdit = 2, kInsert = 3 };
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool Modified() const = 0;
    virtual int RecordCount() const = 0;
    virtual void First() = 0;
    virtual void Prior() = 0;
    virtual void Next() = 0;
    virtual void Last() = 0;
    virtual void DisableControls() = 0;
    virtual void EnableControls() = 0;
    /// Locates a record by key fields (";"-separated) and values; options are
    /// loCaseInsensitive (0) and loPartialKey (1).
    virtual bool Locate(const QString &keyFields, const TScriptValue &values, bool caseInsensitive,
                        bool partialKey) = 0;
    virtual int FieldCount() const = 0;
    /// Field number n (0-based); nullptr when out of range.
    virtual TScriptFieldBase *Field(int n) = 0;
    /// The field of that name (any case); nullptr when absent.
    virtual TScriptFieldBase *FindField(const QString &name) = 0;

    // Client data sets only: transactions of the cursor. Others raise a script error.
    virtual void StartTransaction();
    virtual void EndTransaction(bool commit);

    // Queries, SQL scripts and stored procedures (false: the set is none of these).
    virtual bool IsQuery() const { return false; }
    virtual bool IsSqlScript() const { return false; }
    virtual bool IsStoredProc() const { return false; }
    virtual bool Prepare() { return false; }
    virtual TScriptValue Execute() { return TScriptValue(); }
    virtual bool Unprepare() { return false; }
    virtual int Parse() { return 0; }
    virtual bool Suspended() const { return false; }
    virtual bool Resume() { return false; }
    virtual bool Retrain() { return false; }
};

/// A field as the script language sees it.
class TScriptFieldBase : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TField"); }
    bool InheritsFrom(const QString &className) const override;
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool AssignMember(TGlue &glue, TExpression &node, const TScriptValue &value) override;

    virtual TScriptValue Value() const = 0;
    virtual void SetValue(const TScriptValue &value) = 0;
    /// The edit text ("text").
    virtual QString Text() const = 0;
    virtual void SetText(const QString &text) = 0;
    virtual QString DisplayText() const = 0;
    virtual bool IsNull() const = 0;
    virtual void Clear() = 0;
    virtual bool IsBlob() const = 0;
    virtual bool IsIndexField() const = 0;
    virtual bool Calculated() const = 0;
    virtual bool CanModify() const = 0;
    virtual int FieldNo() const = 0;
    /// Ordinal of TFieldType.
    virtual int DataType() const = 0;
    virtual TScriptDataSetBase *DataSet() const = 0;
    /// Cached-update values; unassigned where the set keeps none.
    virtual TScriptValue OldValue() const { return TScriptValue(); }
    virtual TScriptValue CurValue() const { return TScriptValue(); }
    virtual TScriptValue NewValue() const { return TScriptValue(); }
    virtual void SetNewValue(const TScriptValue &value) { SetValue(value); }
};
