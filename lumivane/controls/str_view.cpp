/*
 * Shows captions as rows that each point at one data object, and keeps selection, check boxes and
 * an attached tuner in step with them. Loading empties the rows and rebuilds them from the Lines
 * work list; a re-order edits Lines and then loads it. The Busy bits mark work in progress, and
 * EventsEnabled holds the selection and check callbacks back until all of them are cleared.
 * SelectedObjects follows the selection even while busy, but the tuner hears of a new selection
 * only when the view is idle. The object view at the end adds its rows directly from a component
 * owner or a callback, without Lines.
 */
#include "lumivane/controls/str_view.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

namespace {

constexpr int kMsgDeleteOne = 50097;  // the item's caption
constexpr int kMsgDeleteMany = 50032; // the captions as detail
constexpr int kObjectRole = Qt::UserRole + 1;

// Stands in the work list for the target line while the selection is taken out of it.
class TMoveMarker : public TObject {};

} // namespace

TStrView::TStrView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // With the triggers off, a click or a key does not open an editor by itself;
    // EditSelectedCaption does. Dragging likewise stays off until a user of the view picks another
    // drag mode.
    setEditTriggers(NoEditTriggers);
    setDragDropMode(NoDragDrop);
    setSelectionMode(SingleSelection);
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int) { RunGuarded([&] { ItemChanged(item); }); });
    // Tests bsFilling alone, not EventsEnabled, so code that writes to a selected row must set
    // that bit to keep the tuner out of it.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        // A caption edited in place reaches the tuner.
        if (!(Busy & bsFilling) && item && item->isSelected()) DoTunerNotify();
    });
}

// The rows are torn down after this body, in the base class. From here on EventsEnabled and
// IsTunerSource both answer false, so late changes reach neither the callbacks nor the tuner's
// object list.
TStrView::~TStrView()
{
    m_destroying = true;
    Busy |= bsClearing;
}

// Writing flags or check states signals itemChanged, hence bsFilling during the loop. Switching in
// either direction resets each row's record to unchecked; earlier checks are not kept.
void TStrView::SetCheckboxes(bool value)
{
    if (m_checkboxes == value) return;
    m_checkboxes = value;
    const unsigned busy = Busy;
    Busy |= bsFilling;
    for (int i = 0; i < Count(); ++i) {
        QTreeWidgetItem *item = Item(i);
        if (value) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        } else {
            // An invalid check state removes the box; Unchecked would still draw an empty one.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
        m_checked[item] = false;
    }
    Busy = busy;
}

void TStrView::SetMultiSelect(bool value)
{
    setSelectionMode(value ? ExtendedSelection : SingleSelection);
}

TObject *TStrView::ItemObject(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<TObject *>(item->data(0, kObjectRole).value<quintptr>())
                : nullptr;
}

void TStrView::SetItemObject(QTreeWidgetItem *item, TObject *object)
{
    item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

QTreeWidgetItem *TStrView::AddItem(const QString &caption, TObject *object)
{
    // Saved and restored rather than cleared, because LoadFromList and Refill add rows while they
    // hold bsFilling themselves; clearing the bit here would let events through after the first
    // row.
    const unsigned busy = Busy;
    Busy |= bsFilling;
    auto *item = new QTreeWidgetItem();
    item->setText(0, caption);
    SetItemObject(item, object);
    Qt::ItemFlags flags = item->flags();
    // ReadOnly is read when the row is made. A row added while it is set stays uneditable after it
    // is turned off, until the rows are built again.
    if (!ReadOnly) flags |= Qt::ItemIsEditable;
    if (m_checkboxes) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    if (m_checkboxes) item->setCheckState(0, Qt::Unchecked);
    addTopLevelItem(item);
    m_checked[item] = false;
    Busy = busy;
    return item;
}

// In a multiple selection the current row may itself be unselected, for instance after a
// Ctrl+click that deselects it. It therefore counts only while selected; otherwise the topmost
// selected row answers, and -1 means that nothing is selected.
int TStrView::ItemIndex() const
{
    // The selection model answers: the items learn their selection only after the views
    // that hear of it.
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current)) return current.row();
    const QList<int> selected = SelectedIndexes();
    return selected.isEmpty() ? -1 : selected.first();
}

