#pragma once
// The task base. Every action a user, a node, a field, a device or a timer triggers is a task
// owned by the bus: it carries a script, run-time parameters, rights and chained tasks that run
// before, after, instead of or on failure of its own action. The model knows tasks through
// IProTask; the task kinds derive from TProTask. The script that a task runs is compiled and
// run by its run-time context, which the script subsystem supplies (TaskContextFactory); without
// one a task keeps its script but runs nothing.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings/services.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/unique.h"
#include "platform/classes/collection.h"
#include "platform/db/field_types.h"
#include "platform/engine/params.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <exception>
#include <memory>

class TBitmap;
class TDataNode;
class TDataSet;
class TDatabus;
class TErrorTrap;
class TField;
class TProTask;
class TTaskPermission;

LV_DECLARE_ENUM(TProTaskOption);
LV_DECLARE_SET(TProTaskOptions, TProTaskOption);
enum TTaskRefreshItems : int { tdrBeforeExec, tdrAfterExec };
LV_DECLARE_ENUM(TTaskRefreshItems);
LV_DECLARE_SET(TTaskDataRefresh, TTaskRefreshItems);
enum TInheritanceItems : int { inDataContext, inParams, inSelector };
LV_DECLARE_ENUM(TInheritanceItems);
LV_DECLARE_SET(TInheritance, TInheritanceItems);

/// How a task walks the selected rows of its node.
class TSelectorInfo : public TAssignable {
    LV_CLASS(TSelectorInfo)
    LV_SETTING(bool, Enabled, false)
    LV_SETTING(bool, AutoMove, false)
    LV_SETTING(bool, AutoMark, false)
    LV_SETTING(bool, AutoClear, false)
    LV_SETTING(TDirection, Direction, dirForward)
    LV_SETTING(TTraversal, Traversal, trEntireScope)

public:
    TSelectorInfo() = default;
};

/// One run-time parameter of a task as it is stored: its value with the type of that value.
class TTaskParamItem : public TCollectionItem {
    LV_CLASS(TTaskParamItem)

public:
    explicit TTaskParamItem(TCollection *collection = nullptr);
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType value) { m_dataType = value; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType value) { m_paramType = value; }
    Variant Value() const { return m_value; }
    /// Takes the value and the type that fits it.
    void SetValue(const Variant &value);
    void Assign(TPersistent *source) override;

private:
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptUnknown;
    Variant m_value = Variant::Null();
};

/// The run-time parameters of a task as the published "Params": filled from the task's
/// context when asked for, and handed back to the context when they were read or assigned.
class TTaskParamList : public TOwnedCollection {
    LV_CLASS(TTaskParamList)

public:
    explicit TTaskParamList(TProTask *task);
    /// One item per parameter of the task's context, in index order.
    void Fill();

protected:
    void Update(TCollectionItem *item) override;

private:
    TProTask *m_task;
    bool m_filling = false;
};

/// The run-time context of a task as the task base uses it: it compiles and runs the task's
/// script and keeps the numbered run-time parameters.
class TTaskContext {
public:
    virtual ~TTaskContext() = default;
    /// The bus whose names the script sees (null for none).
    virtual void Bind(TDatabus *bus) = 0;
    /// Compiles the lines when they changed and runs them. True when the script ran; result
    /// is then the script's value. Errors of the script propagate.
    virtual bool RunLines(const QStringList &lines, const QStringList &evalDefines,
                          Variant &result) = 0;
    virtual int ParamCount() const = 0;
    virtual Variant ParamValue(int index) const = 0;
    /// Sets parameter index, adding empty ones before it as needed.
    virtual void SetParamValue(int index, const Variant &value) = 0;
};

/// The host of a script language other than "Glue" for one task, made at its first run in such
/// a language. The engine it runs stays until the next run or the host goes, so that handlers
/// a script attached stay live.
class TScriptHost {
public:
    virtual ~TScriptHost() = default;
    /// Runs the lines in the language; script errors propagate.
    virtual void Run(const QString &language, const QStringList &lines) = 0;
};

