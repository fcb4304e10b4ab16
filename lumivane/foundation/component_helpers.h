#pragma once
// Free routines over components and published properties: names that stay unique within an
// owner or a data bus, copying and cloning through component streams, dotted object paths,
// properties read and written by name and as text (the form of scripts, configuration lines and
// INI files), enumeration and set names. Lookups by name answer null, empty or false for what is
// missing and never raise; component stream errors and unknown class names propagate.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/variant.h"

#include <QString>
#include <functional>
#include <vector>

class TCollection;
class TStrings;

/// A set of property kinds.
using TTypeKinds = TSet<TTypeKind>;
/// Every kind that has a value (the class library's tkAny).
TTypeKinds AllTypeKinds();
/// The kinds with a text form (everything but methods and unknown kinds).
TTypeKinds TextTypeKinds();

// ---- State -----------------------------------------------------------------------------------

/// True for no component or one whose state includes destroying.
bool IsDestroying(const TComponent *component);
/// Asks component to be told when other is freed, except when other is component's owner or
/// is owned (at any depth) by that owner.
void LinkFreeNotification(TComponent *component, TComponent *other);
/// Moves component to newOwner; it keeps its name when free there, else gets a unique name
/// from its class name without the leading character. Nothing when newOwner is the owner.
void ReownComponent(TComponent *component, TComponent *newOwner);

// ---- Names -----------------------------------------------------------------------------------

/// Each character is kept when the text so far plus it is an identifier, else "_" replaces it.
QString MakeIdentifier(const QString &text);
/// "%s%d" of the base (numeric tail stripped, made an identifier, "New" when empty) with the
/// smallest number from 1 that no component of owner bears; empty without an owner.
QString MakeUniqueComponentName(const TComponent *owner, const QString &baseText);
/// proposedName when it is not empty and free in owner, else MakeUniqueComponentName.
QString ChooseComponentName(const TComponent *owner, const QString &proposedName,
                            const QString &baseText);
/// Names component after its class (without the leading character), unique in its owner.
void AssignUniqueName(TComponent *component);
/// name itself when empty or not held by bus; else the first "%s%d" from 1 (base: numeric tail
/// stripped, made an identifier) that neither owner nor bus holds.
QString MakeUniqueBusName(const TComponent *owner, const TComponent *bus, const QString &name);
/// Clears list, renames every named component of owner to MakeUniqueBusName and records each
/// changed name as a line "old=new".
void RenameAgainstBus(TComponent *owner, const TComponent *bus, TStrings *list);
/// A new instance of a registered component class (EClassNotFound otherwise) owned by owner;
/// keepName gives it name as it is, else a unique name from name or the class name.
TComponent *CreateComponentByClassName(const QString &className, const QString &name,
                                       TComponent *owner, bool keepName);
/// A component's name, else (no name, or not a component) its class name; empty for null.
QString GetObjectName(const TObject *object);

// ---- Copying ---------------------------------------------------------------------------------

/// An unnamed copy of component owned by owner, made through its component stream. The
/// source's name is restored also on failure; a failed read frees the copy and re-raises.
TComponent *CloneComponent(TComponent *component, TComponent *owner);
/// CloneComponent, named as the source when owner does not hold that name, else uniquely.
TComponent *DuplicateComponent(TComponent *component, TComponent *owner);
/// Copies source's published state onto target through a component stream; the target keeps
/// its name.
void AssignByStream(TComponent *source, TComponent *target);
/// Copies, between two objects of the same class, each property of the given kinds except a
/// component's "Name" and those target cannot write; object references only without a class filter or
/// when the property's class inherits from it.
void CopyPublishedProps(const TObject *source, TObject *target, TTypeKinds kinds,
                        TClass classFilter = nullptr);
/// Copies one property between objects of any classes (targetName defaults to sourceName);
/// across kinds only integer and enumeration are copied into each other.
void CopyPropByName(const TObject *source, TObject *target, const QString &sourceName,
                    const QString &targetName = QString());
/// The CRC-32 of the component's binary component stream; 0 for none.
quint32 ComponentHash(TComponent *component);

// ---- Paths and properties ----------------------------------------------------------------------

