/*
 * Runs tasks that hold a script, parameters and links to other tasks. Execute stores the sender,
 * resets the state, checks that the task may run, asks for confirmation, prepares the data node,
 * performs the work once or per selected row, then runs the follow-up tasks and Finish. An
 * exception passes through the error handling before Finish. Linked tasks run through RunChained
 * with this task as their sender, and the data accessors and the error handling climb that sender
 * chain. Linked tasks, sender and current component are borrowed pointers, which Notification
 * clears when their objects are freed.
 */
#include "lumivane/tasks/pro_task.h"

#include "platform/rtl/scope_guard.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/print_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/tasks/timed_task.h"
#include "lumivane/foundation/component_helpers.h"
#include "platform/classes/filer.h"
#include "platform/engine/params.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"

#include <QMap>
#include <QRegularExpression>

LV_DEFINE_ENUM(TProTaskOption, toSystem, toHidden, toShowStatus);
LV_DEFINE_SET(TProTaskOptions, TProTaskOption);
LV_DEFINE_ENUM(TTaskRefreshItems, tdrBeforeExec, tdrAfterExec);
LV_DEFINE_SET(TTaskDataRefresh, TTaskRefreshItems);
LV_DEFINE_ENUM(TInheritanceItems, inDataContext, inParams, inSelector);
LV_DEFINE_SET(TInheritance, TInheritanceItems);

LV_PUBLISHED(TSelectorInfo, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
    c.Prop("AutoMove", &Self::AutoMove, &Self::SetAutoMove).Default(false);
    c.Prop("AutoMark", &Self::AutoMark, &Self::SetAutoMark).Default(false);
    c.Prop("AutoClear", &Self::AutoClear, &Self::SetAutoClear).Default(false);
    c.Prop("Direction", &Self::Direction, &Self::SetDirection).Default(dirForward);
    c.Prop("Traversal", &Self::Traversal, &Self::SetTraversal).Default(trEntireScope);
}

LV_PUBLISHED(TProTask, TProtected)
{
    c.Prop("Hint", &Self::Hint, &Self::SetHint);
    c.Prop("Alias", &Self::Alias, &Self::SetAlias);
    c.Prop("ActiveTitle", &Self::ActiveTitle, &Self::SetActiveTitle);
    c.Prop("Title", &Self::GetTitle, &Self::SetTitle).Stored(&Self::IsTitleStored);
    c.Prop("Permission", &Self::Permission, &Self::SetPermission);
    c.Prop("Script", &Self::Script, &Self::SetScript).Stored(&Self::IsScriptStored);
    c.Prop("Glyph16", &Self::Glyph16, &Self::SetGlyph16);
    c.Prop("Glyph20", &Self::Glyph20, &Self::SetGlyph20);
    c.Prop("Language", &Self::Language, &Self::SetLanguage)
        .As("TScriptLang")
        .Stored(&Self::IsLanguageStored);
    c.Prop("Params", &Self::Params, &Self::SetParams).Stored(&Self::IsParamsStored);
    c.Prop("Possessor", &Self::Possessor, &Self::SetPossessor);
    // The defaults given in this list must match the values a new task starts with: a property
    // equal to its default is left out of the stream, so a mismatch would change the task when it
    // is loaded again.
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    c.Prop("RunQuery", &Self::RunQuery, &Self::SetRunQuery).Default(false);
    c.Prop("CloseForm", &Self::CloseForm, &Self::SetCloseForm).Default(false);
    c.Prop("ParamsStored", &Self::ParamsStored, &Self::SetParamsStored).Default(false);
    c.Prop("Selector", &Self::Selector, &Self::SetSelector);
    c.Prop("RuntimeState", &Self::RuntimeState, &Self::SetRuntimeState).Default(dcDefault);
    c.Prop("ExceptionMsgs", &Self::ExceptionMsgs, &Self::SetExceptionMsgs);
    c.Prop("Inheritance", &Self::Inheritance, &Self::SetInheritance).Default(TInheritance{});
    c.Prop("Options", &Self::Options, &Self::SetOptions).Default(TProTaskOptions{toShowStatus});
    c.Prop("DataRefresh", &Self::DataRefresh, &Self::SetDataRefresh).Default(TTaskDataRefresh{});
    c.Prop("AfterExecute", &Self::AfterExecute, &Self::SetAfterExecute);
    c.Prop("OnCanExecute", &Self::OnCanExecute, &Self::SetOnCanExecute);
    c.Prop("BeforeExecute", &Self::BeforeExecute, &Self::SetBeforeExecute);
    c.Prop("OnGetQuestion", &Self::OnGetQuestion, &Self::SetOnGetQuestion);
    c.Prop("OnTrue", &Self::OnTrue, &Self::SetOnTrue);
    c.Prop("OnAbort", &Self::OnAbort, &Self::SetOnAbort);
    c.Prop("OnFalse", &Self::OnFalse, &Self::SetOnFalse);
    c.Prop("OnError", &Self::OnError, &Self::SetOnError);
    c.Prop("Ultimately", &Self::Ultimately, &Self::SetUltimately);
    c.Prop("EvalDefines", &Self::EvalDefines, &Self::SetEvalDefines);
}

// Each item keeps its type and direction in the stream, so both are written whatever they are.
LV_PUBLISHED(TTaskParamItem, TCollectionItem)
{
    c.Prop("DataType", &Self::DataType, &Self::SetDataType).NoDefault();
    c.Prop("ParamType", &Self::ParamType, &Self::SetParamType).NoDefault();
    c.Prop("Value", &Self::Value, &Self::SetValue);
}

LV_PUBLISHED(TTaskParamList, TOwnedCollection) {}

LV_PUBLISHED(TErrorTrap, TProTask)
{
    c.Prop("Action", &Self::Action, &Self::SetAction).Default(eraRaise);
    c.Prop("Interactive", &Self::Interactive, &Self::SetInteractive).Default(true);
}

// Both factories may stay empty. A task then keeps its parameters in a plain context that runs no
// lines, and a script in a language other than Glue ends in an exception.
std::function<std::unique_ptr<TTaskContext>(TProTask *task)> TaskContextFactory;
std::function<std::unique_ptr<TScriptHost>(TProTask *task)> ScriptHostFactory;

