#pragma once
// Objects that scripts can reach. A script never sees an address: an object is known to
// scripts by a 32-bit handle into a table that records which object it is and whether it
// still lives. A stale, forged or wrong-class handle is a script error, never a crash.

#include "lumivane/script/script_value.h"

#include <QString>
#include <cstdint>

class TGlue;
class TExpression;
class TObject;

/// Base of everything a script can hold a reference to. Derived classes answer the members
/// of their class; the handle is made on first use and revoked by the destructor.
class TScriptObject {
public:
    TScriptObject() = default;
    TScriptObject(const TScriptObject &) = delete;
    TScriptObject &operator=(const TScriptObject &) = delete;
    virtual ~TScriptObject();

    /// The object's class name as "classname" answers it.
    virtual QString ClassName() const = 0;
    /// True when the object is, or derives from, the named class (any case).
    virtual bool InheritsFrom(const QString &className) const;

    /// Answers the member named by the node (arguments through the node). Returns false when
    /// the class does not know the name.
    virtual bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out);
    /// Assigns to the member named by the node. Returns false when the class does not know it.
    virtual bool AssignMember(TGlue &glue, TExpression &node, const TScriptValue &value);
    /// The object's index form: obj(n). Returns false when the object cannot be indexed.
    virtual bool IndexValue(TGlue &glue, const TScriptValue &index, TScriptValue &out);
    /// A named child: for a data set its field, else an owned component or an object property.
    virtual TScriptObject *ChildObject(const QString &name);
    /// The owning object, nil when none.
    virtual TScriptObject *OwnerObject() const { return nullptr; }
    /// Takes the contents of another object ("assign"); false when the classes do not fit.
    virtual bool AssignFrom(TScriptObject &source);
    /// Whether a name the class does not know goes on to the context's CallMember.
    virtual bool ForwardsUnknownMembers() const { return true; }
    /// The class library object this script object stands for (its published properties and
    /// owned components are reachable by name); nullptr for objects of the language itself.
    virtual TObject *PlatformObject() const { return nullptr; }

    /// The handle scripts use for this object (never 0).
    std::int32_t Handle();
    /// The handle as a script value.
    TScriptValue Ref() { return TScriptValue::ObjectRef(Handle()); }

private:
    std::int32_t m_handle = 0;
};

/// The program-wide table of script handles (main thread only).
namespace ScriptHandles {
/// The live object behind a handle; nullptr for 0. Throws EScriptError for a handle that
/// names no live object.
TScriptObject *Resolve(std::int32_t handle);
/// The live object behind a handle, or nullptr for 0 and for handles of dead objects.
TScriptObject *Find(std::int32_t handle);
/// Number of live registered objects (for tests).
int LiveCount();
} // namespace ScriptHandles

/// The object a value refers to, checked to be of class T. nullptr for nil; throws
/// EScriptError naming the expected class when the handle is stale or of another class.
template <class T>
T *ScriptObjectAs(const TScriptValue &value, const char *expected)
{
    TScriptObject *object = ScriptHandles::Resolve(value.AsHandle());
    if (!object) return nullptr;
    T *typed = dynamic_cast<T *>(object);
    if (!typed)
        throw EScriptError(
            QStringLiteral("%1 is not a %2").arg(object->ClassName(), QLatin1String(expected)));
    return typed;
}
