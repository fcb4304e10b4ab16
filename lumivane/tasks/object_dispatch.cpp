/*
 * Lets scripts in a QJSEngine work with the program's objects. The bridge puts a QObject wrapper
 * and a JavaScript Proxy around an object; the Proxy turns a name into an id, asks for its kind,
 * and then reads, writes or calls by that id. WrapObject picks the wrapper class, whose static
 * member table adds to the published properties and child components found at run time. Values
 * cross through ToScript and FromScript, and program exceptions become script errors in Guarded. A
 * watch component clears the wrapper's pointers when the wrapped component, or the holder of a
 * wrapped list, goes away.
 */
#include "lumivane/tasks/object_dispatch.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/params.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QDateTime>
#include <QJSEngine>
#include <cmath>

// ---- The bridge ---------------------------------------------------------------------------------

namespace {

// Asks a persistent object itself, then the class lookup for other objects, and falls back to
// "TObject" so that there is some name to show.
QString ClassNameOf(const TObject *object)
{
    if (auto *persistent = dynamic_cast<const TPersistent *>(object))
        return persistent->ClassName();
    if (TClass cls = ClassOfObject(object)) return cls->ClassName;
    return QStringLiteral("TObject");
}

// The Proxy a wrapper shows to the script, and the way back from it. A method comes back as a
// function that calls the wrapper; properties and children are read at once.
const char *const kBridgeScript = R"((function () {
    var views = new WeakMap();
    function make(d) {
        var view = new Proxy({}, {
            get: function (target, name) {
                if (typeof name !== 'string') return undefined;
                var id = d.id(name);
                if (id < 0) return undefined;
                if (d.kind(id) === 0)
                    return function () { return d.call(id, Array.prototype.slice.call(arguments)); };
                return d.get(id);
            },
            set: function (target, name, value) {
                if (typeof name === 'string') {
                    var id = d.id(name);
                    if (id >= 0) d.put(id, value);
                }
                return true;
            },
            has: function (target, name) { return typeof name === 'string' && d.id(name) >= 0; }
        });
        views.set(view, d);
        return view;
    }
    function unwrap(value) {
        if (value === null || typeof value !== 'object') return null;
        var d = views.get(value);
        return d === undefined ? null : d;
    }
    return [make, unwrap];
})())";

} // namespace

TDispatchBridge::TDispatchBridge(QJSEngine *engine) : m_engine(engine)
{
    // The script is evaluated once per bridge and yields two functions that share one private
    // WeakMap from Proxy to wrapper. That map is what lets unwrap recognise the views made here;
    // it does not keep them alive.
    const QJSValue pair =
        engine->evaluate(QString::fromUtf8(kBridgeScript), QStringLiteral("dispatch"));
    m_makeView = pair.property(0);
    m_unwrap = pair.property(1);
}

TDispatchBridge::~TDispatchBridge() = default;

// A null object becomes the script's null. Each call makes a new wrapper and a new Proxy, so two
// views of the same object are not equal under === in a script.
QJSValue TDispatchBridge::Wrap(TObject *object)
{
    if (!object) return QJSValue(QJSValue::NullValue);
    return View(WrapObject(object, this));
}

QJSValue TDispatchBridge::View(TMyObjectDispatch *dispatch)
{
    // The garbage collector deletes the wrapper once no view uses it. Only the wrapper goes then:
    // its destructor withdraws the watch and leaves the wrapped object alone.
    QJSEngine::setObjectOwnership(dispatch, QJSEngine::JavaScriptOwnership);
    return m_makeView.call({m_engine->newQObject(dispatch)});
}

TMyObjectDispatch *TDispatchBridge::Unwrap(const QJSValue &value) const
{
    // For anything that is not a view made by this bridge the script function returns null, and
    // the conversion then ends in a null pointer.
    const QJSValue found = const_cast<QJSValue &>(m_unwrap).call({value});
    return qobject_cast<TMyObjectDispatch *>(found.toQObject());
}

TObject *TDispatchBridge::UnwrapObject(const QJSValue &value) const
{
    // Null has two meanings here: the value is no view, or its object has gone in the meantime.
    TMyObjectDispatch *dispatch = Unwrap(value);
    return dispatch ? dispatch->Object() : nullptr;
}

