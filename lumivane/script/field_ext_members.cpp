/*
 * Puts a field extension within reach of scripts. A fixed list of names is matched without regard
 * to case and handed to the extension's own EvalScriptMember, and any other name is declined by
 * returning false.
 */
#include "lumivane/script/field_ext_members.h"

#include "lumivane/model/fields/field_ext.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/platform_object.h"

#include <QStringList>

namespace {

class TScriptFieldExt : public TScriptPlatformObject<TFieldExt> {
public:
    explicit TScriptFieldExt(TFieldExt *ext) : TScriptPlatformObject(ext, ext) {}

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        // Arguments are evaluated only for a member of the extension: other names go on
        // unevaluated to the published properties.
        static const QStringList members = {"newvalue",   "oldvalue",     "isempty",
                                            "isnotempty", "blobsize",     "undo",
                                            "redo",       "loadfromfile", "savetofile"};
        // This list is the gate to EvalScriptMember: a member added there stays out of reach here
        // until its name joins the list.
        if (!members.contains(node.Name(), Qt::CaseInsensitive)) return false;
        return CallVariantMember(node, out,
                                 std::bind_front(&TFieldExt::EvalScriptMember, Object()));
    }
};

} // namespace

std::unique_ptr<TScriptObject> MakeFieldExtScriptObject(TFieldExt *ext)
{
    return std::make_unique<TScriptFieldExt>(ext);
}