TTaskViewHooks &TaskViewHooks()
{
    static TTaskViewHooks hooks;
    return hooks;
}

namespace {

// The context of a task while no script subsystem is installed: it keeps the parameters and
// runs nothing.
class TPlainTaskContext : public TTaskContext {
public:
    void Bind(TDatabus *) override {}
    bool RunLines(const QStringList &, const QStringList &, Variant &) override { return false; }
    int ParamCount() const override { return m_params.isEmpty() ? 0 : m_params.lastKey() + 1; }
    Variant ParamValue(int index) const override { return m_params.value(index); }
    void SetParamValue(int index, const Variant &value) override
    {
        // Fills the gap with empty values so that the indices stay contiguous and ParamCount can
        // rely on the last key. With one parameter held, setting index 3 first inserts 1 and 2,
        // and the count becomes 4.
        for (int i = ParamCount(); i < index; ++i) m_params.insert(i, Variant());
        m_params.insert(index, value);
    }

private:
    QMap<int, Variant> m_params;
};

// Reads an outcome as yes or no. Empty, null and inconvertible values count as no, so a task
// without an outcome takes its OnFalse way, and a deciding task without one blocks the run.
bool OutcomeAsBoolean(const Variant &value)
{
    if (value.IsEmpty() || value.IsNull()) return false;
    try {
        return value.AsBoolean();
    } catch (const Exception &) {
        return false;
    }
}

// A field extension stands for the node it belongs to. Other components, and null, give null,
// which lets the callers try their next candidate.
TDataNode *NodeOf(TComponent *component)
{
    if (auto *node = dynamic_cast<TDataNode *>(component)) return node;
    if (auto *ext = dynamic_cast<TFieldExt *>(component)) return ext->Node();
    return nullptr;
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

TProTask::TProTask(TComponent *owner)
    : TProtected(owner), m_permission(std::make_unique<TTaskPermission>(this)),
      m_selector(std::make_unique<TSelectorInfo>()),
      m_exceptionMsgs(std::make_unique<TStringList>()), m_script(std::make_unique<TStringList>()),
      m_evalDefines(std::make_unique<TStringList>()), m_glyph16(std::make_unique<TBitmap>()),
      m_glyph20(std::make_unique<TBitmap>())
{
    // The context must exist before the bus is bound and before the parameter list is read, since
    // both go through it. A factory that returns nothing falls back to the plain context, so
    // m_context is set until the destructor.
    m_context = TaskContextFactory ? TaskContextFactory(this) : nullptr;
    if (!m_context) m_context = std::make_unique<TPlainTaskContext>();
    m_params = std::make_unique<TTaskParamList>(this);
    // A task may have an owner that is no bus, or none. Nothing lists it then, and its runs go on
    // without the bus's checks, task stack and notifications.
    if (auto *bus = dynamic_cast<TDatabus *>(owner)) {
        bus->ListTask(this);
        BindBus(bus);
    }
}

TProTask::~TProTask()
{
    // Calls queued by PostTaskCall capture the task as a raw pointer; one left in the queue after
    // the destructor would run on a freed task.
    CancelQueuedCalls(this);
    // The script engine lets go of its wrappers while the task is still whole.
    m_scriptHost.reset();
    // The bus may be gone before the task; Notification has set m_bus to null in that case.
    if (m_bus) m_bus->UnlistTask(this);
    m_context.reset();
}

// Returns null for a missing class, for one that can't make components and for one whose objects
// are no tasks; an object made in the last case is deleted here. A new task gets a unique name, a
// GUID, the default remove right and a unique title from its class caption. If one of these steps
// throws, the guard deletes the half-prepared task.
TProTask *TProTask::CreateNew(TClass taskClass, TComponent *owner)
{
    if (!taskClass || !taskClass->NewComponent) return nullptr;
    TObject *made = taskClass->NewComponent(owner);
    auto *task = dynamic_cast<TProTask *>(made);
    if (!task) {
        delete made;
        return nullptr;
    }
    TOnFailure drop([task] { delete task; });
    AssignUniqueName(task);
    task->NewGUID();
    task->m_permission->SetDefaultRemove(task->m_bus);
    task->SetUniqueTitle(task->GetClassCaption());
    drop.Dismiss();
    return task;
}

TProTask *TProTask::CreateHidden(TClass taskClass, TComponent *owner)
{
    TProTask *task = CreateNew(taskClass, owner);
    // Replaces the whole set, so toShowStatus goes too. The field is written directly because
    // SetOptions would see toHidden arrive and ask the bus to unlink the task.
    if (task) task->m_options = TProTaskOptions{toHidden};
    return task;
}

TProTask *TProTask::Clone(TComponent *owner)
{
    TComponent *component = DuplicateComponent(this, owner);
    auto *copy = dynamic_cast<TProTask *>(component);
    // Beside its source under the same owner, the copy needs a GUID of its own; under another
    // owner it keeps what the duplication gave it.
    if (copy && owner == Owner()) copy->NewGUID();
    return copy;
}

void TProTask::Assign(TPersistent *source)
{
    auto *task = dynamic_cast<TProTask *>(source);
    if (!task || task == this) {
        TProtected::Assign(source);
        return;
    }
    if (task->Owner() == Owner()) {
        CopyPublishedProps(task, this, AllTypeKinds());
    } else {
        AssignByStream(task, this);
    }
}

// ---- Stored parameters -------------------------------------------------------------------------

TTaskParamItem::TTaskParamItem(TCollection *collection) : TCollectionItem(collection) {}

void TTaskParamItem::SetValue(const Variant &value)
{
    // An empty value is stored as a null one.
    m_value = value.IsEmpty() ? Variant::Null() : value;
    // The data type follows the value: a fresh TParam derives it, and for a null value it is the
    // type of a TParam that was never set. A DataType set earlier is replaced, while ParamType
    // stays.
    TParam typed;
    if (!m_value.IsNull()) typed.SetValue(m_value.ToQVariant());
    m_dataType = typed.DataType();
    Changed(false);
}

void TTaskParamItem::Assign(TPersistent *source)
{
    auto *param = dynamic_cast<TTaskParamItem *>(source);
    if (!param) {
        TCollectionItem::Assign(source);
        return;
    }
    // The fields are copied directly, not through SetValue, so the source's data type is kept as
    // it stands and not derived anew from the value.
    m_value = param->m_value;
    m_dataType = param->m_dataType;
    m_paramType = param->m_paramType;
    Changed(false);
}

TTaskParamList::TTaskParamList(TProTask *task)
    : TOwnedCollection(task, TTaskParamItem::StaticClassInfo()), m_task(task)
{}

// Mirrors the context's parameters into the collection: items are deleted from the end or added
// until the counts match, then the values are set. With 5 items and 3 parameters in the context,
// items 4 and 3 go and items 0 to 2 take new values. Kept items hold on to their ParamType.
void TTaskParamList::Fill()
{
    // Setting an item reports a change, which leads to Update; without the flag a half-filled list
    // would be written back over the context it is read from. The flag is declared first so that
    // it still holds during the final EndUpdate.
    TRestore<bool> filling(m_filling, true);
    BeginUpdate();
    {
        TOnFailure end([this] { EndUpdate(); });
        const TTaskContext *context = m_task->Context();
        const int count = context->ParamCount();
        while (Count() > count) Delete(Count() - 1);
        while (Count() < count) Add();
        for (int i = 0; i < count; ++i)
            static_cast<TTaskParamItem *>(Items(i))->SetValue(context->ParamValue(i));
    }
    EndUpdate();
}

void TTaskParamList::Update(TCollectionItem *)
{
    // Outside Fill, a change of one item writes the values of the whole list to the context by
    // index. ParamValue reads the context, not the list.
    if (m_filling) return;
    for (int i = 0; i < Count(); ++i)
        m_task->Context()->SetParamValue(i, static_cast<TTaskParamItem *>(Items(i))->Value());
}

TTaskParamList *TProTask::Params() const
{
    // Refilled at each read, because SetParamValue changes the context without touching the list.
    // Items may be deleted by this, so a pointer to an item must not be kept across calls.
    m_params->Fill();
    return m_params.get();
}

void TProTask::SetParams(TTaskParamList *value)
{
    if (value && value != m_params.get()) m_params->Assign(value);
}

void TProTask::SetOptions(TProTaskOptions value)
{
    // Worked out before m_options is overwritten, as it compares old and new sets. A changed set
    // that holds toSystem or toHidden makes the task leave the bus's links, but not while
    // streaming, when the links are still being read.
    const bool leaves =
        value != m_options && (value.Contains(toSystem) || value.Contains(toHidden));
    m_options = value;
    if (leaves && !IsStreaming() && m_bus) m_bus->UnlinkTask(this);
}

void TProTask::BindBus(TDatabus *bus)
{
    m_bus = bus;
    m_context->Bind(bus);
}

// ---- Properties --------------------------------------------------------------------------------

QString TProTask::GetTitle() const
{
    if (!m_title.isEmpty()) return m_title;
    if (!Name().isEmpty()) return Name();
    return ClassName();
}

void TProTask::SetTitle(const QString &value)
{
    if (value == m_title) return;
    // The old title is saved before the overwrite and the bus is told last, so both titles are in
    // place when the notification goes out.
    m_previousTitle = m_title;
    m_title = value;
    if (!IsStreaming() && m_bus) m_bus->TaskNotify(this, bcTaskTitle);
}

void TProTask::SetAlias(const QString &value)
{
    // An alias read from a stream is kept as stored; at other times it is made unique among the
    // tasks of the bus.
    if (IsStreaming() || InState(csLoading)) {
        m_alias = value;
        return;
    }
    m_alias = UniqueAmongTasks(value, &TProTask::m_alias);
}

// Makes the text differ, ignoring case, from the given field of the bus's other tasks. Empty text,
// or a task without a bus, gets its text back unchanged. If "Report 2" and "Report(2)" are taken,
// "Report 2" is cut to "Report", "Report(2)" is refused and "Report(3)" is returned.
QString TProTask::UniqueAmongTasks(const QString &text, QString TProTask::*field) const
{
    const auto taken = [this, field](const QString &candidate) {
        if (!m_bus) return false;
        for (TProTask *task : m_bus->Tasks())
            if (task != this && (task->*field).compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (text.isEmpty() || !taken(text)) return text;
    // The text without its trailing number part, numbered from 2 until no task has it.
    QString base = text;
    static const QRegularExpression tail(QStringLiteral("[\\s\\d()\\[\\]_]+$"));
    base.remove(tail);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)").arg(base).arg(n);
        if (!taken(candidate)) return candidate;
    }
}

void TProTask::SetUniqueTitle(const QString &text)
{
    SetTitle(UniqueAmongTasks(text, &TProTask::m_title));
}

void TProTask::SetPermission(TTaskPermission *value)
{
    m_permission->Assign(value);
}

void TProTask::SetScript(TStrings *value)
{
    // The lines are copied into the task's own list, so the caller keeps its list; null changes
    // nothing.
    if (value) m_script->Assign(*value);
}

void TProTask::SetGlyph16(TBitmap *value)
{
    AssignSizedGlyph(m_glyph16.get(), value, 16);
}

void TProTask::SetGlyph20(TBitmap *value)
{
    AssignSizedGlyph(m_glyph20.get(), value, 20);
}

void TProTask::SetLanguage(const QString &value)
{
    // Empty text and any spelling of the name become exactly "Glue", because RunScript and
    // IsLanguageStored compare with case. A stored "glue" would send the script to the script
    // host.
    if (value.isEmpty() || value.compare(QLatin1String("Glue"), Qt::CaseInsensitive) == 0)
        m_language = QStringLiteral("Glue");
    else
        m_language = value;
}

bool TProTask::IsLanguageStored() const
{
    return m_language != QLatin1String("Glue");
}

bool TProTask::IsScriptStored() const
{
    return m_script->Count() > 0;
}

bool TProTask::IsParamsStored() const
{
    return m_paramsStored && m_context->ParamCount() > 0;
}

void TProTask::SetPossessor(TComponent *value)
{
    if (m_possessor == value) return;
    if (m_possessor) m_possessor->RemoveFreeNotification(this);
    m_possessor = value;
    if (value) value->FreeNotification(this);
}

void TProTask::SetEnabled(bool value)
{
    m_enabled = value;
    // Setting Enabled at run time, even to the value it already has, also lifts a suspension,
    // which would otherwise keep CanRun false.
    if (!IsStreaming()) m_suspended = false;
}

void TProTask::SetOption(TTaskOption option, bool on)
{
    // Changes the set directly, without the unlinking from the bus that SetOptions may bring.
    if (on)
        m_options.Include(option);
    else
        m_options.Exclude(option);
}

// Changes one link to another task. The new task is asked for a free notification, so that
// Notification can empty the slot when it is freed, and the old one is released from it. A link to
// the task itself needs none, as both end together.
void TProTask::SetChained(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void TProTask::SetOnCanExecute(TProTask *value)
{
    SetChained(m_onCanExecute, value);
    // A deciding task is run by mere questions about whether this task can execute, so it is
    // hidden and shows no status. Without toShowStatus the debugger key in RunScript doesn't stop
    // it either. The options stay changed when the link is later removed.
    if (value) {
        value->m_options.Exclude(toShowStatus);
        value->m_options.Include(toHidden);
    }
}

void TProTask::SetOnError(TErrorTrap *value)
{
    // SetChained takes a reference to a TProTask pointer, which a TErrorTrap pointer can't bind
    // to, so it works on a copy and the member is written afterwards.
    TProTask *slot = m_onError;
    SetChained(slot, value);
    m_onError = value;
}

void TProTask::SetCurrent(TComponent *value)
{
    if (m_current == value) return;
    // The old component may also be the sender or the lazy sender. Its free notification must then
    // stay, or those pointers would dangle once it is freed.
    if (m_current && m_current != m_sender && m_current != m_lazySender)
        m_current->RemoveFreeNotification(this);
    m_current = value;
    if (value) value->FreeNotification(this);
}

void TProTask::SetLookupBus(TDatabus *bus)
{
    if (m_lookupBus == bus) return;
    m_lookupBus = bus;
    if (bus) bus->FreeNotification(this);
}

void TProTask::SetResultValue(const Variant &value)
{
    m_outcome = value;
    // Makes the next ResetState keep this value as the starting outcome; that call lowers the flag
    // again.
    m_outcomePreset = true;
}

Variant TProTask::ParamValue(int index) const
{
    return m_context->ParamValue(index);
}

void TProTask::SetParamValue(int index, const Variant &value)
{
    m_context->SetParamValue(index, value);
}

void TProTask::SetParamValues(const QList<Variant> &values, int lastIndex)
{
    // Sets the indices from 0 to lastIndex inclusive and stops early at the end of a shorter list:
    // lastIndex 4 with three values sets 0 to 2.
    for (int i = 0; i <= lastIndex && i < values.size(); ++i) SetParamValue(i, values[i]);
}

void TProTask::SetParamValues(const TStrings &lines)
{
    for (int i = 0; i < lines.Count(); ++i) SetParamValue(i, Variant(lines.Strings(i)));
}

TDataContext TProTask::EffectiveContext() const
{
    // The task's own state wins; dcDefault leaves the choice to the context that RunChained handed
    // down from the calling task.
    return m_runtimeState == dcDefault ? m_inheritedContext : m_runtimeState;
}

QString TProTask::GetMenuCaption() const
{
    // Unlike GetTitle, an untitled task shows its class caption here, not its component name.
    return m_title.isEmpty() ? GetClassCaption() : m_title;
}

void TProTask::GetTasks(QList<IProTask *> &tasks)
{
    // Links can form a ring, such as an AfterExecute that leads back to its caller. A task is
    // added before its links are followed, so meeting it again ends the walk there.
    if (tasks.contains(this)) return;
    tasks.append(this);
    for (TProTask *task :
         {m_onTrue, m_onAbort, m_onFalse, m_ultimately, m_onCanExecute, m_afterExecute,
          m_beforeExecute, m_onGetQuestion, static_cast<TProTask *>(m_onError)})
        if (task) task->GetTasks(tasks);
}

void TProTask::ReplaceInScript(const TStrings &list)
{
    QString text = m_script->Text();
    const QString before = text;
    // The lines are name=value pairs, applied in order to the whole text, so a later name also
    // matches what an earlier pair put in: with a=b and b=c, an "a" ends as "c". Matches inside
    // longer words are replaced too.
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = list.Names(i);
        if (name.isEmpty()) continue;
        text.replace(name, list.ValueFromIndex(i), Qt::CaseInsensitive);
    }
    if (text != before) m_script->SetText(text);
}

// ---- Rights ------------------------------------------------------------------------------------

bool TProTask::CanView()
{
    return m_permission->View()->IsGranted();
}

bool TProTask::CanSetup()
{
    return m_permission->Setup()->IsGranted();
}

bool TProTask::CanRemove()
{
    // A latched task stays, whatever the rights say. Otherwise the remove right, a missing bus or
    // design mode is each enough.
    if (IsLatched()) return false;
    return m_permission->Remove()->IsGranted() || !m_bus || m_bus->IsInDesignMode();
}

// ---- Data accessors ----------------------------------------------------------------------------

QString TProTask::GetIconFile() const
{
    return GetWindowsFolder();
}

TDataNode *TProTask::GetDataNode() const
{
    // The current component comes first, then the sender, then the node selected on the bus. If
    // one of the first two is another task, its answer is final, even null, and no further
    // candidate is tried. A chained task without a current component thus works on its caller's
    // node.
    if (auto *node = NodeOf(m_current)) return node;
    if (m_current) {
        if (auto *task = dynamic_cast<TProTask *>(m_current); task && task != this)
            return task->GetDataNode();
    }
    if (auto *node = NodeOf(m_sender)) return node;
    if (auto *task = dynamic_cast<TProTask *>(m_sender); task && task != this)
        return task->GetDataNode();
    // Else the node the user works in.
    TProtoNode *selected = m_bus ? m_bus->SelectedNode() : nullptr;
    return selected ? selected->AsDataNode() : nullptr;
}

TDataNode *TProTask::GetOwnerNode() const
{
    return NodeOf(m_possessor) ? NodeOf(m_possessor) : GetDataNode();
}

TDataNode *TProTask::GetMasterNode() const
{
    TDataNode *node = GetDataNode();
    return node ? node->MasterSource() : nullptr;
}

TDataSet *TProTask::GetDataSet() const
{
    // A field that started the task gives its own data set, and does so ahead of the node of a
    // current component.
    if (auto *field = dynamic_cast<TField *>(m_sender)) return field->DataSet();
    TDataNode *node = GetDataNode();
    return node ? node->DataSet() : nullptr;
}

TDataSet *TProTask::GetMasterSet() const
{
    TDataNode *master = GetMasterNode();
    return master ? master->DataSet() : nullptr;
}

TDataNode *TProTask::GetLookupNode() const
{
    auto *ext = dynamic_cast<TPlainExt *>(m_sender);
    return ext && ext->Editor() ? ext->Editor()->LookupNode() : nullptr;
}

TDataSet *TProTask::GetLookupTable() const
{
    TDataNode *node = GetLookupNode();
    return node ? node->DataSet() : nullptr;
}

TField *TProTask::FindField(const QString &name) const
{
    TDataSet *dataSet = GetDataSet();
    return dataSet ? dataSet->FindField(name) : nullptr;
}

bool TProTask::IsEnabledForNode()
{
    // This is no plain read: CanExecute may run the OnCanExecute task. A task without a node
    // passes, one with a node needs data in it.
    if (!CanExecute()) return false;
    TDataNode *node = GetDataNode();
    return !node || node->HasData();
}

bool TProTask::IsRunning() const
{
    // A deferred task stays on the stack until OnAsyncDone reaches Finish, so it counts as running
    // while it waits.
    return m_bus && m_bus->TaskStack().contains(const_cast<TProTask *>(this));
}

// ---- Running -----------------------------------------------------------------------------------

bool TProTask::CanRun() const
{
    if (!m_enabled || m_suspended) return false;
    if (!m_bus) return true;
    return !m_bus->Permission()->LockMacros() && !m_bus->InState(csDesigning);
}

bool TProTask::CanExecute()
{
    // The deciding task has this task as its sender and may ask it the same question; the inner
    // call then answers no instead of recursing without end. It returns before the guard is made,
    // so the flag of the outer call stays up until that call leaves.
    if (m_reentered) return false;
    m_reentered = true;
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{m_reentered};
    if (!CanRun()) return false;
    // The script that decides runs only when the bus's tasks may run by themselves.
    if (!m_onCanExecute || (m_bus && !m_bus->TasksAllowed())) return true;
    try {
        return OutcomeAsBoolean(RunChainedValue(m_onCanExecute));
    } catch (...) {
        // Suspended before the error goes on, so that later questions don't start the failing
        // script again.
        m_onCanExecute->Suspend();
        throw;
    }
}

void TProTask::ResetState()
{
    m_contextStarted = false;
    ClearError();
    // A value the caller put there before the run stays as the default answer.
    if (!m_outcomePreset) m_outcome = Variant();
    m_outcomePreset = false;
}

void TProTask::ClearError()
{
    m_hasError = false;
    m_lastError = nullptr;
    m_errorMessage.clear();
    m_errorDetail.clear();
}

void TProTask::SetError(const Exception &error)
{
    m_hasError = true;
    m_errorMessage = error.Message();
    m_errorDetail = error.Message();
    if (m_bus) m_bus->SetLastError(error.Message());
}

QString TProTask::StrippedTitle() const
{
    // Turns a menu caption into text for a question: "&2. Print report..." loses the number, the
    // ampersand and the closing dots and becomes "Print report". A number without a space after it
    // stays, so "3D view" is left whole.
    QString title = GetTitle();
    // A menu number ("1 ", "&2. ") before the text.
    static const QRegularExpression number(QStringLiteral("^&?\\d+[.)]?\\s+"));
    title.remove(number);
    title.remove(QLatin1Char('&'));
    while (title.endsWith(QLatin1Char('.')) || title.endsWith(QChar(0x2026))) title.chop(1);
    return title.trimmed();
}

bool TProTask::ConfirmRun()
{
    // With RunQuery off or nobody to ask, the run goes on as if confirmed. OnGetQuestion can only
    // replace the text: an empty or null outcome brings the general question with the stripped
    // title, not a silent yes.
    if (!m_runQuery || !IsInteractive) return true;
    QString question;
    if (m_onGetQuestion) {
        const Variant value = RunChainedValue(m_onGetQuestion);
        if (!value.IsEmpty() && !value.IsNull()) question = VarToStr(value);
    }
    if (!question.isEmpty())
        return GetPrompter()->ConfirmDetail({kMsgPassThrough, question}, m_hint);
    return GetPrompter()->ConfirmDetail({50078, StrippedTitle()}, m_hint);
}

void TProTask::PrepareNode()
{
    TDataNode *node = GetDataNode();
    if (!node) return;
    // A node opened here has just read its data, so tdrBeforeExec requeries only a node that was
    // open already.
    if (!node->IsOpen())
        node->Open();
    else if (m_dataRefresh.Contains(tdrBeforeExec))
        node->Requery();
}

void TProTask::PrepareRun()
{
    if (m_bus) {
        // From here on the task is on the bus's stack; Finish takes it off again, called by
        // Execute or, for a deferred run, by OnAsyncDone.
        m_bus->PushTask(this);
        m_bus->TaskNotify(this, bcTaskStarted);
    }
    m_lastStart = StartTime();
    PrepareNode();
    // The base Perform runs the script only while this is 1. The BeforeExecute task's own run
    // result is taken over, so a 0 left there by StartDataContext keeps this script from running,
    // though AfterRun still follows.
    m_runResult = 1;
    if (m_beforeExecute) {
        Variant ignored;
        RunChained(m_beforeExecute, nullptr, ignored);
        m_runResult = m_beforeExecute->m_runResult;
    }
    if (m_bus) m_bus->TaskNotify(this, bcTaskRunning);
}

bool TProTask::UsesSelector() const
{
    // Rows are walked only if the view reports all rows selected or at least one marked.
    // Otherwise, and also when the hooks are empty, Execute performs the task once on the current
    // row.
    if (!m_selector->Enabled() || m_deferred) return false;
    TDataNode *node = GetDataNode();
    if (!node || !node->DataSet()) return false;
    const TTaskViewHooks &hooks = TaskViewHooks();
    if (hooks.AllSelected && hooks.AllSelected(node)) return true;
    return hooks.MarkedRows && !hooks.MarkedRows(node).isEmpty();
}

// Gathers the bookmarks of all chosen rows before the first Perform, so edits made on the way
// don't change which rows are visited. UsesSelector must have returned true before, as the node
// and its data set are used here without a test.
void TProTask::WalkSelection()
{
    TDataNode *node = GetDataNode();
    TDataSet *dataSet = node->DataSet();
    const TTaskViewHooks &hooks = TaskViewHooks();
    QList<QByteArray> rows;
    if (hooks.AllSelected && hooks.AllSelected(node)) {
        const QByteArray here = dataSet->GetBookmark();
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
            rows.append(dataSet->GetBookmark());
        if (!here.isEmpty()) dataSet->GotoBookmark(here);
    } else if (hooks.MarkedRows) {
        rows = hooks.MarkedRows(node);
    }
    if (m_selector->Direction() == dirBackward) std::reverse(rows.begin(), rows.end());
    // Rows are put into edit before Perform and posted after it. The state is tested both times,
    // so a row that Perform has posted or cancelled itself is not posted again.
    const bool editEach = m_selector->AutoMark() || EffectiveContext() == dcEdit;
    const QByteArray start = dataSet->GetBookmark();
    // While the rows are walked the node is the bus's pending node: the refreshes its posts
    // ask for wait until the walk is done (a refresh would end the walk's bookmarks).
    TDatabus *bus = node->GetNodeBus();
    // A walk inside another one finds a pending node already set and leaves it alone; only the
    // walk that set it releases or flushes it.
    const bool pending = bus && !bus->HasPendingNode();
    if (pending) bus->SetPendingNode(node);
    {
        // Serves the throwing way only: the pending node is released without a flush. On the
        // normal way the flush below the block takes its place.
        TOnFailure release([&] {
            if (pending && bus->PendingNode() == node) bus->SetPendingNode(nullptr);
        });
        for (const QByteArray &row : rows) {
            if (IsShuttingDown()) break;
            dataSet->GotoBookmark(row);
            if (editEach && dataSet->State() == dsBrowse) dataSet->Edit();
            Perform();
            if (editEach && (dataSet->State() == dsEdit || dataSet->State() == dsInsert))
                dataSet->Post();
        }
        // Without AutoMove the cursor goes back to the row it stood on.
        if (!m_selector->AutoMove() && !start.isEmpty() && dataSet->Active())
            dataSet->GotoBookmark(start);
        if (m_selector->AutoClear() && hooks.ClearMarks) hooks.ClearMarks(node);
    }
    if (pending && bus->PendingNode() == node) bus->FlushPendingNode(false, wfeMultiEdit);
}

void TProTask::Execute(TObject *sender)
{
    auto *component = dynamic_cast<TComponent *>(sender);
    // The sender is borrowed until Finish clears it, and the free notification covers its being
    // freed during the run. A sender that is no component counts as none.
    if (m_sender != component) {
        m_sender = component;
        if (component) component->FreeNotification(this);
    }
    // Comes before the checks, so a refused run leaves an empty outcome or the caller's preset
    // one, not that of the last run. RunChained reads the outcome either way.
    ResetState();
    // The tasks of a bus that is not trusted run only when its user lets them.
    if (m_bus && !m_bus->MayRunTasks()) return;
    if (!CanExecute()) {
        CannotExecute();
        return;
    }
    if (!ConfirmRun()) return;
    // Errors are held here until Finish is done, so that the Ultimately task has run and the task
    // is off the bus's stack before the caller sees the exception.
    std::exception_ptr pending;
    try {
        PrepareRun();
        if (UsesSelector())
            WalkSelection();
        else
            Perform();
        // A deferred run isn't over yet; AfterRun and Finish are then left to OnAsyncDone.
        if (!m_deferred) AfterRun();
    } catch (const Exception &error) {
        try {
            HandleRunError(error, std::current_exception());
        } catch (...) {
            pending = std::current_exception();
        }
    } catch (...) {
        pending = std::current_exception();
    }
    m_raiseErrors = false;
    if (!m_deferred) Finish();
    if (pending) std::rethrow_exception(pending);
}

// Records the error, cancels an edit the task started, then finds who deals with it: an abort goes
// to OnAbort and ends quietly, next comes an error trap that can execute, then a caller that wants
// errors raised, and last a message to the user. Whatever is thrown here is caught in Execute and
// thrown on after Finish.
void TProTask::HandleRunError(const Exception &error, std::exception_ptr pending)
{
    SetError(error);
    m_lastError = pending;
    CancelDataContext();
    if (dynamic_cast<const EAbort *>(&error)) {
        Variant ignored;
        RunChained(m_onAbort, nullptr, ignored);
        return;
    }
    if (TErrorTrap *trap = GetErrorTrap(); trap && trap->CanExecute()) {
        // The trap gets this task as its sender, so its own GetErrorText and GetErrorDetail can
        // climb back here. With an action other than eraRaise the error ends here, unless the trap
        // throws.
        trap->Execute(this);
        if (trap->Action() == eraRaise && !IsShuttingDown()) std::rethrow_exception(pending);
        return;
    }
    if (m_raiseErrors) std::rethrow_exception(pending);
    const QString text = GetErrorText();
    const QString detail = GetErrorDetail();
    if (!text.isEmpty())
        GetPrompter()->Error({kMsgPassThrough, text}, detail);
    else
        GetPrompter()->Error({50046, GetTitle()}, detail);
    // The user has seen the message by now. Abort throws the quiet exception, so a calling task
    // takes its OnAbort way without showing the error a second time.
    Abort();
}

TErrorTrap *TProTask::GetErrorTrap() const
{
    // The nearest trap wins. If task A runs B and B runs C, and only A has OnError, an error in C
    // goes to A's trap.
    if (m_onError) return m_onError;
    // Walk up the senders; a task that sends to itself ends the walk.
    QList<const TProTask *> seen{this};
    const TProTask *task = this;
    while (auto *sender = dynamic_cast<TProTask *>(task->m_sender)) {
        if (seen.contains(sender)) break;
        if (sender->m_onError) return sender->m_onError;
        seen.append(sender);
        task = sender;
    }
    return nullptr;
}

// The first name in ExceptionMsgs found anywhere in the message, ignoring case, gives its text: an
// entry "DUPLICATE=Already there" answers "duplicate key value". Failing that, the sending task or
// node is asked. An empty result lets the caller show a more general message.
QString TProTask::GetErrorText() const
{
    const QString message = m_bus ? m_bus->LastErrorText() : m_errorMessage;
    if (message.isEmpty()) return QString();
    for (int i = 0; i < m_exceptionMsgs->Count(); ++i) {
        const QString name = m_exceptionMsgs->Names(i);
        if (!name.isEmpty() && message.toUpper().contains(name.toUpper()))
            return m_exceptionMsgs->ValueFromIndex(i);
    }
    if (auto *sender = dynamic_cast<TProTask *>(m_sender); sender && sender != this)
        return sender->GetErrorText();
    if (auto *node = dynamic_cast<TDataNode *>(m_sender); node && m_lastError) {
        // The node needs the exception itself, so the stored one is thrown again just to catch it
        // as a reference.
        try {
            std::rethrow_exception(m_lastError);
        } catch (const std::exception &error) {
            return node->GetErrorText(error);
        } catch (...) {
            // Not a standard exception: the node has no text for it.
        }
    }
    return QString();
}

QString TProTask::GetErrorDetail() const
{
    if (auto *sender = dynamic_cast<TProTask *>(m_sender);
        m_errorDetail.isEmpty() && sender && sender != this)
        return sender->GetErrorDetail();
    return m_errorDetail;
}

void TProTask::Perform()
{
    if (m_runResult == 1) RunScript();
}

void TProTask::RunScript()
{
    if (m_language != QLatin1String("Glue")) {
        if (!ScriptHostFactory)
            throw Exception(
                QStringLiteral("The script language \"%1\" is not available").arg(m_language));
        // The host is made at the first run in another language and kept until the task is freed.
        // The language goes with each run, as it may have changed since.
        if (!m_scriptHost) m_scriptHost = ScriptHostFactory(this);
        m_scriptHost->Run(m_language, m_script->ToStringList());
        return;
    }
    // The debugger key opens the script editor on the task instead of running it, for a user
    // who may set the task up.
    if (m_options.Contains(toShowStatus) && m_bus && TaskViewHooks().DebugKeyDown &&
        TaskViewHooks().DebugKeyDown() && CanSetup()) {
        if (m_bus->OnNeedDebugger) m_bus->OnNeedDebugger(this);
        return;
    }
    // Bound anew for each run, because Notification clears m_bus without telling the context.
    m_context->Bind(m_bus);
    Variant result;
    // When the context reports no result, m_outcome stays as it is, so a value preset by the
    // caller can stand as the answer.
    if (m_context->RunLines(m_script->ToStringList(), m_evalDefines->ToStringList(), result))
        m_outcome = result;
}

void TProTask::AfterRun()
{
    // The refresh comes first, so that the follow-up tasks find fresh data. OnTrue or OnFalse is
    // chosen by the outcome, an empty one meaning OnFalse, and AfterExecute runs last; an
    // exception in one step leaves out the steps after it.
    if (m_dataRefresh.Contains(tdrAfterExec))
        if (TDataSet *dataSet = GetDataSet(); dataSet && dataSet->Active()) dataSet->Refresh();
    if (m_onTrue || m_onFalse) {
        const bool answer = OutcomeAsBoolean(m_outcome);
        Variant ignored;
        if (answer && m_onTrue) RunChained(m_onTrue, nullptr, ignored);
        if (!answer && m_onFalse) RunChained(m_onFalse, nullptr, ignored);
    }
    if (m_afterExecute) {
        Variant ignored;
        RunChained(m_afterExecute, nullptr, ignored);
    }
}

void TProTask::Finish()
{
    if (InState(csDestroying) || IsShuttingDown()) return;
    // A guard, not plain statements at the end, because the Ultimately task may throw. The sender
    // is cleared last since that task, and GetDataNode below, still find the node through it.
    struct Clear {
        TProTask *task;
        ~Clear()
        {
            task->m_sender = nullptr;
            task->m_current = nullptr;
            if (task->m_bus) task->m_bus->PopTask(task);
        }
    } clear{this};
    // An Ultimately task takes precedence: CloseForm is looked at only when there is none.
    if (m_ultimately) {
        Variant ignored;
        RunChained(m_ultimately, nullptr, ignored);
    } else if (m_closeForm && m_bus) {
        // A floating record form closes after the do-it task of its own node.
        TDataNode *node = GetDataNode();
        TComponent *form = m_bus->GetForm();
        if (form && node && node->TaskEvent(nteOnDoIt) == this && TaskViewHooks().CloseFloatingForm)
            TaskViewHooks().CloseFloatingForm(form);
    }
}

void TProTask::OnAsyncDone(TObject *, bool success)
{
    // Ends a deferred run where Execute left off. After a failure AfterRun is left out, but Finish
    // runs both ways. An error in AfterRun waits for Finish and then goes straight to the caller,
    // without HandleRunError.
    std::exception_ptr pending;
    if (success) {
        try {
            AfterRun();
        } catch (...) {
            pending = std::current_exception();
        }
    }
    Finish();
    if (pending) std::rethrow_exception(pending);
}

// Runs a linked task, by default with this task as its sender, and hands down the lookup bus and,
// with inDataContext, the effective context. A deferred task has no outcome yet and counts as
// true; a missing task gives an empty result.
void TProTask::RunChained(TProTask *task, TObject *sender, Variant &result)
{
    if (!task) {
        result = Variant();
        return;
    }
    task->SetLookupBus(m_lookupBus);
    if (m_inheritance.Contains(inDataContext)) task->m_inheritedContext = EffectiveContext();
    task->Execute(sender ? sender : this);
    result = task->m_deferred ? Variant(true) : task->m_outcome;
}

Variant TProTask::RunChainedValue(TProTask *task)
{
    Variant result;
    RunChained(task, nullptr, result);
    return result;
}

Variant TProTask::RunChainedDefault(TProTask *task, const Variant &defaultValue)
{
    if (!task) return defaultValue;
    const Variant value = RunChainedValue(task);
    return value.IsNull() ? defaultValue : value;
}

// Queues the task instead of running it now. Without a component as sender, this task's own sender
// is stored with the queued task, since Finish will have cleared it here by the time the call
// runs. The returned true says nothing about the outcome.
bool TProTask::LazyExecute(TProTask *task, TObject *sender)
{
    if (!task) return true;
    auto *component = dynamic_cast<TComponent *>(sender);
    if (!component) component = m_sender;
    if (task->m_lazySender && task->m_lazySender != task->m_sender)
        task->m_lazySender->RemoveFreeNotification(task);
    task->m_lazySender = component;
    if (component) component->FreeNotification(task);
    PostTaskCall(task, [task] { task->RunLazy(); });
    return true;
}

void TProTask::RunLazy()
{
    // Taken out before Execute, so that a run which queues this task again keeps the new lazy
    // sender.
    TComponent *sender = m_lazySender;
    m_lazySender = nullptr;
    Execute(sender);
}

// ---- Data context ------------------------------------------------------------------------------

void TProTask::StartDataContext()
{
    // Opens an edit or an insert on the node's data set when the effective context asks for one; a
    // data set already in edit is taken as it is. m_contextStarted records this, and only with it
    // do EndDataContext post and CancelDataContext cancel.
    m_runResult = 0;
    const TDataContext context = EffectiveContext();
    if (context != dcEdit && context != dcInsert) return;
    TDataNode *node = GetDataNode();
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active()) return;
    // A second call while the edit is still open changes nothing. If the row was posted in
    // between, the state is back to dsBrowse and a new edit or insert begins.
    if (m_contextStarted && dataSet->State() != dsBrowse) return;
    if (context == dcEdit) {
        if (dataSet->State() == dsBrowse) dataSet->Edit();
    } else {
        dataSet->Insert();
    }
    m_contextStarted = true;
}

void TProTask::EndDataContext()
{
    if (!m_contextStarted) return;
    m_contextStarted = false;
    TDataNode *node = GetDataNode();
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) dataSet->Post();
}

