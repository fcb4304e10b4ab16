/*
 * Drives the outline that shows a bus's nodes and records as rows and opens the node behind the
 * current row. A click leads to OpenCurrentNode, at once or after a delay for key navigation; it
 * opens the node under the data change lock and then links the master and detail sources to it,
 * with LastOpened keeping a row from being opened twice in succession. Bus notifications build,
 * clear or refresh the rows, and an edit, insert or delete remembers its row beforehand so that it
 * can be updated afterwards. State flags such as tsClearing and tsApplyingSetup tell nested calls
 * which operation is running.
 */
#include "lumivane/views/data_tree.h"
#include "lumivane/controls/tree_menu.h"
#include "lumivane/views/data_tree_link.h"

#include "lumivane/controls/small_controls.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/views/tree_scopes.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/views/tree_drop.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/side_bar.h"
#include "platform/db/db_error.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

constexpr int kMsgOpenFailed = 50025; // the row's caption

// What the pending edit of a node is, between its start and its post.
enum TPendingEdit { peNone, peEdit, peInsert };

} // namespace

// ---- construction --------------------------------------------------------------------------------

TDataTree::TDataTree(QWidget *parent)
    : TPolyline(parent), m_innerSource(new TMyDataSource(nullptr)),
      m_masterLink(std::make_unique<TTreeDataLink>(this, true)),
      m_detailLink(std::make_unique<TTreeDataLink>(this, false))
{
    setObjectName(QStringLiteral("DataTree"));
    m_hintWindow = new THintBox(this);
    m_hintWindow->setFont(font());
    // The timer fires from the event loop, and Qt does not support exceptions passing through it,
    // so the call runs guarded.
    m_openTimer = new TDelayTimer(this, [this] { RunGuarded([this] { OpenCurrentNode(); }); });
    m_dragScroller = new TDragScroller(this);
    m_dragScroller->OnScrollUp = [this](TDragScroller *) { SetTopRow(TopRow() - 1); };
    m_dragScroller->OnScrollDown = [this](TDragScroller *) { SetTopRow(TopRow() + 1); };
    m_recordDrop = new TTreeRecordDrop(this);
    // The tree stays disabled until Build has found rows to show.
    setEnabled(false);
}

TDataTree::~TDataTree()
{
    // The order matters: queued calls are cancelled first, the links let go of their sources
    // before m_innerSource is deleted, and tsClearing is set before the rows are freed so that
    // OpenCurrentNode and ClearOutline do nothing if they are reached meanwhile.
    m_destroying = true;
    CancelQueuedCalls(this);
    SetJumpCombo(nullptr);
    m_masterLink->Detach();
    m_detailLink->Detach();
    m_masterLink->SetDataSource(nullptr);
    m_detailLink->SetDataSource(nullptr);
    SetTreeState(tsClearing, true);
    FreeRows();
    delete m_innerSource;
}

// ---- binding and settings ------------------------------------------------------------------------

void TDataTree::SetDataBus(TDatabus *bus)
{
    if (bus == DataBus()) return;
    TPolyline::SetDataBus(bus);
    if (bus) ApplySetup();
}

TDataTreeSetup *TDataTree::Setup() const
{
    return DataBus() ? DataBus()->Style()->DataTree() : nullptr;
}

void TDataTree::SetDataSource(TDataSource *source)
{
    m_dataSource = source;
    m_masterLink->SetDataSource(source);
}

void TDataTree::SetDetailSource(TDataSource *source)
{
    m_detailSource = source;
    // While the detail link stands on m_innerSource, the new source is only remembered and the
    // link is left alone.
    if (m_detailLink->DataSource() != m_innerSource) m_detailLink->SetDataSource(source);
}

// Stores a changed property in the bus's setup. While ApplySetup runs nothing is written, since
// the values were just read from that same setup.
void TDataTree::WriteBack(const std::function<void(TDataTreeSetup *)> &write)
{
    if (DataBus() && !HasTreeState(tsApplyingSetup)) write(Setup());
}

