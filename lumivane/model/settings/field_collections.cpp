/*
 * Links a data node to its fields, groups such links into pages, and lets a field refer to another
 * node by name. Links are plain pointers, so each one set in a node's collection asks for a free
 * notification on the node's behalf, and ForgetComponent later clears the pointers. Copied links
 * are matched again by field name against the receiving node's own data set, so a page or key list
 * never keeps another node's fields. Applying a page walks the node's field extensions to set
 * visibility, then reorders the fields, all with the node's controls disabled.
 */
#include "lumivane/model/settings/field_collections.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/link_collections.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/db/dataset.h"
#include "platform/rtl/scope_guard.h"

#include <utility>

// ---- TObjectLink ------------------------------------------------------------------------------

LV_PUBLISHED(TObjectLink, TCollectionItem)
{
    c.Prop("Tag", &Self::Tag, &Self::SetTag).Default(0);
    c.Prop("Component", &Self::Component, &Self::SetComponent);
}

TObjectLink::TObjectLink(TCollection *collection) : TCollectionItem(collection) {}

void TObjectLink::SetComponent(TComponent *value)
{
    // The new pointer is stored before LinkChanged runs, so a TLinkCollection sees the link
    // already updated and learns the old component only from the argument.
    TComponent *old = std::exchange(m_component, value);
    if (auto *linkCollection = dynamic_cast<TLinkCollection *>(Collection())) {
        if (old != value) linkCollection->LinkChanged(old, value);
        return;
    }
    // The node is told when the component goes, and forgets the link then.
    auto *links = dynamic_cast<TDataNodeFields *>(Collection());
    if (value && links && links->Node()) value->FreeNotification(links->Node());
}

void TObjectLink::Assign(TPersistent *source)
{
    if (auto *link = dynamic_cast<TObjectLink *>(source)) {
        m_tag = link->m_tag;
        // Goes through the setter rather than copying the pointer, so that this link's own
        // collection is told or its node asks for the free notification.
        SetComponent(link->m_component);
        return;
    }
    TCollectionItem::Assign(source);
}

// ---- TDataNodeFields ----------------------------------------------------------------------------

LV_PUBLISHED(TDataNodeFields, TOwnedCollection) {}

TDataNodeFields::TDataNodeFields(TDataNode *node)
    : TOwnedCollection(node, TObjectLink::StaticClassInfo()), m_node(node)
{}

bool TDataNodeFields::Contains(const TField *field) const
{
    // The null test matters: a link whose component is gone yields a null field, which would
    // otherwise match a null argument.
    for (int i = 0; i < Count(); ++i)
        if (field && FieldAt(i) == field) return true;
    return false;
}

void TDataNodeFields::Assign(TPersistent *source)
{
    // The inherited copy brings links that still point at the source's fields; the loop below
    // rebinds them. With source fields ID and NAME and a data set that has only ID, link 1 is
    // deleted and link 0 is pointed at the node's own ID.
    TOwnedCollection::Assign(source);
    TDataSet *dataSet = m_node ? m_node->DataSet() : nullptr;
    if (!m_node) {
        Clear();
        return;
    }
    // Runs backwards because Delete shifts the later links down. Without a data set every link is
    // deleted.
    for (int i = Count() - 1; i >= 0; --i) {
        TField *field = FieldAt(i);
        TField *own = field && dataSet ? dataSet->FindField(field->FieldName()) : nullptr;
        if (!own)
            Delete(i);
        else
            Links(i)->SetComponent(own);
    }
}

QString TDataNodeFields::GetFieldNames() const
{
    QStringList names;
    for (int i = 0; i < Count(); ++i)
        if (TField *field = FieldAt(i); field && !field->FieldName().isEmpty())
            names << field->FieldName();
    return names.join(QLatin1Char(';'));
}

