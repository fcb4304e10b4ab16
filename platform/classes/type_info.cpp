/*
 * Builds the descriptions of published property types and classes, then reads and writes property
 * values through them. Type objects are made on first use and stay allocated; named ones go into a
 * table, shared under one mutex, that finds them regardless of case. A class's property list
 * starts as a copy of its parent's, so the parent must be finished first. Access by text walks a
 * dotted path to an object and a property, picks the conversion by the property's kind, and ends
 * in the accessor functions stored in the property description.
 */
#include "platform/classes/type_info.h"

#include "platform/classes/component.h"
#include "platform/classes/persistent.h"
#include "platform/classes/float_text.h"
#include "platform/classes/foreign_classes.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

#include <QMutex>
#include <QMutexLocker>
#include <limits>
#include <map>

namespace {

QString Fold(const QString &s)
{
    // Names that differ only in case get the same key, so table keys must go through here both
    // when stored and when looked up.
    return s.toCaseFolded();
}

// The mutex guards all three containers. Class types are keyed by the function that returns the
// class, so a class can be referred to before its description has been built.
struct TypeTables {
    QMutex mutex;
    QHash<QString, const TTypeInfo *> byName; // folded name -> type
    std::map<TClass (*)(), const TTypeInfo *> classTypes;
    QHash<const TTypeInfo *, QList<QPair<QString, qint64>>> integerConsts; // for lookups by type
};

TypeTables &Tables()
{
    // Created on the first call, so registrations made during static initialisation work whatever
    // order the source files are initialised in.
    static TypeTables *t = new TypeTables; // lives for the whole program
    return *t;
}

// Enters a new type under its folded name. The first type with a name keeps the table entry; a
// later one is still returned to its maker but is not found by name. It takes the mutex itself,
// and QMutex is not recursive by default, so do not call it with the lock held.
const TTypeInfo *Remember(TTypeInfo *info)
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    const QString key = Fold(info->Name);
    if (!t.byName.contains(key)) t.byName.insert(key, info);
    return info;
}

// Callers pass the path as it was given, so the message for "Font.Size" names the whole path and
// not the step that failed.
[[noreturn]] void UnknownProperty(const QString &name)
{
    throw EPropertyError(QStringLiteral("Property %1 does not exist").arg(name));
}

} // namespace

// ---------------------------------------------------------------------------------------------

