// The data tree's paths: the path of the current row, opening rows along a path, stored
// positions (home) and the path history's going back and forward.

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/tree_scopes.h"
#include "platform/rtl/scope_guard.h"

// Turns rows into caption paths and stored positions, and leads the tree back to them. GetPathList
// reads the captions from the current row upwards, and GoToPath walks such a list down again,
// selecting row after row. A stored position adds the bookmark of the current detail's record to
// the path. LocateNode goes down by node objects instead of captions. Both walks set
// tsGoingToPath, which UpdateStatus uses up in place of a history entry, and both hide their steps
// between BeginCamouflage and EndCamouflage.
QStringList TDataTree::GetPathList()
{
    QStringList list;
    if (IsEmpty()) return list;
    for (TPolylineNode *row = GetCurrentItem(); row && row->Parent(); row = row->Parent())
        list.prepend(row->Text());
    return list;
}

// Empty captions are dropped before joining, so the captions A, empty and B give a text of two
// parts, A and B.
QString TDataTree::GetPathText()
{
    QStringList list = GetPathList();
    list.removeAll(QString());
    return list.join(kPathDelimiter);
}

QString TDataTree::GetCurrentRowPath()
{
    if (IsEmpty()) return QString();
    TPolylineNode *row = GetCurrentItem();
    return row ? row->GetPath(false) : QString();
}

QString TDataTree::ToDisplayPath(const QString &path) const
{
    QString shown = path;
    return shown.replace(kPathDelimiter, PathSep());
}

bool TDataTree::GoToPath(const QStringList &captions)
{
    if (captions.isEmpty() || IsEmpty()) return false;
    TPolylineNode *before = GetCurrentItem();
    // Set before the first selection, because the status update that follows a move clears this
    // flag instead of recording the path.
    SetTreeState(tsGoingToPath, true);
    // The part of the target the current path shares needs no opening.
    const QStringList current = GetPathList();
    // Counts the leading captions both paths have in common, ignoring case: with A, B, C current
    // and A, B, D wanted it ends at 2.
    int shared = 0;
    while (shared < current.size() && shared < captions.size() &&
           current.at(shared).compare(captions.at(shared), Qt::CaseInsensitive) == 0)
        ++shared;
    TPolylineNode *start = Root();
    if (shared > 0) {
        start = GetCurrentItem();
        // Climbs from the current row to the last shared one. In the example above that is 3 - 2 =
        // 1 step, from C to B.
        for (int up = int(current.size()) - shared; up > 0 && start; --up) start = start->Parent();
        if (shared == captions.size()) {
            // The target is the current row or one of its ancestors.
            if (start && start != before) SetSelectedItem(start->GetIndex());
            if (GetCurrentItem() == before) SetTreeState(tsGoingToPath, false);
            return start != nullptr;
        }
    }
    bool found = true;
    BeginCamouflage();
    try {
        for (int i = shared; i < captions.size() && start; ++i) {
            if (start != Root()) {
                start->ExpandPath();
                start->Expand();
            }
            TPolylineNode *next = nullptr;
            for (TPolylineNode *child : start->Children())
                if (child->Text().compare(captions.at(i), Qt::CaseInsensitive) == 0) {
                    next = child;
                    break;
                }
            if (!next) {
                found = false;
                break;
            }
            start = next;
            // Each step becomes the current row, so when a later caption is missing the result is
            // false but the tree stays on the deepest row selected so far.
            SetSelectedItem(start->GetIndex());
        }
    } catch (...) {
        // Every BeginCamouflage needs its end, also when opening or selecting a row throws.
        EndCamouflage();
        throw;
    }
    EndCamouflage();
    // Nothing moved: the next change of row is recorded as usual.
    if (GetCurrentItem() == before) SetTreeState(tsGoingToPath, false);
    return found;
}

bool TDataTree::GoToPathText(const QString &path)
{
    // Splitting an empty string gives a list with one empty caption, not an empty list, so
    // GoToPath would not turn it away by itself.
    if (path.isEmpty()) return false;
    return GoToPath(path.split(kPathDelimiter));
}

void TDataTree::StorePosition(TTreePosition *position)
{
    // Cleared first, so without rows or a bus the position stays empty, and GoToPosition refuses
    // an empty one.
    position->Clear();
    if (IsEmpty() || !DataBus()) return;
    position->SetPath(GetPathText());
    if (TDataNode *detail = CurrentDetailData()) position->SetBookmark(detail->GetBookmarkText());
}

