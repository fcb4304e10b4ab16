#pragma once
// The run-time context of one script of the language: its lines, compiled statements,
// errors, defines, parameters, outcome and the service objects it reaches by name.

#include "lumivane/script/expression.h"
#include "lumivane/script/script_object.h"
#include "lumivane/script/script_value.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TBusParser;
class TComponent;
class TProTask;
class TScriptStrings;
class TTaskParams;
class TScavenger;

/// A data set as far as the script language needs it (see data_set_members.h).
class TScriptDataSetBase;

/// The data-set verbs a context carries out, by their fixed numbers (the bus context shares
/// them).
enum TDataSetVerb : int {
    dvEdit = 0,
    dvClear = 1,
    dvClose = 2,
    dvBorrow = 3,
    dvDelete = 4,
    dvInsert = 5,
    dvOpen = 6,
    dvPost = 7,
    dvCancel = 8,
    dvRefresh = 9,
    dvSelectRow = 10,
    dvSelectAll = 11,
    dvDeselectRow = 12,
    dvDeselectAll = 13,
    dvSoftRefresh = 14,
    dvAssignData = 15,
    dvCodePage = 16,
};

/// The run-time context. Hooks are virtual so that the bus context can bind names to a bus.
class TGlue {
public:
    /// State bits.
    enum : unsigned { stCompiling = 1, stRunning = 2, stCompiledNotRun = 4 };

    explicit TGlue(TProTask *owner = nullptr);
    virtual ~TGlue();
    TGlue(const TGlue &) = delete;
    TGlue &operator=(const TGlue &) = delete;

    // ---- hooks (the plain context's behaviour) -------------------------------------------
    /// Assignment to a member of a class the language does not handle; does nothing.
    virtual void AssignMember(TScriptObject *object, TExpression &member,
                              const TScriptValue &value);
    /// The Active Scripting host for "scripton"; nil here.
    virtual TScriptObject *GetScriptHost();
    /// A new context of the same class for the same owner task and data set.
    virtual std::unique_ptr<TGlue> Clone() const;
    /// "realpath": unchanged here.
    virtual QString ExpandPath(const QString &text);
    /// "condensedpath": unchanged here.
    virtual QString CondensePath(const QString &text);
    /// A member call on a class the language does not handle: the nil reference.
    virtual void CallMember(TScriptObject *object, TExpression &member, TScriptValue &value);
    /// Carries out a data-set verb; false as the value for the verbs the plain context leaves
    /// to the bus context (dvBorrow and those after dvRefresh).
    virtual void DataSetVerb(TScriptDataSetBase *dataSet, TDataSetVerb verb, TScriptValue &value,
                             TScriptObject *argument);
    /// The object for "createfromfile"; nil here.
    virtual std::unique_ptr<TScriptObject> CreateObject(const QString &className,
                                                        TScriptObject *owner, TExpression &node);
    /// The object a name stands for (below); nil when none.
    virtual TScriptObject *ResolveName(const QString &name);
    /// "shutdown": nothing in the plain context.
    virtual void Shutdown() {}
    /// Whether the program is ending; loops and runs stop when it is.
    virtual bool IsShuttingDown() const;

    // ---- text ----------------------------------------------------------------------------
    void SetLines(const QStringList &lines);
    QStringList Lines() const { return m_lines; }
    QString GetText() const;
    void SetText(const QString &text);
    void SetEvalDefines(const QStringList &defines) { m_evalDefines = defines; }
    const QStringList &EvalDefines() const { return m_evalDefines; }
    void SetForeignLanguage(bool foreign) { m_foreign = foreign; }
    QString Title() const;
    void SetTitle(const QString &title) { m_title = title; }

