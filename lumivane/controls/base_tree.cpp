/*
 * Keeps each node's data pointer and picture indices in item roles, paints the pictures into one
 * icon, and measures that icon again to tell which part of a row was hit. Label editing enters
 * through edit, which asks CanEdit before an editor opens, and leaves through closeEditor, which
 * notes the node and calls EditEnded. The selection moves look up Selected in tree order and
 * finish in SelectNode. Descendants need to set m_hasStates and m_hasKinds before they set
 * indices, because a node's icon is rebuilt only when UpdateNodeIcon runs.
 */
#include "lumivane/controls/base_tree.h"

#include "lumivane/controls/small_controls.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/control_helpers.h"

#include "platform/gui/guarded.h"

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kPicture = 16;

bool ControlHeld(QEvent *event)
{
    // The live key state comes first, as callers without an event have nothing else to go by; the
    // event's own modifiers catch a Ctrl key released since.
    if (IsCtrlDown()) return true;
    // The cast below is valid only for input events, hence the list of types.
    if (event && (event->type() == QEvent::MouseButtonDblClick ||
                  event->type() == QEvent::MouseButtonPress ||
                  event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress))
        return static_cast<QInputEvent *>(event)->modifiers().testFlag(Qt::ControlModifier);
    return false;
}

} // namespace

// ---- TBaseTree -----------------------------------------------------------------------------------

TBaseTree::TBaseTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_dragScroller = new TDragScroller(this);
    m_dragScroller->RepaintAfterScroll = true;
}

TBaseTree::~TBaseTree() = default;

void *TBaseTree::NodeData(const QTreeWidgetItem *node)
{
    // A node whose data was never set holds an invalid variant, which reads as 0 and so gives
    // null.
    return node ? reinterpret_cast<void *>(node->data(0, kDataRole).value<quintptr>()) : nullptr;
}

void TBaseTree::SetNodeData(QTreeWidgetItem *node, void *data)
{
    // Unlike the index setters, this one needs a node that is not null.
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}

int TBaseTree::StateIndex(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kStateRole).toInt() : 0;
}

void TBaseTree::SetStateIndex(QTreeWidgetItem *node, int index)
{
    if (!node) return;
    // Stored first, because UpdateNodeIcon reads the index back from the node.
    node->setData(0, kStateRole, index);
    UpdateNodeIcon(node);
}

int TBaseTree::ImageIndex(const QTreeWidgetItem *node)
{
    const QVariant value = node ? node->data(0, kImageRole) : QVariant();
    // An unset index must differ from 0, which is a real kind picture; toInt on the invalid
    // variant would give 0.
    return value.isValid() ? value.toInt() : -1;
}

void TBaseTree::SetImageIndex(QTreeWidgetItem *node, int index)
{
    if (!node) return;
    node->setData(0, kImageRole, index);
    UpdateNodeIcon(node);
}

QPixmap TBaseTree::StatePicture(int) const
{
    return QPixmap();
}

QPixmap TBaseTree::KindPicture(int) const
{
    return QPixmap();
}

void TBaseTree::UpdateNodeIcon(QTreeWidgetItem *node)
{
    // The icon is one strip with a 16-pixel slot for each kind of picture in use, state first:
    // with both it is 32 wide and the kind picture starts at x = 16. With neither, nodes get no
    // icon.
    const int width = (m_hasStates ? kPicture : 0) + (m_hasKinds ? kPicture : 0);
    if (width == 0) return;
    if (iconSize() != QSize(width, kPicture)) setIconSize(QSize(width, kPicture));
    QPixmap picture(width, kPicture);
    picture.fill(Qt::transparent);
    {
        // The painter lives only in this block, as it has to finish before the pixmap goes into an
        // icon.
        QPainter painter(&picture);
        int x = 0;
        if (m_hasStates) {
            const int state = StateIndex(node);
            // State 0 leaves its slot transparent instead of closing the gap, so kind pictures and
            // texts stay aligned across rows.
            if (state > 0) painter.drawPixmap(0, 0, StatePicture(state));
            x = kPicture;
        }
        if (m_hasKinds) {
            const int image = ImageIndex(node);
            if (image >= 0) painter.drawPixmap(x, 0, KindPicture(image));
        }
    }
    node->setIcon(0, QIcon(picture));
}

