#pragma once
// The marked rows of a data set. TMySelector keeps the bookmarks of the marked rows in record
// order (by the data set's bookmark comparison, which also orders rows outside the fetched
// window), answers quickly whether a row is marked (binary search with a one-entry cache),
// can be inverted (the list then names the unmarked rows) and marks ranges from the keyboard
// around an anchor row. TRowSelector is the data node's selector: its changes become the node's
// selection notice.

#include <QByteArray>
#include <QHash>
#include <QList>

class TDataSet;
class TDataNode;

class TMySelector {
public:
    TMySelector() = default;
    virtual ~TMySelector() = default;
    TMySelector(const TMySelector &) = delete;
    TMySelector &operator=(const TMySelector &) = delete;

    /// The data set the bookmarks belong to (not owned).
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    /// A data set is set and open.
    bool HasOpenDataSet() const;

    /// The data set's bookmark comparison when it is open, else 0.
    int CompareKeys(const QByteArray &a, const QByteArray &b) const;
    /// The bookmark of the current row when the data set is open and has rows, else empty.
    QByteArray CurrentKey() const;
    /// True when the key is in the list; Index is its position or where it would go.
    bool FindKey(const QByteArray &key, int &index) const;
    /// The row is marked: in the list, or (inverted) not in it.
    bool IsSelected(const QByteArray &key) const;
    /// The current row's key is in the list (the inversion is not applied).
    bool IsCurrentInList() const;
    /// Puts the current row's key into the list (true) or takes it out (false).
    void SelectCurrent(bool value);
    void ToggleCurrent();

    int Count() const { return int(m_keys.size()); }
    QByteArray Keys(int index) const { return m_keys.at(index); }
    const QList<QByteArray> &KeyList() const { return m_keys; }
    void GetKeys(QList<QByteArray> &list) const { list = m_keys; }
    bool Inverted() const { return m_inverted; }
    bool HasAnchor() const { return m_hasAnchor; }
    QByteArray Anchor() const { return m_anchor; }

    /// Inversion off, anchor dropped, every key removed.
    void Clear();
    /// With an open data set and keys, flips the inversion; otherwise the inversion goes off.
    void Invert();
    /// Drops the keys whose rows are gone (the data set leaves editing first); true when any
    /// was dropped.
    bool RemoveInvalidKeys();
    /// Puts the list in record order again (the rows were read again and may stand in another
    /// order now); true when a key moved.
    bool SortKeys();
    /// Puts each key found in `moved` in the place of its new key (the data set read its rows
    /// again and they were found anew); the list is put in record order again. True when a
    /// key changed.
    bool MoveKeys(const QHash<QByteArray, QByteArray> &moved);
    /// The key a key moved to (through every move since the list was cleared); the key itself
    /// when it did not move. Lists of marks kept elsewhere follow their rows with it.
    QByteArray MovedKey(const QByteArray &key) const { return m_moved.value(key, key); }

    // Marking with the mouse and the keyboard.
    /// A plain click: anchor dropped, inversion off, the current row toggled.
    void ClickRow();
    /// With the flag and no keys, the current row is selected.
    void SelectIfEmpty(bool flag);
    /// Before the cursor moves one row (+1 down, -1 up): starts a range at the current row, or
    /// unmarks the current row when the move goes back towards the anchor.
    void RangeStep(int direction);
    /// After the move: the row reached is toggled while the range grows.
    void RangeContinue();

protected:
    /// Called after the key list changed (while the data set is open) and after Invert.
    virtual void Changed() {}

private:
    void ListChanged();
    void InsertKey(int index, const QByteArray &key);
    void DeleteKey(int index);

    TDataSet *m_dataSet = nullptr;
    QList<QByteArray> m_keys;
    QHash<QByteArray, QByteArray> m_moved; // old key -> the key it has now
    bool m_inverted = false;
    QByteArray m_anchor;
    bool m_hasAnchor = false;
    bool m_extending = false;
    // The last key looked up.
    mutable QByteArray m_cacheKey;
    mutable int m_cacheIndex = -1;
    mutable bool m_cacheFound = false;
};

/// The row selector of a data node: a change announces the node's selection.
class TRowSelector : public TMySelector {
public:
    explicit TRowSelector(TDataNode *node) : m_node(node) {}
    TDataNode *Node() const { return m_node; }

protected:
    void Changed() override;

private:
    TDataNode *m_node;
};
