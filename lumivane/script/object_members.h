#pragma once
// Member access of the script language: names looked up at run time, the "." operator,
// member assignment, object creation, and the registry of script-creatable classes.

#include "lumivane/script/expression.h"
#include "lumivane/script/script_object.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

/// A name resolved at run time, alone or after "."; open (arity 1) when written with "(".
class TObjectExpr : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
};

/// "left.right": member access. Priority 1.
class TNexus : public TFirstOperator {
public:
    explicit TNexus(TGlue *glue) : TFirstOperator(glue, QStringLiteral("Nexus")) {}
    void Evaluate(TScriptValue &value) override;
};

/// "ClassName.create(owner)": makes an object of a registered script-creatable class.
class TCreate : public TObjectExpr {
public:
    TCreate(TGlue *glue, const QString &className);
    void Evaluate(TScriptValue &value) override;
    const QString &ClassNameText() const { return m_className; }

protected:
    virtual std::unique_ptr<TScriptObject> MakeObject(TScriptObject *owner);

private:
    QString m_className;
};

/// "ClassName.createfromfile(...)": the context's CreateObject makes the object.
class TCreateEx : public TCreate {
public:
    using TCreate::TCreate;

protected:
    std::unique_ptr<TScriptObject> MakeObject(TScriptObject *owner) override;
};

/// Registry of the classes scripts may create with "create"/"createfromfile". Only
/// registered classes can be constructed from a script.
namespace ScriptClasses {
using Factory = std::function<std::unique_ptr<TScriptObject>(TScriptObject *owner)>;
/// Registers (or replaces) a class by name (any case).
void Register(const QString &className, Factory factory);
/// The factory of a registered class; nullptr when the class is not registered.
const Factory *Find(const QString &className);
} // namespace ScriptClasses

/// Objects made by "create" during a run; the list frees them when emptied. "extract"
/// takes an object out so that it survives the run (it then lives as long as the context).
class TScavenger : public TScriptObject {
public:
    TScavenger() = default;
    ~TScavenger() override;
    QString ClassName() const override { return QStringLiteral("TComponentList"); }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool ForwardsUnknownMembers() const override { return false; }

    void Add(std::unique_ptr<TScriptObject> object);
    /// Frees the object when the list holds it; true when it did.
    bool Remove(TScriptObject *object);
    /// Moves the object to the survivors; false when the list does not hold it.
    bool Extract(TScriptObject *object);
    void Clear();
    int Count() const { return static_cast<int>(m_objects.size()); }

private:
    std::vector<std::unique_ptr<TScriptObject>> m_objects;
    std::vector<std::unique_ptr<TScriptObject>> m_survivors;
};

/// Runs "chain.member := value" for a statement whose target is a member chain.
void ScriptAssignMember(TGlue &glue, TExpression &target, const TScriptValue &value);

/// The members every object answers: "assign", "classname", "owner", "findcomponent".
bool EvalCommonMember(TGlue &glue, TScriptObject &object, TExpression &node, TScriptValue &out);