    // ---- compile and run -----------------------------------------------------------------
    /// Compiles when the text changed since the last compilation. Throws the scanner, integer
    /// and class errors (after putting them into the error list).
    void Compile();
    /// Runs the script; false when it did not run (errors, no statements, re-entry). A
    /// run-time error is put into the error list as "%s (%d) %s" and thrown on.
    bool Run();
    bool HasErrors() const { return !m_errors.isEmpty(); }
    const QStringList &Errors() const { return m_errors; }
    void WalkStatements(const std::function<void(TExpression *)> &visitor);
    const TScriptValue &Outcome() const { return m_outcome; }
    QString OutcomeText(const QString &format = QString()) const
    {
        return m_outcome.DisplayText(format);
    }
    bool CompileOnly(bool flag);
    unsigned State() const { return m_state; }
    double RunTime() const { return m_runTime; }
    double CompileTime() const { return m_compileTime; }
    int NodeCount() const { return m_nodeCount; }
    int LineCount() const { return m_lineCount; }
    int StatementCount() const { return static_cast<int>(m_statements.size()); }
    TExpression *Statement(int n) const { return m_statements[static_cast<size_t>(n)].get(); }

    std::function<void(TGlue *)> OnAfterCompile, OnAfterRun, OnBeforeCompile;

    // ---- used by nodes and the parser ----------------------------------------------------
    bool BreakFlag() const { return m_break; }
    void SetBreakFlag(bool on) { m_break = on; }
    bool ExitFlag() const { return m_exit; }
    void SetExitFlag(bool on) { m_exit = on; }
    void SetOutcome(const TScriptValue &value) { m_outcome = value; }
    TExpression *CurrentNode() const { return m_currentNode; }
    void SetCurrentNode(TExpression *node) { m_currentNode = node; }
    TScriptObject *CurrentMemberObject() const { return ScriptHandles::Find(m_memberObject); }
    void SetCurrentMemberObject(TScriptObject *object)
    {
        m_memberObject = object ? object->Handle() : 0;
    }
    const QString &CurrentItem() const { return m_currentItem; }
    void SetCurrentItem(const QString &item) { m_currentItem = item; }
    void AddNodes(int count) { m_nodeCount += count; }
    void CountParen(int delta) { m_parenDepth += delta; }
    void CountBracket(int delta) { m_bracketDepth += delta; }
    void SetLineCount(int lines) { m_lineCount = lines; }
    void SetOutcomeStatement(TExpression *root) { m_outcomeStatement = root; }
    TExpressList &StatementList() { return m_statements; }
    TProTask *OwnerTask() const { return m_owner; }

    /// The default owner of field names.
    TScriptObject *DataSet() const;
    void SetDataSet(TScriptObject *dataSet);

    /// Objects made by "create" during a run; freed at the end of the run.
    TScavenger &Scavenger();
    void ClearScavenger();

    /// The context's run-time parameters ("params").
    TTaskParams &Params();
    /// Copies the values into the parameters, in order (parameters are added as needed).
    void SetParams(const std::vector<TScriptValue> &values);

    /// Registers a named object that ResolveName finds before the built-in ones (the bus
    /// context and tests use it). The context does not own the object.
    void AddNamedObject(const QString &name, TScriptObject *object);
    /// The object registered under the name, else the named service object; nil for others.
    TScriptObject *FindNamedObject(const QString &name);

protected:
    /// The named service objects of the plain context; nil for other names.
    virtual TScriptObject *NamedObject(const QString &name);

private:
    void Reset();

    TProTask *m_owner;
    std::unique_ptr<TBusParser> m_parser;
    bool m_break = false, m_exit = false, m_dirty = false;
    int m_bracketDepth = 0, m_parenDepth = 0, m_nodeCount = 0, m_lineCount = 0;
    TExpressList m_statements;
    QStringList m_lines;
    QStringList m_errors;
    QStringList m_compileErrors;
    bool m_compileFailed = false;
    QStringList m_evalDefines;
    unsigned m_state = 0;
    TExpression *m_outcomeStatement = nullptr;
    TExpression *m_currentNode = nullptr;
    double m_runTime = 0, m_compileTime = 0;
    std::int32_t m_memberObject = 0; // by handle: a member call may free the object
    std::int32_t m_dataSet = 0;      // by handle, so a freed data set is never touched
    QString m_title;
    std::unique_ptr<TScavenger> m_scavenger;
    std::unique_ptr<TTaskParams> m_params;
    QString m_currentItem;
    TScriptValue m_outcome;
    bool m_foreign = false;
    std::map<QString, std::unique_ptr<TScriptObject>> m_services; // made on first use
    std::map<QString, std::unique_ptr<TComponent>>
        m_serviceComponents;              // data sets made on first use
    QHash<QString, std::int32_t> m_named; // by handle
};
