// The rows of the data tree: the row objects, how rows are made from the bus, how they follow
// changes of the bus and its data sets, and the two data links through which the tree follows
// and drives the record grids.

#include "lumivane/views/data_tree.h"
#include "lumivane/views/data_tree_link.h"

#include "lumivane/views/tree_scopes.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/side_bar.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

namespace {

// Makes the tree's rows from bus nodes and records and keeps rows and data sets in step in both
// directions. A TRamification row stands for a node, a TTupleNode row for one record, found again
// by its bookmark. ExpandRows fills a row through FillFolder or FillRecords. LinkMaster and
// LinkDetail point the data sources at what the current row needs, and the data links report back
// to MasterDataChange and LinkActiveChanged. m_dataChangeLock keeps the tree from answering
// changes it causes itself, and RowGone clears kept row pointers as rows die.
TDataNode *DataNodeOf(TProtoNode *node)
{
    return node ? node->AsDataNode() : nullptr;
}

// Moves the data set to the bookmark when it is on another record.
void MoveTo(TDataSet *dataSet, const TBookmark &bookmark)
{
    // A row without a bookmark moves nothing. The data set is also left alone when it already
    // stands on the record, so its details are not made to follow for nothing.
    if (!dataSet || !dataSet->Active() || bookmark.isEmpty()) return;
    if (dataSet->BookmarkValid(bookmark) && dataSet->GetBookmark() != bookmark)
        dataSet->GotoBookmark(bookmark);
}

// The identity of the deferred status update.
void StatusUpdateIdentity() {}

// The nearest visible master of a node, else the bus's root folder: the node whose children
// the node's row stands among.
TProtoNode *VisibleMasterOf(TProtoNode *node)
{
    // Invisible masters are passed over because FillFolder gives them no row and hangs their
    // children one level higher.
    TProtoNode *master = node ? node->MasterNode() : nullptr;
    while (master && !master->IsRootFolder() && !master->Visible()) master = master->MasterNode();
    if (master && !master->IsRootFolder()) return master;
    TDatabus *bus = node ? node->GetNodeBus() : nullptr;
    return bus ? bus->RootFolder() : master;
}

// Null unless the data set is the one in use by an agile node that is not being destroyed.
TAgileNode *AgileNodeOf(TDataSet *dataSet)
{
    return dynamic_cast<TAgileNode *>(OwningDataNode(dataSet));
}

} // namespace

// ---- model helpers -------------------------------------------------------------------------------

QString RecordLabelOf(TDataNode *node)
{
    TDataSet *ds = node ? node->DataSet() : nullptr;
    // A record is labelled as its node labels it: by the node's display format, else by its
    // label field.
    if (ds && ds->Active() && !ds->IsEmpty()) return node->GetRecordLabel();
    // A closed or empty data set has no record to name, so the node's own label stands in.
    return node ? node->DisplayLabel() : QString();
}

// Without a task, or with a null result, the record may expand. NodeIsTerminal takes the opposite
// default, so a node without tasks shows all its records and lets them open.
bool NodeExpandTest(TDataNode *node)
{
    TProTask *task = node ? node->TaskEvent(nteOnExpandTest) : nullptr;
    if (!task) return true;
    const Variant result = node->TaskResultOr(task, Variant(true));
    return result.IsNull() || result.AsBoolean();
}

bool NodeIsTerminal(TProtoNode *node)
{
    TProTask *task = node ? node->TaskEvent(nteOnTerminalTest) : nullptr;
    if (!task) return false;
    const Variant result = node->TaskResultOr(task, Variant(false));
    return !result.IsNull() && result.AsBoolean();
}

// The tree holds a row for the node's current record only, added as the record is reached,
// rather than a row for each record.
bool FetchesByRecord(TProtoNode *node)
{
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    return data && data->Style() && data->Style()->Tree()->Fetch() == fchRecord;
}

bool NodeCanExpand(TProtoNode *node)
{
    if (!node || !node->HasChildNodes()) return false;
    // A data node must be open and hold data, which is why FillRecords opens it before asking.
    if (TDataNode *data = node->AsDataNode()) return data->IsOpen() && data->HasData();
    return true;
}

TDataNode *OwningDataNode(TDataSet *dataSet)
{
    if (!dataSet) return nullptr;
    auto *node = dynamic_cast<TDataNode *>(dataSet->Owner());
    // The owner counts only while it still uses this data set and is not being destroyed.
    return node && node->DataSet() == dataSet && !node->InState(csDestroying) ? node : nullptr;
}

