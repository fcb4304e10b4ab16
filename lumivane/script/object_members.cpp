/*
 * Evaluates and assigns member chains such as "a.b.c" at run time, and creates and keeps the
 * objects scripts ask for. A "." node evaluates its left side, makes the result the context's
 * current member object, then evaluates its right side, which looks its name up in that object.
 * Evaluating an argument can run script code that frees objects or changes the current member
 * object, so handles rather than pointers are carried across evaluations and resolved again.
 * Created objects belong to the context's scavenger, and scripts hold only references to them.
 */
#include "lumivane/script/object_members.h"

#include "lumivane/script/component_objects.h"
#include "lumivane/script/glue.h"
#include "platform/classes/component.h"

#include <QHash>
#include <algorithm>

namespace {

// True for either operand of a ".". Such a node must leave the current member object alone,
// because the enclosing nexus has just set it.
bool ParentIsNexus(const TExpression &node)
{
    return node.Parent() && dynamic_cast<TNexus *>(node.Parent());
}

QHash<QString, ScriptClasses::Factory> &Registry()
{
    // Constructed on the first call, so a class can register itself from a static initialiser in
    // another source file, whatever the initialisation order.
    static QHash<QString, ScriptClasses::Factory> registry;
    return registry;
}

// "assign" between two class library objects: the target takes the source's state.
bool AssignPlatformObject(TScriptObject &target, TScriptObject &source)
{
    auto *to = dynamic_cast<TPersistent *>(target.PlatformObject());
    auto *from = dynamic_cast<TPersistent *>(source.PlatformObject());
    if (!to || !from) return false;
    to->Assign(from);
    return true;
}

} // namespace

