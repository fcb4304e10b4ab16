#pragma once
// Class library objects as script objects: components, the objects their published properties
// hold, and collection items. Scripts see them through handles like every other script object.
// The script object of a component is dropped when the component is freed (free
// notification); that of an object held by a component's property lives as long as that
// component; that of a collection item finds its item again by ID at every use. A handle of a
// freed object is stale, never dangling.

#include "lumivane/script/script_object.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class TComponent;
class TObject;
class Variant;

/// The script object standing for a class library object, made on first use. `holder` is the
/// component whose property holds a non-component object; it bounds that object's lifetime.
/// nullptr for nil, for a component being destroyed, and for a non-component without holder.
TScriptObject *ScriptObjectOf(TObject *object, TComponent *holder = nullptr);
/// ScriptObjectOf as a script value (nil: the reference 0).
TScriptValue ScriptRefOf(TObject *object, TComponent *holder = nullptr);
/// The named child of a class library object (a component it owns or the object held by its
/// published object property of that name) as a script object; `holder` as for ScriptObjectOf.
/// nullptr when there is none.
TScriptObject *PlatformChildObject(TObject *object, const QString &name, TComponent *holder);
/// The class library object a value refers to: nullptr for nil; throws EScriptError for a stale
/// handle, for an object of the language itself and for an item that no longer exists.
TObject *PlatformObjectOfValue(const TScriptValue &value);
/// Number of live script objects that stand for class library objects (for tests).
int PlatformScriptObjectCount();

/// The class name of a class library object as "classname" gives it.
QString PlatformClassName(const TObject *object);
/// True when the object is of the named class or one derived from it (any case).
bool PlatformInheritsFrom(const TObject *object, const QString &className);

/// The published-property step of member lookup: true when the object's class publishes a
/// property of the node's name; `out` gets its value (objects as references, enumerations and
/// sets as ordinal numbers, Boolean as a boolean, date-time types as dates). With an argument
/// the property's object is indexed (a string list's line, a collection's item).
bool EvalPublishedProperty(TGlue &glue, TScriptObject &object, TExpression &node,
                           TScriptValue &out);
/// Assignment to a published property: false when there is none. Object properties take the
/// object the value refers to (it must be of the property's class); enumerations take an
/// ordinal number or an identifier. Throws EScriptError for a read-only property.
bool AssignPublishedProperty(TScriptObject &object, TExpression &node, const TScriptValue &value);

/// Value conversions between the language and the class library. Arrays become lists;
/// object references cannot cross (EScriptError).
QVariant ScriptToQVariant(const TScriptValue &value);
/// `dateTime` marks a double as a date-time (the value of a date or time field).
TScriptValue ScriptFromQVariant(const QVariant &value, bool dateTime = false);
Variant ScriptToVariant(const TScriptValue &value);
TScriptValue ScriptFromVariant(const Variant &value);

/// The node's arguments, evaluated in order, as variants of the class library.
QList<Variant> ScriptArgsToVariants(TExpression &node);
/// A script member of a class library object taking and answering variants; false when the
/// object does not know the name.
using TVariantMember =
    std::function<bool(const QString &name, const QList<Variant> &args, Variant &result)>;
/// Calls `member` with the node's name and its evaluated arguments. True with `out` set to the
/// answer when the member knew the name; false and `out` untouched otherwise.
bool CallVariantMember(TExpression &node, TScriptValue &out, const TVariantMember &member);