// ---- the data links ------------------------------------------------------------------------------

void TTreeDataLink::ActiveChanged()
{
    if (m_tree) m_tree->LinkActiveChanged(this);
}

void TTreeDataLink::RecordChanged(TField *)
{
    // Only the master link moves the current row. A record change in the detail leaves the
    // selection where it is.
    if (m_tree && m_master) m_tree->MasterDataChange();
}

// ---- row objects ---------------------------------------------------------------------------------

TProtoBundle::~TProtoBundle()
{
    // The bundle tells the tree as it goes, so pointers kept to its row are cleared. A bundle that
    // never got a row has nothing to report.
    if (Tree && Row) Tree->RowGone(Row);
}

// Lists the data rows above this one, outermost first, without the row itself or the root. Callers
// move data sets in this order because details follow their masters.
QList<TPolylineNode *> TProtoBundle::DataAncestors() const
{
    QList<TPolylineNode *> list;
    if (!Row) return list;
    for (TPolylineNode *a = Row->Parent(); a && a->Parent(); a = a->Parent())
        if (DataNodeOf(a->BusObject)) list.prepend(a);
    return list;
}

void TProtoBundle::Refresh()
{
    const QList<TPolylineNode *> ancestors = DataAncestors();
    for (TPolylineNode *a : ancestors) {
        // Rows positioned by the last refresh are skipped. After A, B a refresh with A, C moves
        // only the data set of C.
        if (Tree->PositionedRows.contains(a)) continue;
        if (TDataNode *node = DataNodeOf(a->BusObject)) MoveTo(node->DataSet(), a->Bookmark);
    }
    Tree->PositionedRows = ancestors;
}

void TProtoBundle::ClearRows()
{
    if (HasRows()) Row->ClearChildren();
}

void TProtoBundle::RefreshRows()
{
    if (!HasRows()) return;
    Tree->BeginCamouflage();
    // Read before the rows are cleared, since it decides whether the refilled row opens again. If
    // refilling gives no rows, the row stays closed.
    const bool wasExpanded = Row->Expanded();
    {
        TOnFailure end([&] { Tree->EndCamouflage(); });
        TStateScope refreshing(Tree, tsRefreshing);
        ClearRows();
        ExpandRows();
        {
            TStateScope expanding(Tree, tsExpandingRecords);
            if (wasExpanded && HasRows()) Row->SetExpanded(true);
        }
    }
    Tree->EndCamouflage();
}

void TProtoBundle::Rename(const QString &caption)
{
    if (!Row || Row->Text() == caption) return;
    // The history keeps paths made of captions, so the old path must be read before the text
    // changes. Its entries below this row are then given the new prefix.
    const QString oldPath = Row->GetPath(false);
    Row->SetText(caption);
    const QString newPath = Row->GetPath(false);
    Tree->History.RenamePrefix(oldPath, newPath);
}

void TRamification::ExpandRows()
{
    TProtoNode *node = Row ? Row->BusObject : nullptr;
    if (!node) return;
    // A filled row is left as it is, except when rows come record by record: there the record
    // reached since may still need its row.
    if (HasRows() && !FetchesByRecord(node)) return;
    if (dynamic_cast<TFolder *>(node)) {
        if (!HasRows()) Tree->FillFolder(node, Row);
    } else if (TDataNode *data = node->AsDataNode())
        Tree->FillRecords(data, Row);
}

void TRamification::UpdateCaption()
{
    if (Row && Row->BusObject) Rename(Row->BusObject->DisplayLabel());
}

void TTupleNode::Refresh()
{
    // The masters are positioned first, then this row's own record. Only then is the caption
    // updated, because it is read from the data set's current record.
    TProtoBundle::Refresh();
    if (TDataNode *node = DataNodeOf(Row ? Row->BusObject : nullptr))
        MoveTo(node->DataSet(), Row->Bookmark);
    UpdateCaption();
}