// Returns true once it has set the result. On false the result is untouched and the caller goes on
// to published properties and the object's own members.
bool EvalCommonMember(TGlue &glue, TScriptObject &object, TExpression &node, TScriptValue &out)
{
    if (node.NameIs(QStringLiteral("classname"))) {
        out = TScriptValue(object.ClassName());
        return true;
    }
    if (node.NameIs(QStringLiteral("owner"))) {
        // A wrapped component reports its class library owner; other objects report their
        // script-level owner, with handle 0 as nil.
        if (auto *component = dynamic_cast<TComponent *>(object.PlatformObject())) {
            out = ScriptRefOf(component->Owner());
        } else {
            TScriptObject *owner = object.OwnerObject();
            out = TScriptValue::ObjectRef(owner ? owner->Handle() : 0);
        }
        return true;
    }
    if (node.NameIs(QStringLiteral("assign"))) {
        if (node.ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
        const std::int32_t self = object.Handle();
        TScriptObject *source = node.ArgAsObject(0);
        TScriptObject *target = ScriptHandles::Resolve(self); // the argument may have freed it
        if (!source)
            throw EScriptError(
                QStringLiteral("Cannot assign nil to a %1").arg(target->ClassName()));
        // The object's own AssignFrom goes first; the class library's Assign is tried only when
        // that declines, and needs a persistent object on both sides.
        if (!target->AssignFrom(*source) && !AssignPlatformObject(*target, *source))
            throw EScriptError(QStringLiteral("Cannot assign a %1 to a %2")
                                   .arg(source->ClassName(), target->ClassName()));
        out = TScriptValue(true);
        return true;
    }
    if (node.NameIs(QStringLiteral("findcomponent"))) {
        if (node.ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
        const std::int32_t self = object.Handle();
        TScriptValue name;
        node.EvalArg(0, name);
        TScriptObject *target = ScriptHandles::Resolve(self);
        if (auto *component = dynamic_cast<TComponent *>(target->PlatformObject())) {
            out = ScriptRefOf(component->FindComponent(name.AsString()));
        } else {
            TScriptObject *child = target->ChildObject(name.AsString());
            out = TScriptValue::ObjectRef(child ? child->Handle() : 0);
        }
        return true;
    }
    (void)glue;
    return false;
}

void TObjectExpr::Evaluate(TScriptValue &value)
{
    TGlue *glue = Glue();
    // A name that is not directly under a "." stands alone, so a member object left from elsewhere
    // must not capture it.
    if (!ParentIsNexus(*this)) glue->SetCurrentMemberObject(nullptr);
    TScriptObject *memberOf = glue->CurrentMemberObject();
    // Read before anything is evaluated: an argument containing its own "." clears the context's
    // current member object when it finishes.
    const std::int32_t memberHandle = memberOf ? memberOf->Handle() : 0;

    // The context is asked first, even for a name after a "."; members are tried only when it
    // finds nothing.
    if (TScriptObject *found = glue->ResolveName(Name())) {
        if (ArgCount() == 0) {
            value = found->Ref();
        } else {
            const std::int32_t handle = found->Handle();
            TScriptValue index;
            EvalArg(0, index);
            TScriptObject *object = ScriptHandles::Resolve(handle);
            if (!object->IndexValue(*glue, index, value))
                throw EScriptError(QStringLiteral("%1 cannot be indexed").arg(object->ClassName()));
        }
        Store(value);
        return;
    }
    // An unknown name with no object before it gives nil instead of an error.
    if (memberHandle == 0) {
        value = TScriptValue::ObjectRef(0);
        Store(value);
        return;
    }
    TScriptObject *object = ScriptHandles::Resolve(memberHandle);
    value = TScriptValue();
    // Lookup order is common members, published properties, the object's own members, then the
    // context's CallMember. The handle is resolved again before each step because the previous one
    // may have evaluated arguments.
    if (!EvalCommonMember(*glue, *object, *this, value) &&
        !EvalPublishedProperty(*glue, *ScriptHandles::Resolve(memberHandle), *this, value)) {
        object = ScriptHandles::Resolve(memberHandle);
        if (!object->EvalMember(*glue, *this, value)) {
            object = ScriptHandles::Resolve(memberHandle);
            if (object->ForwardsUnknownMembers())
                glue->CallMember(object, *this, value);
            else
                value = TScriptValue();
        }
    }
    Store(value);
}

void TNexus::Evaluate(TScriptValue &value)
{
    TGlue *glue = Glue();
    if (!ParentIsNexus(*this)) glue->SetCurrentMemberObject(nullptr);
    // Clears the member object on a throw as well as on return, so it cannot leak into the next
    // expression.
    struct Clear {
        TGlue *glue;
        ~Clear() { glue->SetCurrentMemberObject(nullptr); }
    } clear{glue};
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Member name expected"));
    EvalArg(0, value);
    glue->SetCurrentMemberObject(ScriptHandles::Resolve(value.AsHandle()));
    // In "a.b.c" parsed as a.(b.c), the inner nexus is evaluated here and finds b in a, since it
    // does not clear the member object on entry.
    EvalArg(1, value);
    Store(value);
}

TCreate::TCreate(TGlue *glue, const QString &className) : TObjectExpr(glue), m_className(className)
{
    SetArity(1);
}

std::unique_ptr<TScriptObject> TCreate::MakeObject(TScriptObject *owner)
{
    // Looked up at each evaluation, so a missing class is an error when the statement runs.
    const ScriptClasses::Factory *factory = ScriptClasses::Find(m_className);
    if (!factory) throw EScriptError(QStringLiteral("Class %1 not found").arg(m_className));
    return (*factory)(owner);
}

std::unique_ptr<TScriptObject> TCreateEx::MakeObject(TScriptObject *owner)
{
    return Glue()->CreateObject(ClassNameText(), owner, *this);
}

void TCreate::Evaluate(TScriptValue &value)
{
    TGlue *glue = Glue();
    glue->SetCurrentMemberObject(nullptr);
    // The node's last result is the object from its previous run, as in a loop. Freeing it first
    // keeps at most one object per "create" node in the list; an extracted one is no longer there
    // and survives.
    if (Result().IsObject()) {
        if (TScriptObject *earlier = ScriptHandles::Find(Result().AsHandle()))
            glue->Scavenger().Remove(earlier);
        // Dropped now, so that no stale handle remains if the owner argument or the factory
        // throws.
        SetResult(TScriptValue::Byte(0));
    }
    TScriptObject *owner = nullptr;
    if (ArgCount() > 0) {
        TScriptValue arg;
        EvalArg(0, arg);
        if (!arg.IsNull()) owner = ScriptHandles::Resolve(arg.AsHandle());
    }
    std::unique_ptr<TScriptObject> made = MakeObject(owner);
    if (!made) {
        value = TScriptValue::ObjectRef(0);
    } else {
        // The reference must be taken before the move, which leaves the pointer empty.
        value = made->Ref();
        glue->Scavenger().Add(std::move(made));
    }
    Store(value);
}

namespace ScriptClasses {

void Register(const QString &className, Factory factory)
{
    Registry().insert(className.toLower(), std::move(factory));
}

// The key is lower-cased as in Register, so "TFoo" and "TFOO" find the same entry. The pointer
// leads into the hash table; use it before anything else is registered.
const Factory *Find(const QString &className)
{
    auto &registry = Registry();
    auto it = registry.constFind(className.toLower());
    return it == registry.constEnd() ? nullptr : &*it;
}

} // namespace ScriptClasses

// Survivors are freed only here, after the listed objects; Clear does not touch them.
TScavenger::~TScavenger()
{
    Clear();
    m_survivors.clear();
}

void TScavenger::Add(std::unique_ptr<TScriptObject> object)
{
    m_objects.push_back(std::move(object));
}

bool TScavenger::Remove(TScriptObject *object)
{
    auto it = std::find_if(m_objects.begin(), m_objects.end(),
                           [object](const auto &p) { return p.get() == object; });
    if (it == m_objects.end()) return false;
    // Taken out of the list before it is destroyed, so its destructor runs when the list is
    // already consistent.
    std::unique_ptr<TScriptObject> doomed = std::move(*it);
    m_objects.erase(it);
    return true;
}

bool TScavenger::Extract(TScriptObject *object)
{
    auto it = std::find_if(m_objects.begin(), m_objects.end(),
                           [object](const auto &p) { return p.get() == object; });
    if (it == m_objects.end()) return false;
    // Only ownership moves; the object stays at its address and references to it remain valid.
    m_survivors.push_back(std::move(*it));
    m_objects.erase(it);
    return true;
}

void TScavenger::Clear()
{
    // Freed in reverse order of creation; a destructor may not reach back into the list.
    std::vector<std::unique_ptr<TScriptObject>> doomed;
    // The list is already empty when the first destructor runs, so a Remove called from one finds
    // nothing and returns false.
    doomed.swap(m_objects);
    while (!doomed.empty()) doomed.pop_back();
}

bool TScavenger::EvalMember(TGlue &, TExpression &node, TScriptValue &out)
{
    if (node.NameIs(QStringLiteral("extract"))) {
        if (node.ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
        TScriptObject *object = node.ArgAsObject(0);
        // An object the list does not hold is ignored, and its reference is still returned.
        if (object) Extract(object);
        out = TScriptValue::ObjectRef(object ? object->Handle() : 0);
        return true;
    }
    return false;
}

void ScriptAssignMember(TGlue &glue, TExpression &target, const TScriptValue &value)
{
    struct Clear {
        TGlue *glue;
        ~Clear() { glue->SetCurrentMemberObject(nullptr); }
    } clear{&glue};
    glue.SetCurrentMemberObject(nullptr);
    // For "a.b.c := v" the loop evaluates a, then b as a member of a, and stops with c as the node
    // and b as the current member object.
    TExpression *node = &target;
    // Walk "a.b.c": evaluate every object up to the last member, which is assigned.
    while (auto *nexus = dynamic_cast<TNexus *>(node)) {
        if (nexus->ArgCount() < 2) throw EScriptError(QStringLiteral("Member name expected"));
        TScriptValue object;
        nexus->EvalArg(0, object);
        TScriptObject *resolved = ScriptHandles::Resolve(object.AsHandle());
        if (!resolved)
            throw EScriptError(
                QStringLiteral("Cannot assign %1 of nil").arg(nexus->Child(1)->Name()));
        glue.SetCurrentMemberObject(resolved);
        node = nexus->Child(1);
    }
    TScriptObject *object = glue.CurrentMemberObject();
    // A target without a "." never sets a member object, so nothing is assigned.
    if (!object) return;
    const std::int32_t handle = object->Handle();
    // Published properties come first, then the object's own AssignMember, and last the context's
    // hook, for which the object is resolved afresh.
    if (AssignPublishedProperty(*object, *node, value)) return;
    if (!object->AssignMember(glue, *node, value)) {
        object = ScriptHandles::Resolve(handle);
        glue.AssignMember(object, *node, value);
    }
}
