#include "lumivane/foundation/item_proxy.h"

#include "lumivane/foundation/component_helpers.h"
#include "platform/classes/component.h"
#include "platform/rtl/strings.h"

void TItemProxy::Changed()
{
    if (OnChange) OnChange(this);
}

void TItemProxy::GetValues(TStrings &) const {}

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
    return ReadOnlyFlag || !m_propInfo->IsWritable();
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

TCompProxy::TCompProxy(TObject *instance, const TPropInfo *propInfo)
    : TPropProxy(instance, propInfo)
{
    Typable = false;
}

TPropProxy *MakePropProxy(TObject *instance, const TPropInfo *propInfo)
{
    if (propInfo->Kind() == tkClass) {
        const TTypeInfo *type = propInfo->PropType();
        const TClass cls = type->ClassType ? type->ClassType() : nullptr;
        if (cls && cls->InheritsFrom(TComponent::StaticClassInfo()))
            return new TCompProxy(instance, propInfo);
    }
    return new TPropProxy(instance, propInfo);
}
