/*
 * Connects a task's script to the program's data: it feeds the script in, turns names into task,
 * bus, node and field objects, and carries member calls, assignments and data set verbs to them.
 * RunLines passes on lines, defines, title and data set before running, then turns the outcome
 * into a plain value. While the script runs, ResolveName finds the object, and CallMember,
 * AssignMember or DataSetVerb acts on the platform object behind it. What this layer doesn't
 * answer mostly goes on to TGlue. The bus set by Bind is shared state for names, paths and host
 * callbacks, so it should be bound before a run; most uses check it for null.
 */
#include "lumivane/tasks/db_glue.h"

#include "lumivane/foundation/script_verbs.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/script/bus_members.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/data_set_members.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/param_members.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace {

// The outcome of a task as a parameter: scripts read and set the task's result through it.
class TOutcomeParam : public TScriptParamBase {
public:
    // The task is not owned and must outlive this object. No value is cached here, so each read
    // asks the task again and each write goes straight to its result.
    explicit TOutcomeParam(TProTask *task) : m_task(task) {}
    QString Name() const override { return QStringLiteral("Outcome"); }
    TScriptValue Value() const override { return ScriptFromVariant(m_task->ResultValue()); }
    void SetValue(const TScriptValue &value) override
    {
        m_task->SetResultValue(ScriptToVariant(value));
    }
    bool Bound() const override { return true; }
    void SetBound(bool) override {}
    int Index() const override { return 0; }

private:
    TProTask *m_task;
};

// The value a field's extension kept before the edit ("prevalue"), read-only.
class TPreviousValueParam : public TScriptParamBase {
public:
    QString Name() const override { return QStringLiteral("Prevalue"); }
    TScriptValue Value() const override { return m_value; }
    void SetValue(const TScriptValue &) override {}
    bool Bound() const override { return true; }
    void SetBound(bool) override {}
    int Index() const override { return 0; }
    // Takes a snapshot: later changes in the field's extension do not show until Take is called
    // again.
    void Take(const Variant &value) { m_value = ScriptFromVariant(value); }

private:
    TScriptValue m_value;
};

// The task, bus, node or field behind a script object, or null.
TObject *PlatformOf(TScriptObject *object)
{
    return object ? object->PlatformObject() : nullptr;
}

// The object an argument refers to as a class library object; null for nil and for values
// that are no objects.
TObject *ArgPlatformObject(TExpression &node, int n)
{
    // Arguments count from 0, so asking for argument 0 of a call without arguments gives null here
    // instead of reading past the end.
    if (node.ArgCount() <= n) return nullptr;
    const TScriptValue value = node.ArgValue(n);
    if (!value.IsObject()) return nullptr;
    return PlatformOf(ScriptHandles::Resolve(value.AsHandle()));
}

// An object handle as an integer ("object as integer").
TScriptValue HandleValue(TObject *object)
{
    return TScriptValue(ScriptRefOf(object).AsHandle());
}

// The node that works with this data set, or null. Being the owner is not enough: the node must
// also have this very set as its current DataSet, so a further set that a node merely owns is not
// treated as its records.
TDataNode *OwningNode(TDataSet *dataSet)
{
    if (!dataSet) return nullptr;
    auto *node = dynamic_cast<TDataNode *>(dataSet->Owner());
    return node && node->DataSet() == dataSet ? node : nullptr;
}

// Covers both changing an existing row and adding a new one; Post and Cancel act only in these two
// states.
bool IsEditing(TDataSet *dataSet)
{
    return dataSet->State() == dsEdit || dataSet->State() == dsInsert;
}

// Null at any step (no field, no owning node, no extension) gives null, so callers need a single
// test.
TFieldExt *ExtensionOf(TField *field)
{
    TDataNode *node = field ? OwningNode(field->DataSet()) : nullptr;
    return node ? node->FindFieldExt(field) : nullptr;
}

