/*
 * Maintains a tree of components in which an owner frees what it owns. InsertComponent and
 * RemoveComponent add checks and notifications around Insert and Remove, which keep the child
 * list, the name hash and the insert-listener counts in step. A new name passes ValidateRename
 * before ChangeName stores and indexes it. Free-notification links are recorded by both partners,
 * so whichever dies first can tell the other and leave no dangling pointer behind. Removals are
 * forwarded to the owned components, inserts only along branches that contain a listener.
 */
#include "platform/classes/component.h"

#include "platform/classes/filer.h"

LV_PUBLISHED(TComponent, TPersistent)
{
    c.Prop("Name", &Self::Name, &Self::SetName).Stored(false);
    // The default has to equal the initial value of m_tag; change both together.
    c.Prop("Tag", &Self::Tag, &Self::SetTag).Default(0);
}

TComponent::TComponent(TComponent *owner)
{
    // Only the TComponent part exists at this moment: the owner's Notification sees a component
    // without a name, and virtual calls on it do not reach the descendant's overrides.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Marks the whole subtree before anyone is told, so handlers called below can test
    // csDestroying.
    Destroying();
    // Partners learn of the end first, then the owned components go, then the owner forgets us.
    while (!m_freeNotifies.isEmpty()) {
        // The link is cut on both sides before the call, so the loop advances even if the handler
        // throws. The list is read afresh each round because a handler may drop other partners.
        TComponent *other = m_freeNotifies.takeLast();
        other->RemoveNotification(this);
        try {
            other->Notification(this, opRemove);
        } catch (...) {
            // Destructors do not throw: a partner that fails to let go is forgotten anyway.
        }
    }
    DestroyComponents();
    if (m_owner) {
        try {
            m_owner->RemoveComponent(this);
        } catch (...) {
            // The owner forgets the component without its own notifications.
            m_owner->Remove(this);
        }
    }
}

void TComponent::SetName(const QString &name)
{
    // This comparison is exact, so a change of case alone goes on and is stored.
    if (m_name == name) return;
    if (!name.isEmpty() && !IsValidIdent(name))
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(name));
    // Uniqueness is checked by the owner, which holds the sibling names. Without an owner the null
    // component turns that check off.
    if (m_owner)
        m_owner->ValidateRename(this, m_name, name);
    else
        ValidateRename(nullptr, m_name, name);
    ChangeName(name);
}

void TComponent::ValidateRename(TComponent *component, const QString &curName,
                                const QString &newName)
{
    // "Button1" to "button1" skips the search, since both stand for the same key; an insert passes
    // an empty old name, so it is searched for.
    if (component && !newName.isEmpty() && curName.compare(newName, Qt::CaseInsensitive) != 0) {
        TComponent *other = FindComponent(newName);
        if (other && other != component)
            throw EComponentError(
                QStringLiteral("A component named %1 already exists").arg(newName));
    }
}

void TComponent::ChangeName(const QString &newName)
{
    const QString old = m_name;
    m_name = newName;
    if (m_owner) m_owner->IndexName(this, old, newName);
}

void TComponent::IndexName(TComponent *component, const QString &oldName, const QString &newName)
{
    if (!oldName.isEmpty()) {
        auto it = m_byName.find(TComponentNameKey{oldName});
        // The entry goes only if it points to this component, so a rename cannot drop the entry of
        // another one.
        if (it != m_byName.end() && it.value() == component) m_byName.erase(it);
    }
    if (!newName.isEmpty()) m_byName.insert(TComponentNameKey{newName}, component);
}

