#include "lumivane/script/bus_members.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/sounds.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"

#include <QStringList>

namespace {

class TScriptBus : public TScriptObject {
public:
    explicit TScriptBus(TDatabus *bus) : m_bus(bus) {}
    QString ClassName() const override { return PlatformClassName(m_bus); }
    bool InheritsFrom(const QString &className) const override
    {
        return PlatformInheritsFrom(m_bus, className);
    }
    TObject *PlatformObject() const override { return m_bus; }
    TScriptObject *ChildObject(const QString &name) override
    {
        // The sound hint is no component: it is made on first use and lives with the bus.
        if (name.compare(QLatin1String("sound"), Qt::CaseInsensitive) == 0)
            return ScriptObjectOf(m_bus->SoundHint(), m_bus);
        if (TComponent *component = m_bus->GetScriptObject(name)) return ScriptObjectOf(component);
        return ScriptObjectOf(GetChildObject(m_bus, name), m_bus);
    }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a method of the bus: other names go on unevaluated.
        static const QStringList methods = {"refresh",      "active", "open",  "close",
                                            "loadfromfile", "save",   "reload"};
        if (!methods.contains(node.Name(), Qt::CaseInsensitive)) return false;
        QList<Variant> args;
        for (int i = 0; i < node.ArgCount(); ++i) args.append(ScriptToVariant(node.ArgValue(i)));
        Variant result;
        if (!m_bus->EvalScriptMethod(node.Name(), args, result)) return false;
        out = ScriptFromVariant(result);
        return true;
    }

private:
    TDatabus *m_bus;
};

class TScriptOwnedBus : public TScriptBus {
public:
    explicit TScriptOwnedBus(std::unique_ptr<TDatabus> bus)
        : TScriptBus(bus.get()), m_owned(std::move(bus))
    {}

private:
    std::unique_ptr<TDatabus> m_owned;
};

} // namespace

std::unique_ptr<TScriptObject> MakeBusScriptObject(TDatabus *bus)
{
    return std::make_unique<TScriptBus>(bus);
}

std::unique_ptr<TScriptObject> MakeOwnedBusScriptObject(std::unique_ptr<TDatabus> bus)
{
    return std::make_unique<TScriptOwnedBus>(std::move(bus));
}