QJSValue TDispatchBridge::ToScript(const Variant &value) const
{
    if (value.IsArray()) {
        const auto &items = value.Items();
        QJSValue array = m_engine->newArray(static_cast<uint>(items.size()));
        // Items are converted one by one through the same method, so arrays inside arrays come out
        // as script arrays too.
        for (size_t i = 0; i < items.size(); ++i)
            array.setProperty(static_cast<quint32>(i), ToScript(items[i]));
        return array;
    }
    switch (value.VarType()) {
        // Empty and null stay apart, as undefined and null; FromScript maps them back the same
        // way.
        case varEmpty:
            return QJSValue(QJSValue::UndefinedValue);
        case varNull:
            return QJSValue(QJSValue::NullValue);
        case varBoolean:
            return QJSValue(value.AsBoolean());
        case varDate:
            // Going through QVariant gives the script a real Date object.
            return m_engine->toScriptValue(value.ToQVariant());
        default:
            break;
    }
    if (value.IsString()) return QJSValue(value.AsString());
    // Script numbers are doubles, so whole numbers are exact up to 2 to the power of 53.
    if (value.IsNumeric()) return QJSValue(value.AsDouble());
    return m_engine->toScriptValue(value.ToQVariant());
}

// The tests run from simple values to arrays, then views, and the engine's general conversion
// comes last. A view has to be recognised before that last step, which knows nothing of wrappers.
Variant TDispatchBridge::FromScript(const QJSValue &value) const
{
    if (value.isUndefined()) return Variant();
    if (value.isNull()) return Variant::Null();
    if (value.isBool()) return Variant(value.toBool());
    if (value.isNumber()) {
        const double number = value.toNumber();
        // Whole numbers that fit become int, the rest stay double: 3 gives an int, 2.5 and
        // 3000000000 give doubles. The range test comes before the cast, which is undefined for
        // values outside int.
        if (std::isfinite(number) && number == std::floor(number) &&
            std::fabs(number) <= 2147483647.0)
            return Variant(static_cast<int>(number));
        return Variant(number);
    }
    if (value.isString()) return Variant(value.toString());
    if (value.isDate()) return Variant::FromQVariant(QVariant(value.toDateTime()));
    if (value.isArray()) {
        QVariantList items;
        const int length = value.property(QStringLiteral("length")).toInt();
        // Each item is converted by this same method, so the number rule and nested arrays hold
        // inside lists as well.
        for (int i = 0; i < length; ++i)
            items << FromScript(value.property(static_cast<quint32>(i))).ToQVariant();
        return Variant::FromQVariant(items);
    }
    // A view arrives as the class name of its object, not as the object. Code that needs the
    // object itself must call UnwrapObject, as the Assign and Execute members do.
    if (TMyObjectDispatch *dispatch = Unwrap(value); dispatch && dispatch->Object())
        return Variant(ClassNameOf(dispatch->Object()));
    return Variant::FromQVariant(value.toVariant());
}

// ---- The wrapper --------------------------------------------------------------------------------

/// Hears of the wrapped component going, so that the wrapper never calls a freed object.
class TMyObjectDispatch::TWatch : public TComponent {
public:
    // The watch has no owner, since the wrapper's own smart pointer decides how long it lives.
    explicit TWatch(TMyObjectDispatch *dispatch) : TComponent(nullptr), m_dispatch(dispatch) {}
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove) return;
        // The end of either one clears both pointers: a list held by a component is taken to go
        // with that component, so neither may be used any more.
        if (m_dispatch->m_object == component || m_dispatch->m_holder == component) {
            m_dispatch->m_object = nullptr;
            m_dispatch->m_holder = nullptr;
        }
    }

private:
    TMyObjectDispatch *m_dispatch;
};

TMyObjectDispatch::TMyObjectDispatch(TObject *object, TDispatchBridge *bridge)
    : m_object(object), m_bridge(bridge)
{
    // Only components can announce their end, so other objects get no watch here; KeepWith can tie
    // them to a component that holds them.
    if (auto *component = dynamic_cast<TComponent *>(object)) {
        m_watch = std::make_unique<TWatch>(this);
        component->FreeNotification(m_watch.get());
    }
}

// Withdraws the watch before it is destroyed, or the component would later notify a freed object.
// If the component went first, the watch has already cleared both pointers and there is nothing to
// withdraw from.
TMyObjectDispatch::~TMyObjectDispatch()
{
    if (!m_watch) return;
    if (auto *component = dynamic_cast<TComponent *>(m_object))
        component->RemoveFreeNotification(m_watch.get());
    if (m_holder) m_holder->RemoveFreeNotification(m_watch.get());
}

void TMyObjectDispatch::KeepWith(TComponent *holder)
{
    // Components have their own watch from the constructor, and the first holder stays: a second
    // call changes nothing.
    if (!holder || !m_object || dynamic_cast<TComponent *>(m_object) || m_holder) return;
    if (!m_watch) m_watch = std::make_unique<TWatch>(this);
    m_holder = holder;
    holder->FreeNotification(m_watch.get());
}

