/*
 * Answers the member names a script uses on a data set or a field. EvalMember compares the node's
 * key with lower-case names, gets the value from the adapter's virtual functions and puts it in
 * out; AssignMember does the same for writing to a field. The data-set verbs go to the glue
 * instead. A false result leaves the name to the caller. Evaluating an argument or changing a
 * field can run script that frees the object at work, so the handle is taken first and the object
 * is looked up again afterwards.
 */
#include "lumivane/script/data_set_members.h"

#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"

#include <QHash>

namespace {

// A missing object becomes a reference with handle 0, so findfield can answer for an absent field
// without raising an error.
TScriptValue RefOf(TScriptObject *object)
{
    return TScriptValue::ObjectRef(object ? object->Handle() : 0);
}

// The data-set verbs by their member names.
const QHash<QString, TDataSetVerb> &Verbs()
{
    // Built once, on the first call, and shared by later lookups. The keys must be lower case
    // because the hash compares them exactly with the node's key. A verb added here must also be
    // known to the glue's DataSetVerb, which EvalMember calls with it.
    static const QHash<QString, TDataSetVerb> verbs = {
        {QStringLiteral("edit"), dvEdit},
        {QStringLiteral("clear"), dvClear},
        {QStringLiteral("close"), dvClose},
        {QStringLiteral("borrow"), dvBorrow},
        {QStringLiteral("delete"), dvDelete},
        {QStringLiteral("insert"), dvInsert},
        {QStringLiteral("open"), dvOpen},
        {QStringLiteral("post"), dvPost},
        {QStringLiteral("cancel"), dvCancel},
        {QStringLiteral("refresh"), dvRefresh},
        {QStringLiteral("selectrow"), dvSelectRow},
        {QStringLiteral("selectall"), dvSelectAll},
        {QStringLiteral("deselectrow"), dvDeselectRow},
        {QStringLiteral("deselectall"), dvDeselectAll},
        {QStringLiteral("softrefresh"), dvSoftRefresh},
        {QStringLiteral("assigndata"), dvAssignData},
        {QStringLiteral("codepage"), dvCodePage},
    };
    return verbs;
}

} // namespace

// ---- data sets ----------------------------------------------------------------------------

bool TScriptDataSetBase::InheritsFrom(const QString &className) const
{
    // Says yes to TDataSet in any letter case, even when a derived adapter returns another
    // ClassName; other names go to the base class.
    return className.compare(QLatin1String("TDataSet"), Qt::CaseInsensitive) == 0 ||
           TScriptObject::InheritsFrom(className);
}

// Offers the fields as child objects by name; an absent field gives nullptr, as FindField
// promises.
TScriptObject *TScriptDataSetBase::ChildObject(const QString &name)
{
    return FindField(name);
}

// The default for sets without transactions. The script that calls starttransaction gets an error
// naming the class, not a false result it might overlook.
void TScriptDataSetBase::StartTransaction()
{
    throw EScriptError(QStringLiteral("%1 has no transactions").arg(ClassName()));
}

// Fails like StartTransaction, whatever the argument; a set with transactions has to override
// both.
void TScriptDataSetBase::EndTransaction(bool)
{
    throw EScriptError(QStringLiteral("%1 has no transactions").arg(ClassName()));
}