void TProTask::CancelDataContext()
{
    if (!m_contextStarted) return;
    m_contextStarted = false;
    TDataNode *node = GetDataNode();
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) dataSet->Cancel();
}

// ---- Component ---------------------------------------------------------------------------------

void TProTask::UnlinkTask(TComponent *task)
{
    // Compared as components: a task being destroyed is no longer a task.
    for (TProTask **slot : {&m_onTrue, &m_onAbort, &m_onFalse, &m_ultimately, &m_onCanExecute,
                            &m_afterExecute, &m_beforeExecute, &m_onGetQuestion})
        if (*slot && static_cast<TComponent *>(*slot) == task) *slot = nullptr;
    // Handled apart from the loop, because a TErrorTrap pointer can't stand in its list of
    // TProTask slots.
    if (m_onError && static_cast<TComponent *>(m_onError) == task) m_onError = nullptr;
}

void TProTask::Notification(TComponent *component, TOperation operation)
{
    TProtected::Notification(component, operation);
    if (operation != opRemove || !component) return;
    // Separate tests, because one component can fill several roles at once, such as possessor and
    // sender, and each pointer to it must go.
    if (component == m_lookupBus) m_lookupBus = nullptr;
    if (component == m_bus) m_bus = nullptr;
    if (component == m_possessor) m_possessor = nullptr;
    if (component == m_sender) m_sender = nullptr;
    if (component == m_current) m_current = nullptr;
    if (component == m_lazySender) m_lazySender = nullptr;
    UnlinkTask(component);
}