// The plain wrapper has no members of its own; a script still reaches published properties and
// child components through it.
const TDispatchMembers &TMyObjectDispatch::Members() const
{
    static const TDispatchMembers none;
    return none;
}

// The members get the object from here and not from the raw pointer. Once the object has gone they
// throw, and Guarded turns that into a script error.
TObject *TMyObjectDispatch::Target() const
{
    if (!m_object)
        throw Exception(
            QStringLiteral("The object of this %1 no longer exists").arg(DispatchClassName()));
    return m_object;
}

// Methods and properties are searched apart, because id() puts the published properties between
// them. The first match wins, whatever the case of the letters.
const TDispatchMember *TMyObjectDispatch::FindMember(const QString &name, bool method) const
{
    for (const TDispatchMember &member : Members())
        if (member.IsMethod == method && member.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &member;
    return nullptr;
}

// An id is kFirstId plus the index in m_entries, so the third entry gets kFirstId + 2. A known
// entry gets its old id again, so repeated use of a name does not make the list grow. Removing or
// reordering entries would break ids that script functions still hold.
int TMyObjectDispatch::EntryId(const TEntry &entry)
{
    for (size_t i = m_entries.size(); i-- > 0;) {
        const TEntry &known = m_entries[i];
        // Children have no info pointer, so only the name tells them apart; for members and
        // properties the name is empty and the pointer decides.
        if (known.Kind == entry.Kind && known.Info == entry.Info &&
            known.ChildName.compare(entry.ChildName, Qt::CaseInsensitive) == 0)
            return kFirstId + static_cast<int>(i);
    }
    m_entries.push_back(entry);
    return kFirstId + static_cast<int>(m_entries.size()) - 1;
}

// Any id outside the list gives null, which the callers treat as an unknown name.
const TMyObjectDispatch::TEntry *TMyObjectDispatch::EntryOf(int id) const
{
    const int index = id - kFirstId;
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return nullptr;
    return &m_entries[static_cast<size_t>(index)];
}

// Fixes which meaning of a name wins: a method of the wrapper, a published property, a property of
// the wrapper, then a child component. So "Post" on a data set is the method even if a child has
// that name. The answer -1 makes the Proxy report the name as undefined.
int TMyObjectDispatch::id(const QString &name)
{
    if (name.isEmpty()) return -1;
    if (const TDispatchMember *method = FindMember(name, true))
        return EntryId({true, mkMethod, method, {}});
    // Event properties are passed over, so such a name can still match a wrapper property or a
    // child.
    if (m_object)
        if (const TPropInfo *prop = GetPropInfo(m_object, name); prop && prop->Kind() != tkMethod)
            return EntryId({false, mkProperty, prop, {}});
    if (const TDispatchMember *property = FindMember(name, false))
        return EntryId({true, mkProperty, property, {}});
    if (auto *component = dynamic_cast<TComponent *>(m_object))
        if (TComponent *child = component->FindComponent(name))
            return EntryId({false, mkChild, nullptr, child->Name()});
    return -1;
}

// The Proxy compares this with a literal 0 to recognise methods, so mkMethod has to keep that
// value.
int TMyObjectDispatch::kind(int id) const
{
    const TEntry *entry = EntryOf(id);
    return entry ? entry->Kind : -1;
}

// Runs the work of get, put and call. An exception must not travel through the engine's own
// frames, so it is caught here and set as the pending script error; the undefined value returned
// with it is only a filler.
template <class Work>
QJSValue TMyObjectDispatch::Guarded(Work work)
{
    try {
        return work();
    } catch (const Exception &error) {
        // The script sees the program's message as its exception; the engine reports it.
        m_bridge->Engine()->throwError(QJSValue::GenericError, error.Message());
    } catch (const std::exception &error) {
        m_bridge->Engine()->throwError(QJSValue::GenericError,
                                       QString::fromLocal8Bit(error.what()));
    }
    return QJSValue();
}

namespace {

// Turns a published property into a script value by its kind; kinds without a case, such as
// events, read as undefined.
QJSValue PropertyValue(TDispatchBridge &bridge, const TObject *object, const TPropInfo *prop)
{
    switch (prop->Kind()) {
        case tkClass: {
            TObject *value = GetObjectProp(object, prop);
            if (!value) return QJSValue(QJSValue::NullValue);
            // Wrapped directly and not through Wrap, because the holder has to be set on the
            // wrapper before its view is made. If the holding object is not a component, the cast
            // gives null and KeepWith does nothing.
            TMyObjectDispatch *dispatch = WrapObject(value, &bridge);
            // A list the property holds goes with its holder.
            dispatch->KeepWith(dynamic_cast<TComponent *>(const_cast<TObject *>(object)));
            return bridge.View(dispatch);
        }
        case tkEnumeration:
            // Booleans are enumerations in the type information, so they are picked out here to
            // reach the script as true or false; other enumerations show their ordinal number.
            if (prop->PropType() == TTypeInfoOf<bool>::Get())
                return QJSValue(GetOrdProp(object, prop) != 0);
            return QJSValue(static_cast<double>(GetOrdProp(object, prop)));
        case tkInteger:
        case tkChar:
        case tkWChar:
        case tkSet:
        case tkInt64:
            return QJSValue(static_cast<double>(GetOrdProp(object, prop)));
        case tkFloat:
            return QJSValue(GetFloatProp(object, prop));
        case tkString:
        case tkLString:
        case tkWString:
            return QJSValue(GetStrProp(object, prop));
        case tkVariant:
            return bridge.ToScript(GetVariantProp(object, prop));
        default:
            return QJSValue(QJSValue::UndefinedValue);
    }
}

// The counterpart of PropertyValue. Values are converted to the property's kind by the script's
// own rules, and kinds without a case are left unchanged.
void SetPropertyValue(TDispatchBridge &bridge, TObject *object, const TPropInfo *prop,
                      const QJSValue &value)
{
    switch (prop->Kind()) {
        case tkClass:
            // Anything that is not a view of a living object, null included, is passed on as a
            // null pointer.
            SetObjectProp(object, prop, bridge.UnwrapObject(value));
            break;
        case tkEnumeration:
        case tkInteger:
        case tkChar:
        case tkWChar:
        case tkSet:
        case tkInt64:
            SetOrdProp(object, prop,
                       value.isBool() ? (value.toBool() ? 1 : 0)
                                      : static_cast<qint64>(value.toNumber()));
            break;
        case tkFloat:
            SetFloatProp(object, prop, value.toNumber());
            break;
        case tkString:
        case tkLString:
        case tkWString:
            SetStrProp(object, prop, value.toString());
            break;
        case tkVariant:
            SetVariantProp(object, prop, bridge.FromScript(value));
            break;
        default:
            break;
    }
}

} // namespace

QJSValue TMyObjectDispatch::get(int id)
{
    return Guarded([&]() -> QJSValue {
        const TEntry *entry = EntryOf(id);
        // The Proxy handles methods itself and never reads them through here; an unknown id simply
        // reads as undefined.
        if (!entry || entry->Kind == mkMethod) return QJSValue();
        if (entry->Kind == mkChild) {
            auto *component = dynamic_cast<TComponent *>(Target());
            // Looked up by name on each read, so a child removed since its id was given out comes
            // back as null instead of a stale pointer.
            return m_bridge->Wrap(component ? component->FindComponent(entry->ChildName) : nullptr);
        }
        if (entry->OnWrapper)
            return static_cast<const TDispatchMember *>(entry->Info)->Call(*this, {});
        return PropertyValue(*m_bridge, Target(), static_cast<const TPropInfo *>(entry->Info));
    });
}

void TMyObjectDispatch::put(int id, const QJSValue &value)
{
    Guarded([&]() -> QJSValue {
        const TEntry *entry = EntryOf(id);
        // Writing to a method, a child or an unknown id has no effect and raises no error.
        if (!entry || entry->Kind != mkProperty) return QJSValue();
        if (entry->OnWrapper) {
            const auto *member = static_cast<const TDispatchMember *>(entry->Info);
            // A property made without a writer has an empty Put and is read-only; writing to it is
            // ignored.
            if (member->Put) member->Put(*this, value);
        } else {
            SetPropertyValue(*m_bridge, Target(), static_cast<const TPropInfo *>(entry->Info),
                             value);
        }
        return QJSValue();
    });
}

QJSValue TMyObjectDispatch::call(int id, const QJSValue &args)
{
    return Guarded([&]() -> QJSValue {
        const TEntry *entry = EntryOf(id);
        // This test also makes the cast below valid: id() creates method entries only from the
        // wrapper's member table, never from a published property.
        if (!entry || entry->Kind != mkMethod) return QJSValue();
        QJSValueList list;
        // The Proxy passes the arguments as one script array, which is unpacked here into the list
        // that the members take.
        const int length = args.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < length; ++i) list << args.property(static_cast<quint32>(i));
        return static_cast<const TDispatchMember *>(entry->Info)->Call(*this, list);
    });
}

