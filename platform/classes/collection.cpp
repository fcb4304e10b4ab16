/*
 * Keeps a list of owned items and the two-way link between each item and its collection. Items
 * enter and leave through InsertItem and RemoveItem, whether the move starts in an item's
 * constructor, its destructor or SetCollection, so list and back pointer change together. Reports
 * to Update are held back while m_updateCount is above zero; brackets nest, and the EndUpdate that
 * brings the count to zero sends one report for the whole list. IDs come from a counter that only
 * grows, so an ID is not a position and stays put when items are reordered.
 */
#include "platform/classes/collection.h"
#include "platform/rtl/scope_guard.h"

LV_PUBLISHED(TCollectionItem, TPersistent) {}
LV_PUBLISHED(TCollection, TPersistent) {}
LV_PUBLISHED(TOwnedCollection, TCollection) {}

TCollectionItem::TCollectionItem(TCollection *collection)
{
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem()
{
    if (m_collection) m_collection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection *collection)
{
    // Without this return the item would be taken out and appended again, losing its position and
    // ID.
    if (collection == m_collection) return;
    if (m_collection) m_collection->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const
{
    return m_collection ? int(m_collection->m_items.indexOf(const_cast<TCollectionItem *>(this)))
                        : -1;
}

void TCollectionItem::SetIndex(int index)
{
    const int current = Index();
    if (current < 0 || index == current) return;
    const int count = m_collection->Count();
    // Out-of-range targets are clamped, not refused: among four items, 9 becomes 3 and -2 becomes
    // 0.
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    m_collection->m_items.move(current, index);
    Changed(true);
}

QString TCollectionItem::DisplayName() const
{
    return ClassName();
}

QString TCollectionItem::GetNamePath() const
{
    if (!m_collection) return ClassName();
    // The third item of a collection whose path is "Grid1.Columns" gives "Grid1.Columns[2]".
    return QStringLiteral("%1[%2]").arg(m_collection->GetNamePath()).arg(Index());
}

void TCollectionItem::Changed(bool allItems)
{
    if (m_collection && m_collection->m_updateCount == 0)
        m_collection->Update(allItems ? nullptr : this);
}

TPersistent *TCollectionItem::GetOwner() const
{
    return m_collection;
}

// ---------------------------------------------------------------------------------------------

TCollection::TCollection(TClass itemClass) : m_itemClass(itemClass) {}

TCollection::~TCollection()
{
    // Each delete ends in RemoveItem, which shortens m_items and so lets the loop end. Notify
    // reaches only the empty base version from here, because the derived part of the collection is
    // already gone.
    m_updateCount = 1; // no change reports while the items go
    while (!m_items.isEmpty()) delete m_items.last();
}

TCollectionItem *TCollection::Items(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[index];
}

void TCollection::SetItem(int index, TCollectionItem *value)
{
    Items(index)->Assign(value);
}

TCollectionItem *TCollection::Add()
{
    if (!m_itemClass || !m_itemClass->NewItem)
        throw EInvalidOperation(
            QStringLiteral("Cannot create items of %1")
                .arg(m_itemClass ? m_itemClass->ClassName : QStringLiteral("nil")));
    // The item joins the list from its base constructor; Notify and Update hear of it only
    // once it is built, so they see the item's own class.
    TCollectionItem *item = nullptr;
    {
        // The old value comes back when the block ends, also if NewItem throws; a flag left set
        // would keep InsertItem from reporting items that join later.
        TRestore<bool> adding(m_adding, true);
        item = static_cast<TCollectionItem *>(m_itemClass->NewItem(this));
    }
    Notify(item, cnAdded);
    Changed();
    return item;
}

TCollectionItem *TCollection::Insert(int index)
{
    TCollectionItem *item = Add();
    // The item is first reported at the end of the list, by Add; a move to index then gives a
    // second report, this time for all items.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index)
{
    TCollectionItem *item = Items(index);
    // The item is still whole at cnDeleting. The cnExtracting that follows comes from its base
    // destructor, when only the TCollectionItem part is left. Clear sends only the latter.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear()
{
    if (m_items.isEmpty()) return;
    BeginUpdate();
    {
        // Closes the bracket if an exception leaves the block; the normal path closes it below.
        TOnFailure undo([&] { EndUpdate(); });
        while (!m_items.isEmpty()) delete m_items.last();
    }
    EndUpdate();
}

TCollectionItem *TCollection::FindItemID(int id) const
{
    for (TCollectionItem *item : m_items)
        if (item->m_id == id) return item;
    return nullptr;
}

void TCollection::BeginUpdate()
{
    ++m_updateCount;
}

void TCollection::EndUpdate()
{
    if (m_updateCount > 0) --m_updateCount;
    Changed();
}

void TCollection::Changed()
{
    if (m_updateCount == 0) Update(nullptr);
}

void TCollection::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TCollection *>(source)) {
        // Assigning to itself would otherwise clear the source before it is copied.
        if (other == this) return;
        BeginUpdate();
        {
            TOnFailure undo([&] { EndUpdate(); });
            // Clear opens its own bracket inside this one, so Update hears nothing until the copy
            // is complete. The new items get fresh IDs, not those of their sources.
            Clear();
            for (TCollectionItem *item : other->m_items) Add()->Assign(item);
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

QString TCollection::PropName() const
{
    TPersistent *owner = GetOwner();
    if (!owner) return QString();
    // The property is found by identity: each class-typed property of the owner is asked for its
    // object until one returns this collection.
    for (const TPropInfo *p : GetPropList(owner))
        if (p->Kind() == tkClass && p->GetObj && p->GetObj(owner) == this) return p->Name;
    return QString();
}

QString TCollection::GetNamePath() const
{
    TPersistent *owner = GetOwner();
    if (!owner) return ClassName();
    const QString s = owner->GetNamePath();
    if (s.isEmpty()) return ClassName();
    const QString prop = PropName();
    if (prop.isEmpty()) return ClassName();
    return s + QLatin1Char('.') + prop;
}

void TCollection::InsertItem(TCollectionItem *item)
{
    // List, back pointer and ID are all set before Notify, so a handler can already ask the item
    // for its Index.
    m_items.append(item);
    item->m_collection = this;
    item->m_id = m_nextId++;
    if (m_adding) return; // Add reports it when the item is built
    Notify(item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem *item)
{
    // Sent while the item is still listed, so a handler can read its last position and collection.
    Notify(item, cnExtracting);
    // Items usually go last first (a collection frees them so): search from the end.
    const qsizetype i = m_items.lastIndexOf(item);
    if (i >= 0) m_items.removeAt(i);
    item->m_collection = nullptr;
    Changed();
}

TOwnedCollection::TOwnedCollection(TPersistent *owner, TClass itemClass)
    : TCollection(itemClass), m_owner(owner)
{}
