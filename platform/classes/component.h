#pragma once

// TComponent: an object with an owner, a name unique within that owner, owned components freed
// with it, free notifications and a state that tells loading, writing and destroying apart.
// It does not derive from QObject, so a QWidget subclass may also be a TComponent (its owner is
// then independent of its Qt parent).

#include "platform/classes/persistent.h"
#include "platform/rtl/exceptions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class TComponent;

LV_DECLARE_EXCEPTION(EComponentError, Exception);

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

enum TComponentStyleItem { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = TSet<TComponentStyleItem>;

using TGetChildProc = std::function<void(TComponent *child)>;

// A component name as a hash key: names compare and hash without regard to case, and no
// folded copy is made to look one up.
struct TComponentNameKey {
    QString Name;
};
inline bool operator==(const TComponentNameKey &a, const TComponentNameKey &b)
{
    return a.Name.compare(b.Name, Qt::CaseInsensitive) == 0;
}
size_t qHash(const TComponentNameKey &key, size_t seed = 0);

class TComponent : public TPersistent {
    LV_CLASS(TComponent)

public:
    // Inserts the component into owner's list (owner may be null).
    explicit TComponent(TComponent *owner);
    // Notifies free-notification partners, frees the owned components (last first) and leaves
    // the owner. A descendant whose Notification must see its owned components leave calls
    // DestroyComponents() in its own destructor.
    ~TComponent() override;

    const QString &Name() const { return m_name; }
    // Throws EComponentError "'%s' is not a valid component name" or
    // "A component named %s already exists" (names compare without regard to case).
    void SetName(const QString &name);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    TComponent *Owner() const { return m_owner; }
    int ComponentCount() const { return int(m_components.size()); }
    // Throws EListError "List index out of bounds (%d)".
    TComponent *Components(int index) const;
    const QList<TComponent *> &ComponentList() const { return m_components; }
    // Position in the owner's list, -1 without an owner.
    int ComponentIndex() const;
    void SetComponentIndex(int index);
    // The owned component of that name (any case); null for an empty or unknown name.
    TComponent *FindComponent(const QString &name) const;
    void InsertComponent(TComponent *component);
    void RemoveComponent(TComponent *component);
    // Frees all owned components, the last first.
    void DestroyComponents();
    // Marks this component and everything it owns as being destroyed.
    void Destroying();

    // Asks to be told (Notification with opRemove) when component is destroyed; mutual.
    void FreeNotification(TComponent *component);
    void RemoveFreeNotification(TComponent *component);

    TComponentState ComponentState() const { return m_state; }
    bool InState(TComponentStateItem item) const { return m_state.Contains(item); }
    // Sets or clears csDesigning here and in every owned component.
    void SetDesigning(bool value, bool setChildren = true);
    void SetInline(bool value);
    TComponentStyle ComponentStyle() const { return m_style; }
    void SetSubComponent(bool value);
    // Design-time position of a non-visual component (streamed as hidden Left and Top).
    qint32 DesignInfo() const { return m_designInfo; }
    void SetDesignInfo(qint32 value) { m_designInfo = value; }

    QString GetNamePath() const override;

    // Streaming hooks. GetChildren hands out, in order, the components streamed as children
    // of this one (root is the root being written); the default streams none.
    virtual void GetChildren(const TGetChildProc &proc, TComponent *root);
    // The owner of children read into this component; null means the root.
    virtual TComponent *GetChildOwner();
    // The parent of children read into this component; the default is this component.
    virtual TComponent *GetChildParent();
    virtual TComponent *GetParentComponent() const { return nullptr; }
    virtual bool HasParent() const { return false; }
    virtual void SetParentComponent(TComponent *) {}
    // Moves a child read with an explicit position.
    virtual void SetChildOrder(TComponent *, int) {}
    // Whether a stream read into this root may construct instances of cls; the default
    // accepts every registered class.
    virtual bool AcceptsStreamClass(TClass cls) const;
    // Called after the whole tree is read and references are resolved; the default clears
    // csLoading.
    virtual void Loaded();
    virtual void ReadState(TReader *reader);
    virtual void WriteState(TWriter *writer);

    // Called when a component is inserted into or removed from this one's owner tree, or when a
    // free-notification partner is destroyed. The default forwards a removal to the owned
    // components, and an insert to those that listen to inserts or own one that does.
    virtual void Notification(TComponent *component, TOperation operation);

    void DefineProperties(TFiler *filer) override;

protected:
    // Called before the name changes.
    virtual void ValidateRename(TComponent *component, const QString &curName,
                                const QString &newName);
    // Stores the new name (no checks).
    virtual void ChangeName(const QString &newName);
    virtual void ValidateInsert(TComponent *) {}
    virtual void ValidateContainer(TComponent *component);
    TPersistent *GetOwner() const override { return m_owner; }
    // A component whose Notification looks at opInsert calls this (in its constructor): an
    // insert is passed on only into owned subtrees that hold such a component, so that a
    // component added beside many others does not walk them all.
    void ListenToInserts();

private:
    friend class TReader;
    friend class TWriter;
    friend void SetComponentStateItem(TComponent *, TComponentStateItem, bool);
    void Insert(TComponent *component);
    void Remove(TComponent *component);
    void RemoveNotification(TComponent *component);
    void IndexName(TComponent *component, const QString &oldName, const QString &newName);
    // The subtree's count of insert listeners changed by delta: owners up the chain follow.
    void AddInsertListeners(int delta);

    TComponent *m_owner = nullptr;
    QString m_name;
    int m_tag = 0;
    QList<TComponent *> m_components;
    QHash<TComponentNameKey, TComponent *> m_byName; // names of owned components
    QList<TComponent *> m_freeNotifies;
    QList<TComponent *> m_listeningChildren; // owned components with insert listeners below
    int m_insertListeners = 0;               // listeners in this subtree, itself included
    bool m_listensToInserts = false;
    TComponentState m_state;
    TComponentStyle m_style = {csInheritable};
    qint32 m_designInfo = 0;
};

// Sets or clears a state item of a component (for readers, writers and designers).
void SetComponentStateItem(TComponent *component, TComponentStateItem item, bool on);

// Finds a component by a dotted name path from root ("Panel1.Button1"); a first element equal to
// the root's name, and an element "Owner" that names no component, stand for the root itself.
// Null when missing.
TComponent *FindNestedComponent(TComponent *root, const QString &namePath);
