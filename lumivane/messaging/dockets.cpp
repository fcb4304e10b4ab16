#include "lumivane/messaging/dockets.h"

#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "platform/classes/component.h"
#include "platform/db/dataset.h"

LV_PUBLISHED(TFieldArray, TOwnedCollection)
{
    c.Prop("DataNode", &Self::DataNode, &Self::SetDataNode);
}

LV_PUBLISHED(TAddrDocket, TFieldArray)
{
    c.Prop("AddrField", &Self::AddrField, &Self::SetAddrField).Stored(false);
    c.Prop("BodyField", &Self::BodyField, &Self::SetBodyField).Stored(false);
}

LV_PUBLISHED(TMsgDocket, TAddrDocket)
{
    c.Prop("ErrorField", &Self::ErrorField, &Self::SetErrorField).Stored(false);
}

LV_PUBLISHED(TAddrBook, TAddrDocket)
{
    c.Prop("KeepPos", &Self::KeepPos, &Self::SetKeepPos).Default(false);
}

LV_PUBLISHED(TAnswBook, TMsgDocket)
{
    c.Prop("QueryField", &Self::QueryField, &Self::SetQueryField).Stored(false);
}

TFieldArray::TFieldArray(TPersistent *owner)
    : TOwnedCollection(owner, TObjectLink::StaticClassInfo())
{}

void TFieldArray::SetDataNode(TDataNode *node)
{
    if (node == m_dataNode) return;
    m_dataNode = node;
    auto *owner = dynamic_cast<TComponent *>(GetOwner());
    if (node && owner) node->FreeNotification(owner);
    if (!owner || !owner->ComponentState().Contains(csLoading)) Clear();
}

TObjectLink *TFieldArray::RoleLink(int role) const
{
    for (int i = 0; i < Count(); ++i)
        if (auto *link = static_cast<TObjectLink *>(Items(i)); link->Tag() == role) return link;
    return nullptr;
}

TField *TFieldArray::RoleField(int role) const
{
    TObjectLink *link = RoleLink(role);
    return link ? link->Field() : nullptr;
}

QString TFieldArray::RoleFieldLabel(int role) const
{
    TField *field = RoleField(role);
    return field ? field->DisplayLabel() : QString();
}

void TFieldArray::SetRoleField(int role, const QString &nameOrLabel)
{
    TDataSet *ds = m_dataNode ? m_dataNode->DataSet() : nullptr;
    if (!ds) return;
    TField *field = nameOrLabel.isEmpty() ? nullptr : ds->FindField(nameOrLabel);
    if (!field && !nameOrLabel.isEmpty()) field = FieldByLabel(ds, nameOrLabel);
    TObjectLink *link = RoleLink(role);
    if (!field) {
        delete link;
        return;
    }
    if (!link) {
        link = static_cast<TObjectLink *>(Add());
        link->SetTag(role);
    }
    link->SetComponent(field);
}

void TFieldArray::Put(int role, const QString &text) const
{
    if (text.isEmpty()) return;
    if (TField *field = RoleField(role)) field->SetAsString(text);
}

void RegisterDocketClasses()
{
    RegisterClasses({TFieldArray::StaticClassInfo(), TAddrDocket::StaticClassInfo(),
                     TMsgDocket::StaticClassInfo(), TAddrBook::StaticClassInfo(),
                     TAnswBook::StaticClassInfo()});
}