// The values a record is filled from: the current record of a data set (by field name), or
// the name=value lines of a string list.
QList<QPair<QString, Variant>> RecordValuesOf(TObject *source)
{
    // A closed data set, null or an object of another kind gives an empty list, not an error. In a
    // string list, "City=Rome" gives the pair City and Rome, while a line without a name is
    // skipped.
    QList<QPair<QString, Variant>> values;
    if (auto *dataSet = dynamic_cast<TDataSet *>(source); dataSet && dataSet->Active()) {
        for (TField *field : dataSet->Fields())
            values.append({field->FieldName(), Variant::FromQVariant(field->Value())});
    } else if (auto *lines = dynamic_cast<TStrings *>(source)) {
        for (int i = 0; i < lines->Count(); ++i)
            if (!lines->Names(i).isEmpty())
                values.append({lines->Names(i), Variant(lines->ValueFromIndex(i))});
    }
    return values;
}

} // namespace

TDbGlue::TDbGlue(TProTask *task) : TGlue(task) {}

TDbGlue::~TDbGlue() = default;

TDatabus *TDbGlue::GetLookupBus() const
{
    return Task() ? Task()->LookupBus() : nullptr;
}

// One object serves every field: each call overwrites the value it holds, so a pointer from an
// earlier call then shows the latest field's value. Read it before asking for another field. Null
// when the field has no extension, which lets the caller go on searching.
TScriptObject *TDbGlue::PreviousValueObject(TField *field)
{
    TFieldExt *ext = ExtensionOf(field);
    if (!ext) return nullptr;
    if (!m_previousValue) m_previousValue = std::make_unique<TPreviousValueParam>();
    static_cast<TPreviousValueParam *>(m_previousValue.get())->Take(ext->OldValue());
    return m_previousValue.get();
}

// Created on first use and then kept, so a script gets the same object each time; this glue owns
// it, and the caller must not delete it.
TScriptObject *TDbGlue::OutcomeObject()
{
    if (!Task()) return nullptr;
    if (!m_outcome) m_outcome = std::make_unique<TOutcomeParam>(Task());
    return m_outcome.get();
}

// ---- TTaskContext -------------------------------------------------------------------------------

void TDbGlue::Bind(TDatabus *bus)
{
    // The bus is only referred to, not owned; null is allowed and switches off the bus names and
    // the host's callbacks.
    m_bus = bus;
}

// True means the script ran and result was set. False means it did not run to success but left no
// error text; result is then untouched. Recorded errors are thrown as one EScriptError, one
// message per line.
bool TDbGlue::RunLines(const QStringList &lines, const QStringList &evalDefines, Variant &result)
{
    SetLines(lines);
    SetEvalDefines(evalDefines);
    if (Task()) SetTitle(Task()->GetTitle());
    TDataSet *dataSet = Task() ? Task()->GetDataSet() : nullptr;
    // Set on every run, also to null, so a data set from an earlier run cannot linger after the
    // task has lost its own.
    SetDataSet(dataSet ? ScriptObjectOf(dataSet) : nullptr);
    if (!Run()) {
        // A script that does not compile is an error of the task's run.
        if (HasErrors()) throw EScriptError(Errors().join(QLatin1Char('\n')));
        return false;
    }
    const TScriptValue &outcome = Outcome();
    // An object cannot travel as a plain value, so its handle is returned instead; ParamValue
    // follows the same rule.
    if (outcome.IsObject())
        result = Variant(outcome.AsHandle());
    else
        result = ScriptToVariant(outcome);
    return true;
}

int TDbGlue::ParamCount() const
{
    // Params() is not const, hence the cast; the same holds in ParamValue.
    return const_cast<TDbGlue *>(this)->Params().Count();
}

Variant TDbGlue::ParamValue(int index) const
{
    auto *self = const_cast<TDbGlue *>(this);
    // An index outside 0 to count - 1 gives an empty Variant. With two parameters, 0 and 1 are
    // read and 2 is empty.
    if (index < 0 || index >= self->Params().Count()) return Variant();
    const TScriptValue value = self->Params().Item(index)->Value();
    return value.IsObject() ? Variant(value.AsHandle()) : ScriptToVariant(value);
}

void TDbGlue::SetParamValue(int index, const Variant &value)
{
    // Only negative indexes are dropped. Unlike in ParamValue, an index at or above the count is
    // passed on to GetOrAddParam.
    if (index < 0) return;
    Params().GetOrAddParam(index).SetValue(ScriptFromVariant(value));
}

