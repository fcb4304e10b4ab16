/*
 * Mirrors the current node's mark lines as list items, where each item points to a TEntry holding
 * the number of its line. Opening or closing the data set reaches Reattach through the data link,
 * which empties the list and fills it again from the node. Adding, deleting and moving change both
 * the node's lines and the items, and the entries are then renumbered so that item i stands for
 * line i again. Selecting an item, or pressing Enter on it, sends the node to that mark's record.
 * m_adding, m_destroying and the Busy flags keep the list's own changes from being taken for the
 * user's.
 */
#include "lumivane/views/mark_list.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/scope_guard.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPixmap>

namespace {

constexpr int kMsgNoKeyFields = 50184;
constexpr int kMsgNotFound = 50025;
// Has to agree with the limit the node applies to its own lines, or items and lines would no
// longer match.
constexpr int kMaxItems = 1024;
constexpr int kMarkImage = 5;

// The caption part of a mark line: up to its first "=".
QString MarkCaption(const QString &line)
{
    const int at = int(line.indexOf(QLatin1Char('=')));
    return at < 0 ? line : line.left(at);
}

} // namespace

// The item's data: the mark line it stands for, renumbered after every fill, move and delete.
class TMarkList::TEntry : public TObject {
public:
    explicit TEntry(int line) : Line(line) {}
    int Line;
};

class TMarkListDataLink : public TDataLink {
public:
    explicit TMarkListDataLink(TMarkList *list) : m_list(list) {}

protected:
    // Runs when the data set opens or closes, so the list never waits for a call from outside to
    // follow it.
    void ActiveChanged() override { m_list->Reattach(); }

private:
    TMarkList *m_list;
};