void TTupleNode::ExpandRows()
{
    TDataNode *node = DataNodeOf(Row ? Row->BusObject : nullptr);
    if (!node) return;
    const QList<TProtoNode *> visible = node->GetVisibleChildren();
    if (visible.isEmpty() || (HasRows() && !FetchesByRecord(node))) return;
    // The detail data sets follow their masters: put the masters on this row's records first.
    for (TPolylineNode *a : DataAncestors())
        if (TDataNode *master = DataNodeOf(a->BusObject)) MoveTo(master->DataSet(), a->Bookmark);
    MoveTo(node->DataSet(), Row->Bookmark);
    // A single data child gets no row of its own: its records go directly under this record. With
    // two visible children each gets a node row instead. NodeObject and RowDataNode count on the
    // same rule.
    if (visible.size() == 1 && visible.first()->AsDataNode())
        Tree->FillRecords(visible.first()->AsDataNode(), Row);
    else if (!HasRows())
        Tree->FillFolder(node, Row);
}

void TTupleNode::UpdateCaption()
{
    if (TDataNode *node = DataNodeOf(Row ? Row->BusObject : nullptr)) Rename(RecordLabelOf(node));
}

TProtoBundle *TDataTree::BundleOf(TPolylineNode *row)
{
    return row ? dynamic_cast<TProtoBundle *>(row->RowObject()) : nullptr;
}

// Called while a row is being deleted. A new member that holds on to a row needs a line here, or
// it would point to freed memory.
void TDataTree::RowGone(TPolylineNode *row)
{
    if (LastOpened == row) LastOpened = nullptr;
    if (CurrentRow == row) CurrentRow = nullptr;
    if (RememberedRow == row) RememberedRow = nullptr;
    if (SavedRow == row) SavedRow = nullptr;
    if (FoundRecordRow == row) FoundRecordRow = nullptr;
    if (TargetRow == row) TargetRow = nullptr;
    PositionedRows.removeAll(row);
}

// ---- making rows ---------------------------------------------------------------------------------

void TDataTree::InitRoot()
{
    // The root gets a bundle like other rows, so it can be filled in the same way. Without a bus
    // its BusObject is null and ExpandRows does nothing.
    auto *bundle = new TRamification(this);
    bundle->Row = Root();
    Root()->SetRowObject(bundle);
    Root()->BusObject = DataBus() ? DataBus()->RootFolder() : nullptr;
}

namespace {

TPolylineNode *AddRow(TDataTree *tree, TPolylineNode *parent, const QString &caption,
                      TProtoBundle *bundle, TProtoNode *busObject)
{
    const int index = tree->AddChildObject(parent->GetIndex(), caption, bundle);
    // No row was made, so nothing else holds the bundle and it is deleted here. Callers that use
    // the row must check for null.
    if (index <= 0) {
        delete bundle;
        return nullptr;
    }
    TPolylineNode *row = tree->Items(index);
    bundle->Row = row;
    row->BusObject = busObject;
    return row;
}

} // namespace

void TDataTree::FillFolder(TProtoNode *node, TPolylineNode *row)
{
    // The column is widened once for all the rows added, not once per row over all rows.
    TOutlineUpdate update(this);
    // An invisible child is replaced by its own children at the same place: A, an invisible node
    // with X and Y, then B give the rows A, X, Y, B.
    for (TProtoNode *child : node->Children()) {
        if (child->Visible())
            AddRow(this, row, child->DisplayLabel(), new TRamification(this), child);
        else
            FillFolder(child, row);
    }
}

// Caption, bookmark and expand test all belong to the data set's current record, so the caller
// must have moved it to the right one first.
void TDataTree::AddRecordRow(TDataNode *node, TPolylineNode *row)
{
    TPolylineNode *record = AddRow(this, row, RecordLabelOf(node), new TTupleNode(this), node);
    if (!record) return;
    record->Bookmark = node->DataSet()->GetBookmark();
    record->NoExpand = !NodeExpandTest(node);
}

void TDataTree::FillRecords(TDataNode *node, TPolylineNode *row)
{
    node->Open();
    if (!NodeCanExpand(node)) return;
    TDataSet *ds = node->DataSet();
    TOutlineUpdate update(this);
    if (FetchesByRecord(node)) {
        // At most one row is added here, for the current record, and only if it has none yet.
        if (!FindRecordRow(ds, row) && !NodeIsTerminal(node)) AddRecordRow(node, row);
        return;
    }
    // With controls disabled the walk through all records is not shown in the linked views, nor
    // does it drive the tree's own links.
    ds->DisableControls();
    const TBookmark bookmark = ds->GetBookmark();
    // Returns to the record the walk started on and enables the controls. It runs on both ways
    // out, after a failure and after a full walk.
    const auto back = [&] {
        if (ds->Active() && ds->BookmarkValid(bookmark)) ds->GotoBookmark(bookmark);
        ds->EnableControls();
    };
    {
        TOnFailure undo(back);
        ds->First();
        while (!ds->Eof()) {
            // The terminal test is asked again at every record, so single records can be left out.
            if (!NodeIsTerminal(node)) AddRecordRow(node, row);
            ds->Next();
        }
    }
    back();
}