TBaseTree::THitPart TBaseTree::HitTest(const QPoint &point, QTreeWidgetItem **node) const
{
    QTreeWidgetItem *item = itemAt(point);
    if (node) *node = item;
    if (!item) return hpNowhere;
    QStyleOptionViewItem option;
    const_cast<TBaseTree *>(this)->initViewItemOption(&option);
    option.rect = visualItemRect(item);
    // The style places icon and text by what the option says is present, so it is told of both
    // before being asked for their rectangles.
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.decorationSize = iconSize();
    option.icon = item->icon(0);
    option.text = item->text(0);
    const QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    if (icon.isValid() && point.x() >= icon.left() && point.x() <= icon.right()) {
        // With both pictures and the icon's left edge at 40, a point at x = 50 has offset 10 and
        // hits the state, while x = 58 has offset 18 and hits the kind. With a single picture the
        // whole icon belongs to it.
        const int offset = point.x() - icon.left();
        if (m_hasStates && offset < kPicture) return hpState;
        return m_hasKinds ? hpImage : hpState;
    }
    const int textRight = text.left() + fontMetrics().horizontalAdvance(item->text(0)) + 4;
    // The label ends 4 pixels after its text, not at the row's edge. Points left of the icon also
    // answer hpLabel, since only the right end is tested.
    return point.x() > textRight ? hpRight : hpLabel;
}

bool TBaseTree::IsEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

QLineEdit *TBaseTree::EditControl() const
{
    if (!IsEditing()) return nullptr;
    // Editors closed before wait hidden for their deletion: the open one is the visible one.
    const QList<QLineEdit *> editors = viewport()->findChildren<QLineEdit *>();
    // isHidden is used rather than isVisible, so an editor still counts when a parent widget is
    // not shown.
    for (auto it = editors.crbegin(); it != editors.crend(); ++it)
        if (!(*it)->isHidden()) return *it;
    return nullptr;
}

void TBaseTree::CancelEdit()
{
    // This reaches the overridden closeEditor, so EditEnded runs for a cancelled edit too when a
    // node is selected.
    if (QLineEdit *editor = EditControl())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

const QList<void *> &TBaseTree::GetSelectedObjects()
{
    // Each call refills the one list, so a reference kept from an earlier call changes with it. A
    // selected node without data adds a null entry.
    m_selectedObjects.clear();
    for (QTreeWidgetItem *node : selectedItems()) m_selectedObjects << NodeData(node);
    return m_selectedObjects;
}

QTreeWidgetItem *TBaseTree::Selected() const
{
    // The current item can be unselected, for instance after a Ctrl click; then the first selected
    // node stands in.
    QTreeWidgetItem *current = currentItem();
    if (current && current->isSelected()) return current;
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TBaseTree::SelectNode(QTreeWidgetItem *node)
{
    if (!node) return;
    clearSelection();
    setCurrentItem(node);
    // What setCurrentItem selects depends on the selection mode, so the node is selected
    // explicitly.
    node->setSelected(true);
    // Scrolling also opens collapsed parents, so a node in a closed branch comes into view.
    scrollToItem(node);
}

bool TBaseTree::CanEdit(QTreeWidgetItem *node)
{
    if (IsEmpty() || IsEditing() || !node || m_readOnly) return false;
    if (selectedItems().size() > 1) return false;
    if (!node->flags().testFlag(Qt::ItemIsEditable)) return false;
    // There is no event to pass here, so only the live key state counts.
    return !ControlHeld(nullptr);
}

void TBaseTree::EditSelected()
{
    if (CanEditSelected()) editItem(Selected(), 0);
}

bool TBaseTree::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A trigger that would open the label editor is asked about first.
    const bool opens = trigger == QAbstractItemView::AllEditTriggers || (trigger & editTriggers());
    // Opening an editor from code comes in as AllEditTriggers and is checked as well. During an
    // edit the check is skipped, as CanEdit would refuse, and the base class decides.
    if (opens && !IsEditing() && (ControlHeld(event) || !CanEdit(itemFromIndex(index))))
        return false;
    return QTreeWidget::edit(index, trigger, event);
}

void TBaseTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    RunGuarded([&] {
        QTreeWidget::closeEditor(editor, hint);
        // Taken from the selection once the base class has closed the editor. With nothing
        // selected it becomes null and EditEnded is not called.
        m_editedNode = Selected();
        if (m_editedNode) EditEnded();
    });
}