int TTypeInfo::EnumValue(const QString &name) const
{
    for (int i = 0; i < EnumNames.size(); ++i)
        if (EnumNames[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TTypeInfo::TypeName() const
{
    // Types made by ClassTypeInfo carry no name, because reading it there would force the class to
    // be built. It is fetched here, when someone needs it.
    if (Kind == tkClass && Name.isEmpty() && ClassType) return ClassType()->ClassName;
    return Name;
}

// Looks at the setter that belongs to the property's kind. TClassBuilder::Prop leaves that setter
// empty when given nullptr, which is what marks a property read-only.
bool TPropInfo::IsWritable() const
{
    switch (Kind()) {
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkSet:
        case tkWChar:
        case tkInt64:
            return bool(SetOrd);
        case tkFloat:
            return bool(SetFloat);
        case tkString:
        case tkLString:
        case tkWString:
            return bool(SetStr);
        case tkClass:
            return bool(SetObj);
        case tkMethod:
            return bool(SetMethod);
        case tkVariant:
            return bool(SetVar);
        default:
            return false;
    }
}

bool TPropInfo::IsStored(const TObject *instance) const
{
    // A predicate takes precedence over the constant. Stored(bool) clears the predicate for that
    // reason, while Stored(pred) leaves the flag as it was.
    if (StoredFn) return StoredFn(instance);
    return StoredFlag;
}

bool TClassInfo::InheritsFrom(TClass other) const
{
    // The walk starts at the class itself, so a class counts as inheriting from itself. Classes
    // are compared by address, which relies on one description per class.
    for (TClass c = this; c; c = c->Parent)
        if (c == other) return true;
    return false;
}

const TPropInfo *TClassInfo::FindProperty(const QString &name) const
{
    // A name spelled as declared is found without the cost of folding it; other spellings fall
    // through to the folded index.
    if (const TPropInfo *p = m_byExactName.value(name, nullptr)) return p;
    return m_byName.value(Fold(name), nullptr);
}

const TMethodEntry *TClassInfo::FindMethod(const QString &name) const
{
    // The search goes from the class up to its ancestors, so a method published again in a
    // descendant hides the ancestor's method of the same name.
    for (TClass c = this; c; c = c->Parent)
        for (const auto &m : c->OwnMethods)
            if (m->Name.compare(name, Qt::CaseInsensitive) == 0) return m.get();
    return nullptr;
}

// The reverse of FindMethod. The code pointer is the address of a TMethodEntry, not of a C++
// function, so it is matched by identity against the entries of this class and its ancestors.
QString TClassInfo::MethodName(const void *code) const
{
    for (TClass c = this; c; c = c->Parent)
        for (const auto &m : c->OwnMethods)
            if (m.get() == code) return m->Name;
    return QString();
}

bool TClassInfo::IsInstance(const TObject *obj) const
{
    if (!obj) return false;
    // The class's own test comes first, since an object outside TPersistent may have no more exact
    // class than the one ClassOfObject can work out.
    if (IsInstanceFn) return IsInstanceFn(obj);
    TClass cls = ClassOfObject(obj);
    return cls && cls->InheritsFrom(this);
}

// Merges the parent's list with the class's own properties and builds the name indexes. It must
// run after lvPublish has filled OwnProps. If the parent lists A and B, and this class declares b
// and C, then b takes B's place with index 1 and C is appended with index 2.
void TClassInfo::Finish()
{
    if (Parent) m_all = Parent->Properties();
    for (auto &p : OwnProps) {
        p->DeclaringClass = this;
        bool replaced = false;
        for (auto &q : m_all) {
            if (q->Name.compare(p->Name, Qt::CaseInsensitive) == 0) {
                p->Index = q->Index;
                // q refers to the element in this class's copy of the list, so the replacement is
                // seen here and in later descendants, while the parent's list stays unchanged.
                q = p.get();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            p->Index = int(m_all.size());
            m_all.push_back(p.get());
        }
    }
    // The indexes are filled after the merge, so a redeclared property is found by name instead of
    // the inherited one.
    for (const TPropInfo *p : m_all) {
        m_byName.insert(Fold(p->Name), p);
        m_byExactName.insert(p->Name, p);
    }
    m_type.Kind = tkClass;
    m_type.Name = ClassName;
}

// ---------------------------------------------------------------------------------------------

namespace lv_typeinfo {

const TTypeInfo *Builtin(TTypeKind kind, const char *name, qint64 min, qint64 max,
                         TFloatType floatType)
{
    auto *info = new TTypeInfo;
    info->Kind = kind;
    info->Name = QString::fromLatin1(name);
    info->MinValue = min;
    info->MaxValue = max;
    info->FloatType = floatType;
    return Remember(info);
}

// An identifier's position is its ordinal, so the list must follow an enumeration that counts from
// 0 without gaps. "intLow, intMiddle, intHigh" gives ordinals 0 to 2 and MaxValue 2.
const TTypeInfo *MakeEnum(const char *name, const char *identifiers)
{
    auto *info = new TTypeInfo;
    info->Kind = tkEnumeration;
    info->Name = QString::fromLatin1(name);
    // The text is the macro's stringised argument list, which keeps a blank after each comma, so
    // the pieces are trimmed.
    for (const QString &part : QString::fromLatin1(identifiers).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty()) info->EnumNames << part.trimmed();
    info->MinValue = 0;
    info->MaxValue = info->EnumNames.size() - 1;
    return Remember(info);
}

// The member type is kept as a function and not called here, so the enumeration need not be
// described yet when its set is.
const TTypeInfo *MakeSet(const char *name, const TTypeInfo *(*compType)())
{
    auto *info = new TTypeInfo;
    info->Kind = tkSet;
    info->Name = QString::fromLatin1(name);
    info->CompType = compType;
    return Remember(info);
}

// Gives one type object per class function. classFn must not be called while the lock is held: it
// may build the class, whose lvPublish can come back through AliasTypeInfo and wait for the same
// mutex forever.
const TTypeInfo *ClassTypeInfo(TClass (*classFn)())
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    auto it = t.classTypes.find(classFn);
    if (it != t.classTypes.end()) return it->second;
    auto *info = new TTypeInfo;
    info->Kind = tkClass;
    info->ClassType = classFn;
    t.classTypes.emplace(classFn, info);
    return info;
}

} // namespace lv_typeinfo

// A Boolean is described as an enumeration with False at 0 and True at 1, so its text conversion
// runs through the same name lookup, in any case, as other enumerations.
const TTypeInfo *TTypeInfoOf<bool>::Get()
{
    static const TTypeInfo *info = [] {
        auto *t = new TTypeInfo;
        t->Kind = tkEnumeration;
        t->Name = QStringLiteral("Boolean");
        t->EnumNames = QStringList{QStringLiteral("False"), QStringLiteral("True")};
        t->MaxValue = 1;
        return Remember(t);
    }();
    return info;
}
// The function-local static builds each type once, on first use, even when several threads ask at
// the same time.
#define LV_BUILTIN(T, KIND, NAME, MIN, MAX, FT)                                                    \
    const TTypeInfo *TTypeInfoOf<T>::Get()                                                         \
    {                                                                                              \
        static const TTypeInfo *info = lv_typeinfo::Builtin(KIND, NAME, MIN, MAX, FT);             \
        return info;                                                                               \
    }
// Kinds without an ordinal range pass 0, 0. QString is registered as "String" of kind tkLString;
// the wide string kind arises only as an alias in AliasTypeInfo.
LV_BUILTIN(int, tkInteger, "Integer", -2147483648LL, 2147483647LL, ftDouble)
LV_BUILTIN(qint8, tkInteger, "ShortInt", -128, 127, ftDouble)
LV_BUILTIN(quint8, tkInteger, "Byte", 0, 255, ftDouble)
LV_BUILTIN(qint16, tkInteger, "SmallInt", -32768, 32767, ftDouble)
LV_BUILTIN(quint16, tkInteger, "Word", 0, 65535, ftDouble)
LV_BUILTIN(quint32, tkInteger, "Cardinal", 0, 4294967295LL, ftDouble)
LV_BUILTIN(qint64, tkInt64, "Int64", std::numeric_limits<qint64>::min(),
           std::numeric_limits<qint64>::max(), ftDouble)
LV_BUILTIN(char, tkChar, "Char", 0, 255, ftDouble)
LV_BUILTIN(QChar, tkWChar, "WideChar", 0, 65535, ftDouble)
LV_BUILTIN(float, tkFloat, "Single", 0, 0, ftSingle)
LV_BUILTIN(double, tkFloat, "Double", 0, 0, ftDouble)
LV_BUILTIN(QString, tkLString, "String", 0, 0, ftDouble)
LV_BUILTIN(TMethod, tkMethod, "TMethod", 0, 0, ftDouble)
LV_BUILTIN(Variant, tkVariant, "Variant", 0, 0, ftDouble)
#undef LV_BUILTIN

const TTypeInfo *AliasTypeInfo(const QString &name, const TTypeInfo *base)
{
    // The lock covers both the lookup and the insertion, so two threads asking for the same new
    // alias cannot each create one.
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    const QString key = Fold(name);
    // The second test is needed for WideString: its kind was changed from that of its String base
    // when it was made, so comparing kinds alone would miss it on the next request.
    if (const TTypeInfo *known = t.byName.value(key, nullptr)) {
        // An alias reused for the same kind of value is the same type.
        if (known->Kind == base->Kind || (known->Kind == tkWString && base->Kind == tkLString))
            return known;
    }
    // The copy brings along the base's range, names and member type. Identifier lookups go by type
    // address, however, so an alias such as TColor needs its own RegisterIntegerConsts call.
    auto *info = new TTypeInfo(*base);
    info->Name = name;
    info->BaseType = base;
    if (key == QLatin1String("widestring") && base->Kind == tkLString) info->Kind = tkWString;
    if (key == QLatin1String("tdatetime") || key == QLatin1String("tdate") ||
        key == QLatin1String("ttime"))
        info->FloatType = ftDouble;
    // Only the description changes: the value still passes through GetFloat and SetFloat as a
    // double.
    if (key == QLatin1String("currency")) info->FloatType = ftCurr;
    // When the name already belongs to a type of another kind, the new alias is returned but the
    // table keeps the earlier type.
    if (!t.byName.contains(key)) t.byName.insert(key, info);
    return info;
}

const TTypeInfo *FindTypeInfo(const QString &name)
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    return t.byName.value(Fold(name), nullptr);
}

void RegisterIntegerConsts(const TTypeInfo *type, const QList<QPair<QString, qint64>> &map)
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    // A second registration for a type replaces the first map; the two are not merged.
    t.integerConsts[type] = map;
    const_cast<TTypeInfo *>(type)->IntegerConsts = map;
}

// Returns an empty function when nothing is registered for the type, so test the result before
// calling it, as SetPropValueText does.
TIdentToInt FindIdentToInt(const TTypeInfo *type)
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    auto it = t.integerConsts.constFind(type);
    if (it == t.integerConsts.constEnd()) return {};
    // The returned function owns this copy, so it can run after the lock is released and is not
    // affected by a later registration. QList shares its data, which keeps the copy cheap.
    QList<QPair<QString, qint64>> map = *it;
    return [map](const QString &ident, qint64 &value) {
        for (const auto &e : map)
            if (e.first.compare(ident, Qt::CaseInsensitive) == 0) {
                value = e.second;
                return true;
            }
        return false;
    };
}