// Looks for a verb first, then for locate, then for the other members, so a name in the verb table
// hides an equal one below. The members of queries, SQL scripts and stored procedures are tested
// together with the kind of set; on another kind their names end in the false result, as unknown
// names do.
bool TScriptDataSetBase::EvalMember(TGlue &glue, TExpression &node, TScriptValue &out)
{
    const QString name = node.Key();
    const std::int32_t self = Handle();
    auto verb = Verbs().constFind(name);
    if (verb != Verbs().constEnd()) {
        TScriptObject *argument = nullptr;
        if (*verb == dvAssignData) {
            // Only assigndata takes an argument, which must be an object; with the other verbs the
            // glue gets nullptr.
            node.NeedArgs(1);
            argument = node.ArgAsObject(0);
        }
        // Looked up after the argument and not before: evaluating it can run script, and a pointer
        // taken earlier could then be stale.
        auto *me = static_cast<TScriptDataSetBase *>(ScriptHandles::Resolve(self));
        glue.DataSetVerb(me, *verb, out, argument);
        return true;
    }
    if (name == QLatin1String("locate")) {
        node.NeedArgs(2);
        const QString keys = node.ArgValue(0).AsString();
        TScriptValue values = node.ArgValue(1);
        // The value of a single key field may come in an array: [5] is passed on as plain 5, while
        // ['A', 5] for two key fields stays an array.
        if (values.IsArray() && values.Items().size() == 1) values = values.Items().at(0);
        bool caseInsensitive = false, partial = false;
        if (node.ArgCount() > 2) {
            const TScriptValue options = node.ArgValue(2);
            if (options.IsArray()) {
                for (const TScriptValue &o : options.Items()) {
                    // Options are ordinals: [0, 1] turns on both flags, [1] just the partial key,
                    // and other numbers are ignored.
                    if (o.AsInt64() == 0)
                        caseInsensitive = true;
                    else if (o.AsInt64() == 1)
                        partial = true;
                }
            } else if (!options.IsNull()) {
                // A null option list counts as no options, but a bare 1 without the array is
                // refused.
                throw EScriptError(
                    QStringLiteral(
                        "Could not convert variant of type (%1) into type (Array Variant)")
                        .arg(TScriptValue::KindName(options.Kind())));
            }
        }
        auto *me = static_cast<TScriptDataSetBase *>(ScriptHandles::Resolve(self));
        out = TScriptValue(me->Locate(keys, values, caseInsensitive, partial));
        return true;
    }
    if (name == QLatin1String("disablecontrols")) {
        DisableControls();
        out = TScriptValue(true);
    } else if (name == QLatin1String("enablecontrols")) {
        EnableControls();
        out = TScriptValue(true);
    } else if (name == QLatin1String("bof")) {
        out = TScriptValue(Bof());
    } else if (name == QLatin1String("eof")) {
        out = TScriptValue(Eof());
    } else if (name == QLatin1String("isempty")) {
        out = TScriptValue(IsEmpty());
    } else if (name == QLatin1String("modified")) {
        out = TScriptValue(Modified());
    } else if (name == QLatin1String("fieldcount")) {
        out = TScriptValue(FieldCount());
    } else if (name == QLatin1String("recordcount")) {
        out = TScriptValue(RecordCount());
    } else if (name == QLatin1String("first") || name == QLatin1String("prior")) {
        // Taken before the move, so the result tells whether the cursor was still away from the
        // start. At the start it is false, though First or Prior is called all the same.
        out = TScriptValue(!Bof());
        if (name == QLatin1String("first"))
            First();
        else
            Prior();
    } else if (name == QLatin1String("next") || name == QLatin1String("last")) {
        // Also read before the move: the call that brings Eof to true still gives true, and the
        // one after it gives false.
        out = TScriptValue(!Eof());
        if (name == QLatin1String("next"))
            Next();
        else
            Last();
    } else if (name == QLatin1String("fields")) {
        node.NeedArgs(1);
        const int n = node.ArgValue(0).AsInteger();
        auto *me = static_cast<TScriptDataSetBase *>(ScriptHandles::Resolve(self));
        TScriptFieldBase *field = me->Field(n);
        // Field numbers start at 0: with three fields, fields(2) is the last one and fields(3)
        // raises this error.
        if (!field) throw EScriptError(QStringLiteral("List index out of bounds (%1)").arg(n));
        out = field->Ref();
    } else if (name == QLatin1String("findfield") || name == QLatin1String("fieldbyname")) {
        node.NeedArgs(1);
        const QString fieldName = node.ArgValue(0).AsString();
        auto *me = static_cast<TScriptDataSetBase *>(ScriptHandles::Resolve(self));
        TScriptFieldBase *field = me->FindField(fieldName);
        // The two names differ only here: fieldbyname raises an error for an absent field,
        // findfield returns the empty reference.
        if (!field && name == QLatin1String("fieldbyname"))
            throw EScriptError(QStringLiteral("Field '%1' not found").arg(fieldName));
        out = RefOf(field);
    } else if (name == QLatin1String("state")) {
        out = TScriptValue::Byte(static_cast<std::uint8_t>(State()));
    } else if (name == QLatin1String("starttransaction")) {
        StartTransaction();
        out = TScriptValue(true);
    } else if (name == QLatin1String("endtransaction")) {
        // Without an argument the transaction is committed; endtransaction(false) passes false on
        // to the data set.
        const bool commit = node.ArgCount() > 0 ? node.ArgValue(0).AsBoolean() : true;
        auto *me = static_cast<TScriptDataSetBase *>(ScriptHandles::Resolve(self));
        me->EndTransaction(commit);
        out = TScriptValue(true);
    } else if ((IsQuery() || IsSqlScript() || IsStoredProc()) && name == QLatin1String("prepare")) {
        // For an SQL script, prepare does the same as parse and gives Parse's number; queries and
        // stored procedures give Prepare's boolean.
        if (IsSqlScript())
            out = TScriptValue(Parse());
        else
            out = TScriptValue(Prepare());
    } else if ((IsQuery() || IsSqlScript() || IsStoredProc()) && name == QLatin1String("execute")) {
        out = Execute();
    } else if ((IsQuery() || IsStoredProc()) && name == QLatin1String("unprepare")) {
        out = TScriptValue(Unprepare());
    } else if (IsSqlScript() && name == QLatin1String("parse")) {
        out = TScriptValue(Parse());
    } else if (IsSqlScript() && name == QLatin1String("suspended")) {
        out = TScriptValue(Suspended());
    } else if (IsSqlScript() && name == QLatin1String("resume")) {
        out = TScriptValue(Resume());
    } else if (IsStoredProc() && name == QLatin1String("retrain")) {
        out = TScriptValue(Retrain());
    } else {
        return false;
    }
    return true;
}

