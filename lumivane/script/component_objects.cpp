#include "lumivane/script/component_objects.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/script/bus_members.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/script/field_ext_members.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/script/sound_members.h"
#include "lumivane/script/data_set_binding.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/platform_object.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/script/string_list_members.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/params.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QDateTime>
#include <unordered_map>
#include <vector>

namespace {

// ---- the table of script objects standing for class library objects ----------------------

class TLifeWatch;

struct Anchor {
    std::unique_ptr<TLifeWatch> watch;
    // On a bus: hears when the bus frees its contents and parts (a reset or a reload).
    std::unique_ptr<TBusClient> partsWatch;
    std::vector<std::unique_ptr<TScriptObject>> objects;
};

struct Known {
    TScriptObject *object;
    TComponent *anchor;
};

struct PlatformTable {
    std::unordered_map<const TObject *, Known> byObject;
    std::unordered_map<TComponent *, Anchor> anchors;
    int count = 0;
};

PlatformTable &Table()
{
    // The handle table must outlive this one: the script objects freed here revoke handles.
    (void)ScriptHandles::LiveCount();
    static PlatformTable table;
    return table;
}

void DropAnchor(TComponent *anchor);

// Told by the component it watches when that component is freed.
class TLifeWatch : public TComponent {
public:
    explicit TLifeWatch(TComponent *target) : TComponent(nullptr), m_target(target)
    {
        FreeNotification(target);
    }
    ~TLifeWatch() override
    {
        if (m_target) RemoveFreeNotification(m_target);
    }
    void Notification(TComponent *component, TOperation operation) override
    {
        if (operation != opRemove || component != m_target) return;
        m_target = nullptr;
        DropAnchor(component); // frees this watch as well: nothing may follow
    }

private:
    TComponent *m_target;
};

void DropAnchor(TComponent *anchor)
{
    PlatformTable &t = Table();
    auto it = t.anchors.find(anchor);
    if (it == t.anchors.end()) return;
    Anchor doomed = std::move(it->second);
    t.anchors.erase(it);
    for (auto k = t.byObject.begin(); k != t.byObject.end();) {
        if (k->second.anchor == anchor)
            k = t.byObject.erase(k);
        else
            ++k;
    }
    t.count -= static_cast<int>(doomed.objects.size());
    // Later objects may refer to earlier ones: free them in reverse order.
    while (!doomed.objects.empty()) doomed.objects.pop_back();
}

// A bus frees and remakes its parts (style, sound hint, about…) when it is reset or reloaded,
// while the bus itself lives on. Script objects standing for those parts go with them, so an
// old handle is a stale handle instead of a way into freed memory.
void DropParts(TComponent *anchor)
{
    PlatformTable &t = Table();
    auto it = t.anchors.find(anchor);
    if (it == t.anchors.end()) return;
    std::vector<std::unique_ptr<TScriptObject>> doomed;
    auto &list = it->second.objects;
    for (auto o = list.begin(); o != list.end();) {
        TObject *platform = (*o)->PlatformObject();
        if (platform && platform != anchor && !dynamic_cast<TComponent *>(platform)) {
            t.byObject.erase(platform);
            doomed.push_back(std::move(*o));
            o = list.erase(o);
        } else {
            ++o;
        }
    }
    t.count -= static_cast<int>(doomed.size());
    while (!doomed.empty()) doomed.pop_back();
}

void Forget(const TObject *key)
{
    PlatformTable &t = Table();
    auto known = t.byObject.find(key);
    if (known == t.byObject.end()) return;
    TScriptObject *object = known->second.object;
    auto anchor = t.anchors.find(known->second.anchor);
    t.byObject.erase(known);
    if (anchor == t.anchors.end()) return;
    auto &list = anchor->second.objects;
    for (auto o = list.begin(); o != list.end(); ++o) {
        if (o->get() == object) {
            std::unique_ptr<TScriptObject> doomed = std::move(*o);
            list.erase(o);
            --t.count;
            return;
        }
    }
}

TComponent *AnchorOf(const TScriptObject &object)
{
    TObject *platform = object.PlatformObject();
    if (!platform) return nullptr;
    if (auto *component = dynamic_cast<TComponent *>(platform)) return component;
    auto it = Table().byObject.find(platform);
    return it == Table().byObject.end() ? nullptr : it->second.anchor;
}

// ---- generic script objects ---------------------------------------------------------------

// Any class library object: its published properties, owned components and object
// properties; names its class does not know go to the context's CallMember.
using TScriptAnyObject = TScriptPlatformObject<TObject>;

// A collection item, found again by its ID at every use: items come and go while their
// collection lives.
class TScriptCollectionItem : public TScriptPlatformObject<TCollectionItem> {
public:
    TScriptCollectionItem(TCollection *collection, int id, TComponent *anchor)
        : TScriptPlatformObject(nullptr, anchor), m_collection(collection), m_id(id)
    {}
    TObject *PlatformObject() const override { return Item(); }
    // Reached only when the published-property step found nothing: also when the item is gone.
    bool EvalMember(TGlue &, TExpression &, TScriptValue &) override
    {
        CheckAlive();
        return false;
    }
    bool AssignMember(TGlue &, TExpression &, const TScriptValue &) override
    {
        CheckAlive();
        return false;
    }

private:
    void CheckAlive() const
    {
        if (!Item()) throw EScriptError(QStringLiteral("The collection item no longer exists"));
    }
    TCollectionItem *Item() const { return m_collection->FindItemID(m_id); }
    TCollection *m_collection;
    int m_id;
};

// A collection: "count", "clear", "add", "delete", "loadfrominifile" and its items by number.
class TScriptCollection : public TScriptPlatformObject<TCollection> {
public:
    using TScriptPlatformObject::TScriptPlatformObject;
    bool ForwardsUnknownMembers() const override { return false; }

