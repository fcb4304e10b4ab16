#include "lumivane/model/link_collections.h"

#include "lumivane/model/data_node.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/field_ext.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/pro_task.h"

// Watches the linked components of one collection and deletes a link when its component goes.
class TLinkNexus : public TComponent {
public:
    explicit TLinkNexus(TLinkCollection *links) : TComponent(nullptr), m_links(links) {}
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component && !InState(csDestroying))
            m_links->RemoveComponent(component);
    }

private:
    TLinkCollection *m_links;
};

TDatabus *BusOfComponent(TComponent *component)
{
    if (auto *bus = dynamic_cast<TDatabus *>(component)) return bus;
    if (auto *node = dynamic_cast<TProtoNode *>(component)) return node->GetNodeBus();
    if (auto *task = dynamic_cast<TProTask *>(component)) return task->Bus();
    if (auto *ext = dynamic_cast<TFieldExt *>(component)) return ext->Bus();
    return nullptr;
}

void AddTaskWithChained(TProTask *task, QList<TProTask *> &list)
{
    if (!task) return;
    QList<IProTask *> chain;
    task->GetTasks(chain);
    for (IProTask *each : chain)
        if (auto *t = dynamic_cast<TProTask *>(each->AsComponent()); t && !list.contains(t))
            list.append(t);
}

void CollectPropertyTasks(const TObject *object, QList<TProTask *> &list)
{
    if (!object) return;
    std::vector<TComponent *> values;
    GetComponentProps(object, nullptr, values);
    for (TComponent *value : values) AddTaskWithChained(dynamic_cast<TProTask *>(value), list);
}

// ---- TLinkCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TLinkCollection, TOwnedCollection) {}

TLinkCollection::TLinkCollection(TPersistent *owner, TComponent *root, TClass componentClass)
    : TOwnedCollection(owner, TObjectLink::StaticClassInfo()), m_root(root),
      m_componentClass(componentClass)
{}

TLinkCollection::~TLinkCollection()
{
    // The items go first while the nexus still exists, so that they stop being watched.
    Clear();
    m_nexus.reset();
}

int TLinkCollection::IndexOfComponent(const TComponent *component) const
{
    if (!component) return -1;
    for (int i = 0; i < Count(); ++i)
        if (GetComponent(i) == component) return i;
    return -1;
}

void TLinkCollection::AddComponent(TComponent *component)
{
    if (!component || HasComponent(component)) return;
    static_cast<TObjectLink *>(Add())->SetComponent(component);
}

void TLinkCollection::InsertComponent(int index, TComponent *component)
{
    if (!component || HasComponent(component)) return;
    static_cast<TObjectLink *>(Insert(index))->SetComponent(component);
}

int TLinkCollection::RemoveComponent(TComponent *component)
{
    const int index = IndexOfComponent(component);
    if (index >= 0) Delete(index);
    return index;
}

void TLinkCollection::DropEmptyLinks()
{
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetComponent(i)) Delete(i);
}

void TLinkCollection::CollectComponents(QList<TComponent *> &list, bool unique) const
{
    for (int i = 0; i < Count(); ++i) {
        TComponent *component = GetComponent(i);
        if (!component || (unique && list.contains(component))) continue;
        list.append(component);
    }
}

QList<TComponent *> TLinkCollection::GetCandidates()
{
    QList<TComponent *> result;
    TComponent *root = Root();
    if (!root || !m_componentClass) return result;
    for (TComponent *component : root->ComponentList()) {
        if (component->Name().isEmpty()) continue;
        TClass cls = ClassOfObject(component);
        if (!cls || !cls->InheritsFrom(m_componentClass)) continue;
        if (CanLink(component)) result.append(component);
    }
    return result;
}

bool TLinkCollection::CanLink(TComponent *component)
{
    return component && component != dynamic_cast<TComponent *>(GetOwner());
}

void TLinkCollection::LinkChanged(TComponent *old, TComponent *value)
{
    if (old && IndexOfComponent(old) < 0) Unwatch(old);
    if (!value) return;
    if (!m_nexus) m_nexus = std::make_unique<TLinkNexus>(this);
    value->FreeNotification(m_nexus.get());
}

void TLinkCollection::Unwatch(TComponent *component)
{
    if (m_nexus && component) m_nexus->RemoveFreeNotification(component);
}

void TLinkCollection::Notify(TCollectionItem *item, TCollectionNotification action)
{
    TOwnedCollection::Notify(item, action);
    if (action == cnAdded) return;
    auto *link = static_cast<TObjectLink *>(item);
    TComponent *component = link->Component();
    if (!component) return;
    // Another item may still link it; the watch ends with the last one.
    int links = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetComponent(i) == component) ++links;
    if (links <= 1) Unwatch(component);
}

// ---- TNodeCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TNodeCollection, TLinkCollection) {}

TNodeCollection::TNodeCollection(TComponent *owner)
    : TLinkCollection(owner, nullptr, TProtoNode::StaticClassInfo()), m_ownerComponent(owner)
{}

TComponent *TNodeCollection::Root() const
{
    return BusOfComponent(m_ownerComponent);
}

void TNodeCollection::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TLinkCollection *>(source);
    if (other && other->Root() != Root()) return;
    TLinkCollection::Assign(source);
}

bool TNodeCollection::CanLink(TComponent *component)
{
    return TLinkCollection::CanLink(component) && dynamic_cast<TProtoNode *>(component) &&
           component != m_ownerComponent;
}

// ---- TTaskCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TTaskCollection, TLinkCollection) {}

TTaskCollection::TTaskCollection(TProtected *owner)
    : TLinkCollection(owner, nullptr, TProTask::StaticClassInfo()), m_ownerObject(owner)
{}

TComponent *TTaskCollection::Root() const
{
    if (TComponent *root = TLinkCollection::Root()) return root;
    return BusOfComponent(m_ownerObject);
}

void TTaskCollection::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TLinkCollection *>(source);
    if (other && other->Root() != Root()) return;
    TLinkCollection::Assign(source);
}

bool TTaskCollection::CanLink(TComponent *component)
{
    auto *task = dynamic_cast<TProTask *>(component);
    return TLinkCollection::CanLink(component) && task && !task->HasOption(toHidden) &&
           component != m_ownerObject && CanViewObject(component);
}

void TTaskCollection::CollectTasks(QList<TProTask *> &list)
{
    DropEmptyLinks();
    for (int i = 0; i < Count(); ++i)
        AddTaskWithChained(dynamic_cast<TProTask *>(GetComponent(i)), list);
}

void RegisterLinkCollectionClasses()
{
    RegisterClasses({TLinkCollection::StaticClassInfo(), TNodeCollection::StaticClassInfo(),
                     TTaskCollection::StaticClassInfo()});
}
