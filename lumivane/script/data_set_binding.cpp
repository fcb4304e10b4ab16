/*
 * Lets scripts work on data sets, fields and statement parameters by forwarding calls to the class
 * library object behind each wrapper and converting values on the way in and out. A data set
 * wrapper reaches its fields through ScriptObjectOf, and a field finds its data set the same way,
 * so neither stores a pointer to the other's wrapper. Parameter wrappers keep just the list and a
 * position. The kind of data set is settled once at construction, and the statement calls branch
 * on it. The factories at the end decide whether the script object owns the data set or merely
 * refers to it.
 */
#include "lumivane/script/data_set_binding.h"

#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/data_set_members.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/param_members.h"
#include "lumivane/script/platform_object.h"
#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/params.h"
#include "platform/rtl/scope_guard.h"

#include <limits>

namespace {

// Counts that fit 32 bits become a plain int, those outside that range a 64-bit value: 2147483647
// stays an int, 2147483648 does not.
TScriptValue CountValue(qint64 n)
{
    if (n >= std::numeric_limits<std::int32_t>::min() &&
        n <= std::numeric_limits<std::int32_t>::max())
        return TScriptValue(static_cast<int>(n));
    return TScriptValue(static_cast<std::int64_t>(n));
}

// ---- fields -------------------------------------------------------------------------------

class TScriptBoundField : public TScriptPlatformObject<TField, TScriptFieldBase> {
public:
    explicit TScriptBoundField(TField *field) : TScriptPlatformObject(field, field) {}

    TScriptValue Value() const override { return FromField(Object()->Value()); }
    void SetValue(const TScriptValue &value) override
    {
        // An array arrives as a list; an object reference raises EScriptError in the conversion,
        // so the field keeps its value.
        Object()->SetValue(ScriptToQVariant(value));
    }
    QString Text() const override { return Object()->Text(); }
    void SetText(const QString &text) override { Object()->SetText(text); }
    QString DisplayText() const override { return Object()->DisplayText(); }
    bool IsNull() const override { return Object()->IsNull(); }
    void Clear() override { Object()->Clear(); }
    bool IsBlob() const override { return Object()->IsBlob(); }
    bool IsIndexField() const override { return Object()->IsIndexField(); }
    bool Calculated() const override { return Object()->Calculated(); }
    bool CanModify() const override { return Object()->CanModify(); }
    int FieldNo() const override { return Object()->FieldNo(); }
    int DataType() const override { return static_cast<int>(Object()->DataType()); }
    TScriptDataSetBase *DataSet() const override
    {
        // The cast passes a null result on, so a field without a data set answers nullptr.
        return dynamic_cast<TScriptDataSetBase *>(ScriptObjectOf(Object()->DataSet()));
    }
    TScriptValue OldValue() const override { return FromField(Object()->OldValue()); }
    TScriptValue CurValue() const override { return FromField(Object()->CurValue()); }
    TScriptValue NewValue() const override { return FromField(Object()->NewValue()); }

private:
    // Shared by the current, old and new value readers. The field's type decides whether a double
    // is marked as a date-time; without the flag a date field would reach the script as a bare
    // number.
    TScriptValue FromField(const QVariant &value) const
    {
        return ScriptFromQVariant(value, IsDateTimeFieldType(Object()->DataType()));
    }
};

// ---- query and stored procedure parameters ----------------------------------------------

// A parameter of a query or stored procedure, by position: the list is rebuilt when the
// statement changes, so the parameter is looked up again at every use.
class TScriptEngineParam : public TScriptParamBase {
public:
    TScriptEngineParam(TParams *list, int index) : m_list(list), m_index(index) {}
    QString Name() const override { return Param().Name(); }
    TScriptValue Value() const override
    {
        const TParam &p = Param();
        return ScriptFromQVariant(p.Value(), IsDateTimeFieldType(p.DataType()));
    }
    void SetValue(const TScriptValue &value) override { Param().SetValue(ScriptToQVariant(value)); }
    bool Bound() const override { return Param().Bound(); }
    void SetBound(bool bound) override { Param().SetBound(bound); }
    int Index() const override { return m_index; }

private:
    // The check guards against a list that has shrunk: index 2 with two parameters left raises
    // "Parameter 2 no longer exists". If the rebuilt list is long enough, the wrapper silently
    // stands for whatever parameter now has that position.
    TParam &Param() const
    {
        if (m_index >= m_list->Count())
            throw EScriptError(QStringLiteral("Parameter %1 no longer exists").arg(m_index));
        return m_list->Items(m_index);
    }