// An index out of range, such as -1, leaves the view with neither a selection nor a current row.
void TStrView::SetItemIndex(int index)
{
    clearSelection();
    if (index < 0 || index >= Count()) {
        setCurrentItem(nullptr);
        return;
    }
    setCurrentItem(Item(index));
    Item(index)->setSelected(true);
}

bool TStrView::IsChecked(int index) const
{
    QTreeWidgetItem *item = Item(index);
    return item && m_checkboxes && item->checkState(0) == Qt::Checked;
}

void TStrView::SetChecked(int index, bool checked)
{
    if (QTreeWidgetItem *item = Item(index); item && m_checkboxes)
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> TStrView::SelectedIndexes() const
{
    QList<int> out;
    for (int i = 0; i < Count(); ++i)
        if (selectionModel()->isSelected(indexFromItem(Item(i)))) out.append(i);
    return out;
}

// The in-place editor is a line edit created as a child of the view while a caption is edited, so
// a visible one means that editing is under way.
QLineEdit *TStrView::CaptionEditor() const
{
    for (QLineEdit *editor : findChildren<QLineEdit *>())
        if (editor->isVisible()) return editor;
    return nullptr;
}

bool TStrView::IsEditing() const
{
    return CaptionEditor() != nullptr;
}

// An open caption editor takes precedence over the rows. Cutting rows would also remove them, so
// unlike copying it needs ManualDelete.
bool TStrView::CanCut()
{
    if (QLineEdit *editor = CaptionEditor()) return editor->hasSelectedText();
    return !SelectedIndexes().isEmpty() && ManualDelete;
}

bool TStrView::CanCopy()
{
    if (QLineEdit *editor = CaptionEditor()) return editor->hasSelectedText();
    return !SelectedIndexes().isEmpty();
}

bool TStrView::CanDeselect()
{
    if (QLineEdit *editor = CaptionEditor()) return editor->hasSelectedText();
    return SelectedIndexes().size() > 1;
}

bool TStrView::Deselect()
{
    const bool can = CanDeselect();
    if (can)
        if (QLineEdit *editor = CaptionEditor()) editor->deselect();
    return can;
}

bool TStrView::CanSelectAll()
{
    if (QLineEdit *editor = CaptionEditor())
        return editor->selectedText().size() < editor->text().size();
    return MultiSelect() && !IsEmpty() && SelectedIndexes().size() < Count();
}

void TStrView::ItemsToList()
{
    Lines.BeginUpdate();
    Lines.Clear();
    for (int i = 0; i < Count(); ++i) Lines.AddObject(Item(i)->text(0), ItemObject(Item(i)));
    Lines.EndUpdate();
}

void TStrView::LoadFromStrings(const QStringList *list)
{
    Lines.Clear();
    if (list) Lines.AddStrings(*list);
    LoadFromList();
}

void TStrView::LoadFromText(const QString &text)
{
    Lines.Clear();
    SplitListText(Lines, text);
    LoadFromList();
}

// Item pointers held before the call are dead afterwards, while the objects live on in the new
// rows. Once rows were added, bsFilling is cleared outright instead of restored, so a caller that
// needs silence beyond this call must hold another bit, as MoveSelectionTo does with bsMoving.
void TStrView::LoadFromList()
{
    Clear();
    if (Lines.Count() > 0) {
        Busy |= bsFilling;
        setUpdatesEnabled(false);
        for (int i = 0; i < Lines.Count(); ++i) {
            QTreeWidgetItem *item = AddItem(Lines.Strings(i), Lines.Objects(i));
            if (m_checkboxes && IsItemChecked(item)) {
                item->setCheckState(0, Qt::Checked);
                m_checked[item] = true;
            }
        }
        setUpdatesEnabled(true);
        Busy &= ~unsigned(bsFilling);
    }
    viewport()->update();
}

// Refilling would delete the row under an open editor, so the request is dropped while a caption
// is being edited.
void TStrView::Reload()
{
    if (!IsEditing()) Refill();
}

// Keeps the selection by position, not by object: with row 4 selected before and three rows after
// the fill, RestoreItemIndex picks row 2. When CanFill answers false the view is left empty.
// AfterFill runs after bsFilling is cleared, BeforeFill while it is set.
void TStrView::Refill()
{
    Busy |= bsFilling;
    {
        TOnFailure done([&] {
            setUpdatesEnabled(true);
            Busy &= ~unsigned(bsFilling);
        });
        if (BeforeFill) BeforeFill(this);
        setUpdatesEnabled(false);
        // Must be read before Clear, which drops the selection.
        const int index = ItemIndex();
        Clear();
        if (CanFill()) {
            Fill();
            RestoreItemIndex(index);
        }
        setUpdatesEnabled(true);
    }
    Busy &= ~unsigned(bsFilling);
    // Room for the vertical scroll bar is left free, so that its appearance does not make the
    // single column wider than the viewport.
    if (columnCount() == 1)
        setColumnWidth(0,
                       viewport()->width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 3);
    if (IsTunerSource()) m_tuner->RefreshObjectList();
    if (AfterFill) AfterFill(this);
}

// Deletes the rows but not their objects. The selection is cleared before bsClearing is set, so an
// idle view still reports the deselected rows through OnSelectItem.
void TStrView::Clear()
{
    clearSelection();
    SelectedObjects.clear();
    const bool freeObjects = FreeObjects;
    FreeObjects = false;
    Busy |= bsClearing;
    {
        TOnFailure restore([&] {
            FreeObjects = freeObjects;
            Busy &= ~unsigned(bsClearing);
        });
        QTreeWidget::clear();
        m_checked.clear();
    }
    FreeObjects = freeObjects;
    Busy &= ~unsigned(bsClearing);
    if (IsTunerSource()) m_tuner->RefreshObjectList();
}

void TStrView::FreeItemObject(TObject *object)
{
    if (FreeObjects) delete object;
}

// References go before the object does: first SelectedObjects and the tuner, then the row's own
// pointer and the row, and last the object itself if FreeObjects is set. While events are off only
// the row is deleted and its object is left alone. A null item is harmless.
void TStrView::DeleteItem(QTreeWidgetItem *item)
{
    if (!item || (Busy & bsDeleting) || !EventsEnabled()) {
        delete item;
        return;
    }
    TObject *object = ItemObject(item);
    Busy |= bsDeleting;
    {
        TOnFailure clear([&] { Busy &= ~unsigned(bsDeleting); });
        SelectedObjects.removeAll(object);
        if (m_tuner && m_tuner->IsActive()) {
            m_tuner->RemoveListedObject(object);
            if (m_tuner->Object() == object) m_tuner->SetObject(nullptr);
        }
        RemoveItemData(item);
        SetItemObject(item, nullptr);
        // Has to follow SetItemObject. That write signals itemChanged, and for a checked row
        // ItemChanged would miss the record and enter the dying item again.
        m_checked.remove(item);
        delete item;
    }
    Busy &= ~unsigned(bsDeleting);
    FreeItemObject(object);
}

bool TStrView::CanDelete()
{
    return !SelectedIndexes().isEmpty() && !IsEditing();
}

// Without DelQuery the answer is yes at once. The question about several rows borrows Lines for
// the captions and leaves it empty, so its contents must not be relied on across a delete.
bool TStrView::ConfirmDelete()
{
    if (!CanDelete()) return false;
    if (!DelQuery) return true;
    const QList<int> selected = SelectedIndexes();
    if (selected.size() == 1)
        return GetPrompter()->Confirm({kMsgDeleteOne, Item(selected.first())->text(0)});
    Lines.Clear();
    for (int i : selected) Lines.Add(Item(i)->text(0));
    const QString detail = Lines.ToStringList().join(QLatin1Char('\n'));
    Lines.Clear();
    return GetPrompter()->ConfirmDetail({kMsgDeleteMany}, detail);
}

void TStrView::DeleteSelected()
{
    if (!ConfirmDelete()) return;
    const int index = ItemIndex();
    const QList<int> selected = SelectedIndexes();
    // Back to front, so that the indexes still to come stay valid. With rows 1 and 3 of five
    // deleted and row 1 current, the old row 2 moves up to index 1 and is selected next.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) DeleteItem(Item(*it));
    RestoreItemIndex(index);
    AfterDelete();
}

// A view with rows ends up with one selected: -1, meaning no earlier selection, becomes row 0, and
// an index past the end becomes the last row.
void TStrView::RestoreItemIndex(int index)
{
    if (IsEmpty()) return;
    if (index < 0)
        SetItemIndex(0);
    else if (index < Count())
        SetItemIndex(index);
    else
        SetItemIndex(Count() - 1);
}

void TStrView::Copy()
{
    if (QLineEdit *editor = CaptionEditor()) {
        editor->copy();
        return;
    }
    const QList<int> selected = SelectedIndexes();
    if (selected.isEmpty()) return;
    QStringList captions;
    for (int i : selected) captions.append(Item(i)->text(0));
    const QString text = captions.join(QLatin1Char('\n'));
    if (!CanCopyData) {
        CopyTextToClipboard(text);
        return;
    }
    QByteArray stream;
    // A single component is streamed as itself, several are wrapped in a container, so whoever
    // reads the format meets both shapes. Objects that are not components contribute only their
    // captions.
    if (selected.size() == 1) {
        auto *component = dynamic_cast<TComponent *>(ItemObject(Item(selected.first())));
        if (component) stream = ComponentToBytes(component);
    } else {
        // Several objects travel as the children of one container, each clone named as its
        // original when that name is free there.
        TLeaflet leaflet;
        for (int i : selected) {
            auto *component = dynamic_cast<TComponent *>(ItemObject(Item(i)));
            if (!component) continue;
            TComponent *clone = CloneComponent(component, &leaflet);
            clone->SetName(ChooseComponentName(&leaflet, component->Name(),
                                               NameWithoutPrefix(component->ClassName())));
        }
        stream = ComponentToBytes(&leaflet);
    }
    auto *data = new QMimeData();
    data->setText(text);
    if (!stream.isEmpty()) data->setData(QString::fromLatin1(kComponentMimeType), stream);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Given A B C D E with B and C selected and target 3 (D), taking the selection out leaves A D E
// with the marker at 1. The first selected index, 1, is below 3, so insertAt is 2 and the result
// is A D B C E. With target 0 the block lands before A instead. The target must not be selected,
// or its marked line would be removed too; MoveSelectionUp, MoveSelectionDown and AcceptsDrop see
// to that.
void TStrView::MoveSelectionTo(int target)
{
    const QList<int> selected = SelectedIndexes();
    if (!ManualSort || IsEditing() || selected.isEmpty() || selected.size() == Count() ||
        target < 0 || target >= Count())
        return;
    Busy |= bsMoving;
    TMoveMarker marker;
    int insertAt = 0;
    {
        TOnFailure clear([&] { Busy &= ~unsigned(bsMoving); });
        ItemsToList();
        TObject *kept = Lines.Objects(target);
        // Objects may be null or shared by several lines, so searching for kept could find the
        // wrong one; the marker's address occurs once.
        Lines.SetObjects(target, &marker);
        QList<QPair<QString, TObject *>> moved; // last first
        // Removing from the back keeps the remaining indexes valid. The lines are gathered in
        // reverse, and inserting each at the same insertAt puts them back in their original order.
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            moved.append({Lines.Strings(*it), Lines.Objects(*it)});
            Lines.Delete(*it);
        }
        const int markerAt = Lines.IndexOfObject(&marker);
        // The marker is a local object, so its address has to leave Lines before rows are built
        // from it.
        Lines.SetObjects(markerAt, kept);
        insertAt = markerAt + (selected.first() < target ? 1 : 0);
        for (const auto &line : moved) Lines.InsertObject(insertAt, line.first, line.second);
        // The checks travel with their lines.
        QHash<TObject *, bool> checks;
        for (int i = 0; i < Count(); ++i) checks[ItemObject(Item(i))] = IsChecked(i);
        LoadFromList();
        if (m_checkboxes) {
            // bsMoving already silences DoCheckChanged; bsFilling also stops the caption handler,
            // which looks at that bit only.
            Busy |= bsFilling;
            for (int i = 0; i < Count(); ++i) SetChecked(i, checks.value(ItemObject(Item(i))));
            Busy &= ~unsigned(bsFilling);
        }
        // The moved lines now form one block starting at insertAt, even if they were apart before.
        // OnSelectItem stays silent because bsMoving is still set.
        SetItemIndex(insertAt);
        for (int i = 1; i < moved.size(); ++i) Item(insertAt + i)->setSelected(true);
        scrollToItem(Item(insertAt));
    }
    Busy &= ~unsigned(bsMoving);
    DoAfterMove();
}

void TStrView::DoAfterMove()
{
    if (AfterMove) AfterMove(this);
}

// With the first row selected the target is -1 and nothing happens. A selection with gaps closes
// up: rows 2 and 4 land at 1 and 2.
void TStrView::MoveSelectionUp()
{
    const QList<int> selected = SelectedIndexes();
    if (!selected.isEmpty()) MoveSelectionTo(selected.first() - 1);
}

void TStrView::MoveSelectionDown()
{
    const QList<int> selected = SelectedIndexes();
    if (!selected.isEmpty()) MoveSelectionTo(selected.last() + 1);
}

void TStrView::TakeSelectedFrom(TStrView *other)
{
    if (!other || other == this) return;
    clearSelection();
    const QList<int> selected = other->SelectedIndexes();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        QTreeWidgetItem *source = other->Item(*it);
        AddItem(source->text(0), ItemObject(source))->setSelected(true);
    }
    other->DeleteSelected();
}