/// Makes the script host of a task (the program installs it at start-up). Empty: a script in
/// another language than "Glue" fails as not available.
extern std::function<std::unique_ptr<TScriptHost>(TProTask *task)> ScriptHostFactory;

/// Makes the run-time context of every task constructed afterwards (the script subsystem
/// installs it at start-up). Empty: tasks get a context that keeps parameters and runs
/// nothing.
extern std::function<std::unique_ptr<TTaskContext>(TProTask *task)> TaskContextFactory;

/// What tasks need of the windows that show a bus: the row marks of a node, the node the user
/// selected, the debugger key. The main window fills the slots; left empty, a node has no
/// marked rows, the views have selected no node and the key is up.
struct TTaskViewHooks {
    /// The bookmarks of the node's marked rows, in data set order.
    std::function<QList<QByteArray>(TDataNode *node)> MarkedRows;
    /// The node is in select-all mode.
    std::function<bool(TDataNode *node)> AllSelected;
    /// Removes every mark of the node.
    std::function<void(TDataNode *node)> ClearMarks;
    /// Marks (select) or unmarks the current row of the node, leaving select-all mode; with
    /// allRows, turns select-all mode on or off.
    std::function<void(TDataNode *node, bool allRows, bool select)> SelectRows;
    /// The node the views selected on the bus.
    std::function<TDataNode *(TDatabus *bus)> SelectedNode;
    /// The key that opens the script debugger is held down.
    std::function<bool()> DebugKeyDown;
    /// Closes the form when it is a floating window; true when it did.
    std::function<bool(TComponent *form)> CloseFloatingForm;
    /// The user's Turbo setting is on (look-ups refresh the picked node at once).
    std::function<bool()> TurboMode;
};
TTaskViewHooks &TaskViewHooks();

/// The task base as a component: a protected object owned by its bus that implements IProTask.
/// Task event properties of buses and nodes are typed with it, so a stream reference to a task
/// resolves only to a task.
class TProTask : public TProtected, public IProTask {
    LV_CLASS(TProTask)

public:
    explicit TProTask(TComponent *owner);
    ~TProTask() override;

    /// A new task of the class in owner, as factories and node code make them: named after the
    /// class without its first letter plus the first free number, a new identity, the Remove
    /// right for its bus and the class caption as its unique title. Null for a class that is
    /// no task.
    static TProTask *CreateNew(TClass taskClass, TComponent *owner);
    /// CreateNew, kept out of menus and bars (Options [toHidden]).
    static TProTask *CreateHidden(TClass taskClass, TComponent *owner);
    /// A copy through the component stream under a free name in owner; a copy into the task's
    /// own owner gets a new identity.
    TProTask *Clone(TComponent *owner);
    /// From a task of the same owner: its published properties; from another owner: through
    /// the component stream (the name stays).
    void Assign(TPersistent *source) override;

    // ---- IProTask
    TComponent *AsComponent() override { return this; }
    /// The record action the task runs for (1 delete, 2 edit, 3 insert or duplicate), set by
    /// the node before it runs the task so that the forms the task opens know the action.
    quint8 Mode() const { return m_mode; }
    void SetMode(quint8 value) { m_mode = value; }
    QString GetTitle() const override;
    bool CanExecute() override;
    bool CanView() override;
    bool CanSetup() override;
    bool CanRemove() override;
    void Execute(TObject *sender) override;
    Variant ResultValue() const override { return m_outcome; }
    /// Presets the outcome: a run that gives no value of its own leaves it for the caller.
    void SetResultValue(const Variant &value) override;
    Variant ParamValue(int index) const override;
    void SetParamValue(int index, const Variant &value) override;
    bool HasOption(TTaskOption option) const override { return m_options.Contains(option); }
    void SetOption(TTaskOption option, bool on) override;
    void Suspend() override { m_suspended = true; }
    void Resume() { m_suspended = false; }
    bool IsSuspended() const override { return m_suspended; }
    bool UsesNode(TComponent *) const override { return false; }
    /// A field of node is being removed; kinds with field maps drop it from them.
    virtual void ForgetField(TDataNode *, const QString &) {}
    void GetTasks(QList<IProTask *> &tasks) override;
    void StartService() override {}
    void StopService() override {}

