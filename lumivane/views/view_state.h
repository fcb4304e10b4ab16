#pragma once
// What the views keep for a data node: the row marks (TMySelector with the select-all mode)
// and which node of a bus the views last selected; the grid settings by grid name are reached
// from here and live in the node's style, so they go with the bus. The model's node has no row
// selector or selected node yet; until it has, the views keep them here for the life of the
// node (a node's entry goes when the node is freed, and nothing else here is stored with the
// bus).

#include "lumivane/model/settings.h"
#include "platform/db/dataset.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>

class TDataNode;
class TDatabus;
class TNodeViewState;

/// The row marks of a node: a sorted list of record bookmarks, an anchor for range marking and
/// an inversion flag.
class TMySelector {
public:
    explicit TMySelector(TNodeViewState *owner) : m_owner(owner) {}

    /// The bookmark is in the marks (not in them when the selector is inverted).
    bool IsSelected(const QByteArray &bookmark) const;
    bool IsCurrentMarked() const;
    int MarkCount() const { return int(m_marks.size()); }
    const QList<QByteArray> &Marks() const { return m_marks; }
    void ToggleCurrent();
    void Toggle(const QByteArray &bookmark);
    /// With the flag and no marks, marks the current record.
    void MarkCurrentIfNone(bool flag);
    /// Clears anchor and inversion, toggles the current record.
    void ResetAndToggle();
    /// Range marking by keys: direction -1 (up) or +1 (down).
    void ExtendBegin(int direction);
    void ExtendEnd();
    /// Clears marks, anchor and inversion; true when anything was marked.
    bool Clear();
    QByteArray Anchor() const { return m_anchor; }
    bool Inverted() const { return m_inverted; }

private:
    QByteArray CurrentKey() const;
    TDataSet *DataSet() const;
    TNodeViewState *m_owner;
    QList<QByteArray> m_marks; // sorted
    QByteArray m_anchor;
    bool m_inverted = false;
    bool m_skipEnd = false;
};

/// The view state of one data node.
class TNodeViewState {
public:
    explicit TNodeViewState(TDataNode *node);
    ~TNodeViewState();

    TDataNode *Node() const { return m_node; }
    TMySelector &Selector() { return m_selector; }
    /// The grid setup of a grid by its name ("Default" for an empty name) in the node's style,
    /// added when missing.
    TGridSetup *GridSetup(const QString &gridName);

    // Row marks of the node.
    bool HasMarkedRows() const;
    bool AllSelected() const { return m_allSelected; }
    bool CanSelectAll() const;
    bool HasSelectedRows() const;
    bool SingleSelected() const;
    /// More than one row is selected (marks or select-all mode over more than one record).
    bool MultiSelected() const;
    void SelectAllRows();
    /// Clears every mark, the anchor, the inversion and select-all mode; tells the bus (code 35)
    /// when anything changed.
    void UnselectAllRows();
    /// Leaves select-all mode, keeping the marks.
    void LeaveSelectAll();
    void MarksChanged();
    /// The field the views last made current (stands in for the bus's current field); when it
    /// is not a field of the node's data set, its first visible field; null when none.
    TField *CurrentField() const;
    void SetCurrentField(TField *field) { m_currentField = field; }
    /// What follows a quick search of the node (stand in for the locator of the node's style):
    /// after a failed search 0 nothing, 1 prompt, 2 insert, 3 edit; after a found record
    /// 0 nothing, 1 do it, 2 apply, 3 edit, 4 expand, 5 expand and insert.
    int LocatorFailAction = 0;
    int LocatorFoundAction = 0;

private:
    TField *m_currentField = nullptr;
    TDataNode *m_node;
    TMySelector m_selector{this};
    bool m_allSelected = false;
};

/// The view state of the node, made on first use; null for null. The entry is dropped when the
/// node is freed.
TNodeViewState *ViewStateOf(TDataNode *node);
/// The node of the bus the views selected last (null when none, or when it was freed).
TDataNode *ViewSelectedNode(TDatabus *bus);
void SetViewSelectedNode(TDatabus *bus, TDataNode *node);
/// The data node that owns the data set, or null.
TDataNode *GetOwningDataNode(TDataSet *dataSet);
/// Lets tasks reach the row marks and the selected node the views keep (see TTaskViewHooks).
void InstallTaskViewHooks();