TIntToIdent FindIntToIdent(const TTypeInfo *type)
{
    TypeTables &t = Tables();
    QMutexLocker lock(&t.mutex);
    auto it = t.integerConsts.constFind(type);
    if (it == t.integerConsts.constEnd()) return {};
    QList<QPair<QString, qint64>> map = *it;
    // If two identifiers share a value, the earlier entry in the map is the one returned. On
    // failure ident is left untouched.
    return [map](qint64 value, QString &ident) {
        for (const auto &e : map)
            if (e.second == value) {
                ident = e.first;
                return true;
            }
        return false;
    };
}

// ---------------------------------------------------------------------------------------------

TClass ClassOfObject(const TObject *obj)
{
    if (!obj) return nullptr;
    // ClassType is virtual, so an object held through a base pointer still yields the class it
    // really is.
    if (auto *p = dynamic_cast<const TPersistent *>(obj)) return p->ClassType();
    if (dynamic_cast<const TStrings *>(obj)) {
        // A registered foreign class is more exact than the two general ones, so it is asked for
        // first; TStringList is tested next because it is also a TStrings.
        if (TClass foreign = ForeignClassOf(obj)) return foreign;
        return dynamic_cast<const TStringList *>(obj) ? TStringListClass() : TStringsClass();
    }
    return nullptr;
}

