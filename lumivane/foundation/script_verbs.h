#pragma once
// Components of the integration layer that scripts drive by verbs of their own (a modem's
// "send" or "readsms"): the script glue offers them each method call on such a component.

#include "platform/rtl/variant.h"

#include <QList>
#include <QString>

class IScriptVerbs {
public:
    virtual ~IScriptVerbs() = default;
    /// Carries out the verb (any case) with its arguments; false when the component does not
    /// take calls of that name.
    virtual bool EvalScriptVerb(const QString &name, const QList<Variant> &args,
                                Variant &result) = 0;
};
