#pragma once
// The run-time context every task owns: it binds the script language to the task, to the task's
// bus and to the data node the task works on. It decides how a bare name in a script is found,
// what member calls on tasks, nodes, fields and buses do and how the data-set verbs act on data
// nodes.

#include "lumivane/tasks/pro_task.h"
#include "lumivane/script/glue.h"

#include <memory>

class TDatabus;
class TField;
class TScriptParamBase;

class TDbGlue : public TGlue, public TTaskContext {
public:
    explicit TDbGlue(TProTask *task);
    ~TDbGlue() override;

    TProTask *Task() const { return OwnerTask(); }
    TDatabus *Bus() const { return m_bus; }
    /// The task's look-up bus.
    TDatabus *GetLookupBus() const;
    /// The task's outcome as a script parameter ("outcome").
    TScriptObject *OutcomeObject();

    // ---- TTaskContext
    void Bind(TDatabus *bus) override;
    bool RunLines(const QStringList &lines, const QStringList &evalDefines,
                  Variant &result) override;
    int ParamCount() const override;
    Variant ParamValue(int index) const override;
    void SetParamValue(int index, const Variant &value) override;

    // ---- Hooks of the language
    TScriptObject *ResolveName(const QString &name) override;
    void CallMember(TScriptObject *object, TExpression &member, TScriptValue &value) override;
    void AssignMember(TScriptObject *object, TExpression &member,
                      const TScriptValue &value) override;
    void DataSetVerb(TScriptDataSetBase *dataSet, TDataSetVerb verb, TScriptValue &value,
                     TScriptObject *argument) override;
    void Shutdown() override;
    QString ExpandPath(const QString &text) override;
    QString CondensePath(const QString &text) override;
    std::unique_ptr<TGlue> Clone() const override;
    /// "createfromfile" for TDatabus: a new bus with the given owner, loaded from the path of
    /// the second argument; other classes as the base.
    std::unique_ptr<TScriptObject> CreateObject(const QString &className, TScriptObject *owner,
                                                TExpression &node) override;

    /// The members of a task object ("Sender", "Running", "suspend" ...); false for other
    /// names, which leave out untouched.
    bool EvalTaskMember(TProTask *task, TExpression &node, TScriptValue &out);
    /// The data names of the task: "DataSet", "MasterSet", "DataNode", "MasterNode",
    /// "LookupNode", "LookupTable"; nil for other names.
    TScriptObject *FindTaskName(const QString &name);

private:
    /// "prevalue" of a field: the value its extension kept before the edit.
    TScriptObject *PreviousValueObject(TField *field);

    TDatabus *m_bus = nullptr;
    std::unique_ptr<TScriptParamBase> m_outcome;
    std::unique_ptr<TScriptParamBase> m_previousValue;
};