    // ---- Published properties
    QString Hint() const { return m_hint; }
    void SetHint(const QString &value) { m_hint = value; }
    QString Alias() const { return m_alias; }
    /// Outside loading the alias is made unique among the bus's tasks.
    void SetAlias(const QString &value);
    QString ActiveTitle() const { return m_activeTitle; }
    void SetActiveTitle(const QString &value) { m_activeTitle = value; }
    /// Remembers the previous title; outside loading the bus hears of the change (code 50).
    virtual void SetTitle(const QString &value);
    TTaskPermission *Permission() const { return m_permission.get(); }
    void SetPermission(TTaskPermission *value);
    TStrings *Script() const { return m_script.get(); }
    void SetScript(TStrings *value);
    TBitmap *Glyph16() const { return m_glyph16.get(); }
    void SetGlyph16(TBitmap *value);
    TBitmap *Glyph20() const { return m_glyph20.get(); }
    void SetGlyph20(TBitmap *value);
    /// "Glue" for the expression language (read back so in any case); else an engine name.
    QString Language() const { return m_language; }
    void SetLanguage(const QString &value);
    TComponent *Possessor() const { return m_possessor; }
    void SetPossessor(TComponent *value);
    bool Enabled() const { return m_enabled; }
    /// Outside loading also clears Suspended.
    void SetEnabled(bool value);
    bool RunQuery() const { return m_runQuery; }
    void SetRunQuery(bool value) { m_runQuery = value; }
    bool CloseForm() const { return m_closeForm; }
    void SetCloseForm(bool value) { m_closeForm = value; }
    bool ParamsStored() const { return m_paramsStored; }
    void SetParamsStored(bool value) { m_paramsStored = value; }
    /// The run-time parameters as a collection (stored when ParamsStored is set).
    TTaskParamList *Params() const;
    void SetParams(TTaskParamList *value);
    TSelectorInfo *Selector() const { return m_selector.get(); }
    void SetSelector(TSelectorInfo *value) { m_selector->Assign(value); }
    TDataContext RuntimeState() const { return m_runtimeState; }
    void SetRuntimeState(TDataContext value) { m_runtimeState = value; }
    TStrings *ExceptionMsgs() const { return m_exceptionMsgs.get(); }
    void SetExceptionMsgs(TStrings *value) { m_exceptionMsgs->Assign(*value); }
    TInheritance Inheritance() const { return m_inheritance; }
    void SetInheritance(TInheritance value) { m_inheritance = value; }
    TProTaskOptions Options() const { return m_options; }
    /// Outside loading, a task made system or hidden leaves the bars and menus of its bus.
    void SetOptions(TProTaskOptions value);
    bool IsHidden() const { return m_options.Contains(toHidden); }
    TTaskDataRefresh DataRefresh() const { return m_dataRefresh; }
    void SetDataRefresh(TTaskDataRefresh value) { m_dataRefresh = value; }
    TStrings *EvalDefines() const { return m_evalDefines.get(); }
    void SetEvalDefines(TStrings *value) { m_evalDefines->Assign(*value); }