// Looks among the direct children only and keeps the result in FoundRecordRow as well, which is
// null when nothing matches.
TPolylineNode *TDataTree::FindRecordRow(TDataSet *dataSet, TPolylineNode *row)
{
    FoundRecordRow = nullptr;
    if (!row || !row->HasItems() || !dataSet || !dataSet->Active()) return nullptr;
    if (TAgileNode *agile = AgileNodeOf(dataSet)) {
        // A node list's record is a node: its row is the sibling that shows that node. (The
        // list leaves out nodes without a label, so its record number may not match the row.)
        TProtoNode *listed = agile->GetListedNode();
        // A record row carries its node in BusObject too, so the kind of row is checked besides
        // the node.
        for (TPolylineNode *child : row->Children())
            if (listed && child->BusObject == listed &&
                dynamic_cast<TRamification *>(child->RowObject())) {
                FoundRecordRow = child;
                break;
            }
        return FoundRecordRow;
    }
    const TBookmark current = dataSet->GetBookmark();
    // Node rows have no bookmark and are passed over. The data set compares the bookmarks itself,
    // with 0 meaning the same record.
    for (TPolylineNode *child : row->Children())
        if (!child->Bookmark.isEmpty() &&
            dataSet->CompareBookmarks(child->Bookmark, current) == 0) {
            FoundRecordRow = child;
            break;
        }
    return FoundRecordRow;
}

int TDataTree::FindRecordRowIndex(TDataSet *dataSet, TPolylineNode *row)
{
    TPolylineNode *found = FindRecordRow(dataSet, row);
    return found ? found->GetIndex() : -1;
}

void TDataTree::RowsOfNode(TProtoNode *node, QList<TPolylineNode *> &rows)
{
    if (IsEmpty()) return;
    const int count = ItemCount();
    // Outline indexes run from 1 to the count. The rows are thus listed from top to bottom, an
    // outer row before any row nested in it.
    for (int i = 1; i <= count; ++i) {
        TPolylineNode *row = Items(i);
        if (row->BusObject == node && dynamic_cast<TRamification *>(row->RowObject()))
            rows.append(row);
    }
}

// A record row with exactly one visible child stands for that child, otherwise for its own node.
TProtoNode *TDataTree::NodeObject(TPolylineNode *node)
{
    if (!node) return nullptr;
    if (dynamic_cast<TTupleNode *>(node->RowObject()) && node->BusObject) {
        const QList<TProtoNode *> visible = node->BusObject->GetVisibleChildren();
        if (visible.size() == 1) return visible.first();
    }
    return node->BusObject;
}

TDataNode *TDataTree::RowDataNode(TPolylineNode *row)
{
    if (!row) return nullptr;
    TProtoNode *node = row->BusObject;
    if (dynamic_cast<TTupleNode *>(row->RowObject()) && node) {
        const QList<TProtoNode *> visible = node->GetVisibleChildren();
        if (visible.size() == 1) return visible.first()->AsDataNode();
        // With no visible child or several, a record row has no single data node to offer, unlike
        // in NodeObject, which falls back on the row's node.
        return nullptr;
    }
    return DataNodeOf(node);
}

// ---- following the bus ---------------------------------------------------------------------------

void TDataTree::RefreshNodeRows(TDataNode *node)
{
    // The narrowest refresh is chosen: the rows below the current one for the detail, the records
    // around it for the master, else the rows of that node wherever they stand.
    if (IsDetailDataSet(node))
        RefreshDetailRows();
    else if (IsMasterDataSet(node))
        RefreshCurrentRecords();
    else
        RefreshRowsOfNode(node);
}

