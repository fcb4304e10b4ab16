#include "lumivane/script/sound_members.h"

#include "lumivane/model/settings/sounds.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/platform_object.h"

namespace {

class TScriptSoundHint : public TScriptPlatformObject<TSoundHint> {
public:
    using TScriptPlatformObject::TScriptPlatformObject;

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a member of the hint: other names go on unevaluated
        // to the published properties.
        const QString name = node.Name();
        if (name.compare(QLatin1String("play"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("stop"), Qt::CaseInsensitive) != 0)
            return false;
        return CallVariantMember(node, out,
                                 std::bind_front(&TSoundHint::EvalScriptMember, Object()));
    }
};

} // namespace

std::unique_ptr<TScriptObject> MakeSoundHintScriptObject(TSoundHint *hint, TComponent *anchor)
{
    return std::make_unique<TScriptSoundHint>(hint, anchor);
}