// ---- The kinds ----------------------------------------------------------------------------------

namespace {

// Member code gets its typed object here. It either returns a usable pointer or throws, for an
// object that has gone or one of another class, so the members need no null test.
template <class T>
T *TargetAs(TMyObjectDispatch &self)
{
    auto *object = dynamic_cast<T *>(self.Target());
    if (!object) throw Exception(QStringLiteral("The wrapped object has another class"));
    return object;
}

// Arguments left out read as undefined, so optional ones need no count check: a missing flag
// becomes false and a missing index 0.
QJSValue Arg(const QJSValueList &args, int index)
{
    return index < args.size() ? args.at(index) : QJSValue(QJSValue::UndefinedValue);
}

// The empty last part is the writer, which methods do not have.
TDispatchMember Method(const char *name,
                       std::function<QJSValue(TMyObjectDispatch &, const QJSValueList &)> call)
{
    return {QString::fromLatin1(name), true, std::move(call), {}};
}

TDispatchMember Property(const char *name, std::function<QJSValue(TMyObjectDispatch &)> read,
                         std::function<void(TMyObjectDispatch &, const QJSValue &)> write = {})
{
    // The reader is wrapped to take an argument list it ignores, so that properties and methods
    // share one type of Call. Without a writer the property is read-only.
    return {QString::fromLatin1(name), false,
            [read = std::move(read)](TMyObjectDispatch &self, const QJSValueList &) {
                return read(self);
            },
            std::move(write)};
}

/// A method of no arguments and no result on the wrapped T.
template <class T>
TDispatchMember Action(const char *name, void (*run)(T *))
{
    // The action is a plain function pointer, so the lambdas passed in the tables below must not
    // capture anything.
    return Method(name, [run](TMyObjectDispatch &self, const QJSValueList &) {
        run(TargetAs<T>(self));
        return QJSValue();
    });
}

TDataSet *NodeDataSet(TDataNode *node)
{
    // Gives the script a readable error in place of a null pointer when the node has no data set.
    if (!node->DataSet()) throw Exception(QStringLiteral("The node has no data set"));
    return node->DataSet();
}

// The function passed in says how to get from the wrapper to a data set. That lets the data set
// and the node wrappers share this member, and likewise Locate, Next and Prior.
TDispatchMember FieldByNameOf(TDataSet *(*dataSet)(TMyObjectDispatch &))
{
    return Method("FieldByName", [dataSet](TMyObjectDispatch &self, const QJSValueList &args) {
        return self.Bridge()->Wrap(dataSet(self)->FieldByName(Arg(args, 0).toString()));
    });
}

TDispatchMember LocateOf(TDataSet *(*dataSet)(TMyObjectDispatch &))
{
    // Takes the field names, the value or an array of values, and two optional flags: ignore case,
    // then partial match. Locate("Name", "sm", true, true) can thus find "Smith".
    return Method("Locate", [dataSet](TMyObjectDispatch &self, const QJSValueList &args) {
        TLocateOptions options;
        if (Arg(args, 2).toBool()) options = options + TLocateOptions{loCaseInsensitive};
        if (Arg(args, 3).toBool()) options = options + TLocateOptions{loPartialKey};
        const QVariant values = self.Bridge()->FromScript(Arg(args, 1)).ToQVariant();
        return QJSValue(dataSet(self)->Locate(Arg(args, 0).toString(), values, options));
    });
}

/// Next and Prior answer whether the data set is not at its end (beginning) afterwards.
TDispatchMember MoveOf(const char *name, TDataSet *(*dataSet)(TMyObjectDispatch &), bool forward)
{
    // The end is tested after the move, so on the last of three records Next answers false, and a
    // script can use the answer as its loop condition.
    return Method(name, [dataSet, forward](TMyObjectDispatch &self, const QJSValueList &) {
        TDataSet *set = dataSet(self);
        if (forward) {
            set->Next();
            return QJSValue(!set->Eof());
        }
        set->Prior();
        return QJSValue(!set->Bof());
    });
}

TDataSet *WrappedDataSet(TMyObjectDispatch &self)
{
    return TargetAs<TDataSet>(self);
}

// Two things can fail here, each with its own message: the object is no data node, or the node has
// no data set.
TDataSet *WrappedNodeDataSet(TMyObjectDispatch &self)
{
    return NodeDataSet(TargetAs<TDataNode>(self));
}

} // namespace

