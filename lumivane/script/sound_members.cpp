#include "lumivane/script/sound_members.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/sounds.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"

namespace {

class TScriptSoundHint : public TScriptObject {
public:
    TScriptSoundHint(TSoundHint *hint, TComponent *anchor) : m_hint(hint), m_anchor(anchor) {}
    QString ClassName() const override { return PlatformClassName(m_hint); }
    bool InheritsFrom(const QString &className) const override
    {
        return PlatformInheritsFrom(m_hint, className);
    }
    TObject *PlatformObject() const override { return m_hint; }
    TScriptObject *ChildObject(const QString &name) override
    {
        return ScriptObjectOf(GetChildObject(m_hint, name), m_anchor);
    }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a member of the hint: other names go on unevaluated
        // to the published properties.
        const QString name = node.Name();
        if (name.compare(QLatin1String("play"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("stop"), Qt::CaseInsensitive) != 0)
            return false;
        QList<Variant> args;
        for (int i = 0; i < node.ArgCount(); ++i) args.append(ScriptToVariant(node.ArgValue(i)));
        Variant result;
        if (!m_hint->EvalScriptMember(name, args, result)) return false;
        out = ScriptFromVariant(result);
        return true;
    }

private:
    TSoundHint *m_hint;
    TComponent *m_anchor;
};

} // namespace

std::unique_ptr<TScriptObject> MakeSoundHintScriptObject(TSoundHint *hint, TComponent *anchor)
{
    return std::make_unique<TScriptSoundHint>(hint, anchor);
}