void TProTask::Loaded()
{
    TProtected::Loaded();
    // Binds a task whose owner is a bus it is not yet bound to; one bound in the constructor is
    // left as it is.
    if (auto *bus = dynamic_cast<TDatabus *>(Owner()); bus && bus != m_bus) BindBus(bus);
}

// ---- Error trap --------------------------------------------------------------------------------

void TErrorTrap::Perform()
{
    TProTask::Perform();
    TDatabus *bus = Bus();
    // The trap's script has run by now. eraRaise and eraIgnore need nothing more here:
    // HandleRunError of the failed task reads the action afterwards and throws the error on only
    // for eraRaise.
    if (!bus || m_action == eraRaise || m_action == eraIgnore) return;
    if (Interactive() && !bus->LastErrorText().isEmpty()) {
        const QString text = GetErrorText();
        if (!text.isEmpty())
            GetPrompter()->Error({kMsgPassThrough, text}, GetErrorDetail());
        else
            GetPrompter()->Error({kMsgPassThrough, bus->LastErrorText()}, GetErrorDetail());
    }
    switch (m_action) {
        case eraAbort:
            Abort();
        case eraReload:
            bus->Reload();
            break;
        case eraRestart:
            bus->URL()->RestartProgram(); // a new instance; this one ends
            break;
        case eraReconcile:
            bus->URL()->SwitchToReserve(); // offers the reserve databases; the program ends
            break;
        case eraShutdown:
            TerminateProgram(bus);
            break;
        default:
            break;
    }
}