void TDataTree::RebuildForNode(TDataNode *node)
{
    if (IsMasterDataSet(node)) {
        RefreshCurrentRecords();
    } else if (!IsDetailDataSet(node)) {
        // The node is neither master nor detail of the current row, so the whole outline is built
        // again.
        RebuildAroundCurrent();
    } else {
        TPolylineNode *current = GetCurrentItem();
        if (!current || !node->HasChildNodes() || !current->Parent()) return;
        const bool expanded = current->Expanded();
        current->Parent()->RefreshChildren();
        if (expanded) current->Expand();
    }
}

void TDataTree::RefreshDetailRows()
{
    TPolylineNode *current = GetCurrentItem();
    TProtoBundle *bundle = BundleOf(current);
    if (!bundle || !m_detailLink->Active() || IsDataChangeLocked()) return;
    TDataSet *ds = m_detailLink->DataSet();
    // While a record is being edited or inserted the rows stay as they are.
    if (!ds || ds->State() != dsBrowse) return;
    if (dynamic_cast<TTupleNode *>(bundle)) {
        TDataNode *node = DataNodeOf(current->BusObject);
        if (node && node->Foliage() && !node->Foliage()->Visible()) return;
    }
    // A row without children is left alone, since it has nothing out of date to replace.
    if (bundle->HasRows()) bundle->RefreshRows();
}

void TDataTree::RefreshCurrentRecords()
{
    TFormUpdateLock lock(this);
    // A top-level row has no parent row to refresh through, so the outline is rebuilt.
    if (IsTopLevel()) {
        RebuildAroundCurrent();
        return;
    }
    TDataSet *master = MasterDataSet();
    // Taken before the parent row is selected, because that links the master source to another
    // data set.
    const TBookmark bookmark = master && master->Active() ? master->GetBookmark() : TBookmark();
    if (!SelectParentRow()) return;
    TPolylineNode *current = GetCurrentItem();
    if (TProtoBundle *bundle = BundleOf(current)) bundle->RefreshRows();
    current = GetCurrentItem();
    if (current && current->Expanded()) {
        // In an expanded row the next index is its first child: for row 4 that is row 5. Selecting
        // it links the refreshed records as master again.
        const int next = current->GetIndex() + 1;
        if (next <= ItemCount()) {
            SetSelectedItem(next);
            // Asked again because the selection may have changed the source's data set. Moving it
            // to the old bookmark then lets the tree follow to that record's row.
            master = MasterDataSet();
            if (master && master->Active() && !bookmark.isEmpty() &&
                master->BookmarkValid(bookmark))
                master->GotoBookmark(bookmark);
        }
    }
}

void TDataTree::RefreshRowsOfNode(TProtoNode *node)
{
    QList<TPolylineNode *> rows;
    RowsOfNode(node, rows);
    if (rows.isEmpty()) return;
    if (RawRefresh()) {
        // Goes from the bottom up: a nested row is dealt with before an outer one, whose refresh
        // would delete it while it is still in the list.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (TProtoBundle *bundle = BundleOf(*it)) bundle->ClearRows();
        return;
    }
    TFormUpdateLock lock(this);
    // The current row may go with the refreshed rows: find it again by its path afterwards.
    TPolylineNode *current = GetCurrentItem();
    const QString path = current ? current->GetPath(false) : QString();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        TargetRow = *it;
        if (TProtoBundle *bundle = BundleOf(*it)) bundle->RefreshRows();
    }
    TargetRow = nullptr;
    if (path.isEmpty()) return;
    // Back to the row of that path, else the deepest row of it that still exists.
    TPolylineNode *row = Root();
    for (const QString &caption : path.split(QChar(1))) {
        TPolylineNode *found = nullptr;
        for (TPolylineNode *child : row->Children())
            if (child->Text() == caption) {
                found = child;
                break;
            }
        // The walk ends at the last caption still found: with the path A, B, C and B gone, A is
        // selected.
        if (!found) break;
        row = found;
    }
    if (row != Root() && row != GetSelectedNode()) SetSelectedItem(row->GetIndex());
}

void TDataTree::RebuildAroundCurrent()
{
    {
        // The refreshing state covers the clearing only and has ended when Build starts.
        TStateScope refreshing(this, tsRefreshing);
        ClearOutline();
    }
    Build();
}