void TDataNodeFields::ForgetComponent(TComponent *component)
{
    // Writes the pointer directly, so no notification is requested and no change reported. The
    // link itself stays with its tag, which is why code that reads FieldAt must expect null.
    for (int i = 0; i < Count(); ++i)
        if (Links(i)->m_component == component) Links(i)->m_component = nullptr;
}

// ---- TFieldCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TFieldCollection, TDataNodeFields) {}

void TFieldCollection::AddField(TField *field)
{
    if (!field || Contains(field)) return;
    static_cast<TObjectLink *>(Add())->SetComponent(field);
}

void TFieldCollection::AddFieldsByName(const QStringList &names)
{
    TDataSet *dataSet = Node() ? Node()->DataSet() : nullptr;
    if (!dataSet) return;
    // Unknown names are skipped and AddField drops duplicates, so "ID", " NAME", "ID" gives two
    // links in that order.
    for (const QString &name : names)
        if (TField *field = dataSet->FindField(name.trimmed())) AddField(field);
}

// ---- TFieldCluster -------------------------------------------------------------------------------

LV_PUBLISHED(TFieldCluster, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("Fields", &Self::Fields, &Self::SetFields);
}

TFieldCluster::TFieldCluster(TCollection *collection) : TCollectionItem(collection)
{
    // The page takes its node from the owning groups once, here. In another kind of collection it
    // has no node, and assigning to its fields leaves them empty.
    auto *groups = dynamic_cast<TFieldGroups *>(collection);
    m_fields = std::make_unique<TFieldCollection>(groups ? groups->Node() : nullptr);
}

TFieldCluster::~TFieldCluster() = default;

QString TFieldCluster::DisplayName() const
{
    if (!m_name.isEmpty()) return m_name;
    return QStringLiteral("%1 %2").arg(GetDictionary()->UntitledText()).arg(Index() + 1);
}

void TFieldCluster::Assign(TPersistent *source)
{
    if (auto *cluster = dynamic_cast<TFieldCluster *>(source)) {
        m_name = cluster->m_name;
        m_fields->Assign(cluster->m_fields.get());
        return;
    }
    TCollectionItem::Assign(source);
}

// ---- TFieldGroups ---------------------------------------------------------------------------------

LV_PUBLISHED(TFieldGroups, TOwnedCollection)
{
    c.Prop("Page", &Self::Page, &Self::SetPage).Default(0);
    c.Prop("Fixed", &Self::Fixed, &Self::SetFixed).Default(false);
}

TFieldGroups::TFieldGroups(TDataNode *node)
    : TOwnedCollection(node, TFieldCluster::StaticClassInfo()), m_node(node)
{}

TFieldCluster *TFieldGroups::AddCluster(const QString &name)
{
    auto *cluster = static_cast<TFieldCluster *>(Add());
    cluster->SetName(name);
    return cluster;
}

void TFieldGroups::SetPage(qint32 value)
{
    m_page = value;
    // While streaming, the value is kept unchecked, because the pages it refers to may not be
    // loaded yet.
    if (!m_node || m_node->IsStreaming()) return;
    if (!m_node->IsReady() || value < 0 || value >= Count()) {
        m_page = -1;
        return;
    }
    TFieldCollection *page = PageFields(value);
    m_node->DisableControls();
    {
        // The guard covers only a failure inside the block; the call after the block covers
        // success, so disabling and enabling stay paired.
        TOnFailure enable([&] { m_node->EnableControls(); });
        for (TFieldExt *ext : m_node->FieldExts())
            if (ext->Field()) ext->SetVisible(page->Contains(ext->Field()));
        // Each field is moved to the front, last one first, so the page order results: for A, B, C
        // the front reads C, then B C, then A B C.
        for (int i = page->Count() - 1; i >= 0; --i)
            if (TField *field = page->FieldAt(i)) field->SetIndex(0);
    }
    m_node->EnableControls();
}

