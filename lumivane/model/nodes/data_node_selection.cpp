// Row selection, navigation and bookmarks of a data node: the row selector (marked rows in
// record order) and the select-all mode, moving the cursor, bookmarks as texts, the next and
// previous searchable field, and the companion node that can be hidden.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/nodes/undo_on_throw.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/scope_guard.h"

namespace {

// The types a user searches and moves through with the field keys.
bool IsSteppingType(TFieldType type)
{
    return (type >= ftString && type <= ftDateTime) || type == ftAutoInc || type == ftWideString ||
           type == ftLargeint;
}

} // namespace

int TDataNode::SelectedCount() const
{
    return m_selector->Count();
}

bool TDataNode::SingleSelected() const
{
    return IsOpen() && m_selector->Count() == 1;
}

bool TDataNode::HasMarkedRows() const
{
    return IsOpen() && m_selector->Count() > 0;
}

bool TDataNode::HasSelectedRows() const
{
    return IsOpen() && (m_selector->Count() > 0 || AllSelected());
}

bool TDataNode::MultiSelected() const
{
    return IsOpen() && (m_selector->Count() > 1 || AllSelected());
}

bool TDataNode::CanSelectAll() const
{
    return IsBrowsing() && HasData() && !AllSelected();
}

bool TDataNode::IsCurrentRowOnly() const
{
    return HasData() && m_selector->Count() == 0 && !AllSelected();
}

void TDataNode::SetSelectAll(quint8 mode)
{
    const bool hadMarks = m_selector->Count() > 0;
    // The selector's own notice would come before the mode is stored.
    SetNodeState(nsSelectionNotify, true);
    UndoOnThrow([&] { m_selector->Clear(); }, [&] { SetNodeState(nsSelectionNotify, false); });
    SetNodeState(nsSelectionNotify, false);
    const bool changed = m_selectAll != mode;
    m_selectAll = mode;
    if (hadMarks || changed) AnnounceSelection();
}

void TDataNode::SelectAllRows()
{
    SetSelectAll(HasData() ? 1 : 0);
}

void TDataNode::UnselectAllRows()
{
    if (InState(csDestroying)) return;
    SetSelectAll(0);
}

void TDataNode::MarkCurrent(bool flag)
{
    if (AllSelected()) SetSelectAll(0);
    m_selector->SelectCurrent(flag);
}

void TDataNode::InvertSelection()
{
    if (m_selector->Count() > 0)
        m_selector->Invert();
    else
        SetSelectAll(0);
}

void TDataNode::CheckSelection()
{
    if (IsEmpty()) {
        if (AllSelected()) SetSelectAll(0);
        return;
    }
    // Bookmarks name their rows across re-reads: only the marks of rows that are gone go, and
    // the others are put in the order the rows stand in now.
    if (m_selector->Count() > 0) {
        m_selector->RemoveInvalidKeys();
        m_selector->SortKeys();
    }
}

void TDataNode::AnnounceSelection()
{
    // Clearing the marks inside SetSelectAll announces once, when the mode is stored.
    if (InState(csDestroying) || HasNodeState(nsSelectionNotify)) return;
    SetNodeState(nsSelectionNotify, true);
    {
        TOnFailure clear([&] { SetNodeState(nsSelectionNotify, false); });
        if (IsReady() && m_dataSet && m_dataSet->Active()) m_dataSet->DataEvent(deLayoutChange);
        NotifyBus(bcMarksChanged);
    }
    SetNodeState(nsSelectionNotify, false);
}

bool TDataNode::GotoFirstMarked()
{
    if (!HasMarkedRows()) return false;
    NotifyBus(bcSearchStep);
    return GotoBookmarkText(QString::fromLatin1(m_selector->Keys(0)));
}

TNodeRowMarks TDataNode::RowMarks()
{
    TNodeRowMarks marks;
    marks.AllSelected = AllSelected();
    if (!m_selector->Inverted()) {
        marks.Bookmarks = m_selector->KeyList();
        return marks;
    }
    // An inverted selection marks every row it does not list.
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return marks;
    const QByteArray current = m_dataSet->GetBookmark();
    m_dataSet->DisableControls();
    {
        TOnFailure enable([&] { m_dataSet->EnableControls(); });
        for (m_dataSet->First(); !m_dataSet->Eof(); m_dataSet->Next()) {
            const QByteArray key = m_dataSet->GetBookmark();
            if (m_selector->IsSelected(key)) marks.Bookmarks << key;
        }
        if (m_dataSet->BookmarkValid(current)) m_dataSet->GotoBookmark(current);
    }
    m_dataSet->EnableControls();
    return marks;
}

