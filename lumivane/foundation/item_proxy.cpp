/*
 * Reads and writes a property of an object as text through run-time type information. An edit
 * enters by SetValue, which calls the virtual SetText and then Changed; for a property proxy,
 * Changed tells OnChange first and the list after it. SetText on its own notifies nobody. Paths
 * come from walking Parent upwards, and component references are found by name in the list's root.
 */
#include "lumivane/foundation/item_proxy.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "platform/classes/component.h"
#include "platform/rtl/strings.h"

void TItemProxy::Changed()
{
    if (OnChange) OnChange(this);
}

void TItemProxy::GetValues(TStrings &) const {}

// When SetText throws, Changed is not reached. It does run when SetText returns without storing
// anything, as TCompProxy does for a name it refuses.
void TItemProxy::SetValue(const QString &text)
{
    SetText(text);
    Changed();
}

TPropProxy::TPropProxy(TObject *instance, const TPropInfo *propInfo)
    : m_instance(instance), m_propInfo(propInfo)
{
    Typable = true;
    if (propInfo && (propInfo->Kind() == tkEnumeration)) EditKind = ekList;
}

void TPropProxy::SetText(const QString &text)
{
    SetPropValueText(m_instance, m_propInfo->Name, text);
}

QString TPropProxy::GetText() const
{
    return PropValueToText(m_instance, m_propInfo);
}

bool TPropProxy::IsReadOnly() const
{
    // WriteRight is asked last and can only take writing away; left empty, it forbids nothing.
    if (ReadOnlyFlag || !m_propInfo->IsWritable()) return true;
    return WriteRight && !WriteRight(m_propInfo);
}

void TPropProxy::Changed()
{
    TItemProxy::Changed();
    if (List) List->Propagate(this);
}

TPropProxy *TPropProxy::RootProxy()
{
    // The climb stops at the first parent that is missing or is not a property proxy.
    TPropProxy *top = this;
    while (auto *up = dynamic_cast<TPropProxy *>(top->Parent)) top = up;
    return top;
}

QString TPropProxy::GetPath() const
{
    QString path = GetName();
    // The path grows from the front: Color under Font under Title goes from Color to Font.Color to
    // Title.Font.Color.
    for (auto *up = dynamic_cast<const TPropProxy *>(Parent); up;
         up = dynamic_cast<const TPropProxy *>(up->Parent))
        path = up->GetName() + QLatin1Char('.') + path;
    return path;
}

QString TPropProxy::GetDisplayName() const
{
    return GetDictionary()->Translate(GetName());
}

QString TPropProxy::GetDisplayPath() const
{
    // Names are translated one by one, never the joined path.
    QString path = GetDisplayName();
    for (auto *up = dynamic_cast<const TPropProxy *>(Parent); up;
         up = dynamic_cast<const TPropProxy *>(up->Parent))
        path = up->GetDisplayName() + QLatin1Char('.') + path;
    return path;
}

void TPropProxy::GetValues(TStrings &list) const
{
    if (m_propInfo->Kind() != tkEnumeration) return;
    for (const QString &name : m_propInfo->PropType()->EnumNames) list.Add(name);
}

QString TPropProxy::GetName() const
{
    return m_propInfo->Name;
}

// ---- class-typed properties -------------------------------------------------------------------

namespace {

TClass DeclaredClass(const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    return type && type->ClassType ? type->ClassType() : nullptr;
}

} // namespace

TClassProxy::TClassProxy(TObject *instance, const TPropInfo *prop)
    : TPropProxy(instance, prop), m_propClass(DeclaredClass(prop))
{}

TObject *TClassProxy::Value() const
{
    return GetObjectProp(Instance(), PropInfo());
}

// ---- component references --------------------------------------------------------------------

TCompProxy::TCompProxy(TObject *instance, const TPropInfo *prop) : TClassProxy(instance, prop)
{
    // Must follow the base constructor, which sets it to true.
    Typable = false;
}

bool TCompProxy::IsReadOnly() const
{
    return TClassProxy::IsReadOnly() || ReadOnlyRef;
}

quint8 TCompProxy::GetEditKind() const
{
    return IsReadOnly() ? ekText : ekList;
}

void TCompProxy::GetValues(TStrings &list) const
{
    // The empty entry lets the user clear the reference, and is offered even without a root.
    list.Add(QString());
    TComponent *root = Root();
    if (!root) return;
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent *c = root->Components(i);
        if (c == Instance() || c->Name().isEmpty()) continue;
        if (PropClass() && !PropClass()->IsInstance(c)) continue;
        list.Add(c->Name());
    }
}

void TCompProxy::SetText(const QString &text)
{
    TComponent *root = Root();
    TComponent *found = root && !text.isEmpty() ? root->FindComponent(text) : nullptr;
    // These two refusals keep the old reference. An unknown name is different: found is null,
    // passes both tests and clears the property.
    if (found && found == Instance()) return;
    if (found && PropClass() && !PropClass()->IsInstance(found)) return;
    SetObjectProp(Instance(), PropInfo(), found);
}

QString TCompProxy::GetText() const
{
    auto *c = dynamic_cast<TComponent *>(Value());
    return c ? c->Name() : QString();
}