// ---- fields -------------------------------------------------------------------------------

bool TScriptFieldBase::InheritsFrom(const QString &className) const
{
    return className.compare(QLatin1String("TField"), Qt::CaseInsensitive) == 0 ||
           TScriptObject::InheritsFrom(className);
}

// Reads a field. The typed members fetch the value once, test it for null and then convert it, so
// a null field gives an empty string, 0, 0.0 or false and is never handed to a conversion.
bool TScriptFieldBase::EvalMember(TGlue &, TExpression &node, TScriptValue &out)
{
    const QString name = node.Key();
    const std::int32_t self = Handle();
    if (name == QLatin1String("value")) {
        out = Value();
    } else if (name == QLatin1String("text")) {
        out = TScriptValue(Text());
    } else if (name == QLatin1String("asstring")) {
        const TScriptValue v = Value();
        out = TScriptValue(v.IsNull() ? QString() : v.AsString());
    } else if (name == QLatin1String("asfloat")) {
        const TScriptValue v = Value();
        out = TScriptValue(v.IsNull() ? 0.0 : v.AsDouble());
    } else if (name == QLatin1String("asinteger")) {
        const TScriptValue v = Value();
        out = TScriptValue(v.IsNull() ? 0 : v.AsInteger());
    } else if (name == QLatin1String("asdatetime")) {
        const TScriptValue v = Value();
        // A null date turns into date number 0.0, so a script has to ask isnull to tell the two
        // apart.
        out = TScriptValue::Date(v.IsNull() ? 0.0 : v.AsDouble());
    } else if (name == QLatin1String("displaytext")) {
        out = TScriptValue(DisplayText());
    } else if (name == QLatin1String("asboolean")) {
        const TScriptValue v = Value();
        out = TScriptValue(!v.IsNull() && v.AsBoolean());
    } else if (name == QLatin1String("isnull")) {
        out = TScriptValue(IsNull());
    } else if (name == QLatin1String("isnotnull")) {
        out = TScriptValue(!IsNull());
    } else if (name == QLatin1String("isblob")) {
        out = TScriptValue(IsBlob());
    } else if (name == QLatin1String("isindex")) {
        out = TScriptValue(IsIndexField());
    } else if (name == QLatin1String("calculated")) {
        out = TScriptValue(Calculated());
    } else if (name == QLatin1String("canmodify")) {
        out = TScriptValue(CanModify());
    } else if (name == QLatin1String("fieldno")) {
        out = TScriptValue(FieldNo());
    } else if (name == QLatin1String("datatype")) {
        out = TScriptValue::Byte(static_cast<std::uint8_t>(DataType()));
    } else if (name == QLatin1String("clear")) {
        Clear();
        // A change handler of the field may have closed its data set and freed the field.
        out = TScriptValue(static_cast<TScriptFieldBase *>(ScriptHandles::Resolve(self))->IsNull());
    } else if (name == QLatin1String("setvalue")) {
        node.NeedArgs(1);
        const TScriptValue v = node.ArgValue(0);
        auto *me = static_cast<TScriptFieldBase *>(ScriptHandles::Resolve(self));
        me->SetValue(v);
        // Looked up a second time because SetValue can set off a change handler. The result is
        // what the field holds now, which need not equal the value passed in.
        out = static_cast<TScriptFieldBase *>(ScriptHandles::Resolve(self))->Value();
    } else if (name == QLatin1String("oldcachedvalue")) {
        out = OldValue();
    } else if (name == QLatin1String("curcachedvalue")) {
        out = CurValue();
    } else if (name == QLatin1String("newcachedvalue")) {
        out = NewValue();
    } else if (name == QLatin1String("dataset")) {
        out = RefOf(DataSet());
    } else if (name == QLatin1String("inc") || name == QLatin1String("dec")) {
        // The argument must be a variable: a name assigned by an earlier statement.
        node.NeedArgs(1);
        // The cast succeeds only for a variable. An expression such as x + 1 has no target that
        // could be written to and ends in the error.
        auto *variable = dynamic_cast<TReference *>(node.Child(0));
        if (!variable)
            throw EScriptError(QStringLiteral("Variable expected in %1").arg(node.Name()));
        TExpression *target = variable->Statement()->AssignTarget();
        // The field's number changes the variable, not the other way round. With 10 in the
        // variable and 2.5 in the field, inc gives 12.5 and dec gives 7.5; null counts as 0 on
        // either side.
        const TScriptValue field = Value();
        const double amount = field.IsNull() ? 0.0 : field.AsDouble();
        const double current = target->Result().IsNull() ? 0.0 : target->Result().AsDouble();
        const double next = name == QLatin1String("inc") ? current + amount : current - amount;
        // Storing into the target's result is what makes the change visible, since TReference
        // reads that result when the variable is evaluated later.
        target->SetResult(TScriptValue(next));
        out = TScriptValue(next);
    } else {
        return false;
    }
    return true;
}

