#pragma once
// The agile node: a data node whose records are the nodes of a folder (or of a data node), so
// that the views can browse, relabel and clear a folder like a table. Each bus has two of them
// (TDatabus::GetAgileNodeA and GetAgileNodeB), which the data views use for the node lists
// of their two sides. A row names its node by a handle from the program's handle table, never
// by address: a stale or forged value, or a node of another bus, lists nothing.

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/client_dataset.h"

class TBitmap;

/// The in-memory list behind an agile node: "Name" (string 127, required, labelled "Folders",
/// width 32) and the hidden "Node" (integer, required), persistent fields, no change log.
class TAgileTable : public TClientDataSet {
    LV_CLASS(TAgileTable)

public:
    explicit TAgileTable(TComponent *owner = nullptr);
    TField *NameField() const { return m_name; }
    TField *NodeField() const { return m_node; }

private:
    TField *m_name = nullptr;
    TField *m_node = nullptr;
};

/// The extension of an agile node's "Name" column: it looks like the listed nodes' fields
/// (the ChildField style of the node's style) and keeps no identity of its own.
class TAgileStrProxy : public TStrExt {
    LV_CLASS(TAgileStrProxy)

public:
    explicit TAgileStrProxy(TComponent *owner) : TStrExt(owner) {}
    TFieldStyle *GetStyle() const override;
    void NewGUID() override {}
};

/// Whether data cards may be made from node: its DataCardRoot right and its bus's DataCard
/// right; an agile node answers for the node its current row lists.
bool NodeTakesDataCards(const TProtoNode *node);

class TAgileNode : public TDataNode {
    LV_CLASS(TAgileNode)

public:
    /// Clears the Setup, Insert, ChangeBooks and ChangeGuide rights, makes the list and its two
    /// extensions ("Name" the label field and the only key field). Not in the bus's node list.
    explicit TAgileNode(TComponent *owner);
    ~TAgileNode() override;

    /// The folder or data node whose children are listed, or null.
    TProtoNode *Container() const { return m_container; }
    /// Lists the visible children of node (an invisible child's own visible children in its
    /// place), opening the list when closed; nothing when node is listed already and no refill
    /// is due.
    void SetContainer(TProtoNode *node);
    /// Rebuilds the rows from the container and goes to the first one.
    void Refill();
    /// The rows are rebuilt at the next SetContainer.
    void MarkForRefill() { m_refill = true; }
    bool RefillDue() const { return m_refill; }
    /// The node the current row lists; null without rows (or for a handle that finds no node
    /// of this bus).
    TProtoNode *GetListedNode() const;
    /// Moves to the row of node unless the current row lists it already.
    void LocateNode(TProtoNode *node);
    /// The picture of the current row: the listed node's own (null without a listed node).
    TBitmap *GetGlyph() const;
    /// A list has no leaf picture of its own: its rows are nodes, each shown by its picture.
    TBitmap *GetLeafGlyph() const { return nullptr; }
    /// The list has rows.
    bool HasChildren() const { return IsOpen() && !IsEmpty(); }
    /// Data cards are the listed node's: its DataCardRoot right and its bus's DataCard right;
    /// false without a listed node.
    bool CanMakeDataCard() const;
    /// The node's label changed: its row takes the new label and a refill is marked (not
    /// while this node is renaming from a row of its own).
    void RenameListedRow(TProtoNode *node);
    /// The Name column's width goes to its extension's column style.
    void StoreColumnWidth();

    // ---- Overrides
    /// Opens the list when closed (no open tasks run).
    void Open() override;
    /// Rebuilds the rows between the refresh steps, keeping the record number when possible.
    void Requery() override;
    /// While not streaming: the container's style for a folder, a data node's ChildStyle;
    /// else the node's own.
    TNodeStyle *Style() const override;
    /// The listed node's tree path; without one the folder's.
    QString GetTreePath() const override;
    /// The Name column's text (the display label while closed).
    QString GetRecordLabel() override;
    /// The data node's deletion; then, also when it failed, a structure change is announced
    /// later when no node is listed any more, no row is left, or one row is left whose node has
    /// a master link.
    void DeleteRecords(bool confirmed) override;
    bool IsAgileNode() const override { return true; }
    bool IsFileDataSet() const override { return true; }
    bool CanChangeReadOnly() const override { return false; }
    bool CanSort() const override { return false; }
    bool IsCurrentRowOnly() const override { return false; }
    bool AnyFieldAcceptsDefault() override { return false; }
    bool AnyFieldEditable() override { return false; }
    QString GetMiniHelpFile() const override { return QString(); }
    QString GetQualifiedTableName() const override { return QString(); }
    /// The label field's name; the style's roster field is not consulted.
    QString GetRosterField() override { return GetLabelFieldName(); }
    QString GetRosterImageField() override { return QString(); }
    /// Agile nodes are not streamed with the bus.
    bool HasParent() const override { return true; }
    void Notification(TComponent *component, TOperation operation) override;

private:
    TAgileTable *Table() const;
    /// Hooks (on) or unhooks the list's post, delete and scroll events.
    void HookListEvents(bool on);
    /// AfterPost: an edited row relabels its node.
    void RenameFromRow();
    /// BeforeDelete: remembers the listed node; refuses when it may not be removed.
    void CheckNodeDelete();
    /// AfterDelete: the other agile list drops the node's row, the bus hears of the deletion
    /// and the node goes with its subtree.
    void DeleteNodeAfterRow();
    /// AfterScroll: the head bar follows the row.
    void AnnounceHeadBar();
    /// Deletes the row of node without the delete handlers (the first list deleted it).
    void DropRowOf(TProtoNode *node);
    void SetDeleting(TProtoNode *node);

    TProtoNode *m_container = nullptr;
    TProtoNode *m_deleting = nullptr;
    bool m_refill = false;
};

/// A data node that is not an agile node.
bool IsPlainDataNode(const TProtoNode *node);

/// Registers the agile node's classes for streaming.
void RegisterAgileNodeClasses();
