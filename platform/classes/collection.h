#pragma once

// TCollection and TCollectionItem: an owned list of items of one class, streamed as one
// property value (vaCollection) with each item's published properties.

#include "platform/classes/persistent.h"

#include <QList>
#include <QString>

class TCollection;

class TCollectionItem : public TPersistent {
    LV_CLASS(TCollectionItem)

public:
    // Adds the item to collection (may be null).
    explicit TCollectionItem(TCollection *collection);
    // Leaves the collection.
    ~TCollectionItem() override;

    TCollection *Collection() const { return m_collection; }
    // Moves the item to another collection (or none).
    void SetCollection(TCollection *collection);
    int ID() const { return m_id; }
    // Position in the collection, -1 without one.
    int Index() const;
    void SetIndex(int index);
    // What lists show; the default is the class name.
    virtual QString DisplayName() const;
    virtual void SetDisplayName(const QString &) {}
    QString GetNamePath() const override;

protected:
    // Tells the collection the item changed (all items when allItems).
    void Changed(bool allItems);
    TPersistent *GetOwner() const override;

private:
    friend class TCollection;
    TCollection *m_collection = nullptr;
    int m_id = 0;
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
    LV_CLASS(TCollection)

public:
    // itemClass must describe a TCollectionItem descendant.
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    TClass ItemClass() const { return m_itemClass; }
    int Count() const { return int(m_items.size()); }
    // Throws EListError "List index out of bounds (%d)".
    TCollectionItem *Items(int index) const;
    // Assigns value to the item at index.
    void SetItem(int index, TCollectionItem *value);
    TCollectionItem *Add();
    TCollectionItem *Insert(int index);
    void Delete(int index);
    void Clear();
    // Null when no item has that ID.
    TCollectionItem *FindItemID(int id) const;
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }
    // Copies the items of another collection (items made with this collection's item class).
    void Assign(TPersistent *source) override;
    QString GetNamePath() const override;
    // The name of the owner's property that holds this collection, empty when unknown.
    QString PropName() const;

protected:
    // Called when an item changed (null: several items) outside an update bracket.
    virtual void Update(TCollectionItem *) {}
    virtual void Notify(TCollectionItem *, TCollectionNotification) {}
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem *item);
    void RemoveItem(TCollectionItem *item);

    TClass m_itemClass;
    QList<TCollectionItem *> m_items;
    int m_nextId = 0;
    int m_updateCount = 0;
    bool m_adding = false;
};

// A collection that knows its owner (the object publishing it), for GetNamePath.
class TOwnedCollection : public TCollection {
    LV_CLASS(TOwnedCollection)

public:
    TOwnedCollection(TPersistent *owner, TClass itemClass);

protected:
    TPersistent *GetOwner() const override { return m_owner; }

private:
    TPersistent *m_owner;
};