namespace {

// The tables are function statics, built on first use and then left as they are. Entries keep raw
// pointers to their members, so a table must not be rebuilt or changed later.
const TDispatchMembers &CommonMembers()
{
    static const TDispatchMembers members = {
        Property("ClassTitle",
                 [](TMyObjectDispatch &self) { return QJSValue(ClassNameOf(self.Target())); }),
        Property("InterfaceTitle",
                 [](TMyObjectDispatch &self) { return QJSValue(self.DispatchClassName()); }),
        Method("Assign",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   auto *target = TargetAs<TPersistent>(self);
                   // An argument that is not a view of a persistent object reaches Assign as null.
                   auto *source =
                       dynamic_cast<TPersistent *>(self.Bridge()->UnwrapObject(Arg(args, 0)));
                   target->Assign(source);
                   return QJSValue();
               }),
    };
    return members;
}

} // namespace

// The own members go in front of the common ones. As FindMember takes the first match, a kind can
// replace a common member by using its name.
TDispatchMembers TZqDispatch::With(TDispatchMembers own)
{
    TDispatchMembers all = std::move(own);
    const TDispatchMembers &common = CommonMembers();
    all.insert(all.end(), common.begin(), common.end());
    return all;
}

const TDispatchMembers &TZqDispatch::Members() const
{
    return CommonMembers();
}