// Chooses the following sibling, for the last row the first sibling, and for an only child the
// parent. Of three rows, position 1 gives way to 2, and position 2 to 0.
void TDataTree::SelectNextAfterGone(TPolylineNode *recordRow)
{
    TPolylineNode *parent = recordRow->Parent();
    TPolylineNode *next = parent;
    const auto &siblings = parent->Children();
    if (size_t(recordRow->Position() + 1) < siblings.size())
        next = siblings[size_t(recordRow->Position() + 1)];
    else if (siblings.size() > 1)
        next = siblings.front();
    // Selected before the deletion, so the current row is not the one about to go. The root itself
    // is not selected.
    if (next != Root()) SetSelectedItem(next->GetIndex());
    delete recordRow;
}

void TDataTree::RefreshRecordRows(TDataNode *node, bool fullChain)
{
    TStateScope refreshing(this, tsRefreshingRecords);
    TPolylineNode *current = GetCurrentItem();
    TProtoBundle *bundle = BundleOf(current);
    if (!bundle) return;
    QList<TPolylineNode *> rows = bundle->DataAncestors();
    // The current row is not among its own ancestors, so it is added when its children show the
    // changed node.
    if (IsDetailDataSet(node) && dynamic_cast<TTupleNode *>(bundle)) rows.append(current);
    if (rows.isEmpty()) return;
    // Ancestors are listed outermost first, so the last is the nearest record.
    if (!fullChain) rows = {rows.last()};
    for (TPolylineNode *row : rows) {
        TDataNode *data = DataNodeOf(row->BusObject);
        if (!data || !dynamic_cast<TTupleNode *>(row->RowObject())) continue;
        TDataSet *ds = data->DataSet();
        // The record behind the row is gone. The loop must stop here, because the remaining rows
        // lie under this one and are deleted with it.
        if (!ds || !ds->Active() || !ds->BookmarkValid(row->Bookmark)) {
            SelectNextAfterGone(row);
            break;
        }
        // The caption of the record as it is now.
        const TBookmark here = ds->GetBookmark();
        // The data set visits the row's record just to read its label and then returns, with the
        // controls disabled so that linked views do not follow.
        ds->DisableControls();
        ds->GotoBookmark(row->Bookmark);
        const QString label = RecordLabelOf(data);
        if (here != row->Bookmark && ds->BookmarkValid(here)) ds->GotoBookmark(here);
        ds->EnableControls();
        if (row->Text() != label) row->SetText(label);
    }
    UpdateStatus();
}

void TDataTree::RenameNodeRows(TProtoNode *node)
{
    QList<TPolylineNode *> rows;
    RowsOfNode(node, rows);
    for (TPolylineNode *row : rows) {
        if (row->Text() == node->DisplayLabel()) continue;
        if (TProtoBundle *bundle = BundleOf(row)) bundle->UpdateCaption();
        // Keeps UpdateStatus from recording a path, since a new caption is not a move.
        TStateScope renaming(this, tsRenaming);
        UpdateStatus();
    }
    if (!rows.isEmpty()) UpdateFolderBarButton(rows.first());
}

// Notes the row of the node's current record before a change. Refreshing, reopening or removing it
// later takes the pointer and empties it, so a remembered row is used once.
void TDataTree::RememberNodeRow(TDataNode *node)
{
    RememberedRow = nullptr;
    // When the master's record has no row, the current row does not stand for it.
    if (!RecordRowCurrent) return;
    TPolylineNode *current = GetCurrentItem();
    if (IsMasterDataSet(node))
        RememberedRow = current;
    else if (IsDetailDataSet(node))
        RememberedRow = FindRecordRow(node->DataSet(), current);
}

void TDataTree::RefreshRememberedRow()
{
    TPolylineNode *row = RememberedRow;
    RememberedRow = nullptr;
    TDataNode *node = DataNodeOf(row ? row->BusObject : nullptr);
    if (!node || !node->DataSet()->Active()) return;
    // Bookmark and caption are renewed together, so the row stands for the record the data set is
    // on now.
    row->Bookmark = node->DataSet()->GetBookmark();
    row->SetText(RecordLabelOf(node));
    if (row->Parent() == Root()) UpdateFolderBarButton(row);
}

void TDataTree::ReopenRememberedRow()
{
    TPolylineNode *row = RememberedRow;
    RememberedRow = nullptr;
    TDataNode *node = DataNodeOf(row ? row->BusObject : nullptr);
    if (!node || !row->Parent() || !node->DataSet()->Active()) return;
    // Adds a row for the current record beside the remembered one, which stays. For the master's
    // data set the tree then moves to the new row.
    AddRecordRow(node, row->Parent());
    if (IsMasterDataSet(node)) MasterDataChange();
}

