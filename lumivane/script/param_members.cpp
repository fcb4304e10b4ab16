#include "lumivane/script/param_members.h"

#include "lumivane/script/builtin_routines.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"

namespace {

QString StringOf(const TScriptValue &v)
{
    return v.IsNull() || v.IsEmpty() ? QString() : v.AsString();
}

// The value of a parameter in the form a member names; false for names that are no form.
bool ValueAs(const QString &name, const TScriptValue &v, TScriptValue &out)
{
    const bool none = v.IsNull() || v.IsEmpty();
    if (name == QLatin1String("asfloat") || name == QLatin1String("ascurrency"))
        out = TScriptValue(none ? 0.0 : v.AsDouble());
    else if (name == QLatin1String("asstring") || name == QLatin1String("asmemo") ||
             name == QLatin1String("asblob") || name == QLatin1String("text"))
        out = TScriptValue(StringOf(v));
    else if (name == QLatin1String("asinteger") || name == QLatin1String("asword"))
        out = TScriptValue(none ? 0 : v.AsInteger());
    else if (name == QLatin1String("asdate") || name == QLatin1String("astime") ||
             name == QLatin1String("asdatetime"))
        out = TScriptValue::Date(none ? 0.0 : v.AsDouble());
    else if (name == QLatin1String("asboolean"))
        out = TScriptValue(!none && v.AsBoolean());
    else
        return false;
    return true;
}

} // namespace

// ---- parameters ---------------------------------------------------------------------------

bool TScriptParamBase::InheritsFrom(const QString &className) const
{
    return className.compare(QLatin1String("TParam"), Qt::CaseInsensitive) == 0 ||
           TScriptObject::InheritsFrom(className);
}

bool TScriptParamBase::IsNull() const
{
    const TScriptValue v = Value();
    return v.IsNull() || v.IsEmpty();
}

bool TScriptParamBase::EvalMember(TGlue &, TExpression &node, TScriptValue &out)
{
    const QString name = node.Key();
    const std::int32_t self = Handle();
    auto me = [self] { return static_cast<TScriptParamBase *>(ScriptHandles::Resolve(self)); };
    if (ValueAs(name, Value(), out)) return true;
    if (name == QLatin1String("bound")) {
        out = TScriptValue(Bound());
    } else if (name == QLatin1String("isnull")) {
        out = TScriptValue(IsNull());
    } else if (name == QLatin1String("inc") || name == QLatin1String("dec")) {
        int amount = 1;
        if (node.ArgCount() > 0) amount = node.ArgValue(0).AsInteger();
        TScriptParamBase *p = me();
        const TScriptValue v = p->Value();
        const int current = v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger();
        const int next = name == QLatin1String("inc") ? current + amount : current - amount;
        p->SetValue(TScriptValue(next));
        out = TScriptValue(next);
    } else if (name == QLatin1String("cat") || name == QLatin1String("catbefore")) {
        node.NeedArgs(1);
        const QString piece = StringOf(node.ArgValue(0));
        TScriptParamBase *p = me();
        const QString current = StringOf(p->Value());
        const QString next = name == QLatin1String("cat") ? current + piece : piece + current;
        p->SetValue(TScriptValue(next));
        out = TScriptValue(next);
    } else if (name == QLatin1String("cryptotext")) {
        const QString stored = StringOf(Value());
        out = TScriptValue(stored.isEmpty() ? QString()
                                            : ScriptRoutines::HexDecryptText(stored, CryptoKey()));
    } else if (name == QLatin1String("clear")) {
        SetValue(TScriptValue::Null());
        out = TScriptValue(IsNull());
    } else if (name == QLatin1String("setvalue")) {
        node.NeedArgs(1);
        const TScriptValue v = node.ArgValue(0);
        TScriptParamBase *p = me();
        p->SetValue(v);
        out = p->Value();
    } else {
        return false;
    }
    return true;
}

bool TScriptParamBase::AssignMember(TGlue &, TExpression &node, const TScriptValue &value)
{
    const QString name = node.Key();
    if (name == QLatin1String("bound")) {
        SetBound(value.AsBoolean());
        return true;
    }
    if (name == QLatin1String("cryptotext")) {
        SetValue(TScriptValue(ScriptRoutines::HexEncryptText(StringOf(value), CryptoKey())));
        return true;
    }
    TScriptValue converted;
    if (value.IsNull() && name != QLatin1String("text")) {
        SetValue(TScriptValue::Null());
        return true;
    }
    if (!ValueAs(name, value, converted)) return false;
    SetValue(converted);
    return true;
}

void TTaskParam::SetValue(const TScriptValue &value)
{
    m_value = value;
    m_bound = true;
}

// ---- parameter lists ----------------------------------------------------------------------

bool TScriptParamsBase::InheritsFrom(const QString &className) const
{
    return className.compare(QLatin1String("TParams"), Qt::CaseInsensitive) == 0 ||
           className.compare(QLatin1String("TCollection"), Qt::CaseInsensitive) == 0 ||
           TScriptObject::InheritsFrom(className);
}