size_t qHash(const TComponentNameKey &key, size_t seed)
{
    // What QString::compare folds: ASCII letters here without a table, others by QChar.
    size_t h = seed ^ size_t(key.Name.size());
    for (const QChar ch : key.Name) {
        char16_t c = ch.unicode();
        if (c < 128) {
            // Names that compare equal must hash equal, or lookups would miss them. With seed 0,
            // "Ab" and "aB" both start at 2, their length, then give 2 * 31 + 97 = 159 and 159 *
            // 31 + 98 = 5027 before the mixing.
            if (c >= 'A' && c <= 'Z') c = char16_t(c + ('a' - 'A'));
        } else {
            c = QChar::toCaseFolded(c);
        }
        h = h * 31 + c;
    }
    // The table picks buckets by the low bits: mix them, or names that differ only in their
    // last digits ("Leaf17", "Leaf18") crowd into neighbouring buckets.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

TComponent *TComponent::Components(int index) const
{
    if (index < 0 || index >= m_components.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_components[index];
}

int TComponent::ComponentIndex() const
{
    return m_owner ? int(m_owner->m_components.indexOf(const_cast<TComponent *>(this))) : -1;
}

void TComponent::SetComponentIndex(int index)
{
    if (!m_owner) return;
    const int i = ComponentIndex();
    const int count = int(m_owner->m_components.size());
    // Clamped to the list: with three components, 7 becomes 2. The name hash holds pointers, not
    // positions, so a move leaves it valid.
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    if (i >= 0 && index != i) m_owner->m_components.move(i, index);
}

TComponent *TComponent::FindComponent(const QString &name) const
{
    if (name.isEmpty()) return nullptr;
    // Only directly owned components are indexed here; FindNestedComponent goes deeper.
    return m_byName.value(TComponentNameKey{name}, nullptr);
}

void TComponent::ValidateContainer(TComponent *component)
{
    // Here this is the newcomer and the argument its future owner. The newcomer is asked first and
    // by default passes the question on, so either side can refuse by throwing.
    component->ValidateInsert(this);
}

void TComponent::InsertComponent(TComponent *component)
{
    // Both checks come before Insert, so a refusal leaves the tree as it was.
    component->ValidateContainer(this);
    if (!component->m_name.isEmpty()) ValidateRename(component, QString(), component->m_name);
    Insert(component);
    // Done before the notification, so handlers see the newcomer in its design state.
    if (InState(csDesigning)) component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent *component)
{
    // The component is still listed and indexed at this point: handlers can find it by name, and
    // the forwarding reaches the component itself too.
    Notification(component, opRemove);
    Remove(component);
}

void TComponent::Insert(TComponent *component)
{
    m_components.append(component);
    component->m_owner = this;
    if (!component->m_name.isEmpty()) IndexName(component, QString(), component->m_name);
    // The newcomer's own count does not change here, so AddInsertListeners would not list it; it
    // is appended by hand. A subtree with two listeners then raises the count of this component
    // and each owner above by two.
    if (component->m_insertListeners > 0) {
        m_listeningChildren.append(component);
        AddInsertListeners(component->m_insertListeners);
    }
}

void TComponent::Remove(TComponent *component)
{
    if (!component->m_name.isEmpty()) IndexName(component, component->m_name, QString());
    // Components usually leave from the end (DestroyComponents), so search from there.
    const qsizetype i = m_components.lastIndexOf(component);
    if (i >= 0) m_components.removeAt(i);
    if (component->m_insertListeners > 0) {
        m_listeningChildren.removeOne(component);
        AddInsertListeners(-component->m_insertListeners);
    }
    component->m_owner = nullptr;
}

void TComponent::ListenToInserts()
{
    // A second call would count the same component twice.
    if (m_listensToInserts) return;
    m_listensToInserts = true;
    AddInsertListeners(1);
}

void TComponent::AddInsertListeners(int delta)
{
    // A component's place in its owner's list changes only when its count crosses zero: 0 to 2
    // appends it, 2 to 3 leaves the list alone, 1 to 0 removes it.
    for (TComponent *c = this; c && delta != 0; c = c->m_owner) {
        const bool had = c->m_insertListeners > 0;
        c->m_insertListeners += delta;
        const bool has = c->m_insertListeners > 0;
        if (c->m_owner && had != has) {
            if (has)
                c->m_owner->m_listeningChildren.append(c);
            else
                c->m_owner->m_listeningChildren.removeOne(c);
        }
    }
}

void TComponent::DestroyComponents()
{
    while (!m_components.isEmpty()) {
        TComponent *c = m_components.last();
        // Removed before it is freed: with m_owner already null, the child's destructor skips
        // RemoveComponent, so this component's Notification is not called for it that way.
        Remove(c);
        delete c;
    }
}

void TComponent::Destroying()
{
    // The first call has marked the subtree, so the calls from the children's own destructors
    // return without walking it again.
    if (m_state.Contains(csDestroying)) return;
    m_state.Include(csDestroying);
    for (TComponent *c : m_components) c->Destroying();
}

void TComponent::FreeNotification(TComponent *component)
{
    if (!component || component == this) return;
    if (m_owner == component) return; // the owner tells us anyway
    // Partners are listed on both sides or on neither, so the shorter list answers whether
    // they are already (a handle table partners many thousand nodes, each with a short list).
    const bool listed = m_freeNotifies.size() <= component->m_freeNotifies.size()
                            ? m_freeNotifies.contains(component)
                            : component->m_freeNotifies.contains(this);
    if (!listed) {
        // Both lists change together; the shorter-list test above and in RemoveFreeNotification
        // relies on it.
        m_freeNotifies.append(component);
        component->m_freeNotifies.append(this);
    }
    // Set only on the side that asked, and RemoveFreeNotification leaves it set.
    m_state.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent *component)
{
    if (!component) return;
    // Listed on both sides or on neither: the shorter list tells, and a partner listed last
    // (as the nodes of a bus being freed last first are) is found at once.
    TComponent *shorter =
        m_freeNotifies.size() <= component->m_freeNotifies.size() ? this : component;
    TComponent *partner = shorter == this ? component : this;
    if (!shorter->m_freeNotifies.contains(partner)) return;
    RemoveNotification(component);
    component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent *component)
{
    // Each partner is listed once.
    const qsizetype at = m_freeNotifies.lastIndexOf(component);
    if (at >= 0) m_freeNotifies.removeAt(at);
}

void TComponent::Notification(TComponent *component, TOperation operation)
{
    // Drops the link first, so no pointer to the leaving component stays in m_freeNotifies.
    if (operation == opRemove && component) RemoveFreeNotification(component);
    const QList<TComponent *> &targets = operation == opInsert ? m_listeningChildren : m_components;
    // Targets is the live list, walked from the end. If the handler at index 4 of five frees three
    // components, two remain: 3 and 2 are skipped and the walk resumes at 1.
    for (int i = int(targets.size()) - 1; i >= 0; --i) {
        if (i >= targets.size()) continue; // a notification may free components
        targets[i]->Notification(component, operation);
    }
}

void TComponent::SetDesigning(bool value, bool setChildren)
{
    if (value)
        m_state.Include(csDesigning);
    else
        m_state.Exclude(csDesigning);
    if (setChildren)
        for (TComponent *c : m_components) c->SetDesigning(value, true);
}

void TComponent::SetInline(bool value)
{
    if (value)
        m_state.Include(csInline);
    else
        m_state.Exclude(csInline);
}

void TComponent::SetSubComponent(bool value)
{
    if (value)
        m_style.Include(csSubComponent);
    else
        m_style.Exclude(csSubComponent);
}

QString TComponent::GetNamePath() const
{
    return m_name;
}

void TComponent::GetChildren(const TGetChildProc &, TComponent *) {}

TComponent *TComponent::GetChildOwner()
{
    return nullptr;
}

TComponent *TComponent::GetChildParent()
{
    return this;
}

bool TComponent::AcceptsStreamClass(TClass) const
{
    return true;
}

void TComponent::Loaded()
{
    // An override has to call this version or clear csLoading itself.
    m_state.Exclude(csLoading);
}

void TComponent::ReadState(TReader *reader)
{
    reader->ReadData(this);
}

void TComponent::WriteState(TWriter *writer)
{
    writer->WriteData(this);
}

void TComponent::DefineProperties(TFiler *filer)
{
    // A non-visual component's design position, kept as two hidden 16-bit halves.
    qint32 ancestorInfo = 0;
    if (auto *ancestor = dynamic_cast<TComponent *>(filer->AncestorObject()))
        ancestorInfo = ancestor->m_designInfo;
    // Left is the low half and Top the high half; the casts bring back the sign. 0x0010FFF8 gives
    // Left -8 and Top 16. A half is written only if it differs from the ancestor's, or from 0
    // without one.
    const qint16 left = qint16(m_designInfo & 0xFFFF), top = qint16((m_designInfo >> 16) & 0xFFFF);
    const qint16 aLeft = qint16(ancestorInfo & 0xFFFF),
                 aTop = qint16((ancestorInfo >> 16) & 0xFFFF);
    filer->DefineProperty(
        QStringLiteral("Left"),
        [this](TReader *r) {
            // The mask keeps a negative Left from spilling into Top: -8 arrives as 0xFFFFFFF8 and
            // only 0xFFF8 is stored.
            m_designInfo = qint32((quint32(m_designInfo) & 0xFFFF0000u) |
                                  (quint32(r->ReadInteger()) & 0xFFFF));
        },
        [left](TWriter *w) { w->WriteInteger(left); }, left != aLeft);
    filer->DefineProperty(
        QStringLiteral("Top"),
        [this](TReader *r) {
            m_designInfo =
                qint32((quint32(m_designInfo) & 0xFFFF) | (quint32(r->ReadInteger()) << 16));
        },
        [top](TWriter *w) { w->WriteInteger(top); }, top != aTop);
}

void SetComponentStateItem(TComponent *component, TComponentStateItem item, bool on)
{
    if (on)
        component->m_state.Include(item);
    else
        component->m_state.Exclude(item);
}

TComponent *FindNestedComponent(TComponent *root, const QString &namePath)
{
    if (!root || namePath.isEmpty()) return nullptr;
    TComponent *result = root;
    qsizetype from = 0;
    for (bool first = true;; first = false) {
        const qsizetype dot = namePath.indexOf(QLatin1Char('.'), from);
        const qsizetype end = dot < 0 ? namePath.size() : dot;
        // An empty part, as in "A..B" or after a trailing dot, finds nothing.
        if (end == from) return nullptr;
        // Each part is looked up over the path's own characters, without a copy.
        const QString name = dot < 0 && first
                                 ? namePath
                                 : QString::fromRawData(namePath.constData() + from, end - from);
        // The name may share the path's memory, so it serves only for lookups within this round.
        TComponent *next = result->FindComponent(name);
        // A component owned by root wins over root's own name, which counts only as the first
        // part.
        if (!next && first && name.compare(root->Name(), Qt::CaseInsensitive) == 0) next = root;
        // "Owner" is how a reference to the root itself is written.
        if (!next && name.compare(QLatin1String("Owner"), Qt::CaseInsensitive) == 0) next = root;
        result = next;
        if (!result) return nullptr;
        if (dot < 0) return result;
        // For "Panel1.Button1" the dot is at 6, so the next part starts at 7.
        from = dot + 1;
    }
}
