#pragma once
// The program's objects as a JavaScript task sees them. Every object a script reaches is held
// by a dispatch wrapper that binds its members late, by name: the wrapper's own members, the
// published properties of the object and, for a component, its owned components. The script
// sees a wrapper through a Proxy whose traps ask the wrapper, so a member is looked up when the
// script names it. Objects a member returns are wrapped again on the fly, so a script walks
// from the bus to its nodes, fields and values.

#include "platform/rtl/variant.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QJSEngine;
class TComponent;
class TMyObjectDispatch;
class TObject;
struct TPropInfo;

/// What the wrappers of one engine share: the Proxy that shows a wrapper to the script and the
/// way back from such a Proxy to its wrapper.
class TDispatchBridge {
public:
    explicit TDispatchBridge(QJSEngine *engine);
    ~TDispatchBridge();
    QJSEngine *Engine() const { return m_engine; }

    /// The script's view of the object, wrapped as WrapObject says (null for none).
    QJSValue Wrap(TObject *object);
    /// The script's view of the wrapper; the engine owns the wrapper from now on.
    QJSValue View(TMyObjectDispatch *dispatch);
    /// The wrapper behind a view this bridge made; null for any other value.
    TMyObjectDispatch *Unwrap(const QJSValue &value) const;
    /// The object behind a view; null for foreign values.
    TObject *UnwrapObject(const QJSValue &value) const;

    QJSValue ToScript(const Variant &value) const;
    Variant FromScript(const QJSValue &value) const;

private:
    QJSEngine *m_engine;
    QJSValue m_makeView;
    QJSValue m_unwrap;
};

/// A member the wrapper itself publishes: a method (its arguments in order) or a property
/// (read with no arguments; Put empty for a read-only one).
struct TDispatchMember {
    QString Name;
    bool IsMethod = false;
    std::function<QJSValue(TMyObjectDispatch &self, const QJSValueList &args)> Call;
    std::function<void(TMyObjectDispatch &self, const QJSValue &value)> Put;
};
using TDispatchMembers = std::vector<TDispatchMember>;

/// The late-bound wrapper of any object. Member ids are 100 + the member's place in the
/// wrapper's table; asking for the same member again gives the same id.
class TMyObjectDispatch : public QObject {
    Q_OBJECT

public:
    enum TMemberKind { mkMethod = 0, mkProperty = 1, mkChild = 2 };
    static constexpr int kFirstId = 100;

    TMyObjectDispatch(TObject *object, TDispatchBridge *bridge);
    ~TMyObjectDispatch() override;

    /// The wrapped object; null once it was freed.
    TObject *Object() const { return m_object; }
    TDispatchBridge *Bridge() const { return m_bridge; }
    /// The name of the wrapper's class as scripts read it.
    virtual QString DispatchClassName() const { return QStringLiteral("TMyObjectDispatch"); }

    /// The id of a member (-1 for an unknown name): a method of the wrapper, a published
    /// property of the object, then of the wrapper, then a component the object owns.
    Q_INVOKABLE int id(const QString &name);
    /// The kind of a member id (-1 for an id outside the table).
    Q_INVOKABLE int kind(int id) const;
    /// Reads a property or a child (objects come back wrapped).
    Q_INVOKABLE QJSValue get(int id);
    /// Sets a property; nothing for other members.
    Q_INVOKABLE void put(int id, const QJSValue &value);
    /// Calls a method with the elements of the array args.
    Q_INVOKABLE QJSValue call(int id, const QJSValue &args);

    /// The object, or an error when it was freed.
    TObject *Target() const;
    /// Ties a wrapped object that is no component (a string list, a collection) to the
    /// component holding it: once that component is freed, so is the object for the script.
    void KeepWith(TComponent *holder);

protected:
    /// The members the wrapper publishes (none for a plain wrapper).
    virtual const TDispatchMembers &Members() const;

private:
    struct TEntry {
        bool OnWrapper = false;
        int Kind = mkMethod;
        const void *Info = nullptr; // TDispatchMember or TPropInfo
        QString ChildName;
    };
    class TWatch;

    int EntryId(const TEntry &entry);
    const TEntry *EntryOf(int id) const;
    const TDispatchMember *FindMember(const QString &name, bool method) const;
    /// Runs work; an error of it becomes a script exception with the program's message.
    template <class Work>
    QJSValue Guarded(Work work);

    TObject *m_object;
    TComponent *m_holder = nullptr;
    TDispatchBridge *m_bridge;
    std::vector<TEntry> m_entries;
    std::unique_ptr<TWatch> m_watch;
};

/// The members every program object offers: ClassTitle, InterfaceTitle and Assign.
class TZqDispatch : public TMyObjectDispatch {
public:
    using TMyObjectDispatch::TMyObjectDispatch;
    QString DispatchClassName() const override { return QStringLiteral("TZqDispatch"); }

protected:
    const TDispatchMembers &Members() const override;
    /// The members of this class added to those of TZqDispatch.
    static TDispatchMembers With(TDispatchMembers own);
};

#define LV_DISPATCH_CLASS(Name)                                                                    \
    class Name : public TZqDispatch {                                                              \
    public:                                                                                        \
        using TZqDispatch::TZqDispatch;                                                            \
        QString DispatchClassName() const override { return QStringLiteral(#Name); }               \
                                                                                                   \
    protected:                                                                                     \
        const TDispatchMembers &Members() const override;                                          \
    };

/// A task: Result (its outcome) and Execute (sender).
LV_DISPATCH_CLASS(TTaskDispatch)
/// A bus: the common members and the bus's published properties.
LV_DISPATCH_CLASS(TDatabusDispatch)
/// A data set: moving, editing and FieldByName.
LV_DISPATCH_CLASS(TDataSetDispatch)
/// A data node: the data set's names, editing through the node.
LV_DISPATCH_CLASS(TDataNodeDispatch)
/// A field: Value, AsString, Text, AsFloat, AsInteger.
LV_DISPATCH_CLASS(TFieldDispatch)
/// A parameter: Value, AsString, Text, AsFloat, AsInteger.
LV_DISPATCH_CLASS(TParamDispatch)
/// A collection: Count, Add, Item.
LV_DISPATCH_CLASS(TCollectDispatch)

#undef LV_DISPATCH_CLASS

/// A string list as scripts see it: Count, Item (also ControlDefault), Add, Remove and Clear.
class TStringsDispatch : public TMyObjectDispatch {
public:
    using TMyObjectDispatch::TMyObjectDispatch;
    QString DispatchClassName() const override { return QStringLiteral("TStringsDispatch"); }

protected:
    const TDispatchMembers &Members() const override;
};

/// A string list's wrapper; for other objects a new wrapper of the first kind the object
/// belongs to: bus, parameter, field, task, data set, data node, collection; else a plain one.
TMyObjectDispatch *WrapObject(TObject *object, TDispatchBridge *bridge);