// ---- Names --------------------------------------------------------------------------------------

TScriptObject *TDbGlue::FindTaskName(const QString &name)
{
    // The names a task offers for its data, in any case. Used both for "task.DataSet" and for the
    // bare name, so the two forms agree. An unknown name gives null so that the caller can try its
    // next source.
    TProTask *task = Task();
    if (!task) return nullptr;
    auto is = [&name](const char *text) {
        return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    if (is("DataSet")) return ScriptObjectOf(task->GetDataSet());
    if (is("MasterSet")) return ScriptObjectOf(task->GetMasterSet());
    if (is("DataNode")) return ScriptObjectOf(task->GetDataNode());
    if (is("MasterNode")) return ScriptObjectOf(task->GetMasterNode());
    if (is("LookupNode")) return ScriptObjectOf(task->GetLookupNode());
    if (is("LookupTable")) return ScriptObjectOf(task->GetLookupTable());
    return nullptr;
}

TScriptObject *TDbGlue::ResolveName(const QString &name)
{
    TProTask *task = Task();
    auto is = [&name](const char *text) {
        return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    // With a member object set, the name follows a dot and is looked up in that object only, then
    // in the base. The bare-name search below is skipped, so a field of the current record cannot
    // answer for a member of something else.
    if (TScriptObject *scope = CurrentMemberObject()) {
        TObject *object = scope->PlatformObject();
        if (object && object == task) {
            // Members of the task itself: its outcome and data names before its properties.
            if (is("outcome")) return OutcomeObject();
            if (TScriptObject *found = FindTaskName(name)) return found;
        } else if (auto *field = dynamic_cast<TField *>(object)) {
            if (is("prevalue"))
                if (TScriptObject *previous = PreviousValueObject(field)) return previous;
            if (is("editcontrol"))
                if (TFieldExt *ext = ExtensionOf(field); ext && ext->EditControl())
                    return ScriptObjectOf(ext->EditControl());
        } else if (auto *other = dynamic_cast<TProTask *>(object)) {
            // Another task answers through its own glue, because its outcome object and named
            // objects live there. A task whose context is no TDbGlue adds nothing, and the base
            // decides.
            auto *glue = dynamic_cast<TDbGlue *>(other->Context());
            if (glue && is("outcome")) return glue->OutcomeObject();
            if (glue)
                if (TScriptObject *named = glue->FindNamedObject(name)) return named;
        } else if (auto *bus = dynamic_cast<TDatabus *>(object)) {
            if (TComponent *component = bus->GetScriptObject(name))
                return ScriptObjectOf(component);
        }
        return TGlue::ResolveName(name);
    }
    // A field of the current record shadows every other name.
    if (task)
        if (TField *field = task->FindField(name)) return ScriptObjectOf(field);
    // Order matters from here on: the first match wins. "outcome" comes before the named objects,
    // so none of them can hide it, while a field of that name in the current record does.
    if (is("outcome")) return OutcomeObject();
    if (TScriptObject *named = FindNamedObject(name)) return named;
    if (is("Databus")) return ScriptObjectOf(m_bus);
    if (is("Lookup")) return ScriptObjectOf(GetLookupBus());
    // The active bus of the program's list, which need not be the one bound to this glue that
    // "Databus" gives.
    if (is("ActiveDatabus")) {
        TDatabusList *buses = GetDatabusList();
        return ScriptObjectOf(buses ? buses->GetActiveBus() : nullptr);
    }
    if (is("Self") || is("This")) return ScriptObjectOf(task);
    if (TScriptObject *found = FindTaskName(name)) return found;
    // Bus components come after the fixed names, so a node called "Lookup" is not reachable by its
    // bare name here; after "Databus." it is looked up in the bus itself.
    if (m_bus) {
        // The components of the bus's nodes, then its own: nodes and tasks by name.
        if (TComponent *component = m_bus->GetScriptObject(name)) return ScriptObjectOf(component);
        if (TScriptObject *bus = ScriptObjectOf(m_bus))
            if (TScriptObject *child = bus->ChildObject(name)) return child;
    }
    return TGlue::ResolveName(name);
}

// ---- Members ------------------------------------------------------------------------------------

bool TDbGlue::EvalTaskMember(TProTask *task, TExpression &node, TScriptValue &out)
{
    // Answers the members read from a task without running it. False means the name is unknown and
    // out was left alone.
    if (node.NameIs(QStringLiteral("Sender"))) {
        out = HandleValue(task->Sender());
    } else if (node.NameIs(QStringLiteral("Running"))) {
        out = TScriptValue(task->IsRunning());
    } else if (node.NameIs(QStringLiteral("Current"))) {
        auto *glue = dynamic_cast<TDbGlue *>(task->Context());
        // The outcome held by that task's glue, which is empty when its context is of another
        // kind.
        out = glue ? glue->Outcome() : TScriptValue();
    } else if (node.NameIs(QStringLiteral("suspend"))) {
        task->Suspend();
        // The answer is the state after the call, not the request: true means the task really is
        // suspended. "resume" likewise gives true only when it no longer is.
        out = TScriptValue(task->IsSuspended());
    } else if (node.NameIs(QStringLiteral("resume"))) {
        task->Resume();
        out = TScriptValue(!task->IsSuspended());
    } else if (node.NameIs(QStringLiteral("Lookup"))) {
        out = HandleValue(task->LookupBus());
    } else if (node.NameIs(QStringLiteral("TableParam"))) {
        out = TScriptValue(static_cast<int>(task->TableParam()));
    } else if (node.NameIs(QStringLiteral("haserror"))) {
        out = TScriptValue(task->HasError());
    } else if (node.NameIs(QStringLiteral("errortext"))) {
        out = TScriptValue(task->ErrorDetail());
    } else {
        return false;
    }
    return true;
}

// The type of the platform object picks the branch, tested in the order task, bus, field, node,
// script verbs, other component. The order is part of the behaviour: an object that fits two
// branches is handled by the earlier one.
void TDbGlue::CallMember(TScriptObject *object, TExpression &member, TScriptValue &value)
{
    TObject *platform = PlatformOf(object);
    TProTask *owner = Task();
    // An owning task is required because the called task is started through it, by RunChained or
    // LazyExecute, and not by itself.
    if (auto *task = dynamic_cast<TProTask *>(platform); task && owner) {
        if (member.NameIs(QStringLiteral("execute"))) {
            Variant result;
            // The first argument, if it is an object, goes along as the second parameter;
            // otherwise null does. The called task's result becomes the value of the expression.
            owner->RunChained(task, ArgPlatformObject(member, 0), result);
            value = ScriptFromVariant(result);
        } else if (member.NameIs(QStringLiteral("LazyExecute"))) {
            value = TScriptValue(owner->LazyExecute(task, ArgPlatformObject(member, 0)));
        } else {
            EvalTaskMember(task, member, value);
        }
        return;
    }
    if (auto *bus = dynamic_cast<TDatabus *>(platform)) {
        if (member.NameIs(QStringLiteral("taskbyalias"))) {
            // The task as an object: the bus's own methods answer plain values only.
            const QList<Variant> args = ScriptArgsToVariants(member);
            value = ScriptRefOf(args.isEmpty() ? nullptr
                                               : bus->FindTaskByAlias(VarToStr(args.first())));
            return;
        }
        if (member.NameIs(QStringLiteral("gotocurrent"))) {
            // The other bus is an object argument.
            auto *other = dynamic_cast<TDatabus *>(ArgPlatformObject(member, 0));
            // A missing argument, or one that is no bus, arrives here as null.
            value = TScriptValue(bus->GotoCurrent(other));
            return;
        }
        // CallVariantMember returns false for a method the bus does not answer; only then is the
        // base asked. Fields and nodes below work in the same way.
        if (!CallVariantMember(member, value, std::bind_front(&TDatabus::EvalScriptMethod, bus)))
            TGlue::CallMember(object, member, value);
        return;
    }
    if (auto *field = dynamic_cast<TField *>(platform)) {
        TDataNode *node = OwningNode(field->DataSet());
        // Field members are answered by the node's extension of the field, so a field of a data
        // set outside any node has only the base's members.
        TFieldExt *ext = node ? node->FindFieldExt(field) : nullptr;
        if (!ext ||
            !CallVariantMember(member, value, std::bind_front(&TFieldExt::EvalScriptMember, ext)))
            TGlue::CallMember(object, member, value);
        return;
    }
    if (auto *node = dynamic_cast<TDataNode *>(platform)) {
        if (!CallVariantMember(member, value, std::bind_front(&TDataNode::EvalScriptMember, node)))
            TGlue::CallMember(object, member, value);
        return;
    }
    // Unlike the branches above, an unanswered verb does not end the search: the object may still
    // be a component the host knows.
    if (auto *verbs = dynamic_cast<IScriptVerbs *>(platform);
        verbs &&
        CallVariantMember(member, value, std::bind_front(&IScriptVerbs::EvalScriptVerb, verbs)))
        return;
    // Data sets are kept out of this branch so that they reach the base call at the end.
    auto *component = dynamic_cast<TComponent *>(platform);
    if (component && !dynamic_cast<TDataNode *>(component) &&
        !dynamic_cast<TDataSet *>(component)) {
        // Controls and other components: the window that hosts the bus answers.
        if (m_bus && m_bus->OnGlueFunction) {
            value = ScriptFromVariant(m_bus->OnGlueFunction(owner, component, member));
        } else {
            // Without a host function the call is no error; the script simply gets false.
            value = TScriptValue(false);
        }
        return;
    }
    TGlue::CallMember(object, member, value);
}

void TDbGlue::AssignMember(TScriptObject *object, TExpression &member, const TScriptValue &value)
{
    TObject *platform = PlatformOf(object);
    // Only TableParam is set here; other task properties go on to the host or the base.
    if (auto *task = dynamic_cast<TProTask *>(platform);
        task && member.NameIs(QStringLiteral("TableParam"))) {
        task->SetTableParam(value.AsInteger());
        return;
    }
    if (auto *field = dynamic_cast<TField *>(platform);
        field && member.NameIs(QStringLiteral("blobsize"))) {
        TDataNode *node = OwningNode(field->DataSet());
        // Without an extension the assignment is dropped without an error, and neither the host
        // nor the base sees it.
        if (TFieldExt *ext = node ? node->FindFieldExt(field) : nullptr)
            ext->CutBlob(value.AsInt64());
        return;
    }
    // Once a host method is installed it takes all remaining assignments, and the base is used
    // only without one. The platform object may be null here.
    if (m_bus && m_bus->OnGlueMethod) {
        m_bus->OnGlueMethod(Task(), platform, member, ScriptToVariant(value));
        return;
    }
    TGlue::AssignMember(object, member, value);
}

void TDbGlue::DataSetVerb(TScriptDataSetBase *dataSet, TDataSetVerb verb, TScriptValue &value,
                          TScriptObject *argument)
{
    // The default answer for a verb that does nothing, such as row selection when no view has
    // installed its hook.
    value = TScriptValue(false);
    auto *set = dataSet ? dynamic_cast<TDataSet *>(dataSet->PlatformObject()) : nullptr;
    TDataNode *node = OwningNode(set);
    // The verbs go through the node rather than the data set, so its own editing steps apply. A
    // set without a node that is ready and has a data source is left to the base.
    if (!node || !node->IsReady() || !node->DataSource()) {
        TGlue::DataSetVerb(dataSet, verb, value, argument);
        return;
    }
    switch (verb) {
        case dvEdit:
            node->StartEdit();
            // The state is read back after the request, so a refused edit gives false. Insert,
            // open, close, post and cancel are checked in the same manner.
            value = TScriptValue(set->State() == dsEdit);
            break;
        case dvClear:
            // Row by row, as the user's delete of each row would go.
            while (node->HasData()) {
                // Guards against an endless loop when a delete is refused. Three rows normally go
                // 3, 2, 1, 0; if the count stays at 2 after a delete, the loop stops and the value
                // below is false because rows remain.
                const int before = set->RecordCount();
                set->First();
                node->DeleteCurrent();
                if (set->RecordCount() >= before) break;
            }
            value = TScriptValue(node->IsEmpty());
            break;
        case dvClose:
            node->Close();
            value = TScriptValue(!node->IsOpen());
            break;
        case dvBorrow:
            node->StoreDuplicateValues();
            value = TScriptValue(true);
            break;
        case dvDelete:
            node->DeleteCurrent();
            value = TScriptValue(true);
            break;
        case dvInsert:
            node->StartInsert();
            value = TScriptValue(set->State() == dsInsert);
            break;
        case dvOpen:
            node->Open();
            value = TScriptValue(node->IsBrowsing());
            break;
        case dvPost:
            // Outside an edit nothing is posted, and a set that is merely browsing still gives
            // true, so a script may post without checking first.
            if (IsEditing(set)) node->EndEdit(true);
            value = TScriptValue(node->IsBrowsing());
            break;
        case dvCancel:
            if (IsEditing(set)) node->CancelEdits();
            value = TScriptValue(node->IsBrowsing());
            break;
        case dvRefresh:
            node->Requery();
            value = TScriptValue(true);
            break;
        case dvSelectRow:
        case dvSelectAll:
        case dvDeselectRow:
        case dvDeselectAll:
            if (auto &select = TaskViewHooks().SelectRows) {
                // The first flag means all rows, the second select rather than deselect:
                // dvSelectRow passes false, true and dvDeselectAll passes true, false.
                select(node, verb == dvSelectAll || verb == dvDeselectAll,
                       verb == dvSelectRow || verb == dvSelectAll);
                value = TScriptValue(true);
            }
            break;
        case dvSoftRefresh:
            // Differs from dvRefresh in not starting a second query while one is under way; the
            // answer is true in both cases.
            if (!node->IsRefreshing()) node->Requery();
            value = TScriptValue(true);
            break;
        case dvAssignData:
            // The answer is the number 1 or 0, not a boolean. The argument may be an open data set
            // or a list of name=value lines.
            value = TScriptValue(node->AddRecord(RecordValuesOf(PlatformOf(argument))) ? 1 : 0);
            break;
        case dvCodePage:
            // Opened first, so that the code page is asked of an open set; the node stays open
            // afterwards.
            node->Open();
            value = TScriptValue(GetDataSetCodePage(node->DataSet()));
            break;
        default:
            TGlue::DataSetVerb(dataSet, verb, value, argument);
            break;
    }
}

// ---- Services -----------------------------------------------------------------------------------

void TDbGlue::Shutdown()
{
    // Ends the program through the bus; without one the request has no effect.
    if (m_bus) TerminateProgram(m_bus);
}

QString TDbGlue::ExpandPath(const QString &text)
{
    // Relative parts are resolved by the bus's own URL, so the same text can give different paths
    // under different buses.
    return m_bus ? m_bus->URL()->ExpandPath(text) : TGlue::ExpandPath(text);
}

QString TDbGlue::CondensePath(const QString &text)
{
    return m_bus ? m_bus->URL()->CondensePath(text) : TGlue::CondensePath(text);
}

std::unique_ptr<TScriptObject> TDbGlue::CreateObject(const QString &className, TScriptObject *owner,
                                                     TExpression &node)
{
    // Only buses are created here, with the class name in any case; every other class is left to
    // the base.
    if (className.compare(QLatin1String("TDatabus"), Qt::CaseInsensitive) != 0)
        return TGlue::CreateObject(className, owner, node);
    // The path is the second argument; with fewer than two it is empty.
    const QString path = node.ArgCount() > 1 ? node.ArgValue(1).AsString() : QString();
    auto *ownerComponent = dynamic_cast<TComponent *>(PlatformOf(owner));
    // Held by a unique_ptr until it is settled who keeps the bus, so it is freed if anything
    // throws before that.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(ownerComponent, true, path));
    if (ownerComponent) {
        // The owner keeps the bus; the script object only stands for it.
        return MakeBusScriptObject(bus.release());
    }
    // With no owning component the script object takes the bus over, and the bus lives as long as
    // that object does.
    return MakeOwnedBusScriptObject(std::move(bus));
}

// The clone shares the task, bus and data set but not the lines, defines or parameter objects. Its
// outcome object is made anew on demand, yet it writes to the same task's result, so both glues
// see one outcome there.
std::unique_ptr<TGlue> TDbGlue::Clone() const
{
    auto clone = std::make_unique<TDbGlue>(Task());
    clone->Bind(m_bus);
    clone->SetDataSet(DataSet());
    return clone;
}