    /// The chained tasks.
    TProTask *AfterExecute() const { return m_afterExecute; }
    void SetAfterExecute(TProTask *value) { SetChained(m_afterExecute, value); }
    TProTask *OnCanExecute() const { return m_onCanExecute; }
    /// The task assigned becomes hidden.
    void SetOnCanExecute(TProTask *value);
    TProTask *BeforeExecute() const { return m_beforeExecute; }
    void SetBeforeExecute(TProTask *value) { SetChained(m_beforeExecute, value); }
    TProTask *OnGetQuestion() const { return m_onGetQuestion; }
    void SetOnGetQuestion(TProTask *value) { SetChained(m_onGetQuestion, value); }
    TProTask *OnTrue() const { return m_onTrue; }
    void SetOnTrue(TProTask *value) { SetChained(m_onTrue, value); }
    TProTask *OnAbort() const { return m_onAbort; }
    void SetOnAbort(TProTask *value) { SetChained(m_onAbort, value); }
    TProTask *OnFalse() const { return m_onFalse; }
    void SetOnFalse(TProTask *value) { SetChained(m_onFalse, value); }
    TErrorTrap *OnError() const { return m_onError; }
    void SetOnError(TErrorTrap *value);
    TProTask *Ultimately() const { return m_ultimately; }
    void SetUltimately(TProTask *value) { SetChained(m_ultimately, value); }

    // ---- Run-time state
    TComponent *Sender() const { return m_sender; }
    TComponent *Current() const { return m_current; }
    /// An explicit working node (GetDataNode prefers it); cleared at the end of a run.
    void SetCurrent(TComponent *value);
    /// The error of the next run reaches the caller unchanged (reset at the end of every run).
    void SetRaiseErrors(bool value) { m_raiseErrors = value; }
    bool RaiseErrors() const { return m_raiseErrors; }
    bool Transient() const { return m_transient; }
    /// A transient task is made for one use: it is not kept in the bus's stream.
    void SetTransient(bool value) { m_transient = value; }
    bool Deferred() const { return m_deferred; }
    /// A deferred run ends later, through OnAsyncDone.
    void SetDeferred(bool value) { m_deferred = value; }
    bool Interactive() const { return m_interactive; }
    void SetInteractive(bool value) { m_interactive = value; }
    int RunResult() const { return m_runResult; }
    void SetRunResult(int value) { m_runResult = value; }
    TDateTime LastStart() const { return m_lastStart; }
    qint32 TableParam() const { return m_tableParam; }
    void SetTableParam(qint32 value) { m_tableParam = value; }
    TDatabus *LookupBus() const { return m_lookupBus; }
    void SetLookupBus(TDatabus *bus);
    TDataContext InheritedContext() const { return m_inheritedContext; }
    void SetInheritedContext(TDataContext value) { m_inheritedContext = value; }
    /// RuntimeState, or the inherited context when RuntimeState is dcDefault.
    TDataContext EffectiveContext() const;
    /// The bus that owns the task (null for none).
    TDatabus *Bus() const { return m_bus; }
    /// Binds the task and its context to a bus.
    void BindBus(TDatabus *bus);
    TTaskContext *Context() const { return m_context.get(); }
    /// The host of the last run in another language than "Glue" (null before one).
    TScriptHost *ScriptHost() const { return m_scriptHost.get(); }
    /// The last run failed and its error has not been cleared.
    bool HasError() const { return m_hasError; }
    QString ErrorMessage() const { return m_errorMessage; }
    QString ErrorDetail() const { return m_errorDetail; }
    /// The title the task had before the last change of it.
    QString PreviousTitle() const { return m_previousTitle; }

