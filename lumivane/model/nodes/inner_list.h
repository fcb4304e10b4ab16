#pragma once
// Plain component lists of a bus and its nodes: the members in order, not owned, each dropped
// from the list when it is freed. TNodeList holds nodes and TTaskList tasks; the list gives its
// members as nodes, data nodes, tasks or field extensions (asking for a member of another class
// is an invalid typecast) and their names with their objects.

#include "platform/classes/persistent.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QList>
#include <QString>
#include <memory>

class TComponent;
class TDataNode;
class TField;
class TFieldExt;
class TInnerNexus;
class TProTask;
class TProtoNode;

LV_DECLARE_EXCEPTION(EInvalidCast, Exception);

/// How a list learns that a member is freed: by watching each member, or from its owner. The
/// bus owns its nodes and tasks and hears of each one freed through its own notification: its
/// lists are kept by it, so that a bus of many nodes does not make every node a free
/// notification partner of one list.
enum TInnerListKeeping { ilkWatched, ilkByOwner };

class TInnerList : public TPersistent {
    LV_CLASS(TInnerList)

public:
    explicit TInnerList(TInnerListKeeping keeping = ilkWatched);
    ~TInnerList() override;
    TInnerList(const TInnerList &) = delete;
    TInnerList &operator=(const TInnerList &) = delete;

    virtual int Count() const = 0;
    bool IsEmpty() const { return Count() == 0; }
    /// The member at index (null outside the list).
    virtual TComponent *ComponentAt(int index) const = 0;

    /// The member as a field extension, a node or a task; a member of another class raises
    /// EInvalidCast.
    TFieldExt *GetFieldExt(int index) const;
    TProtoNode *GetNode(int index) const;
    TProTask *GetTask(int index) const;
    /// The node as a data node; null when it is a folder.
    TDataNode *GetDataNode(int index) const;
    /// The first member as a node; null for an empty list.
    TProtoNode *FirstNode() const;
    /// The data set field of the field extension at index (null when it has none) and its name.
    TField *GetField(int index) const;
    QString GetFieldName(int index) const;
    /// Adds every member's name with its object; true when anything was added.
    bool FillNames(TStrings &list) const;
    /// The members' names with their objects, made anew on every read.
    TStrings *Strings() const;

protected:
    /// Members of a watched list are watched so that a freed one leaves the list; the owner of
    /// a list it keeps removes them itself.
    bool Watching() const { return m_nexus != nullptr; }
    void Watch(TComponent *component);
    void Unwatch(TComponent *component);
    /// A watched member is being freed.
    virtual void Dropped(TComponent *component) = 0;

private:
    friend class TInnerNexus;
    std::unique_ptr<TInnerNexus> m_nexus;
    mutable std::unique_ptr<TStringList> m_strings;
};

/// An inner list of members of class T, read as a plain list.
template <class T>
class TInnerListOf : public TInnerList {
public:
    explicit TInnerListOf(TInnerListKeeping keeping = ilkWatched) : TInnerList(keeping) {}
    ~TInnerListOf() override { clear(); }

    int Count() const override { return int(m_list.size()); }
    TComponent *ComponentAt(int index) const override
    {
        return index >= 0 && index < m_list.size() ? m_list.at(index) : nullptr;
    }
    const QList<T *> &List() const { return m_list; }
    operator const QList<T *> &() const { return m_list; }

    // The list operations the owners use.
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    T *at(qsizetype i) const { return m_list.at(i); }
    T *operator[](qsizetype i) const { return m_list.at(i); }
    auto begin() const { return m_list.cbegin(); }
    auto end() const { return m_list.cend(); }
    bool contains(const T *item) const { return m_list.contains(const_cast<T *>(item)); }
    qsizetype indexOf(const T *item) const { return m_list.indexOf(const_cast<T *>(item)); }
    qsizetype lastIndexOf(const T *item) const { return m_list.lastIndexOf(const_cast<T *>(item)); }
    void append(T *item)
    {
        if (!item) return;
        m_list.append(item);
        Watch(item);
    }
    void removeAt(qsizetype i)
    {
        T *item = m_list.takeAt(i);
        if (Watching() && !m_list.contains(item)) Unwatch(item);
    }
    void move(qsizetype from, qsizetype to) { m_list.move(from, to); }
    void clear()
    {
        const QList<T *> items = m_list;
        m_list.clear();
        if (Watching())
            for (T *item : items) Unwatch(item);
    }
    /// Removes every entry of the component; answers how many there were.
    qsizetype removeAll(const TComponent *component)
    {
        qsizetype removed = 0;
        for (qsizetype i = m_list.size() - 1; i >= 0; --i)
            if (static_cast<const TComponent *>(m_list.at(i)) == component) {
                m_list.removeAt(i);
                ++removed;
            }
        return removed;
    }

protected:
    void Dropped(TComponent *component) override { removeAll(component); }

private:
    QList<T *> m_list;
};

class TNodeList : public TInnerListOf<TProtoNode> {
    LV_CLASS(TNodeList)

public:
    explicit TNodeList(TInnerListKeeping keeping = ilkWatched);
    ~TNodeList() override;
};

class TTaskList : public TInnerListOf<TProTask> {
    LV_CLASS(TTaskList)

public:
    explicit TTaskList(TInnerListKeeping keeping = ilkWatched);
    ~TTaskList() override;
};