const TPropInfo *GetPropInfo(const TObject *instance, const QString &name)
{
    // A null instance and an object without a description both give a null class, and so the same
    // answer as a missing property.
    TClass cls = ClassOfObject(instance);
    return cls ? cls->FindProperty(name) : nullptr;
}

std::vector<const TPropInfo *> GetPropList(const TObject *instance)
{
    TClass cls = ClassOfObject(instance);
    return cls ? cls->Properties() : std::vector<const TPropInfo *>{};
}

bool IsPublishedProp(const TObject *instance, const QString &name)
{
    return GetPropInfo(instance, name) != nullptr;
}

qint64 GetOrdProp(const TObject *instance, const TPropInfo *prop)
{
    // TClassBuilder::Prop fills in the getter of the property's own kind, so an empty one here
    // means the kind is not ordinal. The accessor casts the instance without checking it, so prop
    // must come from the instance's own class. The other typed getters follow the same rule.
    if (!prop->GetOrd)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetOrd(instance);
}

void SetOrdProp(TObject *instance, const TPropInfo *prop, qint64 value)
{
    // The setter is empty for a read-only property and also for one of another kind; both are
    // reported as read-only.
    if (!prop->SetOrd) throw EPropertyError(QStringLiteral("Property is read-only"));
    prop->SetOrd(instance, value);
}

double GetFloatProp(const TObject *instance, const TPropInfo *prop)
{
    if (!prop->GetFloat)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetFloat(instance);
}

void SetFloatProp(TObject *instance, const TPropInfo *prop, double value)
{
    if (!prop->SetFloat) throw EPropertyError(QStringLiteral("Property is read-only"));
    prop->SetFloat(instance, value);
}

QString GetStrProp(const TObject *instance, const TPropInfo *prop)
{
    if (!prop->GetStr)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetStr(instance);
}

void SetStrProp(TObject *instance, const TPropInfo *prop, const QString &value)
{
    if (!prop->SetStr) throw EPropertyError(QStringLiteral("Property is read-only"));
    prop->SetStr(instance, value);
}

TObject *GetObjectProp(const TObject *instance, const TPropInfo *prop)
{
    if (!prop->GetObj)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetObj(instance);
}

void SetObjectProp(TObject *instance, const TPropInfo *prop, TObject *value)
{
    if (!prop->SetObj) throw EPropertyError(QStringLiteral("Property is read-only"));
    const TTypeInfo *type = prop->PropType();
    // The class is checked before the setter runs, because the setter casts dynamically and would
    // turn an object of the wrong class into null, clearing the property without an error. A null
    // value passes and is handed to the setter.
    if (value && type->ClassType && !type->ClassType()->IsInstance(value))
        throw EPropertyError(QStringLiteral("Invalid property value"));
    prop->SetObj(instance, value);
}