// Each box that really changes passes through ItemChanged, so OnCheckChanged fires row by row, not
// once for the whole run.
void TStrView::CheckAll()
{
    if (!m_checkboxes) return;
    for (int i = 0; i < Count(); ++i) SetChecked(i, true);
}

// Prefers the object that was selected earliest, which need not belong to the topmost row. The
// rows are asked only when SelectedObjects is empty.
TObject *TStrView::GetSelectedObject() const
{
    if (!SelectedObjects.isEmpty()) return SelectedObjects.first();
    const QList<int> selected = SelectedIndexes();
    return selected.isEmpty() ? nullptr : ItemObject(Item(selected.first()));
}

// If several rows carry the object the first one is selected; if none does, the selection stays as
// it was.
bool TStrView::SelectObject(TObject *object)
{
    if (IsEmpty()) return false;
    for (int i = 0; i < Count(); ++i)
        if (ItemObject(Item(i)) == object) {
            SetItemIndex(i);
            return true;
        }
    return false;
}

bool TStrView::CanEditCaption() const
{
    return !ReadOnly && !IsEditing() && isEnabled() && isVisible() && ItemIndex() >= 0;
}

void TStrView::EditSelectedCaption()
{
    if (CanEditCaption()) editItem(Item(ItemIndex()), 0);
}