TMarkList::TMarkList(QWidget *parent)
    : TStrView(parent), m_link(std::make_unique<TMarkListDataLink>(this))
{
    setObjectName(QStringLiteral("MarkList"));
    setHeaderHidden(true);
    ManualSort = true;
    ManualDelete = true;
    SetMultiSelect(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    viewport()->setAcceptDrops(true);
}

TMarkList::~TMarkList()
{
    // Set before the link is cut, because cutting it can call Reattach, which must not rebuild a
    // list that is going away.
    m_destroying = true;
    m_link->SetDataSource(nullptr);
}

TDataSource *TMarkList::DataSource() const
{
    return m_link->DataSource();
}

void TMarkList::SetDataSource(TDataSource *source)
{
    // Setting the same source again still rebuilds the list, so callers can use it as a refresh.
    if (source == m_link->DataSource()) {
        Reattach();
        return;
    }
    m_link->SetDataSource(source);
    Reattach();
}

void TMarkList::Reattach()
{
    if (m_destroying) return;
    // Items go before entries, because they hold plain pointers to them.
    Clear();
    m_entries.clear();
    TDataSet *dataSet = m_link->DataSet();
    m_node = dataSet ? GetOwningDataNode(dataSet) : nullptr;
    if (m_link->Active()) Refill();
}

bool TMarkList::CanFill()
{
    // Also serves the mark methods below as their null check: they use m_node only after this
    // returned true.
    return m_node && m_node->IsOpen() && !m_node->DataSet()->IsEmpty();
}

QTreeWidgetItem *TMarkList::AppendItem(const QString &caption, int line)
{
    // The vector owns the entry and the item only points to it. Holding it by unique_ptr keeps its
    // address fixed while the vector grows.
    m_entries.push_back(std::make_unique<TEntry>(line));
    QTreeWidgetItem *item = AddItem(caption, m_entries.back().get());
    if (ZQ && kMarkImage < ZQ->AImages16()->Count())
        item->setIcon(0, QPixmap::fromImage(ZQ->AImages16()->Image(kMarkImage)));
    return item;
}

void TMarkList::Fill()
{
    // Needs a non-null m_node, which CanFill() establishes.
    m_entries.clear();
    TStrings *marks = m_node->Data()->Bookmarks();
    const unsigned busy = Busy;
    Busy |= bsFilling;
    {
        // The saved value is put back, on failure too, instead of just clearing bsFilling, so a
        // flag set by an outer step survives.
        TOnFailure restore([&] { Busy = busy; });
        for (int i = 0; i < marks->Count(); ++i) AppendItem(MarkCaption(marks->Strings(i)), i);
    }
    Busy = busy;
    // The node may have changed while the list kept the focus, so the bus is told again.
    FocusSteps();
}

int TMarkList::LineIndexOf(const QTreeWidgetItem *item) const
{
    auto *entry = dynamic_cast<TEntry *>(ItemObject(item));
    // -1 means the item has no entry, or its line was already removed by RemoveItemData.
    return entry ? entry->Line : -1;
}

void TMarkList::Renumber()
{
    for (int i = 0; i < Count(); ++i)
        if (auto *entry = dynamic_cast<TEntry *>(ItemObject(Item(i)))) entry->Line = i;
}

// ---- marks --------------------------------------------------------------------------------------

bool TMarkList::HasCurrentMark()
{
    return !m_adding && !(Busy & bsMoving) && ItemIndex() >= 0 && CanFill() && !IsEmpty();
}

bool TMarkList::CanAddMark()
{
    return CanFill() && !m_node->Data()->MarkFilterActive() && !IsEditing();
}

void TMarkList::AddMarks()
{
    if (!CanAddMark()) return;
    // A mark finds its record again by a key filter, so a node without key fields cannot have any.
    if (!m_node->HasKeyFields()) {
        GetPrompter()->Inform({kMsgNoKeyFields});
        return;
    }
    if (m_node->HasMarkedRows()) {
        // When all rows are selected, an empty list is passed in place of single bookmarks.
        // AddMark then runs for each row visited.
        const TNodeRowMarks marks = m_node->RowMarks();
        IterateRowsModal(
            m_node->DataSet(), marks.AllSelected ? QList<QByteArray>() : marks.Bookmarks,
            m_node->DisplayLabel(), [this] { AddMark(); }, QString(), QString(), false, false,
            false, false);
    } else {
        AddMark();
    }
}

void TMarkList::AddMark()
{
    m_adding = true;
    TOnFailure done([&] { m_adding = false; });
    TStrings *marks = m_node->Data()->Bookmarks();
    int line = m_node->AddMark();
    if (line < 0) {
        // A new line: the node dropped its oldest lines beyond the limit, the list drops the
        // same items.
        setUpdatesEnabled(false);
        {
            TOnFailure updates([&] { setUpdatesEnabled(true); });
            const unsigned busy = Busy;
            Busy |= bsClearing;
            while (Count() > kMaxItems) delete takeTopLevelItem(0);
            Busy = busy;
            line = marks->Count() - 1;
            AppendItem(MarkCaption(marks->Strings(line)), line);
            // Items dropped from the front shift the rest up, so their stored lines are set again
            // from their positions.
            Renumber();
            // Entries of dropped items go with them.
            std::erase_if(m_entries, [this](const std::unique_ptr<TEntry> &entry) {
                for (int i = 0; i < Count(); ++i)
                    if (ItemObject(Item(i)) == entry.get()) return false;
                return true;
            });
        }
        setUpdatesEnabled(true);
    }
    // Selecting the line would normally go to its record. m_adding is still set here, which makes
    // HasCurrentMark() false and keeps the node where it is.
    if (line >= 0 && line < Count()) SetItemIndex(line);
    m_adding = false;
}

void TMarkList::SetMarkFilter(bool on)
{
    if (CanFill()) m_node->Data()->SetMarkFilterActive(on);
}

bool TMarkList::IsMarkFilterActive()
{
    return CanFill() && m_node->Data()->MarkFilterActive();
}

void TMarkList::GoToMark()
{
    if (!HasCurrentMark()) return;
    QTreeWidgetItem *item = Item(ItemIndex());
    if (m_node->GotoMark(LineIndexOf(item))) return;
    // A hidden list shows no message and just drops the selection.
    if (isVisible())
        GetPrompter()->Inform({kMsgNotFound, item->text(0)});
    else
        clearSelection();
}

void TMarkList::RemoveItemData(QTreeWidgetItem *item)
{
    if (!m_node) return;
    TStrings *marks = m_node->Data()->Bookmarks();
    const int line = LineIndexOf(item);
    if (line < 0 || line >= marks->Count()) return;
    marks->Delete(line);
    static_cast<TEntry *>(ItemObject(item))->Line = -1;
    // The items after it stand for the lines that moved up.
    for (const std::unique_ptr<TEntry> &entry : m_entries)
        if (entry->Line > line) --entry->Line;
}

void TMarkList::AfterDelete()
{
    Renumber();
    // The filter was built from the marks, so it is applied again once they have changed.
    if (m_node && m_node->Data()->MarkFilterActive()) m_node->ApplyFilters();
}

void TMarkList::DoAfterMove()
{
    if (m_node) {
        TStrings *marks = m_node->Data()->Bookmarks();
        TStringList ordered;
        // The items are already in their new order while their entries still hold the old lines.
        // Moving C to the top of A, B, C reads 2, 0, 1 and so gives C, A, B. Renumbering has to
        // wait until this is done.
        for (int i = 0; i < Count(); ++i) {
            const int line = LineIndexOf(Item(i));
            if (line >= 0 && line < marks->Count()) ordered.Add(marks->Strings(line));
        }
        // Only a whole re-ordering replaces the node's lines.
        if (ordered.Count() == marks->Count()) marks->Assign(ordered);
        Renumber();
    }
    TStrView::DoAfterMove();
}

// ---- focus, keys and drops ----------------------------------------------------------------------

void TMarkList::FocusSteps()
{
    // Only the focused list may make itself the bus's active control, and not while the bus is
    // closing.
    if (!m_bus || !hasFocus() || m_bus->HasState(bsClosing)) return;
    m_bus->SetActiveControl(this);
    m_bus->SelectNode(m_node);
    if (m_node) m_bus->SetCurrentField(ViewStateOf(m_node)->CurrentField());
}

void TMarkList::focusInEvent(QFocusEvent *event)
{
    TStrView::focusInEvent(event);
    RunGuarded([&] { FocusSteps(); });
}

void TMarkList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    TStrView::selectionChanged(selected, deselected);
    // A change that only deselects, such as the clearSelection() in GoToMark, is ignored, so it
    // does not lead back there.
    if (m_destroying || !EventsEnabled() || selected.isEmpty()) return;
    RunGuarded([&] { GoToMark(); });
}