TMethod GetMethodProp(const TObject *instance, const TPropInfo *prop)
{
    if (!prop->GetMethod)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetMethod(instance);
}

void SetMethodProp(TObject *instance, const TPropInfo *prop, const TMethod &value)
{
    if (!prop->SetMethod) throw EPropertyError(QStringLiteral("Property is read-only"));
    prop->SetMethod(instance, value);
}

Variant GetVariantProp(const TObject *instance, const TPropInfo *prop)
{
    if (!prop->GetVar)
        throw EPropertyError(
            QStringLiteral("Invalid property type: %1").arg(prop->PropType()->TypeName()));
    return prop->GetVar(instance);
}

void SetVariantProp(TObject *instance, const TPropInfo *prop, const Variant &value)
{
    if (!prop->SetVar) throw EPropertyError(QStringLiteral("Property is read-only"));
    prop->SetVar(instance, value);
}

QString GetEnumName(const TTypeInfo *type, qint64 value)
{
    // An ordinal outside the names gives an empty string, not an exception.
    if (type->Kind == tkEnumeration && value >= 0 && value < type->EnumNames.size())
        return type->EnumNames[int(value)];
    if (type->Kind == tkInteger) return QString::number(value);
    return QString();
}

// The result -1 means failure, so callers treat a negative value as an unknown name. Integer types
// accept decimal text instead of identifiers.
int GetEnumValue(const TTypeInfo *type, const QString &name)
{
    if (type->Kind == tkInteger) {
        bool ok = false;
        int v = name.toInt(&ok);
        return ok ? v : -1;
    }
    return type->EnumValue(name);
}

QString SetToString(const TTypeInfo *setType, quint32 value, bool brackets)
{
    const TTypeInfo *comp = setType->CompType ? setType->CompType() : nullptr;
    QStringList names;
    // Bit i stands for member i, so the value 5 (bits 0 and 2) lists the first and third names.
    // Without a member type the bit numbers are written.
    for (int i = 0; i < 32; ++i)
        if (value & (quint32(1) << i)) names << (comp ? GetEnumName(comp, i) : QString::number(i));
    QString result = names.join(QLatin1Char(','));
    return brackets ? QLatin1Char('[') + result + QLatin1Char(']') : result;
}

// Builds the mask name by name. For members a, b, c the text "[a, c]" gives 1 | 4 = 5. A repeated
// name changes nothing.
quint32 StringToSet(const TTypeInfo *setType, const QString &text)
{
    const TTypeInfo *comp = setType->CompType ? setType->CompType() : nullptr;
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('['))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char(']'))) s.chop(1);
    quint32 result = 0;
    for (const QString &part : s.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        // Empty pieces are skipped, so "" and "[]" both give the empty set.
        if (name.isEmpty()) continue;
        int v = comp ? GetEnumValue(comp, name) : -1;
        // The mask has 32 bits, and shifting by more than 31 would be undefined, so larger
        // ordinals are refused along with unknown names.
        if (v < 0 || v > 31)
            throw EPropertyConvertError(QStringLiteral("Invalid property element: %1").arg(name));
        result |= quint32(1) << v;
    }
    return result;
}

bool ResolvePropPath(const TObject *instance, const QString &path, TObject *&target,
                     const TPropInfo *&prop)
{
    // For "Font.Color", target starts at the instance, moves to the object held by Font, and prop
    // becomes Color of that object. On failure prop stays null, but target may already have moved
    // along the path.
    target = const_cast<TObject *>(instance);
    prop = nullptr;
    const QStringList parts = path.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i) {
        // An object property on the way may hold null, in which case the rest of the path leads
        // nowhere.
        if (!target) return false;
        const TPropInfo *p = GetPropInfo(target, parts[i]);
        if (!p) return false;
        if (i == parts.size() - 1) {
            prop = p;
            return true;
        }
        // Only a class property can be stepped into; this test also keeps GetObjectProp from
        // throwing on another kind.
        if (p->Kind() != tkClass) return false;
        target = GetObjectProp(target, p);
    }
    return false;
}