bool TStrView::IsTunerSource() const
{
    return !m_destroying && m_tuner && m_tuner->IsActive() && m_tuner->SourceControl() == this;
}

// Below two objects the tuner's multiple selection is emptied, so that an earlier one does not
// linger. Otherwise it receives the whole list, and then the first selected object as its single
// one.
void TStrView::SelectionToTuner()
{
    if (!IsTunerSource()) return;
    if (SelectedObjects.size() < 2) {
        m_tuner->SetMultiObjects({});
    } else {
        m_tuner->SetObject(nullptr);
        m_tuner->SetMultiObjects(SelectedObjects);
    }
    m_tuner->SetObject(GetSelectedObject());
}

void TStrView::DoTunerNotify()
{
    if (!m_tuner || !m_tuner->IsActive()) return;
    const int index = ItemIndex();
    if (index >= 0) m_tuner->RenameListedObject(ItemObject(Item(index)), Item(index)->text(0));
}

// The tuner is told only when the row is the topmost selected one; OnCheckChanged hears of any
// row.
void TStrView::DoCheckChanged(QTreeWidgetItem *item)
{
    const QList<int> selected = SelectedIndexes();
    if (!selected.isEmpty() && Item(selected.first()) == item) DoTunerNotify();
    if (OnCheckChanged) OnCheckChanged(this, item);
}