void TMarkList::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is removed so that the keypad's Enter counts as unmodified, like Return.
    // Ctrl+M does the same.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                        mods == Qt::NoModifier) ||
                       (event->key() == Qt::Key_M && mods == Qt::ControlModifier);
    if (enter && !IsEditing()) {
        RunGuarded([&] { GoToMark(); });
        event->accept();
        return;
    }
    TStrView::keyPressEvent(event);
}

bool TMarkList::AcceptsForeignDrag(const QDropEvent *event)
{
    TDragService *service = m_bus ? m_bus->DragService() : nullptr;
    // Checked on entering, moving and dropping, since a mark filter or an edit may start in
    // between.
    return event->source() != this && service && service->IsDragging() && CanAddMark();
}

void TMarkList::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this || AcceptsForeignDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMarkList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this) {
        // The list's own drags go to the base class, which re-orders the items.
        TStrView::dragMoveEvent(event);
        return;
    }
    if (AcceptsForeignDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMarkList::dropEvent(QDropEvent *event)
{
    if (event->source() == this) {
        TStrView::dropEvent(event);
        return;
    }
    RunGuarded([&] {
        if (!AcceptsForeignDrag(event)) {
            event->ignore();
            return;
        }
        // The marks come from the node's current or marked rows, not from the event's data. The
        // check above has already shown that m_bus and its drag service exist.
        AddMarks();
        m_bus->DragService()->Clear();
        event->acceptProposedAction();
    });
}