QString GetPropValueText(const TObject *instance, const QString &path)
{
    TObject *target = nullptr;
    const TPropInfo *prop = nullptr;
    if (!ResolvePropPath(instance, path, target, prop)) UnknownProperty(path);
    const TTypeInfo *type = prop->PropType();
    switch (type->Kind) {
        case tkInteger:
        case tkInt64:
            return QString::number(GetOrdProp(target, prop));
        case tkChar:
            // The ordinal is a single code page byte, so it is decoded and not taken as a Unicode
            // value.
            return QString(CodePageDecode(QByteArray(1, char(GetOrdProp(target, prop)))));
        case tkWChar:
            return QString(QChar(char16_t(GetOrdProp(target, prop))));
        case tkEnumeration:
            return GetEnumName(type, GetOrdProp(target, prop));
        case tkSet:
            return SetToString(type, quint32(GetOrdProp(target, prop)));
        case tkFloat:
            return FloatToText(GetFloatProp(target, prop));
        case tkString:
        case tkLString:
        case tkWString:
            return GetStrProp(target, prop);
        case tkClass: {
            TObject *v = GetObjectProp(target, prop);
            if (!v) return QString();
            // A component is identified by its name; an unnamed one, or an object that is not a
            // component, is shown by its class name.
            if (auto *c = dynamic_cast<TComponent *>(v); c && !c->Name().isEmpty())
                return c->Name();
            TClass cls = ClassOfObject(v);
            return cls ? cls->ClassName : QString();
        }
        case tkVariant:
            return VarToStr(GetVariantProp(target, prop));
        case tkMethod: {
            TMethod m = GetMethodProp(target, prop);
            // The method's name is looked up in the class of the object it runs on, not in the
            // class that has the event property. Without such an object the text is empty.
            TClass cls = ClassOfObject(m.Data);
            return (m.IsAssigned() && cls) ? cls->MethodName(m.Code) : QString();
        }
        default:
            return QString();
    }
}

void SetPropValueText(TObject *instance, const QString &path, const QString &text)
{
    TObject *target = nullptr;
    const TPropInfo *prop = nullptr;
    if (!ResolvePropPath(instance, path, target, prop)) UnknownProperty(path);
    // Checked before any conversion, so bad text for a read-only property reports the read-only
    // error.
    if (!prop->IsWritable()) throw EPropertyError(QStringLiteral("Property is read-only"));
    const TTypeInfo *type = prop->PropType();
    auto convertError = [&] {
        throw EPropertyConvertError(QStringLiteral("Invalid property value"));
    };
    switch (type->Kind) {
        case tkInteger:
        case tkInt64: {
            bool ok = false;
            // Decimal text is tried first, then the identifiers registered for this exact type.
            // "255" is taken directly, while "clRed" becomes 255 if the type's map says so.
            qint64 v = text.trimmed().toLongLong(&ok);
            if (!ok) {
                TIdentToInt identToInt = FindIdentToInt(type);
                if (!identToInt || !identToInt(text.trimmed(), v)) convertError();
            }
            SetOrdProp(target, prop, v);
            break;
        }
        case tkChar: {
            if (text.isEmpty()) convertError();
            // Only the first character counts. The cast to unsigned keeps bytes above 127
            // positive, so byte 0xE0 is passed as 224 and not as -32, in agreement with ToOrd.
            SetOrdProp(target, prop,
                       static_cast<unsigned char>(CodePageEncode(text.left(1)).at(0)));
            break;
        }
        case tkWChar:
            if (text.isEmpty()) convertError();
            SetOrdProp(target, prop, text.at(0).unicode());
            break;
        case tkEnumeration: {
            int v = GetEnumValue(type, text.trimmed());
            if (v < 0)
                throw EPropertyConvertError(
                    QStringLiteral("Invalid property element: %1").arg(text));
            SetOrdProp(target, prop, v);
            break;
        }
        case tkSet:
            SetOrdProp(target, prop, StringToSet(type, text));
            break;
        case tkFloat: {
            bool ok = false;
            double v = TextToFloat(text, &ok);
            if (!ok) convertError();
            SetFloatProp(target, prop, v);
            break;
        }
        case tkString:
        case tkLString:
        case tkWString:
            // Strings are passed on untrimmed, unlike numbers and names, since blanks are part of
            // the value.
            SetStrProp(target, prop, text);
            break;
        case tkVariant:
            // The variant receives the text as a string, whatever type of value it held before.
            SetVariantProp(target, prop, Variant(text));
            break;
        // Writable class and method properties end up here and are refused, although
        // GetPropValueText can show them.
        default:
            throw EPropertyError(QStringLiteral("Invalid property type: %1").arg(type->TypeName()));
    }
}