void TStrView::ItemChanged(QTreeWidgetItem *item)
{
    if (!item || m_destroying || !m_checkboxes || state() == DraggingState) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // itemChanged also fires for captions and object pointers, so a check counts as changed only
    // when it differs from the recorded one.
    if (m_checked.value(item) == checked) return;
    // A box set while events rest (filling the list) is recorded all the same, so the user's
    // first click on it counts as the change it is.
    m_checked[item] = checked;
    if (EventsEnabled()) DoCheckChanged(item);
}

void TStrView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeWidget::selectionChanged(selected, deselected);
    if (m_destroying) return;
    RunGuarded([&] {
        // Deselected rows go first. If an old and a new row share an object, the reverse order
        // would skip adding it and then remove it from SelectedObjects.
        for (const QModelIndex &index : deselected.indexes())
            if (index.column() == 0)
                if (QTreeWidgetItem *item = itemFromIndex(index)) {
                    SelectedObjects.removeAll(ItemObject(item));
                    if (EventsEnabled() && OnSelectItem) OnSelectItem(this, item, false);
                }
        for (const QModelIndex &index : selected.indexes())
            if (index.column() == 0)
                if (QTreeWidgetItem *item = itemFromIndex(index)) {
                    if (TObject *object = ItemObject(item); !SelectedObjects.contains(object))
                        SelectedObjects.append(object);
                    if (EventsEnabled() && OnSelectItem) OnSelectItem(this, item, true);
                }
        // Sent once after both loops, so the tuner sees the finished selection and no state in
        // between.
        if (EventsEnabled()) SelectionToTuner();
    });
}