/// The object a dotted path names from root (its first element may repeat root's name);
/// null when a step fails or the path is empty.
TObject *FindByPath(TObject *root, const QString &path);
/// The owned component of that name, else the value of the published object property of that
/// name; null for an invalid identifier or no object.
TObject *GetChildObject(TObject *object, const QString &name);
/// A published method of root ("Method") or of the object at the path ("a.b.Method"), bound
/// to that object; unassigned when not found.
TMethod FindMethodAddress(TObject *root, const QString &path);
/// The object's published properties of the given kinds, in name order.
std::vector<const TPropInfo *> GetPropInfoList(const TObject *object, TTypeKinds kinds);
/// Adds to values each component held by a published, writable object property whose value
/// is of classFilter (any component without a filter), and to infos (when given) its property.
void GetComponentProps(const TObject *object, TClass classFilter, std::vector<TComponent *> &values,
                       std::vector<const TPropInfo *> *infos = nullptr);

TObject *GetPublishedObject(const TObject *object, const QString &name);
/// The property as a Variant (strings for enumerations and sets when preferStrings);
/// an empty Variant when missing.
Variant GetPropVariant(const TObject *object, const QString &name, bool preferStrings = false);
bool TryGetPropText(const TObject *object, const QString &name, QString &text);
QString GetPropText(const TObject *object, const QString &name);
/// Sets a published string property; nothing otherwise.
void SetPropText(TObject *object, const QString &name, const QString &text);
void SetOrdPropIfAny(TObject *object, const QString &name, qint64 value);
bool TryGetBoolProp(const TObject *object, const QString &name, bool &value);
/// An enumeration property's value becomes (value and 127) xor 1.
void ToggleBoolProp(TObject *object, const QString &name);

/// The text form of a property's value (see SetPropFromText).
QString PropValueToText(const TObject *object, const TPropInfo *prop);
/// False when the property is missing or its kind has no text form.
bool GetPropTextByName(const TObject *object, const QString &name, QString &text);
/// Sets a writable published property from its text form: integers (0 when not a number), a
/// character (the first one; #0 for an empty text), enumerations by name, floats (0 when not a
/// number), strings, sets ("[a,b]" or "a,b"; unknown names ignored), object references by path
/// from root (root itself clears), methods ("Method" or "path.Method"). Nothing for a missing or
/// read-only property.
void SetPropFromText(TObject *root, TObject *object, const QString &name, const QString &text);
/// SetPropFromText for each "name=value" line.
void ApplyPropValues(TObject *root, TObject *object, const TStrings *lines);
/// A line "a.b.prop=value": the property of the object at "a.b" (root without a path).
void ApplyPathValue(TObject *root, const QString &line);
/// ApplyPathValue for every line that is not empty and not a "//" comment.
void ApplyPathValues(TObject *root, const TStrings *lines);
/// Clears the collection and adds one item per section of the INI file, its properties set
/// from the section's lines. Returns the number of items.
int LoadCollectionFromIni(TCollection *collection, const QString &iniPath);
/// Appends "<name>value</name>" for each property of the given kinds with a non-empty text (in
/// name order), nested objects as "<name>...</name>" when their dump is not empty; indent
/// 2 x level + 2 blanks, no line breaks. Values are XML-escaped; password-typed properties are
/// left out.
void DumpPropsAsXml(const TObject *object, TTypeKinds kinds, int level, QString &result);
/// The number of components owned, counted recursively.
int CountComponentsDeep(const TComponent *component);

// ---- Enumerations and sets -----------------------------------------------------------------------

int EnumValueCount(const TPropInfo *prop);
/// Adds every name of the property's enumeration with its ordinal as the line's object value
/// (the ordinal cast to a pointer); false for no type.
bool AddEnumNamesToList(const TPropInfo *prop, TStrings *list);
bool AddEnumNamesToHashedList(const TTypeInfo *type, TStrings *list);
/// Adds the names of the set's element type; true when the list then holds lines.
bool AddSetElementNames(const TPropInfo *prop, TStrings *list);
/// Element names joined by "," in element order (elements 0 to 31).
QString SetToText(const TPropInfo *prop, quint32 value);
/// "[" and "]" trimmed, names or-ed in; unknown names ignored.
quint32 SetFromText(const TPropInfo *prop, const QString &text);
QString EnumToText(const TPropInfo *prop, qint64 value);
