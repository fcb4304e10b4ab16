/*
 * Keeps ordered lists of references to components and drops a link when its component is freed. A
 * link reports a changed component to LinkChanged, which puts it under the watch of a private
 * nexus. When the component goes, the nexus calls RemoveComponent, and the deletion comes back
 * through Notify, which ends the watch and tells OnDeleteLink. Candidates are the named components
 * of Root that pass the class test and CanLink, and two string lists owned by the collection carry
 * captions to and from a picking dialog.
 */
#include "lumivane/model/settings/link_collections.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/rtl/strings.h"

// Watches the linked components of one collection and deletes a link when its component goes.
class TLinkNexus : public TComponent {
public:
    explicit TLinkNexus(TLinkCollection *links) : TComponent(nullptr), m_links(links) {}
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // A nexus that is itself being destroyed must not reach back into the collection that is
        // destroying it.
        if (operation == opRemove && component && !InState(csDestroying))
            m_links->RemoveComponent(component);
    }

private:
    // Not owned. The collection owns the nexus and resets it in its destructor, so the pointer
    // stays valid for the nexus's whole life.
    TLinkCollection *m_links;
};

TDatabus *BusOfComponent(TComponent *component)
{
    // A null component fails every cast and so answers null, which lets callers pass an owner that
    // was not given.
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
    // The task itself is not appended here; it gets into list only as a member of the chain that
    // GetTasks fills. Entries already in list stay, so several calls can gather into one list
    // without duplicates.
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
    // Values that are not tasks become null in the cast, and AddTaskWithChained ignores null.
    for (TComponent *value : values) AddTaskWithChained(dynamic_cast<TProTask *>(value), list);
}

// ---- TLinkCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TLinkCollection, TOwnedCollection) {}

TLinkCollection::TLinkCollection(TPersistent *owner, TComponent *root, TClass componentClass)
    : TOwnedCollection(owner, TObjectLink::StaticClassInfo()), m_root(root),
      m_componentClass(componentClass), m_candidateList(std::make_unique<TStringList>()),
      m_linkedList(std::make_unique<TStringList>())
{}

TLinkCollection::~TLinkCollection()
{
    // Freeing the items tells nobody; they go while the nexus still exists, so that they stop
    // being watched.
    OnDeleteLink = nullptr;
    // This has to run here and not be left to the base destructor, because by then calls to Notify
    // no longer reach this class's override and the components would stay watched.
    Clear();
    m_nexus.reset();
}

int TLinkCollection::IndexOfComponent(const TComponent *component) const
{
    // Without this test a null argument would match the first empty link.
    if (!component) return -1;
    for (int i = 0; i < Count(); ++i)
        if (GetComponent(i) == component) return i;
    return -1;
}

void TLinkCollection::AddComponent(TComponent *component)
{
    // CanLink is not asked here; a caller that takes components from elsewhere than GetCandidates
    // has to ask it first.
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
    // Runs backwards so that a deletion does not shift the items still to be visited.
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
        // Links are streamed by component name, so a component without one could not be found
        // again on loading.
        if (component->Name().isEmpty()) continue;
        TClass cls = ClassOfObject(component);
        if (!cls || !cls->InheritsFrom(m_componentClass)) continue;
        if (CanLink(component)) result.append(component);
    }
    return result;
}

bool TLinkCollection::CanLink(TComponent *component)
{
    // When the owner is not a component the cast gives null, and every non-null component passes.
    return component && component != dynamic_cast<TComponent *>(GetOwner());
}

QString TLinkCollection::CaptionFromProp(TComponent *component, const QString &prop) const
{
    if (!component) return QStringLiteral("Unknown");
    const TPropInfo *info = GetPropInfo(component, prop);
    // The fallback to Name is for a missing or non-string property only: a Title that exists but
    // is empty gives an empty caption.
    if (info &&
        (info->Kind() == tkString || info->Kind() == tkLString || info->Kind() == tkWString))
        return GetStrProp(component, info);
    return component->Name();
}

QString TLinkCollection::ComponentCaption(TComponent *component) const
{
    return CaptionFromProp(component, m_captionsByName ? m_nameProp : m_titleProp);
}

TStrings *TLinkCollection::GetCandidateCaptions()
{
    m_candidateList->BeginUpdate();
    m_candidateList->Clear();
    if (OnGetCandidates) {
        // The handler receives the list already cleared and inside the update. It should add each
        // component as the object of its line, as the branch below does.
        OnGetCandidates(m_candidateList.get());
    } else {
        for (TComponent *component : GetCandidates())
            m_candidateList->AddObject(ComponentCaption(component), component);
    }
    m_candidateList->EndUpdate();
    return m_candidateList.get();
}