void TFieldGroups::ValidatePage()
{
    // With no pages the stored value is 0 as well, and Page() still reports -1.
    if (m_page < 0 || m_page >= Count()) m_page = 0;
}

void TFieldGroups::ShowAllGroupFields()
{
    if (!m_node || !m_node->IsReady() || Count() == 0) return;
    m_node->DisableControls();
    for (TFieldExt *ext : m_node->FieldExts()) {
        bool linked = false;
        // The search stops at the first page that links the field. Fields on no page keep their
        // visibility, and the stored page does not change.
        for (int i = 0; i < Count() && !linked; ++i) linked = PageFields(i)->Contains(ext->Field());
        if (linked) ext->SetVisible(true);
    }
    m_node->EnableControls();
}

void TFieldGroups::ForgetComponent(TComponent *component)
{
    for (int i = 0; i < Count(); ++i) PageFields(i)->ForgetComponent(component);
}

LV_PUBLISHED(TAntihunt, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    c.Prop("Deselect", &Self::Deselect, &Self::SetDeselect).Default(false);
}

// ---- TDataNodeField --------------------------------------------------------------------------------

LV_PUBLISHED(TDataNodeField, TStringField)
{
    // These defaults match what the constructor sets; change both together.
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    // The pointer is not stored; the node's name is, through DefineProperties.
    c.Prop("DataNode", &Self::DataNode, &Self::SetDataNode).Stored(false);
}

TDataNodeField::TDataNodeField(TComponent *owner) : TStringField(owner)
{
    SetReadOnly(true);
    SetFieldKind(fkCalculated);
}

// Looks the node up by name on every call instead of keeping a pointer, so a node that has left
// the bus gives null and a renamed one is no longer found. The owning node is either the field's
// owner or the owner of its data set.
TDataNode *TDataNodeField::DataNode() const
{
    if (m_dataNodeName.isEmpty() || InState(csDestroying)) return nullptr;
    auto *owner = dynamic_cast<TDataNode *>(Owner());
    if (!owner && DataSet()) owner = dynamic_cast<TDataNode *>(DataSet()->Owner());
    if (!owner || owner->InState(csDestroying)) return nullptr;
    TDatabus *bus = owner->GetNodeBus();
    if (!bus) return nullptr;
    for (TProtoNode *node : bus->Nodes())
        if (auto *data = node->AsDataNode();
            data && data->Name().compare(m_dataNodeName, Qt::CaseInsensitive) == 0)
            return data;
    return nullptr;
}

void TDataNodeField::SetDataNode(TDataNode *node)
{
    m_dataNodeName = node ? node->Name() : QString();
    if (node && node->IsReady()) node->DataSet()->DataEvent(deLayoutChange);
    // This event goes to the field's own data set, the one above to the named node's.
    if (!InState(csLoading) && DataSet()) DataSet()->DataEvent(dePropertyChange);
}

QString TDataNodeField::GetText(bool) const
{
    return LexiconText(136);
}

void TDataNodeField::DefineProperties(TFiler *filer)
{
    TStringField::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TDataNodeField *>(filer->Ancestor());
    // With an ancestor the name is written whenever it differs, even when empty, so a descendant
    // can clear an inherited "Orders". Without one, only a name that is not empty is written.
    const bool hasData =
        ancestor ? ancestor->m_dataNodeName != m_dataNodeName : !m_dataNodeName.isEmpty();
    filer->DefineProperty(
        QStringLiteral("DNN"), [this](TReader *reader) { m_dataNodeName = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_dataNodeName); }, hasData);
}

void RegisterFieldCollectionClasses()
{
    RegisterClasses({TObjectLink::StaticClassInfo(), TDataNodeFields::StaticClassInfo(),
                     TFieldCollection::StaticClassInfo(), TFieldCluster::StaticClassInfo(),
                     TFieldGroups::StaticClassInfo(), TAntihunt::StaticClassInfo(),
                     TDataNodeField::StaticClassInfo()});
}