void TDataTree::SetShowPicture(bool value)
{
    // The style holds the picture in bit 1 and the tree lines in bit 2, and each setter keeps the
    // other's bit as it currently stands. With pictures on and lines off the style is 1; turning
    // the lines on gives 1 | 2 = 3.
    SetOutlineStyle(quint8((value ? 1 : 0) | (ShowTreeLines() ? 2 : 0)));
    WriteBack([value](TDataTreeSetup *s) { s->SetShowPicture(value); });
}

void TDataTree::SetShowTreeLines(bool value)
{
    SetOutlineStyle(quint8((ShowPicture() ? 1 : 0) | (value ? 2 : 0)));
    WriteBack([value](TDataTreeSetup *s) { s->SetShowTree(value); });
}

void TDataTree::SetAutoCollapseProp(bool value)
{
    SetAutoCollapse(value);
    WriteBack([value](TDataTreeSetup *s) { s->SetAutoCollapse(value); });
}

void TDataTree::SetShowTreeButtonsProp(bool value)
{
    SetShowTreeButtons(value);
    WriteBack([value](TDataTreeSetup *s) { s->SetShowButtons(value); });
}

bool TDataTree::ShowToolTip() const
{
    return Setup() && Setup()->ShowToolTip();
}

void TDataTree::SetShowToolTip(bool value)
{
    if (Setup()) Setup()->SetShowToolTip(value);
}

bool TDataTree::RawRefresh() const
{
    return Setup() && Setup()->RawRefresh();
}

void TDataTree::SetRawRefresh(bool value)
{
    if (Setup()) Setup()->SetRawRefresh(value);
}

void TDataTree::ApplySetup()
{
    TDataTreeSetup *s = Setup();
    if (!s) return;
    TStateScope applying(this, tsApplyingSetup);
    TFont font;
    s->Font()->AssignToFont(&font);
    setFont(font.ToQFont());
    // ShowToolTipAt measures the text with the tree's font, so the hint window has to use the same
    // one for its width to fit.
    m_hintWindow->setFont(this->font());
    SetColor(s->Color());
    SetShowTreeLines(s->ShowTree());
    SetShowPicture(s->ShowPicture());
    SetAutoCollapseProp(s->AutoCollapse());
    SetShowTreeButtonsProp(s->ShowButtons());
}

// ---- building and clearing -----------------------------------------------------------------------

void TDataTree::ClearOutline()
{
    // Clearing empties data sources and frees rows, which can lead back here; the nested call has
    // nothing left to do.
    if (HasTreeState(tsClearing)) return;
    SetTreeState(tsClearing, true);
    {
        // An exception in the steps below must still empty the outline and reset tsClearing. With
        // the flag left on, later ClearOutline calls would return at once and OpenCurrentNode
        // would open nothing.
        TOnFailure end([&] {
            TPolyline::ClearOutline();
            SetTreeState(tsClearing, false);
        });
        SetTreeState(tsSavingPosition | tsRestoringPosition | tsButtonClick, false);
        // Row pointers, data sources and node references are let go while the rows still exist;
        // TPolyline::ClearOutline drops the rows afterwards.
        LastOpened = nullptr;
        CurrentRow = nullptr;
        if (m_dataSource) m_dataSource->SetDataSet(nullptr);
        if (m_detailSource) m_detailSource->SetDataSet(nullptr);
        m_innerSource->SetDataSet(nullptr);
        m_detailNode = m_masterNode = nullptr;
        // Locks still held by an interrupted operation are not carried over to the next set of
        // rows.
        m_dataChangeLock = 0;
        ResetUpdate();
        History.Clear();
        setEnabled(false);
    }
    TPolyline::ClearOutline();
    PositionedRows.clear();
    RefreshFolderBar();
    UpdateStatus();
    SetTreeState(tsClearing, false);
}

void TDataTree::Rebuild()
{
    ApplySetup();
    ClearOutline();
    // During shutdown the tree is left emptied, and nothing is built again.
    if (IsShuttingDown()) Abort();
    // Done in a destructor so that AfterOpen also follows a Build that was left by an exception,
    // provided the tree had been enabled by then.
    struct AfterOpenCall {
        TDataTree *tree;
        ~AfterOpenCall()
        {
            if (tree->isEnabled() && tree->AfterOpen) tree->AfterOpen(tree);
        }
    } after{this};
    Build();
}

