#include "lumivane/script/bus_members.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/platform_object.h"

#include <QStringList>

namespace {

class TScriptBus : public TScriptPlatformObject<TDatabus> {
public:
    explicit TScriptBus(TDatabus *bus) : TScriptPlatformObject(bus, bus) {}
    TScriptObject *ChildObject(const QString &name) override
    {
        // The sound hint is no component: it is made on first use and lives with the bus.
        if (name.compare(QLatin1String("sound"), Qt::CaseInsensitive) == 0)
            return ScriptObjectOf(Object()->SoundHint(), Object());
        if (TComponent *component = Object()->GetScriptObject(name))
            return ScriptObjectOf(component);
        return TScriptPlatformObject::ChildObject(name);
    }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a method of the bus: other names go on unevaluated.
        static const QStringList methods = {"refresh",      "active", "open",  "close",
                                            "loadfromfile", "save",   "reload"};
        if (!methods.contains(node.Name(), Qt::CaseInsensitive)) return false;
        return CallVariantMember(node, out, std::bind_front(&TDatabus::EvalScriptMethod, Object()));
    }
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