const TDispatchMembers &TTaskDispatch::Members() const
{
    static const TDispatchMembers members = With({
        Property(
            "Result",
            [](TMyObjectDispatch &self) {
                return self.Bridge()->ToScript(TargetAs<TProTask>(self)->ResultValue());
            },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TProTask>(self)->SetResultValue(self.Bridge()->FromScript(value));
            }),
        Method("Execute",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   auto *task = TargetAs<TProTask>(self);
                   // The object in the first argument, or null without one, is handed to the task.
                   // The task's result is then returned, so a script need not read Result
                   // separately.
                   task->Execute(self.Bridge()->UnwrapObject(Arg(args, 0)));
                   return self.Bridge()->ToScript(task->ResultValue());
               }),
    });
    return members;
}

const TDispatchMembers &TDatabusDispatch::Members() const
{
    // A bus adds nothing of its own to the common members; its published properties and child
    // components are found by id() itself.
    static const TDispatchMembers members = With({});
    return members;
}

const TDispatchMembers &TDataSetDispatch::Members() const
{
    // Names are compared without regard to case, so "eof" and "EOF" reach the same member. Open to
    // EnableControls return undefined, while Next and Prior tell whether a record is left.
    static const TDispatchMembers members = With({
        Action<TDataSet>("Open", [](TDataSet *d) { d->Open(); }),
        Action<TDataSet>("Close", [](TDataSet *d) { d->Close(); }),
        Action<TDataSet>("First", [](TDataSet *d) { d->First(); }),
        Action<TDataSet>("Last", [](TDataSet *d) { d->Last(); }),
        Action<TDataSet>("Refresh", [](TDataSet *d) { d->Refresh(); }),
        Action<TDataSet>("Edit", [](TDataSet *d) { d->Edit(); }),
        Action<TDataSet>("Insert", [](TDataSet *d) { d->Insert(); }),
        Action<TDataSet>("Delete", [](TDataSet *d) { d->Delete(); }),
        Action<TDataSet>("Post", [](TDataSet *d) { d->Post(); }),
        Action<TDataSet>("Cancel", [](TDataSet *d) { d->Cancel(); }),
        Action<TDataSet>("DisableControls", [](TDataSet *d) { d->DisableControls(); }),
        Action<TDataSet>("EnableControls", [](TDataSet *d) { d->EnableControls(); }),
        MoveOf("Next", WrappedDataSet, true),
        MoveOf("Prior", WrappedDataSet, false),
        Property("BOF",
                 [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TDataSet>(self)->Bof()); }),
        Property("EOF",
                 [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TDataSet>(self)->Eof()); }),
        FieldByNameOf(WrappedDataSet),
        Method("Fields",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   TDataSet *set = TargetAs<TDataSet>(self);
                   const int index = Arg(args, 0).toInt();
                   // Checked before the access, so that a wrong index becomes a script error; a
                   // missing one counts as 0.
                   if (index < 0 || index >= set->Fields().Count())
                       throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
                   return self.Bridge()->Wrap(set->Fields().Fields(index));
               }),
        LocateOf(WrappedDataSet),
    });
    return members;
}