void TDataTree::RemoveRememberedRow()
{
    TPolylineNode *row = RememberedRow;
    RememberedRow = nullptr;
    if (!row) return;
    // The button goes first, since the node must be read from the row before it is deleted.
    if (m_folderBar && row->Parent() == Root()) m_folderBar->RemoveNode(row->BusObject);
    delete row;
}

void TDataTree::SelectSibling(TProtoNode *node)
{
    if (IsEmpty()) return;
    TPolylineNode *current = GetCurrentItem();
    if (current && current->Parent()) SelectChildNode(current->Parent(), node);
}

bool TDataTree::IsMasterDataSet(TDataNode *node) const
{
    return node && node->DataSet() && MasterDataSet() == node->DataSet();
}

bool TDataTree::IsDetailDataSet(TDataNode *node) const
{
    return node && node->DataSet() && DetailDataSet() == node->DataSet();
}

TDataSet *TDataTree::MasterDataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

TDataSet *TDataTree::DetailDataSet() const
{
    // Asks the link rather than a fixed source, because LinkDetail switches the link between the
    // detail and the inner source.
    return m_detailLink->DataSet();
}

// ---- the data links ------------------------------------------------------------------------------

void TDataTree::LinkActiveChanged(TTreeDataLink *link)
{
    if (HasTreeState(tsClearing) || IsEmpty() || m_destroying) return;
    // Rows are dropped only when the detail's data closes by itself. LinkSource raises the lock
    // while it swaps data sets, so a swap does not end up here.
    if (!IsDataChangeLocked() && link == m_detailLink.get() && !link->Active()) {
        if (TPolylineNode *current = GetCurrentItem()) {
            // The rows go with the data they stood for.
            if (current->HasItems()) current->ClearChildren();
        }
    }
}

void TDataTree::MasterDataChange()
{
    if (IsDataChangeLocked() || !m_masterLink->Active()) return;
    TDataSet *ds = m_masterLink->DataSet();
    if (!ds || ds->State() != dsBrowse) return;
    TDataNode *owner = OwningDataNode(ds);
    // During its own refresh a node passes over records that the selection should not follow.
    if (owner && owner->IsRefreshing()) return;
    TPolylineNode *current = GetCurrentItem();
    if (!current || !current->Parent()) return;
    TPolylineNode *row = FindRecordRow(ds, current->Parent());
    // If the record has no row the selection stays, and this flag tells RememberNodeRow that the
    // current row does not match the data.
    RecordRowCurrent = row != nullptr;
    if (row && row != current) SetSelectedItem(row->GetIndex());
}

void TDataTree::UnlockDataChange()
{
    // Locks are counted, so only the last unlock of a nested set goes on to the updates below.
    if (m_dataChangeLock > 0) --m_dataChangeLock;
    if (m_dataChangeLock > 0 || HasTreeState(tsFullExpand)) return;
    if (!m_destroying && !IsBusy() && AfterUpdate) AfterUpdate(this);
    // The status update is posted to run later, while AfterUpdate is called at once.
    if (!IsBusy())
        GetProcQueue()->PostCall(this, &StatusUpdateIdentity, [this] { UpdateStatus(); });
}

void TDataTree::UpdateStatus()
{
    if (m_destroying) return;
    if (OnUpdateStatus) OnUpdateStatus(this);
    UpdateJumpCombo();
    UpdateFolderBarSelection();
    if (HasTreeState(tsRenaming | tsRefreshingRecords)) return;
    // A jump to a path has done its move: the flag is used up here and no entry is made, so the
    // next move is recorded again.
    if (HasTreeState(tsGoingToPath))
        SetTreeState(tsGoingToPath, false);
    else if (!HasTreeState(tsClearing) && !IsCamouflaged())
        RecordPath();
}

void TDataTree::RecordPath()
{
    if (GetCurrentItem()) History.Record();
}

void TDataTree::LinkSource(TDataSource *source, TDataSet *dataSet)
{
    if (!source) return;
    TDataSet *old = source->DataSet();
    // The same data set needs no new link, except for a node list, whose contents may have
    // changed.
    if (old == dataSet && !AgileNodeOf(dataSet)) return;
    // The views on the source bind to the node of a data set when their link turns active: the
    // source lets go of the old data set first, also when it takes the same node list again (it
    // may list other nodes now, in the look of their folder). The tree's own links keep their
    // rows meanwhile.
    if (old) {
        ++m_dataChangeLock;
        {
            TOnFailure unlock([&] { --m_dataChangeLock; });
            source->SetDataSet(nullptr);
        }
        --m_dataChangeLock;
    }
    source->SetDataSet(dataSet);
}