void TDataTree::Reload()
{
    ApplySetup();
    ClearOutline();
    if (IsShuttingDown()) Abort();
    {
        TStateScope building(this, tsBuilding);
        viewport()->update();
        RefreshFolderBar();
    }
    if (isEnabled() && AfterOpen) AfterOpen(this);
}

void TDataTree::Build()
{
    TStateScope building(this, tsBuilding);
    if (!DataBus() || !DataBus()->RootFolder()) return;
    // The rows are made anew because the nodes changed: so are the node lists.
    for (int i = 0; i < 2; ++i)
        if (TAgileNode *agile = DataBus()->AgileNode(i)) agile->MarkForRefill();
    InitRoot();
    if (TProtoBundle *root = BundleOf(Root())) root->ExpandRows();
    setEnabled(!IsEmpty());
    if (isEnabled()) {
        SelectFirstRow();
        StorePosition(&Position);
        // The tree starts where the bus's last session left it, or at home; an empty home
        // becomes the first row.
        TTreeBookmarks *marks = Setup()->Bookmarks();
        TTreePosition *start = ShouldRestorePosition() ? marks->LastMark() : marks->Home();
        // During a reload, the position stored when the bus was closing takes precedence over the
        // bookmarks. It is cleared after use, so it serves one reload only.
        if (DataBus()->HasState(bsReloading) && !m_reloadPosition.IsEmpty())
            start = &m_reloadPosition;
        GoToPosition(start, false);
        m_reloadPosition.Clear();
        if (marks->Home()->IsEmpty()) marks->Home()->Assign(&Position);
        RecordPath();
    } else {
        StorePosition(&Position);
    }
    viewport()->update();
    RefreshFolderBar();
}

// ---- the current row -----------------------------------------------------------------------------

TPolylineNode *TDataTree::GetCurrentItem()
{
    TPolylineNode *node = GetSelectedNode();
    // Updates CurrentRow as a side effect, and the root counts as no current row. OpenCurrentNode
    // relies on this when it copies CurrentRow to LastOpened.
    CurrentRow = node && node != Root() ? node : nullptr;
    return CurrentRow;
}

TProtoBundle *TDataTree::GetCurrentBundle()
{
    return BundleOf(GetCurrentItem());
}

TProtoNode *TDataTree::GetCurrentNode()
{
    TPolylineNode *row = GetCurrentItem();
    return row ? row->BusObject : nullptr;
}

void TDataTree::CreateNodeShortcut(bool onDesktop)
{
    TPolylineNode *row = GetCurrentItem();
    TProtoNode *node = row ? row->BusObject : nullptr;
    if (!node) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    node->CreateShortcut(GetCurrentPath(), onDesktop);
}

void TDataTree::contextMenuEvent(QContextMenuEvent *event)
{
    if (!OnPopupMenu) {
        TPolyline::contextMenuEvent(event);
        return;
    }
    event->accept();
    OnPopupMenu(event->globalPos().x(), event->globalPos().y());
}

QString TDataTree::GetCurrentCaption()
{
    if (IsEmpty()) return QString();
    TPolylineNode *row = GetCurrentItem();
    return row ? row->Text() : QString();
}

void TDataTree::CopyCaption()
{
    const QString caption = GetCurrentCaption();
    if (!caption.isEmpty()) QGuiApplication::clipboard()->setText(caption);
}

void TDataTree::SelectFirstRow()
{
    if (IsEmpty()) return;
    // When the first row is already selected its node is opened directly; OpenCurrentNode then
    // does nothing if that row was also the last one opened.
    if (SelectedItem() == 1)
        OpenCurrentNode();
    else
        SetSelectedItem(1);
}

bool TDataTree::SelectIfValid(int index)
{
    // Rows are numbered from 1, so ItemCount itself is a valid index and 0 is not.
    if (IsEmpty() || index < 1 || index > ItemCount()) return false;
    SetSelectedItem(index);
    return true;
}

