/*
 * Implements the part of the component lists that does not depend on the member class: the watch
 * for freed members and typed reading by index. A watched list owns a nexus component that its
 * members notify; when one is freed, the nexus calls Dropped and the derived list removes it. The
 * typed getters share ComponentAt and CastMember, so an index outside the list gives null while a
 * member of the wrong class raises.
 */
#include "lumivane/model/nodes/inner_list.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/component.h"
#include "platform/db/fields.h"

/// Hears of the members being freed and drops them from the list.
class TInnerNexus : public TComponent {
public:
    explicit TInnerNexus(TInnerList *list) : TComponent(nullptr), m_list(list) {}
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // The nexus dies with the base part of the list, when the derived class and its Dropped
        // are already gone, so nothing may be passed on once it is being destroyed.
        if (operation == opRemove && component && !InState(csDestroying))
            m_list->Dropped(component);
    }

private:
    TInnerList *m_list;
};

namespace {

template <class T>
T *CastMember(const TInnerList *list, int index, const char *className)
{
    TComponent *member = list->ComponentAt(index);
    if (!member) return nullptr;
    auto *cast = dynamic_cast<T *>(member);
    if (!cast)
        throw EInvalidCast(QStringLiteral("Invalid class typecast: %1 is not a %2")
                               .arg(member->ClassName(), QLatin1String(className)));
    return cast;
}

} // namespace

LV_PUBLISHED(TInnerList, TPersistent)
{
    c.Prop("Strings", &Self::Strings, nullptr);
}

TInnerList::TInnerList(TInnerListKeeping keeping)
{
    // Without a nexus Watch and Unwatch do nothing, so an ilkByOwner list keeps a freed member
    // until its owner removes it.
    if (keeping == ilkWatched) m_nexus = std::make_unique<TInnerNexus>(this);
}

// Defined here because destroying the unique_ptr needs the complete TInnerNexus, which the header
// only declares.
TInnerList::~TInnerList() = default;

void TInnerList::Watch(TComponent *component)
{
    if (component && m_nexus) component->FreeNotification(m_nexus.get());
}

void TInnerList::Unwatch(TComponent *component)
{
    if (component && m_nexus) component->RemoveFreeNotification(m_nexus.get());
}

TFieldExt *TInnerList::GetFieldExt(int index) const
{
    return CastMember<TFieldExt>(this, index, "TFieldExt");
}

TProtoNode *TInnerList::GetNode(int index) const
{
    return CastMember<TProtoNode>(this, index, "TProtoNode");
}

TProTask *TInnerList::GetTask(int index) const
{
    return CastMember<TProTask>(this, index, "TProTask");
}

TDataNode *TInnerList::GetDataNode(int index) const
{
    TProtoNode *node = GetNode(index);
    return node ? node->AsDataNode() : nullptr;
}

TProtoNode *TInnerList::FirstNode() const
{
    return IsEmpty() ? nullptr : GetNode(0);
}

TField *TInnerList::GetField(int index) const
{
    TFieldExt *ext = GetFieldExt(index);
    return ext ? ext->Field() : nullptr;
}

QString TInnerList::GetFieldName(int index) const
{
    TField *field = GetField(index);
    return field ? field->FieldName() : QString();
}

bool TInnerList::FillNames(TStrings &list) const
{
    bool added = false;
    for (int i = 0; i < Count(); ++i)
        if (TComponent *member = ComponentAt(i)) {
            list.AddObject(member->Name(), member);
            added = true;
        }
    return added;
}

TStrings *TInnerList::Strings() const
{
    // One string list serves every read: a pointer from an earlier call sees its lines replaced by
    // the next, and it dies with this list.
    if (!m_strings) m_strings = std::make_unique<TStringList>();
    m_strings->Clear();
    FillNames(*m_strings);
    return m_strings.get();
}

LV_PUBLISHED(TNodeList, TInnerList) {}
TNodeList::TNodeList(TInnerListKeeping keeping) : TInnerListOf(keeping) {}
TNodeList::~TNodeList() = default;

LV_PUBLISHED(TTaskList, TInnerList) {}
TTaskList::TTaskList(TInnerListKeeping keeping) : TInnerListOf(keeping) {}
TTaskList::~TTaskList() = default;