    TParams *m_list;
    int m_index;
};

// Neither this object nor its items own the TParams, so the list must outlive them. Items are
// handed out as raw pointers that stay valid as long as this object does, because m_items only
// grows.
class TScriptEngineParams : public TScriptParamsBase {
public:
    explicit TScriptEngineParams(TParams *list) : m_list(list) {}
    TObject *PlatformObject() const override { return m_list; }
    int Count() const override { return m_list->Count(); }
    TScriptParamBase *Item(int n) override
    {
        if (n < 0 || n >= m_list->Count()) return nullptr;
        // Fills the cache up to n so that a wrapper's place in m_items equals its parameter index:
        // asking for item 2 first makes 0, 1 and 2. Holding them by unique_ptr keeps their
        // addresses when the vector reallocates.
        while (static_cast<int>(m_items.size()) <= n)
            m_items.push_back(
                std::make_unique<TScriptEngineParam>(m_list, static_cast<int>(m_items.size())));
        return m_items[static_cast<size_t>(n)].get();
    }
    TScriptParamBase *AddParam() override
    {
        // The parameter starts without a name or a known type. It is expected at the end of the
        // list: with two present the count becomes 3 and Item(2) is returned.
        m_list->CreateParam(ftUnknown, QString(), ptInput);
        return Item(m_list->Count() - 1);
    }
    void DeleteParam(int) override
    {
        throw EScriptError(QStringLiteral("The parameters of a statement follow its text"));
    }
    // The cached wrappers stay, so pointers handed out earlier do not dangle; using one raises the
    // error from Param() until the list is long enough again.
    void ClearParams() override { m_list->Clear(); }

private:
    TParams *m_list;
    std::vector<std::unique_ptr<TScriptEngineParam>> m_items;
};

// ---- data sets ----------------------------------------------------------------------------

class TScriptBoundDataSet : public TScriptPlatformObject<TDataSet, TScriptDataSetBase> {
public:
    // Each cast gives nullptr when the data set is not of that class, and these pointers are the
    // test for its kind from here on. All three are null for a data set that is none of them.
    explicit TScriptBoundDataSet(TDataSet *dataSet)
        : TScriptPlatformObject(dataSet, dataSet), m_query(dynamic_cast<TQuery *>(dataSet)),
          m_proc(dynamic_cast<TStoredProc *>(dataSet)),
          m_script(dynamic_cast<TSQLScript *>(dataSet))
    {}
    // The children of a data set are its fields, not its owned components.
    TScriptObject *ChildObject(const QString &name) override
    {
        return TScriptDataSetBase::ChildObject(name);
    }

    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        // The parameters of queries and stored procedures, which stream as hidden data and so
        // are no published property; the rest comes through the published-property step.
        if ((m_query || m_proc) && node.NameIs(QStringLiteral("params")))
            return HeldObject(glue, node, m_query ? &m_query->Params() : &m_proc->Params(), out);
        return TScriptDataSetBase::EvalMember(glue, node, out);
    }