bool TDataTree::SelectParentRow()
{
    TPolylineNode *row = GetCurrentItem();
    // The parent of a top-level row is the root, which cannot become the current row, so the
    // selection stays where it is.
    if (!row || !row->Parent() || row->Parent() == Root()) return false;
    SetSelectedItem(row->Parent()->GetIndex());
    // The list of the parent's nodes stands on the node the tree came from.
    if (TDatabus *bus = DataBus(); bus && dynamic_cast<TRamification *>(BundleOf(row)))
        if (TAgileNode *list = bus->AgileNode(1);
            list && list->Container() == row->Parent()->BusObject)
            list->LocateNode(row->BusObject);
    return true;
}

bool TDataTree::IsTopLevel()
{
    if (IsEmpty()) return true;
    TPolylineNode *row = GetCurrentItem();
    return !row || row->Parent() == Root();
}

void TDataTree::OpenCurrentNode()
{
    TPolylineNode *row = nullptr;
    // While the tree is being cleared or data changes are locked, row stays null and the next test
    // leaves without opening anything, though LastOpened still takes over CurrentRow.
    if (!HasTreeState(tsClearing) && !IsDataChangeLocked()) row = GetCurrentItem();
    if (!row || !row->BusObject || row == Root() || row == LastOpened) {
        LastOpened = CurrentRow;
        return;
    }
    HideHint();
    TProtoNode *node = row->BusObject;
    TProtoBundle *bundle = BundleOf(row);
    // Opening a node can move data sets and selection; with the lock held, a nested
    // OpenCurrentNode returns without opening another node.
    LockDataChange();
    bool failed = false;
    {
        TOnFailure unlock([&] { UnlockDataChange(); });
        try {
            node->Open();
            // A data node reports its own open failure and stays closed.
            TDataNode *data = node->AsDataNode();
            // An open can fail in two ways: a data node stays closed without throwing, which is
            // seen here, or an EDatabaseError arrives in the handler below.
            failed = data && !data->IsOpen();
            if (!failed && bundle) bundle->Refresh();
        } catch (const EDatabaseError &) {
            // Reported here: the lock is given back once, whatever the report does.
            unlock.Dismiss();
            failed = true;
            UnlockDataChange();
            row->OpenFailed = true;
            row->ClearChildren();
            if (LastOpened) SetSelectedItem(LastOpened->GetIndex());
            viewport()->update();
            GetPrompter()->Fail({kMsgOpenFailed, row->Text()});
        }
    }
    if (failed) {
        // The lock is released before the selection goes back, because a selection made under the
        // lock would not be opened.
        UnlockDataChange();
        row->OpenFailed = true;
        row->ClearChildren();
        viewport()->update();
        if (LastOpened && LastOpened != row) SetSelectedItem(LastOpened->GetIndex());
        return;
    }
    RecordRowCurrent = true;
    // A row that failed earlier and opens now loses its failure mark and is repainted.
    if (row->OpenFailed) {
        row->OpenFailed = false;
        viewport()->update();
    }
    UnlockDataChange();
    // While the whole tree is being expanded, the data sources and the help context do not follow
    // each row that gets opened.
    if (!HasTreeState(tsFullExpand)) {
        LinkMaster();
        LinkDetail();
        setWhatsThis(QString::number(node->HelpContext()));
    }
    LastOpened = CurrentRow;
}

void TDataTree::Click()
{
    TPolyline::Click();
    // Restarting the timer on each key step means that running down ten rows with the arrow key
    // opens only the row where the user pauses, not the nine before it.
    if (KeyNavigation)
        m_openTimer->Restart();
    else
        OpenCurrentNode();
}

