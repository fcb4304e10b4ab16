#pragma once

// Run-time type information of published properties: our own, independent of QObject, so that a
// class can be a QWidget and a component at once. Every streamable class describes itself once
// (see LV_CLASS / LV_PUBLISHED below); readers, writers, designers and scripts then reach its
// properties by name.

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

class TClassInfo;
class TComponent;
class TCollection;
class TPersistent;
template <class C>
class TClassBuilder;

// A class reference ("class of TPersistent").
using TClass = const TClassInfo *;

// A property that does not exist or cannot be written.
LV_DECLARE_EXCEPTION(EPropertyError, Exception);
// A property value that does not convert (an unknown enumeration name...).
LV_DECLARE_EXCEPTION(EPropertyConvertError, Exception);

// The kinds of published property types, in the class library's order.
enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray
};

enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// A set of up to 32 members of the enumeration E (member i is bit i).
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members)
    {
        for (E m : members) m_bits |= Bit(m);
    }
    static constexpr TSet FromBits(quint32 bits)
    {
        TSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr quint32 Bits() const { return m_bits; }
    constexpr bool Contains(E m) const { return (m_bits & Bit(m)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    TSet &Include(E m)
    {
        m_bits |= Bit(m);
        return *this;
    }
    TSet &Exclude(E m)
    {
        m_bits &= ~Bit(m);
        return *this;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(m_bits | o.m_bits); }
    constexpr TSet operator-(TSet o) const { return FromBits(m_bits & ~o.m_bits); }
    constexpr TSet operator*(TSet o) const { return FromBits(m_bits & o.m_bits); }
    constexpr bool operator==(const TSet &o) const = default;

private:
    static constexpr quint32 Bit(E m) { return quint32(1) << (static_cast<int>(m) & 31); }
    quint32 m_bits = 0;
};

// Describes one property type: its kind, its name (distinct for alias types such as TColor),
// the identifiers of an enumeration, the member type of a set, the class of a class type.
struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    QString Name;
    qint64 MinValue = 0; // ordinal range (enumerations: 0 .. names - 1)
    qint64 MaxValue = 0;
    QStringList EnumNames;                    // enumeration identifiers, in ordinal order
    const TTypeInfo *(*CompType)() = nullptr; // set member type
    TFloatType FloatType = ftDouble;
    TClass (*ClassType)() = nullptr;     // class type (resolved lazily)
    const TTypeInfo *BaseType = nullptr; // the type an alias was made from
    // Identifiers of an integer type's values (RegisterIntegerConsts), e.g. clRed = 255.
    QList<QPair<QString, qint64>> IntegerConsts;

    // The ordinal of an identifier (any case), or -1.
    int EnumValue(const QString &name) const;
    // Name, or for a class type the class's name.
    QString TypeName() const;
};

// The value of a method (event) property: the published method and the object it runs on.
struct TMethod {
    const void *Code = nullptr; // a TMethodEntry of the object's class
    TObject *Data = nullptr;
    bool IsAssigned() const { return Code != nullptr; }
    bool operator==(const TMethod &) const = default;
};

// A published method of a class, found by name when a stream names it.
struct TMethodEntry {
    QString Name;
    std::any Invoker; // std::function<R(TObject *self, Args...)>
};

// Calls a method value: Sig is the event's signature without the object, e.g. void(TObject *).
template <class Sig>
struct TMethodCall;
template <class R, class... A>
struct TMethodCall<R(A...)> {
    static R Call(const TMethod &m, A... args)
    {
        const auto *entry = static_cast<const TMethodEntry *>(m.Code);
        const auto *fn = std::any_cast<std::function<R(TObject *, A...)>>(&entry->Invoker);
        return (*fn)(m.Data, std::forward<A>(args)...);
    }
};

// One published property. Only the accessors of its kind are set.
struct TPropInfo {
    QString Name;
    const TTypeInfo *(*TypeFn)() = nullptr;
    const TTypeInfo *Type = nullptr; // an alias type set by As(), else TypeFn()
    int Index = 0;                   // position in the class's full list
    TClass DeclaringClass = nullptr;
    qint64 Default = 0;      // ordinals and sets; meaningful only where DefaultSet
    bool DefaultSet = false; // apart from Default, so that no value stands for "no default"
    std::function<bool(const TObject *)> StoredFn; // empty: stored
    bool StoredFlag = true;

    std::function<qint64(const TObject *)> GetOrd; // integer, char, enum, set, int64
    std::function<void(TObject *, qint64)> SetOrd;
    std::function<double(const TObject *)> GetFloat;
    std::function<void(TObject *, double)> SetFloat;
    std::function<QString(const TObject *)> GetStr;
    std::function<void(TObject *, const QString &)> SetStr;
    std::function<TObject *(const TObject *)> GetObj;
    std::function<void(TObject *, TObject *)> SetObj;
    std::function<TMethod(const TObject *)> GetMethod;
    std::function<void(TObject *, const TMethod &)> SetMethod;
    std::function<Variant(const TObject *)> GetVar;
    std::function<void(TObject *, const Variant &)> SetVar;

    const TTypeInfo *PropType() const { return Type ? Type : TypeFn(); }
    TTypeKind Kind() const { return PropType()->Kind; }
    bool HasDefault() const { return DefaultSet; }
    bool IsWritable() const;
    // The stored predicate (a constant or a function of the instance).
    bool IsStored(const TObject *instance) const;
};

// Describes one class: name, ancestor, factory, published properties (ancestor's first, then
// its own in declaration order) and published methods.
class TClassInfo {
public:
    QString ClassName;
    TClass Parent = nullptr;
    std::function<TObject *(TComponent *owner)> NewComponent;  // TComponent descendants
    std::function<TObject *(TCollection *collection)> NewItem; // TCollectionItem descendants
    std::function<TObject *()> NewObject;                      // other persistent classes
    // True when obj is an instance of this class (or a descendant); set for classes that are
    // not TPersistent descendants (TStrings and the like).
    std::function<bool(const TObject *)> IsInstanceFn;

    bool InheritsFrom(TClass other) const;
    // Full list, in streaming order.
    const std::vector<const TPropInfo *> &Properties() const { return m_all; }
    // Any case; null when the class has no such property.
    const TPropInfo *FindProperty(const QString &name) const;
    const TMethodEntry *FindMethod(const QString &name) const;
    // The published name of a method value's code, empty when unknown.
    QString MethodName(const void *code) const;
    const TTypeInfo *TypeInfo() const { return &m_type; }
    bool IsInstance(const TObject *obj) const;

    // Used by TClassBuilder.
    std::vector<std::unique_ptr<TPropInfo>> OwnProps;
    std::vector<std::unique_ptr<TMethodEntry>> OwnMethods;
    void Finish();

private:
    std::vector<const TPropInfo *> m_all;
    QHash<QString, const TPropInfo *> m_byName;      // case-folded
    QHash<QString, const TPropInfo *> m_byExactName; // as declared (the usual case in streams)
    TTypeInfo m_type;
};

// ---------------------------------------------------------------------------------------------
// Type info of C++ types.

// Specialised for every enumeration, set and class used in published properties.
template <class T, class = void>
struct TTypeInfoOf;

namespace lv_typeinfo {
const TTypeInfo *Builtin(TTypeKind kind, const char *name, qint64 min, qint64 max,
                         TFloatType floatType = ftDouble);
const TTypeInfo *MakeEnum(const char *name, const char *identifiers);
const TTypeInfo *MakeSet(const char *name, const TTypeInfo *(*compType)());
const TTypeInfo *ClassTypeInfo(TClass (*classFn)());
} // namespace lv_typeinfo

template <>
struct TTypeInfoOf<bool> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<int> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<qint8> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<quint8> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<qint16> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<quint16> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<quint32> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<qint64> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<char> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<QChar> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<float> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<double> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<QString> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<TMethod> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<Variant> {
    static const TTypeInfo *Get();
};

// Pointers to classes that describe themselves (StaticClassInfo).
template <class C>
struct TTypeInfoOf<C *, std::void_t<decltype(C::StaticClassInfo())>> {
    static const TTypeInfo *Get() { return lv_typeinfo::ClassTypeInfo(&C::StaticClassInfo); }
};

// An alias of a type under another name ("TColor" of Integer, "TDateTime" of Double,
// "WideString" of String). The same name always gives the same type object.
const TTypeInfo *AliasTypeInfo(const QString &name, const TTypeInfo *base);
// A type by its name (builtin, enumeration, set or alias made so far), or null.
const TTypeInfo *FindTypeInfo(const QString &name);

// Identifier maps of integer types (TColor's clRed and the like). Register them at start-up,
// before streams are read or written.
using TIdentToInt = std::function<bool(const QString &ident, qint64 &value)>;
using TIntToIdent = std::function<bool(qint64 value, QString &ident)>;
void RegisterIntegerConsts(const TTypeInfo *type, const QList<QPair<QString, qint64>> &map);
TIdentToInt FindIdentToInt(const TTypeInfo *type);
TIntToIdent FindIntToIdent(const TTypeInfo *type);

// In a header, after the enumeration:        LV_DECLARE_ENUM(TIntelligence);
// In one .cpp, with the identifiers in order: LV_DEFINE_ENUM(TIntelligence, intLow, intMiddle, intHigh);
#define LV_DECLARE_ENUM(E)                                                                         \
    template <>                                                                                    \
    struct TTypeInfoOf<E> {                                                                        \
        static const TTypeInfo *Get();                                                             \
    }
#define LV_DEFINE_ENUM(E, ...)                                                                     \
    const TTypeInfo *TTypeInfoOf<E>::Get()                                                         \
    {                                                                                              \
        static const TTypeInfo *info = lv_typeinfo::MakeEnum(#E, #__VA_ARGS__);                    \
        return info;                                                                               \
    }
// A set type of an enumeration:   LV_DECLARE_SET(TFontStyles, TFontStyle);  (a using + type info)
//                                 LV_DEFINE_SET(TFontStyles, TFontStyle);   (in one .cpp)
#define LV_DECLARE_SET(S, E)                                                                       \
    using S = TSet<E>;                                                                             \
    template <>                                                                                    \
    struct TTypeInfoOf<TSet<E>> {                                                                  \
        static const TTypeInfo *Get();                                                             \
    }
#define LV_DEFINE_SET(S, E)                                                                        \
    const TTypeInfo *TTypeInfoOf<TSet<E>>::Get()                                                   \
    {                                                                                              \
        static const TTypeInfo *info = lv_typeinfo::MakeSet(#S, &TTypeInfoOf<E>::Get);             \
        return info;                                                                               \
    }

// ---------------------------------------------------------------------------------------------
// Declaring a class.
//
//   class TConnectionCache : public TAssignable {
//       LV_CLASS(TConnectionCache)
//   public: ... getters and setters ...
//   };
//
//   LV_PUBLISHED(TConnectionCache, TAssignable)      // in the .cpp
//   {
//       c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
//       c.Prop("TableLimit", &Self::TableLimit, &Self::SetTableLimit).Default(16);
//       c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(clWindow);
//       c.Prop("Title", &Self::Title, &Self::SetTitle).Stored(&Self::IsTitleStored);
//   }
//
// A getter is a const member function or a data member; a setter is a member function taking
// the value (or a const reference), a data member, or nullptr for a read-only property.

#define LV_CLASS(C)                                                                                \
public:                                                                                            \
    using Self = C;                                                                                \
    static TClass StaticClassInfo();                                                               \
    TClass ClassType() const override                                                              \
    {                                                                                              \
        return StaticClassInfo();                                                                  \
    }                                                                                              \
    static void lvPublish(TClassBuilder<C> &c);                                                    \
                                                                                                   \
private:

#define LV_PUBLISHED(C, Parent)                                                                    \
    TClass C::StaticClassInfo()                                                                    \
    {                                                                                              \
        static const TClass info = TClassBuilder<C>::Build(#C, &Parent::StaticClassInfo);          \
        return info;                                                                               \
    }                                                                                              \
    void C::lvPublish([[maybe_unused]] TClassBuilder<C> &c)

namespace lv_typeinfo {

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type {};

template <class T>
constexpr bool IsOrdinal =
    std::is_integral_v<T> || std::is_enum_v<T> || IsSet<T>::value || std::is_same_v<T, QChar>;

template <class T>
qint64 ToOrd(const T &v)
{
    if constexpr (IsSet<T>::value)
        return qint64(v.Bits());
    else if constexpr (std::is_same_v<T, QChar>)
        return qint64(v.unicode());
    else if constexpr (std::is_same_v<T, char>)
        return qint64(static_cast<unsigned char>(v));
    else
        return static_cast<qint64>(v);
}
template <class T>
T FromOrd(qint64 v)
{
    if constexpr (IsSet<T>::value)
        return T::FromBits(quint32(v));
    else if constexpr (std::is_same_v<T, QChar>)
        return QChar(char16_t(v));
    else if constexpr (std::is_same_v<T, bool>)
        return v != 0;
    else
        return static_cast<T>(v);
}

// The value type a getter yields.
template <class G>
struct GetterValue;
template <class C, class R>
struct GetterValue<R (C::*)() const> {
    using type = std::decay_t<R>;
};
template <class C, class R>
struct GetterValue<R (C::*)() const noexcept> {
    using type = std::decay_t<R>;
};
template <class C, class T>
requires(!std::is_function_v<T>) struct GetterValue<T C::*> {
    using type = T;
};

template <class C, class G>
decltype(auto) Invoke(const C *obj, G g)
{
    if constexpr (std::is_member_function_pointer_v<G>)
        return (obj->*g)();
    else
        return (obj->*g);
}
template <class C, class T, class S>
void Assign(C *obj, S s, T &&value)
{
    if constexpr (std::is_member_function_pointer_v<S>)
        (obj->*s)(std::forward<T>(value));
    else
        obj->*s = std::forward<T>(value);
}

} // namespace lv_typeinfo

// Fills in a TClassInfo; used through LV_PUBLISHED.
template <class C>
class TClassBuilder {
public:
    static TClass Build(const char *name, TClass (*parent)())
    {
        auto *info = new TClassInfo; // lives for the whole program
        info->ClassName = QString::fromLatin1(name);
        info->Parent = parent ? parent() : nullptr;
        if constexpr (!std::is_abstract_v<C>) {
            if constexpr (std::is_constructible_v<C, TComponent *>)
                info->NewComponent = [](TComponent *owner) -> TObject * { return new C(owner); };
            else if constexpr (std::is_constructible_v<C, TCollection *>)
                info->NewItem = [](TCollection *col) -> TObject * { return new C(col); };
            else if constexpr (std::is_default_constructible_v<C>)
                info->NewObject = []() -> TObject * { return new C(); };
        }
        TClassBuilder b(info);
        C::lvPublish(b);
        info->Finish();
        return info;
    }

    // A read-write (or, with setter nullptr, read-only) property.
    template <class G, class S>
    TClassBuilder &Prop(const char *name, G getter, S setter)
    {
        using T = typename lv_typeinfo::GetterValue<G>::type;
        auto p = std::make_unique<TPropInfo>();
        p->Name = QString::fromLatin1(name);
        p->TypeFn = &TTypeInfoOf<T>::Get;
        constexpr bool hasSetter = !std::is_same_v<S, std::nullptr_t>;
        if constexpr (lv_typeinfo::IsOrdinal<T>) {
            p->GetOrd = [getter](const TObject *o) {
                return lv_typeinfo::ToOrd<T>(
                    lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetOrd = [setter](TObject *o, qint64 v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, lv_typeinfo::FromOrd<T>(v));
                };
        } else if constexpr (std::is_floating_point_v<T>) {
            p->GetFloat = [getter](const TObject *o) {
                return double(lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetFloat = [setter](TObject *o, double v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, T(v));
                };
        } else if constexpr (std::is_same_v<T, QString>) {
            p->GetStr = [getter](const TObject *o) {
                return QString(lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetStr = [setter](TObject *o, const QString &v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, v);
                };
        } else if constexpr (std::is_same_v<T, Variant>) {
            p->GetVar = [getter](const TObject *o) {
                return Variant(lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetVar = [setter](TObject *o, const Variant &v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, v);
                };
        } else if constexpr (std::is_same_v<T, TMethod>) {
            p->GetMethod = [getter](const TObject *o) {
                return TMethod(lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetMethod = [setter](TObject *o, const TMethod &v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, v);
                };
        } else if constexpr (std::is_pointer_v<T>) {
            using P = std::remove_cv_t<std::remove_pointer_t<T>>;
            static_assert(std::is_base_of_v<TObject, P>,
                          "class properties hold TObject descendants");
            p->GetObj = [getter](const TObject *o) -> TObject * {
                return const_cast<P *>(lv_typeinfo::Invoke(static_cast<const C *>(o), getter));
            };
            if constexpr (hasSetter)
                p->SetObj = [setter](TObject *o, TObject *v) {
                    lv_typeinfo::Assign(static_cast<C *>(o), setter, CastTo<P>(v));
                };
        } else {
            static_assert(sizeof(T) == 0, "unsupported published property type");
        }
        m_last = p.get();
        m_info->OwnProps.push_back(std::move(p));
        return *this;
    }

    // Redeclares an inherited property (to change its default or stored rule); it keeps its
    // place in the list.
    TClassBuilder &Redeclare(const char *name)
    {
        const TPropInfo *inherited =
            m_info->Parent ? m_info->Parent->FindProperty(QString::fromLatin1(name)) : nullptr;
        Q_ASSERT_X(inherited, "TClassBuilder::Redeclare", name);
        auto p = std::make_unique<TPropInfo>(*inherited);
        m_last = p.get();
        m_info->OwnProps.push_back(std::move(p));
        return *this;
    }

    // The default of the last property (ordinals, booleans, enumerations, sets).
    template <class T>
    TClassBuilder &Default(const T &value)
    {
        m_last->Default = lv_typeinfo::ToOrd<T>(value);
        m_last->DefaultSet = true;
        return *this;
    }
    TClassBuilder &NoDefault()
    {
        m_last->Default = 0;
        m_last->DefaultSet = false;
        return *this;
    }
    TClassBuilder &Stored(bool stored)
    {
        m_last->StoredFlag = stored;
        m_last->StoredFn = nullptr;
        return *this;
    }
    TClassBuilder &Stored(bool (C::*pred)() const)
    {
        m_last->StoredFn = [pred](const TObject *o) {
            return (static_cast<const C *>(o)->*pred)();
        };
        return *this;
    }
    // Gives the last property an alias type ("TColor", "TDateTime", "WideString").
    TClassBuilder &As(const char *typeName)
    {
        m_last->Type = AliasTypeInfo(QString::fromLatin1(typeName), m_last->PropType());
        return *this;
    }

    // A published method, named in streams by its method properties.
    template <class R, class... A>
    TClassBuilder &Method(const char *name, R (C::*fn)(A...))
    {
        auto e = std::make_unique<TMethodEntry>();
        e->Name = QString::fromLatin1(name);
        e->Invoker = std::function<R(TObject *, A...)>([fn](TObject *self, A... args) {
            return (static_cast<C *>(self)->*fn)(std::forward<A>(args)...);
        });
        m_info->OwnMethods.push_back(std::move(e));
        return *this;
    }

    TClassInfo *Info() const { return m_info; }

private:
    explicit TClassBuilder(TClassInfo *info) : m_info(info) {}

    template <class P>
    static P *CastTo(TObject *v)
    {
        if (!v) return nullptr;
        return dynamic_cast<P *>(v);
    }
    TClassInfo *m_info;
    TPropInfo *m_last = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Property access by information or by name (the class library's run-time type routines).

// The class of an object: its own description for TPersistent descendants, else a registered
// foreign class (TStrings...), else null.
TClass ClassOfObject(const TObject *obj);

// Null when missing (any case).
const TPropInfo *GetPropInfo(const TObject *instance, const QString &name);
// All published properties of the instance's class, in streaming order.
std::vector<const TPropInfo *> GetPropList(const TObject *instance);
bool IsPublishedProp(const TObject *instance, const QString &name);

qint64 GetOrdProp(const TObject *instance, const TPropInfo *prop);
void SetOrdProp(TObject *instance, const TPropInfo *prop, qint64 value);
double GetFloatProp(const TObject *instance, const TPropInfo *prop);
void SetFloatProp(TObject *instance, const TPropInfo *prop, double value);
QString GetStrProp(const TObject *instance, const TPropInfo *prop);
void SetStrProp(TObject *instance, const TPropInfo *prop, const QString &value);
TObject *GetObjectProp(const TObject *instance, const TPropInfo *prop);
void SetObjectProp(TObject *instance, const TPropInfo *prop, TObject *value);
TMethod GetMethodProp(const TObject *instance, const TPropInfo *prop);
void SetMethodProp(TObject *instance, const TPropInfo *prop, const TMethod &value);
Variant GetVariantProp(const TObject *instance, const TPropInfo *prop);
void SetVariantProp(TObject *instance, const TPropInfo *prop, const Variant &value);

// Enumeration and set names.
QString GetEnumName(const TTypeInfo *type, qint64 value);
int GetEnumValue(const TTypeInfo *type, const QString &name);
// Member names joined by "," (with brackets "[a,b]" when asked).
QString SetToString(const TTypeInfo *setType, quint32 value, bool brackets = false);
// Accepts the names with or without brackets and blanks; unknown names throw EPropertyConvertError.
quint32 StringToSet(const TTypeInfo *setType, const QString &text);

// The text form of a property's value (integers in decimal, enumerations and sets by name,
// floats with the class library's float-to-text, strings as they are, variants as their text,
// objects by component name, methods by method name). The name may be a dotted path through class properties.
// Throws EPropertyError "Property %s does not exist" for a missing property.
QString GetPropValueText(const TObject *instance, const QString &path);
// Sets a property from its text form (the reverse of GetPropValueText; class and method
// properties are not set from text here). Throws EPropertyError for a missing or read-only
// property and EPropertyConvertError for a text that does not convert.
void SetPropValueText(TObject *instance, const QString &path, const QString &text);
// The object and property a dotted path leads to; false when a step is missing.
bool ResolvePropPath(const TObject *instance, const QString &path, TObject *&target,
                     const TPropInfo *&prop);