    // The object, or with an argument its line or item, as for a published object property.
    bool HeldObject(TGlue &glue, TExpression &node, TObject *object, TScriptValue &out)
    {
        // The data set is passed as holder because the object need not be a component: without a
        // holder such an object would come out as nil.
        out = ScriptRefOf(object, Object());
        if (node.ArgCount() == 0) return true;
        const TScriptValue held = out;
        TScriptValue index;
        node.EvalArg(0, index);
        // Resolved after the argument has been evaluated, so an object dropped in the meantime
        // ends in the error below and not in a dangling pointer.
        TScriptObject *indexed = ScriptHandles::Resolve(held.AsHandle());
        if (!indexed || !indexed->IndexValue(glue, index, out))
            throw EScriptError(QStringLiteral("%1 cannot be indexed").arg(node.Name()));
        return true;
    }

    void Open() override { Object()->Open(); }
    void Close() override { Object()->Close(); }
    void Edit() override { Object()->Edit(); }
    void Insert() override { Object()->Insert(); }
    void Post() override { Object()->Post(); }
    void Cancel() override { Object()->Cancel(); }
    void Delete() override { Object()->Delete(); }
    void Refresh() override { Object()->Refresh(); }
    void DeleteAllRecords() override
    {
        TDataSet *set = Object();
        const bool wasActive = set->Active();
        if (!wasActive) set->Open();
        set->DisableControls();
        {
            // Covers the exception path only; the normal path enables the controls after the
            // block. DisableControls must be matched exactly once either way.
            TOnFailure undo([&] { set->EnableControls(); });
            set->First();
            int left = set->RecordCount();
            while (!set->IsEmpty()) {
                set->Delete();
                const int now = set->RecordCount();
                // Each deletion has to lower the count, or the loop might never end. Three records
                // go 3, 2, 1, 0; if the count is still 3 after the first Delete, the error is
                // raised.
                if (now >= left)
                    throw EScriptError(
                        QStringLiteral("The records of %1 cannot be deleted").arg(set->Name()));
                left = now;
            }
        }
        set->EnableControls();
        if (!wasActive) set->Close();
    }
    int State() const override { return static_cast<int>(Object()->State()); }
    bool Bof() const override { return Object()->Bof(); }
    bool Eof() const override { return Object()->Eof(); }
    bool IsEmpty() const override { return Object()->IsEmpty(); }
    bool Modified() const override { return Object()->Modified(); }
    int RecordCount() const override { return Object()->RecordCount(); }
    void First() override { Object()->First(); }
    void Prior() override { Object()->Prior(); }
    void Next() override { Object()->Next(); }
    void Last() override { Object()->Last(); }
    void DisableControls() override { Object()->DisableControls(); }
    void EnableControls() override { Object()->EnableControls(); }
    bool Locate(const QString &keyFields, const TScriptValue &values, bool caseInsensitive,
                bool partialKey) override
    {
        TLocateOptions options;
        if (caseInsensitive) options.Include(loCaseInsensitive);
        if (partialKey) options.Include(loPartialKey);
        // To search several key fields a script passes an array, which the conversion turns into a
        // list of values.
        return Object()->Locate(keyFields, ScriptToQVariant(values), options);
    }
    int FieldCount() const override { return Object()->FieldCount(); }
    TScriptFieldBase *Field(int n) override
    {
        // An index out of range answers nullptr and does not reach the field list.
        if (n < 0 || n >= Object()->FieldCount()) return nullptr;
        return dynamic_cast<TScriptFieldBase *>(ScriptObjectOf(Object()->Fields().Fields(n)));
    }
    TScriptFieldBase *FindField(const QString &name) override
    {
        return dynamic_cast<TScriptFieldBase *>(ScriptObjectOf(Object()->FindField(name)));
    }

    void StartTransaction() override
    {
        if (!dynamic_cast<TClientDataSet *>(Object())) TScriptDataSetBase::StartTransaction();
        // Starts are not counted: a second start within a running transaction does nothing, and
        // the first EndTransaction finishes it. An end without a transaction is likewise ignored
        // here.
        if (!Object()->PSInTransaction()) Object()->PSStartTransaction();
    }
    void EndTransaction(bool commit) override
    {
        if (!dynamic_cast<TClientDataSet *>(Object())) TScriptDataSetBase::EndTransaction(commit);
        if (Object()->PSInTransaction()) Object()->PSEndTransaction(commit);
    }