void TDataTree::ButtonClicked()
{
    TPolylineNode *selected = GetCurrentItem();
    // The selected row lies inside the branch whose button was clicked, so the click is left to
    // the base class without saving and restoring rows and bookmark.
    if (selected && HitNode && selected != HitNode && selected->IsWithin(HitNode)) {
        TPolyline::ButtonClicked();
        return;
    }
    // Expanding opens nodes and can move the focus; it is given back at the end if the widget is
    // still visible.
    QWidget *focus = QApplication::focusWidget();
    {
        TStateScope click(this, tsButtonClick);
        TFormUpdateLock lock(this);
        TPolyline::ButtonClicked();
        if (HitNode) {
            TDataSet *detail = DetailDataSet();
            // Expanding can move the detail data set to another record. The bookmark is used
            // afterwards only if the same data set is still the detail, is active and accepts the
            // bookmark.
            const TBookmark bookmark =
                detail && detail->Active() ? detail->GetBookmark() : TBookmark();
            TargetRow = HitNode;
            TPolylineNode *target = HitNode;
            TDatabus *bus = DataBus();
            if (bus && selected) bus->DragService()->SetDraggedObject(selected->BusObject);
            {
                // EndTargetOperation has to run on both ways out: here after an exception, and
                // below after success.
                TOnFailure end([&] { EndTargetOperation(); });
                SaveRowsAndBookmark();
                // TargetRow is tested again after the rows were saved; if it has been reset by
                // then, nothing is expanded.
                if (TargetRow) target->Expand();
                RestoreRowsAndBookmark();
            }
            EndTargetOperation();
            if (detail && DetailDataSet() == detail && detail->Active() && !bookmark.isEmpty() &&
                detail->BookmarkValid(bookmark))
                detail->GotoBookmark(bookmark);
        }
    }
    if (focus && focus != QApplication::focusWidget() && focus->isVisible()) focus->setFocus();
}

void TDataTree::DoExpand(int index)
{
    // ExpandCurrentNode makes the rows itself before it sets tsExpandingRecords, so they are not
    // made a second time here.
    if (!HasTreeState(tsExpandingRecords))
        if (TProtoBundle *bundle = BundleOf(Items(index))) bundle->ExpandRows();
    TPolyline::DoExpand(index);
}

void TDataTree::DoCollapse(int index)
{
    // A collapse during a refresh also frees the child rows. tsFreeingChildren stops the recursion
    // if clearing the children collapses the row again.
    if (HasTreeState(tsRefreshing) && !HasTreeState(tsFreeingChildren)) {
        TStateScope freeing(this, tsFreeingChildren);
        Items(index)->ClearChildren();
    }
    TPolyline::DoCollapse(index);
}

bool TDataTree::CanExpandRow(TProtoBundle *bundle)
{
    // A null bundle stands for the one of the current row.
    if (!bundle) bundle = GetCurrentBundle();
    if (!bundle || !bundle->Row) return false;
    TPolylineNode *row = bundle->Row;
    if (dynamic_cast<TTupleNode *>(bundle)) {
        TDataNode *node = row->BusObject ? row->BusObject->AsDataNode() : nullptr;
        if (node && node->Foliage() && !node->Foliage()->Visible()) return false;
    }
    return row->CanExpand() && NodeCanExpand(row->BusObject);
}

void TDataTree::ExpandCurrentNode(bool selectCurrentRecord)
{
    TProtoBundle *bundle = GetCurrentBundle();
    if (!CanExpandRow(bundle)) return;
    // The records shown below the row are not narrowed by a quick filter of the selection.
    if (DataBus()) DataBus()->ClearSelectedQuickFilter();
    bundle->ExpandRows();
    if (!bundle->HasRows()) return;
    {
        // The rows already exist, and the flag tells DoExpand not to make them again.
        TStateScope expanding(this, tsExpandingRecords);
        bundle->Row->Expand();
    }
    if (!bundle->Row->Expanded()) return;
    TPolylineNode *row = bundle->Row;
    // Without a row for the current record the selection goes to the next row, which is the first
    // child because the row is now expanded; the index test covers a row at the very end.
    TPolylineNode *record = selectCurrentRecord ? FindRecordRow(DetailDataSet(), row) : nullptr;
    if (record)
        SetSelectedItem(record->GetIndex());
    else if (row->GetIndex() + 1 <= ItemCount())
        SetSelectedItem(row->GetIndex() + 1);
}

QString TDataTree::ExpandCaption()
{
    TPolylineNode *row = GetCurrentItem();
    return LexiconText(row && ShowsButton(row) && row->Expanded() ? 238 : 235);
}

void TDataTree::ScrollCurrentIntoView()
{
    const int visible = VisibleRowCount();
    // The qualified call gives a row number; the tree's own CurrentRow is a pointer to a node.
    const int r = TPolyline::CurrentRow(), t = TopRow();
    if (r < 0 || (t <= r && r <= t + visible)) return;
    // Centres the current row unless it is too near the end. With 20 visible rows of 100, row 50
    // puts row 40 at the top, while row 95 puts row 80 there so that no empty space follows the
    // last row. The lower limit of 0 covers trees shorter than the view.
    int top = visible < RowCount() - r ? r - visible / 2 : RowCount() - visible;
    SetTopRow(std::max(0, top));
}