bool TBaseTree::CanCut()
{
    QLineEdit *editor = EditControl();
    return editor && editor->hasSelectedText();
}

bool TBaseTree::CanCopy()
{
    if (QLineEdit *editor = EditControl()) return editor->hasSelectedText();
    // EditControl finds line edits only; under another kind of editor the IsEditing test still
    // refuses to copy the node.
    return !IsEditing() && Selected();
}

bool TBaseTree::CanPaste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return IsEditing() && data && data->hasText();
}

bool TBaseTree::CanDelete()
{
    return Selected() && !IsEditing();
}

bool TBaseTree::CanDeselect()
{
    QLineEdit *editor = EditControl();
    return editor && editor->isVisible() && editor->hasSelectedText();
}

bool TBaseTree::Deselect()
{
    if (!CanDeselect()) return false;
    EditControl()->deselect();
    return true;
}

bool TBaseTree::CanSelectAll()
{
    QLineEdit *editor = EditControl();
    // An empty text gives 0 < 0, so there is nothing to select then.
    return editor && editor->isVisible() && editor->selectedText().size() < editor->text().size();
}

void TBaseTree::CollapseAll()
{
    // Read before clearSelection, since Selected would answer null afterwards.
    QTreeWidgetItem *primary = Selected();
    clearSelection();
    if (primary) primary->setSelected(true);
    collapseAll();
    // Scrolling to a node inside a collapsed row would open that row again: what shows of the
    // selected node now is its top-level row.
    QTreeWidgetItem *shown = primary;
    while (shown && shown->parent()) shown = shown->parent();
    if (shown) scrollToItem(shown);
}

void TBaseTree::ExpandAll()
{
    QTreeWidgetItem *primary = Selected();
    clearSelection();
    if (primary) primary->setSelected(true);
    expandAll();
    if (primary) scrollToItem(primary);
}

QList<QTreeWidgetItem *> TBaseTree::AllNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(const_cast<TBaseTree *>(this)); *it; ++it) nodes << *it;
    return nodes;
}

int TBaseTree::AbsoluteIndex(const QTreeWidgetItem *node) const
{
    // Counts nodes inside collapsed branches too; null or a node of another tree gives -1.
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TBaseTree *>(this)); *it; ++it, ++index)
        if (*it == node) return index;
    return -1;
}

bool TBaseTree::SelectObject(void *object)
{
    if (IsEmpty()) return false;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        // A null object matches the first node that carries no data.
        if (NodeData(*it) == object) {
            SelectNode(*it);
            return true;
        }
    }
    return false;
}

bool TBaseTree::IsAtTop() const
{
    QTreeWidgetItem *selected = Selected();
    // Being in an edit or without a selection counts as being at the top, which turns SelectFirst
    // and SelectPrior into no-ops in those states. IsAtBottom does the same for the other
    // direction.
    return IsEditing() || !selected || selected == topLevelItem(0);
}

bool TBaseTree::IsAtBottom() const
{
    QTreeWidgetItem *selected = Selected();
    if (IsEditing() || !selected) return true;
    const QList<QTreeWidgetItem *> nodes = AllNodes();
    // The list cannot be empty here, because a selected node exists.
    return selected == nodes.last();
}

void TBaseTree::SelectFirst()
{
    if (!IsAtTop()) SelectNode(topLevelItem(0));
}

void TBaseTree::SelectPrior()
{
    if (IsAtTop()) return;
    const QList<QTreeWidgetItem *> nodes = AllNodes();
    const qsizetype at = nodes.indexOf(Selected());
    // The previous node in tree order may lie in a collapsed branch, which SelectNode then opens.
    if (at > 0) SelectNode(nodes[at - 1]);
}