void TStrView::StepFont(int step)
{
    if (step > 0)
        EnlargeControlFont(this);
    else
        ShrinkControlFont(this);
}

// The view's own keys are tested before OnKeyDown, which therefore does not see the arrows,
// Delete, F2 or F5. Some are consumed without effect, such as Ctrl+V, Ctrl+A in single selection,
// or Delete without ManualDelete.
void TStrView::keyPressEvent(QKeyEvent *event)
{
    const bool ok = RunGuarded([&] {
        const int key = event->key();
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool ctrl = mods & Qt::ControlModifier;
        const bool shift = mods & Qt::ShiftModifier;
        // Equal covers keyboards where plus is the shifted character of the same key.
        if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal)) return StepFont(1);
        if (ctrl && key == Qt::Key_Minus) return StepFont(-1);
        if (ctrl && key == Qt::Key_0) {
            QFont f = font();
            f.setPointSize(8);
            setFont(f);
            return;
        }
        if ((ctrl && (key == Qt::Key_C || key == Qt::Key_Insert))) return Copy();
        if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) return;
        if (ctrl && key == Qt::Key_A) {
            if (MultiSelect()) selectAll();
            return;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            if (ctrl)
                key == Qt::Key_Up ? MoveSelectionUp() : MoveSelectionDown();
            else
                QTreeWidget::keyPressEvent(event);
            return;
        }
        if (key == Qt::Key_Delete) {
            if (ManualDelete && !IsEditing()) DeleteSelected();
            return;
        }
        if (key == Qt::Key_F2) return EditSelectedCaption();
        if (key == Qt::Key_F5) return Reload();
        if (OnKeyDown && OnKeyDown(this, event)) return;
        QTreeWidget::keyPressEvent(event);
    });
    if (!ok) event->accept();
}

void TStrView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        StepFont(event->angleDelta().y() > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QTreeWidget::wheelEvent(event);
}