void TDataTree::HideHint()
{
    m_hintWindow->hide();
}

bool TDataTree::IsQuiet() const
{
    return !m_leftDown && !IsDataChangeLocked();
}

// ---- keys, mouse, focus --------------------------------------------------------------------------

void TDataTree::keyPressEvent(QKeyEvent *event)
{
    // Copy, Backspace and Escape are handled here and do not reach KeyDown.
    RunGuarded([&] {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (ctrl && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
            CopyCaption();
            return;
        }
        if (event->key() == Qt::Key_Backspace) {
            SelectParentRow();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            ScrollCurrentIntoView();
            return;
        }
        KeyDown(event);
    });
}

bool TDataTree::KeyChar(const QString &text)
{
    if (TPolyline::KeyChar(text)) return true;
    if (text.size() != 1 || text.at(0).unicode() < 32) return false;
    const QChar wanted = text.at(0).toUpper();
    const int count = ItemCount();
    // The search goes forward from the row after the selected one and does not wrap round. With
    // the rows Alpha, Beta and Bravo and Beta selected, "b" goes to Bravo, and a second "b" stays
    // there. The character counts as handled even without a match.
    for (int i = std::max(0, SelectedItem()) + 1; i <= count; ++i) {
        TPolylineNode *node = Items(i);
        if (!node->Text().isEmpty() && node->Text().at(0).toUpper() == wanted) {
            node->ExpandPath();
            // Expanding the path can shift the row numbers, so the index is asked for afterwards.
            SetSelectedItem(node->GetIndex());
            return true;
        }
    }
    return true;
}

void TDataTree::focusInEvent(QFocusEvent *event)
{
    TPolyline::focusInEvent(event);
    // The tree speaks for the bus now: it is the active control, and the list its current row
    // belongs to is the selected data set.
    if (TDatabus *bus = DataBus(); bus && hasFocus()) {
        bus->SetActiveControl(this);
        bus->SelectDataSet(m_dataSource ? m_dataSource->DataSet() : nullptr);
    }
    // A text typed into the jump combo gives way to the current row again.
    if (JumpCombo() && JumpCombo()->isModified() && !HasTreeState(tsBuilding | tsClearing)) {
        JumpCombo()->Revert();
        UpdateJumpCombo();
    }
    viewport()->update();
}

void TDataTree::mousePressEvent(QMouseEvent *event)
{
    // Set before the base class acts, so IsQuiet already answers false while the press is being
    // handled.
    if (event->button() == Qt::LeftButton) m_leftDown = true;
    TPolyline::mousePressEvent(event);
}

void TDataTree::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) m_leftDown = false;
    TPolyline::mouseReleaseEvent(event);
    if (ClickOnText && SingleClickOpen) {
        RunGuarded([this] {
            TPolylineNode *node = GetSelectedNode();
            // A single click only expands; a row that is already open is left as it is.
            if (node && node != Root() && !node->Expanded()) {
                ToggledByClick = true;
                node->Expand();
            }
        });
    }
    ClickOnText = false;
}

void TDataTree::mouseMoveEvent(QMouseEvent *event)
{
    TPolyline::mouseMoveEvent(event);
    // Hints appear on plain hovering only, not during a drag or with a modifier key held.
    if (event->buttons() == Qt::NoButton && event->modifiers() == Qt::NoModifier)
        ShowToolTipAt(event->position().toPoint());
}

void TDataTree::leaveEvent(QEvent *event)
{
    HideHint();
    TPolyline::leaveEvent(event);
}

bool TDataTree::viewportEvent(QEvent *event)
{
    // The viewport gets Leave events of its own, for instance when the pointer moves onto a scroll
    // bar without leaving the tree.
    if (event->type() == QEvent::Leave) HideHint();
    return TPolyline::viewportEvent(event);
}

