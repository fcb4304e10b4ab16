#include "lumivane/script/field_ext_members.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/field_ext.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"

#include <QStringList>

namespace {

class TScriptFieldExt : public TScriptObject {
public:
    explicit TScriptFieldExt(TFieldExt *ext) : m_ext(ext) {}
    QString ClassName() const override { return PlatformClassName(m_ext); }
    bool InheritsFrom(const QString &className) const override
    {
        return PlatformInheritsFrom(m_ext, className);
    }
    TObject *PlatformObject() const override { return m_ext; }
    TScriptObject *ChildObject(const QString &name) override
    {
        return ScriptObjectOf(GetChildObject(m_ext, name), m_ext);
    }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a member of the extension: other names go on
        // unevaluated to the published properties.
        static const QStringList members = {"newvalue",   "oldvalue",     "isempty",
                                            "isnotempty", "blobsize",     "undo",
                                            "redo",       "loadfromfile", "savetofile"};
        if (!members.contains(node.Name(), Qt::CaseInsensitive)) return false;
        QList<Variant> args;
        for (int i = 0; i < node.ArgCount(); ++i) args.append(ScriptToVariant(node.ArgValue(i)));
        Variant result;
        if (!m_ext->EvalScriptMember(node.Name(), args, result)) return false;
        out = ScriptFromVariant(result);
        return true;
    }

private:
    TFieldExt *m_ext;
};

} // namespace

std::unique_ptr<TScriptObject> MakeFieldExtScriptObject(TFieldExt *ext)
{
    return std::make_unique<TScriptFieldExt>(ext);
}