    // ---- Running
    /// Runs another task on behalf of this one: the look-up bus and (with inDataContext) the
    /// data context are handed on; result is true for a deferred task, else its outcome
    /// (unassigned without a task).
    void RunChained(TProTask *task, TObject *sender, Variant &result);
    Variant RunChainedValue(TProTask *task);
    /// As RunChainedValue; the default without a task or for a null outcome.
    Variant RunChainedDefault(TProTask *task, const Variant &defaultValue);
    /// Queues task.Execute(sender, else this task's Sender) on the deferred-call queue; true.
    bool LazyExecute(TProTask *task, TObject *sender);
    /// Parameters 0.. from the values (up to lastIndex), or one per line of a list.
    void SetParamValues(const QList<Variant> &values, int lastIndex);
    void SetParamValues(const TStrings &lines);
    /// The task is on its bus's task stack.
    bool IsRunning() const;
    /// The end of a deferred run: AfterRun when the worker succeeded, then Finish.
    void OnAsyncDone(TObject *sender, bool success);
    /// Every name=value line replaces the name (all occurrences, any case) in the script.
    void ReplaceInScript(const TStrings &list);
    /// Stores text as the title, or the first "%s(%d)" of its base that no other task of the
    /// bus has as its title.
    void SetUniqueTitle(const QString &text);
    /// The caption of the task in menus: stored title, else the class caption.
    QString GetMenuCaption() const;
    virtual QString GetCaption() const { return GetTitle(); }
    /// CanExecute, and no node or a node with data.
    bool IsEnabledForNode();
    /// A window this task opens over a bus may offer Do It (kinds that cannot finish a run
    /// from their window answer false).
    virtual bool CanDoIt() const { return true; }
    /// A window this task opens may offer Apply: stay open for another run (look-up kinds).
    virtual bool CanApply() const { return false; }

    // ---- Data accessors
    /// The node the task works on: Current, else the sender's node, else the bus's selected
    /// data node (null without one).
    virtual TDataNode *GetDataNode() const;
    /// The file whose shell icon stands for the task; a plain task names the system folder.
    virtual QString GetIconFile() const;
    TDataNode *GetOwnerNode() const;
    TDataNode *GetMasterNode() const;
    /// The Sender's data set when the Sender is a field, else the node's data set.
    TDataSet *GetDataSet() const;
    TDataSet *GetMasterSet() const;
    /// The look-up node of the Sender's field editor when the Sender is a plain field
    /// extension, else null.
    TDataNode *GetLookupNode() const;
    TDataSet *GetLookupTable() const;
    TField *FindField(const QString &name) const;

    // ---- Errors
    /// The user text of the error: the ExceptionMsgs entry whose name the message contains;
    /// else the sending task's text.
    QString GetErrorText() const;
    QString GetErrorDetail() const;
    /// OnError, else the trap of the sending task (recursively).
    TErrorTrap *GetErrorTrap() const;

    // ---- Component
    bool HasParent() const override { return m_transient; }
    void Notification(TComponent *component, TOperation operation) override;
    void Loaded() override;

protected:
    /// The kind's own action. Base: the script when RunResult is 1.
    virtual void Perform();
    /// Opens the node, or requeries it with tdrBeforeExec.
    virtual void PrepareNode();
    /// The end of a run: Ultimately (or the close of the bus's form), then the run state goes.
    virtual void Finish();
    virtual void ClearError();
    /// After a successful action: the data refresh, OnTrue or OnFalse, AfterExecute.
    virtual void AfterRun();
    virtual void ResetState();
    /// Clears every chained reference to a task being removed.
    virtual void UnlinkTask(TComponent *task);
    /// The question before the run; false when the user said no.
    virtual bool ConfirmRun();
    virtual bool UsesSelector() const;
    /// Enabled, not suspended, and macros not locked on a bus that is not being designed.
    virtual bool CanRun() const;
    /// Called when CanExecute refuses a run.
    virtual void CannotExecute() {}
    /// Whether the Script property is stored (base: when it has lines).
    virtual bool IsScriptStored() const;

    /// Runs the script in the task's language.
    void RunScript();
    /// The clock of LastStart.
    virtual TDateTime StartTime() const { return Now(); }
    /// Puts the node into the effective data context (edit or insert).
    void StartDataContext();
    /// Ends one edit level of the node with post.
    void EndDataContext();
    /// Cancels the edit a failing run started.
    void CancelDataContext();
    void SetError(const Exception &error);

private:
    void SetChained(TProTask *&slot, TProTask *value);
    void PrepareRun();
    void WalkSelection();
    void HandleRunError(const Exception &error, std::exception_ptr pending);
    void RunLazy();
    bool IsTitleStored() const { return !m_title.isEmpty(); }
    bool IsLanguageStored() const;
    bool IsParamsStored() const;
    QString StrippedTitle() const;
    /// text, or the first "%s(%d)" of its base that no other task of the bus holds in field
    /// (compared in any case).
    QString UniqueAmongTasks(const QString &text, QString TProTask::*field) const;

