#pragma once
// Link collections: streamed lists of references to components of one bus. Each item links one
// component (streamed by the component's name); a link forgets its component when the component
// is freed. TNodeCollection links nodes and TTaskCollection links tasks; both refuse to take
// links from a collection of another bus.

#include "lumivane/model/settings/field_collections.h"
#include "platform/classes/collection.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TDatabus;
class TLinkNexus;
class TProTask;
class TProtected;
class TStringList;
class TStrings;

/// The bus a component belongs to: the component itself for a bus, the owning bus of a node, a
/// task or a field extension; null for anything else.
TDatabus *BusOfComponent(TComponent *component);

/// A collection of TObjectLink items, each linking one component. The candidates for links are
/// the components of the owner component (its root) that belong to the component class and pass
/// CanLink. Freeing a linked component deletes its item.
class TLinkCollection : public TOwnedCollection {
    LV_CLASS(TLinkCollection)

public:
    /// owner is the object that publishes the collection (for name paths); root and class may
    /// be set later.
    explicit TLinkCollection(TPersistent *owner = nullptr, TComponent *root = nullptr,
                             TClass componentClass = nullptr);
    ~TLinkCollection() override;

    /// The component whose owned components may be linked (null: none).
    virtual TComponent *Root() const { return m_root; }
    void SetRoot(TComponent *root) { m_root = root; }
    TClass ComponentClass() const { return m_componentClass; }

    TObjectLink *Links(int index) const { return static_cast<TObjectLink *>(Items(index)); }
    TComponent *GetComponent(int index) const { return Links(index)->Component(); }
    /// -1 when not linked (also for null).
    int IndexOfComponent(const TComponent *component) const;
    bool HasComponent(const TComponent *component) const
    {
        return component && IndexOfComponent(component) >= 0;
    }
    /// Nothing for null or a component already linked; otherwise a new item links it.
    void AddComponent(TComponent *component);
    void InsertComponent(int index, TComponent *component);
    /// Deletes the component's item; answers its former index, or -1.
    int RemoveComponent(TComponent *component);
    /// Deletes, from the end, the items whose component is gone.
    void DropEmptyLinks();
    /// Appends every linked component to list (skipping those already in it when unique).
    void CollectComponents(QList<TComponent *> &list, bool unique) const;
    /// The components of the root of the component class that have a name and pass CanLink, in
    /// the root's order (none without a root or class).
    QList<TComponent *> GetCandidates();
    /// Whether the component may be linked: here, any component but the collection's owner.
    virtual bool CanLink(TComponent *component);

    // ---- Captions for the dialog that picks and orders the links
    /// The published string property that names a component ("Name") and the one that titles
    /// it ("Title"); with CaptionsByName set, captions come from the name property.
    QString NameProp() const { return m_nameProp; }
    void SetNameProp(const QString &value) { m_nameProp = value; }
    QString TitleProp() const { return m_titleProp; }
    void SetTitleProp(const QString &value) { m_titleProp = value; }
    bool CaptionsByName() const { return m_captionsByName; }
    void SetCaptionsByName(bool value) { m_captionsByName = value; }
    /// "Unknown" for null; otherwise the string property named by the name or title property,
    /// or the component's Name when it has no such property.
    QString ComponentCaption(TComponent *component) const;
    /// The candidate list (caption, component as object) refilled in one update: by
    /// OnGetCandidates when set, else from GetCandidates.
    TStrings *GetCandidateCaptions();
    /// The linked list refilled with the caption and component of every item in order (an
    /// empty link as "Unknown"); GetLinkedNames takes the captions from the name property.
    TStrings *GetLinkedCaptions();
    TStrings *GetLinkedNames();
    TStringList *CandidateList() const { return m_candidateList.get(); }
    TStringList *LinkedList() const { return m_linkedList.get(); }
    void ClearLinkCaptionLists();
    /// The links become, in one update, the components that are the objects of the linked list.
    void ApplyLinkedList();
    /// The captions of the linked components joined by ";".
    QString GetDisplayText() const;
    /// Frees every linked component, last first (each takes its link with it).
    void FreeComponents();
    /// The first linked component whose title caption equals text in any case; null when none.
    TComponent *FindByTitle(const QString &text) const;

    /// Told of the component of every link that is deleted or extracted (not while the
    /// collection itself is being freed).
    std::function<void(TComponent *component)> OnDeleteLink;
    /// Fills the candidate list in place of the root's components.
    std::function<void(TStrings *candidates)> OnGetCandidates;

    /// Used by the links: the linked component changed from old to value.
    void LinkChanged(TComponent *old, TComponent *value);

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override;

private:
    friend class TLinkNexus;
    void Unwatch(TComponent *component);

    QString CaptionFromProp(TComponent *component, const QString &prop) const;
    void FillLinkedList(bool byName);

    TComponent *m_root;
    TClass m_componentClass;
    std::unique_ptr<TLinkNexus> m_nexus;
    std::unique_ptr<TStringList> m_candidateList;
    std::unique_ptr<TStringList> m_linkedList;
    QString m_nameProp = QStringLiteral("Name");
    QString m_titleProp = QStringLiteral("Title");
    bool m_captionsByName = false;
    TCollectionItem *m_deletedItem = nullptr; // told at its deletion, not again at extraction
};

/// Links to nodes of the owner's bus (not the owner itself).
class TNodeCollection : public TLinkCollection {
    LV_CLASS(TNodeCollection)

public:
    /// Rooted at the owner's bus (BusOfComponent).
    explicit TNodeCollection(TComponent *owner = nullptr);
    /// Copies the links only from a collection with the same root: links never cross buses.
    void Assign(TPersistent *source) override;
    /// A node other than the owner.
    bool CanLink(TComponent *component) override;
    /// The owner's bus.
    TComponent *Root() const override;

private:
    TComponent *m_ownerComponent;
};

/// Links to tasks a user may see: not hidden, not the owning object, viewable.
class TTaskCollection : public TLinkCollection {
    LV_CLASS(TTaskCollection)

public:
    /// owner may be null; the root is the owner's bus until SetRoot points it elsewhere.
    explicit TTaskCollection(TProtected *owner = nullptr);
    void Assign(TPersistent *source) override;
    bool CanLink(TComponent *component) override;
    /// The root set, else the owner's bus.
    TComponent *Root() const override;
    /// Drops the links to freed tasks, then adds every linked task with its chained tasks.
    void CollectTasks(QList<TProTask *> &list);
    TProtected *OwnerObject() const { return m_ownerObject; }

private:
    TProtected *m_ownerObject;
};

/// Adds task and the tasks it chains (each once) to list.
void AddTaskWithChained(TProTask *task, QList<TProTask *> &list);
/// Adds the task of every writable task-valued published property of object, with its chained
/// tasks (each once), to list.
void CollectPropertyTasks(const TObject *object, QList<TProTask *> &list);

/// Registers the link collection classes for streaming.
void RegisterLinkCollectionClasses();
