#pragma once
// Script members of string lists (the "strings" object and every string list a script reaches).

#include "lumivane/script/script_object.h"

#include <memory>

class TStrings;

/// A string list as scripts see it. Either owns its list or wraps one that lives elsewhere
/// (then the owner of the list must free this object first).
class TScriptStrings : public TScriptObject {
public:
    /// A new, owned, empty list.
    TScriptStrings();
    /// Wraps a list owned elsewhere.
    explicit TScriptStrings(TStrings *list);
    ~TScriptStrings() override;

    QString ClassName() const override { return QStringLiteral("TStringList"); }
    bool InheritsFrom(const QString &className) const override;
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool AssignMember(TGlue &glue, TExpression &node, const TScriptValue &value) override;
    bool IndexValue(TGlue &glue, const TScriptValue &index, TScriptValue &out) override;
    bool AssignFrom(TScriptObject &source) override;
    bool ForwardsUnknownMembers() const override { return false; }
    TObject *PlatformObject() const override;

    TStrings &List() { return *m_list; }

private:
    std::unique_ptr<TStrings> m_owned;
    TStrings *m_list;
};
