// The data tree's paths: the path of the current row, opening rows along a path, stored
// positions (home) and the path history's going back and forward.

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"

QStringList TDataTree::GetPathList()
{
    QStringList list;
    if (IsEmpty()) return list;
    for (TPolylineNode *row = GetCurrentItem(); row && row->Parent(); row = row->Parent())
        list.prepend(row->Text());
    return list;
}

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
    SetTreeState(tsGoingToPath, true);
    // The part of the target the current path shares needs no opening.
    const QStringList current = GetPathList();
    int shared = 0;
    while (shared < current.size() && shared < captions.size() &&
           current.at(shared).compare(captions.at(shared), Qt::CaseInsensitive) == 0)
        ++shared;
    TPolylineNode *start = Root();
    if (shared > 0) {
        start = GetCurrentItem();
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
            SetSelectedItem(start->GetIndex());
        }
    } catch (...) {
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
    if (path.isEmpty()) return false;
    return GoToPath(path.split(kPathDelimiter));
}

void TDataTree::StorePosition(TTreePosition *position)
{
    position->Clear();
    if (IsEmpty() || !DataBus()) return;
    position->SetPath(GetPathText());
    if (TDataNode *detail = CurrentDetailData()) position->SetBookmark(detail->GetBookmarkText());
}

bool TDataTree::GoToPosition(TTreePosition *position, bool record)
{
    if (!DataBus() || IsEmpty() || !position || position->IsEmpty()) return false;
    if (!GoToPathText(position->Path())) return false;
    // A record that is gone meanwhile leaves the node on the record it opened with.
    if (!position->Bookmark().isEmpty())
        if (TDataNode *detail = CurrentDetailData()) detail->GotoBookmarkText(position->Bookmark());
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

void TDataTree::SetDefaultHome()
{
    if (TTreePosition *home = HomePosition()) home->Assign(&Position);
}