// Converts the value to the type the member stands for and then calls the field's setter. Names
// that can only be read, such as isnull or oldcachedvalue, give false here.
bool TScriptFieldBase::AssignMember(TGlue &, TExpression &node, const TScriptValue &value)
{
    const QString name = node.Key();
    if (name == QLatin1String("value")) {
        SetValue(value);
    } else if (name == QLatin1String("text")) {
        // Null becomes an empty string here and in asstring, while the value member passes null on
        // unchanged.
        SetText(value.IsNull() ? QString() : value.AsString());
    } else if (name == QLatin1String("asstring")) {
        SetValue(TScriptValue(value.IsNull() ? QString() : value.AsString()));
    } else if (name == QLatin1String("asfloat")) {
        SetValue(TScriptValue(value.AsDouble()));
    } else if (name == QLatin1String("asinteger")) {
        SetValue(TScriptValue(value.AsInteger()));
    } else if (name == QLatin1String("asdatetime")) {
        SetValue(TScriptValue::Date(value.AsDouble()));
    } else if (name == QLatin1String("asboolean")) {
        SetValue(TScriptValue(value.AsBoolean()));
    } else if (name == QLatin1String("newcachedvalue")) {
        // An adapter without cached updates inherits a SetNewValue that simply calls SetValue.
        SetNewValue(value);
    } else {
        return false;
    }
    return true;
}