void TBaseTree::SelectNext()
{
    if (IsAtBottom()) return;
    const QList<QTreeWidgetItem *> nodes = AllNodes();
    const qsizetype at = nodes.indexOf(Selected());
    if (at >= 0 && at + 1 < nodes.size()) SelectNode(nodes[at + 1]);
}

void TBaseTree::SelectLast()
{
    // IsAtBottom is true for an empty tree, which keeps last() from being called on an empty list.
    if (!IsAtBottom()) SelectNode(AllNodes().last());
}

bool TBaseTree::SelectedHasParent() const
{
    QTreeWidgetItem *selected = Selected();
    return selected && selected->parent();
}

void TBaseTree::SelectParent()
{
    if (SelectedHasParent()) SelectNode(Selected()->parent());
}

QString TBaseTree::GetParentText() const
{
    QTreeWidgetItem *selected = Selected();
    return selected && selected->parent() ? selected->parent()->text(0) : QString();
}

bool TBaseTree::SortSelectedSiblings()
{
    if (!SelectedHasParent()) return false;
    QTreeWidgetItem *parent = Selected()->parent();
    parent->sortChildren(0, Qt::AscendingOrder);
    // Called after the sort, so a descendant finds the children in their new order.
    ChildrenReordered(parent);
    return true;
}

QString TBaseTree::TreeAsText() const
{
    QString text;
    for (QTreeWidgetItemIterator it(const_cast<TBaseTree *>(this)); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) ++depth;
        // A node two levels down has depth 2 and gets six blanks.
        text += QString(3 * depth, QLatin1Char(' ')) + (*it)->text(0) + QLatin1String("\r\n");
    }
    return text;
}

void TBaseTree::CopyAsText()
{
    CopyTextToClipboard(TreeAsText());
}

void TBaseTree::DoCopy()
{
    if (CanCopy()) CopyTextToClipboard(Selected()->text(0));
}

void TBaseTree::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        const TShiftState shift = ShiftStateOf(event->modifiers());
        // Tested before the base class sees the key, because Qt's item view has its own copy
        // handling. The key is used up even when there is nothing to copy.
        if (IsCopyKey(event->key(), shift)) {
            DoCopy();
            event->accept();
            return;
        }
        if (IsPasteKey(event->key(), shift)) {
            DoPaste();
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    });
}

void TBaseTree::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        if (event->angleDelta().y() > 0)
            EnlargeControlFont(this);
        else if (event->angleDelta().y() < 0)
            ShrinkControlFont(this);
        // A sideways turn with Ctrl down changes no font size but is used up as well, so it does
        // not scroll.
        event->accept();
        return;
    }
    QTreeWidget::wheelEvent(event);
}

void TBaseTree::resizeEvent(QResizeEvent *event)
{
    // Dropped before the new layout, so typed text that was not yet confirmed is lost on a resize.
    CancelEdit();
    QTreeWidget::resizeEvent(event);
}

void TBaseTree::focusInEvent(QFocusEvent *event)
{
    RunGuarded([&] {
        QTreeWidget::focusInEvent(event);
        DoEnter();
    });
}

void TBaseTree::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidget::dragMoveEvent(event);
    if (IsEmpty())
        m_dragScroller->Stop();
    else
        m_dragScroller->TrackDrag(event->source(), event->position().toPoint().x(),
                                  event->position().toPoint().y(), dsDragMove);
}

void TBaseTree::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dragScroller->Stop();
    QTreeWidget::dragLeaveEvent(event);
}

void TBaseTree::startDrag(Qt::DropActions actions)
{
    // The other views of the bus learn of the drag through its drag service.
    TDragService *service = DragService();
    if (service) service->SetDragControl(this);
    m_dragging = true;
    // The destructor resets the flag and clears the service however the function is left, also by
    // an exception. The base call returns only when the drag is over, so both hold for its whole
    // length.
    struct TEnd {
        TBaseTree *Tree;
        TDragService *Service;
        ~TEnd()
        {
            Tree->m_dragging = false;
            if (Service) Service->Clear();
        }
    } end{this, service};
    QTreeWidget::startDrag(actions);
}

void TBaseTree::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so scrolling has to be stopped here too.
    m_dragScroller->Stop();
    QTreeWidget::dropEvent(event);
    viewport()->update();
}