// Opening, closing, refreshing and editing go through the node's own methods, while moving,
// searching and the control switches go to its data set and fail with a message if there is none.
// Unlike the data set wrapper it has no BOF or EOF, so loops depend on what Next and Prior answer.
const TDispatchMembers &TDataNodeDispatch::Members() const
{
    static const TDispatchMembers members = With({
        Action<TDataNode>("Open", [](TDataNode *n) { n->Open(); }),
        Action<TDataNode>("Close", [](TDataNode *n) { n->Close(); }),
        Action<TDataNode>("Refresh", [](TDataNode *n) { n->Refresh(); }),
        Action<TDataNode>("Edit", [](TDataNode *n) { n->DoEdit(false); }),
        Action<TDataNode>("Insert", [](TDataNode *n) { n->DoInsert(false); }),
        Action<TDataNode>("Delete", [](TDataNode *n) { n->DeleteCurrent(); }),
        Action<TDataNode>("Post", [](TDataNode *n) { n->ApplyEdits(); }),
        Action<TDataNode>("Cancel", [](TDataNode *n) { n->CancelEdits(); }),
        Action<TDataNode>("First", [](TDataNode *n) { NodeDataSet(n)->First(); }),
        Action<TDataNode>("Last", [](TDataNode *n) { NodeDataSet(n)->Last(); }),
        Action<TDataNode>("DisableControls",
                          [](TDataNode *n) { NodeDataSet(n)->DisableControls(); }),
        Action<TDataNode>("EnableControls", [](TDataNode *n) { NodeDataSet(n)->EnableControls(); }),
        MoveOf("Next", WrappedNodeDataSet, true),
        MoveOf("Prior", WrappedNodeDataSet, false),
        FieldByNameOf(WrappedNodeDataSet),
        LocateOf(WrappedNodeDataSet),
    });
    return members;
}

namespace {

// The value the field's extension kept before the edit, as a read-only object with the value
// members of a field; null for a field without an extension.
QJSValue PreviousValueOf(TMyObjectDispatch &self, TField *field)
{
    TFieldExt *ext = field ? FieldExtOf(field) : nullptr;
    if (!ext) return QJSValue(QJSValue::NullValue);
    // Read once and copied into a plain object, so the result does not follow later edits of the
    // field.
    const Variant old = ext->OldValue();
    QJSValue value = self.Bridge()->Engine()->newObject();
    value.setProperty(QStringLiteral("Value"), self.Bridge()->ToScript(old));
    value.setProperty(QStringLiteral("AsString"), VarToStr(old));
    value.setProperty(QStringLiteral("Text"), VarToStr(old));
    // A null old value counts as 0 in the two number members, while Value still shows it as null.
    value.setProperty(QStringLiteral("AsFloat"), old.IsNull() ? 0.0 : old.ToQVariant().toDouble());
    value.setProperty(QStringLiteral("AsInteger"), old.IsNull() ? 0 : old.ToQVariant().toInt());
    return value;
}

} // namespace

const TDispatchMembers &TFieldDispatch::Members() const
{
    static const TDispatchMembers members = With({
        Property(
            "Value",
            [](TMyObjectDispatch &self) {
                // The field's value goes through Variant so that ToScript decides its script type;
                // writing takes the same way back through FromScript. The other members use the
                // field's typed accessors instead.
                return self.Bridge()->ToScript(
                    Variant::FromQVariant(TargetAs<TField>(self)->Value()));
            },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TField>(self)->SetValue(self.Bridge()->FromScript(value).ToQVariant());
            }),
        Property(
            "AsString",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TField>(self)->AsString()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TField>(self)->SetAsString(value.toString());
            }),
        Property(
            "Text",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TField>(self)->Text()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TField>(self)->SetText(value.toString());
            }),
        Property(
            "AsFloat",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TField>(self)->AsFloat()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TField>(self)->SetAsFloat(value.toNumber());
            }),
        Property(
            "AsInteger",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TField>(self)->AsInteger()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                // toInt follows the script's integer conversion and drops the fraction, so 2.9 is
                // stored as 2.
                TargetAs<TField>(self)->SetAsInteger(value.toInt());
            }),
        Method("Prevalue",
               [](TMyObjectDispatch &self, const QJSValueList &) {
                   return PreviousValueOf(self, TargetAs<TField>(self));
               }),
    });
    return members;
}