void TLinkCollection::FillLinkedList(bool byName)
{
    m_linkedList->BeginUpdate();
    m_linkedList->Clear();
    for (int i = 0; i < Count(); ++i) {
        TComponent *component = GetComponent(i);
        const QString caption =
            byName ? CaptionFromProp(component, m_nameProp) : ComponentCaption(component);
        // Empty links are added too, with a null object, so line i of the list stands for item i
        // of the collection.
        m_linkedList->AddObject(caption, component);
    }
    m_linkedList->EndUpdate();
}

TStrings *TLinkCollection::GetLinkedCaptions()
{
    FillLinkedList(false);
    return m_linkedList.get();
}

TStrings *TLinkCollection::GetLinkedNames()
{
    // Shares its list with GetLinkedCaptions, so the later call replaces the lines the earlier one
    // returned.
    FillLinkedList(true);
    return m_linkedList.get();
}

void TLinkCollection::ClearLinkCaptionLists()
{
    m_candidateList->Clear();
    m_linkedList->Clear();
}

void TLinkCollection::ApplyLinkedList()
{
    // The objects are read first: clearing the links may free nothing, but the list is ours.
    QList<TComponent *> components;
    // Lines without a component are dropped here, and repeated ones by AddComponent. An unfilled
    // list therefore removes all links, so call GetLinkedCaptions or GetLinkedNames beforehand.
    for (int i = 0; i < m_linkedList->Count(); ++i)
        if (auto *component = dynamic_cast<TComponent *>(m_linkedList->Objects(i)))
            components.append(component);
    BeginUpdate();
    // OnDeleteLink hears of the old components here, even of those that are linked again just
    // below.
    Clear();
    for (TComponent *component : components) AddComponent(component);
    EndUpdate();
}

QString TLinkCollection::GetDisplayText() const
{
    QStringList captions;
    for (int i = 0; i < Count(); ++i)
        if (TComponent *component = GetComponent(i)) captions << ComponentCaption(component);
    return captions.join(QLatin1Char(';'));
}

void TLinkCollection::FreeComponents()
{
    for (int i = Count() - 1; i >= 0; --i) {
        // With 5 links, if freeing the component at 4 also takes those at 3 and 2, Count is 2: the
        // passes for 3 and 2 are skipped and the loop goes on at 1.
        if (i >= Count()) continue; // a freed component may take other links with it
        if (TComponent *component = GetComponent(i))
            delete component; // its free notification deletes its link
        else
            Delete(i);
    }
}

TComponent *TLinkCollection::FindByTitle(const QString &text) const
{
    // Searches by title even when CaptionsByName is set; a component without a title property is
    // matched by its Name.
    for (int i = 0; i < Count(); ++i) {
        TComponent *component = GetComponent(i);
        if (component &&
            CaptionFromProp(component, m_titleProp).compare(text, Qt::CaseInsensitive) == 0)
            return component;
    }
    return nullptr;
}

void TLinkCollection::LinkChanged(TComponent *old, TComponent *value)
{
    // The link must already hold its new value when it calls this, or old would still be found and
    // stay watched. Old also stays watched while another item links it.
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
    // An empty link has nothing to unwatch, and its removal is not reported.
    if (!component) return;
    // Another item may still link it; the watch ends with the last one.
    int links = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetComponent(i) == component) ++links;
    // The departing item may still be counted itself. With two items on one component the count is
    // 2 and the watch stays; with one it is 1 and the watch ends.
    if (links <= 1) Unwatch(component);
    // A deleted item is extracted next: the callback hears of it once.
    if (action == cnExtracting && item == m_deletedItem) {
        m_deletedItem = nullptr;
        return;
    }
    // Kept only to be compared with the item of the next extraction. An item extracted without
    // being deleted does not match and is reported then.
    if (action == cnDeleting) m_deletedItem = item;
    if (OnDeleteLink) OnDeleteLink(component);
}

// ---- TNodeCollection ----------------------------------------------------------------------------

LV_PUBLISHED(TNodeCollection, TLinkCollection) {}

TNodeCollection::TNodeCollection(TComponent *owner)
    : TLinkCollection(owner, nullptr, TProtoNode::StaticClassInfo()), m_ownerComponent(owner)
{}

TComponent *TNodeCollection::Root() const
{
    // Worked out on each call, so it follows the owner to another bus. A root given to SetRoot has
    // no effect on this class.
    return BusOfComponent(m_ownerComponent);
}

void TNodeCollection::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TLinkCollection *>(source);
    // The refusal is silent and leaves the present links as they are. Two collections that both
    // lack a bus have equal null roots and do copy.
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
    // A root given to SetRoot wins over the owner's bus.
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
    // Changes the collection itself, not just the result. CanLink is not asked again, so a task
    // hidden after it was linked is still collected.
    DropEmptyLinks();
    for (int i = 0; i < Count(); ++i)
        AddTaskWithChained(dynamic_cast<TProTask *>(GetComponent(i)), list);
}

void RegisterLinkCollectionClasses()
{
    RegisterClasses({TLinkCollection::StaticClassInfo(), TNodeCollection::StaticClassInfo(),
                     TTaskCollection::StaticClassInfo()});
}