    bool IndexValue(TGlue &, const TScriptValue &index, TScriptValue &out) override
    {
        out = ScriptRefOf(Object()->Items(index.AsInteger()), Anchor());
        return true;
    }

    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        const std::int32_t self = Handle();
        if (name == QLatin1String("count")) {
            out = TScriptValue(Object()->Count());
        } else if (name == QLatin1String("clear")) {
            Object()->Clear();
            out = TScriptValue(Object()->Count() == 0);
        } else if (name == QLatin1String("add")) {
            out = ScriptRefOf(Object()->Add(), Anchor());
        } else if (name == QLatin1String("delete")) {
            node.NeedArgs(1);
            const int n = node.ArgValue(0).AsInteger();
            auto *me = static_cast<TScriptCollection *>(ScriptHandles::Resolve(self));
            me->Object()->Delete(n);
            out = TScriptValue(me->Object()->Count());
        } else if (name == QLatin1String("loadfrominifile")) {
            node.NeedArgs(1);
            const QString file = glue.ExpandPath(node.ArgText(0));
            auto *me = static_cast<TScriptCollection *>(ScriptHandles::Resolve(self));
            out = TScriptValue(LoadCollectionFromIni(me->Object(), file));
        } else {
            return false;
        }
        return true;
    }
};

std::unique_ptr<TScriptObject> MakeFor(TObject *object, TComponent *anchor)
{
    if (auto *field = dynamic_cast<TField *>(object)) return MakeFieldScriptObject(field);
    if (auto *dataSet = dynamic_cast<TDataSet *>(object)) return MakeDataSetScriptObject(dataSet);
    if (auto *bus = dynamic_cast<TDatabus *>(object)) return MakeBusScriptObject(bus);
    if (auto *ext = dynamic_cast<TFieldExt *>(object)) return MakeFieldExtScriptObject(ext);
    if (auto *component = dynamic_cast<TComponent *>(object)) {
        if (const auto &gui = ScriptEnvironment().Gui)
            if (auto control = gui->ControlObject(component)) return control;
        return std::make_unique<TScriptAnyObject>(object, anchor);
    }
    if (auto *hint = dynamic_cast<TSoundHint *>(object))
        return MakeSoundHintScriptObject(hint, anchor);
    if (auto *strings = dynamic_cast<TStrings *>(object))
        return std::make_unique<TScriptStrings>(strings);
    if (auto *params = dynamic_cast<TParams *>(object)) return MakeEngineParamsScriptObject(params);
    if (auto *collection = dynamic_cast<TCollection *>(object))
        return std::make_unique<TScriptCollection>(collection, anchor);
    if (auto *item = dynamic_cast<TCollectionItem *>(object)) {
        if (item->Collection())
            return std::make_unique<TScriptCollectionItem>(item->Collection(), item->ID(), anchor);
    }
    return std::make_unique<TScriptAnyObject>(object, anchor);
}