TScriptParamBase *TScriptParamsBase::FindParam(const QString &name)
{
    for (int i = 0; i < Count(); ++i) {
        TScriptParamBase *p = Item(i);
        if (p && p->Name().compare(name, Qt::CaseInsensitive) == 0) return p;
    }
    return nullptr;
}

bool TScriptParamsBase::IndexValue(TGlue &, const TScriptValue &index, TScriptValue &out)
{
    const int n = index.AsInteger();
    TScriptParamBase *p = Item(n);
    if (!p) throw EScriptError(QStringLiteral("List index out of bounds (%1)").arg(n));
    out = p->Ref();
    return true;
}

bool TScriptParamsBase::EvalMember(TGlue &, TExpression &node, TScriptValue &out)
{
    const QString name = node.Key();
    const std::int32_t self = Handle();
    auto me = [self] { return static_cast<TScriptParamsBase *>(ScriptHandles::Resolve(self)); };
    if (name == QLatin1String("count")) {
        out = TScriptValue(Count());
    } else if (name == QLatin1String("clear")) {
        ClearParams();
        out = TScriptValue(Count() == 0);
    } else if (name == QLatin1String("add")) {
        out = AddParam()->Ref();
    } else if (name == QLatin1String("delete")) {
        node.NeedArgs(1);
        const int n = node.ArgValue(0).AsInteger();
        TScriptParamsBase *list = me();
        if (n < 0 || n >= list->Count())
            throw EScriptError(QStringLiteral("List index out of bounds (%1)").arg(n));
        list->DeleteParam(n);
        out = TScriptValue(list->Count());
    } else if (name == QLatin1String("values") || name == QLatin1String("findparam") ||
               name == QLatin1String("parambyname")) {
        node.NeedArgs(1);
        const QString paramName = StringOf(node.ArgValue(0));
        TScriptParamBase *p = me()->FindParam(paramName);
        if (!p && name != QLatin1String("findparam"))
            throw EScriptError(QStringLiteral("Parameter '%1' not found").arg(paramName));
        if (name == QLatin1String("values"))
            out = p->Value();
        else
            out = TScriptValue::ObjectRef(p ? p->Handle() : 0);
    } else if (name == QLatin1String("setvalues")) {
        node.NeedArgs(1);
        auto *source = ScriptObjectAs<TScriptParamsBase>(node.ArgValue(0), "parameter list");
        TScriptParamsBase *list = me();
        int copied = 0;
        if (source) {
            const int n = std::min(source->Count(), list->Count());
            for (; copied < n; ++copied)
                list->Item(copied)->SetValue(source->Item(copied)->Value());
        }
        out = TScriptValue(copied);
    } else if (name == QLatin1String("loadfrominifile")) {
        throw EScriptError(
            QStringLiteral("loadfrominifile is not available for %1").arg(ClassName()));
    } else {
        return false;
    }
    return true;
}

bool TScriptParamsBase::AssignMember(TGlue &, TExpression &node, const TScriptValue &value)
{
    if (!node.NameIs(QStringLiteral("values"))) return false;
    node.NeedArgs(1);
    const std::int32_t self = Handle();
    const QString paramName = StringOf(node.ArgValue(0));
    TScriptParamBase *p =
        static_cast<TScriptParamsBase *>(ScriptHandles::Resolve(self))->FindParam(paramName);
    if (!p) throw EScriptError(QStringLiteral("Parameter '%1' not found").arg(paramName));
    p->SetValue(value);
    return true;
}

TTaskParam *TTaskParams::Item(int n)
{
    return n >= 0 && n < Count() ? m_items[static_cast<size_t>(n)].get() : nullptr;
}

TScriptParamBase *TTaskParams::AddParam()
{
    const int n = Count();
    m_items.push_back(std::make_unique<TTaskParam>(n, QString()));
    return m_items.back().get();
}

void TTaskParams::DeleteParam(int n)
{
    if (n < 0 || n >= Count()) return;
    m_items.erase(m_items.begin() + n);
    for (int i = n; i < Count(); ++i) m_items[static_cast<size_t>(i)]->SetIndex(i);
}

void TTaskParams::ClearParams()
{
    m_items.clear();
}

bool TTaskParams::AssignFrom(TScriptObject &source)
{
    auto *other = dynamic_cast<TScriptParamsBase *>(&source);
    if (!other) return false;
    if (other == this) return true;
    std::vector<std::unique_ptr<TTaskParam>> copy;
    for (int i = 0; i < other->Count(); ++i) {
        TScriptParamBase *p = other->Item(i);
        auto item = std::make_unique<TTaskParam>(i, p->Name());
        item->SetValue(p->Value());
        item->SetBound(p->Bound());
        copy.push_back(std::move(item));
    }
    m_items = std::move(copy);
    return true;
}

TTaskParam &TTaskParams::GetOrAddParam(int n)
{
    while (Count() <= n) AddParam();
    return *m_items[static_cast<size_t>(n)];
}