bool TDataTree::GoToPosition(TTreePosition *position, bool record)
{
    if (!DataBus() || IsEmpty() || !position || position->IsEmpty()) return false;
    // The path comes before the bookmark, because the current detail depends on the current row.
    // If the path is not found to its end, neither the bookmark nor the history is touched.
    if (!GoToPathText(position->Path())) return false;
    // A record that is gone meanwhile leaves the node on the record it opened with.
    if (!position->Bookmark().isEmpty())
        if (TDataNode *detail = CurrentDetailData()) detail->GotoBookmarkText(position->Bookmark());
    // The walk leaves no history entry of its own, so a caller that wants one asks for it.
    if (record) History.Record();
    return true;
}

TDataNode *TDataTree::CurrentDetailData() const
{
    TProtoNode *detail = DataBus() ? DataBus()->CurrentDetail() : nullptr;
    return detail ? detail->AsDataNode() : nullptr;
}

TTreePosition *TDataTree::HomePosition() const
{
    TDataTreeSetup *setup = Setup();
    return setup ? setup->Bookmarks()->Home() : nullptr;
}

// While the bus reloads, rebuilds or changes its structure, the position is kept even if the
// user's setting is off.
bool TDataTree::ShouldRestorePosition() const
{
    TDatabus *bus = DataBus();
    return bus && bus->IsAlive() &&
           (Setup()->RestorePos() || bus->HasState(bsReloading | bsRebuilding | bsStructureChange));
}

void TDataTree::StoreLastMark()
{
    if (!IsEmpty() && ShouldRestorePosition()) StorePosition(Setup()->Bookmarks()->LastMark());
}

void TDataTree::SetHome()
{
    if (!IsEmpty() && DataBus()) StorePosition(HomePosition());
}

// Copies the tree's Position member, where SetHome reads the current row anew.
void TDataTree::SetDefaultHome()
{
    if (TTreePosition *home = HomePosition()) home->Assign(&Position);
}

QString TDataTree::GetCurrentPath()
{
    TDatabus *bus = DataBus();
    if (IsEmpty() || HasTreeState(tsClearing) || !bus || !bus->IsAlive()) return QString();
    TPolylineNode *row = GetCurrentItem();
    if (!row) return QString();
    if (bus->Style()->Status()->DataPathShow() == dpsData) return GetCurrentPathText(bus);
    // A row fetched by record may lack rows for the levels below it, so the labels are taken from
    // the detail node up through its masters, stopping before the root folder.
    if (FetchesByRecord(row->BusObject))
        if (TProtoNode *detail = bus->CurrentDetail()) {
            QStringList labels;
            for (TProtoNode *node = detail; node && !node->IsRootFolder();
                 node = node->MasterNode())
                labels.prepend(node->DisplayLabel());
            return labels.join(PathSep());
        }
    return row->GetPath(true);
}

QString TDataTree::GetParentCaption()
{
    // A caption for a hint: a failure on the way leaves it empty.
    try {
        if (IsEmpty()) return QString();
        TPolylineNode *row = GetCurrentItem();
        // A top-level row has only the root above it, which has no caption to show.
        if (!row || !row->Parent() || row->Parent() == Root()) return QString();
        return row->Parent()->GetPath(true);
    } catch (...) { // only a hint's text is lost
        return QString();
    }
}

bool TDataTree::GoToTopLevel()
{
    if (IsTopLevel()) return false;
    SetSelectedItem(GetCurrentItem()->TopLevelAncestor()->GetIndex());
    return true;
}