    bool IsQuery() const override { return m_query != nullptr; }
    bool IsSqlScript() const override { return m_script != nullptr; }
    bool IsStoredProc() const override { return m_proc != nullptr; }
    // Parse, Suspended and Resume use m_script unchecked, so call them only when IsSqlScript() is
    // true.
    int Parse() override { return m_script->Parse(); }
    bool Suspended() const override { return m_script->IsSuspended(); }
    bool Resume() override { return m_script->Resume(); }
    // Requires a query or a stored procedure, as m_proc is used unchecked once m_query is null.
    // The answer is the state read back afterwards, not merely that the call returned.
    bool Prepare() override
    {
        if (m_query) {
            m_query->Prepare();
            return m_query->Prepared();
        }
        m_proc->Prepare();
        return m_proc->Prepared();
    }
    // A query answers the number of rows affected, the other kinds true. A script starts again
    // from its beginning, unlike Resume. The data set must be one of the three kinds, since the
    // last branch takes m_proc for granted.
    TScriptValue Execute() override
    {
        if (m_script) {
            m_script->ExecuteFrom(0);
            return TScriptValue(true);
        }
        if (m_query) {
            m_query->ExecSQL();
            return CountValue(m_query->RowsAffected());
        }
        if (auto *mine = dynamic_cast<TMyStoredProc *>(m_proc))
            mine->Execute();
        else
            m_proc->ExecProc();
        return TScriptValue(true);
    }
    // True means that the statement is no longer prepared, the reverse of the flag Prepare
    // answers.
    bool Unprepare() override
    {
        if (m_query) {
            m_query->UnPrepare();
            return !m_query->Prepared();
        }
        m_proc->UnPrepare();
        return !m_proc->Prepared();
    }
    // Requires IsStoredProc(); there is no branch for queries or scripts.
    bool Retrain() override
    {
        // Preparing a stored procedure reads its parameters from the database again.
        if (auto *mine = dynamic_cast<TMyStoredProc *>(m_proc))
            mine->Retrain();
        else
            m_proc->Prepare();
        return m_proc->Prepared();
    }

private:
    TQuery *m_query;
    TStoredProc *m_proc;
    TSQLScript *m_script;
};

// A data set the script object owns (the services a script context makes for itself).
class TScriptOwnedDataSet : public TScriptBoundDataSet {
public:
    // The base is initialised before the member, so get() reads the pointer while the argument
    // still holds it; the move comes afterwards.
    explicit TScriptOwnedDataSet(std::unique_ptr<TDataSet> dataSet)
        : TScriptBoundDataSet(dataSet.get()), m_owned(std::move(dataSet))
    {}

private:
    // Destroyed before the base part, so the data set is already gone when the base destructors
    // run.
    std::unique_ptr<TDataSet> m_owned;
};

} // namespace

// Takes ownership: the data set is freed together with the script object.
std::unique_ptr<TScriptObject> MakeOwnedDataSetScriptObject(std::unique_ptr<TDataSet> dataSet)
{
    return std::make_unique<TScriptOwnedDataSet>(std::move(dataSet));
}

// Takes no ownership; whoever holds the data set remains responsible for freeing it.
std::unique_ptr<TScriptObject> MakeDataSetScriptObject(TDataSet *dataSet)
{
    return std::make_unique<TScriptBoundDataSet>(dataSet);
}

std::unique_ptr<TScriptObject> MakeFieldScriptObject(TField *field)
{
    return std::make_unique<TScriptBoundField>(field);
}

// The list stays with its statement and is only referred to, by this object and by each parameter
// it hands out.
std::unique_ptr<TScriptObject> MakeEngineParamsScriptObject(TParams *params)
{
    return std::make_unique<TScriptEngineParams>(params);
}