// ---- Registration ------------------------------------------------------------------------------

void RegisterTaskBaseClasses()
{
    RegisterClasses({TProTask::StaticClassInfo(), TErrorTrap::StaticClassInfo(),
                     TTask::StaticClassInfo(), TDynamicTask::StaticClassInfo()});
    RegisterLookupTaskClasses();
    RegisterGuideTaskClasses();
    RegisterPrintTaskClasses();
    RegisterTimedTaskClasses();
}

void FireTask(TProTask *task, TObject *sender)
{
    if (task) task->Execute(sender);
}

namespace {
// The code identity of every task call: one pending call per bound object.
void RunQueuedTask() {}
} // namespace

void PostTaskCall(const void *bound, std::function<void()> call)
{
    // The call is tied to the bound object, which has to cancel it before it is freed, as the
    // destructor of TProTask does.
    GetProcQueue()->PostCall(bound, &RunQueuedTask, std::move(call));
}

bool IsTaskOfClass(const TProTask *task, const char *className)
{
    // Climbs from the task's class through its parents, so a name also matches descendants: a
    // TPrintTask answers to "TPrintTask" and to "TProTask". Case counts, and a null task gives
    // false.
    for (TClass cls = task ? task->ClassType() : nullptr; cls; cls = cls->Parent)
        if (cls->ClassName == QLatin1String(className)) return true;
    return false;
}