const TDispatchMembers &TParamDispatch::Members() const
{
    // The same value members as a field has, so scripts can treat both alike, but without
    // Prevalue. Text is a second name for AsString here: both read and write the same accessor.
    static const TDispatchMembers members = With({
        Property(
            "Value",
            [](TMyObjectDispatch &self) {
                return self.Bridge()->ToScript(
                    Variant::FromQVariant(TargetAs<TParam>(self)->Value()));
            },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TParam>(self)->SetValue(self.Bridge()->FromScript(value).ToQVariant());
            }),
        Property(
            "AsString",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TParam>(self)->AsString()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TParam>(self)->SetAsString(value.toString());
            }),
        Property(
            "Text",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TParam>(self)->AsString()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TParam>(self)->SetAsString(value.toString());
            }),
        Property(
            "AsFloat",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TParam>(self)->AsFloat()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TParam>(self)->SetAsFloat(value.toNumber());
            }),
        Property(
            "AsInteger",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TParam>(self)->AsInteger()); },
            [](TMyObjectDispatch &self, const QJSValue &value) {
                TargetAs<TParam>(self)->SetAsInteger(value.toInt());
            }),
    });
    return members;
}

const TDispatchMembers &TCollectDispatch::Members() const
{
    static const TDispatchMembers members = With({
        Property(
            "Count",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TCollection>(self)->Count()); }),
        Method("Add",
               [](TMyObjectDispatch &self, const QJSValueList &) {
                   // The new item comes back as a view, so the script can set its properties
                   // straight away.
                   return self.Bridge()->Wrap(TargetAs<TCollection>(self)->Add());
               }),
        Method("Item",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   TCollection *collection = TargetAs<TCollection>(self);
                   const int index = Arg(args, 0).toInt();
                   // Indexes run from 0 to Count - 1, and a missing argument counts as 0. The
                   // check turns a wrong index into a script error before the collection is
                   // touched.
                   if (index < 0 || index >= collection->Count())
                       throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
                   return self.Bridge()->Wrap(collection->Items(index));
               }),
    });
    return members;
}

namespace {

// The common index check for reading and removing lines: it returns an index that exists or
// throws, so an empty list throws for any argument.
int LineIndex(TStrings *lines, const QJSValueList &args)
{
    const int index = Arg(args, 0).toInt();
    if (index < 0 || index >= lines->Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return index;
}

// Serves both Item and ControlDefault, which therefore give the same answer.
QJSValue LineAt(TMyObjectDispatch &self, const QJSValueList &args)
{
    auto *lines = TargetAs<TStrings>(self);
    return QJSValue(lines->Strings(LineIndex(lines, args)));
}

} // namespace

const TDispatchMembers &TStringsDispatch::Members() const
{
    // Built without With, so string lists have none of the common members: ClassTitle,
    // InterfaceTitle and Assign are not found in this table.
    static const TDispatchMembers members = {
        Property(
            "Count",
            [](TMyObjectDispatch &self) { return QJSValue(TargetAs<TStrings>(self)->Count()); }),
        Method("Item", LineAt),
        Method("ControlDefault", LineAt),
        Method("Add",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   return QJSValue(TargetAs<TStrings>(self)->Add(Arg(args, 0).toString()));
               }),
        Method("Remove",
               [](TMyObjectDispatch &self, const QJSValueList &args) {
                   auto *lines = TargetAs<TStrings>(self);
                   // The index is checked before Delete runs, so a wrong one leaves the list as it
                   // was.
                   lines->Delete(LineIndex(lines, args));
                   return QJSValue();
               }),
        Method("Clear",
               [](TMyObjectDispatch &self, const QJSValueList &) {
                   TargetAs<TStrings>(self)->Clear();
                   return QJSValue();
               }),
    };
    return members;
}

// The first matching test decides, so a class derived from another one listed here has to be
// tested before it. Objects that match none get the plain wrapper. The caller receives a new
// wrapper and must pass it to View, which hands it to the script engine; null objects are sorted
// out earlier, in Wrap.
TMyObjectDispatch *WrapObject(TObject *object, TDispatchBridge *bridge)
{
    if (dynamic_cast<TStrings *>(object)) return new TStringsDispatch(object, bridge);
    if (dynamic_cast<TDatabus *>(object)) return new TDatabusDispatch(object, bridge);
    if (dynamic_cast<TParam *>(object)) return new TParamDispatch(object, bridge);
    if (dynamic_cast<TField *>(object)) return new TFieldDispatch(object, bridge);
    if (dynamic_cast<TProTask *>(object)) return new TTaskDispatch(object, bridge);
    if (dynamic_cast<TDataSet *>(object)) return new TDataSetDispatch(object, bridge);
    if (dynamic_cast<TDataNode *>(object)) return new TDataNodeDispatch(object, bridge);
    if (dynamic_cast<TCollection *>(object)) return new TCollectDispatch(object, bridge);
    return new TMyObjectDispatch(object, bridge);
}