    quint8 m_mode = 0;
    // State flags.
    bool m_reentered = false;
    bool m_contextStarted = false;
    bool m_outcomePreset = false;

    TComponent *m_possessor = nullptr;
    TComponent *m_sender = nullptr;
    TComponent *m_current = nullptr;
    TComponent *m_lazySender = nullptr;
    bool m_raiseErrors = false;
    bool m_enabled = true;
    bool m_runQuery = false;
    bool m_transient = false;
    bool m_closeForm = false;
    bool m_suspended = false;
    bool m_deferred = false;
    bool m_paramsStored = false;
    bool m_interactive = true;
    bool m_hasError = false;
    QString m_errorMessage;
    QString m_errorDetail;
    // The exception of the failed run, while its error is not cleared.
    std::exception_ptr m_lastError;
    TDataContext m_runtimeState = dcDefault;
    TDataContext m_inheritedContext = dcDefault;
    TTaskDataRefresh m_dataRefresh;
    int m_runResult = 0;
    TDateTime m_lastStart = 0;
    std::unique_ptr<TTaskContext> m_context;
    std::unique_ptr<TScriptHost> m_scriptHost;
    std::unique_ptr<TTaskParamList> m_params;
    TDatabus *m_lookupBus = nullptr;
    TDatabus *m_bus = nullptr;
    Variant m_outcome;
    std::unique_ptr<TTaskPermission> m_permission;
    std::unique_ptr<TSelectorInfo> m_selector;
    TProTaskOptions m_options{toShowStatus};
    TInheritance m_inheritance;
    std::unique_ptr<TStringList> m_exceptionMsgs;
    std::unique_ptr<TStringList> m_script;
    std::unique_ptr<TStringList> m_evalDefines;
    std::unique_ptr<TBitmap> m_glyph16;
    std::unique_ptr<TBitmap> m_glyph20;
    qint32 m_tableParam = 0;
    QString m_hint, m_title, m_alias, m_previousTitle, m_activeTitle;
    QString m_language = QStringLiteral("Glue");

    TProTask *m_onTrue = nullptr;
    TProTask *m_onAbort = nullptr;
    TProTask *m_onFalse = nullptr;
    TProTask *m_ultimately = nullptr;
    TProTask *m_onCanExecute = nullptr;
    TProTask *m_afterExecute = nullptr;
    TProTask *m_beforeExecute = nullptr;
    TProTask *m_onGetQuestion = nullptr;
    TErrorTrap *m_onError = nullptr;
};

/// The class of the task, or one of its ancestors, has that name.
bool IsTaskOfClass(const TProTask *task, const char *className);

/// The error handler task: its script runs with the failing task as Sender; its Action says
/// what happens to the error afterwards.
class TErrorTrap : public TProTask {
    LV_CLASS(TErrorTrap)

public:
    explicit TErrorTrap(TComponent *owner) : TProTask(owner) {}

    TErrorAction Action() const { return m_action; }
    void SetAction(TErrorAction value) { m_action = value; }

protected:
    /// The trap keeps the error it handles.
    void ClearError() override {}
    void Perform() override;

private:
    TErrorAction m_action = eraRaise;
};

/// Registers the task base classes for streaming.
void RegisterTaskBaseClasses();

/// Runs the task with sender as its subject; nothing for null.
void FireTask(TProTask *task, TObject *sender);

/// Queues call on the program's deferred-call queue, bound to `bound`: one pending call per
/// object (a pending one moves to the end instead). Dropped when the object cancels its calls.
void PostTaskCall(const void *bound, std::function<void()> call);