void TDataTree::LinkMaster()
{
    TPolylineNode *current = GetCurrentItem();
    TProtoBundle *bundle = BundleOf(current);
    if (!bundle || !m_dataSource) return;
    TDatabus *bus = DataBus();
    // A record row belongs to its own node's data set, so that becomes the master.
    if (dynamic_cast<TTupleNode *>(bundle)) {
        TDataNode *node = DataNodeOf(current->BusObject);
        LinkSource(m_dataSource, node ? node->DataSet() : nullptr);
        m_masterNode = node;
    } else if (bus && current->BusObject) {
        // A node row belongs to the list of its siblings: the children of its visible master.
        TAgileNode *agile = bus->GetAgileNodeA();
        TProtoNode *parent = VisibleMasterOf(current->BusObject);
        // Read before SetContainer, which changes the answer to both questions.
        const bool changed = agile->Container() != parent || agile->RefillDue();
        // A refilled list starts at its first row; the row the list is moved to afterwards is
        // the current one, so the tree does not follow the list meanwhile.
        ++m_dataChangeLock;
        {
            TOnFailure unlock([&] { --m_dataChangeLock; });
            agile->SetContainer(parent);
            if (changed || m_dataSource->DataSet() != agile->DataSet())
                LinkSource(m_dataSource, agile->DataSet());
            // Puts the list on the current row's node, still under the lock, so the tree does not
            // take this for a move by the user.
            agile->LocateNode(current->BusObject);
        }
        --m_dataChangeLock;
        m_masterNode = agile;
    } else {
        LinkSource(m_dataSource, nullptr);
        m_masterNode = nullptr;
    }
    if (bus) bus->SetCurrentMasterKeepingSelections(m_masterNode, IsBusy());
    // Moving in the focused tree moves the bus's selection to the list of the current row.
    if (bus && hasFocus() && !IsBusy()) bus->SelectDataSet(m_dataSource->DataSet());
}

void TDataTree::LinkDetail()
{
    if (IsBusy()) return;
    TPolylineNode *current = GetCurrentItem();
    TProtoBundle *bundle = BundleOf(current);
    if (!bundle || !current->BusObject) return;
    TProtoNode *object = current->BusObject;
    TDataNode *data = object->AsDataNode();
    const QList<TProtoNode *> visible = object->GetVisibleChildren();
    const bool nodeRow = dynamic_cast<TRamification *>(bundle) != nullptr;
    TDataNode *detail = nullptr;
    TDataNode *master = nullptr;
    // A data node's own row shows its records. So does a record row with nothing visible below it,
    // which has no child data to show.
    if ((visible.isEmpty() || nodeRow) && data) {
        detail = data;
    } else if (data && data->Foliage() && !data->Foliage()->Visible()) {
        // An invisible foliage takes the detail, and the first visible child, if it is a data
        // node, goes to the inner source.
        detail = data->Foliage();
        master = visible.isEmpty() ? nullptr : visible.first()->AsDataNode();
    } else if (visible.size() == 1 && data && visible.first()->AsDataNode()) {
        detail = visible.first()->AsDataNode();
    } else if (TDatabus *bus = DataBus()) {
        // The row contains nodes: the detail lists them.
        TAgileNode *agile = bus->GetAgileNodeB();
        // A second list node is used here, apart from the one LinkMaster fills, so siblings and
        // contents can be listed at the same time.
        agile->SetContainer(object);
        detail = agile;
    }
    LinkSource(m_detailSource, detail ? detail->DataSet() : nullptr);
    LinkSource(m_innerSource, master ? master->DataSet() : nullptr);
    // With a separate inner data set the tree listens to that one, otherwise to the detail.
    m_detailLink->SetDataSource(master ? m_innerSource : m_detailSource);
    // Opened after linking, so the views on the source are already bound when the data turns
    // active.
    if (detail) detail->Open();
    m_detailNode = detail;
    if (TDatabus *bus = DataBus()) bus->SetCurrentDetailKeepingSelections(detail, IsBusy());
}