bool IsDateType(const TTypeInfo *type)
{
    for (; type; type = type->BaseType) {
        const QString &name = type->Name;
        if (name.compare(QLatin1String("TDateTime"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("TDate"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("TTime"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// ---- public routines ----------------------------------------------------------------------

TScriptObject *ScriptObjectOf(TObject *object, TComponent *holder)
{
    if (!object) return nullptr;
    auto *component = dynamic_cast<TComponent *>(object);
    TComponent *anchor = component ? component : holder;
    if (!anchor || IsDestroying(anchor)) return nullptr;
    PlatformTable &t = Table();
    auto known = t.byObject.find(object);
    if (known != t.byObject.end()) {
        // An item freed and another made at the same address: the old script object goes.
        if (known->second.object->PlatformObject() == object) return known->second.object;
        Forget(object);
    }
    std::unique_ptr<TScriptObject> made = MakeFor(object, anchor);
    TScriptObject *raw = made.get();
    Anchor &slot = t.anchors[anchor];
    if (!slot.watch) slot.watch = std::make_unique<TLifeWatch>(anchor);
    if (!component && !slot.partsWatch) {
        if (auto *bus = dynamic_cast<TDatabus *>(anchor))
            slot.partsWatch =
                std::make_unique<TBusClient>(bus, [anchor](TDatabus *, int code, TObject *) {
                    if (code == bcClearContents) DropParts(anchor);
                });
    }
    slot.objects.push_back(std::move(made));
    t.byObject.emplace(object, Known{raw, anchor});
    ++t.count;
    return raw;
}

TScriptObject *PlatformChildObject(TObject *object, const QString &name, TComponent *holder)
{
    return ScriptObjectOf(GetChildObject(object, name), holder);
}

TScriptValue ScriptRefOf(TObject *object, TComponent *holder)
{
    TScriptObject *script = ScriptObjectOf(object, holder);
    return TScriptValue::ObjectRef(script ? script->Handle() : 0);
}

TObject *PlatformObjectOfValue(const TScriptValue &value)
{
    TScriptObject *object = ScriptHandles::Resolve(value.AsHandle());
    if (!object) return nullptr;
    TObject *platform = object->PlatformObject();
    if (!platform)
        throw EScriptError(QStringLiteral("%1 is not a component").arg(object->ClassName()));
    return platform;
}

int PlatformScriptObjectCount()
{
    return Table().count;
}

QString PlatformClassName(const TObject *object)
{
    if (!object) return QStringLiteral("TObject");
    TClass cls = ClassOfObject(object);
    const QString described = cls ? cls->ClassName : QString();
    // The engine's data sets describe no properties of their own.
    if (described.isEmpty() || described == QLatin1String("TCursorDataSet")) {
        if (dynamic_cast<const TQuery *>(object)) return QStringLiteral("TQuery");
        if (dynamic_cast<const TTable *>(object)) return QStringLiteral("TTable");
        if (dynamic_cast<const TStoredProc *>(object)) return QStringLiteral("TStoredProc");
    }
    return described.isEmpty() ? QStringLiteral("TObject") : described;
}

bool PlatformInheritsFrom(const TObject *object, const QString &className)
{
    if (!object) return false;
    auto is = [&className](const char *name) {
        return className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("TObject")) return true;
    for (TClass cls = ClassOfObject(object); cls; cls = cls->Parent)
        if (className.compare(cls->ClassName, Qt::CaseInsensitive) == 0) return true;
    if (is("TDBDataSet")) return dynamic_cast<const TDBDataSet *>(object) != nullptr;
    if (is("TQuery")) return dynamic_cast<const TQuery *>(object) != nullptr;
    if (is("TTable")) return dynamic_cast<const TTable *>(object) != nullptr;
    if (is("TStoredProc")) return dynamic_cast<const TStoredProc *>(object) != nullptr;
    return false;
}

bool EvalPublishedProperty(TGlue &glue, TScriptObject &object, TExpression &node, TScriptValue &out)
{
    TObject *platform = object.PlatformObject();
    const TPropInfo *prop = platform ? GetPropInfo(platform, node.Name()) : nullptr;
    if (!prop) return false;
    TComponent *anchor = AnchorOf(object);
    switch (prop->Kind()) {
        case tkClass:
            out = ScriptRefOf(GetObjectProp(platform, prop), anchor);
            break;
        case tkMethod:
            out = TScriptValue(PropValueToText(platform, prop));
            break;
        case tkVariant:
            out = ScriptFromVariant(GetVariantProp(platform, prop));
            break;
        case tkFloat: {
            const double value = GetFloatProp(platform, prop);
            out = IsDateType(prop->PropType()) ? TScriptValue::Date(value) : TScriptValue(value);
            break;
        }
        default:
            out = ScriptFromVariant(GetPropVariant(platform, prop->Name));
            break;
    }
    if (node.ArgCount() == 0) return true;
    const TScriptValue property = out;
    TScriptValue index;
    node.EvalArg(0, index);
    TScriptObject *indexed =
        property.IsObject() ? ScriptHandles::Resolve(property.AsHandle()) : nullptr;
    if (!indexed || !indexed->IndexValue(glue, index, out))
        throw EScriptError(QStringLiteral("%1 cannot be indexed").arg(prop->Name));
    return true;
}

bool AssignPublishedProperty(TScriptObject &object, TExpression &node, const TScriptValue &value)
{
    TObject *platform = object.PlatformObject();
    const TPropInfo *prop = platform ? GetPropInfo(platform, node.Name()) : nullptr;
    if (!prop) return false;
    if (!prop->IsWritable())
        throw EScriptError(QStringLiteral("Property %1 is read-only").arg(prop->Name));
    const TTypeInfo *type = prop->PropType();
    switch (prop->Kind()) {
        case tkClass: {
            TObject *target = PlatformObjectOfValue(value);
            TClass cls = type->ClassType ? type->ClassType() : nullptr;
            if (target && cls && !cls->IsInstance(target))
                throw EScriptError(QStringLiteral("Incompatible types: '%1' and '%2'")
                                       .arg(cls->ClassName, PlatformClassName(target)));
            SetObjectProp(platform, prop, target);
            break;
        }
        case tkInteger:
            SetOrdProp(platform, prop, value.AsInteger());
            break;
        case tkInt64:
            SetOrdProp(platform, prop, value.AsInt64());
            break;
        case tkChar:
        case tkWChar:
            if (value.IsString()) {
                const QString text = value.AsString();
                SetOrdProp(platform, prop, text.isEmpty() ? 0 : text.at(0).unicode());
            } else {
                SetOrdProp(platform, prop, value.AsInteger());
            }
            break;
        case tkEnumeration: {
            qint64 ordinal;
            if (type == TTypeInfoOf<bool>::Get()) {
                ordinal = value.AsBoolean() ? 1 : 0;
            } else if (value.IsString()) {
                ordinal = GetEnumValue(type, value.AsString().trimmed());
                if (ordinal < 0)
                    throw EScriptError(QStringLiteral("Invalid property value %1 for %2")
                                           .arg(value.AsString(), prop->Name));
            } else {
                ordinal = value.AsInt64();
                if (ordinal < type->MinValue || ordinal > type->MaxValue)
                    throw EScriptError(QStringLiteral("Invalid property value %1 for %2")
                                           .arg(ordinal)
                                           .arg(prop->Name));
            }
            SetOrdProp(platform, prop, ordinal);
            break;
        }
        case tkSet:
            if (value.IsString())
                SetOrdProp(platform, prop, StringToSet(type, value.AsString()));
            else
                SetOrdProp(platform, prop, static_cast<quint32>(value.AsInt64()));
            break;
        case tkFloat:
            SetFloatProp(platform, prop, value.IsNull() ? 0.0 : value.AsDouble());
            break;
        case tkString:
        case tkLString:
        case tkWString:
            SetStrProp(platform, prop, value.IsNull() ? QString() : value.AsString());
            break;
        case tkVariant:
            SetVariantProp(platform, prop, ScriptToVariant(value));
            break;
        default:
            throw EScriptError(
                QStringLiteral("Property %1 cannot be set by a script").arg(prop->Name));
    }
    return true;
}

// ---- values -------------------------------------------------------------------------------

QVariant ScriptToQVariant(const TScriptValue &value)
{
    switch (value.Kind()) {
        case TScriptKind::Empty:
        case TScriptKind::Null:
            return QVariant();
        case TScriptKind::Boolean:
            return QVariant(value.AsBoolean());
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::Object:
            return QVariant(value.AsInteger());
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
            return QVariant(static_cast<qlonglong>(value.AsInt64()));
        case TScriptKind::Double:
        case TScriptKind::Date:
            return QVariant(value.AsDouble());
        case TScriptKind::String:
            return QVariant(value.AsString());
        case TScriptKind::Array: {
            QVariantList list;
            for (const TScriptValue &item : value.Items()) list << ScriptToQVariant(item);
            return list;
        }
    }
    return QVariant();
}

TScriptValue ScriptFromQVariant(const QVariant &value, bool dateTime)
{
    if (!value.isValid() || value.isNull()) return TScriptValue::Null();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return TScriptValue(value.toBool());
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return TScriptValue(value.toInt());
        case QMetaType::UInt:
            return TScriptValue::LongWord(value.toUInt());
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            return TScriptValue(static_cast<std::int64_t>(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return dateTime ? TScriptValue::Date(value.toDouble()) : TScriptValue(value.toDouble());
        case QMetaType::QString:
            return TScriptValue(value.toString());
        case QMetaType::QByteArray:
            return TScriptValue(QString::fromLatin1(value.toByteArray()));
        case QMetaType::QVariantList: {
            TScriptArray items;
            for (const QVariant &item : value.toList()) items << ScriptFromQVariant(item);
            return TScriptValue::Array(items);
        }
        default:
            return ScriptFromVariant(Variant::FromQVariant(value));
    }
}

Variant ScriptToVariant(const TScriptValue &value)
{
    switch (value.Kind()) {
        case TScriptKind::Empty:
            return Variant();
        case TScriptKind::Null:
            return Variant::Null();
        case TScriptKind::Boolean:
            return Variant(value.AsBoolean());
        case TScriptKind::Byte:
        case TScriptKind::Word:
        case TScriptKind::Integer:
        case TScriptKind::Object:
            return Variant(value.AsInteger());
        case TScriptKind::LongWord:
        case TScriptKind::Int64:
            return Variant(static_cast<long long>(value.AsInt64()));
        case TScriptKind::Double:
            return Variant(value.AsDouble());
        case TScriptKind::Date:
            return Variant::FromDateTime(value.AsDouble());
        case TScriptKind::String:
            return Variant(value.AsString());
        case TScriptKind::Array: {
            std::vector<Variant> items;
            for (const TScriptValue &item : value.Items()) items.push_back(ScriptToVariant(item));
            return Variant(items);
        }
    }
    return Variant();
}

TScriptValue ScriptFromVariant(const Variant &value)
{
    if (value.IsArray()) {
        TScriptArray items;
        for (const Variant &item : value.Items()) items << ScriptFromVariant(item);
        return TScriptValue::Array(items);
    }
    switch (value.VarType() & varTypeMask) {
        case varEmpty:
            return TScriptValue();
        case varNull:
            return TScriptValue::Null();
        case varSmallint:
        case varInteger:
            return TScriptValue(value.AsInteger());
        case varInt64:
            return TScriptValue(static_cast<std::int64_t>(value.AsInt64()));
        case varSingle:
        case varDouble:
        case varCurrency:
            return TScriptValue(value.AsDouble());
        case varDate:
            return TScriptValue::Date(value.AsDateTime());
        case varBoolean:
            return TScriptValue(value.AsBoolean());
        default:
            return TScriptValue(value.AsString());
    }
}

QList<Variant> ScriptArgsToVariants(TExpression &node)
{
    QList<Variant> args;
    for (int i = 0; i < node.ArgCount(); ++i) args.append(ScriptToVariant(node.ArgValue(i)));
    return args;
}

bool CallVariantMember(TExpression &node, TScriptValue &out, const TVariantMember &member)
{
    const QList<Variant> args = ScriptArgsToVariants(node);
    Variant result;
    if (!member(node.Name(), args, result)) return false;
    out = ScriptFromVariant(result);
    return true;
}