void TStrView::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    if (m_tuner && m_tuner->IsActive() && !m_destroying) {
        // The source has to be set first, because SelectionToTuner does nothing unless this view
        // is the tuner's source.
        m_tuner->SetSourceControl(this);
        RunGuarded([&] { SelectionToTuner(); });
    }
}

// The caption is the only payload; the receiving view finds the rows through the event's source
// and that view's selection. Unlike the base method, this one removes no rows after a move, since
// dropEvent does the moving.
void TStrView::startDrag(Qt::DropActions actions)
{
    QList<int> selected = SelectedIndexes();
    if (selected.isEmpty()) return;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData();
    data->setText(Item(selected.first())->text(0));
    drag->setMimeData(data);
    drag->exec(actions, Qt::MoveAction);
}

// A drop from another view needs no row beneath it, because the arrivals are appended. A null
// source is refused.
bool TStrView::AcceptsDrop(const TStrView *source, const QTreeWidgetItem *over) const
{
    if (source == this) return ManualSort && over && !over->isSelected();
    return source && AcceptForeignItems;
}

void TStrView::dragMoveEvent(QDragMoveEvent *event)
{
    auto *source = dynamic_cast<TStrView *>(event->source());
    if (!source) {
        QTreeWidget::dragMoveEvent(event);
        return;
    }
    if (AcceptsDrop(source, itemAt(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TStrView::dropEvent(QDropEvent *event)
{
    auto *source = dynamic_cast<TStrView *>(event->source());
    QTreeWidgetItem *over = itemAt(event->position().toPoint());
    RunGuarded([&] {
        if (!AcceptsDrop(source, over)) return;
        if (source == this)
            MoveSelectionTo(indexOfTopLevelItem(over));
        else
            TakeSelectedFrom(source);
    });
    // The rows have been moved by now, so the drag must not end as a move, which would tell its
    // source to remove the data.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// ---- TObjectView -----------------------------------------------------------------------------

void TObjectView::SetShowNames(bool value)
{
    if (m_showNames == value) return;
    m_showNames = value;
    // Only captions are rewritten, so rows, selection and checks survive.
    for (int i = 0; i < Count(); ++i) UpdateItem(Item(i));
}

// The filter compares exact classes: a descendant of a listed class is left out, and so is an
// object that is not a TPersistent.
void TObjectView::AddObject(TObject *object)
{
    if (!object) return;
    if (!ClassFilter.isEmpty()) {
        auto *persistent = dynamic_cast<TPersistent *>(object);
        if (!persistent || !ClassFilter.contains(persistent->ClassType())) return;
    }
    UpdateItem(AddItem(QString(), object));
}

void TObjectView::Fill()
{
    // The callback replaces Scope as the source, but its objects pass through the same filter.
    if (OnGetObjects) {
        QList<TObject *> objects;
        OnGetObjects(this, objects);
        for (TObject *object : objects) AddObject(object);
        return;
    }
    if (!Scope) return;
    for (int i = 0; i < Scope->ComponentCount(); ++i) AddObject(Scope->Components(i));
}

// A property that is missing or not of a string kind falls back to the component's name. A text
// property that exists but is empty gives an empty caption, and so does an object that is no
// component.
void TObjectView::UpdateItem(QTreeWidgetItem *item)
{
    TObject *object = ItemObject(item);
    const TPropInfo *prop =
        !m_showNames && !CaptionProperty.isEmpty() ? GetPropInfo(object, CaptionProperty) : nullptr;
    if (prop && prop->Kind() != tkString && prop->Kind() != tkLString && prop->Kind() != tkWString)
        prop = nullptr;
    QString caption;
    if (prop)
        caption = GetStrProp(object, prop);
    else if (auto *component = dynamic_cast<TComponent *>(object))
        caption = component->Name();
    const unsigned busy = Busy;
    // Keeps the new caption from being reported to the tuner as a user's edit.
    Busy |= bsFilling;
    item->setText(0, caption);
    Busy = busy;
}