void TDataTree::ShowToolTipAt(const QPoint &point)
{
    if (!ShowToolTip() || IsCamouflaged() || width() <= 30) return;
    // The first move after MouseUsed was set is swallowed, and no hint is shown for it.
    if (MouseUsed) {
        MouseUsed = false;
        return;
    }
    TPolylineNode *node = NodeAt(point.x(), point.y());
    if (!node) {
        HideHint();
        return;
    }
    const int h = ItemHeight();
    const int level = node->Level();
    // Left edge of the text: with a row height of 18 at level 2, it is 3 * 18 + 3 = 57 with
    // pictures and 2 * 18 = 36 without.
    const int edge = ShowPicture() ? (level + 1) * h + 3 : level * h;
    const int scroll = horizontalScrollBar()->value();
    const QString text = node->GetDisplayText();
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text);
    const QRect clip = viewport()->rect();
    // The hint is needed only when the text is cut off on the right or begins left of the visible
    // part. In an unscrolled viewport 200 pixels wide with edge 57, 199 - 57 = 142 pixels remain,
    // so a text of 150 gets a hint.
    if (clip.right() + scroll - edge - clip.left() < textWidth || edge + clip.left() + 1 < scroll) {
        const int row = RowOfNode(node) - TopRow();
        const QRect cell(edge - scroll - 1, row * h - 2, textWidth + 9, h);
        const QRect global(viewport()->mapToGlobal(cell.topLeft()), cell.size());
        // A hint already showing at the pointer's height is left alone, so moving along a row does
        // not activate it again and again.
        if (m_hintWindow->isVisible() && m_hintWindow->geometry().top() <= QCursor::pos().y() &&
            QCursor::pos().y() <= m_hintWindow->geometry().bottom())
            return;
        m_hintWindow->ActivateHint(global, text);
    } else {
        HideHint();
    }
}

// ---- bus notifications ---------------------------------------------------------------------------

void TDataTree::BusNotification(int code, TObject *subject)
{
    // A subject that is no node leaves both pointers null; cases that need a node then skip their
    // row work, while the pending edit is still tracked.
    auto *node = dynamic_cast<TProtoNode *>(subject);
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    int &pending = m_pendingEdit;
    // Only the low byte of the code names the event.
    switch (code & 0xFF) {
        case bcOpened:
            Rebuild();
            break;
        case bcNodeRelabelled:
            if (node) RenameNodeRows(node);
            break;
        // An edited record keeps its row, which is refreshed; an inserted or duplicated one has no
        // row yet, so the remembered row is reopened to show it.
        case bcRecordPosted:
            if (pending == peEdit)
                RefreshRememberedRow();
            else if (pending == peInsert)
                ReopenRememberedRow();
            pending = peNone;
            break;
        case bcBeforeClose:
        case bcClearContents: // the rows refer to nodes that are about to go
            // A reload keeping the position comes back to the user's row and record.
            if (!IsEmpty() && DataBus() && DataBus()->HasState(bsReloading))
                StorePosition(&m_reloadPosition);
            ClearOutline();
            break;
        case bcEditStarts:
            pending = peEdit;
            if (data) RememberNodeRow(data);
            break;
        case bcInsertStarts:
        // A duplicate is posted as a new record, so it is treated as an insert.
        case bcDuplicateStarts:
            pending = peInsert;
            if (data) RememberNodeRow(data);
            break;
        case bcAfterDelete:
            // The row was remembered at bcBeforeDelete, while the record still existed to find it
            // by.
            RemoveRememberedRow();
            break;
        case bcBeforeDelete:
            if (data) RememberNodeRow(data);
            break;
        case bcRowsChanged:
        case bcTreeRebuild:
            // A node re-reads its rows after a post before it reports the post: the row the
            // edit started from is brought up to date then.
            if (data && pending == peNone) RefreshNodeRows(data);
            break;
        case bcBranchChanged:
            if (data) RefreshRecordRows(data, data->RefreshRule()->FullChain());
            break;
        case bcFilterChanged:
            if (data) RebuildForNode(data);
            break;
        case bcStructureChanged:
            // An empty tree is not rebuilt on a structure change; its rows come with bcOpened.
            if (!IsEmpty()) Rebuild();
            break;
        case bcNodeDuplicated:
            if (node) SelectSibling(node);
            break;
        default:
            break;
    }
}
