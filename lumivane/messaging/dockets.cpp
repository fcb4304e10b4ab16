/*
 * Links message roles to the fields of a data node and reads or writes those fields through the
 * links. Each link stores a role number and a field name; TFieldArray resolves the name against
 * the node's data set on each use, and the derived dockets add named properties for their roles.
 * The node must be set before the links, because changing it clears them.
 */
#include "lumivane/messaging/dockets.h"

#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/classes/component.h"
#include "platform/db/dataset.h"

LV_PUBLISHED(TRoleLink, TCollectionItem)
{
    c.Prop("Tag", &Self::Tag, &Self::SetTag).Default(0);
    c.Prop("FieldName", &Self::FieldName, &Self::SetFieldName);
}

void TRoleLink::Assign(TPersistent *source)
{
    if (auto *link = dynamic_cast<TRoleLink *>(source)) {
        m_tag = link->m_tag;
        m_fieldName = link->m_fieldName;
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TFieldArray, TOwnedCollection)
{
    c.Prop("DataNode", &Self::DataNode, &Self::SetDataNode);
}

LV_PUBLISHED(TAddrDocket, TFieldArray)
{
    // Not stored, because the value is worked out from the links, which carry Tag and FieldName
    // themselves.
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

TFieldArray::TFieldArray(TPersistent *owner) : TOwnedCollection(owner, TRoleLink::StaticClassInfo())
{}

void TFieldArray::SetDataNode(TDataNode *node)
{
    if (node == m_dataNode) return;
    m_dataNode = node;
    auto *owner = dynamic_cast<TComponent *>(GetOwner());
    if (node && owner) node->FreeNotification(owner);
    // While the owner is loading, the links may already have been read, so a node arriving then
    // must not drop them.
    if (!owner || !owner->ComponentState().Contains(csLoading)) Clear();
}

TRoleLink *TFieldArray::RoleLink(int role) const
{
    for (int i = 0; i < Count(); ++i)
        if (auto *link = static_cast<TRoleLink *>(Items(i)); link->Tag() == role) return link;
    return nullptr;
}

TField *TFieldArray::RoleField(int role) const
{
    TRoleLink *link = RoleLink(role);
    // Null results cover a missing link, a missing node or data set, and a name the data set no
    // longer has.
    TDataSet *ds = m_dataNode ? m_dataNode->DataSet() : nullptr;
    return link && ds ? ds->FindField(link->FieldName()) : nullptr;
}

QString TFieldArray::RoleFieldLabel(int role) const
{
    TField *field = RoleField(role);
    return field ? field->DisplayLabel() : QString();
}

// The name is tried before the label, and the link keeps the name. For a field EMAIL labelled
// "Mail to", either text stores EMAIL, while the property reads back "Mail to". An empty text
// removes the link; without a data set the links stay as they are.
void TFieldArray::SetRoleField(int role, const QString &nameOrLabel)
{
    TDataSet *ds = m_dataNode ? m_dataNode->DataSet() : nullptr;
    if (!ds) return;
    TField *field = nameOrLabel.isEmpty() ? nullptr : ds->FindField(nameOrLabel);
    if (!field && !nameOrLabel.isEmpty()) field = FieldByLabel(ds, nameOrLabel);
    TRoleLink *link = RoleLink(role);
    if (!field) {
        delete link;
        return;
    }
    if (!link) {
        link = static_cast<TRoleLink *>(Add());
        link->SetTag(role);
    }
    link->SetFieldName(field->FieldName());
}

void TFieldArray::Put(int role, const QString &text) const
{
    // An empty text does not blank the field; it keeps the value it has.
    if (text.isEmpty()) return;
    if (TField *field = RoleField(role)) field->SetAsString(text);
}

void RegisterDocketClasses()
{
    RegisterClasses({TRoleLink::StaticClassInfo(), TFieldArray::StaticClassInfo(),
                     TAddrDocket::StaticClassInfo(), TMsgDocket::StaticClassInfo(),
                     TAddrBook::StaticClassInfo(), TAnswBook::StaticClassInfo()});
}