// Finds the row by node identity, so equal captions do not matter. With withRecord the walk also
// goes on from a data node's row into its records.
bool TDataTree::LocateNode(TProtoNode *node, bool withRecord)
{
    if (!node) return false;
    TPolylineNode *current = GetCurrentItem();
    if (current && current->BusObject == node) return true;
    if (IsEmpty()) return false;
    TDatabus *bus = DataBus();
    auto isDataNodeRow = [](TPolylineNode *row) {
        return dynamic_cast<TRamification *>(BundleOf(row)) && row->BusObject &&
               row->BusObject->AsDataNode();
    };
    SetTreeState(tsGoingToPath, true);
    TFormUpdateLock lock(this);
    BeginCamouflage();
    TOnFailure end([&] { EndCamouflage(); });
    bool found = true;
    TDataNode *data = node->AsDataNode();
    // The wanted node already fills the detail of the current row, so entering that row is enough.
    if (data && withRecord && data->DataSet() && data->DataSet() == DetailDataSet()) {
        ExpandCurrentNode(true);
    } else {
        QList<TProtoNode *> chain; // the node first, then its visible masters upwards
        node->CollectVisibleMasterChain(chain);
        SavedRow = current;
        SavedPath.clear();
        TPolylineNode *start = Root();
        qsizetype entry = chain.size() - 1;
        // If the current row shows one of the node's masters, the walk starts there. With the
        // chain node, M1, M0 and M0 current, at is 2 and entry becomes 1, so M1 is looked for
        // first.
        if (current && current->BusObject && node->HasMaster(current->BusObject)) {
            const qsizetype at = chain.indexOf(current->BusObject);
            if (at > 0) {
                start = current;
                entry = at - 1;
            }
        }
        for (; entry >= 0 && found; --entry) {
            TProtoNode *wanted = chain.at(entry);
            if (start != Root()) {
                if (start != GetCurrentItem()) SetSelectedItem(start->GetIndex());
                start->ExpandPath();
                start->Expand();
                // Under a data node's row lie its records: go on from the current one.
                if (isDataNodeRow(start)) {
                    ExpandCurrentNode(true);
                    // ExpandCurrentNode may leave the current row where it was, so the walk
                    // changes its start only after a real move.
                    if (GetCurrentItem() != start) {
                        start = GetCurrentItem();
                        start->Expand();
                    }
                }
            }
            TPolylineNode *next = nullptr;
            for (TPolylineNode *child : start->Children())
                if (child->BusObject == wanted) {
                    next = child;
                    break;
                }
            if (!next) {
                found = false;
                break;
            }
            start = next;
            // The match can be a record row, since a record with a single data child holds that
            // child's records directly. As the last step it is selected only when a record was
            // asked for.
            if (dynamic_cast<TRamification *>(BundleOf(start)) || entry > 0 || withRecord) {
                start->ExpandPath();
                SetSelectedItem(start->GetIndex());
            }
            if (withRecord && isDataNodeRow(start)) {
                ExpandCurrentNode(true);
                if (GetCurrentItem()) start = GetCurrentItem();
            }
            if (bus) bus->SelectCurrent(withRecord);
        }
        // Brings back the row remembered in SavedRow. RowGone has emptied that pointer if the row
        // was deleted on the way.
        if (!found) RestoreRows(false);
    }
    EndCamouflage();
    if (GetCurrentItem() == current) SetTreeState(tsGoingToPath, false);
    return found;
}

void TDataTree::SaveRows()
{
    SavedRow = GetCurrentItem();
    if (!SavedRow) return;
    SavedTopRow = TopRow();
    // The captions are the fallback: RowGone clears SavedRow when its row is deleted, and
    // RestoreRows then goes by this path.
    SavedPath = GetPathList();
}

bool TDataTree::RestoreRows(bool keepTopRow)
{
    TStateScope restoring(this, tsRestoringRows);
    BeginCamouflage();
    TOnFailure end([&] { EndCamouflage(); });
    // Read before any selection, which can scroll the tree, and set again at the end for the same
    // reason.
    const int top = keepTopRow ? TopRow() : SavedTopRow;
    LastOpened = nullptr;
    bool result = false;
    if (SavedRow) {
        SavedRow->ExpandPath();
        SetSelectedItem(SavedRow->GetIndex());
        result = true;
    } else if (!SavedPath.isEmpty()) {
        result = GoToPath(SavedPath);
        SavedPath.clear();
    }
    SetTopRow(top);
    EndCamouflage();
    return result;
}

namespace {

TDataNode *DraggedDataNode(TDatabus *bus)
{
    TDragService *drag = bus ? bus->DragService() : nullptr;
    auto *node = drag ? dynamic_cast<TProtoNode *>(drag->DraggedObject()) : nullptr;
    return node ? node->AsDataNode() : nullptr;
}

} // namespace

void TDataTree::SaveRowsAndBookmark()
{
    TStateScope saving(this, tsSavingPosition);
    // The rows and the bookmark are saved before the target row is selected, since selecting
    // replaces the current row and can move data sets.
    SaveRows();
    if (TDataNode *dragged = DraggedDataNode(DataBus())) SavedBookmark = dragged->GetBookmarkText();
    if (TargetRow) SetSelectedItem(TargetRow->GetIndex());
}

bool TDataTree::RestoreRowsAndBookmark()
{
    TStateScope restoring(this, tsRestoringPosition);
    // The rows come back first and the record second. The result is true only if both succeed, or
    // if no data node is being dragged.
    if (!RestoreRows(true)) return false;
    if (TDataNode *dragged = DraggedDataNode(DataBus()))
        return dragged->GotoBookmarkText(SavedBookmark);
    return true;
}

void TDataTree::EndTargetOperation()
{
    TargetRow = nullptr;
    if (TDatabus *bus = DataBus()) bus->DragService()->Clear();
}
