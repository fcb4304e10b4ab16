#pragma once
// What the views keep for a data node: which node of a bus the views last selected; the row
// marks (the node's own row selector and select-all mode) and the grid settings by grid name
// (in the node's style, so they go with the bus) are reached from here. The model's bus has no
// selected node of the views yet; until it has, the views keep it here for the life of the
// node (a node's entry goes when the node is freed).

#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/settings/settings.h"
#include "platform/db/dataset.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>

class TDataNode;
class TDatabus;
class TNodeViewState;

/// The view state of one data node.
class TNodeViewState {
public:
    explicit TNodeViewState(TDataNode *node);
    ~TNodeViewState();

    TDataNode *Node() const { return m_node; }
    /// The node's row selector.
    TRowSelector &Selector() const;
    /// The grid setup of a grid by its name ("Default" for an empty name) in the node's style,
    /// added when missing.
    TGridSetup *GridSetup(const QString &gridName);

    // Row marks of the node.
    bool HasMarkedRows() const;
    bool AllSelected() const;
    bool CanSelectAll() const;
    bool HasSelectedRows() const;
    bool SingleSelected() const;
    bool MultiSelected() const;
    void SelectAllRows();
    /// Clears every mark, the anchor, the inversion and select-all mode; tells the bus (code 35)
    /// when anything changed.
    void UnselectAllRows();
    /// Tells the grids and the bus that the marks changed.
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