// ---- bookmarks ----------------------------------------------------------------------------

QString TDataNode::GetBookmarkText() const
{
    if (!HasData()) return QString();
    return QString::fromLatin1(m_dataSet->GetBookmark());
}

bool TDataNode::GotoBookmarkText(const QString &text)
{
    if (!IsOpen() || text.isEmpty()) return false;
    const QByteArray bookmark = text.toLatin1();
    if (!m_dataSet->IsEmpty() && m_dataSet->GetBookmark() == bookmark) return true;
    m_dataSet->DisableControls();
    bool valid = false;
    {
        TOnFailure enable([&] { m_dataSet->EnableControls(); });
        valid = m_dataSet->BookmarkValid(bookmark);
        if (valid) m_dataSet->GotoBookmark(bookmark);
    }
    m_dataSet->EnableControls();
    return valid;
}

bool TDataNode::GotoPositionOf(TDataNode *other)
{
    if (!other) return false;
    Open();
    other->Open();
    return GotoBookmarkText(other->GetBookmarkText());
}

// ---- moving ---------------------------------------------------------------------------------

void TDataNode::Navigate(int mode)
{
    if (!HasData()) return;
    switch (mode) {
        case 0:
            m_dataSet->First();
            break;
        case 1:
            m_dataSet->Prior();
            break;
        case 2:
            m_dataSet->Next();
            break;
        case 3:
            m_dataSet->Last();
            break;
        default:
            break;
    }
}

TField *TDataNode::NextField(TField *field) const
{
    if (!m_dataSet || !field) return field;
    const auto &fields = m_dataSet->Fields();
    bool passed = false;
    for (TField *f : fields) {
        if (passed && f->Visible() && IsSteppingType(f->DataType())) return f;
        if (f == field) passed = true;
    }
    return field;
}

TField *TDataNode::PriorField(TField *field) const
{
    if (!m_dataSet || !field) return field;
    const auto &fields = m_dataSet->Fields();
    TField *last = nullptr;
    for (TField *f : fields) {
        if (f == field) return last ? last : field;
        if (f->Visible() && IsSteppingType(f->DataType())) last = f;
    }
    return field;
}

// ---- scroll tasks --------------------------------------------------------------------------------

std::function<bool()> ArrowKeyHeldHook;

bool TDataNode::ScrollTasksRun(TDataNodeTaskEvent event) const
{
    if (!m_dataTasks[event]) return false; // most nodes have no scroll tasks: no bus looked up
    TDatabus *bus = GetNodeBus();
    return !(bus && bus->HasState(bsKeepMarks)) && m_dataSet && !m_dataSet->ControlsDisabled();
}

void TDataNode::BeforeScrollHandler(TDataSet *dataSet)
{
    // Stepping through a server's rows with an arrow key held would redraw the tools per row.
    // A bus without clients has no one to tell: the kind of database is not asked.
    if (TDatabus *bus = GetNodeBus(); bus && bus->HasClients()) {
        auto *db = CachedCast<TDBDataSet>(dataSet);
        const bool server = db && db->Database() && db->Database()->IsSQLBased();
        if (server && !(ArrowKeyHeldHook && ArrowKeyHeldHook())) bus->NotifyUpdate();
    }
    if (ScrollTasksRun(dteBeforeScroll)) RunTask(dteBeforeScroll);
}

void TDataNode::AfterScrollHandler(TDataSet *)
{
    if (ScrollTasksRun(dteAfterScroll)) RunTask(dteAfterScroll);
}

// ---- foliage -------------------------------------------------------------------------------------

void TDataNode::SetFoliageHidden(bool hidden)
{
    if (m_foliage) m_foliage->SetVisible(!hidden);
}

bool TDataNode::IsFoliageHidden() const
{
    return m_foliage && !m_foliage->Visible();
}

TDataNode *TDataNode::GetHiddenFoliage() const
{
    return IsFoliageHidden() ? m_foliage : nullptr;
}
